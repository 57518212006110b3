// The registry calls of advapi32 (and SHDeleteKeyA of shlwapi) over the machine's hive.
//
// An open key is an entry of the process handle table naming (hive, key id, granted rights).
// Rights are checked on every edition: write rights under HKEY_LOCAL_MACHINE (HKCR and HKCC
// included) need an administrator machine (machine.ini admin=1), and a handle only does what
// it was opened for (a KEY_READ handle cannot set a value).
#include <windows.h>

#include <cstring>
#include <mutex>

#include "hive.h"
#include "winsim/internal/handles.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/registry.h"

namespace winsim::registry {
namespace {

// What an open key handle stands for. The shared pointer keeps the hive alive while a handle
// refers to it, even after CurrentHive has moved on to another machine. machine_tree is settled at
// the root and copied unchanged to every key opened below it.
struct KeyRef {
    std::shared_ptr<Hive> hive;
    KeyId id = 0;
    REGSAM access = 0;
    bool machine_tree = false;
};

// Entry of the process handle table. Its type is what LookupHandleAs tests, so a handle of another
// kind of object is refused by the registry calls.
class KeyObject : public KernelObject {
public:
    explicit KeyObject(KeyRef ref) : ref(std::move(ref)) {}
    const char* TypeName() const override { return "registry key"; }
    KeyRef ref;
};

// Rights that Grant refuses under the machine tree without administrator rights. READ_CONTROL is
// left out on purpose: KEY_READ contains it and must still be granted.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// The hive of the machine this process is on, reopened when the test points the process at
// another machine or after fork() (a child must not use its parent's SQLite connection).
std::shared_ptr<Hive> CurrentHive(LONG* error) {
    struct State {
        std::mutex mutex;
        std::filesystem::path dir;
        std::shared_ptr<Hive> hive;
    };
    // One State for the process, guarded by its own mutex. Being a leaked pointer, it runs no
    // destructor at exit, when other threads may still be using the registry.
    static State* state = new State;  // lives until the process ends
    std::filesystem::path dir = CurrentMachineDir();
    const MachineConfig* machine = CurrentMachine();
    if (dir.empty() || !machine) {
        *error = ERROR_CANTOPEN;
        return nullptr;
    }
    // Held across both the check and the open, so threads arriving together share one hive instead
    // of opening one each.
    std::lock_guard lock(state->mutex);
    // A directory change or a fork makes this test fail. The old hive is then dropped here, but
    // handles that still hold it keep it alive.
    if (state->hive && state->hive->UsableHere() && state->dir == dir) return state->hive;
    state->hive = Hive::Open(dir, *machine, nullptr);
    state->dir = dir;
    // A failed open leaves a null hive in the state, so the next call tries again.
    if (!state->hive) *error = ERROR_CANTOPEN;
    return state->hive;
}

// Predefined keys are fixed handle values with no entry in the handle table; nullopt tells the
// caller to look there instead.
std::optional<Root> PredefinedRoot(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return Root::LocalMachine;
    if (key == HKEY_CURRENT_USER) return Root::CurrentUser;
    if (key == HKEY_USERS) return Root::Users;
    if (key == HKEY_CLASSES_ROOT) return Root::ClassesRoot;
    if (key == HKEY_CURRENT_CONFIG) return Root::CurrentConfig;
    return std::nullopt;
}

bool Limited(const Hive& hive, bool machine_tree) {
    return machine_tree && !HasAdministratorRights(hive.Machine());
}

// Replaces the generic bits by registry rights and drops the WOW64 view bits, so both views name
// the same key. For example, GENERIC_READ | KEY_WOW64_64KEY becomes plain KEY_READ.
REGSAM MapGeneric(REGSAM sam) {
    REGSAM out = sam & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | KEY_WOW64_32KEY |
                         KEY_WOW64_64KEY | MAXIMUM_ALLOWED);
    if (sam & GENERIC_READ) out |= KEY_READ;
    if (sam & GENERIC_WRITE) out |= KEY_WRITE;
    if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
    if (sam & GENERIC_ALL) out |= KEY_ALL_ACCESS;
    return out;
}

// Turns a requested mask into the rights a new handle gets, all or nothing: on a limited machine
// KEY_READ | KEY_SET_VALUE is refused as a whole, not cut down to KEY_READ. *granted is written
// only on success.
LONG Grant(const Hive& hive, bool machine_tree, REGSAM desired, REGSAM* granted) {
    bool limited = Limited(hive, machine_tree);
    REGSAM mapped = MapGeneric(desired);
    // Tested on `desired` because MapGeneric has already removed this bit. Asking for the maximum
    // therefore succeeds on a limited machine, with read rights only.
    if (desired & MAXIMUM_ALLOWED) mapped |= limited ? KEY_READ : KEY_ALL_ACCESS;
    if (limited && (mapped & kWriteRights)) return ERROR_ACCESS_DENIED;
    *granted = mapped;
    return ERROR_SUCCESS;
}

// Turns a predefined or opened handle into a KeyRef without checking any particular right;
// ResolveFor adds that check.
LONG Resolve(HKEY key, KeyRef* out) {
    if (auto root = PredefinedRoot(key)) {
        LONG error = ERROR_SUCCESS;
        auto hive = CurrentHive(&error);
        if (!hive) return error;
        bool machine_tree = RootInMachineTree(*root);
        // Nobody asked for rights on a predefined key, so it carries the most this machine allows.
        REGSAM access = Limited(*hive, machine_tree) ? KEY_READ : KEY_ALL_ACCESS;
        *out = KeyRef{hive, hive->RootKey(*root), access, machine_tree};
        return ERROR_SUCCESS;
    }
    auto object = LookupHandleAs<KeyObject>(key);
    // A handle from before fork() refers to the parent's connection, which the child must not
    // touch, so it counts as invalid here.
    if (!object || !object->ref.hive->UsableHere()) return ERROR_INVALID_HANDLE;
    *out = object->ref;
    return ERROR_SUCCESS;
}

// The key behind a handle, when the handle was opened with `right`.
LONG ResolveFor(HKEY key, REGSAM right, KeyRef* out) {
    // One common bit is enough to pass, so `right` should be a single right, as it is in the calls
    // below.
    if (LONG e = Resolve(key, out); e != ERROR_SUCCESS) return e;
    return (out->access & right) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Splits 100 ns ticks into the two halves of a FILETIME: 0x019DB1DED53E8000 gives high 0x019DB1DE
// and low 0xD53E8000. A null `out` is accepted because the callers' time argument is optional.
void ToFileTime(int64_t written, PFILETIME out) {
    if (!out) return;
    out->dwLowDateTime = static_cast<DWORD>(written);
    out->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(written) >> 32);
}

HKEY NewHandle(KeyRef ref) { return static_cast<HKEY>(InsertHandle(std::make_shared<KeyObject>(std::move(ref)))); }

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Copies value data to a caller's buffer of `capacity` bytes (already known to be enough).
// A string stored without its terminator is given one when the buffer has room for it; the
// size reported stays the stored size.
void CopyData(const std::vector<uint8_t>& data, DWORD type, LPBYTE out, DWORD capacity) {
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!data.empty()) std::memcpy(out, data.data(), data.size());
    // Stored "abc" without a terminator (3 bytes) gets a zero at out[3] when the capacity is 4,
    // and is returned as it is when the capacity is 3.
    if (IsStringType(type) && capacity > data.size() && (data.empty() || data.back() != 0)) out[data.size()] = 0;
}

