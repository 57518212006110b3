// The service mode dialog (160) and the dialogs it opens besides the settings: the service
// chart print (161), the parts counter reset 2 (166) and the drum counter reset (167).
#include "job_request_codes.h"
#include "sw.h"

#include <cstring>

// ---- service mode (160) -------------------------------------------------------------------------

// Buttons that need the printer's own port: not offered for a printer reached through a
// network path.
static const int kLocalOnlyButtons[] = {1302, 1306, 1640, 1637};

// Buttons that open a dialog.
static const struct {
    int button;
    DWORD dialogId;
} kServiceDialogButtons[] = {
    {1302, IDD_SW_SERVICE_CHART},      {1579, IDD_SW_PARTS_COUNTER_RESET_2},
    {1635, IDD_SW_DRUM_COUNTER_RESET}, {1641, IDD_SW_SERVICE_SETTINGS},
    {1638, IDD_SW_SERVICE_SETTINGS_2}, {1669, IDD_SW_SERVICE_SETTINGS_3},
    {1306, IDD_SW_LOG_SAVE},
};

// Both buffers start empty, so a string that fails to load shows as blank text rather than as
// stack contents. The result is the identifier of the button pressed, or 0 when the box could not
// be shown, so callers should compare against the button they need.
static int AskBox(HWND window, UINT titleId, UINT textId, UINT style) {
    char title[128] = "", text[512] = "";
    LoadStringA(g_sw.hInstance, titleId, title, sizeof title);
    LoadStringA(g_sw.hInstance, textId, text, sizeof text);
    return MessageBoxA(window, text, title, style | MB_SETFOREGROUND);
}

// Anything but OK leaves the error alone, including closing the box or a box that failed to open.
// Success is silent; a failure is reported under key 46.
static void ClearServiceErrorAsked(HWND dialog) {
    if (AskBox(dialog, IDS_SW_ERROR_CLEAR_TITLE, IDS_SW_ERROR_CLEAR_TEXT, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return;
    if (!ClearServiceError()) ShowOperationError(dialog, 46);
}

// A click is looked up in kServiceDialogButtons first and reaches the switch when no row matches.
// A button listed in both places would therefore open its dialog and never reach its case.
INT_PTR CALLBACK ServiceModeDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        // Any port kind other than a network path counts as local here. Disabling the button is
        // the whole guard: neither the table lookup nor the switch tests the port again.
        BOOL local = GetPortKind() != SW_PORT_NETWORK_PATH;
        for (int button : kLocalOnlyButtons) EnableWindow(GetDlgItem(dialog, button), local);
        CentreDialog(GetParent(dialog), dialog);
        return TRUE;
    }
    // BN_CLICKED is 0, the same high word Windows sends for Enter and Esc in a dialog, so the
    // keyboard's IDOK and IDCANCEL pass this test too.
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    int command = LOWORD(wParam);
    for (const auto& row : kServiceDialogButtons)
        if (row.button == command) {
            // The result of the opened dialog is ignored, and service mode stays open behind it
            // whatever the user chose there.
            RunDialog(g_sw.hInstance, dialog, row.dialogId, 0);
            return TRUE;
        }
    switch (command) {
        case 1639:
            PrintServiceTestPage(dialog, g_sw.printerName);
            return TRUE;
        case 1640:
            PrintEngineTestPage(dialog);
            return TRUE;
        case 1636:
            ClearServiceErrorAsked(dialog);
            return TRUE;
        case 1637:
            ConfirmCleaning(dialog, IDS_SW_CLEANING2_TITLE, IDS_SW_CLEANING2_TEXT, kCleaningOperations[1]);
            return TRUE;
        case IDOK:
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
    }
    return FALSE;
}

// ---- service chart print (161) --------------------------------------------------------------------

static const struct {
    // The row order is the order of the entries in the list, and the chosen index is used directly
    // as the row number.
    UINT stringId;
    // The kinds have a gap, so they cannot be computed from the index: entry 7 is kind 14, but
    // entry 8 is kind 16.
    DWORD printKind;
} kServiceCharts[] = {
    {2170, 7}, {2171, 8}, {2172, 9}, {2175, 10}, {2176, 11}, {2177, 12}, {2178, 13}, {2179, 14}, {2180, 16},
};
inline constexpr int IDC_SW_SERVICE_CHART_LIST = 1314;

