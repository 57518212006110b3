// TrackPopupMenu as a real modal menu (a "#32768" window with its own message loop) and
// accelerator tables.
#include <algorithm>
#include <map>
#include <mutex>

#include "winsim/internal/paint.h"
#include "winsim/internal/resources.h"
#include "winsim/internal/text.h"
#include "menus_internal.h"

namespace winsim::ui {
namespace {

// Shows a popup menu as a modal window and keeps the accelerator tables. TrackPopupMenuEx holds
// the Track on its stack, hands its address to the popup window as the create parameter, and pumps
// messages until the window marks it done with a command or with 0. Size, hit testing, painting
// and simulated clicks depend on the same row heights and the same margin of 2, so these must
// change together. The highlight is kept in the menu's own entries, where painting and
// DescribeMenu read it. Accelerator tables have their own locked map, and a matching key sends its
// command to the window after checking that its menu does not have it disabled.
constexpr int kItemHeight = 18;
constexpr int kSeparatorHeight = 8;
// The minimum width; longer items widen the menu.
constexpr int kMenuWidth = 160;

// Links the modal loop with the popup window: the window writes result and done, and the loop
// reads them. It lives on the loop's stack, so the window must be destroyed before that function
// returns.
struct Track {
    HMENU menu = nullptr;
    HWND owner = nullptr;
    UINT flags = 0;
    // Stays 0 if the menu closes without a choice.
    UINT result = 0;
    bool done = false;
};

// Walks down the rows until one contains y; x plays no part. With an item, a separator and an
// item, the rows cover 2 to 19, 20 to 27 and 28 to 45, so y 30 gives index 2. The margins give -1.
// A separator's index is returned like any other, and callers sort that out.
int ItemAt(HMENU handle, int y) {
    Menu* menu = MenuFromHandle(handle);
    if (!menu) return -1;
    int top = 2;
    for (size_t i = 0; i < menu->items.size(); ++i) {
        int h = (menu->items[i].type & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
        if (y >= top && y < top + h) return static_cast<int>(i);
        top += h;
    }
    return -1;
}

// The reverse of ItemAt. In a menu of item, separator and item, index 2 starts at 28. An index
// equal to the item count gives the bottom of the last row, 46 in that menu.
int ItemTop(HMENU handle, int index) {
    Menu* menu = MenuFromHandle(handle);
    int top = 2;
    for (int i = 0; menu && i < index && i < static_cast<int>(menu->items.size()); ++i)
        top += (menu->items[static_cast<size_t>(i)].type & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    return top;
}

// Adds the bottom margin to the end of the last row, so the three-row example comes to 48.
int MenuHeight(HMENU handle) {
    Menu* menu = MenuFromHandle(handle);
    return ItemTop(handle, menu ? static_cast<int>(menu->items.size()) : 0) + 2;
}

// Wide enough for the longest item in the menu font: the check column, the text, the
// accelerator text and the arrow column.
int MenuWidth(HMENU handle) {
    Menu* menu = MenuFromHandle(handle);
    if (!menu) return kMenuWidth;
    // The popup window does not exist yet, so the text is measured in a memory DC.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int width = kMenuWidth;
    for (const MenuEntry& e : menu->items) {
        if (e.type & MF_SEPARATOR) continue;
        size_t tab = e.text.find('\t');
        std::string label = StripMnemonic(e.text.substr(0, tab));
        std::string accel = tab == std::string::npos ? "" : e.text.substr(tab + 1);
        SIZE a{}, b{};
        GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &a);
        if (!accel.empty()) GetTextExtentPoint32A(dc, accel.c_str(), static_cast<int>(accel.size()), &b);
        // The 3, 17 and 12 match the row inset and the text columns in Paint. A label 120 wide
        // with an accelerator text 40 wide needs 3 + 17 + 120 + 16 + 40 + 12 + 3 = 211.
        width = std::max(width, 3 + 17 + a.cx + (accel.empty() ? 0 : 16 + b.cx) + 12 + 3);
    }
    // The original font goes back in before the DC is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    return width;
}

// Turns mouse and keyboard input into a highlight, a choice or a cancel. It does not close itself:
// Choose and Cancel only mark the Track, and the loop in TrackPopupMenuEx destroys the window.
class PopupMenuWindow : public Control {
  public:
    using Control::Control;

    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_NCCREATE:
                // This message arrives before the input and paint messages that use track_, so the
                // pointer has to be picked up here.
                track_ = static_cast<Track*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
                return Control::Proc(msg, wparam, lparam);
            // Moving off the rows gives -1, which takes the highlight away.
            case WM_MOUSEMOVE: Hot(ItemAt(track_->menu, GET_Y_LPARAM(lparam))); return 0;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN: Hot(ItemAt(track_->menu, GET_Y_LPARAM(lparam))); return 0;
            case WM_LBUTTONUP:
            case WM_RBUTTONUP: {
                // The right button picks an item only if the caller asked for that with
                // TPM_RIGHTBUTTON.
                if (msg == WM_RBUTTONUP && !(track_->flags & TPM_RIGHTBUTTON)) return 0;
                int i = ItemAt(track_->menu, GET_Y_LPARAM(lparam));
                // Releasing a button in the margin leaves the menu open.
                if (i >= 0) Choose(i);
                return 0;
            }
            case WM_KEYDOWN:
                switch (wparam) {
                    case VK_DOWN: Move(+1); break;
                    case VK_UP: Move(-1); break;
                    case VK_RETURN:
                        if (hot_ >= 0) Choose(hot_);
                        break;
                    case VK_ESCAPE:
                    // Left closes the menu just as Escape does.
                    case VK_LEFT: Cancel(); break;
                    default: break;
                }
                return 0;
            case WM_CHAR: {
                Menu* menu = MenuFromHandle(track_->menu);
                char c = static_cast<char>(wparam);
                // Folds ASCII letters only; the mnemonic below is folded the same way, so "E&xit"
                // answers to both x and X.
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                for (size_t i = 0; menu && i < menu->items.size(); ++i) {
                    const std::string& t = menu->items[i].text;
                    size_t amp = t.find('&');
                    if (amp != std::string::npos && amp + 1 < t.size()) {
                        char m = t[amp + 1];
                        if (m >= 'a' && m <= 'z') m = static_cast<char>(m - 'a' + 'A');
                        if (m == c) {
                            // The first item with this mnemonic ends the search even if Choose
                            // refuses it, for instance because it is disabled.
                            Choose(static_cast<int>(i));
                            break;
                        }
                    }
                }
                return 0;
            }
            // EndMenu closes the menu through this message.
            case WM_CANCELMODE: Cancel(); return 0;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                if (HDC dc = BeginPaint(Hwnd(), &ps)) {
                    Paint(dc);
                    EndPaint(Hwnd(), &ps);
                }
                return 0;
            }
            // Draws into the DC supplied by the sender, so the picture matches what WM_PAINT
            // shows.
            case WM_PRINTCLIENT: Paint(reinterpret_cast<HDC>(wparam)); return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }

