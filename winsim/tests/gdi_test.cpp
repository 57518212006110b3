// The drawing engine: raster operations, monochrome conversions, shapes, clipping, DIBs,
// icons, fonts and text layout, PNG pictures and printed pages in MM_HIMETRIC.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "winsim/internal/gdi.h"
#include "winsim/testlib.h"

namespace {

namespace gdi = winsim::gdi;

// The key colour of the sprite tests, standing for "no picture here". Those tests make it the
// background colour of the source DC, because that is the colour a conversion to monochrome turns
// into 1 bits.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A memory DC with its own colour bitmap, released at the end of the test.
struct MemDc {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The bitmap the DC was created with. It has to go back into the DC before ours can be
    // deleted, so it is kept for the destructor.
    HGDIOBJ old = nullptr;
    MemDc(int w, int h, bool mono = false) {
        dc = CreateCompatibleDC(nullptr);
        // The colour bitmap is made compatible with the screen, not with the new DC: a fresh
        // memory DC holds a 1x1 monochrome bitmap, so a bitmap compatible with it would be
        // monochrome too.
        bitmap =
            mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(dc_screen(), w, h);
        old = SelectObject(dc, bitmap);
    }
    ~MemDc() {
        // The order matters: a bitmap still selected into a DC cannot be deleted, so the old one
        // is put back first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    static HDC dc_screen() {
        // Created at the first call and shared by the tests that follow, so callers must not
        // delete it.
        static HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        return screen;
    }
    // Takes the size from the bitmap itself. FillRect leaves out the right and bottom edges, so a
    // rectangle from 0 to the width and height covers the bitmap exactly. The coordinates are
    // logical and the clip region applies, so call it with the default mapping and no clipping.
    void Fill(COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        BITMAP bm;
        GetObjectA(bitmap, sizeof bm, &bm);
        RECT r{0, 0, bm.bmWidth, bm.bmHeight};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
};

TEST(Raster, EveryOperationCombinesPatternSourceAndDestinationBitByBit) {
    // The red bytes F0, CC and A5 hold, bit by bit, all eight combinations of pattern, source and
    // destination bits, so one pixel checks the full truth table of an operation. For SRCAND the
    // values 0x33AACC and 0x963CA5 give 0x122884.
    const COLORREF pat = RGB(0xF0, 0x0F, 0x55), src = RGB(0xCC, 0xAA, 0x33),
                   dst = RGB(0xA5, 0x3C, 0x96);
    struct Case {
        const char* name;
        DWORD rop;
        // The arguments come in the order pattern, source, destination.
        std::function<uint32_t(uint32_t, uint32_t, uint32_t)> expected;  // on 0x00BBGGRR values
    };
    // Inverting a 32-bit value also sets its top byte, which GetPixel returns as zero for a valid
    // colour. The mask cuts the result back to the 24 colour bits.
    const uint32_t all = 0xFFFFFF;
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
        {"SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
        {"SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
        {"SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
        {"SRCERASE", SRCERASE, [&](uint32_t, uint32_t s, uint32_t d) { return s & (~d & all); }},
        {"NOTSRCCOPY", NOTSRCCOPY, [&](uint32_t, uint32_t s, uint32_t) { return ~s & all; }},
        {"NOTSRCERASE", NOTSRCERASE,
         [&](uint32_t, uint32_t s, uint32_t d) { return ~(s | d) & all; }},
        {"MERGECOPY", MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
        {"MERGEPAINT", MERGEPAINT,
         [&](uint32_t, uint32_t s, uint32_t d) { return (~s & all) | d; }},
        {"PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
        {"PATPAINT", PATPAINT,
         [&](uint32_t p, uint32_t s, uint32_t d) { return p | (~s & all) | d; }},
        {"PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
        {"DSTINVERT", DSTINVERT, [&](uint32_t, uint32_t, uint32_t d) { return ~d & all; }},
        {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
        {"WHITENESS", WHITENESS, [&](uint32_t, uint32_t, uint32_t) { return all; }},
    };
    MemDc source(2, 2), target(2, 2);
    source.Fill(src);
    HBRUSH brush = CreateSolidBrush(pat);
    for (const Case& c : cases) {
        // The previous operation overwrote the target, so each case starts again from the same
        // destination colour.
        target.Fill(dst);
        // The pattern operand is the brush selected into the destination DC. It is taken out again
        // after the blit, so that it can be deleted at the end.
        HGDIOBJ old = SelectObject(target.dc, brush);
        ASSERT_TRUE(BitBlt(target.dc, 0, 0, 2, 2, source.dc, 0, 0, c.rop)) << c.name;
        SelectObject(target.dc, old);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(GetPixel(target.dc, x, y), c.expected(pat, src, dst))
                    << c.name << " at " << x << "," << y;
    }
    DeleteObject(brush);
}

TEST(Raster, ColourToMonoMakesTheBackgroundColourWhite) {
    MemDc sprite(4, 1), mask(4, 1, true);
    const COLORREF colors[4] = {kMagenta, RGB(255, 0, 0), kMagenta, RGB(255, 255, 255)};
    for (int x = 0; x < 4; ++x) SetPixel(sprite.dc, x, 0, colors[x]);
    // The background colour of the source DC decides the conversion: a pixel equal to it becomes
    // 1, any other becomes 0 however bright it is. That is why the white pixel at x = 3 comes out
    // black.
    SetBkColor(sprite.dc, kMagenta);
    ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 4, 1, sprite.dc, 0, 0, SRCCOPY));
    const COLORREF expected[4] = {RGB(255, 255, 255), 0, RGB(255, 255, 255),
                                  0};  // white is not the key
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(mask.dc, x, 0), expected[x]) << x;
}

TEST(Raster, MonoToColourUsesTheDestinationTextAndBackgroundColours) {
    MemDc mono(2, 1, true), color(2, 1);
    SetPixel(mono.dc, 0, 0, RGB(0, 0, 0));
    SetPixel(mono.dc, 1, 0, RGB(255, 255, 255));
    // The colours are set on the destination this time: 0 bits take its text colour and 1 bits its
    // background colour. The mono DC's own colours play no part.
    SetTextColor(color.dc, RGB(10, 20, 30));
    SetBkColor(color.dc, RGB(200, 100, 50));
    ASSERT_TRUE(BitBlt(color.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(color.dc, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(color.dc, 1, 0), RGB(200, 100, 50));
}

TEST(Raster, MaskedBlitWithMagentaKeyLeavesTheBackgroundWhereTheKeyWas) {
    const int w = 3, h = 2;
    MemDc sprite(w, h), mask(w, h, true), scene(w, h);
    sprite.Fill(kMagenta);
    SetPixel(sprite.dc, 1, 0, RGB(0, 0, 255));
    SetPixel(sprite.dc, 2, 1, RGB(0, 128, 0));
    scene.Fill(RGB(192, 192, 192));
    // One scene pixel under the key gets a colour of its own, which shows that the real background
    // survives and not just a uniform fill.
    SetPixel(scene.dc, 0, 1, RGB(1, 2, 3));
    // The mask: white where the key colour is.
    SetBkColor(sprite.dc, kMagenta);
    // The mask has to be taken before the sprite is changed, since the next blit wipes out the key
    // colour it is made from.
    BitBlt(mask.dc, 0, 0, w, h, sprite.dc, 0, 0, SRCCOPY);
    // The sprite's key becomes black (mask 1 -> black background, 0 -> white text, ANDed).
    SetBkColor(sprite.dc, RGB(0, 0, 0));
    SetTextColor(sprite.dc, RGB(255, 255, 255));
    BitBlt(sprite.dc, 0, 0, w, h, mask.dc, 0, 0, SRCAND);
    // The scene: holes punched by the mask, then the sprite ORed in.
    SetBkColor(scene.dc, RGB(255, 255, 255));
    SetTextColor(scene.dc, RGB(0, 0, 0));
    // At (1,0) the mask is 0, so black text colour clears the scene there and the OR below puts in
    // plain blue. At (0,1) the mask is 1, so white keeps RGB(1, 2, 3), and the OR with the
    // sprite's black changes nothing.
    BitBlt(scene.dc, 0, 0, w, h, mask.dc, 0, 0, SRCAND);
    BitBlt(scene.dc, 0, 0, w, h, sprite.dc, 0, 0, SRCPAINT);
    const COLORREF expected[2][3] = {{RGB(192, 192, 192), RGB(0, 0, 255), RGB(192, 192, 192)},
                                     {RGB(1, 2, 3), RGB(192, 192, 192), RGB(0, 128, 0)}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(GetPixel(scene.dc, x, y), expected[y][x]) << x << "," << y;
}

TEST(Raster, StretchBltRepeatsAndMirrorsPixels) {
    MemDc src(2, 1), dst(4, 2);
    SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(src.dc, 1, 0, RGB(0, 0, 255));
    // Each source pixel becomes a block two wide and two high, so columns 0 and 1 are red and
    // columns 2 and 3 blue, in both rows.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc, 2, 0), RGB(0, 0, 255));
    // A negative width runs to the left from the starting column: from column 3 down to 0, so the
    // first source pixel lands on the right.
    ASSERT_TRUE(StretchBlt(dst.dc, 3, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));  // mirrored
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dst.dc, 3, 0), RGB(255, 0, 0));
}

TEST(Drawing, LinesLeaveOutTheirLastPixelAndRectanglesTheirRightAndBottom) {
    MemDc m(8, 8);
    m.Fill(RGB(255, 255, 255));
    MoveToEx(m.dc, 1, 1, nullptr);
    // Draws x = 1 to 4. The current position still moves to 5, so a following LineTo would begin
    // with the pixel left out here.
    LineTo(m.dc, 5, 1);
    EXPECT_EQ(GetPixel(m.dc, 1, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc, 4, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc, 5, 1), RGB(255, 255, 255));
    POINT pos;
    GetCurrentPositionEx(m.dc, &pos);
    EXPECT_EQ(pos.x, 5);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(m.dc, red);
    // Covers columns 2 to 5 and rows 3 to 6, with the default black pen on the border and the red
    // brush inside.
    Rectangle(m.dc, 2, 3, 6, 7);
    SelectObject(m.dc, old);
    DeleteObject(red);
    EXPECT_EQ(GetPixel(m.dc, 2, 3), RGB(0, 0, 0));        // border
    EXPECT_EQ(GetPixel(m.dc, 5, 6), RGB(0, 0, 0));        // last border pixel inside the rectangle
    EXPECT_EQ(GetPixel(m.dc, 3, 4), RGB(255, 0, 0));      // interior
    EXPECT_EQ(GetPixel(m.dc, 6, 4), RGB(255, 255, 255));  // right edge excluded
    // XOR twice gives the picture back.
    SetROP2(m.dc, R2_XORPEN);
    // XOR with white inverts what it meets: the red interior, RGB(255, 0, 0), turns into RGB(0,
    // 255, 255), and the second pass turns it back.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    SelectObject(m.dc, pen);
    MoveToEx(m.dc, 0, 5, nullptr);
    LineTo(m.dc, 8, 5);
    EXPECT_EQ(GetPixel(m.dc, 3, 5), RGB(0, 255, 255));
    MoveToEx(m.dc, 0, 5, nullptr);
    LineTo(m.dc, 8, 5);
    EXPECT_EQ(GetPixel(m.dc, 3, 5), RGB(255, 0, 0));
    // The pen must leave the DC before it can be deleted.
    SelectObject(m.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    // A wide pen straddles the edge; PS_INSIDEFRAME keeps it inside.
    SetROP2(m.dc, R2_COPYPEN);
    m.Fill(RGB(255, 255, 255));
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    SelectObject(m.dc, wide);
    SelectObject(m.dc, GetStockObject(NULL_BRUSH));
    // The left edge lies on x = 2, and a pen three wide reaches one pixel to each side, so columns
    // 1 to 3 are blue and column 0 stays white.
    Rectangle(m.dc, 2, 2, 6, 6);
    EXPECT_EQ(GetPixel(m.dc, 1, 3), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(m.dc, 3, 3), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(m.dc, 0, 3), RGB(255, 255, 255));
    HPEN inside = CreatePen(PS_INSIDEFRAME, 3, RGB(0, 128, 0));
    SelectObject(m.dc, inside);
    // With the frame kept inside, the left edge takes columns 1 to 3 and does not reach column 0.
    Rectangle(m.dc, 1, 1, 8, 8);
    EXPECT_EQ(GetPixel(m.dc, 1, 4), RGB(0, 128, 0));
    EXPECT_EQ(GetPixel(m.dc, 3, 4), RGB(0, 128, 0));
    EXPECT_EQ(GetPixel(m.dc, 0, 4), RGB(255, 255, 255));
    // This pixel belongs to the right edge of the blue frame, which is centred on x = 5 and covers
    // columns 4 to 6.
    EXPECT_EQ(GetPixel(m.dc, 4, 4), RGB(0, 0, 255));  // the hollow brush kept the first frame
    SelectObject(m.dc, GetStockObject(BLACK_PEN));
    SelectObject(m.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(wide);
    DeleteObject(inside);
}

TEST(Drawing, PatternAndHatchBrushesTileFromTheOrigin) {
    MemDc m(8, 8);
    m.Fill(RGB(255, 255, 255));
    // A monochrome pattern: 0 bits take the text colour, 1 bits the background colour.
    const BYTE rows[2] = {0x40, 0x00};  // 0 1, then padding to 16 bits
    // The highest bit of a byte is the leftmost pixel, so 0x40 gives 0 and then 1. Rows of such a
    // bitmap are padded to two bytes, hence the second byte.
    HBITMAP bits = CreateBitmap(2, 1, 1, 1, rows);
    HBRUSH pattern = CreatePatternBrush(bits);
    SetTextColor(m.dc, RGB(200, 0, 0));
    SetBkColor(m.dc, RGB(0, 0, 200));
    RECT r{0, 0, 4, 1};
    // The two-pixel pattern repeats across the four columns, so x = 2 has the colour of x = 0
    // again.
    FillRect(m.dc, &r, pattern);
    EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(200, 0, 0));
    EXPECT_EQ(GetPixel(m.dc, 1, 0), RGB(0, 0, 200));
    EXPECT_EQ(GetPixel(m.dc, 2, 0), RGB(200, 0, 0));
    // A transparent hatch leaves the background between its lines.
    HBRUSH hatch = CreateHatchBrush(HS_VERTICAL, RGB(0, 128, 0));
    SetBkMode(m.dc, TRANSPARENT);
    RECT h{0, 2, 8, 4};
    FillRect(m.dc, &h, hatch);
    EXPECT_EQ(GetPixel(m.dc, 0, 2), RGB(0, 128, 0));
    EXPECT_EQ(GetPixel(m.dc, 1, 2), RGB(255, 255, 255));
    SetBkMode(m.dc, OPAQUE);
    // In opaque mode the gaps between the hatch lines are filled with the background colour, here
    // the blue set for the pattern above.
    FillRect(m.dc, &h, hatch);
    EXPECT_EQ(GetPixel(m.dc, 1, 3), RGB(0, 0, 200));
    // FillRect was handed the brushes directly, so none of these objects is selected into the DC
    // and they can be deleted at once.
    for (HGDIOBJ o :
         {static_cast<HGDIOBJ>(pattern), static_cast<HGDIOBJ>(hatch), static_cast<HGDIOBJ>(bits)})
        DeleteObject(o);
}

TEST(Drawing, MetricMappingFlipsYAndScalesByResolution) {
    HDC screen = MemDc::dc_screen();
    HDC dc = CreateCompatibleDC(screen);
    // SetMapMode returns the mode that was in force before, which for a new DC is MM_TEXT.
    EXPECT_EQ(SetMapMode(dc, MM_HIMETRIC), MM_TEXT);
    // Logical units are hundredths of a millimetre with y pointing up, so 2540 is one inch and a
    // negative y lies below the origin.
    POINT p[2] = {{2540, -2540}, {0, 0}};
    ASSERT_TRUE(LPtoDP(dc, p, 2));
    EXPECT_EQ(p[0].x, 96);  // one inch at 96 dpi
    EXPECT_EQ(p[0].y, 96);
    SetViewportOrgEx(dc, 10, 20, nullptr);
    // The way back takes off the viewport origin first: 106 - 10 and 116 - 20 both leave 96 dots,
    // which is one inch.
    POINT d{106, 116};
    ASSERT_TRUE(DPtoLP(dc, &d, 1));
    EXPECT_EQ(d.x, 2540);
    EXPECT_EQ(d.y, -2540);
    POINT org;
    GetViewportOrgEx(dc, &org);
    EXPECT_EQ(org.y, 20);
    EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_HIMETRIC);
    d = {5, 5};
    // Changing the mapping mode leaves the origins alone, so the viewport origin is cleared by
    // hand before the window origin is tested by itself.
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowOrgEx(dc, 2, 3, nullptr);
    // In MM_TEXT the window origin is simply subtracted: 5 - 2 gives 3 and 5 - 3 gives 2.
    LPtoDP(dc, &d, 1);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, 2);
    DeleteDC(dc);
}

// MM_ISOTROPIC on a program's machine of either family: the viewport is shrunk on the axis
// whose logical unit would come out longer, signs kept; MM_ANISOTROPIC keeps what it is given.
class IsotropicMapping : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { machine_.Attach(); }
    // Built with the fixture, so each test gets a new machine of the edition named by its
    // parameter, and SetUp attaches it before the test body runs.
    winsim::testing::Machine machine_{winsim::testing::MachineOptions{.edition = GetParam()}};
};

// The axis with more device units per logical unit gives way. In the first case x has 400/1000 and
// y 300/1000, so the width shrinks to 300. With the 2000 by 1000 window it is 0.2 against 0.4, so
// the height shrinks to 200.
TEST_P(IsotropicMapping, TheLongerAxisIsShrunkAndThePointsFollow) {
    struct Case {
        const char* what;
        int mode;
        SIZE window, viewport;  // set in this order
        SIZE want;              // the viewport extent then
        POINT logical, device;  // a point and where it lands
    } cases[] = {
        {"wider viewport", MM_ISOTROPIC, {1000, 1000}, {400, -300}, {300, -300}, {1000, 1000}, {300, -300}},
        {"taller viewport", MM_ISOTROPIC, {1000, 1000}, {-200, 500}, {-200, 200}, {500, 500}, {-100, 100}},
        {"window not square", MM_ISOTROPIC, {2000, 1000}, {400, 400}, {400, 200}, {2000, 1000}, {400, 200}},
        {"already isotropic", MM_ISOTROPIC, {100, 100}, {50, -50}, {50, -50}, {100, 100}, {50, -50}},
        {"anisotropic", MM_ANISOTROPIC, {1000, 1000}, {400, -300}, {400, -300}, {1000, 1000}, {400, -300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HDC dc = CreateCompatibleDC(MemDc::dc_screen());
        SetMapMode(dc, c.mode);
        // The window extent goes first, because the viewport is fitted to the window extent in
        // force when it is set.
        ASSERT_TRUE(SetWindowExtEx(dc, c.window.cx, c.window.cy, nullptr));
        ASSERT_TRUE(SetViewportExtEx(dc, c.viewport.cx, c.viewport.cy, nullptr));
        SIZE ext{};
        ASSERT_TRUE(GetViewportExtEx(dc, &ext));
        EXPECT_EQ(ext.cx, c.want.cx);
        EXPECT_EQ(ext.cy, c.want.cy);
        POINT p = c.logical;
        ASSERT_TRUE(LPtoDP(dc, &p, 1));
        EXPECT_EQ(p.x, c.device.x);
        EXPECT_EQ(p.y, c.device.y);
        // p holds the device point by now. The extents of these cases divide evenly, so the way
        // back gives the exact logical point and needs no tolerance for rounding.
        ASSERT_TRUE(DPtoLP(dc, &p, 1));
        EXPECT_EQ(p.x, c.logical.x);
        EXPECT_EQ(p.y, c.logical.y);
        DeleteDC(dc);
    }
}

TEST_P(IsotropicMapping, AWindowExtentSetAfterTheViewportAdjustsTheViewport) {
    HDC dc = CreateCompatibleDC(MemDc::dc_screen());
    SetMapMode(dc, MM_ISOTROPIC);
    SetWindowExtEx(dc, 1000, 1000, nullptr);
    SetViewportExtEx(dc, 300, -300, nullptr);
    SIZE old{};
    // Halving the window height doubles the scale of y to 300/500 against 300/1000 for x. The
    // viewport height is therefore cut to 150 and keeps its minus sign, while the window extent
    // stays as given.
    ASSERT_TRUE(SetWindowExtEx(dc, 1000, 500, &old));
    EXPECT_EQ(old.cx, 1000);
    EXPECT_EQ(old.cy, 1000);
    SIZE ext{};
    GetViewportExtEx(dc, &ext);
    EXPECT_EQ(ext.cx, 300);
    EXPECT_EQ(ext.cy, -150);
    GetWindowExtEx(dc, &ext);
    EXPECT_EQ(ext.cx, 1000);
    EXPECT_EQ(ext.cy, 500);
    DeleteDC(dc);
}

// Runs each test of the fixture twice, once for each edition.
INSTANTIATE_TEST_SUITE_P(Editions, IsotropicMapping, ::testing::Values("98", "XP"));

TEST(Drawing, ClippingRegionsLimitFills) {
    MemDc m(10, 10);
    m.Fill(RGB(255, 255, 255));
    EXPECT_EQ(IntersectClipRect(m.dc, 2, 2, 8, 8), SIMPLEREGION);
    // Cutting a hole out of the square leaves an area that is no single rectangle, hence
    // COMPLEXREGION.
    EXPECT_EQ(ExcludeClipRect(m.dc, 4, 4, 6, 6), COMPLEXREGION);
    RECT box;
    // The box only bounds the region: it still runs from 2 to 8 and says nothing of the hole,
    // which PtVisible does see.
    EXPECT_EQ(GetClipBox(m.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.bottom, 8);
    EXPECT_FALSE(PtVisible(m.dc, 5, 5));
    EXPECT_TRUE(PtVisible(m.dc, 3, 5));
    RECT all{0, 0, 10, 10};
    FillRect(m.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(m.dc, 1, 1), CLR_INVALID);  // outside the clip region
    // GetPixel gives CLR_INVALID outside the clip region, so clipping has to go before the pixels
    // the fill left alone can be read.
    SelectClipRgn(m.dc, nullptr);
    EXPECT_EQ(GetPixel(m.dc, 1, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc, 2, 2), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc, 5, 5), RGB(255, 255, 255));
    // CombineRgn writes into a region that must already exist, so c starts as an empty one.
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6),
         c = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(c, a, b, RGN_AND), SIMPLEREGION);
    EXPECT_EQ(GetRgnBox(c, &box), SIMPLEREGION);
    EXPECT_TRUE(box.left == 2 && box.top == 2 && box.right == 4 && box.bottom == 4);
    // The union is two overlapping squares. The point (5,1) lies inside its bounding box but in
    // neither square, so it tells a real region from its box.
    EXPECT_EQ(CombineRgn(c, a, b, RGN_OR), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(c, 5, 5));
    EXPECT_FALSE(PtInRegion(c, 5, 1));
    EXPECT_EQ(CombineRgn(c, a, a, RGN_DIFF), NULLREGION);
    // The DC takes a copy of the region, so b can be deleted below although the clipping is still
    // in force.
    SelectClipRgn(m.dc, b);
    EXPECT_FALSE(PtVisible(m.dc, 1, 1));
    for (HRGN r : {a, b, c}) DeleteObject(r);
}

TEST(Objects, SelectionAndDeletionFollowWindowsRules) {
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(MemDc::dc_screen(), 4, 4);
    // Returns the default bitmap of the memory DC, which is needed later to get bm out again.
    HGDIOBJ first = SelectObject(a, bm);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetObjectType(first), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_EQ(SelectObject(b, bm), nullptr);  // one DC at a time
    EXPECT_FALSE(DeleteObject(bm));           // still selected
    EXPECT_EQ(GetCurrentObject(a, OBJ_BITMAP), bm);
    EXPECT_EQ(SelectObject(a, first), bm);
    EXPECT_NE(SelectObject(b, bm), nullptr);
    // The default bitmap may sit in both DCs at once, unlike bm. Putting it into b frees bm, so
    // that the deletion succeeds this time.
    SelectObject(b, first);
    EXPECT_TRUE(DeleteObject(bm));
    // Deleting a stock object reports success and does nothing, as the type query after it shows.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
    EXPECT_EQ(GetObjectType(a), static_cast<DWORD>(OBJ_MEMDC));
    HPEN pen = CreatePen(PS_DASH, 3, RGB(1, 2, 3));
    LOGPEN lp;
    EXPECT_EQ(GetObjectA(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DASH));
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
    DeleteObject(pen);
    // The returned level is what RestoreDC needs to bring back the whole state, here the mapping
    // mode and the background colour together.
    int saved = SaveDC(a);
    SetMapMode(a, MM_HIMETRIC);
    SetBkColor(a, RGB(9, 9, 9));
    EXPECT_TRUE(RestoreDC(a, saved));
    EXPECT_EQ(GetMapMode(a), MM_TEXT);
    EXPECT_EQ(GetBkColor(a), RGB(255, 255, 255));
    EXPECT_EQ(GetDeviceCaps(MemDc::dc_screen(), LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(MemDc::dc_screen(), BITSPIXEL), 32);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    DeleteDC(a);
    DeleteDC(b);
}

TEST(Dib, SectionBitsAndDibCallsShareThePixels) {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};  // bottom-up
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    // Two pixels of three bytes make six, padded to a multiple of four. Pixels are stored blue,
    // green, red, so p[0] is a blue byte, and 8 + 3 + 2 is the second row, second pixel, red byte.
    auto* p = static_cast<uint8_t*>(bits);  // rows of 8 bytes; the first row is the bottom one
    p[0] = 0xFF;                            // bottom-left blue
    p[8 + 3 + 2] = 0xFF;                    // top-right red
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 0));
    // Drawing goes straight into the section's memory, so the change can be read through the
    // pointer as well.
    SetPixel(dc, 0, 0, RGB(0, 255, 0));
    EXPECT_EQ(p[8 + 1], 0xFF);  // top-left green in the bits
    SelectObject(dc, old);
    // An 8-bit packed DIB with a colour table, top-down.
    struct {
        BITMAPINFOHEADER h;
        // The entries are in the order blue, green, red, so {0, 0, 255, 0} is red. The header's
        // count of two colours tells where the table ends and the pixels begin.
        RGBQUAD colors[2];
        // One byte a pixel, an index into the table; two pixels are padded to four bytes.
        uint8_t rows[2][4];
    } packed{{sizeof(BITMAPINFOHEADER), 2, -2, 1, 8, BI_RGB, 0, 0, 0, 2, 0},
             {{0, 0, 255, 0}, {255, 255, 255, 0}},
             {{0, 1, 0, 0}, {1, 0, 0, 0}}};
    HBITMAP loaded =
        gdi::CreateBitmapFromPackedDib({reinterpret_cast<const uint8_t*>(&packed), sizeof packed});
    ASSERT_NE(loaded, nullptr);
    SelectObject(dc, loaded);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 255, 255));
    // GetDIBits requires a bitmap that is not selected into a DC, so loaded is taken out before it
    // is read below.
    SelectObject(dc, old);
    // A truncated one is refused.
    EXPECT_EQ(gdi::CreateBitmapFromPackedDib(
                  {reinterpret_cast<const uint8_t*>(&packed), sizeof packed - 5}),
              nullptr);
    // GetDIBits as 32 bpp top-down.
    BITMAPINFO out{};
    out.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t px[4] = {};
    EXPECT_EQ(GetDIBits(dc, loaded, 0, 2, px, &out, DIB_RGB_COLORS), 2);
    // A 32-bit DIB pixel reads as 0xRRGGBB, the reverse of a COLORREF, so red is 0xFF0000. The top
    // byte carries no colour and is masked off.
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[1] & 0xFFFFFF, 0xFFFFFFu);
    DeleteObject(loaded);
    DeleteObject(section);
    DeleteDC(dc);
}

