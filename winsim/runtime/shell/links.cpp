// Shell links and special folders.
//
// A link file (.lnk) is the shell's binary link format (link_file.h), so that links the
// programs here write and links Windows' own installers made are one kind of file. NT editions
// write the strings in UTF-16, 9x in the ANSI code page, as their shells do.
//
// An item identifier list of a special folder is one item holding the folder's path.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "com_internal.h"
#include "winsim/internal/link_file.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/shell_folders.h"

namespace {

using winsim::com::CopyOut;
using winsim::com::RefCount;

// No link file comes near this; a larger file is no link.
constexpr DWORD kLargestLink = 1 << 20;

// Any attribute value passes, so a folder counts as well as a file. The empty test comes first, so
// an unset path is a plain no without a file system call.
bool FileExists(const std::string& path) {
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Holds one link in memory behind two interfaces. The IShellLinkA side reads and changes the
// fields, Load replaces them from a link file, and Save writes them out again. The object lives on
// the heap and deletes itself in Release, so it must not be made on the stack or as a member.
class ShellLink final : public IShellLinkA, public IPersistFile {
  public:
    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // Both bases derive from IUnknown, so a cast has to name one of them. COM compares objects
        // by their IUnknown pointer, so this must give the same base for each request;
        // NewShellLink returns that base too.
        if (riid == IID_IUnknown || riid == IID_IShellLinkA)
            *ppv = static_cast<IShellLinkA*>(this);
        else if (riid == IID_IPersistFile || riid == IID_IPersist)
            *ppv = static_cast<IPersistFile*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // A reference is counted only when an interface is handed out; the refusal above returns
        // before this.
        refs_.Add();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return refs_.Add(); }
    STDMETHOD_(ULONG, Release)() override {
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
        ULONG n = refs_.Drop();
        if (n == 0) delete this;
        return n;
    }

    // IShellLinkA
    // The local path, or with SLGP_UNCPRIORITY the network path when the link has one; a link
    // that knows only one of them gives that.
    STDMETHOD(GetPath)(LPSTR out, int cch, WIN32_FIND_DATAA* fd, DWORD flags) override {
        // With the flag and a network path the result is network_. Otherwise it is path_, or
        // network_ when path_ is empty. With path_ empty and network_ "\\srv\a.exe", flags of 0
        // still give "\\srv\a.exe". With both empty the result is an empty string, reported as
        // S_FALSE below.
        const std::string& path =
            (flags & SLGP_UNCPRIORITY) && !network_.empty() ? network_ : path_.empty() ? network_ : path_;
        if (fd) {
            // Cleared first, so a link without a target gives zeros and not whatever the caller's
            // structure held.
            std::memset(fd, 0, sizeof *fd);
            HANDLE h = path.empty() ? INVALID_HANDLE_VALUE : FindFirstFileA(path.c_str(), fd);
            if (h != INVALID_HANDLE_VALUE) FindClose(h);
        }
        HRESULT hr = CopyOut(path, out, cch);
        // A failed copy takes precedence over the S_FALSE that means no target.
        if (FAILED(hr)) return hr;
        return path.empty() ? S_FALSE : S_OK;
    }
    STDMETHOD(GetIDList)(LPITEMIDLIST* out) override {
        // The caller's pointer is set to null even though the call is refused, so a caller that
        // frees it regardless frees nothing.
        return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER;
    }
    STDMETHOD(SetIDList)(LPCITEMIDLIST pidl) override {
        char path[MAX_PATH];
        // The list is decoded by SHGetPathFromIDListA below, which takes the one-item form that
        // SHGetSpecialFolderLocation builds and refuses null. On failure the link keeps its old
        // target.
        if (!SHGetPathFromIDListA(pidl, path)) return E_INVALIDARG;
        path_ = path;
        // A new target replaces both forms. If network_ stayed, GetPath with SLGP_UNCPRIORITY
        // would still give the old share.
        network_.clear();
        dirty_ = true;
        return S_OK;
    }
    STDMETHOD(GetDescription)(LPSTR out, int cch) override {
        return CopyOut(description_, out, cch);
    }
    STDMETHOD(SetDescription)(LPCSTR text) override { return Set(description_, text); }
    STDMETHOD(GetWorkingDirectory)(LPSTR out, int cch) override {
        return CopyOut(directory_, out, cch);
    }
    STDMETHOD(SetWorkingDirectory)(LPCSTR text) override { return Set(directory_, text); }
    STDMETHOD(GetArguments)(LPSTR out, int cch) override { return CopyOut(arguments_, out, cch); }
    STDMETHOD(SetArguments)(LPCSTR text) override { return Set(arguments_, text); }
    STDMETHOD(GetHotkey)(WORD* out) override { return out ? (*out = hotkey_, S_OK) : E_POINTER; }
    STDMETHOD(SetHotkey)(WORD key) override {
        hotkey_ = key;
        dirty_ = true;
        return S_OK;
    }
    STDMETHOD(GetShowCmd)(int* out) override { return out ? (*out = show_, S_OK) : E_POINTER; }
    STDMETHOD(SetShowCmd)(int show) override {
        show_ = show;
        dirty_ = true;
        return S_OK;
    }
    STDMETHOD(GetIconLocation)(LPSTR out, int cch, int* index) override {
        // The index is optional and is written before the copy, so the caller has it even when
        // CopyOut fails.
        if (index) *index = icon_index_;
        return CopyOut(icon_, out, cch);
    }
    STDMETHOD(SetIconLocation)(LPCSTR path, int index) override {
        // No dirty_ here: the Set call that follows marks the link changed for both values.
        icon_index_ = index;
        return Set(icon_, path);
    }
    // The text is kept as given for Save to write. GetPath and Resolve do not look at it; a target
    // is made from a relative path only in Load.
    STDMETHOD(SetRelativePath)(LPCSTR path, DWORD) override { return Set(relative_, path); }
    // The target is found where the link says; a missing one is not searched for.
    STDMETHOD(Resolve)(HWND, DWORD) override {
        // A link with no target at all is E_FAIL, which tells it apart from a target that is named
        // but missing.
        if (path_.empty() && network_.empty()) return E_FAIL;
        // Either form being there is enough. The window and the flags are ignored, so no dialog is
        // shown and the stored paths stay as they are.
        return FileExists(path_) || FileExists(network_) ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    STDMETHOD(SetPath)(LPCSTR path) override {
        // Unlike the other text setters this one refuses null. An empty string is accepted and
        // leaves the link without a target.
        if (!path) return E_INVALIDARG;
        network_.clear();
        return Set(path_, path);
    }

    // IPersistFile
    STDMETHOD(GetClassID)(CLSID* out) override {
        return out ? (*out = CLSID_ShellLink, S_OK) : E_POINTER;
    }
    // The setters raise dirty_ without comparing, so storing the same value again also counts as a
    // change.
    STDMETHOD(IsDirty)() override { return dirty_ ? S_OK : S_FALSE; }
    STDMETHOD(Load)(LPCOLESTR name, DWORD) override {
        std::string file = winsim::com::ToAnsi(name);
        HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
        DWORD size = GetFileSize(h, nullptr);
        // An unknown size and one above kLargestLink both give an empty buffer, which the next
        // test turns into a failure just like an empty file. There is no early return here, so the
        // handle is still closed. The limit is inclusive: a file of exactly 1048576 bytes is read.
        std::vector<uint8_t> bytes(size == INVALID_FILE_SIZE || size > kLargestLink ? 0 : size);
        DWORD got = 0;
        // A short read counts as a failure; otherwise the parser would see the zeros left at the
        // end of the buffer as file content.
        BOOL read = !bytes.empty() && ReadFile(h, bytes.data(), size, &got, nullptr) && got == size;
        CloseHandle(h);
        auto fields = read ? winsim::shell::ReadLinkFile(bytes) : std::nullopt;
        // Up to here the object is untouched, so a failed Load leaves the earlier link as it was.
        if (!fields) return E_FAIL;
        Reset();
        network_ = fields->network_path;
        path_ = fields->local_path;
        // Targets are tried in order: the paths stored in the link, then the item list, then the
        // relative path. Each fallback runs only while both path_ and network_ are still empty, so
        // a link that names only a share keeps path_ empty.
        if (path_.empty() && network_.empty()) path_ = LongForm(fields->id_list_path);
        relative_ = fields->relative_path;
        // The folder comes from the local file, since file_ still names the previously loaded link
        // at this point.
        if (path_.empty() && network_.empty() && !relative_.empty()) path_ = BesideLink(file, relative_);
        arguments_ = fields->arguments;
        directory_ = fields->working_dir;
        description_ = fields->description;
        icon_ = fields->icon_location;
        icon_index_ = fields->icon_index;
        show_ = fields->show;
        hotkey_ = fields->hotkey;
        // Remembered for GetCurFile and for a later Save with a null name.
        file_ = file;
        dirty_ = false;
        return S_OK;
    }
    STDMETHOD(Save)(LPCOLESTR name, BOOL remember) override {
        // A null name means the file remembered from an earlier Load or Save. A new link has none,
        // so it is refused.
        std::string file = name ? winsim::com::ToAnsi(name) : file_;
        if (file.empty()) return E_INVALIDARG;
        winsim::shell::LinkFields fields;
        fields.relative_path = relative_;
        fields.working_dir = directory_;
        fields.arguments = arguments_;
        fields.description = description_;
        fields.icon_location = icon_;
        fields.icon_index = icon_index_;
        fields.show = show_;
        fields.hotkey = hotkey_;
        // The file gets one target: the local path, or the network path when there is no local
        // one.
        const std::string& target = path_.empty() ? network_ : path_;
        winsim::shell::LinkTargetData data;
        WIN32_FIND_DATAA found{};
        // The search gives attributes, times and size in one call without opening the target. A
        // missing target is no error: data keeps its initial values and the link is still written.
        HANDLE probe = target.empty() ? INVALID_HANDLE_VALUE : FindFirstFileA(target.c_str(), &found);
        if (probe != INVALID_HANDLE_VALUE) {
            FindClose(probe);
            // The link format has 32 bits for the size, so only the low half is stored: a target
            // of 5 GiB is recorded as 1 GiB.
            data = {found.dwFileAttributes, found.ftCreationTime, found.ftLastAccessTime, found.ftLastWriteTime,
                    found.nFileSizeLow};
        }
        const winsim::MachineConfig* m = winsim::CurrentMachine();
        // Without a current machine the last argument is false, as for a 9x edition.
        auto bytes = winsim::shell::WriteLinkFile(target, fields, data, m && winsim::IsNT(m->edition));
        // The bytes are built before the file is opened. CREATE_ALWAYS empties an existing file,
        // so a link that cannot be encoded must be refused before that.
        if (!bytes) return E_INVALIDARG;
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_ARCHIVE, nullptr);
        if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
        DWORD put = 0;
        BOOL ok = WriteFile(h, bytes->data(), static_cast<DWORD>(bytes->size()), &put, nullptr);
        // Read before CloseHandle, which may change the thread's last error.
        DWORD error = GetLastError();
        CloseHandle(h);
        // A short write can come without an error code, and HRESULT_FROM_WIN32(0) is S_OK, so
        // ERROR_WRITE_FAULT stands in to keep the result a failure.
        if (!ok || put != bytes->size()) return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
        // With a name and remember FALSE the link is written as a copy, and file_ goes on naming
        // the earlier file.
        if (remember || !name) file_ = file;
        dirty_ = false;
        return S_OK;
    }
    STDMETHOD(SaveCompleted)(LPCOLESTR) override { return S_OK; }
    STDMETHOD(GetCurFile)(LPOLESTR* out) override {
        if (!out) return E_POINTER;
        std::u16string w = winsim::com::ToWide(file_.c_str());
        // The caller owns this string and releases it with CoTaskMemFree. The extra element is for
        // the closing NUL, which the copy below includes.
        auto* s = static_cast<LPOLESTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(OLECHAR)));
        if (!s) return E_OUTOFMEMORY;
        std::memcpy(s, w.c_str(), (w.size() + 1) * sizeof(OLECHAR));
        *out = s;
        // With no file yet the caller still receives an allocated string, an empty one, and has to
        // free it despite S_FALSE.
        return file_.empty() ? S_FALSE : S_OK;
    }

  private:
    // Puts the link's own fields back to those of a new object. file_ and dirty_ are left alone;
    // Load sets them last, once the new contents are in place.
    void Reset() {
        path_.clear(), network_.clear(), relative_.clear(), arguments_.clear(), directory_.clear();
        description_.clear(), icon_.clear();
        icon_index_ = 0, show_ = SW_SHOWNORMAL, hotkey_ = 0;
    }
    // An item list spells the target in short names: the long form when the target is there.
    static std::string LongForm(const std::string& path) {
        if (path.empty()) return path;
        char full[MAX_PATH];
        DWORD n = GetLongPathNameA(path.c_str(), full, MAX_PATH);
        // GetLongPathNameA returns 0 on failure, such as a missing target, and the needed size
        // when the buffer is too small. Both cases fall back to the path as it was given.
        return n > 0 && n < MAX_PATH ? std::string(full) : path;
    }
    // A relative path from the link's own folder.
    static std::string BesideLink(const std::string& link, const std::string& relative) {
        // The cut keeps the backslash. Link "C:\Links\a.lnk" with "..\app\b.exe" joins to
        // "C:\Links\..\app\b.exe", which GetFullPathNameA reduces to "C:\app\b.exe". The target
        // need not exist. A link name without a backslash adds no folder, so the path resolves
        // from the current directory.
        auto slash = link.find_last_of('\\');
        std::string joined = (slash == std::string::npos ? std::string() : link.substr(0, slash + 1)) + relative;
        char full[MAX_PATH];
        DWORD n = GetFullPathNameA(joined.c_str(), MAX_PATH, full, nullptr);
        return n > 0 && n < MAX_PATH ? std::string(full) : joined;
    }
    // Shared by the text setters. Null clears the field and still succeeds, so a caller that must
    // refuse null, as SetPath does, checks before calling.
    HRESULT Set(std::string& field, LPCSTR text) {
        field = text ? text : "";
        dirty_ = true;
        return S_OK;
    }

    RefCount refs_;
    std::string path_;     // the local target
    std::string network_;  // the target on a share, when the link gives one
    // file_ is the name of the link file itself; the other five are texts stored inside it.
    std::string relative_, arguments_, directory_, description_, icon_, file_;
    int icon_index_ = 0;
    int show_ = SW_SHOWNORMAL;
    WORD hotkey_ = 0;
    bool dirty_ = false;
};

