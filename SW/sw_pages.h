// The page machinery of the status window's printed pages (sw_pages.cpp): the progress popup
// shown while a page prints, the device mode of a page, the layout read from string resources,
// fonts, text, value lines, the title band, the logo, the text grid, and the start, end and
// abort of the document. The status print, the network status print, the position-adjustment
// print and the service test print are built on it.
//
// Units: positions are hundredths of a millimetre from the top-left corner of the printable
// area, x to the right and y downwards; pages are drawn in MM_HIMETRIC, so (x, y) is drawn at
// logical (x, -y). Font sizes and line pitches are tenths of a point.
#pragma once

#include <windows.h>

// ---- print kinds and the progress popup -------------------------------------------------------

enum SwPrintKind {
    PRINT_KIND_STATUS = 0,
    PRINT_KIND_NETWORK_STATUS = 1,
    PRINT_KIND_POSITION_ADJUSTMENT = 2,
    PRINT_KIND_TEST_CHART_1 = 3,
    PRINT_KIND_TEST_CHART_2 = 4,
    PRINT_KIND_SERVICE_TEST = 5,
    PRINT_KIND_ENGINE_TEST = 6,
    PRINT_KIND_SERVICE_CHART_1 = 7,
    PRINT_KIND_SERVICE_CHART_8 = 14,
    PRINT_KIND_SERVICE_CHART_9 = 16,
};
inline constexpr WORD IDD_SW_PRINT_PROGRESS = 115;
inline constexpr int IDC_SW_PRINT_PROGRESS_TEXT = 1152;
inline constexpr UINT IDS_SW_PRINT_PROGRESS = 2121;  // "現在<%s>を印刷中です..."

