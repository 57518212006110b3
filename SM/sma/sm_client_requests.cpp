// The client side's requests through an open context: status, job and device requests to the
// spooler side's hidden window (or, for a printer of another computer, to its print server),
// the status window's start, a rename and polling. Sizes from the caller are checked before
// any record is built, the output size is written only through a given pointer, and nothing
// is copied beyond the caller's capacity or the 32768-byte data area.
#include "sm_internal.h"

#include <cstdio>
#include <cstring>

#include "device_request_result.h"

namespace {

const DWORD kPrinterFullAccess = 0xF000C;
// The pause is taken in SmPsw_InvokePSW after the lock is released, so other threads can use the
// context list meanwhile.
const DWORD kInvokeSettleMs = 300;

// Callers may pass no size pointer, so size results of the device requests go through this check.
void SetOutputSize(LPDWORD pcb, DWORD value) {
    if (pcb) *pcb = value;
}

BOOL LocalContext(PswPrinterContext* c) {
    return !c->bRemote;
}

// Another printer on the context's port has a job printing. Any failure counts as free.
BOOL IsPortBusyWithOtherPrinter(PswPrinterContext* c) {
    // Without a port name there is nothing to compare the other printers with, so the port counts
    // as free.
    if (!c->pPortName) return FALSE;
    DWORD needed = 0, count = 0;
    // The first call passes no buffer and only learns the size. With no local printers it stays 0,
    // no list is allocated and the port counts as free.
    EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 5, NULL, 0, &needed, &count);
    BYTE* list = needed ? static_cast<BYTE*>(SmAlloc(needed)) : NULL;
    if (!list) return FALSE;
    BOOL busy = FALSE;
    if (EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 5, list, needed, &needed, &count)) {
        const PRINTER_INFO_5A* p = reinterpret_cast<const PRINTER_INFO_5A*>(list);
        for (DWORD i = 0; i < count && !busy; ++i) {
            if (!p[i].pPrinterName || !p[i].pPortName) continue;
            // The context's own printer is left out, so its own printing job does not make the
            // port busy.
            if (lstrcmpiA(p[i].pPrinterName, c->pPrinterName) == 0) continue;
            if (lstrcmpiA(p[i].pPortName, c->pPortName) != 0) continue;
            HANDLE h = NULL;
            // A printer that cannot be opened is passed over and the search goes on with the next
            // one.
            if (!OpenPrinterA(p[i].pPrinterName, &h, NULL) || !h) continue;
            DWORD jobBytes = 0, jobs = 0;
            // Jobs are listed in the same two steps. 0xFFFFFFFF as the count asks for the whole
            // queue from position 0, and an empty queue leaves jobBytes at 0, so no list is read.
            EnumJobsA(h, 0, 0xFFFFFFFF, 1, NULL, 0, &jobBytes, &jobs);
            BYTE* jl = jobBytes ? static_cast<BYTE*>(SmAlloc(jobBytes)) : NULL;
            if (jl && EnumJobsA(h, 0, 0xFFFFFFFF, 1, jl, jobBytes, &jobBytes, &jobs)) {
                const JOB_INFO_1A* j = reinterpret_cast<const JOB_INFO_1A*>(jl);
                // Status is a set of bits, so printing is tested by mask: a job that also carries
                // other flags still counts.
                for (DWORD k = 0; k < jobs; ++k)
                    if (j[k].Status & JOB_STATUS_PRINTING) busy = TRUE;
            }
            SmFree(jl);
            ClosePrinter(h);
        }
    }
    SmFree(list);
    return busy;
}

// The state goes to the printer's status window first. A locally shared printer with polling mode
// 0 and a share name also has the code sent on under its share name.
void NotifyPortState(PswPrinterContext* c, DWORD code) {
    ShortStatus s = {sizeof(ShortStatus), code};
    DeliverToStatusWindow(kPswCopyShortStatus, &s, sizeof s, c->pPrinterName, c->pPortName, TRUE,
                          c->dwClientKind);
    if (c->bLocalShared && c->dwPollingMode == 0 && c->pShareName)
        SendShortToDomain(c->pShareName, c->dwClientKind, code);
}

BOOL SendRecord(HWND hidden, SmRequestCode request, const BYTE* record, DWORD cb) {
    return SmSendCopyData(hidden, request, record, cb);
}

