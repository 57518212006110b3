// The uninstaller's family-wide removal on machines with the family's whole kit installed,
// driven through the printer list: Delete of the last printer at UninstallLevel "0" on XP (with
// the firewall refusing to give up the remote status server's exception, too), the Cleanup over
// three printers of which the second holds a paused job (Yes and No to going on), the setup
// information files as each edition removes them, and on Windows 98 the printers with their
// shares and device keys, the check for loaded driver files that ends a Cleanup before anything
// goes, and the test for locked driver files that a Cleanup on an empty list runs.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scenario_support.h"
#include "uninstaller_delete_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::WaitFor;
using namespace uninst;
namespace sp = winsim::testing::spool;

constexpr int kCleanup = 1005;
constexpr const char* kA = "QLM4820 A";
constexpr const char* kB = "QLM4820 B";
constexpr const char* kC = "QLM4820 C";
constexpr const char* kFamilyKey = "SOFTWARE\\Kavro\\ZQR4W";
constexpr const char* kFamilyMonitorKey =
    "System\\CurrentControlSet\\Control\\Print\\Monitors\\ZQR4W Monitor";
constexpr const char* kEarlierMonitorKey = "SOFTWARE\\Kavro\\ZOLT Print Monitor";
constexpr const char* kRegistration = "SOFTWARE\\Kavro\\PrnUninst";
constexpr const char* kUninstallEntry =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavro QLM4820";
constexpr const char* kFirewallList =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\"
    "StandardProfile\\AuthorizedApplications\\List";
constexpr const char* kProgress = "Kavro QLM4820 Uninstaller";
const std::string kModel = "SOFTWARE\\Kavro\\QLM4820\\Printer\\";

std::filesystem::path ShotFile(const std::string& name) {
    return scenario::BinDir().parent_path() / (name + ".png");
}

// The INI of the uninstaller with the manual's folder named as the kit lays it down.
std::map<std::string, std::string> KitIni(const char* level) {
    return KeyTemplates({{"Profiles.UninstallLevel", level},
                         {"MasterInstManualPath.ModelDir", "QLM4820"},
                         {"MasterInstManualPath.InstallDir", "Manual"},
                         {"MasterInstManualPath.IndexFile", "index.htm"}});
}

std::unique_ptr<Machine> KitMachine(const char* edition, const char* level,
                                    std::vector<std::string> words) {
    words.insert(words.end(), {"--about-version", "2.10", "--kit", level, "--companions", "yes"});
    return DeleteMachine(edition, words, KitIni(level));
}

bool FileThere(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ShellFolder(int csidl) {
    char path[MAX_PATH] = {};
    return SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE) ? path : "";
}

// Shells before 5.0 know no Program Files folder: the installer and the uninstaller take the
// registry's, which is this one.
std::string ProgramFiles() {
    std::string folder = ShellFolder(CSIDL_PROGRAM_FILES);
    return folder.empty() ? "C:\\Program Files" : folder;
}

std::string FirewallEntry(const std::string& program) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFirewallList, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char data[600] = {};
    DWORD size = sizeof data - 1;
    LONG read = RegQueryValueExA(key, program.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? data : "";
}

