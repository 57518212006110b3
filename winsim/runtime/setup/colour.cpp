// Colour management: profiles installed into the colour folder and recorded in the colour
// registry, and their association with printers, kept where the printer's driver data keeps
// them (the printer's "CopyFiles\ICM" key, value "Files", a list of file names).
#include <windows.h>
#include <icm.h>

#include <cstring>
#include <string>
#include <vector>

#include "winsim/internal/machine.h"

namespace {

// Exported entry points check their arguments, and those that take a machine name turn away remote
// ones, before the helpers in the unnamed namespace do the work. Installing copies a file into the
// colour folder and adds a value named after it under its class key; associating requires that
// value, so install comes first. Both association families, ANSI and wide, end in Associate, which
// reads a printer's whole list, changes it in memory and writes it back. Nothing is cached: each
// call goes to the registry again, and failures are reported through the thread's last error.
constexpr const char* kPrinters = "System\\CurrentControlSet\\Control\\Print\\Printers";
constexpr const char* kServers =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers\\LanMan Print "
    "Services\\Servers";

// Returns false so that a caller can set the error and leave in one statement; in the BOOL exports
// it converts to FALSE.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// With no current machine the answer is false, so the 9x folder and registry paths are used.
bool OnNT() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    return m && winsim::IsNT(m->edition);
}

bool LocalMachine(PCSTR machine) {
    if (!machine || !*machine) return true;
    // Both "\\PC" and "PC" are accepted, so the leading pair of backslashes is skipped before the
    // comparison, which ignores case.
    const char* n = machine[0] == '\\' && machine[1] == '\\' ? machine + 2 : machine;
    char self[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof self;
    GetComputerNameA(self, &size);
    return lstrcmpiA(n, self) == 0;
}

// 9x: the system folder's "COLOR"; NT: the spooler's "spool\drivers\color".
std::string ColourFolder() {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    return std::string(system) + (OnNT() ? "\\spool\\drivers\\color" : "\\COLOR");
}

std::string FileName(const std::string& path) {
    // Either kind of slash ends the folder part; a bare name comes back unchanged.
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string IcmKey(const std::string& device_class) {
    return std::string(OnNT() ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\"
                              : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\") +
           device_class;
}

// The profile's device class from its header (bytes 12 to 15: "prtr", "mntr", "scnr" ...).
std::string ClassOf(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // A file that cannot be opened is filed as a printer profile rather than refused.
    if (h == INVALID_HANDLE_VALUE) return "prtr";
    char header[16] = {};
    DWORD got = 0;
    ReadFile(h, header, sizeof header, &got, nullptr);
    CloseHandle(h);
    std::string c(header + 12, 4);
    // The header starts zeroed, so a file shorter than 16 bytes leaves a character outside a to z
    // here and also falls back to "prtr". This also keeps backslashes out of the key name built
    // from the result.
    for (char ch : c)
        if (ch < 'a' || ch > 'z') return "prtr";
    return c;
}

// The association key of a printer or, for a connection "\\server\printer", of its provider.
std::string AssociationKey(const std::string& device) {
    // For "\\srv\Laser" the search from index 2 finds the backslash after "srv", giving server
    // "srv", printer "Laser" and a key ending "srv\Printers\Laser\CopyFiles\ICM". A name with no
    // further backslash drops through to the local form.
    if (device.size() > 2 && device[0] == '\\' && device[1] == '\\') {
        auto slash = device.find('\\', 2);
        if (slash != std::string::npos) {
            std::string server = device.substr(2, slash - 2),
                        printer = device.substr(device.find_last_of('\\') + 1);
            return std::string(kServers) + "\\" + server + "\\Printers\\" + printer +
                   "\\CopyFiles\\ICM";
        }
    }
    // A backslash would split the name into nested registry keys, so "a\b" is stored under "a,b".
    std::string key = device;
    for (char& c : key)
        if (c == '\\') c = ',';
    return std::string(kPrinters) + "\\" + key + "\\CopyFiles\\ICM";
}

// Opening the printer is the whole test; the handle is closed at once.
bool PrinterExists(const std::string& device) {
    HANDLE h = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>(device.c_str()), &h, nullptr)) return false;
    ClosePrinter(h);
    return true;
}

// A missing key or value gives an empty list, the same result as a printer with no profiles.
std::vector<std::string> ReadFiles(const std::string& device) {
    std::vector<std::string> out;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, AssociationKey(device).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return out;
    DWORD size = 0, type = 0;
    if (RegQueryValueExA(key, "Files", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size) {
        // Two spare zero bytes keep the walk below inside the buffer even if the stored data lacks
        // its terminators.
        std::vector<char> data(size + 2, '\0');
        if (RegQueryValueExA(key, "Files", nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                             &size) == ERROR_SUCCESS)
            for (const char* p = data.data(); p < data.data() + size && *p; p += std::strlen(p) + 1)
                out.emplace_back(p);
    }
    RegCloseKey(key);
    return out;
}

// Replaces the whole list, creating the key if needed, so callers must pass the entries they want
// kept as well as the new ones.
bool WriteFiles(const std::string& device, const std::vector<std::string>& files) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, AssociationKey(device).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return Fail(ERROR_ACCESS_DENIED);
    LONG r;
    if (files.empty()) {
        r = RegDeleteValueA(key, "Files");
        // Clearing a list that was never stored counts as success.
        if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
    } else {
        std::string data;
        // Every name carries its own zero and one more closes the list: "a.icm" and "b.icm" take 6
        // + 6 + 1 = 13 bytes.
        for (const auto& f : files) data += f + '\0';
        data += '\0';
        r = RegSetValueExA(key, "Files", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()));
        if (r == ERROR_SUCCESS) {
            const char module[] = "mscms.dll";
            RegSetValueExA(key, "Module", 0, REG_SZ, reinterpret_cast<const BYTE*>(module),
                           sizeof module);
        }
    }
    RegCloseKey(key);
    return r == ERROR_SUCCESS || Fail(static_cast<DWORD>(r));
}

