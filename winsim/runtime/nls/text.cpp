/*
 * Converts text between UTF-16 and byte strings in UTF-8 or code pages 932, 1252 and 437, and
 * changes the case of byte strings. DecodeText and EncodeText carry the conversions: they hand
 * code page 65001 to the UTF-8 routines and look everything else up in a pair of tables. PageOf
 * builds those tables on first use and shares them, unchanged, until the process ends. In strict
 * mode the first unit that cannot be converted ends the call with false; otherwise a substitute is
 * written and the loop goes on. Case folding needs no tables, but steps over double-byte
 * characters with the same lead-byte test as the decoder.
 */
#include "winsim/internal/text.h"

#include <iconv.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "winsim/internal/machine.h"

namespace winsim {
namespace {

// UTF-8 has no ByteCodePage, so this number must be tested before PageOf, which answers null for
// it.
constexpr unsigned kUtf8 = 65001;

// The 0x80..0x9F block of code page 1252; the rest of the page is Latin-1. The five holes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls, as Windows maps them.
constexpr std::array<char16_t, 32> k1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A single- or double-byte code page as two tables: bytes (or lead/trail pairs) to UTF-16
// and back. 932 and 437 are read once from iconv; 1252 is built from the table above.
class ByteCodePage {
  public:
    // Lies above every 16-bit value, so it cannot be mistaken for a real entry, not even for the 0
    // that NUL maps to.
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    // Both tables have 65536 slots, so a 16-bit code or character indexes them without a bounds
    // check. If iconv cannot open the page, they stay filled with kNone and lookups report no
    // mapping.
    explicit ByteCodePage(unsigned codepage)
        : codepage_(codepage), decode_(65536, kNone), encode_(65536, kNone) {
        if (codepage == 1252) {
            for (unsigned b = 0; b < 256; ++b)
                Add(b, b >= 0x80 && b < 0xA0 ? k1252High[b - 0x80] : b);
            return;
        }
        // The explicit LE form writes no byte order mark and puts the low byte first, as DecodeOne
        // expects.
        iconv_t cd = iconv_open("UTF-16LE", codepage == 932 ? "CP932" : "IBM437");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (unsigned b = 0; b < 256; ++b) {
            // A lead byte alone is no character, so its single-byte slot stays kNone.
            if (IsLeadByteOf(codepage, static_cast<unsigned char>(b))) continue;
            char in[1] = {static_cast<char>(b)};
            // Single bytes are entered before pairs, so a character that has both forms encodes to
            // the one-byte form.
            if (auto u = DecodeOne(cd, in, 1)) Add(b, *u);
        }
        if (codepage == 932) {
            // Windows gives the five bytes that are neither characters nor lead bytes code
            // points of their own, so that they survive a round trip.
            const std::pair<unsigned, char16_t> extras[] = {
                {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};
            // Only gaps are filled: where iconv already mapped one of these bytes, its answer
            // stands.
            for (auto [b, c] : extras)
                if (decode_[b] == kNone) Add(b, c);
            // Where several codes give one character, Windows encodes it as JIS X 0208 first,
            // then the NEC row 13, then the IBM extensions at 0xFA..0xFC, and the NEC-selected
            // copies of them at 0xED/0xEE last: so the lead bytes are visited in that order.
            std::vector<unsigned> leads;
            for (unsigned l = 0x81; l <= 0x9F; ++l) leads.push_back(l);
            for (unsigned l = 0xE0; l <= 0xEC; ++l) leads.push_back(l);
            for (unsigned l = 0xFA; l <= 0xFC; ++l) leads.push_back(l);
            // Add keeps the first code it sees for a character, so codes from this last range
            // serve for encoding only when no earlier range had the character. Decoding does not
            // depend on the order.
            for (unsigned l = 0xED; l <= 0xF9; ++l) leads.push_back(l);
            for (unsigned lead : leads) {
                for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                    if (trail == 0x7F) continue;
                    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                    // A pair is keyed with the lead byte on top, 0x82 and 0xA0 giving 0x82A0. Such
                    // keys are above 0xFF, which is how EncodeText tells two bytes from one.
                    if (auto u = DecodeOne(cd, in, 2)) Add(lead << 8 | trail, *u);
                }
            }
        }
        iconv_close(cd);
    }

