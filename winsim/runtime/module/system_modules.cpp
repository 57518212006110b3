// Which Windows system modules each edition has, and the exports some editions lack. Every
// function of a system module is the run-time library's exported function of that name;
// these rows only decide what exists where. Other areas add rows with their own
// SystemModuleRegistration (see internal/modules.h).
#include "winsim/internal/modules.h"

namespace winsim {
namespace {

constexpr unsigned E(Edition e) {
    return EditionBit(e);
}
constexpr unsigned kFrom98 = kEditionsAll & ~E(Edition::Win95);
constexpr unsigned kFrom98And2000 = kFrom98 & ~E(Edition::NT4);
constexpr unsigned kFromXP = E(Edition::XP) | E(Edition::Win2003) | E(Edition::Vista);

const SystemModuleRow kModules[] = {
    {"KERNEL32.DLL", kEditionsAll}, {"USER32.DLL", kEditionsAll},
    {"GDI32.DLL", kEditionsAll},    {"ADVAPI32.DLL", kEditionsAll},
    {"SHELL32.DLL", kEditionsAll},  {"COMCTL32.DLL", kEditionsAll},
    {"COMDLG32.DLL", kEditionsAll}, {"OLE32.DLL", kEditionsAll},
    {"OLEAUT32.DLL", kEditionsAll}, {"SHLWAPI.DLL", kEditionsAll},
    {"WINSPOOL.DRV", kEditionsAll}, {"WSOCK32.DLL", kEditionsAll},
    {"WS2_32.DLL", kEditionsAll},   {"RPCRT4.DLL", kEditionsAll},
    {"WINMM.DLL", kEditionsAll},    {"VERSION.DLL", kEditionsAll},
    {"MPR.DLL", kEditionsAll},      {"NETAPI32.DLL", kEditionsAll},
    {"SETUPAPI.DLL", kEditionsAll}, {"IMAGEHLP.DLL", kEditionsAll},
    {"MSCMS.DLL", kFrom98And2000},  // colour management came with 98 and 2000
    {"ICMP.DLL", kEditionsAll},     {"IPHLPAPI.DLL", kFrom98And2000},
    {"SVRAPI.DLL", kEditions9x},  // the 9x network server calls
    {"PSAPI.DLL", kEditionsNT},   // the process list calls of NT
    {"NTDLL.DLL", kEditionsNT},     {"USERENV.DLL", kEditionsNT},
    {"WTSAPI32.DLL", kFromXP},      {"SECUR32.DLL", kEditionsAll},
    {"CRYPT32.DLL", kEditionsAll},
};

const AbsentExportRow kAbsent[] = {
    // The WOW64 test came with XP service pack 2 and Server 2003 service pack 1.
    {"KERNEL32.DLL", "IsWow64Process", kEditions9x | E(Edition::NT4) | E(Edition::Win2000),
     [](const MachineConfig& m) { return !IsXpSp2OrLater(m); }},
    {"KERNEL32.DLL", "GetNativeSystemInfo", kEditions9x | E(Edition::NT4) | E(Edition::Win2000)},
    // The spooler calls of Windows 2000.
    {"WINSPOOL.DRV", "DeletePrinterDriverExA", kEditions9x | E(Edition::NT4)},
    {"WINSPOOL.DRV", "GetDefaultPrinterA", kEditions9x | E(Edition::NT4)},
    {"WINSPOOL.DRV", "SetDefaultPrinterA", kEditions9x | E(Edition::NT4)},
    // Shell 4.00 (95 and NT 4.0 without the desktop update) has no version call.
    {"SHELL32.DLL", "DllGetVersion", E(Edition::Win95) | E(Edition::NT4)},
    // The light-weight utilities of shell 4.00 lack the registry tree delete of Internet
    // Explorer 4.
    {"SHLWAPI.DLL", "SHDeleteKeyA", E(Edition::Win95) | E(Edition::NT4)},
    {"KERNEL32.DLL", "GetLongPathNameA", E(Edition::Win95) | E(Edition::NT4)},
    {"KERNEL32.DLL", "GetDiskFreeSpaceExA", E(Edition::Win95)},
    {"KERNEL32.DLL", "OpenThread", E(Edition::Win95) | E(Edition::Win98) | E(Edition::NT4)},
    {"KERNEL32.DLL", "GetModuleHandleExA", kEditions9x | E(Edition::NT4) | E(Edition::Win2000)},
    {"KERNEL32.DLL", "GetSystemWow64DirectoryA",
     kEditions9x | E(Edition::NT4) | E(Edition::Win2000)},
    {"ADVAPI32.DLL", "CheckTokenMembership", kEditions9x | E(Edition::NT4)},
    {"USER32.DLL", "FlashWindowEx", E(Edition::Win95) | E(Edition::NT4)},
};

const SystemModuleRegistration kBuiltIn(kModules, kAbsent);

}  // namespace
}  // namespace winsim
