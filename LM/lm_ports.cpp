// The monitor slots of a port: open and close, document start and end, reads and the printer
// data queries. Ordinary ports are opened through the port manager and registered with the
// status manager, whose port entry carries the extension monitor; pass-through ports go
// straight to the port's own monitor.
#include <string.h>

#include "lm_internal.h"

// Turns the spooler's calls on a port into calls on one of two lower layers, chosen at open by the
// port's name and kept as LMP_PASS_THROUGH. The handle given to the spooler is the
// LanguageMonitorPort itself, linked into g_Lm.pPorts from open to close. A framed document runs
// start, writes and reads, then end. LMP_DOC_OPEN covers that whole span and refuses a second
// start, while LMP_DOC_STARTED covers the narrower time in which reads and data queries reach the
// extension monitor. List links, pEntry and pPrinterName change under the monitor lock because
// lm_jobs.cpp reads them from other threads.
LmModuleState g_Lm;

static LanguageMonitorPort* Port(HANDLE hPort) {
    return (LanguageMonitorPort*)hPort;
}

static BOOL Fail(DWORD dwError) {
    SetLastError(dwError);
    return FALSE;
}

// ---------------------------------------------------------------- the record list

static LanguageMonitorPort* FindPortLocked(LPCSTR pCutName) {
    // The caller holds the lock. Case is ignored and stored names end before the first comma, so
    // with "LPT1:" in the list an open of "lpt1:,x" finds it.
    for (LanguageMonitorPort* p = g_Lm.pPorts; p; p = p->pNext)
        if (lstrcmpiA(p->pPortName, pCutName) == 0) return p;
    return NULL;
}

static void AppendPortLocked(LanguageMonitorPort* pPort) {
    // The link pointer starts at the list head itself, so an empty list needs no case of its own.
    LanguageMonitorPort** link = &g_Lm.pPorts;
    while (*link) link = &(*link)->pNext;
    *link = pPort;
}

// Takes the record out of the list but leaves it allocated; a record that is not listed changes
// nothing.
static void UnlinkPort(LanguageMonitorPort* pPort) {
    LmLock();
    for (LanguageMonitorPort** link = &g_Lm.pPorts; *link; link = &(*link)->pNext)
        if (*link == pPort) {
            *link = pPort->pNext;
            break;
        }
    LmUnlock();
}

// A listed record must be unlinked first, or another thread walking the list would read freed
// memory. NewPort also passes a half-built record here, in which either name may be NULL.
static void FreePort(LanguageMonitorPort* pPort) {
    LmDeleteSpoolFiles(pPort);
    LmReleaseBlock(pPort);
    LmFreeStreamBuffers(pPort);
    LmFree(pPort->pPortName);
    LmFree(pPort->pPrinterName);
    LmFree(pPort);
}

static LanguageMonitorPort* NewPort(LPCSTR pPortName, LPCSTR pPrinterName, LPMONITOR pMonitor) {
    // The allocation is zero-filled, so flags, job number, port entry and spool file fields start
    // at zero without being set here.
    LanguageMonitorPort* pPort = (LanguageMonitorPort*)LmAlloc(sizeof(LanguageMonitorPort));
    if (!pPort) return NULL;
    pPort->dwSignature = LMP_SIGNATURE;
    pPort->cbSize = sizeof(LanguageMonitorPort);
    pPort->pPortName = LmCopyPortName(pPortName);
    pPort->pPrinterName = LmCopyString(pPrinterName);
    // The whole table is copied, so later calls do not depend on the caller's structure staying
    // alive.
    pPort->OwnMonitor = *pMonitor;
    if (!pPort->pPortName || !pPort->pPrinterName) {
        FreePort(pPort);
        return NULL;
    }
    return pPort;
}

// ---------------------------------------------------------------- open and close

static BOOL OpenThroughPortManager(LanguageMonitorPort* pPort, LPSTR pPortName, LPSTR pPrinterName,
                                   LPMONITOR pMonitor) {
    // The port manager comes first because the status manager is given the handle it returns. The
    // full port name goes down here, while the registration uses the cut one.
    if (!g_Lm.PortManager.pfnOpenPortEx(pPortName, pPrinterName, &pPort->hPort, pMonitor))
        return FALSE;
    SplPortEntry* entry = NULL;
    if (!g_Lm.pfnSmSplOpenPrinter(pPrinterName, pPort->pPortName, pPort->hPort, &g_Lm.PortManager,
                                  &entry)) {
        // The close may change the last error, so the reason for the failure is saved around it.
        DWORD error = GetLastError();
        g_Lm.PortManager.pfnClosePort(pPort->hPort);
        SetLastError(error);
        return FALSE;
    }
    LmLock();
    pPort->pEntry = entry;
    LmUnlock();
    return TRUE;
}

