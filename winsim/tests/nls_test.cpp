// Code pages, strings, formatting and locale text over machines of both code pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "winsim/common/machine_config.h"
#include "scratch_machine.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"

// Runs the Win32 ANSI text functions against tables of inputs and exact expected bytes, so code
// pages, character stepping, formatting, messages and locale text are pinned down case by case.
// Tests whose answer depends on the machine hold a TestMachine local, which sets the default code
// page and locale until it goes out of scope. Tests that name their code page in the call, or
// print plain ASCII, do without one. Utf8 and Ansi convert at the edges, so tables can hold
// readable text while the functions under test see code-page bytes. FreeLocal releases the buffers
// that FormatMessageA allocates.
extern "C" HLOCAL WINAPI LocalFree(HLOCAL block) __attribute__((weak));

namespace {

// A machine of the given code page and locale.
class TestMachine : public winsim::testing::ScratchMachine {
  public:
    // The defaults describe a Japanese machine, code page 932 with locale 0x0411. The two values
    // are independent arguments, so a test for an English machine passes both 1252 and 0x0409.
    explicit TestMachine(unsigned codepage = 932, unsigned locale = 0x0411)
        : winsim::testing::ScratchMachine(Config(codepage, locale)) {}

  private:
    // Static because it runs while the base class is still being constructed, before there is a
    // TestMachine object to call it on.
    static winsim::MachineConfig Config(unsigned codepage, unsigned locale) {
        winsim::MachineConfig c;
        c.name = "NLSBOX";
        c.codepage = codepage;
        c.locale = locale;
        return c;
    }
};

// Shift-JIS or 1252 text as UTF-8, for readable expectations.
std::string Utf8(const std::string& ansi, unsigned cp = 932) {
    // The conversion goes through UTF-16. For example, the bytes 95 5C become U+8868 and then the
    // three UTF-8 bytes of 表. The code page has to be the one the bytes were produced in, or the
    // comparison sees other characters.
    return winsim::Utf16ToUtf8(winsim::ToUtf16(ansi, cp));
}

// UTF-8 text in the machine's code page, for pictures written in this file.
std::string Ansi(const char* utf8) {
    // The code page is fixed at 932 and not taken from the running machine, so this suits the
    // tests on Japanese machines.
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

// The weak declaration of LocalFree lets the test link without a definition, in which case its
// address is null. The test on the address then picks std::free, which accepts the block only if
// it came from the malloc family.
void FreeLocal(void* p) {
    // This tests the function's address and does not call it. Calling through a null weak symbol
    // would crash.
    if (LocalFree)
        LocalFree(p);
    else
        std::free(p);
}

// The same calls are made on a 932 machine and then on a 1252 machine. The inner scope ends the
// first machine before the second is set up, so the two never overlap.
TEST(CodePages, MachineCodePageDecidesAnsiAndOem) {
    {
        // On the Japanese machine the ANSI and OEM code pages are the same number, while the 1252
        // machine below pairs 1252 with OEM page 437.
        TestMachine m(932);
        EXPECT_EQ(GetACP(), 932u);
        EXPECT_EQ(GetOEMCP(), 932u);
        EXPECT_TRUE(IsDBCSLeadByte(0x95));
        EXPECT_FALSE(IsDBCSLeadByte(0xB1));  // half-width katakana is one byte
    }
    TestMachine m(1252);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    // 0x95 was a lead byte on the 932 machine. In 1252 each character is one byte, so the same
    // value no longer starts a pair.
    EXPECT_FALSE(IsDBCSLeadByte(0x95));
    // The Ex form names its code page, so 932 still has lead bytes although the machine runs on
    // 1252.
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x81));
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));
    EXPECT_TRUE(IsValidCodePage(932));
    EXPECT_TRUE(IsValidCodePage(CP_UTF8));
    EXPECT_FALSE(IsValidCodePage(12345));
    WCHAR w[4];
    // CP_ACP has to resolve to the machine's 1252, where E9 is é. In 932 the same byte is a lead
    // byte, and alone it would be an incomplete character.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, w, 4), 1);
    EXPECT_EQ(w[0], u'\u00E9');
}

// One case works in both directions: bytes must convert to text, and text must convert back to the
// identical bytes. A character with two encodings can therefore be listed only with the one the
// encoder prefers.
struct RoundTrip {
    UINT codepage;
    std::string bytes;
    std::u16string text;
};