bool RunOnceValueThere() {
    auto names =
        ValueNames(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
    return std::find(names.begin(), names.end(), kDriver) != names.end();
}

std::vector<std::string> SetupApiCalls(const Machine& m) {
    std::vector<std::string> lines;
    std::ifstream in(m.Dir() / "run" / "setupapi.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What the family-wide steps take away on an XP machine with the kit, each as its own check,
// so a test states which went and which stayed.
struct FamilyItems {
    bool familyKey, familyMonitorKey, earlierMonitorKey, uninstallEntry, familyFiles, firewall,
        programGroup, manualFolder, manualShortcut, launcherKey, trevok, runOnce, familyInf;
};

FamilyItems LookAtFamilyItems(const Machine& m) {
    const std::string system = m.SystemDirectory(),
                      version3 = system + "\\spool\\drivers\\w32x86\\3";
    const std::string files = ProgramFiles();
    FamilyItems f{};
    f.familyKey = KeyExists(HKEY_LOCAL_MACHINE, kFamilyKey);
    f.familyMonitorKey = KeyExists(HKEY_LOCAL_MACHINE, kFamilyMonitorKey);
    f.earlierMonitorKey = KeyExists(HKEY_LOCAL_MACHINE, kEarlierMonitorKey);
    f.uninstallEntry = KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry);
    // Any of the files the family configuration file lists, in its folder.
    for (const char* name :
         {"ZQR4WSTU.DLL", "ZQR4WMUI.DLL", "ZQR4WSWK.EXE", "ZQR4WLMK.DLL", "ZQR4WLAK.EXE"})
        f.familyFiles = f.familyFiles || FileThere(version3 + "\\" + name);
    f.firewall = !FirewallEntry(system + "\\ZQR4WRPK.exe").empty();
    f.programGroup = FileThere(ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\" + kDriver);
    f.manualFolder = FileThere(files + "\\Kavro\\QLM4820");
    f.manualShortcut =
        FileThere(ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + "\\" + kDriver + " Manual.lnk");
    f.launcherKey = KeyExists(HKEY_LOCAL_MACHINE, std::string(kFamilyKey) + "\\Launcher");
    f.trevok = KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\Trevok");
    f.runOnce = RunOnceValueThere();
    f.familyInf = FileThere(m.WindowsDirectory() + "\\inf\\oem7.inf");
    return f;
}

void ExpectItems(const FamilyItems& is, const FamilyItems& want) {
    EXPECT_EQ(is.familyKey, want.familyKey);
    EXPECT_EQ(is.familyMonitorKey, want.familyMonitorKey);
    EXPECT_EQ(is.earlierMonitorKey, want.earlierMonitorKey);
    EXPECT_EQ(is.uninstallEntry, want.uninstallEntry);
    EXPECT_EQ(is.familyFiles, want.familyFiles);
    EXPECT_EQ(is.firewall, want.firewall);
    EXPECT_EQ(is.programGroup, want.programGroup);
    EXPECT_EQ(is.manualFolder, want.manualFolder);
    EXPECT_EQ(is.manualShortcut, want.manualShortcut);
    EXPECT_EQ(is.launcherKey, want.launcherKey);
    EXPECT_EQ(is.trevok, want.trevok);
    EXPECT_EQ(is.runOnce, want.runOnce);
    EXPECT_EQ(is.familyInf, want.familyInf);
}

constexpr FamilyItems kAllThere{true, true, true, true, true, true, true,
                                true, true, true, true, true, true};

bool CompanionLogHas(const Machine& m, const std::string& line) {
    std::string log = Bytes(m, "C:\\COMPANIONS.LOG");
    return log.find(line) != std::string::npos;
}

// The printer list of a started uninstaller.
struct ListWindow : PrinterList {
    using PrinterList::PrinterList;
    bool Rows(const std::vector<std::string>& rows,
              std::chrono::seconds timeout = std::chrono::seconds(10)) const {
        return WaitFor([&] { return RowTexts(ui, dlg) == rows; }, timeout);
    }
    bool Idle() const {
        return WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; },
                       std::chrono::seconds(60));
    }
};

// ---------------------------------------------------------------- Delete at UninstallLevel 0

struct DeleteCase {
    const char* name;
    bool firewallFails;
};
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}
class UninstallerCleanupDelete : public ::testing::TestWithParam<DeleteCase> {};

