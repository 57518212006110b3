// NT's driver files move from the environment's folder into its version folder when the
// driver is added.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "spool_fixture.h"

namespace {

using winsim::Edition;

struct OnMachine {
    explicit OnMachine(spooltest::Machine& m) { winsim::SetCurrentMachineDirForTesting(m.dir); }
    ~OnMachine() { winsim::SetCurrentMachineDirForTesting({}); }
};

TEST(SpoolEditions, NtMovesADriversFilesIntoItsVersionFolder) {
    spooltest::Machine m("MOVEPC", Edition::Win2000);
    OnMachine on(m);
    spooltest::SpoolerProcess spooler(m);
    auto env = m.dir / "c" / "WINDOWS" / "system32" / "spool" / "drivers" / "w32x86";
    std::filesystem::create_directories(env);
    std::ofstream(env / "TESTDRV.DRV") << "driver";
    std::ofstream(env / "TESTDRV.HLP") << "help";
    spooltest::InstallTestPrinter("Office", "LPT1:");
    EXPECT_FALSE(std::filesystem::exists(env / "TESTDRV.DRV"));
    EXPECT_TRUE(std::filesystem::exists(env / "3" / "TESTDRV.DRV"));
    EXPECT_TRUE(std::filesystem::exists(env / "3" / "TESTDRV.HLP"));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office"), &h, nullptr));
    DWORD need = 0;
    GetPrinterDriverA(h, nullptr, 3, nullptr, 0, &need);
    std::vector<BYTE> buffer(need);
    ASSERT_TRUE(GetPrinterDriverA(h, nullptr, 3, buffer.data(), need, &need));
    ClosePrinter(h);
    EXPECT_STREQ(reinterpret_cast<DRIVER_INFO_3A*>(buffer.data())->pDriverPath,
                 "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\TESTDRV.DRV");
}

}  // namespace
