// A machine's registry seen from inside winsim: for tests, the `winsim reg` command and
// benchmarks. The Windows calls (RegOpenKeyExA...) and this interface share one store,
// <machine>/registry.db, so a value written here is what a program of the machine reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/api/base.h"
#include "winsim/common/machine_config.h"

namespace winsim::registry {

class Hive;

struct Value {
    DWORD type = 0;
    std::vector<uint8_t> data;
};

struct NamedValue {
    std::string name;  // "" is the key's default value
    DWORD type = 0;
    std::vector<uint8_t> data;
};

// The two .reg text formats: "REGEDIT4" (ANSI in the machine's code page, as Windows 9x and
// NT 4 write it) and "Windows Registry Editor Version 5.00" (UTF-16LE with a byte order mark).
enum class RegFormat { Regedit4, Version5 };
RegFormat DefaultRegFormat(Edition edition);

// HKEY_USERS' key of the machine's user on NT editions: the string form of the user's SID in
// the process token ("S-1-5-21-a-b-c-1003", a-b-c derived from the computer name); Windows 9x
// editions keep the current user in HKEY_USERS\.DEFAULT.
std::string UserKeyName(const MachineConfig& machine);

// A machine's registry opened by folder, acting as an administrator: no access checks, and
// it does not change which machine the process's own Windows calls use. Key paths are full,
// with a root name: "HKEY_LOCAL_MACHINE\SOFTWARE\Kavro" or "HKLM\SOFTWARE\Kavro" (HKCU,
// HKU, HKCR, HKCC likewise); names are bytes of the machine's code page. Calls return
// Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_BAD_PATHNAME ...).
class MachineRegistry {
public:
    // Opens <dir>/registry.db, creating it when missing; nullptr (and *error) when dir is not
    // a machine folder or the store cannot be opened.
    static std::unique_ptr<MachineRegistry> Open(const std::filesystem::path& dir, std::string* error);
    // A registry of the machine's layout held in memory by this object alone: nothing is
    // shared with other processes or kept after it closes (fuzzing and tests of the store).
    static std::unique_ptr<MachineRegistry> OpenInMemory(const MachineConfig& machine, std::string* error);
    ~MachineRegistry();
    MachineRegistry(const MachineRegistry&) = delete;
    MachineRegistry& operator=(const MachineRegistry&) = delete;

    const MachineConfig& Machine() const;

    LONG CreateKey(std::string_view key);
    bool KeyExists(std::string_view key);
    LONG GetValue(std::string_view key, std::string_view name, Value* out);
    // Creates the key when missing; the data is stored exactly as given.
    LONG SetValue(std::string_view key, std::string_view name, DWORD type, std::span<const uint8_t> data);
    // A string with its terminator (REG_SZ or REG_EXPAND_SZ).
    LONG SetString(std::string_view key, std::string_view name, std::string_view text, DWORD type = 1);
    LONG SetDword(std::string_view key, std::string_view name, DWORD value);
    LONG DeleteValue(std::string_view key, std::string_view name);
    // Deletes the key with everything below it.
    LONG DeleteKey(std::string_view key);
    LONG SubKeys(std::string_view key, std::vector<std::string>* names);
    LONG Values(std::string_view key, std::vector<NamedValue>* values);

    // The key and everything below it as .reg text (bytes of the file).
    LONG Export(std::string_view key, RegFormat format, std::string* file_bytes);
    // Applies a .reg file (either format) in one transaction: on an error nothing changes and
    // *error names the line.
    LONG Import(std::string_view file_bytes, std::string* error);

    // Holds every change from here on in one open transaction, until DiscardChanges undoes
    // them all: one store in memory then serves many inputs, each on the same fresh store.
    LONG HoldChanges();
    void DiscardChanges();

    // SQLite's integrity check of the store; true when it reports "ok".
    bool CheckIntegrity(std::string* detail);

private:
    explicit MachineRegistry(std::shared_ptr<Hive> hive);
    std::shared_ptr<Hive> hive_;
};

// For the benchmark: the value read straight from SQLite, bypassing the process's cache.
LONG QueryValueUncached(HKEY key, std::string_view name, Value* out);

}  // namespace winsim::registry
