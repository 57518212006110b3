// Events, mutexes, semaphores, waits and handle duplication: thin calls over the host, which
// keeps every waitable object of the machine.
#include <windows.h>

#include "winsim/internal/hostlink.h"
#include "winsim/internal/named_faults.h"

namespace {

using winsim::hostlink::AdoptHostHandle;
using winsim::hostlink::Call;
using winsim::hostlink::HostHandleOf;
namespace proto = winsim::proto;

// Turns the handle-based calls for events, mutexes and semaphores into requests to the host, and
// the replies into Win32 results. The create calls end in Created and the open calls in Open,
// which adopt the host's handle for this process. The operations go the other way, through
// HostHandle to the host's number and then through Done. The wait calls end in
// WaitForMultipleObjectsEx, and DuplicateHandle also deals with objects the host does not hold.
bool Inherit(LPSECURITY_ATTRIBUTES sa) { return sa && sa->bInheritHandle; }

// Mutex and semaphore creation pass their replies here too. When the name already existed the
// caller still gets a handle, with ERROR_ALREADY_EXISTS as the last error; a new object clears it,
// so that an older error is not mistaken for that.
HANDLE Created(const proto::CreateEvent::Reply& r, proto::ObjectType type) {
    if (!r.handle) {
        SetLastError(r.error);
        return nullptr;
    }
    HANDLE h = AdoptHostHandle(r.handle, type);
    SetLastError(r.existed ? ERROR_ALREADY_EXISTS : 0);
    return h;
}

// Unlike creation, opening needs a name, so null and empty are refused before the host is asked.
HANDLE Open(proto::ObjectType type, BOOL inherit, LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A nonzero answer is the error code this open must fail with; the host is then not asked at
    // all.
    if (uint32_t fault = winsim::NamedFault(winsim::NamedFaultKind::ObjectOpen, name)) {
        SetLastError(fault);
        return nullptr;
    }
    auto r = Call<proto::OpenObject>({type, name, inherit != FALSE});
    if (r.error) {
        SetLastError(r.error);
        return nullptr;
    }
    return AdoptHostHandle(r.handle, type);
}

// Leaves the last error alone on success.
BOOL Done(uint32_t error) {
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// The host handle of a HANDLE, failing with ERROR_INVALID_HANDLE for one it does not know.
bool HostHandle(HANDLE h, uint32_t& out) {
    out = HostHandleOf(h);
    if (out) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    // A null name is sent as an empty one. Any nonzero BOOL counts as true, hence the comparisons
    // with FALSE.
    return Created(Call<proto::CreateEvent>({name ? name : "", manual_reset != FALSE, initial_state != FALSE, Inherit(sa)}),
                   proto::ObjectType::Event);
}

HANDLE WINAPI OpenEventA(DWORD, BOOL inherit, LPCSTR name) { return Open(proto::ObjectType::Event, inherit, name); }

static BOOL EventAction(HANDLE event, proto::EventAction action) {
    uint32_t h;
    if (!HostHandle(event, h)) return FALSE;
    return Done(Call<proto::EventOp>({h, action}).error);
}

BOOL WINAPI SetEvent(HANDLE event) { return EventAction(event, proto::EventAction::Set); }
BOOL WINAPI ResetEvent(HANDLE event) { return EventAction(event, proto::EventAction::Reset); }
BOOL WINAPI PulseEvent(HANDLE event) { return EventAction(event, proto::EventAction::Pulse); }

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initial_owner, LPCSTR name) {
    return Created(Call<proto::CreateMutex>({name ? name : "", initial_owner != FALSE, Inherit(sa)}), proto::ObjectType::Mutex);
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL inherit, LPCSTR name) { return Open(proto::ObjectType::Mutex, inherit, name); }

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
    uint32_t h;
    if (!HostHandle(mutex, h)) return FALSE;
    return Done(Call<proto::ReleaseMutex>({h}).error);
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initial, LONG maximum, LPCSTR name) {
    return Created(Call<proto::CreateSemaphore>({name ? name : "", initial, maximum, Inherit(sa)}),
                   proto::ObjectType::Semaphore);
}