// No machine is needed here because each call names its code page.
TEST(CodePages, RoundTripsKeepEveryCharacter) {
    const RoundTrip cases[] = {
        {932, "\x95\x5C", u"表"},  // trail byte 0x5C is not a backslash
        {932, "C:\\\x83\x5C\x94\x5C\\", u"C:\\ソ能\\"},
        {932, "\xB1\xB2\xB3", u"ｱｲｳ"},
        {932, "abc~\\", u"abc~\\"},
        {932, "\x83\x41\x83\x61", u"アヂ"},
        {932, "\x81\x60\x81\x7C\x87\x40\xFA\x40", u"～－①ⅰ"},  // Microsoft's forms and extensions
        {932, "\x80\xA0\xFD", u"\u0080\uF8F0\uF8F1"},          // the bytes that are no characters
        {932, "\xF0\x40", u"\uE000"},                          // the user-defined area
        {1252, "\xE9\x80\x81\xFF", u"é€\u0081ÿ"},
        {CP_UTF8, "\xE8\xA1\xA8\xF0\x9F\x98\x80", u"表\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codepage);
        // The result has no terminator, since an explicit source length is passed and the
        // terminator is not part of it. The later comparisons therefore build strings from a
        // pointer and a count.
        WCHAR w[32];
        // Strict conversion makes an unmapped byte fail outright, so a case cannot pass by way of
        // a replacement character. Lengths are in UTF-16 units: the UTF-8 case has 7 bytes and
        // yields 3 units, one for 表 and a surrogate pair for the emoji.
        int n = MultiByteToWideChar(c.codepage, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                    static_cast<int>(c.bytes.size()), w, 32);
        ASSERT_EQ(n, static_cast<int>(c.text.size()));
        EXPECT_EQ(std::u16string(w, n), c.text);
        char b[64];
        // Starting at TRUE proves that the call writes the flag. A call that left it alone would
        // fail the check for FALSE below.
        BOOL used = TRUE;
        // The flag pointer is null for UTF-8, because WideCharToMultiByte rejects a call that asks
        // for the default-character flag with that code page.
        int m = WideCharToMultiByte(c.codepage, 0, c.text.data(), static_cast<int>(c.text.size()),
                                    b, 64, nullptr, c.codepage == CP_UTF8 ? nullptr : &used);
        ASSERT_EQ(m, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::string(b, m), c.bytes);
        if (c.codepage != CP_UTF8) {
            EXPECT_FALSE(used);
        }
    }
}

// Each case is converted twice. The strict call must fail, and the lenient one must give the text
// in replaced.
struct Invalid {
    UINT codepage;
    std::string bytes;
    std::u16string replaced;
};

// The replacement depends on the code page: U+30FB, the katakana middle dot, for 932 and U+FFFD
// for UTF-8. A bad lead byte does not swallow what follows it, so 81 20 62 keeps its space and its
// b. The overlong pair C0 AF gives two replacements, one per byte.
TEST(CodePages, InvalidSequencesFailStrictlyOrAreReplaced) {
    const Invalid cases[] = {
        {932, "a\x81", u"a\u30FB"},              // a lead byte at the end
        {932, "\x81 b", u"\u30FB b"},            // a lead byte before a byte that cannot trail
        {CP_UTF8, "\xC3(", u"\uFFFD("},          // a truncated sequence
        {CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},  // an overlong form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        WCHAR w[16];
        // Clearing the error first means the code checked below was set by this call and is not
        // left over from the previous case.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(c.codepage, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      static_cast<int>(c.bytes.size()), w, 16),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        // Without MB_ERR_INVALID_CHARS the same bytes convert, and n counts the replacement
        // characters too.
        int n = MultiByteToWideChar(c.codepage, 0, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                    w, 16);
        EXPECT_EQ(std::u16string(w, n), c.replaced);
    }
}

// A null buffer with size 0 asks for the needed size, and a buffer that is too small gives 0 and
// an error instead of a partial count. The machine is needed because the size queries use CP_ACP.
TEST(CodePages, SizesTerminatorsAndSmallBuffers) {
    TestMachine m(932);
    // -1 counts the terminator, and converts it.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                  "\x95\x5C"
                                  "a",
                                  -1, nullptr, 0),
              3);
    // The count is in bytes here: two for 表, one for a and one for the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"表a", -1, nullptr, 0, nullptr, nullptr), 4);
    WCHAR w[3];
    // The buffer of three units fits exactly: 表, a and the terminator. The literal is split in two
    // because a hex escape takes as many hex digits as follow, so \x5Ca would be read as one
    // number.
    ASSERT_EQ(MultiByteToWideChar(932, 0,
                                  "\x95\x5C"
                                  "a",
                                  -1, w, 3),
              3);
    EXPECT_EQ(w[2], 0);
    SetLastError(0);
    // One unit short of the three needed, so the call must fail although the visible text would
    // fit.
    EXPECT_EQ(MultiByteToWideChar(932, 0,
                                  "\x95\x5C"
                                  "a",
                                  -1, w, 2),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char b[3];
    SetLastError(0);
    // Four bytes are needed and three are offered. The terminator counts towards the size because
    // the source length is -1.
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"表a", -1, b, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    SetLastError(0);
    // A source length of 0 is an error and not an empty conversion. Callers with an empty string
    // have to pass -1 or skip the call.
    EXPECT_EQ(MultiByteToWideChar(932, 0, "a", 0, w, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(4242, 0, "a", 1, w, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The flag and the substituted byte are checked together. A near mapping counts as a real
// conversion, so it leaves the flag FALSE, while a substitution sets it TRUE.
TEST(CodePages, DefaultCharacterIsReported) {
    char b[8];
    BOOL used = FALSE;
    // e-acute has no Shift-JIS code.
    ASSERT_EQ(WideCharToMultiByte(932, 0, u"aé", 2, b, 8, nullptr, &used), 2);
    EXPECT_EQ(std::string(b, 2), "a?");
    EXPECT_TRUE(used);
    // The caller's own default character takes the place of the question mark.
    ASSERT_EQ(WideCharToMultiByte(932, 0, u"é", 1, b, 8, "*", &used), 1);
    EXPECT_EQ(b[0], '*');
    // The yen sign fits to 0x5C unless the caller refuses near mappings.
    ASSERT_EQ(WideCharToMultiByte(932, 0, u"\u00A5", 1, b, 8, nullptr, &used), 1);
    EXPECT_EQ(b[0], '\\');
    // The calls before this one set the flag to TRUE, so FALSE here shows that it is written on
    // success as well.
    EXPECT_FALSE(used);
    ASSERT_EQ(WideCharToMultiByte(932, 0, u"\u301C\u2212", 2, b, 8, nullptr, &used),
              4);  // JIS wave dash, minus
    EXPECT_EQ(std::string(b, 4), "\x81\x60\x81\x7C");
    // The yen sign that became a backslash above now counts as unmappable, so it turns into the
    // default character and the flag is set.
    ASSERT_EQ(WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, u"\u00A5", 1, b, 8, nullptr, &used),
              1);
    EXPECT_EQ(b[0], '?');
    EXPECT_TRUE(used);
    // UTF-8 takes neither a default character nor its flag.
    SetLastError(0);
    // The text is a plain a, which would convert without trouble. The non-null flag pointer alone
    // makes the call fail.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, b, 8, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Offsets are in bytes. The text occupies offsets 0 to 4 with its terminator at 5, and 表 takes
// offsets 1 and 2, so neither direction may stop at 2.
TEST(Characters, NextAndPrevStepOverDoubleByteCharacters) {
    TestMachine m(932);
    const char text[] =
        "a\x95\x5C\xB1"
        "b";  // a, 表, half-width ｱ, b
    // The last 5 is repeated because stepping forward from the terminator stays there.
    const int next[] = {1, 3, 4, 5, 5};
    const char* p = text;
    for (int expected : next) {
        p = CharNextA(p);
        EXPECT_EQ(p - text, expected);
    }
    // Going back from 5 visits 4, 3, 1 and 0. The second 0 shows that CharPrevA does not move
    // before the start of the string.
    const int prev[] = {4, 3, 1, 0, 0};
    // CharPrevA takes the start of the string as well as the position, because a byte such as 5C
    // can be a trail byte or a character, and this is settled by what comes before it.
    p = text + 5;
    for (int expected : prev) {
        p = CharPrevA(text, p);
        EXPECT_EQ(p - text, expected);
    }
    // The character before the end of "C:\表" is 表, not a backslash.
    const char path[] = "C:\\\x95\x5C";
    // The 5C at offset 4 is the trail byte of the 95 at offset 3, so the step goes back two bytes.
    // Code that looks for a trailing backslash depends on this.
    EXPECT_EQ(CharPrevA(path, path + 5) - path, 3);
    // Another code page's view of the same bytes.
    EXPECT_EQ(CharNextExA(1252, path + 3, 0) - path, 4);
    // Code page 932 joins 95 and 5C into one character and lands on the terminator at 5, while
    // 1252 stops between them.
    EXPECT_EQ(CharNextExA(932, path + 3, 0) - path, 5);
}

// Folding has to walk by character. If the trail byte 61 of ヂ were raised to 41, the pair 83 61
// would become 83 41, which is ア.
TEST(Characters, CaseChangesLeaveTrailBytesAlone) {
    {
        TestMachine m(932);
        char s[] =
            "ab\x83\x61\x95\x5C"
            "cd";  // ab ヂ 表 cd; ヂ's trail byte is 'a'
        // The buffer is an array and not a pointer to a literal because the text is changed in
        // place.
        CharUpperA(s);
        EXPECT_EQ(std::string(s),
                  "AB\x83\x61\x95\x5C"
                  "CD");
        CharLowerA(s);
        EXPECT_EQ(std::string(s),
                  "ab\x83\x61\x95\x5C"
                  "cd");
        char t[] = "xyz";
        // The count is a number of bytes to change, not a size with a terminator. With 2 the z
        // stays as it was.
        EXPECT_EQ(CharUpperBuffA(t, 2), 2u);
        EXPECT_EQ(std::string(t), "XYz");
        // A character in the low word comes back folded, in the low word.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(
                      CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>('q')))),
                  static_cast<uintptr_t>('Q'));
        EXPECT_TRUE(IsCharAlphaA('x'));
        EXPECT_FALSE(IsCharAlphaA('1'));
        EXPECT_TRUE(IsCharAlphaNumericA('1'));
        EXPECT_TRUE(IsCharUpperA('X'));
        EXPECT_TRUE(IsCharLowerA('x'));
        EXPECT_FALSE(IsCharAlphaA(static_cast<CHAR>(0x95)));  // a lead byte alone
    }
    // In 1252 accented letters have case too. ÿ is FF and its capital is 9F, so folding needs a
    // table: subtracting 20 hex, which works for E9 to C9, would give DF, the letter ß.
    TestMachine m(1252);
    char s[] = "\xE9\xFF\x9A";
    CharUpperA(s);
    EXPECT_EQ(std::string(s), "\xC9\x9F\x8A");
    EXPECT_TRUE(IsCharAlphaA(static_cast<CHAR>(0xE9)));
    EXPECT_TRUE(IsCharUpperA(static_cast<CHAR>(0xC9)));
}

