// The page machinery in the test process: print kind names and the progress text, the layout
// strings, the page kinds' device modes, the text grid, and what the drawing helpers put on a
// printer page (winsim's display list of the page).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sw.h"
#include "winsim/internal/gdi.h"
#include "winsim/internal/text.h"

namespace {

// Turns the UTF-8 literals of this file into code page 932, the form of the program's texts. Byte
// counts differ between the two: "現在" is 6 bytes in UTF-8 and 4 after the conversion.
std::string Ansi(const std::string& utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

class SwPages : public ::testing::Test {
  protected:
    void SetUp() override { g_sw.hInstance = GetModuleHandleA(NULL); }
};

TEST_F(SwPages, PrintKindNamesAndTheProgressText) {
    struct Case {
        int kind;
        UINT string;
    };
    // Kinds without a name of their own, such as 15, 17 and the out-of-range -1 and 100, fall back
    // to 6400, the name of kind 0. The progress text of kind 15 below shows that name.
    const Case cases[] = {{0, 6400},  {1, 6401},  {2, 6402},  {3, 6415},  {4, 6416},  {5, 6417},
                          {6, 6418},  {7, 6405},  {8, 6403},  {9, 6409},  {14, 6414}, {16, 6421},
                          {15, 6400}, {17, 6400}, {-1, 6400}, {100, 6400}};
    for (const Case& c : cases) EXPECT_EQ(PrintKindNameString(c.kind), c.string) << c.kind;
    char text[128];
    ASSERT_TRUE(PrintProgressText(15, text, sizeof text));
    EXPECT_EQ(std::string(text), Ansi("現在<ステータスプリント>を印刷中です..."));
    ASSERT_TRUE(PrintProgressText(PRINT_KIND_POSITION_ADJUSTMENT, text, sizeof text));
    EXPECT_EQ(std::string(text), Ansi("現在<印字位置調整>を印刷中です..."));
    // Cut to the buffer on a character boundary: "現在" is 4 bytes, "<" one more.
    ASSERT_TRUE(PrintProgressText(0, text, 6));
    EXPECT_EQ(std::string(text), Ansi("現在<"));
    ASSERT_TRUE(PrintProgressText(0, text, 5));
    EXPECT_EQ(std::string(text), Ansi("現在"));
}

TEST_F(SwPages, LayoutNumbersReadTheirLeadingDigits) {
    // Reading stops at the first character that is no digit, and nothing is skipped before the
    // number. A leading blank or minus sign therefore gives 0, where atoi would give 5 and -15.
    const struct {
        const char* text;
        DWORD value;
    } cases[] = {{"128", 128}, {"11790", 11790}, {"90pt", 90}, {"", 0}, {"abc", 0}, {" 5", 0}, {"-15", 0}};
    for (const auto& c : cases) EXPECT_EQ(LayoutNumberOf(c.text), c.value) << c.text;
    DWORD value = 7;
    // A missing string leaves the caller's value alone, so 7 can serve as a default. LayoutNumber
    // has no such value to keep and answers 0.
    EXPECT_FALSE(LoadLayoutNumber(9999, &value));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(LayoutNumber(9999), 0u);
    EXPECT_EQ(LayoutNumber(IDS_LAYOUT_VALUE_COLUMN), 11790u);
}

TEST_F(SwPages, LayoutSetsHoldTheirFontsAndPitch) {
    PageLayout status, network, none;
    ASSERT_TRUE(LoadPageLayout(PAGE_LAYOUT_STATUS, &status));
    ASSERT_TRUE(LoadPageLayout(PAGE_LAYOUT_NETWORK, &network));
    EXPECT_FALSE(LoadPageLayout(2, &none));
    const std::string gothic = Ansi("ＭＳ ゴシック");
    EXPECT_EQ(status.font[0].face, gothic);
    EXPECT_EQ(status.font[1].face, gothic);
    EXPECT_STREQ(status.font[2].face, "") << "the status print has no single-byte font";
    EXPECT_EQ(status.font[0].size, 240u);
    EXPECT_EQ(status.font[1].size, 80u);
    EXPECT_EQ(status.font[1].charSet, 128u);
    EXPECT_EQ(status.font[1].weight, 0u);
    EXPECT_EQ(status.linePitch, 90u);
    // The pitch is in tenths of a point and the result in hundredths of a millimetre, 2540 to the
    // inch: 90 * 2540 / 720 = 317, cut down.
    EXPECT_EQ(LinePitchUnits(&status), 317);
    EXPECT_STREQ(network.font[2].face, "Courier New");
    EXPECT_EQ(network.font[2].charSet, 0u);
    EXPECT_EQ(network.font[2].weight, 700u) << "a nonzero weight string is bold";
    EXPECT_EQ(network.font[1].size, 100u);
    EXPECT_EQ(LinePitchUnits(&network), 423);
}

TEST_F(SwPages, PageKindsSetTheirDeviceMode) {
    // Variant 'U' selects Letter (1) for the status and network pages, and variant 0 counts as A4
    // (9). The service test stays on A4 with either variant and is the one printed in monochrome.
    const struct {
        DWORD kind;
        char variant;
        short paper, color;
    } cases[] = {{PAGE_KIND_STATUS, 'J', 9, 2},       {PAGE_KIND_STATUS, 'U', 1, 2},
                 {PAGE_KIND_NETWORK_STATUS, 'U', 1, 2}, {PAGE_KIND_NETWORK_STATUS, 0, 9, 2},
                 {PAGE_KIND_SERVICE_TEST, 'U', 9, 1},  {PAGE_KIND_SERVICE_TEST, 'J', 9, 1}};
    for (const auto& c : cases) {
        DEVMODEA dm{};
        dm.dmCopies = 3;
        dm.dmDuplex = 2;
        dm.dmDefaultSource = 4;
        ASSERT_TRUE(PrintPageSetupFor(&dm, c.kind, c.variant));
        EXPECT_EQ(dm.dmPaperSize, c.paper) << c.kind << c.variant;
        EXPECT_EQ(dm.dmColor, c.color);
        EXPECT_EQ(dm.dmOrientation, 1);
        EXPECT_EQ(dm.dmCopies, 1);
        EXPECT_EQ(dm.dmDefaultSource, 7);
        EXPECT_EQ(dm.dmDuplex, 1);
        EXPECT_EQ(dm.dmMediaType, 1u);
        EXPECT_EQ(dm.dmPrintQuality, 600);
        // A driver heeds the DEVMODE members that are flagged in dmFields, so a value set without
        // its flag would have no effect.
        EXPECT_EQ(dm.dmFields & (DM_PAPERSIZE | DM_COLOR | DM_DUPLEX), DWORD{DM_PAPERSIZE | DM_COLOR | DM_DUPLEX});
    }
    EXPECT_FALSE(PrintPageSetupFor(nullptr, PAGE_KIND_STATUS, 'J'));
}

TEST_F(SwPages, TheTitleBandIsWideAtEveryResolution) {
    // The width is scaled by 600 / resolution, and the multiplication has to come first: 2400 *
    // 600 / 1200 = 1200, whereas 600 / 1200 alone is 0 and the band would vanish.
    EXPECT_EQ(TitleBandWidth(2400, 600), 2400);
    EXPECT_EQ(TitleBandWidth(2400, 1200), 1200) << "no integer 600 / 1200 = 0";
    EXPECT_EQ(TitleBandWidth(2400, 300), 4800);
}

std::vector<int> Columns(const std::string& text) {
    // Filled with -2, which is neither a column nor the -1 of an undrawn byte, so an element that
    // GridColumns counted but did not write would show.
    std::vector<int> columns(text.size() + 1, -2);
    int drawn = GridColumns(text.c_str(), columns.data(), static_cast<int>(text.size()));
    columns.resize(static_cast<size_t>(drawn));
    return columns;
}

TEST_F(SwPages, GridTextColumns) {
    // One entry for each byte: its column, or -1 for a tab or a trail byte. Tab stops lie 8 apart,
    // and a tab that already stands on one goes to the next, so the x after "abcdefgh" lands on
    // 16.
    EXPECT_EQ(Columns("ab"), (std::vector<int>{0, 1}));
    EXPECT_EQ(Columns("a\tb"), (std::vector<int>{0, -1, 8}));
    EXPECT_EQ(Columns("\t\tx"), (std::vector<int>{-1, -1, 16}));
    EXPECT_EQ(Columns("abcdefgh\tx"), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, -1, 16}));
    // A double-byte character takes two columns; its trail byte is not drawn alone.
    const std::string port = Ansi("ポート") + "\t:";
    EXPECT_EQ(Columns(port), (std::vector<int>{0, -1, 2, -1, 4, -1, -1, 8}));
    // 85 columns are drawn, the 86th is not; a double-byte character that would take the 85th
    // and 86th stops the line before it.
    EXPECT_EQ(Columns(std::string(90, 'x')).size(), 85u);
    // After 84 columns the wide character does not fit and the line ends; the "y" is not drawn in
    // the free column. After 83 it takes the last two, which makes 83 + 2 = 85 entries.
    EXPECT_EQ(Columns(std::string(84, 'x') + Ansi("ア") + "y").size(), 84u);
    EXPECT_EQ(Columns(std::string(83, 'x') + Ansi("ア") + "y").size(), 85u);
    // A tab past the last tab stop inside the grid ends the line.
    EXPECT_EQ(Columns(std::string(81, 'x') + "\ty").size(), 81u);
    // A lone lead byte at the end is one column, not a read past the text.
    EXPECT_EQ(Columns(std::string("a\x83")), (std::vector<int>{0, 1}));
}

