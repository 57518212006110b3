// The cassette and reset dialogs: cassettes (147), special cassette (152), parts counter reset
// (154), consumables information reset (153) and small paper processing (146).
#include "sw.h"

// ---- the cassette byte ------------------------------------------------------------------------

// Reads printer setting 17 into a zeroed value, so that a reply shorter than the value never
// leaves bytes of an earlier read in what is written back.
static BOOL ReadCassetteByte(DWORD capacity, WORD* value) {
    // The array size is the upper limit of a read, so a larger capacity from a caller is cut to 4.
    // The two low bytes are joined with the low byte first: a reply of 21 01 (hex) gives 0x0121.
    // On failure the caller's value is left untouched.
    BYTE reply[4] = {};
    DWORD size = capacity <= sizeof reply ? capacity : sizeof reply;
    if (!ReadPrinterSetting(SETTING_CASSETTE_BYTE, reply, &size)) return FALSE;
    *value = static_cast<WORD>(reply[0] | (reply[1] << 8));
    return TRUE;
}

// Writes the changed byte and mirrors it into the printer's "dwCassetteSetting".
static BOOL WriteCassetteByte(WORD value) {
    // The mirror is updated only after the printer write has succeeded, so a failed write never
    // puts a value there that the printer did not take.
    if (!WritePrinterSetting(SETTING_CASSETTE_BYTE, &value, sizeof value)) return FALSE;
    // The write above sends both bytes of the word, but only the low byte, which holds the
    // cassette bits, is mirrored: 0x0121 is stored as 0x21.
    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "dwCassetteSetting", value & 0xFFu);
    return TRUE;
}

// ---- cassettes (147) --------------------------------------------------------------------------

// Per cassette its automatic selection box (checked: the exclusion bit clear) and, for
// cassettes 2 to 4, the feed direction pair of user-defined paper (horizontal: the bit set).
static const struct {
    int autoBox;
    // The auto and feed bits of all rows are distinct, which lets g_cassetteChanged keep both
    // kinds in one mask.
    DWORD autoBit;
    int label, vertical, horizontal;
    // Zero means the row has no direction pair, and its ids in the line above are then zero too.
    // Cassette 1 is such a row; its direction is bit 0x10, set in the special cassette dialog.
    DWORD feedBit;
} kCassetteRows[] = {
    {IDC_SW_CASSETTE1_AUTO, 0x01, 0, 0, 0, 0},
    {IDC_SW_CASSETTE2_AUTO, 0x02, 1245, IDC_SW_CASSETTE2_VERTICAL, IDC_SW_CASSETTE2_HORIZONTAL,
     0x20},
    {IDC_SW_CASSETTE3_AUTO, 0x04, 1253, IDC_SW_CASSETTE3_VERTICAL, IDC_SW_CASSETTE3_HORIZONTAL,
     0x40},
    {IDC_SW_CASSETTE4_AUTO, 0x08, 1256, IDC_SW_CASSETTE4_VERTICAL, IDC_SW_CASSETTE4_HORIZONTAL,
     0x80},
};
// Must equal the number of rows in kCassetteRows, because it bounds the loops that index the
// table.
inline constexpr DWORD kCassetteCount = 4;

// The bits whose box or radio pair the user clicked since the dialog opened.
static DWORD g_cassetteChanged;

// Enables or disables all controls of one row, skipping the zero ids. The index is not checked
// here, so callers must stay below kCassetteCount.
static void EnableCassette(HWND dialog, DWORD index, BOOL enable) {
    const auto& row = kCassetteRows[index];
    for (int id : {row.autoBox, row.label, row.vertical, row.horizontal})
        if (id) EnableControl(dialog, id, enable);
}

// Sets both radio buttons explicitly, so that one is checked and the other cleared whatever they
// showed before.
static void ShowFeedDirection(HWND dialog, int vertical, int horizontal, BOOL horizontalSet) {
    CheckButton(dialog, vertical, !horizontalSet);
    CheckButton(dialog, horizontal, horizontalSet);
}

