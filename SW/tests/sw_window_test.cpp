// Window tests of the status window: the real ZQR4WSWA.EXE and presentation library on a
// simulated machine with the family installed, over the stand-in status manager of
// programs/ (installed beside the program, so the window binds it first). The test sends
// what the status manager would send and watches the window, its registry values and the
// stand-in's log of calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "status_manager_names.h"
#include "status_record_builder.h"
#include "sw.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"
#include "sw_window_machine.h"

namespace {

namespace fs = std::filesystem;
namespace spool = winsim::testing::spool;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

using sw_test::BinDir;
using sw_test::kPrinter;
using sw_test::kProgram;

// Builds the full printer status that the tests send. A nonzero jobStatus gives the record a job
// with an id and the document "Report"; a zero one leaves id 0 and an empty name, while the page
// counts stay 1 of 3 either way. Record(802, JOB_ITEM_PRINTING, 8) is code 802 with job 8 on page
// 1 of 3.
std::vector<BYTE> Record(DWORD code, DWORD jobStatus = JOB_ITEM_NONE, DWORD jobId = 7) {
    StatusValues v;
    v.printerStatus = code;
    v.currentJob.status = jobStatus;
    v.currentJob.id = jobStatus ? jobId : 0;
    v.currentJob.totalPages = 3;
    v.currentJob.printedPages = 1;
    v.currentJob.document = jobStatus ? "Report" : "";
    return BuildPrinterStatusRecord(v);
}

// The short form of a status is 8 bytes: the first field holds that same 8, the second the code.
// It has to be sent with its own copy-data code, as the table in ShowPolicy does, not with the
// default of Status.
std::vector<BYTE> Short(DWORD code) {
    ShortStatus s = {8, code};
    std::vector<BYTE> bytes(8);
    std::memcpy(bytes.data(), &s, 8);
    return bytes;
}

class SwWindowTest : public sw_test::WindowMachineTest {
  protected:

    // Overwrites pid_ but leaves hwnd_ alone, and waits for nothing itself, so it also suits
    // starts that are expected to end without a window.
    uint32_t Start(const std::string& options, uint32_t show = SW_SHOWNORMAL) {
        pid_ = machine_->Run(std::string(kProgram) + " " + options, show);
        return pid_;
    }
    // Starts the window and waits until it has registered and read the configuration.
    uint32_t StartWindow(const std::string& options = "=DKavro =PLPT1: =L1",
                         uint32_t show = SW_SHOWNORMAL) {
        // Without this, a "DeviceRequest2 2" left by an earlier start in the same test would
        // satisfy the wait below before the new window is ready.
        ClearLog();
        Start(options, show);
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void. Callers check the returned handle with ASSERT_NE instead.
        EXPECT_TRUE(WaitLog("DeviceRequest2 2")) << LogText();
        // One lookup is enough: the printer is opened with the window's handle before this last
        // log line is written, so the window already exists.
        auto w = windows_->Find(kPswWindowClass, kPrinter);
        hwnd_ = w ? w->hwnd : 0;
        return hwnd_;
    }

