// The program's life: one instance per computer, driven by the status manager through three
// named events. Start makes a listen thread register the endpoints and listen, stop
// unregisters them and stops listening, terminate stops and ends the program.
//
// The listen state is changed only under g_listenLock, by the main thread and by the listen
// thread, and the thread starts listening (without waiting) under the same lock. So a stop
// that comes while the thread still waits out its start delay or registers is never lost:
// the thread sees that its start was withdrawn and ends without listening.
#include "rpa_internal.h"
#include "sm_logic.h"

namespace {

const DWORD kStartDelayMs = 1000;
const DWORD kListenThreadGraceMs = 2000;
const unsigned int kMaxCalls = 1234;

const char* const kProtseqs[] = {"ncacn_nb_nb", "ncacn_ip_tcp"};

CRITICAL_SECTION g_listenLock;
RpaListenState g_listenState = RPA_IDLE;
DWORD g_listenGeneration = 0;  // each start and each stop makes a new one
HANDLE g_hListenThread = NULL;
HANDLE g_hStartWithdrawn = NULL;  // manual reset: wakes a listen thread in its delay

RPC_CSTR Protseq(const char* name) {
    return reinterpret_cast<RPC_CSTR>(const_cast<char*>(name));
}

// Takes the endpoints out of the endpoint mapper; the lock is held.
void UnregisterEndpoints(void) {
    RPC_BINDING_VECTOR* bindings = NULL;
    if (RpcServerInqBindings(&bindings) == RPC_S_OK) {
        RpcEpUnregister(StatusRpc_v1_0_s_ifspec, bindings, NULL);
        RpcBindingVectorFree(&bindings);
    }
}

// Registers the protocol sequences, the endpoints and the interface and starts listening;
// the lock is held. FALSE leaves nothing registered with the endpoint mapper.
BOOL RegisterAndListen(void) {
    for (const char* protseq : kProtseqs)
        if (RpcNetworkIsProtseqValidA(Protseq(protseq)) == RPC_S_OK)
            RpcServerUseProtseqA(Protseq(protseq), 1, NULL);
    RPC_BINDING_VECTOR* bindings = NULL;
    if (RpcServerInqBindings(&bindings) != RPC_S_OK) return FALSE;
    RPC_STATUS status = RpcEpRegisterA(StatusRpc_v1_0_s_ifspec, bindings, NULL, NULL);
    RpcBindingVectorFree(&bindings);
    if (status != RPC_S_OK) return FALSE;
    // The interface stays registered across a stop, so a later start finds it there.
    status = RpcServerRegisterIf(StatusRpc_v1_0_s_ifspec, NULL, NULL);
    if (status != RPC_S_OK && status != RPC_S_TYPE_ALREADY_REGISTERED) {
        UnregisterEndpoints();
        return FALSE;
    }
    if (RpcServerListen(1, kMaxCalls, TRUE) != RPC_S_OK) {
        UnregisterEndpoints();
        return FALSE;
    }
    return TRUE;
}

// Stops listening; the lock is held and the state is RPA_LISTENING.
void StopListening(void) {
    UnregisterEndpoints();
    RpcMgmtStopServerListening(NULL);
    g_listenState = RPA_IDLE;
}

// Withdraws a start that has not begun listening yet, or stops listening; the lock is held.
void WithdrawOrStop(void) {
    ++g_listenGeneration;
    if (g_listenState == RPA_STARTING) {
        SetEvent(g_hStartWithdrawn);
        g_listenState = RPA_IDLE;
    } else if (g_listenState == RPA_LISTENING) {
        StopListening();
    }
}

DWORD WINAPI RpcListenThread(LPVOID parameter) {
    DWORD generation = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(parameter));
    WaitForSingleObject(g_hStartWithdrawn, kStartDelayMs);
    EnterCriticalSection(&g_listenLock);
    if (generation != g_listenGeneration) {
        LeaveCriticalSection(&g_listenLock);
        return 0;
    }
    BOOL listening = RegisterAndListen();
    g_listenState = listening ? RPA_LISTENING : RPA_IDLE;
    LeaveCriticalSection(&g_listenLock);
    if (!listening) return 0;
    RpcMgmtWaitServerListen();
    EnterCriticalSection(&g_listenLock);
    // A stop has set the state already; this covers a listen that ended by itself.
    if (generation == g_listenGeneration && g_listenState == RPA_LISTENING)
        g_listenState = RPA_IDLE;
    LeaveCriticalSection(&g_listenLock);
    return 0;
}

