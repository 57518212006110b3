// The client side: connections for a binding, the call a client stub makes, the management
// question, and the exceptions a failed call raises.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "runtime.h"

namespace winsim::rpc {
namespace {

[[noreturn]] void Raise(RPC_STATUS status) {
    throw WinsimRpcException{status};
}

// The IPv4 address a TCP binding's network address stands for.
std::string TcpTarget(const std::string& address) {
    const MachineConfig* self = Self();
    if (NamesSelf(address))
        return self && !self->addresses.empty() ? self->addresses.front() : "127.0.0.1";
    if (IsDottedAddress(address)) return address;
    if (!self) return "";
    auto m = FindMachine(*self, SelfDir(), address);
    return m && !m->addresses.empty() ? m->addresses.front() : "";
}

// The computer name a NetBIOS binding's network address stands for.
std::string NetbiosTarget(const std::string& address) {
    const MachineConfig* self = Self();
    if (!self) return "";
    if (NamesSelf(address)) return self->name;
    if (IsDottedAddress(address)) {
        auto m = FindMachine(*self, SelfDir(), address);
        return m ? m->name : "";
    }
    return address;
}

int ConnectNetbios(const std::string& target, const std::string& endpoint) {
    const MachineConfig* self = Self();
    if (!self || target.empty()) return -1;
    static std::atomic<unsigned> counter{0};
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un local{};
    std::string own =
        NetbiosSocketName(*self, SelfDir(), self->name,
                          "c" + std::to_string(::getpid()) + "." + std::to_string(++counter));
    socklen_t local_len = NetbiosAddress(own, local);
    sockaddr_un remote{};
    socklen_t remote_len =
        NetbiosAddress(NetbiosSocketName(*self, SelfDir(), target, endpoint), remote);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), local_len) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), remote_len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A kept connection that the server closed meanwhile reads as end of file at once.
bool StillOpen(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

}  // namespace

bool NamesSelf(const std::string& address) {
    const MachineConfig* self = Self();
    if (address.empty() || address == "localhost" || address == ".") return true;
    if (!self) return false;
    if (EqualNoCase(address, self->name)) return true;
    for (const auto& a : self->addresses)
        if (a == address) return true;
    return false;
}

int ConnectBinding(Protseq protseq, const std::string& network_address, const std::string& endpoint) {
    if (endpoint.empty()) return -1;
    switch (protseq) {
        case Protseq::Tcp: {
            std::string target = TcpTarget(network_address);
            if (target.empty()) return -1;
            const MachineConfig* self = Self();
            std::string from = self && !self->addresses.empty() ? self->addresses.front() : "";
            return ConnectTcp(target, static_cast<uint16_t>(std::atoi(endpoint.c_str())), from);
        }
        case Protseq::Netbios:
            return ConnectNetbios(NetbiosTarget(network_address), endpoint);
        case Protseq::Pipe:
            // No process of these machines serves named pipes: nobody listens.
            return -1;
    }
    return -1;
}

namespace {

// A server that cannot be reached at an endpoint the endpoint mapper gave may have moved to
// another one (it was restarted): the binding forgets that endpoint, and the connections kept
// for it, so the next resolve or call asks the mapper again.
RPC_STATUS Unreachable(Binding& b, const std::string& endpoint) {
    std::lock_guard lock(b.mutex);
    if (b.endpoint == endpoint) {
        for (int fd : b.idle) ::close(fd);
        b.idle.clear();
        if (b.endpoint_from_mapper) {
            b.endpoint.clear();
            b.endpoint_from_mapper = false;
        }
    }
    return RPC_S_SERVER_UNAVAILABLE;
}

// At most this many connections wait for the binding's next calls.
constexpr std::size_t kMaxIdleConnections = 4;

}  // namespace

RPC_STATUS Exchange(Binding& b, Frame& request, Frame& reply) {
    Protseq protseq;
    std::string address, endpoint;
    int fd = -1;
    {
        std::lock_guard lock(b.mutex);
        if (b.endpoint.empty()) return RPC_S_SERVER_UNAVAILABLE;
        request.header.call_id = b.next_call++;
        protseq = b.protseq;
        address = b.network_address;
        endpoint = b.endpoint;
        // A kept connection that the server closed meanwhile reads as end of file at once.
        while (fd < 0 && !b.idle.empty()) {
            fd = b.idle.back();
            b.idle.pop_back();
            if (!StillOpen(fd)) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    // A kept connection may have died since its last use: then one new one is tried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool fresh = fd < 0;
        if (fresh && (fd = ConnectBinding(protseq, address, endpoint)) < 0) return Unreachable(b, endpoint);
        if (WriteFrame(fd, request)) break;
        ::close(fd);
        fd = -1;
        if (fresh || attempt == 1) return Unreachable(b, endpoint);
    }
    if (!ReadFrame(fd, reply) || reply.header.call_id != request.header.call_id) {
        ::close(fd);
        return RPC_S_CALL_FAILED;
    }
    std::lock_guard lock(b.mutex);
    if (b.endpoint == endpoint && b.idle.size() < kMaxIdleConnections) b.idle.push_back(fd);
    else ::close(fd);
    return RPC_S_OK;
}

}  // namespace winsim::rpc

using namespace winsim::rpc;

WINSIM_API void RPC_ENTRY RpcRaiseException(RPC_STATUS Exception) {
    throw WinsimRpcException{Exception};
}

