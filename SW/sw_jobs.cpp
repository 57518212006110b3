// The job panel of the status window: which job belongs to this user, the job of each tab, the
// own job's state text, the port's kind, and the two job lists (their columns, labels and the
// values filled in each time a list paints). Every job and name comes from the kept record as
// the checked reader gives it; names are cut on character boundaries and only ever shown as
// list texts.
#include <cstdio>
#include <cstring>
#include <string>

#include "sw.h"

// Cuts of the names as the panel compares and shows them.
static const size_t kUserNameCut = 256;
static const size_t kComputerNameCut = 44;
static const size_t kListComputerCut = 15;

// The leading fields of the status manager's printer context, as that library lays them out in
// this process; the panel reads only whether the printer is reached as a remote printer.
typedef struct PswContextHead {
    DWORD signature;
    void* next;
    LPSTR printer;
    LPSTR port;
    HWND owner;
    volatile LONG remote;
} PswContextHead;

// ---- names --------------------------------------------------------------------------------

// A name of the record as a zero-terminated text of at most maxLength bytes.
static std::string CutName(std::string_view name, size_t maxLength) {
    char text[kPrinterNameMax];
    std::string whole(name);
    CopyTextCut(text, sizeof text, whole.c_str(), maxLength);
    return text;
}

// A computer name without its two leading backslashes.
static LPCSTR SkipBackslashes(LPCSTR name) {
    return name[0] == '\\' && name[1] == '\\' ? name + 2 : name;
}

BOOL IsLocalAddress(LPCSTR address) {
    if (!address || !*address) return FALSE;
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return FALSE;
    BOOL found = FALSE;
    char host[256];
    if (gethostname(host, sizeof host) == 0) {
        hostent* entry = gethostbyname(host);
        for (char** at = entry ? entry->h_addr_list : NULL; at && *at && !found; ++at) {
            const BYTE* b = reinterpret_cast<const BYTE*>(*at);
            char text[16];
            snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
            found = lstrcmpiA(text, address) == 0;
        }
    }
    WSACleanup();
    return found;
}

