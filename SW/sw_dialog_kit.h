// The dialog kit of the status window (included by sw.h): the one runner of every settings,
// service and maintenance dialog, their context help, the failure and range warnings and the
// checks of numeric text.
#pragma once

// The version dialog and its texts.
inline constexpr DWORD IDD_SW_VERSION = 170;
inline constexpr int IDC_SW_VERSION_MODEL = 1021;
inline constexpr int IDC_SW_VERSION_TEXT = 1022;
inline constexpr const char* kVersionModelName = "Kavro QLM4820";
// Titles and messages of the warnings.
inline constexpr UINT IDS_SW_WARNING_TITLE = 2100;  // "警告"
inline constexpr UINT IDS_SW_RANGE_TITLE = 2108;    // "データエラー"
inline constexpr UINT IDS_SW_RANGE_TEXT = 2109;
// Operation keys that dialogs pass to ShowOperationError (see OperationErrorTable).
inline constexpr DWORD SW_OPERATION_KEY_ENGINE_OPERATION_4 = 61;  // no row: the title only

// One row of DialogTable: a dialog resource and its procedure.
typedef struct DialogTableRow {
    DWORD dialogId;
    DLGPROC procedure;
} DialogTableRow;

// The help context id of a dialog's control, 0 for none.
DWORD FindHelpId(DWORD dialogId, DWORD controlId);
// A dialog's {control id, help id} list ending with a zero control id, NULL for none.
const DWORD* HelpListOf(DWORD dialogId);
// Context-menu help of the control under a screen point, when it has a help id.
BOOL ContextHelp(HWND dialog, HWND window, POINT screen, DWORD dialogId, const DWORD* helpList);
// The common WM_HELP and WM_CONTEXTMENU of the dialogs; TRUE when the message was WM_HELP.
// alwaysPopup: popup help even for a control without a help id (dialogs 120 and 121).
BOOL HandleDialogHelp(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, DWORD dialogId,
                      BOOL alwaysPopup);
// The warning box of a failed operation; 0 when the title or the message does not load.
BOOL ShowOperationError(HWND window, DWORD operationKey);
// The message string of an operation key, 0 for a key without a row.
UINT OperationErrorStringId(DWORD operationKey);
// The range warning of numeric fields, once at a time; 1.
BOOL ShowRangeError(HWND window);
BOOL IsSignedDecimalText(LPCSTR text, DWORD length);
void SelectAllText(HWND edit);
BOOL IsChecked(HWND dialog, int buttonId);
INT_PTR CALLBACK VersionDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
