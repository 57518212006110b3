// The service control manager's calls. A service's configuration is its registry key under
// "SYSTEM\CurrentControlSet\Services"; its state is the host's (winsim/host/services.cpp).
// StartServiceA starts the services it depends on first, then the service's program, made
// suspended until the host knows its process. A service program's dispatcher asks the host
// for controls one at a time and hands them to the handler the service registered.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "winsim/internal/hostlink.h"
#include "winsim/internal/machine.h"

namespace {

namespace proto = winsim::proto;
using winsim::hostlink::Call;

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// The access bit that DeleteService asks of a service handle.
constexpr DWORD kDelete = 0x00010000;
// What a user who is not an administrator may ask of the manager and of a service.
constexpr DWORD kUserManagerAccess =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
// Anything beyond these bits, such as SERVICE_START, is refused to such a user when the service is
// opened, so the later calls need only look at the access stored in the handle.
constexpr DWORD kUserServiceAccess = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                     SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE;

// What an SC_HANDLE points to. The access asked for at opening is kept and checked by each later
// call. The object belongs to the set in Handles until CloseServiceHandle deletes it.
struct ScObject {
    bool manager = false;
    std::string name;  // a service's name as the caller spelled it
    DWORD access = 0;
};

struct Handles {
    std::mutex lock;
    std::set<ScObject*> open;
};

Handles& TheHandles() {
    // Made on first use and never freed, so calls made while the process shuts down still find a
    // live mutex.
    static auto* h = new Handles;
    return *h;
}

SC_HANDLE Add(ScObject* o) {
    auto& h = TheHandles();
    std::lock_guard guard(h.lock);
    h.open.insert(o);
    return reinterpret_cast<SC_HANDLE>(o);
}

// The object of a handle, or nullptr (ERROR_INVALID_HANDLE set).
ScObject* Find(SC_HANDLE handle, bool manager) {
    auto& h = TheHandles();
    std::lock_guard guard(h.lock);
    auto* o = reinterpret_cast<ScObject*>(handle);
    // Membership in the set is tested before o is followed, so a stale or made-up handle is only
    // compared, never read. A service handle given where a manager is wanted fails in the same
    // way. The lock covers the lookup alone: the caller must not let the handle be closed while it
    // uses the result.
    if (!h.open.count(o) || o->manager != manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return o;
}

// Returns false so that a BOOL function can return it directly; those that return a handle write
// "Fail(e), nullptr" to set the error and yield null.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

bool IsAdmin() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    // An administrator running with the filtered token counts as an ordinary user here. Without a
    // machine everything is allowed.
    return m ? winsim::HasAdministratorRights(*m) : true;
}

bool OnNT() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    return m && winsim::IsNT(m->edition);
}

// ----------------------------------------------------------------------------- configuration

struct Config {
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    DWORD start = SERVICE_DEMAND_START;
    DWORD error_control = SERVICE_ERROR_NORMAL;
    std::string image_path;
    std::string group;
    std::vector<std::string> depends;
    std::string start_name = "LocalSystem";
    std::string display_name;
};

std::string KeyOf(const std::string& name) {
    return std::string(kServicesKey) + "\\" + name;
}

// Asks for the size first, then for the data. On failure out keeps what it had, which is how the
// defaults of Config survive a missing value.
bool ReadString(HKEY key, const char* value, std::string& out, bool multi = false) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    // Two spare zero bytes, so the data ends in a terminator even if the value was stored without
    // one.
    std::string buffer(size + 2, '\0');
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return false;
    buffer.resize(size);
    // A single string is cut at its first terminator. A multi-string keeps its embedded ones, as
    // SplitMulti needs them to find the parts.
    if (!multi) buffer = buffer.c_str();
    out = buffer;
    return true;
}

DWORD ReadDword(HKEY key, const char* value, DWORD fallback) {
    DWORD v = 0, size = sizeof v, type = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return fallback;
    return v;
}

