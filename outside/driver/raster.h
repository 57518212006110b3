// A rendered page as the family's printer takes it: the sheet in bands of kBandRows rows, each
// band a band header and one plane data packet per colour plane (cyan, magenta, yellow, black;
// black alone for monochrome), each plane one bit per dot (most significant bit first, rows of
// ceil(width / 8) bytes) compressed with PackBits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jobstream.h"

namespace zqr4w::driver {

inline constexpr int kBandRows = 128;
inline constexpr uint32_t kCompressionPackBits = 1;
inline constexpr size_t kBandHeaderPayload = 16;  // u32 first row, rows, row bytes, compression
enum Plane : uint16_t { kPlaneCyan = 0, kPlaneMagenta = 1, kPlaneYellow = 2, kPlaneBlack = 3 };

// A picture in memory: rows of 0x00RRGGBB pixels (a 32 bpp DIB's B, G, R, 0), `stride` pixels
// apart, placed on the sheet with its top left corner at (left, top).
struct PagePicture {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    long stride = 0;  // negative for a bottom-up picture whose `pixels` is its top row
    int left = 0;
    int top = 0;
};

// The data packets of one page on a sheet of sheet_width x sheet_height dots; what lies off
// the sheet is cut, the sheet outside the picture is blank.
std::vector<uint8_t> PageRaster(const PagePicture& picture, int sheet_width, int sheet_height,
                                bool four_planes);

// A plane data packet (operation kOpPlaneData with its plane number).
std::vector<uint8_t> PlanePacket(uint16_t plane, std::span<const uint8_t> payload);

std::vector<uint8_t> PackBits(std::span<const uint8_t> bytes);
// The inverse; false on a stream that runs out early.
bool UnpackBits(std::span<const uint8_t> packed, std::vector<uint8_t>* out);

}  // namespace zqr4w::driver
