// The status window's main window: built from the presentation library's layout record, its
// children, and the window procedure with one handler per message.
#include <cstdio>
#include <cstring>

#if __has_include(<imm.h>)
#include <imm.h>
// Defined only when the compiler finds the header, so a build without it leaves out the input
// method call in CreateMainWindow.
#define SW_HAVE_IMM 1
#endif

#include "status_manager_names.h"
#include "sw.h"

// ---- helpers ----------------------------------------------------------------------------------

void ShowControl(HWND control) {
    // SW_SHOWNA shows without activating, so that a window started in the background does not take
    // the focus from the user's program.
    if (control) ShowWindow(control, g_sw.noActivate ? SW_SHOWNA : SW_SHOW);
}

// Anything but 1 counts as tab 0, including the -1 that the control reports when nothing is
// selected.
int CurrentTab() {
    if (!g_sw.hTab) return 0;
    LRESULT tab = SendMessageA(g_sw.hTab, TCM_GETCURSEL, 0, 0);
    return tab == 1 ? 1 : 0;
}

// Called for user actions such as clicks, commands and menu use. Killing a timer that is not
// running does no harm, so callers need not check for it. The touched flag stays set; nothing in
// these handlers clears it.
void CancelAutoClose() {
    if (g_sw.hMain) KillTimer(g_sw.hMain, SW_TIMER_AUTO_CLOSE);
    g_sw.autoClose = FALSE;
    g_sw.touched = TRUE;
}

// The state is saved while the window still exists, but after it is hidden. The closing flag must
// be set before DestroyWindow, which sends WM_DESTROY before it returns: messages that arrive in
// between are then turned away, and a second close does nothing. Pass stopPolling as FALSE to
// leave the status polling running.
void CloseMainWindow(HWND hwnd, BOOL stopPolling) {
    if (g_sw.closing) return;
    ShowWindow(hwnd, SW_HIDE);
    if (stopPolling && g_sw.context && g_sw.psm.StopPolling) g_sw.psm.StopPolling(g_sw.context);
    SaveWindowVisibility(hwnd);
    SaveWindowState(hwnd);
    g_sw.closing = TRUE;
    DestroyWindow(hwnd);
}

static void ShowOrHide(HWND control, BOOL show) {
    if (!control) return;
    if (show)
        ShowControl(control);
    else
        ShowWindow(control, SW_HIDE);
}

// The panes of both tabs exist all the time, and switching only changes which set is visible. A
// new pane that belongs to a tab must be added to one of these arrays, or it stays hidden.
void ShowTabControls(int tab) {
    BOOL mine = tab == 1;
    HWND current[] = {g_sw.hJobList, g_sw.hProgress, g_sw.hJobHost, g_sw.hJobToolbar};
    HWND own[] = {g_sw.hMyJobList,  g_sw.hMyJobHost,     g_sw.hMyJobToolbar,
                  g_sw.hMyJobHost2, g_sw.hMyJobToolbar2, g_sw.hJobText};
    for (HWND h : current) ShowOrHide(h, !mine);
    for (HWND h : own) ShowOrHide(h, mine);
    if (mine) ShowJobState();
}

static void SetStatusBarText(LPCSTR text) {
    if (g_sw.hStatusBar)
        SendMessageA(g_sw.hStatusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text));
}

// The right and bottom limits are applied last and so win. With a work area ending at 1280, a
// window 400 wide at 1000 moves to 880, while one 1400 wide ends at -120.
void ClampWindowPosition(LONG* left, LONG* top, LONG width, LONG height, const RECT& work) {
    if (*left < 0) *left = 0;
    if (*top < 0) *top = 0;
    if (*left + width > work.right) *left = work.right - width;
    if (*top + height > work.bottom) *top = work.bottom - height;
}

// PSW_RECT holds a position and a size, not two corners. The right and bottom edges lie outside,
// so neighbouring panes never both match and an empty rectangle matches nothing.
static BOOL InRect(const PSW_RECT& r, POINT p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.cx && p.y < r.y + r.cy;
}

