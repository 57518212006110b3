// The service test print: four A4 pages of the printer's service values, read with device
// requests before the document starts and drawn with the status print's page machinery. Page
// 1 repeats the status page's rows; page 2 lists the special management bits, the special
// settings (groups C and D), the service settings (group A) and the calibration and engine
// adjustment data; page 3 the service settings 2 and 3 (groups B and F); page 4 the parts
// counters. Data that cannot be read leaves its rows empty; only a failure of the printing
// itself ends the print.
#include "sw.h"

#include <cstdio>
#include <cstring>

inline constexpr UINT IDS_SW_TEST_PRINT_TITLE = 7600;  // "テストプリント"
inline constexpr UINT IDS_SW_TEST_PRINT_TEXT = 7601;
inline constexpr UINT IDS_SW_TEST_PRINT_DOCUMENT = 6417;
inline constexpr UINT IDS_SW_DOES = 6304;        // "する"
inline constexpr UINT IDS_SW_DOES_NOT = 6305;    // "しない"
// These ids name printf patterns in the string table. Their conversions have to match the
// arguments passed at the point of use: a string for IDS_SW_FORMAT_MM, two ints for
// IDS_SW_FORMAT_PAGES_SECONDS and one int for the others.
inline constexpr UINT IDS_SW_FORMAT_MINUTES = 6309;
inline constexpr UINT IDS_SW_FORMAT_MM = 6310;
inline constexpr UINT IDS_SW_FORMAT_PAGES_SECONDS = 6322;
inline constexpr UINT IDS_SW_FORMAT_NUMBER = 6325;
inline constexpr UINT IDS_SW_FORMAT_HOURS = 6330;
inline constexpr UINT IDS_SW_FORMAT_PAGES = 6331;

inline constexpr int kServicePages = 4;
inline constexpr int kServiceFirstLine = 5;
// Size and pitch in tenths of a point for pages 2 to 4; page 1 keeps those of the loaded layout.
// The pitch works out as 11 / 72 × 2540 = 388 hundredths of a millimetre.
inline constexpr DWORD kServiceBodySize = 100;   // 10 pt
inline constexpr DWORD kServiceLinePitch = 110;  // 11 pt: 388 units
inline constexpr int kServiceTitleX = 5900, kServiceNumberX = 12200, kServiceTitleY = 500;

// ---- what the pages show ------------------------------------------------------------------------

// Value kinds of the rows.
enum ServiceTestValue {
    // Marks a heading or an empty row, for which no value is looked up.
    STV_NONE,
    STV_LIFT_RESTRICTION,  // user-mode bit 9 set: "する"
    STV_C1_PAPER_FEED,     // the PSW value
    STV_DRUM_PAUSE,        // user-mode bit 10 set: "しない"
    STV_GROUP_C,
    STV_GROUP_D,
    STV_GROUP_A,
    STV_GROUP_A_INVERTED,  // a correction that is off when its slot is nonzero
    // The kinds from here to STV_ATVC fill a block of numbers instead of one value;
    // DrawServiceRows recognises them by their entry in kNumberBlocks.
    STV_DHALF,
    STV_DMAX,
    STV_ATR,
    STV_ATVC,
    STV_GROUP_B,
    STV_GROUP_F,
};

// One row: label string (0 an empty line, kServiceRowEnd the end), label x, value kind, value
// x, value format string (0 "%d") and value index (-1 none); positions in hundredths of a mm.
typedef struct ServiceTestRow {
    DWORD label;
    DWORD labelX;
    DWORD value;
    DWORD valueX;
    DWORD format;
    // For the group kinds this is the slot number in the group's array, not a position on the
    // page.
    LONG index;
} ServiceTestRow;
// String resource ids are 16 bits wide, so this value cannot collide with a label.
inline constexpr DWORD kServiceRowEnd = 0xFFFFFFFF;

