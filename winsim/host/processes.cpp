// The machine's processes and threads: the session's first request, starting programs,
// exit codes, termination, the process list, and the control requests of the `winsim`
// command (wait, kill, shutdown, status).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>

#include "host.h"
#include "winsim/api/error.h"
#include "winsim/common/ini_text.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/process.h"

// Request handlers keep the host's records of processes and threads in step with the real Linux
// processes behind them. A program enters through Spawn, which forks, executes and records it, or
// through a Hello from a process the host did not start; later requests find it by pid or by a
// handle in the caller's table. Terminate and shutdown only send signals, and the callbacks run at
// a process's end then store its exit code and move a shutdown forward. Requests that cannot be
// answered yet keep a Deferred reply: start gates, waits and shutdowns. EndedCodes and Stopping
// hold the state shared between handlers and callbacks.
extern char** environ;

namespace winsim::host {
namespace {

// Reported while a process or thread has not ended; a program that really exits with 259 looks the
// same to the caller.
constexpr uint32_t kStillActive = 259;
constexpr uint32_t kCreateSuspended = 0x00000004;
constexpr uint32_t kCreateNewProcessGroup = 0x00000200;

// Control clients have no thread of their own, so their waiters share this single placeholder,
// made on first use.
std::shared_ptr<Thread> ControlThread() {
    static auto t = std::make_shared<Thread>();
    return t;
}

// Exit codes of processes that ended, for control clients that wait after the fact.
std::map<uint32_t, uint32_t>& EndedCodes() {
    static std::map<uint32_t, uint32_t> codes;
    return codes;
}

// Keeps at most 1024 codes. The map is ordered by pid, so the entry dropped is the one with the
// lowest pid.
OnProcessEnd remember_code([](Process& p) {
    auto& codes = EndedCodes();
    codes[p.pid] = p.exit_code;
    while (codes.size() > 1024) codes.erase(codes.begin());
});

// Compares the folders themselves, so two spellings of one path, or a symbolic link to it, match.
// An error, such as a folder that does not exist, counts as different.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

// A client is accepted only if it speaks this protocol version, names this host's machine folder
// and, as a program's thread, gives the pid its socket peer really has. The refusal is sent before
// reading is shut down, so the client still learns why.
RegisterHandler<proto::Hello> hello([](Call& call, proto::Hello::Request& r) {
    Host& host = call.host();
    Client& c = call.client();
    if (r.version != proto::kProtocolVersion || !SameFolder(r.machine, host.MachineDir()) ||
        (r.kind == proto::ClientKind::Thread && r.pid != c.peer_pid)) {
        call.Reply<proto::Hello>({ERROR_ACCESS_DENIED, static_cast<uint32_t>(::getpid())});
        c.closing = true;
        ::shutdown(c.fd, SHUT_RD);  // nothing more is read; the loop closes it
        return;
    }
    c.kind = r.kind;
    c.registered = true;
    if (r.kind == proto::ClientKind::Thread) {
        auto p = host.FindProcess(r.pid);
        if (!p) {
            // A process the host did not start (a test attached to the machine): its pidfd
            // tells when it ends.
            int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, r.pid, 0));
            p = host.AddProcess(r.pid, 0, r.program, r.command_line, false, pidfd);
        }
        // Spawn records the program's module with handle 0, because the address is known only once
        // the program runs; its first Hello fills that in. For a process added just above, the
        // entry is made here: "C:\APPS\A.EXE" gets the name "A.EXE", and a program without a
        // backslash is its own name.
        if (p->modules.empty()) {
            auto slash = p->program.find_last_of('\\');
            p->modules.push_back({r.main_module, slash == std::string::npos ? p->program : p->program.substr(slash + 1), p->program});
        } else if (p->modules[0].handle == 0) {
            p->modules[0].handle = r.main_module;
        }
        auto t = host.FindThread(r.tid);
        // The kernel reuses thread ids, so a record found under this tid may belong to another
        // process; it counts only if its process is this one.
        if (!t || t->process.lock() != p) t = host.AddThread(p, r.tid);
        c.process = p;
        c.thread = t;
    }
    call.Reply<proto::Hello>({0, static_cast<uint32_t>(::getpid())});
});