// ------------------------------------------------------------------------ special folders

}  // namespace

// The edition's folder, or "" where the edition has none.
std::string winsim::shell::SpecialFolderPath(const MachineConfig& machine, int csidl) {
    const winsim::MachineConfig* m = &machine;
    winsim::Edition e = m->edition;
    std::string user = m->user;
    const std::string windows = winsim::WindowsDirectory(e);
    bool nt = winsim::IsNT(e);
    // Program Files came as a shell folder with shell 5.0 (2000, Me and later).
    bool shell5 =
        e != winsim::Edition::Win95 && e != winsim::Edition::Win98 && e != winsim::Edition::NT4;
    std::string profile,
        common;  // the user's and all users' folders that hold "Start Menu" and "Desktop"
    std::string start_menu = "Start Menu", programs = "Start Menu\\Programs",
                startup = "Start Menu\\Programs\\Startup";
    std::string common_desktop;
    switch (e) {
        case winsim::Edition::NT4:
            profile = windows + "\\Profiles\\" + user;
            common = windows + "\\Profiles\\All Users";
            break;
        case winsim::Edition::Win2000:
        case winsim::Edition::XP:
        case winsim::Edition::Win2003:
            profile = "C:\\Documents and Settings\\" + user;
            common = "C:\\Documents and Settings\\All Users";
            break;
        case winsim::Edition::Vista:
            profile = "C:\\Users\\" + user + "\\AppData\\Roaming\\Microsoft\\Windows";
            common = "C:\\ProgramData\\Microsoft\\Windows";
            common_desktop = "C:\\Users\\Public\\Desktop";
            break;
        // An edition without a case of its own lands here too, so a new NT edition needs a case
        // above or its user folders end up in the Windows folder.
        default:  // 9x: one set of folders in the Windows folder
            profile = windows;
            startup = "Start Menu\\Programs\\StartUp";
            break;
    }
    // On Vista profile points into AppData\Roaming, which holds the Start Menu but not the
    // desktop, so the desktop is built from the user folder.
    std::string desktop =
        e == winsim::Edition::Vista ? "C:\\Users\\" + user + "\\Desktop" : profile + "\\Desktop";
    // On 9x common is empty and this yields a bare "\Desktop". It is not returned, because the
    // CSIDL_COMMON_ cases below test for an NT edition before using either string. A new common
    // case needs the same test.
    if (common_desktop.empty()) common_desktop = common + "\\Desktop";
    // The user's own folders outside the start menu. 9x keeps them in the Windows folder, its
    // documents in C:\My Documents; 2000 and XP in the profile, with "Local Settings" for what
    // does not roam; Vista splits them between the user folder, AppData\Roaming and
    // AppData\Local.
    const bool vista = e == winsim::Edition::Vista;
    const bool nt5 = nt && e != winsim::Edition::NT4;  // 2000, XP, 2003 and Vista
    // Empty on 9x, so the cases below use it only under vista or nt5.
    const std::string home = vista ? "C:\\Users\\" + user : nt ? profile : std::string();
    // For user Ann this is "C:\Users\Ann\AppData\Local" on Vista and "C:\Documents and
    // Settings\Ann\Local Settings\Application Data" on XP. NT4 and 9x get the empty string, which
    // CSIDL_LOCAL_APPDATA returns as no such folder.
    const std::string local = vista ? home + "\\AppData\\Local"
                              : nt5 ? profile + "\\Local Settings\\Application Data"
                                    : std::string();
    // Also filled in for NT4 and 9x, which have no such folder; the two cases that use it check
    // nt5 first.
    const std::string local_settings = vista ? local + "\\Microsoft\\Windows" : profile + "\\Local Settings";
    const std::string personal = vista ? home + "\\Documents"
                                 : nt  ? profile + "\\My Documents"
                                       : std::string("C:\\My Documents");
    // Only text is built from here on. No case looks at the disk, so a path that is returned may
    // not exist yet.
    switch (csidl) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY:
            return desktop;
        case CSIDL_STARTMENU:
            return profile + "\\" + start_menu;
        case CSIDL_PROGRAMS:
            return profile + "\\" + programs;
        case CSIDL_STARTUP:
            return profile + "\\" + startup;
        case CSIDL_APPDATA:
            return vista ? home + "\\AppData\\Roaming" : profile + "\\Application Data";
        case CSIDL_PERSONAL:
            return personal;
        case CSIDL_FAVORITES:
            return (vista ? home : profile) + "\\Favorites";
        case CSIDL_RECENT:
            return profile + "\\Recent";
        case CSIDL_SENDTO:
            return profile + "\\SendTo";
        case CSIDL_NETHOOD:
            return profile + (vista ? "\\Network Shortcuts" : "\\NetHood");
        case CSIDL_PRINTHOOD:
            return profile + (vista ? "\\Printer Shortcuts" : "\\PrintHood");
        case CSIDL_TEMPLATES:
            return profile + (nt ? "\\Templates" : "\\ShellNew");
        case CSIDL_FONTS:
            return windows + "\\Fonts";
        case CSIDL_COOKIES:
            return profile + "\\Cookies";
        case CSIDL_INTERNET_CACHE:
            return (nt5 ? local_settings : profile) + "\\Temporary Internet Files";
        case CSIDL_HISTORY:
            return (nt5 ? local_settings : profile) + "\\History";
        case CSIDL_LOCAL_APPDATA:
            return local;
        case CSIDL_PROFILE:
            return nt5 ? home : "";
        case CSIDL_MYPICTURES:
            // Outside Vista it lies under the documents folder: "C:\My Documents\My Pictures" on
            // Me, and below the profile's "My Documents" on XP.
            return vista ? home + "\\Pictures" : shell5 ? personal + "\\My Pictures" : "";
        case CSIDL_ADMINTOOLS:
            return nt5 ? profile + "\\" + programs + "\\Administrative Tools" : "";
        case CSIDL_COMMON_STARTMENU:
            return nt ? common + "\\" + start_menu : "";
        case CSIDL_COMMON_PROGRAMS:
            return nt ? common + "\\" + programs : "";
        case CSIDL_COMMON_STARTUP:
            return nt ? common + "\\" + startup : "";
        case CSIDL_COMMON_DESKTOPDIRECTORY:
            return nt ? common_desktop : "";
        case CSIDL_COMMON_FAVORITES:
            return nt && !vista ? common + "\\Favorites" : "";
        case CSIDL_COMMON_APPDATA:
            // Vista's folder is spelled out because common lies two levels below it, in
            // Microsoft\Windows.
            return vista ? "C:\\ProgramData" : nt5 ? common + "\\Application Data" : "";
        case CSIDL_COMMON_DOCUMENTS:
            return vista ? "C:\\Users\\Public\\Documents" : nt5 ? common + "\\Documents" : "";
        case CSIDL_COMMON_TEMPLATES:
            return nt5 ? common + "\\Templates" : "";
        case CSIDL_COMMON_ADMINTOOLS:
            return nt5 ? common + "\\" + programs + "\\Administrative Tools" : "";
        case CSIDL_WINDOWS:
            return windows;
        case CSIDL_SYSTEM:
            return winsim::SystemDirectory(e);
        case CSIDL_PROGRAM_FILES:
            return shell5 ? "C:\\Program Files" : "";
        case CSIDL_PROGRAM_FILES_COMMON:
            return shell5 ? "C:\\Program Files\\Common Files" : "";
        default:  // the virtual folders and what the editions here do not have
            return "";
    }
}

