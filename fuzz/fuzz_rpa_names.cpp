// Share and computer names as the remote status server receives them: any UTF-16 units,
// converted to the active code page and checked before they name registry keys or mailslots.
// A name that passes has whole characters, no "\" outside a double-byte character and fits
// the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rpa_internal.h"

namespace {

void CheckAccepted(LPCSTR name, size_t limit) {
    size_t length = std::strlen(name);
    if (length == 0 || length > limit) std::abort();
    for (size_t i = 0; i < length; ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(name[i]))) {
            if (i + 1 >= length) std::abort();
            ++i;
            continue;
        }
        if (name[i] == '\\' || static_cast<BYTE>(name[i]) < 0x20) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<WCHAR> text(size / 2 + 1, 0);
    if (size >= 2) std::memcpy(text.data(), data, size / 2 * 2);
    BOOL noMemory = FALSE;
    LPSTR ansi = RpaToAnsi(text.data(), &noMemory);
    if (!ansi) return 0;
    if (IsAcceptableShareName(ansi)) CheckAccepted(ansi, kRpaMaxShareName);
    if (IsAcceptableComputerName(ansi)) CheckAccepted(ansi, kRpaMaxComputerName);
    // The same bytes as an ANSI name straight from a record.
    std::vector<char> raw(data, data + size);
    raw.push_back('\0');
    if (IsAcceptableShareName(raw.data())) CheckAccepted(raw.data(), kRpaMaxShareName);
    RpaFree(ansi);
    return 0;
}
