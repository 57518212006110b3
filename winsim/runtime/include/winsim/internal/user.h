// The window manager's side in each process, for the user files and the areas built on them
// (dialogs, controls, menus, painting): the windows this process made (their procedures live
// here; everything other processes read lives in the host), the host's record of any window,
// and the frame and screen metrics.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winsim/api/imm.h"
#include "winsim/proto/host_protocol.h"

namespace winsim::user {

inline uint32_t H(HWND hwnd) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
}
inline HWND W(uint32_t hwnd) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd));
}

// A window this process made.
struct LocalWindow {
    WNDPROC proc = nullptr;
    DWORD tid = 0;
    uint32_t parent = 0;
    uint32_t owner = 0;
    std::string class_name;
    HICON icons[2] = {};  // WM_SETICON's ICON_SMALL and ICON_BIG
    bool ime_set = false;  // ImmAssociateContext gave the window a context of its own
    HIMC ime = nullptr;    // that context (none: the input method is off for the window)
};

std::optional<LocalWindow> FindLocal(uint32_t hwnd);
void AddLocal(uint32_t hwnd, LocalWindow window);
void RemoveLocal(uint32_t hwnd);
// Sets the procedure of a window of this process; returns the previous one.
WNDPROC SetLocalProc(uint32_t hwnd, WNDPROC proc);
// WM_SETICON: sets a window's ICON_SMALL (0) or ICON_BIG (1) icon, returns the previous one.
HICON SwapLocalIcon(uint32_t hwnd, int which, HICON icon);
// ImmAssociateContext: the window's own input context from now on (null: none).
void SetLocalContext(uint32_t hwnd, HIMC context);
// The window was given no input context (ImmAssociateContext with NULL): its input method
// is off.
bool ImeOff(uint32_t hwnd);
// This process's windows whose parent or owner is hwnd.
std::vector<uint32_t> LocalDescendants(uint32_t hwnd);

// The host's record of a window; nothing when there is no such window (last error set).
std::optional<proto::WindowRecord> Info(HWND hwnd);

// While one lives on a thread, Info and IsWindow ask the host about each window once and
// answer again from what it said: for walks that only read the windows, like a picture of a
// window and its children, which asks for the same records hundreds of times. Any change this
// process makes to a window through the host forgets what was kept; a change another process
// makes meanwhile is seen by the next scope.
class KeepWindowInfo {
  public:
    KeepWindowInfo();
    ~KeepWindowInfo();
    KeepWindowInfo(const KeepWindowInfo&) = delete;
    KeepWindowInfo& operator=(const KeepWindowInfo&) = delete;
};

// Calls a window's procedure on this thread (DefWindowProcA for a window of no procedure).
LRESULT CallProc(uint32_t hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// One field of a window in the host; false with the last error set on failure.
bool SetField(HWND hwnd, proto::WindowField field, int64_t value, int64_t* previous = nullptr);

// The non-client frame of a style: border widths and the caption and menu heights.
struct Frame {
    int border = 0;
    int caption = 0;
    int menu = 0;
    int vscroll = 0;  // the vertical scroll bar's width at the client area's right
    int hscroll = 0;  // the horizontal one's height at its bottom
};
Frame FrameOf(uint32_t style, uint32_t ex_style, bool has_menu);
// A window's frame with its scroll bars (a combo box's WS_VSCROLL is its list's).
Frame FrameOf(const proto::WindowRecord& w);
// The client area's size in a window of that frame and size.
SIZE ClientSizeOf(const Frame& f, int cx, int cy);
// A destroyed window's scroll bars are forgotten.
void ForgetScrollBars(uint32_t hwnd);

// How many bytes of text fit in max bytes without splitting a double-byte character.
int FitAnsi(const std::string& text, std::size_t max, unsigned codepage);

// The mouse position this process last saw (screen co-ordinates), for GetCursorPos and
// help requests; the message loop moves it with each mouse message it hands out.
POINT CursorPos();
void SetCursorPoint(POINT p);

// The screen and work area of this machine.
SIZE ScreenSize();
RECT WorkArea();

}  // namespace winsim::user
