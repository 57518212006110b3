// Characters and strings of the ANSI code page: CharNext and friends, the lstr calls,
// CompareStringA and GetStringType.
#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "char_types.h"
#include "winsim/internal/text.h"

namespace {

unsigned CodePageOf(WORD codepage) {
    if (codepage == CP_ACP || codepage == CP_THREAD_ACP) return winsim::AnsiCodePage();
    if (codepage == CP_OEMCP) return winsim::OemCodePage();
    return codepage;
}

const char* Next(unsigned cp, const char* p) {
    if (!*p) return p;
    if (winsim::IsLeadByteOf(cp, static_cast<unsigned char>(*p)) && p[1]) return p + 2;
    return p + 1;
}

const char* Prev(unsigned cp, const char* start, const char* current) {
    if (!start || !current || current <= start) return start;
    // Only a walk from the start tells a trail byte from a lead byte.
    const char* p = start;
    for (;;) {
        const char* q = Next(cp, p);
        if (q == p) ++q;  // at a terminator that lies before `current`
        if (q >= current) return p;
        p = q;
    }
}

bool IsSingleCharArgument(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) >> 16) == 0;
}

// The class of one byte of the ANSI code page (a lead byte on its own has none).
uint16_t ByteType1(CHAR ch) {
    unsigned cp = winsim::AnsiCodePage();
    auto b = static_cast<unsigned char>(ch);
    if (winsim::IsLeadByteOf(cp, b)) return 0;
    std::u16string u;
    if (!winsim::DecodeText(std::string_view(&ch, 1), cp, true, &u) || u.size() != 1) return 0;
    return winsim::nls::CharType1(u[0]);
}

bool IsKnownLocale(LCID lcid) {
    return IsValidLocale(lcid, LCID_SUPPORTED) || lcid == LOCALE_USER_DEFAULT ||
           lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_NEUTRAL || lcid == LOCALE_INVARIANT;
}

// One type per UTF-16 unit of the converted text, as Windows gives them: a double-byte
// character has one entry, not two.
BOOL StringTypes(DWORD type, std::u16string_view text, LPWORD out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (type == CT_CTYPE2)
            out[i] = 0;  // layout directions are not kept
        else
            out[i] = type == CT_CTYPE1 ? winsim::nls::CharType1(text[i])
                                       : winsim::nls::CharType3(text[i]);
    }
    return TRUE;
}

bool ValidTypeRequest(DWORD type, const void* src, int n, LPWORD out) {
    if (!src || !out || n == 0) return false;
    return type == CT_CTYPE1 || type == CT_CTYPE2 || type == CT_CTYPE3;
}

// Folds single-byte characters in place; the trail bytes of double-byte ones stay.
DWORD FoldBuffer(LPSTR p, DWORD n, unsigned char (*fold)(unsigned char, unsigned)) {
    if (!p) return 0;
    unsigned cp = winsim::AnsiCodePage();
    for (DWORD i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        if (winsim::IsLeadByteOf(cp, c)) {
            ++i;
            continue;
        }
        p[i] = static_cast<char>(fold(c, cp));
    }
    return n;
}

}  // namespace

extern "C" {

LPSTR WINAPI CharNextA(LPCSTR p) {
    if (!p) return nullptr;
    return const_cast<LPSTR>(Next(winsim::AnsiCodePage(), p));
}

LPSTR WINAPI CharPrevA(LPCSTR start, LPCSTR current) {
    return const_cast<LPSTR>(Prev(winsim::AnsiCodePage(), start, current));
}

LPSTR WINAPI CharNextExA(WORD codepage, LPCSTR p, DWORD) {
    if (!p) return nullptr;
    return const_cast<LPSTR>(Next(CodePageOf(codepage), p));
}

LPSTR WINAPI CharPrevExA(WORD codepage, LPCSTR start, LPCSTR current, DWORD) {
    return const_cast<LPSTR>(Prev(CodePageOf(codepage), start, current));
}

DWORD WINAPI CharUpperBuffA(LPSTR p, DWORD n) {
    return FoldBuffer(p, n, winsim::UpperAnsiByte);
}
DWORD WINAPI CharLowerBuffA(LPSTR p, DWORD n) {
    return FoldBuffer(p, n, winsim::LowerAnsiByte);
}

// A value below 0x10000 is one character in the low word, returned folded the same way.
LPSTR WINAPI CharUpperA(LPSTR p) {
    if (IsSingleCharArgument(p)) {
        auto c = static_cast<unsigned char>(reinterpret_cast<uintptr_t>(p) & 0xFF);
        return reinterpret_cast<LPSTR>(
            static_cast<uintptr_t>(winsim::UpperAnsiByte(c, winsim::AnsiCodePage())));
    }
    CharUpperBuffA(p, static_cast<DWORD>(std::strlen(p)));
    return p;
}

LPSTR WINAPI CharLowerA(LPSTR p) {
    if (IsSingleCharArgument(p)) {
        auto c = static_cast<unsigned char>(reinterpret_cast<uintptr_t>(p) & 0xFF);
        return reinterpret_cast<LPSTR>(
            static_cast<uintptr_t>(winsim::LowerAnsiByte(c, winsim::AnsiCodePage())));
    }
    CharLowerBuffA(p, static_cast<DWORD>(std::strlen(p)));
    return p;
}

BOOL WINAPI IsCharAlphaA(CHAR ch) {
    return (ByteType1(ch) & C1_ALPHA) ? TRUE : FALSE;
}
BOOL WINAPI IsCharAlphaNumericA(CHAR ch) {
    return (ByteType1(ch) & (C1_ALPHA | C1_DIGIT)) ? TRUE : FALSE;
}
BOOL WINAPI IsCharUpperA(CHAR ch) {
    return (ByteType1(ch) & C1_UPPER) ? TRUE : FALSE;
}
BOOL WINAPI IsCharLowerA(CHAR ch) {
    return (ByteType1(ch) & C1_LOWER) ? TRUE : FALSE;
}

// NULL sorts before every string, as Windows' guarded comparison does.
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    int r = std::strcmp(a, b);
    return (r > 0) - (r < 0);
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    int r = winsim::CompareNoCaseAnsi(a, b, winsim::AnsiCodePage());
    return (r > 0) - (r < 0);
}

