// LISTBOX and COMBOBOX over one list of entries.
#include <cstring>

#include "winsim/internal/text.h"
#include "winsim/internal/ui_controls.h"

namespace winsim::ui {
namespace {

// Implements the two list controls as message handlers over a shared in-memory list of entries. A
// window message reaches a control's Proc, which changes or queries its ListModel, keeps the
// current index in step with insertions and deletions, and sends notification commands for what
// the user does. Selection set by message stays silent, while clicks and keys go through
// UserSelect or Pick, which notify. Describe reports the state as a UiNode, and Select plays a
// user's choice by posting mouse clicks, so it takes the same path as real input. Row positions
// are computed from fixed heights, so drawing, hit tests and posted clicks must agree on them.
constexpr int kItemHeight = 16;
constexpr int kFieldHeight = 20;  // a combo box's selection field; its list opens below

struct Entry {
    std::string text;
    LPARAM data = 0;
    // Used by a multiple-selection list box, where each entry carries its own flag.
    // Single-selection list boxes and combo boxes keep one index instead and leave this false.
    bool selected = false;
};

class ListModel {
  public:
    std::vector<Entry> entries;
    bool sorted = false;

    int Count() const { return static_cast<int>(entries.size()); }
    // WPARAM is unsigned, so an index of -1 arrives as a huge number and fails this one comparison
    // along with indexes past the end. On an empty list nothing is valid.
    bool Valid(WPARAM i) const { return i < entries.size(); }
    // Adds in sorted position when sorted; returns the index.
    int Add(std::string_view text) {
        if (!sorted) {
            entries.push_back({std::string(text)});
            return Count() - 1;
        }
        // Linear search for the first entry that sorts after the text, ignoring case. Equal
        // entries are stepped over, so duplicates stay in order of arrival: adding "b" to {"a",
        // "B", "c"} passes "a" and "B", stops at "c" and returns 2.
        size_t at = 0;
        while (at < entries.size() && CompareNoCaseAnsi(entries[at].text, text, AnsiCodePage()) <= 0) ++at;
        entries.insert(entries.begin() + static_cast<long>(at), Entry{std::string(text)});
        return static_cast<int>(at);
    }
    // Puts the text at the given position even when the list is sorted. An index of -1, or one
    // past the end, appends. Callers need the returned index, not the one they passed, to adjust
    // their own current index.
    int Insert(int index, std::string_view text) {
        if (index < 0 || index > Count()) index = Count();
        if (index == -1) index = Count();
        entries.insert(entries.begin() + index, Entry{std::string(text)});
        return index;
    }
    // Searches circularly from the entry following after and ends on after itself, so each entry
    // is tried once. With 4 entries and after = 2 the order is 3, 0, 1, 2. With after = -1, or out
    // of range, it runs from 0 to the end. An empty list skips the loop, which also keeps the
    // modulo from dividing by zero.
    int Find(int after, std::string_view text, bool exact) const {
        int n = Count();
        for (int k = 1; k <= n; ++k) {
            int i = (after + k) % n;
            if (after < -1 || after >= n) i = k - 1;
            const std::string& t = entries[static_cast<size_t>(i)].text;
            // Without exact the text need only be a prefix. The size test comes first so that an
            // entry shorter than the text cannot match on its truncated part.
            bool match = exact ? EqualNoCaseAnsi(t, text, AnsiCodePage())
                               : t.size() >= text.size() && EqualNoCaseAnsi(t.substr(0, text.size()), text, AnsiCodePage());
            if (match) return i;
        }
        return -1;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.text);
        return out;
    }
};

// Copies the text with its terminator and returns the length without it. The message carries no
// buffer size, so the caller must provide at least length + 1 bytes, having asked for the length
// first; "abc" needs 4 bytes and returns 3.
LRESULT CopyText(const std::string& text, LPARAM buffer) {
    if (!buffer) return -1;
    std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
    return static_cast<LRESULT>(text.size());
}

class ListBox : public Control {
  public:
    using Control::Control;

