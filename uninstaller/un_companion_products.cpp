// The companion products' own removal. Each product keeps a user list in the registry, one
// value per family driver that uses it; a product goes only when no value is left. The driver
// service and the information service go through their removers and uninstallers, the
// port-setting and device-detection utilities and the installer's restore folder are removed
// here.
#include "uninst.h"
#include "un_companions.h"

#include <cctype>
#include <vector>

#include <winspool.h>

constexpr LPCSTR kQbxSetupKey = "SOFTWARE\\Kavro\\QBX\\SETUP";
constexpr LPCSTR kQbxUserKey = "SOFTWARE\\Kavro\\QBX\\SETUP\\QBXUser";
constexpr LPCSTR kQbxUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QBX";
constexpr LPCSTR kMervSetupKey = "SOFTWARE\\Kavro\\MERV\\SETUP";
constexpr LPCSTR kTrevokKey = "SOFTWARE\\Kavro\\Trevok";
constexpr LPCSTR kTrevokUserKey = "SOFTWARE\\Kavro\\Trevok\\TrevokUser";
constexpr LPCSTR kFyndleKey = "SOFTWARE\\Kavro\\Fyndle";
constexpr LPCSTR kMakerKeyName = "SOFTWARE\\KAVRO\\";

static LPCSTR UninstallDriverName() {
    return UninstApp()->m_settings.driverName;
}

// 1 when `name` is one of the TAB-separated names of `list`, without regard to case.
static int IsNameInList(LPCSTR list, LPCSTR name) {
    if (!name || !*name) return 0;
    CString rest = list;
    int start = 0;
    while (start <= rest.GetLength()) {
        int tab = rest.Find('\t', start);
        CString item = tab < 0 ? rest.Mid(start) : rest.Mid(start, tab - start);
        if (!item.IsEmpty() && item.CompareNoCase(name) == 0) return 1;
        if (tab < 0) break;
        start = tab + 1;
    }
    return 0;
}

// 1 when a local printer or printer connection uses a driver of `models`; -1 when the
// printers cannot be listed.
static int AnyPrinterOnModel(LPCSTR models) {
    DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, needed = 0, count = 0;
    if (!EnumPrintersA(flags, nullptr, 2, nullptr, 0, &needed, &count) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return -1;
    if (needed == 0) return 0;
    std::vector<BYTE> buffer;
    try {
        buffer.resize(needed);
    } catch (...) {
        return -1;
    }
    if (!EnumPrintersA(flags, nullptr, 2, buffer.data(), needed, &needed, &count)) return -1;
    auto* printers = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        if (IsNameInList(models, printers[i].pDriverName)) return 1;
    return 0;
}

// Deletes the driver's value of a user list; the names of the values left.
static BOOL DeleteUserValue(LPCSTR keyName, LPCSTR driver, CStringArray& left) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return FALSE;
    RegDeleteValueA(key, driver);
    for (DWORD index = 0;; ++index) {
        char name[260] = {};
        DWORD size = sizeof name;
        LONG r = RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) break;
        left.Add(name);
    }
    RegCloseKey(key);
    return TRUE;
}

int Tool_QBXModuleUninstallCheck(LPCSTR driver, int debug) {
    CUninstallerApp* app = UninstApp();
    if (debug) {
        CString text;
        text.Format("OPALINE Driver Name :[%s]", driver ? driver : "");
        MessageBoxA(nullptr, text, "Tool_QBXModuleUninstallCheck", MB_OK);
    }
    if (!IsNameInList(app->m_settings.qbxModules, driver)) return 0;
    if (debug) {
        CString text;
        text.Format("This Driver[%s] is QBX Service Model", driver);
        MessageBoxA(nullptr, text, "Tool_QBXModuleUninstallCheck", MB_OK);
    }
    if (AnyPrinterOnModel(app->m_settings.qbxModules) != 0) return 0;
    CStringArray left;
    if (!DeleteUserValue(kQbxUserKey, UninstallDriverName(), left)) return 0;
    return left.GetSize() == 0 ? 1 : 0;
}

int MervModuleUninstallCheck() {
    CUninstallerApp* app = UninstApp();
    if (AnyPrinterOnModel(app->m_settings.mervModules) != 0) return 0;
    CString keyName;
    keyName.Format("%s\\%s", kMervSetupKey, "MERVUser");
    CStringArray left;
    if (!DeleteUserValue(keyName, UninstallDriverName(), left)) return 0;
    // The key's default value names no user.
    for (INT_PTR i = 0; i < left.GetSize(); ++i)
        if (!left[i].IsEmpty()) return 0;
    return 1;
}

BOOL StartCompanion(CString line, WORD show, DWORD flags, LPCSTR folder, BOOL wait) {
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = show;
    PROCESS_INFORMATION process{};
    LPSTR buffer = line.GetBuffer(line.GetLength() + 1);
    BOOL started = CreateProcessA(nullptr, buffer, nullptr, nullptr, FALSE, flags, nullptr,
                                  folder && *folder ? folder : nullptr, &start, &process);
    line.ReleaseBuffer();
    if (!started) return FALSE;
    if (wait) WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}

// Removers and uninstallers run hidden and are waited for without a limit.
static BOOL RunHiddenAndWait(const CString& line) {
    return StartCompanion(line, SW_HIDE, 0, nullptr, TRUE);
}

CString JoinCompanionPath(const CString& folder, LPCSTR name) {
    CString path = folder;
    if (path.IsEmpty() || path[path.GetLength() - 1] != '\\') path += '\\';
    return path + name;
}

