/*
 * Creates simulated machines in temporary folders, runs their host process and turns failures of
 * the control layer into exceptions. The constructor creates the machine on disk, reads its
 * configuration back and may start the host; programs, processes and the clock are then handled
 * through control calls on the machine's folder. Attach makes one machine the current one for this
 * process, which is process-wide state, and Detach undoes that. A Network keeps several machines
 * under one root folder and stops them before it deletes that folder.
 */
#include "winsim/testlib.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

#include "winsim/proto/clock_page.h"
#include "winsim/internal/control.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/rpc.h"

namespace winsim::testing {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Throw(const std::string& what) { throw std::runtime_error("winsim test library: " + what); }

fs::path MakeTempFolder(const char* prefix) {
    // Short paths under /tmp: the host's socket path must fit a sockaddr_un.
    std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in the string itself, so templ holds the real path
    // afterwards.
    if (!::mkdtemp(templ.data())) Throw("cannot make a temporary folder");
    return templ;
}

// Drops the first three characters, the drive and its backslash, and turns the slashes:
// "C:\WINDOWS\SYSTEM" becomes "WINDOWS/SYSTEM". Anything shorter than three characters gives an
// empty path, which means the root of the drive folder.
std::string ToLinuxRelative(std::string_view windows_path) {
    std::string rel(windows_path.size() >= 3 ? windows_path.substr(3) : std::string_view());
    for (auto& c : rel)
        if (c == '\\') c = '/';
    return rel;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a time-out of zero,
// and once more after the last sleep. A slow condition can overrun the time-out, as it is not
// interrupted.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(2ms);
    }
}

// The machine's folder is a child of the fresh temporary folder, which is why the destructor
// removes the parent of dir_. The empty string means no network folder.
Machine::Machine(MachineOptions options) : Machine(MakeTempFolder("winsim") / options.name, true, options, "") {}

Machine::Machine(fs::path dir, bool owns_folder, MachineOptions o, std::string network)
    : dir_(std::move(dir)), owns_folder_(owns_folder) {
    control::CreateOptions c;
    c.name = o.name;
    c.edition = o.edition;
    c.codepage = o.codepage;
    c.addresses = o.addresses;
    c.user = o.user;
    c.admin = o.admin;
    c.network = std::move(network);
    c.time_scale = o.time_scale;
    c.taskbar = o.taskbar;
    c.service_pack = o.service_pack;
    c.x64 = o.x64;
    c.elevated = o.elevated;
    std::string error;
    if (!control::CreateMachine(dir_, c, &error)) Throw(error);
    // The configuration is read back from the folder, so config_ holds what was stored and not
    // merely what was asked for. Code page, edition and network are taken from it later.
    auto config = MachineConfig::Load(dir_, &error);
    if (!config) Throw(error);
    config_ = *config;
    if (o.start) Start();
}

// Order matters: the process lets go of the machine first, then the host is stopped with a grace
// of 1000 ms, and only then does the folder go. Errors are dropped here, since a destructor must
// not throw.
Machine::~Machine() {
    if (attached_) Detach();
    if (Running()) control::StopHost(dir_, 1000, nullptr);
    // A machine of a Network does not own its folder; the network deletes the whole tree.
    if (owns_folder_) {
        std::error_code ec;
        fs::remove_all(dir_.parent_path(), ec);
    }
}

std::string Machine::SystemDirectory() const { return winsim::SystemDirectory(config_.edition); }
std::string Machine::WindowsDirectory() const { return winsim::WindowsDirectory(config_.edition); }

fs::path Machine::HostPath(std::string_view windows_path) const {
    // The path must be absolute with a drive, as the drive part is cut off unread; whatever the
    // letter, the result lies in the machine's one drive folder.
    return MachinePaths{dir_}.Drive() / ToLinuxRelative(windows_path);
}

void Machine::Start() {
    std::string error;
    if (!control::StartHost(dir_, true, &error)) Throw(error);
}

// Returns the count of killed processes that StopHost reports; a failure to stop throws instead.
uint32_t Machine::Stop(uint32_t grace_ms) {
    std::string error;
    uint32_t killed = 0;
    if (!control::StopHost(dir_, grace_ms, &error, &killed)) Throw(error);
    return killed;
}

bool Machine::Running() const { return control::HostRunning(dir_); }

// Ends the host abruptly with SIGKILL, so it gets no chance to clean up, unlike with Stop. The
// process id comes from the host's own status, so that must be readable first.
void Machine::KillHost() {
    std::string error;
    auto status = control::Status(dir_, &error);
    if (!status) Throw(error);
    pid_t pid = static_cast<pid_t>(status->host_pid);
    if (::kill(pid, SIGKILL) != 0) Throw("cannot kill the host of " + dir_.string());
    // The host may be this process's child: reap it, or wait until it is gone.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // A killed child stays a zombie, for which kill(pid, 0) still succeeds, until waitpid reaps
    // it. If the host is not a child, waitpid gives -1 and the kill test alone decides. The loop
    // ends once neither call finds the process.
    while (::waitpid(pid, nullptr, WNOHANG) == 0 || ::kill(pid, 0) == 0) {
        if (std::chrono::steady_clock::now() > deadline) Throw("the host of " + dir_.string() + " does not end");
        std::this_thread::sleep_for(5ms);
    }
}

