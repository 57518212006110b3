// The machine's RPC endpoint mapper: the map of which endpoint serves an interface on a
// protocol sequence, kept per machine and answered to the machine's own processes through
// the host protocol and to other machines over TCP. The TCP side listens on every address of
// the machine on one port, made when the machine's RPC is first used and published in
// <network>/rpc/<NAME>.epmapper so that the machines of the network find it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "host.h"
#include "winsim/internal/rpc.h"

namespace winsim::host {
namespace {

// An entry as the host protocol lists it: interface, protocol sequence, endpoint, owner.
using Entry = proto::RpcEpMapEntry;

struct Peer {
    rpc::Bytes in;
};

struct EndpointMapper {
    std::vector<Entry> entries;  // oldest first
    bool started = false;
    std::vector<int> listeners;
    uint16_t port = 0;
    std::map<int, Peer> peers;
    std::filesystem::path published;

    ~EndpointMapper() {
        // The port goes with the host; a stale file would send callers to a port nobody serves.
        std::error_code ec;
        if (!published.empty()) std::filesystem::remove(published, ec);
    }
};

EndpointMapper& Map() {
    static EndpointMapper map;
    return map;
}

const Entry* Lookup(const std::string& uuid, uint32_t major, uint32_t minor,
                    const std::string& protseq) {
    const auto& entries = Map().entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (rpc::EqualNoCase(it->interface_uuid, uuid) && it->major == major && it->minor >= minor &&
            rpc::EqualNoCase(it->protseq, protseq))
            return &*it;
    return nullptr;
}

void ClosePeer(Host& host, int fd) {
    host.UnwatchFd(fd);
    ::close(fd);
    Map().peers.erase(fd);
}

// One EpLookup frame in, its EpReply out, then the connection closes.
void OnPeerReadable(Host& host, int fd) {
    auto& peer = Map().peers[fd];
    uint8_t chunk[512];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        ClosePeer(host, fd);
        return;
    }
    peer.in.insert(peer.in.end(), chunk, chunk + n);
    rpc::FrameHeader h;
    if (peer.in.size() < sizeof h) return;
    std::memcpy(&h, peer.in.data(), sizeof h);
    // A lookup names a protocol sequence: anything longer is not one.
    if (!rpc::HeaderValid(h) || h.type != static_cast<uint8_t>(rpc::FrameType::EpLookup) ||
        h.body_size > 64) {
        ClosePeer(host, fd);
        return;
    }
    if (peer.in.size() < sizeof h + h.body_size) return;
    std::string protseq(reinterpret_cast<const char*>(peer.in.data() + sizeof h), h.body_size);
    rpc::Frame reply;
    reply.header = h;
    reply.header.type = static_cast<uint8_t>(rpc::FrameType::EpReply);
    const Entry* e = Lookup(rpc::UuidString(rpc::GetUuid(h.interface_uuid)), h.version_major,
                            h.version_minor, protseq);
    reply.header.status = e ? RPC_S_OK : EPT_S_NOT_REGISTERED;
    if (e) reply.body.assign(e->endpoint.begin(), e->endpoint.end());
    rpc::Bytes bytes = rpc::EncodeFrame(reply);
    // A small answer on a fresh socket: it fits the send buffer at once.
    [[maybe_unused]] ssize_t sent =
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ClosePeer(host, fd);
}

void OnListenerReadable(Host& host, int listener) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        Map().peers[fd] = Peer{};
        host.WatchFd(fd, [&host, fd](uint32_t) { OnPeerReadable(host, fd); });
    }
}

