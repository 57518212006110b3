// The Windows environment of the process: GetEnvironmentVariableA and friends.
#include "winsim/internal/environment.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

// Holds the process environment as a list of NAME=value strings behind one mutex and serves the
// Win32 environment calls from it. Entries, Get and Set first run LoadLocked, which fills the list
// on first use and again when the current machine directory has changed, while Replace installs a
// ready list and marks it loaded. The list comes from an inherited encoded string if there is one,
// otherwise from defaults built from the machine's configuration. Find and LoadLocked expect the
// caller to hold the mutex. Callers get copies, so nothing outside the class points into the list.
class Environment {
  public:
    std::vector<std::string> Entries() {
        std::lock_guard lock(mutex_);
        LoadLocked();
        return entries_;
    }

    // Recording the current directory and setting loaded_ keeps the next LoadLocked from
    // overwriting the new list. A later change of machine directory still discards it.
    void Replace(std::vector<std::string> entries) {
        std::lock_guard lock(mutex_);
        entries_ = std::move(entries);
        loaded_for_ = CurrentMachineDir();
        loaded_ = true;
    }

    std::optional<std::string> Get(std::string_view name) {
        std::lock_guard lock(mutex_);
        LoadLocked();
        auto it = Find(name);
        if (it == entries_.end()) return std::nullopt;
        // Skips the name and the '='. For "Path=C:\X" and the name PATH, substr(5) gives C:\X;
        // this counts on the stored name being as long as the one asked for.
        return it->substr(name.size() + 1);
    }

    // A null value deletes the variable, and deleting one that is not set does nothing. An empty
    // string is a value like any other and stores "NAME=".
    void Set(std::string_view name, const char* value) {
        std::lock_guard lock(mutex_);
        LoadLocked();
        auto it = Find(name);
        if (!value) {
            if (it != entries_.end()) entries_.erase(it);
            return;
        }
        std::string entry = std::string(name) + "=" + value;
        // A match is overwritten whole, so it keeps its place in the list but takes the caller's
        // spelling of the name.
        if (it != entries_.end())
            *it = std::move(entry);
        else
            entries_.push_back(std::move(entry));
    }

  private:
    // Names compare without case, as on Windows.
    std::vector<std::string>::iterator Find(std::string_view name) {
        unsigned cp = AnsiCodePage();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            // The search starts at index 1 so that a leading '=' counts as part of the name:
            // "=C:=C:\dir" has the name "=C:". Entries without a later '=' can never match.
            std::size_t eq = it->find('=', 1);
            if (eq != std::string::npos &&
                EqualNoCaseAnsi(std::string_view(*it).substr(0, eq), name, cp))
                return it;
        }
        return entries_.end();
    }

    // Runs with mutex_ held and must not lock it again, because std::mutex is not recursive. A
    // reload drops whatever Set or Replace stored for the previous directory.
    void LoadLocked() {
        // A test that moves the process to another machine gets that machine's environment.
        std::filesystem::path dir = CurrentMachineDir();
        if (loaded_ && dir == loaded_for_) return;
        loaded_ = true;
        loaded_for_ = dir;
        const char* inherited = std::getenv(kEnvEnvironment);
        // The inherited string takes precedence over the machine's defaults. Being set is enough:
        // an empty one gives an empty list.
        if (inherited) {
            entries_ = DecodeEnvironment(inherited);
        } else if (const MachineConfig* m = CurrentMachine()) {
            entries_ = DefaultEnvironment(*m);
        } else {
            entries_ = DefaultEnvironment(MachineConfig{});
        }
    }

    std::mutex mutex_;
    bool loaded_ = false;
    std::filesystem::path loaded_for_;
    std::vector<std::string> entries_;
};

// The object is never deleted, so calls made while other statics are being destroyed still find a
// working mutex and list.
Environment& TheEnvironment() {
    static Environment* env = new Environment;  // lives until the process ends
    return *env;
}

}  // namespace

// A name containing '=' would be split in the wrong place on lookup: "A=B" set to "C" would store
// "A=B=C", which reads back as A with the value "B=C".
static bool ValidName(const char* name) {
    return name && *name && !std::strchr(name, '=');
}

std::vector<std::string> DefaultEnvironment(const MachineConfig& m) {
    const std::string windows = WindowsDirectory(m.edition);
    const std::string system = SystemDirectory(m.edition);
    const std::string temp = windows + "\\TEMP";
    if (!IsNT(m.edition)) {
        return {"TMP=" + temp,
                "TEMP=" + temp,
                "PROMPT=$p$g",
                "winbootdir=" + windows,
                "COMSPEC=" + windows + "\\COMMAND.COM",
                "PATH=" + windows + ";" + windows + "\\COMMAND",
                "windir=" + windows};
    }
    // Uses the code page of m, not the current one, since m need not be the current machine.
    const std::string name = UpperAnsi(m.name, m.codepage);
    // Kept without a drive because HOMEPATH needs it that way; the other paths put "C:" in front.
    // For XP and the user Ann, HOMEDRIVE plus HOMEPATH equals USERPROFILE, C:\Documents and
    // Settings\Ann.
    std::string profiles = m.edition == Edition::Vista ? "\\Users" : "\\Documents and Settings";
    if (m.edition == Edition::NT4) profiles = "\\WINDOWS\\Profiles";
    const std::string profile = "C:" + profiles + "\\" + m.user;
    return {"ALLUSERSPROFILE=C:" + profiles +
                (m.edition == Edition::Vista ? "\\Public" : "\\All Users"),
            "APPDATA=" + profile +
                (m.edition == Edition::Vista ? "\\AppData\\Roaming" : "\\Application Data"),
            "CommonProgramFiles=C:\\Program Files\\Common Files",
            "COMPUTERNAME=" + name,
            "ComSpec=" + system + "\\cmd.exe",
            "HOMEDRIVE=C:",
            "HOMEPATH=" + profiles + "\\" + m.user,
            "NUMBER_OF_PROCESSORS=1",
            "OS=Windows_NT",
            "Path=" + system + ";" + windows + ";" + system + "\\Wbem",
            "PATHEXT=.COM;.EXE;.BAT;.CMD",
            "PROCESSOR_ARCHITECTURE=x86",
            "ProgramFiles=C:\\Program Files",
            "SystemDrive=C:",
            "SystemRoot=" + windows,
            "TEMP=" + temp,
            "TMP=" + temp,
            "USERDOMAIN=" + name,
            "USERNAME=" + m.user,
            "USERPROFILE=" + profile,
            "windir=" + windows};
}

