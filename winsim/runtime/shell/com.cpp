// The component library: per-thread apartments, the task allocator, strings, and the
// in-process classes winsim serves. A class an edition lacks is not registered there.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "com_internal.h"
#include "winsim/internal/machine.h"

// winsim's own identifiers ("57" "494e" = "WIN"), one per interface and class.
#define WINSIM_GUID(n)                                    \
    {                                                     \
        0x57494e00u + (n), 0x5753, 0x494d, {              \
            0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, (n) \
        }                                                 \
    }
extern "C" {
// Apartment state is kept per thread by CoInitializeEx and CoUninitialize, and CoCreateInstance
// makes no object until the calling thread is initialised. It picks a factory by class identifier,
// then the new object's QueryInterface decides which interface the caller gets. Task memory and
// BSTRs are two block formats over malloc, each with its own header in front of the pointer handed
// out, so a block must go back through the family that made it. The IMalloc object forwards to the
// CoTaskMem functions, so those two routes share one format and their blocks are interchangeable.
const IID IID_IUnknown = WINSIM_GUID(0x01);
const IID IID_IMalloc = WINSIM_GUID(0x02);
const IID IID_IPersist = WINSIM_GUID(0x03);
const IID IID_IPersistFile = WINSIM_GUID(0x04);
const IID IID_IDispatch = WINSIM_GUID(0x05);
const IID IID_IShellLinkA = WINSIM_GUID(0x10);
const CLSID CLSID_ShellLink = WINSIM_GUID(0x11);
const CLSID CLSID_NetFwMgr = WINSIM_GUID(0x20);
const CLSID CLSID_NetFwAuthorizedApplication = WINSIM_GUID(0x21);
const IID IID_INetFwMgr = WINSIM_GUID(0x22);
const IID IID_INetFwPolicy = WINSIM_GUID(0x23);
const IID IID_INetFwProfile = WINSIM_GUID(0x24);
const IID IID_INetFwAuthorizedApplications = WINSIM_GUID(0x25);
const IID IID_INetFwAuthorizedApplication = WINSIM_GUID(0x26);
}

namespace {

struct Apartment {
    int count = 0;    // CoInitializeEx calls not yet undone
    DWORD model = 0;  // COINIT_ flags of the first call
};
thread_local Apartment t_apartment;

// The task allocator's blocks carry their size in front.
struct BlockHeader {
    // The size the caller asked for, without the header; GetSize reads it back.
    SIZE_T size;
    // Makes the header two SIZE_Ts long (8 bytes in a 32-bit build, 16 in a 64-bit one), so the
    // pointer after it keeps malloc's alignment.
    SIZE_T pad;
};

class TaskMalloc final : public IMalloc {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMalloc) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants, so a caller's extra Release can't destroy the shared object.
    STDMETHOD_(ULONG, AddRef)() override { return 1; }  // one allocator lives for the process
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD_(void*, Alloc)(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
    STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
    STDMETHOD_(void, Free)(void* pv) override { CoTaskMemFree(pv); }
    STDMETHOD_(SIZE_T, GetSize)(void* pv) override {
        // The header sits just before the block, so pv must come from Alloc or CoTaskMemAlloc.
        return pv ? (static_cast<BlockHeader*>(pv) - 1)->size : static_cast<SIZE_T>(-1);
    }
    // No record of live blocks exists to search: -1 means "can't tell", and 0 is the answer for
    // null.
    STDMETHOD_(int, DidAlloc)(void* pv) override { return pv ? -1 : 0; }
    STDMETHOD_(void, HeapMinimize)() override {}
};

TaskMalloc& TheMalloc() {
    // Made on first use and not deleted, so pointers given out stay valid while the process shuts
    // down.
    static auto* m = new TaskMalloc;
    return *m;
}

}  // namespace

