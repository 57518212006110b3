// Numeric fields of the service and settings dialogs: key filter, number reading without
// floating point, normal forms, spin steps, the focus rewrite and the check on OK.
#include "sw.h"

#include <cstdio>
#include <cstring>

// Below the largest 32-bit LONG (2147483647), so a capped magnitude can be negated and cast to
// LONG without overflow.
inline constexpr long long kNumericMagnitudeCap = 1000000000LL;
inline constexpr size_t kNumericTextMax = 64;

// Judges one character without its place in the text, so a sign after a digit passes here and is
// left to ParseNumericText.
BOOL NumericKeyAllowed(DWORD kind, UINT character) {
    if (character == '\b') return TRUE;
    if (character >= '0' && character <= '9') return TRUE;
    if (kind == NUMERIC_COUNT) return FALSE;
    if (character == '+' || character == '-') return TRUE;
    return kind == NUMERIC_TENTHS && character == '.';
}

// With a row limit of 5 and the text "12", a digit gives 3 and a point 4, which leaves room for
// the digit after the point. With "1234" a point would give 6 and is held at 5.
DWORD TenthsKeyLimit(LPCSTR text, DWORD rowLimit, DWORD currentLimit, UINT character) {
    if (!text) return currentLimit;
    if (character == '\b') return rowLimit;
    DWORD length = static_cast<DWORD>(std::strlen(text));
    if (length >= rowLimit) return currentLimit;
    if (character >= '0' && character <= '9') return length + 1;
    if (character == '+' || character == '-')
        return std::strpbrk(text, "+-") ? currentLimit : length + 1;
    if (character == '.') {
        if (std::strchr(text, '.')) return currentLimit;
        return length + 2 < rowLimit ? length + 2 : rowLimit;
    }
    return currentLimit;
}

// Sign and whole part of a text IsSignedDecimalText accepts, and whether it has a point.
static BOOL WholeParts(LPCSTR text, BOOL* negative, long long* whole, BOOL* point) {
    // The check runs before the outputs are set, so callers may read them only after TRUE.
    if (!text || !IsSignedDecimalText(text, static_cast<DWORD>(std::strlen(text)))) return FALSE;
    *negative = FALSE;
    *whole = 0;
    *point = FALSE;
    for (LPCSTR c = text; *c; ++c) {
        if (*c == '-') *negative = TRUE;
        if (*c == '.') *point = TRUE;
        // Digits after the point are skipped because point is already set. Accumulation stops once
        // the cap is reached: "12345678901" stops at 1234567890 and is then cut to 1000000000, so
        // a text of any length cannot overflow.
        if (*c >= '0' && *c <= '9' && !*point && *whole < kNumericMagnitudeCap) *whole = *whole * 10 + (*c - '0');
    }
    if (*whole > kNumericMagnitudeCap) *whole = kNumericMagnitudeCap;
    return TRUE;
}

// For the whole-number kinds, value is written only on success, so a caller's preset survives a
// bad text.
BOOL ParseNumericText(DWORD kind, LPCSTR text, LONG* value) {
    if (!value) return FALSE;
    if (kind == NUMERIC_TENTHS) return text && TenthsFromText(text, static_cast<DWORD>(std::strlen(text)), value);
    BOOL negative, point;
    long long whole;
    // WholeParts must come first in this test, since point has no value until it succeeds.
    if (!WholeParts(text, &negative, &whole, &point) || point) return FALSE;
    if (kind == NUMERIC_COUNT && std::strpbrk(text, "+-")) return FALSE;
    *value = static_cast<LONG>(negative ? -whole : whole);
    return TRUE;
}

BOOL FormatNumericValue(DWORD kind, LONG value, LPSTR out, size_t size) {
    if (!out || size == 0) return FALSE;
    if (kind == NUMERIC_TENTHS) return TenthsText(value, out, size);
    std::snprintf(out, size, "%ld", static_cast<long>(value));
    return TRUE;
}

// In a range of 0 to 100, "98" with step 5 gives 103 and is clamped to 100. A text of "150" gives
// lastValue, and the step is dropped with it.
LONG NumericSpinValue(const NumericField* field, LPCSTR text, int step) {
    LONG value = 0;
    if (!ParseNumericText(field->kind, text, &value) || value < field->lowest || value > field->highest)
        return field->lastValue;
    // The sum is made in 64 bits, so a value near the end of the LONG range cannot wrap before it
    // is clamped.
    long long moved = static_cast<long long>(value) + step;
    if (moved < field->lowest) moved = field->lowest;
    if (moved > field->highest) moved = field->highest;
    return static_cast<LONG>(moved);
}

