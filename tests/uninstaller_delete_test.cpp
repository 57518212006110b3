// The uninstaller's Delete on machines with the family installed, driven as a person or a
// setup script would: the printer list, the questions, the removal of a printer with its share,
// keys and default, the driver once no printer uses it, printers with jobs, silent runs and
// their logs, faults of the spooler, and the progress dialog's localization check.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "scenario_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using namespace uninst;
namespace sp = winsim::testing::spool;

constexpr int kList = 1000, kSelectAll = 1002, kDelete = 1003, kExit = 2;
constexpr const char* kDriver = "Kavro QLM4820";

bool Ready() {
    return scenario::Built({"ZQR4WUN.EXE", "install-family"});
}

#define REQUIRE_BUILT() \
    if (!Ready()) GTEST_SKIP() << "ZQR4WUN.EXE or the installer is not built"

// The uninstaller's INI with per-printer key templates that end in a backslash, so that a
// printer's key is a subkey of its model's key.
std::map<std::string, std::string> KeyTemplates(std::map<std::string, std::string> more = {}) {
    std::map<std::string, std::string> o = {{"Registrys.KEY_PRINTER", "SOFTWARE\\Kavro\\%s\\Printer\\"},
                                            {"Registrys.KEY_PRINTER2", "SOFTWARE\\Kavro\\%s\\Printer2"},
                                            {"Registrys.KEY_BEFORE2", "SOFTWARE\\Kavro\\%s\\Before2"},
                                            {"Registrys.KEY_BEFORE3", "SOFTWARE\\Kavro\\%s\\Before3"},
                                            {"Profiles.UninstallLevel", "0"}};
    for (auto& [k, v] : more) o[k] = v;
    return o;
}

// A machine with the INI next to the program, the family installed by install-family with the
// words given, and its spooler running.
std::unique_ptr<Machine> DeleteMachine(const char* edition, const std::vector<std::string>& words,
                                       const std::map<std::string, std::string>& ini = KeyTemplates(),
                                       bool admin = true) {
    auto m = std::make_unique<Machine>(MachineOptions{.edition = edition, .time_scale = 10, .start = false});
    WriteFile(*m, m->SystemDirectory() + "\\ZQR4WUN.INI", ProgramIni(ini));
    std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                          scenario::Quote(m->Dir().string());
    for (const auto& w : words) command += " " + scenario::Quote(w);
    command += " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("install-family failed: " + command);
    if (!admin) {
        std::string error;
        auto config = winsim::MachineConfig::Load(m->Dir(), &error);
        config->admin = false;
        config->Save(m->Dir(), &error);
    }
    m->Start();
    if (!sp::WaitForSpooler(*m, std::chrono::seconds(30))) throw std::runtime_error("the spooler did not start");
    return m;
}

// QLM-A (the default) and QLM-B shared as QLMB on the family driver, Other on another maker's.
std::vector<std::string> TwoPrinters() {
    return {"--about-version", "2.10",   "--printer", "QLM-A", "--port",  "LPT1:", "--printer", "QLM-B",
            "--port",          "LPT1:", "--share",   "QLMB",  "--default", "QLM-A", "--other",  "Other"};
}

bool HasPrinter(Machine& m, const std::string& name) {
    auto list = sp::Printers(m);
    return std::any_of(list.begin(), list.end(), [&](const sp::PrinterInfo& p) { return p.name == name; });
}

std::vector<std::string> RowTexts(const Ui& ui, uint32_t dlg) {
    std::vector<std::string> rows;
    auto tree = ui.Describe(dlg);
    for (const auto& item : tree.FindId(kList)->items) rows.push_back(item.text);
    return rows;
}

struct Box {
    std::string text, title;
};
Box AnswerBox(const Ui& ui, const std::string& button) {
    if (!WaitFor([&] { return !ui.MessageBoxes().empty(); })) return {};
    Box b{"", ui.Describe(ui.MessageBoxes().front()).text};
    b.text = ui.Answer(button);
    return b;
}

// Values and keys of the machine's registry, read from this process attached to it.
bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}
std::vector<std::string> ValueNames(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char name[520];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}
std::string Profile(const char* section, const char* key) {
    char text[1100] = {};
    GetProfileStringA(section, key, "", text, sizeof text);
    return text;
}
std::vector<std::string> ProfileKeys(const char* section) {
    char text[4096] = {};
    DWORD n = GetProfileStringA(section, nullptr, "", text, sizeof text);
    std::vector<std::string> keys;
    for (const char* at = text; at < text + n && *at; at += std::strlen(at) + 1) keys.push_back(at);
    return keys;
}
bool DriverInstalled(const char* name) {
    DWORD need = 0, count = 0;
    EnumPrinterDriversA(nullptr, nullptr, 2, nullptr, 0, &need, &count);
    std::vector<BYTE> buffer(need ? need : 1);
    if (!need || !EnumPrinterDriversA(nullptr, nullptr, 2, buffer.data(), need, &need, &count)) return false;
    auto* drivers = reinterpret_cast<DRIVER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        if (lstrcmpiA(drivers[i].pName, name) == 0) return true;
    return false;
}

