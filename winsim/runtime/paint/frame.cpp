// The non-client area in the plain Windows 98 look: the border by style, the caption bar with
// its title and system buttons, the menu bar, the client edge.
#include <algorithm>
#include <string>

#include "winsim/internal/paint.h"
#include "winsim/internal/ui_controls.h"
#include "winsim/internal/user.h"

namespace winsim::paint {
namespace {

void Fill(HDC dc, RECT r, int color) { FillRect(dc, &r, SysBrush(color)); }

// Each weight is created on first use and then kept in a static slot, so every caption and menu
// paint shares the same two handles. Callers select the font and put the old one back, but must
// not delete it. A null result from CreateFontA stays null in the slot, so the next call tries
// again.
HFONT CaptionFont(bool bold) {
    static HFONT fonts[2] = {};
    HFONT& f = fonts[bold ? 1 : 0];
    if (!f)
        f = CreateFontA(-12, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS PGothic");
    return f;
}

// LineTo leaves out the end point, so callers pass an end one step beyond the last pixel they want
// drawn.
void Line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

enum class Glyph { Close, Maximize, Minimize, Help };

// A caption button: a raised square of the face colour with its black glyph.
void CaptionButton(HDC dc, RECT r, Glyph glyph) {
    Fill(dc, r, COLOR_BTNFACE);
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    // DrawEdge was called without BF_ADJUST, so r is still the full button here and the glyph is
    // centred on the whole square.
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    switch (glyph) {
        case Glyph::Close:
            // The second pass is shifted one pixel right to make the strokes two pixels wide. With
            // cx = 8 and cy = 7 the first pass runs from (4,4) to (10,10) and from (10,4) to
            // (4,10), so both diagonals cover the same seven columns.
            for (int d = 0; d < 2; ++d) {
                Line(dc, cx - 4 + d, cy - 3, cx + 3 + d, cy + 4);
                Line(dc, cx + 2 + d, cy - 3, cx - 5 + d, cy + 4);
            }
            break;
        case Glyph::Maximize: {
            RECT box{cx - 5, cy - 4, cx + 4, cy + 4};
            FrameRect(dc, &box, SysBrush(COLOR_BTNTEXT));
            // A second line just under the frame's top edge makes that edge look like a title bar.
            // Because LineTo stops short, box.right as the end still lands on the frame's last
            // column.
            Line(dc, box.left, box.top + 1, box.right, box.top + 1);
            break;
        }
        case Glyph::Minimize: {
            RECT bar{cx - 4, cy + 2, cx + 2, cy + 4};
            FillRect(dc, &bar, SysBrush(COLOR_BTNTEXT));
            break;
        }
        case Glyph::Help: {
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            HGDIOBJ f = SelectObject(dc, CaptionFont(true));
            DrawTextA(dc, "?", 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, f);
            break;
        }
    }
    // The pen must be out of the DC before it is deleted, since GDI does not delete an object that
    // is still selected.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// The icon a caption shows: the window's small icon (or its big one), else its class's; none
// for tool windows and modal dialog frames.
HICON CaptionIcon(HWND hwnd, DWORD style, DWORD ex_style) {
    if (!(style & WS_SYSMENU) || (ex_style & (WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME))) return nullptr;
    // This send runs the window's own procedure, so application code can execute in the middle of
    // a caption paint. The class icons are asked for only when it returns nothing.
    auto icon = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_SMALL2, 0));
    if (!icon) icon = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCL_HICONSM));
    if (!icon) icon = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCL_HICON));
    return icon;
}

