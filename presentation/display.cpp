// PSM_GetPSWDisplay: one status (a PrinterStatusRecord, a ShortStatus, or none) turned into the
// status window's display record, from the display table and the warning lines.
//
// Everything the record points at lives in this file's static storage and is rewritten on each
// call; one caller (the status window's user-interface thread) reads it before the next call.
// Texts, icons and bitmap lookups are kept once found: the library's resources do not change
// while it is loaded, so a call only copies what it found before.
#include <cstddef>
#include <cstring>
#include <span>

#include "display_code.h"
#include "display_table.h"
#include "presentation.h"
#include "printer_status_record.h"
#include "short_status.h"
#include "status_record_reader.h"
#include "ui_calls.h"

static const int kTextSize = 1040;
static const int kHeadlineSlots = 6;
static const int kDetailSlots = 100;

static DisplayLine g_headlines[kHeadlineSlots];
static DisplayLine g_details[kDetailSlots];
static char g_headlineText[kHeadlineSlots][kTextSize];
static char g_detailText[kDetailSlots][kTextSize];
static PictureResource g_picture;
static AnimationFrame g_frames[5];

// ---- resources, looked up once ------------------------------------------------------------

static HINSTANCE Library(HINSTANCE passed) {
    return g_module ? g_module : passed;
}

// The library's strings lie between these identifiers.
static const UINT kFirstString = 5000, kLastString = 6999;

struct CachedString {
    bool known;
    bool pooled;
    WORD length;
    DWORD offset;
};
static CachedString g_strings[kLastString - kFirstString + 1];
static char g_stringPool[64 * 1024];
static DWORD g_stringPoolUsed;

// Copies the string into buffer (kTextSize bytes) and gives its length; an absent string
// gives an empty text and 0.
static int LoadText(HINSTANCE library, UINT id, char* buffer) {
    CachedString* cached =
        id >= kFirstString && id <= kLastString ? &g_strings[id - kFirstString] : NULL;
    if (cached && cached->known && cached->pooled) {
        std::memcpy(buffer, g_stringPool + cached->offset, cached->length + 1u);
        return cached->length;
    }
    int length = LoadStringA(library, id, buffer, kTextSize);
    if (length < 0) length = 0;
    buffer[length] = '\0';
    if (cached && g_stringPoolUsed + length + 1u <= sizeof g_stringPool) {
        std::memcpy(g_stringPool + g_stringPoolUsed, buffer, length + 1u);
        *cached = {true, true, static_cast<WORD>(length), g_stringPoolUsed};
        g_stringPoolUsed += length + 1u;
    }
    return length;
}

static bool StringLoads(HINSTANCE library, UINT id) {
    char probe[kTextSize];
    return LoadText(library, id, probe) > 0;
}

static const WORD kFirstIcon = 400, kLastIcon = 404;
static HICON g_icons[kLastIcon - kFirstIcon + 1];
static bool g_iconKnown[kLastIcon - kFirstIcon + 1];

static HICON IconGroup(HINSTANCE library, WORD id) {
    if (id < kFirstIcon || id > kLastIcon) return PmLoadIcon(library, id);
    int i = id - kFirstIcon;
    if (!g_iconKnown[i]) {
        g_icons[i] = PmLoadIcon(library, id);
        g_iconKnown[i] = g_icons[i] != NULL;  // a later attempt may find what this one did not
    }
    return g_icons[i];
}

static const WORD kFirstBitmap = 200, kLastBitmap = 399;
static HRSRC g_bitmaps[kLastBitmap - kFirstBitmap + 1];
static bool g_bitmapKnown[kLastBitmap - kFirstBitmap + 1];

static HRSRC Bitmap(HINSTANCE library, WORD id) {
    if (id < kFirstBitmap || id > kLastBitmap)
        return FindResourceA(library, MAKEINTRESOURCEA(id), RT_BITMAP);
    int i = id - kFirstBitmap;
    if (!g_bitmapKnown[i]) {
        g_bitmaps[i] = FindResourceA(library, MAKEINTRESOURCEA(id), RT_BITMAP);
        g_bitmapKnown[i] = true;
    }
    return g_bitmaps[i];
}

// ---- the status ---------------------------------------------------------------------------

// The words of a record that the table reads; all zero without a record.
struct StatusWords {
    bool haveRecord;
    DWORD operationFlags;
    DWORD paperWarning;
    DWORD supply1, supply2, supply3;
    DWORD cover;
    DWORD busy;
    DWORD otherWarning1, otherWarning2;
    DWORD paperSource;
    DWORD jobStatus;
    DWORD jobFlags;
};

