// The service settings dialogs: the printer's engine setting groups A (168), B (169), C (164),
// D (165) and F (171) as numeric fields. Each reads its group when it opens (a failed read
// leaves the defaults, shows the read error and disables OK), checks every field on OK and
// writes the group; Cancel writes nothing.
#include "sw.h"

// Rows: label, spin, edit, lowest, highest, limit, default, kind, slot.
#define TENTHS(label, spin, edit, low, high, limit, slot) \
    {label, spin, edit, low, high, limit, 0, NUMERIC_TENTHS, slot, 0, NULL, NULL}
// In these tables limit equals the longest text the range allows: -150 tenths is "-15.0", five
// characters, and -127 takes four. A wider range may need a larger limit.
#define WHOLE(label, spin, edit, low, high, limit, slot) \
    {label, spin, edit, low, high, limit, 0, NUMERIC_INTEGER, slot, 0, NULL, NULL}

// The slot column alone ties a row to the printer's data, so rows may be reordered but their slot
// numbers may not change. Slots 19 and 23 are absent because combo boxes supply them; with these
// 23 rows they cover slots 0 to 24.
static NumericField g_groupAFields[] = {
    TENTHS(1659, 1660, 1661, -150, 150, 5, 0),
    WHOLE(1662, 1663, 1664, -5, 5, 2, 1),      WHOLE(1646, 1480, 1485, -5, 5, 2, 2),
    WHOLE(1481, 1482, 1483, -3, 3, 2, 3),      WHOLE(1484, 1486, 1487, -3, 3, 2, 4),
    WHOLE(1488, 1489, 1490, -4, 4, 2, 5),      WHOLE(1491, 1492, 1493, -4, 4, 2, 6),
    WHOLE(1494, 1495, 1496, -4, 4, 2, 7),      WHOLE(1497, 1498, 1499, -4, 4, 2, 8),
    WHOLE(1500, 1501, 1502, -3, 3, 2, 9),      WHOLE(1503, 1504, 1505, -3, 3, 2, 10),
    WHOLE(1506, 1507, 1508, -3, 3, 2, 11),     WHOLE(1509, 1510, 1511, -3, 3, 2, 12),
    WHOLE(1512, 1513, 1514, 0, 3, 1, 13),      WHOLE(1515, 1516, 1517, 0, 3, 1, 14),
    WHOLE(1518, 1519, 1520, 0, 3, 1, 15),      WHOLE(1521, 1522, 1523, 0, 3, 1, 16),
    WHOLE(1526, 1524, 1525, -1, 2, 2, 17),     WHOLE(1527, 1528, 1529, 0, 2, 1, 18),
    WHOLE(1530, 1531, 1532, 0, 1, 1, 20),      WHOLE(1533, 1534, 1536, 0, 3, 1, 21),
    WHOLE(1535, 1537, 1538, 0, 24, 2, 24),     WHOLE(1539, 1540, 1541, -1, 50, 2, 22),
};
static NumericField g_groupBFields[] = {
    WHOLE(0, 1571, 1570, -127, 127, 4, 0), WHOLE(0, 1573, 1572, -127, 127, 4, 1),
    WHOLE(0, 1575, 1574, -127, 127, 4, 2), WHOLE(0, 1577, 1576, -127, 127, 4, 3),
    WHOLE(0, 1628, 1627, -127, 127, 4, 4), WHOLE(0, 1630, 1629, -127, 127, 4, 5),
    WHOLE(0, 1632, 1631, -127, 127, 4, 6), WHOLE(0, 1634, 1633, -127, 127, 4, 7),
};
static NumericField g_groupCFields[] = {
    WHOLE(0, 1437, 1436, -2, 2, 2, 0),   WHOLE(0, 1439, 1438, -9, 0, 2, 1),
    WHOLE(0, 1441, 1440, -10, 10, 3, 2), WHOLE(0, 1443, 1442, -10, 10, 3, 3),
    WHOLE(0, 1445, 1444, -10, 10, 3, 4), WHOLE(0, 1447, 1446, -10, 10, 3, 5),
    WHOLE(0, 1449, 1448, -2, 2, 2, 6),   WHOLE(0, 1451, 1450, -5, 5, 2, 7),
};
static NumericField g_groupDFields[] = {
    WHOLE(0, 1453, 1452, -10, 10, 3, 0), WHOLE(0, 1455, 1454, -10, 10, 3, 1),
    WHOLE(0, 1461, 1460, -10, 10, 3, 2), WHOLE(0, 1457, 1456, -10, 10, 3, 3),
    WHOLE(0, 1459, 1458, -10, 10, 3, 4), WHOLE(0, 1463, 1462, -10, 10, 3, 5),
    WHOLE(0, 1465, 1464, -10, 10, 3, 6), WHOLE(0, 1467, 1466, -10, 10, 3, 7),
    WHOLE(0, 1469, 1468, -10, 10, 3, 8), WHOLE(0, 1471, 1470, -10, 10, 3, 9),
    WHOLE(0, 1473, 1472, -10, 10, 3, 10), WHOLE(0, 1475, 1474, -10, 10, 3, 11),
};
// Group F: manual tray, cassettes 1 to 4, duplex unit; their range labels are 1776 to 1781.
static NumericField g_groupFFields[] = {
    TENTHS(1770, 1782, 1788, -100, 100, 5, 0), TENTHS(1771, 1783, 1789, -100, 100, 5, 1),
    TENTHS(1772, 1784, 1790, -100, 100, 5, 2), TENTHS(1773, 1785, 1791, -100, 100, 5, 3),
    TENTHS(1774, 1786, 1792, -100, 100, 5, 4), TENTHS(1775, 1787, 1793, -100, 100, 5, 5),
};
#undef TENTHS
#undef WHOLE

