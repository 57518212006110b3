// The Cleanup button, the Delete button on an empty list and the silent /C: every printer of the
// list goes with its keys, then everything else of the family, after one question.
#include <winspool.h>

#include <vector>

#include "resource.h"
#include "un_remove.h"
#include "uninst.h"

namespace {

// OnCleanupPrinters first checks each listed printer for loaded driver files, then removes the
// printers one by one, and finally runs the family-wide steps in a fixed order. It works through a
// CRemovalSteps object, either the one the dialog carries or the default here, whose methods lead
// to the functions that do the removal. Failures are gathered on the way and decide the exit code
// and the closing text. One CFamilyRemover is shared by the steps of a click through
// g_cleanupRemover. The bar runs from 1 to 20 while checking, to 40 while removing printers and to
// 100 for the rest.
constexpr UINT kAskCleanup = 32, kAskGoOn = 18, kErrInUse = 2;
constexpr UINT kErrFailed = 4, kErrJobs = 11, kErrNoRight = 16, kErrFirewall = 1108;
constexpr UINT kTextChecking = 62, kTextDeleting = 63, kTextRegistry = 64, kTextDrivers = 65;
constexpr UINT kTextDone = 56, kTextNotAllRemoved = 33, kTitleWarning = 3;

CRemovalSteps g_cleanupSteps;
// The remover of the running Cleanup, shared by its family-wide steps.
CFamilyRemover* g_cleanupRemover = nullptr;

HWND MainWindow() {
    CUninstallerApp* app = UninstApp();
    return app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

// Hides the window rather than destroying it, so position and text survive while a message is
// shown. Like the bar helpers below it accepts null, which is what lets a run without a progress
// dialog use the same code.
void ShowProgress(CCleanupProgressDlg* progress, BOOL show) {
    if (progress && progress->m_hWnd) progress->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// The progress dialog ends once, whichever path of the click gets there first.
void EndProgress(CPrinterListDlg* dialog) {
    if (!dialog->m_progress) return;
    if (dialog->m_progress->m_hWnd) dialog->m_progress->DestroyWindow();
    delete dialog->m_progress;
    dialog->m_progress = nullptr;
}

void SetBar(CCleanupProgressDlg* progress, int position, LPCSTR text) {
    if (!progress) return;
    progress->SetPos(position);
    progress->SetStatusText(text);
}

void StepBar(CCleanupProgressDlg* progress, LPCSTR text) {
    if (!progress) return;
    progress->StepIt();
    progress->SetStatusText(text);
}

void PaceRow(CCleanupProgressDlg* progress, CleanupBarPacer& pacer, int limit, LPCSTR text) {
    if (!progress) return;
    int before = progress->GetPos();
    int after = AdvanceCleanupBar(pacer, before, limit);
    if (after != before) SetBar(progress, after, text);
}

}  // namespace

// Spreads the 20 units of a phase over the rows. With 8 rows the step is 20 / 8 = 2. With 50 rows
// the division gives 0, so the step becomes 1 and `every` becomes 50 / 20 = 2, which makes the bar
// wait between moves. An empty list gets 20, which also avoids dividing by zero.
CleanupBarPacer PaceCleanupBar(int rows) {
    CleanupBarPacer pacer;
    pacer.step = rows > 0 ? 20 / rows : 20;
    if (pacer.step == 0) {
        pacer.step = 1;
        pacer.every = rows / 20 < 2 ? 2 : rows / 20;
    }
    return pacer;
}

int AdvanceCleanupBar(CleanupBarPacer& pacer, int position, int limit) {
    if (pacer.every) {
        // `every` counts the calls that are skipped between two moves: with 2, the first and
        // second call leave the bar alone and the third moves it. 50 rows therefore give 16 moves,
        // which stays within the 20 units.
        if (pacer.skipped < pacer.every) {
            ++pacer.skipped;
            return position;
        }
        pacer.skipped = 0;
    }
    // The limit is tested before the step is added, so a last step can pass it: a single row takes
    // the bar from 1 to 21. The next phase sets its starting position outright.
    return position < limit ? position + pacer.step : position;
}

// Returns 2 when the driver files are loaded, after telling the user, 0 when they are not, and 1
// when the printer or its driver could not be read. The Cleanup stops only on 2, so an unreadable
// printer does not block it here.
int CheckPrinterDriverInUse(LPCSTR printer) {
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    if (!printer || !OpenPrinterA(const_cast<LPSTR>(printer), &handle, &all)) return 1;
    // The printer is closed on every path, the one that finds the files loaded too.
    std::vector<BYTE> record;
    int read = ReadPrinterDriver3(handle, record);
    ClosePrinter(handle);
    if (!read) return 1;
    // The strings of the driver record point into `record`, which must stay alive and unchanged
    // while they are used. Closing the printer does not affect them.
    const auto* driver = reinterpret_cast<const DRIVER_INFO_3A*>(record.data());
    if (Tool_CheckLoadDriver(driver->pDependentFiles, printer, driver->pName ? driver->pName : "", 0, 0) != 1)
        return 0;
    UninstApp()->m_messages.ShowMessage(kErrInUse, MainWindow());
    return 2;
}

int CleanupRemovePrinter(LPCSTR printer, DWORD rowFlags) {
    const int kind = GetOsKind();
    CString name = printer;
    ProfileList profiles;
    // The high word of the row flags holds the kind of row and the low word its state. Both the
    // leading "\\" and the connection kind are needed for this branch; any other row is opened and
    // deleted as a printer.
    if (name.Left(2) == "\\\\" && (rowFlags & 0xFFFF0000) == kRowConnection) {
        // The colour profiles are read while the printer still exists but uninstalled only after
        // it has gone, so a failed removal leaves them in place.
        BOOL profilesRead = GetPrinterColorProfiles(printer, profiles);
        if (!DeletePrinterConnectionA(const_cast<LPSTR>(printer)))
            return GetLastError() == ERROR_ACCESS_DENIED ? kAccessDenied : kRemoveFailed;
        if (profilesRead) UninstallPrinterProfiles(printer, profiles);
        DeleteNetworkPrinterKeys(printer);
        return kRemoved;
    }
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>(printer), &handle, &all))
        return GetLastError() == ERROR_ACCESS_DENIED ? kAccessDenied : kRemoveFailed;
    CString share;
    DWORD attributes = IsWin9xKind(kind) ? GetPrinterShareInfo9x(handle, share) : GetPrinterShareInfoNT(printer, share);
    std::vector<BYTE> record;
    CString version;
    if (attributes == static_cast<DWORD>(-1) || !ReadPrinterDriver3(handle, record)) {
        ClosePrinter(handle);
        return kRemoveFailed;
    }
    const auto* driverInfo = reinterpret_cast<const DRIVER_INFO_3A*>(record.data());
    CString driver = driverInfo->pName ? driverInfo->pName : "";
    // The version is needed later to delete the printer's keys, and its driver path comes from the
    // printer, so it is read before the deletion. The order of the tests matters: sharing is ended
    // last, so a printer whose version cannot be read keeps its share.
    if (!driverInfo->pDriverPath || !GetProductVersion(driverInfo->pDriverPath, version) ||
        !EndPrinterShare(share, attributes, kind, nullptr)) {
        ClosePrinter(handle);
        return kRemoveFailed;
    }
    BOOL profilesRead = GetPrinterColorProfiles(printer, profiles);
    BYTE identifier[5] = {};
    // The identifier is looked up by printer name, so it has to be fetched before DeletePrinter
    // and used after it.
    BOOL identified = IsWin9xKind(kind) && GetPrinterId(printer, identifier);
    BOOL deleted = DeletePrinter(handle);
    // DeletePrinter does not close the handle, so it is closed whether or not the deletion worked.
    // The keys are touched only after success.
    ClosePrinter(handle);
    if (!deleted) return kRemoveFailed;
    if (identified) DeleteRootPrinterKey9x(identifier);
    if ((kind == 6 || kind == 10) && profilesRead) UninstallPrinterProfiles(printer, profiles);
    DeleteLocalPrinterKeys(printer, driver, version);
    if (IsWin9xKind(kind)) {
        Sleep(500);
        PumpWaitingMessages();
    }
    return kRemoved;
}

