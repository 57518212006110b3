// The common controls other than the list view: toolbar, tooltips, tab, status bar,
// progress bar, up-down, trackbar, date-time picker, IP address; image lists.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "winsim/internal/text.h"
#include "winsim/internal/ui_controls.h"

namespace winsim::ui {

// Implements the toolbar, tooltip, tab, status bar, progress, up-down, trackbar, date-time and IP
// address controls, plus the image list functions. Window messages enter a control's Proc, which
// changes its member state, and actions of the user are reported to the owner through
// notifications, commands or scroll messages. Describe exposes that state as a UI node, while
// Select turns a request into posted mouse or key messages that come back through Proc like real
// input. Image lists stand apart: their handles are keys into one map guarded by a mutex. Window
// classes must be registered before a control is created, which the exported creation functions
// see to.
void RegisterListViewClasses();

namespace {

// Copies at most size - 1 characters and then a terminator, and returns the count without the
// terminator. With a buffer of 4, "hello" becomes "hel" and the result is 3. A null buffer or a
// size of 0 writes nothing and returns 0.
LRESULT CopyOut(const std::string& text, char* out, size_t size) {
    if (!out || size == 0) return 0;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

// ------------------------------------------------------------------------------ tooltips
struct Tool {
    // hwnd and id together identify a tool in the delete, update and text messages. hwnd is also
    // the window that receives the tool's notifications.
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT flags = 0;
    RECT rect{};
    std::string text;
    // Set when the text is to be requested from hwnd at the moment the tip is shown; text is then
    // kept empty.
    bool callback = false;
    HINSTANCE hinst = nullptr;
};

// Keeps a list of tools and shows one tip at a time. It sees the mouse through TTM_RELAYEVENT: the
// window that holds the tools forwards its mouse messages, Hover finds the tool under the point,
// and Show or Pop changes what is visible. The text of the tip is the window text of this control.
class ToolTips : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case TTM_ADDTOOLA: {
                auto* ti = reinterpret_cast<const TOOLINFOA*>(lparam);
                if (!ti) return FALSE;
                Tool t;
                Apply(t, *ti);
                // Tools are appended without a check for an existing pair of hwnd and id, so a
                // sender that registers again must first send TTM_DELTOOLA, as
                // Toolbar::RegisterTools does.
                tools_.push_back(t);
                return TRUE;
            }
            case TTM_DELTOOLA: {
                auto* ti = reinterpret_cast<const TOOLINFOA*>(lparam);
                if (ti) std::erase_if(tools_, [&](const Tool& t) { return t.hwnd == ti->hwnd && t.id == ti->uId; });
                return 0;
            }
            case TTM_UPDATETIPTEXTA:
            case TTM_SETTOOLINFOA:
            case TTM_NEWTOOLRECTA: {
                auto* ti = reinterpret_cast<const TOOLINFOA*>(lparam);
                if (!ti) return 0;
                for (auto& t : tools_)
                    if (t.hwnd == ti->hwnd && t.id == ti->uId) {
                        // A moved tool gets its new rectangle here and keeps its text, flags and
                        // callback mark.
                        if (msg == TTM_NEWTOOLRECTA) t.rect = ti->rect;
                        else Apply(t, *ti);
                    }
                return 0;
            }
            case TTM_GETTEXTA: {
                auto* ti = reinterpret_cast<TOOLINFOA*>(lparam);
                if (!ti || !ti->lpszText) return 0;
                // The message carries no buffer size, so the copy is held to 80 bytes: 79
                // characters and the terminator.
                for (auto& t : tools_)
                    if (t.hwnd == ti->hwnd && t.id == ti->uId) CopyOut(t.text, ti->lpszText, 80);
                return 0;
            }
            case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(tools_.size());
            case TTM_ACTIVATE: active_ = wparam != 0; if (!active_) Pop(); return 0;
            case TTM_POP: Pop(); return 0;
            case TTM_SETDELAYTIME:
            case TTM_SETMAXTIPWIDTH: return 0;
            case TTM_RELAYEVENT: {
                auto* m = reinterpret_cast<const MSG*>(lparam);
                if (!m) return 0;
                // The point stays in the client coordinates of the window the message was meant
                // for, which is the system the tool rectangles use. A button press hides the tip
                // instead.
                if (m->message == WM_MOUSEMOVE) Hover(m->hwnd, {GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)});
                else if (m->message == WM_LBUTTONDOWN || m->message == WM_RBUTTONDOWN) Pop();
                return 0;
            }
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
    void Describe(UiNode& node) const override {
        node.props.emplace_back("tools", std::to_string(tools_.size()));
        if (shown_ >= 0) node.props.emplace_back("tool", std::to_string(tools_[static_cast<size_t>(shown_)].id));
    }
    // Shows the tip of the tool under a point of a window (the tooltip asks for its text).
    void Hover(HWND over, POINT at) {
        if (!active_) return;
        // The first matching tool in order of registration wins, so among overlapping rectangles
        // the older entry hides the later one.
        for (size_t i = 0; i < tools_.size(); ++i) {
            const Tool& t = tools_[i];
            // With TTF_IDISHWND the id is itself a window handle and the whole window counts as
            // the tool. Otherwise the rectangle decides, with left and top inside and right and
            // bottom outside, so adjoining tools do not both match on their shared edge.
            bool hit = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) == over
                                                : t.hwnd == over && at.x >= t.rect.left && at.x < t.rect.right &&
                                                      at.y >= t.rect.top && at.y < t.rect.bottom;
            if (!hit) continue;
            // Moving about within the same tool leaves the tip alone; without this each mouse move
            // would ask the owner for the text again and repeat TTN_SHOW.
            if (static_cast<int>(i) == shown_) return;
            Show(static_cast<int>(i));
            return;
        }
        Pop();
    }
    std::string CurrentText() const { return shown_ >= 0 ? WindowText(Hwnd()) : std::string(); }

  private:
    // Copies the caller's description into a tool. lpszText has several forms: the callback
    // marker, a real string, or a string resource id when the value fits in 16 bits. A null
    // pointer leaves the stored text as it was.
    void Apply(Tool& t, const TOOLINFOA& ti) {
        t.hwnd = ti.hwnd;
        t.id = ti.uId;
        t.flags = ti.uFlags;
        t.rect = ti.rect;
        t.hinst = ti.hinst;
        t.callback = ti.lpszText == LPSTR_TEXTCALLBACKA;
        // The callback marker is tested first because, read as a number, it lies above 0xFFFF too
        // and would otherwise be followed as a string pointer.
        if (t.callback) t.text.clear();
        else if (ti.lpszText && reinterpret_cast<ULONG_PTR>(ti.lpszText) > 0xFFFF) t.text = ti.lpszText;
        else if (ti.lpszText) {
            char buf[256] = {};
            LoadStringA(ti.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(ti.lpszText)), buf, sizeof buf);
            t.text = buf;
        }
    }
    // Finds the text, puts it into the window, shows the window without activating it and then
    // reports TTN_SHOW. The index must be valid for tools_; Hover passes one from its own loop.
    void Show(int i) {
        Tool& t = tools_[static_cast<size_t>(i)];
        std::string text = t.text;
        if (t.callback) {
            // The structure starts zeroed, so an owner that does not answer leaves both lpszText
            // and szText empty and the tip gets an empty text.
            NMTTDISPINFOA info{};
            info.hdr.hwndFrom = Hwnd();
            info.hdr.idFrom = t.id;
            info.hdr.code = TTN_NEEDTEXTA;
            info.uFlags = t.flags;
            SendMessageA(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
            // The owner can answer with a resource id and its module, with a pointer to its own
            // string, or by filling szText.
            if (info.lpszText && reinterpret_cast<ULONG_PTR>(info.lpszText) <= 0xFFFF) {
                char buf[256] = {};
                LoadStringA(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)), buf, sizeof buf);
                text = buf;
            } else if (info.lpszText) {
                text = info.lpszText;
            } else {
                // szText may be filled to its last byte without a terminator, so the length is
                // bounded by the array.
                text.assign(info.szText, strnlen(info.szText, sizeof info.szText));
            }
        }
        shown_ = i;
        SetWindowTextA(Hwnd(), text.c_str());
        ShowWindow(Hwnd(), SW_SHOWNA);
        NMHDR hdr{Hwnd(), t.id, TTN_SHOW};
        SendMessageA(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&hdr));
    }
    void Pop() {
        if (shown_ < 0) return;
        Tool& t = tools_[static_cast<size_t>(shown_)];
        // The index is cleared before any message is sent, so a Pop that a handler causes in turn
        // returns at once and TTN_POP is not repeated.
        shown_ = -1;
        ShowWindow(Hwnd(), SW_HIDE);
        NMHDR hdr{Hwnd(), t.id, TTN_POP};
        SendMessageA(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&hdr));
    }

    std::vector<Tool> tools_;
    // Index into tools_ of the tip on screen, or -1 when there is none.
    int shown_ = -1;
    bool active_ = true;
};

// ------------------------------------------------------------------------------- toolbar
struct TbButton {
    TBBUTTON b{};
    std::string text;
};

