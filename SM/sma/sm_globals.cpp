// Process-wide state of the status manager: the one lock, this computer's name and code page,
// and the cooperative stop of the library's own threads.
#include "sm_internal.h"

#include <cstring>

SmGlobals g_sm;

void SmProcessAttach(HINSTANCE instance) {
    if (!g_sm.lockReady) {
        InitializeCriticalSection(&g_sm.lock);
        g_sm.lockReady = TRUE;
    }
    g_sm.hInstance = instance;
}

void SmProcessDetach(void) {
    if (!g_sm.lockReady) return;
    DeleteCriticalSection(&g_sm.lock);
    g_sm.lockReady = FALSE;
}

void SmLock(void) {
    EnterCriticalSection(&g_sm.lock);
}

void SmUnlock(void) {
    LeaveCriticalSection(&g_sm.lock);
}

void SmReadComputerIdentity(void) {
    char name[sizeof g_sm.computerName] = "";
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) name[0] = '\0';
    std::memcpy(g_sm.computerName, name, sizeof name);
    g_sm.computerName[sizeof g_sm.computerName - 1] = '\0';
    g_sm.codePage = GetACP();
}

// The owner has told the thread to stop (cleared its flag, set its event, or closed its
// window). A thread is never killed: one that has not ended in time is left running, and the
// library is kept loaded under it.
BOOL StopThreadWait(HANDLE* place, DWORD timeoutMs) {
    if (!place || !*place) return FALSE;
    DWORD wait = WaitForSingleObject(*place, timeoutMs);
    BOOL ended = wait == WAIT_OBJECT_0;
    if (!ended) SmPinLibrary();
    CloseHandle(*place);
    *place = NULL;
    return ended;
}
