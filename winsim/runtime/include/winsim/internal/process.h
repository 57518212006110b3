// Starting programs of a machine: the Windows command line rules CreateProcessA follows,
// shared by the run-time, the `winsim` command, the test library and the host's boot list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsim {

struct ResolvedProgram {
    std::string program;               // the program's Windows path, e.g. "C:\WINDOWS\NOTEPAD.EXE"
    std::filesystem::path host_path;   // its Linux file
};

// The program a command line names, found as CreateProcessA finds it: with application_name,
// that file (relative to the current directory); else the first token of command_line,
// quoted or not (an unquoted path with blanks tries each blank-separated prefix in turn),
// ".EXE" appended when it has no extension, and a bare name searched in the application's
// folder, the current folder, the system folder(s), the Windows folder and PATH. On failure
// returns nothing with a Windows error code in *error (ERROR_FILE_NOT_FOUND, ...).
std::optional<ResolvedProgram> ResolveProgram(const char* application_name, std::string_view command_line,
                                              uint32_t* error);

// The folders a bare program name is searched in, in order.
std::vector<std::string> ProgramSearchPath();

// Splits a command line into arguments by the Windows C run-time's rules (quotes, backslashes).
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// The arguments after the program name, as WinMain's lpCmdLine gets them.
std::string_view ArgumentsOf(std::string_view command_line);

}  // namespace winsim