// A device request record, or none (the sizes are checked by the callers).
BYTE* BuildDeviceRecord(PswPrinterContext* c, DWORD code, const void* input, DWORD cbInput,
                        DWORD capacity, DWORD* cb) {
    *cb = DeviceRequestRecordSize(c->pPrinterName, cbInput);
    // The caller owns the record and releases it with SmFree. *cb is set even when the allocation
    // fails, so callers test the pointer and not the size.
    BYTE* record = static_cast<BYTE*>(SmAlloc(*cb));
    if (record) FillDeviceRequestRecord(record, code, c->pPrinterName, input, cbInput, capacity);
    return record;
}

// ---- results in the registry --------------------------------------------------------------

BOOL ReadWord(LPCSTR printer, LPCSTR key, LPCSTR name, BYTE* at) {
    // The value is read into a local first, so `at` stays untouched when the registry value is
    // missing.
    DWORD v = 0;
    if (!ReadDriverValue(HKEY_LOCAL_MACHINE, printer, key, name, REG_DWORD, &v, sizeof v))
        return FALSE;
    std::memcpy(at, &v, 4);
    return TRUE;
}

BOOL ReadBytes(LPCSTR printer, LPCSTR key, LPCSTR name, BYTE* at, DWORD cb) {
    return ReadDriverValue(HKEY_LOCAL_MACHINE, printer, key, name, REG_BINARY, at, cb);
}

void PutWord(BYTE* at, DWORD v) {
    std::memcpy(at, &v, 4);
}

// Rebuilds the output of a device request from the values the spooler side left; `out` has
// kDeviceRequestIoMax bytes. FALSE when a value is missing.
BOOL ReadBackOutput(LPCSTR printer, DWORD code, BYTE first, BYTE* out, DWORD* length) {
    *length = 0;
    // *length is 0 on entry and set only once a layout is complete, so a missing value leaves a
    // length of 0 even if part of `out` is already filled.
    switch (code) {
        case 2:
            // The record starts with its own size, 32, followed by three values at offsets 4, 8
            // and 12. Bytes 16 to 31 are not written here and keep what the buffer held.
            PutWord(out, 32);
            if (!ReadWord(printer, kDriverConfigKey, "dwNumCassette", out + 4) ||
                !ReadWord(printer, kDriverConfigKey, "dwDuplex", out + 8) ||
                !ReadWord(printer, kDriverConfigKey, "dwFirmVersion", out + 12))
                return FALSE;
            *length = 32;
            return TRUE;
        case 3:
            // Each paper source has its own key, the base name with the index appended: source 1
            // is read from the base name followed by "1". Its record starts at 1 *
            // kPaperRecordSize. Offset 12 is not filled from the registry.
            for (DWORD i = 0; i < kPaperSources; ++i) {
                char key[64];
                std::snprintf(key, sizeof key, "%s%lu", kDriverBinInfoKey,
                              static_cast<unsigned long>(i));
                BYTE* r = out + i * kPaperRecordSize;
                PutWord(r, kPaperRecordSize);
                if (!ReadWord(printer, key, "dwPaperSource", r + 4) ||
                    !ReadWord(printer, key, "dwPaperSize", r + 8) ||
                    !ReadWord(printer, key, "dwPaperWidth", r + 16) ||
                    !ReadWord(printer, key, "dwPaperHeight", r + 20) ||
                    !ReadWord(printer, key, "dwPaperLevel", r + 24))
                    return FALSE;
            }
            *length = kPaperSources * kPaperRecordSize;
            return TRUE;
        case 4:
            if (!ReadBytes(printer, kDriverCalibrationKey, "CalibrationData", out, 60)) return FALSE;
            *length = 60;
            return TRUE;
        case 9:
            // The first input byte picks the counter, so the same byte must be used here as in the
            // request that was sent.
            if (!ReadBytes(printer, kDriverCounterKey, CounterValueName(first), out, 4)) return FALSE;
            *length = 4;
            return TRUE;
        case 11:
            // Code 11 has two layouts, told apart by the first input byte: a fixed 18-byte
            // settings block, or flash data with an identifier and a stored size.
            if (first == kServiceSettingsId) {
                if (!ReadBytes(printer, kDriverServiceSettingsKey, "Setting Value", out, 18))
                    return FALSE;
                *length = 18;
                return TRUE;
            }
            // Any other identifier has no data to read back: the request counts as done with a
            // length of 0.
            if (first != kFlashDataIds[0] && first != kFlashDataIds[1]) return TRUE;
            {
                DWORD size = 0;
                if (!ReadBytes(printer, kDriverFlashDataKey, "dwID", out, 4) ||
                    !ReadBytes(printer, kDriverFlashDataKey, "dwSize",
                               reinterpret_cast<BYTE*>(&size), 4))
                    return FALSE;
                // The stored size is held to the data area behind the identifier.
                if (size > kDeviceRequestIoMax - 4) return FALSE;
                // A stored size of 0 skips this read and returns the 4-byte identifier alone. A
                // stored size of 100 gives 104 bytes in all.
                if (size && !ReadBytes(printer, kDriverFlashDataKey, "ReturnValue", out + 4, size))
                    return FALSE;
                *length = size + 4;
                return TRUE;
            }
        default:
            return FALSE;
    }
}

