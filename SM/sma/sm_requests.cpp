// The hidden window's requests (WM_COPYDATA, one request code each) and its other messages.
// Every record is read through its checked reader first; a record that fails is not carried
// out. A remote request's outcome goes to the result value named by its share.
#include "sm_internal.h"

#include <cstring>
#include <string>

namespace {

// Remote job requests and polls name a share; its "Path" is the printer, or the share name is
// the printer when the share has no Path.
enum RemoteResult { RESULT_DONE = 0, RESULT_NO_PRINTER = 1, RESULT_NO_ENTRY = 2 };

struct RemoteTarget {
    std::string share;
    std::string printer;
    SplPrinterRecord* record;
    SplPortEntry* entry;
};

BOOL ResolveRemoteShare(std::string_view share, RemoteTarget* t) {
    t->share.assign(share);
    char path[kSharePathSize];
    if (GetSharePath(t->share.c_str(), path)) {
        if (!path[0]) return FALSE;
        t->printer = path;
    } else {
        t->printer = t->share;
    }
    t->record = FindPrinterRecord(t->printer.c_str());
    if (!t->record) return FALSE;
    SetPrinterShare(t->record, t->share.c_str());
    t->entry = FindRecordEntry(t->record);
    return TRUE;
}

// Resolves a remote request's share; when the printer or its entry is missing, answers the
// request (no entry: `noEntryResult`) and gives FALSE.
BOOL TakeRemoteTarget(std::string_view share, RemoteTarget* t, DWORD noEntryResult) {
    if (!ResolveRemoteShare(share, t)) {
        WriteRequestResult(t->share.c_str(), RESULT_NO_PRINTER);
        return FALSE;
    }
    if (!t->entry) {
        WriteRequestResult(t->share.c_str(), noEntryResult);
        return FALSE;
    }
    return TRUE;
}

void KeepClientKind(SplPrinterRecord* record, DWORD kind) {
    PswPrinterContext* c = TakeClientContext(record->pPrinterName, record->pPort, kind);
    if (c) c->dwClientKind = kind;
}

// Bounded (SendToStatusWindow): a remote request's requester may be that window itself,
// waiting for this request; it handles the send meanwhile (the client's CallHandlingSends).
void SendCopyToLocalWindow(SplPrinterRecord* record, SplPortEntry* entry) {
    SmStatusCopy* copy = SmAcquireEntryStatus(entry);
    if (copy) SendToStatusWindow(kPswCopyStatus, copy->data, copy->cb, record);
    SmReleaseStatusCopy(copy);
}

void PassJobCode(SplPortEntry* entry, DWORD code, DWORD parameter) {
    if (code == JOB_REQUEST_CANCEL && g_sm.callbacks.pfnDeleteJob)
        g_sm.callbacks.pfnDeleteJob(parameter);
    SmControlEntry(entry, code, parameter);
}

void OnJobRequest(const void* data, DWORD cb) {
    JobRequestView job;
    if (ReadJobRequestRecord(data, cb, &job) != RequestFault::None) return;
    std::string name(job.name);
    SplPrinterRecord* record = FindPrinterRecord(name.c_str());
    SplPortEntry* entry = FindRecordEntry(record);
    if (!entry) return;
    if (job.code == JOB_REQUEST_CLIENT_KIND) {
        KeepClientKind(record, job.parameter);
        return;
    }
    PassJobCode(entry, job.code, job.parameter);
}

void OnWatchRequest(const void* data, DWORD cb) {
    StatusWatchView watch;
    if (ReadStatusWatchRecord(data, cb, &watch) != RequestFault::None) return;
    std::string printer(watch.text1), port(watch.text2);
    SplPrinterRecord* record = FindPrinterRecord(printer.c_str());
    if (!record) {
        InterlockedExchange(&g_sm.resyncing, 1);
        SyncPrinterList(watch.clientKind);
        InterlockedExchange(&g_sm.resyncing, 0);
        record = FindPrinterRecord(printer.c_str());
        if (!record) return;
    }
    SmLock();
    if (!record->pWatchPort) record->pWatchPort = SmStrDup(port.c_str());
    record->hStatusWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(watch.first));
    LPSTR share = record->dwPushMode ? SmStrDup(record->pShareName) : NULL;
    SmUnlock();
    SplPortEntry* entry = FindRecordEntry(record);
    if (entry && SmEntryHasStatus(entry)) {
        SendCopyToLocalWindow(record, entry);
        if (share) SendCopyToClient(entry, "*", share, watch.clientKind);
    }
    SmFree(share);
    // The window's own "GetStatus" query may have come before the language monitor could
    // answer it: the hidden window asks again until the device is open.
    if (!SmEntryDeviceOpen(entry)) {
        SmAwaitDevice(record);
        SmArmDeviceWatch();
    }
}

void OnUnwatchRequest(const void* data, DWORD cb) {
    std::string_view name;
    if (ReadNameRecord(data, cb, &name) != RequestFault::None) return;
    std::string printer(name);
    SplPrinterRecord* record = FindPrinterRecord(printer.c_str());
    if (!record) return;
    SmLock();
    record->hStatusWindow = NULL;
    SmUnlock();
    SmEndDeviceWait(record);
}

