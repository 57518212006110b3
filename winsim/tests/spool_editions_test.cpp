// What each edition's spooler knows: the info levels of its calls (PRINTER_INFO_4 on NT only,
// DRIVER_INFO_6 from NT 5 on), printer connections (NT; Windows 9x makes a printer of another
// computer a local printer on its "\\SERVER\SHARE" port), and where a driver's files go when
// it is added (NT moves them from the environment's folder into its version folder).
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "spool_fixture.h"
#include "winsim/internal/named_faults.h"

namespace {

using winsim::Edition;
using SizedCall = std::function<BOOL(LPBYTE, DWORD, LPDWORD)>;

struct OnMachine {
    explicit OnMachine(spooltest::Machine& m) { winsim::SetCurrentMachineDirForTesting(m.dir); }
    ~OnMachine() { winsim::SetCurrentMachineDirForTesting({}); }
};

// Whether a call answers at a level: a size query, then the fill with the size it gave; or
// ERROR_INVALID_LEVEL at once, with nothing filled.
void ExpectLevel(const char* name, const SizedCall& call, bool known) {
    SCOPED_TRACE(name);
    DWORD needed = 0;
    SetLastError(0);
    EXPECT_FALSE(call(nullptr, 0, &needed));
    if (!known) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
        return;
    }
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(call(buffer.data(), needed, &needed)) << GetLastError();
}

struct LevelCase {
    Edition edition;
    bool printer_level_4;
    bool driver_level_6;
};
void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << winsim::EditionName(c.edition);
}
class SpoolLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SpoolLevels, EachEditionAnswersTheLevelsItKnows) {
    const auto& c = GetParam();
    spooltest::Machine m("LEVELPC", c.edition);
    OnMachine on(m);
    spooltest::SpoolerProcess spooler(m);
    spooltest::InstallTestPrinter("Office", "LPT1:");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office"), &h, nullptr));
    DWORD count = 0;
    ExpectLevel("EnumPrinters 4",
                [&](LPBYTE b, DWORD n, LPDWORD need) {
                    return EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, b,
                                         n, need, &count);
                },
                c.printer_level_4);
    ExpectLevel("GetPrinter 4", [&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterA(h, 4, b, n, need); },
                c.printer_level_4);
    ExpectLevel("GetPrinterDriver 6",
                [&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverA(h, nullptr, 6, b, n, need); },
                c.driver_level_6);
    ExpectLevel("EnumPrinterDrivers 6",
                [&](LPBYTE b, DWORD n, LPDWORD need) {
                    return EnumPrinterDriversA(nullptr, nullptr, 6, b, n, need, &count);
                },
                c.driver_level_6);
    // Levels 2 and 5 of the printers and 3 of the drivers are everywhere.
    ExpectLevel("EnumPrinters 5",
                [&](LPBYTE b, DWORD n, LPDWORD need) {
                    return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 5, b, n, need, &count);
                },
                true);
    ExpectLevel("GetPrinterDriver 3",
                [&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverA(h, nullptr, 3, b, n, need); },
                true);
    ClosePrinter(h);

    // A driver added at level 6 keeps its hardware ID where the level is known.
    DRIVER_INFO_6A six{};
    six.pName = const_cast<LPSTR>("Six Driver");
    six.pDriverPath = const_cast<LPSTR>("SIX.DRV");
    six.pDataFile = const_cast<LPSTR>("SIX.DAT");
    six.pConfigFile = const_cast<LPSTR>("SIXUI.DLL");
    six.pszHardwareID = const_cast<LPSTR>("USBPRINT\\SixModel");
    SetLastError(0);
    EXPECT_EQ(AddPrinterDriverA(nullptr, 6, reinterpret_cast<LPBYTE>(&six)) != FALSE, c.driver_level_6);
    if (!c.driver_level_6) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
        return;
    }
    auto drivers = spooltest::Query(
        [](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
            return EnumPrinterDriversA(nullptr, nullptr, 6, b, n, need, ret);
        },
        &count);
    auto* d = reinterpret_cast<DRIVER_INFO_6A*>(drivers.data());
    bool found = false;
    for (DWORD i = 0; i < count; ++i)
        if (std::string(d[i].pName) == "Six Driver") {
            found = true;
            EXPECT_STREQ(d[i].pszHardwareID, "USBPRINT\\SixModel");
        }
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Editions, SpoolLevels,
                         ::testing::Values(LevelCase{Edition::Win95, false, false},
                                           LevelCase{Edition::Win98, false, false},
                                           LevelCase{Edition::WinMe, false, false},
                                           LevelCase{Edition::NT4, true, false},
                                           LevelCase{Edition::Win2000, true, true},
                                           LevelCase{Edition::XP, true, true}),
                         [](const auto& info) { return std::string(winsim::EditionName(info.param.edition)); });

