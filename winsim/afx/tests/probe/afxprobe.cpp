// AFXPROBE.EXE: a small dialog program on the class library, run by the library's tests.
//
//     AFXPROBE.EXE modal LOG        the list dialog, modal; the exit code is DoModal's result
//     AFXPROBE.EXE silent LOG       the same dialog created hidden and driven by SendMessageA
//     AFXPROBE.EXE filter LOG       a modeless progress dialog whose filter swallows Enter,
//                                   Escape and Alt+F4 (nofilter: the same without the filter)
//     AFXPROBE.EXE exit N LOG       InitInstance fails; ExitInstance gives N
//
// Every event is a line of LOG (a text file, so lines end in CR LF); the application
// object's destructor writes the last line, "DONE".
#include <afxcmn.h>
#include <afxwin.h>

#include <cstdlib>

#include "afxprobe_ids.h"

namespace {

// Runs one mode from start to end inside InitInstance, which returns FALSE on every path. The
// library's main loop is therefore never entered, and control goes straight to ExitInstance with
// the code left in m_exit. The dialogs reach this object through App() to write their log lines.
class CProbeApp : public CWinApp {
  public:
    BOOL InitInstance() override;
    int ExitInstance() override;
    ~CProbeApp() override;
    void Log(LPCSTR text);
    CString m_mode;
    // Exit code for ExitInstance: 100 plus the file error's cause, the number given to "exit",
    // DoModal's result, 1 if the silent dialog can't be created, or 2 for an unknown mode.
    int m_exit = 0;

  private:
    // Owned here; null until InitInstance has opened the file, and still null if that fails.
    CStdioFile* m_log = nullptr;
    DECLARE_MESSAGE_MAP()
};

// A global object, so its destructor runs after ExitInstance has given the exit code, which is
// what makes "DONE" the last line.
CProbeApp theApp;

CProbeApp& App() {
    return theApp;
}

struct Row {
    const char* name;
    const char* driver;
};
// Deliberately not in sorted order: B is inserted before A, so a first row of A shows that the
// list sorted them. The strings must live as long as the rows, because their addresses become item
// data.
const Row kRows[] = {
    {"プリンタB", "Kavro QLM4820"}, {"プリンタA", "Kavro QLM4820"}, {"表示\\共有", "Other"}};

// The list dialog: a bound list control, the buttons of a selection, user and notify messages.
class CListDlg : public CDialog {
  public:
    CListDlg() : CDialog(IDD_LIST, nullptr) {}

  protected:
    // CDialog::OnInitDialog runs this exchange, and DDX_Control then attaches m_list to the
    // template's control. Until that has happened m_list has no window.
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, IDC_LIST, m_list);
    }
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon() { return m_icon; }
    afx_msg void OnSysCommand(UINT id, LPARAM lparam);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnInitDone(WPARAM, LPARAM);
    afx_msg void OnSelectAll();
    afx_msg void OnDelete();
    afx_msg void OnListClick(NMHDR*, LRESULT* result);
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);

    CListCtrl m_list;
    // A member and not a local, because the list goes on drawing from it after OnInitDialog has
    // returned.
    CImageList m_images;
    HICON m_icon = nullptr;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CListDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_SYSCOMMAND()
ON_WM_DESTROY()
ON_MESSAGE(WM_USER + 1, &CListDlg::OnInitDone)
ON_BN_CLICKED(IDC_SELECT_ALL, &CListDlg::OnSelectAll)
ON_BN_CLICKED(IDC_DELETE, &CListDlg::OnDelete)
ON_NOTIFY(NM_CLICK, IDC_LIST, &CListDlg::OnListClick)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST, &CListDlg::OnItemChanged)
END_MESSAGE_MAP()

BOOL CListDlg::OnInitDialog() {
    // Must come first: it runs DoDataExchange, and the m_list calls below need the bound window.
    CDialog::OnInitDialog();
    m_icon = App().LoadStandardIcon(IDI_APPLICATION);
    SetIcon(m_icon, TRUE);
    m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2);
    m_images.Add(m_icon);
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    CRect rect;
    m_list.GetClientRect(&rect);
    // Both columns are whole multiples of this unit. A client width of 407 gives a unit of 20 and
    // columns of 240 and 160, with the rest unused. Dividing by the unit again in the INIT line
    // gives 12 whatever the real width.
    int unit = rect.Width() / 20;
    CString heading;
    heading.LoadString(IDS_COLUMN_NAME);
    m_list.InsertColumn(0, heading, LVCFMT_LEFT, unit * 12);
    heading.LoadString(IDS_COLUMN_DRIVER);
    m_list.InsertColumn(1, heading, LVCFMT_LEFT, unit * 8);
    for (const Row& r : kRows) {
        // The index passed is only a request: a sorting list puts the row where it belongs and
        // returns that place. The driver and the item data must use the returned index or they
        // would land on another row.
        int at = m_list.InsertItem(m_list.GetItemCount(), r.name, 0);
        m_list.SetItemText(at, 1, r.driver);
        m_list.SetItemData(at, static_cast<DWORD_PTR>(reinterpret_cast<uintptr_t>(r.name)));
    }
    CString line;
    line.Format("INIT rows=%d first=%s width0=%d", m_list.GetItemCount(),
                (LPCSTR)m_list.GetItemText(0, 0), m_list.GetColumnWidth(0) / unit);
    App().Log(line);
    GetDlgItem(IDC_SELECT_ALL)->EnableWindow(m_list.GetItemCount() > 0);
    // Posted, not sent, so INITDONE is logged only once a message loop runs. The silent mode pumps
    // no messages before deleting the dialog, so its log has no such line.
    PostMessage(WM_USER + 1);
    GetDlgItem(IDCANCEL)->SetFocus();
    // FALSE keeps the focus set just above; TRUE would let the dialog manager move it to the first
    // tab stop.
    return FALSE;
}

