// The time a status print holds the status window's thread, from the "OK" of its question until
// the window answers again (the page printed, the progress popup closed), against a blank A4
// colour page printed from this program through the same spooler, driver, language monitor and
// simulated printer in the same run. The goal is a ratio of at most 1.5.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "capture.h"
#include "ratio.h"
#include "simulated_printer.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"
#include "winsim/testlib_spool.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::Windows;

const char kPrinter[] = "Kavro QLM4820";

struct Computer {
    std::unique_ptr<Machine> machine;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer;
    std::unique_ptr<Ui> ui;
    uint32_t window = 0;
    bool ready = false;

    Computer() {
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        if (!bin) return;
        machine = std::make_unique<Machine>(MachineOptions{.edition = "98", .time_scale = 20, .start = false});
        winsim::testing::spool::InstallFamily(*machine, {{kPrinter, "LPT1:"}});
        machine->Start();
        printer = std::make_unique<zqr4w::printer::SimulatedPrinter>(machine->Dir(), "LPT1:");
        std::string error;
        if (!printer->Start(fs::path(bin) / "zqr4w-printer", {"--speed", "6000"}, &error)) return;
        if (!winsim::testing::spool::WaitForSpooler(*machine, 30s)) return;
        ui = std::make_unique<Ui>(*machine);
        machine->Run("\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\" =DKavro QLM4820 =PLPT1: =L1");
        window = Windows(*machine).WaitVisible(kPswWindowClass, kPrinter, 60s).hwnd;
        // The print command is there once the window has the printer's status.
        ready = winsim::testing::WaitFor(
            [&] {
                try {
                    ui->Menu(window, "122");
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            },
            60s);
        if (ready) ui->Answer("Cancel", "プリンタステータスプリント");
    }
};

Computer& C() {
    static Computer computer;
    return computer;
}

void BM_BlankPage(benchmark::State& state) {
    Computer& c = C();
    if (!c.ready) return state.SkipWithError("no machine (ZQR4W_BIN_DIR?)");
    c.machine->Attach();
    for (auto _ : state) {
        HDC dc = CreateDCA(nullptr, kPrinter, nullptr, nullptr);
        DOCINFOA info{sizeof info, "blank", nullptr, nullptr, 0};
        bool ok = dc && StartDocA(dc, &info) > 0 && StartPage(dc) > 0 && EndPage(dc) > 0 && EndDoc(dc) > 0;
        if (dc) DeleteDC(dc);
        if (!ok) state.SkipWithError("the blank page did not print");
    }
    c.machine->Detach();
}
BENCHMARK(BM_BlankPage)->Iterations(bench::Iterations(5))->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StatusPrint(benchmark::State& state) {
    Computer& c = C();
    if (!c.ready) return state.SkipWithError("no machine (ZQR4W_BIN_DIR?)");
    for (auto _ : state) {
        state.PauseTiming();
        c.ui->Menu(c.window, "122");
        c.ui->WaitWindow("#32770", "プリンタステータスプリント");
        state.ResumeTiming();
        // The answer comes back once the window's thread is free again.
        c.ui->Answer("OK", "プリンタステータスプリント");
    }
}
BENCHMARK(BM_StatusPrint)->Iterations(bench::Iterations(5))->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    const std::string n = std::to_string(bench::Iterations(5));
    double blank = capture.times["BM_BlankPage/iterations:" + n + "/real_time"];
    double status = capture.times["BM_StatusPrint/iterations:" + n + "/real_time"];
    if (blank > 0 && status > 0)
        bench::Ratio("status print holding the window / blank A4 colour page", status / blank, bench::Goal::AtMost, 1.5);
    return 0;
}
