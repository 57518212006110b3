// What the family installed beside its printers and drivers, removed once no family printer is
// left: the configuration file's files, the family keys, the earlier family's shared port
// monitor, the pending ".NEW" copies of 9x, the programs and help index files, the program
// group and the installed manual. Every step is silent and goes on past a failure.
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winspool.h>

#include <cstring>
#include <vector>

#include "un_family.h"
#include "uninst.h"

namespace {

// Matched without regard to case and by bare file name wherever it is compared, and loaded by full
// path from the system directory.
constexpr LPCSTR kMonitorDll = "VELK2MPA.DLL";
constexpr LPCSTR kPrintMonitorKey = "SOFTWARE\\Kavro\\ZOLT Print Monitor";
constexpr LPCSTR kMakerRootKey = "SOFTWARE\\KAVRO\\";
// Middle parts of the seven ".NEW" file names. NewFileName puts the prefix in front, so prefix
// "AB" and the first entry give "ABRPA.NEW".
constexpr LPCSTR kNewFileSuffixes[] = {"RPA", "LAA", "SWA", "SMA", "LMA", "EMA", "PTA"};
// Counts the terminating null, so the longest line or path accepted against it has 259 characters.
constexpr int kPathSize = 260;

struct FolderCode {
    LPCSTR code;
    LPCSTR under;  // after the system directory, or nullptr for the Windows directory
};
// Folder codes of "ZOLTFileConfig", compared with case.
const FolderCode kFolderCodes[] = {
    {"W32_2", "\\Spool\\Drivers\\w32x86\\2"},
    {"W32_3", "\\Spool\\Drivers\\w32x86\\3"},
    {"W32", "\\Spool\\Drivers\\w32x86"},
    {"SYS32", ""},
    {"SYS", ""},
    {"DRV", "\\Drivers"},
    {"WIN", nullptr},
};

// Stays empty when the call fails, because the buffer starts zeroed.
CString SystemDir() {
    char path[MAX_PATH] = {};
    GetSystemDirectoryA(path, MAX_PATH);
    return path;
}
CString WindowsDir() {
    char path[MAX_PATH] = {};
    GetWindowsDirectoryA(path, MAX_PATH);
    return path;
}
// True for folders as well as files; callers use it for both.
bool Exists(LPCSTR path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}
// Archive only, then delete: a read-only file would refuse the delete.
BOOL DeleteAsArchive(LPCSTR path) {
    SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
    return DeleteFileA(path);
}
// Falls back to the path as given when there is no short form or it does not fit. A result of
// MAX_PATH or more is the size the call wanted, not a length written, so the buffer must not be
// used then.
CString ShortPath(LPCSTR path) {
    char out[MAX_PATH] = {};
    DWORD got = GetShortPathNameA(path, out, MAX_PATH);
    return got && got < MAX_PATH ? CString(out) : CString(path);
}
// The files (not folders) of a folder, by full path; false when the folder cannot be listed.
bool ListFolderFiles(const CString& folder, LPCSTR pattern, CStringArray& out) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(folder + "\\" + pattern, &data);
    // A folder that exists but holds no match is a success with an empty list. The error code is
    // read before Exists runs, since that call could replace it.
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND && Exists(folder);
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        out.Add(folder + "\\" + data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return true;
}
// The names are collected before the first delete, so the search is closed by the time the folder
// changes. Subfolders are passed over, and a folder that has one therefore survives the caller's
// RemoveDirectoryA.
void DeleteFolderFiles(const CString& folder) {
    CStringArray files;
    if (!ListFolderFiles(folder, "*.*", files)) return;
    for (INT_PTR i = 0; i < files.GetSize(); ++i) DeleteAsArchive(files[i]);
}
bool KeyOpens(HKEY root, LPCSTR path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}
// Values are not counted: a key that holds values but no subkeys gives false, and so does one that
// cannot be opened or queried.
bool KeyHasSubkeys(HKEY root, LPCSTR path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0;
    LONG r = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && subkeys > 0;
}
// An empty path stays empty instead of becoming "\", which lets the folder functions below still
// test the result for emptiness.
CString WithBackslash(CString path) {
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '\\') path += '\\';
    return path;
}

