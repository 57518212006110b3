// Update regions and window DCs. Each window of this process that needs painting has an
// entry here (a rectangle, the erase flag, whether its frame is due); only the owner thread
// paints it, so GetMessage/PeekMessage of that thread hand out WM_PAINT when nothing is posted
// (before timers). A top-level window keeps a picture of its size; the DC of a window draws on
// its top-level window's picture with the window's origin and clipped to what its parents show.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "winsim/internal/paint.h"
#include "winsim/internal/user.h"

namespace winsim::paint {
namespace {

using user::H;
using user::W;

// What one window still has to paint. The rectangle is in client co-ordinates and may be empty
// when only the frame is due. tid is the owner thread, which lets the message loop find its own
// windows without looking up each record.
struct Pending {
    RECT rect{};
    bool erase = false;
    bool frame = false;
    DWORD tid = 0;
};

// The lock guards all the members below. It is not recursive, and window procedures come back into
// this code through BeginPaint and InvalidateRect, so it must be released before a message is sent
// or another function that takes it is called.
struct State {
    std::mutex lock;
    std::map<uint32_t, Pending> pending;
    std::map<uint32_t, std::shared_ptr<gdi::Surface>> pictures;  // per top-level window
    std::map<uint32_t, HFONT> fonts;
    std::shared_ptr<gdi::Surface> screen;
};

// The object is never deleted, so threads still painting while the process exits do not find its
// maps destroyed.
State& S() {
    static State* state = new State;  // lives until the process ends
    return *state;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Gives the bounding box, which may cover ground that neither rectangle had: (10,10,20,20) with
// (30,5,40,15) becomes (10,5,40,20). An empty operand is skipped, as otherwise a fresh all-zero
// entry would stretch the box to the origin.
RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Rectangles that do not meet give the all-zero rectangle instead of one with crossed edges.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return Empty(r) ? RECT{0, 0, 0, 0} : r;
}

RECT ClientOf(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

// Registering the same name gives the same number in every process of the session, which is what
// lets a window of another process recognise this message in AbsorbPosted.
UINT InvalidateMessage() {
    static UINT msg = RegisterWindowMessageA("WinsimPaintInvalidate");
    return msg;
}

// Takes a copy of the child list, topmost first, so that handlers which change the window order
// during a walk do not disturb it.
std::vector<HWND> Children(HWND hwnd) {
    std::vector<HWND> out;
    for (HWND h = GetWindow(hwnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
    return out;
}

// Looks at the window's own flag only, unlike IsWindowVisible, which also needs every parent to be
// visible. The tree walks rely on this, because a forced paint may start under a hidden parent.
bool OwnVisible(HWND hwnd) {
    auto w = user::Info(hwnd);
    return w && w->visible;
}

// Adds rect (client co-ordinates, null for all) to the window's update region; children
// get the part over them when asked. `force` paints a hidden window too (pictures).
void Invalidate(HWND hwnd, const RECT* rect, bool erase, bool frame, bool children,
                bool force = false) {
    user::KeepWindowInfo keep;  // the walk over the children reads each record many times
    auto local = user::FindLocal(H(hwnd));
    if (!local) {
        // Another process's window has no entry here, so its owner is told by message. Only the
        // erase flag travels, not the rectangle: AbsorbPosted on the other side invalidates the
        // whole window.
        if (IsWindow(hwnd)) PostMessageA(hwnd, InvalidateMessage(), erase ? 1 : 0, 0);
        return;
    }
    if (!force && !IsWindowVisible(hwnd)) return;
    RECT client = ClientOf(hwnd);
    RECT area = rect ? Intersect(*rect, client) : client;
    bool woke = false;
    if (!Empty(area) || frame) {
        std::lock_guard guard(S().lock);
        // Repeated calls merge into one entry: the rectangle grows and the flags only get added.
        // `added` is true just for a new entry, so a burst of invalidations posts at most one
        // wake-up until the entry is taken.
        auto [it, added] = S().pending.try_emplace(H(hwnd));
        Pending& p = it->second;
        p.rect = Union(p.rect, area);
        p.erase = p.erase || erase;
        p.frame = p.frame || frame;
        p.tid = local->tid;
        woke = added;
    }
    // The owner thread may be waiting in GetMessage: another thread, or a send being handled
    // while it waits, wakes it so that it finds the new paint.
    if (woke && !force && (local->tid != GetCurrentThreadId() || InSendMessage()))
        PostMessageA(hwnd, WM_NULL, 0, 0);
    if (!children || Empty(area)) return;
    for (HWND child : Children(hwnd)) {
        if (!OwnVisible(child)) continue;
        RECT wr{};
        GetWindowRect(child, &wr);
        // The child's window rectangle is brought into the parent's client co-ordinates to find
        // the overlap, frame included.
        POINT tl{wr.left, wr.top}, br{wr.right, wr.bottom};
        ScreenToClient(hwnd, &tl);
        ScreenToClient(hwnd, &br);
        RECT part = Intersect(area, RECT{tl.x, tl.y, br.x, br.y});
        if (Empty(part)) continue;
        POINT origin{0, 0};
        ClientToScreen(child, &origin);
        POINT parent_origin{0, 0};
        ClientToScreen(hwnd, &parent_origin);
        // Moves the overlap from the parent's client co-ordinates to the child's. With client
        // origins at (100,100) and (130,150) on the screen, (30,50,60,70) becomes (0,0,30,20). If
        // only the child's border was touched, the recursive call clips the area to nothing but
        // still records the frame.
        OffsetRect(&part, parent_origin.x - origin.x, parent_origin.y - origin.y);
        Invalidate(child, &part, erase, true, true, force);  // the parent's paint covers its frame too
    }
}

bool ClipsChildren(HWND hwnd) {
    return (GetWindowLongA(hwnd, GWL_STYLE) & WS_CLIPCHILDREN) != 0;
}

// Copies and removes the entry under one lock, so an invalidation that arrives while the caller
// paints starts a new entry and is not lost.
std::optional<Pending> Take(HWND hwnd) {
    std::lock_guard guard(S().lock);
    auto it = S().pending.find(H(hwnd));
    if (it == S().pending.end()) return std::nullopt;
    Pending p = it->second;
    S().pending.erase(it);
    return p;
}

// Without a rectangle the whole entry goes, the frame flag included.
void Validate(HWND hwnd, const RECT* rect) {
    std::lock_guard guard(S().lock);
    auto it = S().pending.find(H(hwnd));
    if (it == S().pending.end()) return;
    if (!rect) {
        S().pending.erase(it);
        return;
    }
    // The region is kept as one rectangle: a validated band across it shrinks it.
    RECT& p = it->second.rect;
    const RECT& v = *rect;
    // Only a band that spans the full width or height and reaches an edge can be cut off. From
    // (0,0,100,100), validating (0,0,100,30) leaves (0,30,100,100), whereas a patch or band in the
    // middle changes nothing, and the worst result is that too much is repainted.
    if (v.left <= p.left && v.right >= p.right) {
        if (v.top <= p.top && v.bottom > p.top) p.top = std::min(p.bottom, v.bottom);
        else if (v.bottom >= p.bottom && v.top < p.bottom) p.bottom = std::max(p.top, v.top);
    } else if (v.top <= p.top && v.bottom >= p.bottom) {
        if (v.left <= p.left && v.right > p.left) p.left = std::min(p.right, v.right);
        else if (v.right >= p.right && v.left < p.right) p.right = std::max(p.left, v.left);
    }
    // An entry with no area left is kept while its frame is still due.
    if (Empty(p) && !it->second.frame) S().pending.erase(it);
}

HWND TopLevel(HWND hwnd) {
    HWND top = hwnd;
    for (auto w = user::Info(hwnd); w && w->parent; w = user::Info(W(w->parent))) top = W(w->parent);
    return top;
}

// The picture is replaced when the window's size no longer matches, which drops its contents and
// starts again from the face colour. That is why a resize has to invalidate everything. The size
// is at least 1 by 1. This takes the lock, so it must be called without it.
std::shared_ptr<gdi::Surface> PictureOf(HWND top) {
    RECT wr{};
    GetWindowRect(top, &wr);
    int cx = std::max<LONG>(1, wr.right - wr.left), cy = std::max<LONG>(1, wr.bottom - wr.top);
    std::lock_guard guard(S().lock);
    auto& pic = S().pictures[H(top)];
    if (!pic || pic->Width() != cx || pic->Height() != cy)
        pic = std::make_shared<gdi::Surface>(cx, cy, gdi::PixelFromColor(GetSysColor(COLOR_BTNFACE)));
    return pic;
}

// A DC on the top-level window's picture: the client area (or the whole window), clipped
// to the client areas of the parents.
HDC WindowDC(HWND hwnd, bool whole) {
    user::KeepWindowInfo keep;  // the window and its parents, each read several times
    // A null window means the screen, which here is a surface of this process, made on first use.
    if (!hwnd) {
        std::lock_guard guard(S().lock);
        SIZE s = user::ScreenSize();
        if (!S().screen) S().screen = std::make_shared<gdi::Surface>(std::max<LONG>(1, s.cx), std::max<LONG>(1, s.cy));
        return gdi::CreateSurfaceDC(S().screen, POINT{0, 0}, RECT{0, 0, s.cx, s.cy});
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND top = TopLevel(hwnd);
    RECT top_rect{};
    GetWindowRect(top, &top_rect);
    RECT area{};
    if (whole) {
        GetWindowRect(hwnd, &area);
    } else {
        area = ClientOf(hwnd);
        POINT o{0, 0};
        ClientToScreen(hwnd, &o);
        OffsetRect(&area, o.x, o.y);
    }
    // Where the DC's (0,0) falls on the picture. With the top-level window at (100,100) and a
    // child's client area starting at (130,150) on the screen, it is (30,50).
    POINT origin{area.left - top_rect.left, area.top - top_rect.top};
    RECT bounds = area;
    // Only child windows are clipped by their parents. For a popup GetParent returns the owner,
    // which must not cut it off, so the style is tested first. The climb ends after the first
    // ancestor that is not itself a child.
    for (HWND h = GetParent(hwnd); h && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD);) {
        RECT pc = ClientOf(h);
        POINT o{0, 0};
        ClientToScreen(h, &o);
        OffsetRect(&pc, o.x, o.y);
        bounds = Intersect(bounds, pc);
        if (!(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) break;
        h = GetParent(h);
    }
    // Up to here the clip bounds are in screen co-ordinates, and the surface needs them relative
    // to the picture.
    OffsetRect(&bounds, -top_rect.left, -top_rect.top);
    return gdi::CreateSurfaceDC(PictureOf(top), origin, bounds, H(hwnd));
}

void SendErase(HWND hwnd) {
    HDC dc = WindowDC(hwnd, false);
    if (!dc) return;
    SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    DeleteDC(dc);
}

bool IsPending(HWND hwnd) {
    std::lock_guard guard(S().lock);
    return S().pending.count(H(hwnd)) != 0;
}

// Sends WM_PAINT to the window now when it needs painting, then to its children.
void PaintNow(HWND hwnd, bool children) {
    user::KeepWindowInfo keep;
    if (IsPending(hwnd)) {
        SendMessageA(hwnd, WM_PAINT, 0, 0);
        Validate(hwnd, nullptr);  // a procedure that ignores WM_PAINT does not loop here
    }
    // The children are visited even when this window had nothing to paint, since each has its own
    // entry.
    if (children)
        for (HWND child : Children(hwnd)) PaintNow(child, true);
}

// Paints a window and its descendants in full, at once, without waiting for the message loop. The
// root is painted even when hidden, while hidden descendants are skipped along with all below
// them.
void PaintTree(HWND hwnd, bool is_root) {
    if (!is_root && !OwnVisible(hwnd)) return;
    // Children are left out because the recursion below invalidates each of them itself, and the
    // last argument lets a hidden window through.
    Invalidate(hwnd, nullptr, true, true, false, true);
    SendMessageA(hwnd, WM_PAINT, 0, 0);
    Validate(hwnd, nullptr);
    auto kids = Children(hwnd);  // the topmost first: painted last
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) PaintTree(*it, false);
}

}  // namespace

// Hiding a window removes the entries of the window and all its local descendants, or the message
// loop would go on offering WM_PAINT for windows that are out of sight.
void WindowShown(HWND hwnd, bool visible) {
    if (visible) {
        Invalidate(hwnd, nullptr, true, true, true);
        return;
    }
    std::lock_guard guard(S().lock);
    S().pending.erase(H(hwnd));
    for (uint32_t h : user::LocalDescendants(H(hwnd))) S().pending.erase(h);
}

void WindowResized(HWND hwnd) {
    Invalidate(hwnd, nullptr, true, true, true);
}

// The maps are keyed by handle value, so anything left behind would pass to a later window that
// gets the same value. The font is only forgotten, not deleted, because it belongs to whoever set
// it.
void WindowDestroyed(HWND hwnd) {
    std::lock_guard guard(S().lock);
    S().pending.erase(H(hwnd));
    S().pictures.erase(H(hwnd));
    S().fonts.erase(H(hwnd));
}

// Picks a window of the calling thread that is due for WM_PAINT, or null. The entry is not removed
// here, so the same window is offered again until BeginPaint or a validation clears it.
HWND NextToPaint(HWND filter, UINT min, UINT max) {
    // Zero for both limits means no message filter; otherwise WM_PAINT has to lie within them.
    if ((min || max) && (WM_PAINT < min || WM_PAINT > max)) return nullptr;
    // A filter of -1 asks for thread messages only, and WM_PAINT always belongs to a window.
    if (filter == reinterpret_cast<HWND>(-1)) return nullptr;
    DWORD tid = GetCurrentThreadId();
    // The handles are copied out first because IsPending, used below, takes the same lock.
    std::vector<uint32_t> candidates;
    {
        std::lock_guard guard(S().lock);
        for (const auto& [h, p] : S().pending)
            if (p.tid == tid) candidates.push_back(h);
    }
    for (uint32_t h : candidates) {
        if (filter && h != H(filter) && !IsChild(filter, W(h))) continue;
        // Parents before their children: a parent that paints later would cover them.
        bool parent_waits = false;
        // Climbs through all ancestors, not just the direct parent. Those owned by other threads
        // are ignored, as this thread cannot paint them and would wait in vain.
        for (auto local = user::FindLocal(h); local && local->parent; local = user::FindLocal(local->parent)) {
            auto parent = user::FindLocal(local->parent);
            if (parent && parent->tid == tid && IsPending(W(local->parent))) parent_waits = true;
        }
        if (!parent_waits) return W(h);
    }
    return nullptr;
}

bool ThreadNeedsPaint() {
    DWORD tid = GetCurrentThreadId();
    std::lock_guard guard(S().lock);
    for (const auto& [h, p] : S().pending)
        if (p.tid == tid) return true;
    return false;
}

// The receiving end of the message that Invalidate posts to a window of another process. Returning
// true tells the caller that the message was consumed here and is not meant for the window
// procedure.
bool AbsorbPosted(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
    if (!hwnd || msg != InvalidateMessage()) return false;
    Invalidate(hwnd, nullptr, wparam != 0, true, true);
    return true;
}

// A top-level window shows its text in the caption, so the frame has to be redrawn too. A child
// shows it in its client area.
void TextChanged(HWND hwnd) {
    bool child = (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) != 0;
    Invalidate(hwnd, nullptr, true, !child, false);
}

HFONT WindowFont(HWND hwnd) {
    {
        std::lock_guard guard(S().lock);
        auto it = S().fonts.find(H(hwnd));
        // A null font set through WM_SETFONT counts as none and falls back to the stock font,
        // although WM_GETFONT still reports it as zero.
        if (it != S().fonts.end() && it->second) return it->second;
    }
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The system owns these brushes, so callers do not delete them.
HBRUSH SysBrush(int index) { return GetSysColorBrush(index); }

namespace {

HBRUSH ClassBrush(HWND hwnd) {
    auto value = static_cast<ULONG_PTR>(GetClassLongPtrA(hwnd, GCL_HBRBACKGROUND));
    if (!value) return nullptr;
    // A class may give a colour index plus one instead of a brush handle, the one being added so
    // that index 0 differs from "no brush". COLOR_WINDOW, index 5, is stored as 6 and turned back
    // into 5 here. Larger values are real handles.
    if (value <= COLOR_GRADIENTINACTIVECAPTION + 1) return SysBrush(static_cast<int>(value) - 1);
    return reinterpret_cast<HBRUSH>(value);
}

}  // namespace

// Returns true when the message was handled here, with the answer in *result, and false when the
// caller has to deal with it.
bool DefProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    *result = 0;
    switch (msg) {
        case WM_ERASEBKGND: {
            HBRUSH brush = ClassBrush(hwnd);
            // With no class brush the result stays 0, "not erased", which BeginPaint passes on to
            // the program as fErase.
            if (!brush) return true;
            RECT r = ClientOf(hwnd);
            FillRect(reinterpret_cast<HDC>(wparam), &r, brush);
            *result = 1;
            return true;
        }
        case WM_NCPAINT: {
            // The whole frame is drawn whatever region wparam names, on a DC that covers the
            // window and not just its client area.
            HDC dc = GetWindowDC(hwnd);
            if (dc) {
                NonClient(hwnd, dc);
                ReleaseDC(hwnd, dc);
            }
            return true;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint takes the pending entry, and this is what stops WM_PAINT from being
            // offered again for a window that does no painting of its own.
            if (HDC dc = BeginPaint(hwnd, &ps)) {
                PaintControl(hwnd, dc);
                EndPaint(hwnd, &ps);
            }
            return true;
        }
        case WM_PRINTCLIENT:
            // The sender supplies the DC and keeps it, so there is no BeginPaint here and the
            // pending entry is left alone.
            PaintControl(hwnd, reinterpret_cast<HDC>(wparam));
            return true;
        case WM_SETFONT: {
            {
                std::lock_guard guard(S().lock);
                S().fonts[H(hwnd)] = reinterpret_cast<HFONT>(wparam);
            }
            // The low word of lparam asks for a redraw. The lock's scope has ended above because
            // InvalidateRect takes it again.
            if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
            return true;
        }
        case WM_GETFONT: {
            std::lock_guard guard(S().lock);
            auto it = S().fonts.find(H(hwnd));
            *result = it == S().fonts.end() ? 0 : reinterpret_cast<LRESULT>(it->second);
            return true;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wparam);
            // Edit and list boxes get the window colours, all others the face colours. The brush
            // returned matches the background colour set on the DC, so the text's cells blend into
            // the fill.
            bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
            int face = window ? COLOR_WINDOW : COLOR_BTNFACE;
            SetTextColor(dc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
            SetBkColor(dc, GetSysColor(face));
            *result = reinterpret_cast<LRESULT>(SysBrush(face));
            return true;
        }
        default:
            return false;
    }
}

// Repaints the window and its descendants, then cuts its rectangle out of the top-level window's
// picture. On failure it returns nothing and fills *error when one is given. When items is given,
// it also receives what was recorded during the painting.
std::optional<gdi::Surface> Render(HWND hwnd, std::string* error, std::vector<gdi::SurfaceItem>* items) {
    // Painting the tree reads each window's record many times over; the host is asked once.
    user::KeepWindowInfo keep;
    if (!IsWindow(hwnd)) {
        if (error) *error = "no such window";
        return std::nullopt;
    }
    std::optional<gdi::SurfaceRecording> recording;
    // The recording has to exist before PaintTree runs, since it is the drawing done there that it
    // collects.
    if (items) recording.emplace();
    PaintTree(hwnd, true);
    HWND top = TopLevel(hwnd);
    auto picture = PictureOf(top);
    RECT top_rect{}, wr{};
    GetWindowRect(top, &top_rect);
    GetWindowRect(hwnd, &wr);
    OffsetRect(&wr, -top_rect.left, -top_rect.top);
    // Everything from here on is in the picture's co-ordinates. A 40 by 20 window at (30,50) in a
    // 200 by 100 picture gives (30,50,70,70), and one that lies wholly outside gives an empty part
    // and an error.
    RECT part = Intersect(wr, RECT{0, 0, picture->Width(), picture->Height()});
    if (Empty(part)) {
        if (error) *error = "the window has no area to show";
        return std::nullopt;
    }
    gdi::Surface out(part.right - part.left, part.bottom - part.top);
    for (int y = part.top; y < part.bottom; ++y)
        std::copy(picture->Row(y) + part.left, picture->Row(y) + part.right, out.Row(y - part.top));
    if (items) {
        // In the picture's co-ordinates: its top left is the window's.
        *items = recording->Take();
        // Recorded positions get the same shift as the pixels: in the example above, an item at x
        // = 35 moves to 5.
        for (auto& [tag, item] : *items) {
            OffsetRect(&item.device, -part.left, -part.top);
            item.device_pos.x -= part.left;
            item.device_pos.y -= part.top;
        }
    }
    return out;
}

}  // namespace winsim::paint

using namespace winsim::paint;
using winsim::user::H;

extern "C" {

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!ps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *ps = PAINTSTRUCT{};
    // The entry is taken before any painting, so whatever a handler invalidates from here on is
    // kept for the next WM_PAINT.
    auto p = Take(hwnd);
    // The frame is drawn before the client area. A wparam of 1 stands for the whole frame instead
    // of a region.
    if (p && p->frame) SendMessageA(hwnd, WM_NCPAINT, 1, 0);
    HDC dc = WindowDC(hwnd, false);
    if (!dc) return nullptr;
    RECT area = p ? p->rect : RECT{0, 0, 0, 0};
    // With nothing pending the area is empty and the DC draws nothing. The clip has to be set
    // before the erase below, or that would wipe parts which are not going to be repainted.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    ps->hdc = dc;
    ps->rcPaint = area;
    ps->fErase = FALSE;
    // fErase tells the program that the background still needs erasing, so it is TRUE only when an
    // erase was due and the window procedure answered 0.
    if (p && p->erase)
        ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc) return FALSE;
    // Only the DC is released here. The pending entry was already removed by BeginPaint.
    DeleteDC(ps->hdc);
    return TRUE;
}

HDC WINAPI GetDC(HWND hwnd) {
    // Every call makes a new DC, which the caller has to give back through ReleaseDC, where it is
    // deleted.
    return WindowDC(hwnd, false);
}

HDC WINAPI GetDCEx(HWND hwnd, HRGN clip, DWORD flags) {
    HDC dc = WindowDC(hwnd, (flags & DCX_WINDOW) != 0);
    if (dc && clip && (flags & DCX_INTERSECTRGN)) {
        RECT box{};
        GetRgnBox(clip, &box);
        IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    }
    return dc;
}

HDC WINAPI GetWindowDC(HWND hwnd) {
    return WindowDC(hwnd, true);
}

int WINAPI ReleaseDC(HWND, HDC hdc) {
    return hdc && DeleteDC(hdc) ? 1 : 0;
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) return TRUE;  // the whole screen: nothing of this process to paint
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A window with WS_CLIPCHILDREN does not draw over its children, so they need no repaint.
    // Otherwise the parts beneath them are invalidated as well. The window's own frame is left as
    // it is.
    Invalidate(hwnd, rect, erase != FALSE, false, !ClipsChildren(hwnd));
    return TRUE;
}

BOOL WINAPI InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    if (!region) return InvalidateRect(hwnd, nullptr, erase);
    RECT box{};
    // Updates are kept as single rectangles, so an L-shaped region invalidates its whole bounding
    // box.
    GetRgnBox(region, &box);
    return InvalidateRect(hwnd, &box, erase);
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) {
    if (!hwnd) return TRUE;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Validate(hwnd, rect);
    return TRUE;
}

