// Commands of the status window and their enabling: the menu and accelerator commands, the
// toolbar hosts (their toolbars' commands and tooltips), the job requests of the job commands,
// and which menu items and toolbar buttons are available from the kept record's operation
// flags, its current job and the job on the current tab.
#include "job_request_codes.h"
#include "sw.h"

// ---- job requests -----------------------------------------------------------------------------

BOOL SendJobRequest(DWORD code, DWORD parameter) {
    // Both the context and the function pointer must be set. Until they are, every request ends
    // here with FALSE, so callers need no check of their own.
    if (!g_sw.context || !g_sw.psm.JobRequest) return FALSE;
    return g_sw.psm.JobRequest(g_sw.context, code, parameter);
}

// Works out the number that goes with a job request from its arguments alone. On FALSE, *parameter
// is left untouched and nothing may be sent. For a shared printer served here with queued jobs 12
// and 15, cancel yields 12 and pause or resume yields 0; in other cases the number is that of the
// user's own job.
BOOL JobCommandParameter(DWORD code, const PrinterStatusRecordView* record, BOOL servedShared,
                         DWORD* parameter) {
    if (!record || !parameter) return FALSE;
    if (code == JOB_REQUEST_CANCEL) {
        // The computer that shares the printer cancels the first queued job, whoever owns it.
        if (servedShared) {
            // An empty queue is refused here, so Job(0) is not read without an entry behind it.
            if (!record->JobCount()) return FALSE;
            *parameter = record->Job(0).item.dwJobId;
            return TRUE;
        }
    } else if (servedShared) {
        *parameter = 0;  // pause and resume act on the printer's current job
        return TRUE;
    }
    // A cancel on a printer that is not served as shared also arrives here, because the branch
    // above returns only for the served case. An index at or past JobCount() means no own job was
    // found.
    DWORD own = OwnJobIndexOf(*record, FALSE);
    if (own >= record->JobCount()) return FALSE;
    *parameter = record->Job(own).item.dwJobId;
    return TRUE;
}

static BOOL RequestJobCommand(DWORD code) {
    // The job number is taken from the record kept at the moment of the command, not from what the
    // buttons showed earlier. A missing record or job ends in FALSE without a request.
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    if (!record) return FALSE;
    DWORD parameter = 0;
    if (!JobCommandParameter(code, &*record, IsServedSharedPrinter(), &parameter)) return FALSE;
    return SendJobRequest(code, parameter);
}

// Does not look at the paused flag. OnPause tests it first, and a call without that test sends
// another pause request.
BOOL PauseJob() {
    return RequestJobCommand(JOB_REQUEST_PAUSE);
}

BOOL ResumeJob() {
    return RequestJobCommand(JOB_REQUEST_RESUME);
}

BOOL CancelJob() {
    return RequestJobCommand(JOB_REQUEST_CANCEL);
}

// FALSE stands both for a dialog that was not confirmed and for a request that could not be sent,
// so a caller cannot tell the two apart.
BOOL ConfirmCleaning(HWND window, UINT titleId, UINT textId, DWORD operation) {
    // Both buffers start empty, so a string that fails to load leaves valid empty text for the
    // message box.
    char title[128] = "", text[512] = "";
    LoadStringA(g_sw.hInstance, titleId, title, sizeof title);
    LoadStringA(g_sw.hInstance, textId, text, sizeof text);
    if (MessageBoxA(window, text, title, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND) !=
        IDOK)
        return FALSE;
    return SendJobRequest(JOB_REQUEST_CLEANING, operation);
}

// ---- button states ----------------------------------------------------------------------------

static BOOL IsSpecialCode(const PrinterStatusRecord* record) {
    // With either of these codes, a job that is already being cancelled keeps usable buttons in
    // CommandButtonState. 607 is also treated apart when a toolbar resumes a job.
    return record && (record->dwPrinterStatus == 801 || record->dwPrinterStatus == 607);
}

