// Shared pieces of the status window's dialogs.
#include "sw.h"

BOOL ReadAddPaperPRC() {
    HKEY h = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kavro\\ZQR4W\\LangDepend", 0, KEY_READ, &h) !=
        ERROR_SUCCESS)
        return FALSE;
    DWORD value = 0, type = 0, size = sizeof value;
    BOOL set = RegQueryValueExA(h, "AddPaperPRC", NULL, &type, reinterpret_cast<BYTE*>(&value),
                                &size) == ERROR_SUCCESS &&
               type == REG_DWORD && size == sizeof value && value == 1;
    RegCloseKey(h);
    return set;
}
