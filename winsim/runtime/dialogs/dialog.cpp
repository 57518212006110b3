// The dialog manager: dialogs from templates (modal and modeless), the default dialog
// procedure, keyboard navigation (IsDialogMessageA) and the dialog item calls.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "dialogs_internal.h"
#include "winsim/internal/text.h"
#include "winsim/internal/user.h"

namespace winsim::ui {
namespace {

// Four horizontal dialog units make 6 pixels and eight vertical ones make 12.
constexpr int kBaseX = 6, kBaseY = 12;  // dialog base units of the dialog font

// Holds the state of the live dialogs by window. CreateDialogFromTemplate adds an entry and
// WM_NCDESTROY erases it; the shared pointers let a caller go on using a state after its window is
// gone.
struct DialogTable {
    std::mutex lock;
    std::map<HWND, std::shared_ptr<DialogState>> dialogs;
};

DialogTable& Dialogs() {
    static DialogTable* t = new DialogTable;
    return *t;
}

// Integer division drops the fraction: 50 units give 75 pixels, while 7 give 10, not 10.5.
int ToPixelsX(int du) { return du * kBaseX / 4; }
int ToPixelsY(int du) { return du * kBaseY / 8; }

// A template names a class by text, by one of the predefined ordinals, or not at all. No class and
// an unknown ordinal both give the dialog class itself.
std::string ClassOf(const resources::SzOrOrd& c) {
    if (!c.present) return "#32770";
    if (c.is_ordinal) {
        switch (c.ordinal) {
            case 0x80: return "Button";
            case 0x81: return "Edit";
            case 0x82: return "Static";
            case 0x83: return "ListBox";
            case 0x84: return "ScrollBar";
            case 0x85: return "ComboBox";
            default: return "#32770";
        }
    }
    return Utf16ToAnsi(c.text);
}

// Visibility here takes in the parents, so the controls of a hidden dialog do not count as usable.
// TabStops reads the style bits instead for that reason.
bool Usable(HWND h) { return IsWindowVisible(h) && IsWindowEnabled(h); }
DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }

std::vector<HWND> Children(HWND dialog) {
    user::KeepWindowInfo keep;  // one question to the host for the walk, not two a control
    std::vector<HWND> out;
    for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
    return out;
}

// With a message, the control can answer for that very key; without one, it describes itself in
// general.
LRESULT DlgCode(HWND h, const MSG* msg = nullptr) {
    return SendMessageA(h, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

bool IsPushButton(HWND h) { return (DlgCode(h) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0; }

// The default button's look follows the focus: a focused push button is the default, else
// the dialog's default id is.
void UpdateDefaultLook(HWND dialog, HWND focus) {
    auto state = DialogStateOf(dialog);
    if (!state) return;
    // The target is null if the focus is on no push button and the default id names no control.
    // The loop then turns a button that still looks like the default back into a plain one.
    HWND target = focus && IsPushButton(focus) ? focus : GetDlgItem(dialog, state->default_id);
    for (HWND h : Children(dialog)) {
        LRESULT code = DlgCode(h);
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
        bool want = h == target;
        bool is = (code & DLGC_DEFPUSHBUTTON) != 0;
        // Only buttons whose look has to change get the message, which saves needless redraws.
        if (want != is) SendMessageA(h, BM_SETSTYLE, want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

// Gives the focus the way the keyboard does: text in an edit control is selected whole (0 to -1),
// so that typing replaces it. The default look comes last because it depends on the new focus.
void FocusControl(HWND dialog, HWND control) {
    if (!control) return;
    if (DlgCode(control) & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
    SetFocus(control);
    UpdateDefaultLook(dialog, control);
}

// The low style bits mean different things in different classes, so the style alone could mistake
// another control for an automatic radio button. The dialog code confirms it.
void ClickAutoRadio(HWND control) {
    if ((StyleOf(control) & BS_TYPEMASK) == BS_AUTORADIOBUTTON && (DlgCode(control) & DLGC_RADIOBUTTON))
        SendMessageA(control, BM_CLICK, 0, 0);
}

// What a dialog does with a message its own procedure left alone. The caller must hold a shared
// pointer to the state, as WM_NCDESTROY drops the table's reference while this still runs.
LRESULT DefaultDialogProc(HWND hwnd, DialogState& state, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_CLOSE: {
            // Closing is turned into a Cancel command, and the dialog procedure decides what
            // follows. A disabled Cancel button blocks it; a dialog without one still gets the
            // command, with a null control.
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel))
                PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case DM_GETDEFID: return MAKELRESULT(state.default_id, DC_HASDEFID);
        case DM_SETDEFID:
            state.default_id = static_cast<int>(wparam);
            UpdateDefaultLook(hwnd, GetFocus());
            return TRUE;
        case DM_REPOSITION: return 0;
        case WM_NEXTDLGCTL: {
            // A nonzero lparam means wparam is the control itself; otherwise wparam is the
            // direction, nonzero for backwards.
            HWND target = lparam ? reinterpret_cast<HWND>(wparam) : GetNextDlgTabItem(hwnd, GetFocus(), wparam != 0);
            FocusControl(hwnd, target);
            return 0;
        }
        case WM_SETFOCUS:
            // The dialog window does not keep the focus. It passes it to the control that had it
            // at the last deactivation, or to the first tab stop if that control is gone or none
            // was saved.
            if (state.saved_focus && IsWindow(state.saved_focus)) SetFocus(state.saved_focus);
            else FocusControl(hwnd, GetNextDlgTabItem(hwnd, nullptr, FALSE));
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wparam) == WA_INACTIVE) {
                HWND f = GetFocus();
                // Only a focus inside this dialog is saved, so a window elsewhere cannot be given
                // the focus on return.
                if (f && IsChild(hwnd, f)) state.saved_focus = f;
            } else if (state.saved_focus && IsWindow(state.saved_focus)) {
                SetFocus(state.saved_focus);
            }
            return 0;
        case WM_NCDESTROY: {
            // Default processing runs while the state can still be found; the entry goes
            // afterwards. From then on IsDialog is false for this window.
            LRESULT r = DefWindowProcA(hwnd, msg, wparam, lparam);
            DialogTable& t = Dialogs();
            std::lock_guard guard(t.lock);
            t.dialogs.erase(hwnd);
            return r;
        }
        default: return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
}

// The messages whose dialog procedure result is the answer itself.
bool ResultIsAnswer(UINT msg) {
    // The WM_CTLCOLOR messages have consecutive values, so one range test covers them. For these
    // messages the procedure returns a brush, an index or a flag directly, and not through
    // DWLP_MSGRESULT.
    return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM || msg == WM_VKEYTOITEM ||
           msg == WM_CHARTOITEM || msg == WM_QUERYDRAGICON || msg == WM_INITDIALOG;
}

// Offers a message to the dialog procedure first and to the default handling if that returns 0.
// Messages sent while CreateWindowExA is still running find no state yet, so they go to
// DefWindowProcA and the dialog procedure does not see them.
LRESULT DialogDispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto state = DialogStateOf(hwnd);
    if (!state) return DefWindowProcA(hwnd, msg, wparam, lparam);
    if (state->proc) {
        // Cleared before the call, so a procedure that returns TRUE without setting a result
        // answers 0 and not what an earlier message left behind.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
        INT_PTR r = state->proc(hwnd, msg, wparam, lparam);
        if (r) {
            // The default handling must run here even if the procedure claims the message, or the
            // table would keep an entry for a dead window.
            if (msg == WM_NCDESTROY) return DefaultDialogProc(hwnd, *state, msg, wparam, lparam);
            return ResultIsAnswer(msg) ? r : GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
        }
    }
    return DefaultDialogProc(hwnd, *state, msg, wparam, lparam);
}

// The window object behind the dialog class. It keeps no data of its own: both methods look the
// state up by window, and Describe adds nothing before the state is registered or after it is
// erased.
class DialogWindow : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override { return DialogDispatch(Hwnd(), msg, wparam, lparam); }
    void Describe(UiNode& node) const override {
        auto state = DialogStateOf(Hwnd());
        if (!state) return;
        node.props.emplace_back("dialog", state->modal ? "modal" : "modeless");
        node.props.emplace_back("default", std::to_string(state->default_id));
        if (state->message_box) {
            HWND icon = GetDlgItem(Hwnd(), 0x0014);
            if (icon) node.props.emplace_back("icon", SendMessageA(icon, STM_GETICON, 0, 0) ? "1" : "0");
        }
        if (!state->kind.empty()) node.props.emplace_back("kind", state->kind);
    }
};

}  // namespace

// Registers the class once, even if several threads create their first dialog together.
// DLGWINDOWEXTRA reserves the window bytes in which DWLP_MSGRESULT lives.
void EnsureDialogClass() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterControlClass("#32770", Make<DialogWindow>, CS_SAVEBITS | CS_DBLCLKS | CS_GLOBALCLASS, DLGWINDOWEXTRA); });
}