BOOL WINAPI ValidateRgn(HWND hwnd, HRGN region) {
    if (!region) return ValidateRect(hwnd, nullptr);
    RECT box{};
    GetRgnBox(region, &box);
    return ValidateRect(hwnd, &box);
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    // Starts out empty, so a window with no entry reports a zero rectangle and FALSE, as does one
    // with only its frame due. The entry itself stays, and WM_PAINT will still follow.
    Pending p;
    {
        std::lock_guard guard(S().lock);
        auto it = S().pending.find(H(hwnd));
        if (it != S().pending.end()) p = it->second;
    }
    if (rect) *rect = p.rect;
    if (Empty(p.rect)) return FALSE;
    if (erase && p.erase) {
        {
            std::lock_guard guard(S().lock);
            auto it = S().pending.find(H(hwnd));
            // The flag is cleared before the erase is sent, so a BeginPaint inside or after it
            // does not erase a second time. The lock is taken anew because it could not be held
            // across the send.
            if (it != S().pending.end()) it->second.erase = false;
        }
        SendErase(hwnd);
    }
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Paints at once by direct sends, without going through the message queue, and returns when
    // the window and its children are done.
    PaintNow(hwnd, true);
    return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags) {
    if (!hwnd) return TRUE;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT box{};
    const RECT* area = update;
    if (!area && region) {
        GetRgnBox(region, &box);
        area = &box;
    }
    // RDW_ALLCHILDREN wins over everything. Without it, RDW_NOCHILDREN or the WS_CLIPCHILDREN
    // style keeps the children out.
    bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !ClipsChildren(hwnd));
    if (flags & RDW_INVALIDATE)
        Invalidate(hwnd, area, (flags & RDW_ERASE) != 0, (flags & RDW_FRAME) != 0, children);
    if (flags & RDW_VALIDATE) Validate(hwnd, area);
    // These flags come after the invalidation on purpose: they also cancel an erase or frame paint
    // that an earlier call had left pending.
    if (flags & (RDW_NOERASE | RDW_NOFRAME)) {
        std::lock_guard guard(S().lock);
        auto it = S().pending.find(H(hwnd));
        if (it != S().pending.end()) {
            if (flags & RDW_NOERASE) it->second.erase = false;
            if (flags & RDW_NOFRAME) it->second.frame = false;
        }
    }
    // An immediate update includes the frame and the erase through BeginPaint, so RDW_ERASENOW
    // matters only when RDW_UPDATENOW is absent.
    if (flags & RDW_UPDATENOW) {
        PaintNow(hwnd, (flags & RDW_ALLCHILDREN) != 0);
    } else if (flags & RDW_ERASENOW) {
        std::optional<Pending> p;
        {
            std::lock_guard guard(S().lock);
            auto it = S().pending.find(H(hwnd));
            if (it != S().pending.end()) {
                p = it->second;
                // Only the two flags are cleared. The rectangle stays pending, so WM_PAINT still
                // comes later but does not repeat the frame and the erase done here.
                it->second.erase = it->second.frame = false;
            }
        }
        if (p && p->frame) SendMessageA(hwnd, WM_NCPAINT, 1, 0);
        if (p && p->erase) SendErase(hwnd);
    }
    return TRUE;
}

}  // extern "C"
