// The message box text of the status window: the detail lines of the current display as one
// text, with the inserts of the lines that name colours, jam places, open cassettes, operations
// in progress, service error codes and paper filled from the kept status record. Every value
// comes from the record as the checked reader gives it; names from the record are only ever
// inserts, never templates. The text and each line are bounded, and a cut never splits a
// double-byte character.
#include <cstdio>
#include <cstring>

#include "sw.h"

// Detail lines of the presentation library whose texts carry inserts.
enum ComposerLineId : DWORD {
    LINE_SERVICE_ERROR = 6507,
    LINE_JAM = 6508,
    LINE_TONER_END = 6514,
    LINE_PAPER_PROMPT1 = 6517,
    LINE_PAPER_PROMPT2 = 6518,
    LINE_PAPER_PROMPT3 = 6519,
    LINE_PAPER_PROMPT4 = 6520,
    LINE_PAPER_PROMPT5 = 6521,
    LINE_PAPER_PROMPT6 = 6523,
    LINE_MANUAL_TRAY = 6524,
    LINE_CLOSE_CASSETTE = 6536,
    LINE_DRUM_MISSING = 6539,
    LINE_END_OF_LIFE2 = 6541,
    LINE_PAPER_PROMPT7 = 6543,
    LINE_PAPER_PROMPT8 = 6544,
    LINE_SERVICE_ERROR2 = 6547,
    LINE_MANUAL_TRAY2 = 6553,
    LINE_DRUM_SOON = 6563,
    LINE_DRUM_END = 6565,
    LINE_OPERATIONS = 6600,
    LINE_SLOT_BASE = 6700,  // 6700 + slot index: the paper of a slot
    LINE_CASSETTE1_EMPTY = 6701,
    LINE_CASSETTE4_EMPTY = 6704,
    LINE_TONER_NEAR_END = 6705,
    LINE_TONER_REPLACE = 6706,
    LINE_DRUM_NEAR_END = 6707,
    LINE_DRUM_REPLACE = 6708,
};

// How a detail line is filled.
enum ComposerLineKind {
    FILL_SERVICE_ERRORS,
    FILL_JAM_PLACES,
    FILL_END_OF_LIFE,
    FILL_COLOURS,
    FILL_PAPER_PROMPT,
    FILL_SLOT_SIZE,
    FILL_MANUAL_TRAY,
    FILL_OPEN_CASSETTES,
    FILL_OPERATIONS,
};

// Which word of the record a colour line reads.
enum SupplyWord {
    WORD_SUPPLY_WARNING1,
    WORD_SUPPLY_WARNING2,
    WORD_SUPPLY_WARNING3,
    WORD_SUPPLY_ERROR,
};

typedef struct ComposerLine {
    DWORD lineId;
    ComposerLineKind kind;
    SupplyWord word;  // FILL_COLOURS only
    DWORD mask;       // FILL_COLOURS only: SUPPLY_TONER_MASK or SUPPLY_DRUM_MASK
} ComposerLine;

