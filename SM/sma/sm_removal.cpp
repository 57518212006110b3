// A printer leaves the spooler side: at the end (SmSpl_Terminate), when the spooler no longer
// has it or Windows shuts down, and the two changes the re-sync finds, a new port and a new
// name. A status callback that still works on an entry keeps the entry, its copy and the
// extension monitor's library alive: the entry is unlinked but freed by the last reference,
// and the library is freed only after the callback has returned.
#include "sm_internal.h"

#include <cstring>

namespace {

const DWORD kDeliveryWaitMs = 100;

void CloseStatusWindowOf(SplPrinterRecord* record, DWORD settleMs) {
    SmLock();
    HWND window = record->pWatchPort ? record->hStatusWindow : NULL;
    record->hStatusWindow = NULL;
    SmUnlock();
    if (!window) return;
    SmPostMessage(window, kPswMsgClose, reinterpret_cast<WPARAM>(g_sm.hWindow), 0);
    Sleep(settleMs);
}

void RemoveEntriesOf(SplPrinterRecord* record, DWORD deliveryWaits) {
    for (;;) {
        SplPortEntry* entry = FindFirstPortEntry(record->pPrinterName);
        if (!entry) return;
        SmAddRefEntry(entry);
        SmCloseEntryDevice(entry, FALSE);
        for (DWORD i = 0; i < deliveryWaits && SmEntryTest(entry, SPL_ENTRY_DELIVERING); ++i)
            Sleep(kDeliveryWaitMs);
        BOOL callbackRunning = SmEntryTest(entry, SPL_ENTRY_DELIVERING);
        SmReplaceEntryStatus(entry, NULL);
        if (record->pShareName && record->dwPushMode && record->pWatchPort &&
            lstrcmpiA(record->pWatchPort, entry->pPortName) == 0)
            SendShortToDomain(record->pShareName, FirstClientKindOf(record->pPrinterName),
                              SHORT_STATUS_NO_CONNECTION);
        // The extension monitor's code is still on the callback's stack: keep it loaded.
        if (!callbackRunning) SmUnbindEntryLibrary(entry);
        DeletePortEntry(entry);
        SmReleaseEntry(entry);
    }
}

// A status that came while a rename changed the names found neither the window under its old
// title nor a record of the new name: the newest one goes to the window and the push-mode
// clients once the names agree again (the window drops a repeat).
void ResendNewestStatus(SplPrinterRecord* record) {
    SplPortEntry* entry = FindRecordEntry(record);
    SmStatusCopy* copy = SmAcquireEntryStatus(entry);
    if (!copy) return;
    SendToStatusWindow(kPswCopyStatus, copy->data, copy->cb, record);
    SmReleaseStatusCopy(copy);
    SmLock();
    LPSTR share = record->dwPushMode ? SmStrDup(record->pShareName) : NULL;
    LPSTR printer = SmStrDup(record->pPrinterName);
    SmUnlock();
    if (share && printer) SendCopyToClient(entry, "*", share, FirstClientKindOf(printer));
    SmFree(share);
    SmFree(printer);
}

void DropRecord(SplPrinterRecord* record, BOOL atTerminate) {
    SmLock();
    BOOL shared = record->pShareName != NULL;
    SmUnlock();
    if (shared) SmApplyShareStep(-1, atTerminate);
    DeletePrinterRecord(record);
}

}  // namespace

void RemovePrinterAtTerminate(SplPrinterRecord* record) {
    if (!record) return;
    CloseStatusWindowOf(record, 100);
    RemoveEntriesOf(record, 30);
    DropRecord(record, TRUE);
}

BOOL RemovePrinter(SplPrinterRecord* record) {
    if (!record) return FALSE;
    CloseStatusWindowOf(record, 300);
    if (SmLanguageMonitorLoaded() && g_sm.callbacks.pfnDeletePrinter)
        g_sm.callbacks.pfnDeletePrinter(record->pPrinterName);
    RemoveEntriesOf(record, 50);
    DropRecord(record, FALSE);
    return TRUE;
}

BOOL ChangePrinterPort(SplPrinterRecord* record, LPCSTR newPort) {
    if (!record || !newPort) return FALSE;
    // The spooler closes the old port's chain on its own thread, and the extension monitor's
    // close may take as long as its read of the port: the hidden window leaves that close to
    // it rather than wait, so the printer's windows are answered meanwhile.
    SplPortEntry* entry = FindPortEntry(record->pPrinterName, record->pPort);
    if (entry) SmCloseEntryDeviceNoWait(entry);
    LPSTR port = SmStrDup(newPort), watch = SmStrDup(newPort);
    if (!port || !watch) {
        SmFree(port);
        SmFree(watch);
        return TRUE;
    }
    SmLock();
    LPSTR oldPort = record->pPort, oldWatch = record->pWatchPort;
    record->pPort = port;
    record->pWatchPort = watch;
    SmUnlock();
    SmFree(oldPort);
    SmFree(oldWatch);
    SmEnablePrinterBidi(record->pPrinterName);
    // Its window and its push-mode clients follow it to the new port's device.
    SmLock();
    BOOL watched = record->hStatusWindow || (record->pShareName && record->dwPushMode);
    SmUnlock();
    if (watched) {
        SmAwaitDevice(record);
        SmArmDeviceWatch();
    }
    return TRUE;
}

BOOL RenamePrinter(SplPrinterRecord* record, LPCSTR newName, DWORD clientKind) {
    if (!record || !newName) return FALSE;
    LPSTR oldName = SmStrDup(record->pPrinterName);
    LPSTR name = SmStrDup(newName);
    PswPrinterContext* context = oldName ? FindPswContextByKind(oldName, clientKind) : NULL;
    if (!context && oldName) context = CreatePswContext(oldName, record->pPort, clientKind);
    if (!context || !name) {
        SmFree(oldName);
        SmFree(name);
        return FALSE;
    }
    if (record->pWatchPort && record->hStatusWindow)
        DeliverToStatusWindow(kPswCopyNewName, newName,
                              static_cast<DWORD>(std::strlen(newName) + 1), oldName, record->pPort,
                              TRUE, context->dwClientKind);
    if (lstrcmpiA(oldName, newName) != 0) {
        if (g_sm.callbacks.pfnPrinterNameChange) g_sm.callbacks.pfnPrinterNameChange(oldName, name);
        MovePrinterKeyTreeByName(oldName, newName);
        for (SplPortEntry* entry; (entry = FindFirstPortEntry(oldName)) != NULL;) {
            LPSTR entryName = SmStrDup(newName);
            if (!entryName) break;
            SmLock();
            LPSTR old = entry->pPrinterName;
            entry->pPrinterName = entryName;
            HANDLE device = SmEntryTest(entry, SPL_ENTRY_CLOSING) ? NULL : entry->hDevice;
            BOOL(WINAPI * rename)(HANDLE, LPSTR) = entry->Table.pfnRename;
            SmUnlock();
            SmFree(old);
            if (device && rename) rename(device, name);
        }
    }
    SmLock();
    LPSTR old = record->pPrinterName;
    record->pPrinterName = name;
    SmUnlock();
    SmFree(old);
    SmFree(oldName);
    UpdatePrinterShare(record);
    ResendNewestStatus(record);
    return TRUE;
}
