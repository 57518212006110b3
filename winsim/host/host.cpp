// The host's event loop: one thread, epoll over the listening socket, the connections, the
// pidfds of the machine's processes and a signalfd; deadlines in machine and real time.
#include "host.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "winsim/api/error.h"
#include "winsim/internal/machine.h"

namespace winsim::host {
namespace {

// Set by Host's constructor and cleared by its destructor, so there is one Host at a time.
// Object's destructor reads it to learn whether the name table still exists.
Host* g_host = nullptr;

// A function-local static, because handlers are registered by namespace-scope objects like those
// in atoms.cpp, and these are constructed in no fixed order across files. The map exists by the
// first call.
std::map<uint16_t, RawHandler>& Handlers() {
    static std::map<uint16_t, RawHandler> handlers;
    return handlers;
}

std::vector<Hooks>& AllHooks() {
    static std::vector<Hooks> hooks;
    return hooks;
}

// Epoll tags come in three kinds: this bit for the listening socket, bit 63 plus the descriptor
// for watched descriptors, and a plain client id for connections. Watched descriptor 7 has the tag
// 0x8000000000000007. Client ids must stay below both bits.
constexpr uint64_t kListenTag = 1ull << 62;

}  // namespace

// A second handler for the same code replaces the first.
void AddHandler(proto::Code code, RawHandler handler) { Handlers()[static_cast<uint16_t>(code)] = std::move(handler); }
void AddHooks(Hooks hooks) { AllHooks().push_back(std::move(hooks)); }
Host& TheHost() { return *g_host; }

Object::~Object() {
    if (!g_host || name_.empty()) return;
    auto it = g_host->names_.find(name_);
    // By now weak pointers to this object have expired. An entry that is still live belongs to a
    // newer object published under the same name and must stay.
    if (it != g_host->names_.end() && it->second.expired()) g_host->names_.erase(it);
}

uint32_t Process::AddHandle(ObjectPtr object, bool inherit) {
    // next_handle is the last value given out, so it moves on first; each new handle is 4 above
    // the one before.
    next_handle += 4;
    handles[next_handle] = HandleSlot{std::move(object), inherit};
    return next_handle;
}

ObjectPtr Process::FindHandle(uint32_t handle) const {
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second.object;
}

Host::Host(std::filesystem::path machine_dir, MachineConfig config) : dir_(std::move(machine_dir)), config_(std::move(config)) {
    g_host = this;
}

Host::~Host() {
    // Cleared before the members are destroyed: objects that die with them would otherwise search
    // names_ during teardown.
    g_host = nullptr;
    for (auto& [id, c] : clients_) ::close(c->fd);
    if (listen_ >= 0) ::close(listen_);
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (epoll_ >= 0) ::close(epoll_);
}

// ------------------------------------------------------------------------------- the loop

int Host::Run(int ready_fd) {
    // The run-time's path and command line rules serve the host too (control clients and
    // the boot list name programs by Windows command lines).
    SetCurrentMachineDirForTesting(dir_);
    std::string error;
    clock_ = clock::Clock::Open(clock::PagePath(dir_, config_.network), config_.time_scale, &error);
    if (!clock_) {
        std::fprintf(stderr, "winsimd: %s\n", error.c_str());
        return 1;
    }
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (RunDir() / "host.sock").string();
    // The test is >= to leave room for the terminating null: with a 108-byte sun_path, the longest
    // path that fits has 107 characters.
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "winsimd: the machine folder's path is too long for a socket: %s\n", path.c_str());
        return 1;
    }
    // Copies the terminating null as well. The unlink that follows removes a socket file left by
    // an earlier run, on which bind would fail with EADDRINUSE.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 128) != 0) {
        std::fprintf(stderr, "winsimd: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenTag;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &ev);

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    // The signals have to be blocked for signalfd to deliver them; unblocked, their default action
    // would end the host at once.
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal_fd_ = ::signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    WatchFd(signal_fd_, [this](uint32_t) {
        signalfd_siginfo info{};
        // Reads until the non-blocking descriptor is empty. SIGINT and SIGTERM pending together
        // give two calls of BeginShutdown.
        while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            // A signal to the host is a shutdown with the usual grace for the processes.
            BeginShutdown(proto::Shutdown::Request{}.grace_ms, Deferred{});
        }
    });
    ::signal(SIGPIPE, SIG_IGN);

    // Written only once the socket listens, so whoever waits on the other end can connect as soon
    // as the byte arrives. A negative ready_fd means nobody waits.
    if (ready_fd >= 0) {
        char one = '1';
        [[maybe_unused]] ssize_t n = ::write(ready_fd, &one, 1);
        ::close(ready_fd);
    }
    StartBootList();

    epoll_event events[64];
    while (!quit_) {
        int64_t wait_ns = NextWaitNs();
        timespec ts{};
        timespec* tsp = nullptr;
        // A negative wait means there is no deadline to wait for; tsp then stays null and epoll
        // blocks until an event. Otherwise 2500000000 ns becomes 2 s and 500000000 ns.
        if (wait_ns >= 0) {
            ts.tv_sec = wait_ns / 1000000000;
            ts.tv_nsec = wait_ns % 1000000000;
            tsp = &ts;
        }
        int n = ::epoll_pwait2(epoll_, events, 64, tsp, nullptr);
        // An interrupted wait leaves n at -1, so the event loop below does nothing and FireDue
        // still runs.
        if (n < 0 && errno != EINTR) {
            std::fprintf(stderr, "winsimd: epoll: %s\n", std::strerror(errno));
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            uint64_t tag = events[i].data.u64;
            uint32_t what = events[i].events;
            if (tag == kListenTag) {
                Accept();
            } else if (tag & (1ull << 63)) {
                int fd = static_cast<int>(tag & 0xffffffff);
                // An earlier event of the same batch may have unwatched this descriptor, so a
                // missing entry is normal.
                auto it = watched_.find(fd);
                if (it != watched_.end()) {
                    auto cb = it->second;  // the callback may unwatch itself
                    cb(what);
                }
            } else {
                // The tag is an id and not a pointer, so an event for a client closed earlier in
                // this batch finds nothing instead of freed memory.
                Client* c = FindClient(tag);
                if (!c) continue;
                if (what & EPOLLOUT) OnWritable(*c);
                // Hang-ups and errors go to OnReadable too: its read returns 0 or fails, and that
                // closes the client.
                if ((c = FindClient(tag)) && (what & (EPOLLIN | EPOLLHUP | EPOLLERR))) OnReadable(*c);
            }
        }
        // Runs after each wake-up, whether from a timeout or an event, since handling events may
        // itself have taken until a deadline.
        FireDue();
    }
    // Leave nothing behind that a new host would trip over.
    ::unlink(path.c_str());
    return 0;
}

