// "ZQR4WSMA.DLL": the library's entry point and the spooler side's four exports, which the
// language monitor calls: start, open a printer's port, close a port, stop.
#include "sm_internal.h"

#include <cstdio>
#include <cstring>

namespace {

const DWORD kStartSettleMs = 500;
const DWORD kResyncWaitMs = 100;
const DWORD kResyncWaits = 10;
const DWORD kWindowThreadStopMs = 5000;

// The events are auto-reset, so one SetEvent releases a single waiter. A failed creation leaves
// NULL, which the SetEvent calls and CloseRpcEvent test for.
void CreateRpcEvents(void) {
    g_sm.hEventStart = CreateEventA(NULL, FALSE, FALSE, kRpcEventStart);
    g_sm.hEventStop = CreateEventA(NULL, FALSE, FALSE, kRpcEventStop);
    g_sm.hEventTerminate = CreateEventA(NULL, FALSE, FALSE, kRpcEventTerminate);
}

void CloseRpcEvent(HANDLE* event) {
    if (*event) CloseHandle(*event);
    *event = NULL;
}

// "ZQR4WRPA.BIN" ships with the family; the program runs as "ZQR4WRPA.EXE", which an
// existing copy keeps.
void CopyRpcServerProgram(void) {
    char systemDir[MAX_PATH];
    UINT n = GetSystemDirectoryA(systemDir, sizeof systemDir);
    // When the buffer is too small, GetSystemDirectoryA returns the size it needs, so a result of
    // sizeof systemDir or more means no path was stored.
    if (n == 0 || n >= sizeof systemDir) return;
    char from[MAX_PATH + 16], to[MAX_PATH + 16];
    std::snprintf(from, sizeof from, "%s%s", systemDir, kRpcServerShipped);
    std::snprintf(to, sizeof to, "%s%s", systemDir, kRpcServerProgram);
    CopyFileA(from, to, TRUE);
}

}  // namespace

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) SmProcessAttach(instance);
    if (reason == DLL_PROCESS_DETACH) SmProcessDetach();
    return TRUE;
}

extern "C" BOOL WINAPI SmSpl_Init(const ZolmonCallbacks* pCallbacks) {
    if (!pCallbacks) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A repeated call succeeds without starting anything again, and the callbacks it passes are
    // not taken over.
    if (g_sm.spoolerSide || g_sm.hWindowThread) return TRUE;
    CreateRpcEvents();
    // The structure is copied before the window thread exists, so that thread finds it filled and
    // the caller need not keep its own.
    g_sm.callbacks = *pCallbacks;
    // Manual reset keeps the event signaled for every later waiter; it must exist before the
    // thread that sets it.
    g_sm.hWindowReady = CreateEventA(NULL, TRUE, FALSE, NULL);
    g_sm.hWindowThread = CreateThread(NULL, 0, SmWindowThread, NULL, 0, NULL);
    if (!g_sm.hWindowThread) return FALSE;
    Sleep(kStartSettleMs);
    SmReadComputerIdentity();
    EnumFamilyPrinters();
    // Clients of a shared printer that watched it before this start hear from it again once
    // its device is open.
    SmAwaitDeviceForPushClients();
    CopyRpcServerProgram();
    Sleep(kStartSettleMs);
    StartRpcServerProcess();
    if (g_sm.rpcRunning && g_sm.hEventStart) SetEvent(g_sm.hEventStart);
    InterlockedExchange(&g_sm.spoolerSide, 1);
    return TRUE;
}

extern "C" BOOL WINAPI SmSpl_OpenPrinter(LPSTR pPrinterName, LPSTR pPortName, HANDLE hPort,
                                         LPMONITOR pMonitor, SplPortEntry** ppEntry) {
    if (!pPrinterName || !pPortName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SplOpenPrinter(pPrinterName, pPortName, hPort, pMonitor, ppEntry);
}

extern "C" BOOL WINAPI SmSpl_ClosePort(LPSTR pPortName) {
    if (!pPortName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SplClosePort(pPortName);
}

extern "C" BOOL WINAPI SmSpl_Terminate(void) {
    InterlockedExchange(&g_sm.terminating, 1);
    // Waits at most 10 times 100 ms, one second, for a running re-sync, then goes on regardless.
    for (DWORD i = 0; i < kResyncWaits && g_sm.resyncing; ++i) Sleep(kResyncWaitMs);
    // The head is fetched anew each round because the record just handled may not be followed; the
    // loop ends only if each call unlinks its record.
    for (SplPrinterRecord* r; (r = FirstPrinterRecord()) != NULL;) RemovePrinterAtTerminate(r);
    if (g_sm.hEventTerminate) SetEvent(g_sm.hEventTerminate);
    CloseRpcEvent(&g_sm.hEventStart);
    CloseRpcEvent(&g_sm.hEventStop);
    CloseRpcEvent(&g_sm.hEventTerminate);
    SmCloseHiddenWindow();
    // This only waits, so the window must be asked to close first. After 5 seconds the thread is
    // left running and the library pinned.
    StopThreadWait(&g_sm.hWindowThread, kWindowThreadStopMs);
    CloseRpcEvent(&g_sm.hWindowReady);
    g_sm.hWindow = NULL;
    return TRUE;
}