namespace {

// A process without a machine and an edition without the folder both give "", which the callers
// below report as failure.
std::string FolderPath(int csidl) {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    if (!m) return "";
    return winsim::shell::SpecialFolderPath(*m, csidl);
}

}  // namespace

namespace winsim::com {
IUnknown* NewShellLink() {
    // A failed allocation gives null, and the cast keeps it null.
    return static_cast<IShellLinkA*>(new (std::nothrow) ShellLink);
}
}  // namespace winsim::com

extern "C" {

HRESULT WINAPI SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::string path = FolderPath(csidl);
    if (path.empty()) return E_INVALIDARG;
    // One item (its size, the path and a NUL) and the empty item that ends the list.
    USHORT cb = static_cast<USHORT>(sizeof(USHORT) + path.size() + 1);
    // On success the block belongs to the caller, who gives it back through ILFree or
    // CoTaskMemFree.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(cb + sizeof(USHORT)));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, &cb, sizeof cb);
    std::memcpy(block + sizeof(USHORT), path.c_str(), path.size() + 1);
    USHORT end = 0;
    // Copied bytewise because cb may be odd, as in the example of 13, and a USHORT must not be
    // stored through a misaligned pointer.
    std::memcpy(block + cb, &end, sizeof end);
    *out = reinterpret_cast<LPITEMIDLIST>(block);
    return S_OK;
}

