// Menus: menu objects and their calls, menu bars of windows, menus from resources, and the
// automation's view of them.
#include <cstring>
#include <map>
#include <mutex>

#include "winsim/internal/resources.h"
#include "winsim/internal/text.h"
#include "winsim/internal/ui_controls.h"
#include "menus_internal.h"
#include "winsim/internal/user.h"

namespace winsim::ui {
namespace {

// Implements the Win32 menu calls on top of one process-wide table, which owns each Menu under a
// handle value and records which bar belongs to which window. A submenu sits in its parent's entry
// as a handle, so every level is reached by another lookup in the table. The item calls mostly go
// through one search that takes either a position or a command and can report the menu in which
// the item was found. Menus loaded from resources become the same objects as those built call by
// call. Commands picked by text or number send the owner the messages that opening the menu would
// send, and only then post WM_COMMAND.
struct MenuTable {
    std::recursive_mutex lock;
    // Each Menu is held by pointer, so its address stays the same while other menus are added or
    // removed.
    std::map<uintptr_t, std::unique_ptr<Menu>> menus;
    // Holds handles only; the menus themselves are owned by the map above.
    std::map<HWND, HMENU> bars;
    // Grows by 4 for each new menu and is not wound back when one is freed: the first handle is
    // 0x4D000, the next 0x4D004. A handle to a destroyed menu therefore finds nothing instead of a
    // newer menu.
    uintptr_t next = 0x4D000;
};

// The table is allocated once and not deleted, so it still exists for code that runs while static
// objects are being destroyed at exit.
MenuTable& Table() {
    static MenuTable* table = new MenuTable;
    return *table;
}

}  // namespace

// Gives null for an unknown handle, and for a null one too, as keys start at 0x4D000. The table
// keeps ownership; the pointer is good until FreeMenu is called for this handle.
Menu* MenuFromHandle(HMENU handle) {
    MenuTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.menus.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.menus.end() ? nullptr : it->second.get();
}

HMENU NewMenu(bool popup) {
    MenuTable& t = Table();
    std::lock_guard guard(t.lock);
    uintptr_t key = t.next;
    t.next += 4;
    auto menu = std::make_unique<Menu>();
    menu->popup = popup;
    t.menus[key] = std::move(menu);
    return reinterpret_cast<HMENU>(key);
}

// Destroys a menu and, through its entries, the submenus below it. The menu leaves the table
// before its children are visited, so the recursion ends even if menus refer to each other: with A
// holding B and B holding A, the second visit to A finds no entry and returns.
void FreeMenu(HMENU handle) {
    MenuTable& t = Table();
    // Takes ownership out of the table so that the items can still be walked after the lock is
    // released; the Menu itself is deleted when the function returns.
    std::unique_ptr<Menu> gone;
    {
        std::lock_guard guard(t.lock);
        auto it = t.menus.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.menus.end()) return;
        gone = std::move(it->second);
        t.menus.erase(it);
    }
    for (auto& item : gone->items)
        if (item.submenu) FreeMenu(item.submenu);
}

// The item at a position or with a command (searched through submenus); its menu in *owner.
MenuEntry* FindItem(HMENU handle, UINT item, UINT flags, HMENU* owner, int* position, int depth) {
    // The result points into the menu's item vector, so an insert or erase in that menu makes it
    // invalid. When nothing is found, *owner and *position keep what the caller put there.
    Menu* menu = MenuFromHandle(handle);
    // Depths 0 to 16 are searched. The bound also stops a menu that contains itself from recursing
    // without end.
    if (!menu || depth > 16) return nullptr;
    // MF_BYCOMMAND is zero, so a call without MF_BYPOSITION is a command search. A position refers
    // to this menu alone and is not looked for in submenus.
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size()) return nullptr;
        if (owner) *owner = handle;
        if (position) *position = static_cast<int>(item);
        return &menu->items[item];
    }
    for (size_t i = 0; i < menu->items.size(); ++i) {
        MenuEntry& e = menu->items[i];
        if (e.submenu) {
            // A popup's contents are searched before the popup itself and before the items after
            // it. If the first entry is a popup holding command 5 and the second entry is also
            // command 5, the one inside the popup is returned.
            if (MenuEntry* found = FindItem(e.submenu, item, flags, owner, position, depth + 1)) return found;
            if (e.id == item) {  // a popup may be named by its handle
                if (owner) *owner = handle;
                if (position) *position = static_cast<int>(i);
                return &e;
            }
        } else if (!(e.type & MF_SEPARATOR) && e.id == item) {
            if (owner) *owner = handle;
            if (position) *position = static_cast<int>(i);
            return &e;
        }
    }
    return nullptr;
}