// The lstr functions compare by bytes and accept null pointers, while CompareStringA follows a
// locale and returns CSTR_ codes. The two groups give results that are not interchangeable.
TEST(Strings, CopyCompareAndLength) {
    TestMachine m(932);
    struct Case {
        const char* src;
        // The size of the destination including the terminator, so 3 leaves room for two
        // characters and 1 for none.
        int n;
        const char* expected;
    };
    const Case copies[] = {{"hello", 3, "he"},
                           {"hello", 5, "hell"},
                           {"hello", 6, "hello"},
                           {"hello", 1, ""},
                           {"hello", 100, "hello"}};
    for (const auto& c : copies) {
        char buffer[16];
        // Filling the buffer with x makes a missing terminator visible, since leftover x bytes
        // would then follow the copied text.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(lstrcpynA(buffer, c.src, c.n), buffer);
        EXPECT_STREQ(buffer, c.expected);
    }
    char untouched[4] = "abc";
    // With a size of 0 there is not even room for a terminator, so the destination has to stay
    // untouched.
    lstrcpynA(untouched, "zzz", 0);
    EXPECT_STREQ(untouched, "abc");

    EXPECT_EQ(lstrcmpiA("Printer", "PRINTER"), 0);
    // Both letters are folded to upper case, so A sorts before B. Without folding, a is 61 and B
    // is 42, which gives the opposite order in the next check.
    EXPECT_LT(lstrcmpiA("a", "B"), 0);
    EXPECT_GT(lstrcmpA("a", "B"), 0);                 // byte order
    EXPECT_GT(lstrcmpiA("_", "a"), 0);                // folded to upper case first
    EXPECT_EQ(lstrcmpiA("\x83\x61", "\x83\x41"), 1);  // trail bytes are not letters
    EXPECT_EQ(lstrcmpA(nullptr, nullptr), 0);
    // Null counts as less than an empty string, and two nulls are equal.
    EXPECT_LT(lstrcmpA(nullptr, ""), 0);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    // The length is in bytes: two for 表 and one for a.
    EXPECT_EQ(lstrlenA("\x95\x5C"
                       "a"),
              3);
    char cat[16] = "ab";
    EXPECT_STREQ(lstrcatA(cat, "cd"), "abcd");
    EXPECT_STREQ(lstrcpyA(cat, "x"), "x");
    // CompareStringA returns CSTR_EQUAL, which is 2, for equal texts. Its 0 means failure, so the
    // result cannot be read like that of lstrcmpA.
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "abc", -1, "ABC", -1),
              CSTR_EQUAL);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "abc", -1, "ABC", -1), CSTR_GREATER_THAN);
    // With a count of 2 the third letters are not looked at, so abc and ABD compare as ab and AB.
    EXPECT_EQ(CompareStringA(0x0409, NORM_IGNORECASE, "abc", 2, "ABD", 2), CSTR_EQUAL);
    EXPECT_EQ(CompareStringA(0x0409, NORM_IGNORECASE, "ab", -1, "abc", -1), CSTR_LESS_THAN);
}

