// A change of the machine's printers reaches every top-level window as WM_SETTINGCHANGE
// "devices", hidden windows of other processes included, as Windows tells them.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "spool_fixture.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

using namespace spooltest;

namespace {

// A listener window on its own thread adds the string of each WM_SETTINGCHANGE to g_heard, and the
// test thread counts the "devices" entries, so both take g_mutex. The test installs a printer,
// starts the machine, waits for the window, then shares and unshares the printer and looks for a
// higher count each time. The listener thread is joined before the machine is detached.
std::mutex g_mutex;
std::vector<std::string> g_heard;

LRESULT CALLBACK Listener(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_SETTINGCHANGE) {
        std::lock_guard lock(g_mutex);
        // A null lparam is stored as an empty string, since a std::string cannot be built from a
        // null pointer.
        g_heard.emplace_back(lparam ? reinterpret_cast<const char*>(lparam) : "");
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

size_t HeardDevices() {
    std::lock_guard lock(g_mutex);
    size_t n = 0;
    for (const auto& s : g_heard) n += s == "devices";
    return n;
}

TEST(SpoolBroadcastTest, SharingAPrinterTellsAHiddenWindowOfAnotherThread) {
    namespace sp = winsim::testing::spool;
    winsim::testing::Machine m({.name = "ALPHA", .start = false});
    auto bin = m.Dir().parent_path() / (m.Dir().filename().string() + "-bin");
    fs::create_directories(bin);
    for (auto* f : {"SPOOL32.EXE", "LOCALMON.DLL", "ZQR4WDRV.DRV", "ZQR4WDTJ.DAT"}) fs::copy_file(BinDir() / f, bin / f);
    std::string out;
    ASSERT_EQ(RunTool({"install-family", m.Dir().string(), "--bin", bin.string(), "--printer", "Kavro QLM4820",
                       "--port", "LPT1:"},
                      m.Dir(), &out),
              0)
        << out;
    m.Start();
    ASSERT_TRUE(sp::WaitForSpooler(m));
    m.Attach();

    std::atomic<HWND> window{nullptr};
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Listener;
        wc.lpszClassName = "SettingListener";
        RegisterClassA(&wc);
        // Without WS_VISIBLE the window stays hidden, and without a parent it is top-level. Its
        // messages go to the thread that creates it, so the loop below runs here too.
        HWND hwnd = CreateWindowExA(0, "SettingListener", "listener", WS_OVERLAPPEDWINDOW | WS_DISABLED, 0, 0, 10, 10,
                                    nullptr, nullptr, nullptr, nullptr);
        window = hwnd;
        MSG msg;
        while (!stop && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        DestroyWindow(hwnd);
    });
    ASSERT_TRUE(WaitFor([&] { return window.load() != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(window));

    sp::Share(m, "Kavro QLM4820", "KAVRO");
    EXPECT_TRUE(WaitFor([&] { return HeardDevices() >= 1; })) << "no WM_SETTINGCHANGE \"devices\" after sharing";
    // Earlier messages stay in g_heard, so the second check asks for a rise above this count.
    size_t before = HeardDevices();
    sp::Share(m, "Kavro QLM4820", "");
    EXPECT_TRUE(WaitFor([&] { return HeardDevices() > before; })) << "none after the share was removed";

    stop = true;
    // GetMessageA blocks while the queue is empty, so the flag alone would not end the loop. It is
    // set first, so the loop sees it after this message.
    PostMessageA(window, WM_NULL, 0, 0);
    pump.join();
    m.Detach();
}

}  // namespace
