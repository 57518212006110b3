// The spooler side's hidden window as the status manager publishes it: "LP Window handle"
// under the family monitor key, 4 bytes whatever the value's type. Every process of the
// family that talks to the spooler side reads it the same way; a failed read means no window.
#pragma once

#include <windows.h>

#include "ext_monitor_table.h"
#include "status_manager_names.h"

inline HWND ReadPublishedHiddenWindow() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return NULL;
    DWORD handle = 0, cb = sizeof handle;
    LONG rc = RegQueryValueExA(key, kHiddenWindowValue, NULL, NULL,
                               reinterpret_cast<LPBYTE>(&handle), &cb);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle)) : NULL;
}
