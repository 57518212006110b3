// The files a deleted driver leaves behind: copies in its environment's driver folder, its
// version folder and the colour folder, and on Windows 2000 and XP the folder named after its
// hardware ID. Every file another installed driver still lists is spared.
#include <stdexcept>
#include <vector>

#include "uninst.h"

// ------------------------------------------------------------------------------- helpers

CString FileNamePart(LPCSTR path) {
    // Without a backslash ReverseFind gives -1, so Mid starts at 0 and returns the whole text:
    // "C:\d\x.dll" and "x.dll" both give "x.dll". Null gives an empty string.
    CString text = path ? path : "";
    return text.Mid(text.ReverseFind('\\') + 1);
}

// Returns 1 when the file is gone and also when it was missing, denied or in use; only other
// errors give 0. A result of 1 therefore does not prove that the file was deleted.
int DeleteFileLeniently(LPCSTR path) {
    // DeleteFile refuses a read-only file, so the attributes are reset first.
    SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
    if (DeleteFileA(path)) return 1;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED ||
                   error == ERROR_SHARING_VIOLATION
               ? 1
               : 0;
}

// For a help file, removes the .GID beside it and the .FTS in the system's help place. On an NT
// kind "C:\d\3\ab.hlp" leads to "C:\d\3\ab.GID" and "ab.FTS" in the HELP folder under Windows.
// Other files are ignored, and so are failed deletions.
void DeleteHelpSideFiles(LPCSTR path) {
    CString file = path ? path : "";
    if (file.GetLength() < 3 || file.Right(3).CompareNoCase("HLP") != 0) return;
    int slash = file.ReverseFind('\\');
    CString folder = file.Left(slash < 0 ? 0 : slash);
    CString base = file.Mid(slash + 1);
    int dot = base.ReverseFind('.');
    if (dot >= 0) base = base.Left(dot);
    CString gid = folder + "\\" + base + ".GID";
    SetFileAttributesA(gid, FILE_ATTRIBUTE_ARCHIVE);
    DeleteFileA(gid);
    char where[MAX_PATH] = {};
    if (IsWin9xKind(GetOsKind())) {
        GetSystemDirectoryA(where, MAX_PATH);
    } else {
        GetWindowsDirectoryA(where, MAX_PATH);
        lstrcatA(where, "\\HELP");
    }
    CString fts = CString(where) + "\\" + base + ".FTS";
    SetFileAttributesA(fts, FILE_ATTRIBUTE_ARCHIVE);
    DeleteFileA(fts);
}

// Looks only at the last three characters, in any case, so it works on a bare name and on a full
// path.
static bool IsProfileFile(const CString& name) {
    return name.GetLength() >= 3 && (name.Right(3).CompareNoCase("ICC") == 0 || name.Right(3).CompareNoCase("PRF") == 0);
}

CString JoinPath(LPCSTR directory, LPCSTR name) {
    CString path = directory;
    // The empty test comes first because the index of the last character would otherwise be -1. A
    // folder that already ends in a backslash, such as "C:\", does not get a second one.
    if (path.IsEmpty() || path[path.GetLength() - 1] != '\\') path += '\\';
    return path + name;
}

// The records point into the listing's own block, so the listing must outlive every pointer taken
// from it. Callers must test listed: a failed call and a system without drivers both have a count
// of 0.
DriverListing ListDrivers(LPCSTR environment, DWORD level) {
    DriverListing listing;
    DWORD needed = 0;
    if (!EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), level, nullptr, 0, &needed, &listing.count) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        listing.count = 0;
        return listing;
    }
    try {
        // The extra 256 bytes leave room for the list to grow a little between the two calls.
        // Running out of memory is answered as a failed listing.
        listing.block.assign(needed + 256, 0);
    } catch (const std::bad_alloc&) {
        listing.count = 0;
        return listing;
    }
    listing.listed = EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), level, listing.block.data(),
                                         static_cast<DWORD>(listing.block.size()), &needed, &listing.count) != FALSE;
    if (!listing.listed) listing.count = 0;
    return listing;
}