    void Describe(UiNode& node) const override {
        node.menu = DescribeMenu(track_->menu);
        node.props.emplace_back("hot", std::to_string(hot_));
    }

    // Null until WM_NCCREATE has stored the Track.
    HMENU TrackedMenu() const { return track_ ? track_->menu : nullptr; }

  private:
    // The items in the rows ItemAt finds them in, in the menu colours: the highlighted one in
    // the selection's, a greyed one etched, a check mark and a sub-menu's arrow beside them,
    // the mnemonic underlined and the accelerator text at the right.
    void Paint(HDC dc) {
        RECT rc{};
        GetClientRect(Hwnd(), &rc);
        FillRect(dc, &rc, paint::SysBrush(COLOR_MENU));
        paint::Edge(dc, rc, true, true);
        Menu* menu = MenuFromHandle(track_->menu);
        if (!menu) return;
        // The matching RestoreDC undoes the font, background mode and text colour, so the caller's
        // DC comes back unchanged.
        int saved = SaveDC(dc);
        SelectObject(dc, paint::WindowFont(Hwnd()));
        SetBkMode(dc, TRANSPARENT);
        int top = 2;
        for (const MenuEntry& e : menu->items) {
            if (e.type & MF_SEPARATOR) {
                // Centres the line in the separator's row: for a top of 20 the rectangle runs from
                // 23 to 25.
                RECT line{rc.left + 3, top + kSeparatorHeight / 2 - 1, rc.right - 3, top + kSeparatorHeight / 2 + 1};
                DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
                top += kSeparatorHeight;
                continue;
            }
            RECT row{rc.left + 3, top, rc.right - 3, top + kItemHeight};
            // Taken from the entry's state and not from hot_, so the drawing follows the menu
            // object itself.
            bool hot = (e.state & MF_HILITE) != 0, greyed = (e.state & (MF_GRAYED | MF_DISABLED)) != 0;
            if (hot) FillRect(dc, &row, paint::SysBrush(COLOR_HIGHLIGHT));
            std::string label = e.text.substr(0, e.text.find('\t'));
            std::string accel = e.text.find('\t') == std::string::npos ? "" : e.text.substr(e.text.find('\t') + 1);
            RECT text{row.left + 17, row.top, row.right - 12, row.bottom};
            // Draws the label, accelerator text and marks in one colour at the given rectangle, so
            // that a second call with a shifted rectangle can produce the etched look.
            auto draw = [&](RECT r, int color) {
                SetTextColor(dc, GetSysColor(color));
                // Without DT_NOPREFIX, DrawText underlines the letter after '&'. The accelerator
                // text is drawn with that flag, so an '&' in it is shown literally.
                DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
                if (!accel.empty())
                    DrawTextA(dc, accel.c_str(), static_cast<int>(accel.size()), &r,
                              DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
                if (!(e.state & MF_CHECKED) && !e.submenu) return;
                HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(color));
                HGDIOBJ old = SelectObject(dc, pen);
                // The marks are placed relative to the row, so they need the same shift as the
                // text; it is 1 and 1 for the etched copy and 0 otherwise.
                int dx = r.left - text.left, dy = r.top - text.top, mid = (row.top + row.bottom) / 2 + dy;
                if (e.state & MF_CHECKED) {  // a tick in the check column
                    // Three copies of the stroke, each one pixel lower, give the tick its
                    // thickness.
                    for (int d = 0; d < 3; ++d) {
                        MoveToEx(dc, row.left + 4 + dx, mid - 1 + d, nullptr);
                        LineTo(dc, row.left + 6 + dx, mid + 1 + d);
                        LineTo(dc, row.left + 11 + dx, mid - 4 + d);
                    }
                }
                if (e.submenu) {  // a small triangle pointing right
                    // Each vertical line is two pixels shorter than the one before, 7, 5, 3 and 1,
                    // because LineTo leaves out its end point.
                    for (int d = 0; d < 4; ++d) {
                        MoveToEx(dc, row.right - 9 + d + dx, mid - 3 + d, nullptr);
                        LineTo(dc, row.right - 9 + d + dx, mid + 4 - d);
                    }
                }
                // The pen must be out of the DC before it can be deleted.
                SelectObject(dc, old);
                DeleteObject(pen);
            };
            if (greyed && !hot) {
                // The light copy is drawn first, one pixel down and to the right, so the grey text
                // lies on top of it. A highlighted row skips this and uses plain grey.
                draw(RECT{text.left + 1, text.top + 1, text.right + 1, text.bottom + 1}, COLOR_3DHILIGHT);
                draw(text, COLOR_GRAYTEXT);
            } else {
                draw(text, greyed ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
            }
            top += kItemHeight;
        }
        RestoreDC(dc, saved);
    }

    void Hot(int i) {
        // Mouse moves within one row stop here, so the owner gets WM_MENUSELECT only when the row
        // changes.
        if (i == hot_) return;
        Menu* menu = MenuFromHandle(track_->menu);
        if (!menu) return;
        // The owner may change the menu while it is open, so the old index is checked again before
        // use.
        if (hot_ >= 0 && hot_ < static_cast<int>(menu->items.size()))
            menu->items[static_cast<size_t>(hot_)].state &= ~static_cast<UINT>(MF_HILITE);
        hot_ = i;
        if (i >= 0 && i < static_cast<int>(menu->items.size())) {
            MenuEntry& e = menu->items[static_cast<size_t>(i)];
            // A separator can become the current row, but it is not lit.
            if (!(e.type & MF_SEPARATOR)) e.state |= MF_HILITE;
            // The owner is told a popup's position but an ordinary item's command. MF_POPUP is
            // added here because the stored type does not contain it. Leaving the rows with -1
            // sends no message.
            SendMessageA(track_->owner, WM_MENUSELECT,
                         MAKEWPARAM(e.submenu ? static_cast<UINT>(i) : e.id, (e.state | e.type | (e.submenu ? MF_POPUP : 0)) & 0xFFFF),
                         reinterpret_cast<LPARAM>(track_->menu));
        }
    }
    void Move(int step) {
        Menu* menu = MenuFromHandle(track_->menu);
        if (!menu || menu->items.empty()) return;
        int n = static_cast<int>(menu->items.size());
        int i = hot_;
        // At most n steps are taken, so a menu made up only of separators cannot loop forever.
        for (int k = 0; k < n; ++k) {
            // Wraps at both ends and handles the start, when nothing is highlighted. With three
            // items, Down from -1 gives 0, Up from -1 gives 2, and Down from 2 gives 0 again.
            i = ((i < 0 && step < 0 ? 0 : i) + step + n) % n;
            if (!(menu->items[static_cast<size_t>(i)].type & MF_SEPARATOR)) break;
        }
        Hot(i);
    }
    // Separators, popups and disabled items are refused without touching the Track, so the menu
    // stays open after a click on them.
    void Choose(int i) {
        Menu* menu = MenuFromHandle(track_->menu);
        if (!menu || i < 0 || i >= static_cast<int>(menu->items.size())) return;
        const MenuEntry& e = menu->items[static_cast<size_t>(i)];
        if ((e.type & MF_SEPARATOR) || e.submenu || (e.state & (MF_GRAYED | MF_DISABLED))) return;
        track_->result = e.id;
        // The loop sees this once the current message has been dispatched.
        track_->done = true;
    }
    void Cancel() {
        track_->result = 0;
        track_->done = true;
    }

    // Not owned; it points at the Track of the call that opened the menu.
    Track* track_ = nullptr;
    // The current row, or -1 for none.
    int hot_ = -1;
};

// Registers the class when the first popup is shown; call_once keeps threads that arrive together
// from registering it twice.
void EnsurePopupClass() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterControlClass("#32768", Make<PopupMenuWindow>, CS_SAVEBITS | CS_GLOBALCLASS); });
}

}  // namespace