static const ComposerLine kComposerLines[] = {
    {LINE_SERVICE_ERROR, FILL_SERVICE_ERRORS, WORD_SUPPLY_ERROR, 0},
    {LINE_SERVICE_ERROR2, FILL_SERVICE_ERRORS, WORD_SUPPLY_ERROR, 0},
    {LINE_JAM, FILL_JAM_PLACES, WORD_SUPPLY_ERROR, 0},
    {LINE_TONER_END, FILL_END_OF_LIFE, WORD_SUPPLY_ERROR, 0},
    {LINE_END_OF_LIFE2, FILL_END_OF_LIFE, WORD_SUPPLY_ERROR, 0},
    {LINE_DRUM_SOON, FILL_END_OF_LIFE, WORD_SUPPLY_ERROR, 0},
    {LINE_DRUM_END, FILL_END_OF_LIFE, WORD_SUPPLY_ERROR, 0},
    {LINE_DRUM_MISSING, FILL_COLOURS, WORD_SUPPLY_ERROR, SUPPLY_DRUM_MASK},
    {LINE_TONER_NEAR_END, FILL_COLOURS, WORD_SUPPLY_WARNING1, SUPPLY_TONER_MASK},
    {LINE_TONER_REPLACE, FILL_COLOURS, WORD_SUPPLY_WARNING3, SUPPLY_TONER_MASK},
    {LINE_DRUM_NEAR_END, FILL_COLOURS, WORD_SUPPLY_WARNING1, SUPPLY_DRUM_MASK},
    {LINE_DRUM_REPLACE, FILL_COLOURS, WORD_SUPPLY_WARNING2, SUPPLY_DRUM_MASK},
    {LINE_PAPER_PROMPT1, FILL_PAPER_PROMPT, WORD_SUPPLY_ERROR, 0},
    {LINE_PAPER_PROMPT2, FILL_PAPER_PROMPT, WORD_SUPPLY_ERROR, 0},
    {LINE_PAPER_PROMPT3, FILL_PAPER_PROMPT, WORD_SUPPLY_ERROR, 0},
    {LINE_PAPER_PROMPT4, FILL_PAPER_PROMPT, WORD_SUPPLY_ERROR, 0},
    {LINE_PAPER_PROMPT5, FILL_PAPER_PROMPT, WORD_SUPPLY_ERROR, 0},
    {LINE_PAPER_PROMPT6, FILL_PAPER_PROMPT, WORD_SUPPLY_ERROR, 0},
    {LINE_PAPER_PROMPT7, FILL_PAPER_PROMPT, WORD_SUPPLY_ERROR, 0},
    {LINE_PAPER_PROMPT8, FILL_PAPER_PROMPT, WORD_SUPPLY_ERROR, 0},
    {6701, FILL_SLOT_SIZE, WORD_SUPPLY_ERROR, 0},
    {6702, FILL_SLOT_SIZE, WORD_SUPPLY_ERROR, 0},
    {6703, FILL_SLOT_SIZE, WORD_SUPPLY_ERROR, 0},
    {6704, FILL_SLOT_SIZE, WORD_SUPPLY_ERROR, 0},
    {LINE_MANUAL_TRAY, FILL_MANUAL_TRAY, WORD_SUPPLY_ERROR, 0},
    {LINE_MANUAL_TRAY2, FILL_MANUAL_TRAY, WORD_SUPPLY_ERROR, 0},
    {LINE_CLOSE_CASSETTE, FILL_OPEN_CASSETTES, WORD_SUPPLY_ERROR, 0},
    {LINE_OPERATIONS, FILL_OPERATIONS, WORD_SUPPLY_ERROR, 0},
};

// A bit of a record word and the text it adds, in the order the texts are listed.
typedef struct BitText {
    DWORD bit;
    UINT stringId;
} BitText;

static const BitText kJamPlaces[] = {
    {JAM_FRONT_COVER, IDS_SW_JAM_FRONT_COVER}, {JAM_FURTHER1, IDS_SW_JAM_FURTHER1},
    {JAM_FURTHER2, IDS_SW_JAM_FURTHER2},       {JAM_CASSETTE1, IDS_SW_JAM_CASSETTE1},
    {JAM_CASSETTE2, IDS_SW_JAM_CASSETTE2},     {JAM_CASSETTE3, IDS_SW_JAM_CASSETTE3},
    {JAM_CASSETTE4, IDS_SW_JAM_CASSETTE4},     {JAM_DUPLEX, IDS_SW_JAM_DUPLEX},
};

static const BitText kOperations[] = {
    {BUSY_INITIALISING, IDS_SW_BUSY_INITIALISING},
    {BUSY_CALIBRATING, IDS_SW_BUSY_CALIBRATING},
    {0x80, IDS_SW_BUSY_FURTHER1},
    {0x40, IDS_SW_BUSY_FURTHER2},
    {BUSY_LIFTING_PAPER, IDS_SW_BUSY_LIFTING_PAPER},
    {BUSY_SUPPLYING_TONER, IDS_SW_BUSY_SUPPLYING_TONER},
    {BUSY_EJECTING_BLANK, IDS_SW_BUSY_EJECTING_BLANK},
};

