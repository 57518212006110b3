// WM_COPYDATA of a 232-byte record to another process's window and its answer back (one
// SendMessage), and a 424-byte mailslot message written and read, against a raw round trip
// of 232 bytes over a Unix stream socket to another process, measured in the same run.
// Goals: at most 2 for the message, at most 1.5 for the mailslot.
//
// Socket hops, each a write by one process and a wake-up of another:
// - SendMessage between two processes made four on the sender's path when everything went
//   through the host: sender to host (the SendMessage request), host to receiver
//   (IncomingSend, pushed while the receiver pumps), receiver to host (ReplyMessage), host
//   to sender (the reply), and a fifth, the host's acknowledgement of the ReplyMessage to the
//   receiver. Then three: sender to host, host to receiver, and receiver to sender on the
//   sender's channel. Now, from the second send to a window on, it makes two, the lower
//   bound, the raw round trip itself: the sender writes the message to the receiver
//   thread's channel (the host introduced it after the first send) and the receiver writes
//   the answer to the sender's. The host hears of the send (DirectSendStarted) and of its
//   end (ReplyMessage) by notices off the sender's path, so it can still fail the send if
//   the receiver dies; the receiver reads its channel only while it pumps.
// - A mailslot write and read made four as well: writer to host and back (MailslotWrite), then
//   reader to host and back (MailslotRead). Now a local write is one datagram into the
//   mailslot's channel and the read takes it from there: no hop at all while the reader does
//   not wait (a reader that waits is woken by the host, which watches the channel). The host
//   still holds what comes from other machines and what overflows a full channel.
#include <windows.h>

#include <benchmark/benchmark.h>

#include "capture.h"
#include "ratio.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "raw_socket.h"
#include "winsim/testlib.h"

namespace {

bench::EchoChild* g_echo_child = nullptr;
HWND g_echo = nullptr;
HANDLE g_slot = INVALID_HANDLE_VALUE;
HANDLE g_writer = INVALID_HANDLE_VALUE;

void BM_RawSocketRoundTrip(benchmark::State& state) {
    g_echo_child->RoundTrips(state, 232);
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
    bench::EchoChild echo_child;
    if (!echo_child.ok()) return 1;
    g_echo_child = &echo_child;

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
    double copydata = capture.times["BM_CopyDataRoundTrip"];
    double mailslot = capture.times["BM_MailslotWriteRead"];
    if (raw > 0 && copydata > 0)
        bench::Ratio("cross-process WM_COPYDATA of 232 bytes and back / raw socket round trip",
                     copydata / raw, bench::Goal::AtMost, 2.0);
    if (raw > 0 && mailslot > 0)
        bench::Ratio("mailslot write and read of 424 bytes / raw socket round trip", mailslot / raw,
                     bench::Goal::AtMost, 1.5);
    CloseHandle(g_writer);
    CloseHandle(g_slot);
    machine.Detach();
    return 0;
}
