// The system helpers every removal step shares: the edition, versions, the administrator
// test, folders and shortcuts, delayed deletion, processes, services, the console input
// method, the list's icons, loaded driver files and the Windows 9x device registry. None shows
// a message; results are plain integers.
#include <objbase.h>
#include <psapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winsvc.h>
#include <winver.h>

#include <cstdlib>
#include <vector>

#include "un_family.h"
#include "uninst.h"

// Gives the removal steps plain answers about the system and carries out the lower-level work on
// files, services and registry keys. GetOsKind selects several paths: processes are looked up on
// NT only, loaded driver files on Windows 9x only. Services are stopped and started through
// net.exe, while their state is polled through the service manager. SaveSpoolerDependents must run
// while the spooler's dependents are still active, because RestartSpoolerDependents later works
// from the names stored in the application object. The 9x device keys are first listed, judged by
// the model lines of the program INI, and only then deleted.
int g_osSubKind = 0;

// ------------------------------------------------------------------------ edition and versions

int OsKindOf(const OSVERSIONINFOA& v, int* subKind) {
    // The kinds are 1 for Win32s, 2 and 3 for Windows 9x with minor version zero or not, 5 for NT
    // 4, 6 for version 5 and 10 for any other NT version. Version 5 alone writes the subkind, so
    // version 5.1 gives kind 6 with subkind 8; otherwise *subKind keeps its old value.
    if (v.dwPlatformId == VER_PLATFORM_WIN32s) return 1;
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (v.dwMajorVersion == 4) return 5;
        if (v.dwMajorVersion == 5) {
            if (subKind) *subKind = v.dwMinorVersion == 0 ? 7 : v.dwMinorVersion == 1 ? 8 : 9;
            return 6;
        }
        return 10;
    }
    return v.dwMinorVersion != 0 ? 3 : 2;
}

int GetOsKind() {
    // An unreadable version record takes the Windows 9x branch, as Windows 95.
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    // The record was zeroed, so after a failure the minor version is 0 and OsKindOf gives 2.
    if (!GetVersionExA(&v)) v.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    return OsKindOf(v, &g_osSubKind);
}

// The name is cut to `size` - 1 characters. Index 0 writes the same name on both systems but
// returns 1024 on Windows 9x and 0 on NT; 4 and 5 write different names and both return 3. An
// unlisted index comes straight back and leaves `name` untouched, so the caller must have set it.
int GetEnvironmentName(int index, LPSTR name, int size) {
    auto put = [&](LPCSTR text) { lstrcpynA(name, text, size); };
    switch (index) {
        case 0: put("Windows 4.0"); return IsWin9xKind(GetOsKind()) ? 1024 : 0;
        case 1024: put("Windows 4.0"); return 1024;
        case 1:
        case 2:
        case 3: put("Windows NT x86"); return index;
        case 4: put("Windows IA64"); return 3;
        case 5: put("Windows x64"); return 3;
        default: return index;
    }
}

// Returns 0 and leaves `version` alone when the file has no version resource or the resource has
// no ProductVersion string.
int GetProductVersion(LPCSTR file, CString& version) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &handle);
    if (!size) return 0;
    std::vector<BYTE> data(size + 100);
    if (!GetFileVersionInfoA(file, 0, size, data.data())) return 0;
    LPVOID translation = nullptr;
    UINT length = 0;
    CString path = "\\StringFileInfo\\040904e4\\";
    // The strings lie under a folder named by language and code page in hex: 0x0409 and 0x04E4
    // give "040904e4". Four bytes mean exactly one translation; with none or several the default
    // path above is used.
    if (VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &translation, &length) && length == 4) {
        auto* t = static_cast<const WORD*>(translation);
        path.Format("\\StringFileInfo\\%02x%02x%02x%02x\\", HIBYTE(t[0]), LOBYTE(t[0]), HIBYTE(t[1]), LOBYTE(t[1]));
    }
    path += "ProductVersion";
    LPVOID value = nullptr;
    if (!VerQueryValueA(data.data(), path, &value, &length) || !value) return 0;
    version = static_cast<LPCSTR>(value);
    return 1;
}

