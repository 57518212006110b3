// The device settings dialogs of the status window (included by sw.h): sleep (141), calibration
// timer (142), warning display (143), job cancel key (148), print position adjustment (149),
// cassettes (147), special cassette (152), parts counter reset (154), consumables information
// reset (153) and small paper processing (146). Each reads the printer's values when it opens,
// writes them on OK and nothing on Cancel; templates and texts are in res/device_settings.rc.
#pragma once

#include "sw_tenths.h"

inline constexpr DWORD IDD_SW_SLEEP = 141;
inline constexpr DWORD IDD_SW_CALIBRATION_TIMER = 142;
inline constexpr DWORD IDD_SW_WARNING_DISPLAY = 143;
inline constexpr DWORD IDD_SW_JOB_CANCEL_KEY = 148;
inline constexpr DWORD IDD_SW_PRINT_POSITION = 149;
inline constexpr DWORD IDD_SW_CASSETTES = 147;
inline constexpr DWORD IDD_SW_SPECIAL_CASSETTE = 152;
inline constexpr DWORD IDD_SW_PARTS_COUNTER_RESET = 154;
inline constexpr DWORD IDD_SW_CONSUMABLES_RESET = 153;
inline constexpr DWORD IDD_SW_SMALL_PAPER = 146;

// The help button of dialogs 141, 142, 147 and 148; the others name their own.
inline constexpr int IDC_SW_DIALOG_HELP = 3;

// Sleep (141).
inline constexpr int IDC_SW_SLEEP_USE = 1127;
inline constexpr int IDC_SW_SLEEP_LABEL = 1128;
inline constexpr int IDC_SW_SLEEP_TIME = 1129;
inline constexpr int IDC_SW_SLEEP_UNIT = 1130;
// Calibration timer (142).
inline constexpr int IDC_SW_CALIBRATION_USE = 1209;
inline constexpr int IDC_SW_CALIBRATION_LABEL = 1247;
inline constexpr int IDC_SW_CALIBRATION_TIME = 1233;
// Warning display (143): checked = the warning is shown (its bit clear).
inline constexpr int IDC_SW_WARN_TONER = 1195;
inline constexpr int IDC_SW_WARN_DRUM = 1201;
inline constexpr int IDC_SW_WARN_WASTE_TONER = 1202;
inline constexpr int IDC_SW_WARN_FUSER = 1203;
inline constexpr int IDC_SW_WARN_HELP = 1250;
// Job cancel key (148).
inline constexpr int IDC_SW_CANCEL_KEY_ERROR = 1314;
inline constexpr int IDC_SW_CANCEL_KEY_PRINTING = 1315;
// Position adjustment (149): per row label, edit, spin and range label.
inline constexpr int IDC_SW_POSITION_HELP = 1342;
inline constexpr DWORD kPositionRows = 6;
typedef struct PositionRowIds {
    int label, edit, spin, range;
} PositionRowIds;
// Manual tray, cassettes 1 to 4 and the duplex unit, in the record's order.
extern const PositionRowIds kPositionRowIds[kPositionRows];
inline constexpr LONG kPositionMin = -100;
inline constexpr LONG kPositionMax = 100;
inline constexpr int kPositionTextLimit = 5;
inline constexpr UINT IDS_SW_POSITION_TITLE = 2159;  // "警告"
inline constexpr UINT IDS_SW_POSITION_RANGE = 2160;  // "範囲内の数値を入力してください。"

