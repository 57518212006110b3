/*
 * Turns a picture in memory into the packets of one printed page. PageRaster walks the sheet band
 * by band: it sets dots in one bitmap per plane from the inks InksOf picks, then appends a band
 * header packet and, for each bitmap, a plane packet compressed by PackBits. DataPacket frames
 * both kinds, and PlanePacket then writes the plane number into its header. UnpackBits reverses
 * the compression.
 */
#include "raster.h"

#include <algorithm>
#include <cstring>

namespace zqr4w::driver {
namespace {

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& packet) {
    out.insert(out.end(), packet.begin(), packet.end());
}

// Which planes get ink for one pixel: bit n set = plane n. Dark pixels are black; else each of
// red, green, blue that is weak takes its opposite ink.
unsigned InksOf(uint32_t pixel, bool four_planes) {
    unsigned r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // The weights add up to 1000, so the brightness stays within 0 to 255: pure red gives 76 and
    // prints black, yellow gives 225 and stays blank.
    if (!four_planes) return (r * 299 + g * 587 + b * 114) / 1000 < 128 ? 1u << kPlaneBlack : 0;
    if (r < 128 && g < 128 && b < 128) return 1u << kPlaneBlack;
    return (r < 128 ? 1u << kPlaneCyan : 0) | (g < 128 ? 1u << kPlaneMagenta : 0) |
           (b < 128 ? 1u << kPlaneYellow : 0);
}

}  // namespace

std::vector<uint8_t> PlanePacket(uint16_t plane, std::span<const uint8_t> payload) {
    // Bytes 2 and 3 are free for the plane number only in this operation's 8-byte header; the
    // shorter headers hold their length there.
    auto packet = DataPacket(kOpPlaneData, payload);
    packet[2] = static_cast<uint8_t>(plane);
    packet[3] = static_cast<uint8_t>(plane >> 8);
    return packet;
}

std::vector<uint8_t> PackBits(std::span<const uint8_t> in) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < in.size()) {
        size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 2) {
            // A run of 2 to 128 is stored as 255 down to 129, so it can't be mistaken for a
            // literal's count byte, which is below 128.
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // A literal stretch up to the next run of two or more.
        size_t start = i;
        // Stops after 128 bytes or where two equal bytes begin: 1 2 3 3 3 gives the literal 1, 1,
        // 2 and then the run 254, 3.
        while (i < in.size() && i - start < 128 && !(i + 1 < in.size() && in[i + 1] == in[i]))
            ++i;
        if (i == start) ++i;  // a run of two at the limit: take one byte literally
        out.push_back(static_cast<uint8_t>(i - start - 1));
        out.insert(out.end(), in.begin() + static_cast<long>(start),
                   in.begin() + static_cast<long>(i));
    }
    return out;
}

bool UnpackBits(std::span<const uint8_t> in, std::vector<uint8_t>* out) {
    size_t i = 0;
    while (i < in.size()) {
        uint8_t n = in[i++];
        if (n < 128) {
            size_t count = n + 1u;
            // The count is held against the bytes left, before any are read. On failure, what was
            // decoded earlier stays in out.
            if (in.size() - i < count) return false;
            out->insert(out->end(), in.begin() + static_cast<long>(i),
                        in.begin() + static_cast<long>(i + count));
            i += count;
        } else if (n > 128) {
            if (i >= in.size()) return false;
            out->insert(out->end(), 257u - n, in[i++]);
        }
    }
    return true;
}

std::vector<uint8_t> PageRaster(const PagePicture& pic, int sheet_width, int sheet_height,
                                bool four_planes) {
    std::vector<uint8_t> out;
    if (sheet_width <= 0 || sheet_height <= 0) return out;
    const size_t row_bytes = (static_cast<size_t>(sheet_width) + 7) / 8;
    const int planes = four_planes ? 4 : 1;
    const int first_plane = four_planes ? kPlaneCyan : kPlaneBlack;
    // The part of the picture on the sheet, in sheet columns.
    const int x0 = std::max(pic.left, 0);
    const int x1 = std::min(pic.left + pic.width, sheet_width);
    std::vector<std::vector<uint8_t>> bits(planes);
    for (int band_top = 0; band_top < sheet_height; band_top += kBandRows) {
        int rows = std::min(kBandRows, sheet_height - band_top);
        // The bitmaps are reused, so the last band's dots must be cleared. The final band may be
        // shorter: 7016 rows end in one of 104.
        for (auto& plane : bits) plane.assign(row_bytes * rows, 0);
        for (int r = 0; r < rows && pic.pixels; ++r) {
            int y = band_top + r - pic.top;
            if (y < 0 || y >= pic.height) continue;
            const uint32_t* src = pic.pixels + static_cast<long>(y) * pic.stride;
            for (int x = x0; x < x1; ++x) {
                unsigned inks = InksOf(src[x - pic.left] & 0xFFFFFF, four_planes);
                if (!inks) continue;
                size_t at = row_bytes * r + x / 8;
                uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
                // Bitmaps are numbered from first_plane: in monochrome, ink bit 3 (black) lands in
                // bits[0].
                for (int p = 0; p < planes; ++p)
                    if (inks & (1u << (first_plane + p))) bits[p][at] |= mask;
            }
        }
        std::vector<uint8_t> header(kBandHeaderPayload);
        Put32(header.data(), static_cast<uint32_t>(band_top));
        Put32(header.data() + 4, static_cast<uint32_t>(rows));
        Put32(header.data() + 8, static_cast<uint32_t>(row_bytes));
        Put32(header.data() + 12, kCompressionPackBits);
        Append(out, DataPacket(kOpBandHeader, header));
        for (int p = 0; p < planes; ++p)
            Append(out, PlanePacket(static_cast<uint16_t>(first_plane + p), PackBits(bits[p])));
    }
    return out;
}

}  // namespace zqr4w::driver
