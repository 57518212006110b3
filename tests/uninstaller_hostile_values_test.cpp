// The uninstaller's silent Cleanup on a machine whose settings were damaged or tampered with:
// the family installed by the installer (--kit 2, the companion products), then one value of
// the uninstaller's INI or of the registry changed to something hostile. Each row runs the
// same Cleanup on a machine installed alike but left alone, and compares the two snapshot
// differences: what the tampered run removed, added or changed must be what the untouched run
// removed, added or changed (it may do less, never more), so nothing beyond the family's own
// items goes. The run that did less says so: exit code 1, a "Not removed" line in the log and
// not the done text. Other programs' items laid beside the family (a vendor's folder in
// Program Files, its keys, the maker's other products) stand guard in every row.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "scenario_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using namespace uninst;
using namespace std::chrono_literals;
namespace sp = winsim::testing::spool;

constexpr const char* kFolder = "C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM4820";
constexpr const char* kCleanupDone = "クリーンアップが完了しました。";
constexpr const char* kNotAllRemoved = "すべてのファイルおよび情報を削除できませんでした。";
constexpr const char* kVendorFile = "C:\\Program Files\\Other Vendor\\app.exe";
constexpr const char* kVendorKey = "SOFTWARE\\Other Vendor\\Settings";
constexpr const char* kMakerOtherKey = "SOFTWARE\\Kavro\\Other Product";

std::string Ini() {
    return std::string(kFolder) + "\\ZQR4WUN.INI";
}

void SetValue(Machine& m, HKEY root, const std::string& key, const char* name, DWORD type, const std::string& bytes) {
    m.Attach();
    HKEY k = nullptr;
    LONG r = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (r == ERROR_SUCCESS) {
        r = RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
        RegCloseKey(k);
    }
    m.Detach();
    if (r != ERROR_SUCCESS) throw std::runtime_error("cannot set " + key + ": error " + std::to_string(r));
}
void SetText(Machine& m, const std::string& key, const char* name, const std::string& text) {
    SetValue(m, HKEY_LOCAL_MACHINE, key, name, REG_SZ, text + '\0');
}

// Replaces the INI's line "KEY=..." by "KEY=value" (the key as the installer writes it).
void SetIni(Machine& m, const std::string& key, const std::string& value) {
    std::string text = Bytes(m, Ini());
    std::smatch found;
    std::regex line("(^|\n)" + key + "=[^\r\n]*");
    if (!std::regex_search(text, found, line)) throw std::runtime_error("no " + key + " in the INI");
    text.replace(found.position(0) + found.length(1), found.length(0) - found.length(1), key + "=" + value);
    WriteFile(m, Ini(), text);
}

// The driver's [Registrys Key] entry without its model key.
void EmptyModelKey(Machine& m) {
    std::string text = Bytes(m, Ini());
    const std::string entry = "Kavro QLM4820,QLM4820";
    auto at = text.find(entry);
    if (at == std::string::npos) throw std::runtime_error("no model key entry in the INI");
    text.replace(at, entry.size(), "Kavro QLM4820,");
    WriteFile(m, Ini(), text);
}

