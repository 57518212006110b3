// Fonts and text: deterministic metrics and extents (also across processes), the face
// mapping, DrawText's line breaking, DT_CALCRECT, prefixes and ellipses.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "winsim/internal/gdi.h"
#include "winsim/internal/text.h"

namespace {

std::string Sjis(const char* utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

struct TextDc {
    HDC dc;
    HBITMAP bitmap;
    HFONT font;
    TextDc(const char* face_utf8, int height, int weight = FW_NORMAL) {
        dc = CreateCompatibleDC(nullptr);
        HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        bitmap = CreateCompatibleBitmap(screen, 200, 100);
        DeleteDC(screen);
        SelectObject(dc, bitmap);
        std::string face = Sjis(face_utf8);
        font = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                           face.c_str());
        SelectObject(dc, font);
    }
    ~TextDc() {
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // A white page, drawn on without a background from now on.
    void Clear() {
        RECT all{0, 0, 200, 100};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
    }
    // The pixels of the rectangle that are not white.
    int Ink(int l, int t, int r, int b) const {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) n += GetPixel(dc, x, y) != RGB(255, 255, 255);
        return n;
    }
    SIZE Extent(const std::string& s) {
        SIZE size{};
        EXPECT_TRUE(GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &size));
        return size;
    }
};

// The extents this process measures, as one line (compared with another process's).
std::string ExtentLine() {
    TextDc p("ＭＳ Ｐゴシック", -12), f("ＭＳ ゴシック", -16), b("Arial", 20, FW_BOLD);
    std::string line;
    for (TextDc* dc : {&p, &f, &b})
        for (const std::string& s :
             {std::string("Printer status"), Sjis("印刷中です。トナーが少なくなりました")}) {
            SIZE size = dc->Extent(s);
            line += std::to_string(size.cx) + "x" + std::to_string(size.cy) + " ";
        }
    return line;
}

TEST(Text, PrintExtents) {
    std::printf("EXTENTS %s\n", ExtentLine().c_str());
}

TEST(Text, ExtentsAreStableAndPlausible) {
    EXPECT_EQ(ExtentLine(), ExtentLine());
    TextDc fixed("ＭＳ ゴシック", -16);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(fixed.dc, &tm));
    EXPECT_GE(tm.tmHeight, 16);
    EXPECT_LE(tm.tmHeight, 20);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // set bit means variable pitch
    EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
    // Full-width characters are one em wide, half-width ones half an em in the fixed face.
    EXPECT_EQ(fixed.Extent(Sjis("日本語")).cx, 48);
    EXPECT_EQ(fixed.Extent("abcd").cx, 32);
    EXPECT_EQ(fixed.Extent(Sjis("日本語")).cy, tm.tmHeight);
    TextDc prop("ＭＳ Ｐゴシック", -12);
    SIZE i = prop.Extent("iiii"), w = prop.Extent("WWWW");
    EXPECT_LT(i.cx, w.cx);  // proportional
    EXPECT_GT(i.cx, 0);
    // A positive height is the cell height.
    TextDc cell("ＭＳ Ｐゴシック", 20);
    ASSERT_TRUE(GetTextMetricsA(cell.dc, &tm));
    EXPECT_NEAR(tm.tmHeight, 20, 1);
    // Bold is wider.
    TextDc bold("ＭＳ Ｐゴシック", -12, FW_BOLD);
    EXPECT_GT(bold.Extent("Printer").cx, prop.Extent("Printer").cx);
}

TEST(Text, ExtentsAreTheSameInAnotherProcess) {
    const char* self = "/proc/self/exe";
    char path[4096];
    ssize_t n = readlink(self, path, sizeof path - 1);
    ASSERT_GT(n, 0);
    path[n] = 0;
    std::string cmd = std::string("'") + path + "' --gtest_filter=Text.PrintExtents";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string other;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) {
        std::string line = buf;
        if (line.rfind("EXTENTS ", 0) == 0) other = line.substr(8, line.size() - 9);
    }
    pclose(p);
    EXPECT_EQ(other, ExtentLine());
}