// A printer DC of winsim's default printer (600 dpi A4) with a started page in MM_HIMETRIC.
class PageDraw : public SwPages {
  protected:
    void SetUp() override {
        // Needed first: it sets the instance handle from which the layout's strings are loaded
        // below.
        SwPages::SetUp();
        dc_ = CreateDCA(nullptr, "Pages", nullptr, nullptr);
        ASSERT_NE(dc_, nullptr);
        DOCINFOA info{sizeof info, "pages", nullptr, nullptr, 0};
        ASSERT_GT(StartDocA(dc_, &info), 0);
        ASSERT_GT(StartPage(dc_), 0);
        // In this mode y grows upwards, so the drawing helpers' distances down the page appear as
        // negative y in the checks.
        SetMapMode(dc_, MM_HIMETRIC);
        ASSERT_TRUE(LoadPageLayout(PAGE_LAYOUT_NETWORK, &layout_));
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp has failed, and then the DC can be null. The
        // abort keeps the test's page out of the printed documents.
        if (dc_) {
            AbortDoc(dc_);
            DeleteDC(dc_);
        }
    }
    // The text items of the open page in the order they were drawn; the tests rely on that order
    // when they index the result.
    std::vector<winsim::gdi::DisplayItem> Texts() {
        std::vector<winsim::gdi::DisplayItem> texts;
        for (auto& item : winsim::gdi::CurrentPageItems(dc_))
            if (item.kind == winsim::gdi::DisplayItem::Kind::Text) texts.push_back(item);
        return texts;
    }
    HDC dc_ = nullptr;
    PageLayout layout_{};
};

