/*
 * Builds the printer's job stream as byte vectors, one packet per function, with numbers stored
 * low byte first. A job is a job header, then for each page a page start, a page header, the
 * raster and a page end, and finally a job end. BuildJob chains these for ready-made bands, while
 * other callers can send the same packets piece by piece in that order. No state is kept between
 * calls, so the same options must be passed each time.
 */
#include "jobstream.h"

#include <cstring>

namespace zqr4w::driver {
namespace {

// Overwrites bytes in place without growing the vector, so the packet must already have its full
// size.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& packet) {
    out.insert(out.end(), packet.begin(), packet.end());
}

// The rest of the packet is zero, so fields a caller leaves alone read as 0. The size counts the
// whole packet and has to fit 16 bits.
std::vector<uint8_t> Short(uint16_t op, size_t size) {
    std::vector<uint8_t> b(size);
    Put16(b, 0, op);
    Put16(b, 2, static_cast<uint16_t>(size));
    return b;
}

}  // namespace

std::vector<uint8_t> JobHeader(const JobOptions& o) {
    auto b = Short(kOpJobHeader, kJobHeaderSize);
    Put32(b, 4, kJobMagic);
    Put32(b, 8, o.copies);
    Put32(b, 12, o.collate ? 1 : 0);
    Put32(b, 16, 0);
    Put32(b, 20, o.reverse ? 0x20 : 0);
    Put32(b, 24, o.announce_page_total ? 1 : 0);
    return b;
}

std::vector<uint8_t> PageStart(const JobOptions& o, uint32_t page_number) {
    auto b = Short(kOpPageStart, kPageStartSize);
    Put32(b, 4, page_number);
    // Both forms share the 64 bytes from offset 8, and the flag at 72 tells them apart. 63 ANSI
    // bytes or 31 code units (62 bytes) leave the zeroed end of the field as terminator.
    if (o.ansi_page_text) {
        std::memcpy(b.data() + 8, o.ansi_text.data(), std::min<size_t>(o.ansi_text.size(), 63));
        Put32(b, 72, 1);
    } else {
        // At most 31 code units and the terminator.
        size_t n = std::min<size_t>(o.document.size(), 31);
        for (size_t i = 0; i < n; ++i) Put16(b, 8 + 2 * i, static_cast<uint16_t>(o.document[i]));
        Put32(b, 72, 0);
    }
    Put32(b, 84, o.copies);
    return b;
}

std::vector<uint8_t> PageHeader(const JobOptions& o) {
    auto b = Short(kOpPageHeader, kPageHeaderSize);
    Put16(b, kHeaderPaperSize, o.paper_size);
    Put16(b, kHeaderOrientation, o.orientation);
    Put16(b, kHeaderDefaultSource, o.default_source);
    Put16(b, kHeaderDuplex, o.duplex);
    Put16(b, kHeaderMediaType, o.media_type);
    Put16(b, kHeaderColor, o.color);
    Put16(b, kHeaderQuality, o.quality);
    // The plane count and the color field come from separate options, so the caller keeps them in
    // agreement.
    b[kHeaderPlanes] = o.four_planes ? 4 : 1;
    Put16(b, kHeaderWidth, o.width);
    Put16(b, kHeaderHeight, o.height);
    return b;
}

std::vector<uint8_t> DataPacket(uint16_t op, std::span<const uint8_t> payload) {
    std::vector<uint8_t> b;
    if (op == kOpNop) return {0, 0};
    // The opcode's range decides the header: 6 bytes with a 32-bit size at 2, 8 bytes with it at
    // 4, or 4 bytes with a 16-bit size at 2. The size includes the header, so 10 payload bytes
    // under opcode 0x8000 give 16.
    size_t header = (op >= 0x8000 && op <= 0x81FF) ? 6 : (op >= 0x8200 && op <= 0x9FFF) ? 8 : 4;
    b.resize(header + payload.size());
    Put16(b, 0, op);
    if (header == 6)
        Put32(b, 2, static_cast<uint32_t>(b.size()));
    else if (header == 8)
        Put32(b, 4, static_cast<uint32_t>(b.size()));
    else
        Put16(b, 2, static_cast<uint16_t>(b.size()));
    std::memcpy(b.data() + header, payload.data(), payload.size());
    return b;
}

std::vector<uint8_t> PageEnd() {
    return Short(kOpPageEnd, 4);
}
std::vector<uint8_t> JobEnd() {
    return Short(kOpJobEnd, 4);
}

std::vector<uint8_t> BuildJob(const JobOptions& o, const std::vector<Page>& pages) {
    std::vector<uint8_t> out;
    Append(out, JobHeader(o));
    for (size_t i = 0; i < pages.size(); ++i) {
        Append(out, PageStart(o, static_cast<uint32_t>(i + 1)));
        Append(out, PageHeader(o));
        for (auto& band : pages[i].bands) {
            // A band header names the band; its raster follows in one long packet.
            std::vector<uint8_t> id(4);
            // This is the band's raw length, without the header DataPacket adds.
            Put32(id, 0, static_cast<uint32_t>(band.size()));
            Append(out, DataPacket(kOpBandHeader, id));
            Append(out, DataPacket(kOpBandData, band));
        }
        Append(out, PageEnd());
    }
    Append(out, JobEnd());
    return out;
}

std::vector<Page> SamplePages(int pages, int bands, size_t band_bytes, uint32_t seed) {
    std::vector<Page> out(static_cast<size_t>(pages));
    // A zero state would stay zero through the shifts and xors, so seed 0 acts as seed 1, whose
    // first byte is 0x21. The state runs on across bands and pages, and equal arguments give equal
    // pages.
    uint32_t x = seed ? seed : 1;
    for (auto& page : out)
        for (int b = 0; b < bands; ++b) {
            std::vector<uint8_t> band(band_bytes);
            for (auto& byte : band) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                byte = static_cast<uint8_t>(x);
            }
            page.bands.push_back(std::move(band));
        }
    return out;
}

}  // namespace zqr4w::driver
