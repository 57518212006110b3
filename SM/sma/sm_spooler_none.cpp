// Stand-in until the platform has the spooler's client calls: no query reaches a printer.
#include "sm_internal.h"

BOOL SmQueryGetStatus(LPCSTR) {
    return FALSE;
}

void SmClosePrinterHandle(HANDLE) {}

void SmEnablePrinterBidi(LPCSTR) {}
