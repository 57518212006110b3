// The printer status window ZQR4WSWA.EXE as a person meets it, on the two computers of the
// shared-printer scenarios: started by hand on the print server, started minimised and closing
// itself after a job, one window per printer, a new window after a port change; and on the
// client, started by the status manager when the shared printer jams. Its pictures are kept
// under the build's folder (sw-window-shots) to be looked at.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared_printer_scenario.h"
#include "status_manager_names.h"
#include "sw_scenario_fixture.h"
#include "winsim/internal/gdi.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"
#include "winsim/testlib_spool.h"

namespace scenario {
namespace {

namespace fs = std::filesystem;
namespace spool = winsim::testing::spool;
using winsim::testing::Machine;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

const char kProgram[] = "\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\"";
const int kPicturePane = 504;
const int kHeadlinePane = 503;
const int kIconPane = 514;

// One band of the picture pane's background, as the window's table gives it.
uint32_t GradientPixel(DWORD kind, int row, int height) {
    struct Row {
        int start[3], step[3];
    };
    Row r = kind == 600   ? Row{{0, 128, 128}, {192, 64, 64}}
            : kind == 601 ? Row{{255, 128, 0}, {0, 127, 0}}
                          : Row{{187, 0, 0}, {-59, 128, 128}};
    int band = 1;
    if (kind == 600 || kind == 601) {
        while (band < 40 && row >= band * height / 40) ++band;
    } else {
        int half = height / 2, from = row < half ? row : height - 1 - row;
        if (row == half) from = half;  // the middle line
        band = 40;
        for (int k = 1; k <= 40; ++k)
            if (from < k * half / 40) {
                band = k;
                break;
            }
    }
    auto channel = [&](int i) {
        int v = (r.start[i] + band * r.step[i] / 40) % 256;
        return static_cast<uint32_t>(v < 0 ? v + 256 : v);
    };
    return (channel(0) << 16) | (channel(1) << 8) | channel(2);
}

// An 8-bit bitmap file of the presentation library's pictures, as pixels (0x00RRGGBB) with the
// magenta key marked as 0xFF000000.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
Picture ReadPicture(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture p;
    if (b.size() < 54) return p;
    auto u32 = [&](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    uint32_t bits = u32(10), header = u32(14), colours = u32(46);
    p.width = static_cast<int>(u32(18));
    int h = static_cast<int>(u32(22));
    p.height = h < 0 ? -h : h;
    if (!colours) colours = 256;
    size_t table = 14 + header, stride = (static_cast<size_t>(p.width) + 3) & ~size_t{3};
    if (b.size() < bits + stride * static_cast<size_t>(p.height)) return Picture{};
    for (int y = 0; y < p.height; ++y) {
        int row = h < 0 ? y : p.height - 1 - y;
        for (int x = 0; x < p.width; ++x) {
            uint8_t index = b[bits + static_cast<size_t>(row) * stride + static_cast<size_t>(x)];
            size_t at = table + size_t{index} * 4;
            uint32_t rgb = uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
            p.pixels.push_back(rgb == 0xFF00FF ? 0xFF000000u : rgb);
        }
    }
    return p;
}

class StatusWindowScenario : public SharedPrinterComputers {
  protected:
    bool WindowBuilt() const { return Built({"ZQR4WSWA.EXE", "ZQR4WPMA.DLL", "STATUSWATCH.EXE"}); }

    // The status window of a printer on a machine, once it is visible.
    uint32_t WaitWindow(Machine& m, const std::string& title,
                        std::chrono::milliseconds timeout = 60s) {
        Windows w(m);
        return w.WaitVisible(kPswWindowClass, title, timeout).hwnd;
    }
    std::optional<winsim::proto::WindowRecord> Info(Machine& m, uint32_t hwnd) {
        return Windows(m).Info(hwnd);
    }

    void SetPsw(Machine& m, const std::string& printerKey, const char* value, DWORD data) {
        std::string command = Quote((BinDir() / "winsim").string()) + " reg " +
                              Quote(m.Dir().string()) + " set " +
                              Quote("HKLM\\" + std::string(kFamilyKey) + printerKey + kPswSubKey) +
                              " " + value + " REG_DWORD " + std::to_string(data) + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The pane's client area inside a shot of the window: its rectangle in picture co-ordinates.
    RECT PaneInShot(Machine& m, uint32_t window, int id) {
        m.Attach();
        HWND main = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
        HWND pane = GetDlgItem(main, id);
        RECT outer = {}, client = {};
        GetWindowRect(main, &outer);
        GetClientRect(pane, &client);
        POINT origin = {0, 0};
        ClientToScreen(pane, &origin);
        m.Detach();
        return RECT{origin.x - outer.left, origin.y - outer.top,
                    origin.x - outer.left + client.right, origin.y - outer.top + client.bottom};
    }

    // Compares the picture pane of a shot with the library's picture keyed over a gradient.
    void ExpectPicture(const fs::path& shot, RECT pane, int pictureId, DWORD kind) {
        std::string error;
        auto surface = winsim::gdi::ReadPng(shot, &error);
        ASSERT_TRUE(surface) << error;
        Picture picture = ReadPicture(BinDir().parent_path() / "presentation" / "bitmaps" /
                                      ("pm" + std::to_string(pictureId) + ".bmp"));
        ASSERT_GT(picture.width, 0);
        int height = pane.bottom - pane.top, wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < pane.right - pane.left; ++x) {
                uint32_t want = GradientPixel(kind, y, height);
                if (x < picture.width && y < picture.height) {
                    uint32_t p = picture.pixels[static_cast<size_t>(y * picture.width + x)];
                    if (p != 0xFF000000u) want = p;
                }
                uint32_t got = surface->At(pane.left + x, pane.top + y) & 0xFFFFFF;
                if (got != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got
                                  << ", not " << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    // The texts and icons of a shot drawn by one pane.
    std::vector<winsim::ui::ShotItem> ItemsOf(Machine& m,
                                              const std::vector<winsim::ui::ShotItem>& items,
                                              uint32_t window, int id) {
        m.Attach();
        HWND pane = GetDlgItem(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), id);
        m.Detach();
        std::vector<winsim::ui::ShotItem> out;
        for (const auto& item : items)
            if (item.hwnd == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pane)))
                out.push_back(item);
        return out;
    }
    bool HasText(const std::vector<winsim::ui::ShotItem>& items, const std::string& text) {
        for (const auto& item : items)
            if (item.kind == "text" && item.text == text) return true;
        return false;
    }

    uint32_t PrintLongJob(int pages = 30) {
        fs::path out = server_->Dir() / "long.prn";
        std::string command = Quote((BinDir() / "zqr4w-job").string()) + " " + Quote(out.string()) +
                              " --pages " + std::to_string(pages);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return spool::PrintFile(*server_, kSharedPrinter, out, "long");
    }
};

TEST_F(StatusWindowScenario, ByHandOnThePrintServer) {
    if (!WindowBuilt()) GTEST_SKIP() << "the status window is not built";
    StartComputers(false);
    uint32_t pid = server_->Run(std::string(kProgram) + " =DKavro =PLPT1: =L1");
    uint32_t window = WaitWindow(*server_, kSharedPrinter);
    Windows w(*server_);
    Ui ui(*server_);
    EXPECT_TRUE(WaitFor([&] { return w.Foreground() == window; }));
    auto info = Info(*server_, window);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->x, 100);
    EXPECT_EQ(info->y, 100);
    EXPECT_NE(info->show_state, 1u);

    // Ready: picture 301 on the information gradient, and its headline.
    std::vector<winsim::ui::ShotItem> items;
    fs::path shot = WindowShotFolder() / "by-hand-ready.png";
    ASSERT_TRUE(WaitFor(
        [&] {
            items.clear();
            ui.Shot(window, shot, &items);
            return HasText(ItemsOf(*server_, items, window, kHeadlinePane), "印刷できます");
        },
        60s));
    ExpectPicture(shot, PaneInShot(*server_, window, kPicturePane), 301, 600);

    // A move is kept.
    server_->Attach();
    SetWindowPos(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), NULL, 140, 130, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    server_->Detach();
    EXPECT_TRUE(WaitFor([&] {
        return PswValue(*server_, kSharedPrinter, "Left") == 140 &&
               PswValue(*server_, kSharedPrinter, "Top") == 130;
    }));

    // Help of the tab control.
    ui.Click(window, 501);
    ui.Key(window, "F1");
    auto help = ui.Recorded("help");
    ASSERT_FALSE(help.empty());
    EXPECT_NE(
        help.back().details.find("file=C:\\WINDOWS\\SYSTEM\\ZQR4W.HLP command=0x8 data=0xC0D"),
        std::string::npos)
        << help.back().details;

    w.Send(window, WM_CLOSE);
    EXPECT_EQ(server_->WaitExit(pid), 0u);
}

TEST_F(StatusWindowScenario, MinimisedWindowClosesAfterItsJob) {
    if (!WindowBuilt()) GTEST_SKIP() << "the status window is not built";
    StartComputers(false);
    uint32_t pid = server_->Run(std::string(kProgram) + " =DKavro =PLPT1: =L0", SW_SHOWMINNOACTIVE);
    Windows w(*server_);
    uint32_t window = WaitWindow(*server_, kSharedPrinter);
    auto info = Info(*server_, window);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->show_state, 1u) << "minimised";
    EXPECT_NE(w.Foreground(), window);

