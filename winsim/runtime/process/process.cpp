// Processes: CreateProcessA over the host (which starts the program and is its parent),
// the process's own identity (command line, startup information), exit and termination,
// and the orderly end `winsim down` asks for (SIGTERM becomes ExitProcess(0)).
#include <windows.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "winsim/internal/hostlink.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/modules.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/process.h"
#include "winsim/internal/ui_controls.h"

// Starts, identifies and ends processes, with the host doing the work that crosses process
// boundaries. CreateProcessA resolves the program locally, sends the host a complete request and
// turns the returned handles into local ones. A started program reads its command line and show
// command from environment variables, and two constructors prepare its SIGTERM handling and its
// suspended start before main runs. ExitProcess, a process terminating itself and SIGTERM all end
// in LeaveProcess.
extern char** environ;

namespace {

namespace proto = winsim::proto;
using winsim::hostlink::Call;

// The kernel separates the arguments with NUL bytes; they are joined with spaces, and one
// containing a space is put in quotes, so prog and a b become prog "a b".
std::string ReadProcCmdline() {
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string raw;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) raw.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    std::string out;
    std::size_t start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        // With no final NUL, end is npos and substr simply takes the rest.
        std::string arg = raw.substr(start, end - start);
        if (!out.empty()) out += ' ';
        out += arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
        start = end == std::string::npos ? raw.size() : end + 1;
    }
    return out;
}

// GetCommandLineA hands out a pointer that stays valid for the process's life.
char* CommandLineBuffer() {
    // Built once, on the first call, and never freed, so code that runs late in the process can
    // still use the pointer. All callers share this one buffer and see each other's writes to it.
    static std::string* line = [] {
        const char* env = std::getenv(winsim::kEnvCommandLine);
        return new std::string(env && *env ? env : ReadProcCmdline());
    }();
    return line->data();
}

// An unset or empty variable gives 10, the same default CreateProcessA sends.
uint32_t ShowCommand() {
    const char* env = std::getenv(winsim::kEnvShowWindow);
    return env && *env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 10u;
}

// The order matters: libraries detach while the process still works normally, and the host is told
// last. _exit runs no exit handlers and flushes no streams, hence the explicit fflush. The host
// receives the full exit code, while the Unix status keeps only the low eight bits: 256 leaves as
// 0.
[[noreturn]] void LeaveProcess(UINT exit_code, bool detach) {
    winsim::ui::FinishPendingInput();
    if (detach) winsim::DetachAllModules();
    if (auto* c = winsim::hostlink::TryThreadConnection()) c->Call<proto::ProcessExiting>({exit_code});
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exit_code & 0xff));
}

// ---------------------------------------------------------------------- the orderly end

sem_t g_term_semaphore;

// sem_post may be called from a signal handler; the locks and host calls of an orderly exit may
// not, so the watcher thread does that work.
void OnTerm(int) { ::sem_post(&g_term_semaphore); }

void* TermWatcher(void*) {
    // sem_wait also returns nonzero when it is interrupted, so only a zero result means that
    // SIGTERM arrived.
    while (::sem_wait(&g_term_semaphore) != 0) {
    }
    ExitProcess(0);
    return nullptr;
}

// Processes the host started (WINSIM_PROGRAM is set) end in order on SIGTERM: a helper
// thread runs ExitProcess(0), so every library gets its detach.
__attribute__((constructor)) void InstallTermHandler() {
    const char* program = std::getenv(winsim::kEnvProgram);
    // A process started any other way keeps its existing SIGTERM behaviour.
    if (!program || !*program) return;
    ::sem_init(&g_term_semaphore, 0, 0);
    pthread_t t;
    sigset_t all, old;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so signals are blocked before pthread_create and
    // the old mask is restored afterwards. The handler is installed last, when the semaphore it
    // posts to already exists.
    pthread_sigmask(SIG_SETMASK, &all, &old);  // the watcher takes no signals itself
    if (::pthread_create(&t, nullptr, TermWatcher, nullptr) == 0) ::pthread_detach(t);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    struct sigaction sa {};
    sa.sa_handler = OnTerm;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
}

// CREATE_SUSPENDED: nothing of the program runs before its parent's ResumeThread.
__attribute__((constructor)) void WaitIfSuspended() {
    const char* flags = std::getenv("WINSIM_FLAGS");
    if (!flags || !(std::strtoul(flags, nullptr, 10) & CREATE_SUSPENDED) || !winsim::hostlink::OnMachine()) return;
    if (auto* c = winsim::hostlink::TryThreadConnection()) c->Call<proto::StartGate>({});
}

// A block is a run of NUL-terminated strings ended by an empty one: A=1, B=2 and an empty string
// give two entries. A null block passes on this process's own environment.
std::vector<std::string> EnvironmentOf(LPVOID block) {
    std::vector<std::string> env;
    if (block) {
        for (const char* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) env.emplace_back(p);
    } else {
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
    }
    return env;
}

}  // namespace

