// The component library: apartments, the task allocator, strings, and the in-process classes
// winsim serves (shell links, Windows Firewall's manager and authorised applications). Class
// and interface identifiers are winsim's own values. Interfaces are C++ abstract classes in
// the order their documentation lists the methods.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"
#include "winsim/api/file.h"

#define STDMETHODCALLTYPE
// STDMETHOD(Load)(args) becomes "virtual HRESULT Load(args)", as the calling-convention macro is
// empty here. STDMETHOD_ takes the return type first, for methods such as AddRef that answer
// something other than an HRESULT.
#define STDMETHOD(m) virtual HRESULT STDMETHODCALLTYPE m
#define STDMETHOD_(t, m) virtual t STDMETHODCALLTYPE m

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
// To the compiler a BSTR is the same type as LPOLESTR, so nothing stops a plain wide string being
// passed as one. By the Windows convention a BSTR carries its length in front of the characters,
// so it must come from SysAllocString or SysAllocStringLen and go back through SysFreeString.
typedef OLECHAR* BSTR;
typedef short VARIANT_BOOL;
// True is -1, with all sixteen bits set, not the 1 of BOOL's TRUE. Test a VARIANT_BOOL against
// VARIANT_FALSE; comparing it with TRUE fails for a true value.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// This is zero, so it cannot be found with a bit test: a multithreaded request is one where
// COINIT_APARTMENTTHREADED is absent.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
// The three contexts above make 0x7; the remaining 0x10 has no constant of its own in this header.
#define CLSCTX_ALL 0x17

// The top bit marks failure, and the cast makes the value a negative HRESULT, which is what FAILED
// tests. Without the cast the literal would be a positive number and would not behave like a
// returned HRESULT.
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002L)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)

// Compares field by field, the eight bytes of Data4 last, and stops at the first difference: two
// identifiers that differ in Data1 never reach the loop.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
#define IsEqualIID IsEqualGUID
#define IsEqualCLSID IsEqualGUID
// Lets a QueryInterface write riid == IID_IUnknown. IID and CLSID are other names for GUID, so the
// one pair of operators serves them as well.
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// The root of the interfaces below, whose method tables therefore begin with these three methods
// in this order. A pointer handed out by QueryInterface carries a reference that the caller gives
// back with Release.
struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;

protected:
    // Protected, so delete on an IUnknown pointer does not compile and lifetime stays with
    // Release. It is also not virtual: a virtual destructor would add entries to the method table
    // and shift the methods of each derived interface.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IMalloc : IUnknown {
    STDMETHOD_(void*, Alloc)(SIZE_T cb) = 0;
    STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) = 0;
    STDMETHOD_(void, Free)(void* pv) = 0;
    STDMETHOD_(SIZE_T, GetSize)(void* pv) = 0;
    STDMETHOD_(int, DidAlloc)(void* pv) = 0;
    STDMETHOD_(void, HeapMinimize)() = 0;
};
typedef IMalloc* LPMALLOC;

struct IPersist : IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) = 0;
};

// These are values of one access field, not flags to combine: STGM_READ | STGM_WRITE is 1, which
// is just STGM_WRITE. Read and write together is 2.
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
struct IPersistFile : IPersist {
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(LPCOLESTR pszFileName, DWORD dwMode) = 0;
    STDMETHOD(Save)(LPCOLESTR pszFileName, BOOL fRemember) = 0;
    STDMETHOD(SaveCompleted)(LPCOLESTR pszFileName) = 0;
    // The name comes back in memory from the task allocator, so the caller releases it with
    // CoTaskMemFree.
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName) = 0;
};

// A minimal dispatch interface: the firewall's objects derive from it; late binding is not
// served (every IDispatch call answers E_NOTIMPL).
struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) = 0;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, void** ppTInfo) = 0;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, LONG* rgDispId) = 0;
    STDMETHOD(Invoke)(LONG dispIdMember, REFIID riid, LCID lcid, WORD wFlags, void* pDispParams,
                      void* pVarResult, void* pExcepInfo, UINT* puArgErr) = 0;
};

