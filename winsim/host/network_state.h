// The machines of this host's network, as mailslot writes and name look-ups need them, and
// delivery of a record to another machine's host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host.h"

namespace winsim::host::network {

struct Peer {
    std::string name;
    std::vector<std::string> addresses;
    std::filesystem::path folder;
    std::string workgroup;
    bool self = false;
};

// The machines of the network (this one included); only this one when it has no network.
std::vector<Peer> Machines(Host& host);
// The machine a mailslot target names: ".", a computer name or an IPv4 address.
std::optional<Peer> Resolve(Host& host, const std::string& target);

// Sends a mailslot message to another machine's host, fire and forget: a machine that is
// not running, or does not take it at once, loses it, as a datagram would be lost.
void DeliverRemote(Host& host, const Peer& peer, const proto::MailslotDeliver::Request& record);

}  // namespace winsim::host::network
