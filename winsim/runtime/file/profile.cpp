// INI files (GetPrivateProfileStringA and friends). Each call reads the file afresh under a
// shared lock and each write rewrites it in place under an exclusive lock, so a write is seen
// by every process of the machine as soon as the call returns. Lines are kept as they are
// (comments, spacing, duplicate keys); only the lines a write touches change.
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
#include <vector>

#include "file_internal.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    return EqualNoCaseAnsi(a, b, AnsiCodePage());
}

// A section header "[name]" gives its name.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line[0] != '[') return std::nullopt;
    line.remove_prefix(1);
    auto close = line.find(']');
    return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

bool IsComment(std::string_view line) {
    line = Trim(line);
    return line.empty() || line[0] == ';';
}

std::string_view KeyOf(std::string_view line) {
    auto eq = line.find('=');
    return Trim(eq == std::string_view::npos ? line : line.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view v = Trim(line.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

class IniLines {
  public:
    std::vector<std::string> lines;

    static IniLines Parse(const std::string& text) {
        IniLines ini;
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto nl = text.find('\n', pos);
            std::string line =
                text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ini.lines.push_back(std::move(line));
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        return ini;
    }
    std::string Format() const {
        std::string out;
        for (const auto& l : lines) out += l + "\r\n";
        return out;
    }

    // The first line of the section's body and the line after it (npos when missing).
    // Names are compared, and written, without the blanks around them, as the file's are read.
    std::pair<std::size_t, std::size_t> Section(std::string_view name) const {
        name = Trim(name);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto s = SectionOf(lines[i]);
            if (!s || !SameName(*s, name)) continue;
            std::size_t end = i + 1;
            while (end < lines.size() && !SectionOf(lines[end])) ++end;
            return {i + 1, end};
        }
        return {std::string::npos, std::string::npos};
    }
    std::size_t Key(std::pair<std::size_t, std::size_t> section, std::string_view key) const {
        key = Trim(key);
        if (section.first == std::string::npos) return std::string::npos;
        for (std::size_t i = section.first; i < section.second; ++i)
            if (!IsComment(lines[i]) && SameName(KeyOf(lines[i]), key)) return i;
        return std::string::npos;
    }
    std::vector<std::string> SectionNames() const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (auto s = SectionOf(l)) out.emplace_back(*s);
        return out;
    }
    std::vector<std::string> Body(std::string_view name, bool keys_only) const {
        std::vector<std::string> out;
        auto [first, end] = Section(name);
        if (first == std::string::npos) return out;
        for (std::size_t i = first; i < end; ++i)
            if (!IsComment(lines[i]))
                out.emplace_back(keys_only ? KeyOf(lines[i]) : Trim(lines[i]));
        return out;
    }
    // The place for a new line of a section: after its last line that is not blank.
    std::size_t InsertPoint(std::pair<std::size_t, std::size_t> section) const {
        std::size_t at = section.second;
        while (at > section.first && Trim(lines[at - 1]).empty()) --at;
        return at;
    }
    void AppendSection(std::string_view name) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + std::string(Trim(name)) + "]");
    }
    void EraseSection(std::string_view name) {
        auto [first, end] = Section(name);
        if (first == std::string::npos) return;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first - 1),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
};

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

IniLines Load(const char* name) {
    auto r = ResolveIni(name);
    if (!r) return {};
    int fd = ::open(r->host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    ::flock(fd, LOCK_SH);
    IniLines ini = IniLines::Parse(ReadAll(fd));
    ::close(fd);
    return ini;
}

// Applies change to the file under its exclusive lock; change returns whether it changed it.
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
    IniLines ini = IniLines::Parse(ReadAll(fd));
    bool ok = true;
    if (change(ini)) {
        std::string text = ini.Format();
        ok = ::ftruncate(fd, 0) == 0 &&
             ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
        if (!ok) file::SetErrorFromErrno(errno, r->host);
    }
    ::close(fd);
    return ok;
}

