// The status window launcher ZQR4WLAA: one notification-area icon whose left-click menu lists
// the family's local printers and opens the chosen printer's status window, and whose
// right-click menu ends the launcher.
#pragma once

#include <windows.h>

// Commands of the two menus: the printers from 8000 on in the order of listing, and the exit.
const UINT kFirstPrinterCommand = 8000;
const UINT kExitCommand = 9000;

// A menu item's text holds at most 259 characters.
const int kMenuTextSize = 260;

// The family's driver and language monitor, as the driver information names them.
extern const char kFamilyDriverName[];
extern const char kFamilyMonitor[];

// The popup menu shown last and the printer behind each of its printer commands: command
// kFirstPrinterCommand + i opens printers[i]. The names are the spooler's, whole; the menu
// shows them with every "&" doubled, cut when too long.
struct LauncherMenu {
    HMENU menu;
    LPSTR* printers;
    UINT count;
    UINT capacity;
};

// A printer belongs to the family by its driver's monitor, or by the driver's name when the
// driver names no monitor; both compared exactly.
BOOL IsFamilyDriver(LPCSTR monitorName, LPCSTR driverName);

// The menu text of a printer name: every "&" doubled, double-byte characters whole, cut to
// fit `size` bytes with its terminating zero (never inside a character or a doubled "&").
void MakeMenuText(LPCSTR printer, LPSTR text, int size);

// True while a status window of the printer exists and says it is closing (GWL_USERDATA 1).
BOOL IsStatusWindowClosing(LPCSTR printer);

// Destroys the menu and forgets its printers.
void FreeLauncherMenu(LauncherMenu* menu);

// Makes a new popup menu (after freeing the previous one) with an item per family printer
// of the local spooler; with no printer the menu is empty. FALSE when no menu could be made.
BOOL BuildPrinterMenu(LauncherMenu* menu);

// Makes a new popup menu with the exit item alone.
BOOL BuildExitMenu(LauncherMenu* menu, LPCSTR exitText);

// The printer a command of the current menu names, or NULL.
LPCSTR PrinterOfCommand(const LauncherMenu* menu, UINT command);

// Asks the status manager to show the printer's status window (started with launch mode 3
// when none runs); binds the status manager on first use. FALSE when it cannot be bound or
// the printer cannot be opened.
BOOL ShowStatusWindow(LPCSTR printer);

// Frees the status manager when this process loaded it.
void UnbindStatusManager();
