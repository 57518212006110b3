// The start-up checks against the maker's companion products: the printer utility's manager
// and the job monitor must not run while the uninstaller works, and the driver service is
// stopped for the run (its program on Windows 9x, its Windows service on NT) and started again
// by the final clean-up.
#include "resource.h"
#include "uninst.h"
#include "un_companions.h"

#include <winsvc.h>

constexpr LPCSTR kQbxSetupKey = "SOFTWARE\\Kavro\\QBX\\SETUP";
constexpr LPCSTR kQbxServiceName = "Kavro Brimlo Suite Service";
constexpr LPCSTR kJobMonitorMutex = "JobMonitor Mutex STlist";

// The steps of a routine whose debug switch is on, one message box each.
static void DebugStep(int debug, LPCSTR title, LPCSTR format, ...) {
    if (!debug) return;
    CString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    MessageBoxA(nullptr, text, title, MB_OK);
}

// A refusal to run: the catalogue's message box, or its title and text in a silent run's log.
static void ReportRefusal(UINT id) {
    UninstApp()->m_messages.ShowMessage(id, nullptr);
}

int CheckWexmoorManager() {
    if (!IsWin9xKind(GetOsKind())) return 0;
    if (!FindWindowA(nullptr, "WexmoorII Manager")) return 0;
    ReportRefusal(IDS_WEXMOOR_ACTIVE);
    return 1;
}

int CheckJobMonitorActive() {
    CUninstallerApp* app = UninstApp();
    if (app->m_settings.checkJobMonitor.CompareNoCase("ON") != 0) return 0;
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kJobMonitorMutex);
    // A mutex this user may not open still exists: the job monitor runs under another account.
    bool exists = mutex != nullptr || GetLastError() == ERROR_ACCESS_DENIED;
    if (mutex) CloseHandle(mutex);
    if (exists) {
        ReportRefusal(IDS_JOB_MONITOR_ACTIVE);
        return 1;
    }
    if (IsWin9xKind(GetOsKind()))
        app->m_companionServiceStopped =
            app->m_settings.qbxService == "OFF" ? FALSE : Tool_QBXServiceControl(1, 0);
    else
        app->m_companionServiceStopped = Tool_QBXServiceStopAndStart(0, 0);
    return 0;
}

// A text value of an open key, read after asking its size; FALSE when it cannot be read.
static BOOL ReadSizedText(HKEY key, LPCSTR name, CString& out) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) return FALSE;
    LPSTR buffer = out.GetBuffer(static_cast<int>(size) + 1);
    LONG read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    buffer[read == ERROR_SUCCESS ? size : 0] = '\0';
    out.ReleaseBuffer();
    return read == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
}

int GetQbxVersionState(LPCSTR version, LPCSTR build) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQbxSetupKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 2;
    CString installed, installedBuild;
    int state = 2;
    if (ReadSizedText(key, "Version", installed)) {
        int order = CompareVersions(installed, version);
        if (order > 0) {
            state = 1;
        } else if (order < 0) {
            state = 0;
        } else if (ReadSizedText(key, "BuildNumber", installedBuild)) {
            state = CompareVersions(installedBuild, build) >= 0 ? 1 : 0;
        }
    }
    RegCloseKey(key);
    return state;
}

// "Path" of a product's SETUP key (260 characters); FALSE when it cannot be read, is no text
// or is longer.
BOOL ReadProductPath(LPCSTR keyName, CString& path) {
    return ReadMachineText(keyName, "Path", path, 260);
}

CString QuotedCommandLine(LPCSTR program, LPCSTR arguments) {
    CString line = program;
    line.Trim();
    if (line.IsEmpty() || line[0] != '"') line = "\"" + line + "\"";
    return line + arguments;
}

int Tool_QBXServiceControl(int mode, int debug) {
    constexpr LPCSTR kTitle = "Tool_QBXServiceControl -000";
    if (mode == 1) {
        if (GetQbxVersionState("2.30", "2304") != 0) return 0;
    } else if (mode != 2) {
        return 0;
    }
    CString path;
    if (!ReadProductPath(kQbxSetupKey, path)) return 0;
    CString line = QuotedCommandLine(JoinCompanionPath(path, "AuQBX.EXE"), mode == 1 ? " -stop" : "");
    DebugStep(debug, kTitle, "CURRENT DIRECTORY PATH:[%s]", (LPCSTR)path);
    DebugStep(debug, "Tool_QBXServiceControl -001", "Command Line:[%s]", (LPCSTR)line);
    if (!StartCompanion(line, SW_SHOWNORMAL, CREATE_DEFAULT_ERROR_MODE, path, FALSE)) {
        DebugStep(debug, "Tool_QBXServiceControl -002", "CreateProcess ERROR:[%d]", (int)GetLastError());
        return 0;
    }
    DebugStep(debug, "Tool_QBXServiceControl -002", "CreateProcess OK");
    if (mode == 1) {
        // The dispatcher closes its window when it has stopped; a minute at most.
        for (int n = 0; n < 60; ++n) {
            Sleep(1000);
            if (!FindWindowA("QbxAppClass", "QbxDispatcher")) break;
        }
    }
    DebugStep(debug, "Tool_QBXServiceControl -003", "CreateProcess OK");
    return 1;
}

int Tool_QBXServiceStopAndStart(int start, int debug) {
    constexpr LPCSTR kTitle = "Tool_QBXServiceStopAndStart";
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, GENERIC_EXECUTE);
    if (!manager) {
        DebugStep(debug, kTitle, "OpenSCManager ERROR = [%ld]", (long)GetLastError());
        return 0;
    }
    SC_HANDLE service = OpenServiceA(manager, kQbxServiceName, SERVICE_ALL_ACCESS);
    if (!service) {
        DebugStep(debug, kTitle, "OpenService ERROR = [%ld]", (long)GetLastError());
        CloseServiceHandle(manager);
        return 0;
    }
    int result = 0;
    if (start) {
        result = StartServiceA(service, 0, nullptr) ? 1 : 0;
        if (!result) DebugStep(debug, kTitle, "StartService ERROR = [%ld]", (long)GetLastError());
    } else {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status)) {
            DebugStep(debug, kTitle, "QueryServiceStatus ERROR = [%ld]", (long)GetLastError());
        } else {
            DebugStep(debug, kTitle, "QueryServiceStatus SERVICE = [%ld]", (long)status.dwCurrentState);
            if (status.dwCurrentState != SERVICE_STOPPED) {
                result = ControlService(service, SERVICE_CONTROL_STOP, &status) ? 1 : 0;
                if (!result) DebugStep(debug, kTitle, "ControlService ERROR = [%ld]", (long)GetLastError());
            }
        }
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
}
