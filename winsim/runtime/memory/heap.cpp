// Heaps, and local and global memory over them. A heap knows its blocks, so HeapFree and
// HeapSize refuse a pointer that is not one of its blocks instead of corrupting memory, and
// HeapDestroy frees what is left. Moveable local/global blocks are handles to an entry that
// holds the data and its lock count.
#include <malloc.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <mutex>
#include <unordered_map>

namespace winsim {
namespace {

// Serves the Heap, Local and Global functions from malloc, recording each block by address so that
// a pointer can be checked before it is touched. A heap's HANDLE is the address of its Heap
// object, which FindHeap matches against the process heap and then the registry. The Local and
// Global functions share one set of helpers: a fixed block is a plain process-heap pointer, while
// a moveable one is the address of a table entry whose data lies on the process heap. Where the
// table's mutex and a heap's are both needed, the table's is taken first.
class Heap {
  public:
    // A request for 0 bytes still takes 1 byte from malloc, so a null result means failure, but 0
    // is what is recorded and what Size reports.
    void* Alloc(std::size_t bytes, bool zero) {
        void* p = zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
        if (!p) return nullptr;
        std::lock_guard lock(mutex_);
        blocks_[p] = bytes;
        return p;
    }
    // Null means either an unknown pointer or a resize that failed; a known block is then left as
    // it was, still recorded under its old size.
    void* ReAlloc(void* p, std::size_t bytes, bool zero, bool in_place_only) {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(p);
        if (it == blocks_.end()) return nullptr;
        std::size_t old = it->second;
        if (in_place_only) {
            // The block may grow into slack that malloc left behind it: if 20 bytes were asked for
            // and 24 are usable, 24 succeeds in place and 25 fails.
            if (bytes > malloc_usable_size(p)) return nullptr;
            // Growth counts from the recorded size, not the usable one: going from 20 to 24 clears
            // bytes 20 to 23, which may hold leftovers.
            if (zero && bytes > old) std::memset(static_cast<char*>(p) + old, 0, bytes - old);
            it->second = bytes;
            return p;
        }
        // The lock spans both realloc and the update of blocks_. Another thread's malloc may
        // receive the old address at once, and its Alloc must not record it until the old entry is
        // erased here.
        void* q = std::realloc(p, bytes ? bytes : 1);
        if (!q) return nullptr;
        blocks_.erase(it);
        if (zero && bytes > old) std::memset(static_cast<char*>(q) + old, 0, bytes - old);
        blocks_[q] = bytes;
        return q;
    }
    bool Free(void* p) {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(p);
        if (it == blocks_.end()) return false;
        blocks_.erase(it);
        std::free(p);
        return true;
    }
    // An empty optional means an unknown pointer, while a block of 0 bytes gives an optional that
    // holds 0. Callers that test the result as a condition therefore ask whether the block exists,
    // not whether it has a size. Only a block's start address matches.
    std::optional<std::size_t> Size(const void* p) {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(const_cast<void*>(p));
        if (it == blocks_.end()) return std::nullopt;
        return it->second;
    }
    // Takes no lock, so no other thread may still be using the heap.
    ~Heap() {
        for (auto& [p, size] : blocks_) std::free(p);
    }