// The first printer goes alone; with the last one the family's shared components go. A
// firewall that keeps the exception is reported with the exception's own name, and the
// removal goes on.
TEST_P(UninstallerCleanupDelete, TheLastPrinterTakesTheFamilyComponentsWithIt) {
    REQUIRE_BUILT();
    const DeleteCase& c = GetParam();
    auto machine = KitMachine("XP", "0", {"--printer", kA, "--printer", kB});
    Machine& m = *machine;
    m.Attach();
    const std::string server = m.SystemDirectory() + "\\ZQR4WRPK.exe";
    ASSERT_EQ(FirewallEntry(server), server + ":*:Enabled:ZQR4W");
    ExpectItems(LookAtFamilyItems(m), kAllThere);
    if (c.firewallFails) {
        // The exception under a name of its own, so the message shows the firewall's name and
        // not the prefix it falls back to.
        HKEY list = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFirewallList, 0, KEY_ALL_ACCESS, &list),
                  ERROR_SUCCESS);
        std::string entry = server + ":*:Enabled:ZQR4W Status Server";
        RegSetValueExA(list, server.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(entry.c_str()),
                       static_cast<DWORD>(entry.size() + 1));
        RegCloseKey(list);
        std::string fault = scenario::Quote((scenario::BinDir() / "winsim").string()) + " fault " +
                            scenario::Quote(m.Dir().string()) + " firewall-remove " +
                            scenario::Quote(server) + " 5 > /dev/null 2>&1";
        ASSERT_EQ(std::system(fault.c_str()), 0) << fault;
    }

    ListWindow list(m);
    ASSERT_TRUE(list.Rows({kA, kB}));
    list.ui.Select(list.dlg, kList, kA);
    ASSERT_TRUE(WaitFor([&] { return list.ui.Describe(list.dlg).FindId(kDelete)->enabled; }));
    list.ui.Click(list.dlg, kDelete);
    EXPECT_EQ(AnswerBox(list.ui, "Yes").text,
              std::string("プリンタ '") + kA + "' を削除してもよろしいですか?");
    ASSERT_TRUE(list.Rows({kB}));
    ASSERT_TRUE(list.Idle());
    // A printer of the family is left: nothing of the family's own goes.
    ExpectItems(LookAtFamilyItems(m), kAllThere);

    list.ui.Select(list.dlg, kList, kB);
    ASSERT_TRUE(WaitFor([&] { return list.ui.Describe(list.dlg).FindId(kDelete)->enabled; }));
    list.ui.Click(list.dlg, kDelete);
    EXPECT_EQ(AnswerBox(list.ui, "Yes").text,
              std::string("プリンタ '") + kB + "' を削除してもよろしいですか?");
    if (c.firewallFails) {
        ASSERT_TRUE(
            WaitFor([&] { return !list.ui.MessageBoxes().empty(); }, std::chrono::seconds(30)));
        list.ui.Shot(list.ui.MessageBoxes().front(), ShotFile("uninst_cleanup_firewall_box"));
        Box box = AnswerBox(list.ui, "OK");
        EXPECT_EQ(box.title, kTitleWarning);
        EXPECT_EQ(box.text,
                  "'ZQR4W Status Server' "
                  "に対するWindowsファイアウォールのブロック設定を変更できませんでした。");
    }
    ASSERT_TRUE(list.Rows({}, std::chrono::seconds(60)));
    ASSERT_TRUE(list.Idle());
    EXPECT_TRUE(list.ui.MessageBoxes().empty());
    EXPECT_FALSE(HasPrinter(m, kB));

    // The family's shared components went (the firewall exception unless the firewall kept
    // it); what belongs to the Cleanup alone stays: the launcher's registration, the port
    // utility, the RunOnce value, the setup information file, the uninstaller's registration.
    FamilyItems want{};
    want.firewall = c.firewallFails;
    want.launcherKey = false;  // under the family key, which went whole
    want.trevok = want.runOnce = want.familyInf = true;
    ExpectItems(LookAtFamilyItems(m), want);
    // The last printer's removal took the uninstaller's registration (the printer pipeline's step).
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kRegistration));
    EXPECT_TRUE(CompanionLogHas(m, "VELK2MPA.DLL PMUninstall"));
    // The status and message libraries wait in the Windows folder for the next start.
    EXPECT_TRUE(FileThere(m.WindowsDirectory() + "\\UNINSTAL.tmp0"));
    EXPECT_TRUE(FileThere(m.WindowsDirectory() + "\\UNINSTAL.tmp1"));
    if (c.firewallFails) {
        EXPECT_EQ(FirewallEntry(server), server + ":*:Enabled:ZQR4W Status Server");
    }

    list.ui.Click(list.dlg, kExit);
    EXPECT_EQ(m.WaitExit(list.pid), 0u);
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Firewall, UninstallerCleanupDelete,
                         ::testing::Values(DeleteCase{"ExceptionRemoved", false},
                                           DeleteCase{"RemovalRefused", true}),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> RenameLines(const Machine& m) {
    std::vector<char> section(32767);
    DWORD n =
        GetPrivateProfileSectionA("RENAME", section.data(), static_cast<DWORD>(section.size()),
                                  (m.WindowsDirectory() + "\\WININIT.INI").c_str());
    std::vector<std::string> lines;
    for (const char* at = section.data(); at < section.data() + n && *at; at += std::strlen(at) + 1)
        lines.push_back(at);
    return lines;
}

