// Maintenance operations of the status window: calibration (command 120) and engine operation 4
// (command 127) after their question, the chart prints from the chart pack, the test chart
// dialog (132), and the position-adjustment dialog (131) with its pages of marks drawn through
// the printer's driver on the source the user picks.
#include <cstring>

#include "sw.h"

namespace {

// Runs the status window's maintenance prints and two engine operations, each started by a public
// function or dialog procedure. Calibration, engine operation 4 and the engine test page go ahead
// only after the user presses OK in a message box. Charts are looked up by kind in one table, and
// the member found is printed while a progress popup is open. The position adjustment takes a
// longer path: the dialog turns the chosen source into a bin number, the bin into a paper size and
// these into driver settings, from which a page job draws its marks. Engine operations and printer
// reads report failure to the user, whereas prints end silently.
constexpr UINT IDS_CALIBRATION_TITLE = 2136, IDS_CALIBRATION_TEXT = 2137;
// Command 127's texts: the resources hold neither, so its box has no title or text.
constexpr UINT IDS_ENGINE_OPERATION_4_TITLE = 2138, IDS_ENGINE_OPERATION_4_TEXT = 2139;
constexpr UINT IDS_ENGINE_TEST_TITLE = 2134, IDS_ENGINE_TEST_TEXT = 2135;
constexpr UINT IDS_ADJUSTMENT_DOCUMENT = 6402;
constexpr WORD kCalibrationOperation = 5, kEngineOperation4 = 4;
constexpr DWORD kCalibrationErrorKey = 1, kPrinterInfoErrorKey = 4;

// The buffers start empty, so a string missing from the resources gives a blank title or text and
// the question still appears. Anything but OK counts as no, including a closed box or a
// MessageBoxA call that fails with 0.
BOOL Ask(HWND owner, UINT titleId, UINT textId) {
    char title[128] = "", text[256] = "";
    LoadStringA(g_sw.hInstance, titleId, title, sizeof title);
    LoadStringA(g_sw.hInstance, textId, text, sizeof text);
    return MessageBoxA(owner, text, title, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND) == IDOK;
}

// Declining is silent. Only an operation that fails to start is reported, under the caller's error
// key.
void RunEngineOperation(HWND owner, UINT titleId, UINT textId, WORD operation, DWORD errorKey) {
    if (!Ask(owner, titleId, textId)) return;
    if (!StartEngineOperation(operation)) ShowOperationError(owner, errorKey);
}

struct KindMember {
    int kind;
    LPCSTR member;
};
// A kind needs a row here and must also pass the test in the public function that prints it. With
// a row missing, ChartMemberOfKind returns NULL and nothing is printed.
const KindMember kKindMembers[] = {
    {PRINT_KIND_TEST_CHART_1, "\\ZQR4WCH1.BIN"}, {PRINT_KIND_TEST_CHART_2, "\\ZQR4WCH2.BIN"},
    {PRINT_KIND_ENGINE_TEST, "\\ZQR4WEP.BIN"},   {7, "\\ZQR4WSC1.BIN"},
    {8, "\\ZQR4WSC2.BIN"},                       {9, "\\ZQR4WSC3.BIN"},
    {10, "\\ZQR4WSC4.BIN"},                      {11, "\\ZQR4WSC5.BIN"},
    {12, "\\ZQR4WSC6.BIN"},                      {13, "\\ZQR4WSC7.BIN"},
    {14, "\\ZQR4WSC8.BIN"},                      {PRINT_KIND_SERVICE_CHART_9, "\\ZQR4WSC9.BIN"},
};

// The progress popup around one chart member; a failed print reports nothing.
void PrintChartOfKind(HWND owner, int kind) {
    // The lookup comes before the popup, so an unknown kind leaves without flashing a window.
    LPCSTR member = ChartMemberOfKind(kind);
    if (!member) return;
    HWND popup = OpenPrintProgress(owner, kind);
    PrintChartMember(member);
    ClosePrintProgress(popup);
}

}  // namespace

void RunCalibration(HWND owner) {
    RunEngineOperation(owner, IDS_CALIBRATION_TITLE, IDS_CALIBRATION_TEXT, kCalibrationOperation,
                       kCalibrationErrorKey);
}

