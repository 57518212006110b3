// The device settings dialogs of the printer's own behaviour: sleep (141), calibration timer
// (142), warning display (143), job cancel key (148) and print position adjustment (149). Each
// reads its values when it opens (a failed read shows its warning and disables OK), writes them
// on OK (ending with 1 also when the write failed) and writes nothing on Cancel.
#include "sw.h"

#include <cstdio>

BOOL ShowDialogTopic(HWND dialog, DWORD topic) {
    return ShowHelp(dialog, HELP_CONTEXT, topic);
}

// Called when a dialog cannot read its values from the printer. The controls then hold only the
// defaults set beforehand, so with OK disabled those defaults cannot be written over the printer's
// real settings; Cancel still works.
void FailDialogRead(HWND dialog, DWORD key) {
    ShowOperationError(dialog, key);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
}

void CheckButton(HWND dialog, int id, BOOL checked) {
    CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void EnableControl(HWND dialog, int id, BOOL enable) {
    EnableWindow(GetDlgItem(dialog, id), enable);
}

// Deals with what the settings dialogs have in common: help requests, Cancel and the help button.
// TRUE means the message is finished and the dialog procedure must return *result; on FALSE
// *result is untouched and the caller handles the message itself. WM_INITDIALOG and IDOK come back
// as FALSE, so each dialog supplies its own.
BOOL HandleSettingsFrame(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, DWORD dialogId,
                         int helpButton, DWORD helpTopic, INT_PTR* result) {
    if (message == WM_HELP || message == WM_CONTEXTMENU) {
        *result = HandleDialogHelp(dialog, message, wParam, lParam, dialogId, FALSE);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    int id = LOWORD(wParam);
    // Esc and the close box also arrive as IDCANCEL. The dialog ends with 2, which the caller can
    // tell from the 1 that OK gives.
    if (id == IDCANCEL) {
        EndDialog(dialog, 2);
        *result = TRUE;
        return TRUE;
    }
    // A helpButton of 0 stands for a dialog without a help button. The test keeps commands with id
    // 0 from being taken for it.
    if (helpButton && id == helpButton) {
        ShowDialogTopic(dialog, helpTopic);
        *result = TRUE;
        return TRUE;
    }
    return FALSE;
}

// GetParent gives NULL for an overlapped window even when it has an owner, so the owner is asked
// for separately in that case.
void CentreOverOwner(HWND dialog) {
    HWND parent = GetParent(dialog);
    CentreDialog(parent ? parent : GetWindow(dialog, GW_OWNER), dialog);
}

// ---- sleep (141) ------------------------------------------------------------------------------

DWORD SleepTimeIndex(DWORD minutes) {
    // Picks the first entry that is not shorter than the request, so a time between two entries is
    // rounded up to the longer one. This depends on kSleepMinutes being in ascending order. A time
    // longer than every entry falls through to the fixed index below, which must be kept in step
    // if the table changes.
    for (DWORD i = 0; i < std::size(kSleepMinutes); ++i)
        if (kSleepMinutes[i] >= minutes) return i;
    return 3;  // 30 minutes
}

static void EnableSleepTime(HWND dialog, BOOL enable) {
    EnableControl(dialog, IDC_SW_SLEEP_LABEL, enable);
    EnableControl(dialog, IDC_SW_SLEEP_TIME, enable);
    EnableControl(dialog, IDC_SW_SLEEP_UNIT, enable);
}

static void InitSleepDialog(HWND dialog) {
    HWND combo = GetDlgItem(dialog, IDC_SW_SLEEP_TIME);
    // The rows are added in the order of kSleepMinutes, because WriteSleepDialog uses the selected
    // row number directly as an index into that array.
    for (DWORD minutes : kSleepMinutes) {
        char text[16];
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(minutes));
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // The defaults, 30 minutes with sleep in use, go in before the read so that a failed read
    // still leaves the dialog showing a complete state.
    SendMessageA(combo, CB_SETCURSEL, SleepTimeIndex(30), 0);
    CheckButton(dialog, IDC_SW_SLEEP_USE, TRUE);
    DWORD word = 0, size = sizeof word;
    if (!ReadSleepWord(&word, &size)) {
        FailDialogRead(dialog, SW_KEY_SLEEP_READ);
        return;
    }
    // The word carries the minutes and the off flag together. The flag has to be removed before
    // the lookup, or it would be counted as part of the minutes. The stored time is still selected
    // when sleep is off, only greyed.
    if (word & SLEEP_WORD_OFF) {
        CheckButton(dialog, IDC_SW_SLEEP_USE, FALSE);
        EnableSleepTime(dialog, FALSE);
        word &= ~SLEEP_WORD_OFF;
    }
    SendMessageA(combo, CB_SETCURSEL, SleepTimeIndex(word), 0);
}

static void WriteSleepDialog(HWND dialog) {
    LRESULT index = SendDlgItemMessageA(dialog, IDC_SW_SLEEP_TIME, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives CB_ERR, which is -1, when no row is selected; the range check turns that
    // into 30 minutes instead of indexing outside the array.
    DWORD word = index >= 0 && static_cast<size_t>(index) < std::size(kSleepMinutes)
                     ? kSleepMinutes[index]
                     : 30;
    // The chosen minutes stay in the word when sleep is switched off, so the same time shows again
    // the next time the dialog opens.
    if (!IsChecked(dialog, IDC_SW_SLEEP_USE)) word |= SLEEP_WORD_OFF;
    DWORD size = sizeof word;
    if (!WriteSleepWord(&word, &size)) ShowOperationError(dialog, SW_KEY_SLEEP_WRITE);
}

INT_PTR CALLBACK SleepDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (HandleSettingsFrame(dialog, message, wParam, lParam, IDD_SW_SLEEP, IDC_SW_DIALOG_HELP, 5020,
                            &result))
        return result;
    switch (message) {
        case WM_INITDIALOG:
            InitSleepDialog(dialog);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    WriteSleepDialog(dialog);
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDC_SW_SLEEP_USE:
                    // The state is read back from the box rather than toggled, so a repeated
                    // notification gives the same result.
                    EnableSleepTime(dialog, IsChecked(dialog, IDC_SW_SLEEP_USE));
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

// ---- calibration timer (142) ------------------------------------------------------------------

static void EnableCalibrationTime(HWND dialog, BOOL enable) {
    EnableControl(dialog, IDC_SW_CALIBRATION_LABEL, enable);
    EnableControl(dialog, IDC_SW_CALIBRATION_TIME, enable);
}

// The picker takes a full SYSTEMTIME and rejects one with an invalid date, so today's date is
// filled in first and only the time of day is replaced.
static void SetPickerTime(HWND picker, WORD hour, WORD minute) {
    SYSTEMTIME time;
    GetLocalTime(&time);
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = 0;
    time.wMilliseconds = 0;
    SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

static void InitCalibrationTimerDialog(HWND dialog) {
    DWORD timer = 0, mode = 0;
    // The user-mode word is not shown here, but saving has to read it too, so failing to read it
    // counts as a failed open just as a missing timer value does.
    BOOL read = ReadCalibrationTimer(&timer) && ReadUserModeWord(&mode);
    HWND picker = GetDlgItem(dialog, IDC_SW_CALIBRATION_TIME);
    CheckButton(dialog, IDC_SW_CALIBRATION_USE, FALSE);
    EnableCalibrationTime(dialog, FALSE);
    char picture[32];
    TimeFormatPicture(picture, sizeof picture);
    SendMessageA(picker, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(picture));
    // This sets the time that remains if the read failed or if the picker refuses the stored time
    // further down.
    SetPickerTime(picker, 0, 0);
    if (!read) {
        FailDialogRead(dialog, SW_KEY_CALIBRATION_READ);
        return;
    }
    // The on flag decides only the box and whether the time can be edited. The stored time is
    // shown either way.
    if (timer & CALIBRATION_TIMER_ON) {
        CheckButton(dialog, IDC_SW_CALIBRATION_USE, TRUE);
        EnableCalibrationTime(dialog, TRUE);
    }
    // An hour or minute the clock does not have leaves 0:00.
    SetPickerTime(picker, static_cast<WORD>((timer >> 8) & 0x1F), static_cast<WORD>(timer & 0x3F));
}

// The timer setting and the user-mode word are changed under the printer's settings lock: the
// word is read and written back as read, so that no other client changes it meanwhile.
static BOOL WriteCalibrationTimerDialog(HWND dialog) {
    SYSTEMTIME time = {};
    // Anything but GDT_VALID means the picker gave no time, and 0:00 is used.
    if (SendDlgItemMessageA(dialog, IDC_SW_CALIBRATION_TIME, DTM_GETSYSTEMTIME, 0,
                            reinterpret_cast<LPARAM>(&time)) != GDT_VALID)
        time.wHour = time.wMinute = 0;
    // The hour goes in bits 8 to 12 and the minute in bits 0 to 5, matching how the dialog unpacks
    // them on opening. For 13:30 this is 13 * 256 + 30 = 3358, or 0x0D1E, with the on flag added
    // when the box is checked.
    DWORD value = (IsChecked(dialog, IDC_SW_CALIBRATION_USE) ? CALIBRATION_TIMER_ON : 0) |
                  ((time.wHour & 0x1Fu) << 8) | (time.wMinute & 0x3Fu);
    DWORD token = 0;
    // Without the lock nothing is read or written, and there is no token to release.
    if (!BeginSettingsLock(SETTINGS_LOCK_MODE, &token)) return FALSE;
    DWORD mode = 0, size = 0;
    // The chain stops at the first failure: if the word cannot be read the timer is not written,
    // and if the timer write fails the word is not written back. No step returns early, so the
    // lock is released on both outcomes.
    BOOL done =
        ReadUserModeWord(&mode) && WriteCalibrationTimer(&value, &size) && WriteUserModeWord(mode);
    EndSettingsLock(token);
    return done;
}

INT_PTR CALLBACK CalibrationTimerDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (HandleSettingsFrame(dialog, message, wParam, lParam, IDD_SW_CALIBRATION_TIMER,
                            IDC_SW_DIALOG_HELP, 5030, &result))
        return result;
    switch (message) {
        case WM_INITDIALOG:
            InitCalibrationTimerDialog(dialog);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    if (!WriteCalibrationTimerDialog(dialog))
                        ShowOperationError(dialog, SW_KEY_CALIBRATION_WRITE);
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDC_SW_CALIBRATION_USE:
                    EnableCalibrationTime(dialog, IsChecked(dialog, IDC_SW_CALIBRATION_USE));
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

// ---- warning display (143) --------------------------------------------------------------------

// Each box shows its warning: checked while the warning-off bit is clear.
static const struct {
    int box;
    DWORD bit;
} kWarningBoxes[] = {
    {IDC_SW_WARN_TONER, USER_MODE_TONER_WARNING_OFF},
    {IDC_SW_WARN_DRUM, USER_MODE_DRUM_WARNING_OFF},
    {IDC_SW_WARN_WASTE_TONER, USER_MODE_WASTE_TONER_WARNING_OFF},
    {IDC_SW_WARN_FUSER, USER_MODE_FUSER_WARNING_OFF},
};
// The bits this dialog decides, passed as the mask when saving. It must name the same bits as
// kWarningBoxes, so a new row there needs its bit here as well.
inline constexpr DWORD kWarningMask = USER_MODE_TONER_WARNING_OFF | USER_MODE_DRUM_WARNING_OFF |
                                      USER_MODE_WASTE_TONER_WARNING_OFF |
                                      USER_MODE_FUSER_WARNING_OFF;

static void InitWarningDisplayDialog(HWND dialog) {
    // All boxes start checked, which is what remains on screen if the read fails.
    for (const auto& row : kWarningBoxes) CheckButton(dialog, row.box, TRUE);
    DWORD mode = 0;
    if (!ReadUserModeWord(&mode)) {
        FailDialogRead(dialog, SW_KEY_WARNING_READ);
        return;
    }
    for (const auto& row : kWarningBoxes) CheckButton(dialog, row.box, (mode & row.bit) == 0);
}

static void WriteWarningDisplayDialog(HWND dialog) {
    // The bits are the reverse of the boxes: with only the toner box cleared, bits holds
    // USER_MODE_TONER_WARNING_OFF alone and the other three masked bits are 0, meaning those
    // warnings are shown.
    DWORD bits = 0;
    for (const auto& row : kWarningBoxes)
        if (!IsChecked(dialog, row.box)) bits |= row.bit;
    if (ChangeUserModeBits(kWarningMask, bits, NULL))
        g_sw.force = TRUE;  // the next status is drawn again with the warnings as now set
    else
        ShowOperationError(dialog, SW_KEY_WARNING_WRITE);
}

INT_PTR CALLBACK WarningDisplayDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (HandleSettingsFrame(dialog, message, wParam, lParam, IDD_SW_WARNING_DISPLAY,
                            IDC_SW_WARN_HELP, 5060, &result))
        return result;
    switch (message) {
        case WM_INITDIALOG:
            InitWarningDisplayDialog(dialog);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                WriteWarningDisplayDialog(dialog);
                EndDialog(dialog, 1);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// ---- job cancel key (148) ---------------------------------------------------------------------

static void ShowCancelKeyBoxes(HWND dialog, BOOL errorJobs, BOOL printingJobs) {
    CheckButton(dialog, IDC_SW_CANCEL_KEY_ERROR, errorJobs);
    CheckButton(dialog, IDC_SW_CANCEL_KEY_PRINTING, errorJobs && printingJobs);
    EnableControl(dialog, IDC_SW_CANCEL_KEY_PRINTING, errorJobs);
}

static void InitJobCancelKeyDialog(HWND dialog) {
    DWORD mode = 0;
    if (!ReadUserModeWord(&mode)) {
        ShowCancelKeyBoxes(dialog, TRUE, TRUE);
        FailDialogRead(dialog, SW_KEY_CANCEL_KEY_READ);
        return;
    }
    // Both bits mean that cancelling is not allowed, so a clear bit gives a checked box.
    ShowCancelKeyBoxes(dialog, (mode & USER_MODE_NO_CANCEL_ERROR) == 0,
                       (mode & USER_MODE_NO_CANCEL_PRINTING) == 0);
}

static void WriteJobCancelKeyDialog(HWND dialog) {
    // A greyed printing-job box is unchecked and so sets its bit too. If the printer had only
    // USER_MODE_NO_CANCEL_ERROR set, both boxes open cleared and OK writes both bits.
    DWORD bits = (IsChecked(dialog, IDC_SW_CANCEL_KEY_ERROR) ? 0 : USER_MODE_NO_CANCEL_ERROR) |
                 (IsChecked(dialog, IDC_SW_CANCEL_KEY_PRINTING) ? 0 : USER_MODE_NO_CANCEL_PRINTING);
    if (!ChangeUserModeBits(USER_MODE_NO_CANCEL_ERROR | USER_MODE_NO_CANCEL_PRINTING, bits, NULL))
        ShowOperationError(dialog, SW_KEY_CANCEL_KEY_WRITE);
}

INT_PTR CALLBACK JobCancelKeyDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (HandleSettingsFrame(dialog, message, wParam, lParam, IDD_SW_JOB_CANCEL_KEY,
                            IDC_SW_DIALOG_HELP, 6000, &result))
        return result;
    switch (message) {
        case WM_INITDIALOG:
            InitJobCancelKeyDialog(dialog);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    WriteJobCancelKeyDialog(dialog);
                    EndDialog(dialog, 1);
                    return TRUE;
                // The printing-job box is cleared whichever way the error-job box changes, so
                // after error jobs are switched back on, printing jobs must be chosen again.
                case IDC_SW_CANCEL_KEY_ERROR:
                    // The printing-job box is a refinement of the error-job box.
                    CheckButton(dialog, IDC_SW_CANCEL_KEY_PRINTING, FALSE);
                    EnableControl(dialog, IDC_SW_CANCEL_KEY_PRINTING,
                                  IsChecked(dialog, IDC_SW_CANCEL_KEY_ERROR));
                    return TRUE;
            }
            break;
    }
    return FALSE;
}
