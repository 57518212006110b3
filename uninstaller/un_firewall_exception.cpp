// The remote status server's Windows Firewall exception: whether the edition has the firewall,
// whether the server is an authorised application there, and its removal. The firewall is
// reached through its component classes inside each call.
#include <netfw.h>
#include <objbase.h>

#include <string>

#include "un_family.h"
#include "uninst.h"

namespace {

// The component library for one call: success or another model already on the thread both
// let the call go on; only this call's own start is undone.
class ComScope {
public:
    // Each public call builds its ComScope first, so it is destroyed last; the interface pointers
    // have to be released before that, as the functions below do by hand.
    ComScope() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        // S_FALSE, meaning the library was already started on this thread, also succeeds and also
        // has to be matched by CoUninitialize; RPC_E_CHANGED_MODE does not.
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool Usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_result;
};

// Clears the pointer after releasing it and accepts null, so error paths can release pointers that
// were never filled.
template <class T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

std::u16string Widen(LPCSTR text) {
    // The count includes the closing NUL: "abc" needs 4, and the resize below cuts the string back
    // to 3. A failed conversion leaves a single NUL, which the same resize turns into an empty
    // string.
    int need = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string out(need > 0 ? need : 1, u'\0');
    if (need > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<LPWSTR>(out.data()), need);
    out.resize(out.find(u'\0'));
    return out;
}

CString Narrow(const OLECHAR* text) {
    if (!text) return CString();
    auto wide = reinterpret_cast<LPCWSTR>(text);
    int need = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0) return CString();
    CString out;
    WideCharToMultiByte(CP_ACP, 0, wide, -1, out.GetBuffer(need), need, nullptr, nullptr);
    out.ReleaseBuffer();
    return out;
}

// The server's path: the system directory + the prefix's first five characters + "RPK.exe".
BSTR ServerPath(LPCSTR prefix) {
    char system[MAX_PATH + 1] = {};
    GetSystemDirectoryA(system, MAX_PATH + 1);
    CString name = prefix ? prefix : "";
    std::u16string path = Widen(system) + u"\\" + Widen(name.Left(5)) + u"RPK.exe";
    // The caller frees the result with SysFreeString; it is null when the allocation fails. A
    // prefix of "ABCDEFG" gives the file name "ABCDERPK.exe", and a null prefix "RPK.exe" alone.
    return SysAllocStringLen(path.c_str(), static_cast<UINT>(path.size()));
}

HRESULT GetFirewallProfile(INetFwProfile** profile) {
    *profile = nullptr;
    INetFwMgr* manager = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                  reinterpret_cast<void**>(&manager));
    if (FAILED(hr)) return hr;
    INetFwPolicy* policy = nullptr;
    hr = manager->get_LocalPolicy(&policy);
    // The profile comes back with its own reference, so the policy and the manager can go here
    // while the caller releases the profile later.
    if (SUCCEEDED(hr)) hr = policy->get_CurrentProfile(profile);
    Release(policy);
    Release(manager);
    return hr;
}

HRESULT IsAuthorizedAppEnabled(INetFwProfile* profile, BSTR path, int* enabled) {
    *enabled = 0;
    INetFwAuthorizedApplications* apps = nullptr;
    HRESULT hr = profile->get_AuthorizedApplications(&apps);
    if (FAILED(hr)) return hr;
    INetFwAuthorizedApplication* app = nullptr;
    // An entry that is not there is no failure: the program is simply not enabled.
    if (SUCCEEDED(apps->Item(path, &app)) && app) {
        VARIANT_BOOL value = VARIANT_FALSE;
        hr = app->get_Enabled(&value);
        if (SUCCEEDED(hr) && value == VARIANT_TRUE) *enabled = 1;
    }
    Release(app);
    Release(apps);
    return hr;
}