// The first match wins, so the order matters: panes outside the tabs, then the tab headers, then
// the panes of the tab in front, then the lower toolbars. Points are in client coordinates,
// tabHeader is -1 when no header is hit, and 0 means no help for the point.
DWORD ContextHelpIdAt(const PSWInfo& info, int tab, POINT p, int tabHeader) {
    if (InRect(info.rcIcon, p)) return HELP_SW_ICON;
    if (InRect(info.rcHeadline, p)) return HELP_SW_HEADLINE;
    if (InRect(info.rcPicture, p)) return HELP_SW_PICTURE;
    if (tabHeader == 0) return HELP_SW_TAB_CURRENT;
    if (tabHeader == 1) return HELP_SW_TAB_MINE;
    // In both branches the tab control's own rectangle is tested last, because it surrounds the
    // panes tested before it and would otherwise hide them.
    if (tab == 1) {
        if (InRect(info.rcMyJobList, p)) return HELP_SW_JOB_LIST;
        if (InRect(info.rcJobText, p)) return HELP_SW_JOB_TEXT;
        if (InRect(info.rcMyJobToolbar, p) || InRect(info.rcMyJobToolbar2, p))
            return HELP_SW_MYJOB_TOOLBAR;
        if (InRect(info.rcTab, p)) return HELP_SW_TAB_MINE;
    } else {
        if (InRect(info.rcJobList, p)) return HELP_SW_JOB_LIST;
        if (InRect(info.rcProgress, p)) return HELP_SW_PROGRESS;
        if (InRect(info.rcJobToolbar, p)) return HELP_SW_JOB_TOOLBAR;
        if (InRect(info.rcTab, p)) return HELP_SW_TAB_CURRENT;
    }
    // The rightmost 24 pixels have their own help topic. With x 10 and cx 200, points from 10 to
    // 185 give the consumables topic and 186 to 209 the refresh topic.
    if (InRect(info.rcConsumablesToolbar, p))
        return p.x < info.rcConsumablesToolbar.x + info.rcConsumablesToolbar.cx - 24
                   ? HELP_SW_CONSUMABLES
                   : HELP_SW_CONSUMABLES_REFRESH;
    if (InRect(info.rcRecoveryToolbar, p)) return HELP_SW_RECOVERY;
    return 0;
}

// ---- creation ---------------------------------------------------------------------------------

static HWND MakeChild(LPCSTR className, DWORD style, DWORD exStyle, const PSW_RECT& r, int id) {
    // Children start hidden, as WS_VISIBLE is not given, and are shown later by CreateChildren or
    // ShowTabControls. For a child window the menu argument carries the control id. g_sw.hMain
    // must already be set.
    return CreateWindowExA(exStyle, className, "", WS_CHILD | style, r.x, r.y, r.cx, r.cy,
                           g_sw.hMain, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           g_sw.hInstance, NULL);
}

