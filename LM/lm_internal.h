// ZQR4WLMA.DLL, the family's language monitor: the port record, its flags, the module state and
// the functions that the monitor's files share.
#pragma once

#include <windows.h>

#include "spl_port_entry.h"

// LanguageMonitorPort.dwFlags
#define LMP_DOC_OPEN 0x01        // LmStartDocPort .. LmEndDocPort (success)
#define LMP_FIRST_WRITE 0x02     // the document's first write is still to come
#define LMP_JOB_HEADER 0x04      // a job header was seen
#define LMP_IN_PAGE 0x08         // between a page start and its page end
#define LMP_NOT_PARSED 0x10      // the stream is accepted and dropped
#define LMP_JOB_ANNOUNCED 0x20   // the job's first page started
#define LMP_DOC_STARTED 0x40     // LmStartDocPort .. LmEndDocPort
#define LMP_JOB_LIVE 0x80        // announced to the extension monitor, watched for deletion
#define LMP_PASS_THROUGH 0x1000  // a port of its own monitor, not framed

#define LMP_SIGNATURE 0x5051  // "QP"

// The library's exports; everything else stays inside it.
#define LM_EXPORT extern "C" __attribute__((visibility("default")))

// Allocation types of the extension monitor's allocate slot (VirtualAlloc's values).
#define LM_MEM_COMMIT 0x00001000
#define LM_MEM_RESERVE 0x00002000
#define LM_MEM_RELEASE 0x00008000
#define LM_MEM_TOP_DOWN 0x00100000
#define LM_PAGE_READWRITE 0x04

#define LM_PACKET_BUFFER_SIZE 0xFFFF
// A packet with a 32-bit length beyond this is refused: no page of the family's printers comes
// near it, and it keeps a corrupt length from taking the spooler's memory.
#define LM_MAX_PACKET_LENGTH 0x10000000

// A driver asks for at most this many copies (a DEVMODE's dmCopies is a 16-bit signed count);
// a larger word in the job header would only make the host replay sets without end.
#define LM_MAX_COPIES 0x7FFF

#define LM_JOB_FLAG_REVERSE 0x20
#define LM_JOB_HEADER_MAGIC 0xFADEDACE
#define LM_JOB_HEADER_MIN 24
#define LM_PAGE_START_MIN 100
#define LM_PAGE_HEADER_MIN 34
#define LM_PAGE_FLAG_FIRST 0x80
#define LM_PAGE_FLAG_LAST 0x40

// Operation codes of the driver stream that the monitor acts on.
#define LM_OP_EMPTY 0x0000
#define LM_OP_JOB_HEADER 0x0001
#define LM_OP_PAGE_START 0x0002
#define LM_OP_JOB_END 0x0003
#define LM_OP_PAGE_END 0x0004
#define LM_OP_PAGE_HEADER 0xD0A0

typedef struct LanguageMonitorPort {
    DWORD dwSignature;
    DWORD cbSize;
    struct LanguageMonitorPort* pNext;
    LPSTR pPortName;  // cut at the first ","
    DWORD dwFlags;    // LMP_*; changed under the monitor lock
    LPSTR pPrinterName;
    DWORD JobId;
    HANDLE hPort;
    SplPortEntry* pEntry;
    MONITOR OwnMonitor;
    DWORD dwParserState;
    LPBYTE pPacketBuffer;
    DWORD cbPacketCapacity;
    LPBYTE pWritePos;
    DWORD cbPacket;
    DWORD dwCopies;
    DWORD dwReplayCopies;
    DWORD dwHeaderWord;
    DWORD dwJobFlags;
    DWORD dwPageTotalSwitch;
    HANDLE hDataFile;
    HANDLE hIndexFile;
    LPSTR pDataFileName;
    LPSTR pIndexFileName;
    LPBYTE pJobHeaderCopy;
    LPBYTE pPageHeaderCopy;
    LPBYTE pPageStartCopy;
    LPBYTE pBlockBase;
    LPBYTE pBlockPos;
    DWORD bSeparateThread;
    // Kept beside the design's fields: the reserved size of the page block, so that nothing is
    // copied past it.
    DWORD cbBlockReserved;
} LanguageMonitorPort;

