// The network between machines: the list in the network folder, and connections from this
// host to the hosts of other machines for the records they must get (mailslot messages).
// A connection is kept per machine and dropped when it fails; its replies are read and
// thrown away, so the other host never blocks on us.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "network_state.h"
#include "winsim/internal/control.h"
#include "winsim/internal/text.h"

namespace winsim::host::network {
namespace {

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct Link {
    int fd = -1;
    uint32_t seq = 0;
};
std::map<std::string, Link>& Links() {
    static std::map<std::string, Link> links;
    return links;
}

void Drop(Host& host, const std::string& key) {
    auto it = Links().find(key);
    if (it == Links().end()) return;
    host.UnwatchFd(it->second.fd);
    ::close(it->second.fd);
    Links().erase(it);
}

bool SendRequest(Link& link, proto::Code code, const wire::Bytes& body) {
    proto::FrameHeader h{static_cast<uint32_t>(body.size()), static_cast<uint16_t>(code),
                         static_cast<uint8_t>(proto::FrameKind::Request), 0, ++link.seq};
    wire::Bytes frame(sizeof h + body.size());
    std::memcpy(frame.data(), &h, sizeof h);
    if (!body.empty()) std::memcpy(frame.data() + sizeof h, body.data(), body.size());
    std::size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = ::send(link.fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Link* Connect(Host& host, const std::filesystem::path& folder) {
    std::string key = folder.string();
    if (auto it = Links().find(key); it != Links().end()) return &it->second;
    std::string path = (folder / "run" / "host.sock").string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return nullptr;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // A host that stops reading must not stall this one: writes give up after a moment.
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    Link& link = Links()[key];
    link.fd = fd;
    proto::Hello::Request hello;
    hello.kind = proto::ClientKind::Control;
    hello.pid = static_cast<uint32_t>(::getpid());
    hello.machine = key;
    if (!SendRequest(link, proto::Code::Hello, wire::Encode(hello))) {
        ::close(fd);
        Links().erase(key);
        return nullptr;
    }
    host.WatchFd(fd, [&host, key, fd](uint32_t) {
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) Drop(host, key);
    });
    return &link;
}

}  // namespace

namespace {

// A file as stat sees it. The list's files are replaced whole (written aside and renamed),
// so a change always shows as another inode, size or time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    bool present = false;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::filesystem::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, true};
}

// The machines as last read, with the files they were read from: the network's list and each
// other machine's settings (its workgroup). Every mailslot open and write asks for them, so
// they are read again only when one of those files has changed.
struct MachineList {
    std::filesystem::path network;
    std::vector<std::filesystem::path> files;
    std::vector<FileStamp> stamps;
    std::vector<Peer> peers;  // without this machine's own entry
    bool read = false;
};

bool StillCurrent(const MachineList& list, const std::filesystem::path& network) {
    if (!list.read || list.network != network) return false;
    for (std::size_t i = 0; i < list.files.size(); ++i)
        if (!(StampOf(list.files[i]) == list.stamps[i])) return false;
    return true;
}

void ReadMachineList(Host& host, const std::filesystem::path& network, MachineList* list) {
    *list = MachineList{};
    list->network = network;
    list->files.push_back(network / "machines.ini");
    list->stamps.push_back(StampOf(list->files.back()));
    for (const auto& m : control::NetworkMachines(network)) {
        Peer p{m.name, m.addresses, m.folder, "", false};
        std::error_code ec;
        p.self = std::filesystem::equivalent(m.folder, host.MachineDir(), ec);
        if (!p.self) {
            list->files.push_back(MachinePaths{m.folder}.Ini());
            list->stamps.push_back(StampOf(list->files.back()));
            if (auto c = MachineConfig::Load(m.folder, nullptr)) p.workgroup = c->workgroup;
        }
        list->peers.push_back(std::move(p));
    }
    list->read = true;
}

}  // namespace

std::vector<Peer> Machines(Host& host) {
    const MachineConfig& me = host.Config();
    std::vector<Peer> out;
    bool self_listed = false;
    if (!me.network.empty()) {
        static MachineList list;  // the host runs on one thread
        std::filesystem::path network(me.network);
        if (!StillCurrent(list, network)) ReadMachineList(host, network, &list);
        out = list.peers;
        for (auto& p : out)
            if (p.self) {
                p.workgroup = me.workgroup;
                self_listed = true;
            }
    }
    if (!self_listed)
        out.push_back(Peer{me.name, me.addresses, host.MachineDir(), me.workgroup, true});
    return out;
}

std::optional<Peer> Resolve(Host& host, const std::string& target) {
    auto machines = Machines(host);
    if (target == ".") {
        for (auto& m : machines)
            if (m.self) return m;
    }
    for (auto& m : machines) {
        if (SameText(m.name, target)) return m;
        for (const auto& a : m.addresses)
            if (a == target) return m;
    }
    return std::nullopt;
}

void DeliverRemote(Host& host, const Peer& peer, const proto::MailslotDeliver::Request& record) {
    Link* link = Connect(host, peer.folder);
    if (!link) return;
    if (!SendRequest(*link, proto::Code::MailslotDeliver, wire::Encode(record)))
        Drop(host, peer.folder.string());
}

}  // namespace winsim::host::network
