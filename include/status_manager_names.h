// The names through which other deliverables find the status manager and the status window:
// registry keys and values, window classes and titles, window messages, named events and the
// remote status server's files.
#pragma once

#include <windows.h>

// Family key below HKEY_LOCAL_MACHINE; a printer's settings live under it + PrinterKeyName.
inline constexpr const char* kFamilyKey = "SOFTWARE\\Kavro\\ZQR4W\\";
// Under the family monitor key (kFamilyMonitorKey, ext_monitor_table.h): the hidden window's
// handle as 4 binary bytes; the per-request result DWORDs are named by share names beside it.
inline constexpr const char* kHiddenWindowValue = "LP Window handle";

// Per-printer sub-keys.
inline constexpr const char* kPswSubKey = "\\PSW";
inline constexpr const char* kOptionSubKey = "\\OPTION";
inline constexpr const char* kEmonSubKey = "\\EMON";

// "\PSW" values (REG_DWORD).
inline constexpr const char* kPswShowing = "Showing";
inline constexpr const char* kPswSoundMessage = "SoundMessage";
inline constexpr const char* kPswStatusSense = "StatusSense";
inline constexpr const char* kPswAlwaysOnTop = "AlwaysOnTop";
inline constexpr const char* kPswStartedBy = "Startedby";
inline constexpr const char* kPswIsQuitDuringPrinting = "IsQuitDuringPrinting";
inline constexpr const char* kPswTimeNotify = "TimeNotify";
inline constexpr const char* kPswSetFocus = "SetFocus";

// "\OPTION" values (REG_DWORD) with their defaults.
inline constexpr const char* kOptPollingMode = "PollingMode";
inline constexpr const char* kOptTcpip = "TCPIP";
inline constexpr const char* kOptPollingInterval1 = "PollingInterval1";
inline constexpr const char* kOptPollingInterval2 = "PollingInterval2";
inline constexpr const char* kOptMessageInterval = "MessageInterval";
inline constexpr const char* kOptOpeningRetry = "OpeningRetry";
inline constexpr const char* kOptRunningRetry = "RunningRetry";
inline constexpr const char* kOptRetryInterval = "RetryInterval";

// Device request result sub-keys and flags (one-byte REG_BINARY: 1 done, 0xFF failed).
inline constexpr const char* kDriverConfigKey = "\\Driver\\Config";
inline constexpr const char* kDriverBinInfoKey = "\\Driver\\BinInfo\\";  // + "%d" per source
inline constexpr const char* kDriverCalibrationKey = "\\Driver\\Calibration";
inline constexpr const char* kDriverCounterKey = "\\Driver\\Counter";
inline constexpr const char* kDriverServiceSettingsKey = "\\Driver\\Service Settings";
inline constexpr const char* kDriverFlashDataKey = "\\Driver\\FlashData";
inline constexpr const char* kDriverDevReqKey = "\\Driver\\DevReq";
inline constexpr const char* kFlagAcquired = "Acquired";
inline constexpr const char* kFlagWritten = "Written";
inline constexpr BYTE kFlagDone = 1;
inline constexpr BYTE kFlagFailed = 0xFF;

// The spooler side's hidden window.
inline constexpr const char* kSmWindowClass = "ZQR4WSMWindowClass";
inline constexpr const char* kSmWindowTitle = "ZQR4WSMWindow";
inline constexpr UINT kSmMsgStartRpcServer = 0x0400 + 100;  // WM_USER+100
inline constexpr UINT kSmMsgStopRpcServer = 0x0400 + 101;   // WM_USER+101

// The status window: class, title = printer name, and what the status manager sends it.
inline constexpr const char* kPswWindowClass = "PSWZQR4WWindowClass";
inline constexpr const char* kTaskbarWindowClass = "Shell_TrayWnd";
inline constexpr UINT kPswMsgPortClosed = 0x0400 + 2;  // WM_USER+2
inline constexpr UINT kPswMsgClose = 0x0400 + 3;       // WM_USER+3, wParam hidden window
inline constexpr UINT kPswMsgLaunchMode = 0x0400 + 4;  // WM_USER+4, wParam launch mode
inline constexpr ULONG_PTR kPswCopyStatus = 1;         // PrinterStatusRecord
inline constexpr ULONG_PTR kPswCopyShortStatus = 2;    // ShortStatus
inline constexpr ULONG_PTR kPswCopyNewName = 3;        // new printer name with its zero

// The status window program and its launch modes.
inline constexpr const char* kPswProgram = "\\ZQR4WSWA.EXE";
inline constexpr DWORD LAUNCH_MODE_NONE = 0;
inline constexpr DWORD LAUNCH_MODE_USER = 1;
inline constexpr DWORD LAUNCH_MODE_STATUS = 2;
inline constexpr DWORD LAUNCH_MODE_LAUNCHER = 3;

// The remote status server: shipped as .BIN, copied to .EXE, driven by three auto-reset events.
inline constexpr const char* kRpcServerShipped = "\\ZQR4WRPA.BIN";
inline constexpr const char* kRpcServerProgram = "\\ZQR4WRPA.EXE";
inline constexpr const char* kRpcEventStart = "ZQR4WSM_EVENT_RPC_START";
inline constexpr const char* kRpcEventStop = "ZQR4WSM_EVENT_RPC_STOP";
inline constexpr const char* kRpcEventTerminate = "ZQR4WSM_EVENT_RPC_TERMINATE";
inline constexpr const char* kRpcServerMutex = "ZQR4W-rpc-mutex";

// The spooler's registry (Windows 9x layout) and the LanMan shares.
inline constexpr const char* kSpoolerPrintersKey =
    "System\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr const char* kSpoolerDriversKey =
    "System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\";
inline constexpr const char* kLanManSharesKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan";
inline constexpr const char* kFamilyMonitorName = "ZQR4W Monitor";
inline constexpr DWORD kSpoolerPendingDeletion = 0x4;  // in a printer's "Status"

// Printer data value that makes the language monitor start watching a printer: + ":" + name.
inline constexpr const char* kGetStatusValue = "GetStatus";
