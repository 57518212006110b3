/*
 * Links a process to the host service of its machine over a Unix socket, and stands in locally for
 * the kernel objects that host owns. Each thread opens its own connection on first use and greets
 * the host before anything else. Calls then send a numbered frame and read until the matching
 * reply, running push handlers and setting aside other replies on the way. Handles in the host's
 * range become proxy objects whose destruction closes the host's handle. A generation counter
 * shared by the threads makes every one of them reconnect after a reset.
 */
#include "winsim/internal/hostlink.h"

#include <windows.h>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"

namespace winsim::hostlink {
namespace {

// Guards the handler map only. Run copies a handler out under this lock and calls it after
// release, so a handler may itself register handlers or call the host.
std::mutex g_push_mutex;
std::map<uint16_t, PushHandler>& PushHandlers() {
    // Allocated once and never deleted, so pushes arriving while static objects are being
    // destroyed still find a live map.
    static auto* handlers = new std::map<uint16_t, PushHandler>;
    return *handlers;
}

// Starts at 1 while a fresh ThreadLink holds 0, so a link that was never opened cannot pass for a
// current one.
std::atomic<uint64_t> g_generation{1};

struct ThreadLink {
    uint64_t generation = 0;
    std::unique_ptr<Connection> connection;
};
thread_local ThreadLink t_link;

// Sends all n bytes or returns false, resuming after signals and partial sends. MSG_NOSIGNAL turns
// a closed peer into an error return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const uint8_t* p, std::size_t n) {
    while (n) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// An environment value that is set and not empty wins over the executable's own path. A path with
// no Windows form falls back to its bare file name, and an unreadable link gives an empty string.
std::string ProgramOfThisProcess() {
    if (const char* p = std::getenv(kEnvProgram); p && *p) return p;
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink does not terminate its result, so the string is built from the returned length.
    std::filesystem::path exe(std::string(buf, static_cast<std::size_t>(n)));
    if (auto w = ToWindowsPath(exe)) return *w;
    return exe.filename().string();
}

std::string CommandLineOfThisProcess() {
    if (const char* c = std::getenv(kEnvCommandLine); c && *c) return c;
    return ProgramOfThisProcess();
}

std::shared_ptr<KernelObject> ResolveHostHandle(HANDLE handle);

// Inherited handles are usable before this process has said a word to its host.
__attribute__((constructor)) void InstallResolver() { SetHandleResolver(&ResolveHostHandle); }

}  // namespace

// --------------------------------------------------------------------------- connection

std::unique_ptr<Connection> Connection::Open(const std::filesystem::path& machine_dir, proto::ClientKind kind,
                                             std::string* error) {
    std::string path = (machine_dir / "run" / "host.sock").string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Using >= keeps one byte for the terminating zero that the memcpy below copies too: with
    // Linux's 108-byte sun_path, 107 characters fit and 108 are refused.
    if (path.size() >= sizeof addr.sun_path) {
        if (error) *error = "the machine folder's path is too long: " + path;
        return nullptr;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        if (error) *error = "the machine " + machine_dir.string() + " is not running";
        return nullptr;
    }
    // From here the Connection owns fd, so the failure returns below close the socket by
    // destroying c.
    auto c = std::make_unique<Connection>(fd);
    proto::Hello::Request hello;
    hello.kind = kind;
    hello.pid = static_cast<uint32_t>(::getpid());
    hello.tid = static_cast<uint32_t>(::gettid());
    hello.machine = machine_dir.string();
    // Only thread links describe the program; other kinds of client leave these fields at their
    // defaults.
    if (kind == proto::ClientKind::Thread) {
        hello.program = ProgramOfThisProcess();
        hello.command_line = CommandLineOfThisProcess();
        // dlopen with a null name yields the handle of the main program itself, and RTLD_NOLOAD
        // keeps the call from loading anything.
        hello.main_module = reinterpret_cast<uint64_t>(::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD));
    }
    auto reply = c->Call<proto::Hello>(hello);
    if (!reply) {
        if (error) *error = "the host of " + machine_dir.string() + " went away";
        return nullptr;
    }
    if (reply->error) {
        if (error) *error = "the host of " + machine_dir.string() + " refused this process";
        return nullptr;
    }
    return c;
}

Connection::~Connection() {
    ::close(fd_);
    // Descriptors that arrived but were not yet claimed by a frame, and those inside set-aside
    // replies below, still belong to the connection and would leak otherwise.
    for (int fd : fds_) ::close(fd);
    for (auto& [seq, f] : early_)
        if (f.fd >= 0) ::close(f.fd);
}