// fields must be the array itself and not a pointer, since the count comes from its size.
#define FIELD_SET(fields, focus, rightClick) \
    {fields, sizeof fields / sizeof fields[0], focus, rightClick, NULL, NULL, 0}
// One static set per dialog. The group A dialog can open 164, and that one 165, so several can be
// up at once; a shared set would mix their fields.
static NumericFieldSet g_groupASet = FIELD_SET(g_groupAFields, TRUE, FALSE);
static NumericFieldSet g_groupBSet = FIELD_SET(g_groupBFields, FALSE, FALSE);
static NumericFieldSet g_groupCSet = FIELD_SET(g_groupCFields, FALSE, FALSE);
static NumericFieldSet g_groupDSet = FIELD_SET(g_groupDFields, FALSE, FALSE);
static NumericFieldSet g_groupFSet = FIELD_SET(g_groupFFields, TRUE, TRUE);
#undef FIELD_SET

// The field table carries 0 as the default of slot 24; GroupADefaults puts these 8 hours in its
// place.
inline constexpr LONG kDefaultLongSleepHours = 8;
inline constexpr DWORD kGroupASlotDmax = 19;
inline constexpr DWORD kGroupASlotDhalf = 23;
inline constexpr DWORD kGroupASlotLongSleep = 24;

// Dialogs 169, 164 and 165: one group, its read and write keys, its defaults button and the
// button that opens the next dialog.
typedef struct GroupDialogRow {
    DWORD dialogId;
    DWORD group;
    NumericFieldSet* set;
    // Keys for ShowOperationError: one for a failed read, one for a failed write.
    DWORD readKey, writeKey;
    int defaultsButton;
    // 0 when the dialog opens no other one; nextDialog is then not used.
    int nextButton;
    DWORD nextDialog;
} GroupDialogRow;

static const GroupDialogRow kGroupDialogs[] = {
    {IDD_SW_SERVICE_SETTINGS_2, SETTING_GROUP_B, &g_groupBSet, 66, 67, 1578, 0, 0},
    {IDD_SW_SPECIAL_SETTINGS, SETTING_GROUP_C, &g_groupCSet, 34, 35, 1656, 1658, IDD_SW_SPECIAL_SETTINGS_2},
    {IDD_SW_SPECIAL_SETTINGS_2, SETTING_GROUP_D, &g_groupDSet, 36, 37, 1657, 0, 0},
};

// Changes the fields on screen only; the printer keeps its values until OK writes them.
static void ShowDefaults(HWND dialog, NumericFieldSet* set) {
    for (DWORD i = 0; i < set->count; ++i) ShowNumericValue(dialog, &set->fields[i], set->fields[i].defaultValue);
}

