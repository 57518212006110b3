// Helpers of the spooler tests: a machine folder with the spooler's files, a running
// SPOOL32.EXE, a device endpoint that collects what a port sends, and waiting for a
// condition with a time-out.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "windows.h"
#include "winsim/common/ini_text.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/spool_query.h"

// Sets up the surroundings of a spooler test and tears them down again. A Machine writes a folder
// tree under a temporary directory, a SpoolerProcess starts the spooler on it and waits for its
// ready file, and a Device listens on a socket in the machine's run folder and gathers what
// arrives. The client calls, InstallTestPrinter among them, act on the current machine, which the
// test has to set itself before using them. The Machine must outlive the processes and devices
// that work in its folder.
extern char** environ;

namespace spooltest {

namespace fs = std::filesystem;

// Without the variable the path is empty, and program and library names are then taken relative to
// the current directory.
inline fs::path BinDir() {
    const char* dir = std::getenv("ZQR4W_BIN_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// Polls `done` until it holds or `seconds` pass.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 20) {
    // The steady clock keeps the time-out right even if the system time is changed during the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check catches a condition that came true during the final sleep.
    return done();
}

// A file that can't be opened reads as an empty string, so a caller can't tell it from an empty
// file.
inline std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A machine folder in a fresh temporary directory, with machine.ini, the system folder and
// the spooler's monitors copied in.
struct Machine {
    fs::path dir;
    winsim::MachineConfig config;

    explicit Machine(const std::string& name, winsim::Edition edition = winsim::Edition::Win98,
                     bool admin = true, const fs::path& network = {}) {
        char tmpl[] = "/tmp/spooltest-XXXXXX";
        // The machine's folder sits one level below the temporary directory, as in
        // /tmp/spooltest-ab12cd/ALPHA, which leaves the parent free for files such as RunTool's
        // capture. mkdtemp fills in the X's in place, so the template has to be a writable array.
        dir = fs::path(mkdtemp(tmpl)) / name;
        config.name = name;
        config.edition = edition;
        config.admin = admin;
        config.network = network.string();
        fs::create_directories(dir);
        std::string error;
        if (!config.Save(dir, &error)) ADD_FAILURE() << error;
        // SystemDir picks the folder by config.edition, so the edition must be set before this
        // point.
        fs::create_directories(SystemDir());
        fs::create_directories(dir / "run");
        for (auto* file : {"LOCALMON.DLL", "SPLTESTLM.DLL"})
            fs::copy_file(BinDir() / file, SystemDir() / file);
        if (!network.empty()) {
            // The network's list of machines, as machines are added to it.
            fs::create_directories(network);
            auto list = winsim::IniText::Read(network / "machines.ini").value_or(winsim::IniText{});
            // Takes the first free number: with machine1 and machine2 already listed, n ends at 3.
            int n = 1;
            while (list.Get("machine" + std::to_string(n), "name")) ++n;
            list.Set("machine" + std::to_string(n), "name", name);
            list.Set("machine" + std::to_string(n), "folder", dir.string());
            list.Write(network / "machines.ini");
        }
    }
    ~Machine() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do. The network folder is left to the caller that passed it.
        std::error_code ec;
        fs::remove_all(dir.parent_path(), ec);
    }
    fs::path SystemDir() const {
        return dir / "c" / "WINDOWS" / (winsim::IsNT(config.edition) ? "system32" : "SYSTEM");
    }
    fs::path Run() const { return dir / "run"; }
    std::string Log() const { return ReadFile(Run() / "testlm.log"); }
};

// Returns the child's process ID, or -1 if it could not be started. The caller has to wait for the
// child. With no output file the child writes to the test's own standard output.
inline pid_t Spawn(const std::vector<std::string>& argv, const fs::path& machine,
                   const fs::path& out = {}) {
    std::vector<std::string> env_strings;
    // An inherited WINSIM_MACHINE is dropped, so the child sees just the one added below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "WINSIM_MACHINE=", 15) != 0) env_strings.emplace_back(*e);
    env_strings.push_back("WINSIM_MACHINE=" + machine.string());
    std::vector<char*> envp, args;
    // The pointers are taken only once env_strings is complete, because a growing vector moves its
    // strings and would leave them dangling.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& s : argv_copy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of a process ID and doesn't search PATH, so
    // args[0] must be a usable path.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a program of the build to its end; its exit code, its standard output in *out.
inline int RunTool(const std::vector<std::string>& argv, const fs::path& machine,
                   std::string* out = nullptr) {
    // The test's process ID in the name keeps test processes that share a machine from overwriting
    // each other's capture.
    auto capture = machine.parent_path() / ("out-" + std::to_string(::getpid()) + ".txt");
    auto args = argv;
    args[0] = (BinDir() / args[0]).string();
    pid_t pid = Spawn(args, machine, capture);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = ReadFile(capture);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SPOOL32.EXE running on a machine until the object goes.
struct SpoolerProcess {
    // -1 means that there is no process left to stop.
    pid_t pid = -1;
    explicit SpoolerProcess(const Machine& m) {
        std::error_code ec;
        fs::remove(m.Run() / "spooler.sock", ec);
        // A ready file left by an earlier spooler on this machine would end the wait below before
        // the new process is up.
        fs::remove(m.Run() / "spooler.ready", ec);
        pid = Spawn({(BinDir() / "SPOOL32.EXE").string()}, m.dir);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(m.Run() / "spooler.ready"); }))
            << "spooler did not start";
    }
    // Orderly stop, as the machine stops it.
    int Stop() {
        // Guards against kill(-1), which would signal every process the user may signal. It also
        // makes a second Stop harmless, as when the destructor follows an explicit call.
        if (pid <= 0) return -1;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~SpoolerProcess() { Stop(); }
};

// A simulated printer's endpoint: collects every byte a port sends.
struct Device {
    int listen_fd = -1;
    std::thread thread;
    std::mutex mu;
    // Holds the data of all connections in one string, in the order it was received; guarded by
    // mu.
    std::string bytes;
    std::atomic<bool> stop{false};
    // Counts accepted connections and doesn't drop when one closes.
    std::atomic<int> connections{0};