// 1 when `name` is one of the family's driver names (the INI's two driver lists and PDL_NAME).
bool IsFamilyDriverName(LPCSTR name) {
    const CUninstallerApp* app = UninstApp();
    // PDL_NAME is tested first, so the driver is recognised even when neither list names it.
    if (app->m_names.m_driverName.CompareNoCase(name) == 0) return true;
    CStringArray names;
    SplitNames(app->m_settings.driverList, names);
    SplitNames(app->m_settings.oldDriverList, names);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (names[i].CompareNoCase(name) == 0) return true;
    return false;
}

// The driver (not of the family) that lists `path` among its files, or "" when none does. A
// file a record names without a folder is compared by its name alone.
CString OtherDriverListing(const CString& path, const std::vector<BYTE>& listing, DWORD count) {
    // Without a backslash ReverseFind gives -1, and Mid(0) then takes the whole string as the
    // name.
    int slash = path.ReverseFind('\\');
    CString name = path.Mid(slash + 1);
    auto names = [&](LPCSTR file) {
        if (!file || !*file) return false;
        return std::strchr(file, '\\') ? lstrcmpiA(file, path) == 0 : name.CompareNoCase(file) == 0;
    };
    // The strings in these records point into the same listing block, so the block has to outlive
    // the walk. With a count of 0 nothing is dereferenced.
    auto* drivers = reinterpret_cast<const DRIVER_INFO_3A*>(listing.data());
    for (DWORD i = 0; i < count; ++i) {
        const DRIVER_INFO_3A& d = drivers[i];
        // The family's own drivers do not protect a file, as the file is being removed along with
        // them.
        if (!d.pName || IsFamilyDriverName(d.pName)) continue;
        bool listed = names(d.pDriverPath) || names(d.pDataFile) || names(d.pConfigFile) || names(d.pHelpFile);
        // The dependent files are strings laid end to end and closed by an empty one. After
        // "A.DLL" the step is 5 + 1 = 6 characters, to the start of the next name.
        for (LPCSTR file = d.pDependentFiles; !listed && file && *file; file += std::strlen(file) + 1)
            listed = names(file);
        if (listed) return d.pName;
    }
    return CString();
}

// The installed drivers of one environment ("all": every one); false when they cannot be listed.
bool ListDrivers(LPCSTR environment, std::vector<BYTE>& listing, DWORD& count) {
    DWORD needed = 0;
    count = 0;
    LPSTR env = const_cast<LPSTR>(environment);
    // The first call has no buffer and asks for the size. It succeeds outright when there are no
    // drivers; otherwise ERROR_INSUFFICIENT_BUFFER is the expected answer, and another error means
    // the spooler cannot list them.
    if (!EnumPrinterDriversA(nullptr, env, 3, nullptr, 0, &needed, &count) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    // One byte more than needed, so the block is not empty even when no driver is installed.
    listing.assign(needed + 1, 0);
    count = 0;
    if (needed == 0) return true;
    return EnumPrinterDriversA(nullptr, env, 3, listing.data(), needed, &needed, &count) != FALSE;
}

// The installed drivers of every environment where the spooler lists them all (NT), else of the
// current one.
bool ListInstalledDrivers(int osKind, std::vector<BYTE>& listing, DWORD& count) {
    // A failed listing of all environments is not final: the call below refills the block and the
    // count for the current environment.
    if (IsNTKind(osKind) && ListDrivers("all", listing, count)) return true;
    return ListDrivers(nullptr, listing, count);
}

}  // namespace

// -------------------------------------------------------------- configuration file parts

CString GetFamilyConfigPath(int osKind) {
    // For a kind not handled below the bare system directory is returned. It cannot be opened as a
    // file, so ParseFamilyConfig gives up there and no file list is built.
    CString path = SystemDir();
    const CProductNames& n = UninstApp()->m_names;
    if (IsWin9xKind(osKind)) return path + "\\" + n.m_configFile9x;
    if (osKind == 5) return path + "\\Spool\\Drivers\\w32x86\\2\\" + n.m_configFileNT4;
    if (osKind == 6 || osKind == 10) return path + "\\Spool\\Drivers\\w32x86\\3\\" + n.m_configFile2k;
    return path;
}

