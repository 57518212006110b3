// The names through which other deliverables find the status window launcher: its
// single-instance mutex, its window class and the messages it takes.
#pragma once

#include <windows.h>

inline constexpr const char* kLauncherMutex = "ZQR4W-launch-mutex-name";
inline constexpr const char* kLauncherWindowClass = "ZQR4Wlaunch_notifyicon";
inline constexpr const char* kLauncherProgram = "ZQR4WLAA.EXE";

inline constexpr UINT kLauncherMsgQuit = 0x0400 + 3;       // WM_USER+3: the launcher ends
inline constexpr UINT kLauncherMsgReAddIcon = 0x0400 + 5;  // WM_USER+5: icon deleted and added
inline constexpr UINT kLauncherMsgIcon = 0x8000 + 100;     // WM_APP+100: the icon's mouse messages
inline constexpr UINT kLauncherIconId = 1001;
