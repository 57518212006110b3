// ZQR4WLMA.DLL's entry: InitializeMonitorEx binds the status manager and the port manager and
// fills the spooler's monitor table; DllEntryPoint keeps the monitor lock and stops everything
// at process detach; the job-watch thread looks at every live job once a second.
#include <string.h>

#include "lm_internal.h"

static CRITICAL_SECTION g_Lock;

void LmLock(void) {
    EnterCriticalSection(&g_Lock);
}

void LmUnlock(void) {
    LeaveCriticalSection(&g_Lock);
}

static ZolmonCallbacks g_Callbacks = {ZOLMON_DeleteJob, ZOLMON_DeletePrinter,
                                      ZOLMON_PrinterNameChange};

// ---------------------------------------------------------------- job-watch thread

static DWORD WINAPI JobWatchThread(LPVOID pParam) {
    while (InterlockedCompareExchange(&g_Lm.bWatchRunning, 0, 0)) {
        LmWatchJobsOnce();
        WaitForSingleObject(g_Lm.hWakeEvent, 1000);
    }
    return 0;
}

static BOOL StartJobWatch(void) {
    g_Lm.hWakeEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!g_Lm.hWakeEvent) return FALSE;
    InterlockedExchange(&g_Lm.bWatchRunning, 1);
    DWORD id;
    g_Lm.hWatchThread = CreateThread(NULL, 0, JobWatchThread, NULL, 0, &id);
    if (g_Lm.hWatchThread) return TRUE;
    InterlockedExchange(&g_Lm.bWatchRunning, 0);
    CloseHandle(g_Lm.hWakeEvent);
    g_Lm.hWakeEvent = NULL;
    return FALSE;
}

// The event is closed only once the thread has ended: a thread left running still waits on it.
static BOOL StopJobWatch(DWORD dwTimeout) {
    if (!g_Lm.hWatchThread) return TRUE;
    InterlockedExchange(&g_Lm.bWatchRunning, 0);
    SetEvent(g_Lm.hWakeEvent);
    BOOL ended = WaitForSingleObject(g_Lm.hWatchThread, dwTimeout) == WAIT_OBJECT_0;
    CloseHandle(g_Lm.hWatchThread);
    g_Lm.hWatchThread = NULL;
    if (ended) {
        CloseHandle(g_Lm.hWakeEvent);
        g_Lm.hWakeEvent = NULL;
    }
    return ended;
}

// ---------------------------------------------------------------- libraries

static void FreeStatusManager(void) {
    if (g_Lm.hStatusManager) LmFreeLibrary(g_Lm.hStatusManager);
    g_Lm.hStatusManager = NULL;
    g_Lm.pfnSmSplInit = NULL;
    g_Lm.pfnSmSplOpenPrinter = NULL;
    g_Lm.pfnSmSplClosePort = NULL;
    g_Lm.pfnSmSplTerminate = NULL;
}

static void FreePortManager(void) {
    if (g_Lm.hPortManager) LmFreeLibrary(g_Lm.hPortManager);
    g_Lm.hPortManager = NULL;
    memset(&g_Lm.PortManager, 0, sizeof(g_Lm.PortManager));
}

// An export as a plain function pointer, to be cast to its own type.
typedef void (*LmAnyFunction)(void);
static LmAnyFunction Export(HMODULE h, LPCSTR pName) {
    return (LmAnyFunction)LmGetProcAddress(h, pName);
}

static BOOL LoadStatusManager(void) {
    HMODULE h = LmLoadLibrary(kStatusManagerFileName);
    if (!h) return FALSE;
    g_Lm.hStatusManager = h;
    g_Lm.pfnSmSplInit = (PFN_SMSPL_INIT)Export(h, "SmSpl_Init");
    g_Lm.pfnSmSplOpenPrinter = (PFN_SMSPL_OPENPRINTER)Export(h, "SmSpl_OpenPrinter");
    g_Lm.pfnSmSplClosePort = (PFN_SMSPL_CLOSEPORT)Export(h, "SmSpl_ClosePort");
    g_Lm.pfnSmSplTerminate = (PFN_SMSPL_TERMINATE)Export(h, "SmSpl_Terminate");
    if (g_Lm.pfnSmSplInit && g_Lm.pfnSmSplOpenPrinter && g_Lm.pfnSmSplClosePort &&
        g_Lm.pfnSmSplTerminate)
        return TRUE;
    FreeStatusManager();
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

static BOOL LoadPortManager(void) {
    HMODULE h = LmLoadLibrary("ZQR4WPTA.DLL");
    if (!h) return FALSE;
    g_Lm.hPortManager = h;
    PFN_INITIALIZEMONITOREX init = (PFN_INITIALIZEMONITOREX)Export(h, "InitializeMonitorEx");
    if (!init) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return init(g_Lm.pRegistryRoot, &g_Lm.PortManager);
}

static void FreeRegistryRoot(void) {
    LmFree(g_Lm.pRegistryRoot);
    g_Lm.pRegistryRoot = NULL;
}

// A failure after the job-watch thread started stops and joins it before the libraries go, so
// no code of this library runs on once the spooler unloads it.
static BOOL FailInitialization(void) {
    DWORD error = GetLastError();
    StopJobWatch(INFINITE);
    FreeStatusManager();
    FreePortManager();
    FreeRegistryRoot();
    SetLastError(error);
    return FALSE;
}

LM_EXPORT BOOL WINAPI InitializeMonitorEx(LPSTR pRegistryRoot, LPMONITOR pMonitor) {
    if (!pMonitor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!LoadStatusManager()) return FALSE;
    if (!StartJobWatch()) {
        DWORD error = GetLastError();
        FreeStatusManager();
        SetLastError(error);
        return FALSE;
    }
    if (pRegistryRoot && *pRegistryRoot) {
        g_Lm.pRegistryRoot = LmCopyString(pRegistryRoot);
        if (!g_Lm.pRegistryRoot) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FailInitialization();
        }
    }
    if (!LoadPortManager()) return FailInitialization();
    if (!g_Lm.pfnSmSplInit(&g_Callbacks)) return FailInitialization();
    LmFillMonitorTable(pMonitor);
    return TRUE;
}

LM_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_Lm.hModule = (HMODULE)hInstance;
        InitializeCriticalSection(&g_Lock);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        BOOL stopped = StopJobWatch(10000);
        if (g_Lm.hStatusManager) g_Lm.pfnSmSplTerminate();
        FreeStatusManager();
        FreePortManager();
        FreeRegistryRoot();
        if (stopped) DeleteCriticalSection(&g_Lock);  // a thread left running may still take it
    }
    return TRUE;
}