// Returns a shared pointer so that the caller can use the state after the lock is released. Null
// means the window is not a dialog made here, or is already destroyed.
std::shared_ptr<DialogState> DialogStateOf(HWND hwnd) {
    DialogTable& t = Dialogs();
    std::lock_guard guard(t.lock);
    auto it = t.dialogs.find(hwnd);
    return it == t.dialogs.end() ? nullptr : it->second;
}

bool IsDialog(HWND hwnd) { return DialogStateOf(hwnd) != nullptr; }
bool IsMessageBox(HWND hwnd) {
    auto s = DialogStateOf(hwnd);
    return s && s->message_box;
}

// The walk starts at the parent, so a dialog passed in is not its own answer; a dialog nested in
// another gives the outer one.
HWND DialogOf(HWND control) {
    for (HWND h = GetParent(control); h; h = GetParent(h))
        if (IsDialog(h)) return h;
    return nullptr;
}

// Searches depth first: a child is tested before its own children, and those before its next
// sibling. With a duplicate id, the first in that order wins.
HWND FindDescendant(HWND root, int id) {
    for (HWND h = GetWindow(root, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(h) == id) return h;
        if (HWND found = FindDescendant(h, id)) return found;
    }
    return nullptr;
}

// Looks at the direct parent only, so focus moving inside a nested child window leaves the buttons
// as they are.
void DialogFocusChanged(HWND control) {
    HWND dialog = GetParent(control);
    if (dialog && IsDialog(dialog)) UpdateDefaultLook(dialog, control);
}

