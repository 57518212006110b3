// Mailslot handles for the file calls: CreateFileA hands a "\\X\mailslot\name" path here,
// ReadFile and WriteFile hand the handles this gives. Each call sets the last error itself
// when it fails.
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
// has no reader).
HANDLE OpenForWrite(std::string_view path, bool inheritable);
// ReadFile / WriteFile on a mailslot handle: false for a handle that is not one (*handled
// false) or when the call fails (*handled true, last error set).
bool Read(HANDLE handle, void* buffer, DWORD size, DWORD* done, bool* handled);
bool Write(HANDLE handle, const void* buffer, DWORD size, DWORD* done, bool* handled);

}  // namespace winsim::mailslot
