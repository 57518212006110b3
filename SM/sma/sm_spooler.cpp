// The spooler client calls of the spooler side: the "GetStatus" query that makes the language
// monitor open a printer's port entry, closing the language monitor's job handle, and the
// bidirectional attribute of a printer whose port changed.
#include "sm_internal.h"

#include <cstdio>

#ifndef PRINTER_ATTRIBUTE_ENABLE_BIDI
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800
#endif

BOOL SmQueryGetStatus(LPCSTR printer) {
    HANDLE handle = NULL;
    PRINTER_DEFAULTSA defaults = {NULL, NULL, PRINTER_ALL_ACCESS};
    if (!printer || !OpenPrinterA(const_cast<LPSTR>(printer), &handle, &defaults) || !handle)
        return FALSE;
    char value[300];
    std::snprintf(value, sizeof value, "%s:%s", kGetStatusValue, printer);
    DWORD type = 0, needed = 0;
    DWORD rc = GetPrinterDataA(handle, value, &type, NULL, 0, &needed);
    ClosePrinter(handle);
    return rc == ERROR_SUCCESS;
}

void SmClosePrinterHandle(HANDLE printer) {
    if (printer) ClosePrinter(printer);
}

void SmEnablePrinterBidi(LPCSTR printer) {
    HANDLE handle = NULL;
    if (!printer || !OpenPrinterA(const_cast<LPSTR>(printer), &handle, NULL)) return;
    DWORD needed = 0;
    GetPrinterA(handle, 2, NULL, 0, &needed);
    BYTE* info = needed ? static_cast<BYTE*>(SmAlloc(needed)) : NULL;
    if (info && GetPrinterA(handle, 2, info, needed, &needed)) {
        PRINTER_INFO_2A* p2 = reinterpret_cast<PRINTER_INFO_2A*>(info);
        p2->Attributes |= PRINTER_ATTRIBUTE_ENABLE_BIDI;
        SetPrinterA(handle, 2, info, 0);
    }
    SmFree(info);
    ClosePrinter(handle);
}
