// What printed pages in hundredths of a millimetre rely on, on a 600 dpi printer DC: MM_HIMETRIC
// with y growing upwards, fonts of negative (character) heights in logical units, "Courier New"
// as the fixed Gothic whose average width is its half-width advance, extents in logical units,
// ExtTextOutA with ETO_OPAQUE | ETO_CLIPPED (white on black inside its rectangle only), wide
// pens, and StretchDIBits scaling a picture to its destination.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "winsim/internal/gdi.h"

namespace {

namespace gdi = winsim::gdi;

struct Page {
    HDC dc = CreateDCA(nullptr, "Checks", nullptr, nullptr);
    Page() {
        gdi::TakePrintedDocuments();
        DOCINFOA di{sizeof di, "checks", nullptr, nullptr, 0};
        EXPECT_GT(StartDocA(dc, &di), 0);
        EXPECT_GT(StartPage(dc), 0);
        SetMapMode(dc, MM_HIMETRIC);
    }
    ~Page() {
        AbortDoc(dc);
        DeleteDC(dc);
    }
    uint32_t At(int x, int y) const { return gdi::SurfaceOfDC(dc)->At(x, y); }
    int Count(RECT r, uint32_t pixel) const {
        auto s = gdi::SurfaceOfDC(dc);
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += s->At(x, y) == pixel;
        return n;
    }
};

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

TEST(PrintChecks, HimetricGrowsUpAndFontsAndExtentsAreInLogicalUnits) {
    Page p;
    ASSERT_EQ(GetDeviceCaps(p.dc, LOGPIXELSX), 600);
    POINT pt{2540, -2540};
    LPtoDP(p.dc, &pt, 1);
    EXPECT_EQ(pt.x, 600);
    EXPECT_EQ(pt.y, 600);  // one inch down the page is y -2540

    // 10 points: a character height of 353 hundredths of a millimetre.
    HFONT font = CreateFontA(-353, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier New");
    HGDIOBJ old = SelectObject(p.dc, font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(p.dc, &tm));
    EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, 353, 6);
    SIZE one{}, ten{};
    GetTextExtentPoint32A(p.dc, "W", 1, &one);
    GetTextExtentPoint32A(p.dc, "iiiiiiiiii", 10, &ten);
    EXPECT_EQ(tm.tmAveCharWidth, one.cx) << "the half-width advance";
    EXPECT_NEAR(ten.cx, 10 * one.cx, 10) << "fixed pitch";
    EXPECT_NEAR(one.cy, tm.tmHeight, 1);
    EXPECT_GT(one.cx, 353 / 3);  // logical units, not pixels
    SelectObject(p.dc, old);
    DeleteObject(font);
}

TEST(PrintChecks, OpaqueClippedTextIsWhiteOnBlackInsideItsRectangleOnly) {
    Page p;
    HFONT font = CreateFontA(-600, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier New");
    HGDIOBJ old = SelectObject(p.dc, font);
    SetTextColor(p.dc, RGB(255, 255, 255));
    SetBkColor(p.dc, RGB(0, 0, 0));
    // A band 2540 x 846 (600 x 200 dots) at one inch from the corner; the text runs past it.
    RECT band{2540, -2540, 5080, -3386};
    const char* text = "WWWWWWWWWWWWWWWW";
    ASSERT_TRUE(ExtTextOutA(p.dc, 2540, -2540, ETO_OPAQUE | ETO_CLIPPED, &band, text, 16, nullptr));
    RECT device{600, 600, 1200, 800};
    int black = p.Count(device, kBlack), white = p.Count(device, kWhite);
    EXPECT_GT(black + white, 600 * 200 * 9 / 10) << "black and white inside, grey only at glyph edges";
    EXPECT_GT(black, 600 * 200 / 2);
    EXPECT_GT(white, 600 * 200 / 50) << "the text shows as holes";
    // Nothing outside the band: not the text that runs on, not the background.
    EXPECT_EQ(p.Count({1200, 600, 1800, 800}, kWhite), 600 * 200);
    EXPECT_EQ(p.Count({600, 800, 1200, 900}, kWhite), 600 * 100);
    EXPECT_EQ(p.Count({600, 500, 1200, 600}, kWhite), 600 * 100);
    SelectObject(p.dc, old);
    DeleteObject(font);
}

TEST(PrintChecks, WidePensAndStretchedPictures) {
    Page p;
    // 0.15 mm at 600 dpi: a pen of 3.54 dots, made 4 wide.
    HPEN pen = CreatePen(PS_SOLID, 4, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(p.dc, pen);
    SetMapMode(p.dc, MM_TEXT);
    MoveToEx(p.dc, 100, 1000, nullptr);
    LineTo(p.dc, 500, 1000);
    int rows = 0;
    for (int y = 990; y < 1010; ++y) rows += p.At(300, y) == kBlack;
    EXPECT_EQ(rows, 4);
    SelectObject(p.dc, old);
    DeleteObject(pen);

    // A 2 x 2 picture (black, white / white, black) stretched to 200 x 200 dots.
    BITMAPINFOHEADER h{sizeof h, 2, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const uint32_t bits[4] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000};
    ASSERT_EQ(StretchDIBits(p.dc, 2000, 2000, 200, 200, 0, 0, 2, 2, bits,
                            reinterpret_cast<const BITMAPINFO*>(&h), DIB_RGB_COLORS, SRCCOPY),
              2);
    EXPECT_EQ(p.Count({2000, 2000, 2100, 2100}, kBlack), 100 * 100);
    EXPECT_EQ(p.Count({2100, 2000, 2200, 2100}, kWhite), 100 * 100);
    EXPECT_EQ(p.Count({2000, 2100, 2100, 2200}, kWhite), 100 * 100);
    EXPECT_EQ(p.Count({2100, 2100, 2200, 2200}, kBlack), 100 * 100);
}

}  // namespace
