// Binding the extension monitor "ZQR4WEMA.DLL" to a port entry: load it for the entry, let
// EMON_Init fill the entry's table, and open the printer's device through the port manager's
// handle and table. Binding calls into the extension monitor, so it runs outside the lock; a
// flag on the entry keeps two threads from binding one entry at once.
#include "sm_internal.h"

#include <cstring>

namespace {

const DWORD kBindWaitMs = 10;
const DWORD kBindWaitMaxMs = 30000;

BOOL LoadExtMonitor(SplPortEntry* entry) {
    if (!entry->hLibrary) entry->hLibrary = LoadLibraryA(kExtMonitorFileName);
    if (!entry->hLibrary) return FALSE;
    if (HasRequiredExtMonitorSlots(entry->Table)) return TRUE;
    PFN_EMON_INIT init = reinterpret_cast<PFN_EMON_INIT>(
        reinterpret_cast<void*>(GetProcAddress(entry->hLibrary, kExtMonitorInitName)));
    if (init && init(kFamilyMonitorKey, &entry->Table) && HasRequiredExtMonitorSlots(entry->Table))
        return TRUE;
    std::memset(&entry->Table, 0, sizeof entry->Table);
    FreeLibrary(entry->hLibrary);
    entry->hLibrary = NULL;
    return FALSE;
}

BOOL OpenEntryDevice(SplPortEntry* entry, LPCSTR printer, LPCSTR port, HANDLE hPort,
                     LPMONITOR pMonitor) {
    if (entry->hDevice) return TRUE;
    SmEntryClear(entry, SPL_ENTRY_CLOSING);
    if (entry->Table.pfnOpen(const_cast<LPSTR>(port), hPort, pMonitor, &entry->hDevice, entry,
                             OnExtMonitorStatus, entry->pPrinterName))
        return TRUE;
    entry->hDevice = NULL;
    SmEntrySet(entry, SPL_ENTRY_CLOSING);
    return FALSE;
}

}  // namespace

BOOL BindExtMonitor(SplPortEntry* entry, LPCSTR printer, LPCSTR port, HANDLE hPort,
                    LPMONITOR pMonitor) {
    if (!entry) return FALSE;
    for (DWORD waited = 0; !SmEntryTrySet(entry, SPL_ENTRY_BINDING); waited += kBindWaitMs) {
        if (waited >= kBindWaitMaxMs) return FALSE;
        Sleep(kBindWaitMs);
    }
    BOOL bound = LoadExtMonitor(entry) && OpenEntryDevice(entry, printer, port, hPort, pMonitor);
    SmEntryClear(entry, SPL_ENTRY_BINDING);
    return bound;
}

void SmUnbindEntryLibrary(SplPortEntry* entry) {
    SmLock();
    HMODULE library = entry->hLibrary;
    entry->hLibrary = NULL;
    std::memset(&entry->Table, 0, sizeof entry->Table);
    SmUnlock();
    if (library) FreeLibrary(library);
}

BOOL SmLanguageMonitorLoaded(void) {
    return GetModuleHandleA(kLanguageMonitorFileName) != NULL;
}

void SmPinLibrary(void) {
    static volatile LONG pinned = 0;
    if (InterlockedExchange(&pinned, 1)) return;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(g_sm.hInstance, path, sizeof path);
    if (n && n < sizeof path) LoadLibraryA(path);
}
