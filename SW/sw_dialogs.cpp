// The dialog kit: the one runner of the status window's dialogs, their context help, centring,
// the warnings of failed operations and of numbers out of range, and the version dialog.
#include "sw.h"

// Opens the status window's modal dialogs and gives their procedures shared services: help,
// warnings, number checks, centring and text measuring. RunDialog takes the procedure from
// DialogTable; VersionDialog shows how one uses the kit, centring itself on WM_INITDIALOG and
// passing help messages to HandleDialogHelp, which looks control ids up in HelpIdTable. The
// information popup is separate: it is modeless, and its handle lives in g_infoPopup from opening
// to destruction. The sentinel row, the last help pairs, the range warning flag and the popup
// handle are plain statics without a lock, which suits calls from one thread.
BOOL ReadAddPaperPRC() {
    HKEY h = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kavro\\ZQR4W\\LangDepend", 0, KEY_READ, &h) !=
        ERROR_SUCCESS)
        return FALSE;
    DWORD value = 0, type = 0, size = sizeof value;
    // TRUE needs a REG_DWORD of exactly 1. A missing value, another type or a 2 all give FALSE,
    // and the key is closed in every case.
    BOOL set = RegQueryValueExA(h, "AddPaperPRC", NULL, &type, reinterpret_cast<BYTE*>(&value),
                                &size) == ERROR_SUCCESS &&
               type == REG_DWORD && size == sizeof value && value == 1;
    RegCloseKey(h);
    return set;
}

// ---- the runner -----------------------------------------------------------------------------

// Every dialog of the program with its procedure; the last row is the sentinel, whose id
// RunDialog sets to the one it looks for.
static DialogTableRow DialogTable[] = {
    {IDD_SW_VERSION, VersionDialog},
    {IDD_SW_ENVIRONMENT, EnvironmentDialog},
    {IDD_SW_CONSUMABLES, ConsumablesDialog},
    {IDD_SW_NETWORK_SETTINGS, NetworkSettingsDialog},
    {IDD_SW_MAINTENANCE_CODE, MaintenanceCodeDialog},
    {IDD_SW_POSITION_ADJUSTMENT, PositionAdjustmentPrintDialog},
    {IDD_SW_TEST_CHART, TestChartPrintDialog},
    {IDD_SW_PRINT_POSITION, PositionAdjustmentDialog},
    {IDD_SW_JOB_CANCEL_KEY, JobCancelKeyDialog},
    {IDD_SW_SLEEP, SleepDialog},
    {IDD_SW_CALIBRATION_TIMER, CalibrationTimerDialog},
    {IDD_SW_WARNING_DISPLAY, WarningDisplayDialog},
    {IDD_SW_CASSETTES, CassetteDialog},
    {IDD_SW_SPECIAL_CASSETTE, SpecialCassetteDialog},
    {IDD_SW_PARTS_COUNTER_RESET, PartsCounterResetDialog},
    {IDD_SW_CONSUMABLES_RESET, ConsumablesResetDialog},
    {IDD_SW_SMALL_PAPER, SmallPaperDialog},
    {IDD_SW_CUSTOM_CASSETTE, CustomCassetteDialog},
    {IDD_SW_WARNING_DISPLAY_2, WarningDisplay2Dialog},
    {IDD_SW_TONER_CONSUMPTION, TonerConsumptionDialog},
    {IDD_SW_IMAGE_DENSITY, ImageDensityDialog},
    {IDD_SW_LOG_SAVE, LogSaveDialog},
    {IDD_SW_SERVICE_MODE, ServiceModeDialog},
    {IDD_SW_SERVICE_CHART, ServiceChartDialog},
    {IDD_SW_PARTS_COUNTER_RESET_2, PartsCounterReset2Dialog},
    {IDD_SW_DRUM_COUNTER_RESET, DrumCounterResetDialog},
    {IDD_SW_SERVICE_SETTINGS, ServiceSettingsDialog},
    {IDD_SW_SERVICE_SETTINGS_2, ServiceSettings2Dialog},
    {IDD_SW_SERVICE_SETTINGS_3, ServiceSettings3Dialog},
    {IDD_SW_SPECIAL_SETTINGS, SpecialSettingsDialog},
    {IDD_SW_SPECIAL_SETTINGS_2, SpecialSettings2Dialog},
    {0, NULL},
};

