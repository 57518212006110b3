// SWASTUB.EXE: installed as "ZQR4WSWA.EXE", it stands in for the status window in the status
// manager's tests. It records its command line and show command under HKEY_LOCAL_MACHINE
// "SOFTWARE\ZQR4WTest\SWASTUB" and counts its starts there. It makes a window of the status
// window's class titled with the printer of "=D", records
// the wParam of WM_USER+4 ("LaunchMessage") and the statuses it is sent ("Copies"), and ends
// on WM_CLOSE or after 20 s.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

HKEY OpenReport() {
    HKEY key = NULL;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZQR4WTest\\SWASTUB", 0, NULL, 0, KEY_ALL_ACCESS,
                    NULL, &key, NULL);
    return key;
}

void Report(const char* name, DWORD value) {
    HKEY key = OpenReport();
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

DWORD Reported(const char* name) {
    HKEY key = OpenReport();
    DWORD value = 0, cb = 4;
    RegQueryValueExA(key, name, NULL, NULL, reinterpret_cast<LPBYTE>(&value), &cb);
    RegCloseKey(key);
    return value;
}

// The printer of "=D<printer> =P<port> =L<mode>".
std::string PrinterOf(const std::string& line) {
    size_t from = line.find("=D"), to = line.find(" =P");
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    return line.substr(from + 2, to - from - 2);
}

LRESULT CALLBACK StubProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_USER + 4:
            Report("LaunchMessage", static_cast<DWORD>(wParam) + 100);
            return 0;
        case WM_COPYDATA:
            Report("Copies", Reported("Copies") + 1);
            return 0;
        case WM_TIMER:
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    HKEY key = OpenReport();
    if (!key) return 1;
    LPSTR line = GetCommandLineA();
    RegSetValueExA(key, "CommandLine", 0, REG_SZ, reinterpret_cast<const BYTE*>(line),
                   static_cast<DWORD>(std::strlen(line) + 1));
    RegCloseKey(key);
    Report("Show", static_cast<DWORD>(show));
    Report("Starts", Reported("Starts") + 1);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = StubProc;
    wc.hInstance = instance;
    wc.lpszClassName = "PSWZQR4WWindowClass";
    if (!RegisterClassA(&wc)) return 0;
    std::string printer = PrinterOf(line);
    HWND window = CreateWindowExA(0, wc.lpszClassName, printer.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                  200, 100, NULL, NULL, instance, NULL);
    if (!window) return 0;
    SetTimer(window, 1, 20000, NULL);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
