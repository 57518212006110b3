// The window calls of status delivery: finding a printer's status window and the taskbar,
// and sending or posting to another process's window.
#include "sm_internal.h"

HWND SmFindStatusWindow(LPCSTR printer) {
    return printer ? FindWindowA(kPswWindowClass, printer) : NULL;
}

BOOL SmTaskbarExists(void) {
    return FindWindowA(kTaskbarWindowClass, NULL) != NULL;
}

BOOL SmSendCopyData(HWND window, ULONG_PTR code, const void* data, DWORD cb) {
    COPYDATASTRUCT copy;
    copy.dwData = code;
    copy.cbData = cb;
    copy.lpData = const_cast<void*>(data);
    SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    return TRUE;
}

BOOL SmPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(window, message, wParam, lParam);
}

LRESULT SmSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(window, message, wParam, lParam);
}

void SmCloseHiddenWindow(void) {
    // Only the window's own thread may destroy it: ask that thread to, which ends its loop.
    if (g_sm.hWindow) PostMessageA(g_sm.hWindow, WM_CLOSE, 0, 0);
}
