// CMD.EXE /C: runs one command line and ends with its exit code. The program is found as the
// command interpreter finds it: a name with a folder as given, else in the current folder
// first and then along the search path (the system folder, the Windows folder), trying the
// extensions .COM, .EXE, .BAT and .CMD when the name has none. A program that cannot be found
// ends the command with 9009, as the interpreter's "not recognized" does.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsFile(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Join(std::string folder, const std::string& name) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + name;
}

// The first word of the line, without its quotes; `rest` is what follows it.
std::string FirstWord(const std::string& line, std::string& rest) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string word;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ' ' || c == '\t'))
            break;
        else
            word += c;
    }
    rest = line.substr(i);
    return word;
}

std::string Find(const std::string& name) {
    std::vector<std::string> candidates;
    size_t slash = name.find_last_of("\\/:");
    bool has_ext = name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
    auto with_exts = [&](const std::string& base) {
        if (has_ext) candidates.push_back(base);
        for (const char* ext : {".COM", ".EXE", ".BAT", ".CMD"}) candidates.push_back(base + ext);
    };
    if (name.find_first_of("\\/:") != std::string::npos) {
        with_exts(name);
    } else {
        char dir[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, dir);
        with_exts(Join(dir, name));
        GetSystemDirectoryA(dir, MAX_PATH);
        with_exts(Join(dir, name));
        GetWindowsDirectoryA(dir, MAX_PATH);
        with_exts(Join(dir, name));
    }
    for (const auto& c : candidates)
        if (IsFile(c)) return c;
    return {};
}

// The text after "/C", with the quotes around the whole of it taken off when it begins with one.
std::string CommandOf(const char* args) {
    const char* p = args;
    while (*p && std::strncmp(p, "/C", 2) != 0 && std::strncmp(p, "/c", 2) != 0) ++p;
    if (!*p) return {};
    p += 2;
    while (*p == ' ' || *p == '\t') ++p;
    std::string line = p;
    if (!line.empty() && line.front() == '"') {
        size_t last = line.rfind('"');
        if (last > 0) line = line.substr(1, last - 1) + line.substr(last + 1);
    }
    return line;
}

}  // namespace

int main() {
    std::string line = CommandOf(GetCommandLineA());
    std::string rest;
    std::string name = FirstWord(line, rest);
    if (name.empty()) return 0;
    std::string program = Find(name);
    if (program.empty()) {
        std::printf(
            "'%s' is not recognized as an internal or external command,\noperable program or batch "
            "file.\n",
            name.c_str());
        ExitProcess(9009);  // the whole code: a return from main keeps only its low byte
    }
    std::string command = "\"" + program + "\"" + rest;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &si, &pi)) {
        std::printf("cannot start %s (error %lu)\n", program.c_str(),
                    static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ExitProcess(code);
}
