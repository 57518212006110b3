// The dialogs that the maintenance codes open: custom cassette (155),
// warning display 2 (156), toner consumption (157), image density (158) and the log save
// settings (151, also opened from the service mode dialog).
#include "sw.h"

#include <cstdio>
#include <cstring>

inline constexpr const char* kPswC1PaperFeed = "dwUseC1PaperFeedSetting";
inline constexpr const char* kPswUserMode = "dwUserModeSetting";
inline constexpr DWORD kUserModeLiftRestriction = 0x200;  // bit 9
inline constexpr DWORD kUserModeNoDrumPause = 0x400;      // bit 10
inline constexpr const char* kNoValueText = "-----";

// ---- the device settings menu item of command 144 ----------------------------------------------

// The device settings menu: the fifth sub-menu of the main window's second menu.
static HMENU DeviceSettingsMenu() {
    HMENU options = g_sw.hMenu ? GetSubMenu(g_sw.hMenu, 1) : NULL;
    return options ? GetSubMenu(options, 4) : NULL;
}

// Adds or removes the menu item while the program runs. CustomCassetteDialog calls this with the
// state of its check box, so repeated calls with the same value must do no harm.
void ShowC1PaperFeedItem(BOOL show) {
    HMENU device = DeviceSettingsMenu();
    if (!device) return;
    if (!show) {
        DeleteMenu(device, IDM_SW_C1_PAPER_FEED, MF_BYCOMMAND);
        if (g_sw.hMain) DrawMenuBar(g_sw.hMain);
        return;
    }
    char text[128];
    if (LoadStringA(g_sw.hInstance, IDS_SW_C1_PAPER_FEED, text, sizeof text) <= 0) return;
    char item[128];
    int count = GetMenuItemCount(device);
    // An item with the same text means the entry is already there, so showing it twice does not
    // add a second one.
    for (int i = 0; i < count; ++i)
        if (GetMenuStringA(device, static_cast<UINT>(i), item, sizeof item, MF_BYPOSITION) > 0 &&
            std::strcmp(item, text) == 0)
            return;
    InsertMenuA(device, 5, MF_BYPOSITION | MF_STRING, IDM_SW_C1_PAPER_FEED, text);
}

// ---- custom cassette (155) and warning display 2 (156) -------------------------------------------

static void EndUserModeDialog(HWND dialog, DWORD mask, DWORD bits, DWORD writeKey, BOOL force) {
    DWORD word = 0;
    // The registry copy is written only after the change succeeded, from the word the call handed
    // back. Callers pass the bit of their mask to set it or 0 to clear it.
    if (ChangeUserModeBits(mask, bits, &word)) {
        if (force) g_sw.force = TRUE;
        WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswUserMode, word);
    } else {
        // After a failure the registry copy and g_sw.force stay as they were. The dialog still
        // closes with result 1, so its result does not tell whether the change was made.
        ShowOperationError(dialog, writeKey);
    }
    EndDialog(dialog, 1);
}

// Two settings share this dialog: box 1221 is the program's own value in the registry, box 1218 is
// bit 9 of the printer's user mode word.
INT_PTR CALLBACK CustomCassetteDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        DWORD feed = 0;
        ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswC1PaperFeed, &feed, 0);
        DWORD word = 0;
        if (ReadUserModeWord(&word)) {
            CheckDlgButton(dialog, 1221, feed ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(dialog, 1218, word & kUserModeLiftRestriction ? BST_CHECKED : BST_UNCHECKED);
        } else {
            // With no word read the boxes do not show the real state, so OK is disabled and only
            // cancelling remains.
            EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
            ShowOperationError(dialog, 28);
        }
        CentreDialog(GetParent(dialog), dialog);
        return TRUE;
    }
    // Enter and Esc pass this test too: Windows sends them as IDOK and IDCANCEL with a
    // notification code of 0, which is BN_CLICKED.
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        // The program's own setting changes even when the printer's write fails.
        BOOL feed = IsChecked(dialog, 1221);
        g_sw.useC1PaperFeed = feed ? 1 : 0;
        WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswC1PaperFeed, g_sw.useC1PaperFeed);
        ShowC1PaperFeedItem(feed);
        // The final FALSE leaves g_sw.force alone, unlike the warning dialog below.
        EndUserModeDialog(dialog, kUserModeLiftRestriction,
                          IsChecked(dialog, 1218) ? kUserModeLiftRestriction : 0, 29, FALSE);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 2);
        return TRUE;
    }
    return FALSE;
}