// ---- the fields in a dialog ---------------------------------------------------------------------

static void FieldText(HWND dialog, const NumericField* field, LPSTR text, int size) {
    text[0] = '\0';
    GetDlgItemTextA(dialog, field->editId, text, size);
}

// The key filter of a field's edit.
static LRESULT CALLBACK NumericEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    NumericField* field = reinterpret_cast<NumericField*>(GetWindowLongPtrA(edit, GWLP_USERDATA));
    // PrepareNumericFields stores original only after this procedure is installed; a message
    // arriving before that has no procedure to be passed on to.
    if (!field || !field->original) return DefWindowProcA(edit, message, wParam, lParam);
    switch (message) {
        case WM_CHAR: {
            UINT character = static_cast<UINT>(wParam);
            if (!NumericKeyAllowed(field->kind, character)) return 0;
            if (field->kind == NUMERIC_TENTHS) {
                char text[kNumericTextMax];
                GetWindowTextA(edit, text, sizeof text);
                DWORD current = static_cast<DWORD>(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0));
                DWORD limit = TenthsKeyLimit(text, field->limit, current, character);
                // The limit is changed before the key goes on to the edit, because the edit tests
                // its own limit when it inserts the character.
                if (limit != current) SendMessageA(edit, EM_LIMITTEXT, limit, 0);
            }
            break;
        }
        case WM_RBUTTONDOWN: {
            NumericFieldSet* set = field->set;
            if (set && set->rightClickSelects) {
                DWORD first = FirstInvalidNumericField(set);
                // FirstInvalidNumericField returns count when every text reads, so the index is
                // tested before it is used. Returning 0 below keeps the click from the edit's own
                // procedure.
                if (first < set->count && set->fields[first].editId == field->editId) {
                    SetFocus(edit);
                    SelectAllText(edit);
                    return 0;
                }
            }
            break;
        }
    }
    return CallWindowProcA(field->original, edit, message, wParam, lParam);
}

// Call once the controls exist and before the other functions that use set->dialog. Each edit
// keeps a pointer to its row, so the set and its fields must outlive the dialog's controls.
void PrepareNumericFields(HWND dialog, NumericFieldSet* set) {
    set->dialog = dialog;
    set->pendingSpin = NULL;
    set->pendingStep = 0;
    for (DWORD i = 0; i < set->count; ++i) {
        NumericField* field = &set->fields[i];
        field->set = set;
        field->lastValue = field->defaultValue;
        if (field->spinId)
            SendDlgItemMessageA(dialog, field->spinId, UDM_SETRANGE32, static_cast<WPARAM>(field->lowest),
                                field->highest);
        HWND edit = GetDlgItem(dialog, field->editId);
        if (!edit) continue;
        SendMessageA(edit, EM_LIMITTEXT, field->limit, 0);
        // The row is attached before the procedure is swapped, so NumericEditProc finds it from
        // its first message.
        SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(field));
        field->original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NumericEditProc)));
    }
}

// The value is not checked against the range here; callers pass one they have already accepted or
// clamped. It becomes the fallback of the next spin move on an unreadable text.
void ShowNumericValue(HWND dialog, NumericField* field, LONG value) {
    char text[kNumericTextMax];
    FormatNumericValue(field->kind, value, text, sizeof text);
    SetDlgItemTextA(dialog, field->editId, text);
    if (field->spinId) SendDlgItemMessageA(dialog, field->spinId, UDM_SETPOS32, 0, value);
    field->lastValue = value;
}

BOOL ReadNumericField(HWND dialog, const NumericField* field, LONG* value) {
    char text[kNumericTextMax];
    FieldText(dialog, field, text, sizeof text);
    LONG number = 0;
    if (!ParseNumericText(field->kind, text, &number)) return FALSE;
    if (number < field->lowest || number > field->highest) return FALSE;
    *value = number;
    return TRUE;
}

// Only readability counts: "150" in a field of 0 to 100 is passed over here, though
// CheckNumericFields refuses it.
DWORD FirstInvalidNumericField(NumericFieldSet* set) {
    for (DWORD i = 0; i < set->count; ++i) {
        char text[kNumericTextMax];
        FieldText(set->dialog, &set->fields[i], text, sizeof text);
        LONG number;
        if (!ParseNumericText(set->fields[i].kind, text, &number)) return i;
    }
    return set->count;
}

