// Feeds arbitrary bytes to what a status client's mailslot reader parses: the input is cut
// into messages (a two-byte length before each), which go through the checked message reader
// and the fragment reassembly; each reassembled status is turned back from its slot form.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sm_logic.h"
#include "status_slot_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SlotAssembly assembly = {};
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = data[at] | (size_t{data[at + 1]} << 8);
        at += 2;
        if (length > size - at) length = size - at;
        SlotMessageView v;
        ReadSlotMessage(data + at, length, &v);
        if (SlotAssemblyFeed(&assembly, data + at, static_cast<DWORD>(length))) {
            DWORD cb = 0;
            BYTE* status = SlotAssemblyTake(&assembly, &cb);
            DWORD cbAnsi = 0;
            BYTE* ansi = StatusFromSlotForm(status, cb, 932, &cbAnsi);
            SmFree(ansi);
            SmFree(status);
        }
        at += length;
    }
    SlotAssemblyReset(&assembly);
    // The whole input as one received record, and as a record to send.
    DWORD cb = 0;
    SmFree(StatusFromSlotForm(data, static_cast<DWORD>(size), 932, &cb));
    SmFree(StatusToSlotForm(data, static_cast<DWORD>(size), 932, &cb));
    return 0;
}