// The box has the opposite sense of the bit: a word with 0x400 set shows it cleared, and pressing
// OK with it cleared passes 0x400 again. Both places must be turned round together if the meaning
// ever changes.
INT_PTR CALLBACK WarningDisplay2Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        DWORD word = 0;
        if (ReadUserModeWord(&word)) {
            CheckDlgButton(dialog, 1222, word & kUserModeNoDrumPause ? BST_UNCHECKED : BST_CHECKED);
        } else {
            EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
            ShowOperationError(dialog, 30);
        }
        CentreDialog(GetParent(dialog), dialog);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        // The final TRUE sets g_sw.force, but only after the printer accepted the change.
        EndUserModeDialog(dialog, kUserModeNoDrumPause, IsChecked(dialog, 1222) ? 0 : kUserModeNoDrumPause, 31,
                          TRUE);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 2);
        return TRUE;
    }
    return FALSE;
}

// ---- toner consumption (157) and image density (158) -------------------------------------------

void TonerConsumptionText(const BYTE* record, LPSTR out, size_t size) {
    if (!record) {
        std::snprintf(out, size, "%s", kNoValueText);
        return;
    }
    // The value counts hundredths: 1234 becomes " 12.34" and 5 becomes "  0.05". The two-digit
    // remainder keeps its leading zero.
    DWORD percent = TonerUsagePercent(record);
    std::snprintf(out, size, "%3u.%02u", percent / 100, percent % 100);
}

void ImageDensityText(BOOL read, DWORD x, DWORD y, DWORD scale, DWORD divisor, DWORD value, LPSTR out,
                      size_t size) {
    // The dashes are written first, so each early return below leaves them as the result.
    std::snprintf(out, size, "%s", kNoValueText);
    if (!read || x == 0 || y == 0) return;
    DWORD area = (y - 236) * (x - 236);
    // An area below 1000 gives a unit of 0, as does a side of exactly 236. The test on the next
    // line then keeps the dashes and avoids dividing by zero.
    DWORD unit = area / 1000;
    if (divisor == 0 || unit == 0) return;
    // Adding half a unit rounds to the nearest tenth. With x 1236 and y 2236 the area is 2000000
    // and the unit 2000; value 90000, divisor 10 and scale 3 give 27000, then (27000 + 1000) /
    // 2000 = 14, shown as "  1.4". The value is divided before it is scaled, so the remainder of
    // that first division is lost.
    DWORD density = ((value / divisor) * scale + unit / 2) / unit;
    std::snprintf(out, size, "%3u.%u", density / 10, density % 10);
}

static const struct {
    int fieldId;
    DWORD supplyId;
} kTonerFields[] = {
    {1214, SUPPLY_ID_BLACK}, {1215, SUPPLY_ID_YELLOW}, {1216, SUPPLY_ID_MAGENTA}, {1217, SUPPLY_ID_CYAN},
};

INT_PTR CALLBACK TonerConsumptionDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        CentreDialog(GetParent(dialog), dialog);
        // Without a context nothing is read, the fields keep the text of the dialog template and
        // no error is shown.
        if (g_sw.context) {
            BOOL failed = FALSE;
            for (const auto& toner : kTonerFields) {
                // The record belongs to this loop and is freed once its text is made. A missing
                // one shows dashes, and the loop goes on to the other colours.
                BYTE* record = ReadPartRecord(toner.supplyId);
                char text[32];
                TonerConsumptionText(record, text, sizeof text);
                SetDlgItemTextA(dialog, toner.fieldId, text);
                if (record) FreePartRecord(record);
                else failed = TRUE;
            }
            // One message covers all the colours, however many reads failed.
            if (failed) ShowOperationError(dialog, 32);
        }
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 2);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK ImageDensityDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        CentreDialog(GetParent(dialog), dialog);
        // Zeroed so that the values copied into the table below are defined even when the read
        // fails; the read flag then turns each of them into dashes.
        ImageDensityRecord record = {};
        BOOL read = ReadImageDensity(&record);
        const struct {
            int fieldId;
            DWORD value;
        } fields[] = {{1476, record.dwBlack}, {1477, record.dwCyan}, {1478, record.dwMagenta}, {1479, record.dwYellow}};
        for (const auto& field : fields) {
            char text[32];
            ImageDensityText(read, record.dwX, record.dwY, record.dwScale, record.dwDivisor, field.value, text,
                             sizeof text);
            SetDlgItemTextA(dialog, field.fieldId, text);
        }
        if (!read) ShowOperationError(dialog, 33);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 2);
        return TRUE;
    }
    return FALSE;
}

// ---- log save settings (151) ----------------------------------------------------------------------

typedef struct LogSaveRow {
    // The control ids, request codes and string ids of one log. The functions below work from a
    // row alone, so both logs share the same code.
    int pathId, startId, stopId, browseId, stateId;
    DWORD readCode, writeCode;
    UINT filterText, filterPattern, defaultExtension;
} LogSaveRow;

