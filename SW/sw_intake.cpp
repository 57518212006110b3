// Status intake of the status window: each WM_COPYDATA from the status manager is checked,
// compared with the status the window holds, kept, and turned into what the user sees: the
// window shown, raised or flashing, a new display record, every pane repainted, a sound.
#include <cstring>
#include <string>

#include "status_manager_names.h"
#include "sw.h"

// ---- status codes -----------------------------------------------------------------------------

struct CodeRange {
    // Both ends belong to the range, so a single code is written with first equal to last, as in
    // {151, 151}.
    DWORD first, last;
};

// Codes that make ApplyShowPolicy show the window as for an error. Gaps between ranges count: 104
// is an error code, 105 is not. In the 900s, 901 stands in the attention table while 902 and 903
// stand here.
static const CodeRange kErrorCodes[] = {
    {2, 7},     {101, 104}, {151, 151}, {201, 203}, {301, 309},
    {401, 412}, {501, 505}, {551, 553}, {601, 606}, {902, 903},
};
static const CodeRange kAttentionCodes[] = {{606, 607}, {701, 702}, {801, 804}, {901, 901}};

static BOOL InRanges(const CodeRange* ranges, size_t count, DWORD code) {
    for (size_t i = 0; i < count; ++i)
        if (code >= ranges[i].first && code <= ranges[i].last) return TRUE;
    return FALSE;
}

BOOL IsErrorStatus(DWORD code) {
    return InRanges(kErrorCodes, sizeof kErrorCodes / sizeof kErrorCodes[0], code);
}

BOOL IsAttentionStatus(DWORD code) {
    return InRanges(kAttentionCodes, sizeof kAttentionCodes / sizeof kAttentionCodes[0], code);
}

// One set bit out of SUPPLY_TONER_MASK is enough. ApplyShowPolicy uses the result to start or stop
// the flashing when the record's code is not an error.
BOOL IsTonerLow(const PrinterStatusRecord& record) {
    return (record.dwSupplyWarningStatus1 & SUPPLY_TONER_MASK) != 0;
}

// ---- the kept status --------------------------------------------------------------------------

std::optional<PrinterStatusRecordView> KeptRecord() {
    // The kept bytes go through Check again on each call. Callers get nullopt both when no record
    // is kept, as after a short status, and when the check fails, so they test the result before
    // using it.
    if (!g_sw.record) return std::nullopt;
    return PrinterStatusRecordView::Check(g_sw.record, g_sw.recordSize);
}

void FreeKeptRecord() {
    StatusFree(g_sw.record);
    g_sw.record = NULL;
    g_sw.recordSize = 0;
    // jobList points into the record's own memory, so it has to be cleared together with it;
    // otherwise it would point at freed bytes.
    g_sw.jobList = NULL;
    g_sw.jobCount = 0;
}

// Releases whichever kind of status is held. ReplaceKeptStatus calls this after it has saved what
// later comparisons need from the old record.
void FreeKeptStatus() {
    FreeKeptRecord();
    StatusFree(g_sw.shortStatus);
    g_sw.shortStatus = NULL;
}

// The bytes of a list's entries inside a checked record (none when empty).
static std::span<const BYTE> ListBytes(const PrinterStatusRecordView& v, const StatusList& list,
                                       DWORD count, size_t entrySize) {
    // The offset of an empty list is not looked at.
    if (count == 0) return {};
    // List offsets count from kStatusListBase, not from the start of the record. Widening the
    // count to size_t before the multiplication keeps the product from being cut to 32 bits where
    // size_t is 64 bits.
    return v.Bytes().subspan(kStatusListBase + list.dwOffset, size_t{count} * entrySize);
}

static BOOL SameList(const PrinterStatusRecordView& a, const PrinterStatusRecordView& b,
                     const StatusList& la, const StatusList& lb, DWORD ca, DWORD cb, size_t entry) {
    // Offsets have to match as well as contents, so a list that merely moved inside the record
    // counts as a change.
    if (la.dwCount != lb.dwCount || la.dwOffset != lb.dwOffset || ca != cb) return FALSE;
    std::span<const BYTE> x = ListBytes(a, la, ca, entry), y = ListBytes(b, lb, cb, entry);
    // Empty spans count as equal without calling memcmp, which must not be given a null pointer
    // even for zero bytes.
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size()) == 0);
}

