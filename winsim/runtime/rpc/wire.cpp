// The frames every RPC transport carries, UUID text, the machines of a network by name and
// address, and TCP connections from a machine's own address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "winsim/internal/control.h"
#include "winsim/internal/rpc.h"

namespace winsim::rpc {
namespace {

// Sends exactly n bytes, since send may take only part of them: each pass moves p on by what went
// out. EINTR is retried; any other failure gives false, and by then part of the data may already
// be on the stream, so the connection can't carry another frame.
bool WriteAll(int fd, const uint8_t* p, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error here; without it SIGPIPE
        // would end the process.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        // Zero means the peer closed before all n bytes came, so a cut-off frame counts as a
        // failure.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Unequal lengths end the comparison here, which also keeps b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------- frames

Bytes EncodeFrame(const Frame& frame) {
    // Works on a copy of the header: whatever magic and body_size the caller left there are
    // replaced, so the size always comes from the body itself. A 5-byte body gives sizeof h + 5
    // bytes, with the header copied as it lies in memory.
    FrameHeader h = frame.header;
    h.magic = kFrameMagic;
    h.body_size = static_cast<uint32_t>(frame.body.size());
    Bytes out(sizeof h + frame.body.size());
    std::memcpy(out.data(), &h, sizeof h);
    if (!frame.body.empty())
        std::memcpy(out.data() + sizeof h, frame.body.data(), frame.body.size());
    return out;
}

// ReadFrame asks this before it allocates, so a header from the wire can't make it reserve more
// than kMaxFrameBody.
bool HeaderValid(const FrameHeader& h) {
    return h.magic == kFrameMagic && h.body_size <= kMaxFrameBody;
}

bool WriteFrame(int fd, const Frame& frame) {
    // Checked before encoding, because EncodeFrame narrows the size to 32 bits and the reader
    // would refuse a larger body anyway.
    if (frame.body.size() > kMaxFrameBody) return false;
    Bytes bytes = EncodeFrame(frame);
    return WriteAll(fd, bytes.data(), bytes.size());
}

// Reads the fixed-size header first, then as many body bytes as it announces. On false the frame
// may be partly filled and must not be used.
bool ReadFrame(int fd, Frame& frame) {
    if (!ReadAll(fd, reinterpret_cast<uint8_t*>(&frame.header), sizeof frame.header)) return false;
    if (!HeaderValid(frame.header)) return false;
    frame.body.resize(frame.header.body_size);
    return frame.body.empty() || ReadAll(fd, frame.body.data(), frame.body.size());
}

// Writes the three integer fields low byte first whatever the host's byte order: Data1 0x12345678
// becomes 78 56 34 12. Data4 is already a byte array and is copied as it is. GetUuid is the
// inverse.
void PutUuid(uint8_t out[16], const GUID& u) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(u.Data1 >> (8 * i));
    out[4] = static_cast<uint8_t>(u.Data2);
    out[5] = static_cast<uint8_t>(u.Data2 >> 8);
    out[6] = static_cast<uint8_t>(u.Data3);
    out[7] = static_cast<uint8_t>(u.Data3 >> 8);
    std::memcpy(out + 8, u.Data4, 8);
}

GUID GetUuid(const uint8_t in[16]) {
    // Must start zeroed, as the loop below ORs the bytes of Data1 into it.
    GUID u{};
    for (int i = 0; i < 4; ++i) u.Data1 |= static_cast<uint32_t>(in[i]) << (8 * i);
    u.Data2 = static_cast<uint16_t>(in[4] | (in[5] << 8));
    u.Data3 = static_cast<uint16_t>(in[6] | (in[7] << 8));
    std::memcpy(u.Data4, in + 8, 8);
    return u;
}

std::string UuidString(const GUID& u) {
    // The text takes 36 characters and a terminator, so 40 bytes hold it. The hex digits come out
    // in lower case.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", u.Data1,
                  u.Data2, u.Data3, u.Data4[0], u.Data4[1], u.Data4[2], u.Data4[3], u.Data4[4],
                  u.Data4[5], u.Data4[6], u.Data4[7]);
    return text;
}

// Reads the 8-4-4-4-12 form without braces, in either case. Text puts the high digits first, so
// the bytes are assembled in the opposite order from GetUuid: "12345678-..." gives Data1
// 0x12345678.
std::optional<GUID> ParseUuid(std::string_view t) {
    if (t.size() != 36) return std::nullopt;
    uint8_t digits[16];
    std::size_t d = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return std::nullopt;
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Takes two digits at a time. The groups between the dashes all have even lengths, so a
        // pair never spans a dash in valid text, and 32 digits fill the 16 bytes exactly.
        int hi = hex(t[i]), lo = i + 1 < t.size() ? hex(t[i + 1]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        digits[d++] = static_cast<uint8_t>(hi * 16 + lo);
        // Skips the low digit just used; the loop's own step then moves on to the next pair or
        // dash.
        ++i;
    }
    GUID u{};
    u.Data1 = (uint32_t{digits[0]} << 24) | (uint32_t{digits[1]} << 16) |
              (uint32_t{digits[2]} << 8) | digits[3];
    u.Data2 = static_cast<uint16_t>((digits[4] << 8) | digits[5]);
    u.Data3 = static_cast<uint16_t>((digits[6] << 8) | digits[7]);
    std::memcpy(u.Data4, digits + 8, 8);
    return u;
}

// -------------------------------------------------------------------------------- machines

bool IsDottedAddress(std::string_view text) {
    in_addr a{};
    // inet_pton needs a terminated string, which a string_view doesn't promise, hence the copy. It
    // wants all four parts, so "10.1" is not an address.
    return ::inet_pton(AF_INET, std::string(text).c_str(), &a) == 1;
}

std::vector<KnownMachine> NetworkMachinesOf(const MachineConfig& self,
                                            const std::filesystem::path& self_dir) {
    std::vector<KnownMachine> out;
    if (!self.network.empty()) {
        for (auto& n : control::NetworkMachines(self.network)) {
            KnownMachine m{n.name, n.addresses, n.folder};
            // A listed machine without addresses: its own machine.ini says them.
            if (m.addresses.empty() && !m.folder.empty())
                if (auto c = MachineConfig::Load(m.folder, nullptr)) m.addresses = c->addresses;
            out.push_back(std::move(m));
        }
    }
    // This machine is added when the network's list lacks it, or when it has no network at all, so
    // the result is never empty. If it is listed, the list's entry stands and no second one is
    // made.
    bool listed = false;
    for (const auto& m : out) listed = listed || EqualNoCase(m.name, self.name);
    if (!listed) out.push_back({self.name, self.addresses, self_dir});
    return out;
}

std::optional<KnownMachine> FindMachine(const MachineConfig& self,
                                        const std::filesystem::path& self_dir,
                                        std::string_view key) {
    // The form of the key decides what is compared: a dotted address is matched only against
    // addresses, as text, and anything else only against names, without regard to case.
    bool dotted = IsDottedAddress(key);
    for (auto& m : NetworkMachinesOf(self, self_dir)) {
        if (!dotted && EqualNoCase(m.name, key)) return m;
        if (dotted)
            for (const auto& a : m.addresses)
                if (a == key) return m;
    }
    return std::nullopt;
}

std::filesystem::path EndpointMapperFolder(const MachineConfig& self,
                                           const std::filesystem::path& self_dir) {
    // Machines that name the same network folder share one mapper folder and so see each other's
    // files; a machine without a network keeps its own under its run folder.
    if (!self.network.empty()) return std::filesystem::path(self.network) / "rpc";
    return MachinePaths{self_dir}.Run() / "rpc";
}

std::filesystem::path EndpointMapperFile(const std::filesystem::path& folder,
                                         std::string_view name) {
    // The file name is upper-cased so that "pc1" and "PC1" both reach PC1.epmapper, even on a file
    // system that tells case apart.
    std::string upper(name);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return folder / (upper + ".epmapper");
}

std::string NetbiosNamespace(const MachineConfig& self, const std::filesystem::path& self_dir) {
    // The network's text, or the machine's folder when there is none, is the key, so machines must
    // spell the network alike to get the same namespace. The hash is padded to 16 hex digits.
    std::string key = self.network.empty() ? self_dir.string() : self.network;
    char text[20];
    std::snprintf(text, sizeof text, "%016zx", std::hash<std::string>{}(key));
    return text;
}

bool MachineSupports(const MachineConfig* config, std::string_view protseq) {
    // No configuration, or an empty list, restricts nothing: every protocol sequence is accepted.
    if (!config || config->rpc_protseqs.empty()) return true;
    for (const auto& p : config->rpc_protseqs)
        if (EqualNoCase(p, protseq)) return true;
    return false;
}

// --------------------------------------------------------------------------------- sockets

int ListenTcp(const std::string& address, uint16_t port, uint16_t* bound, bool nonblocking) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return -1;
    // SOCK_CLOEXEC keeps the socket out of programs this process executes later; otherwise they
    // could hold the port open.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return -1;
    }
    // Reads the address back after bind, since only then is a port chosen by the system known.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound) *bound = ntohs(a.sin_port);
    return fd;
}

int ConnectTcp(const std::string& address, uint16_t port, const std::string& from) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!from.empty()) {
        // The caller's machine is the one whose address the connection comes from.
        sockaddr_in local{};
        // The local port stays 0, so the system picks one and only the source address is fixed.
        // This bind has to come before connect, which would otherwise choose the address itself.
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    int r;
    do r = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    // Turns off the delay TCP may put on small writes, so a short request goes out without waiting
    // for earlier data to be acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace winsim::rpc
