// TRAYPROBE.EXE: a program whose only window is hidden and never shown, with one
// notification-area icon (id 7, callback WM_APP+1, tip "トレイ"), as a tray program is.
//   - a left click on the icon opens its menu at the cursor with TPM_BOTTOMALIGN |
//     TPM_RIGHTALIGN after SetForegroundWindow on the hidden window: "A&&B" (100),
//     "使えない" (101, greyed), a separator, a long item (102), a checked one with its
//     accelerator text (103) and a sub-menu; the command picked becomes the window's
//     GWL_USERDATA;
//   - WM_APP+2 deletes the icon and adds it again;
//   - WM_APP+3 destroys the window without deleting the icon; the program runs on.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// A UTF-8 text of this source in the machine's code page, as a Japanese program holds it.
std::string Ansi(const char* utf8) {
    WCHAR wide[128];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 128);
    char text[256];
    int m = WideCharToMultiByte(CP_ACP, 0, wide, n, text, sizeof text, NULL, NULL);
    return m > 0 ? std::string(text) : std::string();
}

const UINT kCallback = WM_APP + 1;
const UINT kReAdd = WM_APP + 2;
const UINT kDestroy = WM_APP + 3;

NOTIFYICONDATAA Icon(HWND hwnd) {
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = 7;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kCallback;
    lstrcpynA(data.szTip, Ansi("トレイ").c_str(), sizeof data.szTip);
    return data;
}

void ShowMenu(HWND hwnd) {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 100, "A&&B");
    AppendMenuA(menu, MF_STRING | MF_GRAYED, 101, Ansi("使えない").c_str());
    AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuA(menu, MF_STRING, 102, Ansi("とても長い名前の項目がここにひとつあります").c_str());
    AppendMenuA(menu, MF_STRING | MF_CHECKED, 103, Ansi("チェック(&C)\tCtrl+K").c_str());
    HMENU more = CreatePopupMenu();
    AppendMenuA(more, MF_STRING, 104, Ansi("中").c_str());
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), Ansi("その他").c_str());
    POINT at = {};
    GetCursorPos(&at);
    SetForegroundWindow(hwnd);
    TrackPopupMenuEx(menu, TPM_BOTTOMALIGN | TPM_RIGHTALIGN, at.x, at.y, hwnd, NULL);
    PostMessageA(hwnd, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    NOTIFYICONDATAA icon = Icon(hwnd);
    switch (msg) {
        case kCallback:
            if (lparam == WM_LBUTTONDOWN) ShowMenu(hwnd);
            return 0;
        case WM_COMMAND:
            SetWindowLongA(hwnd, GWL_USERDATA, LOWORD(wparam));
            return 0;
        case kReAdd:
            Shell_NotifyIconA(NIM_DELETE, &icon);
            Shell_NotifyIconA(NIM_ADD, &icon);
            return 0;
        case kDestroy:
            DestroyWindow(hwnd);
            return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = instance;
    wc.lpszClassName = "TrayProbe";
    if (!RegisterClassA(&wc)) return 1;
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, NULL, NULL, instance, NULL);
    if (!hwnd) return 1;
    NOTIFYICONDATAA icon = Icon(hwnd);
    if (!Shell_NotifyIconA(NIM_ADD, &icon)) return 2;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
