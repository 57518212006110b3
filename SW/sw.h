// Internal declarations of the printer status window "ZQR4WSWA.EXE": its process-wide state
// and the functions that the files of the program call in each other. One file per concern:
//   sw_main.cpp       WinMain: start-up order, message loop, clean-up
//   sw_startup.cpp    command line, port, printer mutex, family driver, binding, relaunch,
//                     shutdown of the main window, settings menu rights
//   sw_window.cpp     the main window, its children and its window procedure, timers,
//                     context help, focus cycle
//   sw_intake.cpp     status intake (WM_COPYDATA 1, 2, 3), repeat test, show policy, flashing
//   sw_panes.cpp      picture, headline, icon and pages-printed panes, animation
//   sw_composer.cpp   the message box text
//   sw_commands.cpp   commands and their enabling, toolbar hosts
//   sw_jobs.cpp       job panel: own-job tests, port kind, the two job lists
//   sw_settings.cpp   per-printer "\PSW" values, visibility and state
//   sw_sounds.cpp     sound slots and events
//   sw_tools.cpp      hidden key sequences and tool plug-ins
//   sw_utils.cpp      heap functions under PictureLock, help, text formatting
//   sw_devreq.cpp     device requests
//   sw_dialogs.cpp    the dialog kit's shared pieces
//   sw_charts.cpp     the chart pack and chart printing
//   sw_pages.cpp      the page machinery of the printed pages, the progress popup
//   sw_status_rows.cpp the status page's rows
//   sw_status_print.cpp the status print and the network status print
//   sw_maintenance_prints.cpp calibration, chart prints, position adjustment
//   sw_numeric_field.cpp numeric fields of the service dialogs: keys, spins, checks
//   sw_service.cpp    service mode (160), service chart print, parts and drum counter resets
//   sw_service_settings.cpp the service settings dialogs of engine groups A, B, C, D and F
//   sw_maintenance_codes.cpp  the maintenance-code dialogs (155-158) and the log save settings
//   sw_service_print.cpp the service test print
//   sw_device_settings.cpp, sw_position_adjustment.cpp, sw_cassette_dialogs.cpp
//                     the device settings, cassette and reset dialogs
//   sw_tenths.cpp     numbers in tenths typed into edit fields
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>

#include "device_requests.h"
#include "printer_status_record.h"
#include "psw_display.h"
#include "short_status.h"
#include "status_record_reader.h"

// ---- names and identifiers ------------------------------------------------------------------

inline constexpr const char* kPswProgressBarClass = "ProgressBarWindowClass";
inline constexpr const char* kPresentationLibrary = "ZQR4WPMA.DLL";
inline constexpr const char* kStatusManagerLibrary = "ZQR4WSMA.DLL";
inline constexpr const char* kPrinterMutexPrefix = "ZQR4W_";
inline constexpr const char* kFamilyDriverMonitor = "ZQR4W Monitor";
inline constexpr const char* kFamilyDriverName = "Kavro QLM4820";

// The printer name buffer holds the longest name the spooler keeps (MAX_PATH with its zero);
// every copy into it is bounded.
inline constexpr size_t kPrinterNameMax = 260;
// The port: at most 79 characters and the zero.
inline constexpr size_t kPortMax = 80;
inline constexpr size_t kDocumentNameMax = 260;

// Child controls of the main window.
enum SwControlId {
    IDC_SW_TAB = 501,
    IDC_SW_MESSAGE = 502,
    IDC_SW_HEADLINE = 503,
    IDC_SW_PICTURE = 504,
    IDC_SW_STATUSBAR = 505,
    IDC_SW_MYJOBLIST = 507,
    IDC_SW_JOBLIST = 508,
    IDC_SW_JOBHOST = 510,
    IDC_SW_MYJOBHOST = 511,  // both my-job hosts carry 511
    IDC_SW_CONSUMABLESHOST = 512,
    IDC_SW_RECOVERYHOST = 513,
    IDC_SW_ICON = 514,
    IDC_SW_PROGRESS = 515,
    IDC_SW_JOBTEXT = 516,
};

// Timers of the main window.
enum SwTimerId {
    SW_TIMER_ANIMATION = 1,
    SW_TIMER_STATUS_RETRY = 5,
    SW_TIMER_AUTO_CLOSE = 8,
    SW_TIMER_KEY_SEQUENCE = 9,
    SW_TIMER_TOOL_RELEASE = 10,
    SW_TIMER_PAUSE_POPUP = 11,
    SW_TIMER_PORT_WATCH = 13,
};
inline constexpr UINT kStatusRetryMs = 3000;
inline constexpr UINT kAutoCloseMs = 5000;
inline constexpr UINT kPortWatchMs = 3000;
inline constexpr UINT kAnimationGapMs = 300;

