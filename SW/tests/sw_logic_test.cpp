// Unit tests of the status window's own logic, in the test process: the command line, the
// mutex name, the family driver test, window clamps, the repeat test, the intake's checks,
// the gradients, the pages-printed fill and the context help of a point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "status_manager_names.h"
#include "status_record_builder.h"
#include "sw.h"

namespace {

// What ParseCommandLine returns and leaves in g_sw. Printer and port are compared even for a
// refused line, so a row also pins how far the parser got: "=DKa=vro" stops with "Ka" and an empty
// port. Mode is compared for result 1 alone.
struct ParseCase {
    const char* line;
    WORD result;
    const char* printer;
    const char* port;
    DWORD mode;
};

// "=P" is given wherever the result must not depend on the spooler.
const ParseCase kParseCases[] = {
    {"ZQR4WSWA.EXE =DKavro QLM  =P  LPT1: =L3", 1, "Kavro QLM", "LPT1:", 3},
    {"ZQR4WSWA.EXE =D  Kavro   =PLPT1:   =L2", 1, "Kavro", "LPT1:", 2},
    {"ZQR4WSWA.EXE =dKavro =PLPT1: =L1", 0, "", "", 0},
    {"ZQR4WSWA.EXE =DKavro =PLPT1: =L5", 0, "Kavro", "LPT1:", 0},
    {"ZQR4WSWA.EXE =DKavro =PLPT1: =S", 3, "Kavro", "LPT1:", 0},
    {"ZQR4WSWA.EXE =S =DKavro =PLPT1:", 3, "", "", 0},
    {"ZQR4WSWA.EXE =DKavro =PLPT1:", 0, "Kavro", "LPT1:", 0},
    {"ZQR4WSWA.EXE =DKa=vro =PLPT1: =L1", 0, "Ka", "", 0},
    {"ZQR4WSWA.EXE =DKavro =PLPT1: =", 0, "Kavro", "LPT1:", 0},
    {"ZQR4WSWA.EXE =DKavro =P", 0, "Kavro", "", 0},
    // An empty port is asked of the spooler, which does not answer here.
    {"ZQR4WSWA.EXE =DKavro =P =L1", 1, "Kavro", "", 1},
    {"ZQR4WSWA.EXE", 0, "", "", 0},
    // The status manager quotes the program's path; a blank inside it is not an option's.
    {"\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\" =D\\\\PRINTSRV\\KAVRO =P\\\\PRINTSRV\\KAVRO =L2", 1,
     "\\\\PRINTSRV\\KAVRO", "\\\\PRINTSRV\\KAVRO", 2},
    {"\"C:\\Program Files\\Kavro =DX\\ZQR4WSWA.EXE\" =DKavro =PLPT2: =L0", 1, "Kavro", "LPT2:", 0},
    // 0x95 0x5C is one character ("\x95\x5C"): its trail byte is not a blank or a separator.
    {"ZQR4WSWA.EXE =D\\\\SRV\\\x95\x5C =PLPT1: =L1", 1, "\\\\SRV\\\x95\x5C", "LPT1:", 1},
    {"ZQR4WSWA.EXE =D\x95\x5C \x95\x5C  =PLPT1: =L1", 1, "\x95\x5C \x95\x5C", "LPT1:", 1},
};

// Printer name and port are not cleared between rows. A row that expects "" right after one that
// filled them, such as the third, therefore needs the parser to empty both fields itself.
TEST(SwParseCommandLine, Table) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.line);
        g_sw.launchMode = 0;
        EXPECT_EQ(ParseCommandLine(c.line), c.result);
        EXPECT_STREQ(g_sw.printerName, c.printer);
        EXPECT_STREQ(g_sw.port, c.port);
        if (c.result == 1) {
            EXPECT_EQ(g_sw.launchMode, c.mode);
        }
    }
}

// An overlong port is cut and not refused. The "=L1" behind it must still be found, as a line
// without a mode gives 0, so the parser has to step over the 21 characters it drops.
TEST(SwParseCommandLine, PortKeepsItsFirst79Characters) {
    std::string port(100, 'p');
    ASSERT_EQ(ParseCommandLine(("X =DKavro =P" + port + " =L1").c_str()), 1);
    EXPECT_EQ(std::string(g_sw.port), port.substr(0, 79));
}

