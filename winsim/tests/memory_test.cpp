// Heaps, local and global memory, and virtual memory with the Windows rounding rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Heap, AllocatesZeroesResizesAndRefusesStrangers) {
    HANDLE heap = GetProcessHeap();
    auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(p, nullptr);
    // HEAP_ZERO_MEMORY has to clear all of the requested 100 bytes.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(HeapSize(heap, 0, p), 100u);
    // A non-zero fill lets the checks after the resize tell kept bytes from newly added ones.
    std::memset(p, 0xAB, 100);
    // The block may move, so p is replaced. Bytes 0 to 99 keep 0xAB and the flag zeroes only the
    // added ones, 100 to 299.
    p = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 300));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0xAB);
    EXPECT_EQ(p[100], 0);
    EXPECT_EQ(p[299], 0);
    EXPECT_EQ(HeapSize(heap, 0, p), 300u);
    int local = 0;
    EXPECT_FALSE(HeapFree(heap, 0, &local));  // not a block of this heap
    EXPECT_TRUE(HeapFree(heap, 0, p));
    EXPECT_FALSE(HeapFree(heap, 0, p));  // freed twice: refused, not corrupted

    HANDLE own = HeapCreate(0, 0, 0);
    ASSERT_NE(own, nullptr);
    // The process heap must refuse q and leave it intact, so it still belongs to `own` when that
    // heap is destroyed.
    void* q = HeapAlloc(own, 0, 10);
    EXPECT_FALSE(HeapFree(heap, 0, q));  // a block of another heap
    EXPECT_EQ(HeapAlloc(reinterpret_cast<HANDLE>(0x1234), 0, 1), nullptr);
    EXPECT_TRUE(HeapDestroy(own));  // frees what is left
    EXPECT_FALSE(HeapDestroy(own));
}

