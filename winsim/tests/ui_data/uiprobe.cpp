// UIPROBE.EXE: a dialog program for the user interface tests. Its main window is a modeless
// dialog from uiprobe.rc with a menu, accelerators, a toolbar with tooltips and a notification
// area icon; what it is told (commands, notifications) goes into the events list, so that a
// test sees it through `describe`.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <mmsystem.h>
#include <commdlg.h>

#include <cstdio>
#include <string>

#include "uiprobe_ids.h"

namespace {

// WM_APP and up is left to the application, so this cannot collide with a message of a control or
// of the dialog itself; WM_USER + 1, for one, is DM_SETDEFID in a dialog.
constexpr UINT kTrayMessage = WM_APP + 1;
HINSTANCE g_instance;
HWND g_main;

// Finds the list through g_main, so lines from the Details dialog land in the main window too, and
// Init must set g_main before anything is logged. With no list to find, the text is dropped.
void Log(const std::string& text) {
    HWND list = GetDlgItem(g_main, IDC_EVENTS);
    if (list) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string Num(long long v) { return std::to_string(v); }

// Procedure of the modal dialog that MainProc opens. What it passes to EndDialog becomes the
// result of DialogBoxParamA there: OK is logged as "DETAILS 1", Cancel as "DETAILS 2".
INT_PTR CALLBACK DetailsProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case IDC_ASK: {
                    int answer = MessageBoxA(dlg, "設定を保存しますか?", "確認", MB_YESNO | MB_ICONQUESTION);
                    SetDlgItemTextA(dlg, IDC_RESULT, answer == IDYES ? "はい" : "いいえ");
                    Log("MB " + Num(answer));
                    return TRUE;
                }
                case IDOK:
                case IDCANCEL: EndDialog(dlg, LOWORD(wparam)); return TRUE;
                default: return FALSE;
            }
        default: return FALSE;
    }
}

