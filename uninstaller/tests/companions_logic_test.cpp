// The uninstaller's steps against the maker's companion products and its own registration, in
// this process on a simulated machine: the driver service's version state, the products' user
// lists, the utilities' removal, the uninstaller's registration and the Startup shortcuts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <objbase.h>
#include <shlobj.h>

#include "uninst.h"
#include "uninst_test_machine.h"
#include "un_companions.h"
#include "un_remove.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"
#include "winsim/testlib/shell_link.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;

using Values = std::map<std::string, std::string>;

// Adds to whatever the key already holds, since RegCreateKeyExA opens an existing key; a test that
// needs a clean key deletes it first. A failed ASSERT leaves just this function, and the test goes
// on.
void SetValues(const std::string& key, const Values& values) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The stored size counts the terminating zero, as REG_SZ data should. An empty map still
    // creates the key, which the user list tests rely on.
    for (const auto& [name, value] : values)
        RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
}
// The value names of a key; "<no key>" alone when it is missing.
std::vector<std::string> ValueNames(const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {"<no key>"};
    std::vector<std::string> names;
    // The size is both input and output of RegEnumValueA, so it is set again in each round. The
    // first failure ends the list, be it the end of the values or a name too long for the buffer.
    // A default value that is set appears as an empty name.
    for (DWORD i = 0;; ++i) {
        char name[260] = {};
        DWORD size = sizeof name;
        if (RegEnumValueA(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    RegCloseKey(k);
    return names;
}
// True just when the key can be opened for reading; an open that fails for another reason than a
// missing key counts as missing too.
bool KeyExists(const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// The uninstaller's process for a driver whose printers do not exist on the machine. The edition
// defaults to 98 so that TEST_F can build the fixture without arguments; Registration below passes
// its own.
class CompanionLogic : public untest::UninstallerProcess {
  protected:
    explicit CompanionLogic(const char* edition = "98") : UninstallerProcess(edition, "/S") {
        // The driver's name is kept in the settings as well as in the names, and both are set
        // alike. A test that changes just one of them shows which one the code goes by.
        app_.m_settings.driverName = "Kavro QLM9999";
        app_.m_names.m_driverName = "Kavro QLM9999";
        app_.m_names.m_iniName = "ZQR4WUN.INI";
        app_.m_names.m_programName = "ZQR4WUN.EXE";
    }

    // Looks at the host's file behind a path of the simulated machine, so the answer does not pass
    // through the simulated file calls.
    bool Exists(const std::string& path) { return std::filesystem::exists(m_.HostPath(path)); }
};

// The answers are 0 for older than asked, 1 for the same or newer and 2 for not to be told. The
// build decides only when the versions are equal: 2.29 with build 9999 is still 0 and 2.31 without
// a build is 1, while 2.30 without a build gives 2. A comma is accepted in the version, so "2,20"
// is older.
TEST_F(CompanionLogic, TheDriverServiceVersionStateComparesVersionThenBuild) {
    struct Case {
        const char* version;  // nullptr: no value
        const char* build;
        int state;
    } cases[] = {
        {"2.31", nullptr, 1},  {"3.0", "1", 1},       {"2.29", "9999", 0}, {"2.30", "2304", 1},
        {"2.30", "2305", 1},   {"2.30", "2303", 0},   {"2.30", nullptr, 2}, {nullptr, "2304", 2},
        {"2,30", "2304", 1},   {"2,20", nullptr, 0},  {"2.30.0", "2304", 1},
    };
    const char* key = "SOFTWARE\\Kavro\\QBX\\SETUP";
    // This has to come before the loop, which creates the key.
    EXPECT_EQ(GetQbxVersionState("2.30", "2304"), 2) << "no key";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version ? c.version : "-") + " " + (c.build ? c.build : "-"));
        // SetValues does not remove values, so without this a row that has no build would find the
        // one the row before it left.
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, key);
        Values values;
        // A null pointer leaves the value out altogether, which is a different case from an empty
        // value.
        if (c.version) values["Version"] = c.version;
        if (c.build) values["BuildNumber"] = c.build;
        SetValues(key, values);
        EXPECT_EQ(GetQbxVersionState("2.30", "2304"), c.state);
        // A stop is asked of the program only below 2.30 build 2304; with no "Path" here it
        // cannot start, so every case answers 0 without waiting.
        EXPECT_EQ(Tool_QBXServiceControl(1, 0), 0);
    }
    // Asked with the last row's values still in the registry.
    EXPECT_EQ(Tool_QBXServiceControl(3, 0), 0);
}

