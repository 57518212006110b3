// Network identity for Winsock 1.1: the machine's name and addresses, and the other
// machines of its network by name. gethostname and gethostbyname take the C library's
// place in every process of a machine; off a machine they are the C library's own.
#include <windows.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "winsim/internal/control.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace {

std::atomic<int> g_startups{0};

// What gethostbyname returns: the record and the storage it points into, per thread (as
// Winsock keeps one per thread).
struct HostRecord {
    hostent entry{};
    std::string name;
    std::vector<in_addr> addresses;
    std::vector<char*> address_list;
    char* no_aliases[1] = {nullptr};
};
thread_local HostRecord t_host;

hostent* Fill(const std::string& name, const std::vector<std::string>& addresses) {
    HostRecord& r = t_host;
    r.name = name;
    r.addresses.clear();
    for (const auto& a : addresses) {
        in_addr addr{};
        if (::inet_pton(AF_INET, a.c_str(), &addr) == 1) r.addresses.push_back(addr);
    }
    if (r.addresses.empty()) return nullptr;
    r.address_list.clear();
    for (auto& a : r.addresses) r.address_list.push_back(reinterpret_cast<char*>(&a));
    r.address_list.push_back(nullptr);
    r.entry.h_name = r.name.data();
    r.entry.h_aliases = r.no_aliases;
    r.entry.h_addrtype = AF_INET;
    r.entry.h_length = sizeof(in_addr);
    r.entry.h_addr_list = r.address_list.data();
    return &r.entry;
}

bool Started() {
    if (g_startups.load() > 0) return true;
    SetLastError(WSANOTINITIALISED);
    return false;
}

}  // namespace

extern "C" {

int WINAPI WSAStartup(WORD version, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    BYTE major = LOBYTE(version), minor = HIBYTE(version);
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof *data);
    // Winsock 1.1 here: a caller asking for more is offered 1.1 and decides.
    data->wVersion = MAKEWORD(1, 1);
    data->wHighVersion = MAKEWORD(1, 1);
    std::strcpy(data->szDescription, "WinSock 1.1");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 32767;
    data->iMaxUdpDg = 65467;
    ++g_startups;
    return 0;
}

int WINAPI WSACleanup(void) {
    int n = g_startups.load();
    while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) {
        SetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    return 0;
}

int WINAPI WSAGetLastError(void) {
    return static_cast<int>(GetLastError());
}
void WINAPI WSASetLastError(int error) {
    SetLastError(static_cast<DWORD>(error));
}

int gethostname(char* name, size_t length) noexcept {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    if (!m) {
        using Fn = int (*)(char*, size_t);
        static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "gethostname"));
        return real ? real(name, length) : -1;
    }
    if (!Started()) return SOCKET_ERROR;
    if (length < m->name.size() + 1) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::memcpy(name, m->name.c_str(), m->name.size() + 1);
    return 0;
}

hostent* gethostbyname(const char* name) {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    if (!m) {
        using Fn = hostent* (*)(const char*);
        static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "gethostbyname"));
        return real ? real(name) : nullptr;
    }
    if (!Started()) return nullptr;
    std::string wanted = name ? name : "";
    unsigned cp = m->codepage;
    if (wanted.empty() || winsim::EqualNoCaseAnsi(wanted, m->name, cp))
        return Fill(m->name, m->addresses);
    if (winsim::EqualNoCaseAnsi(wanted, "localhost", cp)) return Fill("localhost", {"127.0.0.1"});
    if (!m->network.empty())
        for (const auto& other : winsim::control::NetworkMachines(m->network))
            if (winsim::EqualNoCaseAnsi(wanted, other.name, cp))
                return Fill(other.name, other.addresses);
    in_addr numeric{};
    if (::inet_pton(AF_INET, wanted.c_str(), &numeric) == 1) return Fill(wanted, {wanted});
    SetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
}

// A redirected device (a port given to a share, as "net use LPT2: \\SERVER\SHARE" does) is
// remembered under HKEY_CURRENT_USER "Network\Persistent\<device>" with its "RemotePath".
// The connection is live while the server is a running machine of this network; a
// remembered one whose server is not running answers ERROR_CONNECTION_UNAVAIL and still
// gives the remote name.
DWORD WINAPI WNetGetConnectionA(LPCSTR local_name, LPSTR remote_name, LPDWORD length) {
    if (!local_name || !*local_name || !length) return ERROR_INVALID_PARAMETER;
    std::string device(local_name);
    if (device.back() == ':') device.pop_back();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ("Network\\Persistent\\" + device).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ERROR_NOT_CONNECTED;
    char remote[MAX_PATH] = "";
    DWORD size = sizeof remote - 1, type = 0;
    LONG read = RegQueryValueExA(key, "RemotePath", nullptr, &type, reinterpret_cast<BYTE*>(remote), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) return ERROR_NOT_CONNECTED;
    remote[std::min<DWORD>(size, sizeof remote - 1)] = 0;
    DWORD needed = static_cast<DWORD>(std::strlen(remote)) + 1;
    if (!remote_name || *length < needed) {
        *length = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(remote_name, remote, needed);
    // "\\SERVER\..." is connected while SERVER runs.
    std::string server(remote);
    if (server.rfind("\\\\", 0) != 0) return NO_ERROR;
    auto end = server.find('\\', 2);
    server = server.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    if (m && !m->network.empty()) {
        unsigned cp = winsim::AnsiCodePage();
        for (const auto& other : winsim::control::NetworkMachines(m->network))
            if (winsim::EqualNoCaseAnsi(server, other.name, cp))
                return winsim::control::HostRunning(other.folder) ? NO_ERROR : ERROR_CONNECTION_UNAVAIL;
    }
    return ERROR_CONNECTION_UNAVAIL;
}

}  // extern "C"
