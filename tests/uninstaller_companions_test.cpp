// The uninstaller's start beside the maker's companion products, driven as a person or a setup
// script would: the printer utility's manager and the job monitor refuse the run, and the
// driver service is stopped while the uninstaller runs and runs again after it.
#include <gtest/gtest.h>

#include <windows.h>
#include <winsvc.h>

#include <algorithm>
#include <cstdlib>

#include "scenario_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using namespace uninst;
using namespace std::chrono_literals;

constexpr int kExit = 2;
// The line break divides the message into two lines of the box. A silent run writes those lines to
// its log one by one, so the log is compared with the pieces and not with this constant.
constexpr const char* kWexmoorActive =
    "Wexmoor IIが起動中です。\nWexmoor IIのサービスを停止してWexmoor IIマネージャを終了してから、アンインストールを実行してください。";
constexpr const char* kJobMonitorActive =
    "Brimlo Job Monitorが起動中です。\nBrimlo Job Monitorを終了してからアンインストールを実行してください。";
// The path holds a space, so the command lines built from it put the program in double quotes.
constexpr const char* kKavro = "C:\\Program Files\\Kavro";

bool Ready() {
    return scenario::Built({"ZQR4WUN.EXE", "install-family", "AuQBX.EXE", "WEXMGR.EXE", "JOBMON.EXE"});
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in a
// test body. Inside a helper function it would leave only the helper, and the test would run on.
#define REQUIRE_BUILT() \
    if (!Ready()) GTEST_SKIP() << "the uninstaller, the installer or the companions are not built"

// The family's kit and the companion products installed, the uninstaller's INI next to it.
std::unique_ptr<Machine> CompanionMachine(const char* edition, const std::map<std::string, std::string>& overrides) {
    // The machine is created stopped, so that the kit, the companions and the INI are in place
    // before anything on it runs. A failed installer or a spooler that does not come up throws,
    // which fails the test here and not at a later, misleading check.
    auto m = std::make_unique<Machine>(MachineOptions{.edition = edition, .time_scale = 10, .start = false});
    std::string command = (scenario::BinDir() / "install-family").string() + " '" + m->Dir().string() +
                          "' --kit 2 --companions yes >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error(command);
    WriteFile(*m, m->SystemDirectory() + "\\ZQR4WUN.INI", ProgramIni(overrides));
    m->Start();
    if (!winsim::testing::spool::WaitForSpooler(*m, 30s)) throw std::runtime_error("the spooler did not start");
    return m;
}

std::vector<std::string> CompanionLog(const Machine& m) {
    return Lines(Bytes(m, "C:\\COMPANIONS.LOG"));
}

bool Logged(const Machine& m, const std::string& line) {
    // The whole line has to match, so "AuQBX.EXE" is not found in a log that holds only "AuQBX.EXE
    // -stop".
    auto log = CompanionLog(m);
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Waits for a top-level window, shown or not, of the class (nullptr: any) and title.
bool WaitTopWindow(Machine& m, const char* cls, const char* title) {
    // FindWindowA is called by this process, so it is made between Attach and Detach to look at
    // the machine's windows. Running out of time gives false and still detaches.
    m.Attach();
    bool found = WaitFor([&] { return FindWindowA(cls, title) != nullptr; });
    m.Detach();
    return found;
}

// The box's text after its title was checked; answered with OK.
std::string AnswerWarning(const Ui& ui) {
    // The marker equals none of the expected texts, so a box that never comes fails the caller's
    // comparison, and front() is not reached on an empty list.
    if (!WaitFor([&] { return !ui.MessageBoxes().empty(); })) return "<no box>";
    EXPECT_EQ(ui.Describe(ui.MessageBoxes().front()).text, kTitleWarning);
    return ui.Answer("OK");
}

TEST(UninstallerCompanions, TheManagerWindowRefusesTheRunOnlyOnWindows9x) {
    REQUIRE_BUILT();
    for (const char* edition : {"98", "XP"}) {
        SCOPED_TRACE(edition);
        auto machine = CompanionMachine(edition, {});
        Machine& m = *machine;
        m.Run(std::string("\"") + kKavro + "\\Wexmoor\\WEXMGR.EXE\"");
        Ui ui(m);
        // The manager's window has to exist before the uninstaller starts. Otherwise the Windows
        // 98 run could get past the check, and the XP run would prove nothing about ignoring the
        // window.
        ASSERT_TRUE(WaitTopWindow(m, nullptr, "WexmoorII Manager"));
        uint32_t pid = m.Run("ZQR4WUN.EXE");
        if (std::string(edition) == "98") {
            ASSERT_TRUE(WaitFor([&] { return !ui.MessageBoxes().empty(); }));
            // The long second line wraps inside the box: its end is drawn too.
            std::vector<winsim::ui::ShotItem> items;
            ui.Shot(ui.MessageBoxes().front(), scenario::BinDir().parent_path() / "uninst_wexmoor_active.png", &items);
            EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const winsim::ui::ShotItem& item) {
                return item.text.find("実行してください。") != std::string::npos;
            }));
            EXPECT_EQ(AnswerWarning(ui), kWexmoorActive);
            EXPECT_EQ(m.WaitExit(pid), 1u);
            // Silent: the title and the text in the log, nothing removed.
            EXPECT_EQ(m.RunAndWait("ZQR4WUN.EXE /S /A /L C:\\UN.LOG"), 1u);
            EXPECT_EQ(LogTexts(m, "C:\\UN.LOG"),
                      (std::vector<std::string>{kSilentStart, "UNINSTAL.EXE /S /A /L C:\\UN.LOG", "", kTitleWarning,
                                                "Wexmoor IIが起動中です。",
                                                "Wexmoor IIのサービスを停止してWexmoor IIマネージャを終了してから、"
                                                "アンインストールを実行してください。",
                                                kDone}));
            // With /E the companion checks are skipped.
            EXPECT_EQ(m.RunAndWait("ZQR4WUN.EXE /S /A /E /L C:\\UN2.LOG"), 0u);
        } else {
            // On XP the same window is open, yet the printer list appears and no warning does.
            // Leaving by the Exit button without a removal gives 0.
            uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
            EXPECT_TRUE(ui.MessageBoxes().empty());
            ui.Click(dlg, kExit);
            EXPECT_EQ(m.WaitExit(pid), 0u);
        }
    }
}

