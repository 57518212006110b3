// Printers of other computers. A status window that shows a printer shared by a print server
// gets its status from the server's spooler side: pushed into a mailslot of this computer, or,
// in polling mode, asked for over StatusRpc every few seconds (the answer comes back through
// the same mailslot). A reader thread per printer takes the mailslot's messages, reassembles
// the status fragments and hands each status to the window; a poll thread makes the polls; a
// liveness timer on the window checks the connection when nothing has come for a while. Every
// lost connection reaches the window as ShortStatus 3. The job and device requests of such a
// printer go to the server's remote status server over the same bindings.
//
// The bindings are freed only when no thread is inside a call through them, and the reader's
// sequence numbers are kept per context, so two network printers in one process do not
// disturb each other's reassembly.
#include "sm_internal.h"

#include <cstdio>
#include <cstring>

#include "StatusRpc.h"
#include "status_slot_message.h"

namespace {

const char kProtseqNetbios[] = "ncacn_nb_nb";
const char kProtseqTcpip[] = "ncacn_ip_tcp";
const char kProtseqPipe[] = "ncacn_np";
const char kPipeEndpoint[] = "\\pipe\\ZQR4W";
const char kNoInternalPrinter[] = "NoInternalPrinter";

const DWORD kReaderPollMs = 10;
const DWORD kSilenceMs = 60000;
const DWORD kBindingReleaseMs = 5000;

// ---- the bindings ------------------------------------------------------------------------

// A thread that is about to use the bindings announces itself; a context that is no longer
// remote refuses it (its bindings are going).
BOOL EnterBindings(PswPrinterContext* c) {
    InterlockedIncrement(&c->lBindingUsers);
    if (c->bRemote) return TRUE;
    InterlockedDecrement(&c->lBindingUsers);
    return FALSE;
}

void LeaveBindings(PswPrinterContext* c) {
    InterlockedDecrement(&c->lBindingUsers);
}

BOOL MakeBinding(LPCSTR protseq, LPCSTR server, LPCSTR endpoint, void** place) {
    if (RpcNetworkIsProtseqValidA(reinterpret_cast<RPC_CSTR>(const_cast<LPSTR>(protseq))) !=
        RPC_S_OK)
        return TRUE;  // this computer has no such transport: no binding of that kind
    RPC_CSTR text = NULL;
    RPC_STATUS s = RpcStringBindingComposeA(
        NULL, reinterpret_cast<RPC_CSTR>(const_cast<LPSTR>(protseq)),
        reinterpret_cast<RPC_CSTR>(const_cast<LPSTR>(server)),
        reinterpret_cast<RPC_CSTR>(const_cast<LPSTR>(endpoint)), NULL, &text);
    if (s != RPC_S_OK) return FALSE;
    RPC_BINDING_HANDLE binding = NULL;
    s = RpcBindingFromStringBindingA(text, &binding);
    RpcStringFreeA(&text);
    if (s != RPC_S_OK) return FALSE;
    *place = binding;
    return TRUE;
}

void FreeBinding(void** place) {
    if (!*place) return;
    RPC_BINDING_HANDLE binding = *place;
    RpcBindingFree(&binding);
    *place = NULL;
}

BOOL StillTrying(PswPrinterContext* c) {
    return c->bRemote && !(c->dwPollingMode != 0 && !c->bPollingOn);
}

// Whether the binding reaches a listening remote status server. Both questions are answered by
// the print server's endpoint mapper and RPC run time, never by a relay; a server that is gone
// refuses the connection at once.
BOOL BindingAnswers(void* binding, BOOL throughMapper) {
    if (throughMapper && RpcEpResolveBinding(binding, StatusRpc_v1_0_c_ifspec) != RPC_S_OK)
        return FALSE;
    return RpcMgmtIsServerListening(binding) == RPC_S_OK;
}

// Bounded by "OpeningRetry" passes, "RetryInterval" apart, of the questions above.
BOOL ChooseBinding(PswPrinterContext* c) {
    void* order[3] = {c->hNetbiosBinding, c->hTcpipBinding, c->hPipeBinding};
    if (c->dwTcpip) {
        order[0] = c->hTcpipBinding;
        order[1] = c->hNetbiosBinding;
    }
    for (DWORD pass = 0; pass < c->dwOpeningRetry; ++pass) {
        for (int i = 0; i < 3; ++i) {
            if (!order[i] || !BindingAnswers(order[i], i < 2)) continue;
            c->hChosenBinding = order[i];
            WriteTcpipOption(c);
            return TRUE;
        }
        // Nobody waits for the answer any more: the caller's call then has no binding.
        if (!StillTrying(c)) return TRUE;
        Sleep(c->dwRetryInterval);
    }
    return FALSE;
}

// Bounded by twice "RunningRetry" tries, "RetryInterval" apart.
BOOL CheckChosenBinding(PswPrinterContext* c) {
    void* binding = c->hChosenBinding;
    BOOL resolved = FALSE;
    for (DWORD i = 0; i < c->dwRunningRetry && !resolved; ++i) {
        resolved = RpcEpResolveBinding(binding, StatusRpc_v1_0_c_ifspec) == RPC_S_OK;
        if (!resolved) Sleep(c->dwRetryInterval);
    }
    if (!resolved) return FALSE;
    RPC_STATUS s = RpcMgmtIsServerListening(binding);
    if (s == RPC_S_OK) return TRUE;
    if (s != RPC_S_NOT_LISTENING) return FALSE;
    for (DWORD i = 0; i < c->dwRunningRetry; ++i) {
        Sleep(c->dwRetryInterval);
        if (!StillTrying(c)) return TRUE;
        if (RpcMgmtIsServerListening(binding) == RPC_S_OK) return TRUE;
    }
    return FALSE;
}

// Makes sure the context has a working binding; the caller holds the bindings.
BOOL SelectRpcBinding(PswPrinterContext* c) {
    if (!c->hChosenBinding) return c->dwOpeningRetry != 0 && ChooseBinding(c);
    return CheckChosenBinding(c);
}

// Whether the print server's remote status server answers now: one look at the chosen
// binding, or at each binding when none is chosen yet, without retries or pauses. Each look
// is one connection to the server, which a server that has gone refuses at once.
BOOL ServerAnswers(PswPrinterContext* c) {
    if (!EnterBindings(c)) return FALSE;
    BOOL answers = FALSE;
    if (c->hChosenBinding) {
        answers = BindingAnswers(c->hChosenBinding, c->hChosenBinding != c->hPipeBinding);
    } else {
        void* order[3] = {c->hTcpipBinding, c->hNetbiosBinding, c->hPipeBinding};
        for (int i = 0; i < 3 && !answers; ++i)
            answers = order[i] && BindingAnswers(order[i], i < 2);
    }
    LeaveBindings(c);
    return answers;
}

// ---- remote calls ----------------------------------------------------------------------

// A heap copy of ANSI text in UTF-16 with the code page recorded at open, or none.
WCHAR* WideCopy(LPCSTR text) {
    if (!text) text = "";
    int units = MultiByteToWideChar(g_sm.codePage, 0, text, -1, NULL, 0);
    if (units <= 0) return NULL;
    WCHAR* wide = static_cast<WCHAR*>(SmAlloc(static_cast<SIZE_T>(units) * sizeof(WCHAR)));
    if (wide && MultiByteToWideChar(g_sm.codePage, 0, text, -1, wide, units) <= 0) {
        SmFree(wide);
        wide = NULL;
    }
    return wide;
}

// The two names every call carries, in UTF-16.
struct CallNames {
    WCHAR* share = NULL;
    WCHAR* other = NULL;
    ~CallNames() {
        SmFree(share);
        SmFree(other);
    }
    BOOL Make(LPCSTR shareName, LPCSTR otherName) {
        share = WideCopy(shareName);
        other = WideCopy(otherName);
        return share && other;
    }
};

BOOL CallRpcPollStatus(PswPrinterContext* c) {
    if (!EnterBindings(c)) return FALSE;
    BOOL done = FALSE;
    CallNames names;
    if (SelectRpcBinding(c) && names.Make(c->pShareName, g_sm.computerName)) {
        // On the poll thread. The server's relay waits for its hidden window for a bounded
        // time, and that window's sends to status windows are bounded too; a server that
        // dies meanwhile breaks the connection, which ends the call with an exception.
        RpcTryExcept {
            done = RpcPollStatus(c->hChosenBinding, static_cast<LONG>(c->dwLastSequence),
                                 static_cast<LONG>(c->dwClientKind), names.share, names.other) != 0;
        }
        RpcExcept(1) {
            // The poll counts as made; the next one follows at the usual interval.
            done = TRUE;
        }
        RpcEndExcept
    }
    LeaveBindings(c);
    return done;
}

// ---- delivery ----------------------------------------------------------------------------

// Sends a status or short status to the context's window with the printer and port as they
// are now (a rename on another thread may replace them).
void Deliver(PswPrinterContext* c, ULONG_PTR code, const void* data, DWORD cb) {
    SmLock();
    LPSTR printer = SmStrDup(c->pPrinterName);
    LPSTR port = SmStrDup(c->pPortName);
    DWORD kind = c->dwClientKind;
    SmUnlock();
    if (printer) DeliverToStatusWindow(code, data, cb, printer, port, TRUE, kind);
    SmFree(printer);
    SmFree(port);
}

void CALLBACK OnMessageIntervalTimer(HWND window, UINT, UINT_PTR id, DWORD) {
    PswPrinterContext* c = reinterpret_cast<PswPrinterContext*>(id);
    if (!IsPswContextListed(c) || !EnterBindings(c)) {
        KillTimer(window, id);
        return;
    }
    // On the window's thread: bounded by the retries of SelectRpcBinding.
    BOOL alive = SelectRpcBinding(c);
    LeaveBindings(c);
    if (alive) return;
    KillTimer(window, id);
    c->uTimer = 0;
    ClientRemoteReportNoConnection(c);
}

void RestartLivenessTimer(PswPrinterContext* c) {
    if (!c->hOwnerWindow) return;  // nothing would run the timer
    UINT_PTR id = reinterpret_cast<UINT_PTR>(c);
    if (c->uTimer) KillTimer(c->hOwnerWindow, id);
    c->uTimer = SetTimer(c->hOwnerWindow, id, c->dwMessageInterval, OnMessageIntervalTimer);
}

// ---- the mailslot reader ---------------------------------------------------------------

// One received message: a short status goes straight to the window; a fragment joins the
// status being assembled, and a completed status is converted back and delivered.
void TakeSlotMessage(PswPrinterContext* c, SlotAssembly* a, const BYTE* message, DWORD size) {
    SlotMessageView v;
    if (!ReadSlotMessage(message, size, &v)) {
        SlotAssemblyAbandon(a);
        return;
    }
    if (v.isShort) {
        Deliver(c, kPswCopyShortStatus, &v.shortStatus, sizeof v.shortStatus);
        return;
    }
    LONG seen = c->lSlotSequence;
    a->lastSequence = static_cast<DWORD>(seen);
    BOOL complete = SlotAssemblyFeed(a, message, size);
    // A failure elsewhere that reset the sequence meanwhile wins.
    InterlockedCompareExchange(&c->lSlotSequence, static_cast<LONG>(a->lastSequence), seen);
    if (!complete) return;
    DWORD length = 0;
    BYTE* record = SlotAssemblyTake(a, &length);
    if (!record) return;
    c->dwLastSequence = a->firstSequence;
    DWORD cb = 0;
    BYTE* status = StatusFromSlotForm(record, length, g_sm.codePage, &cb);
    if (status) Deliver(c, kPswCopyStatus, status, cb);
    SmFree(status);
    SmFree(record);
}

DWORD WINAPI StatusSlotReaderThread(LPVOID parameter) {
    PswPrinterContext* c = static_cast<PswPrinterContext*>(parameter);
    DWORD lastMessage = GetTickCount();
    LPSTR name = BuildStatusSlotName(".", c->pServerName, c->pShareName, c->dwClientKind);
    if (!name) return 0;
    HANDLE slot = CreateMailslotA(name, 0, MAILSLOT_WAIT_FOREVER, NULL);
    SmFree(name);
    if (slot == INVALID_HANDLE_VALUE) return 0;
    SlotAssembly assembly = {};
    BOOL silenceReported = FALSE;
    BYTE buffer[kSlotMessageMax];
    // The fragments of a status arrive one after another: after a message the next one is
    // asked for at once, and the reader sleeps only when it found nothing to take.
    BOOL took = FALSE;
    while (c->bRemote) {
        // The reader never blocks on the mailslot: it sleeps 10 ms, asks how much waits
        // (no wait), and reads only a message that is there. Its deliveries to the window are
        // bounded sends (DeliverToStatusWindow).
        if (!took) Sleep(kReaderPollMs);
        took = FALSE;
        DWORD next = 0, waiting = 0;
        if (!GetMailslotInfo(slot, NULL, &next, &waiting, NULL)) continue;
        if (next == MAILSLOT_NO_MESSAGE || waiting == 0) {
            if (!silenceReported && GetTickCount() - lastMessage > kSilenceMs) {
                silenceReported = TRUE;
                ClientRemoteReportNoConnection(c);
            }
            continue;
        }
        if (c->dwPollingMode == 0) RestartLivenessTimer(c);
        // A message longer than any status message is read whole (it would block the slot
        // otherwise) and dropped.
        BYTE* at = buffer;
        if (next > sizeof buffer) {
            at = static_cast<BYTE*>(SmAlloc(next));
            if (!at) continue;
        }
        DWORD read = 0;
        BOOL ok = ReadFile(slot, at, next, &read, NULL);
        if (ok && read > 0) {
            took = TRUE;
            lastMessage = GetTickCount();
            silenceReported = FALSE;
            if (at == buffer)
                TakeSlotMessage(c, &assembly, buffer, read);
            else
                SlotAssemblyAbandon(&assembly);
        }
        if (at != buffer) SmFree(at);
    }
    if (c->dwPollingMode == 0 && c->uTimer && c->hOwnerWindow) {
        KillTimer(c->hOwnerWindow, reinterpret_cast<UINT_PTR>(c));
        c->uTimer = 0;
    }
    SlotAssemblyReset(&assembly);
    CloseHandle(slot);
    return 0;
}

// ---- the poll thread -----------------------------------------------------------------------

// After a failed poll the next one follows "PollingInterval2" later; meanwhile the thread
// looks every "PollingInterval1" whether the server answers again (it was restarted), and
// polls at once when it does: a server that is back shows within one interval.
DWORD WINAPI PollingThread(LPVOID parameter) {
    PswPrinterContext* c = static_cast<PswPrinterContext*>(parameter);
    if (!c || !c->bRemote) return 0;  // the context's close owns the event
    DWORD wait = INFINITE;
    DWORD untilPoll = 0;  // after a failed poll: what is left of "PollingInterval2"
    for (;;) {
        // Bounded by the interval, or woken by the polling switches and the close.
        DWORD woke = WaitForSingleObject(c->hPollEvent, wait);
        if (untilPoll && woke == WAIT_TIMEOUT && c->bPollingOn && c->bRemote) {
            untilPoll = untilPoll > wait ? untilPoll - wait : 0;
            if (untilPoll && !ServerAnswers(c)) {
                wait = untilPoll < c->dwPollingInterval1 || !c->dwPollingInterval1
                           ? untilPoll
                           : c->dwPollingInterval1;
                continue;
            }
        }
        untilPoll = 0;
        if (c->bPollingOn) {
            if (CallRpcPollStatus(c)) {
                wait = c->dwPollingInterval1;
                continue;
            }
            if (!c->bRemote) break;
            ClientRemoteReportNoConnection(c);
            untilPoll = c->dwPollingInterval2;
            wait = untilPoll < c->dwPollingInterval1 || !c->dwPollingInterval1
                       ? untilPoll
                       : c->dwPollingInterval1;
            continue;
        }
        if (!c->bRemote) break;
        wait = INFINITE;
    }
    return 0;
}

// ---- device request results mirrored into this computer's registry ----------------------

void WriteFlag(PswPrinterContext* c, LPCSTR key, LPCSTR flag, BYTE value) {
    WriteDriverValue(HKEY_LOCAL_MACHINE, c->pPrinterName, key, flag, REG_BINARY, &value, 1);
}

void WriteWordAt(PswPrinterContext* c, LPCSTR key, LPCSTR name, const BYTE* at) {
    DWORD v = 0;
    std::memcpy(&v, at, 4);
    WriteDriverValue(HKEY_LOCAL_MACHINE, c->pPrinterName, key, name, REG_DWORD, &v, sizeof v);
}

void WriteBytes(PswPrinterContext* c, LPCSTR key, LPCSTR name, const void* at, DWORD cb) {
    WriteDriverValue(HKEY_LOCAL_MACHINE, c->pPrinterName, key, name, REG_BINARY, at, cb);
}

// The request is marked before it is sent: its data are not there yet.
void MarkRemoteRequest(PswPrinterContext* c, DWORD code, BYTE first) {
    LPCSTR key = NULL, flag = NULL;
    if (!ResultFlagOf(code, first, &key, &flag)) return;
    WriteFlag(c, key, flag, flag == kFlagWritten ? 0 : kFlagDone);
}

// `out` holds kDeviceRequestIoMax bytes, zeroed past the returned `length`.
void MirrorRemoteResult(PswPrinterContext* c, DWORD code, BYTE first, const BYTE* out,
                        DWORD length) {
    switch (code) {
        case 2:
            WriteWordAt(c, kDriverConfigKey, "dwDuplex", out + 8);
            WriteWordAt(c, kDriverConfigKey, "dwNumCassette", out + 4);
            WriteWordAt(c, kDriverConfigKey, "dwFirmVersion", out + 12);
            break;
        case 3:
            for (DWORD i = 0; i < kPaperSources; ++i) {
                char key[64];
                std::snprintf(key, sizeof key, "%s%lu", kDriverBinInfoKey,
                              static_cast<unsigned long>(i));
                const BYTE* r = out + i * kPaperRecordSize;
                WriteWordAt(c, key, "dwPaperSource", r + 4);
                WriteWordAt(c, key, "dwPaperSize", r + 8);
                WriteWordAt(c, key, "dwPaperWidth", r + 16);
                WriteWordAt(c, key, "dwPaperHeight", r + 20);
                WriteWordAt(c, key, "dwPaperLevel", r + 24);
            }
            break;
        case 4: WriteBytes(c, kDriverCalibrationKey, "CalibrationData", out, 60); break;
        case 9: WriteBytes(c, kDriverCounterKey, CounterValueName(first), out, 4); break;
        case 11:
            if (first == kServiceSettingsId) {
                WriteBytes(c, kDriverServiceSettingsKey, "Setting Value", out, 18);
            } else if (first == kFlashDataIds[0] || first == kFlashDataIds[1]) {
                DWORD id = first;
                WriteBytes(c, kDriverFlashDataKey, "dwID", &id, sizeof id);
                WriteBytes(c, kDriverFlashDataKey, "ReturnValue", out, length);
                WriteBytes(c, kDriverFlashDataKey, "dwSize", &length, sizeof length);
            } else {
                return;  // nothing came for any other identifier
            }
            break;
        case 5:
        case 12: break;
        default: return;
    }
    LPCSTR key = NULL, flag = NULL;
    if (ResultFlagOf(code, first, &key, &flag)) WriteFlag(c, key, flag, kFlagDone);
}

void MirrorRemoteFailure(PswPrinterContext* c, DWORD code) {
    if (code == 5) WriteFlag(c, kDriverBinInfoKey, kFlagWritten, kFlagFailed);
    if (code == 12) WriteFlag(c, kDriverServiceSettingsKey, kFlagWritten, kFlagFailed);
}

// The input as the interface carries it: a zeroed buffer of the full size.
BYTE* FullInput(const BYTE* input, DWORD cbInput) {
    BYTE* full = static_cast<BYTE*>(SmAlloc(kDeviceRequestIoMax));
    if (full && input && cbInput) std::memcpy(full, input, cbInput);
    return full;
}

DWORD ReturnedLength(LONG size) {
    if (size < 0) return 0;
    return static_cast<DWORD>(size) > kDeviceRequestIoMax ? kDeviceRequestIoMax
                                                          : static_cast<DWORD>(size);
}

// A job or device request of a network printer runs on the caller's thread, the status
// window's user-interface thread. Its remote call does not handle what is sent to that thread
// meanwhile; the print server's spooler side, though, sends statuses to its own computer's
// status window, which is this window when the print server is this computer: the request
// would wait for the hidden window, and the hidden window for this thread. So the call runs on
// a helper thread while this one waits for it and handles what is sent to it; the call itself
// is bounded by the server's own bounds (each relay's send to the hidden window).
template <class Call>
void CallHandlingSends(Call& call) {
    struct Helper {
        static DWORD WINAPI Run(LPVOID p) {
            (*static_cast<Call*>(p))();
            return 0;
        }
    };
    DWORD id = 0;
    HANDLE thread = CreateThread(NULL, 0, Helper::Run, &call, 0, &id);
    if (!thread) {
        call();
        return;
    }
    for (;;) {
        DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woke != WAIT_OBJECT_0 + 1) break;
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);  // handles the sent messages
    }
    // The helper uses the caller's data: it must have ended, also after a failed wait.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

}  // namespace