// The name is taken in the list under the lock, so two opens of one port cannot both pass;
// the calls into the port manager and the status manager run outside it.
BOOL WINAPI LmOpenPortEx(LPSTR pPortName, LPSTR pPrinterName, PHANDLE pHandle, LPMONITOR pMonitor) {
    if (!pPortName || !pPrinterName || !pHandle || !pMonitor) return Fail(ERROR_INVALID_PARAMETER);
    LanguageMonitorPort* pPort = NewPort(pPortName, pPrinterName, pMonitor);
    if (!pPort) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    LmLock();
    // Search and append share one hold of the lock; the losing record was never listed and can be
    // freed directly.
    BOOL busy = FindPortLocked(pPort->pPortName) != NULL;
    if (!busy) AppendPortLocked(pPort);
    LmUnlock();
    if (busy) {
        FreePort(pPort);
        return Fail(ERROR_BUSY);
    }
    BOOL ok;
    if (LmIsPassThroughPortName(pPort->pPortName)) {
        LmChangeFlags(pPort, LMP_PASS_THROUGH, 0);
        // The port's own monitor gets the name as the spooler gave it, including anything after a
        // comma.
        ok = pPort->OwnMonitor.pfnOpenPort(pPortName, &pPort->hPort);
    } else {
        ok = OpenThroughPortManager(pPort, pPortName, pPrinterName, pMonitor);
    }
    if (!ok) {
        DWORD error = GetLastError();
        // Unlinking gives the name back, so a later open of the same port is not refused as busy.
        UnlinkPort(pPort);
        FreePort(pPort);
        SetLastError(error);
        return FALSE;
    }
    *pHandle = (HANDLE)pPort;
    return TRUE;
}

BOOL WINAPI LmClosePort(HANDLE hPort) {
    LanguageMonitorPort* pPort = Port(hPort);
    if (!pPort) return Fail(ERROR_INVALID_HANDLE);
    if (pPort->dwFlags & LMP_PASS_THROUGH) {
        pPort->OwnMonitor.pfnClosePort(pPort->hPort);
    } else {
        // The lower handles are closed while the record is still listed, so a new open of this
        // name gets ERROR_BUSY until they are gone.
        g_Lm.pfnSmSplClosePort(pPort->pPortName);
        g_Lm.PortManager.pfnClosePort(pPort->hPort);
    }
    UnlinkPort(pPort);
    FreePort(pPort);
    return TRUE;
}

// ---------------------------------------------------------------- documents

static BOOL ReplacePrinterName(LanguageMonitorPort* pPort, LPCSTR pPrinterName) {
    // A name that differs only in case counts as the same, and the stored spelling stays.
    if (lstrcmpiA(pPort->pPrinterName, pPrinterName) == 0) return TRUE;
    LPSTR copy = LmCopyString(pPrinterName);
    if (!copy) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    // The callbacks compare and copy this string under the lock. The old one is freed only after
    // the swap, when no list reader can reach it any more.
    LmLock();
    LPSTR old = pPort->pPrinterName;
    pPort->pPrinterName = copy;
    LmUnlock();
    LmFree(old);
    return TRUE;
}

// For failures after LMP_DOC_OPEN was set: the mark is taken back so that the next start is not
// refused, and the caller's error survives.
static BOOL FailStart(LanguageMonitorPort* pPort) {
    DWORD error = GetLastError();
    LmChangeFlags(pPort, 0, LMP_DOC_OPEN);
    SetLastError(error);
    return FALSE;
}

// Per-document state: a new packet buffer, the framing at its start, the job modes cleared.
static BOOL ResetDocument(LanguageMonitorPort* pPort, DWORD JobId) {
    LmFree(pPort->pPacketBuffer);
    pPort->pPacketBuffer = (LPBYTE)LmAlloc(LM_PACKET_BUFFER_SIZE);
    if (!pPort->pPacketBuffer) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    pPort->cbPacketCapacity = LM_PACKET_BUFFER_SIZE;
    LmResetStream(pPort);
    pPort->JobId = JobId;
    // One copy and no replay hold until the stream says otherwise; values of the previous document
    // must not carry over.
    pPort->dwCopies = 1;
    pPort->dwReplayCopies = pPort->dwJobFlags = pPort->dwPageTotalSwitch = 0;
    return TRUE;
}