void RunEngineOperation4(HWND owner) {
    RunEngineOperation(owner, IDS_ENGINE_OPERATION_4_TITLE, IDS_ENGINE_OPERATION_4_TEXT, kEngineOperation4,
                       SW_OPERATION_KEY_ENGINE_OPERATION_4);
}

// The result points to a string literal: it stays valid for the whole run and must not be freed.
// NULL means the kind has no chart.
LPCSTR ChartMemberOfKind(int kind) {
    for (const KindMember& row : kKindMembers)
        if (row.kind == kind) return row.member;
    return NULL;
}

// Other kinds are ignored, even those with a row in the table, so this entry cannot be used to
// skip the question that precedes the engine test page.
void PrintTestChart(HWND owner, int kind) {
    if (kind == PRINT_KIND_TEST_CHART_1 || kind == PRINT_KIND_TEST_CHART_2) PrintChartOfKind(owner, kind);
}

void PrintEngineTestPage(HWND owner) {
    if (Ask(owner, IDS_ENGINE_TEST_TITLE, IDS_ENGINE_TEST_TEXT)) PrintChartOfKind(owner, PRINT_KIND_ENGINE_TEST);
}

// The ninth chart is compared on its own, so its number need not follow the range of the first
// eight.
void PrintServiceChart(HWND owner, int kind) {
    if ((kind >= PRINT_KIND_SERVICE_CHART_1 && kind <= PRINT_KIND_SERVICE_CHART_8) ||
        kind == PRINT_KIND_SERVICE_CHART_9)
        PrintChartOfKind(owner, kind);
}

// ---- test chart dialog (132) ------------------------------------------------------------------

namespace {
constexpr int IDC_TEST_CHART_1 = 1198, IDC_TEST_CHART_2 = 1199, IDC_TEST_CHART_HELP = 1200;
constexpr DWORD kTestChartHelpContext = 5000, kAdjustmentHelpContext = 3000;
constexpr int IDC_ADJ_MANUAL = 1186, IDC_ADJ_CASSETTE_1 = 1187, IDC_ADJ_CASSETTE_2 = 1188;
constexpr int IDC_ADJ_CASSETTE_3 = 1196, IDC_ADJ_CASSETTE_4 = 1197, IDC_ADJ_DUPLEX = 1156, IDC_ADJ_HELP = 3;
}  // namespace

INT_PTR CALLBACK TestChartPrintDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            CheckRadioButton(dialog, IDC_TEST_CHART_1, IDC_TEST_CHART_2, IDC_TEST_CHART_1);
            // GetParent returns NULL for an owned window without the popup style, so the owner is
            // then asked for directly.
            CentreDialog(GetParent(dialog) ? GetParent(dialog) : GetWindow(dialog, GW_OWNER), dialog);
            return TRUE;
        case WM_HELP:
        case WM_CONTEXTMENU:
            return HandleDialogHelp(dialog, message, wParam, lParam, IDD_SW_TEST_CHART, FALSE);
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK: {
                    int kind = IsChecked(dialog, IDC_TEST_CHART_1) ? PRINT_KIND_TEST_CHART_1 : PRINT_KIND_TEST_CHART_2;
                    // The chart is printed before EndDialog so that the dialog still exists as
                    // owner of the progress popup. The dialog result is 1 whether or not the print
                    // worked.
                    PrintTestChart(dialog, kind);
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 2);
                    return TRUE;
                case IDC_TEST_CHART_HELP:
                    ShowHelp(dialog, HELP_CONTEXT, kTestChartHelpContext);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

// ---- position adjustment ------------------------------------------------------------------------