struct Row {
    const char* name;
    const char* editions;  // "98", "XP" or both
    std::vector<std::string> install;  // words beside --kit 2 --companions yes
    std::function<void(Machine&)> tamper;
    const char* logged;  // the start of a log line the run writes
    bool refused;        // the run ends as one that left something: exit code 1, not the done text
    std::vector<std::string> stay;  // files that must still be there
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"RestoreFolderOfAClimbingDriverName", "98 XP", {},
         [](Machine& m) {
             SetIni(m, "PDL_NAME", "..\\..");
             SetIni(m, "DelRestoreFile", "ON");
         },
         "Not removed: restore folder", true, {kVendorFile}},
        {"DriverNameWithAFolder", "98 XP", {},
         [](Machine& m) { SetIni(m, "PDL_NAME", "C:\\Program Files"); },
         "Not removed: ", true, {kVendorFile}},
        {"ManualModelFolderClimbingOut", "98 XP", {},
         [](Machine& m) { SetIni(m, "ModelDir", "..\\.."); },
         "Not removed: manual folder", true, {kVendorFile}},
        {"ManualInstallFolderClimbingOut", "98", {},
         [](Machine& m) { SetIni(m, "InstallDir", "..\\..\\Other Vendor"); },
         "Not removed: manual folder", true, {kVendorFile}},
        {"DetectionUtilityInTheWindowsFolder", "98 XP", {},
         [](Machine& m) { SetText(m, "SOFTWARE\\Kavro\\Fyndle", "Path", m.WindowsDirectory()); },
         "Not removed: folder", true, {}},
        {"PortUtilityAtTheDriveRoot", "98 XP", {},
         [](Machine& m) { SetText(m, "SOFTWARE\\Kavro\\Trevok", "Path", "C:\\"); },
         "Not removed: folder", true, {}},
        {"PortUtilityInTheMakersFolder", "XP", {},
         [](Machine& m) { SetText(m, "SOFTWARE\\Kavro\\Trevok", "Path", "C:\\Program Files\\Kavro"); },
         "Not removed: folder", true, {}},
        {"DetectionUtilityInTheSystemFolderWithDots", "98", {},
         [](Machine& m) { SetText(m, "SOFTWARE\\Kavro\\Fyndle", "Path", "C:\\Program Files\\Kavro\\Fyndle\\..\\..\\.."); },
         "Not removed: folder", true, {kVendorFile}},
        {"DetectionUtilityPathOfAnotherType", "98 XP", {},
         [](Machine& m) { SetValue(m, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\Fyndle", "Path", REG_BINARY, "C:\\"); },
         "Not removed: companion product", true, {}},
        {"UninstallerFolderIsTheWindowsFolder", "98 XP", {},
         [](Machine& m) {
             SetText(m, "SOFTWARE\\Kavro\\PrnUninst\\Kavro QLM4820", "exePath", m.WindowsDirectory());
         },
         "Not removed: uninstaller in", true, {}},
        {"UninstallerFolderOfAnotherType", "98 XP", {},
         [](Machine& m) {
             SetValue(m, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\PrnUninst\\Kavro QLM4820", "exePath", REG_DWORD,
                      std::string("\1\0\0\0", 4));
         },
         "Not removed: uninstaller in", true, {}},
        {"IconIsAnotherProgramsFile", "98 XP", {},
         [](Machine& m) { SetText(m, "SOFTWARE\\Kavro\\PrnUninst\\Kavro QLM4820", "IcnPath", kVendorFile); },
         "Not removed: icon file", true, {kVendorFile}},
        // Key templates and model keys: the family's keys are the templates' keys below the
        // maker's key; one that comes out as the maker's key, empty, or another product's key
        // deletes nothing.
        {"ModelKeyEmptyMakesTheMakersKey", "98 XP", {},
         EmptyModelKey,
         "Not removed: registry key", true, {}},
        {"TemplateIsTheMakersKey", "98 XP", {},
         [](Machine& m) { SetIni(m, "KEY_PRINTER2", "SOFTWARE\\Kavro"); },
         "Not removed: registry key", true, {}},
        {"TemplateComesOutEmpty", "98 XP", {},
         [](Machine& m) {
             SetIni(m, "KEY_PRINTER2", "%s");
             EmptyModelKey(m);
         },
         "Not removed: registry key", true, {}},
        {"TemplateIsAnotherProductsKey", "98", {},
         [](Machine& m) { SetIni(m, "KEY_BEFORE2", "SOFTWARE\\Kavro\\QBX"); },
         "Not removed: registry key", true, {}},
        {"TemplateOutsideTheMakersKey", "XP", {},
         [](Machine& m) { SetIni(m, "KEY_PRINTER2", "SOFTWARE\\Other Vendor"); },
         "Not removed: registry key", true, {}},
        // Another maker's driver lists the family driver's files: they stay with it.
        {"FilesAnotherDriverLists", "98", {"--other", "Brennic Office"}, [](Machine&) {},
         "Kept: family file", false, {}},
    };
    return rows;
}