// The macros fix the columns: headings at 20 mm, labels at 35 mm, values at 138.25 mm on page 2
// and 152.5 mm on page 3. BLOCK starts its numbers at 35 mm on the same line as its label, so that
// label must fit in 15 mm.
#define HEAD(label) {label, 2000, STV_NONE, 0, 0, -1}
#define EMPTY {0, 0, STV_NONE, 0, 0, -1}
#define P2(label, kind, index) {label, 3500, kind, 13825, 0, index}
#define P2F(label, kind, index, format) {label, 3500, kind, 13825, format, index}
#define BLOCK(label, kind) {label, 2000, kind, 3500, 0, -1}
#define P3(label, kind, index, format) {label, 3500, kind, 15250, format, index}
#define END {kServiceRowEnd, 0, STV_NONE, 0, 0, -1}

static const ServiceTestRow kServicePage2[] = {
    HEAD(7614),
    P2(7615, STV_LIFT_RESTRICTION, -1), P2(7602, STV_C1_PAPER_FEED, -1), P2(7616, STV_DRUM_PAUSE, -1),
    EMPTY,
    HEAD(7603),
    P2(7604, STV_GROUP_C, 0), P2(7605, STV_GROUP_C, 1), P2(7606, STV_GROUP_C, 2), P2(7607, STV_GROUP_C, 3),
    P2(7608, STV_GROUP_C, 4), P2(7609, STV_GROUP_C, 5), P2(7610, STV_GROUP_C, 6), P2(7611, STV_GROUP_C, 7),
    EMPTY,
    HEAD(7612),
    P2(7613, STV_GROUP_D, 0), P2(7617, STV_GROUP_D, 1), P2(7618, STV_GROUP_D, 2), P2(7619, STV_GROUP_D, 3),
    P2(7620, STV_GROUP_D, 4), P2(7621, STV_GROUP_D, 5), P2(7622, STV_GROUP_D, 6), P2(7623, STV_GROUP_D, 7),
    P2(7624, STV_GROUP_D, 8), P2(7625, STV_GROUP_D, 9), P2(7626, STV_GROUP_D, 10), P2(7627, STV_GROUP_D, 11),
    EMPTY,
    HEAD(7628),
    P2(7629, STV_GROUP_A, 20), P2(7630, STV_GROUP_A, 21),
    P2F(7631, STV_GROUP_A, 24, IDS_SW_FORMAT_HOURS), P2F(7670, STV_GROUP_A, 22, IDS_SW_FORMAT_MINUTES),
    P2F(7632, STV_GROUP_A, 0, IDS_SW_FORMAT_MM),
    P2(7633, STV_GROUP_A, 1), P2(7634, STV_GROUP_A, 2), P2(7635, STV_GROUP_A, 3), P2(7636, STV_GROUP_A, 4),
    P2(7637, STV_GROUP_A, 5), P2(7638, STV_GROUP_A, 6), P2(7639, STV_GROUP_A, 7), P2(7640, STV_GROUP_A, 8),
    P2(7641, STV_GROUP_A, 9), P2(7642, STV_GROUP_A, 10), P2(7643, STV_GROUP_A, 11), P2(7644, STV_GROUP_A, 12),
    P2F(7645, STV_GROUP_A, 17, IDS_SW_FORMAT_NUMBER),
    P2(7646, STV_GROUP_A, 13), P2(7647, STV_GROUP_A, 14), P2(7648, STV_GROUP_A, 15), P2(7649, STV_GROUP_A, 16),
    P2(7650, STV_GROUP_A, 18), P2(7651, STV_GROUP_A_INVERTED, 19), P2(7652, STV_GROUP_A_INVERTED, 23),
    EMPTY,
    BLOCK(7653, STV_DHALF), BLOCK(7654, STV_DMAX), BLOCK(7655, STV_ATR), BLOCK(7656, STV_ATVC),
    END,
};

static const ServiceTestRow kServicePage3[] = {
    HEAD(7675),
    P3(7676, STV_GROUP_B, 0, 0), P3(7677, STV_GROUP_B, 1, 0), P3(7678, STV_GROUP_B, 2, 0), P3(7679, STV_GROUP_B, 3, 0),
    P3(7680, STV_GROUP_B, 4, 0), P3(7681, STV_GROUP_B, 5, 0), P3(7682, STV_GROUP_B, 6, 0), P3(7683, STV_GROUP_B, 7, 0),
    EMPTY,
    HEAD(7684),
    P3(7685, STV_GROUP_F, 0, IDS_SW_FORMAT_MM), P3(7686, STV_GROUP_F, 1, IDS_SW_FORMAT_MM),
    P3(7687, STV_GROUP_F, 2, IDS_SW_FORMAT_MM), P3(7688, STV_GROUP_F, 3, IDS_SW_FORMAT_MM),
    P3(7689, STV_GROUP_F, 4, IDS_SW_FORMAT_MM), P3(7690, STV_GROUP_F, 5, IDS_SW_FORMAT_MM),
    EMPTY,
    END,
};
#undef HEAD
#undef EMPTY
#undef P2
#undef P2F
#undef BLOCK
#undef P3
#undef END

