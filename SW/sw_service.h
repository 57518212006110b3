// The service mode dialogs (160 and the dialogs it opens), the special management dialogs that
// the maintenance codes open, and the service test print (included by sw.h).
#pragma once

#include "sw_numeric_field.h"

inline constexpr DWORD IDD_SW_SERVICE_CHART = 161;
inline constexpr DWORD IDD_SW_SPECIAL_SETTINGS = 164;
inline constexpr DWORD IDD_SW_SPECIAL_SETTINGS_2 = 165;
inline constexpr DWORD IDD_SW_PARTS_COUNTER_RESET_2 = 166;
inline constexpr DWORD IDD_SW_DRUM_COUNTER_RESET = 167;
inline constexpr DWORD IDD_SW_SERVICE_SETTINGS = 168;
inline constexpr DWORD IDD_SW_SERVICE_SETTINGS_2 = 169;
inline constexpr DWORD IDD_SW_SERVICE_SETTINGS_3 = 171;

enum SwServiceStringId {
    IDS_SW_ERROR_CLEAR_TITLE = 1542,  // "エラークリア"
    IDS_SW_ERROR_CLEAR_TEXT = 1543,
    IDS_SW_PARTS_RESET_2_TITLE = 1550,  // "部品カウンタリセット2"
    IDS_SW_PARTS_RESET_2_TEXT = 1551,
    IDS_SW_DRUM_RESET_TITLE = 1568,   // "ドラムカウンタリセット"
    IDS_SW_DRUM_RESET_TEXT = 1569,
    IDS_SW_ON = 6326,
    IDS_SW_OFF = 6327,
    IDS_SW_LOG_SAVE_TITLE = 7512,  // "保存先"
    IDS_SW_LOG_RECORDING = 7515,   // "記録中"
    IDS_SW_LOG_STOPPED = 7516,     // "停止中"
};

INT_PTR CALLBACK ServiceModeDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ServiceChartDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PartsCounterReset2Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DrumCounterResetDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ServiceSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ServiceSettings2Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ServiceSettings3Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SpecialSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SpecialSettings2Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CustomCassetteDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK WarningDisplay2Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TonerConsumptionDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ImageDensityDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LogSaveDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The toner consumption text of a part record: "%3u.%02u" of TonerUsagePercent, or "-----"
// without a record.
void TonerConsumptionText(const BYTE* record, LPSTR out, size_t size);
// The image density text of one colour: "%3u.%u" in tenths, or "-----" when the read failed,
// x or y is 0, or the divisor or the area's unit is 0 (all unsigned 32-bit arithmetic).
void ImageDensityText(BOOL read, DWORD x, DWORD y, DWORD scale, DWORD divisor, DWORD value, LPSTR out,
                      size_t size);
// The log save Browse split: the text up to its last "\" (walked by characters, so a trail byte
// 0x5C is no separator) as folder, the rest as file name; without a "\" all is the file name.
void SplitLogPath(LPCSTR text, LPSTR folder, size_t folderSize, LPSTR file, size_t fileSize);
// The device settings menu item of command 144: added at position 5 unless an item with its
// text is there, or removed.
void ShowC1PaperFeedItem(BOOL show);

// The four-page service test print on a printer; 1 when all four pages were printed.
BOOL PrintServiceTestPage(HWND owner, LPCSTR printerName);

// The service test print's data, each part with whether it was read.
inline constexpr int kServiceTestParts = 12;
typedef struct ServiceTestData {
    BOOL haveUserMode;
    DWORD userMode;
    BOOL useC1PaperFeed;
    BOOL haveGroupA, haveGroupB, haveGroupC, haveGroupD, haveGroupF;
    WORD groupA[kGroupASlots], groupB[kGroupASlots], groupC[kGroupASlots], groupD[kGroupASlots],
        groupF[kGroupASlots];
    BOOL haveCalibration;
    BYTE calibration[60];
    BOOL haveDmax, haveAtr, haveAtvc;  // engine items 1/11/104, 1/11/105, 1/8/19-21, 23 and 31
    BYTE dmax[10];
    BYTE atr[24];
    BYTE atvc[56];
    BYTE* parts[kServiceTestParts];  // part records in page order, NULL when not read
} ServiceTestData;
void ReadServiceTestData(ServiceTestData* data);
void FreeServiceTestData(ServiceTestData* data);
// Pages 2 to 4 of the service test print from line 5, labels and values moved left by xOffset.
void DrawServiceTestBody(HDC dc, const PageLayout* layout, int xOffset, int page, const ServiceTestData* data);
// The four value rows of a part: current counter, replacement time, total pages and counter at
// replacement; all empty without a record.
void PartRowTexts(const BYTE* record, BOOL seconds, char texts[4][128]);
BOOL DrawServiceTestTitle(HDC dc, HFONT titleFont, HFONT numberFont, LPCSTR document, int page);
