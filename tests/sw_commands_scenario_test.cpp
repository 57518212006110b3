// The status window's commands as a person uses them, on a Windows 98 computer with the family
// installed, the real spooler and status manager and the simulated printer on LPT1: pausing,
// resuming and cancelling the own job from the menu and the toolbars, refresh, cleaning,
// resume after an error and help; the window's settings under its "\PSW" key; and the sounds
// of job ends and errors. Only the menu, clicks, answers, descriptions, recorded calls and
// pictures drive and read the window; the printer is read through its jobs and controls.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "shared_printer_scenario.h"
#include "sw_scenario_fixture.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace spool = winsim::testing::spool;
using winsim::testing::Machine;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

const char kSoundKey[] = "HKLM\\Software\\Kavro\\ZQR4W\\SOUND";
const int kTab = 501;

// The button of a command on a visible toolbar of the described window.
const winsim::ui::UiItem* FindButton(const winsim::ui::UiNode& node, int id) {
    if (node.visible && node.class_name == "ToolbarWindow32")
        for (const auto& item : node.items)
            if (item.id == id) return &item;
    if (!node.visible) return nullptr;
    for (const auto& child : node.children)
        if (const auto* found = FindButton(child, id)) return found;
    return nullptr;
}

// Makes a job of that many pages with the job tool and prints it on the machine's printer; its
// job id.
uint32_t PrintOn(Machine& m, const std::string& printer, const std::string& document, int pages) {
    fs::path out = m.Dir() / (document + ".prn");
    std::string command = Quote((BinDir() / "zqr4w-job").string()) + " " + Quote(out.string()) +
                          " --pages " + std::to_string(pages);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return spool::PrintFile(m, printer, out, document);
}

class CommandsScenario : public StatusWindowTest {
  protected:
    void SetUp() override {
        if (!StatusWindowProgramsBuilt({"ZQR4WSWA.EXE", "zqr4w-job"}))
            GTEST_SKIP() << "the family's programs are not all built";
        ASSERT_EQ(Boot(), "");
    }
    void TearDown() override {
        if (m_) m_->StartClock();
        Shutdown();
    }

    uint32_t Print(const std::string& document, int pages) { return PrintOn(*m_, kPrinter, document, pages); }

    bool PrinterJobs(const std::string& pattern, std::chrono::milliseconds timeout = 60s) {
        std::regex re(pattern);
        return WaitFor([&] { return std::regex_search(printer_->Jobs(), re); }, timeout);
    }
    bool Controls(const std::string& line, std::chrono::milliseconds timeout = 30s) {
        return WaitFor([&] { return ("\n" + printer_->Controls()).find("\n" + line + "\n") != std::string::npos; },
                       timeout);
    }

    bool WaitButton(int id, bool enabled, bool checked, std::chrono::milliseconds timeout = 60s) {
        return WaitFor([&] {
            auto tree = ui_->Describe(window_);
            const auto* item = FindButton(tree, id);
            return item && item->enabled == enabled && item->checked == checked;
        }, timeout);
    }
    int SelectedTab() {
        auto tree = ui_->Describe(window_);
        const auto* tab = tree.FindId(kTab);
        if (!tab) return -1;
        for (size_t i = 0; i < tab->items.size(); ++i)
            if (tab->items[i].selected) return static_cast<int>(i);
        return -1;
    }

