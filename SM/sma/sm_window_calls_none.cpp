// Stand-in until the platform has windows and messages: there is no window to find, send to
// or close.
#include "sm_internal.h"

HWND SmFindStatusWindow(LPCSTR) {
    return NULL;
}

BOOL SmTaskbarExists(void) {
    return FALSE;
}

BOOL SmSendCopyData(HWND, ULONG_PTR, const void*, DWORD) {
    return FALSE;
}

BOOL SmPostMessage(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

LRESULT SmSendMessage(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

void SmCloseHiddenWindow(void) {}

DWORD WINAPI SmWindowThread(LPVOID) {
    // No window can be made: the thread ends, as when the hidden window cannot be created.
    if (g_sm.hWindowReady) SetEvent(g_sm.hWindowReady);
    return 0;
}
