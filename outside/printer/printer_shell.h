// The printer shell's commands that set what the status window's settings, service and special
// management dialogs read, arrange failures of device requests and list the requests answered.
// They work on the state under the device's lock; the device saves and publishes after them.
#pragma once

#include <string>
#include <vector>

#include "printer_state.h"

namespace zqr4w::printer {

enum class ShellAnswer {
    NotMine,  // not one of these commands: the device's own list goes on
    Done,
    Refused,  // a known command with a wrong argument; nothing changed
};

// `words` is the command line cut at blanks; *out receives the lines after "ok".
ShellAnswer SettingsCommand(PrinterState& s, const std::vector<std::string>& words,
                            std::string* out);

}  // namespace zqr4w::printer
