// Code pages, character and string functions, locale text, formatting.
#pragma once

#include <stdarg.h>

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// Code pages.
#define CP_ACP 0
// The values 0 to 3 are selectors that stand for a configured code page, not page numbers
// themselves; GetACP and GetOEMCP give the real numbers behind CP_ACP and CP_OEMCP.
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
// Makes a conversion fail on malformed input; without it bad bytes do not stop the call, so the
// caller cannot tell that text was lost.
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2

typedef struct _cpinfo {
    // Longest character in bytes: 1 for a single-byte page, 2 for a double-byte page.
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    // Holds low/high range pairs ended by a pair of zeros, not a list of single bytes. The pair
    // 0x81, 0x9F covers every value between them; a page without lead bytes has zeros from the
    // start.
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;

WINSIM_API UINT WINAPI GetACP(void);
WINSIM_API UINT WINAPI GetOEMCP(void);
WINSIM_API BOOL WINAPI IsValidCodePage(UINT CodePage);
WINSIM_API BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo);
// With cchWideChar 0 nothing is written and the result is the size needed, so callers usually call
// twice. A source length of -1 counts the terminator: "abc" gives 4, while an explicit length of 3
// gives 3 and leaves the output unterminated. A result of 0 is failure.
WINSIM_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                          int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
// Sizes work as in MultiByteToWideChar, but the output is counted in bytes. For CP_UTF8 and
// CP_UTF7 both default-character arguments must be null, since those encodings can express the
// whole input.
WINSIM_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                          int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                          LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
// Judges the byte's value alone. A trail byte can have the same value as a lead byte, so the
// answer is meaningful only when the text has been walked from its start.
WINSIM_API BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
WINSIM_API BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);

// Characters and strings of the ANSI code page.
WINSIM_API LPSTR WINAPI CharNextA(LPCSTR lpsz);
// Needs the start of the string because a character's first byte cannot be found reliably by
// looking backwards. At the start it returns the start.
WINSIM_API LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent);
WINSIM_API LPSTR WINAPI CharNextExA(WORD CodePage, LPCSTR lpCurrentChar, DWORD dwFlags);
WINSIM_API LPSTR WINAPI CharPrevExA(WORD CodePage, LPCSTR lpStart, LPCSTR lpCurrentChar,
                                    DWORD dwFlags);
// An argument whose upper bits are zero is taken as a single character, and the result is then
// that converted character cast to a pointer. Otherwise the string is changed in place.
WINSIM_API LPSTR WINAPI CharUpperA(LPSTR lpsz);
WINSIM_API LPSTR WINAPI CharLowerA(LPSTR lpsz);
// Works by length, so the text needs no terminator and may contain zero bytes.
WINSIM_API DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength);
WINSIM_API DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength);
WINSIM_API BOOL WINAPI IsCharAlphaA(CHAR ch);
WINSIM_API BOOL WINAPI IsCharAlphaNumericA(CHAR ch);
WINSIM_API BOOL WINAPI IsCharUpperA(CHAR ch);
WINSIM_API BOOL WINAPI IsCharLowerA(CHAR ch);

// lstrcmpA compares bytes; lstrcmpiA compares bytes after folding the case of single-byte
// letters (not Windows' word sort order). Both return -1, 0 or 1.
WINSIM_API int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
WINSIM_API int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
WINSIM_API LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
// iMaxLength includes the terminator: copying "abcdef" with 4 leaves "abc" and a zero byte.
WINSIM_API LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
WINSIM_API LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
// Counts bytes, so a double-byte character adds 2; lstrlenW counts UTF-16 units.
WINSIM_API int WINAPI lstrlenA(LPCSTR lpString);
WINSIM_API int WINAPI lstrlenW(LPCWSTR lpString);

#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define SORT_STRINGSORT 0x00001000
// Results of CompareStringA, where 0 is kept for failure. Subtract 2 to get the C convention: 1
// becomes -1, 2 becomes 0 and 3 becomes 1.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
WINSIM_API int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1,
                                     LPCSTR lpString2, int cchCount2);

// Formatting.
WINSIM_API int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
// Takes no buffer size, so the caller must provide room for the whole formatted text and its
// terminator.
WINSIM_API int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);

// Changes what lpBuffer means: it is then the address of a pointer, cast to LPSTR, which receives
// a new buffer. The caller frees that buffer with LocalFree, and nSize becomes a minimum size.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
// Needed when the message may hold inserts such as %1 and the caller has no arguments for them.
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
// Arguments then points at an array of pointer-sized values and is cast to va_list*.
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
// The low byte of dwFlags is a line width, not a set of flags, which is why the flags above begin
// at 0x100.
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
WINSIM_API DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                       DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize,
                                       va_list* Arguments);