void Host::WatchFd(int fd, std::function<void(uint32_t)> callback) {
    watched_[fd] = std::move(callback);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = (1ull << 63) | static_cast<uint32_t>(fd);
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
}

// Leaves the descriptor open. The caller closes it afterwards, as EndProcess does, because
// epoll_ctl fails on a descriptor already closed.
void Host::UnwatchFd(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watched_.erase(fd);
}

// ---------------------------------------------------------------------------- connections

void Host::Accept() {
    // Takes all pending connections; the listening socket is non-blocking, so accept4 fails once
    // none is left.
    for (;;) {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred cred{};
        socklen_t len = sizeof cred;
        // The kernel supplies the peer's credentials. A connection from another user id is closed
        // before a Client exists for it.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->id = next_client_++;
        c->fd = fd;
        c->peer_pid = static_cast<uint32_t>(cred.pid);
        c->peer_uid = cred.uid;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = c->id;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        client_by_fd_[fd] = c->id;
        clients_[c->id] = std::move(c);
    }
}

Client* Host::FindClient(uint64_t id) {
    auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second.get();
}

std::vector<Client*> Host::ClientsOf(const Process& p) {
    std::vector<Client*> out;
    for (auto& [id, c] : clients_)
        if (c->process.get() == &p) out.push_back(c.get());
    return out;
}

