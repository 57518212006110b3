// Starting the remote status server "ZQR4WRPA.EXE". Nothing waits on the program: it is
// driven only through the three named events.
#include "sm_internal.h"

#include <cstdio>
#include <cstring>

namespace {

const DWORD kStartTries = 30;
const DWORD kStartRetryMs = 500;

BOOL FormatRpcServerCommand(LPSTR out, DWORD size) {
    char systemDir[MAX_PATH];
    UINT n = GetSystemDirectoryA(systemDir, sizeof systemDir);
    if (n == 0 || n >= sizeof systemDir) return FALSE;
    // Quoted, so a system folder with blanks still names the program.
    int written = std::snprintf(out, size, "\"%s%s\"", systemDir, kRpcServerProgram);
    return written > 0 && static_cast<DWORD>(written) < size;
}

}  // namespace

BOOL StartRpcServerProcess(void) {
    if (g_sm.rpcRunning) return FALSE;
    char commandLine[MAX_PATH + 32];
    if (!FormatRpcServerCommand(commandLine, sizeof commandLine)) return FALSE;
    for (DWORD attempt = 0; attempt < kStartTries; ++attempt) {
        STARTUPINFOA startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        if (CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, NORMAL_PRIORITY_CLASS, NULL, NULL,
                           &startup, &process)) {
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
            InterlockedExchange(&g_sm.rpcRunning, 1);
            return TRUE;
        }
        Sleep(kStartRetryMs);
    }
    return FALSE;
}
