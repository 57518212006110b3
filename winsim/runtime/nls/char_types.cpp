/*
 * Sorts a single UTF-16 unit into GetStringType's class bits by combining the C library's
 * wide-character tests with fixed Unicode ranges. CharType3 builds on CharType1 for letters and
 * punctuation, then adds script, mark and width bits from ranges alone. Both return early for
 * surrogates, because half a pair is no character to test. They share one locale object, made on
 * first use and only read afterwards.
 */
#include "char_types.h"

#include <locale.h>
#include <wctype.h>

#include "winsim/api/nls.h"

namespace winsim::nls {
namespace {

// The host's Unicode classes (glibc's C.UTF-8), independent of the process's own locale.
locale_t UnicodeLocale() {
    // The static initialiser runs once even when threads race here, and the object lives until the
    // process ends. Without C.UTF-8 the "C" locale still answers for ASCII.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

bool In(char16_t c, char16_t lo, char16_t hi) {
    return c >= lo && c <= hi;
}

bool IsFullWidthDigit(char16_t c) {
    return In(c, 0xFF10, 0xFF19);
}

}  // namespace

uint16_t CharType1(char16_t c) {
    if (In(c, 0xD800, 0xDFFF)) return 0;
    auto w = static_cast<wint_t>(c);
    locale_t loc = UnicodeLocale();
    uint16_t t = 0;
    if (iswupper_l(w, loc)) t |= C1_UPPER;
    if (iswlower_l(w, loc)) t |= C1_LOWER;
    if (iswdigit_l(w, loc) || IsFullWidthDigit(c)) t |= C1_DIGIT;
    if (iswspace_l(w, loc) || c == 0x3000 || c == 0xA0) t |= C1_SPACE;
    // glibc counts decimal digits outside ASCII as alphabetic, so full-width digits are kept out
    // of this class and out of C1_ALPHA below.
    if (iswpunct_l(w, loc) && !iswalpha_l(w, loc) && !IsFullWidthDigit(c)) t |= C1_PUNCT;
    if (iswcntrl_l(w, loc)) t |= C1_CNTRL;
    if (c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0) t |= C1_BLANK;
    if (iswxdigit_l(w, loc) || In(c, 0xFF10, 0xFF19) || In(c, 0xFF21, 0xFF26) ||
        In(c, 0xFF41, 0xFF46))
        t |= C1_XDIGIT;
    if (iswalpha_l(w, loc) && !IsFullWidthDigit(c)) t |= C1_ALPHA;
    if (t || iswprint_l(w, loc)) t |= C1_DEFINED;
    return t;
}

uint16_t CharType3(char16_t c) {
    uint16_t t = 0;
    if (In(c, 0xD800, 0xDBFF)) return C3_HIGHSURROGATE;
    if (In(c, 0xDC00, 0xDFFF)) return C3_LOWSURROGATE;
    uint16_t c1 = CharType1(c);
    if (c1 & C1_ALPHA) t |= C3_ALPHA;
    if ((c1 & C1_PUNCT) && !In(c, 0x30, 0x39)) t |= C3_SYMBOL;
    if (In(c, 0x3041, 0x309F)) t |= C3_HIRAGANA;
    if (In(c, 0x30A0, 0x30FF) || In(c, 0xFF66, 0xFF9F) || In(c, 0x31F0, 0x31FF)) t |= C3_KATAKANA;
    if (In(c, 0x4E00, 0x9FFF) || In(c, 0x3400, 0x4DBF) || In(c, 0xF900, 0xFAFF) || c == 0x3005 ||
        c == 0x3007)
        t |= C3_IDEOGRAPH;
    if (In(c, 0x0300, 0x036F) || c == 0x3099 || c == 0x309A) t |= C3_NONSPACING | C3_DIACRITIC;
    // The spacing voice marks are diacritics that take their own cell, so they do not get
    // C3_NONSPACING. U+FF9E gathers katakana, diacritic and half-width bits.
    if (c == 0x309B || c == 0x309C || c == 0xFF9E || c == 0xFF9F) t |= C3_DIACRITIC;
    // Widths as a Japanese system shows them: ASCII and the half-width forms are narrow; the
    // CJK blocks and the full-width forms are wide.
    if (In(c, 0x20, 0x7E) || In(c, 0xFF61, 0xFFDC) || In(c, 0xFFE8, 0xFFEE)) t |= C3_HALFWIDTH;
    if (In(c, 0x1100, 0x115F) || In(c, 0x2E80, 0x303E) || In(c, 0x3040, 0xA4CF) ||
        In(c, 0xAC00, 0xD7A3) || In(c, 0xF900, 0xFAFF) || In(c, 0xFE30, 0xFE4F) ||
        In(c, 0xFF01, 0xFF60) || In(c, 0xFFE0, 0xFFE6))
        t |= C3_FULLWIDTH;
    return t;
}

}  // namespace winsim::nls