// The data part of RegQueryValueExA and RegEnumValueA.
LONG ReturnData(const std::vector<uint8_t>& data, DWORD type, LPDWORD type_out, LPBYTE out, LPDWORD size) {
    // The type is reported before the size check, so a caller whose buffer is too small still
    // learns it.
    if (type_out) *type_out = type;
    auto needed = static_cast<DWORD>(data.size());
    // A null buffer is a size query: nothing is copied and the call succeeds. With 10 bytes stored
    // and a 4-byte buffer, *size becomes 10 and ERROR_MORE_DATA is returned with the buffer
    // untouched. `out` without `size` would be dereferenced here, so callers reject that pair
    // first.
    if (out) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        CopyData(data, type, out, *size);
    }
    if (size) *size = needed;
    return ERROR_SUCCESS;
}

// A name into a caller's buffer of *count characters; *count becomes the length without the
// terminator. Too small a buffer leaves *count alone.
LONG ReturnName(const std::string& name, LPSTR out, LPDWORD count) {
    // "Run" needs *count to be at least 4 on entry and leaves 3 in it.
    if (name.size() + 1 > *count) return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    *count = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Shared by the delete calls. The machine's rights decide here, not the access the handle was
// opened with. A null name is refused, while an empty one reaches the hive, where it names the key
// itself.
LONG DeleteKey(HKEY key, LPCSTR sub_key, bool tree) {
    if (!sub_key) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG e = Resolve(key, &ref); e != ERROR_SUCCESS) return e;
    if (Limited(*ref.hive, ref.machine_tree)) return ERROR_ACCESS_DENIED;
    return ref.hive->DeleteKey(ref.id, sub_key, tree);
}

}  // namespace

