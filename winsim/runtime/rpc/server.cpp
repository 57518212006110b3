// The server side: endpoints on the protocol sequences, registered interfaces, listening,
// and the calls. Each endpoint's socket has a thread that accepts connections; each
// connection has a thread that reads its frames and runs its calls one after another, so
// concurrent callers run concurrently, up to the listen's MaxCalls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runtime.h"

namespace winsim::rpc {
namespace {

// A dynamic endpoint starts with an empty name, and the opening function fills in the one it got.
// The descriptors are kept here so a reset can shut them down, but closing them is the accept
// loop's task.
struct Endpoint {
    Protseq protseq;
    std::string endpoint;
    bool dynamic = false;
    std::vector<int> fds;
};

// Both pointers are borrowed from the registering program and must stay valid while the interface
// is registered and while calls on it run. A null epv selects the interface's default one.
struct Registered {
    const WINSIM_RPC_INTERFACE* iface;
    const WINSIM_RPC_PROC* epv;
};

// The mutex guards all the other fields. changed is signalled when listening starts or stops and
// when a call ends, which are the events the waiting functions test for.
struct Server {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Endpoint> endpoints;
    std::vector<Registered> interfaces;
    bool listening = false;
    uint64_t stops = 0;  // counts the stops, so a listen knows its own ended
    unsigned max_calls = RPC_C_LISTEN_MAX_CALLS_DEFAULT;
    unsigned active = 0;
};

// Allocated once and never destroyed: the accept and connection threads are detached and may still
// use it while the process exits.
Server& TheServer() {
    static Server* server = new Server;
    return *server;
}

bool SameUuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Without a configured machine, or with one that has no address, the server is reachable on
// loopback only.
std::vector<std::string> ListenAddresses() {
    const MachineConfig* self = Self();
    if (self && !self->addresses.empty()) return self->addresses;
    return {"127.0.0.1"};
}

std::string SelfName() {
    const MachineConfig* self = Self();
    return self ? self->name : std::string();
}

// Returns a listening descriptor the caller owns, or -1. Binding fails when the name is taken,
// which is how OpenNetbios finds out whether an endpoint is free.
int NetbiosListen(const std::string& endpoint) {
    const MachineConfig* self = Self();
    if (!self) return -1;
    std::string name = NetbiosSocketName(*self, SelfDir(), self->name, endpoint);
    sockaddr_un a{};
    socklen_t len = NetbiosAddress(name, a);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// All the machine's addresses on one port, so one binding string names the endpoint on each.
RPC_STATUS OpenTcp(Endpoint& e) {
    auto addresses = ListenAddresses();
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Port 0 lets the system pick for the first address; port = bound below then asks for that
        // same port on the others. If one of them has it in use, the sockets are closed and the
        // next attempt starts from a fresh port.
        uint16_t port = e.dynamic ? 0 : static_cast<uint16_t>(std::atoi(e.endpoint.c_str()));
        std::vector<int> fds;
        bool ok = true;
        for (const auto& a : addresses) {
            uint16_t bound = 0;
            int fd = ListenTcp(a, port, &bound, false);
            if (fd < 0) {
                ok = false;
                break;
            }
            port = bound;
            fds.push_back(fd);
        }
        if (ok) {
            e.fds = std::move(fds);
            e.endpoint = std::to_string(port);
            return RPC_S_OK;
        }
        for (int fd : fds) ::close(fd);
        // A fixed port would be the same on every attempt, so only dynamic endpoints try again.
        if (!e.dynamic) return RPC_S_DUPLICATE_ENDPOINT;
    }
    return RPC_S_CANT_CREATE_ENDPOINT;
}

RPC_STATUS OpenNetbios(Endpoint& e) {
    if (!e.dynamic) {
        int fd = NetbiosListen(e.endpoint);
        // NetbiosListen gives -1 for every failure. With a machine configured it is reported as a
        // name in use, without one as an endpoint that cannot exist.
        if (fd < 0) return Self() ? RPC_S_DUPLICATE_ENDPOINT : RPC_S_CANT_CREATE_ENDPOINT;
        e.fds.push_back(fd);
        return RPC_S_OK;
    }
    // Dynamic NetBIOS endpoints are the first free number of the computer's name.
    for (int n = 33; n <= 254; ++n) {
        int fd = NetbiosListen(std::to_string(n));
        if (fd >= 0) {
            e.fds.push_back(fd);
            e.endpoint = std::to_string(n);
            return RPC_S_OK;
        }
    }
    return RPC_S_CANT_CREATE_ENDPOINT;
}

// Tells who is calling from the peer address the transport saw, not from anything in the frames.
// Fields that cannot be found out stay empty, and the call is still served.
Caller CallerOf(Protseq protseq, const sockaddr_storage& peer, socklen_t len) {
    Caller c;
    c.protseq = protseq;
    const MachineConfig* self = Self();
    if (protseq == Protseq::Tcp && peer.ss_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text,
                    sizeof text);
        c.address = text;
        if (self)
            if (auto m = FindMachine(*self, SelfDir(), c.address)) c.machine = m->name;
    } else if (protseq == Protseq::Netbios && peer.ss_family == AF_UNIX && self) {
        const auto& un = reinterpret_cast<const sockaddr_un&>(peer);
        // An abstract socket name starts with a NUL and is not terminated, so its length has to
        // come from len. An unnamed peer gives 0 and so no caller name.
        std::size_t n =
            len > offsetof(sockaddr_un, sun_path) ? len - offsetof(sockaddr_un, sun_path) : 0;
        std::string name = NetbiosCallerName(*self, SelfDir(), std::string_view(un.sun_path, n));
        if (!name.empty()) {
            if (auto m = FindMachine(*self, SelfDir(), name)) {
                c.machine = m->name;
                if (!m->addresses.empty()) c.address = m->addresses.front();
            }
        }
    }
    return c;
}

// Copies the request's header so that the answer keeps its identifying fields, then changes only
// the type and the status. The body stays empty.
Frame FaultFrame(const Frame& request, RPC_STATUS status) {
    Frame f;
    f.header = request.header;
    f.header.type = static_cast<uint8_t>(FrameType::Fault);
    f.header.status = static_cast<uint32_t>(status);
    return f;
}

// Arguments of one call on the server, in the stub memory of the interface.
class CallArgs {
  public:
    explicit CallArgs(const WINSIM_RPC_INTERFACE& iface) : iface_(iface) {}
    // Releases what blocks_ recorded, also after a Build that failed halfway. The interface must
    // still be valid here, so RunCall lets this object go before it reports the call as ended.
    ~CallArgs() {
        for (void* p : blocks_) iface_.release(p);
    }
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;

