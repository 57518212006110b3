// Versions of one driver side by side in an NT environment, the version NT 4.0 gives a driver,
// and the library of a removed monitor, which the spooler holds until it stops.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "spool_fixture.h"

namespace {

using winsim::Edition;

// These tests drive the client print calls against a spooler process on a simulated machine and
// check which driver versions and monitor files it keeps. OnMachine points the calls at the test's
// machine folder and clears that setting again when it goes. The tests declare the machine first,
// then OnMachine, then the spooler, so destruction runs the other way: the spooler stops while its
// folder still exists. AddVersion and Versions are the write and read sides of the driver tests.
struct OnMachine {
    explicit OnMachine(spooltest::Machine& m) { winsim::SetCurrentMachineDirForTesting(m.dir); }
    ~OnMachine() { winsim::SetCurrentMachineDirForTesting({}); }
};

// Name, environment and data file are the same on each call, so only the version and the file tell
// two drivers apart.
BOOL AddVersion(DWORD version, const char* file) {
    DRIVER_INFO_3A d{};
    d.cVersion = version;
    d.pName = const_cast<LPSTR>("Test Driver");
    d.pEnvironment = const_cast<LPSTR>("Windows NT x86");
    d.pDriverPath = const_cast<LPSTR>(file);
    d.pDataFile = const_cast<LPSTR>("TESTDRVA.DAT");
    d.pConfigFile = const_cast<LPSTR>(file);
    return AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&d));
}

// Each driver becomes one string, such as "Test Driver/2/C:\...\2\OLD.DLL". A failed listing gives
// an empty set, just as no drivers would, and a set hides identical entries.
std::set<std::string> Versions() {
    std::set<std::string> out;
    DWORD needed = 0, count = 0;
    EnumPrinterDriversA(nullptr, const_cast<LPSTR>("Windows NT x86"), 3, nullptr, 0, &needed, &count);
    // The extra byte keeps data() non-null when the first call reports that nothing is needed.
    std::vector<BYTE> block(needed + 1);
    if (!EnumPrinterDriversA(nullptr, const_cast<LPSTR>("Windows NT x86"), 3, block.data(), needed, &needed, &count))
        return out;
    auto* d = reinterpret_cast<DRIVER_INFO_3A*>(block.data());
    for (DWORD i = 0; i < count; ++i)
        out.insert(std::string(d[i].pName) + "/" + std::to_string(d[i].cVersion) + "/" + d[i].pDriverPath);
    return out;
}

TEST(SpoolDriverVersions, VersionsOfADriverStayBesideEachOtherAndGoOneByOne) {
    spooltest::Machine m("VERSPC", Edition::XP);
    OnMachine on(m);
    const std::string dir = "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\";
    const std::set<std::string> both = {"Test Driver/2/" + dir + "2\\OLD.DLL", "Test Driver/3/" + dir + "3\\NEW.DLL"};
    {
        spooltest::SpoolerProcess spooler(m);
        ASSERT_TRUE(AddVersion(2, "OLD.DLL"));
        ASSERT_TRUE(AddVersion(3, "NEW.DLL"));
        ASSERT_TRUE(AddVersion(3, "NEW.DLL"));  // the same version again replaces it
        EXPECT_EQ(Versions(), both);
    }
    // The first spooler ended with the block above, so this new process can't list anything from
    // the old one's memory.
    spooltest::SpoolerProcess spooler(m);
    EXPECT_EQ(Versions(), both);  // both come back from the registry
    // A printer uses the newest version; the older one may go while it prints.
    spooltest::InstallTestPrinter("Office", "LPT1:");
    // InstallTestPrinter adds a driver of the same name with its own files, so both versions are
    // added again for the last check to find NEW.DLL.
    ASSERT_TRUE(AddVersion(2, "OLD.DLL"));
    ASSERT_TRUE(AddVersion(3, "NEW.DLL"));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office"), &h, nullptr));
    DWORD need = 0;
    GetPrinterDriverA(h, nullptr, 3, nullptr, 0, &need);
    std::vector<BYTE> buffer(need);
    ASSERT_TRUE(GetPrinterDriverA(h, nullptr, 3, buffer.data(), need, &need));
    ClosePrinter(h);
    EXPECT_EQ(reinterpret_cast<DRIVER_INFO_3A*>(buffer.data())->cVersion, 3u);
    LPSTR env = const_cast<LPSTR>("Windows NT x86");
    LPSTR name = const_cast<LPSTR>("Test Driver");
    // The handle is already closed, so it is the printer itself that keeps version 3 in use.
    EXPECT_FALSE(DeletePrinterDriverExA(nullptr, env, name, DPD_DELETE_SPECIFIC_VERSION, 3));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_TRUE(DeletePrinterDriverExA(nullptr, env, name, DPD_DELETE_SPECIFIC_VERSION, 2));
    EXPECT_EQ(Versions(), std::set<std::string>{"Test Driver/3/" + dir + "3\\NEW.DLL"});
}

TEST(SpoolDriverVersions, AnNt4DriverWithoutAVersionIsVersionTwo) {
    spooltest::Machine m("NT4PC", Edition::NT4);
    OnMachine on(m);
    spooltest::SpoolerProcess spooler(m);
    ASSERT_TRUE(AddVersion(0, "NT4.DLL"));
    EXPECT_EQ(Versions(),
              std::set<std::string>{"Test Driver/2/C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\NT4.DLL"});
}

TEST(SpoolDriverVersions, ARemovedMonitorsLibraryIsHeldUntilTheSpoolerStops) {
    spooltest::Machine m("MONPC", Edition::Win98);
    OnMachine on(m);
    spooltest::SpoolerProcess spooler(m);
    MONITOR_INFO_2A monitor{const_cast<LPSTR>("SPLTEST Monitor"), nullptr, const_cast<LPSTR>("SPLTESTLM.DLL")};
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
    ASSERT_TRUE(DeleteMonitorA(nullptr, nullptr, const_cast<LPSTR>("SPLTEST Monitor")));
    const char* path = "C:\\WINDOWS\\SYSTEM\\SPLTESTLM.DLL";
    // Share mode 0 asks for the file exclusively, so the open fails while the spooler holds the
    // library.
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    // A handle left open here would make the second exclusive open fail too.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // The spooler still answers.
    DWORD needed = 0, count = 0;
    // Success with nothing to list and a request for a larger buffer both count as an answer.
    EXPECT_TRUE(EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &count) || GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    // Stop waits for the process to end, so the open below doesn't race with its exit.
    spooler.Stop();
    file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace
