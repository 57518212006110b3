// SVCPROBE.EXE: a service program for the service manager's tests. Started by the service
// manager it reports start pending, then running (accepting stop); a stop reports stop
// pending, then stopped. Its service key's DWORD "ProbeStartMs" delays the running report and
// "ProbeLingerMs" keeps the process alive that long after it reported stopped. Started any
// other way its dispatcher fails, and the exit code is the error.
#include <windows.h>

#include <string>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;
std::string g_name;

DWORD Setting(const char* value) {
    HKEY key;
    DWORD v = 0, size = sizeof v;
    std::string path = "SYSTEM\\CurrentControlSet\\Services\\" + g_name;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    if (RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size) !=
        ERROR_SUCCESS)
        v = 0;
    RegCloseKey(key);
    return v;
}

void Report(DWORD state, DWORD accepted = 0) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = accepted;
    s.dwWaitHint = 3000;
    SetServiceStatus(g_status, &s);
}

void WINAPI Handler(DWORD control) {
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING);
        SetEvent(g_stop);
    }
}

void WINAPI ServiceMain(DWORD, LPSTR* argv) {
    g_name = argv[0];
    g_status = RegisterServiceCtrlHandlerA(argv[0], Handler);
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_START_PENDING);
    if (DWORD ms = Setting("ProbeStartMs")) Sleep(ms);
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
    WaitForSingleObject(g_stop, INFINITE);
    Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>("Probe"), ServiceMain}, {nullptr, nullptr}};
    // ExitProcess gives the whole exit code (a return from main keeps only its low byte).
    if (!StartServiceCtrlDispatcherA(table)) ExitProcess(GetLastError());
    // The dispatcher returns once the service reported stopped; the process may stay.
    if (DWORD linger = Setting("ProbeLingerMs")) Sleep(linger);
    return 0;
}
