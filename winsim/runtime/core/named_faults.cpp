// The machine's faults armed by name (<machine>/run/named-faults.ini).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "winsim/internal/machine.h"
#include "winsim/internal/named_faults.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

// Ties a fault kind to the word that stands for it in the file. The one table serves both
// directions, WordOf for writing and NamedFaultKindOf for parsing.
struct KindWord {
    NamedFaultKind kind;
    const char* word;
};
const KindWord kKinds[] = {{NamedFaultKind::PrinterOpen, "printer-open"},
                           {NamedFaultKind::PrinterDriver, "printer-driver"},
                           {NamedFaultKind::ObjectOpen, "object-open"},
                           {NamedFaultKind::PrinterStartDoc, "printer-start-doc"},
                           {NamedFaultKind::PrinterStartPage, "printer-start-page"},
                           {NamedFaultKind::PrinterWrite, "printer-write"},
                           {NamedFaultKind::PrinterEndPage, "printer-end-page"},
                           {NamedFaultKind::PrinterEndDoc, "printer-end-doc"},
                           {NamedFaultKind::PrinterWriteShort, "printer-write-short"},
                           {NamedFaultKind::PrinterStartDocDelay, "printer-start-doc-delay"},
                           {NamedFaultKind::PrinterDelete, "printer-delete"},
                           {NamedFaultKind::ShareDelete, "share-delete"},
                           {NamedFaultKind::FirewallRemove, "firewall-remove"}};

const char* WordOf(NamedFaultKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.word;
    return "";
}

std::filesystem::path FaultFile() {
    auto dir = CurrentMachineDir();
    return dir.empty() ? std::filesystem::path{} : MachinePaths{dir}.Run() / "named-faults.ini";
}

// A file that cannot be opened gives no lines, which lets ArmNamedFault start a new file the same
// way as it extends one.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Object names must match byte for byte; the other kinds compare without regard to case in the
// ANSI code page.
bool SameName(NamedFaultKind kind, std::string_view a, std::string_view b) {
    if (kind == NamedFaultKind::ObjectOpen) return a == b;
    return EqualNoCaseAnsi(a, b, AnsiCodePage());
}

}  // namespace

bool NamedFaultKindOf(std::string_view word, NamedFaultKind* kind) {
    for (const auto& k : kKinds)
        if (word == k.word) {
            *kind = k.kind;
            return true;
        }
    return false;
}

// Appends one rule and keeps those already there. An error of 0 is refused because NamedFault
// returns 0 for "no fault".
bool ArmNamedFault(NamedFaultKind kind, std::string_view name, uint32_t error) {
    auto path = FaultFile();
    if (path.empty() || name.empty() || !error) return false;
    auto lines = ReadLines(path);
    lines.push_back(std::string(WordOf(kind)) + " " + std::string(name) + "=" +
                    std::to_string(error));
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Written whole and renamed into place, so a reader sees the old rules or the new ones.
    auto tmp = path;
    // The temporary file sits in the same directory as the target, so the rename stays within one
    // file system and can replace the old file in one step.
    tmp += ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& l : lines) out << l << '\n';
    }
    // Failure to create the directory is not checked on its own: the rename then fails too and its
    // error decides the result.
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

void ClearNamedFaults() {
    auto path = FaultFile();
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
}

// Reads the file afresh on each call, so a rule armed by another process takes effect at once. The
// first matching line decides.
uint32_t NamedFault(NamedFaultKind kind, std::string_view name) {
    auto path = FaultFile();
    if (path.empty() || ::access(path.c_str(), F_OK) != 0) return 0;  // the usual case: none
    // The trailing space keeps "printer-write" from matching a "printer-write-short" line.
    std::string prefix = std::string(WordOf(kind)) + " ";
    for (const auto& line : ReadLines(path)) {
        // The last '=' splits the line, so a name may contain one. In "printer-open Front Desk=5"
        // the prefix is 13 characters and '=' is at 23, which leaves the 10 characters "Front
        // Desk" as the name and 5 as the error.
        auto eq = line.rfind('=');
        if (line.rfind(prefix, 0) != 0 || eq == std::string::npos || eq < prefix.size()) continue;
        if (SameName(kind, std::string_view(line.data() + prefix.size(), eq - prefix.size()), name))
            return static_cast<uint32_t>(std::strtoul(line.c_str() + eq + 1, nullptr, 10));
    }
    return 0;
}

}  // namespace winsim