// The module's state, one instance (lm_ports.cpp).
typedef struct LmModuleState {
    HMODULE hModule;
    HMODULE hStatusManager;
    PFN_SMSPL_INIT pfnSmSplInit;
    PFN_SMSPL_OPENPRINTER pfnSmSplOpenPrinter;
    PFN_SMSPL_CLOSEPORT pfnSmSplClosePort;
    PFN_SMSPL_TERMINATE pfnSmSplTerminate;
    HMODULE hPortManager;
    MONITOR PortManager;  // the port manager's table: OpenPortEx and ClosePort are called
    LPSTR pRegistryRoot;
    LanguageMonitorPort* pPorts;  // under the monitor lock; new records at the tail
    HANDLE hWatchThread;
    volatile LONG bWatchRunning;
    HANDLE hWakeEvent;
} LmModuleState;

extern LmModuleState g_Lm;

// ---- lm_ports.cpp: the monitor slots of a port
BOOL WINAPI LmOpenPortEx(LPSTR pPortName, LPSTR pPrinterName, PHANDLE pHandle, LPMONITOR pMonitor);
BOOL WINAPI LmStartDocPort(HANDLE hPort, LPSTR pPrinterName, DWORD JobId, DWORD Level,
                           LPBYTE pDocInfo);
BOOL WINAPI LmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
BOOL WINAPI LmEndDocPort(HANDLE hPort);
BOOL WINAPI LmClosePort(HANDLE hPort);
BOOL WINAPI LmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPSTR pValueName,
                                     LPSTR lpInBuffer, DWORD cbInBuffer, LPSTR lpOutBuffer,
                                     DWORD cbOutBuffer, LPDWORD lpcbReturned);
void LmFillMonitorTable(LPMONITOR pMonitor);

// ---- lm_jobs.cpp: jobs deleted in the spooler, printers removed or renamed
LM_EXPORT BOOL WINAPI ZOLMON_DeleteJob(DWORD JobId);
LM_EXPORT BOOL WINAPI ZOLMON_DeletePrinter(LPSTR pPrinterName);
LM_EXPORT BOOL WINAPI ZOLMON_PrinterNameChange(LPSTR pOldName, LPSTR pNewName);
void LmWatchJobsOnce(void);  // one pass of the job-watch thread

// ---- lm_names.cpp: port and value names
LPSTR LmCopyString(LPCSTR s);
LPSTR LmCopyPortName(LPCSTR pPortName);  // a heap copy cut at the first ","
BOOL LmIsPassThroughPortName(LPCSTR pCutName);
BOOL LmIsNetworkPathName(LPCSTR pName);
// "GetStatus" ":" printer: the printer part, or NULL.
LPCSTR LmGetStatusPrinterName(LPCSTR pValueName);

// ---- lm_stream.cpp: LmWritePort, the framing machine and ProcessPacket
BOOL WINAPI LmWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
void LmResetStream(LanguageMonitorPort* pPort);  // framing state for a new document
BOOL LmFeedStream(LanguageMonitorPort* pPort, const BYTE* pData, DWORD cbData, LPDWORD pcbUsed);
BOOL LmProcessPacket(LanguageMonitorPort* pPort);
void LmReleaseBlock(LanguageMonitorPort* pPort);
void LmFreeStreamBuffers(LanguageMonitorPort* pPort);  // packet buffer and packet copies
BOOL LmAnnounceJobTotal(LanguageMonitorPort* pPort, DWORD dwPages, BOOL bWithHeader);
DWORD LmSaturatedProduct(DWORD a, DWORD b);

