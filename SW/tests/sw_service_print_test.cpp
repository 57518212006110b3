// The service test print's pages in the test process: pages 2 to 4 drawn on a printer DC from
// given data and read back from winsim's display list (labels and values on their lines and
// columns, the value formats, the number blocks, missing data), the part rows, and the title.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "sw.h"
#include "winsim/internal/gdi.h"
#include "winsim/internal/text.h"

namespace {

// Checks the printed service test pages by position rather than by image. The fixture opens a new
// document and page for each test and fixes the body font and line pitch. A test then fills
// ServiceTestData, through Full or with part records. Draw renders one page body and turns its
// text items into a text, a column and a line number, which LineOf searches by text and At by
// place. Expected columns are written as paper positions less the printer's left offset, so 2000
// becomes 1880.
std::string Ansi(const std::string& utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

// The height of one line in MM_HIMETRIC units of 0.01 mm, so 3.88 mm. Line numbers in the tests
// are y positions divided by this.
constexpr int kPitch = 388;
constexpr int kOffset = 120;  // the printer's left offset D

// The groups hold signed values in unsigned words. The cast keeps the bit pattern, so -7 is stored
// as 0xFFF9 and has to be read back as a SHORT to print as "-0.7 mm".
void SetSlot(WORD* slots, int index, SHORT value) {
    slots[index] = static_cast<WORD>(value);
}

// Builds a part record: a 28-byte header, then 24 bytes for each entry, filled from its list of
// DWORDs. In {1, 1200, 300} the type is 1, the current count 1200 and the earlier count 300. A
// list may hold at most six values, or it would run into the next entry.
std::vector<BYTE> PartRecordOf(std::vector<std::vector<DWORD>> entries, DWORD total = 900) {
    std::vector<BYTE> record(28 + 24 * entries.size(), 0);
    WORD length = static_cast<WORD>(record.size());
    std::memcpy(&record[2], &length, 2);
    record[5] = static_cast<BYTE>(entries.size());
    // Bytes 6 to 11 hold the replacement time, here 2026-12-24 9:05, with the year as a word and
    // the other parts as single bytes.
    WORD year = 2026;
    std::memcpy(&record[6], &year, 2);
    record[8] = 12;
    record[9] = 24;
    record[10] = 9;
    record[11] = 5;
    std::memcpy(&record[16], &total, 4);
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = 0; j < entries[i].size(); ++j) std::memcpy(&record[28 + 24 * i + 4 * j], &entries[i][j], 4);
    return record;
}

class ServiceTestPages : public ::testing::Test {
  protected:
    void SetUp() override {
        g_sw.hInstance = GetModuleHandleA(NULL);
        // The values are expected with a point as decimal separator, such as "5.5 mm", whatever
        // locale the process had before.
        std::setlocale(LC_NUMERIC, "C");
        dc_ = CreateDCA(nullptr, "Service", nullptr, nullptr);
        ASSERT_NE(dc_, nullptr);
        DOCINFOA info{sizeof info, "service", nullptr, nullptr, 0};
        ASSERT_GT(StartDocA(dc_, &info), 0);
        ASSERT_GT(StartPage(dc_), 0);
        // One unit is 0.01 mm and y grows upwards, so text further down the page has a more
        // negative y. Draw negates it to get line numbers.
        SetMapMode(dc_, MM_HIMETRIC);
        ASSERT_TRUE(LoadPageLayout(PAGE_LAYOUT_STATUS, &layout_));
        // The size and pitch are replaced after the layout is loaded, since loading fills the
        // structure. The expected line numbers hold only for this pitch, which the assertion below
        // confirms before anything is drawn.
        layout_.font[PAGE_FONT_BODY].size = 100;
        layout_.linePitch = 110;
        ASSERT_EQ(LinePitchUnits(&layout_), kPitch);
        // Zeroing clears the "have" flags and the part pointers, so a test sees only the data it
        // sets itself.
        std::memset(&data_, 0, sizeof data_);
    }
    void TearDown() override {
        AbortDoc(dc_);
        DeleteDC(dc_);
    }
    // Fills the groups with values that can be told apart on the page. The part pointers stay
    // null, and the ATR data is marked present but left at 0.
    void Full() {
        data_.haveUserMode = TRUE;
        data_.userMode = 0x200;  // lifted, pause at drum end
        data_.useC1PaperFeed = TRUE;
        data_.haveGroupA = data_.haveGroupB = data_.haveGroupC = data_.haveGroupD = data_.haveGroupF = TRUE;
        SetSlot(data_.groupA, 0, -7);
        SetSlot(data_.groupA, 19, 1);
        SetSlot(data_.groupA, 23, 0);
        SetSlot(data_.groupA, 24, 8);
        SetSlot(data_.groupA, 22, -1);
        SetSlot(data_.groupC, 1, -9);
        SetSlot(data_.groupD, 11, 10);
        SetSlot(data_.groupB, 7, -127);
        SetSlot(data_.groupF, 5, 55);
        data_.haveCalibration = TRUE;
        // Sixty values from 0 to 236, which still fit a byte. Page two prints them fifteen to a
        // line, so the fourth line starts with value 45, 45 * 4 = 180.
        for (int i = 0; i < 60; ++i) data_.calibration[i] = static_cast<BYTE>(i * 4);
        data_.haveDmax = data_.haveAtr = data_.haveAtvc = TRUE;
        // The values go into the even bytes; page two shows 1 to 5 with no zeros between them, so
        // the odd bytes are not printed.
        for (int i = 0; i < 5; ++i) data_.dmax[2 * i] = static_cast<BYTE>(i + 1);
        for (int i = 0; i < 28; ++i) data_.atvc[2 * i] = static_cast<BYTE>(100 + i);
    }
    struct Drawn {
        std::string text;
        int x, line;
    };
    // Draws on the page that SetUp opened and collects its text. Each test calls it once, because
    // nothing here starts a new page between two calls.
    std::vector<Drawn> Draw(int page) {
        DrawServiceTestBody(dc_, &layout_, kOffset, page, &data_);
        std::vector<Drawn> drawn;
        for (const auto& item : winsim::gdi::CurrentPageItems(dc_))
            if (item.kind == winsim::gdi::DisplayItem::Kind::Text) {
                EXPECT_EQ(-item.logical_pos.y % kPitch, 0) << item.text << " off its line";
                drawn.push_back({item.text, static_cast<int>(item.logical_pos.x),
                                 -static_cast<int>(item.logical_pos.y) / kPitch});
            }
        return drawn;
    }
    // Both the text and the column must match. The result -1 equals no expected line, so a missing
    // label fails the comparison.
    static int LineOf(const std::vector<Drawn>& drawn, const std::string& text, int x) {
        for (const auto& d : drawn)
            if (d.text == text && d.x == x) return d.line;
        return -1;
    }
    // The text at a column on a line; "<none>" when nothing is there.
    static std::string At(const std::vector<Drawn>& drawn, int line, int x) {
        for (const auto& d : drawn)
            if (d.line == line && d.x == x) return d.text;
        return "<none>";
    }
    HDC dc_ = nullptr;
    PageLayout layout_{};
    ServiceTestData data_;
};

TEST_F(ServiceTestPages, PageTwoRowsValuesAndNumberBlocks) {
    Full();
    auto drawn = Draw(2);
    // The ":" stands at the value column and the value itself 400 units to its right, which is why
    // each row is checked at two places.
    const int label = 3500 - kOffset, value = 13825 - kOffset;
    EXPECT_EQ(LineOf(drawn, "特殊管理モード", 2000 - kOffset), 5);
    EXPECT_EQ(LineOf(drawn, "特殊設定", 2000 - kOffset), 10);
    EXPECT_EQ(LineOf(drawn, "特殊設定2", 2000 - kOffset), 20);
    EXPECT_EQ(LineOf(drawn, "サービス設定", 2000 - kOffset), 34);
    const struct {
        const char* label;
        int line;
        const char* value;
    } rows[] = {
        {"用紙の制限解除", 6, "する"},
        {"カセット1でユーザ定義用紙を使用", 7, "する"},
        {"ドラム寿命到達時に一時停止", 8, "する"},
        {"転写クリーニング帯頻度", 12, "-9"},
        {"コート紙", 32, "10"},
        {"ロングスリープ時間", 37, "8 時間"},
        {"ドラム回転モード起動時間", 38, "-1 分"},
        {"レジタイミング", 39, "-0.7 mm"},
        {"低デューティ帯補正", 52, "0"},
        {"DMAX濃度補正", 58, "しない"},
        {"DHALF濃度補正", 59, "する"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(LineOf(drawn, r.label, label), r.line) << r.label;
        EXPECT_EQ(At(drawn, r.line, value), ":") << r.label;
        EXPECT_EQ(At(drawn, r.line, value + 400), r.value) << r.label;
    }
    // The number blocks: labels at 2000, numbers at 3500 from the label's line.
    const int numbers = 3500 - kOffset;
    EXPECT_EQ(LineOf(drawn, "DHALF", 2000 - kOffset), 61);
    EXPECT_EQ(At(drawn, 61, numbers), "   0    4    8   12   16   20   24   28   32   36   40   44   48   52   56 ");
    EXPECT_EQ(At(drawn, 64, numbers).substr(0, 5), " 180 ");
    EXPECT_EQ(LineOf(drawn, "DMAX", 2000 - kOffset), 65);
    EXPECT_EQ(At(drawn, 65, numbers), "   1    2    3    4    5 ");
    EXPECT_EQ(LineOf(drawn, "ATR", 2000 - kOffset), 66);
    EXPECT_EQ(LineOf(drawn, "ATVC", 2000 - kOffset), 67);
    EXPECT_EQ(At(drawn, 67, numbers).substr(0, 10), " 100  101 ");
    EXPECT_EQ(At(drawn, 69, numbers), " 120  121  122  123  124  125  126  127 ");
}

TEST_F(ServiceTestPages, MissingDataLeavesItsLinesEmpty) {
    Full();
    data_.haveUserMode = FALSE;
    data_.haveGroupA = FALSE;
    data_.haveCalibration = FALSE;
    data_.haveAtvc = FALSE;
    auto drawn = Draw(2);
    // This comes to 13705, the same value column as in the test above. Without data a row keeps
    // its label and ":" and loses just the value.
    const int value = 13825 - 3500 + 3500 - 120;
    EXPECT_EQ(At(drawn, 6, value), ":");
    EXPECT_EQ(At(drawn, 6, value + 400), "<none>");
    EXPECT_EQ(At(drawn, 39, value + 400), "<none>");
    EXPECT_EQ(At(drawn, 61, 3500 - kOffset), "<none>");
    // The blocks after an empty one keep their lines.
    EXPECT_EQ(LineOf(drawn, "DMAX", 2000 - kOffset), 65);
    EXPECT_EQ(At(drawn, 65, 3500 - kOffset), "   1    2    3    4    5 ");
    EXPECT_EQ(LineOf(drawn, "ATVC", 2000 - kOffset), 67);
    EXPECT_EQ(At(drawn, 67, 3500 - kOffset), "<none>");
}

TEST_F(ServiceTestPages, PageThreeGroupsBAndF) {
    Full();
    auto drawn = Draw(3);
    EXPECT_EQ(LineOf(drawn, "サービス設定2", 2000 - kOffset), 5);
    EXPECT_EQ(LineOf(drawn, "副走査書き出し位置補正(ブラック)", 3500 - kOffset), 13);
    // Page three has its value column at 15250, further right than page two. The number is slot 7
    // of group B; the 5.5 mm below is slot 5 of group F, 55 tenths.
    EXPECT_EQ(At(drawn, 13, 15250 - kOffset + 400), "-127");
    EXPECT_EQ(LineOf(drawn, "サービス設定3", 2000 - kOffset), 15);
    EXPECT_EQ(LineOf(drawn, "両面ユニット", 3500 - kOffset), 21);
    EXPECT_EQ(At(drawn, 21, 15250 - kOffset + 400), "5.5 mm");
}

TEST_F(ServiceTestPages, PageFourPartsAndTheirCounters) {
    auto drum = PartRecordOf({{1, 1200, 300}, {3, 5000, 60}});
    auto fuser = PartRecordOf({{4, 777, 7}});
    auto roller = PartRecordOf({{1, 42, 2}, {3, 9, 9}});
    // The data holds bare pointers, so the three vectors must stay alive until Draw has returned.
    data_.parts[0] = drum.data();    // the yellow drum
    data_.parts[4] = fuser.data();   // the fuser: pages from a type 4 entry, no seconds
    data_.parts[8] = roller.data();  // cassette 1's feed roller: pages only
    auto drawn = Draw(4);
    // Here the 400 units after the ":" are already included, so the ":" is looked up at value -
    // 400.
    const int name = 2000 - kOffset, label = 3450 - kOffset, value = 12450 - kOffset + 400;
    EXPECT_EQ(LineOf(drawn, "部品カウンタ", name), 5);
    EXPECT_EQ(LineOf(drawn, "ドラム(イエロー)", name), 6);
    EXPECT_EQ(LineOf(drawn, "現在のカウンタ値", label), 7);
    EXPECT_EQ(At(drawn, 7, value), "  1200 ページ   5000 秒");
    EXPECT_EQ(At(drawn, 9, value), "   900 ページ");
    EXPECT_EQ(At(drawn, 10, value), "   300 ページ     60 秒");
    EXPECT_NE(At(drawn, 8, value), "<none>");  // the replacement time
    // The magenta drum has no record: its name and four ":" rows.
    EXPECT_EQ(LineOf(drawn, "ドラム(マゼンタ)", name), 11);
    for (int line = 12; line <= 15; ++line) {
        EXPECT_EQ(At(drawn, line, value - 400), ":") << line;
        EXPECT_EQ(At(drawn, line, value), "<none>") << line;
    }
    EXPECT_EQ(At(drawn, 27, value), "   777 ページ      0 秒");
    EXPECT_EQ(LineOf(drawn, "給紙ローラ(カセット1)", name), 46);
    EXPECT_EQ(At(drawn, 47, value), "    42 ページ");
    EXPECT_EQ(At(drawn, 50, value), "     2 ページ");
    EXPECT_EQ(LineOf(drawn, "給紙ローラ(カセット4)", name), 61);
}

TEST_F(ServiceTestPages, TitleAndPageNumber) {
    HFONT font = CreatePageFont(dc_, &layout_, PAGE_FONT_TITLE);
    ASSERT_NE(font, nullptr);
    // The title goes in as code page 932 text, while the display list is compared with UTF-8
    // literals.
    ASSERT_TRUE(DrawServiceTestTitle(dc_, font, font, Ansi("テストプリント").c_str(), 3));
    std::vector<std::pair<std::string, POINT>> texts;
    for (const auto& item : winsim::gdi::CurrentPageItems(dc_))
        if (item.kind == winsim::gdi::DisplayItem::Kind::Text)
            texts.push_back({item.text, {static_cast<LONG>(item.logical_pos.x), static_cast<LONG>(item.logical_pos.y)}});
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].first, "テストプリント");
    EXPECT_EQ(texts[0].second.x, 5900);
    EXPECT_EQ(texts[0].second.y, -500);
    EXPECT_EQ(texts[1].first, "3/4");
    EXPECT_EQ(texts[1].second.x, 12200);
    DeleteObject(font);
}

}  // namespace