// Whether a computer name (two leading backslashes allowed) is this computer: its name or one
// of its addresses.
static BOOL IsThisComputer(LPCSTR computer) {
    LPCSTR name = SkipBackslashes(computer);
    if (!*name) return FALSE;
    char own[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof own;
    if (GetComputerNameA(own, &size) && lstrcmpiA(own, name) == 0) return TRUE;
    return IsLocalAddress(name);
}

int IsOwnJobComputer(LPCSTR computer) {
    if (computer) return IsThisComputer(computer) ? 0 : 1;
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    if (!record) return 1;
    std::string name = CutName(record->CurrentJob().computer, kComputerNameCut);
    return IsThisComputer(name.c_str()) ? 0 : 1;
}

int IsOwnJobUser(LPCSTR user, LPCSTR computer) {
    std::string jobUser, jobComputer;
    if (!user || !computer) {
        std::optional<PrinterStatusRecordView> record = KeptRecord();
        JobEntry job = record ? record->CurrentJob() : JobEntry{};
        jobUser = CutName(job.user, kUserNameCut);
        jobComputer = CutName(job.computer, kComputerNameCut);
    }
    if (user) jobUser = user;
    if (computer) jobComputer = computer;

    char own[kUserNameCut + 1];
    DWORD size = sizeof own;
    if (!GetUserNameA(own, &size)) own[0] = '\0';
    // A user name that cannot be read matches no job, not every nameless one.
    if (own[0] && !jobUser.empty() && lstrcmpiA(own, jobUser.c_str()) == 0) return 0;
    if (lstrcmpiA(jobUser.c_str(), "Guest") == 0 && IsThisComputer(jobComputer.c_str())) return 0;
    if (lstrcmpiA(own, "SYSTEM") == 0 && IsThisComputer(jobComputer.c_str())) return 0;
    return 1;
}

// Whether a record's current job is this user's, with its names cut as the tests take them.
static BOOL IsOwnCurrentJob(const PrinterStatusRecordView& record) {
    JobEntry job = record.CurrentJob();
    std::string user = CutName(job.user, kUserNameCut);
    std::string computer = CutName(job.computer, kComputerNameCut);
    return IsOwnJobUser(user.c_str(), computer.c_str()) == 0;
}

// ---- whose job ------------------------------------------------------------------------------

BOOL IsServedSharedPrinter() {
    if (!g_sw.hPrinter) return FALSE;
    DWORD needed = 0;
    GetPrinterA(g_sw.hPrinter, 2, NULL, 0, &needed);
    if (!needed) return FALSE;
    BYTE* buffer = static_cast<BYTE*>(StatusAlloc(needed));
    if (!buffer) return FALSE;
    BOOL shared = FALSE;
    if (GetPrinterA(g_sw.hPrinter, 2, buffer, needed, &needed))
        shared = (reinterpret_cast<PRINTER_INFO_2A*>(buffer)->Attributes &
                  PRINTER_ATTRIBUTE_SHARED) != 0;
    StatusFree(buffer);
    const PswContextHead* context = reinterpret_cast<const PswContextHead*>(g_sw.context);
    if (shared && context && context->remote) shared = FALSE;
    return shared;
}

DWORD IsPrintingJobMine() {
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    if (!record || record->CurrentJob().item.dwJobId == 0) return 0;
    if (IsOwnCurrentJob(*record)) return 1;
    return IsServedSharedPrinter() ? 1 : 0;
}

// The first job of the list that names its user and computer and is this user's.
static DWORD FindOwnJobIn(const PrinterStatusRecordView& record) {
    DWORD count = record.JobCount();
    for (DWORD i = 0; i < count; ++i) {
        JobEntry job = record.Job(i);
        if (!job.item.dwJobId || !job.item.offUserName || !job.item.offComputerName) continue;
        std::string user(job.user), computer(job.computer);
        if (IsOwnJobUser(user.c_str(), computer.c_str()) == 0) return i;
    }
    return count;
}

DWORD FindOwnJob() {
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    return record ? FindOwnJobIn(*record) : 0;
}

DWORD OwnJobIndexOf(const PrinterStatusRecordView& record, BOOL servedShared) {
    if (!servedShared) return FindOwnJobIn(record);
    // The computer that shares the printer acts on every job: the first one with an id.
    DWORD count = record.JobCount();
    for (DWORD i = 0; i < count; ++i)
        if (record.Job(i).item.dwJobId) return i;
    return count;
}

BOOL TabJobOf(const PrinterStatusRecordView* record, int tab, BOOL servedShared, JobEntry* out) {
    if (!out || !record) return FALSE;
    if (tab == 1) {
        DWORD index = OwnJobIndexOf(*record, servedShared);
        if (index >= record->JobCount()) return FALSE;
        *out = record->Job(index);
        return TRUE;
    }
    JobEntry job = record->CurrentJob();
    if (!job.item.dwJobId) return FALSE;
    if (!servedShared && !IsOwnCurrentJob(*record)) return FALSE;
    *out = job;
    return TRUE;
}

const JobItem* GetCurrentJob() {
    // A copy: list entries may lie at any alignment inside the record.
    static JobItem current;
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    if (!record) return NULL;
    JobEntry job;
    if (!TabJobOf(&*record, CurrentTab(), IsServedSharedPrinter(), &job)) return NULL;
    current = job.item;
    return &current;
}

// ---- port kind ------------------------------------------------------------------------------

static BOOL StartsWithNoCase(LPCSTR text, LPCSTR prefix) {
    size_t n = strlen(prefix);
    if (strlen(text) < n) return FALSE;
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, text, static_cast<int>(n), prefix,
                          static_cast<int>(n)) == CSTR_EQUAL;
}

// A port the printer is attached to directly: "LPT_USB...", "LPT-USB...", "USBPRN...", or
// "USB" and three characters whose number is not 0.
BOOL IsDirectPortName(LPCSTR port) {
    if (!port) return FALSE;
    if (StartsWithNoCase(port, "LPT_USB") || StartsWithNoCase(port, "LPT-USB") ||
        StartsWithNoCase(port, "USBPRN"))
        return TRUE;
    return StartsWithNoCase(port, "USB") && strlen(port) == 6 && atoi(port + 3) != 0;
}