// Holds the buttons, their strings and their image strips, and turns clicks into WM_COMMAND for
// notify_. Most button messages name a button by command id, while insertion, deletion,
// TB_GETBUTTON and TB_GETITEMRECT use its position. Rect is the single source of the layout: hit
// testing, tooltips and simulated clicks are built on it.
class Toolbar : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_CREATE:
                notify_ = Parent();
                // The tooltip window is created with the toolbar as its owner, but it stays
                // without tools until buttons are added and RegisterTools runs.
                if (Style() & TBSTYLE_TOOLTIPS) {
                    tips_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, "", WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                            Hwnd(), nullptr, nullptr, nullptr);
                }
                Dock();
                return 0;
            case WM_SIZE: Dock(); return 0;
            case WM_DESTROY:
                // The tooltip window may already be gone, so the handle is tested first. A window
                // handed over by TB_SETTOOLTIPS is destroyed here as well.
                if (tips_ && IsWindow(tips_)) DestroyWindow(tips_);
                return 0;
            case TB_BUTTONSTRUCTSIZE: return 0;
            case TB_SETBUTTONSIZE: button_cx_ = std::max(1, static_cast<int>(LOWORD(lparam))); button_cy_ = HIWORD(lparam); return TRUE;
            case TB_SETBITMAPSIZE:
                bitmap_cx_ = std::max(1, static_cast<int>(LOWORD(lparam)));
                bitmap_cy_ = std::max(1, static_cast<int>(HIWORD(lparam)));
                return TRUE;
            case TB_AUTOSIZE: Dock(); return 0;
            case TB_SETPARENT: {
                // This redirects commands and notifications to another window; Dock goes on
                // measuring against the window's actual parent.
                HWND previous = notify_;
                notify_ = reinterpret_cast<HWND>(wparam);
                return reinterpret_cast<LRESULT>(previous);
            }
            case TB_GETTOOLTIPS: return reinterpret_cast<LRESULT>(tips_);
            case TB_SETTOOLTIPS: tips_ = reinterpret_cast<HWND>(wparam); RegisterTools(); return 0;
            case TB_ADDBITMAP: {
                // Image numbers run on across strips. After strips of 8 and 5 images, their first
                // numbers are 0 and 8 and the next strip starts at 13. The count grows even when
                // no strip is stored, so the numbers already given out to the caller stay right.
                int first = bitmaps_;
                bitmaps_ += static_cast<int>(wparam);
                // The strip is kept for painting: a resource of the module named, or a bitmap.
                if (const auto* add = reinterpret_cast<const TBADDBITMAP*>(lparam)) {
                    HBITMAP strip = add->hInst ? LoadBitmapA(add->hInst, MAKEINTRESOURCEA(add->nID))
                                               : reinterpret_cast<HBITMAP>(add->nID);
                    // The last member records whether the bitmap was loaded here. WM_NCDESTROY
                    // deletes such strips and leaves a bitmap supplied by the caller alone.
                    if (strip) strips_.push_back({strip, first, static_cast<int>(wparam), add->hInst != nullptr});
                }
                return first;
            }
            case WM_NCDESTROY:
                for (const auto& strip : strips_)
                    if (strip.owned) DeleteObject(strip.bitmap);
                strips_.clear();
                return Control::Proc(msg, wparam, lparam);
            case TB_ADDSTRINGA: {
                // The index of the first new string is the result; buttons refer to their text by
                // such an index.
                int first = static_cast<int>(strings_.size());
                if (!wparam && lparam) {  // a list of strings ended by an empty one
                    for (const char* p = reinterpret_cast<const char*>(lparam); *p; p += std::strlen(p) + 1) strings_.push_back(p);
                } else if (wparam) {
                    char buf[512] = {};
                    LoadStringA(reinterpret_cast<HINSTANCE>(wparam), static_cast<UINT>(lparam), buf, sizeof buf);
                    // A resource string lists its entries separated by its first character.
                    if (buf[0]) {
                        char sep = buf[0];
                        // The leading character is dropped and then ends each entry: "|Cut|Copy|"
                        // yields "Cut" and "Copy". A last entry without a closing separator is
                        // kept by the test after the loop.
                        std::string all(buf + 1), part;
                        for (char c : all) {
                            if (c == sep) strings_.push_back(part), part.clear();
                            else part += c;
                        }
                        if (!part.empty()) strings_.push_back(part);
                    }
                }
                return first;
            }
            case TB_ADDBUTTONSA:
            case TB_INSERTBUTTONA: {
                auto* list = reinterpret_cast<const TBBUTTON*>(lparam);
                if (!list) return FALSE;
                size_t count = msg == TB_ADDBUTTONSA ? wparam : 1;
                // Adding appends the whole array, while inserting takes one button and a position,
                // which is cut to the end of the list when it is too large.
                size_t at = msg == TB_ADDBUTTONSA ? buttons_.size() : std::min<size_t>(wparam, buttons_.size());
                for (size_t i = 0; i < count; ++i) {
                    // iString has two meanings. A value above 0xFFFF is a pointer to the text; a
                    // smaller one is an index into strings_. A negative or unknown index leaves
                    // the button without text. The text is copied into the entry, so strings added
                    // later do not change it.
                    TbButton b{list[i], {}};
                    if (list[i].iString > 0xFFFF)
                        b.text = reinterpret_cast<const char*>(list[i].iString);
                    else if (list[i].iString >= 0 && static_cast<size_t>(list[i].iString) < strings_.size())
                        b.text = strings_[static_cast<size_t>(list[i].iString)];
                    buttons_.insert(buttons_.begin() + static_cast<long>(at + i), b);
                }
                // A new button can shift those after it, so the tool rectangles are worked out
                // again.
                RegisterTools();
                return TRUE;
            }
            case TB_DELETEBUTTON:
                if (wparam >= buttons_.size()) return FALSE;
                buttons_.erase(buttons_.begin() + static_cast<long>(wparam));
                RegisterTools();
                return TRUE;
            case TB_GETBUTTON:
                if (wparam >= buttons_.size() || !lparam) return FALSE;
                *reinterpret_cast<TBBUTTON*>(lparam) = buttons_[wparam].b;
                return TRUE;
            case TB_BUTTONCOUNT: return static_cast<LRESULT>(buttons_.size());
            case TB_COMMANDTOINDEX: return Index(static_cast<int>(wparam));
            case TB_GETITEMRECT: {
                if (wparam >= buttons_.size() || !lparam) return FALSE;
                *reinterpret_cast<RECT*>(lparam) = Rect(static_cast<int>(wparam));
                return TRUE;
            }
            // These four messages address a button by command id, and an unknown id returns FALSE
            // without a change.
            case TB_ENABLEBUTTON: return SetBit(static_cast<int>(wparam), TBSTATE_ENABLED, LOWORD(lparam) != 0);
            case TB_CHECKBUTTON: return SetBit(static_cast<int>(wparam), TBSTATE_CHECKED, LOWORD(lparam) != 0);
            case TB_PRESSBUTTON: return SetBit(static_cast<int>(wparam), TBSTATE_PRESSED, LOWORD(lparam) != 0);
            case TB_HIDEBUTTON: return SetBit(static_cast<int>(wparam), TBSTATE_HIDDEN, LOWORD(lparam) != 0);
            case TB_ISBUTTONENABLED: return Bit(static_cast<int>(wparam), TBSTATE_ENABLED);
            case TB_ISBUTTONCHECKED: return Bit(static_cast<int>(wparam), TBSTATE_CHECKED);
            case TB_ISBUTTONPRESSED: return Bit(static_cast<int>(wparam), TBSTATE_PRESSED);
            case TB_ISBUTTONHIDDEN: return Bit(static_cast<int>(wparam), TBSTATE_HIDDEN);
            case TB_SETSTATE: {
                int i = Index(static_cast<int>(wparam));
                if (i < 0) return FALSE;
                buttons_[static_cast<size_t>(i)].b.fsState = static_cast<BYTE>(LOWORD(lparam));
                return TRUE;
            }
            case TB_GETSTATE: {
                int i = Index(static_cast<int>(wparam));
                return i < 0 ? -1 : buttons_[static_cast<size_t>(i)].b.fsState;
            }
            case TB_SETIMAGELIST: {
                HIMAGELIST previous = images_;
                images_ = reinterpret_cast<HIMAGELIST>(lparam);
                return reinterpret_cast<LRESULT>(previous);
            }
            case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(images_);
            case kToolbarImageMessage: {  // painting: the strip holding image wparam and its place
                // Finds the strip whose range of numbers holds the image and gives the image's
                // place within it. With strips starting at 0 and 8 and images 16 by 15, image 9 is
                // the second of its strip and lies at left 16, right 32, bottom 15.
                for (const auto& strip : strips_)
                    if (static_cast<int>(wparam) >= strip.first && static_cast<int>(wparam) < strip.first + strip.count) {
                        if (lparam)
                            *reinterpret_cast<RECT*>(lparam) = RECT{(static_cast<int>(wparam) - strip.first) * bitmap_cx_, 0,
                                                                    (static_cast<int>(wparam) - strip.first + 1) * bitmap_cx_,
                                                                    bitmap_cy_};
                        return reinterpret_cast<LRESULT>(strip.bitmap);
                    }
                return 0;
            }
            case TB_SETEXTENDEDSTYLE: {
                DWORD previous = ex_;
                ex_ = static_cast<DWORD>(lparam);
                return previous;
            }
            case TB_GETEXTENDEDSTYLE: return ex_;
            case WM_NOTIFY: {
                // The tooltips ask the toolbar; the toolbar's owner answers.
                auto* hdr = reinterpret_cast<NMHDR*>(lparam);
                // The notification structure is passed on by pointer, so the text the owner writes
                // into it is what the tooltip reads when the call returns.
                if (hdr && hdr->hwndFrom == tips_) return SendMessageA(notify_, WM_NOTIFY, wparam, lparam);
                return 0;
            }
            case WM_MOUSEMOVE: {
                // The tooltip gets no mouse messages of this window by itself, so the toolbar
                // wraps them in an MSG and relays them.
                if (tips_) {
                    MSG m{Hwnd(), msg, wparam, lparam, 0, {}};
                    SendMessageA(tips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
                }
                return 0;
            }
            case WM_LBUTTONDOWN: {
                if (tips_) {
                    MSG m{Hwnd(), msg, wparam, lparam, 0, {}};
                    SendMessageA(tips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
                }
                int i = At({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
                if (i < 0) return 0;
                TBBUTTON& b = buttons_[static_cast<size_t>(i)].b;
                // A disabled button or a separator takes no press and no capture, so the release
                // that follows finds pressed_ at -1 and does nothing.
                if (!(b.fsState & TBSTATE_ENABLED) || (b.fsStyle & TBSTYLE_SEP)) return 0;
                b.fsState |= TBSTATE_PRESSED;
                // The index is remembered and the mouse captured, so the release arrives here even
                // when it happens outside the toolbar.
                pressed_ = i;
                SetCapture(Hwnd());
                return 0;
            }
            case WM_LBUTTONUP: {
                if (pressed_ < 0) return 0;
                ReleaseCapture();
                int i = At({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
                TBBUTTON& b = buttons_[static_cast<size_t>(pressed_)].b;
                b.fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
                int was = pressed_;
                pressed_ = -1;
                // Releasing over another button or outside the toolbar cancels the click, though
                // the pressed state has already been cleared.
                if (i != was) return 0;
                // The check state is settled before WM_COMMAND is sent, so an owner that asks with
                // TB_ISBUTTONCHECKED in its handler gets the new state. A plain check button
                // toggles; one with the group style is set and clears its neighbours.
                if (b.fsStyle & TBSTYLE_CHECK) {
                    if ((b.fsStyle & TBSTYLE_GROUP) == TBSTYLE_GROUP) CheckInGroup(i);
                    else b.fsState ^= TBSTATE_CHECKED;
                }
                SendMessageA(notify_, WM_COMMAND, MAKEWPARAM(b.idCommand, BN_CLICKED), reinterpret_cast<LPARAM>(Hwnd()));
                return 0;
            }
            default: return Control::Proc(msg, wparam, lparam);
        }
    }

    void Describe(UiNode& node) const override {
        for (const auto& tb : buttons_) {
            UiItem item;
            item.separator = (tb.b.fsStyle & TBSTYLE_SEP) != 0;
            item.id = tb.b.idCommand;
            item.text = tb.text;
            item.enabled = (tb.b.fsState & TBSTATE_ENABLED) != 0;
            item.checked = (tb.b.fsState & TBSTATE_CHECKED) != 0;
            item.selected = (tb.b.fsState & TBSTATE_PRESSED) != 0;
            if (tb.b.fsState & TBSTATE_HIDDEN) item.cells.push_back("hidden");
            node.items.push_back(item);
        }
        // The cast yields null when the tooltip handle does not belong to a ToolTips control, and
        // the tip is then left out of the description.
        if (auto* tips = dynamic_cast<ToolTips*>(ControlOf(tips_))) {
            std::string tip = tips->CurrentText();
            if (IsWindowVisible(tips_)) node.props.emplace_back("tip", tip);
        }
    }

    // Gives the middle of the button with this command id. Command 0 is refused, which also
    // catches the 0 that Select gets from text that is not a number.
    bool ClickPoint(int command, POINT* point) const override {
        int i = Index(command);
        if (i < 0 || command == 0) return false;
        RECT rc = Rect(i);
        *point = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        return true;
    }

    // Selecting a button of a toolbar is pointing at it: its tooltip comes up.
    bool Select(std::string_view item, std::string* error) override {
        POINT at{};
        int command = std::atoi(std::string(item).c_str());
        if (!ClickPoint(command, &at)) {
            *error = "no toolbar button " + std::string(item);
            return false;
        }
        // The move is posted, so the tip appears when the message is dispatched, not by the time
        // this returns.
        PostMessageA(Hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        return true;
    }

  private:
    // Finds the position of a command id, or -1. Separators are passed over whatever id they
    // carry, and of several buttons with the same id the first one counts.
    int Index(int command) const {
        for (size_t i = 0; i < buttons_.size(); ++i)
            if (buttons_[i].b.idCommand == command && !(buttons_[i].b.fsStyle & TBSTYLE_SEP)) return static_cast<int>(i);
        return -1;
    }
    // Across the top of the parent's client area, as high as a button row (CCS_TOP).
    void Dock() const {
        // Either style means that the owner places the toolbar, so it is not moved or resized
        // here.
        if (Style() & (CCS_NOPARENTALIGN | CCS_NORESIZE)) return;
        RECT pc{};
        if (!GetClientRect(Parent(), &pc)) return;
        // The row gets 6 pixels more than a button; with the default height of 22 the toolbar is
        // 28 high.
        SetWindowPos(Hwnd(), nullptr, 0, 0, pc.right, button_cy_ + 6, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Adds up the widths of the visible entries before the index: 8 for a separator, button_cx_
    // for the rest. With the default sizes, a button after one button and one separator starts at
    // 24 + 8 = 32 and covers 32 to 56 across and 2 to 24 down. The index must be valid.
    RECT Rect(int index) const {
        int x = 0;
        for (int i = 0; i < index; ++i) {
            const TBBUTTON& b = buttons_[static_cast<size_t>(i)].b;
            if (b.fsState & TBSTATE_HIDDEN) continue;
            x += (b.fsStyle & TBSTYLE_SEP) ? 8 : button_cx_;
        }
        const TBBUTTON& b = buttons_[static_cast<size_t>(index)].b;
        return RECT{x, 2, x + ((b.fsStyle & TBSTYLE_SEP) ? 8 : button_cx_), 2 + button_cy_};
    }
    // Returns the position under a point, or -1. Hidden entries are skipped, but separators are
    // reported, so the press handler has to rule them out.
    int At(POINT p) const {
        for (size_t i = 0; i < buttons_.size(); ++i) {
            if (buttons_[i].b.fsState & TBSTATE_HIDDEN) continue;
            RECT rc = Rect(static_cast<int>(i));
            if (p.x >= rc.left && p.x < rc.right && p.y >= rc.top && p.y < rc.bottom) return static_cast<int>(i);
        }
        return -1;
    }
    LRESULT SetBit(int command, BYTE bit, bool on) {
        int i = Index(command);
        if (i < 0) return FALSE;
        BYTE& s = buttons_[static_cast<size_t>(i)].b.fsState;
        s = on ? static_cast<BYTE>(s | bit) : static_cast<BYTE>(s & ~bit);
        return TRUE;
    }
    LRESULT Bit(int command, BYTE bit) const {
        int i = Index(command);
        return i >= 0 && (buttons_[static_cast<size_t>(i)].b.fsState & bit) ? TRUE : FALSE;
    }
    // The group is the unbroken run of neighbours that have both the check and the group style; a
    // separator or plain button on either side ends it. The button at i is checked and the rest of
    // the run is cleared.
    void CheckInGroup(int i) {
        int first = i, last = i;
        while (first > 0 && (buttons_[static_cast<size_t>(first - 1)].b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) --first;
        while (last + 1 < static_cast<int>(buttons_.size()) &&
               (buttons_[static_cast<size_t>(last + 1)].b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP)
            ++last;
        for (int k = first; k <= last; ++k) {
            BYTE& s = buttons_[static_cast<size_t>(k)].b.fsState;
            s = k == i ? static_cast<BYTE>(s | TBSTATE_CHECKED) : static_cast<BYTE>(s & ~TBSTATE_CHECKED);
        }
    }
    // Removes and adds the tool of each button, so a command id keeps one entry with a current
    // rectangle. The text is left as a callback, which makes the tooltip ask when it shows;
    // WM_NOTIFY passes that request to the owner.
    void RegisterTools() {
        if (!tips_) return;
        for (size_t i = 0; i < buttons_.size(); ++i) {
            const TBBUTTON& b = buttons_[i].b;
            if (b.fsStyle & TBSTYLE_SEP) continue;
            TOOLINFOA ti{};
            ti.cbSize = sizeof ti;
            ti.hwnd = Hwnd();
            ti.uId = static_cast<UINT_PTR>(b.idCommand);
            ti.rect = Rect(static_cast<int>(i));
            ti.lpszText = LPSTR_TEXTCALLBACKA;
            SendMessageA(tips_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
            SendMessageA(tips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
        }
    }

    std::vector<TbButton> buttons_;
    std::vector<std::string> strings_;
    HWND tips_ = nullptr;
    // Receives WM_COMMAND and the forwarded tooltip notifications; it is the parent until
    // TB_SETPARENT changes it.
    HWND notify_ = nullptr;
    HIMAGELIST images_ = nullptr;
    DWORD ex_ = 0;
    // Total of the images announced by TB_ADDBITMAP, which is also the number the next strip
    // starts at.
    int bitmaps_ = 0;
    int button_cx_ = 24, button_cy_ = 22;
    int bitmap_cx_ = 16, bitmap_cy_ = 15;
    struct Strip {
        HBITMAP bitmap;
        int first, count;
        bool owned;
    };
    std::vector<Strip> strips_;
    // Position of the button held down by the mouse, or -1.
    int pressed_ = -1;
};

// ----------------------------------------------------------------------------- tab control
struct Tab {
    std::string text;
    LPARAM param = 0;
    int image = -1;
};

// Keeps the tabs and the selected index. Clicks, arrow keys and TCM_SETCURFOCUS go through
// UserSelect, which asks and informs the owner; TCM_SETCURSEL changes the index without a
// notification.
class TabControl : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_GETDLGCODE: return DLGC_WANTARROWS;
            case TCM_INSERTITEMA: {
                auto* t = reinterpret_cast<const TCITEMA*>(lparam);
                if (!t) return -1;
                Tab tab;
                Apply(tab, *t);
                size_t at = std::min<size_t>(wparam, tabs_.size());
                tabs_.insert(tabs_.begin() + static_cast<long>(at), tab);
                // The first tab becomes the selection without a notification. Later, a tab
                // inserted at or before the selection moves the index along with it, so the same
                // tab stays selected: with index 1, an insertion at 0 gives 2.
                if (cur_ < 0) cur_ = 0;
                else if (static_cast<int>(at) <= cur_ && tabs_.size() > 1) ++cur_;
                return static_cast<LRESULT>(at);
            }
            case TCM_SETITEMA:
                if (wparam >= tabs_.size() || !lparam) return FALSE;
                Apply(tabs_[wparam], *reinterpret_cast<const TCITEMA*>(lparam));
                return TRUE;
            case TCM_GETITEMA: {
                auto* t = reinterpret_cast<TCITEMA*>(lparam);
                if (wparam >= tabs_.size() || !t) return FALSE;
                // A negative buffer length is raised to 0, which makes CopyOut write nothing;
                // converted directly to size_t it would become a huge length.
                if ((t->mask & TCIF_TEXT) && t->pszText) CopyOut(tabs_[wparam].text, t->pszText, static_cast<size_t>(std::max(0, t->cchTextMax)));
                if (t->mask & TCIF_PARAM) t->lParam = tabs_[wparam].param;
                if (t->mask & TCIF_IMAGE) t->iImage = tabs_[wparam].image;
                return TRUE;
            }
            case TCM_DELETEITEM:
                if (wparam >= tabs_.size()) return FALSE;
                tabs_.erase(tabs_.begin() + static_cast<long>(wparam));
                // Deleting the sole remaining tab gives 0 - 1 = -1, the value for no selection.
                if (cur_ >= static_cast<int>(tabs_.size())) cur_ = static_cast<int>(tabs_.size()) - 1;
                return TRUE;
            case TCM_DELETEALLITEMS: tabs_.clear(); cur_ = -1; return TRUE;
            case TCM_GETITEMCOUNT: return static_cast<LRESULT>(tabs_.size());
            case TCM_GETCURSEL: return cur_;
            case TCM_SETCURSEL: {
                if (wparam >= tabs_.size()) return -1;
                int previous = cur_;
                cur_ = static_cast<int>(wparam);
                return previous;
            }
            case TCM_GETCURFOCUS: return cur_;
            case TCM_SETCURFOCUS: if (wparam < tabs_.size()) UserSelect(static_cast<int>(wparam)); return 0;
            case TCM_GETITEMRECT:
                if (wparam >= tabs_.size() || !lparam) return FALSE;
                *reinterpret_cast<RECT*>(lparam) = TabRect(static_cast<int>(wparam));
                return TRUE;
            case TCM_ADJUSTRECT: {
                auto* rc = reinterpret_cast<RECT*>(lparam);
                if (!rc) return 0;
                // A nonzero wparam turns a display area into the window rectangle around it, and
                // zero does the reverse with the same margins. A window of 0, 0, 200, 100 has the
                // display area 4, 22, 196, 96.
                if (wparam) {
                    rc->top -= 22; rc->left -= 4; rc->right += 4; rc->bottom += 4;
                } else {
                    rc->top += 22; rc->left += 4; rc->right -= 4; rc->bottom -= 4;
                }
                return 0;
            }
            case TCM_SETIMAGELIST: {
                HIMAGELIST previous = images_;
                images_ = reinterpret_cast<HIMAGELIST>(lparam);
                return reinterpret_cast<LRESULT>(previous);
            }
            case TCM_GETIMAGELIST: return reinterpret_cast<LRESULT>(images_);
            case WM_LBUTTONDOWN: {
                if (!(Style() & TCS_FOCUSNEVER) && GetFocus() != Hwnd()) SetFocus(Hwnd());
                POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                for (size_t i = 0; i < tabs_.size(); ++i) {
                    RECT rc = TabRect(static_cast<int>(i));
                    if (p.x >= rc.left && p.x < rc.right && p.y >= rc.top && p.y < rc.bottom) {
                        UserSelect(static_cast<int>(i));
                        break;
                    }
                }
                return 0;
            }
            case WM_KEYDOWN:
                // The arrows stop at the first and last tab and do not wrap around.
                if (wparam == VK_LEFT && cur_ > 0) UserSelect(cur_ - 1);
                if (wparam == VK_RIGHT && cur_ + 1 < static_cast<int>(tabs_.size())) UserSelect(cur_ + 1);
                return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
    void Describe(UiNode& node) const override {
        for (size_t i = 0; i < tabs_.size(); ++i) {
            UiItem item;
            item.text = tabs_[i].text;
            item.selected = static_cast<int>(i) == cur_;
            node.items.push_back(item);
        }
        node.props.emplace_back("selected", std::to_string(cur_));
    }
    bool Select(std::string_view item, std::string* error) override {
        std::vector<std::string> texts;
        for (const auto& t : tabs_) texts.push_back(t.text);
        int i = FindEntry(texts, item);
        if (i < 0) {
            *error = "no tab \"" + std::string(item) + "\"";
            return false;
        }
        RECT rc = TabRect(i);
        // The click is aimed with the same TabRect that the mouse handler tests, so it hits the
        // chosen tab. Being posted, it changes the selection later, and the owner can still refuse
        // it.
        PostMouse(WM_LBUTTONDOWN, WM_LBUTTONUP, {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
        return true;
    }

  private:
    // Copies the members named in the mask, so TCM_SETITEMA can change one property and keep the
    // others.
    void Apply(Tab& tab, const TCITEMA& t) {
        if ((t.mask & TCIF_TEXT) && t.pszText) tab.text = t.pszText;
        if (t.mask & TCIF_PARAM) tab.param = t.lParam;
        if (t.mask & TCIF_IMAGE) tab.image = t.iImage;
    }
    // Widths are estimated at 6 pixels a character plus 12, starting at 2. A first tab "General"
    // with 7 characters is 54 wide and covers 2 to 56, and the next one starts at 56. The index
    // must be valid.
    RECT TabRect(int index) const {
        int x = 2;
        for (int i = 0; i < index; ++i) x += 12 + static_cast<int>(tabs_[static_cast<size_t>(i)].text.size()) * 6;
        return RECT{x, 2, x + 12 + static_cast<int>(tabs_[static_cast<size_t>(index)].text.size()) * 6, 22};
    }
    void UserSelect(int i) {
        if (i == cur_) return;
        NMHDR hdr{};
        // A nonzero answer to TCN_SELCHANGING refuses the change, and TCN_SELCHANGE is then not
        // sent.
        if (Notify(&hdr, TCN_SELCHANGING)) return;
        // The owner still finds the old index during the first notification and the new one during
        // the second, which lets it hide one page and show the other.
        cur_ = i;
        NMHDR done{};
        Notify(&done, TCN_SELCHANGE);
    }

    std::vector<Tab> tabs_;
    int cur_ = -1;
    HIMAGELIST images_ = nullptr;
};

// ------------------------------------------------------------------------------ status bar
class StatusBar : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_NCCREATE: {
                auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
                // The title given at creation becomes the text of part 0. Values up to 0xFFFF are
                // not string pointers and must not be read as such.
                if (cs->lpszName && reinterpret_cast<ULONG_PTR>(cs->lpszName) > 0xFFFF) texts_[0] = cs->lpszName;
                return Control::Proc(msg, wparam, lparam);
            }
            case WM_CREATE:
            case WM_SIZE: Dock(); return 0;
            case SB_SETPARTS: {
                // The limit of 256 matches the size of texts_, which Describe indexes by part
                // number.
                if (wparam == 0 || wparam > 256 || !lparam) return FALSE;
                auto* edges = reinterpret_cast<const int*>(lparam);
                parts_.assign(edges, edges + wparam);
                return TRUE;
            }
            case SB_GETPARTS: {
                if (lparam)
                    for (size_t i = 0; i < std::min<size_t>(wparam, parts_.size()); ++i) reinterpret_cast<int*>(lparam)[i] = parts_[i];
                return static_cast<LRESULT>(parts_.size());
            }
            case SB_SETTEXTA: {
                // The low byte of wparam is the part and the high byte of the low word holds the
                // drawing flags. With SBT_OWNERDRAW, lparam belongs to the owner and need not
                // point to text, so an empty string is stored.
                int part = static_cast<int>(wparam & 0xFF);
                texts_[part] = lparam && !(wparam & SBT_OWNERDRAW) ? reinterpret_cast<const char*>(lparam) : "";
                flags_[part] = static_cast<int>(wparam & 0xFF00);
                // Part 0 doubles as the window text. Calling the base procedure directly avoids a
                // second pass through this control's own WM_SETTEXT.
                if (part == 0) Control::Proc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(texts_[0].c_str()));
                return TRUE;
            }
            case SB_GETTEXTA: {
                int part = static_cast<int>(wparam & 0xFF);
                const std::string& t = texts_[part];
                // The message has no buffer size; the caller must have room for the length that
                // SB_GETTEXTLENGTHA reports plus the terminator.
                if (lparam) std::memcpy(reinterpret_cast<char*>(lparam), t.c_str(), t.size() + 1);
                return MAKELRESULT(t.size(), flags_[part]);
            }
            case SB_GETTEXTLENGTHA: {
                int part = static_cast<int>(wparam & 0xFF);
                return MAKELRESULT(texts_[part].size(), flags_[part]);
            }
            case WM_SETTEXT:
                texts_[0] = lparam ? reinterpret_cast<const char*>(lparam) : "";
                return Control::Proc(msg, wparam, lparam);
            case SB_SIMPLE: simple_ = wparam != 0; return 0;
            case SB_SETMINHEIGHT:
            case SB_SETICON: return TRUE;
            case SB_GETRECT: {
                auto* rc = reinterpret_cast<RECT*>(lparam);
                if (!rc || wparam >= std::max<size_t>(parts_.size(), 1)) return FALSE;
                RECT client{};
                GetClientRect(Hwnd(), &client);
                // parts_ holds right edges, so a part begins where the one before it ends, and an
                // edge of -1 reaches to the end of the client area. With edges 100 and -1 in a bar
                // 300 wide, part 1 covers 100 to 300.
                int left = wparam ? parts_[wparam - 1] : 0;
                int right = parts_.empty() || parts_[wparam] == -1 ? client.right : parts_[wparam];
                *rc = RECT{left, 2, right, client.bottom};
                return TRUE;
            }
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
    // Along the bottom of the parent's client area (the default CCS_BOTTOM).
    void Dock() const {
        if (Style() & (CCS_NOPARENTALIGN | CCS_NORESIZE)) return;
        RECT pc{};
        if (!GetClientRect(Parent(), &pc)) return;
        // Places the bar kHeight above the lower edge: in a client area 300 high its top is at
        // 280.
        SetWindowPos(Hwnd(), nullptr, 0, pc.bottom - kHeight, pc.right, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    static constexpr int kHeight = 20;
    void Describe(UiNode& node) const override {
        // In simple mode the parts are not listed; the one text shown is that of SB_SIMPLEID, and
        // the texts of the parts are kept for when the mode ends.
        if (simple_) {
            UiItem item;
            item.text = texts_[SB_SIMPLEID];
            node.items.push_back(item);
            node.props.emplace_back("simple", "1");
            return;
        }
        size_t n = std::max<size_t>(parts_.size(), 1);
        for (size_t i = 0; i < n; ++i) {
            UiItem item;
            item.text = texts_[i];
            node.items.push_back(item);
        }
    }

  private:
    std::vector<int> parts_{-1};
    // One slot for every value of a byte, so a part number masked with 0xFF is a valid index here
    // and in flags_.
    std::string texts_[256];
    int flags_[256] = {};
    bool simple_ = false;
};

// ---------------------------------------------------------------------------- progress bar
class Progress : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case PBM_SETRANGE: {
                // The old limits are packed into two 16-bit halves, so limits set through
                // PBM_SETRANGE32 that need more bits come back cut. PBM_GETRANGE with a PBRANGE
                // gives them in full.
                LRESULT previous = MAKELRESULT(min_, max_);
                SetRange(LOWORD(lparam), HIWORD(lparam));
                return previous;
            }
            case PBM_SETRANGE32: {
                LRESULT previous = MAKELRESULT(min_, max_);
                SetRange(static_cast<int>(wparam), static_cast<int>(lparam));
                return previous;
            }
            case PBM_GETRANGE: {
                if (lparam) *reinterpret_cast<PBRANGE*>(lparam) = {min_, max_};
                return wparam ? min_ : max_;
            }
            case PBM_SETPOS: {
                int previous = pos_;
                pos_ = Clamp(static_cast<int>(wparam));
                return previous;
            }
            case PBM_DELTAPOS: {
                int previous = pos_;
                // wparam is read as a signed number, so a negative delta moves the bar back, down
                // to the minimum.
                pos_ = Clamp(pos_ + static_cast<int>(wparam));
                return previous;
            }
            case PBM_SETSTEP: {
                int previous = step_;
                step_ = static_cast<int>(wparam);
                return previous;
            }
            case PBM_STEPIT: {
                int previous = pos_;
                int next = pos_ + step_;
                // The excess carries over to the start: in the range 0 to 100, position 95 with a
                // step of 10 reaches 105 and becomes 0 + 5 = 5. Going below the minimum does not
                // wrap; Clamp stops it there.
                if (next > max_) next = min_ + (next - max_);  // past the end it starts over
                pos_ = Clamp(next);
                return previous;
            }
            case PBM_GETPOS: return pos_;
            case PBM_SETBARCOLOR:
            case CCM_SETBKCOLOR: return static_cast<LRESULT>(CLR_DEFAULT);
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
    void Describe(UiNode& node) const override {
        node.props.emplace_back("pos", std::to_string(pos_));
        node.props.emplace_back("range", std::to_string(min_) + ".." + std::to_string(max_));
    }

  private:
    void SetRange(int low, int high) {
        min_ = low;
        max_ = high;
        // The position is brought into the new limits at once, so PBM_GETPOS does not report a
        // value outside the range.
        pos_ = Clamp(pos_);
    }
    // std::clamp requires the lower limit not to exceed the upper one, so with a reversed range
    // the value passes through unchanged.
    int Clamp(int v) const { return min_ <= max_ ? std::clamp(v, min_, max_) : v; }
    int min_ = 0, max_ = 100, pos_ = 0, step_ = 10;
};

// -------------------------------------------------------------------------------- up-down
class UpDown : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_CREATE:
                // The automatic buddy is the window just before this one in the sibling order, so
                // it has to exist when the up-down is created.
                if (Style() & UDS_AUTOBUDDY) buddy_ = GetWindow(Hwnd(), GW_HWNDPREV);
                return 0;
            case UDM_SETRANGE: {
                // The upper limit sits in the low word and the lower one in the high word, and
                // both are signed. A range of 0 to 100 arrives as MAKELPARAM(100, 0).
                max_ = static_cast<short>(LOWORD(lparam));
                min_ = static_cast<short>(HIWORD(lparam));
                return 0;
            }
            case UDM_GETRANGE: return MAKELRESULT(static_cast<WORD>(max_), static_cast<WORD>(min_));
            case UDM_SETRANGE32: min_ = static_cast<int>(wparam); max_ = static_cast<int>(lparam); return 0;
            case UDM_GETRANGE32:
                if (wparam) *reinterpret_cast<int*>(wparam) = min_;
                if (lparam) *reinterpret_cast<int*>(lparam) = max_;
                return 0;
            case UDM_SETPOS: {
                int previous = pos_;
                SetPos(static_cast<short>(LOWORD(lparam)));
                return previous;
            }
            case UDM_SETPOS32: {
                int previous = pos_;
                SetPos(static_cast<int>(lparam));
                return previous;
            }
            case UDM_GETPOS: {
                // The buddy is read first so that a number the user typed counts. When its text is
                // not a usable number, the high word is 1 and the low word is the last good
                // position.
                bool error = !ReadBuddy();
                return MAKELRESULT(static_cast<WORD>(pos_), error ? 1 : 0);
            }
            case UDM_GETPOS32: {
                bool error = !ReadBuddy();
                if (lparam) *reinterpret_cast<BOOL*>(lparam) = error;
                return pos_;
            }
            case UDM_SETBUDDY: {
                HWND previous = buddy_;
                buddy_ = reinterpret_cast<HWND>(wparam);
                return reinterpret_cast<LRESULT>(previous);
            }
            case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(buddy_);
            case UDM_SETBASE: {
                int previous = base_;
                // Other bases are refused with 0 and the current base stays.
                if (wparam != 10 && wparam != 16) return 0;
                base_ = static_cast<int>(wparam);
                return previous;
            }
            case UDM_GETBASE: return base_;
            case UDM_SETACCEL: {
                if (wparam == 0 || !lparam) return FALSE;
                const auto* given = reinterpret_cast<const UDACCEL*>(lparam);
                accel_.assign(given, given + wparam);
                return TRUE;
            }
            case UDM_GETACCEL: {
                // The count held; as many as the caller's array has room for (wparam) are copied.
                if (lparam)
                    std::copy_n(accel_.begin(), std::min<size_t>(wparam, accel_.size()), reinterpret_cast<UDACCEL*>(lparam));
                return static_cast<LRESULT>(accel_.size());
            }
            case WM_LBUTTONDOWN: {
                RECT rc{};
                GetClientRect(Hwnd(), &rc);
                bool horizontal = (Style() & UDS_HORZ) != 0;
                // A vertical control counts its upper half as up and a horizontal one its right
                // half. PartPoint aims at the middles of the same halves.
                bool up = horizontal ? GET_X_LPARAM(lparam) >= rc.right / 2 : GET_Y_LPARAM(lparam) < rc.bottom / 2;
                // A single click moves by the first acceleration's increment.
                int step = accel_.empty() ? 1 : static_cast<int>(accel_.front().nInc);
                Step(up ? +step : -step);
                pressed_ = true;
                SetCapture(Hwnd());
                return 0;
            }
            case WM_LBUTTONUP:
                if (!pressed_) return 0;
                pressed_ = false;
                ReleaseCapture();
                // The release ends the scroll for the owner even if the step itself was refused or
                // changed nothing.
                Scroll(SB_ENDSCROLL);
                return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
    void Describe(UiNode& node) const override {
        node.props.emplace_back("pos", std::to_string(pos_));
        node.props.emplace_back("range", std::to_string(min_) + ".." + std::to_string(max_));
        if (buddy_) node.props.emplace_back("buddy", std::to_string(GetDlgCtrlID(buddy_)));
    }
    // A value: the clicks on the arrows that reach it.
    bool Select(std::string_view item, std::string* error) override {
        char* end = nullptr;
        std::string text(item);
        long want = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a number; strtol stops at the first character it cannot use, and
        // *end then is not the terminator.
        if (text.empty() || *end) {
            *error = "not a number: " + text;
            return false;
        }
        int lo = std::min(min_, max_), hi = std::max(min_, max_);
        if (want < lo || want > hi) {
            *error = "outside the range " + std::to_string(min_) + ".." + std::to_string(max_);
            return false;
        }
        // The clicks will start from what the buddy shows, so the distance has to be measured from
        // there too.
        ReadBuddy();
        long delta = want - pos_;
        // The up arrow moves toward max_, which in a reversed range means smaller numbers. With
        // min_ 100 and max_ 0, going from 0 to 5 leads away from max_, so the down arrow is
        // clicked.
        bool toward_max = (delta > 0) == (max_ > min_);
        POINT up{}, down{};
        PartPoint("up", &up);
        PartPoint("down", &down);
        // Must use the same increment as WM_LBUTTONDOWN, since the number of clicks is derived
        // from it. With the starting increment of 1 there is one click per unit of distance.
        long step = accel_.empty() ? 1 : std::max(1L, std::labs(static_cast<long>(accel_.front().nInc)));
        for (long i = 0; i < (std::labs(delta) + step - 1) / step; ++i)
            PostMouse(WM_LBUTTONDOWN, WM_LBUTTONUP, toward_max ? up : down);
        return true;
    }
    // The middle of the up arrow (the right one of a horizontal control) or of the down arrow.
    bool PartPoint(std::string_view part, POINT* point) const override {
        if (part != "up" && part != "down") return false;
        RECT rc{};
        GetClientRect(Hwnd(), &rc);
        bool up = part == "up";
        if (Style() & UDS_HORZ) *point = POINT{up ? rc.right * 3 / 4 : rc.right / 4, rc.bottom / 2};
        else *point = POINT{rc.right / 2, up ? rc.bottom / 4 : rc.bottom * 3 / 4};
        if (rc.bottom == 0) *point = up ? POINT{1, 0} : POINT{1, 1};
        return true;
    }

  private:
    void SetPos(int v) {
        // The limits are sorted first because a reversed range is legal here and std::clamp needs
        // them in order.
        int lo = std::min(min_, max_), hi = std::max(min_, max_);
        pos_ = std::clamp(v, lo, hi);
        WriteBuddy();
    }
    // Takes the position from the buddy's text. Without a buddy or without UDS_SETBUDDYINT, pos_
    // is the reference and the result is true. Text that is empty, not a number or outside the
    // range gives false and leaves pos_ unchanged.
    bool ReadBuddy() {
        if (!buddy_ || !(Style() & UDS_SETBUDDYINT)) return true;
        std::string t = WindowText(buddy_);
        std::string digits;
        // The thousands separators that WriteBuddy inserts have to go before parsing: "1,234" is
        // read as 1234. In base 16, strtol accepts the 0x prefix written there.
        for (char c : t)
            if (c != ',') digits += c;
        char* end = nullptr;
        long v = std::strtol(digits.c_str(), &end, base_);
        if (digits.empty() || *end) return false;
        int lo = std::min(min_, max_), hi = std::max(min_, max_);
        if (v < lo || v > hi) return false;
        pos_ = static_cast<int>(v);
        return true;
    }
    void WriteBuddy() {
        if (!buddy_ || !(Style() & UDS_SETBUDDYINT)) return;
        char buf[32];
        if (base_ == 16) std::snprintf(buf, sizeof buf, "0x%X", pos_);
        else std::snprintf(buf, sizeof buf, "%d", pos_);
        std::string text = buf;
        if (base_ == 10 && !(Style() & UDS_NOTHOUSANDS)) {
            bool negative = pos_ < 0;
            std::string digits = negative ? text.substr(1) : text, grouped;
            for (size_t i = 0; i < digits.size(); ++i) {
                // A comma goes in where the digits left are a multiple of three. For 1234567 that
                // is at index 1 with 6 left and at index 4 with 3 left, giving 1,234,567. The
                // minus sign is set aside beforehand so it is not counted as a digit.
                if (i && (digits.size() - i) % 3 == 0) grouped += ',';
                grouped += digits[i];
            }
            text = (negative ? "-" : "") + grouped;
        }
        SetWindowTextA(buddy_, text.c_str());
    }
    // Handles one arrow click, where a positive direction means the up arrow. The owner is asked
    // before anything changes; if the position moves, the buddy is written and the parent gets a
    // scroll message.
    void Step(int direction) {
        ReadBuddy();
        // Up leads toward max_, so the sign turns around when the range is reversed.
        int delta = max_ >= min_ ? direction : -direction;
        NMUPDOWN nm{};
        nm.iPos = pos_;
        nm.iDelta = delta;
        if (Notify(&nm.hdr, UDN_DELTAPOS)) return;  // the owner refused the change
        int lo = std::min(min_, max_), hi = std::max(min_, max_);
        // The delta is read back from the structure because the owner may have changed it while
        // handling UDN_DELTAPOS.
        int next = pos_ + nm.iDelta;
        // With UDS_WRAP, passing one limit lands exactly on the other: in 0 to 100, position 100
        // plus 1 becomes 0. Without it the position stays at the limit, and no scroll message
        // follows if it was already there.
        if (next > hi) next = (Style() & UDS_WRAP) ? lo : hi;
        if (next < lo) next = (Style() & UDS_WRAP) ? hi : lo;
        if (next == pos_) return;
        pos_ = next;
        WriteBuddy();
        Scroll(SB_THUMBPOSITION);
    }
    void Scroll(int code) {
        UINT msg = (Style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
        // The scroll message has room for the low 16 bits of the position; for larger values the
        // parent has to ask with UDM_GETPOS32.
        SendMessageA(Parent(), msg, MAKEWPARAM(code, static_cast<WORD>(pos_)), reinterpret_cast<LPARAM>(Hwnd()));
    }
    // The starting range is reversed, so until a range is set the up arrow makes the number
    // smaller.
    int min_ = 100, max_ = 0, pos_ = 0, base_ = 10;
    std::vector<UDACCEL> accel_{{0, 1}, {2, 5}, {5, 20}};  // the accelerations a new control has
    HWND buddy_ = nullptr;
    bool pressed_ = false;
};

// ------------------------------------------------------------------------------- trackbar
class Trackbar : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_GETDLGCODE: return DLGC_WANTARROWS;
            case TBM_GETPOS: return pos_;
            case TBM_SETPOS: pos_ = Clamp(static_cast<int>(lparam)); return 0;
            case TBM_SETRANGE:
                // Here the low word is the minimum and the high word the maximum, the opposite of
                // UDM_SETRANGE above.
                min_ = static_cast<short>(LOWORD(lparam));
                max_ = static_cast<short>(HIWORD(lparam));
                pos_ = Clamp(pos_);
                return 0;
            case TBM_SETRANGEMIN: min_ = static_cast<int>(lparam); pos_ = Clamp(pos_); return 0;
            case TBM_SETRANGEMAX: max_ = static_cast<int>(lparam); pos_ = Clamp(pos_); return 0;
            case TBM_GETRANGEMIN: return min_;
            case TBM_GETRANGEMAX: return max_;
            case TBM_SETPAGESIZE: { int p = page_; page_ = static_cast<int>(lparam); return p; }
            case TBM_GETPAGESIZE: return page_;
            case TBM_SETLINESIZE: { int p = line_; line_ = static_cast<int>(lparam); return p; }
            case TBM_GETLINESIZE: return line_;
            case TBM_SETTICFREQ:
            case TBM_CLEARTICS: return 0;
            case TBM_SETTIC: return TRUE;
            case TBM_GETTIC: return -1;
            // A click takes the focus but does not move the position; Select relies on this when
            // it clicks before sending keys.
            case WM_LBUTTONDOWN: if (GetFocus() != Hwnd()) SetFocus(Hwnd()); return 0;
            case WM_KEYDOWN:
                switch (wparam) {
                    case VK_LEFT:
                    // Left and up lower the value by a line, and page up by a page. The target may
                    // overshoot because Move clamps it, and the parent gets its message even when
                    // the position stays the same.
                    case VK_UP: Move(pos_ - line_, TB_LINEUP); break;
                    case VK_RIGHT:
                    case VK_DOWN: Move(pos_ + line_, TB_LINEDOWN); break;
                    case VK_PRIOR: Move(pos_ - page_, TB_PAGEUP); break;
                    case VK_NEXT: Move(pos_ + page_, TB_PAGEDOWN); break;
                    case VK_HOME: Move(min_, TB_TOP); break;
                    case VK_END: Move(max_, TB_BOTTOM); break;
                    default: break;
                }
                return 0;
            case WM_KEYUP:
                if (wparam == VK_LEFT || wparam == VK_RIGHT || wparam == VK_UP || wparam == VK_DOWN || wparam == VK_PRIOR ||
                    wparam == VK_NEXT || wparam == VK_HOME || wparam == VK_END)
                    Scroll(TB_ENDTRACK);
                return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
    void Describe(UiNode& node) const override {
        node.props.emplace_back("pos", std::to_string(pos_));
        node.props.emplace_back("range", std::to_string(min_) + ".." + std::to_string(max_));
    }
    // A value: focus, then the keys that reach it.
    bool Select(std::string_view item, std::string* error) override {
        std::string text(item);
        char* end = nullptr;
        long want = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end || want < min_ || want > max_) {
            *error = "not a value of the range " + std::to_string(min_) + ".." + std::to_string(max_) + ": " + text;
            return false;
        }
        PostMouse(WM_LBUTTONDOWN, WM_LBUTTONUP, {2, 2});
        auto key = [&](UINT vk) {
            PostMessageA(Hwnd(), WM_KEYDOWN, vk, 1);
            PostMessageA(Hwnd(), WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
        };
        // The ends take a single key whatever the line size is. Other values need a whole number
        // of line steps from the current position: with a line of 5, going from 0 to 12 is refused
        // because 12 % 5 is 2.
        if (want == min_) return key(VK_HOME), true;
        if (want == max_) return key(VK_END), true;
        if (line_ <= 0 || (want - pos_) % line_ != 0) {
            *error = "the value cannot be reached in steps of " + std::to_string(line_);
            return false;
        }
        long steps = (want - pos_) / line_;
        for (long i = 0; i < std::labs(steps); ++i) key(steps > 0 ? VK_RIGHT : VK_LEFT);
        return true;
    }

  private:
    // Sorting the limits keeps std::clamp valid when the minimum has been set above the maximum,
    // as can happen between TBM_SETRANGEMIN and TBM_SETRANGEMAX.
    int Clamp(int v) const { return std::clamp(v, std::min(min_, max_), std::max(min_, max_)); }
    void Move(int to, int code) {
        // The new position is stored before the parent hears of it, since Scroll sends 0 as the
        // position and the parent has to ask with TBM_GETPOS.
        pos_ = Clamp(to);
        Scroll(code);
    }
    void Scroll(int code) {
        UINT msg = (Style() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
        SendMessageA(Parent(), msg, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(Hwnd()));
    }
    int min_ = 0, max_ = 100, pos_ = 0, line_ = 1, page_ = 20;
};

// ------------------------------------------------------------------------ date-time picker
struct Field {
    char kind;  // 'y', 'M', 'd', 'H', 'h', 'm', 's'
    int width;  // digits typed before the field is complete
};

// Leap years are those divisible by 4 but not by 100, unless also by 400: February has 29 days in
// 2024 and 2000 and 28 in 1900. A month outside 1 to 12 gives 31.
int DaysIn(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

// The month is checked before the day because DaysIn depends on it. The day of the week and the
// milliseconds are not examined.
bool ValidTime(const SYSTEMTIME& st) {
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysIn(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60;
}

// Holds one SYSTEMTIME and a format string. Fields works out the editable numbers in the format,
// typing or the arrow keys change the one at field_ through Set, and Refresh writes the window
// text anew. Both parsers must read the format the same way, or the edited fields would not match
// the text on display.
class DateTime : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_CREATE: {
                std::time_t now = std::time(nullptr);
                std::tm tm{};
                localtime_r(&now, &tm);
                // A tm counts years from 1900 and months from 0, so both are shifted. SYSTEMTIME
                // has the day of the week ahead of the day of the month, which fixes the order of
                // these values.
                st_ = SYSTEMTIME{static_cast<WORD>(tm.tm_year + 1900), static_cast<WORD>(tm.tm_mon + 1), static_cast<WORD>(tm.tm_wday),
                                 static_cast<WORD>(tm.tm_mday), static_cast<WORD>(tm.tm_hour), static_cast<WORD>(tm.tm_min),
                                 static_cast<WORD>(tm.tm_sec), 0};
                Refresh();
                return 0;
            }
            case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
            case DTM_GETSYSTEMTIME:
                // In the none state the caller's structure is left untouched.
                if (none_) return GDT_NONE;
                if (lparam) *reinterpret_cast<SYSTEMTIME*>(lparam) = st_;
                return GDT_VALID;
            case DTM_SETSYSTEMTIME:
                if (wparam == GDT_NONE) {
                    // The none state is open to pickers with DTS_SHOWNONE; elsewhere the request
                    // fails and the time stays.
                    if (!(Style() & DTS_SHOWNONE)) return FALSE;
                    none_ = true;
                    Refresh();
                    return TRUE;
                }
                // An invalid date, such as 30 February, is refused as a whole and the previous
                // time stays.
                if (!lparam || !ValidTime(*reinterpret_cast<const SYSTEMTIME*>(lparam))) return FALSE;
                st_ = *reinterpret_cast<const SYSTEMTIME*>(lparam);
                none_ = false;
                Refresh();
                return TRUE;
            case DTM_SETFORMATA:
                // A null or empty format brings back the default that belongs to the window style.
                format_ = lparam ? reinterpret_cast<const char*>(lparam) : "";
                Refresh();
                return TRUE;
            case DTM_SETRANGE:
            case DTM_GETRANGE: return msg == DTM_SETRANGE ? TRUE : 0;
            case WM_LBUTTONDOWN:
                if (GetFocus() != Hwnd()) SetFocus(Hwnd());
                // A click goes to the first field wherever it lands and drops a half-typed number.
                // Select depends on this to start typing from a known place.
                field_ = 0;
                typed_.clear();
                return 0;
            case WM_KEYDOWN: {
                auto fields = Fields();
                if (fields.empty()) return 0;
                if (wparam == VK_RIGHT) Advance(fields, +1);
                else if (wparam == VK_LEFT) Advance(fields, -1);
                else if (wparam == VK_UP || wparam == VK_DOWN) Bump(fields[static_cast<size_t>(field_)].kind, wparam == VK_UP ? 1 : -1);
                return 0;
            }
            case WM_CHAR: {
                auto fields = Fields();
                char c = static_cast<char>(wparam);
                if (fields.empty() || c < '0' || c > '9') return 0;
                typed_ += c;
                const Field& f = fields[static_cast<size_t>(field_)];
                // Digits gather until the field is full. In a two-digit month, "0" waits and "03"
                // sets March and moves on to the next field. In the last field, Advance stays
                // where it is and just empties typed_.
                if (static_cast<int>(typed_.size()) >= f.width) {
                    Set(f.kind, std::atoi(typed_.c_str()));
                    Advance(fields, +1);
                }
                return 0;
            }
            // A number not yet complete is dropped when the focus leaves, so the field keeps its
            // former value.
            case WM_KILLFOCUS: typed_.clear(); return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
    void Describe(UiNode& node) const override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", st_.wYear, st_.wMonth, st_.wDay, st_.wHour,
                      st_.wMinute, st_.wSecond);
        node.props.emplace_back("time", none_ ? "none" : buf);
        node.props.emplace_back("field", std::to_string(field_));
    }
    // A date or time as the fields read ("2025/03/31", "13:05:00"): typed field by field.
    bool Select(std::string_view item, std::string* error) override {
        auto fields = Fields();
        std::vector<std::string> numbers;
        std::string current;
        for (char c : item) {
            // Whatever is not a digit separates numbers, so "2025/03/31" gives three. Their count
            // must equal the number of fields in the format, as they are typed in order.
            if (c >= '0' && c <= '9') current += c;
            else if (!current.empty()) numbers.push_back(current), current.clear();
        }
        if (!current.empty()) numbers.push_back(current);
        if (numbers.size() != fields.size()) {
            *error = "the format has " + std::to_string(fields.size()) + " fields";
            return false;
        }
        PostMouse(WM_LBUTTONDOWN, WM_LBUTTONUP, {4, 4});
        for (size_t i = 0; i < fields.size(); ++i) {
            // Short numbers are padded with zeros to the field's width, because a field takes
            // effect once it is full: "3" is typed as "03".
            std::string digits = numbers[i];
            while (static_cast<int>(digits.size()) < fields[i].width) digits = "0" + digits;
            for (char c : digits) PostMessageA(Hwnd(), WM_CHAR, static_cast<unsigned char>(c), 1);
        }
        return true;
    }

  private:
    // A format set by the program comes first, then the time style, then the long and the short
    // date. The date formats also depend on the code page.
    std::string Format() const {
        if (!format_.empty()) return format_;
        // DTS_TIMEFORMAT consists of several bits, one of them shared with DTS_UPDOWN, so the
        // whole mask has to match.
        if ((Style() & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return "H:mm:ss";
        // The escaped bytes stand between single quotes so that both format parsers take them as
        // plain text and not as field letters.
        if (Style() & DTS_LONGDATEFORMAT) return AnsiCodePage() == 932 ? "yyyy'\x94\x4e'M'\x8c\x8e'd'\x93\xfa'" : "dddd, MMMM dd, yyyy";
        return AnsiCodePage() == 932 ? "yyyy/MM/dd" : "M/d/yyyy";
    }
    // Lists the parts of the format that can be typed, in order. "yyyy/MM/dd" gives a year of 4
    // digits and a month and day of 2 each. Quoted text is skipped, as are runs of more than two M
    // or d: "dddd, MMMM dd, yyyy" leaves the day and the year.
    std::vector<Field> Fields() const {
        std::vector<Field> out;
        std::string f = Format();
        for (size_t i = 0; i < f.size();) {
            if (f[i] == '\'') {
                size_t close = f.find('\'', i + 1);
                // An opening quote without a partner makes the rest of the format plain text.
                i = close == std::string::npos ? f.size() : close + 1;
                continue;
            }
            char k = f[i];
            size_t run = 1;
            while (i + run < f.size() && f[i + run] == k) ++run;
            if (k == 'y') out.push_back({'y', run >= 3 ? 4 : 2});
            else if ((k == 'M' && run <= 2) || (k == 'd' && run <= 2) || k == 'H' || k == 'h' || k == 'm' || k == 's')
                out.push_back({k, 2});
            i += run;
        }
        return out;
    }
    // Changes one field on a copy, which replaces st_ if the result is valid. The owner hears of
    // it when the value really differs, after the text has been updated.
    void Set(char kind, int v) {
        SYSTEMTIME t = st_;
        switch (kind) {
            // A year below 100 is placed in this century: 25 becomes 2025.
            case 'y': t.wYear = static_cast<WORD>(v < 100 ? 2000 + v : v); break;
            case 'M': t.wMonth = static_cast<WORD>(std::clamp(v, 1, 12)); break;
            case 'd': t.wDay = static_cast<WORD>(std::clamp(v, 1, 31)); break;
            case 'H':
            case 'h': t.wHour = static_cast<WORD>(std::clamp(v, 0, 23)); break;
            case 'm': t.wMinute = static_cast<WORD>(std::clamp(v, 0, 59)); break;
            case 's': t.wSecond = static_cast<WORD>(std::clamp(v, 0, 59)); break;
            default: break;
        }
        // The day is lowered to fit the month, so moving from 31 January to February gives 28 or
        // 29 and not an invalid date.
        t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysIn(t.wYear, t.wMonth)));
        // Years are not clamped above, so one such as 500 fails here and the old time stays.
        if (!ValidTime(t)) return;
        // The comparison has to come before st_ is overwritten.
        bool changed = t.wYear != st_.wYear || t.wMonth != st_.wMonth || t.wDay != st_.wDay || t.wHour != st_.wHour ||
                       t.wMinute != st_.wMinute || t.wSecond != st_.wSecond;
        st_ = t;
        none_ = false;
        Refresh();
        if (changed) {
            NMDATETIMECHANGE nm{};
            nm.dwFlags = GDT_VALID;
            nm.st = st_;
            Notify(&nm.nmhdr, DTN_DATETIMECHANGE);
        }
    }
    void Bump(char kind, int delta) {
        int v = 0;
        switch (kind) {
            case 'y': v = st_.wYear; break;
            case 'M': v = st_.wMonth; break;
            case 'd': v = st_.wDay; break;
            case 'H':
            case 'h': v = st_.wHour; break;
            case 'm': v = st_.wMinute; break;
            case 's': v = st_.wSecond; break;
            default: break;
        }
        // Set does the limiting, so stepping stops at the ends instead of wrapping: month 12 plus
        // 1 is clamped back to 12, and the year 1601 minus 1 is refused as invalid.
        Set(kind, v + delta);
    }
    void Advance(const std::vector<Field>& fields, int step) {
        typed_.clear();
        // Needs at least one field, since the upper bound would otherwise be -1 and below the
        // lower one; the callers return early when the list is empty.
        field_ = std::clamp(field_ + step, 0, static_cast<int>(fields.size()) - 1);
    }
    // Builds the text by walking the format: letter runs become numbers, quoted parts are copied
    // without their quotes, and other characters pass through. The base procedure stores the
    // result as the window text.
    void Refresh() {
        std::string out, f = Format();
        auto num = [&](int v, size_t width) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(width), v);
            out += buf;
        };
        for (size_t i = 0; i < f.size();) {
            if (f[i] == '\'') {
                size_t close = f.find('\'', i + 1);
                out += f.substr(i + 1, (close == std::string::npos ? f.size() : close) - i - 1);
                i = close == std::string::npos ? f.size() : close + 1;
                continue;
            }
            char k = f[i];
            size_t run = 1;
            while (i + run < f.size() && f[i + run] == k) ++run;
            switch (k) {
                case 'y': run >= 3 ? num(st_.wYear, 4) : num(st_.wYear % 100, 2); break;
                case 'M': num(st_.wMonth, run >= 2 ? 2 : 1); break;
                case 'd': num(st_.wDay, run >= 2 ? 2 : 1); break;
                case 'H': num(st_.wHour, run); break;
                // The 12-hour clock has no hour 0: midnight and noon both read 12, and 13 reads 1.
                case 'h': num(st_.wHour % 12 == 0 ? 12 : st_.wHour % 12, run); break;
                case 'm': num(st_.wMinute, run); break;
                case 's': num(st_.wSecond, run); break;
                case 't': out += st_.wHour < 12 ? "AM" : "PM"; break;
                default: out.append(run, k); break;
            }
            i += run;
        }
        Control::Proc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(none_ ? "" : out.c_str()));
    }

    SYSTEMTIME st_{};
    std::string format_;
    // Digits entered so far for the current field; emptied when the field changes, on a click and
    // when the focus is lost.
    std::string typed_;
    // Index into the list that Fields returns, not a position in the text.
    int field_ = 0;
    bool none_ = false;
};

// ------------------------------------------------------------------------------ IP address
class IpAddress : public Control {
  public:
    using Control::Control;
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
            case IPM_SETADDRESS:
                for (int i = 0; i < 4; ++i) {
                    // The first field is the highest byte: 0x01020304 gives 1, 2, 3 and 4, with
                    // shifts of 24, 16, 8 and 0.
                    value_[i] = static_cast<int>((static_cast<DWORD>(lparam) >> (24 - 8 * i)) & 0xFF);
                    blank_[i] = false;
                }
                Sync();
                return TRUE;
            case IPM_GETADDRESS: {
                DWORD v = 0;
                int filled = 0;
                for (int i = 0; i < 4; ++i) {
                    // The result counts the filled fields, which lets a caller tell an empty field
                    // from one that holds 0; both add 0 to the address.
                    if (!blank_[i]) ++filled;
                    v |= static_cast<DWORD>(blank_[i] ? 0 : value_[i]) << (24 - 8 * i);
                }
                if (lparam) *reinterpret_cast<DWORD*>(lparam) = v;
                return filled;
            }
            case IPM_CLEARADDRESS:
                for (int i = 0; i < 4; ++i) blank_[i] = true, value_[i] = 0;
                Sync();
                return 0;
            case IPM_ISBLANK: return blank_[0] && blank_[1] && blank_[2] && blank_[3];
            case IPM_SETFOCUS: field_ = std::clamp(static_cast<int>(wparam), 0, 3); SetFocus(Hwnd()); return 0;
            case IPM_SETRANGE:
                if (wparam > 3) return FALSE;
                // The low byte is the lower limit and the next byte the upper one. A value already
                // present is not checked until its field is edited and left.
                low_[wparam] = LOBYTE(LOWORD(lparam));
                high_[wparam] = HIBYTE(LOWORD(lparam));
                return TRUE;
            case WM_LBUTTONDOWN: {
                if (GetFocus() != Hwnd()) SetFocus(Hwnd());
                RECT rc{};
                GetClientRect(Hwnd(), &rc);
                // The control is split into four equal columns: at a width of 160 each is 40 wide,
                // and a click at 95 selects field 2. The minimum of 1 prevents a division by zero
                // in a control without width.
                int quarter = std::max<int>(1, rc.right / 4);
                field_ = std::clamp(GET_X_LPARAM(lparam) / quarter, 0, 3);
                typed_ = 0;
                return 0;
            }
            case WM_CHAR: {
                char c = static_cast<char>(wparam);
                if (c == '.' || c == ' ') {
                    // A dot moves on when something was typed in this field. One typed right after
                    // the third digit has already moved on is ignored, so it does not skip a
                    // field.
                    if (typed_ > 0 && field_ < 3) Leave(field_ + 1);
                    return 0;
                }
                if (c == 8) {
                    if (!blank_[field_]) {
                        // Dividing by ten drops the last digit, so 192 becomes 19.
                        value_[field_] /= 10;
                        if (--typed_ <= 0) blank_[field_] = true, typed_ = 0;
                        Sync();
                    }
                    return 0;
                }
                if (c < '0' || c > '9') return 0;
                if (typed_ >= 3) return 0;
                // The first digit after entering a field replaces its old value and later ones are
                // appended. Typing 2, 5, 6 gives 256 for the moment, and Leave then brings it into
                // the range.
                value_[field_] = (typed_ == 0 ? 0 : value_[field_] * 10) + (c - '0');
                blank_[field_] = false;
                ++typed_;
                changed_ = true;
                Sync();
                // The third digit completes a field. The last field has no successor, so it is
                // left and entered again, and the next digit starts a new value.
                if (typed_ == 3) Leave(field_ < 3 ? field_ + 1 : field_);
                return 0;
            }
            case WM_KEYDOWN:
                if (wparam == VK_RIGHT && field_ < 3) Leave(field_ + 1);
                if (wparam == VK_LEFT && field_ > 0) Leave(field_ - 1);
                return 0;
            // The field is left for itself, which applies the range and informs the owner without
            // moving on.
            case WM_KILLFOCUS: Leave(field_); return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
    void Describe(UiNode& node) const override {
        node.text = Text();
        node.props.emplace_back("field", std::to_string(field_));
    }
    bool ClickPoint(int, POINT* point) const override {
        *point = {2, 2};  // a person starts typing an address in its first field
        return true;
    }

  private:
    // Blank fields leave nothing between the dots, so a control without any entry reads "...".
    std::string Text() const {
        std::string t;
        for (int i = 0; i < 4; ++i) {
            if (i) t += '.';
            if (!blank_[i]) t += std::to_string(value_[i]);
        }
        return t;
    }
    // The text is stored before EN_CHANGE goes out, so the owner reads the new address. Setting or
    // clearing the address from the program sends EN_CHANGE too.
    void Sync() {
        std::string t = Text();
        Control::Proc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
        Command(EN_CHANGE);
    }
    // Leaving a field: its value is brought into its range and the owner is told.
    void Leave(int next) {
        if (changed_) {
            if (!blank_[field_]) value_[field_] = std::clamp(value_[field_], low_[field_], high_[field_]);
            NMIPADDRESS nm{};
            nm.iField = field_;
            // The owner sees -1 for a blank field. It may write another value into the structure,
            // which is clamped again below before it is stored.
            nm.iValue = blank_[field_] ? -1 : value_[field_];
            Notify(&nm.hdr, IPN_FIELDCHANGED);
            if (!blank_[field_] && nm.iValue >= 0) value_[field_] = std::clamp(nm.iValue, low_[field_], high_[field_]);
            // The mark is cleared so that leaving the field again without typing does not repeat
            // the notification.
            changed_ = false;
            Sync();
        }
        field_ = next;
        typed_ = 0;
    }
    int value_[4] = {};
    // Kept apart from value_ so that an empty field and a field holding 0 can be told apart.
    bool blank_[4] = {true, true, true, true};
    int low_[4] = {0, 0, 0, 0};
    int high_[4] = {255, 255, 255, 255};
    int field_ = 0;
    // Number of digits typed since the field was entered, at most 3; at 0 the next digit starts a
    // new value.
    int typed_ = 0;
    bool changed_ = false;
};

// ------------------------------------------------------------------------------ image lists
struct ImageList {
    int cx = 16, cy = 16;
    UINT flags = 0;
    // Stays equal to icons.size(): the functions below change both together, and their range
    // checks against count protect the access to icons.
    int count = 0;
    COLORREF background = CLR_NONE;
    std::vector<HICON> icons;  // per image, the list's own copy when it came from an icon
};

// A handle is a key into this map and not a pointer to the list. The mutex guards the map, the
// counter and the contents of the lists.
struct ImageLists {
    std::mutex lock;
    std::map<uintptr_t, ImageList> lists;
    // Handles advance by 4 and destroyed ones are not given out again, so a stale handle fails the
    // lookup instead of reaching another list.
    uintptr_t next = 0x1A000;
};

ImageLists& Lists() {
    // Allocated once and not deleted, so the lists remain usable while static objects are being
    // destroyed at exit.
    static ImageLists* l = new ImageLists;
    return *l;
}

// The caller must hold the lock, both for the lookup and for as long as it uses the pointer, since
// another thread could erase the list. An unknown or null handle gives null.
ImageList* ListOf(HIMAGELIST h) {
    auto& l = Lists();
    auto it = l.lists.find(reinterpret_cast<uintptr_t>(h));
    return it == l.lists.end() ? nullptr : &it->second;
}

}  // namespace

void RegisterCommonClasses() {
    RegisterListViewClasses();
    RegisterControlClass(TOOLBARCLASSNAMEA, Make<Toolbar>);
    // The tooltip class is registered with its own class styles; the other classes here take the
    // defaults of RegisterControlClass.
    RegisterControlClass(TOOLTIPS_CLASSA, Make<ToolTips>, CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS);
    RegisterControlClass(WC_TABCONTROLA, Make<TabControl>);
    RegisterControlClass(STATUSCLASSNAMEA, Make<StatusBar>);
    RegisterControlClass(PROGRESS_CLASSA, Make<Progress>);
    RegisterControlClass(UPDOWN_CLASSA, Make<UpDown>);
    RegisterControlClass(TRACKBAR_CLASSA, Make<Trackbar>);
    RegisterControlClass(DATETIMEPICK_CLASSA, Make<DateTime>);
    RegisterControlClass(WC_IPADDRESSA, Make<IpAddress>);
}

}  // namespace winsim::ui

using namespace winsim::ui;

extern "C" {

WINSIM_API void WINAPI InitCommonControls(void) { RegisterBuiltinClasses(); }

WINSIM_API BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    // The size member must match exactly. Which classes the caller asks for is not looked at,
    // because the whole set is registered.
    if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    RegisterBuiltinClasses();
    return TRUE;
}

// Creates the toolbar and then configures it through the messages a program could send itself. The
// sizes have to be set before the buttons are added, because the tooltip rectangles are worked out
// at that moment.
WINSIM_API HWND WINAPI CreateToolbarEx(HWND parent, DWORD style, UINT id, int bitmaps, HINSTANCE bitmap_instance,
                                       UINT_PTR bitmap_id, LPCTBBUTTON buttons, int button_count, int button_cx,
                                       int button_cy, int bitmap_cx, int bitmap_cy, UINT struct_size) {
    RegisterBuiltinClasses();
    HWND toolbar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "", style | WS_CHILD, 0, 0, 100, 30, parent,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    if (!toolbar) return nullptr;
    SendMessageA(toolbar, TB_BUTTONSTRUCTSIZE, struct_size, 0);
    // If one dimension is missing, it is filled with the value a new Toolbar starts with, 24 or
    // 22; if both are 0, no message is needed.
    if (button_cx || button_cy)
        SendMessageA(toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(button_cx ? button_cx : 24, button_cy ? button_cy : 22));
    if (bitmap_cx || bitmap_cy) SendMessageA(toolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(bitmap_cx, bitmap_cy));
    if (bitmaps > 0) {
        // The bitmap may come from another module: it must load from there.
        if (bitmap_instance) {
            // A trial load: a missing resource makes the whole creation fail, and the half-built
            // window is destroyed. The bitmap is released again because TB_ADDBITMAP loads its
            // own.
            HBITMAP bmp = LoadBitmapA(bitmap_instance, MAKEINTRESOURCEA(bitmap_id));
            if (!bmp) {
                DestroyWindow(toolbar);
                return nullptr;
            }
            DeleteObject(bmp);
        }
        TBADDBITMAP add{bitmap_instance, bitmap_id};
        SendMessageA(toolbar, TB_ADDBITMAP, static_cast<WPARAM>(bitmaps), reinterpret_cast<LPARAM>(&add));
    }
    if (buttons && button_count > 0)
        SendMessageA(toolbar, TB_ADDBUTTONSA, static_cast<WPARAM>(button_count), reinterpret_cast<LPARAM>(buttons));
    return toolbar;
}

// The text reaches part 0 through the WM_NCCREATE handler. The size given here is provisional,
// since the bar docks itself on WM_CREATE unless its style forbids it.
WINSIM_API HWND WINAPI CreateStatusWindowA(LONG style, LPCSTR text, HWND parent, UINT id) {
    RegisterBuiltinClasses();
    return CreateWindowExA(0, STATUSCLASSNAMEA, text, static_cast<DWORD>(style) | WS_CHILD, 0, 0, 100, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}

WINSIM_API HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int, int) {
    // The width must be positive because ImageList_Add divides by it.
    if (cx <= 0 || cy <= 0) return nullptr;
    auto& l = Lists();
    std::lock_guard guard(l.lock);
    uintptr_t key = l.next;
    l.next += 4;
    l.lists[key] = ImageList{cx, cy, flags, 0, CLR_NONE, {}};
    return reinterpret_cast<HIMAGELIST>(key);
}

WINSIM_API BOOL WINAPI ImageList_Destroy(HIMAGELIST list) {
    auto& l = Lists();
    std::lock_guard guard(l.lock);
    ImageList* il = ListOf(list);
    if (!il) return FALSE;
    // The list owns its icon copies and destroys them with itself; slots that came from a bitmap
    // hold null and are skipped.
    for (HICON icon : il->icons)
        if (icon) DestroyIcon(icon);
    l.lists.erase(reinterpret_cast<uintptr_t>(list));
    return TRUE;
}

WINSIM_API int WINAPI ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
    BITMAP bm{};
    if (!image || GetObjectA(image, sizeof bm, &bm) == 0) return -1;
    auto& l = Lists();
    std::lock_guard guard(l.lock);
    ImageList* il = ListOf(list);
    if (!il) return -1;
    // The number of images follows from the width of the strip: 64 pixels in a list of 16-pixel
    // images add 4. A narrower bitmap still counts as one image.
    int added = std::max(1, static_cast<int>(bm.bmWidth) / il->cx);
    int first = il->count;
    il->count += added;
    // The new slots hold null because the bitmap is not kept; it remains the caller's.
    il->icons.resize(static_cast<size_t>(il->count), nullptr);
    return first;
}

WINSIM_API int WINAPI ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF) {
    return ImageList_Add(list, image, nullptr);
}

WINSIM_API int WINAPI ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    if (!icon) return -1;
    auto& l = Lists();
    std::lock_guard guard(l.lock);
    ImageList* il = ListOf(list);
    if (!il) return -1;
    // An index of -1 means append; any other must name an existing image.
    if (index != -1 && (index < 0 || index >= il->count)) return -1;
    // The list keeps a copy: the caller may destroy its icon once the call returns.
    HICON copy = CopyIcon(icon);
    // The copy is made before the list is touched, so a failure leaves the old icon in place.
    if (!copy) return -1;
    if (index == -1) {
        il->icons.push_back(copy);
        // Returns the count before the increase, which is the index of the new image.
        return il->count++;
    }
    HICON& slot = il->icons[static_cast<size_t>(index)];
    if (slot) DestroyIcon(slot);
    slot = copy;
    return index;
}

WINSIM_API BOOL WINAPI ImageList_Remove(HIMAGELIST list, int index) {
    auto& l = Lists();
    std::lock_guard guard(l.lock);
    ImageList* il = ListOf(list);
    if (!il) return FALSE;
    // An index of -1 empties the list but keeps it, so the handle can go on being used.
    if (index == -1) {
        for (HICON icon : il->icons)
            if (icon) DestroyIcon(icon);
        il->count = 0;
        il->icons.clear();
        return TRUE;
    }
    if (index < 0 || index >= il->count) return FALSE;
    if (HICON icon = il->icons[static_cast<size_t>(index)]) DestroyIcon(icon);
    // The images after the removed one move down by one index, so indices a caller has stored may
    // need adjusting.
    il->icons.erase(il->icons.begin() + index);
    --il->count;
    return TRUE;
}

WINSIM_API int WINAPI ImageList_GetImageCount(HIMAGELIST list) {
    auto& l = Lists();
    std::lock_guard guard(l.lock);
    ImageList* il = ListOf(list);
    return il ? il->count : 0;
}

WINSIM_API BOOL WINAPI ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    auto& l = Lists();
    std::lock_guard guard(l.lock);
    ImageList* il = ListOf(list);
    if (!il || !cx || !cy) return FALSE;
    *cx = il->cx;
    *cy = il->cy;
    return TRUE;
}

