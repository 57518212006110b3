// The status window's picture pane: a repaint with the picture cached in the back buffer and
// one animation frame on top, against the first paint of a new picture and kind (gradient,
// keyed printer picture), both on a memory DC of the pane's size. The goal is a ratio of at
// most 1/4: animation frames and repaints must not redraw the picture.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "../presentation/tests/pm_loader.h"
#include "capture.h"
#include "ratio.h"
#include "status_record_builder.h"
#include "sw.h"

namespace {

const int kWidth = 130, kHeight = 110;  // the picture pane's client area

struct Pane {
    pmtest::PresentationMachine machine;
    pmtest::Exports pm = machine.Load();
    std::vector<BYTE> record;
    HDC dc = NULL;
    HBITMAP bitmap = NULL;
    bool ready = false;

    Pane() {
        StatusValues v;
        v.printerStatus = 802;  // printing: a picture with the paper animation
        v.currentJob = {3, 42, 0, 12, 5, "\\\\PC01", "hanako", "Quarterly report.doc"};
        record = BuildPrinterStatusRecord(v);
        if (!pm.module || !pm.GetPSWDisplay) return;
        g_sw.hPresentation = pm.module;
        g_sw.psm.GetPSWDisplay = pm.GetPSWDisplay;
        if (!FillDisplay(record.data(), PSW_STATUS_RECORD) || !g_sw.display.frames) return;
        dc = CreateCompatibleDC(NULL);
        HDC screen = GetDC(NULL);
        bitmap = CreateCompatibleBitmap(screen ? screen : dc, kWidth, kHeight);
        if (screen) ReleaseDC(NULL, screen);
        SelectObject(dc, bitmap);
        ready = dc && bitmap;
    }
};

Pane& P() {
    static Pane pane;
    return pane;
}

void BM_FirstPaintOfANewPicture(benchmark::State& state) {
    Pane& p = P();
    if (!p.ready) {
        state.SkipWithError("the presentation library did not give a picture");
        return;
    }
    g_sw.animating = FALSE;
    for (auto _ : state) {
        DiscardPictureCache();
        DrawPicturePane(p.dc, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FirstPaintOfANewPicture);

void BM_CachedRepaintWithAFrame(benchmark::State& state) {
    Pane& p = P();
    if (!p.ready) {
        state.SkipWithError("the presentation library did not give a picture");
        return;
    }
    DrawPicturePane(p.dc, kWidth, kHeight);  // fills the cache
    g_sw.animating = TRUE;
    g_sw.frameShown = TRUE;
    g_sw.frameIndex = 1;
    for (auto _ : state) {
        DrawPicturePane(p.dc, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    g_sw.animating = FALSE;
}
BENCHMARK(BM_CachedRepaintWithAFrame);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    double first = capture.times["BM_FirstPaintOfANewPicture"];
    double cached = capture.times["BM_CachedRepaintWithAFrame"];
    if (first > 0 && cached > 0)
        bench::Ratio("cached repaint with a frame / first paint of a new picture", cached / first,
                     bench::Goal::AtMost, 0.25);
    return 0;
}
