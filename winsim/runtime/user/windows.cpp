// Window classes and windows: the classes and procedures of this process, the rest in the
// host so every process of the machine sees the same windows.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include "winsim/internal/user.h"
#include "winsim/internal/paint.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"
#include "winsim/internal/ui.h"

namespace winsim::user {
namespace {

namespace proto = winsim::proto;
using hostlink::Call;

// A registered class with its own copy of the names: the pointers inside `wc` are still the
// caller's and may dangle once RegisterClassExA has returned. Take the name from `name`;
// GetClassInfoExA overwrites both pointers before it hands `wc` out.
struct WindowClass {
    WNDCLASSEXA wc{};
    std::string name;
    std::string menu_name;
    ATOM atom = 0;
};

// The process-wide state, all of it guarded by `mutex`. The mutex is not recursive, so code that
// holds it must not call anything here that takes it again, such as FindLocal, FindClass or
// ClassKey, and must not send a message, because a window procedure may call those.
struct Tables {
    std::mutex mutex;
    std::filesystem::path machine;  // the windows below are of this machine's host
    std::map<uint32_t, LocalWindow> windows;
    std::map<std::string, WindowClass> classes;  // by upper-case name
    // Atoms are handed out upward from here and lie above every value that ClassKey could confuse
    // with 0; the entry stays tied to its class until the class is unregistered.
    ATOM next_atom = 0xC000;
};

// Allocated once and not deleted, so the tables can still be used by code that runs while the
// process exits and static objects are being destroyed.
Tables& T() {
    static auto* t = new Tables;
    return *t;
}

// The windows of this process, forgotten when a test attached the process to another
// machine (whose host hands out the same handle values again). Called with the lock held.
std::map<uint32_t, LocalWindow>& Windows() {
    // The machine is compared on each access instead of on a notification, so the first access
    // after a switch drops the old windows. Classes are kept over a switch, since they belong to
    // the process and not to the host.
    auto& t = T();
    std::filesystem::path dir = CurrentMachineDir();
    if (dir != t.machine) {
        t.machine = dir;
        t.windows.clear();
    }
    return t.windows;
}

// The code page of the attached machine, or 1252 without one. It decides how class names are
// folded to upper case and where a text may be cut.
unsigned CodePage() {
    const MachineConfig* m = CurrentMachine();
    return m ? m->codepage : 1252;
}

// A class name or an atom (MAKEINTATOM) as its upper-case name.
std::optional<std::string> ClassKey(LPCSTR name) {
    // Null gives no key. A pointer value up to 0xffff is an atom and is searched for among the
    // registered classes; anything else is read as a string and folded, whether or not such a
    // class exists. The atom path takes the lock, so call this without holding it.
    if (!name) return std::nullopt;
    auto value = reinterpret_cast<uintptr_t>(name);
    if (value <= 0xffff) {
        std::lock_guard lock(T().mutex);
        for (auto& [key, c] : T().classes)
            if (c.atom == value) return key;
        return std::nullopt;
    }
    return UpperAnsi(name, CodePage());
}

// Returns a copy, so the caller can use the class after the lock is gone and is not affected when
// another thread changes or unregisters it. The key is made before the lock is taken because
// ClassKey may lock too.
std::optional<WindowClass> FindClass(LPCSTR name) {
    auto key = ClassKey(name);
    if (!key) return std::nullopt;
    std::lock_guard lock(T().mutex);
    auto it = T().classes.find(*key);
    if (it == T().classes.end()) return std::nullopt;
    return it->second;
}

// What KeepWindowInfo keeps on a thread: the records by window, valid while no window of
// this process was changed since (the process-wide count of changes is unchanged).
struct KeptRecords {
    // How many KeepWindowInfo objects are alive on this thread; at 0 nothing is kept or answered
    // from here.
    int depth = 0;
    // The value of g_window_changes for which the two maps below hold. Any other current value
    // makes them stale as a whole.
    uint64_t changes = 0;
    std::map<uint32_t, proto::WindowRecord> records;
    std::map<uint32_t, std::vector<uint32_t>> children;  // by parent
};

// One per thread, so the maps need no lock. Threads learn of each other's changes through the
// shared counter alone.
thread_local KeptRecords t_kept;
std::atomic<uint64_t> g_window_changes{0};

// Every request that changes a window in the host goes through here.
template <typename P>
auto Change(const typename P::Request& r) {
    // The count moves before and after the request, and both steps are needed. Without the first,
    // a kept record would still be served after the host had changed the window. Without the
    // second, a thread could read the old record just after the first step and keep it as current
    // although the host changes it a moment later.
    g_window_changes.fetch_add(1, std::memory_order_relaxed);
    auto reply = Call<P>(r);
    g_window_changes.fetch_add(1, std::memory_order_relaxed);
    return reply;
}

void Forget() {
    t_kept.records.clear();
    t_kept.children.clear();
}

// False when nothing is kept on this thread or a window changed since it was kept.
bool KeptValid() {
    // The check is also where stale records are dropped: when the count has moved, both maps are
    // emptied and stamped with the new count, and this call still answers false, so the caller
    // asks the host and can keep the fresh answer.
    if (t_kept.depth == 0) return false;
    uint64_t now = g_window_changes.load(std::memory_order_relaxed);
    if (t_kept.changes == now) return true;
    Forget();
    t_kept.changes = now;
    return false;
}

// The pointer leads into this thread's map and dies with the next Forget, which any later lookup
// may trigger. Copy the record before calling anything else here.
const proto::WindowRecord* Kept(uint32_t hwnd) {
    if (!KeptValid()) return nullptr;
    auto it = t_kept.records.find(hwnd);
    return it == t_kept.records.end() ? nullptr : &it->second;
}

// Null means "not known", while a pointer to an empty list means the parent is known to have no
// children. The pointer is as short-lived as the one from Kept.
const std::vector<uint32_t>* KeptChildren(uint32_t parent) {
    if (!KeptValid()) return nullptr;
    auto it = t_kept.children.find(parent);
    return it == t_kept.children.end() ? nullptr : &it->second;
}

// Keeps what the host said when no window changed since the question was asked.
bool MayKeep(uint64_t changes_before) {
    // `changes_before` must be read before the host is asked. If the count is 6 then and 8 when
    // the answer arrives, a window was changed in between, the answer may be older than that
    // change, and it is not kept.
    if (t_kept.depth == 0 || g_window_changes.load(std::memory_order_relaxed) != changes_before)
        return false;
    // What is kept stems from an older count than this answer, so it is dropped first; the maps
    // must not mix records of two counts.
    if (t_kept.changes != changes_before) {
        Forget();
        t_kept.changes = changes_before;
    }
    return true;
}

void Keep(uint32_t hwnd, uint64_t changes_before, const proto::WindowRecord& w) {
    if (MayKeep(changes_before)) t_kept.records[hwnd] = w;
}

void KeepChildren(uint32_t parent, uint64_t changes_before, const std::vector<uint32_t>& list) {
    if (MayKeep(changes_before)) t_kept.children[parent] = list;
}

// Sets the last error and yields FALSE, so a failing function can do both in one return statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::string TextOf(LPCSTR text) {
    if (!text) return "";
    if (reinterpret_cast<uintptr_t>(text) <= 0xffff) return "";  // a resource id, not a text
    return text;
}

// The show command for SW_SHOWDEFAULT, taken from the environment. Unset or empty means
// SW_SHOWNORMAL; a text without a leading number becomes 0 through atoi, which is SW_HIDE.
// SW_SHOWDEFAULT itself is replaced, as it would refer back to this very value.
int StartupShow() {
    const char* show = std::getenv(kEnvShowWindow);
    int cmd = show && *show ? std::atoi(show) : SW_SHOWNORMAL;
    return cmd == SW_SHOWDEFAULT ? SW_SHOWNORMAL : cmd;
}

// A window's rectangle in screen coordinates.
std::optional<RECT> ScreenRect(const proto::WindowRecord& w);

// ClientOrigin and ScreenRect call each other and so climb the parents up to the top-level window.
// With a parent at (100, 50), border 4, caption 19 and no menu, its client area starts at (104,
// 73); a child at (10, 20) of size 80 by 25 then covers {114, 93, 194, 118}.
std::optional<POINT> ClientOrigin(const proto::WindowRecord& w) {
    auto r = ScreenRect(w);
    if (!r) return std::nullopt;
    Frame f = FrameOf(w.style, w.ex_style, w.has_menu);
    return POINT{r->left + f.border, r->top + f.border + f.caption + f.menu};
}

std::optional<RECT> ScreenRect(const proto::WindowRecord& w) {
    POINT origin{0, 0};
    // A child's x and y count from its parent's client area, a top-level window's from the screen.
    // If any parent on the way up is gone, there is no rectangle at all, instead of one measured
    // from the wrong place.
    if (w.parent) {
        auto p = Info(W(w.parent));
        if (!p) return std::nullopt;
        auto o = ClientOrigin(*p);
        if (!o) return std::nullopt;
        origin = *o;
    }
    return RECT{origin.x + w.x, origin.y + w.y, origin.x + w.x + w.cx, origin.y + w.y + w.cy};
}

// Tells a window its new size and place, as SetWindowPos does: WM_MOVE carries where its
// client area now starts (on the screen, or in its parent's client area).
void NotifyMoved(HWND hwnd, const proto::WindowRecord& before, const proto::WindowRecord& after) {
    // Position and size are compared separately, so a pure move sends no WM_SIZE and a pure resize
    // no WM_MOVE; when both changed, the move is told first. Scroll bars are left out of this
    // frame because they take room at the right and bottom and do not shift the client origin.
    if (before.x != after.x || before.y != after.y) {
        Frame f = FrameOf(after.style, after.ex_style, after.has_menu);
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(after.x + f.border, after.y + f.border + f.caption + f.menu));
    }
    if (before.cx != after.cx || before.cy != after.cy) {
        // WM_SIZE carries the client size, not the window's, so here the frame with the scroll
        // bars is used.
        SIZE c = ClientSizeOf(FrameOf(after), after.cx, after.cy);
        SendMessageA(hwnd, WM_SIZE, after.show_state == 2 ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     MAKELPARAM(c.cx, c.cy));
    }
}