// A window that is not one of these popups fails the cast and gives null.
HMENU MenuOfPopupWindow(HWND hwnd) {
    auto* popup = dynamic_cast<PopupMenuWindow*>(ControlOf(hwnd));
    return popup ? popup->TrackedMenu() : nullptr;
}

// Picks an item by posting the mouse messages a user would cause, so the choice goes through the
// window's own handling. True means the click was posted; the menu's loop acts on it later.
bool PickPopupItem(HWND popup, std::string_view text, std::string* error) {
    HMENU handle = MenuOfPopupWindow(popup);
    Menu* menu = MenuFromHandle(handle);
    if (!menu) {
        *error = "not an open popup menu";
        return false;
    }
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const MenuEntry& e = menu->items[i];
        if (e.type & MF_SEPARATOR) continue;
        std::string t = StripMnemonic(e.text);
        size_t tab = t.find('\t');
        if (tab != std::string::npos) t.resize(tab);
        // "#40001" selects the item whose id is 40001, which helps when labels repeat or change.
        bool by_id = !text.empty() && text[0] == '#' && std::to_string(e.id) == text.substr(1);
        if (!by_id && !EqualNoCaseAnsi(t, text, AnsiCodePage()) && !EqualNoCaseAnsi(PlainLabel(e.text), text, AnsiCodePage()))
            continue;
        if (e.state & (MF_GRAYED | MF_DISABLED)) {
            *error = "the menu item is disabled";
            return false;
        }
        // Aims at the middle of the row: a row that starts at 28 is clicked at 28 + 9 = 37, which
        // ItemAt maps back to the same index.
        LPARAM at = MAKELPARAM(20, ItemTop(handle, static_cast<int>(i)) + kItemHeight / 2);
        PostMessageA(popup, WM_MOUSEMOVE, 0, at);
        PostMessageA(popup, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(popup, WM_LBUTTONUP, 0, at);
        return true;
    }
    *error = "no menu item \"" + std::string(text) + "\"";
    return false;
}

