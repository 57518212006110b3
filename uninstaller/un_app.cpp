// The application object: whether the program may run at all, the command line and log of
// silent runs, the choice between the interactive and the silent run, and the exit code.
#include "resource.h"
#include "uninst.h"
#include "un_companions.h"

// The whole run takes place inside InitInstance, which returns FALSE on each path so that MFC goes
// straight to ExitInstance without a message loop. Checks that can refuse the run come first, and
// each leaves its result in m_exitCode, which ExitInstance hands back. After them a silent run
// drives the printer list window by sending it button commands, while an interactive run shows the
// same dialog modally. The mutex is held from the first checks until ExitInstance, and the log
// stays open until the destructor.
constexpr LPCSTR kInstanceMutex = "h_PrinterDriverUnInstaller_PrevInstance";

// InitInstance sets this to TRUE for an interactive run. Cleanup reads it before creating its
// progress dialog and clears it when creation fails, so a later Cleanup in the same run does not
// try again.
BOOL g_progressDialogShown = FALSE;

BEGIN_MESSAGE_MAP(CUninstallerApp, CWinApp)
END_MESSAGE_MAP()

CUninstallerApp* UninstApp() {
    return static_cast<CUninstallerApp*>(AfxGetApp());
}

CUninstallerApp::CUninstallerApp() = default;

CUninstallerApp::~CUninstallerApp() {
    delete m_options;
    m_options = nullptr;
    // The destructor runs after ExitInstance, so the closing line follows everything else in the
    // log. An owner that has already deleted the log must set m_log to null, as the failed open in
    // InitInstance does.
    if (m_log) {
        CString done;
        done.LoadString(IDS_LOG_DONE);
        m_log->WriteLogLine(done);
        m_log->CloseLog();
        delete m_log;
        m_log = nullptr;
    }
    m_driverFiles.RemoveAll();
}

void CUninstallerApp::ReportOptionError(LPCSTR text, UINT titleId) {
    CString title;
    title.LoadString(titleId);
    if (IsSilent()) {
        WriteLogLine(title);
        WriteLogLine(text);
        return;
    }
    MessageBoxA(nullptr, text, title, MB_ICONWARNING);
}