namespace {

const DWORD kKnownAdjustmentPapers[] = {1,  3,  4,  5,  6,  7,  8,  9,  11, 12,  13,   17,  20,
                                        27, 28, 34, 37, 43, 71, 82, 91, 262, 4300, 4318};
// Each value here must also be in kKnownAdjustmentPapers, because AdjustmentPageSetup replaces
// unknown sizes before it asks for the orientation. Known sizes left out of this list, such as A4
// (9) and Letter (1), print in landscape.
const DWORD kPortraitAdjustmentPapers[] = {3, 4, 5, 8, 12, 17, 4318};

BOOL InList(const DWORD* list, size_t count, DWORD value) {
    for (size_t i = 0; i < count; ++i)
        if (list[i] == value) return TRUE;
    return FALSE;
}

// The sources of dialog 131 and the driver bin numbers they select.
struct AdjustmentSource {
    int control;
    DWORD bin;
};
// Bin numbers do not follow the cassette order: cassette 2 selects bin 3 and cassette 3 selects
// bin 2.
const AdjustmentSource kAdjustmentSources[] = {
    {IDC_ADJ_MANUAL, 4}, {IDC_ADJ_CASSETTE_1, 1}, {IDC_ADJ_CASSETTE_2, 3}, {IDC_ADJ_CASSETTE_3, 2},
    {IDC_ADJ_CASSETTE_4, 264},
};
constexpr DWORD kManualBin = 4, kNoSourceBin = 264;

// Marks of the pages: the pen 0.15 mm, the squares 10 mm, the picture's top 15 mm down.
constexpr double kPenInchesPerDot = 0.005905511811023622;
constexpr double kInchesPerMillimetre = 0.03937007874015748;

// Draws the outline and then both middle lines, with s as the distance between opposite sides.
// LineTo leaves out its end point, but the next side or the outline already drawn covers it. For x
// = 0 and s = 236 the vertical lines stand at 0, 118 and 236.
void DrawCrossSquare(HDC dc, int x, int y, int s) {
    MoveToEx(dc, x, y, NULL);
    LineTo(dc, x + s, y);
    LineTo(dc, x + s, y + s);
    LineTo(dc, x, y + s);
    LineTo(dc, x, y);
    MoveToEx(dc, x, y + s / 2, NULL);
    LineTo(dc, x + s, y + s / 2);
    MoveToEx(dc, x + s / 2, y, NULL);
    LineTo(dc, x + s / 2, y + s);
}

void DrawAdjustmentPage(const PageJob& job, WORD bitmap) {
    // MM_TEXT makes one unit one device dot with y growing downwards, which all the arithmetic
    // below relies on.
    SetMapMode(job.dc, MM_TEXT);
    // At 600 dpi this is 236.2, cut to 236 dots.
    const int s = static_cast<int>(job.dpi * 10 * kInchesPerMillimetre);
    const int W = job.width, H = job.height;
    // The last dot of a row is W - 1, so the far side of a right-hand square lands exactly on it.
    // With W = 4800 and s = 236, right is 4563 and 4563 + 236 = 4799.
    const int right = W - 1 - s, bottom = H - 1 - s;
    // Four corners, then the middles of the left, right, top and bottom edges. Halving right and
    // bottom, which already exclude the square's size, centres the square itself and not its
    // corner.
    const POINT places[] = {{0, 0},           {0, bottom},         {right, 0},           {right, bottom},
                            {0, bottom / 2},  {right, bottom / 2}, {right / 2, 0},       {right / 2, bottom}};
    for (const POINT& p : places) DrawCrossSquare(job.dc, p.x, p.y, s);
    int w = 0;
    // Without a bitmap size the page still prints, with the squares alone.
    if (PageBitmapSize(bitmap, job.dpi, &w, NULL)) {
        const int top = static_cast<int>(job.dpi * 15 * kInchesPerMillimetre);
        DrawPageBitmap(job.dc, bitmap, (W - 1) / 2 - w / 2, top, job.dpi, NULL, NULL);
    }
}

}  // namespace

BOOL IsKnownAdjustmentPaper(DWORD paperSize) {
    return InList(kKnownAdjustmentPapers, sizeof kKnownAdjustmentPapers / sizeof kKnownAdjustmentPapers[0], paperSize);
}

BOOL IsPortraitAdjustmentPaper(DWORD paperSize) {
    return InList(kPortraitAdjustmentPapers, sizeof kPortraitAdjustmentPapers / sizeof kPortraitAdjustmentPapers[0],
                  paperSize);
}

