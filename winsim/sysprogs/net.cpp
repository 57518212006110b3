// NET.EXE start and stop: the network command's service verbs.
//   NET START name        starts the service and waits until it runs
//   NET STOP name [/Y]    stops the service; services that depend on it and are active are
//                         stopped first, which /Y confirms (without it the command asks, and
//                         a command without a console answers no)
// The name is a service's key name or its display name. Exit code 0 on success, 2 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// WaitFor sleeps 100 ms between polls, so 600 steps bound the wait at about 60 seconds for each
// service; StopTree waits this long separately for each service it stops.
constexpr int kWaitSteps = 600;  // 100 ms each: a minute of machine time

// Splits on blanks outside quotes and drops the quotes themselves: NET STOP "Print Spooler" /Y
// gives the four words NET, STOP, Print Spooler and /Y.
std::vector<std::string> Words(const char* line) {
    std::vector<std::string> out;
    std::string word;
    // `any` records that a word has begun, even if it is still empty, so "" counts as a word while
    // a run of blanks adds none.
    bool quoted = false, any = false;
    for (const char* p = line; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (*p == ' ' || *p == '\t')) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += *p;
            any = true;
        }
    }
    // The last word has no blank after it to push it out.
    if (any) out.push_back(word);
    return out;
}

// The key name of a service named by its key or display name.
std::string KeyName(const std::string& name) {
    HKEY root;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, KEY_READ,
                      &root) != ERROR_SUCCESS)
        return name;
    // With no match the name goes back unchanged, and opening the service then reports it as
    // invalid.
    std::string found = name;
    char sub[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites n with the length of the name it returned, so the full buffer size
        // must be set again on each pass.
        DWORD n = sizeof sub;
        if (RegEnumKeyExA(root, i, sub, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // A key name match ends the search, but a display name match further down does not: a
        // later subkey whose key name equals the text still wins.
        if (lstrcmpiA(sub, name.c_str()) == 0) {
            found = sub;
            break;
        }
        char display[256] = {};
        DWORD size = sizeof display;
        HKEY key;
        if (RegOpenKeyExA(root, sub, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        if (RegQueryValueExA(key, "DisplayName", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(display), &size) == ERROR_SUCCESS &&
            lstrcmpiA(display, name.c_str()) == 0)
            found = sub;
        RegCloseKey(key);
    }
    RegCloseKey(root);
    return found;
}

// A failed query gives 0, which is none of the SERVICE_ states (they begin at 1), so callers never
// take it for stopped or running.
DWORD StateOf(SC_HANDLE service) {
    SERVICE_STATUS s{};
    return QueryServiceStatus(service, &s) ? s.dwCurrentState : 0;
}

// Polls until the service reports the wanted state; false means the time ran out or a start has
// failed.
bool WaitFor(SC_HANDLE service, DWORD state) {
    for (int i = 0; i < kWaitSteps; ++i) {
        DWORD now = StateOf(service);
        if (now == state) return true;
        // A service that falls back to stopped while starting has given up, so there is no point
        // in waiting out the full minute.
        if (state == SERVICE_RUNNING && now == SERVICE_STOPPED) return false;
        Sleep(100);
    }
    return false;
}

// Stops the service, its active dependents first (each of theirs before it).
bool StopTree(SC_HANDLE manager, const std::string& name, bool confirmed, int depth) {
    SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS);
    if (!service) return false;
    DWORD needed = 0, count = 0;
    // This first call has no buffer and asks for the size; needed stays 0 when no dependent is
    // active.
    EnumDependentServicesA(service, SERVICE_ACTIVE, nullptr, 0, &needed, &count);
    std::vector<std::string> dependents;
    if (needed) {
        std::vector<char> buffer(needed);
        auto* list = reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data());
        if (EnumDependentServicesA(service, SERVICE_ACTIVE, list, needed, &needed, &count))
            for (DWORD i = 0; i < count; ++i) dependents.push_back(list[i].lpServiceName);
    }
    // The question belongs to the service named on the command line; the recursion passes depth +
    // 1, so deeper levels go by the same answer without asking again.
    if (!dependents.empty() && depth == 0) {
        std::printf("The following services are dependent on the %s service.\n", name.c_str());
        for (const auto& d : dependents) std::printf("   %s\n", d.c_str());
        std::printf("Do you want to continue this operation? (Y/N) [N]: %s\n",
                    confirmed ? "Y" : "N");
        if (!confirmed) {
            CloseServiceHandle(service);
            return false;
        }
    }
    // One dependent that cannot be stopped abandons the rest and leaves this service running;
    // those already stopped are not started again.
    for (const auto& d : dependents)
        if (!StopTree(manager, d, confirmed, depth + 1)) {
            CloseServiceHandle(service);
            return false;
        }
    SERVICE_STATUS status{};
    // The list was read before the recursion, so a dependent may be stopped by now: if B and C
    // depend on A, and C also on B, stopping B stops C before A's loop reaches it. That error
    // therefore counts as success.
    bool ok = ControlService(service, SERVICE_CONTROL_STOP, &status) ||
              GetLastError() == ERROR_SERVICE_NOT_ACTIVE;
    if (ok) {
        std::printf("The %s service is stopping.\n", name.c_str());
        ok = WaitFor(service, SERVICE_STOPPED);
        std::printf(ok ? "The %s service was stopped successfully.\n"
                       : "The %s service could not be stopped.\n",
                    name.c_str());
    }
    CloseServiceHandle(service);
    return ok;
}

int Start(SC_HANDLE manager, const std::string& name) {
    // Query access is needed besides start access because WaitFor reads the state through this
    // same handle.
    SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service) {
        std::printf("The service name is invalid.\n");
        return 2;
    }
    int code = 0;
    if (!StartServiceA(service, 0, nullptr)) {
        // Read before printf, which could change the thread's last error.
        DWORD e = GetLastError();
        std::printf(e == ERROR_SERVICE_ALREADY_RUNNING
                        ? "The requested service has already been started.\n"
                        : "The %s service could not be started (error %lu).\n",
                    name.c_str(), static_cast<unsigned long>(e));
        code = 2;
    } else if (!WaitFor(service, SERVICE_RUNNING)) {
        std::printf("The %s service could not be started.\n", name.c_str());
        code = 2;
    } else {
        std::printf("The %s service was started successfully.\n", name.c_str());
    }
    CloseServiceHandle(service);
    return code;
}

