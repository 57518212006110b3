// The rows of the status page: what the printer is asked for, the text of each value, and the
// two passes that draw the labels and then the values on their labels' lines. The service test
// print repeats these rows on its first page.
#include <cstdio>
#include <cstring>

#include "sw.h"

namespace {

// Reads the printer's state once into a single StatusPageData block and then turns a table of rows
// into drawn lines. BuildStatusPageRows owns the block: it allocates it, has ReadStatusPageData
// fill it, passes it to BuildStatusPageRowsFrom and frees it. The label pass records which line
// each row took, and the value pass uses that record to ask StatusValueText for each text. Most
// readings carry their own have flag, so one failed query leaves only its own rows without a value
// instead of stopping the page. The BOOL result tells whether the page came out complete.
enum : DWORD { I1 = IDS_LAYOUT_INDENT_1, I2 = IDS_LAYOUT_INDENT_2, I3 = IDS_LAYOUT_INDENT_3 };

// Label strings the passes look for.
constexpr DWORD kFeedDirectionHeading = 6021;

// Value strings.
constexpr UINT kTextPresent = 6303, kTextAbsent = 6302, kTextDo = 6304, kTextDoNot = 6305;
constexpr UINT kTextUse = 6316, kTextDoNotUse = 6317, kTextVertical = 2300, kTextHorizontal = 2301;
constexpr UINT kOptionSeparator = 6345, kNoOptionVersion = 6334;

const char kModelCode[] = "QLM4820";
// How many characters a version piece holds.
constexpr size_t kVersionPiece = 5;
// Bounds the joined text: three pieces of five characters and two separators of at most seven make
// 29 characters, well inside the 300 byte text of StatusValueText.
constexpr DWORD kOptionVersionsMax = 3;
// Key of the last calibration's block (code 19).
constexpr DWORD kLastCalibrationKey = static_cast<DWORD>(-255);
// Of this block the value code uses bytes 6 to 11 (date and time) and 16 to 19 (page count).
constexpr DWORD kLastCalibrationSize = 260;

}  // namespace

// Each row holds a label string, an indent, a value and a format string, where format 0 means no
// format. A row with label 0 draws nothing but still takes a line. Order matters: the three
// history rows must stay together with the code row first, the cassette 1 feed row must directly
// follow its heading, and the kStatusRowEnd row must come last because the loops stop on it.
// Labels such as 6002 occur under several headings, so a row is identified by its value.
const StatusPageRow StatusPageRows[] = {
    {6001, I1, SV_NONE, 0},
    {6002, I2, SV_CASSETTE_2, 0},
    {6071, I2, SV_CASSETTE_3, 0},
    {6072, I2, SV_CASSETTE_4, 0},
    {0, 0, SV_NONE, 0},
    {6006, I1, SV_NONE, 0},
    {6009, I2, SV_NONE, 0},
    {6007, I3, SV_SLEEP_MODE, 0},
    {6008, I3, SV_SLEEP_TIME, 6309},
    {6010, I2, SV_NONE, 0},
    {6011, I3, SV_CALIBRATION_TIMER, 0},
    {6012, I3, SV_CALIBRATION_TIME, 0},
    {6013, I2, SV_NONE, 0},
    {6014, I3, SV_WARN_TONER, 0},
    {6073, I3, SV_WARN_DRUM, 0},
    {6074, I3, SV_WARN_WASTE_TONER, 0},
    {6075, I3, SV_WARN_FUSER, 0},
    {6019, I2, SV_NONE, 0},
    {6020, I3, SV_AUTO_1, 0},
    {6002, I3, SV_AUTO_2, 0},
    {6071, I3, SV_AUTO_3, 0},
    {6072, I3, SV_AUTO_4, 0},
    {kFeedDirectionHeading, I2, SV_NONE, 0},
    {6020, I3, SV_FEED_1, 0},
    {6002, I3, SV_FEED_2, 0},
    {6071, I3, SV_FEED_3, 0},
    {6072, I3, SV_FEED_4, 0},
    {6022, I2, SV_NONE, 0},
    {6023, I3, SV_OFFSET_MANUAL, 6310},
    {6020, I3, SV_OFFSET_1, 6310},
    {6002, I3, SV_OFFSET_2, 6310},
    {6071, I3, SV_OFFSET_3, 6310},
    {6072, I3, SV_OFFSET_4, 6310},
    {6024, I3, SV_OFFSET_DUPLEX, 6310},
    {6076, I2, SV_NONE, 0},
    {6077, I3, SV_SMALL_PAPER_1, 0},
    {6078, I3, SV_SMALL_PAPER_2, 0},
    {6025, I2, SV_NONE, 0},
    {6026, I3, SV_CANCEL_IN_ERROR, 0},
    {6027, I3, SV_CANCEL_IN_PRINTING, 0},
    {6050, I2, SV_PRINTER_CLOCK, 0},
    {0, 0, SV_NONE, 0},
    {6028, I1, SV_PRODUCT, 0},
    {6029, I1, SV_CONTROLLER_VERSION, 0},
    {6030, I1, SV_ENGINE_VERSION, 0},
    {6079, I1, SV_OPTION_VERSION, 0},
    {6031, I1, SV_DRIVER_VERSION, 0},
    {0, 0, SV_NONE, 0},
    {6033, I1, SV_NONE, 0},
    {6034, I2, SV_USB_VENDOR, 0},
    {6035, I2, SV_USB_PRODUCT, 0},
    {6036, I2, SV_USB_SERIAL, 0},
    {0, 0, SV_NONE, 0},
    {6037, I1, SV_NONE, 0},
    {6038, I2, SV_CALIBRATED_AT, 0},
    {6042, I2, SV_CALIBRATED_PAGES, 6306},
    {6080, I1, SV_NONE, 0},
    {6081, I2, SV_HISTORY_CODE, 6346},
    {6082, I2, SV_HISTORY_TIME, 0},
    {6042, I2, SV_HISTORY_PAGES, 6306},
    {0, 0, SV_NONE, 0},
    {6040, I1, SV_NONE, 0},
    {6041, I2, SV_NOW, 0},
    {6042, I2, SV_PAGES_TOTAL, 6306},
    {6045, I2, SV_PAGES_COLOUR_S, 6306},
    {6046, I2, SV_PAGES_COLOUR_L, 6306},
    {6043, I2, SV_PAGES_MONO_S, 6306},
    {6044, I2, SV_PAGES_MONO_L, 6306},
    {6047, I2, SV_SHEETS_DUPLEX, 6307},
    {6048, I2, SV_JOBS, 6308},
    {kStatusRowEnd, 0, SV_NONE, 0},
};