void CListDlg::OnPaint() {
    // A minimized dialog draws its own icon, centred: a client width of 36 and an icon of 32 give
    // a left edge of (36 - 32 + 1) / 2 = 2.
    if (IsIconic()) {
        CPaintDC dc(this);
        CRect rect;
        GetClientRect(&rect);
        dc.DrawIcon((rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2,
                    (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2, m_icon);
        return;
    }
    CDialog::OnPaint();
}

void CListDlg::OnSysCommand(UINT id, LPARAM lparam) {
    CString line;
    // The system uses the low four bits of the command internally, so they are masked off: F063
    // would be logged as F060, the close command. The base class still gets the unmasked value.
    line.Format("SYSCOMMAND %04X", id & 0xFFF0);
    App().Log(line);
    CDialog::OnSysCommand(id, lparam);
}

void CListDlg::OnDestroy() {
    CString line;
    // The parent gets WM_DESTROY before its children are destroyed, so the rows can still be
    // counted. -1 marks a list that was never bound.
    line.Format("DESTROY rows=%d", m_list.m_hWnd ? m_list.GetItemCount() : -1);
    App().Log(line);
    CDialog::OnDestroy();
}

LRESULT CListDlg::OnInitDone(WPARAM, LPARAM) {
    App().Log("INITDONE");
    // Gives the first row the focus without selecting it, so OnItemChanged sees no change of
    // selection and Delete stays as it was.
    m_list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
    return 0;
}

void CListDlg::OnSelectAll() {
    // Each row that becomes selected sends LVN_ITEMCHANGED, so OnItemChanged enables Delete as a
    // side effect of this loop.
    for (int i = 0; i < m_list.GetItemCount(); ++i)
        m_list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    CString line;
    line.Format("SELECTALL %u", m_list.GetSelectedCount());
    App().Log(line);
}

void CListDlg::OnDelete() {
    CString line = "DELETE";
    CStringArray names;
    POSITION pos = m_list.GetFirstSelectedItemPosition();
    while (pos) {
        // Returns the current row and moves pos to the next selected one, or to null after the
        // last. Names are gathered before any row goes, since deleting shifts the indexes.
        int i = m_list.GetNextSelectedItem(pos);
        names.Add(reinterpret_cast<LPCSTR>(m_list.GetItemData(i)));
    }
    for (INT_PTR i = 0; i < names.GetSize(); ++i) line += " " + names[i];
    // Runs from the end because a deletion moves the later rows down: with row 0 deleted first,
    // the old row 1 would become row 0 and be skipped.
    for (int i = m_list.GetItemCount() - 1; i >= 0; --i)
        if (m_list.GetItemState(i, LVIS_SELECTED)) m_list.DeleteItem(i);
    line.AppendFormat(" left=%d", m_list.GetItemCount());
    App().Log(line);
}

void CListDlg::OnListClick(NMHDR*, LRESULT* result) {
    App().Log("CLICK");
    *result = 0;
}

void CListDlg::OnItemChanged(NMHDR* header, LRESULT* result) {
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // The exclusive or keeps the bits that differ, so a row gaining or losing selection passes and
    // a change of focus alone does not.
    if ((change->uChanged & LVIF_STATE) &&
        ((change->uNewState ^ change->uOldState) & LVIS_SELECTED))
        GetDlgItem(IDC_DELETE)->EnableWindow(m_list.GetSelectedCount() > 0);
    *result = 0;
}

// The progress dialog of a long operation: Enter, Escape and Alt+F4 never end it.
class CProgressDlg : public CDialog {
  public:
    explicit CProgressDlg(bool filter) : CDialog(IDD_PROGRESS, nullptr), m_filter(filter) {}
    // Ends the pump loop in InitInstance, which tests it after each message.
    bool m_done = false;

  protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CenterWindow();
        CRect rect;
        // GetWindowRect gives screen coordinates while Create wants the parent's client
        // coordinates, hence the conversion. The new bar gets an id of its own, 1109, since the
        // template's control keeps 1009.
        GetDlgItem(IDC_BAR)->GetWindowRect(&rect);
        ScreenToClient(&rect);
        m_bar.Create(WS_CHILD | WS_VISIBLE, rect, this, IDC_BAR + 100);
        m_bar.SetRange(0, 100);
        m_bar.SetPos(30);
        return TRUE;
    }
    // Called by PumpMessage for posted messages before dispatch. TRUE drops the message, so
    // neither the dialog's keyboard handling nor a control sees it. Return and Escape are matched
    // by wParam alone, which covers key down, character and key up alike.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (m_filter) {
            if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F4) return TRUE;
            if (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }
    // These three log without calling the base class, whose versions would end the dialog. That is
    // why Alt+F4 gives CLOSE with no CANCEL after it.
    void OnOK() override { App().Log("OK"); }
    void OnCancel() override { App().Log("CANCEL"); }
    afx_msg void OnClose() { App().Log("CLOSE"); }
    afx_msg void OnDone() {
        CString line;
        line.Format("DONE-BUTTON pos=%d", m_bar.GetPos());
        App().Log(line);
        m_done = true;
    }

    CProgressCtrl m_bar;
    bool m_filter;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
ON_WM_CLOSE()
ON_BN_CLICKED(IDC_DONE, &CProgressDlg::OnDone)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CProbeApp, CWinApp)
END_MESSAGE_MAP()