// The number blocks under "DHALF": values per line and lines.
typedef struct NumberBlock {
    DWORD value;
    // perLine × lines must cover the block's numbers, or the last ones are not printed. STV_ATVC
    // has 28 numbers in 3 lines of 10, which leaves 8 for the third line.
    int perLine;
    int lines;
} NumberBlock;
static const NumberBlock kNumberBlocks[] = {
    {STV_DHALF, 15, 4}, {STV_DMAX, 5, 1}, {STV_ATR, 12, 1}, {STV_ATVC, 10, 3},
};

// Page 4: the parts in order, their keys, and whether their counter shows seconds too.
static const struct {
    UINT name;
    // ReadServiceTestData stores the record of this key under the row's own index, which ties the
    // order here to ServiceTestData::parts.
    DWORD key;
    BOOL seconds;
} kServiceParts[kServiceTestParts] = {
    {7671, PART_DRUM_YELLOW, TRUE},           {7672, PART_DRUM_MAGENTA, TRUE},
    {7673, PART_DRUM_CYAN, TRUE},             {7674, PART_DRUM_BLACK, TRUE},
    {7658, PART_FUSER, TRUE},                 {7659, PART_ITB_UNIT, TRUE},
    {7660, PART_TRANSFER_ROLLER, TRUE},       {7661, PART_FEED_ROLLER_MANUAL, FALSE},
    {7662, PART_FEED_ROLLER_CASSETTE1, FALSE}, {7663, PART_FEED_ROLLER_CASSETTE2, FALSE},
    {7664, PART_FEED_ROLLER_CASSETTE3, FALSE}, {7665, PART_FEED_ROLLER_CASSETTE4, FALSE},
};
// These labels pair by index with the texts of PartRowTexts, so the two have to be reordered
// together.
static const UINT kPartRowLabels[] = {7666, 7667, 7668, 7669};
inline constexpr UINT IDS_SW_PARTS_HEADING = 7657;
inline constexpr int kPartNameX = 2000, kPartLabelX = 3450, kPartValueX = 12450;

// Engine parameters read for the number blocks: class, group, item and bytes, each into its
// block's buffer at an offset.
static const struct {
    WORD cls, group, item;
    // offset + bytes must stay within the destination buffer. The five STV_ATVC rows lay 10, 10,
    // 10, 10 and 16 bytes end to end and so fill the 56 bytes of atvc exactly.
    WORD bytes;
    DWORD value;
    DWORD offset;
} kEngineBlocks[] = {
    {1, 11, 104, 10, STV_DMAX, 0}, {1, 11, 105, 24, STV_ATR, 0},
    {1, 8, 19, 10, STV_ATVC, 0},   {1, 8, 20, 10, STV_ATVC, 10}, {1, 8, 21, 10, STV_ATVC, 20},
    {1, 8, 23, 10, STV_ATVC, 30},  {1, 8, 31, 16, STV_ATVC, 40},
};

// ---- reading ------------------------------------------------------------------------------------

