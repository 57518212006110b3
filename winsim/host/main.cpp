// winsimd MACHINE-DIR [--ready-fd N]: the host service of one machine. It takes the
// machine's run folder (a lock file keeps a second host away; a host that died leaves a
// stale folder, which the next one clears), serves until `winsim down`, then leaves.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"

int main(int argc, char** argv) {
    using namespace winsim;
    if (argc < 2) {
        std::fprintf(stderr, "usage: winsimd MACHINE-DIR [--ready-fd N]\n");
        return 2;
    }
    std::filesystem::path dir = std::filesystem::absolute(argv[1]).lexically_normal();
    int ready_fd = -1;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--ready-fd") == 0) ready_fd = std::atoi(argv[++i]);

    std::string error;
    auto config = MachineConfig::Load(dir, &error);
    if (!config) {
        std::fprintf(stderr, "winsimd: %s\n", error.c_str());
        return 1;
    }
    MachinePaths paths{dir};
    std::error_code ec;
    std::filesystem::create_directories(paths.Run(), ec);
    int lock = ::open((paths.Run() / "host.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "winsimd: the machine %s is running already\n", dir.c_str());
        return 1;
    }
    // Whatever a previous host left (it may have been killed) goes: a new host starts clean.
    for (auto& entry : std::filesystem::directory_iterator(paths.Run(), ec)) {
        auto name = entry.path().filename().string();
        // The lock is ours; the log is for people; the clock keeps the machine's time; the
        // devices are the sockets of the machine's simulated printers, which are hardware
        // and outlive a restart of the computer as a real printer does.
        if (name == "host.lock" || name == "host.log" || name == "clock.page" || name == "devices")
            continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
    {
        FILE* f = std::fopen((paths.Run() / "host.pid").c_str(), "w");
        if (f) {
            std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
            std::fclose(f);
        }
    }
    int status;
    {
        host::Host host(dir, *config);
        status = host.Run(ready_fd);
    }
    ::unlink((paths.Run() / "host.pid").c_str());
    return status;
}
