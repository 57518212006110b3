// Text copies: a heap copy of the bytes and the terminating zero; none for none.
#include "sm_logic.h"

#include <cstring>

LPSTR SmStrDupN(LPCSTR text, SIZE_T length) {
    if (!text) return NULL;
    LPSTR copy = static_cast<LPSTR>(SmAlloc(length + 1));
    if (copy) std::memcpy(copy, text, length);
    return copy;
}

LPSTR SmStrDup(LPCSTR text) {
    return text ? SmStrDupN(text, std::strlen(text)) : NULL;
}
