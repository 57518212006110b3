// What the language monitor and the status manager share inside the spooler process: the
// status manager's spooler-side entry points with the language monitor's three callbacks, and
// the SplPortEntry that SmSpl_OpenPrinter hands out and the language monitor keeps as the
// port's context for its own calls into the extension monitor (device handle and table).
#pragma once

#include <windows.h>

#include <cstddef>

#include "ext_monitor_table.h"

inline constexpr const char* kStatusManagerFileName = "ZQR4WSMA.DLL";
inline constexpr const char* kLanguageMonitorFileName = "ZQR4WLMA.DLL";

// The language monitor's exports handed to SmSpl_Init, in this order.
typedef BOOL(WINAPI* PFN_ZOLMON_DELETEJOB)(DWORD JobId);
typedef BOOL(WINAPI* PFN_ZOLMON_DELETEPRINTER)(LPSTR pPrinterName);
typedef BOOL(WINAPI* PFN_ZOLMON_PRINTERNAMECHANGE)(LPSTR pOldName, LPSTR pNewName);

typedef struct ZolmonCallbacks {
    PFN_ZOLMON_DELETEJOB pfnDeleteJob;
    PFN_ZOLMON_DELETEPRINTER pfnDeletePrinter;
    PFN_ZOLMON_PRINTERNAMECHANGE pfnPrinterNameChange;
} ZolmonCallbacks;

// The newest status record of an entry; owned by the status manager.
typedef struct SmStatusCopy SmStatusCopy;

inline constexpr DWORD kSplPortEntrySignature = 0x504C;  // "LP"
inline constexpr LONG SPL_ENTRY_CLOSING = 0x1;     // device closed or could not be opened
inline constexpr LONG SPL_ENTRY_DELIVERING = 0x2;  // a status callback works on a record

typedef struct SplPortEntry {
    DWORD dwSignature;  // kSplPortEntrySignature, never tested
    struct SplPortEntry* pNext;
    LPSTR pPrinterName;
    LPSTR pPortName;
    volatile LONG lFlags;  // SPL_ENTRY_*; changed with interlocked operations only
    HANDLE hDevice;        // what the extension monitor's open stored; 0 = not open
    HANDLE hPrinter;       // the language monitor's spooler handle for the current job
    HMODULE hLibrary;      // "ZQR4WEMA.DLL" loaded for this entry
    SmStatusCopy* pStatus;  // swapped under the status manager's lock
    DWORD dwStatusTick;     // arrival of the newest record; base of mailslot sequence numbers
    ExtMonitorTable Table;
    // The status manager's own bookkeeping; other modules leave it alone.
    volatile LONG lRefs;    // the list holds one; a running status callback holds one
    volatile LONG lClosers;  // threads inside the extension monitor's close of this entry
} SplPortEntry;

static_assert(offsetof(SplPortEntry, pNext) == 8);
static_assert(offsetof(SplPortEntry, hDevice) > offsetof(SplPortEntry, lFlags));
static_assert(offsetof(SplPortEntry, Table) % alignof(void*) == 0);

// The spooler-side exports of "ZQR4WSMA.DLL".
typedef BOOL(WINAPI* PFN_SMSPL_INIT)(const ZolmonCallbacks* pCallbacks);
typedef BOOL(WINAPI* PFN_SMSPL_OPENPRINTER)(LPSTR pPrinterName, LPSTR pPortName, HANDLE hPort,
                                            LPMONITOR pMonitor, SplPortEntry** ppEntry);
typedef BOOL(WINAPI* PFN_SMSPL_CLOSEPORT)(LPSTR pPortName);
typedef BOOL(WINAPI* PFN_SMSPL_TERMINATE)(void);
