// The host service's core, as the areas of the host see it: the connections, the processes
// and threads of the machine, host objects and their handles, waits, deadlines in machine
// time, and the registration of request handlers and life-cycle hooks.
//
// An area adds a file winsim/host/<area>_*.cpp with, at namespace scope:
//     static host::RegisterHandler<proto::Name> on_name([](host::Call& call, proto::Name::Request& r) {
//         ...
//         call.Reply<proto::Name>({...});    // or: auto later = call.Defer(); ... later.Reply<proto::Name>(...)
//     });
//     static host::OnProcessEnd on_end([](host::Process& p) { ... });
// Everything runs on the host's one thread; no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winsim/common/machine_config.h"
#include "winsim/proto/clock_page.h"
#include "winsim/proto/host_protocol.h"

namespace winsim::host {

class Host;
struct Client;
struct Process;
struct Thread;

// A reply promised for later: completes the request wherever the handler left it. Replying
// to a connection that has closed meanwhile does nothing.
class Deferred {
public:
    Deferred() = default;
    Deferred(uint64_t client, uint16_t code, uint32_t seq) : client_(client), code_(code), seq_(seq) {}
    template <class M>
    void Reply(const typename M::Reply& reply, int fd = -1) const;
    uint64_t client() const { return client_; }
    bool valid() const { return client_ != 0; }

private:
    uint64_t client_ = 0;
    uint16_t code_ = 0;
    uint32_t seq_ = 0;
};

// ------------------------------------------------------------------------------ host objects

// A waiter: one Wait request in progress (or an area's own wait, e.g. a message wait).
struct Waiter;

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object();
    virtual proto::ObjectType Type() const = 0;
    // Waitable objects answer whether a wait by `thread` is satisfied now, and take it
    // (auto-reset, ownership, count). Acquire returns true when the object was abandoned.
    virtual bool Waitable() const { return false; }
    virtual bool IsSignalledFor(const Thread&) const { return false; }
    virtual bool Acquire(Thread&) { return false; }
    // The thread that owned this object ended (mutexes become abandoned).
    virtual void OwnerEnded(Thread&) {}

    // The name in the machine's object namespace ("" when unnamed); set by Host::Publish.
    const std::string& Name() const { return name_; }

private:
    friend class Host;
    std::string name_;
};
using ObjectPtr = std::shared_ptr<Object>;

struct HandleSlot {
    ObjectPtr object;
    bool inherit = false;
};

// A process of the machine (running or ended, alive while a handle names it).
struct Process : Object {
    proto::ObjectType Type() const override { return proto::ObjectType::Process; }
    bool Waitable() const override { return true; }
    bool IsSignalledFor(const Thread&) const override { return ended; }

    uint32_t pid = 0;
    uint32_t parent = 0;
    std::string program;       // Windows path
    std::string command_line;
    bool child = false;        // spawned by this host (we reap it)
    int pidfd = -1;
    bool ended = false;
    bool exit_announced = false;
    uint32_t exit_code = 259;  // STILL_ACTIVE
    bool terminating = false;  // a TerminateProcess code is set
    std::map<uint32_t, HandleSlot> handles;
    uint32_t next_handle = 0x7ffffc;  // the first handle is 0x800000
    std::map<uint32_t, ObjectPtr> views;  // mapped views keep their section alive
    uint32_t next_view = 1;
    std::vector<proto::ModuleEntry> modules;
    std::vector<std::shared_ptr<Thread>> threads;
    bool suspended = false;              // CREATE_SUSPENDED, until ResumeThread
    std::vector<Deferred> start_gates;   // the child's StartGate, answered at the resume

    uint32_t AddHandle(ObjectPtr object, bool inherit);
    ObjectPtr FindHandle(uint32_t handle) const;
};

struct Thread : Object {
    proto::ObjectType Type() const override { return proto::ObjectType::Thread; }
    bool Waitable() const override { return true; }
    bool IsSignalledFor(const Thread&) const override { return ended; }

    uint32_t tid = 0;
    std::weak_ptr<Process> process;
    bool ended = false;
    uint32_t exit_code = 259;
    bool exit_announced = false;
    std::vector<std::weak_ptr<Object>> owned_mutexes;
    int64_t started_ns = 0;       // machine time of its start
    int64_t started_real_ns = 0;  // real time of its start
};

// ------------------------------------------------------------------------------ connections