// Returns the control's former procedure, which has to be kept so that the new one can pass
// messages on; NULL when there is no control.
static WNDPROC Subclass(HWND control, WNDPROC proc) {
    if (!control) return NULL;
    return reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

static void SetDefaultFont(HWND control) {
    if (control)
        SendMessageA(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
}

static void AddTab(int index, UINT id, LPCSTR fallback) {
    char text[64];
    if (LoadStringA(g_sw.hInstance, id, text, sizeof text) <= 0)
        CopyText(text, sizeof text, fallback);
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    SendMessageA(g_sw.hTab, TCM_INSERTITEMA, index, reinterpret_cast<LPARAM>(&item));
}

static HWND MakeJobList(const PSW_RECT& r, int id, BOOL own, HIMAGELIST* images) {
    HWND list = MakeChild(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER,
                          WS_EX_CLIENTEDGE, r, id);
    if (!list) return NULL;
    SetDefaultFont(list);
    // A 2 x 17 image list sets the row height.
    *images = ImageList_Create(2, 17, ILC_COLOR4, 1, 0);
    if (*images)
        SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(*images));
    if (!own) SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    SetupJobList(list, own);
    // The list keeps its own copy of these colours, so OnSysColorChange has to set them again when
    // the user changes the colour scheme.
    SendMessageA(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
    return list;
}

// The presentation library creates the toolbar inside a plain static window. If it offers no
// function for this toolbar, the host is still returned and *toolbar is NULL; if the host itself
// fails, *toolbar is not touched.
static HWND MakeHost(const PSW_RECT& r, int id, PFN_PSM_CreateToolbar create, HWND* toolbar) {
    HWND host = MakeChild("STATIC", 0, 0, r, id);
    if (!host) return NULL;
    InstallToolbarHost(host);
    *toolbar = create ? create(host, 0) : NULL;
    return host;
}

// Builds the panes from the rectangles in g_sw.info, which must be filled first. Each replaced
// window procedure is kept in g_sw next to its control. Panes that belong to a tab are left hidden
// here until ShowTabControls picks a set.
static void CreateChildren() {
    const PSWInfo& in = g_sw.info;
    g_sw.hIcon = MakeChild("STATIC", 0, 0, in.rcIcon, IDC_SW_ICON);
    g_sw.iconProc = Subclass(g_sw.hIcon, IconPaneProc);
    g_sw.hHeadline = MakeChild("STATIC", 0, WS_EX_WINDOWEDGE, in.rcHeadline, IDC_SW_HEADLINE);
    g_sw.headlineProc = Subclass(g_sw.hHeadline, HeadlinePaneProc);
    g_sw.hMessage = MakeChild("EDIT", ES_MULTILINE | ES_READONLY | WS_VSCROLL, WS_EX_CLIENTEDGE,
                              in.rcMessage, IDC_SW_MESSAGE);
    g_sw.messageProc = Subclass(g_sw.hMessage, MessageBoxProc);
    g_sw.hPicture = MakeChild("STATIC", 0, WS_EX_CLIENTEDGE, in.rcPicture, IDC_SW_PICTURE);
    g_sw.pictureProc = Subclass(g_sw.hPicture, PicturePaneProc);
    g_sw.hTab = MakeChild(WC_TABCONTROLA, WS_CLIPSIBLINGS, 0, in.rcTab, IDC_SW_TAB);
    if (g_sw.hTab) {
        AddTab(0, IDS_SW_TAB_CURRENT, "Current Print Job");
        AddTab(1, IDS_SW_TAB_MINE, "Current Print Job");
        SetDefaultFont(g_sw.hTab);
    }
    g_sw.hJobList = MakeJobList(in.rcJobList, IDC_SW_JOBLIST, FALSE, &g_sw.hJobImages);
    g_sw.hMyJobList = MakeJobList(in.rcMyJobList, IDC_SW_MYJOBLIST, TRUE, &g_sw.hMyJobImages);
    g_sw.hJobHost =
        MakeHost(in.rcJobToolbar, IDC_SW_JOBHOST, g_sw.psm.CreateToolbar, &g_sw.hJobToolbar);
    g_sw.hMyJobHost =
        MakeHost(in.rcMyJobToolbar, IDC_SW_MYJOBHOST, g_sw.psm.CreateToolbar, &g_sw.hMyJobToolbar);
    // This host has the same control id as the one before it, so the two can be told apart only by
    // their handles.
    g_sw.hMyJobHost2 = MakeHost(in.rcMyJobToolbar2, IDC_SW_MYJOBHOST, g_sw.psm.CreateToolbar4,
                                &g_sw.hMyJobToolbar2);
    g_sw.hConsumablesHost = MakeHost(in.rcConsumablesToolbar, IDC_SW_CONSUMABLESHOST,
                                     g_sw.psm.CreateToolbar2, &g_sw.hConsumablesToolbar);
    g_sw.hRecoveryHost = MakeHost(in.rcRecoveryToolbar, IDC_SW_RECOVERYHOST,
                                  g_sw.psm.CreateToolbar3, &g_sw.hRecoveryToolbar);
    g_sw.hProgress =
        MakeChild(kPswProgressBarClass, 0, WS_EX_CLIENTEDGE, in.rcProgress, IDC_SW_PROGRESS);
    g_sw.hJobText = MakeChild("STATIC", 0, 0, in.rcJobText, IDC_SW_JOBTEXT);
    SetDefaultFont(g_sw.hJobText);
    // The panes that belong to no tab are always shown.
    HWND always[] = {g_sw.hIcon,
                     g_sw.hHeadline,
                     g_sw.hMessage,
                     g_sw.hPicture,
                     g_sw.hTab,
                     g_sw.hConsumablesHost,
                     g_sw.hRecoveryHost,
                     g_sw.hConsumablesToolbar,
                     g_sw.hRecoveryToolbar};
    for (HWND h : always) ShowControl(h);
    // The tab control frames the job panel: below its lists, progress bar and hosts.
    if (g_sw.hTab)
        SetWindowPos(g_sw.hTab, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Must succeed before CreateMainWindow, which creates windows of both classes.
BOOL RegisterWindowClasses() {
    WNDCLASSA wc = {};
    wc.hInstance = g_sw.hInstance;
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    // A system colour index plus 1 is the Win32 form for a class background brush, and such a
    // brush is never deleted.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpfnWndProc = MainWindowProc;
    wc.lpszClassName = kPswWindowClass;
    if (!RegisterClassA(&wc)) return FALSE;
    // The second class reuses the record, so it gets the same cursor, brush and instance.
    wc.lpfnWndProc = ProgressBarProc;
    wc.lpszClassName = kPswProgressBarClass;
    return RegisterClassA(&wc) != 0;
}

// Order matters here: the layout record comes first because the menu, the window size and every
// child depend on it, and without it there is no window. The main window is returned still hidden;
// showing it is left to the caller.
HWND CreateMainWindow() {
    DWORD left = 100, top = 100;
    ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "Left", &left, 100);
    ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "Top", &top, 100);
    FillDisplay(NULL, PSW_STATUS_RECORD);
    if (!g_sw.psm.GetPSWInfo(&g_sw.info)) return NULL;
    g_sw.hMenu = LoadMenuA(g_sw.hPresentation, MAKEINTRESOURCEA(g_sw.info.menuId));

    // The layout gives only the client area, so the frame is added by hand. With edges of 2,
    // borders of 1 and a menu and a caption of 20 each, the frame is 46, and a client height of
    // 400 needs a window of 446.
    LONG edgeY = GetSystemMetrics(SM_CYEDGE), borderY = GetSystemMetrics(SM_CYBORDER);
    LONG edgeX = GetSystemMetrics(SM_CXEDGE), borderX = GetSystemMetrics(SM_CXBORDER);
    LONG frame =
        GetSystemMetrics(SM_CYMENU) + 2 * (edgeY + borderY) + GetSystemMetrics(SM_CYCAPTION);
    LONG height = frame + static_cast<LONG>(g_sw.info.clientHeight);
    LONG width = static_cast<LONG>(g_sw.info.clientWidth) + 2 * borderX + 2 * edgeX;
    LONG x = static_cast<LONG>(left), y = static_cast<LONG>(top);
    // The full screen serves as the work area if the system call fails.
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    ClampWindowPosition(&x, &y, width, height, work);

    // WM_CREATE is handled inside this call, so OnCreate has already read the settings and started
    // the port timer before any child exists.
    HWND window = CreateWindowExA(0, kPswWindowClass, "",
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, x, y,
                                  width, height, NULL, g_sw.hMenu, g_sw.hInstance, NULL);
    if (!window) return NULL;
    g_sw.hMain = window;
#ifdef SW_HAVE_IMM
    // Without an input context, keys reach WM_CHAR as plain characters and not through an input
    // method's composition, which is what OnHiddenKey compares.
    ImmAssociateContext(window, NULL);
#endif
    CreateChildren();

    g_sw.hStatusBar = CreateStatusWindowA(WS_CHILD | WS_VISIBLE | CCS_BOTTOM, g_sw.port, window,
                                          IDC_SW_STATUSBAR);
    if (g_sw.hStatusBar) {
        // The bar's height is known only once it exists, so the window is enlarged afterwards: a
        // bar 22 high adds 20. Only the height has grown, so only the bottom edge is checked
        // again.
        RECT bar;
        GetWindowRect(g_sw.hStatusBar, &bar);
        height += (bar.bottom - bar.top) - 2;
        if (y + height > work.bottom) y = work.bottom - height;
        MoveWindow(window, x, y, width, height, FALSE);
        // A status bar places itself at the bottom when it receives WM_SIZE, whose values it
        // ignores, so it is told about the new height here.
        SendMessageA(g_sw.hStatusBar, WM_SIZE, 0, 0);
    }
    SetStatusBarText(g_sw.port);
    SetWindowTextA(window, g_sw.windowTitle);
    ShowTabControls(0);
    // Giving the focus to a top-level window also activates it, so this is skipped when the window
    // must stay in the background.
    if (g_sw.showing != 2 && !g_sw.noActivate) SetFocus(window);
    return window;
}

// ---- handlers ---------------------------------------------------------------------------------

static void OnCreate(HWND hwnd) {
    // This runs before CreateWindowExA has returned, so the handle is stored at once for the
    // functions called below that go through g_sw.hMain.
    g_sw.hMain = hwnd;
    LPCSTR p = g_sw.printerName;
    ReadPswDword(HKEY_LOCAL_MACHINE, p, kPswAlwaysOnTop, &g_sw.alwaysOnTop, 0);
    ReadPswDword(HKEY_LOCAL_MACHINE, p, kPswShowing, &g_sw.showing, 1);
    ReadPswDword(HKEY_LOCAL_MACHINE, p, kPswSoundMessage, &g_sw.soundMessage, 0);
    ReadPswDword(HKEY_LOCAL_MACHINE, p, kPswStatusSense, &g_sw.statusSense, 2);
    ReadPswDword(HKEY_LOCAL_MACHINE, p, "dwUseC1PaperFeedSetting", &g_sw.useC1PaperFeed, 0);
    if (g_sw.useC1PaperFeed) ShowC1PaperFeedItem(TRUE);
    for (LPCSTR name : {"dwUserModeSetting", "dwCassetteSetting"}) {
        DWORD value = 0;
        if (ReadPswDword(HKEY_LOCAL_MACHINE, p, name, &value, 0))
            WritePswDword(HKEY_LOCAL_MACHINE, p, name, value);
    }
    g_sw.waveDevices = waveOutGetNumDevs();
    LoadSoundSlots();
    g_sw.palette = BuildPalette(g_sw.hInstance);
    // The user data serves as a flag: 0 from here on, and 1 as soon as OnDestroy begins.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    // From now on OnTimer regularly compares the printer's port with the one the window was opened
    // for.
    SetTimer(hwnd, SW_TIMER_PORT_WATCH, kPortWatchMs, NULL);
    UpdateCommandState(TRUE);
}

// Runs while the child windows still exist, since a parent gets WM_DESTROY before its children do.
// ShutdownMainWindow comes before hMain is cleared, and the quit message, which ends the message
// loop, comes last.
static void OnDestroy(HWND hwnd) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1);
    ShowHelp(hwnd, HELP_QUIT, 0);
    FreeSoundSlots();
    if (g_sw.hJobImages) ImageList_Destroy(g_sw.hJobImages);
    if (g_sw.hMyJobImages) ImageList_Destroy(g_sw.hMyJobImages);
    g_sw.hJobImages = g_sw.hMyJobImages = NULL;
    DiscardPictureCache();
    if (g_sw.palette) DeleteObject(g_sw.palette);
    g_sw.palette = NULL;
    ShutdownMainWindow(hwnd);
    g_sw.hMain = NULL;
    PostQuitMessage(0);
}