    // The character of a byte or pair, kNone when the code page has none.
    uint32_t Decode(unsigned code) const { return decode_[code]; }
    uint32_t Encode(char16_t c) const { return encode_[c]; }
    unsigned Id() const { return codepage_; }

  private:
    // Probes one code and succeeds only if all n bytes are consumed and exactly one UTF-16 unit
    // comes out.
    static std::optional<char16_t> DecodeOne(iconv_t cd, char* in, std::size_t n) {
        char out[8];
        char* src = in;
        char* dst = out;
        std::size_t src_left = n, dst_left = sizeof out;
        // Puts the descriptor back in its initial state, so an earlier failed probe cannot affect
        // this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
            src_left != 0) {
            return std::nullopt;
        }
        if (dst - out != 2) return std::nullopt;  // nothing outside the BMP in these pages
        // The casts to unsigned char prevent sign extension: with a signed char, a low byte of
        // 0xA0 would set all the high bits too.
        return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                     static_cast<unsigned char>(out[1]) << 8);
    }

    // The directions differ on duplicates: each code decodes to its own character, while a
    // character keeps the first code added for it. The order of the calls therefore decides how
    // text is encoded.
    void Add(unsigned code, char16_t c) {
        decode_[code] = c;
        if (encode_[c] == kNone) encode_[c] = code;
    }

    unsigned codepage_;
    std::vector<uint32_t> decode_;
    std::vector<uint32_t> encode_;
};

// Returns a shared table that the caller must not delete, or null for other numbers. The first
// call builds all the tables, and call_once makes other threads wait until they are complete.
const ByteCodePage* PageOf(unsigned codepage) {
    static std::once_flag once;
    // A plain pointer has no destructor to run at exit, so destructors of static objects can still
    // convert text.
    static std::array<std::unique_ptr<ByteCodePage>, 3>* pages;
    std::call_once(once, [] {
        pages = new std::array<std::unique_ptr<ByteCodePage>, 3>;  // lives until the process ends
        (*pages)[0] = std::make_unique<ByteCodePage>(932);
        (*pages)[1] = std::make_unique<ByteCodePage>(1252);
        (*pages)[2] = std::make_unique<ByteCodePage>(437);
    });
    switch (codepage) {
        case 932:
            return (*pages)[0].get();
        case 1252:
            return (*pages)[1].get();
        case 437:
            return (*pages)[2].get();
        default:
            return nullptr;
    }
}

// Appends to out without clearing it. The lead byte sets the length, its payload bits and the
// smallest value allowed for that length; each later byte adds six bits. E3 81 82 goes 0x3, 0xC1,
// 0x3042.
bool DecodeUtf8(std::string_view in, bool strict, std::u16string* out) {
    std::size_t i = 0;
    while (i < in.size()) {
        auto b = static_cast<unsigned char>(in[i]);
        uint32_t cp = 0;
        std::size_t len = 0;
        uint32_t min = 0;
        if (b < 0x80) {
            out->push_back(b);
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and up exceed U+10FFFF. They
        // leave len at 0, as do stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF)
            len = 2, cp = b & 0x1F, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, cp = b & 0x0F, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4, cp = b & 0x07, min = 0x10000;
        // Counts the bytes accepted, lead byte included. The byte that breaks a sequence is not
        // consumed: E3 81 41 gives n = 2, one U+FFFD, and then a normal 'A'.
        std::size_t n = 1;
        if (len) {
            for (; n < len && i + n < in.size(); ++n) {
                auto t = static_cast<unsigned char>(in[i + n]);
                if ((t & 0xC0) != 0x80) break;
                cp = cp << 6 | (t & 0x3F);
            }
        }
        // The minimum catches overlong forms: E0 80 80 decodes to 0, which is below 0x800. Encoded
        // surrogates such as ED A0 80 (0xD800) are refused as well.
        if (!len || n != len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (strict) return false;
            out->push_back(0xFFFD);
            i += len ? std::max<std::size_t>(n, 1) : 1;
            continue;
        }
        // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose top ten bits give
        // 0xD83D and low ten bits 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return true;
}

bool EncodeUtf8(std::u16string_view in, bool strict, std::string* out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = in[i];
        // Joins a high and a low surrogate and skips the second unit: D83D DE00 becomes 0x1F600.
        // The bounds test comes first, so a high surrogate at the end falls through to the lone
        // case.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) return false;
            cp = 0xFFFD;  // a lone surrogate
        }
        // The ranges choose one to four bytes, and the top bits of the first byte tell the length.
        // U+00E9 becomes C3 A9.
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | cp >> 6));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | cp >> 12));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | cp >> 18));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