// The neighbour `step` places away in z-order, without wrapping. In {7, 9, 12}, window 9 gives 12
// for +1 and 7 for -1; window 12 with +1 reaches index 3, past the end, and gives null, as does a
// window that is not in the list.
HWND Relative(uint32_t hwnd, const std::vector<uint32_t>& list, int step) {
    auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end()) return nullptr;
    auto index = (it - list.begin()) + step;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(list.size())) return nullptr;
    return W(list[static_cast<std::size_t>(index)]);
}

// The windows whose parent is `parent` (0: the top-level ones), in z-order, with their records:
// one question to the host, which answers with the records.
std::vector<proto::WindowRecord> ChildRecordsOf(uint32_t parent) {
    std::vector<proto::WindowRecord> out;
    if (const std::vector<uint32_t>* kept = KeptChildren(parent)) {
        // Copied because Info below may find the count moved and empty the maps, which would
        // destroy the list while it is being walked. A window that has gone since then is left out
        // of the result.
        std::vector<uint32_t> list = *kept;
        for (uint32_t h : list)
            if (auto w = Info(W(h))) out.push_back(*w);
        return out;
    }
    // Read before the question goes out, as MayKeep requires; the same value then stamps each
    // record and the list.
    uint64_t changes = g_window_changes.load(std::memory_order_relaxed);
    proto::ListWindows::Request r;
    r.parent = parent;
    out = Call<proto::ListWindows>(r).windows;
    std::vector<uint32_t> list;
    for (const auto& x : out) {
        list.push_back(x.hwnd);
        Keep(x.hwnd, changes, x);
    }
    // The list is kept after the records, under the same count, so a later call in the same scope
    // can be answered entirely from this thread as long as no window changes.
    KeepChildren(parent, changes, list);
    return out;
}

// Handles only. When the list is not kept, it goes through ChildRecordsOf, so inside a
// KeepWindowInfo scope the records are kept as well and following Info calls need no further
// request.
std::vector<uint32_t> ChildrenOf(uint32_t parent) {
    if (const std::vector<uint32_t>* kept = KeptChildren(parent)) return *kept;
    std::vector<uint32_t> out;
    for (const auto& x : ChildRecordsOf(parent)) out.push_back(x.hwnd);
    return out;
}

std::vector<uint32_t> Siblings(const proto::WindowRecord& w) {
    // A message-only window has no parent in its record, so its siblings are asked for under
    // 0xfffffffd, the 32-bit form of HWND_MESSAGE (-3), which CreateWindowExA and FindWindowExA
    // send as well. Without this case it would be looked for among the top-level windows.
    return ChildrenOf(w.message_only && !w.parent ? 0xfffffffdu : w.parent);
}

// One function for the foreground, active, focus and capture window. Without `set` it asks for the
// holder and ignores `hwnd`; with `set` it makes `hwnd` the holder, null for none, and returns the
// previous one. Null can thus mean "none before" or a failure, in which case the last error is
// set.
HWND Activation(proto::Activation what, HWND hwnd, bool set) {
    if (!set) return W(Call<proto::GetActivation>({what}).hwnd);
    auto r = Change<proto::SetActivation>({what, H(hwnd)});
    if (r.error) {
        SetLastError(r.error);
        return nullptr;
    }
    return W(r.previous);
}

}  // namespace

// ------------------------------------------------------------------------------- shared

std::optional<LocalWindow> FindLocal(uint32_t hwnd) {
    std::lock_guard lock(T().mutex);
    auto& windows = Windows();
    auto it = windows.find(hwnd);
    if (it == windows.end()) return std::nullopt;
    return it->second;
}

void AddLocal(uint32_t hwnd, LocalWindow window) {
    std::lock_guard lock(T().mutex);
    Windows()[hwnd] = std::move(window);
}

void RemoveLocal(uint32_t hwnd) {
    std::lock_guard lock(T().mutex);
    Windows().erase(hwnd);
}

// Swaps the procedure under the lock and returns the old one, so two threads subclassing at once
// each get the procedure they really replaced. Null for a window that is not in the table.
WNDPROC SetLocalProc(uint32_t hwnd, WNDPROC proc) {
    std::lock_guard lock(T().mutex);
    auto& windows = Windows();
    auto it = windows.find(hwnd);
    if (it == windows.end()) return nullptr;
    return std::exchange(it->second.proc, proc);
}

// `which` indexes the two icon slots, ICON_SMALL (0) and ICON_BIG (1); other values and foreign
// windows change nothing and give null, the same answer as for an empty slot.
HICON SwapLocalIcon(uint32_t hwnd, int which, HICON icon) {
    std::lock_guard lock(T().mutex);
    auto& windows = Windows();
    auto it = windows.find(hwnd);
    if (it == windows.end() || which < 0 || which > 1) return nullptr;
    return std::exchange(it->second.icons[which], icon);
}

void SetLocalContext(uint32_t hwnd, HIMC context) {
    std::lock_guard lock(T().mutex);
    auto& windows = Windows();
    auto it = windows.find(hwnd);
    if (it == windows.end()) return;
    // The flag is stored next to the context so that a window explicitly given a null context can
    // be told from one that was given none.
    it->second.ime_set = true;
    it->second.ime = context;
}

// One level only: the windows of this process whose parent or owner is `hwnd`. DestroyWindow
// reaches the deeper ones by calling itself for each. The handles are collected first because
// destroying takes the lock and erases entries.
std::vector<uint32_t> LocalDescendants(uint32_t hwnd) {
    std::lock_guard lock(T().mutex);
    std::vector<uint32_t> out;
    for (auto& [h, w] : Windows())
        if (w.parent == hwnd || w.owner == hwnd) out.push_back(h);
    return out;
}

// The record of any window of the machine, from what this thread keeps or else from the host.
// Failure sets the last error, so callers can simply return. Unlike FindLocal, this also works for
// windows of other processes.
std::optional<proto::WindowRecord> Info(HWND hwnd) {
    if (!hwnd) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    if (const proto::WindowRecord* kept = Kept(H(hwnd))) return *kept;
    // The count is taken before the request; taken afterwards, a change made in the meantime would
    // go unnoticed and an old record would be kept.
    uint64_t changes = g_window_changes.load(std::memory_order_relaxed);
    auto r = Call<proto::WindowInfo>({H(hwnd)});
    if (r.error) {
        SetLastError(r.error);
        return std::nullopt;
    }
    Keep(H(hwnd), changes, r.window);
    return r.window;
}

