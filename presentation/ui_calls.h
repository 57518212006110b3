// The window-manager and common-control calls of the library, in one place. Each is the
// platform call of the same name where the platform has it; where it does not yet, the
// fallback reports failure the way the call itself fails (NULL, 0), so the library's callers
// see "no icon", "no menu", "no toolbar" rather than a missing entry point.
#pragma once

#include <windows.h>

#ifndef MF_POPUP
#define MF_POPUP 0x00000010L
#endif
#ifndef MF_BYPOSITION
#define MF_BYPOSITION 0x00000400L
#endif
#ifndef SC_SIZE
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#endif

// Registers the common control classes (toolbars, tooltips) for this process.
void PmInitCommonControls();
// LoadIconA of an icon group of the module.
HICON PmLoadIcon(HINSTANCE module, WORD id);
// GetMenu of a window: its menu bar.
HMENU PmWindowMenu(HWND window);
// GetMenuStringA by position: with text NULL the length of the item's text.
int PmMenuItemText(HMENU menu, UINT position, char* text, int size);

// One toolbar of the library: bitmap, image size and buttons (command ids).
struct PmToolbarSpec {
    UINT bitmap;
    int images;
    int imageWidth, imageHeight;
    int buttons;
    int commands[2];
    // placement in the host: moved to (x, y), and also sized when cx is not 0
    int x, y, cx, cy;
};
// CreateToolbarEx as a child of host with control id 51, then placed and shown.
HWND PmCreateToolbar(HWND host, HINSTANCE module, const PmToolbarSpec& spec);