void OnRemoteJobRequest(const void* data, DWORD cb) {
    JobRequestView job;
    if (ReadJobRequestRecord(data, cb, &job) != RequestFault::None) return;
    RemoteTarget t;
    if (!TakeRemoteTarget(job.name, &t, RESULT_NO_ENTRY)) return;
    DWORD parameter = job.parameter;
    if (job.code == JOB_REQUEST_CLIENT_KIND) {
        KeepClientKind(t.record, parameter);
        WriteRequestResult(t.share.c_str(), RESULT_DONE);
        return;
    }
    if (job.code == JOB_REQUEST_REFRESH) {
        PswPrinterContext* c = TakeClientContext(t.printer.c_str(), t.record->pPort, parameter);
        if (SmEntryHasStatus(t.entry)) {
            SendCopyToLocalWindow(t.record, t.entry);
            SendCopyToClient(t.entry, "*", t.share.c_str(), c ? c->dwClientKind : parameter);
        }
        SmQueryGetStatus(t.printer.c_str());
        parameter = 0;
    }
    PassJobCode(t.entry, job.code, parameter);
    WriteRequestResult(t.share.c_str(), RESULT_DONE);
}

void OnRemotePoll(const void* data, DWORD cb) {
    StatusWatchView poll;
    if (ReadStatusWatchRecord(data, cb, &poll) != RequestFault::None) return;
    RemoteTarget t;
    if (!TakeRemoteTarget(poll.text1, &t, RESULT_DONE)) return;
    if (SmEntryTest(t.entry, SPL_ENTRY_DELIVERING)) return;
    if (!SmEntryDeviceOpen(t.entry) && !SmEntryHasStatus(t.entry))
        SmQueryGetStatus(t.printer.c_str());
    PswPrinterContext* c = TakeClientContext(t.printer.c_str(), t.record->pPort, poll.clientKind);
    if (!c) return;
    SmStatusCopy* copy = SmAcquireEntryStatus(t.entry);
    if (copy) {
        // Bounded: the window may be stuck, the poll's other clients must not be.
        SendToStatusWindow(kPswCopyStatus, copy->data, copy->cb, t.record);
        // Only a client that returns the tick itself already has this status.
        std::string client(poll.text2);
        if (SmEntryHasStatus(t.entry) && copy->tick != poll.first)
            SendCopyToClient(t.entry, client.c_str(), t.share.c_str(), c->dwClientKind);
        SmReleaseStatusCopy(copy);
    }
    WriteRequestResult(t.share.c_str(), RESULT_DONE);
}

void OnDeviceRequestRegistry(const void* data, DWORD cb, BOOL remote) {
    DeviceRequestView request;
    if (ReadDeviceRequestRecord(data, cb, &request) != RequestFault::None) {
        std::string_view name;
        if (remote && ReadDeviceRequestName(data, cb, &name) == RequestFault::None)
            WriteRequestResult(std::string(name).c_str(), RESULT_NO_PRINTER);
        return;
    }
    ExecuteDeviceRequest(&request, remote);
}

void OnLocalDeviceRegistry(const void* data, DWORD cb) {
    OnDeviceRequestRegistry(data, cb, FALSE);
}
void OnRemoteDeviceRegistry(const void* data, DWORD cb) {
    OnDeviceRequestRegistry(data, cb, TRUE);
}
void OnLocalDeviceShared(const void* data, DWORD cb) {
    ExecuteSharedDeviceRequest(data, cb, FALSE);
}
void OnRemoteDeviceShared(const void* data, DWORD cb) {
    ExecuteSharedDeviceRequest(data, cb, TRUE);
}

struct RequestRow {
    SmRequestCode code;
    void (*handle)(const void* data, DWORD cb);
};

// Codes 2, 7 and every code without a row do nothing.
const RequestRow kRequestTable[] = {
    {SM_REQUEST_JOB, OnJobRequest},
    {SM_REQUEST_WATCH, OnWatchRequest},
    {SM_REQUEST_UNWATCH, OnUnwatchRequest},
    {SM_REQUEST_REMOTE_JOB, OnRemoteJobRequest},
    {SM_REQUEST_REMOTE_POLL, OnRemotePoll},
    {SM_REQUEST_DEVICE_REGISTRY, OnLocalDeviceRegistry},
    {SM_REQUEST_REMOTE_DEVICE_REGISTRY, OnRemoteDeviceRegistry},
    {SM_REQUEST_DEVICE_SHARED, OnLocalDeviceShared},
    {SM_REQUEST_REMOTE_DEVICE_SHARED, OnRemoteDeviceShared},
};

}  // namespace

void DispatchCopyData(ULONG_PTR code, const void* data, DWORD cb) {
    for (const RequestRow& row : kRequestTable) {
        if (row.code == code) {
            row.handle(data, cb);
            return;
        }
    }
}

void OnStartRpcServerMessage(void) {
    if (StartRpcServerProcess()) ClearAllSharesAndRecount();
}

void OnStopRpcServerMessage(void) {
    if (InterlockedExchange(&g_sm.rpcRunning, 0) && g_sm.hEventTerminate)
        SetEvent(g_sm.hEventTerminate);
}

void OnPowerBroadcast(BOOL resume) {
    SmControlEveryOpenDevice(JOB_REQUEST_SUSPEND_RESUME, resume ? 1 : 0);
}

void OnSettingChange(LPCSTR section) {
    if (g_sm.terminating || !section || lstrcmpiA(section, "devices") != 0) return;
    InterlockedExchange(&g_sm.resyncing, 1);
    SyncPrinterList(0);
    InterlockedExchange(&g_sm.resyncing, 0);
}

void OnEndSession(void) {
    for (SplPrinterRecord* r; (r = FirstPrinterRecord()) != NULL;) RemovePrinter(r);
}
