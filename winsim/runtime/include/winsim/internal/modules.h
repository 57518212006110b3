// Modules of the process. An HMODULE of a library is the handle dlopen gave for the module's
// file (for the main program, dlopen(NULL)), so every area can find a module's file from its
// handle. Two kinds of module have handles of their own instead: the system modules
// ("KERNEL32.DLL", "USER32.DLL", ...), which the run-time library itself implements, and
// files loaded with LOAD_LIBRARY_AS_DATAFILE, which are never mapped as code.
//
// Libraries are never unloaded: the last FreeLibrary runs DllMain's DLL_PROCESS_DETACH and
// forgets the module, but its code stays mapped, so a thread of the library that still runs
// (or a pointer into it that someone kept) stays valid. Loading it again attaches it again.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "winsim/api/base.h"
#include "winsim/common/machine_config.h"

namespace winsim {

// The Linux path of a module's file; NULL names the main program, a system module names the
// run-time library.
std::optional<std::filesystem::path> ModuleHostPath(HMODULE module);

// Calls every loaded module's DllMain with DLL_PROCESS_DETACH, newest first (process end).
// Later calls do nothing.
void DetachAllModules();

// The loaded modules in load order, the main program first (for the process-list calls).
struct LoadedModuleInfo {
    HMODULE handle;
    std::string windows_path;  // "C:\WINDOWS\SYSTEM\ZQR4WSMA.DLL"
    std::filesystem::path host_path;
    bool system;  // a module the run-time implements
};
std::vector<LoadedModuleInfo> LoadedModules();

// The system module a file name or Windows path names on this machine's edition: its name
// as Windows spells it ("KERNEL32.DLL"), or empty. A path must lie in the system folder.
std::string SystemModuleNamed(std::string_view windows_name);

// Editions as bits, for the tables below.
constexpr unsigned EditionBit(Edition e) {
    return 1u << static_cast<unsigned>(e);
}
inline constexpr unsigned kEditions9x =
    EditionBit(Edition::Win95) | EditionBit(Edition::Win98) | EditionBit(Edition::WinMe);
inline constexpr unsigned kEditionsNT = EditionBit(Edition::NT4) | EditionBit(Edition::Win2000) |
                                        EditionBit(Edition::XP) | EditionBit(Edition::Win2003) |
                                        EditionBit(Edition::Vista);
inline constexpr unsigned kEditionsAll = kEditions9x | kEditionsNT;

// A system module and the editions that have it.
struct SystemModuleRow {
    const char* name;  // as Windows spells it: "KERNEL32.DLL", "WINSPOOL.DRV"
    unsigned editions;
};
// An export of a system module that some editions lack (GetProcAddress gives NULL there).
struct AbsentExportRow {
    const char* module;
    const char* function;
    unsigned absent_on;
    // Absent also where this holds (a service pack that brought the call, a 64-bit edition).
    bool (*absent_when)(const MachineConfig& machine) = nullptr;
};
// Adds rows to the tables; an area declares its own rows in its own file:
//     const winsim::AbsentExportRow kRows[] = {{"ADVAPI32.DLL", "CheckTokenMembership", ...}};
//     const winsim::SystemModuleRegistration kRegistered({}, kRows);
struct SystemModuleRegistration {
    SystemModuleRegistration(std::span<const SystemModuleRow> modules,
                             std::span<const AbsentExportRow> absent);
};

}  // namespace winsim