static void InitCassetteDialog(HWND dialog) {
    // The mask is static and outlives the dialog; without this reset, clicks from an earlier
    // opening would be written again.
    g_cassetteChanged = 0;
    // Cassettes 2 to 4 start disabled and are enabled only once the configuration reports them, so
    // a failed read leaves them disabled. Cassette 1, index 0, is never switched here.
    for (DWORD i = 1; i < kCassetteCount; ++i) EnableCassette(dialog, i, FALSE);
    DeviceConfigRecord config;
    if (!ReadDeviceConfig(&config)) {
        CheckButton(dialog, IDC_SW_CASSETTE1_AUTO, TRUE);
        FailDialogRead(dialog, SW_KEY_CASSETTE_READ);
        return;
    }
    // Guards the table against a larger count: 6 becomes 4. A count of 2 enables cassette 2 only,
    // and 0 or 1 enables none.
    DWORD cassettes = config.dwNumCassette < kCassetteCount ? config.dwNumCassette : kCassetteCount;
    for (DWORD i = 1; i < cassettes; ++i) EnableCassette(dialog, i, TRUE);
    WORD value = 0;
    // After a failed read the dialog still opens, with zero standing in for the value: the boxes
    // of the reported cassettes are checked and the pairs show vertical.
    if (!ReadCassetteByte(4, &value)) {
        value = 0;
        FailDialogRead(dialog, SW_KEY_CASSETTE_READ);
    }
    // The box is the inverse of its bit. With four cassettes and a value of 0x22, bit 0x02
    // unchecks cassette 2 and bit 0x20 sets its feed to horizontal; the others are checked and
    // vertical.
    for (DWORD i = 0; i < cassettes; ++i)
        CheckButton(dialog, kCassetteRows[i].autoBox, (value & kCassetteRows[i].autoBit) == 0);
    // All pairs are set, including those of cassettes that stay disabled, so no pair is left
    // without a selection.
    for (const auto& row : kCassetteRows)
        if (row.feedBit)
            ShowFeedDirection(dialog, row.vertical, row.horizontal, (value & row.feedBit) != 0);
}

// Marks the bit of a clicked box or radio; FALSE when the control is none of them.
static BOOL MarkCassetteClick(int id) {
    // The feedBit test keeps a command with id 0 from matching the zero ids of cassette 1. Bits
    // are only added: clicking a box twice leaves it marked, and the write then takes whatever
    // state the box has at OK.
    for (const auto& row : kCassetteRows) {
        if (id == row.autoBox)
            g_cassetteChanged |= row.autoBit;
        else if (row.feedBit && (id == row.vertical || id == row.horizontal))
            g_cassetteChanged |= row.feedBit;
        else
            continue;
        return TRUE;
    }
    return FALSE;
}

// Only the clicked bits change, on the value the printer holds now.
static void WriteCassetteDialog(HWND dialog) {
    // Without a click the printer is neither read nor written.
    if (!g_cassetteChanged) return;
    WORD value = 0;
    // A fresh read is needed because the whole value is written back: bits that were not clicked,
    // such as cassette 1's direction, must come from the printer and not from the controls. If it
    // fails, nothing is written.
    if (!ReadCassetteByte(sizeof value, &value)) {
        ShowOperationError(dialog, SW_KEY_CASSETTE_WRITE);
        return;
    }
    // For example, with 0x30 in the printer and only cassette 3's box cleared by the user, bit
    // 0x04 is added and 0x34 is written.
    for (const auto& row : kCassetteRows) {
        if (g_cassetteChanged & row.autoBit) {
            if (IsChecked(dialog, row.autoBox))
                value &= ~row.autoBit;
            else
                value |= row.autoBit;
        }
        // The polarity is opposite to the automatic box: checked horizontal sets the bit. A zero
        // feedBit never passes this test, so cassette 1's zero ids are not queried.
        if (g_cassetteChanged & row.feedBit) {
            if (IsChecked(dialog, row.horizontal))
                value |= row.feedBit;
            else
                value &= ~row.feedBit;
        }
    }
    if (!WriteCassetteByte(value)) ShowOperationError(dialog, SW_KEY_CASSETTE_WRITE);
}

INT_PTR CALLBACK CassetteDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    // The shared frame handler sees each message first; when it claims one, its result is returned
    // and the switch below is not reached.
    if (HandleSettingsFrame(dialog, message, wParam, lParam, IDD_SW_CASSETTES, IDC_SW_DIALOG_HELP,
                            5040, &result))
        return result;
    switch (message) {
        case WM_INITDIALOG:
            InitCassetteDialog(dialog);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                // A failed write reports its error inside this call, and the dialog closes
                // afterwards either way.
                WriteCassetteDialog(dialog);
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (HIWORD(wParam) == BN_CLICKED && MarkCassetteClick(LOWORD(wParam))) return TRUE;
            break;
    }
    return FALSE;
}

// ---- special cassette (152) -------------------------------------------------------------------

inline constexpr WORD kCassette1Horizontal = 0x10;
// One flag is enough here, since this dialog changes a single bit. It is static and has to be
// cleared at each opening.
static BOOL g_cassette1Clicked;

static void InitSpecialCassetteDialog(HWND dialog) {
    g_cassette1Clicked = FALSE;
    WORD value = 0;
    if (!ReadCassetteByte(4, &value)) {
        value = 0;
        FailDialogRead(dialog, SW_KEY_SPECIAL_CASSETTE_READ);
    }
    ShowFeedDirection(dialog, IDC_SW_CASSETTE1_VERTICAL, IDC_SW_CASSETTE1_HORIZONTAL,
                      (value & kCassette1Horizontal) != 0);
}