// Checks that the service exists and is not already stopped before StopTree, which opens its own
// handle, prints or asks anything.
int Stop(SC_HANDLE manager, const std::string& name, bool confirmed) {
    SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_QUERY_STATUS);
    if (!service) {
        std::printf("The service name is invalid.\n");
        return 2;
    }
    DWORD state = StateOf(service);
    CloseServiceHandle(service);
    if (state == SERVICE_STOPPED) {
        std::printf("The %s service is not started.\n", name.c_str());
        return 2;
    }
    return StopTree(manager, name, confirmed, 0) ? 0 : 2;
}

}  // namespace

int main() {
    const char* line = GetCommandLineA();
    std::vector<std::string> words = Words(line);
    // The program's own name is words[0], so a verb and at least one more word make three.
    if (words.size() < 3) {
        std::printf("The syntax of this command is:\n\nNET START | STOP service [/Y]\n");
        return 2;
    }
    std::string verb = words[1];
    std::string name;
    bool yes = false;
    // Words other than the switch are joined with single spaces, so NET START Print Spooler works
    // without quotes, and /Y may stand before, between or after them.
    for (size_t i = 2; i < words.size(); ++i) {
        if (lstrcmpiA(words[i].c_str(), "/Y") == 0 || lstrcmpiA(words[i].c_str(), "/YES") == 0)
            yes = true;
        else if (name.empty())
            name = words[i];
        else
            name += " " + words[i];
    }
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        std::printf("System error %lu has occurred.\n", static_cast<unsigned long>(GetLastError()));
        return 2;
    }
    name = KeyName(name);
    // An unknown verb leaves this at 2, the exit code for failure.
    int code = 2;
    if (lstrcmpiA(verb.c_str(), "START") == 0)
        code = Start(manager, name);
    else if (lstrcmpiA(verb.c_str(), "STOP") == 0)
        code = Stop(manager, name, yes);
    else
        std::printf("The syntax of this command is:\n\nNET START | STOP service [/Y]\n");
    CloseServiceHandle(manager);
    return code;
}