// ---- results in shared memory -----------------------------------------------------------

// Request 10 under the device-request mutex. TRUE when the spooler side answered this
// request as done; *error is the failure's code (0 when the answer gives none, as when the
// spooler side did not handle the request at all) and *length the result's data length.
BOOL SharedDeviceRequest(HWND hidden, DWORD code, const BYTE* record, DWORD cbRecord, BYTE* output,
                         DWORD capacity, DWORD* length, DWORD* error) {
    *length = 0;
    *error = 0;
    char mutexName[MAX_PATH], mappingName[MAX_PATH];
    MakeDeviceObjectName(mutexName, kDeviceRequestMutexName, sizeof mutexName);
    MakeDeviceObjectName(mappingName, kDeviceRequestMappingName, sizeof mappingName);
    // An existing mutex of this name is opened instead of created. Ownership is not asked for
    // here, so the wait below is needed in both cases.
    HANDLE mutex = CreateMutexA(NULL, FALSE, mutexName);
    if (!mutex) {
        *error = GetLastError();
        return FALSE;
    }
    // An owner that died holding it leaves it abandoned, which hands it to us. Every owner
    // holds it across one request to the hidden window (or one bounded relay) and its
    // read-back, so the wait ends when that does.
    DWORD wait = WaitForSingleObject(mutex, INFINITE);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        // The error is fetched before CloseHandle can change it. If it is 0, a fixed code stands
        // in, so this failure does not look like one without a code.
        DWORD e = GetLastError();
        CloseHandle(mutex);
        *error = e ? e : ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    BOOL done = FALSE;
    // The mapping is opened before the request is sent and held until the answer is read, so the
    // answer outlives the other side's handle. A newly created mapping is filled with zeros, which
    // reads as no answer and error 0.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                        sizeof(DeviceRequestResult), mappingName);
    if (!mapping) {
        *error = GetLastError();
    } else {
        // The send's result is not used: success is judged only by what the mapping holds
        // afterwards.
        SendRecord(hidden, SM_REQUEST_DEVICE_SHARED, record, cbRecord);
        void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        if (!view) {
            *error = GetLastError();
        } else {
            const DeviceRequestResult* r = static_cast<const DeviceRequestResult*>(view);
            *error = r->dwErrorCode;
            // The order of the tests matters: first whose answer it is, then whether it succeeded,
            // then whether it fits. With 40 bytes of data and a capacity of 16, *length becomes
            // 40, the error is ERROR_INSUFFICIENT_BUFFER and nothing is copied; with a capacity of
            // 64 the 40 bytes are copied.
            if (r->dwCode != code) {
                // Another request's answer, or none: nothing of it is taken.
            } else if (!r->dwOk) {
                *length = r->dwDataLength;
            } else if (r->dwDataLength > capacity) {
                *length = r->dwDataLength;
                *error = ERROR_INSUFFICIENT_BUFFER;
            } else {
                *length = r->dwDataLength;
                *error = 0;
                done = TRUE;
                if (output && *length) std::memcpy(output, r->Data, *length);
            }
            UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
    }
    // The mutex is given up only after the result has been copied out; released earlier, another
    // client's request could overwrite it.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return done;
}

}  // namespace

// Maps a request code to the registry key and flag by which its outcome is known. Codes 2, 3, 4, 9
// and 11 fetch data and use kFlagAcquired; 5 and 12 write and use kFlagWritten. `first` matters
// only for 11 and 12. On FALSE *key is left as it was, though *flag is already set.
BOOL ResultFlagOf(DWORD code, BYTE first, LPCSTR* key, LPCSTR* flag) {
    *flag = kFlagAcquired;
    switch (code) {
        case 2: *key = kDriverConfigKey; return TRUE;
        case 3: *key = kDriverBinInfoKey; return TRUE;
        case 4: *key = kDriverCalibrationKey; return TRUE;
        case 9: *key = kDriverCounterKey; return TRUE;
        case 11:
            *key = first == kServiceSettingsId ? kDriverServiceSettingsKey : kDriverFlashDataKey;
            return TRUE;
        case 5: *key = kDriverBinInfoKey; *flag = kFlagWritten; return TRUE;
        case 12:
            *key = first == kServiceSettingsId ? kDriverServiceSettingsKey : kDriverFlashDataKey;
            *flag = kFlagWritten;
            return TRUE;
        default: return FALSE;
    }
}

