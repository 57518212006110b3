/*
 * Runs a printer device as a child process and talks to it through its control socket. Every
 * command makes its own connection, sends one line and reads until the other side closes, so
 * nothing but child_ links one call to the next. Start forks the program and repeats the status
 * command until it is answered; Stop asks first and kills after a timeout, while PowerOff kills at
 * once. Both clear child_ before they wait, so a pid is not signalled again after it was reaped.
 */
#include "simulated_printer.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "printer_device.h"

namespace zqr4w::printer {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child to end, up to the deadline; true when it has been reaped.
bool Reap(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, for example because it was reaped
        // elsewhere, so it counts as ended.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (Clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 10);  // the child's exit has no descriptor to wait on
    }
}

}  // namespace

SimulatedPrinter::SimulatedPrinter(std::filesystem::path machine, std::string port)
    : machine_(std::move(machine)), port_(std::move(port)) {}

SimulatedPrinter::~SimulatedPrinter() {
    if (child_ > 0) Stop();
}

std::filesystem::path SimulatedPrinter::DeviceSocket() const {
    return DeviceSocketPath(machine_, port_);
}
std::filesystem::path SimulatedPrinter::ControlSocket() const {
    return ControlSocketPath(machine_, port_);
}
std::filesystem::path SimulatedPrinter::StateFile() const {
    return StatePath(machine_, port_);
}

bool SimulatedPrinter::Command(const std::string& line, std::string* answer) const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = ControlSocket().string();
    // The path must fit with its closing zero, hence >= and not >; this check is what makes the
    // strcpy below stay within sun_path.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    std::string request = line + "\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // The first line decides: "ok\nready\n" returns true with the answer "ready\n". Any other
    // reply is handed over whole, and an empty one counts as failure.
    bool ok = reply.rfind("ok\n", 0) == 0;
    if (answer) *answer = ok ? reply.substr(3) : reply;
    return ok;
}

bool SimulatedPrinter::Start(const std::filesystem::path& program,
                             const std::vector<std::string>& extra, std::string* error,
                             int timeoutMs) {
    std::vector<std::string> args = {program.string(), "serve", machine_.string(), port_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change from here until execv.
    // Building them before the fork leaves the child only a few system calls to make.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::access(program.c_str(), X_OK) != 0) {
        if (error) *error = "cannot start " + program.string() + ": " + std::strerror(errno);
        return false;
    }
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // The device ends with the thread that started it: a test that dies leaves no printer
        // behind (which would also hold the test's output open).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come; the changed parent
        // pid shows this, and the child exits instead of running on.
        if (::getppid() == parent) ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        if (error) *error = "cannot start " + program.string() + ": " + std::strerror(errno);
        return false;
    }
    child_ = pid;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Command("status")) {
        int status;
        // This waitpid has already reaped the child, so child_ is cleared to keep Stop and the
        // destructor from using the old pid.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            child_ = -1;
            if (error) *error = "the printer device ended at start";
            return false;
        }
        if (Clock::now() >= deadline) {
            if (error) *error = "the printer device did not answer";
            Stop(1000);
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
    return true;
}

bool SimulatedPrinter::Stop(int timeoutMs) {
    // The command is sent even without a child, so a device started elsewhere can be stopped too;
    // the result then only says whether it answered "ok".
    bool asked = Command("stop");
    if (child_ <= 0) return asked;
    pid_t pid = child_;
    child_ = -1;
    if (Reap(pid, Clock::now() + std::chrono::milliseconds(timeoutMs))) return true;
    ::kill(pid, SIGKILL);
    // Collects the killed process so that it does not stay a zombie. The result is still false,
    // because the device did not end by itself in time.
    Reap(pid, Clock::now() + std::chrono::seconds(5));
    return false;
}

bool SimulatedPrinter::PowerOff() {
    if (child_ <= 0) return false;
    pid_t pid = child_;
    child_ = -1;
    ::kill(pid, SIGKILL);
    return Reap(pid, Clock::now() + std::chrono::seconds(5));
}

}  // namespace zqr4w::printer