// Compares field by field as numbers, so "2.30" is above "2.4" because 30 > 4. Commas count as
// dots, and a blank after one does no harm because strtoul skips it. The comparison ends with the
// shorter text: "2.30" and "2.30.1" give 0, and so does an empty text against anything.
int CompareVersions(LPCSTR a, LPCSTR b) {
    CString x = a, y = b;
    x.Replace(',', '.');
    y.Replace(',', '.');
    int at_x = 0, at_y = 0;
    while (at_x < x.GetLength() && at_y < y.GetLength()) {
        int end_x = x.Find('.', at_x), end_y = y.Find('.', at_y);
        if (end_x < 0) end_x = x.GetLength();
        if (end_y < 0) end_y = y.GetLength();
        auto fx = static_cast<unsigned long>(std::strtoul(x.Mid(at_x, end_x - at_x), nullptr, 10));
        auto fy = static_cast<unsigned long>(std::strtoul(y.Mid(at_y, end_y - at_y), nullptr, 10));
        if (fx > fy) return 1;
        if (fx < fy) return -1;
        at_x = end_x + 1;
        at_y = end_y + 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------- administrator

int TokenGroupsHoldAdmin(const TOKEN_GROUPS* groups) {
    // Builds the SID of the built-in Administrators group, which is the same on every machine,
    // whereas the group's name is translated. The SID is allocated here and must be freed below.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return 0;
    int admin = 0;
    for (DWORD i = 0; i < groups->GroupCount && !admin; ++i) {
        // A group held for deny only, or not enabled, gives no rights (a filtered token).
        DWORD attributes = groups->Groups[i].Attributes;
        if ((attributes & SE_GROUP_ENABLED) && !(attributes & SE_GROUP_USE_FOR_DENY_ONLY) &&
            EqualSid(groups->Groups[i].Sid, administrators))
            admin = 1;
    }
    FreeSid(administrators);
    return admin;
}

// Asks for the group list twice, first for its size and then for the data. A failure means 0,
// except on Windows 9x: it has no tokens, answers ERROR_CALL_NOT_IMPLEMENTED, and its user counts
// as administrator.
int IsUserAdmin() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED ? 1 : 0;
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    int admin = 0;
    if (size && GetTokenInformation(token, TokenGroups, buffer.data(), size, &size))
        admin = TokenGroupsHoldAdmin(reinterpret_cast<const TOKEN_GROUPS*>(buffer.data()));
    CloseHandle(token);
    return admin;
}

// -------------------------------------------------------------------------------- processes

static CString SystemFolder() {
    // Comes back without a trailing backslash, so callers add one before the file name.
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    return system;
}

// Gives 1 when a process whose executable has this file name is found, and 0 on Windows 9x or when
// the process functions cannot be had. They are bound at run time from the system folder, so the
// program itself needs no psapi.dll to start.
int IsProcessRunning(LPCSTR name) {
    if (IsWin9xKind(GetOsKind())) return 0;
    HMODULE psapi = LoadLibraryA(SystemFolder() + "\\psapi.dll");
    if (!psapi) return 0;
    typedef BOOL(WINAPI * EnumProcessesFn)(DWORD*, DWORD, DWORD*);
    typedef BOOL(WINAPI * EnumModulesFn)(HANDLE, HMODULE*, DWORD, LPDWORD);
    typedef DWORD(WINAPI * BaseNameFn)(HANDLE, HMODULE, LPSTR, DWORD);
    auto enumProcesses = reinterpret_cast<EnumProcessesFn>(GetProcAddress(psapi, "EnumProcesses"));
    auto enumModules = reinterpret_cast<EnumModulesFn>(GetProcAddress(psapi, "EnumProcessModules"));
    auto baseName = reinterpret_cast<BaseNameFn>(GetProcAddress(psapi, "GetModuleBaseNameA"));
    int running = 0;
    DWORD ids[1024];
    DWORD bytes = 0;
    if (enumProcesses && enumModules && baseName && enumProcesses(ids, sizeof ids, &bytes)) {
        for (DWORD i = 0; i < bytes / sizeof(DWORD) && !running; ++i) {
            // Processes this user may not open are passed over and count as not matching.
            HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
            if (!process) continue;
            HMODULE first = nullptr;
            DWORD needed = 0;
            char base[260] = {};
            // Room for one module is enough: the first module of a process is its executable, so
            // the base name is the program's file name.
            if (enumModules(process, &first, sizeof first, &needed) && baseName(process, first, base, sizeof base))
                running = lstrcmpA(base, name) == 0;
            CloseHandle(process);
        }
    }
    FreeLibrary(psapi);
    return running;
}

// --------------------------------------------------------------------- console input method

int SetConsoleImeLoading(int switchOff) {
    // A nonzero `switchOff` writes 0 to LoadConIme, zero writes 1. The application's flag is
    // cleared on every call and set only when a nonzero setting was really turned to 0, so it must
    // be looked at before the call that switches loading on again.
    CUninstallerApp* app = UninstApp();
    if (app) app->m_consoleImeChanged = FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Console", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0, type = 0, size = sizeof value;
    // A user without the value is left without it: nothing is created and the result is 0.
    if (RegQueryValueExA(key, "LoadConIme", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return 0;
    }
    bool changing = false;
    if (switchOff) {
        changing = value != 0;
        value = 0;
    } else {
        value = 1;
    }
    LONG written = RegSetValueExA(key, "LoadConIme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    if (written != ERROR_SUCCESS) return 0;
    if (changing && app) app->m_consoleImeChanged = TRUE;
    return 1;
}

// ------------------------------------------------------------------- folders and shortcuts

LPSTR GetSpecialFolderPath(int folder) {
    // The caller owns the returned buffer and must free it with CoTaskMemFree. Its 260 bytes are
    // MAX_PATH, the room SHGetPathFromIDList expects. Null means that the folder or its path could
    // not be had, with nothing left to free.
    auto* path = static_cast<LPSTR>(CoTaskMemAlloc(260));
    if (!path) return nullptr;
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &list)) || !SHGetPathFromIDListA(list, path)) {
        if (list) CoTaskMemFree(list);
        CoTaskMemFree(path);
        return nullptr;
    }
    CoTaskMemFree(list);
    return path;
}