// Colour names in the order they are listed: black, yellow, magenta, cyan.
static const BitText kTonerColours[] = {
    {SUPPLY_TONER_BLACK, IDS_SW_COLOUR_BLACK},
    {SUPPLY_TONER_YELLOW, IDS_SW_COLOUR_YELLOW},
    {SUPPLY_TONER_MAGENTA, IDS_SW_COLOUR_MAGENTA},
    {SUPPLY_TONER_CYAN, IDS_SW_COLOUR_CYAN},
};
static const BitText kDrumColours[] = {
    {SUPPLY_DRUM_BLACK, IDS_SW_COLOUR_BLACK},
    {SUPPLY_DRUM_YELLOW, IDS_SW_COLOUR_YELLOW},
    {SUPPLY_DRUM_MAGENTA, IDS_SW_COLOUR_MAGENTA},
    {SUPPLY_DRUM_CYAN, IDS_SW_COLOUR_CYAN},
};

// Open cassettes: the bit and the cassette's number.
static const BitText kOpenCassettes[] = {
    {CASSETTE_OPEN_1, 1},
    {CASSETTE_OPEN_2, 2},
    {CASSETTE_OPEN_3, 3},
};

// `PaperSizeText`: paper size code -> string.
typedef struct PaperSizeRow {
    DWORD sizeCode;
    UINT stringId;
} PaperSizeRow;

static const PaperSizeRow kPaperSizeNames[] = {
    {74, 2235},  {1, 2200},  {6, 2201},   {2, 2203},
    {7, 2204},   {3, 2205},  {11, 2202},  {12, 2207},
    {13, 2206},  {10, 2208}, {26, 2209},  {28, 2210},
    {27, 2211},  {14, 2212}, {15, 2213},  {55, 2214},
    {22, 2215},  {21, 2216}, {24, 2217},  {23, 2218},
    {25, 2219},  {64, 2220}, {102, 2227}, {211, 2229},
    {212, 2230}, {61, 2233}, {60, 2234},  {PAPER_SIZE_USER_DEFINED, IDS_SW_PAPER_USER_DEFINED},
};

// Paper sources 0 to 4: the manual tray and cassettes 1 to 4.
static const UINT kPaperSources[] = {
    IDS_SW_SOURCE_MANUAL,    IDS_SW_SOURCE_CASSETTE1, IDS_SW_SOURCE_CASSETTE2,
    IDS_SW_SOURCE_CASSETTE3, IDS_SW_SOURCE_CASSETTE4,
};

// FormatMessageA reads an insert's argument by its number; every slot past the ones given is an
// empty text, so no template reads past the array.
static const int kInsertSlots = 9;

// ---- bounded text -----------------------------------------------------------------------------

// The longest prefix of text (length bytes) that fits in room bytes without splitting a
// double-byte character.
static size_t FittingLength(LPCSTR text, size_t length, size_t room) {
    size_t at = 0;
    while (at < length) {
        size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < length ? 2 : 1;
        if (at + step > room) break;
        at += step;
    }
    return at;
}

BOOL AppendText(LPSTR buffer, size_t size, LPCSTR text) {
    if (!buffer || !size || !text) return FALSE;
    size_t used = strnlen(buffer, size);
    if (used >= size) {  // no terminator inside the buffer: end it at its last byte
        buffer[size - 1] = '\0';
        used = FittingLength(buffer, size - 1, size - 1);
        buffer[used] = '\0';
    }
    size_t length = strlen(text);
    size_t n = FittingLength(text, length, size - 1 - used);
    std::memcpy(buffer + used, text, n);
    buffer[used + n] = '\0';
    return n == length;
}

