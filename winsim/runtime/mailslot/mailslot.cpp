// Mailslots: the reader's end is a host object with a channel, a datagram socket whose
// reading end this process holds; a local writer's end holds the channel's writing end and
// sends each WriteFile there as one message, without the host. What the host relays (from
// other machines, or for a writer whose channel was full) it keeps or puts into the channel
// itself; a reader takes the channel's messages first, then asks the host.
#include <windows.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "winsim/internal/files.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/mailslot.h"

namespace winsim::mailslot {
namespace {

namespace proto = winsim::proto;
using hostlink::Call;

bool WriteMessage(const Path& path, const void* buffer, DWORD size, DWORD* done) {
    if (done) *done = 0;
    proto::MailslotWrite::Request r;
    r.target = path.target;
    r.name = path.name;
    if (size)
        r.message.assign(static_cast<const uint8_t*>(buffer),
                         static_cast<const uint8_t*>(buffer) + size);
    auto reply = Call<proto::MailslotWrite>(r);
    if (reply.error) {
        SetLastError(reply.error);
        return false;
    }
    if (done) *done = size;
    return true;
}

// The reader's end: a host handle (CloseHandle closes the mailslot) and the channel. ReadFile
// takes one whole message: from those taken out of the channel already (by GetMailslotInfo,
// or by a read whose buffer was too small), then from the channel, then from the host, which
// also waits for the read's time-out.
class Server final : public StreamObject {
  public:
    Server(uint32_t handle, int channel) : proxy_(handle, proto::ObjectType::Mailslot), channel_(channel) {}
    ~Server() override {
        if (channel_ >= 0) ::close(channel_);
    }
    const char* TypeName() const override { return "mailslot"; }
    uint64_t HostId() const override { return proxy_.handle(); }
    uint32_t handle() const { return proxy_.handle(); }
    bool Read(void* buffer, DWORD size, DWORD* done, const uint64_t*) override {
        if (done) *done = 0;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!taken_.empty()) return TakeFirst(buffer, size, done);
                if (auto n = Receive(buffer, size)) {
                    if (*n <= size) {
                        if (done) *done = static_cast<DWORD>(*n);
                        return true;
                    }
                    return TakeFirst(buffer, size, done);  // kept as taken_'s first
                }
            }
            auto r = Call<proto::MailslotRead>({handle(), size});
            if (r.in_channel) continue;  // a direct write came meanwhile
            if (r.error) {
                SetLastError(r.error);
                return false;
            }
            if (!r.message.empty()) std::memcpy(buffer, r.message.data(), r.message.size());
            if (done) *done = static_cast<DWORD>(r.message.size());
            return true;
        }
    }
    bool Write(const void*, DWORD, DWORD* done, const uint64_t*) override {
        if (done) *done = 0;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }

    // The channel's messages, taken out to be counted; the size of the first and the count.
    void Count(DWORD* next, DWORD* count) {
        std::lock_guard lock(mutex_);
        while (Receive(nullptr, 0)) {}
        *count = static_cast<DWORD>(taken_.size());
        *next = taken_.empty() ? MAILSLOT_NO_MESSAGE : static_cast<DWORD>(taken_.front().size());
    }

  private:
    // One message from the channel into buffer when it fits (its size returned); one that
    // does not fit goes to the back of taken_ whole. Nothing when the channel is empty.
    std::optional<std::size_t> Receive(void* buffer, DWORD size) {
        if (channel_ < 0) return std::nullopt;
        if (spill_.empty()) spill_.resize(proto::kMailslotChannelMax);
        std::size_t head = buffer ? size : 0;
        std::size_t length;
        for (;;) {
            iovec iov[2] = {{buffer, head}, {spill_.data(), spill_.size()}};
            msghdr msg{};
            msg.msg_iov = iov;
            msg.msg_iovlen = 2;
            ssize_t n = ::recvmsg(channel_, &msg, MSG_DONTWAIT | MSG_TRUNC);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            length = static_cast<std::size_t>(n);
            // Writers send at most kMailslotChannelMax bytes, which the spill holds; a longer
            // datagram came from no writer of ours and is dropped rather than cut.
            if (length <= head + spill_.size()) break;
        }
        if (buffer && length <= size) return length;
        std::vector<uint8_t> whole(length);
        if (head) std::memcpy(whole.data(), buffer, head);
        std::memcpy(whole.data() + head, spill_.data(), std::min(length - head, spill_.size()));
        taken_.push_back(std::move(whole));
        return length;
    }
    bool TakeFirst(void* buffer, DWORD size, DWORD* done) {
        if (taken_.front().size() > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        if (!taken_.front().empty()) std::memcpy(buffer, taken_.front().data(), taken_.front().size());
        if (done) *done = static_cast<DWORD>(taken_.front().size());
        taken_.pop_front();
        return true;
    }

    hostlink::HostObject proxy_;
    int channel_;
    std::mutex mutex_;
    std::deque<std::vector<uint8_t>> taken_;
    std::vector<uint8_t> spill_;
};

