// The `winsim` command: each area adds its subcommands in a file of its own through a static
// registration, so `winsim <word> ...` finds them without a central list.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::cli {

using Args = std::vector<std::string>;  // the words after the subcommand's own word

// A subcommand returns the process exit code; on an error it prints one line to stderr and
// returns non-zero.
using Handler = std::function<int(const Args&)>;

struct Command {
    std::string word;   // "machine", "up", "reg", ...
    std::string usage;  // one or more usage lines for `winsim help`
    Handler run;
};

// Registers a subcommand; used at static initialisation by RegisterCommand objects.
void AddCommand(Command command);

struct RegisterCommand {
    explicit RegisterCommand(Command command) { AddCommand(std::move(command)); }
};

// Prints "winsim: <message>" to stderr and returns 1.
int Fail(const std::string& message);

// The texts of the machine at DIR are in its code page; a person reads and types UTF-8. A
// machine that cannot be read counts as code page 1252.
class MachineText {
  public:
    explicit MachineText(const std::string& dir);
    std::string Out(std::string_view machine) const;  // for printing
    std::string In(std::string_view utf8) const;      // for the machine's calls
    unsigned codepage() const { return codepage_; }

  private:
    unsigned codepage_ = 1252;
};

}  // namespace winsim::cli
