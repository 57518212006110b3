// The manager routines of StatusRpc. Each call is admitted first (rpa_admission.cpp), then
// turned into a request to the spooler-side status manager's hidden window, and its outcome
// read back from the registry or from the shared memory. A call that is not admitted sends
// nothing and writes nothing.
#include <cstdlib>
#include <cstring>

#include "rpa_internal.h"
#include "sm_logic.h"

RpaSendFunction g_pfnRpaSend = SendRequestToHiddenWindow;
CRITICAL_SECTION g_rpaRelayLock;

namespace {

LONG g_relayLockReady = 0;

// What every relay has once its call is admitted.
typedef struct RelayStart {
    LPSTR share;     // ANSI, from the process heap
    LPSTR computer;  // ANSI, status polls only
    char printer[kRpaPrinterNameSize];
    HWND window;
} RelayStart;

typedef enum RelayFailure {
    RELAY_OK = 0,
    RELAY_REFUSED,
    RELAY_NO_WINDOW,
    RELAY_NO_MEMORY,
} RelayFailure;

void EndRelay(RelayStart* r) {
    RpaFree(r->share);
    RpaFree(r->computer);
    r->share = r->computer = NULL;
}

// Converts the names, admits the call and finds the hidden window. `computer` is given only
// for a status poll, whose receiving computer must be the caller.
RelayFailure BeginRelay(LPCSTR caller, const WCHAR* share, const WCHAR* computer, RelayStart* r) {
    std::memset(r, 0, sizeof *r);
    BOOL noMemory = FALSE;
    r->share = RpaToAnsi(share, &noMemory);
    if (!r->share) return noMemory ? RELAY_NO_MEMORY : RELAY_REFUSED;
    if (computer) {
        r->computer = RpaToAnsi(computer, &noMemory);
        if (!r->computer) {
            EndRelay(r);
            return noMemory ? RELAY_NO_MEMORY : RELAY_REFUSED;
        }
    }
    if (AdmitSharedPrinterCall(caller, r->share, r->computer, r->printer) != RPA_ADMITTED) {
        EndRelay(r);
        return RELAY_REFUSED;
    }
    r->window = ReadHiddenWindowHandle();
    if (!r->window) {
        EndRelay(r);
        return RELAY_NO_WINDOW;
    }
    return RELAY_OK;
}

// The result value of an earlier request for the same share must not stand for this one.
// A value that reads as done already stands for nothing: a missing value reads the same, so
// only a failure is deleted (after a done request, the usual case, the registry is not
// written).
void ForgetRequestResult(LPCSTR share) {
    if (ReadRequestResult(share)) return;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, share);
    RegCloseKey(key);
}

// Sends a request whose outcome is the share's result value and reads that back; the relay
// lock must be held. FALSE for "not done", also when the hidden window is gone.
BOOL SendForResult(const RelayStart* r, DWORD code, const void* record, DWORD size) {
    ForgetRequestResult(r->share);
    if (!g_pfnRpaSend(r->window, code, record, size)) return FALSE;
    return ReadRequestResult(r->share);
}

// Sends a job request or poll under the relay lock, reads its result value and ends the
// relay; a record that could not be made is not done.
small FinishResultRelay(RelayStart* r, DWORD code, BYTE* record, DWORD size) {
    BOOL done = FALSE;
    if (record) {
        // Held by one relay at a time for one bounded send (SendRequestToHiddenWindow).
        EnterCriticalSection(&g_rpaRelayLock);
        done = SendForResult(r, code, record, size);
        LeaveCriticalSection(&g_rpaRelayLock);
        RpaFree(record);
    }
    EndRelay(r);
    return done ? 1 : 0;
}

// A remote DeviceRequestRecord: the fixed words, the share, the input and room for the
// output (`capacity` bytes, 0 when no output is wanted).
BYTE* BuildDeviceRecord(DWORD code, LPCSTR share, const BYTE* input, DWORD inputSize,
                        DWORD capacity, DWORD* size) {
    *size = DeviceRequestRecordSize(share, inputSize) + capacity;
    BYTE* record = static_cast<BYTE*>(RpaAlloc(*size));
    if (!record) return NULL;
    FillDeviceRequestRecord(record, code, share, input, inputSize, capacity);
    DeviceRequestRecord header;
    std::memcpy(&header, record, sizeof header);
    header.offOutput = capacity ? header.offInput + inputSize : header.offInput;
    std::memcpy(record, &header, sizeof header);
    return record;
}