TEST_F(CompanionLogic, WithTheServiceSwitchedOffOrNoCheckNothingIsStopped) {
    // Version 2.20 is below 2.30 and a "Path" is present, so by its version the service would be
    // due for a stop; it is the two switches alone that have to prevent it.
    SetValues("SOFTWARE\\Kavro\\QBX\\SETUP", {{"Version", "2.20"}, {"Path", "C:\\Program Files\\Kavro\\QBX"}});
    struct Case {
        const char* check;
        const char* service;
    } cases[] = {{"OFF", "DEFAULT_STOP"}, {"ON", "OFF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.check) + " " + c.service);
        app_.m_settings.checkJobMonitor = c.check;
        app_.m_settings.qbxService = c.service;
        // The 5 is a marker: it tells a flag that was left alone from one that was set to 0.
        app_.m_companionServiceStopped = 5;
        EXPECT_EQ(CheckJobMonitorActive(), 0);
        // Switched off the flag is cleared; without the check it is not touched.
        EXPECT_EQ(app_.m_companionServiceStopped, std::string(c.check) == "ON" ? 0 : 5);
    }
    // The installed companions' starts are read from this log in a later test, so its absence
    // means that no companion wrote a line here.
    EXPECT_FALSE(Exists("C:\\COMPANIONS.LOG"));
}

// The service is switched off so that the mutex alone decides the answer.
TEST_F(CompanionLogic, TheJobMonitorsMutexRefusesTheRunAndIsLogged) {
    app_.m_settings.checkJobMonitor = "ON";
    app_.m_settings.qbxService = "OFF";
    // The mutex is created without being owned: that it exists under this name is enough to refuse
    // the run.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "JobMonitor Mutex STlist");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(CheckJobMonitorActive(), 1);
    // This closes the last handle, so the named mutex is gone and the check at the end of the test
    // has to answer 0.
    CloseHandle(mutex);
    // The log is closed before it is read back, so that the lines written so far are in the file.
    app_.m_log->CloseLog();
    std::string log = Read("C:\\TEST.LOG");
    EXPECT_NE(log.find("Brimlo Job Monitor"), std::string::npos) << log;
    EXPECT_EQ(CheckJobMonitorActive(), 0);
}

// A machine with a family printer on "Kavro QLM4820", its spooler running, and this process
// the uninstaller of "Kavro QLM9999".
class CompanionUsers : public ::testing::Test {
  protected:
    // The machine is made without starting it, so that the printer is installed before the spooler
    // first runs. A constructor cannot use ASSERT, hence the exception; Attach comes last, so a
    // failed start leaves nothing to detach.
    CompanionUsers() : m_(MachineOptions{.edition = "98", .start = false}) {
        winsim::testing::spool::InstallFamily(m_, {{"Kavro QLM4820", "LPT1:"}});
        m_.Start();
        if (!winsim::testing::spool::WaitForSpooler(m_, std::chrono::seconds(30)))
            throw std::runtime_error("the spooler did not start");
        m_.Attach();
        app_.m_settings.driverName = "Kavro QLM9999";
    }
    // Detaches before the members go. The application is declared after the machine, so it is
    // destroyed first.
    ~CompanionUsers() override { m_.Detach(); }

    Machine m_;
    CUninstallerApp app_;
};

TEST_F(CompanionUsers, ALastUserGoesOnlyWhenNoPrinterNeedsTheProduct) {
    // The second row of each table depends on this printer: its driver is the one listed as still
    // needing the product.
    ASSERT_EQ(winsim::testing::spool::Printers(m_).at(0).driver, "Kavro QLM4820");
    const std::string qbx = "SOFTWARE\\Kavro\\QBX\\SETUP\\QBXUser", merv = "SOFTWARE\\Kavro\\MERV\\SETUP\\MERVUser";
    // The model list is split at tabs and compared without regard to case, as "kavro qlm9999"
    // shows. The answer 1, meaning the product may go, needs three things: this driver is listed,
    // no installed printer uses a listed driver, and no user is left once this driver's value is
    // removed. In the first two rows the value itself stays as well.
    struct Case {
        const char* what;
        const char* models;  // both products' model lists
        Values users;
        int result;
        std::vector<std::string> left;
    } cases[] = {
        {"driver not in the list", "Kavro QLM4820", {{"Kavro QLM9999", "1"}}, 0, {"Kavro QLM9999"}},
        {"another printer on a listed driver", "kavro qlm9999\tKavro QLM4820", {{"Kavro QLM9999", "1"}}, 0,
         {"Kavro QLM9999"}},
        {"only this driver's value", "Kavro QLM9999", {{"Kavro QLM9999", "1"}}, 1, {}},
        {"another driver's value stays", "Kavro QLM9999", {{"Kavro QLM9999", "1"}, {"Kavro QLM7000", "1"}}, 0,
         {"Kavro QLM7000"}},
        {"no value of this driver", "Kavro QLM9999", {{"Kavro QLM7000", "1"}}, 0, {"Kavro QLM7000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The product's whole key goes, so users left by the row before cannot change this one's
        // answer.
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\QBX");
        SetValues(qbx, c.users);
        app_.m_settings.qbxModules = c.models;
        EXPECT_EQ(Tool_QBXModuleUninstallCheck("Kavro QLM9999", 0), c.result);
        // An empty expected list also demands that the key itself is still there, because
        // ValueNames would answer "<no key>" for a missing one.
        EXPECT_EQ(ValueNames(qbx), c.left);
    }
    // The information service has no model test of the driver itself, and its key's default
    // value names no user.
    struct MervCase {
        const char* what;
        const char* models;
        Values users;
        int result;
    } merv_cases[] = {
        {"only the default value left", "Kavro QLM9999", {{"", "x"}, {"Kavro QLM9999", "1"}}, 1},
        {"another printer on a listed driver", "Kavro QLM4820", {{"Kavro QLM9999", "1"}}, 0},
        {"another driver's value stays", "Kavro QLM9999", {{"Kavro QLM9999", "1"}, {"Kavro QLM7000", "1"}}, 0},
    };
    for (const MervCase& c : merv_cases) {
        SCOPED_TRACE(c.what);
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\MERV");
        // The rows take the same path as above, but look at the answer alone and not at the values
        // left behind.
        SetValues(merv, c.users);
        app_.m_settings.mervModules = c.models;
        EXPECT_EQ(MervModuleUninstallCheck(), c.result);
    }
    // A missing list is not the same as an emptied one: without the key the answer is 0, and the
    // product is not removed.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\MERV");
    EXPECT_EQ(MervModuleUninstallCheck(), 0) << "no user list";
}

// An answer of 1 covers the removal as well as the cases with nothing to do, such as a product
// that is not installed or still has a user. A 0 means that the folder in the registry was
// refused.
TEST_F(CompanionLogic, TheUtilitiesGoWithTheirFolderOnlyWhenNoUserIsLeft) {
    struct Case {
        const char* what;
        bool fyndle;
        bool installed;
        const char* path;
        Values users;  // TrevokUser
        int result;
        // Files and key are judged separately, because with an empty path they part: the key goes,
        // but the program stays since no folder is named.
        bool folderLeft, keyLeft;
    } cases[] = {
        {"not installed", false, false, "", {}, 1, true, false},
        {"another driver still uses it", false, true, "C:\\Program Files\\Kavro\\Trevok",
         {{"Kavro QLM9999", "1"}, {"Kavro QLM7000", "1"}}, 1, true, true},
        {"the last user", false, true, "C:\\Program Files\\Kavro\\Trevok", {{"Kavro QLM9999", "1"}}, 1, false, false},
        {"an empty path", false, true, "", {{"Kavro QLM9999", "1"}}, 1, true, false},
        // A folder that may not be emptied leaves the product whole, its key and users too.
        {"the drive's root", false, true, "C:\\", {{"Kavro QLM9999", "1"}}, 0, true, true},
        {"a relative path", false, true, "Trevok", {{"Kavro QLM9999", "1"}}, 0, true, true},
        {"device detection", true, true, "C:\\Program Files\\Kavro\\Fyndle", {}, 1, false, false},
        {"device detection at the root", true, true, "C:", {}, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string product = c.fyndle ? "Fyndle" : "Trevok";
        const std::string key = "SOFTWARE\\Kavro\\" + product;
        const std::string folder = "C:\\Program Files\\Kavro\\" + product;
        // Written again in each round, because a row before may have deleted it. It always lies in
        // the usual folder, whatever path the row registers.
        Write(folder + "\\" + product + ".EXE", "utility");
        // Two bystanders: this one would be lost if the root in a "Path" were emptied, the next if
        // the maker's folder were.
        Write("C:\\AUTOEXEC.BAT", "rem");
        Write("C:\\Program Files\\Kavro\\Other\\keep.txt", "keep");
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
        if (c.installed) {
            SetValues(key, {{"Path", c.path}});
            // Fyndle has no user list, so its rows are decided by the path alone.
            if (!c.fyndle) SetValues(key + "\\TrevokUser", c.users);
        }
        EXPECT_EQ(c.fyndle ? RemoveFyndle() : RemoveTrevok(), c.result);
        EXPECT_EQ(Exists(folder + "\\" + product + ".EXE"), c.folderLeft);
        EXPECT_EQ(KeyExists(key), c.keyLeft);
        // No file outside the product's folder is ever touched.
        EXPECT_TRUE(Exists("C:\\AUTOEXEC.BAT"));
        EXPECT_TRUE(Exists("C:\\Program Files\\Kavro\\Other\\keep.txt"));
        // This picks the one row where another driver still uses the product: this driver's value
        // must be gone from the list and the other's kept.
        if (c.keyLeft && c.result == 1) {
            EXPECT_EQ(ValueNames(key + "\\TrevokUser"), std::vector<std::string>{"Kavro QLM7000"});
        }
    }
}

// The folder for restoring holds one subfolder per driver. The first run removes this driver's
// alone, the second finds no other left and takes the restore folder with it, and the third finds
// nothing and still answers 1.
TEST_F(CompanionLogic, TheRestoreFolderIsEmptiedLevelByLevelAndTheMakersFolderStays) {
    const std::string restore = "C:\\Program Files\\Kavro\\InstRestore";
    Write(restore + "\\Kavro QLM9999\\A\\B\\deep.dat", "x");
    // An empty folder inside has to go as well, or its parent could not be removed.
    std::filesystem::create_directories(m_.HostPath(restore + "\\Kavro QLM9999\\EMPTY"));
    Write(restore + "\\Kavro QLM7000\\other.dat", "x");
    EXPECT_EQ(RemoveInstRestoreFolder(), 1);
    EXPECT_FALSE(Exists(restore + "\\Kavro QLM9999"));
    EXPECT_TRUE(Exists(restore + "\\Kavro QLM7000\\other.dat"));
    // The other driver's part is taken away by hand, so that the next run is the one that leaves
    // the restore folder empty.
    std::filesystem::remove_all(m_.HostPath(restore + "\\Kavro QLM7000"));
    Write(restore + "\\Kavro QLM9999\\x.dat", "x");
    EXPECT_EQ(RemoveInstRestoreFolder(), 1);
    EXPECT_FALSE(Exists(restore));
    EXPECT_TRUE(Exists("C:\\Program Files\\Kavro"));
    EXPECT_EQ(RemoveInstRestoreFolder(), 1) << "nothing there";
}

// A bare path gets quotes because of the blank in "Program Files", a path that has them gets no
// second pair, and a blank at the end of the path is dropped before the closing quote. Without
// arguments nothing follows the quote.
TEST(CompanionCommandLines, TheProgramIsQuotedOnceAndTheArgumentsKept) {
    EXPECT_EQ(std::string(QuotedCommandLine("C:\\Program Files\\Kavro\\QBX\\AuQbx.exe", " -remove")),
              "\"C:\\Program Files\\Kavro\\QBX\\AuQbx.exe\" -remove");
    EXPECT_EQ(std::string(QuotedCommandLine("\"C:\\Program Files\\Q.EXE\"", " -f -s")), "\"C:\\Program Files\\Q.EXE\" -f -s");
    EXPECT_EQ(std::string(QuotedCommandLine("C:\\Q.EXE ", "")), "\"C:\\Q.EXE\"");
}

// Folders from values: absolute, every part one name; anything else names no folder.
TEST(ValueChecks, FoldersNamesAndKeys) {
    // The second text is what must come back, empty for a refusal. Backslashes at the end are
    // dropped except for the root's own: "c:\x\\" gives "c:\x", but "C:\\" gives "C:\". The case
    // of the letters is kept. Relative paths, a bare "C:", forward slashes, doubled inner
    // backslashes, and parts of dots or blanks are refused.
    struct Folder {
        const char* path;
        const char* canonical;
    } folders[] = {{"C:\\Program Files\\X", "C:\\Program Files\\X"}, {"c:\\x\\\\", "c:\\x"},
                   {"C:\\", "C:\\"}, {"C:\\\\", "C:\\"}, {"", ""}, {"C:", ""}, {"X", ""}, {"\\X", ""},
                   {"C:\\.", ""}, {"C:X", ""}, {"C:\\a\\..\\..", ""}, {"C:\\a\\\\b", ""},
                   {"C:/WINDOWS", ""}, {"C:\\a\\ . ", ""}, {"C:\\a:b", ""}};
    for (const Folder& f : folders) EXPECT_EQ(std::string(CanonicalFolder(f.path)), f.canonical) << f.path;
    // A single dot inside a name is fine, but two in a row are refused even in the middle, as in
    // "a..b".
    for (const char* plain : {"Kavro QLM4820", "x.y", "Manual"}) EXPECT_EQ(IsPlainName(plain), 1) << plain;
    for (const char* not_plain : {"", "..", "..\\..", "a\\b", "a/b", "C:", "a..b"})
        EXPECT_EQ(IsPlainName(not_plain), 0) << not_plain;
    // The maker's name is compared without regard to case, and one backslash at the end is
    // allowed.
    for (const char* family : {"SOFTWARE\\Kavro\\QLM4820", "SOFTWARE\\KAVRO\\QLM4820\\Printer\\",
                               "SOFTWARE\\Kavro\\ZQR4W\\x"})
        EXPECT_EQ(IsFamilyKeyPath(family), 1) << family;
    // Too short a path is refused, since deleting it would take the maker's whole key or more. So
    // are the keys shared between drivers, QBX and PrnUninst in any case, and paths with an empty
    // or blank part or a leading backslash.
    for (const char* other : {"", "\\", "SOFTWARE", "SOFTWARE\\Kavro", "SOFTWARE\\Kavro\\", "SOFTWARE\\Kavro\\\\x",
                              "SOFTWARE\\Kavro\\ \\x", "SOFTWARE\\Kavro\\QBX", "SOFTWARE\\Kavro\\prnuninst\\x",
                              "SOFTWARE\\Microsoft", "\\SOFTWARE\\Kavro\\x"})
        EXPECT_EQ(IsFamilyKeyPath(other), 0) << other;
}

// The companion products as the installer lays them down (their programs in "Program Files",
// a folder with a blank), this driver their only user.
class InstalledCompanions : public ::testing::TestWithParam<const char*> {
  protected:
    // ZQR4W_BIN_DIR has to be set to the folder of the built programs before these tests run.
    static std::filesystem::path Bin() { return std::getenv("ZQR4W_BIN_DIR"); }
    static bool Ready() {
        return std::filesystem::exists(Bin() / "install-family") && std::filesystem::exists(Bin() / "AuQBX.EXE");
    }
};

// Runs the real installer and the real companion programs on the simulated machine, then judges by
// the log they leave which of them were started, with what arguments and in what order.
TEST_P(InstalledCompanions, TheLastUsersRemoversAndUninstallersRunInOrder) {
    if (!Ready()) GTEST_SKIP() << "the installer or the companions are not built";
    // Not started yet, because the installer writes straight into the machine's folder on the
    // host.
    Machine m(MachineOptions{.edition = GetParam(), .time_scale = 10, .start = false});
    std::string command = (Bin() / "install-family").string() + " '" + m.Dir().string() +
                          "' --kit 2 --companions yes >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    m.Start();
    ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(m, std::chrono::seconds(30)));
    std::string program = m.SystemDirectory() + "\\ZQR4WUN.EXE";
    // Set before Attach and removed after Detach, so that this process stands for the installed
    // uninstaller during the test and later tests do not inherit the name.
    setenv(winsim::kEnvProgram, program.c_str(), 1);
    m.Attach();
    {
        // The inner block ends the application's life while the process is still attached to the
        // machine.
        CUninstallerApp app;
        app.m_settings.driverName = "Kavro QLM4820";
        app.m_settings.qbxModules = "Kavro QLM4820";
        app.m_settings.mervModules = "Kavro QLM4820";
        // The check does more than answer: it removes this driver from the users. It has to come
        // before the product's uninstaller, and a failure here stops the test before anything is
        // run.
        ASSERT_EQ(Tool_QBXModuleUninstallCheck("Kavro QLM4820", 0), 1);
        RunQbxUninstaller();
        ASSERT_EQ(MervModuleUninstallCheck(), 1);
        RunMervUninstaller();
    }
    m.Detach();
    unsetenv(winsim::kEnvProgram);
    std::ifstream in(m.HostPath("C:\\COMPANIONS.LOG"), std::ios::binary);
    std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // What each program was started with, in order.
    std::vector<std::string> starts;
    // Splits the log at its line ends. A last line without one is still taken; the loop must then
    // break, because npos plus 2 wraps round to 1 and would read the log again.
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find("\r\n", at);
        std::string line = log.substr(at, end - at);
        // A start is a line with an argument and no colon; other lines of the log are passed over.
        if (line.find(" -") != std::string::npos && line.find(':') == std::string::npos) starts.push_back(line);
        if (end == std::string::npos) break;
        at = end + 2;
    }
    // For each product its program is first told to remove itself, and then the uninstaller runs
    // silently. The comparison is exact, so a program started twice or out of turn fails.
    EXPECT_EQ(starts, (std::vector<std::string>{"AuQbx.exe -remove", "QBXUNINST.EXE -f -s", "ZvqMERV.EXE -remove",
                                                "MervUninst.EXE -s"}))
        << log;
    // The information service's uninstaller and its INI are deleted once it ran.
    EXPECT_FALSE(std::filesystem::exists(m.HostPath(m.SystemDirectory() + "\\MervUninst.EXE")));
    EXPECT_FALSE(std::filesystem::exists(m.HostPath(m.SystemDirectory() + "\\MervUninst.INI")));
}

// Runs the test once per edition, under the names W98 and WXP.
INSTANTIATE_TEST_SUITE_P(Editions, InstalledCompanions, ::testing::Values("98", "XP"),
                         [](const auto& info) { return std::string("W") + info.param; });

// ---------------------------------------------------------------- registration and shortcuts

class Registration : public CompanionLogic, public ::testing::WithParamInterface<const char*> {
  protected:
    // CompanionLogic already is a test fixture, so the parameter comes from WithParamInterface and
    // not from TestWithParam, which would bring in a second Test base. GetParam is static and set
    // before the fixture is built, so it can be used here although the other base is constructed
    // first.
    Registration() : CompanionLogic(GetParam()) {}
    bool nt() const { return std::string(GetParam()) != "98"; }
    std::string Programs() {
        char path[MAX_PATH] = {};
        // On XP the shortcuts lie in the Start menu of all users, on 98 in the user's own.
        SHGetSpecialFolderPathA(nullptr, path, nt() ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS, FALSE);
        return path;
    }
    // The installer's registration of a driver's uninstaller, its files and its shortcut.
    void Register(const std::string& driver, const std::string& exe_path, bool icon = true, bool shortcut = true) {
        std::string folder = "C:\\Program Files\\Kavro\\PrnUninst\\" + driver;
        // Adds one value to the shared list and leaves the others, so two calls register two
        // drivers side by side.
        SetValues("SOFTWARE\\Kavro\\PrnUninst", {{driver, folder}});
        // The path in "exePath" is the caller's, while the files below always go to the usual
        // folder. That lets a test register an empty path with the files still in place.
        SetValues("SOFTWARE\\Kavro\\PrnUninst\\" + driver,
                  {{"exePath", exe_path}, {"IcnPath", icon ? folder + "\\ICON\\ZQR4WUN.ICO" : ""}});
        // A key below the driver's key, so that the removal has to work through subkeys; on NT a
        // key that has any cannot be deleted by RegDeleteKey.
        SetValues("SOFTWARE\\Kavro\\PrnUninst\\" + driver + "\\Extra", {{"x", "y"}});
        Write(folder + "\\ZQR4WUN.EXE", "program");
        Write(folder + "\\ZQR4WUN.INI", "[PDL]");
        if (icon) Write(folder + "\\ICON\\ZQR4WUN.ICO", "icon");
        if (shortcut) Write(Programs() + "\\Kavro Printer Uninstaller\\" + driver + " Uninstaller.LNK", "link");
    }
    std::string Wininit() { return Read("C:\\WINDOWS\\WININIT.INI"); }
};

// The files alone do not count as a registration: without the registry key the INI must stay, and
// neither edition's way of getting rid of the program may be used.
TEST_P(Registration, NothingRegisteredTouchesNothing) {
    Write("C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM9999\\ZQR4WUN.INI", "[PDL]");
    EXPECT_EQ(RemoveUninstallerRegistration(), 1);
    EXPECT_TRUE(Exists("C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM9999\\ZQR4WUN.INI"));
    EXPECT_FALSE(Exists("C:\\WINDOWS\\WININIT.INI"));
    EXPECT_FALSE(Exists("C:\\WINDOWS\\UNINSTAL.tmp"));
}

TEST_P(Registration, OneOfTwoDriversGoesAndTheOtherStaysRegistered) {
    const std::string folder = "C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM9999";
    Register("Kavro QLM7000", "C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM7000");
    Register("Kavro QLM9999", folder);
    EXPECT_EQ(RemoveUninstallerRegistration(), 1);
    EXPECT_EQ(ValueNames("SOFTWARE\\Kavro\\PrnUninst"), std::vector<std::string>{"Kavro QLM7000"});
    EXPECT_FALSE(KeyExists("SOFTWARE\\Kavro\\PrnUninst\\Kavro QLM9999"));
    EXPECT_TRUE(KeyExists("SOFTWARE\\Kavro\\PrnUninst\\Kavro QLM7000\\Extra"));
    EXPECT_FALSE(Exists(Programs() + "\\Kavro Printer Uninstaller\\Kavro QLM9999 Uninstaller.LNK"));
    EXPECT_TRUE(Exists(Programs() + "\\Kavro Printer Uninstaller\\Kavro QLM7000 Uninstaller.LNK"));
    EXPECT_FALSE(Exists(folder + "\\ICON"));
    EXPECT_FALSE(Exists(folder + "\\ZQR4WUN.INI"));
    // The two editions part here because a running program's file cannot be deleted. On XP it is
    // moved away, and its content, "program", shows that UNINSTAL.tmp is the same file. On 98 it
    // is scheduled in WININIT.INI for deletion at the next start.
    if (nt()) {
        EXPECT_FALSE(Exists(folder + "\\ZQR4WUN.EXE"));
        EXPECT_EQ(Read("C:\\WINDOWS\\UNINSTAL.tmp"), "program");
    } else {
        char short_path[MAX_PATH] = {};
        // WININIT.INI takes short names, so the expected line needs one too. The program still
        // lies in its folder at this point, which GetShortPathNameA needs to find its short name.
        GetShortPathNameA((folder + "\\ZQR4WUN.EXE").c_str(), short_path, MAX_PATH);
        EXPECT_NE(Wininit().find(std::string("NUL=") + short_path), std::string::npos) << Wininit();
    }
    EXPECT_TRUE(Exists("C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM7000\\ZQR4WUN.EXE"));

    // The last one takes the key and the maker's key with it.
    app_.m_settings.driverName = "Kavro QLM7000";
    EXPECT_EQ(RemoveUninstallerRegistration(), 1);
    EXPECT_FALSE(KeyExists("SOFTWARE\\Kavro\\PrnUninst"));
    // Written in capitals here, which makes no difference: registry key names are compared without
    // regard to case.
    EXPECT_FALSE(KeyExists("SOFTWARE\\KAVRO"));
    EXPECT_FALSE(Exists(Programs() + "\\Kavro Printer Uninstaller"));
}

// The icon's value is there but empty, and the shortcut does not exist. Neither may stop the run
// before it reaches the program.
TEST_P(Registration, WithoutIconOrShortcutTheProgramStillGoes) {
    const std::string folder = "C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM9999";
    Register("Kavro QLM9999", folder, false, false);
    EXPECT_EQ(RemoveUninstallerRegistration(), 1);
    EXPECT_FALSE(Exists(folder + "\\ZQR4WUN.INI"));
    EXPECT_EQ(nt() ? Exists("C:\\WINDOWS\\UNINSTAL.tmp") : Wininit().find("NUL=") != std::string::npos, true);
}

TEST_P(Registration, AMissingProgramOrFolderDeletesNothingOfTheDrive) {
    // NT: without the program file the INI stays. Any kind: an empty "exePath" names no folder,
    // so nothing is scheduled and no INI of the drive's root is deleted.
    const std::string folder = "C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM9999";
    Register("Kavro QLM9999", folder, false, false);
    // The registration still names the folder, but the program in it is gone.
    std::filesystem::remove(m_.HostPath(folder + "\\ZQR4WUN.EXE"));
    EXPECT_EQ(RemoveUninstallerRegistration(), 1);
    if (nt()) {
        EXPECT_TRUE(Exists(folder + "\\ZQR4WUN.INI"));
        EXPECT_FALSE(Exists("C:\\WINDOWS\\UNINSTAL.tmp"));
    }
    Register("Kavro QLM9999", "", false, false);
    // An empty folder joined with "\ZQR4WUN.INI" would name this very file in the root of the
    // drive.
    Write("C:\\ZQR4WUN.INI", "root");
    // On 98 the first half may have left a line here, and the check below must see just what the
    // second run writes. On XP there may be no such file, and remove then does nothing.
    std::filesystem::remove(m_.HostPath("C:\\WINDOWS\\WININIT.INI"));
    // The uninstaller named by no folder stays, and the run says so.
    EXPECT_EQ(RemoveUninstallerRegistration(), 0);
    EXPECT_TRUE(Exists("C:\\ZQR4WUN.INI"));
    EXPECT_EQ(Wininit().find("NUL="), std::string::npos);
    // The registration goes even though the run reports a failure, so the refused folder does not
    // keep the driver registered.
    EXPECT_FALSE(KeyExists("SOFTWARE\\Kavro\\PrnUninst"));
}

// A shortcut the installer would write.
void MakeLink(const std::string& link, const std::string& target) {
    // The caller has to have initialised COM. A failed ASSERT leaves this function alone, so the
    // test would go on without the shortcut.
    IShellLinkA* shell_link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                           reinterpret_cast<void**>(&shell_link))));
    shell_link->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    WCHAR wide[MAX_PATH] = {};
    // IPersistFile takes wide text only. The length of -1 makes the conversion include the
    // terminating zero.
    MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
    EXPECT_TRUE(SUCCEEDED(file->Save(wide, TRUE)));
    file->Release();
    shell_link->Release();
}