namespace winsim::com {

bool ThreadInitialised() {
    return t_apartment.count > 0;
}

std::u16string ToWide(const char* text) {
    std::u16string out;
    if (!text) return out;
    // A length of -1 makes the count include the NUL: "abc" gives n = 4, the buffer is sized for
    // 4, and the last resize trims it to 3.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string ToAnsi(const WCHAR* text) {
    std::string out;
    if (!text) return out;
    // Measured and trimmed as in ToWide; n is in bytes, which can exceed the number of characters
    // in a multibyte code page.
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

HRESULT CopyOut(const std::string& text, LPSTR out, int cch) {
    if (!out || cch <= 0) return E_INVALIDARG;
    // lstrcpynA copies at most cch - 1 characters and ends them with a NUL, so a long text is cut
    // and the result is still S_OK.
    lstrcpynA(out, text.c_str(), cch);
    return S_OK;
}

}  // namespace winsim::com

extern "C" {

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD model) {
    Apartment& a = t_apartment;
    // Just the apartment bit is kept, so calls that differ in other COINIT_ flags still count as
    // the same model.
    DWORD apartment = model & COINIT_APARTMENTTHREADED;
    if (a.count > 0) {
        // A refused call leaves the count alone, so it must not be paired with CoUninitialize.
        if (a.model != apartment) return RPC_E_CHANGED_MODE;
        ++a.count;
        // S_FALSE is a success that was counted, and needs its own CoUninitialize.
        return S_FALSE;
    }
    a.count = 1;
    a.model = apartment;
    return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void WINAPI CoUninitialize(void) {
    // Surplus calls stop at zero. The old model may stay behind, as the next first CoInitializeEx
    // overwrites it.
    if (t_apartment.count > 0) --t_apartment.count;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
    // A request for 0 bytes still gets a real block with a distinct pointer, while the recorded
    // size stays 0.
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (cb ? cb : 1)));
    if (!h) return nullptr;
    h->size = cb;
    return h + 1;
}

LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (!pv) return CoTaskMemAlloc(cb);
    auto* h = static_cast<BlockHeader*>(pv) - 1;
    auto* n = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + (cb ? cb : 1)));
    // When realloc fails the old block is untouched, and the caller still owns pv.
    if (!n) return nullptr;
    n->size = cb;
    return n + 1;
}

void WINAPI CoTaskMemFree(LPVOID pv) {
    if (pv) std::free(static_cast<BlockHeader*>(pv) - 1);
}

HRESULT WINAPI CoGetMalloc(DWORD, LPMALLOC* out) {
    if (!out) return E_INVALIDARG;
    *out = &TheMalloc();
    return S_OK;
}

HRESULT WINAPI SHGetMalloc(LPMALLOC* out) {
    return CoGetMalloc(1, out);
}

// A string is its length in bytes (4 bytes in front), the characters and a NUL.
BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT len) {
    // Room for the prefix, len characters and the NUL: "abc" takes 4 + 4 * 2 = 12 bytes, and its
    // prefix holds 6.
    auto* block =
        static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (len + 1) * sizeof(OLECHAR)));
    if (!block) return nullptr;
    *block = len * static_cast<uint32_t>(sizeof(OLECHAR));
    auto* s = reinterpret_cast<OLECHAR*>(block + 1);
    // With no text the string is zeroed, giving the caller a buffer of len characters to fill.
    if (text)
        std::memcpy(s, text, len * sizeof(OLECHAR));
    else
        std::memset(s, 0, len * sizeof(OLECHAR));
    s[len] = 0;
    return s;
}

BSTR WINAPI SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    UINT n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

void WINAPI SysFreeString(BSTR s) {
    if (s) std::free(reinterpret_cast<uint32_t*>(s) - 1);
}

UINT WINAPI SysStringLen(BSTR s) {
    // The length comes from the prefix, not from a search for NUL, so embedded NULs count.
    return s ? *(reinterpret_cast<uint32_t*>(s) - 1) / sizeof(OLECHAR) : 0;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // *ppv is cleared before this and the later checks, so those failures leave the caller a null
    // pointer.
    if (!winsim::com::ThreadInitialised()) return CO_E_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* object = nullptr;
    if (clsid == CLSID_ShellLink)
        object = winsim::com::NewShellLink();
    else if (clsid == CLSID_NetFwMgr || clsid == CLSID_NetFwAuthorizedApplication) {
        const winsim::MachineConfig* m = winsim::CurrentMachine();
        // Both firewall classes are unregistered before XP SP2, and also when there is no current
        // machine.
        if (!m || !winsim::IsXpSp2OrLater(*m)) return REGDB_E_CLASSNOTREG;
        object = clsid == CLSID_NetFwMgr ? winsim::com::NewFirewallManager()
                                         : winsim::com::NewFirewallApplication();
    } else {
        return REGDB_E_CLASSNOTREG;
    }
    if (!object) return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference and the Release drops the one from creation. If
    // the interface is refused, that Release destroys the object.
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

}  // extern "C"
