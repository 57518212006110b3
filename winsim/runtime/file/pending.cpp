// Moves and deletes put off until the machine restarts, kept where the edition keeps them, and
// carried out when the machine starts again.
//  - Windows 9x: WININIT.INI in the Windows folder, section [rename], one "TARGET=SOURCE" line
//    per move in short names, "NUL=SOURCE" for a delete; the file becomes WININIT.BAK once done.
//    Programs write these lines themselves: MoveFileExA is not there on 9x.
//  - NT (MOVEFILE_DELAY_UNTIL_REBOOT): the REG_MULTI_SZ value PendingFileRenameOperations of
//    HKLM\SYSTEM\CurrentControlSet\Control\Session Manager, pairs of "\??\source" and
//    "\??\target" ("!\??\target" may replace a file, an empty target deletes).
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_internal.h"
#include "winsim/internal/files.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"

namespace winsim {
namespace {

constexpr const char* kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingValue = "PendingFileRenameOperations";
constexpr const char* kNtPrefix = "\\??\\";

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

bool OnNt() {
    const MachineConfig* m = CurrentMachine();
    return m && IsNT(m->edition);
}

std::string Wininit() {
    return file::WindowsFolder() + "\\WININIT.INI";
}

// The strings of the pending value, in order (empty ones included).
std::vector<std::string> ReadPendingValue(HKEY key) {
    std::vector<std::string> items;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, kPendingValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ || size == 0)
        return items;
    std::string data(size, '\0');
    if (RegQueryValueExA(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
        return items;
    data.resize(std::min<std::size_t>(size, data.size()));
    // The list ends in an extra zero; an empty string before it is a pending delete.
    if (data.size() >= 2 && data[data.size() - 1] == '\0' && data[data.size() - 2] == '\0')
        data.pop_back();
    std::size_t pos = 0;
    while (pos < data.size()) {
        auto zero = data.find('\0', pos);
        if (zero == std::string::npos) zero = data.size();
        items.push_back(data.substr(pos, zero - pos));
        pos = zero + 1;
    }
    return items;
}

bool RecordOnNt(const std::string& source, const std::string* target, bool replace) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
    std::string data;
    for (const auto& item : ReadPendingValue(key)) data += item + '\0';
    data += kNtPrefix + source + '\0';
    data +=
        (target ? (replace ? "!" : "") + std::string(kNtPrefix) + *target : std::string()) + '\0';
    data += '\0';
    rc =
        RegSetValueExA(key, kPendingValue, 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS || Fail(static_cast<DWORD>(rc));
}

// One operation at start-up: a delete (no target) or a move.
bool Carry(const std::string& source, const std::string* target, bool replace,
           std::vector<std::string>* failures) {
    bool ok;
    if (!target) {
        // A delete of a file that is already gone has nothing left to do: Windows passes over
        // it at the restart, as it does when two programs both put off the same file's delete.
        ok = DeleteFileA(source.c_str()) || RemoveDirectoryA(source.c_str()) ||
             GetFileAttributesA(source.c_str()) == INVALID_FILE_ATTRIBUTES;
    } else {
        ok = file::MoveByName(source.c_str(), target->c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0);
    }
    if (!ok)
        failures->push_back((target ? "move " + source + " to " + *target : "delete " + source) +
                            ": error " + std::to_string(GetLastError()));
    return ok;
}

std::string StripNtPrefix(std::string path) {
    if (path.rfind(kNtPrefix, 0) == 0) path.erase(0, 4);
    return path;
}

}  // namespace

namespace file {
bool RecordPendingMove(const std::string& source, const std::string* target, bool replace) {
    return RecordOnNt(source, target, replace);
}
}  // namespace file

std::vector<std::string> RunPendingFileOperations() {
    std::vector<std::string> failures;
    if (OnNt()) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          &key) != ERROR_SUCCESS)
            return failures;
        auto items = ReadPendingValue(key);
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            std::string source = StripNtPrefix(items[i]);
            std::string target = items[i + 1];
            bool replace = !target.empty() && target[0] == '!';
            if (replace) target.erase(0, 1);
            target = StripNtPrefix(target);
            Carry(source, target.empty() ? nullptr : &target, replace, &failures);
        }
        RegDeleteValueA(key, kPendingValue);
        RegCloseKey(key);
        return failures;
    }
    std::string wininit = Wininit();
    std::vector<char> lines(65536);
    DWORD n = GetPrivateProfileSectionA("rename", lines.data(), static_cast<DWORD>(lines.size()),
                                        wininit.c_str());
    for (const char* p = lines.data(); p < lines.data() + n && *p; p += std::strlen(p) + 1) {
        std::string line(p);
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string target = line.substr(0, eq), source = line.substr(eq + 1);
        bool remove = target == "NUL" || target == "nul";
        // A 9x rename replaces what is there.
        Carry(source, remove ? nullptr : &target, true, &failures);
    }
    if (n > 0 || GetFileAttributesA(wininit.c_str()) != INVALID_FILE_ATTRIBUTES)
        file::MoveByName(wininit.c_str(), (file::WindowsFolder() + "\\WININIT.BAK").c_str(),
                         MOVEFILE_REPLACE_EXISTING);
    return failures;
}

}  // namespace winsim
