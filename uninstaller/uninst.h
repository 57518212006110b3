// ZQR4WUN.EXE, the family's uninstaller: the application object with its options, log, INI
// values and family names, the message catalogue, and the system helpers every removal step
// shares.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>

#include <initializer_list>

// ------------------------------------------------------------------------- command line

class CUninstallOptions {
public:
    explicit CUninstallOptions(LPCSTR arguments);

    void ParseUninstallOptions();
    // 1 when a rule is broken; the error text holds the last broken rule's message.
    int ValidateUninstallOptions();
    void ReadDeleteList(LPCSTR section);
    // 2 with /D, else 1 with /P, else 0 with /A, else -1.
    int GetSelectionMode() const;

    CString GetLogPath() const { return m_logPath; }
    CString GetCommandLine() const { return m_commandLine; }
    CString GetErrorText() const { return m_errorText; }
    CString GetPrinterNames() const { return m_printerNames; }
    CString GetDriverNames() const { return m_driverNames; }
    CString GetListIniPath() const { return m_listIniPath; }

    CString m_commandLine;
    CString m_logPath;
    CString m_errorText;
    CString m_listIniPath;
    CString m_printerNames;  // each followed by a TAB
    CString m_driverNames;   // each followed by a TAB
    int m_help = 0;
    int m_silent = 0;
    int m_allPrinters = 0;
    int m_cleanup = 0;
    int m_printerList = 0;
    int m_driverList = 0;
    int m_log = 0;
    int m_skipCompanionChecks = 0;

private:
    void TakeListPath(CString& rest);
};

// The log of a silent run; without a file every write is ignored.
class CUninstallLog {
public:
    CUninstallLog() = default;
    explicit CUninstallLog(LPCSTR path);
    ~CUninstallLog();
    CUninstallLog(const CUninstallLog&) = delete;
    CUninstallLog& operator=(const CUninstallLog&) = delete;

    BOOL IsOpen() const { return m_file != nullptr; }
    void WriteLogLine(LPCSTR text);
    void CloseLog();

private:
    CStdioFile* m_file = nullptr;
    CString m_path;
};

// ------------------------------------------------------------------------ INI and names

struct UninstallSettings {
    CString driverList;
    CString oldDriverList;
    CString printerBorderline;
    CString faxBorderline;
    CString oldVersion;
    CString pdl;
    CString placeholderList;
    CString placeholderListCopy;
    CString borderlineList;
    CString qbxModules;
    CString mervModules;
    CString driverName;
    CString uninstallLevel;
    CString keyPrinter, keyPrinter2, keyBefore, keyBefore2, keyBefore3, keyPdrvCap, keyPdrvCap2;
    CString modelKeyList;
    CString trvDel;
    CString qbxService;
    CString messageDebugUI;
    int messageDebugInterval = 5000;
    CString checkJobMonitor;
    CString delRestoreFile;
};

class CProductNames {
public:
    CProductNames() { Clear(); }
    virtual ~CProductNames() = default;

    void Clear();
    int BuildProductNames();

    CString m_prefix;
    CString m_driverName;
    CString m_programName;
    CString m_iniName;
    CString m_programPath;
    CString m_iniPath;
    CString m_configFile9x, m_configFileNT4, m_configFile2k;
    CString m_statusLib9x, m_statusLibNT4, m_statusLib2k;
    CString m_statusProgram9x, m_statusProgramNT4, m_statusProgram2k;
    CString m_messageLib9x, m_messageLibNT4, m_messageLib2k;
    CString m_monitorLib9x, m_monitorLibNT4, m_monitorLib2k;
    CString m_familyKey;
    CString m_monitorName;
    CString m_infName9x, m_infNameNT;
    CString m_statusWindowClass;
    CString m_launcherWindowClass;
    CString m_title;
    CString m_familyLibraries[5];
    CString m_manualModelDir, m_manualInstallDir, m_manualIndexFile;
};

int SplitModulePath(LPCSTR path, LPCSTR extension, CString& name, CString& fullPath);
// The TAB-separated names of a list (none for an empty list), added to `out`.
void SplitNames(const CString& list, CStringArray& out);

// --------------------------------------------------------------------- message catalogue

struct MESSAGE_RECORD {
    DWORD messageId;  // 0 ends the table
    DWORD titleId;
    DWORD style;
    DWORD listKind;   // 1 MSG_DEBUG list, 2 option error of silent runs, 0 not listed
    char key[64];     // section of DebugMessage_Uninst.ini; "0" when none
    char label[64];
};
static_assert(sizeof(MESSAGE_RECORD) == 144);

class CMessageCatalog {
public:
    CMessageCatalog() = default;
    virtual ~CMessageCatalog() = default;
    virtual const MESSAGE_RECORD* FindMessageRecord(UINT id) const;
    virtual const MESSAGE_RECORD* FirstRecord() const;

