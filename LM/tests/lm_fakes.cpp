/*
 * Surrounds a language monitor port with fakes and feeds it driver streams. PortHarness first
 * builds a FakeSpoolerSide, which installs the status manager and port manager slots in g_Lm, then
 * opens a port and pushes packet bytes through LmWritePort. Extension monitor slots find their
 * FakeExtMonitor through the device handle, while the other slots log to the newest side through
 * g_side, so a side must be alive whenever they are called. Memory slots keep a map of blocks and
 * committed ranges, and the write slot checks each page against it, recording misuse in errors.
 */
#include "lm_fakes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace lmtest {

namespace {

FakeSpoolerSide* g_side = nullptr;

std::string Hex(DWORD v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

}  // namespace

FakeSpoolerSide* CurrentSide() {
    return g_side;
}

// 32-bit FNV-1a: xor first, then multiply modulo 2^32. Zero bytes give the start value 2166136261.
uint32_t Fnv(const BYTE* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// ---------------------------------------------------------------- extension monitor

void FakeBlock::Commit(SIZE_T from, SIZE_T to) {
    if (from >= to) return;
    // Join every range that overlaps or touches [from, to).
    auto it = committed.upper_bound(from);
    // The range before may reach from, so the scan starts there. With 0-10 and 20-30 present,
    // committing 10-20 steps back to 0-10, absorbs both and stores the single range 0-30.
    if (it != committed.begin() && std::prev(it)->second >= from) --it;
    while (it != committed.end() && it->first <= to) {
        from = std::min(from, it->first);
        to = std::max(to, it->second);
        it = committed.erase(it);
    }
    committed.emplace(from, to);
}

// Because stored ranges never touch, the end of the range holding from is the first hole. With
// 0-4096 committed, asking for 0 to 5000 gives 4096, and 0 to 4000 gives 4000, meaning no hole.
SIZE_T FakeBlock::FirstUncommitted(SIZE_T from, SIZE_T to) const {
    auto it = committed.upper_bound(from);
    if (it == committed.begin()) return from;
    --it;
    if (it->second <= from) return from;
    return std::min(it->second, to);
}

static FakeExtMonitor* Em(HANDLE h) {
    return reinterpret_cast<FakeExtMonitor*>(h);
}

static BOOL WINAPI EmOpen(LPSTR, HANDLE, LPMONITOR, PHANDLE, LPVOID, PFN_EXTMON_STATUS, LPSTR) {
    return FALSE;  // the fake status manager's entry comes open
}
static BOOL WINAPI EmClose(HANDLE) {
    return TRUE;
}
static BOOL WINAPI EmStartDoc(HANDLE h, LPSTR printer, DWORD job, DWORD, LPBYTE) {
    Em(h)->log.push_back("start-doc " + std::string(printer ? printer : "") + " " +
                         std::to_string(job));
    return !Em(h)->failStartDoc;
}
static BOOL WINAPI EmEndDoc(HANDLE h) {
    Em(h)->log.push_back("end-doc");
    return !Em(h)->failEndDoc;
}
// Takes ownership of the block: once it is found in the map it is freed here, even when failWrite
// makes the call return FALSE, so the caller must not free it or use it again.
static BOOL WINAPI EmWrite(HANDLE h, LPBYTE block, DWORD cb) {
    FakeExtMonitor* e = Em(h);
    if (e->sink) {
        e->bytesWritten += cb;
        free(block);
        return TRUE;
    }
    auto it = e->blocks.find(reinterpret_cast<uintptr_t>(block));
    if (it == e->blocks.end()) {
        e->errors.push_back("write of a block that was not allocated");
        return FALSE;
    }
    if (cb > it->second.size) e->errors.push_back("write beyond the block");
    SIZE_T checked = std::min<SIZE_T>(cb, it->second.size);
    SIZE_T hole = it->second.FirstUncommitted(0, checked);
    if (hole < checked)
        e->errors.push_back("write of uncommitted bytes at " + std::to_string(hole));
    if (e->logWrites) {
        // Byte 99 is the last byte of a default page start packet and is logged on its own; a
        // block under 100 bytes logs 0.
        BYTE flags = cb >= 100 ? block[99] : 0;
        e->log.push_back("write " + std::to_string(cb) + " " + Hex(Fnv(block, cb)) + " flags " +
                         Hex(flags));
    }
    // The copy has to be made before the block is freed below.
    if (e->keepPages) e->pages.emplace_back(block, block + cb);
    e->bytesWritten += cb;
    free(block);  // the write slot owns the block
    e->blocks.erase(it);
    return !e->failWrite;
}
static BOOL WINAPI EmControl(HANDLE h, DWORD code, DWORD param) {
    Em(h)->log.push_back("control " + Hex(code) + " " + std::to_string(param));
    return TRUE;
}
// Of the two pointers only their presence is logged, as in "announce 3 info -".
static BOOL WINAPI EmAnnounce(HANDLE h, DWORD pages, LPVOID info, LPBYTE header) {
    Em(h)->log.push_back("announce " + std::to_string(pages) + (info ? " info" : " -") +
                         (header ? " header" : " -"));
    return !Em(h)->failAnnounce;
}
static BOOL WINAPI EmRead(HANDLE h, LPBYTE, DWORD, LPDWORD pcb) {
    *pcb = 0;
    Em(h)->log.push_back("read");
    return TRUE;
}
static BOOL WINAPI EmGetData(HANDLE h, DWORD id, LPSTR, LPSTR, DWORD, LPSTR, DWORD, LPDWORD) {
    Em(h)->log.push_back("get-data " + Hex(id));
    return TRUE;
}
static LPVOID WINAPI EmAllocate(HANDLE h, LPVOID at, SIZE_T size, DWORD type, DWORD protect) {
    FakeExtMonitor* e = Em(h);
    // Memory from malloc is usable at once, so in sink mode a later commit only hands back its
    // address.
    if (e->sink) return (type & LM_MEM_RESERVE) ? malloc(size) : at;
    if (protect != LM_PAGE_READWRITE) e->errors.push_back("protection " + Hex(protect));
    if (type == (LM_MEM_RESERVE | LM_MEM_TOP_DOWN) ||
        type == (LM_MEM_RESERVE | LM_MEM_COMMIT | LM_MEM_TOP_DOWN)) {
        if (at) e->errors.push_back("reserve at an address");
        // A refused reservation is not logged as misuse; lowering reserveLimit lets a test provoke
        // it.
        if (size == 0 || size > e->reserveLimit) return nullptr;
        // The full size is allocated even for a bare reservation. Touching uncommitted bytes
        // therefore does not fault; the gap shows up when the block is written.
        void* p = calloc(1, size);
        FakeBlock b;
        b.size = size;
        if (type & LM_MEM_COMMIT) b.Commit(0, size);
        e->blocks[reinterpret_cast<uintptr_t>(p)] = std::move(b);
        return p;
    }
    if (type != LM_MEM_COMMIT) {
        e->errors.push_back("allocation type " + Hex(type));
        return nullptr;
    }
    // Affects only commits inside an existing block, not a reservation that commits at the same
    // time.
    if (e->failCommit) return nullptr;
    if (e->logCommits) e->log.push_back("commit " + std::to_string(size));
    uintptr_t a = reinterpret_cast<uintptr_t>(at);
    // Finds the first block above the address; the one before it is the only block that can
    // contain it.
    auto it = e->blocks.upper_bound(a);
    if (it == e->blocks.begin()) {
        e->errors.push_back("commit outside every block");
        return nullptr;
    }
    --it;
    if (a + size > it->first + it->second.size) {
        e->errors.push_back("commit beyond the block");
        return nullptr;
    }
    // Ranges are kept as offsets from the block's base and are not rounded to pages, unlike
    // VirtualAlloc: committing 100 bytes at base + 4096 marks exactly 4096 to 4196.
    it->second.Commit(a - it->first, a - it->first + size);
    return at;
}
static BOOL WINAPI EmFree(HANDLE h, LPVOID at, SIZE_T size, DWORD type) {
    FakeExtMonitor* e = Em(h);
    if (e->sink) {
        free(at);
        return TRUE;
    }
    auto it = e->blocks.find(reinterpret_cast<uintptr_t>(at));
    // As with VirtualFree, a release needs size 0 and the base address. A block already given to
    // the write slot has left the map, so freeing it again is recorded here.
    if (it == e->blocks.end() || size != 0 || type != LM_MEM_RELEASE) {
        e->errors.push_back("bad free");
        return FALSE;
    }
    e->log.push_back("free");
    free(at);
    e->blocks.erase(it);
    return TRUE;
}
static BOOL WINAPI EmRename(HANDLE, LPSTR) {
    return TRUE;
}
static BOOL WINAPI EmDiskFull(HANDLE h) {
    FakeExtMonitor* e = Em(h);
    e->log.push_back("disk-full?");
    // With diskFullAnswers at 2, the answers are TRUE, TRUE, then FALSE.
    if (e->diskFullAnswers <= 0) return FALSE;
    --e->diskFullAnswers;
    return TRUE;
}
static BOOL WINAPI EmDeviceRequest(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) {
    return FALSE;
}

FakeExtMonitor::FakeExtMonitor() {
    table.pfnOpen = EmOpen;
    table.pfnClose = EmClose;
    table.pfnStartDoc = EmStartDoc;
    table.pfnEndDoc = EmEndDoc;
    table.pfnWrite = EmWrite;
    table.pfnControl = EmControl;
    table.pfnAnnounceJob = EmAnnounce;
    table.pfnRead = EmRead;
    table.pfnGetData = EmGetData;
    table.pfnAllocate = EmAllocate;
    table.pfnFree = EmFree;
    table.pfnRename = EmRename;
    table.pfnDiskFullQuery = EmDiskFull;
    table.pfnDeviceRequest = EmDeviceRequest;
}

FakeExtMonitor::~FakeExtMonitor() {
    // Releases blocks that were neither written nor freed. Sink mode never fills the map, so its
    // blocks are not covered.
    for (auto& [base, block] : blocks) free(reinterpret_cast<void*>(base));
}

// ---------------------------------------------------------------- status manager and monitors

static BOOL WINAPI SmOpenPrinter(LPSTR printer, LPSTR port, HANDLE hPort, LPMONITOR,
                                 SplPortEntry** pp) {
    // Logged before the failure switch is tested, so refused opens appear in the log as well.
    g_side->log.push_back("sm-open " + std::string(printer) + " " + port);
    if (g_side->failSmOpen) return FALSE;
    // The entry is part of the side, so this pointer is good only as long as the side lives.
    if (pp) *pp = &g_side->entry;
    return TRUE;
}
static BOOL WINAPI SmClosePort(LPSTR port) {
    g_side->log.push_back("sm-close " + std::string(port));
    return TRUE;
}
static BOOL WINAPI PmOpenPortEx(LPSTR port, LPSTR printer, PHANDLE ph, LPMONITOR) {
    g_side->log.push_back("pm-open " + std::string(port));
    if (g_side->failPmOpen) return FALSE;
    *ph = reinterpret_cast<HANDLE>(0x1234);
    return TRUE;
}
static BOOL WINAPI PmClosePort(HANDLE) {
    g_side->log.push_back("pm-close");
    return TRUE;
}
static BOOL WINAPI OwnOpenPort(LPSTR port, PHANDLE ph) {
    g_side->log.push_back("own-open " + std::string(port));
    *ph = reinterpret_cast<HANDLE>(0x5678);
    return !g_side->failOwnOpen;
}
static BOOL WINAPI OwnStartDoc(HANDLE, LPSTR, DWORD job, DWORD, LPBYTE) {
    g_side->log.push_back("own-start " + std::to_string(job));
    return TRUE;
}
static BOOL WINAPI OwnWrite(HANDLE, LPBYTE, DWORD cb, LPDWORD pcb) {
    g_side->log.push_back("own-write " + std::to_string(cb));
    *pcb = cb;
    return TRUE;
}
static BOOL WINAPI OwnEndDoc(HANDLE) {
    g_side->log.push_back("own-end");
    return TRUE;
}
static BOOL WINAPI OwnClose(HANDLE) {
    g_side->log.push_back("own-close");
    return TRUE;
}

FakeSpoolerSide::FakeSpoolerSide() {
    // Remembers the side that was current, so that the destructor can bring it back.
    previous = g_side;
    g_side = this;
    entry.dwSignature = kSplPortEntrySignature;
    // Points into this object, so a copy of the side would still refer to the original's name.
    entry.pPrinterName = printerName;
    entry.hDevice = emon.Device();
    entry.Table = emon.table;
    portManager.pfnOpenPortEx = PmOpenPortEx;
    portManager.pfnClosePort = PmClosePort;
    ownMonitor.pfnOpenPort = OwnOpenPort;
    ownMonitor.pfnStartDocPort = OwnStartDoc;
    ownMonitor.pfnWritePort = OwnWrite;
    ownMonitor.pfnEndDocPort = OwnEndDoc;
    ownMonitor.pfnClosePort = OwnClose;
    g_Lm.pfnSmSplOpenPrinter = SmOpenPrinter;
    g_Lm.pfnSmSplClosePort = SmClosePort;
    g_Lm.PortManager = portManager;
}

FakeSpoolerSide::~FakeSpoolerSide() {
    // Sides must end in the reverse order of their creation. The slots in g_Lm stay installed;
    // only the side they log to changes.
    g_side = previous;
}

// ---------------------------------------------------------------- stream packets

static void Put16(std::vector<BYTE>& v, size_t at, WORD x) {
    v[at] = BYTE(x);
    v[at + 1] = BYTE(x >> 8);
}
static void Put32(std::vector<BYTE>& v, size_t at, DWORD x) {
    for (int i = 0; i < 4; ++i) v[at + i] = BYTE(x >> (8 * i));
}

std::vector<BYTE> JobHeader(DWORD copies, DWORD collate, DWORD flags, DWORD pageTotalSwitch,
                            WORD length) {
    // Built at no less than 28 bytes so that every field fits, then cut to length at the end. A
    // length of 10 gives a 10-byte packet whose own length field says 10; a longer one is padded
    // with zeros.
    std::vector<BYTE> v(length < 28 ? 28 : length);
    Put16(v, 0, 1);
    Put16(v, 2, length);
    Put32(v, 4, LM_JOB_HEADER_MAGIC);
    Put32(v, 8, copies);
    Put32(v, 12, collate);
    Put32(v, 20, flags);
    Put32(v, 24, pageTotalSwitch);
    v.resize(length);
    return v;
}

std::vector<BYTE> PageStart(const std::u16string& text, bool utf16, WORD length) {
    std::vector<BYTE> v(length < 100 ? 100 : length);
    Put16(v, 0, 2);
    Put16(v, 2, length);
    if (utf16) {
        // The text field spans bytes 8 to 71, which is 32 UTF-16 units or 64 single bytes; longer
        // text is cut. Single-byte text also sets the value at 72 to 1.
        for (size_t i = 0; i < text.size() && i < 32; ++i) Put16(v, 8 + 2 * i, text[i]);
    } else {
        for (size_t i = 0; i < text.size() && i < 64; ++i) v[8 + i] = BYTE(text[i]);
        Put32(v, 72, 1);
    }
    v.resize(length);
    return v;
}

std::vector<BYTE> PageHeader(WORD d1, WORD d2, BYTE planes, WORD length) {
    // The last field ends at byte 34, hence the minimum before the final cut.
    std::vector<BYTE> v(length < 34 ? 34 : length);
    Put16(v, 0, LM_OP_PAGE_HEADER);
    Put16(v, 2, length);
    v[21] = planes;
    Put16(v, 30, d1);
    Put16(v, 32, d2);
    v.resize(length);
    return v;
}

std::vector<BYTE> Data(WORD op, size_t payload, BYTE fill) {
    std::vector<BYTE> v(4 + payload, fill);
    Put16(v, 0, op);
    // The length counts the 4-byte header and has 16 bits, so it is right only up to a payload of
    // 65531.
    Put16(v, 2, WORD(4 + payload));
    return v;
}

std::vector<BYTE> Data32(WORD op, DWORD total, BYTE fill) {
    // From 0x8200 on, two extra bytes sit between the op and the length. For a total of 100,
    // reading the length at offset 2 instead of 4 would give 0x0064BEEF. The total includes the
    // header and must be at least that long.
    size_t header = op >= 0x8200 ? 8 : 6;
    std::vector<BYTE> v(total, fill);
    Put16(v, 0, op);
    if (header == 8) Put16(v, 2, 0xBEEF);
    Put32(v, header == 8 ? 4 : 2, total);
    return v;
}

std::vector<BYTE> Packet(WORD op) {
    // Op 0 is two bytes with no length field.
    if (op == 0) return {0, 0};
    std::vector<BYTE> v(4);
    Put16(v, 0, op);
    Put16(v, 2, 4);
    return v;
}

std::vector<BYTE> Concat(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<BYTE> Job(DWORD pages, DWORD copies, DWORD collate, DWORD flags, size_t dataPerPage) {
    std::vector<BYTE> out = JobHeader(copies, collate, flags);
    for (DWORD i = 0; i < pages; ++i) {
        // The digit runs from 1 to 9 and starts over, so the tenth page is "Page 1" again. The
        // fill byte i + 1 tells pages apart and first occurs at 100 + 34 + 4 = 138 bytes into the
        // page.
        std::u16string text = u"Page " + std::u16string(1, char16_t(u'1' + i % 9));
        out = Concat(
            {out, PageStart(text), PageHeader(100, 100), Data(0x0010, dataPerPage, BYTE(i + 1)),
             Data32(0x8100, DWORD(10 + dataPerPage), BYTE(0x40 + i)), Packet(LM_OP_PAGE_END)});
    }
    return Concat({out, Packet(LM_OP_JOB_END)});
}

PortHarness::PortHarness(const char* portName, bool startDoc, DWORD jobId) {
    char name[64], printer[64];
    // The calls take writable strings, so both names are copied to local buffers.
    snprintf(name, sizeof name, "%s", portName);
    snprintf(printer, sizeof printer, "%s", side.printerName);
    if (!LmOpenPortEx(name, printer, &port, &side.ownMonitor)) port = nullptr;
    // If the document does not start, the port is closed and port ends up null, just as after a
    // failed open; tests can check that one pointer.
    if (port && startDoc && !LmStartDocPort(port, printer, jobId, 1, nullptr)) {
        LmClosePort(port);
        port = nullptr;
    }
}

PortHarness::~PortHarness() {
    // Runs before the side member is destroyed, so the close still has a live side to log to.
    if (port) LmClosePort(port);
}

bool PortHarness::Write(const std::vector<BYTE>& bytes, const std::vector<size_t>& pieces,
                        DWORD* failedWritten) {
    size_t at = 0, k = 0;
    while (at < bytes.size()) {
        // Ten bytes with pieces 4 and 3 go out as 4, 3 and 3. A piece larger than the remainder is
        // clamped, and a piece of 0 makes a call with no bytes.
        size_t n = k < pieces.size() ? pieces[k++] : bytes.size() - at;
        if (n > bytes.size() - at) n = bytes.size() - at;
        DWORD written = 0;
        BOOL ok = LmWritePort(port, const_cast<BYTE*>(bytes.data()) + at, DWORD(n), &written);
        if (!ok) {
            if (failedWritten) *failedWritten = written;
            return false;
        }
        // A call that succeeds but reports fewer bytes also counts as failure, and *failedWritten
        // is then left untouched.
        if (written != n) return false;
        at += n;
    }
    return true;
}

bool PortHarness::EndDoc() {
    return LmEndDocPort(port) != 0;
}

}  // namespace lmtest
