// Every block of the status manager comes from the process heap, zero-filled; the owner of a
// record frees it.
#include "sm_logic.h"

LPVOID SmAlloc(SIZE_T bytes) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
}

void SmFree(LPVOID block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
