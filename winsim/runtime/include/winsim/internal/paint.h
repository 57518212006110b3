// Window painting: update regions of this process's windows, WM_PAINT generation for the
// message loop, window DCs over a backing picture per top-level window, the default frame
// and background, the standard controls' looks, and pictures of windows.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "winsim/internal/gdi.h"

namespace winsim::paint {

// ---- hooks for the window manager
// A window was shown, hidden, moved to another size or destroyed.
void WindowShown(HWND hwnd, bool visible);
void WindowResized(HWND hwnd);
void WindowDestroyed(HWND hwnd);
// The window of the calling thread that needs painting, for GetMessage/PeekMessage with
// that filter (hwnd 0 any, -1 thread messages only; the message range must take WM_PAINT).
HWND NextToPaint(HWND filter, UINT min, UINT max);
bool ThreadNeedsPaint();  // QS_PAINT
// A posted message of the painting itself (an invalidation from another process): handled
// here, the loop does not return it.
bool AbsorbPosted(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// DefWindowProcA's painting messages (WM_ERASEBKGND, WM_NCPAINT, WM_PAINT, WM_PRINTCLIENT,
// WM_CTLCOLOR*, WM_SETFONT/WM_GETFONT); false for other messages.
bool DefProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result);
// The window's title changed (its caption or its control text is drawn again).
void TextChanged(HWND hwnd);

// ---- drawing helpers shared by the frame and the controls
HFONT WindowFont(HWND hwnd);  // WM_SETFONT's font, or DEFAULT_GUI_FONT
HBRUSH SysBrush(int index);
void Edge(HDC hdc, RECT r, bool raised, bool thick);  // a 3-D border of one or two lines
void NonClient(HWND hwnd, HDC window_dc);              // the frame, caption and menu bar
// A standard control's look (BUTTON, EDIT, STATIC, lists, common controls) on hdc's client
// area; false when the window is none of them.
bool PaintControl(HWND hwnd, HDC hdc);

// A picture of the window and its children as they paint themselves (the owner thread);
// with `items`, what each window drew for it (picture co-ordinates, tagged with the window).
std::optional<gdi::Surface> Render(HWND hwnd, std::string* error, std::vector<gdi::SurfaceItem>* items = nullptr);

}  // namespace winsim::paint