static void OnPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOW));
    // Each separator is a dark line with a light one a pixel below it, which together look like an
    // engraved groove.
    for (const PSW_LINE& line : {g_sw.info.lineTop, g_sw.info.lineMiddle}) {
        HGDIOBJ old = SelectObject(dc, shadow);
        MoveToEx(dc, line.x1, line.y1, NULL);
        LineTo(dc, line.x2, line.y2);
        SelectObject(dc, light);
        MoveToEx(dc, line.x1, line.y1 + 1, NULL);
        LineTo(dc, line.x2, line.y2 + 1);
        // The former pen goes back into the context before the pens are deleted, because a GDI
        // object must not be deleted while it is selected.
        SelectObject(dc, old);
    }
    DeleteObject(shadow);
    DeleteObject(light);
    EndPaint(hwnd, &ps);
}

static void OnTimer(HWND hwnd, UINT_PTR id) {
    switch (id) {
        case SW_TIMER_ANIMATION:
            OnAnimationTimer(hwnd);
            break;
        case SW_TIMER_STATUS_RETRY:
            // The retries end when a record has arrived, when there is no context left to ask, or
            // when the request succeeds. The tests run in that order, so GetPrinterStatus is never
            // called without a context. After a failed request the timer goes on.
            if (g_sw.record || !g_sw.context || g_sw.psm.GetPrinterStatus(g_sw.context, FALSE)) {
                KillTimer(hwnd, SW_TIMER_STATUS_RETRY);
                g_sw.retryTimer = FALSE;
            }
            break;
        case SW_TIMER_AUTO_CLOSE: {
            KillTimer(hwnd, SW_TIMER_AUTO_CLOSE);
            g_sw.autoClose = FALSE;
            std::optional<PrinterStatusRecordView> kept = KeptRecord();
            // Without a kept record there is no known error, so the window closes.
            if (g_sw.showing != 0 && kept && IsErrorStatus(kept->PrinterStatus())) {
                g_sw.touched = TRUE;  // an error stays on screen: no auto-close any more
                break;
            }
            // The same steps in the same order as CloseMainWindow with stopPolling set: save
            // first, then set the closing flag, then destroy.
            ShowWindow(hwnd, SW_HIDE);
            if (g_sw.context && g_sw.psm.StopPolling) g_sw.psm.StopPolling(g_sw.context);
            SaveWindowVisibility(hwnd);
            SaveWindowState(hwnd);
            g_sw.closing = TRUE;
            DestroyWindow(hwnd);
            break;
        }
        case SW_TIMER_KEY_SEQUENCE:
            OnKeySequenceTimer(hwnd);
            break;
        case SW_TIMER_TOOL_RELEASE:
            OnToolReleaseTimer(hwnd);
            break;
        case SW_TIMER_PAUSE_POPUP:
            KillTimer(hwnd, SW_TIMER_PAUSE_POPUP);
            CloseInfoPopup();
            // TCM_SETCURFOCUS on an ordinary tab control changes the page and sends TCN_SELCHANGE,
            // so OnNotify swaps the panes. TCM_SETCURSEL would send no notification and leave the
            // old panes on screen.
            if (g_sw.hTab) SendMessageA(g_sw.hTab, TCM_SETCURFOCUS, 1, 0);
            break;
        case SW_TIMER_PORT_WATCH: {
            // The old port is copied first because the comparison below needs it after
            // DerivePortPath has renewed g_sw.port.
            char before[kPortMax];
            CopyText(before, sizeof before, g_sw.port);
            if (DerivePortPath(g_sw.printerName) && lstrcmpiA(before, g_sw.port) != 0) {
                // The port has changed, ignoring case: the timer stops so that this happens only
                // once, the relaunch flag is left for after the close, and the window closes
                // without stopping the polling.
                KillTimer(hwnd, SW_TIMER_PORT_WATCH);
                g_sw.relaunch = TRUE;
                SendMessageA(hwnd, kPswMsgClose, 0, 0);
            }
            break;
        }
    }
}

