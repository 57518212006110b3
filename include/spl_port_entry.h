// The status manager's spooler-side entry per printer and port (SplPortEntry) and the four
// spooler-side exports that the language monitor binds by name. The entry stays in the spooler
// process: the status manager makes and frees it, the language monitor keeps it as its port's
// context, drives the extension monitor through its table and opens and closes its spooler
// printer handle for the current job.
#pragma once

#include <windows.h>

#include "ext_monitor_table.h"
#include "printer_status_record.h"

inline constexpr const char* kStatusManagerFileName = "ZQR4WSMA.DLL";
inline constexpr DWORD kSplPortEntrySignature = 0x504C;  // "LP"

inline constexpr DWORD SPL_PORT_ENTRY_CLOSING = 0x01;
inline constexpr DWORD SPL_PORT_ENTRY_DELIVERING = 0x02;

typedef struct SplPortEntry {
    DWORD dwSignature;  // kSplPortEntrySignature, written and never tested
    struct SplPortEntry* pNext;
    LPSTR pPrinterName;
    LPSTR pPortName;
    DWORD dwFlags;        // SPL_PORT_ENTRY_*
    HANDLE hDevice;       // what the extension monitor's open slot stored; 0 = not open
    HANDLE hPrinter;      // the language monitor's spooler handle for the current job, or 0
    HMODULE hLibrary;     // "ZQR4WEMA.DLL" loaded for this entry, or 0
    PrinterStatusRecord* pStatusCopy;
    DWORD dwStatusTick;
    ExtMonitorTable table;
} SplPortEntry;

// The language monitor's callbacks, handed to SmSpl_Init as an array in this order.
typedef BOOL(WINAPI* PFN_ZOLMON_DELETEJOB)(DWORD JobId);
typedef BOOL(WINAPI* PFN_ZOLMON_DELETEPRINTER)(LPSTR pPrinterName);
typedef BOOL(WINAPI* PFN_ZOLMON_PRINTERNAMECHANGE)(LPSTR pOldName, LPSTR pNewName);

typedef struct ZolmonCallbacks {
    PFN_ZOLMON_DELETEJOB pfnDeleteJob;
    PFN_ZOLMON_DELETEPRINTER pfnDeletePrinter;
    PFN_ZOLMON_PRINTERNAMECHANGE pfnPrinterNameChange;
} ZolmonCallbacks;

static_assert(sizeof(ZolmonCallbacks) == 3 * sizeof(void*));

// SmSpl_Init(callbacks) -> BOOL; SmSpl_OpenPrinter(printer, port, port manager's handle, port
// manager's MONITOR, place for the entry or NULL) -> BOOL; SmSpl_ClosePort(port) -> BOOL;
// SmSpl_Terminate() -> 1.
typedef BOOL(WINAPI* PFN_SMSPL_INIT)(ZolmonCallbacks* pCallbacks);
typedef BOOL(WINAPI* PFN_SMSPL_OPENPRINTER)(LPSTR pPrinterName, LPSTR pPortName, HANDLE hPort,
                                            LPMONITOR pMonitor, SplPortEntry** ppEntry);
typedef BOOL(WINAPI* PFN_SMSPL_CLOSEPORT)(LPSTR pPortName);
typedef BOOL(WINAPI* PFN_SMSPL_TERMINATE)(void);
