// Start-up pieces of the status window: the command line, the port of the printer, the
// per-printer mutex, the family driver test, binding the two libraries, the restart with a new
// port, the shutdown of the main window and the rights of the settings menu command.
#include <cstdio>
#include <cstring>

#include "status_manager_names.h"
#include "sw.h"

// Turns a command line into the state kept in g_sw, and starts, restarts and winds down the window
// from that state. ParseCommandLine comes first, since the mutex name, the registry paths and the
// restart line are all built from the printerName it stores. BindModules fills the g_sw.psm table
// with entry points of two libraries; ShutdownMainWindow still calls through that table, so it
// unbinds near its end. RelaunchStatusWindow writes printer, port and launch mode back in the
// syntax ParseCommandLine reads, which means the two must change together.
SwGlobals g_sw = {};

// A null text counts as empty, and the result is terminated whenever size is at least 1: "abcdef"
// into 4 bytes gives "abc". The cut is made by bytes; CopyRange is the one that respects
// double-byte characters.
void CopyText(LPSTR out, size_t size, LPCSTR text) {
    if (!out || size == 0) return;
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Copies at most `limit` bytes of [from, to) without cutting a double-byte character.
static void CopyRange(LPSTR out, size_t size, LPCSTR from, LPCSTR to, size_t limit) {
    // One byte stays free for the zero, so size must be at least 1 or the subtraction wraps. The
    // smaller of room and limit wins.
    size_t max = size - 1 < limit ? size - 1 : limit;
    LPCSTR end = from;
    while (end < to) {
        LPCSTR next = CharNextA(end);
        if (next > to || static_cast<size_t>(next - from) > max) break;
        end = next;
    }
    std::memcpy(out, from, static_cast<size_t>(end - from));
    out[end - from] = '\0';
}

// Skips the program name: a quoted name up to its closing quote, then anything up to the first
// blank.
static LPCSTR SkipProgramName(LPCSTR p) {
    // Skipping the quoted path as a whole keeps a "=" inside a folder name from being read as a
    // switch.
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') p = CharNextA(p);
        // Without a closing quote p already stands on the terminating zero and must not move past
        // it.
        if (*p == '"') ++p;
    }
    while (*p && *p != ' ') p = CharNextA(p);
    return p;
}

// Looks for "=" and acts on the letter behind it; other text is stepped over. For example, `"C:\a
// b\x.exe" =DOffice =PLPT1: =L2` stores printer "Office", port "LPT1:" and mode 2. Letters are
// case-sensitive, a repeated switch overwrites the earlier value, and both =D and =L are required
// while =P may be absent.
WORD ParseCommandLine(LPCSTR commandLine) {
    g_sw.printerName[0] = '\0';
    g_sw.port[0] = '\0';
    if (!commandLine) return SW_PARSE_FAILED;
    BOOL sawPrinter = FALSE, sawPort = FALSE, sawMode = FALSE;
    LPCSTR p = SkipProgramName(commandLine);
    while (*p) {
        if (*p != '=') {
            p = CharNextA(p);
            continue;
        }
        char letter = p[1];
        // A "=" as the last character has to stop here, because p += 2 below would step over the
        // terminating zero.
        if (letter == '\0') return SW_PARSE_FAILED;
        if (letter == 'D' || letter == 'P') {
            p += 2;
            while (*p == ' ') ++p;
            if (!*p) return SW_PARSE_FAILED;
            // The value runs to the next "=" or the end; blanks at its end are dropped, whole
            // characters at a time, so a trail byte that ends the value stays.
            LPCSTR start = p, valueEnd = p;
            while (*p && *p != '=') {
                LPCSTR next = CharNextA(p);
                // The end moves only on a non-blank, so "My Printer  =P" yields "My Printer": the
                // inner blank is kept and the two trailing ones are dropped.
                if (*p != ' ') valueEnd = next;
                p = next;
            }
            if (letter == 'D') {
                CopyRange(g_sw.printerName, sizeof g_sw.printerName, start, valueEnd,
                          sizeof g_sw.printerName);
                sawPrinter = TRUE;
            } else {
                CopyRange(g_sw.port, sizeof g_sw.port, start, valueEnd, kPortMax - 1);
                sawPort = TRUE;
            }
            // p already stands on the next "=" or on the end, so the outer loop continues without
            // advancing.
            continue;
        }
        if (letter == 'L') {
            char digit = p[2];
            // This test also catches a line ending in "=L", since the zero is below '0'; p += 3
            // therefore cannot pass the end. Just one digit is read: "=L12" sets mode 1 and the
            // "2" is skipped as other text.
            if (digit < '0' || digit > '3') return SW_PARSE_FAILED;
            g_sw.launchMode = static_cast<DWORD>(digit - '0');
            sawMode = TRUE;
            p += 3;
            continue;
        }
        // Takes effect as soon as it is reached, without the check for =D and =L. Values parsed
        // before it stay in g_sw.
        if (letter == 'S') return SW_PARSE_STOP;
        return SW_PARSE_FAILED;
    }
    if (!sawMode || !sawPrinter) return SW_PARSE_FAILED;
    // An empty "=P" counts as none: the port watch would otherwise take the spooler's port for
    // a change and start the window again at once. A failed query leaves the result.
    if (!sawPort || !g_sw.port[0]) DerivePortPath(g_sw.printerName);
    return SW_PARSE_COMPLETE;
}

