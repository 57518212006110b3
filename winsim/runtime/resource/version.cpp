// File version information: GetFileVersionInfoSizeA, GetFileVersionInfoA, VerQueryValueA.
//
// The buffer GetFileVersionInfoA fills holds the VS_VERSIONINFO block as compiled (UTF-16),
// then, at the next 4-byte boundary, a trailer ("WSAN" and the buffer's length) and room for
// the ANSI copies of the strings VerQueryValueA returns: a string at offset o of the block is
// converted to offset o of that room, which always fits (an ANSI character of code page 932 or
// 1252 takes at most the two bytes of the UTF-16 unit it comes from).
#include <cstring>
#include <mutex>
#include <set>

#include "image_internal.h"
#include "winsim/api/kernel.h"
#include "winsim/api/resource.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/resources.h"
#include "winsim/internal/text.h"

namespace {

constexpr char kTrailerMagic[4] = {'W', 'S', 'A', 'N'};
constexpr std::size_t kTrailerSize = 8;

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The file a version call names: a Windows path, or a bare file name found in the current
// folder, the system folder or the Windows folder.
std::optional<std::filesystem::path> VersionFile(LPCSTR name) {
    std::string n(name);
    std::vector<std::string> candidates;
    if (auto full = winsim::FullWindowsPath(n)) candidates.push_back(*full);
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    if (m && n.find_first_of("\\/:") == std::string::npos) {
        candidates.push_back(winsim::SystemDirectory(m->edition) + "\\" + n);
        candidates.push_back(winsim::WindowsDirectory(m->edition) + "\\" + n);
    }
    for (const auto& c : candidates) {
        auto host = winsim::ToHostPath(c);
        std::error_code ec;
        if (host && std::filesystem::is_regular_file(*host, ec)) return host;
    }
    return std::nullopt;
}

// The version resource of the named file; nullptr with the last error set.
const winsim::resources::Resource* VersionResource(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto path = VersionFile(name);
    if (!path) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const auto* image = winsim::resources::ImageOfFile(*path);
    if (!image) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    const winsim::resources::Resource* found = image->Find(winsim::resources::ResName::Id(16),
                                                           winsim::resources::ResName::Id(VS_VERSION_INFO));
    if (!found) {
        for (const auto& r : image->All())
            if (r.type == winsim::resources::ResName::Id(16)) {
                found = &r;
                break;
            }
    }
    if (!found || found->data.size() < 6) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return found;
}

// ANSI strings that could not be placed in the caller's buffer; kept for the process's life.
const char* Interned(const std::string& s) {
    static std::mutex mutex;
    static std::set<std::string>* pool = new std::set<std::string>;
    std::lock_guard lock(mutex);
    return pool->insert(s).first->c_str();
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle) *lpdwHandle = 0;
    const auto* r = VersionResource(lptstrFilename);
    if (!r) return 0;
    return static_cast<DWORD>(Align4(r->data.size()) + kTrailerSize + r->data.size());
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
    if (!lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* r = VersionResource(lptstrFilename);
    if (!r) return FALSE;
    const std::size_t size = r->data.size();
    // A cut-off block would claim more bytes than the buffer holds; refuse it instead.
    if (dwLen < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<std::uint8_t*>(lpData);
    std::memcpy(out, r->data.data(), size);
    // The block's own length must agree with the resource, whatever the file said.
    out[0] = static_cast<std::uint8_t>(size);
    out[1] = static_cast<std::uint8_t>(size >> 8);
    if (dwLen >= Align4(size) + kTrailerSize) {
        std::memset(out + size, 0, Align4(size) - size);
        std::memcpy(out + Align4(size), kTrailerMagic, 4);
        std::memcpy(out + Align4(size) + 4, &dwLen, 4);
    }
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
    if (puLen) *puLen = 0;
    if (!pBlock || !lpSubBlock || !lplpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* base = static_cast<const std::uint8_t*>(pBlock);
    const std::size_t size = base[0] | (base[1] << 8);
    std::span<const std::uint8_t> block(base, size);
    std::string_view path(lpSubBlock);
    auto value = winsim::resources::FindVersionValue(block, path);
    if (!value) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    const bool root = path.find_first_not_of('\\') == std::string_view::npos;
    if (root && value->value.size() < sizeof(VS_FIXEDFILEINFO)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    if (!value->text) {
        *lplpBuffer = const_cast<std::uint8_t*>(value->value.data());
        if (puLen) *puLen = static_cast<UINT>(value->value.size());
        return TRUE;
    }
    std::string ansi = winsim::Utf16ToAnsi(value->Text());
    const std::size_t offset = static_cast<std::size_t>(value->value.data() - base);
    const std::uint8_t* trailer = base + Align4(size);
    const char* result = nullptr;
    // Blocks that are not the caller's buffer (a LockResource pointer) have no room to write in.
    if (!winsim::resources::IsDataOfSomeImage(pBlock) && std::memcmp(trailer, kTrailerMagic, 4) == 0) {
        DWORD length = 0;
        std::memcpy(&length, trailer + 4, 4);
        const std::size_t at = Align4(size) + kTrailerSize + offset;
        if (at + ansi.size() + 1 <= length) {
            char* dest = reinterpret_cast<char*>(const_cast<std::uint8_t*>(base)) + at;
            std::memcpy(dest, ansi.c_str(), ansi.size() + 1);
            result = dest;
        }
    }
    if (!result) result = Interned(ansi);
    *lplpBuffer = const_cast<char*>(result);
    if (puLen) *puLen = static_cast<UINT>(ansi.size() + 1);
    return TRUE;
}