// Finds the paper loaded in a bin; the first matching record wins. Null records, an empty answer
// or an unlisted bin all give A4.
DWORD AdjustmentPaperOf(const PaperBinRecord* bins, DWORD returned, DWORD bin) {
    if (!bins) return DMPAPER_A4;
    // The count is in bytes. The division drops an incomplete last record, and the cap keeps the
    // loop inside the array whatever count is passed.
    DWORD records = returned / sizeof(PaperBinRecord);
    if (records > kPaperBinCount) records = kPaperBinCount;
    // Only the low 16 bits of source and size are used, so values in the upper halves do not
    // disturb the match or the result.
    for (DWORD i = 0; i < records; ++i)
        if ((bins[i].dwPaperSource & 0xFFFF) == bin) return bins[i].dwPaperSize & 0xFFFF;
    return DMPAPER_A4;
}

BOOL AdjustmentPageSetup(DEVMODEA* devMode, DWORD paperSize, DWORD bin, BOOL duplex, char variant) {
    if (!devMode) return FALSE;
    // The substitute is chosen first, since orientation and duplex mode depend on the final paper.
    // An unlisted size 100 becomes Letter for variant 'U' and A4 for any other, and both are
    // landscape.
    DWORD paper = IsKnownAdjustmentPaper(paperSize) ? paperSize : variant == 'U' ? DMPAPER_LETTER : DMPAPER_A4;
    BOOL portrait = IsPortraitAdjustmentPaper(paper);
    devMode->dmPaperSize = static_cast<short>(paper);
    devMode->dmOrientation = portrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
    devMode->dmCopies = 1;
    devMode->dmMediaType = 1;
    devMode->dmDefaultSource = static_cast<short>(bin);
    devMode->dmColor = DMCOLOR_MONOCHROME;
    devMode->dmPrintQuality = 600;
    // These are the DEVMODE values 1 simplex, 2 vertical and 3 horizontal. A3 (8) is portrait here
    // and gets 3 when duplex is on; A4 is landscape and gets 2.
    devMode->dmDuplex = !duplex ? 1 : portrait ? 3 : 2;
    // A driver heeds only members flagged in dmFields, so a setting added above needs its flag
    // here. The flags are added to those already set, which keeps the rest of the settings in
    // force.
    devMode->dmFields |= DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES | DM_DEFAULTSOURCE | DM_COLOR |
                         DM_PRINTQUALITY | DM_DUPLEX | DM_MEDIATYPE;
    return TRUE;
}

BOOL PrintPositionAdjustmentPage(HWND owner, LPCSTR printerName, DWORD paperSize, DWORD bin, BOOL duplex) {
    PageJob job;
    // The order matters: the settings must be changed before CreatePageDC, as a device context
    // takes them when it is created. The first failure skips the remaining steps.
    BOOL ok = BeginPageJob(&job, printerName) &&
              AdjustmentPageSetup(job.devMode, paperSize, bin, duplex, GetDriverVariantLetter()) &&
              CreatePageDC(&job, printerName);
    if (ok) job.popup = OpenPrintProgress(owner, PRINT_KIND_POSITION_ADJUSTMENT);
    HPEN pen = NULL;
    HGDIOBJ oldPen = NULL;
    if (ok) {
        // At 600 dpi the width is 3.54, cut to 3 dots. A result of 0 at a low resolution still
        // gives a pen one dot wide.
        pen = CreatePen(PS_SOLID, static_cast<int>(job.dpi * kPenInchesPerDot), RGB(0, 0, 0));
        ok = pen != NULL;
    }
    if (ok) {
        oldPen = SelectObject(job.dc, pen);
        ok = StartPageDocument(&job, IDS_ADJUSTMENT_DOCUMENT);
    }
    // A duplex job prints the front picture and then the back one on two pages; a single-sided job
    // prints just the page with the back picture.
    const int pages = duplex ? 2 : 1;
    for (int page = 0; ok && page < pages; ++page) {
        ok = StartPrintedPage(&job);
        if (!ok) break;
        SelectObject(job.dc, pen);  // a new page may give the DC its defaults back
        DrawAdjustmentPage(job, duplex && page == 0 ? IDB_SW_ADJUSTMENT_FRONT : IDB_SW_ADJUSTMENT_BACK);
        ok = EndPrintedPage(&job);
    }
    // From here on the steps run after failures too, so the job's handles must be valid or null
    // even when BeginPageJob failed.
    ClosePrintProgress(job.popup);
    job.popup = NULL;
    if (ok) ok = EndPageDocument(&job);
    // The old pen goes back while the context still exists, because DeleteObject cannot delete a
    // pen that is selected into one.
    if (oldPen && job.dc) SelectObject(job.dc, oldPen);
    // ReleasePageJob aborts a document that did not end whole and deletes the context.
    ReleasePageJob(&job);
    if (pen) DeleteObject(pen);
    return ok;
}