    // Makes one slot per parameter: for a LONG the address of the value, for the other kinds the
    // address of a pointer to the data. MarshalBody reads the reply through the same slots, so
    // what the manager writes there is what gets sent.
    bool Build(const WINSIM_NDR_PROC& proc, const std::vector<NdrValue>& values) {
        // The vectors get their full size before any address is taken; growing them later would
        // leave the slots dangling.
        longs_.assign(proc.param_count, 0);
        pointers_.assign(proc.param_count, nullptr);
        // The extra entry keeps the array non-empty for a procedure without parameters.
        slots_.assign(proc.param_count + 1, nullptr);
        for (unsigned i = 0; i < proc.param_count; ++i) {
            const auto& p = proc.params[i];
            const NdrValue& v = values[i];
            bool in = (p.direction & WINSIM_NDR_IN) != 0;
            switch (p.kind) {
                case WINSIM_NDR_LONG:
                    longs_[i] = v.number;
                    slots_[i] = &longs_[i];
                    break;
                case WINSIM_NDR_WSTRING: {
                    // units includes the terminator, which UnmarshalParam has checked is the last
                    // unit, so the copy ends properly without adding one.
                    auto* s = static_cast<WCHAR*>(Allocate(v.units * sizeof(WCHAR)));
                    if (!s) return false;
                    for (std::size_t u = 0; u < v.units; ++u)
                        s[u] = static_cast<WCHAR>(v.bytes[2 * u] | (v.bytes[2 * u + 1] << 8));
                    pointers_[i] = s;
                    slots_[i] = &pointers_[i];
                    break;
                }
                case WINSIM_NDR_FIXED_BYTES: {
                    void* b = Allocate(p.size);
                    if (!b) return false;
                    if (in)
                        std::memcpy(b, v.bytes.data(), p.size);
                    else
                        std::memset(b, 0, p.size);
                    pointers_[i] = b;
                    slots_[i] = &pointers_[i];
                    break;
                }
                case WINSIM_NDR_UNIQUE_LONG:
                    // An [in] null stays a null pointer. A parameter that is only [out] gets a
                    // zeroed LONG, so the manager has somewhere to write.
                    if (!in || !v.null) {
                        auto* l = static_cast<LONG*>(Allocate(sizeof(LONG)));
                        if (!l) return false;
                        *l = in ? v.number : 0;
                        pointers_[i] = l;
                    }
                    slots_[i] = &pointers_[i];
                    break;
                default:
                    return false;
            }
        }
        return true;
    }
    void* const* Slots() const { return slots_.data(); }

