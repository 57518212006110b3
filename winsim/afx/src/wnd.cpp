// Command targets and windows: message maps, the handle maps, subclassing, the window's
// original handling (Default) and the device context objects.
#include <afxwin.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

// ------------------------------------------------------------------------------ message maps

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The entry with a null function marks the end of a table, and the null base pointer in the
    // map marks the end of the chain. FindMessageEntry relies on both to stop.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// Searches the object's own class first and then each base map, so a derived handler hides a base
// one for the same message. Within one table the first match wins.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage != message) continue;
            if (message == WM_COMMAND || message == WM_NOTIFY) {
                // Commands and notifications need the exact code and an id within the inclusive
                // range nID to nLastID: an entry for 100 to 110 takes id 105. Other messages match
                // on the number alone.
                if (e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
            } else {
                return e;
            }
        }
    }
    return nullptr;
}

// ------------------------------------------------------------------------------ handle maps

namespace afx_internal {

// Links handles to the objects that stand for them. Permanent entries point to objects owned
// elsewhere, which register through Attach; temporary windows and device contexts are owned by the
// maps. `lock` guards all three maps and is not recursive, so nothing that calls back into them
// may run while it is held.
struct HandleMaps {
    std::mutex lock;
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
    std::unordered_map<HDC, std::unique_ptr<CDC>> dcs;
};

HandleMaps& Maps() {
    static auto* maps = new HandleMaps;  // outlives every window object
    return *maps;
}

// The message being handled on this thread, for Default().
thread_local MSG t_current{};

}  // namespace afx_internal

using afx_internal::Maps;

// Finds only objects that were attached. Message dispatch uses this rather than FromHandle, so a
// temporary wrapper is not given messages to handle.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& m = Maps();
    std::lock_guard guard(m.lock);
    auto it = m.permanent.find(hwnd);
    return it == m.permanent.end() ? nullptr : it->second;
}

// Returns the attached object if there is one, otherwise a wrapper owned by the map. Do not delete
// the wrapper or keep it for long: Attach destroys it when another object takes over the window.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& m = Maps();
    std::lock_guard guard(m.lock);
    if (auto it = m.permanent.find(hwnd); it != m.permanent.end()) return it->second;
    auto& slot = m.temporary[hwnd];
    if (!slot) slot = std::make_unique<CWnd>();
    // A temporary object let go of a destroyed window; the handle may name another one now
    // (the same value on the next machine this process attaches to).
    slot->m_hWnd = hwnd;
    return slot.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd) return FALSE;
    auto& m = Maps();
    // Held to the end of the function. The temporary object's handle is cleared before it is
    // erased because ~CWnd looks in the maps when it has a handle, and would then wait for this
    // same lock.
    std::lock_guard guard(m.lock);
    m_hWnd = hwnd;
    m.permanent[hwnd] = this;
    // A temporary object of the same window would answer for a gone one; it stays detached.
    if (auto it = m.temporary.find(hwnd); it != m.temporary.end())
        it->second->m_hWnd = nullptr, m.temporary.erase(it);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (!h) return nullptr;
    auto& m = Maps();
    std::lock_guard guard(m.lock);
    // Removes the entry only if it belongs to this object. A temporary wrapper, or an object whose
    // window was since attached to another, just forgets its handle.
    if (auto it = m.permanent.find(h); it != m.permanent.end() && it->second == this)
        m.permanent.erase(it);
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // The object is attached before the procedure is swapped, so AfxWndProc can find it from the
    // first message that arrives.
    if (!Attach(hwnd)) return FALSE;
    auto old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (!old) {  // another process's window, or gone
        Detach();
        return FALSE;
    }
    // A window that already runs AfxWndProc has no separate original procedure to keep. Storing
    // AfxWndProc itself would make DefWindowProc call back into it without end.
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return control ? SubclassWindow(control) : FALSE;
}

// Gives the window its original procedure back and returns the handle, leaving the window alive
// and in the caller's hands.
HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    if (m_pfnSuper)
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