// `out` must have room for MAX_PATH characters, since no size is passed on. The item list belongs
// to the shell's allocator and is given back through it whether or not the conversion worked.
int GetShellFolderPath(int folder, LPSTR out) {
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &list))) return 0;
    BOOL converted = SHGetPathFromIDListA(list, out);
    LPMALLOC malloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&malloc))) {
        malloc->Free(list);
        malloc->Release();
    }
    return converted ? 1 : 0;
}

// Before version 5 of NT the folder comes from the registry, later from the shell. Only the
// registry branch reads and updates *size; the shell branch needs `out` to hold MAX_PATH
// characters.
int GetProgramFilesDir(LPSTR out, DWORD* size) {
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    // Systems that do not know the longer record refuse its size, so the call is repeated with the
    // size of the basic one.
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v))) {
        v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v));
    }
    if (!(v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 5)) {
        // A value of another type or longer than the caller's buffer names no folder.
        CString folder;
        // One place is kept for the terminator: a *size of 260 admits 259 characters. For
        // "C:\Program Files", 16 characters long, *size comes back as 17.
        if (!size || *size == 0 ||
            !ReadMachineText("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", folder, *size - 1))
            return 0;
        lstrcpynA(out, folder, static_cast<int>(*size));
        *size = static_cast<DWORD>(folder.GetLength() + 1);
        return 1;
    }
    return GetShellFolderPath(CSIDL_PROGRAM_FILES, out);
}

// Packs the major version into the high word and the minor into the low word, so 5.80 becomes
// 0x00050050 and results compare as plain numbers. 0 stands for a library that cannot be loaded,
// has no DllGetVersion or fails in it.
DWORD GetDllVersion(LPCSTR file) {
    HMODULE library = LoadLibraryA(file);
    if (!library) return 0;
    DWORD version = 0;
    auto get = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(library, "DllGetVersion"));
    if (get) {
        DLLVERSIONINFO info{};
        info.cbSize = sizeof info;
        if (SUCCEEDED(get(&info))) version = ((info.dwMajorVersion & 0xFFFF) << 16) | (info.dwMinorVersion & 0xFFFF);
    }
    FreeLibrary(library);
    return version;
}

