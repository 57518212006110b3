// The requests that other processes send to the status manager's hidden window: WM_COPYDATA
// with an SmRequestCode as dwData and a self-relative record (fixed words, then offsets from
// the record's start to the texts and data behind them). The records come from another
// process, so each has a checked reader that validates every offset, size and text against
// cbData before a field is used, and a writer for the senders.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

enum SmRequestCode : DWORD {
    SM_REQUEST_JOB = 1,                     // JobRequestRecord, printer name
    SM_REQUEST_NOTHING_2 = 2,               // does nothing
    SM_REQUEST_WATCH = 3,                   // StatusWatchRecord: window, 0, printer, port
    SM_REQUEST_UNWATCH = 4,                 // the printer name, zero-terminated
    SM_REQUEST_REMOTE_JOB = 5,              // JobRequestRecord, share name
    SM_REQUEST_REMOTE_POLL = 6,             // StatusWatchRecord: sequence, kind, share, computer
    SM_REQUEST_NOTHING_7 = 7,               // does nothing
    SM_REQUEST_DEVICE_REGISTRY = 8,         // DeviceRequestRecord, printer name
    SM_REQUEST_REMOTE_DEVICE_REGISTRY = 9,  // DeviceRequestRecord, share name
    SM_REQUEST_DEVICE_SHARED = 10,          // DeviceRequestRecord, printer name
    SM_REQUEST_REMOTE_DEVICE_SHARED = 11,   // DeviceRequestRecord, share name
};

// Inputs and outputs of a device request never exceed the data area of DeviceRequestResult
// and the buffers of the remote interface.
inline constexpr DWORD kDeviceRequestIoMax = 32768;

typedef struct JobRequestRecord {
    DWORD dwCode;       // JobRequestCodes
    DWORD dwParameter;  // job id, client kind, ...
    DWORD offName;      // 16
    DWORD reserved;     // 0
    // printer name (request 1) or share name (request 5), zero-terminated
} JobRequestRecord;

typedef struct StatusWatchRecord {
    DWORD dwWindowOrSequence;  // request 3: status window; 6: first fragment's sequence
    DWORD dwClientKind;        // 0 for request 3
    DWORD offText1;            // 16: printer name (3) or share name (6)
    DWORD offText2;            // 17 + length of text 1: port (3) or client computer (6)
} StatusWatchRecord;

typedef struct DeviceRequestRecord {
    DWORD dwCode;            // DeviceRequestCodes
    DWORD offInput;          // 24 + name length + 1
    DWORD cbInput;           // at most kDeviceRequestIoMax
    DWORD offOutput;         // remote records only; the status manager never uses it
    DWORD cbOutputCapacity;  // at most kDeviceRequestIoMax; 0 = no output wanted
    DWORD offName;           // 24
    // printer or share name, zero-terminated, then the input bytes
} DeviceRequestRecord;

static_assert(sizeof(JobRequestRecord) == 16);
static_assert(offsetof(JobRequestRecord, dwParameter) == 4);
static_assert(offsetof(JobRequestRecord, offName) == 8);
static_assert(sizeof(StatusWatchRecord) == 16);
static_assert(offsetof(StatusWatchRecord, dwClientKind) == 4);
static_assert(offsetof(StatusWatchRecord, offText1) == 8);
static_assert(offsetof(StatusWatchRecord, offText2) == 12);
static_assert(sizeof(DeviceRequestRecord) == 24);
static_assert(offsetof(DeviceRequestRecord, offInput) == 4);
static_assert(offsetof(DeviceRequestRecord, cbInput) == 8);
static_assert(offsetof(DeviceRequestRecord, offOutput) == 12);
static_assert(offsetof(DeviceRequestRecord, cbOutputCapacity) == 16);
static_assert(offsetof(DeviceRequestRecord, offName) == 20);

enum class RequestFault {
    None,
    NoData,            // no record, or shorter than its fixed words
    TextOutside,       // a text offset points into the fixed words or past cbData
    TextUnterminated,  // no terminating zero before cbData
    InputTooLarge,     // input size above kDeviceRequestIoMax
    InputOutside,      // the input reaches into the fixed words or past cbData
    CapacityTooLarge,  // output capacity above kDeviceRequestIoMax
};

inline const char* RequestFaultText(RequestFault fault) {
    switch (fault) {
        case RequestFault::None:
            return "valid";
        case RequestFault::NoData:
            return "no record or shorter than its fixed words";
        case RequestFault::TextOutside:
            return "text outside the record";
        case RequestFault::TextUnterminated:
            return "text without its terminating zero";
        case RequestFault::InputTooLarge:
            return "input larger than 32768 bytes";
        case RequestFault::InputOutside:
            return "input outside the record";
        case RequestFault::CapacityTooLarge:
            return "output capacity larger than 32768 bytes";
    }
    return "unknown";
}

// The zero-terminated text at offset `at` of a record of `size` bytes whose fixed words take
// `fixed` bytes.
inline RequestFault ReadRecordText(const BYTE* data, size_t size, size_t fixed, DWORD at,
                                   std::string_view* text) {
    if (at < fixed || at >= size) return RequestFault::TextOutside;
    const void* end = std::memchr(data + at, 0, size - at);
    if (!end) return RequestFault::TextUnterminated;
    *text = std::string_view(reinterpret_cast<const char*>(data + at),
                             static_cast<const BYTE*>(end) - (data + at));
    return RequestFault::None;
}

struct JobRequestView {
    DWORD code = 0;
    DWORD parameter = 0;
    std::string_view name;
};

