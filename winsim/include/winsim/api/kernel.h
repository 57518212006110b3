// Kernel objects, waits, threads, processes, time and interlocked operations.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// The last-error code belongs to the calling thread. Read it straight after the call that failed,
// because a later call may replace it.
WINSIM_API DWORD WINAPI GetLastError(void);
WINSIM_API void WINAPI SetLastError(DWORD code);
// Gives up one handle, not necessarily the object, which lives on while other handles to it are
// open. Closing a thread's or process's handle does not end it.
WINSIM_API BOOL WINAPI CloseHandle(HANDLE handle);

// Waits
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define WAIT_IO_COMPLETION 0x000000C0L
// Keeps the result ranges apart: a wait on several handles returns WAIT_OBJECT_0 + index or
// WAIT_ABANDONED_0 + index, so with 64 handles the results run 0 to 0x3F and 0x80 to 0xBF, just
// below WAIT_IO_COMPLETION at 0xC0.
#define MAXIMUM_WAIT_OBJECTS 64
// 259 is 0x103, the same number as STATUS_PENDING. A thread or process that really exits with 259
// looks as if it were still running, so wait on the handle to learn whether it has ended.
#define STILL_ACTIVE 259
#define STATUS_PENDING 0x00000103L

// Access rights of kernel objects
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x1F0003
#define MUTANT_QUERY_STATE 0x0001
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x1F0001
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS 0x1F0003
#define PROCESS_TERMINATE 0x0001
#define PROCESS_CREATE_THREAD 0x0002
#define PROCESS_VM_OPERATION 0x0008
#define PROCESS_VM_READ 0x0010
#define PROCESS_VM_WRITE 0x0020
#define PROCESS_DUP_HANDLE 0x0040
#define PROCESS_CREATE_PROCESS 0x0080
#define PROCESS_SET_INFORMATION 0x0200
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
// Covers the low twelve bits, 0x0FFF, and the standard rights 0x1F0000.
// PROCESS_QUERY_LIMITED_INFORMATION, 0x1000, lies outside this mask.
#define PROCESS_ALL_ACCESS 0x1F0FFF
#define THREAD_TERMINATE 0x0001
#define THREAD_SUSPEND_RESUME 0x0002
#define THREAD_QUERY_INFORMATION 0x0040
#define THREAD_ALL_ACCESS 0x1F03FF
#define DUPLICATE_CLOSE_SOURCE 0x00000001
// Makes DuplicateHandle ignore its access argument and give the new handle the source's rights.
#define DUPLICATE_SAME_ACCESS 0x00000002

// A name that already exists yields a handle to the existing event, with last error
// ERROR_ALREADY_EXISTS; manual_reset and initial_state are then ignored. An auto-reset event
// releases one waiter per signal, a manual-reset event stays signalled until ResetEvent.
WINSIM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name);
WINSIM_API HANDLE WINAPI OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
WINSIM_API BOOL WINAPI SetEvent(HANDLE event);
WINSIM_API BOOL WINAPI ResetEvent(HANDLE event);
// Releases only threads waiting at that moment and leaves the event unsignalled, so a thread that
// starts waiting just afterwards misses the pulse.
WINSIM_API BOOL WINAPI PulseEvent(HANDLE event);
WINSIM_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
WINSIM_API HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
// Only the owning thread may release, once for each wait it was granted; other threads get the
// mutex after the last of these.
WINSIM_API BOOL WINAPI ReleaseMutex(HANDLE mutex);
WINSIM_API HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum, LPCSTR name);
WINSIM_API HANDLE WINAPI OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
// The count never passes the maximum: with maximum 5 and count 4, releasing 2 fails and leaves the
// count at 4.
WINSIM_API BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG count, LPLONG previous);
WINSIM_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
WINSIM_API DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
// With wait_all FALSE the result names the lowest signalled index. With wait_all TRUE no object's
// state changes until all of them are signalled together, so a partly satisfied wait holds
// nothing.
WINSIM_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);
WINSIM_API DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                                                 BOOL alertable);
// The value stored in target is meaningful only inside target_process, which has to close it.
WINSIM_API BOOL WINAPI DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                                       DWORD access, BOOL inherit, DWORD options);

// Sections of the paging file (CreateFileMappingA with INVALID_HANDLE_VALUE)
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define SEC_COMMIT 0x08000000
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F
// The size is split into two halves: 5 GB is size_high 1 and size_low 0x40000000. A section backed
// by the paging file needs a size other than zero.
WINSIM_API HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                            DWORD size_high, DWORD size_low, LPCSTR name);
WINSIM_API HANDLE WINAPI OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
// The offset must be a multiple of the allocation granularity; bytes 0 maps from there to the end
// of the section. Pass the returned base address to UnmapViewOfFile.
WINSIM_API LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
WINSIM_API BOOL WINAPI UnmapViewOfFile(LPCVOID address);
WINSIM_API BOOL WINAPI FlushViewOfFile(LPCVOID address, SIZE_T bytes);

// Processes
#define DEBUG_PROCESS 0x00000001
#define DEBUG_ONLY_THIS_PROCESS 0x00000002
#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000
#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
#define STARTF_FORCEONFEEDBACK 0x00000040
#define STARTF_FORCEOFFFEEDBACK 0x00000080
#define STARTF_USESTDHANDLES 0x00000100