void ClientRemoteReportNoConnection(PswPrinterContext* c) {
    InterlockedExchange(&c->lSlotSequence, 0);
    c->dwLastSequence = 0;
    ShortStatus s = {sizeof(ShortStatus), SHORT_STATUS_NO_CONNECTION};
    Deliver(c, kPswCopyShortStatus, &s, sizeof s);
}

BOOL ClientRemoteBind(PswPrinterContext* c) {
    return MakeBinding(kProtseqNetbios, c->pServerName, NULL, &c->hNetbiosBinding) &&
           MakeBinding(kProtseqTcpip, c->pServerName, NULL, &c->hTcpipBinding) &&
           MakeBinding(kProtseqPipe, c->pServerName, kPipeEndpoint, &c->hPipeBinding);
}

BOOL ClientRemoteStartThreads(PswPrinterContext* c) {
    DWORD id = 0;
    c->hReaderThread = CreateThread(NULL, 0, StatusSlotReaderThread, c, 0, &id);
    if (!c->hReaderThread) return FALSE;
    if (c->dwPollingMode == 0) return TRUE;
    c->hPollEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!c->hPollEvent) return FALSE;
    c->hPollThread = CreateThread(NULL, 0, PollingThread, c, 0, &id);
    return c->hPollThread != NULL;
}