// By the COM rules each successful call, S_FALSE included, is balanced by one CoUninitialize on
// the same thread. RPC_E_CHANGED_MODE is a failure and must not be balanced.
WINSIM_API HRESULT WINAPI CoInitialize(LPVOID pvReserved);
WINSIM_API HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
WINSIM_API void WINAPI CoUninitialize(void);
// riid has to match the pointer type behind ppv, because the void** hides a mismatch from the
// compiler. The reference returned belongs to the caller.
WINSIM_API HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                           LPVOID* ppv);
WINSIM_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
// On failure the old block stays allocated, so keep the old pointer until the result has been
// checked.
WINSIM_API LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
WINSIM_API void WINAPI CoTaskMemFree(LPVOID pv);
WINSIM_API HRESULT WINAPI CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc);
WINSIM_API BSTR WINAPI SysAllocString(const OLECHAR* psz);
// len counts characters, not bytes, and the string may hold zeros inside. SysStringLen reports
// that stored length, where a scan for the terminator would stop early.
WINSIM_API BSTR WINAPI SysAllocStringLen(const OLECHAR* psz, UINT len);
WINSIM_API void WINAPI SysFreeString(BSTR bstr);
WINSIM_API UINT WINAPI SysStringLen(BSTR bstr);

// A const at namespace scope is private to its source file by default; extern gives these one
// shared definition, and "C" keeps their names unmangled.
extern "C" const IID IID_IUnknown;
extern "C" const IID IID_IMalloc;
extern "C" const IID IID_IPersist;
extern "C" const IID IID_IPersistFile;
extern "C" const IID IID_IDispatch;

// ---------------------------------------------------------------------------- shell links

#define SLGP_SHORTPATH 0x1
#define SLGP_UNCPRIORITY 0x2
#define SLGP_RAWPATH 0x4
// The SLR_ flags belong to IShellLinkA::Resolve and the SLGP_ flags to GetPath. Their numbers
// overlap, so a mix-up compiles and means something else.
#define SLR_NO_UI 0x1
#define SLR_ANY_MATCH 0x2
#define SLR_UPDATE 0x4

typedef struct _SHITEMID {
    // Counts the whole item, these two bytes included: six bytes of data give cb = 8. The next
    // item starts cb bytes on, and an item with cb = 0 ends the list.
    USHORT cb;
    // Only the first byte of a tail of varying length, so sizeof does not give the size of a real
    // item or list.
    BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

// The link's file is winsim's own text form (see winsim/runtime/shell/links.cpp).
struct IShellLinkA : IUnknown {
    // Strings in this interface are narrow, while IPersistFile takes wide file names. A program
    // that sets up a link and then saves it must convert the link file's name to OLECHAR first.
    STDMETHOD(GetPath)(LPSTR pszFile, int cch, WIN32_FIND_DATAA* pfd, DWORD fFlags) = 0;
    STDMETHOD(GetIDList)(LPITEMIDLIST* ppidl) = 0;
    STDMETHOD(SetIDList)(LPCITEMIDLIST pidl) = 0;
    STDMETHOD(GetDescription)(LPSTR pszName, int cch) = 0;
    STDMETHOD(SetDescription)(LPCSTR pszName) = 0;
    STDMETHOD(GetWorkingDirectory)(LPSTR pszDir, int cch) = 0;
    STDMETHOD(SetWorkingDirectory)(LPCSTR pszDir) = 0;
    STDMETHOD(GetArguments)(LPSTR pszArgs, int cch) = 0;
    STDMETHOD(SetArguments)(LPCSTR pszArgs) = 0;
    STDMETHOD(GetHotkey)(WORD* pwHotkey) = 0;
    STDMETHOD(SetHotkey)(WORD wHotkey) = 0;
    STDMETHOD(GetShowCmd)(int* piShowCmd) = 0;
    STDMETHOD(SetShowCmd)(int iShowCmd) = 0;
    STDMETHOD(GetIconLocation)(LPSTR pszIconPath, int cch, int* piIcon) = 0;
    STDMETHOD(SetIconLocation)(LPCSTR pszIconPath, int iIcon) = 0;
    STDMETHOD(SetRelativePath)(LPCSTR pszPathRel, DWORD dwReserved) = 0;
    STDMETHOD(Resolve)(HWND hwnd, DWORD fFlags) = 0;
    STDMETHOD(SetPath)(LPCSTR pszFile) = 0;
};
typedef IShellLinkA IShellLink;

extern "C" const CLSID CLSID_ShellLink;
extern "C" const IID IID_IShellLinkA;
#define IID_IShellLink IID_IShellLinkA

// ------------------------------------------------------------------------ special folders

#define CSIDL_DESKTOP 0x0000
#define CSIDL_INTERNET 0x0001  // virtual: no path
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_CONTROLS 0x0003  // virtual
#define CSIDL_PRINTERS 0x0004  // virtual
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_SENDTO 0x0009
#define CSIDL_BITBUCKET 0x000a  // virtual
#define CSIDL_STARTMENU 0x000b
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_DRIVES 0x0011   // virtual
#define CSIDL_NETWORK 0x0012  // virtual
#define CSIDL_NETHOOD 0x0013
#define CSIDL_FONTS 0x0014
#define CSIDL_TEMPLATES 0x0015
#define CSIDL_COMMON_STARTMENU 0x0016
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_STARTUP 0x0018
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_PRINTHOOD 0x001b
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_FAVORITES 0x001f
#define CSIDL_INTERNET_CACHE 0x0020
#define CSIDL_COOKIES 0x0021
#define CSIDL_HISTORY 0x0022
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_PROGRAM_FILES_COMMON 0x002b
#define CSIDL_COMMON_TEMPLATES 0x002d
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_COMMON_ADMINTOOLS 0x002f
#define CSIDL_ADMINTOOLS 0x0030
// A flag above the folder numbers, to be combined with one of them: 0x8000 | 0x001a is 0x801a,
// application data, created when absent. Mask it off before comparing with a CSIDL value.
#define CSIDL_FLAG_CREATE 0x8000

// The folders of the edition: per-user folders under the user's profile, common ones only on
// NT (9x has none), Program Files, Common Files, My Pictures from shell 5.0 on (2000, Me and
// later), the local settings, the profile, the common application data and the
// administrative tools from 2000 on. Virtual folders have no path: the calls fail for them.
WINSIM_API HRESULT WINAPI SHGetSpecialFolderLocation(HWND hwndOwner, int nFolder, LPITEMIDLIST* ppidl);
// No length is passed, so the buffer must hold MAX_PATH characters. The same goes for
// SHGetSpecialFolderPathA.
WINSIM_API BOOL WINAPI SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath);
WINSIM_API BOOL WINAPI SHGetSpecialFolderPathA(HWND hwndOwner, LPSTR lpszPath, int csidl, BOOL fCreate);
WINSIM_API HRESULT WINAPI SHGetMalloc(LPMALLOC* ppMalloc);
// Releases a list such as the one SHGetSpecialFolderLocation hands to its caller.
WINSIM_API void WINAPI ILFree(LPITEMIDLIST pidl);
#define SHGetPathFromIDList SHGetPathFromIDListA
#define SHGetSpecialFolderPath SHGetSpecialFolderPathA

