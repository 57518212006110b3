// The family-wide removal: what the family installed beside its printers and drivers (the
// configuration file and its files, the family keys, the program group and the manual), the
// remote status server's firewall exception, and the setup information files.
#pragma once

#include <afxwin.h>

#include <string_view>
#include <vector>

// ----------------------------------------------------------------- family components

// The family configuration file of an edition: the system directory alone for an edition
// without one.
CString GetFamilyConfigPath(int osKind);

// One "ZOLTFileConfig" line taken apart: the file name and the three folder codes (empty where
// the line has none). False for a comment, an empty line, or a name that is not a plain file
// name (a path would let the file delete reach outside the family's folders).
struct FamilyConfigLine {
    CString name;
    CString codes[3];
};
bool SplitFamilyConfigLine(LPCSTR line, FamilyConfigLine& out);
// The folder a code names, or "" for a code outside the table.
CString FamilyFolderOfCode(LPCSTR code, LPCSTR systemDir, LPCSTR windowsDir);
// The paths a section's lines (each ended by a NUL) name, in order; "VELK2MPA.DLL" is left
// out while another driver shares it.
void ParseFamilyConfigSection(const char* section, size_t size, LPCSTR systemDir, LPCSTR windowsDir,
                              BOOL monitorShared, CStringArray& out);
// Whether a WININIT.INI [RENAME] line renames or deletes one of the family's ".NEW" files
// (`names` upper case); such a line is dropped from the section.
bool IsFamilyNewFileLine(LPCSTR upperLine, const CStringArray& names);
// A whole profile section, however long: its lines each ended by a NUL; -1 when it cannot be
// read whole.
int ReadWholeProfileSection(LPCSTR section, LPCSTR file, std::vector<char>& out);

class CFamilyRemover {
public:
    CFamilyRemover();
    virtual ~CFamilyRemover() = default;

    void ReadAboutVersion(CString& out) const;
    void DeleteUninstallEntry();
    void DeleteFamilyKey();
    void CallPMUninstall();
    void DeletePrintMonitorKey();
    void DeleteEmptyMakerKey();
    void DeleteFamilyMonitorKey();
    void DeleteFamilyFiles();
    void CleanWininitNewEntries9x();
    void DeleteNewFiles9x();
    void DeleteFamilyProgramsAndHelp();
    void DeleteProgramGroup();
    void DeleteManualShortcuts();
    void DeleteManualFolder();
    void DeleteHelpSideFiles(LPCSTR path);
    static int DeleteKeyTree(HKEY root, LPCSTR path);
    int IsPortMonitorDllShared();
    void DeleteShortcutsToTarget(LPCSTR folder, LPCSTR target);
    void GetFamilyConfigPath();
    void ParseFamilyConfig();
    CString GetConfigPath() const { return m_configPath; }

    int m_osKind = 0;
    BYTE m_configRead = 0;
    CString m_configPath;
    CStringArray m_files;
    int m_monitorShared = 0;

private:
    CString NewFileName(int index) const;
};

// A text value of HKEY_LOCAL_MACHINE (at most MAX_PATH characters); 0 when missing or empty.
int ReadMachineString(LPCSTR keyPath, LPCSTR name, CString& out);
int GetProgramFilesFolder(CString& out);
int GetCommonDesktopFolder(CString& out);

// -------------------------------------------------------------------- firewall exception

class CFirewallException {
public:
    virtual ~CFirewallException() = default;
    bool IsFirewallAvailable();
    // 0 not listed, 1 listed and disabled, 2 listed and enabled, 255 unreadable.
    int QueryRpcServerException(LPCSTR prefix);
    bool RemoveRpcServerException(LPCSTR prefix);
    CString GetName() const { return m_name; }

    CString m_name;
    CString m_path;
};
// The family-wide step of both removal sequences: the exception goes when it is there. 1 when
// it is gone or was never there; 0 when its removal failed, with the name message 1108 shows
// (the entry's, else the prefix's first five characters) in failedName.
int RemoveRpcServerFirewallException(CString& failedName);

// ---------------------------------------------------------------- setup information files

class CInfLineReader {
public:
    explicit CInfLineReader(LPCSTR line) : m_line(line) {}
    int ReadKey(CString& token);
    int ReadValue(CString& token);

    CString m_line;
    CString m_section;
    int m_keyKind = 0;  // 1 section header, 2 plain word, 3 quoted text
    BOOL m_end = FALSE;
    int m_position = 0;
};

class CInfFileEntry {
public:
    CString m_fileName;
    CStringArray m_models;
};

class CInfCatalog {
public:
    CInfCatalog() = default;
    ~CInfCatalog() { Clear(); }
    CInfCatalog(const CInfCatalog&) = delete;
    CInfCatalog& operator=(const CInfCatalog&) = delete;

    int ScanInfFolder(LPCSTR folder, LPCSTR wantedProvider);
    int ParseInfFile(LPCSTR path, LPCSTR wantedProvider);
    // The same reader over text in memory (lines ended by LF, CR LF or NUL).
    int ParseInfText(std::string_view text, LPCSTR wantedProvider);
    int GetEntryModels(int index, CStringArray& out) const;
    int GetEntryFileName(int index, LPSTR out) const;
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    void Clear();

    CString m_folder;
    std::vector<CInfFileEntry*> m_entries;
    CStringArray m_fileNames;
    CString m_provider;
    CString m_providerKey;
    CStringArray m_models;

private:
    enum State { kStart, kVersion, kManufacturer, kFindModels, kModels, kRest, kStrings, kStop };
    // One line of the reader: the new state; kStop ends the file, and *reject says it was
    // refused.
    State ReadInfLine(State state, LPCSTR line, CString& modelsSection, bool* reject);
};

int UninstallOemInfs(CInfCatalog& catalog, const CStringArray& driverNames, LPCSTR folder, int count);
int CleanupInfFiles();

// ------------------------------------------------------------ Cleanup's registry keys

int PrinterExists(LPCSTR name);
// 1 done or the key does not exist, 0 on an error; subkeys named like a local printer stay.
int DeleteSubkeysExceptPrinters(HKEY root, LPCSTR keyName);
int DeleteLocalPrinterKeys(LPCSTR printer, LPCSTR driver, LPCSTR version);
int DeleteNetworkPrinterKeys(LPCSTR connection);
int DeleteModelKeyRegistry();
int DeleteAllModelKeys();
