// A library for the module tests: logs its DllMain calls and exports two functions.
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// The starting value matches no DllMain reason (those are 0 to 3), so a library whose entry point
// has not run can be told apart.
DWORD g_last_reason = 0xffffffffu;

void Log(const char* what) {
    const char* path = std::getenv("WSTEST_LOG");
    if (!path) return;
    // Appending lets several libraries and a forked child share one log in call order.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n = ::write(fd, what, std::strlen(what));
    (void)n;
    ::close(fd);
}

}  // namespace

extern "C" BOOL WINAPI WSTEST_ENTRY(HINSTANCE, DWORD reason, LPVOID) {
    g_last_reason = reason;
    if (reason == DLL_PROCESS_ATTACH) Log(WSTEST_TAG "+");
    if (reason == DLL_PROCESS_DETACH) Log(WSTEST_TAG "-");
    // WSTEST_FAIL refuses the attach alone; other reasons return TRUE.
    return reason == DLL_PROCESS_ATTACH && WSTEST_FAIL ? FALSE : TRUE;
}

extern "C" int WsTest_Add(int a, int b) {
    return a + b;
}
extern "C" DWORD WsTest_LastReason() {
    return g_last_reason;
}
