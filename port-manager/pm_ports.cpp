// Ports of the port manager: each open port is a checked node over its owning monitor's port.
// The port lock guards the node list and the document start of USB-class ports; the owning
// monitor's calls run outside it, except StartDocPort, whose check and mark must be one step.
#include <string.h>

#include "pm_internal.h"

// Keeps the list of open ports and forwards calls on them to the owning monitor through the
// function table copied into each node. PmOpenPortEx has a helper thread insert the node, open the
// owner's port, set timeouts and classify the port; the node's address then serves as the handle.
// Later calls turn the handle back into a node with PmCheckedNode, and CloseNode ends its life.
// PmStartup must come first because it creates the lock, and PmShutdown deletes the lock as its
// last step.
static CRITICAL_SECTION g_PortLock;
static PortNode* g_pNodes;  // new nodes at the head
static LPSTR g_pRegistryRoot;

static BOOL Fail(DWORD dwError) {
    SetLastError(dwError);
    return FALSE;
}

void PmStartup(void) {
    InitializeCriticalSection(&g_PortLock);
}

// These kinds, 4, 5 and 6, take one document at a time; bDocumentOpen is set for them alone.
static BOOL IsUsbClass(const PortNode* pNode) {
    return pNode->dwPortKind == PM_KIND_LPT_USB || pNode->dwPortKind == PM_KIND_USBPRN ||
           pNode->dwPortKind == PM_KIND_USB;
}

// The node must be out of the list, or never have entered it, before it is freed; otherwise the
// next walk would read freed memory.
static void FreeNode(PortNode* pNode) {
    PmFree(pNode->pPortName);
    PmFree(pNode->pPrinterName);
    pNode->dwSignature = 0;
    PmFree(pNode);
}

// Walks the links rather than the nodes, so the head is removed like any other entry. The result
// tells the caller whether this call took the node out; pNode is read only once it has been found.
static BOOL UnlinkNode(PortNode* pNode) {
    BOOL found = FALSE;
    EnterCriticalSection(&g_PortLock);
    for (PortNode** link = &g_pNodes; *link; link = &(*link)->pNext)
        if (*link == pNode) {
            *link = pNode->pNext;
            found = TRUE;
            break;
        }
    LeaveCriticalSection(&g_PortLock);
    return found;
}

// A handle is a node only when the list holds it: a stray pointer is never dereferenced.
PortNode* PmCheckedNode(HANDLE hPort) {
    PortNode* found = NULL;
    if (!hPort) return NULL;
    EnterCriticalSection(&g_PortLock);
    for (PortNode* p = g_pNodes; p; p = p->pNext)
        if (p == (PortNode*)hPort && p->dwSignature == PM_SIGNATURE) {
            found = p;
            break;
        }
    LeaveCriticalSection(&g_PortLock);
    return found;
}

static PortNode* NodeOrFail(HANDLE hPort) {
    PortNode* pNode = PmCheckedNode(hPort);
    if (!pNode) SetLastError(ERROR_INVALID_HANDLE);
    return pNode;
}

// Every call to the owning monitor starts from the port manager's code, which stays when the
// monitor fails without setting one of its own; a slot the monitor lacks fails the call.
static BOOL OwnerSlot(const void* pfn) {
    SetLastError(pfn ? PM_ERROR_OWNER_CALL : ERROR_NOT_SUPPORTED);
    return pfn != NULL;
}

// ---------------------------------------------------------------- open

typedef struct OpenPortArgs {
    LPSTR pPortName;
    LPSTR pPrinterName;
    PHANDLE pHandle;
    LPMONITOR pMonitor;
    // The last error belongs to a thread, so the opening thread hands its code back to the caller
    // here.
    DWORD dwError;
} OpenPortArgs;

// Multiplier and constant serve both reads and writes, in milliseconds. With 10 and 10000, a
// 100-byte transfer gets 100 * 10 + 10000 = 11000 ms. A monitor without the slot is skipped and
// the result is ignored, so timeouts cannot fail an open.
static void SetTimeOuts(PortNode* pNode, DWORD interval, DWORD multiplier, DWORD constant) {
    if (!pNode->Owner.pfnSetPortTimeOuts) return;
    COMMTIMEOUTS cto = {interval, multiplier, constant, multiplier, constant};
    pNode->Owner.pfnSetPortTimeOuts(pNode->hOwner, &cto, 0);
}

