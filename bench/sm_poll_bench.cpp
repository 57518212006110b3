// A status poll of a shared printer from a client computer, end to end: CLIENTPC's status
// manager (ZQR4WSMA.DLL, loaded by this process, which is the printer's status window on
// CLIENTPC) is asked to poll (SmPsw_StartPolling, as the status window does); its poll thread
// checks the binding and calls RpcPollStatus on PRINTSRV's remote status server (ZQR4WRPA.EXE),
// which relays the poll to PRINTSRV's spooler side; that sends the status by mailslot to
// CLIENTPC, where the status manager's reader reassembles it and hands it to the window as
// WM_COPYDATA. The baseline is a plain TCP round trip of the call's size between the two
// machines' addresses, measured in the same run; between them, the legs that explain the
// figure: the binding check every poll makes first, one registry write (what a poll's
// result value costs on the server when it changes: the spooler side writes it only then, and
// the remote status server clears it first only when it holds a failure; a poll after a done
// one writes nothing), and one RpcPollStatus call alone. The call and the full road are timed
// at the machines' real speed (time scale 1) and with the network's clock running 20 times as
// fast (time scale 20). The road has fixed waits of its own that no implementation may cut:
// the client's mailslot reader checks its mailslot every 10 ms, and the spooler side sleeps
// 1 ms after each fragment it writes. They are the only waits on the road that run on the
// machines' clock, so a figure taken at time scale s is work + waits / s; the two scales give
// both parts: waits = (T1 - T20) * 20 / 19 (their own leg, at real speed) and
// work = (20 * T20 - T1) / 19, the road with the fixed waits taken out. Goal: that work
// within 5 times the TCP round trip. Nothing is asserted on time.
#include <benchmark/benchmark.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StatusRpc.h"
#include "StatusRpc_def.h"
#include "bin_dir.h"
#include "capture.h"
#include "ratio.h"
#include "printer_status_record.h"
#include "simulated_printer.h"
#include "sm_logic.h"
#include "spl_port_entry.h"
#include "status_manager_names.h"
#include "status_slot_message.h"
#include "tcp_echo.h"
#include "winsim/internal/rpc.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace {

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char kPrinter[] = "Kavro";
const char kShare[] = "KAVRO";
const char kRemotePrinter[] = "\\\\PRINTSRV\\KAVRO";
const WCHAR kShareWide[] = u"KAVRO";
const WCHAR kClientWide[] = u"CLIENTPC";
const double kSetupScale = 20;
// The direct calls name a client kind that no reader on CLIENTPC takes: the server does all
// of a poll's work and its mailslot messages are dropped on arrival.
const LONG kBenchClientKind = 7;
// Long enough that only the polls the benchmark asks for are made.
const DWORD kPollingInterval = 3600000;

typedef BOOL(WINAPI* PFN_OPEN)(HWND, LPSTR, LPSTR, PswPrinterContext**);
typedef BOOL(WINAPI* PFN_CONTEXT)(PswPrinterContext*);

fs::path BinDir() {
    return fs::path(std::getenv("ZQR4W_BIN_DIR"));
}

struct Road {
    Machine* server = nullptr;
    RPC_BINDING_HANDLE binding = nullptr;
    std::unique_ptr<bench::TcpEcho> echo;
    HWND window = nullptr;
    HMODULE library = nullptr;
    PswPrinterContext* context = nullptr;
    PFN_CONTEXT startPolling = nullptr;
    PFN_CONTEXT closePrinter = nullptr;
    std::size_t requestBytes = 0, replyBytes = 0;
};
Road g_road;

// What the status window has received, and when the last status came.
std::atomic<unsigned> g_statuses{0}, g_shortStatuses{0};
Clock::time_point g_statusTime;
std::vector<BYTE> g_lastStatus;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (copy->dwData == kPswCopyStatus && copy->cbData >= sizeof(PrinterStatusRecord)) {
            g_statusTime = Clock::now();
            auto* bytes = static_cast<const BYTE*>(copy->lpData);
            g_lastStatus.assign(bytes, bytes + copy->cbData);
            ++g_statuses;
        } else if (copy->dwData == kPswCopyShortStatus) {
            ++g_shortStatuses;
        }
        return TRUE;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Handles this thread's messages until the window has `count` statuses.
