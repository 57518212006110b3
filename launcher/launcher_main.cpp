// ZQR4WLAA.EXE: the status window launcher. It runs once per computer (a second start makes
// the first put its icon back and ends), has one hidden window that owns the notification-area
// icon, and asks the spooler side's status manager to start the remote status server when it
// starts. It reads no command line and shows no message.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "hidden_window.h"
#include "launcher_internal.h"
#include "launcher_names.h"
#include "launcher_resources.h"
#include "status_manager_names.h"

namespace {

const char kFallbackTip[] = "Printer Status Window";
const char kFallbackExitText[] = "Exit all Printer Status Window";
const int kIconSize = 16;

HINSTANCE g_instance = NULL;
HICON g_icon = NULL;
LauncherMenu g_menu = {};  // the popup shown last

NOTIFYICONDATAA IconData(HWND window) {
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kLauncherIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kLauncherMsgIcon;
    data.hIcon = g_icon;
    if (LoadStringA(g_instance, IDS_LAUNCHER_TIP, data.szTip, sizeof data.szTip) <= 0)
        lstrcpynA(data.szTip, kFallbackTip, sizeof data.szTip);
    return data;
}

void AddIcon(HWND window) {
    NOTIFYICONDATAA data = IconData(window);
    Shell_NotifyIconA(NIM_ADD, &data);
}

void DeleteIcon(HWND window) {
    NOTIFYICONDATAA data = IconData(window);
    Shell_NotifyIconA(NIM_DELETE, &data);
}

void StartRemoteStatusServer() {
    HWND hidden = ReadPublishedHiddenWindow();
    if (hidden) SendMessageA(hidden, kSmMsgStartRpcServer, 0, 0);
}

void ShowMenu(HWND window, BOOL printers) {
    POINT at = {};
    GetCursorPos(&at);
    BOOL made;
    if (printers) {
        made = BuildPrinterMenu(&g_menu);
    } else {
        char exitText[kMenuTextSize];
        if (LoadStringA(g_instance, IDS_LAUNCHER_EXIT, exitText, sizeof exitText) <= 0)
            lstrcpynA(exitText, kFallbackExitText, sizeof exitText);
        made = BuildExitMenu(&g_menu, exitText);
    }
    if (!made) return;
    // The menu closes when the user clicks elsewhere only while this window is in front.
    SetForegroundWindow(window);
    TrackPopupMenuEx(g_menu.menu, TPM_BOTTOMALIGN | TPM_RIGHTALIGN, at.x, at.y, window, NULL);
    PostMessageA(window, WM_NULL, 0, 0);
}

void OnIconMessage(HWND window, LPARAM mouse) {
    if (mouse == WM_LBUTTONDOWN)
        ShowMenu(window, TRUE);
    else if (mouse == WM_RBUTTONDOWN)
        ShowMenu(window, FALSE);
}

void OnCommand(HWND window, UINT command) {
    if (command == kExitCommand) {
        DestroyWindow(window);
        return;
    }
    LPCSTR printer = PrinterOfCommand(&g_menu, command);
    if (printer) ShowStatusWindow(printer);
}

LRESULT CALLBACK LauncherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            AddIcon(window);
            StartRemoteStatusServer();
            return 0;
        case kLauncherMsgIcon:
            OnIconMessage(window, lParam);
            return 0;
        case WM_COMMAND:
            OnCommand(window, LOWORD(wParam));
            return 0;
        case kLauncherMsgQuit:
            DestroyWindow(window);
            return 0;
        case kLauncherMsgReAddIcon:
            DeleteIcon(window);
            AddIcon(window);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) != SC_CLOSE) break;
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            DeleteIcon(window);
            FreeLauncherMenu(&g_menu);
            UnbindStatusManager();
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A launcher already runs: it puts its icon back; this one ends.
void WakeFirstLauncher() {
    HWND first = FindWindowA(kLauncherWindowClass, NULL);
    if (first) SendMessageA(first, kLauncherMsgReAddIcon, 0, 0);
}

HWND CreateLauncherWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = LauncherWindowProc;
    wc.hInstance = g_instance;
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kLauncherWindowClass;
    if (!RegisterClassA(&wc)) return NULL;
    return CreateWindowExA(0, kLauncherWindowClass, "", 0, 0, 0, 0, 0, NULL, NULL, g_instance,
                           NULL);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    g_instance = instance;
    InitCommonControls();

    HANDLE other = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kLauncherMutex);
    if (other || GetLastError() == ERROR_ACCESS_DENIED) {
        WakeFirstLauncher();
        if (other) CloseHandle(other);
        return 0;
    }
    SECURITY_ATTRIBUTES security = {sizeof security, NULL, TRUE};
    HANDLE mutex = CreateMutexA(&security, TRUE, kLauncherMutex);
    if (!mutex) return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another launcher made the mutex after this one looked for it: that one runs.
        CloseHandle(mutex);
        WakeFirstLauncher();
        return 0;
    }

    g_icon = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(IDI_LAUNCHER), IMAGE_ICON, kIconSize, kIconSize, 0));
    int exitCode = 0;
    if (CreateLauncherWindow()) {
        MSG msg;
        BOOL got;
        while ((got = GetMessageA(&msg, NULL, 0, 0)) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (got == 0) exitCode = static_cast<int>(msg.wParam);
    }
    if (g_icon) DestroyIcon(g_icon);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return exitCode;
}
