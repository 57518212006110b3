// System information: versions, folders, computer and user names, the environment, time.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// Versions.
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
// These are values, not bits: 3 contains the bits of both 1 and 2, so wProductType has to be
// compared with == rather than masked.
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003
// Bits of wSuiteMask, tested with &; a mask of 0x300 there combines VER_SUITE_SINGLEUSERTS and
// VER_SUITE_PERSONAL.
#define VER_SUITE_SMALLBUSINESS 0x00000001
#define VER_SUITE_ENTERPRISE 0x00000002
#define VER_SUITE_TERMINAL 0x00000010
#define VER_SUITE_SINGLEUSERTS 0x00000100
#define VER_SUITE_PERSONAL 0x00000200

// The caller sets dwOSVersionInfoSize before calling GetVersionExA, because that field tells the
// call how much it may write: five DWORDs and 128 characters make 148 bytes.
typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

// Starts with the same fields as OSVERSIONINFOA, so its address can be cast for GetVersionExA; the
// size field, 156 for this form, tells the two apart.
typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

// Fails with ERROR_INSUFFICIENT_BUFFER for any other structure size; the EX form is refused
// with ERROR_INVALID_PARAMETER on 95, 98 and Me, which do not know it.
WINSIM_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// Packs the version into one number: major in the low byte, minor in the next, and the top bit set
// on the 9x family. 5.0 build 2195 gives 0x08930005, so compare the two bytes separately and not
// the whole number.
WINSIM_API DWORD WINAPI GetVersion(void);

// Folders; each returns the length without the terminator, or the size needed (with it)
// when the buffer is too small.
WINSIM_API UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
WINSIM_API UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
WINSIM_API UINT WINAPI GetSystemWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);

// The processor and memory as a 32-bit x86 process sees them.
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664
typedef struct _SYSTEM_INFO {
    // dwOemId overlays the two words beside it, so writing one view changes the other.
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
WINSIM_API void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
WINSIM_API void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// Always FALSE: the machines are 32-bit Windows.
WINSIM_API BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);

// Names.
#define MAX_COMPUTERNAME_LENGTH 15
// Leaves out the terminator: a buffer for a user name needs UNLEN + 1, that is 257 characters.
#define UNLEN 256
// nSize goes in as the buffer size and comes out as the length without the terminator, whereas
// GetUserNameA counts the terminator in what it hands back.
WINSIM_API BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
WINSIM_API BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer);

// The Windows environment of the process (never the Linux one).
WINSIM_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// A null lpValue removes the variable instead of setting it.
WINSIM_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
// The returned count includes the terminator, and a %name% that is not defined stays in the text
// as it was.
WINSIM_API DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);
WINSIM_API LPSTR WINAPI GetEnvironmentStringsA(void);
WINSIM_API LPSTR WINAPI GetEnvironmentStrings(void);
// Releases the block from GetEnvironmentStringsA, which is a run of terminated strings closed by
// an empty one.
WINSIM_API BOOL WINAPI FreeEnvironmentStringsA(LPSTR penv);

// Time.
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)
#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
// UTC is local time plus Bias plus the bias in force, in minutes: with Bias 300 and DaylightBias
// -60, noon in summer is 16:00 UTC.
typedef struct _TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    // With wYear 0 this is a yearly rule and not a date: wDay then counts the occurrence of
    // wDayOfWeek within wMonth, 5 standing for the last one.
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

WINSIM_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
WINSIM_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
WINSIM_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
WINSIM_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
WINSIM_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// Applies the bias in force now, not the one that held at the file's time, so a winter time
// converted in summer comes out an hour off from the clock of that day.
WINSIM_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime,
                                               LPFILETIME lpLocalFileTime);
WINSIM_API BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime,
                                               LPFILETIME lpFileTime);
WINSIM_API LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);
WINSIM_API DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);

#define OSVERSIONINFO OSVERSIONINFOA
#define POSVERSIONINFO POSVERSIONINFOA
#define LPOSVERSIONINFO LPOSVERSIONINFOA
#define OSVERSIONINFOEX OSVERSIONINFOEXA
#define POSVERSIONINFOEX POSVERSIONINFOEXA
#define LPOSVERSIONINFOEX LPOSVERSIONINFOEXA
#define GetVersionEx GetVersionExA
#define GetSystemDirectory GetSystemDirectoryA
#define GetWindowsDirectory GetWindowsDirectoryA
#define GetSystemWindowsDirectory GetSystemWindowsDirectoryA
#define GetComputerName GetComputerNameA
#define GetUserName GetUserNameA
#define GetEnvironmentVariable GetEnvironmentVariableA
#define SetEnvironmentVariable SetEnvironmentVariableA
#define ExpandEnvironmentStrings ExpandEnvironmentStringsA