// The name string of a print kind; kinds without a row name the status print.
UINT PrintKindNameString(int kind);
// The progress text of a kind ("現在<name>を印刷中です..."), cut to size.
BOOL PrintProgressText(int kind, LPSTR out, size_t size);
INT_PTR CALLBACK ShowPrintProgress(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The modeless popup for a kind over owner; NULL when it cannot be made (the print goes on).
HWND OpenPrintProgress(HWND owner, int kind);
// Sends WM_CLOSE (the popup destroys itself); nothing for NULL.
void ClosePrintProgress(HWND popup);

// ---- device mode of a page ----------------------------------------------------------------------

enum SwPageKind {
    PAGE_KIND_STATUS = 0,
    PAGE_KIND_NETWORK_STATUS = 1,
    PAGE_KIND_SERVICE_TEST = 5,
};
// The printer's default device mode as a heap block (FreePrinterDevMode); FALSE when the
// printer does not open or its driver gives none.
BOOL GetPrinterDevMode(LPCSTR printerName, DEVMODEA** devMode);
void FreePrinterDevMode(DEVMODEA* devMode);
// Sets paper, colour, orientation, copies, source, duplex, media type and quality of a page
// kind; variant is the driver variant letter (Letter for "U", else A4, for kinds 0 and 1).
BOOL PrintPageSetupFor(DEVMODEA* devMode, DWORD kind, char variant);
// The same with the installed driver's variant letter.
BOOL PrintPageSetup(DEVMODEA* devMode, DWORD kind);

// ---- layout -------------------------------------------------------------------------------------

enum SwLayoutSet { PAGE_LAYOUT_STATUS = 0, PAGE_LAYOUT_NETWORK = 1 };
// Position strings (hundredths of a millimetre).
enum SwLayoutPosition {
    IDS_LAYOUT_VALUE_COLUMN = 7500,
    IDS_LAYOUT_INDENT_1 = 7501,
    IDS_LAYOUT_INDENT_2 = 7502,
    IDS_LAYOUT_INDENT_3 = 7503,
    IDS_LAYOUT_STATUS_TITLE_X = 7504,
    IDS_LAYOUT_STATUS_TITLE_Y = 7505,
    IDS_LAYOUT_NETWORK_TITLE_X = 7506,
    IDS_LAYOUT_NETWORK_TITLE_Y = 7507,
    IDS_LAYOUT_STATUS_FOOTER_X = 7508,
    IDS_LAYOUT_NETWORK_FOOTER_X = 7509,
    IDS_LAYOUT_STATUS_FOOTER_Y = 7510,
    IDS_LAYOUT_NETWORK_FOOTER_Y = 7511,
};
inline constexpr int kPageFontCount = 3;
enum SwPageFont { PAGE_FONT_TITLE = 0, PAGE_FONT_BODY = 1, PAGE_FONT_SINGLE_BYTE = 2 };

typedef struct PageFont {
    char face[LF_FACESIZE];  // empty: not loaded
    DWORD charSet;
    DWORD size;    // tenths of a point
    DWORD weight;  // 0 or 700
} PageFont;

typedef struct PageLayout {
    PageFont font[kPageFontCount];
    DWORD linePitch;  // tenths of a point
} PageLayout;

// The leading decimal digits of a text as a number, 0 without any.
DWORD LayoutNumberOf(LPCSTR text);
// A layout number string of the program; FALSE when the string is missing.
BOOL LoadLayoutNumber(UINT stringId, DWORD* value);
// The same, 0 for a missing string.
DWORD LayoutNumber(UINT stringId);
// Fonts, sizes and pitch of a set; FALSE when any of its strings is missing.
BOOL LoadPageLayout(DWORD set, PageLayout* layout);
// The line pitch in hundredths of a millimetre (pitch x 254 / 72, integer arithmetic).
int LinePitchUnits(const PageLayout* layout);

// ---- fonts and text -----------------------------------------------------------------------------

// A font of the layout for the DC (height from the device's vertical resolution, mapped to
// MM_HIMETRIC); NULL when the font is not in the layout or cannot be made.
HFONT CreatePageFont(HDC dc, const PageLayout* layout, int font);
// The font's height in logical units of the DC.
int PageFontHeight(HDC dc, const PageLayout* layout, int font);
// Text in font 2 (body), black on the paper, its top-left corner at (x, y).
BOOL DrawPageText(HDC dc, int x, int y, const PageLayout* layout, LPCSTR text);
// ":" at the value column and text 400 units to its right, on line's y (line x pitch).
BOOL PrintValueLine(HDC dc, const PageLayout* layout, int valueX, int line, LPCSTR text);
// White text in font 1 on a black band from (x, y): the text at y + 200, the band as wide as
// the text's extent (in dots of 600 dpi) plus extraWidth and as high as the font + 400.
BOOL DrawTitleBand(HDC dc, int x, int y, const PageLayout* layout, LPCSTR text, int extraWidth);
// The band's right edge: x + extent x 600 / dpi (multiplied first, so that no resolution gives 0).
int TitleBandWidth(int extent, int dpi);
// Fonts 3 and 2 on a grid of font 3's average character width: single-byte characters one
// column, double-byte characters two, a tab to the next multiple of 8; stops past 85 columns.
BOOL DrawGridText(HDC dc, int x, int y, const PageLayout* layout, LPCSTR text);
inline constexpr int kGridColumns = 85;
// The column of every byte of text that the grid draws (-1 for a tab or a byte not drawn) and
// the number of bytes drawn; the pure part of DrawGridText.
int GridColumns(LPCSTR text, int* columns, int capacity);

// ---- pictures -----------------------------------------------------------------------------------

inline constexpr WORD IDB_SW_PAGE_LOGO = 602;
inline constexpr WORD IDB_SW_ADJUSTMENT_BACK = 603;
inline constexpr WORD IDB_SW_ADJUSTMENT_FRONT = 604;
// A bitmap of the program whose pixels are 600 dpi, drawn dpi / 600 times its size with its
// top-left corner at logical (x, y) of the DC's mapping mode; width and height receive the
// drawn size in device pixels.
BOOL DrawPageBitmap(HDC dc, WORD bitmapId, int x, int y, int dpi, int* width, int* height);
// The size of such a bitmap at dpi, in device pixels.
BOOL PageBitmapSize(WORD bitmapId, int dpi, int* width, int* height);
// The logo (602) at (x, y) hundredths of a millimetre in MM_HIMETRIC.
BOOL DrawPageLogo(HDC dc, int x, int y, int dpi);

// ---- documents ----------------------------------------------------------------------------------

inline constexpr UINT IDS_SW_PRINT_INFO_TITLE = 2106;  // "警告"
inline constexpr UINT IDS_SW_PRINT_INFO_TEXT = 2107;
// The warning that the print information could not be read.
void ShowPrintInfoError(HWND owner);

// One printed document: its device mode, device context, progress popup and how far it got.
typedef struct PageJob {
    DEVMODEA* devMode;
    HDC dc;
    HWND popup;
    BOOL docStarted;
    BOOL pageStarted;
    int dpi;     // horizontal resolution
    int dpiY;
    int width;   // printable area in device pixels
    int height;
} PageJob;

// Clears the job and takes the printer's default device mode, which the caller then sets up
// (PrintPageSetup or its own values) before CreatePageDC.
BOOL BeginPageJob(PageJob* job, LPCSTR printerName);
// The device context for the job's device mode.
BOOL CreatePageDC(PageJob* job, LPCSTR printerName);
// StartDocA with the document name string; FALSE when the string is missing or the spooler
// refuses.
BOOL StartPageDocument(PageJob* job, UINT documentString);
BOOL StartPrintedPage(PageJob* job);
BOOL EndPrintedPage(PageJob* job);
// Ends the document; a document the spooler would not end is aborted.
BOOL EndPageDocument(PageJob* job);
// Closes the popup, aborts a started document (its spooler job goes away, nothing reaches the
// port), deletes the context and frees the device mode; safe at any stage and more than once.
void ReleasePageJob(PageJob* job);

// ---- the status page's rows (sw_status_rows.cpp) ----------------------------------------------

// What a row shows: one of these, or none (headings and empty lines).
enum SwStatusValue {
    SV_NONE = 0,
    SV_CASSETTE_2, SV_CASSETTE_3, SV_CASSETTE_4,
    SV_SLEEP_MODE, SV_SLEEP_TIME,
    SV_CALIBRATION_TIMER, SV_CALIBRATION_TIME,
    SV_WARN_TONER, SV_WARN_DRUM, SV_WARN_WASTE_TONER, SV_WARN_FUSER,
    SV_AUTO_1, SV_AUTO_2, SV_AUTO_3, SV_AUTO_4,
    SV_FEED_1, SV_FEED_2, SV_FEED_3, SV_FEED_4,
    SV_OFFSET_MANUAL, SV_OFFSET_1, SV_OFFSET_2, SV_OFFSET_3, SV_OFFSET_4, SV_OFFSET_DUPLEX,
    SV_SMALL_PAPER_1, SV_SMALL_PAPER_2,
    SV_CANCEL_IN_ERROR, SV_CANCEL_IN_PRINTING,
    SV_PRINTER_CLOCK,
    SV_PRODUCT, SV_CONTROLLER_VERSION, SV_ENGINE_VERSION, SV_OPTION_VERSION, SV_DRIVER_VERSION,
    SV_USB_VENDOR, SV_USB_PRODUCT, SV_USB_SERIAL,
    SV_CALIBRATED_AT, SV_CALIBRATED_PAGES,
    SV_HISTORY_CODE, SV_HISTORY_TIME, SV_HISTORY_PAGES,
    SV_NOW, SV_PAGES_TOTAL, SV_PAGES_COLOUR_S, SV_PAGES_COLOUR_L, SV_PAGES_MONO_S,
    SV_PAGES_MONO_L, SV_SHEETS_DUPLEX, SV_JOBS,
};

// One row: label string (0 an empty line, -1 the end), the string of its x position, the value
// it shows and the value's format string (0 none).
typedef struct StatusPageRow {
    DWORD label;
    DWORD position;
    DWORD value;
    DWORD format;
} StatusPageRow;
inline constexpr DWORD kStatusRowEnd = 0xFFFFFFFF;
extern const StatusPageRow StatusPageRows[];
inline constexpr DWORD kStatusHistoryMax = 3;

// Everything the rows show, each part with whether it was read.
typedef struct StatusPageData {
    BOOL haveConfig;
    DeviceConfigRecord config;
    BOOL haveSleep;
    DWORD sleepWord;
    BOOL haveCalibrationTimer;
    DWORD calibrationTimer;
    BOOL haveUserMode;
    DWORD userMode;
    BOOL haveCassettes;
    BYTE cassetteByte;
    BOOL havePositions;
    PositionAdjustmentRecord positions;
    BOOL haveSmallPaper;
    WORD smallPaper[2];  // items 401 and 400
    BOOL haveClock;
    DeviceClockRecord clock;
    BOOL haveVersion;
    char version[kVersionTextCapacity + 1];  // zero-terminated within what was returned
    char driverVersion[64];
    BOOL haveUsb;
    UsbDescriptorRecord usb;
    BOOL haveCalibration;
    BYTE calibration[260];
    BOOL haveHistory;
    DWORD historyCount;
    ErrorHistoryEntry history[kStatusHistoryMax];
    BOOL haveCounters;
    DWORD counters[9];
    BOOL useC1PaperFeed;
} StatusPageData;

// Reads every part from the printer (each failure leaves its part missing).
void ReadStatusPageData(StatusPageData* data);
// The text of a row's value from the data (entry: the history entry of a history row); FALSE
// when the part it comes from is missing, which leaves the text empty.
BOOL StatusValueText(const StatusPageRow* row, const StatusPageData* data, DWORD entry, LPSTR out,
                     size_t size);
// Whether a missing part of this value marks the page as incomplete.
BOOL StatusValueMarksIncomplete(DWORD value);
// The version pieces of the status page from a version text (at most length bytes read).
void EngineVersionOf(LPCSTR text, size_t length, LPSTR out, size_t size);
void OptionVersionsOf(LPCSTR text, size_t length, LPSTR out, size_t size);

// The value rows from row `counter` to counter + count - 1 drawn with ":" and empty texts;
// counter grows by count (nothing for a count that is not positive).
BOOL PrintRowRange(HDC dc, const PageLayout* layout, int column, int* counter, int count);
// Labels then values of the rows from *line on; labels at (their position - xOffset), values at
// valueColumn; *line ends past the last row. TRUE when every part that marks was read.
BOOL BuildStatusPageRows(HDC dc, const PageLayout* layout, int xOffset, int valueColumn, int* line,
                         const StatusPageRow* rows);
// The same over data already read.
BOOL BuildStatusPageRowsFrom(HDC dc, const PageLayout* layout, int xOffset, int valueColumn,
                             int* line, const StatusPageRow* rows, const StatusPageData* data);
