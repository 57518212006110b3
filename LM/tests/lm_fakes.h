// Test doubles for the language monitor's core: the platform calls of lm_system.cpp (heap,
// spooler, spool files, threads), an extension monitor that logs every slot call and checks its
// page memory, a status manager, a port manager and a port's own monitor. Used by the unit tests,
// the framing fuzz target and the stream benchmark.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../lm_internal.h"

namespace lmtest {

// A library that LmLoadLibrary finds by its name.
struct FakeModule {
    std::string name;
    std::map<std::string, FARPROC> exports;
    int loads = 0, frees = 0;
};

// What the spooler answers about the job and the printer, and what the file system does.
struct FakeSystem {
    bool openPrinterFails = false;
    bool jobReadable = true;
    bool jobSpooling = false;
    bool jobDeleting = false;
    DWORD totalPages = 0;
    bool printerReadable = true;
    bool printerQueued = true;
    int tempNameFailures = 0;  // the next n temporary names fail
    int diskFullWrites = 0;    // the next n spool writes fail with ERROR_DISK_FULL
    int failWritesWith = 0;    // a spool write fails with this error (0: none)
    bool threadFails = false;  // LmRunOnNewThread cannot start a thread
    int threadsRun = 0;
    int sleeps = 0;
    std::vector<std::string> cancels;  // "printer job"
    std::map<std::string, std::vector<BYTE>> files;
    int tempCounter = 0;
    long liveAllocations = 0;
    bool deletingAfterSleeps = false;
    SIZE_T failAllocOfSize = 0;  // LmAlloc of exactly this size fails
    std::vector<FakeModule> modules;
};

FakeSystem& System();
void ResetSystem();

// A block of the extension monitor's memory; its committed bytes as ranges, start -> end,
// that neither overlap nor touch.
struct FakeBlock {
    std::map<SIZE_T, SIZE_T> committed;
    SIZE_T size = 0;
    void Commit(SIZE_T from, SIZE_T to);
    // The first byte of [from, to) that is not committed, or to when all are.
    SIZE_T FirstUncommitted(SIZE_T from, SIZE_T to) const;
};

struct FakeExtMonitor {
    ExtMonitorTable table{};
    std::vector<std::string> log;          // one line per slot call
    std::vector<std::vector<BYTE>> pages;  // what the write slot received
    std::vector<std::string> errors;       // misuse of the memory slots
    std::map<uintptr_t, FakeBlock> blocks;
    bool failStartDoc = false, failEndDoc = false, failWrite = false, failAnnounce = false;
    bool failCommit = false;
    int diskFullAnswers = 0;  // the query answers nonzero this many times
    bool logCommits = false;
    bool keepPages = true;
    bool logWrites = true;  // a "write" line per write slot call
    bool sink = false;      // no checks and no log: the memory slots are plain malloc and free
    SIZE_T reserveLimit = 64u << 20;
    uint64_t bytesWritten = 0;

    FakeExtMonitor();
    ~FakeExtMonitor();
    HANDLE Device() { return reinterpret_cast<HANDLE>(this); }
};

// A status manager whose entry carries a FakeExtMonitor, with a port manager and own monitor.
struct FakeSpoolerSide {
    FakeExtMonitor emon;
    SplPortEntry entry{};
    MONITOR portManager{};
    MONITOR ownMonitor{};
    std::vector<std::string> log;  // status manager, port manager and own monitor calls
    bool failSmOpen = false, failPmOpen = false, failOwnOpen = false;
    char printerName[64] = "Kavro QLM4820";
    FakeSpoolerSide* previous = nullptr;  // sides nest: the newest one answers

    FakeSpoolerSide();
    ~FakeSpoolerSide();
};

FakeSpoolerSide* CurrentSide();

// Driver stream packets.
std::vector<BYTE> JobHeader(DWORD copies, DWORD collate, DWORD flags, DWORD pageTotalSwitch = 1,
                            WORD length = 28);
std::vector<BYTE> PageStart(const std::u16string& text = u"Page", bool utf16 = true,
                            WORD length = 100);
std::vector<BYTE> PageHeader(WORD d1, WORD d2, BYTE planes = 1, WORD length = 34);
std::vector<BYTE> Data(WORD op, size_t payload, BYTE fill);
std::vector<BYTE> Data32(WORD op, DWORD total, BYTE fill);  // 0x8000..0x9FFF: u32 length
std::vector<BYTE> Packet(WORD op);                          // 4 bytes, or 2 for op 0
std::vector<BYTE> Concat(std::initializer_list<std::vector<BYTE>> parts);
// A job of n pages, each with a header and some data.
std::vector<BYTE> Job(DWORD pages, DWORD copies, DWORD collate, DWORD flags,
                      size_t dataPerPage = 300);

uint32_t Fnv(const BYTE* p, size_t n);

// One port of the language monitor over the fakes: opened on "LPT1:", a document started.
struct PortHarness {
    FakeSpoolerSide side;
    HANDLE port = nullptr;

    explicit PortHarness(const char* portName = "LPT1:", bool startDoc = true, DWORD jobId = 7);
    ~PortHarness();
    LanguageMonitorPort* Record() { return static_cast<LanguageMonitorPort*>(port); }
    FakeExtMonitor& Emon() { return side.emon; }
    // Writes the bytes in pieces of the given sizes (the rest in one write); false when a write
    // failed, with the bytes written of that write in *failedWritten.
    bool Write(const std::vector<BYTE>& bytes, const std::vector<size_t>& pieces = {},
               DWORD* failedWritten = nullptr);
    bool EndDoc();
};

}  // namespace lmtest