    // The box's result, 2 for an unknown id, 0 in a silent run. Inserts missing from `args`
    // are empty texts.
    int ShowMessage(UINT id, HWND owner, std::initializer_list<LPCSTR> args = {});
    // The finished text without showing it; empty for an unknown id.
    CString FormatCatalogText(UINT id, std::initializer_list<LPCSTR> args = {});
    void DumpMessagesToLog();

    int m_debug = 0;

private:
    CString FillInserts(UINT id, const MESSAGE_RECORD* record, std::initializer_list<LPCSTR> args, bool debug);
};

// Turns "%s", "%d", "%x" and "%f" into "%1", "%2" ... and returns the number of inserts.
int RenumberInserts(CString& text);
CString ReadDebugMessageIni(LPCSTR section, LPCSTR key);
void WaitPumpingMessages(int milliseconds);
// The pause WaitPumpingMessages takes between its pumps (tests count them).
extern void (*g_waitPumpSleep)(DWORD milliseconds);

class CMessageDebugDlg : public CDialog {
public:
    CMessageDebugDlg(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    afx_msg void OnShowMessage();
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnDoubleClick(NMHDR* header, LRESULT* result);

    CListCtrl m_list;
    int m_current = -1;
    DECLARE_MESSAGE_MAP()
};

// ------------------------------------------------------------------------- application

class CUninstallerApp : public CWinApp {
public:
    CUninstallerApp();
    ~CUninstallerApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    void ReportOptionError(LPCSTR text, UINT titleId);
    // Makes this run's own working folder; FALSE when none could be made.
    BOOL CreateTempFolder();
    int ReadProductNames();
    int ReadProgramIni();
    // The working copy and its folder, when this run made them; at most once.
    void RemoveWorkingCopy();
    BOOL IsSilent() const { return m_options && m_options->m_silent; }
    void WriteLogLine(LPCSTR text) {
        if (m_log) m_log->WriteLogLine(text);
    }

    HANDLE m_instanceMutex = nullptr;
    UninstallSettings m_settings;
    int m_driverCount = 1;
    int m_oldDriverCount = 1;
    CUninstallOptions* m_options = nullptr;
    CUninstallLog* m_log = nullptr;
    int m_exitCode = 0;
    CStringArray m_spoolerDependents;
    CString m_tempFolder;       // empty until this run made its folder
    CString m_workingCopy;      // empty until this run made its copy
    CMessageCatalog m_messages;
    CString m_messageDebugUI;
    int m_messageDebugInterval = 5000;
    CProductNames m_names;
    BOOL m_spoolerStopped = FALSE;
    CStringArray m_driverFiles;
    BOOL m_checkJobMonitor = FALSE;
    BOOL m_delRestoreFile = FALSE;
    BOOL m_consoleImeChanged = FALSE;
    BOOL m_restartSpoolerFirst = FALSE;
    BOOL m_finalCleanupDone = FALSE;
    BOOL m_companionServiceStopped = FALSE;
    // The removals the value checks refused, as logged.
    CStringArray m_notRemoved;

protected:
    DECLARE_MESSAGE_MAP()
};

CUninstallerApp* UninstApp();
extern BOOL g_progressDialogShown;

// ------------------------------------------------------------------------ main dialog

// One row's record, held as its item data: what the row is, its printer, the short name
// messages use, and its kind (0 local, 1 network, 2 "FILE:", 0x10 added when shared).
struct PrinterRowData {
    DWORD flags;
    LPSTR printerName;
    LPSTR shortName;
    DWORD kind;
};

class CRemovalSteps;
class CCleanupProgressDlg;

class CPrinterListDlg : public CDialog {
public:
    CPrinterListDlg(CWnd* parent = nullptr);
    ~CPrinterListDlg() override;
    void FinalCleanup();
    BOOL IsListEmpty() const { return m_list.m_hWnd ? m_list.GetItemCount() == 0 : TRUE; }
    // 1 when the spooler listed its printers.
    virtual int FillPrinterList();
    void SetButtonsBusy(BOOL enable, BOOL afterCleanup);
    int IsFamilyDriverPrinter(LPCSTR driver, CString* version, CString* path) const;
    int AddRowData(LPCSTR printer, LPCSTR shortName, int row, DWORD flags, DWORD kind);
    int IsInPrinterSelection(LPCSTR printer) const;
    int IsInDriverSelection(LPCSTR driver) const;
    PrinterRowData* RowData(int row) const;
    void OnDeletePrinters();
    // Drops the rows marked removed and frees their row data.
    void RemoveMarkedRows();
    CListCtrl& List() { return m_list; }