RegisterHandler<proto::Echo> echo([](Call& call, proto::Echo::Request& r) {
    // The reply is deferred so that the notes, numbered from 0 to notes - 1, are pushed ahead of
    // it.
    Deferred later = call.Defer();
    for (uint32_t i = 0; i < r.notes; ++i) call.host().Push(call.client().id, proto::EchoNote{i});
    later.Reply<proto::Echo>({r.value});
});

// ------------------------------------------------------------------------------- starting

struct SpawnResult {
    // Nonzero means no program was started; process and thread are then null.
    uint32_t error = 0;
    std::shared_ptr<Process> process;
    std::shared_ptr<Thread> thread;
};

// Starts r.host_path as a child and records its process, main thread and first module. It returns
// only after the child's exec has succeeded or failed, so a bad program is reported as an error
// and leaves no record. A null parent gives parent pid 0 and no inherited handles.
SpawnResult Spawn(Host& host, const proto::CreateProcess::Request& r, Process* parent) {
    // Everything the child needs is built before fork: the child only calls async-safe code.
    std::vector<std::string> args = SplitCommandLine(r.command_line);
    // An empty command line still needs one element, since args[0] is overwritten next and execve
    // takes it as the path to run. The command line as given travels in the environment instead.
    if (args.empty()) args.emplace_back();
    args[0] = r.host_path;
    std::vector<std::string> env;
    // WINSIM_ entries are dropped from either source, so the child sees this start's values,
    // WINSIM_FLAGS for one, and not those its starter was given.
    auto keep = [&](const std::string& e) {
        if (e.rfind("WINSIM_", 0) != 0) env.push_back(e);
    };
    // An empty list stands for the host's own environment, not for an environment without
    // variables.
    if (!r.environment.empty()) {
        for (const auto& e : r.environment) keep(e);
    } else {
        for (char** e = environ; *e; ++e) keep(*e);
    }
    env.push_back(std::string(kEnvMachine) + "=" + host.MachineDir().string());
    env.push_back(std::string(kEnvCommandLine) + "=" + r.command_line);
    env.push_back(std::string(kEnvShowWindow) + "=" + std::to_string(r.show));
    env.push_back(std::string(kEnvCurrentDir) + "=" + r.current_directory);
    env.push_back(std::string(kEnvProgram) + "=" + r.program);
    env.push_back("WINSIM_FLAGS=" + std::to_string(r.creation_flags));
    // These pointers refer into args and env, so neither vector may change from here until execve.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string drive = MachinePaths{host.MachineDir()}.Drive().string();

    // The pipe tells whether exec worked. Its write end is close-on-exec: a successful exec closes
    // it and the parent reads end of file, while a failed one writes errno first. The parent must
    // close its own copy of the write end before reading, or end of file would never come.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {ERROR_NOT_ENOUGH_MEMORY};
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return {ERROR_NOT_ENOUGH_MEMORY};
    }
    if (pid == 0) {
        // Blocked and ignored signals survive both fork and exec, so the host's settings are
        // undone before the new program takes over.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // A machine's processes do not outlive its host.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (r.creation_flags & kCreateNewProcessGroup) ::setpgid(0, 0);
        // A failure is ignored: the child then keeps the host's working directory, and the Windows
        // current directory is passed in the environment anyway.
        if (::chdir(drive.c_str()) != 0) {
        }
        ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        ::fcntl(report[1], F_SETFD, FD_CLOEXEC);
        ::execve(argv[0], argv.data(), envp.data());
        int e = errno;
        [[maybe_unused]] ssize_t n = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int child_errno = 0;
    ssize_t got = ::read(report[0], &child_errno, sizeof child_errno);
    ::close(report[0]);
    // A whole errno arrived, so exec failed and the child exits with 127. It is reaped here
    // because no Process record was made for it.
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        ::waitpid(pid, nullptr, 0);
        // ENOENT and EACCES have their own Windows errors; any other failure, such as ENOEXEC for
        // a file that is no executable, becomes a bad format.
        return {child_errno == ENOENT ? static_cast<uint32_t>(ERROR_FILE_NOT_FOUND)
                : child_errno == EACCES ? static_cast<uint32_t>(ERROR_ACCESS_DENIED)
                                        : static_cast<uint32_t>(ERROR_BAD_EXE_FORMAT)};
    }
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto p = host.AddProcess(static_cast<uint32_t>(pid), parent ? parent->pid : 0, r.program, r.command_line, true, pidfd);
    auto slash = r.program.find_last_of('\\');
    p->modules.push_back({0, slash == std::string::npos ? r.program : r.program.substr(slash + 1), r.program});
    auto t = host.AddThread(p, static_cast<uint32_t>(pid));  // the main thread's id is the pid
    // The Linux process is already running at this point; suspended only means that its StartGate
    // requests are held until ResumeProcess.
    p->suspended = (r.creation_flags & kCreateSuspended) != 0;
    // Inherited handles keep their numeric value, since the parent may pass that number to the
    // child. Raising next_handle to at least the parent's keeps new handles off those values: with
    // the parent at 40 and the child at 4, the child goes on from 40.
    if (parent && r.inherit_handles) {
        for (const auto& [value, slot] : parent->handles)
            if (slot.inherit) p->handles[value] = slot;
        p->next_handle = std::max(p->next_handle, parent->next_handle);
    }
    return {0, p, t};
}