// Tells whether a new record repeats the kept one. The first 16 bytes and the word at 0x44 are
// left out, so a difference only there does not count as a new status. The fixed part is compared
// first, then the error codes, jobs and paper slots. A record that fails its check is never the
// same.
BOOL IsSameStatus(const BYTE* record, DWORD size) {
    std::optional<PrinterStatusRecordView> kept = KeptRecord();
    std::optional<PrinterStatusRecordView> next = PrinterStatusRecordView::Check(record, size);
    if (!kept || !next || g_sw.lastSize != size) return FALSE;
    const BYTE* a = kept->Bytes().data();
    const BYTE* b = next->Bytes().data();
    // 0x10 to 0x40, then 0x48 to the end of CurrentJob; the word at 0x44 takes no part.
    if (std::memcmp(a + 0x10, b + 0x10, 0x44 - 0x10) != 0) return FALSE;
    if (std::memcmp(a + 0x48, b + 0x48, 0xd0 - 0x48) != 0) return FALSE;
    const PrinterStatusRecord& fa = kept->Fixed();
    const PrinterStatusRecord& fb = next->Fixed();
    return SameList(*kept, *next, fa.ErrorCodes, fb.ErrorCodes, kept->ErrorCodeCount(),
                    next->ErrorCodeCount(), kStatusErrorCodeEntrySize) &&
           SameList(*kept, *next, fa.Jobs, fb.Jobs, kept->JobCount(), next->JobCount(),
                    sizeof(JobItem)) &&
           SameList(*kept, *next, fa.PaperSlots, fb.PaperSlots, kept->PaperSlotCount(),
                    next->PaperSlotCount(), sizeof(PaperItem));
}

BOOL IsStatusChanged(const void* data, DWORD type, DWORD size) {
    // The force flag works once: it is cleared here and lets one status through even if it repeats
    // the last one.
    if (g_sw.force) {
        g_sw.force = FALSE;
        return TRUE;
    }
    if (type != g_sw.lastType) return TRUE;
    // With no record held, for instance after a failed allocation, the same data counts as changed
    // and is taken in again.
    if (type == SW_STATUS_RECORD)
        return !(g_sw.record && IsSameStatus(static_cast<const BYTE*>(data), size));
    if (type == SW_STATUS_SHORT)
        return !(g_sw.shortStatus && g_sw.lastSize == size && size == sizeof(ShortStatus) &&
                 std::memcmp(g_sw.shortStatus, data, sizeof(ShortStatus)) == 0);
    return TRUE;
}

// ---- showing ----------------------------------------------------------------------------------

void FlashStatusWindow(HWND window, BOOL start) {
    if (!window) return;
    FLASHWINFO flash = {};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    if (start) {
        if (!IsIconic(window)) return;
        // FLASHW_TIMER keeps the taskbar button flashing until a call with FLASHW_STOP, so each
        // start needs a later stop. The timeout is in milliseconds: two changes a second.
        flash.dwFlags = FLASHW_TRAY | FLASHW_TIMER;
        flash.dwTimeout = 500;
    } else {
        flash.dwFlags = FLASHW_STOP;
    }
    FlashWindowEx(&flash);
    g_sw.flashing = start;
}

// Differs from ShowAutomatically in that it does not look at noActivate, so it may take the focus.
void ShowStatusWindow(HWND window) {
    ShowWindow(window, SW_SHOWNORMAL);
    if (IsPrintingJobMine() && IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
        FlashStatusWindow(window, FALSE);
    }
}

// Shows the window for an error: once, with "Showing" 2 and no request, it comes to the front.
// An automatic show: without activation when NoActivate, so that it never takes the focus.
static void ShowAutomatically(HWND window) {
    // SW_SHOWNA leaves a minimised window minimised, which is why the test below can still find it
    // iconic and restore it when IsPrintingJobMine holds.
    ShowWindow(window, g_sw.noActivate ? SW_SHOWNA : SW_SHOWNORMAL);
    if (IsPrintingJobMine() && IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
        FlashStatusWindow(window, FALSE);
    }
}

static void ShowForError(HWND window) {
    ShowAutomatically(window);
    if (g_sw.launchMode == LAUNCH_MODE_NONE && g_sw.showing == 2 && !g_sw.shownOnce)
        SetForegroundWindow(window);
    // Set after the test above, so the second error no longer calls SetForegroundWindow here.
    // QuietShow reads it too, and then no longer minimises the window.
    g_sw.shownOnce = TRUE;
}

