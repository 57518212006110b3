// The conversation between the extension monitor and the simulated printer, carried over the
// port's byte stream (the port manager's WritePort and ReadPort, in the end a Unix socket of
// the machine, <machine>/run/devices/<PORT>.sock). Both directions are a sequence of frames:
// a 16-byte little-endian header followed by `length` payload bytes. Bytes that do not start
// a frame are skipped up to the next frame magic, so a stream that is not ours (a raw print
// file) cannot wedge the device.
//
// Host -> device                           Device -> host
//   DocStart    JobPayload + 3 names          Status       a PrinterStatusRecord; tag 0 = the
//   JobAnnounce JobPayload + 3 names                       printer's state changed, else the
//   Page        u32 job id + page block                    answer to the StatusQuery of that tag
//   DocEnd      u32 job id                    DeviceReply  DeviceReplyPayload + output, same tag
//   Control     ControlPayload                             as its DeviceRequest
//   StatusQuery (empty)                       BackChannel  bytes for the extension monitor's
//   DeviceRequest DeviceRequestPayload+input               read slot
//   Rename      the new printer name,         PageTaken    (empty), the tag of the Page frame
//               zero-terminated                            taken (see below)
//
// The three names of a JobPayload (computer, user, document) follow it, each zero-terminated.
//
// Pages go no faster than the printer prints them: it answers a Page frame of a non-zero tag
// with PageTaken once the page is in its page memory (or dropped, for a job cancelled at the
// printer), and the host sends its next page after that answer. The printer goes on reading
// the stream meanwhile, so controls, status queries and device requests are never held up
// behind a page; job frames that come after a page still waiting are taken in their order.
// A Page frame of tag 0 is taken at once and not answered.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zqr4w::device {

inline constexpr uint32_t kFrameMagic = 0x5744515A;  // "ZQDW"
inline constexpr uint32_t kMaxFrameLength = 64u << 20;

enum class FrameType : uint16_t {
    DocStart = 0x0101,
    JobAnnounce = 0x0102,
    Page = 0x0103,
    DocEnd = 0x0104,
    Control = 0x0105,
    StatusQuery = 0x0106,
    DeviceRequest = 0x0107,
    Rename = 0x0108,
    Status = 0x0201,
    DeviceReply = 0x0202,
    BackChannel = 0x0203,
    PageTaken = 0x0204,
};

struct FrameHeader {
    uint32_t magic;
    uint16_t type;
    uint16_t reserved;
    uint32_t tag;     // pairs a question with its answer; 0 for unsolicited frames
    uint32_t length;  // payload bytes after the header
};
static_assert(sizeof(FrameHeader) == 16);

struct JobPayload {
    uint32_t jobId;
    uint32_t pages;  // DocStart: 0; JobAnnounce: pages x copies or 0
};
static_assert(sizeof(JobPayload) == 8);

struct ControlPayload {
    uint32_t code;
    uint32_t parameter;
};

struct DeviceRequestPayload {
    uint32_t code;
    uint32_t capacity;     // room the caller has for the output
    uint32_t inputLength;  // input bytes after this record
    uint32_t reserved;
};
static_assert(sizeof(DeviceRequestPayload) == 16);

struct DeviceReplyPayload {
    uint32_t code;    // echo of the request's code
    uint32_t ok;      // 1 done, 0 failed
    uint32_t error;   // the reason of a failure (a Windows or printer error code)
    uint32_t length;  // output bytes after this record (never more than the capacity when ok)
};
static_assert(sizeof(DeviceReplyPayload) == 16);

struct Frame {
    FrameType type;
    uint32_t tag;
    std::vector<uint8_t> payload;
};

// Whether a payload of the two parts fits one frame (the reader skips a longer one as noise).
inline bool FitsFrame(std::span<const uint8_t> a, std::span<const uint8_t> b = {}) {
    return a.size() <= kMaxFrameLength && b.size() <= kMaxFrameLength - a.size();
}

