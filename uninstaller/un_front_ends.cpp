// The family's own front ends that go with its last driver: the status window launcher (its
// window, its key and the Startup shortcuts that start it) and the uninstaller's registration
// (its entry, its Start-menu shortcut and icon, and the program itself, deleted at the next
// start of Windows because it runs).
#include "uninst.h"
#include "un_companions.h"

#include <cstring>

#include <objbase.h>
#include <shlobj.h>

constexpr UINT kCloseFrontEnd = 0x403;
constexpr LPCSTR kPrnUninstKey = "SOFTWARE\\Kavro\\PrnUninst";
constexpr LPCSTR kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

int RemoveLauncher() {
    int kind = GetOsKind();
    if (!IsWin9xKind(kind) && !IsNTKind(kind)) return 0;
    const CProductNames& names = UninstApp()->m_names;
    // The launcher closes; of the status windows only the first found does.
    if (HWND launcher = FindWindowA(names.m_launcherWindowClass, nullptr))
        SendMessageA(launcher, kCloseFrontEnd, 0, 0);
    if (HWND status = FindWindowA(names.m_statusWindowClass, nullptr)) SendMessageA(status, kCloseFrontEnd, 0, 0);

    HKEY family = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, names.m_familyKey, 0, KEY_ALL_ACCESS, &family) == ERROR_SUCCESS) {
        RegDeleteKeyA(family, "Launcher");
        RegCloseKey(family);
    }

    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    CString launcher = system;
    // The launcher is installed with the driver, in the version folder of the edition's
    // drivers: NT 4.0's are version 2, later editions' version 3.
    if (IsWin9xKind(kind))
        launcher += "\\" + names.m_prefix + "LAA.EXE";
    else if (kind == 5)
        launcher += "\\Spool\\Drivers\\w32x86\\2\\" + names.m_prefix + "LAK.EXE";
    else
        launcher += "\\Spool\\Drivers\\w32x86\\3\\" + names.m_prefix + "LAK.EXE";
    DeleteStartupShortcuts(launcher);
    return 1;
}

LPCSTR GetCommonStartupFolder() {
    static char folder[261];
    folder[0] = '\0';
    // A value of another type or longer than the buffer names no folder.
    CString value;
    if (!ReadMachineText(kShellFoldersKey, "Common Startup", value, sizeof folder - 1)) return nullptr;
    lstrcpynA(folder, value, sizeof folder);
    return folder;
}

