// The platform calls of lm_system.cpp for the tests: heap counting, the spooler's answers,
// spool files in memory with full-disk and failure switches, fake libraries and threads.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "lm_fakes.h"

namespace lmtest {

namespace {
FakeSystem g_system;
}  // namespace

struct FakeFile {
    std::string name;
    size_t pos = 0;
};

FakeSystem& System() {
    return g_system;
}

void ResetSystem() {
    long live = g_system.liveAllocations;
    // The live count is carried over because blocks taken before the reset are still freed after
    // it; starting again at 0 would drive the count negative. Open spool handles live outside this
    // struct and survive the reset too.
    g_system = FakeSystem();
    g_system.liveAllocations = live;
}

}  // namespace lmtest

using lmtest::g_system;

// ---------------------------------------------------------------- lm_system.cpp's functions

LPVOID LmAlloc(SIZE_T cb) {
    // With the default of 0 in failAllocOfSize, a request for 0 bytes returns null and other sizes
    // reach calloc.
    if (cb == g_system.failAllocOfSize) return nullptr;
    void* p = calloc(1, cb);
    if (p) ++g_system.liveAllocations;
    return p;
}
void LmFree(LPVOID p) {
    // A null pointer leaves the count alone, so liveAllocations matches the blocks still held.
    if (!p) return;
    --g_system.liveAllocations;
    free(p);
}
void LmSleep(DWORD) {
    ++g_system.sleeps;
    // Returns at once without waiting, but can mark the job as deleting, so a polling loop sees
    // the change after its first sleep.
    if (g_system.deletingAfterSleeps) g_system.jobDeleting = true;
}

BOOL LmOpenJobPrinter(SplPortEntry* e) {
    if (!e) return FALSE;
    // An entry that already has a handle succeeds even with openPrinterFails set; the switch acts
    // on new opens only.
    if (e->hPrinter) return TRUE;
    if (g_system.openPrinterFails) return FALSE;
    e->hPrinter = reinterpret_cast<HANDLE>(0x9000);
    return TRUE;
}
void LmClosePrinterHandle(HANDLE) {}

constexpr size_t kJobInfoSize = 64;  // stands for the JOB_INFO_2 the spooler would give

BOOL LmReadJob(SplPortEntry* e, DWORD, DWORD, BOOL, LmJobFacts* f) {
    // Cleared before the failure exits, so LmFreeJobFacts can follow a failed read. After a
    // successful one the caller has to call it, or the block stays in liveAllocations.
    f->pJobInfo2 = nullptr;
    if (!e || !e->hPrinter || !g_system.jobReadable) return FALSE;
    f->bSpooling = g_system.jobSpooling;
    f->bDeleting = g_system.jobDeleting;
    f->TotalPages = g_system.totalPages;
    f->pJobInfo2 = LmAlloc(kJobInfoSize);
    return TRUE;
}
void LmFreeJobFacts(LmJobFacts* f) {
    LmFree(f->pJobInfo2);
    f->pJobInfo2 = nullptr;
}
BOOL LmReadPrinterQueued(SplPortEntry*, BOOL* q) {
    if (!g_system.printerReadable) return FALSE;
    *q = g_system.printerQueued;
    return TRUE;
}
BOOL LmIsJobDeleting(LPCSTR, DWORD, BOOL* d) {
    *d = g_system.jobDeleting;
    // The deleting answer is stored even when the result is FALSE.
    return g_system.jobReadable;
}
BOOL LmCancelJob(LPCSTR printer, DWORD job) {
    g_system.cancels.push_back(std::string(printer) + " " + std::to_string(job));
    return TRUE;
}

// ---------------------------------------------------------------- spool files in memory

static std::map<HANDLE, lmtest::FakeFile*>& Handles() {
    static std::map<HANDLE, lmtest::FakeFile*> handles;
    return handles;
}

// Gives null for a handle that was never opened or is already closed, by lookup alone and without
// touching the memory behind it.
static lmtest::FakeFile* FileOf(HANDLE h) {
    auto it = Handles().find(h);
    return it == Handles().end() ? nullptr : it->second;
}