TEST(LocalGlobal, FixedAndMoveableBlocks) {
    // The global flags go through LocalAlloc as well, because they have the same values as the
    // local ones. `zeroed` false means that the contents are unspecified, so they are not checked.
    struct Case {
        UINT flags;
        bool moveable;
        bool zeroed;
    } cases[] = {
        {LPTR, false, true},          {LMEM_FIXED, false, false}, {LHND, true, true},
        {LMEM_MOVEABLE, true, false}, {GPTR, false, true},        {GHND, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        HLOCAL h = LocalAlloc(c.flags, 64);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(LocalSize(h), 64u);
        auto* p = static_cast<unsigned char*>(LocalLock(h));
        ASSERT_NE(p, nullptr);
        // A fixed block's handle is its address; a moveable block's handle is a separate value
        // that LocalLock turns into an address.
        EXPECT_EQ(p == h, !c.moveable);
        if (c.zeroed) {
            for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
        }
        std::memset(p, 7, 64);
        if (c.moveable) {
            // The low byte of the flags is the lock count: 1 after the single LocalLock above.
            EXPECT_EQ(LocalFlags(h) & LMEM_LOCKCOUNT, 1u);
            EXPECT_EQ(LocalHandle(p), h);
            // LocalUnlock returns FALSE both when the count reaches zero and when it fails; only
            // the last error tells the two apart.
            EXPECT_FALSE(LocalUnlock(h));  // unlocked now
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        }
        // LMEM_MOVEABLE lets even a fixed block move in order to grow, so the returned handle
        // replaces the old one. The sevens in bytes 0 to 63 must survive, and byte 64 onwards must
        // be zero.
        h = LocalReAlloc(h, 128, LMEM_MOVEABLE | LMEM_ZEROINIT);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(LocalSize(h), 128u);
        // The earlier pointer may be stale after the resize, so the block is locked again.
        p = static_cast<unsigned char*>(LocalLock(h));
        EXPECT_EQ(p[63], 7);
        EXPECT_EQ(p[64], 0);
        LocalUnlock(h);
        EXPECT_EQ(LocalFree(h), nullptr);
    }
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 16);
    EXPECT_EQ(GlobalSize(g), 16u);
    // Locks are counted: two of them take the count to 2, the first unlock to 1 (TRUE) and the
    // second to 0 (FALSE).
    EXPECT_NE(GlobalLock(g), nullptr);
    EXPECT_NE(GlobalLock(g), nullptr);
    EXPECT_TRUE(GlobalUnlock(g));  // still locked once
    EXPECT_FALSE(GlobalUnlock(g));
    EXPECT_EQ(GlobalFree(g), nullptr);
    int local = 0;
    EXPECT_EQ(GlobalFree(&local), &local);  // refused: the handle comes back
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Turns an address into a number, for the alignment and offset arithmetic below.
uintptr_t U(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

TEST(Virtual, ReserveAndCommitRoundAsWindowsDoes) {
    char* base = static_cast<char*>(VirtualAlloc(nullptr, 1, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    // Reservations start on a 64 KiB boundary, although their size is rounded only to pages of
    // 4096 bytes.
    EXPECT_EQ(U(base) % 65536, 0u);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(base, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_RESERVE));
    EXPECT_EQ(info.RegionSize, 4096u);  // one page
    ASSERT_TRUE(VirtualFree(base, 0, MEM_RELEASE));

    // A reservation at a given address starts on the 64 KiB boundary below it and ends on the
    // page boundary above its end.
    base = static_cast<char*>(VirtualAlloc(nullptr, 0x40000, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    // The large reservation only finds a free range; releasing it gives the next call a known
    // aligned address to ask for.
    ASSERT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    char* at = static_cast<char*>(VirtualAlloc(base + 0x1234, 0x2000, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_EQ(at, base);
    ASSERT_EQ(VirtualQuery(at, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.RegionSize, 0x4000u);  // 0x1234 + 0x2000 rounded up to 0x4000
    // base + 0x100 rounds down to base, which the reservation above holds.
    EXPECT_EQ(VirtualAlloc(base + 0x100, 0x10, MEM_RESERVE, PAGE_READWRITE), nullptr);  // taken
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));

    // A commit covers each page it touches. 0x1800 + 0x100 stays within the page at 0x1000, while
    // two bytes at 0x0fff touch the pages at 0 and 0x1000, so the start moves down to 0 and two
    // pages are committed.
    struct Case {
        uintptr_t offset, size;
        uintptr_t expected_start, expected_pages;
    } cases[] = {
        {0x1800, 0x100, 0x1000, 1},
        {0x0fff, 2, 0x0000, 2},
        {0x2000, 0x2000, 0x2000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        char* p =
            static_cast<char*>(VirtualAlloc(at + c.offset, c.size, MEM_COMMIT, PAGE_READWRITE));
        ASSERT_EQ(U(p), U(at) + c.expected_start);
        ASSERT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
        // RegionSize runs from p over the following pages in the same state, so it ends where the
        // reserved pages begin or the reservation stops.
        EXPECT_EQ(info.RegionSize, c.expected_pages * 4096);
        EXPECT_EQ(info.AllocationBase, at);
        p[0] = 1;  // committed pages are writable
        EXPECT_TRUE(VirtualFree(p, c.size, MEM_DECOMMIT));
    }
    // 0x3000 + 0x2000 ends at 0x5000, but the reservation ends at 0x4000; the call fails as a
    // whole.
    EXPECT_EQ(VirtualAlloc(at + 0x3000, 0x2000, MEM_COMMIT, PAGE_READWRITE),
              nullptr);  // past the reservation
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    // Committed again after a decommit, a page reads as zeros.
    char* p = static_cast<char*>(VirtualAlloc(at, 0x1000, MEM_COMMIT, PAGE_READWRITE));
    // The second case above wrote 1 to this very byte before its page was decommitted.
    EXPECT_EQ(p[0], 0);
    EXPECT_FALSE(VirtualFree(at, 0x1000, MEM_RELEASE));  // a release names the whole reservation
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // With size 0 the address must be the reservation's base, not a page inside it.
    EXPECT_FALSE(VirtualFree(at + 0x1000, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(VirtualFree(at, 0, MEM_RELEASE));
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_RESERVE, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Virtual, ProtectionAndPointerChecks) {
    char* p =
        static_cast<char*>(VirtualAlloc(nullptr, 0x2000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(IsBadWritePtr(p, 0x2000));
    DWORD old = 0;
    // Only the second page becomes read-only, and `old` receives the protection it had before.
    EXPECT_TRUE(VirtualProtect(p + 0x1000, 0x1000, PAGE_READONLY, &old));
    EXPECT_EQ(old, static_cast<DWORD>(PAGE_READWRITE));
    // The range runs from 0xff0 to 0x100f, 16 bytes on each side of the page boundary. One
    // read-only page in it is enough to refuse writing, while reading passes.
    EXPECT_TRUE(IsBadWritePtr(p + 0xff0, 0x20));
    EXPECT_FALSE(IsBadReadPtr(p + 0xff0, 0x20));
    EXPECT_TRUE(VirtualFree(p + 0x1000, 0x1000, MEM_DECOMMIT));
    EXPECT_TRUE(IsBadReadPtr(p + 0x1000, 1));
    EXPECT_TRUE(IsBadReadPtr(nullptr, 1));
    // The check must also accept ordinary stack memory, which did not come from VirtualAlloc.
    int local = 0;
    EXPECT_FALSE(IsBadWritePtr(&local, sizeof local));
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(VirtualDeathTest, AReservedPageFaults) {
    // In this style the child process runs the test again from its start, so it makes its own
    // reservation before it reaches the fatal write.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char* p = static_cast<char*>(VirtualAlloc(nullptr, 0x10000, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    // Commits the first page only; the other 15 pages of the 64 KiB stay reserved.
    ASSERT_NE(VirtualAlloc(p, 0x1000, MEM_COMMIT, PAGE_READWRITE), nullptr);
    p[0] = 1;
    // volatile keeps the compiler from dropping a store whose result is never read.
    volatile char* reserved = p + 0x1000;
    EXPECT_DEATH(reserved[0] = 1, "");
    // The fault ends only the child, so the parent gets here and releases its own reservation.
    VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace
