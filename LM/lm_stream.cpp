// The driver's stream: LmWritePort checks the job header of a document's first write, frames the
// bytes into whole packets whatever the boundaries of the writes, and ProcessPacket acts on each
// packet. In direct mode each page is assembled in one block of the extension monitor's memory
// and handed to its write slot at the page end; spooled jobs go through lm_spool.cpp.
#include <string.h>

#include "lm_internal.h"

static WORD ReadU16(const BYTE* p) {
    return (WORD)(p[0] | (p[1] << 8));
}

static DWORD ReadU32(const BYTE* p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

static void WriteU32(BYTE* p, DWORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

DWORD LmSaturatedProduct(DWORD a, DWORD b) {
    ULONGLONG product = (ULONGLONG)a * b;
    return product > 0xFFFFFFFFull ? 0xFFFFFFFF : (DWORD)product;
}

void LmChangeFlags(LanguageMonitorPort* pPort, DWORD dwSet, DWORD dwClear) {
    LmLock();
    pPort->dwFlags = (pPort->dwFlags & ~dwClear) | dwSet;
    LmUnlock();
}

static ExtMonitorTable* Table(LanguageMonitorPort* pPort) {
    return &pPort->pEntry->Table;
}

static HANDLE Device(LanguageMonitorPort* pPort) {
    return pPort->pEntry->hDevice;
}

// ---------------------------------------------------------------- framing machine

// Header of each operation code range: its size, and where the total length sits.
typedef struct PacketHeaderKind {
    WORD wFirst, wLast;
    BYTE cbHeader;
    BYTE offLength;
    BYTE cbLength;
} PacketHeaderKind;

static const PacketHeaderKind kPacketHeaders[] = {
    {0x0000, 0x0000, 2, 0, 0},  // the operation code alone
    {0x8000, 0x81FF, 6, 2, 4},  // u32 length at 2
    {0x8200, 0x9FFF, 8, 4, 4},  // a u16 the framing skips, u32 length at 4
    {0x0001, 0xFFFF, 4, 2, 2},  // every other code: u16 length at 2
};

static const PacketHeaderKind* HeaderKindOf(WORD op) {
    for (const PacketHeaderKind& k : kPacketHeaders)
        if (op >= k.wFirst && op <= k.wLast) return &k;
    return &kPacketHeaders[3];
}

void LmResetStream(LanguageMonitorPort* pPort) {
    pPort->dwParserState = 1;
    pPort->pWritePos = pPort->pPacketBuffer;
    pPort->cbPacket = 0;
}

static DWORD BytesFramed(const LanguageMonitorPort* pPort) {
    return (DWORD)(pPort->pWritePos - pPort->pPacketBuffer);
}

// A packet with a 32-bit length larger than the buffer gets a larger buffer, keeping the bytes
// already read. It grows as the packet's bytes arrive (doubling, up to exactly the packet's
// length), so a length that the stream never fills takes no memory.
static BOOL GrowPacketBuffer(LanguageMonitorPort* pPort, DWORD cbArrived) {
    DWORD framed = BytesFramed(pPort);
    DWORD cbNeeded = framed + cbArrived;
    if (cbNeeded <= pPort->cbPacketCapacity) return TRUE;
    DWORD cbNew = pPort->cbPacketCapacity * 2 > cbNeeded ? pPort->cbPacketCapacity * 2 : cbNeeded;
    if (cbNew > pPort->cbPacket) cbNew = pPort->cbPacket;
    LPBYTE grown = (LPBYTE)LmAlloc(cbNew);
    if (!grown) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    memcpy(grown, pPort->pPacketBuffer, framed);
    LmFree(pPort->pPacketBuffer);
    pPort->pPacketBuffer = grown;
    pPort->pWritePos = grown + framed;
    pPort->cbPacketCapacity = cbNew;
    return TRUE;
}

// The header is complete: take the total length, refusing one shorter than the header itself.
static BOOL TakePacketLength(LanguageMonitorPort* pPort, const PacketHeaderKind* kind) {
    const BYTE* at = pPort->pPacketBuffer + kind->offLength;
    DWORD length = kind->cbLength == 2 ? ReadU16(at) : ReadU32(at);
    if (length < kind->cbHeader || length > LM_MAX_PACKET_LENGTH) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    pPort->cbPacket = length;
    return TRUE;
}

// Feeds bytes through the framing states 1 to 10; every whole packet goes to ProcessPacket.
// On failure *pcbUsed is the count up to and including the packet that failed, and framing
// goes on with the next byte.
BOOL LmFeedStream(LanguageMonitorPort* pPort, const BYTE* pData, DWORD cbData, LPDWORD pcbUsed) {
    DWORD i = 0;
    while (i < cbData) {
        BOOL complete = FALSE, ok = TRUE;
        DWORD state = pPort->dwParserState;
        if (state == 6) {
            DWORD need = pPort->cbPacket - BytesFramed(pPort);
            DWORD take = cbData - i < need ? cbData - i : need;
            if (!GrowPacketBuffer(pPort, take)) {
                *pcbUsed = i;
                LmResetStream(pPort);
                return FALSE;
            }
            memcpy(pPort->pWritePos, pData + i, take);
            pPort->pWritePos += take;
            i += take;
            complete = take == need;
        } else {
            *pPort->pWritePos++ = pData[i++];
            WORD op = BytesFramed(pPort) >= 2 ? ReadU16(pPort->pPacketBuffer) : 0;
            const PacketHeaderKind* kind = HeaderKindOf(op);
            switch (state) {
                case 1:
                    pPort->dwParserState = 2;
                    break;
                case 2:
                    if (kind->cbHeader == 2) {
                        pPort->cbPacket = 2;
                        complete = TRUE;
                    } else {
                        pPort->dwParserState = kind->cbHeader == 8 ? 9 : 4;
                    }
                    break;
                case 9:
                    pPort->dwParserState = 10;
                    break;
                case 10:
                    pPort->dwParserState = 4;
                    break;
                case 4:
                    pPort->dwParserState = 5;
                    break;
                case 5:
                case 8:
                    if (state == 5 && kind->cbLength == 4) {
                        pPort->dwParserState = 7;
                        break;
                    }
                    ok = TakePacketLength(pPort, kind);
                    complete = ok && pPort->cbPacket == BytesFramed(pPort);
                    pPort->dwParserState = 6;
                    break;
                case 7:
                    pPort->dwParserState = 8;
                    break;
                default:
                    ok = FALSE;
                    SetLastError(ERROR_INVALID_DATA);
                    break;
            }
        }
        if (complete) {
            DWORD length = pPort->cbPacket;
            LmResetStream(pPort);  // framing goes on at the next byte whatever the packet does
            pPort->cbPacket = length;
            ok = LmProcessPacket(pPort);
        }
        if (!ok) {
            LmResetStream(pPort);
            *pcbUsed = i;
            return FALSE;
        }
    }
    *pcbUsed = cbData;
    return TRUE;
}

// ---------------------------------------------------------------- page blocks (direct mode)

void LmReleaseBlock(LanguageMonitorPort* pPort) {
    if (pPort->pBlockBase && pPort->pEntry)
        Table(pPort)->pfnFree(Device(pPort), pPort->pBlockBase, 0, LM_MEM_RELEASE);
    pPort->pBlockBase = pPort->pBlockPos = NULL;
    pPort->cbBlockReserved = 0;
}

// Commits exactly what is copied, and never beyond the reserved block.
static BOOL AppendToBlock(LanguageMonitorPort* pPort, const BYTE* p, DWORD cb) {
    DWORD used = (DWORD)(pPort->pBlockPos - pPort->pBlockBase);
    if (cb > pPort->cbBlockReserved - used) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!Table(pPort)->pfnAllocate(Device(pPort), pPort->pBlockPos, cb, LM_MEM_COMMIT,
                                   LM_PAGE_READWRITE))
        return FALSE;
    memcpy(pPort->pBlockPos, p, cb);
    pPort->pBlockPos += cb;
    return TRUE;
}

// A page whose packets no longer fit or cannot be committed is dropped whole: its remaining
// packets are ignored until the next page start.
static BOOL EndBrokenPage(LanguageMonitorPort* pPort) {
    LmReleaseBlock(pPort);
    LmChangeFlags(pPort, 0, LMP_IN_PAGE);
    return FALSE;
}

static BOOL OpenPageBlock(LanguageMonitorPort* pPort) {
    const BYTE* header = pPort->pPacketBuffer;
    DWORD planes = header[21] == 1 ? 1 : 4;
    ULONGLONG size = (ULONGLONG)ReadU16(header + 30) * ReadU16(header + 32) * planes * 3 / 2;
    LmReleaseBlock(pPort);  // a second page header in one page
    if (size == 0 || size > 0xFFFFFFFFull) {
        SetLastError(ERROR_INVALID_DATA);
        return EndBrokenPage(pPort);
    }
    LPBYTE block = (LPBYTE)Table(pPort)->pfnAllocate(
        Device(pPort), NULL, (SIZE_T)size, LM_MEM_RESERVE | LM_MEM_TOP_DOWN, LM_PAGE_READWRITE);
    if (!block) return EndBrokenPage(pPort);
    pPort->pBlockBase = pPort->pBlockPos = block;
    pPort->cbBlockReserved = (DWORD)size;
    if (!AppendToBlock(pPort, pPort->pPageStartCopy, ReadU16(pPort->pPageStartCopy + 2)))
        return EndBrokenPage(pPort);
    return TRUE;
}

static BOOL AppendPacketToBlock(LanguageMonitorPort* pPort) {
    if (!pPort->pBlockBase) return TRUE;  // no page header yet: nowhere to put it
    if (!AppendToBlock(pPort, pPort->pPacketBuffer, pPort->cbPacket)) return EndBrokenPage(pPort);
    return TRUE;
}

// ---------------------------------------------------------------- job announcements

BOOL LmAnnounceJobTotal(LanguageMonitorPort* pPort, DWORD dwPages, BOOL bWithHeader) {
    LmJobFacts facts = {};
    LmOpenJobPrinter(pPort->pEntry);
    BOOL read = LmReadJob(pPort->pEntry, pPort->JobId, 2, FALSE, &facts);
    BOOL ok = Table(pPort)->pfnAnnounceJob(Device(pPort), dwPages, read ? facts.pJobInfo2 : NULL,
                                           bWithHeader ? pPort->pJobHeaderCopy : NULL);
    LmFreeJobFacts(&facts);
    return ok;
}

static BOOL KeepCopy(LPBYTE* ppCopy, const BYTE* p, DWORD cb) {
    LPBYTE copy = (LPBYTE)LmAlloc(cb);
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    memcpy(copy, p, cb);
    LmFree(*ppCopy);
    *ppCopy = copy;
    return TRUE;
}

// The first page start of a job: modes from the kept job header, spool files, announcement.
static BOOL BeginJob(LanguageMonitorPort* pPort) {
    const BYTE* header = pPort->pJobHeaderCopy;
    DWORD cbHeader = ReadU16(header + 2);
    pPort->dwCopies = ReadU32(header + 8);
    if (pPort->dwCopies == 0) pPort->dwCopies = 1;  // no copies asked for is one copy
    if (pPort->dwCopies > LM_MAX_COPIES) pPort->dwCopies = LM_MAX_COPIES;
    pPort->dwReplayCopies = pPort->dwCopies == 1 ? 0 : ReadU32(header + 12);
    pPort->dwHeaderWord = ReadU32(header + 16);
    pPort->dwJobFlags = ReadU32(header + 20);
    pPort->dwPageTotalSwitch = cbHeader >= 28 ? ReadU32(header + 24) : 0;
    if (LmIsSpooledJob(pPort) && !LmCreateSpoolFiles(pPort)) return FALSE;

    SplPortEntry* entry = pPort->pEntry;
    LmJobFacts facts = {};
    BOOL ok;
    LmOpenJobPrinter(entry);
    if (LmReadJob(entry, pPort->JobId, 2, TRUE, &facts)) {
        BOOL queued = FALSE;
        if (!LmReadPrinterQueued(entry, &queued)) {
            LmFreeJobFacts(&facts);
            return FALSE;
        }
        DWORD total = facts.TotalPages && queued && pPort->dwPageTotalSwitch == 1
                          ? LmSaturatedProduct(facts.TotalPages, pPort->dwCopies)
                          : 0;
        ok = Table(pPort)->pfnAnnounceJob(Device(pPort), total, facts.pJobInfo2,
                                          pPort->pJobHeaderCopy);
        LmFreeJobFacts(&facts);
    } else {
        ok = Table(pPort)->pfnAnnounceJob(Device(pPort), 0, NULL, pPort->pJobHeaderCopy);
    }
    if (ok) LmChangeFlags(pPort, LMP_JOB_LIVE, 0);
    return ok;
}

// ---------------------------------------------------------------- ProcessPacket

static BOOL OnJobHeader(LanguageMonitorPort* pPort) {
    if (pPort->dwFlags & LMP_JOB_ANNOUNCED) return TRUE;  // a second header inside a job
    if (pPort->cbPacket < LM_JOB_HEADER_MIN) return TRUE;
    if (!KeepCopy(&pPort->pJobHeaderCopy, pPort->pPacketBuffer, pPort->cbPacket)) return FALSE;
    LmChangeFlags(pPort, LMP_JOB_HEADER, 0);
    return TRUE;
}

// The text field at 8 holds UTF-16 when the u32 at 72 is 0: it is given to the printer in the
// ANSI code page, at most 32 units in and 63 bytes plus the terminator out.
static void ConvertPageText(BYTE* pField) {
    WCHAR text[32];
    memcpy(text, pField, sizeof(text));
    int units = 0;
    while (units < 32 && text[units]) ++units;
    CHAR ansi[64] = {};
    while (units > 0 && !WideCharToMultiByte(CP_ACP, 0, text, units, ansi, 63, NULL, NULL)) {
        memset(ansi, 0, sizeof(ansi));
        --units;  // drop characters that do not fit
    }
    memcpy(pField, ansi, sizeof(ansi));
}

static BOOL OnPageStart(LanguageMonitorPort* pPort) {
    if (!(pPort->dwFlags & LMP_JOB_HEADER) || (pPort->dwFlags & LMP_IN_PAGE)) return TRUE;
    if (pPort->cbPacket < LM_PAGE_START_MIN) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (!(pPort->dwFlags & LMP_JOB_ANNOUNCED)) {
        if (!BeginJob(pPort)) return FALSE;
        LmChangeFlags(pPort, LMP_JOB_ANNOUNCED, 0);
    }
    LmChangeFlags(pPort, LMP_IN_PAGE, 0);
    BYTE* packet = pPort->pPacketBuffer;
    WriteU32(packet + 84, pPort->dwReplayCopies ? 1 : pPort->dwCopies);
    if (ReadU32(packet + 72) == 0) ConvertPageText(packet + 8);
    if (!KeepCopy(&pPort->pPageStartCopy, packet, pPort->cbPacket)) {
        LmChangeFlags(pPort, 0, LMP_IN_PAGE);
        return FALSE;
    }
    return LmIsSpooledJob(pPort) ? LmSpoolPageStart(pPort) : TRUE;
}

static BOOL OnPageData(LanguageMonitorPort* pPort) {
    if (!(pPort->dwFlags & LMP_IN_PAGE)) return TRUE;
    return LmIsSpooledJob(pPort) ? LmSpoolPacket(pPort) : AppendPacketToBlock(pPort);
}

static BOOL OnPageHeader(LanguageMonitorPort* pPort) {
    if (!(pPort->dwFlags & LMP_IN_PAGE)) return TRUE;
    if (!KeepCopy(&pPort->pPageHeaderCopy, pPort->pPacketBuffer, pPort->cbPacket)) return FALSE;
    if (!LmIsSpooledJob(pPort)) {
        if (pPort->cbPacket < LM_PAGE_HEADER_MIN) {
            SetLastError(ERROR_INVALID_DATA);
            return EndBrokenPage(pPort);
        }
        if (!OpenPageBlock(pPort)) return FALSE;
    }
    return OnPageData(pPort);
}

// After each direct page: once the spooler knows the page total, announce it again.
static BOOL AnnouncePageTotal(LanguageMonitorPort* pPort) {
    LmJobFacts facts = {};
    LmOpenJobPrinter(pPort->pEntry);
    if (!LmReadJob(pPort->pEntry, pPort->JobId, 2, FALSE, &facts)) return TRUE;
    BOOL ok = TRUE;
    if (!facts.bSpooling && facts.TotalPages && pPort->dwPageTotalSwitch == 1)
        ok = Table(pPort)->pfnAnnounceJob(Device(pPort),
                                          LmSaturatedProduct(facts.TotalPages, pPort->dwCopies),
                                          facts.pJobInfo2, NULL);
    LmFreeJobFacts(&facts);
    return ok;
}

static BOOL OnPageEnd(LanguageMonitorPort* pPort) {
    if (!(pPort->dwFlags & LMP_IN_PAGE)) return TRUE;
    LmChangeFlags(pPort, 0, LMP_IN_PAGE);
    if (LmIsSpooledJob(pPort)) return LmSpoolPacket(pPort);
    if (!pPort->pBlockBase) return TRUE;  // a page without page header has nothing to send
    if (!AppendToBlock(pPort, pPort->pPacketBuffer, pPort->cbPacket)) {
        LmReleaseBlock(pPort);
        return FALSE;
    }
    LPBYTE block = pPort->pBlockBase;
    DWORD cb = (DWORD)(pPort->pBlockPos - block);
    pPort->pBlockBase = pPort->pBlockPos = NULL;  // the write slot owns the block now
    pPort->cbBlockReserved = 0;
    if (!Table(pPort)->pfnWrite(Device(pPort), block, cb)) return FALSE;
    return AnnouncePageTotal(pPort);
}

static BOOL OnJobEnd(LanguageMonitorPort* pPort) {
    BOOL announced = (pPort->dwFlags & LMP_JOB_ANNOUNCED) != 0;
    LmChangeFlags(pPort, 0, LMP_JOB_HEADER | LMP_JOB_ANNOUNCED);
    if (!announced || !LmIsSpooledJob(pPort)) return TRUE;
    return LmSpoolJobEnd(pPort);
}

BOOL LmProcessPacket(LanguageMonitorPort* pPort) {
    switch (ReadU16(pPort->pPacketBuffer)) {
        case LM_OP_JOB_HEADER:
            return OnJobHeader(pPort);
        case LM_OP_PAGE_START:
            return OnPageStart(pPort);
        case LM_OP_JOB_END:
            return OnJobEnd(pPort);
        case LM_OP_PAGE_END:
            return OnPageEnd(pPort);
        case LM_OP_PAGE_HEADER:
            return OnPageHeader(pPort);
        default:
            return OnPageData(pPort);
    }
}

void LmFreeStreamBuffers(LanguageMonitorPort* pPort) {
    LmFree(pPort->pPacketBuffer);
    pPort->pPacketBuffer = pPort->pWritePos = NULL;
    pPort->cbPacketCapacity = 0;
    LmFree(pPort->pJobHeaderCopy);
    LmFree(pPort->pPageHeaderCopy);
    LmFree(pPort->pPageStartCopy);
    pPort->pJobHeaderCopy = pPort->pPageHeaderCopy = pPort->pPageStartCopy = NULL;
}

// ---------------------------------------------------------------- LmWritePort

// The first write must open with a job header: operation 1, at least 24 bytes, the magic.
static BOOL StartsWithJobHeader(const BYTE* p, DWORD cb) {
    return cb >= 8 && ReadU16(p) == LM_OP_JOB_HEADER && ReadU16(p + 2) >= LM_JOB_HEADER_MIN &&
           ReadU32(p + 4) == LM_JOB_HEADER_MAGIC;
}

BOOL WINAPI LmWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
    LanguageMonitorPort* pPort = (LanguageMonitorPort*)hPort;
    if (!pPort || !pcbWritten || (!pBuffer && cbBuf)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pPort->dwFlags & LMP_PASS_THROUGH)
        return pPort->OwnMonitor.pfnWritePort(pPort->hPort, pBuffer, cbBuf, pcbWritten);
    *pcbWritten = 0;
    if (!pPort->pEntry || !(pPort->dwFlags & LMP_DOC_STARTED)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (pPort->dwFlags & LMP_FIRST_WRITE) {
        DWORD set = StartsWithJobHeader(pBuffer, cbBuf) ? 0 : LMP_NOT_PARSED;
        LmChangeFlags(pPort, set, LMP_FIRST_WRITE);
        if (!LmOpenJobPrinter(pPort->pEntry)) return FALSE;
    }
    if (pPort->dwFlags & LMP_NOT_PARSED) {
        *pcbWritten = cbBuf;
        return TRUE;
    }
    return LmFeedStream(pPort, pBuffer, cbBuf, pcbWritten);
}