// COM must be initialised on the calling thread, and `out` must hold 260 characters. It is emptied
// first, so an early failure leaves an empty string beside the error code.
HRESULT ResolveShortcutTarget(LPCSTR path, HWND window, LPSTR out) {
    out[0] = '\0';
    IShellLinkA* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&link));
    if (FAILED(hr)) return hr;
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
        WCHAR wide[522] = {};
        // IPersistFile takes wide text only; the length -1 converts the terminator too.
        MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 522);
        hr = file->Load(wide, 0);
        // SLR_NO_UI keeps the shell from opening a search dialog when the target is missing.
        if (SUCCEEDED(hr)) hr = link->Resolve(window, SLR_NO_UI | SLR_ANY_MATCH);
        if (SUCCEEDED(hr)) hr = link->GetPath(out, 260, nullptr, SLGP_UNCPRIORITY);
        file->Release();
    }
    link->Release();
    return hr;
}

// ----------------------------------------------------------------------- files and folders

int DeleteDirectoryTree(LPCSTR folder) {
    // Null and empty names are refused before the last character is looked at. Only the contents
    // go; the folder itself is left for the caller to remove, as the recursion does. The result is
    // 0 when the folder cannot be listed, otherwise 1, even if some files stayed because they were
    // in use.
    if (!folder || !*folder) return 0;
    CString base = folder;
    if (base[base.GetLength() - 1] != '\\') base += '\\';
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(base + "*.*", &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (lstrcmpA(found.cFileName, ".") == 0 || lstrcmpA(found.cFileName, "..") == 0) continue;
        CString path = base + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            DeleteDirectoryTree(path);
            RemoveDirectoryA(path);
        } else {
            // DeleteFile refuses a read-only file, so its attributes are replaced first.
            SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
            DeleteFileA(path);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return 1;
}

// Windows 9x carries out the RENAME section of WININIT.INI at its next start, one target=source
// line at a time; the target NUL deletes the source.
int AddWininitRename(LPCSTR target, LPCSTR source) {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    CString file = windows;
    if (file.IsEmpty() || file[file.GetLength() - 1] != '\\') file += '\\';
    file += "WININIT.INI";
    CString line = target;
    line = (line + "=" + source).Left(527);
    // The whole section: a buffer too small for it is grown, and a section that still does
    // not fit is never written back cut.
    std::vector<char> section;
    int got = ReadWholeProfileSection("RENAME", file, section);
    if (got < 0) return 0;
    // With no lines yet a plain write is enough. Later entries must be appended to the whole
    // section, because this call replaces a line with the same key, and NUL may stand on many
    // lines.
    if (got == 0) return WritePrivateProfileStringA("RENAME", target, source, file) ? 1 : 0;
    // A section is a run of zero-terminated lines closed by one more zero. The closing zeros are
    // dropped, the last line gets its own back, and the new line follows with two: "NUL=A", 0,
    // "NUL=B", 0, 0. A zero left in between would end the section early.
    std::vector<char> whole(section.begin(), section.begin() + got);
    while (!whole.empty() && whole.back() == '\0') whole.pop_back();
    whole.push_back('\0');
    whole.insert(whole.end(), static_cast<LPCSTR>(line), static_cast<LPCSTR>(line) + line.GetLength());
    whole.push_back('\0');
    whole.push_back('\0');
    return WritePrivateProfileSectionA("RENAME", whole.data(), file) ? 1 : 0;
}

// --------------------------------------------------------------------------------- services

// Runs the system folder's net.exe by its full path, hidden, in the system folder, so that no
// program of the same name elsewhere (the current folder first of all) takes its place.
static HANDLE StartNet(LPCSTR verb, LPCSTR name) {
    // /Y answers net.exe's question whether dependent services may stop too, which nobody could
    // answer in a hidden window. The caller must close the returned process handle; null means
    // that the program did not start.
    CString system = SystemFolder();
    CString program = system + "\\net.exe";
    CString command;
    command.Format("\"%s\" %s \"%s\" /Y", (LPCSTR)program, verb, name);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program, command.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, system, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// The result 1 says that net.exe was started and given up to a minute, not that the service has
// stopped; WaitServiceState with mode 0 tells that.
int NetStopService(LPCSTR name) {
    HANDLE process = StartNet("stop", name);
    if (!process) return 0;
    WaitForSingleObject(process, 60000);
    CloseHandle(process);
    if (lstrcmpiA(name, "SPOOLER") == 0 && UninstApp()) UninstApp()->m_spoolerStopped = TRUE;
    return 1;
}

int NetStartService(LPCSTR name) {
    // Lets a stop still under way finish before the start is asked for. The result is not used: a
    // service that never reaches the stopped state within the wait is started all the same.
    WaitServiceState(name, 0);
    HANDLE process = StartNet("start", name);
    if (!process) return 0;
    // The service's own state decides the result, not net.exe's exit code.
    int running = WaitServiceState(name, 1);
    WaitForSingleObject(process, 60000);
    CloseHandle(process);
    return running;
}

// Gives a SERVICE_ state (1 to 7), 1060 for a service that does not exist, or 0 when nothing could
// be learned. 1060 lies outside the states, so callers can stop polling for a service that will
// never appear.
int QueryServiceState(LPCSTR name) {
    CWaitCursor wait;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return 0;
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
    if (!service) {
        int missing = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 1060 : 0;
        CloseServiceHandle(manager);
        return missing;
    }
    int state = 0;
    for (int i = 0; i < 150 && !state; ++i) {
        // The first query runs without delay; only failed ones are repeated, for about 15 seconds
        // at most.
        if (i) Sleep(100);
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status)) state = static_cast<int>(status.dwCurrentState);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return state;
}

int GetServiceBinaryName(LPCSTR name, CString& out) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return 0;
    int ok = 0;
    if (SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_CONFIG)) {
        DWORD needed = 0;
        // This call is meant to fail: it only reports the size needed, which varies with the texts
        // stored behind the structure.
        QueryServiceConfigA(service, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed ? needed : 1);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
        if (needed && QueryServiceConfigA(service, config, needed, &needed) && config->lpBinaryPathName) {
            CString path = config->lpBinaryPathName;
            // "C:\WINNT\system32\spoolsv.exe" gives "spoolsv.exe". Without a backslash ReverseFind
            // gives -1, and Mid(0) keeps the whole text.
            out = path.Mid(path.ReverseFind('\\') + 1);
            ok = 1;
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return ok;
}

// Mode 1 waits for the running state, mode 0 for the stopped or paused state and then for the end
// of the program; any other mode returns 1 at once. The state is polled 150 times at 100 ms, about
// 15 seconds, and a missing service ends the wait with 0 in both modes.
int WaitServiceState(LPCSTR name, int mode) {
    CWaitCursor wait;
    if (mode == 1) {
        for (int i = 0; i < 150; ++i) {
            Sleep(100);
            int state = QueryServiceState(name);
            if (state == SERVICE_RUNNING) return 1;
            if (state == 1060) return 0;
        }
        return 0;
    }
    if (mode != 0) return 1;
    bool stopped = false;
    for (int i = 0; i < 150; ++i) {
        Sleep(100);
        int state = QueryServiceState(name);
        if (state == SERVICE_STOPPED || state == SERVICE_PAUSED) {
            stopped = true;
            break;
        }
        if (state == 1060) break;
    }
    if (!stopped) return 0;
    // A service can report itself stopped while its process is still ending and holding its files.
    // So the wait goes on until the program is gone, 600 times 100 ms or about a minute; if its
    // name cannot be read, the reported state is enough.
    CString program;
    if (!GetServiceBinaryName(name, program)) return 1;
    for (int i = 0; i < 600; ++i) {
        if (!IsProcessRunning(program)) return 1;
        Sleep(100);
    }
    return 0;
}

// Stopping the spooler takes its dependent services down with it, so the active ones are noted
// beforehand. Names are appended to the application's list, which is not cleared here.
void SaveSpoolerDependents() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return;
    if (SC_HANDLE spooler = OpenServiceA(manager, "SPOOLER", SERVICE_ALL_ACCESS)) {
        DWORD needed = 0, count = 0;
        EnumDependentServicesA(spooler, SERVICE_ACTIVE, nullptr, 0, &needed, &count);
        std::vector<BYTE> buffer(needed ? needed : 1);
        auto* list = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data());
        if (needed && EnumDependentServicesA(spooler, SERVICE_ACTIVE, list, needed, &needed, &count)) {
            for (DWORD i = 0; i < count; ++i) {
                DWORD state = list[i].ServiceStatus.dwCurrentState;
                // A service that is starting or continuing would have been running, so it is noted
                // like a running one; one that is stopping or paused is not.
                if (state == SERVICE_START_PENDING || state == SERVICE_RUNNING || state == SERVICE_CONTINUE_PENDING)
                    UninstApp()->m_spoolerDependents.Add(list[i].lpServiceName);
            }
        }
        CloseServiceHandle(spooler);
    }
    CloseServiceHandle(manager);
}