// Every file a driver record lists: its dependent files (none reaching past the block), then its
// configuration, data, driver and help files.
static void RecordFiles(const DRIVER_INFO_3A& driver, const BYTE* blockEnd, CStringArray& out) {
    if (LPCSTR name = driver.pDependentFiles) {
        while (name < reinterpret_cast<LPCSTR>(blockEnd) && *name) {
            // The dependent files are zero-terminated names in a row, closed by an empty one:
            // "a.dll", "b.hlp", "" adds two. If no terminator is found within the room left, the
            // name is cut off by the block's end and is not added.
            size_t room = static_cast<size_t>(reinterpret_cast<LPCSTR>(blockEnd) - name);
            size_t length = strnlen(name, room);
            if (length == room) break;
            out.Add(name);
            name += length + 1;
        }
    }
    for (LPCSTR file : {driver.pConfigFile, driver.pDataFile, driver.pDriverPath, driver.pHelpFile})
        if (file && *file) out.Add(file);
}

// 1 when a driver of the listing other than `skip` lists the file (by its name part); a failed
// listing answers "used", so that no file goes on a guess.
static int ListedByOtherDriver(LPCSTR environment, LPCSTR file, LPCSTR skip) {
    DriverListing listing = ListDrivers(environment, 3);
    if (!listing.listed) return 1;
    const CString name = FileNamePart(file);
    const BYTE* end = listing.End();
    auto* drivers = reinterpret_cast<const DRIVER_INFO_3A*>(listing.block.data());
    for (DWORD i = 0; i < listing.count; ++i) {
        // Records with the skipped name do not count as another driver. When skip is null, every
        // listed record counts.
        if (skip && drivers[i].pName && lstrcmpiA(drivers[i].pName, skip) == 0) continue;
        CStringArray files;
        RecordFiles(drivers[i], end, files);
        for (INT_PTR f = 0; f < files.GetSize(); ++f)
            if (FileNamePart(files[f]).CompareNoCase(name) == 0) return 1;
    }
    return 0;
}

// Null for the driver makes every installed driver count, so a driver whose own files are to go
// must be off the spooler's list by then, or its own record would spare them.
int IsFileUsedByOtherDriver(LPCSTR file, LPCSTR driver) {
    return ListedByOtherDriver(nullptr, file, driver);
}

// Searches the record's own environment and leaves out records of the same name. Each call lists
// the drivers again, so the answer reflects what is installed at that moment.
int IsDependentFileShared(LPCSTR file, const DRIVER_INFO_3A* record) {
    return ListedByOtherDriver(record->pEnvironment, file, record->pName);
}

// -------------------------------------------------------------------------- the file set

CDriverFileSet::CDriverFileSet(LPCSTR driverName, int index) {
    // The result is dropped here. A caller that must tell a failed listing from a driver that is
    // not installed has to call FillDriverFileSet itself.
    FillDriverFileSet(driverName, index);
}