// ---- accelerators
namespace {

// Accelerator tables by handle. Handles start at 0xAC000 and rise by 4, so one that has been
// destroyed is not given out again.
struct AccelTable {
    std::mutex lock;
    std::map<uintptr_t, std::vector<ACCEL>> tables;
    uintptr_t next = 0xAC000;
};

AccelTable& Accels() {
    static AccelTable* t = new AccelTable;
    return *t;
}

HACCEL NewTable(std::vector<ACCEL> entries) {
    AccelTable& t = Accels();
    std::lock_guard guard(t.lock);
    uintptr_t key = t.next;
    t.next += 4;
    t.tables[key] = std::move(entries);
    return reinterpret_cast<HACCEL>(key);
}

// Copies the table while holding the lock, so that callers can send messages without it. The mutex
// is not recursive, and a handler that created or destroyed a table while it was held would block.
bool TableOf(HACCEL handle, std::vector<ACCEL>* out) {
    AccelTable& t = Accels();
    std::lock_guard guard(t.lock);
    auto it = t.tables.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.tables.end()) return false;
    *out = it->second;
    return true;
}

}  // namespace

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

extern "C" {

// Validates, lets the owner update the menu, sizes and places the window, runs the loop, and
// reports the outcome. The order matters, as each stage uses what the one before it left.
WINSIM_API BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
    if (!MenuFromHandle(menu)) return SetLastError(ERROR_INVALID_MENU_HANDLE), FALSE;
    if (!IsWindow(owner)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    EnsurePopupClass();
    Track track;
    track.menu = menu;
    track.owner = owner;
    track.flags = flags;
    SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
    // Sent before the menu is measured, since the owner often adds, removes or greys items in this
    // handler.
    SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
    int h = MenuHeight(menu), w = MenuWidth(menu);
    // The given point is the menu's top left corner unless a flag makes it another edge or the
    // centre.
    if (flags & TPM_BOTTOMALIGN) y -= h;
    else if (flags & TPM_VCENTERALIGN) y -= h / 2;
    if (flags & TPM_RIGHTALIGN) x -= w;
    else if (flags & TPM_CENTERALIGN) x -= w / 2;
    // The whole menu stays on the screen, as Windows keeps it.
    x = std::max(0, std::min(x, GetSystemMetrics(SM_CXSCREEN) - w));
    y = std::max(0, std::min(y, GetSystemMetrics(SM_CYSCREEN) - h));
    HWND popup = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "#32768", "", WS_POPUP | WS_BORDER | WS_VISIBLE, x, y,
                                 w, h, owner, nullptr, nullptr, &track);
    if (!popup) {
        // WM_ENTERMENULOOP has already been sent, so the owner gets its counterpart on failure
        // too.
        SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
        return FALSE;
    }
    {
        ModalPump pump;
        MSG msg;
        while (!track.done && pump.Next(&msg)) {
            // Some handler may have destroyed the popup; the loop then ends with no command
            // chosen.
            if (!IsWindow(popup)) break;
            bool keyboard = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
            if (keyboard) msg.hwnd = popup;  // the keyboard belongs to the menu while it is open
            bool click = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_NCLBUTTONDOWN;
            if (click && msg.hwnd != popup) break;  // a click elsewhere closes the menu and is eaten
            // Comes after the keyboard message is redirected, so the WM_CHAR it produces goes to
            // the popup, where the mnemonics are matched.
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Must happen before track goes out of scope, because the window holds a pointer to it.
    if (IsWindow(popup)) DestroyWindow(popup);
    SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
    // The command itself is the return value, 0 if nothing was chosen, and no WM_COMMAND is
    // posted.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(track.result);
    // Posted, so the command runs after this call has returned. Closing without a choice posts
    // nothing but still returns TRUE.
    if (track.result && !(flags & TPM_NONOTIFY)) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(track.result, 0), 0);
    return TRUE;
}

WINSIM_API BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

WINSIM_API BOOL WINAPI EndMenu(void) {
    HWND popup = FindWindowA("#32768", nullptr);
    // Marks the Track as cancelled, after which the modal loop ends by itself. With no menu open
    // the call does nothing and still succeeds.
    if (popup && MenuOfPopupWindow(popup)) SendMessageA(popup, WM_CANCELMODE, 0, 0);
    return TRUE;
}

WINSIM_API HACCEL WINAPI LoadAcceleratorsA(HINSTANCE instance, LPCSTR name) {
    auto res_name = resources::ResName::FromA(name);
    if (!res_name) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
    DWORD error = 0;
    const resources::Resource* r =
        resources::FindInModule(instance, resources::ResName::Id(9), *res_name, std::nullopt, &error);
    if (!r) return SetLastError(error), nullptr;
    auto parsed = resources::ParseAccelerators(r->data);
    if (!parsed) return SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND), nullptr;
    std::vector<ACCEL> entries;
    // The initializer follows the member order of ACCEL: fVirt, key, cmd.
    for (const auto& a : *parsed) entries.push_back(ACCEL{a.flags, a.key, a.command});
    return NewTable(std::move(entries));
}

