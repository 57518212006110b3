// Writing status records and short statuses to the mailslots of status clients. A status
// goes out in its slot form, fragment by fragment under the lock, so the fragments of two
// statuses written in this process never interleave; every message goes once with this
// computer's name and once per IPv4 address as server part.
#include "sm_internal.h"

#include "status_slot_message.h"

namespace {

const DWORD kMaxAddresses = 16;

struct Addresses {
    char text[kMaxAddresses][16];
    DWORD count;
};

Addresses HostAddresses() {
    Addresses a;
    a.count = SmHostAddresses(a.text, kMaxAddresses);
    return a;
}

}  // namespace

HANDLE OpenStatusSlot(LPCSTR target, LPCSTR server, LPCSTR name, DWORD kind) {
    LPSTR slot = BuildStatusSlotName(target, server, name, kind);
    HANDLE h = slot ? SmOpenSlotForWrite(slot) : INVALID_HANDLE_VALUE;
    SmFree(slot);
    return h;
}

// A mailslot write never waits for its reader (a slot that is not there fails the open at
// once), so the global lock is held for the fragments and their 1 ms pauses only.
BOOL SendStatusFragments(LPCSTR slotName, const void* record, DWORD cb, DWORD tick) {
    if (!slotName || !record) return FALSE;
    SmLock();
    DWORD cbSlot = 0;
    BYTE* slot = StatusToSlotForm(record, cb, g_sm.codePage, &cbSlot);
    BOOL ok = TRUE;
    if (slot) {
        DWORD count = SlotFragmentCount(cbSlot);
        StatusSlotMessage message;
        for (DWORD index = 1; index <= count && ok; ++index) {
            DWORD size = FillSlotFragment(slot, cbSlot, index, tick, &message);
            ok = SmWriteSlotMessage(slotName, &message, size);
            // The pause follows a fragment written; a mailslot that is not there ends the
            // status at once.
            if (ok) Sleep(1);
        }
        SmFree(slot);
    }
    SmUnlock();
    return ok;
}

BOOL WriteShortSlot(LPCSTR target, LPCSTR server, LPCSTR name, DWORD kind, DWORD code) {
    LPSTR slot = BuildStatusSlotName(target, server, name, kind);
    ShortSlotMessage message = MakeShortSlotMessage(code);
    BOOL ok = slot && SmWriteSlotMessage(slot, &message, sizeof message);
    SmFree(slot);
    return ok;
}

void SendShortToAllAddresses(LPCSTR target, LPCSTR name, DWORD kind, const void* message,
                             DWORD size) {
    Addresses a = HostAddresses();
    for (DWORD i = 0; i < a.count; ++i) {
        LPSTR slot = BuildStatusSlotName(target, a.text[i], name, kind);
        if (slot) SmWriteSlotMessage(slot, message, size);
        SmFree(slot);
    }
}

void SendStatusToAllAddresses(LPCSTR target, LPCSTR name, DWORD kind, const void* record, DWORD cb,
                              DWORD tick, BOOL always) {
    SplPrinterRecord* printer = FindPrinterRecordByShareOrName(name);
    SplPortEntry* entry = FindRecordEntry(printer);
    if (!entry) return;
    Addresses a = HostAddresses();
    for (DWORD i = 0; i < a.count; ++i) {
        if (!always && (!SmEntryHasStatus(entry) || SmEntryTest(entry, SPL_ENTRY_DELIVERING)))
            continue;
        LPSTR slot = BuildStatusSlotName(target, a.text[i], name, kind);
        if (slot) SendStatusFragments(slot, record, cb, tick);
        SmFree(slot);
    }
}

void SendShortToDomain(LPCSTR share, DWORD kind, DWORD code) {
    if (!share) return;
    WriteShortSlot("*", g_sm.computerName, share, kind, code);
    ShortSlotMessage message = MakeShortSlotMessage(code);
    SendShortToAllAddresses("*", share, kind, &message, sizeof message);
}

void SendCopyToClient(SplPortEntry* entry, LPCSTR target, LPCSTR name, DWORD kind) {
    if (!entry || !target || !name || SmEntryTest(entry, SPL_ENTRY_DELIVERING)) return;
    SmStatusCopy* copy = SmAcquireEntryStatus(entry);
    if (!copy) return;
    LPSTR slot = BuildStatusSlotName(target, g_sm.computerName, name, kind);
    if (slot) SendStatusFragments(slot, copy->data, copy->cb, copy->tick);
    SmFree(slot);
    SendStatusToAllAddresses(target, name, kind, copy->data, copy->cb, copy->tick, FALSE);
    SmReleaseStatusCopy(copy);
}
