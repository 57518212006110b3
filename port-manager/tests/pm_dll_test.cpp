// ZQR4WPTA.DLL as the language monitor binds it: loaded by name on a machine, its exports looked
// up, a port opened through the table that InitializeMonitorEx fills, and what is still open
// closed when the library goes.
#include <gtest/gtest.h>

#include "pm_fakes.h"
#include "winsim/testlib.h"

using namespace pmtest;

namespace {

template <typename T>
T Export(HMODULE h, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(GetProcAddress(h, name)));
}

}  // namespace

TEST(PortManagerDll, LoadedByNameOpensThroughItsTableAndClosesAtDetach) {
    winsim::testing::Machine machine;
    machine.InstallProgram("ZQR4WPTA.DLL");
    machine.Attach();
    FakeOwner owner;
    HMODULE h = LoadLibraryA("ZQR4WPTA.DLL");
    ASSERT_NE(h, nullptr) << GetLastError();
    auto init = Export<PFN_INITIALIZEMONITOREX>(h, "InitializeMonitorEx");
    ASSERT_NE(init, nullptr);
    EXPECT_NE(Export<PFN_INITIALIZEMONITOREX>(h, "PM_Init"), nullptr);
    EXPECT_EQ(GetProcAddress(h, "PmOpenPortEx"), nullptr);  // nothing but the exports

    MONITOR table{};
    char root[] = "System\\CurrentControlSet\\control\\Print\\Monitors\\ZQR4W Monitor";
    ASSERT_TRUE(init(root, &table));
    HANDLE port = nullptr;
    char name[] = "USB001";
    ASSERT_TRUE(table.pfnOpenPortEx(name, nullptr, &port, &owner.table));
    DWORD kind = 0, returned = 0;
    ASSERT_TRUE(table.pfnGetPrinterDataFromPort(port, PM_CONTROL_PORT_KIND, nullptr, nullptr, 0,
                                                reinterpret_cast<LPSTR>(&kind), 4, &returned));
    EXPECT_EQ(kind, DWORD(PM_KIND_USB));
    DWORD written = 0;
    BYTE bytes[3] = {1, 2, 3};
    EXPECT_TRUE(table.pfnWritePort(port, bytes, 3, &written));
    EXPECT_EQ(written, 3u);

    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"open USB001", "write 3", "close"}));
}
