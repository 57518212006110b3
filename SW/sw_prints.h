// The status window's prints and maintenance operations (included by sw.h): the status print
// and the network status print (sw_status_print.cpp); calibration, command 127, the chart
// prints, the test chart and position-adjustment dialogs and the position-adjustment pages
// (sw_maintenance_prints.cpp).
#pragma once

// Commands of the Maintenance menu.
inline constexpr UINT IDM_SW_CALIBRATION = 120;
inline constexpr UINT IDM_SW_STATUS_PRINT = 122;
inline constexpr UINT IDM_SW_NETWORK_STATUS_PRINT = 123;
inline constexpr UINT IDM_SW_POSITION_ADJUSTMENT = 124;
inline constexpr UINT IDM_SW_ENGINE_OPERATION_4 = 127;
inline constexpr UINT IDM_SW_TEST_CHART = 128;

// ---- status print and network status print ------------------------------------------------------

// 1 when the page was printed (an incomplete status page too, after its warning), else 0.
BOOL PrintStatusPage(HWND owner, LPCSTR printerName);
BOOL PrintNetworkStatusPage(HWND owner, LPCSTR printerName);
inline constexpr LPCSTR kPortMonitorKey = "System\\CurrentControlSet\\control\\Print\\Monitors\\Kavro ZOLT Port";
// The port monitor's "Version" (its first 4 characters), else string 2132 "-.--".
void PortMonitorVersion(LPSTR out, size_t size);
// The port as the network status page shows it: 46 characters or more become the first 41
// (never half a double-byte character) and "...".
void NetworkPagePort(LPCSTR port, LPSTR out, size_t size);
// The lines of a network status text as the page draws them, each with its line number from
// the first line (empty lines advance, "#" lines do not, "[EOF]" ends, 52 lines at most, a line
// cut to 519 bytes); calls draw(line number, text) for each line with text; the lines used.
int WalkNetworkText(LPCSTR text, size_t length, void (*draw)(void* context, int line, LPCSTR text),
                    void* context);
inline constexpr int kNetworkLinesMax = 52;
inline constexpr size_t kNetworkLineSize = 520;

// ---- maintenance operations -----------------------------------------------------------------------

void RunCalibration(HWND owner);
void RunEngineOperation4(HWND owner);
void PrintTestChart(HWND owner, int kind);
void PrintEngineTestPage(HWND owner);
void PrintServiceChart(HWND owner, int kind);
// The chart member of a print kind ("\ZQR4WCH1.BIN"), NULL for a kind without one.
LPCSTR ChartMemberOfKind(int kind);
INT_PTR CALLBACK TestChartPrintDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PositionAdjustmentPrintDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
inline constexpr DWORD IDD_SW_POSITION_ADJUSTMENT = 131;
inline constexpr DWORD IDD_SW_TEST_CHART = 132;

// Position adjustment: the paper sizes used as the printer reports them, those printed portrait,
// and the device mode of the pages.
BOOL IsKnownAdjustmentPaper(DWORD paperSize);
BOOL IsPortraitAdjustmentPaper(DWORD paperSize);
// The paper size of a bin from the five bin records (returned bytes), A4 when none matches.
DWORD AdjustmentPaperOf(const PaperBinRecord* bins, DWORD returned, DWORD bin);
BOOL AdjustmentPageSetup(DEVMODEA* devMode, DWORD paperSize, DWORD bin, BOOL duplex, char variant);
// 1 when printed, else 0 (nothing is reported).
BOOL PrintPositionAdjustmentPage(HWND owner, LPCSTR printerName, DWORD paperSize, DWORD bin, BOOL duplex);
// The enabled state of dialog 131's cassette 2, 3, 4 and duplex controls for a configuration.
void AdjustmentControlsOf(const DeviceConfigRecord* config, BOOL enabled[4]);