// A mode other than 0 is an explicit request and brings the window up in any case. Mode 0 follows
// the user's setting: the window comes up only when showing is 1, and if it must not take the
// focus, only for an error and without activation.
static void OnLaunchMode(HWND hwnd, WPARAM mode) {
    if (g_sw.closing) return;
    SaveWindowVisibility(hwnd);
    SaveWindowState(hwnd);
    if (g_sw.context && g_sw.psm.StartPolling) g_sw.psm.StartPolling(g_sw.context);
    // Tested before the window is shown below, so the sound check runs only for a window that was
    // already visible.
    if (IsWindowVisible(hwnd)) CheckSoundEvent(g_sw.previousDisplayCode);
    if (mode != 0) {
        g_sw.launchMode = static_cast<DWORD>(mode);
        ShowStatusWindow(hwnd);
        CancelAutoClose();
        FlashStatusWindow(hwnd, FALSE);
    } else if (g_sw.showing == 1) {
        if (g_sw.noActivate) {
            std::optional<PrinterStatusRecordView> kept = KeptRecord();
            if (kept && IsErrorStatus(kept->PrinterStatus())) ShowWindow(hwnd, SW_SHOWNA);
        } else {
            ShowStatusWindow(hwnd);
            SetForegroundWindow(hwnd);
        }
    }
}