static void QuietShow(HWND window) {
    if (!g_sw.noActivate) {
        ShowAutomatically(window);
        return;
    }
    // A window that was touched, is already minimised or has been shown for an error keeps its
    // present state; otherwise it appears minimised, without activation.
    if (g_sw.touched || IsIconic(window) || g_sw.shownOnce)
        ShowWindow(window, SW_SHOWNA);
    else
        ShowWindow(window, SW_SHOWMINNOACTIVE);
}

// Takes either a record or a short status; brief is read only when record is NULL. previousCode is
// passed by value because g_sw.previousCode is overwritten further down.
static void ApplyShowPolicy(HWND window, const PrinterStatusRecord* record,
                            const ShortStatus* brief, BOOL jobStarted, DWORD previousCode) {
    // With "Showing" 0 and no launch mode the whole policy is skipped, including the flashing, the
    // polling and the update of previousCode.
    if (g_sw.showing == 0 && g_sw.launchMode == LAUNCH_MODE_NONE) return;
    if (record) {
        DWORD code = record->dwPrinterStatus;
        if (IsErrorStatus(code)) {
            ShowForError(window);
            // Runs after the show, so the flashing starts only if the window is still minimised by
            // then.
            FlashStatusWindow(window, TRUE);
        } else {
            // For a code that is not an error: a launch mode always shows the window. Without one,
            // "Showing" 1 shows it plainly if no job has just started and the previous code was
            // not 0, and goes through QuietShow otherwise. "Showing" 2 leaves it as it is.
            if (g_sw.launchMode != LAUNCH_MODE_NONE)
                ShowWindow(window, SW_SHOWNA);
            else if (g_sw.showing == 1 && !jobStarted && previousCode != 0)
                ShowWindow(window, SW_SHOWNA);
            else if (g_sw.showing == 1)
                QuietShow(window);
            FlashStatusWindow(window, IsTonerLow(*record));
        }
        // Polling starts for an error or a newly started job, whichever branch above was taken.
        if (IsErrorStatus(code) || jobStarted) {
            if (g_sw.context && g_sw.psm.StartPolling) g_sw.psm.StartPolling(g_sw.context);
            g_sw.previousCode = code;
            if (g_sw.showing != 2 && !g_sw.noActivate) SetActiveWindow(window);
        }
        return;
    }
    DWORD code = brief->dwCode;
    if (code == SHORT_STATUS_PORT_UNUSABLE || code == SHORT_STATUS_PORT_BUSY ||
        code == SHORT_STATUS_NO_CONNECTION)
        ShowForError(window);
    else
        ShowWindow(window, SW_SHOWNA);
    FlashStatusWindow(window, TRUE);
}

// ---- display and panes ------------------------------------------------------------------------

BOOL FillDisplay(const void* status, DWORD mode) {
    // On FALSE for a missing presentation handle or entry point, g_sw.display keeps its earlier
    // contents.
    if (!g_sw.hPresentation || !g_sw.psm.GetPSWDisplay) return FALSE;
    // g_sw.previousDisplayCode must still hold the code of the display before this one, so
    // OnStatusCopyData updates it only near its end.
    return g_sw.psm.GetPSWDisplay(g_sw.hPresentation, g_sw.previousDisplayCode, status,
                                  &g_sw.display, mode, g_sw.paperMask, g_sw.printerName,
                                  IsPrintingJobMine());
}

static void Repaint(HWND control) {
    // Only marks the control for painting; the drawing happens when its WM_PAINT arrives.
    if (control) InvalidateRect(control, NULL, TRUE);
}

void RefreshPanes() {
    if (g_sw.hMain && g_sw.display.windowIcon)
        SendMessageA(g_sw.hMain, WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(g_sw.display.windowIcon));
    Repaint(g_sw.hIcon);
    Repaint(g_sw.hTab);
    Repaint(g_sw.hPicture);
    // Only the controls of the tab in front are repainted.
    if (CurrentTab() == 1) {
        for (HWND h : {g_sw.hMyJobList, g_sw.hMyJobHost, g_sw.hMyJobToolbar, g_sw.hMyJobHost2,
                       g_sw.hMyJobToolbar2, g_sw.hJobText})
            Repaint(h);
    } else {
        for (HWND h : {g_sw.hJobList, g_sw.hProgress, g_sw.hJobHost, g_sw.hJobToolbar}) Repaint(h);
    }
}

