#include "winsim/internal/text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "winsim/internal/machine.h"

namespace winsim {
namespace {

const char* IconvName(unsigned codepage) {
    switch (codepage) {
        case 932: return "CP932";
        case 1252: return "CP1252";
        case 65001: return "UTF-8";
        default: return nullptr;
    }
}

// One conversion with iconv; an unconvertible input byte (or sequence) is replaced by
// `replacement` in the output's encoding and skipped.
std::string Convert(std::string_view in, const char* from, const char* to, std::string_view replacement,
                    std::size_t skip_unit) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out;
    std::vector<char> buffer(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    while (src_left > 0) {
        char* dst = buffer.data();
        std::size_t dst_left = buffer.size();
        std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buffer.data(), dst - buffer.data());
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a truncated sequence at the end): replace one unit and go on.
            out.append(replacement);
            std::size_t n = std::min(skip_unit, src_left);
            src += n;
            src_left -= n;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

unsigned AnsiCodePage() {
    const MachineConfig* m = CurrentMachine();
    return m ? m->codepage : 932;
}

bool IsLeadByteOf(unsigned codepage, unsigned char b) {
    if (codepage == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return false;
}

std::u16string ToUtf16(std::string_view text, unsigned codepage) {
    const char* from = IconvName(codepage);
    if (!from) from = "CP932";
    static const char16_t kReplacement[] = u"\u30FB";
    std::string bytes = Convert(text, from, "UTF-16LE",
                                std::string_view(reinterpret_cast<const char*>(kReplacement), 2), 1);
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

std::string FromUtf16(std::u16string_view text, unsigned codepage) {
    const char* to = IconvName(codepage);
    if (!to) to = "CP932";
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return Convert(bytes, "UTF-16LE", to, "?", 2);
}

std::string Utf16ToUtf8(std::u16string_view text) { return FromUtf16(text, 65001); }
std::u16string Utf8ToUtf16(std::string_view text) { return ToUtf16(text, 65001); }

std::string UpperAnsi(std::string_view text, unsigned codepage) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (IsLeadByteOf(codepage, c)) {
            ++i;  // keep the trail byte as it is
            continue;
        }
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        } else if (codepage == 1252 && ((c >= 0xE0 && c <= 0xFE && c != 0xF7))) {
            out[i] = static_cast<char>(c - 0x20);
        }
    }
    return out;
}

bool EqualNoCaseAnsi(std::string_view a, std::string_view b, unsigned codepage) {
    return a.size() == b.size() && UpperAnsi(a, codepage) == UpperAnsi(b, codepage);
}

}  // namespace winsim