static void OnMenuSelect(UINT item, UINT flags, HMENU menu) {
    CancelAutoClose();
    // Windows sends these values when a menu closes; the status bar then returns to the port name.
    if (flags == 0xFFFF && !menu) {
        SetStatusBarText(g_sw.port);
        return;
    }
    if (!g_sw.psm.GetMenuHelpText) return;
    // The id refers to the presentation library's string table, not this module's. With id 0 or a
    // missing string the previous text stays.
    UINT id = g_sw.psm.GetMenuHelpText(g_sw.hMain, item, flags, menu);
    char text[512];
    if (id && LoadStringA(g_sw.hPresentation, id, text, sizeof text) > 0) SetStatusBarText(text);
}

static void ShowPopupHelp(HWND control, DWORD helpId) {
    // The pair may live on the stack because ShowHelp reads the help id out of it before calling
    // WinHelp.
    DWORD pair[2] = {static_cast<DWORD>(GetDlgCtrlID(control)), helpId};
    ShowHelp(g_sw.hMain, HELP_CONTEXTPOPUP, reinterpret_cast<ULONG_PTR>(pair));
}

static void OnHelp(const HELPINFO* info) {
    CancelAutoClose();
    // For F1 this is the control that had the focus. The tab control and the job lists have topics
    // of their own; anything else opens the help finder.
    HWND item = info ? static_cast<HWND>(info->hItemHandle) : NULL;
    if (item && item == g_sw.hTab)
        ShowPopupHelp(item, CurrentTab() == 1 ? HELP_SW_TAB_MINE : HELP_SW_TAB_CURRENT);
    else if (item && (item == g_sw.hJobList || item == g_sw.hMyJobList))
        ShowPopupHelp(item, HELP_SW_JOB_LIST);
    else
        ShowHelp(g_sw.hMain, HELP_FINDER, 0);
}

// Which tab header lies under a point of the main window's client area (-1: none).
static int TabHeaderAt(POINT client) {
    if (!g_sw.hTab) return -1;
    POINT p = client;
    // TCM_GETITEMRECT answers in the tab control's own coordinates, so the point has to be
    // converted from the main window's first.
    MapWindowPoints(g_sw.hMain, g_sw.hTab, &p, 1);
    for (int i = 0; i < 2; ++i) {
        RECT r;
        if (SendMessageA(g_sw.hTab, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)) &&
            PtInRect(&r, p))
            return i;
    }
    return -1;
}

