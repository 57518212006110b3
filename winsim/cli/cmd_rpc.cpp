// winsim rpc DIR: the machine's RPC endpoint map, as its host keeps it.
#include <cstdio>

#include "command.h"
#include "winsim/internal/control.h"

namespace winsim::cli {
namespace {

// Connects to a machine's host, asks for its list of RPC endpoints and prints one line for each.
// The host must be running, since the list comes from its reply and not from a file.
int RpcCommand(const Args& args) {
    if (args.size() != 1) return Fail("usage: winsim rpc DIR");
    std::string error;
    auto host = control::Connect(args[0], &error);
    if (!host) return Fail(error);
    auto reply = host->Call<proto::RpcEpList>({});
    if (!reply) return Fail("the host of " + args[0] + " did not answer");
    // A port of 0 means that the mapper has no port yet; the entries are printed in either case.
    if (reply->port)
        std::printf("endpoint mapper on TCP port %u\n", reply->port);
    else
        std::printf("endpoint mapper not in use yet\n");
    // The two spaces before the annotation are printed only when there is one.
    for (const auto& e : reply->entries)
        std::printf("%s v%u.%u  %s[%s]  pid %u%s%s\n", e.interface_uuid.c_str(), e.major, e.minor,
                    e.protseq.c_str(), e.endpoint.c_str(), e.pid, e.annotation.empty() ? "" : "  ",
                    e.annotation.c_str());
    return 0;
}

RegisterCommand rpc_cmd(
    {"rpc",
     "  winsim rpc DIR             list the machine's RPC endpoint map (interface, protocol\n"
     "                             sequence, endpoint, server process)",
     RpcCommand});

}  // namespace
}  // namespace winsim::cli