// ---- reading ------------------------------------------------------------------------------------

void ReadStatusPageData(StatusPageData* data) {
    if (!data) return;
    // Most cases in StatusValueText build their text before the have flag is tested, so a failed
    // reading must leave defined bytes behind.
    std::memset(data, 0, sizeof *data);
    data->haveConfig = ReadDeviceConfig(&data->config);
    // size goes in by address and may come back changed, so it is set again before each call that
    // takes it.
    DWORD size = sizeof data->sleepWord;
    data->haveSleep = ReadSleepWord(&data->sleepWord, &size);
    data->haveCalibrationTimer = ReadCalibrationTimer(&data->calibrationTimer);
    data->haveUserMode = ReadUserModeWord(&data->userMode);
    size = sizeof data->cassetteByte;
    data->haveCassettes = ReadPrinterSetting(SETTING_CASSETTE_BYTE, &data->cassetteByte, &size);
    // The reply is read into a buffer of the full read capacity, and only the leading bytes that
    // the structure covers are kept. The capacity must not be smaller than the structure.
    BYTE positions[kPositionAdjustmentReadCapacity] = {};
    size = sizeof positions;
    data->havePositions = ReadPositionAdjustment(positions, &size);
    std::memcpy(&data->positions, positions, sizeof data->positions);
    WORD small[2] = {0, 0};
    data->haveSmallPaper = ReadEngineSettingGroup(SETTING_GROUP_E, small);
    data->smallPaper[0] = small[0];
    data->smallPaper[1] = small[1];
    data->haveClock = ReadDeviceClock(&data->clock);
    // The version array needs one byte more than this capacity, because a reply that fills it puts
    // the terminator at index kVersionTextCapacity.
    size = kVersionTextCapacity;
    data->haveVersion = ReadVersionText(data->version, &size);
    // The text ends where the reply ends, whatever it holds.
    data->version[size < kVersionTextCapacity ? size : kVersionTextCapacity] = '\0';
    size = sizeof data->usb;
    data->haveUsb = ReadUsbDescriptor(&data->usb, &size);
    // The serial number is later copied as a C string, so the last byte is forced to end it even
    // when the descriptor fills the array.
    data->usb.szText[sizeof data->usb.szText - 1] = '\0';
    data->haveCalibration = QueryPartRecord(kLastCalibrationKey, data->calibration, kLastCalibrationSize);
    data->haveHistory = ReadErrorHistoryEntries(data->history, &data->historyCount, kStatusHistoryMax);
    // The label pass loops on historyCount alone, so a failed read must not leave a partial count.
    if (!data->haveHistory) data->historyCount = 0;
    data->haveCounters = ReadCounters(data->counters);
    GetAboutVersion(data->driverVersion, sizeof data->driverVersion);
    DWORD useC1 = 0;
    ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "dwUseC1PaperFeedSetting", &useC1, 0);
    // Any nonzero setting counts as on. When it is off, the label pass leaves out the feed
    // direction row of cassette 1.
    data->useC1PaperFeed = useC1 != 0;
}