LPSTR WINAPI lstrcpyA(LPSTR dst, LPCSTR src) {
    if (!dst || !src) return nullptr;
    std::memmove(dst, src, std::strlen(src) + 1);
    return dst;
}

// Copies at most n - 1 bytes and always terminates (nothing is written when n is 0).
LPSTR WINAPI lstrcpynA(LPSTR dst, LPCSTR src, int n) {
    if (!dst || !src) return nullptr;
    if (n <= 0) return dst;
    std::size_t len = strnlen(src, static_cast<std::size_t>(n - 1));
    std::memmove(dst, src, len);
    dst[len] = '\0';
    return dst;
}

LPSTR WINAPI lstrcatA(LPSTR dst, LPCSTR src) {
    if (!dst || !src) return nullptr;
    std::memmove(dst + std::strlen(dst), src, std::strlen(src) + 1);
    return dst;
}

int WINAPI lstrlenA(LPCSTR s) {
    return s ? static_cast<int>(std::strlen(s)) : 0;
}

int WINAPI lstrlenW(LPCWSTR s) {
    if (!s) return 0;
    int n = 0;
    while (s[n]) ++n;
    return n;
}

// Ordinal comparison of the bytes; NORM_IGNORECASE folds single-byte letters first. The
// other flags are accepted and have no effect.
int WINAPI CompareStringA(LCID locale, DWORD flags, LPCSTR a, int na, LPCSTR b, int nb) {
    if (!a || !b || na < -1 || nb < -1 || !IsKnownLocale(locale)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string_view sa(a, na == -1 ? std::strlen(a) : static_cast<std::size_t>(na));
    std::string_view sb(b, nb == -1 ? std::strlen(b) : static_cast<std::size_t>(nb));
    int r = (flags & NORM_IGNORECASE) ? winsim::CompareNoCaseAnsi(sa, sb, winsim::AnsiCodePage())
                                      : sa.compare(sb);
    return r < 0 ? CSTR_LESS_THAN : r == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

// A negative length takes the text with its terminator.
BOOL WINAPI GetStringTypeExA(LCID locale, DWORD type, LPCSTR src, int n, LPWORD out) {
    if (!ValidTypeRequest(type, src, n, out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::size_t len = n < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(n);
    return StringTypes(type, winsim::AnsiToUtf16(std::string_view(src, len)), out);
}

BOOL WINAPI GetStringTypeA(LCID locale, DWORD type, LPCSTR src, int n, LPWORD out) {
    return GetStringTypeExA(locale, type, src, n, out);
}

BOOL WINAPI GetStringTypeW(DWORD type, LPCWSTR src, int n, LPWORD out) {
    if (!ValidTypeRequest(type, src, n, out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::size_t len =
        n < 0 ? static_cast<std::size_t>(lstrlenW(src)) + 1 : static_cast<std::size_t>(n);
    return StringTypes(type, std::u16string_view(src, len), out);
}

}  // extern "C"

// ---- The C run time's case-blind comparisons: the "C" locale folds only 'A'-'Z', one byte
// at a time, to lower case.
namespace {

int LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

int CompareFolded(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int x = LowerAscii(static_cast<unsigned char>(a[i])), y = LowerAscii(static_cast<unsigned char>(b[i]));
        if (x != y) return x - y;
        if (!x) return 0;
    }
    return 0;
}

}  // namespace

extern "C" int _stricmp(const char* string1, const char* string2) {
    return CompareFolded(string1, string2, static_cast<size_t>(-1));
}

extern "C" int _strnicmp(const char* string1, const char* string2, size_t count) {
    return CompareFolded(string1, string2, count);
}
