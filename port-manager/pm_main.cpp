// ZQR4WPTA.DLL's entry: PM_Init (also exported as InitializeMonitorEx, the name the language
// monitor looks up) fills the port manager's monitor table; DllEntryPoint keeps the port lock
// and closes what is still open at process detach.
#include "pm_internal.h"

PM_EXPORT BOOL WINAPI PM_Init(LPSTR pRegistryRoot, LPMONITOR pMonitor) {
    if (!pMonitor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!PmKeepRegistryRoot(pRegistryRoot)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    PmFillMonitorTable(pMonitor);
    return TRUE;
}

PM_EXPORT BOOL WINAPI InitializeMonitorEx(LPSTR pRegistryRoot, LPMONITOR pMonitor) {
    return PM_Init(pRegistryRoot, pMonitor);
}

PM_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    if (dwReason == DLL_PROCESS_ATTACH)
        PmStartup();
    else if (dwReason == DLL_PROCESS_DETACH)
        PmShutdown();
    return TRUE;
}
