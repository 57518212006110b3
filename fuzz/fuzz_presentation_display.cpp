// PSM_GetPSWDisplay over statuses from the fuzzer: byte 0 chooses the mode (0 record, 1 short
// status, others are bad modes), byte 1 the "printing job is mine" argument, the rest is the
// status. The caller's promise -- a record's buffer holds dwSize bytes -- is kept by clamping
// the size word to the bytes given; everything else reaches the library as it came. Every
// text and frame of the display is read, so the sanitizers see what the checks let through.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "presentation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    DWORD mode = data[0];
    DWORD mine = data[1] % 3;
    std::vector<BYTE> status(data + 2, data + size);
    const void* given = status.empty() ? nullptr : status.data();
    if (given && mode == PSW_STATUS_RECORD) {
        if (status.size() < 4) status.resize(4, 0);
        given = status.data();
        DWORD claimed;
        std::memcpy(&claimed, status.data(), 4);
        if (claimed > status.size()) {
            DWORD clamped = static_cast<DWORD>(status.size());
            std::memcpy(status.data(), &clamped, 4);
        }
    } else if (given && mode == PSW_STATUS_SHORT) {
        status.resize(8, 0);  // a short status is read as its 8 bytes
        given = status.data();
    }
    PSWDisplay d;
    std::memset(&d, 0, sizeof d);
    if (!PSM_GetPSWDisplay(NULL, 0, given, &d, mode, 0, "PRN", mine)) return 0;
    size_t sum = d.code + d.progressLevel + d.pictureKind;
    for (DWORD i = 0; i < d.headlineCount; ++i) sum += std::strlen(d.headlines[i].text);
    for (DWORD i = 0; i < d.detailCount; ++i)
        sum += std::strlen(d.details[i].text) + d.details[i].stringId;
    for (DWORD i = 0; i < d.frameCount; ++i) sum += d.frames[i].bitmapId;
    if (d.picture) sum += d.picture->bitmapId;
    if (d.soundEvent) sum += std::strlen(d.soundEvent);
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}