BOOL WINAPI LmStartDocPort(HANDLE hPort, LPSTR pPrinterName, DWORD JobId, DWORD Level,
                           LPBYTE pDocInfo) {
    LanguageMonitorPort* pPort = Port(hPort);
    if (!pPort) return Fail(ERROR_INVALID_HANDLE);
    if (pPort->dwFlags & LMP_PASS_THROUGH) {
        // Only the job number is noted for a pass-through port; its document flags stay untouched.
        pPort->JobId = JobId;
        return pPort->OwnMonitor.pfnStartDocPort(pPort->hPort, pPrinterName, JobId, Level,
                                                 pDocInfo);
    }
    if (!pPrinterName) pPrinterName = pPort->pPrinterName;
    LmLock();
    // Test and set happen in one hold of the lock, so of two simultaneous starts one gets
    // ERROR_BUSY.
    BOOL busy = (pPort->dwFlags & LMP_DOC_OPEN) != 0;
    if (!busy) pPort->dwFlags |= LMP_DOC_OPEN;
    LmUnlock();
    if (busy) return Fail(ERROR_BUSY);

    // The entry is fetched anew for each document, since the printer may differ from the last one
    // and ZOLMON_DeletePrinter may have set pEntry to NULL.
    SplPortEntry* entry = NULL;
    if (!g_Lm.pfnSmSplOpenPrinter(pPrinterName, pPort->pPortName, pPort->hPort, &g_Lm.PortManager,
                                  &entry) ||
        !entry)
        return FailStart(pPort);
    LmLock();
    pPort->pEntry = entry;
    LmUnlock();
    if (!entry->Table.pfnStartDoc(entry->hDevice, pPrinterName, JobId, Level, pDocInfo))
        return FailStart(pPort);
    if (!ReplacePrinterName(pPort, pPrinterName) || !ResetDocument(pPort, JobId)) {
        entry->Table.pfnEndDoc(entry->hDevice);  // the extension monitor's document is undone
        return FailStart(pPort);
    }
    // LMP_DOC_STARTED comes last, when buffer and job state are ready. With no other flags set
    // before the start, the result is 0x01 | 0x02 | 0x40 = 0x43.
    LmChangeFlags(pPort, LMP_FIRST_WRITE | LMP_DOC_STARTED,
                  LMP_JOB_HEADER | LMP_IN_PAGE | LMP_NOT_PARSED | LMP_JOB_ANNOUNCED);
    return TRUE;
}

BOOL WINAPI LmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
    LanguageMonitorPort* pPort = Port(hPort);
    if (!pPort || !pcbRead) return Fail(ERROR_INVALID_PARAMETER);
    if (pPort->dwFlags & LMP_PASS_THROUGH)
        return pPort->OwnMonitor.pfnReadPort(pPort->hPort, pBuffer, cbBuffer, pcbRead);
    *pcbRead = 0;
    SplPortEntry* entry = pPort->pEntry;
    // An open port is not enough: without a started document the read fails with a count of zero.
    if (!entry || !(pPort->dwFlags & LMP_DOC_STARTED)) return Fail(ERROR_INVALID_FUNCTION);
    return entry->Table.pfnRead(entry->hDevice, pBuffer, cbBuffer, pcbRead) != 0;
}

// The document is closed on every path: a failed end-document slot is reported, but the port
// is not left marked busy (ZOLMON_DeletePrinter waits for that mark to go).
BOOL WINAPI LmEndDocPort(HANDLE hPort) {
    LanguageMonitorPort* pPort = Port(hPort);
    if (!pPort) return Fail(ERROR_INVALID_HANDLE);
    if (pPort->dwFlags & LMP_PASS_THROUGH) return pPort->OwnMonitor.pfnEndDocPort(pPort->hPort);
    SplPortEntry* entry = pPort->pEntry;
    if (!entry) return Fail(ERROR_INVALID_FUNCTION);
    // Reads and data queries are refused from here on, while LMP_DOC_OPEN stays set until the end
    // so that no new document starts during the teardown.
    LmChangeFlags(pPort, 0, LMP_DOC_STARTED);
    LmFree(pPort->pPacketBuffer);
    pPort->pPacketBuffer = pPort->pWritePos = NULL;
    pPort->cbPacketCapacity = 0;
    LmReleaseBlock(pPort);
    LmDeleteSpoolFiles(pPort);
    BOOL ended = entry->Table.pfnEndDoc(entry->hDevice);
    DWORD error = ended ? 0 : GetLastError();

    // The printer handle leaves the entry in the same hold that clears the live mark. The
    // job-watch pass selects jobs by both, so it sees them together or not at all. The handle
    // itself is closed outside the lock.
    LmLock();
    HANDLE hPrinter = entry->hPrinter;
    entry->hPrinter = NULL;
    pPort->dwFlags &= ~(LMP_JOB_LIVE | LMP_DOC_OPEN);
    LmUnlock();
    if (hPrinter) LmClosePrinterHandle(hPrinter);
    if (ended) return TRUE;
    SetLastError(error);
    return FALSE;
}

