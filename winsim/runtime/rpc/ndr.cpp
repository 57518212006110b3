// NDR bodies by an interface table: what a stub sends and what it reads back. The reader
// checks every count against the table and the bytes that are left before it takes a byte,
// so a short or forged body is refused as a whole and nothing is written from it.
#include <cstring>

#include "winsim/internal/rpc.h"

namespace winsim::rpc {
namespace {

// MarshalBody starts each body at this id and adds 4 for each non-null unique pointer: the first
// is sent as 0x00020000, the second as 0x00020004. It must not be zero, since zero is how a null
// pointer is sent.
constexpr uint32_t kFirstReferent = 0x00020000;

// The direction is a bit mask, so a parameter with both bits set is in the request and in the
// reply.
bool Travels(const WINSIM_NDR_PARAM& p, NdrSide side) {
    return (p.direction & (side == NdrSide::Request ? WINSIM_NDR_IN : WINSIM_NDR_OUT)) != 0;
}

class Writer {
  public:
    explicit Writer(Bytes& out) : out_(out) {}
    // Pads with zeros relative to the start of out_, so the body must begin at offset 0 of the
    // buffer; MarshalBody clears it first. At size 5, Align(4) adds three bytes.
    void Align(std::size_t n) {
        while (out_.size() % n) out_.push_back(0);
    }
    void U32(uint32_t v) {
        Align(4);
        // Least significant byte first, whatever the host's order: 0x00020000 goes out as 00 00 02
        // 00.
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U8(uint8_t v) { out_.push_back(v); }
    void Raw(const void* p, std::size_t n) {
        auto b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }

  private:
    Bytes& out_;
};

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> body) : body_(body) {}
    // Rounds the position up as the writer does, so 5 becomes 8 for n = 4. A target past the end
    // is refused and pos_ stays put; pos_ never exceeding the size is what keeps the subtraction
    // in Left() from wrapping.
    bool Align(std::size_t n) {
        std::size_t to = (pos_ + n - 1) / n * n;
        if (to > body_.size()) return false;
        pos_ = to;
        return true;
    }
    bool U32(uint32_t& v) {
        if (!Align(4) || Left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(body_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool U8(uint8_t& v) {
        if (Left() < 1) return false;
        v = body_[pos_++];
        return true;
    }
    // The span points into the body and nothing is copied, so the body must outlive the values
    // read from it.
    bool Take(std::size_t n, std::span<const uint8_t>& out) {
        if (Left() < n) return false;
        out = body_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    std::size_t Left() const { return body_.size() - pos_; }

  private:
    std::span<const uint8_t> body_;
    std::size_t pos_ = 0;
};

// Both bounds are inclusive.
bool InRange(const WINSIM_NDR_PARAM& p, LONG v) {
    return !p.has_range || (v >= p.range_min && v <= p.range_max);
}

std::size_t UnitCount(const WCHAR* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

RPC_STATUS MarshalParam(const WINSIM_NDR_PARAM& p, void* slot, uint32_t& referent, Writer& w) {
    switch (p.kind) {
        case WINSIM_NDR_LONG:
            w.U32(static_cast<uint32_t>(*static_cast<LONG*>(slot)));
            return RPC_S_OK;
        case WINSIM_NDR_WSTRING: {
            const WCHAR* s = *static_cast<const WCHAR* const*>(slot);
            if (!s) return RPC_X_NULL_REF_POINTER;
            // The terminator is counted and sent. "AB" gives 3 units: the words 3, 0 and 3, then
            // 41 00 42 00 00 00, 18 bytes in all.
            std::size_t units = UnitCount(s) + 1;
            // Checked before anything of the string is written, so an oversized one does not grow
            // the buffer first.
            if (units * 2 > kMaxFrameBody) return RPC_S_STRING_TOO_LONG;
            w.U32(static_cast<uint32_t>(units));
            w.U32(0);
            w.U32(static_cast<uint32_t>(units));
            for (std::size_t i = 0; i < units; ++i) {
                w.U8(static_cast<uint8_t>(s[i]));
                w.U8(static_cast<uint8_t>(s[i] >> 8));
            }
            return RPC_S_OK;
        }
        case WINSIM_NDR_FIXED_BYTES: {
            const BYTE* b = *static_cast<BYTE* const*>(slot);
            if (!b) return RPC_X_NULL_REF_POINTER;
            w.U32(p.size);
            w.Raw(b, p.size);
            return RPC_S_OK;
        }
        case WINSIM_NDR_UNIQUE_LONG: {
            const LONG* v = *static_cast<LONG* const*>(slot);
            if (!v) {
                w.U32(0);
            } else {
                // The receiver only tests this id against zero; the value itself follows directly.
                // A null pointer uses up no id.
                w.U32(referent);
                referent += 4;
                w.U32(static_cast<uint32_t>(*v));
            }
            return RPC_S_OK;
        }
        default:
            return RPC_S_INTERNAL_ERROR;
    }
}

bool UnmarshalParam(const WINSIM_NDR_PARAM& p, Reader& r, NdrValue& v) {
    v.kind = p.kind;
    uint32_t u = 0;
    switch (p.kind) {
        case WINSIM_NDR_LONG:
            if (!r.U32(u)) return false;
            v.number = static_cast<LONG>(u);
            return InRange(p, v.number);
        case WINSIM_NDR_WSTRING: {
            uint32_t max = 0, offset = 0, actual = 0;
            if (!r.U32(max) || !r.U32(offset) || !r.U32(actual)) return false;
            // The offset must be 0, as MarshalParam writes it, and actual is at least 1 because
            // even an empty string carries its terminator.
            if (offset != 0 || actual > max || actual < 1) return false;
            // Dividing what is left, rather than doubling the count, keeps a huge count from
            // overflowing the comparison.
            if (actual > r.Left() / 2) return false;
            if (!r.Take(static_cast<std::size_t>(actual) * 2, v.bytes)) return false;
            v.units = actual;
            // Exactly one terminator, at the end: a string cut short is not the string sent.
            for (std::size_t i = 0; i < actual; ++i) {
                bool zero = v.bytes[2 * i] == 0 && v.bytes[2 * i + 1] == 0;
                // With the units 41 00, 00 00, 00 00 this fails at i = 1, a zero before the end;
                // with no zero at all it fails at the last unit.
                if (zero != (i + 1 == actual)) return false;
            }
            return true;
        }
        case WINSIM_NDR_FIXED_BYTES: {
            // The size comes from the table and the sent count must equal it, so the block built
            // from p.size later matches the bytes taken here.
            if (!r.U32(u) || u != p.size) return false;
            return r.Take(p.size, v.bytes);
        }
        case WINSIM_NDR_UNIQUE_LONG: {
            if (!r.U32(u)) return false;
            v.null = u == 0;
            if (v.null) return true;
            uint32_t n = 0;
            if (!r.U32(n)) return false;
            v.number = static_cast<LONG>(n);
            return InRange(p, v.number);
        }
        default:
            return false;
    }
}

}  // namespace

// args has an entry for every parameter, also those that do not travel on this side, because it is
// indexed by table position. After an error out may hold a partial body, so it is usable only with
// RPC_S_OK.
RPC_STATUS MarshalBody(const WINSIM_NDR_PROC& proc, NdrSide side, void* const* args, LONG result,
                       Bytes& out) {
    out.clear();
    Writer w(out);
    uint32_t referent = kFirstReferent;
    for (unsigned i = 0; i < proc.param_count; ++i) {
        const auto& p = proc.params[i];
        if (!Travels(p, side)) continue;
        if (RPC_STATUS s = MarshalParam(p, args[i], referent, w); s != RPC_S_OK) return s;
    }
    if (side == NdrSide::Reply) {
        if (proc.result == WINSIM_NDR_SMALL)
            w.U8(static_cast<uint8_t>(result));
        else
            w.U32(static_cast<uint32_t>(result));
    }
    if (out.size() > kMaxFrameBody) return RPC_S_STRING_TOO_LONG;
    return RPC_S_OK;
}

// values gets one entry per parameter in table order, with defaults for those that do not travel,
// and in a reply one more at the end for the result. The entries count only when RPC_S_OK is
// returned, and their bytes point into body.
RPC_STATUS UnmarshalBody(const WINSIM_NDR_PROC& proc, NdrSide side, std::span<const uint8_t> body,
                         std::vector<NdrValue>& values) {
    values.clear();
    values.resize(proc.param_count + (side == NdrSide::Reply ? 1 : 0));
    Reader r(body);
    for (unsigned i = 0; i < proc.param_count; ++i) {
        const auto& p = proc.params[i];
        if (!Travels(p, side)) continue;
        if (!UnmarshalParam(p, r, values[i])) return RPC_X_BAD_STUB_DATA;
    }
    if (side == NdrSide::Reply) {
        NdrValue& res = values.back();
        res.kind = proc.result;
        if (proc.result == WINSIM_NDR_SMALL) {
            uint8_t b = 0;
            if (!r.U8(b)) return RPC_X_BAD_STUB_DATA;
            // Sign extension restores negative results: 0xFF becomes -1, not 255.
            res.number = static_cast<signed char>(b);
        } else {
            uint32_t u = 0;
            if (!r.U32(u)) return RPC_X_BAD_STUB_DATA;
            res.number = static_cast<LONG>(u);
        }
    }
    // Bytes left over mean the two sides disagree about the layout, so the body is refused even
    // though every value was read.
    if (r.Left() != 0) return RPC_X_BAD_STUB_DATA;
    return RPC_S_OK;
}

}  // namespace winsim::rpc