// While such an object lives, this thread's repeated questions about windows are answered from
// memory. Scopes may nest, and just the outermost starts afresh. The state is per thread, so an
// object must be destroyed on the thread that made it.
KeepWindowInfo::KeepWindowInfo() {
    if (t_kept.depth++ == 0) {
        Forget();
        t_kept.changes = g_window_changes.load(std::memory_order_relaxed);
    }
}

KeepWindowInfo::~KeepWindowInfo() {
    // Leaving the outermost scope empties the maps. Changes made by other processes do not move
    // the counter, so a kept record can lag behind them until this point.
    if (--t_kept.depth == 0) Forget();
}

// Sets one numeric field of a window in the host. `previous` may be null and is written on success
// alone, so callers give it a starting value.
bool SetField(HWND hwnd, proto::WindowField field, int64_t value, int64_t* previous) {
    proto::SetWindowField::Request r;
    r.hwnd = H(hwnd);
    r.field = field;
    r.value = value;
    auto reply = Change<proto::SetWindowField>(r);
    if (reply.error) {
        SetLastError(reply.error);
        return false;
    }
    if (previous) *previous = reply.previous;
    return true;
}

Frame FrameOf(uint32_t style, uint32_t ex_style, bool has_menu) {
    Frame f;
    // The widest border wins and they do not add up: a window with both WS_THICKFRAME and
    // WS_BORDER gets 4, not 5. The client edge is different and comes on top, so the same window
    // with WS_EX_CLIENTEDGE gets 6.
    if (style & WS_THICKFRAME)
        f.border = 4;
    else if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME))
        f.border = 3;
    else if (style & WS_BORDER)
        f.border = 1;
    if (ex_style & WS_EX_CLIENTEDGE) f.border += 2;
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared;
    // testing for a non-zero result would give a caption to a window that merely has a border.
    if ((style & WS_CAPTION) == WS_CAPTION) f.caption = (ex_style & WS_EX_TOOLWINDOW) ? 15 : 19;
    // A child window has no menu bar: for it, the menu argument of CreateWindowExA is its control
    // id.
    if (has_menu && !(style & WS_CHILD)) f.menu = 19;
    return f;
}

Frame FrameOf(const proto::WindowRecord& w) {
    Frame f = FrameOf(w.style, w.ex_style, w.has_menu);
    // On a combo box WS_VSCROLL speaks of the drop-down list, not of the box itself, so its client
    // area must not lose the width of a scroll bar.
    if (EqualNoCaseAnsi(w.class_name, "ComboBox", CodePage())) return f;
    if (w.style & WS_VSCROLL) f.vscroll = GetSystemMetrics(SM_CXVSCROLL);
    if (w.style & WS_HSCROLL) f.hscroll = GetSystemMetrics(SM_CYHSCROLL);
    return f;
}

// The client size is what remains of the window after the frame, but at least 0. A window of 300
// by 200 with border 4, caption 19, menu 19 and a 16 wide vertical scroll bar leaves 300 - 8 - 16
// = 276 by 200 - 8 - 19 - 19 = 154.
SIZE ClientSizeOf(const Frame& f, int cx, int cy) {
    return SIZE{std::max(0, cx - 2 * f.border - f.vscroll), std::max(0, cy - 2 * f.border - f.caption - f.menu - f.hscroll)};
}

// How many bytes of the text fit into `max` without cutting a double-byte character in half. For
// one single-byte character followed by a double-byte one, `max` 2 gives 1, as the second would
// need byte 3. A lead byte at the very end of the text counts as a single byte.
int FitAnsi(const std::string& text, std::size_t max, unsigned codepage) {
    std::size_t n = 0;
    while (n < text.size()) {
        std::size_t step =
            IsLeadByteOf(codepage, static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2
                                                                                               : 1;
        if (n + step > max) break;
        n += step;
    }
    return static_cast<int>(n);
}

// The screen of the attached machine, or 1024 by 768 without one.
SIZE ScreenSize() {
    const MachineConfig* m = CurrentMachine();
    return m ? SIZE{m->screen_width, m->screen_height} : SIZE{1024, 768};
}

RECT WorkArea() {
    SIZE s = ScreenSize();
    const MachineConfig* m = CurrentMachine();
    bool taskbar = !m || m->taskbar;
    // The taskbar takes 28 pixels at the bottom, and it is assumed to be there when no machine is
    // attached: 1024 by 768 then leaves {0, 0, 1024, 740}.
    return RECT{0, 0, s.cx, s.cy - (taskbar ? 28 : 0)};
}

namespace {
std::atomic<uint64_t> g_cursor{0};  // the last mouse position this process saw, screen co-ordinates
}

POINT CursorPos() {
    uint64_t v = g_cursor.load();
    // x sits in the upper and y in the lower 32 bits of one atomic value, so a reader cannot get
    // the x of one position with the y of another. The casts to int32_t bring negative
    // co-ordinates back.
    return POINT{static_cast<int32_t>(v >> 32), static_cast<int32_t>(v & 0xffffffffu)};
}

void SetCursorPoint(POINT p) {
    // y must become unsigned before it is widened: a negative y would otherwise be sign-extended
    // and overwrite the half that holds x. The point (5, -1) is stored as 0x00000005FFFFFFFF.
    g_cursor.store((static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32) | static_cast<uint32_t>(p.y));
}

}  // namespace winsim::user

using namespace winsim::user;
namespace proto = winsim::proto;
using winsim::hostlink::Call;

