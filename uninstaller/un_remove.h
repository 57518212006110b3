// The printer removal: the progress dialog, the removal steps the Delete button runs, the local
// printer removal with its printer queries, the key templates and the registry primitives,
// and the routines of the later removal steps they call.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>

#include <initializer_list>
#include <vector>

#include "un_family.h"
#include "un_companions.h"

class CPrinterListDlg;

// RemoveResult: what a printer removal did.
enum RemoveResult { kRemoved = 0, kRemoveFailed = 1, kDriverInUse = 2, kJobsPending = 3, kAccessDenied = 4 };

// ------------------------------------------------------------------------ progress dialog

class CCleanupProgressDlg : public CDialog {
public:
    CCleanupProgressDlg(CWnd* parent = nullptr);
    using CDialog::Create;
    // Modeless, from its own template.
    BOOL Create(CWnd* parent);
    void SetPos(int position);
    int GetPos() const;
    void SetStep(int step) { m_bar.SetStep(step); }
    void StepIt() { m_bar.StepIt(); }
    void SetStatusText(LPCSTR text);
    CString GetStatusText() const;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg void OnClose() {}

    CProgressCtrl m_bar;
    DECLARE_MESSAGE_MAP()
};

// The "Localization check": steps the progress dialog through its status texts.
void OnProgressDebug(CWnd* mainWindow);

// ----------------------------------------------------------------- family components

// The family's installation beside its printers and drivers (CFamilyRemover), the firewall
// exception (CFirewallException) and the setup information files: un_family.h.

// --------------------------------------------------------------------- removal steps

// What the Delete button asks and runs for each row; tests give the orchestration their own.
class CRemovalSteps {
public:
    virtual ~CRemovalSteps() = default;
    virtual int PrinterFact(LPCSTR printer, int kind, CString* out);
    virtual int DeleteLocal(HWND owner, LPCSTR printer);
    virtual int DeleteNetwork(LPCSTR printer, LPCSTR version);
    virtual int DeletePrinterAndDriver(CCleanupProgressDlg* progress, LPCSTR printer);
    virtual int FamilyDriverInUse();
    // The catalogue's message; its result is compared with IDNO only.
    virtual int Ask(UINT id, HWND owner, std::initializer_list<LPCSTR> args);
    virtual CString Text(UINT id, std::initializer_list<LPCSTR> args);
    // The Cleanup's own checks, printer removal and family-wide steps (un_cleanup.cpp).
    virtual int CheckDriverInUse(LPCSTR printer);
    virtual int CleanupPrinter(LPCSTR printer, DWORD rowFlags);
    virtual int DriverFilesLocked();
    virtual int CleanupStep(int step, CCleanupProgressDlg* progress);
};

// Interactive: a message box over the main window. Silent: three log lines (title, the text
// on one line, "Yes") and IDYES.
int ConfirmOrLog(LPCSTR text, LPCSTR title, UINT style);

// ------------------------------------------------------------------ printer list helpers

// Row flags: high half what the row is, low half what the Delete did with it.
constexpr DWORD kRowLocal = 0x01000000, kRowConnection = 0x10000000;
constexpr DWORD kRowDeclined = 0x1, kRowRemoved = 0x10;
constexpr DWORD kRowKindShared = 0x10;

void FormatPrinterDisplayName(LPCSTR printer, LPCSTR serverName, CString& display, CString& shortName,
                              DWORD& flags);
// The text, or a copy cut at whole characters with "..." so that it fits `width` with the
// margin.
CString ShortenTextToWidth(HDC dc, LPCSTR text, int width, int margin);
int IsWinIniDefaultPrinter(LPCSTR name);
int IsSpoolerDefaultPrinter(LPCSTR name);

// ------------------------------------------------------------------ local printer removal

int Tool_DeleteLocalPrinter(HWND owner, LPCSTR printer, int force);
// The printer's driver record at level 3 (DRIVER_INFO_3A); 0 when it cannot be read.
int ReadPrinterDriver3(HANDLE printer, std::vector<BYTE>& record);
// A printer's per-user keys on NT (a connection's under KEY_PRINTER2), and the emptied keys above.
void DeletePrinterKeysNT(const CString& printer);
int GetPrinterFact(LPCSTR printer, int kind, CString* out);
int IsDefaultPrinter(LPCSTR printer);
int GetNextDefaultDevice(CString& out);
int SetDefaultPrinterState(LPCSTR device);
DWORD GetPrinterShareInfo9x(HANDLE printer, CString& share);
DWORD GetPrinterShareInfoNT(LPCSTR printer, CString& share);
CString PrinterShareKeyNT(LPCSTR printer);
int DeleteShare9x(LPCSTR server, LPCSTR share);
// Ends a shared printer's share before the printer goes: FALSE when it cannot be ended. On
// Windows 9x that is a step of its own, which a failed deletion must undo (*reshare, may be null).
BOOL EndPrinterShare(LPCSTR share, DWORD attributes, int kind, BOOL* reshare);
int DeletePnpPrinterKeys9x(LPCSTR keyName, const BYTE* identifier);
// The per-printer keys of a 9x printer (templates formatted); the old-driver flag comes back.
void DeletePrinterKeys9x(const CString& printer, const CString& driver, const CString& version,
                         const BYTE* identifier, BOOL& oldDriver);
