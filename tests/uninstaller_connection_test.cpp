// The uninstaller's Delete of a network printer: a Windows 98 print server shares a family
// printer as "QLMA" and a client uses it, with its per-user keys. On XP the client holds the
// connection "\\SERVER\QLMA", listed as "QLMA - SERVER"; Windows 98 keeps no connections, so there
// it is the local printer "QLMA" on the port "\\SERVER\QLMA". Either row asks the network
// question and, after Yes, the printer and its keys go, and with them the driver that only it
// used: on XP by the connection's removal or at UninstallLevel "1", on 98 by the removal of its
// last printer at every level.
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
    Network net;
    Machine& server = net.Add(MachineOptions{.name = "SERVER", .edition = "98", .time_scale = 10, .start = false});
    Install(server, "--printer 'QLM4820 A' --port LPT1: --share QLMA");
    Machine& client = net.Add(MachineOptions{.name = "CLIENT", .edition = c.edition, .time_scale = 10, .start = false});
    WriteFile(client, client.SystemDirectory() + "\\ZQR4WUN.INI",
              ProgramIni({{"Profiles.UninstallLevel", c.level},
                          {"Registrys.KEY_PRINTER", "SOFTWARE\\Kavro\\%s\\Printer\\"},
                          {"Registrys.KEY_PRINTER2", "SOFTWARE\\Kavro\\%s\\Printer2"}}));
    Install(client, "");

    ASSERT_EQ(sp::AddNetworkPrinter(client, kShare, "QLMA"), c.printer);
    client.Attach();
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, c.userKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    client.Detach();

    uint32_t pid = client.Run("ZQR4WUN.EXE");
    Ui ui(client);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] {
        auto tree = ui.Describe(dlg);
        auto list = tree.FindId(kList);
        return list && std::any_of(list->items.begin(), list->items.end(),
                                   [&](const auto& item) { return item.text == c.row; });
    })) << winsim::ui::NodeToText(ui.Describe(dlg));
    ui.Select(dlg, kList, c.row);
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    ASSERT_TRUE(WaitFor([&] { return !ui.MessageBoxes().empty(); }));
    EXPECT_EQ(ui.Answer("Yes"), "以下のネットワークプリンタを削除してもよろしいですか?\n\nサーバ名 :\tSERVER\nプリンタ名 :\tQLMA");
    client.Attach();
    EXPECT_TRUE(WaitFor([&] {
        auto printers = sp::Printers(client);
        return std::none_of(printers.begin(), printers.end(),
                            [&](const sp::PrinterInfo& p) { return p.name == c.printer; });
    }));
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
    client.Detach();
    ui.Click(dlg, kExit);
    EXPECT_TRUE(client.WaitExit(pid).has_value());
}

constexpr const char* kXpKey = "SOFTWARE\\Kavro\\QLM4820\\Printer2\\SERVER\\QLMA";
constexpr const char* kXpKeyParent = "SOFTWARE\\Kavro\\QLM4820\\Printer2";
constexpr const char* k98Key = "SOFTWARE\\Kavro\\QLM4820\\Printer\\QLMA";

INSTANTIATE_TEST_SUITE_P(Editions, ConnectionRemoval,
                         ::testing::Values(RemovalCase{"98", "0", "QLMA", "QLMA", k98Key, nullptr},
                                           RemovalCase{"XP", "0", kShare, "QLMA - SERVER", kXpKey, kXpKeyParent},
                                           RemovalCase{"98", "1", "QLMA", "QLMA", k98Key, nullptr},
                                           RemovalCase{"XP", "1", kShare, "QLMA - SERVER", kXpKey, kXpKeyParent}),
                         [](const auto& info) {
                             return std::string("W") + info.param.edition + "Level" + info.param.level;
                         });

}  // namespace