// The caption bar: a gradient from the caption colour to its second colour, the title in
// bold, the buttons at the right.
void Caption(HWND hwnd, HDC dc, RECT bar, DWORD style, DWORD ex_style) {
    bool active = GetActiveWindow() == hwnd || GetForegroundWindow() == hwnd;
    COLORREF from = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    COLORREF to = GetSysColor(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION);
    // The floor of one keeps the divisor in mix positive. For an empty bar the loop below does not
    // run at all.
    int width = std::max<LONG>(1, bar.right - bar.left);
    for (int x = bar.left; x < bar.right; ++x) {
        int t = x - bar.left;
        // Blends one colour channel linearly, picked by its shift in the COLORREF (0 red, 8 green,
        // 16 blue). With a = 0, b = 200 and width = 100, column 50 gives 100 and the last column,
        // 99, gives 198, so the blend ends just short of the second colour.
        auto mix = [&](int shift) {
            int a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
            return (a + (b - a) * t / width) & 0xFF;
        };
        // One brush is made for each column and deleted at once, so a wide caption does not pile
        // up GDI handles.
        HBRUSH brush = CreateSolidBrush(RGB(mix(0), mix(8), mix(16)));
        RECT column{x, bar.top, x + 1, bar.bottom};
        FillRect(dc, &column, brush);
        DeleteObject(brush);
    }
    int right = bar.right - 2;
    // Buttons are placed from the right edge leftwards, and `right` follows as the limit for the
    // title. For a bar from 0 to 200, Close takes 182 to 198, Maximize 164 to 180 and Minimize 148
    // to 164, which leaves the title ending at 146.
    RECT button{right - 16, bar.top + 2, right, bar.bottom - 2};
    if (style & WS_SYSMENU) {
        CaptionButton(dc, button, Glyph::Close);
        right = button.left - 2;
        // Either style bit draws both buttons, and the help button appears only when neither bit
        // is set.
        if (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
            OffsetRect(&button, -18, 0);
            CaptionButton(dc, button, Glyph::Maximize);
            OffsetRect(&button, -16, 0);
            CaptionButton(dc, button, Glyph::Minimize);
            right = button.left - 2;
        } else if (ex_style & WS_EX_CONTEXTHELP) {
            OffsetRect(&button, -18, 0);
            CaptionButton(dc, button, Glyph::Help);
            right = button.left - 2;
        }
    }
    int left = bar.left + 3;
    // The 16 pixel icon starts 2 pixels in, so the title moves to 20, 2 pixels past the icon's
    // end. Without an icon it starts 3 pixels in.
    if (HICON icon = CaptionIcon(hwnd, style, ex_style)) {
        DrawIconEx(dc, bar.left + 2, bar.top + (bar.bottom - bar.top - 16) / 2, icon, 16, 16, 0, nullptr, DI_NORMAL);
        left = bar.left + 20;
    }
    std::string title = ui::WindowText(hwnd);
    RECT text{left, bar.top, right, bar.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    HGDIOBJ old = SelectObject(dc, CaptionFont(true));
    // DT_NOPREFIX shows an ampersand in a title as it is, and a title that would run under the
    // buttons is cut with an ellipsis.
    DrawTextA(dc, title.c_str(), static_cast<int>(title.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
}

// The menu bar: the items' texts with their mnemonics underlined, greyed when disabled.
void MenuBar(HWND hwnd, HDC dc, RECT bar) {
    // The background is filled before the menu is looked up, so the strip is painted even when
    // there is no menu handle.
    Fill(dc, bar, COLOR_MENU);
    HMENU menu = GetMenu(hwnd);
    if (!menu) return;
    HGDIOBJ old = SelectObject(dc, CaptionFont(false));
    SetBkMode(dc, TRANSPARENT);
    int x = bar.left;
    for (const ui::UiItem& item : ui::DescribeMenu(menu)) {
        // The item's text as stored: "&File" or "ファイル(&F)", the accelerator cut off.
        std::string text = item.text.substr(0, item.text.find('\t'));
        SIZE size{};
        RECT calc{0, 0, 0, 0};
        // DT_CALCRECT only measures. DT_NOPREFIX is left out here and in the drawing call below,
        // so the ampersand takes no width in either and the two agree.
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &calc, DT_CALCRECT | DT_SINGLELINE);
        size.cx = calc.right - calc.left;
        // Each item gets 8 pixels on both sides of its text: a 24 pixel text at x = 2 fills 2 to
        // 42, and the next item starts at 42.
        RECT r{x, bar.top, x + size.cx + 16, bar.bottom - 1};
        SetTextColor(dc, GetSysColor(item.enabled ? COLOR_MENUTEXT : COLOR_GRAYTEXT));
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        x = r.right;
        if (x >= bar.right) break;
    }
    SelectObject(dc, old);
}

// A scroll bar's arrow button: a raised square with a black (grey when it cannot scroll)
// triangle pointing up, down, left or right.
void ArrowButton(HDC dc, RECT r, int direction, bool enabled) {
    Fill(dc, r, COLOR_BTNFACE);
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    HBRUSH ink = SysBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // The triangle is built from four one-pixel strips. For "up" with cx = cy = 8 they lie on rows
    // 6 to 9 with widths 1, 3, 5 and 7, all centred on column 8. The other directions use the same
    // widths, turned or in reverse.
    for (int i = 0; i < 4; ++i) {
        RECT line{};
        switch (direction) {
            case 0: line = RECT{cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i}; break;  // up
            case 1: line = RECT{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i}; break;  // down
            case 2: line = RECT{cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1}; break;  // left
            default: line = RECT{cx - 1 + i, cy - 3 + i, cx + i, cy + 4 - i}; break;  // right
        }
        FillRect(dc, &line, ink);
    }
}

// A standard scroll bar in r: two arrow buttons, the track, and the thumb at the position
// within the range less the page (no thumb when everything is in view).
void ScrollBar(HWND hwnd, HDC dc, RECT r, bool vertical) {
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    // If the window has no scroll information, a range of 0 to 100 with no page is assumed, so the
    // bar still gets a thumb when the window is enabled.
    if (!GetScrollInfo(hwnd, vertical ? SB_VERT : SB_HORZ, &si)) si = SCROLLINFO{sizeof si, SIF_ALL, 0, 100, 0, 0, 0};
    // nMin and nMax are both inclusive, hence the one added: 0 to 99 is 100 positions.
    int range = si.nMax - si.nMin + 1;
    bool scrolls = range > 0 && static_cast<int>(si.nPage) < range && IsWindowEnabled(hwnd);
    int length = vertical ? r.bottom - r.top : r.right - r.left;
    // Arrow buttons are square until the bar gets too short, then they share its length: a bar 20
    // long and 16 thick gets two of 10 and an empty track.
    int button = std::min<int>(vertical ? r.right - r.left : r.bottom - r.top, length / 2);
    RECT first = vertical ? RECT{r.left, r.top, r.right, r.top + button} : RECT{r.left, r.top, r.left + button, r.bottom};
    RECT last = vertical ? RECT{r.left, r.bottom - button, r.right, r.bottom} : RECT{r.right - button, r.top, r.right, r.bottom};
    RECT track = vertical ? RECT{r.left, first.bottom, r.right, last.top} : RECT{first.right, r.top, last.left, r.bottom};
    Fill(dc, track, COLOR_SCROLLBAR);
    ArrowButton(dc, first, vertical ? 0 : 2, scrolls);
    ArrowButton(dc, last, vertical ? 1 : 3, scrolls);
    int room = length - 2 * button;
    if (!scrolls || room < 8) return;
    // The thumb takes the page's share of the track, at least 8 pixels, or a fixed 16 when no page
    // is set. With range 100, page 25 and room 200 it is 50 long. The product is done in 64 bits
    // so that large ranges do not overflow.
    int thumb = si.nPage ? std::max(8, static_cast<int>(static_cast<long long>(room) * si.nPage / range)) : 16;
    thumb = std::min(thumb, room);
    // The last reachable position is the range less the page, and a missing page counts as one.
    // Continuing the example, steps is 75, so position 30 puts the thumb at 150 * 30 / 75 = 60,
    // and position 75 at 150, where it ends exactly at the track's end.
    int steps = range - static_cast<int>(std::max<UINT>(si.nPage, 1)) ;
    int offset = steps > 0 ? static_cast<int>(static_cast<long long>(room - thumb) * (si.nPos - si.nMin) / steps) : 0;
    RECT box = vertical ? RECT{r.left, track.top + offset, r.right, track.top + offset + thumb}
                        : RECT{track.left + offset, r.top, track.left + offset + thumb, r.bottom};
    Fill(dc, box, COLOR_BTNFACE);
    DrawEdge(dc, &box, EDGE_RAISED, BF_RECT);
}

}  // namespace

void Edge(HDC hdc, RECT r, bool raised, bool thick) {
    // The EDGE_ values draw an outer and an inner line, two pixels in all, while the single BDR_
    // values draw one.
    UINT edge = raised ? (thick ? EDGE_RAISED : BDR_RAISEDINNER) : (thick ? EDGE_SUNKEN : BDR_SUNKENOUTER);
    DrawEdge(hdc, &r, edge, BF_RECT);
}

// Works from the outside in, with `top` moving down past each part as it is drawn. Coordinates
// start at the window's top left corner, so dc must cover the whole window, as the one from
// GetWindowDC does. A window without a record is left unpainted.
void NonClient(HWND hwnd, HDC dc) {
    auto w = user::Info(hwnd);
    if (!w) return;
    user::Frame f = user::FrameOf(*w);
    RECT r{0, 0, w->cx, w->cy};
    int edge = (w->ex_style & WS_EX_CLIENTEDGE) ? 2 : 0;
    // f.border includes the client edge, which is drawn separately further in. A border of 5 with
    // a client edge leaves 3 here: two pixels of raised edge and one ring of face colour.
    int outer = f.border - edge;
    if (outer == 1) {
        FrameRect(dc, &r, SysBrush(COLOR_WINDOWFRAME));
    } else if (outer >= 2) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        for (int i = 2; i < outer; ++i) {
            RECT ring{r.left + i, r.top + i, r.right - i, r.bottom - i};
            FrameRect(dc, &ring, SysBrush(COLOR_BTNFACE));
        }
    }
    int top = outer;
    if (f.caption) {
        // The caption height includes one row of face colour below the bar. With outer = 3 and a
        // caption of 19, the bar covers rows 3 to 20 and that row is 21.
        RECT bar{outer, top, w->cx - outer, top + f.caption - 1};
        Caption(hwnd, dc, bar, w->style, w->ex_style);
        Fill(dc, RECT{outer, top + f.caption - 1, w->cx - outer, top + f.caption}, COLOR_BTNFACE);
        top += f.caption;
    }
    if (f.menu) {
        MenuBar(hwnd, dc, RECT{outer, top, w->cx - outer, top + f.menu});
        top += f.menu;
    }
    if (edge) {
        RECT client{outer, top, w->cx - outer, w->cy - outer};
        DrawEdge(dc, &client, EDGE_SUNKEN, BF_RECT);
    }
    // The scroll bars lie inside the client edge, beside and below the client area.
    int right = w->cx - f.border, bottom = w->cy - f.border;
    top += edge;
    // Each bar stops short of the other, and an absent one counts as zero width. In a 200 by 100
    // window with a border of 2 and bars of 16, the vertical one covers columns 182 to 197 down to
    // row 81, the horizontal one ends at column 181, and the square left between them is filled
    // below.
    if (f.vscroll) ScrollBar(hwnd, dc, RECT{right - f.vscroll, top, right, bottom - f.hscroll}, true);
    if (f.hscroll) ScrollBar(hwnd, dc, RECT{f.border, bottom - f.hscroll, right - f.vscroll, bottom}, false);
    if (f.vscroll && f.hscroll) Fill(dc, RECT{right - f.vscroll, bottom - f.hscroll, right, bottom}, COLOR_BTNFACE);
}

}  // namespace winsim::paint