// Reads the value's row from the store instead of the hive's value cache. It goes through Resolve,
// so no particular right on the handle is required.
LONG QueryValueUncached(HKEY key, std::string_view name, Value* out) {
    KeyRef ref;
    if (LONG e = Resolve(key, &ref); e != ERROR_SUCCESS) return e;
    return ref.hive->QueryValue(ref.id, name, out, false);
}

}  // namespace winsim::registry

using namespace winsim::registry;

extern "C" {

// Rights are settled before the path is looked up, so a refused request gives ERROR_ACCESS_DENIED
// even when the subkey does not exist. *phkResult is cleared first and stays null on every later
// failure.
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyRef ref;
    if (LONG e = Resolve(hKey, &ref); e != ERROR_SUCCESS) return e;
    REGSAM granted = 0;
    if (LONG e = Grant(*ref.hive, ref.machine_tree, samDesired, &granted); e != ERROR_SUCCESS) return e;
    KeyId id = 0;
    // A null or empty subkey resolves to the key itself, which gives a second, independent handle
    // with its own rights.
    if (LONG e = ref.hive->OpenKey(ref.id, lpSubKey ? lpSubKey : "", &id); e != ERROR_SUCCESS) return e;
    ref.id = id;
    ref.access = granted;
    *phkResult = NewHandle(std::move(ref));
    return ERROR_SUCCESS;
}

// With no subkey the caller gets back the very handle it passed in, not a new one, so closing the
// result also closes the original unless it is a predefined key.
LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if (!lpSubKey || !*lpSubKey) {
        KeyRef ref;
        if (LONG e = Resolve(hKey, &ref); e != ERROR_SUCCESS) return e;
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    return RegOpenKeyExA(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyRef ref;
    if (LONG e = Resolve(hKey, &ref); e != ERROR_SUCCESS) return e;
    REGSAM granted = 0;
    if (LONG e = Grant(*ref.hive, ref.machine_tree, samDesired, &granted); e != ERROR_SUCCESS) return e;
    const char* path = lpSubKey ? lpSubKey : "";
    KeyId id = 0;
    bool created = false;
    // Opening is tried first: an existing key then needs neither the create right on the parent
    // handle nor the store's write lock.
    LONG e = ref.hive->OpenKey(ref.id, path, &id);
    if (e == ERROR_FILE_NOT_FOUND) {
        if (!(ref.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        // Another process may create the key between the failed open and this call. CreateKey then
        // finds it, `created` stays false and the disposition says that an existing key was
        // opened.
        e = ref.hive->CreateKey(ref.id, path, lpClass ? lpClass : "", &id, &created);
    }
    if (e != ERROR_SUCCESS) return e;
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    ref.id = id;
    ref.access = granted;
    *phkResult = NewHandle(std::move(ref));
    return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if (!lpSubKey || !*lpSubKey) return RegOpenKeyA(hKey, lpSubKey, phkResult);
    return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, nullptr, phkResult,
                           nullptr);
}

LONG WINAPI RegCloseKey(HKEY hKey) {
    if (PredefinedRoot(hKey)) return ERROR_SUCCESS;
    // The type check keeps a handle of some other kind of object from being removed from the table
    // through this call.
    if (!winsim::LookupHandleAs<KeyObject>(hKey)) return ERROR_INVALID_HANDLE;
    winsim::RemoveHandle(hKey);
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
    if ((lpData && !lpcbData) || lpReserved) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG e = ResolveFor(hKey, KEY_QUERY_VALUE, &ref); e != ERROR_SUCCESS) return e;
    Value value;
    // A null value name means the key's default value, which is stored under the empty name.
    if (LONG e = ref.hive->QueryValue(ref.id, lpValueName ? lpValueName : "", &value); e != ERROR_SUCCESS) return e;
    return ReturnData(value.data, value.type, lpType, lpData, lpcbData);
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
    // Null data is accepted only with a zero size, which stores an empty value.
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG e = ResolveFor(hKey, KEY_SET_VALUE, &ref); e != ERROR_SUCCESS) return e;
    return ref.hive->SetValue(ref.id, lpValueName ? lpValueName : "", dwType,
                              std::span<const uint8_t>(lpData, lpData ? cbData : 0));
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    KeyRef ref;
    if (LONG e = ResolveFor(hKey, KEY_SET_VALUE, &ref); e != ERROR_SUCCESS) return e;
    return ref.hive->DeleteValue(ref.id, lpValueName ? lpValueName : "");
}

