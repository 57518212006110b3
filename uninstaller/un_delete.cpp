// The Delete button: for each selected printer it asks, runs the removal that UninstallLevel
// names, reports each failure and lets the user stop; it drops the removed rows and, once no
// printer of the family is left, removes the family's shared components.
#include <new>

#include "resource.h"
#include "uninst.h"

namespace {

// The kAsk and kErr numbers are looked up in the application's message catalogue, while the two
// kText numbers are loaded as string resources with LoadString.
constexpr UINT kAskRemoveLocal = 12, kAskRemoveShared = 13, kAskRemoveNetwork = 61;
constexpr UINT kErrFailed = 4, kErrJobs = 11, kErrNoRight = 16, kAskGoOn = 18;
constexpr UINT kErrNoMemory = 1109, kErrFirewall = 1108;
constexpr UINT kTextChecking = 62, kTextDeleting = 63;

// OnDeletePrinters falls back on this object when the dialog's m_steps is null; an object set
// there receives the same calls in its place.
CRemovalSteps g_defaultSteps;

}  // namespace

int CRemovalSteps::PrinterFact(LPCSTR printer, int kind, CString* out) {
    return GetPrinterFact(printer, kind, out);
}
int CRemovalSteps::DeleteLocal(HWND owner, LPCSTR printer) {
    return Tool_DeleteLocalPrinter(owner, printer, 0);
}
int CRemovalSteps::DeleteNetwork(LPCSTR printer, LPCSTR version) {
    return Tool_DeleteNetworkPrinter(printer, version, 0);
}
int CRemovalSteps::DeletePrinterAndDriver(CCleanupProgressDlg* progress, LPCSTR printer) {
    return Tool_DeletePrinterAndDriver(progress, printer, 0);
}
int CRemovalSteps::FamilyDriverInUse() {
    return IsFamilyDriverInUse();
}
int CRemovalSteps::Ask(UINT id, HWND owner, std::initializer_list<LPCSTR> args) {
    return UninstApp()->m_messages.ShowMessage(id, owner, args);
}
CString CRemovalSteps::Text(UINT id, std::initializer_list<LPCSTR> args) {
    return UninstApp()->m_messages.FormatCatalogText(id, args);
}

// A silent run shows no box: it logs the title, the text and the word Yes, and returns IDYES, so a
// caller that asks a question goes ahead as if the user had agreed. Otherwise the button the user
// pressed is returned. A null title is logged as an empty line.
int ConfirmOrLog(LPCSTR text, LPCSTR title, UINT style) {
    CUninstallerApp* app = UninstApp();
    if (!app->IsSilent()) {
        HWND owner = app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
        return MessageBoxA(owner, text, title, style);
    }
    CString line = text;
    // The pair is replaced before the single characters, so that "a\r\nb" becomes "a b" with one
    // space and the text stays on one log line.
    line.Replace("\r\n", " ");
    line.Replace('\n', ' ');
    line.Replace('\r', ' ');
    app->WriteLogLine(title ? title : "");
    app->WriteLogLine(line);
    app->WriteLogLine("Yes");
    return IDYES;
}

