// Bytes of the driver's packet stream, built by hand for the printer's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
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
// A packet with a u16 length (4-byte header) and `payload` zero bytes; the length field holds
// the whole packet, so `payload` is at most 0xFFFF - 4.
inline Bytes Short(uint16_t op, uint16_t payload) {
    size_t length = size_t{4} + payload;
    if (length > 0xFFFF) throw std::length_error("a short packet holds at most 0xFFFB bytes");
    Bytes b(length);
    b[0] = static_cast<uint8_t>(op);
    b[1] = static_cast<uint8_t>(op >> 8);
    b[2] = static_cast<uint8_t>(length);
    b[3] = static_cast<uint8_t>(length >> 8);
    return b;
}

}  // namespace stream_bytes
