// The launcher's use of the status manager "ZQR4WSMA.DLL": bound at the first printer command
// (taken from the process when it is already loaded), kept until the launcher ends. A printer
// is opened without a window, asked for its status window with launch mode 3, and closed.
#include "launcher_internal.h"

#include <cstring>

#include "status_manager_names.h"

namespace {

const char kStatusManagerLibrary[] = "ZQR4WSMA.DLL";

typedef BOOL(WINAPI* PFN_OpenPrinter2)(LPSTR printer, LPSTR port, void** context);
typedef BOOL(WINAPI* PFN_ClosePrinter2)(void* context);
typedef BOOL(WINAPI* PFN_InvokePSW)(DWORD context, LPSTR printer, LPSTR port, DWORD mode);

struct StatusManager {
    HMODULE library;
    BOOL loadedHere;  // FreeLibrary is owed only for a load this process made
    PFN_OpenPrinter2 openPrinter2;
    PFN_ClosePrinter2 closePrinter2;
    FARPROC jobRequest;
    FARPROC deviceRequest;
    PFN_InvokePSW invokePSW;
};

StatusManager g_statusManager;

template <class F>
F Entry(HMODULE library, LPCSTR name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

BOOL BindStatusManager() {
    StatusManager& sm = g_statusManager;
    if (sm.library) return TRUE;
    HMODULE library = GetModuleHandleA(kStatusManagerLibrary);
    BOOL loadedHere = FALSE;
    if (!library) {
        library = LoadLibraryA(kStatusManagerLibrary);
        loadedHere = library != NULL;
    }
    if (!library) return FALSE;
    StatusManager bound = {library,
                           loadedHere,
                           Entry<PFN_OpenPrinter2>(library, "SmPsw_OpenPrinter2"),
                           Entry<PFN_ClosePrinter2>(library, "SmPsw_ClosePrinter2"),
                           GetProcAddress(library, "SmPsw_JobRequest"),
                           GetProcAddress(library, "SmPsw_DeviceRequest"),
                           Entry<PFN_InvokePSW>(library, "SmPsw_InvokePSW")};
    if (!bound.openPrinter2 || !bound.closePrinter2 || !bound.jobRequest || !bound.deviceRequest ||
        !bound.invokePSW) {
        if (loadedHere) FreeLibrary(library);
        return FALSE;
    }
    sm = bound;
    return TRUE;
}

}  // namespace

BOOL ShowStatusWindow(LPCSTR printer) {
    if (!printer || !BindStatusManager()) return FALSE;
    // The status manager takes the name as a writable string; it gets a copy of its own, so
    // the menu's table stays untouched while the calls below handle messages sent meanwhile.
    SIZE_T size = std::strlen(printer) + 1;
    LPSTR name = static_cast<LPSTR>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!name) return FALSE;
    std::memcpy(name, printer, size);
    void* context = NULL;
    BOOL opened = g_statusManager.openPrinter2(name, NULL, &context);
    if (opened) {
        // The first argument is not used by the status manager; it gets the context as a
        // number.
        g_statusManager.invokePSW(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(context)), name,
                                  NULL, LAUNCH_MODE_LAUNCHER);
        g_statusManager.closePrinter2(context);
    }
    HeapFree(GetProcessHeap(), 0, name);
    return opened;
}

void UnbindStatusManager() {
    if (g_statusManager.library && g_statusManager.loadedHere) FreeLibrary(g_statusManager.library);
    std::memset(&g_statusManager, 0, sizeof g_statusManager);
}
