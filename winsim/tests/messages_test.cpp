// Messages between threads and processes of a machine: queues, posted order and filters,
// sends that nest (A -> B -> A), sends to a process that dies, broadcasts to hidden and
// disabled windows, timers on the machine clock, MsgWaitForMultipleObjects. The test
// process is one of the processes (attached); WINPROBE.EXE plays the others.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "winsim/testlib.h"
#include "winsim/testlib/windows.h"

namespace {

using namespace std::chrono_literals;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::WaitFor;

std::string g_got;
int g_timers = 0;
std::vector<UINT> g_order;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_COPYDATA: {
            auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lparam);
            g_got.assign(static_cast<const char*>(cds->lpData), cds->cbData);
            return 0x4321;
        }
        case WM_TIMER:
            ++g_timers;
            return 0;
        case WM_USER + 5:
            return static_cast<LRESULT>(wparam * 2);
        case WM_USER + 6:
            ReplyMessage(77);
            return 99;
        default:
            if (msg >= WM_USER + 100) g_order.push_back(msg);
            return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
}

class Messages : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_.InstallProgram("WINPROBE.EXE");
        machine_.Attach();
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "MsgTestClass";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "MsgTestClass", "TestA", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        g_got.clear();
        g_timers = 0;
        g_order.clear();
    }
    // Handles what comes until the posted message `last` has been dispatched.
    static void PumpUntil(UINT last) {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0)) {
            DispatchMessageA(&msg);
            if (msg.message == last) break;
        }
    }
    HWND WaitWindow(const char* cls, const char* title = nullptr) {
        HWND h = nullptr;
        WaitFor([&] { return (h = FindWindowA(cls, title)) != nullptr; }, 20s);
        return h;
    }
    Machine machine_{MachineOptions{.edition = "98"}};
    HWND window_ = nullptr;
};