// The near mappings Windows applies when converting to 932: the JIS forms of characters
// whose Microsoft forms the table holds.
uint32_t BestFit932(char16_t c) {
    // Consulted only after the table has no code for c. The results have the same form as
    // Encode's, one byte or a lead and trail pair, and kNone still means no mapping.
    switch (c) {
        case 0x00A5:
            return 0x5C;  // yen sign
        case 0x203E:
            return 0x7E;  // overline
        case 0x00A2:
            return 0x8191;  // cent sign
        case 0x00A3:
            return 0x8192;  // pound sign
        case 0x00AC:
            return 0x81CA;  // not sign
        case 0x2016:
            return 0x8161;  // double vertical line
        case 0x2212:
            return 0x817C;  // minus sign
        case 0x301C:
            return 0x8160;  // wave dash
        default:
            return ByteCodePage::kNone;
    }
}

}  // namespace

// Without a current machine the Japanese page 932 applies. The configured number is passed on
// without a check that it is supported.
unsigned AnsiCodePage() {
    const MachineConfig* m = CurrentMachine();
    return m ? m->codepage : 932;
}

// 1252 is paired with 437; every other ANSI page, UTF-8 included, gets 932.
unsigned OemCodePage() {
    return AnsiCodePage() == 1252 ? 437 : 932;
}

bool IsSupportedCodePage(unsigned codepage) {
    return codepage == kUtf8 || PageOf(codepage) != nullptr;
}

// The ByteCodePage constructor calls this while PageOf's call_once is still running, so it must
// not call PageOf itself. The answer holds only for a byte at the start of a character, since
// trail bytes overlap these ranges.
bool IsLeadByteOf(unsigned codepage, unsigned char b) {
    if (codepage == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return false;
}

// Replaces what out held. After a strict failure out keeps the part decoded before the bad byte.
bool DecodeText(std::string_view in, unsigned codepage, bool strict, std::u16string* out) {
    out->clear();
    if (codepage == kUtf8) return DecodeUtf8(in, strict, out);
    const ByteCodePage* page = PageOf(codepage);
    // An unsupported page is treated as 932, so the code below asks page->Id() and not the
    // codepage argument.
    if (!page) page = PageOf(932);
    out->reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto b = static_cast<unsigned char>(in[i]);
        if (IsLeadByteOf(page->Id(), b)) {
            // A lead byte followed by a trail byte is one character, mapped or not; a lead
            // byte followed by anything else (or nothing) is invalid on its own.
            auto t = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0;
            bool trail = t >= 0x40 && t <= 0xFC && t != 0x7F;
            uint32_t c = trail ? page->Decode(b << 8 | t) : ByteCodePage::kNone;
            if (c == ByteCodePage::kNone) {
                if (strict) return false;
                out->push_back(u'\u30FB');
                // An unmapped pair yields one U+30FB for both bytes. With 0x81 0x20 only the lead
                // is replaced, and the space is decoded on the next turn.
                if (trail) ++i;
                continue;
            }
            out->push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        uint32_t c = page->Decode(b);
        if (c == ByteCodePage::kNone) {
            if (strict) return false;
            out->push_back(page->Id() == 932 ? u'\u30FB' : u'?');
            continue;
        }
        out->push_back(static_cast<char16_t>(c));
    }
    return true;
}

// default_char is copied as raw bytes, so it must already be in the target code page. used_default
// may be null, and stays false for UTF-8, where U+FFFD is the substitute.
bool EncodeText(std::u16string_view in, unsigned codepage, std::string_view default_char,
                bool best_fit, bool strict, std::string* out, bool* used_default) {
    out->clear();
    if (used_default) *used_default = false;
    if (codepage == kUtf8) return EncodeUtf8(in, strict, out);
    const ByteCodePage* page = PageOf(codepage);
    if (!page) page = PageOf(932);
    if (default_char.empty()) default_char = "?";
    out->reserve(in.size() * 2);
    // Units are looked up one at a time, so a surrogate pair, which these pages cannot hold, gives
    // the default twice.
    for (char16_t c : in) {
        uint32_t code = page->Encode(c);
        if (code == ByteCodePage::kNone && best_fit && page->Id() == 932) code = BestFit932(c);
        if (code == ByteCodePage::kNone) {
            if (strict) return false;
            out->append(default_char);
            if (used_default) *used_default = true;
        } else if (code > 0xFF) {
            out->push_back(static_cast<char>(code >> 8));
            out->push_back(static_cast<char>(code & 0xFF));
        } else {
            out->push_back(static_cast<char>(code));
        }
    }
    return true;
}

std::u16string ToUtf16(std::string_view text, unsigned codepage) {
    std::u16string out;
    DecodeText(text, codepage, false, &out);
    return out;
}

// Best fit is on, so near forms such as U+2212 still reach 932; what remains becomes a question
// mark. Both settings are ignored for UTF-8.
std::string FromUtf16(std::u16string_view text, unsigned codepage) {
    std::string out;
    EncodeText(text, codepage, "?", true, false, &out, nullptr);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    return FromUtf16(text, kUtf8);
}
std::u16string Utf8ToUtf16(std::string_view text) {
    return ToUtf16(text, kUtf8);
}

unsigned char UpperAnsiByte(unsigned char c, unsigned codepage) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    if (codepage == 1252) {
        // Upper and lower case lie 0x20 apart here, so 0xE9 becomes 0xC9. 0xF7 is the division
        // sign, and 0xDF, sharp s, has no capital in this page, so both stay.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
        switch (c) {
            case 0x9A:
                return 0x8A;  // s caron
            case 0x9C:
                return 0x8C;  // oe
            case 0x9E:
                return 0x8E;  // z caron
            case 0xFF:
                return 0x9F;  // y diaeresis
            default:
                break;
        }
    }
    return c;
}

