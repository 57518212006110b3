// A job stream through LmWritePort's framing into a sink extension monitor (page blocks
// reserved, committed packet by packet and handed over), against memcpy of the same bytes in
// the same run. The goal is at least a quarter of memcpy's throughput.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "ratio.h"
#include "tests/lm_fakes.h"

namespace {

constexpr size_t kWrite = 4096;  // the spooler's write size

// 16 pages of about 1 MB each, in 64 KB data packets with 32-bit lengths.
const std::vector<BYTE>& JobStream() {
    static const std::vector<BYTE> stream = [] {
        std::vector<BYTE> out = lmtest::JobHeader(1, 0, 0);
        for (int page = 0; page < 16; ++page) {
            out = lmtest::Concat({out, lmtest::PageStart(), lmtest::PageHeader(1000, 1000)});
            for (int k = 0; k < 16; ++k)
                out = lmtest::Concat({out, lmtest::Data32(0x8100, 65536, BYTE(k))});
            out = lmtest::Concat({out, lmtest::Packet(LM_OP_PAGE_END)});
        }
        return lmtest::Concat({out, lmtest::Packet(LM_OP_JOB_END)});
    }();
    return stream;
}

void BM_LmWritePort(benchmark::State& state) {
    const std::vector<BYTE>& stream = JobStream();
    for (auto _ : state) {
        lmtest::PortHarness h;
        h.Emon().sink = true;
        for (size_t at = 0; at < stream.size(); at += kWrite) {
            DWORD n = DWORD(std::min(kWrite, stream.size() - at)), written = 0;
            if (!LmWritePort(h.port, const_cast<BYTE*>(stream.data()) + at, n, &written)) {
                state.SkipWithError("LmWritePort failed");
                break;
            }
        }
        h.EndDoc();
        benchmark::DoNotOptimize(h.Emon().bytesWritten);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
}
BENCHMARK(BM_LmWritePort)->Unit(benchmark::kMillisecond);

// The same bytes in the same write sizes, copied once into a page-sized buffer (where the
// language monitor's page block would be).
void BM_Memcpy(benchmark::State& state) {
    const std::vector<BYTE>& stream = JobStream();
    constexpr size_t kPage = 16 * 65536;
    std::vector<BYTE> target(kPage + kWrite);
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kWrite)
            memcpy(target.data() + at % kPage, stream.data() + at,
                   std::min(kWrite, stream.size() - at));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::Capture reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double lm = reporter.times["BM_LmWritePort"], copy = reporter.times["BM_Memcpy"];
    if (lm > 0 && copy > 0)
        bench::Ratio("LmWritePort framing throughput / memcpy's", copy / lm, bench::Goal::AtLeast,
                     0.25);
    return 0;
}
