// Checks of a printed page as the simulated printer received it (DecodePage): a text drawn where
// and as a page says, a rectangle with ink or without. Positions are hundredths of a millimetre
// from the printable area's top-left corner, which the driver puts 100 dots into the sheet.
//
// ExpectText renders the text with winsim's GDI at the page's 600 dpi in MM_HIMETRIC, keeps the
// dots the driver would ink (every channel below 128), and looks for them at (x, y) within one
// dot either way in the black plane: at least 98 % of them there and at most 2 % as many extra
// dots in the text's box. White text on black shows as holes in the black (Ink::Holes).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "page_decode.h"
#include "winsim/internal/gdi.h"
#include "winsim/internal/text.h"

namespace pagecheck {

inline constexpr int kMarginDots = 100;
inline constexpr int kBlackPlane = 3;

enum class Ink { Black, Holes };

// Hundredths of a millimetre from the printable area to sheet dots (600 dpi).
inline int Dots(int himetric) {
    return kMarginDots + himetric * 600 / 2540;
}

// The dots of the text, relative to where TextOutA put its top-left corner.
struct Glyphs {
    int width = 0, height = 0;
    std::vector<POINT> ink;
};

// text and face in UTF-8; height the font's height in hundredths of a millimetre; the machine of
// the calling process (code page 932) draws it.
inline Glyphs RenderTextOfHeight(const std::string& text, const std::string& face, int height, int weight) {
    Glyphs g;
    std::string ansi = winsim::FromUtf16(winsim::Utf8ToUtf16(text), 932);
    std::string ansiFace = winsim::FromUtf16(winsim::Utf8ToUtf16(face), 932);
    // A memory DC of a printer's resolution: the machine's default printer (no job is made),
    // or winsim's own 600 dpi printer DC on a machine without a spooler.
    char printer[260] = "Page check";
    DWORD length = sizeof printer;
    if (!GetDefaultPrinterA(printer, &length)) std::strcpy(printer, "Page check");
    HDC device = CreateDCA(nullptr, printer, nullptr, nullptr);
    if (!device) return g;
    HDC dc = CreateCompatibleDC(device);
    SetMapMode(dc, MM_HIMETRIC);
    HFONT font = CreateFontA(-height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             ansiFace.c_str());
    HGDIOBJ oldFont = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32A(dc, ansi.c_str(), static_cast<int>(ansi.size()), &extent);
    POINT box{extent.cx, -extent.cy};
    LPtoDP(dc, &box, 1);
    const int w = std::abs(static_cast<int>(box.x)) + 8, h = std::abs(static_cast<int>(box.y)) + 8;
    HBITMAP bitmap = CreateCompatibleBitmap(device, w, h);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    SetMapMode(dc, MM_TEXT);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetMapMode(dc, MM_HIMETRIC);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutA(dc, 0, 0, ansi.c_str(), static_cast<int>(ansi.size()));
    if (auto surface = winsim::gdi::SurfaceOfDC(dc)) {
        for (int y = 0; y < surface->Height(); ++y)
            for (int x = 0; x < surface->Width(); ++x) {
                uint32_t p = surface->At(x, y);
                if (((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128) {
                    g.ink.push_back({x, y});
                    g.width = std::max(g.width, x + 1);
                    g.height = std::max(g.height, y + 1);
                }
            }
    }
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    DeleteObject(bitmap);
    DeleteObject(font);
    DeleteDC(dc);
    DeleteDC(device);
    return g;
}

// size in tenths of a point.
inline Glyphs RenderText(const std::string& text, const std::string& face, int size, int weight) {
    return RenderTextOfHeight(text, face, size * 2540 / 720, weight);
}

inline bool PageInk(const zqr4w::printer::DecodedPage& page, int x, int y, Ink ink) {
    return page.Ink(kBlackPlane, x, y) == (ink == Ink::Black);
}

// The same for a font of the given height (hundredths of a millimetre), for pages whose fonts
// are sized in whole dots first.
inline ::testing::AssertionResult ExpectTextOfHeight(const zqr4w::printer::DecodedPage& page,
                                                     const std::string& text, const std::string& face,
                                                     int height, int weight, int x, int y, Ink ink = Ink::Black) {
    Glyphs g = RenderTextOfHeight(text, face, height, weight);
    if (g.ink.empty()) return ::testing::AssertionFailure() << "\"" << text << "\" draws nothing";
    const int left = Dots(x), top = Dots(y);
    double best = 0, bestExtra = 1;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            size_t present = 0;
            for (const POINT& p : g.ink) present += PageInk(page, left + dx + p.x, top + dy + p.y, ink);
            // Extra ink: inked dots of the text's box that the text does not ink.
            std::vector<bool> mine(static_cast<size_t>(g.width) * g.height);
            for (const POINT& p : g.ink) mine[static_cast<size_t>(p.y) * g.width + p.x] = true;
            size_t extra = 0;
            for (int yy = 0; yy < g.height; ++yy)
                for (int xx = 0; xx < g.width; ++xx)
                    if (!mine[static_cast<size_t>(yy) * g.width + xx] &&
                        PageInk(page, left + dx + xx, top + dy + yy, ink))
                        ++extra;
            double share = static_cast<double>(present) / g.ink.size();
            double extraShare = static_cast<double>(extra) / g.ink.size();
            if (share >= 0.98 && extraShare <= 0.02) return ::testing::AssertionSuccess();
            if (share > best) best = share, bestExtra = extraShare;
        }
    return ::testing::AssertionFailure() << "\"" << text << "\" not at (" << x << ", " << y << "): at best "
                                         << best * 100 << " % of its dots, " << bestExtra * 100 << " % extra";
}

inline ::testing::AssertionResult ExpectText(const zqr4w::printer::DecodedPage& page, const std::string& text,
                                             const std::string& face, int size, int weight, int x, int y,
                                             Ink ink = Ink::Black) {
    return ExpectTextOfHeight(page, text, face, size * 2540 / 720, weight, x, y, ink);
}

// The share of dots of the rectangle (hundredths of a millimetre) inked in the plane.
inline double InkShare(const zqr4w::printer::DecodedPage& page, int plane, RECT r) {
    size_t inked = 0, all = 0;
    for (int y = Dots(r.top); y < Dots(r.bottom); ++y)
        for (int x = Dots(r.left); x < Dots(r.right); ++x, ++all) inked += page.Ink(plane, x, y);
    return all ? static_cast<double>(inked) / all : 0;
}

inline ::testing::AssertionResult ExpectInk(const zqr4w::printer::DecodedPage& page, RECT r,
                                            int plane = kBlackPlane, double least = 0.98) {
    double share = InkShare(page, plane, r);
    if (share >= least) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "only " << share * 100 << " % ink in plane " << plane;
}

inline ::testing::AssertionResult ExpectBlank(const zqr4w::printer::DecodedPage& page, RECT r) {
    for (const auto& plane : page.planes)
        if (double share = InkShare(page, plane.plane, r); share > 0)
            return ::testing::AssertionFailure() << share * 100 << " % ink in plane " << plane.plane;
    return ::testing::AssertionSuccess();
}

}  // namespace pagecheck
