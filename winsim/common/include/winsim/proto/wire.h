// The binary encoding of the host protocol: little-endian integers, length-prefixed strings
// and byte blocks, counted vectors. A message struct lists its fields once with
// WINSIM_FIELDS(...); the same list encodes and decodes it. Every read is checked against
// the bytes left, so a short or corrupt frame fails cleanly instead of reading past its end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace winsim::wire {

using Bytes = std::vector<uint8_t>;

// The unsigned integer a field travels as (an enum travels as its underlying type).
template <class T, bool = std::is_enum_v<T>>
struct WireInt {
    using type = std::make_unsigned_t<T>;
};
template <class T>
struct WireInt<T, true> {
    using type = std::make_unsigned_t<std::underlying_type_t<T>>;
};

class Writer {
public:
    explicit Writer(Bytes& out) : out_(out) {}

    template <class T>
    void Put(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            PutInt(static_cast<uint8_t>(value ? 1 : 0));
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            PutInt(value);
        } else if constexpr (std::is_same_v<T, double>) {
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            PutInt(bits);
        } else if constexpr (std::is_same_v<T, std::string>) {
            PutBlock(value.data(), value.size());
        } else if constexpr (std::is_same_v<T, Bytes>) {
            PutBlock(value.data(), value.size());
        } else {
            PutVectorOrStruct(value);
        }
    }

    template <class... T>
    void operator()(const T&... values) { (Put(values), ...); }

private:
    template <class T>
    void PutInt(T value) {
        using U = typename WireInt<T>::type;
        U u = static_cast<U>(value);
        std::size_t at = out_.size();
        out_.resize(at + sizeof(U));
        for (std::size_t i = 0; i < sizeof(U); ++i) out_[at + i] = static_cast<uint8_t>(u >> (8 * i));
    }
    void PutBlock(const void* data, std::size_t size) {
        PutInt(static_cast<uint32_t>(size));
        if (size == 0) return;
        std::size_t at = out_.size();
        out_.resize(at + size);
        std::memcpy(out_.data() + at, data, size);
    }
    template <class T>
    void PutVectorOrStruct(const T& value);

    Bytes& out_;
};

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    // False once any read ran past the end; the values read after that are zero or empty.
    bool ok() const { return ok_; }
    bool AtEnd() const { return p_ == end_; }

    template <class T>
    void Get(T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            uint8_t b = 0;
            GetInt(b);
            value = b != 0;
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            GetInt(value);
        } else if constexpr (std::is_same_v<T, double>) {
            uint64_t bits = 0;
            GetInt(bits);
            std::memcpy(&value, &bits, sizeof bits);
        } else if constexpr (std::is_same_v<T, std::string>) {
            uint32_t n = 0;
            GetInt(n);
            if (!Need(n)) return;
            value.assign(reinterpret_cast<const char*>(p_), n);
            p_ += n;
        } else if constexpr (std::is_same_v<T, Bytes>) {
            uint32_t n = 0;
            GetInt(n);
            if (!Need(n)) return;
            value.assign(p_, p_ + n);
            p_ += n;
        } else {
            GetVectorOrStruct(value);
        }
    }

    template <class... T>
    void operator()(T&... values) { (Get(values), ...); }

private:
    bool Need(std::size_t n) {
        if (!ok_ || static_cast<std::size_t>(end_ - p_) < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    template <class T>
    void GetInt(T& value) {
        using U = typename WireInt<T>::type;
        if (!Need(sizeof(U))) {
            value = T{};
            return;
        }
        U u = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) u |= static_cast<U>(static_cast<U>(p_[i]) << (8 * i));
        p_ += sizeof(U);
        value = static_cast<T>(u);
    }
    template <class T>
    void GetVectorOrStruct(T& value);

    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
void Writer::PutVectorOrStruct(const T& value) {
    if constexpr (IsVector<T>::value) {
        PutInt(static_cast<uint32_t>(value.size()));
        for (const auto& item : value) Put(item);
    } else {
        const_cast<T&>(value).Visit(*this);  // Visit only reads the fields when writing
    }
}

template <class T>
void Reader::GetVectorOrStruct(T& value) {
    if constexpr (IsVector<T>::value) {
        uint32_t n = 0;
        GetInt(n);
        // Each element takes at least one byte: a count beyond the bytes left is corrupt.
        if (!Need(0) || n > static_cast<std::size_t>(end_ - p_)) {
            ok_ = false;
            return;
        }
        value.clear();
        value.resize(n);
        for (auto& item : value) Get(item);
    } else {
        value.Visit(*this);
    }
}

template <class T>
Bytes Encode(const T& message) {
    Bytes out;
    Writer w(out);
    w.Put(message);
    return out;
}

// Decodes a whole body; false when it is short, corrupt or has bytes left over.
template <class T>
bool Decode(const uint8_t* data, std::size_t size, T& message) {
    Reader r(data, size);
    r.Get(message);
    return r.ok() && r.AtEnd();
}

}  // namespace winsim::wire

// Lists a message's fields in order: the one list both encodes and decodes the message.
#define WINSIM_FIELDS(...)      \
    template <class V>          \
    void Visit(V& v) {          \
        v(__VA_ARGS__);         \
    }
#define WINSIM_NO_FIELDS  \
    template <class V>    \
    void Visit(V&) {}