// Cuts at the zero bytes and drops empty pieces, so the closing terminator adds nothing:
// "Tcpip\0Afd\0\0" gives Tcpip and Afd. A last piece without a terminator is still taken.
std::vector<std::string> SplitMulti(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The service's key; a key without ImagePath or Type is no service (ERROR_SERVICE_DOES_NOT_EXIST).
bool ReadConfig(const std::string& name, Config& c) {
    HKEY key;
    // A backslash would lead into a subkey, such as a service's Parameters, and take it for a
    // service.
    if (name.empty() || name.find('\\') != std::string::npos ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyOf(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    bool has_image = ReadString(key, "ImagePath", c.image_path);
    DWORD type = ReadDword(key, "Type", 0);
    if (!has_image && !type) {
        RegCloseKey(key);
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    // A key with an ImagePath but no Type is accepted and keeps the own-process default.
    if (type) c.type = type;
    c.start = ReadDword(key, "Start", SERVICE_DEMAND_START);
    c.error_control = ReadDword(key, "ErrorControl", SERVICE_ERROR_NORMAL);
    ReadString(key, "Group", c.group);
    std::string deps;
    if (ReadString(key, "DependOnService", deps, true)) c.depends = SplitMulti(deps);
    ReadString(key, "ObjectName", c.start_name);
    // A service without a display name is shown under its key name.
    if (!ReadString(key, "DisplayName", c.display_name)) c.display_name = name;
    RegCloseKey(key);
    return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    // lstrcmpiA compares by the system's locale rules, as the entry points below do for names too.
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// "%SystemRoot%" and "%windir%" of an expandable image path.
std::string Expand(std::string path) {
    // Replaces each occurrence, in any case: "%systemroot%\system32\a.exe" becomes
    // "C:\WINDOWS\system32\a.exe". Other variables are left as they are.
    for (const char* var : {"%SystemRoot%", "%windir%"}) {
        size_t n = std::strlen(var);
        for (size_t at = 0; at + n <= path.size();) {
            if (lstrcmpiA(path.substr(at, n).c_str(), var) == 0) {
                path.replace(at, n, "C:\\WINDOWS");
                // Steps over the 10 characters just put in, so the search goes on behind them.
                at += 10;
            } else {
                ++at;
            }
        }
    }
    return path;
}

proto::ServiceStatusRecord Query(const std::string& name) {
    // Asks the host by name, with process id 0. The dispatcher does the opposite: an empty name
    // and its own process id.
    return Call<proto::ServiceQuery>({name, 0}).status;
}

// The type is passed separately because the host's record doesn't have it; it comes from the
// registry.
void ToStatus(const proto::ServiceStatusRecord& r, DWORD type, LPSERVICE_STATUS out) {
    out->dwServiceType = type;
    out->dwCurrentState = r.state;
    out->dwControlsAccepted = r.controls_accepted;
    out->dwWin32ExitCode = r.exit_code;
    out->dwServiceSpecificExitCode = r.specific_exit_code;
    out->dwCheckPoint = r.checkpoint;
    out->dwWaitHint = r.wait_hint;
}

bool IsActive(DWORD state) {
    // Services that are starting, stopping or paused count as active too, so a stop is refused
    // while a dependent is in any of these states.
    return state != SERVICE_STOPPED;
}

// The services whose DependOnService names `name`, in registry order.
std::vector<std::string> Dependents(const std::string& name) {
    std::vector<std::string> out;
    HKEY root;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &root) != ERROR_SUCCESS)
        return out;
    // A registry key name has at most 255 characters, so with the terminator it fits.
    char sub[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof sub;
        if (RegEnumKeyExA(root, i, sub, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        Config c;
        // ReadConfig sets the last error for a key that is no service, which is normal during a
        // walk, so the earlier value is put back.
        DWORD saved = GetLastError();
        if (!ReadConfig(sub, c)) {
            SetLastError(saved);
            continue;
        }
        for (const auto& d : c.depends)
            if (EqualNoCase(d, name)) out.push_back(sub);
    }
    RegCloseKey(root);
    return out;
}

// Every service of the database, in registry order.
std::vector<std::string> AllServices() {
    std::vector<std::string> out;
    HKEY root;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &root) != ERROR_SUCCESS)
        return out;
    char sub[256];
    DWORD saved = GetLastError();
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof sub;
        if (RegEnumKeyExA(root, i, sub, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        Config c;
        if (ReadConfig(sub, c)) out.push_back(sub);
    }
    SetLastError(saved);
    RegCloseKey(root);
    return out;
}

// One entry of an enumeration, and the buffer layout the enumerating calls share: the records
// first, their strings after them.
struct EnumRow {
    std::string name, display;
    proto::ServiceStatusRecord status;
    DWORD type;
    // The record plus both strings with their terminators. PutRows writes just this much for a
    // row, so the two must agree: "Spooler" with "Print Spooler" takes the record and 8 + 14 = 22
    // bytes.
    DWORD Size() const {
        return static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSA) + name.size() + 1 + display.size() + 1);
    }
};

void PutRows(const EnumRow* rows, size_t count, LPENUM_SERVICE_STATUSA out) {
    // The strings start behind count records, not at the end of the buffer, so count must be the
    // number of rows really written. The caller has checked that the sum of the Size values fits.
    char* strings = reinterpret_cast<char*>(out + count);
    for (size_t i = 0; i < count; ++i) {
        out[i].lpServiceName = strings;
        std::memcpy(strings, rows[i].name.c_str(), rows[i].name.size() + 1);
        strings += rows[i].name.size() + 1;
        out[i].lpDisplayName = strings;
        std::memcpy(strings, rows[i].display.c_str(), rows[i].display.size() + 1);
        strings += rows[i].display.size() + 1;
        ToStatus(rows[i].status, rows[i].type, &out[i].ServiceStatus);
    }
}

// Whether a service of that state is asked for (state: SERVICE_ACTIVE, SERVICE_INACTIVE or both).
bool StateWanted(DWORD state, const proto::ServiceStatusRecord& status) {
    bool active = IsActive(status.state);
    return (active && (state & SERVICE_ACTIVE)) || (!active && (state & SERVICE_INACTIVE));
}

// Starts the service and, first, what it depends on (each waited for until it runs).
DWORD Start(const std::string& name, std::set<std::string>& starting);

// Brings up one dependency. A service that already runs returns before Start is called, so one
// that two others need doesn't count as circular when it is reached a second time.
DWORD StartAndWait(const std::string& name, std::set<std::string>& starting) {
    if (Query(name).state == SERVICE_RUNNING) return 0;
    DWORD e = Start(name, starting);
    // Already running isn't a failure here: the service may have been started in the meantime, and
    // the loop below still waits for it to report that it runs.
    if (e && e != ERROR_SERVICE_ALREADY_RUNNING) return e;
    for (int i = 0; i < 600; ++i) {  // 30 s of machine time
        auto s = Query(name);
        if (s.state == SERVICE_RUNNING) return 0;
        // Stopped again after a start means that its program failed or ended, so there is no point
        // in waiting on.
        if (s.state == SERVICE_STOPPED) return ERROR_SERVICE_DEPENDENCY_FAIL;
        Sleep(50);
    }
    return ERROR_SERVICE_DEPENDENCY_FAIL;
}

// Returns 0 once the service's process has been let go, or an error code. Only dependencies are
// waited for; the service itself may still be starting when this returns.
DWORD Start(const std::string& name, std::set<std::string>& starting) {
    Config c;
    if (!ReadConfig(name, c)) return GetLastError();
    if (c.start == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
    // starting holds each name met in this request, in upper case so that different spellings
    // match. With A needing B and B needing A, the second visit to A fails to insert and gives
    // ERROR_CIRCULAR_DEPENDENCY.
    std::string upper = name;
    CharUpperA(upper.data());
    if (!starting.insert(upper).second) return ERROR_CIRCULAR_DEPENDENCY;
    for (const auto& d : c.depends) {
        Config dc;
        if (!ReadConfig(d, dc)) return ERROR_SERVICE_DEPENDENCY_FAIL;
        if (DWORD e = StartAndWait(d, starting))
            return e == ERROR_CIRCULAR_DEPENDENCY ? e : ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    // Announces the start before a process exists, so the host can refuse it while there is
    // nothing to undo.
    if (auto r = Call<proto::ServiceStarting>({name}); r.error) return r.error;
    // A separate, writable string, because CreateProcessA may modify the command line it is given.
    std::string line = Expand(c.image_path);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    char system_dir[MAX_PATH] = {};
    GetSystemDirectoryA(system_dir, MAX_PATH);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        system_dir, &si, &pi)) {
        // Saved first, since the call to the host may change the last error. Process id 0 with the
        // error tells the host that the announced start came to nothing.
        DWORD e = GetLastError();
        Call<proto::ServiceSetPid>({name, 0, e});
        return e;
    }
    // Must come before ResumeThread: the new program's dispatcher finds its service by process id,
    // and would be told that it is no service if it asked before the host had recorded it.
    Call<proto::ServiceSetPid>({name, pi.dwProcessId, 0});
    ResumeThread(pi.hThread);
    // Closing the handles doesn't end the process; from here on it is followed through the host.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}

// ------------------------------------------------------------------------- the dispatcher

struct Dispatcher {
    std::mutex lock;
    std::string name;  // the service this process runs
    LPHANDLER_FUNCTION handler = nullptr;
};

Dispatcher& TheDispatcher() {
    static auto* d = new Dispatcher;
    return *d;
}

struct MainArgs {
    LPSERVICE_MAIN_FUNCTIONA main;
    std::string name;
};

// Runs the service's main function on a thread of its own, so that the dispatcher's thread stays
// free for controls. It owns args and deletes it after main returns, as argv points into the name
// held there.
DWORD WINAPI ServiceMainThread(LPVOID p) {
    auto* args = static_cast<MainArgs*>(p);
    // The service gets only its name as argument, with a null behind it as the end mark.
    LPSTR argv[] = {args->name.data(), nullptr};
    args->main(1, argv);
    delete args;
    return 0;
}

}  // namespace

extern "C" {

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    if (!OnNT()) return Fail(ERROR_CALL_NOT_IMPLEMENTED), nullptr;
    if (!winsim::hostlink::TryThreadConnection()) return Fail(RPC_S_SERVER_UNAVAILABLE), nullptr;
    if (machine && *machine) {
        // Accepts the name with or without the leading "\\\\", but only this machine's own: any
        // other is treated as a server that can't be reached.
        const char* n = machine[0] == '\\' && machine[1] == '\\' ? machine + 2 : machine;
        char self[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = sizeof self;
        GetComputerNameA(self, &size);
        if (lstrcmpiA(n, self) != 0) return Fail(RPC_S_SERVER_UNAVAILABLE), nullptr;
    }
    if (database && *database && lstrcmpiA(database, SERVICES_ACTIVE_DATABASEA) != 0)
        return Fail(ERROR_INVALID_NAME), nullptr;
    // Only the low 16 bits, the rights specific to the manager, are compared. SC_MANAGER_CONNECT |
    // SC_MANAGER_CREATE_SERVICE is 0x3; taking away what a user may have leaves 0x2, so it is
    // denied.
    if (!IsAdmin() && (access & ~kUserManagerAccess & 0xFFFF))
        return Fail(ERROR_ACCESS_DENIED), nullptr;
    auto* o = new ScObject;
    o->manager = true;
    o->access = access;
    return Add(o);
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    if (!Find(manager, true)) return nullptr;
    if (!name) return Fail(ERROR_INVALID_ADDRESS), nullptr;
    // Read only to make sure that the service exists; the configuration isn't kept in the handle,
    // so later calls see changes made in the registry.
    Config c;
    if (!ReadConfig(name, c)) return nullptr;
    if (!IsAdmin() && (access & ~kUserServiceAccess)) return Fail(ERROR_ACCESS_DENIED), nullptr;
    auto* o = new ScObject;
    o->name = name;
    o->access = access;
    return Add(o);
}

SC_HANDLE WINAPI CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR display_name, DWORD access,
                                DWORD type, DWORD start, DWORD error_control, LPCSTR binary,
                                LPCSTR group, LPDWORD tag, LPCSTR dependencies, LPCSTR start_name,
                                LPCSTR) {
    ScObject* m = Find(manager, true);
    if (!m) return nullptr;
    // The right is checked on the manager's handle. A user who isn't an administrator can't have
    // been given it by OpenSCManagerA.
    if (!(m->access & SC_MANAGER_CREATE_SERVICE) && m->access != SC_MANAGER_ALL_ACCESS)
        return Fail(ERROR_ACCESS_DENIED), nullptr;
    if (!name || !*name || std::strchr(name, '\\') || !binary || !*binary)
        return Fail(ERROR_INVALID_NAME), nullptr;
    HKEY key;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyOf(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, &disposition) != ERROR_SUCCESS)
        return Fail(ERROR_ACCESS_DENIED), nullptr;
    std::string existing;
    // A key may exist without being a service that has a program, for instance when only its
    // parameters were written. It is then filled in; only one with an ImagePath counts as taken.
    if (disposition == REG_OPENED_EXISTING_KEY && ReadString(key, "ImagePath", existing)) {
        RegCloseKey(key);
        return Fail(ERROR_SERVICE_EXISTS), nullptr;
    }
    auto set_dword = [&](const char* v, DWORD d) {
        RegSetValueExA(key, v, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
    };
    auto set_string = [&](const char* v, const std::string& s, DWORD kind = REG_SZ) {
        // The size includes the terminator, as the registry expects for strings.
        RegSetValueExA(key, v, 0, kind, reinterpret_cast<const BYTE*>(s.c_str()),
                       static_cast<DWORD>(s.size() + 1));
    };
    set_dword("Type", type);
    set_dword("Start", start);
    set_dword("ErrorControl", error_control);
    set_string("ImagePath", binary, REG_EXPAND_SZ);
    set_string("DisplayName", display_name && *display_name ? display_name : name);
    set_string("ObjectName", start_name && *start_name ? start_name : "LocalSystem");
    if (group && *group) set_string("Group", group);
    if (dependencies && *dependencies) {
        // Walks the list to its empty last string to learn its length. "Tcpip\0Afd\0\0" moves p by
        // 6 and 4, and the closing zero makes it 11 bytes. The caller's list must therefore end in
        // two zero bytes.
        const char* p = dependencies;
        while (*p) p += std::strlen(p) + 1;
        RegSetValueExA(key, "DependOnService", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(dependencies),
                       static_cast<DWORD>(p - dependencies + 1));
    }
    // No tags are given out: the caller gets 0, and QueryServiceConfigA reports 0 as well.
    if (tag) *tag = 0;
    RegCloseKey(key);
    auto* o = new ScObject;
    o->name = name;
    o->access = access;
    return Add(o);
}

// Removes the key with everything below it. The handle stays open and must still be closed. A
// second delete through it finds no key and reports the service as marked for deletion.
BOOL WINAPI DeleteService(SC_HANDLE service) {
    ScObject* o = Find(service, false);
    if (!o) return FALSE;
    if (!(o->access & kDelete) && o->access != SERVICE_ALL_ACCESS) return Fail(ERROR_ACCESS_DENIED);
    // The key goes at once; a service that still runs goes on until it stops.
    if (SHDeleteKeyA(HKEY_LOCAL_MACHINE, KeyOf(o->name).c_str()) != ERROR_SUCCESS)
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
    auto& h = TheHandles();
    std::lock_guard guard(h.lock);
    auto* o = reinterpret_cast<ScObject*>(handle);
    // Removing and deleting happen under one lock, so when two threads close the same handle, one
    // succeeds and the other gets ERROR_INVALID_HANDLE. The erase also proves that o is ours
    // before it is deleted.
    if (!h.open.erase(o)) return Fail(ERROR_INVALID_HANDLE);
    delete o;
    return TRUE;
}

// Success means that the program was launched, not that the service runs: the caller has to watch
// QueryServiceStatus for that. The arguments aren't passed on to the service.
BOOL WINAPI StartServiceA(SC_HANDLE service, DWORD, LPCSTR*) {
    ScObject* o = Find(service, false);
    if (!o) return FALSE;
    if (!(o->access & SERVICE_START)) return Fail(ERROR_ACCESS_DENIED);
    std::set<std::string> starting;
    if (DWORD e = Start(o->name, starting)) return Fail(e);
    return TRUE;
}

BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    ScObject* o = Find(service, false);
    if (!o) return FALSE;
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    // Each control needs its own right on the handle; a code that isn't named here falls under
    // SERVICE_USER_DEFINED_CONTROL.
    DWORD need = control == SERVICE_CONTROL_STOP ? SERVICE_STOP
                 : control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE
                     ? SERVICE_PAUSE_CONTINUE
                 : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                          : SERVICE_USER_DEFINED_CONTROL;
    if (!(o->access & need)) return Fail(ERROR_ACCESS_DENIED);
    Config c;
    if (!ReadConfig(o->name, c)) return FALSE;
    if (control == SERVICE_CONTROL_STOP) {
        // A service that others still need keeps running.
        for (const auto& d : Dependents(o->name)) {
            if (IsActive(Query(d).state)) {
                // The refusal still fills in the service's present status, so the caller sees that
                // it goes on.
                ToStatus(Query(o->name), c.type, status);
                return Fail(ERROR_DEPENDENT_SERVICES_RUNNING);
            }
        }
    }
    auto r = Call<proto::ServiceControl>({o->name, control});
    // Filled in before the error is looked at, so a refused control also tells the state the
    // service is in.
    ToStatus(r.status, c.type, status);
    if (r.error) return Fail(r.error);
    return TRUE;
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    ScObject* o = Find(service, false);
    if (!o) return FALSE;
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    if (!(o->access & SERVICE_QUERY_STATUS)) return Fail(ERROR_ACCESS_DENIED);
    Config c;
    // A service deleted while it runs has no key any more, but the host still knows its state, so
    // the call goes on with a default type where ControlService would fail.
    if (!ReadConfig(o->name, c)) c.type = SERVICE_WIN32_OWN_PROCESS;
    ToStatus(Query(o->name), c.type, status);
    return TRUE;
}

BOOL WINAPI QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA out, DWORD size,
                                LPDWORD needed) {
    ScObject* o = Find(service, false);
    if (!o) return FALSE;
    if (!needed) return Fail(ERROR_INVALID_ADDRESS);
    if (!(o->access & SERVICE_QUERY_CONFIG)) return Fail(ERROR_ACCESS_DENIED);
    Config c;
    if (!ReadConfig(o->name, c)) return FALSE;
    std::string deps;
    // Puts the list back into its registry form, each name with a terminator and one more at the
    // end: Tcpip and Afd give 6 + 4 + 1 = 11 bytes. With no dependencies a single zero is left.
    for (const auto& d : c.depends) deps += d + '\0';
    deps += '\0';
    // Must equal the record plus everything that put copies below, or the strings would run past a
    // buffer of just this size.
    DWORD total = static_cast<DWORD>(sizeof(QUERY_SERVICE_CONFIGA) + c.image_path.size() + 1 +
                                     c.group.size() + 1 + deps.size() + c.start_name.size() + 1 +
                                     c.display_name.size() + 1);
    *needed = total;
    if (!out || size < total) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The strings go directly behind the record, one after another. put returns where each was
    // placed, and the record's pointers lead into the caller's own buffer.
    char* p = reinterpret_cast<char*>(out + 1);
    auto put = [&](const std::string& s, size_t n) {
        char* at = p;
        std::memcpy(p, s.data(), n);
        p += n;
        return at;
    };
    out->dwServiceType = c.type;
    out->dwStartType = c.start;
    out->dwErrorControl = c.error_control;
    // The terminator is appended to the string itself, because put copies n bytes as they are and
    // adds nothing.
    out->lpBinaryPathName = put(c.image_path + '\0', c.image_path.size() + 1);
    out->lpLoadOrderGroup = put(c.group + '\0', c.group.size() + 1);
    out->dwTagId = 0;
    out->lpDependencies = put(deps, deps.size());
    out->lpServiceStartName = put(c.start_name + '\0', c.start_name.size() + 1);
    out->lpDisplayName = put(c.display_name + '\0', c.display_name.size() + 1);
    return TRUE;
}