typedef struct _STARTUPINFOA {
    // Set to the structure's size before the call.
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    // Says which other fields count: dwX and dwY, for example, are ignored without
    // STARTF_USEPOSITION, and wShowWindow without STARTF_USESHOWWINDOW.
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    // The three standard handles take effect with STARTF_USESTDHANDLES, and must be inheritable,
    // with inherit_handles TRUE in CreateProcessA.
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
typedef STARTUPINFOA STARTUPINFO;
typedef LPSTARTUPINFOA LPSTARTUPINFO;

typedef struct _PROCESS_INFORMATION {
    // The caller owns both handles and must close each, even if it only wanted the process
    // started.
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// With application_name NULL the program is the first token of command_line, so quote a path that
// contains spaces. A NULL environment or current_directory means the caller's own.
WINSIM_API BOOL WINAPI CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                                      LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                                      LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA startup_info,
                                      LPPROCESS_INFORMATION process_information);
#define CreateProcess CreateProcessA
WINSIM_API HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD process_id);
WINSIM_API BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
WINSIM_API BOOL WINAPI TerminateProcess(HANDLE process, UINT exit_code);
WINSIM_API void WINAPI ExitProcess(UINT exit_code);
// Returns a pseudo handle that means the calling process wherever it is used. It needs no
// CloseHandle; DuplicateHandle turns it into a real one for others.
WINSIM_API HANDLE WINAPI GetCurrentProcess(void);
WINSIM_API DWORD WINAPI GetCurrentProcessId(void);
WINSIM_API DWORD WINAPI GetProcessId(HANDLE process);
WINSIM_API LPSTR WINAPI GetCommandLineA(void);
#define GetCommandLine GetCommandLineA
WINSIM_API void WINAPI GetStartupInfoA(LPSTARTUPINFOA startup_info);
#define GetStartupInfo GetStartupInfoA
WINSIM_API DWORD WINAPI GetProcessVersion(DWORD process_id);

// Threads
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
WINSIM_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                                      LPVOID parameter, DWORD creation_flags, LPDWORD thread_id);
WINSIM_API DWORD WINAPI ResumeThread(HANDLE thread);  // starts a thread created suspended
WINSIM_API void WINAPI ExitThread(DWORD exit_code);
WINSIM_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
// Marks the thread ended with the code (its waiters go on, the mutexes it owns are abandoned)
// but cannot stop a Linux thread from outside: the thread itself runs on until it returns,
// and must be stopped cooperatively. A thread that terminates itself ends at once.
WINSIM_API BOOL WINAPI TerminateThread(HANDLE thread, DWORD exit_code);
// A pseudo handle too: handed to another thread, it would mean that thread instead.
WINSIM_API HANDLE WINAPI GetCurrentThread(void);
WINSIM_API DWORD WINAPI GetCurrentThreadId(void);
WINSIM_API DWORD WINAPI GetThreadId(HANDLE thread);
WINSIM_API void WINAPI Sleep(DWORD milliseconds);
WINSIM_API DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable);

// Critical sections: re-entrant, private to the process. The fields are the run-time's.
typedef struct _RTL_CRITICAL_SECTION {
    PVOID DebugInfo;
    LONG LockCount;       // 0 free, 1 held, 2 held with waiters (a futex word)
    // Counts the owner's nested entries; each EnterCriticalSection needs its own
    // LeaveCriticalSection before another thread can get in.
    LONG RecursionCount;
    HANDLE OwningThread;  // the owner's thread id
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION, RTL_CRITICAL_SECTION;
// Must run before any other use of the section, which may not be copied or moved afterwards.
WINSIM_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
WINSIM_API BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);
WINSIM_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
WINSIM_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
// Does not block: FALSE means another thread holds the section, and only TRUE has to be paired
// with LeaveCriticalSection.
WINSIM_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
WINSIM_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

// Interlocked operations
WINSIM_API LONG WINAPI InterlockedIncrement(LONG volatile* addend);
// Returns the new value, so in reference counting exactly one caller sees zero.
WINSIM_API LONG WINAPI InterlockedDecrement(LONG volatile* addend);
WINSIM_API LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value);
// Returns the value found, and stores exchange only if that equals comparand; compare the result
// with comparand to learn whether the swap happened.
WINSIM_API LONG WINAPI InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand);
// Returns the value before the addition: adding 5 to 10 returns 10 and leaves 15.
WINSIM_API LONG WINAPI InterlockedExchangeAdd(LONG volatile* addend, LONG value);
WINSIM_API PVOID WINAPI InterlockedExchangePointer(PVOID volatile* target, PVOID value);
WINSIM_API PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand);

// Time on the machine's clock
WINSIM_API DWORD WINAPI GetTickCount(void);
// Does not wrap in practice, whereas the 32-bit GetTickCount starts again from zero after about
// 49.7 days.
WINSIM_API ULONGLONG WINAPI GetTickCount64(void);
WINSIM_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
// Counts per second: divide a difference of two counter readings by it to get seconds.
WINSIM_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// The machine's global atom table.
WINSIM_API ATOM WINAPI GlobalAddAtomA(LPCSTR name);
WINSIM_API ATOM WINAPI GlobalFindAtomA(LPCSTR name);
WINSIM_API UINT WINAPI GlobalGetAtomNameA(ATOM atom, LPSTR buffer, int size);
// Lowers the atom's reference count, which each GlobalAddAtomA of the same name raises; the name
// goes when the count reaches zero.
WINSIM_API ATOM WINAPI GlobalDeleteAtom(ATOM atom);

// The entry point of a Windows program; winsim_main's main() calls it.
WINSIM_API int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
