// Menus of windows as the scenario tests read them from a description.
#pragma once

#include <vector>

#include "winsim/testlib/ui.h"

namespace scenario {

// A menu item of a described window, by command, searched through the popups.
inline const winsim::ui::UiItem* FindMenuItem(const std::vector<winsim::ui::UiItem>& items, int id) {
    for (const auto& item : items) {
        if (item.id == id && !item.popup) return &item;
        if (const auto* inner = FindMenuItem(item.children, id)) return inner;
    }
    return nullptr;
}

}  // namespace scenario
