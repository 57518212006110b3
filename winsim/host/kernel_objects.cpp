// Events, mutexes, semaphores and sections of the paging file, their names and handles,
// and the waits on them.
#include <sys/mman.h>
#include <unistd.h>

#include "host.h"
#include "winsim/api/error.h"

namespace winsim::host {
namespace {

using proto::ObjectType;

// Acquire returns whether the object had been abandoned, which only a mutex can report, so events
// and semaphores return false.
struct Event : Object {
    ObjectType Type() const override { return ObjectType::Event; }
    bool Waitable() const override { return true; }
    bool IsSignalledFor(const Thread&) const override { return state; }
    bool Acquire(Thread&) override {
        // An auto-reset event is used up by the wait it satisfies; a manual-reset one stays set
        // until a Reset or the end of a Pulse.
        if (!manual_reset) state = false;
        return false;
    }
    bool manual_reset = false;
    bool state = false;
};

// Recursive lock: it is free for a thread when nobody owns it or when that thread already does.
// While it is owned, count is at least 1.
struct Mutex : Object {
    ObjectType Type() const override { return ObjectType::Mutex; }
    bool Waitable() const override { return true; }
    bool IsSignalledFor(const Thread& t) const override { return !owner || owner.get() == &t; }
    bool Acquire(Thread& t) override {
        if (owner.get() == &t) {
            ++count;
            return false;
        }
        owner = std::static_pointer_cast<Thread>(t.shared_from_this());
        count = 1;
        // The thread keeps only a weak reference, while owner is a strong one. Two strong
        // references would keep the thread and the mutex alive for each other.
        t.owned_mutexes.push_back(weak_from_this());
        // The abandoned mark is handed to the next new owner only: it is read, cleared and
        // returned once, so later acquisitions look normal.
        bool was_abandoned = abandoned;
        abandoned = false;
        return was_abandoned;
    }
    void OwnerEnded(Thread& t) override {
        // ReleaseMutex leaves the entry in owned_mutexes, so a thread's list can name a mutex it
        // gave up, or the same one twice. This test makes such entries harmless.
        if (owner.get() != &t) return;
        owner.reset();
        count = 0;
        abandoned = true;
        // Comes after the owner is cleared and the mark set, so a waiter that is checked now finds
        // the mutex free and learns that it was abandoned.
        TheHost().Signalled(shared_from_this());
    }
    std::shared_ptr<Thread> owner;
    uint32_t count = 0;
    bool abandoned = false;
};

struct Semaphore : Object {
    ObjectType Type() const override { return ObjectType::Semaphore; }
    bool Waitable() const override { return true; }
    bool IsSignalledFor(const Thread&) const override { return count > 0; }
    bool Acquire(Thread&) override {
        // Does not check the count itself: it relies on IsSignalledFor having been true, or the
        // count would drop below zero.
        --count;
        return false;
    }
    int32_t count = 0;
    int32_t maximum = 1;
};

// Memory shared through a file descriptor that the section owns. Views hold the section too, so
// the descriptor stays open until the last handle and the last view are gone.
struct Section : Object {
    ~Section() override {
        if (fd >= 0) ::close(fd);
    }
    ObjectType Type() const override { return ObjectType::Mapping; }
    int fd = -1;
    uint64_t size = 0;
    uint32_t protect = 0;
};

// Creates or opens the named object of a type; a name held by another type fails.
template <class MakeFn>
proto::CreateEvent::Reply CreateNamed(Call& call, const std::string& name, bool inherit, ObjectType type, MakeFn make) {
    Process* p = call.process();
    if (!p) return {ERROR_ACCESS_DENIED, 0, false};
    Host& host = call.host();
    // An empty normal name means an unnamed object: the lookup is skipped and a new object is
    // made.
    std::string normal = host.NormalName(name);
    if (!normal.empty()) {
        if (auto existing = host.FindNamed(normal)) {
            if (existing->Type() != type) return {ERROR_INVALID_HANDLE, 0, false};
            // Here the error comes with a valid handle. make is not run, so the request's initial
            // state, counts, owner or size have no effect on the existing object.
            return {ERROR_ALREADY_EXISTS, p->AddHandle(existing, inherit), true};
        }
    }
    ObjectPtr object = make();
    if (!object) return {ERROR_INVALID_PARAMETER, 0, false};
    host.Publish(object, normal);
    return {0, p->AddHandle(object, inherit), false};
}

RegisterHandler<proto::CreateEvent> create_event([](Call& call, proto::CreateEvent::Request& r) {
    call.Reply<proto::CreateEvent>(CreateNamed(call, r.name, r.inherit, ObjectType::Event, [&] {
        auto e = std::make_shared<Event>();
        e->manual_reset = r.manual_reset;
        e->state = r.initial_state;
        return e;
    }));
});

RegisterHandler<proto::CreateMutex> create_mutex([](Call& call, proto::CreateMutex::Request& r) {
    call.Reply<proto::CreateMutex>(CreateNamed(call, r.name, r.inherit, ObjectType::Mutex, [&]() -> ObjectPtr {
        auto m = std::make_shared<Mutex>();
        // Ownership is taken before CreateNamed publishes the mutex, so nobody can find it by name
        // while it is still free. Opening an existing mutex never grants ownership.
        if (r.initial_owner && call.thread()) m->Acquire(*call.thread());
        return m;
    }));
});

RegisterHandler<proto::CreateSemaphore> create_semaphore([](Call& call, proto::CreateSemaphore::Request& r) {
    // The return type is spelled out because the lambda returns both nullptr and a Semaphore
    // pointer, from which no single type can be deduced.
    call.Reply<proto::CreateSemaphore>(CreateNamed(call, r.name, r.inherit, ObjectType::Semaphore, [&]() -> ObjectPtr {
        if (r.maximum <= 0 || r.initial < 0 || r.initial > r.maximum) return nullptr;
        auto s = std::make_shared<Semaphore>();
        s->count = r.initial;
        s->maximum = r.maximum;
        return s;
    }));
});

RegisterHandler<proto::CreateMapping> create_mapping([](Call& call, proto::CreateMapping::Request& r) {
    uint64_t size = 0;
    auto reply = CreateNamed(call, r.name, r.inherit, ObjectType::Mapping, [&]() -> ObjectPtr {
        if (r.size == 0) return nullptr;
        auto s = std::make_shared<Section>();
        s->fd = ::memfd_create("winsim-section", MFD_CLOEXEC);
        // If ftruncate fails, the section is dropped here and its destructor closes the
        // descriptor.
        if (s->fd < 0 || ::ftruncate(s->fd, static_cast<off_t>(r.size)) != 0) return nullptr;
        s->size = r.size;
        s->protect = r.protect;
        return s;
    });
    // The size is read from the object, not the request, since the name may have existed: asking
    // for 65536 bytes of an existing 4096-byte section reports 4096. The cast holds because
    // CreateNamed has checked the type.
    if (reply.handle) size = std::static_pointer_cast<Section>(call.process()->FindHandle(reply.handle))->size;
    call.Reply<proto::CreateMapping>({reply.error, reply.handle, reply.existed, size});
});

RegisterHandler<proto::OpenObject> open_object([](Call& call, proto::OpenObject::Request& r) {
    Process* p = call.process();
    if (!p) return call.Reply<proto::OpenObject>({ERROR_ACCESS_DENIED, 0});
    std::string normal = call.host().NormalName(r.name);
    ObjectPtr o = normal.empty() ? nullptr : call.host().FindNamed(normal);
    if (!o) return call.Reply<proto::OpenObject>({ERROR_FILE_NOT_FOUND, 0});
    if (o->Type() != r.type) return call.Reply<proto::OpenObject>({ERROR_INVALID_HANDLE, 0});
    call.Reply<proto::OpenObject>({0, p->AddHandle(o, r.inherit)});
});

RegisterHandler<proto::CloseObject> close_object([](Call& call, proto::CloseObject::Request& r) {
    Process* p = call.process();
    if (!p) return call.Reply<proto::CloseObject>({ERROR_ACCESS_DENIED});
    auto it = p->handles.find(r.handle);
    if (it == p->handles.end()) return call.Reply<proto::CloseObject>({ERROR_INVALID_HANDLE});
    // Moved out first so that the object's destructor runs after its entry has left the table, not
    // in the middle of the erase. Another handle, a view or a wait can still keep the object
    // alive.
    ObjectPtr dropped = std::move(it->second.object);
    p->handles.erase(it);
    dropped.reset();  // the last handle: the object and its name go now
    call.Reply<proto::CloseObject>({0});
});

RegisterHandler<proto::ObjectInfo> object_info([](Call& call, proto::ObjectInfo::Request& r) {
    ObjectPtr o = call.process() ? call.process()->FindHandle(r.handle) : nullptr;
    if (!o) return call.Reply<proto::ObjectInfo>({ERROR_INVALID_HANDLE, ObjectType::None, 0});
    // Stays 0 for objects that are neither a process nor a thread.
    uint32_t id = 0;
    if (auto p = std::dynamic_pointer_cast<Process>(o)) id = p->pid;
    if (auto t = std::dynamic_pointer_cast<Thread>(o)) id = t->tid;
    call.Reply<proto::ObjectInfo>({0, o->Type(), id});
});

RegisterHandler<proto::EventOp> event_op([](Call& call, proto::EventOp::Request& r) {
    auto e = HandleAs<Event>(call, r.handle);
    if (!e) return call.Reply<proto::EventOp>({ERROR_INVALID_HANDLE});
    switch (r.action) {
        case proto::EventAction::Set:
            e->state = true;
            // If no waiter takes it, the event stays set and satisfies a later wait.
            call.host().Signalled(e);
            break;
        case proto::EventAction::Reset:
            e->state = false;
            break;
        case proto::EventAction::Pulse:
            // Wakes the waiters there are now (one, for an auto-reset event), then resets.
            e->state = true;
            call.host().Signalled(e);
            // An auto-reset event may have been cleared by the waiter it woke; this also clears a
            // manual-reset one, and one nobody was waiting for.
            e->state = false;
            break;
    }
    call.Reply<proto::EventOp>({0});
});

RegisterHandler<proto::ReleaseMutex> release_mutex([](Call& call, proto::ReleaseMutex::Request& r) {
    auto m = HandleAs<Mutex>(call, r.handle);
    if (!m) return call.Reply<proto::ReleaseMutex>({ERROR_INVALID_HANDLE});
    // The thread test is needed on its own: without a thread, a null pointer would equal the null
    // owner of a free mutex, and the count below would wrap.
    if (!call.thread() || m->owner.get() != call.thread()) return call.Reply<proto::ReleaseMutex>({ERROR_NOT_OWNER});
    // Only the release that matches the first acquisition frees it: after two acquisitions the
    // count goes 2, 1, 0, and waiters are told at 0.
    if (--m->count == 0) {
        m->owner.reset();
        call.host().Signalled(m);
    }
    call.Reply<proto::ReleaseMutex>({0});
});

RegisterHandler<proto::ReleaseSemaphore> release_semaphore([](Call& call, proto::ReleaseSemaphore::Request& r) {
    auto s = HandleAs<Semaphore>(call, r.handle);
    if (!s) return call.Reply<proto::ReleaseSemaphore>({ERROR_INVALID_HANDLE, 0});
    // Subtracting instead of adding avoids overflow, as count lies between 0 and maximum. With
    // maximum 10 and count 8, releasing 3 fails because 3 > 2, and nothing is added.
    if (r.count <= 0 || r.count > s->maximum - s->count) return call.Reply<proto::ReleaseSemaphore>({ERROR_TOO_MANY_POSTS, 0});
    // Saved before Signalled, which may let waiters lower the count again.
    int32_t previous = s->count;
    s->count += r.count;
    call.host().Signalled(s);
    call.Reply<proto::ReleaseSemaphore>({0, previous});
});

RegisterHandler<proto::Wait> wait([](Call& call, proto::Wait::Request& r) {
    Process* p = call.process();
    if (!p || !call.client().thread) return call.Reply<proto::Wait>({proto::kWaitFailed, ERROR_ACCESS_DENIED});
    if (r.handles.size() > 64) return call.Reply<proto::Wait>({proto::kWaitFailed, ERROR_INVALID_PARAMETER});
    Waiter w;
    w.client = call.client().id;
    w.thread = call.client().thread;
    w.wait_all = r.wait_all;
    // One bad handle fails the whole wait before anything is queued. The waiter holds the objects
    // themselves, so closing a handle during the wait does not destroy what is waited on.
    for (uint32_t h : r.handles) {
        ObjectPtr o = p->FindHandle(h);
        if (!o || !o->Waitable()) return call.Reply<proto::Wait>({proto::kWaitFailed, ERROR_INVALID_HANDLE});
        w.objects.push_back(std::move(o));
    }
    // Deferred only once every check has passed; the early returns above answer the call directly.
    Deferred later = call.Defer();
    w.done = [later](uint32_t result) { later.Reply<proto::Wait>({result, 0}); };
    call.host().Wait(std::move(w), r.timeout_ms);
});

// The process a DuplicateHandle side names: 0 is the caller.
std::shared_ptr<Process> SideProcess(Call& call, uint32_t handle) {
    if (!call.process()) return nullptr;
    if (handle == 0) return std::static_pointer_cast<Process>(call.process()->shared_from_this());
    auto p = HandleAs<Process>(call, handle);
    // A process that has ended counts as no process, so DuplicateHandle neither reads nor fills
    // its table.
    return p && !p->ended ? p : nullptr;
}

RegisterHandler<proto::DuplicateHandle> duplicate([](Call& call, proto::DuplicateHandle::Request& r) {
    auto source = SideProcess(call, r.source_process);
    auto target = SideProcess(call, r.target_process);
    if (!source || !target) return call.Reply<proto::DuplicateHandle>({ERROR_INVALID_HANDLE, 0});
    ObjectPtr o = source->FindHandle(r.handle);
    if (!o) return call.Reply<proto::DuplicateHandle>({ERROR_INVALID_HANDLE, 0});
    uint32_t h = target->AddHandle(o, r.inherit);
    // Closed only after the target has its handle, so a failed lookup leaves the source untouched
    // and a move never drops the last reference.
    if (r.close_source) source->handles.erase(r.handle);
    call.Reply<proto::DuplicateHandle>({0, h});
});

RegisterHandler<proto::MapView> map_view([](Call& call, proto::MapView::Request& r) {
    auto s = HandleAs<Section>(call, r.handle);
    if (!s) return call.Reply<proto::MapView>({ERROR_INVALID_HANDLE, 0, 0, 0});
    Process* p = call.process();
    uint32_t view = p->next_view++;
    // The view keeps the section alive by itself, so the client may close the mapping handle and
    // go on using the view until UnmapView.
    p->views[view] = s;
    call.Reply<proto::MapView>({0, view, s->size, s->protect}, s->fd);
});

RegisterHandler<proto::UnmapView> unmap_view([](Call& call, proto::UnmapView::Request& r) {
    Process* p = call.process();
    // erase returns 0 for a view number this process does not hold, which also catches a second
    // unmap of the same view.
    if (!p || p->views.erase(r.view) == 0) return call.Reply<proto::UnmapView>({ERROR_INVALID_ADDRESS});
    call.Reply<proto::UnmapView>({0});
});

}  // namespace
}  // namespace winsim::host