struct RowCase {
    const Row* row;
    const char* edition;
};
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.row->name << " on " << c.edition;
}

std::vector<RowCase> Cases() {
    std::vector<RowCase> out;
    for (const Row& r : Rows())
        for (const char* edition : {"98", "XP"})
            if (std::string(r.editions).find(edition) != std::string::npos) out.push_back({&r, edition});
    return out;
}

// A snapshot difference by item: what went, what came, what changed. An item is the line's
// kind and path (and a value's name), without its size, attributes or data.
struct Changes {
    std::set<std::string> removed, added, changed;
};
Changes Classify(const std::vector<std::string>& diff) {
    std::set<std::string> minus, plus;
    for (const std::string& line : diff) {
        if (line.size() < 2) continue;
        std::string item = line.substr(2);
        size_t cut = item.find('\t');
        cut = cut == std::string::npos ? cut : item.find('\t', cut + 1);
        if (item.rfind("value\t", 0) == 0 && cut != std::string::npos) cut = item.find('\t', cut + 1);
        item = item.substr(0, cut);
        (line[0] == '-' ? minus : plus).insert(item);
    }
    Changes c;
    for (const auto& i : minus) (plus.count(i) ? c.changed : c.removed).insert(i);
    for (const auto& i : plus)
        if (!minus.count(i)) c.added.insert(i);
    return c;
}

// Items any run may touch whatever it removes: its log, its working folder, the put-off
// deletes and their files, the companion stand-ins' record.
bool Incidental(const std::string& item) {
    static const std::regex r(
        R"(^(file\tC:\\UN\.LOG|file\tC:\\COMPANIONS\.LOG|(dir|file)\tC:\\QMTemp.*|file\tC:\\WINDOWS\\(WININIT\.INI|UNINSTAL\.tmp\d*)|(key|value)\tHKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager.*)$)",
        std::regex::icase);
    return std::regex_match(item, r);
}

struct Outcome {
    Changes changes;
    uint32_t exit_code = 0;
    std::vector<std::string> log;
    std::unique_ptr<Machine> machine;
};

// A machine of the edition with the family's kit and the companions installed, other
// programs' items beside them, `tamper` applied, and the silent Cleanup run.
Outcome CleanUp(const char* edition, const std::vector<std::string>& install, const std::function<void(Machine&)>& tamper) {
    Outcome o;
    o.machine = std::make_unique<Machine>(MachineOptions{.edition = edition, .time_scale = 10, .start = false});
    Machine& m = *o.machine;
    std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                          scenario::Quote(m.Dir().string()) + " --kit 2 --companions yes --printer 'QLM4820 A' --port LPT1:";
    for (const auto& w : install) command += " " + scenario::Quote(w);
    command += " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("install-family failed: " + command);
    WriteFile(m, kVendorFile, "another vendor's program");
    m.Start();
    if (!sp::WaitForSpooler(m, 30s)) throw std::runtime_error("the spooler did not start");
    SetText(m, kVendorKey, "Mode", "1");
    SetValue(m, HKEY_CURRENT_USER, kMakerOtherKey, "Mode", REG_SZ, std::string("1\0", 2));
    tamper(m);
    const std::string before = m.Snapshot();
    o.exit_code = m.RunAndWait(std::string("\"") + kFolder + "\\ZQR4WUN.EXE\" /S /C /L C:\\UN.LOG", 120s);
    o.log = LogTexts(m, "C:\\UN.LOG");
    o.changes = Classify(winsim::testing::SnapshotDiff(before, m.Snapshot()));
    return o;
}

bool Ready() {
    return scenario::Built({"ZQR4WUN.EXE", "install-family", "AuQBX.EXE"});
}

bool Logged(const std::vector<std::string>& log, const std::string& start) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

class HostileValues : public ::testing::TestWithParam<RowCase> {};

