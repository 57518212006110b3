// One device request from the status window's side to the printer and back: this process,
// attached to a machine whose spooler runs the family over the simulated printer, loads the
// status manager (ZQR4WSMA.DLL) as the status window does, opens the printer and asks it for
// its configuration (code 2) through SmPsw_DeviceRequest2: under the device-request mutex and
// in a new shared memory, the request goes as WM_COPYDATA to the spooler side's hidden
// window, which calls the extension monitor, which sends it to the printer through the port
// and waits for the answer; the answer comes back through the shared memory. The baseline is
// a host round trip (SetEvent) of the same machine, measured in the same run; between them,
// the legs that explain the figure: a WM_COPYDATA to the hidden window that the spooler side
// does nothing with (request 7), a request whose printer answers at once with an error (an
// unknown code), and an engine parameter read (code 33, the service settings dialog's). No
// wait on the road runs on the machine's clock; the machine runs at its real speed (time
// scale 1), as a user's does. Goal: the request within 20 host round trips. Nothing is
// asserted on time.
#include <benchmark/benchmark.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bin_dir.h"
#include "capture.h"
#include "device_requests.h"
#include "hidden_window.h"
#include "ratio.h"
#include "simulated_printer.h"
#include "spl_port_entry.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace {

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace std::chrono_literals;

const char kPrinter[] = "Color1";
const DWORD kReadDeviceConfig = DEVREQ_READ_DEVICE_CONFIG;
const DWORD kUnknownCode = 9999;
const DWORD kRequestDoesNothing = 7;

struct Context;
typedef BOOL(WINAPI* PFN_OPEN2)(LPSTR, LPSTR, Context**);
typedef BOOL(WINAPI* PFN_CLOSE2)(Context*);
typedef BOOL(WINAPI* PFN_DEV2)(Context*, DWORD, LPVOID, DWORD, LPVOID, LPDWORD);

struct Road {
    HANDLE event = nullptr;
    HWND hidden = nullptr;
    HMODULE library = nullptr;
    Context* context = nullptr;
    PFN_CLOSE2 close = nullptr;
    PFN_DEV2 request = nullptr;
};
Road g_road;

template <typename T>
T Export(const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(g_road.library, name)));
}

fs::path BinDir() {
    return fs::path(std::getenv("ZQR4W_BIN_DIR"));
}

void BM_HostRoundTrip(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SetEvent(g_road.event));
}
BENCHMARK(BM_HostRoundTrip)->UseRealTime();

// The request's way to the spooler side and back, without the device.
void BM_HiddenWindowCopyData(benchmark::State& state) {
    BYTE record[32] = {};
    COPYDATASTRUCT copy = {kRequestDoesNothing, sizeof record, record};
    for (auto _ : state)
        SendMessageA(g_road.hidden, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}
BENCHMARK(BM_HiddenWindowCopyData)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What the requester does around its request: the device-request mutex, a new shared memory,
// its view, and all of it closed again.
void BM_SharedMemoryRound(benchmark::State& state) {
    for (auto _ : state) {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, "ZQR4W DeviceRequest Mapped File Mutex");
        WaitForSingleObject(mutex, INFINITE);
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            0x8018, "ZQR4W DeviceRequest Mapped File");
        void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}
BENCHMARK(BM_SharedMemoryRound)->UseRealTime()->Unit(benchmark::kMicrosecond);

void DeviceRequest(benchmark::State& state, DWORD code, bool answered) {
    BYTE out[32];
    for (auto _ : state) {
        DWORD size = sizeof out;
        BOOL ok = g_road.request(g_road.context, code, nullptr, 0, out, &size);
        if (ok != (answered ? TRUE : FALSE)) {
            state.SkipWithError("the printer did not answer as expected");
            break;
        }
    }
}

