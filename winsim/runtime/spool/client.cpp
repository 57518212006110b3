// Connections to the spooler: each thread keeps one connection per spooler it talks to, so a
// thread waiting for a slow answer (a language monitor's printer data) holds up no other.
#include "client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "winsim/api/kernel.h"
#include "winsim/common/ini_text.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace winsim::spool {
namespace {

// Finds the run folder a server name stands for and carries requests to the spooler there over a
// Unix stream socket. SpoolerRunDir gives the folder; Call uses it to pick the calling thread's
// socket, sends the request and splits the reply into error word and payload. The socket table
// belongs to one thread, so it needs no lock, and its sockets are closed when that thread ends.
class Connections {
  public:
    ~Connections() {
        for (auto& [path, fd] : fds_) ::close(fd);
    }
    int Get(const std::filesystem::path& run) {
        auto it = fds_.find(run.string());
        if (it != fds_.end()) return it->second;
        auto path = run / kSocketName;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path must also hold the closing NUL: with Linux's 108 bytes, a path of 107 fits and
        // one of 108 is refused.
        if (path.native().size() >= sizeof addr.sun_path) return -1;
        std::strcpy(addr.sun_path, path.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        // Stored only once connected, so a failed attempt is made afresh on the next call. The
        // table owns the descriptor; callers must not close it.
        fds_[run.string()] = fd;
        return fd;
    }
    void Drop(const std::filesystem::path& run) {
        auto it = fds_.find(run.string());
        if (it == fds_.end()) return;
        ::close(it->second);
        fds_.erase(it);
    }

  private:
    std::map<std::string, int> fds_;
};

Connections& ThreadConnections() {
    thread_local Connections connections;
    return connections;
}

// A failed step leaves the stream partway through a request or reply, so the caller must drop the
// connection instead of reusing it.
bool Exchange(int fd, std::vector<uint8_t>& frame, std::span<const uint8_t> tail,
              std::vector<uint8_t>& reply) {
    return SendAll(fd, frame.data(), frame.size()) &&
           (tail.empty() || SendAll(fd, tail.data(), tail.size())) && ReadFrame(fd, reply);
}

}  // namespace

std::filesystem::path LocalRunDir() {
    return MachinePaths{CurrentMachineDir()}.Run();
}

bool IsThisComputer(const std::string& server) {
    const auto* m = CurrentMachine();
    return server == "." || (m && EqualNoCaseAnsi(server, m->name, AnsiCodePage()));
}

std::optional<std::filesystem::path> SpoolerRunDir(const std::string& server) {
    if (server.empty() || IsThisComputer(server)) return LocalRunDir();
    const auto* m = CurrentMachine();
    if (!m || m->network.empty()) return std::nullopt;
    // The network folder's machines.ini lists its machines: [machine1] name=, folder=, ...
    auto list = IniText::Read(std::filesystem::path(m->network) / "machines.ini");
    if (!list) return std::nullopt;
    // The first section without a name ends the search, so numbering must have no gaps: with
    // machine1 and machine3 alone, machine3 is not reached. An entry without a folder is passed
    // over.
    for (int i = 1;; ++i) {
        auto section = "machine" + std::to_string(i);
        auto name = list->Get(section, "name");
        if (!name) break;
        auto folder = list->Get(section, "folder");
        if (folder && EqualNoCaseAnsi(*name, server, AnsiCodePage()))
            return MachinePaths{*folder}.Run();
    }
    return std::nullopt;
}

Answer Call(const std::filesystem::path& run, Writer& request) {
    Answer answer;
    auto& frame = request.Frame();
    std::vector<uint8_t> reply;
    auto& connections = ThreadConnections();
    bool ok = false;
    // A connection the spooler closed (a restarted spooler) is opened again once.
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        int fd = connections.Get(run);
        // Failing to connect ends the attempts at once; the second one is for a kept connection
        // that broke during the exchange.
        if (fd < 0) break;
        ok = Exchange(fd, frame, request.Tail(), reply);
        if (!ok) connections.Drop(run);
    }
    // The reply is a 4-byte error word and then the payload, so exactly 4 bytes give an empty
    // payload.
    if (!ok || reply.size() < 4) {
        answer.error = RPC_S_SERVER_UNAVAILABLE;
        return answer;
    }
    std::memcpy(&answer.error, reply.data(), 4);
    answer.payload.assign(reply.begin() + 4, reply.end());
    return answer;
}

void PrinterHandle::CloseSpoolFile() {
    if (spool_fd >= 0) ::close(spool_fd);
    spool_fd = -1;
    spool_written = 0;
}

PrinterHandle::~PrinterHandle() {
    CloseSpoolFile();
    // An id of 0 means there is no spooler handle to release. Otherwise the close request is sent
    // and its answer ignored, as a destructor has nobody to report it to.
    if (id == 0) return;
    Writer w;
    w.U32(static_cast<uint32_t>(Op::ClosePrinter));
    w.U32(id);
    Call(run, w);
}

}  // namespace winsim::spool