// Decides one command's state from its arguments alone. For a job that is running, neither paused
// nor cancelling, pause is enabled, resume is pressed and cancel is unavailable. Once it is
// paused, pause is pressed while resume and cancel are enabled.
DWORD CommandButtonState(UINT command, const JobItem* tabJob, const PrinterStatusRecord* record,
                         BOOL printingJobMine) {
    // This must come before the test for a tab job: UpdateCommandState passes NULL as the job
    // here, and the answer depends on the record's flags alone.
    if (command == IDM_SW_CONSUMABLES)
        return record && (record->dwOperationFlags & SW_OPERATION_CONSUMABLES) ? SW_BUTTON_ENABLED
                                                                               : SW_BUTTON_UNAVAILABLE;
    if (!tabJob) return SW_BUTTON_UNAVAILABLE;
    BOOL paused = (tabJob->dwJobFlags & JOB_ITEM_FLAG_PAUSED) != 0;
    BOOL cancelling = (tabJob->dwJobFlags & JOB_ITEM_FLAG_CANCELLING) != 0;
    BOOL special = IsSpecialCode(record);
    BOOL active = tabJob->dwJobStatus != JOB_ITEM_NONE;
    // The answer for a job that is being cancelled: its button is enabled under a special code and
    // unavailable otherwise.
    DWORD onlySpecial = special ? SW_BUTTON_ENABLED : SW_BUTTON_UNAVAILABLE;
    switch (command) {
        case IDM_SW_PAUSE:
            // Paused is tested before active, so a paused job whose status is JOB_ITEM_NONE still
            // shows pause as pressed.
            if (paused) return SW_BUTTON_PRESSED;
            if (!active) return SW_BUTTON_UNAVAILABLE;
            return cancelling ? onlySpecial : SW_BUTTON_ENABLED;
        case IDM_SW_RESUME:
            if (paused) return cancelling ? onlySpecial : SW_BUTTON_ENABLED;
            // Reached with a job that is not paused. Cancelling is tested before active, so the
            // special code alone decides here, whatever the job's status.
            if (cancelling) return special ? SW_BUTTON_PRESSED : SW_BUTTON_UNAVAILABLE;
            return active ? SW_BUTTON_PRESSED : SW_BUTTON_UNAVAILABLE;
        case IDM_SW_CANCEL:
            // The cancel button requires a paused job, so a running job has to be paused before
            // the button becomes available.
            if (!paused) return SW_BUTTON_UNAVAILABLE;
            return cancelling ? onlySpecial : SW_BUTTON_ENABLED;
        // Two conditions must both hold: the record's flag says that the printer can resume, and
        // the printing job belongs to this user.
        case IDM_SW_RESUME_AFTER_ERROR:
            return record && (record->dwOperationFlags & SW_OPERATION_RESUMABLE) && printingJobMine
                       ? SW_BUTTON_ENABLED
                       : SW_BUTTON_UNAVAILABLE;
    }
    return SW_BUTTON_UNAVAILABLE;
}

// Translates a state for a menu or a toolbar. A menu has no pressed look, so resume for a running
// job is checked on the toolbar but greyed in the menu.
DWORD ButtonStateValue(DWORD state, BOOL menuMode) {
    if (menuMode) return state == SW_BUTTON_ENABLED ? MF_ENABLED : MF_GRAYED;
    if (state == SW_BUTTON_ENABLED) return TBSTATE_ENABLED;
    // A pressed button keeps TBSTATE_ENABLED and can still be clicked, which is why the pause and
    // resume handlers test the job's paused flag again.
    if (state == SW_BUTTON_PRESSED) return TBSTATE_ENABLED | TBSTATE_CHECKED;
    return 0;
}

// Looks up a single command from the present record and tab job. The tab rule of JobMenuItemState
// is not applied here.
DWORD GetButtonState(UINT command, BOOL menuMode) {
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    const PrinterStatusRecord* fixed = record ? &record->Fixed() : NULL;
    DWORD state = CommandButtonState(command, GetCurrentJob(), fixed, IsPrintingJobMine());
    return ButtonStateValue(state, menuMode);
}

// ---- menu states ------------------------------------------------------------------------------

typedef struct MenuStateRule {
    UINT item;
    // Tested with a bitwise and, so a mask of several bits would be satisfied by one of them.
    DWORD operationBit;
    BOOL notOnNetworkPath;  // greyed on a port of kind 0
    BOOL notUnderOthersJob;  // greyed while a job runs that is not on the current tab
} MenuStateRule;