// Messages the window gets from other processes (the status manager's names are in
// status_manager_names.h) and commands of the accelerators.
inline constexpr WPARAM kCopyDataQuitWParam = 1027;
inline constexpr UINT kToolClosedMessage = 0x811;
inline constexpr UINT IDM_SW_FOCUS_NEXT = 9010;
inline constexpr UINT IDM_SW_FOCUS_PREVIOUS = 9011;
inline constexpr UINT IDM_SW_ENVIRONMENT = 110;
inline constexpr UINT IDM_SW_C1_PAPER_FEED = 144;
// Commands of menu 50, the accelerators and the toolbars.
inline constexpr UINT IDM_SW_PAUSE = 100;
inline constexpr UINT IDM_SW_RESUME = 101;
inline constexpr UINT IDM_SW_TOOLBAR_102 = 102;
inline constexpr UINT IDM_SW_CANCEL = 103;
inline constexpr UINT IDM_SW_RESUME_AFTER_ERROR = 104;
inline constexpr UINT IDM_SW_REFRESH = 111;
inline constexpr UINT IDM_SW_CONSUMABLES = 112;
inline constexpr UINT IDM_SW_CLEANING = 121;
inline constexpr UINT IDM_SW_HELP_TOPICS = 170;
// Dialogs: the environment settings, and the information popup with its text.
inline constexpr DWORD IDD_SW_ENVIRONMENT = 120;
inline constexpr WORD IDD_SW_INFO_POPUP = 116;
inline constexpr int IDC_SW_INFO_TEXT = 1189;
inline constexpr UINT kPausePopupMs = 2000;
// Bits of dwOperationFlags that allow commands.
inline constexpr DWORD SW_OPERATION_RESUMABLE = 0x01;
inline constexpr DWORD SW_OPERATION_CONSUMABLES = 0x02;  // and the device settings
inline constexpr DWORD SW_OPERATION_PRINTS = 0x04;
inline constexpr DWORD SW_OPERATION_NETWORK_SETTINGS = 0x08;
inline constexpr DWORD SW_OPERATION_NETWORK_PRINT = 0x10;
inline constexpr DWORD SW_OPERATION_CALIBRATION = 0x20;
// Port kinds of GetPortKind.
inline constexpr DWORD SW_PORT_NETWORK_PATH = 0;
inline constexpr DWORD SW_PORT_LOCAL = 1;
inline constexpr DWORD SW_PORT_NETWORK_DEVICE = 2;
// The family configuration file of the version text, in the printer driver directory.
inline constexpr const char* kFamilyConfigFile = "ZQR4WINA.DAT";

// Resources of the program.
enum SwStringId {
    IDS_SW_PAGES_OF_TOTAL = 2001,  // "%d / %d ページ印刷終了"
    IDS_SW_PAGES_OF_ONE = 2002,    // "%d / 1 ページ印刷終了"
    IDS_SW_PAGES_MANY = 2003,      // "%d ページ印刷終了"
    IDS_SW_PAGES_ONE = 2004,
    IDS_SW_COLUMN_TITLE = 2017,
    IDS_SW_COLUMN_CONTENTS = 2018,
    IDS_SW_ROW_DOCUMENT = 2019,
    IDS_SW_ROW_USER = 2020,
    IDS_SW_ROW_COMPUTER = 2021,
    IDS_SW_ROW_STATE = 2024,
    IDS_SW_TAB_CURRENT = 2029,
    IDS_SW_TAB_MINE = 2031,
    IDS_SW_C1_PAPER_FEED = 2403,
    IDS_SW_JOB_PAUSED = 2110,      // "一時停止中です"
    IDS_SW_JOB_PRINTING = 2111,    // "印刷中です"
    IDS_SW_JOB_CANCELLING = 2112,  // "印刷中止中です"
    IDS_SW_PAPER_USER_DEFINED = 2222,
    IDS_SW_PAPER_GENERIC = 2232,  // "用紙": a size without a text
    IDS_SW_FEED_VERTICAL = 2300,
    IDS_SW_FEED_HORIZONTAL = 2301,
    IDS_SW_SOURCE_MANUAL = 2302,
    IDS_SW_SOURCE_CASSETTE1 = 2303,
    IDS_SW_SOURCE_CASSETTE2 = 2304,
    IDS_SW_SOURCE_CASSETTE3 = 2305,
    IDS_SW_SOURCE_CASSETTE4 = 2306,
    IDS_SW_COLOUR_YELLOW = 2307,
    IDS_SW_COLOUR_MAGENTA = 2308,
    IDS_SW_COLOUR_CYAN = 2309,
    IDS_SW_COLOUR_BLACK = 2310,
    IDS_SW_STATE_PRINTING_SENDING = 2500,  // "印刷中[送信中]"
    IDS_SW_STATE_PRINTING_SENT = 2501,
    IDS_SW_STATE_SENDING = 2502,
    IDS_SW_STATE_SENT = 2503,
    IDS_SW_STATE_WAITING = 2504,
    IDS_SW_BUSY_INITIALISING = 2510,
    IDS_SW_BUSY_CALIBRATING = 2511,
    IDS_SW_BUSY_SUPPLYING_TONER = 2512,
    IDS_SW_BUSY_LIFTING_PAPER = 2513,
    IDS_SW_BUSY_EJECTING_BLANK = 2514,
    IDS_SW_BUSY_FURTHER1 = 2515,
    IDS_SW_BUSY_FURTHER2 = 2516,
    IDS_SW_JAM_CASSETTE1 = 2701,
    IDS_SW_JAM_CASSETTE2 = 2702,
    IDS_SW_JAM_FRONT_COVER = 2703,
    IDS_SW_JAM_DUPLEX = 2704,
    IDS_SW_JAM_FURTHER2 = 2705,
    IDS_SW_JAM_FURTHER1 = 2709,
    IDS_SW_JAM_CASSETTE3 = 2710,
    IDS_SW_JAM_CASSETTE4 = 2711,
    IDS_SW_LIST_SEPARATOR = 6900,  // "、"
    IDS_SW_CLEANING_TITLE = 2127,   // "クリーニング"
    IDS_SW_CLEANING_TEXT = 2128,    // "クリーニングを実行します。"
    IDS_SW_CLEANING2_TITLE = 2157,  // "クリーニング2"
    IDS_SW_CLEANING2_TEXT = 2158,
    IDS_SW_DATE_INVALID = 6328,     // "日時データ無効"
    IDS_SW_TIME_INVALID = 6329,
    IDS_SW_TIME_SEPARATOR = 6903,   // ":"
    IDS_SW_TIME_PICTURE = 6904,     // "H%cmm"
};
inline constexpr WORD IDB_SW_PALETTE = 601;
inline constexpr const char* kSwAccelerators = "MAINACCEL";

