// The process list of the machine (psapi): processes and their modules as the host knows
// them. A module's handle is its HMODULE in its own process; the main module of a process
// that has not told its handle yet is shown at the classic image base 0x400000, and that
// value keeps naming the main module after the process has told its own (a caller may have
// listed the modules just before).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstring>

#include "winsim/internal/hostlink.h"

namespace {

namespace proto = winsim::proto;
using winsim::hostlink::Call;

constexpr uint64_t kImageBase = 0x400000;

uint64_t HandleOf(const proto::ModuleEntry& m, bool main) { return m.handle || !main ? m.handle : kImageBase; }

// The process a psapi handle names, with its modules; nothing (and the error set) when none.
std::optional<proto::ProcessEntry> Entry(HANDLE process) {
    DWORD pid = GetProcessId(process);
    if (!pid) return std::nullopt;
    auto r = Call<proto::ListProcesses>({pid});
    if (r.processes.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    return r.processes.front();
}

const proto::ModuleEntry* Find(const proto::ProcessEntry& p, HMODULE module) {
    auto wanted = reinterpret_cast<uint64_t>(module);
    for (std::size_t i = 0; i < p.modules.size(); ++i)
        if ((i == 0 && (module == nullptr || wanted == kImageBase)) || HandleOf(p.modules[i], i == 0) == wanted)
            return &p.modules[i];
    return nullptr;
}

DWORD CopyName(const std::string& text, LPSTR out, DWORD size) {
    if (!out || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    DWORD n = static_cast<DWORD>(std::min<std::size_t>(text.size(), size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return n;
}

// A module's name or path, for GetModuleBaseNameA and GetModuleFileNameExA.
DWORD CopyModuleText(HANDLE process, HMODULE module, std::string proto::ModuleEntry::*text, LPSTR out, DWORD size) {
    auto p = Entry(process);
    if (!p) return 0;
    const proto::ModuleEntry* m = Find(*p, module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return CopyName(m->*text, out, size);
}

}  // namespace

extern "C" {

BOOL WINAPI EnumProcesses(DWORD* ids, DWORD bytes, DWORD* returned) {
    if (!ids || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto r = Call<proto::ListProcesses>({0});
    DWORD count = std::min<DWORD>(bytes / sizeof(DWORD), static_cast<DWORD>(r.processes.size()));
    for (DWORD i = 0; i < count; ++i) ids[i] = r.processes[i].pid;
    *returned = count * sizeof(DWORD);
    return TRUE;
}

BOOL WINAPI EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD needed) {
    auto p = Entry(process);
    if (!p) return FALSE;
    if (needed) *needed = static_cast<DWORD>(p->modules.size() * sizeof(HMODULE));
    DWORD count = std::min<DWORD>(modules ? bytes / sizeof(HMODULE) : 0, static_cast<DWORD>(p->modules.size()));
    for (DWORD i = 0; i < count; ++i) modules[i] = reinterpret_cast<HMODULE>(HandleOf(p->modules[i], i == 0));
    return TRUE;
}

DWORD WINAPI GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size) {
    return CopyModuleText(process, module, &proto::ModuleEntry::name, name, size);
}

DWORD WINAPI GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size) {
    return CopyModuleText(process, module, &proto::ModuleEntry::path, name, size);
}

}  // extern "C"
