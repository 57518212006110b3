// Page spooling for jobs that cannot go out page by page as they arrive: collated copies (the
// first set leaves while the stream arrives, the others are replayed at the job end) and reverse
// page order (everything leaves at the job end). Pages are kept in a data file, and an index
// file holds one u32 offset per page start plus a final one at the job end.
#include <string.h>

#include "lm_internal.h"

BOOL LmIsSpooledJob(const LanguageMonitorPort* pPort) {
    return (pPort->dwJobFlags & LM_JOB_FLAG_REVERSE) || pPort->dwReplayCopies != 0;
}

static BOOL IsCopiesMode(const LanguageMonitorPort* pPort) {
    return LmIsSpooledJob(pPort) && !(pPort->dwJobFlags & LM_JOB_FLAG_REVERSE);
}

static ExtMonitorTable* Table(LanguageMonitorPort* pPort) {
    return &pPort->pEntry->Table;
}

static HANDLE Device(LanguageMonitorPort* pPort) {
    return pPort->pEntry->hDevice;
}

// ---------------------------------------------------------------- the two files

static void ForgetSpoolFile(HANDLE* phFile, LPSTR* ppName) {
    if (*phFile) LmCloseSpoolFile(*phFile);
    *phFile = NULL;
    if (*ppName) LmDeleteSpoolFileName(*ppName);
    LmFree(*ppName);
    *ppName = NULL;
}

static void DeleteSpoolFilesHere(LanguageMonitorPort* pPort) {
    ForgetSpoolFile(&pPort->hDataFile, &pPort->pDataFileName);
    ForgetSpoolFile(&pPort->hIndexFile, &pPort->pIndexFileName);
}

static DWORD WINAPI DeleteSpoolFilesThread(LPVOID pParam) {
    DeleteSpoolFilesHere((LanguageMonitorPort*)pParam);
    return 1;
}

// Files made on a separate thread are removed on one too; when no thread can be started they
// are removed here rather than left behind.
void LmDeleteSpoolFiles(LanguageMonitorPort* pPort) {
    if (!pPort->hDataFile && !pPort->hIndexFile && !pPort->pDataFileName && !pPort->pIndexFileName)
        return;
    DWORD code = 0;
    if (!pPort->bSeparateThread || !LmRunOnNewThread(DeleteSpoolFilesThread, pPort, &code))
        DeleteSpoolFilesHere(pPort);
}

// Two names in the temporary directory; GetTempFileNameA makes each file, so a half success
// removes what it made.
static BOOL MakeSpoolFileNames(LPSTR pData, LPSTR pIndex) {
    if (!LmMakeTempFileName("QPT", pData)) return FALSE;
    if (LmMakeTempFileName("QPP", pIndex)) return TRUE;
    LmDeleteSpoolFileName(pData);
    return FALSE;
}