bool SplitFamilyConfigLine(LPCSTR line, FamilyConfigLine& out) {
    // Cleared first, so a refused line does not leave the previous line's name or codes in the
    // result.
    out = FamilyConfigLine{};
    size_t length = std::strlen(line);
    if (length == 0 || length >= kPathSize || line[0] == ';') return false;
    // Token 0 is the file name, tokens 1 to 3 are read but not used, and tokens 4 to 6 are folder
    // codes. "AB.DLL=1,2,3,SYS32,W32_3" gives the name AB.DLL and the codes SYS32, W32_3 and an
    // empty one.
    CString tokens[7];
    int count = 0;
    for (size_t at = 0; at < length && count < 7;) {
        // A run of separators counts as one, so "a = b" and "a=b" split alike. It also means an
        // omitted field does not hold its place: the fields after it move up by one.
        size_t run = std::strspn(line + at, " =,\t");
        at += run;
        size_t word = std::strcspn(line + at, " =,\t");
        if (word == 0) break;
        tokens[count++] = CString(line + at, static_cast<int>(word));
        at += word;
    }
    // The name is later joined to a folder and the result deleted, so a name that fails
    // IsPlainName drops the whole line.
    if (count == 0 || !IsPlainName(tokens[0])) return false;
    out.name = tokens[0];
    for (int i = 0; i < 3; ++i) out.codes[i] = tokens[4 + i];
    return true;
}

CString FamilyFolderOfCode(LPCSTR code, LPCSTR systemDir, LPCSTR windowsDir) {
    for (const FolderCode& row : kFolderCodes) {
        // The whole code must match, so "W32" is not taken for "W32_2" and the order of the rows
        // does not matter.
        if (std::strcmp(row.code, code) != 0) continue;
        // An empty suffix means the system directory itself, while nullptr selects the Windows
        // directory; the two must not be mixed up in the table.
        return row.under ? CString(systemDir) + row.under : CString(windowsDir);
    }
    return CString();
}

// The section is a series of null-ended lines closed by an empty one. Each line yields one path
// for each known folder code, so a line with SYS32 and W32_3 adds the same file name under two
// folders.
void ParseFamilyConfigSection(const char* section, size_t size, LPCSTR systemDir, LPCSTR windowsDir,
                              BOOL monitorShared, CStringArray& out) {
    for (size_t at = 0; at < size && section[at];) {
        // Bounded by what is left of the section, so a last line without its null does not run
        // past the end.
        size_t length = strnlen(section + at, size - at);
        CString line(section + at, static_cast<int>(length));
        at += length + 1;
        FamilyConfigLine parsed;
        if (!SplitFamilyConfigLine(line, parsed)) continue;
        // While another driver depends on the port monitor its DLL never enters the list, so
        // DeleteFamilyFiles does not touch it.
        if (monitorShared && parsed.name.CompareNoCase(kMonitorDll) == 0) continue;
        for (const CString& code : parsed.codes) {
            if (code.IsEmpty()) continue;
            CString folder = FamilyFolderOfCode(code, systemDir, windowsDir);
            // An unknown code gives an empty folder. Going on with it would build a path from the
            // root of the current drive.
            if (folder.IsEmpty()) continue;
            CString path = folder + "\\" + parsed.name;
            if (path.GetLength() < kPathSize) out.Add(path);
        }
    }
}

// The search is case-sensitive, so the line and the names must both be in capitals already.
// "NUL=C:\ABRPA.NEW" matches the name ABRPA.NEW, while "ABRPA.NEW=X" does not.
bool IsFamilyNewFileLine(LPCSTR upperLine, const CStringArray& names) {
    for (INT_PTR i = 0; i < names.GetSize(); ++i) {
        // A name at the very first character is the line's own key, not a family rename: the
        // line stays.
        LPCSTR found = std::strstr(upperLine, names[i]);
        if (found && found != upperLine) return true;
    }
    return false;
}

int ReadWholeProfileSection(LPCSTR section, LPCSTR file, std::vector<char>& out) {
    // The buffer grows fourfold from 32767 to 131068, 524272, 2097088 and 8388352 characters. The
    // next size would pass 16777216, so the function gives up after five tries and returns -1.
    for (DWORD size = 32767; size <= (1u << 24); size *= 4) {
        out.assign(size, '\0');
        DWORD got = GetPrivateProfileSectionA(section, out.data(), size, file);
        // The call reports a section that did not fit by returning the size less 2, so a smaller
        // result is known to be whole.
        if (got < size - 2) {
            out.resize(got + 1);
            out[got] = '\0';
            return static_cast<int>(got);
        }
    }
    out.clear();
    return -1;
}

