// The uninstaller's Delete of a network printer: a Windows 98 print server shares a family
// printer as "QLMA" and a client uses it, with its per-user keys. On XP the client holds the
// connection "\\SERVER\QLMA", listed as "QLMA - SERVER"; Windows 98 keeps no connections, so there
// it is the local printer "QLMA" on the port "\\SERVER\QLMA". Either row asks the network
// question and, after Yes, the printer and its keys go, and with them the driver that only it
// used: on XP by the connection's removal or at UninstallLevel "1", on 98 by the removal of its
// last printer at every level. On XP the spooler restarts with the driver's removal and the
// client's other printer becomes the default; a connection the user may not delete stays with
// its key.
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
constexpr const char* kShare = "\\\\SERVER\\QLMA";
constexpr const char* kLocal = "Office Laser";
constexpr const char* kXpKey = "SOFTWARE\\Kavro\\QLM4820\\Printer2\\SERVER\\QLMA";
constexpr const char* kXpKeyParent = "SOFTWARE\\Kavro\\QLM4820\\Printer2";
constexpr const char* k98Key = "SOFTWARE\\Kavro\\QLM4820\\Printer\\QLMA";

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

bool HasPrinter(Machine& m, const std::string& name) {
    auto printers = sp::Printers(m);
    return std::any_of(printers.begin(), printers.end(), [&](const sp::PrinterInfo& p) { return p.name == name; });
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

// A Windows 98 print server sharing the family printer as "QLMA", and a client of the edition
// with a printer of another maker's driver and the network printer with its per-user key; on NT
// the connection is the user's default printer.
struct NetworkPrinterClient {
    Network net;
    Machine* client = nullptr;
    std::string printer;  // the network printer's name on the client

    NetworkPrinterClient(const char* edition, const char* level, const char* userKey) {
        Machine& server = net.Add(MachineOptions{.name = "SERVER", .edition = "98", .time_scale = 10, .start = false});
        Install(server, "--printer 'QLM4820 A' --port LPT1: --share QLMA");
        client = &net.Add(MachineOptions{.name = "CLIENT", .edition = edition, .time_scale = 10, .start = false});
        WriteFile(*client, client->SystemDirectory() + "\\ZQR4WUN.INI",
                  ProgramIni({{"Profiles.UninstallLevel", level},
                              {"Registrys.KEY_PRINTER", "SOFTWARE\\Kavro\\%s\\Printer\\"},
                              {"Registrys.KEY_PRINTER2", "SOFTWARE\\Kavro\\%s\\Printer2"}}));
        Install(*client, std::string("--other '") + kLocal + "'");
        printer = sp::AddNetworkPrinter(*client, kShare, "QLMA");
        client->Attach();
        if (winsim::IsNT(client->Config().edition)) {
            EXPECT_TRUE(WriteProfileStringA("windows", "device", (std::string(kShare) + ",winspool,Ne00:").c_str()));
            EXPECT_EQ(DefaultDevice(), kShare);
        }
        HKEY key;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, userKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        client->Detach();
    }
};

// Selects the row, asks to delete it and answers the question Yes; the question's text (and,
// with a name, its picture beside the build's programs).
std::string DeleteRow(const Ui& ui, uint32_t dlg, const std::string& row, const std::string& shot = {}) {
    EXPECT_TRUE(WaitFor([&] {
        auto tree = ui.Describe(dlg);
        auto list = tree.FindId(kList);
        return list && std::any_of(list->items.begin(), list->items.end(),
                                   [&](const auto& item) { return item.text == row; });
    })) << winsim::ui::NodeToText(ui.Describe(dlg));
    ui.Select(dlg, kList, row);
    EXPECT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    if (!WaitFor([&] { return !ui.MessageBoxes().empty(); })) return "<no question>";
    if (!shot.empty()) ui.Shot(ui.MessageBoxes().front(), scenario::BinDir().parent_path() / shot);
    return ui.Answer("Yes");
}

// An edition and the UninstallLevel ("0" removes the printer, "1" the printer with its
// driver), and what the client's network printer is on that edition.
struct RemovalCase {
    const char* edition;
    const char* level;
    const char* printer;        // its name on the client
    const char* row;            // its row in the printer list
    const char* userKey;        // its per-user key (HKEY_CURRENT_USER)
    const char* userKeyParent;  // the key that goes with it when left empty, or none
};
void PrintTo(const RemovalCase& c, std::ostream* out) {
    *out << c.edition << " at level " << c.level;
}
class ConnectionRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(ConnectionRemoval, TheNetworkPrinterAndItsKeysGoAndTheDriverWithItsLastUser) {
    if (!scenario::Built({"ZQR4WUN.EXE", "install-family"})) GTEST_SKIP() << "not built";
    const auto& c = GetParam();
    const bool xp = std::string(c.edition) == "XP";
    NetworkPrinterClient network(c.edition, c.level, c.userKey);
    Machine& client = *network.client;
    ASSERT_EQ(network.printer, c.printer);
    const uint32_t spooler = SpoolerPid(client);

    uint32_t pid = client.Run("ZQR4WUN.EXE");
    Ui ui(client);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    EXPECT_EQ(DeleteRow(ui, dlg, c.row, std::string("uninst_network_ask_") + c.edition + "_" + c.level + ".png"),
              "以下のネットワークプリンタを削除してもよろしいですか?\n\nサーバ名 :\tSERVER\nプリンタ名 :\tQLMA");
    client.Attach();
    EXPECT_TRUE(WaitFor([&] { return !HasPrinter(client, c.printer); }));
    EXPECT_TRUE(WaitFor([&] { return !KeyExists(HKEY_CURRENT_USER, c.userKey); }));
    if (c.userKeyParent) {
        EXPECT_TRUE(WaitFor([&] { return !KeyExists(HKEY_CURRENT_USER, c.userKeyParent); }));
    }
    client.Detach();
    for (int n = 0; n < 3 && !ui.MessageBoxes().empty(); ++n) ui.Answer("OK");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }, std::chrono::seconds(30)));
    // The driver goes with its last user, on XP once the spooler has restarted.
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
    EXPECT_TRUE(WaitFor([&] { return !has_driver(); }, std::chrono::seconds(30)));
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
    NetworkPrinterClient network("XP", "0", kXpKey);
    Machine& client = *network.client;
    sp::FailPrinter(client, kShare, sp::PrinterCall::Delete, ERROR_ACCESS_DENIED);
    uint32_t pid = client.Run("ZQR4WUN.EXE");
    Ui ui(client);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    DeleteRow(ui, dlg, "QLMA - SERVER");
    EXPECT_EQ(AnswerBox(ui).text, "プリンタ 'QLMA' を削除する権限がありません。プリンタ 'QLMA' の削除は中止します。");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }, std::chrono::seconds(30)));
    client.Attach();
    EXPECT_TRUE(HasPrinter(client, kShare));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kXpKey));
    EXPECT_EQ(DefaultDevice(), kShare);
    client.Detach();
    ui.Click(dlg, kExit);
    EXPECT_EQ(client.WaitExit(pid), 1u);
}

INSTANTIATE_TEST_SUITE_P(Editions, ConnectionRemoval,
                         ::testing::Values(RemovalCase{"98", "0", "QLMA", "QLMA", k98Key, nullptr},
                                           RemovalCase{"XP", "0", kShare, "QLMA - SERVER", kXpKey, kXpKeyParent},
                                           RemovalCase{"98", "1", "QLMA", "QLMA", k98Key, nullptr},
                                           RemovalCase{"XP", "1", kShare, "QLMA - SERVER", kXpKey, kXpKeyParent}),
                         [](const auto& info) {
                             return std::string("W") + info.param.edition + "Level" + info.param.level;
                         });

}  // namespace
