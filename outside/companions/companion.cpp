// The maker's companion products, one program under each of their names; what it does
// follows the name it runs as. Every start and every action is a line of C:\COMPANIONS.LOG
// ("NAME arguments", "NAME action ..."), so a test sees what the uninstaller asked of them.
//
//   AuQBX.EXE             the driver service: a window "QbxDispatcher" of class "QbxAppClass"
//   AuQBX.EXE -stop       closes that window (and waits until it is gone)
//   AuQBX.EXE -remove     the service's remover
//   QBXUNINST.EXE -f ...  the driver service's uninstaller: removes its keys
//   ZvqMERV.EXE -remove   the information service's remover
//   MervUninst.EXE -s     its uninstaller: removes its keys
//   KBSSVC.EXE            the Windows service "Kavro Brimlo Suite Service"
//   WEXMGR.EXE            the printer utility's manager window "WexmoorII Manager"
//   JOBMON.EXE            the job monitor: holds the mutex "JobMonitor Mutex STlist"
#include <windows.h>

#include <cstring>
#include <string>

namespace {

std::string g_name;

void Log(const std::string& line) {
    HANDLE h =
        CreateFileA("C:\\COMPANIONS.LOG", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    SetFilePointer(h, 0, nullptr, FILE_END);
    std::string text = g_name + (line.empty() ? "" : " " + line) + "\r\n";
    DWORD put = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
}

bool Is(const char* name) {
    return lstrcmpiA(g_name.c_str(), name) == 0;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_DESTROY) {
        Log("window closed");
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

int RunWindow(HINSTANCE instance, const char* cls, const char* title) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = cls;
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, cls, title, WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr,
                             instance, nullptr);
    if (!w) return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}

void DeleteTree(const char* key) {
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, key);
    Log(std::string("removed HKLM\\") + key);
}

// The Windows service of the driver service product.
SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Report(DWORD state, DWORD accepted) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = accepted;
    SetServiceStatus(g_status, &s);
}

void WINAPI ServiceHandler(DWORD control) {
    if (control != SERVICE_CONTROL_STOP) return;
    Log("service stop");
    Report(SERVICE_STOP_PENDING, 0);
    SetEvent(g_stop);
}

void WINAPI ServiceMain(DWORD, LPSTR* argv) {
    g_status = RegisterServiceCtrlHandlerA(argv[0], ServiceHandler);
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
    Log("service running");
    WaitForSingleObject(g_stop, INFINITE);
    Report(SERVICE_STOPPED, 0);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR args, int) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* base = std::strrchr(path, '\\');
    g_name = base ? base + 1 : path;
    std::string a = args ? args : "";
    // A stand-in has no usage to show: asked for help it does nothing and records nothing.
    std::string word = a;
    while (!word.empty() && word.back() == ' ') word.pop_back();
    while (!word.empty() && word.front() == ' ') word.erase(0, 1);
    if (word == "-h" || word == "--help" || word == "/?") return 0;
    Log(a);
    if (Is("AuQBX.EXE")) {
        if (a.find("-stop") != std::string::npos) {
            HWND w = FindWindowA("QbxAppClass", "QbxDispatcher");
            if (w) PostMessageA(w, WM_CLOSE, 0, 0);
            Log(w ? "stop: closing the dispatcher" : "stop: no dispatcher");
            return 0;
        }
        if (a.find("-remove") != std::string::npos) {
            Log("remove");
            return 0;
        }
        return RunWindow(instance, "QbxAppClass", "QbxDispatcher");
    }
    if (Is("QBXUNINST.EXE")) {
        DeleteTree("SOFTWARE\\Kavro\\QBX");
        DeleteTree("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QBX");
        return 0;
    }
    if (Is("ZvqMERV.EXE")) {
        Log(a.find("-remove") != std::string::npos ? "remove" : "run");
        return 0;
    }
    if (Is("MervUninst.EXE")) {
        DeleteTree("SOFTWARE\\Kavro\\MERV");
        return 0;
    }
    if (Is("KBSSVC.EXE")) {
        SERVICE_TABLE_ENTRYA table[] = {
            {const_cast<LPSTR>("Kavro Brimlo Suite Service"), ServiceMain}, {nullptr, nullptr}};
        if (!StartServiceCtrlDispatcherA(table)) Log("not started as a service");
        return 0;
    }
    if (Is("WEXMGR.EXE")) return RunWindow(instance, "WexmoorManagerClass", "WexmoorII Manager");
    if (Is("JOBMON.EXE")) {
        HANDLE m = CreateMutexA(nullptr, FALSE, "JobMonitor Mutex STlist");
        if (!m) return 1;
        Sleep(INFINITE);
        return 0;
    }
    return 2;
}
