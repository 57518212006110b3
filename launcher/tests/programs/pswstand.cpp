// PSWSTAND.EXE: stands in for the status window in the launcher's tests. "/closing PRINTER"
// shows a window of the status window's class titled with the printer whose GWL_USERDATA is
// 1, as a status window's is while it closes. In a build without the status window it is
// installed as "ZQR4WSWA.EXE": started the way the status manager starts the status window
// ("=DPRINTER =PPORT =LMODE"), it shows such a window for the printer, not closing. WM_CLOSE
// ends it.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

const char kStatusWindowClass[] = "PSWZQR4WWindowClass";

// The printer of "=D<printer> =P<port> =L<mode>", or of "/closing <printer>".
std::string PrinterOf(const std::string& line, bool* closing) {
    const std::string option = "/closing ";
    *closing = line.compare(0, option.size(), option) == 0;
    if (*closing) return line.substr(option.size());
    size_t from = line.find("=D"), to = line.rfind(" =P");
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    return line.substr(from + 2, to - from - 2);
}

LRESULT CALLBACK StandInProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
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

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    bool closing = false;
    std::string printer = PrinterOf(commandLine ? commandLine : "", &closing);
    if (printer.empty()) return 2;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = StandInProc;
    wc.hInstance = instance;
    wc.lpszClassName = kStatusWindowClass;
    if (!RegisterClassA(&wc)) return 1;
    HWND window = CreateWindowExA(0, kStatusWindowClass, printer.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                  300, 200, NULL, NULL, instance, NULL);
    if (!window) return 1;
    if (closing) SetWindowLongA(window, GWL_USERDATA, 1);
    ShowWindow(window, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