// Sizes arrive as signed 32-bit values; only 0 to 32768 are sizes. The capacity is the
// value the output size points to (0 without one, or without an output buffer).
BOOL CheckDeviceSizes(const BYTE* input, LONG inputSize, const BYTE* output, const LONG* outputSize,
                      DWORD* capacity) {
    if (inputSize < 0 || static_cast<DWORD>(inputSize) > kDeviceRequestIoMax) return FALSE;
    if (inputSize > 0 && !input) return FALSE;
    LONG wanted = outputSize ? *outputSize : 0;
    if (wanted < 0 || static_cast<DWORD>(wanted) > kDeviceRequestIoMax) return FALSE;
    *capacity = output ? static_cast<DWORD>(wanted) : 0;
    return TRUE;
}

void SetOutputSize(LONG* outputSize, DWORD length) {
    if (outputSize) *outputSize = static_cast<LONG>(length);
}

HANDLE CreateNamedObject(BOOL mapping, LPCSTR plainName) {
    char name[kRpaObjectNameSize];
    MakeDeviceObjectName(name, plainName, sizeof name);
    if (mapping)
        return CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                  sizeof(DeviceRequestResult), name);
    return CreateMutexA(NULL, FALSE, name);
}

// Request 11 under the device-request mutex, which serialises the shared memory with every
// other requester on this computer; returns 0 or the error.
LONG RunSharedMemoryRequest(const RelayStart* r, DWORD code, const BYTE* record, DWORD size,
                            BYTE* output, DWORD capacity, LONG* outputSize) {
    HANDLE mutex = CreateNamedObject(FALSE, kDeviceRequestMutexName);
    if (!mutex) return static_cast<LONG>(GetLastError());
    // No time-out: every holder (this relay, a local status window's request) holds it across
    // one bounded send to the hidden window and its read-back; a holder that dies abandons it.
    WaitForSingleObject(mutex, INFINITE);
    LONG error = 0;
    HANDLE mapping = CreateNamedObject(TRUE, kDeviceRequestMappingName);
    DeviceRequestResult* result = NULL;
    if (!mapping)
        error = static_cast<LONG>(GetLastError());
    else if (!(result = static_cast<DeviceRequestResult*>(
                   MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))))
        error = static_cast<LONG>(GetLastError());
    if (result) {
        // The block may still hold an earlier request's answer; only what the spooler side
        // writes for this request may count.
        result->dwOk = 0;
        result->dwErrorCode = 0;
        result->dwCode = 0;
        result->dwDataLength = 0;
        EnterCriticalSection(&g_rpaRelayLock);
        // The outcome is the block's; the result value adds nothing to it.
        BOOL sent = g_pfnRpaSend(r->window, SM_REQUEST_REMOTE_DEVICE_SHARED, record, size);
        LeaveCriticalSection(&g_rpaRelayLock);
        error = static_cast<LONG>(result->dwErrorCode);
        if (!sent) {
            error = kRpaNoHiddenWindow;
            SetOutputSize(outputSize, 0);
        } else if (result->dwCode != code) {
            // Another code's answer, or none.
            SetOutputSize(outputSize, 0);
        } else if (result->dwOk) {
            // The device's length goes back as it is, also beyond the capacity: the caller
            // reports the overflow. No more than the capacity is copied.
            error = 0;
            if (outputSize && output) {
                *outputSize = static_cast<LONG>(result->dwDataLength);
                std::memcpy(output, result->Data, DeviceResultCopyLength(*result, capacity));
            }
        } else {
            SetOutputSize(outputSize, result->dwDataLength);
        }
        if (!sent || !result->dwOk || result->dwCode != code) {
            if (error == 0) error = 1;
        }
        UnmapViewOfFile(result);
    }
    if (mapping) CloseHandle(mapping);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return error;
}

}  // namespace

