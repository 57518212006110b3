// Shell: notification area, special folders, links.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// ---- notification area
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIS_HIDDEN 0x00000001
typedef struct _NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[64];
} NOTIFYICONDATAA, *PNOTIFYICONDATAA, NOTIFYICONDATA, *PNOTIFYICONDATA;
WINSIM_API BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
// SHELL32.DLL's icons by index (the printer pictures: 17 printer, 140 network printer, 141
// printer to a file, 168 to 170 the same three as the default printer, 29 the sharing hand);
// icons of other files are not served. The count extracted; with index -1 and no handles, the
// number of icon places in the file.
WINSIM_API UINT WINAPI ExtractIconExA(LPCSTR lpszFile, int nIconIndex, HICON* phiconLarge, HICON* phiconSmall,
                                      UINT nIcons);
#define ExtractIconEx ExtractIconExA
#define Shell_NotifyIcon Shell_NotifyIconA