WINSIM_API BOOL WINAPI ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
    HICON icon = nullptr;
    {
        auto& l = Lists();
        std::lock_guard guard(l.lock);
        ImageList* il = ListOf(list);
        if (!il || index < 0 || index >= il->count || !dc) return FALSE;
        // The handle is taken under the lock, which ends with this block; the drawing runs without
        // it, so a slow device does not hold up other image list calls.
        icon = il->icons[static_cast<size_t>(index)];
    }
    // An image that came from a bitmap has no icon: nothing is drawn, yet the call succeeds.
    if (icon) DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, 0x0003);
    return TRUE;
}

WINSIM_API COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
    auto& l = Lists();
    std::lock_guard guard(l.lock);
    ImageList* il = ListOf(list);
    // CLR_NONE is also the background a new list starts with, so this result alone does not tell a
    // caller that the handle is unknown.
    if (!il) return CLR_NONE;
    COLORREF previous = il->background;
    il->background = color;
    return previous;
}

WINSIM_API HICON WINAPI ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
    auto& l = Lists();
    std::lock_guard guard(l.lock);
    ImageList* il = ListOf(list);
    if (!il || index < 0 || index >= il->count) return nullptr;
    // A new icon, which the caller destroys.
    HICON icon = il->icons[static_cast<size_t>(index)];
    return icon ? CopyIcon(icon) : nullptr;
}

}  // extern "C"
