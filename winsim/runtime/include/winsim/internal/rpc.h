// The RPC run time's inside, for its own files, the host's endpoint mapper and the tests:
// NDR bodies by an interface table, the frames of the RPC transports, the machines of a
// network by name and address, and the transports' sockets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/api/rpc.h"
#include "winsim/common/machine_config.h"

namespace winsim::rpc {

using Bytes = std::vector<uint8_t>;

// ----------------------------------------------------------------------------------- NDR

// One unmarshalled item of a body, pointing into the body it was read from.
struct NdrValue {
    unsigned char kind = WINSIM_NDR_VOID;
    LONG number = 0;    // LONG, SMALL, the pointee of a non-null UNIQUE_LONG
    bool null = false;  // UNIQUE_LONG
    std::span<const uint8_t>
        bytes;              // FIXED_BYTES: the array; WSTRING: the units, terminator included
    std::size_t units = 0;  // WSTRING: actual count
};

enum class NdrSide { Request, Reply };

// The body of a request (the "in" parameters) or of a reply (the "out" parameters, then the
// result). args as for WinsimNdrClientCall. Null reference pointers give RPC_X_NULL_REF_POINTER.
RPC_STATUS MarshalBody(const WINSIM_NDR_PROC& proc, NdrSide side, void* const* args, LONG result,
                       Bytes& out);

// Reads and checks a body: every count against the table's constants and the bytes left,
// string offsets 0, strings terminated (and without an earlier terminator), ranges, no
// bytes left over. RPC_X_BAD_STUB_DATA on any violation. A reply's result comes last in
// `values`.
RPC_STATUS UnmarshalBody(const WINSIM_NDR_PROC& proc, NdrSide side, std::span<const uint8_t> body,
                         std::vector<NdrValue>& values);

// -------------------------------------------------------------------------------- frames
// Every transport carries the same frames: a fixed header and a body.

enum class FrameType : uint8_t {
    Request = 1,      // a call: interface, procedure, NDR body of the "in" parameters
    Response = 2,     // its reply: NDR body of the "out" parameters and the result
    Fault = 3,        // the call failed on the server: status
    IsListening = 4,  // management: does the server listen?  answered by MgmtReply
    MgmtReply = 5,    // status: RPC_S_OK or RPC_S_NOT_LISTENING
    EpLookup = 6,     // endpoint mapper: interface, body = protocol sequence
    EpReply = 7,      // status, body = the endpoint
};

inline constexpr uint32_t kFrameMagic = 0x43505257;  // "WRPC"
inline constexpr uint32_t kMaxFrameBody = 1u << 20;

struct FrameHeader {
    uint32_t magic = kFrameMagic;
    uint8_t type = 0;
    uint8_t reserved[3] = {};
    uint32_t call_id = 0;
    uint32_t status = 0;
    uint16_t procedure = 0;
    uint16_t version_major = 0;
    uint16_t version_minor = 0;
    uint16_t reserved2 = 0;
    uint8_t interface_uuid[16] = {};
    uint32_t body_size = 0;
};
static_assert(sizeof(FrameHeader) == 44);

struct Frame {
    FrameHeader header;
    Bytes body;
};

// Blocking frame I/O on a stream socket; false when the peer went away or sent a frame that
// is not one (bad magic, body over kMaxFrameBody).
bool WriteFrame(int fd, const Frame& frame);
bool ReadFrame(int fd, Frame& frame);
// Header and body in one buffer, and the check of a received header.
Bytes EncodeFrame(const Frame& frame);
bool HeaderValid(const FrameHeader& header);

void PutUuid(uint8_t out[16], const GUID& uuid);
GUID GetUuid(const uint8_t in[16]);
std::string UuidString(const GUID& uuid);
std::optional<GUID> ParseUuid(std::string_view text);

// ------------------------------------------------------------------------------ machines

struct KnownMachine {
    std::string name;
    std::vector<std::string> addresses;
    std::filesystem::path folder;
};

// The machines of this process's network (its own machine when it is alone).
std::vector<KnownMachine> NetworkMachinesOf(const MachineConfig& self,
                                            const std::filesystem::path& self_dir);
// The machine with this computer name or IPv4 address, or nothing.
std::optional<KnownMachine> FindMachine(const MachineConfig& self,
                                        const std::filesystem::path& self_dir,
                                        std::string_view name_or_address);
bool IsDottedAddress(std::string_view text);
// Computer names and protocol sequences compare without case.
bool EqualNoCase(std::string_view a, std::string_view b);

// The folder where the endpoint mappers of a network publish their TCP ports
// (<network>/rpc, or <machine>/run/rpc for a machine without a network).
std::filesystem::path EndpointMapperFolder(const MachineConfig& self,
                                           const std::filesystem::path& self_dir);
// The file naming the endpoint mapper port of a machine: <folder>/<NAME>.epmapper.
std::filesystem::path EndpointMapperFile(const std::filesystem::path& folder,
                                         std::string_view machine_name);

// The abstract socket name space of ncacn_nb_nb for a network: a short key of its folder.
std::string NetbiosNamespace(const MachineConfig& self, const std::filesystem::path& self_dir);

// The protocol sequences the machine supports (machine.ini's rpc_protseqs, else all).
bool MachineSupports(const MachineConfig* config, std::string_view protseq);

// Sockets ---------------------------------------------------------------------------------

// A listening TCP socket on address:port (port 0: a free one, told in *bound), or -1.
int ListenTcp(const std::string& address, uint16_t port, uint16_t* bound, bool nonblocking);
// A TCP connection to address:port from `from` (empty: any), -1 when it cannot be made.
int ConnectTcp(const std::string& address, uint16_t port, const std::string& from);

// For in-process tests that move this process to another machine: the server's endpoints
// (listening on the old machine's addresses), its interfaces and its listening go, as they
// would with the process itself.
void ResetServerForTesting();

}  // namespace winsim::rpc
