// The client side's opens and closes: a status window opens its one printer with
// SmPsw_OpenPrinter (the spooler side starts watching it and records the window), the
// launcher opens or shares a context around one SmPsw_InvokePSW with SmPsw_OpenPrinter2.
// The list is shared with the threads of the library, so every find, create and delete runs
// under the process-wide lock, and a context is freed only after its threads have ended.
#include "sm_internal.h"

#include <cstdio>
#include <cstring>

namespace {

const DWORD kGetStatusSettleMs = 100;
const DWORD kThreadStopMs = 5000;

LPSTR DupPart(LPCSTR text, SIZE_T length) {
    return SmStrDupN(text, length);
}

// "\\server\share" (or "\\server\share\more"): server up to the next "\", the rest the share.
BOOL SplitUncName(LPCSTR name, LPSTR* server, LPSTR* share) {
    if (!name || name[0] != '\\' || name[1] != '\\') return FALSE;
    LPCSTR start = name + 2;
    LPCSTR at = start;
    while (*at && *at != '\\') at = IsDBCSLeadByte(static_cast<BYTE>(*at)) && at[1] ? at + 2 : at + 1;
    if (*at != '\\' || at == start || !at[1]) return FALSE;
    LPSTR s = DupPart(start, static_cast<SIZE_T>(at - start));
    LPSTR h = SmStrDup(at + 1);
    if (!s || !h) {
        SmFree(s);
        SmFree(h);
        return FALSE;
    }
    *server = s;
    *share = h;
    return TRUE;
}

BOOL ServerFromSpooler(LPCSTR printer, LPSTR* server, LPSTR* share) {
    HANDLE handle = NULL;
    if (!OpenPrinterA(const_cast<LPSTR>(printer), &handle, NULL) || !handle) return FALSE;
    DWORD needed = 0;
    GetPrinterA(handle, 2, NULL, 0, &needed);
    BYTE* info = needed ? static_cast<BYTE*>(SmAlloc(needed)) : NULL;
    BOOL found = FALSE;
    if (info && GetPrinterA(handle, 2, info, needed, &needed)) {
        const PRINTER_INFO_2A* p2 = reinterpret_cast<const PRINTER_INFO_2A*>(info);
        if (p2->pServerName && std::strlen(p2->pServerName) >= 3 && p2->pShareName &&
            p2->pShareName[0]) {
            *server = SmStrDup(p2->pServerName + 2);
            *share = SmStrDup(p2->pShareName);
            found = *server && *share;
            if (!found) {
                SmFree(*server);
                SmFree(*share);
                *server = *share = NULL;
            }
        }
    }
    SmFree(info);
    ClosePrinter(handle);
    return found;
}

BOOL ServerFromConnection(LPCSTR port, LPSTR* server, LPSTR* share) {
    DWORD size = 0;
    char probe[1];
    if (WNetGetConnectionA(port, probe, &size) != ERROR_MORE_DATA || size == 0) return FALSE;
    LPSTR remote = static_cast<LPSTR>(SmAlloc(size + 1));
    if (!remote) return FALSE;
    DWORD rc = WNetGetConnectionA(port, remote, &size);
    BOOL found = (rc == NO_ERROR || rc == ERROR_CONNECTION_UNAVAIL) &&
                 SplitUncName(remote, server, share);
    SmFree(remote);
    return found;
}

void SendWatchRequest(HWND hidden, PswPrinterContext* c) {
    LPCSTR port = c->pPortName ? c->pPortName : "";
    DWORD cb = StatusWatchRecordSize(c->pPrinterName, port);
    BYTE* record = static_cast<BYTE*>(SmAlloc(cb));
    if (!record) return;
    FillStatusWatchRecord(record, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(c->hOwnerWindow)),
                          0, c->pPrinterName, port);
    SmSendCopyData(hidden, SM_REQUEST_WATCH, record, cb);
    SmFree(record);
}

// A local printer shared under a share name: keeps the share and asks the spooler side to
// start the remote status server.
void NoteLocalShare(PswPrinterContext* c, HWND hidden) {
    LPSTR share = NULL;
    if (!FindShareOfPrinter(c->pPrinterName, &share) || !share) return;
    SmLock();
    SmFree(c->pShareName);
    c->pShareName = share;
    c->bLocalShared = 1;
    SmUnlock();
    if (hidden) SmSendMessage(hidden, kSmMsgStartRpcServer, 0, 0);
}