// wsprintfA differs from the C library's printf in places the table covers: %S takes wide text, a
// null string prints as (null), and an unknown conversion such as %f leaves its letter without the
// percent sign.
TEST(Formatting, WsprintfConversions) {
    TestMachine m(932);
    struct Case {
        const char* expected;
        // A function per case, because the arguments of a variadic call differ in number and type
        // and cannot be stored in a table. The lambdas capture nothing, so they convert to plain
        // function pointers.
        int (*call)(char*);
    };
    const Case cases[] = {
        {"-5", [](char* o) { return wsprintfA(o, "%d", -5); }},
        {"   42|42   |", [](char* o) { return wsprintfA(o, "%5d|%-5d|", 42, 42); }},
        {"-0042", [](char* o) { return wsprintfA(o, "%05d", -42); }},
        {"007", [](char* o) { return wsprintfA(o, "%.3d", 7); }},
        {"4294967295", [](char* o) { return wsprintfA(o, "%u", 0xFFFFFFFFu); }},
        {"ff 0XFF 0000BEEF",
         [](char* o) { return wsprintfA(o, "%x %#X %08lX", 255, 255, 0xBEEFu); }},
        {"12 -7",
         [](char* o) {
             return wsprintfA(o, "%lu %ld", static_cast<DWORD>(12), static_cast<LONG>(-7));
         }},
        {"-1234567890123",
         [](char* o) { return wsprintfA(o, "%I64d", static_cast<LONGLONG>(-1234567890123LL)); }},
        {"abc|ab|   ab", [](char* o) { return wsprintfA(o, "%s|%.2s|%5s", "abc", "abc", "ab"); }},
        {"x%", [](char* o) { return wsprintfA(o, "%c%%", 'x'); }},
        {"\x95\x5C|ab|cd", [](char* o) { return wsprintfA(o, "%ls|%S|%hs", u"表", u"ab", "cd"); }},
        {"(null)", [](char* o) { return wsprintfA(o, "%s", static_cast<const char*>(nullptr)); }},
        {"f", [](char* o) { return wsprintfA(o, "%f"); }},  // no floating point
    };
    for (const auto& c : cases) {
        char out[64];
        // The return value is the number of bytes written without the terminator, so the text with
        // 表 counts two bytes for it.
        int n = c.call(out);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    }
}

// The limit of 1024 includes the terminator, so 1023 characters of the 2000 are kept. The x at
// index 1024 shows that nothing is written past the limit.
TEST(Formatting, WsprintfStopsAt1024Bytes) {
    std::string big(2000, 'a');
    std::string out(2000, 'x');
    EXPECT_EQ(wsprintfA(out.data(), "%s", big.c_str()), 1023);
    EXPECT_EQ(out[1023], '\0');
    EXPECT_EQ(out[1024], 'x');
}

// Turns its variable arguments into a va_list, because without FORMAT_MESSAGE_ARGUMENT_ARRAY the
// last parameter of FormatMessageA is a pointer to one. The arguments have to match the types the
// inserts name, as nothing checks them.
DWORD FormatWithList(char* out, DWORD size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DWORD r = FormatMessageA(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, out, size, &args);
    va_end(args);
    return r;
}

