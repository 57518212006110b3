// PortControlCodes: the control queries that the port manager answers itself; every other
// control id goes on to the owning monitor.
#include <stdio.h>
#include <string.h>

#include "pm_internal.h"

// Answers control queries on an open port. PmGetPrinterDataFromPort turns the handle into a listed
// node, packs its arguments into one ControlCall and looks the id up in kControlCodes; the
// matching row's function gives the result, and PassToOwner takes an id without a row. The entry
// point points lpcbReturned at a local when the caller passes null, so the functions behind it
// store through it without a check.
static BOOL Fail(DWORD dwError) {
    SetLastError(dwError);
    return FALSE;
}

typedef struct ControlCall {
    PortNode* pNode;
    DWORD ControlID;
    LPSTR pValueName;
    LPSTR lpInBuffer;
    DWORD cbInBuffer;
    LPSTR lpOutBuffer;
    DWORD cbOutBuffer;
    LPDWORD lpcbReturned;
} ControlCall;

// Copies bytes because a char buffer from the caller need not be aligned for a DWORD.
static void PutU32(LPSTR p, DWORD v) {
    memcpy(p, &v, 4);
}

// The count is stored before the buffer check, so a caller whose buffer is too small still learns
// that 4 bytes are needed.
static BOOL AnswerPortKind(const ControlCall* c) {
    *c->lpcbReturned = 4;
    if (!c->lpOutBuffer || c->cbOutBuffer < 4) return Fail(ERROR_INSUFFICIENT_BUFFER);
    PutU32(c->lpOutBuffer, c->pNode->dwPortKind);
    return TRUE;
}

static BOOL WriteInputToPort(const ControlCall* c) {
    DWORD written = 0;
    PortNode* n = c->pNode;
    SetLastError(PM_ERROR_OWNER_CALL);
    if (!n->Owner.pfnWritePort) return Fail(ERROR_NOT_SUPPORTED);
    return n->Owner.pfnWritePort(n->hOwner, (LPBYTE)c->lpInBuffer, c->cbInBuffer, &written) ? TRUE
                                                                                            : FALSE;
}

static BOOL AnswerPresent(const ControlCall*) {
    return TRUE;
}

static BOOL ReadOwnerLibraryPath(LPCSTR pMonitorName, LPSTR pPath) {
    // The fixed part of the key takes 48 characters, so a 259-character monitor name and the
    // terminator need 308 of the 324 bytes.
    CHAR key[MAX_PATH + 64];
    snprintf(key, sizeof(key), "System\\CurrentControlSet\\control\\Print\\Monitors\\%s",
             pMonitorName);
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return FALSE;
    CHAR driver[MAX_PATH] = {};
    // One byte is held back: registry strings may come without a terminator, and the zero-filled
    // last byte then ends the text.
    DWORD type = 0, cb = sizeof(driver) - 1;
    LONG rc = RegQueryValueExA(hKey, "Driver", NULL, &type, (LPBYTE)driver, &cb);
    RegCloseKey(hKey);
    if (rc != ERROR_SUCCESS || type != REG_SZ || !driver[0]) return FALSE;
    CHAR system[MAX_PATH];
    UINT n = GetSystemDirectoryA(system, sizeof(system));
    // For a short buffer the call returns the size it needs, so n at or above the buffer size is a
    // failure too.
    if (n == 0 || n >= sizeof(system)) return FALSE;
    // snprintf returns the full length it wanted, so a path that was cut off counts as a failure.
    return snprintf(pPath, MAX_PATH, "%s\\%s", system, driver) < MAX_PATH;
}

// The kind is tested before the buffer, so even a size query on another kind fails with
// PM_ERROR_NOT_COMPLIANT and count 0.
static BOOL AnswerVersion(const ControlCall* c) {
    *c->lpcbReturned = 0;
    if (c->pNode->dwPortKind != PM_KIND_COMPLIANT) return Fail(PM_ERROR_NOT_COMPLIANT);
    if (!c->lpOutBuffer || c->cbOutBuffer < 16) {
        *c->lpcbReturned = 16;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    CHAR monitor[MAX_PATH], path[MAX_PATH];
    if (!PmFindPortMonitor(c->pNode->pPortName, monitor)) return Fail(ERROR_FILE_NOT_FOUND);
    DWORD version[4];
    if (!ReadOwnerLibraryPath(monitor, path) || !PmReadLibraryVersion(path, version)) return FALSE;
    for (int i = 0; i < 4; ++i) PutU32(c->lpOutBuffer + 4 * i, version[i]);
    *c->lpcbReturned = 16;
    return TRUE;
}

static const struct {
    DWORD ControlID;
    BOOL (*pfnAnswer)(const ControlCall*);
} kControlCodes[] = {
    {PM_CONTROL_PORT_KIND, AnswerPortKind},
    {PM_CONTROL_WRITE, WriteInputToPort},
    {PM_CONTROL_PRESENT, AnswerPresent},
    {PM_CONTROL_VERSION, AnswerVersion},
};

static BOOL PassToOwner(const ControlCall* c) {
    PortNode* n = c->pNode;
    DWORD id = c->ControlID;
    // Only kind 6 has the id replaced: 0x11 goes out as 0x16000C there, while other kinds send
    // 0x11 unchanged.
    if (id == PM_CONTROL_DEVICE_ID && n->dwPortKind == PM_KIND_USB)
        id = PM_IOCTL_PAR_QUERY_DEVICE_ID;
    SetLastError(PM_ERROR_OWNER_CALL);
    if (!n->Owner.pfnGetPrinterDataFromPort) return Fail(ERROR_NOT_SUPPORTED);
    return n->Owner.pfnGetPrinterDataFromPort(n->hOwner, id, c->pValueName, c->lpInBuffer,
                                              c->cbInBuffer, c->lpOutBuffer, c->cbOutBuffer,
                                              c->lpcbReturned)
               ? TRUE
               : FALSE;
}

BOOL WINAPI PmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPSTR pValueName,
                                     LPSTR lpInBuffer, DWORD cbInBuffer, LPSTR lpOutBuffer,
                                     DWORD cbOutBuffer, LPDWORD lpcbReturned) {
    DWORD returned = 0;
    if (!lpcbReturned) lpcbReturned = &returned;  // every answer can store its count
    PortNode* pNode = PmCheckedNode(hPort);
    if (!pNode) {
        *lpcbReturned = 0;
        return Fail(ERROR_INVALID_HANDLE);
    }
    ControlCall call = {pNode,      ControlID,   pValueName,  lpInBuffer,
                        cbInBuffer, lpOutBuffer, cbOutBuffer, lpcbReturned};
    for (const auto& row : kControlCodes)
        if (row.ControlID == ControlID) return row.pfnAnswer(&call);
    return PassToOwner(&call);
}