    ASSERT_GT(PrintLongJob(2), 0u);
    ASSERT_TRUE(spool::WaitForNoJobs(*server_, kSharedPrinter, 120s));
    int64_t ended = server_->MachineTimeMs();
    EXPECT_EQ(server_->WaitExit(pid, 60s), 0u);
    // It waits 5 s after the job; the window learns the job's end from the printer, which can
    // be a few machine seconds before this side sees the queue empty on a loaded computer, so
    // only "not at once" is checked here.
    EXPECT_GE(server_->MachineTimeMs() - ended, 1000) << "it waits 5 s after the job";
    // A new start runs.
    uint32_t again = server_->Run(std::string(kProgram) + " =DKavro =PLPT1: =L1");
    WaitWindow(*server_, kSharedPrinter);
    EXPECT_TRUE(server_->IsRunning(again));
}

TEST_F(StatusWindowScenario, OneWindowPerPrinterAndANewOneAfterAPortChange) {
    if (!WindowBuilt()) GTEST_SKIP() << "the status window is not built";
    StartComputers(false);
    uint32_t pid = server_->Run(std::string(kProgram) + " =DKavro =PLPT1: =L1");
    uint32_t window = WaitWindow(*server_, kSharedPrinter);
    uint32_t second = server_->Run(std::string(kProgram) + " =DKavro =PLPT1: =L1");
    EXPECT_EQ(server_->WaitExit(second, 20s), 0u);
    EXPECT_TRUE(server_->IsRunning(pid));

    spool::MovePrinter(*server_, kSharedPrinter, "LPT2:");
    // The spooler answers again once it has moved the printer; from then on the window's port
    // watch, every 3 s, sees the new port.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& p : spool::Printers(*server_))
                if (p.name == kSharedPrinter) return p.port == "LPT2:";
            return false;
        },
        60s));
    // The window's port watch, every 3 s, sees the move and closes the window. (How soon is
    // not checked: under load the status manager's spooler side answers the window late.)
    Windows w(*server_);
    ASSERT_TRUE(WaitFor(
        [&] {
            auto info = w.Info(window);
            return !info || !info->visible;
        },
        120s));
    // Its end waits for the status manager to let the printer go.
    EXPECT_EQ(server_->WaitExit(pid, 120s), 0u);
    // The new copy: the same printer on the new port.
    ASSERT_TRUE(WaitFor(
        [&] {
            auto found = w.Find(kPswWindowClass, kSharedPrinter);
            return found && found->hwnd != window && found->visible;
        },
        60s));
    bool started = false;
    for (const auto& p : server_->Processes())
        if (p.command_line == std::string(kProgram) + " =DKavro =PLPT2: =L1") started = true;
    EXPECT_TRUE(started);
    Ui ui(*server_);
    uint32_t renewed = w.Find(kPswWindowClass, kSharedPrinter)->hwnd;
    EXPECT_EQ(ui.Describe(renewed).FindId(505)->text, "LPT2:");
}

