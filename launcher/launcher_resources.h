// Resource identifiers of the launcher.
#pragma once

#define IDI_LAUNCHER 501        // the notification-area icon, loaded at 16 x 16
#define IDS_LAUNCHER_TIP 2060   // the icon's tip: the model name
#define IDS_LAUNCHER_EXIT 2061  // the exit item of the right-click menu