WINSIM_API HACCEL WINAPI CreateAcceleratorTableA(LPACCEL entries, int count) {
    if (!entries || count <= 0) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    // The entries are copied, so the caller may release its array straight away.
    return NewTable(std::vector<ACCEL>(entries, entries + count));
}

WINSIM_API BOOL WINAPI DestroyAcceleratorTable(HACCEL table) {
    AccelTable& t = Accels();
    std::lock_guard guard(t.lock);
    return t.tables.erase(reinterpret_cast<uintptr_t>(table)) ? TRUE : FALSE;
}

WINSIM_API int WINAPI CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count) {
    std::vector<ACCEL> list;
    if (!TableOf(table, &list)) return SetLastError(ERROR_INVALID_ACCEL_HANDLE), 0;
    // A null array asks for the number of entries, which lets the caller size its buffer.
    if (!entries) return static_cast<int>(list.size());
    int n = std::min(count, static_cast<int>(list.size()));
    for (int i = 0; i < n; ++i) entries[i] = list[static_cast<size_t>(i)];
    return n;
}

WINSIM_API int WINAPI TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg) {
    if (!msg) return 0;
    // Comes before the table lookup, so the message is offered to the filter even if the table
    // handle is unknown.
    if (FilterLoopMessage(*msg)) {
        msg->message = WM_NULL;  // consumed: the caller's dispatch does nothing with it
        return 1;
    }
    std::vector<ACCEL> list;
    if (!TableOf(table, &list)) return SetLastError(ERROR_INVALID_ACCEL_HANDLE), 0;
    UINT m = msg->message;
    bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    bool chr = m == WM_CHAR || m == WM_SYSCHAR;
    if (!key && !chr) return 0;
    // The WM_SYS messages count as Alt being held, whatever KeyDown reports.
    bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL), alt = KeyDown(VK_MENU) || m == WM_SYSKEYDOWN || m == WM_SYSCHAR;
    for (const ACCEL& a : list) {
        bool virt = (a.fVirt & FVIRTKEY) != 0;
        // Key messages are matched only with virtual-key entries, and character messages only with
        // character entries.
        if (virt != key) continue;
        if (virt) {
            if (a.key != static_cast<WORD>(msg->wParam)) continue;
            // The modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
            // Character entries skip this test, as Shift and Ctrl have already shaped the
            // character.
            if (shift != ((a.fVirt & FSHIFT) != 0) || ctrl != ((a.fVirt & FCONTROL) != 0)) continue;
        } else if (a.key != static_cast<WORD>(msg->wParam & 0xFF)) {
            continue;
        }
        if (alt != ((a.fVirt & FALT) != 0)) continue;
        // The window's menu is brought up to date first, as when a person opens it; a
        // disabled item's command is not sent.
        HMENU bar = WindowMenu(hwnd);
        if (bar) {
            HMENU owner = nullptr;
            int position = 0;
            // A command that is not in the menu has no state to check and is sent directly.
            if (FindItem(bar, a.cmd, MF_BYCOMMAND, &owner, &position, 0)) {
                SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
                // A command placed directly in the bar has no popup that needs updating.
                if (owner != bar) SendMessageA(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(owner), 0);
                // Searched for again because the handlers just called may have rebuilt the menu,
                // which would leave an earlier pointer invalid.
                MenuEntry* e = FindItem(bar, a.cmd, MF_BYCOMMAND, nullptr, nullptr, 0);
                // The key counts as handled although nothing was sent, so the caller does not also
                // dispatch it as ordinary input.
                if (e && (e->state & (MF_GRAYED | MF_DISABLED))) return 1;
            }
        }
        // The high word 1 tells the window that the command came from an accelerator. It is sent,
        // so the handler has finished before this call returns.
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

}  // extern "C"