static StatusWords WordsOf(const PrinterStatusRecord& r) {
    StatusWords w = {};
    w.haveRecord = true;
    w.operationFlags = r.dwOperationFlags;
    w.paperWarning = r.dwPaperWarningStatus;
    w.supply1 = r.dwSupplyWarningStatus1;
    w.supply2 = r.dwSupplyWarningStatus2;
    w.supply3 = r.dwSupplyWarningStatus3;
    w.cover = r.dwCoverStatus;
    w.busy = r.dwBusyStatus;
    w.otherWarning1 = r.dwOtherWarningStatus1;
    w.otherWarning2 = r.dwOtherWarningStatus2;
    w.paperSource = r.CurrentPaper.dwPaperSource;
    w.jobStatus = r.CurrentJob.dwJobStatus;
    w.jobFlags = r.CurrentJob.dwJobFlags;
    return w;
}

// ShortStatus code -> display code.
static DWORD MapShortStatusCode(DWORD code) {
    switch (code) {
        case SHORT_STATUS_PORT_UNUSABLE:
            return DISPLAY_WRONG_PORT;
        case SHORT_STATUS_PORT_FREE:
            return DISPLAY_GETTING_STATUS;
        case SHORT_STATUS_PORT_BUSY:
            return DISPLAY_PORT_BUSY;
        case SHORT_STATUS_NO_CONNECTION:
            return DISPLAY_NO_SERVER;
    }
    return DISPLAY_WRONG_PORT;
}

// ---- warning lines ------------------------------------------------------------------------

enum WarningWord { OTHER1, SUPPLY1, SUPPLY2, SUPPLY3, OTHER2, PAPER };

struct WarningRow {
    WarningWord word;
    DWORD mask;
    UINT stringId;
};

// In the order the lines are shown.
static const WarningRow kWarningLines[] = {
    {OTHER1, 0x1, 6713},      {SUPPLY3, 0xF, 6706},   {SUPPLY2, 0xF, 6709},
    {SUPPLY1, 0xF, 6705},     {SUPPLY2, 0xF00, 6708}, {SUPPLY1, 0xF00, 6707},
    {OTHER2, 0x1, 6710},      {OTHER2, 0x2, 6711},    {OTHER2, 0x8, 6716},
    {PAPER, 0x1000000, 6714}, {PAPER, 0x4, 6701},     {PAPER, 0x8, 6702},
    {PAPER, 0x10, 6703},      {PAPER, 0x20, 6704},    {SUPPLY1, 0x10000, 6712},
    {SUPPLY1, 0x20000, 6718}, {OTHER2, 0x10, 6717},   {OTHER2, 0x4, 6715},
};

// ---- building the display -----------------------------------------------------------------

// What the last call showed, so that a code the table lacks shows it again.
struct PreviousDisplay {
    bool valid;
    const DisplayRow* row;
    DWORD code;
    DWORD detailCount;
    DWORD fixedDetails;  // the first lines are the row's own; the rest were warning lines
    DWORD level;
};
static PreviousDisplay g_previous;

static void SetLine(DisplayLine* line, UINT stringId) {
    line->x = 0;
    line->y = 0;
    line->height = 15;
    line->weight = 400;
    line->reserved = 0;
    line->stringId = stringId;
}

static DWORD AddDetail(DWORD count, UINT stringId) {
    if (count < kDetailSlots) SetLine(&g_details[count++], stringId);
    return count;
}

// The row's own detail lines by its rule.
static DWORD FixedDetails(HINSTANCE library, const DisplayRow& row, const StatusWords& w,
                          DWORD mine) {
    bool m = (w.operationFlags & OPERATION_RESUMABLE_ERROR) && mine != 0;
    bool o = mine == 1;
    DWORD cover = w.cover & COVER_MASK;
    DWORD n = 0;
    switch (row.rule) {
        case DETAIL_FIXED:
            return AddDetail(n, row.detail[0]);
        case DETAIL_NONE:
            return n;
        case DETAIL_M:
            return AddDetail(n, m ? row.detail[0] : row.detail[1]);
        case DETAIL_O:
            return AddDetail(n, o ? row.detail[0] : row.detail[1]);
        case DETAIL_M_AND_O:
            return AddDetail(n, m && o ? row.detail[0] : row.detail[1]);
        case DETAIL_COVER:
            return AddDetail(n, cover == COVER_FRONT ? row.detail[0]
                                : cover == COVER_TOP ? row.detail[1]
                                                     : row.detail[2]);
        case DETAIL_SOURCE:
            return AddDetail(
                n, m ? (w.paperSource != PAPER_SOURCE_MANUAL ? row.detail[0] : row.detail[1])
                     : row.detail[2]);
        case DETAIL_BUSY:
            return AddDetail(n, w.busy ? row.detail[0] : row.detail[1]);
        case DETAIL_JOB_FLAGS:
            if ((w.jobFlags & JOB_ITEM_FLAG_LINE1) && StringLoads(library, row.detail[0]))
                n = AddDetail(n, row.detail[0]);
            if ((w.jobFlags & JOB_ITEM_FLAG_LINE2) && StringLoads(library, row.detail[1]))
                n = AddDetail(n, row.detail[1]);
            return n;
    }
    return n;
}

static DWORD BuildWarningLines(DWORD count, const StatusWords& w) {
    if (!w.haveRecord) return count;
    // By WarningWord.
    const DWORD words[] = {w.otherWarning1, w.supply1,       w.supply2,
                           w.supply3,       w.otherWarning2, w.paperWarning};
    for (const WarningRow& line : kWarningLines)
        if (words[line.word] & line.mask) count = AddDetail(count, line.stringId);
    return count;
}

