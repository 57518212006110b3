// The message catalogue: every question, warning and error goes through one table, is shown
// as a message box or, in a silent run, written to the log. The MSG_DEBUG dialog lists the
// messages and shows them with inserts from "DebugMessage_Uninst.ini".
#include <vector>

#include "resource.h"
#include "uninst.h"

namespace {

// These are MessageBox styles: 0x30 is the warning icon and 0x10 the stop icon, each with a lone
// OK button, and the extra 4 in 0x34 gives Yes and No.
constexpr DWORD kYesNoWarn = 0x34, kOkWarn = 0x30, kOkStop = 0x10;

// The message id doubles as the string resource id of the text, and titleId names the resource for
// the caption. The row with id 0 must stay last, because the search and the dialog's fill loop
// stop only there.
const MESSAGE_RECORD kMessageCatalogTable[] = {
    {12, 3, kYesNoWarn, 1, "IDS_STRING_MSG1", "IDS_STRING_MSG1"},
    {13, 3, kYesNoWarn, 1, "IDS_STRING_MSG2", "IDS_STRING_MSG2"},
    {61, 3, kYesNoWarn, 1, "IDS_STRING_MSG4", "IDS_STRING_MSG4"},
    {2, 3, kOkWarn, 1, "0", "IDS_STRING_ERRMSG1"},
    {4, 3, kOkWarn, 1, "IDS_STRING_ERRMSG2", "IDS_STRING_ERRMSG2"},
    {9, 3, kOkWarn, 1, "0", "IDS_STRING_ERRMSG3"},
    {11, 3, kOkWarn, 1, "IDS_STRING_ERRMSG4", "IDS_STRING_ERRMSG4"},
    {16, 3, kOkWarn, 1, "IDS_STRING_ERRMSG5", "IDS_STRING_ERRMSG5"},
    {18, 3, kYesNoWarn, 1, "IDS_STRING_ERRMSG6", "IDS_STRING_ERRMSG6"},
    {17, 3, kOkWarn, 1, "0", "IDS_STRING_QF2ACTIVE"},
    {25, 3, kOkWarn, 1, "0", "IDS_STRING_TKRWACTIVE"},
    {30, 3, kOkWarn, 1, "0", "IDS_STRING_FILENOTFOUND"},
    {31, 3, kOkWarn, 1, "IDS_STRING_PROFILEERROR", "IDS_STRING_PROFILEERROR"},
    {32, 3, kYesNoWarn, 1, "0", "IDS_STRING_CLEANUP_MSG"},
    {1108, 3, kOkWarn, 1, "IDS_STRING_ERR_WINFW1", "IDS_STRING_ERR_WINFW1"},
    {68, 5, kOkStop, 1, "0", "IDS_STRING_ERRMSG_EXEC_MODULE"},
    {1109, 3, kOkWarn, 1, "0", "IDS_STRING_ERRMEMORY"},
    {47, 3, kOkWarn, 2, "0", "IDS_SILENT_ERROR1"},
    {48, 3, kOkWarn, 2, "0", "IDS_SILENT_ERROR2"},
    {49, 3, kOkWarn, 2, "0", "IDS_SILENT_ERROR3"},
    {50, 3, kOkWarn, 2, "0", "IDS_SILENT_ERROR4"},
    {51, 3, kOkWarn, 2, "0", "IDS_SILENT_ERROR5"},
    {52, 3, kOkWarn, 2, "0", "IDS_SILENT_ERROR6"},
    {14, 3, kYesNoWarn, 0, "IDS_STRING_MSG3", "IDS_STRING_MSG3"},
    {33, 3, kOkWarn, 0, "0", "IDS_STRING_CLEANUP_ERR"},
    {34, 3, kYesNoWarn, 0, "0", "IDS_STRING_QBXCLEANUP"},
    {67, 3, kYesNoWarn, 0, "0", "IDS_STRING_MERVCLEANUP"},
    {0, 0, 0, 0, "", ""},
};

constexpr int kSlotSize = 1024;

// The texts a silent run with MessageDebugUI "1" writes to its log.
const UINT kSilentTexts[] = {47, 48, 49, 50, 51, 52, 54, 55, 56, 57, 58, 59};

}  // namespace

// WaitPumpingMessages calls through this pointer in every round without a null check, so it must
// always hold a function.
void (*g_waitPumpSleep)(DWORD milliseconds) = &Sleep;

const MESSAGE_RECORD* CMessageCatalog::FirstRecord() const {
    return kMessageCatalogTable;
}

// A linear search in which the first row with the id wins. Id 0 yields nullptr, since the loop
// ends at the closing row before comparing it.
const MESSAGE_RECORD* CMessageCatalog::FindMessageRecord(UINT id) const {
    for (const MESSAGE_RECORD* r = FirstRecord(); r->messageId; ++r)
        if (r->messageId == id) return r;
    return nullptr;
}