// Character types.
#define CT_CTYPE1 0x00000001
// Ask for one kind of information per call. The result bits overlap between kinds: 0x0001 is
// C1_UPPER after CT_CTYPE1 but C3_NONSPACING after CT_CTYPE3.
#define CT_CTYPE2 0x00000002
#define CT_CTYPE3 0x00000004
// The C1 values combine: an upper case hexadecimal letter has 0x0001, 0x0080 and 0x0100, together
// 0x0181. Test bits instead of comparing whole values.
#define C1_UPPER 0x0001
#define C1_LOWER 0x0002
#define C1_DIGIT 0x0004
#define C1_SPACE 0x0008
#define C1_PUNCT 0x0010
#define C1_CNTRL 0x0020
#define C1_BLANK 0x0040
#define C1_XDIGIT 0x0080
#define C1_ALPHA 0x0100
#define C1_DEFINED 0x0200
#define C3_NONSPACING 0x0001
#define C3_DIACRITIC 0x0002
#define C3_VOWELMARK 0x0004
#define C3_SYMBOL 0x0008
#define C3_KATAKANA 0x0010
#define C3_HIRAGANA 0x0020
#define C3_HALFWIDTH 0x0040
#define C3_FULLWIDTH 0x0080
#define C3_IDEOGRAPH 0x0100
#define C3_KASHIDA 0x0200
#define C3_LEXICAL 0x0400
#define C3_HIGHSURROGATE 0x0800
#define C3_LOWSURROGATE 0x1000
#define C3_ALPHA 0x8000
// Being zero, this must be compared for equality; a mask test with it is false for any value.
#define C3_NOTAPPLICABLE 0x0000
// Both take the locale first and give one type per character of the text converted to
// UTF-16 (a double-byte character has one entry); a negative length includes the terminator.
WINSIM_API BOOL WINAPI GetStringTypeA(LCID Locale, DWORD dwInfoType, LPCSTR lpSrcStr, int cchSrc,
                                      LPWORD lpCharType);
WINSIM_API BOOL WINAPI GetStringTypeExA(LCID Locale, DWORD dwInfoType, LPCSTR lpSrcStr, int cchSrc,
                                        LPWORD lpCharType);
WINSIM_API BOOL WINAPI GetStringTypeW(DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc,
                                      LPWORD lpCharType);

// Locales.
typedef DWORD LCTYPE;
// MAKELANGID puts the sublanguage above the low ten bits, so this is 2 << 10 = 0x0800 and
// LANG_USER_DEFAULT is 1 << 10 = 0x0400.
#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, 0x02)
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LOCALE_NEUTRAL 0x0000
#define LOCALE_INVARIANT 0x007F
// This and the next two are modifiers in the top bits, combined with one item number:
// LOCALE_NOUSEROVERRIDE | LOCALE_SDECIMAL is 0x8000000E.
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_USE_CP_ACP 0x40000000
// The buffer receives a binary DWORD instead of text. cchData still counts characters, so it is 4
// for GetLocaleInfoA and 2 for GetLocaleInfoW.
#define LOCALE_RETURN_NUMBER 0x20000000
#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SABBREVLANGNAME 0x00000003
#define LOCALE_SNATIVELANGNAME 0x00000004
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_SCOUNTRY 0x00000006
#define LOCALE_SENGCOUNTRY 0x00001002
#define LOCALE_SABBREVCTRYNAME 0x00000007
#define LOCALE_SNATIVECTRYNAME 0x00000008
#define LOCALE_IDEFAULTLANGUAGE 0x00000009
#define LOCALE_IDEFAULTCOUNTRY 0x0000000A
#define LOCALE_IDEFAULTCODEPAGE 0x0000000B
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_IDEFAULTMACCODEPAGE 0x00001011
#define LOCALE_SLIST 0x0000000C
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
// Text such as "3;0", while NUMBERFMTA.Grouping is a number, so the value has to be converted:
// "3;0" becomes 3 and "3;2;0" becomes 32.
#define LOCALE_SGROUPING 0x00000010
#define LOCALE_IDIGITS 0x00000011
#define LOCALE_ILZERO 0x00000012
#define LOCALE_INEGNUMBER 0x00001010
#define LOCALE_SNATIVEDIGITS 0x00000013
#define LOCALE_SCURRENCY 0x00000014
#define LOCALE_SINTLSYMBOL 0x00000015
#define LOCALE_SMONDECIMALSEP 0x00000016
#define LOCALE_SMONTHOUSANDSEP 0x00000017
#define LOCALE_SMONGROUPING 0x00000018
#define LOCALE_ICURRDIGITS 0x00000019
#define LOCALE_IINTLCURRDIGITS 0x0000001A
#define LOCALE_ICURRENCY 0x0000001B
#define LOCALE_INEGCURR 0x0000001C
#define LOCALE_SDATE 0x0000001D
#define LOCALE_STIME 0x0000001E
#define LOCALE_SSHORTDATE 0x0000001F
#define LOCALE_SLONGDATE 0x00000020
#define LOCALE_STIMEFORMAT 0x00001003
#define LOCALE_SYEARMONTH 0x00001006
#define LOCALE_IDATE 0x00000021
#define LOCALE_ILDATE 0x00000022
#define LOCALE_ITIME 0x00000023
#define LOCALE_ITIMEMARKPOSN 0x00001005
#define LOCALE_ICENTURY 0x00000024
#define LOCALE_ITLZERO 0x00000025
#define LOCALE_IDAYLZERO 0x00000026
#define LOCALE_IMONLZERO 0x00000027
#define LOCALE_S1159 0x00000028
#define LOCALE_S2359 0x00000029
#define LOCALE_ICALENDARTYPE 0x00001009
#define LOCALE_IFIRSTDAYOFWEEK 0x0000100C
#define LOCALE_IFIRSTWEEKOFYEAR 0x0000100D
#define LOCALE_SDAYNAME1 0x0000002A
// Day names run from Monday to Sunday, but SYSTEMTIME counts from Sunday as 0. The item for day d
// is 0x2A + (d + 6) % 7, so Sunday gives 0x2A + 6 = 0x30.
#define LOCALE_SDAYNAME7 0x00000030
#define LOCALE_SABBREVDAYNAME1 0x00000031
#define LOCALE_SABBREVDAYNAME7 0x00000037
#define LOCALE_SMONTHNAME1 0x00000038
// Months are consecutive, so month m is 0x38 + m - 1; December gives 0x38 + 11 = 0x43.
#define LOCALE_SMONTHNAME12 0x00000043
#define LOCALE_SABBREVMONTHNAME1 0x00000044
#define LOCALE_SABBREVMONTHNAME12 0x0000004F
#define LOCALE_SPOSITIVESIGN 0x00000050
#define LOCALE_SNEGATIVESIGN 0x00000051
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A

