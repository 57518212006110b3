// Numeric fields of the service and settings dialogs (included by sw.h): one row per edit with
// its spin control and label, the keys its edit takes, its text read as a number, its normal
// form, the spin steps and the checks on focus changes and on OK (sw_numeric_field.cpp).
#pragma once

// Kinds of field.
inline constexpr DWORD NUMERIC_TENTHS = 0;   // tenths of a unit, shown "n.d"
inline constexpr DWORD NUMERIC_INTEGER = 1;  // signed whole numbers
inline constexpr DWORD NUMERIC_COUNT = 2;    // unsigned whole numbers, digits only

struct NumericFieldSet;

typedef struct NumericField {
    int labelId;  // 0: no label of its own
    int spinId;   // 0: no spin control
    int editId;
    LONG lowest, highest;
    DWORD limit;  // characters the edit takes
    LONG defaultValue;
    DWORD kind;
    DWORD slot;       // the value's slot in its engine setting group
    LONG lastValue;   // the last value shown or accepted
    WNDPROC original; // the edit's own procedure under the key filter
    NumericFieldSet* set;
} NumericField;

typedef struct NumericFieldSet {
    NumericField* fields;
    DWORD count;
    BOOL normaliseOnFocus;   // a focus change rewrites the fields of its kind
    BOOL rightClickSelects;  // a right click in the first invalid field selects it
    HWND dialog;
    HWND pendingSpin;  // the spin whose steps wait for its final scroll notification
    int pendingStep;
} NumericFieldSet;

// Whether a typed character reaches an edit of the kind (backspace always does).
BOOL NumericKeyAllowed(DWORD kind, UINT character);
// The character limit a tenths edit gets before the key reaches it: backspace gives the row's
// limit back; a digit allows one more character; a sign one more when the text has none; a
// point two more (at most the row's limit) when the text has none; once the text has reached
// the row's limit the current limit stays, and the edit enforces it.
DWORD TenthsKeyLimit(LPCSTR text, DWORD rowLimit, DWORD currentLimit, UINT character);
// The text of a field of the kind as its number: tenths (TenthsFromText, the rule of every
// tenths field), or a whole number (no point; a count takes no sign either). An empty text is
// not a number.
BOOL ParseNumericText(DWORD kind, LPCSTR text, LONG* value);
// The normal form: TenthsText ("n.d" / "-n.d" with the locale's decimal point) for tenths,
// else "%d".
BOOL FormatNumericValue(DWORD kind, LONG value, LPSTR out, size_t size);
// A spin move: a valid text within the range moves by step, clamped to the range; any other
// text gives the field's last accepted value.
LONG NumericSpinValue(const NumericField* field, LPCSTR text, int step);

// Set-up of a dialog's fields: spin ranges, edit limits and the key filter.
void PrepareNumericFields(HWND dialog, NumericFieldSet* set);
// Shows a value in its field's normal form, sets the spin and keeps it as the last accepted.
void ShowNumericValue(HWND dialog, NumericField* field, LONG value);
// The field's value when its text is valid and within its range.
BOOL ReadNumericField(HWND dialog, const NumericField* field, LONG* value);
// The index of the first field whose text is not a number (in range or not), count when none.
DWORD FirstInvalidNumericField(NumericFieldSet* set);
// Rewrites the fields of a kind in order in their normal form, up to the first invalid one.
void NormaliseNumericFields(NumericFieldSet* set, DWORD kind);
// The check on OK: every field in order; valid ones are rewritten and their spins set; the
// first bad one gets the range warning, the focus and its text selected. FALSE then; values
// (count entries) receive the numbers otherwise.
BOOL CheckNumericFields(NumericFieldSet* set, LONG* values);
// The spin notifications of a dialog's fields: UDN_DELTAPOS (WM_NOTIFY) keeps the step, the final
// scroll notification (WM_VSCROLL SB_ENDSCROLL) applies it. TRUE when the message was a field's.
BOOL OnNumericSpinNotify(NumericFieldSet* set, LPARAM lParam);
BOOL OnNumericSpinScroll(NumericFieldSet* set, WPARAM wParam, LPARAM lParam);
// EN_SETFOCUS / EN_KILLFOCUS of a field's edit in a set that normalises on focus changes.
BOOL OnNumericFieldCommand(NumericFieldSet* set, WPARAM wParam);
// The field of an edit or spin control id, or NULL.
NumericField* FindNumericField(NumericFieldSet* set, int controlId);