// Returns the next complete frame, or Side when the descriptor side (if not negative) becomes
// ready first. Incomplete input stays in in_ across calls, so leaving through Side loses nothing.
Connection::Read Connection::ReadFrame(Frame& frame, int side) {
    for (;;) {
        // Buffered frames are taken before any poll: one recvmsg may bring several, and poll
        // cannot report bytes that have already left the socket.
        std::size_t avail = in_.size() - in_pos_;
        if (avail >= sizeof(proto::FrameHeader)) {
            std::memcpy(&frame.header, in_.data() + in_pos_, sizeof frame.header);
            // Checked before waiting for the body, so a bad length cannot make the buffer grow
            // without bound.
            if (frame.header.size > proto::kMaxFrameBody) return Read::Failed;
            if (avail - sizeof frame.header >= frame.header.size) {
                auto start = in_.begin() + static_cast<std::ptrdiff_t>(in_pos_ + sizeof frame.header);
                frame.body.assign(start, start + frame.header.size);
                in_pos_ += sizeof frame.header + frame.header.size;
                if (in_pos_ == in_.size()) {
                    in_.clear();
                    in_pos_ = 0;
                }
                frame.fd = -1;
                // Descriptors travel beside the byte stream and are queued in arrival order. The
                // flagged frame takes the oldest, so frames must be parsed in order; a flag with
                // no descriptor queued means the stream is broken.
                if (frame.header.flags & proto::kFrameCarriesFd) {
                    if (fds_.empty()) return Read::Failed;
                    frame.fd = fds_.front();
                    fds_.erase(fds_.begin());
                }
                return Read::Frame;
            }
        }
        if (side >= 0) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {side, POLLIN, 0}};
            int n = ::poll(p, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Read::Failed;
            // The side is tested before the socket, so it wins when both are ready. Any event
            // counts, hang-ups and errors included; the caller's side_ready decides whether it
            // means anything.
            if (p[1].revents) return Read::Side;
        }
        uint8_t buf[65536];
        iovec iov{buf, sizeof buf};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC marks received descriptors at once, leaving no moment in which another
        // thread's fork and exec could inherit them.
        ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the host closed the connection, which counts as failure just as an
        // error does.
        if (n <= 0) return Read::Failed;
        for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
            if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
            // The length includes the control header, so that is subtracted first: two descriptors
            // add 8 bytes, and 8 / 4 gives 2.
            std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
                fds_.push_back(fd);
            }
        }
        if (in_pos_ > 0 && in_pos_ == in_.size()) {
            in_.clear();
            in_pos_ = 0;
        }
        in_.insert(in_.end(), buf, buf + n);
    }
}