// The way back from a help id of ContextHelpIdAt to a window, plus the status bar. Extend both
// together: an id without a case here gives NULL, and the main window is then used for the help.
static HWND ControlOfHelp(DWORD helpId) {
    switch (helpId) {
        case HELP_SW_ICON:
            return g_sw.hIcon;
        case HELP_SW_HEADLINE:
            return g_sw.hHeadline;
        case HELP_SW_PICTURE:
            return g_sw.hPicture;
        case HELP_SW_TAB_CURRENT:
        case HELP_SW_TAB_MINE:
            return g_sw.hTab;
        case HELP_SW_JOB_LIST:
            // Both lists share one help id, so the tab in front decides which one is meant.
            return CurrentTab() == 1 ? g_sw.hMyJobList : g_sw.hJobList;
        case HELP_SW_JOB_TEXT:
            return g_sw.hJobText;
        case HELP_SW_MYJOB_TOOLBAR:
            return g_sw.hMyJobHost;
        case HELP_SW_PROGRESS:
            return g_sw.hProgress;
        case HELP_SW_JOB_TOOLBAR:
            return g_sw.hJobHost;
        case HELP_SW_CONSUMABLES:
        case HELP_SW_CONSUMABLES_REFRESH:
            return g_sw.hConsumablesHost;
        case HELP_SW_RECOVERY:
            return g_sw.hRecoveryHost;
        case HELP_SW_STATUSBAR:
            return g_sw.hStatusBar;
    }
    return NULL;
}

static BOOL OnContextMenu(HWND hwnd, LPARAM lParam) {
    // The casts keep the sign: on a monitor left of the primary one, the word 0xFFF6 means x =
    // -10, not 65526.
    POINT screen = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    POINT client = screen;
    ScreenToClient(hwnd, &client);
    if (client.y < 0) return FALSE;  // title bar and menu: the default handling
    DWORD helpId = 0;
    RECT bar;
    // The status bar is not part of the layout record, so it is tested separately, in screen
    // coordinates as GetWindowRect gives them.
    if (g_sw.hStatusBar && GetWindowRect(g_sw.hStatusBar, &bar) && PtInRect(&bar, screen))
        helpId = HELP_SW_STATUSBAR;
    else
        helpId = ContextHelpIdAt(g_sw.info, CurrentTab(), client, TabHeaderAt(client));
    if (!helpId) return FALSE;
    CancelAutoClose();
    HWND control = ControlOfHelp(helpId);
    // WinHelp reads pairs of control id and help id up to a pair of zeros, hence the two extra
    // elements.
    DWORD ids[4] = {static_cast<DWORD>(control ? GetDlgCtrlID(control) : 0), helpId, 0, 0};
    ShowHelp(control ? control : hwnd, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(ids));
    return TRUE;
}

// Moves only the focus mark. LVIS_SELECTED is in the mask but never in the state, so the row's
// selection is cleared either way.
static void SetListFocus(HWND list, int item, BOOL focused) {
    LVITEMA state = {};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = focused ? LVIS_FOCUSED : 0;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                 reinterpret_cast<LPARAM>(&state));
}

// The focus cycle of Tab and Shift+Tab between the tab control and the message box.
static void OnFocusCycle(BOOL forward) {
    // Read once, before any SetFocus below, so the later tests still refer to the control that the
    // user is leaving.
    HWND focus = GetFocus();
    BOOL tab0 = CurrentTab() == 0;
    if (forward) {
        if (focus == g_sw.hTab) {
            SetFocus(g_sw.hMessage);
            if (tab0 && g_sw.hJobList) SetListFocus(g_sw.hJobList, 0, TRUE);
        } else if (focus == g_sw.hJobList || focus == g_sw.hMyJobList) {
            SetFocus(g_sw.hMessage);
        } else {
            // A focus that is on none of the known controls, such as on the main window itself,
            // enters the cycle at the tab control.
            SetFocus(g_sw.hTab);
        }
        return;
    }
    if (focus == g_sw.hTab) {
        SetFocus(g_sw.hMessage);
    } else {
        SetFocus(g_sw.hTab);
        if (focus == g_sw.hMessage && tab0 && g_sw.hJobList) SetListFocus(g_sw.hJobList, 0, TRUE);
    }
}

static void OnNotify(HWND hwnd, const NMHDR* nm) {
    if (!nm) return;
    // TCN_SELCHANGE arrives after the page has changed, so CurrentTab already gives the new one.
    if (nm->hwndFrom == g_sw.hTab && nm->code == TCN_SELCHANGE) {
        InvalidateRect(hwnd, NULL, TRUE);
        UpdateCommandState(FALSE);
        ShowTabControls(CurrentTab());
    } else if (nm->code == HDN_DIVIDERDBLCLICK) {
        InvalidateRect(hwnd, NULL, TRUE);
    } else if (nm->hwndFrom == g_sw.hJobList && nm->code == NM_KILLFOCUS) {
        LVITEMA state = {};
        state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        // Item -1 addresses every row, and the empty state under this mask removes both focus and
        // selection. The command state is renewed afterwards because no job is selected any more.
        SendMessageA(g_sw.hJobList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&state));
        UpdateCommandState(FALSE);
    } else if (nm->code == NM_CLICK) {
        CancelAutoClose();
    }
}

static void OnSysColorChange() {
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (HWND list : {g_sw.hJobList, g_sw.hMyJobList}) {
        if (!list) continue;
        SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(face));
        SendMessageA(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(face));
    }
}

