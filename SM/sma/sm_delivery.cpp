// Status delivery: the extension monitor's status callback keeps the newest record of each
// entry and hands it to the printer's status window and to the mailslots of its clients;
// DeliverToStatusWindow hands a status, a short status or a new name to a printer's status
// window and starts the status window program when the printer's settings allow it.
#include "sm_internal.h"

#include <cstring>
#include <string>

#include "status_record_reader.h"

namespace {

const DWORD kShowNormal = 1;       // SW_SHOWNORMAL
const DWORD kShowMinNoActive = 7;  // SW_SHOWMINNOACTIVE
const DWORD kWindowLookMs = 100;
const DWORD kWindowWaitMs = 10000;

// The target computer of a record's mailslot messages: "*" for a shared printer in push
// mode, the job's computer for one in polling mode (none when the job names none), this
// computer for a printer without share.
BOOL ChooseSlotTarget(SplPrinterRecord* printer, SmStatusCopy* copy, char* target, DWORD size) {
    SmLock();
    BOOL shared = printer->pShareName != NULL;
    SmUnlock();
    LPCSTR chosen = g_sm.computerName;
    std::string_view jobComputer;
    if (shared && printer->dwPushMode) {
        chosen = "*";
    } else if (shared) {
        auto view = PrinterStatusRecordView::Check(copy->data, copy->cb);
        if (!view) return FALSE;
        jobComputer = view->CurrentJob().computer;
        if (jobComputer.substr(0, 2) == "\\\\") jobComputer.remove_prefix(2);
        if (jobComputer.empty() || jobComputer.size() >= size) return FALSE;
        std::memcpy(target, jobComputer.data(), jobComputer.size());
        target[jobComputer.size()] = '\0';
        return TRUE;
    }
    lstrcpynA(target, chosen, static_cast<int>(size));
    return TRUE;
}

// The facts about a record that the start rules look at.
void ReadRecordFacts(const void* data, DWORD cb, LaunchFacts* f) {
    auto view = PrinterStatusRecordView::Check(data, cb);
    if (!view) return;
    f->isRecord = TRUE;
    JobEntry job = view->CurrentJob();
    f->jobStatus = job.item.dwJobStatus;
    f->jobHasComputer = !job.computer.empty();
    std::string computer(job.computer);
    f->jobFromHere = IsJobFromThisComputer(computer.c_str(), g_sm.computerName);
}

BOOL StartStatusWindowProcess(LPSTR commandLine, DWORD show) {
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    SECURITY_ATTRIBUTES security = {sizeof security, NULL, FALSE};
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, commandLine, &security, NULL, FALSE, CREATE_NEW_PROCESS_GROUP, NULL,
                        NULL, &startup, &process))
        return FALSE;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return TRUE;
}

void RecordLaunch(LPCSTR printer, BOOL notify) {
    if (notify) {
        WritePswValue(HKEY_LOCAL_MACHINE, printer, kPswStartedBy, LAUNCH_MODE_STATUS);
    } else if (g_sm.rememberedPrinter) {
        // Nothing to record for a launch that no SmPsw_InvokePSW call asked for.
        WritePswValue(HKEY_LOCAL_MACHINE, g_sm.rememberedPrinter, kPswStartedBy,
                      g_sm.rememberedLaunchMode);
    }
}

}  // namespace

BOOL SendToStatusWindow(ULONG_PTR code, const void* data, DWORD cb, SplPrinterRecord* record) {
    if (!data || !record) return FALSE;
    HWND window = SmFindStatusWindow(record->pPrinterName);
    // Bounded: a window that does not answer in time loses this status, not the others'.
    return window && SmSendToStatusWindow(window, code, data, cb);
}