INT_PTR CALLBACK ServiceChartDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        for (const auto& chart : kServiceCharts) {
            char text[128] = "";
            LoadStringA(g_sw.hInstance, chart.stringId, text, sizeof text);
            // A string that fails to load still adds a blank entry, which keeps later entries on
            // their own rows. The list must keep insertion order; a sorted one would print the
            // wrong chart.
            SendDlgItemMessageA(dialog, IDC_SW_SERVICE_CHART_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        // With the first entry preselected, pressing OK at once prints kind 7.
        SendDlgItemMessageA(dialog, IDC_SW_SERVICE_CHART_LIST, CB_SETCURSEL, 0, 0);
        CentreDialog(GetParent(dialog), dialog);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        LRESULT chosen = SendDlgItemMessageA(dialog, IDC_SW_SERVICE_CHART_LIST, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when nothing is selected. The sign is tested before the cast,
        // since -1 as size_t would be a huge index.
        if (chosen >= 0 && static_cast<size_t>(chosen) < sizeof kServiceCharts / sizeof kServiceCharts[0])
            PrintServiceChart(dialog, static_cast<int>(kServiceCharts[chosen].printKind));
        // OK closes the dialog even when no entry was selected and nothing was printed.
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 2);
        return TRUE;
    }
    return FALSE;
}

// ---- parts counter reset 2 (166) ------------------------------------------------------------------

static const struct {
    int checkId;
    DWORD partId;
} kResetParts[] = {
    {1665, PART_ITB_UNIT},
    {1544, PART_TRANSFER_ROLLER},
    {1545, PART_FEED_ROLLER_MANUAL},
    {1546, PART_FEED_ROLLER_CASSETTE1},
    {1547, PART_FEED_ROLLER_CASSETTE2},
    {1548, PART_FEED_ROLLER_CASSETTE3},
    {1549, PART_FEED_ROLLER_CASSETTE4},
};
// The engine item written, with no value, after the transfer roller's counter was reset.
inline constexpr WORD kTransferRollerClass = 4, kTransferRollerGroup = 8, kTransferRollerItem = 24;

// Starts with the listed boxes disabled and enables those whose part the printer reports as
// resettable. If that list cannot be read, OK is disabled as well, which leaves Cancel as the way
// out.
static void EnableListedParts(HWND dialog) {
    DWORD ids[kResettablePartsCapacity / sizeof(DWORD)] = {};
    DWORD size = sizeof ids;
    for (const auto& part : kResetParts) EnableWindow(GetDlgItem(dialog, part.checkId), FALSE);
    if (!ReadResettableParts(ids, &size)) {
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        ShowOperationError(dialog, 42);
        return;
    }
    // The returned size is in bytes. It is capped at the buffer so the loop below cannot read past
    // ids, and a trailing partial entry is dropped: 14 bytes give 3 parts.
    DWORD count = (size < sizeof ids ? size : sizeof ids) / sizeof(DWORD);
    // Reported parts without a box here match nothing, and a part reported twice just enables its
    // box again.
    for (const auto& part : kResetParts)
        for (DWORD i = 0; i < count; ++i)
            if (ids[i] == part.partId) EnableWindow(GetDlgItem(dialog, part.checkId), TRUE);
}

// The resets of the checked parts; FALSE (the dialog stays) when the user said No.
static BOOL ResetCheckedParts(HWND dialog) {
    BOOL any = FALSE;
    for (const auto& part : kResetParts) any = any || IsChecked(dialog, part.checkId);
    // With nothing checked there is nothing to confirm, so OK simply closes the dialog.
    if (!any) return TRUE;
    if (!ConfirmReset(dialog, IDS_SW_PARTS_RESET_2_TITLE, IDS_SW_PARTS_RESET_2_TEXT)) return FALSE;
    BOOL transferRoller = FALSE;
    for (const auto& part : kResetParts) {
        if (!IsChecked(dialog, part.checkId)) continue;
        // The first failure ends the run, and the dialog closes after the message. Counters reset
        // earlier in the loop are not restored.
        if (!ResetCounter(part.partId)) {
            ShowOperationError(dialog, 43);
            return TRUE;
        }
        if (part.partId == PART_TRANSFER_ROLLER) transferRoller = TRUE;
    }
    DWORD none = 0;
    if (transferRoller &&
        !WriteEngineValue(0, kTransferRollerClass, kTransferRollerGroup, kTransferRollerItem, NULL, &none))
        ShowOperationError(dialog, 43);
    return TRUE;
}

INT_PTR CALLBACK PartsCounterReset2Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        CentreDialog(GetParent(dialog), dialog);
        EnableListedParts(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        // FALSE comes back when the confirmation was declined, so the user returns to the dialog
        // with the checks still set.
        if (ResetCheckedParts(dialog)) EndDialog(dialog, 1);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 2);
        return TRUE;
    }
    return FALSE;
}

// ---- drum counter reset (167) ---------------------------------------------------------------------

static NumericField g_drumFields[] = {
    {1558, 0, 1557, 0, 99999, 5, 0, NUMERIC_COUNT, 216, 0, NULL, NULL},
    {1561, 0, 1560, 0, 99999, 5, 0, NUMERIC_COUNT, 217, 0, NULL, NULL},
    {1564, 0, 1563, 0, 99999, 5, 0, NUMERIC_COUNT, 213, 0, NULL, NULL},
    {1567, 0, 1566, 0, 99999, 5, 0, NUMERIC_COUNT, 218, 0, NULL, NULL},
};
// Runs parallel to g_drumFields: one drum number indexes both arrays, so a change of order in one
// must be made in the other.
static const int kDrumChecks[] = {1556, 1559, 1562, 1565};  // yellow, magenta, cyan, black
// The count of 4 bounds the drum loops, and it must not exceed the size of g_drumFields,
// kDrumChecks or the counts array in ResetCheckedDrums.
static NumericFieldSet g_drumSet = {g_drumFields, 4, FALSE, FALSE, NULL, NULL, 0};
// The drum counters are engine items of class 7, group 14: the page count as u32 and 12 zero
// bytes, under a value length of 4.
inline constexpr WORD kDrumClass = 7, kDrumGroup = 14, kDrumValueLength = 4;
inline constexpr DWORD kDrumValueBytes = 16;

