// The status window's start, from `winsim run` until it has painted its first status (the
// headline the status manager's first status gives), against the start of the smallest window
// program until its first paint, on the same machine in the same run. Both are watched the
// same way, through the pictures the windows paint. The goal is a ratio of at most 3 for the
// start without the wait below, which is printed as its own figure with the whole start.
//
// One leg of the status window's start is a wait the status manager is given, not work:
// SmPsw_OpenPrinter pauses 100 ms after its "GetStatus" query before it registers the window
// with the spooler side, which only then sends the first status. The legs of a start (release build, medians of a few
// runs, Dec 2026):
//   winsim run to WinMain                                         ~5 ms (as the minimal window)
//   checks: taskbar, command line, mutex, printer, settings       ~4 ms
//   binding the presentation library and the status manager       ~6 ms
//   the main window and its children                             ~12 ms
//   command states and the first message text                    ~12 ms (mostly the first
//                                                                        font file read)
//   showing the window                                             ~1 ms
//   SmPsw_OpenPrinter's pause after "GetStatus"                   100 ms (given)
//   the watch request until the status arrives, behind a picture ~15 ms
//   the status intake                                              ~6 ms
//   the next picture, which shows the status                     ~12 ms
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture.h"
#include "ratio.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"
#include "winsim/testlib_spool.h"

namespace {

namespace fs = std::filesystem;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::Windows;

struct Computer {
    std::unique_ptr<Machine> machine;
    std::unique_ptr<Windows> windows;
    std::unique_ptr<Ui> ui;
    fs::path shot;
    bool ready = false;

    Computer() {
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        if (!bin) return;
        MachineOptions options;
        options.name = "PC";
        options.start = false;
        machine = std::make_unique<Machine>(options);
        winsim::testing::spool::InstallFamily(*machine, {{"Kavro", "LPT1:"}});
        machine->Install(fs::path(bin).parent_path() / "bench-bin" / "MINWIN.EXE");
        machine->Start();
        if (!winsim::testing::spool::WaitForSpooler(*machine, std::chrono::seconds(30))) return;
        windows = std::make_unique<Windows>(*machine);
        ui = std::make_unique<Ui>(*machine);
        shot = machine->Dir() / "start-bench.png";
        ready = true;
    }

    // Runs the command line until its window has drawn `text`, then closes it (not timed).
    bool Start(benchmark::State& state, const std::string& line, const char* windowClass,
               const char* title, const std::string& text) {
        uint32_t pid = machine->Run(line);
        uint32_t hwnd = 0;
        bool painted = false;
        for (int i = 0; i < 20000 && !painted; ++i) {
            if (!hwnd) {
                auto w = windows->Find(windowClass, title);
                if (!w || !w->visible) continue;
                hwnd = w->hwnd;
            }
            std::vector<winsim::ui::ShotItem> items;
            try {
                ui->Shot(hwnd, shot, &items);
            } catch (const std::exception&) {
                continue;
            }
            for (const auto& item : items)
                painted = painted || (item.kind == "text" && item.text == text);
        }
        state.PauseTiming();
        if (hwnd) windows->Post(hwnd, WM_CLOSE);
        machine->WaitExit(pid, std::chrono::seconds(30));
        state.ResumeTiming();
        return painted;
    }
};

Computer& C() {
    static Computer computer;
    return computer;
}

void BM_MinimalWindowStart(benchmark::State& state) {
    Computer& c = C();
    if (!c.ready) {
        state.SkipWithError("no machine (ZQR4W_BIN_DIR?)");
        return;
    }
    for (auto _ : state)
        if (!c.Start(state, "C:\\WINDOWS\\SYSTEM\\MINWIN.EXE", "MinimalWindow", "minimal", "ready"))
            state.SkipWithError("the minimal window did not paint");
}
BENCHMARK(BM_MinimalWindowStart)->Iterations(bench::Iterations(5))->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StatusWindowStart(benchmark::State& state) {
    Computer& c = C();
    if (!c.ready) {
        state.SkipWithError("no machine (ZQR4W_BIN_DIR?)");
        return;
    }
    // With no printer on the port the status manager's first status is a communication error.
    for (auto _ : state)
        if (!c.Start(state, "\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\" =DKavro =PLPT1: =L1",
                     kPswWindowClass, "Kavro", "通信エラー"))
            state.SkipWithError("the status window did not paint its status");
}
BENCHMARK(BM_StatusWindowStart)->Iterations(bench::Iterations(5))->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    std::string suffix = "/iterations:" + std::to_string(bench::Iterations(5)) + "/real_time";
    double minimal = capture.times["BM_MinimalWindowStart" + suffix];
    double status = capture.times["BM_StatusWindowStart" + suffix];
    // The status manager's given pause on the start's path (the machine clock runs at real speed).
    constexpr double kGivenPauseMs = 100;
    if (minimal > 0 && status > 0) {
        bench::Ratio("status window start to its first status / minimal window to its first paint",
                     status / minimal);
        bench::Ratio("the same without the status manager's given 100 ms pause", (status - kGivenPauseMs) / minimal,
                     bench::Goal::AtMost, 3.0);
    }
    return 0;
}