struct Client {
    uint64_t id = 0;
    int fd = -1;
    proto::ClientKind kind = proto::ClientKind::Thread;
    bool registered = false;
    uint32_t peer_pid = 0;  // SO_PEERCRED
    uint32_t peer_uid = 0;
    std::shared_ptr<Process> process;  // threads of a process
    std::shared_ptr<Thread> thread;
    std::vector<uint8_t> in;
    struct Out {
        std::vector<uint8_t> bytes;
        int fd = -1;  // attached to the chunk's first byte
        std::size_t sent = 0;
    };
    std::list<Out> out;
    std::size_t queued = 0;  // bytes in `out`
    bool closing = false;
    bool watching_out = false;  // EPOLLOUT is asked for: `out` waits for room in the socket
};

// One request being handled.
class Call {
public:
    Call(Host& host, Client& client, uint16_t code, uint32_t seq) : host_(host), client_(client), code_(code), seq_(seq) {}
    Host& host() { return host_; }
    Client& client() { return client_; }
    // The calling process and thread; nullptr for control clients.
    Process* process() { return client_.process.get(); }
    Thread* thread() { return client_.thread.get(); }

    template <class M>
    void Reply(const typename M::Reply& reply, int fd = -1);
    Deferred Defer() {
        deferred_ = true;
        return Deferred(notice_ ? 0 : client_.id, code_, seq_);
    }
    bool answered() const { return answered_ || deferred_; }
    uint16_t code() const { return code_; }
    // A notice (kFrameNoReply): its replies go nowhere.
    void MakeNotice() { notice_ = true; }
    bool notice() const { return notice_; }

private:
    Host& host_;
    Client& client_;
    uint16_t code_;
    uint32_t seq_;
    bool answered_ = false;
    bool deferred_ = false;
    bool notice_ = false;
};

// ------------------------------------------------------------------------------------ waits

struct Waiter {
    uint64_t client = 0;
    std::shared_ptr<Thread> thread;
    std::vector<ObjectPtr> objects;
    bool wait_all = false;
    uint64_t deadline = 0;  // deadline id, 0 when none
    // Called once with the result (kWaitObject0 + i, kWaitAbandoned0 + i or kWaitTimeout).
    std::function<void(uint32_t result)> done;
};

// ---------------------------------------------------------------------------- the host

using RawHandler = std::function<void(Call&, const uint8_t* body, std::size_t size)>;

class Host {
public:
    Host(std::filesystem::path machine_dir, MachineConfig config);
    ~Host();

    const std::filesystem::path& MachineDir() const { return dir_; }
    const MachineConfig& Config() const { return config_; }
    std::filesystem::path RunDir() const { return dir_ / "run"; }

    // The event loop; returns the exit status of the host.
    int Run(int ready_fd);
    void Quit() { quit_ = true; }

    // Frames to a connection.
    void SendFrame(uint64_t client, proto::FrameKind kind, uint16_t code, uint32_t seq, const wire::Bytes& body, int fd = -1);
    template <class P>
    void Push(uint64_t client, const P& record) {
        SendFrame(client, proto::FrameKind::Push, static_cast<uint16_t>(P::kCode), 0, wire::Encode(record));
    }
    Client* FindClient(uint64_t id);
    std::vector<Client*> ClientsOf(const Process& p);
    // The connection of a thread (to push to it), or nullptr when it has none open.
    Client* ClientOfThread(uint32_t tid);
    std::size_t ClientCount() const { return clients_.size(); }

    // Machine time and deadlines. A deadline in machine time fires when the clock reaches it
    // (at once when already past; at `winsim clock --advance` on a stopped clock).
    int64_t MachineNowNs() const { return clock_->NowNs(); }
    clock::Clock& TheClock() { return *clock_; }
    uint64_t AddDeadline(int64_t machine_ns, std::function<void()> fire);
    uint64_t AddRealDeadline(int64_t real_ns, std::function<void()> fire);
    void CancelDeadline(uint64_t id);
    void ClockChanged() {}  // deadlines are re-evaluated on every turn of the loop

    // Other descriptors an area watches (EPOLLIN); the callback gets the epoll events.
    void WatchFd(int fd, std::function<void(uint32_t events)> callback);
    void UnwatchFd(int fd);

    // The object namespace. Names are normalised for the edition (Global\ and Local\).
    std::string NormalName(const std::string& name) const;
    ObjectPtr FindNamed(const std::string& normal_name);
    void Publish(const ObjectPtr& object, const std::string& normal_name);
    std::size_t ObjectCount() const;

    // Waits. Wait() answers at once when satisfied (or timeout 0), else keeps the waiter.
    void Wait(Waiter waiter, uint32_t timeout_ms);
    // An object's state changed: satisfy the waiters it can, in the order they came.
    void Signalled(const ObjectPtr& object);
    void DropWaitersOf(uint64_t client);
    std::size_t WaiterCount() const { return waiters_.size(); }