void RpaRelayLockInit(void) {
    if (InterlockedExchange(&g_relayLockReady, 1) == 0) InitializeCriticalSection(&g_rpaRelayLock);
}

// The relays serve every shared printer and every caller, one request at a time under the
// relay lock: a hidden window that does not answer within this time (its own sends to status
// windows are bounded far below it; a device request waits for the printer), or that has not
// pumped for 5 s, fails this request only, as a window that is gone does. The lock is
// therefore held for a bounded time too.
const UINT kHiddenWindowAnswerMs = 30000;

BOOL SendRequestToHiddenWindow(HWND window, DWORD code, const void* record, DWORD size) {
    if (!IsWindow(window)) return FALSE;
    COPYDATASTRUCT data;
    data.dwData = code;
    data.cbData = size;
    data.lpData = const_cast<void*>(record);
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG, kHiddenWindowAnswerMs, &result)
               ? TRUE
               : FALSE;
}

small RelayJobRequest(LPCSTR caller, LONG code, LONG parameter, const WCHAR* share,
                      const WCHAR* computer) {
    (void)computer;  // the caller's own claim; who calls comes from the run time
    RelayStart r;
    if (BeginRelay(caller, share, NULL, &r) != RELAY_OK) return 0;
    DWORD size = JobRequestRecordSize(r.share);
    BYTE* record = static_cast<BYTE*>(RpaAlloc(size));
    if (record)
        FillJobRequestRecord(record, static_cast<DWORD>(code), static_cast<DWORD>(parameter),
                             r.share);
    return FinishResultRelay(&r, SM_REQUEST_REMOTE_JOB, record, size);
}

small RelayPollStatus(LPCSTR caller, LONG lastSequence, LONG clientKind, const WCHAR* share,
                      const WCHAR* computer) {
    RelayStart r;
    // No computer to send to is a poll for nobody.
    if (!computer || BeginRelay(caller, share, computer, &r) != RELAY_OK) return 0;
    DWORD size = StatusWatchRecordSize(r.share, r.computer);
    BYTE* record = static_cast<BYTE*>(RpaAlloc(size));
    if (record)
        FillStatusWatchRecord(record, static_cast<DWORD>(lastSequence),
                              static_cast<DWORD>(clientKind), r.share, r.computer);
    return FinishResultRelay(&r, SM_REQUEST_REMOTE_POLL, record, size);
}

small RelayDeviceRequest(LPCSTR caller, LONG code, BYTE* input, LONG inputSize, BYTE* output,
                         LONG* outputSize, const WCHAR* share, const WCHAR* printerCopy) {
    (void)printerCopy;  // the caller's own name of the printer; the share names it here
    DWORD capacity = 0;
    RelayStart r;
    if (!CheckDeviceSizes(input, inputSize, output, outputSize, &capacity) ||
        BeginRelay(caller, share, NULL, &r) != RELAY_OK) {
        SetOutputSize(outputSize, 0);
        return 0;
    }
    DWORD inSize = static_cast<DWORD>(inputSize);
    BYTE firstInput = inSize ? input[0] : 0;
    DWORD size = 0;
    BYTE* record =
        BuildDeviceRecord(static_cast<DWORD>(code), r.share, input, inSize, capacity, &size);
    BYTE area[kRpaRebuildSize] = {};
    DWORD length = 0;
    RpaReadBack outcome = RPA_READBACK_NOT_DONE;
    if (record) {
        // From clearing the flag to reading the values back no other relay may run a
        // request: they share the printer's result values.
        EnterCriticalSection(&g_rpaRelayLock);
        ClearDeviceResultFlag(r.printer, static_cast<DWORD>(code), firstInput);
        ForgetRequestResult(r.share);
        if (g_pfnRpaSend(r.window, SM_REQUEST_REMOTE_DEVICE_REGISTRY, record, size))
            outcome = ReadBackDeviceResult(r.printer, static_cast<DWORD>(code), firstInput, area,
                                           &length);
        LeaveCriticalSection(&g_rpaRelayLock);
        RpaFree(record);
    }
    EndRelay(&r);
    if (outcome != RPA_READBACK_DONE) {
        SetOutputSize(outputSize, 0);
        return 0;
    }
    // The rebuilt length goes back even when it exceeds the caller's capacity: the caller
    // reports the overflow. The wire buffer always holds the 260 bytes of the rebuild.
    if (outputSize) {
        *outputSize = output ? static_cast<LONG>(length) : 0;
        if (output && length) std::memcpy(output, area, length);
    }
    return 1;
}