TEST_F(Messages, CopyDataNestsAcrossProcessesAndAThirdProcessFindsBothWindows) {
    uint32_t b = machine_.Run("WINPROBE.EXE copydata-server ProbeB Server");
    HWND server = WaitWindow("ProbeB", "Server");
    ASSERT_NE(server, nullptr);
    std::string bytes(232, 'x');
    bytes[0] = 'R';
    COPYDATASTRUCT cds{5, static_cast<DWORD>(bytes.size()), bytes.data()};
    // The server sends back to us while we are blocked here: the send must still complete.
    LRESULT r = SendMessageA(server, WM_COPYDATA, reinterpret_cast<WPARAM>(window_),
                             reinterpret_cast<LPARAM>(&cds));
    EXPECT_EQ(r, 0x1234);
    EXPECT_EQ(g_got, "reply:" + bytes);
    char title[512];
    GetWindowTextA(server, title, sizeof title);
    EXPECT_EQ(std::string(title), "got:" + bytes + ":ok");
    EXPECT_EQ(machine_.RunAndWait("WINPROBE.EXE find ProbeB -"), 0u);
    EXPECT_EQ(machine_.RunAndWait("WINPROBE.EXE find PROBEB got:" + bytes + ":ok"), 0u);
    EXPECT_EQ(machine_.RunAndWait("WINPROBE.EXE find MsgTestClass TestA"), 0u);
    EXPECT_EQ(machine_.RunAndWait("WINPROBE.EXE find MsgTestClass Server"), 1u);
    // What other processes read of a window, and the text messages across processes.
    EXPECT_EQ(GetWindowLongPtrA(server, GWLP_USERDATA), 0x5150);
    EXPECT_EQ(GetWindowLongA(server, GWL_STYLE) & WS_VISIBLE, WS_VISIBLE);
    EXPECT_TRUE(SetWindowTextA(server, "renamed"));
    char text[32] = "untouched";
    EXPECT_EQ(SendMessageA(server, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_STREQ(text, "ren");
    EXPECT_EQ(GetWindowTextLengthA(server), 7);
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrA(server, GWLP_WNDPROC), 0)
        << "another process's procedure is no address here";
    PostMessageA(server, WM_CLOSE, 0, 0);
    EXPECT_EQ(machine_.WaitExit(b), 0u);
}

TEST_F(Messages, ASendToAProcessKilledMeanwhileReturnsZeroPromptly) {
    uint32_t hung = machine_.Run("WINPROBE.EXE hang ProbeHung");
    HWND h = WaitWindow("ProbeHung");
    ASSERT_NE(h, nullptr);
    auto sent = std::async(std::launch::async, [&] {
        SetLastError(0);
        LRESULT r = SendMessageA(h, WM_USER + 5, 21, 0);
        return std::make_pair(r, GetLastError());
    });
    EXPECT_EQ(sent.wait_for(300ms), std::future_status::timeout) << "the receiver does not pump";
    machine_.Kill(hung);
    ASSERT_EQ(sent.wait_for(20s), std::future_status::ready);
    auto [result, error] = sent.get();
    EXPECT_EQ(result, 0);
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(IsWindow(h)) << "a dead process leaves no window behind";
}

// After its first send to a window the host introduces the sender to the window's thread,
// and the next sends go straight there: nested sends both ways, answers, sends too large for
// that way (through the host again) and a receiver that dies inside one of them keep the
// rules of the first.
TEST_F(Messages, LaterSendsToTheSameWindowKeepTheRulesOfTheFirst) {
    uint32_t b = machine_.Run("WINPROBE.EXE copydata-server ProbeNest Server");
    HWND server = WaitWindow("ProbeNest", "Server");
    ASSERT_NE(server, nullptr);
    for (int round = 0; round < 3; ++round) {
        std::string bytes = "round " + std::to_string(round);
        COPYDATASTRUCT cds{5, static_cast<DWORD>(bytes.size()), bytes.data()};
        g_got.clear();
        EXPECT_EQ(SendMessageA(server, WM_COPYDATA, reinterpret_cast<WPARAM>(window_),
                               reinterpret_cast<LPARAM>(&cds)),
                  0x1234)
            << round;
        EXPECT_EQ(g_got, "reply:" + bytes) << round;
    }
    PostMessageA(server, WM_CLOSE, 0, 0);
    EXPECT_EQ(machine_.WaitExit(b), 0u);

    uint32_t echo = machine_.Run("WINPROBE.EXE copydata-echo ProbeEcho");
    HWND h = WaitWindow("ProbeEcho");
    ASSERT_NE(h, nullptr);
    auto sent = std::async(std::launch::async, [&] {
        for (std::size_t size : {232, 70000, 232, 70000}) {
            std::string bytes(size, '\x01');
            COPYDATASTRUCT cds{1, static_cast<DWORD>(size), bytes.data()};
            if (SendMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) != static_cast<LRESULT>(size))
                return std::make_pair(LRESULT{-1}, DWORD{0});
        }
        SetLastError(0);
        LRESULT r = SendMessageA(h, WM_USER + 7, 0, 0);  // the receiver blocks inside
        return std::make_pair(r, GetLastError());
    });
    EXPECT_EQ(sent.wait_for(300ms), std::future_status::timeout) << "the receiver is blocked";
    machine_.Kill(echo);
    ASSERT_EQ(sent.wait_for(20s), std::future_status::ready);
    auto [result, error] = sent.get();
    EXPECT_EQ(result, 0) << "-1: an answer was wrong";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A window destroyed after a sender learnt the way to its thread: the send fails as any send
// to a window that is gone, and the thread's other windows still take sends.
TEST_F(Messages, ASendToAWindowDestroyedSinceItsLastSendFails) {
    HWND second = CreateWindowExA(0, "MsgTestClass", "Second", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    std::vector<LRESULT> results;
    DWORD error = 0;
    std::thread other([&] {
        results.push_back(SendMessageA(second, WM_USER + 5, 1, 0));
        results.push_back(SendMessageA(second, WM_USER + 5, 2, 0));
        SendMessageA(second, WM_CLOSE, 0, 0);
        SetLastError(0);
        results.push_back(SendMessageA(second, WM_USER + 5, 3, 0));
        error = GetLastError();
        results.push_back(SendMessageA(window_, WM_USER + 5, 4, 0));
        PostMessageA(window_, WM_USER + 150, 0, 0);
    });
    PumpUntil(WM_USER + 150);
    other.join();
    EXPECT_EQ(results, (std::vector<LRESULT>{2, 4, 0, 8}));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(IsWindow(second));
}

TEST_F(Messages, SendMessageTimeoutGivesUpOnAThreadThatDoesNotPump) {
    machine_.Run("WINPROBE.EXE hang ProbeHung2");
    HWND h = WaitWindow("ProbeHung2");
    ASSERT_NE(h, nullptr);
    DWORD_PTR result = 5;
    SetLastError(0);
    EXPECT_FALSE(SendMessageTimeoutA(h, WM_USER, 0, 0, SMTO_NORMAL, 100, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
}

// SMTO_ABORTIFHUNG looks at the receiver when the send starts: a thread that has not pumped
// for 5 s of machine time fails the send at once, whatever the time-out; one that pumps
// answers. On a stopped clock no time-out can end the send any other way.
TEST_F(Messages, SendMessageTimeoutAbortsAtOnceOnlyForAThreadThatAppearsHung) {
    machine_.Run("WINPROBE.EXE hang ProbeHung3");
    HWND hung = WaitWindow("ProbeHung3");
    ASSERT_NE(hung, nullptr);
    machine_.Run("WINPROBE.EXE copydata-echo ProbeAlive");
    HWND alive = WaitWindow("ProbeAlive");
    ASSERT_NE(alive, nullptr);
    machine_.StopClock();
    machine_.AdvanceClock(6s);
    // Hung takes 5 s of real time as well: the probe's stall has to last that long.
    std::this_thread::sleep_for(5100ms);
    auto send = [](HWND to) {
        return std::async(std::launch::async, [to] {
            DWORD_PTR result = 5;
            SetLastError(0);
            BOOL ok = SendMessageTimeoutA(to, WM_USER + 5, 21, 0, SMTO_ABORTIFHUNG, 60000, &result);
            return std::make_tuple(ok, GetLastError(), result);
        });
    };
    auto toHung = send(hung);
    ASSERT_EQ(toHung.wait_for(20s), std::future_status::ready) << "waited for a hung thread";
    auto [ok, error, result] = toHung.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    char text[] = "abc";
    COPYDATASTRUCT cds{1, 3, text};
    DWORD_PTR sum = 0;
    EXPECT_TRUE(SendMessageTimeoutA(alive, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                    SMTO_ABORTIFHUNG, 60000, &sum))
        << "a thread waiting in GetMessage is not hung, however long it waited";
    EXPECT_EQ(sum, static_cast<DWORD_PTR>('a' + 'b' + 'c'));
    machine_.StartClock();
}

// SMTO_BLOCK: the sender handles nothing sent to it while it waits, so a receiver that sends
// back to it holds both until the time-out; the send back is handled at the sender's next
// pumping call. Without it the same exchange nests and completes.
TEST_F(Messages, SendMessageTimeoutWithBlockHandlesNoSendsWhileItWaits) {
    uint32_t b = machine_.Run("WINPROBE.EXE copydata-server ProbeBlock Server");
    HWND server = WaitWindow("ProbeBlock", "Server");
    ASSERT_NE(server, nullptr);
    std::string bytes = "first";
    COPYDATASTRUCT cds{5, static_cast<DWORD>(bytes.size()), bytes.data()};
    DWORD_PTR result = 0;
    SetLastError(0);
    EXPECT_FALSE(SendMessageTimeoutA(server, WM_COPYDATA, reinterpret_cast<WPARAM>(window_),
                                     reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK, 500, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(g_got, "") << "the send back came while this thread waited";
    ASSERT_TRUE(WaitFor([&] {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        return g_got == "reply:first";
    })) << "the send back is handled once this thread pumps";

    bytes = "second";
    cds.cbData = static_cast<DWORD>(bytes.size());
    EXPECT_TRUE(SendMessageTimeoutA(server, WM_COPYDATA, reinterpret_cast<WPARAM>(window_),
                                    reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 60000, &result));
    EXPECT_EQ(result, 0x1234u);
    EXPECT_EQ(g_got, "reply:second");
    PostMessageA(server, WM_CLOSE, 0, 0);
    EXPECT_EQ(machine_.WaitExit(b), 0u);
}

TEST_F(Messages, BroadcastSettingChangeReachesAHiddenDisabledWindowOfAnotherProcess) {
    uint32_t listener = machine_.Run("WINPROBE.EXE listen-settings ProbeSettings");
    HWND h = WaitWindow("ProbeSettings");
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_FALSE(IsWindowEnabled(h));
    EXPECT_TRUE(
        SendMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("devices")));
    EXPECT_EQ(machine_.WaitExit(listener), 0u);
}

TEST_F(Messages, TheHostInjectsSystemMessagesToEveryTopLevelWindow) {
    uint32_t listener = machine_.Run("WINPROBE.EXE listen-settings ProbeInject");
    ASSERT_NE(WaitWindow("ProbeInject"), nullptr);
    DestroyWindow(window_);  // this thread does not pump while it waits for the test library
    winsim::testing::Windows windows(machine_);
    auto probe = windows.WaitFor("ProbeInject");
    EXPECT_FALSE(probe.visible);
    EXPECT_GE(windows.Broadcast(WM_SETTINGCHANGE, 0, "devices"), 2u)
        << "the probe's window and the taskbar";
    EXPECT_EQ(machine_.WaitExit(listener), 0u);
}

TEST_F(Messages, ATimerSetFromAWorkerFiresOnTheWindowsThreadOnlyWhenTheStoppedClockPassesIt) {
    machine_.StopClock();
    uint32_t pid = machine_.Run("WINPROBE.EXE timer-worker ProbeTimer 1000");
    HANDLE set = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (set = OpenEventA(SYNCHRONIZE, FALSE, "timer-set-ProbeTimer")) != nullptr; },
        20s));
    ASSERT_EQ(WaitForSingleObject(set, 20000), WAIT_OBJECT_0);
    EXPECT_FALSE(machine_.WaitExit(pid, 300ms).has_value()) << "a stopped clock fires no timer";
    machine_.AdvanceClock(600ms);
    EXPECT_FALSE(machine_.WaitExit(pid, 300ms).has_value()) << "fired before its period passed";
    machine_.AdvanceClock(500ms);
    EXPECT_EQ(machine_.WaitExit(pid), 0u) << "2: WM_TIMER came on the worker's thread";
}

TEST_F(Messages, PostedMessagesComeInOrderWithFiltersAndTimersOnlyWhenNothingElseIsQueued) {
    SetTimer(window_, 1, 10, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        MSG m;
        return PeekMessageA(&m, window_, WM_TIMER, WM_TIMER, PM_NOREMOVE) != FALSE;
    }));
    for (UINT m : {WM_USER + 101, WM_USER + 102, WM_USER + 103}) PostMessageA(window_, m, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 102, WM_USER + 102, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 102));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 101)) << "PM_NOREMOVE leaves it";
    std::vector<UINT> got;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        got.push_back(msg.message);
        if (msg.message == WM_TIMER) break;
    }
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 101, WM_USER + 103, WM_TIMER}));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
        << "one due timer gives one WM_TIMER";
    EXPECT_TRUE(KillTimer(window_, 1));
    EXPECT_FALSE(KillTimer(window_, 1));
    PostQuitMessage(3);
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Messages, AnotherThreadsSendIsHandledWhileThisThreadPumpsAndReplyMessageAnswersEarly) {
    LRESULT doubled = 0, early = 0;
    std::thread other([&] {
        doubled = SendMessageA(window_, WM_USER + 5, 21, 0);
        early = SendMessageA(window_, WM_USER + 6, 0, 0);
        SendNotifyMessageA(window_, WM_USER + 140, 0, 0);  // returns at once, handled in order
        SendMessageA(window_, WM_USER + 141, 0, 0);
        PostMessageA(window_, WM_USER + 150, 0, 0);
    });
    PumpUntil(WM_USER + 150);
    other.join();
    EXPECT_EQ(doubled, 42);
    EXPECT_EQ(early, 77) << "ReplyMessage's result is the sender's";
    EXPECT_EQ(g_order, (std::vector<UINT>{WM_USER + 140, WM_USER + 141, WM_USER + 150}));
}