void ReadServiceTestData(ServiceTestData* data) {
    // A failed read does not stop the sequence; the outcome goes into a flag or a NULL pointer
    // that the drawing code tests later. Zeroing first keeps the buffers of failed reads from
    // holding stack contents.
    std::memset(data, 0, sizeof *data);
    data->haveUserMode = ReadUserModeWord(&data->userMode);
    // feed has no flag of its own: it starts at 0, so the setting counts as off unless the lookup
    // stores something else.
    DWORD feed = 0;
    ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "dwUseC1PaperFeedSetting", &feed, 0);
    data->useC1PaperFeed = feed != 0;
    data->haveGroupC = ReadEngineSettingGroup(SETTING_GROUP_C, data->groupC);
    data->haveGroupD = ReadEngineSettingGroup(SETTING_GROUP_D, data->groupD);
    data->haveGroupA = ReadEngineSettingGroup(SETTING_GROUP_A, data->groupA);
    // A reply shorter than the 60-byte buffer counts as not read, because BlockNumbers turns all
    // 60 bytes into numbers and would show zeros for the rest.
    DWORD size = sizeof data->calibration;
    data->haveCalibration = ReadCalibrationData(data->calibration, &size) && size >= sizeof data->calibration;
    // The flags begin TRUE and one failed item clears the flag of its whole block. STV_ATVC is
    // gathered from five reads, so if item 21 fails the other four are still made, but the block
    // is not printed.
    data->haveDmax = data->haveAtr = data->haveAtvc = TRUE;
    for (const auto& block : kEngineBlocks) {
        // STV_ATVC is the fallback of both choices. A new block kind needs its own branch here, or
        // its bytes land in atvc.
        BYTE* out = block.value == STV_DMAX ? data->dmax : block.value == STV_ATR ? data->atr : data->atvc;
        BOOL* have = block.value == STV_DMAX ? &data->haveDmax : block.value == STV_ATR ? &data->haveAtr : &data->haveAtvc;
        if (!ReadEngineValue(block.bytes, block.cls, block.group, block.item, out + block.offset, block.bytes))
            *have = FALSE;
    }
    data->haveGroupB = ReadEngineSettingGroup(SETTING_GROUP_B, data->groupB);
    data->haveGroupF = ReadEngineSettingGroup(SETTING_GROUP_F, data->groupF);
    // The records belong to data from here on, so FreeServiceTestData has to follow whether the
    // print succeeds or not.
    for (int i = 0; i < kServiceTestParts; ++i) data->parts[i] = ReadPartRecord(kServiceParts[i].key);
}

void FreeServiceTestData(ServiceTestData* data) {
    // The loop variable is a reference to the pointer, so the NULL is stored in data itself and a
    // second call finds nothing to free.
    for (BYTE*& part : data->parts) {
        if (part) FreePartRecord(part);
        part = NULL;
    }
}

// ---- value texts ----------------------------------------------------------------------------------

static void LoadText(UINT id, LPSTR out, size_t size) {
    // LoadStringA returns 0 when the id has no string. The text is then empty, so a missing label
    // leaves a gap on the page and does not stop the print. size must be at least 1.
    out[0] = '\0';
    if (LoadStringA(g_sw.hInstance, id, out, static_cast<int>(size)) <= 0) out[0] = '\0';
}

static void YesNoText(BOOL yes, LPSTR out, size_t size) {
    LoadText(yes ? IDS_SW_DOES : IDS_SW_DOES_NOT, out, size);
}

// A group value in a row's format: "%d" and its kin, or tenths of a millimetre in "%s mm".
static void FormattedValue(LONG value, DWORD format, LPSTR out, size_t size) {
    // Format 0 keeps the built-in "%d". A format string that cannot be loaded leaves the pattern
    // empty, and the value then prints as nothing.
    char pattern[64] = "%d";
    if (format) LoadText(format, pattern, sizeof pattern);
    // The millimetre pattern takes a string and the others an int, so the branch has to follow the
    // id. A slot value of 25 goes to FormatTenths as 2.5, and the text it makes goes into the
    // pattern.
    if (format == IDS_SW_FORMAT_MM) {
        char tenths[32];
        FormatTenths(tenths, sizeof tenths, value / 10.0);
        std::snprintf(out, size, pattern, tenths);
    } else {
        std::snprintf(out, size, pattern, static_cast<int>(value));
    }
}

// Finds the array and flag of a row's group and reads one slot as a signed 16-bit number, so
// 0xFFFB becomes -5. It returns FALSE and leaves value untouched when the group was not read, the
// index is outside the array or the kind is not a group.
static BOOL GroupSlot(const ServiceTestData* data, DWORD kind, LONG index, LONG* value) {
    const WORD* slots = NULL;
    BOOL have = FALSE;
    switch (kind) {
        case STV_GROUP_A:
        case STV_GROUP_A_INVERTED: slots = data->groupA; have = data->haveGroupA; break;
        case STV_GROUP_B: slots = data->groupB; have = data->haveGroupB; break;
        case STV_GROUP_C: slots = data->groupC; have = data->haveGroupC; break;
        case STV_GROUP_D: slots = data->groupD; have = data->haveGroupD; break;
        case STV_GROUP_F: slots = data->groupF; have = data->haveGroupF; break;
    }
    if (!have || index < 0 || static_cast<DWORD>(index) >= kGroupASlots) return FALSE;
    *value = static_cast<SHORT>(slots[index]);
    return TRUE;
}

