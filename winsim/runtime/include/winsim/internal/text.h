// Text conversion between the machine's ANSI code page and UTF-16, shared by every area of
// the run-time (the "A" calls convert with these).
#pragma once

#include <string>
#include <string_view>

namespace winsim {

// The ANSI code page of this process's machine (932 when the process is not on a machine).
unsigned AnsiCodePage();
// The OEM code page that goes with it (932 -> 932, 1252 -> 437).
unsigned OemCodePage();
// 932, 1252, 437 and 65001 (UTF-8).
bool IsSupportedCodePage(unsigned codepage);

bool IsLeadByteOf(unsigned codepage, unsigned char byte);

// Conversions; bytes that cannot be converted become U+30FB (932), U+FFFD (UTF-8) or '?'
// instead of failing.
std::u16string ToUtf16(std::string_view text, unsigned codepage);
std::string FromUtf16(std::u16string_view text, unsigned codepage);
inline std::u16string AnsiToUtf16(std::string_view text) {
    return ToUtf16(text, AnsiCodePage());
}
inline std::string Utf16ToAnsi(std::u16string_view text) {
    return FromUtf16(text, AnsiCodePage());
}
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// The conversions behind MultiByteToWideChar and WideCharToMultiByte. DecodeText returns
// false when `strict` and the text holds an invalid sequence. EncodeText writes `default_char`
// (empty: the code page's own, '?') for each unit the code page cannot show and says so in
// *used_default; `best_fit` allows the near mappings Windows uses (U+00A5 -> 0x5C in 932).
bool DecodeText(std::string_view text, unsigned codepage, bool strict, std::u16string* out);
bool EncodeText(std::u16string_view text, unsigned codepage, std::string_view default_char,
                bool best_fit, bool strict, std::string* out, bool* used_default);

// Case folding as Windows does for the ANSI code page: ASCII letters (and, for 1252, the
// Latin-1 letters) change; the trail bytes of double-byte characters are left alone.
std::string UpperAnsi(std::string_view text, unsigned codepage);
std::string LowerAnsi(std::string_view text, unsigned codepage);
unsigned char UpperAnsiByte(unsigned char byte, unsigned codepage);
unsigned char LowerAnsiByte(unsigned char byte, unsigned codepage);
bool EqualNoCaseAnsi(std::string_view a, std::string_view b, unsigned codepage);
// Ordinal comparison after case folding: <0, 0 or >0.
int CompareNoCaseAnsi(std::string_view a, std::string_view b, unsigned codepage);

}  // namespace winsim