BOOL CUninstallerApp::CreateTempFolder() {
    if (!m_tempFolder.IsEmpty()) return TRUE;
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    CString root = windows;
    // Keeps everything up to the first backslash: "C:\WINDOWS" gives "C:\", so the names tried are
    // C:\QMTemp, then C:\QMTemp1 up to C:\QMTemp99. An error other than "already exists" ends the
    // search at once, since another number would not help.
    root = root.Left(root.Find('\\') + 1);
    // A folder that already exists may have been made by anyone; this run uses only a folder
    // it made itself.
    for (int n = 0; n < 100; ++n) {
        CString folder = root + "QMTemp";
        if (n) folder.AppendFormat("%d", n);
        if (CreateDirectoryA(folder, nullptr)) {
            m_tempFolder = folder;
            return TRUE;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
    }
    return FALSE;
}

void CUninstallerApp::RemoveWorkingCopy() {
    if (!m_workingCopy.IsEmpty()) {
        // A read-only file cannot be deleted, so the attributes are reset first. The file must go
        // before its folder, because RemoveDirectoryA removes only an empty one. Both paths are
        // emptied afterwards, which makes a second call do nothing.
        SetFileAttributesA(m_workingCopy, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(m_workingCopy);
        m_workingCopy.Empty();
    }
    if (!m_tempFolder.IsEmpty()) {
        RemoveDirectoryA(m_tempFolder);
        m_tempFolder.Empty();
    }
}

BOOL CUninstallerApp::InitInstance() {
    m_spoolerStopped = FALSE;

    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    // The function is looked up at run time because older Windows versions do not export it, and a
    // direct import would keep the program from loading there. A 32-bit process on 64-bit Windows
    // is turned away.
    auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process"));
    BOOL wow64 = FALSE;
    if (isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64) {
        CString text, title;
        text.LoadString(IDS_ERRMSG_EXEC_MODULE);
        title.LoadString(IDS_TITLE_SEVERE);
        MessageBoxA(nullptr, text, title, MB_ICONERROR);
        m_exitCode = 1;
        return FALSE;
    }

    // One call decides: two copies started together cannot both find no mutex.
    m_instanceMutex = CreateMutexA(nullptr, FALSE, kInstanceMutex);
    // CreateMutexA returns a valid handle even when the mutex already exists, so only the last
    // error tells the two cases apart, and it must be read before any other call. The second copy
    // ends without a message.
    if (!m_instanceMutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (m_instanceMutex) CloseHandle(m_instanceMutex);
        m_instanceMutex = nullptr;
        m_exitCode = 1;
        return FALSE;
    }

    if (!IsProcessRunning("conime.exe")) SetConsoleImeLoading(1);

    m_options = new CUninstallOptions(m_lpCmdLine ? m_lpCmdLine : "");
    m_options->ParseUninstallOptions();

    if (m_options->m_silent) {
        if (m_options->m_log) {
            m_log = new CUninstallLog(m_options->GetLogPath());
            // With no log to write to, even a silent run reports this in a message box. m_log is
            // cleared first, so that the destructor does not write its closing line to a log that
            // never opened.
            if (!m_log->IsOpen()) {
                delete m_log;
                m_log = nullptr;
                CString text, title;
                text.LoadString(IDS_SILENT_ERROR6);
                text += "\n UNINSTAL.EXE " + m_options->GetCommandLine();
                title.LoadString(IDS_TITLE_WARNING);
                MessageBoxA(nullptr, text, title, MB_ICONWARNING);
                m_exitCode = 1;
                return FALSE;
            }
        } else {
            m_log = new CUninstallLog;
        }
        CString start;
        start.LoadString(IDS_LOG_SILENT_START);
        WriteLogLine(start);
        WriteLogLine("UNINSTAL.EXE " + m_options->GetCommandLine());
        WriteLogLine("");
    }

    if (m_options->ValidateUninstallOptions()) {
        ReportOptionError(m_options->GetErrorText(), IDS_TITLE_WARNING);
        m_exitCode = 1;
        return FALSE;
    }
    if (!IsUserAdmin()) {
        m_messages.ShowMessage(IDS_ERRMSG_NOT_ADMIN, nullptr);
        m_exitCode = 1;
        return FALSE;
    }
    if (!ReadProductNames()) {
        m_messages.ShowMessage(IDS_FILE_NOT_FOUND, nullptr);
        m_exitCode = 1;
        return FALSE;
    }
    if (!ReadProgramIni()) {
        m_exitCode = 1;
        return FALSE;
    }
    if (m_options->m_silent && m_messageDebugUI == "1") {
        m_messages.DumpMessagesToLog();
        m_exitCode = 0;
        return FALSE;
    }

    SaveSpoolerDependents();
    m_restartSpoolerFirst = TRUE;
    g_progressDialogShown = !m_options->m_silent;

    // Only a silent run can skip these checks; the option alone has no effect on an interactive
    // one. The second check is not made once the first has returned 1.
    if (!(m_options->m_silent && m_options->m_skipCompanionChecks)) {
        if (CheckWexmoorManager() == 1 || CheckJobMonitorActive() == 1) {
            m_exitCode = 1;
            return FALSE;
        }
    }

    if (m_options->m_silent) {
        auto* dlg = new CPrinterListDlg;
        if (!dlg->Create(IDD_PRINTER_LIST, nullptr)) {
            delete dlg;
            m_exitCode = 1;
            return FALSE;
        }
        m_pMainWnd = dlg;
        const CUninstallOptions& o = *m_options;
        if (dlg->IsListEmpty()) {
            if (o.m_printerList || o.m_driverList || o.m_allPrinters) {
                CString none;
                none.LoadString(IDS_LOG_NO_PRINTER);
                WriteLogLine(none);
            }
        } else if (o.m_allPrinters || o.m_printerList || o.m_driverList) {
            // SendMessage returns only after the handler has finished, so selection, deletion and
            // cleanup run strictly one after another. All three options lead to the same "select
            // all"; nothing here narrows the choice.
            dlg->SendMessage(WM_COMMAND, IDC_SELECT_ALL, 0);
            dlg->SendMessage(WM_COMMAND, IDC_DELETE, 0);
        }
        if (o.m_cleanup) {
            if (m_settings.uninstallLevel.CompareNoCase("2") == 0) {
                dlg->SendMessage(WM_COMMAND, IDC_CLEANUP, 0);
            } else {
                CString off;
                off.LoadString(IDS_LOG_CLEANUP_OFF);
                WriteLogLine(off);
            }
        }
        // The window ends once, for real: its WM_DESTROY runs the final clean-up.
        dlg->DestroyWindow();
        m_pMainWnd = nullptr;
        delete dlg;
        return FALSE;
    }

    CPrinterListDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog lives on the stack, so the pointer must not outlive this function: MFC looks at
    // m_pMainWnd after InitInstance returns FALSE.
    m_pMainWnd = nullptr;
    return FALSE;
}

int CUninstallerApp::ExitInstance() {
    if (m_consoleImeChanged) SetConsoleImeLoading(0);
    RemoveWorkingCopy();
    if (m_instanceMutex) {
        CloseHandle(m_instanceMutex);
        m_instanceMutex = nullptr;
    }
    int base = CWinApp::ExitInstance();
    // A nonzero result from MFC takes precedence; otherwise the caller gets the code that the run
    // left in m_exitCode.
    return base ? base : m_exitCode;
}
