// The rules by which status reaches a status window: which statuses are errors that show the
// window, whether a job was sent from this computer, whether a status window is started for
// a status, its command line, and how a printer's share changes SharedPrinterCount.
#include "sm_logic.h"

#include <cstdio>
#include <cstring>

#include "status_record_reader.h"

namespace {

struct CodeRange {
    DWORD first;
    DWORD last;
};
// The display codes that are errors: a status window with "Showing" 2 comes up for them.
const CodeRange kAutoShowCodes[] = {
    {2, 7},     {101, 104}, {151, 151}, {201, 203}, {301, 309},
    {401, 412}, {501, 505}, {551, 553}, {601, 606}, {902, 903},
};

// Short statuses that show the window: port unusable, busy with another printer, no connection.
const DWORD kAutoShowShortCodes[] = {SHORT_STATUS_PORT_UNUSABLE, SHORT_STATUS_PORT_BUSY,
                                     SHORT_STATUS_NO_CONNECTION};

BOOL IsPaperWarningForCurrentSource(const PrinterStatusRecord& r) {
    DWORD warning = r.dwPaperWarningStatus;
    if (!(warning & PAPER_WARNING_SOURCE_MASK)) return FALSE;
    DWORD source = r.CurrentPaper.dwPaperSource;
    return (source == 1 && (warning & PaperWarningCassetteEmpty(1))) ||
           (source == 2 && (warning & PaperWarningCassetteEmpty(2)));
}

}  // namespace

BOOL IsAutoShowStatus(DWORD statusCode) {
    for (const CodeRange& r : kAutoShowCodes)
        if (statusCode >= r.first && statusCode <= r.last) return TRUE;
    return FALSE;
}

BOOL IsStatusForAutoShow(ULONG_PTR code, const void* data, DWORD cb) {
    if (code == kPswCopyStatus) {
        auto view = PrinterStatusRecordView::Check(data, cb);
        if (!view) return FALSE;
        return IsAutoShowStatus(view->PrinterStatus()) ||
               IsPaperWarningForCurrentSource(view->Fixed());
    }
    ShortStatus s;
    if (code == kPswCopyShortStatus && ReadShortStatus(data, cb, &s)) {
        for (DWORD c : kAutoShowShortCodes)
            if (s.dwCode == c) return TRUE;
    }
    return FALSE;
}

BOOL IsJobFromThisComputer(LPCSTR computerName, LPCSTR thisComputer) {
    if (!computerName || !thisComputer || !*thisComputer) return FALSE;
    if (computerName[0] == '\\' && computerName[1] == '\\') computerName += 2;
    return std::strncmp(computerName, thisComputer, std::strlen(thisComputer)) == 0;
}

LaunchDecision DecideStatusWindowStart(const LaunchFacts* f) {
    if (f->code < kPswCopyStatus || f->code > kPswCopyNewName) return LAUNCH_REFUSED;
    if (f->code == kPswCopyStatus && !f->isRecord) return LAUNCH_REFUSED;
    // Launch modes 1 and 3: the user asked for the window; anything else is the status path.
    BOOL userAsked =
        f->rememberedMode == LAUNCH_MODE_USER || f->rememberedMode == LAUNCH_MODE_LAUNCHER;
    if (f->showing == 0 && !userAsked) return LAUNCH_REFUSED;
    BOOL allowed = f->isRecord ? f->jobHasComputer && f->jobFromHere : TRUE;
    if (!userAsked) {
        if (!f->notify || !allowed) return LAUNCH_REFUSED;
        if (f->showing == 2 && !f->autoShow) return LAUNCH_REFUSED;
        if (f->isRecord && f->jobStatus == JOB_ITEM_NONE) return LAUNCH_REFUSED;
    }
    if (f->spoolerSide && !f->printerKnown) return LAUNCH_REFUSED;
    return f->quit == 0 && allowed ? LAUNCH_START : LAUNCH_NO_START;
}

BOOL ClearsQuitDuringPrinting(const LaunchFacts* f) {
    if (!f->isRecord || f->jobStatus != JOB_ITEM_ENDED || f->quit == 0) return FALSE;
    // The spooler side keeps no settings for a printer it does not know.
    return !(f->spoolerSide && !f->printerKnown);
}

BOOL FormatStatusWindowCommand(LPSTR out, DWORD outSize, LPCSTR systemDir, LPCSTR printer,
                               LPCSTR port, DWORD mode) {
    int n = std::snprintf(out, outSize, "\"%s%s\" =D%s =P%s =L%u", systemDir, kPswProgram,
                          printer ? printer : "", port ? port : "", static_cast<unsigned>(mode));
    return n > 0 && static_cast<DWORD>(n) < outSize;
}

int ShareCountStep(BOOL hadShare, BOOL hasShare) {
    if (!hadShare && hasShare) return 1;
    if (hadShare && !hasShare) return -1;
    return 0;
}