// A code the printer does not know: it answers at once with an error.
void BM_DeviceRequestRefused(benchmark::State& state) {
    DeviceRequest(state, kUnknownCode, false);
}
BENCHMARK(BM_DeviceRequestRefused)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DeviceRequest(benchmark::State& state) {
    DeviceRequest(state, kReadDeviceConfig, true);
}
BENCHMARK(BM_DeviceRequest)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One engine parameter read (code 33), as the service settings dialog makes 23 of when it
// opens: its first item.
void BM_EngineParameterRead(benchmark::State& state) {
    EngineParameterHeader header = {2, 10, 0, 1, 3, 20, 1, 0};
    WORD value = 0;
    for (auto _ : state) {
        DWORD size = sizeof value;
        if (!g_road.request(g_road.context, DEVREQ_READ_ENGINE_PARAMETER, &header, sizeof header,
                            &value, &size)) {
            state.SkipWithError("the engine parameter read failed");
            break;
        }
    }
}
BENCHMARK(BM_EngineParameterRead)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The machine with the family's printer on LPT1: and its simulated printer, and this process
// on it with the printer opened. An empty answer: ready.
std::string SetUp(std::unique_ptr<Machine>& machine,
                  std::unique_ptr<zqr4w::printer::SimulatedPrinter>& printer) {
    for (const char* f : {"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL",
                          "zqr4w-printer"})
        if (!fs::exists(BinDir() / f)) return std::string(f) + " is not built";
    machine = std::make_unique<Machine>(MachineOptions{.edition = "98", .start = false});
    spool::InstallFamily(*machine, {{kPrinter, "LPT1:"}});
    machine->Start();
    printer = std::make_unique<zqr4w::printer::SimulatedPrinter>(machine->Dir(), "LPT1:");
    std::string error;
    if (!printer->Start(BinDir() / "zqr4w-printer", {}, &error)) return error;
    if (!spool::WaitForSpooler(*machine, 30s)) return "the spooler did not start";
    machine->Attach();
    g_road.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_road.library = LoadLibraryA(kStatusManagerFileName);
    if (!g_road.event || !g_road.library) return "no event or no status manager";
    auto open = Export<PFN_OPEN2>("SmPsw_OpenPrinter2");
    g_road.close = Export<PFN_CLOSE2>("SmPsw_ClosePrinter2");
    g_road.request = Export<PFN_DEV2>("SmPsw_DeviceRequest2");
    if (!open || !g_road.close || !g_road.request) return "missing exports";
    std::string name = kPrinter;
    if (!open(name.data(), nullptr, &g_road.context) || !g_road.context)
        return "SmPsw_OpenPrinter2 failed";
    g_road.hidden = ReadPublishedHiddenWindow();
    if (!g_road.hidden) return "no hidden window";
    // The printer's device opens with the spooler side's first look at the printer.
    BYTE out[32];
    if (!WaitFor(
            [&] {
                DWORD size = sizeof out;
                return g_road.request(g_road.context, kReadDeviceConfig, nullptr, 0, out,
                                      &size) != FALSE;
            },
            30s))
        return "the printer does not answer device requests";
    return "";
}

void TearDown(std::unique_ptr<Machine>& machine) {
    if (g_road.context) g_road.close(g_road.context);
    if (g_road.library) FreeLibrary(g_road.library);
    if (g_road.event) CloseHandle(g_road.event);
    if (machine) machine->Detach();
}

}  // namespace

int main(int argc, char** argv) {
    bench::DefaultBinDir();
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<Machine> machine;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer;
    std::string error = SetUp(machine, printer);
    if (!error.empty()) {
        std::printf("sw_devreq_bench: %s\n", error.c_str());
        TearDown(machine);
        return 0;
    }
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();

    double host = capture.times["BM_HostRoundTrip/real_time"];
    if (host > 0) {
        std::printf("host round trip: %.1f us\n", host / 1e3);
        const struct {
            const char* name;
            const char* text;
        } legs[] = {
            {"BM_HiddenWindowCopyData/real_time", "WM_COPYDATA to the hidden window"},
            {"BM_SharedMemoryRound/real_time", "the requester's mutex and shared memory"},
            {"BM_DeviceRequestRefused/real_time", "device request the printer refuses"},
            {"BM_DeviceRequest/real_time", "device request (configuration)"},
            {"BM_EngineParameterRead/real_time", "engine parameter read"},
        };
        for (const auto& leg : legs) {
            double t = capture.times[leg.name] * 1e3;
            if (t > 0)
                std::printf("%s: %.1f us, %.1fx the host round trip\n", leg.text, t / 1e3,
                            t / host);
        }
        double request = capture.times["BM_DeviceRequest/real_time"] * 1e3;
        if (request > 0)
            bench::Ratio("device request to the printer and back / host round trip",
                         request / host, bench::Goal::AtMost, 20);
    }
    TearDown(machine);
    return 0;
}

#else

int main() {
    std::printf("sw_devreq_bench: winsim's spooler test library is not in this build\n");
    return 0;
}

#endif
