// Reassembly of the status fragments a client's mailslot reader receives. Fragments of one
// status follow each other with consecutive sequence numbers; anything out of order ends the
// status being assembled, and a fragment is never copied past the count x 352 bytes that its
// first fragment announced.
#include "sm_logic.h"

#include <cstring>

#include "status_slot_message.h"

namespace {

void DropBuffer(SlotAssembly* a) {
    SmFree(a->buffer);
    a->buffer = NULL;
    a->length = 0;
    a->count = 0;
    a->assembling = FALSE;
}

BOOL StartStatus(SlotAssembly* a, const SlotMessageView& v) {
    a->lastSequence = v.sequence;
    a->firstSequence = v.sequence;
    if (v.index != 1) return FALSE;
    DropBuffer(a);
    a->buffer = static_cast<BYTE*>(SmAlloc(SIZE_T{v.count} * kSlotPayloadMax));
    if (!a->buffer) return FALSE;
    std::memcpy(a->buffer, v.payload, v.cbPayload);
    a->length = v.cbPayload;
    a->count = v.count;
    if (v.count == 1) return TRUE;
    a->assembling = TRUE;
    return FALSE;
}

BOOL ContinueStatus(SlotAssembly* a, const SlotMessageView& v) {
    // Every fragment of one status announces the same count.
    if (v.sequence != a->lastSequence + 1 || v.count != a->count) {
        DropBuffer(a);
        a->lastSequence = v.sequence;
        return FALSE;
    }
    a->lastSequence = v.sequence;
    if (a->length + v.cbPayload > a->count * kSlotPayloadMax) {
        DropBuffer(a);
        return FALSE;
    }
    std::memcpy(a->buffer + a->length, v.payload, v.cbPayload);
    a->length += v.cbPayload;
    if (v.index != v.count) return FALSE;
    a->assembling = FALSE;
    return TRUE;
}

}  // namespace

BOOL SlotAssemblyFeed(SlotAssembly* a, const void* message, DWORD size) {
    SlotMessageView v;
    if (!a) return FALSE;
    if (!ReadSlotMessage(message, size, &v)) {
        // A malformed fragment ends the status being assembled.
        if (a->assembling) DropBuffer(a);
        return FALSE;
    }
    if (v.isShort) return FALSE;
    if (v.sequence == a->lastSequence) return FALSE;
    return a->assembling ? ContinueStatus(a, v) : StartStatus(a, v);
}

BYTE* SlotAssemblyTake(SlotAssembly* a, DWORD* length) {
    if (!a || a->assembling || !a->buffer) return NULL;
    BYTE* status = a->buffer;
    if (length) *length = a->length;
    a->buffer = NULL;
    a->length = 0;
    a->count = 0;
    return status;
}

void SlotAssemblyAbandon(SlotAssembly* a) {
    if (a && a->assembling) DropBuffer(a);
}

void SlotAssemblyReset(SlotAssembly* a) {
    if (!a) return;
    DropBuffer(a);
    a->firstSequence = 0;
    a->lastSequence = 0;
}