// out is emptied first, so a FALSE return still leaves a printable text; DrawServiceRows relies on
// that and ignores the result. STV_NONE and the block kinds match no case and end in FALSE.
BOOL ServiceTestValueText(const ServiceTestRow* row, const ServiceTestData* data, LPSTR out, size_t size) {
    out[0] = '\0';
    LONG value = 0;
    switch (row->value) {
        // With both bits set, 0x600, this row prints "する" while STV_DRUM_PAUSE prints "しない"; with
        // both clear the two answers swap.
        case STV_LIFT_RESTRICTION:
            if (!data->haveUserMode) return FALSE;
            YesNoText((data->userMode & 0x200) != 0, out, size);
            return TRUE;
        // The value does not come from the user-mode word, yet the row depends on its flag, so the
        // three rows under the first heading are filled or left empty together.
        case STV_C1_PAPER_FEED:
            if (!data->haveUserMode) return FALSE;
            YesNoText(data->useC1PaperFeed, out, size);
            return TRUE;
        case STV_DRUM_PAUSE:
            if (!data->haveUserMode) return FALSE;
            YesNoText((data->userMode & 0x400) == 0, out, size);
            return TRUE;
        // The rows of this kind use slots 19 and 23, which the service settings dialog writes as 1
        // for its Off choice; 1 therefore prints "しない" and 0 "する".
        case STV_GROUP_A_INVERTED:
            if (!GroupSlot(data, row->value, row->index, &value)) return FALSE;
            YesNoText(value == 0, out, size);
            return TRUE;
        case STV_GROUP_A:
        case STV_GROUP_B:
        case STV_GROUP_C:
        case STV_GROUP_D:
        case STV_GROUP_F:
            if (!GroupSlot(data, row->value, row->index, &value)) return FALSE;
            FormattedValue(value, row->format, out, size);
            return TRUE;
    }
    return FALSE;
}

// The numbers of a block as "%4d " each; FALSE without its data.
static BOOL BlockNumbers(const ServiceTestData* data, DWORD kind, int* values, int* count) {
    *count = 0;
    // The calibration bytes are unsigned and give one number each, 60 in all. This is the longest
    // block, so values must have room for at least 60.
    if (kind == STV_DHALF) {
        if (!data->haveCalibration) return FALSE;
        for (BYTE b : data->calibration) values[(*count)++] = b;
        return TRUE;
    }
    const BYTE* bytes = kind == STV_DMAX ? data->dmax : kind == STV_ATR ? data->atr : data->atvc;
    BOOL have = kind == STV_DMAX ? data->haveDmax : kind == STV_ATR ? data->haveAtr : data->haveAtvc;
    // The counts are the buffer sizes in 16-bit words: 10, 24 and 56 bytes give 5, 12 and 28. They
    // have to change together with the buffers and kEngineBlocks.
    int words = kind == STV_DMAX ? 5 : kind == STV_ATR ? 12 : 28;
    if (!have) return FALSE;
    // memcpy takes the two bytes without needing the buffer to be aligned for SHORT. The low byte
    // comes first and the sign is kept: bytes 2C 01 give 300 and FF FF give -1.
    for (int i = 0; i < words; ++i) {
        SHORT word;
        std::memcpy(&word, bytes + 2 * i, sizeof word);
        values[(*count)++] = word;
    }
    return TRUE;
}

// This is also the test for whether a row is a block at all: NULL, as for STV_NONE or a group
// kind, means the row takes a single line.
static const NumberBlock* NumberBlockOf(DWORD kind) {
    for (const NumberBlock& block : kNumberBlocks)
        if (block.value == kind) return &block;
    return NULL;
}

// ---- drawing ----------------------------------------------------------------------------------------