    // The Delete button's questions and removals; tests put their own in.
    CRemovalSteps* m_steps = nullptr;
    // The progress dialog of the running Delete, or none.
    CCleanupProgressDlg* m_progress = nullptr;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_icon); }
    afx_msg void OnSysCommand(UINT id, LPARAM lparam);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnInitDone(WPARAM, LPARAM);
    afx_msg void OnExit();
    afx_msg void OnMessageDebug();
    afx_msg void OnSelectAll();
    afx_msg void OnCleanup();
    afx_msg void OnProgressDebugButton();
    int InitPrinterList();
    void UpdateDeleteButton();
    void DrawRow(NMLVCUSTOMDRAW* draw);
    void FreeRowData(int row);
    void FreeAllRowData();
    void RemoveFamilyComponents();

    CListCtrl m_list;
    HICON m_icon = nullptr;
    CImageList m_images;
    BOOL m_useImages = FALSE;
    BOOL m_smallIcons = FALSE;
    int m_fillResult = 0;
    CStringArray m_familyDrivers;
    CStringArray m_placeholders;
    CStringArray m_borderlines;
    DECLARE_MESSAGE_MAP()
};

// ------------------------------------------------------------------------ system helpers

// OsKind: 1 Win32s, 2 Windows 95, 3 Windows 98/Me, 5 NT 4.0, 6 2000/XP/2003, 10 other NT.
int GetOsKind();
// The same rule over a version record; sets *subKind (7, 8, 9) for kind 6.
int OsKindOf(const OSVERSIONINFOA& version, int* subKind);
extern int g_osSubKind;
inline bool IsWin9xKind(int kind) { return kind == 2 || kind == 3; }
inline bool IsNTKind(int kind) { return kind == 5 || kind == 6 || kind == 10; }

int GetEnvironmentName(int index, LPSTR name, int size);
int GetProductVersion(LPCSTR file, CString& version);
int CompareVersions(LPCSTR a, LPCSTR b);
int IsUserAdmin();
// 1 when the groups hold Administrators enabled and not for deny only.
int TokenGroupsHoldAdmin(const TOKEN_GROUPS* groups);
int IsProcessRunning(LPCSTR name);
int SetConsoleImeLoading(int switchOff);
LPSTR GetSpecialFolderPath(int folder);
int GetShellFolderPath(int folder, LPSTR out);
int GetProgramFilesDir(LPSTR out, DWORD* size);
DWORD GetDllVersion(LPCSTR file);
HRESULT ResolveShortcutTarget(LPCSTR path, HWND window, LPSTR out);
int DeleteDirectoryTree(LPCSTR folder);
int AddWininitRename(LPCSTR target, LPCSTR source);
int NetStopService(LPCSTR name);
int NetStartService(LPCSTR name);
int QueryServiceState(LPCSTR name);
int WaitServiceState(LPCSTR name, int mode);
int GetServiceBinaryName(LPCSTR name, CString& out);
void SaveSpoolerDependents();
void RestartSpoolerDependents();
constexpr int kIconListEnd = 2147483647;
int LoadShellIcons(LPCSTR file, CImageList& list, const int* indexes, int size, BOOL append);
int Tool_CheckLoadDriver(LPCSTR list, LPCSTR printer, LPCSTR driver, int flag, int debug);
int GetPrinterId(LPCSTR printer, BYTE out[5]);
int DeleteRootPrinterKey9x(const BYTE identifier[4]);
int IsOwnModelDescription(LPCSTR description);
void DeletePrinterDeviceKeys9x(LPCSTR root);
int DeleteKeysFromList(HKEY key, LPCSTR list);

// --------------------------------------------------------------- values before removals

// 1 when the text can stand as one folder or file name: not empty, no "\", "/", ":" or "..".
int IsPlainName(LPCSTR name);
// An absolute local folder ("X:\a\b", no trailing "\" but the root's), or empty when the
// path is not one or holds an empty, "." or ".." part.
CString CanonicalFolder(LPCSTR path);
// 1 when the folder is a drive root, the Windows, system, Program Files or maker's folder, a
// parent of one of these, or no canonical folder at all.
int IsProtectedFolder(LPCSTR path);
// 1 when a folder from a value may be emptied: canonical and not protected.
int IsRemovableFolder(LPCSTR path);
// 1 when `path` lies strictly inside `folder`.
int IsInsideFolder(LPCSTR path, LPCSTR folder);
// 1 when a key from the key templates may be deleted: below the maker's key, not the maker's
// key itself and none of the maker's other products' keys.
int IsFamilyKeyPath(LPCSTR path);
// A REG_SZ value of at most `maxChars` characters; FALSE when it is missing, of another type,
// too long or (unless `allowEmpty`) empty.
BOOL ReadRegistryText(HKEY key, LPCSTR name, CString& out, DWORD maxChars = 260, BOOL allowEmpty = FALSE);
BOOL ReadMachineText(LPCSTR keyPath, LPCSTR name, CString& out, DWORD maxChars = 260, BOOL allowEmpty = FALSE);
// A removal a check refused: logged once in silent runs, and the run ends with exit code 1.
void ReportNotRemoved(LPCSTR what, LPCSTR value, LPCSTR reason);
// An item left on purpose (another program still uses it): logged, the run's result unchanged.
void ReportKept(LPCSTR what, LPCSTR value, LPCSTR reason);

#include "un_remove.h"
#include "un_drivers.h"
