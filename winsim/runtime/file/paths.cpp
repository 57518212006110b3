/*
 * Keeps the process's current folder and translates between Windows paths on drive C and host
 * paths below the machine's drive folder. FullWindowsPath works on text alone and turns a name
 * into an absolute "C:\" form, taking the current folder where the name is relative. ToHostPath
 * starts from that form and walks the disk to find each component whatever its case, and
 * ToWindowsPath goes the other way. The current folder is filled in on first use and is shared by
 * all threads under one mutex.
 */
#include "winsim/internal/paths.h"

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "file_internal.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

std::mutex g_cwd_mutex;
std::string g_cwd;  // empty until first used

bool IsSep(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitComponents(std::string_view rest, unsigned cp) {
    std::vector<std::string> parts;
    std::string cur;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        // In a double-byte code page the second byte can have the value of a backslash, so both
        // bytes are taken together. A lead byte at the very end has no partner and is treated as
        // an ordinary character.
        if (IsLeadByteOf(cp, static_cast<unsigned char>(c)) && i + 1 < rest.size()) {
            cur += c;
            cur += rest[++i];  // a trail byte of 0x5C is not a separator
            continue;
        }
        if (IsSep(c)) {
            // Empty parts are dropped, so "A\\B" and "A\B\" both give A and B.
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

std::string DefaultDirectory() {
    const MachineConfig* m = CurrentMachine();
    return m ? WindowsDirectory(m->edition) : "C:\\WINDOWS";
}

}  // namespace

std::string CurrentDirectory() {
    std::lock_guard lock(g_cwd_mutex);
    // The environment is read once; later changes to the variable have no effect.
    if (g_cwd.empty()) {
        const char* env = std::getenv(kEnvCurrentDir);
        std::string start = env && *env ? env : DefaultDirectory();
        g_cwd = start;
    }
    return g_cwd;
}

bool SetCurrentDirectoryPath(std::string_view windows_path) {
    auto full = FullWindowsPath(windows_path);
    if (!full) return false;
    auto host = ToHostPath(*full);
    std::error_code ec;
    if (!host || !std::filesystem::is_directory(*host, ec)) return false;
    // Taken only now, because FullWindowsPath may call CurrentDirectory, which locks the same
    // mutex; holding it earlier would deadlock.
    std::lock_guard lock(g_cwd_mutex);
    g_cwd = *full;
    return true;
}

// With "C:\WINDOWS" as the current folder, "..\TEMP\.\A.TXT" becomes "C:\TEMP\A.TXT". An empty
// path or another drive gives no result.
std::optional<std::string> FullWindowsPath(std::string_view path) {
    if (path.empty()) return std::nullopt;
    unsigned cp = AnsiCodePage();
    std::string base;
    std::string_view rest;
    if (path.size() >= 2 && path[1] == ':') {
        char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        if (drive != 'C') return std::nullopt;
        rest = path.substr(2);
        if (rest.empty() || !IsSep(rest[0])) {
            // "C:name" is relative to the current directory of drive C.
            base = CurrentDirectory();
        }
    } else if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
        return std::nullopt;  // UNC and device paths are not files of the drive
    } else if (IsSep(path[0])) {
        rest = path;
    } else {
        base = CurrentDirectory();
        rest = path;
    }
    std::vector<std::string> out;
    // Skips the "C:" of the current folder. An absolute path leaves base empty and so starts from
    // the root.
    if (!base.empty()) out = SplitComponents(std::string_view(base).substr(2), cp);
    for (auto& part : SplitComponents(rest, cp)) {
        if (part == ".") continue;
        if (part == "..") {
            // At the root ".." has nothing to remove and is ignored, so "C:\..\A" is "C:\A".
            if (!out.empty()) out.pop_back();
            continue;
        }
        // Windows drops trailing dots and blanks of a component.
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        // A part made up of dots and blanks alone, such as "...", vanishes here.
        if (part.empty()) continue;
        out.push_back(std::move(part));
    }
    std::string result = "C:";
    for (const auto& p : out) result += "\\" + p;
    if (out.empty()) result += "\\";
    return result;
}

std::optional<std::filesystem::path> ToHostPath(std::string_view windows_path) {
    auto full = FullWindowsPath(windows_path);
    if (!full) return std::nullopt;
    auto dir = CurrentMachineDir();
    if (dir.empty()) return std::nullopt;
    unsigned cp = AnsiCodePage();
    std::filesystem::path host = MachinePaths{dir}.Drive();
    auto parts = SplitComponents(std::string_view(*full).substr(2), cp);
    // Turns false at the first component that isn't on the disk. The rest is then appended as
    // spelled, which gives a path for files and folders still to be created.
    bool exists = true;
    for (const auto& part : parts) {
        std::filesystem::path next = host / part;
        if (exists) {
            struct stat st {};
            // The exact spelling is tried first, which saves reading the folder and decides
            // between host names that differ only in case.
            if (::lstat(next.c_str(), &st) != 0) {
                // Not there in this case: look for the same name in another case.
                bool found = false;
                std::error_code ec;
                for (auto it = std::filesystem::directory_iterator(host, ec);
                     !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
                    std::string name = it->path().filename().string();
                    if (EqualNoCaseAnsi(name, part, cp)) {
                        next = it->path();
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    // A generated 8.3 name ("PROGRA~1") names its entry too.
                    if (auto by_short = file::FindByShortName(host, part)) {
                        next = *by_short;
                        found = true;
                    }
                }
                if (!found) exists = false;
            }
            if (exists) {
                struct stat st2 {};
                // A link could lead out of the drive folder, so a path with one among its existing
                // components gives no result.
                if (::lstat(next.c_str(), &st2) == 0 && S_ISLNK(st2.st_mode)) return std::nullopt;
            }
        }
        host = next;
    }
    return host;
}

std::optional<std::string> ToWindowsPath(const std::filesystem::path& host_path) {
    auto dir = CurrentMachineDir();
    if (dir.empty()) return std::nullopt;
    // Both sides are made canonical, so that a link in the path of the machine folder itself
    // doesn't make them look unrelated. The weak form also accepts a path whose end doesn't exist.
    auto drive = std::filesystem::weakly_canonical(MachinePaths{dir}.Drive());
    auto p = std::filesystem::weakly_canonical(host_path);
    auto rel = p.lexically_relative(drive);
    // A relative path that begins with ".." lies outside the drive and has no Windows name.
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    std::string result = "C:";
    if (rel == ".") return result + "\\";
    for (const auto& part : rel) result += "\\" + part.string();
    return result;
}

}  // namespace winsim
