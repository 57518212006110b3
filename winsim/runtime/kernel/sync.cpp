// Critical sections, interlocked operations, sleeping and the machine's clock as processes
// see it (read from the shared clock page, no round trip).
#include <windows.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "winsim/proto/clock_page.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/clock.h"

namespace winsim {
namespace {

// Gives the process its time, its sleeps, its critical sections and its interlocked operations.
// The tick counts and the performance counter all derive from MachineNowNs, which reads a cached
// clock for the current machine and falls back to real time without one; ClockState is that cache,
// guarded by its mutex. Sleeps on a machine go to the host instead, so they follow the machine's
// clock. Critical sections work within the process on a futex in LockCount, and reach the kernel
// only when threads contend.
struct ClockState {
    std::mutex mutex;
    std::filesystem::path dir;
    std::unique_ptr<clock::Clock> clock;
};

ClockState& Clocks() {
    static auto* s = new ClockState;
    return *s;
}

// value is the expected word for FUTEX_WAIT and the number of threads to wake for FUTEX_WAKE. The
// result is dropped, so a waiter must check the word again itself. The private flag limits it to
// threads of this process.
void Futex(LONG* word, int op, LONG value) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}

}  // namespace

int64_t MachineNowNs() {
    auto& s = Clocks();
    std::filesystem::path dir = CurrentMachineDir();
    std::lock_guard lock(s.mutex);
    // Reopens when the machine directory changes, and tries again on each call while a directory
    // is set but no clock could be opened.
    if (dir != s.dir || (!s.clock && !dir.empty())) {
        s.dir = dir;
        s.clock.reset();
        if (const MachineConfig* m = CurrentMachine(); m && !dir.empty())
            s.clock = clock::Clock::Open(clock::PagePath(dir, m->network), m->time_scale, nullptr);
    }
    return s.clock ? s.clock->NowNs() : clock::RealNowNs();
}

}  // namespace winsim

extern "C" {

// The cast keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days;
// GetTickCount64 does not.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(winsim::MachineNowNs() / 1000000); }
ULONGLONG WINAPI GetTickCount64() { return static_cast<ULONGLONG>(winsim::MachineNowNs() / 1000000); }

// The counter runs in 100 ns units of machine time.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = winsim::MachineNowNs() / 100;
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    // Must match the division by 100 above: one second is 1,000,000,000 ns, or 10,000,000 counts.
    frequency->QuadPart = 10000000;
    return TRUE;
}

DWORD WINAPI SleepEx(DWORD milliseconds, BOOL) {
    if (milliseconds == 0) {
        ::sched_yield();
        return 0;
    }
    if (!winsim::hostlink::OnMachine()) {
        // Off a machine (a unit test of a run-time area) time is real time.
        timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
        // An interrupted nanosleep writes the time left into ts, so the loop sleeps only the
        // remainder.
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        return 0;
    }
    // A wait on nothing: the host answers when the machine's clock has moved that far.
    winsim::proto::Wait::Request r;
    // The handle list stays empty. WaitForMultipleObjectsEx refuses a count of 0, so the request
    // is made directly.
    r.timeout_ms = milliseconds;
    winsim::hostlink::Call<winsim::proto::Wait>(r);
    return 0;
}

void WINAPI Sleep(DWORD milliseconds) { SleepEx(milliseconds, FALSE); }

// ------------------------------------------------------------------------ critical sections

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    cs->DebugInfo = nullptr;
    // Zero means free here, the state the futex code below starts from.
    cs->LockCount = 0;
    cs->RecursionCount = 0;
    cs->OwningThread = nullptr;
    cs->LockSemaphore = nullptr;
    cs->SpinCount = 0;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin_count) {
    InitializeCriticalSection(cs);
    // Set after the initialisation, which zeroes it. The value is only stored:
    // EnterCriticalSection does not spin.
    cs->SpinCount = spin_count;
    return TRUE;
}

static HANDLE SelfAsOwner() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(::gettid())); }

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    HANDLE me = SelfAsOwner();
    // Reading the owner without the lock is enough: only this thread ever stores its own id there,
    // so a match cannot be stale.
    if (__atomic_load_n(&cs->OwningThread, __ATOMIC_ACQUIRE) == me) {
        ++cs->RecursionCount;
        return TRUE;
    }
    LONG expected = 0;
    if (!__atomic_compare_exchange_n(&cs->LockCount, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return FALSE;
    __atomic_store_n(&cs->OwningThread, me, __ATOMIC_RELEASE);
    cs->RecursionCount = 1;
    return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
    HANDLE me = SelfAsOwner();
    if (__atomic_load_n(&cs->OwningThread, __ATOMIC_ACQUIRE) == me) {
        ++cs->RecursionCount;
        return;
    }
    // The classic three-state futex lock: 0 free, 1 held, 2 held with sleepers.
    LONG c = 0;
    if (!__atomic_compare_exchange_n(&cs->LockCount, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        // A contender marks the word 2 before it sleeps, so that the holder knows to wake someone.
        // If the exchange returns 0, the lock came free meanwhile and is now ours.
        if (c != 2) c = __atomic_exchange_n(&cs->LockCount, 2, __ATOMIC_ACQUIRE);
        while (c != 0) {
            // Returns at once if the word is no longer 2, so a release just before the sleep is
            // not missed.
            winsim::Futex(&cs->LockCount, FUTEX_WAIT, 2);
            // Takes the lock as 2, not 1, because other threads may still be asleep; at worst this
            // costs one needless wake.
            c = __atomic_exchange_n(&cs->LockCount, 2, __ATOMIC_ACQUIRE);
        }
    }
    __atomic_store_n(&cs->OwningThread, me, __ATOMIC_RELEASE);
    cs->RecursionCount = 1;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    if (__atomic_load_n(&cs->OwningThread, __ATOMIC_ACQUIRE) != SelfAsOwner()) return;  // not ours: ignore
    if (--cs->RecursionCount > 0) return;
    // The owner is cleared while the lock is still held; done after the release, it could wipe out
    // the id of the next owner.
    __atomic_store_n(&cs->OwningThread, nullptr, __ATOMIC_RELEASE);
    if (__atomic_exchange_n(&cs->LockCount, 0, __ATOMIC_RELEASE) == 2) winsim::Futex(&cs->LockCount, FUTEX_WAKE, 1);
}

// There is no kernel object to free. No thread may hold or await the section, as the reset wakes
// nobody.
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSection(cs); }

// --------------------------------------------------------------------------- interlocked

LONG WINAPI InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
// Returns the value before the addition, whereas the increment and decrement return the new one.
LONG WINAPI InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    // On a mismatch the builtin stores the value it found in comparand, so comparand is the old
    // value either way. With *p at 5, comparand 5 and exchange 9 leave 9 and return 5; comparand 4
    // leaves 5 and also returns 5.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
PVOID WINAPI InterlockedExchangePointer(PVOID volatile* p, PVOID v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

}  // extern "C"