BOOL WINAPI EnumDependentServicesA(SC_HANDLE service, DWORD state, LPENUM_SERVICE_STATUSA out,
                                   DWORD size, LPDWORD needed, LPDWORD returned) {
    ScObject* o = Find(service, false);
    if (!o) return FALSE;
    if (!needed || !returned) return Fail(ERROR_INVALID_ADDRESS);
    if (!(o->access & SERVICE_ENUMERATE_DEPENDENTS)) return Fail(ERROR_ACCESS_DENIED);
    if (!state || (state & ~SERVICE_STATE_ALL)) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<EnumRow> rows;
    for (const auto& d : Dependents(o->name)) {
        Config c;
        // Supplies the display name and type; the dependents were found through the same key a
        // moment before.
        ReadConfig(d, c);
        auto s = Query(d);
        if (StateWanted(state, s)) rows.push_back({d, c.display_name, s, c.type});
    }
    DWORD total = 0;
    for (const auto& r : rows) total += r.Size();
    *needed = total;
    *returned = 0;
    // With nothing to return the call succeeds even without a buffer, so a size query on a service
    // nobody needs doesn't fail.
    if (rows.empty()) return TRUE;
    // All or nothing, unlike EnumServicesStatusA: when the buffer is too small no row is written,
    // and needed holds the size for the whole list.
    if (!out || size < total) return Fail(ERROR_MORE_DATA);
    PutRows(rows.data(), rows.size(), out);
    *returned = static_cast<DWORD>(rows.size());
    return TRUE;
}