// The slots stand for cassettes 2, 3 and 4 and duplex, in the order of the dialog's controls
// array; both must change together. Three cassettes give TRUE, TRUE, FALSE. A null config turns
// all four off. Manual feed and cassette 1 have no slot, so they are not switched here.
void AdjustmentControlsOf(const DeviceConfigRecord* config, BOOL enabled[4]) {
    DWORD cassettes = config ? config->dwNumCassette : 0;
    enabled[0] = cassettes >= 2;
    enabled[1] = cassettes >= 3;
    enabled[2] = cassettes >= 4;
    enabled[3] = config && config->dwDuplex != 0;
}

INT_PTR CALLBACK PositionAdjustmentPrintDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            DeviceConfigRecord config;
            std::memset(&config, 0, sizeof config);
            if (ReadDeviceConfig(&config)) {
                BOOL enabled[4];
                AdjustmentControlsOf(&config, enabled);
                const int controls[4] = {IDC_ADJ_CASSETTE_2, IDC_ADJ_CASSETTE_3, IDC_ADJ_CASSETTE_4, IDC_ADJ_DUPLEX};
                for (int i = 0; i < 4; ++i) EnableWindow(GetDlgItem(dialog, controls[i]), enabled[i]);
                // The cassette ids have a gap between 1188 and 1196, and CheckRadioButton works on
                // the whole range, so a new radio button with an id in the gap would be cleared as
                // well.
                CheckRadioButton(dialog, IDC_ADJ_MANUAL, IDC_ADJ_CASSETTE_4, IDC_ADJ_MANUAL);
                CheckDlgButton(dialog, IDC_ADJ_DUPLEX, BST_UNCHECKED);
                CentreDialog(GetParent(dialog) ? GetParent(dialog) : GetWindow(dialog, GW_OWNER), dialog);
            } else {
                ShowOperationError(dialog, kPrinterInfoErrorKey);
                // The dialog stays open after a failed read, but only Cancel and Help remain of
                // use.
                EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
                CheckRadioButton(dialog, IDC_ADJ_MANUAL, IDC_ADJ_CASSETTE_4, IDC_ADJ_MANUAL);
            }
            return TRUE;
        }
        case WM_HELP:
        case WM_CONTEXTMENU:
            return HandleDialogHelp(dialog, message, wParam, lParam, IDD_SW_POSITION_ADJUSTMENT, FALSE);
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK: {
                    BOOL duplex = IsChecked(dialog, IDC_ADJ_DUPLEX);
                    DWORD bin = kNoSourceBin;
                    for (const AdjustmentSource& source : kAdjustmentSources)
                        if (IsChecked(dialog, source.control)) {
                            bin = source.bin;
                            break;
                        }
                    // Manual feed keeps this A4 default, as its paper is not looked up in the bin
                    // records.
                    DWORD paper = DMPAPER_A4;
                    if (bin != kManualBin) {
                        PaperBinRecord bins[kPaperBinCount];
                        std::memset(bins, 0, sizeof bins);
                        // Holds the capacity going in and the returned byte count coming out; it
                        // is limited to the buffer again before the records are read.
                        DWORD size = sizeof bins;
                        if (!ReadPaperBins(bins, &size)) {
                            ShowOperationError(dialog, kPrinterInfoErrorKey);
                            EndDialog(dialog, 1);
                            return TRUE;
                        }
                        paper = AdjustmentPaperOf(bins, size < sizeof bins ? size : sizeof bins, bin);
                    }
                    // The result is not used: the dialog closes with 1 after a failed print too.
                    PrintPositionAdjustmentPage(dialog, g_sw.printerName, paper, bin, duplex);
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 2);
                    return TRUE;
                case IDC_ADJ_HELP:
                    ShowHelp(dialog, HELP_CONTEXT, kAdjustmentHelpContext);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}
