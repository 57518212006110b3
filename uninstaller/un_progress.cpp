// The small progress dialog the removal steps show, and the "Localization check" that steps it
// through its status texts for translators.
#include "resource.h"
#include "uninst.h"

// A modeless dialog with a bar and one status line, stepped by its owner while the work runs.
// OnInitDialog runs inside Create, centres the window and makes the bar, so the setters have their
// controls once Create has returned. OnProgressDebug drives such a dialog by hand: it shows a text
// and its position together, waits, and lets the answer to a message box lead forward, back or
// out.
BEGIN_MESSAGE_MAP(CCleanupProgressDlg, CDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CCleanupProgressDlg::CCleanupProgressDlg(CWnd* parent) : CDialog(IDD_CLEANUP_PROGRESS, parent) {}

BOOL CCleanupProgressDlg::Create(CWnd* parent) {
    return CDialog::Create(IDD_CLEANUP_PROGRESS, parent);
}

BOOL CCleanupProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Both rectangles are in screen coordinates: a parent 800 wide at left 100 and a dialog 300
    // wide give 100 + (800 - 300) / 2 = 350.
    if (CWnd* parent = GetParent()) {
        CRect outer, own;
        parent->GetWindowRect(&outer);
        GetWindowRect(&own);
        SetWindowPos(nullptr, outer.left + (outer.Width() - own.Width()) / 2,
                     outer.top + (outer.Height() - own.Height()) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    // The bar is made over the place the template keeps for it.
    CRect place(0, 0, 0, 0);
    // The rectangle is read before the placeholder goes, and destroying it frees the id the bar
    // then takes. Without a placeholder the bar gets an empty rectangle.
    if (CWnd* frame = GetDlgItem(IDC_PROGRESS_BAR)) {
        frame->GetWindowRect(&place);
        ScreenToClient(&place);
        frame->DestroyWindow();
    }
    m_bar.Create(WS_CHILD | WS_VISIBLE, place, this, IDC_PROGRESS_BAR);
    m_bar.SetRange(0, 100);
    m_bar.SetPos(0);
    return TRUE;
}

void CCleanupProgressDlg::SetPos(int position) {
    // The bar has no window before OnInitDialog; until then a position is dropped and GetPos gives
    // 0.
    if (m_bar.m_hWnd) m_bar.SetPos(position);
}

int CCleanupProgressDlg::GetPos() const {
    return m_bar.m_hWnd ? m_bar.GetPos() : 0;
}

void CCleanupProgressDlg::SetStatusText(LPCSTR text) {
    ::SetDlgItemTextA(m_hWnd, IDC_PROGRESS_TEXT, text);
}

CString CCleanupProgressDlg::GetStatusText() const {
    // A longer status text comes back cut to 259 characters, with its terminator.
    char text[260] = {};
    ::GetDlgItemTextA(m_hWnd, IDC_PROGRESS_TEXT, text, sizeof text);
    return text;
}

BOOL CCleanupProgressDlg::PreTranslateMessage(MSG* msg) {
    // Nothing closes it while the work runs: not Alt+F4, not Enter, not Escape.
    if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F4) return TRUE;
    if (msg->wParam == 13 || msg->wParam == 27) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

namespace {

struct LocalizationStep {
    UINT text;
    int position;
};
const LocalizationStep kLocalizationSteps[] = {{62, 1}, {63, 20}, {64, 25}, {65, 60}};
constexpr int kLocalizationStepCount = 4;

}  // namespace

void OnProgressDebug(CWnd* mainWindow) {
    HWND owner = mainWindow ? mainWindow->m_hWnd : nullptr;
    CCleanupProgressDlg progress;
    if (!progress.Create(mainWindow)) return;
    progress.SetPos(0);
    progress.SetWindowText(UninstApp()->m_names.m_title);
    progress.SetStatusText("");
    int interval = UninstApp()->m_messageDebugInterval;
    while (MessageBoxA(owner, "Do you check status sequences?", "Localization check", MB_ICONEXCLAMATION | MB_YESNO) ==
           IDYES) {
        progress.ShowWindow(SW_SHOW);
        // Yes on the last step makes 3 + 1 = 4 and No on the first makes -1. Both end this loop,
        // reset the dialog and lead back to the opening question; so does Cancel.
        for (int step = 0; step >= 0 && step < kLocalizationStepCount;) {
            CString text;
            text.LoadString(kLocalizationSteps[step].text);
            progress.SetPos(kLocalizationSteps[step].position);
            progress.SetStatusText(text);
            // Paints at once, so that the new text and position are on screen before the wait
            // begins.
            progress.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            WaitPumpingMessages(interval);
            CString title;
            title.Format(" Localization check [%d / 4]", step + 1);
            int answer = MessageBoxA(owner,
                                     "Do you continue a check of status sequences?\n\n [Yes]... Next status\n [No] ... "
                                     "Previous status\n [Cancel]... Exit localization check",
                                     title, MB_ICONEXCLAMATION | MB_YESNOCANCEL);
            if (answer == IDYES) ++step;
            else if (answer == IDNO) --step;
            else break;
        }
        progress.SetPos(0);
        progress.SetStatusText("");
    }
    progress.DestroyWindow();
}