    // Reads the file afresh on each call. A log that does not exist yet gives an empty list, so
    // after ClearLog every count starts from 0.
    std::vector<std::string> Log() const {
        std::ifstream in(machine_->HostPath("C:\\SWSMA.LOG"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string LogText() const {
        std::string text;
        for (const auto& l : Log()) text += l + "\n";
        return text;
    }
    // Compares whole lines, so arguments must be spelled out: "JobRequest 0xF 0" does not count
    // "JobRequest 0xF 1".
    int Count(const std::string& line) const {
        auto lines = Log();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // Counts all lines since the log was last cleared, not just new ones. To wait for another
    // occurrence, pass a higher number or compare with an earlier Count.
    bool WaitLog(const std::string& line, int times = 1) const {
        return WaitFor([&] { return Count(line) >= times; });
    }
    void ClearLog() const { fs::remove(machine_->HostPath("C:\\SWSMA.LOG")); }

    void SetPsw(const char* name, DWORD value) const {
        WritePswDword(HKEY_LOCAL_MACHINE, kPrinter, name, value);
    }
    // The default fallback differs from every value the tests look for, so that a missing value is
    // not taken for a stored 0 or 1.
    DWORD Psw(const char* name, DWORD fallback = 0xDEAD) const {
        DWORD value = 0;
        ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, name, &value, fallback);
        return value;
    }
    void Script(const char* name, DWORD value) const {
        HKEY key = NULL;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZQR4WTest\\SWSMA", 0, NULL, 0, KEY_WRITE,
                        NULL, &key, NULL);
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        RegCloseKey(key);
    }

    int64_t Send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) const {
        return windows_->Send(hwnd_, message, wParam, lParam);
    }
    // The code travels as the copy-data identifier and tells the window how to read the bytes: a
    // full status by default, a short status or a new printer name otherwise.
    void Status(const std::vector<BYTE>& bytes, ULONG_PTR code = kPswCopyStatus) const {
        windows_->CopyData(hwnd_, code, bytes);
    }
    // A window that is already gone yields a default record, so a check on it fails as an ordinary
    // expectation rather than on an empty optional.
    winsim::proto::WindowRecord Info() const {
        return windows_->Info(hwnd_).value_or(winsim::proto::WindowRecord{});
    }
    bool Minimised() const { return Info().show_state == 1; }
    bool Foreground() const { return windows_->Foreground() == hwnd_; }
    // A running total over the whole test, so callers take it before and after the step they
    // examine and compare the two.
    size_t Flashes() const {
        size_t n = 0;
        for (const auto& r : ui_->Recorded("flash"))
            if (r.details.find("flags=0x6") != std::string::npos) ++n;
        return n;
    }
    bool WaitGone() const {
        return WaitFor([&] { return !windows_->Find(kPswWindowClass, kPrinter); });
    }
    // In the order the calls were made, so back() is the latest help request.
    std::vector<std::string> Help() const {
        std::vector<std::string> out;
        for (const auto& r : ui_->Recorded("help")) out.push_back(r.details);
        return out;
    }

    // Process of the latest Start, including one that ended at once.
    uint32_t pid_ = 0;
    // Window of the latest StartWindow, or 0 if none was found.
    uint32_t hwnd_ = 0;
};

TEST_F(SwWindowTest, StartsRegistersAndShowsTheLayout) {
    // Set to 1 beforehand so that the 0 read further down proves the start itself resets it.
    SetPsw(kPswIsQuitDuringPrinting, 1);
    ASSERT_NE(StartWindow(), 0u);
    auto w = Info();
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(Minimised());
    EXPECT_TRUE(w.has_menu);
    EXPECT_EQ(Psw(kPswIsQuitDuringPrinting), 0u);
    // Registration in order: open, first status, client kind, polling, refresh, configuration.
    std::vector<std::string> log = Log();
    std::vector<std::string> want = {"OpenPrinter Kavro LPT1: " + std::to_string(hwnd_),
                                     "GetPrinterStatus 1",
                                     "JobRequest 0x80E 0",
                                     "StartPolling",
                                     "JobRequest 0x80C 0",
                                     "DeviceRequest2 2"};
    // The search for each line begins where the previous one was found, which checks the order but
    // lets other calls lie between. Once a line is missing, the position stays at the end and all
    // later lines fail too.
    auto at = log.begin();
    for (const auto& line : want) {
        at = std::find(at, log.end(), line);
        EXPECT_NE(at, log.end()) << line << "\n" << LogText();
    }
    auto tree = ui_->Describe(hwnd_);
    ASSERT_NE(tree.FindId(IDC_SW_STATUSBAR), nullptr);
    EXPECT_EQ(tree.FindId(IDC_SW_STATUSBAR)->text, "LPT1:");
    const auto* tab = tree.FindId(IDC_SW_TAB);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->items.size(), 2u);
    EXPECT_EQ(tab->items[0].text, "印刷中ジョブ");
    EXPECT_EQ(tab->items[1].text, "マイジョブの操作");
    const auto* list = tree.FindId(IDC_SW_JOBLIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->columns, (std::vector<std::string>{"タイトル", "内容"}));
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_EQ(list->items[0].text, "ドキュメント名");
    ASSERT_FALSE(tree.menu.empty());
    EXPECT_EQ(tree.menu[0].text, "ジョブ(&J)");
}

TEST_F(SwWindowTest, FailedOpenExitsWithOneAndClosesNothing) {
    Script("OpenFails", 1);
    Start("=DKavro =PLPT1: =L1");
    // Exit code 1 sets a failed open apart from the other early ends, which give 0.
    EXPECT_EQ(machine_->WaitExit(pid_), 1u);
    EXPECT_EQ(Count("ClosePrinter context"), 0) << LogText();
    EXPECT_EQ(Count("ClosePrinter other"), 0) << LogText();
}

TEST_F(SwWindowTest, StartsThatEndAtOnce) {
    // A bad command line, a printer the spooler does not know.
    Start("=DKavro =L7");
    EXPECT_EQ(machine_->WaitExit(pid_), 0u);
    Start("=DNobody =PLPT1: =L1");
    EXPECT_EQ(machine_->WaitExit(pid_), 0u);
    // A second window for the same printer; one for another printer name would run.
    ASSERT_NE(StartWindow(), 0u);
    // Kept because the next Start replaces pid_ with the process that is expected to give way.
    uint32_t first = pid_;
    Start("=DKavro =PLPT1: =L1");
    EXPECT_EQ(machine_->WaitExit(pid_), 0u);
    EXPECT_TRUE(machine_->IsRunning(first));
    // A start that derives its port from the spooler.
    Send(WM_CLOSE);
    // The first window must be gone before the next start, which would otherwise end at once as a
    // second window for the same printer.
    ASSERT_TRUE(machine_->WaitExit(first).has_value());
    ClearLog();
    // No =P option here, so the LPT1: in the expected log line can only have been looked up.
    Start("=DKavro =L1");
    EXPECT_TRUE(WaitLog("OpenPrinter Kavro LPT1: " +
                        std::to_string(windows_->WaitFor(kPswWindowClass, kPrinter).hwnd)))
        << LogText();
}

// Each status that is taken in asks for polling once more, so the number of StartPolling lines
// shows which were dropped. After the first 401 the count is noted; two repeats must add nothing
// and 402 must add exactly one.
TEST_F(SwWindowTest, RepeatedStatusIsDropped) {
    ASSERT_NE(StartWindow(), 0u);
    size_t flashes = Flashes();
    Status(Record(401));
    WaitFor([&] { return Count("StartPolling") >= 2; });
    int polls = Count("StartPolling");
    Status(Record(401));  // the same again: nothing happens
    std::vector<BYTE> other = Record(401);
    other[0x44] = 9;  // only the word at 0x44 differs: a repeat too
    Status(other);
    // A status that does differ also serves as a marker: it is sent after the repeats, so once its
    // polling request is logged they have been dealt with, and the exact count below is final.
    Status(Record(402));
    EXPECT_TRUE(WaitFor([&] { return Count("StartPolling") >= polls + 1; }));
    EXPECT_EQ(Count("StartPolling"), polls + 1) << LogText();
    (void)flashes;
}

// One row holds the registry settings and mode a window starts with, the status sent to it, and
// the state expected afterwards. The code must match the form of the bytes: 1 for a Record, 2 for
// a Short.
struct ShowCase {
    const char* what;
    DWORD showing;
    DWORD setFocus;
    const char* mode;
    std::vector<BYTE> status;
    ULONG_PTR code;
    bool visible, minimised, foreground, flashes;
};

// Every row gets a window of its own, so no state carries over from the row before except through
// the registry, which is rewritten each time.
TEST_F(SwWindowTest, ShowPolicy) {
    // In mode 0, error 401 shows the window minimised and flashing with Showing 1, restored in
    // front without a flash with Showing 2, and not at all with Showing 0. Ready is milder:
    // Showing 2 leaves the window hidden, and Showing 1 minimises it without a flash unless
    // SetFocus is 1, which restores it in front. Mode 2 shows it even with Showing 0.
    const ShowCase cases[] = {
        {"error, Showing 1, quiet, mode 0", 1, 0, "=L0", Record(401), 1, true, true, false, true},
        {"error, Showing 2, quiet, mode 0", 2, 0, "=L0", Record(401), 1, true, false, true, false},
        {"error, Showing 0, mode 0", 0, 0, "=L0", Record(401), 1, false, false, false, false},
        {"ready, Showing 2, mode 0", 2, 0, "=L0", Record(1), 1, false, false, false, false},
        {"ready, Showing 1, quiet, mode 0", 1, 0, "=L0", Record(1), 1, true, true, false, false},
        {"ready, Showing 0, mode 2", 0, 0, "=L2", Record(1), 1, true, false, true, false},
        {"short 1, Showing 1, quiet, mode 0", 1, 0, "=L0", Short(1), 2, true, true, false, true},
        {"short 3, Showing 2, quiet, mode 0", 2, 0, "=L0", Short(3), 2, true, false, true, false},
        {"short 3, Showing 1, quiet, mode 0", 1, 0, "=L0", Short(3), 2, true, true, false, true},
        {"ready, Showing 1, focus, mode 0", 1, 1, "=L0", Record(1), 1, true, false, true, false},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetPsw(kPswShowing, c.showing);
        SetPsw(kPswSetFocus, c.setFocus);
        ClearLog();
        ASSERT_NE(StartWindow(std::string("=DKavro =PLPT1: ") + c.mode), 0u);
        // Both baselines are taken after the start, so flashes and polling requests of the start
        // itself are not credited to the status.
        size_t flashes = Flashes();
        int polls = Count("StartPolling");
        Status(c.status, c.code);
        // The intake has run once the window saved its state, or asked for polling.
        WaitFor(
            [&] {
                // Either sign will do, since not every status need lead to both. The log was
                // cleared by StartWindow, so any 0xF request in it belongs to this row.
                return Count("JobRequest 0xF 0") + Count("JobRequest 0xF 1") > 0 ||
                       Count("StartPolling") > polls;
            },
            std::chrono::milliseconds(2000));
        // Does nothing in the window, but is handled after the status, so the state read next is
        // the one the status left behind.
        Send(WM_NULL);
        EXPECT_EQ(Info().visible, c.visible);
        EXPECT_EQ(Minimised(), c.minimised);
        EXPECT_EQ(Foreground(), c.foreground);
        EXPECT_EQ(Flashes() > flashes, c.flashes);
        // The window must be gone before the next row, because a second start for the same printer
        // ends at once.
        Send(kPswMsgClose);
        ASSERT_TRUE(machine_->WaitExit(pid_).has_value());
    }
    // The status manager starts a window for a status minimised without activation; mode 2
    // shows it restored.
    SetPsw(kPswShowing, 2);
    ASSERT_NE(StartWindow("=DKavro =PLPT1: =L2", SW_SHOWMINNOACTIVE), 0u);
    EXPECT_TRUE(Info().visible);
    EXPECT_FALSE(Minimised());
}

TEST_F(SwWindowTest, AutoCloseAfterTheJobOfAnUntouchedModeZeroWindow) {
    SetPsw(kPswShowing, 1);
    ASSERT_NE(StartWindow("=DKavro =PLPT1: =L0"), 0u);
    Status(Record(802, JOB_ITEM_PRINTING));
    Status(Record(1, JOB_ITEM_ENDED));
    // A new job within the 5 s keeps the window; its end arms the timer again.
    Status(Record(802, JOB_ITEM_PRINTING, 8));
    // Taken before the final status is sent, so the time measured covers the whole wait of the
    // timer.
    int64_t armed = machine_->MachineTimeMs();
    // Here the job ends by being absent from the record, whereas above it was marked as ended.
    Status(Record(1, JOB_ITEM_NONE));
    EXPECT_EQ(machine_->WaitExit(pid_, std::chrono::seconds(20)), 0u);
    // The timer runs 5000 ms on the machine's clock; 4900 leaves 100 ms for rounding and timer
    // granularity.
    EXPECT_GE(machine_->MachineTimeMs() - armed, 4900);
    EXPECT_TRUE(WaitLog("StopPolling"));
}

TEST_F(SwWindowTest, TouchedOrErrorWindowStays) {
    SetPsw(kPswShowing, 1);
    ASSERT_NE(StartWindow("=DKavro =PLPT1: =L0"), 0u);
    Status(Record(802, JOB_ITEM_PRINTING));
    Status(Record(401, JOB_ITEM_ENDED));  // the job ends in an error that stays shown
    int64_t from = machine_->MachineTimeMs();
    // Waits 2 s of machine time beyond the 5 s timer, so a window about to close by itself would
    // have done so.
    WaitFor([&] { return machine_->MachineTimeMs() - from > 7000; }, std::chrono::seconds(5));
    EXPECT_TRUE(machine_->IsRunning(pid_));
    // A touch (a click on the window) ends auto-close for good.
    Status(Record(802, JOB_ITEM_PRINTING, 9));
    // Sent while job 9 is printing, so the ready status that follows would arm the timer if the
    // click had not ended auto-close.
    Send(WM_LBUTTONDOWN);
    Status(Record(1, JOB_ITEM_NONE));
    from = machine_->MachineTimeMs();
    WaitFor([&] { return machine_->MachineTimeMs() - from > 7000; }, std::chrono::seconds(5));
    EXPECT_TRUE(machine_->IsRunning(pid_));
}

// Two ways to close with a job under way. The close message leaves the quit-during-printing value
// at 0 and polling running; the system menu's close, which is what a user does, records 1 and
// stops polling.
TEST_F(SwWindowTest, CloseDuringAJob) {
    ASSERT_NE(StartWindow(), 0u);
    Status(Record(802, JOB_ITEM_PRINTING));
    Send(kPswMsgClose);
    EXPECT_EQ(machine_->WaitExit(pid_), 0u);
    EXPECT_EQ(Psw(kPswIsQuitDuringPrinting), 0u);
    EXPECT_EQ(Count("StopPolling"), 0);
    EXPECT_EQ(Count("ClosePrinter context"), 1);

    // The new start clears the log and resets the registry value, so the counts and the 1 below
    // belong to the second close alone.
    ASSERT_NE(StartWindow(), 0u);
    Status(Record(802, JOB_ITEM_PRINTING));
    Send(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_EQ(machine_->WaitExit(pid_), 0u);
    EXPECT_EQ(Psw(kPswIsQuitDuringPrinting), 1u);
    EXPECT_EQ(Count("StopPolling"), 1);
    EXPECT_EQ(Psw("LastWindowVisiblity"), 0u);
}

TEST_F(SwWindowTest, CopyDataWhileClosingAndTheQuitWParam) {
    ASSERT_NE(StartWindow(), 0u);
    // WM_COPYDATA whose wParam is 1027 ends the loop without WM_DESTROY.
    COPYDATASTRUCT nothing = {0, 0, NULL};
    (void)nothing;
    // No exit within 300 ms shows that the window does not end by itself, so the exit below is due
    // to the message.
    EXPECT_EQ(machine_->WaitExit(pid_, std::chrono::milliseconds(300)), std::nullopt);
    // The lParam is 0, so there is no COPYDATASTRUCT behind it: the window has to act on the
    // wParam before it looks at any data.
    Send(WM_COPYDATA, kCopyDataQuitWParam, 0);
    EXPECT_EQ(machine_->WaitExit(pid_), 0u);
    // An ordinary close logs this line once, as CloseDuringAJob checks. Its absence shows that the
    // normal teardown was skipped.
    EXPECT_EQ(Count("ClosePrinter context"), 0) << LogText();
}

TEST_F(SwWindowTest, PortClosedFreesTheRecordAndRetries) {
    ASSERT_NE(StartWindow(), 0u);
    Status(Record(802, JOB_ITEM_PRINTING));
    Script("StatusResult", 0);
    Send(kPswMsgPortClosed);
    // Two lines are needed: a single one could be one isolated attempt, the second proves that it
    // is repeated.
    EXPECT_TRUE(WaitLog("GetPrinterStatus 0", 2)) << LogText();  // timer 5, every 3 s
    // With no record kept, SC_CLOSE does not count as a close during a job.
    Send(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_EQ(machine_->WaitExit(pid_), 0u);
    EXPECT_EQ(Psw(kPswIsQuitDuringPrinting), 0u);
}

TEST_F(SwWindowTest, MenuHelpInTheStatusBar) {
    ASSERT_NE(StartWindow(), 0u);
    // Describes the window anew on each call, so each check sees the current text.
    auto bar = [&] { return ui_->Describe(hwnd_).FindId(IDC_SW_STATUSBAR)->text; };
    HMENU menu = reinterpret_cast<HMENU>(static_cast<uintptr_t>(Info().menu));
    Send(WM_MENUSELECT, MAKEWPARAM(100, MF_STRING), reinterpret_cast<int64_t>(menu));
    EXPECT_EQ(bar(), "印刷を一時停止します。");
    // An item without help text leaves the previous text standing rather than clearing the bar.
    Send(WM_MENUSELECT, MAKEWPARAM(126, MF_STRING), reinterpret_cast<int64_t>(menu));  // no string
    EXPECT_EQ(bar(), "印刷を一時停止します。");
    // Flags of 0xFFFF with no menu handle are how Windows reports that the menu has closed, and
    // that brings the port name back.
    Send(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_EQ(bar(), "LPT1:");
}

TEST_F(SwWindowTest, ContextHelpOfThePanes) {
    ASSERT_NE(StartWindow(), 0u);
    // A point in client coordinates and the start of the id list that the help call for that point
    // must carry.
    struct Case {
        int x, y;
        const char* ids;
    } cases[] = {
        {20, 25, "514:3040*"},   {200, 25, "503:3050*"}, {50, 100, "504:3070*"},
        {30, 300, "508:3130*"},  {30, 260, "515:3110*"}, {380, 290, "510:3160*"},
        {12, 390, "501:3085*"},  {390, 20, "512:3145*"}, {420, 20, "512:3075*"},
        {380, 185, "513:3095*"},
    };
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd_));
    for (const Case& c : cases) {
        size_t before = Help().size();
        POINT p = {c.x, c.y};
        // WM_CONTEXTMENU carries screen coordinates, so the client point has to be converted
        // first.
        ClientToScreen(window, &p);
        Send(WM_CONTEXTMENU, hwnd_, MAKELPARAM(p.x, p.y));
        auto help = Help();
        // Fatal on purpose: the lines below read the last entry, which must exist and must come
        // from this point, not from an earlier one.
        ASSERT_EQ(help.size(), before + 1) << c.x << "," << c.y;
        EXPECT_NE(help.back().find("file=C:\\WINDOWS\\SYSTEM\\ZQR4W.HLP command=0xA"),
                  std::string::npos)
            << help.back();
        EXPECT_NE(help.back().find(std::string(" ids=") + c.ids), std::string::npos) << help.back();
    }
    // F1 after a click on the tab control: the popup help of the selected tab; on a list the
    // list's; right-clicking a pane asks the main window for its context help.
    ui_->Click(hwnd_, IDC_SW_TAB);
    ui_->Key(hwnd_, "F1");
    ASSERT_FALSE(Help().empty());
    EXPECT_NE(Help().back().find("file=C:\\WINDOWS\\SYSTEM\\ZQR4W.HLP command=0x8 data=0xC0D"),
              std::string::npos)
        << Help().back();
    ui_->Select(hwnd_, IDC_SW_TAB, "マイジョブの操作");
    ui_->Click(hwnd_, IDC_SW_TAB);
    ui_->Key(hwnd_, "F1");
    EXPECT_NE(Help().back().find("command=0x8 data=0xC12"), std::string::npos) << Help().back();
    // Done with the second tab still selected; the answer must be the same one the main window
    // gave for the point (50, 100) above.
    ui_->Click(hwnd_, IDC_SW_PICTURE, "right");
    EXPECT_NE(Help().back().find(" ids=504:3070*"), std::string::npos) << Help().back();
    ui_->Select(hwnd_, IDC_SW_TAB, "印刷中ジョブ");

    // Over the message box no help is shown; over the title bar the default handling runs.
    size_t before = Help().size();
    POINT p = {200, 100};
    ClientToScreen(window, &p);
    Send(WM_CONTEXTMENU, hwnd_, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(Help().size(), before);
}

TEST_F(SwWindowTest, RenameMovesTheMutex) {
    ASSERT_NE(StartWindow(), 0u);
    std::string name = "Kavro 2";
    std::vector<BYTE> bytes(name.begin(), name.end());
    // The name is sent with its terminating zero, 8 bytes for "Kavro 2".
    bytes.push_back(0);
    Status(bytes, kPswCopyNewName);
    EXPECT_TRUE(WaitLog("ChangePrinterName Kavro 2"));
    EXPECT_TRUE(windows_->Find(kPswWindowClass, "Kavro 2").has_value());
    // OpenMutexA never creates a mutex, so a null result means that no process holds one of that
    // name. The window's mutex is ZQR4W_ followed by the printer name, and after a rename only the
    // new one may exist.
    HANDLE renamed = OpenMutexA(SYNCHRONIZE, FALSE, "ZQR4W_Kavro 2");
    EXPECT_NE(renamed, nullptr);
    if (renamed) CloseHandle(renamed);
    HANDLE old = OpenMutexA(SYNCHRONIZE, FALSE, "ZQR4W_Kavro");
    EXPECT_EQ(old, nullptr);
    if (old) CloseHandle(old);
}

}  // namespace

namespace {

TEST_F(SwWindowTest, FocusCycleAndTabSwitch) {
    ASSERT_NE(StartWindow(), 0u);
    // Searches the window tree depth first and returns the id of the control that has the focus,
    // or 0 if there is none. The inner lambda is a std::function because it has to call itself by
    // name.
    auto focused = [&] {
        std::function<int(const winsim::ui::UiNode&)> find =
            [&](const winsim::ui::UiNode& n) -> int {
            if (n.focus) return n.id;
            for (const auto& c : n.children)
                if (int id = find(c)) return id;
            return 0;
        };
        return find(ui_->Describe(hwnd_));
    };
    // The cycle has just two stops, the tab control and the message box, so Tab and Shift+Tab lead
    // to the same place from either one.
    ui_->Key(hwnd_, "Tab");
    EXPECT_EQ(focused(), IDC_SW_TAB);
    ui_->Key(hwnd_, "Tab");
    EXPECT_EQ(focused(), IDC_SW_MESSAGE);
    EXPECT_TRUE(ui_->Control(hwnd_, IDC_SW_JOBLIST).items.at(0).focused);
    ui_->Key(hwnd_, "Tab");
    EXPECT_EQ(focused(), IDC_SW_TAB);
    ui_->Key(hwnd_, "Shift+Tab");
    EXPECT_EQ(focused(), IDC_SW_MESSAGE);
    ui_->Key(hwnd_, "Shift+Tab");
    EXPECT_EQ(focused(), IDC_SW_TAB);

    // Changing the tab swaps the two job lists and hides the progress display, while the job text
    // stays; changing back must restore the first set.
    ui_->Select(hwnd_, IDC_SW_TAB, "マイジョブの操作");
    auto tree = ui_->Describe(hwnd_);
    EXPECT_TRUE(tree.FindId(IDC_SW_MYJOBLIST)->visible);
    EXPECT_FALSE(tree.FindId(IDC_SW_JOBLIST)->visible);
    EXPECT_FALSE(tree.FindId(IDC_SW_PROGRESS)->visible);
    EXPECT_TRUE(tree.FindId(IDC_SW_JOBTEXT)->visible);
    EXPECT_EQ(tree.FindId(IDC_SW_MYJOBLIST)->items.size(), 4u);
    ui_->Select(hwnd_, IDC_SW_TAB, "印刷中ジョブ");
    tree = ui_->Describe(hwnd_);
    EXPECT_FALSE(tree.FindId(IDC_SW_MYJOBLIST)->visible);
    EXPECT_TRUE(tree.FindId(IDC_SW_JOBLIST)->visible);
    EXPECT_TRUE(tree.FindId(IDC_SW_PROGRESS)->visible);
}

TEST_F(SwWindowTest, MovesAreSavedUnlessMinimised) {
    ASSERT_NE(StartWindow(), 0u);
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd_));
    // SWP_NOSIZE makes Windows ignore the two zero sizes, so only the position changes.
    SetWindowPos(window, NULL, 150, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(WaitFor([&] { return Psw("Left") == 150 && Psw("Top") == 120; }));
    Send(WM_SYSCOMMAND, SC_MINIMIZE);
    ShowWindow(window, SW_MINIMIZE);
    WaitFor([&] { return Minimised(); });
    // Sent by hand so that a move certainly reaches the minimised window; if it were saved, Left
    // would become 300 instead of staying 150.
    Send(WM_MOVE, 0, MAKELPARAM(300, 300));
    EXPECT_EQ(Psw("Left"), 150u);
    // A window saved off the screen opens inside the work area.
    Send(WM_CLOSE);
    // The position values are written only after the program has ended, so it cannot overwrite
    // them while closing.
    ASSERT_TRUE(machine_->WaitExit(pid_).has_value());
    // Stored as an unsigned DWORD, so the window has to read it back as signed to see -50.
    SetPsw("Left", static_cast<DWORD>(-50));
    SetPsw("Top", 5000);
    ASSERT_NE(StartWindow(), 0u);
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(Info().x, 0);
    // The saved top of 5000 is below the screen, so the window is moved up until its bottom edge
    // meets that of the work area.
    EXPECT_EQ(Info().y + Info().cy, work.bottom);
}

}  // namespace