// The writer's end: WriteFile sends one message, into the channel of a local mailslot, or
// through the host (another machine, "*", a message too big for the channel, a full channel,
// or a reader gone). Once a message went through the host, this handle's later ones do too,
// so that they stay behind it.
class Client final : public StreamObject {
  public:
    Client(Path path, int channel, uint32_t max_message)
        : path_(std::move(path)), channel_(channel), max_message_(max_message) {}
    ~Client() override {
        if (channel_ >= 0) ::close(channel_);
    }
    const char* TypeName() const override { return "mailslot client"; }
    const Path& path() const { return path_; }
    bool Read(void*, DWORD, DWORD* done, const uint64_t*) override {
        if (done) *done = 0;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    bool Write(const void* buffer, DWORD size, DWORD* done, const uint64_t*) override {
        if (channel_ >= 0 && !via_host_.load()) {
            if (max_message_ && size > max_message_) {  // too big for the reader: dropped
                if (done) *done = size;
                return true;
            }
            if (size <= proto::kMailslotChannelMax) {
                ssize_t n;
                do n = ::send(channel_, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
                while (n < 0 && errno == EINTR);
                if (n == static_cast<ssize_t>(size)) {
                    if (done) *done = size;
                    return true;
                }
            }
            via_host_ = true;
        }
        return WriteMessage(path_, buffer, size, done);
    }
    DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }

  private:
    Path path_;
    int channel_;
    uint32_t max_message_;
    std::atomic<bool> via_host_{false};
};

// The computers that the host named other machines when a mailslot of theirs was opened for
// writing, upper-cased. A mailslot of another machine opens like a datagram socket, whoever
// reads: the host checks nothing, and a computer that is not this machine stays so for the
// life of the process on its machine (attaching to another machine forgets them).
class OtherComputers {
  public:
    bool Has(const std::string& target) {
        std::lock_guard lock(mutex_);
        Refresh();
        return names_.count(Upper(target)) != 0;
    }
    void Add(const std::string& target) {
        std::lock_guard lock(mutex_);
        Refresh();
        names_.insert(Upper(target));
    }

  private:
    static std::string Upper(std::string text) {
        for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    void Refresh() {
        uint64_t generation = hostlink::AttachGeneration();
        if (generation == generation_) return;
        names_.clear();
        generation_ = generation;
    }
    std::mutex mutex_;
    std::set<std::string> names_;
    uint64_t generation_ = 0;
};

OtherComputers& Others() {
    static OtherComputers others;
    return others;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// CreateFileA("\\\\X\\mailslot\\name") opens the writer's end.
DeviceOpenerRegistration opener([](std::string_view name, DWORD, DWORD, DWORD, DWORD,
                                   bool inheritable, bool* handled) -> HANDLE {
    if (!ParsePath(name)) return INVALID_HANDLE_VALUE;
    *handled = true;
    return OpenForWrite(name, inheritable);
});

}  // namespace

std::optional<Path> ParsePath(std::string_view path) {
    if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return std::nullopt;
    std::size_t slash = path.find('\\', 2);
    if (slash == std::string_view::npos || slash == 2) return std::nullopt;
    std::string_view rest = path.substr(slash + 1);
    if (!StartsWithNoCase(rest, "mailslot\\") || rest.size() == 9) return std::nullopt;
    return Path{std::string(path.substr(2, slash - 2)), std::string(rest.substr(9))};
}

HANDLE OpenForWrite(std::string_view text, bool inheritable) {
    auto path = ParsePath(text);
    if (!path) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // A write to every computer of the workgroup, or to another machine, goes through the
    // host and opens whoever reads: the host has nothing to say to its open.
    if (path->target == "*" || Others().Has(path->target)) {
        SetLastError(0);
        return InsertHandle(std::make_shared<Client>(*path, -1, 0), inheritable);
    }
    int channel = -1;
    auto r = Call<proto::MailslotOpen>({path->target, path->name}, &channel);
    if (r.error) {
        if (channel >= 0) ::close(channel);
        SetLastError(r.error);
        return INVALID_HANDLE_VALUE;
    }
    if (r.other_machine) Others().Add(path->target);
    SetLastError(0);
    return InsertHandle(std::make_shared<Client>(*path, channel, r.max_message), inheritable);
}

}  // namespace winsim::mailslot

using namespace winsim::mailslot;
namespace proto = winsim::proto;
using winsim::hostlink::Call;

extern "C" {

HANDLE WINAPI CreateMailslotA(LPCSTR name, DWORD max_message_size, DWORD read_timeout,
                              LPSECURITY_ATTRIBUTES) {
    auto path = name ? ParsePath(name) : std::nullopt;
    if (!path || path->target != ".") {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    int channel = -1;
    auto r = Call<proto::CreateMailslot>({path->name, max_message_size, read_timeout}, &channel);
    if (r.error) {
        if (channel >= 0) ::close(channel);
        SetLastError(r.error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(r.handle));
    winsim::InsertHandleAt(h, std::make_shared<Server>(r.handle, channel));
    SetLastError(0);
    return h;
}

static std::shared_ptr<Server> ServerOf(HANDLE h) {
    auto s = winsim::LookupHandleAs<Server>(h);
    if (!s) SetLastError(ERROR_INVALID_HANDLE);
    return s;
}

BOOL WINAPI GetMailslotInfo(HANDLE mailslot, LPDWORD max_message_size, LPDWORD next_size,
                            LPDWORD message_count, LPDWORD read_timeout) {
    auto s = ServerOf(mailslot);
    if (!s) return FALSE;
    DWORD next = 0, count = 0;
    s->Count(&next, &count);
    auto r = Call<proto::MailslotInfo>({s->handle(), false, 0});
    if (r.error) {
        SetLastError(r.error);
        return FALSE;
    }
    if (max_message_size) *max_message_size = r.max_message;
    if (next_size) *next_size = count ? next : r.next_size;
    if (message_count) *message_count = count + r.count;
    if (read_timeout) *read_timeout = r.read_timeout;
    return TRUE;
}

BOOL WINAPI SetMailslotInfo(HANDLE mailslot, DWORD read_timeout) {
    auto s = ServerOf(mailslot);
    if (!s) return FALSE;
    auto r = Call<proto::MailslotInfo>({s->handle(), true, read_timeout});
    if (r.error) {
        SetLastError(r.error);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