RegisterHandler<proto::CreateProcess> create_process([](Call& call, proto::CreateProcess::Request& r) {
    if (r.host_path.empty()) {
        // A control client names the program by its command line only: find it here.
        uint32_t error = 0;
        auto program = ResolveProgram(nullptr, r.command_line, &error);
        if (!program) return call.Reply<proto::CreateProcess>({error ? error : static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), 0, 0, 0, 0});
        r.host_path = program->host_path.string();
        r.program = program->program;
        if (r.current_directory.empty()) r.current_directory = WindowsDirectory(call.host().Config().edition);
    }
    SpawnResult s = Spawn(call.host(), r, call.process());
    if (s.error) return call.Reply<proto::CreateProcess>({s.error, 0, 0, 0, 0});
    uint32_t ph = 0, th = 0;
    // Handles go into the caller's table, so a control client, which has no process, gets 0 for
    // both and works with the pid.
    if (call.process() && r.want_handles) {
        ph = call.process()->AddHandle(s.process, false);
        th = call.process()->AddHandle(s.thread, false);
    }
    call.Reply<proto::CreateProcess>({0, s.process->pid, s.thread->tid, ph, th});
});

// Only records the code; the process is not marked ended, so GetExitCode still answers 259. After
// Terminate the announcement is ignored and the terminator's code stands.
RegisterHandler<proto::ProcessExiting> process_exiting([](Call& call, proto::ProcessExiting::Request& r) {
    if (Process* p = call.process()) {
        if (!p->terminating) {
            p->exit_announced = true;
            p->exit_code = r.exit_code;
        }
    }
});

RegisterHandler<proto::OpenProcess> open_process([](Call& call, proto::OpenProcess::Request& r) {
    auto p = call.host().FindProcess(r.pid);
    if (!call.process() || !p) return call.Reply<proto::OpenProcess>({ERROR_INVALID_PARAMETER, 0});
    call.Reply<proto::OpenProcess>({0, call.process()->AddHandle(p, r.inherit)});
});