// Turns printf-style inserts into the numbered ones FormatMessageA expects, in order of
// appearance: "Copy %s to %s" becomes "Copy %1 to %2" and the result is 2. Inserts already
// numbered are left alone but counted, so the result is the number of occurrences, not the highest
// number.
int RenumberInserts(CString& text) {
    int next = 1, count = 0;
    for (int i = 0; i + 1 < text.GetLength(); ++i) {
        if (text[i] != '%') continue;
        char c = text[i + 1];
        if (c == 's' || c == 'd' || c == 'x' || c == 'f') {
            // The number has to fit in the single character it replaces, so a tenth insert keeps
            // its letter and is not counted.
            if (next <= 9) text.SetAt(i + 1, static_cast<char>('0' + next++));
            c = text[i + 1];
        }
        if (c >= '1' && c <= '9') ++count;
    }
    return count;
}

// The INI file is looked for in the folder of the running program. A missing file, section or key
// gives an empty text, and a value is cut at 259 characters.
CString ReadDebugMessageIni(LPCSTR section, LPCSTR key) {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    CString path = module;
    path = path.Left(path.ReverseFind('\\') + 1) + "DebugMessage_Uninst.ini";
    CString value;
    GetPrivateProfileStringA(section, key, "", value.GetBuffer(260), 260, path);
    value.ReleaseBuffer();
    return value;
}

// Steps 2 to 5 of a message: the text with its inserts renumbered and filled. Arguments the
// caller did not pass are empty texts; a text FormatMessageA cannot fill stays as renumbered.
CString CMessageCatalog::FillInserts(UINT id, const MESSAGE_RECORD* record, std::initializer_list<LPCSTR> args,
                                     bool debug) {
    CString text;
    text.LoadString(id);
    int count = RenumberInserts(text);
    // Returning here keeps a text without inserts away from FormatMessageA, which would also
    // interpret its other percent sequences.
    if (count == 0) return text;
    std::vector<CString> slots(static_cast<size_t>(count));
    auto arg = args.begin();
    // The iterator stops at the end of the list, so with three inserts and one argument the last
    // two slots stay empty. A null argument leaves its slot empty too.
    for (int i = 0; i < count; ++i, arg != args.end() ? ++arg : arg) {
        if (arg != args.end() && *arg) slots[static_cast<size_t>(i)] = CString(*arg).Left(kSlotSize - 1);
    }
    // The INI values replace whatever the caller passed, the first insert reading key INPUT_01.
    // This branch dereferences the record, so it must not be null when debug is set.
    if (debug) {
        for (int i = 0; i < count; ++i) {
            CString key;
            key.Format("INPUT_%02d", i + 1);
            slots[static_cast<size_t>(i)] = ReadDebugMessageIni(record->key, key);
        }
    }
    // Inserts up to nine; FormatMessageA reads the ones the text names.
    DWORD_PTR pointers[9] = {};
    // All nine pointers must be readable: a text holding only "%3" counts one insert, yet
    // FormatMessageA reads the third. They point into the slots' own buffers, so the slots must
    // not change before the call.
    for (int i = 0; i < 9; ++i)
        pointers[i] = reinterpret_cast<DWORD_PTR>(i < count ? static_cast<LPCSTR>(slots[static_cast<size_t>(i)]) : "");
    char filled[kSlotSize] = {};
    DWORD got = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, static_cast<LPCSTR>(text), 0,
                               0, filled, sizeof filled, reinterpret_cast<va_list*>(pointers));
    return got ? CString(filled) : text;
}

// Returns the button pressed, 2 (the value of IDCANCEL) for an id without a record, or 0 in a
// silent run. A yes/no question asked silently therefore gets neither IDYES nor IDNO.
int CMessageCatalog::ShowMessage(UINT id, HWND owner, std::initializer_list<LPCSTR> args) {
    const MESSAGE_RECORD* record = FindMessageRecord(id);
    if (!record) return 2;
    CString text = FillInserts(id, record, args, m_debug != 0);
    CString title;
    title.LoadString(record->titleId);
    CUninstallerApp* app = UninstApp();
    if (app && app->IsSilent()) {
        app->WriteLogLine(title);
        app->WriteLogLine(text);
        return 0;
    }
    // Without a given owner the box belongs to the main window's owner, else its parent, else
    // whatever window is in the foreground.
    if (!owner) {
        CWnd* main = app ? app->m_pMainWnd : nullptr;
        HWND mainWnd = main ? main->m_hWnd : nullptr;
        HWND up = mainWnd ? GetWindow(mainWnd, GW_OWNER) : nullptr;
        if (!up && mainWnd) up = GetParent(mainWnd);
        owner = up ? up : GetForegroundWindow();
    }
    return MessageBoxA(owner, text, title, record->style);
}