CWnd::~CWnd() {
    // Windows still attached go with their object; their last messages reach this class's
    // base maps only, as the derived part is already gone.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    // A subclassed window has normally cleared m_hWnd by now, through HandleNcDestroy. This part
    // serves objects that were only attached, temporary wrappers, and windows that were not
    // destroyed, which get their own procedure back so they no longer depend on this object.
    if (m_hWnd) {
        if (m_pfnSuper && ::IsWindow(m_hWnd))
            ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        Detach();
    }
}

BOOL CWnd::Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id) {
    return CreateEx(0, class_name, window_name, style, rect, parent, id);
}

// The window is subclassed after CreateWindowExA returns, so messages sent during creation, such
// as WM_CREATE, do not reach this object's message map. For a child window `id` travels in the
// menu argument, where Windows expects the control's id.
BOOL CWnd::CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id) {
    HWND h = ::CreateWindowExA(
        ex_style, class_name, window_name ? window_name : "", style, rect.left, rect.top,
        rect.right - rect.left, rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), AfxGetInstanceHandle(), nullptr);
    if (!h) return FALSE;
    // Fails when the object already has a window, for example. The new window is then destroyed,
    // so a FALSE result leaves none behind.
    if (!SubclassWindow(h)) {
        ::DestroyWindow(h);
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    // Taken before the call because the object may delete itself while its window is destroyed.
    // Afterwards the handle, the flag and the address are used, and members are touched only where
    // the object is known to remain.
    HWND h = m_hWnd;
    bool permanent = FromHandlePermanent(h) == this;
    BOOL ok = ::DestroyWindow(h);
    // A subclassed window let go of its object at WM_NCDESTROY (which may have deleted
    // itself there); one only attached is let go here.
    if (FromHandlePermanent(h) == this)
        Detach();
    else if (!permanent)
        m_hWnd = nullptr;
    return ok;
}

// --------------------------------------------------------------------------------- messages

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd) return ::DefWindowProcA(hwnd, message, wparam, lparam);
    // Handlers can send messages that come back here before they return. Saving and restoring the
    // current message lets Default() in the outer handler still pass on its own message.
    MSG saved = afx_internal::t_current;
    afx_internal::t_current = MSG{hwnd, message, wparam, lparam, 0, {0, 0}};
    // WM_NCDESTROY bypasses WindowProc and so the message maps. The object may be deleted during
    // that call, so `wnd` is not used after it.
    LRESULT r = message == WM_NCDESTROY ? wnd->HandleNcDestroy(wparam, lparam)
                                        : wnd->WindowProc(message, wparam, lparam);
    afx_internal::t_current = saved;
    return r;
}

LRESULT CWnd::HandleNcDestroy(WPARAM wparam, LPARAM lparam) {
    // The original procedure gets the window back for its last message; then the object lets go.
    WNDPROC super = m_pfnSuper;
    if (super) ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
    LRESULT r = super ? ::CallWindowProcA(super, m_hWnd, WM_NCDESTROY, wparam, lparam)
                      : ::DefWindowProcA(m_hWnd, WM_NCDESTROY, wparam, lparam);
    // Order matters: the old procedure has had its message, the object then drops the handle, and
    // PostNcDestroy comes last because it may delete the object. Only the local `r` is used after
    // it.
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy();
    return r;
}

// Tries the message map first and passes on what it does not handle. A handled message returns the
// handler's result, except that a handled WM_COMMAND returns 0.
LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wparam, lparam, &result))
        result = DefWindowProc(message, wparam, lparam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    *result = 0;
    if (message == WM_COMMAND) return OnCommand(wparam, lparam);
    if (message == WM_NOTIFY) {
        // Without a header there is no code or id to look up, so the message goes to the default
        // procedure.
        if (!lparam) return FALSE;
        return OnNotify(wparam, lparam, result);
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0);
    if (!e) return FALSE;
    *result = e->pfn(this, wparam, lparam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
    // The high word of wparam is the notification code and the low word the id: 0x00010064 gives
    // code 1 and id 100. Menu choices carry code 0.
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_COMMAND, HIWORD(wparam), LOWORD(wparam));
    if (!e) return FALSE;
    e->pfn(this, wparam, lparam);
    return TRUE;
}