// Splits the single flags word of the AppendMenu family into the entry's separate type and state,
// and decides from the same flags what the id and text arguments mean.
MenuEntry MakeEntry(UINT flags, UINT_PTR id, LPCSTR text) {
    MenuEntry e;
    // MF_POPUP is left out of the stored type; a non-null submenu is what marks an entry as a
    // popup.
    e.type = flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
    e.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | MF_HILITE);
    if (flags & MF_POPUP) {
        // With MF_POPUP the id argument carries the submenu's handle. It is also kept as the
        // entry's id, which lets FindItem locate the popup by its handle value.
        e.submenu = reinterpret_cast<HMENU>(id);
        e.id = static_cast<UINT>(id);
    } else {
        e.id = static_cast<UINT>(id);
    }
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) e.text = text;
    // For bitmap and owner-drawn items the text argument is a plain value and not a string, so it
    // is stored unread.
    if (flags & (MF_BITMAP | MF_OWNERDRAW)) e.data = reinterpret_cast<ULONG_PTR>(text);
    if (!(flags & MF_SEPARATOR) && !(flags & MF_POPUP) && !text && !(flags & (MF_BITMAP | MF_OWNERDRAW)))
        e.type |= MF_SEPARATOR;  // AppendMenu(MF_STRING, 0, NULL) is a separator, as on Windows
    return e;
}