// The images of the resources: shared ones come back as the same handle.
void Images() {
    HANDLE a = LoadImageA(g_instance, MAKEINTRESOURCEA(IDI_PROBE), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
    HANDLE b = LoadImageA(g_instance, MAKEINTRESOURCEA(IDI_PROBE), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
    HANDLE c = LoadImageA(g_instance, MAKEINTRESOURCEA(IDI_PROBE), IMAGE_ICON, 16, 16, 0);
    HBITMAP bmp = LoadBitmapA(g_instance, MAKEINTRESOURCEA(IDB_TOOLBAR));
    BITMAP bm{};
    GetObjectA(bmp, sizeof bm, &bm);
    HCURSOR cursor = LoadCursorA(g_instance, MAKEINTRESOURCEA(IDC_PROBE_CURSOR));
    HICON missing = LoadIconA(g_instance, MAKEINTRESOURCEA(999));
    // Six results in a fixed order, each 1 for success except the bitmap's size: same shared
    // handle, separate private handle, width and height, cursor loaded, unknown id 999 refused
    // with the expected error, system icon loaded. If all went well it reads "IMAGES 1 1 2x2 1 1
    // 1".
    Log("IMAGES " + Num(a && a == b) + " " + Num(c && c != a) + " " + Num(bm.bmWidth) + "x" + Num(bm.bmHeight) + " " +
        Num(cursor != nullptr) + " " + Num(missing == nullptr && GetLastError() == ERROR_RESOURCE_NAME_NOT_FOUND) + " " +
        Num(LoadIconA(nullptr, IDI_APPLICATION) != nullptr));
}

// Runs inside WM_INITDIALOG, thus before CreateDialogParamA returns. The two lines logged on a
// good start, INSERT and then IMAGES, must keep that order because the test reads them as events 0
// and 1.
void Init(HWND dlg) {
    g_main = dlg;
    SendDlgItemMessageA(dlg, IDC_NAME, EM_LIMITTEXT, 8, 0);
    CheckRadioButton(dlg, IDC_FAST, IDC_SLOW, IDC_NORMAL);
    HWND list = GetDlgItem(dlg, IDC_LIST);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    const char* columns[] = {"名前", "状態"};
    for (int i = 0; i < 2; ++i) {
        LVCOLUMNA c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.cx = 80;
        c.pszText = const_cast<char*>(columns[i]);
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }
    const char* names[] = {"プリンタC", "プリンタA", "プリンタB"};
    const char* states[] = {"印刷中", "待機中", "用紙切れ"};
    std::string order = "INSERT";
    for (int i = 0; i < 3; ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // Past the end: an unsorted list would append and answer 0 1 2, while a sorting one puts
        // the row where its text belongs. C goes in at 0, A before it at 0, B between them at 1,
        // giving "INSERT 0 0 1".
        item.iItem = 99;
        item.pszText = const_cast<char*>(names[i]);
        item.lParam = 10 + i;
        int at = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        // The row is the returned index, not i: once A is in, row 1 holds C, so i would put A's
        // state on the wrong printer.
        ListView_SetItemText(list, at, 1, const_cast<char*>(states[i]));
        order += " " + Num(at);
    }
    Log(order);
    // A list of several selected rows (no LVS_SINGLESEL): Ctrl+click adds and takes away rows.
    HWND multi = GetDlgItem(dlg, IDC_MULTI);
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    column.cx = 80;
    SendMessageA(multi, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    const char* rows[] = {"一", "二", "三", "四"};
    for (int i = 0; i < 4; ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<char*>(rows[i]);
        SendMessageA(multi, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    Images();
    const char* modes[] = {"カラー", "モノクロ", "自動"};
    for (const char* m : modes) SendDlgItemMessageA(dlg, IDC_MODE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m));
    SendDlgItemMessageA(dlg, IDC_MODE, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(dlg, IDC_SPIN, UDM_SETRANGE32, 1, 99);
    // After the range, since the control brings a position into the range it has at that moment.
    // The new position also goes into the buddy's text, and MainProc filters out the EN_CHANGE
    // that follows.
    SendDlgItemMessageA(dlg, IDC_SPIN, UDM_SETPOS32, 0, 1);
    SendDlgItemMessageA(dlg, IDC_LEVEL, TBM_SETRANGEMIN, FALSE, -5);
    SendDlgItemMessageA(dlg, IDC_LEVEL, TBM_SETRANGEMAX, FALSE, 5);
    SendDlgItemMessageA(dlg, IDC_LEVEL, TBM_SETPOS, TRUE, 0);
    SendDlgItemMessageA(dlg, IDC_DATE, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("yyyy/MM/dd"));
    // The third member is the day of the week (1, Monday) and the fourth the day of the month:
    // 2024/01/15.
    SYSTEMTIME st{2024, 1, 1, 15, 0, 0, 0, 0};
    SendDlgItemMessageA(dlg, IDC_DATE, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    const char* tabs[] = {"全般", "詳細"};
    for (int i = 0; i < 2; ++i) {
        TCITEMA t{};
        t.mask = TCIF_TEXT;
        t.pszText = const_cast<char*>(tabs[i]);
        SendDlgItemMessageA(dlg, IDC_TABS, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t));
    }
    SendDlgItemMessageA(dlg, IDC_PROGRESS, PBM_SETRANGE32, 0, 50);
    SendDlgItemMessageA(dlg, IDC_PROGRESS, PBM_SETSTEP, 20, 0);
    SendDlgItemMessageA(dlg, IDC_PROGRESS, PBM_STEPIT, 0, 0);
    SendDlgItemMessageA(dlg, IDC_PROGRESS, PBM_STEPIT, 0, 0);
    HWND status = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, "準備完了", dlg, IDC_STATUS);
    // Right edges, not widths: the first part ends at 100 and -1 stretches the last one to the
    // window's border. The text given at creation stays in part 0.
    int parts[] = {100, -1};
    SendMessageA(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    SendMessageA(status, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>("3 台"));
    TBBUTTON buttons[] = {
        {0, IDM_REFRESH, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, -1},
        {0, 0, 0, TBSTYLE_SEP, {}, 0, -1},
        {1, IDM_OPTIONS, TBSTATE_ENABLED, TBSTYLE_CHECK, {}, 0, -1},
    };
    HWND toolbar = CreateToolbarEx(dlg, WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS, IDC_TOOLBAR, 2, g_instance, IDB_TOOLBAR,
                                   buttons, 3, 16, 16, 16, 16, sizeof(TBBUTTON));
    if (!toolbar) Log("NO TOOLBAR");
    NOTIFYICONDATAA nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = dlg;
    nid.uID = 1;
    // Tells the shell which members are filled in. The icon is known afterwards by hWnd and uID
    // together, and WM_DESTROY must give the same pair to take it away.
    nid.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    std::snprintf(nid.szTip, sizeof nid.szTip, "%s", "UIテスト");
    if (!Shell_NotifyIconA(NIM_ADD, &nid)) Log("NO TRAY");
}

void Save(HWND dlg) {
    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    // Pairs of label and pattern; the literal's own terminator is the second null that ends the
    // list.
    ofn.lpstrFilter = "テキスト (*.txt)\0*.txt\0すべてのファイル (*.*)\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = "C:\\WINDOWS";
    ofn.lpstrDefExt = "txt";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // The offsets count characters into the full path: for C:\WINDOWS\log.txt the name starts at
    // 11 and the extension at 15. On the other branch an extended error of 0 means that the person
    // cancelled, another value that the dialog failed.
    if (GetSaveFileNameA(&ofn)) Log(std::string("SAVE ") + file + " " + Num(ofn.nFileOffset) + " " + Num(ofn.nFileExtension));
    else Log("SAVE cancel " + Num(CommDlgExtendedError()));
}

void Help(HWND dlg) {
    WinHelpA(dlg, "UIPROBE.HLP", HELP_CONTEXT, 5);
    // Pairs of control id and help context, ended by two zeros. The window passed is the Cancel
    // button itself, which selects 3050 from the pairs.
    static const DWORD ids[] = {IDOK, 3040, IDCANCEL, 3050, 0, 0};
    WinHelpA(GetDlgItem(dlg, IDCANCEL), "UIPROBE.HLP", HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(ids));
    BOOL played = PlaySoundA("SystemAsterisk", nullptr, SND_ALIAS | SND_ASYNC | SND_NOSTOP);
    FLASHWINFO flash{sizeof flash, dlg, FLASHW_ALL | FLASHW_TIMERNOFG, 3, 0};
    FlashWindowEx(&flash);
    MessageBeep(MB_ICONASTERISK);
    Log("SOUND " + Num(played) + " DEVS " + Num(waveOutGetNumDevs()));
}

void TrayMenu(HWND dlg) {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, IDM_TRAY_OPEN, "開く(&O)");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | MF_GRAYED, IDM_DISABLED, "使えない項目");
    AppendMenuA(menu, MF_STRING, IDM_EXIT, "終了(&X)");
    // The owner must be in front, or the menu would stay open when the person clicks elsewhere;
    // the WM_NULL posted afterwards is needed so that the menu also behaves the next time it is
    // shown.
    SetForegroundWindow(dlg);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, 0, 0, 0, dlg, nullptr);
    PostMessageA(dlg, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

INT_PTR CALLBACK MainProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_INITDIALOG: Init(dlg); return TRUE;
        case WM_COMMAND: {
            int id = LOWORD(wparam), code = HIWORD(wparam);
            // Menus and accelerators send no window, controls send theirs; the toolbar is let in
            // here since its buttons stand for menu commands. The code is 1 for an accelerator and
            // 0 for the other two, so F5 logs "WM_COMMAND 40001 1".
            if (lparam == 0 || reinterpret_cast<HWND>(lparam) == GetDlgItem(dlg, IDC_TOOLBAR)) {
                Log("WM_COMMAND " + Num(id) + " " + Num(code));  // menus, accelerators, toolbar
                if (id == IDM_TOOLBAR) {
                    HMENU menu = GetMenu(dlg);
                    UINT state = GetMenuState(menu, IDM_TOOLBAR, MF_BYCOMMAND);
                    CheckMenuItem(menu, IDM_TOOLBAR, (state & MF_CHECKED) ? MF_UNCHECKED : MF_CHECKED);
                }
                if (id == IDM_EXIT) DestroyWindow(dlg);
                if (id == IDM_SAVE) Save(dlg);
                if (id == IDM_HELP) Help(dlg);
                return TRUE;
            }
            // Logging the list's own notifications would add lines to the very list being looked
            // at.
            if (id == IDC_EVENTS) return TRUE;
            if ((code == EN_UPDATE || code == EN_CHANGE) && id != IDC_NAME) return TRUE;  // buddies and addresses
            Log("CMD " + Num(id) + " " + Num(code));
            if (id == IDC_DETAILS && code == BN_CLICKED) {
                INT_PTR r = DialogBoxParamA(g_instance, MAKEINTRESOURCEA(IDD_DETAILS), dlg, DetailsProc, 0);
                Log("DETAILS " + Num(r));
            }
            // A modeless dialog goes by DestroyWindow, not EndDialog. OK has no such branch: Enter
            // is logged as "CMD 1 0" and the dialog stays.
            if (id == IDCANCEL) DestroyWindow(dlg);
            return TRUE;
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lparam);
            if (hdr->code == TTN_NEEDTEXTA) {
                auto* tt = reinterpret_cast<TOOLTIPTEXTA*>(lparam);
                // A string id with the module to load it from: the tooltip fetches the text
                // itself. idFrom is the command of the button pointed at.
                tt->hinst = g_instance;
                tt->lpszText = MAKEINTRESOURCEA(hdr->idFrom == IDM_REFRESH ? IDS_TIP_REFRESH : IDS_TIP_OPTIONS);
                return TRUE;
            }
            if (hdr->code == LVN_ITEMCHANGED && hdr->idFrom == IDC_MULTI) {
                // Every change of a row's selection or focus, with the keys held as the list saw them.
                auto* nm = reinterpret_cast<NMLISTVIEW*>(lparam);
                // Keeps the bits that differ: a row going from focused (1) to focused and selected
                // (3) gives 2 and logs " selected" alone.
                UINT changed = nm->uNewState ^ nm->uOldState;
                std::string what;
                if (changed & LVIS_SELECTED) what += (nm->uNewState & LVIS_SELECTED) ? " selected" : " unselected";
                if (changed & LVIS_FOCUSED) what += (nm->uNewState & LVIS_FOCUSED) ? " focused" : " unfocused";
                Log("MULTI " + Num(nm->iItem) + what + ((GetKeyState(VK_CONTROL) & 0x8000) ? " ctrl" : ""));
            } else if (hdr->code == LVN_ITEMCHANGED) {
                auto* nm = reinterpret_cast<NMLISTVIEW*>(lparam);
                if ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED)
                    Log("LVN_ITEMCHANGED " + Num(nm->iItem) + ((nm->uNewState & LVIS_SELECTED) ? " selected" : " unselected"));
            } else if (hdr->code == NM_CLICK && hdr->idFrom == IDC_LIST) {
                Log("NM_CLICK " + Num(reinterpret_cast<NMITEMACTIVATE*>(lparam)->iItem));
            } else if (hdr->code == TCN_SELCHANGING) {
                Log("TCN_SELCHANGING");
            } else if (hdr->code == TCN_SELCHANGE) {
                Log("TCN_SELCHANGE " + Num(SendMessageA(hdr->hwndFrom, TCM_GETCURSEL, 0, 0)));
            } else if (hdr->code == UDN_DELTAPOS) {
                auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
                Log("UDN_DELTAPOS " + Num(nm->iPos) + " " + Num(nm->iDelta));
            } else if (hdr->code == DTN_DATETIMECHANGE) {
                auto* nm = reinterpret_cast<NMDATETIMECHANGE*>(lparam);
                Log("DTN_DATETIMECHANGE " + Num(nm->st.wYear) + "/" + Num(nm->st.wMonth) + "/" + Num(nm->st.wDay));
            } else if (hdr->code == IPN_FIELDCHANGED) {
                auto* nm = reinterpret_cast<NMIPADDRESS*>(lparam);
                Log("IPN_FIELDCHANGED " + Num(nm->iField) + " " + Num(nm->iValue));
            }
            // Also the go-ahead for TCN_SELCHANGING and UDN_DELTAPOS, where a nonzero result would
            // stop the change.
            return FALSE;
        }
        case WM_HSCROLL:
            if (reinterpret_cast<HWND>(lparam) == GetDlgItem(dlg, IDC_LEVEL))
                Log("WM_HSCROLL " + Num(LOWORD(wparam)) + " " + Num(SendDlgItemMessageA(dlg, IDC_LEVEL, TBM_GETPOS, 0, 0)));
            return TRUE;
        // The cast to short keeps a negative position negative; -1 would otherwise log as 65535.
        case WM_VSCROLL: Log("WM_VSCROLL " + Num(LOWORD(wparam)) + " " + Num(static_cast<short>(HIWORD(wparam)))); return TRUE;
        case WM_HELP: Log("WM_HELP " + Num(reinterpret_cast<HELPINFO*>(lparam)->iCtrlId)); return TRUE;
        case WM_CONTEXTMENU: Log("WM_CONTEXTMENU " + Num(GetDlgCtrlID(reinterpret_cast<HWND>(wparam)))); return TRUE;
        case kTrayMessage:
            if (lparam == WM_RBUTTONUP) TrayMenu(dlg);
            return TRUE;
        case WM_DESTROY: {
            NOTIFYICONDATAA nid{};
            nid.cbSize = sizeof nid;
            nid.hWnd = dlg;
            nid.uID = 1;
            Shell_NotifyIconA(NIM_DELETE, &nid);
            PostQuitMessage(0);
            return TRUE;
        }
        default: return FALSE;
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    g_instance = instance;
    // Comes before the dialog, because a template that names an unregistered window class makes
    // the creation fail and the program return 2.
    InitCommonControls();
    HACCEL accel = LoadAcceleratorsA(instance, "MAINACCEL");
    HWND dlg = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainProc, 0);
    if (!dlg) return 2;
    ShowWindow(dlg, show);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        // Accelerators go first, as IsDialogMessageA could take the keys as dialog input. That
        // call in turn gives Tab, arrows, Enter and Escape their meaning in a modeless dialog.
        if (TranslateAcceleratorA(dlg, accel, &msg)) continue;
        if (IsDialogMessageA(dlg, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
