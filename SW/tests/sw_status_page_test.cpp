// The status page's rows in the test process: each value's text from the printer's replies, the
// labels and values on their lines (with and without cassette 1's feed row, with 0, 3 or a
// failed history), the incomplete mark, the version pieces, and the network page's text walk
// and port cut. The rows are drawn on a printer DC and read back from winsim's display list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sw.h"
#include "winsim/internal/gdi.h"
#include "winsim/internal/text.h"

namespace {

// Converts the UTF-8 literals of this file to code page 932, the Japanese double-byte encoding, by
// way of UTF-16. Utf8 goes the other way for comparing results.
std::string Ansi(const std::string& utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}
std::string Utf8(const std::string& ansi) {
    return winsim::Utf16ToUtf8(winsim::ToUtf16(ansi, 932));
}

// A reply with every section present except cassette 1's feed setting. Tests copy it and switch
// off single parts, so changing a number here changes the expected texts further down.
StatusPageData FullData() {
    StatusPageData d;
    // What is not set below stays zero, and some cases depend on it: useC1PaperFeed is FALSE, the
    // offset of cassette 2 is 0.0 mm, and the clock has no month.
    std::memset(&d, 0, sizeof d);
    d.haveConfig = TRUE;
    d.config.dwNumCassette = 2;
    // Shown as "01.02": the high word gives 01 and the low word 02.
    d.config.dwFirmVersion = 0x00010002;
    d.haveSleep = TRUE;
    d.sleepWord = 30;
    d.haveCalibrationTimer = TRUE;
    d.calibrationTimer = 0x8000 | (13 << 8) | 5;
    d.haveUserMode = TRUE;
    // Some bits are set and others clear, so the warning rows show both "する" and "しない".
    d.userMode = 0x8000 | 0x2000 | 0x40;
    d.haveCassettes = TRUE;
    d.cassetteByte = 0x02 | 0x20;
    d.havePositions = TRUE;
    // Offsets are in tenths of a millimetre: -15 is shown as "-1.5 mm", 7 as "0.7 mm" and 100 as
    // "10.0 mm".
    d.positions.sManualTray = -15;
    d.positions.sCassette1 = 7;
    d.positions.sDuplex = 100;
    d.haveSmallPaper = TRUE;
    d.smallPaper[0] = 3;
    d.smallPaper[1] = 12;
    d.haveClock = TRUE;
    // A year with month 0 and day 0 is no valid date, so the clock row shows the text for invalid
    // data although haveClock is set.
    d.clock.wYear = 2026;
    d.haveVersion = TRUE;
    std::strcpy(d.version, "DCON:01.23;PRN:09.87;OCN1:00.11;OCN2:00.22");
    std::strcpy(d.driverVersion, "1.10");
    d.haveUsb = TRUE;
    d.usb.wVendorId = 0x1a2b;
    d.usb.wProductId = 0x0042;
    std::strcpy(d.usb.szText, "SN0001");
    d.haveCalibration = TRUE;
    // Bytes 16 and 17 are the low and high byte of the page count: 0x3039 is 12345. The other
    // bytes stay zero, and the calibration time reads as invalid.
    d.calibration[16] = 0x39;  // 12345
    d.calibration[17] = 0x30;
    d.haveHistory = TRUE;
    d.historyCount = 2;
    d.history[0].wCode = 0x1a2;
    d.history[0].dwValue = 77;
    d.history[1].wCode = 0xe001;
    d.haveCounters = TRUE;
    // The first eight add up to the total of 36, which the four size and colour rows split into 12
    // + 14 + 4 + 6. The ninth is the job count. All numbers differ, so a sum over the wrong
    // counters is likely to show.
    const DWORD counters[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::memcpy(d.counters, counters, sizeof counters);
    return d;
}

// Finds the first row that shows a value. The table has no stored length: it ends at the row whose
// label is kStatusRowEnd, so that row must stay last.
const StatusPageRow* RowOf(DWORD value) {
    for (const StatusPageRow* row = StatusPageRows; row->label != kStatusRowEnd; ++row)
        if (row->value == value) return row;
    return nullptr;
}

// Formats one value as the page would and returns it in UTF-8. "<missing>" means either that no
// row has the value or that StatusValueText refused it; entry selects the history entry.
std::string Value(DWORD value, const StatusPageData& d, DWORD entry = 0) {
    char text[300];
    const StatusPageRow* row = RowOf(value);
    if (!row || !StatusValueText(row, &d, entry, text, sizeof text)) return "<missing>";
    return Utf8(text);
}

class StatusPage : public ::testing::Test {
  protected:
    void SetUp() override {
        g_sw.hInstance = GetModuleHandleA(NULL);
        // Keeps the decimal point a dot in texts such as "0.7 mm", whatever locale was set in the
        // process before.
        std::setlocale(LC_NUMERIC, "C");
    }
};

TEST_F(StatusPage, ValuesFromThePrintersReplies) {
    const StatusPageData d = FullData();
    const struct {
        DWORD value;
        const char* text;
    } cases[] = {
        {SV_CASSETTE_2, "あり"},       {SV_CASSETTE_3, "なし"},        {SV_CASSETTE_4, "なし"},
        {SV_SLEEP_MODE, "使う"},       {SV_SLEEP_TIME, "30 分"},       {SV_CALIBRATION_TIMER, "使う"},
        {SV_WARN_TONER, "しない"},     {SV_WARN_DRUM, "する"},         {SV_WARN_WASTE_TONER, "しない"},
        {SV_WARN_FUSER, "する"},       {SV_AUTO_1, "する"},            {SV_AUTO_2, "しない"},
        {SV_FEED_1, "縦送り"},         {SV_FEED_2, "横送り"},          {SV_FEED_3, "縦送り"},
        {SV_OFFSET_MANUAL, "-1.5 mm"}, {SV_OFFSET_1, "0.7 mm"},        {SV_OFFSET_2, "0.0 mm"},
        {SV_OFFSET_DUPLEX, "10.0 mm"}, {SV_SMALL_PAPER_1, "3"},        {SV_SMALL_PAPER_2, "12"},
        {SV_CANCEL_IN_ERROR, "しない"}, {SV_CANCEL_IN_PRINTING, "する"}, {SV_PRINTER_CLOCK, "日時データ無効"},
        {SV_PRODUCT, "QLM4820"},       {SV_CONTROLLER_VERSION, "01.02"}, {SV_ENGINE_VERSION, "01.23"},
        {SV_OPTION_VERSION, "00.11, 00.22"}, {SV_DRIVER_VERSION, "1.10"}, {SV_USB_VENDOR, "0x1a2b"},
        {SV_USB_PRODUCT, "0x0042"},    {SV_USB_SERIAL, "SN0001"},      {SV_CALIBRATED_AT, "日時データ無効"},
        {SV_CALIBRATED_PAGES, " 12345 ページ"},
        {SV_PAGES_TOTAL, "    36 ページ"}, {SV_PAGES_COLOUR_S, "    12 ページ"}, {SV_PAGES_COLOUR_L, "    14 ページ"},
        {SV_PAGES_MONO_S, "     4 ページ"}, {SV_PAGES_MONO_L, "     6 ページ"}, {SV_SHEETS_DUPLEX, "    22 枚"},
        {SV_JOBS, "     9 ジョブ"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.value, d), c.text) << c.value;
    EXPECT_EQ(Value(SV_HISTORY_CODE, d, 0), "01a2");
    EXPECT_EQ(Value(SV_HISTORY_CODE, d, 1), "e001");
    EXPECT_EQ(Value(SV_HISTORY_PAGES, d, 0), "    77 ページ");
    EXPECT_EQ(Value(SV_HISTORY_CODE, d, 2), "<missing>") << "only the entries read";
    // The current time changes from run to run, so only its presence is checked.
    EXPECT_NE(Value(SV_NOW, d), "<missing>");

    // Counters past 32 bits still add up.
    StatusPageData big = d;
    // Eight counters of 2^31 give 2^34, or 17179869184, which a 32-bit sum would wrap to 0. The
    // number is also wider than the six places used for padding and must not be cut.
    for (DWORD& c : big.counters) c = 0x80000000u;
    EXPECT_EQ(Value(SV_PAGES_TOTAL, big), "17179869184 ページ");
}

TEST_F(StatusPage, SeventyRowsAndTheirEnd) {
    int rows = 0;
    while (StatusPageRows[rows].label != kStatusRowEnd) ++rows;
    EXPECT_EQ(rows, 70);
    for (int i = 0; i < rows; ++i) {
        const StatusPageRow& row = StatusPageRows[i];
        // A row without a label is a blank line, so it must not carry a value either.
        if (!row.label) {
            EXPECT_EQ(row.value, DWORD{SV_NONE}) << i;
            continue;
        }
        char label[128];
        // LoadStringA returns 0 when the string is not in the resources, so this catches a row
        // whose label has no text.
        EXPECT_GT(LoadStringA(g_sw.hInstance, row.label, label, sizeof label), 0) << row.label;
        EXPECT_TRUE(row.position >= 7501 && row.position <= 7503) << i;
        if (row.format) {
            EXPECT_GT(LoadStringA(g_sw.hInstance, row.format, label, sizeof label), 0) << row.format;
        }
    }
}

TEST_F(StatusPage, MissingPartsLeaveEmptyValues) {
    StatusPageData d = FullData();
    // Only the flags are cleared; the data stays filled in. The values must therefore follow the
    // flags and not what the fields happen to hold.
    d.haveConfig = d.haveVersion = d.haveCounters = d.haveUserMode = FALSE;
    for (DWORD v : {SV_CASSETTE_2, SV_CONTROLLER_VERSION, SV_ENGINE_VERSION, SV_PAGES_TOTAL, SV_WARN_TONER,
                    SV_CANCEL_IN_ERROR})
        EXPECT_EQ(Value(v, d), "<missing>") << v;
    // The product name needs none of the parts switched off above.
    EXPECT_EQ(Value(SV_PRODUCT, d), "QLM4820");
    EXPECT_TRUE(StatusValueMarksIncomplete(SV_WARN_TONER));
    EXPECT_FALSE(StatusValueMarksIncomplete(SV_CANCEL_IN_ERROR)) << "the job cancel section alone does not mark";
    EXPECT_FALSE(StatusValueMarksIncomplete(SV_CANCEL_IN_PRINTING));
}

TEST_F(StatusPage, VersionPieces) {
    // An engine version that is not found gives an empty text, while option versions that are not
    // found give "-----". A bare "OCN" counts as found with nothing after it and gives "". At most
    // three options are listed, so OCN4 is dropped.
    const struct {
        const char* text;
        const char* engine;
        const char* options;
    } cases[] = {
        {"DCON:01.23;PRN:09.87", "01.23", "-----"},
        {"PRN:09.87;X", "09.87", "-----"},
        {"XYZ", "", "-----"},
        {"DCON:01", "01", "-----"},
        {"OCN1:00.11 OCN2:00.22 OCN3:00.33 OCN4:00.44", "", "00.11, 00.22, 00.33"},
        {"OCN1:0", "", "0"},
        {"OCN", "", ""},
    };
    for (const auto& c : cases) {
        char engine[32], options[64];
        EngineVersionOf(c.text, std::strlen(c.text), engine, sizeof engine);
        OptionVersionsOf(c.text, std::strlen(c.text), options, sizeof options);
        EXPECT_STREQ(engine, c.engine) << c.text;
        EXPECT_STREQ(options, c.options) << c.text;
    }
    // Only the returned text is read: a key past its length is not there.
    const char reply[] = "PRN:11.22DCON:33.44";
    char engine[32];
    // Nine bytes are exactly "PRN:11.22"; the DCON key starts right behind them and must not be
    // seen.
    EngineVersionOf(reply, 9, engine, sizeof engine);
    EXPECT_STREQ(engine, "11.22");
}

// The rows drawn on a page, read back as (label, line) and (value, line).
class StatusRows : public StatusPage {
  protected:
    void SetUp() override {
        StatusPage::SetUp();
        dc_ = CreateDCA(nullptr, "Rows", nullptr, nullptr);
        ASSERT_NE(dc_, nullptr);
        DOCINFOA info{sizeof info, "rows", nullptr, nullptr, 0};
        ASSERT_GT(StartDocA(dc_, &info), 0);
        ASSERT_GT(StartPage(dc_), 0);
        // Units of 0.01 mm with y growing upwards, so positions down the page are negative. Draw
        // relies on this when it turns y into a line number.
        SetMapMode(dc_, MM_HIMETRIC);
        ASSERT_TRUE(LoadPageLayout(PAGE_LAYOUT_STATUS, &layout_));
    }
    void TearDown() override {
        AbortDoc(dc_);
        DeleteDC(dc_);
    }
    // One text item of the page: x in logical units, line counted from the top in steps of 317
    // units.
    struct Drawn {
        std::string text;
        int x, line;
    };
    std::vector<Drawn> Draw(const StatusPageData& d, BOOL* complete, int* end = nullptr) {
        int line = 7;
        *complete = BuildStatusPageRowsFrom(dc_, &layout_, 0, 11790, &line, StatusPageRows, &d);
        if (end) *end = line;
        std::vector<Drawn> drawn;
        for (const auto& item : winsim::gdi::CurrentPageItems(dc_))
            if (item.kind == winsim::gdi::DisplayItem::Kind::Text) {
                EXPECT_EQ(-item.logical_pos.y % 317, 0) << item.text << " off its line";
                drawn.push_back({item.text, static_cast<int>(item.logical_pos.x), -static_cast<int>(item.logical_pos.y) / 317});
            }
        return drawn;
    }
    // The line of the nth label text (1-based), -1 when it is not there.
    static int LineOf(const std::vector<Drawn>& drawn, const std::string& text, int nth = 1) {
        for (const auto& d : drawn)
            if (d.text == text && d.x < 11790 && --nth == 0) return d.line;
        return -1;
    }
    // The value text on a line, "" when only the colon is there, "<none>" without a colon.
    static std::string ValueOn(const std::vector<Drawn>& drawn, int line) {
        bool colon = false;
        for (const auto& d : drawn)
            if (d.line == line && d.x == 11790 && d.text == ":") colon = true;
        for (const auto& d : drawn)
            if (d.line == line && d.x == 12190) return d.text;
        return colon ? "" : "<none>";
    }
    HDC dc_ = nullptr;
    PageLayout layout_{};
};

TEST_F(StatusRows, EachValueLandsOnItsLabelsLine) {
    BOOL complete = FALSE;
    int end = 0;
    auto drawn = Draw(FullData(), &complete, &end);
    EXPECT_TRUE(complete);
    EXPECT_EQ(LineOf(drawn, "オプション機器"), 7);
    EXPECT_EQ(ValueOn(drawn, 7), "<none>") << "a heading has no value";
    EXPECT_EQ(LineOf(drawn, "カセット2"), 8);
    EXPECT_EQ(ValueOn(drawn, 8), "あり");
    EXPECT_EQ(ValueOn(drawn, LineOf(drawn, "カセット3")), "なし");
    EXPECT_EQ(ValueOn(drawn, LineOf(drawn, "スリープモード移行時間")), "30 分");
    EXPECT_EQ(ValueOn(drawn, LineOf(drawn, "手差し(トレイ)")), "-1.5 mm");
    EXPECT_EQ(ValueOn(drawn, LineOf(drawn, "コントローラバージョン")), "01.02");
    // Without cassette 1's feed setting the feed section lists cassettes 2 to 4 only.
    const int feed = LineOf(drawn, "ユーザ定義用紙の送り方向");
    // The same label occurs twice in sections further up, so the feed section's row is the third.
    EXPECT_EQ(LineOf(drawn, "カセット2", 3), feed + 1);
    EXPECT_EQ(ValueOn(drawn, feed + 1), "横送り");
    // Two history entries: two rows of code, time and pages.
    const int history = LineOf(drawn, "デバイス最新履歴");
    EXPECT_EQ(LineOf(drawn, "コード", 1), history + 1);
    // Each entry takes three rows, which puts the second code three lines below the first, at
    // history + 4.
    EXPECT_EQ(LineOf(drawn, "コード", 2), history + 4);
    EXPECT_EQ(LineOf(drawn, "コード", 3), -1);
    EXPECT_EQ(ValueOn(drawn, history + 1), "01a2");
    EXPECT_EQ(ValueOn(drawn, history + 4), "e001");
    EXPECT_EQ(ValueOn(drawn, LineOf(drawn, "ジョブ数")), "     9 ジョブ");
    // The job count is the last row, and the line counter is left one past it.
    EXPECT_EQ(LineOf(drawn, "ジョブ数"), end - 1);
    // Labels at their indents.
    for (const auto& d : drawn) {
        if (d.text == "オプション機器" || d.text == "USB") {
            EXPECT_EQ(d.x, 1500);
        }
        if (d.text == "スリープモード") {
            EXPECT_EQ(d.x, 4500);
        }
        if (d.text == "スリープ設定") {
            EXPECT_EQ(d.x, 3000);
        }
    }
}

TEST_F(StatusRows, CassetteOneFeedRowMovesTheLaterRows) {
    BOOL complete = FALSE;
    auto without = Draw(FullData(), &complete);
    StatusPageData d = FullData();
    // FullData leaves this FALSE, so this flag is the only difference between the two drawings.
    d.useC1PaperFeed = TRUE;
    // A second page of the same DC: start again.
    EndPage(dc_);
    // Draw reads the current page, so without a new one the first drawing's rows would still be in
    // the list.
    StartPage(dc_);
    SetMapMode(dc_, MM_HIMETRIC);
    auto with = Draw(d, &complete);
    const int feed = LineOf(with, "ユーザ定義用紙の送り方向");
    EXPECT_EQ(LineOf(with, "カセット1", 2), feed + 1);
    EXPECT_EQ(ValueOn(with, feed + 1), "縦送り");
    // One more row in the feed section moves everything below it down by one. The value is checked
    // as well, since it has to move with its label.
    EXPECT_EQ(LineOf(with, "ジョブ数"), LineOf(without, "ジョブ数") + 1);
    EXPECT_EQ(ValueOn(with, LineOf(with, "ジョブ数")), "     9 ジョブ");
}

TEST_F(StatusRows, HistoryAndIncompleteSections) {
    const struct {
        BOOL haveHistory;
        DWORD count;
        BOOL haveSleep, haveUserMode;
        int codeRows;
        BOOL complete;
    } cases[] = {
        {TRUE, 0, TRUE, TRUE, 0, TRUE},    // no entries: nothing and no mark
        {TRUE, 3, TRUE, TRUE, 3, TRUE},
        {FALSE, 0, TRUE, TRUE, 0, FALSE},  // a failed read: nothing, but the page is incomplete
        {TRUE, 1, FALSE, TRUE, 1, FALSE},
        {TRUE, 1, TRUE, FALSE, 1, FALSE},  // the warning rows mark it, not the job cancel rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.haveHistory << " " << c.count << " " << c.haveSleep);
        StatusPageData d = FullData();
        d.haveHistory = c.haveHistory;
        // FullData fills two entries. With a count of 3 the third is all zero and still gets its
        // rows, since the count decides and not the content.
        d.historyCount = c.count;
        d.haveSleep = c.haveSleep;
        d.haveUserMode = c.haveUserMode;
        EndPage(dc_);
        StartPage(dc_);
        SetMapMode(dc_, MM_HIMETRIC);
        // Starts as the opposite of the expected result, so the check fails if Draw leaves it
        // unset.
        BOOL complete = !c.complete;
        auto drawn = Draw(d, &complete);
        EXPECT_EQ(complete, c.complete);
        int codes = 0;
        for (const auto& x : drawn) codes += x.text == "コード";
        EXPECT_EQ(codes, c.codeRows);
        const int history = LineOf(drawn, "デバイス最新履歴");
        // The heading, three rows for each entry and one more line come before the counters:
        // history + 2 with no entries, history + 11 with three.
        EXPECT_EQ(LineOf(drawn, "カウンタ"), history + 3 * c.codeRows + 2);
        if (!c.haveSleep) {
            EXPECT_EQ(ValueOn(drawn, LineOf(drawn, "スリープモード")), "") << "a colon and no text";
            EXPECT_EQ(ValueOn(drawn, LineOf(drawn, "スリープモード移行時間")), "");
        }
    }
}

TEST_F(StatusRows, TheRowReaderAsksThePrinter) {
    // Without a printer context nothing is read and every part is missing.
    g_sw.context = NULL;
    // Left uninitialised on purpose of the check: the FALSE flags and the "0.00" driver version
    // have to come from ReadStatusPageData itself.
    StatusPageData d;
    ReadStatusPageData(&d);
    EXPECT_FALSE(d.haveConfig || d.haveSleep || d.haveHistory || d.haveCounters || d.haveVersion);
    EXPECT_STREQ(d.driverVersion, "0.00");
}

// ---- the network page's text ----------------------------------------------------------------------

struct Collected {
    std::vector<std::pair<int, std::string>> lines;
};
// The walker passes its context pointer through unchanged, here a Collected. Each line is copied
// into a string, so the result does not depend on the walker's buffer.
void Collect(void* context, int line, LPCSTR text) {
    static_cast<Collected*>(context)->lines.push_back({line, text});
}

TEST_F(StatusPage, NetworkTextLines) {
    std::string sixty;
    for (int i = 1; i <= 60; ++i) sixty += "line " + std::to_string(i) + "\n";
    const struct {
        std::string text;
        std::vector<std::pair<int, std::string>> lines;
        int used;
    } cases[] = {
        {"a\nb", {{0, "a"}, {1, "b"}}, 2},
        {"a\r\n\r\nb\n", {{0, "a"}, {2, "b"}}, 3},
        {"#hidden\na\n#x\nb", {{0, "a"}, {1, "b"}}, 2},
        {"a\n[EOF]\nb", {{0, "a"}}, 1},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        Collected got;
        EXPECT_EQ(WalkNetworkText(c.text.c_str(), c.text.size(), Collect, &got), c.used) << c.text;
        EXPECT_EQ(got.lines, c.lines) << c.text;
    }
    Collected got;
    // Sixty lines are offered and the walk stops after 52.
    EXPECT_EQ(WalkNetworkText(sixty.c_str(), sixty.size(), Collect, &got), 52);
    ASSERT_EQ(got.lines.size(), 52u);
    EXPECT_EQ(got.lines.back().second, "line 52");
    // "#" lines take no space but count among the 52.
    std::string hashes = "#1\n#2\n" + sixty;
    got.lines.clear();
    WalkNetworkText(hashes.c_str(), hashes.size(), Collect, &got);
    EXPECT_EQ(got.lines.back().second, "line 50");
    // A line over 519 bytes is cut there, never inside a double-byte character.
    std::string longLine = "x" + std::string(600, 'y');
    got.lines.clear();
    WalkNetworkText(longLine.c_str(), longLine.size(), Collect, &got);
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0].second.size(), 519u);
    std::string wide = "x";
    // Each of these characters is two bytes in code page 932. After the single "x", 259 of them
    // end exactly at byte 519, as 1 + 2 * 259 = 519, so the whole limit is used without splitting
    // one.
    for (int i = 0; i < 300; ++i) wide += Ansi("ア");
    got.lines.clear();
    WalkNetworkText(wide.c_str(), wide.size(), Collect, &got);
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0].second.size(), 519u) << "x and 259 whole characters";
    // The text ends at its length, whatever follows in the buffer.
    const char buffer[] = "abc\ndef";
    got.lines.clear();
    // Five bytes cover "abc", the line break and "d"; the "ef" behind them must not appear.
    WalkNetworkText(buffer, 5, Collect, &got);
    EXPECT_EQ(got.lines, (std::vector<std::pair<int, std::string>>{{0, "abc"}, {1, "d"}}));
}

// Up to 45 bytes are shown whole. A longer name keeps at most 41 bytes and gets "...", so 46 bytes
// become 44.
TEST_F(StatusPage, NetworkPagePortCut) {
    const struct {
        std::string port, shown;
    } cases[] = {
        {std::string(45, 'p'), std::string(45, 'p')},
        {std::string(46, 'p'), std::string(41, 'p') + "..."},
        {std::string(50, 'p'), std::string(41, 'p') + "..."},
        // A double-byte character across the 41st byte stays whole or goes.
        {std::string(40, 'p') + Ansi("ポート") + "qqq", std::string(40, 'p') + "..."},
        {std::string(39, 'p') + Ansi("ポート") + "qqq", std::string(39, 'p') + Ansi("ポ") + "..."},
    };
    for (const auto& c : cases) {
        char out[96];
        NetworkPagePort(c.port.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.shown) << c.port.size();
    }
}

}  // namespace
