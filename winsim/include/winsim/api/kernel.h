// Kernel objects, waits, threads, processes, time and interlocked operations.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

WINSIM_API DWORD WINAPI GetLastError(void);
WINSIM_API void WINAPI SetLastError(DWORD code);
WINSIM_API BOOL WINAPI CloseHandle(HANDLE handle);
