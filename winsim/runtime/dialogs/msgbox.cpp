// MessageBoxA: a real modal dialog of class "#32770" with its icon, text and buttons.
#include "dialogs_internal.h"

#include <algorithm>
#include <vector>

#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace winsim::ui {
namespace {

constexpr int kTextId = 0xFFFF;  // the message's static text
constexpr int kIconId = 0x0014;  // the icon's static

// Maps a button id to its two captions. An ampersand marks the letter that works as the button's
// keyboard mnemonic.
struct ButtonDef {
    int id;
    const char* english;
    const char* japanese;  // UTF-8
};

constexpr ButtonDef kButtons[] = {
    {IDOK, "OK", "OK"},
    {IDCANCEL, "Cancel", "ｷｬﾝｾﾙ"},
    {IDABORT, "&Abort", "中止(&A)"},
    {IDRETRY, "&Retry", "再試行(&R)"},
    {IDIGNORE, "&Ignore", "無視(&I)"},
    {IDYES, "&Yes", "はい(&Y)"},
    {IDNO, "&No", "いいえ(&N)"},
    {IDHELP, "Help", "ﾍﾙﾌﾟ"},
};

// The Japanese captions are stored as UTF-8 and converted to code page 932 here, because the
// template is built from ANSI text. Other code pages get the English caption, and an id missing
// from the table gives "?".
std::string ButtonText(int id) {
    bool japanese = AnsiCodePage() == 932;
    for (const auto& b : kButtons)
        if (b.id == id) return japanese ? FromUtf16(Utf8ToUtf16(b.japanese), 932) : b.english;
    return "?";
}

// The order of the ids matters twice: MessageBoxExA places the buttons from left to right in it,
// and MessageBoxProc uses it to turn the MB_DEFBUTTON bits into an index.
std::vector<int> ButtonsOf(UINT type) {
    std::vector<int> ids;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: ids = {IDOK, IDCANCEL}; break;
        case MB_ABORTRETRYIGNORE: ids = {IDABORT, IDRETRY, IDIGNORE}; break;
        case MB_YESNOCANCEL: ids = {IDYES, IDNO, IDCANCEL}; break;
        case MB_YESNO: ids = {IDYES, IDNO}; break;
        case MB_RETRYCANCEL: ids = {IDRETRY, IDCANCEL}; break;
        // MB_OK and type values not listed above get a single OK button.
        default: ids = {IDOK}; break;
    }
    // Help goes last so that the indexes of the other buttons stay the same with and without it.
    if (type & MB_HELP) ids.push_back(IDHELP);
    return ids;
}

// Handed to MessageBoxProc through the lparam of WM_INITDIALOG. It is a local of MessageBoxExA,
// which stays in RunModalDialog while the box is open, so the pointer remains valid.
struct BoxParams {
    UINT type;
    std::vector<int> buttons;
};

INT_PTR CALLBACK MessageBoxProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_INITDIALOG: {
            auto* p = reinterpret_cast<BoxParams*>(lparam);
            SetWindowLongPtrA(dialog, DWLP_USER, lparam);
            // The default button is a zero-based number in bits 8 and up: MB_DEFBUTTON2 is 0x100
            // and gives 1. A number past the last button falls back to the first, so MB_YESNO with
            // MB_DEFBUTTON3 gives 2, then 0, and Yes is the default.
            size_t def = ((p->type & MB_DEFMASK) >> 8);
            if (def >= p->buttons.size()) def = 0;
            int def_id = p->buttons[def];
            SendMessageA(dialog, DM_SETDEFID, static_cast<WPARAM>(def_id), 0);
            if (auto s = DialogStateOf(dialog)) s->default_id = def_id;
            if (UINT icon = p->type & MB_ICONMASK) {
                LPCSTR name = icon == MB_ICONHAND ? IDI_HAND : icon == MB_ICONQUESTION ? IDI_QUESTION
                              : icon == MB_ICONEXCLAMATION ? IDI_EXCLAMATION : IDI_ASTERISK;
                SendDlgItemMessageA(dialog, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, name)), 0);
            }
            HWND button = GetDlgItem(dialog, def_id);
            SetFocus(button);
            DialogFocusChanged(button);
            if (p->type & MB_SETFOREGROUND) SetForegroundWindow(dialog);
            return FALSE;  // the focus is set
        }
        case WM_COMMAND: {
            int id = LOWORD(wparam);
            auto* p = reinterpret_cast<BoxParams*>(GetWindowLongPtrA(dialog, DWLP_USER));
            // The pointer is null until WM_INITDIALOG has stored it, so an earlier command is left
            // unhandled.
            if (!p) return FALSE;
            bool has = std::find(p->buttons.begin(), p->buttons.end(), id) != p->buttons.end();
            if (id == IDCANCEL && !has) {
                // Escape and the close box: a box with only OK answers OK; others without a
                // Cancel button do not close.
                if (p->buttons.size() == 1 && p->buttons[0] == IDOK) EndDialog(dialog, IDOK);
                return TRUE;
            }
            // Help is handled before the general case because it must leave the box open; the
            // owner is told through WM_HELP instead.
            if (id == IDHELP) {
                HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, 0, dialog, 0, {0, 0}};
                SendMessageA(GetWindow(dialog, GW_OWNER), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
                return TRUE;
            }
            if (has) EndDialog(dialog, id);
            return TRUE;
        }
        default: return FALSE;
    }
}

}  // namespace

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

