/*
 * Replaces the heap, port-list and version calls and supplies an owning monitor whose functions
 * record what they receive. Those functions get no pointer to the test's object, so they reach it
 * through g_owner, which the FakeOwner constructor sets and the destructor clears. One FakeOwner
 * must therefore be alive, and only one at a time, while they are called.
 */
#include "pm_fakes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pmtest {

namespace {
FakeOwner* g_owner = nullptr;
// Rises in PmAlloc and falls in PmFree, so equal values before and after a scenario mean that it
// leaked nothing. Atomic because ports are opened on a separate thread.
std::atomic<long> g_live{0};
// Guards log and timeouts, which the opening thread also appends to.
std::mutex g_logLock;

void Log(const std::string& line) {
    std::lock_guard lock(g_logLock);
    g_owner->log.push_back(line);
}

BOOL WINAPI OpenPort(LPSTR name, PHANDLE ph) {
    Log("open " + std::string(name));
    if (g_owner->failOpen) {
        // With openError 0 the last error is left alone, so the PM_ERROR_OWNER_CALL set before the
        // call is what the opener reports.
        if (g_owner->openError) SetLastError(g_owner->openError);
        return FALSE;
    }
    *ph = reinterpret_cast<HANDLE>(0x4242);
    return TRUE;
}
BOOL WINAPI StartDoc(HANDLE h, LPSTR, DWORD job, DWORD, LPBYTE) {
    Log("start " + std::to_string(job));
    return !g_owner->failStartDoc;
}
BOOL WINAPI EndDoc(HANDLE) {
    Log("end");
    return TRUE;
}
BOOL WINAPI Write(HANDLE h, LPBYTE, DWORD cb, LPDWORD pcb) {
    Log("write " + std::to_string(cb));
    if (pcb) *pcb = cb;
    // Succeeds only for the handle that OpenPort gave out, which shows that the owner's handle was
    // passed and not the node's.
    return h == reinterpret_cast<HANDLE>(0x4242);
}
BOOL WINAPI Read(HANDLE, LPBYTE, DWORD, LPDWORD pcb) {
    Log("read");
    *pcb = 0;
    return TRUE;
}
BOOL WINAPI Close(HANDLE) {
    Log("close");
    return TRUE;
}
BOOL WINAPI GetData(HANDLE, DWORD id, LPSTR, LPSTR, DWORD, LPSTR, DWORD, LPDWORD pcb) {
    char b[32];
    // The id is logged as received, so a translated device id query appears as "get-data
    // 0x16000c".
    snprintf(b, sizeof b, "get-data 0x%x", id);
    Log(b);
    *pcb = 1;
    return TRUE;
}
BOOL WINAPI TimeOuts(HANDLE, LPCOMMTIMEOUTS cto, DWORD) {
    std::lock_guard lock(g_logLock);
    // Kept apart from log, so expected call sequences need not list timeouts.
    g_owner->timeouts.push_back(*cto);
    return TRUE;
}
}  // namespace

FakeOwner::FakeOwner() {
    g_owner = this;
    table.pfnOpenPort = OpenPort;
    table.pfnStartDocPort = StartDoc;
    table.pfnEndDocPort = EndDoc;
    table.pfnWritePort = Write;
    table.pfnReadPort = Read;
    table.pfnClosePort = Close;
    table.pfnGetPrinterDataFromPort = GetData;
    table.pfnSetPortTimeOuts = TimeOuts;
}

FakeOwner::~FakeOwner() {
    g_owner = nullptr;
}

FakeOwner& Owner() {
    return *g_owner;
}

long LiveAllocations() {
    return g_live;
}

}  // namespace pmtest

LPVOID PmAlloc(SIZE_T cb) {
    void* p = calloc(1, cb);
    if (p) ++pmtest::g_live;
    return p;
}

void PmFree(LPVOID p) {
    if (!p) return;
    --pmtest::g_live;
    free(p);
}

LPSTR PmCopyString(LPCSTR s) {
    if (!s) return nullptr;
    size_t cb = strlen(s) + 1;
    LPSTR copy = static_cast<LPSTR>(PmAlloc(cb));
    if (copy) memcpy(copy, s, cb);
    return copy;
}

// Ignores the port name: the same monitor is reported for any port.
BOOL PmFindPortMonitor(LPCSTR, LPSTR monitor) {
    if (pmtest::g_owner->listedMonitor.empty()) return FALSE;
    lstrcpynA(monitor, pmtest::g_owner->listedMonitor.c_str(), MAX_PATH);
    return TRUE;
}

BOOL PmReadLibraryVersion(LPCSTR path, DWORD v[4]) {
    // Recorded before the failure check, so a test can inspect the path even when the read is made
    // to fail.
    pmtest::g_owner->versionPath = path;
    if (!pmtest::g_owner->versionReadable) return FALSE;
    memcpy(v, pmtest::g_owner->version, sizeof(pmtest::g_owner->version));
    return TRUE;
}
