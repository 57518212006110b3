// The 8-byte status that stands in for a PrinterStatusRecord when no device status is known.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>

typedef struct ShortStatus {
    DWORD dwSize;  // always 8
    DWORD dwCode;  // SHORT_STATUS_*
} ShortStatus;

inline constexpr DWORD SHORT_STATUS_PORT_UNUSABLE = 0;  // shown as display code 3
inline constexpr DWORD SHORT_STATUS_PORT_FREE = 1;      // no device status yet
inline constexpr DWORD SHORT_STATUS_PORT_BUSY = 2;      // busy with another printer's job
inline constexpr DWORD SHORT_STATUS_NO_CONNECTION = 3;  // no connection with the print server

inline constexpr bool IsValidShortStatusCode(DWORD code) {
    return code <= SHORT_STATUS_NO_CONNECTION;
}

// A short status of unknown origin: exactly 8 bytes whose size word says 8. The code is not
// checked here (an invalid code is still a short status, IsValidShortStatusCode tells).
inline bool ReadShortStatus(const void* data, size_t size, ShortStatus* out) {
    if (!data || size != sizeof(ShortStatus)) return false;
    ShortStatus s;
    std::memcpy(&s, data, sizeof s);
    if (s.dwSize != sizeof(ShortStatus)) return false;
    *out = s;
    return true;
}

static_assert(sizeof(ShortStatus) == 8);
static_assert(offsetof(ShortStatus, dwCode) == 4);