DWORD FanOutToSlotClients(LPCSTR target, SplPrinterRecord* record, SplPortEntry* entry,
                          PswPrinterContext* first) {
    if (!target || !record || !entry || !first) return 1;
    BOOL targetIsHere = lstrcmpiA(target, g_sm.computerName) == 0;
    for (PswPrinterContext* c = first; c;
         c = FindPswContextFrom(c->pNext, first->pPrinterName, first->pPortName)) {
        SmLock();
        LPSTR name = SmStrDup(c->dwClientKind ? record->pPrinterName : record->pShareName);
        DWORD kind = c->dwClientKind;
        SmUnlock();
        if (name && (kind != 0 || !targetIsHere)) {
            SmStatusCopy* copy = SmAcquireEntryStatus(entry);
            LPSTR slot = BuildStatusSlotName(target, g_sm.computerName, name, kind);
            if (slot && copy) SendStatusFragments(slot, copy->data, copy->cb, copy->tick);
            // The callback itself is delivering this copy: the addresses get it whatever the
            // delivering flag says.
            if (copy)
                SendStatusToAllAddresses(target, name, kind, copy->data, copy->cb, copy->tick,
                                         TRUE);
            SmFree(slot);
            SmReleaseStatusCopy(copy);
        }
        SmFree(name);
    }
    return 1;
}

namespace {

BOOL DeliverEntryStatus(SplPortEntry* entry, SmStatusCopy* copy) {
    if (!SmTaskbarExists()) return FALSE;  // no user's taskbar: keep the copy, send nothing
    if (SmEntryTest(entry, SPL_ENTRY_CLOSING)) return FALSE;
    SplPrinterRecord* printer = FindPrinterRecord(entry->pPrinterName);
    if (!printer) return TRUE;
    PswPrinterContext* context = FindPswContextByPort(printer->pPrinterName, printer->pPort);
    if (!context) context = CreatePswContext(printer->pPrinterName, printer->pPort, 0);
    // Bounded: while it lasts the entry is delivering, and its next status is dropped. A window
    // that was too busy to take it gets the newest status again from the hidden window.
    HWND window = SmFindStatusWindow(printer->pPrinterName);
    if (window && !SmSendToStatusWindow(window, kPswCopyStatus, copy->data, copy->cb))
        SmOweStatus(printer);
    if (SmEntryTest(entry, SPL_ENTRY_CLOSING)) return FALSE;
    char target[64];
    if (!ChooseSlotTarget(printer, copy, target, sizeof target)) return TRUE;
    FanOutToSlotClients(target, printer, entry, context);
    return TRUE;
}

BOOL IsListedEntry(SplPortEntry* entry) {
    BOOL listed = FALSE;
    for (SplPortEntry* e = g_sm.entries; e && !listed; e = e->pNext) listed = e == entry;
    return listed;
}

}  // namespace

BOOL WINAPI OnExtMonitorStatus(LPVOID context, const PrinterStatusRecord* record) {
    SplPortEntry* entry = static_cast<SplPortEntry*>(context);
    if (!entry || !record) return FALSE;
    DWORD size;
    std::memcpy(&size, record, sizeof size);
    if (size == 0 || !PrinterStatusRecordView::Check(record, size)) return FALSE;
    // The delivering flag is taken atomically: a second callback for the same entry while the
    // first one works is dropped.
    SmLock();
    BOOL taken = IsListedEntry(entry) && !SmEntryTest(entry, SPL_ENTRY_CLOSING) &&
                 SmEntryTrySet(entry, SPL_ENTRY_DELIVERING);
    if (taken) SmAddRefEntry(entry);
    SmUnlock();
    if (!taken) return FALSE;

    BOOL result = FALSE;
    SmStatusCopy* copy = SmNewStatusCopy(record, size, GetTickCount());
    if (copy) {
        InterlockedIncrement(&copy->refs);  // one for the entry, one for this delivery
        SmReplaceEntryStatus(entry, copy);
        result = DeliverEntryStatus(entry, copy);
        SmReleaseStatusCopy(copy);
    }
    SmEntryClear(entry, SPL_ENTRY_DELIVERING);
    SmReleaseEntry(entry);
    return result;
}