TEST(UninstallerCompanions, TheJobMonitorRefusesTheRunWhenTheCheckIsOn) {
    REQUIRE_BUILT();
    auto machine = CompanionMachine("XP", {{"Profiles.CheckJobMonitor", "ON"}});
    Machine& m = *machine;
    uint32_t monitor = m.Run(std::string("\"") + kKavro + "\\JobMonitor\\JOBMON.EXE\"");
    m.Attach();
    ASSERT_TRUE(WaitFor([] {
        // Being able to open the named mutex shows that the monitor is up. The handle is closed at
        // once, because an open one would keep the mutex alive after its owner; the return value
        // then only tells whether the opening worked.
        HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "JobMonitor Mutex STlist");
        if (h) CloseHandle(h);
        return h != nullptr;
    }));
    m.Detach();
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    EXPECT_EQ(AnswerWarning(ui), kJobMonitorActive);
    EXPECT_EQ(m.WaitExit(pid), 1u);
    // The service was not touched.
    EXPECT_FALSE(Logged(m, "KBSSVC.EXE service stop"));
    m.Kill(monitor);
}

// The state of the driver service's Windows service, asked from this process.
DWORD ServiceState(Machine& m) {
    m.Attach();
    // Zero stands for "could not ask": the Windows service states start at 1, so a failed open or
    // query matches neither SERVICE_STOPPED nor SERVICE_RUNNING, and a caller that polls simply
    // tries again.
    DWORD state = 0;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceA(manager, "Kavro Brimlo Suite Service", SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status{};
    if (service && QueryServiceStatus(service, &status)) state = status.dwCurrentState;
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    m.Detach();
    return state;
}

TEST(UninstallerCompanions, OnNTTheDriverServiceIsStoppedForTheRunAndStartedAfterIt) {
    REQUIRE_BUILT();
    auto machine = CompanionMachine("XP", {{"Profiles.CheckJobMonitor", "ON"}});
    Machine& m = *machine;
    // The service has to be running first; if it were still starting, a later stopped state would
    // not show that the uninstaller stopped it.
    ASSERT_TRUE(WaitFor([&] { return ServiceState(m) == SERVICE_RUNNING; }, 20s));
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    EXPECT_TRUE(WaitFor([&] { return ServiceState(m) == SERVICE_STOPPED; }, 20s));
    EXPECT_TRUE(Logged(m, "KBSSVC.EXE service stop"));
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
    // The state is polled after the exit, so the service may take a while to reach running again.
    EXPECT_TRUE(WaitFor([&] { return ServiceState(m) == SERVICE_RUNNING; }, 20s));
}

TEST(UninstallerCompanions, On98TheDriverServiceProgramIsStoppedAndStartedAgain) {
    REQUIRE_BUILT();
    auto machine = CompanionMachine("98", {{"Profiles.CheckJobMonitor", "ON"}});
    Machine& m = *machine;
    const std::string qbx = std::string(kKavro) + "\\QBX\\AuQBX.EXE";
    uint32_t dispatcher = m.Run("\"" + qbx + "\"");
    Ui ui(m);
    ASSERT_TRUE(WaitTopWindow(m, "QbxAppClass", "QbxDispatcher"));
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    // The dispatcher had gone before the list showed.
    EXPECT_TRUE(m.WaitExit(dispatcher).has_value());
    EXPECT_TRUE(Logged(m, "AuQBX.EXE -stop"));
    EXPECT_TRUE(Logged(m, "AuQBX.EXE window closed"));
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
    // The first dispatcher's exit was checked above, so a window found now belongs to a newly
    // started one.
    EXPECT_TRUE(WaitTopWindow(m, "QbxAppClass", "QbxDispatcher"));
    // The command lines the program was started with, in order.
    std::vector<std::string> starts;
    // A bare "AuQBX.EXE" or one followed by " -" is a command line. "AuQBX.EXE window closed"
    // shares the first word but has no dash, so it is left out, and the three starts remain.
    for (const std::string& line : CompanionLog(m))
        if (line == "AuQBX.EXE" || line.rfind("AuQBX.EXE -", 0) == 0) starts.push_back(line);
    EXPECT_EQ(starts, (std::vector<std::string>{"AuQBX.EXE", "AuQBX.EXE -stop", "AuQBX.EXE"}));
}

TEST(UninstallerCompanions, On98ACurrentDriverServiceOrOneSwitchedOffIsLeftRunning) {
    REQUIRE_BUILT();
    struct Case {
        const char* what;
        const char* version;
        const char* build;  // "" none
        const char* service;
    } cases[] = {{"2.30 build 2304", "2.30", "2304", "DEFAULT_STOP"},
                 {"2.30 without a build", "2.30", "", "DEFAULT_STOP"},
                 {"switched off", "2.20", "2200", "OFF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto machine = CompanionMachine("98", {{"Profiles.CheckJobMonitor", "ON"}, {"Profiles.QBXService", c.service}});
        Machine& m = *machine;
        m.Attach();
        HKEY key;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\QBX\\SETUP", 0, KEY_ALL_ACCESS, &key);
        // The size counts the terminating null: "2.30" is four characters and one null, five
        // bytes. The builds "2304" and "2200" have the same length, so a case with a longer text
        // needs another size here.
        RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version), 5);
        if (*c.build)
            RegSetValueExA(key, "BuildNumber", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.build), 5);
        else
            RegDeleteValueA(key, "BuildNumber");
        RegCloseKey(key);
        m.Detach();
        EXPECT_EQ(m.RunAndWait("ZQR4WUN.EXE /S /A /L C:\\UN.LOG"), 0u);
        // The companions write this log, as the other tests read it. That it does not exist after
        // a full silent removal shows that the driver service program was not even started with
        // -stop.
        EXPECT_FALSE(Exists(m, "C:\\COMPANIONS.LOG"));
    }
}

}  // namespace
