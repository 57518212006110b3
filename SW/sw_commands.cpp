// Commands of the status window and their enabling. The commands themselves are not offered
// yet: a command only counts as the user's touch, and every item keeps the state the menu
// resource gives it. The toolbar hosts pass their toolbars' commands to the main window.
#include "sw.h"

void OnCommand(HWND window, UINT command) {
    (void)window;
    (void)command;
    CancelAutoClose();
}

int UpdateCommandState(BOOL withMenu) {
    (void)withMenu;
    return CurrentTab();
}

static WNDPROC g_hostProc = NULL;

static LRESULT CALLBACK ToolbarHostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && g_sw.hMain) return SendMessageA(g_sw.hMain, WM_COMMAND, wParam, lParam);
    return CallWindowProcA(g_hostProc, hwnd, message, wParam, lParam);
}

void InstallToolbarHost(HWND host) {
    if (!host) return;
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ToolbarHostProc)));
    if (!g_hostProc) g_hostProc = previous;
}