// Creates a menu for one level of the parsed resource and recurses for each popup, so every level
// has its own handle. The caller receives the root, and freeing that root frees the levels below
// it.
HMENU BuildMenu(const std::vector<resources::MenuItem>& items, bool popup, int depth) {
    HMENU handle = NewMenu(popup);
    // Past the limit an empty menu is returned instead of null, so the parent's entry still holds
    // a valid submenu handle.
    if (depth > 16) return handle;
    for (const auto& item : items) {
        MenuEntry e;
        e.text = Utf16ToAnsi(item.text);
        if (item.popup) {
            e.submenu = BuildMenu(item.children, true, depth + 1);
            // A popup without an id of its own takes its handle value, the same rule MakeEntry
            // follows, and can then be found by command.
            e.id = item.id ? item.id : static_cast<UINT>(reinterpret_cast<uintptr_t>(e.submenu));
        } else {
            e.id = item.id;
        }
        // An item with id 0 and no text counts as a separator even without the type bit. Id 0 with
        // the text "About" stays an ordinary item, and a popup needs the explicit bit.
        bool separator = (item.type & MFT_SEPARATOR) || (!item.popup && item.id == 0 && item.text.empty());
        if (separator) e.type |= MF_SEPARATOR;
        e.type |= item.type & (MF_MENUBARBREAK | MF_MENUBREAK | MFT_RADIOCHECK | MF_RIGHTJUSTIFY);
        // The parsed item has two flag fields, and both end up in one state word because the MFS_
        // values use the MF_ bits: MFS_GRAYED is 3, which is MF_GRAYED (1) together with
        // MF_DISABLED (2).
        e.state = (item.option & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | (item.state & (MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT));
        if (MenuFromHandle(handle)) MenuFromHandle(handle)->items.push_back(std::move(e));
    }
    return handle;
}

// Copies the menu and its submenus into plain values, so the result stays usable after the menu
// changes or is destroyed. An unknown handle gives an empty list.
std::vector<UiItem> DescribeMenu(HMENU handle) {
    std::vector<UiItem> out;
    Menu* menu = MenuFromHandle(handle);
    if (!menu) return out;
    for (const auto& e : menu->items) {
        UiItem item;
        item.separator = (e.type & MF_SEPARATOR) != 0;
        item.text = e.text;
        // A popup's id may be only its handle value and not a command, so 0 is reported for
        // popups.
        item.id = e.submenu ? 0 : static_cast<int>(e.id);
        item.checked = (e.state & MF_CHECKED) != 0;
        // Either bit alone is enough to make the item count as disabled.
        item.enabled = !(e.state & (MF_GRAYED | MF_DISABLED));
        item.selected = (e.state & MF_HILITE) != 0;
        item.popup = e.submenu != nullptr;
        if (e.submenu) item.children = DescribeMenu(e.submenu);
        out.push_back(std::move(item));
    }
    return out;
}

// Knows only bars recorded by SetMenu; GetMenu adds the handle given when the window was created.
HMENU WindowMenu(HWND hwnd) {
    MenuTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.bars.find(hwnd);
    return it == t.bars.end() ? nullptr : it->second;
}

namespace {

// Finds a command by id ("40001") or by a text path ("File/Open", '&' ignored).
bool ResolveCommand(HMENU menu, std::string_view command, UINT* id, HMENU* popup, int* position) {
    // A command made up of digits alone is taken as an id, so an item whose label is only digits
    // has to be picked by its id.
    bool numeric = !command.empty() && command.find_first_not_of("0123456789") == std::string_view::npos;
    if (numeric) {
        *id = static_cast<UINT>(std::stoul(std::string(command)));
        // The search fills in the popup and position as well, giving the caller the same three
        // results as a text path does.
        return FindItem(menu, *id, MF_BYCOMMAND, popup, position, 0) != nullptr;
    }
    // Each round matches one part of the path in one menu. For "File/Open" the first round finds
    // "File" in the bar and moves to its submenu, and the second finds "Open" there and returns
    // its id.
    HMENU level = menu;
    std::string_view rest = command;
    for (;;) {
        size_t slash = rest.find('/');
        // Without a slash the count is npos, and substr then returns the whole remainder, so the
        // last part needs no special handling.
        std::string part(rest.substr(0, slash));
        Menu* m = MenuFromHandle(level);
        if (!m) return false;
        int found = -1;
        for (size_t i = 0; i < m->items.size(); ++i) {
            std::string t = StripMnemonic(m->items[i].text);
            size_t tab = t.find('\t');
            // Drops the accelerator text, so "&Open\tCtrl+O" is compared as "Open".
            if (tab != std::string::npos) t.resize(tab);
            if (EqualNoCaseAnsi(t, part, AnsiCodePage()) || EqualNoCaseAnsi(PlainLabel(m->items[i].text), part, AnsiCodePage())) {
                found = static_cast<int>(i);
                break;
            }
        }
        if (found < 0) return false;
        MenuEntry& e = m->items[static_cast<size_t>(found)];
        if (slash == std::string_view::npos) {
            // A path has to end at a command; one that ends at a popup fails.
            if (e.submenu) return false;
            *id = e.id;
            *popup = level;
            *position = found;
            return true;
        }
        // There are more parts to match, but this item has no submenu to look in.
        if (!e.submenu) return false;
        level = e.submenu;
        rest = rest.substr(slash + 1);
    }
}

// The chain of popups from the bar down to the one holding `target`.
bool PathTo(HMENU menu, HMENU target, std::vector<std::pair<HMENU, int>>& path, int depth) {
    // If the command lies directly in the bar, target equals the bar and the path stays empty, so
    // no popup messages are sent for it.
    if (menu == target) return true;
    Menu* m = MenuFromHandle(menu);
    if (!m || depth > 16) return false;
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (!m->items[i].submenu) continue;
        // The step is recorded before descending and taken back if the target is not below it,
        // which leaves only the successful chain, outermost popup first. For a popup at index 3
        // inside the one at index 0, the path holds index 0 and then index 3.
        path.emplace_back(m->items[i].submenu, static_cast<int>(i));
        if (PathTo(m->items[i].submenu, target, path, depth + 1)) return true;
        path.pop_back();
    }
    return false;
}

}  // namespace