RegisterHandler<proto::GetExitCode> get_exit_code([](Call& call, proto::GetExitCode::Request& r) {
    ObjectPtr o = call.process() ? call.process()->FindHandle(r.handle) : nullptr;
    if (auto p = std::dynamic_pointer_cast<Process>(o))
        return call.Reply<proto::GetExitCode>({0, p->ended ? p->exit_code : kStillActive});
    if (auto t = std::dynamic_pointer_cast<Thread>(o))
        return call.Reply<proto::GetExitCode>({0, t->ended ? t->exit_code : kStillActive});
    call.Reply<proto::GetExitCode>({ERROR_INVALID_HANDLE, 0});
});

// The code is stored before the signal because SIGKILL leaves the process no chance to report one,
// and terminating stops a ProcessExiting already on its way from replacing it.
void Terminate(Process& p, uint32_t code) {
    if (p.ended) return;
    p.terminating = true;
    p.exit_announced = true;
    p.exit_code = code;
    ::kill(static_cast<pid_t>(p.pid), SIGKILL);
}

RegisterHandler<proto::TerminateProcess> terminate_process([](Call& call, proto::TerminateProcess::Request& r) {
    auto p = HandleAs<Process>(call, r.handle);
    if (!p) return call.Reply<proto::TerminateProcess>({ERROR_INVALID_HANDLE});
    if (p->ended) return call.Reply<proto::TerminateProcess>({ERROR_ACCESS_DENIED});
    Terminate(*p, r.exit_code);
});

RegisterHandler<proto::ThreadCreated> thread_created([](Call& call, proto::ThreadCreated::Request& r) {
    Process* p = call.process();
    if (!p) return call.Reply<proto::ThreadCreated>({ERROR_ACCESS_DENIED, 0});
    auto self = std::static_pointer_cast<Process>(p->shared_from_this());
    auto t = call.host().FindThread(r.tid);
    // The new thread's Hello and this request can come in either order: whichever is first adds
    // the record and the other finds it.
    if (!t || t->process.lock() != self) t = call.host().AddThread(self, r.tid);
    call.Reply<proto::ThreadCreated>({0, p->AddHandle(t, r.inherit)});
});

RegisterHandler<proto::ThreadExiting> thread_exiting([](Call& call, proto::ThreadExiting::Request& r) {
    if (Thread* t = call.thread(); t && !t->ended) {
        t->exit_announced = true;
        t->exit_code = r.exit_code;
    }
});

RegisterHandler<proto::TerminateThread> terminate_thread([](Call& call, proto::TerminateThread::Request& r) {
    auto t = HandleAs<Thread>(call, r.handle);
    if (!t) return call.Reply<proto::TerminateThread>({ERROR_INVALID_HANDLE});
    if (!t->ended) {
        t->exit_announced = true;
        t->exit_code = r.exit_code;
        call.host().EndThread(t, r.exit_code);
    }
});

RegisterHandler<proto::ListProcesses> list_processes([](Call& call, proto::ListProcesses::Request& r) {
    proto::ListProcesses::Reply reply;
    for (auto& p : call.host().RunningProcesses()) {
        // A pid of 0 lists every running process.
        if (r.pid && p->pid != r.pid) continue;
        uint32_t live = 0;
        for (auto& t : p->threads) live += t->ended ? 0 : 1;
        reply.processes.push_back({p->pid, p->parent, p->program, p->command_line, live, p->modules});
    }
    call.Reply<proto::ListProcesses>(reply);
});

RegisterHandler<proto::SetModules> set_modules([](Call& call, proto::SetModules::Request& r) {
    Process* p = call.process();
    if (!p) return;
    std::vector<proto::ModuleEntry> modules;
    // The first entry is the program itself, with the handle its Hello gave, and is kept.
    // Everything after it is replaced, so the request has to carry the full list of the other
    // modules.
    if (!p->modules.empty()) modules.push_back(p->modules.front());
    for (auto& m : r.modules) modules.push_back(std::move(m));
    p->modules = std::move(modules);
});

