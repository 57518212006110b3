// The `winsim` command: each area adds its subcommands in a file of its own through a static
// registration, so `winsim <word> ...` finds them without a central list.
#pragma once

#include <functional>
#include <string>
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

}  // namespace winsim::cli
