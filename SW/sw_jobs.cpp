// The job panel of the status window. Until it is built no job counts as this user's, there
// is no job on either tab, the port counts as a local one, and the two lists show their
// labels with empty values.
#include <cstring>

#include "sw.h"

const JobItem* GetCurrentJob() {
    return NULL;
}

DWORD IsPrintingJobMine() {
    return 0;
}

DWORD FindOwnJob() {
    return g_sw.jobCount;
}

int IsOwnJobUser(LPCSTR user, LPCSTR computer) {
    (void)user;
    (void)computer;
    return 1;
}

int IsOwnJobComputer(LPCSTR computer) {
    (void)computer;
    return 1;
}

BOOL IsLocalAddress(LPCSTR address) {
    (void)address;
    return FALSE;
}

BOOL IsServedSharedPrinter() {
    return FALSE;
}

DWORD GetPortKind() {
    return 1;
}

void ShowJobState() {}

// A label of the lists: the program's string, or its English fallback.
static void LoadLabel(UINT id, LPCSTR fallback, LPSTR out, int size) {
    if (LoadStringA(g_sw.hInstance, id, out, size) <= 0) CopyText(out, static_cast<size_t>(size), fallback);
}

struct JobListRow {
    UINT id;
    const char* fallback;
};

static const JobListRow kJobListRows[] = {
    {IDS_SW_ROW_DOCUMENT, "Document Name"},
    {IDS_SW_ROW_USER, "User Name"},
    {IDS_SW_ROW_COMPUTER, "Computer Name"},
    {IDS_SW_ROW_STATE, "Status"},
};

static WNDPROC g_listProc = NULL;

// Characters go on to the main window (hidden key sequences) and to the list; commands and
// left and middle presses only cancel auto-close.
static LRESULT CALLBACK JobListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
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
