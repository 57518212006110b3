// A renamed printer's registry tree follows it: copy every value and sub-key to the new
// name, and only when the copy is whole remove the old tree. A value or key that cannot be
// deleted ends the removal instead of being tried again for ever.
#include "sm_logic.h"

#include <cstdio>

namespace {

const DWORD kKeyNameSize = 256;
const DWORD kValueNameSize = 16384;

BOOL CopyValues(HKEY source, HKEY destination) {
    for (DWORD i = 0;; ++i) {
        char name[kValueNameSize];
        DWORD cchName = sizeof name, type = 0, cb = 0;
        LONG rc = RegEnumValueA(source, i, name, &cchName, NULL, &type, NULL, &cb);
        if (rc == ERROR_NO_MORE_ITEMS) return TRUE;
        if (rc != ERROR_SUCCESS) return FALSE;
        BYTE* data = static_cast<BYTE*>(SmAlloc(cb));
        if (!data) return FALSE;
        rc = RegQueryValueExA(source, name, NULL, &type, data, &cb);
        if (rc == ERROR_SUCCESS) rc = RegSetValueExA(destination, name, 0, type, data, cb);
        SmFree(data);
        if (rc != ERROR_SUCCESS) return FALSE;
    }
}

}  // namespace

BOOL CopyPrinterKeyTree(HKEY sourceRoot, LPCSTR sourcePath, HKEY destinationRoot,
                        LPCSTR destinationPath) {
    HKEY source, destination;
    if (RegOpenKeyExA(sourceRoot, sourcePath, 0, KEY_READ, &source) != ERROR_SUCCESS) return FALSE;
    if (RegCreateKeyExA(destinationRoot, destinationPath, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, NULL, &destination, NULL) != ERROR_SUCCESS) {
        RegCloseKey(source);
        return FALSE;
    }
    BOOL ok = CopyValues(source, destination);
    for (DWORD i = 0; ok; ++i) {
        char sub[kKeyNameSize];
        DWORD cch = sizeof sub;
        LONG rc = RegEnumKeyExA(source, i, sub, &cch, NULL, NULL, NULL, NULL);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ok = rc == ERROR_SUCCESS && CopyPrinterKeyTree(source, sub, destination, sub);
    }
    RegCloseKey(source);
    RegCloseKey(destination);
    return ok;
}

BOOL RemovePrinterKeyTree(HKEY parent, LPCSTR name) {
    HKEY key;
    if (RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return FALSE;
    BOOL ok = TRUE;
    for (;;) {
        char value[kValueNameSize];
        DWORD cch = sizeof value;
        LONG rc = RegEnumValueA(key, 0, value, &cch, NULL, NULL, NULL, NULL);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || RegDeleteValueA(key, value) != ERROR_SUCCESS) {
            ok = FALSE;
            break;
        }
    }
    while (ok) {
        char sub[kKeyNameSize];
        DWORD cch = sizeof sub;
        LONG rc = RegEnumKeyExA(key, 0, sub, &cch, NULL, NULL, NULL, NULL);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ok = rc == ERROR_SUCCESS && RemovePrinterKeyTree(key, sub);
    }
    RegCloseKey(key);
    return ok && RegDeleteKeyA(parent, name) == ERROR_SUCCESS;
}

BOOL MovePrinterKeyTree(HKEY sourceRoot, LPCSTR sourcePath, HKEY destinationRoot,
                        LPCSTR destinationPath) {
    return CopyPrinterKeyTree(sourceRoot, sourcePath, destinationRoot, destinationPath) &&
           RemovePrinterKeyTree(sourceRoot, sourcePath);
}

// The family's own keys beside the printers' keys: a printer whose name is one of them (or
// empty) shares its key with the family, so its tree is neither copied into nor removed.
BOOL IsFamilyOwnKeyName(LPCSTR printer) {
    static const char* const kFamilyOwnKeys[] = {"Monitors", "SOUND", "TOOL", "LangDepend"};
    char keyName[1024];
    if (!printer || !PrinterKeyName(printer, keyName, sizeof keyName) || !keyName[0]) return TRUE;
    for (const char* own : kFamilyOwnKeys)
        if (lstrcmpiA(keyName, own) == 0) return TRUE;
    return FALSE;
}

BOOL MovePrinterKeyTreeByName(LPCSTR oldName, LPCSTR newName) {
    if (IsFamilyOwnKeyName(oldName) || IsFamilyOwnKeyName(newName)) return FALSE;
    char from[1024], to[1024];
    if (!PrinterSubKeyPath(oldName, "", from, sizeof from) ||
        !PrinterSubKeyPath(newName, "", to, sizeof to))
        return FALSE;
    return MovePrinterKeyTree(HKEY_LOCAL_MACHINE, from, HKEY_LOCAL_MACHINE, to);
}
