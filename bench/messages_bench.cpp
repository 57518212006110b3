// WM_COPYDATA of a 232-byte record to another process's window and its answer back (one
// SendMessage), and a 424-byte mailslot message written and read, against a raw round trip
// of 232 bytes over a Unix stream socket to another process, measured in the same run.
// Prints the ratios; the goal is at most 4.
#include <windows.h>

#include <benchmark/benchmark.h>

#include "capture.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "winsim/testlib.h"

namespace {

int g_raw_fd = -1;
HWND g_echo = nullptr;
HANDLE g_slot = INVALID_HANDLE_VALUE;
HANDLE g_writer = INVALID_HANDLE_VALUE;

void BM_RawSocketRoundTrip(benchmark::State& state) {
    char buf[232] = {};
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

void BM_CopyDataRoundTrip(benchmark::State& state) {
    char record[232];
    for (std::size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<char>(i);
    COPYDATASTRUCT cds{1, sizeof record, record};
    for (auto _ : state)
        if (SendMessageA(g_echo, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) == 0)
            state.SkipWithError("send");
}
BENCHMARK(BM_CopyDataRoundTrip);

void BM_MailslotWriteRead(benchmark::State& state) {
    char message[424] = {};
    char in[424];
    for (auto _ : state) {
        DWORD n = 0;
        if (!WriteFile(g_writer, message, sizeof message, &n, nullptr) ||
            !ReadFile(g_slot, in, sizeof in, &n, nullptr) || n != sizeof message)
            state.SkipWithError("mailslot");
    }
}
BENCHMARK(BM_MailslotWriteRead);

}  // namespace

int main(int argc, char** argv) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
    pid_t echo = fork();
    if (echo == 0) {
        close(pair[0]);
        char buf[512];
        ssize_t n;
        while ((n = read(pair[1], buf, sizeof buf)) > 0)
            if (write(pair[1], buf, static_cast<std::size_t>(n)) != n) break;
        _exit(0);
    }
    close(pair[1]);
    g_raw_fd = pair[0];

    winsim::testing::Machine machine;
    machine.InstallProgram("WINPROBE.EXE");
    machine.Attach();
    machine.Run("WINPROBE.EXE copydata-echo BenchEcho");
    if (!winsim::testing::WaitFor(
            [] { return (g_echo = FindWindowA("BenchEcho", nullptr)) != nullptr; })) {
        std::fprintf(stderr, "the echo window did not appear\n");
        return 1;
    }
    g_slot = CreateMailslotA("\\\\.\\mailslot\\bench", 0, MAILSLOT_WAIT_FOREVER, nullptr);
    g_writer = CreateFileA("\\\\.\\mailslot\\bench", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);

    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();

    double raw = capture.times["BM_RawSocketRoundTrip"];
    for (const char* name : {"BM_CopyDataRoundTrip", "BM_MailslotWriteRead"}) {
        if (raw > 0 && capture.times.count(name))
            std::printf("%s / raw socket round trip: %.2fx (goal <= 4x)\n", name,
                        capture.times[name] / raw);
    }
    CloseHandle(g_writer);
    CloseHandle(g_slot);
    machine.Detach();
    close(g_raw_fd);
    waitpid(echo, nullptr, 0);
    return 0;
}