inline RequestFault ReadJobRequestRecord(const void* data, size_t size, JobRequestView* out) {
    if (!data || size < sizeof(JobRequestRecord)) return RequestFault::NoData;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    JobRequestRecord r;
    std::memcpy(&r, bytes, sizeof r);
    JobRequestView v;
    RequestFault f = ReadRecordText(bytes, size, sizeof r, r.offName, &v.name);
    if (f != RequestFault::None) return f;
    v.code = r.dwCode;
    v.parameter = r.dwParameter;
    *out = v;
    return RequestFault::None;
}

struct StatusWatchView {
    DWORD first = 0;  // window handle (3) or sequence number (6)
    DWORD clientKind = 0;
    std::string_view text1;
    std::string_view text2;
};

inline RequestFault ReadStatusWatchRecord(const void* data, size_t size, StatusWatchView* out) {
    if (!data || size < sizeof(StatusWatchRecord)) return RequestFault::NoData;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    StatusWatchRecord r;
    std::memcpy(&r, bytes, sizeof r);
    StatusWatchView v;
    RequestFault f = ReadRecordText(bytes, size, sizeof r, r.offText1, &v.text1);
    if (f == RequestFault::None) f = ReadRecordText(bytes, size, sizeof r, r.offText2, &v.text2);
    if (f != RequestFault::None) return f;
    v.first = r.dwWindowOrSequence;
    v.clientKind = r.dwClientKind;
    *out = v;
    return RequestFault::None;
}

// Request 4: nothing but the printer name, which must end inside cbData.
inline RequestFault ReadNameRecord(const void* data, size_t size, std::string_view* name) {
    if (!data || size == 0) return RequestFault::NoData;
    return ReadRecordText(static_cast<const BYTE*>(data), size, 0, 0, name);
}

struct DeviceRequestView {
    DWORD code = 0;
    std::string_view name;
    const BYTE* input = nullptr;  // null when cbInput is 0
    DWORD cbInput = 0;
    DWORD cbOutputCapacity = 0;
};

// The name alone, for answering a record whose other fields fail: a remote request's result
// value is named by it.
inline RequestFault ReadDeviceRequestName(const void* data, size_t size, std::string_view* name) {
    if (!data || size < sizeof(DeviceRequestRecord)) return RequestFault::NoData;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    DeviceRequestRecord r;
    std::memcpy(&r, bytes, sizeof r);
    return ReadRecordText(bytes, size, sizeof r, r.offName, name);
}

inline RequestFault ReadDeviceRequestRecord(const void* data, size_t size, DeviceRequestView* out) {
    DeviceRequestView v;
    RequestFault f = ReadDeviceRequestName(data, size, &v.name);
    if (f != RequestFault::None) return f;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    DeviceRequestRecord r;
    std::memcpy(&r, bytes, sizeof r);
    if (r.cbInput > kDeviceRequestIoMax) return RequestFault::InputTooLarge;
    if (r.cbOutputCapacity > kDeviceRequestIoMax) return RequestFault::CapacityTooLarge;
    if (r.cbInput) {
        if (r.offInput < sizeof r || uint64_t{r.offInput} + r.cbInput > size)
            return RequestFault::InputOutside;
        v.input = bytes + r.offInput;
    }
    v.code = r.dwCode;
    v.cbInput = r.cbInput;
    v.cbOutputCapacity = r.cbOutputCapacity;
    *out = v;
    return RequestFault::None;
}

// Writers for the senders. Each *Size gives the bytes the record needs; Fill* writes it into
// a zeroed buffer of that size.
inline DWORD JobRequestRecordSize(const char* name) {
    return static_cast<DWORD>(sizeof(JobRequestRecord) + std::strlen(name) + 1);
}
inline void FillJobRequestRecord(BYTE* out, DWORD code, DWORD parameter, const char* name) {
    JobRequestRecord r = {code, parameter, sizeof(JobRequestRecord), 0};
    std::memcpy(out, &r, sizeof r);
    std::memcpy(out + sizeof r, name, std::strlen(name) + 1);
}

inline DWORD StatusWatchRecordSize(const char* text1, const char* text2) {
    return static_cast<DWORD>(sizeof(StatusWatchRecord) + std::strlen(text1) + 1 +
                              std::strlen(text2) + 1);
}
inline void FillStatusWatchRecord(BYTE* out, DWORD first, DWORD kind, const char* text1,
                                  const char* text2) {
    DWORD len1 = static_cast<DWORD>(std::strlen(text1));
    StatusWatchRecord r = {first, kind, sizeof(StatusWatchRecord),
                           static_cast<DWORD>(sizeof(StatusWatchRecord) + len1 + 1)};
    std::memcpy(out, &r, sizeof r);
    std::memcpy(out + r.offText1, text1, len1 + 1);
    std::memcpy(out + r.offText2, text2, std::strlen(text2) + 1);
}

// A local device request record (no output area).
inline DWORD DeviceRequestRecordSize(const char* name, DWORD cbInput) {
    return static_cast<DWORD>(sizeof(DeviceRequestRecord) + std::strlen(name) + 1 + cbInput);
}
inline void FillDeviceRequestRecord(BYTE* out, DWORD code, const char* name, const void* input,
                                    DWORD cbInput, DWORD cbOutputCapacity) {
    DWORD len = static_cast<DWORD>(std::strlen(name));
    DeviceRequestRecord r = {code,
                             static_cast<DWORD>(sizeof(DeviceRequestRecord) + len + 1),
                             cbInput,
                             0,
                             cbOutputCapacity,
                             sizeof(DeviceRequestRecord)};
    std::memcpy(out, &r, sizeof r);
    std::memcpy(out + r.offName, name, len + 1);
    if (cbInput) std::memcpy(out + r.offInput, input, cbInput);
}