// Help identifiers of the window's context help.
enum SwHelpId {
    HELP_SW_ICON = 3040,
    HELP_SW_HEADLINE = 3050,
    HELP_SW_PICTURE = 3070,
    HELP_SW_CONSUMABLES_REFRESH = 3075,
    HELP_SW_TAB_CURRENT = 3085,
    HELP_SW_TAB_MINE = 3090,
    HELP_SW_RECOVERY = 3095,
    HELP_SW_PROGRESS = 3110,
    HELP_SW_MYJOB_TOOLBAR = 3120,
    HELP_SW_JOB_LIST = 3130,
    HELP_SW_STATUSBAR = 3140,
    HELP_SW_CONSUMABLES = 3145,
    HELP_SW_JOB_TEXT = 3150,
    HELP_SW_JOB_TOOLBAR = 3160,
};

// Kinds of kept status (the last type).
inline constexpr DWORD SW_STATUS_NONE = 0;
inline constexpr DWORD SW_STATUS_RECORD = 1;
inline constexpr DWORD SW_STATUS_SHORT = 2;

// ---- bound entry points ---------------------------------------------------------------------

struct PswPrinterContext;  // the status manager's, opaque here

typedef BOOL(WINAPI* PFN_SmPsw_OpenPrinter)(HWND, LPSTR, LPSTR, PswPrinterContext**);
typedef BOOL(WINAPI* PFN_SmPsw_ClosePrinter)(PswPrinterContext*);
typedef BOOL(WINAPI* PFN_SmPsw_GetPrinterStatus)(PswPrinterContext*, BOOL);
typedef BOOL(WINAPI* PFN_SmPsw_JobRequest)(PswPrinterContext*, DWORD, DWORD);
typedef BOOL(WINAPI* PFN_SmPsw_DeviceRequest)(PswPrinterContext*, DWORD, LPVOID, DWORD, LPVOID,
                                              LPDWORD);
typedef BOOL(WINAPI* PFN_SmPsw_ChangePrinterName)(PswPrinterContext*, LPSTR);
typedef BOOL(WINAPI* PFN_SmPsw_Polling)(PswPrinterContext*);

typedef struct SwEntryPoints {
    PFN_PSM_GetPSWInfo GetPSWInfo;
    PFN_PSM_GetPSWDisplay GetPSWDisplay;
    PFN_PSM_CreateToolbar CreateToolbar;
    PFN_PSM_CreateToolbar CreateToolbar2;
    PFN_PSM_CreateToolbar CreateToolbar3;
    PFN_PSM_CreateToolbar CreateToolbar4;
    PFN_PSM_GetMenuHelpText GetMenuHelpText;
    PFN_PSM_GetToolTipText GetToolTipText;
    PFN_PSM_GetFileName GetFileName;
    PFN_SmPsw_OpenPrinter OpenPrinter;
    PFN_SmPsw_ClosePrinter ClosePrinter;
    PFN_SmPsw_GetPrinterStatus GetPrinterStatus;
    PFN_SmPsw_JobRequest JobRequest;
    PFN_SmPsw_DeviceRequest DeviceRequest;  // required, never called
    PFN_SmPsw_DeviceRequest DeviceRequest2;
    PFN_SmPsw_ChangePrinterName ChangePrinterName;
    PFN_SmPsw_Polling StartPolling;
    PFN_SmPsw_Polling StopPolling;
} SwEntryPoints;