unsigned char LowerAnsiByte(unsigned char c, unsigned codepage) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    if (codepage == 1252) {
        // The inverse of the upper-case range; 0xD7 is the multiplication sign and has no lower
        // case.
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
        switch (c) {
            case 0x8A:
                return 0x9A;
            case 0x8C:
                return 0x9C;
            case 0x8E:
                return 0x9E;
            case 0x9F:
                return 0xFF;
            default:
                break;
        }
    }
    return c;
}

namespace {
// Folds a copy byte by byte, so the length never changes. In 932 a trail byte can look like a
// letter: folding the 0x61 in 83 61 would turn the pair into another character.
template <class Fold>
std::string FoldAnsi(std::string_view text, unsigned codepage, Fold fold) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (IsLeadByteOf(codepage, c)) {
            ++i;  // keep the trail byte as it is
            continue;
        }
        out[i] = static_cast<char>(fold(c, codepage));
    }
    return out;
}
}  // namespace

std::string UpperAnsi(std::string_view text, unsigned codepage) {
    return FoldAnsi(text, codepage, UpperAnsiByte);
}
std::string LowerAnsi(std::string_view text, unsigned codepage) {
    return FoldAnsi(text, codepage, LowerAnsiByte);
}

// Folding keeps the length, so a difference in size settles the answer before any copy is made.
bool EqualNoCaseAnsi(std::string_view a, std::string_view b, unsigned codepage) {
    return a.size() == b.size() && UpperAnsi(a, codepage) == UpperAnsi(b, codepage);
}

// Only the sign of the result has meaning. The direction of folding matters for characters between
// 'Z' and 'a': '_' (0x5F) sorts after 'A' (0x41), but would sort before 'a' (0x61).
int CompareNoCaseAnsi(std::string_view a, std::string_view b, unsigned codepage) {
    // Folded to upper case, as Windows' ordinal case-insensitive comparison folds.
    return UpperAnsi(a, codepage).compare(UpperAnsi(b, codepage));
}

}  // namespace winsim