extern "C" {

// ------------------------------------------------------------------------------- classes

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
    // A class needs a name and a procedure, and its extra byte counts must not be negative,
    // because CreateWindowExA converts the window's count to an unsigned number for the host.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowClass c;
    c.wc = *wc;
    c.name = TextOf(wc->lpszClassName);
    // An atom in place of the name ends up here too, since TextOf returns an empty string for it:
    // a new class must be named by a text.
    if (c.name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    c.menu_name = TextOf(wc->lpszMenuName);
    std::string key = winsim::UpperAnsi(c.name, CodePage());
    std::lock_guard lock(T().mutex);
    // Names collide regardless of case and of the instance, so "Edit" and "EDIT" are the same
    // class. The check and the insertion happen under one lock, so two threads cannot both
    // register a name.
    if (T().classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    c.atom = T().next_atom++;
    ATOM atom = c.atom;
    T().classes[key] = std::move(c);
    return atom;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Converted to the extended form with no small icon, so there is a single place that checks
    // and stores classes.
    WNDCLASSEXA ex{sizeof ex,         wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                   wc->cbWndExtra,    wc->hInstance,    wc->hIcon,         wc->hCursor,
                   wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExA(&ex);
}

BOOL WINAPI UnregisterClassA(LPCSTR class_name, HINSTANCE) {
    // Resolved before the lock is taken, because ClassKey locks the same mutex when it is given an
    // atom.
    auto key = ClassKey(class_name);
    if (!key) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    std::lock_guard lock(T().mutex);
    auto it = T().classes.find(*key);
    if (it == T().classes.end()) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    // A class stays while a window of this process still uses it. Windows are matched by class
    // name, as LocalWindow holds no reference to the class.
    for (auto& [h, w] : Windows())
        if (winsim::EqualNoCaseAnsi(w.class_name, it->second.name, CodePage()))
            return Fail(ERROR_CLASS_HAS_WINDOWS);
    T().classes.erase(it);
    return TRUE;
}

BOOL WINAPI GetClassInfoExA(HINSTANCE, LPCSTR class_name, LPWNDCLASSEXA wc) {
    auto c = FindClass(class_name);
    // Finds the classes of this process by name or atom. `wc` may be null when the caller just
    // wants to know whether the class exists; on success the result is the atom, which is non-zero
    // and so also serves as TRUE.
    if (!c) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    if (wc) {
        *wc = c->wc;
        wc->cbSize = sizeof *wc;
        // The names point at the caller's texts, as the caller passed them.
        wc->lpszClassName = class_name;
        wc->lpszMenuName = nullptr;
    }
    return c->atom;
}

BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR class_name, LPWNDCLASSA wc) {
    WNDCLASSEXA ex;
    // Asks the extended form and leaves out its size and small icon, for which WNDCLASSA has no
    // fields.
    BOOL ok = GetClassInfoExA(instance, class_name, &ex);
    if (ok && wc)
        *wc = WNDCLASSA{ex.style,        ex.lpfnWndProc,  ex.cbClsExtra, ex.cbWndExtra,
                        ex.hInstance,    ex.hIcon,        ex.hCursor,    ex.hbrBackground,
                        ex.lpszMenuName, ex.lpszClassName};
    return ok;
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR name, int size) {
    auto w = Info(hwnd);
    if (!w || !name || size <= 0) return 0;
    // The name is cut to leave room for the terminator, and the result counts the bytes without
    // it: "Button" with a size of 5 gives "Butt" and 4.
    int n = std::min<int>(static_cast<int>(w->class_name.size()), size - 1);
    std::memcpy(name, w->class_name.data(), static_cast<std::size_t>(n));
    name[n] = 0;
    return n;
}

ULONG_PTR WINAPI GetClassLongPtrA(HWND hwnd, int index) {
    auto w = Info(hwnd);
    if (!w) return 0;
    // The class is looked up by name in this process's table. A window of another process
    // therefore gets an answer only when a class of that name is registered here too.
    auto c = FindClass(w->class_name.c_str());
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return 0;
    }
    switch (index) {
        case GCL_STYLE:
            return c->wc.style;
        case GCL_WNDPROC:
            return reinterpret_cast<ULONG_PTR>(c->wc.lpfnWndProc);
        case GCL_CBWNDEXTRA:
            return static_cast<ULONG_PTR>(c->wc.cbWndExtra);
        case GCL_CBCLSEXTRA:
            return static_cast<ULONG_PTR>(c->wc.cbClsExtra);
        case GCL_HMODULE:
            return reinterpret_cast<ULONG_PTR>(c->wc.hInstance);
        case GCL_HICON:
            return reinterpret_cast<ULONG_PTR>(c->wc.hIcon);
        case GCL_HICONSM:
            return reinterpret_cast<ULONG_PTR>(c->wc.hIconSm);
        case GCL_HCURSOR:
            return reinterpret_cast<ULONG_PTR>(c->wc.hCursor);
        case GCL_HBRBACKGROUND:
            return reinterpret_cast<ULONG_PTR>(c->wc.hbrBackground);
        case GCW_ATOM:
            // The atom is kept beside `wc`, because WNDCLASSEXA has no field for it.
            return c->atom;
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

DWORD WINAPI GetClassLongA(HWND hwnd, int index) {
    return static_cast<DWORD>(GetClassLongPtrA(hwnd, index));
}

ULONG_PTR WINAPI SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    // The host is asked and the key is made before the lock is taken: the request would otherwise
    // hold up other threads, and ClassKey may need the lock itself.
    auto w = Info(hwnd);
    if (!w) return 0;
    auto key = ClassKey(w->class_name.c_str());
    std::lock_guard lock(T().mutex);
    auto it = key ? T().classes.find(*key) : T().classes.end();
    if (it == T().classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return 0;
    }
    auto& wc = it->second.wc;
    // Stores the new value and returns the old one as an integer, for pointer and handle fields.
    // The style is exchanged directly, since reinterpret_cast does not convert one integer type
    // into a different one.
    auto swap = [&](auto& field, auto v) {
        return reinterpret_cast<ULONG_PTR>(std::exchange(field, v));
    };
    switch (index) {
        case GCL_STYLE:
            return std::exchange(wc.style, static_cast<UINT>(value));
        case GCL_WNDPROC:
            // This affects windows created from now on. Existing ones keep their procedure,
            // because CreateWindowExA copied it into their LocalWindow.
            return swap(wc.lpfnWndProc, reinterpret_cast<WNDPROC>(value));
        case GCL_HICON:
            return swap(wc.hIcon, reinterpret_cast<HICON>(value));
        case GCL_HICONSM:
            return swap(wc.hIconSm, reinterpret_cast<HICON>(value));
        case GCL_HCURSOR:
            return swap(wc.hCursor, reinterpret_cast<HCURSOR>(value));
        case GCL_HBRBACKGROUND:
            return swap(wc.hbrBackground, reinterpret_cast<HBRUSH>(value));
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

DWORD WINAPI SetClassLongA(HWND hwnd, int index, LONG value) {
    return static_cast<DWORD>(SetClassLongPtrA(hwnd, index, value));
}

// ------------------------------------------------------------------------------- windows

HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
    // The path of a new window: find the class, fill in default sizes, create the record in the
    // host, enter the window in the local table, send WM_NCCREATE and WM_CREATE, then show it and
    // tell the parent. Any of these messages may run code that destroys the window again.
    auto c = FindClass(class_name);
    if (!c) {  // the system's classes (controls, dialogs, menus) are made on first use
        winsim::ui::RegisterBuiltinClasses();
        c = FindClass(class_name);
    }
    if (!c) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // Decides what `parent` and `menu` mean. For a child they are the parent window and the
    // control id; for any other window they are the owner and a menu handle.
    bool child = (style & WS_CHILD) && parent != HWND_MESSAGE;
    if (x == CW_USEDEFAULT || child) {
        if (x == CW_USEDEFAULT) x = y = 0;
    }
    // A default width sets the height as well, whatever was passed for it: three quarters of the
    // screen each way, so 768 by 576 on a 1024 by 768 screen.
    if (width == CW_USEDEFAULT) {
        SIZE s = ScreenSize();
        width = s.cx * 3 / 4;
        height = s.cy * 3 / 4;
    }
    if (x == CW_USEDEFAULT) x = 0;
    proto::CreateWindow::Request r;
    r.class_name = c->name;
    r.title = TextOf(title);
    // Shown after WM_CREATE, as on Windows: the window hears WM_SHOWWINDOW like any other.
    r.style = style & ~WS_VISIBLE;
    r.ex_style = ex_style;
    r.x = x, r.y = y, r.cx = width, r.cy = height;
    r.parent = parent == HWND_MESSAGE ? 0xfffffffdu : H(parent);
    r.id = child ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(menu)) : 0;
    r.menu = child ? 0 : reinterpret_cast<uint64_t>(menu);
    r.wndproc = reinterpret_cast<uint64_t>(c->wc.lpfnWndProc);
    // Without an instance from the caller, the window gets the one its class was registered with.
    r.instance = reinterpret_cast<uint64_t>(instance ? instance : c->wc.hInstance);
    r.extra_bytes = static_cast<uint32_t>(c->wc.cbWndExtra);
    auto reply = Change<proto::CreateWindow>(r);
    if (reply.error) {
        SetLastError(reply.error);
        return nullptr;
    }
    HWND hwnd = W(reply.hwnd);
    uint32_t owner = 0;
    // The owner is remembered locally so that LocalDescendants finds this window when the owner is
    // destroyed. HWND_MESSAGE is a marker and not a window, so it cannot be an owner.
    if (!child && parent && parent != HWND_MESSAGE) owner = H(parent);
    // Entered before the first message goes out, so that a handler of WM_NCCREATE or WM_CREATE can
    // already call functions that need a local window, such as DestroyWindow or SetWindowLongPtrA
    // with GWLP_WNDPROC.
    AddLocal(reply.hwnd, LocalWindow{c->wc.lpfnWndProc, GetCurrentThreadId(), child ? H(parent) : 0,
                                     owner, c->name});

    // The window sees the style the caller asked for, with WS_VISIBLE still in it, and the
    // position and size after the defaults were filled in.
    CREATESTRUCTA cs{
        param, instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
        title, class_name, ex_style};
    // WM_NCCREATE refuses with 0 and WM_CREATE with -1. After a refusal of the first, the second
    // is not sent, but DestroyWindow still runs and removes both the local entry and the host's
    // record.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;  // destroyed while being made
    if (style & WS_VISIBLE) {
        // If both bits are set, WS_MINIMIZE wins over WS_MAXIMIZE.
        int cmd = (style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                  : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                          : SW_SHOW;
        ShowWindow(hwnd, cmd);
    }
    // Comes last, so the parent hears of a child that is complete and, if it was asked to be,
    // already shown.
    if (child && !(ex_style & WS_EX_NOPARENTNOTIFY))
        SendMessageA(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, r.id),
                     reinterpret_cast<LPARAM>(hwnd));
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    // Only the thread that created a window may destroy it. The first check tells a handle that
    // names no window from one that belongs to another process.
    auto local = FindLocal(H(hwnd));
    if (!local) {
        if (!IsWindow(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
        return Fail(ERROR_ACCESS_DENIED);  // another process's window
    }
    if (local->tid != GetCurrentThreadId()) return Fail(ERROR_ACCESS_DENIED);
    // The focus is given up first, so that during WM_DESTROY the host no longer names a dying
    // window as its holder.
    if (GetFocus() == hwnd) Activation(proto::Activation::Focus, nullptr, true);
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    // The window hears WM_DESTROY before its children and WM_NCDESTROY after them. The list is
    // made after WM_DESTROY was handled, so children that the handler destroyed itself are no
    // longer in it.
    for (uint32_t h : LocalDescendants(H(hwnd))) DestroyWindow(W(h));
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    winsim::paint::WindowDestroyed(hwnd);
    ForgetScrollBars(H(hwnd));
    // The local entry outlives WM_NCDESTROY, so that the last handler can still look the window
    // up, and the host's record goes last of all.
    RemoveLocal(H(hwnd));
    auto r = Change<proto::DestroyWindow>({H(hwnd)});
    if (r.error) return Fail(r.error);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    // Asks like Info and keeps the record in the same way, but leaves the last error alone, so
    // callers can test a handle and then report an error of their own.
    if (Kept(H(hwnd))) return TRUE;
    uint64_t changes = g_window_changes.load(std::memory_order_relaxed);
    auto r = Call<proto::WindowInfo>({H(hwnd)});
    if (r.error) return FALSE;
    Keep(H(hwnd), changes, r.window);
    return TRUE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
    // A window counts as visible when it and all its parents are. The loop climbs until it meets a
    // hidden window or reaches one without a parent; a handle that no longer exists on the way
    // gives FALSE.
    for (auto w = Info(hwnd); w; w = w->parent ? Info(W(w->parent)) : std::nullopt) {
        if (!w->visible) return FALSE;
        if (!w->parent) return TRUE;
    }
    return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    auto w = Info(hwnd);
    // The window's own flag; a disabled parent does not show here.
    return w && w->enabled;
}

BOOL WINAPI IsIconic(HWND hwnd) {
    auto w = Info(hwnd);
    // In a window record, `show_state` 1 stands for minimized and 2 for maximized, as IsZoomed and
    // ShowWindow also read it.
    return w && w->show_state == 1;
}

BOOL WINAPI IsZoomed(HWND hwnd) {
    auto w = Info(hwnd);
    return w && w->show_state == 2;
}

BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
    // Climbs from `hwnd`, so a descendant at any depth counts. A window is not its own child, as
    // the comparison starts with its parent.
    for (auto w = Info(hwnd); w && w->parent; w = Info(W(w->parent)))
        if (w->parent == H(parent)) return TRUE;
    return FALSE;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    int64_t previous = 0;
    if (!SetField(hwnd, proto::WindowField::Enabled, enable ? 1 : 0, &previous)) return FALSE;
    // WM_ENABLE is sent when the state really changed; enabling a window that is already enabled
    // stays silent.
    if ((previous != 0) != (enable != FALSE))
        SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return previous ? FALSE : TRUE;  // TRUE when it was disabled before
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
    if (cmd == SW_SHOWDEFAULT) cmd = StartupShow();
    // The records before and after are compared, because the host decides what the command leads
    // to. The messages follow from that difference and not from `cmd`. The second Info gets a
    // fresh record, since SetField has moved the change count.
    auto before = Info(hwnd);
    if (!before) return FALSE;
    int64_t was_visible = 0;
    if (!SetField(hwnd, proto::WindowField::Show, cmd, &was_visible)) return FALSE;
    auto after = Info(hwnd);
    if (after && before->visible != after->visible)
        SendMessageA(hwnd, WM_SHOWWINDOW, after->visible, 0);
    // At most one of the two paint calls is made: a change of visibility takes precedence over a
    // change of state.
    if (after && before->visible != after->visible) winsim::paint::WindowShown(hwnd, after->visible);
    else if (after && before->show_state != after->show_state) winsim::paint::WindowResized(hwnd);
    // Runs for a change between restored, minimized and maximized. WM_SIZE comes after
    // WM_SHOWWINDOW and after the paint call.
    if (after && before->show_state != after->show_state) {
        SIZE c = ClientSizeOf(FrameOf(*after), after->cx, after->cy);
        WPARAM kind = after->show_state == 1   ? SIZE_MINIMIZED
                      : after->show_state == 2 ? SIZE_MAXIMIZED
                                               : SIZE_RESTORED;
        SendMessageA(hwnd, WM_SIZE, kind, MAKELPARAM(c.cx, c.cy));
    }
    // Reports whether the window was visible before, not whether the call worked; a window that
    // was hidden gives FALSE, just as a failure does.
    return was_visible ? TRUE : FALSE;
}

BOOL WINAPI ShowWindowAsync(HWND hwnd, int cmd) {
    return ShowWindow(hwnd, cmd);
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    auto before = Info(hwnd);
    if (!before) return FALSE;
    proto::SetWindowField::Request r;
    r.hwnd = H(hwnd);
    r.field = proto::WindowField::Pos;
    // Sent with its sign, so that the special values survive: HWND_TOPMOST is -1 and
    // HWND_NOTOPMOST -2, beside HWND_TOP (0) and HWND_BOTTOM (1).
    r.value = static_cast<int64_t>(reinterpret_cast<intptr_t>(insert_after));
    // The SWP_ flags travel in `index`, and the host receives them together with all four numbers.
    r.index = flags;
    r.x = x, r.y = y, r.cx = cx, r.cy = cy;
    auto reply = Change<proto::SetWindowField>(r);
    if (reply.error) return Fail(reply.error);
    auto after = Info(hwnd);
    // What the window is told comes from the two records. With SWP_NOMOVE, for example, the
    // position stays equal and no WM_MOVE is sent, whatever `x` and `y` were. The paint call comes
    // after the messages, so the window has already adapted to its new size.
    if (after) {
        if (before->visible != after->visible) SendMessageA(hwnd, WM_SHOWWINDOW, after->visible, 0);
        NotifyMoved(hwnd, *before, *after);
        if (before->visible != after->visible) winsim::paint::WindowShown(hwnd, after->visible);
        else if (before->cx != after->cx || before->cy != after->cy) winsim::paint::WindowResized(hwnd);
    }
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    // SWP_NOZORDER makes the null `insert_after` meaningless; without it, null would be HWND_TOP
    // and each move would raise the window.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI BringWindowToTop(HWND hwnd) {
    // The zeros are placeholders that the two flags switch off, so just the z-order changes.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
    auto w = Info(hwnd);
    if (!w || !rect) return FALSE;
    auto r = ScreenRect(*w);
    if (!r) return FALSE;
    *rect = *r;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
    auto w = Info(hwnd);
    if (!w || !rect) return FALSE;
    // A minimized window has an empty client area, and that still counts as success.
    if (w->show_state == 1) {
        *rect = RECT{0, 0, 0, 0};
        return TRUE;
    }
    SIZE c = ClientSizeOf(FrameOf(*w), w->cx, w->cy);
    *rect = RECT{0, 0, c.cx, c.cy};
    return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style) {
    if (!rect) return FALSE;
    // The reverse of ClientSizeOf, without scroll bars: it grows a wanted client area to the
    // window around it. With border 4, caption 19 and a menu of 19, {0, 0, 400, 300} becomes {-4,
    // -42, 404, 304}.
    Frame f = FrameOf(style, ex_style, menu != FALSE);
    rect->left -= f.border;
    rect->right += f.border;
    rect->top -= f.border + f.caption + f.menu;
    rect->bottom += f.border;
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
    auto w = Info(hwnd);
    if (!w || !point) return FALSE;
    // Works through all parents by way of ClientOrigin. On failure the point is left as it was.
    auto o = ClientOrigin(*w);
    if (!o) return FALSE;
    point->x += o->x;
    point->y += o->y;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
    auto w = Info(hwnd);
    if (!w || !point) return FALSE;
    auto o = ClientOrigin(*w);
    if (!o) return FALSE;
    point->x -= o->x;
    point->y -= o->y;
    return TRUE;
}

int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a{0, 0}, b{0, 0};
    if (from && !ClientToScreen(from, &a)) return 0;
    if (to && !ClientToScreen(to, &b)) return 0;
    // A null window stands for the screen, whose origin is (0, 0). From a client area at (104, 73)
    // to one at (50, 20), each point moves by (54, 53).
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The result is 0 when both origins coincide, and also on failure. The cleared last error lets
    // the caller tell the two apart.
    SetLastError(0);
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL WINAPI GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    auto w = Info(hwnd);
    if (!w || !placement) return FALSE;
    placement->flags = 0;
    // Being hidden is checked first, so a hidden window reports SW_HIDE even when it is minimized
    // or maximized.
    placement->showCmd = !w->visible          ? SW_HIDE
                         : w->show_state == 1 ? SW_SHOWMINIMIZED
                         : w->show_state == 2 ? SW_SHOWMAXIMIZED
                                              : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = RECT{w->x, w->y, w->x + w->cx, w->y + w->cy};
    return TRUE;
}

BOOL WINAPI SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    if (!placement) return Fail(ERROR_INVALID_PARAMETER);
    const RECT& r = placement->rcNormalPosition;
    // The placement holds edges while SetWindowPos takes a size, hence the differences. The show
    // command is applied after the move and can still minimize or maximize the window.
    if (!SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      SWP_NOZORDER | SWP_NOACTIVATE))
        return FALSE;
    ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    // Read before the switch, as it goes into WM_ACTIVATE. A window that is already in the
    // foreground gets no message.
    HWND previous = GetForegroundWindow();
    Activation(proto::Activation::Foreground, hwnd, true);
    if (previous != hwnd)
        SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
    return Activation(proto::Activation::Foreground, nullptr, false);
}
HWND WINAPI SetActiveWindow(HWND hwnd) {
    return Activation(proto::Activation::Active, hwnd, true);
}
HWND WINAPI GetActiveWindow(void) {
    return Activation(proto::Activation::Active, nullptr, false);
}

