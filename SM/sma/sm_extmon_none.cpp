// Stand-in until the platform loads libraries: no extension monitor can be bound, and
// nothing is loaded that could be freed or pinned.
#include "sm_internal.h"

BOOL BindExtMonitor(SplPortEntry*, LPCSTR, LPCSTR, HANDLE, LPMONITOR) {
    return FALSE;
}

void SmUnbindEntryLibrary(SplPortEntry* entry) {
    if (entry) entry->hLibrary = NULL;
}

BOOL SmLanguageMonitorLoaded(void) {
    return FALSE;
}

void SmPinLibrary(void) {}