static int DrawLabel(HDC dc, const PageLayout* layout, int x, int line, UINT label) {
    char text[256];
    LoadText(label, text, sizeof text);
    return DrawPageText(dc, x, line * LinePitchUnits(layout), layout, text);
}

static void DrawNumberBlock(HDC dc, const PageLayout* layout, int x, int line, const NumberBlock* block,
                            const ServiceTestData* data) {
    // Room for the 60 numbers of STV_DHALF. A longer block needs a larger array, since
    // BlockNumbers does not check the space.
    int values[64];
    int count = 0;
    if (!BlockNumbers(data, block->value, values, &count)) return;  // its lines stay empty
    for (int l = 0; l < block->lines; ++l) {
        char text[256] = "";
        size_t at = 0;
        // Line l takes perLine numbers from l × perLine on, bounded by count: the third line of
        // STV_ATVC takes 20 to 27. snprintf returns the length it wanted to write, not what
        // fitted, which is why at is tested before it serves as an offset. Fifteen calibration
        // bytes take 15 × 5 = 75 characters.
        for (int i = l * block->perLine; i < count && i < (l + 1) * block->perLine && at < sizeof text; ++i)
            at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, "%4d ", values[i]));
        if (text[0]) DrawPageText(dc, x, (line + l) * LinePitchUnits(layout), layout, text);
    }
}

// Walks a table to its end mark and returns the first free line. A block moves on by its full line
// count and any other row by one, whether or not the value could be read, so missing data does not
// shift the rows below.
static int DrawServiceRows(HDC dc, const PageLayout* layout, int xOffset, int line, const ServiceTestRow* rows,
                           const ServiceTestData* data) {
    for (const ServiceTestRow* row = rows; row->label != kServiceRowEnd; ++row) {
        if (row->label == 0) {
            ++line;
            continue;
        }
        DrawLabel(dc, layout, static_cast<int>(row->labelX) - xOffset, line, row->label);
        if (const NumberBlock* block = NumberBlockOf(row->value)) {
            DrawNumberBlock(dc, layout, static_cast<int>(row->valueX) - xOffset, line, block, data);
            line += block->lines;
            continue;
        }
        if (row->value != STV_NONE) {
            char text[256];
            ServiceTestValueText(row, data, text, sizeof text);
            PrintValueLine(dc, layout, static_cast<int>(row->valueX) - xOffset, line, text);
        }
        ++line;
    }
    return line;
}

// The current counter (first row) or the one at replacement (last row) of a part record.
static void PartCounterText(const BYTE* record, BOOL seconds, BOOL atReplacement, LPSTR out, size_t size) {
    // Takes the first entry of type 1 or 4 as the page count and the first of type 3 as the time;
    // later ones are passed over. Entries (4, 1200), (3, 60), (1, 5) give 1200 pages and a time of
    // 60. Without a matching entry the number shown is 0.
    DWORD pages = 0, time = 0;
    BOOL havePages = FALSE, haveTime = FALSE;
    DWORD entries = PartRecordEntryCount(record);
    for (DWORD i = 0; i < entries; ++i) {
        PartRecordEntry entry;
        if (!PartRecordEntryAt(record, i, &entry)) break;
        DWORD value = atReplacement ? entry.dwAtReplacement : entry.dwCurrent;
        if ((entry.dwType == 1 || entry.dwType == 4) && !havePages) {
            pages = value;
            havePages = TRUE;
        } else if (entry.dwType == 3 && !haveTime) {
            time = value;
            haveTime = TRUE;
        }
    }
    // The arguments go in the order pages, then time, so a translation of the longer pattern must
    // keep that order.
    char pattern[64];
    LoadText(seconds ? IDS_SW_FORMAT_PAGES_SECONDS : IDS_SW_FORMAT_PAGES, pattern, sizeof pattern);
    if (seconds) std::snprintf(out, size, pattern, static_cast<int>(pages), static_cast<int>(time));
    else std::snprintf(out, size, pattern, static_cast<int>(pages));
}

