// The drawing engine's transfer and text speeds, each against a baseline of the same run:
// BitBlt SRCCOPY and the general ternary path against a plain copy of the same pixels, and
// TextOutA against measuring the same text. The transfers have no goal yet; text drawing keeps
// its ratio of when it was set (9.6), at most 10.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ratio.h"
#include "winsim/internal/gdi.h"

namespace {

constexpr int kSide = 256;

struct Pair {
    HDC src = CreateCompatibleDC(nullptr);
    HDC dst = CreateCompatibleDC(nullptr);
    HBITMAP a, b;
    Pair() {
        HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        a = CreateCompatibleBitmap(screen, kSide, kSide);
        b = CreateCompatibleBitmap(screen, kSide, kSide);
        DeleteDC(screen);
        SelectObject(src, a);
        SelectObject(dst, b);
    }
};

Pair& Dcs() {
    static Pair p;
    return p;
}

void BM_PlainCopyBaseline(benchmark::State& state) {
    std::vector<uint32_t> from(kSide * kSide, 0x123456), to(kSide * kSide);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
    }
}
BENCHMARK(BM_PlainCopyBaseline);

void BM_BitBltSrcCopy(benchmark::State& state) {
    for (auto _ : state) BitBlt(Dcs().dst, 0, 0, kSide, kSide, Dcs().src, 0, 0, SRCCOPY);
}
BENCHMARK(BM_BitBltSrcCopy);

void BM_BitBltTernary(benchmark::State& state) {
    for (auto _ : state)
        BitBlt(Dcs().dst, 0, 0, kSide, kSide, Dcs().src, 0, 0, 0x00E20746);  // DSPDxax
}
BENCHMARK(BM_BitBltTernary);

void BM_TextExtentBaseline(benchmark::State& state) {
    SIZE s;
    for (auto _ : state) GetTextExtentPoint32A(Dcs().dst, "Printer status: ready", 21, &s);
}
BENCHMARK(BM_TextExtentBaseline);

void BM_TextOut(benchmark::State& state) {
    for (auto _ : state) TextOutA(Dcs().dst, 4, 4, "Printer status: ready", 21);
}
BENCHMARK(BM_TextOut);

// Prints each figure as a ratio to its baseline.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            double t = r.GetAdjustedRealTime();
            if (name.find("Baseline") != std::string::npos) {
                (name.find("Copy") != std::string::npos ? copy_ : extent_) = t;
                continue;
            }
            bool blt = name.find("BitBlt") != std::string::npos;
            double base = blt ? copy_ : extent_;
            if (base <= 0) continue;
            if (blt)
                bench::Ratio(name + " / plain copy of the pixels", t / base);
            else
                bench::Ratio(name + " / text extent of the same string", t / base,
                             bench::Goal::AtMost, 10);
        }
    }

  private:
    double copy_ = 0, extent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Every character of the benchmarks' string after its first drawing or measuring comes
    // from its font's cache of rendered glyphs.
    auto glyphs = winsim::gdi::GlyphCacheCounts();
    if (glyphs.hits + glyphs.misses)
        std::printf(
            "glyph cache: %llu hits, %llu misses, hit rate %.6f\n",
            static_cast<unsigned long long>(glyphs.hits),
            static_cast<unsigned long long>(glyphs.misses),
            static_cast<double>(glyphs.hits) / static_cast<double>(glyphs.hits + glyphs.misses));
    return 0;
}
