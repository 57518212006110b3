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

#include "capture.h"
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    double copy = capture.times["BM_PlainCopyBaseline"];
    double extent = capture.times["BM_TextExtentBaseline"];
    for (const char* name : {"BM_BitBltSrcCopy", "BM_BitBltTernary"})
        if (copy > 0 && capture.times[name] > 0)
            bench::Ratio(std::string(name) + " / plain copy of the pixels",
                         capture.times[name] / copy);
    if (extent > 0 && capture.times["BM_TextOut"] > 0)
        bench::Ratio("BM_TextOut / text extent of the same string",
                     capture.times["BM_TextOut"] / extent, bench::Goal::AtMost, 10);
    // Every character of the benchmarks' string after its first drawing or measuring comes
    // from its font's cache of rendered glyphs.
    auto glyphs = winsim::gdi::GlyphCacheCounts();
    if (glyphs.hits + glyphs.misses)
        std::printf("glyph cache: %llu hits, %llu misses, hit rate %.5f%%\n",
                    static_cast<unsigned long long>(glyphs.hits),
                    static_cast<unsigned long long>(glyphs.misses),
                    100.0 * static_cast<double>(glyphs.hits) /
                        static_cast<double>(glyphs.hits + glyphs.misses));
    return 0;
}