static DWORD ProgressLevel(const DisplayRow& row, const StatusWords& w) {
    if (row.level != LEVEL_JOB) return row.level;
    return w.jobStatus != JOB_ITEM_NONE ? PROGRESS_BAR : PROGRESS_NO_BAR;
}

static void FillRow(HINSTANCE library, const DisplayRow& row, DWORD code, DWORD detailCount,
                    DWORD fixedDetails, DWORD level, bool animate, PSWDisplay* out) {
    out->code = code;
    out->windowIcon = IconGroup(library, row.icon);
    out->paneIcon = out->windowIcon;
    SetLine(&g_headlines[0], row.headline);
    out->headlineCount = 1;
    out->headlines = g_headlines;
    out->detailCount = detailCount;
    out->details = g_details;
    out->pictureKind = row.kind;
    g_picture.bitmapId = row.picture;
    g_picture.resource = Bitmap(library, row.picture);
    out->picture = &g_picture;
    out->progressLevel = level;
    out->soundEvent = row.sound;

    LoadText(library, g_headlines[0].stringId, g_headlineText[0]);
    g_headlines[0].text = g_headlineText[0];
    for (DWORD i = 0; i < detailCount; ++i) {
        if (i < fixedDetails)
            LoadText(library, g_details[i].stringId, g_detailText[i]);
        else
            g_detailText[i][0] = '\0';  // a line left from the last call's warnings
        g_details[i].text = g_detailText[i];
    }

    if (animate && row.animated) {
        static const LONG kFrameX[5] = {74, 59, 45, 26, 3};
        for (int i = 0; i < 5; ++i) {
            AnimationFrame& f = g_frames[i];
            f.bitmapId = static_cast<WORD>(211 + i);
            f.resource = Bitmap(library, f.bitmapId);
            f.reserved = 0;
            f.x = kFrameX[i];
            f.y = 33;
            f.duration = 500;
        }
        out->animate = 1;
        out->frameCount = 5;
        out->frames = g_frames;
    } else {
        out->animate = 0;
        out->frameCount = 0;
        out->frames = NULL;
    }
}

static void ShowRow(HINSTANCE library, const DisplayRow& row, const StatusWords& w, DWORD mine,
                    PSWDisplay* out) {
    DWORD fixed = FixedDetails(library, row, w, mine);
    DWORD count = row.warnings ? BuildWarningLines(fixed, w) : fixed;
    DWORD code = row.shownAs ? row.shownAs : row.code;
    DWORD level = ProgressLevel(row, w);
    FillRow(library, row, code, count, count, level, true, out);
    g_previous = {true, &row, code, count, fixed, level};
}

PSM_EXPORT BOOL WINAPI PSM_GetPSWDisplay(HINSTANCE library, DWORD previousCode, const void* status,
                                         PSWDisplay* out, DWORD mode, DWORD paperMask,
                                         const char* printer, DWORD printingJobIsMine) {
    (void)previousCode;
    (void)paperMask;
    (void)printer;
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    StatusWords words = {};
    DWORD code = DISPLAY_GETTING_STATUS;
    if (status && mode == PSW_STATUS_RECORD) {
        // The record comes from outside the process: its size word is all the caller vouches
        // for, and every list and string is checked against it before a field is read.
        DWORD size;
        std::memcpy(&size, status, sizeof size);
        // Only the fixed part is read here: it is checked with the rest and copied once.
        PrinterStatusRecord fixed;
        if (PrinterStatusRecordView::Validate(
                std::span<const BYTE>(static_cast<const BYTE*>(status), size), &fixed) !=
            StatusRecordFault::None) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        words = WordsOf(fixed);
        code = fixed.dwPrinterStatus;
    } else if (status && mode == PSW_STATUS_SHORT) {
        ShortStatus s;
        if (!ReadShortStatus(status, sizeof s, &s)) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        code = MapShortStatusCode(s.dwCode);
    } else if (status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    HINSTANCE module = Library(library);
    out->const10 = 4;
    out->const18 = 4;
    out->const24 = 5;
    out->const28 = 20;
    out->zero48 = 0;
    out->zero4c = 0;
    out->frames = NULL;
    out->thirdCount = 0;
    out->third = NULL;

    if (const DisplayRow* row = FindDisplayRow(code)) {
        ShowRow(module, *row, words, printingJobIsMine, out);
    } else if (g_previous.valid) {
        // A code the table lacks shows the last status again, without its animation.
        FillRow(module, *g_previous.row, g_previous.code, g_previous.detailCount,
                g_previous.fixedDetails, g_previous.level, false, out);
    } else {
        // Nothing shown yet: show what a window shows before its first status.
        ShowRow(module, *FindDisplayRow(DISPLAY_GETTING_STATUS), StatusWords{}, printingJobIsMine,
                out);
    }
    return TRUE;
}