void CProbeApp::Log(LPCSTR text) {
    if (!m_log) return;
    m_log->WriteString(text);
    m_log->WriteString("\n");
    // Flushed line by line because a reader may poll the log while the program is still running.
    m_log->Flush();
}

BOOL CProbeApp::InitInstance() {
    CString args = m_lpCmdLine;
    int at = 0;
    m_mode = args.Tokenize(" ", at);
    // Only "exit" has a number before the path, so the token is taken only then; otherwise the
    // path would be swallowed as the number. Spaces separate tokens, so a path can't contain one.
    CString number = m_mode == "exit" ? args.Tokenize(" ", at) : CString();
    CString path = args.Tokenize(" ", at);
    try {
        m_log = new CStdioFile(path, CFile::modeCreate | CFile::modeReadWrite | CFile::typeText);
    } catch (CFileException* e) {
        // A bad path is cause 3 and so gives 103. m_log is still null here, so later Log calls,
        // the destructor's included, do nothing.
        m_exit = 100 + e->m_cause;
        e->Delete();
        return FALSE;
    }
    Log("ARGS " + args);
    if (m_mode == "exit") {
        m_exit = std::atoi(number);
        return FALSE;
    }
    if (m_mode == "modal") {
        CListDlg dlg;
        m_pMainWnd = &dlg;
        INT_PTR r = dlg.DoModal();
        CString line;
        line.Format("MODAL %d", static_cast<int>(r));
        Log(line);
        // Cleared before dlg goes out of scope, so the application isn't left pointing at a dead
        // object during shutdown.
        m_pMainWnd = nullptr;
        m_exit = static_cast<int>(r);
        return FALSE;
    }
    if (m_mode == "silent") {
        auto* dlg = new CListDlg;
        if (!dlg->Create(IDD_LIST, nullptr)) {
            delete dlg;
            m_exit = 1;
            return FALSE;
        }
        m_pMainWnd = dlg;
        CString line;
        line.Format("CREATED visible=%d", dlg->IsWindowVisible());
        Log(line);
        // A zero high word is BN_CLICKED, so this and the next call reach the same handlers as
        // real clicks, and each returns only when its handler is done.
        dlg->SendMessage(WM_COMMAND, IDC_SELECT_ALL, 0);
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DELETE, BN_CLICKED), 0);
        // Runs OnDestroy while the window and its rows still exist. When delete later destroys the
        // window, the CListDlg part of the object is already gone, so its map isn't used and
        // DESTROY is logged once.
        dlg->SendMessage(WM_DESTROY);
        delete dlg;
        m_pMainWnd = nullptr;
        return FALSE;
    }
    if (m_mode == "filter" || m_mode == "nofilter") {
        CProgressDlg dlg(m_mode == "filter");
        if (!dlg.Create(IDD_PROGRESS, nullptr)) return FALSE;
        m_pMainWnd = &dlg;
        dlg.ShowWindow(SW_SHOW);
        dlg.GetDlgItem(IDOK)->SetFocus();
        Log("SHOWN");
        // A modeless dialog needs its own loop. It ends when OnDone sets the flag or when
        // PumpMessage returns FALSE on WM_QUIT.
        while (!dlg.m_done && PumpMessage()) {
        }
        m_pMainWnd = nullptr;
        return FALSE;
    }
    m_exit = 2;
    return FALSE;
}

int CProbeApp::ExitInstance() {
    int base = CWinApp::ExitInstance();
    // A nonzero result of the base class wins over m_exit.
    return base ? base : m_exit;
}

CProbeApp::~CProbeApp() {
    // Has to be written before the file is closed and freed.
    Log("DONE");
    if (m_log) m_log->Close();
    delete m_log;
}

}  // namespace