TEST(SwParseCommandLine, PrinterNameIsBoundedByItsBuffer) {
    std::string name(1000, 'n');
    ASSERT_EQ(ParseCommandLine(("X =D" + name + " =PLPT1: =L1").c_str()), 1);
    EXPECT_EQ(std::strlen(g_sw.printerName), kPrinterNameMax - 1);
}

TEST(SwDerivePortPath, AFailedQueryKeepsThePort) {
    // No spooler answers in the test process: the query fails and the port stays.
    g_sw.hPrinter = NULL;
    CopyText(g_sw.port, sizeof g_sw.port, "LPT1:");
    EXPECT_FALSE(DerivePortPath("Kavro"));
    EXPECT_STREQ(g_sw.port, "LPT1:");
}

// The name is "ZQR4W_" plus the printer's name with backslashes turned into underscores. A byte
// 0x5C that ends a double-byte character looks like a backslash but belongs to the character, so
// it stays.
TEST(SwPrinterMutex, NameTurnsBackslashesButNotTrailBytes) {
    char name[300];
    BuildPrinterMutexName("\\\\SRV\\\x95\x5C", name, sizeof name);
    EXPECT_STREQ(name, "ZQR4W___SRV_\x95\x5C");
    BuildPrinterMutexName("Kavro QLM4820", name, sizeof name);
    EXPECT_STREQ(name, "ZQR4W_Kavro QLM4820");
    // Ten bytes hold the six of the prefix, the closing zero and three more. One double-byte
    // character takes two; the third stays unused, as it would hold a lone lead byte.
    char small[10];
    BuildPrinterMutexName("\x95\x5C\x95\x5C\x95\x5C", small, sizeof small);
    EXPECT_STREQ(small, "ZQR4W_\x95\x5C");  // never half a character
}

// A monitor name that is present decides alone: "Kavro QLM4820" with "Other Monitor" is refused.
// The driver name counts when the monitor is NULL or empty. Both comparisons depend on upper and
// lower case.
TEST(SwIsFamilyDriver, MonitorNameFirstThenDriverName) {
    struct Case {
        const char* name;
        const char* monitor;
        BOOL family;
    } cases[] = {
        {"Other", "ZQR4W Monitor", TRUE},
        {"Kavro QLM4820", "Other Monitor", FALSE},
        {"Kavro QLM4820", "zqr4w monitor", FALSE},
        {"Kavro QLM4820", NULL, TRUE},
        {"Kavro QLM4820", "", TRUE},
        {"kavro qlm4820", NULL, FALSE},
        {"Other", NULL, FALSE},
        {NULL, NULL, FALSE},
    };
    for (const Case& c : cases) {
        DRIVER_INFO_3A d = {};
        d.pName = const_cast<LPSTR>(c.name);
        d.pMonitorName = const_cast<LPSTR>(c.monitor);
        EXPECT_EQ(IsFamilyDriver(&d), c.family)
            << (c.name ? c.name : "-") << " / " << (c.monitor ? c.monitor : "-");
    }
    EXPECT_FALSE(IsFamilyDriver(NULL));
}

// A window of 440 x 468 in a work area of 800 x 600 can start at most at 800 - 440 = 360 and 600 -
// 468 = 132. Each axis is clamped by itself: (700, 100) becomes (360, 100).
TEST(SwWindow, ClampsIntoTheWorkArea) {
    struct Case {
        LONG left, top, wantLeft, wantTop;
    } cases[] = {
        {-50, 100, 0, 100},   {100, -5, 100, 0},    {700, 100, 360, 100},
        {100, 500, 100, 132}, {100, 100, 100, 100},
    };
    RECT work = {0, 0, 800, 600};
    for (const Case& c : cases) {
        LONG x = c.left, y = c.top;
        ClampWindowPosition(&x, &y, 440, 468, work);
        EXPECT_EQ(x, c.wantLeft);
        EXPECT_EQ(y, c.wantTop);
    }
}

// ---- repeat test and intake --------------------------------------------------------------

