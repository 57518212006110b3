// Zero-filled blocks from the C run time, for builds on a platform without the heap calls;
// sm_memory_heap.cpp takes its place once they exist.
#include "sm_logic.h"

#include <cstdlib>
#include <cstring>

LPVOID SmAlloc(SIZE_T bytes) {
    return std::calloc(1, bytes ? bytes : 1);
}

void SmFree(LPVOID block) {
    std::free(block);
}
