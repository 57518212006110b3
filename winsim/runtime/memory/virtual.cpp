// VirtualAlloc and friends over mmap. A reservation is a PROT_NONE mapping on a 64 KiB
// boundary, so touching a page that is reserved but not committed faults as on Windows;
// committing gives the pages their protection, decommitting drops their contents (they read
// as zeros when committed again).
#include <sys/mman.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace winsim {
namespace {

// Carries out Windows reserve, commit, protect and query calls with mmap, mprotect and madvise,
// and keeps a table of its reservations with one protection value per page, since the kernel does
// not distinguish reserved from committed. VirtualAlloc adds reservations and commits pages in
// them, VirtualProtect and VirtualFree look the range up and change both kernel and table, and one
// mutex covers each such operation. Addresses outside the table are described from
// /proc/self/maps. VirtualQuery locks that mutex itself, so it must not be called with the mutex
// held; the pointer probes at the end are built on it.
constexpr uintptr_t kPage = 4096;
// Reservations start on multiples of this, while their lengths are multiples of kPage. Both must
// be powers of two for the masks in Down and Up.
constexpr uintptr_t kGranularity = 65536;

// With v = 0x12345, a page gives 0x12000 and the granularity gives 0x10000.
uintptr_t Down(uintptr_t v, uintptr_t a) {
    return v & ~(a - 1);
}
// With pages, 0x12001 becomes 0x13000, and 0x12000 stays as it is.
uintptr_t Up(uintptr_t v, uintptr_t a) {
    return (v + a - 1) & ~(a - 1);
}

// Only the low byte selects the access; modifier bits above it are masked off here, though callers
// record the full value. Zero or a combination of base protections gives nullopt, which callers
// report as an invalid parameter.
std::optional<int> ToProt(DWORD protect) {
    switch (protect & 0xff) {
        case PAGE_NOACCESS:
            return PROT_NONE;
        case PAGE_READONLY:
            return PROT_READ;
        case PAGE_READWRITE:
        // The mappings made here are private and anonymous, so copy-on-write has no shared
        // original to protect and becomes plain write access.
        case PAGE_WRITECOPY:
            return PROT_READ | PROT_WRITE;
        case PAGE_EXECUTE:
            return PROT_EXEC;
        case PAGE_EXECUTE_READ:
            return PROT_READ | PROT_EXEC;
        case PAGE_EXECUTE_READWRITE:
        case PAGE_EXECUTE_WRITECOPY:
            return PROT_READ | PROT_WRITE | PROT_EXEC;
        default:
            return std::nullopt;
    }
}

struct Region {
    uintptr_t size = 0;
    DWORD allocation_protect = 0;
    // Holds size / kPage elements. ToProt refuses a value whose low byte is 0, so a committed page
    // cannot look reserved, and a page committed as PAGE_NOACCESS stays distinct from one that is
    // only reserved.
    std::vector<DWORD> pages;  // 0 = reserved, else the committed page's protection
};

struct Regions {
    std::mutex mutex;
    std::map<uintptr_t, Region> map;

    // The region holding [begin, end), if one holds all of it.
    std::map<uintptr_t, Region>::iterator Holding(uintptr_t begin, uintptr_t end) {
        // Regions do not overlap, so only the last one starting at or before begin can hold it.
        // With regions at 0x10000 (size 0x3000) and 0x20000, begin 0x12000 finds 0x20000 and steps
        // back to 0x10000; an end of 0x13000 fits and 0x14000 does not.
        auto it = map.upper_bound(begin);
        if (it == map.begin()) return map.end();
        --it;
        if (begin < it->first || end > it->first + it->second.size) return map.end();
        return it;
    }
};

// Never deleted, so the table still works while static objects are destroyed at exit. The mutex
// must be held for as long as an iterator or Region from it is in use.
Regions& Table() {
    static auto* regions = new Regions;
    return *regions;
}

void* Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// Needs page-aligned bounds inside r and the table's mutex held. The kernel is asked first, so a
// refusal leaves the recorded protections alone. Pages already committed keep their contents,
// since only their access changes.
bool Commit(uintptr_t base, Region& r, uintptr_t begin, uintptr_t end, DWORD protect, int prot) {
    if (::mprotect(reinterpret_cast<void*>(begin), end - begin, prot) != 0) return false;
    for (uintptr_t p = begin; p < end; p += kPage) r.pages[(p - base) / kPage] = protect;
    return true;
}

// For private anonymous memory MADV_DONTNEED discards the pages, so a later commit finds zeros;
// PROT_NONE then makes any touch fault until that commit. The address range itself stays reserved.
void Decommit(uintptr_t base, Region& r, uintptr_t begin, uintptr_t end) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    ::mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_NONE);
    for (uintptr_t p = begin; p < end; p += kPage) r.pages[(p - base) / kPage] = 0;
}