DWORD PortKindOf(LPCSTR port, LPCSTR printer, BOOL networkDevice) {
    if (!port) port = "";
    if (!printer) printer = "";
    if (strncmp(port, "\\\\", 2) == 0 || strncmp(printer, "\\\\", 2) == 0) return 0;
    if (IsDirectPortName(port)) return 1;
    if (networkDevice) return 2;
    char remote[MAX_PATH] = "";
    DWORD size = sizeof remote;
    DWORD result = WNetGetConnectionA(port, remote, &size);
    // A remembered connection whose server is away still names where the port goes.
    if (result != NO_ERROR && result != ERROR_CONNECTION_UNAVAIL) return 1;
    remote[sizeof remote - 1] = '\0';
    return strncmp(remote, "\\\\", 2) == 0 ? 0 : 1;
}

DWORD GetPortKind() {
    return PortKindOf(g_sw.port, g_sw.printerName, g_sw.networkDevice);
}

// ---- state texts ----------------------------------------------------------------------------

typedef struct JobStateRow {
    DWORD jobStatus;
    DWORD flags;  // every one of these must be set
    UINT stringId;
} JobStateRow;

static const JobStateRow kJobStateRows[] = {
    {JOB_ITEM_PRINTING, JOB_ITEM_FLAG_SENDING, IDS_SW_STATE_PRINTING_SENDING},
    {JOB_ITEM_ENDED, JOB_ITEM_FLAG_SENDING, IDS_SW_STATE_PRINTING_SENDING},
    {JOB_ITEM_PRINTING, JOB_ITEM_FLAG_SENT, IDS_SW_STATE_PRINTING_SENT},
    {JOB_ITEM_ENDED, JOB_ITEM_FLAG_SENT, IDS_SW_STATE_PRINTING_SENT},
    {JOB_ITEM_QUEUED, JOB_ITEM_FLAG_SENDING, IDS_SW_STATE_SENDING},
    {JOB_ITEM_QUEUED, JOB_ITEM_FLAG_SENT, IDS_SW_STATE_SENT},
    {JOB_ITEM_QUEUED, 0, IDS_SW_STATE_WAITING},
};

BOOL JobStateText(DWORD jobStatus, DWORD flags, LPSTR out, size_t size) {
    if (!out || !size) return FALSE;
    out[0] = '\0';
    for (const JobStateRow& row : kJobStateRows) {
        if (row.jobStatus != jobStatus || (flags & row.flags) != row.flags) continue;
        int cap = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
        return LoadStringA(g_sw.hInstance, row.stringId, out, cap) > 0;
    }
    return FALSE;
}

UINT JobActivityStringId(const JobItem* job) {
    if (!job) return 0;
    DWORD flags = job->dwJobFlags;
    if (job->dwJobStatus == JOB_ITEM_NONE &&
        !(flags & (JOB_ITEM_FLAG_PAUSED | JOB_ITEM_FLAG_CANCELLING)))
        return 0;
    if (flags & JOB_ITEM_FLAG_CANCELLING) return IDS_SW_JOB_CANCELLING;
    if (flags & JOB_ITEM_FLAG_PAUSED) return IDS_SW_JOB_PAUSED;
    return IDS_SW_JOB_PRINTING;
}

void ShowJobState() {
    if (!g_sw.hJobText) return;
    char text[128] = "";
    UINT id = JobActivityStringId(GetCurrentJob());
    if (id) LoadStringA(g_sw.hInstance, id, text, sizeof text);
    char shown[128] = "";
    GetWindowTextA(g_sw.hJobText, shown, sizeof shown);
    if (strcmp(shown, text) != 0) SetWindowTextA(g_sw.hJobText, text);
}

// ---- the two lists --------------------------------------------------------------------------

// A label of the lists: the program's string, or its English fallback.
static void LoadLabel(UINT id, LPCSTR fallback, LPSTR out, int size) {
    if (LoadStringA(g_sw.hInstance, id, out, size) <= 0)
        CopyText(out, static_cast<size_t>(size), fallback);
}

