// The mailslot messages that carry a printer's status to status windows on other computers:
// a StatusSlotMessage is one fragment of a PrinterStatusRecord in its slot form (strings in
// UTF-16), at most 352 payload bytes behind an 8-byte header; a ShortSlotMessage carries a
// ShortStatus in 16 bytes. Messages arrive from any computer, so ReadSlotMessage checks one
// before its header or payload is used.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "short_status.h"

inline constexpr DWORD kSlotHeaderSize = 8;
inline constexpr DWORD kSlotPayloadMax = 352;
inline constexpr DWORD kSlotMessageMax = kSlotHeaderSize + kSlotPayloadMax;  // 360
// The largest status record sent between computers, in its slot form. A printer's record
// holds its few jobs and five paper slots (a job with the longest names takes about 1.1 KiB
// in UTF-16), far below this; a larger record is not sent, and a message announcing more
// fragments than this size needs is dropped, so a receiver never holds more than this.
inline constexpr DWORD kSlotStatusMax = 64 * 1024;
inline constexpr DWORD kSlotFragmentCountMax =
    (kSlotStatusMax + kSlotPayloadMax - 1) / kSlotPayloadMax;  // 187, within the 16-bit count

typedef struct StatusSlotMessage {
    DWORD dwFragment;  // count in the high 16 bits, index from 1 in the low; 0 = short message
    DWORD dwSequence;  // status tick + index; 0 for a short message
    BYTE Payload[kSlotPayloadMax];
} StatusSlotMessage;

typedef struct ShortSlotMessage {
    DWORD dwFragment;  // 0
    DWORD dwSequence;  // 0
    ShortStatus Status;
} ShortSlotMessage;

static_assert(sizeof(StatusSlotMessage) == kSlotMessageMax);
static_assert(offsetof(StatusSlotMessage, dwSequence) == 4);
static_assert(offsetof(StatusSlotMessage, Payload) == kSlotHeaderSize);
static_assert(sizeof(ShortSlotMessage) == 16);
static_assert(offsetof(ShortSlotMessage, Status) == kSlotHeaderSize);

// Fragments of a record of `size` bytes; 0 for an empty record and for one larger than
// kSlotStatusMax (such a record is not sent).
inline constexpr DWORD SlotFragmentCount(DWORD size) {
    if (size > kSlotStatusMax) return 0;
    return (size + kSlotPayloadMax - 1) / kSlotPayloadMax;
}
inline constexpr DWORD SlotFragmentWord(DWORD count, DWORD index) {
    return (count << 16) | (index & 0xFFFF);
}
inline constexpr DWORD SlotFragmentCountOf(DWORD word) {
    return word >> 16;
}
inline constexpr DWORD SlotFragmentIndexOf(DWORD word) {
    return word & 0xFFFF;
}

inline ShortSlotMessage MakeShortSlotMessage(DWORD code) {
    ShortSlotMessage m = {0, 0, {sizeof(ShortStatus), code}};
    return m;
}

// One received message, checked: either a short status or a fragment with 1 <= index <=
// count <= kSlotFragmentCountMax and 1 to 352 payload bytes.
struct SlotMessageView {
    bool isShort = false;
    ShortStatus shortStatus = {};
    DWORD count = 0;
    DWORD index = 0;
    DWORD sequence = 0;
    const BYTE* payload = nullptr;
    DWORD cbPayload = 0;
};

inline bool ReadSlotMessage(const void* data, size_t size, SlotMessageView* out) {
    if (!data || size < kSlotHeaderSize || size > kSlotMessageMax) return false;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    DWORD word, sequence;
    std::memcpy(&word, bytes, 4);
    std::memcpy(&sequence, bytes + 4, 4);
    SlotMessageView v;
    if (word == 0) {
        if (!ReadShortStatus(bytes + kSlotHeaderSize, size - kSlotHeaderSize, &v.shortStatus))
            return false;
        v.isShort = true;
        *out = v;
        return true;
    }
    v.count = SlotFragmentCountOf(word);
    v.index = SlotFragmentIndexOf(word);
    if (v.index == 0 || v.index > v.count || v.count > kSlotFragmentCountMax ||
        size == kSlotHeaderSize)
        return false;
    v.sequence = sequence;
    v.payload = bytes + kSlotHeaderSize;
    v.cbPayload = static_cast<DWORD>(size - kSlotHeaderSize);
    *out = v;
    return true;
}

// Fills fragment `index` (from 1) of a slot-form record of `size` bytes and returns the bytes
// of the message (header and payload), 0 when there is no such fragment.
inline DWORD FillSlotFragment(const BYTE* record, DWORD size, DWORD index, DWORD tick,
                              StatusSlotMessage* message) {
    DWORD count = SlotFragmentCount(size);
    if (index == 0 || index > count) return 0;
    DWORD at = (index - 1) * kSlotPayloadMax;
    DWORD payload = size - at < kSlotPayloadMax ? size - at : kSlotPayloadMax;
    message->dwFragment = SlotFragmentWord(count, index);
    message->dwSequence = tick + index;
    std::memcpy(message->Payload, record + at, payload);
    return kSlotHeaderSize + payload;
}