BOOL LmMakeTempFileName(LPCSTR prefix, LPSTR name) {
    if (g_system.tempNameFailures > 0) {
        --g_system.tempNameFailures;
        return FALSE;
    }
    // The buffer must hold MAX_PATH bytes. After a reset the first name for prefix QPT is
    // C:\TEMP\QPT0001.TMP.
    snprintf(name, MAX_PATH, "C:\\TEMP\\%s%04X.TMP", prefix, ++g_system.tempCounter);
    g_system.files[name];  // made empty, as GetTempFileNameA does
    return TRUE;
}
HANDLE LmOpenSpoolFile(LPCSTR name) {
    if (!g_system.files.count(name)) return INVALID_HANDLE_VALUE;
    // Each open gets its own position, while the bytes stay in g_system.files under the name, so
    // two handles on one file share content but not position.
    auto* f = new lmtest::FakeFile{name, 0};
    HANDLE h = reinterpret_cast<HANDLE>(f);
    Handles()[h] = f;
    return h;
}
BOOL LmWriteSpoolFile(HANDLE h, const void* p, DWORD cb) {
    lmtest::FakeFile* f = FileOf(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Failures come before any change, so bytes and position are as they were and the same write
    // can be repeated. This counter runs down; failWritesWith stays in force until it is cleared.
    if (g_system.diskFullWrites > 0) {
        --g_system.diskFullWrites;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    if (g_system.failWritesWith) {
        SetLastError(DWORD(g_system.failWritesWith));
        return FALSE;
    }
    auto& bytes = g_system.files[f->name];
    // Grows the file but never shortens it: 20 bytes at position 10 of a 15-byte file overwrite 5
    // bytes and leave 30.
    if (bytes.size() < f->pos + cb) bytes.resize(f->pos + cb);
    memcpy(bytes.data() + f->pos, p, cb);
    f->pos += cb;
    return TRUE;
}
BOOL LmReadSpoolFile(HANDLE h, void* p, DWORD cb) {
    lmtest::FakeFile* f = FileOf(h);
    if (!f) return FALSE;
    auto& bytes = g_system.files[f->name];
    // A read is all or nothing: at position 90 of 100 bytes, asking for 20 fails, copies nothing
    // and keeps the position.
    if (f->pos + cb > bytes.size()) {
        SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
    }
    memcpy(p, bytes.data() + f->pos, cb);
    f->pos += cb;
    return TRUE;
}
BOOL LmSeekSpoolFile(HANDLE h, DWORD offset, BOOL fromEnd) {
    lmtest::FakeFile* f = FileOf(h);
    if (!f) return FALSE;
    // From the end, the offset is ignored.
    f->pos = fromEnd ? g_system.files[f->name].size() : offset;
    return TRUE;
}
BOOL LmSpoolFileSize(HANDLE h, LPDWORD pcb) {
    lmtest::FakeFile* f = FileOf(h);
    if (!f) return FALSE;
    *pcb = DWORD(g_system.files[f->name].size());
    return TRUE;
}
void LmCloseSpoolFile(HANDLE h) {
    lmtest::FakeFile* f = FileOf(h);
    Handles().erase(h);
    delete f;
}
void LmDeleteSpoolFileName(LPCSTR name) {
    g_system.files.erase(name);
}
// ---------------------------------------------------------------- libraries

HMODULE LmLoadLibrary(LPCSTR name) {
    for (auto& m : g_system.modules)
        if (m.name == name) {
            ++m.loads;
            // The handle is the address of the element in modules, so the vector must not grow or
            // be replaced while a handle is in use.
            return reinterpret_cast<HMODULE>(&m);
        }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
FARPROC LmGetProcAddress(HMODULE h, LPCSTR name) {
    auto* m = reinterpret_cast<lmtest::FakeModule*>(h);
    auto it = m->exports.find(name);
    return it == m->exports.end() ? nullptr : it->second;
}
void LmFreeLibrary(HMODULE h) {
    ++reinterpret_cast<lmtest::FakeModule*>(h)->frees;
}

BOOL LmRunOnNewThread(DWORD(WINAPI* pfn)(LPVOID), LPVOID param, LPDWORD code) {
    if (g_system.threadFails) return FALSE;
    ++g_system.threadsRun;
    // Capturing by reference is sound because join comes before the return; *code is therefore set
    // when the caller gets TRUE.
    std::thread t([&] { *code = pfn(param); });
    t.join();
    return TRUE;
}
