// The port manager's calls into the heap, the spooler's port list and library versions, kept
// apart so that the port logic also runs over the test doubles of port-manager/tests.
#include <string.h>

#include "pm_internal.h"

// Supplies memory, the port's monitor name and library versions to the rest of the port manager.
// PmAlloc and PmCopyString take memory from the process heap, and what they return must go back
// through PmFree. PmReadLibraryVersion asks the library's own export first and turns to its
// version resource if that fails.
LPVOID PmAlloc(SIZE_T cb) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cb);
}

// Accepts null, so callers can release partly built data without testing each pointer.
void PmFree(LPVOID p) {
    if (p) HeapFree(GetProcessHeap(), 0, p);
}

// Returns null both for a null string and when memory runs out.
LPSTR PmCopyString(LPCSTR s) {
    if (!s) return NULL;
    SIZE_T cb = strlen(s) + 1;
    LPSTR copy = (LPSTR)PmAlloc(cb);
    if (copy) memcpy(copy, s, cb);
    return copy;
}

// EnumPortsA level 2: the size query must fail for want of room, then the data.
BOOL PmFindPortMonitor(LPCSTR pPortName, LPSTR pMonitorName) {
    DWORD needed = 0, count = 0;
    if (EnumPortsA(NULL, 2, NULL, 0, &needed, &count) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return FALSE;
    LPBYTE buffer = (LPBYTE)PmAlloc(needed);
    BOOL found = FALSE;
    if (buffer && EnumPortsA(NULL, 2, buffer, needed, &needed, &count)) {
        PORT_INFO_2A* ports = (PORT_INFO_2A*)buffer;
        for (DWORD i = 0; i < count && !found; ++i) {
            if (!ports[i].pPortName || !ports[i].pMonitorName ||
                lstrcmpiA(ports[i].pPortName, pPortName) != 0)
                continue;
            // The listed names lie inside buffer, so the match is copied out before buffer is
            // freed; a long name is cut to MAX_PATH - 1 characters.
            lstrcpynA(pMonitorName, ports[i].pMonitorName, MAX_PATH);
            found = TRUE;
        }
    }
    PmFree(buffer);
    return found;
}

typedef BOOL(WINAPI* PFN_PMINSTALLEDVERSION)(LPDWORD, LPDWORD, LPDWORD, LPDWORD);

// Loading the library runs its entry code in this process. It must stay loaded until pfn has
// returned.
static BOOL ReadInstalledVersion(LPCSTR pPath, DWORD adwVersion[4]) {
    HMODULE h = LoadLibraryA(pPath);
    if (!h) return FALSE;
    PFN_PMINSTALLEDVERSION pfn =
        (PFN_PMINSTALLEDVERSION)(void (*)(void))GetProcAddress(h, "PMInstalledVersion");
    BOOL ok = pfn && pfn(&adwVersion[0], &adwVersion[1], &adwVersion[2], &adwVersion[3]);
    FreeLibrary(h);
    return ok;
}

static BOOL ReadFileVersion(LPCSTR pPath, DWORD adwVersion[4]) {
    DWORD handle = 0;
    DWORD cb = GetFileVersionInfoSizeA(pPath, &handle);
    if (!cb) return FALSE;
    LPVOID data = PmAlloc(cb);
    VS_FIXEDFILEINFO* info = NULL;
    UINT cbInfo = 0;
    BOOL ok = data && GetFileVersionInfoA(pPath, 0, cb, data) &&
              VerQueryValueA(data, "\\", (LPVOID*)&info, &cbInfo) && info &&
              cbInfo >= sizeof(VS_FIXEDFILEINFO);
    if (ok) {
        // Each DWORD packs two parts, high word first: 0x00010002 gives 1 and 2. info points into
        // data, so the parts are copied before data is freed.
        adwVersion[0] = info->dwFileVersionMS >> 16;
        adwVersion[1] = info->dwFileVersionMS & 0xFFFF;
        adwVersion[2] = info->dwFileVersionLS >> 16;
        adwVersion[3] = info->dwFileVersionLS & 0xFFFF;
    }
    PmFree(data);
    return ok;
}

// Values left by a failed first attempt are overwritten when the second succeeds; if both fail,
// adwVersion holds nothing usable.
BOOL PmReadLibraryVersion(LPCSTR pPath, DWORD adwVersion[4]) {
    return ReadInstalledVersion(pPath, adwVersion) || ReadFileVersion(pPath, adwVersion);
}
