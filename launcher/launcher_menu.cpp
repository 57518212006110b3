// The launcher's menus: the family's local printers as the spooler lists them, and the exit
// item. Each printer command is kept with the printer's own name, so the command opens the
// printer it was made for whatever its menu text looks like.
#include "launcher_internal.h"

#include <cstring>

#include "status_manager_names.h"

// Turns the spooler's local printers into a popup menu and maps a chosen command back to a printer
// name. BuildPrinterMenu drops the previous menu, reads the driver of each printer it can open and
// adds an item for those that IsFamilyDriver accepts; PrinterOfCommand later reads the table
// filled on the way. All state sits in the caller's LauncherMenu, which owns the menu handle and
// heap copies of the names. It must be zeroed before its first use, because building starts by
// freeing what it holds.
const char kFamilyDriverName[] = "Kavro QLM4820";
const char kFamilyMonitor[] = "ZQR4W Monitor";

namespace {

void* Allocate(SIZE_T bytes) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

void Release(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

LPSTR CopyText(LPCSTR text) {
    SIZE_T length = std::strlen(text);
    LPSTR copy = static_cast<LPSTR>(Allocate(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

BOOL NewMenu(LauncherMenu* menu) {
    FreeLauncherMenu(menu);
    menu->menu = CreatePopupMenu();
    return menu->menu != NULL;
}

// On FALSE the count is unchanged, so the table still matches the items already in the menu.
BOOL RememberPrinter(LauncherMenu* menu, LPCSTR printer) {
    // Capacity goes 0, 8, 16: the ninth printer finds 8 of 8 slots used. Only the pointers move to
    // the new array, so the old array is freed but not the names.
    if (menu->count == menu->capacity) {
        UINT capacity = menu->capacity ? menu->capacity * 2 : 8;
        LPSTR* grown = static_cast<LPSTR*>(Allocate(capacity * sizeof(LPSTR)));
        if (!grown) return FALSE;
        if (menu->printers) std::memcpy(grown, menu->printers, menu->count * sizeof(LPSTR));
        Release(menu->printers);
        menu->printers = grown;
        menu->capacity = capacity;
    }
    LPSTR copy = CopyText(printer);
    if (!copy) return FALSE;
    menu->printers[menu->count++] = copy;
    return TRUE;
}

void AddPrinterItem(LauncherMenu* menu, LPCSTR printer) {
    char text[kMenuTextSize];
    MakeMenuText(printer, text, sizeof text);
    // Taken before RememberPrinter raises the count, so it matches the slot the name will get:
    // with two printers stored, command 8002 and slot 2.
    UINT command = kFirstPrinterCommand + menu->count;
    UINT flags = MF_STRING | (IsStatusWindowClosing(printer) ? MF_GRAYED : 0);
    // When the append fails the name is taken back, so the next printer reuses the number and
    // commands stay without gaps.
    if (RememberPrinter(menu, printer) && !AppendMenuA(menu->menu, flags, command, text)) {
        --menu->count;
        Release(menu->printers[menu->count]);
    }
}

// The spooler's local printers at level 2 (a heap block), or NULL.
PRINTER_INFO_2A* LocalPrinters(DWORD* count) {
    DWORD needed = 0;
    *count = 0;
    // The call without a buffer is expected to fail and report the size; success here means there
    // is nothing to list.
    if (EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &needed, count) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return NULL;
    BYTE* list = static_cast<BYTE*>(Allocate(needed));
    if (list && EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, list, needed, &needed, count))
        return reinterpret_cast<PRINTER_INFO_2A*>(list);
    // Also reached when the list outgrew the buffer between the two calls; the zero count keeps
    // the caller's loop off the NULL list.
    Release(list);
    *count = 0;
    return NULL;
}

// The printer's driver at level 3 (a heap block), or NULL when it cannot be read.
DRIVER_INFO_3A* DriverOf(HANDLE printer) {
    DWORD needed = 0;
    if (GetPrinterDriverA(printer, NULL, 3, NULL, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return NULL;
    BYTE* info = static_cast<BYTE*>(Allocate(needed));
    if (info && GetPrinterDriverA(printer, NULL, 3, info, needed, &needed))
        return reinterpret_cast<DRIVER_INFO_3A*>(info);
    Release(info);
    return NULL;
}

}  // namespace

BOOL IsFamilyDriver(LPCSTR monitorName, LPCSTR driverName) {
    if (monitorName && *monitorName) return std::strcmp(monitorName, kFamilyMonitor) == 0;
    return driverName && std::strcmp(driverName, kFamilyDriverName) == 0;
}

void MakeMenuText(LPCSTR printer, LPSTR text, int size) {
    if (!text || size <= 0) return;
    int n = 0;
    for (LPCSTR p = printer ? printer : ""; *p;) {
        // A lead byte right before the terminator counts as one byte, so the copy never steps over
        // the end.
        int width = IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] ? 2 : 1;
        int needs = *p == '&' ? 2 : width;
        // One byte stays free for the terminator: for "AB&C" and size 4, n is 2 and "&" needs 2,
        // so the text ends as "AB".
        if (n + needs >= size) break;
        if (*p == '&') text[n++] = '&';
        for (int i = 0; i < width; ++i) text[n++] = *p++;
    }
    text[n] = '\0';
}

BOOL IsStatusWindowClosing(LPCSTR printer) {
    HWND window = FindWindowA(kPswWindowClass, printer);
    return window && GetWindowLongA(window, GWL_USERDATA) == 1;
}

void FreeLauncherMenu(LauncherMenu* menu) {
    if (menu->menu) DestroyMenu(menu->menu);
    for (UINT i = 0; i < menu->count; ++i) Release(menu->printers[i]);
    Release(menu->printers);
    // Zeroing makes a repeated call harmless and lets RememberPrinter start from an empty table.
    std::memset(menu, 0, sizeof *menu);
}

BOOL BuildPrinterMenu(LauncherMenu* menu) {
    if (!NewMenu(menu)) return FALSE;
    DWORD count = 0;
    PRINTER_INFO_2A* printers = LocalPrinters(&count);
    for (DWORD i = 0; i < count; ++i) {
        // Points into the listing's block, which therefore stays allocated until the loop is over.
        LPSTR name = printers[i].pPrinterName;
        HANDLE handle = NULL;
        if (!name || !OpenPrinterA(name, &handle, NULL)) continue;
        DRIVER_INFO_3A* driver = DriverOf(handle);
        if (!driver) {
            // The listing ends at a printer whose driver cannot be read.
            ClosePrinter(handle);
            break;
        }
        if (IsFamilyDriver(driver->pMonitorName, driver->pName)) AddPrinterItem(menu, name);
        Release(driver);
        ClosePrinter(handle);
    }
    Release(printers);
    return TRUE;
}

BOOL BuildExitMenu(LauncherMenu* menu, LPCSTR exitText) {
    // This also empties the printer table, so PrinterOfCommand finds nothing while the exit menu
    // is current.
    if (!NewMenu(menu)) return FALSE;
    return AppendMenuA(menu->menu, MF_STRING, kExitCommand, exitText);
}

LPCSTR PrinterOfCommand(const LauncherMenu* menu, UINT command) {
    if (command < kFirstPrinterCommand || command - kFirstPrinterCommand >= menu->count)
        return NULL;
    // The string still belongs to the menu and is gone after the next build or free.
    return menu->printers[command - kFirstPrinterCommand];
}