// Builds a template item in memory for dialogs that have no resource. Position and size are in
// dialog units, as in a parsed template, and are turned into pixels when the control is created.
resources::DialogItem TemplateItem(const char* class_name, const std::string& text, int id, DWORD style, short x,
                                   short y, short cx, short cy) {
    resources::DialogItem item;
    item.window_class.present = true;
    item.window_class.text = AnsiToUtf16(class_name);
    item.title.present = true;
    item.title.text = AnsiToUtf16(text);
    item.id = static_cast<DWORD>(id);
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    return item;
}

// Builds the window, registers its state, creates the controls, sends WM_INITDIALOG and only then
// shows the dialog. Null means failure, or that the dialog procedure destroyed the window during
// initialisation.
HWND CreateDialogFromTemplate(const resources::DialogTemplate& tmpl, HINSTANCE instance, HWND owner, DLGPROC proc,
                              LPARAM param, bool modal, const std::string& kind) {
    RegisterBuiltinClasses();
    EnsureDialogClass();
    DWORD style = tmpl.style;
    std::string class_name = ClassOf(tmpl.window_class);
    // The template gives the size of the client area, so 200 by 100 units start as 300 by 150
    // pixels; AdjustWindowRectEx then adds the frame. The menu is loaded before that because a
    // menu bar adds height.
    RECT rc{0, 0, ToPixelsX(tmpl.cx), ToPixelsY(tmpl.cy)};
    HMENU menu = nullptr;
    if (tmpl.menu.present) {
        menu = tmpl.menu.is_ordinal ? LoadMenuA(instance, MAKEINTRESOURCEA(tmpl.menu.ordinal))
                                    : LoadMenuA(instance, Utf16ToAnsi(tmpl.menu.text).c_str());
    }
    AdjustWindowRectEx(&rc, style, menu != nullptr, tmpl.ex_style);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int x = ToPixelsX(tmpl.x), y = ToPixelsY(tmpl.y);
    if (!(style & WS_CHILD)) {
        // A top-level dialog is centred on the screen if it asks for it or its position is 0,0.
        // Otherwise the position counts from the owner's client area and is converted to screen
        // coordinates; a child dialog keeps coordinates relative to its parent.
        if (style & DS_CENTER || (tmpl.x == 0 && tmpl.y == 0)) {
            x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
            y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
        } else if (owner) {
            POINT p{x, y};
            ClientToScreen(owner, &p);
            x = p.x;
            y = p.y;
        }
    }
    std::string title = Utf16ToAnsi(tmpl.title);
    // Created hidden whatever the template says, so the user does not see the controls appear one
    // by one. The original style is looked at again at the end.
    HWND dialog = CreateWindowExA(tmpl.ex_style, class_name.c_str(), title.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE),
                                  x, y, w, h, owner, nullptr, instance, nullptr);
    if (!dialog) {
        // The menu belongs to no window yet, so it has to be freed here. Once SetMenu has attached
        // it, it goes with the dialog.
        if (menu) DestroyMenu(menu);
        return nullptr;
    }
    auto state = std::make_shared<DialogState>();
    state->proc = proc;
    state->modal = modal;
    state->kind = kind;
    state->message_box = kind == "messagebox";
    {
        DialogTable& t = Dialogs();
        std::lock_guard guard(t.lock);
        // Must happen before the first message below, or WM_SETFONT and WM_INITDIALOG would not
        // reach the dialog procedure.
        t.dialogs[dialog] = state;
    }
    if (menu) SetMenu(dialog, menu);
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const auto& item : tmpl.items) {
        std::string cls = ClassOf(item.window_class);
        std::string text;
        // An ordinal title is a resource number, not text. The control is created with empty text,
        // and a static control gets the icon of that number further down.
        if (item.title.present && !item.title.is_ordinal) text = Utf16ToAnsi(item.title.text);
        HWND control = CreateWindowExA(item.ex_style | WS_EX_NOPARENTNOTIFY, cls.c_str(), text.c_str(),
                                       item.style | WS_CHILD, ToPixelsX(item.x), ToPixelsY(item.y), ToPixelsX(item.cx),
                                       ToPixelsY(item.cy), dialog, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)),
                                       instance, nullptr);
        if (!control) {
            // With DS_NOFAILCREATE the dialog opens without the control. Otherwise destroying the
            // dialog also removes the controls made so far and, through WM_NCDESTROY, the table
            // entry.
            if (tmpl.style & DS_NOFAILCREATE) continue;
            DestroyWindow(dialog);
            return nullptr;
        }
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (item.title.present && item.title.is_ordinal && cls == "Static") {
            HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(item.title.ordinal));
            if (icon) SendMessageA(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
        // If several buttons have the default style, the last one in the template gives the
        // default id.
        if (cls == "Button" && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) state->default_id = static_cast<int>(item.id);
    }
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // A nonzero answer asks for the default focus; zero means the procedure has placed the focus
    // itself. It may also have destroyed the dialog, so the window is checked before it is used.
    if (SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dialog)) {
        // Asked again, because the procedure may have hidden, disabled or added controls during
        // WM_INITDIALOG.
        HWND want = GetNextDlgTabItem(dialog, nullptr, FALSE);
        FocusControl(dialog, want ? want : first);
    }
    if (!IsWindow(dialog)) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