BOOL SetRemoteServer(PswPrinterContext* c) {
    LPSTR server = NULL, share = NULL;
    if (!GetRemotePrinterServer(c->pPrinterName, c->pPortName, &server, &share)) return FALSE;
    SmLock();
    SmFree(c->pServerName);
    SmFree(c->pShareName);
    c->pServerName = server;
    c->pShareName = share;
    InterlockedExchange(&c->bRemote, 1);
    SmUnlock();
    return TRUE;
}

// Ends the remote side of a context: the flag first (its threads watch it), then the
// threads, then the bindings they used. FALSE when a thread did not end, so the context
// must stay.
BOOL EndRemote(PswPrinterContext* c, BOOL stopThreads) {
    if (!InterlockedExchange(&c->bRemote, 0)) return TRUE;
    if (!stopThreads) {
        ClientRemoteUnbind(c);
        return TRUE;
    }
    BOOL ended = TRUE;
    if (c->hReaderThread) ended = ClientStopThreadWait(&c->hReaderThread, kThreadStopMs) && ended;
    if (c->hPollThread) {
        InterlockedExchange(&c->bPollingOn, 0);
        if (c->hPollEvent) SetEvent(c->hPollEvent);
        ended = ClientStopThreadWait(&c->hPollThread, kThreadStopMs) && ended;
    }
    if (ended && c->hPollEvent) {
        CloseHandle(c->hPollEvent);
        c->hPollEvent = NULL;
    }
    // The threads no longer use the bindings; a request on another thread may still.
    if (ended) ClientRemoteUnbind(c);
    return ended;
}

// Takes one reference of an open context under the lock: 1 when it was the last (the
// caller closes it), 0 when others still hold it, -1 when it is not an open listed context.
int DropOpenReference(PswPrinterContext* c) {
    SmLock();
    int result = -1;
    if (IsPswContextListed(c) && c->bOpen) {
        if (c->dwRefCount > 0) --c->dwRefCount;
        result = c->dwRefCount > 0 ? 0 : 1;
        if (result == 1) InterlockedExchange(&c->bOpen, 0);
    }
    SmUnlock();
    return result;
}

// A failed open: the remote side and the context go.
BOOL FailOpen(PswPrinterContext* c) {
    if (EndRemote(c, TRUE)) DeletePswContext(c);
    return FALSE;
}

}  // namespace

BOOL IsPswContextListed(PswPrinterContext* context) {
    SmLock();
    PswPrinterContext* c = g_sm.contexts;
    while (c && c != context) c = c->pNext;
    SmUnlock();
    return context && c == context;
}

BOOL GetRemotePrinterServer(LPCSTR printer, LPCSTR port, LPSTR* server, LPSTR* share) {
    if (!printer || !server || !share) return FALSE;
    *server = *share = NULL;
    if (ServerFromSpooler(printer, server, share)) return TRUE;
    if (!port) return FALSE;
    if (port[0] == '\\' && port[1] == '\\') return SplitUncName(port, server, share);
    return ServerFromConnection(port, server, share);
}

BOOL ClientStopThreadWait(HANDLE* place, DWORD timeoutMs) {
    if (!place || !*place) return TRUE;
    DWORD start = GetTickCount();
    for (;;) {
        DWORD spent = GetTickCount() - start;
        DWORD left = spent >= timeoutMs ? 0 : timeoutMs - spent;
        DWORD wait = MsgWaitForMultipleObjects(1, place, FALSE, left, QS_SENDMESSAGE);
        if (wait == WAIT_OBJECT_0) break;
        if (wait != WAIT_OBJECT_0 + 1) {
            // Left running: the context stays allocated under it and the library loaded.
            SmPinLibrary();
            return FALSE;
        }
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);  // handles the messages sent to us
    }
    CloseHandle(*place);
    *place = NULL;
    return TRUE;
}