// A spooler query by size probe and second call, into a heap block the caller frees.
static BYTE* QueryPrinter(HANDLE printer, DWORD level) {
    // The probe is expected to fail and report the size needed; zero means there is nothing to
    // allocate. The block holds the structure and also the strings its pointers lead to, so
    // callers must copy those strings before freeing it.
    DWORD needed = 0;
    GetPrinterA(printer, level, NULL, 0, &needed);
    if (needed == 0) return NULL;
    BYTE* block = static_cast<BYTE*>(StatusAlloc(needed));
    // If the data grew between the two calls the second one fails, and the caller gets NULL
    // instead of an unfilled block.
    if (block && !GetPrinterA(printer, level, block, needed, &needed)) {
        StatusFree(block);
        block = NULL;
    }
    return block;
}

// Works like QueryPrinter. Level 3 must match the DRIVER_INFO_3A cast in DerivePortPath.
static BYTE* QueryDriver(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverA(printer, NULL, 3, NULL, 0, &needed);
    if (needed == 0) return NULL;
    BYTE* block = static_cast<BYTE*>(StatusAlloc(needed));
    if (block && !GetPrinterDriverA(printer, NULL, 3, block, needed, &needed)) {
        StatusFree(block);
        block = NULL;
    }
    return block;
}

// The port is written only when the query succeeds: a failed one keeps the port the window
// has, so the port watch and a restart never see an empty "=P".
BOOL DerivePortPath(LPCSTR printerName) {
    // The handle opened here stays in g_sw.hPrinter for later calls. While one is held,
    // printerName is not looked at.
    if (!g_sw.hPrinter) {
        HANDLE h = NULL;
        if (!printerName || !OpenPrinterA(const_cast<LPSTR>(printerName), &h, NULL) || !h)
            return FALSE;
        g_sw.hPrinter = h;
    }
    BOOL ok = FALSE;
    char port[kPortMax] = "";
    BYTE* info = QueryPrinter(g_sw.hPrinter, 2);
    BYTE* driver = info ? QueryDriver(g_sw.hPrinter) : NULL;
    if (driver && IsFamilyDriver(reinterpret_cast<DRIVER_INFO_3A*>(driver))) {
        const PRINTER_INFO_2A* p2 = reinterpret_cast<const PRINTER_INFO_2A*>(info);
        // With a server name the port becomes the share path: server "\\SRV" and share "Laser"
        // give "\\SRV\Laser". If such a printer has no share name or lacks the shared attribute,
        // ok stays FALSE and g_sw.port is left alone. Without a server name the spooler's port
        // name is taken.
        if (p2->pServerName && p2->pServerName[0]) {
            if (p2->pShareName && p2->pShareName[0] &&
                (p2->Attributes & PRINTER_ATTRIBUTE_SHARED)) {
                char path[kPrinterNameMax * 2];
                std::snprintf(path, sizeof path, "%s\\%s", p2->pServerName, p2->pShareName);
                LPCSTR end = path + std::strlen(path);
                CopyRange(port, sizeof port, path, end, kPortMax - 1);
                ok = TRUE;
            }
        } else if (p2->pPortName) {
            CopyRange(port, sizeof port, p2->pPortName, p2->pPortName + std::strlen(p2->pPortName),
                      kPortMax - 1);
            ok = TRUE;
        }
    }
    StatusFree(driver);
    StatusFree(info);
    if (ok) CopyText(g_sw.port, sizeof g_sw.port, port);
    return ok;
}

// Walks whole characters because in code pages such as Shift-JIS the second byte of a character
// can equal a backslash; only a one-byte "\" is replaced. With '_', "\\SRV\Laser" becomes
// "__SRV_Laser". On entry at must be below size, as the zero is written even for empty text. The
// returned offset is that zero's place, where PswKeyName goes on appending.
size_t AppendWithBackslashAs(LPSTR out, size_t size, size_t at, LPCSTR text, char replacement) {
    for (LPCSTR p = text ? text : ""; *p;) {
        LPCSTR next = CharNextA(p);
        size_t n = static_cast<size_t>(next - p);
        if (at + n >= size) break;
        if (n == 1 && *p == '\\')
            out[at] = replacement;
        else
            std::memcpy(out + at, p, n);
        at += n;
        p = next;
    }
    out[at] = '\0';
    return at;
}