// ------------------------------------------------------------------------ the remover

CFamilyRemover::CFamilyRemover() {
    // The order matters: the path depends on the system kind, and parsing depends on the path and
    // on whether the port monitor is shared.
    m_osKind = GetOsKind();
    m_monitorShared = IsPortMonitorDllShared();
    GetFamilyConfigPath();
    ParseFamilyConfig();
}

void CFamilyRemover::GetFamilyConfigPath() {
    m_configPath = ::GetFamilyConfigPath(m_osKind);
}

// The flag m_configRead is set at the very end. Each early return leaves it and the file list as
// they were, and without the flag DeleteFamilyFiles does nothing.
void CFamilyRemover::ParseFamilyConfig() {
    HANDLE file = CreateFileA(m_configPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    if (size == INVALID_FILE_SIZE || size == 0) return;
    // The section is never longer than the file that holds it.
    std::vector<char> section(size + 1, '\0');
    DWORD got = GetPrivateProfileSectionA("ZOLTFileConfig", section.data(), size + 1, m_configPath);
    // The buffer is size + 1, and a result of buffer less 2 marks a cut section: for a 500-byte
    // file the buffer is 501 and 499 is refused. A partial list is not used.
    if (got == 0 || got == size + 1 - 2) return;
    m_files.RemoveAll();
    ParseFamilyConfigSection(section.data(), got, SystemDir(), WindowsDir(), m_monitorShared, m_files);
    m_configRead = 1;
}

// The text is "0.00" when the file, the section or the entry is missing.
void CFamilyRemover::ReadAboutVersion(CString& out) const {
    char text[kPathSize] = {};
    GetPrivateProfileStringA("VersionInfo", "AboutDLGVersion", "0.00", text, sizeof text, m_configPath);
    out = text;
}

void CFamilyRemover::DeleteUninstallEntry() {
    CString key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + UninstApp()->m_names.m_driverName;
    // An empty driver name would leave the path of the Uninstall key shared by all programs. A
    // missing entry ends the step quietly, before the name check that reports.
    if (UninstApp()->m_names.m_driverName.IsEmpty() || !KeyOpens(HKEY_LOCAL_MACHINE, key)) return;
    if (!IsPlainName(UninstApp()->m_names.m_driverName)) {
        ReportNotRemoved("uninstall entry", key, "PDL_NAME is not a plain key name");
        return;
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}

void CFamilyRemover::DeleteFamilyKey() {
    const CString& key = UninstApp()->m_names.m_familyKey;
    // An empty prefix or a missing key ends the step here, ahead of a delete that takes every
    // subkey with it.
    if (UninstApp()->m_names.m_prefix.IsEmpty() || !KeyOpens(HKEY_LOCAL_MACHINE, key)) return;
    DeleteKeyTree(HKEY_LOCAL_MACHINE, key);
}

// Lets the port monitor DLL undo its own set-up. The DLL must still be on disk, so this has to run
// before DeleteFamilyFiles, whose list may contain it.
void CFamilyRemover::CallPMUninstall() {
    if (!IsNTKind(m_osKind) || m_monitorShared) return;
    HMODULE library = LoadLibraryA(SystemDir() + "\\" + kMonitorDll);
    if (!library) return;
    using PMUninstallProc = BOOL(WINAPI*)();
    // A DLL without this export is simply unloaded again. Unloading also matters for the later
    // delete, since a DLL mapped into this process cannot be deleted.
    if (auto call = reinterpret_cast<PMUninstallProc>(GetProcAddress(library, "PMUninstall"))) call();
    FreeLibrary(library);
}

void CFamilyRemover::DeletePrintMonitorKey() {
    if (!IsNTKind(m_osKind) || m_monitorShared || !KeyOpens(HKEY_LOCAL_MACHINE, kPrintMonitorKey)) return;
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kPrintMonitorKey);
}

void CFamilyRemover::DeleteEmptyMakerKey() {
    // The print monitor key lies under this one, as key names ignore case. DeletePrintMonitorKey
    // must therefore come first, or its key keeps this one alive.
    if (!KeyHasSubkeys(HKEY_LOCAL_MACHINE, kMakerRootKey)) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerRootKey);
}