extern "C" BOOL WINAPI SmPsw_OpenPrinter(HWND hOwner, LPSTR pPrinterName, LPSTR pPortName,
                                         PswPrinterContext** ppContext) {
    if (!pPrinterName) return FALSE;
    SmLock();
    PswPrinterContext* c = NULL;
    // A printer and port is opened once; a context the library made for itself is replaced.
    PswPrinterContext* held = pPortName ? FindPswContextByPortKind(pPrinterName, pPortName, 0)
                                        : FindPswContextByKind(pPrinterName, 0);
    if (!held || !held->bOpen) c = CreatePswContext(pPrinterName, pPortName, 0);
    if (c) {
        c->hOwnerWindow = hOwner;
        InterlockedExchange(&c->bOpen, 1);  // nobody replaces it while it opens
    }
    SmUnlock();
    if (!c) return FALSE;
    SmReadComputerIdentity();
    SmQueryGetStatus(pPrinterName);
    Sleep(kGetStatusSettleMs);
    HWND hidden = NULL;
    if (pPrinterName[0] != '\\') {
        hidden = ReadHiddenWindowHandle();
        if (!hidden) return FailOpen(c);
        SendWatchRequest(hidden, c);
    }
    if (SetRemoteServer(c)) {
        if (!ClientRemoteBind(c) || !ClientRemoteStartThreads(c)) return FailOpen(c);
        if (c->dwPollingMode) {
            SmPsw_StartPolling(c);
        } else if (!ClientRemoteFirstPoll(c)) {
            ClientRemoteReportNoConnection(c);
        }
    } else {
        NoteLocalShare(c, hidden);
    }
    c->dwRefCount = 1;
    if (ppContext) *ppContext = c;
    return TRUE;
}

extern "C" BOOL WINAPI SmPsw_OpenPrinter2(LPSTR pPrinterName, LPSTR pPortName,
                                          PswPrinterContext** ppContext) {
    if (!pPrinterName) return FALSE;
    SmLock();
    PswPrinterContext* c = pPortName ? FindPswContextByPortKind(pPrinterName, pPortName, 0) : NULL;
    if (!c) c = FindPswContextByKind(pPrinterName, 0);
    if (c) {
        // A context that is open is shared; one the library made for itself becomes open.
        c->dwRefCount = c->bOpen ? c->dwRefCount + 1 : 1;
        InterlockedExchange(&c->bOpen, 1);
        SmUnlock();
        if (ppContext) *ppContext = c;
        return TRUE;
    }
    c = CreatePswContext(pPrinterName, pPortName, 0);
    if (c) InterlockedExchange(&c->bOpen, 1);
    SmUnlock();
    if (!c) return FALSE;
    SmReadComputerIdentity();
    SmQueryGetStatus(pPrinterName);
    if (SetRemoteServer(c)) {
        BYTE first = c->pPortName ? static_cast<BYTE>(c->pPortName[0]) : 0;
        if (first <= ' ') {
            char port[MAX_PATH * 2];
            std::snprintf(port, sizeof port, "\\\\%s\\%s", c->pServerName, c->pShareName);
            LPSTR copy = SmStrDup(port);
            if (!copy) return FailOpen(c);
            SmLock();
            SmFree(c->pPortName);
            c->pPortName = copy;
            SmUnlock();
        }
        if (!ClientRemoteBind(c)) return FailOpen(c);
    } else {
        NoteLocalShare(c, ReadHiddenWindowHandle());
    }
    c->dwRefCount = 1;
    if (ppContext) *ppContext = c;
    return TRUE;
}

extern "C" BOOL WINAPI SmPsw_ClosePrinter(PswPrinterContext* pContext) {
    if (!pContext) return FALSE;
    int last = DropOpenReference(pContext);
    if (last < 0) return FALSE;
    if (last == 0) return TRUE;
    HWND hidden = ReadHiddenWindowHandle();
    if (hidden) {
        LPSTR name = SmStrDup(pContext->pPrinterName);
        if (name)
            SmSendCopyData(hidden, SM_REQUEST_UNWATCH, name,
                           static_cast<DWORD>(std::strlen(name) + 1));
        SmFree(name);
    }
    if (EndRemote(pContext, TRUE)) DeletePswContext(pContext);
    return TRUE;
}

extern "C" BOOL WINAPI SmPsw_ClosePrinter2(PswPrinterContext* pContext) {
    if (!pContext) return FALSE;
    int last = DropOpenReference(pContext);
    if (last < 0) return FALSE;
    if (last == 0) return TRUE;
    // Threads are only started by SmPsw_OpenPrinter; one that runs keeps the context.
    EndRemote(pContext, FALSE);
    if (!pContext->hReaderThread && !pContext->hPollThread) DeletePswContext(pContext);
    return TRUE;
}
