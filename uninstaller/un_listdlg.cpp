// The printer list dialog, the program's main window: modal in an interactive run, created
// hidden and driven by sent commands in a silent run.
#include "resource.h"
#include "uninst.h"
#include "un_companions.h"

BEGIN_MESSAGE_MAP(CPrinterListDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_MESSAGE(WM_USER + 1, &CPrinterListDlg::OnInitDone)
ON_WM_SYSCOMMAND()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_MESSAGE_DEBUG, &CPrinterListDlg::OnMessageDebug)
ON_BN_CLICKED(IDCANCEL, &CPrinterListDlg::OnExit)
END_MESSAGE_MAP()

// The list's icons: local, network and file printer, the same three as the default printer,
// and the shared hand drawn over a shared printer's icon.
static const int kPrinterIcons[] = {17, 140, 141, 168, 169, 170, 29, 29, kIconListEnd};

CPrinterListDlg::CPrinterListDlg(CWnd* parent) : CDialog(IDD_PRINTER_LIST, parent) {
    m_icon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

void CPrinterListDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PRINTER_LIST, m_list);
}

static void ShowButton(CWnd* button, BOOL show) {
    if (!button) return;
    button->ShowWindow(show ? SW_SHOW : SW_HIDE);
    button->EnableWindow(show);
}

BOOL CPrinterListDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_icon, TRUE);
    SetIcon(m_icon, FALSE);
    CUninstallerApp* app = UninstApp();
    m_useImages = TRUE;
    m_smallIcons = TRUE;
    InitPrinterList();
    if (m_list.GetItemCount() == 0) GetDlgItem(IDC_DELETE)->EnableWindow(FALSE);
    GetDlgItem(IDC_SELECT_ALL)->EnableWindow(m_list.GetItemCount() > 0);
    GetDlgItem(IDCANCEL)->SetFocus();
    ShowButton(GetDlgItem(IDC_CLEANUP), app->m_settings.uninstallLevel == "2");
    PostMessage(WM_USER + 1);
    BOOL debug = app->m_messageDebugUI == "1";
    ShowButton(GetDlgItem(IDC_MESSAGE_DEBUG), debug);
    ShowButton(GetDlgItem(IDC_PROGRESS_DEBUG), debug);
    return FALSE;
}

void CPrinterListDlg::InitPrinterList() {
    if (m_useImages) {
        LoadShellIcons(nullptr, m_images, kPrinterIcons, m_smallIcons ? 1 : 0, FALSE);
        m_list.SetImageList(&m_images, LVSIL_SMALL);
    }
    CRect rect;
    m_list.GetClientRect(&rect);
    int unit = rect.Width() / 20;
    const struct {
        UINT text;
        int twentieths;
    } columns[] = {{IDS_COLUMN_PRINTER, 9}, {IDS_COLUMN_DRIVER, 8}, {IDS_COLUMN_VERSION, 3}};
    for (int i = 0; i < 3; ++i) {
        CString heading;
        heading.LoadString(columns[i].text);
        m_list.InsertColumn(i, heading, LVCFMT_LEFT, unit * columns[i].twentieths);
    }
    // The rows come from the spooler's printers of the family.
    m_fillResult = 0;
}

LRESULT CPrinterListDlg::OnInitDone(WPARAM, LPARAM) {
    CUninstallerApp* app = UninstApp();
    if (m_list.GetItemCount() == 0) {
        GetDlgItem(IDCANCEL)->SetFocus();
        GetDlgItem(IDC_DELETE)->EnableWindow(app->m_messageDebugUI.CompareNoCase("1") != 0 && m_fillResult);
        GetDlgItem(IDC_SELECT_ALL)->EnableWindow(FALSE);
    } else {
        GetDlgItem(IDC_SELECT_ALL)->EnableWindow(TRUE);
        m_list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
        m_list.SetFocus();
    }
    return 0;
}

void CPrinterListDlg::OnPaint() {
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

void CPrinterListDlg::OnSysCommand(UINT id, LPARAM lparam) {
    if (id >= 0x10 && id <= 0x1F) return;
    CDialog::OnSysCommand(id, lparam);
}

void CPrinterListDlg::OnDestroy() {
    CDialog::OnDestroy();
    if (UninstApp()->IsSilent()) FinalCleanup();
}

void CPrinterListDlg::OnExit() {
    CWaitCursor wait;
    FinalCleanup();
    EndDialog(IDCANCEL);
}

void CPrinterListDlg::OnMessageDebug() {
    CMessageDebugDlg dlg(this);
    dlg.DoModal();
}

void CPrinterListDlg::FinalCleanup() {
    CUninstallerApp* app = UninstApp();
    if (app->m_finalCleanupDone) return;
    app->m_finalCleanupDone = TRUE;
    int kind = GetOsKind();
    if (app->m_companionServiceStopped) {
        if (IsNTKind(kind)) Tool_QBXServiceStopAndStart(1, 0);
        else Tool_QBXServiceControl(2, 0);
    }
    if (IsNTKind(kind) && app->m_spoolerStopped) RestartSpoolerDependents();
    app->RemoveWorkingCopy();
    if (m_list.m_hWnd) m_list.SetImageList(nullptr, LVSIL_SMALL);
    m_images.DeleteImageList();
}
