// A host round trip (SetEvent on a host event, and the protocol's Echo) against a raw round
// trip over a Unix stream socket to another process, measured in the same run. Prints the
// ratio; the goal is at most 3.
#include <windows.h>

#include <benchmark/benchmark.h>

#include "capture.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "winsim/internal/hostlink.h"
#include "winsim/testlib.h"

namespace {

int g_raw_fd = -1;
HANDLE g_event = nullptr;

// The baseline: 16 bytes out, 16 bytes back, to an echoing child process.
void BM_RawSocketRoundTrip(benchmark::State& state) {
    char buf[16] = {};
    for (auto _ : state) {
        if (write(g_raw_fd, buf, sizeof buf) != sizeof buf) state.SkipWithError("write");
        std::size_t got = 0;
        while (got < sizeof buf) {
            ssize_t n = read(g_raw_fd, buf + got, sizeof buf - got);
            if (n <= 0) {
                state.SkipWithError("read");
                return;
            }
            got += static_cast<std::size_t>(n);
        }
    }
}
BENCHMARK(BM_RawSocketRoundTrip);

void BM_HostSetEvent(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SetEvent(g_event));
}
BENCHMARK(BM_HostSetEvent);

void BM_HostEcho(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(winsim::hostlink::Call<winsim::proto::Echo>({1, 0}));
}
BENCHMARK(BM_HostEcho);

}  // namespace

int main(int argc, char** argv) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
    pid_t echo = fork();
    if (echo == 0) {
        close(pair[0]);
        char buf[256];
        ssize_t n;
        while ((n = read(pair[1], buf, sizeof buf)) > 0)
            if (write(pair[1], buf, static_cast<std::size_t>(n)) != n) break;
        _exit(0);
    }
    close(pair[1]);
    g_raw_fd = pair[0];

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
            std::printf("%s / raw socket round trip: %.2fx (goal <= 3x)\n", name, capture.times[name] / raw);
    }
    CloseHandle(g_event);
    machine.Detach();
    close(g_raw_fd);
    waitpid(echo, nullptr, 0);
    return 0;
}