// Runs a message loop until EndDialog marks the state as ended, the window is gone or the pump
// stops. Returns the value given to EndDialog, or -1 if the dialog could not be created.
INT_PTR RunModalDialog(const resources::DialogTemplate& tmpl, HINSTANCE instance, HWND owner, DLGPROC proc, LPARAM param,
                       const std::string& kind) {
    // The owner passed in may be a control inside a window. Its top-level window is what must be
    // disabled to keep the user out.
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (!root) root = owner;
    // Remembers whether this call did the disabling. A window that an outer modal dialog had
    // already disabled must stay so when this one closes.
    bool disabled_owner = root && IsWindowEnabled(root);
    if (disabled_owner) EnableWindow(root, FALSE);
    HWND dialog = CreateDialogFromTemplate(tmpl, instance, root, proc, param, true, kind);
    if (!dialog) {
        if (disabled_owner) EnableWindow(root, TRUE);
        return -1;
    }
    // Held for the whole loop, so ended and result can be read even after the window and its table
    // entry are gone.
    auto state = DialogStateOf(dialog);
    // A dialog that called EndDialog during WM_INITDIALOG is not shown, and the loop below does
    // not run.
    if (!state->ended) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        SetActiveWindow(dialog);
    }
    {
        ModalPump pump;
        MSG msg;
        while (!state->ended && IsWindow(dialog) && pump.Next(&msg)) {
            if (!IsDialogMessageA(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    // The owner is enabled again before the dialog goes, so that it is activated next.
    if (disabled_owner) EnableWindow(root, TRUE);
    if (root) SetActiveWindow(root);
    INT_PTR result = state->result;
    // EndDialog only hides the window and sets the flag. The window is destroyed here, once no
    // message of its loop is being handled.
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

namespace {

// Sets the last error wherever it fails, so the callers only have to return their own failure
// value.
std::optional<resources::DialogTemplate> LoadTemplate(HINSTANCE instance, LPCSTR name) {
    auto res_name = resources::ResName::FromA(name);
    if (!res_name) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), std::nullopt;
    DWORD error = 0;
    const resources::Resource* r = resources::FindInModule(instance, resources::ResName::Id(5), *res_name, std::nullopt, &error);
    if (!r) return SetLastError(error), std::nullopt;
    auto parsed = resources::ParseDialog(r->data);
    if (!parsed) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return parsed;
}

std::optional<resources::DialogTemplate> ReadIndirect(LPCDLGTEMPLATEA tmpl) {
    if (!tmpl) return SetLastError(ERROR_INVALID_PARAMETER), std::nullopt;
    // An in-memory template carries no length: its header and items are read within a
    // generous bound, as the parser checks every field against it.
    auto parsed = resources::ParseDialog({reinterpret_cast<const uint8_t*>(tmpl), 65536});
    if (!parsed) SetLastError(ERROR_INVALID_PARAMETER);
    return parsed;
}

// The controls in tab order that can take the focus. A control's own WS_VISIBLE and
// WS_DISABLED decide, not whether the dialog shows yet: WM_INITDIALOG names the first of them
// while the dialog is still hidden.
std::vector<HWND> TabStops(HWND dialog) {
    user::KeepWindowInfo keep;  // one question to the host for the walk, not two a control
    std::vector<HWND> out;
    for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        DWORD style = StyleOf(h);
        // One comparison checks three bits: WS_TABSTOP and WS_VISIBLE must be set and WS_DISABLED
        // clear.
        if ((style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE)) out.push_back(h);
    }
    return out;
}

// Reads a whole decimal number with optional spaces around it. " -12 " gives -12 if signed, while
// "-1" unsigned, "12a" and an empty text leave ok false. The caller must test ok, because 0 is
// also a valid value.
int ParseInt(const std::string& text, bool is_signed, bool* ok) {
    *ok = false;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (is_signed && i < text.size() && text[i] == '-') negative = true, ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return 0;
    unsigned long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        // Tested after each digit, so v stays within 32 bits before the next multiplication and
        // cannot overflow however long the text is. 4294967295 passes and 4294967296 is refused.
        if (v > 0xFFFFFFFFull) return 0;
        ++i;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size()) return 0;
    if (is_signed) {
        // The negative range reaches one further: -2147483648 is accepted, but 2147483648 is not.
        if ((!negative && v > 0x7FFFFFFFull) || (negative && v > 0x80000000ull)) return 0;
        *ok = true;
        // Negated in 64 bits, because 2147483648 does not fit in an int before the sign is
        // applied.
        return negative ? static_cast<int>(-static_cast<long long>(v)) : static_cast<int>(v);
    }
    *ok = true;
    // A large unsigned value travels as a negative int: 4294967295 comes back as -1, and
    // GetDlgItemInt casts it to UINT again.
    return static_cast<int>(static_cast<unsigned>(v));
}

// The control whose text carries the mnemonic `c` ("&S"), and what pressing it means.
HWND MnemonicTarget(HWND dialog, char c) {
    // Folds ASCII letters only; other characters must match exactly.
    auto upper = [](char x) { return x >= 'a' && x <= 'z' ? static_cast<char>(x - 'a' + 'A') : x; };
    auto children = Children(dialog);
    for (size_t k = 0; k < children.size(); ++k) {
        HWND h = children[k];
        if (!Usable(h)) continue;
        std::string t = WindowText(h);
        // Moves by whole characters as CharLength measures them, and stops before the last byte
        // because a final '&' has no letter after it.
        for (size_t i = 0; i + 1 < t.size(); i += CharLength(t, i)) {
            if (t[i] != '&') continue;
            // A doubled '&' is a literal one. In "Save && &Exit" the pair is stepped over and E is
            // the mnemonic.
            if (t[i + 1] == '&') {
                ++i;
                continue;
            }
            // Only the first mnemonic in a text counts; if it is another letter, the search goes
            // on with the next control.
            if (upper(t[i + 1]) != upper(c)) break;
            if (DlgCode(h) & DLGC_STATIC) {  // a label: the next control takes the focus
                for (size_t j = k + 1; j < children.size(); ++j)
                    if (Usable(children[j]) && !(DlgCode(children[j]) & DLGC_STATIC)) return children[j];
                // A label with no usable control after it ends the search, even if a later control
                // has the same letter.
                return nullptr;
            }
            return h;
        }
    }
    return nullptr;
}

// Moves the focus first and clicks afterwards, because the click may run a command that ends the
// dialog. Controls that are not buttons only take the focus.
void PressMnemonic(HWND dialog, HWND target) {
    LRESULT code = DlgCode(target);
    if (code & DLGC_BUTTON) {
        FocusControl(dialog, target);
        if ((StyleOf(target) & BS_TYPEMASK) != BS_GROUPBOX) SendMessageA(target, BM_CLICK, 0, 0);
    } else {
        FocusControl(dialog, target);
    }
}

}  // namespace

extern "C" {

// Returns -1 both for a template that cannot be loaded and for a dialog that cannot be created.
WINSIM_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    auto tmpl = LoadTemplate(instance, name);
    if (!tmpl) return -1;
    return RunModalDialog(*tmpl, instance, owner, proc, param);
}

WINSIM_API INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA t, HWND owner, DLGPROC proc,
                                                  LPARAM param) {
    auto tmpl = ReadIndirect(t);
    if (!tmpl) return -1;
    return RunModalDialog(*tmpl, instance, owner, proc, param);
}

