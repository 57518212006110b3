// The extension monitor "ZQR4WEMA.DLL": its export EMON_Init fills a 15-slot function table.
// Slots 2 to 14 take the device handle that open stored first. Open, close, control, rename and
// device request must be present; the other slots are called without testing them.
#pragma once

#include <windows.h>

#include <cstddef>

#include "printer_status_record.h"

inline constexpr const char* kExtMonitorFileName = "ZQR4WEMA.DLL";
inline constexpr const char* kExtMonitorInitName = "EMON_Init";
inline constexpr const char* kFamilyMonitorKey = "SOFTWARE\\Kavro\\ZQR4W\\Monitors\\ZQR4W Monitor";

// The status callback (the status manager's OnExtMonitorStatus): context given to open and a
// record that stays the caller's. Returns 1 when taken, 0 when dropped.
typedef BOOL(WINAPI* PFN_EXTMON_STATUS)(LPVOID pContext, const PrinterStatusRecord* pRecord);

typedef struct ExtMonitorTable {
    LPVOID pfnReserved;  // slot 0, never called
    // 1: nonzero when the device handle was stored in *phDevice.
    BOOL(WINAPI* pfnOpen)
    (LPSTR pPortName, HANDLE hPort, LPMONITOR pMonitor, PHANDLE phDevice, LPVOID pContext,
     PFN_EXTMON_STATUS pfnStatus, LPSTR pPrinterName);
    BOOL(WINAPI* pfnClose)(HANDLE hDevice);
    // 3: pDocInfo is the spooler's DOC_INFO of that level.
    BOOL(WINAPI* pfnStartDoc)
    (HANDLE hDevice, LPSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
    BOOL(WINAPI* pfnEndDoc)(HANDLE hDevice);
    // 5: one page block (the page's packets of the driver stream).
    BOOL(WINAPI* pfnWrite)(HANDLE hDevice, LPBYTE pBuffer, DWORD cbBuffer);
    // 6: a job code (JobRequestCodes) with its parameter.
    BOOL(WINAPI* pfnControl)(HANDLE hDevice, DWORD dwCode, DWORD dwParameter);
    // 7: pages x copies or 0, the spooler's JOB_INFO_2 or null, the job header packet or null.
    BOOL(WINAPI* pfnAnnounceJob)
    (HANDLE hDevice, DWORD dwPages, LPVOID pJobInfo2, LPBYTE pJobHeader);
    BOOL(WINAPI* pfnRead)(HANDLE hDevice, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
    // 9: GetPrinterDataFromPort's arguments; the result goes to the spooler.
    BOOL(WINAPI* pfnGetData)
    (HANDLE hDevice, DWORD ControlID, LPSTR pValueName, LPSTR lpInBuffer, DWORD cbInBuffer,
     LPSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned);
    // 10 and 11: VirtualAlloc and VirtualFree semantics (reserve, commit, release).
    LPVOID(WINAPI* pfnAllocate)
    (HANDLE hDevice, LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);
    BOOL(WINAPI* pfnFree)(HANDLE hDevice, LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);
    BOOL(WINAPI* pfnRename)(HANDLE hDevice, LPSTR pNewPrinterName);
    // 13: nonzero = the failed spool file write is to be tried again.
    BOOL(WINAPI* pfnDiskFullQuery)(HANDLE hDevice);
    // 14: a device code (DeviceRequestCodes); *pcbOutput is the capacity on entry and the
    // returned length on success; the reason of a failure is in the thread's last error.
    BOOL(WINAPI* pfnDeviceRequest)
    (HANDLE hDevice, DWORD dwCode, LPVOID pInput, DWORD cbInput, LPVOID pOutput, DWORD cbOutput,
     LPDWORD pcbOutput);
} ExtMonitorTable;

static_assert(sizeof(ExtMonitorTable) == 15 * sizeof(void*));
static_assert(offsetof(ExtMonitorTable, pfnOpen) == 1 * sizeof(void*));
static_assert(offsetof(ExtMonitorTable, pfnControl) == 6 * sizeof(void*));
static_assert(offsetof(ExtMonitorTable, pfnRename) == 12 * sizeof(void*));
static_assert(offsetof(ExtMonitorTable, pfnDeviceRequest) == 14 * sizeof(void*));

// EMON_Init(family monitor key, table to fill) -> nonzero on success.
typedef BOOL(WINAPI* PFN_EMON_INIT)(LPCSTR pRegistryRoot, ExtMonitorTable* pTable);

// True when the slots the status manager relies on are all present.
inline bool HasRequiredExtMonitorSlots(const ExtMonitorTable& t) {
    return t.pfnOpen && t.pfnClose && t.pfnControl && t.pfnRename && t.pfnDeviceRequest;
}
