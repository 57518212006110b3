// wsprintfA and wvsprintfA: Windows' own small printf (no floating point).
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "printf_core.h"
#include "winsim/internal/text.h"

namespace winsim::nls {
namespace {

// The parsed options of one conversion. A precision of -1 means none was given, which differs from
// 0: "%.0s" writes nothing, while "%s" writes the whole string.
struct Spec {
    bool left = false, alternate = false, zero = false;
    int width = 0;
    int precision = -1;
    bool wide = false, narrow = false, is64 = false;
};

// Takes digits from the low end and puts each in front of the last: 255 in base 16 gives "f", then
// "ff". The test at the end of the loop makes 0 come out as "0".
std::string Digits(uint64_t v, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), set[v % base]);
        v /= base;
    } while (v);
    return s;
}

// The prefix is kept apart from the body so that zero fill can go between them: width 6, prefix
// "-" and body "42" give "-00042", or three spaces and "-42" without the zero flag. Left alignment
// wins over zero fill, and a text wider than the field is not cut.
void Pad(const Spec& spec, std::string_view prefix, std::string body, std::string* out) {
    std::size_t len = prefix.size() + body.size();
    std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    if (len >= width) {
        out->append(prefix);
        out->append(body);
    } else if (spec.left) {
        out->append(prefix);
        out->append(body);
        out->append(width - len, ' ');
    } else if (spec.zero) {
        out->append(prefix);
        out->append(width - len, '0');
        out->append(body);
    } else {
        out->append(width - len, ' ');
        out->append(prefix);
        out->append(body);
    }
}

std::string WideText(const char16_t* s, int precision) {
    std::u16string_view v;
    if (s) {
        std::size_t n = 0;
        while (s[n]) ++n;
        v = std::u16string_view(s, n);
    }
    // The precision is applied after conversion, so it counts bytes of the ANSI text, not UTF-16
    // units.
    std::string text = winsim::Utf16ToAnsi(v);
    if (precision >= 0 && text.size() > static_cast<std::size_t>(precision)) text.resize(precision);
    return text;
}

}  // namespace