// Is the profile recorded in the colour registry under one of the classes?
bool FindInstalled(const std::string& name, std::string* device_class) {
    for (const char* c : {"prtr", "mntr", "scnr", "link", "abst", "spac", "nmcl"}) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, IcmKey(c).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            continue;
        bool found = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                     ERROR_SUCCESS;
        RegCloseKey(key);
        if (found) {
            if (device_class) *device_class = c;
            return true;
        }
    }
    return false;
}

// Shared by the add and remove exports. Profiles are matched by file name alone, ignoring case, so
// a full path and a bare name mean the same entry.
bool Associate(const std::string& profile, const std::string& device, bool add) {
    if (profile.empty() || device.empty()) return Fail(ERROR_INVALID_PARAMETER);
    if (!PrinterExists(device)) return Fail(ERROR_INVALID_PRINTER_NAME);
    std::string name = FileName(profile);
    auto files = ReadFiles(device);
    auto it = files.begin();
    for (; it != files.end(); ++it)
        if (lstrcmpiA(it->c_str(), name.c_str()) == 0) break;
    if (add) {
        // Adding a profile twice succeeds without writing, which keeps the list free of
        // duplicates.
        if (it != files.end()) return true;
        if (!FindInstalled(name, nullptr)) return Fail(ERROR_PROFILE_NOT_FOUND);
        files.push_back(name);
    } else {
        // Removal looks only at the printer's list, so a profile that is no longer installed can
        // still be taken off it.
        if (it == files.end()) return Fail(ERROR_PROFILE_NOT_ASSOCIATED_WITH_DEVICE);
        files.erase(it);
    }
    return WriteFiles(device, files);
}

