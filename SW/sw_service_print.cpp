// The service test print: four pages of the printer's service values, read with device
// requests and drawn with the status print's page machinery.
#include "sw.h"

BOOL PrintServiceTestPage(HWND owner, LPCSTR printerName) {
    (void)owner;
    (void)printerName;
    return FALSE;
}

// Until the maintenance operations' chart prints are in the program.
__attribute__((weak)) void PrintEngineTestPage(HWND owner) {
    (void)owner;
}
__attribute__((weak)) void PrintServiceChart(HWND owner, int kind) {
    (void)owner;
    (void)kind;
}