TEST_P(Registration, StartupShortcutsGoByTargetWithoutRegardToCase) {
    const char* startup = GetCommonStartupFolder();
    ASSERT_NE(startup, nullptr);
    const std::string folder = startup;
    const std::string launcher = m_.SystemDirectory() + "\\ZQR4WLAA.EXE", other = m_.SystemDirectory() + "\\OTHER.EXE";
    Write(launcher, "x");
    Write(other, "x");
    CoInitialize(nullptr);
    // The link holds the target in capitals and the search is given it in small letters, so a
    // comparison that minds the case finds nothing whichever side it trusts.
    std::string upper = launcher;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    MakeLink(folder + "\\Kavro QLM9999 Launcher.LNK", upper);
    MakeLink(folder + "\\Other.lnk", other);
    // COM is given back here, so the deletions below run without the test's own initialisation.
    CoUninitialize();
    std::string lower = launcher;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // An empty target matches no link and is no error. The call after it also answers 0, so the
    // answer does not tell whether anything was deleted; the files have to be looked at.
    EXPECT_EQ(DeleteStartupShortcuts(""), 0);
    EXPECT_EQ(DeleteStartupShortcuts(lower.c_str()), 0);
    EXPECT_FALSE(Exists(folder + "\\Kavro QLM9999 Launcher.LNK"));
    EXPECT_TRUE(Exists(folder + "\\Other.lnk"));
}