RegisterHandler<proto::StartGate> start_gate([](Call& call, proto::StartGate::Request&) {
    Process* p = call.process();
    // The reply is parked and the program waits at its gate until ResumeProcess answers it.
    if (p && p->suspended) p->start_gates.push_back(call.Defer());
});

RegisterHandler<proto::ResumeProcess> resume_process([](Call& call, proto::ResumeProcess::Request& r) {
    auto t = HandleAs<Thread>(call, r.thread_handle);
    if (!t) return call.Reply<proto::ResumeProcess>({ERROR_INVALID_HANDLE, 0});
    auto p = t->process.lock();
    // Only the main thread, whose tid equals the pid, opens the gate. Another thread, or a process
    // already resumed, is no error: the second value is then 0 instead of 1.
    if (!p || !p->suspended || t->tid != p->pid) return call.Reply<proto::ResumeProcess>({0, 0});
    // Cleared before the gates are answered, so a StartGate that arrives after the resume is not
    // parked.
    p->suspended = false;
    for (auto& gate : p->start_gates) gate.Reply<proto::StartGate>({});
    p->start_gates.clear();
    call.Reply<proto::ResumeProcess>({0, 1});
});

// -------------------------------------------------------------------------------- control

RegisterHandler<proto::WaitProcess> wait_process([](Call& call, proto::WaitProcess::Request& r) {
    Host& host = call.host();
    auto p = host.FindProcess(r.pid);
    if (!p) {
        // The process may have ended before the client asked; its remembered code is answered at
        // once. A pid found in neither place is an invalid parameter.
        auto it = EndedCodes().find(r.pid);
        if (it == EndedCodes().end()) return call.Reply<proto::WaitProcess>({ERROR_INVALID_PARAMETER, false, 0});
        return call.Reply<proto::WaitProcess>({0, true, it->second});
    }
    Deferred later = call.Defer();
    // Shared because the deadline's id is known only after the done callback has been built; 0
    // means there is no deadline to cancel.
    auto answered = std::make_shared<uint64_t>(0);  // the real-time deadline, while pending
    Waiter w;
    w.client = call.client().id;
    w.thread = ControlThread();
    w.objects.push_back(p);
    w.done = [later, p, answered](uint32_t) {
        if (*answered) TheHost().CancelDeadline(*answered);
        later.Reply<proto::WaitProcess>({0, true, p->exit_code});
    };
    if (r.timeout_ms != proto::kInfinite) {
        uint64_t client = call.client().id;
        *answered = host.AddRealDeadline(clock::RealNowNs() + int64_t{r.timeout_ms} * 1000000, [later, client] {
            TheHost().DropWaitersOf(client);
            later.Reply<proto::WaitProcess>({0, false, kStillActive});
        });
    }
    // The wait itself has no limit, because the timeout runs on real time while the machine's
    // clock can be scaled or stopped. The deadline is set first so that the callback can already
    // find its id.
    host.Wait(std::move(w), proto::kInfinite);
});

RegisterHandler<proto::KillProcess> kill_process([](Call& call, proto::KillProcess::Request& r) {
    auto p = call.host().FindProcess(r.pid);
    if (!p) return call.Reply<proto::KillProcess>({ERROR_INVALID_PARAMETER});
    Terminate(*p, r.exit_code);
});

RegisterHandler<proto::Status> status([](Call& call, proto::Status::Request&) {
    Host& host = call.host();
    clock::State s = host.TheClock().Read();
    call.Reply<proto::Status>({static_cast<uint32_t>(::getpid()), static_cast<uint32_t>(host.RunningProcesses().size()),
                               static_cast<uint32_t>(host.ClientCount()), static_cast<uint32_t>(host.ObjectCount()),
                               static_cast<uint64_t>(s.MachineAt(clock::RealNowNs()) / 1000000), s.scale, s.stopped,
                               static_cast<uint32_t>(host.WaiterCount())});
});