struct Edition {
    const char* edition;
};
void PrintTo(const Edition& e, std::ostream* os) {
    *os << e.edition;
}

class UninstallerDelete : public ::testing::TestWithParam<Edition> {};

// The list, a declined question, one printer removed with its keys and the default moving on,
// then the shared one with its share, and with it the unused driver.
TEST_P(UninstallerDelete, RemovesPrintersOneByOneAndTheDriverWithTheLast) {
    REQUIRE_BUILT();
    const bool nt = std::string(GetParam().edition) != "98";
    auto machine = DeleteMachine(GetParam().edition, TwoPrinters());
    Machine& m = *machine;
    m.Attach();
    const std::string keyA = "SOFTWARE\\Kavro\\QLM4820\\Printer\\QLM-A";
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, keyA));
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, keyA), !nt);

    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg).size() == 2; }));
    auto tree = ui.Describe(dlg);
    auto list = *tree.FindId(kList);
    EXPECT_EQ(list.columns, (std::vector<std::string>{"プリンタ名", "ドライバ名", "バージョン"}));
    EXPECT_EQ(RowTexts(ui, dlg), (std::vector<std::string>{"QLM-A", "QLM-B"}));
    EXPECT_EQ(list.items[0].cells, (std::vector<std::string>{kDriver, "2.10"}));
    EXPECT_FALSE(ui.Describe(dlg).FindId(kDelete)->enabled);
    ui.Shot(dlg, scenario::BinDir().parent_path() / (std::string("uninst_delete_list_") + GetParam().edition + ".png"));

    // No keeps the printer and its row.
    ui.Select(dlg, kList, "QLM-A");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    Box box = AnswerBox(ui, "No");
    EXPECT_EQ(box.title, kTitleWarning);
    EXPECT_EQ(box.text, "プリンタ 'QLM-A' を削除してもよろしいですか?");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }));
    EXPECT_TRUE(HasPrinter(m, "QLM-A"));
    EXPECT_EQ(RowTexts(ui, dlg).size(), 2u);

    // Yes removes it.
    ui.Select(dlg, kList, "QLM-A");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    box = AnswerBox(ui, "Yes");
    EXPECT_EQ(box.text, "プリンタ 'QLM-A' を削除してもよろしいですか?");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg) == std::vector<std::string>{"QLM-B"}; }))
        << "exit " << m.WaitExit(pid, std::chrono::milliseconds(10)).value_or(999) << " printer " << HasPrinter(m, "QLM-A")
        << " boxes " << ui.MessageBoxes().size() << " " << (ui.MessageBoxes().empty() ? "" : ui.Answer("OK"));
    EXPECT_FALSE(HasPrinter(m, "QLM-A"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Printers\\QLM-A"));
    auto devices = ProfileKeys("Devices");
    EXPECT_EQ(std::count(devices.begin(), devices.end(), "QLM-A"), 0);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, keyA));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, keyA));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer\\QLM-B"));
    // The default is the last device listed.
    std::string last = nt ? ValueNames(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices").back()
                          : devices.back();
    std::string device = Profile("windows", "device");
    EXPECT_EQ(device.substr(0, device.find(',')), last);
    EXPECT_TRUE(DriverInstalled(kDriver));

    // The shared printer asks with its share, and goes with it; the driver goes too.
    ui.Select(dlg, kList, "QLM-B");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    box = AnswerBox(ui, "Yes");
    EXPECT_EQ(box.text,
              "プリンタ 'QLM-B' を 'QLMB' として共有しています。このプリンタは使用中の可能性があります。\n"
              "プリンタを削除すると共有できなくなります。削除してもよろしいですか?");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg).empty(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(HasPrinter(m, "QLM-B"));
    if (nt)
        EXPECT_EQ(ValueNames(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares").size(), 0u);
    else
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\QLMB"));
    EXPECT_FALSE(DriverInstalled(kDriver));
    EXPECT_TRUE(DriverInstalled("Brennic Laser"));
    EXPECT_TRUE(HasPrinter(m, "Other"));
    ui.Shot(dlg, scenario::BinDir().parent_path() / (std::string("uninst_delete_empty_") + GetParam().edition + ".png"));

    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Editions, UninstallerDelete, ::testing::Values(Edition{"98"}, Edition{"XP"}),
                         [](const auto& info) { return std::string("Win") + info.param.edition; });

}  // namespace
