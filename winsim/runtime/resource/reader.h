// Bounds-checked little-endian reading of resource bytes: every read past the end fails the
// reader instead of touching memory outside the span.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace winsim::resources {

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> data, std::size_t pos = 0)
        : data_(data), pos_(pos) {
        if (pos_ > data_.size()) ok_ = false;
    }
    bool Ok() const { return ok_; }
    std::size_t Pos() const { return pos_; }
    std::size_t Left() const { return ok_ ? data_.size() - pos_ : 0; }
    void Fail() { ok_ = false; }
    std::uint8_t Byte() {
        if (!Need(1)) return 0;
        return data_[pos_++];
    }
    std::uint16_t Word() {
        if (!Need(2)) return 0;
        std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    std::uint32_t Dword() {
        std::uint32_t lo = Word();
        std::uint32_t hi = Word();
        return lo | (hi << 16);
    }
    std::span<const std::uint8_t> Bytes(std::size_t n) {
        if (!Need(n)) return {};
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // A terminated UTF-16 string.
    std::u16string Sz() {
        std::u16string s;
        for (;;) {
            if (!Need(2)) return s;
            char16_t c = Word();
            if (c == 0) return s;
            s += c;
        }
    }
    // Moves to the next multiple of n from the start of the data.
    void Align(std::size_t n) {
        std::size_t next = (pos_ + n - 1) / n * n;
        if (next > data_.size()) {
            pos_ = data_.size();  // trailing padding may be cut off at the very end
            return;
        }
        pos_ = next;
    }
    void Seek(std::size_t pos) {
        if (pos > data_.size())
            ok_ = false;
        else
            pos_ = pos;
    }

  private:
    bool Need(std::size_t n) {
        if (!ok_ || data_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace winsim::resources