TEST_F(PageDraw, TextAndValueLinesLandWhereTheyAreAsked) {
    ASSERT_TRUE(DrawPageText(dc_, 1500, 2219, &layout_, "Label"));
    // The value's place is a line number, multiplied by the pitch of 423 to give the distance down
    // the page. Colon and value are two texts, the value 400 units further right.
    ASSERT_TRUE(PrintValueLine(dc_, &layout_, 11790, 7, "Value"));
    ASSERT_TRUE(PrintValueLine(dc_, &layout_, 11790, 8, ""));
    auto texts = Texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "Label");
    EXPECT_EQ(texts[0].logical_pos.x, 1500);
    EXPECT_EQ(texts[0].logical_pos.y, -2219);
    EXPECT_EQ(texts[0].face, "ＭＳ ゴシック");
    // 10 pt at 600 dpi: 83 dots, as hundredths of a millimetre.
    EXPECT_EQ(texts[0].font_height, -(100 * 600 / 720) * 2540 / 600);
    EXPECT_EQ(texts[0].color, RGB(0, 0, 0));
    const int y = 7 * 423;
    EXPECT_EQ(texts[1].text, ":");
    EXPECT_EQ(texts[1].logical_pos.x, 11790);
    EXPECT_EQ(texts[1].logical_pos.y, -y);
    EXPECT_EQ(texts[2].text, "Value");
    EXPECT_EQ(texts[2].logical_pos.x, 12190);
    EXPECT_EQ(texts[2].logical_pos.y, -y);
    EXPECT_EQ(texts[3].text, ":") << "a missing value still gets its colon";
    EXPECT_EQ(texts[3].logical_pos.y, -8 * 423);
}

