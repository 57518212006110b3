// Tenths from typed decimal text, and back (see sw_tenths.h).
#include "sw_tenths.h"

#include <cstdio>

#include "sw.h"

static BOOL IsPoint(char c) {
    return c == '.' || c == LocaleDecimalPoint();
}

BOOL TenthsFromText(LPCSTR text, DWORD length, LONG* tenths) {
    if (!text || !tenths || length == 0) return FALSE;
    BOOL negative = FALSE, sign = FALSE, point = FALSE, digit = FALSE, tenthSeen = FALSE;
    LONG magnitude = 0;  // whole tenths so far, at most kTenthsTextLimit
    for (DWORD i = 0; i < length && text[i]; ++i) {
        char c = text[i];
        if (c == ' ') continue;
        if (c >= '0' && c <= '9') {
            digit = TRUE;
            LONG d = c - '0';
            if (!point) {
                // Each whole digit moves the tenths one place up; past the limit the value
                // stays at the limit.
                magnitude = magnitude > (kTenthsTextLimit - d * 10) / 10 ? kTenthsTextLimit
                                                                         : magnitude * 10 + d * 10;
            } else if (!tenthSeen) {
                tenthSeen = TRUE;
                magnitude = magnitude > kTenthsTextLimit - d ? kTenthsTextLimit : magnitude + d;
            }
            // Digits after the first decimal place are cut off.
        } else if (c == '+' || c == '-') {
            if (sign || digit) return FALSE;
            sign = TRUE;
            negative = c == '-';
        } else if (IsPoint(c)) {
            if (point) return FALSE;
            point = TRUE;
        } else {
            return FALSE;
        }
    }
    if (!digit) return FALSE;
    *tenths = negative ? -magnitude : magnitude;
    return TRUE;
}

BOOL TenthsText(LONG tenths, LPSTR out, size_t size) {
    if (!out || size == 0) return FALSE;
    unsigned long magnitude =
        tenths < 0 ? 0UL - static_cast<unsigned long>(tenths) : static_cast<unsigned long>(tenths);
    int n = std::snprintf(out, size, tenths < 0 ? "-%lu%c%lu" : "%lu%c%lu", magnitude / 10,
                          LocaleDecimalPoint(), magnitude % 10);
    return n > 0 && static_cast<size_t>(n) < size;
}
