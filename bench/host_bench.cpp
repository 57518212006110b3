// A host round trip (SetEvent on a host event, and the protocol's Echo) against a raw round
// trip over a Unix stream socket to another process, measured in the same run. Prints the
// ratio; the goal is at most 3.
#include <windows.h>

#include <benchmark/benchmark.h>

#include "capture.h"
#include "ratio.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "winsim/internal/hostlink.h"
#include "raw_socket.h"
#include "winsim/testlib.h"

namespace {

bench::EchoChild* g_echo_child = nullptr;
HANDLE g_event = nullptr;

// The baseline: 16 bytes out, 16 bytes back, to an echoing child process.
void BM_RawSocketRoundTrip(benchmark::State& state) {
    g_echo_child->RoundTrips(state, 16);
}
BENCHMARK(BM_RawSocketRoundTrip);

void BM_HostSetEvent(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SetEvent(g_event));
}
BENCHMARK(BM_HostSetEvent);

void BM_HostEcho(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(winsim::hostlink::Call<winsim::proto::Echo>({1, 0}));
}
BENCHMARK(BM_HostEcho);

}  // namespace

int main(int argc, char** argv) {
    bench::EchoChild echo_child;
    if (!echo_child.ok()) return 1;
    g_echo_child = &echo_child;

    winsim::testing::Machine machine;
    machine.Attach();
    g_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();

    double raw = capture.times["BM_RawSocketRoundTrip"];
    for (const char* name : {"BM_HostSetEvent", "BM_HostEcho"}) {
        if (raw > 0 && capture.times.count(name))
            bench::Ratio(std::string(name) + " / raw socket round trip", capture.times[name] / raw,
                         bench::Goal::AtMost, 3);
    }
    CloseHandle(g_event);
    machine.Detach();
    return 0;
}
