// Stand-in until the platform opens files and mailslots: no mailslot can be reached.
#include "sm_internal.h"

HANDLE SmOpenSlotForWrite(LPCSTR) {
    return INVALID_HANDLE_VALUE;
}

BOOL SmWriteSlotMessage(LPCSTR, const void*, DWORD) {
    return FALSE;
}