bool WaitForStatus(unsigned count, std::chrono::milliseconds timeout = 10s) {
    auto end = Clock::now() + timeout;
    MSG msg;
    while (g_statuses < count) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (g_statuses >= count) break;
        if (Clock::now() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    return true;
}

// A poll's call may still be on its way back when its status has arrived; the next poll
// starts only when the poll thread is out of the call.
bool WaitForPollThread(std::chrono::milliseconds timeout = 10s) {
    auto end = Clock::now() + timeout;
    while (g_road.context->lBindingUsers > 0) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(20us);
    }
    return true;
}

void BM_TcpRoundTrip(benchmark::State& state) {
    g_road.echo->RoundTrips(state);
}
BENCHMARK(BM_TcpRoundTrip)->UseRealTime();

// What each poll does before its call: the endpoint check and the server's listening check.
void BM_BindingCheck(benchmark::State& state) {
    for (auto _ : state) {
        if (RpcEpResolveBinding(g_road.binding, StatusRpc_v1_0_c_ifspec) != RPC_S_OK ||
            RpcMgmtIsServerListening(g_road.binding) != RPC_S_OK) {
            state.SkipWithError("the remote status server does not answer");
            break;
        }
    }
}
BENCHMARK(BM_BindingCheck)->UseRealTime();

// One registry write, as a poll's result value costs on the server when it changes; here on
// CLIENTPC's registry.
void BM_RegistryWrite(benchmark::State& state) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\PollBench", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        state.SkipWithError("cannot create the key");
        return;
    }
    DWORD n = 0;
    for (auto _ : state) {
        ++n;
        if (RegSetValueExA(key, "Result", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n),
                           sizeof n) != ERROR_SUCCESS) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegistryWrite)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One RpcPollStatus, from the call to its answer; the server relays it to its spooler side,
// which writes the status to CLIENTPC's mailslots before the answer goes back.
void BM_PollCall(benchmark::State& state) {
    g_road.server->SetTimeScale(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        small done = 0;
        RpcTryExcept {
            done = RpcPollStatus(g_road.binding, 0, kBenchClientKind, kShareWide, kClientWide);
        }
        RpcExcept(1) {
            done = 0;
        }
        RpcEndExcept;
        if (!done) {
            state.SkipWithError("the poll was not done");
            break;
        }
    }
    g_road.server->SetTimeScale(kSetupScale);
}
BENCHMARK(BM_PollCall)->Arg(1)->Arg(20)->UseRealTime()->Unit(benchmark::kMicrosecond);