// ---- sound choice -----------------------------------------------------------------------------

const char* ChooseSoundEvent(const PrinterStatusRecord* record, BOOL displayChanged) {
    // Returns the name of the sound event, or NULL for silence. A change of the current job goes
    // before the display's own sound, which is used only when no job event was decided and the
    // display changed. It therefore has to run after FillDisplay.
    const JobItem* job = GetCurrentJob();
    const char* event = NULL;
    BOOL decided = FALSE;
    if (job && record) {
        DWORD oldStatus = 0, oldFlags = 0;
        if (CurrentTab() == 1) {
            // On this tab the job's earlier state is looked up by its id in the list saved by
            // ReplaceKeptStatus. A job not found there keeps 0 for both old values.
            for (DWORD i = 0; i < g_sw.previousJobCount; ++i) {
                JobItem old;
                // The saved list is raw bytes, so each entry is copied into a JobItem before its
                // fields are read.
                std::memcpy(&old, g_sw.previousJobs + size_t{i} * sizeof(JobItem), sizeof old);
                if (old.dwJobId == job->dwJobId) {
                    oldStatus = old.dwJobStatus;
                    oldFlags = old.dwJobFlags;
                    break;
                }
            }
        } else {
            // On the other tab the earlier state is that of the previous record's current job,
            // without comparing ids.
            oldStatus = g_sw.previousJobStatus;
            oldFlags = g_sw.previousJobFlags;
        }
        BOOL cancelling = (job->dwJobFlags & JOB_ITEM_FLAG_CANCELLING) != 0;
        BOOL wasCancelling = (oldFlags & JOB_ITEM_FLAG_CANCELLING) != 0;
        // Fires on the step to ended, not while the job stays ended, and not for a job that is or
        // was being cancelled.
        if (job->dwJobStatus == JOB_ITEM_ENDED && oldStatus != JOB_ITEM_ENDED && !cancelling &&
            !wasCancelling) {
            // With printer status 801 the NULL still counts as decided, so the display's sound
            // does not play in its place.
            event = record->dwPrinterStatus == 801 ? NULL : "PrintComplete";
            decided = TRUE;
        } else if (cancelling && !wasCancelling) {
            event = "PrintDelete";
            decided = TRUE;
        }
    }
    if (!decided && displayChanged) event = g_sw.display.soundEvent;
    return event;
}

static void ChooseSound(const PrinterStatusRecord* record, BOOL displayChanged) {
    // The event is held in pendingSound just for the CheckSoundEvent call and cleared afterwards,
    // so it does not carry over to a later status.
    g_sw.pendingSound = ChooseSoundEvent(record, displayChanged);
    CheckSoundEvent(g_sw.previousDisplayCode);
    g_sw.pendingSound = NULL;
}

// ---- the intake -------------------------------------------------------------------------------

static void RefreshConfiguration() {
    DeviceConfigRecord config;
    ReadDeviceConfig(&config);
    g_sw.addPaperPRC = ReadAddPaperPRC();
}

static BOOL KeptRecordInState(DWORD state) {
    std::optional<PrinterStatusRecordView> kept = KeptRecord();
    return kept && kept->Fixed().dwDeviceState == state;
}

// Remembers what the kept record said and lets it go.
static void ReplaceKeptStatus() {
    // When the status being replaced was a short one, there is no record to read and the previous
    // values stay those of the last record.
    if (std::optional<PrinterStatusRecordView> kept = KeptRecord()) {
        const PrinterStatusRecord& f = kept->Fixed();
        g_sw.previousCode = f.dwPrinterStatus;
        g_sw.previousJobStatus = f.CurrentJob.dwJobStatus;
        g_sw.previousJobFlags = f.CurrentJob.dwJobFlags;
        g_sw.previousJobId = f.CurrentJob.dwJobId;
        DWORD count = kept->JobCount();
        // The job list is copied because FreeKeptStatus below frees the record that holds it. If
        // the allocation fails, the previous list is empty with count 0.
        BYTE* copy =
            count ? static_cast<BYTE*>(StatusAlloc(size_t{count} * sizeof(JobItem))) : NULL;
        if (copy)
            std::memcpy(copy, kept->Bytes().data() + kStatusListBase + f.Jobs.dwOffset,
                        size_t{count} * sizeof(JobItem));
        StatusFree(g_sw.previousJobs);
        g_sw.previousJobs = copy;
        g_sw.previousJobCount = copy ? count : 0;
    }
    FreeKeptStatus();
}

