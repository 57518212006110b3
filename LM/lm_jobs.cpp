// Jobs and printers that change under the monitor: the status manager's three callbacks and
// the job-watch pass that reports a job the spooler deletes. The record list is read and the
// flags are changed under the monitor lock; the spooler and the extension monitor are called
// outside it, so neither can block on a lock of theirs while this one is held.
#include <string.h>

#include "lm_internal.h"

// A job to act on, taken from a record under the lock.
typedef struct LmJobRef {
    LanguageMonitorPort* pPort;
    SplPortEntry* pEntry;
    DWORD JobId;
    CHAR szPrinter[MAX_PATH];
} LmJobRef;

static BOOL SamePrinter(const LanguageMonitorPort* pPort, LPCSTR pName) {
    return pPort->pPrinterName && lstrcmpiA(pPort->pPrinterName, pName) == 0;
}

static void TakeJobRef(LmJobRef* pRef, LanguageMonitorPort* pPort) {
    pRef->pPort = pPort;
    pRef->pEntry = pPort->pEntry;
    pRef->JobId = pPort->JobId;
    lstrcpynA(pRef->szPrinter, pPort->pPrinterName ? pPort->pPrinterName : "", MAX_PATH);
}

static DWORD CountPortsLocked(void) {
    DWORD n = 0;
    for (LanguageMonitorPort* p = g_Lm.pPorts; p; p = p->pNext) ++n;
    return n;
}

// The live jobs of the list (of one printer, or all with pName NULL), their live mark cleared
// when bClear is set; a heap array of *pc refs.
static LmJobRef* TakeLiveJobs(LPCSTR pName, BOOL bClear, BOOL bNeedPrinterHandle, LPDWORD pc) {
    *pc = 0;
    LmLock();
    DWORD cPorts = CountPortsLocked();
    LmJobRef* refs = cPorts ? (LmJobRef*)LmAlloc(cPorts * sizeof(LmJobRef)) : NULL;
    for (LanguageMonitorPort* p = g_Lm.pPorts; refs && p; p = p->pNext) {
        if (!(p->dwFlags & LMP_JOB_LIVE) || (pName && !SamePrinter(p, pName))) continue;
        if (bNeedPrinterHandle && (!p->pEntry || !p->pEntry->hPrinter)) continue;
        if (bClear) p->dwFlags &= ~LMP_JOB_LIVE;
        TakeJobRef(&refs[(*pc)++], p);
    }
    LmUnlock();
    return refs;
}

static void SendCancelToDevice(SplPortEntry* pEntry, DWORD JobId) {
    if (pEntry && pEntry->Table.pfnControl && pEntry->hDevice)
        pEntry->Table.pfnControl(pEntry->hDevice, 0x800, JobId);
}

LM_EXPORT BOOL WINAPI ZOLMON_DeleteJob(DWORD JobId) {
    LmJobRef ref = {};
    BOOL found = FALSE;
    LmLock();
    for (LanguageMonitorPort* p = g_Lm.pPorts; p; p = p->pNext)
        if (p->JobId == JobId && !(p->dwFlags & LMP_PASS_THROUGH)) {
            p->dwFlags &= ~LMP_JOB_LIVE;
            TakeJobRef(&ref, p);
            found = TRUE;
            break;
        }
    LmUnlock();
    if (!found || !ref.pEntry) return FALSE;
    return LmCancelJob(ref.szPrinter, JobId);
}

// Every live job of the printer is cancelled and reported to the extension monitor; then, once
// each of its documents has ended, its records let go of their port entries.
LM_EXPORT BOOL WINAPI ZOLMON_DeletePrinter(LPSTR pPrinterName) {
    if (!pPrinterName) return FALSE;
    DWORD count = 0;
    LmJobRef* refs = TakeLiveJobs(pPrinterName, TRUE, FALSE, &count);
    for (DWORD i = 0; i < count; ++i) {
        if (refs[i].pEntry) LmCancelJob(refs[i].szPrinter, refs[i].JobId);
        SendCancelToDevice(refs[i].pEntry, refs[i].JobId);
    }
    LmFree(refs);
    for (;;) {
        BOOL waiting = FALSE;
        LmLock();
        for (LanguageMonitorPort* p = g_Lm.pPorts; p; p = p->pNext) {
            if (!SamePrinter(p, pPrinterName) || !p->pEntry) continue;
            if (p->dwFlags & LMP_DOC_OPEN)
                waiting = TRUE;
            else
                p->pEntry = NULL;
        }
        LmUnlock();
        if (!waiting) break;
        LmSleep(100);
    }
    return TRUE;
}

LM_EXPORT BOOL WINAPI ZOLMON_PrinterNameChange(LPSTR pOldName, LPSTR pNewName) {
    if (!pOldName || !pNewName) return FALSE;
    LmLock();
    for (LanguageMonitorPort* p = g_Lm.pPorts; p; p = p->pNext) {
        if (!SamePrinter(p, pOldName)) continue;
        LPSTR copy = LmCopyString(pNewName);
        if (!copy) continue;
        LmFree(p->pPrinterName);
        p->pPrinterName = copy;
    }
    LmUnlock();
    return TRUE;
}

// The record still holds this live job: its mark is cleared and the caller reports it.
static BOOL ClearIfStillLive(const LmJobRef* pRef) {
    BOOL cleared = FALSE;
    LmLock();
    for (LanguageMonitorPort* p = g_Lm.pPorts; p; p = p->pNext)
        if (p == pRef->pPort && p->JobId == pRef->JobId && (p->dwFlags & LMP_JOB_LIVE) &&
            p->pEntry == pRef->pEntry) {
            p->dwFlags &= ~LMP_JOB_LIVE;
            cleared = TRUE;
        }
    LmUnlock();
    return cleared;
}

void LmWatchJobsOnce(void) {
    DWORD count = 0;
    LmJobRef* refs = TakeLiveJobs(NULL, FALSE, TRUE, &count);
    for (DWORD i = 0; i < count; ++i) {
        BOOL deleting = FALSE;
        if (!LmIsJobDeleting(refs[i].szPrinter, refs[i].JobId, &deleting) || !deleting) continue;
        LmSleep(100);
        if (ClearIfStillLive(&refs[i])) SendCancelToDevice(refs[i].pEntry, refs[i].JobId);
    }
    LmFree(refs);
}