static const LogSaveRow kLogSaveRows[] = {
    {1401, 1346, 1347, 1403, 1345, DEVREQ_READ_INTERNAL_LOG_STATE, DEVREQ_WRITE_INTERNAL_LOG_STATE, 7519, 7517, 7513},
    {1405, 1327, 1328, 1406, 1326, DEVREQ_READ_MESSAGE_LOG_STATE, DEVREQ_WRITE_MESSAGE_LOG_STATE, 7520, 7518, 7514},
};
inline constexpr DWORD LOG_STATE_STOPPED = 0;
inline constexpr DWORD kLogPathBuffer = 520;  // characters of the printer's path, with the zero
// The edit limit holds back typing only. A path set by the program, from the printer or the save
// dialog, can be longer, which is why StartLog cuts again at kLogPathSent.
inline constexpr DWORD kLogPathTyped = 255;
inline constexpr DWORD kLogPathSent = 259;

// The control sets of a row.
inline constexpr DWORD LOG_CONTROLS_NONE = 0;
inline constexpr DWORD LOG_CONTROLS_RECORDING = 1;
inline constexpr DWORD LOG_CONTROLS_STOPPED = 2;

// Recording enables only the stop button; stopped enables the path, start and browse controls;
// LOG_CONTROLS_NONE disables all four, for a log whose state could not be read or changed.
static void SetLogRowState(HWND dialog, const LogSaveRow* row, DWORD controls, UINT stateText) {
    BOOL stopped = controls == LOG_CONTROLS_STOPPED;
    EnableWindow(GetDlgItem(dialog, row->pathId), stopped);
    EnableWindow(GetDlgItem(dialog, row->startId), stopped);
    EnableWindow(GetDlgItem(dialog, row->browseId), stopped);
    EnableWindow(GetDlgItem(dialog, row->stopId), controls == LOG_CONTROLS_RECORDING);
    char text[64] = "";
    LoadStringA(g_sw.hInstance, stateText, text, sizeof text);
    SetDlgItemTextA(dialog, row->stateId, text);
}

static BOOL OpenLogRow(HWND dialog, const LogSaveRow* row) {
    SendDlgItemMessageA(dialog, row->pathId, EM_LIMITTEXT, kLogPathTyped, 0);
    DWORD state = 0, length = 0;
    char path[kLogPathBuffer] = "";
    // A failed read empties the path and locks the row, and the FALSE lets LogSaveDialog report
    // both rows with one message.
    if (!ReadLogState(row->readCode, &state, path, &length)) {
        SetDlgItemTextA(dialog, row->pathId, "");
        SetLogRowState(dialog, row, LOG_CONTROLS_NONE, IDS_SW_LOG_STOPPED);
        return FALSE;
    }
    SetDlgItemTextA(dialog, row->pathId, path);
    // A state other than LOG_STATE_RECORDING counts as stopped.
    if (state == LOG_STATE_RECORDING) SetLogRowState(dialog, row, LOG_CONTROLS_RECORDING, IDS_SW_LOG_RECORDING);
    else SetLogRowState(dialog, row, LOG_CONTROLS_STOPPED, IDS_SW_LOG_STOPPED);
    return TRUE;
}

// The first bytes of a text that make at most limit bytes without cutting a character.
static DWORD WholeCharactersWithin(LPCSTR text, DWORD limit) {
    DWORD length = 0;
    for (LPCSTR c = text; *c;) {
        LPCSTR next = CharNextA(c);
        DWORD width = static_cast<DWORD>(next - c);
        // A character is taken whole or not at all: with a limit of 259, 258 single bytes followed
        // by a two-byte character give 258. The test for a width of 0 keeps the loop from standing
        // still.
        if (width == 0 || length + width > limit) break;
        length += width;
        c = next;
    }
    return length;
}

// Sends the path with the recording state and switches the row according to the answer.
static void StartLog(HWND dialog, const LogSaveRow* row) {
    char path[kLogPathBuffer] = "";
    GetDlgItemTextA(dialog, row->pathId, path, sizeof path);
    DWORD length = WholeCharactersWithin(path, kLogPathSent);
    path[length] = '\0';
    if (WriteLogState(row->writeCode, LOG_STATE_RECORDING, path, length)) {
        SetLogRowState(dialog, row, LOG_CONTROLS_RECORDING, IDS_SW_LOG_RECORDING);
        // The start button that had the focus is now disabled, and a disabled control takes no
        // keys, so the focus moves to the button that can be used next.
        SetFocus(GetDlgItem(dialog, row->stopId));
        return;
    }
    // A start the printer refused must not leave it half recording.
    WriteLogState(row->writeCode, LOG_STATE_STOPPED, "", 0);
    // The whole row stays locked after a refusal. Rows are read only when the dialog opens, so
    // another try needs the dialog to be opened again.
    SetLogRowState(dialog, row, LOG_CONTROLS_NONE, IDS_SW_LOG_STOPPED);
    ShowOperationError(dialog, 64);
}