extern "C" {

BOOL WINAPI CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL inherit_handles, DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                           LPSTARTUPINFOA startup_info, LPPROCESS_INFORMATION info) {
    if (!application_name && !command_line) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // With only an application name, that name also serves as the child's command line.
    std::string line = command_line ? command_line : std::string(application_name);
    uint32_t error = 0;
    auto program = winsim::ResolveProgram(application_name, line, &error);
    if (!program) {
        SetLastError(error);
        return FALSE;
    }
    proto::CreateProcess::Request r;
    if (current_directory) {
        auto full = winsim::FullWindowsPath(current_directory);
        auto host = full ? winsim::ToHostPath(*full) : std::nullopt;
        std::error_code ec;
        // The folder is checked here, before the host is asked, so a bad one fails with
        // ERROR_DIRECTORY and no process is started.
        if (!host || !std::filesystem::is_directory(*host, ec)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        r.current_directory = *full;
    } else {
        r.current_directory = winsim::CurrentDirectory();
    }
    r.host_path = program->host_path.string();
    r.program = program->program;
    r.command_line = line;
    // wShowWindow counts only when the caller set STARTF_USESHOWWINDOW; otherwise its content is
    // ignored.
    r.show = startup_info && (startup_info->dwFlags & STARTF_USESHOWWINDOW) ? startup_info->wShowWindow : 10;
    r.creation_flags = creation_flags;
    r.environment = EnvironmentOf(environment);
    r.inherit_handles = inherit_handles != FALSE;
    auto reply = Call<proto::CreateProcess>(r);
    if (reply.error) {
        SetLastError(reply.error);
        return FALSE;
    }
    HANDLE process = winsim::hostlink::AdoptHostHandle(reply.process_handle, proto::ObjectType::Process);
    HANDLE thread = winsim::hostlink::AdoptHostHandle(reply.thread_handle, proto::ObjectType::Thread);
    if (info) {
        info->hProcess = process;
        info->hThread = thread;
        info->dwProcessId = reply.pid;
        info->dwThreadId = reply.tid;
    } else {
        // A caller that passes no info could never close these handles, so they are closed here.
        // Closing them does not end the new process.
        CloseHandle(process);
        CloseHandle(thread);
    }
    return TRUE;
}

HANDLE WINAPI OpenProcess(DWORD, BOOL inherit, DWORD process_id) {
    auto r = Call<proto::OpenProcess>({process_id, inherit != FALSE});
    if (r.error) {
        SetLastError(r.error);
        return nullptr;
    }
    return winsim::hostlink::AdoptHostHandle(r.handle, proto::ObjectType::Process);
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
    return winsim::hostlink::ExitCodeOf(process, GetCurrentProcess(), exit_code);
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exit_code) {
    // The second test catches a real handle to this process. For a handle GetProcessId cannot
    // resolve it returns 0, which is never our own pid, and the code goes on to the host path.
    if (process == GetCurrentProcess() || GetProcessId(process) == static_cast<DWORD>(::getpid()))
        LeaveProcess(exit_code, false);  // no library detach, as on Windows
    uint32_t h = winsim::hostlink::HostHandleOf(process);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto r = Call<proto::TerminateProcess>({h, exit_code});
    if (r.error) {
        SetLastError(r.error);
        return FALSE;
    }
    return TRUE;
}

void WINAPI ExitProcess(UINT exit_code) { LeaveProcess(exit_code, true); }

HANDLE WINAPI GetCurrentProcess() { return winsim::CurrentProcessPseudoHandle(); }
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// Zero means failure. A handle unknown to the host and a handle to another kind of object, such as
// a thread, give the same ERROR_INVALID_HANDLE.
DWORD WINAPI GetProcessId(HANDLE process) {
    if (process == GetCurrentProcess()) return GetCurrentProcessId();
    uint32_t h = winsim::hostlink::HostHandleOf(process);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto r = Call<proto::ObjectInfo>({h});
    if (r.error || r.type != proto::ObjectType::Process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return r.id;
}

LPSTR WINAPI GetCommandLineA() { return CommandLineBuffer(); }

void WINAPI GetStartupInfoA(LPSTARTUPINFOA si) {
    if (!si) return;
    std::memset(si, 0, sizeof *si);
    si->cb = sizeof *si;
    const char* env = std::getenv(winsim::kEnvShowWindow);
    // The show command is filled in even when the flag below stays clear.
    si->wShowWindow = static_cast<WORD>(ShowCommand());
    // The parent's STARTF_USESHOWWINDOW: a show command other than the default one.
    if (env && *env && ShowCommand() != 10) si->dwFlags |= STARTF_USESHOWWINDOW;
}

// Every program of this platform is built for Windows 4.0.
DWORD WINAPI GetProcessVersion(DWORD process_id) {
    // Zero stands for the calling process. For another id the host is asked only whether it
    // exists; the answer does not change the version returned.
    if (process_id != 0 && process_id != GetCurrentProcessId()) {
        auto r = Call<proto::ListProcesses>({process_id});
        if (r.processes.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return 0x00040000;
}

}  // extern "C"
