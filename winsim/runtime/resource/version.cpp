// File version information: GetFileVersionInfoSizeA, GetFileVersionInfoA, VerQueryValueA.
//
// The buffer GetFileVersionInfoA fills holds the VS_VERSIONINFO block as compiled (UTF-16).
// VerQueryValueA gives strings in the ANSI code page; those copies are kept by the process
// (one per distinct text, for its whole life) rather than written after the block, because
// the call cannot know how large the caller's buffer is: a block copied into a buffer of
// exactly its size must not be written, or even read, past its end.
#include <cstring>
#include <mutex>
#include <set>

#include "winsim/api/kernel.h"
#include "winsim/api/resource.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/resources.h"
#include "winsim/internal/text.h"

namespace {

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
    const winsim::resources::Resource* found = image->Find(
        winsim::resources::ResName::Id(16), winsim::resources::ResName::Id(VS_VERSION_INFO));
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

// The ANSI copies of version strings; kept for the process's life.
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
    return static_cast<DWORD>(r->data.size());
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
    const char* result = Interned(ansi);
    *lplpBuffer = const_cast<char*>(result);
    if (puLen) *puLen = static_cast<UINT>(ansi.size() + 1);
    return TRUE;
}