void RestartSpoolerDependents() {
    CStringArray& names = UninstApp()->m_spoolerDependents;
    // An empty name ends the list early. Each service is started and waited for before the next
    // one.
    for (INT_PTR i = 0; i < names.GetSize() && !names[i].IsEmpty(); ++i) NetStartService(names[i]);
}

// ----------------------------------------------------------------------------------- icons

int LoadShellIcons(LPCSTR file, CImageList& list, const int* indexes, int size, BOOL append) {
    // Size 1 stands for small icons and any other value for large ones. The list's cell size and
    // the extraction below follow the same test, so they must agree.
    int cx = GetSystemMetrics(size == 1 ? SM_CXSMICON : SM_CXICON);
    int cy = GetSystemMetrics(size == 1 ? SM_CYSMICON : SM_CYICON);
    if (!append) {
        list.DeleteImageList();
        HDC screen = GetDC(nullptr);
        int bits = GetDeviceCaps(screen, BITSPIXEL);
        ReleaseDC(nullptr, screen);
        // Screens of 24 bits or more get a 32-bit list, others one in the screen's own format. The
        // mask keeps the icons' transparent parts.
        list.Create(cx, cy, (bits > 23 ? ILC_COLOR32 : ILC_COLORDDB) | ILC_MASK, 8, 8);
    }
    CString path = file ? CString(file) : SystemFolder() + "\\" + "SHELL32.DLL";
    // SHELL32's extractor, bound by name so that a shell without it gives no icons.
    typedef UINT(WINAPI * ExtractIconExFn)(LPCSTR, int, HICON*, HICON*, UINT);
    HMODULE shell = LoadLibraryA("SHELL32.DLL");
    auto extract = shell ? reinterpret_cast<ExtractIconExFn>(GetProcAddress(shell, "ExtractIconExA")) : nullptr;
    int added = 0;
    // `indexes` must end with kIconListEnd. An icon that cannot be extracted takes no place in the
    // list, so those after it move up by one; compare the result with the number asked for before
    // relying on positions.
    for (const int* index = indexes; extract && *index != kIconListEnd; ++index) {
        HICON icon = nullptr;
        UINT got = size == 1 ? extract(path, *index, nullptr, &icon, 1) : extract(path, *index, &icon, nullptr, 1);
        if (got && icon) {
            // The image list keeps a copy, so the extracted icon is destroyed here in either case.
            if (list.Add(icon) >= 0) ++added;
            DestroyIcon(icon);
        } else if (icon) {
            DestroyIcon(icon);
        }
    }
    if (shell) FreeLibrary(shell);
    return added;
}