void PartRowTexts(const BYTE* record, BOOL seconds, char texts[4][128]) {
    // Emptied before the record is tested, so a part without one still gives four printable texts.
    for (int i = 0; i < 4; ++i) texts[i][0] = '\0';
    if (!record) return;
    // texts arrives as a pointer to rows of 128 characters: sizeof texts[0] is 128, whereas sizeof
    // texts would be the size of a pointer.
    PartCounterText(record, seconds, FALSE, texts[0], sizeof texts[0]);
    // The head is copied out of the byte buffer instead of being read through a cast, so the
    // record's alignment does not matter.
    PartRecord head;
    std::memcpy(&head, record, sizeof head);
    // Members the code does not fill from the record, such as the seconds and the day of the week,
    // stay 0.
    SYSTEMTIME replaced = {};
    replaced.wYear = head.wYear;
    replaced.wMonth = head.bMonth;
    replaced.wDay = head.bDay;
    replaced.wHour = head.bHour;
    replaced.wMinute = head.bMinute;
    FormatDateTime(&replaced, texts[1], sizeof texts[1]);
    char pattern[64];
    LoadText(IDS_SW_FORMAT_PAGES, pattern, sizeof pattern);
    std::snprintf(texts[2], sizeof texts[2], pattern, static_cast<int>(head.dwTotalPagesAtReplacement));
    PartCounterText(record, seconds, TRUE, texts[3], sizeof texts[3]);
}

static int DrawPartRows(HDC dc, const PageLayout* layout, int xOffset, int line, const ServiceTestData* data) {
    DrawLabel(dc, layout, kPartNameX - xOffset, line++, IDS_SW_PARTS_HEADING);
    for (int part = 0; part < kServiceTestParts; ++part) {
        DrawLabel(dc, layout, kPartNameX - xOffset, line++, kServiceParts[part].name);
        char texts[4][128];
        PartRowTexts(data->parts[part], kServiceParts[part].seconds, texts);
        for (int row = 0; row < 4; ++row, ++line) {
            DrawLabel(dc, layout, kPartLabelX - xOffset, line, kPartRowLabels[row]);
            PrintValueLine(dc, layout, kPartValueX - xOffset, line, texts[row]);
        }
    }
    return line + 1;
}

void DrawServiceTestBody(HDC dc, const PageLayout* layout, int xOffset, int page, const ServiceTestData* data) {
    // The returned line numbers are dropped because a page holds one table. Page 1 draws nothing
    // here, since PrintServicePages builds it from the status rows.
    if (page == 2) DrawServiceRows(dc, layout, xOffset, kServiceFirstLine, kServicePage2, data);
    else if (page == 3) DrawServiceRows(dc, layout, xOffset, kServiceFirstLine, kServicePage3, data);
    else if (page == 4) DrawPartRows(dc, layout, xOffset, kServiceFirstLine, data);
}

// The title of every page: the document name white on black and "n/4" black on white.
BOOL DrawServiceTestTitle(HDC dc, HFONT titleFont, HFONT numberFont, LPCSTR document, int page) {
    char number[16];
    std::snprintf(number, sizeof number, "%d/%d", page, kServicePages);
    // The font, mode and colours found here are put back at the end: the same device context draws
    // the body next, and a font must not be deleted while it is selected.
    HGDIOBJ old = SelectObject(dc, titleFont);
    // OPAQUE makes TextOutA fill the character cells with the background colour, which gives the
    // black bar behind the title.
    int mode = SetBkMode(dc, OPAQUE);
    COLORREF text = SetTextColor(dc, RGB(255, 255, 255));
    COLORREF back = SetBkColor(dc, RGB(0, 0, 0));
    // MM_HIMETRIC counts y upward, so a position 5 mm down the page is -500.
    BOOL drawn = TextOutA(dc, kServiceTitleX, -kServiceTitleY, document, static_cast<int>(std::strlen(document)));
    SelectObject(dc, numberFont);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    // The call stands before "&& drawn", so the number is drawn even when the title failed; the
    // result is TRUE only if both worked.
    drawn = TextOutA(dc, kServiceNumberX, -kServiceTitleY, number, static_cast<int>(std::strlen(number))) && drawn;
    SetBkColor(dc, back);
    SetTextColor(dc, text);
    SetBkMode(dc, mode);
    SelectObject(dc, old);
    return drawn;
}

// ---- the print ----------------------------------------------------------------------------------------