std::vector<BYTE> Record(DWORD code, DWORD jobStatus = 0) {
    // A whole record with one error code and one job, so the places behind the fixed part are
    // known: the error code at sizeof(PrinterStatusRecord), the job 4 bytes later. A nonzero
    // jobStatus also fills the current job.
    StatusValues v;
    v.printerStatus = code;
    v.currentJob.status = jobStatus;
    v.currentJob.id = jobStatus ? 7 : 0;
    v.currentJob.document = jobStatus ? "Report" : "";
    v.errorCodes = {0x12345678};
    v.jobs = {JobValues{JOB_ITEM_PRINTING, 7, 0, 3, 1, "PC", "USER", "Report"}};
    return BuildPrinterStatusRecord(v);
}

// The intake keeps its state in the global g_sw, which outlives a test. It is reset before,
// against what other tests left, and after, so that no kept buffer stays behind.
class SwIntake : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        FreeKeptStatus();
        g_sw.lastType = SW_STATUS_NONE;
        g_sw.lastSize = 0;
        g_sw.force = FALSE;
        g_sw.closing = FALSE;
    }
    // Keeps a copy as the intake does after a new status.
    static void Keep(const std::vector<BYTE>& bytes, DWORD type) {
        // The copy comes from StatusAlloc and then belongs to g_sw, until FreeKeptStatus gives it
        // up. An earlier pointer is simply overwritten, so Reset has to come between two calls of
        // Keep.
        BYTE* copy = static_cast<BYTE*>(StatusAlloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        if (type == SW_STATUS_RECORD) {
            g_sw.record = copy;
            g_sw.recordSize = static_cast<DWORD>(bytes.size());
        } else {
            g_sw.shortStatus = reinterpret_cast<ShortStatus*>(copy);
        }
        g_sw.lastType = type;
        g_sw.lastSize = static_cast<DWORD>(bytes.size());
    }
    // Asking has an effect: IsStatusChanged clears g_sw.force when it was set.
    static BOOL Changed(const std::vector<BYTE>& bytes, DWORD type) {
        return IsStatusChanged(bytes.data(), type, static_cast<DWORD>(bytes.size()));
    }
};

