// RegQueryValueExA of an unchanged value (answered from the process's cache after a check of
// the shared change counters) against the same read done as a plain SQLite point query, and
// against a host round trip (SetEvent) of the same machine.
#include <windows.h>

#include <benchmark/benchmark.h>

#include "capture.h"
#include "ratio.h"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/registry.h"
#include "winsim/testlib.h"

namespace {

// Both handles are set in main before the benchmarks run and closed after them; the loops only use
// them.
HKEY g_key = nullptr;
HANDLE g_event = nullptr;

// The event is manual-reset and nothing here resets or waits on it, so after the first call each
// SetEvent finds it already signalled. What is timed is the call itself, with no waiter to wake.
void BM_HostRoundTrip(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SetEvent(g_event));
}
BENCHMARK(BM_HostRoundTrip);

void BM_CachedQuery(benchmark::State& state) {
    for (auto _ : state) {
        // RegQueryValueExA takes the buffer's capacity in size and overwrites it with the length
        // of the data, so it is set again to 4 on every pass.
        DWORD value = 0, size = sizeof value;
        if (RegQueryValueExA(g_key, "Interval", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                             &size) != ERROR_SUCCESS)
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_CachedQuery);

// Reads the same key and value as BM_CachedQuery but through QueryValueUncached, so the two times
// differ by the way the value is fetched and not by what is fetched.
void BM_SqliteQuery(benchmark::State& state) {
    for (auto _ : state) {
        winsim::registry::Value value;
        if (winsim::registry::QueryValueUncached(g_key, "Interval", &value) != ERROR_SUCCESS)
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(value.data.data());
    }
}
BENCHMARK(BM_SqliteQuery);

}  // namespace

int main(int argc, char** argv) {
    winsim::testing::Machine machine({.name = "BENCH"});
    machine.Attach();
    g_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Written once, before any timing. No benchmark writes to the registry, so the value stays
    // unchanged while BM_CachedQuery reads it.
    DWORD interval = 500;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\ZQR4W", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &g_key, nullptr) != ERROR_SUCCESS ||
        RegSetValueExA(g_key, "Interval", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&interval),
                       4) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot prepare the registry\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench::Capture reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double cached = reporter.times["BM_CachedQuery"], sqlite = reporter.times["BM_SqliteQuery"];
    double host = reporter.times["BM_HostRoundTrip"];
    if (cached > 0 && sqlite > 0)
        std::printf("registry: cached RegQueryValueExA %.0f ns, SQLite point query %.0f ns\n",
                    cached, sqlite);
    bench::Ratio("cached RegQueryValueExA / SQLite point query", cached / sqlite);
    // With no goal passed, Ratio prints the figure as "no goal" and judges nothing: 200 ns cached
    // against 10000 ns for the host gives 0.02.
    if (cached > 0 && host > 0)
        bench::Ratio("cached RegQueryValueExA / host round trip", cached / host);
    // The handles were made while attached to the machine, so they are closed before Detach.
    RegCloseKey(g_key);
    CloseHandle(g_event);
    machine.Detach();
    return 0;
}