// The frame of payload a then b; empty when they do not fit one frame (see FitsFrame).
inline std::vector<uint8_t> EncodeFrame(FrameType type, uint32_t tag, std::span<const uint8_t> a,
                                        std::span<const uint8_t> b = {}) {
    if (!FitsFrame(a, b)) return {};
    FrameHeader h{kFrameMagic, static_cast<uint16_t>(type), 0, tag,
                  static_cast<uint32_t>(a.size() + b.size())};
    std::vector<uint8_t> out(sizeof h + a.size() + b.size());
    std::memcpy(out.data(), &h, sizeof h);
    if (!a.empty()) std::memcpy(out.data() + sizeof h, a.data(), a.size());
    if (!b.empty()) std::memcpy(out.data() + sizeof h + a.size(), b.data(), b.size());
    return out;
}

template <typename T>
std::span<const uint8_t> BytesOf(const T& value) {
    return {reinterpret_cast<const uint8_t*>(&value), sizeof value};
}

// The names behind a JobPayload.
inline std::vector<uint8_t> EncodeJob(uint32_t jobId, uint32_t pages, std::string_view computer,
                                      std::string_view user, std::string_view document) {
    JobPayload p{jobId, pages};
    std::vector<uint8_t> out(sizeof p);
    std::memcpy(out.data(), &p, sizeof p);
    for (std::string_view s : {computer, user, document}) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    return out;
}

struct DecodedJob {
    JobPayload head;
    std::string computer, user, document;
};
inline std::optional<DecodedJob> DecodeJob(std::span<const uint8_t> payload) {
    if (payload.size() < sizeof(JobPayload)) return std::nullopt;
    DecodedJob job;
    std::memcpy(&job.head, payload.data(), sizeof job.head);
    size_t at = sizeof(JobPayload);
    std::string* names[] = {&job.computer, &job.user, &job.document};
    for (std::string* name : names) {
        const void* zero = at < payload.size()
                               ? std::memchr(payload.data() + at, 0, payload.size() - at)
                               : nullptr;
        if (!zero) return std::nullopt;
        size_t end = static_cast<const uint8_t*>(zero) - payload.data();
        name->assign(reinterpret_cast<const char*>(payload.data() + at), end - at);
        at = end + 1;
    }
    return job;
}

// Collects bytes of a stream and cuts them into frames.
class FrameReader {
  public:
    void Feed(std::span<const uint8_t> bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }

    std::optional<Frame> Next() {
        for (;;) {
            Resync();
            if (buffer_.size() - start_ < sizeof(FrameHeader)) return std::nullopt;
            FrameHeader h;
            std::memcpy(&h, buffer_.data() + start_, sizeof h);
            if (h.length > kMaxFrameLength) {  // not a frame after all: skip this magic
                ++start_;
                continue;
            }
            if (buffer_.size() - start_ < sizeof h + h.length) return std::nullopt;
            Frame f{static_cast<FrameType>(h.type), h.tag,
                    std::vector<uint8_t>(buffer_.begin() + start_ + sizeof h,
                                         buffer_.begin() + start_ + sizeof h + h.length)};
            start_ += sizeof h + h.length;
            Compact();
            return f;
        }
    }

    size_t SkippedBytes() const { return skipped_; }

  private:
    void Resync() {
        while (buffer_.size() - start_ >= 4) {
            uint32_t magic;
            std::memcpy(&magic, buffer_.data() + start_, 4);
            if (magic == kFrameMagic) return;
            ++start_;
            ++skipped_;
        }
    }
    void Compact() {
        if (start_ > 65536 || start_ == buffer_.size()) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + start_);
            start_ = 0;
        }
    }

    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    size_t skipped_ = 0;
};

// The device's socket names for a port: "LPT1:" -> "LPT1".
inline std::string DevicePortName(std::string_view port) {
    std::string name(port);
    while (!name.empty() && name.back() == ':') name.pop_back();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return name;
}

}  // namespace zqr4w::device