// Changes only bit 0x10 on a freshly read value, so the bits of the cassettes dialog survive:
// choosing horizontal turns 0x25 into 0x35. A failed read skips the write, and either failure ends
// in the same single error message.
static void WriteSpecialCassetteDialog(HWND dialog) {
    if (!g_cassette1Clicked) return;
    WORD value = 0;
    BOOL done = ReadCassetteByte(sizeof value, &value);
    if (done) {
        if (IsChecked(dialog, IDC_SW_CASSETTE1_HORIZONTAL))
            value |= kCassette1Horizontal;
        else
            value &= static_cast<WORD>(~kCassette1Horizontal);
        done = WriteCassetteByte(value);
    }
    if (!done) ShowOperationError(dialog, SW_KEY_SPECIAL_CASSETTE_WRITE);
}

INT_PTR CALLBACK SpecialCassetteDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (HandleSettingsFrame(dialog, message, wParam, lParam, IDD_SW_SPECIAL_CASSETTE, 0, 0,
                            &result))
        return result;
    switch (message) {
        case WM_INITDIALOG:
            InitSpecialCassetteDialog(dialog);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    WriteSpecialCassetteDialog(dialog);
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDC_SW_CASSETTE1_VERTICAL:
                case IDC_SW_CASSETTE1_HORIZONTAL:
                    // Either button of the pair sets the flag; which one is checked is looked up
                    // only at OK.
                    if (HIWORD(wParam) == BN_CLICKED) g_cassette1Clicked = TRUE;
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

// ---- the reset confirmations ------------------------------------------------------------------

// Yes/No with No as the default; TRUE for Yes.
BOOL ConfirmReset(HWND dialog, UINT titleId, UINT textId) {
    // Both buffers start empty, so a text that cannot be loaded shows as blank and not as stray
    // memory.
    char title[128] = "", text[512] = "";
    LoadStringA(g_sw.hInstance, titleId, title, sizeof title);
    LoadStringA(g_sw.hInstance, textId, text, sizeof text);
    // If the message box cannot be shown, the call returns 0, which is not IDYES, and so counts as
    // a refusal.
    return MessageBoxA(dialog, text, title,
                       MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING | MB_SETFOREGROUND) == IDYES;
}

// ---- parts counter reset (154) ----------------------------------------------------------------

static void InitPartsCounterResetDialog(HWND dialog) {
    DWORD parts[kResettablePartsCapacity / sizeof(DWORD)] = {};
    DWORD size = sizeof parts;
    if (!ReadResettableParts(parts, &size)) {
        FailDialogRead(dialog, SW_KEY_PARTS_RESET_READ);
        return;
    }
    // Only the ids the reply holds are looked at.
    DWORD count = (size < sizeof parts ? size : sizeof parts) / sizeof(DWORD);
    // The fuser box is enabled only when its id is in the list. The count rounds down, so a reply
    // of 10 bytes gives two ids and the incomplete third is ignored.
    for (DWORD i = 0; i < count; ++i)
        if (parts[i] == PART_FUSER) EnableControl(dialog, IDC_SW_RESET_FUSER, TRUE);
}

// FALSE when the user answered No and the dialog stays open.
static BOOL RunPartsCounterReset(HWND dialog) {
    // With nothing selected the user is not asked, and TRUE lets the dialog close.
    if (!IsChecked(dialog, IDC_SW_RESET_FUSER)) return TRUE;
    if (!ConfirmReset(dialog, IDS_SW_PARTS_RESET_TITLE, IDS_SW_PARTS_RESET_ASK)) return FALSE;
    // A failed reset is reported but still returns TRUE, so only a refused confirmation keeps the
    // dialog open.
    if (!ResetCounter(PART_FUSER)) ShowOperationError(dialog, SW_KEY_PARTS_RESET_WRITE);
    return TRUE;
}

INT_PTR CALLBACK PartsCounterResetDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (HandleSettingsFrame(dialog, message, wParam, lParam, IDD_SW_PARTS_COUNTER_RESET,
                            IDC_SW_PARTS_RESET_HELP, 5050, &result))
        return result;
    switch (message) {
        case WM_INITDIALOG:
            InitPartsCounterResetDialog(dialog);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                if (RunPartsCounterReset(dialog)) EndDialog(dialog, 1);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// ---- consumables information reset (153) ------------------------------------------------------

// In the order the resets are sent.
static const struct {
    int box;
    DWORD supply;
} kSupplyBoxes[] = {
    {IDC_SW_RESET_BLACK, SUPPLY_ID_BLACK},
    {IDC_SW_RESET_YELLOW, SUPPLY_ID_YELLOW},
    {IDC_SW_RESET_MAGENTA, SUPPLY_ID_MAGENTA},
    {IDC_SW_RESET_CYAN, SUPPLY_ID_CYAN},
};

// FALSE when the user answered No and the dialog stays open.
static BOOL RunConsumablesReset(HWND dialog) {
    BOOL any = FALSE;
    // A single confirmation covers all the checked supplies, so it is first established whether
    // there is at least one.
    for (const auto& row : kSupplyBoxes) any = any || IsChecked(dialog, row.box);
    if (!any) return TRUE;
    if (!ConfirmReset(dialog, IDS_SW_CONSUMABLES_RESET_TITLE, IDS_SW_CONSUMABLES_RESET_ASK))
        return FALSE;
    for (const auto& row : kSupplyBoxes) {
        if (!IsChecked(dialog, row.box)) continue;
        // The first failure ends the run. If black, magenta and cyan are checked and magenta
        // fails, black stays reset and cyan is not sent.
        if (!ResetCounter(row.supply)) {
            ShowOperationError(dialog, SW_KEY_CONSUMABLES_RESET);
            break;
        }
    }
    return TRUE;
}

INT_PTR CALLBACK ConsumablesResetDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (HandleSettingsFrame(dialog, message, wParam, lParam, IDD_SW_CONSUMABLES_RESET,
                            IDC_SW_CONSUMABLES_RESET_HELP, 5080, &result))
        return result;
    switch (message) {
        case WM_INITDIALOG:
            for (const auto& row : kSupplyBoxes) CheckButton(dialog, row.box, FALSE);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                if (RunConsumablesReset(dialog)) EndDialog(dialog, 1);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// ---- small paper processing (146) -------------------------------------------------------------

// The two trackbars on group E's slots 0 and 1; the printer keeps the values as signed words.
static const int kSmallPaperBars[] = {IDC_SW_SMALL_PAPER_1, IDC_SW_SMALL_PAPER_2};

// Moves both bars and redraws them. The signed type matters: a position of -2 is sign-extended
// into the message parameter and stays -2.
static void SetSmallPaperBars(HWND dialog, const SHORT positions[2]) {
    for (int i = 0; i < 2; ++i)
        SendDlgItemMessageA(dialog, kSmallPaperBars[i], TBM_SETPOS, TRUE, positions[i]);
}

static void InitSmallPaperDialog(HWND dialog) {
    // The range has to be set before the positions, because a trackbar limits a position to its
    // current range.
    for (int bar : kSmallPaperBars) {
        SendDlgItemMessageA(dialog, bar, TBM_SETRANGEMIN, FALSE, kSmallPaperMin);
        SendDlgItemMessageA(dialog, bar, TBM_SETRANGEMAX, TRUE, kSmallPaperMax);
    }
    WORD slots[2] = {};
    SHORT positions[2] = {0, 0};
    // The slots arrive as unsigned words and are reinterpreted as signed: 0xFFFE becomes -2. If
    // the read fails, both bars stand at 0.
    if (ReadEngineSettingGroup(SETTING_GROUP_E, slots)) {
        positions[0] = static_cast<SHORT>(slots[0]);
        positions[1] = static_cast<SHORT>(slots[1]);
    } else {
        FailDialogRead(dialog, SW_KEY_SMALL_PAPER_READ);
    }
    SetSmallPaperBars(dialog, positions);
}

static void WriteSmallPaperDialog(HWND dialog) {
    WORD slots[2];
    // The reverse of the conversion at opening: a position of -3 is narrowed to a signed word and
    // stored as 0xFFFD. Both slots are written at each OK, with no tracking of which bar was
    // moved.
    for (int i = 0; i < 2; ++i)
        slots[i] = static_cast<WORD>(
            static_cast<SHORT>(SendDlgItemMessageA(dialog, kSmallPaperBars[i], TBM_GETPOS, 0, 0)));
    if (!WriteEngineSettingGroup(SETTING_GROUP_E, slots))
        ShowOperationError(dialog, SW_KEY_SMALL_PAPER_WRITE);
}

INT_PTR CALLBACK SmallPaperDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (HandleSettingsFrame(dialog, message, wParam, lParam, IDD_SW_SMALL_PAPER,
                            IDC_SW_SMALL_PAPER_HELP, 5090, &result))
        return result;
    switch (message) {
        case WM_INITDIALOG:
            InitSmallPaperDialog(dialog);
            CentreOverOwner(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    WriteSmallPaperDialog(dialog);
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDC_SW_SMALL_PAPER_STANDARD: {
                    // Only the bars move to 0; the printer gets the values when the user presses
                    // OK.
                    const SHORT standard[2] = {0, 0};
                    SetSmallPaperBars(dialog, standard);
                    return TRUE;
                }
            }
            break;
    }
    return FALSE;
}