int DeleteStartupShortcuts(LPCSTR target) {
    if (!target || !*target) return 0;
    LPCSTR startup = GetCommonStartupFolder();
    if (!startup) return 0;
    CString folder = startup;
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    if (!SetCurrentDirectoryA(folder)) return 0;

    int result = 0;
    CoInitialize(nullptr);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA("*.lnk", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            CString link = folder + "\\" + found.cFileName;
            char resolved[MAX_PATH] = {};
            if (FAILED(ResolveShortcutTarget(link, nullptr, resolved))) continue;
            if (lstrcmpiA(resolved, target) != 0) continue;
            SetFileAttributesA(link, FILE_ATTRIBUTE_ARCHIVE);
            if (!DeleteFileA(link)) {
                result = -static_cast<int>(GetLastError());
                break;
            }
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    CoUninitialize();
    SetCurrentDirectoryA(previous);
    return result;
}

static int KeyCounts(HKEY key, DWORD* subkeys, DWORD* values) {
    return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, subkeys, nullptr, nullptr, values, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

// A text value of at most 260 characters; "" when it is missing, of another type or longer.
static CString ReadText(HKEY key, LPCSTR name) {
    CString text;
    ReadRegistryText(key, name, text, 260);
    return text;
}

static BOOL FileExists(LPCSTR path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static CString FolderOf(const CString& path) {
    int slash = path.ReverseFind('\\');
    return slash > 0 ? path.Left(slash) : CString();
}

// The Start-menu shortcut and its folder (when empty): TRUE when it is gone.
static BOOL DeleteUninstallerShortcut(int kind, LPCSTR driver) {
    LPSTR programs = GetSpecialFolderPath(IsNTKind(kind) ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
    if (!programs) return FALSE;
    CString folder;
    folder.Format("%s\\%s", programs, "Kavro Printer Uninstaller");
    CoTaskMemFree(programs);
    CString link;
    link.Format("%s\\%s %s%s", (LPCSTR)folder, driver, "Uninstaller", ".LNK");
    BOOL done = TRUE;
    if (FileExists(link)) {
        SetFileAttributesA(link, FILE_ATTRIBUTE_ARCHIVE);
        done = DeleteFileA(link);
    }
    RemoveDirectoryA(folder);
    return done;
}

// The running program at the next start of Windows: on NT moved to "UNINSTAL.tmp" in the
// Windows folder and marked for deletion, on 9x a "NUL" line of WININIT.INI. -1 when the
// program file is not there (NT), 0 on failure, 1 when scheduled.
static int ScheduleProgramDeletion(int kind, const CString& program) {
    char windows[MAX_PATH] = {};
    if (!GetWindowsDirectoryA(windows, MAX_PATH)) return 0;
    if (IsNTKind(kind)) {
        CString temporary = CString(windows) + "\\UNINSTAL.tmp";
        SetFileAttributesA(temporary, FILE_ATTRIBUTE_ARCHIVE);
        DeleteFileA(temporary);
        if (!FileExists(program)) return -1;
        if (!MoveFileExA(program, temporary, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return 0;
        MoveFileExA(temporary, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return 1;
    }
    CString wininit = CString(windows) + "\\WININIT.INI";
    HANDLE file = CreateFileA(wininit, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    char shortPath[MAX_PATH] = {};
    DWORD got = GetShortPathNameA(program, shortPath, MAX_PATH);
    return AddWininitRename("NUL", got && got < MAX_PATH ? shortPath : (LPCSTR)program) ? 1 : 0;
}

int RemoveUninstallerRegistration() {
    CUninstallerApp* app = UninstApp();
    const CString driver = app->m_settings.driverName;
    const int kind = GetOsKind();

    HKEY registry = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrnUninstKey, 0, KEY_ALL_ACCESS, &registry) != ERROR_SUCCESS) return 1;
    RegDeleteValueA(registry, driver);
    DWORD subkeys = 0, values = 0;
    BOOL noValueLeft = KeyCounts(registry, nullptr, &values) && values == 0;

    HKEY entry = nullptr;
    // The driver's subkey and its shortcut are one name each.
    if (!driver.IsEmpty() && !IsPlainName(driver)) {
        RegCloseKey(registry);
        ReportNotRemoved("uninstaller registration", driver, "PDL_NAME is not a plain name");
        return 0;
    }
    if (driver.IsEmpty() || RegOpenKeyExA(registry, driver, 0, KEY_READ, &entry) != ERROR_SUCCESS) {
        RegCloseKey(registry);
        return 1;
    }
    CString exePath = ReadText(entry, "exePath");
    CString iconPath = ReadText(entry, "IcnPath");
    RegCloseKey(entry);
    // The uninstaller's folder is a folder of its own, and its icon lies inside it: values that
    // name another place leave those files alone (the registration itself still goes).
    BOOL exePathUsable = !exePath.IsEmpty() && IsRemovableFolder(exePath);
    if (!exePath.IsEmpty()) exePath = CanonicalFolder(exePath);
    BOOL iconUsable = !iconPath.IsEmpty() && exePathUsable && IsInsideFolder(iconPath, exePath);
    SHDeleteKeyA(registry, driver);
    BOOL emptied = KeyCounts(registry, &subkeys, nullptr) && subkeys == 0 && noValueLeft;
    RegCloseKey(registry);
    if (emptied) {
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, kPrnUninstKey);
        HKEY maker = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO\\", 0, KEY_READ, &maker) == ERROR_SUCCESS) {
            BOOL empty = KeyCounts(maker, &subkeys, nullptr) && subkeys == 0;
            RegCloseKey(maker);
            if (empty) SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO");
        }
    }

    BOOL shortcutDone = DeleteUninstallerShortcut(kind, driver);
    if (!iconPath.IsEmpty() && !iconUsable) {
        ReportNotRemoved("icon file", iconPath, "\"IcnPath\" does not lie in the uninstaller's folder");
        iconPath.Empty();
    }
    if (!iconPath.IsEmpty()) {
        SetFileAttributesA(iconPath, FILE_ATTRIBUTE_ARCHIVE);
        if (DeleteFileA(iconPath)) {
            RemoveDirectoryA(FolderOf(iconPath));
        } else if (!shortcutDone) {
            return 0;
        }
    }

    // Without a folder the paths below would name the drive's root; a value that is no text,
    // too long or a system folder names no uninstaller: the program stays, and the run says so.
    if (!exePathUsable) {
        ReportNotRemoved("uninstaller in", exePath, "\"exePath\" is missing or names no folder of its own");
        return 0;
    }
    char module[MAX_PATH] = {};
    CString ownName;
    if (GetModuleFileNameA(nullptr, module, MAX_PATH)) {
        LPCSTR slash = std::strrchr(module, '\\');
        ownName = slash ? slash + 1 : module;
    }
    if (ownName.IsEmpty()) ownName = app->m_names.m_programName;
    CString program = exePath + "\\" + ownName;
    CString ini = exePath + "\\" + app->m_names.m_iniName;
    int scheduled = ScheduleProgramDeletion(kind, program);
    if (scheduled < 0) return 1;
    if (scheduled == 0) return 0;
    if (!FileExists(ini)) return 1;
    SetFileAttributesA(ini, FILE_ATTRIBUTE_ARCHIVE);
    return DeleteFileA(ini) ? 1 : 0;
}