static BOOL OpenSpoolFiles(LanguageMonitorPort* pPort, LPCSTR pData, LPCSTR pIndex) {
    pPort->pDataFileName = LmCopyString(pData);
    pPort->pIndexFileName = LmCopyString(pIndex);
    if (!pPort->pDataFileName || !pPort->pIndexFileName) {
        if (!pPort->pDataFileName) LmDeleteSpoolFileName(pData);
        if (!pPort->pIndexFileName) LmDeleteSpoolFileName(pIndex);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    HANDLE data = LmOpenSpoolFile(pData);
    pPort->hDataFile = data == INVALID_HANDLE_VALUE ? NULL : data;
    HANDLE index = LmOpenSpoolFile(pIndex);
    pPort->hIndexFile = index == INVALID_HANDLE_VALUE ? NULL : index;
    return pPort->hDataFile && pPort->hIndexFile;
}

static DWORD WINAPI CreateSpoolFilesThread(LPVOID pParam) {
    CHAR data[MAX_PATH], index[MAX_PATH];
    if (!MakeSpoolFileNames(data, index)) return 0;
    return OpenSpoolFiles((LanguageMonitorPort*)pParam, data, index) ? 1 : 0;
}

// A second job in one document starts from new files: the first job's go first.
BOOL LmCreateSpoolFiles(LanguageMonitorPort* pPort) {
    LmDeleteSpoolFiles(pPort);
    pPort->bSeparateThread = 0;
    CHAR data[MAX_PATH], index[MAX_PATH];
    if (MakeSpoolFileNames(data, index)) return OpenSpoolFiles(pPort, data, index);
    pPort->bSeparateThread = 1;
    DWORD code = 0;
    return LmRunOnNewThread(CreateSpoolFilesThread, pPort, &code) && code == 1;
}

// ---------------------------------------------------------------- writes with the disk-full query

BOOL RetryOnDiskFull(LanguageMonitorPort* pPort) {
    if (GetLastError() != ERROR_DISK_FULL) return FALSE;
    return Table(pPort)->pfnDiskFullQuery(Device(pPort)) != 0;
}

static BOOL WriteSpool(LanguageMonitorPort* pPort, HANDLE h, const void* p, DWORD cb) {
    while (!LmWriteSpoolFile(h, p, cb))
        if (!RetryOnDiskFull(pPort)) return FALSE;
    return TRUE;
}

static BOOL AppendIndexEntry(LanguageMonitorPort* pPort) {
    DWORD size;
    if (!LmSpoolFileSize(pPort->hDataFile, &size)) return FALSE;
    BYTE entry[4] = {(BYTE)size, (BYTE)(size >> 8), (BYTE)(size >> 16), (BYTE)(size >> 24)};
    return WriteSpool(pPort, pPort->hIndexFile, entry, sizeof(entry));
}

// ---------------------------------------------------------------- the index

// The whole index as a heap array of *pcEntries offsets, checked to rise page by page.
static LPDWORD ReadIndex(LanguageMonitorPort* pPort, LPDWORD pcEntries) {
    DWORD cb;
    if (!LmSpoolFileSize(pPort->hIndexFile, &cb) || cb < 8 || cb % 4) {
        SetLastError(ERROR_INVALID_DATA);
        return NULL;
    }
    LPBYTE raw = (LPBYTE)LmAlloc(cb);
    LPDWORD entries = (LPDWORD)LmAlloc(cb);
    BOOL ok = raw && entries && LmSeekSpoolFile(pPort->hIndexFile, 0, FALSE) &&
              LmReadSpoolFile(pPort->hIndexFile, raw, cb);
    for (DWORD i = 0; ok && i < cb / 4; ++i) {
        const BYTE* e = raw + 4 * i;
        entries[i] = (DWORD)e[0] | ((DWORD)e[1] << 8) | ((DWORD)e[2] << 16) | ((DWORD)e[3] << 24);
        if (i > 0 && entries[i] < entries[i - 1]) {
            SetLastError(ERROR_INVALID_DATA);
            ok = FALSE;
        }
    }
    LmFree(raw);
    if (!ok) {
        LmFree(entries);
        return NULL;
    }
    *pcEntries = cb / 4;
    return entries;
}

static BOOL SeekToEnds(LanguageMonitorPort* pPort) {
    return LmSeekSpoolFile(pPort->hDataFile, 0, TRUE) &&
           LmSeekSpoolFile(pPort->hIndexFile, 0, TRUE);
}

// One page from the data file into a block of the extension monitor's memory, then to its write
// slot, which owns the block from then on.
static BOOL SendPageFromFile(LanguageMonitorPort* pPort, DWORD dwStart, DWORD dwEnd, BYTE bFlags) {
    DWORD cb = dwEnd - dwStart;
    if (cb < LM_PAGE_START_MIN) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    LPBYTE block = (LPBYTE)Table(pPort)->pfnAllocate(
        Device(pPort), NULL, cb, LM_MEM_RESERVE | LM_MEM_COMMIT | LM_MEM_TOP_DOWN,
        LM_PAGE_READWRITE);
    if (!block) return FALSE;
    if (!LmSeekSpoolFile(pPort->hDataFile, dwStart, FALSE) ||
        !LmReadSpoolFile(pPort->hDataFile, block, cb)) {
        Table(pPort)->pfnFree(Device(pPort), block, 0, LM_MEM_RELEASE);
        return FALSE;
    }
    block[99] |= bFlags;
    return Table(pPort)->pfnWrite(Device(pPort), block, cb);
}

BOOL SendSpooledPage(LanguageMonitorPort* pPort, BOOL bLast) {
    DWORD count = 0;
    DWORD cbIndex;
    if (!LmSpoolFileSize(pPort->hIndexFile, &cbIndex)) return FALSE;
    if (cbIndex < 8) return TRUE;  // the first page has only just started
    LPDWORD index = ReadIndex(pPort, &count);
    if (!index) return FALSE;
    DWORD n = count - 1;
    BYTE flags = n == 1 ? LM_PAGE_FLAG_FIRST : (bLast ? LM_PAGE_FLAG_LAST : 0);
    BOOL ok = SendPageFromFile(pPort, index[count - 2], index[count - 1], flags);
    LmFree(index);
    return SeekToEnds(pPort) && ok;
}

// copies x pages with the job as the spooler has it, and no header.
static BOOL AnnounceSpooledJob(LanguageMonitorPort* pPort, DWORD dwPages) {
    return LmAnnounceJobTotal(pPort, LmSaturatedProduct(pPort->dwCopies, dwPages), FALSE);
}

// The job end's replays start from the whole index, and the job announced once more.
static LPDWORD BeginReplay(LanguageMonitorPort* pPort, LPDWORD pcPages) {
    DWORD count = 0;
    LPDWORD index = ReadIndex(pPort, &count);
    if (!index) return NULL;
    *pcPages = count - 1;
    if (AnnounceSpooledJob(pPort, *pcPages)) return index;
    LmFree(index);
    return NULL;
}

BOOL ReplayCopiesInOrder(LanguageMonitorPort* pPort) {
    DWORD pages = 0;
    LPDWORD index = BeginReplay(pPort, &pages);
    if (!index) return FALSE;
    BOOL ok = TRUE;
    for (DWORD set = 1; ok && set < pPort->dwCopies; ++set) {
        for (DWORD i = 0; ok && i < pages; ++i) {
            BYTE flags = i == 0 ? LM_PAGE_FLAG_FIRST : (i == pages - 1 ? LM_PAGE_FLAG_LAST : 0);
            ok = SendPageFromFile(pPort, index[i], index[i + 1], flags);
        }
    }
    LmFree(index);
    return ok;
}

BOOL ReplayReverseOrder(LanguageMonitorPort* pPort) {
    DWORD pages = 0;
    LPDWORD index = BeginReplay(pPort, &pages);
    if (!index) return FALSE;
    BOOL ok = TRUE;
    DWORD rounds = pPort->dwReplayCopies ? pPort->dwCopies : 1;
    for (DWORD round = 0; ok && round < rounds; ++round)
        for (DWORD k = pages; ok && k >= 1; --k)
            ok = SendPageFromFile(pPort, index[k - 1], index[k], 0);
    LmFree(index);
    return ok;
}

// ---------------------------------------------------------------- packets of a spooled job

static BOOL FailPageStart(LanguageMonitorPort* pPort) {
    LmChangeFlags(pPort, 0, LMP_IN_PAGE);
    return FALSE;
}

BOOL LmSpoolPageStart(LanguageMonitorPort* pPort) {
    if (!AppendIndexEntry(pPort)) return FailPageStart(pPort);
    if (IsCopiesMode(pPort))
        SendSpooledPage(pPort, FALSE);  // a lost page of the first set is not fatal
    if (!WriteSpool(pPort, pPort->hDataFile, pPort->pPacketBuffer, pPort->cbPacket))
        return FailPageStart(pPort);
    return TRUE;
}

BOOL LmSpoolPacket(LanguageMonitorPort* pPort) {
    return WriteSpool(pPort, pPort->hDataFile, pPort->pPacketBuffer, pPort->cbPacket);
}

BOOL LmSpoolJobEnd(LanguageMonitorPort* pPort) {
    if (!AppendIndexEntry(pPort)) return FALSE;
    if (IsCopiesMode(pPort)) {
        SendSpooledPage(pPort, TRUE);
        return ReplayCopiesInOrder(pPort);
    }
    return ReplayReverseOrder(pPort);
}