int RunQbxRemover() {
    CString path;
    if (!ReadProductPath(kQbxSetupKey, path)) return 0;
    return RunHiddenAndWait(QuotedCommandLine(JoinCompanionPath(path, "AuQbx.exe"), " -remove")) ? 1 : 0;
}

void RunQbxUninstaller() {
    RunQbxRemover();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQbxUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    char buffer[261] = {};
    DWORD size = 260;
    LONG read = RegQueryValueExA(key, "UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS) return;
    CString text = buffer;
    int cut = text.Find(" -f");
    if (cut <= 0) return;
    RunHiddenAndWait(QuotedCommandLine(text.Left(cut), text.Mid(cut)));
}

int RunMervRemover() {
    CString path;
    if (!ReadProductPath(kMervSetupKey, path)) return 0;
    return RunHiddenAndWait(QuotedCommandLine(JoinCompanionPath(path, "ZvqMERV.EXE"), " -remove")) ? 1 : 0;
}

static BOOL IsReadableFile(LPCSTR path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(file);
    return TRUE;
}

static void DeleteArchivedFile(LPCSTR path) {
    SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
    DeleteFileA(path);
}

void RunMervUninstaller() {
    RunMervRemover();
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    CString program = JoinCompanionPath(system, "MervUninst.EXE");
    if (!IsReadableFile(program)) {
        // The program found there is deleted after its run: a "SystemRoot" that is no text of
        // a path's length names none.
        CString root;
        if (!ReadMachineText("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", root, 260)) return;
        program = root + "\\System32\\MervUninst.EXE";
        if (!IsReadableFile(program)) return;
    }
    if (!RunHiddenAndWait(QuotedCommandLine(program, " -s"))) return;
    DeleteArchivedFile(program);
    CString ini = program.Left(program.GetLength() - 4) + ".INI";
    DeleteArchivedFile(ini);
}

// Deletes the key, and the maker's key when that has no subkeys left.
static void DeleteProductKey(LPCSTR keyName) {
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, keyName);
    HKEY maker = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMakerKeyName, 0, KEY_READ, &maker) != ERROR_SUCCESS) return;
    DWORD subkeys = 0;
    LONG r = RegQueryInfoKeyA(maker, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    RegCloseKey(maker);
    if (r == ERROR_SUCCESS && subkeys == 0) SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO");
}

// The files of the product's folder, the folder and its parent (each only when empty). "Path"
// is a value: a folder that is a drive root, a Windows, Program Files or the maker's folder, or
// a parent of one, is not emptied, and a parent is removed only where a folder could be.
static int RemoveProductFolder(const CString& path) {
    if (path.IsEmpty()) return 1;
    CString folder = CanonicalFolder(path);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(folder + "\\*.*", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            DeleteArchivedFile(folder + "\\" + found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    int result = RemoveDirectoryA(folder) ? 1 : 0;
    int slash = folder.ReverseFind('\\');
    CString parent = slash > 2 ? folder.Left(slash) : CString();
    if (!parent.IsEmpty() && CanonicalFolder(parent).GetLength() > 3) {
        char programFiles[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        CString maker = GetProgramFilesDir(programFiles, &size) ? JoinCompanionPath(programFiles, "Kavro") : CString();
        if (IsRemovableFolder(parent) || parent.CompareNoCase(CanonicalFolder(maker)) == 0) RemoveDirectoryA(parent);
    }
    return result;
}

int RemoveTrevokUser() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTrevokUserKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return 0;
    RegDeleteValueA(key, UninstallDriverName());
    DWORD values = 0;
    LONG r = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || values != 0) return 0;
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kTrevokUserKey);
    return 1;
}

// A utility's removal: 1 when it is not installed; its "Path" unreadable: 0.
static int RemoveUtility(LPCSTR keyName, bool withUsers) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
    RegCloseKey(key);
    // An empty "Path" names no folder: the product's key goes and no folder is touched.
    CString path;
    if (!ReadMachineText(keyName, "Path", path, 260, TRUE)) {
        ReportNotRemoved("companion product of", keyName, "its \"Path\" is missing or no text");
        return 0;
    }
    // Checked before anything goes: a folder that may not be emptied leaves the product whole.
    if (!path.IsEmpty() && !IsRemovableFolder(path)) {
        ReportNotRemoved("folder", path, "a \"Path\" may not name a drive root, a system folder or a parent of one");
        return 0;
    }
    if (withUsers && !RemoveTrevokUser()) return 1;
    DeleteProductKey(keyName);
    return RemoveProductFolder(path);
}

int RemoveTrevok() {
    return RemoveUtility(kTrevokKey, true);
}

int RemoveFyndle() {
    return RemoveUtility(kFyndleKey, false);
}

int RemoveInstRestoreFolder() {
    // Without a driver name the folder would be every driver's restore folder.
    CString driver = UninstallDriverName();
    if (driver.IsEmpty()) return 1;
    char programFiles[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!GetProgramFilesDir(programFiles, &size) || !programFiles[0]) return 1;
    CString restore = JoinCompanionPath(programFiles, "Kavro\\InstRestore");
    CString folder = restore + "\\" + driver;
    // The driver's own restore folder only: a name that climbs out of "InstRestore" or names
    // another folder is not emptied.
    if (!IsPlainName(driver) || !IsInsideFolder(folder, restore) || !IsRemovableFolder(folder)) {
        ReportNotRemoved("restore folder", folder, "PDL_NAME is not a plain folder name");
        return 0;
    }
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
    DeleteDirectoryTree(folder);
    RemoveDirectoryA(folder);
    RemoveDirectoryA(restore);
    return 1;
}