// One row per item: MenuItemAvailable decides by the first row that matches, so a second row for
// the same item would have no effect there.
static const MenuStateRule kMenuStateRules[] = {
    {120, SW_OPERATION_CALIBRATION, FALSE, FALSE},
    {123, SW_OPERATION_NETWORK_PRINT, FALSE, FALSE},
    {122, SW_OPERATION_PRINTS, FALSE, FALSE},
    {124, SW_OPERATION_PRINTS, FALSE, FALSE},
    {128, SW_OPERATION_PRINTS, TRUE, FALSE},
    {121, SW_OPERATION_PRINTS, TRUE, FALSE},
    {112, SW_OPERATION_CONSUMABLES, FALSE, FALSE},
    {140, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {141, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {142, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {143, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {144, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {145, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {146, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {147, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {148, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {152, SW_OPERATION_CONSUMABLES, FALSE, TRUE},
    {149, SW_OPERATION_NETWORK_SETTINGS, FALSE, TRUE},
};

BOOL IsMenuItemRuled(UINT item) {
    for (const MenuStateRule& rule : kMenuStateRules)
        if (rule.item == item) return TRUE;
    return FALSE;
}

// With its operation bit set, item 140 is refused while a job runs that is not on the current tab,
// and allowed when the tab has a job. Item 112 is allowed in both cases, since its row lacks that
// rule.
BOOL MenuItemAvailable(UINT item, const PrinterStatusRecord* record, DWORD portKind,
                       BOOL tabJob) {
    if (!record) return FALSE;
    // Taken from the record's current job, which can differ from the job on the tab; tabJob says
    // only whether the tab has one.
    BOOL job = record->CurrentJob.dwJobStatus != JOB_ITEM_NONE;
    for (const MenuStateRule& rule : kMenuStateRules) {
        if (rule.item != item) continue;
        if (!(record->dwOperationFlags & rule.operationBit)) return FALSE;
        if (rule.notOnNetworkPath && portKind == SW_PORT_NETWORK_PATH) return FALSE;
        if (rule.notUnderOthersJob && job && !tabJob) return FALSE;
        return TRUE;
    }
    // An item without a row is available as soon as there is a record. IsMenuItemRuled tells such
    // items from those a rule has allowed.
    return TRUE;
}

// Narrows a state already computed by CommandButtonState; it can grey an item but does not enable
// one that was unavailable.
DWORD JobMenuItemState(UINT item, int tab, BOOL haveRecord, DWORD buttonState) {
    if (!haveRecord) return MF_GRAYED;
    // On the current-job tab the menu offers pause only.
    if (tab == 0 && (item == IDM_SW_RESUME || item == IDM_SW_CANCEL)) return MF_GRAYED;
    return ButtonStateValue(buttonState, TRUE);
}

// Toolbars that do not exist are skipped, so UpdateCommandState can run before all of them are
// created.
static void SetButton(HWND toolbar, UINT command, DWORD state) {
    if (toolbar) SendMessageA(toolbar, TB_SETSTATE, command, MAKELONG(state, 0));
}

// Gathers the record, tab and job once, then passes the resulting states to the menu and toolbars.
// withMenu governs just the ruled items; the four job commands are refreshed whenever a menu
// exists. Returns the tab it worked with.
int UpdateCommandState(BOOL withMenu) {
    int tab = CurrentTab();
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    const PrinterStatusRecord* fixed = record ? &record->Fixed() : NULL;
    // The tab job and its ownership are asked for only with a record, so a job left from earlier
    // cannot enable a button.
    const JobItem* tabJob = record ? GetCurrentJob() : NULL;
    BOOL mine = record ? IsPrintingJobMine() : FALSE;
    // Indexed in step with jobCommands: 0 pause, 1 resume, 2 cancel, 3 resume after error. The
    // fixed indices further down rely on this order.
    DWORD states[4] = {};
    const UINT jobCommands[4] = {IDM_SW_PAUSE, IDM_SW_RESUME, IDM_SW_CANCEL,
                                 IDM_SW_RESUME_AFTER_ERROR};
    for (int i = 0; i < 4; ++i) states[i] = CommandButtonState(jobCommands[i], tabJob, fixed, mine);

    if (g_sw.hMenu) {
        for (int i = 0; i < 4; ++i)
            EnableMenuItem(g_sw.hMenu, jobCommands[i],
                           MF_BYCOMMAND | JobMenuItemState(jobCommands[i], tab, fixed != NULL, states[i]));
        if (withMenu) {
            // Without a record the port kind is a mere filler, as MenuItemAvailable refuses before
            // reading it.
            DWORD portKind = fixed ? GetPortKind() : SW_PORT_LOCAL;
            for (const MenuStateRule& rule : kMenuStateRules)
                EnableMenuItem(g_sw.hMenu, rule.item,
                               MF_BYCOMMAND | (MenuItemAvailable(rule.item, fixed, portKind, tabJob != NULL)
                                                   ? MF_ENABLED
                                                   : MF_GRAYED));
        }
    }

    // Without a record every button is unavailable.
    DWORD consumables = CommandButtonState(IDM_SW_CONSUMABLES, NULL, fixed, mine);
    // Tab 1 spreads its buttons over two toolbars, with pause on the first and resume and cancel
    // on the second. Just the current tab's toolbars are set, so a change of tab needs another
    // call.
    if (tab == 1) {
        SetButton(g_sw.hMyJobToolbar, IDM_SW_PAUSE, ButtonStateValue(states[0], FALSE));
        SetButton(g_sw.hMyJobToolbar2, IDM_SW_RESUME, ButtonStateValue(states[1], FALSE));
        SetButton(g_sw.hMyJobToolbar2, IDM_SW_CANCEL, ButtonStateValue(states[2], FALSE));
    } else {
        SetButton(g_sw.hJobToolbar, IDM_SW_PAUSE, ButtonStateValue(states[0], FALSE));
    }
    SetButton(g_sw.hRecoveryToolbar, IDM_SW_RESUME_AFTER_ERROR, ButtonStateValue(states[3], FALSE));
    SetButton(g_sw.hConsumablesToolbar, IDM_SW_CONSUMABLES, ButtonStateValue(consumables, FALSE));
    return tab;
}

// ---- commands ---------------------------------------------------------------------------------

typedef struct CommandDialogRow {
    UINT command;
    // Must not be 0, which CommandDialogId returns for a command without a row.
    DWORD dialogId;
} CommandDialogRow;

// Commands that open a dialog of the dialog kit, by its identifier.
static const CommandDialogRow kCommandDialogs[] = {
    {112, 121}, {124, 131}, {128, 132}, {140, 149}, {141, 141}, {142, 142}, {143, 147},
    {144, 152}, {145, 153}, {146, 154}, {147, 143}, {148, 146}, {149, 144}, {150, 140},
    {152, 148}, {153, 145}, {173, 170},
};

// Command and dialog numbers overlap, so they must not be mixed up: command 140 gives dialog 149,
// while command 149 gives dialog 144.
DWORD CommandDialogId(UINT command) {
    for (const CommandDialogRow& row : kCommandDialogs)
        if (row.command == command) return row.dialogId;
    return 0;
}

static BOOL IsTabJobPaused(const JobItem* job) {
    // No job counts as not paused, so a caller that needs a job has to test for NULL itself, as
    // OnPause does.
    return job && (job->dwJobFlags & JOB_ITEM_FLAG_PAUSED) != 0;
}

static void OnPause(HWND window) {
    const JobItem* job = KeptRecord() ? GetCurrentJob() : NULL;
    if (!job || IsTabJobPaused(job)) return;
    PauseJob();
    ShowJobState();
    // On the current-job tab the popup says that the own-job tab takes over; timer 11 closes
    // it and moves there.
    if (CurrentTab() == 0 && window) {
        OpenInfoPopup(window);
        SetTimer(window, SW_TIMER_PAUSE_POPUP, kPausePopupMs, NULL);
    }
}

static void OnResume() {
    if (!KeptRecord()) return;
    // A resume request goes out only for a paused job, but the display is refreshed either way.
    if (IsTabJobPaused(GetCurrentJob())) ResumeJob();
    ShowJobState();
}

static void OnResumeAfterError() {
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    // Without a record, or without a job to act on, nothing is sent.
    if (!record || !record->Fixed().CurrentJob.dwJobId) return;
    // The number comes from the record's current job, not from the job on the tab.
    SendJobRequest(JOB_REQUEST_RESUME_AFTER_ERROR, record->Fixed().CurrentJob.dwJobId);
}

static void OnEnvironmentSettings(HWND window) {
    // Kept before the dialog runs, because the dialog's result is read back from the registry and
    // compared with this value.
    DWORD before = g_sw.statusSense;
    RunDialog(g_sw.hInstance, window, IDD_SW_ENVIRONMENT, 0);
    // Starting from the old value means that a value left unset by the read counts as no change,
    // and no request is sent.
    DWORD after = before;
    ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "StatusSense", &after, before);
    if (after != before) {
        g_sw.statusSense = after;
        SendJobRequest(JOB_REQUEST_STATUS_SENSING, after);
    }
    ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "AlwaysOnTop", &g_sw.alwaysOnTop, 0);
    if (window)
        SetWindowPos(window, g_sw.alwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

static void OnRefresh() {
    // The printer status is asked for first, then the refresh request is sent, and the buttons and
    // menu are worked out last from whatever record is then kept.
    if (g_sw.context && g_sw.psm.GetPrinterStatus) g_sw.psm.GetPrinterStatus(g_sw.context, FALSE);
    SendJobRequest(JOB_REQUEST_REFRESH, NoParameter());
    UpdateCommandState(TRUE);
}

// Tries the fixed commands first, then OnHiddenCommand, and last the dialog table. A command
// claimed at one stage does not reach the next, so a new table row has no effect if its number is
// already handled above.
void OnCommand(HWND window, UINT command) {
    CancelAutoClose();
    switch (command) {
        case IDM_SW_PAUSE:
            OnPause(window);
            return;
        case IDM_SW_RESUME:
            OnResume();
            return;
        case IDM_SW_TOOLBAR_102:
            SendJobRequest(JOB_REQUEST_TOOLBAR_102, 0);
            return;
        case IDM_SW_CANCEL:
            CancelJob();
            UpdateCommandState(TRUE);
            ShowJobState();
            return;
        case IDM_SW_RESUME_AFTER_ERROR:
            OnResumeAfterError();
            return;
        case IDM_SW_ENVIRONMENT:
            OnEnvironmentSettings(window);
            return;
        case IDM_SW_REFRESH:
            OnRefresh();
            return;
        case IDM_SW_CLEANING:
            ConfirmCleaning(window, IDS_SW_CLEANING_TITLE, IDS_SW_CLEANING_TEXT, kCleaningOperations[0]);
            return;
        case IDM_SW_HELP_TOPICS:
            ShowHelp(window, HELP_FINDER, 0);
            return;
        case IDM_SW_CALIBRATION:
            RunCalibration(window);
            return;
        case IDM_SW_STATUS_PRINT:
            PrintStatusPage(window, g_sw.printerName);
            return;
        case IDM_SW_NETWORK_STATUS_PRINT:
            PrintNetworkStatusPage(window, g_sw.printerName);
            return;
        case IDM_SW_ENGINE_OPERATION_4:
            RunEngineOperation4(window);
            return;
    }
    if (OnHiddenCommand(window, command)) return;
    // A command without a dialog row gives 0 and is silently ignored.
    if (DWORD dialog = CommandDialogId(command)) RunDialog(g_sw.hInstance, window, dialog, 0);
}

// ---- toolbar hosts ----------------------------------------------------------------------------

static WNDPROC g_hostProc = NULL;

// Resume is handled here instead of being forwarded, because the 607 case needs a different
// parameter from the one OnCommand would send. Commands not listed are dropped.
void OnToolbarCommand(HWND host, UINT command) {
    CancelAutoClose();
    switch (command) {
        case IDM_SW_RESUME: {
            std::optional<PrinterStatusRecordView> record = KeptRecord();
            if (!record) return;
            if (IsTabJobPaused(GetCurrentJob())) {
                // A job held by the printer itself (607) is resumed without naming it.
                if (record->PrinterStatus() == 607)
                    SendJobRequest(JOB_REQUEST_RESUME, 0);
                else
                    ResumeJob();
            }
            ShowJobState();
            return;
        }
        case IDM_SW_CONSUMABLES:
            RunDialog(g_sw.hInstance, host, CommandDialogId(IDM_SW_CONSUMABLES), 0);
            return;
        case IDM_SW_PAUSE:
        case IDM_SW_TOOLBAR_102:
        case IDM_SW_CANCEL:
        case IDM_SW_RESUME_AFTER_ERROR:
        case IDM_SW_REFRESH:
            // Passing the main window rather than the host makes the pause popup, its timer and
            // any dialog belong to the main window.
            OnCommand(g_sw.hMain, command);
            return;
    }
}

// Answers a tooltip request with a string identifier and the module that holds it, so the tooltip
// control loads the text itself. FALSE leaves the notification to the host's earlier procedure.
BOOL ToolTipTextOf(NMHDR* header) {
    if (!header || header->code != TTN_NEEDTEXTA || !g_sw.psm.GetToolTipText) return FALSE;
    TOOLTIPTEXTA* tip = reinterpret_cast<TOOLTIPTEXTA*>(header);
    tip->hinst = g_sw.hPresentation;
    tip->lpszText = MAKEINTRESOURCEA(g_sw.psm.GetToolTipText(static_cast<UINT>(header->idFrom)));
    return TRUE;
}

static LRESULT CALLBACK ToolbarHostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // The command identifier is in the low word; the high word carries the notification
            // code. The message ends here and does not reach the earlier procedure.
            OnToolbarCommand(hwnd, LOWORD(wParam));
            return 0;
        case WM_NOTIFY:
            if (ToolTipTextOf(reinterpret_cast<NMHDR*>(lParam))) return 0;
            break;
    }
    return CallWindowProcA(g_hostProc, hwnd, message, wParam, lParam);
}

void InstallToolbarHost(HWND host) {
    if (!host) return;
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ToolbarHostProc)));
    // Only the first procedure replaced is kept, and it serves every host, so all hosts must have
    // started with the same one. Installing twice on one host returns ToolbarHostProc itself;
    // storing that would make CallWindowProcA call it without end.
    if (!g_hostProc) g_hostProc = previous;
}
