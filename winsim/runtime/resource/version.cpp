// File version information: GetFileVersionInfoSizeA, GetFileVersionInfoA, VerQueryValueA.
//
// The buffer GetFileVersionInfoA fills holds the VS_VERSIONINFO block as compiled (UTF-16).
// VerQueryValueA gives strings in the ANSI code page; those copies are kept by the process
// (one per distinct text, for its whole life) rather than written after the block, because
// the call cannot know how large the caller's buffer is: a block copied into a buffer of
// exactly its size must not be written, or even read, past its end.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "winsim/api/kernel.h"
#include "winsim/api/resource.h"
#include "winsim/api/sysinfo.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/modules.h"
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

// ---- The system modules' version blocks. Those modules are the run-time itself and have no
// file of their own, so their VS_VERSIONINFO is made here, in the layout a compiled script
// has: the edition's release as file and product version.

class VersionBlockWriter {
  public:
    // A node: its value (text: UTF-16 with terminator, counted in characters) and children.
    void Begin(std::u16string_view key, std::span<const std::uint8_t> value, bool text, std::uint16_t value_length) {
        Align();
        open_.push_back(bytes_.size());
        Word(0);
        Word(value_length);
        Word(text ? 1 : 0);
        Text(key);
        Align();
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    void End() {
        const std::size_t start = open_.back();
        open_.pop_back();
        const std::size_t length = bytes_.size() - start;
        bytes_[start] = static_cast<std::uint8_t>(length);
        bytes_[start + 1] = static_cast<std::uint8_t>(length >> 8);
    }
    void String(std::u16string_view key, std::u16string_view value) {
        std::vector<std::uint8_t> v;
        for (char16_t c : value) v.insert(v.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
        v.insert(v.end(), {0, 0});
        Begin(key, v, true, static_cast<std::uint16_t>(value.size() + 1));
        End();
    }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    void Word(std::uint16_t w) { bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)}); }
    void Text(std::u16string_view t) {
        for (char16_t c : t) Word(c);
        Word(0);
    }
    void Align() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> open_;
};

std::u16string U16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::vector<std::uint8_t> SystemModuleBlock(const std::string& module) {
    OSVERSIONINFOA os{};
    os.dwOSVersionInfoSize = sizeof os;
    GetVersionExA(&os);
    const bool nt = os.dwPlatformId == VER_PLATFORM_WIN32_NT;
    const DWORD build = os.dwBuildNumber & 0xFFFF;
    // 9x numbers its files major.minor.0.build ("4.10.1998"), NT major.minor.build.revision.
    const DWORD ms = os.dwMajorVersion << 16 | os.dwMinorVersion;
    const DWORD ls = nt ? build << 16 : build;
    char version[32];
    if (nt) std::snprintf(version, sizeof version, "%lu.%lu.%lu.0", static_cast<unsigned long>(os.dwMajorVersion),
                          static_cast<unsigned long>(os.dwMinorVersion), static_cast<unsigned long>(build));
    else std::snprintf(version, sizeof version, "%lu.%lu.%lu", static_cast<unsigned long>(os.dwMajorVersion),
                       static_cast<unsigned long>(os.dwMinorVersion), static_cast<unsigned long>(build));

    const winsim::MachineConfig* m = winsim::CurrentMachine();
    const std::uint16_t language = static_cast<std::uint16_t>(m ? m->locale & 0xFFFF : 0x0411);
    // NT's files carry Unicode strings; 9x's are marked with the ANSI code page.
    const std::uint16_t charset = static_cast<std::uint16_t>(nt ? 1200 : (m ? m->codepage : 932));
    char table[9];
    std::snprintf(table, sizeof table, "%04X%04X", language, charset);

    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = fixed.dwProductVersionMS = ms;
    fixed.dwFileVersionLS = fixed.dwProductVersionLS = ls;
    fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    fixed.dwFileOS = nt ? VOS_NT_WINDOWS32 : VOS_DOS_WINDOWS32;
    fixed.dwFileType = VFT_DLL;
    const auto* fixed_bytes = reinterpret_cast<const std::uint8_t*>(&fixed);

    const std::string stem = module.substr(0, module.find('.'));
    VersionBlockWriter w;
    w.Begin(u"VS_VERSION_INFO", {fixed_bytes, sizeof fixed}, false, sizeof fixed);
    w.Begin(u"StringFileInfo", {}, true, 0);
    w.Begin(U16(table), {}, true, 0);
    w.String(u"CompanyName", u"Microsoft Corporation");
    w.String(u"FileVersion", U16(version));
    w.String(u"InternalName", U16(stem));
    w.String(u"OriginalFilename", U16(module));
    w.String(u"ProductName", u"Microsoft(R) Windows(R) Operating System");
    w.String(u"ProductVersion", U16(version));
    w.End();
    w.End();
    w.Begin(u"VarFileInfo", {}, true, 0);
    const std::uint8_t translation[4] = {static_cast<std::uint8_t>(language), static_cast<std::uint8_t>(language >> 8),
                                         static_cast<std::uint8_t>(charset), static_cast<std::uint8_t>(charset >> 8)};
    w.Begin(u"Translation", translation, false, sizeof translation);
    w.End();
    w.End();
    w.End();
    return w.Take();
}

// The block of a system module of this machine's edition, made once per process for each
// module and machine (a test process may attach to several machines in turn).
std::span<const std::uint8_t> SystemModuleVersion(const std::string& module) {
    static std::mutex mutex;
    static auto* blocks = new std::map<std::string, std::vector<std::uint8_t>>;
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    std::string key = module;
    if (m)
        key += "|" + std::to_string(static_cast<int>(m->edition)) + "|" + std::to_string(m->locale) + "|" +
               std::to_string(m->codepage);
    std::lock_guard lock(mutex);
    auto it = blocks->find(key);
    if (it == blocks->end()) it = blocks->emplace(key, SystemModuleBlock(module)).first;
    return it->second;
}

// The version block of the named file; empty with the last error set.
std::span<const std::uint8_t> VersionBlock(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    auto path = VersionFile(name);
    if (!path) {
        // A system module has no file: its block is the edition's.
        std::string module = winsim::SystemModuleNamed(name);
        if (!module.empty()) return SystemModuleVersion(module);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    const auto* image = winsim::resources::ImageOfFile(*path);
    if (!image) {
        SetLastError(ERROR_BAD_FORMAT);
        return {};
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
        return {};
    }
    return found->data;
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
    return static_cast<DWORD>(VersionBlock(lptstrFilename).size());
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
    if (!lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto block = VersionBlock(lptstrFilename);
    if (block.empty()) return FALSE;
    const std::size_t size = block.size();
    // A cut-off block would claim more bytes than the buffer holds; refuse it instead.
    if (dwLen < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<std::uint8_t*>(lpData);
    std::memcpy(out, block.data(), size);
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