BOOL OpenEvents(HANDLE events[3]) {
    static const LPCSTR kNames[3] = {kRpcEventStart, kRpcEventStop, kRpcEventTerminate};
    for (int i = 0; i < 3; ++i) {
        events[i] = OpenEventA(EVENT_ALL_ACCESS, FALSE, kNames[i]);
        if (!events[i]) {
            for (int j = 0; j < i; ++j) CloseHandle(events[j]);
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

RpaListenState RpaCurrentListenState(void) {
    EnterCriticalSection(&g_listenLock);
    RpaListenState state = g_listenState;
    LeaveCriticalSection(&g_listenLock);
    return state;
}

void OnRpcStart(void) {
    EnterCriticalSection(&g_listenLock);
    if (g_listenState == RPA_IDLE) {
        DWORD generation = ++g_listenGeneration;
        ResetEvent(g_hStartWithdrawn);
        HANDLE thread =
            CreateThread(NULL, 0, RpcListenThread,
                         reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(generation)), 0, NULL);
        if (thread) {
            // Only the newest thread is waited for at the end; an older one has been
            // withdrawn or has stopped listening and ends by itself.
            if (g_hListenThread) CloseHandle(g_hListenThread);
            g_hListenThread = thread;
            g_listenState = RPA_STARTING;
        }
    }
    LeaveCriticalSection(&g_listenLock);
}

void OnRpcStop(void) {
    EnterCriticalSection(&g_listenLock);
    WithdrawOrStop();
    LeaveCriticalSection(&g_listenLock);
}

void OnRpcTerminate(void) {
    EnterCriticalSection(&g_listenLock);
    WithdrawOrStop();
    HANDLE thread = g_hListenThread;
    g_hListenThread = NULL;
    LeaveCriticalSection(&g_listenLock);
    if (!thread) return;
    // The thread ends once its listen has returned; one that does not is ended here.
    DWORD code = 0;
    if (WaitForSingleObject(thread, kListenThreadGraceMs) != WAIT_OBJECT_0 &&
        GetExitCodeThread(thread, &code) && code == STILL_ACTIVE)
        TerminateThread(thread, 0);
    CloseHandle(thread);
}

int RpcServerMain(void) {
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), NULL, TRUE};
    HANDLE instance = CreateMutexA(&inherit, TRUE, kRpcServerMutex);
    if (!instance) return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(instance);
        return 1;
    }
    InitializeCriticalSection(&g_listenLock);
    RpaRelayLockInit();
    g_hStartWithdrawn = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE events[3];
    // Without its events (no status manager made them) nothing could ever start or stop
    // the server: it ends instead of waiting on handles that cannot signal.
    if (!g_hStartWithdrawn || !OpenEvents(events)) {
        if (g_hStartWithdrawn) CloseHandle(g_hStartWithdrawn);
        ReleaseMutex(instance);
        CloseHandle(instance);
        return 0;
    }
    BOOL exit = FALSE;
    while (!exit) {
        DWORD signalled = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        switch (signalled) {
            case WAIT_OBJECT_0:
                OnRpcStart();
                break;
            case WAIT_OBJECT_0 + 1:
                OnRpcStop();
                break;
            case WAIT_OBJECT_0 + 2:
                OnRpcTerminate();
                exit = TRUE;
                break;
            default:
                // A wait that fails would fail again at once: end as on terminate rather
                // than spin.
                if (signalled == WAIT_FAILED) {
                    OnRpcTerminate();
                    exit = TRUE;
                }
                break;
        }
    }
    for (HANDLE e : events) CloseHandle(e);
    CloseHandle(g_hStartWithdrawn);
    ReleaseMutex(instance);
    CloseHandle(instance);
    return 0;
}