// A remote printer, or a ReadStatusSense result of 0, gives TRUE without any check. With bNotify
// the port state is delivered and the result says whether the port is free; without it a free port
// leads to a status query through the spooler.
extern "C" BOOL WINAPI SmPsw_GetPrinterStatus(PswPrinterContext* pContext, BOOL bNotify) {
    if (!pContext) return FALSE;
    if (pContext->bRemote || ReadStatusSense(pContext) == 0) return TRUE;
    BOOL busy = IsPortBusyWithOtherPrinter(pContext);
    if (bNotify) {
        NotifyPortState(pContext, busy ? SHORT_STATUS_PORT_BUSY : SHORT_STATUS_PORT_FREE);
        return !busy;
    }
    if (busy) return FALSE;
    HANDLE h = NULL;
    PRINTER_DEFAULTSA defaults = {NULL, NULL, kPrinterFullAccess};
    if (!OpenPrinterA(pContext->pPrinterName, &h, &defaults) || !h) return FALSE;
    char value[300];
    // The value name and the printer name travel as one string joined by a colon, since
    // GetPrinterDataA has no other parameter for the printer.
    std::snprintf(value, sizeof value, "%s:%s", kGetStatusValue, pContext->pPrinterName);
    DWORD type = 0, needed = 0;
    // No buffer is offered, so only the return code counts. Anything but ERROR_SUCCESS,
    // ERROR_MORE_DATA included, gives FALSE.
    DWORD rc = GetPrinterDataA(h, value, &type, NULL, 0, &needed);
    ClosePrinter(h);
    return rc == ERROR_SUCCESS;
}

extern "C" BOOL WINAPI SmPsw_JobRequest(PswPrinterContext* pContext, DWORD dwCode,
                                        DWORD dwParameter) {
    if (!pContext) return FALSE;
    if (!LocalContext(pContext)) return ClientRemoteJobRequest(pContext, dwCode, dwParameter);
    HWND hidden = ReadHiddenWindowHandle();
    if (!hidden) return FALSE;
    DWORD cb = JobRequestRecordSize(pContext->pPrinterName);
    BYTE* record = static_cast<BYTE*>(SmAlloc(cb));
    if (!record) return FALSE;
    FillJobRequestRecord(record, dwCode, dwParameter, pContext->pPrinterName);
    // For a local printer the TRUE below means that a hidden window was found and the record was
    // built; the send's own result is not part of it.
    SendRecord(hidden, SM_REQUEST_JOB, record, cb);
    SmFree(record);
    return TRUE;
}

