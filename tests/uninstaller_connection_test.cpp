// The uninstaller's Delete of a printer connection: a print server shares a family printer, a
// client holds the connection "\\SERVER\QLMA" with its per-user keys; the row "QLMA - SERVER"
// asks the network question and, after Yes, the connection and its keys go and, on XP or at
// UninstallLevel "1", the driver that only the connection used; on XP the spooler restarts and
// the client's other printer becomes the default. A connection the user may not delete stays
// with its keys.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "scenario_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Network;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using namespace uninst;
namespace sp = winsim::testing::spool;

constexpr int kList = 1000, kDelete = 1003, kExit = 2;
constexpr const char* kConnection = "\\\\SERVER\\QLMA";
constexpr const char* kUserKey = "SOFTWARE\\Kavro\\QLM4820\\Printer2\\SERVER\\QLMA";
constexpr const char* kLocal = "Office Laser";

void Install(Machine& m, const std::string& words) {
    std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                          scenario::Quote(m.Dir().string()) + " " + words + " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("install-family failed: " + command);
    m.Start();
    if (!sp::WaitForSpooler(m, std::chrono::seconds(30))) throw std::runtime_error("the spooler did not start");
}

bool KeyExists(HKEY root, const char* key) {
    HKEY k;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

bool HasConnection(Machine& m) {
    auto printers = sp::Printers(m);
    return std::any_of(printers.begin(), printers.end(), [](const sp::PrinterInfo& p) { return p.name == kConnection; });
}

// The printer of WIN.INI's [windows] "device" (on NT the user's "Device" value), read on the
// machine this process is attached to.
std::string DefaultDevice() {
    char device[520] = {};
    GetProfileStringA("windows", "device", "", device, sizeof device);
    std::string text = device;
    return text.substr(0, text.find(','));
}

// The process id of the machine's spooler program, 0 when none runs.
uint32_t SpoolerPid(const Machine& m) {
    for (const auto& p : m.Processes()) {
        std::string program = p.program;
        std::transform(program.begin(), program.end(), program.begin(), [](unsigned char c) { return std::tolower(c); });
        if (program.ends_with("\\spoolsv.exe") || program.ends_with("\\spool32.exe")) return p.pid;
    }
    return 0;
}

// A print server (98) sharing the family printer as "QLMA", and a client of the edition with a
// printer of another maker's driver, the connection "\\SERVER\QLMA" (on NT its default printer)
// and the connection's per-user key.
struct ConnectionNetwork {
    Network net;
    Machine* server = nullptr;
    Machine* client = nullptr;

    ConnectionNetwork(const char* edition, const char* level) {
        server = &net.Add(MachineOptions{.name = "SERVER", .edition = "98", .time_scale = 10, .start = false});
        Install(*server, "--printer 'QLM4820 A' --port LPT1: --share QLMA");
        client = &net.Add(MachineOptions{.name = "CLIENT", .edition = edition, .time_scale = 10, .start = false});
        WriteFile(*client, client->SystemDirectory() + "\\ZQR4WUN.INI",
                  ProgramIni({{"Profiles.UninstallLevel", level}, {"Registrys.KEY_PRINTER2", "SOFTWARE\\Kavro\\%s\\Printer2"}}));
        Install(*client, std::string("--other '") + kLocal + "'");
        client->Attach();
        EXPECT_TRUE(AddPrinterConnectionA(const_cast<LPSTR>(kConnection))) << GetLastError();
        if (winsim::IsNT(client->Config().edition)) {
            // The user's default printer, as NT keeps it for a connection.
            EXPECT_TRUE(WriteProfileStringA("windows", "device", (std::string(kConnection) + ",winspool,Ne00:").c_str()));
            EXPECT_EQ(DefaultDevice(), kConnection);
        }
        HKEY key;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        client->Detach();
    }
};

// Starts the uninstaller, waits for the connection's row and asks to delete it; the question's
// text once it is up.
std::string DeleteConnectionRow(const Ui& ui, uint32_t dlg, const std::string& shot = {}) {
    EXPECT_TRUE(WaitFor([&] {
        auto tree = ui.Describe(dlg);
        auto list = tree.FindId(kList);
        return list && std::any_of(list->items.begin(), list->items.end(),
                                   [](const auto& item) { return item.text == "QLMA - SERVER"; });
    })) << winsim::ui::NodeToText(ui.Describe(dlg));
    ui.Select(dlg, kList, "QLMA - SERVER");
    EXPECT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    if (!WaitFor([&] { return !ui.MessageBoxes().empty(); })) return "<no question>";
    if (!shot.empty()) ui.Shot(ui.MessageBoxes().front(), scenario::BinDir().parent_path() / shot);
    return ui.Answer("Yes");
}

// An edition and the UninstallLevel: "0" removes the connection, "1" the connection with its
// driver.
struct RemovalCase {
    const char* edition;
    const char* level;
};
void PrintTo(const RemovalCase& c, std::ostream* out) {
    *out << c.edition << " at level " << c.level;
}
class ConnectionRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(ConnectionRemoval, TheConnectionAndItsKeysGoAndItsDriverOnXPOrAtLevelOne) {
    if (!scenario::Built({"ZQR4WUN.EXE", "install-family"})) GTEST_SKIP() << "not built";
    const bool xp = std::string(GetParam().edition) == "XP";
    const bool withDriver = std::string(GetParam().level) == "1";
    ConnectionNetwork network(GetParam().edition, GetParam().level);
    Machine& client = *network.client;
    const uint32_t spooler = SpoolerPid(client);

    uint32_t pid = client.Run("ZQR4WUN.EXE");
    Ui ui(client);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    EXPECT_EQ(DeleteConnectionRow(ui, dlg, std::string("uninst_network_ask_") + GetParam().edition + "_" + GetParam().level + ".png"),
              "以下のネットワークプリンタを削除してもよろしいですか?\n\nサーバ名 :\tSERVER\nプリンタ名 :\tQLMA");
    client.Attach();
    EXPECT_TRUE(WaitFor([&] { return !HasConnection(client); }));
    EXPECT_TRUE(WaitFor([&] { return !KeyExists(HKEY_CURRENT_USER, kUserKey); }));
    EXPECT_TRUE(WaitFor([&] { return !KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer2"); }));
    client.Detach();
    for (int n = 0; n < 3 && !ui.MessageBoxes().empty(); ++n) ui.Answer("OK");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }, std::chrono::seconds(30)));
    // The driver goes with its last user on XP (once the spooler has restarted) and with the
    // printer at level "1"; 98 keeps it at level "0".
    client.Attach();
    auto has_driver = [] {
        DWORD need = 0, count = 0;
        EnumPrinterDriversA(nullptr, nullptr, 3, nullptr, 0, &need, &count);
        std::vector<BYTE> drivers(need + 1);
        if (!EnumPrinterDriversA(nullptr, nullptr, 3, drivers.data(), need, &need, &count)) return true;
        for (DWORD i = 0; i < count; ++i)
            if (std::string(reinterpret_cast<DRIVER_INFO_3A*>(drivers.data())[i].pName) == "Kavro QLM4820") return true;
        return false;
    };
    if (xp || withDriver)
        EXPECT_TRUE(WaitFor([&] { return !has_driver(); }, std::chrono::seconds(30)));
    else
        EXPECT_TRUE(has_driver());
    // On XP the other printer is the default now.
    if (xp) {
        EXPECT_TRUE(WaitFor([] { return DefaultDevice() == kLocal; }, std::chrono::seconds(30))) << DefaultDevice();
    }
    client.Detach();
    // On XP the driver's removal restarted the spooler: another process runs it now.
    if (xp) {
        EXPECT_TRUE(WaitFor([&] { return SpoolerPid(client) != 0 && SpoolerPid(client) != spooler; },
                            std::chrono::seconds(30)));
    }
    ui.Click(dlg, kExit);
    EXPECT_TRUE(client.WaitExit(pid).has_value());
}

// The user may not delete the connection: the removal is refused with the access message, and
// the connection, its key and the default stay.
TEST(ConnectionRemovalRefused, AccessDeniedKeepsTheConnectionAndItsKeys) {
    if (!scenario::Built({"ZQR4WUN.EXE", "install-family"})) GTEST_SKIP() << "not built";
    ConnectionNetwork network("XP", "0");
    Machine& client = *network.client;
    sp::FailPrinter(client, kConnection, sp::PrinterCall::Delete, ERROR_ACCESS_DENIED);
    uint32_t pid = client.Run("ZQR4WUN.EXE");
    Ui ui(client);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    DeleteConnectionRow(ui, dlg);
    EXPECT_EQ(AnswerBox(ui).text, "プリンタ 'QLMA' を削除する権限がありません。プリンタ 'QLMA' の削除は中止します。");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }, std::chrono::seconds(30)));
    client.Attach();
    EXPECT_TRUE(HasConnection(client));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUserKey));
    EXPECT_EQ(DefaultDevice(), kConnection);
    client.Detach();
    ui.Click(dlg, kExit);
    EXPECT_EQ(client.WaitExit(pid), 1u);
}

INSTANTIATE_TEST_SUITE_P(Editions, ConnectionRemoval,
                         ::testing::Values(RemovalCase{"98", "0"}, RemovalCase{"XP", "0"}, RemovalCase{"98", "1"},
                                           RemovalCase{"XP", "1"}),
                         [](const auto& info) {
                             return std::string("W") + info.param.edition + "Level" + info.param.level;
                         });

}  // namespace
