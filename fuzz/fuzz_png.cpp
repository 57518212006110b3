// The PNG decoder: any bytes give a picture or a clean refusal with a reason, and a picture
// decoded once comes back the same through the encoder. The chunks' checksums are made right
// before decoding, so the mutations reach the chunk contents instead of dying at the CRC.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "winsim/internal/gdi.h"

namespace gdi = winsim::gdi;

namespace {

uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void FixChecksums(std::vector<std::uint8_t>& png) {
    for (std::size_t at = 8; png.size() - at >= 12 && png.size() > at;) {
        uint32_t length = uint32_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (length > png.size() - at - 12) return;
        uint32_t crc = Crc32(png.data() + at + 4, 4 + std::size_t{length});
        std::uint8_t* out = png.data() + at + 8 + length;
        out[0] = static_cast<std::uint8_t>(crc >> 24);
        out[1] = static_cast<std::uint8_t>(crc >> 16);
        out[2] = static_cast<std::uint8_t>(crc >> 8);
        out[3] = static_cast<std::uint8_t>(crc);
        at += 12 + std::size_t{length};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> png(data, data + size);
    FixChecksums(png);
    std::string error;
    auto picture = gdi::DecodePng(png, &error);
    if (!picture) {
        if (error.empty()) std::abort();  // a refusal says why
        return 0;
    }
    // Small pictures only: the round trip is the point, not the encoder's speed.
    if (static_cast<std::size_t>(picture->Width()) * picture->Height() > (1u << 16)) return 0;
    auto again = gdi::DecodePng(gdi::EncodePng(*picture));
    if (!again || again->Pixels() != picture->Pixels()) std::abort();
    return 0;
}
