// Feeds arbitrary bytes as a document's driver stream through LmWritePort, in writes whose sizes
// the first input byte chooses, with the full-disk and failed-commit paths switched by the
// second, and checks that the extension monitor's memory was only ever written where it was
// committed and that nothing of the port is left allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/lm_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t piece = 1 + data[0] % 64 * (data[0] & 0x80 ? 97 : 1);
    uint8_t switches = data[1];
    std::vector<BYTE> stream(data + 2, data + size);
    lmtest::ResetSystem();
    lmtest::System().diskFullWrites = switches & 0x03;
    {
        lmtest::PortHarness h;
        h.Emon().reserveLimit = 1 << 20;
        h.Emon().diskFullAnswers = (switches >> 2) & 0x03;
        h.Emon().failCommit = (switches & 0x10) != 0;
        h.Emon().keepPages = false;
        h.Emon().logWrites = false;  // a job of many copies writes its pages thousands of times
        std::vector<size_t> pieces;
        for (size_t at = 0; at < stream.size(); at += piece)
            pieces.push_back(at == 0 && piece < 8 ? 8 : piece);
        for (size_t at = 0, k = 0; at < stream.size(); ++k) {
            size_t n = std::min(pieces[k], stream.size() - at);
            DWORD written = 0;
            BOOL ok = LmWritePort(h.port, stream.data() + at, DWORD(n), &written);
            if (written > n || (ok && written != n)) abort();
            at += n;
        }
        h.EndDoc();
        if (!h.Emon().errors.empty()) abort();
    }
    if (lmtest::System().liveAllocations != 0 || !lmtest::System().files.empty()) abort();
    return 0;
}
