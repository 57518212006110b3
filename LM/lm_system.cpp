// The language monitor's calls into the heap, the spooler and the file system for a job. The
// stream and the spooling reach the platform only through these functions, so their logic also
// runs over the test doubles of LM/tests.
#include "lm_internal.h"

LPVOID LmAlloc(SIZE_T cb) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cb);
}

void LmFree(LPVOID p) {
    if (p) HeapFree(GetProcessHeap(), 0, p);
}

void LmSleep(DWORD dwMilliseconds) {
    Sleep(dwMilliseconds);
}

// ---------------------------------------------------------------- libraries

HMODULE LmLoadLibrary(LPCSTR pName) {
    return LoadLibraryA(pName);
}

FARPROC LmGetProcAddress(HMODULE hModule, LPCSTR pName) {
    return GetProcAddress(hModule, pName);
}

void LmFreeLibrary(HMODULE hModule) {
    FreeLibrary(hModule);
}

// ---------------------------------------------------------------- spooler

BOOL LmOpenJobPrinter(SplPortEntry* pEntry) {
    if (!pEntry) return FALSE;
    if (pEntry->hPrinter) return TRUE;
    HANDLE h = NULL;
    if (!OpenPrinterA(pEntry->pPrinterName, &h, NULL)) return FALSE;
    LmLock();
    pEntry->hPrinter = h;
    LmUnlock();
    return TRUE;
}

void LmClosePrinterHandle(HANDLE hPrinter) {
    ClosePrinter(hPrinter);
}

// A spooler record read by a GetJobA or GetPrinterA call of the given buffer.
typedef BOOL (*LmRecordRead)(const void* pCall, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbNeeded);

// The record into a heap buffer. cbGuess 0: the size query, then the data. Otherwise a first
// call into a buffer of cbGuess bytes, which holds an ordinary record (a job is read after
// every page, and each call is a round trip to the spooler), then, when the record needs
// more, the data again into a buffer of the size the spooler gave.
static LPBYTE ReadRecord(LmRecordRead read, const void* pCall, DWORD cbGuess) {
    DWORD needed = 0;
    LPBYTE buffer;
    if (cbGuess == 0) {
        if (read(pCall, NULL, 0, &needed) || !needed) return NULL;
    } else {
        if (!(buffer = (LPBYTE)LmAlloc(cbGuess))) return NULL;
        if (read(pCall, buffer, cbGuess, &needed)) return buffer;
        LmFree(buffer);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= cbGuess) return NULL;
    }
    buffer = (LPBYTE)LmAlloc(needed);
    if (buffer && read(pCall, buffer, needed, &needed)) return buffer;
    LmFree(buffer);
    return NULL;
}

typedef struct LmJobCall {
    HANDLE hPrinter;
    DWORD JobId, Level;
} LmJobCall;

static BOOL ReadJobRecord(const void* pCall, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbNeeded) {
    const LmJobCall* c = (const LmJobCall*)pCall;
    return GetJobA(c->hPrinter, c->JobId, c->Level, pBuffer, cbBuffer, pcbNeeded);
}

static BOOL ReadPrinterRecord(const void* pCall, LPBYTE pBuffer, DWORD cbBuffer,
                              LPDWORD pcbNeeded) {
    return GetPrinterA(*(const HANDLE*)pCall, 2, pBuffer, cbBuffer, pcbNeeded);
}

// Room for an ordinary job's record with its strings, and for a printer's with its device mode.
#define LM_JOB_BUFFER_GUESS 1024
#define LM_PRINTER_BUFFER_GUESS 4096

static LPBYTE ReadJobBuffer(HANDLE hPrinter, DWORD JobId, DWORD Level, BOOL bSizeQuery) {
    LmJobCall call = {hPrinter, JobId, Level};
    return ReadRecord(ReadJobRecord, &call, bSizeQuery ? 0 : LM_JOB_BUFFER_GUESS);
}

BOOL LmReadJob(SplPortEntry* pEntry, DWORD JobId, DWORD Level, BOOL bSizeQuery, LmJobFacts* pFacts) {
    pFacts->pJobInfo2 = NULL;
    if (!pEntry || !pEntry->hPrinter || (Level != 1 && Level != 2)) return FALSE;
    LPBYTE buffer = ReadJobBuffer(pEntry->hPrinter, JobId, Level, bSizeQuery);
    if (!buffer) return FALSE;
    DWORD status = Level == 2 ? ((JOB_INFO_2A*)buffer)->Status : ((JOB_INFO_1A*)buffer)->Status;
    pFacts->bSpooling = (status & JOB_STATUS_SPOOLING) != 0;
    pFacts->bDeleting = (status & JOB_STATUS_DELETING) != 0;
    pFacts->TotalPages =
        Level == 2 ? ((JOB_INFO_2A*)buffer)->TotalPages : ((JOB_INFO_1A*)buffer)->TotalPages;
    if (Level == 2)
        pFacts->pJobInfo2 = buffer;
    else
        LmFree(buffer);
    return TRUE;
}

