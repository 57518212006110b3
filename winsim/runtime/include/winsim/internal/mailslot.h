// Mailslot paths: CreateFileA hands "\\X\mailslot\name" here (through the device opener
// this area registers); ReadFile and WriteFile reach the handles as streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "winsim/api/base.h"

namespace winsim::mailslot {

struct Path {
    std::string target;  // ".", a computer name, an IPv4 address or "*"
    std::string name;    // after "\mailslot\"
};
// "\\X\mailslot\name" split; nothing for a path that names no mailslot.
std::optional<Path> ParsePath(std::string_view path);

// A handle to write to the mailslot the path names (INVALID_HANDLE_VALUE when a local one
// has no reader; the last error says why).
HANDLE OpenForWrite(std::string_view path, bool inheritable);

}  // namespace winsim::mailslot
