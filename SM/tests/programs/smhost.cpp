// SMHOST.EXE: stands in for the spooler process around the status manager. It loads
// "ZQR4WSMA.DLL" as the language monitor does, starts the spooler side, sets the event
// "SMHOST_READY" and, once the event "SMHOST_STOP" is set, stops it and frees the library.
// With "open PRINTER PORT SOCKET" it also opens the printer's port entry over a port table
// that talks to the simulated printer's device socket, as the port manager would.
// Exit code: 0 started and stopped, 1 SmSpl_Init failed, 2 the library or an export missing,
// 3 the open failed.
#include <windows.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>

#include "spl_port_entry.h"

namespace {

int g_deviceFd = -1;

BOOL WINAPI DeviceWritePort(HANDLE, LPBYTE buffer, DWORD size, LPDWORD written) {
    ssize_t n = ::send(g_deviceFd, buffer, size, MSG_NOSIGNAL);
    *written = n < 0 ? 0 : static_cast<DWORD>(n);
    return n >= 0;
}

BOOL WINAPI DeviceReadPort(HANDLE, LPBYTE buffer, DWORD size, LPDWORD read) {
    *read = 0;
    pollfd p{g_deviceFd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) return TRUE;
    ssize_t n = ::recv(g_deviceFd, buffer, size, 0);
    if (n <= 0) return FALSE;
    *read = static_cast<DWORD>(n);
    return TRUE;
}

bool ConnectDevice(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, path.c_str());
    g_deviceFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return ::connect(g_deviceFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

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

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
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
    std::istringstream words(commandLine ? commandLine : "");
    std::string verb, printer, port, device;
    words >> verb >> printer >> port >> device;
    MONITOR monitor = {};
    monitor.pfnWritePort = DeviceWritePort;
    monitor.pfnReadPort = DeviceReadPort;
    if (verb == "open") {
        SplPortEntry* entry = NULL;
        if (!ConnectDevice(device) ||
            !open(printer.data(), port.data(), reinterpret_cast<HANDLE>(1), &monitor, &entry))
            return 3;
    }
    SetEvent(ready);
    WaitForSingleObject(stop, 120000);
    if (verb == "open") close(port.data());
    terminate();
    FreeLibrary(library);
    if (g_deviceFd >= 0) ::close(g_deviceFd);
    return started ? 0 : 1;
}