  private:
    void* Allocate(std::size_t n) {
        // Asks for at least one byte, so that a null result means failure and not an empty block.
        void* p = iface_.allocate(n ? n : 1);
        if (p) blocks_.push_back(p);
        return p;
    }

    const WINSIM_RPC_INTERFACE& iface_;
    std::vector<LONG> longs_;
    std::vector<void*> pointers_;
    std::vector<void*> slots_;
    std::vector<void*> blocks_;
};

// Admission of a call: the interface and procedure, the listen state and the call limit.
struct Admitted {
    RPC_STATUS status = RPC_S_OK;
    const WINSIM_RPC_INTERFACE* iface = nullptr;
    WINSIM_RPC_PROC manager = nullptr;
};

// Runs all the checks under one lock and, on success, counts the call in active. Each success must
// therefore be matched by exactly one CallEnded; on failure nothing was counted.
Admitted Admit(const FrameHeader& h) {
    Admitted a;
    auto& s = TheServer();
    std::lock_guard lock(s.mutex);
    if (!s.listening) {
        a.status = RPC_S_SERVER_UNAVAILABLE;
        return a;
    }
    GUID uuid = GetUuid(h.interface_uuid);
    for (const auto& r : s.interfaces) {
        const auto& id = r.iface->InterfaceId;
        // The major version must be equal and the registered minor at least the caller's: 1.2
        // serves callers of 1.0 and 1.2, but not of 1.3.
        if (SameUuid(id.SyntaxGUID, uuid) && id.SyntaxVersion.MajorVersion == h.version_major &&
            id.SyntaxVersion.MinorVersion >= h.version_minor) {
            // This check comes before the index is used in epv and procs, here and again in
            // RunCall.
            if (h.procedure >= r.iface->proc_count) {
                a.status = RPC_S_PROCNUM_OUT_OF_RANGE;
                return a;
            }
            const WINSIM_RPC_PROC* epv = r.epv ? r.epv : r.iface->default_epv;
            a.manager = epv ? epv[h.procedure] : nullptr;
            // Everything RunCall will call through is tested here: the manager routine, the invoke
            // thunk and the interface's two memory functions.
            if (!a.manager || !r.iface->procs[h.procedure].invoke || !r.iface->allocate ||
                !r.iface->release) {
                a.status = RPC_S_UNSUPPORTED_TYPE;
                return a;
            }
            // A call over the limit is refused at once, not queued. Test and increment share the
            // lock, so two callers cannot both take the last place.
            if (s.active >= s.max_calls) {
                a.status = RPC_S_SERVER_TOO_BUSY;
                return a;
            }
            ++s.active;
            a.iface = r.iface;
            return a;
        }
    }
    a.status = RPC_S_UNKNOWN_IF;
    return a;
}

// Unregistering with a wait and both listen waits test for active == 0, so every decrement has to
// wake them.
void CallEnded() {
    auto& s = TheServer();
    std::lock_guard lock(s.mutex);
    --s.active;
    s.changed.notify_all();
}

// Takes a request through admission, unmarshalling, the manager routine and marshalling of the
// reply. Each failure becomes a fault frame, so the connection gets an answer and can carry
// further calls.
Frame RunCall(const Frame& request, const Caller& caller) {
    Admitted a = Admit(request.header);
    if (a.status != RPC_S_OK) return FaultFrame(request, a.status);
    // Declared first and so destroyed last: the binding and the arguments are gone before active
    // drops. A thread waiting for calls to end can then let go of the interface.
    struct EndCall {
        ~EndCall() { CallEnded(); }
    } end_call;

    const WINSIM_NDR_PROC& proc = a.iface->procs[request.header.procedure];
    std::vector<NdrValue> values;
    if (RPC_STATUS st = UnmarshalBody(proc, NdrSide::Request, request.body, values); st != RPC_S_OK)
        return FaultFrame(request, st);
    CallArgs args(*a.iface);
    if (!args.Build(proc, values)) return FaultFrame(request, RPC_S_OUT_OF_MEMORY);

    auto binding = std::make_unique<Binding>();
    binding->server_side = true;
    binding->protseq = caller.protseq;
    binding->caller = caller;
    // The binding is made for this one call, and the handle is invalid once the call returns. A
    // manager must not keep it.
    RPC_BINDING_HANDLE handle = AddBinding(std::move(binding));
    struct DropBinding {
        RPC_BINDING_HANDLE h;
        ~DropBinding() {
            // Cleared before the binding is freed, so this thread's current call never points at a
            // dead binding.
            SetCurrentServerCall(nullptr);
            FreeBinding(h);
        }
    } drop{handle};
    // Lets the manager ask about its caller with a null handle, as CallerOfBinding and
    // RpcBindingInqAuthClientA allow.
    SetCurrentServerCall(FindBinding(handle));

    LONG result = 0;
    // An exception that left this detached thread would end the process. A WinsimRpcException
    // passes its code on to the client; anything else becomes RPC_S_CALL_FAILED.
    try {
        result = proc.invoke(a.manager, handle, args.Slots());
    } catch (const WinsimRpcException& e) {
        return FaultFrame(request, e.code);
    } catch (...) {
        return FaultFrame(request, RPC_S_CALL_FAILED);
    }
    Frame reply;
    reply.header = request.header;
    reply.header.type = static_cast<uint8_t>(FrameType::Response);
    reply.header.status = 0;
    if (RPC_STATUS st = MarshalBody(proc, NdrSide::Reply, args.Slots(), result, reply.body);
        st != RPC_S_OK)
        return FaultFrame(request, st);
    return reply;
}

// Owns fd and closes it on each way out. Frames are handled strictly in turn, so a client that
// wants calls to overlap needs one connection for each.
void ServeConnection(int fd, Caller caller) {
    Frame request;
    while (ReadFrame(fd, request)) {
        Frame reply;
        switch (static_cast<FrameType>(request.header.type)) {
            // Answered without Admit, so the question works while the server is not listening and
            // takes no place in the call limit.
            case FrameType::IsListening:
                reply.header = request.header;
                reply.header.type = static_cast<uint8_t>(FrameType::MgmtReply);
                reply.header.status = LocalServerListening() ? RPC_S_OK : RPC_S_NOT_LISTENING;
                break;
            case FrameType::Request:
                reply = RunCall(request, caller);
                break;
            default:
                ::close(fd);
                return;
        }
        if (!WriteFrame(fd, reply)) break;
    }
    ::close(fd);
}

// Runs until accept fails for good. Connections are accepted even when the server is not
// listening; Admit then refuses their calls.
void AcceptLoop(int listen_fd, Protseq protseq) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern a single attempt or a connection that is already gone, not the
            // listening socket.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: give the running calls a moment to close theirs.
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            // Shut down (the server was reset) or broken: the socket is this loop's to close.
            ::close(listen_fd);
            return;
        }
        if (protseq == Protseq::Tcp) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        // The caller is worked out here, once per connection, and every call on that connection
        // reports the same one.
        std::thread(ServeConnection, fd, CallerOf(protseq, peer, len)).detach();
    }
}

