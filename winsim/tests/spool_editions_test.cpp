// What the spooler's calls answer per edition: level 4 and connections only on NT, driver
// level 6 from NT 5 on, and NT's driver files moved from the environment's folder into its
// version folder.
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

TEST(SpoolEditions, LevelsAndConnectionsOfEachEdition) {
    struct Case {
        Edition edition;
        bool level4, level6;
    } cases[] = {
        {Edition::Win98, false, false}, {Edition::NT4, true, false}, {Edition::XP, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(winsim::EditionName(c.edition));
        spooltest::Machine m("LEVELPC", c.edition);
        OnMachine on(m);
        spooltest::SpoolerProcess spooler(m);
        spooltest::InstallTestPrinter("Office", "LPT1:");
        DWORD need = 0, count = 0;
        SetLastError(0);
        BOOL ok = EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr,
                                0, &need, &count);
        if (c.level4) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
        }
        // Connections alone list nothing on 9x.
        if (!winsim::IsNT(c.edition)) {
            EXPECT_TRUE(
                EnumPrintersA(PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &need, &count));
            EXPECT_EQ(count, 0u);
        }
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office"), &h, nullptr));
        SetLastError(0);
        ok = GetPrinterDriverA(h, nullptr, 6, nullptr, 0, &need);
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(),
                  static_cast<DWORD>(c.level6 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_LEVEL));
        ClosePrinter(h);
        ok = EnumPrinterDriversA(nullptr, nullptr, 6, nullptr, 0, &need, &count);
        EXPECT_EQ(GetLastError(),
                  static_cast<DWORD>(c.level6 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_LEVEL));
    }
}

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