HWND WINAPI SetFocus(HWND hwnd) {
    HWND previous = Activation(proto::Activation::Focus, nullptr, false);
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // No messages when the focus stays where it is. The check also covers null while no window has
    // the focus.
    if (previous == hwnd) return previous;
    // WM_KILLFOCUS goes out before the focus moves, so GetFocus still names the old window in its
    // handler, and it is sent to a window of this process alone. WM_SETFOCUS follows after the
    // move, when GetFocus already names the new one.
    if (previous && FindLocal(H(previous)))
        SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    Activation(proto::Activation::Focus, hwnd, true);
    if (hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND WINAPI GetFocus(void) {
    return Activation(proto::Activation::Focus, nullptr, false);
}
HWND WINAPI SetCapture(HWND hwnd) {
    return Activation(proto::Activation::Capture, hwnd, true);
}
HWND WINAPI GetCapture(void) {
    return Activation(proto::Activation::Capture, nullptr, false);
}
BOOL WINAPI ReleaseCapture(void) {
    Activation(proto::Activation::Capture, nullptr, true);
    return TRUE;
}

// Another process's text is read from the host; this process's windows answer WM_GETTEXT
// themselves, so a control may keep its own text.
int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int size) {
    if (!text || size <= 0) return 0;
    // The buffer is a valid empty string from here on, even if the window does not exist or leaves
    // the message unanswered.
    text[0] = 0;
    if (FindLocal(H(hwnd)))
        return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size),
                                             reinterpret_cast<LPARAM>(text)));
    auto w = Info(hwnd);
    if (!w) return 0;
    // One byte is held back for the terminator, and FitAnsi keeps a double-byte character from
    // being cut in two.
    int n = FitAnsi(w->title, static_cast<std::size_t>(size - 1), CodePage());
    std::memcpy(text, w->title.data(), static_cast<std::size_t>(n));
    text[n] = 0;
    return n;
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
    if (FindLocal(H(hwnd))) return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
    auto w = Info(hwnd);
    // The length is in bytes, so a double-byte character counts as 2; a buffer needs one more for
    // the terminator.
    return w ? static_cast<int>(w->title.size()) : 0;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Goes through the window's procedure, so a control can take the text for itself.
    // DefWindowProcA is what stores it as the title in the host.
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
    // The procedure comes from the local table, as its address has a meaning in its own process
    // alone. For windows of other processes the error is ERROR_ACCESS_DENIED.
    if (index == GWLP_WNDPROC) {
        auto local = FindLocal(H(hwnd));
        if (!local) {
            SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return reinterpret_cast<LONG_PTR>(local->proc);
    }
    auto w = Info(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE:
            // Passing through LONG extends the sign: a style with WS_POPUP (0x80000000) comes back
            // as a negative number in a 64-bit LONG_PTR.
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->ex_style);
        case GWLP_USERDATA:
            return static_cast<LONG_PTR>(w->user_data);
        case GWLP_ID:
            return static_cast<LONG_PTR>(w->id);
        case GWLP_HINSTANCE:
            return static_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            return static_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        default:
            break;
    }
    // The whole value must lie within the window's extra bytes. With 16 of them and a LONG_PTR of
    // 8 bytes, the indexes 0 to 8 are accepted. Unknown negative indexes end here too.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    uint64_t v = 0;
    // The bytes are put together with the lowest first, so the result does not depend on the
    // alignment of `index`.
    for (std::size_t i = 0; i < sizeof(LONG_PTR); ++i)
        v |= static_cast<uint64_t>(w->extra[static_cast<std::size_t>(index) + i]) << (8 * i);
    return static_cast<LONG_PTR>(v);
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
    // Extra bytes are read here and not through GetWindowLongPtrA, which in a 64-bit build asks
    // for 8 bytes: in a window with 4 extra bytes index 0 is fine here but would be refused there.
    // The bytes 78 56 34 12 give 0x12345678.
    if (index >= 0) {
        auto w = Info(hwnd);
        if (!w) return 0;
        if (static_cast<std::size_t>(index) + 4 > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(w->extra[static_cast<std::size_t>(index) + i]) << (8 * i);
        return static_cast<LONG>(v);
    }
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

// Serves both SetWindowLong forms. `width` is the number of bytes to store, 8 or 4, and matters
// just for the extra bytes; the named fields ignore it. The return value is the previous one, or 0
// on failure.
static LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, int width) {
    using F = proto::WindowField;
    if (index == GWLP_WNDPROC) {
        if (!FindLocal(H(hwnd))) {
            SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Subclassing: the new procedure calls the old one through CallWindowProcA.
        WNDPROC old = SetLocalProc(H(hwnd), reinterpret_cast<WNDPROC>(value));
        // The procedure is kept in two places: the local table, from which GetWindowLongPtrA
        // answers, and the host's record. Both are updated here so they agree.
        SetField(hwnd, F::WndProc, value);
        return reinterpret_cast<LONG_PTR>(old);
    }
    proto::SetWindowField::Request r;
    r.hwnd = H(hwnd);
    r.value = value;
    switch (index) {
        case GWL_STYLE:
            r.field = F::Style;
            // Cuts off the sign extension from SetWindowLongA, where a style with WS_POPUP arrives
            // as a negative value, so the host receives the plain 32 bits.
            r.value = static_cast<uint32_t>(value);
            break;
        case GWL_EXSTYLE:
            r.field = F::ExStyle;
            r.value = static_cast<uint32_t>(value);
            break;
        case GWLP_USERDATA:
            r.field = F::UserData;
            break;
        case GWLP_ID:
            r.field = F::Id;
            break;
        case GWLP_HINSTANCE:
            r.field = F::InstanceLong;
            break;
        case GWLP_HWNDPARENT:
            r.field = F::Owner;
            break;
        default:
            if (index < 0) {
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
            }
            // An index from 0 up is an offset into the extra bytes; the host gets the offset in
            // `index` and the number of bytes in `cx`.
            r.field = F::ExtraLong;
            r.index = static_cast<uint32_t>(index);
            r.cx = width;
    }
    auto reply = Change<proto::SetWindowField>(r);
    if (reply.error) {
        SetLastError(reply.error);
        return 0;
    }
    // A previous value of 0 looks like a failure, so the last error is cleared to let the caller
    // tell them apart.
    SetLastError(0);
    return static_cast<LONG_PTR>(reply.previous);
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    return SetLong(hwnd, index, value, 8);
}
LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetLong(hwnd, index, value, 4));
}

