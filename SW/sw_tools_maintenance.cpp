// The special management mode's way in: the maintenance code dialog (150) and the table that
// turns an accepted code into the dialog it opens. The codes are access codes: they are read
// from the family's "Maintenance" key (one text value per dialog, see kMaintenanceCodes), with
// the built-in codes only where a value is missing, and are never logged or shown. A value that
// is there but can never be typed (empty, not text, longer than the field) closes its dialog.
#include "sw.h"

typedef struct MaintenanceCodeRow {
    LPCSTR valueName;    // under HKLM kMaintenanceKey
    LPCSTR defaultCode;  // when the value is missing
    DWORD dialogId;
} MaintenanceCodeRow;

static const MaintenanceCodeRow kMaintenanceCodes[] = {
    {"LogSave", "5382", IDD_SW_LOG_SAVE},
    {"CustomCassette", "6924", IDD_SW_CUSTOM_CASSETTE},
    {"WarningDisplay2", "8136", IDD_SW_WARNING_DISPLAY_2},
    {"TonerConsumption", "7465", IDD_SW_TONER_CONSUMPTION},
    {"ImageDensity", "2917", IDD_SW_IMAGE_DENSITY},
};
inline constexpr size_t kMaintenanceCodeCount = sizeof kMaintenanceCodes / sizeof kMaintenanceCodes[0];

// The code that dialog 150 accepted, for RunMaintenanceCode.
static char g_maintenanceCode[kMaintenanceCodeMax + 1];

// The codes in force, one per row of kMaintenanceCodes; a row that is not open matches nothing.
typedef struct MaintenanceCodes {
    char code[kMaintenanceCodeCount][kMaintenanceCodeMax + 1];
    BOOL open[kMaintenanceCodeCount];
} MaintenanceCodes;

// One row's code from its value: the built-in code when the value (or the whole key) is missing;
// a value of one to four characters of text is the code; any other value, or one that cannot be
// read, closes the row.
static BOOL ReadMaintenanceCode(HKEY key, const MaintenanceCodeRow* row, LPSTR code, DWORD codeSize) {
    code[0] = '\0';
    char value[kMaintenanceCodeMax + 2] = "";
    DWORD type = 0, size = sizeof value;
    LONG result = key ? RegQueryValueExA(key, row->valueName, NULL, &type, reinterpret_cast<BYTE*>(value), &size)
                      : ERROR_FILE_NOT_FOUND;
    if (result == ERROR_FILE_NOT_FOUND) {
        CopyText(code, codeSize, row->defaultCode);
        return TRUE;
    }
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        WipeBytes(value, sizeof value);
        return FALSE;
    }
    size_t length = 0;
    while (length < size && length < sizeof value && value[length]) ++length;
    BOOL usable = length >= 1 && length <= kMaintenanceCodeMax;
    if (usable) CopyText(code, codeSize, value);
    WipeBytes(value, sizeof value);
    return usable;
}

static void ReadMaintenanceCodes(MaintenanceCodes* codes) {
    HKEY key = NULL;
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMaintenanceKey, 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) key = NULL;
    for (size_t i = 0; i < kMaintenanceCodeCount; ++i) {
        // A key that is there but cannot be read gives no code at all.
        if (opened != ERROR_SUCCESS && opened != ERROR_FILE_NOT_FOUND) {
            codes->code[i][0] = '\0';
            codes->open[i] = FALSE;
            continue;
        }
        codes->open[i] = ReadMaintenanceCode(key, &kMaintenanceCodes[i], codes->code[i], sizeof codes->code[i]);
    }
    if (key) RegCloseKey(key);
}

// The row of a code, or -1.
static int MaintenanceCodeRowOf(LPCSTR text) {
    MaintenanceCodes codes;
    ReadMaintenanceCodes(&codes);
    int row = -1;
    for (size_t i = 0; i < kMaintenanceCodeCount && row < 0; ++i)
        if (codes.open[i] && lstrcmpA(codes.code[i], text) == 0) row = static_cast<int>(i);
    WipeBytes(&codes, sizeof codes);
    return row;
}

static BOOL AcceptMaintenanceCode(HWND dialog) {
    char text[kMaintenanceCodeMax + 1] = "";
    GetDlgItemTextA(dialog, IDC_SW_MAINTENANCE_CODE, text, sizeof text);
    int row = MaintenanceCodeRowOf(text);
    // The log save settings are not for a printer reached through a network path.
    BOOL accepted = row >= 0 && !(kMaintenanceCodes[row].dialogId == IDD_SW_LOG_SAVE &&
                                  GetPortKind() == SW_PORT_NETWORK_PATH);
    if (accepted) CopyText(g_maintenanceCode, sizeof g_maintenanceCode, text);
    WipeBytes(text, sizeof text);
    return accepted;
}

INT_PTR CALLBACK MaintenanceCodeDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
        case WM_INITDIALOG:
            SendDlgItemMessageA(dialog, IDC_SW_MAINTENANCE_CODE, EM_LIMITTEXT, kMaintenanceCodeMax, 0);
            CentreDialog(GetParent(dialog), dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK: {
                    if (AcceptMaintenanceCode(dialog)) {
                        EndDialog(dialog, 1);
                        return TRUE;
                    }
                    char title[64], text[256];
                    if (LoadStringA(g_sw.hInstance, IDS_SW_MAINTENANCE_TITLE, title, sizeof title) > 0 &&
                        LoadStringA(g_sw.hInstance, IDS_SW_MAINTENANCE_NO_MODE, text, sizeof text) > 0)
                        MessageBoxA(dialog, text, title, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 2);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

BOOL RunMaintenanceCode(HWND window) {
    g_maintenanceCode[0] = '\0';
    INT_PTR result = DialogBoxParamA(g_sw.hInstance, MAKEINTRESOURCEA(IDD_SW_MAINTENANCE_CODE), window,
                                     MaintenanceCodeDialog, 0);
    if (result != 1) return FALSE;
    int row = MaintenanceCodeRowOf(g_maintenanceCode);
    WipeBytes(g_maintenanceCode, sizeof g_maintenanceCode);
    if (row < 0) return FALSE;
    RunDialog(g_sw.hInstance, window, kMaintenanceCodes[row].dialogId, 0);
    return TRUE;
}
