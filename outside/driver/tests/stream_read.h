// Little-endian reads of a driver stream's bytes, for the driver's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace streamread {

inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace streamread
