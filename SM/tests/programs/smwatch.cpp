// SMWATCH.EXE PRINTER [=P PORT] [=H]: a stand-in status window for the remote reception
// scenarios. It makes a window of the status window's class titled with the printer, opens the
// printer with SmPsw_OpenPrinter (with the port when one is given) and appends one line per
// event to C:\SMWATCH.LOG. With =H it stops in its window procedure at the first status it is
// sent and never answers (a hung status window); it logs nothing then.
//   opened 1|0
//   status STATE JAM PRINTED     a status record (its display code, jam status, the current
//                                job's printed pages)
//   short CODE                   a short status
//   job RESULT                   after WM_APP+1 (wParam job code, lParam parameter)
//   dev8 RESULT LENGTH WORD1     after WM_APP+2 (wParam device code, lParam capacity):
//                                SmPsw_DeviceRequest
//   dev10 RESULT ERROR LENGTH WORD1
//                                after WM_APP+3 (the same): SmPsw_DeviceRequest2
//   polling RESULT               after WM_APP+4 (wParam 1 start, 0 stop)
//   renamed NAME                 the printer's new name (WM_COPYDATA code 3); the window takes
//                                it as its title and tells the library (SmPsw_ChangePrinterName)
//   closed                       the status manager closes the window (WM_USER+3): the
//                                printer is gone
// WM_CLOSE and WM_USER+3 close the printer and end the program.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "printer_status_record.h"
#include "short_status.h"
#include "spl_port_entry.h"
#include "status_manager_names.h"

namespace {

struct Context;
typedef BOOL(WINAPI* PFN_OPEN)(HWND, LPSTR, LPSTR, Context**);
typedef BOOL(WINAPI* PFN_CLOSE)(Context*);
typedef BOOL(WINAPI* PFN_JOB)(Context*, DWORD, DWORD);
typedef BOOL(WINAPI* PFN_DEV)(Context*, DWORD, LPVOID, DWORD, LPVOID, LPDWORD);
typedef BOOL(WINAPI* PFN_POLL)(Context*);
typedef BOOL(WINAPI* PFN_RENAME)(Context*, LPSTR);

const UINT kMsgJob = WM_APP + 1;
const UINT kMsgDevRegistry = WM_APP + 2;
const UINT kMsgDevShared = WM_APP + 3;
const UINT kMsgPolling = WM_APP + 4;

Context* g_context = NULL;
PFN_CLOSE g_close = NULL;
PFN_JOB g_job = NULL;
PFN_DEV g_dev = NULL;
PFN_DEV g_dev2 = NULL;
PFN_POLL g_start = NULL;
PFN_POLL g_stop = NULL;
PFN_RENAME g_rename = NULL;

void Log(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) return;
    if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
    line[n++] = '\n';
    HANDLE file = CreateFileA("C:\\SMWATCH.LOG", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    SetFilePointer(file, 0, NULL, FILE_END);
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(n), &written, NULL);
    CloseHandle(file);
}