// Shares the printer again under its old name, after its share went and its delete failed.
void ShareAgain(HANDLE printer, const CString& share);
// Takes the waiting keys and left clicks out of the thread's queue unhandled, then handles the
// rest.
LRESULT FlushInputMessages();
// Handles every waiting message of the thread.
void PumpWaitingMessages();

// ------------------------------------------------------------------ key templates

constexpr int kKeyTemplateCount = 7;
constexpr LPCSTR kMakerKey = "SOFTWARE\\KAVRO\\";
CString FormatKeyTemplate(LPCSTR keyTemplate, LPCSTR modelKey);
int FindListedModelKey(LPCSTR modelKeyList, LPCSTR driver, CString& modelKey);
CString PdlModelKey(LPCSTR pdl, LPCSTR driver);
void ApplyModelKey(LPCSTR driver, CString& modelKey);
void ResetRegistryKeyTemplates(LPCSTR modelKey);
int DeletePrinterNumberEntry(LPCSTR driver);
int DeleteRegistryTree(HKEY root, LPCSTR path);
int IsRegistryKeyEmpty(HKEY root, LPCSTR path);
// The tree and then the key itself; 1 when both are gone.
// 1 when a key the templates name may be deleted: the family's, or with `onlyWhenEmpty` also
// the maker's key; otherwise the refusal is reported and 0.
int MayDeleteKey(LPCSTR path, BOOL onlyWhenEmpty);
int DeleteKeyWithTree(HKEY root, LPCSTR path);
void DeleteKeyWhenEmpty(HKEY root, LPCSTR path);

// ------------------------------------------------------------------ driver use

// The spooler's printers of `flags` at level 2; 0 when they cannot be listed.
int ListPrinters(DWORD flags, std::vector<BYTE>& buffer, DWORD& count);
int IsDriverUsedByOtherPrinter(LPCSTR driver, LPCSTR printer);
int IsFamilyDriverInUse();

// ------------------------------------------------------------------ later removal steps

// The Cleanup's family-wide steps in the order it runs them; each gives 1 on success.
enum CleanupStepId {
    kCleanModelKeys = 10,
    kCleanLauncher,
    kCleanDrivers,
    kCleanDeviceKeys9x,
    kCleanRegistration,
    kCleanCompanions,
    kCleanInfFiles,
    kCleanComponents,
    kCleanFirewall,
    kCleanFamilyFiles,
    kCleanRestoreFolder,
    kCleanProgramGroup
};
// The Cleanup: every printer of the list, then the whole family, asking once.
int OnCleanupPrinters(CPrinterListDlg* dialog);
// The bar of one Cleanup phase: each row moves it by `step`, or, with more than 20 rows, by 1
// on every row after `every` skipped ones.
struct CleanupBarPacer {
    int step = 1;
    int every = 0;
    int skipped = 0;
};
CleanupBarPacer PaceCleanupBar(int rows);
// The bar's place after one more row of the phase, never moved at or beyond `limit`.
int AdvanceCleanupBar(CleanupBarPacer& pacer, int position, int limit);
// One printer of the Cleanup's list removed with its keys: a RemoveResult.
int CleanupRemovePrinter(LPCSTR printer, DWORD rowFlags);
// 0 when a file of an installed family driver is locked, else 1.
int AreFamilyDriverFilesLocked9x();
// 0 the Cleanup may go on, 1 the printer or its driver cannot be read, 2 the driver's files
// are loaded (message 2 shown).
int CheckPrinterDriverInUse(LPCSTR printer);
int Tool_DeleteNetworkPrinter(LPCSTR printer, LPCSTR version, int force);
// DeletePrinterDriverExA of the driver's version 3 with its unused files, after the run's first
// spooler restart; TRUE when the driver went.
BOOL DeleteDriverVersion3(LPCSTR driver);
int Tool_DeletePrinterAndDriver(CCleanupProgressDlg* progress, LPCSTR printer, int force);
// The help viewer's index files of the driver's help file; always 1.
int DeleteHelpIndexFiles(const DRIVER_INFO_3A* record);
