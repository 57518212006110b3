// RegQueryValueExA of an unchanged value (answered from the process's cache after a check of
// the shared change counters) against the same read done as a plain SQLite point query.
#include <windows.h>

#include <benchmark/benchmark.h>

#include "capture.h"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/registry.h"

namespace {

HKEY g_key = nullptr;

void BM_CachedQuery(benchmark::State& state) {
    for (auto _ : state) {
        DWORD value = 0, size = sizeof value;
        if (RegQueryValueExA(g_key, "Interval", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_CachedQuery);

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
    auto dir = std::filesystem::temp_directory_path() / ("winsim-reg-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    winsim::MachineConfig machine;
    machine.name = "BENCH";
    std::string error;
    if (!machine.Save(dir, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    winsim::SetCurrentMachineDirForTesting(dir);
    DWORD interval = 500;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\ZQR4W", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &g_key,
                        nullptr) != ERROR_SUCCESS ||
        RegSetValueExA(g_key, "Interval", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&interval), 4) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot prepare the registry\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench::Capture reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double cached = reporter.times["BM_CachedQuery"], sqlite = reporter.times["BM_SqliteQuery"];
    if (cached > 0 && sqlite > 0)
        std::printf("registry: cached RegQueryValueExA %.0f ns, SQLite point query %.0f ns: %.1f times faster\n",
                    cached, sqlite, sqlite / cached);
    RegCloseKey(g_key);
    winsim::SetCurrentMachineDirForTesting({});
    std::filesystem::remove_all(dir);
    return 0;
}
