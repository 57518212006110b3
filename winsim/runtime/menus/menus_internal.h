// Menu objects, shared by the menu calls, popup tracking and accelerators.
#pragma once

#include <string>
#include <vector>

#include "winsim/internal/ui_controls.h"

namespace winsim::ui {

struct MenuEntry {
    UINT type = 0;   // MF_SEPARATOR, MF_BITMAP, MF_OWNERDRAW, breaks, MFT_RADIOCHECK
    UINT state = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_DEFAULT, MF_HILITE
    UINT id = 0;
    HMENU submenu = nullptr;
    std::string text;  // ANSI, with '&' and a "\t" accelerator text as given
    ULONG_PTR data = 0;
};

struct Menu {
    bool popup = false;
    std::vector<MenuEntry> items;
};

Menu* MenuFromHandle(HMENU handle);
HMENU NewMenu(bool popup);
HMENU WindowMenu(HWND hwnd);
MenuEntry* FindItem(HMENU handle, UINT item, UINT flags, HMENU* owner, int* position, int depth);

}  // namespace winsim::ui
