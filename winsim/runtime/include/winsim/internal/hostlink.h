// The run-time's side of the host protocol (winsim/proto/host_protocol.h). Each thread has its own
// connection to its machine's host, opened on first use; a call sends one request and reads
// until its reply arrives, handling records the host pushes meanwhile (their handlers may
// make calls of their own on the same connection). Control connections (the `winsim`
// command, the test library) are opened explicitly and belong to no process.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winsim/api/base.h"
#include "winsim/proto/host_protocol.h"
#include "winsim/internal/handles.h"

namespace winsim::hostlink {

class Connection {
public:
    // Connects to the host of the machine in machine_dir and says who is calling.
    static std::unique_ptr<Connection> Open(const std::filesystem::path& machine_dir, proto::ClientKind kind,
                                            std::string* error);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One request and its reply; nothing when the connection failed. A reply that carries a
    // file descriptor hands it to *fd (the caller closes it).
    template <class M>
    std::optional<typename M::Reply> Call(const typename M::Request& request, int* fd = nullptr) {
        wire::Bytes reply;
        if (!Exchange(static_cast<uint16_t>(M::kCode), wire::Encode(request), reply, fd)) return std::nullopt;
        typename M::Reply out;
        if (!wire::Decode(reply.data(), reply.size(), out)) return std::nullopt;
        return out;
    }

    bool Exchange(uint16_t code, const wire::Bytes& body, wire::Bytes& reply, int* fd);
    // The same, also watching `side` (a descriptor of the caller's): whenever it is readable
    // `side_ready` runs, and once it returns true the request's answer came that way: the
    // call returns true with *by_side set, and the host's own reply, if one comes, is dropped.
    bool ExchangeOr(uint16_t code, const wire::Bytes& body, wire::Bytes& reply, int side,
                    const std::function<bool()>& side_ready, bool* by_side);
    // Waits, with no request of its own, until `side_ready` (run whenever `side` is readable
    // and after each push) returns true, handling pushes and keeping the replies of outer
    // calls meanwhile; false when the connection failed.
    bool WaitOr(int side, const std::function<bool()>& side_ready);
    // A request the host answers nothing to (kFrameNoReply).
    bool Notify(uint16_t code, const wire::Bytes& body);
    template <class M>
    bool Notify(const typename M::Request& request) {
        return Notify(static_cast<uint16_t>(M::kCode), wire::Encode(request));
    }
    int fd() const { return fd_; }
    explicit Connection(int fd) : fd_(fd) {}

private:
    struct Frame {
        proto::FrameHeader header;
        wire::Bytes body;
        int fd = -1;
    };
    enum class Read { Frame, Side, Failed };
    Read ReadFrame(Frame& frame, int side = -1);
    bool Send(uint16_t code, uint8_t flags, uint32_t seq, const wire::Bytes& body);
    bool Run(uint16_t code, const wire::Bytes& body, wire::Bytes& reply, int* fd, int side,
             const std::function<bool()>* side_ready, bool* by_side, bool request = true);
    void DropReplyOf(uint32_t seq);

    int fd_;
    uint32_t next_seq_ = 0;
    wire::Bytes in_;
    std::size_t in_pos_ = 0;
    std::vector<int> fds_;  // received, not yet claimed by a frame
    std::map<uint32_t, Frame> early_;  // replies of outer calls that came during an inner one
    std::vector<uint32_t> dropped_;    // requests answered another way: their replies go
};

// True when this process is on a machine (WINSIM_MACHINE, or attached by a test).
bool OnMachine();

// The calling thread's connection. A process that is not on a machine, or whose host is
// not running, says so on stderr and exits 1: it cannot do anything meaningful without it.
Connection& ThreadConnection();
// The same, or nullptr when there is none (failures to connect are not reported).
Connection* TryThreadConnection();

// A call on the thread's connection; exits like ThreadConnection when the host is gone.
template <class M>
typename M::Reply Call(const typename M::Request& request, int* fd = nullptr);
[[noreturn]] void HostLost();

// Counts the times a test attached this process to a machine or detached it.
uint64_t AttachGeneration();

template <class M>
typename M::Reply Call(const typename M::Request& request, int* fd) {
    uint64_t generation = AttachGeneration();
    std::optional<typename M::Reply> reply;
    if (Connection* c = TryThreadConnection()) reply = c->Call<M>(request, fd);
    if (reply) return *reply;
    // A test detached this process from its machine (and perhaps attached it to another) and
    // stopped it while a thread was still talking to the host: that thread's last calls come
    // to nothing.
    if (!OnMachine() || generation != AttachGeneration()) return typename M::Reply{};
    HostLost();
}

// Records the host pushes: the area that defines a push registers its handler at start.
using PushHandler = std::function<void(const uint8_t* body, std::size_t size, int fd)>;
void RegisterPushHandler(proto::Code code, PushHandler handler);

// Drops this thread's connection and makes every thread open a new one on next use (after a
// test attached the process to another machine).
void ResetConnections();

// ------------------------------------------------------------------------- host objects

// The proxy of a host object in the handle table: closing it tells the host.
class HostObject : public KernelObject {
public:
    HostObject(uint32_t handle, proto::ObjectType type) : handle_(handle), type_(type) {}
    ~HostObject() override;
    const char* TypeName() const override;
    uint64_t HostId() const override { return handle_; }
    uint32_t handle() const { return handle_; }
    proto::ObjectType type() const { return type_; }
    // The host closed the handle itself: the proxy goes without telling it again.
    void Disown() { handle_ = 0; }

private:
    uint32_t handle_;
    proto::ObjectType type_;
};

// Puts a handle the host gave into the table (at the same value) and returns it.
HANDLE AdoptHostHandle(uint32_t host_handle, proto::ObjectType type);
// The host handle behind a HANDLE, or 0 when it names no host object. The current-process
// pseudo handle is 0 too: the host reads 0 as "the caller" where that makes sense.
uint32_t HostHandleOf(HANDLE handle);
std::shared_ptr<HostObject> HostObjectOf(HANDLE handle);
void ForgetHostHandle(HANDLE handle);
// GetExitCodeProcess and GetExitCodeThread: the exit code (STILL_ACTIVE while it runs) of the
// process or thread a handle names; `own` is the caller's pseudo handle of that kind.
BOOL ExitCodeOf(HANDLE handle, HANDLE own, DWORD* exit_code);

}  // namespace winsim::hostlink