WINSIM_API HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    auto tmpl = LoadTemplate(instance, name);
    if (!tmpl) return nullptr;
    return CreateDialogFromTemplate(*tmpl, instance, owner, proc, param, false);
}

WINSIM_API HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA t, HWND owner, DLGPROC proc,
                                                  LPARAM param) {
    auto tmpl = ReadIndirect(t);
    if (!tmpl) return nullptr;
    return CreateDialogFromTemplate(*tmpl, instance, owner, proc, param, false);
}

// May be called at any time after the state is registered, even from WM_INITDIALOG. The loop in
// RunModalDialog notices the flag at its next test; a modeless dialog is merely hidden and its
// owner still has to destroy it.
WINSIM_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    auto state = DialogStateOf(dialog);
    if (!state) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    state->ended = true;
    state->result = result;
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

// Uses the same dispatch as the built-in class, so a custom dialog class that forwards its
// messages here has its dialog procedure called first.
WINSIM_API LRESULT WINAPI DefDlgProcA(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DialogDispatch(dialog, msg, wparam, lparam);
}

// A control that is not a tab stop, null included, gives the first stop, or the last if going
// backwards. Without tab stops the control itself comes back, which may be null.
WINSIM_API HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    auto stops = TabStops(dialog);
    if (stops.empty()) return control;
    auto it = std::find(stops.begin(), stops.end(), control);
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    // Wraps round at both ends. Adding n before subtracting keeps the unsigned index from going
    // below zero: with 3 stops, going back from 0 gives (0 + 3 - 1) % 3 = 2.
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