// Arguments can reach FormatMessageA as an array of DWORD_PTR or as a va_list, and both ways are
// tried. Inserts are numbered from 1 and may come in any order or be repeated.
TEST(Formatting, FormatMessageInserts) {
    TestMachine m(932);
    // Pointers and numbers share one array of pointer-sized slots. The insert's format says how a
    // slot is read, and an insert without one is taken as a string.
    DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>("x"), 5, reinterpret_cast<DWORD_PTR>("y"), 4};
    char out[128];
    // With the array flag the last parameter is really a DWORD_PTR array, which is why it is cast
    // to va_list* in the calls.
    const DWORD kArray = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    struct Case {
        const char* format;
        const char* expected;
    };
    // The percent escapes covered are %n for a line break, %% for a percent sign, %0 to end the
    // text at once, and %. and %! for the bare characters.
    const Case cases[] = {
        {"%1 and %2!d! %3!s!%n%%", "x and 5 y\r\n%"},
        {"%3%1", "yx"},
        {"[%1!4s!]", "[   x]"},
        {"%2!04x!%0ignored", "0005"},
        {"a%.b%!c", "a.b!c"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(FormatMessageA(kArray, c.format, 0, 0, out, sizeof out,
                                 reinterpret_cast<va_list*>(args)),
                  std::strlen(c.expected))
            << c.format;
        EXPECT_STREQ(out, c.expected);
    }
    // A star takes its width from the argument list. Insert 1 names the slot of the width, 4, and
    // the string is read from the next slot, giving y padded to four characters.
    DWORD_PTR starred[] = {4, reinterpret_cast<DWORD_PTR>("y")};
    ASSERT_EQ(FormatMessageA(kArray, "[%1!*s!]", 0, 0, out, sizeof out,
                             reinterpret_cast<va_list*>(starred)),
              6u);
    EXPECT_STREQ(out, "[   y]");

    // The template uses the second argument before the first, so the list cannot simply be read in
    // the order of the text. The 7 has to be taken first to reach z.
    EXPECT_EQ(FormatWithList(out, sizeof out, "%2-%1!d!", 7, "z"), 3u);
    EXPECT_STREQ(out, "z-7");

    // The insert stays as it is written, but %% still becomes one percent sign, so 11 characters
    // come out as 10. The argument pointer may be null as no insert is read.
    ASSERT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS,
                             "%1!s! 100%%", 0, 0, out, sizeof out, nullptr),
              10u);
    EXPECT_STREQ(out, "%1!s! 100%");

    SetLastError(0);
    // The text would need 11 bytes with its terminator and the size given is 4.
    EXPECT_EQ(FormatMessageA(kArray, "%1 and more", 0, 0, out, 4, reinterpret_cast<va_list*>(args)),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // A width breaks long lines at spaces; the text's own line breaks become spaces.
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | 10, "one two three\r\nfour%nabcdefghijkl",
                             0, 0, out, sizeof out, nullptr),
              0u);
    EXPECT_STREQ(out, "one two\r\nthree four\r\nabcdefghij\r\nkl");

    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter is the address of a pointer that
    // receives the block, so the pointer's address is cast to LPSTR. The caller owns the block.
    char* allocated = nullptr;
    ASSERT_EQ(
        FormatMessageA(kArray | FORMAT_MESSAGE_ALLOCATE_BUFFER, "<%1>", 0, 0,
                       reinterpret_cast<LPSTR>(&allocated), 0, reinterpret_cast<va_list*>(args)),
        3u);
    EXPECT_STREQ(allocated, "<x>");
    FreeLocal(allocated);
    // An empty text allocates nothing (0 reads as a failure, so nobody would free it).
    allocated = reinterpret_cast<char*>(1);
    EXPECT_EQ(
        FormatMessageA(kArray | FORMAT_MESSAGE_ALLOCATE_BUFFER, "%0never", 0, 0,
                       reinterpret_cast<LPSTR>(&allocated), 0, reinterpret_cast<va_list*>(args)),
        0u);
    EXPECT_EQ(allocated, nullptr);
}

// A template of code page 932 with an insert, its line breaks kept; the insert's own text is
// copied as it is, even when it looks like an insert or holds the "!" of a format.
TEST(Formatting, FormatMessageInsertsAreTextAndTheTemplatesLineBreaksStay) {
    TestMachine m(932);
    const DWORD kFlags = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    // The template has to be in code-page bytes, since FormatMessageA reads it as ANSI text. Some
    // of its double-byte characters may hold trail bytes that look like ASCII, so scanning for
    // percent signs must respect pairs.
    std::string format = Ansi("以下の箇所を確認し、つまった紙を取り除いてください。\r\n%1!s!\r\n詳細は取扱説明書をご覧ください。\r\n\r\n");
    const struct {
        const char* insert;  // UTF-8
    } cases[] = {{"･ 前カバー"}, {"%1!s! と %2"}, {"用紙!名前!"}, {"100%%"}, {""}};
    // The cases try an insert that looks like another insert, one with exclamation marks, one with
    // doubled percent signs that must stay doubled, and an empty one that leaves a blank line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.insert);
        std::string insert = Ansi(c.insert);
        DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(insert.c_str())};
        char* out = nullptr;
        DWORD n = FormatMessageA(kFlags, format.c_str(), 0, 0, reinterpret_cast<LPSTR>(&out), 0,
                                 reinterpret_cast<va_list*>(args));
        // The expected text is built by joining strings, not by formatting, so nothing in the
        // insert can be interpreted on this side.
        std::string want = "以下の箇所を確認し、つまった紙を取り除いてください。\r\n" + std::string(c.insert) +
                           "\r\n詳細は取扱説明書をご覧ください。\r\n\r\n";
        // Stops the test before strlen and Utf8 read through a null pointer.
        ASSERT_NE(out, nullptr);
        // Both sides count code-page bytes. The UTF-8 text in want is longer, so its length could
        // not be used here.
        EXPECT_EQ(n, std::strlen(out));
        EXPECT_EQ(Utf8(out), want);
        FreeLocal(out);
    }
}