// Resolves the command, lets the owner update its menus, looks the item up afresh, and only then
// reports the selection and posts the command. On failure it returns false with the reason in
// *error, so error must not be null.
bool PickMenuCommand(HWND owner, std::string_view command, std::string* error) {
    // The bar as GetMenu finds it: set with SetMenu or given to CreateWindowExA.
    HMENU bar = GetMenu(owner);
    if (!bar) {
        *error = "the window has no menu";
        return false;
    }
    UINT id = 0;
    HMENU popup = nullptr;
    int position = 0;
    if (!ResolveCommand(bar, command, &id, &popup, &position)) {
        *error = "no menu command \"" + std::string(command) + "\"";
        return false;
    }
    // As a person opens the menus down to the command: the owner updates each popup first.
    SendMessageA(owner, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    std::vector<std::pair<HMENU, int>> path;
    // Runs after WM_INITMENU, so it sees the menus as that handler left them. If the popup can no
    // longer be reached, the path is empty and the loop sends nothing.
    PathTo(bar, popup, path, 0);
    for (const auto& [sub, index] : path)
        SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(index, FALSE));
    // The handlers may have inserted, removed or replaced items, so nothing found earlier is
    // relied on. The old position is tried first.
    MenuEntry* e = FindItem(popup, static_cast<UINT>(position), MF_BYPOSITION, nullptr, nullptr, 0);
    // If a handler put a new item above the command, the old position now holds a different id,
    // and the command is searched for through the whole bar.
    if (!e || e->id != id) e = FindItem(bar, id, MF_BYCOMMAND, nullptr, nullptr, 0);
    if (!e) {
        *error = "the menu command went away";
        return false;
    }
    // The flags word carries the state after the owner's update, so a handler that has just greyed
    // the item is respected by the test below.
    SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(id, e->state), reinterpret_cast<LPARAM>(popup));
    if (e->state & (MF_GRAYED | MF_DISABLED)) {
        // A flags word of 0xFFFF with a null menu is how Windows tells the owner that the menu has
        // closed. It is sent on this path too, so that the selection just reported is ended.
        SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        *error = "the menu command is disabled";
        return false;
    }
    SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    // Posted and not sent, so the caller gets its answer before the command runs, even when the
    // command opens a modal dialog. The high word 0 marks a menu as the source; accelerators use
    // 1.
    PostMessageA(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return true;
}

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

