// PSM_GetPSWDisplay per call for a typical printing record, against copying the same record
// (what the status window does with every record it receives). The goal is a ratio of at most 8:
// the display is rebuilt on every status change of every status window.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "../presentation/tests/pm_loader.h"
#include "capture.h"
#include "ratio.h"
#include "status_record_builder.h"

namespace {

std::vector<BYTE> TypicalRecord() {
    StatusValues v;
    v.printerStatus = 802;  // printing, with two warnings
    v.operationFlags = 0x3E;
    v.supplyWarning1 = 0x1;  // black toner near its end
    v.paperWarning = 0x8;    // cassette 2 empty
    v.currentPaper = {0, 1, 2, ""};
    v.currentJob = {3, 42, 0, 12, 5, "\\\\PC01", "hanako", "Quarterly report.doc"};
    v.jobs = {v.currentJob, {2, 43, 0, 3, 0, "\\\\PC02", "taro", "Map.pdf"}};
    for (DWORD s = 0; s <= 4; ++s) v.paperSlots.push_back({0, s, 2, ""});
    return BuildPrinterStatusRecord(v);
}

struct Library {
    pmtest::PresentationMachine machine;
    pmtest::Exports pm = machine.Load();
    std::vector<BYTE> record = TypicalRecord();
};

Library& Lib() {
    static Library lib;
    return lib;
}

void BM_CopyRecordBaseline(benchmark::State& state) {
    const std::vector<BYTE>& record = Lib().record;
    std::vector<BYTE> copy(record.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), record.data(), record.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(record.size());
}
BENCHMARK(BM_CopyRecordBaseline);

void BM_GetPSWDisplay(benchmark::State& state) {
    Library& lib = Lib();
    if (!lib.pm.GetPSWDisplay) {
        state.SkipWithError("ZQR4WPMA.DLL did not load");
        return;
    }
    PSWDisplay display;
    for (auto _ : state) {
        lib.pm.GetPSWDisplay(lib.pm.module, 802, lib.record.data(), &display, 0, 0, "PRN", 1);
        benchmark::DoNotOptimize(&display);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GetPSWDisplay);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    double copy = capture.times["BM_CopyRecordBaseline"];
    double display = capture.times["BM_GetPSWDisplay"];
    if (copy > 0 && display > 0)
        bench::Ratio("PSM_GetPSWDisplay / copying the record", display / copy, bench::Goal::AtMost,
                     8);
    return 0;
}