// Cassettes (147): automatic selection check boxes of cassettes 1-4 and the feed direction
// radio pairs (vertical, horizontal) of cassettes 2-4.
inline constexpr int IDC_SW_CASSETTE1_AUTO = 1219;
inline constexpr int IDC_SW_CASSETTE2_AUTO = 1220;
inline constexpr int IDC_SW_CASSETTE3_AUTO = 1391;
inline constexpr int IDC_SW_CASSETTE4_AUTO = 1392;
inline constexpr int IDC_SW_CASSETTE2_VERTICAL = 1223;
inline constexpr int IDC_SW_CASSETTE2_HORIZONTAL = 1224;
inline constexpr int IDC_SW_CASSETTE3_VERTICAL = 1396;
inline constexpr int IDC_SW_CASSETTE3_HORIZONTAL = 1397;
inline constexpr int IDC_SW_CASSETTE4_VERTICAL = 1408;
inline constexpr int IDC_SW_CASSETTE4_HORIZONTAL = 1409;
// Special cassette (152): cassette 1's feed direction.
inline constexpr int IDC_SW_CASSETTE1_VERTICAL = 1264;
inline constexpr int IDC_SW_CASSETTE1_HORIZONTAL = 1265;
// Parts counter reset (154).
inline constexpr int IDC_SW_RESET_FUSER = 1413;
inline constexpr int IDC_SW_PARTS_RESET_HELP = 1414;
// The question before a counter reset: Yes or No, No first; TRUE for Yes.
BOOL ConfirmReset(HWND dialog, UINT titleId, UINT textId);
inline constexpr UINT IDS_SW_PARTS_RESET_TITLE = 1415;  // "部品カウンタリセット"
inline constexpr UINT IDS_SW_PARTS_RESET_ASK = 1416;
// Consumables information reset (153).
inline constexpr int IDC_SW_RESET_BLACK = 1417;
inline constexpr int IDC_SW_RESET_YELLOW = 1418;
inline constexpr int IDC_SW_RESET_MAGENTA = 1419;
inline constexpr int IDC_SW_RESET_CYAN = 1420;
inline constexpr int IDC_SW_CONSUMABLES_RESET_HELP = 1423;
inline constexpr UINT IDS_SW_CONSUMABLES_RESET_TITLE = 1421;  // "消耗品情報リセット"
inline constexpr UINT IDS_SW_CONSUMABLES_RESET_ASK = 1422;
// Small paper processing (146).
inline constexpr int IDC_SW_SMALL_PAPER_1 = 1425;
inline constexpr int IDC_SW_SMALL_PAPER_2 = 1429;
inline constexpr int IDC_SW_SMALL_PAPER_STANDARD = 1432;
inline constexpr int IDC_SW_SMALL_PAPER_HELP = 1325;
inline constexpr int kSmallPaperMin = -2;
inline constexpr int kSmallPaperMax = 2;

// Operation keys (read / write) of OperationErrorTable.
inline constexpr DWORD SW_KEY_SLEEP_READ = 10, SW_KEY_SLEEP_WRITE = 11;
inline constexpr DWORD SW_KEY_CALIBRATION_READ = 12, SW_KEY_CALIBRATION_WRITE = 13;
inline constexpr DWORD SW_KEY_WARNING_READ = 22, SW_KEY_WARNING_WRITE = 23;
inline constexpr DWORD SW_KEY_POSITION_READ = 8, SW_KEY_POSITION_WRITE = 9;
inline constexpr DWORD SW_KEY_CANCEL_KEY_READ = 59, SW_KEY_CANCEL_KEY_WRITE = 60;
inline constexpr DWORD SW_KEY_CASSETTE_READ = 14, SW_KEY_CASSETTE_WRITE = 15;
inline constexpr DWORD SW_KEY_SPECIAL_CASSETTE_READ = 16, SW_KEY_SPECIAL_CASSETTE_WRITE = 17;
inline constexpr DWORD SW_KEY_CONSUMABLES_RESET = 19;
inline constexpr DWORD SW_KEY_PARTS_RESET_READ = 20, SW_KEY_PARTS_RESET_WRITE = 21;
inline constexpr DWORD SW_KEY_SMALL_PAPER_READ = 24, SW_KEY_SMALL_PAPER_WRITE = 25;

// The sleep times dialog 141 offers, in minutes.
inline constexpr DWORD kSleepMinutes[] = {5, 10, 15, 30, 60, 90, 120, 150, 180};
// The index of the first offered time not below minutes; the index of 30 above 180.
DWORD SleepTimeIndex(DWORD minutes);

// Pieces the settings dialogs share. The help button's topic:
BOOL ShowDialogTopic(HWND dialog, DWORD topic);
// A failed read: its warning, and OK turned off so that the defaults on screen are never written.
void FailDialogRead(HWND dialog, DWORD key);
// The frame of the dialogs: WM_HELP and WM_CONTEXTMENU, the help button (0: none) and Cancel
// (ends with 2). TRUE when it handled the message, with the procedure's result.
BOOL HandleSettingsFrame(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, DWORD dialogId,
                         int helpButton, DWORD helpTopic, INT_PTR* result);
void CentreOverOwner(HWND dialog);
void CheckButton(HWND dialog, int id, BOOL checked);
void EnableControl(HWND dialog, int id, BOOL enable);

INT_PTR CALLBACK SleepDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CalibrationTimerDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK WarningDisplayDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK JobCancelKeyDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PositionAdjustmentDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CassetteDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SpecialCassetteDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PartsCounterResetDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConsumablesResetDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SmallPaperDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