BOOL CopyTextCut(LPSTR out, size_t size, LPCSTR text, size_t maxLength) {
    if (!out || !size) return FALSE;
    out[0] = '\0';
    if (!text) return TRUE;
    size_t length = strlen(text);
    size_t n = FittingLength(text, length, maxLength < size - 1 ? maxLength : size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n == length;
}

// A string of the program, or an empty text when it does not load.
static BOOL LoadComposerString(UINT id, LPSTR out, size_t size) {
    if (!out || !size) return FALSE;
    out[0] = '\0';
    int cap = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    return LoadStringA(g_sw.hInstance, id, out, cap) > 0;
}

// Appends the texts of the set bits of value, in the table's order.
static void AppendBitTexts(DWORD value, const BitText* table, size_t count, LPSTR out,
                           size_t size) {
    char text[kLineTextSize];
    for (size_t i = 0; i < count; ++i) {
        if (!(value & table[i].bit)) continue;
        LoadComposerString(table[i].stringId, text, sizeof text);
        AppendText(out, size, text);
    }
}

// Formats a template with up to three inserts into out (at most size bytes with the zero). The
// text is formatted in full first, so the cut to out falls on a character boundary.
static BOOL FormatLine(LPCSTR templateText, LPSTR out, size_t size, LPCSTR insert1, LPCSTR insert2,
                       LPCSTR insert3) {
    const char* arguments[kInsertSlots];
    for (int i = 0; i < kInsertSlots; ++i) arguments[i] = "";
    if (insert1) arguments[0] = insert1;
    if (insert2) arguments[1] = insert2;
    if (insert3) arguments[2] = insert3;
    out[0] = '\0';
    static char formatted[kMessageTextSize];
    if (!FormatTemplate(templateText, formatted, sizeof formatted, arguments)) return FALSE;
    CopyTextCut(out, size, formatted, size - 1);
    return TRUE;
}

// ---- colours, paper -------------------------------------------------------------------------

int AppendColourName(DWORD value, DWORD mask, UINT colourString, LPSTR out, size_t size) {
    if (!out || !size || !(value & mask)) return 1;
    char text[64];
    if (out[0]) {
        LoadComposerString(IDS_SW_LIST_SEPARATOR, text, sizeof text);
        AppendText(out, size, text);
    }
    LoadComposerString(colourString, text, sizeof text);
    AppendText(out, size, text);
    return 1;
}

// The colour names of the bits of value under mask (the toner nibble or the drum bits).
static void ColourNames(DWORD value, DWORD mask, LPSTR out, size_t size) {
    const BitText* table = mask == SUPPLY_DRUM_MASK ? kDrumColours : kTonerColours;
    for (size_t i = 0; i < 4; ++i)
        AppendColourName(value & mask, table[i].bit, table[i].stringId, out, size);
}

static DWORD SupplyWordOf(const PrinterStatusRecord& r, SupplyWord word) {
    switch (word) {
        case WORD_SUPPLY_WARNING1:
            return r.dwSupplyWarningStatus1;
        case WORD_SUPPLY_WARNING2:
            return r.dwSupplyWarningStatus2;
        case WORD_SUPPLY_WARNING3:
            return r.dwSupplyWarningStatus3;
        case WORD_SUPPLY_ERROR:
            return r.dwSupplyErrorStatus;
    }
    return 0;
}

// The size table's text of a size code; "用紙" for a code outside it or a string that does not
// load.
static void PaperSizeName(DWORD sizeCode, LPSTR out, size_t size) {
    for (const PaperSizeRow& row : kPaperSizeNames) {
        if (row.sizeCode != sizeCode) continue;
        if (LoadComposerString(row.stringId, out, size)) return;
        break;
    }
    LoadComposerString(IDS_SW_PAPER_GENERIC, out, size);
}

BOOL PaperSizeText(DWORD lineStringId, LPSTR out, size_t size) {
    if (!out || !size) return FALSE;
    out[0] = '\0';
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    if (!record) {
        PaperSizeName(2, out, size);  // no record: "A4"
        return TRUE;
    }
    if (lineStringId >= LINE_SLOT_BASE && lineStringId <= LINE_CASSETTE4_EMPTY) {
        // An index past the list, like no list, is a size the printer does not name.
        DWORD index = lineStringId - LINE_SLOT_BASE;
        if (index >= record->PaperSlotCount())
            PaperSizeName(PAPER_SIZE_USER_DEFINED, out, size);
        else
            PaperSizeName(record->PaperSlot(index).item.dwPaperSize, out, size);
        return TRUE;
    }
    PaperEntry paper = record->CurrentPaper();
    if (!paper.name.empty()) {
        std::string name(paper.name);
        CopyTextCut(out, size, name.c_str(), size - 1);
        return TRUE;
    }
    PaperSizeName(paper.item.dwPaperSize, out, size);
    return TRUE;
}

BOOL FeedDirectionText(LPSTR out, size_t size) {
    if (!out || !size) return FALSE;
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    DWORD feed = record ? record->CurrentPaper().item.dwFeedDirection : 0;
    return LoadComposerString(feed == 0 ? IDS_SW_FEED_VERTICAL : IDS_SW_FEED_HORIZONTAL, out, size);
}

BOOL PaperPromptText(LPSTR out, size_t size, LPCSTR templateText, DWORD lineStringId) {
    if (!out || !size || !templateText) return FALSE;
    char source[kPaperInsertSize], paper[kPaperInsertSize], feed[kPaperInsertSize];
    PaperSizeText(lineStringId, paper, sizeof paper);
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    if (!record) return FormatLine(templateText, out, size, paper, NULL, NULL);
    DWORD at = record->CurrentPaper().item.dwPaperSource;
    UINT sourceId = IDS_SW_SOURCE_MANUAL;
    if (at <= PAPER_SOURCE_CASSETTE_MAX) sourceId = kPaperSources[at];
    if (!LoadComposerString(sourceId, source, sizeof source))
        LoadComposerString(IDS_SW_SOURCE_MANUAL, source, sizeof source);
    FeedDirectionText(feed, sizeof feed);
    return FormatLine(templateText, out, size, source, paper, feed);
}

// ---- the message text -----------------------------------------------------------------------

static const ComposerLine* FindComposerLine(DWORD lineId) {
    for (const ComposerLine& line : kComposerLines)
        if (line.lineId == lineId) return &line;
    return NULL;
}

// The diagnostic lines of "DISPSTATUS".
static void AppendDiagnostics(const PrinterStatusRecordView& record, LPSTR message, size_t size) {
    const PrinterStatusRecord& r = record.Fixed();
    char line[kLineTextSize];
    snprintf(line, sizeof line,
             "New Job Status = [%08u]\r\n"
             "New Job Flags = [%08x]\r\n"
             "New Printer Status = %08u\r\n"
             "Paper Warning Status   = %08x\r\n"
             "dwSupplyWarningStatus1   = %08x\r\n"
             "dwSupplyErrorStatus = %08x\r\n"
             "dwJamStatus       = %08x\r\n",
             r.CurrentJob.dwJobStatus, r.CurrentJob.dwJobFlags, r.dwPrinterStatus,
             r.dwPaperWarningStatus, r.dwSupplyWarningStatus1, r.dwSupplyErrorStatus,
             r.dwJamStatus);
    AppendText(message, size, line);
    snprintf(line, sizeof line,
             "Printing JobID New = %u Old = %u \r\n"
             "dwOperationFlags = %08x \r\n"
             "Local = %u, User = %d, PC = %d\r\n",
             r.CurrentJob.dwJobId, g_sw.previousJobId, r.dwOperationFlags, GetPortKind(),
             IsOwnJobUser(NULL, NULL), IsOwnJobComputer(NULL));
    AppendText(message, size, line);
}

// The service error line: the template with the first code's halves, then one line per further
// code. The further lines go straight into the message text, which bounds them.
static void AppendServiceErrors(const PrinterStatusRecordView& record, LPCSTR templateText,
                                LPSTR message, size_t size) {
    char high[8] = "E---", low[8] = "----", line[kLineTextSize];
    DWORD count = record.ErrorCodeCount();
    if (count > 0) {
        DWORD code = record.ErrorCode(0);
        snprintf(high, sizeof high, "%04X", static_cast<unsigned>(code >> 16));
        snprintf(low, sizeof low, "%04X", static_cast<unsigned>(code & 0xFFFF));
    }
    FormatLine(templateText, line, sizeof line, high, low, NULL);
    AppendText(message, size, line);
    for (DWORD i = 1; i < count; ++i) {
        DWORD code = record.ErrorCode(i);
        snprintf(line, sizeof line, "                %04X %04X\r\n",
                 static_cast<unsigned>(code >> 16), static_cast<unsigned>(code & 0xFFFF));
        if (!AppendText(message, size, line)) return;  // full: the rest cannot show
    }
    AppendText(message, size, "\r\n");
}

// Formats one detail line of the table into line; FALSE when the line is left out.
static BOOL FillDetailLine(const ComposerLine& kind, const DisplayLine& detail,
                           const std::optional<PrinterStatusRecordView>& record, LPSTR line,
                           size_t size) {
    char insert[kLineTextSize], insert2[kPaperInsertSize];
    insert[0] = '\0';
    switch (kind.kind) {
        case FILL_SERVICE_ERRORS:
            return FALSE;  // appended by AppendServiceErrors
        case FILL_JAM_PLACES:
            if (!record) return FALSE;
            AppendBitTexts(record->Fixed().dwJamStatus, kJamPlaces,
                           sizeof kJamPlaces / sizeof kJamPlaces[0], insert, sizeof insert);
            break;
        case FILL_OPERATIONS:
            if (!record) return FALSE;
            AppendBitTexts(record->Fixed().dwBusyStatus, kOperations,
                           sizeof kOperations / sizeof kOperations[0], insert, sizeof insert);
            break;
        case FILL_END_OF_LIFE:
            if (record) {
                const PrinterStatusRecord& r = record->Fixed();
                if (r.dwSupplyErrorStatus & SUPPLY_TONER_MASK)
                    ColourNames(r.dwSupplyErrorStatus, SUPPLY_TONER_MASK, insert, sizeof insert);
                else if (r.dwSupplyWarningStatus3 & SUPPLY_TONER_MASK)
                    ColourNames(r.dwSupplyWarningStatus3, SUPPLY_TONER_MASK, insert, sizeof insert);
                else if (r.dwSupplyWarningStatus1 & SUPPLY_DRUM_MASK)
                    ColourNames(r.dwSupplyWarningStatus1, SUPPLY_DRUM_MASK, insert, sizeof insert);
                else
                    ColourNames(r.dwSupplyErrorStatus, SUPPLY_DRUM_MASK, insert, sizeof insert);
            }
            if (!insert[0]) LoadComposerString(IDS_SW_COLOUR_BLACK, insert, sizeof insert);
            break;
        case FILL_COLOURS:
            if (record)
                ColourNames(SupplyWordOf(record->Fixed(), kind.word), kind.mask, insert,
                            sizeof insert);
            if (!insert[0]) LoadComposerString(IDS_SW_COLOUR_BLACK, insert, sizeof insert);
            break;
        case FILL_PAPER_PROMPT:
            return PaperPromptText(line, size, detail.text, detail.stringId);
        case FILL_SLOT_SIZE:
            PaperSizeText(detail.stringId, insert, kPaperInsertSize);
            break;
        case FILL_MANUAL_TRAY:
            PaperSizeText(detail.stringId, insert, kPaperInsertSize);
            FeedDirectionText(insert2, sizeof insert2);
            return FormatLine(detail.text, line, size, insert, insert2, NULL);
        case FILL_OPEN_CASSETTES:
            if (record) {
                // the cassette numbers, joined with "、"
                char separator[8], number[4];
                LoadComposerString(IDS_SW_LIST_SEPARATOR, separator, sizeof separator);
                for (const BitText& cassette : kOpenCassettes) {
                    if (!(record->Fixed().dwCassetteOpenStatus & cassette.bit)) continue;
                    if (insert[0]) AppendText(insert, sizeof insert, separator);
                    snprintf(number, sizeof number, "%u", cassette.stringId);
                    AppendText(insert, sizeof insert, number);
                }
            }
            break;
    }
    return FormatLine(detail.text, line, size, insert, NULL, NULL);
}

BOOL BuildStatusMessage(const PSWDisplay* display, DWORD dispStatus, LPSTR message, size_t size) {
    if (!display || !message || !size) return FALSE;
    if (display->detailCount && !display->details) return FALSE;
    message[0] = '\0';
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    if (dispStatus && record) AppendDiagnostics(*record, message, size);
    char line[kLineTextSize];
    for (DWORD i = 0; i < display->detailCount; ++i) {
        const DisplayLine& detail = display->details[i];
        if (!detail.text) continue;
        const ComposerLine* kind = FindComposerLine(detail.stringId);
        if (!kind) {
            AppendText(message, size, detail.text);
            continue;
        }
        if (kind->kind == FILL_SERVICE_ERRORS) {
            if (record) AppendServiceErrors(*record, detail.text, message, size);
            continue;
        }
        if (FillDetailLine(*kind, detail, record, line, sizeof line))
            AppendText(message, size, line);
    }
    return TRUE;
}

void ComposeStatusMessage() {
    static char message[kMessageTextSize];
    DWORD dispStatus = 0;
    ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "DISPSTATUS", &dispStatus, 0);
    if (!BuildStatusMessage(&g_sw.display, dispStatus, message, sizeof message)) return;
    if (g_sw.hMessage) SetWindowTextA(g_sw.hMessage, message);
}