// A short answer comes straight back from the receiver; one larger than that way takes
// (a long WM_GETTEXT) goes through the host: both whole, and each send gets its own answer.
TEST_F(Messages, AnswersOfEverySizeComeBackWholeToTheirOwnSends) {
    const std::size_t sizes[] = {10, 100000};
    for (std::size_t size : sizes) {
        std::string title(size, 'x');
        for (std::size_t i = 0; i < size; ++i) title[i] = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(SetWindowTextA(window_, title.c_str()));
        std::string got;
        LRESULT length = 0, doubled = 0;
        std::thread other([&] {
            std::vector<char> buffer(size + 1);
            length = SendMessageA(window_, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
            got.assign(buffer.data());
            doubled = SendMessageA(window_, WM_USER + 5, 50, 0);
            PostMessageA(window_, WM_USER + 150, 0, 0);
        });
        PumpUntil(WM_USER + 150);
        other.join();
        EXPECT_EQ(length, static_cast<LRESULT>(size)) << size;
        EXPECT_EQ(got, title) << size;
        EXPECT_EQ(doubled, 100) << size;
    }
}

// Each sending thread has a channel for its answers, whose writing end the receiving process
// keeps; those of threads that have ended are closed again, not gathered.
TEST_F(Messages, TheAnswerChannelsOfEndedSendersDoNotPileUp) {
    auto open_files = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    auto before = open_files();
    for (int i = 0; i < 100; ++i) {
        LRESULT doubled = 0;
        std::thread other([&] {
            doubled = SendMessageA(window_, WM_USER + 5, static_cast<WPARAM>(i), 0);
            PostMessageA(window_, WM_USER + 150, 0, 0);
        });
        PumpUntil(WM_USER + 150);
        other.join();
        ASSERT_EQ(doubled, 2 * i);
    }
    EXPECT_LT(open_files() - before, 70);
}

TEST_F(Messages, MsgWaitReturnsForInputOrObjectsAndHandlesSentMessages) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT),
              static_cast<DWORD>(WAIT_TIMEOUT));
    PostMessageA(window_, WM_USER + 120, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
    ResetEvent(event);
    LRESULT result = 0;
    std::thread other([&] { result = SendMessageA(window_, WM_USER + 5, 4, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 20000, QS_SENDMESSAGE),
              WAIT_OBJECT_0 + 1);
    other.join();
    EXPECT_EQ(result, 8) << "the sent message was handled inside the wait";
    std::thread poster([&] { PostMessageA(window_, WM_USER + 121, 0, 0); });
    EXPECT_TRUE(WaitMessage());
    poster.join();
    CloseHandle(event);
}

TEST_F(Messages, SendsToABadWindowFailAndThreadMessagesNeedALiveThread) {
    SetLastError(0);
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(0x7777770), WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x7777770), WM_USER, 0, 0));
    EXPECT_FALSE(PostThreadMessageA(0x7fffffff, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 130, 9, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 9u);
}

// MoveWindow from this process on another process's window: the owner hears WM_MOVE with its
// client area's new place and WM_SIZE with its size, as a person's move would give.
TEST_F(Messages, MoveWindowFromAnotherProcessReachesTheOwnerAsWmMove) {
    machine_.Run("WINPROBE.EXE move-listener MoveProbe");
    HWND h = WaitWindow("MoveProbe");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(MoveWindow(h, 100, 120, 300, 200, TRUE));
    // A thick frame of 4 pixels and a caption of 19 around the client area.
    auto title = [&] {
        char text[64] = {};
        GetWindowTextA(h, text, sizeof text);
        return std::string(text);
    };
    EXPECT_TRUE(WaitFor([&] { return title() == "moved:104,143 sized:292,173"; }, 20s)) << title();
    ASSERT_TRUE(SetWindowPos(h, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_TRUE(WaitFor([&] { return title() == "moved:54,83"; }, 20s)) << title();
    PostMessageA(h, WM_CLOSE, 0, 0);
}

}  // namespace