// Windows 98: the last printer's removal takes the pending ".NEW" copies and their WININIT.INI
// lines; the family files it cannot delete now, the status and message libraries always among
// them, wait as "NUL" lines for the next start. The earlier family's monitor is the NT
// editions' only.
TEST(UninstallerCleanupDelete98, TheLastPrinterTakesTheNewCopiesAndListsFilesInUse) {
    REQUIRE_BUILT();
    auto machine = KitMachine("98", "0", {"--printer", kA});
    Machine& m = *machine;
    m.Attach();
    const std::string system = m.SystemDirectory();
    auto before = RenameLines(m);
    ASSERT_EQ(before.size(), 2u);
    for (const char* fresh : {"ZQR4WSWA.NEW", "ZQR4WSMA.NEW"})
        ASSERT_TRUE(FileThere(system + "\\" + fresh));

    ASSERT_TRUE(FileThere(ShellFolder(CSIDL_PROGRAMS) + "\\" + kDriver));
    ASSERT_TRUE(FileThere(ProgramFiles() + "\\Kavro\\QLM4820"));
    uint32_t pid = m.Run("ZQR4WUN.EXE /S /A /L C:\\UN.LOG");
    EXPECT_EQ(m.WaitExit(pid, std::chrono::seconds(90)), 0u);
    EXPECT_FALSE(HasPrinter(m, kA));
    for (const char* fresh : {"ZQR4WSWA.NEW", "ZQR4WSMA.NEW"})
        EXPECT_FALSE(FileThere(system + "\\" + fresh));
    auto lines = RenameLines(m);
    for (const auto& line : lines) EXPECT_EQ(line.find(".NEW"), std::string::npos) << line;
    auto pending = [&](const std::string& path) {
        char shortPath[MAX_PATH] = {};
        if (!GetShortPathNameA(path.c_str(), shortPath, MAX_PATH)) return false;
        return std::find(lines.begin(), lines.end(), std::string("NUL=") + shortPath) !=
               lines.end();
    };
    for (const char* name : {"ZQR4WSTA.DLL", "ZQR4WMU.DLL"})
        EXPECT_TRUE(pending(system + "\\" + name)) << name;
    for (const char* name : {"ZQR4WSWA.BIN", "ZQR4WLMA.DLL", "ZQR4WLAA.EXE"})
        EXPECT_TRUE(!FileThere(system + "\\" + name) || pending(system + "\\" + name)) << name;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kFamilyKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kFamilyMonitorKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
    EXPECT_FALSE(FileThere(ShellFolder(CSIDL_PROGRAMS) + "\\" + kDriver));
    EXPECT_FALSE(FileThere(ProgramFiles() + "\\Kavro\\QLM4820"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kEarlierMonitorKey));
    EXPECT_FALSE(CompanionLogHas(m, "VELK2MPA.DLL PMUninstall"));
    m.Detach();
}