TEST(Icon, ResourceIconDrawsThroughItsMask) {
    // A 2x2 32 bpp icon: XOR rows (bottom-up) then the AND mask rows.
    struct {
        // The height is given as 4 for a 2x2 icon, because it counts the colour rows and the mask
        // rows together.
        BITMAPINFOHEADER h;
        uint32_t xor_rows[2][2];
        // One bit a pixel from the highest bit of the first byte, each row padded to four bytes.
        // On a little-endian machine 0x40 puts the bits 0 and 1 first, and a 1 lets the background
        // through.
        uint32_t and_rows[2];
    } res{{sizeof(BITMAPINFOHEADER), 2, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0},
          {{0x00FF00, 0x000000}, {0x000000, 0xFF0000}},
          {0x40, 0x80}};  // bottom row: right pixel transparent; top row: left pixel transparent
    HICON icon =
        gdi::CreateIconFromResourceBits({reinterpret_cast<const uint8_t*>(&res), sizeof res});
    ASSERT_NE(icon, nullptr);
    MemDc m(2, 2);
    m.Fill(RGB(10, 10, 10));
    // Width and height 0 without DI_DEFAULTSIZE mean the icon's own size.
    ASSERT_TRUE(DrawIconEx(m.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    // Where the mask is 1 the icon's colour is black, and XOR with black leaves the background as
    // it was.
    EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(10, 10, 10));
    EXPECT_EQ(GetPixel(m.dc, 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m.dc, 0, 1), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(m.dc, 1, 1), RGB(10, 10, 10));
    ICONINFO ii;
    // GetIconInfo hands out new bitmaps that belong to the caller, so both are deleted here,
    // separately from the icon.
    ASSERT_TRUE(GetIconInfo(icon, &ii));
    BITMAP bm;
    GetObjectA(ii.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
    EXPECT_TRUE(DestroyIcon(icon));
    // The handle died with the first call, so destroying it again must fail.
    EXPECT_FALSE(DestroyIcon(icon));
}

}  // namespace