// A slot's 16 bits as the signed value the printer keeps.
static LONG SlotValue(WORD slot) {
    // 0xFFFB becomes -5. CheckedSlots does the reverse with its cast to WORD, so negative values
    // survive the round trip.
    return static_cast<SHORT>(slot);
}

// A field picks its value by slot number, so table order and slot order may differ. With
// outOfRangeAsZero a value outside the field's range is shown as 0: a 7 in slot 21, range 0 to 3,
// appears as 0, and OK would then write 0. Group A asks for this; the other groups show the value
// as read.
static void ShowGroup(HWND dialog, NumericFieldSet* set, const WORD* slots, BOOL outOfRangeAsZero) {
    for (DWORD i = 0; i < set->count; ++i) {
        NumericField* field = &set->fields[i];
        LONG value = SlotValue(slots[field->slot]);
        if (outOfRangeAsZero && (value < field->lowest || value > field->highest)) value = 0;
        ShowNumericValue(dialog, field, value);
    }
}

// A failed read: the defaults stay on screen, OK is disabled, the read error is shown.
static void GroupReadFailed(HWND dialog, NumericFieldSet* set, DWORD readKey) {
    // With OK disabled, these defaults cannot be written over settings the user has never seen.
    // Cancel still closes the dialog.
    ShowDefaults(dialog, set);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    ShowOperationError(dialog, readKey);
}

// Writes the group; the dialog ends after OK whether the write worked or not.
static void WriteGroupAndEnd(HWND dialog, DWORD group, const WORD* slots, DWORD writeKey) {
    // The error is shown while the dialog is still there to own the message. Result 1 therefore
    // means that OK was accepted, not that the printer took the values; Cancel gives 2.
    if (!WriteEngineSettingGroup(group, slots)) ShowOperationError(dialog, writeKey);
    EndDialog(dialog, 1);
}

// The checked values into their slots; FALSE (the dialog stays) when a field is bad.
static BOOL CheckedSlots(NumericFieldSet* set, WORD* slots) {
    // The capacity is tested before CheckNumericFields receives the array, as it takes one value
    // per field. Group A with 23 fields is the largest set; one with more than 32 would never get
    // past OK.
    LONG values[32] = {};
    if (set->count > sizeof values / sizeof values[0] || !CheckNumericFields(set, values)) return FALSE;
    // values is in table order and slots in the printer's order. The cast keeps the low 16 bits,
    // so -5 is stored as 0xFFFB. Slots that no field names keep what the caller put there.
    for (DWORD i = 0; i < set->count; ++i) slots[set->fields[i].slot] = static_cast<WORD>(values[i]);
    return TRUE;
}

// The messages every numeric dialog handles alike; TRUE when handled.
static BOOL NumericDialogMessage(NumericFieldSet* set, UINT message, WPARAM wParam, LPARAM lParam) {
    // A WM_COMMAND that does not concern a field has to come back FALSE, because the dialogs look
    // for their own buttons only after that.
    switch (message) {
        case WM_NOTIFY:
            return OnNumericSpinNotify(set, lParam);
        case WM_VSCROLL:
            return OnNumericSpinScroll(set, wParam, lParam);
        case WM_COMMAND:
            return OnNumericFieldCommand(set, wParam);
    }
    return FALSE;
}

static const GroupDialogRow* GroupDialogOf(DWORD dialogId) {
    for (const GroupDialogRow& row : kGroupDialogs)
        if (row.dialogId == dialogId) return &row;
    return NULL;
}

