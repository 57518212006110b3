// The print position adjustment dialog (149): six rows (manual tray, cassettes 1-4, duplex unit)
// of offsets in tenths of a millimetre, typed as "-10.0" to "10.0" or moved with a spin. The
// rows of absent cassettes and of an absent duplex unit stay disabled; OK checks every row and
// writes the six values at once.
#include "sw.h"

#include <cstring>

const PositionRowIds kPositionRowIds[kPositionRows] = {
    {1330, 1371, 1372, 1373}, {1333, 1374, 1375, 1376}, {1336, 1377, 1378, 1379},
    {1380, 1381, 1382, 1383}, {1384, 1385, 1386, 1387}, {1339, 1388, 1389, 1390},
};

// The dialog is modal and only one is open at a time: its rows' state lives here.
static LONG g_acceptedTenths[kPositionRows];  // the last value each row showed as valid
static WNDPROC g_editProc[kPositionRows];
static int g_spinStep;  // the step of the spin's last click

static int RowOfControl(int id) {
    for (DWORD row = 0; row < kPositionRows; ++row) {
        const PositionRowIds& ids = kPositionRowIds[row];
        if (id == ids.label || id == ids.edit || id == ids.spin || id == ids.range)
            return static_cast<int>(row);
    }
    return -1;
}

static HWND RowEdit(HWND dialog, DWORD row) {
    return GetDlgItem(dialog, kPositionRowIds[row].edit);
}

// The row's value when its text is a number within the range.
static BOOL RowTenths(HWND dialog, DWORD row, LONG* tenths) {
    char text[32] = "";
    int length = GetWindowTextA(RowEdit(dialog, row), text, sizeof text);
    LONG value = 0;
    if (length <= 0 || !TenthsFromText(text, static_cast<DWORD>(length), &value)) return FALSE;
    if (value < kPositionMin || value > kPositionMax) return FALSE;
    *tenths = value;
    return TRUE;
}

static void ShowRowTenths(HWND dialog, DWORD row, LONG tenths) {
    char text[32];
    TenthsText(tenths, text, sizeof text);
    SetWindowTextA(RowEdit(dialog, row), text);
    SendDlgItemMessageA(dialog, kPositionRowIds[row].spin, UDM_SETPOS32, 0, tenths);
    g_acceptedTenths[row] = tenths;
}

// The first row whose text is not a number in the range, kPositionRows when all are.
static DWORD FirstInvalidRow(HWND dialog) {
    LONG tenths = 0;
    for (DWORD row = 0; row < kPositionRows; ++row)
        if (!RowTenths(dialog, row, &tenths)) return row;
    return kPositionRows;
}

// Rewrites each valid row's text in the one form, up to the first row that is not valid, which
// it returns (kPositionRows when all are valid).
static DWORD TidyRows(HWND dialog) {
    for (DWORD row = 0; row < kPositionRows; ++row) {
        LONG tenths = 0;
        if (!RowTenths(dialog, row, &tenths)) return row;
        ShowRowTenths(dialog, row, tenths);
    }
    return kPositionRows;
}

static void EnableRow(HWND dialog, DWORD row, BOOL enable) {
    const PositionRowIds& ids = kPositionRowIds[row];
    for (int id : {ids.label, ids.edit, ids.spin, ids.range})
        EnableWindow(GetDlgItem(dialog, id), enable);
}

// Characters of a tenths field: digits, one sign, one point and backspace. The limit of the
// edit is moved (TenthsKeyLimit) so that a second sign or point is refused while the text is full.
static BOOL FilterTenthsKey(HWND edit, WPARAM key) {
    UINT character = static_cast<UINT>(key);
    if (!NumericKeyAllowed(NUMERIC_TENTHS, character)) return FALSE;
    char text[32] = "";
    GetWindowTextA(edit, text, sizeof text);
    DWORD current = static_cast<DWORD>(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0));
    DWORD limit = TenthsKeyLimit(text, kPositionTextLimit, current, character);
    if (limit != current) SendMessageA(edit, EM_LIMITTEXT, limit, 0);
    return TRUE;
}

static LRESULT CALLBACK TenthsEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    int row = RowOfControl(GetDlgCtrlID(edit));
    WNDPROC original = row >= 0 ? g_editProc[row] : NULL;
    if (!original) return DefWindowProcA(edit, message, wParam, lParam);
    HWND dialog = GetParent(edit);
    switch (message) {
        case WM_CHAR:
            if (!FilterTenthsKey(edit, wParam)) return 0;
            break;
        case WM_RBUTTONDOWN:
            // A right click in the first row that is not valid takes the user to it.
            if (FirstInvalidRow(dialog) == static_cast<DWORD>(row)) {
                SetFocus(edit);
                SelectAllText(edit);
            }
            break;
    }
    return CallWindowProcA(original, edit, message, wParam, lParam);
}