// Windows reserves the backslash in mutex names for namespace prefixes such as "Global\", so a
// network printer's name could not be used as it stands.
void BuildPrinterMutexName(LPCSTR printerName, LPSTR out, size_t size) {
    if (!out || size == 0) return;
    CopyText(out, size, kPrinterMutexPrefix);
    AppendWithBackslashAs(out, size, std::strlen(out), printerName, '_');
}

// The existence of the named mutex, not its ownership, tells whether another holder is there.
// GetLastError must directly follow CreateMutexA, which also succeeds for an existing name. The
// duplicate handle is closed so that it does not keep the name alive.
BOOL AcquirePrinterMutex() {
    char name[kPrinterNameMax + 16];
    BuildPrinterMutexName(g_sw.printerName, name, sizeof name);
    HANDLE mutex = CreateMutexA(NULL, FALSE, name);
    if (!mutex) return FALSE;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return FALSE;
    }
    // The mutex was created unowned; this wait takes the ownership that ReleaseMutex later needs.
    WaitForSingleObject(mutex, INFINITE);
    g_sw.hPrinterMutex = mutex;
    return TRUE;
}

// Has to run on the thread that called AcquirePrinterMutex, because a mutex belongs to a thread.
// Closing the last handle removes the name, and a later start can then acquire it.
void ReleasePrinterMutex() {
    if (!g_sw.hPrinterMutex) return;
    ReleaseMutex(g_sw.hPrinterMutex);
    CloseHandle(g_sw.hPrinterMutex);
    g_sw.hPrinterMutex = NULL;
}

// A monitor name, when present, decides alone: a driver with the family's name but another monitor
// is refused. The driver name counts only when the monitor name is missing or empty. Both
// comparisons are case-sensitive.
BOOL IsFamilyDriver(const DRIVER_INFO_3A* driver) {
    if (!driver) return FALSE;
    if (driver->pMonitorName && driver->pMonitorName[0])
        return std::strcmp(driver->pMonitorName, kFamilyDriverMonitor) == 0;
    return driver->pName && std::strcmp(driver->pName, kFamilyDriverName) == 0;
}

// One entry point to bind: its name and where it goes.
struct EntryRow {
    const char* name;
    // Byte offset in SwEntryPoints, which lets one loop fill fields of different function pointer
    // types.
    size_t offset;
};

#define SW_ENTRY(field, name) \
    { name, offsetof(SwEntryPoints, field) }
static const EntryRow kPresentationEntries[] = {
    SW_ENTRY(GetPSWInfo, "PSM_GetPSWInfo"),
    SW_ENTRY(GetPSWDisplay, "PSM_GetPSWDisplay"),
    SW_ENTRY(CreateToolbar, "PSM_CreateToolbar"),
    SW_ENTRY(CreateToolbar2, "PSM_CreateToolbar2"),
    SW_ENTRY(CreateToolbar3, "PSM_CreateToolbar3"),
    SW_ENTRY(CreateToolbar4, "PSM_CreateToolbar4"),
    SW_ENTRY(GetMenuHelpText, "PSM_GetMenuHelpText"),
    SW_ENTRY(GetToolTipText, "PSM_GetToolTipText"),
    SW_ENTRY(GetFileName, "PSM_GetFileName"),
};
static const EntryRow kStatusManagerEntries[] = {
    SW_ENTRY(OpenPrinter, "SmPsw_OpenPrinter"),
    SW_ENTRY(ClosePrinter, "SmPsw_ClosePrinter"),
    SW_ENTRY(GetPrinterStatus, "SmPsw_GetPrinterStatus"),
    SW_ENTRY(JobRequest, "SmPsw_JobRequest"),
    SW_ENTRY(DeviceRequest, "SmPsw_DeviceRequest"),
    SW_ENTRY(DeviceRequest2, "SmPsw_DeviceRequest2"),
    SW_ENTRY(ChangePrinterName, "SmPsw_ChangePrinterName"),
    SW_ENTRY(StartPolling, "SmPsw_StartPolling"),
    SW_ENTRY(StopPolling, "SmPsw_StopPolling"),
};
#undef SW_ENTRY

// Copies raw pointer bytes, so each listed field must have the size of FARPROC. A missing export
// stops the loop with earlier fields already set; BindModules clears them through UnbindModules.
static BOOL BindEntries(HMODULE module, const EntryRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        FARPROC proc = GetProcAddress(module, rows[i].name);
        if (!proc) return FALSE;
        std::memcpy(reinterpret_cast<BYTE*>(&g_sw.psm) + rows[i].offset, &proc, sizeof proc);
    }
    return TRUE;
}