// Hands header and body to the kernel in one call, which spares a copy in the usual case. Only a
// partial write builds a joined buffer.
bool Connection::Send(uint16_t code, uint8_t flags, uint32_t seq, const wire::Bytes& body) {
    proto::FrameHeader h{static_cast<uint32_t>(body.size()), code, static_cast<uint8_t>(proto::FrameKind::Request), flags, seq};
    iovec iov[2] = {{&h, sizeof h}, {const_cast<uint8_t*>(body.data()), body.size()}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = body.empty() ? 1 : 2;
    ssize_t w;
    do w = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    while (w < 0 && errno == EINTR);
    if (w < 0) return false;
    if (static_cast<std::size_t>(w) == sizeof h + body.size()) return true;
    // A short write (a full socket): the rest as one buffer.
    wire::Bytes frame(sizeof h + body.size());
    std::memcpy(frame.data(), &h, sizeof h);
    if (!body.empty()) std::memcpy(frame.data() + sizeof h, body.data(), body.size());
    // w may end inside the header or inside the body; in the joined buffer both cases are the same
    // offset.
    return WriteAll(fd_, frame.data() + w, frame.size() - static_cast<std::size_t>(w));
}

bool Connection::Notify(uint16_t code, const wire::Bytes& body) {
    return Send(code, proto::kFrameNoReply, 0, body);
}

// The host replies to a request answered on the side only when it failed meanwhile (rare):
// a reply older than the last few such is left in early_.
void Connection::DropReplyOf(uint32_t seq) {
    // Remembers that nobody waits for this reply any more, so that Run discards it on arrival.
    // Only the 64 newest numbers are kept: adding a 65th forgets the oldest.
    dropped_.push_back(seq);
    if (dropped_.size() > 64) dropped_.erase(dropped_.begin());
}

bool Connection::Exchange(uint16_t code, const wire::Bytes& body, wire::Bytes& reply, int* fd) {
    return Run(code, body, reply, fd, -1, nullptr, nullptr);
}

bool Connection::ExchangeOr(uint16_t code, const wire::Bytes& body, wire::Bytes& reply, int side,
                            const std::function<bool()>& side_ready, bool* by_side) {
    return Run(code, body, reply, nullptr, side, &side_ready, by_side);
}

// Waits without sending anything, handling pushes meanwhile. True means side_ready confirmed the
// side; false means the connection failed.
bool Connection::WaitOr(int side, const std::function<bool()>& side_ready) {
    wire::Bytes none;
    bool by_side = false;
    return Run(0, {}, none, nullptr, side, &side_ready, &by_side, false) && by_side;
}

// The loop behind every exchange and wait. It can be re-entered, because a push handler may make
// calls on the same connection; early_ and dropped_ keep the replies of nested calls apart.
bool Connection::Run(uint16_t code, const wire::Bytes& body, wire::Bytes& reply, int* fd, int side,
                     const std::function<bool()>* side_ready, bool* by_side, bool request) {
    if (by_side) *by_side = false;
    // Sequence number 0 is never a request's: a wait without one matches no reply.
    uint32_t seq = 0;
    if (request) {
        // When the counter wraps round to 0, the second increment moves it on to 1.
        if ((seq = ++next_seq_) == 0) seq = ++next_seq_;
        if (!Send(code, 0, seq, body)) return false;
    }
    // Hands the reply's descriptor to a caller that asked for one and closes it otherwise.
    auto take = [&](Frame& f) {
        if (f.header.code == 0xffff) return false;  // the host could not read the request
        reply = std::move(f.body);
        if (fd) *fd = f.fd;
        else if (f.fd >= 0) ::close(f.fd);
        return true;
    };
    for (;;) {
        // Looked up on every round, not just the first. Say request 5 is waiting and a handler
        // sends request 6: the inner call may read reply 5 first and store it here, and the outer
        // loop would then block for a frame already consumed.
        if (auto it = early_.find(seq); it != early_.end()) {
            Frame f = std::move(it->second);
            early_.erase(it);
            return take(f);
        }
        Frame f;
        Read got = ReadFrame(f, side);
        if (got == Read::Failed) return false;
        if (got == Read::Side) {
            // The side woke the poll but its condition does not hold yet, so waiting goes on with
            // the request still outstanding.
            if (!(*side_ready)()) continue;
            if (request) DropReplyOf(seq);
            *by_side = true;
            return true;
        }
        auto kind = static_cast<proto::FrameKind>(f.header.kind);
        if (kind == proto::FrameKind::Reply) {
            // Code 0xffff ends the current call whatever its sequence number, since take turns it
            // into a failure.
            if ((request && f.header.seq == seq) || f.header.code == 0xffff) return take(f);
            // A late reply to a request already answered by the side: its number is used up and
            // its descriptor closed.
            if (auto d = std::find(dropped_.begin(), dropped_.end(), f.header.seq); d != dropped_.end()) {
                dropped_.erase(d);
                if (f.fd >= 0) ::close(f.fd);
                continue;
            }
            // A reply to another call on this connection, such as an outer one interrupted by a
            // handler, is kept for that call to find.
            early_[f.header.seq] = std::move(f);
            continue;
        }
        if (kind == proto::FrameKind::Push) {
            PushHandler handler;
            {
                std::lock_guard lock(g_push_mutex);
                auto it = PushHandlers().find(f.header.code);
                if (it != PushHandlers().end()) handler = it->second;
            }
            // The descriptor, or -1 when there is none, passes to the handler; nothing here closes
            // it afterwards. Without a handler the push is dropped.
            if (handler) handler(f.body.data(), f.body.size(), f.fd);
            else if (f.fd >= 0) ::close(f.fd);
            // An inner call of the handler may have read this request's answer on the side.
            if (side_ready && (*side_ready)()) {
                if (request) DropReplyOf(seq);
                *by_side = true;
                return true;
            }
            continue;
        }
        // The host sends only replies and pushes, so any other kind ends the call as failed.
        return false;
    }
}

// ------------------------------------------------------------------------ the thread's link

bool OnMachine() { return !CurrentMachineDir().empty(); }

// Uses _exit, so no exit handlers or static destructors run; those could try to reach the host
// that has just gone.
void HostLost() {
    std::fprintf(stderr, "winsim: lost the connection to the host service of machine %s\n", CurrentMachineDir().c_str());
    std::fflush(stderr);
    ::_exit(1);
}

// Returns this thread's link, opening it when missing or from an older generation, or null when
// off a machine or the host cannot be reached. A failed opening is not remembered, so the next
// call tries again.
Connection* TryThreadConnection() {
    uint64_t generation = g_generation.load();
    if (t_link.connection && t_link.generation == generation) return t_link.connection.get();
    t_link.connection.reset();
    auto dir = CurrentMachineDir();
    if (dir.empty()) return nullptr;
    t_link.connection = Connection::Open(dir, proto::ClientKind::Thread, nullptr);
    // Stores the value read before opening. If a reset happens during the opening, the numbers
    // differ and the next call reconnects.
    t_link.generation = generation;
    return t_link.connection.get();
}

// For callers that cannot go on without a host: it returns a connection or ends the process with a
// message.
Connection& ThreadConnection() {
    if (Connection* c = TryThreadConnection()) return *c;
    auto dir = CurrentMachineDir();
    if (dir.empty()) {
        std::fprintf(stderr, "winsim: this program runs on a simulated machine only (%s is not set)\n", kEnvMachine);
    } else {
        std::string error;
        // Opened a second time only for the error text, which the first attempt did not ask for.
        Connection::Open(dir, proto::ClientKind::Thread, &error);
        std::fprintf(stderr, "winsim: %s\n", error.c_str());
    }
    std::fflush(stderr);
    std::exit(1);
}

void RegisterPushHandler(proto::Code code, PushHandler handler) {
    std::lock_guard lock(g_push_mutex);
    // A later registration for the same code replaces the earlier one.
    PushHandlers()[static_cast<uint16_t>(code)] = std::move(handler);
}

void ResetConnections() {
    // Only the calling thread's link can be closed here, as the others are thread-local. Raising
    // the generation makes each other thread drop its own at its next use.
    t_link.connection.reset();
    g_generation.fetch_add(1);
}

uint64_t AttachGeneration() { return g_generation.load(); }

// ----------------------------------------------------------------------------- host objects

HostObject::~HostObject() {
    // A proxy from before a test re-attached the process names a handle of another host.
    if (!handle_ || !OnMachine()) return;
    proto::CloseObject::Request r;
    r.handle = handle_;
    // Uses the variant that may return null, so destroying a proxy does not end the process when
    // the host is unreachable.
    if (Connection* c = TryThreadConnection()) c->Call<proto::CloseObject>(r);
}

const char* HostObject::TypeName() const {
    switch (type_) {
        case proto::ObjectType::Event: return "event";
        case proto::ObjectType::Mutex: return "mutex";
        case proto::ObjectType::Semaphore: return "semaphore";
        case proto::ObjectType::Mapping: return "section";
        case proto::ObjectType::Process: return "process";
        case proto::ObjectType::Thread: return "thread";
        default: return "host object";
    }
}

HANDLE AdoptHostHandle(uint32_t host_handle, proto::ObjectType type) {
    // The local handle has the same numeric value as the host's, so a value inherited from another
    // process can be resolved without a translation table.
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(host_handle));
    auto proxy = std::make_shared<HostObject>(host_handle, type);
    if (!InsertHandleAt(h, proxy)) {
        // The host gives out only values it has free, so a proxy already there is stale: one
        // of a host this process was attached to before (a test attaching again). It goes
        // without closing anything, and the new proxy takes its place (had it gone instead,
        // its destructor would have closed the handle just given).
        if (auto stale = HostObjectOf(h)) {
            stale->Disown();
            RemoveHandle(h);
            InsertHandleAt(h, proxy);
        }
    }
    return h;
}