// ---- process-wide state ---------------------------------------------------------------------

typedef struct SwGlobals {
    HINSTANCE hInstance;
    char printerName[kPrinterNameMax];  // "=D", the title and every registry key
    char windowTitle[kPrinterNameMax];
    char port[kPortMax];  // "=P", the status bar text
    DWORD launchMode;
    BOOL noActivate;  // "SetFocus" unreadable or 0: an automatic show never takes the focus
    HANDLE hPrinter;
    HANDLE hPrinterMutex;
    HMODULE hPresentation;
    HMODULE hStatusManager;
    SwEntryPoints psm;
    PswPrinterContext* context;  // from SmPsw_OpenPrinter; NULL when not open
    CRITICAL_SECTION pictureLock;
    BOOL pictureLockReady;
    BOOL relaunch;  // set by the port watch: the exit path starts a new copy
    int exitCode;

    // "\PSW" values read at window creation
    DWORD alwaysOnTop, showing, soundMessage, statusSense, useC1PaperFeed;
    DWORD timeNotify;  // what the printer was last told by job request 0x812

    // the main window and its children
    HWND hMain, hIcon, hHeadline, hMessage, hPicture, hTab, hJobList, hMyJobList;
    HWND hJobHost, hMyJobHost, hMyJobHost2, hConsumablesHost, hRecoveryHost;
    HWND hProgress, hJobText, hStatusBar;
    HWND hJobToolbar, hMyJobToolbar, hMyJobToolbar2, hConsumablesToolbar, hRecoveryToolbar;
    HMENU hMenu;
    HACCEL hAccel;
    HIMAGELIST hJobImages, hMyJobImages;
    PSWInfo info;
    PSWDisplay display;
    BOOL closing;     // set before every DestroyWindow; status messages are ignored
    BOOL touched;     // the user has acted: auto-close never arms again
    BOOL shownOnce;   // an error has shown the window once
    BOOL autoClose;   // timer 8 runs
    BOOL retryTimer;  // timer 5 runs
    BOOL toolTimer;   // timer 10 runs
    BOOL flashing;

    // status intake
    BYTE* record;  // kept PrinterStatusRecord (validated), recordSize bytes
    DWORD recordSize;
    ShortStatus* shortStatus;
    DWORD lastType;  // SW_STATUS_*
    DWORD lastSize;
    BOOL force;  // the next status is never a repeat
    DWORD previousCode, previousJobStatus, previousJobFlags;
    DWORD previousJobId;  // the job id of the replaced record, for "DISPSTATUS"
    BYTE* previousJobs;  // previousJobCount x 64 bytes
    DWORD previousJobCount;
    DWORD previousDisplayCode;
    DWORD paperMask;  // from the device configuration, for PSM_GetPSWDisplay
    BOOL networkStatus, networkDevice;
    BOOL addPaperPRC;
    char documentName[kDocumentNameMax];
    const BYTE* jobList;  // the kept record's Jobs entries, or NULL
    DWORD jobCount;
    const char* pendingSound;  // event to play after the intake, or NULL

    // panes
    HDC backDC;
    HBITMAP backBitmap;
    HGDIOBJ backOld;
    WORD cachedPicture;
    DWORD cachedKind;
    BOOL cacheValid;
    LONG pictureWidth, pictureHeight;
    HPALETTE palette;
    BOOL animating;
    DWORD frameIndex;                    // 1-based
    BOOL frameShown;                     // FALSE: the gap before frame 1 returns
    DWORD totalPages, printedPages;
    DWORD waveDevices;

    // original procedures of the subclassed children
    WNDPROC iconProc, headlineProc, messageProc, pictureProc;
} SwGlobals;

extern SwGlobals g_sw;

// ---- start-up (sw_startup.cpp) --------------------------------------------------------------

// The parse results.
inline constexpr WORD SW_PARSE_FAILED = 0;
inline constexpr WORD SW_PARSE_COMPLETE = 1;
inline constexpr WORD SW_PARSE_STOP = 3;

// Parses a command line into the printer name, the port and LaunchMode of g_sw; "=P" absent
// asks the spooler (DerivePortPath).
WORD ParseCommandLine(LPCSTR commandLine);
BOOL DerivePortPath(LPCSTR printerName);
BOOL AcquirePrinterMutex();
void ReleasePrinterMutex();
// "ZQR4W_" + name with every "\" (double-byte aware) turned into "_", bounded to size.
void BuildPrinterMutexName(LPCSTR printerName, LPSTR out, size_t size);
BOOL IsFamilyDriver(const DRIVER_INFO_3A* driver);
BOOL BindModules();
void UnbindModules();
void RelaunchStatusWindow();
void ShutdownMainWindow(HWND window);
void UpdateSettingsMenuRights(LPCSTR printerName);
// Appends text at out[at] with every "\\" (double-byte aware) as replacement, bounded to size and
// never cutting a character; returns the new end.
size_t AppendWithBackslashAs(LPSTR out, size_t size, size_t at, LPCSTR text, char replacement);
// Bounded copy into a fixed buffer (always terminated).
void CopyText(LPSTR out, size_t size, LPCSTR text);