RPC_STATUS UseProtseq(RPC_CSTR protseq_text, RPC_CSTR endpoint_text) {
    const char* name = reinterpret_cast<const char*>(protseq_text);
    if (RPC_STATUS s = CheckProtseq(name); s != RPC_S_OK) return s;
    Protseq protseq = *ProtseqOf(name);
    // Nobody serves named pipes on these machines.
    if (protseq == Protseq::Pipe) return RPC_S_PROTSEQ_NOT_SUPPORTED;
    std::string ep = endpoint_text ? reinterpret_cast<const char*>(endpoint_text) : "";
    // Only a null endpoint asks for a dynamic one; an empty string is a format error.
    bool dynamic = endpoint_text == nullptr;
    if (!dynamic) {
        if (ep.empty()) return RPC_S_INVALID_ENDPOINT_FORMAT;
        if (RPC_STATUS s = CheckEndpoint(protseq, ep); s != RPC_S_OK) return s;
    }
    auto& s = TheServer();
    // Held from the search to push_back, so two threads asking for the same endpoint cannot both
    // try to open it.
    std::lock_guard lock(s.mutex);
    for (const auto& e : s.endpoints) {
        // One dynamic endpoint per protocol sequence; an endpoint asked for twice is there.
        if (e.protseq == protseq && (dynamic ? e.dynamic : e.endpoint == ep)) return RPC_S_OK;
    }
    Endpoint e;
    e.protseq = protseq;
    e.endpoint = ep;
    e.dynamic = dynamic;
    RPC_STATUS st = protseq == Protseq::Tcp ? OpenTcp(e) : OpenNetbios(e);
    if (st != RPC_S_OK) return st;
    // One accept thread per descriptor, so a TCP endpoint on two addresses has two. From here on
    // each thread owns its descriptor.
    for (int fd : e.fds) std::thread(AcceptLoop, fd, protseq).detach();
    s.endpoints.push_back(std::move(e));
    return RPC_S_OK;
}