std::shared_ptr<HostObject> HostObjectOf(HANDLE handle) { return LookupHandleAs<HostObject>(handle); }

void ForgetHostHandle(HANDLE handle) {
    // Disowning comes before removal; otherwise destroying the proxy would send the host a close
    // request.
    if (auto o = HostObjectOf(handle)) o->Disown();
    RemoveHandle(handle);
}

uint32_t HostHandleOf(HANDLE handle) {
    auto o = HostObjectOf(handle);
    // 0 stands for a handle that is no host object, and ExitCodeOf reports it as invalid.
    return o ? o->handle() : 0;
}

BOOL ExitCodeOf(HANDLE handle, HANDLE own, DWORD* exit_code) {
    if (!exit_code) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller's own object is answered without asking the host: code that is running to ask has
    // not ended.
    if (handle == own) {
        *exit_code = STILL_ACTIVE;
        return TRUE;
    }
    uint32_t h = HostHandleOf(handle);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto r = Call<proto::GetExitCode>({h});
    if (r.error) {
        SetLastError(r.error);
        return FALSE;
    }
    *exit_code = r.exit_code;
    return TRUE;
}

namespace {

std::shared_ptr<KernelObject> ResolveHostHandle(HANDLE handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    // Filters by value before any traffic: host handles are multiples of 4 from 0x800000 up within
    // 32 bits. 0x800004 goes on to the host, while 0x800006 and the pseudo-handle -1 are turned
    // away here.
    if (value < 0x800000 || value > 0xffffffffu || value % 4 != 0 || !OnMachine()) return nullptr;
    proto::ObjectInfo::Request r;
    r.handle = static_cast<uint32_t>(value);
    Connection* c = TryThreadConnection();
    auto reply = c ? c->Call<proto::ObjectInfo>(r) : std::nullopt;
    // An unreachable host and a handle it does not know look alike to the caller: no object.
    if (!reply || reply->error) return nullptr;
    return std::make_shared<HostObject>(r.handle, reply->type);
}

}  // namespace
}  // namespace winsim::hostlink