    void Reg(const std::string& args) {
        std::string command = Quote((BinDir() / "winsim").string()) + " reg " + Quote(m_->Dir().string()) + " " +
                              args + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::vector<std::string> Sounds() {
        std::vector<std::string> out;
        for (const auto& call : ui_->Recorded("sound")) out.push_back(call.details);
        return out;
    }
};

TEST_F(CommandsScenario, TheOwnJobIsPausedResumedAndCancelled) {
    StartWindow();
    ASSERT_GT(Print("five", 5), 0u);
    ASSERT_TRUE(PrinterJobs("job [0-9]+ printed [0-9]+ received [1-9]")) << printer_->Jobs();

    // The current-job tab offers pause only.
    ASSERT_TRUE(WaitMenuItem(100, true)) << "pause";
    auto tree = ui_->Describe(window_);
    EXPECT_FALSE(FindMenuItem(tree.menu, 101)->enabled);
    EXPECT_FALSE(FindMenuItem(tree.menu, 103)->enabled);
    ASSERT_TRUE(WaitButton(100, true, false));

    // Pause: the printer holds the job, a popup says the own-job tab takes over, and after 2 s
    // that tab is shown.
    m_->StopClock();
    ui_->Menu(window_, "100");
    ASSERT_TRUE(PrinterJobs(" paused ")) << printer_->Jobs();
    Windows w(*m_);
    uint32_t popup = ui_->WaitWindow("#32770", "情報");
    auto popupTree = ui_->Describe(popup);
    ASSERT_NE(popupTree.FindId(1189), nullptr);
    EXPECT_EQ(popupTree.FindId(1189)->text,
              "[マイジョブの操作]タブへ移動しています。\nジョブの印刷中止、または再開を行ってください。");
    ui_->Shot(popup, WindowShotFolder() / "commands-pause-popup.png");
    // Centred over the tab control.
    auto placed = w.Info(popup);
    ASSERT_TRUE(placed);
    m_->Attach();
    RECT tab{};
    GetWindowRect(GetDlgItem(reinterpret_cast<HWND>(static_cast<uintptr_t>(window_)), kTab), &tab);
    m_->Detach();
    EXPECT_NEAR(placed->x + placed->cx / 2, (tab.left + tab.right) / 2, 1);
    EXPECT_NEAR(placed->y + placed->cy / 2, (tab.top + tab.bottom) / 2, 1);
    EXPECT_EQ(SelectedTab(), 0);
    m_->AdvanceClock(2000ms);
    EXPECT_TRUE(WaitFor([&] {
        auto shown = w.Info(popup);
        return !shown || !shown->visible;
    }));
    EXPECT_TRUE(WaitFor([&] { return SelectedTab() == 1; }));
    m_->StartClock();

    // The own-job tab: pause pressed, resume and cancel available.
    EXPECT_TRUE(WaitButton(100, true, true));
    EXPECT_TRUE(WaitMenuItem(100, false));
    EXPECT_TRUE(WaitMenuItem(101, true));
    EXPECT_TRUE(WaitMenuItem(103, true));
    ui_->Shot(window_, WindowShotFolder() / "commands-paused.png");

    // Resume from the toolbar: printing again, resume pressed.
    ui_->Click(window_, 101);
    ASSERT_TRUE(WaitFor([&] { return printer_->Jobs().find(" paused ") == std::string::npos; }, 60s))
        << printer_->Jobs();
    EXPECT_TRUE(WaitButton(101, true, true));
    EXPECT_TRUE(WaitButton(100, true, false));
    ui_->Shot(window_, WindowShotFolder() / "commands-printing.png");

    // Pause and cancel from the toolbars: the printer drops the job and the queue empties.
    ui_->Click(window_, 100);
    ASSERT_TRUE(PrinterJobs(" paused ")) << printer_->Jobs();
    ASSERT_TRUE(WaitButton(103, true, false));
    ui_->Click(window_, 103);
    EXPECT_TRUE(PrinterJobs("done [0-9]+ printed [0-9]+ cancelled")) << printer_->Jobs();
    EXPECT_TRUE(spool::WaitForNoJobs(*m_, kPrinter, 120s));
}

TEST_F(CommandsScenario, RefreshCleaningResumeAfterErrorAndHelp) {
    StartWindow();
    ASSERT_TRUE(WaitMenuItem(111, true));
    printer_->ClearControls();
    ui_->Menu(window_, "111");
    EXPECT_TRUE(Controls("0x80C 0")) << printer_->Controls();

    // Cleaning asks first; Cancel sends nothing, OK asks the printer to clean.
    ASSERT_TRUE(WaitMenuItem(121, true));
    printer_->ClearControls();
    ui_->Menu(window_, "121");
    EXPECT_EQ(ui_->Answer("Cancel", "クリーニング"), "クリーニングを実行します。");
    ui_->Menu(window_, "111");  // a later command shows the first one has been handled
    ASSERT_TRUE(Controls("0x80C 0"));
    EXPECT_EQ(printer_->Controls().find("0x805"), std::string::npos) << printer_->Controls();
    ui_->Menu(window_, "121");
    ui_->Answer("OK", "クリーニング");
    EXPECT_TRUE(Controls("0x805 22")) << printer_->Controls();
    // The printer reports cleaning (display code 701) for a while.
    EXPECT_TRUE(WaitFor([&] { return printer_->Status().find("display 701\n") != std::string::npos; }, 30s))
        << printer_->Status();
    ASSERT_TRUE(WaitFor([&] { return printer_->Status().find("display 701\n") == std::string::npos; }, 120s));

    // Cassette 1 runs out while the job prints from it: resume after error goes on from
    // another cassette.
    uint32_t job = Print("paper", 5);
    ASSERT_GT(job, 0u);
    ASSERT_TRUE(PrinterJobs("job [0-9]+ printed [0-9]+ received [1-9]")) << printer_->Jobs();
    EXPECT_TRUE(WaitButton(104, false, false));
    ASSERT_TRUE(printer_->PaperOut("cassette1"));
    ASSERT_TRUE(WaitButton(104, true, false)) << printer_->Status();
    printer_->ClearControls();
    std::smatch id;
    std::string jobs = printer_->Jobs();
    ASSERT_TRUE(std::regex_search(jobs, id, std::regex("job ([0-9]+) printed")));
    ui_->Click(window_, 104);
    EXPECT_TRUE(Controls("0x813 " + id[1].str())) << printer_->Controls();
    EXPECT_TRUE(WaitButton(104, false, false));
    EXPECT_TRUE(spool::WaitForNoJobs(*m_, kPrinter, 300s));

    // Help topics.
    ui_->Menu(window_, "170");
    ASSERT_TRUE(WaitFor([&] { return !ui_->Recorded("help").empty(); }));
    EXPECT_NE(ui_->Recorded("help").back().details.find("file=C:\\WINDOWS\\SYSTEM\\ZQR4W.HLP command=0xB data=0x0"),
              std::string::npos)
        << ui_->Recorded("help").back().details;
}

TEST_F(CommandsScenario, WindowSettings) {
    StartWindow();
    Windows w(*m_);
    HWND main = reinterpret_cast<HWND>(static_cast<uintptr_t>(window_));
    m_->Attach();
    SetWindowPos(main, NULL, 150, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_->Detach();
    EXPECT_TRUE(WaitFor([&] { return Psw("Left") == 150 && Psw("Top") == 120; }, 60s));
    // A move while minimised is not kept.
    w.Send(window_, WM_SYSCOMMAND, SC_MINIMIZE);
    ASSERT_TRUE(WaitFor(
        [&] {
            auto minimised = w.Info(window_);
            return minimised && minimised->show_state == 1;
        },
        60s));
    m_->Attach();
    SetWindowPos(main, NULL, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_->Detach();
    w.Send(window_, WM_NULL);  // the move has been handled
    // A status of the printing job may show the window again meanwhile; the rule is for a
    // window that was still minimised when it moved.
    auto moved = w.Info(window_);
    if (moved && moved->show_state == 1) {
        EXPECT_EQ(Psw("Left"), 150u);
        EXPECT_EQ(Psw("Top"), 120u);
    }
    // What a close while minimised must leave as it is.
    const DWORD left = Psw("Left"), top = Psw("Top");
    printer_->ClearControls();
    // Closed while minimised: hidden, minimised, and the printer is told. The two messages
    // follow each other in the window's queue, so nothing shows the window in between.
    w.Post(window_, WM_SYSCOMMAND, SC_MINIMIZE);
    w.Post(window_, WM_CLOSE);
    EXPECT_EQ(m_->WaitExit(pid_, 60s), 0u);
    EXPECT_EQ(Psw("Left"), left);
    EXPECT_EQ(Psw("Top"), top);
    EXPECT_EQ(Psw("LastWindowVisiblity"), 0u);
    EXPECT_EQ(Psw("LastWindowState"), 1u);
    EXPECT_TRUE(Controls("0x80F 0")) << printer_->Controls();

    // The system close command during a job marks the quit; the next start clears it.
    StartWindow();
    EXPECT_TRUE(WaitFor([&] { return Psw("LastWindowState") == 0u; }));
    ASSERT_GT(Print("quit", 5), 0u);
    ASSERT_TRUE(WaitMenuItem(100, true));
    w.Send(window_, WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_EQ(m_->WaitExit(pid_, 60s), 0u);
    EXPECT_EQ(Psw(kPswIsQuitDuringPrinting), 1u);
    StartWindow();
    EXPECT_TRUE(WaitFor([&] { return Psw(kPswIsQuitDuringPrinting) == 0u; }));
}

TEST_F(CommandsScenario, SoundsOfJobEndsAndErrors) {
    Reg(std::string("set ") + Quote(kSoundKey) + " PrintComplete REG_SZ " + Quote("C:\\WINDOWS\\MEDIA\\done.wav"));
    Reg(std::string("set ") + Quote(kSoundKey) + " printererror REG_SZ " + Quote("C:\\WINDOWS\\MEDIA\\error.wav"));
    StartWindow();
    const std::string done = "name=C:\\WINDOWS\\MEDIA\\done.wav flags=0x22011";
    const std::string error = "name=C:\\WINDOWS\\MEDIA\\error.wav flags=0x22011";
    auto count = [&](const std::string& details) {
        size_t n = 0;
        for (const auto& s : Sounds()) n += s.rfind(details, 0) == 0;
        return n;
    };

    ASSERT_GT(Print("short", 1), 0u);
    EXPECT_TRUE(WaitFor([&] { return count(done) == 1; }, 120s));
    ASSERT_TRUE(spool::WaitForNoJobs(*m_, kPrinter, 120s));

    // A jam with no job plays the error once; another jam place with the same code does not.
    ASSERT_TRUE(printer_->Jam("front"));
    EXPECT_TRUE(WaitFor([&] { return count(error) == 1; }, 60s));
    ASSERT_TRUE(printer_->Jam("duplex"));
    ui_->Menu(window_, "111");
    int64_t from = m_->MachineTimeMs();
    WaitFor([&] { return m_->MachineTimeMs() - from > 10000; }, 10s);
    EXPECT_EQ(count(error), 1u);
    ASSERT_TRUE(printer_->Clear());

    // The device is busy: tries 500 ms apart; once it is free they end with one success.
    ASSERT_TRUE(WaitMenuItem(111, true));
    ui_->SetAnswer("sound_playing", "1");
    m_->StopClock();
    size_t before = Sounds().size();
    ASSERT_TRUE(printer_->Jam("front"));
    ASSERT_TRUE(WaitFor([&] { return Sounds().size() > before; }, 60s));
    // The clock moves in steps of 100 ms until the next try is there.
    auto nextTry = [&](size_t count) {
        for (int step = 0; step < 100; ++step) {
            m_->AdvanceClock(100ms);
            if (WaitFor([&] { return Sounds().size() >= count; }, 250ms)) return true;
        }
        return false;
    };
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(nextTry(before + 2 + i)) << i;
    ui_->SetAnswer("sound_playing", "0");
    ASSERT_TRUE(nextTry(before + 5));
    m_->StartClock();
    auto calls = ui_->Recorded("sound");
    std::vector<winsim::ui::RecordedCall> tries(calls.begin() + static_cast<long>(before), calls.end());
    ASSERT_GE(tries.size(), 5u);
    EXPECT_EQ(tries[0].details, error + " result=busy");
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(tries[i].details, "name=C:\\WINDOWS\\MEDIA\\error.wav flags=0x22010 result=busy");
        EXPECT_GE(tries[i].tick - tries[i - 1].tick, 500u) << i;
        EXPECT_LE(tries[i].tick - tries[i - 1].tick, 600u) << i;
    }
    EXPECT_EQ(tries[4].details, "name=C:\\WINDOWS\\MEDIA\\error.wav flags=0x22010");
    ASSERT_TRUE(printer_->Clear());

    // "SoundMessage" 1: errors only.
    Windows(*m_).Send(window_, WM_CLOSE);
    EXPECT_EQ(m_->WaitExit(pid_, 60s), 0u);
    Reg(std::string("set ") + Quote("HKLM\\" + std::string(kFamilyKey) + kPrinter + kPswSubKey) +
        " SoundMessage REG_DWORD 1");
    StartWindow();
    size_t doneBefore = count(done), errorBefore = count(error);
    ASSERT_GT(Print("quiet", 1), 0u);
    ASSERT_TRUE(spool::WaitForNoJobs(*m_, kPrinter, 120s));
    ASSERT_TRUE(printer_->Jam("front"));
    EXPECT_TRUE(WaitFor([&] { return count(error) == errorBefore + 1; }, 60s));
    EXPECT_EQ(count(done), doneBefore);
}

// The shared printer "KAVRO" of PRINTSRV, with a window on the server and on the client, whose
// user is another than the server's.
class SharedPrinterCommands : public SharedPrinterComputers {
  protected:
    void SetUp() override {
        if (!Built({"ZQR4WSWA.EXE", "ZQR4WPMA.DLL"})) GTEST_SKIP() << "the status window is not built";
        StartComputers(false, "USER", "Carol");
    }
    uint32_t StartWindow(Machine& m, const std::string& arguments, const std::string& title) {
        m.Run(std::string("\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\" ") + arguments);
        return Windows(m).WaitVisible(kPswWindowClass, title, 60s).hwnd;
    }
    bool Controls(const std::string& line, std::chrono::milliseconds timeout = 60s) {
        return WaitFor([&] { return ("\n" + printer_->Controls()).find("\n" + line + "\n") != std::string::npos; },
                       timeout);
    }
    // Waits until every item of the list is enabled or greyed as asked.
    bool WaitMenuItems(Ui& ui, uint32_t window, std::initializer_list<int> ids, bool enabled,
                       std::chrono::milliseconds timeout = 120s) {
        return WaitFor([&] {
            auto tree = ui.Describe(window);
            for (int id : ids) {
                const auto* item = FindMenuItem(tree.menu, id);
                if (!item || item->enabled != enabled) return false;
            }
            return true;
        }, timeout);
    }
};

TEST_F(SharedPrinterCommands, TheServerActsOnTheClientsJob) {
    if (IsSkipped()) return;
    uint32_t window = StartWindow(*server_, "=DKavro =PLPT1: =L1", kSharedPrinter);
    Ui ui(*server_);
    ASSERT_GT(PrintOn(*client_, kRemotePrinter, "client", 20), 0u);
    std::string jobId;
    ASSERT_TRUE(WaitFor([&] {
        std::string jobs = printer_->Jobs();
        std::smatch id;
        if (!std::regex_search(jobs, id, std::regex("job ([0-9]+) printed [0-9]+ received [1-9]"))) return false;
        jobId = id[1].str();
        return true;
    }, 120s)) << printer_->Jobs();
    // The computer that shares the printer may act on anyone's job.
    ASSERT_TRUE(WaitMenuItems(ui, window, {100}, true));
    printer_->ClearControls();
    ui.Menu(window, "100");
    EXPECT_TRUE(Controls("0x801 0")) << printer_->Controls();
    EXPECT_TRUE(WaitFor([&] { return printer_->Jobs().find("job " + jobId + " printed") != std::string::npos &&
                                     printer_->Jobs().find(" paused ") != std::string::npos; }, 60s))
        << printer_->Jobs();
    // The popup moves to the own-job tab, where cancel names the first queued job.
    ASSERT_TRUE(WaitMenuItems(ui, window, {103}, true, 60s));
    ui.Menu(window, "103");
    EXPECT_TRUE(Controls("0x800 " + jobId)) << printer_->Controls();
    EXPECT_TRUE(WaitFor([&] { return printer_->Jobs().find("done " + jobId + " printed") != std::string::npos; }, 120s))
        << printer_->Jobs();
}

TEST_F(SharedPrinterCommands, TheClientSeesAnotherUsersJobAndTheOperationFlags) {
    if (IsSkipped()) return;
    uint32_t window = StartWindow(*client_, "=D\\\\PRINTSRV\\KAVRO =P\\\\PRINTSRV\\KAVRO =L1", kRemotePrinter);
    Ui ui(*client_);
    ASSERT_TRUE(WaitMenuItems(ui, window, {140, 141, 149}, true));

    ASSERT_GT(PrintOn(*server_, kSharedPrinter, "server", 20), 0u);
    ASSERT_TRUE(WaitFor([&] { return std::regex_search(printer_->Jobs(), std::regex("printed [0-9]+ received [1-9]")); },
                        120s));
    // Another user's job, on a printer this computer does not serve: no tab job.
    EXPECT_TRUE(WaitMenuItems(ui, window, {100, 101, 103, 140, 141, 142, 143, 145, 146, 147, 148, 149, 152}, false))
        << winsim::ui::NodeToText(ui.Describe(window));
    EXPECT_TRUE(WaitMenuItems(ui, window, {112, 122}, true));
    auto tree = ui.Describe(window);
    for (int command : {100, 104}) {
        const auto* button = FindButton(tree, command);
        ASSERT_NE(button, nullptr) << command;
        EXPECT_FALSE(button->enabled) << command;
        EXPECT_FALSE(button->checked) << command;
    }
    ui.Shot(window, WindowShotFolder() / "commands-client-others-job.png");
    ASSERT_TRUE(spool::WaitForNoJobs(*server_, kSharedPrinter, 300s));
    // Once the printer no longer reports the ended job, no job runs.
    ASSERT_TRUE(WaitFor([&] { return printer_->Jobs().find("done ") != std::string::npos; }, 120s));
    ASSERT_TRUE(printer_->Clear());
    ui.Menu(window, "111");
    EXPECT_TRUE(WaitMenuItems(ui, window, {140, 141, 142, 143, 145, 146, 147, 148, 149, 152}, true));

    // Only the prints allowed: on a network path the test chart and cleaning stay greyed.
    ASSERT_TRUE(printer_->ForceOperations(0x4));
    ui.Menu(window, "111");
    EXPECT_TRUE(WaitMenuItems(ui, window, {122, 124}, true));
    EXPECT_TRUE(WaitMenuItems(ui, window, {120, 121, 128, 112, 123, 149}, false));
    ui.Shot(window, WindowShotFolder() / "commands-client-operations.png");
}

}  // namespace
}  // namespace scenario
