// The baseline that calls between two machines are measured against: a plain TCP round trip
// between the machines' own addresses, to a child process that answers each request of a
// fixed size with a reply of a fixed size.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winsim/internal/rpc.h"

namespace bench {

inline bool ExactIo(int fd, void* p, std::size_t n, bool send) {
    auto* b = static_cast<uint8_t*>(p);
    while (n > 0) {
        ssize_t r = send ? ::send(fd, b, n, MSG_NOSIGNAL) : ::recv(fd, b, n, 0);
        if (r <= 0) return false;
        b += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

class TcpEcho {
  public:
    // The echo process listens on `server` and takes one connection, made from `client`.
    TcpEcho(const std::string& server, const std::string& client, std::size_t request,
            std::size_t reply)
        : request_(request), reply_(reply) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, server.c_str(), &a.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd, 1) != 0) {
            if (fd >= 0) ::close(fd);
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        pid_ = ::fork();
        if (pid_ == 0) Serve(fd);
        ::close(fd);
        if (pid_ > 0) fd_ = winsim::rpc::ConnectTcp(server, ntohs(a.sin_port), client);
    }
    ~TcpEcho() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    TcpEcho(const TcpEcho&) = delete;
    TcpEcho& operator=(const TcpEcho&) = delete;
    bool ok() const { return fd_ >= 0; }

    // One benchmark loop of round trips.
    void RoundTrips(benchmark::State& state) const {
        std::vector<uint8_t> request(request_, 1), reply(reply_);
        for (auto _ : state) {
            if (!ExactIo(fd_, request.data(), request.size(), true) ||
                !ExactIo(fd_, reply.data(), reply.size(), false)) {
                state.SkipWithError("echo failed");
                break;
            }
        }
    }

  private:
    [[noreturn]] void Serve(int listening) const {
        int c = ::accept(listening, nullptr, nullptr);
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> request(request_), reply(reply_, 2);
        while (ExactIo(c, request.data(), request.size(), false) &&
               ExactIo(c, reply.data(), reply.size(), true)) {
        }
        ::_exit(0);
    }

    std::size_t request_, reply_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

}  // namespace bench