// Shortcuts Windows' own shell wrote (item list, LinkInfo, UTF-16 or single-byte strings, extra
// data) are found by their target like the installer's; a file in the folder that is no link
// is passed over and stays.
TEST_P(Registration, StartupShortcutsWindowsWroteGoByTheirTarget) {
    const char* startup = GetCommonStartupFolder();
    ASSERT_NE(startup, nullptr);
    const std::string folder = startup;
    const std::string system = m_.SystemDirectory();
    Write(system + "\\ZQR4WLAA.EXE", "x");
    Write(system + "\\OTHER.EXE", "x");
    // Lays down a link byte by byte instead of through IShellLink, so the reader under test meets
    // a layout its own writer did not make. The strings are UTF-16 on XP and single-byte on 98,
    // and the item list uses the edition's own name for the system folder.
    auto windowsLink = [&](const std::string& name, const std::string& program) {
        winsim::testing::WindowsLink l;
        l.items = {"WINDOWS", nt() ? "system32" : "SYSTEM", program};
        l.local_base_path = system + "\\" + program;
        l.working_dir = u"C:\\WINDOWS";
        l.unicode = nt();
        auto bytes = winsim::testing::WindowsLinkBytes(l);
        Write(folder + "\\" + name, std::string(bytes.begin(), bytes.end()));
    };
    windowsLink("Launcher.lnk", "ZQR4WLAA.EXE");
    windowsLink("Other.lnk", "OTHER.EXE");
    // It must neither end the search nor be deleted for having an unreadable target.
    Write(folder + "\\Broken.lnk", "not a link");
    EXPECT_EQ(DeleteStartupShortcuts((system + "\\zqr4wlaa.exe").c_str()), 0);
    EXPECT_FALSE(Exists(folder + "\\Launcher.lnk"));
    EXPECT_TRUE(Exists(folder + "\\Other.lnk"));
    EXPECT_TRUE(Exists(folder + "\\Broken.lnk"));
}