// The network side, made on first use and kept for the host's life.
void Start(Host& host) {
    auto& map = Map();
    if (map.started) return;
    map.started = true;
    const auto& config = host.Config();
    if (config.addresses.empty()) return;
    for (int attempt = 0; attempt < 20 && map.listeners.empty(); ++attempt) {
        uint16_t port = 0;
        std::vector<int> fds;
        for (const auto& address : config.addresses) {
            uint16_t bound = 0;
            int fd = rpc::ListenTcp(address, port, &bound, true);
            if (fd < 0) {
                for (int f : fds) ::close(f);
                fds.clear();
                break;
            }
            port = bound;
            fds.push_back(fd);
        }
        if (fds.empty()) continue;
        map.listeners = fds;
        map.port = port;
        for (int fd : fds)
            host.WatchFd(fd, [&host, fd](uint32_t) { OnListenerReadable(host, fd); });
        std::error_code ec;
        auto folder = rpc::EndpointMapperFolder(config, host.MachineDir());
        std::filesystem::create_directories(folder, ec);
        auto file = rpc::EndpointMapperFile(folder, config.name);
        auto temp = file;
        temp += ".new";
        {
            std::ofstream out(temp, std::ios::trunc);
            out << port << "\n";
        }
        std::filesystem::rename(temp, file, ec);
        if (!ec) map.published = file;
    }
}

bool SameEntry(const Entry& e, const std::string& uuid, uint32_t major,
               const proto::RpcEpEntry& p) {
    return rpc::EqualNoCase(e.interface_uuid, uuid) && e.major == major &&
           rpc::EqualNoCase(e.protseq, p.protseq) && e.endpoint == p.endpoint;
}

RegisterHandler<proto::RpcEpRegister> on_register([](Call& call, proto::RpcEpRegister::Request& r) {
    if (!call.process()) {
        call.Reply<proto::RpcEpRegister>({ERROR_ACCESS_DENIED});
        return;
    }
    if (!rpc::ParseUuid(r.interface_uuid) || r.entries.empty()) {
        call.Reply<proto::RpcEpRegister>({static_cast<uint32_t>(EPT_S_INVALID_ENTRY)});
        return;
    }
    Start(call.host());
    auto& entries = Map().entries;
    for (const auto& p : r.entries) {
        std::erase_if(entries,
                      [&](const Entry& e) { return SameEntry(e, r.interface_uuid, r.major, p); });
        entries.push_back({r.interface_uuid, r.major, r.minor, p.protseq, p.endpoint, r.annotation,
                           call.process()->pid});
    }
    call.Reply<proto::RpcEpRegister>({0});
});

RegisterHandler<proto::RpcEpUnregister> on_unregister([](Call& call,
                                                         proto::RpcEpUnregister::Request& r) {
    auto& entries = Map().entries;
    std::size_t before = entries.size();
    for (const auto& p : r.entries)
        std::erase_if(entries,
                      [&](const Entry& e) { return SameEntry(e, r.interface_uuid, r.major, p); });
    call.Reply<proto::RpcEpUnregister>(
        {entries.size() < before ? 0u : static_cast<uint32_t>(EPT_S_NOT_REGISTERED)});
});

RegisterHandler<proto::RpcEpLookup> on_lookup([](Call& call, proto::RpcEpLookup::Request& r) {
    Start(call.host());
    const Entry* e = Lookup(r.interface_uuid, r.major, r.minor, r.protseq);
    proto::RpcEpLookup::Reply reply;
    reply.error = e ? 0 : static_cast<uint32_t>(EPT_S_NOT_REGISTERED);
    if (e) reply.endpoint = e->endpoint;
    call.Reply<proto::RpcEpLookup>(reply);
});

RegisterHandler<proto::RpcEpList> on_list([](Call& call, proto::RpcEpList::Request&) {
    proto::RpcEpList::Reply reply;
    reply.port = Map().port;
    reply.entries = Map().entries;
    call.Reply<proto::RpcEpList>(reply);
});

// A server that ends takes its endpoints with it.
OnProcessEnd on_process_end([](Process& p) {
    std::erase_if(Map().entries, [&](const Entry& e) { return e.pid == p.pid; });
});

}  // namespace
}  // namespace winsim::host