// The variant that takes its answer from the registry: clear the flag, send, read the flag, then
// rebuild the output from the stored values. A failure reports an output size of 0, never the size
// needed.
extern "C" BOOL WINAPI SmPsw_DeviceRequest(PswPrinterContext* pContext, DWORD dwCode,
                                           LPVOID pInput, DWORD cbInput, LPVOID pOutput,
                                           LPDWORD pcbOutput) {
    // The capacity is taken before anything is written through pcbOutput, because the same
    // variable later receives the result's length.
    DWORD capacity = pcbOutput ? *pcbOutput : 0;
    if (!pContext || cbInput > kDeviceRequestIoMax || capacity > kDeviceRequestIoMax ||
        (!pInput && cbInput)) {
        SetOutputSize(pcbOutput, 0);
        return FALSE;
    }
    // This byte selects the registry key in ResultFlagOf and the layout in ReadBackOutput; without
    // input it is 0.
    BYTE first = pInput && cbInput ? *static_cast<const BYTE*>(pInput) : 0;
    // The answer is built in a buffer of the full size, so the caller's buffer stays untouched
    // until the whole result is known to fit.
    BYTE* out = static_cast<BYTE*>(SmAlloc(kDeviceRequestIoMax));
    BOOL ok = FALSE;
    DWORD length = 0;
    if (!out) {
        SetOutputSize(pcbOutput, 0);
        return FALSE;
    }
    if (!LocalContext(pContext)) {
        ok = ClientRemoteDeviceRequest(pContext, dwCode, static_cast<const BYTE*>(pInput), cbInput,
                                       out, capacity, &length);
    } else if (HWND hidden = ReadHiddenWindowHandle()) {
        DWORD cb = 0;
        BYTE* record = BuildDeviceRecord(pContext, dwCode, pInput, cbInput, capacity, &cb);
        if (record) {
            LPCSTR key = NULL, flag = NULL;
            BOOL flagged = ResultFlagOf(dwCode, first, &key, &flag);
            BYTE zero = 0;
            // The flag is cleared before sending, or one left by an earlier request would pass for
            // this request's answer. A code without a flag is still sent, but its result stays
            // FALSE.
            if (flagged)
                WriteDriverValue(HKEY_LOCAL_MACHINE, pContext->pPrinterName, key, flag, REG_BINARY,
                                 &zero, 1);
            SendRecord(hidden, SM_REQUEST_DEVICE_REGISTRY, record, cb);
            SmFree(record);
            // The flag is written above as one byte but read into a DWORD. Starting from 0 keeps
            // the upper bytes clear, so a stored byte of 1 compares equal to 1.
            DWORD mark = 0;
            if (flagged && ReadDriverValue(HKEY_LOCAL_MACHINE, pContext->pPrinterName, key, flag,
                                           REG_BINARY, &mark, sizeof mark)) {
                // The flag names are compared by address, which works because ResultFlagOf hands
                // out this very constant. A copy of the text would not match.
                if (flag == kFlagWritten)
                    ok = mark == 1;
                else if (mark != 0)
                    ok = ReadBackOutput(pContext->pPrinterName, dwCode, first, out, &length);
            }
        }
    }
    // A result that does not fit turns success into failure: code 2 yields 32 bytes, so a capacity
    // of 16 gives FALSE and size 0. Without an output buffer or size pointer nothing is copied and
    // the success stands.
    if (ok && pOutput && pcbOutput) {
        if (length > capacity) {
            ok = FALSE;
        } else {
            std::memcpy(pOutput, out, length);
            *pcbOutput = length;
        }
    }
    if (!ok || !pOutput) SetOutputSize(pcbOutput, 0);
    SmFree(out);
    return ok;
}

// The variant that takes its answer from shared memory. Unlike SmPsw_DeviceRequest it sets the
// last error on failure and then reports the length the result had, so a caller can retry with a
// larger buffer.
extern "C" BOOL WINAPI SmPsw_DeviceRequest2(PswPrinterContext* pContext, DWORD dwCode,
                                            LPVOID pInput, DWORD cbInput, LPVOID pOutput,
                                            LPDWORD pcbOutput) {
    DWORD callerError = GetLastError();  // a success leaves it as it was
    if (!pContext || cbInput > kDeviceRequestIoMax || (!pInput && cbInput)) {
        SetOutputSize(pcbOutput, 0);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pcbOutput && *pcbOutput) {
        // Without an output buffer the capacity becomes 0. A result with data then fails with
        // ERROR_INSUFFICIENT_BUFFER and its length, which serves as a size query. A capacity that
        // is too large is lowered here, not refused.
        if (!pOutput) *pcbOutput = 0;
        if (*pcbOutput > kDeviceRequestIoMax) *pcbOutput = kDeviceRequestIoMax;
    }
    DWORD capacity = pcbOutput ? *pcbOutput : 0;
    // This code stays in place when no hidden window is found.
    DWORD error = ERROR_INVALID_PARAMETER, length = 0;
    BOOL done = FALSE;
    BYTE* output = static_cast<BYTE*>(pOutput);
    if (!LocalContext(pContext)) {
        error = ClientRemoteDeviceRequest2(pContext, dwCode, static_cast<const BYTE*>(pInput),
                                           cbInput, output, capacity, &length);
        if (length > kDeviceRequestIoMax) length = kDeviceRequestIoMax;
        // The remote side may report success with more data than fits; that is turned into the
        // same error that SharedDeviceRequest gives locally.
        if (!error && length > capacity) error = ERROR_INSUFFICIENT_BUFFER;
        done = error == 0;
    } else if (HWND hidden = ReadHiddenWindowHandle()) {
        DWORD cb = 0;
        BYTE* record = BuildDeviceRecord(pContext, dwCode, pInput, cbInput, capacity, &cb);
        if (!record) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            done = SharedDeviceRequest(hidden, dwCode, record, cb, output, capacity, &length,
                                       &error);
            SmFree(record);
        }
    }
    if (done) {
        SetOutputSize(pcbOutput, pOutput ? length : 0);
        SetLastError(callerError);
        return TRUE;
    }
    // The last error is set after the cleanup and the size, so no call in between can replace it.
    SetOutputSize(pcbOutput, length);
    SetLastError(error);
    return FALSE;
}

