// Device requests 8 to 11: the printer's device request slot is called with the request's
// input and the results go to the registry (8, 9) or to the requester's shared memory (10,
// 11). The device's outcome stands as it reports it; what is copied never goes beyond the
// 32768-byte output buffer, and a record that fails its checks is answered as a failure
// without reaching the printer.
#include "sm_internal.h"

#include <cstring>
#include <string>

#include "device_request_result.h"

namespace {

struct DeviceCall {
    BOOL called;
    BOOL ok;
    DWORD error;
    DWORD length;
};

// The input is copied first: the record belongs to the sender's message.
DeviceCall CallDeviceRequest(SplPortEntry* entry, const DeviceRequestView& r, BYTE* output) {
    DeviceCall call = {FALSE, FALSE, ERROR_INVALID_HANDLE, 0};
    BYTE* input = static_cast<BYTE*>(SmAlloc(kDeviceRequestIoMax));
    if (!input) {
        call.error = ERROR_NOT_ENOUGH_MEMORY;
        return call;
    }
    if (r.cbInput) std::memcpy(input, r.input, r.cbInput);
    SetLastError(0);
    call.ok = SmDeviceRequestEntry(entry, r.code, input, r.cbInput, output, r.cbOutputCapacity,
                                   &call.length, &call.called);
    call.error = call.called ? GetLastError() : ERROR_INVALID_HANDLE;
    if (!call.called) call.length = 0;
    SmFree(input);
    return call;
}

// The requester's shared memory, named as it names it; NULL when it cannot be opened.
DeviceRequestResult* OpenResultBlock(HANDLE* mapping) {
    char name[MAX_PATH];
    MakeDeviceObjectName(name, kDeviceRequestMappingName, sizeof name);
    *mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!*mapping) return NULL;
    void* view = MapViewOfFile(*mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DeviceRequestResult));
    if (!view) CloseHandle(*mapping);
    return static_cast<DeviceRequestResult*>(view);
}

void CloseResultBlock(DeviceRequestResult* block, HANDLE mapping) {
    UnmapViewOfFile(block);
    CloseHandle(mapping);
}

// The length is the one the device reported, also when it is more than the capacity (the
// requester then knows how much room to ask for); readers copy no more than their capacity.
void AnswerBlock(DeviceRequestResult* block, DWORD code, BOOL ok, DWORD error, DWORD length) {
    block->dwCode = code;
    block->dwOk = ok ? 1 : 0;
    block->dwErrorCode = ok ? 0 : error;
    block->dwDataLength = length;
}

// A record that fails its checks gets ok 0 with error 87 when its shared memory is there.
void AnswerMalformed(const void* data, DWORD cb) {
    DWORD code = 0;
    if (data && cb >= sizeof code) std::memcpy(&code, data, sizeof code);
    HANDLE mapping;
    DeviceRequestResult* block = OpenResultBlock(&mapping);
    if (!block) return;
    AnswerBlock(block, code, FALSE, ERROR_INVALID_PARAMETER, 0);
    CloseResultBlock(block, mapping);
}

}  // namespace

BOOL ExecuteDeviceRequest(const DeviceRequestView* request, BOOL remote) {
    if (!request) return FALSE;
    std::string name(request->name);
    SplPrinterRecord* record =
        remote ? FindPrinterRecordByShareOrName(name.c_str()) : FindPrinterRecord(name.c_str());
    if (!record) {
        if (remote) WriteRequestResult(name.c_str(), 1);
        return FALSE;
    }
    SplPortEntry* entry = FindRecordEntry(record);
    std::string share = record->pShareName ? record->pShareName : "";
    if (!entry) {
        if (remote) WriteRequestResult(share.c_str(), 2);
        return FALSE;
    }
    BYTE* output = static_cast<BYTE*>(SmAlloc(kDeviceRequestIoMax));
    if (!output) return FALSE;
    DeviceCall call = CallDeviceRequest(entry, *request, output);
    // The values sit at fixed places of the whole buffer; a length beyond it is held to it.
    if (call.length > kDeviceRequestIoMax) call.length = kDeviceRequestIoMax;
    if (call.called)
        StoreDeviceRequestResults(record->pPrinterName, request->code, remote, call.ok,
                                  request->input, request->cbInput, output, call.length);
    SmFree(output);
    if (remote) WriteRequestResult(share.c_str(), 0);
    return call.ok;
}

void ExecuteSharedDeviceRequest(const void* data, DWORD cb, BOOL remote) {
    DeviceRequestView request;
    if (ReadDeviceRequestRecord(data, cb, &request) != RequestFault::None) {
        std::string_view name;
        if (remote && ReadDeviceRequestName(data, cb, &name) == RequestFault::None)
            WriteRequestResult(std::string(name).c_str(), 1);
        AnswerMalformed(data, cb);
        return;
    }
    std::string name(request.name);
    SplPrinterRecord* record =
        remote ? FindPrinterRecordByShareOrName(name.c_str()) : FindPrinterRecord(name.c_str());
    if (!record) {
        if (remote) WriteRequestResult(name.c_str(), 1);
        return;
    }
    std::string share = record->pShareName ? record->pShareName : "";
    SplPortEntry* entry = FindRecordEntry(record);
    if (!entry) {
        if (remote) WriteRequestResult(share.c_str(), 2);
        return;
    }
    HANDLE mapping;
    DeviceRequestResult* block = OpenResultBlock(&mapping);
    if (!block) return;
    block->dwCode = request.code;
    DeviceCall call = CallDeviceRequest(entry, request, block->Data);
    if (!call.called) call.error = ERROR_INVALID_HANDLE;
    // A local requester learns that its buffer is too small, and how large the output is; a
    // remote one gets the device's answer and its print server's relay checks the capacity.
    if (!remote && call.ok && call.length > request.cbOutputCapacity) {
        call.ok = FALSE;
        call.error = ERROR_INSUFFICIENT_BUFFER;
    }
    AnswerBlock(block, request.code, call.ok, call.error, call.length);
    CloseResultBlock(block, mapping);
    if (remote) WriteRequestResult(share.c_str(), 0);
}
