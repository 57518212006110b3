// Mailslot fan-out of one status as the number of client contexts of a shared printer in push
// mode grows (1, 10, 100), against one 360-byte mailslot write to the workgroup measured in
// the same run. Prints the time per client context against the single-context case (the goal
// is linear growth: a ratio of at most 1.2) and the single case against the plain write.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "ratio.h"
#include "sm_internal.h"
#include "status_record_builder.h"
#include "status_slot_message.h"
#include "winsim/testlib.h"

namespace {

SplPrinterRecord* g_record = nullptr;
SplPortEntry* g_entry = nullptr;

// Client contexts of kinds 1..count (each names its own mailslot by the printer name).
PswPrinterContext* MakeContexts(int count) {
    while (g_sm.contexts) DeletePswContext(g_sm.contexts);
    PswPrinterContext* first = nullptr;
    for (int kind = 1; kind <= count; ++kind) {
        PswPrinterContext* c = CreatePswContext("Color 1", "LPT1:", static_cast<DWORD>(kind));
        if (!first) first = c;
    }
    return first;
}

void BM_OneSlotWrite(benchmark::State& state) {
    StatusSlotMessage message = {};
    for (auto _ : state)
        SmWriteSlotMessage("\\\\*\\mailslot\\PC1\\ZOL1\\bench!!z", &message, sizeof message);
}
BENCHMARK(BM_OneSlotWrite)->UseRealTime();

void BM_FanOut(benchmark::State& state) {
    PswPrinterContext* first = MakeContexts(static_cast<int>(state.range(0)));
    for (auto _ : state) FanOutToSlotClients("*", g_record, g_entry, first);
}
BENCHMARK(BM_FanOut)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    winsim::testing::Machine machine(winsim::testing::MachineOptions{.name = "PC1"});
    machine.Attach();
    SmProcessAttach(NULL);
    SmReadComputerIdentity();
    AddPrinterRecord("Color 1", "LPT1:");
    g_record = FindPrinterRecord("Color 1");
    g_entry = EnsurePortEntry("Color 1", "LPT1:");
    g_record->dwPushMode = 1;
    SetPrinterShare(g_record, "COLOR1");
    StatusValues v;
    v.printerStatus = 802;
    v.currentJob = {JOB_ITEM_PRINTING, 7, 0, 3, 1, "\\\\PC2", "alice", "report.doc"};
    v.jobs = {v.currentJob};
    auto bytes = BuildPrinterStatusRecord(v);
    SmReplaceEntryStatus(
        g_entry, SmNewStatusCopy(bytes.data(), static_cast<DWORD>(bytes.size()), GetTickCount()));

    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();

    double one = capture.times["BM_FanOut/1/real_time"];
    double write = capture.times["BM_OneSlotWrite/real_time"];
    for (int n : {10, 100}) {
        char name[64];
        std::snprintf(name, sizeof name, "BM_FanOut/%d/real_time", n);
        if (one > 0 && capture.times.count(name))
            bench::Ratio("fan-out to " + std::to_string(n) + " contexts / (" + std::to_string(n) +
                             " x one context)",
                         capture.times[name] / (n * one), bench::Goal::AtMost, 1.2);
    }
    if (write > 0 && one > 0)
        bench::Ratio("fan-out to one context (" + std::to_string(bytes.size()) +
                         "-byte status) / one slot write",
                     one * 1e6 / write);
    while (g_sm.printers) RemovePrinterAtTerminate(g_sm.printers);
    while (g_sm.contexts) DeletePswContext(g_sm.contexts);
    SmProcessDetach();
    machine.Detach();
    return 0;
}