// Windows 9x deletes the whole tree; NT refuses a key that still has subkeys.
LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    KeyRef ref;
    // Resolved here only to learn the machine's edition; DeleteKey resolves the handle again for
    // the work itself.
    if (LONG e = Resolve(hKey, &ref); e != ERROR_SUCCESS) return e;
    return DeleteKey(hKey, lpSubKey, !winsim::IsNT(ref.hive->Machine().edition));
}

LONG WINAPI SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey) { return DeleteKey(hKey, pszSubKey, true); }

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG e = ResolveFor(hKey, KEY_ENUMERATE_SUB_KEYS, &ref); e != ERROR_SUCCESS) return e;
    std::string name, cls;
    int64_t written = 0;
    if (LONG e = ref.hive->EnumKey(ref.id, dwIndex, &name, &cls, &written); e != ERROR_SUCCESS) return e;
    // The name is delivered before the class, so a class buffer that is too small returns
    // ERROR_MORE_DATA with the name already filled in.
    if (LONG e = ReturnName(name, lpName, lpcchName); e != ERROR_SUCCESS) return e;
    if (lpClass) {
        if (LONG e = ReturnName(cls, lpClass, lpcchClass); e != ERROR_SUCCESS) return e;
    } else if (lpcchClass) {
        *lpcchClass = static_cast<DWORD>(cls.size());
    }
    ToFileTime(written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LONG WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    // The size arrives by value, so the length RegEnumKeyExA writes back goes to this copy and is
    // dropped.
    DWORD count = cchName;
    return RegEnumKeyExA(hKey, dwIndex, lpName, &count, nullptr, nullptr, nullptr, nullptr);
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG e = ResolveFor(hKey, KEY_QUERY_VALUE, &ref); e != ERROR_SUCCESS) return e;
    NamedValue value;
    if (LONG e = ref.hive->EnumValue(ref.id, dwIndex, &value); e != ERROR_SUCCESS) return e;
    // Both parts are attempted even if the first does not fit, so one call tells the caller the
    // data size it needs. When both fail, the name's error is the one returned.
    LONG name_result = ReturnName(value.name, lpValueName, lpcchValueName);
    LONG data_result = ReturnData(value.data, value.type, lpType, lpData, lpcbData);
    return name_result != ERROR_SUCCESS ? name_result : data_result;
}

LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                             LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                             LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime) {
    if (lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG e = ResolveFor(hKey, KEY_QUERY_VALUE, &ref); e != ERROR_SUCCESS) return e;
    KeyInfo info;
    if (LONG e = ref.hive->QueryInfo(ref.id, &info); e != ERROR_SUCCESS) return e;
    // Lengths are in bytes of the ANSI names (what an "A" caller's buffers must hold),
    // without the terminator.
    if (lpcSubKeys) *lpcSubKeys = info.subkeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.max_subkey_len;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = info.max_class_len;
    if (lpcValues) *lpcValues = info.values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.max_value_name_len;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = info.max_value_len;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    ToFileTime(info.written, lpftLastWriteTime);
    // Done last, so the counts and lengths are already filled in when the class buffer proves too
    // small.
    if (lpClass) return ReturnName(info.cls, lpClass, lpcchClass);
    if (lpcchClass) *lpcchClass = static_cast<DWORD>(info.cls.size());
    return ERROR_SUCCESS;
}

LONG WINAPI RegFlushKey(HKEY hKey) {
    KeyRef ref;
    if (LONG e = Resolve(hKey, &ref); e != ERROR_SUCCESS) return e;
    return ref.hive->Flush();
}

}  // extern "C"