// A null handle means the call this thread is running. The caller is copied out, so the result
// stays usable after the binding is freed.
RPC_STATUS CallerOfBinding(RPC_BINDING_HANDLE handle, Caller& out) {
    Binding* b = handle ? FindBinding(handle) : CurrentServerCall();
    if (!b) return handle ? RPC_S_INVALID_BINDING : RPC_S_NO_CALL_ACTIVE;
    if (!b->server_side) return RPC_S_WRONG_KIND_OF_BINDING;
    out = b->caller;
    return RPC_S_OK;
}

}  // namespace

// Connections already open and calls already running are left alone. active is not reset, since
// those calls will still count themselves out.
void ResetServerForTesting() {
    auto& s = TheServer();
    std::lock_guard lock(s.mutex);
    // Each accept loop sees its socket shut down and closes it.
    for (const auto& e : s.endpoints)
        for (int fd : e.fds) ::shutdown(fd, SHUT_RDWR);
    s.endpoints.clear();
    s.interfaces.clear();
    // Counted only if a listen was under way; a thread blocked in RpcServerListen then sees its
    // own listen as ended.
    if (s.listening) ++s.stops;
    s.listening = false;
    s.changed.notify_all();
}

bool LocalServerListening() {
    auto& s = TheServer();
    std::lock_guard lock(s.mutex);
    return s.listening;
}

// Upper-casing makes the name the same however the machine was spelled: "alpha" and "ALPHA" with
// endpoint "33" both end in "/ALPHA/33". NetbiosCallerName takes this layout apart, so the two
// must change together.
std::string NetbiosSocketName(const MachineConfig& self, const std::filesystem::path& dir,
                              std::string_view machine, std::string_view endpoint) {
    std::string upper(machine);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "winsim-nb/" + NetbiosNamespace(self, dir) + "/" + upper + "/" + std::string(endpoint);
}

