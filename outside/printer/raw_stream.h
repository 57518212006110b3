// The family's packet stream as the printer receives it straight from a port, without the
// language monitor's frames around it (a printer whose driver names no language monitor): a job
// header (operation 1 with the magic 0xFADEDACE), pages from their page start (operation 2) to
// their page end (operation 4), and a job end (operation 3). The reader finds job headers in
// whatever comes, cuts the job's packets by their lengths and hands over each page block (page
// start to page end, as the language monitor's Page frames carry it). A packet whose length
// cannot be right ends the job there, and the reader looks for the next job header.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace zqr4w::device {

class RawJobReader {
  public:
    struct Events {
        std::function<void()> jobStart;
        std::function<void(std::span<const uint8_t> pageBlock)> page;
        std::function<void()> jobEnd;  // the job end, a broken packet, or End()
    };
    static constexpr uint32_t kMagic = 0xFADEDACE;
    static constexpr uint32_t kMaxPacket = 0x10000000;

    explicit RawJobReader(Events events) : events_(std::move(events)) {}

    // Whether a job header has been seen on this stream.
    bool SawJob() const { return sawJob_; }
    // Bytes read but not handed over yet (the page being cut, a packet not complete).
    size_t Buffered() const { return buffer_.size() + page_.size(); }

    void Feed(std::span<const uint8_t> bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        size_t at = 0;
        for (;;) {
            if (!inJob_) {
                size_t header = FindJobHeader(at);
                if (header == kNotFound) break;
                at = header;
                inJob_ = sawJob_ = true;
                if (events_.jobStart) events_.jobStart();
            }
            size_t length = 0;
            if (!PacketLength(at, &length)) break;  // more bytes to come
            if (length == 0) {  // not a packet: the job ends here
                EndJob();
                ++at;
                continue;
            }
            if (buffer_.size() - at < length) break;
            Packet(at, length);
            at += length;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(at));
        // Outside a job only the bytes that may begin a job header are kept.
        if (!inJob_ && buffer_.size() > 7)
            buffer_.erase(buffer_.begin(), buffer_.end() - 7);
    }

    // The stream is over (the connection closed): a job still open ends.
    void End() {
        EndJob();
        buffer_.clear();
    }

  private:
    static constexpr size_t kNotFound = static_cast<size_t>(-1);

    uint16_t U16(size_t at) const {
        return static_cast<uint16_t>(buffer_[at] | buffer_[at + 1] << 8);
    }
    uint32_t U32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, buffer_.data() + at, 4);
        return v;
    }

    size_t FindJobHeader(size_t from) const {
        for (size_t i = from; i + 8 <= buffer_.size(); ++i)
            if (U16(i) == 0x0001 && U16(i + 2) >= 24 && U32(i + 4) == kMagic) return i;
        return kNotFound;
    }

    // The whole length of the packet at `at`: false when its header is not all there yet;
    // *length 0 for a length that cannot be right.
    bool PacketLength(size_t at, size_t* length) const {
        size_t have = buffer_.size() - at;
        if (have < 2) return false;
        uint16_t op = U16(at);
        size_t header = op == 0 ? 2 : op >= 0x8000 && op <= 0x81FF ? 6
                                  : op >= 0x8200 && op <= 0x9FFF   ? 8
                                                                   : 4;
        if (have < header) return false;
        uint32_t n = header == 2   ? 2
                     : header == 6 ? U32(at + 2)
                     : header == 8 ? U32(at + 4)
                                   : U16(at + 2);
        *length = n < header || n > kMaxPacket ? 0 : n;
        return true;
    }

    void Packet(size_t at, size_t length) {
        uint16_t op = U16(at);
        if (op == 0x0002 && !inPage_) {
            inPage_ = true;
            page_.clear();
        }
        if (inPage_) page_.insert(page_.end(), buffer_.begin() + static_cast<long>(at),
                                  buffer_.begin() + static_cast<long>(at + length));
        if (op == 0x0004 && inPage_) {
            inPage_ = false;
            if (events_.page) events_.page(page_);
            page_.clear();
        }
        if (op == 0x0003) EndJob();
    }

    void EndJob() {
        if (!inJob_) return;
        inJob_ = inPage_ = false;
        page_.clear();
        if (events_.jobEnd) events_.jobEnd();
    }

    Events events_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> page_;
    bool sawJob_ = false;
    bool inJob_ = false;
    bool inPage_ = false;
};

}  // namespace zqr4w::device