BOOL WINAPI SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path) {
    if (!path) return FALSE;
    // Emptied before the list is looked at, so each failure after this leaves the caller an empty
    // string.
    path[0] = '\0';
    if (!pidl) return FALSE;
    USHORT cb = 0;
    std::memcpy(&cb, pidl, sizeof cb);
    // A size of 2 or less has no room for text, and 0 is the end mark of an empty list. The upper
    // bound is 2 + 260 = 262 bytes.
    if (cb <= sizeof(USHORT) || cb > sizeof(USHORT) + MAX_PATH) return FALSE;
    const char* text = reinterpret_cast<const char*>(pidl) + sizeof(USHORT);
    // The search stops at the end of the item, so text without a NUL does not lead past it. Later
    // items are not read.
    size_t n = strnlen(text, cb - sizeof(USHORT));
    // The caller's buffer is taken to hold MAX_PATH characters, so 259 is the longest text that
    // leaves room for the NUL. An item of 262 bytes filled with 260 characters is refused here.
    if (n == 0 || n >= MAX_PATH) return FALSE;
    std::memcpy(path, text, n);
    path[n] = '\0';
    return TRUE;
}

BOOL WINAPI SHGetSpecialFolderPathA(HWND, LPSTR path, int csidl, BOOL create) {
    if (!path) return FALSE;
    // Keeps the folder number and drops flag bits: CSIDL_FLAG_CREATE with CSIDL_APPDATA, 0x801a,
    // is looked up as 0x1a.
    std::string p = FolderPath(csidl & 0xff);
    // On failure the caller's buffer is not written, unlike in SHGetPathFromIDListA.
    if (p.empty() || p.size() >= MAX_PATH) return FALSE;
    // The result is not looked at, since the call also fails when the folder is already there.
    // Only the last level is created.
    if (create) CreateDirectoryA(p.c_str(), nullptr);
    lstrcpynA(path, p.c_str(), MAX_PATH);
    return TRUE;
}

// The counterpart of the CoTaskMemAlloc in SHGetSpecialFolderLocation; null is allowed.
void WINAPI ILFree(LPITEMIDLIST pidl) {
    CoTaskMemFree(pidl);
}

}  // extern "C"