// ------------------------------------------------------------------------ Windows Firewall
// From XP service pack 2 and Server 2003 service pack 1 on. Authorised applications are kept
// where Windows keeps them: under HKLM "SYSTEM\CurrentControlSet\Services\SharedAccess", in
// "Parameters\FirewallPolicy\StandardProfile\AuthorizedApplications\List", one value per
// program named by its path, "path:*:Enabled:name" (or Disabled).

struct INetFwAuthorizedApplication : IDispatch {
    // The string returned is the caller's, to be released with SysFreeString; the same holds for
    // get_ProcessImageFileName.
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_ProcessImageFileName)(BSTR* imageFileName) = 0;
    STDMETHOD(put_ProcessImageFileName)(BSTR imageFileName) = 0;
    STDMETHOD(get_Enabled)(VARIANT_BOOL* enabled) = 0;
    STDMETHOD(put_Enabled)(VARIANT_BOOL enabled) = 0;
};

struct INetFwAuthorizedApplications : IDispatch {
    STDMETHOD(get_Count)(long* count) = 0;
    // The application's image path has to be set before this call, since the stored value is named
    // by that path. Remove and Item take the same path as their key.
    STDMETHOD(Add)(INetFwAuthorizedApplication* app) = 0;
    STDMETHOD(Remove)(BSTR imageFileName) = 0;
    STDMETHOD(Item)(BSTR imageFileName, INetFwAuthorizedApplication** app) = 0;
};

struct INetFwProfile : IDispatch {
    STDMETHOD(get_FirewallEnabled)(VARIANT_BOOL* enabled) = 0;
    STDMETHOD(get_AuthorizedApplications)(INetFwAuthorizedApplications** apps) = 0;
};

struct INetFwPolicy : IDispatch {
    STDMETHOD(get_CurrentProfile)(INetFwProfile** profile) = 0;
};

// The way in to the firewall: create CLSID_NetFwMgr, then go through get_LocalPolicy,
// get_CurrentProfile and get_AuthorizedApplications. Each step yields an interface pointer that
// the caller must Release.
struct INetFwMgr : IDispatch {
    STDMETHOD(get_LocalPolicy)(INetFwPolicy** localPolicy) = 0;
};

extern "C" const CLSID CLSID_NetFwMgr;
extern "C" const CLSID CLSID_NetFwAuthorizedApplication;
extern "C" const IID IID_INetFwMgr;
extern "C" const IID IID_INetFwPolicy;
extern "C" const IID IID_INetFwProfile;
extern "C" const IID IID_INetFwAuthorizedApplications;
extern "C" const IID IID_INetFwAuthorizedApplication;
