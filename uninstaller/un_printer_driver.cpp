// The printer-and-driver removal of UninstallLevel "1", and the flush of queued input that
// it and the Delete button use while they work. The removal itself comes later; until then a
// printer is reported as not removed.
#include "uninst.h"

int Tool_DeletePrinterAndDriver(CCleanupProgressDlg*, LPCSTR, int) {
    return kRemoveFailed;
}

LRESULT FlushInputMessages() {
    // Keys and left clicks queued while the program works would press the dialog's buttons:
    // they are dropped unhandled; then the rest of the queue is handled.
    MSG msg;
    for (int n = 0; n < 1002 && PeekMessageA(&msg, nullptr, 0x100, 0x109, PM_REMOVE); ++n) {
    }
    for (int n = 0; n < 1002 && PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, PM_REMOVE); ++n) {
    }
    LRESULT result = 0;
    for (int n = 0; n < 1002 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        TranslateMessage(&msg);
        result = DispatchMessageA(&msg);
    }
    return result;
}

void PumpWaitingMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
