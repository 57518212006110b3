// STATUSWATCH.EXE [/all] [/beside] [/log:FILE] PRINTER: watches a printer the way a status window does and
// writes, as they arrive, one readable line per status that the status manager delivers:
//
//   12:00:03 SERVER Kavro QLM4820: Printing, job 7 'Monthly report' from CLIENT printing, ...
//
// It makes a window of the status window's class titled with the printer (a local printer or
// a shared one, "\\SERVER\SHARE"), opens the printer with SmPsw_OpenPrinter and describes each
// WM_COPYDATA it gets: status records, short statuses, a new printer name. A status whose line
// is the same as the one before (a repeated poll answer) is written only with /all. The lines go
// to FILE (C:\STATUSWATCH.LOG by default) in UTF-8, appended, one write per line, so that a
// reader of the file from outside the machine sees whole lines. WM_CLOSE, or the status
// manager's request to close, closes the printer and ends the program.
//
// With /beside its window has a class of its own instead of the status window's: the printer
// then has a status client but no status window on this computer, so the status manager may
// still start the real status window beside it (and delivers to that one, found by its class).
#include <windows.h>

#include <cstdio>
#include <string>

#include "spl_port_entry.h"
#include "status_manager_names.h"
#include "status_text.h"

namespace {

struct Context;
typedef BOOL(WINAPI* PFN_OPEN)(HWND, LPSTR, LPSTR, Context**);
typedef BOOL(WINAPI* PFN_CLOSE)(Context*);

const char kDefaultLog[] = "C:\\STATUSWATCH.LOG";

std::string g_log = kDefaultLog;
std::string g_prefix;  // "COMPUTER PRINTER"
std::string g_last;    // the last status line written, for dropping repeats
bool g_all = false;    // write repeats too
bool g_beside = false; // a window class of its own, not the status window's

const char kBesideClass[] = "StatusWatchBesideClass";
Context* g_context = NULL;
PFN_CLOSE g_close = NULL;

// The machine's ANSI text as UTF-8, for a reader outside the machine.
std::string Utf8(const std::string& ansi) {
    if (ansi.empty()) return ansi;
    int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), NULL, 0);
    if (wide <= 0) return ansi;
    std::u16string w(static_cast<size_t>(wide), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, NULL, 0, NULL, NULL);
    if (bytes <= 0) return ansi;
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), bytes, NULL, NULL);
    return out;
}

void WriteLine(const std::string& text) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char time[32];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u ", static_cast<unsigned>(now.wHour),
                  static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond));
    std::string line = time + Utf8(g_prefix + ": " + text) + "\n";
    HANDLE file = CreateFileA(g_log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    SetFilePointer(file, 0, NULL, FILE_END);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, NULL);
    CloseHandle(file);
}

void OnStatus(const COPYDATASTRUCT* copy) {
    std::string text = statuswatch::DescribeCopyData(copy->dwData, copy->lpData, copy->cbData);
    if (text == g_last && !g_all) return;
    g_last = text;
    WriteLine(text);
}

LRESULT CALLBACK WatchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COPYDATA:
            OnStatus(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            return TRUE;
        case kPswMsgPortClosed:
            g_last.clear();
            WriteLine("the printer's port was closed");
            return 0;
        case kPswMsgClose:
            WriteLine("the status manager closes the status window");
            DestroyWindow(hwnd);
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            if (g_context) g_close(g_context);
            g_context = NULL;
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

bool StartsWithOption(const std::string& s, const std::string& option) {
    if (s.size() < option.size()) return false;
    for (size_t i = 0; i < option.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != option[i]) return false;
    }
    return true;
}

// "[/all] [/beside] [/log:FILE] PRINTER"; the printer is the rest of the line and may hold blanks.
std::string ParseCommandLine(const char* commandLine) {
    std::string rest = Trimmed(commandLine ? commandLine : "");
    while (!rest.empty() && rest.front() == '/') {
        size_t end = rest.find(' ');
        std::string option = rest.substr(0, end);
        if (StartsWithOption(option, "/log:"))
            g_log = option.substr(5);
        else if (StartsWithOption(option, "/all") && option.size() == 4)
            g_all = true;
        else if (StartsWithOption(option, "/beside") && option.size() == 7)
            g_beside = true;
        else
            break;
        rest = end == std::string::npos ? "" : Trimmed(rest.substr(end));
    }
    return rest;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    // "/?", "-h" and "--help" anywhere ask for the usage alone: nothing is opened or written.
    {
        std::string words = " " + std::string(commandLine ? commandLine : "") + " ";
        for (const char* help : {" /? ", " -h ", " --help "})
            if (words.find(help) != std::string::npos) {
                WriteLine("usage: STATUSWATCH.EXE [/all] [/beside] [/log:FILE] PRINTER");
                return 0;
            }
    }
    std::string printer = ParseCommandLine(commandLine);
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD length = sizeof computer;
    GetComputerNameA(computer, &length);
    g_prefix = std::string(computer) + " " + printer;
    if (printer.empty() || g_log.empty()) {
        WriteLine("usage: STATUSWATCH.EXE [/all] [/beside] [/log:FILE] PRINTER");
        return 2;
    }

    HMODULE library = LoadLibraryA(kStatusManagerFileName);
    auto open = library ? reinterpret_cast<PFN_OPEN>(
                              reinterpret_cast<void*>(GetProcAddress(library, "SmPsw_OpenPrinter")))
                        : NULL;
    g_close = library ? reinterpret_cast<PFN_CLOSE>(
                            reinterpret_cast<void*>(GetProcAddress(library, "SmPsw_ClosePrinter")))
                      : NULL;
    if (!open || !g_close) {
        WriteLine(std::string("cannot load the status manager ") + kStatusManagerFileName);
        return 2;
    }

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WatchProc;
    wc.hInstance = instance;
    wc.lpszClassName = g_beside ? kBesideClass : kPswWindowClass;
    HWND window = RegisterClassA(&wc)
                      ? CreateWindowExA(0, wc.lpszClassName, printer.c_str(), WS_OVERLAPPEDWINDOW,
                                        0, 0, 200, 100, NULL, NULL, instance, NULL)
                      : NULL;
    if (!window) {
        WriteLine("cannot make the status window");
        return 1;
    }
    WriteLine(g_beside ? "watching beside the status window" : "watching");
    if (!open(window, printer.data(), NULL, &g_context)) {
        WriteLine("the status manager cannot open the printer (error " +
                  std::to_string(GetLastError()) + ")");
        DestroyWindow(window);
        return 1;
    }
    // Statuses go to the window of the status window's class: beside it, only the opening
    // shows that the printer has a status client here.
    if (g_beside) WriteLine("the status manager opened the printer");
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
    FreeLibrary(library);
    return 0;
}
