// Modules: loading libraries and finding their entry points.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// Loading modules, finding their functions and letting them go. LoadLibraryA takes a reference
// that one FreeLibrary gives back; GetModuleHandleA takes none, so its result is not freed.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// LoadLibraryExA.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

WINSIM_API HMODULE WINAPI LoadLibraryA(LPCSTR name);
WINSIM_API HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags);
WINSIM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
WINSIM_API BOOL WINAPI FreeLibrary(HMODULE module);
// One call does both, because a thread running the module's own code could not return from
// FreeLibrary into unloaded memory.
WINSIM_API void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exit_code);
WINSIM_API HMODULE WINAPI GetModuleHandleA(LPCSTR name);
WINSIM_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
WINSIM_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);

#define LoadLibrary LoadLibraryA
#define LoadLibraryEx LoadLibraryExA
#define GetModuleHandle GetModuleHandleA
#define GetModuleFileName GetModuleFileNameA
