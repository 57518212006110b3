// The 8-byte status that stands in for a PrinterStatusRecord when no device status is known.
#pragma once

#include <windows.h>

#include <cstddef>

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

static_assert(sizeof(ShortStatus) == 8);
static_assert(offsetof(ShortStatus, dwCode) == 4);