WORD WINAPI GetWindowWord(HWND hwnd, int index) {
    auto w = Info(hwnd);
    // Both bytes must lie within the extra bytes; the first is the low one.
    if (!w || index < 0 || static_cast<std::size_t>(index) + 2 > w->extra.size()) return 0;
    return static_cast<WORD>(w->extra[static_cast<std::size_t>(index)] |
                             (w->extra[static_cast<std::size_t>(index) + 1] << 8));
}

HWND WINAPI GetParent(HWND hwnd) {
    auto w = Info(hwnd);
    if (!w) return nullptr;
    // The style decides which of the two is reported, unlike GetAncestor with GA_PARENT, which
    // does not look at the owner.
    if (w->style & WS_CHILD) return W(w->parent);
    return W(w->owner);  // a popup's "parent" is its owner
}

HWND WINAPI SetParent(HWND child, HWND parent) {
    int64_t previous = 0;
    // Null comes back both on failure and when the window had no parent before.
    if (!SetField(child, proto::WindowField::Parent, H(parent), &previous)) return nullptr;
    return W(static_cast<uint32_t>(previous));
}

HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
    auto w = Info(hwnd);
    if (!w) return nullptr;
    switch (cmd) {
        // Lists are in z-order, so the first child is the topmost one, and GW_HWNDNEXT goes
        // downward while GW_HWNDPREV goes up.
        case GW_CHILD: {
            auto children = ChildrenOf(H(hwnd));
            return children.empty() ? nullptr : W(children.front());
        }
        case GW_OWNER:
            return W(w->owner);
        case GW_HWNDFIRST: {
            auto s = Siblings(*w);
            return s.empty() ? nullptr : W(s.front());
        }
        case GW_HWNDLAST: {
            auto s = Siblings(*w);
            return s.empty() ? nullptr : W(s.back());
        }
        case GW_HWNDNEXT:
            return Relative(H(hwnd), Siblings(*w), 1);
        case GW_HWNDPREV:
            return Relative(H(hwnd), Siblings(*w), -1);
        case GW_ENABLEDPOPUP:
            return nullptr;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND WINAPI GetTopWindow(HWND hwnd) {
    auto children = ChildrenOf(H(hwnd));
    return children.empty() ? nullptr : W(children.front());
}

HWND WINAPI GetDesktopWindow(void) {
    // No window stands for the desktop here, so callers get null, which GetDC and MapWindowPoints
    // style functions conventionally take as the screen.
    return nullptr;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
    auto w = Info(hwnd);
    if (!w) return nullptr;
    if (flags == GA_PARENT) return W(w->parent);
    // Climbs the parents to the top-level window, which is the answer for GA_ROOT. GA_ROOTOWNER
    // then goes on from there along the owners, so a dialog leads to the main window that owns it.
    while (w->parent) {
        hwnd = W(w->parent);
        w = Info(hwnd);
        if (!w) return nullptr;
    }
    if (flags == GA_ROOTOWNER)
        while (w && w->owner) {
            hwnd = W(w->owner);
            w = Info(hwnd);
        }
    return hwnd;
}

BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lparam) {
    if (!proc) return Fail(ERROR_INVALID_PARAMETER);
    // The list is a copy made beforehand, so the callback may create or destroy windows without
    // disturbing the loop. A callback that returns FALSE ends the enumeration, and the result is
    // FALSE as well.
    for (uint32_t h : ChildrenOf(0))
        if (!proc(W(h), lparam)) return FALSE;
    return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam) {
    if (!proc) return Fail(ERROR_INVALID_PARAMETER);
    proto::ListWindows::Request r;
    r.all = true;
    std::vector<uint32_t> all;
    // Every descendant, depth first in z-order.
    std::function<bool(uint32_t)> walk = [&](uint32_t p) {
        // A window is reported before its own children. The false from a callback is passed up
        // through all levels, so one refusal ends the whole walk.
        for (uint32_t h : ChildrenOf(p)) {
            if (!proc(W(h), lparam)) return false;
            if (!walk(h)) return false;
        }
        return true;
    };
    return walk(H(parent)) ? TRUE : FALSE;
}

