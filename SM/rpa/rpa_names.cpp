// Strings from the wire, the checks that names from another computer pass before they name
// registry keys or mailslots, and the per-request result value under the family monitor key.
#include "rpa_internal.h"

#include <cstring>

LPVOID RpaAlloc(SIZE_T bytes) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
}

void RpaFree(LPVOID block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

LPSTR RpaToAnsi(const WCHAR* text, BOOL* noMemory) {
    if (noMemory) *noMemory = FALSE;
    if (!text) return NULL;
    UINT codePage = GetACP();
    int size = WideCharToMultiByte(codePage, 0, text, -1, NULL, 0, NULL, NULL);
    if (size <= 0) return NULL;
    LPSTR ansi = static_cast<LPSTR>(RpaAlloc(size));
    if (!ansi) {
        if (noMemory) *noMemory = TRUE;
        return NULL;
    }
    // A name with a character that the code page lacks would arrive with "?" in its place
    // and could name another share: such a name names nothing here.
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(codePage, 0, text, -1, ansi, size, NULL, &lossy) != size || lossy) {
        RpaFree(ansi);
        return NULL;
    }
    return ansi;
}

namespace {

// Characters that a share name cannot hold on this platform's file and print sharing.
const char kShareForbidden[] = "\\/:*?\"<>|[]+=;,";

}  // namespace

BOOL IsAcceptableShareName(LPCSTR share) {
    if (!share || !*share) return FALSE;
    DWORD length = 0;
    for (LPCSTR p = share; *p; ++p, ++length) {
        BYTE c = static_cast<BYTE>(*p);
        if (length >= kRpaMaxShareName) return FALSE;
        if (IsDBCSLeadByte(c)) {
            // A trail byte may look like "\"; it belongs to its character. A lead byte at
            // the end is half a character.
            if (!p[1]) return FALSE;
            ++p;
            ++length;
            continue;
        }
        if (c < 0x20 || c == 0x7F || std::strchr(kShareForbidden, c)) return FALSE;
    }
    if (length > kRpaMaxShareName) return FALSE;
    return lstrcmpiA(share, kHiddenWindowValue) != 0;
}

BOOL IsAcceptableComputerName(LPCSTR computer) {
    if (!computer || !*computer) return FALSE;
    size_t length = std::strlen(computer);
    if (length > kRpaMaxComputerName) return FALSE;
    for (LPCSTR p = computer; *p; ++p) {
        BYTE c = static_cast<BYTE>(*p);
        if (c <= 0x20 || c == '\\' || c == '*' || c == 0x7F) return FALSE;
    }
    return TRUE;
}

BOOL ReadRequestResult(LPCSTR share) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return TRUE;
    DWORD result = 0, cb = sizeof result;
    LONG rc = RegQueryValueExA(key, share, NULL, NULL, reinterpret_cast<LPBYTE>(&result), &cb);
    RegCloseKey(key);
    if (rc == ERROR_FILE_NOT_FOUND) return TRUE;
    // Anything but a readable 0 (among them a value too long to be a result) is a failure.
    return rc == ERROR_SUCCESS && result == 0;
}