// A client of a Windows 98 print server sharing "SHR". NT clients connect to the share; a
// Windows 9x client has no connections and reaches the share through a printer on its port.
struct ConnectionCase {
    Edition client;
    bool connections;
};
void PrintTo(const ConnectionCase& c, std::ostream* out) {
    *out << winsim::EditionName(c.client);
}
class SpoolConnections : public ::testing::TestWithParam<ConnectionCase> {
  protected:
    SpoolConnections() {
        char tmpl[] = "/tmp/spoolconn-XXXXXX";
        network = mkdtemp(tmpl);
    }
    ~SpoolConnections() override {
        winsim::SetCurrentMachineDirForTesting({});
        std::error_code ec;
        std::filesystem::remove_all(network, ec);
    }
    std::vector<BYTE> List(DWORD flags, DWORD level, DWORD& count) {
        return spooltest::Query(
            [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
                return EnumPrintersA(flags, nullptr, level, b, n, need, ret);
            },
            &count);
    }
    // SetPrinterA level 2 with another port, as the Printers folder does; the attributes after.
    DWORD MovePrinter(const char* printer, const char* port) {
        HANDLE h = nullptr;
        PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterA(const_cast<LPSTR>(printer), &h, &all)) return 0;
        auto info = spooltest::Query(
            [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(h, 2, b, n, need); });
        DWORD attributes = 0;
        if (!info.empty()) {
            auto* p = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
            p->pPortName = const_cast<LPSTR>(port);
            if (SetPrinterA(h, 2, info.data(), 0)) {
                info = spooltest::Query(
                    [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(h, 2, b, n, need); });
                if (!info.empty()) attributes = reinterpret_cast<PRINTER_INFO_2A*>(info.data())->Attributes;
            }
        }
        ClosePrinter(h);
        return attributes;
    }
    std::filesystem::path network;
};

TEST_P(SpoolConnections, OnlyNtKeepsConnectionsAndNineXUsesTheSharesPort) {
    const auto& c = GetParam();
    spooltest::Machine server("ALPHA", Edition::Win98, true, network);
    spooltest::Machine client("BRAVO", c.client, true, network);
    spooltest::SpoolerProcess server_spooler(server), client_spooler(client);
    winsim::SetCurrentMachineDirForTesting(server.dir);
    spooltest::InstallTestPrinter("Office Printer", "LPT1:", "SHR");
    winsim::SetCurrentMachineDirForTesting(client.dir);
    spooltest::InstallTestPrinter("Desk", "LPT1:");
    LPSTR share = const_cast<LPSTR>("\\\\ALPHA\\SHR");
    DWORD count = 0;

    SetLastError(0);
    ASSERT_EQ(AddPrinterConnectionA(share) != FALSE, c.connections) << GetLastError();
    if (!c.connections) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        List(PRINTER_ENUM_CONNECTIONS, 2, count);
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(DeletePrinterConnectionA(share));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        // The network printer of a 9x computer: a local printer on the share's port.
        spooltest::InstallTestPrinter("Office on ALPHA", "\\\\ALPHA\\SHR");
        auto printers = List(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, 2, count);
        ASSERT_EQ(count, 2u);
        auto* p = reinterpret_cast<PRINTER_INFO_2A*>(printers.data());
        EXPECT_STREQ(p[1].pPrinterName, "Office on ALPHA");
        EXPECT_STREQ(p[1].pPortName, "\\\\ALPHA\\SHR");
        EXPECT_EQ(p[1].pServerName, nullptr);
        EXPECT_EQ(p[1].Attributes & (PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_LOCAL),
                  static_cast<DWORD>(PRINTER_ATTRIBUTE_NETWORK));
        // A printer moved onto the share's port becomes a network printer, and local again
        // when it moves back.
        for (auto [port, kind] : {std::pair{"\\\\ALPHA\\SHR", PRINTER_ATTRIBUTE_NETWORK},
                                  std::pair{"LPT1:", PRINTER_ATTRIBUTE_LOCAL}}) {
            SCOPED_TRACE(port);
            EXPECT_EQ(MovePrinter("Desk", port) & (PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_LOCAL),
                      static_cast<DWORD>(kind));
        }
        return;
    }
    auto list = List(PRINTER_ENUM_CONNECTIONS, 2, count);
    ASSERT_EQ(count, 1u);
    auto* p = reinterpret_cast<PRINTER_INFO_2A*>(list.data());
    EXPECT_STREQ(p->pPrinterName, "\\\\ALPHA\\SHR");
    EXPECT_STREQ(p->pServerName, "\\\\ALPHA");
    EXPECT_STREQ(p->pDriverName, "Test Driver");
    EXPECT_EQ(p->Attributes & PRINTER_ATTRIBUTE_NETWORK, static_cast<DWORD>(PRINTER_ATTRIBUTE_NETWORK));
    // Level 4 names the local printers and the connections, each with its kind.
    auto quick = List(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, 4, count);
    ASSERT_EQ(count, 2u);
    auto* q = reinterpret_cast<PRINTER_INFO_4A*>(quick.data());
    EXPECT_STREQ(q[0].pPrinterName, "Desk");
    EXPECT_TRUE(q[0].Attributes & PRINTER_ATTRIBUTE_LOCAL);
    EXPECT_STREQ(q[1].pPrinterName, "\\\\ALPHA\\SHR");
    EXPECT_STREQ(q[1].pServerName, "\\\\ALPHA");
    EXPECT_TRUE(q[1].Attributes & PRINTER_ATTRIBUTE_NETWORK);
    // A connection the user may not delete stays, with the armed error.
    ASSERT_TRUE(winsim::ArmNamedFault(winsim::NamedFaultKind::PrinterDelete, "\\\\alpha\\shr", ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeletePrinterConnectionA(share));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    List(PRINTER_ENUM_CONNECTIONS, 2, count);
    EXPECT_EQ(count, 1u);
    winsim::ClearNamedFaults();
    ASSERT_TRUE(DeletePrinterConnectionA(share));
    List(PRINTER_ENUM_CONNECTIONS, 2, count);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(AddPrinterConnectionA(const_cast<LPSTR>("\\\\NOWHERE\\SHR")));
}