// Language 0 lets the machine's locale choose the text, and an explicit language overrides it: the
// Japanese machine gives the English message when asked for it.
TEST(Formatting, SystemMessagesFollowTheLocale) {
    char out[256];
    {
        TestMachine m(932, 0x0411);
        ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, out,
                                 sizeof out, nullptr),
                  0u);
        EXPECT_EQ(Utf8(out), "指定されたファイルが見つかりません。\r\n");
        ASSERT_GT(
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED,
                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), out, sizeof out, nullptr),
            0u);
        EXPECT_STREQ(out, "Access is denied.\r\n");
    }
    TestMachine m(1252, 0x0409);
    // FORMAT_MESSAGE_MAX_WIDTH_MASK removes the message's own line breaks. The closing line break
    // becomes a space, which is why the expected text ends in one.
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             nullptr, ERROR_FILE_NOT_FOUND, 0, out, sizeof out, nullptr),
              0u);
    EXPECT_STREQ(out, "The system cannot find the file specified. ");
    SetLastError(0);
    // An error number without a message gives 0 and its own error code, so callers need a fallback
    // text.
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x7777, 0, out, sizeof out, nullptr),
        0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

// The results are bit sets, so the checks mask out the bits of interest and leave others free.
TEST(CharacterTypes, CType1AndCType3) {
    TestMachine m(932);
    WORD t[8];
    ASSERT_TRUE(GetStringTypeA(LOCALE_USER_DEFAULT, CT_CTYPE1, "aZ1 .", 5, t));
    EXPECT_EQ(t[0] & (C1_ALPHA | C1_LOWER | C1_XDIGIT), C1_ALPHA | C1_LOWER | C1_XDIGIT);
    EXPECT_EQ(t[1] & (C1_ALPHA | C1_UPPER), C1_ALPHA | C1_UPPER);
    EXPECT_TRUE(t[2] & C1_DIGIT);
    EXPECT_TRUE(t[3] & C1_SPACE);
    EXPECT_TRUE(t[4] & C1_PUNCT);
    // ｱ, ア, 表, ':' and the terminator: one entry per character, not per byte.
    std::fill(std::begin(t), std::end(t), 0xFFFF);
    // Seven bytes with the terminator make five characters, so entries 0 to 4 are written. Entry 5
    // keeps the FFFF from the fill, which shows that the output is not indexed by byte.
    ASSERT_TRUE(GetStringTypeExA(LOCALE_USER_DEFAULT, CT_CTYPE3, "\xB1\x83\x41\x95\x5C:", -1, t));
    EXPECT_EQ(t[0] & (C3_KATAKANA | C3_HALFWIDTH), C3_KATAKANA | C3_HALFWIDTH);
    EXPECT_EQ(t[1] & (C3_KATAKANA | C3_FULLWIDTH), C3_KATAKANA | C3_FULLWIDTH);
    EXPECT_EQ(t[2] & (C3_IDEOGRAPH | C3_FULLWIDTH), C3_IDEOGRAPH | C3_FULLWIDTH);
    EXPECT_EQ(t[3] & (C3_HALFWIDTH | C3_SYMBOL), C3_HALFWIDTH | C3_SYMBOL);
    EXPECT_EQ(t[4], 0);
    EXPECT_EQ(t[5], 0xFFFF);
    // The ideographic space U+3000 must count as a space just like the ASCII one.
    ASSERT_TRUE(GetStringTypeW(CT_CTYPE1, u"\u3000", 1, t));
    EXPECT_TRUE(t[0] & C1_SPACE);
}

// One item with its value in both locales, so a mix-up between the two shows in a single row.
struct LocaleCase {
    LCTYPE type;
    const char* japanese;  // UTF-8
    const char* english;
};

TEST(Locales, ItemsOfBothLocales) {
    // The day names start at Monday, so LOCALE_SDAYNAME1 + 6 is Sunday. The month names start at
    // January, so + 2 is March.
    const LocaleCase cases[] = {
        {LOCALE_SDECIMAL, ".", "."},
        {LOCALE_STHOUSAND, ",", ","},
        {LOCALE_SGROUPING, "3;0", "3;0"},
        {LOCALE_SDATE, "/", "/"},
        {LOCALE_STIME, ":", ":"},
        {LOCALE_SSHORTDATE, "yyyy/MM/dd", "M/d/yyyy"},
        {LOCALE_SLONGDATE, "yyyy'年'M'月'd'日'", "dddd, MMMM dd, yyyy"},
        {LOCALE_STIMEFORMAT, "H:mm:ss", "h:mm:ss tt"},
        {LOCALE_IDATE, "2", "0"},
        {LOCALE_ITIME, "1", "0"},
        {LOCALE_SLANGUAGE, "日本語", "English (United States)"},
        {LOCALE_SENGLANGUAGE, "Japanese", "English"},
        {LOCALE_IDEFAULTANSICODEPAGE, "932", "1252"},
        {LOCALE_SABBREVLANGNAME, "JPN", "ENU"},
        {LOCALE_S1159, "午前", "AM"},
        {LOCALE_S2359, "午後", "PM"},
        {LOCALE_SDAYNAME1 + 6, "日曜日", "Sunday"},
        {LOCALE_SMONTHNAME1 + 2, "3月", "March"},
        {LOCALE_SCURRENCY, "\\", "$"},  // the yen sign is 0x5C in Shift-JIS
    };
    // One Japanese machine serves both columns: the first asks for the user default, the second
    // names 0x0409 and must get English text whatever the machine's locale.
    TestMachine m(932, 0x0411);
    for (const auto& c : cases) {
        char out[64];
        SCOPED_TRACE(c.type);
        ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, c.type, out, sizeof out), 0);
        EXPECT_EQ(Utf8(out), c.japanese);
        ASSERT_GT(GetLocaleInfoA(0x0409, c.type, out, sizeof out), 0);
        EXPECT_EQ(Utf8(out), c.english);
    }
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0411);
    EXPECT_EQ(GetThreadLocale(), 0x0411u);
    // Size 0 asks for the needed size in bytes, not characters.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLANGUAGE, nullptr, 0),
              7);  // 3 double-byte + NUL
    char small[3];
    SetLastError(0);
    // The short date picture is 10 characters long, so three bytes cannot hold it.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoA(0x0407, LOCALE_SDECIMAL, small, sizeof small),
              0);  // German is not kept
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DWORD number = 0;
    // LOCALE_RETURN_NUMBER writes a binary DWORD in place of text, so the buffer is the number
    // itself. The result is its size of 4 bytes and not a text length.
    ASSERT_EQ(GetLocaleInfoA(0x0409, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPSTR>(&number), sizeof number),
              4);
    EXPECT_EQ(number, 1252u);
}