static void InitPositionAdjustmentDialog(HWND dialog) {
    for (DWORD row = 0; row < kPositionRows; ++row) {
        HWND edit = RowEdit(dialog, row);
        SendMessageA(edit, EM_LIMITTEXT, kPositionTextLimit, 0);
        SendDlgItemMessageA(dialog, kPositionRowIds[row].spin, UDM_SETRANGE32,
                            static_cast<WPARAM>(kPositionMin), kPositionMax);
        g_editProc[row] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TenthsEditProc)));
        ShowRowTenths(dialog, row, 0);
        if (row >= 2) EnableRow(dialog, row, FALSE);
    }
    g_spinStep = 0;
    DeviceConfigRecord config;
    BOOL configRead = ReadDeviceConfig(&config);
    if (configRead) {
        DWORD cassettes = config.dwNumCassette < 4 ? config.dwNumCassette : 4;
        for (DWORD c = 1; c <= cassettes; ++c) EnableRow(dialog, c, TRUE);
        if (config.dwDuplex) EnableRow(dialog, 5, TRUE);
    }
    BYTE reply[kPositionAdjustmentReadCapacity] = {};
    DWORD size = sizeof reply;
    BOOL positionsRead = ReadPositionAdjustment(reply, &size);
    if (positionsRead) {
        PositionAdjustmentRecord record;
        std::memcpy(&record, reply, sizeof record);  // a shorter reply leaves zeros
        const SHORT values[kPositionRows] = {record.sManualTray, record.sCassette1,
                                             record.sCassette2,  record.sCassette3,
                                             record.sCassette4,  record.sDuplex};
        for (DWORD row = 0; row < kPositionRows; ++row) {
            char text[32];
            FormatTenths(text, sizeof text, values[row] / 10.0);
            SetWindowTextA(RowEdit(dialog, row), text);
            SendDlgItemMessageA(dialog, kPositionRowIds[row].spin, UDM_SETPOS32, 0, values[row]);
            g_acceptedTenths[row] = values[row];
        }
    }
    if (!configRead || !positionsRead) FailDialogRead(dialog, SW_KEY_POSITION_READ);
}

static void RestoreEdits(HWND dialog) {
    for (DWORD row = 0; row < kPositionRows; ++row) {
        if (!g_editProc[row]) continue;
        SetWindowLongPtrA(RowEdit(dialog, row), GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(g_editProc[row]));
        g_editProc[row] = NULL;
    }
}

// The final notification of a spin click: the row's number moved by the step, within the
// range; a text that is no number in the range falls back to the row's last valid value.
static void OnSpinDone(HWND dialog, DWORD row) {
    LONG tenths = 0;
    if (RowTenths(dialog, row, &tenths)) {
        tenths += g_spinStep;
        if (tenths < kPositionMin) tenths = kPositionMin;
        if (tenths > kPositionMax) tenths = kPositionMax;
    } else {
        tenths = g_acceptedTenths[row];
    }
    g_spinStep = 0;
    ShowRowTenths(dialog, row, tenths);
}

static void WarnRow(HWND dialog, DWORD row) {
    char title[64] = "", text[256] = "";
    LoadStringA(g_sw.hInstance, IDS_SW_POSITION_TITLE, title, sizeof title);
    LoadStringA(g_sw.hInstance, IDS_SW_POSITION_RANGE, text, sizeof text);
    MessageBoxA(dialog, text, title, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    HWND edit = RowEdit(dialog, row);
    SetFocus(edit);
    SelectAllText(edit);
}

// TRUE when the dialog may close: every row holds a number in the range (the first that does
// not gets the warning and the focus) and the six values have been written.
static BOOL WritePositionAdjustmentDialog(HWND dialog) {
    DWORD bad = TidyRows(dialog);
    if (bad < kPositionRows) {
        WarnRow(dialog, bad);
        return FALSE;
    }
    PositionAdjustmentRecord record = {};
    record.dwSize = sizeof record;
    SHORT* values[kPositionRows] = {&record.sManualTray, &record.sCassette1, &record.sCassette2,
                                    &record.sCassette3,  &record.sCassette4, &record.sDuplex};
    for (DWORD row = 0; row < kPositionRows; ++row)
        *values[row] = static_cast<SHORT>(g_acceptedTenths[row]);
    DWORD size = sizeof record;
    if (!WritePositionAdjustment(&record, &size)) ShowOperationError(dialog, SW_KEY_POSITION_WRITE);
    return TRUE;
}

INT_PTR CALLBACK PositionAdjustmentDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitPositionAdjustmentDialog(dialog);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_DESTROY:
            RestoreEdits(dialog);
            return FALSE;
        case WM_HELP:
        case WM_CONTEXTMENU:
            return HandleDialogHelp(dialog, message, wParam, lParam, IDD_SW_PRINT_POSITION,
                                    FALSE);
        case WM_NOTIFY: {
            const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header && header->code == UDN_DELTAPOS &&
                RowOfControl(static_cast<int>(header->idFrom)) >= 0)
                g_spinStep = reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta;
            return FALSE;
        }
        case WM_VSCROLL: {
            int row = RowOfControl(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            if (row < 0) return FALSE;
            if (LOWORD(wParam) == SB_ENDSCROLL) OnSpinDone(dialog, static_cast<DWORD>(row));
            return TRUE;
        }
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            switch (id) {
                case IDOK:
                    if (WritePositionAdjustmentDialog(dialog)) EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 2);
                    return TRUE;
                case IDC_SW_POSITION_HELP:
                    ShowDialogTopic(dialog, 5010);
                    return TRUE;
            }
            int row = RowOfControl(id);
            if (row >= 0 && id == kPositionRowIds[row].edit &&
                (HIWORD(wParam) == EN_SETFOCUS || HIWORD(wParam) == EN_KILLFOCUS))
                TidyRows(dialog);
            return FALSE;
        }
    }
    return FALSE;
}
