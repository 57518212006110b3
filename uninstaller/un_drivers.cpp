// Driver removal in every environment index the spooler knows: one printer's driver
// (DeleteDriverAllVersions) or every driver the program INI names (DeleteFamilyDrivers), each
// with its language monitor, its files and its hardware-ID folder; and the driver queries the
// other removals share.
#include <commctrl.h>

#include <cstdlib>

#include "uninst.h"

// -------------------------------------------------------------------------------- queries

int FindPrinterDriver(LPCSTR name, int index, LPBYTE* list, DWORD* position) {
    *list = nullptr;
    *position = 0;
    // An index stands for an environment and a driver version: GetEnvironmentName writes the first
    // and returns the second. On failure both outputs keep the null and zero set above.
    char environment[64] = {};
    DWORD version = static_cast<DWORD>(GetEnvironmentName(index, environment, sizeof environment));
    DWORD needed = 0, count = 0;
    // The sizing call normally fails with ERROR_INSUFFICIENT_BUFFER. When it succeeds there is no
    // driver to list and the loop below finds nothing; another error ends the search.
    if (!EnumPrinterDriversA(nullptr, environment, 3, nullptr, 0, &needed, &count) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return 0;
    DWORD size = needed + 256;
    auto block = static_cast<LPBYTE>(LocalAlloc(LPTR, size));
    if (!block) return 0;
    if (EnumPrinterDriversA(nullptr, environment, 3, block, size, &needed, &count)) {
        auto* drivers = reinterpret_cast<DRIVER_INFO_3A*>(block);
        for (DWORD i = 0; i < count; ++i) {
            // One environment can list the same name in several versions, so the name alone does
            // not settle the match. With index -1 the version is not compared and the first entry
            // of that name wins.
            if (index != -1 && drivers[i].cVersion != version) continue;
            if (drivers[i].pName && lstrcmpiA(drivers[i].pName, name) == 0) {
                *list = block;
                *position = i;
                return 1;
            }
        }
    }
    LocalFree(block);
    return 0;
}

// out must hold MAX_PATH characters and stays as it was when the spooler refuses, so the callers
// here clear it first.
int GetDriverDirectory(LPCSTR environment, LPSTR out) {
    char directory[MAX_PATH] = {};
    DWORD needed = 0;
    BOOL ok = GetPrinterDriverDirectoryA(const_cast<LPSTR>(""), const_cast<LPSTR>(environment), 1,
                                         reinterpret_cast<LPBYTE>(directory), sizeof directory, &needed);
    if (ok) lstrcpynA(out, directory, MAX_PATH);
    return ok ? 1 : 0;
}

void GetDefaultDriverDirectory(LPSTR out) {
    out[0] = '\0';
    if (!GetDriverDirectory("", out) || !out[0]) GetSystemDirectoryA(out, MAX_PATH);
}

int GetDriverDirectoryKinds() {
    char environment[64] = {};
    char directory[MAX_PATH] = {};
    GetEnvironmentName(5, environment, sizeof environment);
    // Index 5 is asked first, so a spooler with both directories gives 2. The result sets how far
    // the removal loops run.
    if (GetDriverDirectory(environment, directory) && directory[0]) return 2;
    directory[0] = '\0';
    GetEnvironmentName(4, environment, sizeof environment);
    if (GetDriverDirectory(environment, directory) && directory[0]) return 1;
    return 0;
}

// directoryKinds outweighs recordVersion: with 0 kinds a version 3 record gives indexes 0 to 3 and
// a version 2 record 0 to 2, but with 2 kinds both give 0 to 5. Kinds outside NT visit index 0
// alone.
int LastDriverIndex(int kind, int directoryKinds, DWORD recordVersion) {
    if (!IsNTKind(kind)) return 0;
    if (directoryKinds == 2) return 5;
    if (directoryKinds == 1) return 4;
    // Without other processors' environments the driver's own version is the last one; a
    // record of the "Windows 4.0" environment (0) or of an unknown version stays in range.
    return recordVersion > 3 ? 0 : static_cast<int>(recordVersion);
}

int LastFamilyDriverIndex(int kind, int directoryKinds) {
    if (kind == 5) return 2;
    if (kind != 6 && kind != 10) return 0;
    if (directoryKinds == 2) return 5;
    if (directoryKinds == 1) return 4;
    return 3;
}

int IsMonitorIndex(int kind, int index) {
    if (IsWin9xKind(kind)) return index == 0;
    if (kind == 5) return index == 2;
    if (kind == 6 || kind == 10) return index == 3 || index == 5;
    return 0;
}

// ------------------------------------------------------------------------------ the steps

static void SetProgress(CWnd* dialog, int position) {
    if (g_progressDialogShown && dialog && dialog->m_hWnd)
        dialog->SendDlgItemMessage(kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(position));
}

// Stops and starts the spooler, the start retried while it fails; a spooler that still does
// not start does not stop the removal.
static void RestartSpooler(int retries) {
    NetStopService("SPOOLER");
    int started = NetStartService("SPOOLER");
    // retries counts the starts after the first: 4 allows up to five attempts, 0 just the one
    // above. The loop ends at the first success.
    for (int i = 0; i < retries && !started; ++i) started = NetStartService("SPOOLER");
}

// The restart of the first driver delete of a run (NT kinds); the flag goes in any case.
static void RestartSpoolerBeforeFirstDelete(int retries) {
    CUninstallerApp* app = UninstApp();
    if (!app) return;
    if (app->m_restartSpoolerFirst) RestartSpooler(retries);
    app->m_restartSpoolerFirst = FALSE;
}

// A version-2 driver whose driver file is older than the borderline version is not the
// family's to remove.
static int IsBelowBorderline(LPCSTR driverFile) {
    CString version;
    GetProductVersion(driverFile, version);
    CUninstallerApp* app = UninstApp();
    double borderline = app ? std::atof(app->m_settings.printerBorderline) : 0.0;
    // atof stops at the first character that does not fit the number, so "2.5.1" compares as 2.5.
    // Text with no leading number counts as 0 and is below any positive borderline.
    return std::atof(version) < borderline;
}

// DeletePrinterDriverExA, bound at run time as the editions before 2000 lack it.
static BOOL DeleteDriverVersion(LPCSTR environment, LPCSTR name, DWORD version) {
    HMODULE spool = LoadLibraryA("WINSPOOL.DRV");
    if (!spool) return FALSE;
    typedef BOOL(WINAPI * DeleteExFn)(LPSTR, LPSTR, LPSTR, DWORD, DWORD);
    auto deleteEx = reinterpret_cast<DeleteExFn>(GetProcAddress(spool, "DeletePrinterDriverExA"));
    BOOL deleted = FALSE;
    if (deleteEx) {
        // The flags limit the delete to this version and let the spooler remove the driver files
        // that no other driver uses.
        deleted = deleteEx(nullptr, const_cast<LPSTR>(environment), const_cast<LPSTR>(name),
                           DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION, version);
    } else {
        SetLastError(ERROR_PROC_NOT_FOUND);
    }
    // FreeLibrary may change the last error, and the callers tell ERROR_FILE_NOT_FOUND from real
    // failures by it, so it is saved here and put back afterwards.
    DWORD error = GetLastError();
    FreeLibrary(spool);
    SetLastError(error);
    return deleted;
}

// Before a driver of the NT editions from 2000 on goes: its hardware-ID folder and the files it
// has there, kept for the clean-up after the last environment.
static void CollectFolderOfDriver(LPCSTR name, LPCSTR environment, RemovedDriverFolderMap& folders,
                                  RemovedDriverFileMap& files) {
    CString folder;
    FileNameList list;
    if (!CleanupHardwareIdFolder(name, folder, kHardwareIdCollect, environment, list)) return;
    folders.emplace(CString(name), folder);  // the first folder of a name is kept
    // The key joins name and folder, so CleanRemovedFolders can look up the files by the same
    // pair. The map allows repeats, and keys compare without regard to case.
    for (INT_PTR i = 0; i < list.GetSize(); ++i) files.emplace(CString(name) + folder, list[i]);
}

static void CleanRemovedFolders(const RemovedDriverFolderMap& folders, const RemovedDriverFileMap& files) {
    for (const auto& [name, folder] : folders) {
        CString copy = folder.Left(MAX_PATH - 1);
        FileNameList list;
        auto range = files.equal_range(name + folder);
        for (auto it = range.first; it != range.second; ++it) list.Add(it->second);
        CleanupHardwareIdFolder(nullptr, copy, kHardwareIdClean, nullptr, list);
    }
}

int DeleteDriverAllVersions(CWnd* dialog, const DRIVER_INFO_3A* record) {
    if (!record || !record->pName) return 0;
    const int kind = GetOsKind();
    int result = 1;
    RemovedDriverFolderMap folders;
    RemovedDriverFileMap folderFiles;
    const int last = LastDriverIndex(kind, IsNTKind(kind) ? GetDriverDirectoryKinds() : 0, record->cVersion);
    // A failure at one index sets the result to 0 but does not end the loop, so the other
    // environments are still tried.
    for (int i = 0; i <= last; ++i) {
        LPBYTE list = nullptr;
        DWORD position = 0;
        if (!FindPrinterDriver(record->pName, i, &list, &position)) continue;
        // found points into list, so list may be freed only after the last use of found, and each
        // way out of the loop body below has to free it.
        const auto* found = reinterpret_cast<DRIVER_INFO_3A*>(list) + position;
        if (IsNTKind(kind)) RestartSpoolerBeforeFirstDelete(kind == 5 ? 4 : 0);
        SetProgress(dialog, 60);
        char environment[64] = {};
        DWORD version = static_cast<DWORD>(GetEnvironmentName(i, environment, sizeof environment));
        BOOL deleted;
        if (IsWin9xKind(kind) || kind == 5) {
            deleted = DeletePrinterDriverA(nullptr, environment, record->pName);
        } else {
            CollectFolderOfDriver(record->pName, environment, folders, folderFiles);
            if (i == 2 && IsBelowBorderline(found->pDriverPath)) {
                LocalFree(list);
                continue;
            }
            deleted = DeleteDriverVersion(environment, record->pName, version);
        }
        // A driver that is already gone counts as deleted, so its monitor and files are still
        // dealt with. Nothing that could change the last error may come between the delete and
        // this test.
        if (!deleted && GetLastError() != ERROR_FILE_NOT_FOUND) {
            result = 0;
            LocalFree(list);
            continue;
        }
        if (IsMonitorIndex(kind, i)) {
            CString library;
            // A result of 0 from GetUnsharedMonitorDll is what lets the monitor go. The restart
            // follows only when DeleteLanguageMonitor reports success, and comes before the file
            // step below.
            if (!GetUnsharedMonitorDll(record, library) &&
                DeleteLanguageMonitor(library, record->pMonitorName, 0) && IsNTKind(kind))
                RestartSpooler(kind == 5 ? 4 : 0);
        }
        SetProgress(dialog, 70);
        // On the kinds that use DeleteDriverVersion, indexes 0, 1, 2 and 4 have no file step here;
        // there the spooler's own removal of unused files has to do.
        if ((IsWin9xKind(kind) || kind == 5 || i == 3 || i == 5) && !DeleteDriverFilesNT(found)) result = 0;
        LocalFree(list);
    }
    CleanRemovedFolders(folders, folderFiles);
    return result;
}

// The family's driver names: the [Uninstall Drivers] list, then the [Uninstall Old Drivers]
// list, split at their TABs.
static void FamilyDriverNames(CStringArray& names) {
    CUninstallerApp* app = UninstApp();
    if (!app) return;
    for (const CString* list : {&app->m_settings.driverList, &app->m_settings.oldDriverList}) {
        int start = 0;
        // Empty parts are skipped: A, TAB, TAB, B gives A from 0 to 1, nothing at 2, and B from 3
        // to 4; start then becomes 5, past the length 4, and the loop ends.
        while (start <= list->GetLength()) {
            int end = list->Find('\t', start);
            if (end < 0) end = list->GetLength();
            if (end > start) names.Add(list->Mid(start, end - start));
            start = end + 1;
        }
    }
}

static int IsFamilyName(const CStringArray& names, LPCSTR name) {
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (names[i].CompareNoCase(name) == 0) return 1;
    return 0;
}

int DeleteFamilyDrivers(CWnd* dialog) {
    const int kind = GetOsKind();
    int result = 1;
    CStringArray names;
    FamilyDriverNames(names);
    CString status;
    status.LoadString(65);
    const bool shown = g_progressDialogShown && dialog && dialog->m_hWnd;
    if (shown) dialog->SetDlgItemText(kProgressTextId, status);
    const int last = LastFamilyDriverIndex(kind, IsNTKind(kind) ? GetDriverDirectoryKinds() : 0);
    // The steps share 20 units in whole numbers: last 3 gives four steps of 5, last 5 gives six
    // steps of 3, 18 in all. last is never negative, so the divisor is at least 1.
    if (shown) dialog->SendDlgItemMessage(kProgressBarId, PBM_SETSTEP, static_cast<WPARAM>(20 / (last + 1)));
    RemovedDriverFolderMap folders;
    RemovedDriverFileMap folderFiles;
    bool restartAtEnd = false;
    for (int i = 0; i <= last; ++i) {
        CDriverFileSet environmentSet("", i);
        for (int n = 0; n < environmentSet.GetDriverCount(); ++n) {
            CString name = environmentSet.GetDriverName(n);
            if (!IsFamilyName(names, name)) continue;
            // This second set is taken for the single driver before its delete, because its
            // monitor and files are needed after the spooler has dropped the entry.
            CDriverFileSet set(name, i);
            if (IsNTKind(kind)) RestartSpoolerBeforeFirstDelete(4);
            char environment[64] = {};
            DWORD version = static_cast<DWORD>(GetEnvironmentName(i, environment, sizeof environment));
            BOOL deleted;
            if (IsWin9xKind(kind) || kind == 5) {
                deleted = DeletePrinterDriverA(nullptr, environment, name.GetBuffer());
                name.ReleaseBuffer();
            } else {
                CollectFolderOfDriver(name, environment, folders, folderFiles);
                // An older version-2 driver keeps itself and every driver listed after it.
                if (i == 2 && IsBelowBorderline(set.driverPath)) break;
                deleted = DeleteDriverVersion(environment, name, version);
            }
            if (!deleted && GetLastError() != ERROR_FILE_NOT_FOUND) {
                result = 0;
                continue;
            }
            if (IsMonitorIndex(kind, i) && !set.IsMonitorShared() && set.ownIndex >= 0 &&
                !set.GetOwnMonitorName().IsEmpty()) {
                CString monitor = set.GetOwnMonitorName();
                CString library;
                GetMonitorDllName(library, monitor);
                DeleteLanguageMonitor(library, monitor, 0);
                // For kind 6 one restart after the loop serves all the deleted monitors, where
                // DeleteDriverAllVersions restarts at once after each.
                if (kind == 6) restartAtEnd = true;
            }
            set.DeleteDriverFileSetFiles(i);
        }
        if (shown) {
            dialog->SendDlgItemMessage(kProgressBarId, PBM_STEPIT);
            dialog->SetDlgItemText(kProgressTextId, status);
        }
    }
    CleanRemovedFolders(folders, folderFiles);
    if (restartAtEnd) RestartSpooler(0);
    return result;
}