std::string NetbiosCallerName(const MachineConfig& self, const std::filesystem::path& dir,
                              std::string_view peer) {
    // An abstract name starts with a NUL: "\0winsim-nb/<namespace>/<NAME>/<endpoint or c...>".
    if (peer.empty() || peer[0] != '\0') return "";
    peer.remove_prefix(1);
    std::string prefix = "winsim-nb/" + NetbiosNamespace(self, dir) + "/";
    // A peer under another network key, or one with a foreign name, yields "" and stays an unknown
    // caller.
    if (!peer.starts_with(prefix)) return "";
    peer.remove_prefix(prefix.size());
    auto slash = peer.find('/');
    if (slash == std::string_view::npos || slash == 0) return "";
    return std::string(peer.substr(0, slash));
}

socklen_t NetbiosAddress(const std::string& name, sockaddr_un& a) {
    a = sockaddr_un{};
    a.sun_family = AF_UNIX;
    std::size_t n = std::min(name.size(), sizeof a.sun_path - 1);
    std::memcpy(a.sun_path + 1, name.data(), n);
    // The length must be exact, because every byte counted is part of an abstract name, trailing
    // zeros too. A name of 20 bytes gives the path offset plus 21, the extra one being the leading
    // NUL.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

}  // namespace winsim::rpc

using namespace winsim::rpc;