BOOL RunDialog(HINSTANCE instance, HWND parent, DWORD dialogId, LPARAM parameter) {
    const size_t sentinel = sizeof DialogTable / sizeof DialogTable[0] - 1;
    // Writing the wanted id into the last row guarantees that the search ends without a bounds
    // check, which is why the table is not const. A new dialog must go above that row.
    DialogTable[sentinel].dialogId = dialogId;
    size_t row = 0;
    while (DialogTable[row].dialogId != dialogId) ++row;
    // An unknown id stops at the sentinel, whose procedure is NULL. TRUE therefore means that no
    // dialog was started, and FALSE that the call reached DialogBoxParamA.
    if (!DialogTable[row].procedure) return TRUE;
    // The date and IP address control classes must be registered before a template that uses them
    // is created, or the creation of that dialog fails.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_INTERNET_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&controls);
    // Modal: the call returns only after the procedure ends the dialog. The value given to
    // EndDialog is dropped, so a dialog has to pass its results on by other means, such as the
    // parameter.
    DialogBoxParamA(instance, MAKEINTRESOURCEA(dialogId), parent, DialogTable[row].procedure,
                    parameter);
    return FALSE;
}

// ---- context help ---------------------------------------------------------------------------

// HelpIdTable: per dialog its {control id, help id} pairs, ending with a zero control id.
static const DWORD kHelp170[] = {1, 3001, 0, 0};
// Several controls share one help id where they belong to one topic. Ids 1 and 2 are IDOK and
// IDCANCEL.
static const DWORD kHelp120[] = {
    1000, 3215, 1194, 3215, 1002, 3215, 1003, 3215, 1001, 3215, 1009, 3215, 1010, 3230,
    1013, 3230, 1012, 3230, 1011, 3230, 1134, 3230, 1004, 3220, 1005, 3220, 1006, 3220,
    1007, 3220, 1,    3001, 2,    3002, 1193, 3003, 0,    0};
static const DWORD kHelp121[] = {
    1261, 3605, 1074, 3605, 1073, 3605, 1072, 3605, 1075, 3605, 2525, 3605, 2529, 3605,
    2527, 3605, 2523, 3605, 2524, 3605, 2528, 3605, 2526, 3605, 2522, 3605, 1079, 3605,
    1078, 3605, 1077, 3605, 1080, 3605, 1269, 3615, 1275, 3615, 1276, 3615, 1277, 3615,
    1274, 3615, 2531, 3615, 2532, 3615, 2533, 3615, 2530, 3615, 1282, 3615, 1283, 3615,
    1284, 3615, 1285, 3615, 2534, 3635, 2535, 3635, 1289, 3635, 1,    3001, 1071, 3003,
    0,    0};
static const DWORD kHelp132[] = {1329, 5001, 1198, 5001, 1199, 5001, 1,    3001,
                                 2,    3002, 1200, 3003, 0,    0};
static const DWORD kHelp131[] = {1191, 3705, 1186, 3705, 1187, 3705, 1188, 3705, 1196, 3705,
                                 1197, 3705, 1156, 3715, 1,    3001, 2,    3002, 3,    3003,
                                 0,    0};
static const DWORD kHelp149[] = {
    1370, 3785, 1330, 3785, 1371, 3785, 1372, 3785, 1373, 3785, 1333, 3785, 1374, 3785,
    1375, 3785, 1376, 3785, 1336, 3785, 1377, 3785, 1378, 3785, 1379, 3785, 1380, 3785,
    1381, 3785, 1382, 3785, 1383, 3785, 1384, 3785, 1385, 3785, 1386, 3785, 1387, 3785,
    1339, 3785, 1388, 3785, 1389, 3785, 1390, 3785, 1,    3001, 2,    3002, 1342, 3003,
    0,    0};
static const DWORD kHelp148[] = {1314, 6001, 1315, 6001, 1, 3001, 2, 3002, 3, 3003, 0, 0};
static const DWORD kHelp141[] = {1127, 5021, 1128, 5021, 1129, 5021, 1130, 5021,
                                 1,    3001, 2,    3002, 3,    3003, 0,    0};
// Controls 1211 to 1213 are listed with help id 0, which FindHelpId returns just as it does for a
// control that is not listed.
static const DWORD kHelp142[] = {1209, 5031, 1247, 5031, 1233, 5031, 1211, 0, 1212, 0,
                                 1213, 0,    1,    3001, 2,    3002, 3,    3003, 0, 0};