std::vector<std::string> EnvironmentEntries() {
    return TheEnvironment().Entries();
}
void ReplaceEnvironment(std::vector<std::string> entries) {
    TheEnvironment().Replace(std::move(entries));
}

// Entries joined by line breaks; '%' and line breaks inside an entry are escaped.
std::string EncodeEnvironment(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& e : entries) {
        if (!out.empty()) out.push_back('\n');
        for (char c : e) {
            // The escape character must itself be escaped, or a literal "%0A" in a value would
            // decode as a line break. It is written as "%250A" and comes back as "%0A".
            if (c == '%')
                out += "%25";
            else if (c == '\n')
                out += "%0A";
            else
                out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> DecodeEnvironment(std::string_view text) {
    std::vector<std::string> out;
    std::string entry;
    auto flush = [&] {
        // Drops empty lines and anything without a '=' after its first character, so a trailing
        // line break adds no entry.
        if (entry.find('=', 1) != std::string::npos) out.push_back(entry);
        entry.clear();
    };
    // Only the two sequences EncodeEnvironment writes are decoded; another one, such as "%41",
    // passes through unchanged. substr stops at the end of the text, so a '%' in the last two
    // places is compared without reading past it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            flush();
        } else if (text.substr(i, 3) == "%25") {
            entry.push_back('%');
            i += 2;
        } else if (text.substr(i, 3) == "%0A") {
            entry.push_back('\n');
            i += 2;
        } else {
            entry.push_back(text[i]);
        }
    }
    // The last entry has no line break after it, so it is stored here.
    flush();
    return out;
}

}  // namespace winsim

extern "C" {

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    if (!winsim::ValidName(name)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    auto value = winsim::TheEnvironment().Get(name);
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // The two results count differently. For the value "abc", size 3 returns 4 and writes nothing,
    // while size 4 copies and returns 3.
    if (!buffer || size < value->size() + 1) return static_cast<DWORD>(value->size() + 1);
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    return static_cast<DWORD>(value->size());
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (!winsim::ValidName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    winsim::TheEnvironment().Set(name, value);
    return TRUE;
}

// %NAME% becomes the variable's value; a name that is not set stays as written. The result
// counts the terminator, also when it does not fit (and nothing is written then).
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR src, LPSTR dst, DWORD size) {
    if (!src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out;
    std::string_view s(src);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t close = s[i] == '%' ? s.find('%', i + 1) : std::string_view::npos;
        if (close == std::string_view::npos || close == i + 1) {
            // Both signs are copied and skipped together, so the second cannot open a variable
            // name.
            if (s[i] == '%' && close == i + 1) {
                out += "%%";
                i += 2;
                continue;
            }
            out.push_back(s[i++]);
            continue;
        }
        std::string name(s.substr(i + 1, close - i - 1));
        auto value =
            name.find('=') == std::string::npos ? winsim::TheEnvironment().Get(name) : std::nullopt;
        if (value) {
            // The inserted value is not scanned again, so a %NAME% inside it stays as text.
            out += *value;
            i = close + 1;
        } else {
            // Not a variable: keep the '%' and look for one from the closing '%'.
            out.append(s.substr(i, close - i));
            // In "100% of %TEMP%" the first pair encloses " of ", which is not set. "% of " is
            // copied and the scan resumes at the second '%', which then opens %TEMP%.
            i = close;
        }
    }
    DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (dst && size >= needed) std::memcpy(dst, out.c_str(), needed);
    return needed;
}

// Builds a snapshot with a null after each entry and one more at the end: A=1 and B=2 take 9
// bytes. The caller owns the block and must release it with FreeEnvironmentStringsA, whose free
// matches the malloc here.
LPSTR WINAPI GetEnvironmentStringsA(void) {
    std::string block;
    for (const auto& e : winsim::EnvironmentEntries()) block += e + '\0';
    block.push_back('\0');
    char* out = static_cast<char*>(std::malloc(block.size()));
    if (!out) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(out, block.data(), block.size());
    return out;
}

LPSTR WINAPI GetEnvironmentStrings(void) {
    return GetEnvironmentStringsA();
}

BOOL WINAPI FreeEnvironmentStringsA(LPSTR block) {
    std::free(block);
    return TRUE;
}

}  // extern "C"
