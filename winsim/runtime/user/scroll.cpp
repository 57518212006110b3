// The standard scroll bars of a window (WS_VSCROLL, WS_HSCROLL): range, page and position per
// bar, kept in the process that owns the window; the frame paints them from here. A bar is
// shown while it has something to scroll (or SIF_DISABLENOSCROLL keeps it), as on Windows.
#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "winsim/internal/user.h"

namespace winsim::user {
namespace {

struct Bar {
    int min = 0;
    int max = 100;  // a new bar's range, as on Windows
    UINT page = 0;
    int pos = 0;
    int track = 0;
};

struct Bars {
    std::mutex lock;
    std::map<std::pair<uint32_t, int>, Bar> bars;
};

Bars& B() {
    static auto* b = new Bars;
    return *b;
}

bool HasBar(HWND hwnd, int bar) {
    if (!IsWindow(hwnd)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), false;
    if (bar != SB_VERT && bar != SB_HORZ) return SetLastError(ERROR_INVALID_PARAMETER), false;
    return true;
}

// The position kept inside the range less the page, as Windows keeps it.
void Clamp(Bar& b) {
    if (b.max < b.min) b.max = b.min;
    UINT span = static_cast<UINT>(b.max - b.min + 1);
    b.page = std::min(b.page, span);
    int top = b.max - std::max(static_cast<int>(b.page) - 1, 0);
    b.pos = std::clamp(b.pos, b.min, std::max(b.min, top));
}

void Redraw(HWND hwnd) { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOERASE); }

// Whether the bar has anything to scroll.
bool Needed(const Bar& b) {
    int range = b.max - b.min + 1;
    return b.page ? range > static_cast<int>(b.page) : b.max > b.min;
}

// A bar with nothing to scroll is hidden (its style bit cleared) unless it is to stay
// disabled; one that has something to scroll again is shown. The client area changes with it.
void ShowAsNeeded(HWND hwnd, int bar, bool needed, bool keep) {
    DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    bool shown = (style & bit) != 0;
    if (shown == needed || (shown && keep)) return;
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(needed ? style | bit : style & ~bit));
    RECT rc{};
    GetClientRect(hwnd, &rc);
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE);
}

}  // namespace

void ForgetScrollBars(uint32_t hwnd) {
    std::lock_guard guard(B().lock);
    B().bars.erase({hwnd, SB_HORZ});
    B().bars.erase({hwnd, SB_VERT});
}

}  // namespace winsim::user

using namespace winsim::user;

extern "C" {

int WINAPI SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!info || !HasBar(hwnd, bar)) return 0;
    int pos = 0;
    bool needed = false;
    {
        std::lock_guard guard(B().lock);
        Bar& b = B().bars[{H(hwnd), bar}];
        if (info->fMask & SIF_RANGE) b.min = info->nMin, b.max = info->nMax;
        if (info->fMask & SIF_PAGE) b.page = info->nPage;
        if (info->fMask & SIF_POS) b.pos = info->nPos;
        Clamp(b);
        pos = b.pos;
        needed = Needed(b);
    }
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) ShowAsNeeded(hwnd, bar, needed, (info->fMask & SIF_DISABLENOSCROLL) != 0);
    if (redraw) Redraw(hwnd);
    return pos;
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info || !HasBar(hwnd, bar)) return FALSE;
    Bar b;
    {
        std::lock_guard guard(B().lock);
        auto it = B().bars.find({H(hwnd), bar});
        if (it != B().bars.end()) {
            b = it->second;
        } else if (!(GetWindowLongA(hwnd, GWL_STYLE) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) {
            SetLastError(ERROR_NO_SCROLLBARS);
            return FALSE;
        }
    }
    if (info->fMask & SIF_RANGE) info->nMin = b.min, info->nMax = b.max;
    if (info->fMask & SIF_PAGE) info->nPage = b.page;
    if (info->fMask & SIF_POS) info->nPos = b.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.track;
    return TRUE;
}

int WINAPI SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    SCROLLINFO old{sizeof old, SIF_POS, 0, 0, 0, 0, 0};
    if (!HasBar(hwnd, bar)) return 0;
    GetScrollInfo(hwnd, bar, &old);
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    return old.nPos;
}

int WINAPI GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL WINAPI SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
    SCROLLINFO info{sizeof info, SIF_RANGE, min, max, 0, 0, 0};
    if (!HasBar(hwnd, bar)) return FALSE;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return TRUE;
}

BOOL WINAPI GetScrollRange(HWND hwnd, int bar, LPINT min, LPINT max) {
    SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &info)) return FALSE;
    if (min) *min = info.nMin;
    if (max) *max = info.nMax;
    return TRUE;
}

}  // extern "C"
