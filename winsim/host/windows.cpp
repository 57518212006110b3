// Windows of the machine as the host keeps them: handles unique on the machine, what other
// processes read (class, title, styles, longs, rectangles, owner thread, state), the
// z-order of top-level windows and children, activation, and the taskbar window the host
// owns itself. A window's procedure lives in its owner process; the host only keeps its
// value for the owner.
#include <unistd.h>

#include <algorithm>

#include "host.h"
#include "windows_state.h"
#include "winsim/api/error.h"
#include "winsim/internal/text.h"

namespace winsim::host::windows {
namespace {

using proto::WindowField;

// Style bits the host keeps in step with the window's state.
constexpr uint32_t kWsChild = 0x40000000u;
// Bits that mirror fields of the record; SyncStyle rewrites them from those fields, while kWsChild
// is only looked at when a window is created.
constexpr uint32_t kWsVisible = 0x10000000u;
constexpr uint32_t kWsDisabled = 0x08000000u;
constexpr uint32_t kWsMinimize = 0x20000000u;
constexpr uint32_t kWsMaximize = 0x01000000u;
constexpr uint32_t kWsExTopmost = 0x00000008u;

constexpr uint32_t kHwndMessage = 0xfffffffdu;  // (HWND)-3 as the run-time sends it
// Signed 64-bit values, so that -1 and -2 cannot be mistaken for a 32-bit handle when Place
// compares them.
constexpr int64_t kHwndTop = 0, kHwndBottom = 1, kHwndTopmost = -1, kHwndNoTopmost = -2;

constexpr uint32_t kSwpNoSize = 0x0001, kSwpNoMove = 0x0002, kSwpNoZOrder = 0x0004,
                   kSwpNoActivate = 0x0010, kSwpShowWindow = 0x0040, kSwpHideWindow = 0x0080;

constexpr int kTaskbarHeight = 28;

struct State {
    std::map<uint32_t, Window> windows;
    // Topmost windows form an unbroken run at the front; Place relies on this to find where the
    // other windows begin.
    std::vector<uint32_t> top;  // top-level windows in z-order (message-only ones are not here)
    // NewHandle adds 4 before it uses this, so the first handle given out is 0x10014.
    uint32_t next_handle = 0x10010;
    uint32_t foreground = 0;
    // Each maps a thread id to a window handle; a missing entry means that the thread has none.
    std::map<uint32_t, uint32_t> active, focus, capture;  // per thread
    // Called with the handle and the owner thread at the end of Forget, and may be empty.
    std::function<void(uint32_t, uint32_t)> destroyed;
    // Set on the first call of EnsureHostWindows, even when the configuration asks for no taskbar.
    bool host_windows = false;
};

State& S() {
    // Built on first use, so it is ready even if a static object of another source file gets here
    // first.
    static State s;
    return s;
}

uint32_t NewHandle() {
    auto& s = S();
    for (;;) {
        s.next_handle += 4;
        // Past the upper limit the counter starts again from the bottom, and the test below then
        // steps over handles of windows that still exist.
        if (s.next_handle < 0x10010 || s.next_handle >= 0x7ffffff0u) s.next_handle = 0x10014;
        if (s.next_handle != 0xffff && !s.windows.count(s.next_handle)) return s.next_handle;
    }
}

bool Topmost(uint32_t hwnd) {
    Window* w = Find(hwnd);
    return w && (w->record.ex_style & kWsExTopmost);
}

// The list a window sits in: its parent's children or the top-level windows.
std::vector<uint32_t>* SiblingList(const Window& w) {
    // A message-only window without a parent is in no list, so it has no z-order and callers must
    // expect nullptr.
    if (w.record.message_only && !w.record.parent) return nullptr;
    if (!w.record.parent) return &S().top;
    Window* p = Find(w.record.parent);
    return p ? &p->children : nullptr;
}

// Puts a window at its place among its siblings: before the first one it may stand in front
// of. Topmost top-level windows stay in front of the others.
void Place(uint32_t hwnd, int64_t after) {
    Window* w = Find(hwnd);
    if (!w) return;
    std::vector<uint32_t>* list = SiblingList(*w);
    if (!list) return;
    // The window leaves the list before any position is computed, since erasing later would
    // invalidate the iterators. It also means that a window placed after itself is not found and
    // goes to the front of its band.
    list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
    bool top_level = !w->record.parent;
    // First slot the window may take. It depends on the window's own topmost bit, so a caller that
    // changes that bit must do so before calling Place. Children have no bands and may use the
    // whole list.
    auto band_start = [&] {
        if (!top_level || Topmost(hwnd)) return list->begin();
        return std::find_if(list->begin(), list->end(), [](uint32_t h) { return !Topmost(h); });
    };
    // Slot just past the last one allowed: for a topmost window this is where the ordinary windows
    // begin.
    auto band_end = [&] {
        if (!top_level || !Topmost(hwnd)) return list->end();
        return std::find_if(list->begin(), list->end(), [](uint32_t h) { return !Topmost(h); });
    };
    // The three values share one place because the topmost bit, not the value, picks the band;
    // SetPos has already set or cleared it.
    if (after == kHwndTop || after == kHwndTopmost || after == kHwndNoTopmost) {
        list->insert(band_start(), hwnd);
    } else if (after == kHwndBottom) {
        list->insert(band_end(), hwnd);
    } else {
        // The window goes right behind the given one, but is held inside its own band. With
        // topmost A and B in front of ordinary C, placing ordinary D after A asks for slot 1, is
        // clamped to slot 2, and gives A, B, D, C.
        auto it = std::find(list->begin(), list->end(), static_cast<uint32_t>(after));
        if (it == list->end())
            list->insert(band_start(), hwnd);
        else
            list->insert(std::clamp(it + 1, band_start(), band_end()), hwnd);
    }
}

// Climbs the parent links to the top-level ancestor; owner links are not followed. It ends only
// because the Parent field refuses loops.
uint32_t Root(uint32_t hwnd) {
    Window* w = Find(hwnd);
    while (w && w->record.parent) {
        hwnd = w->record.parent;
        w = Find(hwnd);
    }
    return hwnd;
}

// Clears the four state bits and sets them again from the record, leaving the other bits alone. A
// child style of 0x50000000 whose visible field has become false turns into 0x40000000.
void SyncStyle(Window& w) {
    auto& r = w.record;
    r.style = (r.style & ~(kWsVisible | kWsDisabled | kWsMinimize | kWsMaximize)) |
              (r.visible ? kWsVisible : 0) | (r.enabled ? 0 : kWsDisabled) |
              (r.show_state == 1 ? kWsMinimize : 0) | (r.show_state == 2 ? kWsMaximize : 0);
}

void Activate(uint32_t hwnd) {
    Window* w = Find(hwnd);
    // Children and message-only windows are silently ignored, which is why callers holding a child
    // pass its Root.
    if (!w || w->record.parent || w->record.message_only) return;
    auto& s = S();
    s.foreground = hwnd;
    // Filed under the thread that owns the window, which need not be the thread that made the
    // call.
    s.active[w->record.tid] = hwnd;
    Place(hwnd, kHwndTop);
}

// A window that is hidden or minimised gives up activation to the next one that can take it.
void Deactivate(uint32_t hwnd) {
    auto& s = S();
    Window* w = Find(hwnd);
    if (w) {
        // The thread's active entry goes even when the window is not in the foreground; a
        // successor is looked for only if it was.
        auto it = s.active.find(w->record.tid);
        if (it != s.active.end() && it->second == hwnd) s.active.erase(it);
    }
    if (s.foreground != hwnd) return;
    s.foreground = 0;
    // Walks from the front of the z-order and takes the first visible, enabled window that is not
    // minimised and not the host's own. If there is none, the foreground stays 0. The successor
    // keeps its place in the z-order.
    for (uint32_t h : s.top) {
        Window* o = Find(h);
        if (h == hwnd || !o || o->host_owned || !o->record.visible || o->record.show_state == 1 ||
            !o->record.enabled)
            continue;
        s.foreground = h;
        s.active[o->record.tid] = h;
        return;
    }
}

// ShowWindow's commands: visibility, minimised/maximised state and activation.
bool Show(uint32_t hwnd, int cmd) {
    // The handle must exist: the result is used without a test, and the SetWindowField handler has
    // already looked it up.
    Window* w = Find(hwnd);
    bool was_visible = w->record.visible;
    auto& r = w->record;
    // Marks commands that leave the minimised or maximised state as it is, so SW_SHOW on a
    // minimised window makes it visible but still minimised.
    enum { Keep = -1 };
    int state = Keep;
    bool visible = true, activate = false, deactivate = false;
    switch (cmd) {
        case 0:
            visible = false;
            deactivate = true;
            break;  // SW_HIDE
        case 1:
        case 9:
        case 10:
            state = 0;
            activate = true;
            break;  // NORMAL, RESTORE, DEFAULT
        case 2:
            state = 1;
            activate = true;
            break;  // SHOWMINIMIZED
        case 3:
            state = 2;
            activate = true;
            break;  // SHOWMAXIMIZED
        case 4:
            state = 0;
            break;  // SHOWNOACTIVATE
        case 5:
            activate = true;
            break;  // SHOW
        case 6:
        case 11:
            // A minimised window still counts as visible; what it loses is activation.
            state = 1;
            deactivate = true;
            break;  // MINIMIZE, FORCEMINIMIZE
        case 7:
            state = 1;
            break;  // SHOWMINNOACTIVE
        case 8:
            break;  // SHOWNA
        default:
            // An unknown command changes nothing and only reports the current visibility.
            return was_visible;
    }
    r.visible = visible;
    if (state != Keep) r.show_state = static_cast<uint32_t>(state);
    SyncStyle(*w);
    // Activation and z-order concern top-level windows only; a child just gets its new state.
    if (!r.parent && !r.message_only) {
        if (activate)
            Activate(hwnd);
        else if (deactivate)
            Deactivate(hwnd);
        else if (visible && cmd != 8 && cmd != 7)
            Place(hwnd, kHwndTop);
    }
    return was_visible;
}

void SetPos(uint32_t hwnd, const proto::SetWindowField::Request& q) {
    // The handle must exist, as for Show. In this request the index field carries the SWP flags
    // and the value field the window to insert after.
    Window* w = Find(hwnd);
    auto& r = w->record;
    uint32_t flags = q.index;
    if (!(flags & kSwpNoMove)) r.x = q.x, r.y = q.y;
    // A negative size becomes 0, so a stored width or height is never below zero here.
    if (!(flags & kSwpNoSize)) r.cx = std::max(0, q.cx), r.cy = std::max(0, q.cy);
    if (!(flags & kSwpNoZOrder)) {
        // The topmost bit changes before Place runs, because Place reads it to choose the band.
        // For a child the bit is left untouched.
        if (!r.parent) {
            if (q.value == kHwndTopmost)
                r.ex_style |= kWsExTopmost;
            else if (q.value == kHwndNoTopmost || q.value == kHwndBottom)
                r.ex_style &= ~kWsExTopmost;
        }
        Place(hwnd, q.value);
    }
    if (flags & kSwpShowWindow) r.visible = true;
    // Tested after the show flag, so hiding wins when both are given.
    if (flags & kSwpHideWindow) {
        r.visible = false;
        Deactivate(hwnd);
    }
    SyncStyle(*w);
    // Comes last because it goes by the visibility that the flags above have settled.
    if (!(flags & kSwpNoActivate) && !(flags & kSwpHideWindow) && r.visible && !r.parent)
        Activate(hwnd);
}

// Removes a window and all that depends on it, deepest first, so the hook hears of children and
// owned windows before their parent or owner. An unknown handle is ignored, which lets callers
// work through a list whose later entries went along with earlier ones.
void Forget(uint32_t hwnd) {
    auto& s = S();
    Window* w = Find(hwnd);
    if (!w) return;
    // Children and owned windows go first, as on Windows.
    for (uint32_t child : std::vector<uint32_t>(w->children)) Forget(child);
    // Handles are gathered first because each Forget erases from the map that this loop walks.
    std::vector<uint32_t> owned;
    for (auto& [h, o] : s.windows)
        if (o.record.owner == hwnd) owned.push_back(h);
    for (uint32_t h : owned) Forget(h);
    w = Find(hwnd);
    if (!w) return;
    // Kept now for the hook, as the record is gone once the map entry is erased.
    uint32_t tid = w->record.tid;
    if (std::vector<uint32_t>* list = SiblingList(*w))
        list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
    // Done while the record is still in the map, since Deactivate reads the owner thread from it.
    if (s.foreground == hwnd) Deactivate(hwnd);
    // The whole of each map is searched by value, so no thread is left with a handle that no
    // longer exists.
    for (auto* m : {&s.active, &s.focus, &s.capture})
        for (auto it = m->begin(); it != m->end();)
            it = it->second == hwnd ? m->erase(it) : std::next(it);
    s.windows.erase(hwnd);
    // Runs after the erase, so Find already returns nullptr for this handle inside the hook.
    if (s.destroyed) s.destroyed(hwnd, tid);
}

bool TitleMatches(const std::string& title, const std::string& wanted) {
    // Case is ignored by the rules of the machine's code page.
    return EqualNoCaseAnsi(title, wanted, TheHost().Config().codepage);
}

// Returns a copy in z-order, except that message-only windows come in handle order because they
// have no z-order. An unknown parent gives an empty list.
std::vector<uint32_t> ListOf(uint32_t parent) {
    auto& s = S();
    if (parent == kHwndMessage) {
        std::vector<uint32_t> out;
        for (auto& [h, w] : s.windows)
            if (w.record.message_only && !w.record.parent) out.push_back(h);
        return out;
    }
    if (!parent) return s.top;
    Window* p = Find(parent);
    return p ? p->children : std::vector<uint32_t>{};
}

// Depth first: each window comes before its children, and siblings keep their z-order.
void AddAll(uint32_t hwnd, std::vector<proto::WindowRecord>& out) {
    Window* w = Find(hwnd);
    if (!w) return;
    out.push_back(w->record);
    for (uint32_t c : w->children) AddAll(c, out);
}

RegisterHandler<proto::CreateWindow> create_window([](Call& call, proto::CreateWindow::Request& r) {
    EnsureHostWindows(call.host());
    // A window belongs to a thread, which later decides who may destroy it and when it goes, so a
    // call without one is refused.
    if (!call.thread()) return call.Reply<proto::CreateWindow>({ERROR_ACCESS_DENIED, 0});
    auto& s = S();
    Window w;
    auto& rec = w.record;
    uint32_t parent = r.parent;
    // The special parent becomes a flag and the parent turns into 0, so the checks below do not
    // look it up as a real handle.
    if (parent == kHwndMessage) {
        rec.message_only = true;
        parent = 0;
    }
    if (parent && !Find(parent))
        return call.Reply<proto::CreateWindow>({ERROR_INVALID_WINDOW_HANDLE, 0});
    if ((r.style & kWsChild) && !parent && !rec.message_only)
        return call.Reply<proto::CreateWindow>({ERROR_TLW_WITH_WSCHILD, 0});
    if (!(r.style & kWsChild) && parent) {
        // Taking the root makes the owner a top-level window: a popup created with a dialog's
        // button as its parent is owned by the dialog.
        rec.owner = Root(parent);  // a top-level window given a parent is owned by it
        parent = 0;
    } else {
        rec.owner = r.owner;
    }
    rec.hwnd = NewHandle();
    rec.class_name = r.class_name;
    rec.title = r.title;
    rec.style = r.style;
    // Topmost bands exist only among top-level windows, so a child does not keep the bit.
    rec.ex_style = parent ? (r.ex_style & ~kWsExTopmost) : r.ex_style;
    rec.pid = call.process()->pid;
    rec.tid = call.thread()->tid;
    rec.parent = parent;
    rec.id = r.id;
    rec.x = r.x, rec.y = r.y, rec.cx = std::max(0, r.cx), rec.cy = std::max(0, r.cy);
    rec.visible = (r.style & kWsVisible) != 0;
    rec.enabled = (r.style & kWsDisabled) == 0;
    // Minimised wins if the style asks for both.
    rec.show_state = (r.style & kWsMinimize) ? 1 : (r.style & kWsMaximize) ? 2 : 0;
    rec.wndproc = r.wndproc;
    rec.instance = r.instance;
    rec.menu = r.menu;
    rec.has_menu = r.menu != 0 && !parent;
    // Extra bytes start as zero, and a request above 4096 is cut to that size without an error.
    rec.extra.assign(std::min<uint32_t>(r.extra_bytes, 4096), 0);
    // Copied out because the record is moved into the map on the next line.
    uint32_t hwnd = rec.hwnd;
    s.windows[hwnd] = std::move(w);
    if (parent) {
        // Later children go below the earlier ones (a dialog's controls in creation order).
        Find(parent)->children.push_back(hwnd);
    } else if (!rec.message_only) {
        // A new top-level window goes to the front of its band but is not activated, even if it is
        // created visible.
        Place(hwnd, kHwndTop);
    }
    call.Reply<proto::CreateWindow>({0, hwnd});
});

RegisterHandler<proto::DestroyWindow> destroy_window([](Call& call,
                                                        proto::DestroyWindow::Request& r) {
    Window* w = Find(r.hwnd);
    // The host's own window is reported as an invalid handle, so no program can destroy it.
    if (!w || w->host_owned) return call.Reply<proto::DestroyWindow>({ERROR_INVALID_WINDOW_HANDLE});
    // Only the thread that made a window destroys it, as on Windows.
    if (!call.thread() || call.thread()->tid != w->record.tid)
        return call.Reply<proto::DestroyWindow>({ERROR_ACCESS_DENIED});
    // The thread check covers only the window named; its children and owned windows go too,
    // whichever thread made them.
    Forget(r.hwnd);
    call.Reply<proto::DestroyWindow>({0});
});

RegisterHandler<proto::WindowInfo> window_info([](Call& call, proto::WindowInfo::Request& r) {
    EnsureHostWindows(call.host());
    Window* w = Find(r.hwnd);
    if (!w) return call.Reply<proto::WindowInfo>({ERROR_INVALID_WINDOW_HANDLE, {}});
    call.Reply<proto::WindowInfo>({0, w->record});
});

RegisterHandler<proto::SetWindowField> set_window_field([](Call& call,
                                                           proto::SetWindowField::Request& r) {
    Window* w = Find(r.hwnd);
    if (!w) return call.Reply<proto::SetWindowField>({ERROR_INVALID_WINDOW_HANDLE, 0});
    auto& rec = w->record;
    // Compared by process, not thread. Only the window procedure and the extra bytes require it;
    // other fields may be set from any process.
    bool owner = call.process() && call.process()->pid == rec.pid;
    // Stays 0 for fields that report no old value, such as the title, the rectangle and the
    // z-order.
    int64_t previous = 0;
    switch (r.field) {
        case WindowField::Title:
            rec.title = r.text;
            break;
        case WindowField::Style:
            previous = rec.style;
            rec.style = static_cast<uint32_t>(r.value);
            // Visibility and enabled state follow the new style, but the minimise and maximise
            // bits do not: SyncStyle at the end sets those again from show_state.
            rec.visible = (rec.style & kWsVisible) != 0;
            rec.enabled = (rec.style & kWsDisabled) == 0;
            break;
        case WindowField::ExStyle:
            previous = rec.ex_style;
            rec.ex_style = static_cast<uint32_t>(r.value);
            break;
        case WindowField::UserData:
            previous = static_cast<int64_t>(rec.user_data);
            rec.user_data = static_cast<uint64_t>(r.value);
            break;
        case WindowField::Id:
            previous = rec.id;
            rec.id = static_cast<uint32_t>(r.value);
            break;
        case WindowField::WndProc:
            if (!owner) return call.Reply<proto::SetWindowField>({ERROR_ACCESS_DENIED, 0});
            previous = static_cast<int64_t>(rec.wndproc);
            rec.wndproc = static_cast<uint64_t>(r.value);
            break;
        case WindowField::InstanceLong:
            previous = static_cast<int64_t>(rec.instance);
            rec.instance = static_cast<uint64_t>(r.value);
            break;
        case WindowField::Menu:
            previous = static_cast<int64_t>(rec.menu);
            rec.menu = static_cast<uint64_t>(r.value);
            break;
        case WindowField::HasMenu:
            rec.has_menu = r.value != 0;
            break;
        case WindowField::Owner:
            previous = rec.owner;
            rec.owner = static_cast<uint32_t>(r.value);
            break;
        case WindowField::ExtraLong: {
            std::size_t width = r.cx == 8 ? 8 : 4;
            if (!owner) return call.Reply<proto::SetWindowField>({ERROR_ACCESS_DENIED, 0});
            if (static_cast<std::size_t>(r.index) + width > rec.extra.size())
                return call.Reply<proto::SetWindowField>({ERROR_INVALID_INDEX, 0});
            uint64_t old = 0;
            // Reads the old value and writes the new one byte by byte, lowest byte first:
            // 0x11223344 is stored as 44 33 22 11.
            for (std::size_t i = 0; i < width; ++i) {
                old |= static_cast<uint64_t>(rec.extra[r.index + i]) << (8 * i);
                rec.extra[r.index + i] =
                    static_cast<uint8_t>(static_cast<uint64_t>(r.value) >> (8 * i));
            }
            // A 4-byte value is sign-extended, so stored ff ff ff ff comes back as -1 and not
            // 4294967295.
            previous = width == 4 ? static_cast<int32_t>(old) : static_cast<int64_t>(old);
            break;
        }
        case WindowField::Visible:
            previous = rec.visible;
            rec.visible = r.value != 0;
            // Hiding gives up activation, but showing through this field does not claim it; the
            // Show field does that.
            if (!rec.visible) Deactivate(r.hwnd);
            break;
        case WindowField::Enabled:
            previous = rec.enabled;
            rec.enabled = r.value != 0;
            break;
        case WindowField::ShowState:
            previous = rec.show_state;
            rec.show_state = static_cast<uint32_t>(r.value);
            break;
        case WindowField::Rect:
            rec.x = r.x, rec.y = r.y, rec.cx = std::max(0, r.cx), rec.cy = std::max(0, r.cy);
            break;
        case WindowField::ZOrder:
            Place(r.hwnd, r.value);
            break;
        case WindowField::Parent: {
            uint32_t parent = static_cast<uint32_t>(r.value);
            if (parent == r.hwnd || (parent && !Find(parent)))
                return call.Reply<proto::SetWindowField>({ERROR_INVALID_PARAMETER, 0});
            // Refuses a parent that lies below the window itself. If A is the parent of B, giving
            // A the parent B walks from B to A and stops with an error; otherwise Root would
            // circle forever.
            for (uint32_t p = parent; p; p = Find(p) ? Find(p)->record.parent : 0)
                if (p == r.hwnd)
                    return call.Reply<proto::SetWindowField>({ERROR_INVALID_PARAMETER, 0});
            previous = rec.parent;
            // Must run before parent and message_only change, since SiblingList uses both to find
            // the list the window is in now.
            if (auto* list = SiblingList(*w))
                list->erase(std::remove(list->begin(), list->end(), r.hwnd), list->end());
            rec.parent = parent;
            // Cleared before Place, which would otherwise find no list for a window without a
            // parent.
            rec.message_only = false;
            if (parent)
                Find(parent)->children.insert(Find(parent)->children.begin(), r.hwnd);
            else
                Place(r.hwnd, kHwndTop);
            break;
        }
        case WindowField::Show:
            previous = Show(r.hwnd, static_cast<int>(r.value));
            break;
        case WindowField::Pos:
            SetPos(r.hwnd, r);
            break;
    }
    // Brings the style bits in line with whatever field was changed above.
    if (Window* again = Find(r.hwnd)) SyncStyle(*again);
    call.Reply<proto::SetWindowField>({0, previous});
});

RegisterHandler<proto::FindWindow> find_window([](Call& call, proto::FindWindow::Request& r) {
    EnsureHostWindows(call.host());
    std::vector<uint32_t> list = ListOf(r.parent);
    auto it = list.begin();
    // The search resumes behind the given window, so repeated calls step through all matches. If
    // that window is not in the list, nothing is found.
    if (r.after) {
        it = std::find(list.begin(), list.end(), r.after);
        if (it != list.end()) ++it;
    }
    unsigned cp = call.host().Config().codepage;
    for (; it != list.end(); ++it) {
        Window* w = Find(*it);
        if (!w) continue;
        // The flag tells a class that was not given from an empty one; without it any class
        // matches.
        if (r.has_class && !EqualNoCaseAnsi(w->record.class_name, r.class_name, cp)) continue;
        if (r.has_title && !TitleMatches(w->record.title, r.title)) continue;
        return call.Reply<proto::FindWindow>({*it});
    }
    call.Reply<proto::FindWindow>({0});
});

RegisterHandler<proto::ListWindows> list_windows([](Call& call, proto::ListWindows::Request& r) {
    EnsureHostWindows(call.host());
    proto::ListWindows::Reply reply;
    reply.foreground = S().foreground;
    // The full listing descends into children at every depth; the other branch gives just one
    // level.
    if (r.all) {
        for (uint32_t h : S().top) AddAll(h, reply.windows);
        for (uint32_t h : ListOf(kHwndMessage)) AddAll(h, reply.windows);
    } else {
        for (uint32_t h : ListOf(r.parent))
            if (Window* w = Find(h)) reply.windows.push_back(w->record);
    }
    // Filtered after the listing is built, so a thread's children inside another thread's window
    // are still found. A thread id of 0 means no filter.
    if (r.tid)
        std::erase_if(reply.windows, [&](const proto::WindowRecord& w) { return w.tid != r.tid; });
    call.Reply<proto::ListWindows>(reply);
});

RegisterHandler<proto::SetActivation> set_activation([](Call& call,
                                                        proto::SetActivation::Request& r) {
    auto& s = S();
    uint32_t tid = call.thread() ? call.thread()->tid : 0;
    if (r.hwnd && !Find(r.hwnd))
        return call.Reply<proto::SetActivation>({ERROR_INVALID_WINDOW_HANDLE, 0});
    uint32_t previous = 0;
    switch (r.what) {
        case proto::Activation::Foreground:
            previous = s.foreground;
            // The foreground can be given to a window of any thread, but it cannot be cleared
            // here.
            if (!r.hwnd) return call.Reply<proto::SetActivation>({ERROR_INVALID_WINDOW_HANDLE, 0});
            Activate(Root(r.hwnd));
            break;
        case proto::Activation::Active: {
            previous = s.active.count(tid) ? s.active[tid] : 0;
            if (!r.hwnd) {
                // Only the thread's own entry goes; the foreground window stays as it is.
                s.active.erase(tid);
                break;
            }
            uint32_t root = Root(r.hwnd);
            // A thread can activate only its own windows this way, unlike the foreground case.
            if (Find(root)->record.tid != tid)
                return call.Reply<proto::SetActivation>({ERROR_INVALID_WINDOW_HANDLE, 0});
            Activate(root);
            break;
        }
        case proto::Activation::Focus:
        case proto::Activation::Capture: {
            auto& m = r.what == proto::Activation::Focus ? s.focus : s.capture;
            // Read before the change, as the caller gets the old window back.
            previous = m.count(tid) ? m[tid] : 0;
            if (!r.hwnd) {
                m.erase(tid);
                break;
            }
            if (Find(r.hwnd)->record.tid != tid)
                return call.Reply<proto::SetActivation>({ERROR_INVALID_WINDOW_HANDLE, 0});
            m[tid] = r.hwnd;
            // Focus on a control also activates its top-level window, unless that one is already
            // the thread's active window.
            if (r.what == proto::Activation::Focus && s.active[tid] != Root(r.hwnd))
                Activate(Root(r.hwnd));
            break;
        }
    }
    call.Reply<proto::SetActivation>({0, previous});
});

RegisterHandler<proto::GetActivation> get_activation([](Call& call,
                                                        proto::GetActivation::Request& r) {
    auto& s = S();
    uint32_t tid = call.thread() ? call.thread()->tid : 0;
    // Tests before it indexes, because indexing alone would add an empty entry for each thread
    // that asks.
    auto of = [&](std::map<uint32_t, uint32_t>& m) { return m.count(tid) ? m[tid] : 0u; };
    uint32_t hwnd = r.what == proto::Activation::Foreground ? s.foreground
                    : r.what == proto::Activation::Active   ? of(s.active)
                    : r.what == proto::Activation::Focus    ? of(s.focus)
                                                            : of(s.capture);
    call.Reply<proto::GetActivation>({hwnd});
});

// A thread's windows go with it (a process that dies leaves no window behind).
OnThreadEnd windows_of_ended_thread([](Thread& t) {
    // The list is a copy, so Forget may change the map meanwhile; a handle already gone with its
    // parent is skipped there.
    for (uint32_t h : OfThread(t.tid)) Forget(h);
    auto& s = S();
    s.active.erase(t.tid);
    s.focus.erase(t.tid);
    s.capture.erase(t.tid);
});

}  // namespace

// The pointer stays valid while other windows come and go, because map nodes do not move, but not
// after this window is erased.
Window* Find(uint32_t hwnd) {
    auto& s = S();
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : &it->second;
}

std::vector<uint32_t> TopLevel() {
    return S().top;
}

// Ordered by handle, not z-order, and without the host's own window.
std::vector<uint32_t> OfThread(uint32_t tid) {
    std::vector<uint32_t> out;
    for (auto& [h, w] : S().windows)
        if (w.record.tid == tid && !w.host_owned) out.push_back(h);
    return out;
}

void SetDestroyedHook(std::function<void(uint32_t, uint32_t)> hook) {
    // There is one hook; a later call replaces the earlier one.
    S().destroyed = std::move(hook);
}

void EnsureHostWindows(Host& host) {
    auto& s = S();
    if (s.host_windows) return;
    // Set before the taskbar setting is read, so that setting counts only on the first call.
    s.host_windows = true;
    const MachineConfig& c = host.Config();
    if (!c.taskbar) return;
    Window w;
    w.host_owned = true;
    auto& r = w.record;
    r.hwnd = NewHandle();
    r.class_name = "Shell_TrayWnd";
    r.style = 0x80000000u | kWsVisible |
              0x06000000u;  // WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
    r.ex_style = 0x00000080u | kWsExTopmost;  // WS_EX_TOOLWINDOW | WS_EX_TOPMOST
    // The host process itself stands as the owner of the taskbar.
    r.pid = static_cast<uint32_t>(::getpid());
    // A strip along the bottom edge: on a screen 768 high it starts at 740 and is 28 tall.
    r.x = 0, r.y = c.screen_height - kTaskbarHeight, r.cx = c.screen_width, r.cy = kTaskbarHeight;
    r.visible = true;
    uint32_t hwnd = r.hwnd;
    s.windows[hwnd] = std::move(w);
    Place(hwnd, kHwndTop);
}

}  // namespace winsim::host::windows