static const DWORD kHelp143[] = {1195, 5061, 1201, 5062, 1202, 5063, 1203, 5064,
                                 1,    3001, 2,    3002, 1250, 3003, 0,    0};
static const DWORD kHelp147[] = {
    1251, 5041, 1219, 5041, 1220, 5041, 1391, 5041, 1392, 5041, 1252, 5042, 1245, 5042,
    1253, 5042, 1256, 5042, 1223, 5042, 1224, 5042, 1393, 5042, 1394, 5042, 1395, 5042,
    1396, 5042, 1397, 5042, 1398, 5042, 1399, 5042, 1400, 5042, 1408, 5042, 1409, 5042,
    1,    3001, 2,    3002, 3,    3003, 0,    0};
static const DWORD kHelp153[] = {1417, 5081, 1418, 5081, 1419, 5081, 1420, 5081,
                                 1,    3001, 2,    3002, 1423, 3003, 0,    0};
static const DWORD kHelp154[] = {1413, 5051, 1, 3001, 2, 3002, 1414, 3003, 0, 0};
static const DWORD kHelp146[] = {1424, 5091, 1425, 5091, 1426, 5091, 1427, 5091, 1428, 5092,
                                 1429, 5092, 1430, 5092, 1431, 5092, 1,    3001, 2,    3002,
                                 1432, 3004, 1325, 3003, 0,    0};
static const DWORD kHelp144[] = {1299, 5071, 1311, 5071, 1300, 5071, 1301, 5071, 1302, 5071,
                                 1303, 5071, 1304, 5071, 1305, 5071, 1306, 5071, 1308, 5071,
                                 1309, 5071, 1310, 5071, 1312, 5075, 1313, 5075, 1,    3001,
                                 2,    3002, 1307, 3003, 0,    0};

// A dialog without a row here has no help list, so its controls get help id 0. The pair lists must
// be static, as their addresses are handed to ShowHelp.
static const struct {
    DWORD dialogId;
    const DWORD* pairs;
} HelpIdTable[] = {
    {170, kHelp170}, {120, kHelp120}, {121, kHelp121}, {132, kHelp132}, {131, kHelp131},
    {149, kHelp149}, {148, kHelp148}, {141, kHelp141}, {142, kHelp142}, {143, kHelp143},
    {147, kHelp147}, {153, kHelp153}, {154, kHelp154}, {146, kHelp146}, {144, kHelp144},
};

const DWORD* HelpListOf(DWORD dialogId) {
    for (const auto& row : HelpIdTable)
        if (row.dialogId == dialogId) return row.pairs;
    return NULL;
}

DWORD FindHelpId(DWORD dialogId, DWORD controlId) {
    const DWORD* pairs = HelpListOf(dialogId);
    // Control id 0 is refused because 0 marks the end of a list. For dialog 148 and control 1315
    // the loop passes the pair of 1314 and returns 6001.
    if (!pairs || controlId == 0) return 0;
    for (; pairs[0]; pairs += 2)
        if (pairs[0] == controlId) return pairs[1];
    return 0;
}

BOOL ContextHelp(HWND dialog, HWND window, POINT screen, DWORD dialogId, const DWORD* helpList) {
    (void)window;
    if (!dialog) return FALSE;
    POINT client = screen;
    ScreenToClient(dialog, &client);
    HWND child = ChildWindowFromPoint(dialog, client);
    // ChildWindowFromPoint returns the dialog itself for a point on its bare background and NULL
    // for one outside it. Both become control id 0, for which FindHelpId finds nothing, so no help
    // opens.
    DWORD controlId = child && child != dialog ? static_cast<DWORD>(GetDlgCtrlID(child)) : 0;
    if (!FindHelpId(dialogId, controlId)) return FALSE;
    return ShowHelp(child, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(helpList));
}

// The last {control id, help id} pair handed to the help of each dialog that asked.
static struct {
    // An id of 0 marks a free slot. Static storage keeps the pair valid after HandleDialogHelp has
    // returned, since ShowHelp receives its address.
    DWORD dialogId;
    DWORD pair[2];
} g_lastHelp[16];