BOOL CWnd::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    const AFX_MSGMAP_ENTRY* e =
        FindMessageEntry(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
    if (!e) return FALSE;
    *result = e->pfn(this, wparam, lparam);
    return TRUE;
}

// Goes to the procedure the window had before subclassing, so a standard control keeps its own
// behaviour; without one, to the system default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wparam, lparam);
    return ::DefWindowProcA(m_hWnd, message, wparam, lparam);
}

// Passes on the message as AfxWndProc received it. Changes a handler makes to its own parameters
// are not seen here; to pass changed values, call DefWindowProc directly.
LRESULT CWnd::Default() {
    const MSG& m = afx_internal::t_current;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Offers the message to the target window and then to each parent, up to and including `stop`. The
// first object that returns TRUE ends the walk; windows without an attached object are passed
// over.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        CWnd* wnd = FromHandlePermanent(h);
        if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
        if (h == stop) break;
    }
    return FALSE;
}

// TRUE copies from the controls to the variables and FALSE the other way. DoDataExchange makes the
// individual DDX calls, which read the direction from `dx`.
BOOL CWnd::UpdateData(BOOL save_and_validate) {
    CDataExchange dx(this, save_and_validate);
    DoDataExchange(&dx);
    return TRUE;
}

// ------------------------------------------------------------------------------ the window

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

void CWnd::GetWindowText(CString& text) const {
    // The length excludes the terminator, hence the extra byte. ReleaseBuffer then cuts the string
    // at the zero byte, which also removes leftovers of a longer earlier text.
    int n = ::GetWindowTextLengthA(m_hWnd);
    ::GetWindowTextA(m_hWnd, text.GetBuffer(n + 1), n + 1);
    text.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    HWND control = ::GetDlgItem(m_hWnd, id);
    text.Empty();
    if (!control) return 0;
    FromHandle(control)->GetWindowText(text);
    return text.GetLength();
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}

// Treats the rectangle as two points, left/top and right/bottom, each converted in place. This
// works because the members of RECT lie in that order in memory.
void CWnd::ScreenToClient(LPRECT r) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}

void CWnd::ClientToScreen(LPRECT r) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    // A null `after` means HWND_TOP, so the window moves to the top unless `flags` contains
    // SWP_NOZORDER.
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::CenterWindow(CWnd* alternate_owner) {
    DWORD style = GetStyle();
    HWND centre_on = nullptr;
    RECT area{};
    if (style & WS_CHILD) {
        // A child is positioned in its parent's client coordinates, so the client area is the
        // right frame and `alternate_owner` is not used. Other windows use screen coordinates.
        centre_on = ::GetParent(m_hWnd);
        ::GetClientRect(centre_on, &area);
    } else {
        centre_on = alternate_owner ? alternate_owner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
        if (centre_on) centre_on = ::GetAncestor(centre_on, GA_ROOT);
        // Over a hidden or minimised owner the window centres on the work area instead.
        if (centre_on && (!::IsWindowVisible(centre_on) || ::IsIconic(centre_on)))
            centre_on = nullptr;
        if (centre_on)
            ::GetWindowRect(centre_on, &area);
        else
            ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT self{};
    ::GetWindowRect(m_hWnd, &self);
    int w = self.right - self.left, h = self.bottom - self.top;
    // The middle of the area less half the window: in an area from 0 to 800, a window 200 wide
    // goes to 400 - 100 = 300.
    int x = (area.left + area.right) / 2 - w / 2;
    int y = (area.top + area.bottom) / 2 - h / 2;
    if (!(style & WS_CHILD)) {
        RECT work{};
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        // The right and bottom edges are corrected before left and top, so a window larger than
        // the work area keeps its top left corner visible. With a work area of 0 to 800 and a
        // width of 1000, x becomes -200 and then 0.
        if (x + w > work.right) x = work.right - w;
        if (x < work.left) x = work.left;
        if (y + h > work.bottom) y = work.bottom - h;
        if (y < work.top) y = work.top;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HICON CWnd::SetIcon(HICON icon, BOOL big_icon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big_icon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big_icon) const {
    return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big_icon ? ICON_BIG : ICON_SMALL, 0));
}

CWnd* CWnd::GetOwner() const {
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    return FromHandle(owner ? owner : ::GetParent(m_hWnd));
}

void CWnd::SetOwner(CWnd* owner) {
    ::SetWindowLongPtrA(m_hWnd, GWLP_HWNDPARENT,
                        reinterpret_cast<LONG_PTR>(owner ? owner->m_hWnd : nullptr));
}

CWnd* CWnd::GetTopLevelParent() const {
    return FromHandle(::GetAncestor(m_hWnd, GA_ROOT));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetStyle();
    // Bits are removed before others are added, so a bit in both masks ends up set. For example
    // 0x6 with remove 0x2 and add 0x1 gives 0x5.
    DWORD next = (style & ~remove) | add;
    if (next == style) return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
    // Windows caches frame data, so a change to the border or caption shows only after a call with
    // SWP_FRAMECHANGED, which callers pass in `flags`.
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

CDC* CWnd::GetDC() {
    return CDC::FromHandle(::GetDC(m_hWnd));
}

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    // Copied now, because erasing the map entry below destroys `dc` when the map owns it. The
    // inner block frees the lock before the system call.
    HDC h = dc->m_hDC;
    {
        auto& m = Maps();
        std::lock_guard guard(m.lock);
        if (auto it = m.dcs.find(h); it != m.dcs.end() && it->second.get() == dc) {
            it->second->m_hDC = nullptr;
            m.dcs.erase(it);
        }
    }
    return ::ReleaseDC(m_hWnd, h);
}

// The base map: every message a class does not handle goes to the window's procedure.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// ---------------------------------------------------------------------------- data exchange

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!control) {
        std::fprintf(stderr, "afx: the dialog has no control %d to exchange data with\n", id);
        std::abort();
    }
    return control;
}