// Returns 0 when a driver file of the family is locked and 1 when none is found locked;
// DriverFilesLocked turns this round into a plain yes or no.
int AreFamilyDriverFilesLocked9x() {
    CUninstallerApp* app = UninstApp();
    CStringArray family;
    SplitNames(app->m_settings.driverList, family);
    SplitNames(app->m_settings.oldDriverList, family);
    const int directoryKinds = GetDriverDirectoryKinds();
    // The driver directory kind sets how many indexes are searched: 0 to 4 for kind 1, 0 to 5 for
    // kind 2, otherwise 0 to 3. Within each index only drivers named in the family lists are
    // tested, and the first locked set ends the search.
    const int last = directoryKinds == 1 ? 4 : directoryKinds == 2 ? 5 : 3;
    for (int index = 0; index <= last; ++index) {
        CDriverFileSet all(nullptr, index);
        for (int i = 0; i < all.GetDriverCount(); ++i) {
            CString driver = all.GetDriverName(i);
            bool listed = false;
            for (INT_PTR f = 0; f < family.GetSize() && !listed; ++f) listed = family[f].CompareNoCase(driver) == 0;
            if (!listed) continue;
            CDriverFileSet own(driver, index);
            if (own.IsDriverFileSetLocked9x(index)) return 0;
        }
    }
    return 1;
}