void CFamilyRemover::DeleteFamilyMonitorKey() {
    const CString& monitor = UninstApp()->m_names.m_monitorName;
    if (UninstApp()->m_names.m_prefix.IsEmpty()) return;
    CString key = "System\\CurrentControlSet\\Control\\Print\\Monitors\\" + monitor;
    if (KeyOpens(HKEY_LOCAL_MACHINE, key)) DeleteKeyTree(HKEY_LOCAL_MACHINE, key);
}

void CFamilyRemover::DeleteFamilyFiles() {
    if (!m_configRead) return;
    // The list is used once: a second call returns at the test above.
    m_configRead = 0;
    // Restarting the spooler makes it let go of driver files it has loaded. It must be running
    // again before the drivers are listed below, because that listing is answered by the spooler;
    // hence up to 24 attempts to start it.
    if (IsNTKind(m_osKind)) {
        SaveSpoolerDependents();
        NetStopService("SPOOLER");
        for (int attempt = 0; attempt < 24; ++attempt)
            if (NetStartService("SPOOLER")) break;
    }
    const CProductNames& n = UninstApp()->m_names;
    CString statusLib, messageLib;
    // Picks the two library names that belong to this system kind. A kind outside the three
    // branches leaves the function without deleting a file.
    if (m_osKind == 6 || m_osKind == 10) {
        statusLib = n.m_statusLib2k;
        messageLib = n.m_messageLib2k;
    } else if (m_osKind == 5) {
        statusLib = n.m_statusLibNT4;
        messageLib = n.m_messageLibNT4;
    } else if (IsWin9xKind(m_osKind)) {
        statusLib = n.m_statusLib9x;
        messageLib = n.m_messageLib9x;
    } else {
        return;
    }
    const CString windows = WindowsDir();
    // A file another installed driver still lists is that driver's too: it stays. Drivers that
    // cannot be listed count as listing nothing, as in the driver removal's own in-use tests.
    std::vector<BYTE> drivers;
    DWORD driverCount = 0;
    if (!ListInstalledDrivers(m_osKind, drivers, driverCount)) driverCount = 0;
    for (INT_PTR i = 0; i < m_files.GetSize(); ++i) {
        const CString& path = m_files[i];
        if (path.IsEmpty()) continue;
        CString user = OtherDriverListing(path, drivers, driverCount);
        if (!user.IsEmpty()) {
            ReportKept("family file", path, "the driver \"" + user + "\" still lists it");
            continue;
        }
        // Clears the read-only bit and keeps the others: 0x21 (archive and read-only) becomes
        // 0x20. A missing file gives INVALID_FILE_ATTRIBUTES and is left to the test below.
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
        // The status and message libraries are held by every running status window: they go
        // at the next start of Windows.
        bool heldLibrary = (!statusLib.IsEmpty() && path.Find(statusLib) >= 0) ||
                           (!messageLib.IsEmpty() && path.Find(messageLib) >= 0);
        // A held library skips the delete attempt and goes straight to the deferred removal. For
        // the rest, a file that is already absent counts as done.
        if (!heldLibrary && (DeleteFileA(path) || !Exists(path))) continue;
        if (IsWin9xKind(m_osKind)) {
            // Windows 9x deletes a file renamed to NUL in WININIT.INI at its next start. That
            // stage does not know long names, hence the short path.
            AddWininitRename("NUL", ShortPath(path));
            continue;
        }
        CString temporary;
        // The list index keeps the names apart within a run: entry 3 becomes UNINSTAL.tmp3 in the
        // Windows directory.
        temporary.Format("%s\\UNINSTAL.tmp%d", (LPCSTR)windows, static_cast<int>(i));
        // A leftover from an earlier run has to go first, since the move below does not replace an
        // existing file.
        if (Exists(temporary)) {
            SetFileAttributesA(temporary, FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(temporary);
        }
        // A loaded file can often be renamed although it cannot be deleted. Moving it frees its
        // original name at once, and the renamed file goes at the next start of Windows. If the
        // move fails, nothing is scheduled and the file stays.
        if (MoveFileExA(path, temporary, MOVEFILE_COPY_ALLOWED))
            MoveFileExA(temporary, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
}

// The index must lie within kNewFileSuffixes; it is not checked here. The capitals are what
// IsFamilyNewFileLine relies on.
CString CFamilyRemover::NewFileName(int index) const {
    CString name;
    name.Format("%s%s.NEW", (LPCSTR)UninstApp()->m_names.m_prefix, kNewFileSuffixes[index]);
    name.MakeUpper();
    return name;
}

void CFamilyRemover::CleanWininitNewEntries9x() {
    if (!IsWin9xKind(m_osKind) || UninstApp()->m_names.m_prefix.IsEmpty()) return;
    CString file = WindowsDir() + "\\WININIT.INI";
    std::vector<char> section;
    // A section that cannot be read whole is left as it is: writing back a part would lose
    // the pending renames of other programs.
    int got = ReadWholeProfileSection("RENAME", file, section);
    // Covers both an unreadable section (-1) and an empty or missing one (0); the file is not
    // written in either case.
    if (got <= 0) return;
    // Clears a read-only attribute that would make the writes below fail.
    SetFileAttributesA(file, FILE_ATTRIBUTE_ARCHIVE);
    CStringArray names;
    for (int i = 0; i < static_cast<int>(std::size(kNewFileSuffixes)); ++i) names.Add(NewFileName(i));
    std::vector<char> kept;
    for (size_t at = 0; at < static_cast<size_t>(got) && section[at];) {
        size_t length = std::strlen(&section[at]);
        CString line(&section[at], static_cast<int>(length));
        at += length + 1;
        // Leading blanks go before matching. Otherwise a name that opens the line would sit past
        // the first character and be taken for a family rename.
        line.TrimLeft(" \t");
        if (line.IsEmpty()) continue;
        // The capitals serve the comparison alone; a kept line is written back in its own case.
        CString upper = line;
        upper.MakeUpper();
        if (IsFamilyNewFileLine(upper, names)) continue;
        kept.insert(kept.end(), static_cast<LPCSTR>(line), static_cast<LPCSTR>(line) + line.GetLength());
        kept.push_back('\0');
    }
    kept.push_back('\0');
    // The section block must end with two nulls. Kept lines bring their own, but with none left a
    // second one has to be added.
    if (kept.size() == 1) kept.push_back('\0');
    // The old section is removed whole, then the kept lines are written. The last call, with three
    // null arguments, makes Windows 9x flush its cached copy of the file to disk.
    WritePrivateProfileStringA("RENAME", nullptr, nullptr, file);
    WritePrivateProfileSectionA("RENAME", kept.data(), file);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
}

// Deletes the files named by the same seven names whose pending renames CleanWininitNewEntries9x
// drops.
void CFamilyRemover::DeleteNewFiles9x() {
    if (!IsWin9xKind(m_osKind) || UninstApp()->m_names.m_prefix.IsEmpty()) return;
    CString system = SystemDir();
    for (int i = 0; i < static_cast<int>(std::size(kNewFileSuffixes)); ++i)
        DeleteAsArchive(system + "\\" + NewFileName(i));
}

void CFamilyRemover::DeleteFamilyProgramsAndHelp() {
    const CString& prefix = UninstApp()->m_names.m_prefix;
    if (prefix.IsEmpty()) return;
    CString system = SystemDir();
    if (IsWin9xKind(m_osKind)) {
        for (LPCSTR program : {"LAA.EXE", "RPA.EXE", "SWA.EXE"}) {
            CString path = system + "\\" + prefix + program;
            if (!Exists(path)) continue;
            // A program that is still running refuses the delete and is removed at the next start
            // instead.
            if (!DeleteAsArchive(path)) AddWininitRename("NUL", ShortPath(path));
        }
    } else if (IsNTKind(m_osKind)) {
        CString index = WindowsDir() + "\\HELP\\" + prefix + ".FTS";
        if (Exists(index) && !DeleteAsArchive(index)) MoveFileExA(index, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    // Windows Help keeps its .GID file beside the help file, so the folder follows the place where
    // each system keeps the driver's files. The file may well not exist, and the result is
    // ignored.
    CString folder = IsWin9xKind(m_osKind) ? system : system + "\\Spool\\Drivers\\w32x86\\3";
    DeleteAsArchive(folder + "\\" + prefix + ".GID");
}

void CFamilyRemover::DeleteHelpSideFiles(LPCSTR path) {
    // The help index files go as the driver removal deletes them.
    ::DeleteHelpSideFiles(path);
}

int CFamilyRemover::DeleteKeyTree(HKEY root, LPCSTR path) {
    // The shell's tree delete where the edition's shell has it; the walk below finishes
    // whatever is left.
    if (HMODULE shlwapi = LoadLibraryA("SHLWAPI.DLL")) {
        using ShDeleteKeyProc = LONG(WINAPI*)(HKEY, LPCSTR);
        // Looked up at run time, so the uninstaller still starts where the export is missing.
        if (auto shDeleteKey = reinterpret_cast<ShDeleteKeyProc>(GetProcAddress(shlwapi, "SHDeleteKeyA")))
            shDeleteKey(root, path);
        FreeLibrary(shlwapi);
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD subkeys = 0, longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longest, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return 0;
    }
    // A key without subkeys can be deleted directly. On NT RegDeleteKeyA refuses a key that still
    // has some, which is why the walk below clears the children first.
    if (subkeys == 0) {
        RegCloseKey(key);
        return RegDeleteKeyA(root, path) == ERROR_SUCCESS ? 1 : 0;
    }
    // The reported longest name leaves out the terminating null, so the buffer needs room beyond
    // it.
    std::vector<char> name(longest + 2);
    // Goes from the last subkey to the first, because deleting one moves those after it down. With
    // three subkeys the order is 2, 1, 0, and no index still to come changes its meaning.
    for (DWORD index = subkeys; index-- > 0;) {
        DWORD size = static_cast<DWORD>(name.size());
        LONG r = RegEnumKeyExA(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) continue;
        if (r != ERROR_SUCCESS || !DeleteKeyTree(root, CString(path) + "\\" + name.data())) {
            RegCloseKey(key);
            return 0;
        }
    }
    RegCloseKey(key);
    RegDeleteKeyA(root, path);
    return 1;
}

// Returns 1 when a driver other than PDL_NAME depends on the port monitor DLL. A failed listing
// also counts as shared, so that in doubt the DLL and its key are kept. On 9x the answer is 0
// without looking.
int CFamilyRemover::IsPortMonitorDllShared() {
    if (IsWin9xKind(GetOsKind())) return 0;
    DWORD needed = 0, count = 0;
    if (!EnumPrinterDriversA(nullptr, nullptr, 3, nullptr, 0, &needed, &count) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return 1;
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (needed && !EnumPrinterDriversA(nullptr, nullptr, 3, buffer.data(), needed, &needed, &count)) return 1;
    const CString& family = UninstApp()->m_names.m_driverName;
    auto* drivers = reinterpret_cast<DRIVER_INFO_3A*>(buffer.data());
    for (DWORD i = 0; needed && i < count; ++i) {
        if (!drivers[i].pName || family.CompareNoCase(drivers[i].pName) == 0 || !drivers[i].pDependentFiles)
            continue;
        for (LPCSTR file = drivers[i].pDependentFiles; *file; file += std::strlen(file) + 1) {
            // Dependent files may come with or without a folder, so the part after the last
            // backslash is compared.
            LPCSTR slash = std::strrchr(file, '\\');
            if (lstrcmpiA(slash ? slash + 1 : file, kMonitorDll) == 0) return 1;
        }
    }
    return 0;
}

void CFamilyRemover::DeleteProgramGroup() {
    const CString& driver = UninstApp()->m_names.m_driverName;
    // The group is a folder named after the driver; a name that is not a plain folder name
    // could reach another folder.
    if (driver.IsEmpty()) return;
    if (!IsPlainName(driver)) {
        ReportNotRemoved("program group", driver, "PDL_NAME is not a plain folder name");
        return;
    }
    // NT keeps the group in the programs folder common to all users, 9x in the user's own. The
    // returned string is owned here and freed once copied.
    LPSTR programs = GetSpecialFolderPath(IsNTKind(m_osKind) ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
    if (!programs) return;
    CString group = CString(programs) + "\\" + driver;
    CoTaskMemFree(programs);
    if (!Exists(group)) return;
    DeleteFolderFiles(group);
    // Succeeds only on an empty folder, so a group with a subfolder or a file that would not go
    // stays.
    RemoveDirectoryA(group);
}

int ReadMachineString(LPCSTR keyPath, LPCSTR name, CString& out) {
    // A value of another type or longer than a path counts as missing.
    return ReadMachineText(keyPath, name, out, MAX_PATH - 1) ? 1 : 0;
}

int GetProgramFilesFolder(CString& out) {
    out.Empty();
    // Both DLLs must report at least 0x50000 before the shell is asked for the folder; otherwise
    // the path comes from the registry.
    if (GetDllVersion("Shell32.dll") < 0x50000 || GetDllVersion("Shlwapi.dll") < 0x50000) {
        ReadMachineString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", out);
    } else {
        char value[MAX_PATH] = {};
        if (GetShellFolderPath(CSIDL_PROGRAM_FILES, value)) out = value;
    }
    // A folder that was not found is still empty after this, so the return value can be taken from
    // the text.
    out = WithBackslash(out);
    return out.IsEmpty() ? 0 : 1;
}

int GetCommonDesktopFolder(CString& out) {
    out.Empty();
    if (IsWin9xKind(GetOsKind())) {
        ReadMachineString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", "Common Desktop",
                          out);
    } else {
        char value[MAX_PATH] = {};
        if (GetShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY, value)) out = value;
    }
    out = WithBackslash(out);
    return out.IsEmpty() ? 0 : 1;
}

void CFamilyRemover::DeleteManualShortcuts() {
    const CProductNames& n = UninstApp()->m_names;
    // All three names are needed to form the one path that a shortcut must point to. Names that
    // are not plain end the step silently; DeleteManualFolder reports its two.
    if (n.m_manualModelDir.IsEmpty() || n.m_manualInstallDir.IsEmpty() || n.m_manualIndexFile.IsEmpty()) return;
    if (!IsPlainName(n.m_manualModelDir) || !IsPlainName(n.m_manualInstallDir) || !IsPlainName(n.m_manualIndexFile))
        return;
    CString programFiles, desktop;
    if (!GetProgramFilesFolder(programFiles) || !GetCommonDesktopFolder(desktop)) return;
    CString target =
        programFiles + "Kavro\\" + n.m_manualModelDir + "\\" + n.m_manualInstallDir + "\\" + n.m_manualIndexFile;
    DeleteShortcutsToTarget(desktop, target);
}

void CFamilyRemover::DeleteManualFolder() {
    const CProductNames& n = UninstApp()->m_names;
    // With a part empty, the path built below would name a parent folder instead of the manual's
    // own.
    if (n.m_manualModelDir.IsEmpty() || n.m_manualInstallDir.IsEmpty()) return;
    if (!IsPlainName(n.m_manualModelDir) || !IsPlainName(n.m_manualInstallDir)) {
        ReportNotRemoved("manual folder", n.m_manualModelDir + "\\" + n.m_manualInstallDir,
                         "ModelDir and InstallDir must be plain folder names");
        return;
    }
    CString programFiles;
    if (!GetProgramFilesFolder(programFiles)) return;
    CString model = programFiles + "Kavro\\" + n.m_manualModelDir;
    CString manual = model + "\\" + n.m_manualInstallDir;
    if (!Exists(manual)) return;
    DeleteFolderFiles(manual);
    RemoveDirectoryA(manual);
    // Goes only if nothing else is left in it, so another manual installed under the same model
    // folder keeps it.
    RemoveDirectoryA(model);
}

void CFamilyRemover::DeleteShortcutsToTarget(LPCSTR folder, LPCSTR target) {
    if (!folder || !*folder || !target || !*target) return;
    CString base = folder;
    // ListFolderFiles adds its own backslash, so "C:\Desktop\" is cut to "C:\Desktop" first.
    if (base[base.GetLength() - 1] == '\\') base = base.Left(base.GetLength() - 1);
    CStringArray links;
    if (!ListFolderFiles(base, "*.lnk", links)) return;
    HRESULT init = CoInitialize(nullptr);
    for (INT_PTR i = 0; i < links.GetSize(); ++i) {
        char resolved[MAX_PATH] = {};
        // The whole target path must match, apart from case. A shortcut that cannot be resolved is
        // left alone.
        if (SUCCEEDED(ResolveShortcutTarget(links[i], nullptr, resolved)) && lstrcmpiA(resolved, target) == 0)
            DeleteAsArchive(links[i]);
    }
    // Only a successful CoInitialize is balanced, which includes the case where COM was already
    // initialised on this thread. A failed one, as with a different threading model, must not be.
    if (SUCCEEDED(init)) CoUninitialize();
}
