// The process list.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// Listing processes and their modules into the caller's arrays; sizes are in bytes, so divide the
// returned count by the element size to get entries.
WINSIM_API BOOL WINAPI EnumProcesses(DWORD* process_ids, DWORD bytes, DWORD* bytes_returned);
WINSIM_API BOOL WINAPI EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytes_needed);
WINSIM_API DWORD WINAPI GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size);
WINSIM_API DWORD WINAPI GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size);
