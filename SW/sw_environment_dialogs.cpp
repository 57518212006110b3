// The environment settings dialog (120): when the window shows itself, how the printer is
// watched, which sounds play, whether the window stays on top and whether the printer is told
// the time; and the consumables information dialog (121): the state of each toner cartridge,
// drum cartridge and the waste toner container as a picture, a mark and a text.
#include "job_request_codes.h"
#include "status_manager_names.h"
#include "sw.h"

// ---- environment settings -------------------------------------------------------------------

// The working copies of dialog 120, taken when it opens; only OK moves them into the window's
// settings and the registry.
typedef struct EnvironmentCopies {
    DWORD showing, soundMessage, statusSense, alwaysOnTop, timeNotify;
} EnvironmentCopies;
static EnvironmentCopies g_environment;

// One radio of a setting and the value it stands for.
typedef struct SettingRadio {
    int control;
    DWORD* value;
    DWORD setting;
} SettingRadio;

static const SettingRadio kEnvironmentRadios[] = {
    {IDC_ENV_SHOW_AT_PRINT, &g_environment.showing, 1},
    {IDC_ENV_SHOW_ON_ERROR, &g_environment.showing, 2},
    {IDC_ENV_SHOW_NEVER, &g_environment.showing, 0},
    {IDC_ENV_WATCH_ALWAYS, &g_environment.statusSense, 1},
    {IDC_ENV_WATCH_PRINTING, &g_environment.statusSense, 0},
    {IDC_ENV_WATCH_SHOWN, &g_environment.statusSense, 2},
    {IDC_ENV_SOUND_ALL, &g_environment.soundMessage, 0},
    {IDC_ENV_SOUND_ERROR, &g_environment.soundMessage, 1},
    {IDC_ENV_SOUND_NONE, &g_environment.soundMessage, 2},
};

// The radio of each group that a value outside the group's own selects.
static int ShowingRadio(DWORD value) {
    return value == 0 ? IDC_ENV_SHOW_NEVER : value == 2 ? IDC_ENV_SHOW_ON_ERROR : IDC_ENV_SHOW_AT_PRINT;
}
static int StatusSenseRadio(DWORD value) {
    return value == 1 ? IDC_ENV_WATCH_ALWAYS : value == 0 ? IDC_ENV_WATCH_PRINTING : IDC_ENV_WATCH_SHOWN;
}
static int SoundRadio(DWORD value) {
    return value == 1 ? IDC_ENV_SOUND_ERROR : value == 2 ? IDC_ENV_SOUND_NONE : IDC_ENV_SOUND_ALL;
}

static void EnableControls(HWND dialog, int first, int last, BOOL enable) {
    for (int id = first; id <= last; ++id)
        if (HWND control = GetDlgItem(dialog, id)) EnableWindow(control, enable);
}

static void InitEnvironmentDialog(HWND dialog) {
    g_environment.showing = g_sw.showing;
    g_environment.soundMessage = g_sw.soundMessage;
    g_environment.statusSense = g_sw.statusSense;
    g_environment.alwaysOnTop = g_sw.alwaysOnTop;
    CheckRadioButton(dialog, IDC_ENV_SHOW_NEVER, IDC_ENV_SHOW_ON_ERROR,
                     ShowingRadio(g_environment.showing));
    CheckDlgButton(dialog, IDC_ENV_ALWAYS_ON_TOP, g_environment.alwaysOnTop ? BST_CHECKED : BST_UNCHECKED);
    CheckRadioButton(dialog, IDC_ENV_WATCH_ALWAYS, IDC_ENV_WATCH_SHOWN,
                     StatusSenseRadio(g_environment.statusSense));
    CheckRadioButton(dialog, IDC_ENV_SOUND_ALL, IDC_ENV_SOUND_NONE,
                     SoundRadio(g_environment.soundMessage));
    // A value outside its group counts as the one its radio stands for ("Showing" 5 is 1).
    for (const SettingRadio& radio : kEnvironmentRadios)
        if (IsChecked(dialog, radio.control)) *radio.value = radio.setting;
    // Sounds need a wave output device; a printer reached through a network path is watched
    // by the computer that shares it.
    EnableControls(dialog, IDC_ENV_SOUND_GROUP, IDC_ENV_SOUND_NONE, g_sw.waveDevices != 0);
    EnableControls(dialog, IDC_ENV_WATCH_GROUP, IDC_ENV_WATCH_SHOWN,
                   GetPortKind() != SW_PORT_NETWORK_PATH);
    ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswTimeNotify, &g_environment.timeNotify, 0);
    CheckDlgButton(dialog, IDC_ENV_TIME_NOTIFY, g_environment.timeNotify ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, IDC_ENV_TIME_NOTIFY), IsChecked(dialog, IDC_ENV_WATCH_ALWAYS));
}

