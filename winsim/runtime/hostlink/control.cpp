/*
 * Creates machine folders on disk and starts, stops and queries the host process that serves each
 * one. A machine is known by its folder: CreateMachine writes it, StartHost launches a host on it,
 * and the later calls reach that host through Connect. Each process, status or stop call opens its
 * own connection, sends one request and drops it, so nothing is kept in memory between calls.
 * Machines on one network share a folder whose machines.ini lists them, and ChangeClock uses that
 * list to find the hosts it must tell. Errors come back as text through an optional string
 * pointer.
 */
#include "winsim/internal/control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "winsim/common/ini_text.h"
#include "winsim/proto/clock_page.h"

extern char** environ;

namespace winsim::control {
namespace {

namespace fs = std::filesystem;

// Returns false so that a bool function can fail in one statement; functions that return an
// optional or a pointer call it and then return their own empty value. A null error pointer just
// drops the message.
bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool ValidAddress(const std::string& a) {
    in_addr addr{};
    return ::inet_pton(AF_INET, a.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

// Holds the network folder's lock while machines are added to its list.
class NetworkLock {
public:
    explicit NetworkLock(const fs::path& network) {
        fd_ = ::open((network / "network.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Blocks until another holder lets go. The lock belongs to the open descriptor, so the
        // close in the destructor releases it, also on early returns.
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~NetworkLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

bool EqualNoCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts matter since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Polls for a condition with short pauses, up to timeout_ms.
bool PollUntil(const std::function<bool()>& condition, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0. The steady clock keeps the wait right if the system time is changed.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Gives StartHost a reason to show when a host fails to come up. Blank lines are skipped, and a
// missing log gives an empty string.
std::string LastLogLine(const fs::path& dir) {
    std::ifstream in(dir / "run" / "host.log");
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

// "127.X.Y." with X and Y from a folder's name.
std::string HashedLoopbackPrefix(const fs::path& folder) {
    // The second byte stays in 1 to 254 and the third in 0 to 255. For h = 1000, 1000 % 254 is 238
    // and 1000 >> 8 is 3, which gives "127.239.3.".
    std::size_t h = std::hash<std::string>{}(folder.string());
    return "127." + std::to_string(1 + h % 254) + "." + std::to_string((h >> 8) % 256) + ".";
}

}  // namespace

// Reads sections machine1, machine2 and so on, and stops at the first one without a name. The
// numbers must therefore run without a gap, or the machines after the gap are lost to callers. A
// missing list gives an empty vector, as for a new network.
std::vector<NetworkMachine> NetworkMachines(const fs::path& network) {
    std::vector<NetworkMachine> out;
    auto ini = IniText::Read(network / "machines.ini");
    if (!ini) return out;
    for (int i = 1;; ++i) {
        std::string section = "machine" + std::to_string(i);
        auto name = ini->Get(section, "name");
        if (!name) break;
        NetworkMachine m;
        m.name = *name;
        std::stringstream list(ini->Get(section, "addresses").value_or(""));
        for (std::string a; std::getline(list, a, ',');)
            if (!a.empty()) m.addresses.push_back(a);
        m.folder = ini->Get(section, "folder").value_or("");
        out.push_back(std::move(m));
    }
    return out;
}

// Checks the options before it touches the disk, then settles name and addresses against the
// network, makes the folders, saves machine.ini and last of all enters the machine in the
// network's list. An existing machine.ini is never overwritten.
bool CreateMachine(const fs::path& dir_in, const CreateOptions& o, std::string* error) {
    std::error_code ec;
    fs::path dir = fs::absolute(dir_in).lexically_normal();
    if (o.name.empty() || o.name.size() > MachineConfig::kMaxNameLength)
        return Fail(error, "the computer name must have 1 to 15 characters: '" + o.name + "'");
    auto edition = ParseEdition(o.edition);
    if (!edition) return Fail(error, "unknown edition '" + o.edition + "' (95, 98, Me, NT4, 2000, XP, 2003, Vista)");
    if (o.codepage != 932 && o.codepage != 1252) return Fail(error, "unsupported code page " + std::to_string(o.codepage));
    if (o.time_scale <= 0) return Fail(error, "the time scale must be positive");
    for (const auto& a : o.addresses)
        if (!ValidAddress(a)) return Fail(error, "not an address of 127.0.0.0/8: '" + a + "'");
    if (fs::exists(dir / "machine.ini", ec)) return Fail(error, "a machine exists already in " + dir.string());

    MachineConfig c;
    c.name = o.name;
    c.edition = *edition;
    c.codepage = o.codepage;
    // Only two code pages pass the check above, so two locales are enough; accepting another code
    // page means extending this choice too.
    c.locale = o.codepage == 932 ? 0x0411 : 0x0409;
    c.user = o.user;
    c.admin = o.admin;
    c.time_scale = o.time_scale;
    c.taskbar = o.taskbar;
    c.addresses = o.addresses;
    c.service_pack = o.service_pack;
    c.x64 = o.x64;
    c.elevated = o.elevated;
    if (c.x64 && c.edition != Edition::XP && c.edition != Edition::Win2003 && c.edition != Edition::Vista)
        return Fail(error, "edition " + o.edition + " has no 64-bit release");
    if (c.service_pack > 6) return Fail(error, "no edition has service pack " + std::to_string(c.service_pack));

    // Stays null for a lone machine. Otherwise it is held until the function returns, so that no
    // other creator can take the same name, address or section number between the checks here and
    // the write of the list.
    std::unique_ptr<NetworkLock> lock;
    if (!o.network.empty()) {
        fs::path network = fs::absolute(o.network).lexically_normal();
        fs::create_directories(network, ec);
        if (!fs::is_directory(network, ec)) return Fail(error, "cannot make the network folder " + network.string());
        c.network = network.string();
        lock = std::make_unique<NetworkLock>(network);
        auto machines = NetworkMachines(network);
        // Addresses of all the listed machines, used both to refuse a requested address that is
        // taken and to find a free one.
        std::set<std::string> used;
        for (const auto& m : machines) {
            if (EqualNoCase(m.name, o.name)) return Fail(error, "the network has a machine named " + m.name + " already");
            used.insert(m.addresses.begin(), m.addresses.end());
        }
        for (const auto& a : c.addresses)
            if (used.count(a)) return Fail(error, "the address " + a + " is taken on the network");
        if (c.addresses.empty()) {
            // The network's own 127.X.Y.0/24 (from its folder's name), so that two networks
            // running at once (parallel tests) never reach each other's servers when the
            // system hands a port one of them let go to the other.
            std::string prefix = HashedLoopbackPrefix(network);
            // Takes the lowest free last byte from 1 to 254: with .1 and .2 in use, the machine
            // gets .3.
            for (int n = 1; n < 255 && c.addresses.empty(); ++n) {
                std::string a = prefix + std::to_string(n);
                if (!used.count(a)) c.addresses.push_back(a);
            }
        }
    } else if (c.addresses.empty()) {
        // A lone machine: an address from its folder's name, so two lone machines rarely meet.
        c.addresses.push_back(HashedLoopbackPrefix(dir) + "1");
    }

    MachinePaths paths{dir};
    fs::create_directories(paths.Run(), ec);
    for (const std::string& windows : {WindowsDirectory(c.edition), SystemDirectory(c.edition),
                                       WindowsDirectory(c.edition) + "\\TEMP", std::string("C:\\Program Files")}) {
        // Drops the three characters of "C:\" so that the rest can be joined below the drive
        // folder; "C:\Program Files" becomes "Program Files".
        std::string rel = windows.substr(3);
        for (auto& ch : rel)
            if (ch == '\\') ch = '/';
        fs::create_directories(paths.Drive() / rel, ec);
    }
    if (IsNT(c.edition)) fs::create_directories(paths.Drive() / "WINDOWS" / "SYSTEM", ec);
    std::string save_error;
    // Saved before the network's list is changed, so a failed save leaves no entry for a machine
    // that has no configuration.
    if (!c.Save(dir, &save_error)) return Fail(error, save_error);

    if (lock) {
        auto ini = IniText::Read(fs::path(c.network) / "machines.ini").value_or(IniText{});
        // The next number after the existing run: two listed machines make this one machine3. The
        // count is still good because the network lock is held.
        std::string section = "machine" + std::to_string(NetworkMachines(c.network).size() + 1);
        std::string list;
        // Joined by commas without spaces, the form that NetworkMachines splits; it does not trim.
        for (const auto& a : c.addresses) list += (list.empty() ? "" : ",") + a;
        ini.Set(section, "name", c.name);
        ini.Set(section, "addresses", list);
        ini.Set(section, "folder", dir.string());
        if (!ini.Write(fs::path(c.network) / "machines.ini")) return Fail(error, "cannot write the network's list");
    }
    return true;
}

// WINSIMD wins and is taken as it stands, the folder in ZQR4W_BIN_DIR counts only if it holds the
// program, and the last resort is the folder of the running executable. The result may not exist,
// so StartHost checks that it can be executed.
fs::path HostProgram() {
    if (const char* p = std::getenv("WINSIMD"); p && *p) return p;
    if (const char* bin = std::getenv("ZQR4W_BIN_DIR"); bin && *bin) {
        fs::path p = fs::path(bin) / "winsimd";
        if (fs::exists(p)) return p;
    }
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path() / "winsimd";
}

std::unique_ptr<hostlink::Connection> Connect(const fs::path& dir, std::string* error) {
    std::error_code ec;
    // Checked first so that a wrong folder gets a clearer message than a failed connection would.
    if (!fs::exists(dir / "machine.ini", ec)) {
        Fail(error, "no machine at " + dir.string() + " (machine.ini missing)");
        return nullptr;
    }
    return hostlink::Connection::Open(fs::absolute(dir).lexically_normal(), proto::ClientKind::Control, error);
}

// Probes by opening a connection and dropping it at once; the null error is deliberate, since no
// host is a normal answer here.
bool HostRunning(const fs::path& dir) { return Connect(dir, nullptr) != nullptr; }

// Returns only once the host has reported ready, has died or has stayed silent for 20 seconds.
// With tie_to_caller the host is a direct child that gets SIGTERM when its starter ends; on Linux
// that means the thread that called fork, so call this from a thread that lives long enough.
bool StartHost(const fs::path& dir_in, bool tie_to_caller, std::string* error) {
    fs::path dir = fs::absolute(dir_in).lexically_normal();
    std::string load_error;
    if (!MachineConfig::Load(dir, &load_error)) return Fail(error, load_error);
    if (HostRunning(dir)) return Fail(error, "the machine " + dir.string() + " is running already");
    fs::path program = HostProgram();
    if (::access(program.c_str(), X_OK) != 0) return Fail(error, "cannot find the host program " + program.string());
    std::error_code ec;
    fs::create_directories(dir / "run", ec);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return Fail(error, "cannot make a pipe");
    std::string fd_text = std::to_string(ready[1]);
    std::string log = (dir / "run" / "host.log").string();
    std::vector<std::string> env;
    // Keeps the caller's WINSIM_ settings out of the host. WINSIMD itself passes, as its seventh
    // character is not an underscore.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "WINSIM_", 7) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Argument and environment strings are built before the fork and must outlive it, because argv
    // and envp only point into them. The child then allocates nothing, which could hang on a lock
    // that another thread held at the fork.
    std::string program_text = program.string(), dir_text = dir.string();
    char ready_flag[] = "--ready-fd";
    char* argv[] = {program_text.data(), dir_text.data(), ready_flag, fd_text.data(), nullptr};
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid < 0) return Fail(error, "cannot start the host");
    if (pid == 0) {
        if (tie_to_caller) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the starter died before prctl took effect, no signal would ever come; a changed
            // parent id reveals that case.
            if (::getppid() != parent) ::_exit(1);
        } else {
            // Detached: a grandchild, so the host outlives this command without a zombie.
            ::setsid();
            if (::fork() != 0) ::_exit(0);
        }
        int null = ::open("/dev/null", O_RDONLY);
        // Appends, so the output of earlier runs stays in the log.
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // The host keeps nothing of its starter but the ready pipe.
        ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        ::fcntl(ready[1], F_SETFD, 0);
        // A signal mask survives exec. Without this reset, a caller that blocks SIGTERM would pass
        // that on, and the host would not react to it.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    // Collects the middle process, which exits at once. A tied pid is the host itself, and waiting
    // for it here would block for its whole life.
    if (!tie_to_caller) ::waitpid(pid, nullptr, 0);
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    // The parent has closed its write end, so a host that dies early, or an exec that fails,
    // closes the pipe: poll wakes, read returns 0 and the failure shows without the full wait.
    // Only the byte '1' counts as ready.
    bool ok = ::poll(&p, 1, 20000) == 1 && ::read(ready[0], &byte, 1) == 1 && byte == '1';
    ::close(ready[0]);
    if (!ok) {
        std::string why = LastLogLine(dir);
        return Fail(error, "the host did not start" + (why.empty() ? std::string() : ": " + why));
    }
    return true;
}

// Succeeds only when the host has really left, not merely when it has been asked to, so a caller
// may start the machine again afterwards.
bool StopHost(const fs::path& dir_in, uint32_t grace_ms, std::string* error, uint32_t* killed) {
    fs::path dir = fs::absolute(dir_in).lexically_normal();
    auto c = Connect(dir, error);
    if (!c) return false;
    auto reply = c->Call<proto::Shutdown>({grace_ms});
    // Zero also when the call brought no reply; the wait below still decides whether the stop
    // succeeded.
    if (killed) *killed = reply ? reply->killed : 0;
    c.reset();
    // The host holds run/host.lock until it has left.
    int fd = ::open((dir / "run" / "host.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    // Getting the lock without blocking proves that the host has let go of it. The host has 10
    // seconds for this after the shutdown call returns.
    bool gone = PollUntil([&] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, 10000);
    ::close(fd);
    if (!gone) return Fail(error, "the host of " + dir.string() + " did not stop");
    // A host started tied to us is our child: collect it.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return true;
}

// Returns the new process's pid without waiting for it to end; WaitProcess takes that pid over a
// connection of its own.
std::optional<uint32_t> Run(const fs::path& dir, const std::string& command_line, uint32_t show, std::string* error) {
    auto c = Connect(dir, error);
    if (!c) return std::nullopt;
    proto::CreateProcess::Request r;
    r.command_line = command_line;  // no host_path: the host finds the program
    r.show = show;
    r.want_handles = false;
    // Passes on the caller's whole environment, including the WINSIM_ variables that StartHost
    // filters out.
    for (char** e = environ; *e; ++e) r.environment.emplace_back(*e);
    auto reply = c->Call<proto::CreateProcess>(r);
    if (!reply) {
        Fail(error, "lost the host");
        return std::nullopt;
    }
    if (reply->error) {
        Fail(error, reply->error == 2 ? "cannot find the program of '" + command_line + "'"
                                      : "cannot start '" + command_line + "' (error " + std::to_string(reply->error) + ")");
        return std::nullopt;
    }
    return reply->pid;
}

std::optional<ExitStatus> WaitProcess(const fs::path& dir, uint32_t pid, uint32_t timeout_ms, std::string* error) {
    auto c = Connect(dir, error);
    if (!c) return std::nullopt;
    auto reply = c->Call<proto::WaitProcess>({pid, timeout_ms});
    if (!reply) {
        Fail(error, "lost the host");
        return std::nullopt;
    }
    if (reply->error) {
        Fail(error, "no process " + std::to_string(pid) + " on the machine");
        return std::nullopt;
    }
    // The ended flag travels with the exit code, so test it before relying on the code.
    return ExitStatus{reply->ended, reply->exit_code};
}

// An empty optional means that no list could be had, which is different from an empty list.
std::optional<std::vector<proto::ProcessEntry>> Processes(const fs::path& dir, std::string* error) {
    auto c = Connect(dir, error);
    if (!c) return std::nullopt;
    auto reply = c->Call<proto::ListProcesses>({0});
    if (!reply) return std::nullopt;
    return reply->processes;
}

bool Kill(const fs::path& dir, uint32_t pid, std::string* error) {
    auto c = Connect(dir, error);
    if (!c) return false;
    auto reply = c->Call<proto::KillProcess>({pid, 1});
    if (!reply) return Fail(error, "lost the host");
    if (reply->error) return Fail(error, "no process " + std::to_string(pid) + " on the machine");
    return true;
}

std::optional<proto::Status::Reply> Status(const fs::path& dir, std::string* error) {
    auto c = Connect(dir, error);
    if (!c) return std::nullopt;
    return c->Call<proto::Status>({});
}

// Works without a running host, because the change goes straight into the clock page; the hosts
// are told afterwards. The value matters only for Scale and Advance.
bool ChangeClock(const fs::path& dir_in, ClockAction action, double value, std::string* error) {
    fs::path dir = fs::absolute(dir_in).lexically_normal();
    std::string load_error;
    auto config = MachineConfig::Load(dir, &load_error);
    if (!config) return Fail(error, load_error);
    if (action == ClockAction::Scale && value <= 0) return Fail(error, "the time scale must be positive");
    if (action == ClockAction::Advance && value < 0) return Fail(error, "the clock only goes forward");
    std::error_code ec;
    fs::create_directories(dir / "run", ec);
    auto clock = clock::Clock::Open(clock::PagePath(dir, config->network), config->time_scale, error);
    if (!clock) return false;
    switch (action) {
        case ClockAction::Scale: clock->SetScale(value); break;
        case ClockAction::Stop: clock->Stop(); break;
        case ClockAction::Start: clock->Start(); break;
        // The cast drops any fraction, so 2.9 advances the clock by 2.
        case ClockAction::Advance: clock->Advance(static_cast<int64_t>(value)); break;
    }
    // Every host on this clock re-reads it now and wakes what became due.
    std::vector<fs::path> hosts{dir};
    if (!config->network.empty()) {
        // The network's list already contains this machine, because CreateMachine entered it
        // there, so keeping dir as well would notify its host twice.
        hosts.clear();
        for (const auto& m : NetworkMachines(config->network)) hosts.push_back(m.folder);
    }
    // Hosts that are not running are passed over, and a failed notice does not change the result,
    // since the clock itself has already been changed.
    for (const auto& h : hosts)
        if (auto c = Connect(h, nullptr)) c->Call<proto::ClockChanged>({});
    return true;
}

}  // namespace winsim::control