// ---------------------------------------------------------------------- loaded driver files

static bool EndsWithNoCase(const CString& text, LPCSTR tail) {
    // The length test comes first: a text shorter than the tail cannot end with it.
    int n = lstrlenA(tail);
    return text.GetLength() >= n && text.Right(n).CompareNoCase(tail) == 0;
}

int Tool_CheckLoadDriver(LPCSTR list, LPCSTR printer, LPCSTR driver, int flag, int debug) {
    // Gives 1 when a file on the list is in use, otherwise 0, also on NT and for a null list.
    // `list` is a run of zero-terminated names closed by an empty one, the form in which the
    // spooler gives dependent files.
    if (!IsWin9xKind(GetOsKind()) || !list) return 0;
    char directory[MAX_PATH] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(directory), sizeof directory,
                                    &needed) ||
        !directory[0])
        GetSystemDirectoryA(directory, MAX_PATH);
    CString folder = directory;
    CUninstallerApp* app = UninstApp();
    for (LPCSTR entry = list; *entry; entry += lstrlenA(entry) + 1) {
        CString name = entry;
        if (!EndsWithNoCase(name, "DLL") && !EndsWithNoCase(name, "DRV")) continue;
        // The spooler lists the files with their folder: a family library is known by its name.
        CString base = name.Mid(name.ReverseFind('\\') + 1);
        bool family = false;
        for (const CString& library : app->m_names.m_familyLibraries) family = family || base == library;
        if (family) continue;
        CString path = name;
        // A bare name gets the driver folder before it: "UNIDRV.DLL" becomes
        // "C:\WINDOWS\SYSTEM\UNIDRV.DLL". The backslash is added only if the folder does not end
        // with one.
        if (name.Left(folder.GetLength()).CompareNoCase(folder) != 0)
            path = folder + (folder.Right(1) == "\\" ? "" : "\\") + name;
        // Share mode 0 asks for sole access, which fails while the file is loaded. Nothing is
        // written, and the handle is closed at once.
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            continue;
        }
        DWORD error = GetLastError();
        // Only a sharing violation means in use; a missing file does not count. Names under 10
        // characters and those with the endings listed here are let through even when locked.
        if (name.GetLength() >= 10 && !EndsWithNoCase(name, "QVTMON4.DLL") && !EndsWithNoCase(name, "QVTMON.DLL") &&
            !EndsWithNoCase(name, "USBMON.DLL") && !EndsWithNoCase(name, "95.DLL") && !EndsWithNoCase(name, "9X.DLL") &&
            !EndsWithNoCase(name, "NT.DLL") && error == ERROR_SHARING_VIOLATION)
            return 1;
    }
    return 0;
}

