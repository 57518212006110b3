// The standard controls in the plain Windows 98 look, drawn from what each control holds
// (its automation description: text, check state, items, values) in the dialog's font and
// the system colours. The parent's WM_CTLCOLOR* answer gives the colours of statics, buttons
// and edits, as on Windows.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "winsim/internal/paint.h"
#include "winsim/internal/ui_controls.h"

namespace winsim::paint {
namespace {

using ui::UiItem;
using ui::UiNode;

// Folds ASCII only, independent of the locale, so class names compare the same everywhere.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// color is a COLOR_* index, not an RGB value. The brush comes from SysBrush and is not deleted
// here.
void Fill(HDC dc, RECT r, int color) { FillRect(dc, &r, SysBrush(color)); }

// With the default of -1 the colour already in the DC stays, which lets a colour set by the
// parent's WM_CTLCOLOR* answer reach the text. Index 0 is a valid system colour, hence the test
// for >= 0. r is a copy, so changes by DrawTextA do not reach the caller.
void Text(HDC dc, const std::string& s, RECT r, UINT format, int color = -1) {
    if (color >= 0) SetTextColor(dc, GetSysColor(color));
    DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &r, format);
}

// Values "a..b" of a range property.
void Range(const UiNode& n, int* lo, int* hi) {
    // "10..50" gives 10 and 50; without the dots the range is 0..100. Nothing ensures that hi is
    // above lo, so callers must test before they divide.
    std::string r = n.Prop("range");
    auto dots = r.find("..");
    *lo = dots == std::string::npos ? 0 : std::atoi(r.substr(0, dots).c_str());
    *hi = dots == std::string::npos ? 100 : std::atoi(r.substr(dots + 2).c_str());
}

// The background a control's parent gives it (WM_CTLCOLOR*), or the system colour.
HBRUSH ParentBrush(HWND hwnd, HDC dc, UINT msg, int fallback) {
    // The parent may set the text and background colours in dc while it answers, so call this
    // before drawing text and before any colour meant to override the parent's. The caller does
    // not own the brush and must not delete it.
    HWND parent = GetParent(hwnd);
    HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageA(parent, msg, reinterpret_cast<WPARAM>(dc),
                                                                  reinterpret_cast<LPARAM>(hwnd)))
                          : nullptr;
    // With no parent or no brush in the answer, the text and background colours are set along with
    // the brush, so the three match.
    if (!brush) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(fallback));
        brush = SysBrush(fallback);
    }
    return brush;
}

// Draws the same two strokes three times, one pixel lower each time, for a thick tick in a
// 13-pixel box. With the box at 0,0 the first goes from (3,5) by (5,7) towards (10,4); LineTo
// leaves out its end pixel, so the tick stays inside the sunken edge.
void CheckMark(HDC dc, RECT box) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    int x = box.left + 3, y = box.top + 5;
    for (int d = 0; d < 3; ++d) {
        MoveToEx(dc, x, y + d, nullptr);
        LineTo(dc, x + 2, y + 2 + d);
        LineTo(dc, x + 7, y - 3 + d);
    }
    // The pen must be out of the DC before it is deleted, since GDI does not delete a selected pen
    // properly.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// The type bits hold one value, not separate flags, so they are masked and compared as a whole.
