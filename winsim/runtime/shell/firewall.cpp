// Windows Firewall's manager, its standard profile and the profile's authorised applications.
// The list lives where Windows keeps it: one value per program under
// "...\FirewallPolicy\StandardProfile\AuthorizedApplications\List", named by the program's
// path, holding "path:*:Enabled:name" (or "Disabled"). Paths compare without case.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>
#include <vector>

#include "com_internal.h"
#include "winsim/internal/named_faults.h"

namespace {

using winsim::com::RefCount;
using winsim::com::ToAnsi;
using winsim::com::ToWide;

// A caller walks from the manager to a policy, a profile and an application list, each step making
// a new object whose single reference belongs to the caller. These objects hold nothing but their
// count: the list goes to the registry on each call, so separate list objects see the same
// entries. An application object is a detached copy, and changing it has no effect on the registry
// until it is passed to Add. Dispatch gives all of them their reference counting and interface
// lookup.
constexpr const char* kListKey =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile"
    "\\"
    "AuthorizedApplications\\List";

BSTR NewBstr(const std::string& ansi) {
    std::u16string w = ToWide(ansi.c_str());
    // The length is passed explicitly, so an empty string becomes an allocated BSTR of length 0
    // rather than null. The caller frees it with SysFreeString.
    return SysAllocStringLen(w.c_str(), static_cast<UINT>(w.size()));
}

// The dispatch part that every object answers the same way: no late binding.
template <class Interface>
class Dispatch : public Interface {
  public:
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        // Zero tells automation clients that there is no type information to ask for.
        return count ? (*count = 0, S_OK) : E_POINTER;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, void**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, LONG*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(LONG, REFIID, LCID, WORD, void*, void*, void*, UINT*) override {
        return E_NOTIMPL;
    }
    STDMETHOD_(ULONG, AddRef)() override { return refs_.Add(); }
    STDMETHOD_(ULONG, Release)() override {
        // The count is read once into n, because the object and its refs_ are gone after the
        // delete.
        ULONG n = refs_.Drop();
        if (n == 0) delete this;
        return n;
    }

  protected:
    // Virtual, so that `delete this` in Release runs the derived class's destructor, and
    // protected, so that outside code has to go through Release.
    virtual ~Dispatch() = default;
    // Each class's QueryInterface passes its own interface as `own`; IUnknown and IDispatch are
    // answered here for all of them.
    HRESULT Answer(REFIID riid, REFIID own, void** ppv) {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == own) {
            *ppv = this;
            // The caller gets a reference of its own, to be released separately from the one the
            // object was created with.
            refs_.Add();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

  private:
    RefCount refs_;
};

class Application final : public Dispatch<INetFwAuthorizedApplication> {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        return Answer(riid, IID_INetFwAuthorizedApplication, ppv);
    }
    STDMETHOD(get_Name)(BSTR* out) override {
        return out ? (*out = NewBstr(name), S_OK) : E_POINTER;
    }
    STDMETHOD(put_Name)(BSTR value) override {
        // A null name is refused, but an empty one is allowed, unlike the image path below, which
        // names the entry in the list.
        if (!value) return E_INVALIDARG;
        name = ToAnsi(value);
        return S_OK;
    }
    STDMETHOD(get_ProcessImageFileName)(BSTR* out) override {
        return out ? (*out = NewBstr(path), S_OK) : E_POINTER;
    }
    STDMETHOD(put_ProcessImageFileName)(BSTR value) override {
        if (!value || !*value) return E_INVALIDARG;
        path = ToAnsi(value);
        return S_OK;
    }
    STDMETHOD(get_Enabled)(VARIANT_BOOL* out) override {
        return out ? (*out = enabled ? VARIANT_TRUE : VARIANT_FALSE, S_OK) : E_POINTER;
    }
    STDMETHOD(put_Enabled)(VARIANT_BOOL value) override {
        // Any value other than VARIANT_FALSE enables, so a caller passing 1 instead of
        // VARIANT_TRUE (-1) gets what it meant.
        enabled = value != VARIANT_FALSE;
        return S_OK;
    }