LONG RelayDeviceRequest2(LPCSTR caller, LONG code, BYTE* input, LONG inputSize, BYTE* output,
                         LONG* outputSize, const WCHAR* share, const WCHAR* printerCopy) {
    (void)printerCopy;
    DWORD capacity = 0;
    if (!CheckDeviceSizes(input, inputSize, output, outputSize, &capacity)) {
        SetOutputSize(outputSize, 0);
        return kRpaBadSize;
    }
    RelayStart r;
    switch (BeginRelay(caller, share, NULL, &r)) {
        case RELAY_OK:
            break;
        case RELAY_REFUSED:
            SetOutputSize(outputSize, 0);
            return kRpaRefused;
        case RELAY_NO_WINDOW:
            SetOutputSize(outputSize, 0);
            return kRpaNoHiddenWindow;
        case RELAY_NO_MEMORY:
            SetOutputSize(outputSize, 0);
            return kRpaNoMemory;
    }
    DWORD size = 0;
    BYTE* record = BuildDeviceRecord(static_cast<DWORD>(code), r.share, input,
                                     static_cast<DWORD>(inputSize), capacity, &size);
    LONG error = kRpaNoMemory;
    if (record) {
        error =
            RunSharedMemoryRequest(&r, static_cast<DWORD>(code), record, size, output, capacity,
                                   outputSize);
        RpaFree(record);
    } else {
        SetOutputSize(outputSize, 0);
    }
    EndRelay(&r);
    return error;
}

// ---- the manager routines the server stub calls --------------------------------------------

namespace {

// The caller as the run time knows it; an unnamed caller gets "" and is refused.
void CallerOf(handle_t binding, LPSTR caller, DWORD size) {
    if (!InquireCallerComputer(binding, caller, size)) caller[0] = '\0';
}

}  // namespace

small RpcJobRequest_s(handle_t Binding, LONG JobCode, LONG JobParameter, const WCHAR* ShareName,
                      const WCHAR* ComputerName) {
    char caller[kRpaMaxComputerName + 2];
    CallerOf(Binding, caller, sizeof caller);
    return RelayJobRequest(caller, JobCode, JobParameter, ShareName, ComputerName);
}

small RpcPollStatus_s(handle_t Binding, LONG LastSequence, LONG ClientKind, const WCHAR* ShareName,
                      const WCHAR* ComputerName) {
    char caller[kRpaMaxComputerName + 2];
    CallerOf(Binding, caller, sizeof caller);
    return RelayPollStatus(caller, LastSequence, ClientKind, ShareName, ComputerName);
}

small RpcDeviceRequest_s(handle_t Binding, LONG RequestCode, BYTE* InputBuffer, LONG InputSize,
                         BYTE* OutputBuffer, LONG* OutputSize, const WCHAR* ShareName,
                         const WCHAR* PrinterName) {
    char caller[kRpaMaxComputerName + 2];
    CallerOf(Binding, caller, sizeof caller);
    return RelayDeviceRequest(caller, RequestCode, InputBuffer, InputSize, OutputBuffer, OutputSize,
                              ShareName, PrinterName);
}

LONG RpcDeviceRequest2_s(handle_t Binding, LONG RequestCode, BYTE* InputBuffer, LONG InputSize,
                         BYTE* OutputBuffer, LONG* OutputSize, const WCHAR* ShareName,
                         const WCHAR* PrinterName) {
    char caller[kRpaMaxComputerName + 2];
    CallerOf(Binding, caller, sizeof caller);
    return RelayDeviceRequest2(caller, RequestCode, InputBuffer, InputSize, OutputBuffer,
                               OutputSize, ShareName, PrinterName);
}

// Stub memory comes from the program's general-purpose heap.
void* __RPC_USER midl_user_allocate(size_t size) {
    return std::malloc(size ? size : 1);
}

void __RPC_USER midl_user_free(void* block) {
    std::free(block);
}
