// ZQR4WSWA.EXE "=D<printer> =P<port> =L<mode>": the status window of one printer. The start-up
// order, the message loop and the clean-up after it.
#include "status_manager_names.h"
#include "sw.h"

// Reads the printer's driver (level 3) and tells whether it is one of the family.
static BOOL PrinterHasFamilyDriver() {
    // The first call passes no buffer and only asks for the size; if it stays 0 there is no driver
    // record to test and the printer counts as outside the family.
    DWORD needed = 0;
    GetPrinterDriverA(g_sw.hPrinter, NULL, 3, NULL, 0, &needed);
    if (needed == 0) return FALSE;
    BYTE* driver = static_cast<BYTE*>(StatusAlloc(needed));
    // The record is tested only after the second call has filled it, so a failed allocation or
    // read also gives FALSE. Its strings lie in the same buffer, which is why the buffer is freed
    // only after the test.
    BOOL family = driver && GetPrinterDriverA(g_sw.hPrinter, NULL, 3, driver, needed, &needed) &&
                  IsFamilyDriver(reinterpret_cast<DRIVER_INFO_3A*>(driver));
    StatusFree(driver);
    return family;
}

// The window's place in the z-order, hidden and without activation.
static void PlaceInZOrder(HWND window) {
    // Always-on-top wins over noActivate. With neither set, HWND_NOTOPMOST puts the window above
    // the ordinary ones.
    HWND after = g_sw.alwaysOnTop ? HWND_TOPMOST : g_sw.noActivate ? HWND_BOTTOM : HWND_NOTOPMOST;
    SetWindowPos(window, after, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_HIDEWINDOW);
}

static void ShowAtStart(HWND window, int showCommand) {
    DWORD showing = 1;
    ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswShowing, &showing, 1);
    g_sw.showing = showing;
    ShowWindow(window, showCommand);
    // These two launch modes bring the window up in front and skip the minimised start below.
    if (g_sw.launchMode == LAUNCH_MODE_USER || g_sw.launchMode == LAUNCH_MODE_LAUNCHER) {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        return;
    }
    ShowWindow(window, SW_HIDE);
    // Only the exact value 1 gives a minimised window without focus; with another value the window
    // stays hidden.
    if (showing == 1) {
        if (g_sw.display.windowIcon)
            SendMessageA(window, WM_SETICON, ICON_BIG,
                         reinterpret_cast<LPARAM>(g_sw.display.windowIcon));
        ShowWindow(window, SW_SHOWMINNOACTIVE);
    }
}

// Registers with the status manager and asks for the first status.
static BOOL Register(HWND window) {
    // Success needs a context as well as a TRUE result. On failure WinMain sets the exit code to 1
    // but still enters the message loop, so the process ends only once a quit message arrives.
    if (!g_sw.psm.OpenPrinter(window, g_sw.printerName, g_sw.port, &g_sw.context) ||
        !g_sw.context) {
        g_sw.context = NULL;
        SendMessageA(window, kPswMsgClose, 0, 0);
        return FALSE;
    }
    // A record already held makes the request needless. The window is tested after the call
    // because it may be gone by then, and a timer must not be set on it.
    if (!g_sw.record && !g_sw.psm.GetPrinterStatus(g_sw.context, TRUE) && IsWindow(window)) {
        SetTimer(window, SW_TIMER_STATUS_RETRY, kStatusRetryMs, NULL);
        g_sw.retryTimer = TRUE;
    }
    if (!g_sw.context) return TRUE;  // closed while it answered
    g_sw.psm.JobRequest(g_sw.context, 0x80E, 0);
    SendMessageA(window, kPswMsgLaunchMode, g_sw.launchMode, 0);
    // SendMessageA returns only after the handler has run, and the handler may close the context,
    // so it is tested again before each further use.
    if (g_sw.context) g_sw.psm.JobRequest(g_sw.context, 0x80C, 0);
    DeviceConfigRecord config;
    if (g_sw.context) ReadDeviceConfig(&config);
    return TRUE;
}

static void RunMessageLoop() {
    g_sw.hAccel = LoadAcceleratorsA(g_sw.hInstance, kSwAccelerators);
    UpdateCommandState(TRUE);
    MSG msg;
    // GetMessageA returns 0 for the quit message and -1 on an error; the comparison ends the loop
    // on both.
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        if (g_sw.hMain && g_sw.hAccel && TranslateAcceleratorA(g_sw.hMain, g_sw.hAccel, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    g_sw.hInstance = instance;
    // Without a taskbar window the program ends at once, before anything needs cleaning up.
    if (!FindWindowA(kTaskbarWindowClass, NULL)) return 0;
    WORD parsed = ParseCommandLine(GetCommandLineA());
    // An incomplete command line is still accepted when both the printer name and the port were
    // found in it.
    if (parsed != SW_PARSE_COMPLETE && (!g_sw.printerName[0] || !g_sw.port[0])) {
        if (g_sw.hPrinter) ClosePrinter(g_sw.hPrinter);
        return 0;
    }
    // The lock does not exist yet at this point, so the printer handle is the only thing to
    // release.
    if (!AcquirePrinterMutex()) {
        if (g_sw.hPrinter) ClosePrinter(g_sw.hPrinter);
        return 0;
    }
    InitializeCriticalSection(&g_sw.pictureLock);
    // Raised only once the lock exists and lowered before it is deleted, so the flag never vouches
    // for a dead lock.
    g_sw.pictureLockReady = TRUE;
    if (!g_sw.hPrinter &&
        (!OpenPrinterA(g_sw.printerName, &g_sw.hPrinter, NULL) || !g_sw.hPrinter)) {
        g_sw.hPrinter = NULL;
    } else {
        DWORD setFocus = 0;
        ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswSetFocus, &setFocus, 0);
        g_sw.noActivate = setFocus == 0;
        if (PrinterHasFamilyDriver()) {
            CopyText(g_sw.windowTitle, sizeof g_sw.windowTitle, g_sw.printerName);
            WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswIsQuitDuringPrinting, 0);
            INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
            InitCommonControlsEx(&controls);
            HWND window = NULL;
            // The window is created only after the modules are bound. UnbindModules runs on both
            // paths, so it has to cope with a binding that failed part way.
            if (!BindModules() || !(window = CreateMainWindow())) {
                g_sw.exitCode = 1;
            } else {
                UpdateCommandState(TRUE);
                ComposeStatusMessage();
                PlaceInZOrder(window);
                ShowAtStart(window, showCommand);
                UpdateSettingsMenuRights(g_sw.printerName);
                if (!Register(window)) g_sw.exitCode = 1;
                RunMessageLoop();
            }
            UnbindModules();
        }
    }
    if (g_sw.hPrinter) ClosePrinter(g_sw.hPrinter);
    g_sw.hPrinter = NULL;
    g_sw.pictureLockReady = FALSE;
    DeleteCriticalSection(&g_sw.pictureLock);
    ReleasePrinterMutex();
    // This must follow ReleasePrinterMutex: a new process started earlier could fail in
    // AcquirePrinterMutex and leave at once.
    if (g_sw.relaunch) {
        g_sw.relaunch = FALSE;
        RelaunchStatusWindow();
    }
    return g_sw.exitCode;
}
