// The endpoint mapper's client side. Registrations go to this machine's host; a lookup asks
// the host of the machine the binding names: this machine's through the host protocol,
// another machine's over TCP at the port its host published in the network folder.
#include <unistd.h>

#include <fstream>
#include <set>

#include "runtime.h"
#include "winsim/internal/hostlink.h"

namespace winsim::rpc {
namespace {

// The host of this machine, when one serves it (a test process may sit on a machine folder
// without a host; the thread's connection would end such a process).
hostlink::Connection* OwnHost() {
    if (!hostlink::OnMachine()) return nullptr;
    std::error_code ec;
    // With the error_code overload a failed check does not throw; it counts as no host.
    if (!std::filesystem::exists(MachinePaths{SelfDir()}.Run() / "host.sock", ec)) return nullptr;
    return &hostlink::ThreadConnection();
}

// The result holds the UUID only; callers send the major and minor version in separate fields.
std::string VersionedUuid(const RPC_SYNTAX_IDENTIFIER& id) {
    return UuidString(id.SyntaxGUID);
}

// Collects the protocol sequence and endpoint of each binding. One bad binding fails the whole
// vector, and out may then already hold earlier entries, so it counts only after RPC_S_OK.
RPC_STATUS Entries(RPC_BINDING_VECTOR* vector, std::vector<proto::RpcEpEntry>& out) {
    if (!vector || vector->Count == 0) return RPC_S_NO_BINDINGS;
    std::set<std::pair<std::string, std::string>> seen;
    for (ULONG i = 0; i < vector->Count; ++i) {
        Binding* b = FindBinding(vector->BindingH[i]);
        if (!b || b->server_side) return RPC_S_INVALID_BINDING;
        std::lock_guard lock(b->mutex);
        // There is nothing to register for a binding whose endpoint is still unknown.
        if (b->endpoint.empty()) return EPT_S_INVALID_ENTRY;
        // The second member of insert's result is true only for a new pair, so two bindings with
        // the same sequence and endpoint give one entry.
        if (seen.insert({ProtseqName(b->protseq), b->endpoint}).second)
            out.push_back({ProtseqName(b->protseq), b->endpoint});
    }
    return RPC_S_OK;
}

// Writes endpoint only on success. A missing host and a call without a reply both read as not
// registered, while an error reported by the host is passed on unchanged.
RPC_STATUS LocalLookup(const RPC_SYNTAX_IDENTIFIER& id, Protseq protseq, std::string& endpoint) {
    hostlink::Connection* host = OwnHost();
    if (!host) return EPT_S_NOT_REGISTERED;
    proto::RpcEpLookup::Request r;
    r.interface_uuid = VersionedUuid(id);
    r.major = id.SyntaxVersion.MajorVersion;
    r.minor = id.SyntaxVersion.MinorVersion;
    r.protseq = ProtseqName(protseq);
    auto reply = host->Call<proto::RpcEpLookup>(r);
    if (!reply) return EPT_S_NOT_REGISTERED;
    if (reply->error) return static_cast<RPC_STATUS>(reply->error);
    endpoint = reply->endpoint;
    return RPC_S_OK;
}

RPC_STATUS RemoteLookup(const KnownMachine& m, const RPC_SYNTAX_IDENTIFIER& id, Protseq protseq,
                        std::string& endpoint) {
    // Used below without a null check: ResolveEndpoint has already returned if there is no current
    // machine.
    const MachineConfig* self = Self();
    std::ifstream in(EndpointMapperFile(EndpointMapperFolder(*self, SelfDir()), m.name));
    unsigned port = 0;
    // A missing or unreadable file fails the extraction, so it ends the same way as a port outside
    // 1 to 65535. The address test also protects the front() call below.
    if (!(in >> port) || port == 0 || port > 65535 || m.addresses.empty())
        return EPT_S_NOT_REGISTERED;
    // The connection is made from this machine's first address, as ConnectBinding does for TCP
    // calls; an empty string stands for none.
    std::string from = self->addresses.empty() ? "" : self->addresses.front();
    int fd = ConnectTcp(m.addresses.front(), static_cast<uint16_t>(port), from);
    if (fd < 0) return EPT_S_NOT_REGISTERED;
    Frame request;
    request.header.type = static_cast<uint8_t>(FrameType::EpLookup);
    request.header.version_major = id.SyntaxVersion.MajorVersion;
    request.header.version_minor = id.SyntaxVersion.MinorVersion;
    PutUuid(request.header.interface_uuid, id.SyntaxGUID);
    // The body carries the bare protocol sequence name without a terminator; its length is the
    // body's size.
    std::string name = ProtseqName(protseq);
    request.body.assign(name.begin(), name.end());
    Frame reply;
    // The reply is read only if the request was written, and the socket is closed in either case,
    // as each lookup uses its own connection.
    bool ok = WriteFrame(fd, request) && ReadFrame(fd, reply);
    ::close(fd);
    if (!ok || reply.header.type != static_cast<uint8_t>(FrameType::EpReply))
        return EPT_S_NOT_REGISTERED;
    // A well-formed reply can still carry a refusal, and that status goes to the caller as it is.
    if (reply.header.status != RPC_S_OK) return static_cast<RPC_STATUS>(reply.header.status);
    // An endpoint is a short number; anything else is not an answer of a mapper.
    std::string ep(reply.body.begin(), reply.body.end());
    // The empty test is separate because CheckEndpoint accepts an empty endpoint, which here would
    // leave the binding unresolved despite a success status.
    if (ep.empty() || CheckEndpoint(protseq, ep) != RPC_S_OK) return EPT_S_NOT_REGISTERED;
    endpoint = ep;
    return RPC_S_OK;
}

}  // namespace

// Takes no lock: the caller must hold b.mutex, as WinsimNdrClientCall and RpcEpResolveBinding do.
// The mutex therefore stays held for the whole lookup, and other users of this binding wait. An
// endpoint that is already set is kept and no mapper is asked.
RPC_STATUS ResolveEndpoint(Binding& b, const RPC_SYNTAX_IDENTIFIER& id) {
    if (!b.endpoint.empty()) return RPC_S_OK;
    // Named pipes have well-known endpoints only.
    if (b.protseq == Protseq::Pipe) return EPT_S_NOT_REGISTERED;
    const MachineConfig* self = Self();
    if (!self) return EPT_S_NOT_REGISTERED;
    std::string endpoint;
    RPC_STATUS status;
    if (NamesSelf(b.network_address)) {
        status = LocalLookup(id, b.protseq, endpoint);
    } else {
        auto m = FindMachine(*self, SelfDir(), b.network_address);
        // An unknown machine is reported as an unavailable server, unlike a known one that has no
        // matching registration.
        if (!m) return RPC_S_SERVER_UNAVAILABLE;
        status = RemoteLookup(*m, id, b.protseq, endpoint);
    }
    if (status == RPC_S_OK) {
        // The binding changes only on success. The flag below lets Unreachable forget this
        // endpoint later and ask again, which it does not do for one the user gave.
        b.endpoint = endpoint;
        b.endpoint_from_mapper = true;
    }
    return status;
}

}  // namespace winsim::rpc

