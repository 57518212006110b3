// The baseline that host round trips are measured against: the same bytes out and back over
// a plain Unix socket to an echoing child process.
#pragma once

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace bench {

class EchoChild {
  public:
    EchoChild() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(pair[0]);
            char buf[4096];
            ssize_t n;
            while ((n = read(pair[1], buf, sizeof buf)) > 0)
                if (write(pair[1], buf, static_cast<std::size_t>(n)) != n) break;
            _exit(0);
        }
        close(pair[1]);
        fd_ = pair[0];
    }
    ~EchoChild() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    EchoChild(const EchoChild&) = delete;
    EchoChild& operator=(const EchoChild&) = delete;
    bool ok() const { return fd_ >= 0; }

    // One benchmark loop of round trips of `bytes` bytes.
    void RoundTrips(benchmark::State& state, std::size_t bytes) const {
        std::vector<char> buf(bytes);
        for (auto _ : state) {
            if (write(fd_, buf.data(), bytes) != static_cast<ssize_t>(bytes))
                state.SkipWithError("write");
            std::size_t got = 0;
            while (got < bytes) {
                ssize_t n = read(fd_, buf.data() + got, bytes - got);
                if (n <= 0) {
                    state.SkipWithError("read");
                    return;
                }
                got += static_cast<std::size_t>(n);
            }
        }
    }

  private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

}  // namespace bench