// Memory that is not a reservation of ours (stack, heap, code): what Linux says of it.
struct Mapping {
    uintptr_t start = 0, end = 0;
    DWORD protect = PAGE_NOACCESS;
};
// Reads the map afresh on each call, as mappings can change at any time. Gives nullopt when no
// line covers the address.
std::optional<Mapping> SystemMapping(uintptr_t address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        // Four permission characters and the terminating zero, matching the %4s below.
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        if (address < start || address >= end) continue;
        bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
        // Write is tested before read because Windows has no write-only protection: a mapping with
        // w is reported as read-write whether or not r is set.
        DWORD protect = x ? (w   ? PAGE_EXECUTE_READWRITE
                             : r ? PAGE_EXECUTE_READ
                                 : PAGE_EXECUTE)
                          : (w   ? PAGE_READWRITE
                             : r ? PAGE_READONLY
                                 : PAGE_NOACCESS);
        return Mapping{start, end, protect};
    }
    return std::nullopt;
}

// Walks the range one VirtualQuery region at a time and stops at the first that is not committed
// or lacks the access. An empty range passes even with a null pointer.
bool RangeAllows(const void* pointer, UINT_PTR size, bool write) {
    if (size == 0) return true;
    if (!pointer) return false;
    uintptr_t begin = reinterpret_cast<uintptr_t>(pointer);
    // Without this test a range that wraps past the top would have its end below its start, the
    // loop would not run and the answer would be true.
    if (begin + size < begin) return false;
    uintptr_t end = begin + size;
    for (uintptr_t p = Down(begin, kPage); p < end;) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(reinterpret_cast<void*>(p), &info, sizeof info) ||
            info.State != MEM_COMMIT)
            return false;
        DWORD prot = info.Protect & 0xff;
        bool readable = prot == PAGE_READONLY || prot == PAGE_READWRITE || prot == PAGE_WRITECOPY ||
                        prot == PAGE_EXECUTE_READ || prot == PAGE_EXECUTE_READWRITE ||
                        prot == PAGE_EXECUTE_WRITECOPY;
        bool writable = prot == PAGE_READWRITE || prot == PAGE_WRITECOPY ||
                        prot == PAGE_EXECUTE_READWRITE || prot == PAGE_EXECUTE_WRITECOPY;
        if (write ? !writable : !readable) return false;
        // Skips to the end of the run just checked, so a large uniform range costs one query
        // rather than one per page.
        p = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

}  // namespace
}  // namespace winsim

using namespace winsim;