HRESULT RemoveAuthorizedApp(INetFwProfile* profile, BSTR path, CString& kept) {
    int enabled = 0;
    // Only a failed query stops the removal; an entry that is disabled or missing still goes on to
    // the steps below.
    HRESULT hr = IsAuthorizedAppEnabled(profile, path, &enabled);
    if (FAILED(hr)) return hr;
    INetFwAuthorizedApplications* apps = nullptr;
    hr = profile->get_AuthorizedApplications(&apps);
    if (FAILED(hr)) return hr;
    INetFwAuthorizedApplication* app = nullptr;
    hr = CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                          IID_INetFwAuthorizedApplication, reinterpret_cast<void**>(&app));
    if (SUCCEEDED(hr)) {
        // kept gets the path before the outcome is known, so it is set after a failed removal too.
        kept = Narrow(path);
        hr = app->put_ProcessImageFileName(path);
        if (SUCCEEDED(hr)) hr = apps->Remove(path);
    }
    Release(app);
    Release(apps);
    return hr;
}

}  // namespace

bool CFirewallException::IsFirewallAvailable() {
    ComScope com;
    if (!com.Usable()) return false;
    INetFwProfile* profile = nullptr;
    bool available = SUCCEEDED(GetFirewallProfile(&profile)) && profile;
    Release(profile);
    return available;
}

int CFirewallException::QueryRpcServerException(LPCSTR prefix) {
    ComScope com;
    if (!com.Usable()) return 255;
    INetFwProfile* profile = nullptr;
    INetFwAuthorizedApplications* apps = nullptr;
    if (FAILED(GetFirewallProfile(&profile)) || FAILED(profile->get_AuthorizedApplications(&apps))) {
        Release(profile);
        return 255;
    }
    int state = 255;
    BSTR path = ServerPath(prefix);
    INetFwAuthorizedApplication* app = nullptr;
    if (!path || !*path) {
        state = 255;
    } else if (FAILED(apps->Item(path, &app)) || !app) {
        state = 0;
    } else {
        // VARIANT_TRUE is -1 and VARIANT_FALSE 0, so the starting value 1 is neither: if the call
        // succeeds without storing a value, the state is 255 rather than a false answer.
        VARIANT_BOOL enabled = 1;
        if (SUCCEEDED(app->get_Enabled(&enabled)))
            state = enabled == VARIANT_TRUE ? 2 : enabled == VARIANT_FALSE ? 1 : 255;
        BSTR name = nullptr;
        // m_name keeps its earlier value when the name cannot be read;
        // RemoveRpcServerFirewallException reports it if the removal fails.
        if (SUCCEEDED(app->get_Name(&name))) m_name = Narrow(name);
        SysFreeString(name);
        m_path = Narrow(path);
    }
    SysFreeString(path);
    Release(app);
    Release(apps);
    Release(profile);
    return state;
}

bool CFirewallException::RemoveRpcServerException(LPCSTR prefix) {
    ComScope com;
    if (!com.Usable()) return false;
    INetFwProfile* profile = nullptr;
    if (FAILED(GetFirewallProfile(&profile))) return false;
    BSTR path = ServerPath(prefix);
    // A path that could not be built becomes an error code here, so the method returns false
    // without trying the removal.
    HRESULT hr = path && *path ? RemoveAuthorizedApp(profile, path, m_path) : E_OUTOFMEMORY;
    SysFreeString(path);
    Release(profile);
    return SUCCEEDED(hr);
}

int RemoveRpcServerFirewallException(CString& failedName) {
    CString prefix = UninstApp()->m_names.m_prefix.Left(5);
    CFirewallException firewall;
    if (!firewall.IsFirewallAvailable()) return 1;
    // The query has to come before the removal, as it is what fills in the entry's name for the
    // failure report.
    int state = firewall.QueryRpcServerException(prefix);
    // Not listed (0) and unreadable (255) both end here with 1; only a listed entry, enabled or
    // not, goes on to the removal.
    if (state != 1 && state != 2) return 1;
    if (firewall.RemoveRpcServerException(prefix)) return 1;
    // The entry's own name, or the prefix when the firewall gave it none.
    failedName = firewall.GetName();
    if (failedName.IsEmpty()) failedName = prefix;
    return 0;
}
