// One RPC call round trip from a process of one machine to a server process of another
// (RPCPROBE.EXE, over ncacn_ip_tcp), against a plain TCP round trip of the same size between
// the same two addresses, to an echo process.
#include <rpc.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bin_dir.h"
#include "capture.h"
#include "ratio.h"
#include "tcp_echo.h"

#define PROBE_CLIENT_ONLY
#include "../winsim/tests/rpc_probe.h"
#include "winsim/internal/rpc.h"
#include "winsim/testlib.h"

namespace {

// What ProbeAdd moves: a frame header and two longs out, a header and one long back.
constexpr std::size_t kRequestBytes = sizeof(winsim::rpc::FrameHeader) + 8;
constexpr std::size_t kReplyBytes = sizeof(winsim::rpc::FrameHeader) + 4;

RPC_BINDING_HANDLE g_binding = nullptr;
std::unique_ptr<bench::TcpEcho> g_echo;

void BM_RpcCall(benchmark::State& state) {
    LONG n = 0;
    for (auto _ : state) {
        n = ProbeAdd(g_binding, n, 1);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RpcCall);

void BM_TcpRoundTrip(benchmark::State& state) {
    g_echo->RoundTrips(state);
}
BENCHMARK(BM_TcpRoundTrip);

}  // namespace

int main(int argc, char** argv) {
    bench::DefaultBinDir();
    using namespace winsim::testing;
    Network net;
    Machine& server = net.Add({.name = "PRINTSRV"});
    Machine& client = net.Add({.name = "CLIENTPC"});
    server.InstallProgram("RPCPROBE.EXE");
    server.Run("RPCPROBE.EXE serve");

    g_echo = std::make_unique<bench::TcpEcho>(server.Config().addresses.front(),
                                              client.Config().addresses.front(), kRequestBytes,
                                              kReplyBytes);

    client.Attach();
    RpcBindingFromStringBindingA(
        reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_ip_tcp:PRINTSRV")), &g_binding);
    if (!WaitFor([] { return RpcEpResolveBinding(g_binding, probe::Spec()) == RPC_S_OK; }) ||
        !g_echo->ok()) {
        std::fprintf(stderr, "the RPC server or the echo process did not come up\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    bench::Capture reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double rpc = reporter.times["BM_RpcCall"], tcp = reporter.times["BM_TcpRoundTrip"];
    if (rpc > 0 && tcp > 0) {
        std::printf("rpc: a call round trip %.0f ns, a plain TCP round trip %.0f ns\n", rpc, tcp);
        bench::Ratio("RPC call round trip / TCP round trip", rpc / tcp);
    }
    RpcBindingFree(&g_binding);
    g_echo.reset();
    client.Detach();
    return 0;
}