namespace {

// Lets a call set the last error and return FALSE in a single statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

extern "C" {

WINSIM_API HMENU WINAPI CreateMenu(void) { return NewMenu(false); }
WINSIM_API HMENU WINAPI CreatePopupMenu(void) { return NewMenu(true); }
WINSIM_API BOOL WINAPI IsMenu(HMENU menu) { return MenuFromHandle(menu) != nullptr; }

WINSIM_API BOOL WINAPI DestroyMenu(HMENU menu) {
    // FreeMenu ignores unknown handles silently, so the error has to be raised here.
    if (!MenuFromHandle(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
    FreeMenu(menu);
    return TRUE;
}

WINSIM_API HMENU WINAPI LoadMenuA(HINSTANCE instance, LPCSTR name) {
    auto res_name = resources::ResName::FromA(name);
    // The comma expression sets the last error and then yields the null handle; the other early
    // returns use the same form.
    if (!res_name) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
    DWORD error = 0;
    const resources::Resource* r =
        resources::FindInModule(instance, resources::ResName::Id(4), *res_name, std::nullopt, &error);
    if (!r) return SetLastError(error), nullptr;
    auto parsed = resources::ParseMenu(r->data);
    if (!parsed) return SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND), nullptr;
    // The root is created as a bar. A program that wants to show one of its popups takes it out
    // with GetSubMenu. Each load builds a separate menu.
    return BuildMenu(parsed->items, false, 0);
}

WINSIM_API HMENU WINAPI LoadMenuIndirectA(const void* menu_template) {
    if (!menu_template) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    // The template's length is not given: read up to a generous bound; the parser stops at
    // the last item's end flag.
    auto parsed = resources::ParseMenu({static_cast<const uint8_t*>(menu_template), 65536});
    if (!parsed) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    return BuildMenu(parsed->items, false, 0);
}

WINSIM_API BOOL WINAPI AppendMenuA(HMENU handle, UINT flags, UINT_PTR id, LPCSTR text) {
    Menu* menu = MenuFromHandle(handle);
    if (!menu) return Fail(ERROR_INVALID_MENU_HANDLE);
    // The submenu must exist before it is attached. From then on, destroying the parent destroys
    // it as well.
    if ((flags & MF_POPUP) && !MenuFromHandle(reinterpret_cast<HMENU>(id))) return Fail(ERROR_INVALID_MENU_HANDLE);
    menu->items.push_back(MakeEntry(flags, id, text));
    return TRUE;
}

WINSIM_API BOOL WINAPI InsertMenuA(HMENU handle, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
    if (!MenuFromHandle(handle)) return Fail(ERROR_INVALID_MENU_HANDLE);
    if ((flags & MF_POPUP) && !MenuFromHandle(reinterpret_cast<HMENU>(id))) return Fail(ERROR_INVALID_MENU_HANDLE);
    // In a command search the matching item may lie in a submenu; owner then changes to that
    // submenu, and the new item goes in there, just before the match.
    HMENU owner = handle;
    int at = 0;
    if (flags & MF_BYPOSITION) {
        Menu* menu = MenuFromHandle(handle);
        // A position at or beyond the end appends. With three items, 0xFFFFFFFF, the usual -1,
        // becomes 3.
        at = position >= menu->items.size() ? static_cast<int>(menu->items.size()) : static_cast<int>(position);
    } else if (!FindItem(handle, position, MF_BYCOMMAND, &owner, &at, 0)) {
        return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    }
    Menu* menu = MenuFromHandle(owner);
    menu->items.insert(menu->items.begin() + at, MakeEntry(flags & ~MF_BYPOSITION, id, text));
    return TRUE;
}

// Replaces the whole entry, so an old check mark or greying is lost unless the new flags repeat
// it.
WINSIM_API BOOL WINAPI ModifyMenuA(HMENU handle, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
    MenuEntry* e = FindItem(handle, position, flags, nullptr, nullptr, 0);
    if (!e) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    // Saved because the assignment overwrites the entry. The old submenu is freed afterwards
    // unless the new entry names the same handle.
    HMENU old_sub = e->submenu;
    *e = MakeEntry(flags & ~MF_BYPOSITION, id, text);
    if (old_sub && old_sub != e->submenu) FreeMenu(old_sub);
    return TRUE;
}

// Shared by DeleteMenu and RemoveMenu, which differ only in whether the removed item's submenu is
// destroyed.
static BOOL RemoveItem(HMENU handle, UINT position, UINT flags, bool destroy) {
    HMENU owner = nullptr;
    int at = 0;
    MenuEntry* e = FindItem(handle, position, flags, &owner, &at, 0);
    if (!e) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    // Copied before the erase, which makes e invalid.
    HMENU sub = e->submenu;
    Menu* menu = MenuFromHandle(owner);
    menu->items.erase(menu->items.begin() + at);
    if (destroy && sub) FreeMenu(sub);
    return TRUE;
}

WINSIM_API BOOL WINAPI DeleteMenu(HMENU handle, UINT position, UINT flags) {
    return RemoveItem(handle, position, flags, true);
}
// The submenu stays in the table, so the caller can attach it elsewhere and otherwise has to
// destroy it.
WINSIM_API BOOL WINAPI RemoveMenu(HMENU handle, UINT position, UINT flags) {
    return RemoveItem(handle, position, flags, false);
}

WINSIM_API HMENU WINAPI GetMenu(HWND hwnd) {
    // A bar set with SetMenu takes precedence over the one given at creation.
    if (HMENU bar = WindowMenu(hwnd)) return bar;
    // A window made with a menu handle keeps it in the window manager's record.
    auto w = winsim::user::Info(hwnd);
    // For a child window the menu argument of CreateWindowEx is a control id, so it is not read as
    // a handle.
    HMENU given = w && !(w->style & WS_CHILD) ? reinterpret_cast<HMENU>(w->menu) : nullptr;
    return MenuFromHandle(given) ? given : nullptr;
}

// A null menu removes the bar. The bar that was there before is not destroyed and can still be
// used through its handle.
WINSIM_API BOOL WINAPI SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (menu && !MenuFromHandle(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
    auto& t = Table();
    std::lock_guard guard(t.lock);
    if (menu) t.bars[hwnd] = menu;
    else t.bars.erase(hwnd);
    // The window manager reserves the menu bar's row in the frame (the client area, painting).
    if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD))
        winsim::user::SetField(hwnd, winsim::proto::WindowField::HasMenu, menu ? 1 : 0);
    return TRUE;
}

WINSIM_API HMENU WINAPI GetSystemMenu(HWND, BOOL) { return nullptr; }
WINSIM_API BOOL WINAPI DrawMenuBar(HWND hwnd) { return IsWindow(hwnd) ? TRUE : Fail(ERROR_INVALID_WINDOW_HANDLE); }

WINSIM_API HMENU WINAPI GetSubMenu(HMENU handle, int position) {
    Menu* menu = MenuFromHandle(handle);
    if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
    return menu->items[static_cast<size_t>(position)].submenu;
}

WINSIM_API int WINAPI GetMenuItemCount(HMENU handle) {
    Menu* menu = MenuFromHandle(handle);
    if (!menu) return SetLastError(ERROR_INVALID_MENU_HANDLE), -1;
    return static_cast<int>(menu->items.size());
}

// Popups give -1 even though their entry has an id, and so does a position out of range.
WINSIM_API UINT WINAPI GetMenuItemID(HMENU handle, int position) {
    Menu* menu = MenuFromHandle(handle);
    if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return static_cast<UINT>(-1);
    const MenuEntry& e = menu->items[static_cast<size_t>(position)];
    return e.submenu ? static_cast<UINT>(-1) : e.id;
}

WINSIM_API int WINAPI GetMenuStringA(HMENU handle, UINT item, LPSTR text, int size, UINT flags) {
    MenuEntry* e = FindItem(handle, item, flags, nullptr, nullptr, 0);
    if (!e) return 0;
    // Without a usable buffer the call returns the text's full length, not counting the
    // terminator.
    if (!text || size <= 0) return static_cast<int>(e->text.size());
    // The size includes the terminator. For "Open" and a size of 3, n is 2, the buffer receives
    // "Op" and a zero byte, and 2 is returned.
    size_t n = std::min<size_t>(e->text.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, e->text.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

WINSIM_API UINT WINAPI EnableMenuItem(HMENU handle, UINT item, UINT enable) {
    // One argument carries both the kind of lookup and the new state; only the lookup bit is
    // passed on.
    MenuEntry* e = FindItem(handle, item, enable & MF_BYPOSITION, nullptr, nullptr, 0);
    if (!e) return static_cast<UINT>(-1);
    UINT previous = e->state & (MF_GRAYED | MF_DISABLED);
    // MF_ENABLED is zero, so clearing both bits is what enables the item. The caller gets the old
    // bits back, where 0 means it was enabled and -1 that it was not found.
    e->state = (e->state & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

WINSIM_API DWORD WINAPI CheckMenuItem(HMENU handle, UINT item, UINT check) {
    MenuEntry* e = FindItem(handle, item, check & MF_BYPOSITION, nullptr, nullptr, 0);
    if (!e) return static_cast<DWORD>(-1);
    DWORD previous = e->state & MF_CHECKED;
    // Only the check bit changes; a radio mark set by CheckMenuRadioItem remains in the type.
    e->state = (e->state & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
    return previous;
}

WINSIM_API BOOL WINAPI CheckMenuRadioItem(HMENU handle, UINT first, UINT last, UINT check, UINT flags) {
    HMENU owner = nullptr;
    int at_first = 0, at_last = 0;
    if (!FindItem(handle, first, flags, &owner, &at_first, 0)) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    HMENU owner2 = nullptr;
    // Both ends must be in the same menu, because the loop below walks positions between them.
    if (!FindItem(handle, last, flags, &owner2, &at_last, 0) || owner2 != owner) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    Menu* menu = MenuFromHandle(owner);
    bool found = false;
    // The ends may come in either order. With ids 10, 11 and 12 in a row and check 11, item 11 is
    // marked and the other two are cleared.
    for (int i = std::min(at_first, at_last); i <= std::max(at_first, at_last); ++i) {
        MenuEntry& e = menu->items[static_cast<size_t>(i)];
        bool on = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) == check : e.id == check;
        e.state = on ? (e.state | MF_CHECKED) : (e.state & ~static_cast<UINT>(MF_CHECKED));
        if (on) e.type |= MFT_RADIOCHECK;
        found |= on;
    }
    // When check lies outside the range, no item in the range is left checked and the call reports
    // failure.
    return found ? TRUE : Fail(ERROR_MENU_ITEM_NOT_FOUND);
}

WINSIM_API UINT WINAPI GetMenuState(HMENU handle, UINT item, UINT flags) {
    MenuEntry* e = FindItem(handle, item, flags, nullptr, nullptr, 0);
    if (!e) return static_cast<UINT>(-1);
    UINT state = e->state | (e->type & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK));
    if (e->submenu) {
        Menu* sub = MenuFromHandle(e->submenu);
        // A popup reports its item count in the bits above the low byte: three items and no flags
        // give 0x310, with MF_POPUP as 0x10. The mask keeps higher state bits such as MF_DEFAULT
        // from mixing with the count.
        return (static_cast<UINT>(sub ? sub->items.size() : 0) << 8) | (state & 0xFF) | MF_POPUP;
    }
    return state;
}

WINSIM_API BOOL WINAPI SetMenuDefaultItem(HMENU handle, UINT item, UINT by_position) {
    Menu* menu = MenuFromHandle(handle);
    if (!menu) return Fail(ERROR_INVALID_MENU_HANDLE);
    MenuEntry* target = item == static_cast<UINT>(-1) ? nullptr : FindItem(handle, item, by_position ? MF_BYPOSITION : 0, nullptr, nullptr, 0);
    // Checked before the old default is cleared, so a failed call changes nothing. An item of -1
    // means that no default is wanted.
    if (item != static_cast<UINT>(-1) && !target) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    for (auto& e : menu->items) e.state &= ~static_cast<UINT>(MF_DEFAULT);
    if (target) target->state |= MF_DEFAULT;
    return TRUE;
}

WINSIM_API UINT WINAPI GetMenuDefaultItem(HMENU handle, UINT by_position, UINT) {
    Menu* menu = MenuFromHandle(handle);
    if (!menu) return static_cast<UINT>(-1);
    for (size_t i = 0; i < menu->items.size(); ++i)
        if (menu->items[i].state & MF_DEFAULT) return by_position ? static_cast<UINT>(i) : menu->items[i].id;
    return static_cast<UINT>(-1);
}

// Writes only the fields selected by fMask and leaves the others as the caller had them.
static void FillInfo(const MenuEntry& e, LPMENUITEMINFOA info) {
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = e.type & ~static_cast<UINT>(MF_POPUP);
    if (info->fMask & MIIM_STATE) info->fState = e.state;
    if (info->fMask & MIIM_ID) info->wID = e.id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = e.submenu;
    if (info->fMask & MIIM_DATA) info->dwItemData = e.data;
    if (info->fMask & (MIIM_TYPE | MIIM_STRING)) {
        if (info->dwTypeData && info->cch > 0) {
            size_t n = std::min<size_t>(e.text.size(), info->cch - 1);
            std::memcpy(info->dwTypeData, e.text.data(), n);
            info->dwTypeData[n] = '\0';
        }
        // Reports the full length even when the copy was cut short or no buffer was given. For
        // "Open" it is 4, so the caller can ask once, provide 5 bytes and ask again.
        info->cch = static_cast<UINT>(e.text.size());
    }
}

// Changes only the fields selected by fMask, so it works both for a fresh entry and for updating
// an existing one.
static void ApplyInfo(MenuEntry& e, LPCMENUITEMINFOA info) {
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) e.type = info->fType;
    if (info->fMask & MIIM_STATE) e.state = info->fState;
    if (info->fMask & MIIM_ID) e.id = info->wID;
    if (info->fMask & MIIM_SUBMENU) e.submenu = info->hSubMenu;
    if (info->fMask & MIIM_DATA) e.data = info->dwItemData;
    // Tests the type as already updated above, so the type has to be applied first; text given
    // along with a separator type is ignored.
    if ((info->fMask & (MIIM_TYPE | MIIM_STRING)) && info->dwTypeData && !(e.type & MF_SEPARATOR))
        e.text = info->dwTypeData;
}

WINSIM_API BOOL WINAPI InsertMenuItemA(HMENU handle, UINT item, BOOL by_position, LPCMENUITEMINFOA info) {
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    HMENU owner = handle;
    int at = 0;
    Menu* menu = MenuFromHandle(handle);
    if (!menu) return Fail(ERROR_INVALID_MENU_HANDLE);
    if (by_position) at = item >= menu->items.size() ? static_cast<int>(menu->items.size()) : static_cast<int>(item);
    else if (!FindItem(handle, item, MF_BYCOMMAND, &owner, &at, 0)) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    // Fields not selected in the mask keep the entry's defaults: zero, null or empty.
    MenuEntry e;
    ApplyInfo(e, info);
    Menu* target = MenuFromHandle(owner);
    target->items.insert(target->items.begin() + at, std::move(e));
    return TRUE;
}

WINSIM_API BOOL WINAPI GetMenuItemInfoA(HMENU handle, UINT item, BOOL by_position, LPMENUITEMINFOA info) {
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    MenuEntry* e = FindItem(handle, item, by_position ? MF_BYPOSITION : 0, nullptr, nullptr, 0);
    if (!e) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    FillInfo(*e, info);
    return TRUE;
}

WINSIM_API BOOL WINAPI SetMenuItemInfoA(HMENU handle, UINT item, BOOL by_position, LPCMENUITEMINFOA info) {
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    MenuEntry* e = FindItem(handle, item, by_position ? MF_BYPOSITION : 0, nullptr, nullptr, 0);
    if (!e) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    ApplyInfo(*e, info);
    return TRUE;
}

}  // extern "C"
