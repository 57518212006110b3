/*
 * Maps handle values to shared kernel objects for the whole process, through one table behind the
 * free functions at the end. A handle the table does not hold goes to the installed resolver, and
 * the object it gives back is stored, so later calls find it directly. One mutex guards the slots,
 * the resolver pointer and the counter, and a second one serialises resolving. The resolver is
 * called without the slot mutex, so it may use the table itself.
 */
#include "winsim/internal/handles.h"

#include <mutex>
#include <unordered_map>

namespace winsim {
namespace {

struct Slot {
    std::shared_ptr<KernelObject> object;
    bool inheritable = false;
};

class HandleTable {
public:
    HANDLE Insert(std::shared_ptr<KernelObject> object, bool inheritable) {
        std::lock_guard lock(mutex_);
        // Handle values are multiples of 4, as on Windows, and never reused while the process
        // runs, so a stale handle cannot name a newer object.
        next_ += 4;
        slots_[next_] = Slot{std::move(object), inheritable};
        return reinterpret_cast<HANDLE>(next_);
    }

    std::shared_ptr<KernelObject> Lookup(HANDLE handle) {
        {
            std::lock_guard lock(mutex_);
            auto it = slots_.find(reinterpret_cast<uintptr_t>(handle));
            if (it != slots_.end()) return it->second.object;
        }
        return Resolve(handle);
    }

    bool Remove(HANDLE handle) {
        std::shared_ptr<KernelObject> dropped;  // destroyed outside the lock
        {
            std::lock_guard lock(mutex_);
            auto it = slots_.find(reinterpret_cast<uintptr_t>(handle));
            if (it != slots_.end()) {
                dropped = std::move(it->second.object);
                slots_.erase(it);
                return true;
            }
        }
        // An unknown handle is resolved first, so closing one that was never looked up still
        // succeeds if the resolver knows it. The slot is then searched again, because the lock was
        // free in between and another thread may have removed it.
        if (!Resolve(handle)) return false;
        std::lock_guard lock(mutex_);
        auto it = slots_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == slots_.end()) return false;
        dropped = std::move(it->second.object);
        slots_.erase(it);
        return true;
    }

    bool InsertAt(HANDLE handle, std::shared_ptr<KernelObject> object, bool inheritable) {
        std::lock_guard lock(mutex_);
        auto value = reinterpret_cast<uintptr_t>(handle);
        if (slots_.count(value)) return false;
        slots_[value] = Slot{std::move(object), inheritable};
        return true;
    }

    void SetResolver(HandleResolver resolver) {
        std::lock_guard lock(mutex_);
        resolver_ = resolver;
    }

    bool SetInheritable(HANDLE handle, bool inheritable) {
        std::lock_guard lock(mutex_);
        auto it = slots_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == slots_.end()) return false;
        it->second.inheritable = inheritable;
        return true;
    }

    // Copies the slots under the lock. The entries share ownership, so the objects outlive a later
    // removal of their handles. The order is that of the hash map, not of creation.
    std::vector<HandleEntry> Snapshot() {
        std::lock_guard lock(mutex_);
        std::vector<HandleEntry> out;
        out.reserve(slots_.size());
        for (const auto& [value, slot] : slots_)
            out.push_back({reinterpret_cast<HANDLE>(value), slot.object, slot.inheritable});
        return out;
    }

private:
    // Asks the resolver (outside the lock: it may call the host) and keeps what it made.
    // One resolution at a time, so two threads never make two proxies of one handle.
    std::shared_ptr<KernelObject> Resolve(HANDLE handle) {
        std::lock_guard resolving(resolve_mutex_);
        HandleResolver resolver;
        {
            std::lock_guard lock(mutex_);
            // Looks again, since another thread may have resolved this handle while this one
            // waited for resolve_mutex_.
            auto it = slots_.find(reinterpret_cast<uintptr_t>(handle));
            if (it != slots_.end()) return it->second.object;
            resolver = resolver_;
        }
        if (!resolver) return nullptr;
        auto object = resolver(handle);
        if (!object) return nullptr;
        std::lock_guard lock(mutex_);
        slots_[reinterpret_cast<uintptr_t>(handle)] = Slot{object, false};
        return object;
    }

    // Recursive, so a resolver that looks up another unknown handle on the same thread can enter
    // Resolve again. It is taken before mutex_; taking them the other way round could deadlock.
    std::recursive_mutex resolve_mutex_;

    HandleResolver resolver_ = nullptr;
    std::mutex mutex_;
    // Insert adds 4 before it uses the value, so the first handle is 0x104.
    uintptr_t next_ = 0x100;
    std::unordered_map<uintptr_t, Slot> slots_;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // lives until the process ends
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object, bool inheritable) {
    return Table().Insert(std::move(object), inheritable);
}
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) { return Table().Lookup(handle); }
bool RemoveHandle(HANDLE handle) { return Table().Remove(handle); }
bool InsertHandleAt(HANDLE value, std::shared_ptr<KernelObject> object, bool inheritable) {
    return Table().InsertAt(value, std::move(object), inheritable);
}
void SetHandleResolver(HandleResolver resolver) { Table().SetResolver(resolver); }
bool SetHandleInheritable(HANDLE handle, bool inheritable) { return Table().SetInheritable(handle, inheritable); }
std::vector<HandleEntry> SnapshotHandles() { return Table().Snapshot(); }

}  // namespace winsim
