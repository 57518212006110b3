// Threads: Linux threads whose thread objects live in the host. A new thread starts only
// once the host knows it (so its end can never precede its object), which also makes
// CREATE_SUSPENDED cheap: the start gate stays shut until ResumeThread.
#include <windows.h>

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "winsim/internal/hostlink.h"

namespace {

namespace proto = winsim::proto;
using winsim::hostlink::Call;

struct StartGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool tid_known = false;
    bool open = false;
    DWORD tid = 0;
};

struct Start {
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
    std::shared_ptr<StartGate> gate;
};

// Gates of threads created suspended, by thread id, until ResumeThread opens them.
std::mutex g_suspended_mutex;
std::map<DWORD, std::shared_ptr<StartGate>>& Suspended() {
    static auto* m = new std::map<DWORD, std::shared_ptr<StartGate>>;
    return *m;
}

[[noreturn]] void EndThisThread(DWORD exit_code) {
    if (winsim::hostlink::OnMachine()) Call<proto::ThreadExiting>({exit_code});
    ::pthread_exit(nullptr);
}

void* ThreadMain(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    auto gate = start->gate;
    {
        std::unique_lock lock(gate->mutex);
        gate->tid = static_cast<DWORD>(::gettid());
        gate->tid_known = true;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->open; });
    }
    auto routine = start->routine;
    auto parameter = start->parameter;
    start.reset();
    gate.reset();
    DWORD code = routine(parameter);
    if (winsim::hostlink::OnMachine()) Call<proto::ThreadExiting>({code});
    return nullptr;
}

void OpenGate(StartGate& gate) {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
    gate.cv.notify_all();
}

}  // namespace

// The stack reserve of a program that names none.
constexpr SIZE_T kDefaultStackReserve = 1024 * 1024;

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stack_size, LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                           DWORD creation_flags, LPDWORD thread_id) {
    if (!routine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The host must be reachable before the thread exists: fail here, not in the thread.
    winsim::hostlink::ThreadConnection();
    auto gate = std::make_shared<StartGate>();
    auto start = std::make_unique<Start>(Start{routine, parameter, gate});
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The size a program asks for is what Windows commits first; the stack can still grow to the
    // program's reserve (1 MB by default), so a small size never gives a smaller stack.
    if (stack_size) ::pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stack_size, kDefaultStackReserve));
    pthread_t t;
    int rc = ::pthread_create(&t, &attr, ThreadMain, start.get());
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    start.release();  // the thread owns it now
    DWORD tid;
    {
        std::unique_lock lock(gate->mutex);
        gate->cv.wait(lock, [&] { return gate->tid_known; });
        tid = gate->tid;
    }
    auto r = Call<proto::ThreadCreated>({tid, sa && sa->bInheritHandle});
    HANDLE h = r.error ? nullptr : winsim::hostlink::AdoptHostHandle(r.handle, proto::ObjectType::Thread);
    if (thread_id) *thread_id = tid;
    if (creation_flags & CREATE_SUSPENDED) {
        std::lock_guard lock(g_suspended_mutex);
        Suspended()[tid] = gate;
    } else {
        OpenGate(*gate);
    }
    if (!h) SetLastError(r.error);
    return h;
}

DWORD WINAPI ResumeThread(HANDLE thread) {
    DWORD tid = GetThreadId(thread);
    std::shared_ptr<StartGate> gate;
    {
        std::lock_guard lock(g_suspended_mutex);
        auto it = Suspended().find(tid);
        if (it == Suspended().end()) {
            if (!tid) return static_cast<DWORD>(-1);
            // Perhaps the main thread of a process created suspended.
            auto r = Call<proto::ResumeProcess>({winsim::hostlink::HostHandleOf(thread)});
            if (r.error) {
                SetLastError(r.error);
                return static_cast<DWORD>(-1);
            }
            return r.previous_count;
        }
        gate = it->second;
        Suspended().erase(it);
    }
    OpenGate(*gate);
    return 1;
}

void WINAPI ExitThread(DWORD exit_code) { EndThisThread(exit_code); }

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
    return winsim::hostlink::ExitCodeOf(thread, GetCurrentThread(), exit_code);
}

BOOL WINAPI TerminateThread(HANDLE thread, DWORD exit_code) {
    if (thread == GetCurrentThread() || GetThreadId(thread) == GetCurrentThreadId()) EndThisThread(exit_code);
    uint32_t h = winsim::hostlink::HostHandleOf(thread);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto r = Call<proto::TerminateThread>({h, exit_code});
    if (r.error) {
        SetLastError(r.error);
        return FALSE;
    }
    return TRUE;
}

HANDLE WINAPI GetCurrentThread() { return winsim::CurrentThreadPseudoHandle(); }
DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

DWORD WINAPI GetThreadId(HANDLE thread) {
    if (thread == GetCurrentThread()) return GetCurrentThreadId();
    uint32_t h = winsim::hostlink::HostHandleOf(thread);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto r = Call<proto::ObjectInfo>({h});
    if (r.error || r.type != proto::ObjectType::Thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return r.id;
}

}  // extern "C"