// ---- values -------------------------------------------------------------------------------------

// Copies at most count bytes of text from `from` up to the end of the text (never past length).
static void CopyPiece(LPCSTR text, size_t length, size_t from, size_t count, LPSTR out, size_t size) {
    // A start at or past the end gives 0 here, so the unsigned subtraction cannot wrap. With
    // length 10, from 8 and count 5, two characters are copied. count must stay below 16, the size
    // of piece.
    size_t n = from < length ? length - from : 0;
    if (n > count) n = count;
    char piece[16] = "";
    std::memcpy(piece, text + (from < length ? from : length), n);
    piece[n] = '\0';
    CopyText(out, size, piece);
}

// The first occurrence of key in text[from, length), or length.
static size_t FindIn(LPCSTR text, size_t length, size_t from, LPCSTR key) {
    size_t k = std::strlen(key);
    // Written as a sum so that a key longer than the text simply ends the loop. A match of a
    // nonempty key starts before length, so returning length can only mean not found.
    for (size_t at = from; at + k <= length; ++at)
        if (std::memcmp(text + at, key, k) == 0) return at;
    return length;
}

// Takes up to five characters after "DCON:", and looks for "PRN:" only when "DCON:" is nowhere in
// the text. "DCON:01.02" gives "01.02"; with neither key, out stays empty.
void EngineVersionOf(LPCSTR text, size_t length, LPSTR out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!text) return;
    size_t at = FindIn(text, length, 0, "DCON:");
    if (at < length) return CopyPiece(text, length, at + 5, kVersionPiece, out, size);
    at = FindIn(text, length, 0, "PRN:");
    if (at < length) CopyPiece(text, length, at + 4, kVersionPiece, out, size);
}

// Joins the versions of the first three "OCN" marks. In "OCN1:01.02 OCN2:03.04" the marks are at 0
// and 11, so the pieces start at 5 and 16 and give "01.02" and "03.04" with the separator between
// them.
void OptionVersionsOf(LPCSTR text, size_t length, LPSTR out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    char separator[8] = "";
    LoadStringA(g_sw.hInstance, kOptionSeparator, separator, sizeof separator);
    DWORD found = 0;
    for (size_t at = text ? FindIn(text, length, 0, "OCN") : 0; text && at < length && found < kOptionVersionsMax;
         at = FindIn(text, length, at + 3, "OCN")) {
        char piece[16];
        // The two characters after "OCN" are skipped whatever they are. A mark too close to the
        // end gives a short or empty piece, which still counts as found.
        CopyPiece(text, length, at + 5, kVersionPiece, piece, sizeof piece);
        // The count is tested before it is raised, so the first piece gets no separator in front.
        if (found++) AppendText(out, size, separator);
        AppendText(out, size, piece);
    }
    if (!found) LoadStringA(g_sw.hInstance, kNoOptionVersion, out, static_cast<int>(size));
}

// A string that cannot be loaded becomes an empty text. For a format this means the value is shown
// as if the row had none.
static void LoadText(UINT id, LPSTR out, size_t size) {
    if (LoadStringA(g_sw.hInstance, id, out, static_cast<int>(size)) <= 0) out[0] = '\0';
}

