// Windows wildcards and the machine's injected file faults (<machine>/run/faults.ini).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "file_internal.h"
#include "winsim/internal/files.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

// Decides which Windows names a wildcard pattern covers and which injected errors apply to a path.
// MatchesWildcard upper-cases both sides, handles the patterns with a trailing dot, then leaves
// the rest to the recursive Match. ArmFileFault and ClearFileFaults change the rules file under
// the machine's file lock, while FaultsFor reads it without the lock and returns the first
// matching rule of each kind.
bool OnlyWildcards(std::string_view p) {
    return p.find_first_not_of("*?") == std::string_view::npos;
}

// Consumes pattern and name from the left and recurses only where there is a choice. Both must
// already be in the same case, since bytes are compared exactly.
bool Match(std::string_view p, std::string_view n, unsigned cp) {
    while (!p.empty()) {
        char c = p[0];
        // Tries each possible length for the star, the empty one included, so "A*B" finds "AXXB"
        // at the third try. A star at the end accepts whatever is left.
        if (c == '*') {
            while (!p.empty() && p[0] == '*') p.remove_prefix(1);
            if (p.empty()) return true;
            for (std::size_t k = 0; k <= n.size(); ++k)
                if (Match(p, n.substr(k), cp)) return true;
            return false;
        }
        // With "A?.TXT" and "A.TXT" the question mark meets the dot, matches nothing, and the rest
        // ".TXT" fits. If that fails, it may still take the dot itself as its character.
        if (c == '?') {
            // One character, or none where the name has its dot or ends (the DOS rule).
            if (n.empty() || n[0] == '.') {
                if (Match(p.substr(1), n, cp)) return true;
                if (n.empty()) return false;
            }
            std::size_t width =
                IsLeadByteOf(cp, static_cast<unsigned char>(n[0])) && n.size() > 1 ? 2 : 1;
            p.remove_prefix(1);
            n.remove_prefix(width);
            continue;
        }
        if (c == '.' && n.empty()) return OnlyWildcards(p.substr(1));  // "NAME.*" matches "NAME"
        if (n.empty()) return false;
        // A double-byte character is compared as a pair, so its second byte is never taken for a
        // '*', '?' or '.' of the pattern.
        std::size_t width = IsLeadByteOf(cp, static_cast<unsigned char>(c)) && p.size() > 1 ? 2 : 1;
        if (width == 2) {
            if (p.substr(0, 2) != n.substr(0, 2)) return false;
        } else if (c != n[0]) {
            return false;
        }
        p.remove_prefix(width);
        n.remove_prefix(width);
    }
    return n.empty();
}

struct FaultRule {
    FileFaultKind kind;
    std::string pattern;
    DWORD error;
    uint64_t after;
};

std::filesystem::path FaultFile() {
    auto dir = CurrentMachineDir();
    return dir.empty() ? std::filesystem::path{} : MachinePaths{dir}.Run() / "faults.ini";
}

std::vector<FaultRule> ReadRules(const std::filesystem::path& path) {
    std::vector<FaultRule> rules;
    std::ifstream in(path);
    std::string line;
    std::optional<FileFaultKind> kind;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            kind = line == "[open]"    ? std::optional(FileFaultKind::Open)
                   : line == "[write]" ? std::optional(FileFaultKind::Write)
                                       : std::nullopt;
            continue;
        }
        // The last '=' splits the line, so a pattern may contain one: "A=B.TXT=112,4096" gives
        // pattern "A=B.TXT", error 112 and after 4096. Without a comma, after stays 0.
        auto eq = line.rfind('=');
        if (!kind || eq == std::string::npos) continue;
        FaultRule rule{*kind, line.substr(0, eq), 0, 0};
        rule.error = static_cast<DWORD>(std::strtoul(line.c_str() + eq + 1, nullptr, 10));
        if (auto comma = line.find(',', eq); comma != std::string::npos)
            rule.after = std::strtoull(line.c_str() + comma + 1, nullptr, 10);
        // Zero means "no fault" in Faults, so a rule with error 0 or no readable number is
        // dropped.
        if (rule.error) rules.push_back(std::move(rule));
    }
    return rules;
}

// Groups the rules by kind but keeps their order within a kind, which FaultsFor relies on to pick
// the first match.
void WriteRules(const std::filesystem::path& path, const std::vector<FaultRule>& rules) {
    std::ostringstream out;
    for (FileFaultKind kind : {FileFaultKind::Open, FileFaultKind::Write}) {
        out << (kind == FileFaultKind::Open ? "[open]\n" : "[write]\n");
        for (const auto& r : rules)
            if (r.kind == kind) out << r.pattern << '=' << r.error << ',' << r.after << '\n';
    }
    // The text goes to a second file, closed before the rename, so a reader without the lock finds
    // the old rules or the new ones and no half-written mixture.
    auto tmp = path;
    tmp += ".new";
    {
        std::ofstream f(tmp, std::ios::trunc);
        f << out.str();
    }
    std::filesystem::rename(tmp, path);
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    unsigned cp = AnsiCodePage();
    std::string p = UpperAnsi(pattern, cp);
    std::string n = UpperAnsi(name, cp);
    if (p == "*.*") return true;
    // A pattern ending in a dot ("*.", "README.") names entries without an extension.
    if (p.size() > 1 && p.back() == '.' && p != "..") {
        if (n.find('.') != std::string::npos && n != "." && n != "..") return false;
        p.pop_back();
    }
    return Match(p, n, cp);
}

bool ArmFileFault(FileFaultKind kind, std::string_view windows_pattern, DWORD error,
                  uint64_t after_bytes) {
    auto path = FaultFile();
    if (path.empty()) return false;
    // Held from reading to renaming; otherwise two processes arming at once could each write back
    // a list without the other's rule.
    file::MachineFileLock lock;
    auto rules = ReadRules(path);
    rules.push_back({kind, std::string(windows_pattern), error, after_bytes});
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    WriteRules(path, rules);
    return true;
}

void ClearFileFaults() {
    auto path = FaultFile();
    if (path.empty()) return;
    file::MachineFileLock lock;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

namespace file {

Faults FaultsFor(std::string_view windows_path) {
    Faults faults;
    auto path = FaultFile();
    if (path.empty() || ::access(path.c_str(), F_OK) != 0)
        return faults;  // the usual case: none armed
    // The pattern is matched against the full path and '*' also crosses backslashes, so "*.LOG"
    // covers "C:\DIR\A.LOG".
    for (const auto& rule : ReadRules(path)) {
        if (!MatchesWildcard(rule.pattern, windows_path)) continue;
        if (rule.kind == FileFaultKind::Open && !faults.open_error) faults.open_error = rule.error;
        if (rule.kind == FileFaultKind::Write && !faults.write_error) {
            faults.write_error = rule.error;
            faults.write_limit = rule.after;
        }
    }
    return faults;
}

}  // namespace file
}  // namespace winsim
