// The mailslot writes themselves: a mailslot is opened by name like a file.
#include "sm_internal.h"

HANDLE SmOpenSlotForWrite(LPCSTR slotName) {
    return CreateFileA(slotName, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

BOOL SmWriteSlotMessage(LPCSTR slotName, const void* message, DWORD size) {
    HANDLE slot = SmOpenSlotForWrite(slotName);
    if (slot == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    BOOL ok = WriteFile(slot, message, size, &written, NULL) && written == size;
    CloseHandle(slot);
    return ok;
}
