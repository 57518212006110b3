/*
 * Accepts clients on a Unix stream socket and passes their framed requests to the Spooler.
 * Listen() must succeed before Run(), which accepts in the caller's thread and starts a Serve()
 * thread per client. The connection list and shutting_down_ are shared between those threads under
 * mu_, while a pipe brings Run() out of its poll. The end of the file supplies the loader that
 * opens monitor libraries, chosen at compile time.
 */
#include "server.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "windows.h"
#include "winsim/internal/paths.h"

namespace winsim::spooler {

Server::~Server() {
    Shutdown();
}

bool Server::Listen(const std::filesystem::path& socket_path, std::string* error) {
    path_ = socket_path;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The test is >= because the terminating NUL needs a byte too: a 108-byte sun_path takes 107
    // characters at most, so the strcpy below fits.
    if (socket_path.native().size() >= sizeof addr.sun_path) {
        *error = "socket path too long: " + socket_path.string();
        return false;
    }
    std::strcpy(addr.sun_path, socket_path.c_str());
    std::error_code ec;
    std::filesystem::create_directories(socket_path.parent_path(), ec);
    // bind() fails on a name that already exists, such as a socket file left by an earlier
    // process.
    std::filesystem::remove(socket_path, ec);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        *error =
            std::string("cannot listen on ") + socket_path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Server::Run() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The one-second timeout lets the loop notice a stop request even if no wake byte arrives.
        int n = ::poll(fds, 2, 1000);
        if (n < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (spooler_.StopRequested()) return;
        if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mu_);
        if (shutting_down_) {
            ::close(fd);
            return;
        }
        // Finished connections leave the list as new ones come.
        connections_.remove_if([](Connection& c) {
            if (c.fd >= 0) return false;
            // fd is -1 only after Serve() has finished its work under mu_, which is held here, so
            // this join is brief.
            c.thread.join();
            return true;
        });
        auto& c = connections_.emplace_back();
        c.fd = fd;
        c.thread = std::thread(&Server::Serve, this, fd);
    }
}

void Server::Serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    int pid = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 0;
    std::vector<uint8_t> request;
    while (spool::ReadFrame(fd, request)) {
        auto reply = spooler_.Process(request, pid);
        if (!spool::SendAll(fd, reply.data(), reply.size())) break;
        // Waking comes after the reply is sent, so the client that asked for the stop gets its
        // answer first.
        if (spooler_.StopRequested()) Wake();
    }
    // The entry is marked before the close, both under mu_. Otherwise the kernel could reuse the
    // number for a new client, and Shutdown() could cut off the wrong connection.
    std::lock_guard lock(mu_);
    for (auto& c : connections_)
        if (c.fd == fd) c.fd = -1;
    ::close(fd);
}

void Server::Wake() {
    char c = 1;
    [[maybe_unused]] auto w = ::write(wake_[1], &c, 1);
}

void Server::Shutdown() {
    std::list<Connection> connections;
    {
        std::lock_guard lock(mu_);
        if (shutting_down_) return;
        shutting_down_ = true;
        if (wake_[1] >= 0) Wake();
        for (auto& c : connections_)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
        // The threads are joined from a local list without mu_, because Serve() needs that lock to
        // finish.
        connections.swap(connections_);
    }
    for (auto& c : connections) c.thread.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    for (int& fd : wake_)
        if (fd >= 0) ::close(fd), fd = -1;
    listen_fd_ = -1;
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
}

namespace {

#if defined(WINSIM_SPOOLER_HAVE_LOADLIBRARY)
// Monitors are modules of the process like any other: DllMain sees their attach and detach.
class ProcessModuleLoader final : public ModuleLoader {
  public:
    void* Load(const std::string& windows_path) override {
        return LoadLibraryA(windows_path.c_str());
    }
    void* Symbol(void* module, const char* name) override {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
    }
    void Free(void* module) override { FreeLibrary(static_cast<HMODULE>(module)); }
};
#else
class ProcessModuleLoader final : public ModuleLoader {
  public:
    void* Load(const std::string& windows_path) override {
        auto host = ToHostPath(windows_path);
        if (!host) return nullptr;
        // RTLD_NOW makes a library with an unresolved function fail here instead of at its first
        // call.
        return ::dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    void* Symbol(void* module, const char* name) override { return ::dlsym(module, name); }
    void Free(void* module) override { ::dlclose(module); }
};
#endif

}  // namespace

std::unique_ptr<ModuleLoader> MakeProcessModuleLoader() {
    return std::make_unique<ProcessModuleLoader>();
}

}  // namespace winsim::spooler
