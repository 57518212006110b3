// Mailslots.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// Creating a mailslot and reading or changing its settings; both constants are the all-ones DWORD
// 0xFFFFFFFF, one as a timeout without limit, the other as the next size of an empty slot.
#define MAILSLOT_WAIT_FOREVER ((DWORD)-1)
#define MAILSLOT_NO_MESSAGE ((DWORD)-1)

WINSIM_API HANDLE WINAPI CreateMailslotA(LPCSTR name, DWORD max_message_size, DWORD read_timeout,
                                         LPSECURITY_ATTRIBUTES security);
WINSIM_API BOOL WINAPI GetMailslotInfo(HANDLE mailslot, LPDWORD max_message_size, LPDWORD next_size,
                                       LPDWORD message_count, LPDWORD read_timeout);
WINSIM_API BOOL WINAPI SetMailslotInfo(HANDLE mailslot, DWORD read_timeout);
#define CreateMailslot CreateMailslotA
