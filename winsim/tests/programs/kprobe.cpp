// KPROBE.EXE: a Windows program the kernel tests run on their machines. The first word of
// its command line says what to do; the exit code (and named objects) say what happened.
//   exit N                      return N from WinMain
//   report                      write what it was started with into the section "KPROBE-REPORT"
//   take-event NAME READY MS    set READY, wait MS for the auto-reset event NAME: exit = result
//   hold-mutex NAME READY       own NAME, set READY, then wait forever (to be killed)
//   take-mutex NAME MS          wait for the mutex NAME: exit = result
//   write-map NAME TEXT READY DONE   put TEXT into section NAME, set READY, wait for DONE
//   read-map NAME TEXT          exit 0 when section NAME holds TEXT
//   sleep MS                    Sleep(MS)
//   spawn CMD...                CreateProcessA(CMD...), wait: exit = the child's exit code
//   threads                     a CreateThread round: exit 0 when all checks pass
//   set-handle VALUE            SetEvent on an inherited handle value: exit 0 when it works
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "winsim/internal/paths.h"
#include "winsim/internal/process.h"

namespace {

HANDLE Event(const std::string& name) { return CreateEventA(nullptr, FALSE, FALSE, name.c_str()); }

int Report(int show) {
    HANDLE map = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "KPROBE-REPORT");
    if (!map) return 90;
    char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
    if (!view) return 91;
    STARTUPINFOA si;
    GetStartupInfoA(&si);
    std::string text = std::string("cmdline=") + GetCommandLineA() + "\n" + "show=" + std::to_string(show) + "\n" +
                       "startup_show=" + std::to_string(si.wShowWindow) + "\n" +
                       "startup_flags=" + std::to_string(si.dwFlags) + "\n" + "cwd=" + winsim::CurrentDirectory() + "\n";
    std::memcpy(view, text.c_str(), text.size() + 1);
    UnmapViewOfFile(view);
    CloseHandle(map);
    return 0;
}

DWORD WINAPI Worker(LPVOID parameter) {
    auto* counter = static_cast<LONG*>(parameter);
    for (int i = 0; i < 1000; ++i) InterlockedIncrement(counter);
    return 42;
}

DWORD WINAPI Quitter(LPVOID) {
    ExitThread(7);
    return 0;
}

int Threads() {
    LONG counter = 0;
    HANDLE t[4];
    DWORD ids[4];
    for (int i = 0; i < 4; ++i) t[i] = CreateThread(nullptr, 0, Worker, &counter, 0, &ids[i]);
    if (WaitForMultipleObjects(4, t, TRUE, 10000) != WAIT_OBJECT_0) return 1;
    if (counter != 4000) return 2;
    DWORD code = 0;
    if (!GetExitCodeThread(t[0], &code) || code != 42) return 3;
    if (GetThreadId(t[1]) != ids[1]) return 4;
    HANDLE q = CreateThread(nullptr, 0, Quitter, nullptr, CREATE_SUSPENDED, nullptr);
    if (!GetExitCodeThread(q, &code) || code != STILL_ACTIVE) return 5;
    if (WaitForSingleObject(q, 0) != WAIT_TIMEOUT) return 6;
    ResumeThread(q);
    if (WaitForSingleObject(q, 10000) != WAIT_OBJECT_0) return 7;
    if (!GetExitCodeThread(q, &code) || code != 7) return 8;
    for (HANDLE h : t) CloseHandle(h);
    CloseHandle(q);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int show) {
    std::vector<std::string> a = winsim::SplitCommandLine(std::string("KPROBE ") + command_line);
    a.erase(a.begin());
    if (a.empty()) return 100;
    const std::string& what = a[0];
    auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    auto number = [&](std::size_t i) { return static_cast<DWORD>(std::strtoul(arg(i).c_str(), nullptr, 10)); };
    if (what == "exit") return static_cast<int>(number(1));
    if (what == "report") return Report(show);
    if (what == "take-event") {
        HANDLE e = Event(arg(1));
        SetEvent(Event(arg(2)));
        return static_cast<int>(WaitForSingleObject(e, number(3)));
    }
    if (what == "hold-mutex") {
        HANDLE m = CreateMutexA(nullptr, TRUE, arg(1).c_str());
        if (!m) return 101;
        SetEvent(Event(arg(2)));
        Sleep(INFINITE);
        return 0;
    }
    if (what == "take-mutex") {
        HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, arg(1).c_str());
        if (!m) return 102;
        return static_cast<int>(WaitForSingleObject(m, number(2)));
    }
    if (what == "write-map") {
        HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, arg(1).c_str());
        if (!map) return 103;
        char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
        std::strcpy(view, arg(2).c_str());
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, arg(4).c_str());
        SetEvent(Event(arg(3)));
        WaitForSingleObject(done, INFINITE);
        return 0;
    }
    if (what == "read-map") {
        HANDLE map = OpenFileMappingA(FILE_MAP_READ, FALSE, arg(1).c_str());
        if (!map) return 104;
        const char* view = static_cast<const char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
        return view && arg(2) == view ? 0 : 105;
    }
    if (what == "sleep") {
        Sleep(number(1));
        return 0;
    }
    if (what == "spawn") {
        std::string line(winsim::ArgumentsOf(command_line));
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 106;
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return static_cast<int>(code);
    }
    if (what == "threads") return Threads();
    if (what == "set-handle") {
        auto h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(arg(1).c_str(), nullptr, 0)));
        return SetEvent(h) ? 0 : static_cast<int>(GetLastError());
    }
    return 100;
}