static void OnRename(HWND window, const COPYDATASTRUCT* copy) {
    // The name ends with its zero inside the data and fits the printer name buffer.
    const char* name = static_cast<const char*>(copy->lpData);
    if (!name || copy->cbData == 0) return;
    // The search is bounded by cbData, so a name without its zero is refused without reading past
    // the data.
    const void* zero = std::memchr(name, 0, copy->cbData);
    if (!zero) return;
    size_t length = static_cast<size_t>(static_cast<const char*>(zero) - name);
    if (length == 0 || length >= kPrinterNameMax) return;
    CopyText(g_sw.windowTitle, sizeof g_sw.windowTitle, name);
    CopyText(g_sw.printerName, sizeof g_sw.printerName, name);
    SetWindowTextA(window, g_sw.windowTitle);
    if (g_sw.context && g_sw.psm.ChangePrinterName)
        g_sw.psm.ChangePrinterName(g_sw.context, g_sw.printerName);
    // printerName already holds the new name here, so the mutex acquired next belongs to that
    // name.
    ReleasePrinterMutex();
    AcquirePrinterMutex();  // when the new name's mutex exists the window runs on without one
}

void OnStatusCopyData(HWND window, const COPYDATASTRUCT* copy) {
    if (!copy || g_sw.closing) return;
    if (copy->dwData == kPswCopyNewName) {
        OnRename(window, copy);
        return;
    }
    DWORD type = copy->dwData == kPswCopyStatus        ? SW_STATUS_RECORD
                 : copy->dwData == kPswCopyShortStatus ? SW_STATUS_SHORT
                                                       : SW_STATUS_NONE;
    if (type == SW_STATUS_NONE) return;
    DWORD size = copy->cbData;
    // Data that fails its check is dropped whole: nothing kept, nothing repainted, and it is
    // not the last status of the repeat test.
    ShortStatus brief = {};
    if (type == SW_STATUS_RECORD ? !PrinterStatusRecordView::Check(copy->lpData, size)
                                 : !ReadShortStatus(copy->lpData, size, &brief))
        return;
    // A repeated status ends here, before any state has changed or any pane is repainted.
    if (!IsStatusChanged(copy->lpData, type, size)) return;

    if (type == SW_STATUS_RECORD) {
        // Asks about the status still held, so it must come before lastType is set and before
        // ReplaceKeptStatus: the configuration is read again once a record with
        // DEVICE_STATE_RECONFIGURE is followed by another status.
        if (g_sw.lastType == SW_STATUS_RECORD && KeptRecordInState(DEVICE_STATE_RECONFIGURE))
            RefreshConfiguration();
    } else if (!IsValidShortStatusCode(brief.dwCode)) {
        BOOL fromRecord =
            g_sw.lastType == SW_STATUS_RECORD && KeptRecordInState(DEVICE_STATE_RECONFIGURE);
        // Here the refresh marks the step from a valid short code to one that is not; a run of
        // codes that are not valid does not repeat it.
        BOOL fromShort = g_sw.lastType == SW_STATUS_SHORT && g_sw.shortStatus &&
                         IsValidShortStatusCode(g_sw.shortStatus->dwCode);
        if (fromRecord || fromShort) RefreshConfiguration();
    }
    g_sw.lastType = type;
    g_sw.lastSize = size;

    PrinterStatusRecord next = {};
    if (type == SW_STATUS_RECORD) std::memcpy(&next, copy->lpData, sizeof next);
    if (type == SW_STATUS_RECORD && g_sw.record) {
        std::optional<PrinterStatusRecordView> kept = KeptRecord();
        // A record with a current job cancels a pending automatic close. If that job has ended,
        // the next test sets the timer again at its full length.
        if (next.CurrentJob.dwJobStatus != JOB_ITEM_NONE) {
            KillTimer(window, SW_TIMER_AUTO_CLOSE);
            g_sw.autoClose = FALSE;
        }
        // Closing is scheduled only when the kept record had a job and the new one shows it ended
        // or gone. Two records in a row without a job leave a running timer alone. A touched
        // window, or one launched in the user or launcher mode, does not get the timer.
        if (kept && kept->Fixed().CurrentJob.dwJobStatus != JOB_ITEM_NONE &&
            (next.CurrentJob.dwJobStatus == JOB_ITEM_ENDED ||
             next.CurrentJob.dwJobStatus == JOB_ITEM_NONE) &&
            !g_sw.touched && g_sw.launchMode != LAUNCH_MODE_USER &&
            g_sw.launchMode != LAUNCH_MODE_LAUNCHER) {
            SetTimer(window, SW_TIMER_AUTO_CLOSE, kAutoCloseMs, NULL);
            g_sw.autoClose = TRUE;
        }
    }
    // Has to follow the tests above, which read the old record, and come before the new status is
    // stored.
    ReplaceKeptStatus();

    // WM_COPYDATA memory is valid only while the message is handled, so the status is copied. The
    // copy passes to g_sw.record or g_sw.shortStatus and is released by FreeKeptStatus.
    BYTE* kept = static_cast<BYTE*>(StatusAlloc(size));
    if (!kept) return;
    std::memcpy(kept, copy->lpData, size);
    const PrinterStatusRecord* record = NULL;
    const ShortStatus* shortKept = NULL;
    if (type == SW_STATUS_RECORD) {
        g_sw.record = kept;
        g_sw.recordSize = size;
        // The same bytes passed Check at the top of this function, so the view is used without a
        // test.
        std::optional<PrinterStatusRecordView> view = KeptRecord();
        g_sw.jobCount = view->JobCount();
        g_sw.jobList = g_sw.jobCount ? g_sw.record + kStatusListBase + next.Jobs.dwOffset : NULL;
        ShowJobState();
        record = &next;
    } else {
        g_sw.shortStatus = reinterpret_cast<ShortStatus*>(kept);
        shortKept = &brief;
    }
    // previousJobStatus was set by ReplaceKeptStatus just before; a job counts as started when it
    // goes from none to any other state.
    BOOL jobStarted = record && record->CurrentJob.dwJobStatus != JOB_ITEM_NONE &&
                      g_sw.previousJobStatus == JOB_ITEM_NONE;
    ApplyShowPolicy(window, record, shortKept, jobStarted, g_sw.previousCode);

    // Saved for the tests further down, because g_sw.previousDisplayCode is overwritten before the
    // last of them.
    DWORD previousDisplay = g_sw.previousDisplayCode;
    FillDisplay(kept, type == SW_STATUS_SHORT ? PSW_STATUS_SHORT : PSW_STATUS_RECORD);
    BOOL changed = g_sw.display.code != previousDisplay;

    ComposeStatusMessage();
    Repaint(g_sw.hHeadline);
    Repaint(g_sw.hMessage);
    PostMessageA(window, WM_SPOOLERSTATUS, 0, 0);
    UpdateCommandState(TRUE);

    // Tested after ApplyShowPolicy, so a window that this status has just shown can already play
    // its sound.
    if (IsWindowVisible(window)) ChooseSound(record, changed);

    if (record) {
        JobEntry job = KeptRecord()->CurrentJob();
        // The std::string supplies the closing zero that c_str() hands to CopyTextCut.
        std::string document(job.document);
        CopyTextCut(g_sw.documentName, sizeof g_sw.documentName, document.c_str(),
                    kDocumentNameMax - 1);
        if (jobStarted && g_sw.display.animate) StartAnimation(window);
        g_sw.totalPages = record->CurrentJob.dwTotalPages;
        g_sw.printedPages = record->CurrentJob.dwPrintedPages;
        if (record->CurrentJob.dwJobStatus == JOB_ITEM_NONE && previousDisplay != 1 &&
            previousDisplay != 2 && g_sw.display.code != 701 && changed)
            UpdateCommandState(TRUE);
        SaveWindowVisibility(window);
        SaveWindowState(window);
    }
    // Comes after FillDisplay and ChooseSound, which both need the code of the display before this
    // one.
    g_sw.previousDisplayCode = g_sw.display.code;

    RefreshPanes();

    if (changed) {
        // Stops an animation the new display does not want. The test after it starts one on
        // entering display code 802 even when no job has just started.
        if (g_sw.animating && !g_sw.display.animate) StopAnimation(window);
        if (g_sw.display.code == 802 && previousDisplay != 802 && g_sw.display.animate &&
            !g_sw.animating)
            StartAnimation(window);
    }
}