// ---------------------------------------------------------------- Cleanup with a held job

struct HeldCase {
    const char* name;
    const char* answer;  // to the question whether to go on after the held printer
};
void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}
class UninstallerCleanupHeldJob : public ::testing::TestWithParam<HeldCase> {};

const std::string kHeldText =
    std::string("印刷が完了していないか、印刷ジョブが残っています。プリンタ '") + kB +
    "' の削除は中止します。";

// The printer with a job stays and the question says so. Going on removes the third printer
// and runs every family-wide step; stopping leaves the second and third printers and runs only
// the program group and manual steps. Either way the exit code says a printer stayed.
TEST_P(UninstallerCleanupHeldJob, ThePrinterWithAJobStaysAndTheAnswerDecidesTheRest) {
    REQUIRE_BUILT();
    const HeldCase& c = GetParam();
    const bool goOn = std::string(c.answer) == "Yes";
    auto machine = KitMachine(
        "XP", "2",
        {"--printer", kA, "--printer", kB, "--printer", kC, "--share", "QLMC", "--held-job", kB});
    Machine& m = *machine;
    m.Attach();
    auto jobs = sp::Jobs(m, kB);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(jobs[0].status & JOB_STATUS_PAUSED);
    const char* kShares = "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares";
    ASSERT_EQ(ValueNames(HKEY_LOCAL_MACHINE, kShares), std::vector<std::string>{"QLMC"});
    ExpectItems(LookAtFamilyItems(m), kAllThere);

    ListWindow list(m);
    ASSERT_TRUE(list.Rows({kA, kB, kC}));
    ASSERT_TRUE(WaitFor([&] { return list.ui.Describe(list.dlg).FindId(kCleanup)->enabled; }));
    list.ui.Click(list.dlg, kCleanup);
    ASSERT_TRUE(WaitFor([&] { return !list.ui.MessageBoxes().empty(); }));
    if (goOn) list.ui.Shot(list.ui.MessageBoxes().front(), ShotFile("uninst_cleanup_question"));
    Box box = AnswerBox(list.ui, "Yes");
    EXPECT_EQ(box.text,
              "プリンタに関連するすべてのファイルおよび情報を削除します。よろしいですか?");

    ASSERT_TRUE(WaitFor([&] { return !list.ui.MessageBoxes().empty(); }, std::chrono::seconds(30)));
    if (goOn) list.ui.Shot(list.ui.MessageBoxes().front(), ShotFile("uninst_cleanup_held_job"));
    box = AnswerBox(list.ui, c.answer);
    EXPECT_EQ(box.title, kTitleWarning);
    EXPECT_EQ(box.text, kHeldText + "\nプリンタの削除を続けますか?");
    ASSERT_TRUE(list.Idle());
    EXPECT_TRUE(list.ui.MessageBoxes().empty());
    std::vector<std::string> left =
        goOn ? std::vector<std::string>{kB} : std::vector<std::string>{kB, kC};
    ASSERT_TRUE(list.Rows(left));
    // The list is filled again with nothing selected: Delete waits for a selection.
    EXPECT_FALSE(list.ui.Describe(list.dlg).FindId(kDelete)->enabled);
    EXPECT_FALSE(HasPrinter(m, kA));
    EXPECT_TRUE(HasPrinter(m, kB));
    EXPECT_EQ(HasPrinter(m, kC), !goOn);
    EXPECT_EQ(sp::Jobs(m, kB).size(), 1u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kModel + kA));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kModel + kB));
    EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, kModel + kC), !goOn);
    // The shared third printer goes with its share.
    auto shares = ValueNames(HKEY_LOCAL_MACHINE, kShares);
    EXPECT_EQ(std::count(shares.begin(), shares.end(), "QLMC"), goOn ? 0 : 1);
    // The driver serves the printer that stayed.
    EXPECT_TRUE(DriverInstalled(kDriver));

    FamilyItems want = kAllThere;
    want.programGroup = want.manualFolder = want.manualShortcut = false;
    if (goOn) want = FamilyItems{};
    ExpectItems(LookAtFamilyItems(m), want);
    // The uninstaller's own registration goes only once no printer uses the family's driver.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kRegistration));
    EXPECT_EQ(CompanionLogHas(m, "VELK2MPA.DLL PMUninstall"), goOn);
    EXPECT_EQ(SetupApiCalls(m).size(), goOn ? 1u : 0u);

    list.ui.Click(list.dlg, kExit);
    EXPECT_EQ(m.WaitExit(list.pid), 1u);
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Answers, UninstallerCleanupHeldJob,
                         ::testing::Values(HeldCase{"GoOn", "Yes"}, HeldCase{"Stop", "No"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- setup information files

struct InfCase {
    const char* edition;
    const char* folder;     // of the family's INF, under the Windows folder
    const char* familyInf;  // the family's own INF, with its PNF beside it
    const char* makerInf;   // the maker's INF that also names another model
    bool removed;           // the family's INF and PNF go
    bool setupApi;          // through SetupUninstallOEMInfA
};
void PrintTo(const InfCase& c, std::ostream* os) {
    *os << c.edition;
}
class UninstallerCleanupInf : public ::testing::TestWithParam<InfCase> {};

// A silent Cleanup: the family's INF goes with its PNF where the edition lets it (by the setup
// library on XP), the maker's INF that serves another model stays everywhere.
TEST_P(UninstallerCleanupInf, GoAsTheEditionRemovesThem) {
    REQUIRE_BUILT();
    const InfCase& c = GetParam();
    auto machine = KitMachine(c.edition, "2", {"--printer", kA});
    Machine& m = *machine;
    m.Attach();
    const std::string folder = m.WindowsDirectory() + c.folder;
    const std::string inf = folder + c.familyInf;
    const std::string pnf = inf.substr(0, inf.size() - 3) + "PNF";
    ASSERT_TRUE(FileThere(inf));
    ASSERT_TRUE(FileThere(pnf));
    ASSERT_TRUE(FileThere(folder + c.makerInf));
    if (c.edition == std::string("98")) {
        ASSERT_TRUE(FileThere(m.WindowsDirectory() + "\\INF\\DrvData.BIN"));
    }

    uint32_t pid = m.Run("ZQR4WUN.EXE /S /C /L C:\\UN.LOG");
    EXPECT_EQ(m.WaitExit(pid, std::chrono::seconds(90)), 0u)
        << ::testing::PrintToString(LogTexts(m, "C:\\UN.LOG"));
    EXPECT_FALSE(HasPrinter(m, kA));
    EXPECT_EQ(FileThere(inf), !c.removed);
    EXPECT_EQ(FileThere(pnf), !c.removed);
    EXPECT_TRUE(FileThere(folder + c.makerInf));
    // Windows 9x also loses its driver database, which the system builds again from the INFs.
    if (c.edition == std::string("98")) {
        for (const char* db : {"\\INF\\DrvData.BIN", "\\INF\\DrvIDX.BIN"})
            EXPECT_FALSE(FileThere(m.WindowsDirectory() + db)) << db;
    }
    std::vector<std::string> calls;
    if (c.setupApi) calls.push_back(std::string("SetupUninstallOEMInfA ") + c.familyInf + " 1 1");
    EXPECT_EQ(SetupApiCalls(m), calls);
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(
    Editions, UninstallerCleanupInf,
    ::testing::Values(InfCase{"98", "\\INF\\OTHER\\", "KavroZQR4Wus9.inf", "KavroOther.inf", true,
                              false},
                      InfCase{"2000", "\\inf\\", "oem7.inf", "oem8.inf", true, false},
                      InfCase{"XP", "\\inf\\", "oem7.inf", "oem8.inf", true, true},
                      InfCase{"Vista", "\\inf\\", "oem7.inf", "oem8.inf", false, false}),
    [](const auto& info) { return std::string("Win") + info.param.edition; });

// ---------------------------------------------------------------- locked driver files on 98

const std::vector<std::string> kInUseLog = {kTitleWarning,
                                            "削除しようとしているプリンタが使用中です。",
                                            "コンピュータを再起動してから、削除してください。"};

struct LockCase {
    const char* name;
    const char* held;  // a file of the driver this process holds open without sharing
    bool locked;
};
void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}
class UninstallerCleanupLocked : public ::testing::TestWithParam<LockCase> {};

// With no printer listed, the Cleanup first asks whether any file of the family's drivers is
// locked: one is, and nothing is removed; the family's own libraries, which the spooler and the
// status programs always hold, never count.
TEST_P(UninstallerCleanupLocked, AnEmptyListLooksForLockedDriverFilesFirst) {
    REQUIRE_BUILT();
    const LockCase& c = GetParam();
    auto machine = DeleteMachine(
        "98", {"--about-version", "2.10", "--dependent", "ZQR4WXTR.DLL", "--kit", "2"},
        KitIni("2"));
    Machine& m = *machine;
    m.Attach();
    ASSERT_TRUE(DriverInstalled(kDriver));
    HANDLE held = CreateFileA((m.SystemDirectory() + "\\" + c.held).c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // The uninstaller from its own folder, as its registration starts it: the stand-in
    // installer also lists the copy in the system folder among the driver's files, which a
    // running copy there would hold.
    uint32_t pid = m.Run(
        "\"C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM4820\\ZQR4WUN.EXE\" /S /C /L C:\\UN.LOG");
    auto exit = m.WaitExit(pid, std::chrono::seconds(90));
    CloseHandle(held);
    ASSERT_TRUE(exit.has_value());
    auto log = LogTexts(m, "C:\\UN.LOG");
    // The message's two lines as the catalogue logs them, after its title.
    auto inUse = std::search(log.begin(), log.end(), kInUseLog.begin(), kInUseLog.end());
    EXPECT_EQ(inUse != log.end(), c.locked) << ::testing::PrintToString(log);
    EXPECT_EQ(DriverInstalled(kDriver), c.locked);
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kFamilyKey), c.locked);
    EXPECT_EQ(*exit, c.locked ? 1u : 0u);
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Files, UninstallerCleanupLocked,
                         ::testing::Values(LockCase{"AnotherLibrary", "ZQR4WXTR.DLL", true},
                                           LockCase{"FamilyLibrary", "ZQR4WEMA.DLL", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A printer whose driver has a library loaded ends the Cleanup at the check, before anything
// is removed; the progress dialog stays up behind the message.
TEST(UninstallerCleanupCheck, APrinterWithItsDriverFilesLoadedStopsTheCleanupBeforeAnythingGoes) {
    REQUIRE_BUILT();
    auto machine = KitMachine("98", "2", {"--printer", kA, "--dependent", "ZQR4WXTR.DLL"});
    Machine& m = *machine;
    m.Attach();
    HANDLE held = CreateFileA((m.SystemDirectory() + "\\ZQR4WXTR.DLL").c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ListWindow list(m);
    ASSERT_TRUE(list.Rows({kA}));
    ASSERT_TRUE(WaitFor([&] { return list.ui.Describe(list.dlg).FindId(kCleanup)->enabled; }));
    list.ui.Click(list.dlg, kCleanup);
    EXPECT_EQ(AnswerBox(list.ui, "Yes").text,
              "プリンタに関連するすべてのファイルおよび情報を削除します。よろしいですか?");
    ASSERT_TRUE(WaitFor([&] { return !list.ui.MessageBoxes().empty(); }, std::chrono::seconds(30)));
    uint32_t progress = list.ui.WaitWindow("#32770", kProgress);
    auto tree = list.ui.Describe(progress);
    EXPECT_EQ(tree.FindId(1010)->text, "プリンタをチェックしています...");
    EXPECT_EQ(tree.FindId(1009)->Prop("pos"), "1");
    list.ui.Shot(progress, ShotFile("uninst_cleanup_progress_98"));
    list.ui.Shot(list.ui.MessageBoxes().front(), ShotFile("uninst_cleanup_in_use_98"));
    Box box = AnswerBox(list.ui, "OK");
    EXPECT_EQ(box.text,
              "削除しようとしているプリンタが使用中です。\nコンピュータを再起動してから、削除してく"
              "ださい。");
    ASSERT_TRUE(list.Idle());
    EXPECT_TRUE(WaitFor([&] { return list.ui.MessageBoxes().empty(); }));
    ASSERT_TRUE(list.Rows({kA}));
    EXPECT_TRUE(HasPrinter(m, kA));
    EXPECT_TRUE(DriverInstalled(kDriver));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kFamilyKey));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kRegistration));
    list.ui.Click(list.dlg, kExit);
    EXPECT_EQ(m.WaitExit(list.pid), 1u);
    CloseHandle(held);
    m.Detach();
}

struct ShareCase {
    const char* name;
    bool shareKept;  // the share cannot be ended
};
void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.name;
}
class UninstallerCleanupPrinters98 : public ::testing::TestWithParam<ShareCase> {};

