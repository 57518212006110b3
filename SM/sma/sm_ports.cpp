// The language monitor's view of a printer's port: opening an entry's device through the
// extension monitor, closing it when the port closes, and the slot calls the hidden window's
// requests make. Every slot is called outside the lock: the extension monitor's close may wait
// for its own status thread, which may be waiting in OnExtMonitorStatus for the lock.
#include "sm_internal.h"

namespace {

const DWORD kCloseWaitMs = 10;

// The device handle and one slot, read together under the lock; none when the device is not
// open or the entry is closing.
template <typename Slot>
HANDLE OpenDeviceSlot(SplPortEntry* entry, Slot ExtMonitorTable::*slot, Slot* out) {
    SmLock();
    HANDLE device = NULL;
    *out = NULL;
    if (entry->hDevice && !SmEntryTest(entry, SPL_ENTRY_CLOSING) && entry->Table.*slot) {
        device = entry->hDevice;
        *out = entry->Table.*slot;
    }
    SmUnlock();
    return device;
}

struct EntryList {
    SplPortEntry** items;
    DWORD count;
};

// Entries on a port (all entries when port is none), each with a reference taken.
EntryList SnapshotEntries(LPCSTR port) {
    EntryList list = {NULL, 0};
    SmLock();
    DWORD n = 0;
    for (SplPortEntry* e = g_sm.entries; e; e = e->pNext)
        if (!port || lstrcmpiA(e->pPortName, port) == 0) ++n;
    list.items = static_cast<SplPortEntry**>(SmAlloc((n ? n : 1) * sizeof(SplPortEntry*)));
    if (list.items) {
        for (SplPortEntry* e = g_sm.entries; e; e = e->pNext) {
            if (port && lstrcmpiA(e->pPortName, port) != 0) continue;
            SmAddRefEntry(e);
            list.items[list.count++] = e;
        }
    }
    SmUnlock();
    return list;
}

void ReleaseEntries(EntryList list) {
    for (DWORD i = 0; i < list.count; ++i) SmReleaseEntry(list.items[i]);
    SmFree(list.items);
}

}  // namespace

BOOL SmEntryDeviceOpen(SplPortEntry* entry) {
    SmLock();
    BOOL open = entry && entry->hDevice && !SmEntryTest(entry, SPL_ENTRY_CLOSING);
    SmUnlock();
    return open;
}

namespace {

// The close slot runs outside the lock (the extension monitor's close waits for its threads,
// and a status callback on one of them takes the lock). A caller that finds another thread
// inside the close waits for it when it must know the device closed: once this returns the
// device no longer uses its port, which the language monitor closes next.
BOOL CloseEntryDevice(SplPortEntry* entry, BOOL freeStatus, BOOL waitForOther) {
    if (!entry) return FALSE;
    SmLock();
    HANDLE device = NULL;
    BOOL(WINAPI * close)(HANDLE) = entry->Table.pfnClose;
    if (entry->hDevice && !SmEntryTest(entry, SPL_ENTRY_CLOSING) && close) {
        SmEntrySet(entry, SPL_ENTRY_CLOSING);
        device = entry->hDevice;
        entry->hDevice = NULL;
        InterlockedIncrement(&entry->lClosers);
    }
    SmUnlock();
    if (!device) {
        while (waitForOther && InterlockedCompareExchange(&entry->lClosers, 0, 0) > 0)
            Sleep(kCloseWaitMs);
        return FALSE;
    }
    close(device);
    InterlockedDecrement(&entry->lClosers);
    if (freeStatus) SmReplaceEntryStatus(entry, NULL);
    return TRUE;
}

}  // namespace

BOOL SmCloseEntryDevice(SplPortEntry* entry, BOOL freeStatus) {
    return CloseEntryDevice(entry, freeStatus, TRUE);
}

BOOL SmCloseEntryDeviceNoWait(SplPortEntry* entry) {
    return CloseEntryDevice(entry, FALSE, FALSE);
}

BOOL SmControlEntry(SplPortEntry* entry, DWORD code, DWORD parameter) {
    BOOL(WINAPI * control)(HANDLE, DWORD, DWORD);
    HANDLE device = entry ? OpenDeviceSlot(entry, &ExtMonitorTable::pfnControl, &control) : NULL;
    if (!device) return FALSE;
    control(device, code, parameter);
    return TRUE;
}

BOOL SmDeviceRequestEntry(SplPortEntry* entry, DWORD code, LPVOID input, DWORD cbInput,
                          LPVOID output, DWORD capacity, DWORD* length, BOOL* called) {
    *length = 0;
    *called = FALSE;
    BOOL(WINAPI * request)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD);
    HANDLE device =
        entry ? OpenDeviceSlot(entry, &ExtMonitorTable::pfnDeviceRequest, &request) : NULL;
    if (!device) return FALSE;
    *called = TRUE;
    DWORD reported = capacity;
    BOOL ok = request(device, code, input, cbInput, output, capacity, &reported);
    *length = reported;
    return ok;
}

BOOL SplOpenPrinter(LPCSTR printer, LPCSTR port, HANDLE hPort, LPMONITOR pMonitor,
                    SplPortEntry** place) {
    SplPortEntry* entry = FindPortEntry(printer, port);
    if (!entry) {
        EnumFamilyPrinters();
        entry = FindPortEntry(printer, port);
    }
    if (!entry || !BindExtMonitor(entry, printer, port, hPort, pMonitor)) return FALSE;
    if (place) *place = entry;
    return TRUE;
}

BOOL SplClosePort(LPCSTR port) {
    EntryList entries = SnapshotEntries(port);
    for (DWORD i = 0; i < entries.count; ++i) {
        SplPortEntry* entry = entries.items[i];
        if (!SmCloseEntryDevice(entry, TRUE)) continue;
        SplPrinterRecord* record = FindPrinterRecord(entry->pPrinterName);
        if (record && record->dwPushMode && record->pShareName && record->pWatchPort &&
            lstrcmpiA(record->pWatchPort, entry->pPortName) == 0)
            SendShortToDomain(record->pShareName, FirstClientKindOf(record->pPrinterName),
                              SHORT_STATUS_NO_CONNECTION);
    }
    ReleaseEntries(entries);

    // The status windows of printers on that port learn that it closed.
    HWND windows[64];
    DWORD count = 0;
    SmLock();
    for (SplPrinterRecord* r = g_sm.printers; r && count < ARRAYSIZE(windows); r = r->pNext)
        if (r->hStatusWindow && r->pWatchPort && lstrcmpiA(r->pWatchPort, port) == 0)
            windows[count++] = r->hStatusWindow;
    SmUnlock();
    for (DWORD i = 0; i < count; ++i) SmPostMessage(windows[i], kPswMsgPortClosed, 0, 0);
    return TRUE;
}

void SmControlEveryOpenDevice(DWORD code, DWORD parameter) {
    EntryList entries = SnapshotEntries(NULL);
    for (DWORD i = 0; i < entries.count; ++i) SmControlEntry(entries.items[i], code, parameter);
    ReleaseEntries(entries);
}