    // Kept in the ANSI code page, as the registry calls need them; the getters and setters
    // convert.
    std::string name, path;
    bool enabled = true;
};

// "path:*:Enabled:name": the path may hold a drive's colon, so the fields are taken from the end.
bool ParseEntry(const std::string& data, Application& app) {
    // In "C:\A.EXE:*:Enabled:My App" the colons found are at 18, 10 and 8, which leaves the first
    // 8 characters, "C:\A.EXE", as the path with its drive colon intact.
    auto last = data.rfind(':');
    if (last == std::string::npos) return false;
    auto state = data.rfind(':', last - 1);
    // The lower bound keeps state - 1 from wrapping below. It also rejects text whose one colon is
    // at 0, where last - 1 wraps and the search finds that same colon again.
    if (state == std::string::npos || state < 2) return false;
    auto scope = data.rfind(':', state - 1);
    if (scope == std::string::npos) return false;
    app.path = data.substr(0, scope);
    // The comparison is exact: any state other than "Enabled", even in another case, reads as
    // disabled.
    app.enabled = data.substr(state + 1, last - state - 1) == "Enabled";
    app.name = data.substr(last + 1);
    return true;
}

// The value name of a program in the list (the stored spelling), or "".
std::string FindValue(HKEY key, const std::string& path) {
    char name[1024];
    for (DWORD i = 0;; ++i) {
        // RegEnumValueA overwrites n with the length of the name it found, so the full size is set
        // again for each value.
        DWORD n = sizeof name;
        if (RegEnumValueA(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // The stored spelling is returned, so that Add, Remove and Item act on the existing value.
        if (lstrcmpiA(name, path.c_str()) == 0) return name;
    }
    return {};
}

class Applications final : public Dispatch<INetFwAuthorizedApplications> {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        return Answer(riid, IID_INetFwAuthorizedApplications, ppv);
    }
    STDMETHOD(get_Count)(long* out) override {
        if (!out) return E_POINTER;
        *out = 0;
        HKEY key;
        // The key may not exist before the first Add; a missing list counts as empty, not as an
        // error.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kListKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return S_OK;
        DWORD count = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                         nullptr, nullptr, nullptr);
        RegCloseKey(key);
        *out = static_cast<long>(count);
        return S_OK;
    }
    STDMETHOD(Add)(INetFwAuthorizedApplication* in) override {
        if (!in) return E_POINTER;
        BSTR path = nullptr, name = nullptr;
        VARIANT_BOOL enabled = VARIANT_TRUE;
        // The settings are read through the interface, not by a cast to Application, so another
        // implementation of it works too. A getter that fails leaves its default: an empty path or
        // name, or enabled.
        in->get_ProcessImageFileName(&path);
        in->get_Name(&name);
        in->get_Enabled(&enabled);
        std::string p = ToAnsi(path), n = ToAnsi(name);
        SysFreeString(path);
        SysFreeString(name);
        // Checked after both strings are freed, so this return leaks nothing.
        if (p.empty()) return E_INVALIDARG;
        HKEY key;
        // Creates the key when it is missing and opens it otherwise, so the first Add builds the
        // list.
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kListKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return E_ACCESSDENIED;
        // A program already listed keeps its entry's name, with the new settings.
        std::string value = FindValue(key, p);
        // A new program's value is named by its path. For one already listed, reusing the stored
        // name replaces the entry, even if the new path differs in case.
        if (value.empty()) value = p;
        std::string data =
            p + ":*:" + (enabled != VARIANT_FALSE ? "Enabled" : "Disabled") + ":" + n;
        // REG_SZ data includes its ending NUL, hence size() + 1.
        LONG r = RegSetValueExA(key, value.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>(data.size() + 1));
        RegCloseKey(key);
        return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(r));
    }
    STDMETHOD(Remove)(BSTR path) override {
        if (!path) return E_INVALIDARG;
        // The fault for this path is looked up before the registry, so it is reported even when
        // the program is not listed.
        if (uint32_t fault = winsim::NamedFault(winsim::NamedFaultKind::FirewallRemove, ToAnsi(path)))
            return HRESULT_FROM_WIN32(fault);
        HKEY key;
        // No list means nothing to remove, which is success as well.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kListKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return S_OK;
        std::string value = FindValue(key, ToAnsi(path));
        // Removing a program that is not listed succeeds, as Windows' does.
        if (!value.empty()) RegDeleteValueA(key, value.c_str());
        RegCloseKey(key);
        return S_OK;
    }
    STDMETHOD(Item)(BSTR path, INetFwAuthorizedApplication** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!path) return E_INVALIDARG;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kListKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        std::string value = FindValue(key, ToAnsi(path));
        // The buffer starts zeroed and the query is told it is one byte shorter, so the text read
        // below ends in a NUL even if the stored data has none.
        std::vector<char> data(2048, '\0');
        DWORD size = static_cast<DWORD>(data.size() - 1), type = 0;
        // An empty value name would query the key's default value, so a program not found skips
        // the query.
        LONG r = value.empty() ? ERROR_FILE_NOT_FOUND
                               : RegQueryValueExA(key, value.c_str(), nullptr, &type,
                                                  reinterpret_cast<LPBYTE>(data.data()), &size);
        RegCloseKey(key);
        // Every read failure, including an entry too long for the buffer, is reported as a missing
        // file.
        if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        auto* app = new (std::nothrow) Application;
        if (!app) return E_OUTOFMEMORY;
        if (!ParseEntry(std::string(data.data()), *app)) {
            // The object was born with one reference, so this Release deletes it, and *out stays
            // null.
            app->Release();
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        *out = app;
        return S_OK;
    }
};

class Profile final : public Dispatch<INetFwProfile> {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        return Answer(riid, IID_INetFwProfile, ppv);
    }
    STDMETHOD(get_FirewallEnabled)(VARIANT_BOOL* out) override {
        // The firewall is reported as on regardless of the list's contents.
        return out ? (*out = VARIANT_TRUE, S_OK) : E_POINTER;
    }
    STDMETHOD(get_AuthorizedApplications)(INetFwAuthorizedApplications** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) Applications;
        return *out ? S_OK : E_OUTOFMEMORY;
    }
};

class Policy final : public Dispatch<INetFwPolicy> {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        return Answer(riid, IID_INetFwPolicy, ppv);
    }
    STDMETHOD(get_CurrentProfile)(INetFwProfile** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) Profile;
        return *out ? S_OK : E_OUTOFMEMORY;
    }
};

class Manager final : public Dispatch<INetFwMgr> {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        return Answer(riid, IID_INetFwMgr, ppv);
    }
    STDMETHOD(get_LocalPolicy)(INetFwPolicy** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) Policy;
        return *out ? S_OK : E_OUTOFMEMORY;
    }
};

}  // namespace

namespace winsim::com {
IUnknown* NewFirewallManager() {
    return new (std::nothrow) Manager;
}
// An application made here starts with empty strings and enabled; its path must be set before Add
// will take it.
IUnknown* NewFirewallApplication() {
    return new (std::nothrow) Application;
}
}  // namespace winsim::com
