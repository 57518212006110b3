// What the files of the RPC run time share: binding handles, protocol sequences, the
// transports' connections and listeners, and the call a server thread is running.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winsim/internal/rpc.h"

namespace winsim::rpc {

inline constexpr const char* kTcp = "ncacn_ip_tcp";
inline constexpr const char* kNetbios = "ncacn_nb_nb";
inline constexpr const char* kPipe = "ncacn_np";

enum class Protseq { Tcp, Netbios, Pipe };
std::optional<Protseq> ProtseqOf(std::string_view name);
const char* ProtseqName(Protseq p);
// RPC_S_OK, RPC_S_PROTSEQ_NOT_SUPPORTED or RPC_S_INVALID_RPC_PROTSEQ, as the valid check says.
RPC_STATUS CheckProtseq(const char* name);
// RPC_S_OK or RPC_S_INVALID_ENDPOINT_FORMAT.
RPC_STATUS CheckEndpoint(Protseq p, const std::string& endpoint);

// The caller of a call, as the server's transport saw it.
struct Caller {
    Protseq protseq = Protseq::Tcp;
    std::string machine;  // computer name, "" when unknown
    std::string address;  // dotted IPv4, "" when the transport has none
};

struct Binding {
    bool server_side = false;  // the handle a manager routine gets
    std::string object_uuid;
    Protseq protseq = Protseq::Tcp;
    std::string network_address;
    std::string endpoint;
    bool endpoint_from_mapper = false;  // forgotten when the server cannot be reached there
    std::string options;
    Caller caller;  // server side

    // Client side: connections opened as calls need them and kept for later calls. As on
    // Windows, threads may call through one binding at the same time: each call takes a kept
    // connection nobody uses, or opens one, and gives it back when it ends. The mutex guards
    // the fields, never a call.
    std::mutex mutex;
    std::vector<int> idle;
    uint32_t next_call = 1;
    ~Binding();
};

// Handles are the Binding's address, known to the run time while they live.
RPC_BINDING_HANDLE AddBinding(std::unique_ptr<Binding> binding);
Binding* FindBinding(RPC_BINDING_HANDLE handle);
bool FreeBinding(RPC_BINDING_HANDLE handle);
std::string ComposeString(const Binding& b);

// The call this thread runs as a server, or null.
Binding* CurrentServerCall();
void SetCurrentServerCall(Binding* binding);

// This process's machine, when it is on one.
const MachineConfig* Self();
std::filesystem::path SelfDir();

// True when a binding's network address names this process's machine (empty, "localhost",
// its computer name or one of its addresses).
bool NamesSelf(const std::string& address);

// A connection to the server at an endpoint over a protocol sequence, or -1.
int ConnectBinding(Protseq protseq, const std::string& network_address, const std::string& endpoint);
// One frame out, its answer back, on a connection of the binding's own (a kept one, or a new
// one). RPC_S_SERVER_UNAVAILABLE when no connection can be made, RPC_S_CALL_FAILED when the
// connection broke after the request went out. The caller does not hold the binding's mutex.
RPC_STATUS Exchange(Binding& b, Frame& request, Frame& reply);

// The server of this process answers a management question without a connection.
bool LocalServerListening();

// ncacn_nb_nb: abstract local stream sockets "winsim-nb/<network key>/<NAME>/<endpoint>";
// a caller binds its own "<NAME>/c<pid>.<n>" first, so the server reads the caller's
// computer name from the address the connection comes from.
std::string NetbiosSocketName(const MachineConfig& self, const std::filesystem::path& dir,
                              std::string_view machine, std::string_view endpoint);
std::string NetbiosCallerName(const MachineConfig& self, const std::filesystem::path& dir,
                              std::string_view peer);
socklen_t NetbiosAddress(const std::string& name, sockaddr_un& address);

// Endpoint mapper lookups (epmap.cpp).
RPC_STATUS ResolveEndpoint(Binding& b, const RPC_SYNTAX_IDENTIFIER& interface_id);

}  // namespace winsim::rpc