BOOL ClientRemoteFirstPoll(PswPrinterContext* c) {
    return CallRpcPollStatus(c);
}

void ClientRemoteUnbind(PswPrinterContext* c) {
    // The remote flag is cleared, so no new call starts; one still running ends first (while
    // messages sent to this thread are handled, as its deliveries may come here).
    DWORD start = GetTickCount();
    while (c->lBindingUsers > 0) {
        if (GetTickCount() - start >= kBindingReleaseMs) {
            SmPinLibrary();  // still in use: the bindings are left to it
            return;
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, kReaderPollMs, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);
    }
    c->hChosenBinding = NULL;
    FreeBinding(&c->hNetbiosBinding);
    FreeBinding(&c->hTcpipBinding);
    FreeBinding(&c->hPipeBinding);
}

namespace {

BOOL JobRequestCall(PswPrinterContext* c, DWORD code, DWORD parameter) {
    if (!EnterBindings(c)) return FALSE;
    BOOL done = FALSE;
    CallNames names;
    if (SelectRpcBinding(c) && names.Make(c->pShareName, g_sm.computerName)) {
        // Bounded by the server's relay; run through CallHandlingSends.
        RpcTryExcept {
            done = RpcJobRequest(c->hChosenBinding, static_cast<LONG>(code),
                                 static_cast<LONG>(parameter), names.share, names.other) != 0;
        }
        RpcExcept(1) {
            done = FALSE;
        }
        RpcEndExcept
    }
    LeaveBindings(c);
    return done;
}

BOOL DeviceRequestCall(PswPrinterContext* c, DWORD code, const BYTE* input, DWORD cbInput,
                       BYTE* output, DWORD capacity, DWORD* length) {
    *length = 0;
    BYTE first = input && cbInput ? input[0] : 0;
    if (!EnterBindings(c)) return FALSE;
    BOOL done = FALSE;
    BYTE* full = NULL;
    CallNames names;
    if (SelectRpcBinding(c)) {
        MarkRemoteRequest(c, code, first);
        full = FullInput(input, cbInput);
        if (full && names.Make(c->pShareName, c->pPrinterCopy ? c->pPrinterCopy
                                                              : kNoInternalPrinter)) {
            std::memset(output, 0, kDeviceRequestIoMax);
            LONG size = static_cast<LONG>(capacity);
            BOOL raised = FALSE;
            // Bounded by the server's relay; run through CallHandlingSends.
            RpcTryExcept {
                done = RpcDeviceRequest(c->hChosenBinding, static_cast<LONG>(code), full,
                                        static_cast<LONG>(cbInput), output, &size, names.share,
                                        names.other) != 0;
            }
            RpcExcept(1) {
                raised = TRUE;
                done = FALSE;
            }
            RpcEndExcept
            if (done) {
                *length = ReturnedLength(size);
                MirrorRemoteResult(c, code, first, output, *length);
            } else if (!raised) {
                MirrorRemoteFailure(c, code);
            }
        }
    }
    SmFree(full);
    LeaveBindings(c);
    return done;
}

DWORD DeviceRequest2Call(PswPrinterContext* c, DWORD code, const BYTE* input, DWORD cbInput,
                         BYTE* output, DWORD capacity, DWORD* length) {
    *length = 0;
    if (!EnterBindings(c)) return ERROR_SERVER_DISABLED;
    DWORD error = ERROR_SERVER_DISABLED;
    BYTE* full = NULL;
    BYTE* returned = NULL;
    CallNames names;
    if (SelectRpcBinding(c)) {
        full = FullInput(input, cbInput);
        returned = static_cast<BYTE*>(SmAlloc(kDeviceRequestIoMax));
        if (!full || !returned ||
            !names.Make(c->pShareName, c->pPrinterCopy ? c->pPrinterCopy : kNoInternalPrinter)) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            LONG size = static_cast<LONG>(capacity);
            // Bounded by the server's relay; run through CallHandlingSends.
            RpcTryExcept {
                error = static_cast<DWORD>(RpcDeviceRequest2(
                    c->hChosenBinding, static_cast<LONG>(code), full, static_cast<LONG>(cbInput),
                    returned, &size, names.share, names.other));
            }
            RpcExcept(1) {
                error = RpcExceptionCode();
            }
            RpcEndExcept
            *length = ReturnedLength(size);
            if (error == 0 && *length <= capacity && output && *length)
                std::memcpy(output, returned, *length);
        }
    }
    SmFree(full);
    SmFree(returned);
    LeaveBindings(c);
    return error;
}

}  // namespace

BOOL ClientRemoteJobRequest(PswPrinterContext* c, DWORD code, DWORD parameter) {
    BOOL done = FALSE;
    auto call = [&] { done = JobRequestCall(c, code, parameter); };
    CallHandlingSends(call);
    return done;
}

BOOL ClientRemoteDeviceRequest(PswPrinterContext* c, DWORD code, const BYTE* input, DWORD cbInput,
                               BYTE* output, DWORD capacity, DWORD* length) {
    BOOL done = FALSE;
    auto call = [&] { done = DeviceRequestCall(c, code, input, cbInput, output, capacity, length); };
    CallHandlingSends(call);
    return done;
}

DWORD ClientRemoteDeviceRequest2(PswPrinterContext* c, DWORD code, const BYTE* input,
                                 DWORD cbInput, BYTE* output, DWORD capacity, DWORD* length) {
    DWORD error = ERROR_SERVER_DISABLED;
    auto call = [&] {
        error = DeviceRequest2Call(c, code, input, cbInput, output, capacity, length);
    };
    CallHandlingSends(call);
    return error;
}
