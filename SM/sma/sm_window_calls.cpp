// The window calls of status delivery: finding a printer's status window and the taskbar,
// and sending or posting to another process's window.
#include "sm_internal.h"

HWND SmFindStatusWindow(LPCSTR printer) {
    return printer ? FindWindowA(kPswWindowClass, printer) : NULL;
}

BOOL SmTaskbarExists(void) {
    return FindWindowA(kTaskbarWindowClass, NULL) != NULL;
}

// A request to the spooler side's hidden window, from the caller's own thread. No time-out:
// the sender goes on handling what is sent to it meanwhile (the status the request sends
// back to its window, a nested send of the hidden window), and the hidden window's own sends
// to status windows are bounded (SmSendToStatusWindow), so it answers once its request is
// done.
BOOL SmSendCopyData(HWND window, ULONG_PTR code, const void* data, DWORD cb) {
    COPYDATASTRUCT copy;
    copy.dwData = code;
    copy.cbData = cb;
    copy.lpData = const_cast<void*>(data);
    SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    return TRUE;
}

// A status window that does not answer within this time loses what it was sent, and gets the
// next one; one that has not pumped for 5 s (hung) loses it at once. The sender is the hidden
// window's thread, a status callback or a client's reader, which serve other windows too. The
// time is long enough for a window that is busy painting on a slow or loaded computer, whose
// lost status an idle printer would not send again.
const UINT kStatusWindowAnswerMs = 10000;

BOOL SmSendToStatusWindow(HWND window, ULONG_PTR code, const void* data, DWORD cb) {
    COPYDATASTRUCT copy;
    copy.dwData = code;
    copy.cbData = cb;
    copy.lpData = const_cast<void*>(data);
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                               SMTO_ABORTIFHUNG, kStatusWindowAnswerMs, &result)
               ? TRUE
               : FALSE;
}

// A message to a status window (its launch mode), bounded as its statuses are.
BOOL SmSendStatusWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG,
                               kStatusWindowAnswerMs, &result)
               ? TRUE
               : FALSE;
}

BOOL SmPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(window, message, wParam, lParam);
}

// WM_USER+100 to the hidden window; bounded as its requests are (the start of the remote
// status server waits at most its tries).
LRESULT SmSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(window, message, wParam, lParam);
}

void SmCloseHiddenWindow(void) {
    // Only the window's own thread may destroy it: ask that thread to, which ends its loop.
    if (g_sm.hWindow) PostMessageA(g_sm.hWindow, WM_CLOSE, 0, 0);
}
