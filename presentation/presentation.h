// Internal declarations of the presentation library ZQR4WPMA.DLL.
#pragma once

#include <windows.h>

#include "psw_display.h"

#define PSM_EXPORT extern "C"

// The library's own module handle, kept by DllMain.
extern HINSTANCE g_module;

PSM_EXPORT BOOL WINAPI PSM_GetFileName(int which, char* out);
PSM_EXPORT BOOL WINAPI PSM_GetPSWInfo(PSWInfo* out);
PSM_EXPORT BOOL WINAPI PSM_GetPSWDisplay(HINSTANCE library, DWORD previousCode, const void* status,
                                         PSWDisplay* out, DWORD mode, DWORD paperMask,
                                         const char* printer, DWORD printingJobIsMine);
PSM_EXPORT HWND WINAPI PSM_CreateToolbar(HWND host, int unused);
PSM_EXPORT HWND WINAPI PSM_CreateToolbar2(HWND host, int unused);
PSM_EXPORT HWND WINAPI PSM_CreateToolbar3(HWND host, int unused);
PSM_EXPORT HWND WINAPI PSM_CreateToolbar4(HWND host, int unused);
PSM_EXPORT UINT WINAPI PSM_GetMenuHelpText(HWND window, UINT item, UINT flags, HMENU menu);
PSM_EXPORT UINT WINAPI PSM_GetToolTipText(UINT command);

// The string that stands for "no help": the library has no text under it.
inline constexpr UINT PSM_NO_TEXT = 6900;