// ---- main window (sw_window.cpp) ------------------------------------------------------------

BOOL RegisterWindowClasses();
HWND CreateMainWindow();
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Stops timer 8 and remembers the user's touch for good.
void CancelAutoClose();
// Hide, save visibility and state, mark closing and destroy; stopPolling for WM_CLOSE.
void CloseMainWindow(HWND hwnd, BOOL stopPolling);
// Shows with SW_SHOWNA when NoActivate, else SW_SHOW.
void ShowControl(HWND control);
// The tab-0 or tab-1 controls shown and the others hidden.
void ShowTabControls(int tab);
int CurrentTab();
// Window clamps of CreateMainWindow: the left and top inside the work area.
void ClampWindowPosition(LONG* left, LONG* top, LONG width, LONG height, const RECT& work);
// The help identifier of a point (client co-ordinates of the main window) from the layout's
// rectangles; 0 when the point is over none.
// tabHeader: the tab header under the point, -1 none.
DWORD ContextHelpIdAt(const PSWInfo& info, int tab, POINT client, int tabHeader);
// Help file path: system directory + "\" + PSM_GetFileName(2).
BOOL HelpFilePath(LPSTR out, size_t size);

// ---- status intake (sw_intake.cpp) ----------------------------------------------------------

void OnStatusCopyData(HWND window, const COPYDATASTRUCT* copy);
// The sound event of a new status (kept as g_sw.record): the job of the current tab against
// its previous state, else the display's own event when the display code changed; NULL for none.
const char* ChooseSoundEvent(const PrinterStatusRecord* record, BOOL displayChanged);
BOOL IsStatusChanged(const void* data, DWORD type, DWORD size);
BOOL IsSameStatus(const BYTE* record, DWORD size);
BOOL IsErrorStatus(DWORD code);
BOOL IsAttentionStatus(DWORD code);
BOOL IsTonerLow(const PrinterStatusRecord& record);
// The kept record as a checked view, or nothing.
std::optional<PrinterStatusRecordView> KeptRecord();
// Frees the kept record (WM_USER+2, destruction) so that every reader sees "no record".
void FreeKeptRecord();
void FreeKeptStatus();
// Show window: normal; restored and foreground when minimised and the printing job is mine.
void ShowStatusWindow(HWND window);
void FlashStatusWindow(HWND window, BOOL start);
// Fills g_sw.display for the kept status (or none) with the presentation library.
BOOL FillDisplay(const void* status, DWORD mode);
void RefreshPanes();

// ---- panes (sw_panes.cpp) -------------------------------------------------------------------

// One band of the gradient: colour of band k (1 to 40) of a kind.
COLORREF GradientBandColour(DWORD kind, int band);
void FillPictureGradient(HDC dc, int left, int top, int right, int bottom, DWORD kind);
int DrawKeyedBitmap(HDC dc, HRSRC resource, int x, int y, int width, int height);
BOOL DrawKeyedImage(HDC dc, WORD bitmapId, const PAINTSTRUCT* paint, COLORREF key);
void PaintPrinterPicture(HWND pane);
// The picture pane's drawing on a DC of the pane's client size: the back buffer (built again
// for a new picture or kind), then the current animation frame on top.
void DrawPicturePane(HDC dc, int width, int height);
void PaintHeadline(HWND pane);
void PaintIconPane(HWND pane);
LRESULT CALLBACK ProgressBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PicturePaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK HeadlinePaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK IconPaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MessageBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The pages-printed text (strings 2001-2004) of printed and total pages.
BOOL ProgressText(DWORD printed, DWORD total, LPSTR out, size_t size);
// Width of the filled part: printed x width / total, 0 with no total, width at most.
LONG ProgressFillWidth(DWORD printed, DWORD total, LONG width);
// Builds the palette from bitmap 601 of the program.
HPALETTE BuildPalette(HINSTANCE instance);
void DiscardPictureCache();
void StartAnimation(HWND window);
void StopAnimation(HWND window);
// The next step of the animation; the time until the one after it, 0 when it has stopped.
UINT OnAnimationTimer(HWND window);

// ---- message composer (sw_composer.cpp) -----------------------------------------------------