static void OnEnvironmentClick(HWND dialog, int control) {
    for (const SettingRadio& radio : kEnvironmentRadios)
        if (radio.control == control) *radio.value = radio.setting;
    switch (control) {
        case IDC_ENV_ALWAYS_ON_TOP:
            g_environment.alwaysOnTop = IsChecked(dialog, IDC_ENV_ALWAYS_ON_TOP);
            break;
        case IDC_ENV_WATCH_ALWAYS:
        case IDC_ENV_WATCH_PRINTING:
        case IDC_ENV_WATCH_SHOWN:
            // The printer is told the time only while it is always watched; the check mark
            // stays as it is.
            EnableWindow(GetDlgItem(dialog, IDC_ENV_TIME_NOTIFY), control == IDC_ENV_WATCH_ALWAYS);
            break;
        case IDC_ENV_TIME_NOTIFY:
            // Kept in the working copy: a Cancel leaves the window as it was.
            g_environment.timeNotify = IsChecked(dialog, IDC_ENV_TIME_NOTIFY);
            break;
    }
}

static void ApplyEnvironment(HWND dialog) {
    g_sw.showing = g_environment.showing;
    g_sw.soundMessage = g_environment.soundMessage;
    g_sw.statusSense = g_environment.statusSense;
    g_sw.alwaysOnTop = g_environment.alwaysOnTop;
    // The writes are not checked: a value that does not write keeps its default next time.
    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswShowing, g_environment.showing);
    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswSoundMessage, g_environment.soundMessage);
    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswStatusSense, g_environment.statusSense);
    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswAlwaysOnTop, g_environment.alwaysOnTop);
    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswTimeNotify, g_environment.timeNotify);
    g_sw.timeNotify =
        g_environment.statusSense == 1 && IsChecked(dialog, IDC_ENV_TIME_NOTIFY) ? 1 : 0;
    SendJobRequest(JOB_REQUEST_TIME_NOTIFICATION, g_sw.timeNotify);
}

INT_PTR CALLBACK EnvironmentDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitEnvironmentDialog(dialog);
            CentreDialog(GetParent(dialog), dialog);
            return TRUE;
        case WM_HELP:
        case WM_CONTEXTMENU:
            return HandleDialogHelp(dialog, message, wParam, lParam, IDD_SW_ENVIRONMENT, TRUE);
        case WM_COMMAND: {
            int control = LOWORD(wParam);
            switch (control) {
                case IDOK:
                    ApplyEnvironment(dialog);
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 2);
                    return TRUE;
                case IDC_ENV_HELP:
                    ShowHelp(dialog, HELP_CONTEXT, HELP_TOPIC_ENVIRONMENT);
                    return TRUE;
            }
            if (HIWORD(wParam) == BN_CLICKED) OnEnvironmentClick(dialog, control);
            return TRUE;
        }
    }
    return FALSE;
}

// ---- consumables information ----------------------------------------------------------------

// The masks of ConsumablesStatusRecord by their offset.
enum ConsumablesMask { MASK_00, MASK_04, MASK_08, MASK_0C, MASK_10, MASK_14, MASK_18, MASK_1C, MASK_20 };

// One row of dialog 121: its item bit, its controls and, for a toner, its two pictures.
typedef struct ConsumableRow {
    DWORD bit;
    int pictureControl;  // 0: no picture (drums, waste toner)
    int markControl;
    int textControl;
    WORD normalPicture, nearEndPicture;
    BOOL waste;
} ConsumableRow;

// The transparent colour of a picture: magenta, but blue for the magenta toner's own two,
// which use magenta itself.
static COLORREF KeyColourOf(WORD picture) {
    return picture == IDB_TONER_MAGENTA || picture == IDB_TONER_MAGENTA_NEAR_END ? RGB(0, 0, 255)
                                                                                 : RGB(255, 0, 255);
}

static const ConsumableRow kConsumableRows[kConsumableRowCount] = {
    {CONSUMABLE_TONER_BLACK, 2522, 2523, 1080, IDB_TONER_BLACK, IDB_TONER_BLACK_NEAR_END, FALSE},
    {CONSUMABLE_TONER_CYAN, 2526, 2527, 1077, IDB_TONER_CYAN, IDB_TONER_CYAN_NEAR_END, FALSE},
    {CONSUMABLE_TONER_MAGENTA, 2528, 2529, 1078, IDB_TONER_MAGENTA, IDB_TONER_MAGENTA_NEAR_END, FALSE},
    {CONSUMABLE_TONER_YELLOW, 2524, 2525, 1079, IDB_TONER_YELLOW, IDB_TONER_YELLOW_NEAR_END, FALSE},
    {CONSUMABLE_DRUM_BLACK, 0, 2530, 1285, 0, 0, FALSE},
    {CONSUMABLE_DRUM_CYAN, 0, 2533, 1284, 0, 0, FALSE},
    {CONSUMABLE_DRUM_MAGENTA, 0, 2532, 1283, 0, 0, FALSE},
    {CONSUMABLE_DRUM_YELLOW, 0, 2531, 1282, 0, 0, FALSE},
    {CONSUMABLE_WASTE_TONER, 0, 2535, 1289, 0, 0, TRUE},
};

static BOOL AnySet(const ConsumablesStatusRecord* record, DWORD bit,
                   std::initializer_list<ConsumablesMask> masks) {
    for (ConsumablesMask mask : masks)
        if (record->dwMask[mask] & bit) return TRUE;
    return FALSE;
}

