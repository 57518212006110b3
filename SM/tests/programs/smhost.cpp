// SMHOST.EXE: stands in for the spooler process around the status manager. It loads
// "ZQR4WSMA.DLL" as the language monitor does, starts the spooler side, sets the event
// "SMHOST_READY" and, once the event "SMHOST_STOP" is set, stops it and frees the library.
// Exit code: 0 started and stopped, 1 SmSpl_Init failed, 2 the library or an export missing.
#include <windows.h>

#include "spl_port_entry.h"

namespace {

BOOL WINAPI DeleteJob(DWORD) {
    return TRUE;
}
BOOL WINAPI DeletePrinter(LPSTR) {
    return TRUE;
}
BOOL WINAPI PrinterNameChange(LPSTR, LPSTR) {
    return TRUE;
}

template <typename T>
T Export(HMODULE library, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HANDLE ready = CreateEventA(NULL, TRUE, FALSE, "SMHOST_READY");
    HANDLE stop = CreateEventA(NULL, TRUE, FALSE, "SMHOST_STOP");
    HMODULE library = LoadLibraryA(kStatusManagerFileName);
    if (!library) return 2;
    auto init = Export<PFN_SMSPL_INIT>(library, "SmSpl_Init");
    auto open = Export<PFN_SMSPL_OPENPRINTER>(library, "SmSpl_OpenPrinter");
    auto close = Export<PFN_SMSPL_CLOSEPORT>(library, "SmSpl_ClosePort");
    auto terminate = Export<PFN_SMSPL_TERMINATE>(library, "SmSpl_Terminate");
    if (!init || !open || !close || !terminate) return 2;
    ZolmonCallbacks callbacks = {DeleteJob, DeletePrinter, PrinterNameChange};
    BOOL started = init(&callbacks);
    SetEvent(ready);
    WaitForSingleObject(stop, 120000);
    terminate();
    FreeLibrary(library);
    return started ? 0 : 1;
}