// ------------------------------------------------------------------------- the steps

int CRemovalSteps::CheckDriverInUse(LPCSTR printer) {
    return CheckPrinterDriverInUse(printer);
}
int CRemovalSteps::CleanupPrinter(LPCSTR printer, DWORD rowFlags) {
    return CleanupRemovePrinter(printer, rowFlags);
}
int CRemovalSteps::DriverFilesLocked() {
    return AreFamilyDriverFilesLocked9x() == 0;
}

// Nonzero means that the step did not fail. Steps whose calls give no result to judge return 1, as
// does an unknown step number, so they cannot make the Cleanup count as failed.
int CRemovalSteps::CleanupStep(int step, CCleanupProgressDlg* progress) {
    CUninstallerApp* app = UninstApp();
    CFamilyRemover local;
    // During a click all steps work on the remover owned by OnCleanupPrinters. A step called
    // outside a click gets one of its own that lasts for that call.
    CFamilyRemover& remover = g_cleanupRemover ? *g_cleanupRemover : local;
    const UninstallSettings& s = app->m_settings;
    switch (step) {
        case kCleanModelKeys:
            return DeleteAllModelKeys();
        case kCleanLauncher:
            RemoveLauncher();
            return 1;
        case kCleanDrivers:
            return DeleteFamilyDrivers(progress);
        case kCleanDeviceKeys9x:
            if (GetOsKind() == 3) DeletePrinterDeviceKeys9x("Enum");
            return 1;
        case kCleanRegistration:
            // While a driver of the family is still in use the registration is kept, and that
            // counts as success.
            return IsFamilyDriverInUse() ? 1 : RemoveUninstallerRegistration();
        case kCleanCompanions: {
            if (s.trvDel != "ON") return 1;
            // Both results are stored before they are tested, so the second removal runs even when
            // the first fails. The RunOnce value is deleted only when both succeeded; its name is
            // the driver name cut to 63 characters.
            int trevok = RemoveTrevok();
            int fyndle = RemoveFyndle();
            HKEY key = nullptr;
            if (trevok && fyndle &&
                RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                              KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
                RegDeleteValueA(key, s.driverName.Left(63));
                RegCloseKey(key);
            }
            return trevok;
        }
        case kCleanInfFiles:
            return CleanupInfFiles();
        case kCleanComponents:
            remover.DeleteUninstallEntry();
            remover.DeleteFamilyKey();
            remover.CallPMUninstall();
            remover.DeletePrintMonitorKey();
            remover.DeleteEmptyMakerKey();
            remover.DeleteFamilyMonitorKey();
            return 1;
        case kCleanFirewall: {
            CString name;
            // A firewall exception that cannot be removed is reported, in the log or in a message,
            // but does not fail the step.
            if (RemoveRpcServerFirewallException(name)) return 1;
            if (app->IsSilent()) {
                ConfirmOrLog(app->m_messages.FormatCatalogText(kErrFirewall, {name}), "", 0);
            } else {
                ShowProgress(progress, FALSE);
                app->m_messages.ShowMessage(kErrFirewall, MainWindow(), {name});
                ShowProgress(progress, TRUE);
            }
            return 1;
        }
        case kCleanFamilyFiles:
            remover.DeleteFamilyFiles();
            remover.CleanWininitNewEntries9x();
            remover.DeleteNewFiles9x();
            remover.DeleteFamilyProgramsAndHelp();
            return 1;
        case kCleanRestoreFolder:
            return app->m_delRestoreFile ? RemoveInstRestoreFolder() : 1;
        case kCleanProgramGroup:
            remover.DeleteProgramGroup();
            remover.DeleteManualShortcuts();
            remover.DeleteManualFolder();
            return 1;
        default:
            return 1;
    }
}

// ------------------------------------------------------------------------- the click