void Machine::Install(const fs::path& file, std::string_view windows_folder) {
    // The temporary string from SystemDirectory lives until the end of this full expression, so
    // the view of it is valid while HostPath runs; it must not be kept in a variable.
    fs::path folder = HostPath(windows_folder.empty() ? std::string_view(SystemDirectory()) : windows_folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Reuses ec, so a folder that could not be made shows up as the failure of this copy. A file
    // of the same name is replaced.
    fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) Throw("cannot install " + file.string() + ": " + ec.message());
}

void Machine::InstallProgram(std::string_view windows_name) {
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    if (!bin || !*bin) Throw("ZQR4W_BIN_DIR is not set");
    // No folder is given, so the program goes to the system directory under its own file name.
    Install(fs::path(bin) / std::string(windows_name));
}

uint32_t Machine::Run(std::string_view command_line, uint32_t show) {
    std::string error;
    auto pid = control::Run(dir_, std::string(command_line), show, &error);
    if (!pid) Throw(error);
    return *pid;
}

// Three outcomes: the exit code when the process has ended, an empty value when the time-out
// passes first, and an exception when the wait itself fails.
std::optional<uint32_t> Machine::WaitExit(uint32_t pid, std::chrono::milliseconds timeout) {
    std::string error;
    auto status = control::WaitProcess(dir_, pid, static_cast<uint32_t>(timeout.count()), &error);
    if (!status) Throw(error);
    if (!status->ended) return std::nullopt;
    return status->exit_code;
}

uint32_t Machine::RunAndWait(std::string_view command_line, std::chrono::milliseconds timeout, uint32_t show) {
    uint32_t pid = Run(command_line, show);
    auto code = WaitExit(pid, timeout);
    // The program is not killed on a time-out; it runs on until Kill, Stop or its own end.
    if (!code) Throw("'" + std::string(command_line) + "' still runs after the time-out");
    return *code;
}

std::vector<proto::ProcessEntry> Machine::Processes() const {
    std::string error;
    auto list = control::Processes(dir_, &error);
    if (!list) Throw(error);
    return *list;
}

bool Machine::IsRunning(uint32_t pid) const {
    // Asks for a new process list on each call, so the answer holds only for that moment, and a
    // failed query throws instead of giving false.
    for (const auto& p : Processes())
        if (p.pid == pid) return true;
    return false;
}

uint32_t Machine::PendingWaits() const {
    std::string error;
    auto status = control::Status(dir_, &error);
    if (!status) Throw(error);
    return status->waits;
}

void Machine::Kill(uint32_t pid) {
    std::string error;
    if (!control::Kill(dir_, pid, &error)) Throw(error);
}

void Machine::StopClock() {
    std::string error;
    if (!control::ChangeClock(dir_, control::ClockAction::Stop, 0, &error)) Throw(error);
}

void Machine::StartClock() {
    std::string error;
    if (!control::ChangeClock(dir_, control::ClockAction::Start, 0, &error)) Throw(error);
}

void Machine::AdvanceClock(std::chrono::milliseconds by) {
    std::string error;
    // Milliseconds of machine time, passed as a double because the same parameter carries the
    // factor in SetTimeScale.
    if (!control::ChangeClock(dir_, control::ClockAction::Advance, static_cast<double>(by.count()), &error)) Throw(error);
}

void Machine::SetTimeScale(double scale) {
    std::string error;
    if (!control::ChangeClock(dir_, control::ClockAction::Scale, scale, &error)) Throw(error);
}

int64_t Machine::MachineTimeMs() const {
    // Reads the clock page directly instead of asking through control, opening it afresh for each
    // call.
    auto clock = winsim::clock::Clock::Open(winsim::clock::PagePath(dir_, config_.network), config_.time_scale, nullptr);
    if (!clock) Throw("cannot read the clock of " + dir_.string());
    return clock->NowMs();
}

// Points this process's simulated calls at the machine. The host connections are reset after the
// switch, so that none made for the previous machine is used again.
void Machine::Attach() {
    // A server this process made on another machine listens on that machine's addresses.
    static std::filesystem::path lastAttached;
    // lastAttached is shared by every Machine object and outlives Detach. Attaching to the same
    // machine again therefore keeps the RPC server, while a different folder resets it.
    if (!lastAttached.empty() && lastAttached != dir_) rpc::ResetServerForTesting();
    lastAttached = dir_;
    SetCurrentMachineDirForTesting(dir_);
    hostlink::ResetConnections();
    attached_ = true;
}

void Machine::Detach() {
    // An empty folder means no current machine; lastAttached stays as it is, for the comparison in
    // the next Attach.
    SetCurrentMachineDirForTesting({});
    hostlink::ResetConnections();
    attached_ = false;
}

Network::Network() : root_(MakeTempFolder("winsim-net")), dir_(root_ / "net") {
    std::error_code ec;
    fs::create_directories(dir_, ec);
}

Network::~Network() {
    // Destroys the machines, and so stops their hosts, while their folders still exist; after that
    // the root can be removed.
    machines_.clear();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

Machine& Network::Add(MachineOptions options) {
    fs::path dir = root_ / options.name;
    // The machine's name is its folder name beside "net", so names within one network must differ.
    // The vector holds pointers, so the reference returned stays valid when later machines are
    // added, until the network is destroyed.
    machines_.push_back(std::unique_ptr<Machine>(new Machine(dir, false, options, dir_.string())));
    return *machines_.back();
}

}  // namespace winsim::testing
