// The version call of the shell libraries (SHELL32.DLL, SHLWAPI.DLL).
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

#define DLLVER_PLATFORM_WINDOWS 0x00000001
#define DLLVER_PLATFORM_NT 0x00000002
typedef struct _DllVersionInfo {
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
} DLLVERSIONINFO;
typedef HRESULT(CALLBACK* DLLGETVERSIONPROC)(DLLVERSIONINFO*);
// The edition's shell version: 4.0 on 95 and NT 4.0 (SHELL32.DLL has no such export there),
// 4.72 on 98, 5.50 on Me, 5.0 on 2000, 6.0 on XP and later.
WINSIM_API HRESULT WINAPI DllGetVersion(DLLVERSIONINFO* pdvi);
