// SysListView32 (report view, columns, items, sub-items, states, image lists, sorted
// insertion, notifications) and its SysHeader32.
#include <algorithm>
#include <cstring>

#include "winsim/internal/text.h"
#include "winsim/internal/ui_controls.h"

namespace winsim::ui {
namespace {

// Keeps the columns and rows of a list view in memory and answers its messages, telling the parent
// of changes and input through WM_NOTIFY. State changes on existing rows go through ChangeState,
// which asks the parent before storing and reports afterwards, so parent code can run in the
// middle of an operation. Text is read through TextOf, which may also call the parent. The header
// is a child window without column data: it asks the list view for widths and sends clicks back to
// it, and the list view translates or forwards them. RowRect and RowAt share one layout, which
// posted clicks rely on too.
constexpr int kHeaderHeight = 20;
constexpr int kRowHeight = 16;  // rows without a taller small image list

struct Column {
    std::string text;
    int width = 50;
    int fmt = LVCFMT_LEFT;
};

struct Row {
    // Indexed by column, with the item's own label at 0. There is at least one text, but there may
    // be fewer than there are columns; TextOf reads the absent ones as empty.
    std::vector<std::string> texts{""};
    // Set when the label is to be requested from the parent each time it is needed. It concerns
    // the label alone, not the sub-items.
    bool callback_text = false;
    // Holds the LVIS_ selection and focus bits together with the state image index, which serves
    // as the check box: image 1 is unchecked and image 2 checked.
    UINT state = 0;
    int image = 0;
    LPARAM param = 0;
};

class ListView : public Control {
  public:
    using Control::Control;

    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_CREATE:
                // The header is created even when the style hides it, so LVM_GETHEADER has a
                // window to return; it is then left invisible and HeaderHeight counts it as 0.
                header_ = CreateWindowExA(0, WC_HEADERA, "", WS_CHILD | ((Style() & LVS_NOCOLUMNHEADER) ? 0 : WS_VISIBLE),
                                          0, 0, 0, kHeaderHeight, Hwnd(), nullptr, nullptr, nullptr);
                return 0;
            case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
            case LVM_GETHEADER: return reinterpret_cast<LRESULT>(header_);
            case LVM_INSERTCOLUMNA: {
                auto* c = reinterpret_cast<const LVCOLUMNA*>(lparam);
                if (!c) return -1;
                Column col;
                ApplyColumn(col, *c);
                // A position past the end appends, and the returned index is the one actually
                // used.
                size_t at = std::min<size_t>(wparam, columns_.size());
                columns_.insert(columns_.begin() + static_cast<long>(at), col);
                // Cells move along with their columns: inserting column 1 turns the texts {a, b}
                // into {a, "", b}. A row too short to reach the new column is left alone, since
                // its absent cells already read as empty.
                for (auto& r : rows_)
                    if (at < r.texts.size() || at == 0) r.texts.insert(r.texts.begin() + static_cast<long>(std::min(at, r.texts.size())), "");
                return static_cast<LRESULT>(at);
            }
            case LVM_SETCOLUMNA:
                if (wparam >= columns_.size() || !lparam) return FALSE;
                ApplyColumn(columns_[wparam], *reinterpret_cast<const LVCOLUMNA*>(lparam));
                return TRUE;
            case LVM_GETCOLUMNA: {
                if (wparam >= columns_.size() || !lparam) return FALSE;
                auto* c = reinterpret_cast<LVCOLUMNA*>(lparam);
                const Column& col = columns_[wparam];
                if (c->mask & LVCF_WIDTH) c->cx = col.width;
                if (c->mask & LVCF_FMT) c->fmt = col.fmt;
                if (c->mask & LVCF_SUBITEM) c->iSubItem = static_cast<int>(wparam);
                if ((c->mask & LVCF_TEXT) && c->pszText && c->cchTextMax > 0) Copy(col.text, c->pszText, c->cchTextMax);
                return TRUE;
            }
            case LVM_DELETECOLUMN:
                if (wparam >= columns_.size()) return FALSE;
                columns_.erase(columns_.begin() + static_cast<long>(wparam));
                // The cell goes with its column, except that a row keeps its last remaining text,
                // which preserves the rule that each row has a label slot.
                for (auto& r : rows_)
                    if (wparam < r.texts.size() && r.texts.size() > 1) r.texts.erase(r.texts.begin() + static_cast<long>(wparam));
                return TRUE;
            case LVM_GETCOLUMNWIDTH: return wparam < columns_.size() ? columns_[wparam].width : 0;
            case LVM_SETCOLUMNWIDTH: {
                if (wparam >= columns_.size()) return FALSE;
                // The width is read as a signed 16-bit number so that the negative LVSCW_ autosize
                // requests can be recognised.
                int cx = static_cast<short>(LOWORD(lparam));
                if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) cx = AutoWidth(wparam, cx == LVSCW_AUTOSIZE_USEHEADER);
                columns_[wparam].width = cx;
                return TRUE;
            }
            case LVM_GETITEMCOUNT: return static_cast<LRESULT>(rows_.size());
            // Only reserves memory. The item count does not change until rows are inserted.
            case LVM_SETITEMCOUNT: rows_.reserve(wparam); return TRUE;
            case LVM_INSERTITEMA: return InsertItem(reinterpret_cast<const LVITEMA*>(lparam));
            case LVM_SETITEMA: return SetItem(reinterpret_cast<const LVITEMA*>(lparam));
            case LVM_GETITEMA: return GetItem(reinterpret_cast<LVITEMA*>(lparam));
            case LVM_SETITEMTEXTA: {
                auto* item = reinterpret_cast<const LVITEMA*>(lparam);
                if (wparam >= rows_.size() || !item) return FALSE;
                SetText(rows_[wparam], item->iSubItem, item->pszText);
                return TRUE;
            }
            case LVM_GETITEMTEXTA: {
                auto* item = reinterpret_cast<LVITEMA*>(lparam);
                if (wparam >= rows_.size() || !item || !item->pszText || item->cchTextMax <= 0) return 0;
                return Copy(TextOf(static_cast<int>(wparam), item->iSubItem), item->pszText, item->cchTextMax);
            }
            case LVM_SETITEMSTATE: {
                auto* item = reinterpret_cast<const LVITEMA*>(lparam);
                if (!item) return FALSE;
                // An index of -1 applies the change to every row, each with its own pair of
                // notifications.
                if (static_cast<int>(wparam) == -1) {
                    for (size_t i = 0; i < rows_.size(); ++i) ChangeState(static_cast<int>(i), item->state, item->stateMask);
                    return TRUE;
                }
                if (wparam >= rows_.size()) return FALSE;
                ChangeState(static_cast<int>(wparam), item->state, item->stateMask);
                return TRUE;
            }
            case LVM_GETITEMSTATE: return wparam < rows_.size() ? static_cast<LRESULT>(rows_[wparam].state & lparam) : 0;
            case LVM_GETNEXTITEM: {
                UINT flags = LOWORD(lparam);
                int start = static_cast<int>(wparam);
                // The search begins after the given item, so callers start with -1 and pass back
                // each result. With rows 1 and 4 selected the answers are 1, 4 and then -1. When
                // several flags are given, a row has to meet them all.
                for (int i = start + 1; i < static_cast<int>(rows_.size()); ++i) {
                    UINT s = rows_[static_cast<size_t>(i)].state;
                    if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
                    if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
                    return i;
                }
                return -1;
            }
            case LVM_GETSELECTEDCOUNT: {
                int n = 0;
                for (const auto& r : rows_) n += (r.state & LVIS_SELECTED) ? 1 : 0;
                return n;
            }
            case LVM_GETSELECTIONMARK: return mark_;
            case LVM_SETSELECTIONMARK: {
                int previous = mark_;
                mark_ = static_cast<int>(lparam);
                return previous;
            }
            case LVM_DELETEITEM: {
                if (wparam >= rows_.size()) return FALSE;
                NMLISTVIEW nm{};
                nm.iItem = static_cast<int>(wparam);
                nm.lParam = rows_[wparam].param;
                // Sent while the row still exists, so the parent can read it and release whatever
                // its param refers to.
                Notify(&nm.hdr, LVN_DELETEITEM);
                rows_.erase(rows_.begin() + static_cast<long>(wparam));
                // The selection mark is an index, so it is dropped once it points past the
                // remaining rows.
                if (mark_ >= static_cast<int>(rows_.size())) mark_ = -1;
                return TRUE;
            }
            case LVM_DELETEALLITEMS: {
                NMLISTVIEW nm{};
                nm.iItem = -1;
                // A nonzero answer means the parent does not want a notification for each row.
                // Otherwise each row is announced with its param, and the rows are removed after
                // the last announcement.
                bool quiet = Notify(&nm.hdr, LVN_DELETEALLITEMS) != 0;
                if (!quiet) {
                    for (size_t i = 0; i < rows_.size(); ++i) {
                        NMLISTVIEW each{};
                        each.iItem = static_cast<int>(i);
                        each.lParam = rows_[i].param;
                        Notify(&each.hdr, LVN_DELETEITEM);
                    }
                }
                rows_.clear();
                mark_ = -1;
                return TRUE;
            }
            case LVM_SETIMAGELIST: {
                if (wparam > 2) return 0;
                // The index is one of the LVSIL_ values, 0 to 2. Just the handle is exchanged: the
                // earlier list is returned to the caller and is not destroyed here.
                HIMAGELIST previous = images_[wparam];
                images_[wparam] = reinterpret_cast<HIMAGELIST>(lparam);
                InvalidateRect(Hwnd(), nullptr, TRUE);  // the rows may be taller now
                return reinterpret_cast<LRESULT>(previous);
            }
            case LVM_GETIMAGELIST: return wparam <= 2 ? reinterpret_cast<LRESULT>(images_[wparam]) : 0;
            case LVM_SETEXTENDEDLISTVIEWSTYLE: {
                DWORD previous = ex_;
                // A mask of 0 means that all bits are replaced. Otherwise bits outside the mask
                // survive: with 0x21 set, a mask of 0x20 and a value of 0 leave 0x01.
                DWORD mask = wparam ? static_cast<DWORD>(wparam) : 0xFFFFFFFFu;
                ex_ = (ex_ & ~mask) | (static_cast<DWORD>(lparam) & mask);
                return previous;
            }
            case LVM_GETEXTENDEDLISTVIEWSTYLE: return ex_;
            case LVM_FINDITEMA: {
                auto* f = reinterpret_cast<const LVFINDINFOA*>(lparam);
                if (!f) return -1;
                int n = static_cast<int>(rows_.size());
                for (int k = 0; k < n; ++k) {
                    // The search starts after item wparam, or at the first one for -1. With
                    // LVFI_WRAP it carries on from the top and ends on the starting item: from 2
                    // in a list of 5 it visits 3, 4, 0, 1, 2. Without it the search stops at the
                    // end.
                    int i = static_cast<int>(wparam) + 1 + k;
                    if (i >= n) {
                        if (!(f->flags & LVFI_WRAP)) break;
                        i -= n;
                    }
                    const Row& r = rows_[static_cast<size_t>(i)];
                    if ((f->flags & LVFI_PARAM) && r.param == f->lParam) return i;
                    // Either flag asks for a comparison with the label; LVFI_PARTIAL accepts a
                    // label that merely begins with the text. For a callback label, TextOf asks
                    // the parent for each row examined.
                    if ((f->flags & (LVFI_STRING | LVFI_PARTIAL)) && f->psz) {
                        std::string t = TextOf(i, 0);
                        std::string_view want(f->psz);
                        bool match = (f->flags & LVFI_PARTIAL) ? t.size() >= want.size() && EqualNoCaseAnsi(t.substr(0, want.size()), want, AnsiCodePage())
                                                               : EqualNoCaseAnsi(t, want, AnsiCodePage());
                        if (match) return i;
                    }
                }
                return -1;
            }
            case LVM_SORTITEMS: {
                auto compare = reinterpret_cast<PFNLVCOMPARE>(lparam);
                if (!compare) return FALSE;
                // The callback receives the two params, not row indexes, plus the caller's value
                // from wparam. It must give a consistent ordering, as the standard sort requires.
                // Rows it calls equal keep their relative order, and state and texts travel with
                // each row.
                std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
                    return compare(a.param, b.param, static_cast<LPARAM>(wparam)) < 0;
                });
                return TRUE;
            }
            case LVM_ENSUREVISIBLE:
            case LVM_REDRAWITEMS:
            case LVM_UPDATE:
            case LVM_ARRANGE: return TRUE;
            case LVM_SETBKCOLOR:
            case LVM_SETTEXTCOLOR:
            case LVM_SETTEXTBKCOLOR: {
                COLORREF& c = msg == LVM_SETBKCOLOR ? bk_ : msg == LVM_SETTEXTCOLOR ? text_ : text_bk_;
                c = static_cast<COLORREF>(lparam);
                InvalidateRect(Hwnd(), nullptr, TRUE);
                return TRUE;
            }
            case LVM_GETBKCOLOR: return static_cast<LRESULT>(bk_);
            case LVM_GETTEXTCOLOR: return static_cast<LRESULT>(text_);
            case LVM_GETTEXTBKCOLOR: return static_cast<LRESULT>(text_bk_);
            // Rows are laid out from the first one with no scroll offset, as RowAt and RowRect
            // also assume, so the top index is 0.
            case LVM_GETTOPINDEX: return 0;
            case LVM_GETCOUNTPERPAGE: {
                RECT rc{};
                GetClientRect(Hwnd(), &rc);
                // Counts the whole rows below the header, and at least 1. A client area 200 high
                // with 16-pixel rows holds (200 - 20) / 16 = 11.
                return std::max<LRESULT>(1, (rc.bottom - HeaderHeight()) / RowHeight());
            }
            case LVM_GETITEMRECT:
            case LVM_GETSUBITEMRECT: {
                auto* rc = reinterpret_cast<RECT*>(lparam);
                if (wparam >= rows_.size() || !rc) return FALSE;
                // On entry the top field carries the sub-item index, so it has to be read before
                // the rectangle is overwritten with the result.
                int sub = msg == LVM_GETSUBITEMRECT ? rc->top : 0;
                *rc = RowRect(static_cast<int>(wparam), sub);
                return TRUE;
            }
            case LVM_HITTEST: {
                auto* hit = reinterpret_cast<LVHITTESTINFO*>(lparam);
                if (!hit) return -1;
                hit->iItem = RowAt(hit->pt.y);
                hit->iSubItem = 0;
                hit->flags = hit->iItem >= 0 ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
                return hit->iItem;
            }
            case WM_NOTIFY: {
                // The header's notifications go on to the list view's parent.
                auto* hdr = reinterpret_cast<NMHDR*>(lparam);
                if (hdr && hdr->hwndFrom == header_) {
                    // A click on a heading is not forwarded as it is: the parent receives
                    // LVN_COLUMNCLICK from the list view, with the column in iSubItem and -1 as
                    // the item.
                    if (hdr->code == HDN_ITEMCLICKA) {
                        NMLISTVIEW nm{};
                        nm.iItem = -1;
                        nm.iSubItem = reinterpret_cast<NMHEADERA*>(lparam)->iItem;
                        Notify(&nm.hdr, LVN_COLUMNCLICK);
                        return 0;
                    }
                    LRESULT r = SendMessageA(Parent(), WM_NOTIFY, wparam, lparam);
                    // The parent sees the double click first and can prevent the automatic sizing
                    // by returning nonzero.
                    if (hdr->code == HDN_DIVIDERDBLCLICKA && !r) {
                        int col = reinterpret_cast<NMHEADERA*>(lparam)->iItem;
                        if (col >= 0 && col < static_cast<int>(columns_.size()))
                            columns_[static_cast<size_t>(col)].width = AutoWidth(static_cast<size_t>(col), true);
                    }
                    return r;
                }
                return 0;
            }
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN: {
                if (GetFocus() != Hwnd()) SetFocus(Hwnd());
                int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
                int i = RowAt(y);
                // Remembered for the button-up handler, which reports the row that was pressed and
                // not the one under the pointer at release. It is -1 for empty space.
                pressed_ = i;
                if (i < 0) {
                    // A click on empty space clears the whole selection unless Ctrl is held.
                    if (!KeyDown(VK_CONTROL)) ChangeState(-1, 0, LVIS_SELECTED);
                    return 0;
                }
                // The leftmost 16 pixels act as the check box. State image 2 becomes 1 and
                // anything else, including no image, becomes 2. The return keeps such a click from
                // changing the selection or the focus.
                if ((ex_ & LVS_EX_CHECKBOXES) && x < 16 && msg == WM_LBUTTONDOWN) {
                    UINT s = rows_[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK;
                    ChangeState(i, s == INDEXTOSTATEIMAGEMASK(2) ? INDEXTOSTATEIMAGEMASK(1) : INDEXTOSTATEIMAGEMASK(2),
                                LVIS_STATEIMAGEMASK);
                    return 0;
                }
                // A range needs a mark that still refers to a row and a view that allows several
                // selected rows. Failing that, the click is treated as an ordinary one, or as a
                // toggle when Ctrl is held.
                if (KeyDown(VK_SHIFT) && !(Style() & LVS_SINGLESEL) && mark_ >= 0 &&
                    mark_ < static_cast<int>(rows_.size()))
                    SelectRange(i);
                else
                    SelectByUser(i, KeyDown(VK_CONTROL) && !(Style() & LVS_SINGLESEL));
                return 0;
            }
            case WM_LBUTTONUP:
            case WM_RBUTTONUP: {
                NMITEMACTIVATE nm{};
                nm.iItem = pressed_;
                nm.ptAction = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                if (Notify(&nm.hdr, msg == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK) == 0 && msg == WM_RBUTTONUP)
                    return Control::Proc(msg, wparam, lparam);  // no answer to NM_RCLICK: the context menu
                return 0;
            }
            case WM_LBUTTONDBLCLK: {
                NMITEMACTIVATE nm{};
                nm.iItem = RowAt(GET_Y_LPARAM(lparam));
                nm.ptAction = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                Notify(&nm.hdr, NM_DBLCLK);
                // A double click is reported wherever it lands, but activation needs a row.
                if (nm.iItem >= 0) {
                    NMITEMACTIVATE act = nm;
                    Notify(&act.hdr, LVN_ITEMACTIVATE);
                }
                return 0;
            }
            case WM_KEYDOWN: {
                NMLVKEYDOWN kd{};
                kd.wVKey = static_cast<WORD>(wparam);
                // The parent hears of the key before the view acts on it. Focus and row count are
                // read afterwards, so rows that the parent adds or deletes in its handler are
                // taken into account.
                Notify(&kd.hdr, LVN_KEYDOWN);
                int focus = Focused();
                int n = static_cast<int>(rows_.size());
                int i = focus;
                switch (wparam) {
                    case VK_UP: i = std::max(0, focus - 1); break;
                    case VK_DOWN: i = std::min(n - 1, focus + 1); break;
                    case VK_HOME: i = 0; break;
                    case VK_END: i = n - 1; break;
                    case VK_SPACE:
                        if ((ex_ & LVS_EX_CHECKBOXES) && focus >= 0) {
                            UINT s = rows_[static_cast<size_t>(focus)].state & LVIS_STATEIMAGEMASK;
                            ChangeState(focus, s == INDEXTOSTATEIMAGEMASK(2) ? INDEXTOSTATEIMAGEMASK(1) : INDEXTOSTATEIMAGEMASK(2),
                                        LVIS_STATEIMAGEMASK);
                        }
                        return 0;
                    case VK_RETURN: {
                        NMHDR hdr{};
                        Notify(&hdr, NM_RETURN);
                        return 0;
                    }
                    default: return 0;
                }
                // With no focused row, focus is -1 and both up and down lead to row 0. The range
                // test covers an empty view, and a key that cannot move any further leaves the
                // selection as it is.
                if (i >= 0 && i < n && i != focus) SelectByUser(i, false);
                return 0;
            }
            case WM_SETFOCUS: {
                NMHDR hdr{};
                Notify(&hdr, NM_SETFOCUS);
                return 0;
            }
            case WM_KILLFOCUS: {
                NMHDR hdr{};
                Notify(&hdr, NM_KILLFOCUS);
                return 0;
            }
            default: return Control::Proc(msg, wparam, lparam);
        }
    }

    void Describe(UiNode& node) const override {
        for (const auto& c : columns_) node.columns.push_back(c.text);
        for (size_t i = 0; i < rows_.size(); ++i) {
            UiItem item;
            item.text = TextOf(static_cast<int>(i), 0);
            // Starts at 1 because the label is already in item.text. Each item gets a cell for
            // every further column, blank ones included, so three columns give two cells.
            for (size_t s = 1; s < std::max<size_t>(columns_.size(), 1); ++s) item.cells.push_back(TextOf(static_cast<int>(i), static_cast<int>(s)));
            item.selected = (rows_[i].state & LVIS_SELECTED) != 0;
            item.focused = (rows_[i].state & LVIS_FOCUSED) != 0;
            item.checked = (rows_[i].state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
            item.id = static_cast<int>(rows_[i].param);
            // An image index means something only together with an image list, so it is reported
            // once a small or normal list has been set.
            if (images_[LVSIL_SMALL] || images_[LVSIL_NORMAL]) item.image = rows_[i].image;
            node.items.push_back(std::move(item));
        }
        // Indexed by the two type bits of the style, so the names must stay in the numeric order
        // of LVS_ICON, LVS_REPORT, LVS_SMALLICON and LVS_LIST.
        static const char* kViews[] = {"icon", "report", "smallicon", "list"};
        node.props.emplace_back("view", kViews[Style() & LVS_TYPEMASK]);
        if (ex_) node.props.emplace_back("exstyle", std::to_string(ex_));
    }

    bool Select(std::string_view item, std::string* error) override {
        std::vector<std::string> texts;
        for (size_t i = 0; i < rows_.size(); ++i) texts.push_back(TextOf(static_cast<int>(i), 0));
        int i = FindEntry(texts, item);
        if (i < 0) {
            *error = "no item \"" + std::string(item) + "\"";
            return false;
        }
        RECT rc = RowRect(i, 0);
        // The offset of 20 lands beyond the 16-pixel check box area, so the click selects the row
        // rather than toggling its check. Vertically it aims at the middle: under a 20-pixel
        // header, row 2 spans 52 to 68 and is clicked at 60.
        PostMouse(WM_LBUTTONDOWN, WM_LBUTTONUP, {rc.left + 20, (rc.top + rc.bottom) / 2});
        return true;
    }

  private:
    // Truncates to fit and returns the number of characters copied, without the terminator. The
    // size counts the terminator and must be at least 1, which the callers check; with 4, "hello"
    // becomes "hel" and the result is 3.
    static LRESULT Copy(const std::string& text, char* out, int size) {
        size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }

    // Fields not named in the mask keep their value, which is the default for a new column and the
    // current setting for an existing one.
    void ApplyColumn(Column& col, const LVCOLUMNA& c) {
        if ((c.mask & LVCF_TEXT) && c.pszText) col.text = c.pszText;
        if (c.mask & LVCF_WIDTH) col.width = c.cx;
        if (c.mask & LVCF_FMT) col.fmt = c.fmt;
    }

    // Estimates 6 pixels a character plus 12 of margin, so a longest text of 10 characters gives
    // 72. Measuring column 0 asks the parent for every callback label.
    int AutoWidth(size_t col, bool use_header) const {
        size_t widest = use_header ? columns_[col].text.size() : 0;
        for (size_t i = 0; i < rows_.size(); ++i) widest = std::max(widest, TextOf(static_cast<int>(i), static_cast<int>(col)).size());
        return static_cast<int>(widest) * 6 + 12;
    }

    std::string TextOf(int row, int sub) const {
        const Row& r = rows_[static_cast<size_t>(row)];
        if (sub == 0 && r.callback_text) {
            // The parent may write into the buffer or point pszText at a string of its own. Both
            // are copied into the returned string before the buffer goes out of scope. A null
            // pointer, or the callback marker handed back, yields an empty text.
            NMLVDISPINFOA info{};
            char buffer[260] = {};
            info.item.mask = LVIF_TEXT;
            info.item.iItem = row;
            info.item.pszText = buffer;
            info.item.cchTextMax = sizeof buffer;
            info.item.lParam = r.param;
            Notify(&info.hdr, LVN_GETDISPINFOA);
            return info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACKA ? std::string(info.item.pszText) : std::string();
        }
        return static_cast<size_t>(sub) < r.texts.size() ? r.texts[static_cast<size_t>(sub)] : std::string();
    }

    // LPSTR_TEXTCALLBACKA is a marker and not a readable string, so it is compared as a pointer
    // before the text is used. Storing a real label switches the callback off again. A sub-item
    // beyond the row's texts grows them with blanks: writing sub-item 3 into {a} gives {a, "", "",
    // text}.
    void SetText(Row& r, int sub, LPCSTR text) {
        if (sub < 0) return;
        if (sub == 0 && text == LPSTR_TEXTCALLBACKA) {
            r.callback_text = true;
            return;
        }
        if (r.texts.size() <= static_cast<size_t>(sub)) r.texts.resize(static_cast<size_t>(sub) + 1);
        r.texts[static_cast<size_t>(sub)] = text ? text : "";
        if (sub == 0) r.callback_text = false;
    }

    LRESULT InsertItem(const LVITEMA* item) {
        // New rows are made through their label, so a sub-item is refused; its text is set
        // afterwards on the existing row.
        if (!item || item->iSubItem != 0) return -1;
        Row r;
        if (item->mask & LVIF_TEXT) SetText(r, 0, item->pszText);
        if (item->mask & LVIF_IMAGE) r.image = item->iImage;
        if (item->mask & LVIF_PARAM) r.param = item->lParam;
        if (item->mask & LVIF_STATE) r.state = item->state & item->stateMask;
        size_t at = std::min<size_t>(static_cast<size_t>(std::max(0, item->iItem)), rows_.size());
        if (Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
            bool descending = (Style() & LVS_SORTDESCENDING) != 0;
            std::string t = r.texts[0];
            // In a sorted view the requested position is ignored. The row goes before the first
            // one that sorts after it, so equal labels keep their order of arrival. Ascending,
            // "bee" added to {ant, cat} passes "ant", stops at "cat" and lands at 1.
            at = 0;
            while (at < rows_.size()) {
                int c = CompareNoCaseAnsi(TextOf(static_cast<int>(at), 0), t, AnsiCodePage());
                if (descending ? c < 0 : c > 0) break;
                ++at;
            }
        }
        // A row inserted with the focus takes it from the others. This is done directly, without
        // state notifications.
        if (r.state & LVIS_FOCUSED)
            for (auto& other : rows_) other.state &= ~static_cast<UINT>(LVIS_FOCUSED);
        rows_.insert(rows_.begin() + static_cast<long>(at), std::move(r));
        // The mark keeps to its row: with the mark at 2, an insertion at 1 moves it to 3.
        if (mark_ >= static_cast<int>(at)) ++mark_;
        NMLISTVIEW nm{};
        nm.iItem = static_cast<int>(at);
        Notify(&nm.hdr, LVN_INSERTITEM);
        return static_cast<LRESULT>(at);
    }

    LRESULT SetItem(const LVITEMA* item) {
        if (!item || item->iItem < 0 || static_cast<size_t>(item->iItem) >= rows_.size()) return FALSE;
        Row& r = rows_[static_cast<size_t>(item->iItem)];
        if (item->mask & LVIF_TEXT) SetText(r, item->iSubItem, item->pszText);
        // Image, param and state belong to the item as a whole, so a sub-item has nothing but its
        // text to set.
        if (item->iSubItem != 0) return TRUE;
        if (item->mask & LVIF_IMAGE) r.image = item->iImage;
        if (item->mask & LVIF_PARAM) r.param = item->lParam;
        if (item->mask & LVIF_STATE) ChangeState(item->iItem, item->state, item->stateMask);
        return TRUE;
    }

    LRESULT GetItem(LVITEMA* item) const {
        if (!item || item->iItem < 0 || static_cast<size_t>(item->iItem) >= rows_.size()) return FALSE;
        const Row& r = rows_[static_cast<size_t>(item->iItem)];
        if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0)
            Copy(TextOf(item->iItem, item->iSubItem), item->pszText, item->cchTextMax);
        if (item->mask & LVIF_IMAGE) item->iImage = r.image;
        if (item->mask & LVIF_PARAM) item->lParam = r.param;
        if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
        return TRUE;
    }

    // One item's state change with LVN_ITEMCHANGING (the parent may refuse it) and
    // LVN_ITEMCHANGED, both sent at once; -1: every item. Selection in a single-selection
    // view and the focus are exclusive.
    void ChangeState(int index, UINT state, UINT mask) {
        if (index < 0) {
            for (size_t i = 0; i < rows_.size(); ++i) ChangeState(static_cast<int>(i), state, mask);
            return;
        }
        Row& r = rows_[static_cast<size_t>(index)];
        UINT old_state = r.state;
        // Bits outside the mask are kept. A row that is focused and selected has 3; clearing with
        // LVIS_SELECTED (2) as the mask leaves 1, the focus.
        UINT new_state = (old_state & ~mask) | (state & mask);
        // A request that changes nothing sends no notifications, so a handler that sets a state
        // the row already has does not start another round.
        if (new_state == old_state) return;
        // The other rows give up the selection first, each with its own notifications, so the
        // parent sees the old row deselected before the new one is selected. The focus below moves
        // in the same way.
        if ((new_state & LVIS_SELECTED) && !(old_state & LVIS_SELECTED) && (Style() & LVS_SINGLESEL))
            for (size_t i = 0; i < rows_.size(); ++i)
                if (static_cast<int>(i) != index && (rows_[i].state & LVIS_SELECTED)) ChangeState(static_cast<int>(i), 0, LVIS_SELECTED);
        if ((new_state & LVIS_FOCUSED) && !(old_state & LVIS_FOCUSED))
            for (size_t i = 0; i < rows_.size(); ++i)
                if (static_cast<int>(i) != index && (rows_[i].state & LVIS_FOCUSED)) ChangeState(static_cast<int>(i), 0, LVIS_FOCUSED);
        NMLISTVIEW nm{};
        nm.iItem = index;
        nm.uOldState = old_state;
        nm.uNewState = new_state;
        nm.uChanged = LVIF_STATE;
        nm.lParam = r.param;
        if (Notify(&nm.hdr, LVN_ITEMCHANGING)) return;
        // The parent's handler may have deleted rows in the meantime. The index is therefore
        // checked again and the row looked up afresh, because the reference taken above may no
        // longer be valid.
        if (static_cast<size_t>(index) >= rows_.size()) return;
        rows_[static_cast<size_t>(index)].state = new_state;
        NMLISTVIEW done{};
        done.iItem = index;
        done.uOldState = old_state;
        done.uNewState = new_state;
        done.uChanged = LVIF_STATE;
        done.lParam = rows_[static_cast<size_t>(index)].param;
        Notify(&done.hdr, LVN_ITEMCHANGED);
    }

    void SelectByUser(int i, bool toggle) {
        if (toggle) {
            ChangeState(i, (rows_[static_cast<size_t>(i)].state & LVIS_SELECTED) ? 0 : LVIS_SELECTED, LVIS_SELECTED);
            ChangeState(i, LVIS_FOCUSED, LVIS_FOCUSED);
        } else {
            // The other rows are deselected before this one is selected, and ChangeState takes the
            // focus from its former holder. Rows that were not selected produce no notifications.
            for (size_t k = 0; k < rows_.size(); ++k)
                if (static_cast<int>(k) != i) ChangeState(static_cast<int>(k), 0, LVIS_SELECTED);
            ChangeState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        }
        // A plain or Ctrl click sets the anchor from which a later Shift+click extends.
        mark_ = i;
    }

    // Shift+click: the rows from the selection mark to row i are selected, the others not
    // (with Ctrl also held, the others keep their state); the focus moves to i, the mark stays.
    void SelectRange(int i) {
        // The mark may lie on either side of the clicked row: a mark at 5 and a click on 2 select
        // rows 2 to 5. The caller has checked that the mark refers to an existing row.
        int low = std::min(mark_, i), high = std::max(mark_, i);
        for (int k = 0; k < static_cast<int>(rows_.size()); ++k) {
            if (k >= low && k <= high) ChangeState(k, LVIS_SELECTED, LVIS_SELECTED);
            else if (!KeyDown(VK_CONTROL)) ChangeState(k, 0, LVIS_SELECTED);
        }
        ChangeState(i, LVIS_FOCUSED, LVIS_FOCUSED);
    }

    int Focused() const {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].state & LVIS_FOCUSED) return static_cast<int>(i);
        return -1;
    }

    int HeaderHeight() const { return (Style() & LVS_NOCOLUMNHEADER) ? 0 : kHeaderHeight; }

    // A row is as tall as the small image list's images when they are taller than the text.
    int RowHeight() const {
        int cx = 0, cy = 0;
        // Images 32 pixels high give rows of 32, while 12-pixel ones leave the height at 16.
        // RowAt, RowRect and the page count all use this value, so hit tests stay aligned with the
        // layout.
        if (images_[LVSIL_SMALL] && ImageList_GetIconSize(images_[LVSIL_SMALL], &cx, &cy)) return std::max(kRowHeight, cy);
        return kRowHeight;
    }

    // Looks at the vertical position alone. With a 20-pixel header and 16-pixel rows, y = 53 gives
    // 33 / 16 = 2. Points on the header or below the last row give -1.
    int RowAt(int y) const {
        int top = HeaderHeight();
        if (y < top) return -1;
        int i = (y - top) / RowHeight();
        return i < static_cast<int>(rows_.size()) ? i : -1;
    }

    RECT RowRect(int i, int sub) const {
        int h = RowHeight();
        int top = HeaderHeight() + i * h;
        int left = 0, width = 0;
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (static_cast<int>(c) == sub) {
                width = columns_[c].width;
                break;
            }
            left += columns_[c].width;
        }
        // Sub-item 0 stands for the whole row and spans all columns. With widths 100, 60 and 40 it
        // covers 0 to 200, while sub-item 1 covers 100 to 160. The minimum width of 1 keeps the
        // rectangle from being empty when there are no columns.
        if (sub == 0) {
            width = 0;
            for (const auto& c : columns_) width += c.width;
        }
        return RECT{left, top, left + std::max(width, 1), top + h};
    }

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    HIMAGELIST images_[3] = {};
    DWORD ex_ = 0;
    // Anchor row for Shift+click, or -1 for none. It is an index, so insertion and deletion have
    // to adjust it.
    int mark_ = -1;
    int pressed_ = -1;
    HWND header_ = nullptr;
    COLORREF bk_ = GetSysColor(COLOR_WINDOW);
    COLORREF text_ = GetSysColor(COLOR_WINDOWTEXT);
    COLORREF text_bk_ = GetSysColor(COLOR_WINDOW);
};

