// LOCALMON.DLL: winsim's system port monitor ("Local Port"), loaded by the spooler like any
// port monitor through InitializeMonitorEx.
//
// Every port leads to a device endpoint of the machine: the Unix socket
// <machine>/run/devices/<PORT>.sock, PORT being the port name without its trailing ':' in
// upper case. A simulated printer listens there. A port whose device does not listen (not
// switched on yet, or switched off) fails its writes and reads with ERROR_NOT_READY, as a
// parallel port without a printer does, so the spooler keeps the job in error and tries again;
// each write and read looks for the device again, so it is used as soon as it listens.
// WritePort sends the bytes in order and waits, without a time limit, while the device takes
// them in; ReadPort returns what the device sends back within the port's time-outs. A port
// named "\\SERVER\SHARE" is a network port: its documents go to that printer through the
// spooler calls, as a job of this computer.
//
// For tests a port can be told to fail: the file run/devices/<PORT>.fail holding "open" fails
// its opens and document starts, "write" fails its writes.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"
#include "windows.h"

namespace {

// What a port holds on its way to the device: little against a page, so a device that takes its
// data slowly holds WritePort up, yet enough that a fast device is not woken for every few
// kilobytes (16 KiB held the spooler to half of a plain socket's throughput; 64 KiB still made
// the hand-over to the device, a wake-up on each side every 64 KiB, the slowest step of a job).
constexpr int kPortBufferBytes = 256 * 1024;

const char* const kFixedPorts[] = {
    "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:", "FILE:", "USB001"};

struct LocalPort {
    std::string name;
    // The device connection. `mu` guards fd, broken and the time-outs and is never held while
    // a call waits on the socket; a write and a read of the back channel go on at once (each
    // under its own lock), since a device may answer while it takes a long write. The fd is
    // only closed with all three locks held, so neither side ever uses a closed descriptor.
    std::mutex mu;
    std::mutex write_mu, read_mu;
    int fd = -1;
    bool broken = false;  // shut down after a failed send or receive; closed at the next connect
    COMMTIMEOUTS timeouts{0, 0, 0, 0, 0};
    HANDLE remote = nullptr;  // network port: the printer of the other machine
    bool remote_doc = false;
};

bool IsNetworkPort(const std::string& name) {
    return name.size() > 2 && name[0] == '\\' && name[1] == '\\';
}

std::filesystem::path DevicesDir() {
    return winsim::MachinePaths{winsim::CurrentMachineDir()}.Run() / "devices";
}

std::string EndpointName(const std::string& port) {
    std::string base = port;
    if (!base.empty() && base.back() == ':') base.pop_back();
    base = winsim::UpperAnsi(base, 1252);
    for (auto& c : base)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return base;
}

// "open", "write" or nothing: how the port has been told to fail.
std::string FailMode(const std::string& port) {
    std::ifstream in(DevicesDir() / (EndpointName(port) + ".fail"));
    std::string mode;
    in >> mode;
    return mode;
}

void Connect(LocalPort& p) {
    if (p.fd >= 0) return;
    auto path = DevicesDir() / (EndpointName(p.name) + ".sock");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A port holds little on the way to its device, as a printer cable does: a device that
    // takes its data slowly holds WritePort up instead of the socket taking a whole job.
    int room = kPortBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    p.fd = fd;
}

void Disconnect(LocalPort& p) {
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
    p.broken = false;
}

// A port whose device went away (switched off) connects again once it listens again; all
// three locks are held.
void Reconnect(LocalPort& p) {
    if (p.broken) Disconnect(p);
    Connect(p);
}

// The connection for one send or receive, or -1 when there is none.
int UsableFd(LocalPort& p) {
    std::lock_guard lock(p.mu);
    return p.broken ? -1 : p.fd;
}

// The device went away: both directions end now, the descriptor stays until the next connect.
void MarkBroken(LocalPort& p, int fd) {
    std::lock_guard lock(p.mu);
    if (p.fd != fd || p.broken) return;
    ::shutdown(fd, SHUT_RDWR);
    p.broken = true;
}

LocalPort* PortOf(HANDLE h) {
    return static_cast<LocalPort*>(h);
}

// Machine milliseconds to real ones: a machine whose clock runs faster waits less.
int RealMs(DWORD machine_ms) {
    const auto* m = winsim::CurrentMachine();
    double scale = m && m->time_scale > 0 ? m->time_scale : 1.0;
    double ms = machine_ms / scale;
    return ms > 2.0e9 ? 2000000000 : static_cast<int>(ms);
}

template <class T>
BOOL FillPorts(DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    constexpr size_t count = sizeof kFixedPorts / sizeof kFixedPorts[0];
    const char* description = "Local Port";
    size_t total = count * sizeof(T);
    for (auto* name : kFixedPorts)
        total += std::strlen(name) + 1 + (level == 2 ? 2 * (std::strlen(description) + 1) : 0);
    if (needed) *needed = static_cast<DWORD>(total);
    if (returned) *returned = 0;
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* records = reinterpret_cast<T*>(buffer);
    char* strings = reinterpret_cast<char*>(buffer) + total;
    auto put = [&](const char* s) {
        size_t n = std::strlen(s) + 1;
        strings -= n;
        std::memcpy(strings, s, n);
        return strings;
    };
    for (size_t i = 0; i < count; ++i) {
        if constexpr (std::is_same_v<T, PORT_INFO_2A>) {
            records[i].pPortName = put(kFixedPorts[i]);
            records[i].pMonitorName = put(description);
            records[i].pDescription = put(description);
            records[i].fPortType = PORT_TYPE_WRITE | PORT_TYPE_READ;
            records[i].Reserved = 0;
        } else {
            records[i].pName = put(kFixedPorts[i]);
        }
    }
    if (returned) *returned = static_cast<DWORD>(count);
    return TRUE;
}

BOOL WINAPI LocalEnumPorts(LPSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                           LPDWORD returned) {
    if (level == 1) return FillPorts<PORT_INFO_1A>(level, buffer, size, needed, returned);
    if (level == 2) return FillPorts<PORT_INFO_2A>(level, buffer, size, needed, returned);
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
}

BOOL WINAPI LocalOpenPort(LPSTR name, PHANDLE handle) {
    if (!name || !handle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsNetworkPort(name) && FailMode(name) == "open") {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    auto port = std::make_unique<LocalPort>();
    port->name = name;
    if (!IsNetworkPort(name)) Connect(*port);
    *handle = port.release();
    return TRUE;
}

BOOL WINAPI LocalStartDocPort(HANDLE h, LPSTR printer, DWORD job, DWORD level, LPBYTE info) {
    auto* p = PortOf(h);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (IsNetworkPort(p->name)) {
        if (!OpenPrinterA(p->name.data(), &p->remote, nullptr)) return FALSE;
        DOC_INFO_1A doc{};
        if (level == 1 && info) doc = *reinterpret_cast<DOC_INFO_1A*>(info);
        doc.pOutputFile = nullptr;
        if (!StartDocPrinterA(p->remote, 1, reinterpret_cast<LPBYTE>(&doc))) {
            DWORD error = GetLastError();
            ClosePrinter(p->remote);
            p->remote = nullptr;
            SetLastError(error);
            return FALSE;
        }
        p->remote_doc = true;
        return TRUE;
    }
    if (FailMode(p->name) == "open") {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    std::scoped_lock lock(p->read_mu, p->write_mu, p->mu);
    if (p->broken) Disconnect(*p);
    Connect(*p);  // a device that came up since the open
    return TRUE;
}

BOOL WINAPI LocalWritePort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD written) {
    auto* p = PortOf(h);
    if (written) *written = 0;
    if (!p || (!buffer && size)) {
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (p->remote_doc) return WritePrinter(p->remote, buffer, size, written);
    if (FailMode(p->name) == "write") {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    std::unique_lock lock(p->write_mu);
    int fd = UsableFd(*p);
    if (fd < 0) {
        // No device yet, or it went away: look for it again before failing.
        lock.unlock();
        {
            std::scoped_lock all(p->read_mu, p->write_mu, p->mu);
            Reconnect(*p);
        }
        lock.lock();
        fd = UsableFd(*p);
    }
    size_t done = 0;
    while (fd >= 0 && done < size) {
        ssize_t n = ::send(fd, buffer + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            MarkBroken(*p, fd);
            fd = -1;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (written) *written = static_cast<DWORD>(done);
    if (fd < 0) {
        // The printer is off: the write fails, as a parallel port's does, and is tried again.
        SetLastError(ERROR_NOT_READY);
        return done > 0;
    }
    return TRUE;
}

BOOL WINAPI LocalReadPort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD read) {
    auto* p = PortOf(h);
    if (read) *read = 0;
    if (!p || !buffer) {
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::unique_lock lock(p->read_mu);
    int fd;
    COMMTIMEOUTS timeouts;
    {
        std::lock_guard state(p->mu);
        fd = p->broken ? -1 : p->fd;
        timeouts = p->timeouts;
    }
    if (fd < 0) {
        // Reconnect when no write holds the port (a write that fails reconnects itself).
        std::unique_lock write(p->write_mu, std::try_to_lock);
        if (write.owns_lock()) {
            std::lock_guard state(p->mu);
            Reconnect(*p);
            fd = p->broken ? -1 : p->fd;
        }
        if (fd >= 0) {
            // The device is there again: a read of nothing at once, so that the caller learns
            // it now, not after a time-out on a device that waits to be asked.
            return TRUE;
        }
    }
    if (fd < 0) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    DWORD machine_ms =
        timeouts.ReadTotalTimeoutConstant + timeouts.ReadTotalTimeoutMultiplier * size;
    pollfd pfd{fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, RealMs(machine_ms));
    if (ready <= 0) return TRUE;  // nothing within the time-out: a read of 0 bytes
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n <= 0) {
        MarkBroken(*p, fd);
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    if (read) *read = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WINAPI LocalEndDocPort(HANDLE h) {
    auto* p = PortOf(h);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (p->remote_doc) {
        BOOL ok = EndDocPrinter(p->remote);
        ClosePrinter(p->remote);
        p->remote = nullptr;
        p->remote_doc = false;
        return ok;
    }
    return TRUE;
}

BOOL WINAPI LocalClosePort(HANDLE h) {
    std::unique_ptr<LocalPort> p(PortOf(h));
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (p->remote) {
        if (p->remote_doc) AbortPrinter(p->remote);
        ClosePrinter(p->remote);
    }
    Disconnect(*p);
    return TRUE;
}

BOOL WINAPI LocalAddPort(LPSTR, HWND, LPSTR) {
    // Adding a port asks the user for its name on Windows; winsim adds ports by name instead.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL WINAPI LocalConfigurePort(LPSTR, HWND, LPSTR) {
    return TRUE;
}
BOOL WINAPI LocalDeletePort(LPSTR, HWND, LPSTR) {
    return TRUE;
}

BOOL WINAPI LocalGetPrinterDataFromPort(HANDLE h, DWORD, LPSTR, LPSTR, DWORD, LPSTR, DWORD,
                                        LPDWORD returned) {
    if (returned) *returned = 0;
    SetLastError(h ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI LocalSetPortTimeOuts(HANDLE h, LPCOMMTIMEOUTS timeouts, DWORD) {
    auto* p = PortOf(h);
    if (!p || !timeouts) {
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(p->mu);
    p->timeouts = *timeouts;
    return TRUE;
}

}  // namespace

WINSIM_API BOOL WINAPI InitializeMonitorEx(LPSTR, LPMONITOR monitor) {
    if (!monitor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *monitor = MONITOR{};
    monitor->pfnEnumPorts = LocalEnumPorts;
    monitor->pfnOpenPort = LocalOpenPort;
    monitor->pfnStartDocPort = LocalStartDocPort;
    monitor->pfnWritePort = LocalWritePort;
    monitor->pfnReadPort = LocalReadPort;
    monitor->pfnEndDocPort = LocalEndDocPort;
    monitor->pfnClosePort = LocalClosePort;
    monitor->pfnAddPort = LocalAddPort;
    monitor->pfnConfigurePort = LocalConfigurePort;
    monitor->pfnDeletePort = LocalDeletePort;
    monitor->pfnGetPrinterDataFromPort = LocalGetPrinterDataFromPort;
    monitor->pfnSetPortTimeOuts = LocalSetPortTimeOuts;
    return TRUE;
}