extern "C" {

WINSIM_API int WINAPI MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD) {
    BoxParams params{type, ButtonsOf(type)};
    std::string message = text ? text : "";
    // Only a null caption gets the default title; an empty one stays empty.
    std::string title = caption ? caption
                                : (AnsiCodePage() == 932 ? FromUtf16(Utf8ToUtf16("エラー"), 932) : std::string("Error"));
    resources::DialogTemplate tmpl;
    tmpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    if (type & (MB_TOPMOST | MB_SYSTEMMODAL)) tmpl.ex_style |= WS_EX_TOPMOST;
    tmpl.title = AnsiToUtf16(title);
    // The text's size: about 4 dialog units per byte, 9 per line; a line wider than the box
    // wraps, and the box is as high as its wrapped lines need.
    std::vector<int> line_bytes(1, 0);
    // Bytes are counted, not characters, so a double-byte character counts as two. The list starts
    // with one line, so an empty message still has a height.
    for (char c : message) {
        if (c == '\n')
            line_bytes.push_back(0);
        else
            ++line_bytes.back();
    }
    int widest = *std::max_element(line_bytes.begin(), line_bytes.end());
    short icon_w = (type & MB_ICONMASK) ? 28 : 0;
    short text_w = static_cast<short>(std::clamp(widest * 4, 40, 300));
    int lines = 0;
    for (int bytes : line_bytes) {
        // Breaks fall between words or characters, so a wrapped line fills a little less.
        int usable = text_w - 16;
        // With text_w at 300, 75 bytes need exactly 300 units and stay on one line. 100 bytes need
        // 400, and with 284 usable units they round up to 2 lines.
        lines += bytes * 4 <= text_w ? 1 : (bytes * 4 + usable - 1) / usable;
    }
    short text_h = static_cast<short>(lines * 9);
    short buttons_w = static_cast<short>(params.buttons.size() * 56);
    tmpl.cx = static_cast<short>(std::max<int>(icon_w + text_w + 20, buttons_w + 20));
    tmpl.cy = static_cast<short>(std::max<int>(text_h, icon_w ? 20 : 0) + 44);
    if (type & MB_ICONMASK) {
        auto icon = TemplateItem("Static", "", kIconId, SS_ICON, 8, 8, 20, 20);
        // The icon item carries no title; WM_INITDIALOG gives it its picture with STM_SETICON.
        icon.title.present = false;
        tmpl.items.push_back(icon);
    }
    // SS_NOPREFIX shows an ampersand in the message as it is, instead of underlining the next
    // letter.
    tmpl.items.push_back(TemplateItem("Static", message, kTextId, SS_LEFT | SS_NOPREFIX | WS_GROUP,
                                      static_cast<short>(10 + icon_w), 10, text_w, text_h));
    // A button takes 50 units plus a gap of 6, and the 3 is half of the last gap. Three buttons in
    // a box 188 wide start at 13 and end at 175, which leaves 13 on both sides.
    short x = static_cast<short>((tmpl.cx - buttons_w) / 2 + 3);
    short y = static_cast<short>(tmpl.cy - 22);
    bool first = true;
    for (int id : params.buttons) {
        DWORD style = BS_PUSHBUTTON | WS_TABSTOP | (first ? WS_GROUP : 0);
        tmpl.items.push_back(TemplateItem("Button", ButtonText(id), id, style, x, y, 50, 14));
        x = static_cast<short>(x + 56);
        first = false;
    }
    if (type & MB_ICONMASK) MessageBeep(type & MB_ICONMASK);
    std::vector<HWND> disabled;
    // Without an owner to disable, a task-modal box blocks the thread's own windows. This runs
    // before the dialog exists, so the box does not disable itself.
    if (!owner && (type & MB_TASKMODAL)) {
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND h, LPARAM list) -> BOOL {
                // Windows that are already disabled are left out of the list, so they are not
                // enabled by mistake when the box closes.
                if (IsWindowEnabled(h) && IsWindowVisible(h)) {
                    reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
                    EnableWindow(h, FALSE);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&disabled));
    }
    INT_PTR result = RunModalDialog(tmpl, nullptr, owner, MessageBoxProc, reinterpret_cast<LPARAM>(&params), "messagebox");
    for (HWND h : disabled) EnableWindow(h, TRUE);
    // A negative result means the dialog failed, which callers of MessageBox expect to see as 0.
    return result < 0 ? 0 : static_cast<int>(result);
}

WINSIM_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return MessageBoxExA(owner, text, caption, type, 0);
}

}  // extern "C"