template <typename T>
T Export(HMODULE library, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// A new name from another process: taken only when it ends within the data it came in.
void TakeNewName(HWND window, const COPYDATASTRUCT* copy) {
    const char* data = static_cast<const char*>(copy->lpData);
    const void* end = data ? std::memchr(data, '\0', copy->cbData) : NULL;
    if (!end || end == data) {
        Log("copy %lu %lu", static_cast<unsigned long>(copy->dwData),
            static_cast<unsigned long>(copy->cbData));
        return;
    }
    std::string name(data);
    Log("renamed %s", name.c_str());
    SetWindowTextA(window, name.c_str());
    if (g_context) g_rename(g_context, name.data());
}

void LogCopy(HWND window, const COPYDATASTRUCT* copy) {
    if (copy->dwData == kPswCopyNewName) {
        TakeNewName(window, copy);
    } else if (copy->dwData == kPswCopyShortStatus && copy->cbData >= sizeof(ShortStatus)) {
        ShortStatus s;
        std::memcpy(&s, copy->lpData, sizeof s);
        Log("short %lu", static_cast<unsigned long>(s.dwCode));
    } else if (copy->dwData == kPswCopyStatus && copy->cbData >= sizeof(PrinterStatusRecord)) {
        PrinterStatusRecord r;
        std::memcpy(&r, copy->lpData, sizeof r);
        Log("status %lu %lu %lu", static_cast<unsigned long>(r.dwPrinterStatus),
            static_cast<unsigned long>(r.dwJamStatus),
            static_cast<unsigned long>(r.CurrentJob.dwPrintedPages));
    } else {
        Log("copy %lu %lu", static_cast<unsigned long>(copy->dwData),
            static_cast<unsigned long>(copy->cbData));
    }
}

void DeviceRequest(BOOL shared, DWORD code, DWORD capacity) {
    static BYTE out[32768];
    std::memset(out, 0, sizeof out);
    DWORD length = capacity;
    SetLastError(0);
    BOOL ok = (shared ? g_dev2 : g_dev)(g_context, code, NULL, 0, out, &length);
    DWORD error = ok ? 0 : GetLastError();
    DWORD word1 = 0;
    std::memcpy(&word1, out + 4, 4);
    if (shared)
        Log("dev10 %d %lu %lu %lu", ok, static_cast<unsigned long>(error),
            static_cast<unsigned long>(length), static_cast<unsigned long>(word1));
    else
        Log("dev8 %d %lu %lu", ok, static_cast<unsigned long>(length),
            static_cast<unsigned long>(word1));
}

BOOL g_hang = FALSE;

LRESULT CALLBACK WatchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COPYDATA:
            if (g_hang) {
                HANDLE never = CreateEventA(NULL, TRUE, FALSE, NULL);
                WaitForSingleObject(never, INFINITE);
            }
            LogCopy(hwnd, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            return TRUE;
        case kPswMsgClose:
            Log("closed");
            DestroyWindow(hwnd);
            return 0;
        case kMsgJob:
            Log("job %d", g_job(g_context, static_cast<DWORD>(wParam), static_cast<DWORD>(lParam)));
            return 0;
        case kMsgDevRegistry:
        case kMsgDevShared:
            DeviceRequest(message == kMsgDevShared, static_cast<DWORD>(wParam),
                          static_cast<DWORD>(lParam));
            return 0;
        case kMsgPolling:
            Log("polling %d", (wParam ? g_start : g_stop)(g_context));
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            if (g_context) g_close(g_context);
            g_context = NULL;
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    std::string line = commandLine ? commandLine : "";
    std::string port;
    size_t option = line.find(" =");
    std::string printer = line.substr(0, option);
    while (option != std::string::npos) {
        size_t next = line.find(" =", option + 2);
        std::string value = line.substr(option + 3, next == std::string::npos ? next : next - option - 3);
        if (line.compare(option + 2, 1, "P") == 0) port = value;
        if (line.compare(option + 2, 1, "H") == 0) g_hang = TRUE;
        option = next;
    }
    while (!port.empty() && port.front() == ' ') port.erase(0, 1);
    while (!port.empty() && port.back() == ' ') port.pop_back();
    while (!printer.empty() && printer.back() == ' ') printer.pop_back();
    HMODULE library = LoadLibraryA(kStatusManagerFileName);
    if (!library) return 2;
    auto open = Export<PFN_OPEN>(library, "SmPsw_OpenPrinter");
    g_close = Export<PFN_CLOSE>(library, "SmPsw_ClosePrinter");
    g_job = Export<PFN_JOB>(library, "SmPsw_JobRequest");
    g_dev = Export<PFN_DEV>(library, "SmPsw_DeviceRequest");
    g_dev2 = Export<PFN_DEV>(library, "SmPsw_DeviceRequest2");
    g_start = Export<PFN_POLL>(library, "SmPsw_StartPolling");
    g_stop = Export<PFN_POLL>(library, "SmPsw_StopPolling");
    g_rename = Export<PFN_RENAME>(library, "SmPsw_ChangePrinterName");
    if (!open || !g_close || !g_job || !g_dev || !g_dev2 || !g_start || !g_stop || !g_rename)
        return 2;

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WatchProc;
    wc.hInstance = instance;
    wc.lpszClassName = kPswWindowClass;
    if (!RegisterClassA(&wc)) return 1;
    HWND window = CreateWindowExA(0, wc.lpszClassName, printer.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                  200, 100, NULL, NULL, instance, NULL);
    if (!window) return 1;
    BOOL opened = open(window, printer.data(), port.empty() ? NULL : port.data(), &g_context);
    Log("opened %d", opened);
    if (!opened) return 1;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
    FreeLibrary(library);
    return 0;
}