// The duplicate check and the insertion are one locked step, so two opens of one name cannot
// both get a node.
static PortNode* InsertNewNode(const OpenPortArgs* pArgs) {
    PortNode* pNode = (PortNode*)PmAlloc(sizeof(PortNode));
    // PmAlloc zero-fills, so fields not set here, such as bOpened and hOwner, start at 0.
    if (!pNode || !(pNode->pPortName = PmCopyString(pArgs->pPortName))) {
        PmFree(pNode);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    pNode->dwSignature = PM_SIGNATURE;
    // The table is copied, so later calls do not depend on the caller's MONITOR staying alive.
    pNode->Owner = *pArgs->pMonitor;
    BOOL busy = FALSE;
    EnterCriticalSection(&g_PortLock);
    // Names are compared without regard to case: with "USB001" open, a second open of "usb001"
    // ends in ERROR_BUSY.
    for (PortNode* p = g_pNodes; p && !busy; p = p->pNext)
        busy = lstrcmpiA(p->pPortName, pNode->pPortName) == 0;
    if (!busy) {
        pNode->pNext = g_pNodes;
        g_pNodes = pNode;
    }
    LeaveCriticalSection(&g_PortLock);
    if (!busy) return pNode;
    FreeNode(pNode);
    SetLastError(ERROR_BUSY);
    return NULL;
}

// The exit code is the result: 1 for an open port, 0 for a failure explained by dwError.
static DWORD WINAPI OpenPortThread(LPVOID pParam) {
    OpenPortArgs* pArgs = (OpenPortArgs*)pParam;
    PortNode* pNode = InsertNewNode(pArgs);
    if (!pNode) {
        pArgs->dwError = GetLastError();
        return 0;
    }
    // The node is already listed here, which reserves the name while the owner opens its port. A
    // failed open has to take it out again, or the name would stay busy.
    if (!OwnerSlot((const void*)pNode->Owner.pfnOpenPort) ||
        !pNode->Owner.pfnOpenPort(pArgs->pPortName, &pNode->hOwner)) {
        pArgs->dwError = GetLastError();
        UnlinkNode(pNode);
        FreeNode(pNode);
        return 0;
    }
    // From here on the owner's port exists, and CloseNode has to close it.
    pNode->bOpened = 1;
    SetTimeOuts(pNode, 1, 1, 100);
    pNode->dwPortKind = PmClassifyPort(pArgs->pPortName);
    // For kind 6 this second call replaces the 1, 1, 100 set above; the kind is not known until
    // the port has been classified.
    if (pNode->dwPortKind == PM_KIND_USB) SetTimeOuts(pNode, 0, 10, 10000);
    *pArgs->pHandle = (HANDLE)pNode;
    return 1;
}

// Waits without limit for the opening thread, so pArgs and the caller's pointers stay valid for as
// long as that thread uses them.
BOOL WINAPI PmOpenPortEx(LPSTR pPortName, LPSTR pPrinterName, PHANDLE pHandle, LPMONITOR pMonitor) {
    if (!pPortName || !pHandle || !pMonitor) return Fail(ERROR_INVALID_PARAMETER);
    OpenPortArgs* pArgs = (OpenPortArgs*)PmAlloc(sizeof(OpenPortArgs));
    if (!pArgs) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    pArgs->pPortName = pPortName;
    pArgs->pPrinterName = pPrinterName;
    pArgs->pHandle = pHandle;
    pArgs->pMonitor = pMonitor;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), NULL, TRUE};
    DWORD id, code = 0;
    HANDLE thread = CreateThread(&sa, 0, OpenPortThread, pArgs, 0, &id);
    if (!thread) {
        PmFree(pArgs);
        return FALSE;
    }
    WaitForSingleObject(thread, INFINITE);
    if (!GetExitCodeThread(thread, &code)) code = 0;
    CloseHandle(thread);
    // Taken before pArgs is freed, and set as last error only after the cleanup calls, which could
    // change it.
    DWORD error = pArgs->dwError;
    PmFree(pArgs);
    if (code == 1) return TRUE;
    SetLastError(error);
    return FALSE;
}

// ---------------------------------------------------------------- calls on an open port

BOOL WINAPI PmStartDocPort(HANDLE hPort, LPSTR pPrinterName, DWORD JobId, DWORD Level,
                           LPBYTE pDocInfo) {
    PortNode* pNode = NodeOrFail(hPort);
    if (!pNode) return FALSE;
    EnterCriticalSection(&g_PortLock);
    if (IsUsbClass(pNode) && pNode->bDocumentOpen) {
        LeaveCriticalSection(&g_PortLock);
        return Fail(PM_ERROR_DOCUMENT_OPEN);
    }
    pNode->JobId = JobId;
    if (pPrinterName) {
        // If the copy fails, the earlier printer name is kept and the document still starts; the
        // owner receives the caller's string in either case.
        LPSTR copy = PmCopyString(pPrinterName);
        if (copy) {
            PmFree(pNode->pPrinterName);
            pNode->pPrinterName = copy;
        }
    }
    BOOL ok = OwnerSlot((const void*)pNode->Owner.pfnStartDocPort) &&
              pNode->Owner.pfnStartDocPort(pNode->hOwner, pPrinterName, JobId, Level, pDocInfo);
    // Saved right after the owner's call, so that leaving the lock cannot replace the code the
    // caller will see.
    DWORD error = GetLastError();
    // A failed start leaves the mark at 0, so the next attempt is not refused with
    // PM_ERROR_DOCUMENT_OPEN.
    if (IsUsbClass(pNode)) pNode->bDocumentOpen = ok ? 1 : 0;
    LeaveCriticalSection(&g_PortLock);
    SetLastError(error);
    return ok ? TRUE : FALSE;
}