// Copies one string, cut to size-1 characters.
DWORD CopyString(std::string_view text, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    if (n) std::memcpy(buffer, text.data(), n);  // an empty view may have no data at all
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// Copies a list of strings, each ending in a zero and the list in a second one. When it does
// not fit, the list is cut to size-2 characters and ends in two zeros, as Windows does.
DWORD CopyList(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t pos = 0;
    for (const auto& item : items) {
        if (pos + item.size() + 1 > size - 1) {
            // What still fits before the two closing zeros (nothing when the last item's own
            // zero is already the first of them).
            std::size_t room = pos < size - 2 ? size - 2 - pos : 0;
            std::memcpy(buffer + pos, item.data(), std::min(room, item.size()));
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + pos, item.data(), item.size());
        pos += item.size();
        buffer[pos++] = '\0';
    }
    buffer[pos] = '\0';
    if (pos == 0 && size > 1) buffer[1] = '\0';
    return static_cast<DWORD>(pos);
}

}  // namespace

namespace file {
bool AppendProfileLine(const std::string& windows_file, std::string_view section,
                       std::string_view line) {
    return Update(windows_file.c_str(), [&](IniLines& ini) {
        auto s = ini.Section(section);
        if (s.first == std::string::npos) {
            ini.AppendSection(section);
            ini.lines.emplace_back(line);
        } else {
            ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(ini.InsertPoint(s)),
                             std::string(line));
        }
        return true;
    });
}
}  // namespace file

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
    IniLines ini = Load(file);
    if (!section) return CopyList(ini.SectionNames(), buffer, size);
    if (!key) return CopyList(ini.Body(section, true), buffer, size);
    std::size_t line = ini.Key(ini.Section(section), key);
    if (line != std::string::npos) return CopyString(ValueOf(ini.lines[line]), buffer, size);
    std::string_view fallback = default_value ? default_value : "";
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return CopyString(fallback, buffer, size);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file) {
    if (!section || !key) return static_cast<UINT>(default_value);
    IniLines ini = Load(file);
    std::size_t line = ini.Key(ini.Section(section), key);
    if (line == std::string::npos) return static_cast<UINT>(default_value);
    std::string value(ValueOf(ini.lines[line]));
    const char* p = value.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    int base = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') ? 16 : 10;
    unsigned long long v = 0;
    for (const char* q = base == 16 ? p + 2 : p; *q; ++q) {
        int digit = std::isdigit(static_cast<unsigned char>(*q)) ? *q - '0'
                    : base == 16 && std::isxdigit(static_cast<unsigned char>(*q))
                        ? std::toupper(static_cast<unsigned char>(*q)) - 'A' + 10
                        : -1;
        if (digit < 0) break;
        v = std::min<unsigned long long>(
            v * static_cast<unsigned>(base) + static_cast<unsigned>(digit), 0xffffffffULL);
    }
    // A value below zero reads as zero.
    return negative ? 0 : static_cast<UINT>(v);
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyList(Load(file).Body(section, false), buffer, size);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file) {
    return CopyList(Load(file).SectionNames(), buffer, size);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!section && !key && !value)
        return TRUE;  // "flush the cache": every write is already on disk
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Update(file, [&](IniLines& ini) {
        if (!key) {
            ini.EraseSection(section);
            return true;
        }
        auto s = ini.Section(section);
        std::size_t line = ini.Key(s, key);
        if (!value) {
            if (line != std::string::npos)
                ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(line));
            return line != std::string::npos;
        }
        if (line != std::string::npos) {
            ini.lines[line] = std::string(KeyOf(ini.lines[line])) + "=" + value;
        } else if (s.first == std::string::npos) {
            ini.AppendSection(section);
            ini.lines.push_back(std::string(Trim(key)) + "=" + value);
        } else {
            ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(ini.InsertPoint(s)),
                             std::string(Trim(key)) + "=" + value);
        }
        return true;
    });
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR section, LPCSTR lines, LPCSTR file) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> body;
    for (const char* p = lines; p && *p; p += std::strlen(p) + 1) body.emplace_back(p);
    return Update(file, [&](IniLines& ini) {
        if (!lines) {
            ini.EraseSection(section);
            return true;
        }
        auto s = ini.Section(section);
        if (s.first == std::string::npos) {
            ini.AppendSection(section);
            ini.lines.insert(ini.lines.end(), body.begin(), body.end());
            return true;
        }
        std::size_t keep = ini.InsertPoint(s);
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(s.first),
                        ini.lines.begin() + static_cast<std::ptrdiff_t>(keep));
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(s.first), body.begin(),
                         body.end());
        return true;
    });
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
