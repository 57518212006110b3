// Entry point of the presentation library and the file names it supplies.
#include <cstring>

#include "presentation.h"
#include "ui_calls.h"

HINSTANCE g_module = NULL;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH && !g_module) {
        PmInitCommonControls();
        g_module = module;
    }
    // Thread and detach notices need nothing; refusing them would mean nothing either.
    return TRUE;
}

// File names of the family that the status window asks for by index.
struct FileNameRow {
    int which;
    const char* name;
};

static const FileNameRow kFileNames[] = {
    {PSM_FILE_EXTENSION_MONITOR, "ZQR4WEMA.DLL"},
    {PSM_FILE_HELP, "ZQR4W.HLP"},
};

// The caller's buffer holds 13 bytes: an 8.3 name and its terminator.
static const size_t kFileNameBuffer = 13;

PSM_EXPORT BOOL WINAPI PSM_GetFileName(int which, char* out) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const FileNameRow& row : kFileNames) {
        if (row.which == which) {
            static_assert(sizeof("ZQR4WEMA.DLL") <= kFileNameBuffer);
            std::strcpy(out, row.name);
            return TRUE;
        }
    }
    out[0] = '\0';
    return FALSE;
}
