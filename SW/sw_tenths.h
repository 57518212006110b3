// Numbers in tenths typed into a dialog's edit field (the print position offsets in tenths of a
// millimetre, the service settings' tenths): the value of a text and the text of a value.
//
// TenthsFromText takes the text that IsSignedDecimalText accepts (digits, one sign before the
// first digit, one point, blanks anywhere) and computes text x 10 cut toward zero from its
// decimal digits alone, never through binary floating point, so "4.1" is 41, "-0.7" is -7 and
// "10.05" is 100 on every machine. Both '.' and the locale's decimal point count as the point.
// A magnitude beyond kTenthsTextLimit gives that limit with the text's sign, which every range
// of the dialogs refuses.
#pragma once

#include <windows.h>

inline constexpr LONG kTenthsTextLimit = 99999999;

// TRUE with *tenths set when the first length characters (up to a zero) are a signed decimal
// number; FALSE and *tenths untouched otherwise.
BOOL TenthsFromText(LPCSTR text, DWORD length, LONG* tenths);
// "%d%c%d" of the whole and the tenth, "-" first for a negative value, the locale's decimal
// point between: -5 is "-0.5", 25 is "2.5".
BOOL TenthsText(LONG tenths, LPSTR out, size_t size);
