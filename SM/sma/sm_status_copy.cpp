// An entry's newest status record. The status callback swaps in a new copy while the hidden
// window's requests, share updates and mailslot writes may still be sending the old one, so
// each copy is reference-counted: a reader takes a reference under the lock and sends
// outside it, and the last reference frees the copy.
#include "sm_internal.h"

#include <cstring>

SmStatusCopy* SmNewStatusCopy(const void* record, DWORD cb, DWORD tick) {
    SmStatusCopy* copy = static_cast<SmStatusCopy*>(SmAlloc(offsetof(SmStatusCopy, data) + cb));
    if (!copy) return NULL;
    copy->refs = 1;
    copy->cb = cb;
    copy->tick = tick;
    std::memcpy(copy->data, record, cb);
    return copy;
}

void SmReleaseStatusCopy(SmStatusCopy* copy) {
    if (copy && InterlockedDecrement(&copy->refs) == 0) SmFree(copy);
}

SmStatusCopy* SmAcquireEntryStatus(SplPortEntry* entry) {
    if (!entry) return NULL;
    SmLock();
    SmStatusCopy* copy = entry->pStatus;
    if (copy) InterlockedIncrement(&copy->refs);
    SmUnlock();
    return copy;
}

void SmReplaceEntryStatus(SplPortEntry* entry, SmStatusCopy* copy) {
    SmLock();
    SmStatusCopy* old = entry->pStatus;
    entry->pStatus = copy;
    if (copy) entry->dwStatusTick = copy->tick;
    SmUnlock();
    SmReleaseStatusCopy(old);
}

BOOL SmEntryHasStatus(SplPortEntry* entry) {
    SmLock();
    BOOL has = entry && entry->pStatus;
    SmUnlock();
    return has;
}