BOOL WINAPI PmEndDocPort(HANDLE hPort) {
    PortNode* pNode = NodeOrFail(hPort);
    if (!pNode) return FALSE;
    BOOL ok = OwnerSlot((const void*)pNode->Owner.pfnEndDocPort) &&
              pNode->Owner.pfnEndDocPort(pNode->hOwner);
    DWORD error = GetLastError();
    // The mark is cleared even when the owner fails to end the document; otherwise the port would
    // refuse each later document until closed.
    if (IsUsbClass(pNode)) {
        EnterCriticalSection(&g_PortLock);
        pNode->bDocumentOpen = 0;
        LeaveCriticalSection(&g_PortLock);
    }
    SetLastError(error);
    return ok ? TRUE : FALSE;
}

BOOL WINAPI PmWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
    PortNode* pNode = NodeOrFail(hPort);
    if (!pNode) {
        // With a bad handle no owner runs to store a count, so it is zeroed here; the pointer may
        // be null.
        if (pcbWritten) *pcbWritten = 0;
        return FALSE;
    }
    return OwnerSlot((const void*)pNode->Owner.pfnWritePort) &&
           pNode->Owner.pfnWritePort(pNode->hOwner, pBuffer, cbBuf, pcbWritten);
}

BOOL WINAPI PmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
    PortNode* pNode = NodeOrFail(hPort);
    if (!pNode) {
        if (pcbRead) *pcbRead = 0;
        return FALSE;
    }
    return OwnerSlot((const void*)pNode->Owner.pfnReadPort) &&
           pNode->Owner.pfnReadPort(pNode->hOwner, pBuffer, cbBuffer, pcbRead);
}

BOOL WINAPI PmSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved) {
    PortNode* pNode = NodeOrFail(hPort);
    if (!pNode) return FALSE;
    return OwnerSlot((const void*)pNode->Owner.pfnSetPortTimeOuts) &&
           pNode->Owner.pfnSetPortTimeOuts(pNode->hOwner, lpCTO, reserved);
}

// The owner's port is closed while the node still exists, since hOwner and the table live in it.
// Freeing depends on UnlinkNode, so a node that is no longer listed is not freed here.
static void CloseNode(PortNode* pNode) {
    if (pNode->bOpened && pNode->Owner.pfnClosePort) pNode->Owner.pfnClosePort(pNode->hOwner);
    if (UnlinkNode(pNode)) FreeNode(pNode);
}

BOOL WINAPI PmClosePort(HANDLE hPort) {
    PortNode* pNode = NodeOrFail(hPort);
    if (!pNode) return FALSE;
    CloseNode(pNode);
    return TRUE;
}

// ---------------------------------------------------------------- the module

BOOL PmKeepRegistryRoot(LPCSTR pRegistryRoot) {
    // A null or empty root counts as success and stores nothing.
    if (!pRegistryRoot || !*pRegistryRoot) return TRUE;
    EnterCriticalSection(&g_PortLock);
    BOOL ok = TRUE;
    // The first root is kept; later ones are accepted but ignored until PmShutdown clears it.
    if (!g_pRegistryRoot) ok = (g_pRegistryRoot = PmCopyString(pRegistryRoot)) != NULL;
    LeaveCriticalSection(&g_PortLock);
    return ok;
}

void PmFillMonitorTable(LPMONITOR pMonitor) {
    // Slots not filled below stay null, pfnOpenPort among them, so a caller can test for what is
    // offered.
    memset(pMonitor, 0, sizeof(MONITOR));
    pMonitor->pfnOpenPortEx = PmOpenPortEx;
    pMonitor->pfnStartDocPort = PmStartDocPort;
    pMonitor->pfnWritePort = PmWritePort;
    pMonitor->pfnReadPort = PmReadPort;
    pMonitor->pfnEndDocPort = PmEndDocPort;
    pMonitor->pfnClosePort = PmClosePort;
    pMonitor->pfnGetPrinterDataFromPort = PmGetPrinterDataFromPort;
    pMonitor->pfnSetPortTimeOuts = PmSetPortTimeOuts;
}

// Reads the head afresh on each pass, because CloseNode removes it and the next node moves up. The
// lock is released before CloseNode, which calls the owner.
void PmShutdown(void) {
    for (;;) {
        EnterCriticalSection(&g_PortLock);
        PortNode* pNode = g_pNodes;
        LeaveCriticalSection(&g_PortLock);
        if (!pNode) break;
        CloseNode(pNode);
    }
    PmFree(g_pRegistryRoot);
    g_pRegistryRoot = NULL;
    DeleteCriticalSection(&g_PortLock);
}