void NormaliseNumericFields(NumericFieldSet* set, DWORD kind) {
    for (DWORD i = 0; i < set->count; ++i) {
        NumericField* field = &set->fields[i];
        if (field->kind != kind) continue;
        char text[kNumericTextMax], normal[kNumericTextMax];
        FieldText(set->dialog, field, text, sizeof text);
        LONG number;
        // This leaves the whole loop, unlike the kind test above: fields after the unreadable one
        // stay as typed.
        if (!ParseNumericText(kind, text, &number)) return;
        FormatNumericValue(kind, number, normal, sizeof normal);
        // A text already in normal form is not set again, which would reset the caret and send
        // needless change notifications. "007" in a whole-number field becomes "7".
        if (std::strcmp(text, normal) != 0) SetDlgItemTextA(set->dialog, field->editId, normal);
    }
}

// Fields are accepted one at a time, so on FALSE those before the bad one are already rewritten
// and their entries in values filled. Callers must use values only after TRUE.
BOOL CheckNumericFields(NumericFieldSet* set, LONG* values) {
    for (DWORD i = 0; i < set->count; ++i) {
        NumericField* field = &set->fields[i];
        LONG number = 0;
        if (!ReadNumericField(set->dialog, field, &number)) {
            ShowRangeError(set->dialog);
            HWND edit = GetDlgItem(set->dialog, field->editId);
            SetFocus(edit);
            SelectAllText(edit);
            return FALSE;
        }
        ShowNumericValue(set->dialog, field, number);
        if (values) values[i] = number;
    }
    return TRUE;
}

// A spinId of 0 means no spin, so it is tested first and a control id of 0 does not match such a
// field.
NumericField* FindNumericField(NumericFieldSet* set, int controlId) {
    for (DWORD i = 0; i < set->count; ++i)
        if (set->fields[i].editId == controlId || (set->fields[i].spinId && set->fields[i].spinId == controlId))
            return &set->fields[i];
    return NULL;
}

BOOL OnNumericSpinNotify(NumericFieldSet* set, LPARAM lParam) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header || header->code != UDN_DELTAPOS) return FALSE;
    NumericField* field = FindNumericField(set, static_cast<int>(header->idFrom));
    if (!field || field->spinId != static_cast<int>(header->idFrom)) return FALSE;
    const NMUPDOWN* move = reinterpret_cast<const NMUPDOWN*>(lParam);
    // Steps add up for one spin only: three notifications of 1 leave 3 pending, while a
    // notification from another spin starts again from zero.
    if (set->pendingSpin != header->hwndFrom) set->pendingStep = 0;
    set->pendingSpin = header->hwndFrom;
    set->pendingStep += move->iDelta;
    return TRUE;
}

BOOL OnNumericSpinScroll(NumericFieldSet* set, WPARAM wParam, LPARAM lParam) {
    HWND spin = reinterpret_cast<HWND>(lParam);
    if (!spin) return FALSE;
    NumericField* field = FindNumericField(set, GetDlgCtrlID(spin));
    if (!field || field->spinId != GetDlgCtrlID(spin)) return FALSE;
    // Scroll messages before the final one are claimed but change nothing; the steps wait in
    // pendingStep.
    if (LOWORD(wParam) != SB_ENDSCROLL) return TRUE;
    // Without pending steps of this spin the step is 0, and the field is still rewritten: in
    // normal form if its text is in range, else with its last value.
    int step = set->pendingSpin == spin ? set->pendingStep : 0;
    set->pendingSpin = NULL;
    set->pendingStep = 0;
    char text[kNumericTextMax];
    FieldText(set->dialog, field, text, sizeof text);
    ShowNumericValue(set->dialog, field, NumericSpinValue(field, text, step));
    return TRUE;
}

BOOL OnNumericFieldCommand(NumericFieldSet* set, WPARAM wParam) {
    UINT code = HIWORD(wParam);
    if (code != EN_SETFOCUS && code != EN_KILLFOCUS) return FALSE;
    NumericField* field = FindNumericField(set, LOWORD(wParam));
    // FindNumericField also matches spin ids, so the id is checked against the edit. TRUE is
    // returned even when the set does not normalise on focus changes.
    if (!field || field->editId != LOWORD(wParam)) return FALSE;
    if (set->normaliseOnFocus) NormaliseNumericFields(set, field->kind);
    return TRUE;
}