// Returns the dialog's own slot or claims the first free one. Slots fill from the front and are
// not released, so a dialog's own slot is met before a free one. The 16 slots cover the 15 dialogs
// of HelpIdTable; with all of them taken, a further dialog shares the first.
static DWORD* LastHelpPair(DWORD dialogId) {
    for (auto& slot : g_lastHelp)
        if (slot.dialogId == dialogId || slot.dialogId == 0) {
            slot.dialogId = dialogId;
            return slot.pair;
        }
    return g_lastHelp[0].pair;
}

BOOL HandleDialogHelp(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, DWORD dialogId,
                      BOOL alwaysPopup) {
    if (message == WM_HELP) {
        const HELPINFO* info = reinterpret_cast<const HELPINFO*>(lParam);
        // Ids below 1, such as the -1 of a static label, count as handled but open nothing.
        if (!info || info->iCtrlId < 1) return TRUE;
        DWORD* pair = LastHelpPair(dialogId);
        pair[0] = static_cast<DWORD>(info->iCtrlId);
        pair[1] = FindHelpId(dialogId, pair[0]);
        // With alwaysPopup the pair goes out even when its help id is 0.
        if (pair[1] || alwaysPopup)
            ShowHelp(static_cast<HWND>(info->hItemHandle), HELP_CONTEXTPOPUP,
                     reinterpret_cast<ULONG_PTR>(pair));
        return TRUE;
    }
    if (message == WM_CONTEXTMENU) {
        // The casts to SHORT keep the sign: on a monitor left of the primary one, x can be 0xFFF6,
        // which must become -10 and not 65526.
        POINT screen = {static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        ContextHelp(dialog, reinterpret_cast<HWND>(wParam), screen, dialogId,
                    HelpListOf(dialogId));
    }
    // WM_CONTEXTMENU also ends here, even when help was shown, so the dialog's default handling
    // still follows.
    return FALSE;
}

// ---- warnings -------------------------------------------------------------------------------

static const struct {
    DWORD key;
    UINT stringId;
} OperationErrorTable[] = {
    {57, 2807}, {1, 2801},  {10, 2805}, {11, 2806}, {12, 2805}, {13, 2806}, {22, 2805},
    {23, 2806}, {26, 2805}, {27, 2806}, {4, 2805},  {8, 2805},  {9, 2806},  {59, 2805},
    {60, 2806}, {14, 2805}, {15, 2806}, {16, 2805}, {17, 2806}, {18, 2805}, {19, 2806},
    {20, 2805}, {21, 2806}, {24, 2805}, {25, 2806}, {28, 2805}, {29, 2806}, {30, 2805},
    {31, 2806}, {32, 2802}, {33, 2811}, {34, 2805}, {35, 2806}, {36, 2805}, {37, 2806},
    {42, 2805}, {43, 2806}, {44, 2805}, {45, 2806}, {46, 2806}, {47, 2805}, {48, 2806},
    {66, 2805}, {67, 2806}, {69, 2805}, {70, 2806}, {63, 2141}, {64, 2146},
};
// Adding or removing a row means changing this number too, or the build stops.
static_assert(sizeof OperationErrorTable / sizeof OperationErrorTable[0] == 48);

UINT OperationErrorStringId(DWORD operationKey) {
    for (const auto& row : OperationErrorTable)
        if (row.key == operationKey) return row.stringId;
    return 0;
}

BOOL ShowOperationError(HWND window, DWORD operationKey) {
    char title[256];
    if (LoadStringA(g_sw.hInstance, IDS_SW_WARNING_TITLE, title, sizeof title) <= 0) return FALSE;
    char message[512] = "";
    // A key without a row, such as 61, leaves the message empty and the box still appears with its
    // title. A key with a row whose string does not load shows no box.
    if (UINT id = OperationErrorStringId(operationKey))
        if (LoadStringA(g_sw.hInstance, id, message, sizeof message) <= 0) return FALSE;
    MessageBoxA(window, message, title, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    return TRUE;
}

static BOOL g_rangeWarningShown = FALSE;

BOOL ShowRangeError(HWND window) {
    // MessageBoxA runs its own message loop, so a field's notification can call this function
    // again while the box is open. The flag makes that inner call return at once instead of
    // stacking a second box.
    if (g_rangeWarningShown) return TRUE;
    g_rangeWarningShown = TRUE;
    char title[256] = "", text[512] = "";
    // The load results are not tested: a missing string leaves its buffer empty and the box is
    // shown all the same.
    LoadStringA(g_sw.hInstance, IDS_SW_RANGE_TITLE, title, sizeof title);
    LoadStringA(g_sw.hInstance, IDS_SW_RANGE_TEXT, text, sizeof text);
    MessageBoxA(window, text, title, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    g_rangeWarningShown = FALSE;
    return TRUE;
}

// ---- numeric text and controls --------------------------------------------------------------

BOOL IsSignedDecimalText(LPCSTR text, DWORD length) {
    if (!text || length == 0) return FALSE;
    BOOL digit = FALSE, sign = FALSE, point = FALSE;
    // Stops at length or at a terminating zero, whichever comes first, so the text need not be
    // terminated within length.
    for (DWORD i = 0; i < length && text[i]; ++i) {
        char c = text[i];
        // Spaces are skipped wherever they stand, so "- 12" and "1 2" both pass; code that
        // converts the text must cope with them.
        if (c == ' ') continue;
        if (c >= '0' && c <= '9') {
            digit = TRUE;
        } else if (c == '+' || c == '-') {
            // One sign at most, and none after a digit: "-5" passes, "5-" and "+-5" fail.
            if (sign || digit) return FALSE;
            sign = TRUE;
        } else if (c == '.') {
            if (point) return FALSE;
            point = TRUE;
        } else {
            return FALSE;
        }
    }
    // At least one digit is required, so "-", "." and blanks alone fail while ".5" and "5." pass.
    return digit;
}

void SelectAllText(HWND edit) {
    if (edit) SendMessageA(edit, EM_SETSEL, 0, -1);
}

BOOL IsChecked(HWND dialog, int buttonId) {
    // The third state of a three-state button counts as not checked.
    return IsDlgButtonChecked(dialog, buttonId) == BST_CHECKED;
}

// ---- the version dialog ---------------------------------------------------------------------

INT_PTR CALLBACK VersionDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetDlgItemTextA(dialog, IDC_SW_VERSION_MODEL, kVersionModelName);
            char version[128] = "";
            GetAboutVersion(version, sizeof version);
            SetDlgItemTextA(dialog, IDC_SW_VERSION_TEXT, version);
            HWND parent = GetParent(dialog);
            // The owner window stands in when GetParent returns nothing; with neither,
            // CentreDialog does nothing and the dialog stays where it was created.
            CentreDialog(parent ? parent : GetWindow(dialog, GW_OWNER), dialog);
            return TRUE;
        }
        case WM_HELP:
        case WM_CONTEXTMENU:
            return HandleDialogHelp(dialog, message, wParam, lParam, IDD_SW_VERSION, FALSE);
        case WM_COMMAND:
            // Esc and the close box also arrive as IDCANCEL, so they need no case of their own.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 2);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// ---- placing and measuring ----------------------------------------------------------------------

// One axis of CentreDialog: the start of a span of the given length centred on the parent's
// span, kept inside the work area's span.
static LONG CentreSpan(LONG parentStart, LONG parentEnd, LONG length, LONG workStart, LONG workEnd) {
    // A parent span of 100 to 500 and a length of 200 give 100 + (400 - 200) / 2 = 200. A length
    // above the parent's gives a negative half: 100 to 200 with 300 starts at 0.
    LONG centred = parentStart + ((parentEnd - parentStart) - length) / 2;
    LONG start = centred;
    if (start < workStart) {
        start = workStart;
        LONG end = centred + length;
        // Reached when the span overhangs the work area at both ends; it is aligned with the end
        // if it overhangs less there. With a work area of 0 to 1000, centred -300 and length 1400,
        // the overhangs are 300 and 100, so start becomes -400. Otherwise it begins at workStart.
        if (end > workEnd && (end - workEnd) < (workStart - centred)) start = workEnd - length;
    } else if (start + length > workEnd) {
        start = workEnd - length;
    }
    return start;
}

BOOL CentreDialog(HWND parent, HWND dialog) {
    if (!parent || !dialog) return FALSE;
    RECT p, d, work;
    if (!GetWindowRect(parent, &p) || !GetWindowRect(dialog, &d)) return FALSE;
    // This is the primary monitor's area without the taskbar, so the dialog is placed there even
    // when the parent is on another monitor.
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) return FALSE;
    LONG width = d.right - d.left, height = d.bottom - d.top;
    LONG left = CentreSpan(p.left, p.right, width, work.left, work.right);
    LONG top = CentreSpan(p.top, p.bottom, height, work.top, work.bottom);
    // The position is in screen coordinates, which MoveWindow expects for a top-level window; for
    // a child window it would be taken relative to its parent.
    return MoveWindow(dialog, left, top, width, height, TRUE);
}

BOOL MeasureText(HWND window, LPCSTR text, RECT* rectangle) {
    if (!window || !text || !rectangle) return FALSE;
    HDC dc = GetDC(window);
    if (!dc) return FALSE;
    // A fresh DC holds the system font, so the window's own font must be selected or the size
    // would not match what the window draws. A NULL answer means that the window uses the system
    // font already.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : NULL;
    SetRectEmpty(rectangle);
    // DT_CALCRECT draws nothing and only grows the empty rectangle to the text, line breaks
    // included. DT_NOPREFIX measures an ampersand as a character of its own.
    DrawTextA(dc, text, -1, rectangle, DT_CALCRECT | DT_NOPREFIX);
    // The font belongs to the window, so it is put back out of the DC and not deleted.
    if (old) SelectObject(dc, old);
    ReleaseDC(window, dc);
    return TRUE;
}

// ---- the information popup (dialog 116) ---------------------------------------------------------

static HWND g_infoPopup = NULL;

// Sizes the popup to its text (the margins of the text inside the frame), places the text at
// (26, 24) and centres the popup over the tab control.
static void FitInfoPopup(HWND dialog) {
    HWND label = GetDlgItem(dialog, IDC_SW_INFO_TEXT);
    char text[512] = "";
    if (label) GetWindowTextA(label, text, sizeof text);
    RECT extent;
    // When measuring fails, the popup keeps the size and position of its template.
    if (!MeasureText(dialog, text, &extent)) return;
    LONG textWidth = extent.right - extent.left, textHeight = extent.bottom - extent.top;
    // The 52 is the label's offset of 26 on both sides; the 62 below leaves 24 above the text and
    // 38 under it. A text of 200 x 32 thus needs 252 x 94 plus frame and caption.
    LONG width = textWidth + 52 + 2 * (GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXBORDER));
    LONG height = textHeight + 62 + GetSystemMetrics(SM_CYCAPTION) +
                  2 * (GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYBORDER));
    SetWindowPos(dialog, NULL, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (label)
        SetWindowPos(label, NULL, 26, 24, textWidth, textHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // Must come after the resize, because CentreDialog reads the popup's current size from its
    // window rectangle.
    CentreDialog(g_sw.hTab ? g_sw.hTab : GetParent(dialog), dialog);
}

INT_PTR CALLBACK ShowInfoPopup(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    switch (message) {
        case WM_INITDIALOG:
            FitInfoPopup(dialog);
            return TRUE;
        case WM_CLOSE:
            // The popup is modeless, so it is ended with DestroyWindow; EndDialog is for modal
            // dialogs.
            DestroyWindow(dialog);
            return TRUE;
        case WM_DESTROY:
            // The comparison keeps the end of one popup from erasing the handle of another.
            if (g_infoPopup == dialog) g_infoPopup = NULL;
            return FALSE;
    }
    return FALSE;
}

HWND OpenInfoPopup(HWND owner) {
    // One popup at a time: a second call returns the open one unchanged and ignores its owner
    // argument. IsWindow rejects a handle whose window is gone.
    if (g_infoPopup && IsWindow(g_infoPopup)) return g_infoPopup;
    // WM_INITDIALOG runs inside this call, so g_infoPopup is not yet set while FitInfoPopup works;
    // that is why the helper takes the dialog as an argument.
    g_infoPopup = CreateDialogParamA(g_sw.hInstance, MAKEINTRESOURCEA(IDD_SW_INFO_POPUP), owner,
                                     ShowInfoPopup, 0);
    if (g_infoPopup) ShowWindow(g_infoPopup, SW_SHOW);
    return g_infoPopup;
}

void CloseInfoPopup() {
    // SendMessageA returns only after the popup has handled WM_CLOSE, so the window is destroyed
    // before the handle is cleared. The assignment after it also drops a stale handle.
    if (g_infoPopup && IsWindow(g_infoPopup)) SendMessageA(g_infoPopup, WM_CLOSE, 0, 0);
    g_infoPopup = NULL;
}