WINSIM_API RPC_STATUS RPC_ENTRY RpcServerUseProtseqA(RPC_CSTR Protseq, unsigned int MaxCalls,
                                                     void* SecurityDescriptor) {
    return UseProtseq(Protseq, nullptr);
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcServerUseProtseqEpA(RPC_CSTR Protseq, unsigned int MaxCalls,
                                                       RPC_CSTR Endpoint,
                                                       void* SecurityDescriptor) {
    if (!Endpoint) return RPC_S_INVALID_ENDPOINT_FORMAT;
    return UseProtseq(Protseq, Endpoint);
}

// Gives one handle per TCP endpoint and address, and one per NetBIOS endpoint: a TCP endpoint on
// two addresses plus a NetBIOS one make three. The caller owns the vector and its handles and
// frees both with RpcBindingVectorFree.
WINSIM_API RPC_STATUS RPC_ENTRY RpcServerInqBindings(RPC_BINDING_VECTOR** BindingVector) {
    if (!BindingVector) return RPC_S_INVALID_ARG;
    *BindingVector = nullptr;
    // The bindings stay in unique_ptrs until the vector is allocated, so running out of memory
    // leaves no registered handles behind.
    std::vector<std::unique_ptr<winsim::rpc::Binding>> made;
    {
        auto& s = TheServer();
        std::lock_guard lock(s.mutex);
        for (const auto& e : s.endpoints) {
            std::vector<std::string> addresses;
            if (e.protseq == Protseq::Tcp)
                addresses = ListenAddresses();
            else
                addresses = {SelfName()};
            for (const auto& a : addresses) {
                auto b = std::make_unique<winsim::rpc::Binding>();
                b->protseq = e.protseq;
                b->network_address = a;
                b->endpoint = e.endpoint;
                made.push_back(std::move(b));
            }
        }
    }
    if (made.empty()) return RPC_S_NO_BINDINGS;
    // The structure ends in the handle array, so the size is the array's offset plus one handle
    // per binding.
    std::size_t bytes =
        offsetof(RPC_BINDING_VECTOR, BindingH) + made.size() * sizeof(RPC_BINDING_HANDLE);
    auto* v = static_cast<RPC_BINDING_VECTOR*>(std::calloc(1, bytes));
    if (!v) return RPC_S_OUT_OF_MEMORY;
    v->Count = static_cast<ULONG>(made.size());
    for (std::size_t i = 0; i < made.size(); ++i) v->BindingH[i] = AddBinding(std::move(made[i]));
    *BindingVector = v;
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingVectorFree(RPC_BINDING_VECTOR** BindingVector) {
    if (!BindingVector || !*BindingVector) return RPC_S_INVALID_ARG;
    RPC_BINDING_VECTOR* v = *BindingVector;
    // Entries that are null are skipped, so a caller may take a handle out of the vector and put
    // null in its place to keep it.
    for (ULONG i = 0; i < v->Count; ++i)
        if (v->BindingH[i]) FreeBinding(v->BindingH[i]);
    std::free(v);
    *BindingVector = nullptr;
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcServerRegisterIfEx(RPC_IF_HANDLE IfSpec, UUID* MgrTypeUuid,
                                                      RPC_MGR_EPV* MgrEpv, unsigned int Flags,
                                                      unsigned int MaxCalls,
                                                      RPC_IF_CALLBACK_FN* IfCallback) {
    auto* iface = static_cast<const WINSIM_RPC_INTERFACE*>(IfSpec);
    if (!iface) return RPC_S_INVALID_ARG;
    auto& s = TheServer();
    std::lock_guard lock(s.mutex);
    // Only the same UUID with the same major and minor version counts as a duplicate. Versions 1.0
    // and 1.1 can both be registered, and Admit takes the first that fits.
    for (const auto& r : s.interfaces) {
        const auto& a = r.iface->InterfaceId;
        const auto& b = iface->InterfaceId;
        if (SameUuid(a.SyntaxGUID, b.SyntaxGUID) &&
            a.SyntaxVersion.MajorVersion == b.SyntaxVersion.MajorVersion &&
            a.SyntaxVersion.MinorVersion == b.SyntaxVersion.MinorVersion)
            return RPC_S_TYPE_ALREADY_REGISTERED;
    }
    s.interfaces.push_back({iface, reinterpret_cast<const WINSIM_RPC_PROC*>(MgrEpv)});
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcServerRegisterIf(RPC_IF_HANDLE IfSpec, UUID* MgrTypeUuid,
                                                    RPC_MGR_EPV* MgrEpv) {
    return RpcServerRegisterIfEx(IfSpec, MgrTypeUuid, MgrEpv, 0, RPC_C_LISTEN_MAX_CALLS_DEFAULT,
                                 nullptr);
}

// Removes every registration with the same UUID and major version, whatever its minor; a null
// IfSpec removes them all. New calls are refused from then on, while admitted ones go on with the
// interface pointer they hold.
WINSIM_API RPC_STATUS RPC_ENTRY RpcServerUnregisterIf(RPC_IF_HANDLE IfSpec, UUID* MgrTypeUuid,
                                                      unsigned int WaitForCallsToComplete) {
    auto* iface = static_cast<const WINSIM_RPC_INTERFACE*>(IfSpec);
    auto& s = TheServer();
    std::unique_lock lock(s.mutex);
    std::size_t before = s.interfaces.size();
    std::erase_if(s.interfaces, [&](const Registered& r) {
        return !iface ||
               (SameUuid(r.iface->InterfaceId.SyntaxGUID, iface->InterfaceId.SyntaxGUID) &&
                r.iface->InterfaceId.SyntaxVersion.MajorVersion ==
                    iface->InterfaceId.SyntaxVersion.MajorVersion);
    });
    if (s.interfaces.size() == before) return RPC_S_UNKNOWN_IF;
    // Waits for all calls of the server, not just those on this interface. A manager routine must
    // not ask for it, as its own call is counted and would never end.
    if (WaitForCallsToComplete) s.changed.wait(lock, [&] { return s.active == 0; });
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcServerListen(unsigned int MinimumCallThreads,
                                                unsigned int MaxCalls, unsigned int DontWait) {
    auto& s = TheServer();
    std::unique_lock lock(s.mutex);
    if (s.endpoints.empty()) return RPC_S_NO_PROTSEQS_REGISTERED;
    if (s.listening) return RPC_S_ALREADY_LISTENING;
    if (MaxCalls == 0 || MinimumCallThreads > MaxCalls) return RPC_S_MAX_CALLS_TOO_SMALL;
    s.listening = true;
    s.max_calls = MaxCalls;
    // Also wakes threads still waiting for an earlier listen to drain; they return now that a new
    // one has begun.
    s.changed.notify_all();
    if (DontWait) return RPC_S_OK;
    // Until a stop; the calls that were running then finish first, unless a new listen
    // has begun meanwhile (the calls are its calls then).
    uint64_t mine = s.stops;
    // The counter is compared because listening alone could mislead: if a stop and a new listen
    // both happen before this thread wakes, the flag is true again, but stops has gone from, say,
    // 3 to 4.
    s.changed.wait(lock, [&] { return s.stops != mine && (s.active == 0 || s.listening); });
    return RPC_S_OK;
}

// Stops only this process's server; any binding handle is refused. It returns without waiting for
// running calls, which is left to RpcServerListen and RpcMgmtWaitServerListen.
WINSIM_API RPC_STATUS RPC_ENTRY RpcMgmtStopServerListening(RPC_BINDING_HANDLE Binding) {
    if (Binding) return RPC_S_ACCESS_DENIED;
    auto& s = TheServer();
    std::lock_guard lock(s.mutex);
    if (!s.listening) return RPC_S_NOT_LISTENING;
    s.listening = false;
    ++s.stops;
    s.changed.notify_all();
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcMgmtWaitServerListen(void) {
    auto& s = TheServer();
    std::unique_lock lock(s.mutex);
    if (!s.listening) return RPC_S_NOT_LISTENING;
    // Remembers the listen under way now, so a later listen does not prolong this wait.
    uint64_t mine = s.stops;
    s.changed.wait(lock, [&] { return s.stops != mine && (s.active == 0 || s.listening); });
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingInqAuthClientA(RPC_BINDING_HANDLE ClientBinding,
                                                         RPC_AUTHZ_HANDLE* Privs,
                                                         RPC_CSTR* ServerPrincName,
                                                         ULONG* AuthnLevel, ULONG* AuthnSvc,
                                                         ULONG* AuthzSvc) {
    winsim::rpc::Binding* b = ClientBinding ? FindBinding(ClientBinding) : CurrentServerCall();
    if (!b) return ClientBinding ? RPC_S_INVALID_BINDING : RPC_S_NO_CALL_ACTIVE;
    if (!b->server_side) return RPC_S_WRONG_KIND_OF_BINDING;
    // Points into the binding and is not a copy: valid only as long as the binding, which for a
    // manager routine means until it returns.
    if (Privs) *Privs = const_cast<char*>(b->caller.machine.c_str());
    if (AuthnLevel) *AuthnLevel = RPC_C_AUTHN_LEVEL_CONNECT;
    if (AuthnSvc) *AuthnSvc = RPC_C_AUTHN_WINNT;
    if (AuthzSvc) *AuthzSvc = RPC_C_AUTHZ_NAME;
    if (ServerPrincName) {
        std::string self = SelfName();
        // This one is a copy from malloc that passes to the caller, unlike Privs.
        auto* copy = static_cast<char*>(std::malloc(self.size() + 1));
        if (!copy) return RPC_S_OUT_OF_MEMORY;
        std::memcpy(copy, self.c_str(), self.size() + 1);
        *ServerPrincName = reinterpret_cast<RPC_CSTR>(copy);
    }
    return RPC_S_OK;
}

// Both buffers are filled as far as they go even when one is too small, and a null buffer is
// skipped. For "ALPHA" and a size of 4 the caller gets "ALP" and RPC_S_STRING_TOO_LONG.
WINSIM_API RPC_STATUS RPC_ENTRY WinsimRpcInqCallerMachineA(RPC_BINDING_HANDLE ClientBinding,
                                                           LPSTR ComputerName,
                                                           DWORD ComputerNameSize, LPSTR Address,
                                                           DWORD AddressSize) {
    Caller c;
    if (RPC_STATUS s = CallerOfBinding(ClientBinding, c); s != RPC_S_OK) return s;
    bool fits = true;
    auto put = [&](LPSTR out, DWORD size, const std::string& text) {
        if (!out) return;
        // Handled apart because size - 1 would wrap around for an unsigned 0, and there is no room
        // even for the terminator.
        if (size == 0) {
            fits = false;
            return;
        }
        std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = 0;
        if (n < text.size()) fits = false;
    };
    put(ComputerName, ComputerNameSize, c.machine);
    put(Address, AddressSize, c.address);
    return fits ? RPC_S_OK : RPC_S_STRING_TOO_LONG;
}