int OnCleanupPrinters(CPrinterListDlg* dialog) {
    // The return value is not the exit code. Answering No gives 0 and leaves m_exitCode alone,
    // loaded driver files give 1 with m_exitCode set to 1, and a finished Cleanup gives 1 only
    // when nothing failed.
    if (!dialog) return 0;
    CUninstallerApp* app = UninstApp();
    CRemovalSteps& steps = dialog->m_steps ? *dialog->m_steps : g_cleanupSteps;
    CListCtrl& list = dialog->List();
    CFamilyRemover remover;
    g_cleanupRemover = &remover;
    // Clears the shared pointer on every return. It is declared after `remover` and so destroyed
    // before it, which means the global never points to a dead object.
    struct RemoverScope {
        ~RemoverScope() { g_cleanupRemover = nullptr; }
    } scope;
    CWaitCursor wait;
    app->m_restartSpoolerFirst = TRUE;
    dialog->SetButtonsBusy(FALSE, FALSE);

    if (steps.Ask(kAskCleanup, MainWindow(), {}) == IDNO) {
        dialog->SetButtonsBusy(TRUE, TRUE);
        return 0;
    }

    CString checking, deleting, registry, drivers;
    checking.LoadString(kTextChecking);
    deleting.LoadString(kTextDeleting);
    registry.LoadString(kTextRegistry);
    drivers.LoadString(kTextDrivers);
    // Closes a progress dialog that an earlier click may have left, since the pointer is about to
    // be overwritten.
    EndProgress(dialog);
    if (g_progressDialogShown) {
        dialog->m_progress = new CCleanupProgressDlg;
        CWnd* main = app->m_pMainWnd ? app->m_pMainWnd : dialog;
        if (dialog->m_progress->Create(main)) {
            dialog->m_progress->SetWindowText(app->m_names.m_title);
            dialog->m_progress->SetStatusText(checking);
            dialog->m_progress->ShowWindow(SW_SHOW);
        } else {
            EndProgress(dialog);
            g_progressDialogShown = FALSE;
        }
    }
    // May be null, when no dialog is wanted or its creation failed. EndProgress deletes the object
    // behind this copy, so it must not be used after that call.
    CCleanupProgressDlg* progress = dialog->m_progress;
    const int rows = list.GetItemCount();
    CleanupBarPacer pacer = PaceCleanupBar(rows);
    if (progress) {
        progress->SetPos(1);
        progress->SetStep(pacer.step);
    }

    // Phase 1: the first printer whose driver files are loaded ends the click.
    for (int i = 0; i < rows; ++i) {
        PrinterRowData* row = dialog->RowData(i);
        if (!row || !row->printerName || !*row->printerName) continue;
        // This loop removes nothing, so stopping here leaves all printers as they were. The row is
        // marked by replacing only the low word of its flags.
        if (steps.CheckDriverInUse(row->printerName) == 2) {
            row->flags = (row->flags & 0xFFFF0000) | kRowDeclined;
            dialog->SetButtonsBusy(TRUE, TRUE);
            app->m_exitCode = 1;
            EndProgress(dialog);
            return 1;
        }
        PaceRow(progress, pacer, 20, checking);
    }

    // Phase 2: the printers themselves, in list order.
    SetBar(progress, 20, deleting);
    pacer = PaceCleanupBar(rows);
    if (progress) progress->SetStep(pacer.step);
    HWND active = ::GetActiveWindow();
    BOOL rowFailed = FALSE, stopped = FALSE, defaultRemoved = FALSE;
    for (int i = 0; i < rows && !stopped; ++i) {
        PrinterRowData* row = dialog->RowData(i);
        if (!row || !row->printerName || !*row->printerName) continue;
        CWaitCursor rowWait;
        CString printer = row->printerName, shortName = row->shortName ? row->shortName : "";
        int result = kJobsPending;
        BOOL wasDefault = FALSE;
        // A nonzero answer leaves the result at kJobsPending and the printer untouched. Whether it
        // is the default printer must be asked before the removal, while it still exists.
        if (!steps.PrinterFact(printer, 1, nullptr)) {
            wasDefault = IsDefaultPrinter(printer);
            result = steps.CleanupPrinter(printer, row->flags);
        }
        if (result == kRemoved) {
            row->flags = (row->flags & 0xFFFF0000) | kRowRemoved;
            defaultRemoved = defaultRemoved || wasDefault;
            PaceRow(progress, pacer, 40, deleting);
            continue;
        }
        app->m_exitCode = 1;
        row->flags = (row->flags & 0xFFFF0000) | kRowDeclined;
        rowFailed = TRUE;
        UINT id = result == kJobsPending ? kErrJobs : result == kAccessDenied ? kErrNoRight : kErrFailed;
        std::initializer_list<LPCSTR> once = {shortName};
        std::initializer_list<LPCSTR> twice = {shortName, shortName};
        // `args` does not own its strings: it refers to the arrays behind `once` and `twice`,
        // which point into shortName. All three must stay alive and unchanged until the messages
        // below have been built.
        std::initializer_list<LPCSTR> args = id == kErrJobs ? once : twice;
        ShowProgress(progress, FALSE);
        if (app->IsSilent()) {
            // Logged as title, text and "Yes", and the phase goes on as after Yes.
            CString title;
            title.LoadString(kTitleWarning);
            CString text = steps.Text(id, args);
            if (i == rows - 1) stopped = TRUE;
            else text = steps.Text(kAskGoOn, {text});
            ConfirmOrLog(text, title, 0);
        } else if (i == rows - 1) {
            steps.Ask(id, MainWindow(), args);
            stopped = TRUE;
        } else if (steps.Ask(kAskGoOn, MainWindow(), {steps.Text(id, args)}) == IDNO) {
            stopped = TRUE;
        } else {
            if (active && ::IsWindow(active)) ::SetActiveWindow(active);
            PaceRow(progress, pacer, 40, deleting);
        }
        ShowProgress(progress, TRUE);
    }

    CString device;
    // The new default is chosen once, after the loop, so that it cannot be a printer which a later
    // row would have removed.
    if (defaultRemoved && GetNextDefaultDevice(device)) SetDefaultPrinterState(device);

    BOOL stepFailed = FALSE;
    // The step stands to the left of the ||, so it runs even when an earlier one has failed. With
    // the operands swapped, the first failure would silently skip every later step started through
    // `run`.
    auto run = [&](int step) { stepFailed = !steps.CleanupStep(step, progress) || stepFailed; };
    if (!stopped) {
        // With an empty list the first phase had no printer to check, so the family's driver files
        // are tested directly before anything is deleted.
        if (rows == 0 && steps.DriverFilesLocked()) {
            steps.Ask(kErrInUse, MainWindow(), {});
            dialog->SetButtonsBusy(TRUE, TRUE);
            app->m_exitCode = 1;
            EndProgress(dialog);
            return 1;
        }
        // The bar goes from 40 by one step of 20 to 60, is set to 80 once the drivers are done,
        // and then takes four steps of 4 to 96 before the final 100. Steps called without `run` do
        // not count towards failure.
        SetBar(progress, 40, registry);
        if (progress) progress->SetStep(20);
        run(kCleanModelKeys);
        StepBar(progress, registry);
        steps.CleanupStep(kCleanLauncher, progress);
        run(kCleanDrivers);
        SetBar(progress, 80, drivers);
        if (progress) progress->SetStep(4);
        steps.CleanupStep(kCleanDeviceKeys9x, progress);
        StepBar(progress, drivers);
        run(kCleanRegistration);
        StepBar(progress, drivers);
        run(kCleanCompanions);
        StepBar(progress, drivers);
        run(kCleanInfFiles);
        steps.CleanupStep(kCleanComponents, progress);
        steps.CleanupStep(kCleanFirewall, progress);
        steps.CleanupStep(kCleanFamilyFiles, progress);
        StepBar(progress, drivers);
        run(kCleanRestoreFolder);
    }
    SetBar(progress, 100, drivers);
    // The program group step runs even when the removal was stopped, unlike the steps above.
    steps.CleanupStep(kCleanProgramGroup, progress);

    // A removal a value check refused left something behind as well.
    const BOOL failed = rowFailed || stepFailed || app->m_notRemoved.GetSize() > 0;
    if (failed) {
        EndProgress(dialog);
        app->m_exitCode = 1;
    }
    // The loop only marked its rows, so indexes and the row count stayed valid throughout; the
    // list itself changes here, after the last use of either.
    dialog->RemoveMarkedRows();
    if (app->IsSilent()) {
        // The done text only when everything went; otherwise the catalogue's text that says
        // not everything could be removed.
        CString done;
        done.LoadString(failed ? kTextNotAllRemoved : kTextDone);
        ConfirmOrLog(done, "", 0);
    }
    dialog->SetButtonsBusy(TRUE, TRUE);
    // This has to follow SetButtonsBusy, so that the Delete button ends up disabled whatever that
    // call did to it.
    if (CWnd* button = dialog->GetDlgItem(IDC_DELETE)) button->EnableWindow(FALSE);
    EndProgress(dialog);
    return failed ? 0 : 1;
}