// On Windows 98 the Cleanup removes each printer itself: the shared one loses its share first,
// and each takes its plug-and-play keys and its per-printer keys in both roots. A share that
// will not end keeps its printer as it was, and the Cleanup goes on with the next.
TEST_P(UninstallerCleanupPrinters98, GoWithTheirSharesAndDeviceKeys) {
    REQUIRE_BUILT();
    const ShareCase& c = GetParam();
    auto machine = KitMachine("98", "2", {"--printer", kA, "--share", "QLMA", "--printer", kB});
    Machine& m = *machine;
    m.Attach();
    const std::string share = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\QLMA";
    const std::string rootA = "Enum\\Root\\Printer\\0000", rootB = "Enum\\Root\\Printer\\0001";
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, share));
    for (const auto& key : {rootA, rootB}) ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key)) << key;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (const char* p : {kA, kB}) ASSERT_TRUE(KeyExists(root, kModel + p)) << p;
    if (c.shareKept) sp::FailShareDelete(m, "QLMA", 2310);

    uint32_t pid = m.Run("ZQR4WUN.EXE /S /C /L C:\\UN.LOG");
    auto exit = m.WaitExit(pid, std::chrono::seconds(90));
    auto log = LogTexts(m, "C:\\UN.LOG");
    EXPECT_EQ(exit, c.shareKept ? 1u : 0u) << ::testing::PrintToString(log);
    EXPECT_EQ(HasPrinter(m, kA), c.shareKept);
    EXPECT_FALSE(HasPrinter(m, kB));
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, share), c.shareKept);
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, rootA), c.shareKept);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, rootB));
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        EXPECT_EQ(KeyExists(root, kModel + kA), c.shareKept);
        EXPECT_FALSE(KeyExists(root, kModel + kB));
    }
    // The driver stays as long as a printer uses it.
    EXPECT_EQ(DriverInstalled(kDriver), c.shareKept);
    if (c.shareKept) {
        auto printers = sp::Printers(m);
        auto a =
            std::find_if(printers.begin(), printers.end(), [](auto& p) { return p.name == kA; });
        ASSERT_NE(a, printers.end());
        EXPECT_EQ(a->share, "QLMA");
        const std::string failed = std::string("プリンタ '") + kA +
                                   "' を削除することができませんでした。プリンタ '" + kA +
                                   "' の削除は中止します。";
        EXPECT_NE(std::find(log.begin(), log.end(), failed + " プリンタの削除を続けますか?"),
                  log.end())
            << ::testing::PrintToString(log);
    }
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Shares, UninstallerCleanupPrinters98,
                         ::testing::Values(ShareCase{"ShareEnded", false},
                                           ShareCase{"ShareKept", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
