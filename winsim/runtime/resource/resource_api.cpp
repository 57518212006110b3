// FindResource, LoadResource and friends, and LoadString, over the module's resource image.
#include <cstring>

#include "image_internal.h"
#include "winsim/api/kernel.h"
#include "winsim/api/resource.h"
#include "winsim/internal/resources.h"
#include "winsim/internal/text.h"

using winsim::resources::ResName;

namespace {

// Turns a caller's HRSRC back into the Resource it points to. Membership in the registry of read
// images is tested before the cast, so a null or made-up handle gives nullptr and is never
// dereferenced here.
const winsim::resources::Resource* AsResource(HRSRC h) {
    if (!h || !winsim::resources::IsResourceOfSomeImage(h)) return nullptr;
    return reinterpret_cast<const winsim::resources::Resource*>(h);
}

// Shared by both FindResource entry points. The handle it gives out is the address of the Resource
// itself, which is what AsResource later looks up, so a Resource must not move once it has been
// found.
HRSRC Find(HMODULE module, LPCSTR type, LPCSTR name, std::optional<LANGID> language) {
    auto t = ResName::FromA(type);
    auto n = ResName::FromA(name);
    if (!t || !n) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The lookup reports its reason for failing here, and it becomes the last error only when
    // nothing was found.
    DWORD error = 0;
    const auto* r = winsim::resources::FindInModule(module, *t, *n, language, &error);
    if (!r) {
        SetLastError(error);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<winsim::resources::Resource*>(r));
}

}  // namespace

// The name comes before the type here, but after it in FindResourceExA and Find, so the two
// arguments are swapped on the way through.
HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
    return Find(hModule, lpType, lpName, std::nullopt);
}

HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
    // MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL) asks for the caller's own language.
    return Find(hModule, lpType, lpName,
                wLanguage == 0 ? std::nullopt : std::optional<LANGID>(wLanguage));
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
    const auto* r = AsResource(hResInfo);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The image stays in memory for the life of the process; the "global handle" is the data.
    static const std::uint8_t kEmpty[8] = {};
    // An empty resource yields the address of a static zero buffer, because an empty span's
    // pointer may be null and the caller would take that for a failure.
    return const_cast<std::uint8_t*>(r->data.empty() ? kEmpty : r->data.data());
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
    return hResData;
}

// Zero can also be the true size of an empty resource; only the failing path sets the last error.
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    const auto* r = AsResource(hResInfo);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(r->data.size());
}

// Nothing is released, as LoadResource hands out image memory and not an allocation. FALSE is the
// Win32 success value for this call.
BOOL WINAPI FreeResource(HGLOBAL hResData) {
    return FALSE;
}

BOOL WINAPI EnumResourceNamesA(HMODULE hModule, LPCSTR lpType, ENUMRESNAMEPROCA lpEnumFunc,
                               LONG_PTR lParam) {
    auto type = ResName::FromA(lpType);
    if (!type || !lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* image = winsim::resources::ImageOfModule(hModule);
    if (!image) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // One name can occur several times under a type, once for each language. Names are gathered
    // without duplicates first, in image order, so the callback runs once for each name.
    std::vector<ResName> names;
    for (const auto& r : image->All()) {
        if (!(r.type == *type)) continue;
        bool seen = false;
        for (const auto& n : names) seen = seen || n == r.name;
        if (!seen) names.push_back(r.name);
    }
    if (names.empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    for (const auto& n : names) {
        // The converted name lives for one pass of the loop, so the callback must copy it to keep
        // it. Numeric names travel inside the pointer value instead.
        std::string text = n.IsId() ? std::string() : winsim::Utf16ToAnsi(n.name);
        LPSTR arg = n.IsId() ? MAKEINTRESOURCEA(n.id) : text.data();
        if (!lpEnumFunc(hModule, lpType, arg, lParam)) break;
    }
    return TRUE;
}

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The buffer becomes an empty string before the lookup, so a missing string still leaves it
    // terminated.
    lpBuffer[0] = '\0';
    auto text = winsim::resources::FindString(hInstance, uID);
    if (!text) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    const unsigned cp = winsim::AnsiCodePage();
    std::string ansi = winsim::FromUtf16(*text, cp);
    // At most cchBufferMax - 1 bytes, never half of a double-byte character.
    const std::size_t room = static_cast<std::size_t>(cchBufferMax) - 1;
    // Steps over whole characters. With cchBufferMax 4 and two double-byte characters, room is 3:
    // the first brings n to 2, the second would need 4, so 2 bytes are copied.
    std::size_t n = 0;
    while (n < ansi.size()) {
        std::size_t len =
            (winsim::IsLeadByteOf(cp, static_cast<unsigned char>(ansi[n])) && n + 1 < ansi.size())
                ? 2
                : 1;
        if (n + len > room) break;
        n += len;
    }
    std::memcpy(lpBuffer, ansi.data(), n);
    lpBuffer[n] = '\0';
    return static_cast<int>(n);
}

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto text = winsim::resources::FindString(hInstance, uID);
    // In this mode lpBuffer is really the address of a pointer, so no terminator may be written
    // there and the returned length is what bounds the text.
    if (cchBufferMax == 0) {
        // The caller gets a pointer to the text in the (read-only) resource itself.
        *reinterpret_cast<LPCWSTR*>(lpBuffer) = text ? text->data() : nullptr;
        if (!text) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return text ? static_cast<int>(text->size()) : 0;
    }
    lpBuffer[0] = 0;
    if (!text) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // One unit is kept back for the terminator. With cchBufferMax 4 and two letters followed by a
    // surrogate pair, n starts at 3, ends on the high surrogate and drops to 2.
    std::size_t n = std::min(text->size(), static_cast<std::size_t>(cchBufferMax) - 1);
    // Never half of a surrogate pair.
    if (n > 0 && n < text->size() && (*text)[n - 1] >= 0xD800 && (*text)[n - 1] <= 0xDBFF) --n;
    std::memcpy(lpBuffer, text->data(), n * sizeof(WCHAR));
    lpBuffer[n] = 0;
    return static_cast<int>(n);
}