// A handler that returns has dealt with the message completely; one that breaks lets
// DefWindowProcA add the standard behaviour, as system commands and parent notifications need.
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            OnCreate(hwnd);
            return 0;
        case WM_DESTROY:
            OnDestroy(hwnd);
            return 0;
        case WM_MOVE:
            // A minimized window reports a position far off the screen, which must not replace the
            // stored one.
            if (!IsIconic(hwnd)) {
                RECT r;
                GetWindowRect(hwnd, &r);
                // A negative coordinate survives the unsigned value: -8 is stored as 0xFFFFFFF8
                // and becomes -8 again through the LONG cast in CreateMainWindow, where it is then
                // clamped to 0.
                WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "Left",
                              static_cast<DWORD>(r.left));
                WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "Top",
                              static_cast<DWORD>(r.top));
            }
            return 0;
        case WM_PAINT:
            OnPaint(hwnd);
            return 0;
        case WM_SYSCOLORCHANGE:
            OnSysColorChange();
            return 0;
        case WM_CLOSE:
            CloseMainWindow(hwnd, TRUE);
            return 0;
        case WM_SYSCOMMAND:
            CancelAutoClose();
            // Windows uses the low four bits of a system command itself, so they are masked off
            // before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                std::optional<PrinterStatusRecordView> kept = KeptRecord();
                // Closing from the system menu or the title bar during a job is recorded for this
                // printer. A plain WM_CLOSE closes the window in the same way but writes no such
                // mark.
                if (kept && kept->Fixed().CurrentJob.dwJobStatus != JOB_ITEM_NONE)
                    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, kPswIsQuitDuringPrinting,
                                  1);
                CloseMainWindow(hwnd, TRUE);
                return 0;
            }
            if ((wParam & 0xFFF0) == SC_RESTORE) FlashStatusWindow(hwnd, FALSE);
            break;
        case WM_COMMAND: {
            UINT command = LOWORD(wParam);
            CancelAutoClose();
            // The two focus commands are handled here; all other commands go to OnCommand.
            if (command == IDM_SW_FOCUS_NEXT || command == IDM_SW_FOCUS_PREVIOUS)
                OnFocusCycle(command == IDM_SW_FOCUS_NEXT);
            else
                OnCommand(hwnd, command);
            return 0;
        }
        case WM_NOTIFY:
            OnNotify(hwnd, reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        case WM_TIMER:
            OnTimer(hwnd, wParam);
            return 0;
        case WM_MENUSELECT:
            OnMenuSelect(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam));
            return 0;
        case WM_HELP:
            OnHelp(reinterpret_cast<const HELPINFO*>(lParam));
            return TRUE;
        case WM_CONTEXTMENU:
            if (OnContextMenu(hwnd, lParam)) return 0;
            break;
        case WM_CHAR:
            OnHiddenKey(hwnd, static_cast<UINT>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
            CancelAutoClose();
            return 0;
        // Clicks on child windows do not reach the button messages above; this notification
        // reports them, so that they also count as user activity.
        case WM_PARENTNOTIFY: {
            UINT event = LOWORD(wParam);
            if (event == WM_LBUTTONDOWN || event == WM_RBUTTONDOWN || event == WM_MBUTTONDOWN)
                CancelAutoClose();
            break;
        }
        case WM_COPYDATA: {
            // Ends the message loop directly, without the saving and destroying that
            // CloseMainWindow does.
            if (wParam == kCopyDataQuitWParam) {
                PostQuitMessage(0);
                return TRUE;
            }
            // FALSE tells the sender that a window about to be destroyed has not taken the status
            // data.
            if (g_sw.closing) return FALSE;
            OnStatusCopyData(hwnd, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            return TRUE;
        }
        case kPswMsgPortClosed:
            FreeKeptRecord();
            // The old record is gone, so a fresh status is requested at once. If that fails, the
            // retry timer repeats the request until one of the conditions in OnTimer ends it.
            if (g_sw.context && !g_sw.psm.GetPrinterStatus(g_sw.context, TRUE)) {
                SetTimer(hwnd, SW_TIMER_STATUS_RETRY, kStatusRetryMs, NULL);
                g_sw.retryTimer = TRUE;
            }
            return 0;
        case kPswMsgClose:
            CloseMainWindow(hwnd, FALSE);
            return 0;
        case kPswMsgLaunchMode:
            OnLaunchMode(hwnd, wParam);
            return 0;
        case kToolClosedMessage:
            // Here wParam is the tool's window. Its library is not freed now but on a later timer
            // round, since the tool may still be running its own code while it sends this message.
            OnToolClosed(hwnd, reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_SPOOLERSTATUS:
            return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