// A group runs from a control with WS_GROUP up to the one before the next WS_GROUP. If no control
// before it has the style, the group starts at the first child.
WINSIM_API HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    auto all = Children(dialog);
    auto it = std::find(all.begin(), all.end(), control);
    if (it == all.end()) return nullptr;
    size_t i = static_cast<size_t>(it - all.begin());
    size_t start = i, end = i;
    while (start > 0 && !(StyleOf(all[start]) & WS_GROUP)) --start;
    end = i + 1;
    while (end < all.size() && !(StyleOf(all[end]) & WS_GROUP)) ++end;
    size_t n = end - start;
    for (size_t step = 1; step <= n; ++step) {
        // Walks round inside the group. With start 2 and n 3, going forward from index 4 gives 2 +
        // (2 + 1) % 3 = 2, and going back from 2 gives 2 + (0 + 3 - 1) % 3 = 4. The last step
        // lands on the control itself.
        size_t k = previous ? start + (i - start + n - step % n) % n : start + (i - start + step) % n;
        if (Usable(all[k]) && !(DlgCode(all[k]) & DLGC_STATIC)) return all[k];
    }
    return control;
}

// TRUE means the message is finished with: it was used for navigation or has been dispatched here.
// The caller's loop must then not dispatch it again; FALSE leaves that to the caller.
WINSIM_API BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg) {
    if (!msg) return FALSE;
    if (FilterLoopMessage(*msg)) return TRUE;
    // Messages for windows outside this dialog are left to the caller, so one loop can serve
    // several modeless dialogs.
    if (!dialog || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    HWND focus = msg->hwnd;
    // The message goes along with the question, so a control can claim this one key and leave
    // others to the dialog.
    LRESULT code = DlgCode(focus, msg);
    switch (msg->message) {
        case WM_KEYDOWN:
            // A control that wants the key gets it through the normal dispatch at the end, with no
            // navigation.
            if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) break;
            switch (msg->wParam) {
                case VK_TAB: {
                    if (code & DLGC_WANTTAB) break;
                    HWND next = GetNextDlgTabItem(dialog, focus, KeyDown(VK_SHIFT));
                    // Into a group of radio buttons, the focus lands on the checked one.
                    if (next && (DlgCode(next) & DLGC_RADIOBUTTON) && !SendMessageA(next, BM_GETCHECK, 0, 0)) {
                        // Goes round the group from the control found until it is back there. If
                        // no radio button is checked, the focus stays on that first choice.
                        for (HWND h = GetNextDlgGroupItem(dialog, next, FALSE); h && h != next;
                             h = GetNextDlgGroupItem(dialog, h, FALSE))
                            if ((DlgCode(h) & DLGC_RADIOBUTTON) && SendMessageA(h, BM_GETCHECK, 0, 0)) {
                                next = h;
                                break;
                            }
                    }
                    FocusControl(dialog, next);
                    return TRUE;
                }
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN: {
                    if (code & DLGC_WANTARROWS) break;
                    bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                    HWND next = GetNextDlgGroupItem(dialog, focus, back);
                    // With no other usable control in the group, nothing moves, but the key is
                    // still used up.
                    if (next && next != focus) {
                        FocusControl(dialog, next);
                        ClickAutoRadio(next);
                    }
                    return TRUE;
                }
                case VK_RETURN: {
                    int id = 0;
                    HWND button = nullptr;
                    // A focused push button answers Enter itself, whatever the default id is. From
                    // another control, Enter goes to the default button.
                    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                        button = focus;
                        id = GetDlgCtrlID(focus);
                    } else {
                        // The answer carries DC_HASDEFID in its high word, so only the low word is
                        // the id.
                        id = LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0));
                        button = GetDlgItem(dialog, id);
                    }
                    if (button && !IsWindowEnabled(button)) {
                        MessageBeep(0);
                        return TRUE;
                    }
                    // Sent even if no control has that id; the dialog procedure then gets the
                    // command with a null control.
                    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
                    return TRUE;
                }
                case VK_F1: {
                    // Help for the control with the focus, as the system gives it.
                    HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(focus), focus,
                                  static_cast<DWORD_PTR>(GetWindowLongA(focus, GWL_ID)), {0, 0}};
                    SendMessageA(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
                    return TRUE;
                }
                case VK_ESCAPE: {
                    HWND cancel = GetDlgItem(dialog, IDCANCEL);
                    // A disabled Cancel button makes Escape do nothing, just as it blocks
                    // WM_CLOSE.
                    if (cancel && !IsWindowEnabled(cancel)) return TRUE;
                    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
                    return TRUE;
                }
                default: break;
            }
            break;
        case WM_CHAR: {
            char c = static_cast<char>(msg->wParam);
            // Tab, Enter and Escape act on WM_KEYDOWN, so their characters are dropped here unless
            // the control has asked for such input.
            if (c == '\t' || c == '\r' || c == 27) {
                if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTCHARS)) break;
                return TRUE;
            }
            // In a control that takes text, a letter is typing. Elsewhere it works as a mnemonic
            // without Alt, and a letter that matches nothing is dropped.
            if (code & DLGC_WANTCHARS) break;
            if (HWND target = MnemonicTarget(dialog, c)) PressMnemonic(dialog, target);
            return TRUE;
        }
        case WM_SYSCHAR:
            // With Alt held, a mnemonic works even from a text control. If none matches, the
            // message is dispatched as usual, which leaves the menu bar its own letters.
            if (HWND target = MnemonicTarget(dialog, static_cast<char>(msg->wParam))) {
                PressMnemonic(dialog, target);
                return TRUE;
            }
            break;
        default: break;
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