    // Processes and threads.
    std::shared_ptr<Process> FindProcess(uint32_t pid);
    std::shared_ptr<Thread> FindThread(uint32_t tid);
    std::shared_ptr<Process> AddProcess(uint32_t pid, uint32_t parent, std::string program, std::string command_line,
                                        bool child, int pidfd);
    std::shared_ptr<Thread> AddThread(const std::shared_ptr<Process>& p, uint32_t tid);
    void EndThread(const std::shared_ptr<Thread>& t, uint32_t exit_code);
    void EndProcess(const std::shared_ptr<Process>& p, uint32_t exit_code);
    std::vector<std::shared_ptr<Process>> RunningProcesses() const;

    void Dispatch(Call& call, const uint8_t* body, std::size_t size);
    // Ends every process (SIGTERM, SIGKILL after grace_ms), then answers and quits.
    void BeginShutdown(uint32_t grace_ms, Deferred reply_to);

private:
    void Accept();
    void OnReadable(Client& c);
    void OnWritable(Client& c);
    void Flush(Client& c);
    void CloseClient(uint64_t id);
    void HandleFrame(Client& c, const proto::FrameHeader& h, const uint8_t* body);
    void FireDue();
    int64_t NextWaitNs();
    std::optional<uint32_t> Satisfiable(Waiter& w);
    void WatchPidfd(const std::shared_ptr<Process>& p);
    void Reap(const std::shared_ptr<Process>& p);
    void StartBootList();

    std::filesystem::path dir_;
    MachineConfig config_;
    std::unique_ptr<clock::Clock> clock_;
    int epoll_ = -1;
    int listen_ = -1;
    int signal_fd_ = -1;
    bool quit_ = false;
    uint64_t next_client_ = 1;
    std::map<uint64_t, std::unique_ptr<Client>> clients_;
    std::map<int, uint64_t> client_by_fd_;
    std::map<int, std::function<void(uint32_t)>> watched_;
    struct Deadline {
        bool machine;
        int64_t when;
        std::function<void()> fire;
    };
    uint64_t next_deadline_ = 1;
    std::map<uint64_t, Deadline> deadlines_;
    std::map<std::string, std::weak_ptr<Object>> names_;
    std::list<std::unique_ptr<Waiter>> waiters_;
    std::map<uint32_t, std::shared_ptr<Process>> running_;
    std::map<uint32_t, std::shared_ptr<Thread>> threads_;
    friend class Object;
};

Host& TheHost();

namespace services {
// What an NT machine starts before its boot list: the service manager's start of the
// automatic services (its system programs are put into the system folder first).
std::vector<std::string> BootPrograms(Host& host);
}  // namespace services

// ------------------------------------------------------------------------ registration

void AddHandler(proto::Code code, RawHandler handler);

template <class M>
struct RegisterHandler {
    using Fn = void (*)(Call&, typename M::Request&);
    explicit RegisterHandler(Fn fn) {
        AddHandler(M::kCode, [fn](Call& call, const uint8_t* body, std::size_t size) {
            typename M::Request request;
            if (!wire::Decode(body, size, request)) {
                if (!call.notice())
                    call.host().SendFrame(call.client().id, proto::FrameKind::Reply, 0xffff, 0, {});
                return;
            }
            fn(call, request);
            if (!call.answered()) call.Reply<M>(typename M::Reply{});
        });
    }
};

struct Hooks {
    std::function<void(Process&)> process_end;
    std::function<void(Thread&)> thread_end;
    std::function<void(Client&)> client_closed;
};
void AddHooks(Hooks hooks);
struct OnProcessEnd {
    explicit OnProcessEnd(std::function<void(Process&)> f) { AddHooks({std::move(f), nullptr, nullptr}); }
};
struct OnThreadEnd {
    explicit OnThreadEnd(std::function<void(Thread&)> f) { AddHooks({nullptr, std::move(f), nullptr}); }
};
struct OnClientClosed {
    explicit OnClientClosed(std::function<void(Client&)> f) { AddHooks({nullptr, nullptr, std::move(f)}); }
};

template <class M>
void Call::Reply(const typename M::Reply& reply, int fd) {
    answered_ = true;
    if (!notice_) host_.SendFrame(client_.id, proto::FrameKind::Reply, code_, seq_, wire::Encode(reply), fd);
}

template <class M>
void Deferred::Reply(const typename M::Reply& reply, int fd) const {
    if (client_) TheHost().SendFrame(client_, proto::FrameKind::Reply, code_, seq_, wire::Encode(reply), fd);
}

// Handle helpers for handlers: the caller's object of a type, or nullptr.
template <class T>
std::shared_ptr<T> HandleAs(Call& call, uint32_t handle) {
    if (!call.process()) return nullptr;
    return std::dynamic_pointer_cast<T>(call.process()->FindHandle(handle));
}

}  // namespace winsim::host