// Asks through LOCALE_SYSTEM_DEFAULT, where the test above goes through the user default, to show
// that both follow the machine.
TEST(Locales, EnglishMachine) {
    TestMachine m(1252, 0x0409);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
    char out[32];
    ASSERT_GT(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE, out, sizeof out), 0);
    EXPECT_STREQ(out, "M/d/yyyy");
}

// Shared by dates and times. A null picture means that the locale's own format is used, adjusted
// by the flags, and a given picture replaces it.
struct DateCase {
    LCID locale;
    DWORD flags;
    const char* picture;
    const char* expected;  // UTF-8
};

TEST(Locales, DateAndTimeTexts) {
    TestMachine m(932, 0x0411);
    // Monday 5 March 2007, 14:07:09 (the day of the week given here is wrong on purpose).
    SYSTEMTIME t{2007, 3, 4, 5, 14, 7, 9, 0};
    // The cases through GetDateFormatA or GetTimeFormatA (pictures given in UTF-8).
    auto check = [&t](auto format, const auto& cases) {
        // Both functions take their parameters in the same order, so the generic lambda can call
        // either one. Its second parameter is generic so that it accepts arrays of different
        // lengths.
        for (const DateCase& c : cases) {
            char out[64];
            SCOPED_TRACE(c.expected);
            // The converted picture is kept in a local so that its c_str stays valid during the
            // call. Null is passed on as null, since an empty picture would not mean the locale's
            // default.
            std::string picture = c.picture ? Ansi(c.picture) : "";
            ASSERT_GT(format(c.locale, c.flags, &t, c.picture ? picture.c_str() : nullptr, out, sizeof out), 0);
            EXPECT_EQ(Utf8(out), c.expected);
        }
    };
    // The weekday has to be worked out from the date: wDayOfWeek says 4, a Thursday, yet Monday is
    // expected. Text in single quotes is copied, and a doubled quote inside it gives one quote.
    const DateCase dates[] = {
        {0x0411, DATE_SHORTDATE, nullptr, "2007/03/05"},
        {0x0411, DATE_LONGDATE, nullptr, "2007年3月5日"},
        {0x0409, DATE_SHORTDATE, nullptr, "3/5/2007"},
        {0x0409, DATE_LONGDATE, nullptr, "Monday, March 05, 2007"},
        {0x0411, 0, "yyyy'/'MM'/'dd", "2007/03/05"},
        {0x0411, 0, "dddd ddd", "月曜日 月"},
        {0x0409, 0, "ddd MMM d, yy", "Mon Mar 5, 07"},
        {0x0409, 0, "'It''s' M", "It's 3"},
        {0x0411, 0, "gg yyyy", "西暦 2007"},
    };
    check(GetDateFormatA, dates);
    // Flags that drop parts also drop the separator before them, so H:mm:ss without seconds is
    // 14:07 and not 14:07 with a trailing colon. This holds for a given picture as well. Hour 14
    // becomes 2 with h and 02 with hh.
    const DateCase times[] = {
        {0x0411, 0, nullptr, "14:07:09"},
        {0x0411, TIME_NOSECONDS, nullptr, "14:07"},
        {0x0409, 0, nullptr, "2:07:09 PM"},
        {0x0409, TIME_NOSECONDS, nullptr, "2:07 PM"},
        {0x0409, TIME_NOTIMEMARKER, nullptr, "2:07:09"},
        {0x0409, TIME_NOMINUTESORSECONDS, nullptr, "2 PM"},
        {0x0409, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr, "14:07:09"},
        {0x0411, TIME_NOSECONDS, "H:mm:ss", "14:07"},
        {0x0411, 0, "HH'時'mm'分'", "14時07分"},
        {0x0409, 0, "hh 'o''clock' t", "02 o'clock P"},
        {0x0411, 0, "tt h", "午後 2"},
    };
    check(GetTimeFormatA, times);
    // Sizes, errors and "now".
    EXPECT_EQ(GetDateFormatA(0x0411, DATE_SHORTDATE, &t, nullptr, nullptr, 0), 11);
    char small[4];
    SetLastError(0);
    // The date needs 11 bytes with its terminator and the buffer has 4.
    EXPECT_EQ(GetDateFormatA(0x0411, DATE_SHORTDATE, &t, nullptr, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    SYSTEMTIME bad = t;
    // Months run from 1 to 12, so 0 is refused. The buffer is too small as well, but the error
    // must name the bad date.
    bad.wMonth = 0;
    EXPECT_EQ(GetDateFormatA(0x0411, DATE_SHORTDATE, &bad, nullptr, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Restores the valid date so that the hour is the one wrong field in the next check.
    bad = t;
    bad.wHour = 24;
    EXPECT_EQ(GetTimeFormatA(0x0411, 0, &bad, nullptr, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // For dates, a picture and a format flag exclude each other. The time functions differ:
    // TIME_NOSECONDS together with a picture is among the cases above.
    EXPECT_EQ(GetDateFormatA(0x0411, DATE_SHORTDATE, &t, "yyyy", small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    char now[32];
    // A null time means the present moment, so the text is unknown. Its length is still fixed,
    // because yyyy/MM/dd pads to 10 characters plus the terminator.
    EXPECT_EQ(
        GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, now, sizeof now), 11);
    // The Japanese time format has an hour of one or two digits, so the length varies and the
    // check asks for success alone.
    EXPECT_GT(
        GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, nullptr, nullptr, now, sizeof now), 0);
}

// The number comes in as text and is rounded in decimal, half away from zero: 0.125 gives 0.13 and
// -1.5 gives 2 in brackets. A carry can add a digit and a separator, as 999.995 becomes 1,000.00.
// A negative value that rounds to zero loses its sign.
TEST(Locales, NumberTexts) {
    TestMachine m(932, 0x0411);
    struct Case {
        const char* value;
        UINT digits;
        // 3 groups by thousands. 32 makes the last group three digits and the ones before it two,
        // so 1234567 reads 12,34,567.
        UINT grouping;
        // The layout of a negative number: 0 is brackets, 1 a leading minus and 3 a trailing
        // minus.
        UINT negative;
        const char* expected;
    };
    const Case cases[] = {
        {"1234567.891", 2, 3, 1, "1,234,567.89"},
        {"0.125", 2, 3, 1, "0.13"},
        {"-0.001", 2, 3, 1, "0.00"},
        {"-1.5", 0, 3, 0, "(2)"},
        {"999.995", 2, 3, 1, "1,000.00"},
        {"1234567", 0, 32, 1, "12,34,567"},
        {"-12", 1, 3, 3, "12.0-"},
    };
    for (const auto& c : cases) {
        // The 1 asks for a zero before the decimal point. The casts are there because the
        // structure holds non-const pointers.
        NUMBERFMTA f{c.digits,  1, c.grouping, const_cast<LPSTR>("."), const_cast<LPSTR>(","),
                     c.negative};
        char out[32];
        SCOPED_TRACE(c.value);
        ASSERT_GT(GetNumberFormatA(LOCALE_USER_DEFAULT, 0, c.value, &f, out, sizeof out), 0);
        EXPECT_STREQ(out, c.expected);
    }
    char out[32];
    // With no format given, the digits, grouping and sign come from the locale, hence two decimals
    // and a leading minus.
    ASSERT_GT(GetNumberFormatA(LOCALE_USER_DEFAULT, 0, "-1234.5", nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "-1,234.50");
    // The whole text must be a number. A letter after valid digits is an error, not the end of the
    // number.
    EXPECT_EQ(GetNumberFormatA(LOCALE_USER_DEFAULT, 0, "12a", nullptr, out, sizeof out), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The C run time's _stricmp and _strnicmp, as a program of either family has them from
// <windows.h>: only 'A'-'Z' fold, to lower case, byte by byte whatever the code page.
class CrtCompare : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { machine_.Attach(); }
    // The fixture is built anew for each test, so the machine gets the edition of the current
    // parameter.
    winsim::testing::Machine machine_{winsim::testing::MachineOptions{.edition = GetParam()}};
};

// Reduces a result to -1, 0 or 1. The comparison functions promise a sign and no particular size,
// so tests must not compare the raw value.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Folding to lower case shows in the row with the underscore: 5F is below a, 61. lstrcmpiA folds
// to upper case and gives the opposite order for the same pair, so the two cannot replace each
// other in sorted data.
TEST_P(CrtCompare, OnlyAsciiLettersFoldToLowerCase) {
    struct Case {
        const char* a;
        const char* b;
        size_t count;  // for _strnicmp
        int stricmp, strnicmp;
    } cases[] = {
        {"Printer", "PRINTER", 7, 0, 0},
        {"LPT1:", "lpt1:", 3, 0, 0},
        {"a", "B", 1, -1, -1},
        {"_", "a", 1, -1, -1},               // lower case: '_' sorts before the letters
        {"\x83\x61", "\x83\x41", 2, 0, 0},   // no double-byte rule: the trail byte folds too
        {"\xE9", "\xC9", 1, 1, 1},           // no letters above 0x7F fold
        {"abc", "ab", 2, 1, 0},               // the terminator sorts first
        {"abcX", "ABCy", 3, -1, 0},
        {"", "", 0, 0, 0},
        {"x", "y", 0, -1, 0},                // nothing compared
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // _stricmp ignores the count, so a row can differ between the two results: abc and ab
        // differ as whole strings but are equal over 2 bytes.
        EXPECT_EQ(Sign(_stricmp(c.a, c.b)), c.stricmp);
        EXPECT_EQ(Sign(_strnicmp(c.a, c.b, c.count)), c.strnicmp);
    }
}

// Runs the table once on a machine of each edition, and both must give the same results.
INSTANTIATE_TEST_SUITE_P(Editions, CrtCompare, ::testing::Values("98", "XP"));

}  // namespace