// The header of a report view: a double click on a divider and a click on a column.
class Header : public Control {
  public:
    using Control::Control;
    // Works out which column was hit from widths requested from the parent, which must therefore
    // be a window that answers LVM_GETCOLUMNWIDTH. Nothing is cached, so a width changed by the
    // program or by automatic sizing counts from the next click.
    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_LBUTTONDBLCLK:
            case WM_LBUTTONUP: {
                int x = GET_X_LPARAM(lparam);
                HWND list = Parent();
                int count = 0;
                // The list view answers 0 for an index past its last column, which ends the count.
                // The limit of 256 bounds the loop if the parent goes on answering.
                for (int c = 0; SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0) > 0 && c < 256; ++c) count = c + 1;
                int edge = 0;
                for (int c = 0; c < count; ++c) {
                    int w = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
                    int right = edge + w;
                    NMHEADERA nm{};
                    nm.iItem = c;
                    // A divider can be hit from 4 pixels on either side. With widths 100 and 60, a
                    // double click at 96 to 104 belongs to column 0. A single click counts for
                    // column 0 up to 95 and for column 1 from 100 to 155, so one just left of a
                    // divider does nothing.
                    if (msg == WM_LBUTTONDBLCLK && x >= right - 4 && x <= right + 4) {
                        Notify(&nm.hdr, HDN_DIVIDERDBLCLICKA);
                        return 0;
                    }
                    if (msg == WM_LBUTTONUP && x >= edge && x < right - 4) {
                        Notify(&nm.hdr, HDN_ITEMCLICKA);
                        return 0;
                    }
                    edge = right;
                }
                return 0;
            }
            default: return Control::Proc(msg, wparam, lparam);
        }
    }
};

}  // namespace

// Both classes have to be registered before the first list view is created, because its WM_CREATE
// handler creates a header window by class name.
void RegisterListViewClasses() {
    RegisterControlClass(WC_LISTVIEWA, Make<ListView>);
    RegisterControlClass(WC_HEADERA, Make<Header>);
}

}  // namespace winsim::ui
