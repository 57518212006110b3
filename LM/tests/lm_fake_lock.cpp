// The monitor lock for the tests that do not link lm_main.cpp.
#include <mutex>

#include "lm_fakes.h"

static std::recursive_mutex g_lock;

void LmLock(void) {
    g_lock.lock();
}

void LmUnlock(void) {
    g_lock.unlock();
}
