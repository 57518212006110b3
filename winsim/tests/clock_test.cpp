// The machine clock: a time scale speeds up every sleep and wait, a stopped clock moves
// only when advanced, and the machines of a network share one clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "winsim/testlib.h"

namespace {

using namespace std::chrono_literals;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Network;

using RealClock = std::chrono::steady_clock;

int64_t RealMs(RealClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(RealClock::now() - since).count();
}

TEST(Clock, AScale20MachineSleeps2000MsInAbout100Ms) {
    Machine m({.time_scale = 20});
    m.Attach();
    auto real0 = RealClock::now();
    DWORD tick0 = GetTickCount();
    Sleep(2000);
    DWORD machine_ms = GetTickCount() - tick0;
    int64_t real_ms = RealMs(real0);
    EXPECT_GE(machine_ms, 2000u);
    // Generous upper bounds: a loaded machine (CI under the sanitizers) may be late to wake,
    // but a sleep that ran at real time would take 2000 real ms.
    EXPECT_LT(machine_ms, 2000u + 20u * 1500u) << "the sleep overran by more than 1500 real ms";
    EXPECT_GE(real_ms, 95);   // 2000 / 20, less rounding
    EXPECT_LT(real_ms, 1900) << "the sleep ran at real time";
    // Waits time out on the same clock.
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    real0 = RealClock::now();
    EXPECT_EQ(WaitForSingleObject(e, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_LT(RealMs(real0), 950);
    LARGE_INTEGER f, c0, c1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c0);
    Sleep(400);
    QueryPerformanceCounter(&c1);
    EXPECT_GE((c1.QuadPart - c0.QuadPart) * 1000 / f.QuadPart, 400);
    CloseHandle(e);
}

TEST(Clock, AStoppedClockWakesAWaitOnlyWhenAdvancedFarEnough) {
    Machine m;
    m.InstallProgram("KPROBE.EXE");
    m.StopClock();
    m.Attach();
    DWORD tick0 = GetTickCount();
    uint32_t sleeper = m.Run("KPROBE.EXE sleep 60000");
    EXPECT_FALSE(m.WaitExit(sleeper, 300ms).has_value());
    EXPECT_EQ(GetTickCount(), tick0) << "a stopped clock does not move";
    m.AdvanceClock(59000ms);
    EXPECT_FALSE(m.WaitExit(sleeper, 300ms).has_value()) << "woke before its time";
    EXPECT_EQ(GetTickCount() - tick0, 59000u);
    m.AdvanceClock(1000ms);
    EXPECT_EQ(m.WaitExit(sleeper), 0u);
    // Several waits come due in one step, each at its own time.
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD results[2] = {0, 0};
    std::thread a([&] { results[0] = WaitForSingleObject(e, 5000); });
    std::thread b([&] { results[1] = WaitForSingleObject(e, 10000); });
    ASSERT_TRUE(winsim::testing::WaitFor([&] { return m.PendingWaits() == 2; }));
    m.AdvanceClock(20000ms);
    a.join();
    b.join();
    EXPECT_EQ(results[0], static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(results[1], static_cast<DWORD>(WAIT_TIMEOUT));
    m.StartClock();
    CloseHandle(e);
}

TEST(Clock, TheMachinesOfANetworkShareOneClockButNotTheirObjects) {
    Network net;
    Machine& a = net.Add({.name = "ALPHA"});
    Machine& b = net.Add({.name = "BETA"});
    EXPECT_NE(a.Config().addresses, b.Config().addresses);
    a.StopClock();
    int64_t before = b.MachineTimeMs();
    a.AdvanceClock(5000ms);
    EXPECT_EQ(b.MachineTimeMs(), before + 5000);
    b.StartClock();

    a.Attach();
    HANDLE on_a = CreateEventA(nullptr, TRUE, FALSE, "OnlyOnAlpha");
    ASSERT_NE(on_a, nullptr);
    b.Attach();
    SetLastError(0);
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "OnlyOnAlpha"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE on_b = CreateEventA(nullptr, TRUE, FALSE, "OnlyOnAlpha");
    EXPECT_EQ(GetLastError(), 0u) << "the name is free on the other machine";
    CloseHandle(on_b);
    b.Detach();
}

}  // namespace

// A plain window of the calling thread, for its timers.
HWND TimerWindow() {
    WNDCLASSA cls{};
    cls.lpfnWndProc = DefWindowProcA;
    cls.lpszClassName = "ClockTimerProbe";
    RegisterClassA(&cls);  // the second call finds it registered
    return CreateWindowExA(0, "ClockTimerProbe", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

// A window's timers are deadlines on the machine clock: with the clock stopped, a 5000 ms
// timer comes only once the clock has been advanced past it, and a timer set again counts
// from the machine time of that moment.
TEST(Clock, AWindowTimerComesWhenTheStoppedClockPassesIt) {
    Machine m;
    m.StopClock();
    m.Attach();
    HWND window = TimerWindow();
    ASSERT_NE(window, nullptr);
    auto timer_due = [&] {
        MSG msg{};
        return PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE) != 0 && msg.wParam == 9;
    };
    ASSERT_NE(SetTimer(window, 9, 5000, nullptr), 0u);
    EXPECT_FALSE(timer_due());
    m.AdvanceClock(4000ms);
    EXPECT_FALSE(timer_due()) << "came before its time";
    m.AdvanceClock(2000ms);
    EXPECT_TRUE(winsim::testing::WaitFor(timer_due, 5s));
    KillTimer(window, 9);
    ASSERT_NE(SetTimer(window, 9, 500, nullptr), 0u);
    EXPECT_FALSE(timer_due());
    m.AdvanceClock(500ms);
    EXPECT_TRUE(winsim::testing::WaitFor(timer_due, 5s));
    KillTimer(window, 9);
    DestroyWindow(window);
    m.StartClock();
}

// A thread in GetMessage gets its timer from the advance that brings it due.
TEST(Clock, AnAdvanceWakesGetMessageForItsTimer) {
    Machine m;
    m.StopClock();
    m.Attach();
    std::atomic<int> got{0};
    std::atomic<bool> ready{false};
    std::thread loop([&] {
        HWND window = TimerWindow();
        SetTimer(window, 10, 500, nullptr);
        ready = true;
        MSG msg{};
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            if (msg.message == WM_TIMER && msg.wParam == 10) {
                got = 1;
                break;
            }
        KillTimer(window, 10);
        DestroyWindow(window);
    });
    ASSERT_TRUE(winsim::testing::WaitFor([&] { return ready.load(); }));
    EXPECT_EQ(got.load(), 0);
    m.AdvanceClock(600ms);
    EXPECT_TRUE(winsim::testing::WaitFor([&] { return got.load() == 1; }, 5s));
    loop.join();
    m.StartClock();
}