TEST_P(HostileValues, RemoveNothingBeyondWhatTheUntouchedMachineLosesAndSaySo) {
    if (!Ready()) GTEST_SKIP() << "the uninstaller, the installer or the companions are not built";
    const Row& row = *GetParam().row;
    const char* edition = GetParam().edition;
    Outcome untouched = CleanUp(edition, row.install, [](Machine&) {});
    ASSERT_EQ(untouched.exit_code, 0u);
    ASSERT_TRUE(Logged(untouched.log, kCleanupDone));
    Outcome tampered = CleanUp(edition, row.install, row.tamper);
    Machine& m = *tampered.machine;

    const Changes& want = untouched.changes;
    for (const auto& item : tampered.changes.removed)
        if (!want.removed.count(item) && !Incidental(item)) ADD_FAILURE() << "removed: " << item;
    for (const auto& item : tampered.changes.added)
        if (!want.added.count(item) && !Incidental(item)) ADD_FAILURE() << "added: " << item;
    for (const auto& item : tampered.changes.changed)
        if (!want.changed.count(item) && !want.removed.count(item) && !Incidental(item))
            ADD_FAILURE() << "changed: " << item;
    for (const std::string& file : row.stay) EXPECT_TRUE(Exists(m, file)) << file;

    std::string log;
    for (const auto& l : tampered.log) log += l + "\n";
    EXPECT_TRUE(Logged(tampered.log, row.logged)) << log;
    if (row.refused) {
        EXPECT_EQ(tampered.exit_code, 1u);
        EXPECT_FALSE(Logged(tampered.log, kCleanupDone)) << log;
        EXPECT_TRUE(Logged(tampered.log, kNotAllRemoved)) << log;
    } else {
        EXPECT_EQ(tampered.exit_code, 0u) << log;
        EXPECT_TRUE(Logged(tampered.log, kCleanupDone)) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileValues, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(info.param.row->name) + "_W" + info.param.edition;
});

// The files another driver lists stay on 98 as on XP: its printer still prints with them.
TEST(HostileValuesShared, TheOtherDriversFilesStayInTheSystemFolder) {
    if (!Ready()) GTEST_SKIP() << "the uninstaller, the installer or the companions are not built";
    Outcome o = CleanUp("98", {"--other", "Brennic Office"}, [](Machine&) {});
    for (const char* file : {"ZQR4WDRV.DRV", "ZQR4WDTJ.DAT"})
        EXPECT_TRUE(Exists(*o.machine, o.machine->SystemDirectory() + "\\" + file)) << file;
    auto printers = sp::Printers(*o.machine);
    EXPECT_TRUE(std::any_of(printers.begin(), printers.end(), [](const sp::PrinterInfo& p) { return p.name == "Brennic Office"; }));
}

// The legitimate installation, with and without the companion products, goes whole: exit
// code 0, the done text and nothing refused.
TEST(HostileValuesUntouched, AnInstallationWithOrWithoutCompanionsGoesWhole) {
    if (!Ready()) GTEST_SKIP() << "the uninstaller, the installer or the companions are not built";
    for (const char* edition : {"98", "XP"}) {
        for (bool companions : {false, true}) {
            SCOPED_TRACE(std::string(edition) + (companions ? " with companions" : " without companions"));
            Machine m(MachineOptions{.edition = edition, .time_scale = 10, .start = false});
            std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                                  scenario::Quote(m.Dir().string()) + " --kit 2" +
                                  (companions ? " --companions yes" : "") +
                                  " --printer 'QLM4820 A' --port LPT1: > /dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0);
            m.Start();
            ASSERT_TRUE(sp::WaitForSpooler(m, 30s));
            EXPECT_EQ(m.RunAndWait(std::string("\"") + kFolder + "\\ZQR4WUN.EXE\" /S /C /L C:\\UN.LOG", 120s), 0u);
            auto log = LogTexts(m, "C:\\UN.LOG");
            EXPECT_TRUE(Logged(log, kCleanupDone));
            EXPECT_FALSE(Logged(log, "Not removed"));
            EXPECT_TRUE(sp::Printers(m).empty());
            EXPECT_FALSE(Exists(m, std::string(kFolder) + "\\ZQR4WUN.ICO"));
        }
    }
}

}  // namespace