typedef struct JobListRow {
    UINT id;
    const char* fallback;
} JobListRow;

static const JobListRow kJobListRows[] = {
    {IDS_SW_ROW_DOCUMENT, "Document Name"},
    {IDS_SW_ROW_USER, "User Name"},
    {IDS_SW_ROW_COMPUTER, "Computer Name"},
    {IDS_SW_ROW_STATE, "Status"},
};

// Sets a value of column 1, only when it differs (setting a text repaints the list).
static void SetRowValue(HWND list, int row, LPCSTR value) {
    char shown[kPrinterNameMax] = "";
    LVITEMA item = {};
    item.iSubItem = 1;
    item.pszText = shown;
    item.cchTextMax = sizeof shown;
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    if (strcmp(shown, value) == 0) return;
    item.pszText = const_cast<LPSTR>(value);
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

void JobListValues(const PrinterStatusRecordView* record, BOOL ownJob, BOOL servedShared,
                   std::string values[4]) {
    for (int i = 0; i < 4; ++i) values[i].clear();
    if (!record) return;
    if (!ownJob) {
        JobEntry job = record->CurrentJob();
        if (job.item.dwJobStatus == JOB_ITEM_NONE) return;
        std::string computer(job.computer);
        values[0] = g_sw.documentName;
        values[1] = CutName(job.user, kUserNameCut);
        values[2] = CutName(SkipBackslashes(computer.c_str()), kListComputerCut);
        return;
    }
    DWORD index = OwnJobIndexOf(*record, servedShared);
    if (index >= record->JobCount()) return;
    JobEntry job = record->Job(index);
    std::string computer(job.computer);
    values[0] = CutName(job.document, kDocumentNameMax - 1);
    values[1] = CutName(job.user, kUserNameCut);
    values[2] = CutName(SkipBackslashes(computer.c_str()), kPrinterNameMax - 1);
    char state[128];
    JobStateText(job.item.dwJobStatus, job.item.dwJobFlags, state, sizeof state);
    values[3] = state;
}

static void FillJobListRows(HWND list, BOOL ownJob) {
    std::string values[4];
    std::optional<PrinterStatusRecordView> record = KeptRecord();
    if (record) JobListValues(&*record, ownJob, ownJob && IsServedSharedPrinter(), values);
    int rows = ownJob ? 4 : 3;
    for (int i = 0; i < rows; ++i) SetRowValue(list, i, values[i].c_str());
}

static WNDPROC g_listProc = NULL;

// Rows are filled before the list paints; characters go on to the main window (hidden key
// sequences) and to the list; commands and left and middle presses only cancel auto-close.
static LRESULT CALLBACK JobListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            if (g_sw.hTab && SendMessageA(g_sw.hTab, TCM_GETCURSEL, 0, 0) >= 0)
                FillJobListRows(hwnd, hwnd == g_sw.hMyJobList);
            break;
        case WM_CHAR:
            if (g_sw.hMain) SendMessageA(g_sw.hMain, WM_CHAR, wParam, lParam);
            break;
        case WM_COMMAND:
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
            CancelAutoClose();
            return 0;
    }
    return CallWindowProcA(g_listProc, hwnd, message, wParam, lParam);
}

void SetupJobList(HWND list, BOOL ownJob) {
    if (!list) return;
    char text[64];
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    LoadLabel(IDS_SW_COLUMN_TITLE, "Title", text, sizeof text);
    column.pszText = text;
    column.cx = g_sw.info.columnWidth1;
    column.iSubItem = 0;
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    LoadLabel(IDS_SW_COLUMN_CONTENTS, "Contents", text, sizeof text);
    column.pszText = text;
    column.cx = g_sw.info.columnWidth2;
    column.iSubItem = 1;
    SendMessageA(list, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
    int rows = ownJob ? 4 : 3;
    for (int i = 0; i < rows; ++i) {
        LoadLabel(kJobListRows[i].id, kJobListRows[i].fallback, text, sizeof text);
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = text;
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(JobListProc)));
    if (!g_listProc) g_listProc = previous;
}
