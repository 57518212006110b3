// Setup information files (SETUPAPI.DLL).
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

#define SUOI_FORCEDELETE 0x00000001
#define ERROR_INF_IN_USE_BY_DEVICES 0xE000023DL
// Removes an INF of the Windows "INF" folder (a file name, no path) and its compiled ".PNF"
// (XP and later).
WINSIM_API BOOL WINAPI SetupUninstallOEMInfA(PCSTR InfFileName, DWORD Flags, PVOID Reserved);
#define SetupUninstallOEMInf SetupUninstallOEMInfA