// Splits the drivers of one environment into the named driver's files and everybody else's, which
// the deletion later compares. A failed listing returns 0 before anything is cleared, so an
// earlier content survives it.
int CDriverFileSet::FillDriverFileSet(LPCSTR driverName, int index) {
    char environment[64] = {};
    DWORD version = static_cast<DWORD>(GetEnvironmentName(index, environment, sizeof environment));
    DriverListing listing = ListDrivers(environment, 3);
    if (!listing.listed) return 0;
    ownFiles.RemoveAll();
    otherFiles.RemoveAll();
    monitorNames.RemoveAll();
    driverNames.RemoveAll();
    driverPath.Empty();
    ownIndex = -1;
    const BYTE* end = listing.End();
    auto* drivers = reinterpret_cast<const DRIVER_INFO_3A*>(listing.block.data());
    for (DWORD i = 0; i < listing.count; ++i) {
        const DRIVER_INFO_3A& d = drivers[i];
        // Index -1 takes the records of every version; any other index takes only those of the
        // version that GetEnvironmentName returned.
        if (index != -1 && d.cVersion != version) continue;
        // Both lists get one entry per accepted record, with an empty string for a missing name,
        // so one position serves both: if the named driver is the third accepted, ownIndex is 2.
        monitorNames.Add(d.pMonitorName ? d.pMonitorName : "");
        driverNames.Add(d.pName ? d.pName : "");
        if (driverName && *driverName && d.pName && lstrcmpiA(d.pName, driverName) == 0) {
            ownIndex = static_cast<int>(driverNames.GetSize()) - 1;
            RecordFiles(d, end, ownFiles);
            // Cut to 259 characters, so that with its terminator it fits a MAX_PATH buffer.
            driverPath = CString(d.pDriverPath ? d.pDriverPath : "").Left(MAX_PATH - 1);
        } else {
            RecordFiles(d, end, otherFiles);
        }
    }
    return listing.listed ? 1 : 0;
}

CString CDriverFileSet::GetDriverName(int position) const {
    if (position < 0 || position >= GetDriverCount()) throw std::out_of_range("driver position");
    return driverNames[position];
}

// Throws when the named driver was not found, whereas IsMonitorShared answers 0 in that case.
CString CDriverFileSet::GetOwnMonitorName() const {
    if (ownIndex < 0 || ownIndex >= monitorNames.GetSize()) throw std::out_of_range("driver not listed");
    return monitorNames[ownIndex];
}

int CDriverFileSet::IsMonitorShared() const {
    if (ownIndex < 0 || ownIndex >= monitorNames.GetSize()) return 0;
    // The driver's own position is left out, since its monitor name would match itself.
    for (INT_PTR i = 0; i < monitorNames.GetSize(); ++i)
        if (i != ownIndex && monitorNames[i].CompareNoCase(monitorNames[ownIndex]) == 0) return 1;
    return 0;
}

// Compares the whole listed text, not just the name part. That works because FillDriverFileSet
// takes both lists from the same listing.
int CDriverFileSet::IsFileUsedByOthers(LPCSTR file) const {
    for (INT_PTR i = 0; i < otherFiles.GetSize(); ++i)
        if (otherFiles[i].CompareNoCase(file) == 0) return 1;
    return 0;
}

// Works from the lists that FillDriverFileSet gathered, so they must be filled before the driver's
// record is deleted, and the index should be the same one, because it decides the version folder.
// When the driver folder is unknown it returns 1 and deletes nothing.
int CDriverFileSet::DeleteDriverFileSetFiles(int index) {
    char environment[64] = {};
    int version = GetEnvironmentName(index, environment, sizeof environment);
    char directory[MAX_PATH] = {};
    if (!GetDriverDirectory(environment, directory) || !directory[0]) return 1;
    CString versionFolder;
    versionFolder.Format("%s\\%d", directory, version);
    int result = 1;
    for (INT_PTR i = 0; i < ownFiles.GetSize(); ++i) {
        if (IsFileUsedByOthers(ownFiles[i])) continue;
        CString name = FileNamePart(ownFiles[i]);
        result = DeleteFileLeniently(JoinPath(directory, name));
        // The same name can lie in the driver folder itself and in its version folder: for version
        // 3, "x.dll" and "3\x.dll" are both tried.
        CString inVersion = JoinPath(versionFolder, name);
        DeleteFileLeniently(inVersion);
        DeleteHelpSideFiles(inVersion);
        // A colour profile can also have copies in the COLOR folder under either place. The
        // association values are removed for the copy under the driver folder.
        if (IsProfileFile(name)) {
            DeleteFileLeniently(JoinPath(versionFolder + "\\COLOR", name));
            CString colour = JoinPath(CString(directory) + "\\COLOR", name);
            DeleteFileLeniently(colour);
            DeleteIcmAssociationValues(colour);
        }
    }
    return result;
}

