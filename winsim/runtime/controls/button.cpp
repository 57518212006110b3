// BUTTON and STATIC.
#include "winsim/internal/ui_controls.h"

namespace winsim::ui {
namespace {

// Implements push, check, radio and group-box buttons and the static label as window procedures
// over a shared control base. Messages reach Proc, which updates a few member fields and hands
// what it does not handle to Control::Proc. A mouse press or the space key arms a button and the
// matching release runs Clicked, which settles the check state and then tells the owner; BM_CLICK
// reuses that path by sending the two mouse messages. Describe reports the resulting state as a UI
// node, and RegisterButtonClasses ties both classes to their window class names.
class Button : public Control {
  public:
    using Control::Control;

    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_GETDLGCODE:
                switch (Kind()) {
                    case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
                    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
                    case BS_RADIOBUTTON:
                    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
                    case BS_GROUPBOX: return DLGC_STATIC;
                    default: return DLGC_BUTTON;
                }
            case BM_GETCHECK: return check_;
            case BM_SETCHECK:
                if (IsCheckKind()) {
                    DWORD kind = Kind();
                    bool three = kind == BS_3STATE || kind == BS_AUTO3STATE;
                    // Two-state kinds cannot hold the indeterminate value, so BST_INDETERMINATE
                    // (2) sent to a BS_AUTOCHECKBOX is stored as BST_CHECKED (1). For radio kinds
                    // the next line overrides this result: a nonzero wparam means checked.
                    check_ = wparam == BST_INDETERMINATE && !three ? BST_CHECKED : static_cast<int>(wparam & 3);
                    if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) check_ = wparam ? BST_CHECKED : 0;
                }
                return 0;
            case BM_GETSTATE: return check_ | (pushed_ ? BST_PUSHED : 0) | (focused_ ? BST_FOCUS : 0);
            case BM_SETSTATE: pushed_ = wparam != 0; return 0;
            case BM_SETSTYLE: {
                // The low word, where the button kind and the BS_ flags live, is replaced; the WS_
                // bits in the high word must survive, since CheckInGroup reads WS_GROUP from them.
                DWORD style = (Style() & ~0xFFFFu) | (static_cast<DWORD>(wparam) & 0xFFFF);
                SetWindowLongA(Hwnd(), GWL_STYLE, static_cast<LONG>(style));
                return 0;
            }
            case BM_SETIMAGE: {
                HANDLE previous = image_;
                image_ = reinterpret_cast<HANDLE>(lparam);
                return reinterpret_cast<LRESULT>(previous);
            }
            case BM_GETIMAGE: return reinterpret_cast<LRESULT>(image_);
            case BM_CLICK:
                if (!IsWindowEnabled(Hwnd())) return 0;
                SendMessageA(Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
                SendMessageA(Hwnd(), WM_LBUTTONUP, 0, 0);
                return 0;
            case WM_ERASEBKGND:
                // A group box lies over other controls: it erases nothing.
                if (Kind() == BS_GROUPBOX) return 1;
                return Control::Proc(msg, wparam, lparam);
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                if (Kind() == BS_GROUPBOX) return 0;
                // Focus is taken before the press is recorded, because focus messages can run code
                // that changes the state, and WM_KILLFOCUS clears pushed_.
                if (GetFocus() != Hwnd()) SetFocus(Hwnd());
                SetCapture(Hwnd());
                captured_ = true;
                pushed_ = true;
                if (msg == WM_LBUTTONDBLCLK && (Style() & BS_NOTIFY)) Command(BN_DOUBLECLICKED);
                return 0;
            case WM_LBUTTONUP: {
                if (!captured_) return 0;
                // captured_ and pushed_ are cleared before ReleaseCapture and Clicked, so an owner
                // that sends messages back from its handler finds the button at rest.
                captured_ = false;
                bool was_pushed = pushed_;
                pushed_ = false;
                ReleaseCapture();
                RECT rc{};
                GetClientRect(Hwnd(), &rc);
                int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
                bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
                // An empty client rectangle has no inside, so a width of 0 counts as a hit;
                // BM_CLICK, which sends the point (0, 0), then still works on a button without a
                // size.
                if (was_pushed && (inside || rc.right == 0)) Clicked();
                return 0;
            }
            case WM_KEYDOWN:
                if (wparam == VK_SPACE && Kind() != BS_GROUPBOX) pushed_ = true;
                return 0;
            case WM_KEYUP:
                if (wparam == VK_SPACE && pushed_) {
                    pushed_ = false;
                    Clicked();
                }
                return 0;
            case WM_SETFOCUS:
                focused_ = true;
                if (Style() & BS_NOTIFY) Command(BN_SETFOCUS);
                return 0;
            case WM_KILLFOCUS:
                focused_ = false;
                // Losing the focus cancels a press in progress: the later key or mouse release
                // finds pushed_ false and does not click.
                pushed_ = false;
                if (Style() & BS_NOTIFY) Command(BN_KILLFOCUS);
                return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }

    void Describe(UiNode& node) const override {
        if (IsCheckKind()) node.checked = check_;
        if (Kind() == BS_DEFPUSHBUTTON) node.props.emplace_back("default", "1");
        if (pushed_) node.props.emplace_back("pushed", "1");
    }

  private:
    DWORD Kind() const { return Style() & BS_TYPEMASK; }
    bool IsCheckKind() const {
        DWORD k = Kind();
        return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_RADIOBUTTON || k == BS_3STATE ||
               k == BS_AUTO3STATE || k == BS_AUTORADIOBUTTON;
    }

    // The check state changes before BN_CLICKED goes out, so an owner that asks with BM_GETCHECK
    // in its handler reads the new value. Kinds without AUTO in their name keep their state and
    // leave the change to the owner.
    void Clicked() {
        switch (Kind()) {
            case BS_AUTOCHECKBOX: check_ = check_ ? 0 : BST_CHECKED; break;
            case BS_AUTO3STATE: check_ = (check_ + 1) % 3; break;
            case BS_AUTORADIOBUTTON: CheckInGroup(); break;
            default: break;
        }
        Command(BN_CLICKED);
    }

    // An automatic radio button checks itself and clears the other automatic radio buttons
    // of its group (the siblings from the WS_GROUP item before it to the next WS_GROUP item).
    void CheckInGroup() {
        HWND parent = Parent();
        HWND first = Hwnd();
        for (HWND h = Hwnd(); h; h = GetWindow(h, GW_HWNDPREV)) {
            first = h;
            if (GetWindowLongA(h, GWL_STYLE) & WS_GROUP) break;
        }
        for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
            // The first item may carry WS_GROUP itself, as the start of this group, so the test
            // passes over it; a later item with the style starts the next group.
            if (h != first && (GetWindowLongA(h, GWL_STYLE) & WS_GROUP)) break;
            if (h == Hwnd()) continue;
            DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
            if ((style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && ControlOf(h))
                SendMessageA(h, BM_SETCHECK, BST_UNCHECKED, 0);
        }
        (void)parent;
        check_ = BST_CHECKED;
    }

    int check_ = 0;
    bool pushed_ = false;
    bool focused_ = false;
    bool captured_ = false;
    HANDLE image_ = nullptr;
};

class Static : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_GETDLGCODE: return DLGC_STATIC;
            case STM_SETICON:
            case STM_SETIMAGE: {
                HANDLE previous = image_;
                // STM_SETICON passes its handle in wparam and STM_SETIMAGE in lparam. Both fill
                // the same slot, and the previous handle goes back to the sender because nothing
                // here destroys it.
                image_ = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wparam : static_cast<WPARAM>(lparam));
                return reinterpret_cast<LRESULT>(previous);
            }
            case STM_GETICON:
            case STM_GETIMAGE: return reinterpret_cast<LRESULT>(image_);
            case WM_LBUTTONDOWN:
                if (Style() & SS_NOTIFY) Command(STN_CLICKED);
                return 0;
            case WM_LBUTTONDBLCLK:
                if (Style() & SS_NOTIFY) Command(STN_DBLCLK);
                return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
    void Describe(UiNode& node) const override {
        if (image_) node.props.emplace_back("image", "1");
    }

  private:
    HANDLE image_ = nullptr;
};

}  // namespace

void RegisterButtonClasses() {
    RegisterControlClass("Button", Make<Button>);
    RegisterControlClass("Static", Make<Static>);
}

}  // namespace winsim::ui