Client* Host::ClientOfThread(uint32_t tid) {
    for (auto& [id, c] : clients_)
        if (c->thread && c->thread->tid == tid) return c.get();
    return nullptr;
}

void Host::OnReadable(Client& c) {
    // Kept apart because c dangles once CloseClient has run; after that the id is the one thing
    // left to look up with.
    uint64_t id = c.id;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(c.fd, buf, sizeof buf);
        if (n > 0) {
            c.in.insert(c.in.end(), buf, buf + n);
            // A short read means the socket was drained for now. Anything arriving later makes
            // epoll report it again, as the watch is level-triggered.
            if (static_cast<std::size_t>(n) < sizeof buf) break;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        CloseClient(id);
        return;
    }
    std::size_t pos = 0;
    // Takes as many whole frames as have arrived. pos counts the bytes consumed, and c.in is
    // trimmed once after the loop instead of after each frame.
    while (c.in.size() - pos >= sizeof(proto::FrameHeader)) {
        proto::FrameHeader h;
        std::memcpy(&h, c.in.data() + pos, sizeof h);
        // Checked as soon as the header is in, before waiting for the body, so an oversized length
        // does not make c.in grow towards it.
        if (h.size > proto::kMaxFrameBody || h.kind != static_cast<uint8_t>(proto::FrameKind::Request)) {
            CloseClient(id);
            return;
        }
        // The rest of the body is still to come: with 6 of 10 bytes here, the header and those 6
        // stay in c.in for the next read.
        if (c.in.size() - pos - sizeof h < h.size) break;
        // The handler may send, defer, or close this very connection.
        std::vector<uint8_t> body(c.in.begin() + static_cast<std::ptrdiff_t>(pos + sizeof h),
                                  c.in.begin() + static_cast<std::ptrdiff_t>(pos + sizeof h + h.size));
        pos += sizeof h + h.size;
        HandleFrame(c, h, body.data());
        // The handler may have closed the client, in which case c is gone and even the trimming
        // below must not touch it.
        if (!FindClient(id)) return;
        if (c.closing) break;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
}

void Host::HandleFrame(Client& c, const proto::FrameHeader& h, const uint8_t* body) {
    Call call(*this, c, h.code, h.seq);
    if (h.flags & proto::kFrameNoReply) call.MakeNotice();
    // Hello has to come first; any other request on a connection not yet registered closes it.
    if (!c.registered && h.code != static_cast<uint16_t>(proto::Code::Hello)) {
        CloseClient(c.id);
        return;
    }
    Dispatch(call, body, h.size);
}

void Host::Dispatch(Call& call, const uint8_t* body, std::size_t size) {
    auto it = Handlers().find(call.code());
    if (it == Handlers().end()) {
        // A request this host does not know: the two sides are not of one build.
        std::fprintf(stderr, "winsimd: unknown request 0x%04x\n", call.code());
        CloseClient(call.client().id);
        return;
    }
    it->second(call, body, size);
}

// Takes the client by id, so a deferred reply to a connection that has closed meanwhile is
// dropped. The descriptor stays the caller's: the queue holds a duplicate.
void Host::SendFrame(uint64_t client, proto::FrameKind kind, uint16_t code, uint32_t seq, const wire::Bytes& body, int fd) {
    Client* c = FindClient(client);
    if (!c || c->closing) return;
    proto::FrameHeader h{static_cast<uint32_t>(body.size()), code, static_cast<uint8_t>(kind),
                         static_cast<uint8_t>(fd >= 0 ? proto::kFrameCarriesFd : 0), seq};
    Client::Out out;
    out.bytes.resize(sizeof h + body.size());
    std::memcpy(out.bytes.data(), &h, sizeof h);
    // data() of an empty vector may be null, which memcpy does not allow even for zero bytes.
    if (!body.empty()) std::memcpy(out.bytes.data() + sizeof h, body.data(), body.size());
    // A client that does not read what it is sent is dropped before it costs the host its
    // memory; its connection ends at the next turn of the loop.
    constexpr std::size_t kMaxQueued = 256u << 20;
    // The limit is 268435456 bytes. queued counts a frame at its full size until its last byte is
    // sent.
    if (c->queued + out.bytes.size() > kMaxQueued) {
        std::fprintf(stderr, "winsimd: dropping a connection that does not read its replies\n");
        for (auto& o : c->out)
            if (o.fd >= 0) ::close(o.fd);
        c->out.clear();
        c->queued = 0;
        // Marks the client instead of erasing it, so references held further up, such as the one
        // in OnReadable, stay valid. The shutdown makes the socket readable at end of file, and
        // OnReadable then closes it.
        c->closing = true;
        ::shutdown(c->fd, SHUT_RDWR);
        return;
    }
    out.fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    c->queued += out.bytes.size();
    bool was_empty = c->out.empty();
    c->out.push_back(std::move(out));
    // With older frames queued, Flush is already waiting for room in the socket and will reach
    // this one in order.
    if (was_empty) Flush(*c);
}

void Host::Flush(Client& c) {
    while (!c.out.empty()) {
        auto& o = c.out.front();
        ssize_t n;
        // The descriptor travels with the first bytes of its frame. If that send is partial, the
        // rest goes through the plain branch, so it is not passed twice.
        if (o.fd >= 0 && o.sent == 0) {
            iovec iov{o.bytes.data(), o.bytes.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr* cm = CMSG_FIRSTHDR(&msg);
            cm->cmsg_level = SOL_SOCKET;
            cm->cmsg_type = SCM_RIGHTS;
            // CMSG_LEN is the length without the trailing padding, while the buffer above is sized
            // by CMSG_SPACE, which includes it.
            cm->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(cm), &o.fd, sizeof(int));
            n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
        } else {
            n = ::send(c.fd, o.bytes.data() + o.sent, o.bytes.size() - o.sent, MSG_NOSIGNAL);
        }
        if (n < 0) {
            // The front frame stays queued with its sent offset, to be continued when the socket
            // has room.
            if (errno == EAGAIN || errno == EINTR) break;
            c.closing = true;  // the peer is gone; its EOF closes it
            for (auto& x : c.out)
                if (x.fd >= 0) ::close(x.fd);
            c.out.clear();
            c.queued = 0;
            return;
        }
        // A message in flight holds its own reference to the file, so the host's duplicate can be
        // closed once sendmsg succeeds.
        if (o.fd >= 0 && o.sent == 0) {
            ::close(o.fd);
            o.fd = -1;
        }
        // If 60 bytes of a 100-byte frame go out, sent becomes 60 and the next pass sends the
        // remaining 40.
        o.sent += static_cast<std::size_t>(n);
        if (o.sent == o.bytes.size()) {
            c.queued -= o.bytes.size();
            c.out.pop_front();
        }
    }
    // The loop hears of room in the socket only while something waits for it; asking only
    // when that changes spares a system call on every frame sent.
    bool waiting = !c.out.empty();
    if (waiting == c.watching_out) return;
    c.watching_out = waiting;
    epoll_event ev{};
    ev.events = EPOLLIN | (waiting ? static_cast<uint32_t>(EPOLLOUT) : 0u);
    ev.data.u64 = c.id;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
}

void Host::OnWritable(Client& c) { Flush(c); }

void Host::CloseClient(uint64_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    // Leaves the map first but stays alive until the function returns: lookups made by the hooks
    // no longer find the client, while the hooks themselves can still read it.
    std::unique_ptr<Client> c = std::move(it->second);
    clients_.erase(it);
    client_by_fd_.erase(c->fd);
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(c->fd);
    for (auto& o : c->out)
        if (o.fd >= 0) ::close(o.fd);
    // Must come before EndThread, which signals objects: a wait left over from this client could
    // otherwise acquire one for a thread that is gone.
    DropWaitersOf(id);
    for (auto& h : AllHooks())
        if (h.client_closed) h.client_closed(*c);
    // One connection per thread: when it closes, the thread has ended.
    if (c->thread && !c->thread->ended) EndThread(c->thread, 0);
}

// ------------------------------------------------------------------------------ deadlines

uint64_t Host::AddDeadline(int64_t machine_ns, std::function<void()> fire) {
    // Zero must not be given out as an id, since FireDue and Waiter use it to mean no deadline.
    uint64_t id = next_deadline_++;
    deadlines_[id] = Deadline{true, machine_ns, std::move(fire)};
    return id;
}

uint64_t Host::AddRealDeadline(int64_t real_ns, std::function<void()> fire) {
    uint64_t id = next_deadline_++;
    deadlines_[id] = Deadline{false, real_ns, std::move(fire)};
    return id;
}

void Host::CancelDeadline(uint64_t id) { deadlines_.erase(id); }

int64_t Host::NextWaitNs() {
    if (deadlines_.empty()) return -1;
    clock::State s = clock_->Read();
    int64_t real = clock::RealNowNs();
    int64_t best = -1;
    for (const auto& [id, d] : deadlines_) {
        // Machine deadlines are converted to real time anew at each call, using the clock's
        // current state. A real deadline already past gives 0, so the loop does not sleep.
        int64_t w = d.machine ? s.RealUntil(d.when, real) : std::max<int64_t>(0, d.when - real);
        // A negative wait from RealUntil is left out; if nothing else remains, the result stays -1
        // and the loop waits for events alone.
        if (w >= 0 && (best < 0 || w < best)) best = w;
    }
    return best;
}

void Host::FireDue() {
    for (;;) {
        // Read again on each pass, since the callback just run may have taken time or added and
        // cancelled deadlines.
        clock::State s = clock_->Read();
        int64_t real = clock::RealNowNs();
        int64_t machine = s.MachineAt(real);
        // The earliest due deadline first, so waits time out in the order they were due.
        uint64_t due = 0;
        int64_t due_at = 0;
        for (const auto& [id, d] : deadlines_) {
            bool is_due = d.machine ? d.when <= machine : d.when <= real;
            if (!is_due) continue;
            // Real deadlines are mapped onto the machine's time so that both kinds can be ordered
            // against each other.
            int64_t at = d.machine ? d.when : s.MachineAt(d.when);
            if (!due || at < due_at) {
                due = id;
                due_at = at;
            }
        }
        if (!due) return;
        // Moved out and erased before the call, so the callback can change deadlines_ freely and
        // this one cannot fire twice.
        auto fire = std::move(deadlines_[due].fire);
        deadlines_.erase(due);
        fire();
    }
}

// ----------------------------------------------------------------------------- namespace

std::string Host::NormalName(const std::string& name) const {
    // NT 5 and later have one session namespace here: both prefixes name it. Earlier
    // editions know no prefixes, so the text is part of the name.
    bool prefixes = config_.edition == Edition::Win2000 || config_.edition == Edition::XP ||
                    config_.edition == Edition::Win2003 || config_.edition == Edition::Vista;
    if (prefixes) {
        // "Global\Foo" and "Local\Foo" both become "Foo". The comparison minds case, a bare
        // "Global\" is kept whole, and one prefix at most is removed.
        for (std::string_view p : {std::string_view("Global\\"), std::string_view("Local\\")})
            if (name.size() > p.size() && name.compare(0, p.size(), p) == 0) return name.substr(p.size());
    }
    return name;
}

ObjectPtr Host::FindNamed(const std::string& normal_name) {
    auto it = names_.find(normal_name);
    if (it == names_.end()) return nullptr;
    ObjectPtr o = it->second.lock();
    // An entry whose object has died is dropped on the way, so the name reads as free.
    if (!o) names_.erase(it);
    return o;
}

void Host::Publish(const ObjectPtr& object, const std::string& normal_name) {
    if (normal_name.empty()) return;
    // The object remembers its name so that its destructor can find the entry. The table holds a
    // weak reference, so publishing does not keep the object alive.
    object->name_ = normal_name;
    names_[normal_name] = object;
}

std::size_t Host::ObjectCount() const { return names_.size(); }

// ---------------------------------------------------------------------------------- waits

std::optional<uint32_t> Host::Satisfiable(Waiter& w) {
    // A result means the objects have already been acquired for the thread, so the caller must
    // deliver it. With no objects the wait is never satisfied and acts as a plain timer.
    if (w.objects.empty()) return std::nullopt;
    if (!w.wait_all) {
        // The lowest signalled index wins, and that object alone is acquired.
        for (std::size_t i = 0; i < w.objects.size(); ++i) {
            if (!w.objects[i]->IsSignalledFor(*w.thread)) continue;
            bool abandoned = w.objects[i]->Acquire(*w.thread);
            return static_cast<uint32_t>(i) + (abandoned ? proto::kWaitAbandoned0 : proto::kWaitObject0);
        }
        return std::nullopt;
    }
    // Tests all objects before acquiring any, so a wait for all never holds part of its set.
    for (auto& o : w.objects)
        if (!o->IsSignalledFor(*w.thread)) return std::nullopt;
    std::optional<uint32_t> abandoned;
    // Acquire stands left of && so that it runs for each object, even after an abandoned one was
    // found. The first abandoned index is the one reported.
    for (std::size_t i = 0; i < w.objects.size(); ++i)
        if (w.objects[i]->Acquire(*w.thread) && !abandoned) abandoned = static_cast<uint32_t>(i);
    return abandoned ? proto::kWaitAbandoned0 + *abandoned : proto::kWaitObject0;
}

void Host::Wait(Waiter waiter, uint32_t timeout_ms) {
    // done may run before Wait returns, either here or in the zero-timeout case, which tries once
    // and does not queue.
    if (auto r = Satisfiable(waiter)) {
        waiter.done(*r);
        return;
    }
    if (timeout_ms == 0) {
        waiter.done(proto::kWaitTimeout);
        return;
    }
    waiters_.push_back(std::make_unique<Waiter>(std::move(waiter)));
    // The unique_ptr keeps the Waiter's address fixed while the list changes; the deadline's
    // callback searches by that address.
    Waiter* w = waiters_.back().get();
    if (timeout_ms != proto::kInfinite) {
        // The timeout runs in machine time. 1500 ms becomes 1500000000 ns, with the cast first
        // because 32 bits would overflow for longer waits.
        w->deadline = AddDeadline(MachineNowNs() + static_cast<int64_t>(timeout_ms) * 1000000, [this, w] {
            for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
                if (it->get() != w) continue;
                auto owned = std::move(*it);
                waiters_.erase(it);
                owned->done(proto::kWaitTimeout);
                return;
            }
        });
    }
}