HANDLE WINAPI OpenSemaphoreA(DWORD, BOOL inherit, LPCSTR name) { return Open(proto::ObjectType::Semaphore, inherit, name); }

BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG count, LPLONG previous) {
    uint32_t h;
    if (!HostHandle(semaphore, h)) return FALSE;
    auto r = Call<proto::ReleaseSemaphore>({h, count});
    // The caller's count is written only on success, and may be left out with a null pointer.
    if (!r.error && previous) *previous = r.previous;
    return Done(r.error);
}

// The last parameter, alertable, has no effect here. The host's result is returned unchanged, so
// the last error is set only when that result is the failure value.
DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds, BOOL) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    proto::Wait::Request r;
    r.wait_all = wait_all != FALSE;
    r.timeout_ms = milliseconds;
    for (DWORD i = 0; i < count; ++i) {
        uint32_t h;
        // One unknown handle fails the whole wait before the host hears of it; HostHandle has set
        // the error.
        if (!HostHandle(handles[i], h)) return WAIT_FAILED;
        // The order is kept, since a wait result names an object by its index in the caller's
        // array.
        r.handles.push_back(h);
    }
    auto reply = Call<proto::Wait>(r);
    if (reply.result == proto::kWaitFailed) SetLastError(reply.error);
    return reply.result;
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
    return WaitForMultipleObjectsEx(count, handles, wait_all, milliseconds, FALSE);
}

DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
    // The parameter's own address serves as an array of one handle.
    return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, alertable);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, FALSE);
}

// Takes one of three ways: a pseudo handle of the caller itself, an object private to this
// process, or an object of the host. The access mask is ignored.
BOOL WINAPI DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target, DWORD,
                            BOOL inherit, DWORD options) {
    // Names a process for the host: 0 is the calling process, anything else the host's number of
    // the process handle.
    auto side = [](HANDLE process, uint32_t& out) {
        if (process == GetCurrentProcess()) {
            out = 0;
            return true;
        }
        return HostHandle(process, out);
    };
    uint32_t sp, tp;
    if (!side(source_process, sp) || !side(target_process, tp)) return FALSE;
    bool close_source = (options & DUPLICATE_CLOSE_SOURCE) != 0;
    // Pseudo handles are constants that mean whoever uses them, so they have no entry to look up;
    // a real handle has to be asked for. There is also nothing to close, so DUPLICATE_CLOSE_SOURCE
    // plays no part here.
    if ((source == GetCurrentThread() || source == GetCurrentProcess()) && sp == 0 && tp == 0) {
        // The usual way to a real handle of oneself.
        HANDLE h = source == GetCurrentThread() ? winsim::hostlink::AdoptHostHandle(
                                                      Call<proto::ThreadCreated>({GetCurrentThreadId(), inherit != FALSE}).handle,
                                                      proto::ObjectType::Thread)
                                                : OpenProcess(PROCESS_ALL_ACCESS, inherit, GetCurrentProcessId());
        if (target) *target = h;
        return h != nullptr;
    }
    auto host_object = winsim::hostlink::HostObjectOf(source);
    if (!host_object) {
        // An object private to this process (a file): a second handle to the same object.
        auto local = winsim::LookupHandle(source);
        // The host does not know such an object and cannot pass it on, so both sides must be this
        // process.
        if (!local || sp != 0 || tp != 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The new handle is made before the source is removed, so the object is never without one.
        HANDLE h = winsim::InsertHandle(local, inherit != FALSE);
        if (close_source) winsim::RemoveHandle(source);
        if (target) *target = h;
        return TRUE;
    }
    auto r = Call<proto::DuplicateHandle>({sp, host_object->handle(), tp, inherit != FALSE, close_source});
    if (r.error) return Done(r.error);
    // The host's number is itself the handle value. It belongs to the target process, so it is
    // adopted below only when that is this one; for another process the caller gets just the
    // number to hand over.
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(r.handle));
    if (tp == 0) AdoptHostHandle(r.handle, host_object->type());
    if (close_source && sp == 0) {
        // The host closed its side already: drop the proxy without a second close.
        winsim::hostlink::ForgetHostHandle(source);
    }
    if (target) *target = h;
    return TRUE;
}

}  // extern "C"
