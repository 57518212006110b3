// Global atoms: names the machine's host keeps for every process, each add counted. Integer
// atoms (MAKEINTATOM(n) or "#n", n below 0xC000) need no table: the number is the atom.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "winsim/internal/hostlink.h"
#include "winsim/internal/text.h"

namespace {

namespace proto = winsim::proto;
using winsim::hostlink::Call;

constexpr unsigned kMaxIntegerAtom = 0xBFFF;

ATOM Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// The integer atom a name stands for: MAKEINTATOM(n) or "#n"; 0 for a bad number, nothing for
// a name of the table.
std::optional<unsigned> IntegerAtom(LPCSTR name) {
    auto value = reinterpret_cast<uintptr_t>(name);
    if (value <= 0xFFFF) return value >= 1 && value <= kMaxIntegerAtom ? static_cast<unsigned>(value) : 0u;
    if (name[0] != '#') return std::nullopt;
    char* end = nullptr;
    unsigned long n = std::strtoul(name + 1, &end, 10);
    if (end == name + 1 || *end) return std::nullopt;
    return n >= 1 && n <= kMaxIntegerAtom ? static_cast<unsigned>(n) : 0u;
}

}  // namespace

extern "C" {

ATOM WINAPI GlobalAddAtomA(LPCSTR name) {
    if (!name) return Fail(ERROR_INVALID_PARAMETER);
    if (auto n = IntegerAtom(name)) return *n ? static_cast<ATOM>(*n) : Fail(ERROR_INVALID_PARAMETER);
    auto r = Call<proto::GlobalAddAtom>({name});
    if (r.error) return Fail(r.error);
    return static_cast<ATOM>(r.atom);
}

ATOM WINAPI GlobalFindAtomA(LPCSTR name) {
    if (!name) return Fail(ERROR_INVALID_PARAMETER);
    if (auto n = IntegerAtom(name)) return *n ? static_cast<ATOM>(*n) : Fail(ERROR_INVALID_PARAMETER);
    if (std::strlen(name) > 255) return Fail(ERROR_INVALID_PARAMETER);
    auto atom = Call<proto::GlobalFindAtom>({name}).atom;
    return atom ? static_cast<ATOM>(atom) : Fail(ERROR_FILE_NOT_FOUND);
}

// The name cut to the buffer (never inside a double-byte character) and terminated; its length.
UINT WINAPI GlobalGetAtomNameA(ATOM atom, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return Fail(ERROR_INVALID_PARAMETER);
    std::string name;
    if (atom >= 1 && atom <= kMaxIntegerAtom) {
        name = "#" + std::to_string(atom);
    } else {
        auto r = Call<proto::GlobalAtomName>({atom});
        if (r.error) return Fail(r.error);
        name = std::move(r.name);
    }
    unsigned cp = winsim::AnsiCodePage();
    size_t n = 0;
    while (n < name.size()) {
        size_t step = winsim::IsLeadByteOf(cp, static_cast<unsigned char>(name[n])) && n + 1 < name.size() ? 2 : 1;
        if (n + step > static_cast<size_t>(size - 1)) break;
        n += step;
    }
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

// 0 when one add was dropped (an integer atom has none to drop); the atom itself on failure.
ATOM WINAPI GlobalDeleteAtom(ATOM atom) {
    if (atom >= 1 && atom <= kMaxIntegerAtom) return 0;
    auto r = Call<proto::GlobalDeleteAtom>({atom});
    if (r.error) {
        SetLastError(r.error);
        return atom;
    }
    return 0;
}

}  // extern "C"