BOOL WINAPI EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM lparam) {
    if (!proc) return Fail(ERROR_INVALID_PARAMETER);
    proto::ListWindows::Request r;
    r.tid = thread_id;
    // A thread without windows gives FALSE, just like an enumeration that the callback stopped.
    bool any = false;
    for (auto& w : Call<proto::ListWindows>(r).windows) {
        any = true;
        if (!proc(W(w.hwnd), lparam)) return FALSE;
    }
    return any ? TRUE : FALSE;
}

HWND WINAPI FindWindowExA(HWND parent, HWND after, LPCSTR class_name, LPCSTR title) {
    proto::FindWindow::Request r;
    r.parent = parent == HWND_MESSAGE ? 0xfffffffdu : H(parent);
    r.after = H(after);
    if (class_name) {
        r.has_class = true;
        if (reinterpret_cast<uintptr_t>(class_name) <= 0xffff) {
            // An atom belongs to the class table of this process, so it is turned into the name
            // before the host is asked. An unknown atom matches nothing; going on without a class
            // would match any window.
            auto key = ClassKey(class_name);
            if (!key) return nullptr;
            r.class_name = *key;
        } else {
            r.class_name = class_name;
        }
    }
    // A null title matches any window while an empty one is compared as a title; `has_title`
    // carries that difference to the host.
    if (title) {
        r.has_title = true;
        r.title = title;
    }
    // FindWindow leaves the last error alone, as documented.
    return W(Call<proto::FindWindow>(r).hwnd);
}

HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR title) {
    return FindWindowExA(nullptr, nullptr, class_name, title);
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
    auto w = Info(hwnd);
    if (!w) return 0;
    if (process_id) *process_id = w->pid;
    return w->tid;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    // The children's records come with the list: a dialog of many controls is not asked
    // about each of them in turn.
    for (const auto& w : ChildRecordsOf(H(dialog)))
        if (static_cast<int>(w.id) == id) return W(w.hwnd);
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    // Looks at direct children alone. If several share an id, the first in z-order is returned.
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
    auto w = Info(hwnd);
    // A top-level window has no control id and gives 0.
    return w && w->parent ? static_cast<int>(w->id) : 0;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    *point = winsim::user::CursorPos();
    return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
    // Moves just the position this process remembers; no mouse message is sent.
    winsim::user::SetCursorPoint(POINT{x, y});
    return TRUE;
}
HWND WINAPI WindowFromPoint(POINT) {
    return nullptr;
}

HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
    RECT outer;
    if (!GetWindowRect(parent, &outer)) return nullptr;
    POINT screen = point;
    // `point` counts from the parent's client area, while the rectangles compared below are in
    // screen co-ordinates. A point outside the parent gives null, and one inside that hits no
    // child gives the parent itself.
    if (!ClientToScreen(parent, &screen)) return nullptr;
    if (!PtInRect(&outer, screen)) return nullptr;
    // Children in z-order, the top one first.
    for (uint32_t h : ChildrenOf(H(parent))) {
        HWND child = W(h);
        auto w = Info(child);
        // A child may vanish between the listing and this question; it is passed over.
        if (!w) continue;
        if ((flags & CWP_SKIPINVISIBLE) && !w->visible) continue;
        if ((flags & CWP_SKIPDISABLED) && !w->enabled) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_TRANSPARENT))
            continue;
        RECT r;
        if (GetWindowRect(child, &r) && PtInRect(&r, screen)) return child;
    }
    return parent;
}

HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point) {
    return ChildWindowFromPointEx(parent, point, CWP_ALL);
}
BOOL WINAPI LockSetForegroundWindow(UINT) {
    return TRUE;
}
BOOL WINAPI AllowSetForegroundWindow(DWORD) {
    return TRUE;
}

