// The window-manager and common-control calls of the library (see ui_calls.h). The build
// tells which of them the platform declares (ZQR4W_HAVE_*); the others fail as the call would.
#include "ui_calls.h"

#if ZQR4W_HAVE_TOOLBARS || ZQR4W_HAVE_COMMON_CONTROLS
#include <commctrl.h>
#endif

void PmInitCommonControls() {
#if ZQR4W_HAVE_COMMON_CONTROLS
    INITCOMMONCONTROLSEX icc;
    // The size must be set before the call, which uses it to recognise the structure.
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_BAR_CLASSES;
    InitCommonControlsEx(&icc);
#endif
}

HICON PmLoadIcon(HINSTANCE module, WORD id) {
#if ZQR4W_HAVE_LOAD_ICON
    return LoadIconA(module, MAKEINTRESOURCEA(id));
#else
    (void)module;
    (void)id;
    return NULL;
#endif
}

HMENU PmWindowMenu(HWND window) {
#if ZQR4W_HAVE_MENUS
    return GetMenu(window);
#else
    (void)window;
    return NULL;
#endif
}

// A result of 0 can mean a failure or an item without text, so a caller cannot tell them apart.
int PmMenuItemText(HMENU menu, UINT position, char* text, int size) {
#if ZQR4W_HAVE_MENUS
    return GetMenuStringA(menu, position, text, size, MF_BYPOSITION);
#else
    (void)menu;
    (void)position;
    (void)text;
    (void)size;
    return 0;
#endif
}

// The spec may ask for at most two buttons, the size of both its command list and the local array.
HWND PmCreateToolbar(HWND host, HINSTANCE module, const PmToolbarSpec& spec) {
#if ZQR4W_HAVE_TOOLBARS
    TBBUTTON buttons[2] = {};
    for (int i = 0; i < spec.buttons; ++i) {
        buttons[i].iBitmap = i;
        buttons[i].idCommand = spec.commands[i];
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = TBSTYLE_BUTTON;
    }
    // The toolbar is created without WS_VISIBLE, so it first appears at its final place.
    // CCS_NORESIZE stops the control from choosing its own size and position, which would override
    // the spec.
    HWND toolbar =
        CreateToolbarEx(host, WS_CHILD | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE, 51,
                        spec.images, module, spec.bitmap, buttons, spec.buttons, spec.imageWidth,
                        spec.imageHeight, spec.imageWidth, spec.imageHeight, sizeof(TBBUTTON));
    if (!toolbar) return NULL;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
    // A cx of 0 makes cy ignored as well, and the toolbar keeps the size it was created with.
    if (spec.cx == 0) flags |= SWP_NOSIZE;
    SetWindowPos(toolbar, NULL, spec.x, spec.y, spec.cx, spec.cy, flags);
    return toolbar;
#else
    (void)host;
    (void)module;
    (void)spec;
    // The error is set so that a caller reading GetLastError after the NULL finds a reason.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return NULL;
#endif
}
