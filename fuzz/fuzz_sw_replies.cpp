// The status window's readers of device replies over replies from the fuzzer: byte 0 chooses
// the reader (part record, error history, log state, printer setting, network settings text
// and its rebuilt form), byte 1 the caller's
// count or size, bytes 2-3 the length the reply claims; the rest is the reply. The stand-in
// for SmPsw_DeviceRequest2 copies what fits the capacity and reports the claimed length, as a
// careless status manager might, so the readers' own bounds are what the sanitizers test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "sw.h"

SwGlobals g_sw = {};

LPVOID StatusAlloc(SIZE_T size) {
    return std::calloc(1, size ? size : 1);
}
BOOL StatusFree(LPVOID block) {
    std::free(block);
    return TRUE;
}

namespace {

std::vector<BYTE> g_reply;
DWORD g_claimed = 0;

BOOL WINAPI Answer(PswPrinterContext*, DWORD, LPVOID, DWORD, LPVOID output, LPDWORD size) {
    if (output && size) {
        size_t n = g_reply.size() < *size ? g_reply.size() : *size;
        std::memcpy(output, g_reply.data(), n);
        *size = g_claimed;
    }
    return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    g_sw.context = reinterpret_cast<PswPrinterContext*>(0x10);
    g_sw.psm.DeviceRequest2 = Answer;
    BYTE which = data[0] % 5, count = data[1];
    g_claimed = static_cast<DWORD>(data[2] | (data[3] << 8));
    g_reply.assign(data + 4, data + size);
    switch (which) {
        case 0: {
            BYTE* record = ReadPartRecord(SUPPLY_ID_BLACK);
            if (record) {
                volatile DWORD sink = TonerUsagePercent(record);
                PartRecordEntry entry;
                for (DWORD i = 0; PartRecordEntryAt(record, i, &entry); ++i) sink = sink + entry.dwCurrent;
                FreePartRecord(record);
            }
            // The copy of a reply as it is, with its real length.
            record = ReadPartRecordReply(g_reply.data(), static_cast<DWORD>(g_reply.size()));
            FreePartRecord(record);
            break;
        }
        case 1: {
            DWORD wanted = count % 32 + 1, got = 0;
            std::vector<ErrorHistoryEntry> entries(wanted);
            if (ReadErrorHistoryEntries(entries.data(), &got, wanted) && got > wanted) std::abort();
            break;
        }
        case 2: {
            DWORD state = 0, length = 0;
            char path[520];
            if (ReadLogState(50, &state, path, &length) && std::strlen(path) > 519) std::abort();
            break;
        }
        case 3: {
            std::vector<BYTE> out(count ? count : 1);
            DWORD caller = static_cast<DWORD>(out.size());
            if (ReadPrinterSetting(17, out.data(), &caller) && caller > out.size()) std::abort();
            break;
        }
        case 4: {
            std::vector<char> text(g_reply.begin(), g_reply.end());
            text.push_back('\0');
            NetworkSettings settings = {};
            std::memcpy(settings.password, text.data(), std::min<size_t>(text.size(), sizeof settings.password));
            char built[kNetworkSettingsCapacity];
            if (ParseNetworkSettings(text.data(), &settings) &&
                BuildNetworkSettings(&settings, count, built, count % 2 ? sizeof built : 64) &&
                std::strlen(built) >= sizeof built)
                std::abort();
            break;
        }
    }
    return 0;
}