// Passes false for debug, so inserts come from the caller even while the catalogue's debug flag is
// set. An unknown id gives an empty text.
CString CMessageCatalog::FormatCatalogText(UINT id, std::initializer_list<LPCSTR> args) {
    const MESSAGE_RECORD* record = FindMessageRecord(id);
    if (!record) return CString();
    return FillInserts(id, record, args, false);
}

void CMessageCatalog::DumpMessagesToLog() {
    CUninstallerApp* app = UninstApp();
    app->WriteLogLine("==[ Message debug Start ]==============================================================");
    // The strings are loaded directly by id, so 54 to 59, which have no catalogue row, are written
    // as well.
    for (UINT id : kSilentTexts) {
        CString text;
        text.LoadString(id);
        int count = RenumberInserts(text);
        if (count) {
            DWORD_PTR empty[9];
            // Every insert is filled with an empty text, so "Error %1." is logged as "Error .".
            for (DWORD_PTR& e : empty) e = reinterpret_cast<DWORD_PTR>("");
            char filled[kSlotSize] = {};
            if (FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, static_cast<LPCSTR>(text), 0,
                               0, filled, sizeof filled, reinterpret_cast<va_list*>(empty)))
                text = filled;
        }
        app->WriteLogLine(text);
    }
    app->WriteLogLine("==[  Message debug End  ]==============================================================");
}

void WaitPumpingMessages(int milliseconds) {
    if (milliseconds < 0) return;
    // The division always adds a round: 0 waits 100 ms, 250 waits 300 ms and 300 waits 400 ms.
    for (int round = 0; round < (milliseconds + 100) / 100; ++round) {
        g_waitPumpSleep(100);
        MSG msg;
        // Input that arrived while waiting is dropped, so a click cannot start another step.
        while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, 0x109, PM_REMOVE)) {
        }
        // Both discarding loops must run before the general one below, which would otherwise
        // dispatch the keys and clicks.
        while (PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, PM_REMOVE)) {
        }
        // At most ten messages are handled per round, so a steady stream of them cannot hold up
        // the wait.
        for (int i = 0; i < 10 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// ------------------------------------------------------------------------ MSG_DEBUG dialog

BEGIN_MESSAGE_MAP(CMessageDebugDlg, CDialog)
ON_BN_CLICKED(IDC_SHOW_MESSAGE, &CMessageDebugDlg::OnShowMessage)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_MESSAGE_LIST, &CMessageDebugDlg::OnItemChanged)
ON_NOTIFY(NM_DBLCLK, IDC_MESSAGE_LIST, &CMessageDebugDlg::OnDoubleClick)
END_MESSAGE_MAP()

CMessageDebugDlg::CMessageDebugDlg(CWnd* parent) : CDialog(IDD_MESSAGE_DEBUG, parent) {}

void CMessageDebugDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_MESSAGE_LIST, m_list);
}

BOOL CMessageDebugDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches m_list to its control; the list cannot be
    // used before it.
    CDialog::OnInitDialog();
    CRect client;
    m_list.GetClientRect(&client);
    m_list.InsertColumn(0, "Sitring ID", LVCFMT_LEFT, 200);
    m_list.InsertColumn(1, "Message String", LVCFMT_LEFT, client.Width() - 220);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    CMessageCatalog& catalog = UninstApp()->m_messages;
    for (const MESSAGE_RECORD* r = catalog.FirstRecord(); r->messageId; ++r) {
        if (r->listKind != 1) continue;
        int row = m_list.InsertItem(m_list.GetItemCount(), r->label);
        // Rows of other kinds are skipped, so a row number is no table index; the id travels with
        // the row instead.
        m_list.SetItemData(row, r->messageId);
        CString text;
        text.LoadString(r->messageId);
        // One line per cell: the text's line breaks and TABs show as blanks.
        text.Replace('\n', ' ');
        text.Replace('\t', ' ');
        m_list.SetItemText(row, 1, text.Left(1023));
    }
    // The flag sits on the application's shared catalogue, so while it is set every ShowMessage
    // takes its inserts from the INI file, not just those from this dialog.
    catalog.m_debug = 1;
    return TRUE;
}

void CMessageDebugDlg::OnItemChanged(NMHDR* header, LRESULT* result) {
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // Only the change to selected counts. The notice for the row losing the selection is ignored,
    // so m_current keeps the last row chosen.
    if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) m_current = change->iItem;
    *result = 0;
}

void CMessageDebugDlg::OnDoubleClick(NMHDR*, LRESULT* result) {
    if (m_list.GetSelectedCount() > 0) OnShowMessage();
    *result = 0;
}

void CMessageDebugDlg::OnShowMessage() {
    // Covers a press of the button with no valid row recorded.
    if (m_current < 0 || m_current >= m_list.GetItemCount()) return;
    UINT id = static_cast<UINT>(m_list.GetItemData(m_current));
    UninstApp()->m_messages.ShowMessage(id, m_hWnd);
}
