// The spooler's listening socket: one thread per connection, each request handed to the
// Spooler and its reply written back.
#pragma once

#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "spooler.h"

namespace winsim::spooler {

class Server {
  public:
    explicit Server(Spooler& spooler) : spooler_(spooler) {}
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Listen(const std::filesystem::path& socket_path, std::string* error);
    // Accepts connections until Shutdown() or a Stop request.
    void Run();
    // Makes Run() return; safe from any thread.
    void Wake();
    // Closes every connection and waits for their threads.
    void Shutdown();

  private:
    void Serve(int fd);

    Spooler& spooler_;
    std::filesystem::path path_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::mutex mu_;
    bool shutting_down_ = false;
    struct Connection {
        int fd;
        std::thread thread;
    };
    std::list<Connection> connections_;
};

// The module loader of the spooler process: monitor libraries by their Windows path.
std::unique_ptr<ModuleLoader> MakeProcessModuleLoader();

}  // namespace winsim::spooler