static BOOL PrintServicePages(PageJob* job, const ServiceTestData* data) {
    PageLayout layout;
    char document[130] = "";
    // The document is started last, so a missing layout or name returns before there is a document
    // to abort. The name is loaded as text as well because the title of each page shows it.
    if (!LoadPageLayout(PAGE_LAYOUT_STATUS, &layout) ||
        LoadStringA(g_sw.hInstance, IDS_SW_TEST_PRINT_DOCUMENT, document, sizeof document) <= 0 ||
        !StartPageDocument(job, IDS_SW_TEST_PRINT_DOCUMENT))
        return FALSE;
    // A printer's origin is the edge of its printable area, so the left margin it cannot reach is
    // subtracted to measure positions from the paper edge. Pixels become hundredths of a
    // millimetre at 2540 an inch: 100 pixels at 600 dpi give 423. The long long product cannot
    // overflow an int on the way.
    int xOffset = static_cast<int>(static_cast<long long>(GetDeviceCaps(job->dc, PHYSICALOFFSETX)) * 2540 / job->dpi);
    // The fonts take their heights in the pages' units.
    SetMapMode(job->dc, MM_HIMETRIC);
    HFONT titleFont = CreatePageFont(job->dc, &layout, PAGE_FONT_TITLE);
    HFONT numberFont = CreatePageFont(job->dc, &layout, PAGE_FONT_TITLE);
    BOOL printed = titleFont && numberFont;
    for (int page = 1; printed && page <= kServicePages; ++page) {
        printed = StartPrintedPage(job);
        if (!printed) break;
        // Set again for each page, so the drawing units do not depend on the state
        // StartPrintedPage leaves behind.
        SetMapMode(job->dc, MM_HIMETRIC);
        DrawServiceTestTitle(job->dc, titleFont, numberFont, document, page);
        if (page == 1) {
            int line = kServiceFirstLine;
            BuildStatusPageRows(job->dc, &layout, xOffset, static_cast<int>(LayoutNumber(IDS_LAYOUT_VALUE_COLUMN)),
                                &line, StatusPageRows);
            // Changed only after page 1 has been drawn, and kept for pages 2 to 4. Set any
            // earlier, these sizes would apply to the status rows of page 1 too.
            layout.font[PAGE_FONT_BODY].size = kServiceBodySize;
            layout.linePitch = kServiceLinePitch;
        } else {
            DrawServiceTestBody(job->dc, &layout, xOffset, page, data);
        }
        printed = EndPrintedPage(job);
    }
    // The document is closed only after all four pages. If a font, a page start or a page end
    // fails, it stays open for ReleasePageJob in PrintServiceTestPage.
    if (printed) printed = EndPageDocument(job);
    if (titleFont) DeleteObject(titleFont);
    if (numberFont) DeleteObject(numberFont);
    return printed;
}

BOOL PrintServiceTestPage(HWND owner, LPCSTR printerName) {
    char title[128] = "", text[256] = "";
    LoadText(IDS_SW_TEST_PRINT_TITLE, title, sizeof title);
    LoadText(IDS_SW_TEST_PRINT_TEXT, text, sizeof text);
    // Cancel returns FALSE without an error message. A failed print returns FALSE too, so a caller
    // cannot tell the two apart.
    if (MessageBoxA(owner, text, title, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND) != IDOK) return FALSE;
    // Opened before the device reads, so the progress window is up while they run.
    HWND popup = OpenPrintProgress(owner, PRINT_KIND_SERVICE_TEST);
    ServiceTestData data;
    ReadServiceTestData(&data);
    PageJob job;
    // job comes in uninitialised and goes through ReleasePageJob even when this call fails, so
    // BeginPageJob has to leave it releasable. popup is set afterwards so that the setup of job
    // cannot overwrite it.
    BOOL printed = BeginPageJob(&job, printerName);
    job.popup = popup;
    // A step runs only if those before it worked: the page setup goes into devMode before
    // CreatePageDC is called, and the pages need the device context it makes.
    printed = printed && PrintPageSetup(job.devMode, PAGE_KIND_SERVICE_TEST) && CreatePageDC(&job, printerName) &&
              PrintServicePages(&job, &data);
    // A document that failed after it started is aborted here, so the printer gets no part
    // of it.
    ReleasePageJob(&job);
    FreeServiceTestData(&data);
    if (!printed) ShowPrintInfoError(owner);
    return printed;
}