// The services of the database of the given types and states, from the resume point on: as many
// as the buffer holds. When some do not fit, the call fails with ERROR_MORE_DATA, tells the size
// the rest needs and leaves the resume point at the first one not returned; once the last one is
// returned the resume point is 0 again.
BOOL WINAPI EnumServicesStatusA(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA out,
                                DWORD size, LPDWORD needed, LPDWORD returned, LPDWORD resume) {
    ScObject* o = Find(manager, true);
    if (!o) return FALSE;
    if (!needed || !returned) return Fail(ERROR_INVALID_ADDRESS);
    if (!(o->access & SC_MANAGER_ENUMERATE_SERVICE)) return Fail(ERROR_ACCESS_DENIED);
    if (!type || (type & ~static_cast<DWORD>(SERVICE_TYPE_ALL)) || !state || (state & ~SERVICE_STATE_ALL))
        return Fail(ERROR_INVALID_PARAMETER);
    std::vector<EnumRow> rows;
    for (const auto& name : AllServices()) {
        Config c;
        if (!ReadConfig(name, c) || !(c.type & type)) continue;
        auto s = Query(name);
        if (StateWanted(state, s)) rows.push_back({name, c.display_name, s, c.type});
    }
    // The resume point is an index into the filtered rows, so it has a meaning only for a next
    // call with the same type and state. One past the end is brought back to the number of rows,
    // and the call then succeeds with none.
    size_t first = resume ? std::min<size_t>(*resume, rows.size()) : 0;
    size_t fit = 0;
    DWORD used = 0;
    while (first + fit < rows.size() && out && used + rows[first + fit].Size() <= size) used += rows[first + fit++].Size();
    // Only rows that fit whole are written. For rows of 60, 70 and 80 bytes and a buffer of 140,
    // two fit (130); needed becomes 80 and the resume point 2. A null buffer gives no rows and the
    // size of all that remain.
    if (fit) PutRows(rows.data() + first, fit, out);
    *returned = static_cast<DWORD>(fit);
    DWORD rest = 0;
    for (size_t i = first + fit; i < rows.size(); ++i) rest += rows[i].Size();
    *needed = rest;
    if (rest) {
        if (resume) *resume = static_cast<DWORD>(first + fit);
        return Fail(ERROR_MORE_DATA);
    }
    if (resume) *resume = 0;
    return TRUE;
}