  private:
    std::mutex mutex_;
    std::unordered_map<void*, std::size_t> blocks_;
};

Heap& ProcessHeap() {
    static auto* heap = new Heap;  // lives until the process ends
    return *heap;
}

// Owns the heaps made by HeapCreate; the process heap is not among them.
struct HeapRegistry {
    std::mutex mutex;
    std::unordered_map<Heap*, std::unique_ptr<Heap>> heaps;
};

HeapRegistry& Heaps() {
    static auto* registry = new HeapRegistry;
    return *registry;
}

// The handle is compared but not dereferenced, so a stray value is refused without being read
// through. The registry is unlocked on return, so the heap must not be destroyed while the caller
// uses the pointer.
Heap* FindHeap(HANDLE h) {
    auto* heap = static_cast<Heap*>(h);
    if (heap == &ProcessHeap()) return heap;
    auto& r = Heaps();
    std::lock_guard lock(r.mutex);
    if (r.heaps.count(heap)) return heap;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// A moveable local/global block.
struct Moveable {
    void* data = nullptr;  // on the process heap; nullptr when discarded (size 0)
    std::size_t size = 0;
    // Stays within LMEM_LOCKCOUNT so that FlagsLocal can combine it with the flags in one word.
    unsigned locks = 0;
    unsigned flags = 0;
};

// The mutex guards both maps and the fields of the entries. by_data leads from a data address back
// to its handle, so it must change whenever an entry's data does.
struct MoveableTable {
    std::mutex mutex;
    std::unordered_map<HLOCAL, std::unique_ptr<Moveable>> entries;
    std::unordered_map<void*, HLOCAL> by_data;
};

MoveableTable& Moveables() {
    static auto* table = new MoveableTable;
    return *table;
}

HLOCAL AllocLocal(UINT flags, SIZE_T bytes) {
    bool zero = flags & LMEM_ZEROINIT;
    if (!(flags & LMEM_MOVEABLE)) {
        void* p = ProcessHeap().Alloc(bytes, zero);
        if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return p;
    }
    auto entry = std::make_unique<Moveable>();
    entry->size = bytes;
    entry->flags = flags & (LMEM_DISCARDABLE | GMEM_DDESHARE);
    // A moveable block of 0 bytes starts out discarded: it has a handle but no data, and LockLocal
    // fails until ReAllocLocal gives it some.
    if (bytes) {
        entry->data = ProcessHeap().Alloc(bytes, zero);
        if (!entry->data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    // The entry's own address is the handle. It is taken before the move below, which leaves entry
    // null but does not relocate the object.
    HLOCAL handle = entry.get();
    auto& t = Moveables();
    std::lock_guard lock(t.mutex);
    if (entry->data) t.by_data[entry->data] = handle;
    t.entries[handle] = std::move(entry);
    return handle;
}

// The caller must hold the table's mutex, which is not recursive, and may use the result only
// while holding it.
Moveable* FindMoveable(HLOCAL h) {
    auto& t = Moveables();
    auto it = t.entries.find(h);
    return it == t.entries.end() ? nullptr : it->second.get();
}

// Returns null on success and the handle itself on failure; a null handle counts as success.
HLOCAL FreeLocal(HLOCAL h) {
    if (!h) return nullptr;
    {
        auto& t = Moveables();
        std::lock_guard lock(t.mutex);
        if (Moveable* m = FindMoveable(h)) {
            if (m->data) {
                t.by_data.erase(m->data);
                ProcessHeap().Free(m->data);
            }
            // m points into this entry, so it goes last.
            t.entries.erase(h);
            return nullptr;
        }
    }
    if (ProcessHeap().Free(h)) return nullptr;
    SetLastError(ERROR_INVALID_HANDLE);
    return h;
}

LPVOID LockLocal(HLOCAL h) {
    auto& t = Moveables();
    {
        std::lock_guard lock(t.mutex);
        if (Moveable* m = FindMoveable(h)) {
            if (!m->data) {
                SetLastError(ERROR_DISCARDED);
                return nullptr;
            }
            // The count stops at the limit: with LMEM_LOCKCOUNT at 0xFF, a 256th lock leaves it at
            // 255.
            if (m->locks < LMEM_LOCKCOUNT) ++m->locks;
            return m->data;
        }
    }
    if (ProcessHeap().Size(h)) return h;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// TRUE means still locked. From a count of 2, the first call returns TRUE, the second returns
// FALSE with ERROR_SUCCESS, and a third returns FALSE with ERROR_NOT_LOCKED, so only the last
// error tells the two FALSE results apart.
BOOL UnlockLocal(HLOCAL h) {
    auto& t = Moveables();
    std::lock_guard lock(t.mutex);
    if (Moveable* m = FindMoveable(h)) {
        if (m->locks == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        --m->locks;
        if (m->locks == 0) SetLastError(ERROR_SUCCESS);
        return m->locks != 0;
    }
    SetLastError(ProcessHeap().Size(h) ? ERROR_SUCCESS
                                       : ERROR_INVALID_HANDLE);  // a fixed block is never locked
    return FALSE;
}

// 0 is also the answer for a discarded or empty block; the last error is set only for an unknown
// handle.
SIZE_T SizeLocal(HLOCAL h) {
    {
        auto& t = Moveables();
        std::lock_guard lock(t.mutex);
        if (Moveable* m = FindMoveable(h)) return m->data ? m->size : 0;
    }
    if (auto size = ProcessHeap().Size(h)) return *size;
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

UINT FlagsLocal(HLOCAL h) {
    auto& t = Moveables();
    std::lock_guard lock(t.mutex);
    if (Moveable* m = FindMoveable(h)) return m->locks | m->flags | (m->data ? 0 : LMEM_DISCARDED);
    if (ProcessHeap().Size(h)) return 0;
    SetLastError(ERROR_INVALID_HANDLE);
    return LMEM_INVALID_HANDLE;
}

HLOCAL HandleOfLocal(LPCVOID p) {
    auto& t = Moveables();
    std::lock_guard lock(t.mutex);
    // The data of a moveable block is itself a process-heap block, so this lookup must precede the
    // heap's, or the data address would come back as its own handle.
    auto it = t.by_data.find(const_cast<void*>(p));
    if (it != t.by_data.end()) return it->second;
    if (t.entries.count(const_cast<void*>(p))) return const_cast<void*>(p);
    if (ProcessHeap().Size(p)) return const_cast<void*>(p);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HLOCAL ReAllocLocal(HLOCAL h, SIZE_T bytes, UINT flags) {
    bool zero = flags & LMEM_ZEROINIT;
    auto& t = Moveables();
    {
        std::lock_guard lock(t.mutex);
        if (Moveable* m = FindMoveable(h)) {
            // Only the discardable bits change here; the size is ignored and the other stored
            // flags are kept.
            if (flags & LMEM_MODIFY) {
                m->flags = (m->flags & ~static_cast<unsigned>(LMEM_DISCARDABLE)) |
                           (flags & LMEM_DISCARDABLE);
                return h;
            }
            // The data may move, so its old address is dropped first and put back if the resize
            // fails. The table stays locked throughout, so no other thread sees the gap.
            if (m->data) t.by_data.erase(m->data);
            void* q = m->data ? ProcessHeap().ReAlloc(m->data, bytes, zero, false)
                              : ProcessHeap().Alloc(bytes, zero);
            if (!q) {
                if (m->data) t.by_data[m->data] = h;
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            m->data = q;
            m->size = bytes;
            t.by_data[q] = h;
            return h;
        }
    }
    // Ruling out unknown pointers first lets a null from the ReAlloc below be reported as lack of
    // room.
    if (!ProcessHeap().Size(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & LMEM_MODIFY) return h;
    // A fixed block moves only when the caller allows it.
    void* q = ProcessHeap().ReAlloc(h, bytes, zero, !(flags & LMEM_MOVEABLE));
    if (!q) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return q;
}

}  // namespace
}  // namespace winsim

using namespace winsim;

extern "C" {

HANDLE WINAPI GetProcessHeap() {
    return &ProcessHeap();
}

HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) {
    auto heap = std::make_unique<Heap>();
    Heap* h = heap.get();
    auto& r = Heaps();
    std::lock_guard lock(r.mutex);
    r.heaps[h] = std::move(heap);
    return h;
}

BOOL WINAPI HeapDestroy(HANDLE heap) {
    auto& r = Heaps();
    // Declared before the lock so that it is destroyed after it: the heap's blocks are freed with
    // the registry already unlocked.
    std::unique_ptr<Heap> dropped;
    std::lock_guard lock(r.mutex);
    auto it = r.heaps.find(static_cast<Heap*>(heap));
    if (it == r.heaps.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dropped = std::move(it->second);
    r.heaps.erase(it);
    return TRUE;
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    Heap* h = FindHeap(heap);
    if (!h) return nullptr;
    void* p = h->Alloc(bytes, flags & HEAP_ZERO_MEMORY);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes) {
    Heap* h = FindHeap(heap);
    if (!h) return nullptr;
    void* p =
        h->ReAlloc(memory, bytes, flags & HEAP_ZERO_MEMORY, flags & HEAP_REALLOC_IN_PLACE_ONLY);
    // ReAlloc gives null for both failures, so Size is asked whether the block is known. A block
    // that cannot grow in place also reports ERROR_NOT_ENOUGH_MEMORY.
    if (!p) SetLastError(h->Size(memory) ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return p;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID memory) {
    // Tested before the heap, so freeing null succeeds whatever the handle is.
    if (!memory) return TRUE;
    Heap* h = FindHeap(heap);
    if (!h) return FALSE;
    if (!h->Free(memory)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE heap, DWORD, LPCVOID memory) {
    Heap* h = FindHeap(heap);
    // 0 is a valid size, so failure is reported as the largest SIZE_T.
    if (!h) return static_cast<SIZE_T>(-1);
    auto size = h->Size(memory);
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<SIZE_T>(-1);
    }
    return *size;
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    return AllocLocal(flags, bytes);
}
HLOCAL WINAPI LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags) {
    return ReAllocLocal(memory, bytes, flags);
}
HLOCAL WINAPI LocalFree(HLOCAL memory) {
    return FreeLocal(memory);
}
LPVOID WINAPI LocalLock(HLOCAL memory) {
    return LockLocal(memory);
}
BOOL WINAPI LocalUnlock(HLOCAL memory) {
    return UnlockLocal(memory);
}
SIZE_T WINAPI LocalSize(HLOCAL memory) {
    return SizeLocal(memory);
}
UINT WINAPI LocalFlags(HLOCAL memory) {
    return FlagsLocal(memory);
}
HLOCAL WINAPI LocalHandle(LPCVOID memory) {
    return HandleOfLocal(memory);
}

// The Global functions use the same table and heap as the Local ones, so a handle from either
// family works in the other. The GMEM bits for moveable, zeroed and modify equal their LMEM
// counterparts, so flags pass through unchanged.
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    return AllocLocal(flags, bytes);
}
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    return ReAllocLocal(memory, bytes, flags);
}
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
    return FreeLocal(memory);
}
LPVOID WINAPI GlobalLock(HGLOBAL memory) {
    return LockLocal(memory);
}
BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
    return UnlockLocal(memory);
}
SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
    return SizeLocal(memory);
}
UINT WINAPI GlobalFlags(HGLOBAL memory) {
    return FlagsLocal(memory);
}
HGLOBAL WINAPI GlobalHandle(LPCVOID memory) {
    return HandleOfLocal(memory);
}

}  // extern "C"
