// The process's handle table. Every HANDLE the kernel calls give out names an object here:
// a local one (a file, a find search) or a proxy of an object the host service keeps (an
// event, a mutex, a process). CloseHandle drops the table's reference; the object's
// destructor releases what it holds, so a handle closed on one thread while another thread
// still uses the object stays valid until that use ends.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "winsim/api/base.h"

namespace winsim {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual const char* TypeName() const = 0;
    // The host's id of the object, or 0 for an object private to this process.
    virtual uint64_t HostId() const { return 0; }
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object, bool inheritable = false);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Removes the entry; false when the handle names nothing.
bool RemoveHandle(HANDLE handle);
bool SetHandleInheritable(HANDLE handle, bool inheritable);

struct HandleEntry {
    HANDLE handle;
    std::shared_ptr<KernelObject> object;
    bool inheritable;
};
std::vector<HandleEntry> SnapshotHandles();

// Host objects keep the handle value the host gave them (InsertHandleAt). A handle value the
// table does not know is offered to the resolver (set once by the host link), which makes
// the proxy for a host handle this process got without opening it (inherited, duplicated).
bool InsertHandleAt(HANDLE value, std::shared_ptr<KernelObject> object, bool inheritable = false);
using HandleResolver = std::shared_ptr<KernelObject> (*)(HANDLE handle);
void SetHandleResolver(HandleResolver resolver);

// The pseudo handles of GetCurrentProcess and GetCurrentThread.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

}  // namespace winsim