// The help viewer's index files of a driver's help file go; the help file itself and a name
// without the ".hlp" ending are never touched.
TEST_P(Registration, TheHelpIndexFilesGoAndNeverTheHelpFile) {
    const std::string system = m_.SystemDirectory();
    // Where a driver's help file lies: the folder of version 3 drivers on XP, the system folder
    // itself on 98.
    const std::string folder = nt() ? system + "\\spool\\drivers\\w32x86\\3" : system;
    struct Case {
        const char* what;
        std::string help;     // the record's help file
        std::string indexed;  // the help file as it lies on the drive
        bool indexes;         // its index files go
    } cases[] = {
        {"a full path", folder + "\\QLM4820.HLP", folder + "\\QLM4820.HLP", true},
        {"a lower-case ending", folder + "\\qlmx.hlp", folder + "\\qlmx.hlp", true},
        {"no .hlp ending", folder + "\\QLMREAD.TXT", folder + "\\QLMREAD.TXT", false},
        {"an ending inside the name", folder + "\\QLM.HLP.TXT", folder + "\\QLM.HLP.TXT", false},
    };
    if (!nt()) {
        // On 98 a bare name lies in the system folder.
        Write(system + "\\BARE.HLP", "help");
        Write(system + "\\BARE.gid", "index");
        DRIVER_INFO_3A record{};
        // The record's field is not const, hence the cast of the literal.
        record.pHelpFile = const_cast<LPSTR>("BARE.HLP");
        EXPECT_EQ(DeleteHelpIndexFiles(&record), 1);
        EXPECT_FALSE(Exists(system + "\\BARE.gid"));
        EXPECT_TRUE(Exists(system + "\\BARE.HLP"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cut at the last dot, as the index would be named: "QLM.HLP.TXT" gives "QLM.HLP" and so
        // "QLM.HLP.gid", which must stay because the name does not end in ".hlp".
        std::string stem = c.indexed.substr(0, c.indexed.rfind('.'));
        std::string name = stem.substr(stem.rfind('\\') + 1);
        Write(c.indexed, "help");
        Write(stem + ".gid", "index");
        // Laid down on both editions, so that the 98 run can show that it stays there.
        Write("C:\\WINDOWS\\help\\" + name + ".fts", "full text");
        DRIVER_INFO_3A record{};
        record.pHelpFile = const_cast<LPSTR>(c.help.c_str());
        // The answer is 1 whether or not anything was deleted, so the rows are told apart by the
        // files alone.
        EXPECT_EQ(DeleteHelpIndexFiles(&record), 1);
        EXPECT_TRUE(Exists(c.indexed));
        EXPECT_EQ(Exists(stem + ".gid"), !c.indexes);
        // The full-text index in the Windows help folder goes on XP only.
        EXPECT_EQ(Exists("C:\\WINDOWS\\help\\" + name + ".fts"), !(c.indexes && nt()));
    }
    // A driver without a help file has a null pointer in the record, which must be taken as
    // nothing to do.
    DRIVER_INFO_3A empty{};
    EXPECT_EQ(DeleteHelpIndexFiles(&empty), 1);
}

// Without this the Registration tests would not run at all. The CompanionLogic tests above keep to
// 98, while these cover both editions, whose ways of removing a program in use differ.
INSTANTIATE_TEST_SUITE_P(Editions, Registration, ::testing::Values("98", "XP"),
                         [](const auto& info) { return std::string("W") + info.param; });

}  // namespace