// ----------------------------------------------------------- Windows 9x device registry

int GetPrinterId(LPCSTR printer, BYTE out[5]) {
    // Reads the four bytes that tie a printer to its key under Enum\Root\Printer. `out` gets them
    // with a zero behind, hence five places, and is left untouched when the result is 0.
    CString path;
    path.Format("System\\CurrentControlSet\\Control\\Print\\Printers\\%s\\PrinterDriverData", printer);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    BYTE value[4] = {};
    DWORD size = sizeof value;
    LONG read = RegQueryValueExA(key, "PrinterID", nullptr, nullptr, value, &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || size != 4) return 0;
    for (int i = 0; i < 4; ++i) out[i] = value[i];
    out[4] = 0;
    return 1;
}

// Gives 1 once the parent key could be opened, whether or not a key matched; 0 means that it could
// not be.
int DeleteRootPrinterKey9x(const BYTE identifier[4]) {
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Enum\\Root\\Printer", 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) return 0;
    char name[17];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(root, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        // The buffer is larger than an identifier, so that a value of 5 to 8 bytes is read in full
        // and then fails the size test.
        BYTE value[8] = {};
        DWORD size = sizeof value;
        LONG read = RegQueryValueExA(sub, "PrinterID", nullptr, nullptr, value, &size);
        RegCloseKey(sub);
        // Only a value of exactly the identifier's four bytes is the printer's.
        if (read == ERROR_SUCCESS && size == 4 && memcmp(value, identifier, 4) == 0) {
            RegDeleteKeyA(root, name);
            // The search ends here because a deletion shifts the indexes of the keys that follow.
            break;
        }
    }
    RegCloseKey(root);
    return 1;
}

// The lines of a section, comment lines left out.
static void SectionLines(LPCSTR section, LPCSTR file, CStringArray& lines) {
    std::vector<char> buffer(32767);
    DWORD got = GetPrivateProfileSectionA(section, buffer.data(), static_cast<DWORD>(buffer.size()), file);
    // Lines follow one another with a zero after each, and an empty one ends the section. Accepted
    // lines are appended, so a caller reusing the array must empty it first.
    for (LPCSTR line = buffer.data(); line < buffer.data() + got && *line; line += lstrlenA(line) + 1) {
        CString text = line;
        text.Trim(" \t");
        if (text.IsEmpty() || text[0] == ';') continue;
        lines.Add(text);
    }
}

