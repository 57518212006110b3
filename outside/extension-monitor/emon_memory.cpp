// Page memory of the language monitor: a page block is reserved once, committed packet by
// packet and released after the write slot has taken it, as with VirtualAlloc.
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "emon_internal.h"

namespace zqr4w::emon {

namespace {

constexpr DWORD kMemCommit = 0x1000, kMemReserve = 0x2000, kMemDecommit = 0x4000,
                kMemRelease = 0x8000;
constexpr DWORD kPageNoAccess = 0x01, kPageReadOnly = 0x02, kPageReadWrite = 0x04;

std::mutex g_mu;
std::map<uintptr_t, size_t> g_reservations;  // base -> length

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
std::map<uintptr_t, size_t>::iterator Holder(uintptr_t start, uintptr_t end) {
    auto it = g_reservations.upper_bound(start);
    if (it == g_reservations.begin()) return g_reservations.end();
    --it;
    if (start >= it->first && end <= it->first + it->second) return it;
    return g_reservations.end();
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
        void* p = ::mmap(nullptr, length, (type & kMemCommit) ? prot : PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        g_reservations[reinterpret_cast<uintptr_t>(p)] = length;
        return p;
    }
    uintptr_t start = Down(reinterpret_cast<uintptr_t>(address));
    uintptr_t end = Up(reinterpret_cast<uintptr_t>(address) + size);
    if (!address || end < start || Holder(start, end) == g_reservations.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    if (::mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<LPVOID>(start);
}

void ReleaseIfReserved(const void* address) {
    std::lock_guard lock(g_mu);
    auto it = g_reservations.find(reinterpret_cast<uintptr_t>(address));
    if (it == g_reservations.end()) return;
    ::munmap(const_cast<void*>(address), it->second);
    g_reservations.erase(it);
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
        ::munmap(address, it->second);
        g_reservations.erase(it);
        return TRUE;
    }
    if (type == kMemDecommit) {
        uintptr_t start = Down(at);
        auto holder = size == 0 ? g_reservations.find(at) : Holder(start, Up(at + size));
        if (holder == g_reservations.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        uintptr_t end = size == 0 ? holder->first + holder->second : Up(at + size);
        ::mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE);
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace zqr4w::emon