static INT_PTR GroupDialog(DWORD dialogId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // row is used without a NULL test, so dialogId must be in kGroupDialogs, as the ids of the
    // three callers are. A new dialog needs its table row before it gets a wrapper.
    const GroupDialogRow* row = GroupDialogOf(dialogId);
    NumericFieldSet* set = row->set;
    if (message == WM_INITDIALOG) {
        // The fields are prepared before they are filled. Both outcomes of the read fill them, one
        // with the slots and the other with the defaults, so none is left blank.
        PrepareNumericFields(dialog, set);
        CentreDialog(GetParent(dialog), dialog);
        WORD slots[kGroupASlots] = {};
        if (ReadEngineSettingGroup(row->group, slots)) {
            ShowGroup(dialog, set, slots, FALSE);
        } else {
            GroupReadFailed(dialog, set, row->readKey);
        }
        return TRUE;
    }
    // Field messages go first, so what remains of WM_COMMAND is the dialog's own buttons.
    // BN_CLICKED is 0, which also lets Enter and Esc through: Windows sends them as IDOK and
    // IDCANCEL with a zero high word.
    if (NumericDialogMessage(set, message, wParam, lParam)) return TRUE;
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    int command = LOWORD(wParam);
    if (command == IDOK) {
        // Zeroed because the fields fill just their own slots: group B has 8 of them, and the
        // entries after those go to the write as 0.
        WORD slots[kGroupASlots] = {};
        // Returning without EndDialog keeps the dialog open with the user's input.
        if (!CheckedSlots(set, slots)) return TRUE;
        WriteGroupAndEnd(dialog, row->group, slots, row->writeKey);
    } else if (command == IDCANCEL) {
        EndDialog(dialog, 2);
    } else if (command == row->defaultsButton) {
        ShowDefaults(dialog, set);
    } else if (row->nextButton && command == row->nextButton) {
        // The next dialog reads and writes its own group; edits made here are not written until OK
        // is pressed in this one. A row whose nextButton is 0 does not get here, even for command
        // id 0.
        RunDialog(g_sw.hInstance, dialog, row->nextDialog, 0);
    } else {
        return FALSE;
    }
    return TRUE;
}

INT_PTR CALLBACK ServiceSettings2Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return GroupDialog(IDD_SW_SERVICE_SETTINGS_2, dialog, message, wParam, lParam);
}

INT_PTR CALLBACK SpecialSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return GroupDialog(IDD_SW_SPECIAL_SETTINGS, dialog, message, wParam, lParam);
}

INT_PTR CALLBACK SpecialSettings2Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return GroupDialog(IDD_SW_SPECIAL_SETTINGS_2, dialog, message, wParam, lParam);
}

// ---- service settings 1 (group A) -------------------------------------------------------------

// The "On"/"Off" combo boxes of the DMAX (slot 19) and DHALF (slot 23) density corrections.
static const struct {
    int comboId;
    DWORD slot;
} kDensityCombos[] = {{1552, kGroupASlotDmax}, {1553, kGroupASlotDhalf}};
// List positions, set by the order in which FillOnOffCombos adds the strings. In a combo box with
// the sort style "Off" would come before "On" and the two would swap meaning.
inline constexpr int kComboOn = 0;
inline constexpr int kComboOff = 1;

static void FillOnOffCombos(HWND dialog) {
    char on[32] = "On", off[32] = "Off";
    LoadStringA(g_sw.hInstance, IDS_SW_ON, on, sizeof on);
    LoadStringA(g_sw.hInstance, IDS_SW_OFF, off, sizeof off);
    for (const auto& combo : kDensityCombos) {
        SendDlgItemMessageA(dialog, combo.comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(on));
        SendDlgItemMessageA(dialog, combo.comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(off));
        // The combo boxes are filled before the group is read, and GroupReadFailed does not touch
        // them, so On stays selected after a failed read.
        SendDlgItemMessageA(dialog, combo.comboId, CB_SETCURSEL, kComboOn, 0);
    }
}

// Group A needs its own defaults routine because slot 24 does not default to 0 and the two combo
// boxes are not part of the field set.
static void GroupADefaults(HWND dialog) {
    for (DWORD i = 0; i < g_groupASet.count; ++i) {
        NumericField* field = &g_groupASet.fields[i];
        ShowNumericValue(dialog, field, field->slot == kGroupASlotLongSleep ? kDefaultLongSleepHours : 0);
    }
    for (const auto& combo : kDensityCombos) SendDlgItemMessageA(dialog, combo.comboId, CB_SETCURSEL, kComboOn, 0);
}