// Runs the same way in both directions of the exchange. After the first time, `control` receives
// the messages of the dialog's control through SubclassWindow.
void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd) return;  // bound once, at the first exchange
    HWND h = dx->PrepareCtrl(id);
    if (!control.SubclassWindow(h)) {
        std::fprintf(stderr, "afx: control %d cannot be bound twice\n", id);
        std::abort();
    }
}

void AFXAPI DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        CWnd::FromHandle(h)->GetWindowText(value);
    else
        ::SetWindowTextA(h, value);
}

// ------------------------------------------------------------------------- device contexts

CDC* CDC::FromHandle(HDC dc) {
    if (!dc) return nullptr;
    auto& m = Maps();
    std::lock_guard guard(m.lock);
    auto& slot = m.dcs[dc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = dc;
    }
    return slot.get();
}

// Does not enter the object in the handle map, so FromHandle with the same HDC returns a different
// object.
BOOL CDC::Attach(HDC dc) {
    if (m_hDC || !dc) return FALSE;
    m_hDC = dc;
    return TRUE;
}

HDC CDC::Detach() {
    return std::exchange(m_hDC, nullptr);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
    // An opaque text call with no characters paints just the background, which fills the rectangle
    // without creating a brush. The previous background colour is put back afterwards.
    COLORREF old = ::SetBkColor(m_hDC, colour);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
    SIZE s{};
    ::GetTextExtentPoint32A(m_hDC, text, count, &s);
    return CSize(s);
}

// Keeps the handle itself, so EndPaint is called for the same window even if `wnd` has let go of
// it by then.
CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) {
    m_hDC = ::BeginPaint(hwnd_, &m_ps);
}
CPaintDC::~CPaintDC() {
    ::EndPaint(hwnd_, &m_ps);
    // The device context is already given back. Clearing the handle means the base class
    // destructor, which runs next, finds none.
    m_hDC = nullptr;
}

// A null `wnd` gives the device context of the whole screen. The same handle, null or not, is used
// again to release it.
CClientDC::CClientDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::GetDC(hwnd_);
}
CClientDC::~CClientDC() {
    ::ReleaseDC(hwnd_, m_hDC);
    m_hDC = nullptr;
}