// Any type that is not a group box, check box or radio button is drawn as a push button.
void PaintButton(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    DWORD kind = n.style & BS_TYPEMASK;
    UINT center = DT_SINGLELINE | DT_VCENTER;
    if (kind == BS_GROUPBOX) {
        // Only the frame and the label: what lies inside belongs to the controls and the
        // drawing of the parent there.
        HBRUSH bg = ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        // The frame starts half a text line down so that its top edge runs through the middle of
        // the label. With text 13 high, the edge lies at 6 and the label covers 0 to 13.
        RECT frame{rc.left, rc.top + tm.tmHeight / 2, rc.right, rc.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        RECT calc{0, 0, 0, 0};
        // DT_CALCRECT draws nothing and only stores the text size in calc. Prefix handling matches
        // the later drawing, so an ampersand is measured as it will be shown.
        DrawTextA(dc, n.text.c_str(), static_cast<int>(n.text.size()), &calc, DT_CALCRECT | DT_SINGLELINE);
        if (!n.text.empty()) {
            // Clears a gap in the top edge, two pixels wider than the text on both sides: it runs
            // from 8 to 12 plus the width, and the text starts at 10. An empty label leaves the
            // edge unbroken.
            RECT label{rc.left + 8, rc.top, rc.left + 12 + calc.right, rc.top + tm.tmHeight};
            FillRect(dc, &label, bg);
            label.left += 2;
            SetBkMode(dc, TRANSPARENT);
            Text(dc, n.text, label, DT_SINGLELINE | DT_LEFT, n.enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        }
        return;
    }
    bool check = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
    bool radio = kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
    if (check || radio) {
        FillRect(dc, &rc, ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE));
        // Centres the 13-pixel box in the height: in a control 20 high it starts at 3 and ends at
        // 16.
        int top = (rc.top + rc.bottom - 13) / 2;
        RECT box{rc.left, top, rc.left + 13, top + 13};
        if (check) {
            Fill(dc, box, n.enabled ? COLOR_WINDOW : COLOR_BTNFACE);
            DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT);
            if (n.checked == BST_CHECKED) CheckMark(dc, box);
            if (n.checked == BST_INDETERMINATE) {
                // The third state is a solid 7-pixel square in the shadow colour, three pixels in
                // from each side.
                RECT in{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
                Fill(dc, in, COLOR_BTNSHADOW);
            }
        } else {
            // op and ob keep the DC's first pen and brush through all the later selections, so
            // restoring these two also removes the null pen and the dot's brush.
            HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
            HGDIOBJ op = SelectObject(dc, shadow);
            HGDIOBJ ob = SelectObject(dc, SysBrush(COLOR_WINDOW));
            // Ellipse leaves out the right and bottom coordinates, so one is added to cover the
            // whole box.
            Ellipse(dc, box.left, box.top, box.right + 1, box.bottom + 1);
            if (n.checked == BST_CHECKED) {
                SelectObject(dc, SysBrush(COLOR_WINDOWTEXT));
                // The null pen leaves the dot without an outline, so the shadow pen does not ring
                // it.
                SelectObject(dc, GetStockObject(NULL_PEN));
                Ellipse(dc, box.left + 4, box.top + 4, box.right - 3, box.bottom - 3);
            }
            SelectObject(dc, op);
            SelectObject(dc, ob);
            // Only the pen was created here; the brushes come from SysBrush and must not be
            // deleted.
            DeleteObject(shadow);
        }
        // The label starts 17 pixels in: 13 for the box and 4 for the gap.
        RECT label{rc.left + 17, rc.top, rc.right, rc.bottom};
        SetBkMode(dc, TRANSPARENT);
        Text(dc, n.text, label, center | DT_LEFT, n.enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        if (n.focus) {
            RECT calc{0, 0, 0, 0};
            // The focus rectangle fits the text and not the whole control, so the text is measured
            // first. In a control 20 high with text 13 high, it runs from 2 to 17.
            DrawTextA(dc, n.text.c_str(), static_cast<int>(n.text.size()), &calc, DT_CALCRECT | DT_SINGLELINE);
            RECT f{label.left - 1, (rc.top + rc.bottom - calc.bottom) / 2 - 1, label.left + calc.right + 1,
                   (rc.top + rc.bottom + calc.bottom) / 2 + 1};
            // DrawFocusRect inverts pixels, so a second call on the same rectangle would erase it.
            // The background filled above gives it a fresh surface.
            DrawFocusRect(dc, &f);
        }
        return;
    }
    // A push button: the face, a black ring when it is the default, the raised edge (sunken
    // while pushed), the centred text and the focus rectangle.
    bool def = !n.Prop("default").empty();
    // These properties act as flags: any non-empty string means set.
    bool pushed = !n.Prop("pushed").empty();
    Fill(dc, rc, COLOR_BTNFACE);
    RECT r = rc;
    if (def) {
        FrameRect(dc, &r, SysBrush(COLOR_WINDOWFRAME));
        // The later edge and focus rectangle are measured from r, so shrinking it keeps them
        // inside the black ring.
        InflateRect(&r, -1, -1);
    }
    if (pushed) {
        FrameRect(dc, &r, SysBrush(COLOR_BTNSHADOW));
    } else {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    }
    RECT label = r;
    // The label moves one pixel down and right with a pushed button; the face stays in place.
    if (pushed) OffsetRect(&label, 1, 1);
    SetBkMode(dc, TRANSPARENT);
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so testing single bits would take centred text
    // for left-aligned. With neither bit set the text is centred.
    UINT h = (n.style & BS_CENTER) == BS_LEFT ? DT_LEFT : (n.style & BS_CENTER) == BS_RIGHT ? DT_RIGHT : DT_CENTER;
    if (n.enabled) {
        Text(dc, n.text, label, center | h, COLOR_BTNTEXT);
    } else {
        // The light copy, one pixel down and right, has to come first: the grey text then covers
        // it and leaves a lit rim.
        RECT lit = label;
        OffsetRect(&lit, 1, 1);
        Text(dc, n.text, lit, center | h, COLOR_BTNHIGHLIGHT);
        Text(dc, n.text, label, center | h, COLOR_GRAYTEXT);
    }
    if (n.focus) {
        RECT f = r;
        InflateRect(&f, -3, -3);
        DrawFocusRect(dc, &f);
    }
}

// The rectangle, frame and etched types return before the parent is asked for colours. Only icons,
// bitmaps and text send WM_CTLCOLORSTATIC.
void PaintStatic(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    DWORD type = n.style & SS_TYPEMASK;
    switch (type) {
        case SS_BLACKRECT: Fill(dc, rc, COLOR_WINDOWFRAME); return;
        case SS_GRAYRECT: Fill(dc, rc, COLOR_BTNSHADOW); return;
        case SS_WHITERECT: Fill(dc, rc, COLOR_WINDOW); return;
        case SS_BLACKFRAME: FrameRect(dc, &rc, SysBrush(COLOR_WINDOWFRAME)); return;
        case SS_GRAYFRAME: FrameRect(dc, &rc, SysBrush(COLOR_BTNSHADOW)); return;
        case SS_WHITEFRAME: FrameRect(dc, &rc, SysBrush(COLOR_WINDOW)); return;
        case SS_ETCHEDHORZ: {
            // The line lies along the top and is two pixels high, however tall the control is.
            RECT line{rc.left, rc.top, rc.right, rc.top + 2};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP | BF_BOTTOM);
            return;
        }
        case SS_ETCHEDVERT: {
            RECT line{rc.left, rc.top, rc.left + 2, rc.bottom};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT | BF_RIGHT);
            return;
        }
        case SS_ETCHEDFRAME: DrawEdge(dc, &rc, EDGE_ETCHED, BF_RECT); return;
        default: break;
    }
    HBRUSH bg = ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
    if (type == SS_ICON || type == SS_BITMAP) {
        FillRect(dc, &rc, bg);
        // The handle still belongs to the control or its owner, so it is drawn but never destroyed
        // here.
        LPARAM image = SendMessageA(hwnd, STM_GETIMAGE, type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP, 0);
        // An icon is asked for a second time through the older icon message if the first gives
        // none. Without any image just the background remains.
        if (!image && type == SS_ICON) image = SendMessageA(hwnd, STM_GETICON, 0, 0);
        if (!image) return;
        if (type == SS_ICON) {
            // Zero width and height without DI_DEFAULTSIZE mean the icon's own size, so it is not
            // stretched to the control.
            DrawIconEx(dc, 0, 0, reinterpret_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
        } else {
            HDC mem = CreateCompatibleDC(dc);
            // BitBlt needs a source DC that holds the bitmap. The old bitmap is put back before
            // DeleteDC, so the image is free to be selected elsewhere again.
            HGDIOBJ old = SelectObject(mem, reinterpret_cast<HBITMAP>(image));
            BITMAP bm{};
            GetObjectA(reinterpret_cast<HBITMAP>(image), sizeof bm, &bm);
            BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        return;
    }
    FillRect(dc, &rc, bg);
    if (n.style & SS_SUNKEN) DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
    // The text styles expand tabs; the simple one draws its one line as it is.
    UINT format = (n.style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (type != SS_SIMPLE) format |= DT_EXPANDTABS;
    if (type == SS_CENTER) format |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT) format |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) format |= DT_LEFT | DT_SINGLELINE;
    else format |= DT_LEFT | DT_WORDBREAK;
    // DrawTextA centres vertically only on a single line, so word wrap has to go when this style
    // is set.
    if (n.style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    if ((n.style & SS_ENDELLIPSIS) == SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
    SetBkMode(dc, TRANSPARENT);
    // This must follow ParentBrush, since the parent may have set a text colour that grey replaces
    // for a disabled control.
    if (!n.enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    Text(dc, n.text, rc, format);
}

// One line of text with part of it (bytes from..to) highlighted.
void SelectedLine(HDC dc, const std::string& s, int x, int y, size_t from, size_t to, bool show) {
    // Measures the first n bytes from the start of the line, so the edges of the highlight match
    // where the full line puts its characters.
    auto width = [&](size_t n) {
        SIZE size{};
        GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(n), &size);
        return size.cx;
    };
    SetBkMode(dc, TRANSPARENT);
    // The whole line is drawn first in the current colour, then the selected part is painted over
    // it, so the rest of the text does not shift.
    TextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size()));
    if (!show || from >= to) return;
    // Limits the selection to this line before it is used as a pointer offset. For "abc" with
    // 1..9, to becomes 3 and "bc" is highlighted; a start past the end leaves an empty range.
    to = std::min(to, s.size());
    from = std::min(from, to);
    int x1 = x + width(from), x2 = x + width(to);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    RECT sel{x1, y, x2, y + tm.tmHeight};
    Fill(dc, sel, COLOR_HIGHLIGHT);
    COLORREF old = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOutA(dc, x1, y, s.c_str() + from, static_cast<int>(to - from));
    // The colour is put back because a multiline edit draws its further lines with the same DC.
    SetTextColor(dc, old);
}

void PaintEdit(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    bool readonly = !n.Prop("readonly").empty();
    // Read-only and disabled edits ask the parent as statics do, and fall back to the button face
    // instead of the window colour.
    UINT msg = (readonly || !n.enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    FillRect(dc, &rc, ParentBrush(hwnd, dc, msg, (readonly || !n.enabled) ? COLOR_BTNFACE : COLOR_WINDOW));
    if (!n.enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    std::string text = n.text;
    std::string pw = n.Prop("password");
    // The mask has as many bytes as the text, so the selection offsets still apply.
    if (!pw.empty()) text.assign(text.size(), pw[0]);
    size_t from = 0, to = 0;
    std::string sel = n.Prop("selection");
    // "2,5" selects bytes 2 up to but not including 5. Without a comma both stay 0 and nothing is
    // highlighted.
    if (auto comma = sel.find(','); comma != std::string::npos) {
        from = static_cast<size_t>(std::atol(sel.substr(0, comma).c_str()));
        to = static_cast<size_t>(std::atol(sel.substr(comma + 1).c_str()));
    }
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    if (n.style & ES_MULTILINE) {
        // The control's own lines (wrapped at its width) from its first visible one.
        int count = static_cast<int>(SendMessageA(hwnd, EM_GETLINECOUNT, 0, 0));
        int y = rc.top + 1;
        // Stops at the last line or at the first one that would start below the client area, so
        // the bottom line may be cut off.
        for (int i = static_cast<int>(SendMessageA(hwnd, EM_GETFIRSTVISIBLELINE, 0, 0)); i < count && y < rc.bottom; ++i) {
            auto start = static_cast<size_t>(SendMessageA(hwnd, EM_LINEINDEX, static_cast<WPARAM>(i), 0));
            // EM_LINELENGTH takes a character position and not a line number, so the line's start
            // is passed.
            auto length = static_cast<size_t>(SendMessageA(hwnd, EM_LINELENGTH, start, 0));
            // substr throws when its start is past the end, so such a line becomes empty instead.
            std::string line = start < text.size() ? text.substr(start, length) : std::string();
            // Moves the selection into the line's own offsets, with 0 for what lies before it. For
            // selection 3..12, the line starting at 10 gets 0..2; the line at 0 gets 3..12, which
            // SelectedLine cuts to its length.
            size_t a = from > start ? from - start : 0, b = to > start ? to - start : 0;
            SelectedLine(dc, line, rc.left + 1, y, a, b, n.focus);
            y += tm.tmHeight;
        }
        return;
    }
    // Centres the line vertically, but never starts above the client area when the font is taller
    // than the field.
    int y = (n.style & ES_MULTILINE) ? rc.top + 1 : std::max(rc.top, (rc.top + rc.bottom - tm.tmHeight) / 2);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    int x = rc.left + 1;
    if (n.style & ES_CENTER) x = (rc.left + rc.right - size.cx) / 2;
    else if (n.style & ES_RIGHT) x = rc.right - 1 - size.cx;
    // The selection shows only while the edit has the focus.
    SelectedLine(dc, text, x, y, from, to, n.focus);
}

// An unselected row draws no background, so the caller must have filled the area first. The focus
// rectangle needs both the list's focus and the item's own focused mark.
void ItemRow(HDC dc, const UiItem& item, RECT row, bool focus_rect) {
    if (item.selected) Fill(dc, row, COLOR_HIGHLIGHT);
    RECT text = row;
    text.left += 2;
    SetBkMode(dc, TRANSPARENT);
    Text(dc, item.text, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT,
         item.selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    if (focus_rect && item.focused) DrawFocusRect(dc, &row);
}

// Measures the font currently selected in dc, so the control's font must already be in place. Text
// 13 high gives 14, and text 11 high gives the minimum of 13.
int RowHeight(HDC dc) {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    return std::max(13, static_cast<int>(tm.tmHeight) + 1);
}

void PaintListBox(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    FillRect(dc, &rc, ParentBrush(hwnd, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW));
    int h = RowHeight(dc);
    int top = static_cast<int>(SendMessageA(hwnd, LB_GETTOPINDEX, 0, 0));
    // LB_GETTOPINDEX reports an error as a negative number, which would turn into a huge index in
    // the cast below.
    if (top < 0) top = 0;
    int y = rc.top;
    // Rows go on until one would start below the client area, so the last may be partly visible.
    for (size_t i = static_cast<size_t>(top); i < n.items.size() && y < rc.bottom; ++i, y += h)
        ItemRow(dc, n.items[i], RECT{rc.left, y, rc.right, y + h}, n.focus);
}

void DropButton(HDC dc, RECT b) {
    Fill(dc, b, COLOR_BTNFACE);
    DrawEdge(dc, &b, EDGE_RAISED, BF_RECT);
    int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    // Builds the down arrow from one-pixel rows, 7, 5, 3 and 1 pixels wide around cx.
    for (int i = 0; i < 4; ++i) {
        RECT line{cx - 3 + i, cy - 2 + i, cx + 4 - i, cy - 1 + i};
        Fill(dc, line, COLOR_BTNTEXT);
    }
}

void PaintCombo(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    // The field is one text row plus 8 pixels for edges and padding, but no taller than the
    // control. Text 13 high gives 22; what lies below is left as plain face.
    int h = std::min<int>(rc.bottom - rc.top, RowHeight(dc) + 8);
    RECT field{rc.left, rc.top, rc.right, rc.top + h};
    Fill(dc, rc, COLOR_BTNFACE);
    Fill(dc, field, n.enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT);
    RECT inner{field.left + 2, field.top + 2, field.right - 2, field.bottom - 2};
    RECT button{inner.right - 16, inner.top, inner.right, inner.bottom};
    DropButton(dc, button);
    int cur = std::atoi(n.Prop("selected").c_str());
    std::string text = n.text;
    // The combo's own text comes first. The item list is used only when that is empty, and the
    // tests at both ends keep an index of -1 from reading an item.
    if (text.empty() && cur >= 0 && static_cast<size_t>(cur) < n.items.size()) text = n.items[static_cast<size_t>(cur)].text;
    RECT value{inner.left + 1, inner.top + 1, button.left - 1, inner.bottom - 1};
    // The low two style bits hold the combo's kind as one value, so they are compared together. A
    // drop-down list has no edit field, and so shows focus by highlighting its whole value.
    bool list = (n.style & 3) == CBS_DROPDOWNLIST;
    if (list && n.focus) Fill(dc, value, COLOR_HIGHLIGHT);
    SetBkMode(dc, TRANSPARENT);
    RECT t = value;
    t.left += 1;
    Text(dc, text, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
         !n.enabled ? COLOR_GRAYTEXT : (list && n.focus) ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    if (list && n.focus) DrawFocusRect(dc, &value);
}

// Returns exactly count entries, which lets HeaderRow index by column without a check. A width
// that is zero or negative becomes 80.
std::vector<int> ColumnWidths(HWND list, size_t count) {
    std::vector<int> widths;
    for (size_t c = 0; c < count; ++c) {
        int w = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, c, 0));
        widths.push_back(w > 0 ? w : 80);
    }
    return widths;
}

// The column headers of a report view: raised cells with the titles.
void HeaderRow(HDC dc, const UiNode& n, const std::vector<int>& widths, RECT row) {
    // x is the left edge of the next cell. widths must have at least as many entries as n.columns.
    int x = row.left;
    SetBkMode(dc, TRANSPARENT);
    for (size_t c = 0; c < n.columns.size(); ++c) {
        RECT cell{x, row.top, x + widths[c], row.bottom};
        Fill(dc, cell, COLOR_BTNFACE);
        DrawEdge(dc, &cell, EDGE_RAISED, BF_RECT);
        RECT t{cell.left + 6, cell.top, cell.right - 4, cell.bottom};
        Text(dc, n.columns[c], t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS, COLOR_BTNTEXT);
        x = cell.right;
    }
    // A blank raised cell fills the space right of the last column, so the header reaches the
    // edge.
    if (x < row.right) {
        RECT rest{x, row.top, row.right, row.bottom};
        Fill(dc, rest, COLOR_BTNFACE);
        DrawEdge(dc, &rest, EDGE_RAISED, BF_RECT);
    }
}

// A report view's header window draws the columns of its list view.
void PaintHeader(HWND hwnd, HDC dc, RECT rc) {
    HWND list = GetParent(hwnd);
    // The titles belong to the list view, so its control is asked to describe itself. With no
    // parent, or no control behind it, the header stays a plain face.
    ui::Control* c = list ? ui::ControlOf(list) : nullptr;
    Fill(dc, rc, COLOR_BTNFACE);
    if (!c) return;
    UiNode n;
    c->Describe(n);
    HeaderRow(dc, n, ColumnWidths(list, n.columns.size()), rc);
}

// A list view in its colours (LVM_SETBKCOLOR, LVM_SETTEXTCOLOR, LVM_SETTEXTBKCOLOR), its rows
// where the control puts them (as tall as its small images), each row's small image first.

// A disabled button's image as Windows draws it: its ink embossed in the highlight colour one
// pixel down and right, and in the shadow colour in place; the image's background (the colour
// of its top-left pixel) and the button face stay the face.
void DrawDisabledImage(HDC dc, int x, int y, int w, int h, HDC image, int sx, int sy) {
    // The top-left pixel stands for the background, so an image with ink in that corner has that
    // colour treated as empty.
    COLORREF background = GetPixel(image, sx, sy);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    auto ink = [&](int i, int j) {
        COLORREF c = GetPixel(image, sx + i, sy + j);
        // GetPixel answers CLR_INVALID outside the bitmap, and such positions count as empty.
        return c != background && c != face && c != CLR_INVALID;
    };
    // One pixel larger than the image each way, because the highlight copy is shifted by one.
    RECT area{x, y, x + w + 1, y + h + 1};
    HBRUSH brush = CreateSolidBrush(face);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (ink(i, j)) SetPixelV(dc, x + i + 1, y + j + 1, light);
    // The shadow pass comes second so that it wins where the two copies overlap.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (ink(i, j)) SetPixelV(dc, x + i, y + j, shadow);
}

void PaintListView(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    // Asks the control for a colour and replaces CLR_DEFAULT with the system colour. CLR_NONE
    // passes through, and the fill helper below then paints nothing.
    auto color = [&](UINT msg, int fallback) {
        auto c = static_cast<COLORREF>(SendMessageA(hwnd, msg, 0, 0));
        return c == CLR_DEFAULT ? GetSysColor(fallback) : c;
    };
    COLORREF bk = color(LVM_GETBKCOLOR, COLOR_WINDOW), text = color(LVM_GETTEXTCOLOR, COLOR_WINDOWTEXT),
             text_bk = color(LVM_GETTEXTBKCOLOR, COLOR_WINDOW);
    auto fill = [&](RECT r, COLORREF c) {
        if (c == CLR_NONE) return;
        HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    };
    fill(rc, bk);
    std::vector<int> widths = ColumnWidths(hwnd, n.columns.size());
    bool report = (n.style & LVS_TYPEMASK) == LVS_REPORT;
    auto row_rect = [&](size_t i) {
        // LVM_GETITEMRECT reads from the left field which part of the item is wanted, so
        // LVIR_BOUNDS goes in there before the call. Only top and bottom of the answer are used;
        // the row takes the full client width.
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        SendMessageA(hwnd, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        return RECT{rc.left, r.top, rc.right, r.bottom};
    };
    if (report && !(n.style & LVS_NOCOLUMNHEADER)) {
        // The header's height comes from the top of the first item, or is 20 pixels when the list
        // is empty.
        int header = n.items.empty() ? 20 : static_cast<int>(row_rect(0).top);
        HeaderRow(dc, n, widths, RECT{rc.left, rc.top, rc.right, rc.top + header});
    }
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageA(hwnd, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    int image_cx = 0, image_cy = 0;
    // Without an image list both sizes stay 0 and no room is kept for images.
    if (images) ImageList_GetIconSize(images, &image_cx, &image_cy);
    // The parent may set each row's and cell's colours through NM_CUSTOMDRAW.
    HWND parent = GetParent(hwnd);
    // Sends one custom-draw stage to the parent and returns its answer, 0 (draw as usual) when
    // there is none. The parent may change the colours in cd, so the caller reads them back after
    // the call.
    auto notify = [&](NMLVCUSTOMDRAW& cd) -> LRESULT {
        cd.nmcd.hdr.hwndFrom = hwnd;
        cd.nmcd.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
        cd.nmcd.hdr.code = NM_CUSTOMDRAW;
        cd.nmcd.hdc = dc;
        return parent ? SendMessageA(parent, WM_NOTIFY, cd.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&cd)) : 0;
    };
    NMLVCUSTOMDRAW whole{};
    whole.nmcd.dwDrawStage = CDDS_PREPAINT;
    whole.nmcd.rc = rc;
    LRESULT want = notify(whole);
    // The background and header are already drawn, so a parent that takes over the drawing
    // replaces only the rows.
    if (want & CDRF_SKIPDEFAULT) return;
    for (size_t i = 0; i < n.items.size(); ++i) {
        const UiItem& item = n.items[i];
        RECT row_rc = row_rect(i);
        // Rows are taken to run downwards, so the first one below the client area ends the loop.
        if (row_rc.top >= rc.bottom) break;
        int y = row_rc.top, h = row_rc.bottom - row_rc.top;
        NMLVCUSTOMDRAW row{};
        row.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        row.nmcd.dwItemSpec = i;
        row.nmcd.lItemlParam = item.id;
        row.nmcd.rc = row_rc;
        // The list's own colours go in first, so a parent that changes nothing gets the normal
        // look.
        row.clrText = text;
        row.clrTextBk = text_bk;
        // The parent hears about rows only if its first answer asked for that. A row it draws
        // itself is skipped.
        LRESULT row_want = (want & CDRF_NOTIFYITEMDRAW) ? notify(row) : CDRF_DODEFAULT;
        if (row_want & CDRF_SKIPDEFAULT) continue;
        LVITEMA info{};
        info.mask = LVIF_IMAGE;
        info.iItem = static_cast<int>(i);
        // Starts at -1, so no image is drawn unless the control supplies an index.
        info.iImage = -1;
        SendMessageA(hwnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info));
        int x = rc.left;
        // A list without columns still gets one cell per item, as wide as the client area.
        size_t cols = std::max<size_t>(1, n.columns.size());
        for (size_t c = 0; c < cols; ++c) {
            int w = c < widths.size() ? widths[c] : rc.right - rc.left;
            // The first column is the item's text and cells holds the rest, so column 2 reads
            // cells[1]. A missing cell is drawn empty.
            std::string s = c == 0 ? item.text : c - 1 < item.cells.size() ? item.cells[c - 1] : "";
            RECT cell{x, y, x + w, y + h};
            // Each cell starts from a fresh copy of the row, so it inherits colours the parent set
            // for the row, and a change for one cell does not spread to the next.
            NMLVCUSTOMDRAW sub = row;
            if (row_want & CDRF_NOTIFYSUBITEMDRAW) {
                sub.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                sub.iSubItem = static_cast<int>(c);
                sub.nmcd.rc = cell;
                notify(sub);
            }
            SetBkMode(dc, TRANSPARENT);
            // Selection colours override whatever the parent chose.
            if (item.selected) {
                Fill(dc, cell, COLOR_HIGHLIGHT);
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            } else {
                // With CLR_DEFAULT the cell keeps the background already painted; CLR_NONE has the
                // same effect through the fill helper.
                if (sub.clrTextBk != CLR_DEFAULT) fill(cell, sub.clrTextBk);
                SetTextColor(dc, sub.clrText == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : sub.clrText);
            }
            RECT t{cell.left + 4, cell.top, cell.right - 2, cell.bottom};
            if (c == 0 && images && info.iImage >= 0) {
                // The image goes in the first column only, centred in the row: 16 pixels in a row
                // of 20 start 2 down. The text then moves right by the image's width.
                ImageList_Draw(images, info.iImage, dc, cell.left + 2, y + (h - image_cy) / 2, ILD_TRANSPARENT);
                t.left = cell.left + 4 + image_cx;
            }
            Text(dc, s, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            x += w;
        }
    }
}

void PaintStatusBar(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    Fill(dc, rc, COLOR_BTNFACE);
    int parts = static_cast<int>(n.items.size());
    // -1 means "up to the right edge", as in SB_GETPARTS answers. It therefore also serves as the
    // preset for simple mode, where the parts are not queried.
    std::vector<int> rights(static_cast<size_t>(std::max(parts, 1)), -1);
    if (parts > 0 && n.Prop("simple").empty())
        SendMessageA(hwnd, SB_GETPARTS, static_cast<WPARAM>(parts), reinterpret_cast<LPARAM>(rights.data()));
    int x = rc.left;
    for (int i = 0; i < parts; ++i) {
        int right = rights[static_cast<size_t>(i)] < 0 ? rc.right : rights[static_cast<size_t>(i)];
        // Ends two pixels short of the next part, which leaves a strip of face between them.
        RECT part{x, rc.top + 2, right - 2, rc.bottom};
        DrawEdge(dc, &part, BDR_SUNKENOUTER, BF_RECT);
        RECT t{part.left + 2, part.top, part.right - 2, part.bottom};
        SetBkMode(dc, TRANSPARENT);
        Text(dc, n.items[static_cast<size_t>(i)].text, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, COLOR_BTNTEXT);
        x = right;
    }
}

void PaintProgress(HDC dc, const UiNode& n, RECT rc) {
    Fill(dc, rc, COLOR_BTNFACE);
    DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
    int lo = 0, hi = 100;
    Range(n, &lo, &hi);
    int pos = std::atoi(n.Prop("pos").c_str());
    RECT inner{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
    // An empty or reversed range has no position to show. Leaving here also protects the clamp and
    // the division below.
    if (hi <= lo) return;
    // The position is limited to the range, then scaled in 64 bits so that the product cannot
    // overflow. For 0..200 at 50 in 100 pixels the bar is 25 wide.
    int width = static_cast<int>((inner.right - inner.left) * static_cast<long long>(std::clamp(pos, lo, hi) - lo) / (hi - lo));
    if (n.style & PBS_SMOOTH) {
        Fill(dc, RECT{inner.left, inner.top, inner.left + width, inner.bottom}, COLOR_HIGHLIGHT);
        return;
    }
    // Blocks are two thirds as wide as the bar is high, so a height of 15 gives 10.
    int block = std::max(2, static_cast<int>((inner.bottom - inner.top) * 2 / 3));
    // A block is drawn whole once the bar reaches into it. With width 25 and blocks of 10, they
    // start at 0, 12 and 24, and the third runs past 25; the right edge of the bar cuts off any
    // excess.
    for (int x = inner.left; x + block <= inner.left + width + block - 1 && x < inner.right; x += block + 2)
        Fill(dc, RECT{x, inner.top, std::min(x + block, static_cast<int>(inner.right)), inner.bottom}, COLOR_HIGHLIGHT);
}

void PaintTrackbar(HDC dc, const UiNode& n, RECT rc) {
    Fill(dc, rc, COLOR_BTNFACE);
    int lo = 0, hi = 100;
    Range(n, &lo, &hi);
    int pos = std::atoi(n.Prop("pos").c_str());
    int cy = (rc.top + rc.bottom) / 2;
    // The channel is inset by 8 pixels, so the 11-pixel thumb stays within the control at both
    // ends.
    RECT channel{rc.left + 8, cy - 2, rc.right - 8, cy + 2};
    DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
    // Keeps the span positive even when the control is narrower than the two insets.
    int span = std::max<LONG>(1, channel.right - channel.left);
    // The range is tested first because the clamp and the division need hi above lo. In 0..10,
    // position 5 with a span of 100 puts the thumb 50 pixels in.
    int x = channel.left + (hi > lo ? static_cast<int>(span * static_cast<long long>(std::clamp(pos, lo, hi) - lo) / (hi - lo)) : 0);
    // One tick is drawn per unit, below the thumb's lower edge. Ranges wider than 200 get none,
    // which also bounds the loop.
    if (n.style & TBS_AUTOTICKS)
        for (int v = lo; v <= hi && hi > lo && hi - lo <= 200; ++v) {
            int tx = channel.left + static_cast<int>(span * static_cast<long long>(v - lo) / (hi - lo));
            Fill(dc, RECT{tx, cy + 9, tx + 1, cy + 12}, COLOR_BTNTEXT);
        }
    RECT thumb{x - 5, cy - 8, x + 6, cy + 8};
    Fill(dc, thumb, COLOR_BTNFACE);
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
}

void Arrow(HDC dc, RECT b, bool up) {
    int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    // Stacks rows 1, 3 and 5 pixels wide, starting at the tip: downwards from it for an up arrow,
    // upwards for a down arrow.
    for (int i = 0; i < 3; ++i) {
        int y = up ? cy - 1 + i : cy + 1 - i;
        Fill(dc, RECT{cx - i, y, cx + i + 1, y + 1}, COLOR_BTNTEXT);
    }
}

void PaintUpDown(HDC dc, RECT rc) {
    // When the height is odd the lower button gets the extra pixel: 21 splits into 10 and 11.
    int mid = (rc.top + rc.bottom) / 2;
    RECT up{rc.left, rc.top, rc.right, mid}, down{rc.left, mid, rc.right, rc.bottom};
    for (RECT* b : {&up, &down}) {
        Fill(dc, *b, COLOR_BTNFACE);
        DrawEdge(dc, b, EDGE_RAISED, BF_RECT);
    }
    Arrow(dc, up, true);
    Arrow(dc, down, false);
}

void PaintTabs(HDC dc, const UiNode& n, RECT rc) {
    Fill(dc, rc, COLOR_BTNFACE);
    int h = RowHeight(dc) + 6;
    // The page frame is drawn before the tabs, so the selected tab can cover part of its top edge.
    RECT page{rc.left, rc.top + h, rc.right, rc.bottom};
    DrawEdge(dc, &page, EDGE_RAISED, BF_RECT);
    int sel = std::atoi(n.Prop("selected").c_str());
    int x = rc.left + 2;
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < n.items.size(); ++i) {
        RECT calc{0, 0, 0, 0};
        const std::string& s = n.items[i].text;
        DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &calc, DT_CALCRECT | DT_SINGLELINE);
        bool cur = static_cast<int>(i) == sel;
        // The selected tab starts two pixels higher and ends one lower, over the page's top edge,
        // so that tab and page look joined.
        RECT tab{x, rc.top + (cur ? 0 : 2), x + calc.right + 12, rc.top + h + (cur ? 1 : 0)};
        if (cur) InflateRect(&tab, 2, 0);
        Fill(dc, tab, COLOR_BTNFACE);
        DrawEdge(dc, &tab, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        Text(dc, s, tab, DT_SINGLELINE | DT_CENTER | DT_VCENTER, COLOR_BTNTEXT);
        // Advances by the normal width, so the selected tab's extra two pixels on either side do
        // not move its neighbours.
        x += calc.right + 12;
    }
}

// The common frame of the date and address fields; a disabled field takes the button face.
void SunkenField(HDC dc, RECT rc, bool enabled) {
    Fill(dc, rc, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    DrawEdge(dc, &rc, EDGE_SUNKEN, BF_RECT);
}

void PaintDateTime(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    SunkenField(dc, rc, n.enabled);
    RECT inner{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
    // With the up-down style no arrow button is drawn, though the text below still keeps clear of
    // its space.
    if (!(n.style & DTS_UPDOWN)) DropButton(dc, RECT{inner.right - 16, inner.top, inner.right, inner.bottom});
    std::string text = ui::WindowText(hwnd);
    // The window text is preferred, and the described time stands in when it is empty.
    if (text.empty()) text = n.Prop("time");
    RECT t{inner.left + 2, inner.top, inner.right - 18, inner.bottom};
    SetBkMode(dc, TRANSPARENT);
    Text(dc, text, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, n.enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
}

void PaintIpAddress(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    SunkenField(dc, rc, n.enabled);
    std::string text = ui::WindowText(hwnd);
    if (text.empty()) text = n.text;
    std::string spaced;
    for (char c : text) spaced += c == '.' ? std::string("  .  ") : std::string(1, c);
    RECT t{rc.left + 2, rc.top, rc.right - 2, rc.bottom};
    SetBkMode(dc, TRANSPARENT);
    // Its fields are edits: disabled, they show their numbers in the grey text colour.
    Text(dc, spaced, t, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX, n.enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
}

void PaintToolbar(HWND hwnd, HDC dc, const UiNode& n, RECT rc) {
    Fill(dc, rc, COLOR_BTNFACE);
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageA(hwnd, TB_GETIMAGELIST, 0, 0));
    for (size_t i = 0; i < n.items.size(); ++i) {
        RECT b{};
        // A button for which the toolbar gives no rectangle is left out.
        if (!SendMessageA(hwnd, TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&b))) continue;
        const UiItem& item = n.items[i];
        if (item.separator) {
            RECT line{(b.left + b.right) / 2 - 1, b.top + 2, (b.left + b.right) / 2 + 1, b.bottom - 2};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT | BF_RIGHT);
            continue;
        }
        bool flat = (n.style & TBSTYLE_FLAT) != 0;
        // A flat toolbar gives a checked button a thin sunken edge and the others none; a normal
        // one draws full edges in both states.
        if (item.checked) DrawEdge(dc, &b, flat ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
        else if (!flat) DrawEdge(dc, &b, EDGE_RAISED, BF_RECT);
        TBBUTTON tb{};
        SendMessageA(hwnd, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&tb));
        RECT src{};
        // The control answers with the bitmap that holds the image and writes the image's place in
        // it to src. A negative index means the button has no image, so the control is not asked.
        HBITMAP strip = tb.iBitmap >= 0 ? reinterpret_cast<HBITMAP>(SendMessageA(hwnd, ui::kToolbarImageMessage,
                                                                                  static_cast<WPARAM>(tb.iBitmap),
                                                                                  reinterpret_cast<LPARAM>(&src)))
                                        : nullptr;
        // Without a bitmap, 16 by 15 is assumed for placing an image from the image list.
        int iw = strip ? src.right - src.left : 16, ih = strip ? src.bottom - src.top : 15;
        // A checked button's image moves one pixel down and right, to look pressed.
        int ix = (b.left + b.right - iw) / 2 + (item.checked ? 1 : 0), iy = b.top + 3 + (item.checked ? 1 : 0);
        if (strip) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, strip);
            if (item.enabled) BitBlt(dc, ix, iy, iw, ih, mem, src.left, src.top, SRCCOPY);
            else DrawDisabledImage(dc, ix, iy, iw, ih, mem, src.left, src.top);
            // Puts the old bitmap back before the DC goes, so the strip can be selected again for
            // the next button.
            SelectObject(mem, old);
            DeleteDC(mem);
        } else if (images && tb.iBitmap >= 0) {
            ImageList_Draw(images, tb.iBitmap, dc, ix, iy, ILD_TRANSPARENT);
        }
        // An image list counts even if this button has no picture in it. Text therefore appears
        // only in list style, or on a toolbar button with neither a strip nor an image list.
        bool has_image = strip || images;
        if (!item.text.empty() && ((n.style & TBSTYLE_LIST) || !has_image)) {
            RECT t{b.left + 2, b.top, b.right - 2, b.bottom - 1};
            SetBkMode(dc, TRANSPARENT);
            Text(dc, item.text, t, DT_SINGLELINE | DT_CENTER | DT_BOTTOM | DT_NOPREFIX,
                 item.enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        }
    }
}

}  // namespace

// Picks a painter by window class and draws the client area into dc. It returns false when there
// is no control, no DC or no painter for the class; in the last case the DC is restored and
// nothing has been drawn.
bool PaintControl(HWND hwnd, HDC dc) {
    ui::Control* control = ui::ControlOf(hwnd);
    if (!control || !dc) return false;
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    // Window class names ignore case, so both sides are compared in capitals. A new literal in the
    // chain below must be written in capitals or passed through Upper.
    std::string cls = Upper(name);
    UiNode n;
    n.style = static_cast<uint32_t>(GetWindowLongA(hwnd, GWL_STYLE));
    n.text = ui::WindowText(hwnd);
    n.enabled = IsWindowEnabled(hwnd) != FALSE;
    n.focus = GetFocus() == hwnd;
    // Runs after the general window state is filled in, so the control can add to it or replace
    // it.
    control->Describe(n);
    RECT rc{};
    GetClientRect(hwnd, &rc);
    // Saves font, colours and background mode, so the painters may leave those changed. It must
    // come before the font is selected, or the caller would get the DC back with this control's
    // font.
    int saved = SaveDC(dc);
    // The painters measure text with whatever font the DC holds, so the control's font has to be
    // in place before any of them runs.
    SelectObject(dc, WindowFont(hwnd));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    bool known = true;
    if (cls == "BUTTON") PaintButton(hwnd, dc, n, rc);
    else if (cls == "STATIC") PaintStatic(hwnd, dc, n, rc);
    else if (cls == "EDIT") PaintEdit(hwnd, dc, n, rc);
    else if (cls == "LISTBOX") PaintListBox(hwnd, dc, n, rc);
    else if (cls == "COMBOBOX") PaintCombo(hwnd, dc, n, rc);
    else if (cls == Upper(WC_LISTVIEWA)) PaintListView(hwnd, dc, n, rc);
    else if (cls == Upper(STATUSCLASSNAMEA)) PaintStatusBar(hwnd, dc, n, rc);
    else if (cls == Upper(PROGRESS_CLASSA)) PaintProgress(dc, n, rc);
    else if (cls == Upper(TRACKBAR_CLASSA)) PaintTrackbar(dc, n, rc);
    else if (cls == Upper(UPDOWN_CLASSA)) PaintUpDown(dc, rc);
    else if (cls == Upper(WC_TABCONTROLA)) PaintTabs(dc, n, rc);
    else if (cls == Upper(DATETIMEPICK_CLASSA)) PaintDateTime(hwnd, dc, n, rc);
    else if (cls == Upper(WC_IPADDRESSA)) PaintIpAddress(hwnd, dc, n, rc);
    else if (cls == Upper(WC_HEADERA)) PaintHeader(hwnd, dc, rc);
    else if (cls == Upper(TOOLBARCLASSNAMEA)) PaintToolbar(hwnd, dc, n, rc);
    else known = false;
    // Also runs for an unknown class, so the save is matched on both outcomes.
    RestoreDC(dc, saved);
    return known;
}

}  // namespace winsim::paint