WINSIM_API LCID WINAPI GetUserDefaultLCID(void);
WINSIM_API LCID WINAPI GetSystemDefaultLCID(void);
WINSIM_API LANGID WINAPI GetUserDefaultLangID(void);
WINSIM_API LANGID WINAPI GetSystemDefaultLangID(void);
WINSIM_API LANGID WINAPI GetUserDefaultUILanguage(void);
WINSIM_API LANGID WINAPI GetSystemDefaultUILanguage(void);
WINSIM_API LCID WINAPI GetThreadLocale(void);
WINSIM_API BOOL WINAPI SetThreadLocale(LCID Locale);
WINSIM_API BOOL WINAPI IsValidLocale(LCID Locale, DWORD dwFlags);
// With cchData 0 the result is the size needed, terminator included; 0 means failure.
WINSIM_API int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);
WINSIM_API int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
#define LCID_INSTALLED 0x00000001
#define LCID_SUPPORTED 0x00000002

#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define DATE_USE_ALT_CALENDAR 0x00000004
#define DATE_YEARMONTH 0x00000008
// TIME_ flags reuse the DATE_ values: 0x00000002 is DATE_LONGDATE for GetDateFormatA but
// TIME_NOSECONDS for GetTimeFormatA.
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008
// A null lpDate means the current date. The flags that choose a standard format apply when
// lpFormat is null.
WINSIM_API int WINAPI GetDateFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate,
                                     LPCSTR lpFormat, LPSTR lpDateStr, int cchDate);
WINSIM_API int WINAPI GetTimeFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime,
                                     LPCSTR lpFormat, LPSTR lpTimeStr, int cchTime);

// Replaces the locale's own number settings as a whole, so fill in each field, both separator
// strings included.
typedef struct _numberfmtA {
    UINT NumDigits;
    UINT LeadingZero;
    UINT Grouping;
    LPSTR lpDecimalSep;
    LPSTR lpThousandSep;
    UINT NegativeOrder;
} NUMBERFMTA, *LPNUMBERFMTA;
// lpValue is plain text with an optional leading minus and '.' as the decimal point, whatever the
// locale: "-1234.5", not "-1,234.5".
WINSIM_API int WINAPI GetNumberFormatA(LCID Locale, DWORD dwFlags, LPCSTR lpValue,
                                       const NUMBERFMTA* lpFormat, LPSTR lpNumberStr,
                                       int cchNumber);

// The names without the A, as an ANSI program writes them.
#define wsprintf wsprintfA
#define wvsprintf wvsprintfA
#define lstrcmp lstrcmpA
#define lstrcmpi lstrcmpiA
#define lstrcpy lstrcpyA
#define lstrcpyn lstrcpynA
#define lstrcat lstrcatA
#define lstrlen lstrlenA
#define CharNext CharNextA
#define CharPrev CharPrevA
#define CharUpper CharUpperA
#define CharLower CharLowerA
#define CharUpperBuff CharUpperBuffA
#define CharLowerBuff CharLowerBuffA
#define IsCharAlpha IsCharAlphaA
#define IsCharAlphaNumeric IsCharAlphaNumericA
#define IsCharUpper IsCharUpperA
#define IsCharLower IsCharLowerA
#define CompareString CompareStringA
#define FormatMessage FormatMessageA
#define GetStringTypeEx GetStringTypeExA
#define GetLocaleInfo GetLocaleInfoA
#define GetDateFormat GetDateFormatA
#define GetTimeFormat GetTimeFormatA
#define GetNumberFormat GetNumberFormatA
// Renames a type, not a function, so declarations written with NUMBERFMT use the ANSI structure.
#define NUMBERFMT NUMBERFMTA
