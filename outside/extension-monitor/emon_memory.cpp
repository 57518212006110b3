// Page memory of the language monitor: a page block is reserved once, committed packet by
// packet and released after the write slot has taken it, as with VirtualAlloc.
//
// A job's pages are mostly of one size, one block each. A released block's mapping is kept
// (inaccessible again) for the next reservation of the same length: a fresh mapping costs a
// page fault and a zeroed page for every page the block's packets touch, and unmapping it as
// much again, several times what copying the page itself costs. Committing in a kept mapping
// clears each page as it is committed for the first time, so committed memory reads as zeros
// as it does in a fresh one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "emon_internal.h"

namespace zqr4w::emon {

namespace {

constexpr DWORD kMemCommit = 0x1000, kMemReserve = 0x2000, kMemDecommit = 0x4000,
                kMemRelease = 0x8000;
constexpr DWORD kPageNoAccess = 0x01, kPageReadOnly = 0x02, kPageReadWrite = 0x04;

// A reservation: its length and, in a mapping used before, which of its pages hold nothing of
// the last user's any more (cleared at their first commit, or given back by a decommit).
struct Reservation {
    size_t length = 0;
    bool reused = false;
    std::vector<bool> cleared;  // per page, only when reused
};

// Released mappings kept for reuse, newest last; at most kKeptMappings.
struct KeptMapping {
    uintptr_t base;
    size_t length;
};
constexpr size_t kKeptMappings = 4;

std::mutex g_mu;
std::map<uintptr_t, Reservation> g_reservations;  // base -> reservation
std::deque<KeptMapping> g_kept;

size_t PageSize() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}
uintptr_t Down(uintptr_t v) {
    return v & ~(PageSize() - 1);
}
uintptr_t Up(uintptr_t v) {
    return (v + PageSize() - 1) & ~(PageSize() - 1);
}

bool Protection(DWORD protect, int* prot) {
    switch (protect) {
        case kPageNoAccess:
            *prot = PROT_NONE;
            return true;
        case kPageReadOnly:
            *prot = PROT_READ;
            return true;
        case kPageReadWrite:
            *prot = PROT_READ | PROT_WRITE;
            return true;
        default:
            return false;
    }
}

// The reservation that holds [start, end), or none.
std::map<uintptr_t, Reservation>::iterator Holder(uintptr_t start, uintptr_t end) {
    auto it = g_reservations.upper_bound(start);
    if (it == g_reservations.begin()) return g_reservations.end();
    --it;
    if (start >= it->first && end <= it->first + it->second.length) return it;
    return g_reservations.end();
}

// A kept mapping of exactly `length` bytes, taken out of the list; 0 when there is none.
uintptr_t TakeKept(size_t length) {
    for (auto it = g_kept.rbegin(); it != g_kept.rend(); ++it)
        if (it->length == length) {
            uintptr_t base = it->base;
            g_kept.erase(std::next(it).base());
            return base;
        }
    return 0;
}

// Keeps a mapping no longer reserved, made inaccessible, for the next reservation of its
// length (the oldest kept mapping goes when there are too many).
void Keep(void* base, size_t length) {
    if (::mprotect(base, length, PROT_NONE) != 0) {
        ::munmap(base, length);
        return;
    }
    g_kept.push_back({reinterpret_cast<uintptr_t>(base), length});
    if (g_kept.size() > kKeptMappings) {
        ::munmap(reinterpret_cast<void*>(g_kept.front().base), g_kept.front().length);
        g_kept.pop_front();
    }
}

void Release(std::map<uintptr_t, Reservation>::iterator it) {
    void* base = reinterpret_cast<void*>(it->first);
    size_t length = it->second.length;
    g_reservations.erase(it);
    Keep(base, length);
}

// Pages of [start, end) committed for the first time in a reused mapping are cleared.
void ClearNewlyCommitted(Reservation& r, uintptr_t base, uintptr_t start, uintptr_t end) {
    if (!r.reused) return;
    for (uintptr_t page = start; page < end; page += PageSize()) {
        size_t index = (page - base) / PageSize();
        if (r.cleared[index]) continue;
        std::memset(reinterpret_cast<void*>(page), 0, PageSize());
        r.cleared[index] = true;
    }
}

}  // namespace

LPVOID Allocate(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    int prot;
    if (size == 0 || !(type & (kMemCommit | kMemReserve)) || !Protection(protect, &prot)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(g_mu);
    if (type & kMemReserve) {
        if (address) {  // a reservation at a chosen place is not needed by any caller
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
        size_t length = Up(size);
        if (uintptr_t kept = TakeKept(length)) {
            void* p = reinterpret_cast<void*>(kept);
            if ((type & kMemCommit) && ::mprotect(p, length, prot) != 0) {
                ::munmap(p, length);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            Reservation r{length, true, std::vector<bool>(length / PageSize(), false)};
            if (type & kMemCommit) ClearNewlyCommitted(r, kept, kept, kept + length);
            g_reservations[kept] = std::move(r);
            return p;
        }
        void* p = ::mmap(nullptr, length, (type & kMemCommit) ? prot : PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        g_reservations[reinterpret_cast<uintptr_t>(p)] = Reservation{length, false, {}};
        return p;
    }
    uintptr_t start = Down(reinterpret_cast<uintptr_t>(address));
    uintptr_t end = Up(reinterpret_cast<uintptr_t>(address) + size);
    auto holder = !address || end < start ? g_reservations.end() : Holder(start, end);
    if (holder == g_reservations.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    if (::mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ClearNewlyCommitted(holder->second, holder->first, start, end);
    return reinterpret_cast<LPVOID>(start);
}

void ReleaseIfReserved(const void* address) {
    std::lock_guard lock(g_mu);
    auto it = g_reservations.find(reinterpret_cast<uintptr_t>(address));
    if (it != g_reservations.end()) Release(it);
}

size_t TakeOver(const void* address) {
    std::lock_guard lock(g_mu);
    auto it = g_reservations.find(reinterpret_cast<uintptr_t>(address));
    if (it == g_reservations.end()) return 0;
    size_t length = it->second.length;
    g_reservations.erase(it);
    return length;
}

void ReleaseTakenOver(const void* address, size_t length) {
    std::lock_guard lock(g_mu);
    Keep(const_cast<void*>(address), length);
}

size_t ReservationCount() {
    std::lock_guard lock(g_mu);
    return g_reservations.size();
}

BOOL Free(LPVOID address, SIZE_T size, DWORD type) {
    std::lock_guard lock(g_mu);
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (type == kMemRelease) {
        auto it = g_reservations.find(at);
        if (size != 0 || it == g_reservations.end()) {
            SetLastError(it == g_reservations.end() ? ERROR_INVALID_ADDRESS
                                                    : ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Release(it);
        return TRUE;
    }
    if (type == kMemDecommit) {
        uintptr_t start = Down(at);
        auto holder = size == 0 ? g_reservations.find(at) : Holder(start, Up(at + size));
        if (holder == g_reservations.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        uintptr_t end = size == 0 ? holder->first + holder->second.length : Up(at + size);
        ::mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE);
        // The pages are given back: committed again, they read as zeros without clearing.
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        Reservation& r = holder->second;
        for (uintptr_t page = start; r.reused && page < end; page += PageSize())
            r.cleared[(page - holder->first) / PageSize()] = true;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace zqr4w::emon