TEST(Text, PartialExtentsAndCharacterWidths) {
    TextDc t("ＭＳ ゴシック", -12);
    // "ab" then one double-byte character: both of its bytes report the extent after it.
    std::string s = "ab" + Sjis("日");
    int fit = 0, dx[4] = {};
    SIZE size;
    ASSERT_TRUE(GetTextExtentExPointA(t.dc, s.c_str(), 4, 15, &fit, dx, &size));
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(dx[0], 6);
    EXPECT_EQ(dx[1], 12);
    EXPECT_EQ(size.cx, 24);
    ASSERT_TRUE(GetTextExtentExPointA(t.dc, s.c_str(), 4, 100, &fit, dx, &size));
    EXPECT_EQ(fit, 4);
    EXPECT_EQ(dx[2], 24);
    EXPECT_EQ(dx[3], 24);
    int widths[3];
    ASSERT_TRUE(GetCharWidthA(t.dc, 'A', 'C', widths));
    EXPECT_EQ(widths[0], 6);
    EXPECT_EQ(widths[2], 6);
    // Tabs expand to eight average characters.
    RECT r{0, 0, 0, 0};
    DrawTextA(t.dc, "a\tb", -1, &r, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
    EXPECT_EQ(r.right, 8 * 6 + 6);
}

TEST(Text, FaceNamesAreMappedAndReported) {
    struct Case {
        const char* asked;
        const char* reported;
    } cases[] = {{"ＭＳ Ｐゴシック", "ＭＳ Ｐゴシック"},
                 {"MS UI Gothic", "MS UI Gothic"},
                 {"Arial", "Arial"},
                 {"System", "System"},
                 {"No Such Face", "ＭＳ Ｐゴシック"}};
    for (const Case& c : cases) {
        TextDc dc(c.asked, -12);
        char face[LF_FACESIZE];
        GetTextFaceA(dc.dc, sizeof face, face);
        EXPECT_EQ(std::string(face), Sjis(c.reported)) << c.asked;
    }
    HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT);
    LOGFONTA lf;
    ASSERT_EQ(GetObjectA(gui, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(std::string(lf.lfFaceName), Sjis("ＭＳ Ｐゴシック"));
}

TEST(TextLayout, CalcRectMeasuresOneLine) {
    TextDc t("ＭＳ Ｐゴシック", -12);
    TEXTMETRICA tm;
    GetTextMetricsA(t.dc, &tm);
    RECT r{10, 20, 10, 20};
    int h = DrawTextA(t.dc, "Status", -1, &r, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(h, tm.tmHeight);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right - r.left, t.Extent("Status").cx);
    EXPECT_EQ(r.bottom - r.top, tm.tmHeight);
    // '&' marks a prefix and takes no room; "&&" is one '&'; DT_NOPREFIX shows it.
    RECT p{0, 0, 0, 0};
    DrawTextA(t.dc, "&Cancel", -1, &p, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(p.right, t.Extent("Cancel").cx);
    DrawTextA(t.dc, "A&&B", -1, &p, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(p.right, t.Extent("A&B").cx);
    DrawTextA(t.dc, "&Cancel", -1, &p, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(p.right, t.Extent("&Cancel").cx);
}

TEST(TextLayout, WordBreakWrapsLatinAtSpacesAndJapaneseAnywhere) {
    TextDc t("ＭＳ ゴシック", -12);
    TEXTMETRICA tm;
    GetTextMetricsA(t.dc, &tm);
    // Six-pixel characters: "aaaa bbbb cccc" in a 60-pixel line gives two lines.
    RECT r{0, 0, 60, 0};
    int h = DrawTextA(t.dc, "aaaa bbbb cccc", -1, &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, 2 * tm.tmHeight);
    EXPECT_EQ(r.right, 54);  // the widest line, "aaaa bbbb"
    // Ten full-width characters (12 px each) in 50 pixels: four per line, three lines.
    std::string jp = Sjis("あいうえおかきくけこ");
    RECT j{0, 0, 50, 0};
    h = DrawTextA(t.dc, jp.c_str(), -1, &j, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, 3 * tm.tmHeight);
    EXPECT_EQ(j.right, 48);
    // A closing mark does not start a line: "あいう。" in 36 pixels moves "う。" down.
    std::string kinsoku = Sjis("あいう。え");
    RECT k{0, 0, 36, 0};
    h = DrawTextA(t.dc, kinsoku.c_str(), -1, &k, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, 2 * tm.tmHeight);
    EXPECT_EQ(k.right, 36);
    // A word longer than the line stays whole; explicit line ends break too.
    RECT w{0, 0, 20, 0};
    h = DrawTextA(t.dc, "abcdefgh\r\nij", -1, &w, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, 2 * tm.tmHeight);
    EXPECT_EQ(w.right, 48);
    // Without DT_WORDBREAK the text stays on one line per line end.
    RECT s{0, 0, 20, 0};
    EXPECT_EQ(DrawTextA(t.dc, "aaaa bbbb", -1, &s, DT_CALCRECT), tm.tmHeight);
}

// A tab is drawn as room: expanded to the next stop of eight average characters, or as
// nothing; never as a glyph of its own.
TEST(TextLayout, ATabIsRoomAndNoGlyph) {
    TextDc t("ＭＳ ゴシック", -12);
    t.Clear();
    auto ink = [&](int l, int tp, int r, int b) { return t.Ink(l, tp, r, b); };
    RECT expanded{0, 0, 200, 20};
    DrawTextA(t.dc, "a\tb", -1, &expanded, DT_SINGLELINE | DT_EXPANDTABS);
    EXPECT_GT(ink(0, 0, 6, 20), 0);
    EXPECT_EQ(ink(6, 0, 48, 20), 0);  // the tab's room
    EXPECT_GT(ink(48, 0, 54, 20), 0);
    RECT kept{0, 40, 200, 60};
    DrawTextA(t.dc, "\t\t", -1, &kept, DT_SINGLELINE);
    EXPECT_EQ(ink(0, 40, 200, 60), 0);
}

// DrawTextExA: with DT_TABSTOP the tab length (in average characters, six pixels here) comes
// from its parameters and the format's second byte stays flags; the margins narrow the text's
// room and belong to the calculated rectangle; every character of the text counts as taken.
TEST(TextLayout, DrawTextExTakesItsTabLengthAndMarginsFromItsParameters) {
    TextDc t("ＭＳ ゴシック", -12);
    char text[] = "a\tb";
    DRAWTEXTPARAMS p{sizeof p, 4, 0, 0, 99};
    RECT r{0, 0, 0, 0};
    EXPECT_GT(DrawTextExA(t.dc, text, -1, &r, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | DT_CALCRECT, &p), 0);
    EXPECT_EQ(r.right, 4 * 6 + 6);
    EXPECT_EQ(p.uiLengthDrawn, 3u);
    // No parameters, or a length of 0: eight characters.
    r = {0, 0, 0, 0};
    DrawTextExA(t.dc, text, -1, &r, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | DT_CALCRECT, nullptr);
    EXPECT_EQ(r.right, 8 * 6 + 6);
    DRAWTEXTPARAMS zero{sizeof zero, 0, 0, 0, 0};
    r = {0, 0, 0, 0};
    DrawTextExA(t.dc, text, -1, &r, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | DT_CALCRECT, &zero);
    EXPECT_EQ(r.right, 8 * 6 + 6);
    // Without DT_TABSTOP the parameters' tab length is not used.
    r = {0, 0, 0, 0};
    DrawTextExA(t.dc, text, -1, &r, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT, &p);
    EXPECT_EQ(r.right, 8 * 6 + 6);
    // DrawTextA reads the tab length from the format's second byte, which is then no flags
    // (so no DT_CALCRECT there): "b" is drawn two characters in.
    t.Clear();
    RECT line{0, 0, 200, 20};
    DrawTextA(t.dc, "a\tb", -1, &line, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | (2 << 8));
    EXPECT_GT(t.Ink(12, 0, 18, 20), 0);
    EXPECT_EQ(t.Ink(18, 0, 200, 20), 0);

    DRAWTEXTPARAMS margins{sizeof margins, 0, 2, 3, 0};
    char ab[] = "ab";
    r = {10, 0, 10, 0};
    DrawTextExA(t.dc, ab, -1, &r, DT_SINGLELINE | DT_CALCRECT, &margins);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 10 + 2 * 6 + 12 + 3 * 6);
    t.Clear();
    RECT drawn{0, 0, 200, 20};
    DrawTextExA(t.dc, ab, -1, &drawn, DT_SINGLELINE, &margins);
    EXPECT_EQ(t.Ink(0, 0, 12, 20), 0);
    EXPECT_GT(t.Ink(12, 0, 24, 20), 0);
    t.Clear();
    DrawTextExA(t.dc, ab, -1, &drawn, DT_SINGLELINE | DT_RIGHT, &margins);
    EXPECT_EQ(t.Ink(182, 0, 200, 20), 0);
    EXPECT_GT(t.Ink(170, 0, 182, 20), 0);
}

TEST(TextLayout, DrawsInsideTheRectangleWithAlignmentAndEllipsis) {
    TextDc t("ＭＳ ゴシック", -12);
    t.Clear();
    auto ink = [&](int l, int tp, int r, int b) { return t.Ink(l, tp, r, b); };
    RECT right{0, 0, 200, 20};
    DrawTextA(t.dc, "ab", -1, &right, DT_RIGHT | DT_SINGLELINE);
    EXPECT_EQ(ink(0, 0, 170, 20), 0);
    EXPECT_GT(ink(176, 0, 200, 20), 0);
    RECT centered{0, 40, 200, 100};
    DrawTextA(t.dc, "ab", -1, &centered, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_GT(ink(90, 60, 110, 80), 0);
    EXPECT_EQ(ink(0, 40, 80, 100), 0);
    // The ellipsis keeps the text inside its 40 pixels.
    RECT e{0, 20, 40, 40};
    DrawTextA(t.dc, "abcdefghijklmnop", -1, &e, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    EXPECT_EQ(ink(41, 20, 120, 40), 0);
    EXPECT_GT(ink(30, 20, 40, 40), 0);
}

}  // namespace
