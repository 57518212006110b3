// Small shared routines of the status window: its heap functions under PictureLock, help, and
// text formatting with inserts.
#include <cstring>

#include "sw.h"

LPVOID StatusAlloc(SIZE_T size) {
    if (g_sw.pictureLockReady) EnterCriticalSection(&g_sw.pictureLock);
    LPVOID block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    if (g_sw.pictureLockReady) LeaveCriticalSection(&g_sw.pictureLock);
    return block;
}

BOOL StatusFree(LPVOID block) {
    if (!block) return FALSE;
    if (g_sw.pictureLockReady) EnterCriticalSection(&g_sw.pictureLock);
    BOOL ok = HeapFree(GetProcessHeap(), 0, block);
    if (g_sw.pictureLockReady) LeaveCriticalSection(&g_sw.pictureLock);
    return ok;
}

BOOL HelpFilePath(LPSTR out, size_t size) {
    if (!out || size == 0 || !g_sw.psm.GetFileName) return FALSE;
    char name[16] = "";
    if (!g_sw.psm.GetFileName(PSM_FILE_HELP, name)) return FALSE;
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof system);
    size_t a = std::strlen(system), b = std::strlen(name);
    if (a + 1 + b >= size) return FALSE;
    std::memcpy(out, system, a);
    out[a] = '\\';
    std::memcpy(out + a + 1, name, b + 1);
    return TRUE;
}

BOOL ShowHelp(HWND window, UINT command, ULONG_PTR data) {
    char file[MAX_PATH + 16];
    if (!HelpFilePath(file, sizeof file)) return FALSE;
    switch (command) {
        case HELP_CONTEXTPOPUP:
            // data points at a {control id, help id} pair.
            data = data ? reinterpret_cast<const DWORD*>(data)[1] : 0;
            break;
        case HELP_QUIT:
        case HELP_CONTENTS:
        case HELP_FINDER:
            data = 0;
            break;
        case HELP_PARTIALKEY:
            data = reinterpret_cast<ULONG_PTR>("");
            break;
    }
    WinHelpA(window, file, command, data);
    return TRUE;
}

BOOL FormatTemplate(LPCSTR templateText, LPSTR out, DWORD size, const char* const* arguments) {
    if (!templateText || !out || size == 0) return FALSE;
    LPSTR text = NULL;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             templateText, 0, 0, reinterpret_cast<LPSTR>(&text), 0,
                             reinterpret_cast<va_list*>(const_cast<char**>(arguments)));
    if (!n || !text) return FALSE;
    CopyText(out, size, text);
    LocalFree(text);
    return TRUE;
}