// Rebuilds the message text from the display's detail lines and sets it into the message box.
void ComposeStatusMessage();
// The paper size text of a line string id (6700-6704: a slot; others the current paper).
BOOL PaperSizeText(DWORD lineStringId, LPSTR out, size_t size);
// A paper prompt line filled with the source, size and feed direction.
BOOL PaperPromptText(LPSTR out, size_t size, LPCSTR templateText, DWORD lineStringId);
BOOL FeedDirectionText(LPSTR out, size_t size);
int AppendColourName(DWORD value, DWORD mask, UINT colourString, LPSTR out, size_t size);
// The message text and the formatted detail line, each with its zero; a paper insert of at
// most 129 characters.
inline constexpr size_t kMessageTextSize = 4160;
inline constexpr size_t kLineTextSize = 1040;
inline constexpr size_t kPaperInsertSize = 130;
// The message text of a display's detail lines into message (size bytes with the zero);
// dispStatus nonzero puts the diagnostic lines first. FALSE when the detail list cannot be read.
BOOL BuildStatusMessage(const PSWDisplay* display, DWORD dispStatus, LPSTR message, size_t size);
// Appends as much of text as fits with the zero, never splitting a double-byte character;
// FALSE when something was cut.
BOOL AppendText(LPSTR buffer, size_t size, LPCSTR text);
// Copies at most maxLength bytes of text (and what fits in size with the zero) without
// splitting a double-byte character; FALSE when something was cut.
BOOL CopyTextCut(LPSTR out, size_t size, LPCSTR text, size_t maxLength);

// ---- commands (sw_commands.cpp) -------------------------------------------------------------

void OnCommand(HWND window, UINT command);
// A job request to the printer; FALSE when the printer is not open.
BOOL SendJobRequest(DWORD code, DWORD parameter);
// Job menu items and toolbar buttons always, the other menu items when withMenu; returns the
// current tab.
int UpdateCommandState(BOOL withMenu);
// Subclasses a toolbar host (command forwarding, tooltips).
void InstallToolbarHost(HWND host);
// The three states of a command's button.
inline constexpr DWORD SW_BUTTON_UNAVAILABLE = 0;
inline constexpr DWORD SW_BUTTON_ENABLED = 1;
inline constexpr DWORD SW_BUTTON_PRESSED = 2;
// The state of command 100, 101, 103, 104 or 112 for a job on the current tab (or none), the
// kept record (or none) and whether the printing job is this user's.
DWORD CommandButtonState(UINT command, const JobItem* tabJob, const PrinterStatusRecord* record,
                         BOOL printingJobMine);
// A state as a menu item's (MF_ENABLED or MF_GRAYED) or a toolbar button's (TBSTATE_*) value.
DWORD ButtonStateValue(DWORD state, BOOL menuMode);
DWORD GetButtonState(UINT command, BOOL menuMode);
// The job menu items 100, 101, 103 and 104 on a tab.
DWORD JobMenuItemState(UINT item, int tab, BOOL haveRecord, DWORD buttonState);
// Whether one of the other menu items is available; items without a rule always are.
BOOL MenuItemAvailable(UINT item, const PrinterStatusRecord* record, DWORD portKind, BOOL tabJob);
BOOL IsMenuItemRuled(UINT item);
// The parameter of a pause (0x801), resume (0x802) or cancel (0x800) request; FALSE: none is
// sent (no record, no own job, or an empty list on the sharing computer).
BOOL JobCommandParameter(DWORD code, const PrinterStatusRecordView* record, BOOL servedShared,
                         DWORD* parameter);
BOOL PauseJob();
BOOL ResumeJob();
BOOL CancelJob();
// The cleaning confirmation; OK sends job request 0x805 with the operation.
BOOL ConfirmCleaning(HWND window, UINT titleId, UINT textId, DWORD operation);
// The dialog of a command, 0 when it opens none.
DWORD CommandDialogId(UINT command);
// TTN_NEEDTEXT of a toolbar: the presentation library's string of the command.
BOOL ToolTipTextOf(NMHDR* header);
// A command of a toolbar, from its host.
void OnToolbarCommand(HWND host, UINT command);

// ---- job panel (sw_jobs.cpp) ----------------------------------------------------------------

// The job of the current tab, or NULL.
const JobItem* GetCurrentJob();
DWORD IsPrintingJobMine();
DWORD FindOwnJob();
int IsOwnJobUser(LPCSTR user, LPCSTR computer);
int IsOwnJobComputer(LPCSTR computer);
BOOL IsLocalAddress(LPCSTR address);
BOOL IsServedSharedPrinter();
// 0 network path, 1 local port, 2 network device.
DWORD GetPortKind();
void ShowJobState();
// The decisions of the panel over a given record: the own-job tab's index (the count when
// none), the job of a tab, and the values of the current-job (3) or own-job (4) rows.
DWORD OwnJobIndexOf(const PrinterStatusRecordView& record, BOOL servedShared);
BOOL TabJobOf(const PrinterStatusRecordView* record, int tab, BOOL servedShared, JobEntry* out);
void JobListValues(const PrinterStatusRecordView* record, BOOL ownJob, BOOL servedShared,
                   std::string values[4]);
// The own-job state text (strings 2500-2504) of a job status and flags; empty when none fits.
BOOL JobStateText(DWORD jobStatus, DWORD flags, LPSTR out, size_t size);
// The string of text 516 for a job (2110, 2111, 2112), 0 for an empty text.
UINT JobActivityStringId(const JobItem* job);
BOOL IsDirectPortName(LPCSTR port);
DWORD PortKindOf(LPCSTR port, LPCSTR printer, BOOL networkDevice);
// Columns "タイトル" and "内容" and the empty rows (three, or four for the own-job list), the
// list's procedure (row filling, characters to the main window, clicks cancel auto-close).
void SetupJobList(HWND list, BOOL ownJob);