static void EnableDrumField(HWND dialog, DWORD drum, BOOL enable) {
    EnableWindow(GetDlgItem(dialog, g_drumFields[drum].editId), enable);
    EnableWindow(GetDlgItem(dialog, g_drumFields[drum].labelId), enable);
}

// The page counts of the checked drums (an empty field is its default 0); FALSE after the
// range warning on the first bad one.
static BOOL CheckDrumFields(HWND dialog, LONG* counts) {
    // Entries of unchecked drums are left untouched in counts, and their text is not validated, so
    // a bad number there does not block OK.
    for (DWORD drum = 0; drum < g_drumSet.count; ++drum) {
        if (!IsChecked(dialog, kDrumChecks[drum])) continue;
        NumericField* field = &g_drumFields[drum];
        char text[16] = "";
        GetDlgItemTextA(dialog, field->editId, text, sizeof text);
        LONG value = field->defaultValue;
        // Empty text skips the parse and keeps the default, so it is not treated as a range error.
        if (text[0] && !ReadNumericField(dialog, field, &value)) {
            ShowRangeError(dialog);
            HWND edit = GetDlgItem(dialog, field->editId);
            SetFocus(edit);
            SelectAllText(edit);
            return FALSE;
        }
        // Writes the accepted number back, so an emptied field shows the count that is about to be
        // sent.
        ShowNumericValue(dialog, field, value);
        counts[drum] = value;
    }
    return TRUE;
}

static BOOL ResetCheckedDrums(HWND dialog) {
    LONG counts[4] = {};
    // The fields are validated before the confirmation, so the user is not asked to confirm a
    // reset that a bad number would then stop.
    if (!CheckDrumFields(dialog, counts)) return FALSE;
    BOOL any = FALSE;
    for (int check : kDrumChecks) any = any || IsChecked(dialog, check);
    if (!any) return TRUE;
    if (!ConfirmReset(dialog, IDS_SW_DRUM_RESET_TITLE, IDS_SW_DRUM_RESET_TEXT)) return FALSE;
    for (DWORD drum = 0; drum < g_drumSet.count; ++drum) {
        if (!IsChecked(dialog, kDrumChecks[drum])) continue;
        // The buffer is zeroed anew for each drum and the count is copied over its first four
        // bytes. A count of 300 gives 2C 01 00 00 followed by twelve zeros.
        BYTE value[kDrumValueBytes] = {};
        DWORD pages = static_cast<DWORD>(counts[drum]);
        std::memcpy(value, &pages, sizeof pages);
        // Set again on each pass because the call receives it by pointer.
        DWORD size = sizeof value;
        // The field's slot serves as the engine item number, which is what directs the count to
        // this drum.
        if (!WriteEngineValue(kDrumValueLength, kDrumClass, kDrumGroup, static_cast<WORD>(g_drumFields[drum].slot),
                              value, &size)) {
            // Drums after the failed one are not written, those before it keep their new counts,
            // and returning TRUE closes the dialog.
            ShowOperationError(dialog, 45);
            return TRUE;
        }
    }
    return TRUE;
}

INT_PTR CALLBACK DrumCounterResetDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        PrepareNumericFields(dialog, &g_drumSet);
        for (DWORD drum = 0; drum < g_drumSet.count; ++drum) {
            // Sets up the rule the click handler keeps: a drum's field is enabled exactly while
            // its box is checked.
            CheckDlgButton(dialog, kDrumChecks[drum], BST_UNCHECKED);
            ShowNumericValue(dialog, &g_drumFields[drum], 0);
            EnableDrumField(dialog, drum, FALSE);
        }
        CentreDialog(GetParent(dialog), dialog);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    int command = LOWORD(wParam);
    for (DWORD drum = 0; drum < g_drumSet.count; ++drum)
        if (command == kDrumChecks[drum]) {
            // The state is read from the box; nothing here toggles it. Unchecking disables the
            // field but keeps the typed text, which reappears for use if the box is checked again.
            EnableDrumField(dialog, drum, IsChecked(dialog, command));
            return TRUE;
        }
    if (command == IDOK) {
        if (ResetCheckedDrums(dialog)) EndDialog(dialog, 1);
        return TRUE;
    }
    if (command == IDCANCEL) {
        EndDialog(dialog, 2);
        return TRUE;
    }
    return FALSE;
}
