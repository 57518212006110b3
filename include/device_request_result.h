// DeviceRequestResult: the 0x8018-byte shared memory through which a device request with its
// result in shared memory comes back to the requester, under the requester's mutex.
#pragma once

#include <windows.h>

#include <cstddef>

inline constexpr const char* kDeviceRequestMappingName = "ZQR4W DeviceRequest Mapped File";
inline constexpr const char* kDeviceRequestMutexName = "ZQR4W DeviceRequest Mapped File Mutex";
inline constexpr DWORD kDeviceRequestDataSize = 32768;

typedef struct DeviceRequestResult {
    DWORD reserved0;
    DWORD dwOk;  // 1 done, 0 failed
    DWORD
    dwErrorCode;   // 6 device not open, 122 output larger than the capacity, else the last error
    DWORD dwCode;  // echo of the device code
    BYTE Data[kDeviceRequestDataSize];
    DWORD reserved8010;
    DWORD dwDataLength;
} DeviceRequestResult;

// The data length is the device's own: it may exceed the requester's capacity (the requester
// then knows how much room to ask for) and even the data area. What a reader copies out of
// the block is held to both.
inline DWORD DeviceResultCopyLength(const DeviceRequestResult& r, DWORD capacity) {
    DWORD n = r.dwDataLength < capacity ? r.dwDataLength : capacity;
    return n < kDeviceRequestDataSize ? n : kDeviceRequestDataSize;
}

static_assert(sizeof(DeviceRequestResult) == 0x8018);
static_assert(offsetof(DeviceRequestResult, dwOk) == 4);
static_assert(offsetof(DeviceRequestResult, dwErrorCode) == 8);
static_assert(offsetof(DeviceRequestResult, dwCode) == 12);
static_assert(offsetof(DeviceRequestResult, Data) == 16);
static_assert(offsetof(DeviceRequestResult, reserved8010) == 0x8010);
static_assert(offsetof(DeviceRequestResult, dwDataLength) == 0x8014);