// ---- window settings (sw_settings.cpp) ------------------------------------------------------

BOOL ReadPswDword(HKEY root, LPCSTR printerName, LPCSTR valueName, DWORD* value, DWORD fallback);
BOOL WritePswDword(HKEY root, LPCSTR printerName, LPCSTR valueName, DWORD value);
// The key of a printer's values: "Software\Kavro\ZQR4W\" + name with "\" as "," + sub-key.
void PswKeyName(LPCSTR printerName, LPCSTR subKey, LPSTR out, size_t size);
void SaveWindowVisibility(HWND window);
void SaveWindowState(HWND window);

// ---- sounds (sw_sounds.cpp) -----------------------------------------------------------------

BOOL LoadSoundSlots();
void FreeSoundSlots();
// Decides whether the pending event plays; clears it.
void CheckSoundEvent(DWORD previousCode);
// Event classes of the sound slots.
inline constexpr DWORD SW_SOUND_JOB = 0;
inline constexpr DWORD SW_SOUND_ERROR = 1;
inline constexpr DWORD kSoundSlotCount = 4;
// SND_FILENAME | SND_NOWAIT | SND_NOSTOP.
inline constexpr DWORD kSoundFlags = 0x22010;
typedef struct SoundSlot {
    DWORD eventClass;
    char* name;  // heap copies, each with its zero
    char* path;
} SoundSlot;
typedef struct SoundSlots {
    SoundSlot slot[kSoundSlotCount];
    DWORD count;
    BOOL loaded;
} SoundSlots;
// Fills the slots from the "SOUND" key (at most four); FALSE when the key does not open.
BOOL ReadSoundSlots(SoundSlots* slots);
void ReleaseSoundSlots(SoundSlots* slots);
// Plays an event's wave file by "SoundMessage"; a busy device gets the retry thread. 1.
BOOL PlaySoundEvent(const SoundSlots* slots, LPCSTR event, DWORD flags);
DWORD WINAPI SoundRetryThread(LPVOID atom);
// Whether the pending event plays, for the kept record (or none), a job on the current tab,
// the display code and the previous display code.
BOOL SoundEventPlays(const PrinterStatusRecord* record, BOOL tabJob, DWORD displayCode,
                     DWORD previousCode);

// ---- hidden keys and tools (sw_tools.cpp) ---------------------------------------------------

// Rows of the hidden key sequences, and the commands of the hidden items.
enum SwHiddenRow { SW_HIDDEN_SERVICE = 0, SW_HIDDEN_SPECIAL = 1, SW_HIDDEN_TOOLS = 2, kHiddenRowCount = 4 };
inline constexpr UINT IDM_SW_SPECIAL_MODE = 180;
inline constexpr UINT IDM_SW_SERVICE_MODE = 181;
inline constexpr UINT IDS_SW_SERVICE_MODE_ITEM = 2400;  // "サービスモード(&V)..."
inline constexpr UINT IDS_SW_TOOLS_ITEM = 2401;         // "ツール(&T)"
inline constexpr UINT IDS_SW_SPECIAL_MODE_ITEM = 2402;  // "特殊管理モード(&A)..."
inline constexpr UINT IDS_SW_MAINTENANCE_TITLE = 2115;
inline constexpr UINT IDS_SW_MAINTENANCE_NO_MODE = 2116;
inline constexpr int kOptionsMenuIndex = 1;
inline constexpr UINT kHiddenBasePosition = 5;  // before the Options menu's last separator
inline constexpr UINT kKeySequenceMs = 5000;
inline constexpr UINT kToolReleaseMs = 500;
inline constexpr UINT kFirstMenuCommand = 100;
inline constexpr DWORD kToolTextMax = 520;     // "MenuName" and "Path", with the zero
inline constexpr DWORD kToolKeyNameMax = 64;
inline constexpr const char* kToolsKey = "Software\\Kavro\\ZQR4W\\TOOL";
inline constexpr const char* kToolEntryName = "ToolMain";
// The family's maintenance codes, one text value per special management dialog.
inline constexpr const char* kMaintenanceKey = "Software\\Kavro\\ZQR4W\\Maintenance";
inline constexpr DWORD kMaintenanceCodeMax = 4;
inline constexpr DWORD IDD_SW_MAINTENANCE_CODE = 150;
inline constexpr int IDC_SW_MAINTENANCE_CODE = 1204;
inline constexpr DWORD IDD_SW_LOG_SAVE = 151;
inline constexpr DWORD IDD_SW_CUSTOM_CASSETTE = 155;
inline constexpr DWORD IDD_SW_WARNING_DISPLAY_2 = 156;
inline constexpr DWORD IDD_SW_TONER_CONSUMPTION = 157;
inline constexpr DWORD IDD_SW_IMAGE_DENSITY = 158;
inline constexpr DWORD IDD_SW_SERVICE_MODE = 160;