// ------------------------------------------------------------------- the default procedure

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_NCCREATE:
            // A zero here would make CreateWindowExA give up the window, so procedures that pass
            // WM_NCCREATE on depend on this answer.
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTEXT: {
            proto::SetWindowField::Request r;
            r.hwnd = H(hwnd);
            r.field = proto::WindowField::Title;
            r.text = TextOf(reinterpret_cast<LPCSTR>(lparam));
            bool ok = Change<proto::SetWindowField>(r).error == 0;
            // The repaint follows only when the host has taken the new title, because what is
            // drawn is read from there.
            if (ok) winsim::paint::TextChanged(hwnd);
            return ok;
        }
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<LPSTR>(lparam);
            // The size is checked for 0 before 1 is subtracted below; `wparam` is unsigned and
            // would wrap round to a huge limit.
            if (!buffer || wparam == 0) return 0;
            auto w = Info(hwnd);
            buffer[0] = 0;
            if (!w) return 0;
            int n = FitAnsi(w->title, wparam - 1, CodePage());
            std::memcpy(buffer, w->title.data(), static_cast<std::size_t>(n));
            buffer[n] = 0;
            return n;
        }
        case WM_GETTEXTLENGTH: {
            auto w = Info(hwnd);
            return w ? static_cast<LRESULT>(w->title.size()) : 0;
        }
        case WM_SYSCOMMAND:
            // The low four bits are used by the system and do not belong to the command: 0xF032 is
            // masked to 0xF030, SC_MAXIMIZE.
            switch (wparam & 0xfff0) {
                case SC_CLOSE:
                    // Sent as WM_CLOSE and not destroyed directly, so the window can still ask the
                    // user or refuse.
                    SendMessageA(hwnd, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_QUERYOPEN:
            return TRUE;
        case WM_POWERBROADCAST:
            return TRUE;
        case WM_DEVICECHANGE:
            return TRUE;
        case WM_NOTIFYFORMAT:
            return 1;  // NFR_ANSI
        case WM_RBUTTONUP: {
            // The context menu is asked for when the right button is let go, at the point in
            // screen co-ordinates.
            POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            // Mouse messages carry client co-ordinates, WM_CONTEXTMENU carries screen ones.
            ClientToScreen(hwnd, &p);
            SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Plain F1 asks for help, while F1 with Ctrl or Shift does not.
            if (wparam == VK_F1 && msg == WM_KEYDOWN && !(GetKeyState(VK_CONTROL) & 0x8000) &&
                !(GetKeyState(VK_SHIFT) & 0x8000)) {
                // Help for the window with the focus, where the mouse is.
                HWND focus = GetFocus();
                HWND target = focus ? focus : hwnd;
                HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(target), target, 0, CursorPos()};
                SendMessageA(target, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            } else if (wparam == VK_APPS || (wparam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000))) {
                // The position -1 tells the receiver that the menu was asked for by keyboard, so
                // there is no mouse point to open it at.
                SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
            } else if (msg == WM_SYSKEYDOWN && wparam == VK_F4) {
                // Alt+F4 closes the top-level window the key was pressed in.
                HWND root = GetAncestor(hwnd, GA_ROOT);
                SendMessageA(root ? root : hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_CONTEXTMENU:
        case WM_HELP: {
            // A child passes the request to its parent; a top-level window's help goes to its
            // owner.
            auto w = Info(hwnd);
            if (!w) return 0;
            // The request climbs one level per call, as the window above passes it on in turn if
            // it does not handle it. It ends with 0 at a window that has nowhere to pass it.
            HWND up = (w->style & WS_CHILD) ? W(w->parent) : msg == WM_HELP ? W(w->owner) : nullptr;
            return up ? SendMessageA(up, msg, wparam, lparam) : 0;
        }
        case WM_SETICON: {
            // ICON_SMALL2 can be asked for with WM_GETICON but not set.
            if (wparam != ICON_SMALL && wparam != ICON_BIG) return 0;
            HICON previous = SwapLocalIcon(H(hwnd), static_cast<int>(wparam), reinterpret_cast<HICON>(lparam));
            // A child window shows no icon in a caption, so nothing needs repainting there.
            if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) winsim::paint::TextChanged(hwnd);  // the caption
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_GETICON: {
            // Icons are held in the local table, so a window of another process answers 0 here.
            auto local = FindLocal(H(hwnd));
            if (!local) return 0;
            switch (wparam) {
                case ICON_SMALL: return reinterpret_cast<LRESULT>(local->icons[ICON_SMALL]);
                case ICON_BIG: return reinterpret_cast<LRESULT>(local->icons[ICON_BIG]);
                case ICON_SMALL2:  // the small icon, or the big one the system would shrink
                    return reinterpret_cast<LRESULT>(local->icons[ICON_SMALL] ? local->icons[ICON_SMALL]
                                                                              : local->icons[ICON_BIG]);
                default: return 0;
            }
        }
        default: {
            LRESULT painted = 0;  // the background, the frame, WM_PAINT and the fonts
            // Every message not handled above goes to the painting side, which may put a result
            // into `painted`; otherwise the answer is 0.
            winsim::paint::DefProc(hwnd, msg, wparam, lparam, &painted);
            return painted;
        }
    }
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!proc) return 0;
    // Calls the procedure directly on the current thread. A subclass procedure uses it to pass
    // messages on to the one that SetWindowLongPtrA returned.
    return proc(hwnd, msg, wparam, lparam);
}

// ------------------------------------------------------------------------------- metrics

int WINAPI GetSystemMetrics(int index) {
    // The sizes of frames, captions, menus and edges below must agree with the numbers in FrameOf,
    // or programs that lay out windows from these metrics get client areas of a different size
    // than GetClientRect reports.
    SIZE s = ScreenSize();
    RECT work = WorkArea();
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
            return s.cx;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return s.cy;
        case SM_CXFULLSCREEN:
            return work.right - work.left;
        case SM_CYFULLSCREEN:
            // The work area less one caption of 19: 768 - 28 - 19 = 721 on the default screen.
            return work.bottom - work.top - 19;
        case SM_CXMAXIMIZED:
            // A maximized window extends past the work area by its 4 pixel border on each side,
            // which makes 1024 + 8 = 1032.
            return work.right - work.left + 8;
        case SM_CYMAXIMIZED:
            return work.bottom - work.top + 8;
        case SM_CXMAXTRACK:
            return s.cx + 12;
        case SM_CYMAXTRACK:
            return s.cy + 12;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB:
            // FrameOf takes the width and height of scroll bars from here, so a change also alters
            // the client size of windows that have them.
            return 16;
        case SM_CYCAPTION:
            return 19;
        case SM_CYSMCAPTION:
            return 15;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXICONSPACING:
        case SM_CYICONSPACING:
            return 75;
        case SM_CYMENU:
            return 19;
        case SM_CXMENUSIZE:
        case SM_CYMENUSIZE:
            return 18;
        case SM_CXMENUCHECK:
        case SM_CYMENUCHECK:
            return 13;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return 18;
        case SM_CXSMSIZE:
        case SM_CYSMSIZE:
            return 13;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
        case SM_CXMINTRACK:
            return 112;
        case SM_CYMINTRACK:
            return 27;
        case SM_CXMINIMIZED:
            return 160;
        case SM_CYMINIMIZED:
            return 24;
        case SM_CXMINSPACING:
            return 160;
        case SM_CYMINSPACING:
            return 24;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        case SM_MOUSEPRESENT:
        case SM_NETWORK:
        case SM_CMONITORS:
            return 1;
        case SM_CMOUSEBUTTONS:
            return 2;
        case SM_MOUSEWHEELPRESENT:
            return 1;
        case SM_DBCSENABLED:
            // 932 is the Japanese double-byte code page; without a machine the answer is 0.
            return m && m->codepage == 932 ? 1 : 0;
        case SM_CYKANJIWINDOW:
            return 0;
        default:
            return 0;
    }
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT, PVOID data, UINT) {
    switch (action) {
        case SPI_GETWORKAREA:
            // The work area is the one setting answered here. Any other action fails, so callers
            // fall back on their own defaults.
            if (!data) return Fail(ERROR_INVALID_PARAMETER);
            *static_cast<RECT*>(data) = WorkArea();
            return TRUE;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
}

}  // extern "C"
