// Page memory of the language monitor: a page block is reserved once, committed packet by
// packet and released after the write slot has taken it, as with VirtualAlloc.
//
// A job's pages are mostly of one size, one block each. A released block's mapping is kept for
// the next reservation of the same length: a fresh mapping costs a page fault and a zeroed page
// for every page the block's packets touch, and unmapping it as much again, several times what
// copying the page itself costs. The pages its last block committed stay accessible, so that
// committing them again needs no change of protection (a change per packet costs more than the
// packet's copy); uncommitted memory elsewhere is inaccessible, as with VirtualAlloc. Committing
// in a kept mapping clears each page as it is committed for the first time, so committed memory
// reads as zeros as it does in a fresh one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "emon_internal.h"

namespace zqr4w::emon {

namespace {

constexpr DWORD kMemCommit = 0x1000, kMemReserve = 0x2000, kMemDecommit = 0x4000,
                kMemRelease = 0x8000;
constexpr DWORD kPageNoAccess = 0x01, kPageReadOnly = 0x02, kPageReadWrite = 0x04;

// A mapping: its length, which of its pages are readable and writable, and, in a mapping
// used before, which of its pages hold nothing of the last user's any more (cleared at their
// first commit, or given back by a decommit).
struct Reservation {
    size_t length = 0;
    std::vector<bool> open;  // per page
    bool reused = false;
    std::vector<bool> cleared;  // per page, only when reused
};

// Released mappings kept for reuse, newest last; at most kKeptMappings.
struct KeptMapping {
    uintptr_t base;
    Reservation mapping;
};
constexpr size_t kKeptMappings = 4;

std::mutex g_mu;
std::map<uintptr_t, Reservation> g_reservations;  // base -> reservation
std::map<uintptr_t, Reservation> g_takenOver;     // blocks handed over with a write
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

// A kept mapping of exactly `length` bytes, taken out of the list and made a new reservation.
std::optional<std::pair<uintptr_t, Reservation>> TakeKept(size_t length) {
    for (auto it = g_kept.rbegin(); it != g_kept.rend(); ++it)
        if (it->mapping.length == length) {
            std::pair<uintptr_t, Reservation> taken{it->base, std::move(it->mapping)};
            g_kept.erase(std::next(it).base());
            taken.second.reused = true;
            taken.second.cleared.assign(length / PageSize(), false);
            return taken;
        }
    return std::nullopt;
}

// Keeps a mapping no longer reserved for the next reservation of its length (the oldest kept
// mapping goes when there are too many).
void Keep(uintptr_t base, Reservation mapping) {
    g_kept.push_back({base, std::move(mapping)});
    if (g_kept.size() > kKeptMappings) {
        ::munmap(reinterpret_cast<void*>(g_kept.front().base), g_kept.front().mapping.length);
        g_kept.pop_front();
    }
}

void Release(std::map<uintptr_t, Reservation>::iterator it) {
    uintptr_t base = it->first;
    Reservation mapping = std::move(it->second);
    g_reservations.erase(it);
    Keep(base, std::move(mapping));
}

// Commits [start, end) of r (at base) with prot. The protection changes only where the pages
// are not readable and writable already or another protection is asked for; pages committed
// for the first time in a reused mapping are cleared (read-write for the moment).
bool Commit(Reservation& r, uintptr_t base, uintptr_t start, uintptr_t end, int prot) {
    constexpr int kReadWrite = PROT_READ | PROT_WRITE;
    size_t first = (start - base) / PageSize(), last = (end - base) / PageSize();
    bool open = true, clear = false;
    for (size_t i = first; i < last; ++i) {
        open = open && r.open[i];
        clear = clear || (r.reused && !r.cleared[i]);
    }
    void* range = reinterpret_cast<void*>(start);
    if (clear && !open) {
        if (::mprotect(range, end - start, kReadWrite) != 0) return false;
        open = true;
    }
    for (size_t i = first; clear && i < last; ++i) {
        if (r.cleared[i]) continue;
        std::memset(reinterpret_cast<void*>(base + i * PageSize()), 0, PageSize());
        r.cleared[i] = true;
    }
    if ((!open || prot != kReadWrite) && ::mprotect(range, end - start, prot) != 0) return false;
    for (size_t i = first; i < last; ++i) r.open[i] = prot == kReadWrite;
    return true;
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
        if (auto kept = TakeKept(length)) {
            auto [base, r] = std::move(*kept);
            if ((type & kMemCommit) && !Commit(r, base, base, base + length, prot)) {
                ::munmap(reinterpret_cast<void*>(base), length);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            g_reservations[base] = std::move(r);
            return reinterpret_cast<LPVOID>(base);
        }
        void* p = ::mmap(nullptr, length, (type & kMemCommit) ? prot : PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        bool open = (type & kMemCommit) && prot == (PROT_READ | PROT_WRITE);
        g_reservations[reinterpret_cast<uintptr_t>(p)] =
            Reservation{length, std::vector<bool>(length / PageSize(), open)};
        return p;
    }
    uintptr_t start = Down(reinterpret_cast<uintptr_t>(address));
    uintptr_t end = Up(reinterpret_cast<uintptr_t>(address) + size);
    auto holder = !address || end < start ? g_reservations.end() : Holder(start, end);
    if (holder == g_reservations.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    if (!Commit(holder->second, holder->first, start, end, prot)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<LPVOID>(start);
}

void ReleaseIfReserved(const void* address) {
    std::lock_guard lock(g_mu);
    auto it = g_reservations.find(reinterpret_cast<uintptr_t>(address));
    if (it != g_reservations.end()) Release(it);
}

bool TakeOver(const void* address) {
    std::lock_guard lock(g_mu);
    auto it = g_reservations.find(reinterpret_cast<uintptr_t>(address));
    if (it == g_reservations.end()) return false;
    g_takenOver[it->first] = std::move(it->second);
    g_reservations.erase(it);
    return true;
}

void ReleaseTakenOver(const void* address) {
    std::lock_guard lock(g_mu);
    auto it = g_takenOver.find(reinterpret_cast<uintptr_t>(address));
    if (it == g_takenOver.end()) return;
    uintptr_t base = it->first;
    Reservation mapping = std::move(it->second);
    g_takenOver.erase(it);
    Keep(base, std::move(mapping));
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
        for (uintptr_t page = start; page < end; page += PageSize()) {
            size_t index = (page - holder->first) / PageSize();
            r.open[index] = false;
            if (r.reused) r.cleared[index] = true;
        }
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace zqr4w::emon