// Message handlers of the main window.
void OnHiddenKey(HWND window, UINT character);
void OnKeySequenceTimer(HWND window);
void OnToolClosed(HWND window, HWND tool);
void OnToolReleaseTimer(HWND window);
// At window destruction: closed tools whose window is gone are unloaded, the rest stay.
void ReleaseTools();
// Commands 180, 181 and those of the Tools entries; FALSE for any other command.
BOOL OnHiddenCommand(HWND window, UINT command);

BOOL InsertHiddenMenuItem(HWND window, int row);
// The Options menu position of a row's inserted item (0: absent); the Tools popup or NULL.
UINT HiddenItemPosition(int row);
HMENU ToolsMenu();
BOOL BuildToolsMenu();
BOOL AddToolMenuEntry(LPCSTR text, LPCSTR path, UINT commandId);
int FindMenuItemByText(HMENU menu, LPCSTR text);
BOOL LaunchTool(HWND window, UINT command);
BOOL MarkToolClosed(HWND tool);
void ReleaseClosedTools();
BOOL ToolsWaitingRelease();
void FreeToolMenuEntries();
void FreeToolEntries();
void RemoveServiceModeItem(HWND window);
void RemoveSpecialModeItem(HWND window);
void RemoveToolsMenu(HWND window);
INT_PTR CALLBACK MaintenanceCodeDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RunMaintenanceCode(HWND window);

// ---- utilities (sw_utils.cpp) ---------------------------------------------------------------

LPVOID StatusAlloc(SIZE_T size);
BOOL StatusFree(LPVOID block);
BOOL ShowHelp(HWND window, UINT command, ULONG_PTR data);
// FormatMessageA with "%1!s!" inserts into out, cut to size - 1 characters.
BOOL FormatTemplate(LPCSTR templateText, LPSTR out, DWORD size, const char* const* arguments);
// "AboutDLGVersion" of the family configuration file, "0.00" without it; cut to size.
BOOL GetAboutVersion(LPSTR out, size_t size);
// The same from the family configuration file in a directory (none or empty: "0.00").
BOOL AboutVersionIn(LPCSTR directory, LPSTR out, size_t size);
char LocaleDecimalPoint();
// value x 10 rounded half away from zero, as "n.d" with the locale's decimal point.
BOOL FormatTenths(LPSTR out, size_t size, double value);
BOOL IsHalfWidthText(LPCSTR text);
// The time separator: the locale's (localeSeparator, NULL when it does not read) when
// half-width, else string 6903, else ":".
char TimeSeparatorOf(LPCSTR localeSeparator);
char TimeSeparator();
void TimeFormatPicture(LPSTR out, size_t size);
int FormatTime(const SYSTEMTIME* time, LPSTR out, int size);
// Short date, a blank and the time; a time whose month is 0 gives the invalid-date text.
BOOL FormatDateTime(const SYSTEMTIME* time, LPSTR out, size_t size);
void NoOperation(LPVOID any);
DWORD NoParameter();

// ---- device requests (sw_devreq.cpp, sw_devreq_groups.cpp) ----------------------------------

BOOL ReadDeviceConfig(DeviceConfigRecord* record);
// Clears a buffer in a way the compiler keeps (a password or code must not stay in memory).
void WipeBytes(void* buffer, size_t size);
// The paper mask of a cassette count.
DWORD PaperMaskOf(DWORD cassettes);
// The other request functions.
#include "sw_devreq.h"

// ---- chart pack and chart printing (sw_charts.cpp) ------------------------------------------

#include "sw_charts.h"

// ---- page machinery of the printed pages (sw_pages.cpp) ---------------------------------------

#include "sw_pages.h"

// ---- prints and maintenance operations (sw_status_print.cpp, sw_maintenance_prints.cpp) ------

#include "sw_prints.h"

// ---- dialog kit (sw_dialogs.cpp) ------------------------------------------------------------

BOOL ReadAddPaperPRC();
// Runs a dialog by identifier; TRUE when the identifier is unknown and no dialog ran.
BOOL RunDialog(HINSTANCE instance, HWND parent, DWORD dialogId, LPARAM parameter);
BOOL CentreDialog(HWND parent, HWND dialog);
// The extent of a text in a window's font, nothing drawn.
BOOL MeasureText(HWND window, LPCSTR text, RECT* rectangle);
INT_PTR CALLBACK ShowInfoPopup(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The modeless information popup (dialog 116), opened once; closed by timer 11.
HWND OpenInfoPopup(HWND owner);
void CloseInfoPopup();
// The rest of the kit.
#include "sw_dialog_kit.h"
#include "sw_env_net.h"

// ---- device settings dialogs (sw_device_settings.cpp, sw_position_adjustment.cpp,
// sw_cassette_dialogs.cpp) ---------------------------------------------------------------------

#include "sw_device_settings.h"

// ---- service and special management dialogs, service test print --------------------------------

#include "sw_service.h"
