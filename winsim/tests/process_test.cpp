// Processes and threads of a machine: CreateProcessA and what the child sees, exit codes,
// termination, inheritance, the command line rules, and threads.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <string>

#include "winsim/internal/paths.h"
#include "winsim/internal/process.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;

// Every test gets its own fixture object and so its own machine_. Since the test process is
// attached to it, handles, named objects and the current folder in a test body belong to the same
// machine as the children.
class Process : public ::testing::Test {
protected:
    void SetUp() override {
        machine_.InstallProgram("KPROBE.EXE");
        machine_.Attach();
    }

    // Takes the line by value because CreateProcessA wants a writable buffer. A negative show
    // leaves STARTF_USESHOWWINDOW out, so the child gets the default show command. A failed start
    // is only recorded as a test failure, and the caller then gets a zeroed structure. The caller
    // owns both handles.
    PROCESS_INFORMATION Start(std::string line, DWORD flags = 0, const char* cwd = nullptr, int show = -1,
                              BOOL inherit = FALSE) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (show >= 0) {
            si.dwFlags = STARTF_USESHOWWINDOW;
            si.wShowWindow = static_cast<WORD>(show);
        }
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, inherit, flags, nullptr, cwd, &si, &pi))
            << line << ": error " << GetLastError();
        return pi;
    }

    // Consumes the handles in pi: afterwards only the ids in it may be used. If the 20 second wait
    // runs out, the test fails but goes on, and the code returned is that of a running process,
    // STILL_ACTIVE.
    DWORD WaitCode(const PROCESS_INFORMATION& pi) {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return code;
    }

    Machine machine_{MachineOptions{.edition = "98"}};
};