HWND LaunchStatusWindow(LPCSTR printer, LPCSTR port, BOOL notify, BOOL lookFirst) {
    if (!printer) return NULL;
    DWORD setFocus = 0;
    ReadPswValue(HKEY_LOCAL_MACHINE, printer, kPswSetFocus, &setFocus, 0);
    DWORD show = g_sm.rememberedLaunchMode == LAUNCH_MODE_NONE && setFocus == 0 ? kShowMinNoActive
                                                                                : kShowNormal;
    char systemDir[MAX_PATH];
    UINT n = GetSystemDirectoryA(systemDir, sizeof systemDir);
    if (n == 0 || n >= sizeof systemDir) return NULL;
    char commandLine[1024];
    DWORD mode = notify ? LAUNCH_MODE_STATUS : g_sm.rememberedLaunchMode;
    if (!FormatStatusWindowCommand(commandLine, sizeof commandLine, systemDir, printer, port, mode))
        return NULL;
    RecordLaunch(printer, notify);
    HWND window = lookFirst ? SmFindStatusWindow(printer) : NULL;
    if (window) return window;
    if (!StartStatusWindowProcess(commandLine, show)) return NULL;
    for (DWORD waited = 0; !window && waited <= kWindowWaitMs; waited += kWindowLookMs) {
        window = SmFindStatusWindow(printer);
        if (!window) Sleep(kWindowLookMs);
    }
    return window;
}

HWND DeliverToStatusWindow(ULONG_PTR code, const void* data, DWORD cb, LPCSTR printer, LPCSTR port,
                           BOOL notify, DWORD clientKind) {
    if (code < kPswCopyStatus || code > kPswCopyNewName || !printer) return NULL;
    if (!g_sm.computerName[0]) SmReadComputerIdentity();
    HWND window = SmFindStatusWindow(printer);
    if (!window) {
        LaunchFacts f = {};
        f.code = code;
        if (code == kPswCopyStatus) ReadRecordFacts(data, cb, &f);
        f.autoShow = IsStatusForAutoShow(code, data, cb);
        f.showing = ReadShowingValue(printer);
        f.rememberedMode = g_sm.rememberedLaunchMode;
        f.notify = notify;
        f.spoolerSide = g_sm.spoolerSide;
        f.printerKnown = FindPrinterRecord(printer) != NULL;
        if (f.isRecord)
            ReadPswValue(HKEY_LOCAL_MACHINE, printer, kPswIsQuitDuringPrinting, &f.quit, 0);
        LaunchDecision decision = DecideStatusWindowStart(&f);
        // A record whose job has ended lets the next job's status start the window again,
        // also when this record itself is one the start rules refuse (with "Showing" 2 the
        // end of a job is no error); the value read still counts for this one.
        if (ClearsQuitDuringPrinting(&f))
            WritePswValue(HKEY_LOCAL_MACHINE, printer, kPswIsQuitDuringPrinting, 0);
        if (decision == LAUNCH_REFUSED) return NULL;
        if (decision == LAUNCH_START) {
            window = LaunchStatusWindow(printer, port, notify, TRUE);
            if (window)
                SmSendStatusWindowMessage(window, kPswMsgLaunchMode, g_sm.rememberedLaunchMode, 0);
        }
        PswPrinterContext* context = TakeClientContext(printer, port, clientKind);
        if (!context) return NULL;
        context->hOwnerWindow = window;
        if (g_sm.spoolerSide) {
            SplPrinterRecord* record = FindPrinterRecord(printer);
            SmLock();
            if (record) record->hStatusWindow = window;
            SmUnlock();
        }
    }
    // Bounded: the caller is a reader, a poll thread or the hidden window's thread.
    if (window && data) SmSendToStatusWindow(window, code, data, cb);
    return window;
}
