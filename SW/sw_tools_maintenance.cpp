// The special management mode's way in: the maintenance code dialog (150) and the table that
// turns an accepted code into the dialog it opens. The codes are access codes: they are read
// from the family's "Maintenance" key (one text value per dialog, see kMaintenanceCodes), with
// the built-in codes only where a value is missing, and are never logged or shown.
#include "sw.h"

typedef struct MaintenanceCodeRow {
    LPCSTR valueName;    // under HKLM kMaintenanceKey
    LPCSTR defaultCode;  // when the value is missing, empty or not text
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

// The codes in force, one per row of kMaintenanceCodes.
typedef struct MaintenanceCodes {
    char code[kMaintenanceCodeCount][kMaintenanceCodeMax + 1];
} MaintenanceCodes;

static void ReadMaintenanceCodes(MaintenanceCodes* codes) {
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMaintenanceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) key = NULL;
    for (size_t i = 0; i < kMaintenanceCodeCount; ++i) {
        char value[kMaintenanceCodeMax + 1] = "";
        DWORD type = 0, size = sizeof value;
        BOOL read = key && RegQueryValueExA(key, kMaintenanceCodes[i].valueName, NULL, &type,
                                            reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                    type == REG_SZ;
        value[size < sizeof value ? size : sizeof value - 1] = '\0';
        // A code longer than the field takes, or an empty one, would lock the mode or open it
        // to an empty entry: the built-in code stays then.
        CopyText(codes->code[i], sizeof codes->code[i], read && value[0] ? value : kMaintenanceCodes[i].defaultCode);
    }
    if (key) RegCloseKey(key);
}

// The row of a code, or -1.
static int MaintenanceCodeRowOf(LPCSTR text) {
    MaintenanceCodes codes;
    ReadMaintenanceCodes(&codes);
    int row = -1;
    for (size_t i = 0; i < kMaintenanceCodeCount && row < 0; ++i)
        if (lstrcmpA(codes.code[i], text) == 0) row = static_cast<int>(i);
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
