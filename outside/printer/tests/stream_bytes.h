// Bytes of the driver's packet stream, built by hand for the printer's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stream_bytes {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}
// A packet with a u16 length (4-byte header) and `payload` zero bytes.
inline Bytes Short(uint16_t op, size_t payload) {
    Bytes b;
    Put16(b, op);
    Put16(b, static_cast<uint16_t>(4 + payload));
    b.resize(4 + payload);
    return b;
}

}  // namespace stream_bytes