RegisterHandler<proto::ClockChanged> clock_changed([](Call& call, proto::ClockChanged::Request&) {
    // The loop reads the page on every turn; answering is all there is to do.
    call.host().ClockChanged();
});

struct ShutdownState {
    bool active = false;
    // Each client that asked for the shutdown; all are answered together at its end.
    std::vector<Deferred> replies;
    // Children still running when the grace time was over, not those that ended on SIGTERM.
    uint32_t killed = 0;
};
ShutdownState& Stopping() {
    static ShutdownState s;
    return s;
}

// Called after the signals go out, at each process end and after the grace time; it does nothing
// until no child is left. Processes that merely attached do not hold it up. The replies go out
// before Quit ends the host's loop.
void FinishShutdownIfDone() {
    auto& s = Stopping();
    if (!s.active) return;
    for (auto& p : TheHost().RunningProcesses())
        if (p->child) return;
    for (auto& d : s.replies) d.Reply<proto::Shutdown>({s.killed});
    s.replies.clear();
    TheHost().Quit();
}

OnProcessEnd shutdown_progress([](Process&) { FinishShutdownIfDone(); });

RegisterHandler<proto::Shutdown> shutdown([](Call& call, proto::Shutdown::Request& r) {
    call.host().BeginShutdown(r.grace_ms, call.Defer());
});

}  // namespace

void Host::BeginShutdown(uint32_t grace_ms, Deferred reply_to) {
    auto& s = Stopping();
    if (reply_to.valid()) s.replies.push_back(reply_to);
    // Only the first request sends SIGTERM and sets the grace time; a later one just adds its
    // reply to the list.
    if (!s.active) {
        s.active = true;
        // An orderly end first: the run-time turns SIGTERM into ExitProcess(0), so the
        // libraries get their detach; what still runs after the grace time is killed.
        for (auto& p : RunningProcesses())
            if (p->child) ::kill(static_cast<pid_t>(p->pid), SIGTERM);
        AddRealDeadline(clock::RealNowNs() + int64_t{grace_ms} * 1000000, [] {
            for (auto& p : TheHost().RunningProcesses()) {
                if (!p->child) continue;
                ++Stopping().killed;
                ::kill(static_cast<pid_t>(p->pid), SIGKILL);
            }
            FinishShutdownIfDone();
        });
    }
    // With no child running there will be no process end to wait for, so the shutdown finishes
    // here.
    FinishShutdownIfDone();
}

void Host::StartBootList() {
    // machine.ini's [boot] section: run1=, run2=, ... Windows command lines started in that
    // order once the host serves (the print spooler is started this way). On NT the service
    // manager's start of the automatic services comes first.
    std::vector<std::string> lines = services::BootPrograms(*this);
    if (auto ini = IniText::Read(dir_ / "machine.ini")) {
        // Reading stops at the first missing number: with run1, run2 and run4, the last is never
        // started.
        for (int i = 1;; ++i) {
            auto line = ini->Get("boot", "run" + std::to_string(i));
            if (!line) break;
            lines.push_back(*line);
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        uint32_t error = 0;
        auto program = ResolveProgram(nullptr, line, &error);
        if (!program) {
            // The number counts through the whole list, service programs included: with one of
            // those in front, run1 is reported as entry 2. A failed entry does not keep the
            // following ones from starting.
            std::fprintf(stderr, "winsimd: boot entry %zu: cannot find the program of '%s' (error %u)\n", i + 1,
                         line.c_str(), error);
            continue;
        }
        proto::CreateProcess::Request r;
        r.host_path = program->host_path.string();
        r.program = program->program;
        r.command_line = line;
        r.current_directory = WindowsDirectory(config_.edition);
        r.want_handles = false;
        SpawnResult s = Spawn(*this, r, nullptr);
        if (s.error) std::fprintf(stderr, "winsimd: boot entry %zu: cannot start '%s' (error %u)\n", i + 1, line.c_str(), s.error);
    }
}

}  // namespace winsim::host
