// DllGetVersion of SHELL32.DLL and SHLWAPI.DLL: the shell version each edition shipped with.
#include <windows.h>
#include <shlwapi.h>

#include "winsim/internal/machine.h"

namespace {

// DllGetVersion finds the current machine's edition in a fixed table and copies that row's version
// numbers into the caller's structure.
struct ShellVersion {
    winsim::Edition edition;
    DWORD major, minor, build;
};

// One row per edition; the lookup takes the first match.
constexpr ShellVersion kShellVersions[] = {
    {winsim::Edition::Win95, 4, 0, 950},    {winsim::Edition::Win98, 4, 72, 3110},
    {winsim::Edition::WinMe, 5, 50, 4134},  {winsim::Edition::NT4, 4, 0, 1381},
    {winsim::Edition::Win2000, 5, 0, 3900}, {winsim::Edition::XP, 6, 0, 2900},
    {winsim::Edition::Win2003, 6, 0, 3790}, {winsim::Edition::Vista, 6, 0, 6000},
};

}  // namespace

extern "C" HRESULT WINAPI DllGetVersion(DLLVERSIONINFO* info) {
    // The caller must set cbSize first. A larger structure is accepted, but just the
    // DLLVERSIONINFO fields are filled.
    if (!info || info->cbSize < sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    // With no current machine the answer is Win98's, 4.72.3110.
    winsim::Edition edition = m ? m->edition : winsim::Edition::Win98;
    for (const auto& v : kShellVersions) {
        if (v.edition != edition) continue;
        info->dwMajorVersion = v.major;
        info->dwMinorVersion = v.minor;
        info->dwBuildNumber = v.build;
        info->dwPlatformID = winsim::IsNT(edition) ? DLLVER_PLATFORM_NT : DLLVER_PLATFORM_WINDOWS;
        return S_OK;
    }
    // Reached when the edition has no row; info is then left unchanged.
    return E_FAIL;
}