static void ShowProgress(CCleanupProgressDlg* progress, BOOL show) {
    if (progress && g_progressDialogShown) progress->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// With an empty list the button goes straight to OnCleanup. Otherwise the loop only marks each
// row's fate in the low word of its flags; RemoveMarkedRows drops the rows afterwards, so the row
// numbers stay valid while the loop runs.
void CPrinterListDlg::OnDeletePrinters() {
    CUninstallerApp* app = UninstApp();
    CRemovalSteps& steps = m_steps ? *m_steps : g_defaultSteps;
    if (m_list.GetItemCount() == 0) {
        OnCleanup();
        return;
    }
    CFamilyRemover remover;
    SetButtonsBusy(FALSE, FALSE);
    delete m_progress;
    m_progress = nullptr;
    if (g_progressDialogShown) {
        m_progress = new CCleanupProgressDlg;
        CWnd* main = app->m_pMainWnd ? app->m_pMainWnd : this;
        if (m_progress->Create(main)) {
            m_progress->SetPos(1);
            m_progress->SetStep(1);
            m_progress->SetWindowText(app->m_names.m_title);
            m_progress->ShowWindow(SW_SHOW);
        } else {
            delete m_progress;
            m_progress = nullptr;
            // Clearing the global flag makes the later tests in this run treat the dialog as
            // absent instead of using a window that was not created.
            g_progressDialogShown = FALSE;
        }
    }
    CCleanupProgressDlg* progress = g_progressDialogShown ? m_progress : nullptr;
    CString checking, deleting;
    checking.LoadString(kTextChecking);
    deleting.LoadString(kTextDeleting);
    CWaitCursor wait;
    app->m_restartSpoolerFirst = TRUE;
    const BOOL silent = app->IsSilent();

    int rows = m_list.GetItemCount();
    // Counts the selected rows still to come. It is lowered at the start of each one, so with
    // three selected it reads 2, 1 and 0, and 0 means that there is nothing left to ask about
    // going on with.
    int left = static_cast<int>(m_list.GetSelectedCount());
    if (progress) {
        progress->StepIt();
        progress->SetStatusText(checking);
    }
    // The selection is copied before the first question, because the message boxes and
    // PumpWaitingMessages let window messages through while the loop is running. The early return
    // for an empty list guarantees at least one row here.
    int* selected = new (std::nothrow) int[static_cast<size_t>(rows)];
    if (!selected) {
        steps.Ask(kErrNoMemory, m_hWnd, {});
        PostQuitMessage(1);
        ExitProcess(1);
    }
    for (int i = 0; i < rows; ++i) selected[i] = (m_list.GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) != 0;

    const CString level = app->m_settings.uninstallLevel;
    for (int i = 0; i < rows; ++i) {
        if (!selected[i]) continue;
        --left;
        PrinterRowData* row = RowData(i);
        if (!row) continue;
        CString printer = row->printerName, shortName = row->shortName;
        // Replaces only the low word. The high word holds the kind of row, which the test for
        // kRowConnection below still needs.
        auto mark = [&](DWORD low) { row->flags = (row->flags & 0xFFFF0000) | low; };
        CString fact;
        BOOL jobs = FALSE;
        if (!silent) {
            ShowProgress(progress, FALSE);
            int answer = IDYES;
            // The first fact that holds picks the question, so the order matters: a printer that
            // answers to fact 4 or 3 gets that question and is not tested for fact 1, the one
            // treated here as pending jobs.
            if (steps.PrinterFact(printer, 4, &fact)) {
                answer = steps.Ask(kAskRemoveNetwork, m_hWnd, {fact, shortName});
            } else if (steps.PrinterFact(printer, 3, &fact)) {
                answer = steps.Ask(kAskRemoveShared, m_hWnd, {shortName, fact});
            } else if (steps.PrinterFact(printer, 1, nullptr)) {
                jobs = TRUE;
                // The last selected printer gets the plain message. With others to come, the same
                // text is wrapped in the question whether to go on, and only IDNO to that ends the
                // loop.
                if (left == 0) answer = steps.Ask(kErrJobs, m_hWnd, {shortName});
                else answer = steps.Ask(kAskGoOn, m_hWnd, {steps.Text(kErrJobs, {shortName})});
            } else {
                answer = steps.Ask(kAskRemoveLocal, m_hWnd, {shortName});
            }
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            if (jobs) {
                // A printer left with its jobs is a removal that failed.
                mark(kRowDeclined);
                app->m_exitCode = 1;
                if (answer == IDNO) break;
                continue;
            }
            if (answer == IDNO) {
                mark(kRowDeclined);
                continue;
            }
            ShowProgress(progress, TRUE);
        } else if (steps.PrinterFact(printer, 1, nullptr)) {
            // Silent runs skip a printer with jobs, log why, and end with exit code 1.
            steps.Ask(kErrJobs, m_hWnd, {shortName});
            mark(kRowDeclined);
            app->m_exitCode = 1;
            continue;
        }

        if (progress) {
            // Printers share the first half of the bar. The division is in whole numbers: with 4
            // rows each step is 12, so the third row sets 36 and the fourth 48.
            // RemoveFamilyComponents takes over at 80.
            progress->SetPos(50 / rows * (i + 1));
            progress->SetStatusText(deleting);
            ::SetActiveWindow(progress->m_hWnd);
            FlushInputMessages();
        }

        int result;
        // Level 1 removes the printer together with its driver, while levels 0 and 2 remove the
        // printer alone.
        if (level == "1") {
            result = steps.DeletePrinterAndDriver(progress, printer);
        } else if (level == "0" || level == "2") {
            // Both conditions must hold for a network removal: the name starts with two
            // backslashes and the row was listed as a connection. Any other row goes through
            // DeleteLocal. The text of column 2 is handed over as the version.
            if (printer.Left(2) == "\\\\" && (row->flags & 0xFFFF0000) == kRowConnection)
                result = steps.DeleteNetwork(printer, m_list.GetItemText(i, 2));
            else
                result = steps.DeleteLocal(m_hWnd, printer);
        } else {
            continue;  // no removal of this level: the row stays as it is
        }

        if (result == kRemoved) {
            mark(kRowRemoved);
            if (silent) {
                CString text;
                text.Format(IDS_LOG_PRINTER_DELETED, (LPCSTR)printer);
                ConfirmOrLog(text, "", 0);
            }
            continue;
        }
        Sleep(500);
        PumpWaitingMessages();
        app->m_exitCode = 1;
        // The mark and the exit code are set before the loop can be left, so they also hold when
        // kDriverInUse ends it.
        mark(kRowDeclined);
        if (result == kDriverInUse) break;
        UINT id = result == kJobsPending ? kErrJobs : result == kAccessDenied ? kErrNoRight : kErrFailed;
        int answer = IDOK;
        if (!silent) {
            ShowProgress(progress, FALSE);
            // The jobs message takes the printer's name once, the other two take it twice. The
            // pointers refer to shortName, which must stay unchanged until the message has been
            // shown.
            std::initializer_list<LPCSTR> twice = {shortName, shortName};
            std::initializer_list<LPCSTR> once = {shortName};
            if (left > 0) answer = steps.Ask(kAskGoOn, m_hWnd, {steps.Text(id, id == kErrJobs ? once : twice)});
            else steps.Ask(id, m_hWnd, id == kErrJobs ? once : twice);
            ShowProgress(progress, TRUE);
        }
        if (left == 0 || answer == IDNO) break;
    }
    delete[] selected;
    RemoveMarkedRows();

    // The spooler is asked afresh instead of trusting the rows, and this also happens after the
    // user has stopped the loop. RemoveFamilyComponents may delete m_progress, so the local
    // progress pointer must not be used from here on.
    if (!steps.FamilyDriverInUse()) RemoveFamilyComponents();

    SetButtonsBusy(TRUE, FALSE);
    // Still set when the family's components were kept; already null when RemoveFamilyComponents
    // got rid of the dialog, and deleting null does nothing.
    delete m_progress;
    m_progress = nullptr;
}

void CPrinterListDlg::RemoveMarkedRows() {
    // From the last row to the first, so that no row moves before it is looked at.
    m_list.SendMessage(WM_SETREDRAW, FALSE, 0);
    for (int i = m_list.GetItemCount() - 1; i >= 0; --i) {
        PrinterRowData* row = RowData(i);
        // Only rows marked kRowRemoved go; declined and untouched rows stay. The row's data is
        // freed first, while its index still leads to it.
        if (row && (row->flags & 0xFFFF) == kRowRemoved) {
            FreeRowData(i);
            m_list.DeleteItem(i);
        }
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
    // Changes made while redrawing was off were not painted, so the list is repainted once at the
    // end.
    m_list.Invalidate();
}

// Call this only after FamilyDriverInUse has answered 0, since nothing here checks again whether a
// printer still needs the shared parts.
void CPrinterListDlg::RemoveFamilyComponents() {
    CUninstallerApp* app = UninstApp();
    CCleanupProgressDlg* progress = g_progressDialogShown ? m_progress : nullptr;
    CFamilyRemover remover;
    remover.DeleteUninstallEntry();
    remover.DeleteFamilyKey();
    remover.CallPMUninstall();
    remover.DeletePrintMonitorKey();
    remover.DeleteEmptyMakerKey();

    CString name;
    // A failure here is logged or shown but does not stop the removal, and the exit code is left
    // as it was.
    if (!RemoveRpcServerFirewallException(name)) {
        if (app->IsSilent()) {
            ConfirmOrLog(app->m_messages.FormatCatalogText(kErrFirewall, {name}), "", 0);
        } else {
            ShowProgress(progress, FALSE);
            app->m_messages.ShowMessage(kErrFirewall, m_hWnd, {name});
            ShowProgress(progress, TRUE);
        }
    }
    remover.CleanWininitNewEntries9x();
    remover.DeleteNewFiles9x();
    CString deleting;
    deleting.LoadString(kTextDeleting);
    if (progress) {
        progress->SetPos(80);
        progress->SetStatusText(deleting);
    }
    remover.DeleteFamilyMonitorKey();
    if (progress) progress->SetPos(90);
    remover.DeleteFamilyFiles();
    if (progress) progress->SetPos(100);
    remover.DeleteProgramGroup();
    remover.DeleteManualShortcuts();
    remover.DeleteManualFolder();
    if (m_progress) {
        m_progress->DestroyWindow();
        delete m_progress;
        m_progress = nullptr;
    }
}
