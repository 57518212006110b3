// Heap, local and global memory, virtual memory.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

#include <string.h>

// Heaps.
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GROWABLE 0x00000002
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

WINSIM_API HANDLE WINAPI GetProcessHeap(void);
WINSIM_API HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);
WINSIM_API BOOL WINAPI HeapDestroy(HANDLE heap);
WINSIM_API LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// The block may move, so the result replaces the old pointer. A null result leaves the old block
// allocated, so keep its pointer until the result is checked.
WINSIM_API LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes);
WINSIM_API BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
WINSIM_API SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID memory);

// Local and global memory (the same thing in 32-bit Windows).
#define LMEM_FIXED 0x0000
// LMEM_FIXED is 0 and cannot be tested with a mask; a request is for fixed memory when this bit is
// clear.
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_DISCARDABLE 0x0F00
#define LMEM_DISCARDED 0x4000
// Selects the lock count in the result of LocalFlags: 0x4003 & 0x00FF is 3 locks, and the
// remaining 0x4000 is LMEM_DISCARDED.
#define LMEM_LOCKCOUNT 0x00FF
#define LMEM_INVALID_HANDLE 0x8000
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
// Works out to 0x0040. A fixed block's handle is its address, so it can be used without locking,
// unlike an LHND block.
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLHND LMEM_MOVEABLE
#define NONZEROLPTR LMEM_FIXED

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
// Differs from LMEM_DISCARDABLE (0x0F00), although most flags of the two families have equal
// values.
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_DISCARDED 0x4000
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_INVALID_HANDLE 0x8000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

WINSIM_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// Size comes before flags here, the reverse of LocalAlloc; both are integers, so swapped arguments
// still compile.
WINSIM_API HLOCAL WINAPI LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);
// Null means success; a failed call gives the handle back.
WINSIM_API HLOCAL WINAPI LocalFree(HLOCAL memory);
WINSIM_API LPVOID WINAPI LocalLock(HLOCAL memory);
WINSIM_API BOOL WINAPI LocalUnlock(HLOCAL memory);
WINSIM_API SIZE_T WINAPI LocalSize(HLOCAL memory);
WINSIM_API UINT WINAPI LocalFlags(HLOCAL memory);
WINSIM_API HLOCAL WINAPI LocalHandle(LPCVOID memory);
WINSIM_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
WINSIM_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
WINSIM_API HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
WINSIM_API LPVOID WINAPI GlobalLock(HGLOBAL memory);
WINSIM_API BOOL WINAPI GlobalUnlock(HGLOBAL memory);
WINSIM_API SIZE_T WINAPI GlobalSize(HGLOBAL memory);
WINSIM_API UINT WINAPI GlobalFlags(HGLOBAL memory);
WINSIM_API HGLOBAL WINAPI GlobalHandle(LPCVOID memory);

// Virtual memory.
#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
// Releasing needs the base address of the reservation and size 0, while MEM_DECOMMIT can take part
// of the range and leaves it reserved.
#define MEM_RELEASE 0x00008000
#define MEM_FREE 0x00010000
#define MEM_PRIVATE 0x00020000
#define MEM_RESET 0x00080000
#define MEM_TOP_DOWN 0x00100000

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define PAGE_EXECUTE_WRITECOPY 0x80
// A modifier, combined with one of the basic protections: a guarded read-write page is 0x04 |
// 0x100 = 0x104.
#define PAGE_GUARD 0x100
#define PAGE_NOCACHE 0x200

typedef struct _MEMORY_BASIC_INFORMATION {
    // Start of the page that holds the queried address; AllocationBase is the start of the whole
    // reservation and can lie lower.
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

WINSIM_API LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocation_type,
                                      DWORD protect);
WINSIM_API BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD free_type);
// old_protect must point at a real DWORD even when the caller has no use for the earlier
// protection.
WINSIM_API BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD new_protect,
                                      PDWORD old_protect);
WINSIM_API SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info,
                                      SIZE_T length);
WINSIM_API BOOL WINAPI IsBadReadPtr(const void* pointer, UINT_PTR size);
WINSIM_API BOOL WINAPI IsBadWritePtr(LPVOID pointer, UINT_PTR size);

// Plain memory helpers.
#define CopyMemory(d, s, n) memcpy((d), (s), (n))
// Use this one when the ranges may overlap; memcpy behind CopyMemory has no defined result then.
#define MoveMemory(d, s, n) memmove((d), (s), (n))
// The length comes before the fill byte, and the macro swaps them for memset: FillMemory(p, 16,
// 0xFF) becomes memset(p, 0xFF, 16).
#define FillMemory(d, n, f) memset((d), (f), (n))
#define ZeroMemory(d, n) memset((d), 0, (n))
#define RtlZeroMemory ZeroMemory
#define RtlCopyMemory CopyMemory
#define RtlMoveMemory MoveMemory