void Host::Signalled(const ObjectPtr& object) {
    for (;;) {
        bool progressed = false;
        // Waiters are tried oldest first. If Acquire resets the object, those further down are no
        // longer satisfied and stay queued.
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            Waiter& w = **it;
            if (std::find(w.objects.begin(), w.objects.end(), object) == w.objects.end()) continue;
            auto r = Satisfiable(w);
            if (!r) continue;
            auto owned = std::move(*it);
            waiters_.erase(it);
            // The deadline knows its waiter by address alone. Left in place, it could time out a
            // later Waiter allocated at the same address.
            if (owned->deadline) CancelDeadline(owned->deadline);
            owned->done(*r);
            progressed = true;
            break;  // the list may have changed under the callback: look again from the start
        }
        if (!progressed) return;
    }
}

// Removes the waits without calling done, as the connection that would get the answer is closing.
void Host::DropWaitersOf(uint64_t client) {
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if ((*it)->client == client) {
            if ((*it)->deadline) CancelDeadline((*it)->deadline);
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------- processes, threads

std::shared_ptr<Process> Host::FindProcess(uint32_t pid) {
    auto it = running_.find(pid);
    return it == running_.end() ? nullptr : it->second;
}

std::shared_ptr<Thread> Host::FindThread(uint32_t tid) {
    auto it = threads_.find(tid);
    return it == threads_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Process>> Host::RunningProcesses() const {
    std::vector<std::shared_ptr<Process>> out;
    for (const auto& [pid, p] : running_) out.push_back(p);
    return out;
}

std::shared_ptr<Process> Host::AddProcess(uint32_t pid, uint32_t parent, std::string program, std::string command_line,
                                          bool child, int pidfd) {
    auto p = std::make_shared<Process>();
    p->pid = pid;
    p->parent = parent;
    p->program = std::move(program);
    p->command_line = std::move(command_line);
    p->child = child;
    p->pidfd = pidfd;
    running_[pid] = p;
    if (pidfd >= 0) {
        // A weak reference, so the watch does not itself keep the process alive. A pidfd becomes
        // readable when its process ends.
        std::weak_ptr<Process> weak = p;
        WatchFd(pidfd, [this, weak](uint32_t) {
            if (auto proc = weak.lock()) Reap(proc);
        });
    }
    return p;
}

void Host::Reap(const std::shared_ptr<Process>& p) {
    uint32_t code = 0;
    // waitpid works for the host's own children alone; for other processes the code stays 0 unless
    // they announced one.
    if (p->child) {
        int status = 0;
        // WNOHANG because the host has one thread and must not block here. A failed call still
        // ends the process, with code 0.
        pid_t r = ::waitpid(static_cast<pid_t>(p->pid), &status, WNOHANG);
        if (r == 0) return;  // not ended yet
        if (r > 0) {
            // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
            if (WIFEXITED(status)) code = static_cast<uint32_t>(WEXITSTATUS(status));
            else if (WIFSIGNALED(status)) code = 128u + static_cast<uint32_t>(WTERMSIG(status));
        }
    }
    EndProcess(p, code);
}

std::shared_ptr<Thread> Host::AddThread(const std::shared_ptr<Process>& p, uint32_t tid) {
    auto t = std::make_shared<Thread>();
    t->tid = tid;
    t->process = p;
    t->started_ns = MachineNowNs();
    t->started_real_ns = clock::RealNowNs();
    p->threads.push_back(t);
    threads_[tid] = t;
    return t;
}

void Host::EndThread(const std::shared_ptr<Thread>& t, uint32_t exit_code) {
    // Both CloseClient and EndProcess can reach the same thread, so the second call must do
    // nothing.
    if (t->ended) return;
    t->ended = true;
    // An exit code the thread announced earlier takes precedence over the caller's.
    if (!t->exit_announced) t->exit_code = exit_code;
    // Moved out first, so that OwnerEnded cannot disturb the list being walked.
    auto owned = std::move(t->owned_mutexes);
    for (auto& weak : owned)
        if (auto m = weak.lock()) m->OwnerEnded(*t);
    for (auto& h : AllHooks())
        if (h.thread_end) h.thread_end(*t);
    auto it = threads_.find(t->tid);
    // The id may already belong to a newer thread, whose entry must stay.
    if (it != threads_.end() && it->second == t) threads_.erase(it);
    Signalled(t);
}

void Host::EndProcess(const std::shared_ptr<Process>& p, uint32_t exit_code) {
    if (p->ended) return;
    // Set before anything else, so a nested call for the same process returns at once.
    p->ended = true;
    if (!p->exit_announced) p->exit_code = exit_code;
    // Walks a copy, since ending a thread runs hooks and wait callbacks that may change
    // p->threads.
    auto threads = p->threads;
    for (auto& t : threads) EndThread(t, p->exit_code);
    // Its handles close and its views go; objects nobody else holds die here.
    {
        // The maps are moved to locals, so the process already shows no handles or views while the
        // objects' destructors run at the end of this block.
        auto handles = std::move(p->handles);
        auto views = std::move(p->views);
        p->handles.clear();
        p->views.clear();
    }
    if (p->pidfd >= 0) {
        UnwatchFd(p->pidfd);
        ::close(p->pidfd);
        p->pidfd = -1;
    }
    p->threads.clear();
    // This may drop the last reference but the caller's. As p is passed by reference, the caller
    // must hold its own shared_ptr, as the watch callback in AddProcess does.
    running_.erase(p->pid);
    // The hooks see the machine without this process.
    for (auto& h : AllHooks())
        if (h.process_end) h.process_end(*p);
    // Comes last, so a waiter that wakes finds the process out of running_ and its handles closed.
    Signalled(p);
}

}  // namespace winsim::host
