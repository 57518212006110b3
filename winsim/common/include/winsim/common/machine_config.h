// A simulated machine's settings (machine.ini) and the folders of a machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsim {

enum class Edition { Win95, Win98, WinMe, NT4, Win2000, XP, Win2003, Vista };

std::optional<Edition> ParseEdition(std::string_view text);
std::string_view EditionName(Edition edition);
bool IsNT(Edition edition);

struct MachineConfig {
    std::string name;                    // computer name, at most 15 characters
    Edition edition = Edition::Win98;
    unsigned codepage = 932;             // ANSI code page: 932 or 1252
    unsigned locale = 0x0411;            // LCID of the user and system locale
    std::string user = "USER";
    bool admin = true;
    std::vector<std::string> addresses;  // IPv4 addresses from 127.0.0.0/8, in order
    std::string workgroup = "WORKGROUP";
    std::string network;                 // the network folder; empty when the machine is alone
    double time_scale = 1.0;
    int screen_width = 1024;
    int screen_height = 768;
    bool taskbar = true;                 // the "Shell_TrayWnd" window exists
    // RPC protocol sequences the machine supports (machine.ini "rpc_protseqs", a comma
    // list); empty: every one the RPC run time knows.
    std::vector<std::string> rpc_protseqs;
    // The service pack installed (machine.ini "sp"); -1: the edition's last one.
    int service_pack = -1;
    // A 64-bit edition (machine.ini "arch=x64"; XP, Server 2003 and Vista only): 32-bit
    // programs run under WOW64 there.
    bool x64 = false;
    // Vista: an administrator's programs run with the full token (machine.ini "elevated", the
    // default 1); 0: with the filtered token of User Account Control, where the Administrators
    // group is there for denying only and nothing asks the machine's administrator rights.
    bool elevated = true;

    static constexpr std::size_t kMaxNameLength = 15;

    // Reads <dir>/machine.ini. On failure returns nothing and says why in *error.
    static std::optional<MachineConfig> Load(const std::filesystem::path& dir, std::string* error);
    bool Save(const std::filesystem::path& dir, std::string* error) const;
};

// The folders of a machine directory.
struct MachinePaths {
    std::filesystem::path root;
    std::filesystem::path Ini() const { return root / "machine.ini"; }
    std::filesystem::path Drive() const { return root / "c"; }
    std::filesystem::path Registry() const { return root / "registry.db"; }
    std::filesystem::path Run() const { return root / "run"; }
};

// The service pack in effect: the machine's, or the edition's last (NT 4.0 6, 2000 4, XP 3,
// Server 2003 2; none on 9x and Vista).
int ServicePackOf(const MachineConfig& machine);
// XP with service pack 2, Server 2003 with service pack 1, and later editions: the release
// that brought Windows Firewall, IsWow64Process and the "Windows x64" driver environment.
bool IsXpSp2OrLater(const MachineConfig& machine);

// Whether the machine's programs act with administrator rights: an administrator, on Vista
// only with the full (elevated) token.
bool HasAdministratorRights(const MachineConfig& machine);

// Windows folders of an edition, as Windows paths ("C:\WINDOWS\SYSTEM" on 9x,
// "C:\WINDOWS\system32" on NT editions).
std::string WindowsDirectory(Edition edition);
std::string SystemDirectory(Edition edition);

// The environment a process of a machine is started with.
inline constexpr const char* kEnvMachine = "WINSIM_MACHINE";      // machine folder
inline constexpr const char* kEnvCommandLine = "WINSIM_CMDLINE";  // the Windows command line
inline constexpr const char* kEnvShowWindow = "WINSIM_SHOW";      // STARTUPINFO.wShowWindow
inline constexpr const char* kEnvCurrentDir = "WINSIM_CWD";       // Windows current directory
inline constexpr const char* kEnvProgram = "WINSIM_PROGRAM";      // Windows path of the program

}  // namespace winsim