INSTANTIATE_TEST_SUITE_P(Editions, SpoolConnections,
                         ::testing::Values(ConnectionCase{Edition::Win98, false},
                                           ConnectionCase{Edition::WinMe, false},
                                           ConnectionCase{Edition::NT4, true},
                                           ConnectionCase{Edition::XP, true}),
                         [](const auto& info) { return std::string(winsim::EditionName(info.param.client)); });

// Where a driver's files are once it is added: 9x leaves them in the system folder, NT moves
// them from the environment's folder into its version folder (2 on NT 4.0, 3 from 2000 on, 0
// for the "Windows 4.0" drivers an NT server keeps for its 9x clients).
struct MoveCase {
    const char* name;
    Edition edition;
    const char* environment;  // nullptr: the edition's own
    const char* folder;       // the environment's folder, under C:\WINDOWS
    const char* version;      // its version folder, or "" where the files stay
};
void PrintTo(const MoveCase& c, std::ostream* out) {
    *out << c.name;
}
class SpoolDriverFiles : public ::testing::TestWithParam<MoveCase> {};

TEST_P(SpoolDriverFiles, AddingADriverLeavesItsFilesWhereTheEditionKeepsThem) {
    const auto& c = GetParam();
    spooltest::Machine m("MOVEPC", c.edition);
    OnMachine on(m);
    spooltest::SpoolerProcess spooler(m);
    std::string folder = c.folder;
    auto env = m.dir / "c" / "WINDOWS";
    for (size_t at = 0, next; at < folder.size(); at = next + 1) {
        next = folder.find('\\', at);
        if (next == std::string::npos) next = folder.size();
        env /= folder.substr(at, next - at);
    }
    std::filesystem::create_directories(env);
    std::ofstream(env / "TESTDRV.DRV") << "driver";
    std::ofstream(env / "TESTDRV.HLP") << "help";
    DRIVER_INFO_3A driver{};
    driver.pName = const_cast<LPSTR>("Test Driver");
    driver.pEnvironment = const_cast<LPSTR>(c.environment);
    driver.pDriverPath = const_cast<LPSTR>("TESTDRV.DRV");
    driver.pDataFile = const_cast<LPSTR>("TESTDRV.DAT");
    driver.pConfigFile = const_cast<LPSTR>("TESTDRV.DRV");
    driver.pHelpFile = const_cast<LPSTR>("TESTDRV.HLP");
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) << GetLastError();
    std::string version = c.version;
    auto there = version.empty() ? env : env / version;
    EXPECT_TRUE(std::filesystem::exists(there / "TESTDRV.DRV"));
    EXPECT_TRUE(std::filesystem::exists(there / "TESTDRV.HLP"));
    if (!version.empty()) {
        EXPECT_FALSE(std::filesystem::exists(env / "TESTDRV.DRV"));
    }
    DWORD count = 0;
    auto buffer = spooltest::Query(
        [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
            return EnumPrinterDriversA(nullptr, const_cast<LPSTR>(c.environment), 3, b, n, need, ret);
        },
        &count);
    ASSERT_EQ(count, 1u);
    std::string path = "C:\\WINDOWS\\" + folder + (version.empty() ? "" : "\\" + version) + "\\TESTDRV.DRV";
    EXPECT_STREQ(reinterpret_cast<DRIVER_INFO_3A*>(buffer.data())->pDriverPath, path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Editions, SpoolDriverFiles,
    ::testing::Values(MoveCase{"Win98", Edition::Win98, nullptr, "SYSTEM", ""},
                      MoveCase{"NT4", Edition::NT4, nullptr, "system32\\spool\\drivers\\w32x86", "2"},
                      MoveCase{"Win2000", Edition::Win2000, nullptr, "system32\\spool\\drivers\\w32x86", "3"},
                      MoveCase{"XP", Edition::XP, nullptr, "system32\\spool\\drivers\\w32x86", "3"},
                      MoveCase{"XPFor9xClients", Edition::XP, "Windows 4.0", "system32\\spool\\drivers\\win40",
                               "0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