// Blocks the calling thread for as long as the service lives: it starts the service's main
// function on another thread and then passes on controls until the host answers 0.
BOOL WINAPI StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table) {
    if (!table || !table->lpServiceProc) return Fail(ERROR_INVALID_PARAMETER);
    if (!OnNT()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    // Without the machine's host there is no service manager to connect to.
    if (!winsim::hostlink::TryThreadConnection()) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    // Only a process the service manager started is a service's process.
    auto me = Call<proto::ServiceQuery>({"", GetCurrentProcessId()});
    if (me.name.empty()) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    // An own-process service runs the table's first entry, whatever it is called.
    const SERVICE_TABLE_ENTRYA* entry = table;
    // The end of the table is marked by an entry without a function. Names are compared without
    // regard to case, and an entry that matches the host's name for the service replaces the first
    // one.
    for (const SERVICE_TABLE_ENTRYA* e = table; e->lpServiceProc; ++e)
        if (e->lpServiceName && lstrcmpiA(e->lpServiceName, me.name.c_str()) == 0) entry = e;
    {
        Dispatcher& d = TheDispatcher();
        std::lock_guard guard(d.lock);
        // Set before the thread is made, because RegisterServiceCtrlHandlerA, which the service's
        // main function calls, refuses to work while the name is empty.
        d.name = me.name;
    }
    HANDLE thread = CreateThread(nullptr, 0, ServiceMainThread,
                                 new MainArgs{entry->lpServiceProc, me.name}, 0, nullptr);
    if (!thread) return FALSE;
    // The thread goes on without its handle; the end of the service is learned from the host, not
    // from the thread.
    CloseHandle(thread);
    for (;;) {
        // Waits in the host for the next control, under the name the host gave rather than the one
        // in the table.
        DWORD control = Call<proto::ServiceNextControl>({me.name}).control;
        if (!control) break;  // the service has stopped
        LPHANDLER_FUNCTION handler;
        {
            Dispatcher& d = TheDispatcher();
            std::lock_guard guard(d.lock);
            handler = d.handler;
        }
        // Called after the lock is released: a handler usually calls SetServiceStatus, which takes
        // the same lock, and a std::mutex can't be taken twice by one thread.
        if (handler) handler(control);
    }
    return TRUE;
}

SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler) {
    Dispatcher& d = TheDispatcher();
    std::lock_guard guard(d.lock);
    // An empty name means that the dispatcher hasn't recognised this process as a service. The
    // name passed in must not be null, but it isn't compared, in keeping with the dispatcher's own
    // leniency about names.
    if (d.name.empty() || !name || !handler) return Fail(ERROR_SERVICE_DOES_NOT_EXIST), nullptr;
    d.handler = handler;
    // The handle is the address of the one Dispatcher, which is never freed. It needs no closing,
    // and SetServiceStatus knows it by comparing that address.
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(&d);
}

BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
    Dispatcher& d = TheDispatcher();
    if (handle != reinterpret_cast<SERVICE_STATUS_HANDLE>(&d)) return Fail(ERROR_INVALID_HANDLE);
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    std::string name;
    {
        // The name is copied so that the lock isn't held during the call to the host, where it
        // would keep the dispatcher from fetching the handler.
        std::lock_guard guard(d.lock);
        name = d.name;
    }
    // The service type in the caller's structure isn't sent, as queries take the type from the
    // registry.
    proto::ServiceStatusRecord r;
    r.state = status->dwCurrentState;
    r.controls_accepted = status->dwControlsAccepted;
    r.exit_code = status->dwWin32ExitCode;
    r.specific_exit_code = status->dwServiceSpecificExitCode;
    r.checkpoint = status->dwCheckPoint;
    r.wait_hint = status->dwWaitHint;
    // The host may refuse the new status; its error code then becomes the caller's last error.
    if (auto reply = Call<proto::ServiceSetStatus>({name, r}); reply.error)
        return Fail(reply.error);
    return TRUE;
}

}  // extern "C"
