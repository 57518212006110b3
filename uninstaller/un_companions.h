// The maker's companion products beside the family's drivers (the driver service, the
// information service, the port-setting and device-detection utilities, the installer's
// restore folder, the printer utility's manager and the job monitor), and the family's own
// front ends that go with the last driver: the launcher and the uninstaller's registration.
#pragma once

#include <afxwin.h>

// ------------------------------------------------------------------ start-up checks

// 1 when the printer utility's manager runs on Windows 9x (reported; the run must end).
int CheckWexmoorManager();
// 1 when the job monitor runs (reported; the run must end); otherwise stops the driver service
// for the run and records whether it did in the application's flag.
int CheckJobMonitorActive();
// 1 installed at or above (version, build), 0 below, 2 cannot be read.
int GetQbxVersionState(LPCSTR version, LPCSTR build);
// 1 stop (only below 2.30 build 2304) / 2 start the driver service's program: 1 when started.
int Tool_QBXServiceControl(int mode, int debug);
// 1 start / 0 stop the driver service's Windows service: 1 when done.
int Tool_QBXServiceStopAndStart(int start, int debug);

// "Path" of a product's key (260 characters); FALSE when it cannot be read.
BOOL ReadProductPath(LPCSTR keyName, CString& path);

// Starts a companion's command line shown as `show` in `folder` (none: the current one) and,
// with `wait`, waits for it without a limit; FALSE when it cannot start.
BOOL StartCompanion(CString line, WORD show, DWORD flags, LPCSTR folder, BOOL wait);
// The folder and the file name with one "\" between them.
CString JoinCompanionPath(const CString& folder, LPCSTR name);

// ------------------------------------------------------------------ last users

// 1 when `driver` was the driver service's last user (its value is deleted), else 0.
int Tool_QBXModuleUninstallCheck(LPCSTR driver, int debug);
// 1 when the uninstaller's driver was the information service's last user, else 0.
int MervModuleUninstallCheck();
int RunQbxRemover();
void RunQbxUninstaller();
int RunMervRemover();
void RunMervUninstaller();

// ------------------------------------------------------------------ utilities

int RemoveTrevokUser();
int RemoveTrevok();
int RemoveFyndle();
int RemoveInstRestoreFolder();
// The command line that starts `program` (quoted unless it already is) with `arguments`
// appended as they are.
CString QuotedCommandLine(LPCSTR program, LPCSTR arguments);

// ------------------------------------------------------------------ front ends

int RemoveLauncher();
int DeleteStartupShortcuts(LPCSTR target);
LPCSTR GetCommonStartupFolder();
int RemoveUninstallerRegistration();