// From the request to poll until the status is in the window. Argument: the time scale.
void BM_PollToWindow(benchmark::State& state) {
    g_road.server->SetTimeScale(static_cast<double>(state.range(0)));
    if (!WaitForPollThread()) state.SkipWithError("the poll thread is stuck in a call");
    for (auto _ : state) {
        unsigned seen = g_statuses;
        auto start = Clock::now();
        g_road.startPolling(g_road.context);
        if (!WaitForStatus(seen + 1)) {
            state.SkipWithError("no status reached the window");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(g_statusTime - start).count());
        if (!WaitForPollThread()) {
            state.SkipWithError("the poll thread is stuck in a call");
            break;
        }
    }
    g_road.server->SetTimeScale(kSetupScale);
}
BENCHMARK(BM_PollToWindow)->Arg(1)->Arg(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

void SetClientOption(LPCSTR value, DWORD data) {
    char path[1024];
    HKEY key;
    if (!PrinterSubKeyPath(kRemotePrinter, kOptionSubKey, path, sizeof path) ||
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
}

// The bytes of a poll's request frame and of its answer's.
void MeasureCallSize() {
    const WCHAR* share = kShareWide;
    const WCHAR* client = kClientWide;
    LONG sequence = 0, kind = kBenchClientKind;
    void* args[] = {&sequence, &kind, &share, &client};
    winsim::rpc::Bytes request, reply;
    winsim::rpc::MarshalBody(statusrpc::kProcs[1], winsim::rpc::NdrSide::Request, args, 0, request);
    winsim::rpc::MarshalBody(statusrpc::kProcs[1], winsim::rpc::NdrSide::Reply, args, 1, reply);
    g_road.requestBytes = sizeof(winsim::rpc::FrameHeader) + request.size();
    g_road.replyBytes = sizeof(winsim::rpc::FrameHeader) + reply.size();
}

// A running print server sharing the printer, and this process as the printer's status window
// on the client, its first status received. An empty answer: ready.
std::string SetUp(Network& net, std::unique_ptr<zqr4w::printer::SimulatedPrinter>& printer) {
    for (const char* f : {"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL",
                          "ZQR4WRPA.EXE", "zqr4w-printer", "winsim"})
        if (!fs::exists(BinDir() / f)) return std::string(f) + " is not built";
    Machine& server = net.Add({.name = "PRINTSRV", .time_scale = kSetupScale, .start = false});
    Machine& client = net.Add({.name = "CLIENTPC", .time_scale = kSetupScale, .start = false});
    g_road.server = &server;
    spool::InstallFamily(server, {{kPrinter, "LPT1:", kShare}});
    spool::InstallFamily(client, {});
    server.Start();
    client.Start();
    printer = std::make_unique<zqr4w::printer::SimulatedPrinter>(server.Dir(), "LPT1:");
    std::string error;
    if (!printer->Start(BinDir() / "zqr4w-printer", {"--speed", "4"}, &error)) return error;
    if (!spool::WaitForSpooler(server, 30s) || !spool::WaitForSpooler(client, 30s))
        return "a spooler did not start";

    MeasureCallSize();
    g_road.echo = std::make_unique<bench::TcpEcho>(server.Config().addresses.front(),
                                                   client.Config().addresses.front(),
                                                   g_road.requestBytes, g_road.replyBytes);
    if (!g_road.echo->ok()) return "the echo process did not come up";

    client.Attach();
    RpcBindingFromStringBindingA(
        reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_ip_tcp:PRINTSRV")), &g_road.binding);
    if (!WaitFor(
            [] {
                return RpcEpResolveBinding(g_road.binding, StatusRpc_v1_0_c_ifspec) == RPC_S_OK &&
                       RpcMgmtIsServerListening(g_road.binding) == RPC_S_OK;
            },
            30s))
        return "the remote status server does not listen";

    SetClientOption(kOptPollingInterval1, kPollingInterval);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = kPswWindowClass;
    if (!RegisterClassA(&wc)) return "cannot register the status window class";
    g_road.window = CreateWindowExA(0, kPswWindowClass, kRemotePrinter, WS_OVERLAPPEDWINDOW, 0, 0,
                                    200, 100, nullptr, nullptr, nullptr, nullptr);
    g_road.library = LoadLibraryA(kStatusManagerFileName);
    if (!g_road.window || !g_road.library) return "no window or no status manager";
    auto open = reinterpret_cast<PFN_OPEN>(
        reinterpret_cast<void*>(GetProcAddress(g_road.library, "SmPsw_OpenPrinter")));
    g_road.startPolling = reinterpret_cast<PFN_CONTEXT>(
        reinterpret_cast<void*>(GetProcAddress(g_road.library, "SmPsw_StartPolling")));
    g_road.closePrinter = reinterpret_cast<PFN_CONTEXT>(
        reinterpret_cast<void*>(GetProcAddress(g_road.library, "SmPsw_ClosePrinter")));
    if (!open || !g_road.startPolling || !g_road.closePrinter) return "missing exports";
    std::string name = kRemotePrinter;
    if (!open(g_road.window, name.data(), nullptr, &g_road.context) || !g_road.context)
        return "SmPsw_OpenPrinter failed";
    // The open polls at once.
    if (!WaitForStatus(1, 30s)) return "the first status did not reach the window";
    return "";
}

void TearDown() {
    if (g_road.context) g_road.closePrinter(g_road.context);
    if (g_road.library) FreeLibrary(g_road.library);
    if (g_road.window) DestroyWindow(g_road.window);
    if (g_road.binding) RpcBindingFree(&g_road.binding);
    g_road.echo.reset();
}

}  // namespace

int main(int argc, char** argv) {
    bench::DefaultBinDir();
    benchmark::Initialize(&argc, argv);
    Network net;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer;
    std::string error = SetUp(net, printer);
    if (!error.empty()) {
        std::printf("sm_poll_bench: %s\n", error.c_str());
        TearDown();
        return 0;
    }
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();

    DWORD slotBytes = 0;
    BYTE* slot = StatusToSlotForm(g_lastStatus.data(), static_cast<DWORD>(g_lastStatus.size()), 932,
                                  &slotBytes);
    SmFree(slot);
    double tcp = capture.times["BM_TcpRoundTrip/real_time"];
    std::printf("a poll: %zu bytes out, %zu back; its status: %zu bytes, %u mailslot fragments\n",
                g_road.requestBytes, g_road.replyBytes, g_lastStatus.size(),
                static_cast<unsigned>(SlotFragmentCount(slotBytes)));
    struct Leg {
        const char* name;
        const char* text;
        double unit;  // ns per the benchmark's time unit
    };
    const Leg legs[] = {
        {"BM_BindingCheck/real_time", "binding check (each poll's first round trip)", 1},
        {"BM_RegistryWrite/real_time", "one registry write", 1e3},
        {"BM_PollCall/1/real_time", "RpcPollStatus alone, time scale 1", 1e3},
        {"BM_PollCall/20/real_time", "RpcPollStatus alone, time scale 20", 1e3},
        {"BM_PollToWindow/1/manual_time", "poll to the window, time scale 1", 1e3},
        {"BM_PollToWindow/20/manual_time", "poll to the window, time scale 20", 1e3},
    };
    if (tcp > 0) {
        std::printf("TCP round trip between the machines' addresses: %.1f us\n", tcp / 1e3);
        auto print = [tcp](const char* text, double t) {
            std::printf("%s: %.1f us, %.1fx the TCP round trip\n", text, t / 1e3, t / tcp);
        };
        for (const Leg& leg : legs) {
            double t = capture.times[leg.name] * leg.unit;
            if (t > 0) print(leg.text, t);
        }
        // The figures of one leg at time scales 1 and 20 split into the fixed waits and the
        // work: t(s) = work + waits / s.
        struct Split {
            const char* leg;  // the benchmark, without its argument and time kind
            const char* kind;
            const char* waits;
            const char* work;
            bool judged;  // the goal's figure
        };
        const Split splits[] = {
            {"BM_PollCall", "real_time", "fixed waits in RpcPollStatus (1 ms after each fragment)",
             "RpcPollStatus without its fixed waits", false},
            {"BM_PollToWindow", "manual_time",
             "fixed waits on the road (reader's 10 ms checks, 1 ms a fragment)",
             "poll to the window without its fixed waits", true},
        };
        for (const Split& split : splits) {
            auto at = [&](int scale) {
                return capture.times[std::string(split.leg) + "/" + std::to_string(scale) + "/" +
                                     split.kind] *
                       1e3;
            };
            double t1 = at(1), t20 = at(20);
            if (t1 <= 0 || t20 <= 0) continue;
            print(split.waits, (t1 - t20) * 20 / 19);
            double work = (20 * t20 - t1) / 19;
            print(split.work, work);
            if (split.judged)
                bench::Ratio("poll to the window without its fixed waits / TCP round trip",
                             work / tcp, bench::Goal::AtMost, 5);
        }
    }
    // A silence report of the reader (60 s of machine time without a message) while the other
    // legs ran comes as a short status.
    if (g_shortStatuses)
        std::printf("short statuses the window received: %u\n", g_shortStatuses.load());
    TearDown();
    return 0;
}

#else

int main() {
    std::printf("sm_poll_bench: the spooler test library or the simulated printer is not built\n");
    return 0;
}

#endif