// ---- lm_spool.cpp: spool files for copies and reverse order
BOOL LmIsSpooledJob(const LanguageMonitorPort* pPort);
BOOL LmCreateSpoolFiles(LanguageMonitorPort* pPort);
void LmDeleteSpoolFiles(LanguageMonitorPort* pPort);
BOOL LmSpoolPageStart(LanguageMonitorPort* pPort);
BOOL LmSpoolPacket(LanguageMonitorPort* pPort);
BOOL LmSpoolJobEnd(LanguageMonitorPort* pPort);
BOOL SendSpooledPage(LanguageMonitorPort* pPort, BOOL bLast);
BOOL ReplayCopiesInOrder(LanguageMonitorPort* pPort);
BOOL ReplayReverseOrder(LanguageMonitorPort* pPort);
BOOL RetryOnDiskFull(LanguageMonitorPort* pPort);

// ---- the monitor lock and the flags that other threads read (lm_main.cpp)
void LmLock(void);
void LmUnlock(void);
void LmChangeFlags(LanguageMonitorPort* pPort, DWORD dwSet, DWORD dwClear);

// ---- lm_system.cpp: the monitor's calls into the heap, the spooler and the file system for a
// job, kept in one file so the stream and the spooling run over test doubles as well.
LPVOID LmAlloc(SIZE_T cb);  // zero-filled
void LmFree(LPVOID p);

typedef struct LmJobFacts {
    BOOL bSpooling;  // JOB_STATUS_SPOOLING
    BOOL bDeleting;  // JOB_STATUS_DELETING
    DWORD TotalPages;
    LPVOID pJobInfo2;  // the JOB_INFO_2 as read (level 2 only), freed by LmFreeJobFacts
} LmJobFacts;

BOOL LmOpenJobPrinter(SplPortEntry* pEntry);  // opens pEntry->hPrinter when none is open
void LmClosePrinterHandle(HANDLE hPrinter);
// bSizeQuery: the size query, then the data (the job's begin); else one call into a buffer
// that fits an ordinary record, the size query only for a larger one (after every page).
BOOL LmReadJob(SplPortEntry* pEntry, DWORD JobId, DWORD Level, BOOL bSizeQuery, LmJobFacts* pFacts);
void LmFreeJobFacts(LmJobFacts* pFacts);
BOOL LmReadPrinterQueued(SplPortEntry* pEntry, BOOL* pbQueued);
// The job-watch thread and the cancel use a spooler handle of their own for each call, so that
// no thread closes a handle that another is using.
BOOL LmIsJobDeleting(LPCSTR pPrinterName, DWORD JobId, BOOL* pbDeleting);
BOOL LmCancelJob(LPCSTR pPrinterName, DWORD JobId);
void LmSleep(DWORD dwMilliseconds);

BOOL LmMakeTempFileName(LPCSTR pPrefix, LPSTR pName /* MAX_PATH */);
HANDLE LmOpenSpoolFile(LPCSTR pName);                      // INVALID_HANDLE_VALUE on failure
BOOL LmWriteSpoolFile(HANDLE h, const void* p, DWORD cb);  // all or failure (last error)
BOOL LmReadSpoolFile(HANDLE h, void* p, DWORD cb);         // all or failure
BOOL LmSeekSpoolFile(HANDLE h, DWORD dwOffset, BOOL bFromEnd);
BOOL LmSpoolFileSize(HANDLE h, LPDWORD pcb);
void LmCloseSpoolFile(HANDLE h);
void LmDeleteSpoolFileName(LPCSTR pName);
HMODULE LmLoadLibrary(LPCSTR pName);
FARPROC LmGetProcAddress(HMODULE hModule, LPCSTR pName);
void LmFreeLibrary(HMODULE hModule);

// Runs pfn(pParam) on a new thread and waits for it without a time limit.
BOOL LmRunOnNewThread(DWORD(WINAPI* pfn)(LPVOID), LPVOID pParam, LPDWORD pdwExitCode);