// The INI file is looked for beside the program. A description is the family's when a line of
// DeviceDesc or DriverDesc contains it, or when it names a DeviceDesc model together with the
// maker. The comparison is case-sensitive.
int IsOwnModelDescription(LPCSTR description) {
    // An empty description names no model.
    if (!description || !*description) return 0;
    CUninstallerApp* app = UninstApp();
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    CString file = module;
    file = file.Left(file.ReverseFind('\\')) + "\\" + app->m_names.m_iniName;
    SetFileAttributesA(file, GetFileAttributesA(file) & ~FILE_ATTRIBUTE_READONLY);
    CString wanted = description;
    CStringArray lines;
    SectionLines("DeviceDesc", file, lines);
    for (INT_PTR i = 0; i < lines.GetSize(); ++i) {
        const CString& line = lines[i];
        if (line.Find(wanted) >= 0) return 1;
        // The model is what follows the first blank. For the line "Kavro X10" it is "X10", so the
        // longer description "Kavro X10 series" still matches, though the line does not contain
        // it.
        int blank = line.Find(' ');
        CString model = blank < 0 ? line : line.Mid(blank + 1);
        if (!model.IsEmpty() && wanted.Left(5) == "Kavro" && wanted.Find(model) >= 0) return 1;
    }
    lines.RemoveAll();
    SectionLines("DriverDesc", file, lines);
    for (INT_PTR i = 0; i < lines.GetSize(); ++i)
        if (lines[i].Find(wanted) >= 0) return 1;
    return 0;
}

int DeleteKeysFromList(HKEY key, LPCSTR list) {
    if (!list || !*list) return 0;
    CString names = list;
    int start = 0;
    // Each name must end with a line feed; text after the last one is ignored. "A\nB\n" deletes A
    // (0 to 1), goes on at 2 and deletes B.
    for (int end; (end = names.Find('\n', start)) >= 0; start = end + 1) RegDeleteKeyA(key, names.Mid(start, end - start));
    return 1;
}

// A string value of a subkey; empty when the key or the value cannot be read.
static CString SubkeyText(HKEY parent, LPCSTR sub, LPCSTR name) {
    CString text;
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, sub, 0, KEY_READ, &key) != ERROR_SUCCESS) return text;
    char value[260] = {};
    // The last byte stays zero, so a value stored without its terminator still ends inside the
    // buffer. Text too long for it makes the query fail and gives an empty result.
    DWORD size = sizeof value - 1;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS)
        text = value;
    RegCloseKey(key);
    return text;
}

// The names of a key's subkeys, in index order.
static void SubkeyNames(HKEY key, CStringArray& names) {
    char name[253];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.Add(name);
    }
}

// Device keys (LPTENUM, USBPRINT) are listed when the DeviceDesc of their last instance that
// has one belongs to the family; Class\Printer keys when their own DriverDesc does.
static CString ListFamilyKeys(HKEY key, bool devices) {
    // The result has the form DeleteKeysFromList takes, a line feed after every name. Nothing is
    // deleted during the listing, because that would shift the indexes being enumerated.
    CString list;
    CStringArray keys;
    SubkeyNames(key, keys);
    for (INT_PTR i = 0; i < keys.GetSize(); ++i) {
        CString description;
        if (devices) {
            HKEY device = nullptr;
            if (RegOpenKeyExA(key, keys[i], 0, KEY_READ, &device) != ERROR_SUCCESS) continue;
            CStringArray instances;
            SubkeyNames(device, instances);
            for (INT_PTR j = 0; j < instances.GetSize(); ++j) {
                CString text = SubkeyText(device, instances[j], "DeviceDesc");
                // Later instances overwrite earlier ones, and one without a text leaves the
                // previous description standing.
                if (!text.IsEmpty()) description = text;
            }
            RegCloseKey(device);
        } else {
            description = SubkeyText(key, keys[i], "DriverDesc");
        }
        if (!description.IsEmpty() && IsOwnModelDescription(description)) list = list + keys[i] + "\n";
    }
    return list;
}

// `root` is the key that holds LPTENUM, below the machine's root key; the other two places are
// fixed. A place that cannot be opened is passed over and the rest are still worked through.
void DeletePrinterDeviceKeys9x(LPCSTR root) {
    const CString base = root;
    const struct {
        CString path;
        bool devices;
    } passes[] = {{base + "\\LPTENUM", true},
                  {"System\\CurrentControlSet\\Services\\Class\\Printer", false},
                  {"Enum\\USBPRINT", true}};
    for (const auto& pass : passes) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, pass.path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        // The list is complete before the first deletion. When no key belongs to the family it is
        // empty and nothing is deleted.
        DeleteKeysFromList(key, ListFamilyKeys(key, pass.devices));
        RegCloseKey(key);
    }
}