// Answers 0 at once outside the 9x kinds. On those, a driver folder that cannot be found counts as
// locked, so the doubtful case holds the caller back.
int CDriverFileSet::IsDriverFileSetLocked9x(int index) {
    CUninstallerApp* app = UninstApp();
    if (!IsWin9xKind(GetOsKind())) return 0;
    char environment[64] = {};
    GetEnvironmentName(index, environment, sizeof environment);
    char directory[MAX_PATH] = {};
    if (!GetDriverDirectory(environment, directory) || !directory[0]) return 1;
    for (INT_PTR i = 0; i < ownFiles.GetSize(); ++i) {
        CString name = FileNamePart(ownFiles[i]);
        bool family = false;
        // The spooler and the status programs always hold the family's libraries open.
        if (app)
            for (const CString& library : app->m_names.m_familyLibraries)
                family = family || (!library.IsEmpty() && library.CompareNoCase(name) == 0);
        if (family) continue;
        // Opening with no sharing fails while anyone else has the file open, which is how a lock
        // is noticed. Only a sharing violation counts; a missing file does not. The handle is
        // closed at once so that the probe itself does not hold the file.
        HANDLE file =
            CreateFileA(JoinPath(directory, name), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
            return 1;
        }
    }
    return 0;
}

// --------------------------------------------------------------- files of one driver record

int DeleteDriverFilesNT(const DRIVER_INFO_3A* record) {
    if (!record) return 0;
    const int kind = GetOsKind();
    int result = 1;
    char directory[MAX_PATH] = {};
    if (!GetDriverDirectory(record->pEnvironment, directory)) directory[0] = '\0';
    CStringArray files;
    // This walk stops only at an empty name, so the record's dependent list must be properly
    // closed. The names are copied before any file is touched.
    for (LPCSTR name = record->pDependentFiles; name && *name; name += lstrlenA(name) + 1) files.Add(name);
    for (LPCSTR file : {record->pConfigFile, record->pDataFile, record->pHelpFile, record->pDriverPath})
        if (file && *file) files.Add(file);
    CString versionFolder;
    // Version 1024 is mapped to folder 0; other versions use their own number, so version 3 gives
    // a path ending in "\3".
    versionFolder.Format("%s\\%lu", directory, record->cVersion == 1024 ? 0UL : static_cast<unsigned long>(record->cVersion));
    for (INT_PTR i = 0; i < files.GetSize(); ++i) {
        if (IsDependentFileShared(files[i], record)) continue;
        CString name = FileNamePart(files[i]);
        CString last = JoinPath(directory, name);
        result = DeleteFileLeniently(last);
        DeleteHelpSideFiles(last);
        if (IsNTKind(kind)) {
            // From here on the variable names the version folder's copy. On an NT kind the
            // association values below are therefore removed for that path, and on a 9x kind for
            // the one in the driver folder.
            last = JoinPath(versionFolder, name);
            DeleteFileLeniently(last);
            DeleteHelpSideFiles(last);
        }
        if (IsProfileFile(last)) {
            if (IsWin9xKind(kind)) DeleteFileLeniently(JoinPath(CString(directory) + "\\COLOR", name));
            DeleteIcmAssociationValues(last);
        }
    }
    return result;
}