INT_PTR CALLBACK ServiceSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    NumericFieldSet* set = &g_groupASet;
    if (message == WM_INITDIALOG) {
        PrepareNumericFields(dialog, set);
        FillOnOffCombos(dialog);
        CentreDialog(GetParent(dialog), dialog);
        WORD slots[kGroupASlots] = {};
        if (ReadEngineSettingGroup(SETTING_GROUP_A, slots)) {
            // TRUE replaces out-of-range values by 0, which lies within the range of every group A
            // field.
            ShowGroup(dialog, set, slots, TRUE);
            // The slot is a switch for off: 1 selects Off, and any other value, 0 included, shows
            // as On.
            for (const auto& combo : kDensityCombos)
                SendDlgItemMessageA(dialog, combo.comboId, CB_SETCURSEL, slots[combo.slot] == 1 ? kComboOff : kComboOn, 0);
        } else {
            GroupReadFailed(dialog, set, 47);
        }
        return TRUE;
    }
    if (NumericDialogMessage(set, message, wParam, lParam)) return TRUE;
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK: {
            WORD slots[kGroupASlots] = {};
            if (!CheckedSlots(set, slots)) return TRUE;
            // Done after the field check, which knows nothing of slots 19 and 23. Only the Off
            // position writes 1; a combo box without a selection returns CB_ERR and writes 0, the
            // same as On.
            for (const auto& combo : kDensityCombos)
                slots[combo.slot] =
                    SendDlgItemMessageA(dialog, combo.comboId, CB_GETCURSEL, 0, 0) == kComboOff ? 1 : 0;
            WriteGroupAndEnd(dialog, SETTING_GROUP_A, slots, 48);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
        case 1554:
            GroupADefaults(dialog);
            return TRUE;
        // Opens dialog 164, which in turn leads to 165. Neither touches the group A values being
        // edited here.
        case 1555:
            RunDialog(g_sw.hInstance, dialog, IDD_SW_SPECIAL_SETTINGS, 0);
            return TRUE;
    }
    return FALSE;
}

// ---- service settings 3 (group F) -------------------------------------------------------------

// Rows 2 to 5 (cassettes 2 to 4 and the duplex unit) are there only when the printer has them.
inline constexpr DWORD kGroupFFirstOptionalRow = 2;
// Rows 1 to 4 have the number of their cassette, so the duplex unit has to stay behind them.
inline constexpr DWORD kGroupFDuplexRow = 5;

// Four controls make up a row: label, edit, spin and the range label at 1776 + row, which is 1781
// for row 5. They are switched together so that no part of an absent unit looks usable.
static void EnableGroupFRow(HWND dialog, DWORD row, BOOL enable) {
    const NumericField* field = &g_groupFFields[row];
    for (int id : {field->labelId, field->editId, field->spinId, static_cast<int>(1776 + row)})
        EnableWindow(GetDlgItem(dialog, id), enable);
}

INT_PTR CALLBACK ServiceSettings3Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    NumericFieldSet* set = &g_groupFSet;
    if (message == WM_INITDIALOG) {
        // The optional rows start disabled and are enabled from the configuration below, so they
        // stay disabled when it cannot be read.
        for (DWORD row = kGroupFFirstOptionalRow; row < set->count; ++row) EnableGroupFRow(dialog, row, FALSE);
        PrepareNumericFields(dialog, set);
        CentreDialog(GetParent(dialog), dialog);
        DeviceConfigRecord config;
        WORD slots[kGroupASlots] = {};
        BOOL read = ReadDeviceConfig(&config);
        if (read) {
            // Row n is cassette n, so a count of 3 enables rows 2 and 3, and a count of 1 enables
            // none. The cap at 4 keeps a larger count from reaching the duplex row.
            DWORD cassettes = config.dwNumCassette < 4 ? config.dwNumCassette : 4;
            for (DWORD row = kGroupFFirstOptionalRow; row <= cassettes; ++row) EnableGroupFRow(dialog, row, TRUE);
            if (config.dwDuplex) EnableGroupFRow(dialog, kGroupFDuplexRow, TRUE);
            // Reached only with the configuration read. A failure of either request ends in the
            // same read error with OK disabled.
            read = ReadEngineSettingGroup(SETTING_GROUP_F, slots);
        }
        // Disabled rows get their values too. They remain in the set, so OK covers all six slots,
        // those of absent units included.
        if (read) ShowGroup(dialog, set, slots, FALSE);
        else GroupReadFailed(dialog, set, 69);
        return TRUE;
    }
    if (NumericDialogMessage(set, message, wParam, lParam)) return TRUE;
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK: {
            WORD slots[kGroupASlots] = {};
            if (!CheckedSlots(set, slots)) return TRUE;
            WriteGroupAndEnd(dialog, SETTING_GROUP_F, slots, 70);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
    }
    return FALSE;
}