    Device(const Machine& m, const std::string& port) : Device(m.Run(), port) {}
    Device(const fs::path& run, const std::string& port) {
        fs::create_directories(run / "devices");
        auto path = run / "devices" / (port + ".sock");
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        listen_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::listen(listen_fd, 4);
        // The thread starts last because Serve polls the listening socket at once.
        thread = std::thread([this] { Serve(); });
    }
    ~Device() {
        // Serve sees the flag after its current poll, which waits 20 ms at most. The socket is
        // closed only after the join, since the thread uses it until then.
        stop = true;
        thread.join();
        ::close(listen_fd);
    }
    std::string Bytes() {
        std::lock_guard lock(mu);
        return bytes;
    }
    size_t Size() {
        std::lock_guard lock(mu);
        return bytes.size();
    }

    // Sends bytes back to every port connected now (what ReadPort then reads).
    void Reply(const std::string& data) {
        std::lock_guard lock(mu);
        // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end
        // the test program.
        for (int c : clients) ::send(c, data.data(), data.size(), MSG_NOSIGNAL);
    }

  private:
    std::vector<int> clients;  // touched by Serve, and by Reply under mu

    void Serve() {
        std::vector<char> buffer(1 << 20);
        while (!stop) {
            // Entry 0 is the listening socket and the clients follow from 1. The list is rebuilt
            // each round, so a client accepted below is first read in the next one.
            std::vector<pollfd> fds{{listen_fd, POLLIN, 0}};
            {
                std::lock_guard lock(mu);
                for (int c : clients) fds.push_back({c, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                std::lock_guard lock(mu);
                clients.push_back(::accept(listen_fd, nullptr, nullptr));
                ++connections;
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                // Received outside the lock, so Bytes and Size wait only while the data is
                // appended.
                ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    std::lock_guard lock(mu);
                    bytes.append(buffer.data(), static_cast<size_t>(n));
                } else {
                    std::lock_guard lock(mu);
                    ::close(fds[i].fd);
                    // Found by descriptor and not by index, because earlier erasures in this loop
                    // shift the positions in clients.
                    clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
                }
            }
        }
        std::lock_guard lock(mu);
        for (int c : clients) ::close(c);
    }
};

// The callable takes a buffer, its size, and where to put the needed size and the count. The count
// may be ignored, as the lambdas for single objects do.
template <class Call>
std::vector<uint8_t> Query(Call call, DWORD* count = nullptr) {
    return winsim::QuerySpooler(call, count);
}

// A string value of HKEY_LOCAL_MACHINE, as another program reads it.
inline std::optional<std::string> RegString(const std::string& key, const char* value) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return std::nullopt;
    char data[1024];
    DWORD size = sizeof data, type = 0;
    // A value that doesn't fit the buffer gives ERROR_MORE_DATA and so comes back as nullopt, like
    // a missing one. REG_EXPAND_SZ text is returned with its variables unexpanded.
    LONG rc = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    return std::string(data);
}

// The test monitor, its driver and a printer on a port, installed through the client calls.
inline void InstallTestPrinter(const std::string& printer, const std::string& port,
                               const std::string& share = "") {
    MONITOR_INFO_2A monitor{const_cast<LPSTR>("SPLTEST Monitor"), nullptr,
                            const_cast<LPSTR>("SPLTESTLM.DLL")};
    if (!AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor))) {
        // An installed monitor is fine, so a test can call this several times on one machine. An
        // ASSERT only leaves this function; the calling test runs on.
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
    }
    // A list of strings that ends with an empty one: the literal's own terminator supplies the
    // second null after TESTDRV.INI.
    char deps[] = "TESTDRV.HLP\0TESTDRV.INI\0";
    DRIVER_INFO_3A driver{};
    driver.pName = const_cast<LPSTR>("Test Driver");
    driver.pDriverPath = const_cast<LPSTR>("TESTDRV.DRV");
    driver.pDataFile = const_cast<LPSTR>("TESTDRVA.DAT");
    driver.pConfigFile = const_cast<LPSTR>("TESTDRVUI.DLL");
    driver.pHelpFile = const_cast<LPSTR>("TESTDRV.HLP");
    driver.pDependentFiles = deps;
    driver.pMonitorName = const_cast<LPSTR>("SPLTEST Monitor");
    driver.pDefaultDataType = const_cast<LPSTR>("RAW");
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) << GetLastError();
    PRINTER_INFO_2A info{};
    // The structure wants writable strings, so these copies must live until AddPrinterA has
    // returned.
    std::string name = printer, port_name = port, share_name = share;
    info.pPrinterName = name.data();
    info.pPortName = port_name.data();
    info.pDriverName = driver.pName;
    info.pShareName = share_name.data();
    info.Attributes = PRINTER_ATTRIBUTE_QUEUED | (share.empty() ? 0 : PRINTER_ATTRIBUTE_SHARED);
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
}

}  // namespace spooltest