static ConsumableRowState TonerState(const ConsumableRow& row, const ConsumablesStatusRecord* r) {
    if (AnySet(r, row.bit, {MASK_10, MASK_14})) return {IDB_TONER_UNKNOWN, 0, IDS_CONSUMABLE_NOT_SET};
    if (AnySet(r, row.bit, {MASK_08})) return {IDB_TONER_EMPTY, IDB_REPLACE_MARK, IDS_CONSUMABLE_REPLACE};
    if (AnySet(r, row.bit, {MASK_04, MASK_1C, MASK_20, MASK_18}))
        return {IDB_TONER_EMPTY, 0, IDS_CONSUMABLE_UNUSABLE};
    if (AnySet(r, row.bit, {MASK_00})) return {row.nearEndPicture, 0, IDS_CONSUMABLE_NEAR_END};
    return {row.normalPicture, 0, IDS_CONSUMABLE_USABLE};
}

static ConsumableRowState CartridgeState(const ConsumableRow& row, const ConsumablesStatusRecord* r) {
    if (AnySet(r, row.bit, {MASK_10}))
        return {0, 0, row.waste ? UINT(IDS_WASTE_NOT_SET) : UINT(IDS_CONSUMABLE_NOT_SET)};
    if (AnySet(r, row.bit, {MASK_04, MASK_08}))
        return {0, IDB_REPLACE_MARK, row.waste ? UINT(IDS_WASTE_REPLACE) : UINT(IDS_CONSUMABLE_REPLACE)};
    if (AnySet(r, row.bit, {MASK_00})) return {0, 0, IDS_CONSUMABLE_NEAR_END};
    return {0, 0, IDS_CONSUMABLE_USABLE};
}

BOOL ConsumableRowStateOf(DWORD row, const ConsumablesStatusRecord* record,
                          ConsumableRowState* state) {
    if (row >= kConsumableRowCount || !state) return FALSE;
    const ConsumableRow& r = kConsumableRows[row];
    if (!record)
        *state = {r.pictureControl ? WORD(IDB_TONER_UNKNOWN) : WORD(0), 0, IDS_CONSUMABLE_UNKNOWN};
    else
        *state = r.pictureControl ? TonerState(r, record) : CartridgeState(r, record);
    return TRUE;
}

// What dialog 121 shows, set when it opens and drawn on each paint.
static ConsumableRowState g_consumableStates[kConsumableRowCount];

static void InitConsumablesDialog(HWND dialog, BOOL* readFailed) {
    ConsumablesStatusRecord record = {};
    BOOL read = ReadConsumablesStatus(&record);
    for (DWORD i = 0; i < kConsumableRowCount; ++i) {
        ConsumableRowStateOf(i, read ? &record : NULL, &g_consumableStates[i]);
        char text[256] = "";
        LoadStringA(g_sw.hInstance, g_consumableStates[i].text, text, sizeof text);
        SetDlgItemTextA(dialog, kConsumableRows[i].textControl, text);
    }
    *readFailed = !read;
}

// Draws a picture at the top-left corner of a control's place in the dialog.
static void DrawAtControl(HWND dialog, HDC dc, int control, WORD picture) {
    HWND place = GetDlgItem(dialog, control);
    if (!picture || !place) return;
    RECT r;
    GetWindowRect(place, &r);
    MapWindowPoints(NULL, dialog, reinterpret_cast<POINT*>(&r), 2);
    PAINTSTRUCT at = {};
    at.hdc = dc;
    at.rcPaint = r;
    DrawKeyedImage(dc, picture, &at, KeyColourOf(picture));
}

static void PaintConsumables(HWND dialog) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    if (!dc) return;
    for (DWORD i = 0; i < kConsumableRowCount; ++i) {
        const ConsumableRow& row = kConsumableRows[i];
        if (row.pictureControl)
            DrawAtControl(dialog, dc, row.pictureControl, g_consumableStates[i].picture);
        DrawAtControl(dialog, dc, row.markControl, g_consumableStates[i].mark);
    }
    EndPaint(dialog, &ps);
}

INT_PTR CALLBACK ConsumablesDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            BOOL readFailed = FALSE;
            InitConsumablesDialog(dialog, &readFailed);
            CentreDialog(GetParent(dialog), dialog);
            // The dialog stays usable with every row unknown.
            if (readFailed) ShowOperationError(dialog, SW_OPERATION_KEY_CONSUMABLES_READ);
            return TRUE;
        }
        case WM_ERASEBKGND:
            // Any erase paints the pictures again over the whole dialog.
            InvalidateRect(dialog, NULL, FALSE);
            return FALSE;
        case WM_PAINT:
            PaintConsumables(dialog);
            return TRUE;
        case WM_HELP:
        case WM_CONTEXTMENU:
            return HandleDialogHelp(dialog, message, wParam, lParam, IDD_SW_CONSUMABLES, TRUE);
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 2);
                    return TRUE;
                case IDC_CONSUMABLES_HELP:
                    ShowHelp(dialog, HELP_CONTEXT, HELP_TOPIC_CONSUMABLES);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}