TEST_F(SwIntake, RepeatTestOfRecords) {
    std::vector<BYTE> kept = Record(401, 3);
    Keep(kept, SW_STATUS_RECORD);
    EXPECT_FALSE(Changed(kept, SW_STATUS_RECORD));

    // Each row overwrites one byte of a copy of the kept record, and the value must differ from
    // the byte already there. Status code 401 is 0x191, so the byte at 0x14 goes from 0x91 to
    // 0x99; the error code 0x12345678 starts with 0x78 in memory, which becomes 0x11. The first
    // two rows hit bytes the comparison leaves out.
    struct Case {
        const char* what;
        size_t at;
        BYTE value;
        BOOL changed;
    } cases[] = {
        {"reserved bytes 0x04-0x0f", 0x08, 0x55, FALSE},
        {"word 0x44", 0x44, 0x55, FALSE},
        {"device state", 0x10, 11, TRUE},
        {"status code", 0x14, 0x99, TRUE},
        {"word 0x18", 0x18, 1, TRUE},
        {"cassettes open", 0x40, 4, TRUE},
        {"other warning 0x4c", 0x4c, 1, TRUE},
        {"current paper", 0x60, 1, TRUE},
        {"current job pages", 0x90 + 0x10, 9, TRUE},
        {"error code entry", sizeof(PrinterStatusRecord), 0x11, TRUE},
        {"job entry", sizeof(PrinterStatusRecord) + 4 + 0x10, 2, TRUE},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> next = kept;
        next[c.at] = c.value;
        EXPECT_EQ(Changed(next, SW_STATUS_RECORD), c.changed) << c.what;
    }
    // A different size is a change, even with equal words.
    std::vector<BYTE> longer = kept;
    longer.resize(kept.size() + 4);
    EXPECT_TRUE(Changed(longer, SW_STATUS_RECORD));
    // The force flag makes the next one new and is cleared by it.
    g_sw.force = TRUE;
    EXPECT_TRUE(Changed(kept, SW_STATUS_RECORD));
    EXPECT_FALSE(g_sw.force);
    EXPECT_FALSE(Changed(kept, SW_STATUS_RECORD));
    // Another type is never a repeat.
    std::vector<BYTE> brief = {8, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_TRUE(Changed(brief, SW_STATUS_SHORT));
}

TEST_F(SwIntake, RepeatTestOfShortStatuses) {
    // Two little-endian DWORDs: the status's own size, 8, and a value, which the other status
    // below changes from 1 to 2.
    std::vector<BYTE> brief = {8, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_TRUE(Changed(brief, SW_STATUS_SHORT));  // nothing kept yet
    Keep(brief, SW_STATUS_SHORT);
    EXPECT_FALSE(Changed(brief, SW_STATUS_SHORT));
    std::vector<BYTE> other = {8, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_TRUE(Changed(other, SW_STATUS_SHORT));
    EXPECT_TRUE(Changed(Record(1), SW_STATUS_RECORD));
}

TEST_F(SwIntake, AfterThePortClosesNoRecordIsARepeat) {
    std::vector<BYTE> kept = Record(1);
    Keep(kept, SW_STATUS_RECORD);
    // With the buffer gone there is nothing to compare with. The same bytes must count as new, or
    // the window would have no record until something changed.
    FreeKeptRecord();
    EXPECT_TRUE(Changed(kept, SW_STATUS_RECORD));
    EXPECT_FALSE(KeptRecord().has_value());
}

// The kept record has code 401 and the arriving data code 1, so a wrongly accepted one would show.
// Kept type, size and contents must survive each delivery, hence the checks must be complete
// before anything kept is replaced.
TEST_F(SwIntake, FailingDataIsDroppedWhole) {
    std::vector<BYTE> kept = Record(401, 3);
    Keep(kept, SW_STATUS_RECORD);
    std::vector<BYTE> good = Record(1);

    std::vector<BYTE> sizeOverData = good;
    DWORD bigger = static_cast<DWORD>(good.size() + 16);
    std::memcpy(sizeOverData.data(), &bigger, 4);
    std::vector<BYTE> listOutside = good;
    DWORD farOffset = 0x100000;
    std::memcpy(listOutside.data() + offsetof(PrinterStatusRecord, Jobs) + 4, &farOffset, 4);
    // 100 bytes end inside the fixed part, which reaches beyond 0x90 + 0x10 = 160, while the size
    // word still tells the full length.
    std::vector<BYTE> truncated(good.begin(), good.begin() + 100);
    // These two miss in opposite ways: nine bytes whose size word says 8, then eight bytes whose
    // size word says 9. Both numbers have to be 8.
    std::vector<BYTE> shortOfNine = {8, 0, 0, 0, 1, 0, 0, 0, 0};
    std::vector<BYTE> shortSizeWord = {9, 0, 0, 0, 1, 0, 0, 0};
    struct Case {
        const char* what;
        ULONG_PTR code;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"size over the data", 1, sizeOverData},
        {"list outside the record", 1, listOutside},
        {"shorter than the fixed part", 1, truncated},
        {"short status of 9 bytes", 2, shortOfNine},
        {"short status whose size word is 9", 2, shortSizeWord},
        {"unknown code", 7, good},
    };
    for (const Case& c : cases) {
        COPYDATASTRUCT copy = {c.code, static_cast<DWORD>(c.bytes.size()),
                               const_cast<BYTE*>(c.bytes.data())};
        OnStatusCopyData(NULL, &copy);
        EXPECT_EQ(g_sw.lastType, SW_STATUS_RECORD) << c.what;
        EXPECT_EQ(g_sw.lastSize, kept.size()) << c.what;
        ASSERT_TRUE(KeptRecord().has_value()) << c.what;
        EXPECT_EQ(KeptRecord()->PrinterStatus(), 401u) << c.what;
        EXPECT_EQ(g_sw.shortStatus, nullptr) << c.what;
    }
    // The kept record is still the one the repeat test compares with.
    EXPECT_FALSE(Changed(kept, SW_STATUS_RECORD));
}

TEST_F(SwIntake, RenameNeedsItsZeroAndRoom) {
    CopyText(g_sw.printerName, sizeof g_sw.printerName, "Kavro");
    std::string unterminated = "Other";
    // The count of 5 leaves out the closing zero. One does follow the string in memory, but the
    // intake has to go by the count.
    COPYDATASTRUCT copy = {kPswCopyNewName, static_cast<DWORD>(unterminated.size()),
                           unterminated.data()};
    OnStatusCopyData(NULL, &copy);
    EXPECT_STREQ(g_sw.printerName, "Kavro");
    // Now the zero is counted but the name exceeds its buffer. It is refused whole and the old
    // name stays, unlike an overlong name on the command line, which is cut.
    std::string tooLong(kPrinterNameMax + 5, 'x');
    copy = {kPswCopyNewName, static_cast<DWORD>(tooLong.size() + 1), tooLong.data()};
    OnStatusCopyData(NULL, &copy);
    EXPECT_STREQ(g_sw.printerName, "Kavro");
}

// The two classes overlap: 606 is an error and asks for attention, 607 and 701 ask for attention
// alone, and 902 is an error alone.
TEST(SwStatusCodes, ErrorsAttentionAndTonerLow) {
    for (DWORD code : {2u, 7u, 101u, 151u, 203u, 309u, 412u, 505u, 553u, 606u, 902u, 903u})
        EXPECT_TRUE(IsErrorStatus(code)) << code;
    for (DWORD code : {0u, 1u, 8u, 105u, 150u, 204u, 607u, 701u, 801u, 901u, 904u})
        EXPECT_FALSE(IsErrorStatus(code)) << code;
    for (DWORD code : {606u, 607u, 701u, 702u, 801u, 804u, 901u})
        EXPECT_TRUE(IsAttentionStatus(code)) << code;
    for (DWORD code : {605u, 703u, 805u, 902u}) EXPECT_FALSE(IsAttentionStatus(code)) << code;
    PrinterStatusRecord r = {};
    // The drum bits must not pass for low toner; one toner bit added to them is enough.
    r.dwSupplyWarningStatus1 = SUPPLY_DRUM_MASK;
    EXPECT_FALSE(IsTonerLow(r));
    r.dwSupplyWarningStatus1 |= SUPPLY_TONER_CYAN;
    EXPECT_TRUE(IsTonerLow(r));
}

// ---- panes ------------------------------------------------------------------------------------

TEST(SwGradient, BandColoursOfEachKind) {
    // The expected colours are steps of a fortieth, cut to whole numbers. Kind 600 fits a line
    // from RGB(0, 128, 128) to RGB(192, 192, 192): band 1 has 192 / 40 = 4 and 128 + 64 / 40 =
    // 129, band 20 has 96 and 160. Band 1 is thus already one step in. The unknown kind 999 ends
    // in the same grey as 602.
    struct Case {
        DWORD kind;
        int band;
        COLORREF colour;
    } cases[] = {
        {600, 1, RGB(4, 129, 129)},    {600, 40, RGB(192, 192, 192)}, {601, 1, RGB(255, 131, 0)},
        {601, 40, RGB(255, 255, 0)},   {602, 1, RGB(186, 3, 3)},      {602, 40, RGB(128, 128, 128)},
        {999, 40, RGB(128, 128, 128)}, {600, 20, RGB(96, 160, 160)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradientBandColour(c.kind, c.band), c.colour) << c.kind << " band " << c.band;
}

// Paints a gradient into a 1-pixel-wide memory bitmap and reads its rows back.
std::vector<COLORREF> GradientRows(DWORD kind, int height) {
    HDC dc = CreateCompatibleDC(NULL);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // 32 bits a pixel hold the colours exactly, so rows can be compared with GradientBandColour
    // without a tolerance.
    info.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    FillPictureGradient(dc, 0, 0, 1, height, kind);
    std::vector<COLORREF> rows;
    for (int y = 0; y < height; ++y) rows.push_back(GetPixel(dc, 0, y));
    // The bitmap leaves the DC before it is deleted, as a selected one cannot be. The rows are
    // read by then, and the pixel memory goes with the bitmap.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return rows;
}

TEST(SwGradient, BandsFillTheHeight) {
    // 114 rows do not divide by 40. Band n ends at n * 114 / 40 cut down, so band 1 ends at 2,
    // band 2 at 5 and band 40 at 114, which leaves no unpainted row at the bottom.
    std::vector<COLORREF> rows = GradientRows(600, 114);
    EXPECT_EQ(rows.front(), GradientBandColour(600, 1));  // rows 0 and 1: band 1 ends at 2
    EXPECT_EQ(rows[2], GradientBandColour(600, 2));
    EXPECT_EQ(rows.back(), GradientBandColour(600, 40));
}

TEST(SwGradient, MirroredKindHasItsMiddleLineAtHalfTheHeightRoundedDown) {
    // 115 / 2 gives 57: rows 0 to 56 and 58 to 114 are the halves, row 57 the line between. Bands
    // run from both edges inwards, so row y equals row 114 - y.
    std::vector<COLORREF> rows = GradientRows(602, 115);
    COLORREF last = GradientBandColour(602, 40);
    EXPECT_EQ(rows[0], GradientBandColour(602, 1));
    EXPECT_EQ(rows[114], GradientBandColour(602, 1));
    EXPECT_EQ(rows[57], last);  // the one-row line
    EXPECT_EQ(rows[56], last);
    EXPECT_EQ(rows[58], last);
    for (int y = 0; y < 57; ++y)
        EXPECT_EQ(rows[static_cast<size_t>(y)], rows[static_cast<size_t>(114 - y)]) << y;
}

TEST(SwProgress, FillWidth) {
    // The fill is width * printed / total, cut down and capped at the width: 1 of 2 gives 197, 5
    // of 3 gives 394. A total of 0 gives 0 and is not divided by. The large values need a product
    // wider than 32 bits; 0x7FFFFFFF of 0xFFFFFFFF is just under half, hence 196 and not 197.
    struct Case {
        DWORD printed, total;
        LONG width, fill;
    } cases[] = {
        {3, 0, 394, 0},
        {1, 1, 394, 394},
        {1, 2, 394, 197},
        {5, 3, 394, 394},
        {0, 10, 394, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, 394, 394},
        {0x7FFFFFFF, 0xFFFFFFFF, 394, 196},
        {2, 3, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressFillWidth(c.printed, c.total, c.width), c.fill)
            << c.printed << "/" << c.total;
}

TEST_F(SwIntake, AnimationFramesThenAGapWhileTheJobRuns) {
    AnimationFrame frames[3] = {};
    frames[0].duration = 200;
    frames[1].duration = 400;
    frames[2].duration = 600;
    // g_sw.display is about to point at the local frames, so it must be restored before the test
    // returns. The checks below are EXPECTs, which go on after a failure; an ASSERT could leave
    // before the last line.
    PSWDisplay saved = g_sw.display;
    g_sw.display.frames = frames;
    g_sw.display.frameCount = 3;
    g_sw.display.animate = 1;
    Keep(Record(802, JOB_ITEM_PRINTING), SW_STATUS_RECORD);
    StartAnimation(NULL);
    EXPECT_EQ(g_sw.frameIndex, 1u);
    // Each frame for its own time, then 300 ms without a frame, then frame 1 for 300 ms.
    struct Step {
        // The wait until the next tick, as OnAnimationTimer returns it. Frame numbers start at 1.
        // In the gap the number stays 3 while frameShown turns false, and frame 1 then comes back
        // for 300 and not for its own 200.
        UINT next;
        DWORD frame;
        BOOL shown;
    } steps[] = {{400, 2, TRUE}, {600, 3, TRUE}, {300, 3, FALSE}, {300, 1, TRUE}, {400, 2, TRUE}};
    for (const Step& s : steps) {
        EXPECT_EQ(OnAnimationTimer(NULL), s.next);
        EXPECT_EQ(g_sw.frameIndex, s.frame);
        EXPECT_EQ(g_sw.frameShown, s.shown);
    }
    // After the job the last frame ends the animation.
    Reset();
    Keep(Record(1), SW_STATUS_RECORD);
    // The steps stopped at frame 2, so this tick moves on to frame 3. The next one finds the last
    // frame done and no job running; its 0 asks for no further tick.
    OnAnimationTimer(NULL);
    EXPECT_EQ(OnAnimationTimer(NULL), 0u);
    EXPECT_FALSE(g_sw.animating);
    g_sw.display = saved;
}

TEST_F(SwIntake, StatusWhileClosingIsIgnored) {
    g_sw.closing = TRUE;
    std::vector<BYTE> bytes = Record(401);
    // The record itself is valid, so the closing flag is the one reason to turn it away.
    COPYDATASTRUCT copy = {kPswCopyStatus, static_cast<DWORD>(bytes.size()), bytes.data()};
    OnStatusCopyData(NULL, &copy);
    EXPECT_FALSE(KeptRecord().has_value());
    EXPECT_EQ(g_sw.lastType, SW_STATUS_NONE);
}

TEST(SwDeviceConfig, PaperMask) {
    // From 1 to 3 each step adds a bit, starting at bit 1: 0x2, 0x6, 0xE. 4 adds none, and 0 is
    // answered like 2.
    EXPECT_EQ(PaperMaskOf(0), 6u);
    EXPECT_EQ(PaperMaskOf(1), 0x2u);
    EXPECT_EQ(PaperMaskOf(2), 0x6u);
    EXPECT_EQ(PaperMaskOf(3), 0xEu);
    EXPECT_EQ(PaperMaskOf(4), 0xEu);
}

TEST(SwSettings, KeyOfAPrinter) {
    char key[300];
    // A backslash separates keys in a registry path, so those of a share name become commas;
    // otherwise one printer would spread over nested keys. A trail byte 0x5C stays, as in the
    // mutex name.
    PswKeyName("\\\\PRINTSRV\\KAVRO", "\\PSW", key, sizeof key);
    EXPECT_STREQ(key, "Software\\Kavro\\ZQR4W\\,,PRINTSRV,KAVRO\\PSW");
    PswKeyName("\x95\x5C", "\\PSW", key, sizeof key);
    EXPECT_STREQ(key, "Software\\Kavro\\ZQR4W\\\x95\x5C\\PSW");
    DWORD value = 5;
    EXPECT_FALSE(ReadPswDword(HKEY_LOCAL_MACHINE, "", "Showing", &value, 1));
    EXPECT_EQ(value, 5u);  // an empty printer name leaves the value
}

TEST(SwContextHelp, PointsOfTheLayout) {
    // The rectangles hold x, y, width and height: rcTab reaches from x 8 to 425 and from y 224 to
    // 396. The tabs share several of them, so the open tab decides: (380, 290) is 3160 on tab 0
    // and 3120 on tab 1.
    PSWInfo info = {};
    info.rcIcon = {8, 12, 35, 35};
    info.rcHeadline = {70, 12, 298, 30};
    info.rcPicture = {8, 55, 134, 114};
    info.rcTab = {8, 224, 417, 172};
    info.rcJobList = info.rcMyJobList = {20, 284, 338, 98};
    info.rcJobText = info.rcProgress = {20, 254, 394, 20};
    info.rcJobToolbar = info.rcMyJobToolbar = {369, 284, 46, 22};
    info.rcMyJobToolbar2 = {369, 310, 46, 22};
    info.rcRecoveryToolbar = {377, 179, 49, 25};
    info.rcConsumablesToolbar = {380, 16, 48, 24};
    struct Case {
        int tab;
        POINT p;
        // The tab header under the point, or -1. It goes before the open tab: header 1 gives 3090
        // though tab 0 is open. One toolbar can have two ids, as x 385 and x 410 of the
        // consumables toolbar show.
        int header;
        DWORD help;
    } cases[] = {
        {0, {10, 20}, -1, 3040},   {0, {100, 20}, -1, 3050},  {0, {50, 100}, -1, 3070},
        {0, {30, 300}, -1, 3130},  {0, {30, 260}, -1, 3110},  {0, {380, 290}, -1, 3160},
        {0, {10, 390}, -1, 3085},  {1, {10, 390}, -1, 3090},  {1, {30, 260}, -1, 3150},
        {1, {380, 315}, -1, 3120}, {1, {380, 290}, -1, 3120}, {0, {20, 230}, 1, 3090},
        {1, {20, 230}, 0, 3085},   {0, {385, 20}, -1, 3145},  {0, {410, 20}, -1, 3075},
        {0, {380, 185}, -1, 3095}, {0, {200, 200}, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContextHelpIdAt(info, c.tab, c.p, c.header), c.help)
            << c.p.x << "," << c.p.y << " tab " << c.tab;
}

}  // namespace