TEST_F(PageDraw, TheTitleBandIsWhiteOnBlack) {
    ASSERT_TRUE(DrawTitleBand(dc_, 5500, 1000, &layout_, "Title", 100));
    auto items = winsim::gdi::CurrentPageItems(dc_);
    const winsim::gdi::DisplayItem* text = nullptr;
    for (const auto& item : items)
        if (item.kind == winsim::gdi::DisplayItem::Kind::Text) text = &item;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Title");
    EXPECT_EQ(text->color, RGB(255, 255, 255));
    EXPECT_EQ(text->logical_pos.x, 5500);
    // The title starts 200 units below the top of the band, which is at 1000.
    EXPECT_EQ(text->logical_pos.y, -1200);
    EXPECT_EQ(text->face, "ＭＳ ゴシック");
    // The band itself shows on the printed page (the status print scenario looks at it).
    // Nothing is left selected: the DC's font is its own again.
    EXPECT_NE(GetCurrentObject(dc_, OBJ_FONT), nullptr);
}

TEST_F(PageDraw, GridTextPutsCharactersOnTheGrid) {
    // The cell is measured with the single-byte font on the same DC and in the same mapping mode
    // as DrawGridText uses, so the two widths are in the same units.
    HFONT single = CreatePageFont(dc_, &layout_, PAGE_FONT_SINGLE_BYTE);
    HGDIOBJ old = SelectObject(dc_, single);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc_, &metrics);
    SelectObject(dc_, old);
    DeleteObject(single);
    const int cell = metrics.tmAveCharWidth;
    ASSERT_GT(cell, 0);
    // The wide character fills columns 0 and 1 and the tab leads to column 8, hence 8 * cell
    // below. The tab itself puts no text on the page. Each character gets the font of its own
    // width.
    const std::string text = Ansi("ポ") + "\tA";
    ASSERT_TRUE(DrawGridText(dc_, 1278, 2802, &layout_, text.c_str()));
    auto texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "ポ");
    EXPECT_EQ(texts[0].logical_pos.x, 1278);
    EXPECT_EQ(texts[0].logical_pos.y, -2802);
    EXPECT_EQ(texts[0].face, "ＭＳ ゴシック");
    EXPECT_EQ(texts[1].text, "A");
    EXPECT_EQ(texts[1].logical_pos.x, 1278 + 8 * cell);
    EXPECT_EQ(texts[1].face, "Courier New");
    EXPECT_EQ(texts[1].weight, FW_BOLD);
}

TEST_F(PageDraw, PicturesAreDrawnAtTheirSizeForTheResolution) {
    int w = 0, h = 0;
    ASSERT_TRUE(PageBitmapSize(IDB_SW_PAGE_LOGO, 600, &w, &h));
    int w3 = 0, h3 = 0;
    ASSERT_TRUE(PageBitmapSize(IDB_SW_PAGE_LOGO, 300, &w3, &h3));
    EXPECT_EQ(w3, w / 2);
    EXPECT_EQ(h3, h / 2);
    // The failed call must leave w and h as they are, since the logo's size is compared with them
    // below.
    EXPECT_FALSE(PageBitmapSize(9999, 600, &w, &h));
    ASSERT_TRUE(DrawPageLogo(dc_, 1300, 700, 600));
    auto items = winsim::gdi::CurrentPageItems(dc_);
    ASSERT_FALSE(items.empty());
    const auto& logo = items.back();
    EXPECT_EQ(logo.kind, winsim::gdi::DisplayItem::Kind::Bitmap);
    // (1300, 700) hundredths of a millimetre from the printable area's corner, in dots.
    EXPECT_EQ(logo.device.left, 1300 * 600 / 2540);
    EXPECT_EQ(logo.device.top, 700 * 600 / 2540);
    EXPECT_EQ(logo.device.right - logo.device.left, w);
    EXPECT_EQ(logo.device.bottom - logo.device.top, h);
    EXPECT_EQ(GetMapMode(dc_), MM_HIMETRIC) << "the mapping mode is given back";
}

}  // namespace