static DWORD U32At(const BYTE* p) {
    // Lowest byte first, at any alignment: 10 27 00 00 gives 10000. The casts come before the
    // shifts so that a high top byte is not shifted into the sign of an int.
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// Seconds and weekday stay zero, and the fields are passed on without a range check.
static void DateTimeOf(WORD year, BYTE month, BYTE day, BYTE hour, BYTE minute, LPSTR out, size_t size) {
    SYSTEMTIME t = {};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    FormatDateTime(&t, out, size);
}

// A format of one integer ("%6d ページ", "%04x") made to take a long long: "ll" before its
// conversion character.
static void WidenIntegerFormat(LPCSTR format, LPSTR out, size_t size) {
    // "%6d" becomes "%6lld" and "%04x" becomes "%04llx". Only the first integer conversion is
    // widened, since the caller passes a single argument.
    size_t at = 0;
    BOOL done = FALSE;
    for (const char* p = format; *p && at + 3 < size; ++p) {
        // Both characters of "%%" are copied in one turn, the second at the end of the loop body,
        // so that the second is not taken for the start of a conversion.
        if (p[0] == '%' && p[1] == '%') {
            out[at++] = *p++;
        } else if (!done && p[0] == '%') {
            out[at++] = *p++;
            while (*p && std::strchr("-+ #0123456789", *p) && at + 3 < size) out[at++] = *p++;
            if (*p == 'd' || *p == 'x' || *p == 'X' || *p == 'u') {
                out[at++] = 'l';
                out[at++] = 'l';
                done = TRUE;
            }
            // The text ended inside a conversion; going on would step p past the terminator.
            if (!*p) break;
        }
        out[at++] = *p;
    }
    out[at] = '\0';
}

// The two cancel rows may lack a value without making the page incomplete. The warning rows come
// from the same user mode word but do count.
BOOL StatusValueMarksIncomplete(DWORD value) {
    return value != SV_CANCEL_IN_ERROR && value != SV_CANCEL_IN_PRINTING;
}

// Returns FALSE with an empty out when the reading behind the value failed, when the row has no
// value, or when entry is past the history. entry matters only for history rows. Each case sets
// present and either text or number with n; the format is applied once, after the switch.
BOOL StatusValueText(const StatusPageRow* row, const StatusPageData* data, DWORD entry, LPSTR out,
                     size_t size) {
    if (!out || size == 0) return FALSE;
    out[0] = '\0';
    if (!row || !data) return FALSE;
    // A value is a text (shown as it is or through a "%s" format) or a number (through its
    // format, else "%d").
    char text[300] = "";
    // present starts TRUE for the values that depend on no have flag: the product, the driver
    // version and the current time.
    BOOL number = FALSE, present = TRUE;
    long long n = 0;
    const DWORD value = row->value;
    switch (value) {
        case SV_CASSETTE_2:
        case SV_CASSETTE_3:
        case SV_CASSETTE_4:
            present = data->haveConfig;
            // Relies on the cassette values being consecutive. SV_CASSETTE_3 is compared with 3,
            // so a count of 3 shows cassettes 2 and 3 as present and 4 as absent.
            LoadText(data->config.dwNumCassette >= value - SV_CASSETTE_2 + 2 ? kTextPresent : kTextAbsent, text,
                     sizeof text);
            break;
        case SV_SLEEP_MODE:
            present = data->haveSleep;
            // The top bit set means the mode is not used, and the low 15 bits are the time: 0x800F
            // is not used, with time 15. The time row is shown in either case.
            LoadText(data->sleepWord & 0x8000 ? kTextDoNotUse : kTextUse, text, sizeof text);
            break;
        case SV_SLEEP_TIME:
            present = data->haveSleep, number = TRUE, n = data->sleepWord & 0x7FFF;
            break;
        case SV_CALIBRATION_TIMER:
            present = data->haveCalibrationTimer;
            // Here the top bit set means used, the reverse of the sleep word.
            LoadText(data->calibrationTimer & 0x8000 ? kTextUse : kTextDoNotUse, text, sizeof text);
            break;
        case SV_CALIBRATION_TIME: {
            present = data->haveCalibrationTimer;
            SYSTEMTIME t = {};
            // Only the hour and minute come from the timer word; a fixed date fills the rest
            // because month 0 or day 0 is not a valid SYSTEMTIME. 0x881E gives hour 8 and minute
            // 30, the mask 0x1F keeping the top bit out of the hour.
            t.wYear = 2000;
            t.wMonth = t.wDay = 1;
            t.wHour = static_cast<WORD>((data->calibrationTimer >> 8) & 0x1F);
            t.wMinute = static_cast<WORD>(data->calibrationTimer & 0x3F);
            // If formatting fails, the row still counts as shown, with an empty value.
            if (present && FormatTime(&t, text, sizeof text) <= 0) text[0] = '\0';
            break;
        }
        case SV_WARN_TONER:
        case SV_WARN_DRUM:
        case SV_WARN_WASTE_TONER:
        case SV_WARN_FUSER:
            present = data->haveUserMode;
            // The bits run downwards from the top: toner 0x8000, drum 0x4000, waste toner 0x2000,
            // fuser 0x1000. A set bit selects the "do not" text, so the order of the SV_WARN
            // values must match.
            LoadText(data->userMode & (0x8000u >> (value - SV_WARN_TONER)) ? kTextDoNot : kTextDo, text, sizeof text);
            break;
        case SV_AUTO_1:
        case SV_AUTO_2:
        case SV_AUTO_3:
        case SV_AUTO_4:
            present = data->haveCassettes;
            // One byte serves two groups of rows: bits 0 to 3 are the automatic selection of
            // cassettes 1 to 4, and bits 4 to 7 their feed direction. 0x21 means "do not" for
            // cassette 1 and horizontal for cassette 2.
            LoadText(data->cassetteByte & (1u << (value - SV_AUTO_1)) ? kTextDoNot : kTextDo, text, sizeof text);
            break;
        case SV_FEED_1:
        case SV_FEED_2:
        case SV_FEED_3:
        case SV_FEED_4:
            present = data->haveCassettes;
            LoadText(data->cassetteByte & (0x10u << (value - SV_FEED_1)) ? kTextHorizontal : kTextVertical, text,
                     sizeof text);
            break;
        case SV_OFFSET_MANUAL:
        case SV_OFFSET_1:
        case SV_OFFSET_2:
        case SV_OFFSET_3:
        case SV_OFFSET_4:
        case SV_OFFSET_DUPLEX: {
            present = data->havePositions;
            // The order must follow the SV_OFFSET values, since the difference from
            // SV_OFFSET_MANUAL is the index.
            const SHORT offsets[] = {data->positions.sManualTray, data->positions.sCassette1,
                                     data->positions.sCassette2,  data->positions.sCassette3,
                                     data->positions.sCassette4,  data->positions.sDuplex};
            // Offsets are stored in tenths, so -15 is passed on as -1.5.
            FormatTenths(text, sizeof text, offsets[value - SV_OFFSET_MANUAL] / 10.0);
            break;
        }
        case SV_SMALL_PAPER_1:
        case SV_SMALL_PAPER_2:
            present = data->haveSmallPaper, number = TRUE, n = data->smallPaper[value - SV_SMALL_PAPER_1];
            break;
        case SV_CANCEL_IN_ERROR:
        case SV_CANCEL_IN_PRINTING:
            present = data->haveUserMode;
            LoadText(data->userMode & (value == SV_CANCEL_IN_ERROR ? 0x40u : 0x20u) ? kTextDoNot : kTextDo, text,
                     sizeof text);
            break;
        case SV_PRINTER_CLOCK:
            present = data->haveClock;
            DateTimeOf(data->clock.wYear, data->clock.bMonth, data->clock.bDay, data->clock.bHour,
                       data->clock.bMinute, text, sizeof text);
            break;
        case SV_PRODUCT:
            CopyText(text, sizeof text, kModelCode);
            break;
        case SV_CONTROLLER_VERSION:
            present = data->haveConfig;
            // The major number is in the high word and the minor in the low word: 0x0001000C shows
            // as "01.12" where the decimal point is a dot.
            std::snprintf(text, sizeof text, "%02d%c%02d", static_cast<int>(data->config.dwFirmVersion >> 16),
                          LocaleDecimalPoint(), static_cast<int>(data->config.dwFirmVersion & 0xFFFF));
            break;
        case SV_ENGINE_VERSION:
            present = data->haveVersion;
            EngineVersionOf(data->version, std::strlen(data->version), text, sizeof text);
            break;
        case SV_OPTION_VERSION:
            present = data->haveVersion;
            OptionVersionsOf(data->version, std::strlen(data->version), text, sizeof text);
            break;
        case SV_DRIVER_VERSION:
            CopyText(text, sizeof text, data->driverVersion);
            break;
        case SV_USB_VENDOR:
        case SV_USB_PRODUCT:
            present = data->haveUsb;
            std::snprintf(text, sizeof text, "0x%04x",
                          value == SV_USB_VENDOR ? data->usb.wVendorId : data->usb.wProductId);
            break;
        case SV_USB_SERIAL:
            present = data->haveUsb;
            CopyText(text, sizeof text, data->usb.szText);
            break;
        case SV_CALIBRATED_AT: {
            present = data->haveCalibration;
            const BYTE* b = data->calibration;
            // The year is stored low byte first: D0 07 gives 2000.
            DateTimeOf(static_cast<WORD>(b[6] | b[7] << 8), b[8], b[9], b[10], b[11], text, sizeof text);
            break;
        }
        case SV_CALIBRATED_PAGES:
            present = data->haveCalibration, number = TRUE, n = U32At(data->calibration + 16);
            break;
        case SV_HISTORY_CODE:
        case SV_HISTORY_TIME:
        case SV_HISTORY_PAGES: {
            present = data->haveHistory && entry < data->historyCount;
            // Leaves before the entry is referenced, because the index may be past the entries
            // that were read.
            if (!present) break;
            const ErrorHistoryEntry& e = data->history[entry];
            if (value == SV_HISTORY_TIME)
                DateTimeOf(e.wYear, e.bMonth, e.bDay, e.bHour, e.bMinute, text, sizeof text);
            else
                number = TRUE, n = value == SV_HISTORY_CODE ? e.wCode : e.dwValue;
            break;
        }
        case SV_NOW:
            FormatDateTime(NULL, text, sizeof text);
            break;
        case SV_PAGES_TOTAL:
        case SV_PAGES_COLOUR_S:
        case SV_PAGES_COLOUR_L:
        case SV_PAGES_MONO_S:
        case SV_PAGES_MONO_L:
        case SV_SHEETS_DUPLEX:
        case SV_JOBS: {
            present = data->haveCounters, number = TRUE;
            // The first eight counters split by index: 4 to 7 are colour, odd ones are L, and 2,
            // 3, 6 and 7 are duplex. With 10, 1, 4, 0, 20, 2, 6, 0 the total is 43, made of colour
            // 26 and 2 and mono 14 and 1. The duplex figure, 10, overlaps these and is not a
            // further part of the total. Jobs are counted apart in c[8].
            const DWORD* c = data->counters;
            unsigned long long sum = 0;
            switch (value) {
                case SV_PAGES_TOTAL:
                    for (int i = 0; i < 8; ++i) sum += c[i];
                    break;
                // The leading 0ULL makes the addition 64 bits wide, so large DWORD counters do not
                // wrap before they reach sum.
                case SV_PAGES_COLOUR_S: sum = 0ULL + c[4] + c[6]; break;
                case SV_PAGES_COLOUR_L: sum = 0ULL + c[5] + c[7]; break;
                case SV_PAGES_MONO_S: sum = 0ULL + c[0] + c[2]; break;
                case SV_PAGES_MONO_L: sum = 0ULL + c[1] + c[3]; break;
                case SV_SHEETS_DUPLEX: sum = 0ULL + c[2] + c[3] + c[6] + c[7]; break;
                case SV_JOBS: sum = c[8]; break;
            }
            n = static_cast<long long>(sum);
            break;
        }
        default:
            return FALSE;
    }
    if (!present) return FALSE;
    char format[64] = "";
    if (row->format) LoadText(row->format, format, sizeof format);
    if (number) {
        // Large enough for the widened format: at most 63 characters come from format and two are
        // added.
        char wide[80];
        // n is a long long, so even the plain "%d" has to be widened to match the argument.
        WidenIntegerFormat(format[0] ? format : "%d", wide, sizeof wide);
        std::snprintf(out, size, wide, n);
    }
    else if (format[0])
        std::snprintf(out, size, format, text);
    else
        CopyTextCut(out, size, text, size - 1);
    return TRUE;
}

// ---- the two passes -----------------------------------------------------------------------------

BOOL PrintRowRange(HDC dc, const PageLayout* layout, int column, int* counter, int count) {
    // Draws empty values on count lines from *counter and moves *counter past them. A count of
    // zero or less draws nothing and leaves it unchanged.
    if (!counter) return FALSE;
    for (int i = 0; i < count; ++i) PrintValueLine(dc, layout, column, *counter + i, "");
    if (count > 0) *counter += count;
    return TRUE;
}

namespace {

// A row as placed by the label pass: its line, and its history entry for a history row.
struct PlacedRow {
    const StatusPageRow* row;
    // Kept for each row because table position and line drift apart: history rows repeat for every
    // entry and a feed row may be left out.
    int line;
    DWORD entry;
};
// A row beyond this limit gets no label, no line and no value.
constexpr int kPlacedRowsMax = 128;

}  // namespace

// On entry *line is the first line to use, and on return the one after the last row. It stays
// untouched when an argument is null. The result is TRUE only if the history was read and each
// placed value was shown, the two cancel rows excepted.
BOOL BuildStatusPageRowsFrom(HDC dc, const PageLayout* layout, int xOffset, int valueColumn,
                             int* line, const StatusPageRow* rows, const StatusPageData* data) {
    if (!dc || !layout || !line || !rows || !data) return FALSE;
    const int pitch = LinePitchUnits(layout);
    PlacedRow placed[kPlacedRowsMax];
    int count = 0;
    int at = *line;
    // Labels.
    for (const StatusPageRow* row = rows; row->label != kStatusRowEnd && count < kPlacedRowsMax; ++row) {
        if (row->value == SV_HISTORY_CODE) {
            // The history's three rows, once for every entry read; none for no entry.
            int span = 0;
            while (row[span].label != kStatusRowEnd && span < 3) ++span;
            for (DWORD e = 0; e < data->historyCount; ++e)
                for (int k = 0; k < span && count < kPlacedRowsMax; ++k) {
                    char label[128] = "";
                    LoadText(row[k].label, label, sizeof label);
                    DrawPageText(dc, static_cast<int>(LayoutNumber(row[k].position)) - xOffset, at * pitch, layout,
                                 label);
                    placed[count++] = {&row[k], at++, e};
                }
            // The loop's own step adds the last one. span is at least 1, as the current row is not
            // the end row.
            row += span - 1;
            continue;
        }
        // row > rows protects the look at the row before. A skipped row takes no line, so the next
        // cassette moves up into its place.
        if (row->value == SV_FEED_1 && row > rows && row[-1].label == kFeedDirectionHeading &&
            !data->useC1PaperFeed)
            continue;  // cassette 1's feed direction only where the setting shows it
        if (row->label) {
            char label[128] = "";
            LoadText(row->label, label, sizeof label);
            DrawPageText(dc, static_cast<int>(LayoutNumber(row->position)) - xOffset, at * pitch, layout, label);
        }
        // Rows without a label or value are recorded too; in the value pass they end a run of
        // missing values.
        placed[count++] = {row, at++, 0};
    }
    *line = at;
    // Values, each on its label's line; a run of rows whose part is missing gets its colons.
    BOOL complete = TRUE;
    // Without a history no history rows are placed, so the value pass could not notice the loss.
    if (!data->haveHistory) complete = FALSE;
    int missingFrom = 0, missing = 0;
    // The extra turn at i == count looks at no row; it only draws a run of missing values that
    // reaches the last row.
    for (int i = 0; i <= count; ++i) {
        char text[300];
        BOOL shown = FALSE, absent = FALSE;
        if (i < count && placed[i].row->value != SV_NONE) {
            shown = StatusValueText(placed[i].row, data, placed[i].entry, text, sizeof text);
            absent = !shown;
            if (absent && StatusValueMarksIncomplete(placed[i].row->value)) complete = FALSE;
        }
        if (absent && missing && placed[i].line == missingFrom + missing) {
            ++missing;
            continue;
        }
        // This call also moves missingFrom, so a new run sets its start afresh below.
        if (missing) PrintRowRange(dc, layout, valueColumn, &missingFrom, missing);
        missing = 0;
        if (absent) {
            missingFrom = placed[i].line;
            missing = 1;
        } else if (shown) {
            PrintValueLine(dc, layout, valueColumn, placed[i].line, text);
        }
    }
    return complete;
}

BOOL BuildStatusPageRows(HDC dc, const PageLayout* layout, int xOffset, int valueColumn, int* line,
                         const StatusPageRow* rows) {
    StatusPageData* data = static_cast<StatusPageData*>(StatusAlloc(sizeof(StatusPageData)));
    // Nothing has been drawn and *line is unchanged at this point.
    if (!data) return FALSE;
    ReadStatusPageData(data);
    BOOL complete = BuildStatusPageRowsFrom(dc, layout, xOffset, valueColumn, line, rows, data);
    StatusFree(data);
    return complete;
}