// The table is zeroed before the libraries go, so no pointer into unloaded code remains and checks
// such as the one before ClosePrinter fail. It copes with a half-finished bind, and a second call
// frees nothing.
void UnbindModules() {
    std::memset(&g_sw.psm, 0, sizeof g_sw.psm);
    if (g_sw.hStatusManager) FreeLibrary(g_sw.hStatusManager);
    if (g_sw.hPresentation) FreeLibrary(g_sw.hPresentation);
    g_sw.hStatusManager = NULL;
    g_sw.hPresentation = NULL;
}

// All or nothing: the second library is loaded only after every entry of the first is bound, and
// any failure after the window classes undoes both.
BOOL BindModules() {
    if (!RegisterWindowClasses()) return FALSE;
    g_sw.hPresentation = LoadLibraryA(kPresentationLibrary);
    BOOL ok = g_sw.hPresentation &&
              BindEntries(g_sw.hPresentation, kPresentationEntries,
                          sizeof kPresentationEntries / sizeof kPresentationEntries[0]);
    if (ok) {
        g_sw.hStatusManager = LoadLibraryA(kStatusManagerLibrary);
        ok = g_sw.hStatusManager &&
             BindEntries(g_sw.hStatusManager, kStatusManagerEntries,
                         sizeof kStatusManagerEntries / sizeof kStatusManagerEntries[0]);
    }
    if (!ok) UnbindModules();
    return ok;
}

// The command line of a start of this program, with its path quoted as the status manager
// writes it.
static void BuildCommandLine(LPSTR out, size_t size) {
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof system);
    // The format puts no separator between the system directory and kPswProgram. The blanks before
    // "=P" and "=L" are the ones ParseCommandLine trims from the values.
    std::snprintf(out, size, "\"%s%s\" =D%s =P%s =L%u", system, kPswProgram, g_sw.printerName,
                  g_sw.port, static_cast<unsigned>(g_sw.launchMode));
}

// g_sw must already hold the new port. After a successful start it blocks until a window with the
// class and the printer's name as title appears, for at most about 100 x 100 ms, or ten seconds.
void RelaunchStatusWindow() {
    char line[MAX_PATH + kPrinterNameMax + kPortMax + 32];
    BuildCommandLine(line, sizeof line);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // Without this flag the new process would ignore wShowWindow.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(g_sw.launchMode == LAUNCH_MODE_NONE && g_sw.noActivate
                                                ? SW_SHOWMINNOACTIVE
                                                : SW_SHOWNORMAL);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, CREATE_NEW_PROCESS_GROUP, NULL, NULL,
                        &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 100; ++i) {
        if (FindWindowA(kPswWindowClass, g_sw.printerName)) return;
        Sleep(100);
    }
}

// The order matters: the iconic state is read while the window exists, and ClosePrinter is called
// while its library is still loaded.
void ShutdownMainWindow(HWND window) {
    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "LastWindowState",
                  IsIconic(window) ? 1 : 0);
    if (!g_sw.record) Sleep(1000);
    g_sw.closing = TRUE;
    // Only a context that was opened is closed.
    if (g_sw.context && g_sw.psm.ClosePrinter) g_sw.psm.ClosePrinter(g_sw.context);
    // Code that tests the context before a request, such as SaveWindowVisibility, now skips the
    // call.
    g_sw.context = NULL;
    FreeKeptStatus();
    StatusFree(g_sw.previousJobs);
    g_sw.previousJobs = NULL;
    g_sw.previousJobCount = 0;
    g_sw.jobList = NULL;
    g_sw.jobCount = 0;
    if (g_sw.animating) KillTimer(window, SW_TIMER_ANIMATION);
    g_sw.animating = FALSE;
    if (g_sw.retryTimer) KillTimer(window, SW_TIMER_STATUS_RETRY);
    g_sw.retryTimer = FALSE;
    if (g_sw.toolTimer) KillTimer(window, SW_TIMER_TOOL_RELEASE);
    g_sw.toolTimer = FALSE;
    ReleaseTools();
    UnbindModules();
    if (g_sw.hMenu) {
        // Detached first, because destroying a window also destroys the menu attached to it; this
        // way the menu is destroyed once.
        SetMenu(window, NULL);
        DestroyMenu(g_sw.hMenu);
        g_sw.hMenu = NULL;
    }
}

// Opening the key with full access is itself the test; nothing is read or written. A key that does
// not exist fails as well and grays the command.
void UpdateSettingsMenuRights(LPCSTR printerName) {
    char key[kPrinterNameMax + 64];
    PswKeyName(printerName, "\\PSW", key, sizeof key);
    HKEY h = NULL;
    BOOL full = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS;
    if (h) RegCloseKey(h);
    if (g_sw.hMenu)
        EnableMenuItem(g_sw.hMenu, IDM_SW_ENVIRONMENT,
                       MF_BYCOMMAND | (full ? MF_ENABLED : MF_GRAYED));
}