    // The scroll bar follows the items, the top one and the size.
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        // The message is handled first because UpdateScrollBar reads the item count and top index
        // that the handler may have just changed. The handler's result is kept and returned
        // unchanged.
        LRESULT r = Handle(msg, wparam, lparam);
        switch (msg) {
            case WM_CREATE:
            case WM_SIZE:
            case LB_ADDSTRING:
            case LB_INSERTSTRING:
            case LB_DELETESTRING:
            case LB_RESETCONTENT:
            case LB_SETTOPINDEX:
            case WM_VSCROLL: UpdateScrollBar(); break;
            default: break;
        }
        return r;
    }

  private:
    void UpdateScrollBar() {
        // SetScrollInfo can hide the bar when all items fit, and the style bit may go with it. The
        // scrolled_ flag remembers that the bar once existed, so later additions can still bring
        // it back.
        if (!(Style() & WS_VSCROLL) && !scrolled_) return;  // made without a scroll bar
        scrolled_ = true;
        RECT rc{};
        GetClientRect(Hwnd(), &rc);
        UINT flags = SIF_ALL | ((Style() & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
        // The range is 0 to count - 1 and the page is the number of whole rows that fit, at least
        // 1. With 20 items in a client area 100 high, the range is 0 to 19 and the page 6, so the
        // furthest position is 14, the same limit WM_VSCROLL computes as last.
        SCROLLINFO si{sizeof si, flags, 0, std::max(0, list_.Count() - 1), static_cast<UINT>(std::max<LONG>(1, rc.bottom / kItemHeight)),
                      top_, 0};
        SetScrollInfo(Hwnd(), SB_VERT, &si, TRUE);
    }

    LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
        switch (msg) {
            case WM_NCCREATE:
                // Sorting is decided once, from the creation style. It must be set before the
                // first LB_ADDSTRING, since Add relies on the existing entries being in order
                // already.
                list_.sorted = (reinterpret_cast<CREATESTRUCTA*>(lparam)->style & LBS_SORT) != 0;
                return Control::Proc(msg, wparam, lparam);
            case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
            case LB_ADDSTRING: return list_.Add(Str(lparam));
            case LB_INSERTSTRING: {
                int at = list_.Insert(static_cast<int>(wparam), Str(lparam));
                // An insertion at or before the selected item moves it down one place, so the
                // index follows. With item 2 selected, inserting at 1 makes it 3; with nothing
                // selected, -1 stays below every index.
                if (cur_ >= at) ++cur_;
                return at;
            }
            case LB_DELETESTRING:
                if (!list_.Valid(wparam)) return LB_ERR;
                list_.entries.erase(list_.entries.begin() + static_cast<long>(wparam));
                // Deleting the selected item leaves no selection; deleting one above it shifts the
                // index up. With 4 selected, deleting 1 gives 3 and deleting 6 leaves 4.
                if (cur_ == static_cast<int>(wparam)) cur_ = -1;
                else if (cur_ > static_cast<int>(wparam)) --cur_;
                return list_.Count();
            case LB_RESETCONTENT: list_.entries.clear(); cur_ = -1; top_ = 0; return 0;
            case LB_GETCOUNT: return list_.Count();
            case LB_GETTEXT: return list_.Valid(wparam) ? CopyText(list_.entries[wparam].text, lparam) : LB_ERR;
            case LB_GETTEXTLEN: return list_.Valid(wparam) ? static_cast<LRESULT>(list_.entries[wparam].text.size()) : LB_ERR;
            case LB_GETITEMDATA: return list_.Valid(wparam) ? list_.entries[wparam].data : LB_ERR;
            case LB_SETITEMDATA:
                if (!list_.Valid(wparam)) return LB_ERR;
                list_.entries[wparam].data = lparam;
                return 0;
            case LB_SETCURSEL:
                if (Multi()) return LB_ERR;
                // Clearing the selection returns LB_ERR even though it succeeds, as Windows does.
                // An index that is invalid in another way returns the same value but leaves the
                // selection as it was.
                if (static_cast<int>(wparam) == -1) { SetCur(-1); return LB_ERR; }
                if (!list_.Valid(wparam)) return LB_ERR;
                SetCur(static_cast<int>(wparam));
                return cur_;
            // A multiple-selection list has no single current item, so the caret index stands in
            // for it.
            case LB_GETCURSEL: return Multi() ? caret_ : cur_;
            case LB_SETSEL: {
                if (!Multi()) return LB_ERR;
                int i = static_cast<int>(lparam);
                // An lparam of -1 applies the new flag to every entry. An index that matches no
                // entry changes nothing and still returns 0.
                for (size_t k = 0; k < list_.entries.size(); ++k)
                    if (i == -1 || static_cast<int>(k) == i) list_.entries[k].selected = wparam != 0;
                return 0;
            }
            case LB_GETSEL:
                if (!list_.Valid(wparam)) return LB_ERR;
                return Multi() ? list_.entries[wparam].selected : static_cast<int>(wparam) == cur_;
            case LB_GETSELCOUNT: {
                if (!Multi()) return LB_ERR;
                int n = 0;
                for (const auto& e : list_.entries) n += e.selected;
                return n;
            }
            case LB_GETSELITEMS: {
                if (!Multi()) return LB_ERR;
                int n = 0;
                // Here wparam is the number of ints the caller's buffer holds. The loop stops once
                // that many indexes are written, so with room for 2 and items 1, 3 and 5 selected,
                // the buffer receives 1 and 3 and the result is 2.
                for (size_t k = 0; k < list_.entries.size() && n < static_cast<int>(wparam); ++k)
                    if (list_.entries[k].selected) reinterpret_cast<int*>(lparam)[n++] = static_cast<int>(k);
                return n;
            }
            case LB_FINDSTRING:
            case LB_FINDSTRINGEXACT:
                return list_.Find(static_cast<int>(wparam), Str(lparam), msg == LB_FINDSTRINGEXACT);
            case LB_SELECTSTRING: {
                int i = list_.Find(static_cast<int>(wparam), Str(lparam), false);
                if (i >= 0) SetCur(i);
                return i;
            }
            case LB_GETTOPINDEX: return top_;
            case LB_SETTOPINDEX: top_ = static_cast<int>(wparam); return 0;
            case WM_VSCROLL: {
                RECT rc{};
                GetClientRect(Hwnd(), &rc);
                int page = std::max<int>(1, rc.bottom / kItemHeight), last = std::max(0, list_.Count() - page);
                int to = top_;
                switch (LOWORD(wparam)) {
                    case SB_LINEUP: to = top_ - 1; break;
                    case SB_LINEDOWN: to = top_ + 1; break;
                    case SB_PAGEUP: to = top_ - page; break;
                    case SB_PAGEDOWN: to = top_ + page; break;
                    case SB_TOP: to = 0; break;
                    case SB_BOTTOM: to = last; break;
                    case SB_THUMBPOSITION:
                    case SB_THUMBTRACK: to = static_cast<short>(HIWORD(wparam)); break;
                    // Codes that carry no movement, such as the end of a scroll, leave before the
                    // clamp and the repaint.
                    default: return 0;
                }
                // Line and page steps may overshoot either end; the clamp brings them back. With
                // 20 items, a page of 6 and top_ at 12, a page down asks for 18 and gets 14. When
                // all items fit, last is 0 and the list stays at the top.
                top_ = std::clamp(to, 0, last);
                InvalidateRect(Hwnd(), nullptr, TRUE);
                return 0;
            }
            case LB_GETCARETINDEX: return caret_;
            case LB_SETCARETINDEX: caret_ = static_cast<int>(wparam); return 0;
            case LB_GETITEMHEIGHT: return kItemHeight;
            case LB_SETITEMHEIGHT: return 0;
            case LB_GETITEMRECT: {
                if (!list_.Valid(wparam)) return LB_ERR;
                RECT rc{};
                GetClientRect(Hwnd(), &rc);
                // The rectangle is relative to the top item, so one scrolled out above gets
                // negative coordinates. With top_ at 3, item 5 spans 32 to 48.
                auto* out = reinterpret_cast<RECT*>(lparam);
                *out = {0, (static_cast<int>(wparam) - top_) * kItemHeight, rc.right,
                        (static_cast<int>(wparam) - top_ + 1) * kItemHeight};
                return 0;
            }
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                // Focus moves before the selection, so the parent hears LBN_SETFOCUS ahead of
                // LBN_SELCHANGE.
                if (GetFocus() != Hwnd()) SetFocus(Hwnd());
                int i = top_ + GET_Y_LPARAM(lparam) / kItemHeight;
                if (i < 0 || i >= list_.Count()) return 0;
                if (msg == WM_LBUTTONDBLCLK) {
                    if (Style() & LBS_NOTIFY) Command(LBN_DBLCLK);
                    return 0;
                }
                UserSelect(i, true);
                return 0;
            }
            case WM_KEYDOWN: {
                int i = Multi() ? caret_ : cur_;
                switch (wparam) {
                    // The clamps also cover a list with no current item: from -1, both up and down
                    // lead to 0. In an empty list down and end give -1 and up and home give 0; the
                    // range check after the switch rejects both.
                    case VK_UP: i = std::max(0, i - 1); break;
                    case VK_DOWN: i = std::min(list_.Count() - 1, i + 1); break;
                    case VK_HOME: i = 0; break;
                    case VK_END: i = list_.Count() - 1; break;
                    case VK_SPACE:
                        if (Multi() && list_.Valid(static_cast<WPARAM>(caret_))) UserSelect(caret_, true);
                        return 0;
                    default: return 0;
                }
                // In a multiple-selection list, moving with the keys carries the caret along
                // without touching any flag; the space bar does the toggling. A single-selection
                // list ignores the toggle argument.
                if (i >= 0 && i < list_.Count()) UserSelect(i, !Multi());
                return 0;
            }
            case WM_SETFOCUS: if (Style() & LBS_NOTIFY) Command(LBN_SETFOCUS); return 0;
            case WM_KILLFOCUS: if (Style() & LBS_NOTIFY) Command(LBN_KILLFOCUS); return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }

    void Describe(UiNode& node) const override {
        for (size_t k = 0; k < list_.entries.size(); ++k) {
            UiItem item;
            item.text = list_.entries[k].text;
            item.selected = Multi() ? list_.entries[k].selected : static_cast<int>(k) == cur_;
            item.focused = static_cast<int>(k) == caret_;
            node.items.push_back(item);
        }
        node.props.emplace_back("selected", std::to_string(Multi() ? caret_ : cur_));
    }

    bool Select(std::string_view item, std::string* error) override {
        int i = FindEntry(list_.Texts(), item);
        if (i < 0) {
            *error = "no item \"" + std::string(item) + "\"";
            return false;
        }
        // A person scrolls the item into view, then clicks it.
        if (i < top_) SendMessageA(Hwnd(), LB_SETTOPINDEX, static_cast<WPARAM>(i), 0);
        PostMouse(WM_LBUTTONDOWN, WM_LBUTTONUP, {4, (i - top_) * kItemHeight + kItemHeight / 2});
        return true;
    }

  private:
    static std::string_view Str(LPARAM lparam) {
        return lparam ? std::string_view(reinterpret_cast<const char*>(lparam)) : std::string_view();
    }
    bool Multi() const { return (Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
    // Moves the caret along with the selection and sends no notification, which suits changes
    // requested by the program. UserSelect adds the notification for changes made by the user.
    void SetCur(int i) {
        cur_ = i;
        caret_ = i;
    }
    // Expects a valid index. The state is updated before LBN_SELCHANGE goes out, so a parent that
    // queries the list in its handler sees the new selection. Choosing the already current item of
    // a single-selection list sends nothing, whereas a toggle counts as a change each time.
    void UserSelect(int i, bool toggle) {
        bool changed;
        if (Multi()) {
            auto& e = list_.entries[static_cast<size_t>(i)];
            if (toggle) e.selected = !e.selected;
            changed = toggle || caret_ != i;
            caret_ = i;
        } else {
            changed = cur_ != i;
            SetCur(i);
        }
        if (changed && (Style() & LBS_NOTIFY)) Command(LBN_SELCHANGE);
    }

    ListModel list_;
    int cur_ = -1;
    int caret_ = 0;
    int top_ = 0;
    bool scrolled_ = false;  // made with WS_VSCROLL: the bar comes and goes with the items
};

class ComboBox : public Control {
  public:
    using Control::Control;

    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_NCCREATE:
                list_.sorted = (reinterpret_cast<CREATESTRUCTA*>(lparam)->style & CBS_SORT) != 0;
                return Control::Proc(msg, wparam, lparam);
            case WM_CREATE: {
                // A drop-down combo box is as high as its field; the height it was made with
                // is its list's when it drops down.
                auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
                // The low two style bits hold the kind of combo box. A simple one keeps its full
                // height because its list has no closed state.
                if ((cs->style & 3) != CBS_SIMPLE && cs->cy > kFieldHeight)
                    SetWindowPos(Hwnd(), nullptr, 0, 0, cs->cx, kFieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            // While the list is open the control claims every key, so that Enter and Escape reach
            // OnKey rather than pressing the dialog's default or cancel button.
            case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (dropped_ ? DLGC_WANTALLKEYS : 0);
            case CB_ADDSTRING: {
                int at = list_.Add(Str(lparam));
                // An unsorted addition lands after every existing entry and cannot displace the
                // selection. A sorted one can: with item 2 selected, an entry that lands at 1
                // makes it 3.
                if (cur_ >= at && list_.sorted) ++cur_;
                return at;
            }
            case CB_INSERTSTRING: {
                int at = list_.Insert(static_cast<int>(wparam), Str(lparam));
                if (cur_ >= at) ++cur_;
                return at;
            }
            case CB_DELETESTRING:
                if (!list_.Valid(wparam)) return CB_ERR;
                list_.entries.erase(list_.entries.begin() + static_cast<long>(wparam));
                if (cur_ == static_cast<int>(wparam)) cur_ = -1;
                else if (cur_ > static_cast<int>(wparam)) --cur_;
                return list_.Count();
            case CB_RESETCONTENT: list_.entries.clear(); cur_ = -1; edit_.SetText({}); return CB_OKAY;
            case CB_GETCOUNT: return list_.Count();
            case CB_GETCURSEL: return cur_;
            case CB_SETCURSEL:
                // Any invalid index clears the selection, not just -1. This differs from the list
                // box, which ignores other invalid indexes.
                if (!list_.Valid(wparam)) {
                    SetCur(-1);
                    return CB_ERR;
                }
                SetCur(static_cast<int>(wparam));
                return cur_;
            case CB_GETLBTEXT: return list_.Valid(wparam) ? CopyText(list_.entries[wparam].text, lparam) : CB_ERR;
            case CB_GETLBTEXTLEN:
                return list_.Valid(wparam) ? static_cast<LRESULT>(list_.entries[wparam].text.size()) : CB_ERR;
            case CB_GETITEMDATA: return list_.Valid(wparam) ? list_.entries[wparam].data : CB_ERR;
            case CB_SETITEMDATA:
                if (!list_.Valid(wparam)) return CB_ERR;
                list_.entries[wparam].data = lparam;
                return CB_OKAY;
            case CB_FINDSTRING:
            case CB_FINDSTRINGEXACT:
                return list_.Find(static_cast<int>(wparam), Str(lparam), msg == CB_FINDSTRINGEXACT);
            case CB_SELECTSTRING: {
                int i = list_.Find(static_cast<int>(wparam), Str(lparam), false);
                if (i >= 0) SetCur(i);
                return i;
            }
            case CB_SHOWDROPDOWN:
                if (wparam && !dropped_) Drop();
                else if (!wparam && dropped_) CloseUp(false);
                return TRUE;
            case CB_GETDROPPEDSTATE: return dropped_;
            case CB_LIMITTEXT: edit_.SetLimit(static_cast<size_t>(wparam)); return TRUE;
            case CB_GETEDITSEL: {
                DWORD s = static_cast<DWORD>(edit_.SelStart()), e = static_cast<DWORD>(edit_.SelEnd());
                if (wparam) *reinterpret_cast<DWORD*>(wparam) = s;
                if (lparam) *reinterpret_cast<DWORD*>(lparam) = e;
                return MAKELRESULT(s, e);
            }
            case CB_SETEDITSEL:
                // The two positions share lparam, start in the low word and end in the high word.
                // They are read as signed so that -1 reaches the edit model as -1 and not as
                // 65535.
                edit_.SetSel(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
                return TRUE;
            case CB_GETITEMHEIGHT: return kItemHeight;
            case CB_SETITEMHEIGHT:
            case CB_SETEXTENDEDUI:
            case CB_SETDROPPEDWIDTH: return 0;
            case CB_GETEXTENDEDUI: return FALSE;
            case CB_GETDROPPEDCONTROLRECT:
                GetWindowRect(Hwnd(), reinterpret_cast<RECT*>(lparam));
                return TRUE;
            case WM_GETTEXTLENGTH: return static_cast<LRESULT>(Text().size());
            case WM_GETTEXT: {
                // A zero size must leave here, since wparam - 1 would wrap round to a huge count.
                // The size includes the terminator: with 4, "hello" is stored as "hel" and the
                // result is 3.
                if (!wparam || !lparam) return 0;
                std::string t = Text();
                size_t n = std::min<size_t>(t.size(), wparam - 1);
                std::memcpy(reinterpret_cast<char*>(lparam), t.data(), n);
                reinterpret_cast<char*>(lparam)[n] = '\0';
                return static_cast<LRESULT>(n);
            }
            case WM_SETTEXT: {
                std::string_view t = Str(lparam);
                // A drop-down list can show nothing but one of its entries, so setting its text
                // means selecting the entry that equals it, ignoring case. Without such an entry
                // the selection stays and CB_ERR is returned.
                if (DropList()) {
                    int i = list_.Find(-1, t, true);
                    if (i < 0) return CB_ERR;
                    SetCur(i);
                    return TRUE;
                }
                edit_.SetText(t);
                return TRUE;
            }
            case WM_LBUTTONDOWN: {
                if (GetFocus() != Hwnd()) SetFocus(Hwnd());
                int y = GET_Y_LPARAM(lparam);
                if (!dropped_) {
                    if (y < kFieldHeight) Drop();
                    return 0;
                }
                // A click on the field of an open list closes it as a cancel and keeps the current
                // selection.
                if (y < kFieldHeight) {
                    CloseUp(false);
                    return 0;
                }
                // List rows begin below the field, so y = 60 gives (60 - 20) / 16 = 2. A click
                // beneath the last row picks nothing and leaves the list open.
                int i = (y - kFieldHeight) / kItemHeight;
                if (i >= 0 && i < list_.Count()) Pick(i);
                return 0;
            }
            case WM_KEYDOWN: return OnKey(static_cast<UINT>(wparam));
            case WM_CHAR: {
                unsigned char c = static_cast<unsigned char>(wparam);
                if (DropList()) {
                    if (c < 0x20) return 0;
                    // The search starts after the current item and wraps, so repeating a letter
                    // steps through the entries that begin with it. If the current entry is the
                    // sole match, the search returns to it and no notification is sent.
                    int i = list_.Find(cur_, std::string(1, static_cast<char>(c)), false);
                    if (i >= 0 && i != cur_) UserSelect(i);
                    return 0;
                }
                if (c == 8) edit_.Backspace();
                else if (c >= 0x20) edit_.Type(std::string(1, static_cast<char>(c)));
                else return 0;
                Command(CBN_EDITUPDATE);
                Command(CBN_EDITCHANGE);
                return 0;
            }
            case WM_SETFOCUS: Command(CBN_SETFOCUS); return 0;
            case WM_KILLFOCUS:
                // An open list is closed first, so the parent receives the close-up and cancel
                // notifications before CBN_KILLFOCUS.
                if (dropped_) CloseUp(false);
                Command(CBN_KILLFOCUS);
                return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }

    void Describe(UiNode& node) const override {
        node.text = Text();
        for (size_t k = 0; k < list_.entries.size(); ++k) {
            UiItem item;
            item.text = list_.entries[k].text;
            item.selected = static_cast<int>(k) == cur_;
            node.items.push_back(item);
        }
        node.props.emplace_back("selected", std::to_string(cur_));
        if (dropped_) node.props.emplace_back("dropped", "1");
    }

    bool Select(std::string_view item, std::string* error) override {
        int i = FindEntry(list_.Texts(), item);
        if (i < 0) {
            *error = "no item \"" + std::string(item) + "\"";
            return false;
        }
        // Open the list, then click the item in it.
        if (!dropped_) PostMouse(WM_LBUTTONDOWN, WM_LBUTTONUP, {8, kFieldHeight / 2});
        PostMouse(WM_LBUTTONDOWN, WM_LBUTTONUP, {8, kFieldHeight + i * kItemHeight + kItemHeight / 2});
        return true;
    }

  private:
    static std::string_view Str(LPARAM lparam) {
        return lparam ? std::string_view(reinterpret_cast<const char*>(lparam)) : std::string_view();
    }
    bool DropList() const { return (Style() & 3) == CBS_DROPDOWNLIST; }
    std::string Text() const {
        if (DropList()) return cur_ >= 0 ? list_.entries[static_cast<size_t>(cur_)].text : std::string();
        return edit_.Text();
    }
    // Where the field is editable, the entry's text is copied into it, and -1 empties it. A
    // drop-down list needs no copy because Text reads the entry directly.
    void SetCur(int i) {
        cur_ = i;
        if (!DropList()) edit_.SetText(i >= 0 ? list_.entries[static_cast<size_t>(i)].text : std::string());
    }
    void Drop() {
        // The parent is told before the list counts as open, giving it the chance to fill the
        // list. The selection that Escape returns to is recorded afterwards, so it takes in
        // changes made while handling the notification.
        Command(CBN_DROPDOWN);
        dropped_ = true;
        dropped_from_ = cur_;
    }
    void CloseUp(bool ok) {
        // The flag is cleared before the notifications, so a parent that asks for the dropped
        // state in its handler is told the list is closed.
        dropped_ = false;
        Command(CBN_CLOSEUP);
        Command(ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    }
    // Choosing the item that is already current still closes the list and reports CBN_SELENDOK,
    // but skips CBN_SELCHANGE. The selection is in place before either notification.
    void Pick(int i) {
        bool changed = i != cur_;
        SetCur(i);
        if (changed) Command(CBN_SELCHANGE);
        CloseUp(true);
    }
    void UserSelect(int i) {
        SetCur(i);
        Command(CBN_SELCHANGE);
        Command(CBN_SELENDOK);
    }
    LRESULT OnKey(UINT vk) {
        int n = list_.Count();
        if (vk == VK_F4) {
            dropped_ ? CloseUp(true) : Drop();
            return 0;
        }
        if (dropped_ && (vk == VK_RETURN || vk == VK_ESCAPE)) {
            // Arrow keys change the selection while the list is open, so Escape has to undo them.
            // Opened at item 2 and moved down to 4, the list goes back to 2 and closes as a
            // cancel; Enter keeps 4.
            if (vk == VK_ESCAPE && dropped_from_ != cur_) SetCur(dropped_from_);
            CloseUp(vk == VK_RETURN);
            return 0;
        }
        int i = cur_;
        switch (vk) {
            case VK_UP: i = std::max(0, cur_ - 1); break;
            case VK_DOWN: i = std::min(n - 1, cur_ + 1); break;
            case VK_HOME: i = 0; break;
            case VK_END: i = n - 1; break;
            default: return 0;
        }
        // The range test rejects the results an empty list produces (0 for up, -1 for end), and
        // the comparison with cur_ keeps a key pressed at either end of the list from notifying
        // again.
        if (i != cur_ && i >= 0 && i < n) UserSelect(i);
        return 0;
    }

    ListModel list_;
    EditModel edit_;
    int cur_ = -1;
    int dropped_from_ = -1;
    bool dropped_ = false;
};

}  // namespace

// The control classes are local to this namespace block, so the rest of the program reaches them
// by these registered window class names.
void RegisterListClasses() {
    RegisterControlClass("ListBox", Make<ListBox>);
    RegisterControlClass("ComboBox", Make<ComboBox>);
}

}  // namespace winsim::ui
