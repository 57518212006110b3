// Starting the remote status server "ZQR4WRPA.EXE". Nothing waits on the program: it is
// driven only through the three named events. Its process handle is kept so that a program
// that has died (killed, crashed) counts as not running, and the next start request starts
// it again.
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

// A server told to terminate holds its instance mutex until it has gone; a new one started
// before that would find it and end at once. Waits for it, up to its own grace for the listen
// thread and some more.
const DWORD kOldServerEndMs = 5000;

void WaitForOldServerToEnd(void) {
    HANDLE instance = OpenMutexA(SYNCHRONIZE, FALSE, kRpcServerMutex);
    if (!instance) return;
    DWORD waited = WaitForSingleObject(instance, kOldServerEndMs);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(instance);
    CloseHandle(instance);
}

// A stop or terminate signalled to a server that had died stays set, as nobody waited for it,
// and would stop the new one at once: they were meant for the one that is gone.
void ClearStaleServerSignals(void) {
    if (g_sm.hEventStop) ResetEvent(g_sm.hEventStop);
    if (g_sm.hEventTerminate) ResetEvent(g_sm.hEventTerminate);
}

// The program this library started last, while the running flag is set.
HANDLE g_rpcProcess = NULL;

void ForgetRpcProcess(void) {
    if (g_rpcProcess) CloseHandle(g_rpcProcess);
    g_rpcProcess = NULL;
}

// The remote status server runs: the program started last has not ended, or a copy holds the
// instance mutex (one started earlier, by which the one started last ended at once).
BOOL RpcServerProgramRuns(void) {
    if (g_rpcProcess && WaitForSingleObject(g_rpcProcess, 0) == WAIT_TIMEOUT) return TRUE;
    HANDLE instance = OpenMutexA(SYNCHRONIZE, FALSE, kRpcServerMutex);
    if (!instance) return FALSE;
    CloseHandle(instance);
    return TRUE;
}

}  // namespace

BOOL StartRpcServerProcess(void) {
    if (g_sm.rpcRunning) {
        if (RpcServerProgramRuns()) return FALSE;
        // It was started and has gone since: it is not running.
        InterlockedExchange(&g_sm.rpcRunning, 0);
    }
    ForgetRpcProcess();
    char commandLine[MAX_PATH + 32];
    if (!FormatRpcServerCommand(commandLine, sizeof commandLine)) return FALSE;
    WaitForOldServerToEnd();
    ClearStaleServerSignals();
    for (DWORD attempt = 0; attempt < kStartTries; ++attempt) {
        STARTUPINFOA startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        if (CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, NORMAL_PRIORITY_CLASS, NULL, NULL,
                           &startup, &process)) {
            CloseHandle(process.hThread);
            g_rpcProcess = process.hProcess;
            InterlockedExchange(&g_sm.rpcRunning, 1);
            return TRUE;
        }
        Sleep(kStartRetryMs);
    }
    return FALSE;
}
