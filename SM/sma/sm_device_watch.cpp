// Printers whose watchers wait for the device to open. A status window may register before the
// language monitor can open its printer's port (the spooler still loads its monitors and
// answers the window's "GetStatus" query without it); the push-mode clients of a shared printer
// hear nothing after the spooler side has started again, or after the printer moved to another
// port, since they ask only once. Nothing else opens the device until a job comes, so the hidden
// window makes the "GetStatus" query itself, once a second, until the device is open; its first
// status then goes to the window and the clients as every status does.
#include "sm_internal.h"

#include <string>
#include <vector>

namespace {

const DWORD kDeviceWatchMs = 1000;

BOOL DeviceOpenFor(SplPrinterRecord* record) {
    return record && SmEntryDeviceOpen(FindRecordEntry(record));
}

std::vector<std::string> AwaitingPrinters() {
    std::vector<std::string> names;
    SmLock();
    for (SplPrinterRecord* r = g_sm.printers; r; r = r->pNext)
        if (r->dwAwaitingDevice && r->pPrinterName) names.emplace_back(r->pPrinterName);
    SmUnlock();
    return names;
}

void SetAwaiting(LPCSTR printer, DWORD awaiting) {
    SmLock();
    for (SplPrinterRecord* r = g_sm.printers; r; r = r->pNext)
        if (r->pPrinterName && lstrcmpiA(r->pPrinterName, printer) == 0)
            r->dwAwaitingDevice = awaiting;
    SmUnlock();
}

BOOL HasPushClients(SplPrinterRecord* record) {
    return record->pShareName && record->dwPushMode;
}

}  // namespace

void SmAwaitDevice(SplPrinterRecord* record) {
    if (!record) return;
    SmLock();
    record->dwAwaitingDevice = 1;
    SmUnlock();
}

void SmAwaitDeviceForPushClients(void) {
    SmLock();
    for (SplPrinterRecord* r = g_sm.printers; r; r = r->pNext)
        if (HasPushClients(r)) r->dwAwaitingDevice = 1;
    SmUnlock();
}

void SmEndDeviceWait(SplPrinterRecord* record) {
    if (!record) return;
    SmLock();
    // The clients of a shared printer in push mode still wait when its window has gone.
    if (!HasPushClients(record)) record->dwAwaitingDevice = 0;
    SmUnlock();
}

void SmArmDeviceWatch(void) {
    if (g_sm.hWindow) SetTimer(g_sm.hWindow, kDeviceWatchTimer, kDeviceWatchMs, NULL);
}

BOOL SmRetryAwaitedDevices(void) {
    if (g_sm.terminating) return FALSE;
    // Until SmSpl_Init has finished the language monitor cannot answer the query.
    if (!g_sm.spoolerSide) return TRUE;
    BOOL waiting = FALSE;
    for (const std::string& name : AwaitingPrinters()) {
        if (g_sm.terminating) return FALSE;
        if (!DeviceOpenFor(FindPrinterRecord(name.c_str()))) SmQueryGetStatus(name.c_str());
        if (DeviceOpenFor(FindPrinterRecord(name.c_str())))
            SetAwaiting(name.c_str(), 0);
        else
            waiting = TRUE;
    }
    return waiting;
}

void SmOweStatus(SplPrinterRecord* record) {
    if (!record) return;
    SmLock();
    record->dwStatusOwed = 1;
    SmUnlock();
}

void SmResendOwedStatuses(void) {
    std::vector<std::string> names;
    SmLock();
    for (SplPrinterRecord* r = g_sm.printers; r; r = r->pNext)
        if (r->dwStatusOwed && r->pPrinterName) names.emplace_back(r->pPrinterName);
    SmUnlock();
    for (const std::string& name : names) {
        if (g_sm.terminating) return;
        SplPrinterRecord* record = FindPrinterRecord(name.c_str());
        if (!record) continue;
        SmStatusCopy* copy = SmAcquireEntryStatus(FindRecordEntry(record));
        HWND window = SmFindStatusWindow(name.c_str());
        // Bounded as every send to a status window; a window still busy is owed it again.
        BOOL done = !copy || !window || SmSendToStatusWindow(window, kPswCopyStatus, copy->data, copy->cb);
        SmReleaseStatusCopy(copy);
        if (done) {
            SmLock();
            for (SplPrinterRecord* r = g_sm.printers; r; r = r->pNext)
                if (r == record) r->dwStatusOwed = 0;
            SmUnlock();
        }
    }
}