TEST_F(Process, TheChildSeesItsCommandLineShowCommandAndFolderAndItsExitCodeReachesTheParent) {
    // The section must exist before the child starts, because KPROBE only opens it and exits with
    // 90 when it is not there. The view stays mapped, so the same pointer shows the second child's
    // report too.
    HANDLE report = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "KPROBE-REPORT");
    auto* text = static_cast<const char*>(MapViewOfFile(report, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(text, nullptr);
    // The double blank and the quotes must come back unchanged, which shows that the child gets
    // the raw line and not one put together again from split arguments.
    auto pi = Start("KPROBE.EXE report  \"two words\" x", 0, "C:\\WINDOWS\\TEMP", 7 /* SW_SHOWMINNOACTIVE */);
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_NE(pi.dwThreadId, 0u);
    EXPECT_EQ(WaitCode(pi), 0u);
    EXPECT_STREQ(text,
                 "cmdline=KPROBE.EXE report  \"two words\" x\n"
                 "show=7\nstartup_show=7\nstartup_flags=1\ncwd=C:\\WINDOWS\\TEMP\n");
    // Without STARTF_USESHOWWINDOW the show command is SW_SHOWDEFAULT; the folder is ours.
    EXPECT_EQ(WaitCode(Start("C:\\WINDOWS\\SYSTEM\\KPROBE.EXE report")), 0u);
    EXPECT_STREQ(text,
                 "cmdline=C:\\WINDOWS\\SYSTEM\\KPROBE.EXE report\n"
                 "show=10\nstartup_show=10\nstartup_flags=0\ncwd=C:\\WINDOWS\n");
    // The code needs more than one byte: a plain Linux exit status would keep only the low 8 bits,
    // 135. The line also names the program in lower case and without its extension.
    EXPECT_EQ(WaitCode(Start("kprobe exit 1234567", CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE | CREATE_NO_WINDOW)),
              1234567u);
    UnmapViewOfFile(text);
    CloseHandle(report);
}

// Both lines are char arrays because CreateProcessA may write to its command line. The second case
// names a program that exists, so ERROR_DIRECTORY can come only from the folder.
TEST_F(Process, MissingProgramsAndFoldersFail) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    char missing[] = "NOSUCH.EXE arg";
    EXPECT_FALSE(CreateProcessA(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    char ok[] = "KPROBE.EXE exit 0";
    EXPECT_FALSE(CreateProcessA(nullptr, ok, nullptr, nullptr, FALSE, 0, nullptr, "C:\\NO\\SUCH", &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(Process, ProcessHandlesTellTheStateAndTerminateEndsWithTheCode) {
    // Ten minutes of sleep is far longer than the waits below, so the child is still running at
    // each check and can end in time only by TerminateProcess.
    auto pi = Start("KPROBE.EXE sleep 600000");
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    HANDLE opened = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pi.dwProcessId);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitForSingleObject(opened, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(TerminateProcess(opened, 77));
    // The end of the process signals its main thread's handle as well. This wait must come before
    // WaitCode, which closes that handle.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitCode(pi), 77u);
    // The separately opened handle keeps the ended process and its code readable after WaitCode
    // has closed the handles from the start.
    EXPECT_TRUE(GetExitCodeProcess(opened, &code));
    EXPECT_EQ(code, 77u);
    CloseHandle(opened);
    SetLastError(0);
    // With the last handle closed the id no longer names a process. The last error is cleared
    // first so that the value checked next comes from this call.
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, pi.dwProcessId), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Process, InheritableHandlesAppearInTheChildAtTheSameValues) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Manual reset, so the signal set by the child is still there when the parent looks. Only this
    // event is marked inheritable; private_one is made without security attributes and must stay
    // unknown to the child.
    HANDLE e = CreateEventA(&sa, TRUE, FALSE, nullptr);
    HANDLE private_one = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char line[64];
    // The # flag writes the 0x prefix, which the child's strtoull with base 0 needs to read the
    // value as hexadecimal.
    std::snprintf(line, sizeof line, "KPROBE.EXE set-handle %#llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(e)));
    EXPECT_EQ(WaitCode(Start(line, 0, nullptr, -1, TRUE)), 0u);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    std::snprintf(line, sizeof line, "KPROBE.EXE set-handle %#llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(private_one)));
    EXPECT_EQ(WaitCode(Start(line, 0, nullptr, -1, TRUE)), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ResetEvent(e);
    std::snprintf(line, sizeof line, "KPROBE.EXE set-handle %#llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(e)));
    // Inheritance needs both sides: the event is inheritable, but with inherit FALSE the same
    // value means nothing in the child, whose SetEvent error becomes its exit code.
    EXPECT_EQ(WaitCode(Start(line, 0, nullptr, -1, FALSE)), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(e);
    CloseHandle(private_one);
}

TEST_F(Process, ASuspendedProcessRunsOnlyOnceResumed) {
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "suspended-ready");
    // The child sets suspended-ready as soon as it runs, then waits 0 ms for suspended-go. Nobody
    // sets that event, so its expected exit code is WAIT_TIMEOUT.
    auto pi = Start("KPROBE.EXE take-event suspended-go suspended-ready 0", CREATE_SUSPENDED);
    EXPECT_EQ(WaitForSingleObject(ready, 300), static_cast<DWORD>(WAIT_TIMEOUT)) << "it ran before ResumeThread";
    // ResumeThread returns the suspend count before the call; 1 means that this one call lets the
    // thread run.
    EXPECT_EQ(ResumeThread(pi.hThread), 1u);
    EXPECT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitCode(pi), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(ready);
}

TEST_F(Process, AChildStartsItsOwnChildAndWaitsForIt) {
    // The first child uses everything after "spawn" as a new command line and returns its child's
    // code, so the 9 passes through two processes.
    EXPECT_EQ(WaitCode(Start("KPROBE.EXE spawn KPROBE.EXE exit 9")), 9u);
}

TEST_F(Process, ThreadsRunWaitAndEndWithTheirCodes) { EXPECT_EQ(WaitCode(Start("KPROBE.EXE threads")), 0u); }

TEST_F(Process, TerminateThreadLetsWaitersGoOn) {
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = CreateThread(
        nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), INFINITE); }, stop, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // The thread waits without limit on an event that is not yet set, so it cannot end by itself
    // here, and the code must be the 5 given to this call, not the thread function's return value.
    EXPECT_TRUE(TerminateThread(t, 5));
    EXPECT_EQ(WaitForSingleObject(t, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 5u);
    SetEvent(stop);  // the Linux thread itself returns on its own
    CloseHandle(t);
    CloseHandle(stop);
}

// A thread started with a small stack size may still use the program's default reserve.
TEST_F(Process, ASmallStackSizeStillGrowsToTheDefaultReserve) {
    HANDLE t = CreateThread(
        nullptr, 16 * 1024,
        [](LPVOID) -> DWORD {
            volatile char deep[256 * 1024];
            // One write in each 4096-byte page makes the whole 256 KiB really used, sixteen times
            // the requested 16 KiB; volatile keeps the writes from being dropped. The value at
            // 8192 is 0 because the low byte of 8192 is 0, so a thread that survives returns 7.
            for (size_t i = 0; i < sizeof deep; i += 4096) deep[i] = static_cast<char>(i);
            return deep[8192] == 0 ? 7 : 8;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(t);
}

TEST_F(Process, CriticalSectionsAreReentrantAndExclusive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    // A lambda used as a thread function cannot capture, so the address is passed through a
    // static, which needs no capture.
    static CRITICAL_SECTION* shared = &cs;
    HANDLE t = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return TryEnterCriticalSection(shared) ? 1 : 0; }, nullptr, 0, nullptr);
    WaitForSingleObject(t, 20000);
    // Starts at 9 so that a failed GetExitCodeThread is not mistaken for the expected 0, which
    // says that the other thread could not enter.
    DWORD code = 9;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
    // One leave for each of the two enters and the successful try. With fewer, this thread would
    // still own the section and the four workers below would block.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    LONG counter = 0;
    struct Work {
        CRITICAL_SECTION* cs;
        LONG* counter;
    } work{&cs, &counter};
    HANDLE threads[4];
    for (auto& h : threads)
        h = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                // The increment is a separate read and write on purpose: without exclusion,
                // updates of the four threads could be lost and the total fall short of 4 * 10000.
                // Work and counter live on the test's stack, so the threads must end before it
                // returns.
                auto* w = static_cast<Work*>(p);
                for (int i = 0; i < 10000; ++i) {
                    EnterCriticalSection(w->cs);
                    *w->counter = *w->counter + 1;
                    LeaveCriticalSection(w->cs);
                }
                return 0;
            },
            &work, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(counter, 40000);
    for (auto h : threads) CloseHandle(h);
    DeleteCriticalSection(&cs);
}

// Increment and decrement return the new value, the exchange calls the old one. The value goes 5,
// 6, 5, 9, 12; comparing with 7 leaves 12 in place, comparing with 12 stores 1, and both
// comparisons return 12.
TEST(Interlocked, ReturnsWhatWindowsReturns) {
    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);
}

// Backslashes are special only before a quote: four of them and a quote give two backslashes and
// open a quoted part, while a\b stays as it is. A doubled quote inside quotes gives one quote, and
// an empty pair still counts as an argument.
TEST(CommandLine, SplitsAsTheCRunTimeDoes) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" \"a b\" c", {"C:\\Program Files\\x.exe", "a b", "c"}},
        {"p \"a\\\"b\"", {"p", "a\"b"}},
        {"p a\\\\\\\\\"b c\"", {"p", "a\\\\b c"}},
        {"p a\\b", {"p", "a\\b"}},
        {"p \"\"", {"p", ""}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"  p\t x ", {"p", "x"}},
        {"C:\\dir\\p.exe", {"C:\\dir\\p.exe"}},
    };
    for (const auto& c : cases) EXPECT_EQ(winsim::SplitCommandLine(c.line), c.args) << c.line;
    // ArgumentsOf does not split: it returns the rest of the line as written, after the program
    // name and the blanks that follow it.
    EXPECT_EQ(winsim::ArgumentsOf("\"C:\\a b\\p.exe\"  x y"), "x y");
    EXPECT_EQ(winsim::ArgumentsOf("p"), "");
}

TEST(CommandLine, FindsTheProgramAsCreateProcessDoes) {
    // The machine is not started yet, so the files can be laid out through their host paths before
    // Attach. Each holds just an "x", which is enough because ResolveProgram looks programs up
    // without running them.
    Machine m({.edition = "XP", .start = false});
    auto touch = [&](const std::string& windows) {
        auto p = m.HostPath(windows);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    };
    touch("C:\\WINDOWS\\system32\\SYS.EXE");
    touch("C:\\WINDOWS\\SYSTEM\\OLD16.EXE");
    touch("C:\\WINDOWS\\WIN.EXE");
    touch("C:\\WINDOWS\\system32\\BOTH.EXE");
    touch("C:\\WINDOWS\\BOTH.EXE");
    touch("C:\\Program Files\\My App\\App.exe");
    // Needed for the unquoted case below: cut at its first blank, the path is C:\Program, and with
    // .EXE added that finds this file before the longer name is tried.
    touch("C:\\Program.exe");
    touch("C:\\Tools\\Here.EXE");
    touch("C:\\Tools\\Data.bin");
    touch("C:\\Cwd\\Local.exe");
    touch("C:\\Cwd\\BOTH.EXE");
    m.Attach();
    // Relative names in the table depend on this folder. BOTH.EXE exists here, in system32 and in
    // WINDOWS, so its row shows which place is searched first.
    ASSERT_TRUE(winsim::SetCurrentDirectoryPath("C:\\Cwd"));
    struct Case {
        const char* application;
        const char* line;
        const char* program;  // nullptr: not found
    } cases[] = {
        {nullptr, "SYS.EXE a b", "C:\\WINDOWS\\system32\\SYS.EXE"},
        {nullptr, "sys", "C:\\WINDOWS\\system32\\SYS.EXE"},        // ".EXE" added, any case
        {nullptr, "OLD16 x", "C:\\WINDOWS\\SYSTEM\\OLD16.EXE"},    // the 16-bit system folder
        {nullptr, "WIN", "C:\\WINDOWS\\WIN.EXE"},
        {nullptr, "BOTH", "C:\\Cwd\\BOTH.EXE"},                    // the current folder first
        {nullptr, "Local.exe", "C:\\Cwd\\Local.exe"},
        {nullptr, "\"C:\\Program Files\\My App\\App.exe\" -x", "C:\\Program Files\\My App\\App.exe"},
        {nullptr, "C:\\Program Files\\My App\\App.exe -x", "C:\\Program.exe"},  // the unquoted trap
        {nullptr, "C:\\Tools\\Here -x", "C:\\Tools\\Here.EXE"},
        {nullptr, "\\Tools\\Here.exe", "C:\\Tools\\Here.EXE"},
        {nullptr, "..\\Tools\\Here", "C:\\Tools\\Here.EXE"},
        {nullptr, "C:\\Tools\\Data.bin", "C:\\Tools\\Data.bin"},
        {nullptr, "Here", nullptr},                                // not on the search path
        {nullptr, "NOSUCH", nullptr},
        {nullptr, "", nullptr},
        {"C:\\Tools\\Here.EXE", "anything at all", "C:\\Tools\\Here.EXE"},
        {"C:\\Tools\\Here", "Here", nullptr},                      // no extension added to the name given
    };
    for (const auto& c : cases) {
        // Set to 0 for each case, so a lookup that fails without giving a reason is noticed
        // instead of passing on an earlier error.
        uint32_t error = 0;
        auto r = winsim::ResolveProgram(c.application, c.line, &error);
        if (!c.program) {
            EXPECT_FALSE(r.has_value()) << c.line << " -> " << (r ? r->program : "");
            EXPECT_NE(error, 0u);
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.line;
        // Compared without regard to case because the spelling of a found name may follow the
        // command line or the file.
        EXPECT_TRUE(winsim::EqualNoCaseAnsi(r->program, c.program, 932)) << c.line << " -> " << r->program;
        EXPECT_TRUE(std::filesystem::exists(r->host_path)) << c.line;
    }
    // With the program's own folder first (a child of C:\Tools finds its neighbours).
    setenv("WINSIM_PROGRAM", "C:\\Tools\\Here.EXE", 1);
    uint32_t error = 0;
    auto r = winsim::ResolveProgram(nullptr, "Here", &error);
    // Removed before the first assertion that could leave the test, so the variable cannot change
    // lookups in later tests.
    unsetenv("WINSIM_PROGRAM");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->program, "C:\\Tools\\Here.EXE");
}

TEST(OutsideAMachine, AProgramSaysSoAndExits1) {
    std::string program = std::string(std::getenv("ZQR4W_BIN_DIR")) + "/KPROBE.EXE";
    std::vector<std::string> env;
    // Settings with the WINSIM_ prefix are left out, so the program starts with nothing inherited
    // from them that could tie it to a machine.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "WINSIM_", 7) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    // The pointers are taken only once env is complete, since a growing vector would move its
    // strings. The closing null ends the list for posix_spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char arg0[] = "KPROBE.EXE";
    char* argv[] = {arg0, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Sends the child's standard error to /dev/null, so its message does not mix with the test
    // output.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status has a meaning only after a normal exit; a child killed by a signal must fail
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace

namespace {

TEST_F(Process, TheProcessListShowsTheMachinesProcessesAndTheirMainModules) {
    auto pi = Start("KPROBE.EXE sleep 600000");
    DWORD ids[64];
    DWORD bytes = 0;
    ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &bytes));
    // EnumProcesses reports the size in bytes, so it is divided to get the number of ids.
    std::vector<DWORD> list(ids, ids + bytes / sizeof(DWORD));
    EXPECT_NE(std::find(list.begin(), list.end(), pi.dwProcessId), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), GetCurrentProcessId()), list.end()) << "an attached test is a process";
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pi.dwProcessId);
    HMODULE modules[8];
    DWORD needed = 0;
    ASSERT_TRUE(EnumProcessModules(h, modules, sizeof modules, &needed));
    ASSERT_GE(needed, sizeof(HMODULE));
    char name[MAX_PATH];
    EXPECT_EQ(GetModuleBaseNameA(h, modules[0], name, sizeof name), 10u);
    EXPECT_STREQ(name, "KPROBE.EXE");
    // The buffer size counts the closing null: 4 leaves room for "KPR", and the result is the 3
    // characters copied. A null module stands for the program itself.
    EXPECT_EQ(GetModuleBaseNameA(h, nullptr, name, 4), 3u);
    EXPECT_STREQ(name, "KPR");
    EXPECT_GT(GetModuleFileNameExA(h, nullptr, name, sizeof name), 0u);
    EXPECT_STREQ(name, "C:\\WINDOWS\\SYSTEM\\KPROBE.EXE");
    // The major version is in the high word and the minor in the low word, so this is 4.0.
    EXPECT_EQ(GetProcessVersion(pi.dwProcessId), 0x00040000u);
    TerminateProcess(h, 0);
    EXPECT_EQ(WaitCode(pi), 0u);
    // h is still open after WaitCode, so the failure comes from the process having ended and not
    // from a closed handle.
    EXPECT_FALSE(EnumProcessModules(h, modules, sizeof modules, &needed));
    CloseHandle(h);
}

}  // namespace