std::string Narrow(PCWSTR text) {
    // Null becomes an empty string, which Associate then rejects as an invalid parameter.
    if (!text) return {};
    // The length -1 makes the count include the terminator; the resize below drops it again. A
    // failed conversion yields an empty string.
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace

extern "C" {

BOOL WINAPI GetColorDirectoryA(PCSTR machine, PSTR buffer, PDWORD size) {
    if (!size) return Fail(ERROR_INVALID_PARAMETER);
    if (!LocalMachine(machine)) return Fail(ERROR_NOT_SUPPORTED);
    std::string dir = ColourFolder();
    // Counts the terminator: "C:\WINDOWS\SYSTEM\COLOR" has 23 characters and needs 24 bytes. The
    // size is written back on success and when the buffer is missing or too small, so a caller can
    // ask first with a null buffer.
    DWORD need = static_cast<DWORD>(dir.size() + 1);
    if (!buffer || *size < need) {
        *size = need;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, dir.c_str(), need);
    *size = need;
    return TRUE;
}

BOOL WINAPI InstallColorProfileA(PCSTR machine, PCSTR profile) {
    if (!profile || !*profile) return Fail(ERROR_INVALID_PARAMETER);
    if (!LocalMachine(machine)) return Fail(ERROR_NOT_SUPPORTED);
    if (GetFileAttributesA(profile) == INVALID_FILE_ATTRIBUTES) return Fail(ERROR_FILE_NOT_FOUND);
    std::string dir = ColourFolder();
    std::string target = dir + "\\" + FileName(profile);
    // The folder and those above it, as the spooler may not have made them yet.
    for (size_t at = dir.find('\\', 3); at != std::string::npos; at = dir.find('\\', at + 1))
        CreateDirectoryA(dir.substr(0, at).c_str(), nullptr);
    CreateDirectoryA(dir.c_str(), nullptr);
    // A profile already in the colour folder is not copied onto itself. Otherwise an existing file
    // of that name is overwritten, and a failed copy leaves CopyFileA's own error for the caller.
    if (lstrcmpiA(target.c_str(), profile) != 0 && !CopyFileA(profile, target.c_str(), FALSE))
        return FALSE;
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, IcmKey(ClassOf(target)).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return Fail(ERROR_ACCESS_DENIED);
    // The value's name is the record; FindInstalled checks only that it exists and never reads its
    // data.
    RegSetValueExA(key, FileName(profile).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(key);
    return TRUE;
}

BOOL WINAPI UninstallColorProfileA(PCSTR machine, PCSTR profile, BOOL delete_file) {
    if (!profile || !*profile) return Fail(ERROR_INVALID_PARAMETER);
    if (!LocalMachine(machine)) return Fail(ERROR_NOT_SUPPORTED);
    std::string name = FileName(profile);
    std::string device_class;
    // The class comes from the registry, not the file's header, so this works even when the file
    // has gone.
    if (!FindInstalled(name, &device_class)) return Fail(ERROR_PROFILE_NOT_FOUND);
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, IcmKey(device_class).c_str(), 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(key, name.c_str());
        RegCloseKey(key);
    }
    if (delete_file) {
        std::string file = ColourFolder() + "\\" + name;
        // DeleteFileA refuses read-only files, so the attribute is cleared first. A file already
        // missing still counts as uninstalled.
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return FALSE;
    }
    return TRUE;
}

BOOL WINAPI AssociateColorProfileWithDeviceA(PCSTR machine, PCSTR profile, PCSTR device) {
    if (!LocalMachine(machine)) return Fail(ERROR_NOT_SUPPORTED);
    return Associate(profile ? profile : "", device ? device : "", true);
}

BOOL WINAPI DisassociateColorProfileFromDeviceA(PCSTR machine, PCSTR profile, PCSTR device) {
    if (!LocalMachine(machine)) return Fail(ERROR_NOT_SUPPORTED);
    return Associate(profile ? profile : "", device ? device : "", false);
}

BOOL WINAPI EnumColorProfilesA(PCSTR machine, PENUMTYPEA record, PBYTE buffer, PDWORD size,
                               PDWORD count) {
    // The version field is checked before the fields that depend on it are read.
    if (!record || !size || record->dwVersion < ENUM_TYPE_VERSION)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!LocalMachine(machine)) return Fail(ERROR_NOT_SUPPORTED);
    std::vector<std::string> names;
    // Only a device name selects anything; without one the list stays empty.
    if ((record->dwFields & ET_DEVICENAME) && record->pDeviceName)
        names = ReadFiles(record->pDeviceName);
    std::string list;
    for (const auto& n : names) list += n + '\0';
    list += '\0';
    // Set before the buffer check, so a call that only asks for the size learns the count too.
    if (count) *count = static_cast<DWORD>(names.size());
    DWORD need = static_cast<DWORD>(list.size());
    if (!buffer || *size < need) {
        *size = need;
        return Fail(names.empty() ? ERROR_NO_MORE_ITEMS : ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, list.data(), need);
    *size = need;
    // An empty list still copies its lone terminator, yet the call reports that there are no
    // items.
    if (names.empty()) return Fail(ERROR_NO_MORE_ITEMS);
    return TRUE;
}

// The system-wide and the user's associations are the same list here.
BOOL WINAPI WcsAssociateColorProfileWithDevice(WCS_PROFILE_MANAGEMENT_SCOPE, PCWSTR profile,
                                               PCWSTR device) {
    return Associate(Narrow(profile), Narrow(device), true);
}

BOOL WINAPI WcsDisassociateColorProfileFromDevice(WCS_PROFILE_MANAGEMENT_SCOPE, PCWSTR profile,
                                                  PCWSTR device) {
    return Associate(Narrow(profile), Narrow(device), false);
}

}  // extern "C"
