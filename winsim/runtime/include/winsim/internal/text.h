// Text conversion between the machine's ANSI code page and UTF-16, shared by every area of
// the run-time (the "A" calls convert with these).
#pragma once

#include <string>
#include <string_view>

namespace winsim {

// The ANSI code page of this process's machine (932 when the process is not on a machine).
unsigned AnsiCodePage();

bool IsLeadByteOf(unsigned codepage, unsigned char byte);

// Conversions; bytes that cannot be converted become U+30FB / '?' instead of failing.
std::u16string ToUtf16(std::string_view text, unsigned codepage);
std::string FromUtf16(std::u16string_view text, unsigned codepage);
inline std::u16string AnsiToUtf16(std::string_view text) { return ToUtf16(text, AnsiCodePage()); }
inline std::string Utf16ToAnsi(std::u16string_view text) { return FromUtf16(text, AnsiCodePage()); }
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Case folding as Windows does for the ANSI code page: ASCII letters (and, for 1252, the
// Latin-1 letters) change; the trail bytes of double-byte characters are left alone.
std::string UpperAnsi(std::string_view text, unsigned codepage);
bool EqualNoCaseAnsi(std::string_view a, std::string_view b, unsigned codepage);

}  // namespace winsim
