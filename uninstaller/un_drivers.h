// Removing the family's drivers: in every environment and version the spooler keeps, with
// their language monitor, the files no other driver lists, the hardware-ID folders of the NT
// editions, and the colour profiles the drivers associated with their printers.
#pragma once

#include <afxwin.h>
#include <winspool.h>

#include <map>
#include <vector>

// ------------------------------------------------------------------------ driver removal

// Progress bar and status text of the cleanup progress dialog.
constexpr int kProgressBarId = 1009;
constexpr int kProgressTextId = 1010;

int DeleteDriverAllVersions(CWnd* dialog, const DRIVER_INFO_3A* record);
int DeleteFamilyDrivers(CWnd* dialog);
// On success *list (freed by the caller with LocalFree) holds the environment's drivers and
// *position the found one.
int FindPrinterDriver(LPCSTR name, int index, LPBYTE* list, DWORD* position);
int GetDriverDirectory(LPCSTR environment, LPSTR out);
void GetDefaultDriverDirectory(LPSTR out);
int GetDriverDirectoryKinds();
// The last environment index each removal visits on an edition.
int LastDriverIndex(int kind, int directoryKinds, DWORD recordVersion);
int LastFamilyDriverIndex(int kind, int directoryKinds);
// 1 at the indexes where the monitor goes (and, on the NT kinds from 2000 on, the files).
int IsMonitorIndex(int kind, int index);

// ------------------------------------------------------------ driver files and folders

using FileNameList = CStringArray;

// Names ordered without regard to case.
struct NoCaseLess {
    bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};
using HardwareIdFileMap = std::multimap<CString, CString, NoCaseLess>;
using RemovedDriverFolderMap = std::map<CString, CString, NoCaseLess>;
using RemovedDriverFileMap = std::multimap<CString, CString, NoCaseLess>;

class CDriverFileSet {
public:
    CDriverFileSet(LPCSTR driverName, int index);
    virtual ~CDriverFileSet() = default;

    int FillDriverFileSet(LPCSTR driverName, int index);
    int GetDriverCount() const { return static_cast<int>(driverNames.GetSize()); }
    // Throws std::out_of_range for a position outside the list.
    CString GetDriverName(int position) const;
    CString GetOwnMonitorName() const;
    int IsMonitorShared() const;
    int IsFileUsedByOthers(LPCSTR file) const;
    int DeleteDriverFileSetFiles(int index);
    int IsDriverFileSetLocked9x(int index);

    CString driverPath;
    CStringArray ownFiles;
    CStringArray otherFiles;
    CStringArray monitorNames;
    CStringArray driverNames;
    int ownIndex = -1;
};

// The installed drivers of an environment (none: the spooler's own) at a level, in a
// zero-filled block 256 bytes larger than the spooler asks. `listed` is false when the spooler
// could not be asked or the memory for the list could not be had.
struct DriverListing {
    std::vector<BYTE> block;
    DWORD count = 0;
    bool listed = false;
    const BYTE* End() const { return block.data() + block.size(); }
};
DriverListing ListDrivers(LPCSTR environment, DWORD level);
// directory + "\" + name, the "\" only when the directory does not end in one.
CString JoinPath(LPCSTR directory, LPCSTR name);

int DeleteDriverFilesNT(const DRIVER_INFO_3A* record);
int DeleteDependentFiles9x(LPCSTR list);
int IsFileUsedByOtherDriver(LPCSTR file, LPCSTR driver);
int IsDependentFileShared(LPCSTR file, const DRIVER_INFO_3A* record);
void NormalizeHardwareId(CString& text);
int CollectDriverHardwareIds(FileNameList& ids, HardwareIdFileMap* map);
constexpr int kHardwareIdCollect = 0;
constexpr int kHardwareIdClean = 1;
int CleanupHardwareIdFolder(LPCSTR driverName, CString& folder, int mode, LPCSTR environment, FileNameList& files);
// The part of a path after its last "\".
CString FileNamePart(LPCSTR path);
// Gives the file the archive attribute alone and deletes it; 1 also when it is already gone,
// its folder is, or it cannot be touched now (access denied, sharing violation).
int DeleteFileLeniently(LPCSTR path);
// Files a help file leaves beside it; a step of the family's remover.
void DeleteHelpSideFiles(LPCSTR path);

// ------------------------------------------------------------------- language monitor

int GetMonitorDllName(CString& out, LPCSTR monitor);
int GetUnsharedMonitorDll(const DRIVER_INFO_3A* record, CString& out);
int CheckMonitorW2K(LPCSTR driver, CString& out, int debug);
int DeleteLanguageMonitor(LPCSTR library, LPCSTR monitor, int debug);
int DeleteMonitorW2K(LPCSTR monitor, int debug);

// ---------------------------------------------------------------------- colour profiles

// A printer's profile file names, held without a fixed limit.
using ProfileList = CStringArray;

int GetPrinterColorProfiles(LPCSTR printer, ProfileList& out);
int DisassociatePrinterProfiles(LPCSTR printer, const ProfileList& list);
int WcsDisassociatePrinterProfiles(LPCSTR printer, const ProfileList& list);
int UninstallPrinterProfiles(LPCSTR printer, const ProfileList& list);
int IsProfileUnusedByOthers(LPCSTR printer, LPCSTR profile);
int DeleteIcmAssociationValues(LPCSTR path);
int RemoveTaggedIcmProfiles(LPCSTR key, LPCSTR profile);
int RemoveProfileValue(HKEY key, LPCSTR profile);
// 1 for a profile name that is a plain file name, one the removal may join to a folder.
int IsPlainProfileName(LPCSTR name);
