// INI files (GetPrivateProfileStringA and friends). Each call reads the file afresh under a
// shared lock and each write rewrites it in place under an exclusive lock, so a write is seen
// by every process of the machine as soon as the call returns. What a call does with the
// file's text is profile_text.cpp's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_internal.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/profile_text.h"

namespace winsim {
namespace {

// An INI name without a folder is a file of the Windows folder.
std::optional<file::Resolved> ResolveIni(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    std::string n(name);
    if (n.find_first_of("\\/:") == std::string::npos) n = file::WindowsFolder() + "\\" + n;
    return file::Resolve(n.c_str());
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// The file's text; empty when it cannot be read.
std::string Load(const char* name) {
    auto r = ResolveIni(name);
    if (!r) return {};
    int fd = ::open(r->host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    ::flock(fd, LOCK_SH);
    std::string text = ReadAll(fd);
    ::close(fd);
    return text;
}

// Applies change to the file's text under its exclusive lock; change returns whether it
// changed it.
template <class Change>
bool Update(const char* name, Change change) {
    auto r = ResolveIni(name);
    if (!r) return false;
    int fd = ::open(r->host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        if (errno == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            file::SetErrorFromErrno(errno, r->host);
        return false;
    }
    ::flock(fd, LOCK_EX);
    std::string text = ReadAll(fd);
    bool ok = true;
    if (change(text)) {
        ok = ::ftruncate(fd, 0) == 0 &&
             ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
        if (!ok) file::SetErrorFromErrno(errno, r->host);
    }
    ::close(fd);
    return ok;
}

}  // namespace

}  // namespace winsim

using namespace winsim;

namespace {

// NT keeps three sections of WIN.INI in the user's registry (the profile calls read and write
// them there): [windows] in "...\Windows NT\CurrentVersion\Windows", [Devices] and
// [PrinterPorts] in keys of their names beside it. The key, or "" for a section of the file.
std::string MappedWinIniKey(LPCSTR section) {
    const MachineConfig* m = CurrentMachine();
    if (!section || !m || !IsNT(m->edition)) return {};
    const std::string base = "Software\\Microsoft\\Windows NT\\CurrentVersion\\";
    if (lstrcmpiA(section, "windows") == 0) return base + "Windows";
    if (lstrcmpiA(section, "Devices") == 0) return base + "Devices";
    if (lstrcmpiA(section, "PrinterPorts") == 0) return base + "PrinterPorts";
    return {};
}

DWORD Copy(const std::string& text, LPSTR buffer, DWORD size) {
    DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

DWORD MappedGet(const std::string& map, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size) {
    HKEY k = nullptr;
    bool open = RegOpenKeyExA(HKEY_CURRENT_USER, map.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS;
    if (!key) {
        // The names of the section's keys, each NUL-ended, the list ended by a second NUL.
        std::string list;
        char name[1024];
        for (DWORD i = 0; open; ++i) {
            DWORD n = sizeof name;
            if (RegEnumValueA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            list.append(name, n).push_back('\0');
        }
        if (open) RegCloseKey(k);
        if (size < 2) return 0;
        DWORD n = static_cast<DWORD>(std::min<size_t>(list.size(), size - 2));
        std::memcpy(buffer, list.data(), n);
        buffer[n] = buffer[n + 1] = '\0';
        return n;
    }
    std::string value;
    bool found = false;
    if (open) {
        DWORD type = 0, n = 0;
        if (RegQueryValueExA(k, key, nullptr, &type, nullptr, &n) == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
            value.resize(n + 1);
            if (RegQueryValueExA(k, key, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &n) == ERROR_SUCCESS) {
                value.resize(std::strlen(value.c_str()));
                found = true;
            }
        }
        RegCloseKey(k);
    }
    if (!found) {
        value = default_value ? default_value : "";
        while (!value.empty() && value.back() == ' ') value.pop_back();
    }
    return Copy(value, buffer, size);
}

BOOL MappedWrite(const std::string& map, LPCSTR key, LPCSTR value) {
    if (!key) {  // the whole section goes
        SHDeleteKeyA(HKEY_CURRENT_USER, map.c_str());
        return TRUE;
    }
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, map.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return FALSE;
    LONG r = value ? RegSetValueExA(k, key, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                    static_cast<DWORD>(std::strlen(value) + 1))
                   : RegDeleteValueA(k, key);
    RegCloseKey(k);
    return r == ERROR_SUCCESS || (!value && r == ERROR_FILE_NOT_FOUND);
}

}  // namespace

extern "C" {

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value,
                                      LPSTR buffer, DWORD size, LPCSTR file) {
    if (!buffer || size == 0) return 0;
    return profile::GetString(Load(file), section, key, default_value, buffer, size);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file) {
    if (!section || !key) return static_cast<UINT>(default_value);
    return profile::GetInt(Load(file), section, key, default_value);
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return profile::GetSection(Load(file), section, buffer, size);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file) {
    return profile::GetSectionNames(Load(file), buffer, size);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!section && !key && !value)
        return TRUE;  // "flush the cache": every write is already on disk
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Update(
        file, [&](std::string& text) { return profile::WriteString(text, section, key, value); });
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR section, LPCSTR lines, LPCSTR file) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Update(file,
                  [&](std::string& text) { return profile::WriteSection(text, section, lines); });
}
DWORD WINAPI GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                               DWORD size) {
    if (std::string map = MappedWinIniKey(section); !map.empty()) {
        if (!buffer || size == 0) return 0;
        return MappedGet(map, key, default_value, buffer, size);
    }
    return GetPrivateProfileStringA(section, key, default_value, buffer, size, "WIN.INI");
}

UINT WINAPI GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value) {
    if (std::string map = MappedWinIniKey(section); !map.empty() && key) {
        char text[64] = {};
        if (!MappedGet(map, key, "", text, sizeof text) && !text[0]) return static_cast<UINT>(default_value);
        return static_cast<UINT>(std::strtoul(text, nullptr, 0));
    }
    return GetPrivateProfileIntA(section, key, default_value, "WIN.INI");
}

BOOL WINAPI WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
    if (std::string map = MappedWinIniKey(section); !map.empty()) return MappedWrite(map, key, value);
    return WritePrivateProfileStringA(section, key, value, "WIN.INI");
}

}  // extern "C"
