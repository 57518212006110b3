// SWPROBE.EXE PRINTER CALL [ARGUMENT...] [--error KEY]: binds the status manager and the
// presentation library as the status window does, opens PRINTER (a local printer or
// "\\SERVER\SHARE") with SmPsw_OpenPrinter for a hidden window of its own class, runs one
// device request function (or group) of the status window and appends to C:\SWPROBE.LOG:
//
//   CALL result=1 error=0x0
//   decoded output lines...
//
// With --error KEY a failure shows the window's warning of that operation key (the box is
// answered from outside). The exit code is 0 on success, 1 on failure, 2 for a bad command.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "sw.h"

namespace {

// Output is gathered in memory by Line and reaches the log only through Flush. WinMain splits the
// command line with Words, fills the shared g_sw, opens the printer and then has Run match the
// call name against a chain of string comparisons. Run passes the called functions no printer
// handle, so the g_sw set-up must come before it. The lines Run produces are held back until its
// result is known, so that the result line can stand above them.
const char kLog[] = "C:\\SWPROBE.LOG";
const char kProbeClass[] = "SwProbeWindowClass";

std::string g_out;

// Text beyond 1199 characters is cut off, because the buffer also holds the terminator; the
// newline is added afterwards, so a cut line still ends properly.
void Line(const char* format, ...) {
    char text[1200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_out += text;
    g_out += "\n";
}

// Leaves g_out as it is, so a caller that goes on must clear it or the next Flush appends the same
// text again. If the log cannot be opened, the text is dropped without a message.
void Flush() {
    HANDLE file = CreateFileA(kLog, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    // OPEN_ALWAYS leaves the file pointer at the start, so without this move a run would overwrite
    // the results of earlier ones.
    SetFilePointer(file, 0, NULL, FILE_END);
    DWORD written = 0;
    WriteFile(file, g_out.data(), static_cast<DWORD>(g_out.size()), &written, NULL);
    CloseHandle(file);
}

// Base 0 lets the prefix choose the radix: "16" and "0x10" both give 16, "010" gives 8. Text
// without a number gives 0.
DWORD Number(const std::string& text) {
    return static_cast<DWORD>(std::strtoul(text.c_str(), NULL, 0));
}

// Splits the command line after the program name; "..." keeps blanks.
std::vector<std::string> Words(LPCSTR line) {
    std::vector<std::string> out;
    std::string word;
    // any records that a word has begun even if it has no characters, so "" in quotes yields an
    // empty argument while a run of blanks yields nothing.
    bool quoted = false, any = false;
    for (const char* p = line; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            any = true;
        } else if (*p == ' ' && !quoted) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += *p;
            any = true;
        }
    }
    if (any) out.push_back(word);
    // The program name is dropped only after splitting, so a quoted program path containing blanks
    // still counts as one word.
    if (!out.empty()) out.erase(out.begin());
    return out;
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// The network text of a write: the address and the scrambled root password.
std::string NetworkWriteText(const std::string& address, const std::string& password) {
    std::string scrambled;
    // The cast to BYTE keeps characters above 0x7F from being sign-extended before the XOR.
    for (char c : password) scrambled += static_cast<char>(static_cast<BYTE>(c) ^ kRootPasswordMask);
    return std::string(kNetworkKeyIpAddress) + " : " + address + "\n" + kNetworkKeyRootPassword +
           " : " + scrambled + "\n";
}

// On FALSE the caller reads GetLastError, so a failing branch should return without further calls
// that could change it.
BOOL Run(const std::string& call, const std::vector<std::string>& a) {
    // A missing argument reads as an empty string, which Number turns into 0, so the branches need
    // no count check of their own.
    auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
    if (call == "ReadDeviceConfig") {
        DeviceConfigRecord r;
        if (!ReadDeviceConfig(&r)) return FALSE;
        Line("cassettes %lu mask 0x%lx network-status %d network-device %d",
             static_cast<unsigned long>(r.dwNumCassette), static_cast<unsigned long>(g_sw.paperMask),
             g_sw.networkStatus ? 1 : 0, g_sw.networkDevice ? 1 : 0);
        return TRUE;
    }
    if (call == "ReadSleepWord") {
        DWORD v = 0, size = 4;
        if (!ReadSleepWord(&v, &size)) return FALSE;
        Line("sleep 0x%lx", static_cast<unsigned long>(v));
        return TRUE;
    }
    if (call == "WriteSleepWord") {
        DWORD v = Number(arg(0)), size = 4;
        return WriteSleepWord(&v, &size);
    }
    if (call == "ReadCalibrationTimer") {
        DWORD v = 0;
        if (!ReadCalibrationTimer(&v)) return FALSE;
        Line("calibration-timer 0x%lx", static_cast<unsigned long>(v));
        return TRUE;
    }
    if (call == "WriteCalibrationTimer") {
        DWORD v = Number(arg(0)), size = 0;
        return WriteCalibrationTimer(&v, &size);
    }
    if (call == "ReadUserModeWord") {
        DWORD v = 0;
        if (!ReadUserModeWord(&v)) return FALSE;
        Line("user-mode 0x%lx", static_cast<unsigned long>(v));
        return TRUE;
    }
    if (call == "ChangeUserModeBits") {
        DWORD written = 0;
        if (!ChangeUserModeBits(Number(arg(0)), Number(arg(1)), &written)) return FALSE;
        Line("user-mode 0x%lx", static_cast<unsigned long>(written));
        return TRUE;
    }
    if (call == "ReadGroup" || call == "WriteGroup") {
        // The group letter becomes an index: "A" gives 0 and "C" gives 2. The test for empty comes
        // first because a missing argument has no letter to read; it gives 99.
        DWORD group = static_cast<DWORD>(arg(0).empty() ? 99 : arg(0)[0] - 'A');
        // One buffer sized for group A serves whichever group is asked for, so no group may have
        // more slots than kGroupASlots.
        WORD slots[kGroupASlots] = {};
        if (call == "WriteGroup") {
            // Each slot gets the same value, cut to 16 bits: 0x12345 is stored as 0x2345.
            for (WORD& s : slots) s = static_cast<WORD>(Number(arg(1)));
            return WriteEngineSettingGroup(group, slots);
        }
        if (!ReadEngineSettingGroup(group, slots)) return FALSE;
        std::string values;
        for (DWORD i = 0; i < EngineSettingGroupSlots(group); ++i)
            values += (i ? " " : "") + std::to_string(slots[i]);
        Line("slots %s", values.c_str());
        return TRUE;
    }
    if (call == "TonerUsagePercent") {
        BYTE* record = ReadPartRecord(Number(arg(0)));
        if (!record) return FALSE;
        Line("percent %lu entries %lu", static_cast<unsigned long>(TonerUsagePercent(record)),
             static_cast<unsigned long>(PartRecordEntryCount(record)));
        // The record must outlive both readings above, as it is released only here.
        FreePartRecord(record);
        return TRUE;
    }
    if (call == "ResetCounter") return ResetCounter(Number(arg(0)));
    if (call == "ReadErrorHistory") {
        ErrorHistoryEntry entries[64];
        DWORD count = 0, wanted = Number(arg(0));
        // The limit is tested first, so a count larger than the entries array never reaches the
        // read.
        if (wanted > 64 || !ReadErrorHistoryEntries(entries, &count, wanted)) return FALSE;
        Line("entries %lu", static_cast<unsigned long>(count));
        for (DWORD i = 0; i < count; ++i)
            Line("entry %u %lu", entries[i].wCode, static_cast<unsigned long>(entries[i].dwValue));
        return TRUE;
    }
    if (call == "ReadLogState") {
        DWORD state = 0, length = 0;
        char path[520] = "";
        if (!ReadLogState(Number(arg(0)), &state, path, &length)) return FALSE;
        Line("state %lu path %s length %lu", static_cast<unsigned long>(state), path,
             static_cast<unsigned long>(length));
        return TRUE;
    }
    if (call == "WriteLogState") {
        std::string path = arg(2);
        return WriteLogState(Number(arg(0)), Number(arg(1)), path.c_str(),
                             static_cast<DWORD>(path.size()));
    }
    if (call == "ReadNetworkSettings") {
        char text[kNetworkSettingsCapacity] = "";
        DWORD size = sizeof text - 1;
        if (!ReadNetworkSettings(text, &size)) return FALSE;
        // One byte was kept back for this terminator; the index is clamped in case the returned
        // size reaches the whole buffer.
        text[size < sizeof text ? size : sizeof text - 1] = '\0';
        // strtok cuts the buffer in place and skips empty lines, so blank lines of the settings do
        // not show in the log.
        for (char* line = std::strtok(text, "\n"); line; line = std::strtok(NULL, "\n"))
            Line("%s", line);
        return TRUE;
    }
    if (call == "WriteNetworkSettings") {
        // ADDRESS PASSWORD: the password is never written to the log.
        char text[kNetworkSettingsCapacity] = "";
        std::string built = NetworkWriteText(arg(0), arg(1));
        CopyText(text, sizeof text, built.c_str());
        std::fill(built.begin(), built.end(), '\0');
        return WriteNetworkSettings(text, sizeof text);
    }
    if (call == "ReadCounters") {
        DWORD values[9] = {};
        // The result is kept while the values are logged, so a failed read still lists all nine
        // counters, with 0 where nothing was filled in.
        BOOL ok = ReadCounters(values);
        for (size_t i = 0; i < 9; ++i)
            Line("counter %lu %lu", static_cast<unsigned long>(CounterKeyTable[i]),
                 static_cast<unsigned long>(values[i]));
        return ok;
    }
    if (call == "ShowPrintProgress") {
        // The progress popup of a print kind, without a print: it stays until it is closed (or
        // the probe is ended).
        HWND popup = OpenPrintProgress(NULL, static_cast<int>(Number(arg(0))));
        if (!popup) return FALSE;
        MSG msg;
        // IsWindow is tested before each wait: once the popup is destroyed, GetMessageA could
        // otherwise block with no message to come. A quit message or an error also ends the loop.
        while (IsWindow(popup) && GetMessageA(&msg, NULL, 0, 0) > 0)
            if (!IsDialogMessageA(popup, &msg)) DispatchMessageA(&msg);
        return TRUE;
    }
    if (call == "StartEngineOperation") return StartEngineOperation(static_cast<WORD>(Number(arg(0))));
    if (call == "GetDriverVariantCode") {
        // A zero letter is shown as "-", since a NUL character would end the line's text at that
        // point.
        Line("letter %c code %lu", GetDriverVariantLetter() ? GetDriverVariantLetter() : '-',
             static_cast<unsigned long>(GetDriverVariantCode()));
        return TRUE;
    }
    // An unknown call name is logged as a failure with error=0x1.
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    g_sw.hInstance = instance;
    std::vector<std::string> words = Words(GetCommandLineA());
    // -1 means that no key was given, which leaves 0 usable as a key.
    int errorKey = -1;
    // Stopping one word early means a trailing --error without a key stays among the ordinary
    // words. Only the first pair is removed, wherever it stands.
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "--error") {
            errorKey = static_cast<int>(Number(words[i + 1]));
            words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
            break;
        }
    if (words.size() < 2) {
        Line("usage: SWPROBE.EXE PRINTER CALL [ARGUMENT...] [--error KEY]");
        Flush();
        return 2;
    }
    CopyText(g_sw.printerName, sizeof g_sw.printerName, words[0].c_str());
    std::string call = words[1];
    std::vector<std::string> arguments(words.begin() + 2, words.end());
    InitializeCriticalSection(&g_sw.pictureLock);
    g_sw.pictureLockReady = TRUE;
    // A failure here does not end the run: the handle is set to NULL and the later open through
    // g_sw.psm decides whether the call is made.
    if (!OpenPrinterA(g_sw.printerName, &g_sw.hPrinter, NULL)) g_sw.hPrinter = NULL;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = instance;
    wc.lpszClassName = kProbeClass;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, kProbeClass, g_sw.printerName, WS_OVERLAPPED, 0, 0, 10, 10,
                                  NULL, NULL, instance, NULL);
    int exitCode = 1;
    if (!BindModules()) {
        Line("%s bind failed", call.c_str());
    } else if (!g_sw.psm.OpenPrinter(window, g_sw.printerName, NULL, &g_sw.context) ||
               !g_sw.context) {
        Line("%s open failed error=0x%lx", call.c_str(), static_cast<unsigned long>(GetLastError()));
    } else {
        // Clears any code left by the binding and opening, so that a call failing without setting
        // an error is not logged with an old one.
        SetLastError(0);
        std::string before = g_out;
        g_out.clear();
        BOOL ok = Run(call, arguments);
        // Read straight after Run, before logging can change the thread's last error.
        DWORD error = ok ? 0 : GetLastError();
        std::string decoded = g_out;
        g_out = before;
        Line("%s result=%d error=0x%lx", call.c_str(), ok ? 1 : 0, static_cast<unsigned long>(error));
        g_out += decoded;
        // Written before the warning box, so the result is in the log even if the box is never
        // answered. The clearing that follows keeps the final Flush from writing it twice.
        Flush();
        g_out.clear();
        if (!ok && errorKey >= 0) {
            ShowOperationError(window, static_cast<DWORD>(errorKey));
            // What the box's answer left for this thread's loop is handled before the end.
            MSG msg;
            while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        exitCode = ok ? 0 : 1;
        // Called through g_sw.psm, so it has to come before UnbindModules.
        g_sw.psm.ClosePrinter(g_sw.context);
        g_sw.context = NULL;
    }
    // Writes the message of a failed bind or open; after a completed call g_out is already empty.
    Flush();
    UnbindModules();
    if (window) DestroyWindow(window);
    if (g_sw.hPrinter) ClosePrinter(g_sw.hPrinter);
    // The flag is lowered before the lock is deleted, the reverse of the set-up order, so it never
    // marks a deleted lock as ready.
    g_sw.pictureLockReady = FALSE;
    DeleteCriticalSection(&g_sw.pictureLock);
    return exitCode;
}