WINSIM_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) return SetLastError(ERROR_CONTROL_ID_NOT_FOUND), FALSE;
    return SetWindowTextA(h, text);
}

WINSIM_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) {
        // Leaves an empty string rather than the buffer's old content if the control does not
        // exist.
        if (text && size > 0) text[0] = '\0';
        return SetLastError(ERROR_CONTROL_ID_NOT_FOUND), 0;
    }
    return static_cast<UINT>(GetWindowTextA(h, text, size));
}

WINSIM_API BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
    // The longest result, "-2147483648", takes 12 bytes with its terminator. The same value can
    // print two ways: 0xFFFFFFFF is "-1" signed and "4294967295" unsigned.
    char buf[16];
    if (is_signed) std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
    else std::snprintf(buf, sizeof buf, "%u", value);
    return SetDlgItemTextA(dialog, id, buf);
}

WINSIM_API UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
    char buf[64] = {};
    // Cleared first, so a missing control also reports failure. A caller that passes no flag
    // cannot tell failure from a real 0.
    if (translated) *translated = FALSE;
    HWND h = GetDlgItem(dialog, id);
    if (!h) return 0;
    GetWindowTextA(h, buf, sizeof buf);
    bool ok = false;
    int v = ParseInt(buf, is_signed != 0, &ok);
    if (translated) *translated = ok;
    return ok ? static_cast<UINT>(v) : 0;
}