extern "C" BOOL WINAPI SmPsw_InvokePSW(DWORD unused, LPSTR pPrinterName, LPSTR pPortName,
                                       DWORD dwLaunchMode) {
    (void)unused;
    if (!pPrinterName) return TRUE;
    // The lock covers the search, the creation and the copying, so the context cannot be deleted
    // in between. The functions called here take the lock again, so it has to allow nested entry
    // by one thread.
    SmLock();
    PswPrinterContext* c = pPortName ? FindPswContextByPortKind(pPrinterName, pPortName, 0)
                                     : FindPswContextByKind(pPrinterName, 0);
    // If the creation fails too, the caller's own names and kind 0 are used below.
    if (!c) c = CreatePswContext(pPrinterName, pPortName, 0);
    // The start below needs the printer, port and kind; copies keep them past the lock.
    LPSTR printer = SmStrDup(c ? c->pPrinterName : pPrinterName);
    LPSTR port = SmStrDup(c ? c->pPortName : pPortName);
    DWORD kind = c ? c->dwClientKind : 0;
    SmUnlock();
    Sleep(kInvokeSettleMs);
    WritePswValue(HKEY_LOCAL_MACHINE, pPrinterName, kPswStartedBy, dwLaunchMode);
    // The copy is made before the lock is taken; under it only the old name is freed and the new
    // pair stored, so name and launch mode change together.
    LPSTR remembered = SmStrDup(pPrinterName);
    SmLock();
    SmFree(g_sm.rememberedPrinter);
    g_sm.rememberedPrinter = remembered;
    g_sm.rememberedLaunchMode = dwLaunchMode;
    SmUnlock();
    HWND window = SmFindStatusWindow(pPrinterName);
    if (window) {
        // Modes 0 and 2 leave the window where it is. Any other mode brings it forward, shows it
        // if hidden and restores it if minimised. The launch mode message is sent in either case.
        if (dwLaunchMode != 0 && dwLaunchMode != 2) {
            SetForegroundWindow(window);
            if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        }
        SmSendStatusWindowMessage(window, kPswMsgLaunchMode, dwLaunchMode, 0);
    } else if (printer) {
        // With no window yet there is no status to pass on: the data pointer is null and only the
        // size of a ShortStatus is given.
        DeliverToStatusWindow(kPswCopyShortStatus, NULL, sizeof(ShortStatus), printer, port, FALSE,
                              kind);
    }
    SmFree(printer);
    SmFree(port);
    return TRUE;
}

extern "C" BOOL WINAPI SmPsw_ChangePrinterName(PswPrinterContext* pContext, LPSTR pNewName) {
    if (!pContext || !pNewName) return FALSE;
    // The copy is made before the old name is freed, so a failed allocation keeps the old name,
    // and pNewName may even point at the context's current name.
    LPSTR copy = SmStrDup(pNewName);
    if (!copy) return FALSE;
    SmLock();
    SmFree(pContext->pPrinterName);
    // Lookups compare this field, so the context is found under the new name from here on.
    // pPrinterCopy is not changed.
    pContext->pPrinterName = copy;
    SmUnlock();
    return TRUE;
}

// Shared by start and stop. A local context, or a remote one with polling mode 0, has nothing to
// switch and still reports TRUE.
static BOOL SetPolling(PswPrinterContext* c, LONG on) {
    if (!c) return FALSE;
    if (!c->bRemote || c->dwPollingMode == 0) return TRUE;
    // The flag is changed before the event is set, so a thread woken by the event already sees the
    // new value. Without an event only the flag changes.
    InterlockedExchange(&c->bPollingOn, on);
    if (c->hPollEvent) SetEvent(c->hPollEvent);
    return TRUE;
}

extern "C" BOOL WINAPI SmPsw_StartPolling(PswPrinterContext* pContext) {
    return SetPolling(pContext, 1);
}

extern "C" BOOL WINAPI SmPsw_StopPolling(PswPrinterContext* pContext) {
    return SetPolling(pContext, 0);
}
