// Port names and printer-data value names: which ports go straight to their own monitor, the
// port name under which a port is registered, and the "GetStatus:" query.
#include <string.h>

#include "lm_internal.h"

LPSTR LmCopyString(LPCSTR s) {
    if (!s) return NULL;
    SIZE_T cb = strlen(s) + 1;
    LPSTR copy = (LPSTR)LmAlloc(cb);
    if (copy) memcpy(copy, s, cb);
    return copy;
}

// Double-byte characters are stepped over whole, so a trail byte that reads as "," or "\" is
// never taken for one.
LPSTR LmCopyPortName(LPCSTR pPortName) {
    LPSTR copy = LmCopyString(pPortName);
    if (!copy) return NULL;
    for (LPSTR p = copy; *p; p = CharNextA(p)) {
        if (*p == ',') {
            *p = '\0';
            break;
        }
    }
    return copy;
}

// "\\" server "\" share, both parts at least one character, nothing after the share.
BOOL LmIsNetworkPathName(LPCSTR pName) {
    if (!pName || pName[0] != '\\' || pName[1] != '\\') return FALSE;
    LPCSTR p = pName + 2;
    DWORD cServer = 0;
    while (*p && *p != '\\') {
        p = CharNextA(p);
        ++cServer;
    }
    if (cServer == 0 || *p != '\\') return FALSE;
    p++;
    DWORD cShare = 0;
    while (*p) {
        if (*p == '\\') return FALSE;
        p = CharNextA(p);
        ++cShare;
    }
    return cShare > 0;
}

static BOOL StartsWithNoCase(LPCSTR s, LPCSTR prefix) {
    for (; *prefix; ++s, ++prefix) {
        char a = *s, b = *prefix;
        if (a >= 'a' && a <= 'z') a = (char)(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = (char)(b - 'a' + 'A');
        if (a != b) return FALSE;  // also ends at the end of s
    }
    return TRUE;
}

BOOL LmIsPassThroughPortName(LPCSTR pCutName) {
    if (!pCutName) return FALSE;
    if (LmIsNetworkPathName(pCutName)) return TRUE;
    if (pCutName[0] == 'T' && pCutName[1] == 'S') return TRUE;  // capital letters only
    return StartsWithNoCase(pCutName, "CLIENT");
}

LPCSTR LmGetStatusPrinterName(LPCSTR pValueName) {
    if (!pValueName) return NULL;
    LPCSTR colon = strchr(pValueName, ':');  // ":" is never a trail byte
    if (!colon || colon - pValueName != 9 || !StartsWithNoCase(pValueName, "GetStatus"))
        return NULL;
    return colon + 1;
}
