/*
 * Looks up the first word of the command line in a map that static registrations filled before
 * main began, and runs that entry's handler with the remaining words; the handler's return value
 * becomes the exit code.
 */
#include <cstdio>
#include <map>
#include <string>

#include "command.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/text.h"

namespace winsim::cli {
namespace {

// A local static is built on first use, so registrations from other files may run in any order.
std::map<std::string, Command>& Commands() {
    static std::map<std::string, Command> commands;
    return commands;
}

int Usage(FILE* out) {
    std::fprintf(out, "usage: winsim <command> ...\n");
    for (const auto& [word, c] : Commands()) std::fprintf(out, "%s\n", c.usage.c_str());
    // Asked-for help exits with 0, a missing command with 2.
    return out == stdout ? 0 : 2;
}

}  // namespace

void AddCommand(Command command) {
    auto word = command.word;
    Commands()[word] = std::move(command);
}

MachineText::MachineText(const std::string& dir) {
    std::string error;
    if (auto config = MachineConfig::Load(dir, &error)) codepage_ = config->codepage;
}

std::string MachineText::Out(std::string_view machine) const {
    return Utf16ToUtf8(ToUtf16(machine, codepage_));
}

std::string MachineText::In(std::string_view utf8) const {
    return FromUtf16(Utf8ToUtf16(utf8), codepage_);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "winsim: %s\n", message.c_str());
    return 1;
}

}  // namespace winsim::cli

int main(int argc, char** argv) {
    using namespace winsim::cli;
    if (argc < 2) return Usage(stderr);
    std::string word = argv[1];
    if (word == "help" || word == "--help" || word == "-h") return Usage(stdout);
    auto it = Commands().find(word);
    if (it == Commands().end()) return Fail("unknown command '" + word + "' (try 'winsim help')");
    // For "winsim jobs D P" this leaves D and P, so a handler finds DIR at index 0.
    Args args(argv + 2, argv + argc);
    return it->second.run(args);
}