WINSIM_API BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) return SetLastError(ERROR_CONTROL_ID_NOT_FOUND), FALSE;
    SendMessageA(h, BM_SETCHECK, check, 0);
    return TRUE;
}

WINSIM_API UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
    HWND h = GetDlgItem(dialog, id);
    // A missing control reads as 0, the same as an unchecked one.
    return h ? static_cast<UINT>(SendMessageA(h, BM_GETCHECK, 0, 0)) : 0;
}

// Checks one button and clears the others whose ids lie from first to last; gaps in the ids are
// skipped. If no button in the range has the id to check, they all end up cleared and the result
// is FALSE.
WINSIM_API BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last, int check) {
    bool found = false;
    for (int id = first; id <= last; ++id) {
        HWND h = GetDlgItem(dialog, id);
        if (!h) continue;
        SendMessageA(h, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
        found |= id == check;
    }
    return found ? TRUE : FALSE;
}

WINSIM_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
    HWND h = GetDlgItem(dialog, id);
    return h ? SendMessageA(h, msg, wparam, lparam) : 0;
}

// The horizontal unit is in the low word and the vertical one in the high word.
WINSIM_API LONG WINAPI GetDialogBaseUnits(void) { return MAKELONG(kBaseX, kBaseY); }

// Converts in place from dialog units to pixels: left 4, top 8, right 104, bottom 58 become 6, 12,
// 156 and 87. The window is only checked for existence, as the base units are the same for all
// dialogs here.
WINSIM_API BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
    if (!rect || !IsWindow(dialog)) return FALSE;
    rect->left = ToPixelsX(rect->left);
    rect->right = ToPixelsX(rect->right);
    rect->top = ToPixelsY(rect->top);
    rect->bottom = ToPixelsY(rect->bottom);
    return TRUE;
}

}  // extern "C"
