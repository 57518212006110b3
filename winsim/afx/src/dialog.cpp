// CDialog: dialogs from templates, modal with their own message loop (so every message
// passes PreTranslateMessage) or modeless, bound to their object from the first message on.
#include <afxwin.h>

namespace {

// The dialog object whose window is being made on this thread: the dialog procedure binds
// the window to it at the window's first message.
thread_local CDialog* t_creating = nullptr;

struct Creating {
    explicit Creating(CDialog* d) : previous(t_creating) { t_creating = d; }
    ~Creating() { t_creating = previous; }
    CDialog* previous;
};

// The owner of a dialog: the window given, else the main window; always a top-level window.
HWND OwnerFor(CWnd* parent, const CDialog* dialog) {
    HWND h = parent ? parent->m_hWnd : nullptr;
    if (!h) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != dialog) h = main->m_hWnd;
    }
    if (h) h = ::GetAncestor(h, GA_ROOT);
    return h;
}

}  // namespace

INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd && t_creating && !t_creating->m_hWnd) {
        CDialog* dialog = t_creating;
        t_creating = nullptr;
        dialog->SubclassWindow(hwnd);
        wnd = dialog;
    }
    if (message == WM_INITDIALOG) {
        auto* dialog = dynamic_cast<CDialog*>(wnd);
        return dialog ? dialog->OnInitDialog() : TRUE;
    }
    return FALSE;
}

CDialog::CDialog(UINT template_id, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEA(template_id)),
      m_nIDHelp(template_id),
      m_pParentWnd(parent) {}

CDialog::CDialog(LPCSTR template_name, CWnd* parent)
    : m_lpszTemplateName(template_name), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

HWND CDialog::CreateFromTemplate(HWND owner) {
    Creating creating(this);
    HWND h = ::CreateDialogParamA(AfxGetResourceHandle(), m_lpszTemplateName, owner, &AfxDlgProc,
                                  reinterpret_cast<LPARAM>(this));
    if (!h && m_hWnd) Detach();  // the dialog went during its own initialisation
    return h;
}

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
    return Create(MAKEINTRESOURCEA(template_id), parent);
}

BOOL CDialog::Create(LPCSTR template_name, CWnd* parent) {
    if (m_hWnd) return FALSE;
    m_lpszTemplateName = template_name;
    if (IS_INTRESOURCE(template_name))
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<uintptr_t>(template_name));
    m_pParentWnd = parent;
    in_modal_loop_ = false;
    return CreateFromTemplate(OwnerFor(parent, this)) != nullptr;
}

INT_PTR CDialog::DoModal() {
    if (m_hWnd) return -1;
    HWND owner = OwnerFor(m_pParentWnd, this);
    bool enable_owner = owner && ::IsWindowEnabled(owner);
    if (enable_owner) ::EnableWindow(owner, FALSE);
    modal_ended_ = false;
    modal_result_ = -1;
    in_modal_loop_ = true;
    HWND h = CreateFromTemplate(owner);
    if (h) {
        if (!modal_ended_) {
            ::ShowWindow(h, SW_SHOWNORMAL);
            ::SetActiveWindow(h);
        }
        MSG msg;
        while (!modal_ended_ && ::IsWindow(h)) {
            BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
            if (got <= 0) {
                // WM_QUIT ends the dialog and stays for the loop outside.
                if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (!CWnd::WalkPreTranslateTree(h, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
        // The owner is enabled before the dialog goes, so that it becomes active again.
        if (::IsWindow(h)) ::ShowWindow(h, SW_HIDE);
    }
    if (enable_owner) ::EnableWindow(owner, TRUE);
    if (owner && ::GetActiveWindow() == h) ::SetActiveWindow(owner);
    if (h && ::IsWindow(h)) DestroyWindow();
    in_modal_loop_ = false;
    return modal_result_;
}

void CDialog::EndDialog(int result) {
    modal_result_ = result;
    modal_ended_ = true;
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (!m_hWnd) return FALSE;
    bool input = (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                 (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST);
    if (!input) return FALSE;
    if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
    return ::IsDialogMessageA(m_hWnd, msg);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control)
        ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()