// STATUSWATCH.EXE of this build takes /beside (a window of its own class, so the printer has a
// status client but no status window on its computer).
bool WatcherStandsBeside() {
    std::ifstream in(BinDir() / "STATUSWATCH.EXE", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find("/beside") != std::string::npos;
}

class SharedPrinterStatusWindow : public StatusWindowScenario {
  protected:
    void SetUpClient() {
        if (!WindowBuilt() || !WatcherStandsBeside())
            GTEST_SKIP() << "the status window or STATUSWATCH /beside is not built";
        StartComputers(false);
        client_->InstallProgram("STATUSWATCH.EXE");
        SetPsw(*client_, kRemotePrinterKey, kPswShowing, 2);
        client_->Run(std::string("STATUSWATCH.EXE /beside ") + kRemotePrinter);
        // The watcher has its first status once the client side reads the share's mailslot.
        ASSERT_TRUE(WaitFor(
            [&] {
                return fs::exists(client_->HostPath("C:\\STATUSWATCH.LOG")) &&
                       fs::file_size(client_->HostPath("C:\\STATUSWATCH.LOG")) > 100;
            },
            60s));
    }
    uint32_t PrintFromClient(const std::string& document, int pages = 100) {
        fs::path out = client_->Dir() / (document + ".prn");
        std::string command = Quote((BinDir() / "zqr4w-job").string()) + " " + Quote(out.string()) +
                              " --pages " + std::to_string(pages);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return spool::PrintFile(*client_, kRemotePrinter, out, document);
    }
    std::optional<winsim::proto::ProcessEntry> StatusWindowProcess() {
        for (const auto& p : client_->Processes())
            if (p.command_line.find("ZQR4WSWA.EXE") != std::string::npos) return p;
        return std::nullopt;
    }
    std::string WatcherLog() {
        std::ifstream in(client_->HostPath("C:\\STATUSWATCH.LOG"));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Waits until the server's printer reports that it prints.
    void WaitPrinting() {
        ASSERT_TRUE(WaitFor(
            [&] { return printer_->Status().find("display 802") != std::string::npos; }, 120s))
            << printer_->Status();
    }
};

TEST_F(SharedPrinterStatusWindow, TheJamOfAClientsJobStartsItsStatusWindow) {
    SetUpClient();
    if (IsSkipped()) return;
    PrintFromClient("long");
    WaitPrinting();
    int64_t from = client_->MachineTimeMs();
    WaitFor([&] { return client_->MachineTimeMs() - from > 10000; }, 10s);
    EXPECT_FALSE(StatusWindowProcess()) << "no status window while the job prints";

    ASSERT_TRUE(printer_->Jam("front"));
    uint32_t window = WaitWindow(*client_, kRemotePrinter, 120s);
    auto process = StatusWindowProcess();
    ASSERT_TRUE(process);
    // The status manager names the port its status client opened with: STATUSWATCH opens with
    // none, and the window then asks the spooler.
    EXPECT_EQ(process->command_line.rfind(
                  "\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\" =D\\\\PRINTSRV\\KAVRO =P", 0),
              0u)
        << process->command_line;
    EXPECT_EQ(process->command_line.substr(process->command_line.size() - 4), " =L2")
        << process->command_line;
    // The window exists before its launch-mode message shows it: wait for that.
    EXPECT_TRUE(WaitFor(
        [&] {
            auto shown = Info(*client_, window);
            return shown && shown->visible && shown->show_state != 1u;
        },
        30s));
    auto info = Info(*client_, window);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->visible);
    EXPECT_NE(info->show_state, 1u);
    EXPECT_TRUE(info->has_menu);
    Ui ui(*client_);
    auto tree = ui.Describe(window);
    EXPECT_EQ(tree.FindId(505)->text, kRemotePrinter);
    ASSERT_EQ(tree.FindId(501)->items.size(), 2u);
    EXPECT_EQ(tree.FindId(501)->items[0].text, "印刷中ジョブ");
    EXPECT_EQ(tree.FindId(501)->items[1].text, "マイジョブの操作");
    EXPECT_EQ(tree.FindId(508)->columns, (std::vector<std::string>{"タイトル", "内容"}));
    EXPECT_EQ(PswValue(*client_, kRemotePrinterKey, kPswStartedBy), 2u);
    EXPECT_EQ(PswValue(*client_, kRemotePrinterKey, kPswIsQuitDuringPrinting), 0u);

    std::vector<winsim::ui::ShotItem> items;
    fs::path shot = WindowShotFolder() / "client-jam.png";
    ASSERT_TRUE(WaitFor(
        [&] {
            items.clear();
            ui.Shot(window, shot, &items);
            return HasText(ItemsOf(*client_, items, window, kHeadlinePane), "紙がつまりました");
        },
        60s));
    bool paneIcon = false, windowIcon = false;
    for (const auto& item : ItemsOf(*client_, items, window, kIconPane))
        paneIcon = paneIcon ||
                   (item.kind == "icon" && item.module == "ZQR4WPMA.DLL" && item.resource == "402");
    for (const auto& item : items)
        windowIcon = windowIcon || (item.kind == "icon" && item.hwnd == window &&
                                    item.module == "ZQR4WPMA.DLL" && item.resource == "402");
    EXPECT_TRUE(paneIcon);
    EXPECT_TRUE(windowIcon);
    ExpectPicture(shot, PaneInShot(*client_, window, kPicturePane), 314, 601);

    // Cleared: printing again on the information gradient; mode 2 stays after the job.
    ASSERT_TRUE(printer_->Clear());
    fs::path cleared = WindowShotFolder() / "client-cleared.png";
    ASSERT_TRUE(WaitFor(
        [&] {
            items.clear();
            ui.Shot(window, cleared, &items);
            return HasText(ItemsOf(*client_, items, window, kHeadlinePane), "印刷中です");
        },
        60s));
    ASSERT_TRUE(spool::WaitForNoJobs(*server_, kSharedPrinter, 300s));
    from = client_->MachineTimeMs();
    WaitFor([&] { return client_->MachineTimeMs() - from > 15000; }, 10s);
    EXPECT_TRUE(StatusWindowProcess()) << "mode 2 never closes by itself";
}

// The user closes the window while it shows the jam of the client's job: that job's later
// statuses start nothing, the next job's do. The end of the closed job comes as "ready",
// which with "Showing" 2 starts no window, yet it is what clears "IsQuitDuringPrinting".
TEST_F(SharedPrinterStatusWindow, ClosedDuringTheJamItStaysClosedForThatJob) {
    SetUpClient();
    if (IsSkipped()) return;
    PrintFromClient("first", 12);
    WaitPrinting();
    ASSERT_TRUE(printer_->Jam("front"));
    uint32_t window = WaitWindow(*client_, kRemotePrinter, 120s);
    // A person closes what they see: the window has taken the jam's status first.
    Ui ui(*client_);
    std::vector<winsim::ui::ShotItem> items;
    ASSERT_TRUE(WaitFor(
        [&] {
            items.clear();
            ui.Shot(window, WindowShotFolder() / "client-closed-jam.png", &items);
            return HasText(ItemsOf(*client_, items, window, kHeadlinePane), "紙がつまりました");
        },
        60s));
    auto first = StatusWindowProcess();
    ASSERT_TRUE(first);
    Windows(*client_).Send(window, WM_SYSCOMMAND, SC_CLOSE);
    ASSERT_TRUE(WaitFor([&] { return !client_->IsRunning(first->pid); }, 60s));
    auto again = StatusWindowProcess();
    EXPECT_FALSE(again) << again->command_line;
    EXPECT_EQ(PswValue(*client_, kRemotePrinterKey, kPswIsQuitDuringPrinting), 1u) << WatcherLog();
    // The same job jams again: nothing starts.
    ASSERT_TRUE(printer_->Clear());
    WaitPrinting();
    ASSERT_TRUE(printer_->Jam("front"));
    int64_t from = client_->MachineTimeMs();
    WaitFor([&] { return client_->MachineTimeMs() - from > 20000; }, 10s);
    EXPECT_FALSE(StatusWindowProcess());
    // Once the job has ended, the status of its end lets the next job start the window again:
    // its jam does.
    ASSERT_TRUE(printer_->Clear());
    ASSERT_TRUE(spool::WaitForNoJobs(*server_, kSharedPrinter, 300s));
    ASSERT_TRUE(WaitFor(
        [&] { return PswValue(*client_, kRemotePrinterKey, kPswIsQuitDuringPrinting) == 0; }, 120s))
        << WatcherLog();
    EXPECT_FALSE(StatusWindowProcess()) << "the end of the closed job starts nothing";
    PrintFromClient("second", 12);
    WaitPrinting();
    ASSERT_TRUE(printer_->Jam("front"));
    WaitWindow(*client_, kRemotePrinter, 120s);
}

}  // namespace
}  // namespace scenario