WINSIM_API LONG RPC_ENTRY WinsimNdrClientCall(RPC_IF_HANDLE IfSpec, unsigned int Procedure,
                                              RPC_BINDING_HANDLE Binding, void* const* Args) {
    auto* iface = static_cast<const WINSIM_RPC_INTERFACE*>(IfSpec);
    if (!iface || Procedure >= iface->proc_count) Raise(RPC_S_PROCNUM_OUT_OF_RANGE);
    const WINSIM_NDR_PROC& proc = iface->procs[Procedure];
    winsim::rpc::Binding* b = FindBinding(Binding);
    if (!b) Raise(RPC_S_INVALID_BINDING);
    if (b->server_side) Raise(RPC_S_WRONG_KIND_OF_BINDING);

    // Reference pointers are never null, whichever way their data goes.
    for (unsigned i = 0; i < proc.param_count; ++i) {
        unsigned char kind = proc.params[i].kind;
        if ((kind == WINSIM_NDR_WSTRING || kind == WINSIM_NDR_FIXED_BYTES) &&
            !*static_cast<void* const*>(Args[i]))
            Raise(RPC_X_NULL_REF_POINTER);
    }
    Frame request;
    request.header.type = static_cast<uint8_t>(FrameType::Request);
    request.header.procedure = static_cast<uint16_t>(Procedure);
    request.header.version_major = iface->InterfaceId.SyntaxVersion.MajorVersion;
    request.header.version_minor = iface->InterfaceId.SyntaxVersion.MinorVersion;
    PutUuid(request.header.interface_uuid, iface->InterfaceId.SyntaxGUID);
    if (RPC_STATUS s = MarshalBody(proc, NdrSide::Request, Args, 0, request.body); s != RPC_S_OK)
        Raise(s);

    Frame reply;
    {
        std::lock_guard lock(b->mutex);
        if (b->endpoint.empty())
            if (RPC_STATUS s = ResolveEndpoint(*b, iface->InterfaceId); s != RPC_S_OK) Raise(s);
    }
    if (RPC_STATUS s = Exchange(*b, request, reply); s != RPC_S_OK) Raise(s);
    switch (static_cast<FrameType>(reply.header.type)) {
        case FrameType::Fault:
            Raise(reply.header.status ? static_cast<RPC_STATUS>(reply.header.status)
                                      : RPC_S_CALL_FAILED);
        case FrameType::Response:
            break;
        default:
            Raise(RPC_S_PROTOCOL_ERROR);
    }
    std::vector<NdrValue> values;
    if (UnmarshalBody(proc, NdrSide::Reply, reply.body, values) != RPC_S_OK)
        Raise(RPC_X_BAD_STUB_DATA);
    // A pointer comes back as it went: null stays null, a given one stays given.
    for (unsigned i = 0; i < proc.param_count; ++i) {
        const auto& p = proc.params[i];
        if (p.kind == WINSIM_NDR_UNIQUE_LONG && (p.direction & WINSIM_NDR_OUT) &&
            values[i].null != (*static_cast<LONG* const*>(Args[i]) == nullptr))
            Raise(RPC_X_BAD_STUB_DATA);
    }
    // Checked as a whole: now the caller's memory receives the results.
    for (unsigned i = 0; i < proc.param_count; ++i) {
        const auto& p = proc.params[i];
        if (!(p.direction & WINSIM_NDR_OUT)) continue;
        if (p.kind == WINSIM_NDR_FIXED_BYTES)
            std::memcpy(*static_cast<BYTE* const*>(Args[i]), values[i].bytes.data(), p.size);
        else if (p.kind == WINSIM_NDR_UNIQUE_LONG && !values[i].null)
            **static_cast<LONG* const*>(Args[i]) = values[i].number;
    }
    return values.back().number;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcMgmtIsServerListening(RPC_BINDING_HANDLE Binding) {
    if (!Binding) return LocalServerListening() ? RPC_S_OK : RPC_S_NOT_LISTENING;
    winsim::rpc::Binding* b = FindBinding(Binding);
    if (!b) return RPC_S_INVALID_BINDING;
    if (b->server_side) return RPC_S_WRONG_KIND_OF_BINDING;
    Frame request, reply;
    request.header.type = static_cast<uint8_t>(FrameType::IsListening);
    if (RPC_STATUS s = Exchange(*b, request, reply); s != RPC_S_OK) return RPC_S_SERVER_UNAVAILABLE;
    if (reply.header.type != static_cast<uint8_t>(FrameType::MgmtReply))
        return RPC_S_SERVER_UNAVAILABLE;
    return reply.header.status == RPC_S_OK ? RPC_S_OK : RPC_S_NOT_LISTENING;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcEpResolveBinding(RPC_BINDING_HANDLE Binding,
                                                    RPC_IF_HANDLE IfSpec) {
    auto* iface = static_cast<const WINSIM_RPC_INTERFACE*>(IfSpec);
    winsim::rpc::Binding* b = FindBinding(Binding);
    if (!b) return RPC_S_INVALID_BINDING;
    if (b->server_side) return RPC_S_WRONG_KIND_OF_BINDING;
    if (!iface) return RPC_S_INVALID_ARG;
    std::lock_guard lock(b->mutex);
    if (!b->endpoint.empty()) return RPC_S_OK;
    return ResolveEndpoint(*b, iface->InterfaceId);
}