// Expects f to start just after the '%' and returns how many characters it used, so the caller can
// step over them. Arguments are taken in format order: a '*' width, a '*' precision, then the
// value.
std::size_t FormatConversion(std::string_view f, ArgReader& args, std::string* out) {
    Spec spec;
    std::size_t i = 0;
    for (; i < f.size(); ++i) {
        // Flags may come in any order and repeat. In "%08d" the 0 is taken here as a flag and the
        // 8 is left as the width.
        if (f[i] == '-')
            spec.left = true;
        else if (f[i] == '#')
            spec.alternate = true;
        else if (f[i] == '0')
            spec.zero = true;
        else
            break;
    }
    // Widths and precisions are capped, so a wild argument cannot ask for gigabytes.
    constexpr int kMaxField = 4096;
    if (i < f.size() && f[i] == '*') {
        // A negative width means left alignment with its magnitude. Holding it in 64 bits lets
        // even the lowest 32-bit value be negated without overflow.
        int64_t w = static_cast<int32_t>(args.Next());
        if (w < 0) spec.left = true, w = -w;
        spec.width = static_cast<int>(std::min<int64_t>(w, kMaxField));
        ++i;
    }
    // The cap is applied after each digit, so the product stays at 40969 or less and cannot
    // overflow however many digits follow.
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
        spec.width = std::min(spec.width * 10 + (f[i] - '0'), kMaxField);
    if (i < f.size() && f[i] == '.') {
        ++i;
        // A point with no digits after it means precision 0, not a missing precision.
        spec.precision = 0;
        if (i < f.size() && f[i] == '*') {
            spec.precision = static_cast<int>(
                std::clamp<int64_t>(static_cast<int32_t>(args.Next()), 0, kMaxField));
            ++i;
        }
        for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
            spec.precision = std::min(spec.precision * 10 + (f[i] - '0'), kMaxField);
    }
    if (i < f.size()) {
        // 'l' and 'w' mean the same and matter only to characters and strings, because a Windows
        // long has 32 bits. I32 is stepped over without a mark, since 32 bits is the default.
        if (f[i] == 'l' || f[i] == 'w')
            spec.wide = true, ++i;
        else if (f[i] == 'h')
            spec.narrow = true, ++i;
        else if (f.substr(i, 3) == "I64")
            spec.is64 = true, i += 3;
        else if (f.substr(i, 3) == "I32")
            i += 3;
    }
    // A format that ends inside a conversion writes nothing for it, and the returned length ends
    // the caller's loop.
    if (i >= f.size()) return i;
    char type = f[i++];
    switch (type) {
        case 'd':
        case 'i': {
            uint64_t raw = args.Next();
            // Without I64 only the low 32 bits of the slot count, sign-extended: 0xFFFFFFFF prints
            // as -1.
            int64_t v = spec.is64 ? static_cast<int64_t>(raw) : static_cast<int32_t>(raw);
            // The negation is done in unsigned arithmetic, because the lowest 64-bit value has no
            // positive counterpart in int64_t.
            uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            std::string body = Digits(mag, 10, false);
            // Precision is the least number of digits and switches zero fill off: "%05.3d" with 7
            // gives two spaces and "007".
            if (spec.precision >= 0) {
                if (static_cast<std::size_t>(spec.precision) > body.size())
                    body.insert(0, spec.precision - body.size(), '0');
                spec.zero = false;
            }
            Pad(spec, v < 0 ? "-" : "", body, out);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint64_t raw = args.Next();
            uint64_t v = spec.is64 ? raw : static_cast<uint32_t>(raw);
            std::string body = Digits(v, type == 'u' ? 10 : 16, type == 'X');
            if (spec.precision >= 0) {
                if (static_cast<std::size_t>(spec.precision) > body.size())
                    body.insert(0, spec.precision - body.size(), '0');
                spec.zero = false;
            }
            // Zero gets no prefix. The precision's zeros are already in the body, so "%#.4x" with
            // 255 gives "0x00ff".
            std::string_view prefix =
                spec.alternate && type != 'u' && v ? (type == 'x' ? "0x" : "0X") : "";
            Pad(spec, prefix, body, out);
            break;
        }
        case 'p': {
            std::string body = Digits(args.Next(), 16, true);
            // Pointers are filled to their full width, 16 digits where a pointer has 8 bytes,
            // before any field padding.
            body.insert(0, sizeof(void*) * 2 - body.size(), '0');
            Pad(spec, "", body, out);
            break;
        }
        case 'c':
        case 'C': {
            uint64_t raw = args.Next();
            // The capital letter is wide unless 'h' is given, the small one narrow unless 'l' or
            // 'w' is. Strings below follow the same rule.
            bool wide = type == 'C' ? !spec.narrow : spec.wide;
            if (wide) {
                // The second element is the terminator WideText looks for. A zero wide character
                // therefore gives an empty text, unlike the narrow case.
                char16_t c[2] = {static_cast<char16_t>(raw & 0xFFFF), 0};
                Pad(spec, "", WideText(c, -1), out);
            } else {
                char c = static_cast<char>(raw & 0xFF);
                // A NUL character ends nothing here: it is written like any other.
                Pad(spec, "", std::string(1, c), out);
            }
            break;
        }
        case 's':
        case 'S': {
            uint64_t raw = args.Next();
            bool wide = type == 'S' ? !spec.narrow : spec.wide;
            std::string body;
            if (!raw) {
                body = "(null)";
                if (spec.precision >= 0 && body.size() > static_cast<std::size_t>(spec.precision))
                    body.resize(spec.precision);
            } else if (wide) {
                body = WideText(reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(raw)),
                                spec.precision);
            } else {
                const char* s = reinterpret_cast<const char*>(static_cast<uintptr_t>(raw));
                // With a precision the string needs no terminator, as strnlen stops after that
                // many bytes.
                std::size_t n = spec.precision >= 0 ? strnlen(s, spec.precision) : std::strlen(s);
                body.assign(s, n);
            }
            Pad(spec, "", body, out);
            break;
        }
        default:
            // Other letters are written as they are and take no argument, which is also how "%%"
            // becomes a single percent sign.
            out->push_back(type);
            break;
    }
    return i;
}

}  // namespace winsim::nls

namespace {

// Feeds FormatConversion from a private copy of the caller's va_list, which the destructor ends.
// The caller's own list is left for the caller to end.
class VaArgs final : public winsim::nls::ArgReader {
  public:
    explicit VaArgs(va_list args) { va_copy(args_, args); }
    ~VaArgs() override { va_end(args_); }
    // Every argument of these calls is an integer or a pointer: one 64-bit slot each.
    uint64_t Next() override { return va_arg(args_, uint64_t); }

  private:
    va_list args_;
};

// Windows writes at most 1024 characters, the terminator included.
constexpr std::size_t kMaxOutput = 1024;

}  // namespace

extern "C" {

int WINAPI wvsprintfA(LPSTR out, LPCSTR format, va_list arglist) {
    if (!out || !format) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    VaArgs args(arglist);
    std::string text;
    std::string_view f(format);
    // The loop stops once the limit is reached, but one conversion can overshoot it by a wide
    // field or a long string, so the text is still cut below.
    for (std::size_t i = 0; i < f.size() && text.size() < kMaxOutput;) {
        if (f[i] != '%') {
            text.push_back(f[i++]);
            continue;
        }
        ++i;
        // For a '%' at the very end the rest is empty and the call returns 0, which leaves i at
        // the end of the format.
        i += winsim::nls::FormatConversion(f.substr(i), args, &text);
    }
    // Leaves room for the terminator: at most 1023 characters plus the NUL reach the caller's
    // buffer. Copying by size keeps NUL characters written by %c, and the returned count includes
    // them.
    if (text.size() > kMaxOutput - 1) text.resize(kMaxOutput - 1);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int WINAPIV wsprintfA(LPSTR out, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int r = wvsprintfA(out, format, args);
    va_end(args);
    return r;
}

}  // extern "C"
