// One RPC call round trip from a process of one machine to a server process of another
// (RPCPROBE.EXE, over ncacn_ip_tcp), against a plain TCP round trip of the same size between
// the same two addresses, to an echo process.
#include <rpc.h>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#define PROBE_CLIENT_ONLY
#include "../winsim/tests/rpc_probe.h"
#include "winsim/internal/rpc.h"
#include "winsim/testlib.h"

namespace {

// What ProbeAdd moves: a frame header and two longs out, a header and one long back.
constexpr std::size_t kRequestBytes = sizeof(winsim::rpc::FrameHeader) + 8;
constexpr std::size_t kReplyBytes = sizeof(winsim::rpc::FrameHeader) + 4;

RPC_BINDING_HANDLE g_binding = nullptr;
int g_echo = -1;

bool Exact(int fd, void* p, std::size_t n, bool send) {
    auto* b = static_cast<uint8_t*>(p);
    while (n > 0) {
        ssize_t r = send ? ::send(fd, b, n, MSG_NOSIGNAL) : ::recv(fd, b, n, 0);
        if (r <= 0) return false;
        b += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void BM_RpcCall(benchmark::State& state) {
    LONG n = 0;
    for (auto _ : state) {
        n = ProbeAdd(g_binding, n, 1);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RpcCall);

void BM_TcpRoundTrip(benchmark::State& state) {
    uint8_t request[kRequestBytes] = {1}, reply[kReplyBytes];
    for (auto _ : state) {
        if (!Exact(g_echo, request, sizeof request, true) ||
            !Exact(g_echo, reply, sizeof reply, false))
            state.SkipWithError("echo failed");
    }
}
BENCHMARK(BM_TcpRoundTrip);

class Capture : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// The echo process: takes one connection on address, answers each request with a reply.
pid_t StartEcho(const std::string& address, uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0)
        return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    pid_t pid = ::fork();
    if (pid != 0) {
        ::close(fd);
        return pid;
    }
    int c = ::accept(fd, nullptr, nullptr);
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t request[kRequestBytes], reply[kReplyBytes] = {2};
    while (Exact(c, request, sizeof request, false) && Exact(c, reply, sizeof reply, true)) {
    }
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // The machines' programs are beside the benchmarks, in the build's bin folder.
    if (!std::getenv("ZQR4W_BIN_DIR")) {
        auto bin = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
        ::setenv("ZQR4W_BIN_DIR", bin.c_str(), 1);
    }
    using namespace winsim::testing;
    Network net;
    Machine& server = net.Add({.name = "PRINTSRV"});
    Machine& client = net.Add({.name = "CLIENTPC"});
    server.InstallProgram("RPCPROBE.EXE");
    server.Run("RPCPROBE.EXE serve");

    uint16_t port = 0;
    pid_t echo = StartEcho(server.Config().addresses.front(), &port);
    if (echo < 0) {
        std::fprintf(stderr, "cannot start the echo process\n");
        return 1;
    }
    g_echo = winsim::rpc::ConnectTcp(server.Config().addresses.front(), port,
                                     client.Config().addresses.front());

    client.Attach();
    RpcBindingFromStringBindingA(
        reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_ip_tcp:PRINTSRV")), &g_binding);
    if (!WaitFor([] { return RpcEpResolveBinding(g_binding, probe::Spec()) == RPC_S_OK; }) ||
        g_echo < 0) {
        std::fprintf(stderr, "the RPC server or the echo process did not come up\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    Capture reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double rpc = reporter.times["BM_RpcCall"], tcp = reporter.times["BM_TcpRoundTrip"];
    if (rpc > 0 && tcp > 0)
        std::printf(
            "rpc: a call round trip %.0f ns, a plain TCP round trip %.0f ns: %.2f times the TCP "
            "round trip\n",
            rpc, tcp, rpc / tcp);
    RpcBindingFree(&g_binding);
    ::close(g_echo);
    ::waitpid(echo, nullptr, 0);
    client.Detach();
    return 0;
}
