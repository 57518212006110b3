// The machine's injected printer faults (<machine>/run/printer-faults.ini).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "winsim/internal/machine.h"
#include "winsim/internal/printer_faults.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

// Keeps a text file of rules that make a printer operation report a chosen error, one rule per
// line such as "open Front Desk=5". ArmPrinterFault appends a rule, PrinterFault looks one up and
// ClearPrinterFaults removes the file. The file is the only state and is read again on each
// lookup, so a rule armed in one process is seen by others of the same machine.
struct KindWord {
    PrinterFaultKind kind;
    const char* word;
};
// A new kind needs a row here: without one WordOf gives "", and the rule could not be told from
// those of another kind without a row.
const KindWord kKinds[] = {{PrinterFaultKind::Open, "open"}, {PrinterFaultKind::Driver, "driver"}};

const char* WordOf(PrinterFaultKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.word;
    return "";
}

std::filesystem::path FaultFile() {
    auto dir = CurrentMachineDir();
    return dir.empty() ? std::filesystem::path{} : MachinePaths{dir}.Run() / "printer-faults.ini";
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

bool ArmPrinterFault(PrinterFaultKind kind, std::string_view printer, uint32_t error) {
    auto path = FaultFile();
    // Zero is refused because PrinterFault returns 0 for "no fault".
    if (path.empty() || printer.empty() || !error) return false;
    auto lines = ReadLines(path);
    lines.push_back(std::string(WordOf(kind)) + " " + std::string(printer) + "=" +
                    std::to_string(error));
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Written whole and renamed into place, so a reader sees the old rules or the new ones.
    auto tmp = path;
    tmp += ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& l : lines) out << l << '\n';
    }
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

void ClearPrinterFaults() {
    auto path = FaultFile();
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
}

uint32_t PrinterFault(PrinterFaultKind kind, std::string_view printer) {
    auto path = FaultFile();
    if (path.empty() || ::access(path.c_str(), F_OK) != 0) return 0;  // the usual case: none
    std::string prefix = std::string(WordOf(kind)) + " ";
    for (const auto& line : ReadLines(path)) {
        // The last '=' separates the error, so a printer name may contain one. For "open Front
        // Desk=5" the prefix takes 5 characters and eq is 15, which leaves the 10 characters of
        // "Front Desk" as the name.
        auto eq = line.rfind('=');
        if (line.rfind(prefix, 0) != 0 || eq == std::string::npos || eq < prefix.size()) continue;
        std::string_view name(line.data() + prefix.size(), eq - prefix.size());
        // The first matching rule decides; a later one for the same kind and printer has no effect
        // while it stands.
        if (EqualNoCaseAnsi(name, printer, AnsiCodePage()))
            return static_cast<uint32_t>(std::strtoul(line.c_str() + eq + 1, nullptr, 10));
    }
    return 0;
}

}  // namespace winsim