static void StopLog(HWND dialog, const LogSaveRow* row) {
    if (WriteLogState(row->writeCode, LOG_STATE_STOPPED, "", 0)) {
        SetLogRowState(dialog, row, LOG_CONTROLS_STOPPED, IDS_SW_LOG_STOPPED);
        SetFocus(GetDlgItem(dialog, row->startId));
        return;
    }
    // The same lock as LOG_CONTROLS_NONE, but done by hand because SetLogRowState would also
    // replace the state text. After a failed stop that text must not claim the log has stopped.
    EnableWindow(GetDlgItem(dialog, row->pathId), FALSE);
    EnableWindow(GetDlgItem(dialog, row->startId), FALSE);
    EnableWindow(GetDlgItem(dialog, row->browseId), FALSE);
    EnableWindow(GetDlgItem(dialog, row->stopId), FALSE);
    ShowOperationError(dialog, 64);
}

// Splits at the last backslash, which goes to neither part: "C:\logs\a.txt" gives "C:\logs" and
// "a.txt". A text that ends in a backslash gives an empty file name. The folder size must not be
// 0.
void SplitLogPath(LPCSTR text, LPSTR folder, size_t folderSize, LPSTR file, size_t fileSize) {
    LPCSTR last = NULL;
    // Stepping by characters matters: in some double-byte code pages the second byte of a
    // character has the value of a backslash, and a plain byte search would split there.
    for (LPCSTR c = text; *c; c = CharNextA(c))
        if (*c == '\\') last = c;
    if (!last) {
        CopyText(folder, folderSize, "");
        CopyText(file, fileSize, text);
        return;
    }
    size_t length = static_cast<size_t>(last - text);
    // A folder too long for its buffer is cut to fit, leaving room for the zero.
    if (length >= folderSize) length = folderSize - 1;
    std::memcpy(folder, text, length);
    folder[length] = '\0';
    CopyText(file, fileSize, last + 1);
}

static void BrowseLog(HWND dialog, const LogSaveRow* row) {
    char text[kLogPathBuffer] = "", folder[kLogPathBuffer] = "", file[MAX_PATH] = "";
    GetDlgItemTextA(dialog, row->pathId, text, sizeof text);
    SplitLogPath(text, folder, sizeof folder, file, sizeof file);
    char title[64] = "", filterText[128] = "", pattern[32] = "", extension[16] = "";
    LoadStringA(g_sw.hInstance, IDS_SW_LOG_SAVE_TITLE, title, sizeof title);
    LoadStringA(g_sw.hInstance, row->filterText, filterText, sizeof filterText);
    LoadStringA(g_sw.hInstance, row->filterPattern, pattern, sizeof pattern);
    LoadStringA(g_sw.hInstance, row->defaultExtension, extension, sizeof extension);
    // The filter: its text, a zero, its pattern and two zeros.
    char filter[sizeof filterText + sizeof pattern + 2] = {};
    // The offset counts the zero after the text, so the pattern starts right behind it. The array
    // is zeroed and two bytes larger than both sources, which supplies the closing zeros even at
    // full length.
    size_t at = std::strlen(filterText) + 1;
    std::memcpy(filter, filterText, at);
    std::memcpy(filter + at, pattern, std::strlen(pattern));
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    // NULL leaves the choice of the starting folder to Windows when the field names none.
    ofn.lpstrInitialDir = folder[0] ? folder : NULL;
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = extension;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_LONGNAMES;
    BOOL chosen = GetSaveFileNameA(&ofn);
    // A name that Windows finds invalid makes the dialog fail before it opens. The second call,
    // with an empty name, still lets the user choose; a plain cancel does not come here.
    if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
        file[0] = '\0';
        chosen = GetSaveFileNameA(&ofn);
    }
    // On success the buffer holds the full path in place of the file name. Nothing is sent to the
    // printer until the start button is pressed.
    if (chosen) SetDlgItemTextA(dialog, row->pathId, file);
}

INT_PTR CALLBACK LogSaveDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        CentreDialog(GetParent(dialog), dialog);
        BOOL read = TRUE;
        // The call stands before the && so that the second row is opened even when the first one
        // failed.
        for (const LogSaveRow& row : kLogSaveRows) read = OpenLogRow(dialog, &row) && read;
        if (!read) ShowOperationError(dialog, 63);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    int command = LOWORD(wParam);
    for (const LogSaveRow& row : kLogSaveRows) {
        if (command == row.startId) StartLog(dialog, &row);
        else if (command == row.stopId) StopLog(dialog, &row);
        else if (command == row.browseId) BrowseLog(dialog, &row);
        else continue;
        return TRUE;
    }
    if (command == IDCANCEL || command == IDOK) {
        EndDialog(dialog, command == IDOK ? 1 : 2);
        return TRUE;
    }
    return FALSE;
}