namespace {

TEST_F(Process, ALoadedLibraryAppearsInTheProcessListUntilItIsFreed) {
    machine_.InstallProgram("WSTMODA.DLL");
    HMODULE dll = LoadLibraryA("WSTMODA.DLL");
    ASSERT_NE(dll, nullptr) << GetLastError();
    // Asks for the module list afresh on each call, so the same check serves before and after
    // FreeLibrary. A failed enumeration counts as not listed.
    auto listed = [&] {
        HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
        HMODULE modules[16];
        DWORD needed = 0;
        bool found = false;
        if (EnumProcessModules(self, modules, sizeof modules, &needed)) {
            // needed covers the full module list and can be larger than the array, so the loop
            // also stops at its 16 entries.
            for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 16; ++i) {
                char name[MAX_PATH] = "";
                GetModuleBaseNameA(self, modules[i], name, sizeof name);
                if (lstrcmpiA(name, "WSTMODA.DLL") == 0) found = true;
            }
        }
        CloseHandle(self);
        return found;
    };
    EXPECT_TRUE(listed());
    EXPECT_TRUE(FreeLibrary(dll));
    EXPECT_FALSE(listed());
}

}  // namespace

namespace {

// An installer ships a program under another name and the system copies it into place.
TEST_F(Process, ACopiedProgramStarts) {
    // TRUE makes a copy fail when the target exists. The second copy is made from the first, so
    // the started program has passed through a name without the .EXE extension.
    ASSERT_TRUE(CopyFileA("C:\\WINDOWS\\SYSTEM\\KPROBE.EXE", "C:\\WINDOWS\\SYSTEM\\KPROBE.BIN", TRUE));
    ASSERT_TRUE(CopyFileA("C:\\WINDOWS\\SYSTEM\\KPROBE.BIN", "C:\\WINDOWS\\SYSTEM\\KCOPY.EXE", TRUE));
    auto pi = Start("KCOPY.EXE exit 3");
    EXPECT_EQ(WaitCode(pi), 3u);
}

}  // namespace
