// The Windows command line rules: finding the program CreateProcessA runs, and splitting
// the arguments the way the C run-time does.
#include <sys/stat.h>

#include <cstdlib>

#include "winsim/api/error.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/process.h"

namespace winsim {
namespace {

// Turns the text given to CreateProcessA into a program file and its arguments. ResolveProgram
// cuts candidate names out of the command line and passes them to Locate, which adds a missing
// extension and tries a bare name in each folder of ProgramSearchPath; Found accepts a candidate
// only when it maps to a regular file on the host. ArgumentsOf and SplitCommandLine work on the
// text alone and touch no files. Blanks are spaces and tabs throughout.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsFileOfDrive(const std::string& windows_path) {
    auto host = ToHostPath(windows_path);
    struct stat st {};
    return host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file in the root gives "C:" without the backslash, which Locate puts back when it joins folder
// and name.
std::string ParentOf(const std::string& windows_path) {
    auto slash = windows_path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : windows_path.substr(0, slash);
}

// The last component has an extension (a dot after the last separator).
bool HasExtension(const std::string& name) {
    // The separator check keeps a dot in a folder name from counting: "C:\v1.2\TOOL" has no
    // extension. A trailing dot does count, so "TOOL." is left as it is.
    auto slash = name.find_last_of("\\/:");
    auto dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::optional<ResolvedProgram> Found(const std::string& windows_path) {
    auto full = FullWindowsPath(windows_path);
    if (!full || !IsFileOfDrive(*full)) return std::nullopt;
    // The second ToHostPath can be dereferenced because IsFileOfDrive has just mapped the same
    // path.
    return ResolvedProgram{*full, *ToHostPath(*full)};
}

// One candidate name: a path is taken as it stands (relative to the current folder); a bare
// name is looked for along the search path.
std::optional<ResolvedProgram> Locate(std::string name) {
    if (name.empty()) return std::nullopt;
    if (!HasExtension(name)) name += ".EXE";
    if (name.find_first_of("\\/:") != std::string::npos) return Found(name);
    for (const auto& dir : ProgramSearchPath()) {
        std::string candidate = dir;
        if (!candidate.empty() && candidate.back() != '\\') candidate += '\\';
        if (auto r = Found(candidate + name)) return r;
    }
    return std::nullopt;
}

}  // namespace

// The order decides which of several programs with the same name runs: the running program's
// folder, the current folder, the system and Windows folders, then PATH. Repeated folders are
// kept, as the first match ends the search anyway.
std::vector<std::string> ProgramSearchPath() {
    std::vector<std::string> dirs;
    if (const char* program = std::getenv(kEnvProgram); program && *program) {
        std::string parent = ParentOf(program);
        if (!parent.empty()) dirs.push_back(parent);
    }
    dirs.push_back(CurrentDirectory());
    const MachineConfig* m = CurrentMachine();
    // Without a machine configuration the folders are those of Windows 98.
    Edition edition = m ? m->edition : Edition::Win98;
    dirs.push_back(SystemDirectory(edition));
    if (IsNT(edition)) dirs.push_back(WindowsDirectory(edition) + "\\SYSTEM");  // the 16-bit system folder
    dirs.push_back(WindowsDirectory(edition));
    // PATH, when it holds Windows folders (a Linux PATH of the host names none).
    if (const char* path = std::getenv("PATH"); path && *path) {
        std::string_view rest(path);
        while (!rest.empty()) {
            auto semi = rest.find(';');
            std::string entry(rest.substr(0, semi));
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            // An entry counts when it has a drive colon or starts with a backslash.
            // "/usr/bin:/bin" contains no semicolon, so it is one entry, and it fails both tests.
            bool windows_folder = (entry.size() >= 2 && entry[1] == ':') || (!entry.empty() && entry[0] == '\\');
            if (windows_folder) dirs.push_back(entry);
        }
    }
    return dirs;
}

// On failure the result is empty and the code goes to *error, which may be null; on success *error
// is left untouched.
std::optional<ResolvedProgram> ResolveProgram(const char* application_name, std::string_view command_line,
                                              uint32_t* error) {
    auto fail = [&](uint32_t code) -> std::optional<ResolvedProgram> {
        if (error) *error = code;
        return std::nullopt;
    };
    if (application_name) {
        // The name is used as it stands: no search and no extension added.
        if (!*application_name) return fail(ERROR_PATH_NOT_FOUND);
        if (auto r = Found(application_name)) return r;
        return fail(ERROR_FILE_NOT_FOUND);
    }
    std::size_t i = 0;
    while (i < command_line.size() && IsBlank(command_line[i])) ++i;
    if (i == command_line.size()) return fail(ERROR_PATH_NOT_FOUND);
    if (command_line[i] == '"') {
        auto close = command_line.find('"', i + 1);
        // Without a closing quote the name runs to the end of the line.
        std::string name(command_line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
        if (auto r = Locate(name)) return r;
        return fail(ERROR_FILE_NOT_FOUND);
    }
    // Unquoted: "C:\Program Files\A B\X.EXE" tries "C:\Program", "C:\Program Files\A", ...
    std::size_t end = i;
    // Each pass extends the candidate by one more word, keeping the blanks between words as
    // written, and the shortest one that names a file wins.
    for (;;) {
        while (end < command_line.size() && !IsBlank(command_line[end])) ++end;
        if (auto r = Locate(std::string(command_line.substr(i, end - i)))) return r;
        if (end >= command_line.size()) break;
        while (end < command_line.size() && IsBlank(command_line[end])) ++end;
        // Trailing blanks end the search here instead of trying the same words again with blanks
        // attached.
        if (end >= command_line.size()) break;
    }
    return fail(ERROR_FILE_NOT_FOUND);
}

// Skips the program name and the blanks after it, so "C:\A B\X.EXE" in quotes followed by /s f
// gives /s f. The result is a view into the caller's text and lives only as long as that text.
std::string_view ArgumentsOf(std::string_view command_line) {
    std::size_t i = 0;
    while (i < command_line.size() && IsBlank(command_line[i])) ++i;
    if (i < command_line.size() && command_line[i] == '"') {
        auto close = command_line.find('"', i + 1);
        // Text joined directly to the closing quote still belongs to the program name and is
        // skipped by the next loop.
        i = close == std::string_view::npos ? command_line.size() : close + 1;
    }
    while (i < command_line.size() && !IsBlank(command_line[i])) ++i;
    while (i < command_line.size() && IsBlank(command_line[i])) ++i;
    return command_line.substr(i);
}

std::vector<std::string> SplitCommandLine(std::string_view s) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i == s.size()) return args;
    // The program name: up to the closing quote or the first blank, backslashes literal.
    std::string program;
    if (s[i] == '"') {
        auto close = s.find('"', i + 1);
        program = std::string(s.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
        i = close == std::string_view::npos ? s.size() : close + 1;
    }
    while (i < s.size() && !IsBlank(s[i])) program += s[i++];
    args.push_back(program);
    for (;;) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        if (i >= s.size()) break;
        // The argument is stored even when it stays empty, so a lone "" yields an empty argument.
        std::string arg;
        bool quoted = false;
        while (i < s.size() && (quoted || !IsBlank(s[i]))) {
            if (s[i] == '\\') {
                std::size_t n = 0;
                while (i < s.size() && s[i] == '\\') {
                    ++n;
                    ++i;
                }
                // Backslashes are special only in front of a quote: each pair becomes one, and an
                // odd one left over makes the quote literal. Three and a quote give \" in the
                // argument; two and a quote give one backslash, and the quote is left for the next
                // pass to open or close quoting.
                if (i < s.size() && s[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (s[i] == '"') {
                if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    arg += '"';  // "" inside quotes is one quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += s[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace winsim