extern "C" {

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    auto prot = ToProt(protect);
    if (size == 0 || !prot || !(type & (MEM_COMMIT | MEM_RESERVE | MEM_RESET)))
        return Fail(ERROR_INVALID_PARAMETER);
    uintptr_t addr = reinterpret_cast<uintptr_t>(address);
    // The sum must not wrap, since the rounding below works on addr + size.
    if (addr + size < addr) return Fail(ERROR_INVALID_PARAMETER);
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    // Handled before the other types: the range must lie within one reservation, but neither its
    // contents nor its protections change.
    if (type & MEM_RESET) {
        auto it = t.Holding(Down(addr, kPage), Up(addr + size, kPage));
        if (it == t.map.end()) return Fail(ERROR_INVALID_ADDRESS);
        return reinterpret_cast<void*>(Down(addr, kPage));  // the contents may stay: nothing to do
    }
    // A commit without an address has no reservation to go into, so it makes one as well.
    if ((type & MEM_RESERVE) || !address) {
        uintptr_t base, length;
        void* mapped;
        if (address) {
            base = Down(addr, kGranularity);
            // The start rounds down to 64 KiB but the end only up to a page: address 0x12345 with
            // size 0x1000 gives base 0x10000, end 0x14000 and length 0x4000.
            length = Up(addr + size, kPage) - base;
            // MAP_FIXED_NOREPLACE makes the call fail if anything is mapped there; plain MAP_FIXED
            // would silently replace it.
            mapped =
                ::mmap(reinterpret_cast<void*>(base), length, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
            if (mapped == MAP_FAILED) return Fail(ERROR_INVALID_ADDRESS);
            if (reinterpret_cast<uintptr_t>(mapped) !=
                base) {  // a kernel without MAP_FIXED_NOREPLACE
                ::munmap(mapped, length);
                return Fail(ERROR_INVALID_ADDRESS);
            }
        } else {
            length = Up(size, kPage);
            // mmap aligns only to pages, so 64 KiB extra is mapped and trimmed. For length 0x3000
            // and a raw address ending in 5000, base ends in 10000: 0xb000 bytes go from the front
            // and 0x5000 from the tail, together the extra 0x10000.
            void* raw = ::mmap(nullptr, length + kGranularity, PROT_NONE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (raw == MAP_FAILED) return Fail(ERROR_NOT_ENOUGH_MEMORY);
            uintptr_t r = reinterpret_cast<uintptr_t>(raw);
            base = Up(r, kGranularity);
            if (base > r) ::munmap(raw, base - r);
            uintptr_t tail = r + length + kGranularity - (base + length);
            if (tail) ::munmap(reinterpret_cast<void*>(base + length), tail);
        }
        Region region;
        region.size = length;
        region.allocation_protect = protect;
        region.pages.assign(length / kPage, 0);
        auto& stored = t.map[base] = std::move(region);
        // Commits the whole rounded reservation. If that fails, both the mapping and the table
        // entry are removed, so no half-made reservation remains.
        if ((type & MEM_COMMIT) && !Commit(base, stored, base, base + length, protect, *prot)) {
            ::munmap(reinterpret_cast<void*>(base), length);
            t.map.erase(base);
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        return reinterpret_cast<void*>(base);
    }
    // Each page the range touches is committed: address 0x12fff with size 2 gives 0x12000 to
    // 0x14000. The result is the page start, not the reservation's base.
    uintptr_t begin = Down(addr, kPage), end = Up(addr + size, kPage);
    auto it = t.Holding(begin, end);
    if (it == t.map.end()) return Fail(ERROR_INVALID_ADDRESS);
    if (!Commit(it->first, it->second, begin, end, protect, *prot))
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    return reinterpret_cast<void*>(begin);
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    // Exactly one of release and decommit must be given.
    if ((type & (MEM_RELEASE | MEM_DECOMMIT)) == 0 || (type & MEM_RELEASE && type & MEM_DECOMMIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uintptr_t addr = reinterpret_cast<uintptr_t>(address);
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    if (type & MEM_RELEASE) {
        // Only a whole reservation is released, named by its base and a size of zero.
        if (size != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The lookup is by exact key, so an address inside a reservation is refused.
        auto it = t.map.find(addr);
        if (it == t.map.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        ::munmap(address, it->second.size);
        t.map.erase(it);
        return TRUE;
    }
    uintptr_t begin = Down(addr, kPage);
    uintptr_t end = size == 0 ? 0 : Up(addr + size, kPage);
    // A size of 0 decommits the whole reservation, which the address must then name by its base.
    // Any other size may start at any page within one.
    if (size == 0) {
        auto it = t.map.find(addr);
        if (it == t.map.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        end = addr + it->second.size;
    }
    auto it = t.Holding(begin, end);
    if (it == t.map.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    Decommit(it->first, it->second, begin, end);
    return TRUE;
}

BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD new_protect, PDWORD old_protect) {
    auto prot = ToProt(new_protect);
    if (!prot || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uintptr_t addr = reinterpret_cast<uintptr_t>(address);
    uintptr_t begin = Down(addr, kPage), end = Up(addr + size, kPage);
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.Holding(begin, end);
    // Not inside one reservation, so the kernel's own map supplies the old protection, read before
    // mprotect changes it. Only the mapping at the first page is reported.
    if (it == t.map.end()) {
        auto m = SystemMapping(begin);
        if (!m || ::mprotect(reinterpret_cast<void*>(begin), end - begin, *prot) != 0) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        if (old_protect) *old_protect = m->protect;
        return TRUE;
    }
    auto& r = it->second;
    // All pages are checked before any is changed, so a reserved page in the middle fails the call
    // without altering those ahead of it.
    for (uintptr_t p = begin; p < end; p += kPage)
        if (r.pages[(p - it->first) / kPage] == 0) {
            SetLastError(ERROR_INVALID_ADDRESS);  // only committed pages have a protection
            return FALSE;
        }
    // Must be read before Commit overwrites it; the value is that of the first page only.
    if (old_protect) *old_protect = r.pages[(begin - it->first) / kPage];
    if (!Commit(it->first, r, begin, end, new_protect, *prot)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    return TRUE;
}

SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length) {
    if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    uintptr_t page = Down(reinterpret_cast<uintptr_t>(address), kPage);
    *info = {};
    // This is the queried page, not the start of its run; RegionSize counts forward from here.
    info->BaseAddress = reinterpret_cast<void*>(page);
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        auto it = t.Holding(page, page + kPage);
        if (it != t.map.end()) {
            const auto& r = it->second;
            // Pages from i on with the same value form the run. In a region of two read-write
            // pages followed by two reserved ones, asking about the second page gives one page
            // committed, and about the third gives two pages reserved.
            std::size_t i = (page - it->first) / kPage;
            std::size_t j = i;
            while (j < r.pages.size() && r.pages[j] == r.pages[i]) ++j;
            info->AllocationBase = reinterpret_cast<void*>(it->first);
            info->AllocationProtect = r.allocation_protect;
            info->RegionSize = (j - i) * kPage;
            info->State = r.pages[i] ? MEM_COMMIT : MEM_RESERVE;
            // A reserved page has no protection, so this is 0 for it.
            info->Protect = r.pages[i];
            info->Type = MEM_PRIVATE;
            return sizeof *info;
        }
        auto next = t.map.upper_bound(page);
        if (auto m = SystemMapping(page)) {
            info->AllocationBase = reinterpret_cast<void*>(m->start);
            info->AllocationProtect = m->protect;
            // Counts from the queried page to the mapping's end, so callers can step on by adding
            // it to BaseAddress.
            info->RegionSize = m->end - page;
            info->State = MEM_COMMIT;
            info->Protect = m->protect;
            info->Type = MEM_PRIVATE;
            return sizeof *info;
        }
        info->State = MEM_FREE;
        info->Protect = PAGE_NOACCESS;
        info->RegionSize = next != t.map.end() ? next->first - page : kPage;
    }
    return sizeof *info;
}

// The answer describes the moment of the call: the table is unlocked between queries, so another
// thread may change the range before the caller uses it.
BOOL WINAPI IsBadReadPtr(const void* pointer, UINT_PTR size) {
    return !RangeAllows(pointer, size, false);
}
BOOL WINAPI IsBadWritePtr(LPVOID pointer, UINT_PTR size) {
    return !RangeAllows(pointer, size, true);
}

}  // extern "C"