using namespace winsim::rpc;
namespace proto = winsim::proto;

namespace {

// One request of the endpoint-mapper section with the interface and the bindings' entries.
template <class M>
RPC_STATUS AskOwnHost(RPC_IF_HANDLE IfSpec, RPC_BINDING_VECTOR* BindingVector,
                      typename M::Request& r) {
    // M's request type must have entries, interface_uuid, major and minor; fields beyond those are
    // set by the caller beforehand.
    auto* iface = static_cast<const WINSIM_RPC_INTERFACE*>(IfSpec);
    if (!iface) return RPC_S_INVALID_ARG;
    // The bindings are checked before the host is looked for, so a bad vector is reported even
    // when no host runs.
    if (RPC_STATUS s = Entries(BindingVector, r.entries); s != RPC_S_OK) return s;
    r.interface_uuid = VersionedUuid(iface->InterfaceId);
    r.major = iface->InterfaceId.SyntaxVersion.MajorVersion;
    r.minor = iface->InterfaceId.SyntaxVersion.MinorVersion;
    winsim::hostlink::Connection* host = OwnHost();
    if (!host) return EPT_S_CANT_PERFORM_OP;
    auto reply = host->Call<M>(r);
    // No reply means that the operation could not be performed; otherwise the host's own error
    // value becomes the result.
    if (!reply) return EPT_S_CANT_PERFORM_OP;
    return static_cast<RPC_STATUS>(reply->error);
}

}  // namespace

WINSIM_API RPC_STATUS RPC_ENTRY RpcEpRegisterA(RPC_IF_HANDLE IfSpec,
                                               RPC_BINDING_VECTOR* BindingVector,
                                               UUID_VECTOR* UuidVector, RPC_CSTR Annotation) {
    proto::RpcEpRegister::Request r;
    // Set here because AskOwnHost fills only the fields that both requests share. A null
    // annotation leaves the field at its default.
    if (Annotation) r.annotation = reinterpret_cast<const char*>(Annotation);
    return AskOwnHost<proto::RpcEpRegister>(IfSpec, BindingVector, r);
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcEpUnregister(RPC_IF_HANDLE IfSpec,
                                                RPC_BINDING_VECTOR* BindingVector,
                                                UUID_VECTOR* UuidVector) {
    proto::RpcEpUnregister::Request r;
    return AskOwnHost<proto::RpcEpUnregister>(IfSpec, BindingVector, r);
}