// Deletes the files of a closed run of names. Missing, denied and locked files are passed over,
// but any other error returns 0 at once and leaves the names after it untouched.
int DeleteDependentFiles9x(LPCSTR list) {
    if (!list) return 0;
    char directory[MAX_PATH] = {};
    GetDefaultDriverDirectory(directory);
    const CString folder = directory;
    for (LPCSTR name = list; *name; name += lstrlenA(name) + 1) {
        CString path = name;
        // A name that does not begin with the driver folder is redirected into it by its last
        // part, so a bare "x.dll" becomes the driver folder's "x.dll".
        if (path.Left(folder.GetLength()).CompareNoCase(folder) != 0) path = JoinPath(folder, FileNamePart(name));
        if (IsFileUsedByOtherDriver(name, nullptr)) continue;
        SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
        if (DeleteFileA(path)) {
            if (IsProfileFile(path)) DeleteIcmAssociationValues(path);
            continue;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_ACCESS_DENIED &&
            error != ERROR_SHARING_VIOLATION)
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------- hardware-ID folders

void NormalizeHardwareId(CString& text) {
    // The part after the last backslash is kept and five characters become underscores:
    // "USBPRINT\ab-cd (x)" gives "ab_cd__x_". The cut comes first, so no backslash is left in the
    // result.
    text = text.Mid(text.ReverseFind('\\') + 1);
    for (char c : {'-', ' ', '/', '(', ')'}) text.Replace(c, '_');
}

// A normalised hardware ID that could climb out of the driver folder or name a drive names no
// folder at all.
static bool NamesFolder(const CString& name) {
    // The slash tests matter for CleanFolder, which receives its name from the caller and does not
    // normalise it first.
    return !name.IsEmpty() && name != "." && name != ".." && name.Find(':') < 0 && name.Find('\\') < 0 &&
           name.Find('/') < 0;
}

// The folder name of a level-6 driver record; empty when it has none.
static CString FolderOf(const DRIVER_INFO_6A& driver) {
    CString folder = driver.pszHardwareID ? driver.pszHardwareID : "";
    if (folder.IsEmpty()) return folder;
    NormalizeHardwareId(folder);
    // An unusable name becomes empty, so callers need a single test for a record without a folder.
    if (!NamesFolder(folder)) folder.Empty();
    return folder;
}

// The names of a level-6 record's files, in the order the folder clean-up compares them.
static void FolderFileNames(const DRIVER_INFO_6A& driver, const BYTE* blockEnd, CStringArray& out) {
    DRIVER_INFO_3A base{};
    // Only the dependent files are lent to RecordFiles, which keeps its check against the block's
    // end. The four single files follow separately, because here the help file comes before the
    // driver file.
    base.pDependentFiles = driver.pDependentFiles;
    CStringArray listed;
    RecordFiles(base, blockEnd, listed);
    for (LPCSTR file : {driver.pConfigFile, driver.pDataFile, driver.pHelpFile, driver.pDriverPath})
        if (file && *file) listed.Add(file);
    for (INT_PTR i = 0; i < listed.GetSize(); ++i) out.Add(FileNamePart(listed[i]));
}

// Returns 1 whenever the listing worked, even if no driver has an ID; 0 means that nothing is
// known about the remaining drivers. Drivers with the same ID add the same folder more than once.
// The map may be null when only the IDs are wanted.
int CollectDriverHardwareIds(FileNameList& ids, HardwareIdFileMap* map) {
    if (GetOsKind() != 6) return 0;
    DriverListing listing = ListDrivers(nullptr, 6);
    if (!listing.listed) return 0;
    const BYTE* end = listing.End();
    auto* drivers = reinterpret_cast<const DRIVER_INFO_6A*>(listing.block.data());
    for (DWORD i = 0; i < listing.count; ++i) {
        CString folder = FolderOf(drivers[i]);
        if (folder.IsEmpty()) continue;
        ids.Add(folder);
        if (!map) continue;
        CStringArray names;
        FolderFileNames(drivers[i], end, names);
        for (INT_PTR n = 0; n < names.GetSize(); ++n) map->emplace(folder, names[n]);
    }
    return 1;
}

// Takes the first record of that name with a usable folder and adds its file names to the list. It
// reads the spooler's record, so it must run while the driver is still installed. On 0 the folder
// and the list are unchanged.
static int CollectFolder(LPCSTR driverName, CString& folder, LPCSTR environment, FileNameList& files) {
    DriverListing listing = ListDrivers(environment, 6);
    if (!listing.listed || listing.count == 0 || !driverName) return 0;
    const BYTE* end = listing.End();
    auto* drivers = reinterpret_cast<const DRIVER_INFO_6A*>(listing.block.data());
    for (DWORD i = 0; i < listing.count; ++i) {
        if (!drivers[i].pName || lstrcmpiA(drivers[i].pName, driverName) != 0) continue;
        CString name = FolderOf(drivers[i]);
        if (name.IsEmpty()) continue;
        folder = name.Left(MAX_PATH - 1);
        FolderFileNames(drivers[i], end, files);
        return 1;
    }
    return 0;
}

// Empties and removes the hardware-ID folder after the driver has gone. The caller's file list is
// changed on the way: names that a remaining driver of the same ID lists are taken out. An
// unusable folder name is answered with 1 and touches nothing.
static int CleanFolder(const CString& folderName, FileNameList& files) {
    if (!NamesFolder(folderName)) return 1;
    char directory[MAX_PATH] = {};
    GetDefaultDriverDirectory(directory);
    const CString folder = JoinPath(directory, folderName);
    // What remaining drivers of the same hardware ID have there stays.
    bool careful = true;
    FileNameList ids;
    HardwareIdFileMap map;
    int collected = CollectDriverHardwareIds(ids, &map);
    bool shared = false;
    for (INT_PTR i = 0; i < ids.GetSize(); ++i) shared = shared || ids[i].CompareNoCase(folderName) == 0;
    bool gathered = false;
    if (shared) {
        auto range = map.equal_range(folderName);
        for (auto it = range.first; it != range.second; ++it) {
            gathered = true;
            // Runs from the end so that RemoveAt does not shift a name that has yet to be
            // compared.
            for (INT_PTR f = files.GetSize() - 1; f >= 0; --f)
                if (files[f].CompareNoCase(it->second) == 0) files.RemoveAt(f);
        }
    }
    // If the listing worked and no remaining driver claims files here, the whole content may go.
    // If it failed, care is kept, because other users of the folder are then unknown.
    if (!gathered && collected) careful = false;
    auto owned = [&](LPCSTR name) {
        for (INT_PTR f = 0; f < files.GetSize(); ++f)
            if (files[f].CompareNoCase(name) == 0) return true;
        return false;
    };
    int result = 1;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(JoinPath(folder, "*.*"), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (lstrcmpA(found.cFileName, ".") == 0 || lstrcmpA(found.cFileName, "..") == 0) continue;
            const CString path = JoinPath(folder, found.cFileName);
            // A careful run spares a file that also exists in folder 3 and is not on the reduced
            // list. Say the list was a.dll and b.dll and another driver lists b.dll: only a.dll is
            // left on it, so b.dll stays if folder 3 has it, and a.dll goes.
            if (careful &&
                GetFileAttributesA(JoinPath(CString(directory) + "\\3", found.cFileName)) != INVALID_FILE_ATTRIBUTES &&
                !owned(found.cFileName))
                continue;
            SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
            // One failed deletion sets the result to 0, but the remaining files are still tried.
            if (!DeleteFileA(path)) result = 0;
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    // Windows removes only an empty folder, so one with spared files remains. That is expected and
    // does not affect the result.
    RemoveDirectoryA(folder);
    return result;
}

// Meant to be called twice: with kHardwareIdCollect before the driver is deleted, to learn its
// folder and files, and with another mode afterwards, passing the same two back for cleaning. The
// driver name and environment matter only to the first call.
int CleanupHardwareIdFolder(LPCSTR driverName, CString& folder, int mode, LPCSTR environment, FileNameList& files) {
    if (GetOsKind() != 6) return 0;
    if (mode == kHardwareIdCollect) return CollectFolder(driverName, folder, environment, files);
    return CleanFolder(folder, files);
}
