// The thread's last error and the handle calls that belong to no single object type.
#include <windows.h>

#include "winsim/internal/handles.h"

namespace {
thread_local DWORD t_last_error = 0;
}

extern "C" {

DWORD WINAPI GetLastError() { return t_last_error; }
void WINAPI SetLastError(DWORD code) { t_last_error = code; }

BOOL WINAPI CloseHandle(HANDLE handle) {
    if (handle == winsim::CurrentProcessPseudoHandle() || handle == winsim::CurrentThreadPseudoHandle())
        return TRUE;
    if (!winsim::RemoveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
