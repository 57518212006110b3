// Versions, Windows folders and the processor, as the machine's edition has them.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "winsim/internal/machine.h"

namespace {

// Reports the Windows version, folders and processor that belong to the current machine. The
// exported calls ask for the machine anew through CurrentEdition, ServicePack and RunsOnX64, which
// fall back to Windows 98, no service pack and 32-bit when there is none. VersionOf turns the
// edition into a row of the fixed version table, CopyFolder hands out paths under the usual Win32
// length rules, and FillSystemInfo supplies the x86 processor data that GetNativeSystemInfo then
// adjusts.
struct EditionVersion {
    winsim::Edition edition;
    DWORD major, minor, build, platform;
    const char* csd;
    WORD sp_major;
    BYTE product_type;
};

// The release each edition stands for: 9x as first shipped, NT with its last service pack.
constexpr EditionVersion kVersions[] = {
    {winsim::Edition::Win95, 4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, "", 0, 0},
    {winsim::Edition::Win98, 4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS, " ", 0, 0},
    {winsim::Edition::WinMe, 4, 90, 3000, VER_PLATFORM_WIN32_WINDOWS, " ", 0, 0},
    {winsim::Edition::NT4, 4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6", 6,
     VER_NT_WORKSTATION},
    {winsim::Edition::Win2000, 5, 0, 2195, VER_PLATFORM_WIN32_NT, "Service Pack 4", 4,
     VER_NT_WORKSTATION},
    {winsim::Edition::XP, 5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 3", 3,
     VER_NT_WORKSTATION},
    {winsim::Edition::Win2003, 5, 2, 3790, VER_PLATFORM_WIN32_NT, "Service Pack 2", 2,
     VER_NT_SERVER},
    {winsim::Edition::Vista, 6, 0, 6000, VER_PLATFORM_WIN32_NT, "", 0, VER_NT_WORKSTATION},
};

winsim::Edition CurrentEdition() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    return m ? m->edition : winsim::Edition::Win98;
}

// The number comes from the machine, not from the table, so two machines of one edition can report
// different service packs.
int ServicePack() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    return m ? winsim::ServicePackOf(*m) : 0;
}

bool RunsOnX64() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    return m && m->x64;
}

const EditionVersion& VersionOf(winsim::Edition e) {
    for (const auto& v : kVersions)
        if (v.edition == e) return v;
    // Row 1 is Windows 98, the same fallback as in CurrentEdition; reordering the table would
    // change it.
    return kVersions[1];
}

// For "C:\WINDOWS", 10 characters long, a size of 10 returns 11 and writes nothing, while a size
// of 11 copies and returns 10. A null buffer just asks for the size.
UINT CopyFolder(const std::string& path, LPSTR buffer, UINT size) {
    if (!buffer || size < path.size() + 1) return static_cast<UINT>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<UINT>(path.size());
}

void FillSystemInfo(LPSYSTEM_INFO info) {
    // Clears the whole structure first, so fields not set below read as zero.
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x00010000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFEFFFF);
    info->dwActiveProcessorMask = 1;
    info->dwNumberOfProcessors = 1;
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
    info->wProcessorRevision = 0x0F02;
}

}  // namespace

extern "C" {

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller must fill in the size beforehand; it tells which of the two structures was passed
    // and so how much may be written.
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const winsim::Edition edition = CurrentEdition();
    const EditionVersion& v = VersionOf(edition);
    const bool nt = v.platform == VER_PLATFORM_WIN32_NT;
    // The extended structure is accepted only for NT editions. This check comes before the
    // clearing, so a refused structure is left untouched.
    if (size == sizeof(OSVERSIONINFOEXA) && !nt) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Starts after the size field to preserve it, and clears the rest of whichever structure the
    // caller passed.
    std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    // 9x keeps the version in the high word of the build number.
    info->dwBuildNumber = nt ? v.build : (v.major << 24 | v.minor << 16 | v.build);
    info->dwPlatformId = v.platform;
    const int sp = ServicePack();
    // NT text is made from the machine's number, so it agrees with wServicePackMajor below.
    // Service pack 0 leaves it empty, and 9x takes its text from the table.
    if (nt && sp > 0) std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "Service Pack %d", sp);
    else std::strcpy(info->szCSDVersion, nt ? "" : v.csd);
    if (size == sizeof(OSVERSIONINFOEXA)) {
        // The extended structure begins with the same fields as the plain one, and the size check
        // has shown that the longer one is there.
        auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(info);
        ex->wServicePackMajor = static_cast<WORD>(nt ? sp : 0);
        ex->wSuiteMask = edition == winsim::Edition::XP || edition == winsim::Edition::Vista
                             ? VER_SUITE_SINGLEUSERTS
                             : 0;
        ex->wProductType = v.product_type;
    }
    return TRUE;
}

// NT: build, minor, major from the high byte down; 9x sets the high bit instead of a build.
DWORD WINAPI GetVersion(void) {
    const EditionVersion& v = VersionOf(CurrentEdition());
    // The major version is in the lowest byte. XP gives 2600 << 16 | 0x0105 = 0x0A280105, and
    // Windows 98 gives 0x80000A04.
    DWORD low = v.minor << 8 | v.major;
    if (v.platform == VER_PLATFORM_WIN32_NT) return v.build << 16 | low;
    return 0x80000000u | low;
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return CopyFolder(winsim::SystemDirectory(CurrentEdition()), buffer, size);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return CopyFolder(winsim::WindowsDirectory(CurrentEdition()), buffer, size);
}

// Fails on 9x by returning 0 with an error set. On NT it gives the same folder as
// GetWindowsDirectoryA.
UINT WINAPI GetSystemWindowsDirectoryA(LPSTR buffer, UINT size) {
    if (!winsim::IsNT(CurrentEdition())) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    return CopyFolder(winsim::WindowsDirectory(CurrentEdition()), buffer, size);
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
    if (info) FillSystemInfo(info);
}

// Under WOW64 the native system is the 64-bit one; a 32-bit program's own view stays x86.
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    FillSystemInfo(info);
    // Must follow FillSystemInfo, which would overwrite these values. The page size, allocation
    // granularity and processor count stay as filled in.
    if (RunsOnX64()) {
        info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
        info->dwProcessorType = PROCESSOR_AMD_X8664;
        info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x000007FFFFFEFFFFull);
        info->wProcessorLevel = 15;
    }
}

// The handle is only tested for null; the answer depends on the machine and is the same for every
// process.
BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64) {
    if (!process || !wow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every program of a machine is a 32-bit one, so on a 64-bit edition each runs under WOW64.
    *wow64 = RunsOnX64() ? TRUE : FALSE;
    return TRUE;
}

}  // extern "C"
