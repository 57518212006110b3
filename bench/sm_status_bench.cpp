// Status latency: a status record handed to the spooler side's status callback until the
// printer's status window in another process has taken it (WM_COPYDATA), against a plain
// WM_COPYDATA of the same record to the same window measured in the same run. Prints the
// ratio; the goal is at most 1.5.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "capture.h"
#include "ratio.h"
#include "sm_internal.h"
#include "status_record_builder.h"
#include "winsim/testlib.h"

namespace {

SplPortEntry* g_entry = nullptr;
HWND g_window = nullptr;
std::vector<BYTE> g_record;

void BM_PlainCopyData(benchmark::State& state) {
    for (auto _ : state)
        SmSendCopyData(g_window, kPswCopyStatus, g_record.data(),
                       static_cast<DWORD>(g_record.size()));
}
BENCHMARK(BM_PlainCopyData)->UseRealTime();

void BM_StatusCallback(benchmark::State& state) {
    auto* record = reinterpret_cast<const PrinterStatusRecord*>(g_record.data());
    for (auto _ : state)
        if (!OnExtMonitorStatus(g_entry, record)) state.SkipWithError("status dropped");
}
BENCHMARK(BM_StatusCallback)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    winsim::testing::Machine machine(winsim::testing::MachineOptions{.name = "PC1"});
    machine.InstallProgram("SWASTUB.EXE");
    machine.Attach();
    SmProcessAttach(NULL);
    SmReadComputerIdentity();
    AddPrinterRecord("Color 1", "LPT1:");
    g_entry = EnsurePortEntry("Color 1", "LPT1:");
    // The status window of the printer: a window of its class titled with the printer name.
    machine.Run("SWASTUB.EXE =DColor 1 =PLPT1: =L0");
    if (!winsim::testing::WaitFor([] { return (g_window = SmFindStatusWindow("Color 1")); })) {
        std::fprintf(stderr, "the status window did not appear\n");
        return 1;
    }
    StatusValues v;
    v.printerStatus = 802;
    v.currentJob = {JOB_ITEM_PRINTING, 7, 0, 3, 1, "\\\\PC1", "alice", "report.doc"};
    g_record = BuildPrinterStatusRecord(v);

    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();

    double plain = capture.times["BM_PlainCopyData/real_time"];
    double callback = capture.times["BM_StatusCallback/real_time"];
    if (plain > 0 && callback > 0)
        bench::Ratio("status callback to the window / plain WM_COPYDATA", callback / plain,
                     bench::Goal::AtMost, 1.5);
    while (g_sm.printers) RemovePrinterAtTerminate(g_sm.printers);
    while (g_sm.contexts) DeletePswContext(g_sm.contexts);
    SmProcessDetach();
    machine.Detach();
    return 0;
}
