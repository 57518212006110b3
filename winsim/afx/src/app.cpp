// The application object and the program's start: AfxWinMain runs InitInstance and either
// the message loop or ExitInstance, and the program's main destroys the application object
// before the process ends, as the C run-time's exit does on Windows.
#include <afxwin.h>

#include <cstring>

namespace {

// The constructor sets this pointer and the destructor clears it, but only while it still names
// the object being destroyed. The Afx functions below test it for null, so they can be called
// before an application object exists and after it has gone.
CWinApp* g_app = nullptr;
// Null means that resources come from the program's own instance; see AfxGetResourceHandle.
HINSTANCE g_resources = nullptr;

}  // namespace

CWinApp::CWinApp(LPCSTR app_name) {
    g_app = this;
    if (app_name) {
        // The name is copied into the member first, because m_pszAppName only points at that
        // member's text. Code that changes app_name_ must set the pointer again.
        app_name_ = app_name;
        m_pszAppName = app_name_;
    }
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() {
    // After WM_QUIT, the last message fetched carries the exit code given to PostQuitMessage in
    // wParam.
    return static_cast<int>(m_msgCur.wParam);
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    // The main window and its children first, as the framework's pump does.
    HWND main = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    return CWnd::WalkPreTranslateTree(main, msg);
}

BOOL CWinApp::PumpMessage() {
    BOOL got = ::GetMessageA(&m_msgCur, nullptr, 0, 0);
    // GetMessage gives 0 for WM_QUIT and -1 on an error; both end the loop in Run.
    if (got <= 0) return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageA(&m_msgCur);
    }
    return TRUE;
}

int CWinApp::Run() {
    LONG idle = 0;
    MSG peek;
    for (;;) {
        // While the queue is empty, OnIdle gets 0, 1, 2 and so on until it returns FALSE;
        // PumpMessage then blocks for the next message. PM_NOREMOVE leaves a waiting message in
        // the queue for PumpMessage to fetch.
        while (!::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle++)) {
        }
        if (!PumpMessage()) break;
        idle = 0;
    }
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT id) const {
    return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
}
HICON CWinApp::LoadIcon(LPCSTR name) const {
    return ::LoadIconA(AfxGetResourceHandle(), name);
}
HCURSOR CWinApp::LoadCursor(UINT id) const {
    return ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
}

void CWinApp::DoWaitCursor(int code) {
    if (code > 0) {
        HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        // Calls nest, and only the outermost one saves the cursor. Two begins give a count of 2;
        // the first end makes it 1 and changes nothing, the second makes it 0 and restores.
        if (wait_count_++ == 0) wait_restore_ = previous;
    } else if (code < 0) {
        if (wait_count_ > 0 && --wait_count_ == 0)
            ::SetCursor(wait_restore_ ? wait_restore_ : ::LoadCursorA(nullptr, IDC_ARROW));
    } else if (wait_count_ > 0) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    }
}

const AFX_MSGMAP* CWinApp::GetThisMessageMap() {
    // The all-zero entry marks the end of the table.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWinApp::GetMessageMap() const {
    return GetThisMessageMap();
}

CWaitCursor::CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->BeginWaitCursor();
}
CWaitCursor::~CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->EndWaitCursor();
}
void CWaitCursor::Restore() {
    if (CWinApp* app = AfxGetApp()) app->RestoreWaitCursor();
}

CWinApp* AFXAPI AfxGetApp() {
    return g_app;
}
CWnd* AFXAPI AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}
HINSTANCE AFXAPI AfxGetInstanceHandle() {
    // Until AfxWinMain has stored the instance, the handle of the running executable serves.
    return g_app && g_app->m_hInstance ? g_app->m_hInstance : ::GetModuleHandleA(nullptr);
}
HINSTANCE AFXAPI AfxGetResourceHandle() {
    return g_resources ? g_resources : AfxGetInstanceHandle();
}
void AFXAPI AfxSetResourceHandle(HINSTANCE instance) {
    g_resources = instance;
}
LPCSTR AFXAPI AfxGetAppName() {
    return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : "";
}

int AFXAPI AfxMessageBox(LPCSTR text, UINT type, UINT) {
    CWnd* main = AfxGetMainWnd();
    // A disabled main window, as CDialog::DoModal leaves its owner, is not used; the box then has
    // no owner.
    HWND owner = main && main->m_hWnd && ::IsWindowEnabled(main->m_hWnd) ? main->m_hWnd : nullptr;
    return ::MessageBoxA(owner, text, AfxGetAppName(), type);
}

int AFXAPI AfxMessageBox(UINT prompt_id, UINT type, UINT help_id) {
    CString text;
    text.LoadString(prompt_id);
    return AfxMessageBox(text, type, help_id);
}

int AFXAPI AfxWinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int show) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = instance;
    app->m_lpCmdLine = command_line;
    app->m_nCmdShow = show;
    // The program's base name names the application unless it named itself.
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* base = std::strrchr(path, '\\');
    base = base ? base + 1 : path;
    app->exe_name_ = base;
    int dot = app->exe_name_.ReverseFind('.');
    // For C:\dir\tool.exe the base is tool.exe, the dot is at 4 and the name becomes tool. A dot
    // at 0 is left alone, since cutting there would leave an empty name.
    if (dot > 0) app->exe_name_ = app->exe_name_.Left(dot);
    app->m_pszExeName = app->exe_name_;
    if (!app->m_pszAppName) {
        app->app_name_ = app->exe_name_;
        app->m_pszAppName = app->app_name_;
    }
    InitCommonControls();
    // The instance, command line, show code and names are set before this, so that overrides can
    // read them.
    if (!app->InitApplication()) return app->ExitInstance();
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