// ---------------------------------------------------------------- printer data

// "GetStatus:" + printer makes the status manager watch that printer on this port.
static BOOL WatchPrinterOfQuery(LanguageMonitorPort* pPort, LPCSTR pPrinter) {
    // The returned entry is dropped and pEntry stays as it was: the query does not tie the port to
    // that printer. Any failure is reported as ERROR_INVALID_PARAMETER.
    SplPortEntry* entry = NULL;
    if (g_Lm.pfnSmSplOpenPrinter((LPSTR)pPrinter, pPort->pPortName, pPort->hPort, &g_Lm.PortManager,
                                 &entry))
        return TRUE;
    return Fail(ERROR_INVALID_PARAMETER);
}

static BOOL AnswerAnsiCodePage(LPSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned) {
    *lpcbReturned = 4;
    // The needed size is already stored, so a caller with a 3-byte buffer fails but learns that 4
    // are required.
    if (!lpOutBuffer || cbOutBuffer < 4) return Fail(ERROR_INVALID_PARAMETER);
    DWORD acp = GetACP();
    // Copied bytewise because a character buffer need not be aligned for a DWORD.
    memcpy(lpOutBuffer, &acp, 4);
    return TRUE;
}

BOOL WINAPI LmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPSTR pValueName,
                                     LPSTR lpInBuffer, DWORD cbInBuffer, LPSTR lpOutBuffer,
                                     DWORD cbOutBuffer, LPDWORD lpcbReturned) {
    LanguageMonitorPort* pPort = Port(hPort);
    if (!pPort) return Fail(ERROR_INVALID_HANDLE);
    if (pPort->dwFlags & LMP_PASS_THROUGH) {
        // This slot is tested before use because a monitor may leave it NULL.
        if (!pPort->OwnMonitor.pfnGetPrinterDataFromPort) return Fail(ERROR_INVALID_PARAMETER);
        return pPort->OwnMonitor.pfnGetPrinterDataFromPort(pPort->hPort, ControlID, pValueName,
                                                           lpInBuffer, cbInBuffer, lpOutBuffer,
                                                           cbOutBuffer, lpcbReturned);
    }
    // For "GetStatus:Office" this points at "Office"; for other value names it is NULL.
    LPCSTR statusPrinter = LmGetStatusPrinterName(pValueName);
    SplPortEntry* entry = pPort->pEntry;
    // Without a port entry there is no extension monitor to ask, so only the status query can be
    // answered.
    if (!entry) {
        if (!statusPrinter) return Fail(ERROR_INVALID_PARAMETER);
        return WatchPrinterOfQuery(pPort, statusPrinter);
    }
    if (!(pPort->dwFlags & LMP_DOC_STARTED)) return Fail(ERROR_INVALID_FUNCTION);
    // Nonzero control codes belong to the extension monitor; with zero, only the two value names
    // below are known.
    if (ControlID != 0)
        return entry->Table.pfnGetData(entry->hDevice, ControlID, pValueName, lpInBuffer,
                                       cbInBuffer, lpOutBuffer, cbOutBuffer, lpcbReturned);
    if (pValueName && lstrcmpiA(pValueName, "AnsiCodePage") == 0) {
        if (!lpcbReturned) return Fail(ERROR_INVALID_PARAMETER);
        return AnswerAnsiCodePage(lpOutBuffer, cbOutBuffer, lpcbReturned);
    }
    if (statusPrinter) return WatchPrinterOfQuery(pPort, statusPrinter);
    return Fail(ERROR_INVALID_PARAMETER);
}

void LmFillMonitorTable(LPMONITOR pMonitor) {
    // Slots not filled below stay NULL, which tells the spooler that they are not offered.
    memset(pMonitor, 0, sizeof(MONITOR));
    pMonitor->pfnOpenPortEx = LmOpenPortEx;
    pMonitor->pfnStartDocPort = LmStartDocPort;
    pMonitor->pfnWritePort = LmWritePort;
    pMonitor->pfnReadPort = LmReadPort;
    pMonitor->pfnEndDocPort = LmEndDocPort;
    pMonitor->pfnClosePort = LmClosePort;
    pMonitor->pfnGetPrinterDataFromPort = LmGetPrinterDataFromPort;
}