void LmFreeJobFacts(LmJobFacts* pFacts) {
    LmFree(pFacts->pJobInfo2);
    pFacts->pJobInfo2 = NULL;
}

BOOL LmReadPrinterQueued(SplPortEntry* pEntry, BOOL* pbQueued) {
    if (!pEntry || !pEntry->hPrinter) return FALSE;
    LPBYTE buffer = ReadRecord(ReadPrinterRecord, &pEntry->hPrinter, LM_PRINTER_BUFFER_GUESS);
    if (!buffer) return FALSE;
    *pbQueued = (((PRINTER_INFO_2A*)buffer)->Attributes & PRINTER_ATTRIBUTE_QUEUED) != 0;
    LmFree(buffer);
    return TRUE;
}

BOOL LmIsJobDeleting(LPCSTR pPrinterName, DWORD JobId, BOOL* pbDeleting) {
    HANDLE h = NULL;
    if (!OpenPrinterA((LPSTR)pPrinterName, &h, NULL)) return FALSE;
    LPBYTE buffer = ReadJobBuffer(h, JobId, 1, TRUE);
    if (buffer) *pbDeleting = (((JOB_INFO_1A*)buffer)->Status & JOB_STATUS_DELETING) != 0;
    LmFree(buffer);
    ClosePrinter(h);
    return buffer != NULL;
}

BOOL LmCancelJob(LPCSTR pPrinterName, DWORD JobId) {
    HANDLE h = NULL;
    if (!OpenPrinterA((LPSTR)pPrinterName, &h, NULL)) return FALSE;
    BOOL ok = SetJobA(h, JobId, 0, NULL, JOB_CONTROL_CANCEL);
    DWORD error = GetLastError();
    ClosePrinter(h);
    SetLastError(error);
    return ok;
}

// ---------------------------------------------------------------- spool files

BOOL LmMakeTempFileName(LPCSTR pPrefix, LPSTR pName) {
    CHAR dir[MAX_PATH + 1];
    DWORD n = GetTempPathA(MAX_PATH, dir);
    if (n == 0 || n > MAX_PATH) return FALSE;
    return GetTempFileNameA(dir, pPrefix, 0, pName) != 0;
}

HANDLE LmOpenSpoolFile(LPCSTR pName) {
    return CreateFileA(pName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_TEMPORARY, NULL);
}

// A write that does not go through whole is undone, so a retry after a full disk starts from
// the same place and the file's size stays the sum of whole packets.
BOOL LmWriteSpoolFile(HANDLE h, const void* p, DWORD cb) {
    LONG high = 0;
    DWORD at = SetFilePointer(h, 0, &high, FILE_CURRENT);
    DWORD written = 0;
    if (WriteFile(h, p, cb, &written, NULL) && written == cb) return TRUE;
    DWORD error = GetLastError();
    if (error == ERROR_SUCCESS) error = ERROR_DISK_FULL;
    high = 0;
    SetFilePointer(h, (LONG)at, &high, FILE_BEGIN);
    SetEndOfFile(h);
    SetLastError(error);
    return FALSE;
}

BOOL LmReadSpoolFile(HANDLE h, void* p, DWORD cb) {
    DWORD read = 0;
    if (ReadFile(h, p, cb, &read, NULL) && read == cb) return TRUE;
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
}

BOOL LmSeekSpoolFile(HANDLE h, DWORD dwOffset, BOOL bFromEnd) {
    LONG high = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD at =
        SetFilePointer(h, bFromEnd ? 0 : (LONG)dwOffset, &high, bFromEnd ? FILE_END : FILE_BEGIN);
    return at != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS;
}

BOOL LmSpoolFileSize(HANDLE h, LPDWORD pcb) {
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetFileSize(h, NULL);
    if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return FALSE;
    *pcb = size;
    return TRUE;
}

void LmCloseSpoolFile(HANDLE h) {
    CloseHandle(h);
}

void LmDeleteSpoolFileName(LPCSTR pName) {
    DeleteFileA(pName);
}

BOOL LmRunOnNewThread(DWORD(WINAPI* pfn)(LPVOID), LPVOID pParam, LPDWORD pdwExitCode) {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), NULL, TRUE};
    DWORD id;
    HANDLE thread = CreateThread(&sa, 0, pfn, pParam, 0, &id);
    if (!thread) return FALSE;
    WaitForSingleObject(thread, INFINITE);
    BOOL ok = GetExitCodeThread(thread, pdwExitCode);
    CloseHandle(thread);
    return ok;
}
