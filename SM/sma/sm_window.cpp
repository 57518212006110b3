// The spooler side's hidden window "ZQR4WSMWindow": other processes find it through the
// published "LP Window handle" and send it their requests; its thread owns it from creation
// to destruction and serves every request and message one at a time.
#include "sm_internal.h"

#ifndef WM_POWERBROADCAST
#define WM_POWERBROADCAST 0x0218
#endif
#ifndef PBT_APMSUSPEND
#define PBT_APMSUSPEND 0x0004
#endif
#ifndef PBT_APMRESUMESUSPEND
#define PBT_APMRESUMESUSPEND 0x0007
#endif
#ifndef WM_DEVICECHANGE
#define WM_DEVICECHANGE 0x0219
#endif
#ifndef ENDSESSION_LOGOFF
#define ENDSESSION_LOGOFF 0x80000000
#endif

namespace {

// Other processes find the window through its handle, 4 binary bytes.
BOOL PublishWindowHandle(HWND window) {
    DWORD handle = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window));
    return WriteFamilyMonitorValue(kHiddenWindowValue, REG_BINARY, &handle, sizeof handle);
}

LRESULT CALLBACK SmWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COPYDATA: {
            const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (copy) DispatchCopyData(copy->dwData, copy->lpData, copy->cbData);
            return 0;
        }
        case kSmMsgStartRpcServer:
            OnStartRpcServerMessage();
            return 0;
        case kSmMsgStopRpcServer:
            OnStopRpcServerMessage();
            return 0;
        case WM_POWERBROADCAST:
            if (wParam == PBT_APMSUSPEND || wParam == PBT_APMRESUMESUSPEND)
                OnPowerBroadcast(wParam == PBT_APMRESUMESUSPEND);
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_DEVICECHANGE:
            UpdateEveryPrinterShare();
            return 0;
        case WM_DEVMODECHANGE:
            UpdatePrinterShare(FindPrinterRecord(reinterpret_cast<LPCSTR>(lParam)));
            return 0;
        case WM_SETTINGCHANGE:
            OnSettingChange(reinterpret_cast<LPCSTR>(lParam));
            return 0;
        case WM_ENDSESSION:
            if (!wParam || (static_cast<DWORD>(lParam) & ENDSESSION_LOGOFF))
                return DefWindowProcA(window, message, wParam, lParam);
            OnEndSession();
            return 0;
        case WM_TIMER:
            // The timer runs for the window's life: it also sends a status again to a window
            // that missed it.
            if (wParam == kDeviceWatchTimer) {
                SmRetryAwaitedDevices();
                SmResendOwedStatuses();
            }
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

DWORD WINAPI SmWindowThread(LPVOID) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = SmWindowProc;
    windowClass.hInstance = g_sm.hInstance;
    windowClass.lpszClassName = kSmWindowClass;
    HWND window = NULL;
    if (RegisterClassA(&windowClass)) {
        window =
            CreateWindowExA(0, kSmWindowClass, kSmWindowTitle, WS_OVERLAPPEDWINDOW | WS_DISABLED, 0,
                            0, 0, 0, NULL, NULL, g_sm.hInstance, NULL);
        if (window && !PublishWindowHandle(window)) {
            DestroyWindow(window);
            window = NULL;
        }
    }
    g_sm.hWindow = window;
    if (g_sm.hWindowReady) SetEvent(g_sm.hWindowReady);
    // Windows that register while SmSpl_Init runs, and the clients of the shared printers it
    // finds, wait for their devices until the start has finished.
    if (window) SmArmDeviceWatch();
    if (window) {
        MSG message;
        while (GetMessageA(&message, NULL, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    g_sm.hWindow = NULL;
    UnregisterClassA(kSmWindowClass, g_sm.hInstance);
    return 0;
}
