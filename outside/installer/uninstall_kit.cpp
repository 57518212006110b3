// What the family's installer lays down beside its printers and drivers, as the uninstaller
// finds it on each edition: the family files under the edition's names, the family
// configuration file, the uninstaller with its INI, its registration, its uninstall entry and
// Start-menu shortcut, the RunOnce value, the launcher's Startup shortcut and key, and the
// firewall exception of the remote status server. Every item goes into the manifest.
#include "uninstall_kit.h"

#include "family_drivers.h"

#include <windows.h>
#include <netfw.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "winsim/internal/paths.h"

namespace fs = std::filesystem;

namespace installer {
namespace {

constexpr const char* kPrefix = "ZQR4W";
constexpr const char* kKavroKey = "SOFTWARE\\Kavro";

std::string SystemDir(const winsim::MachineConfig& m) {
    return winsim::SystemDirectory(m.edition);
}

// The folder of the family's driver files: the system folder on 9x, the spooler's version
// folder on NT (2 on NT 4.0, 3 from 2000 on).
std::string DriverDir(const winsim::MachineConfig& m) {
    if (!winsim::IsNT(m.edition)) return SystemDir(m);
    return SystemDir(m) + "\\spool\\drivers\\w32x86\\" +
           (m.edition == winsim::Edition::NT4 ? "2" : "3");
}

// A Windows folder and those above it.
void MakeFolders(const std::string& windows) {
    for (size_t at = windows.find('\\', 3); at != std::string::npos;
         at = windows.find('\\', at + 1))
        CreateDirectoryA(windows.substr(0, at).c_str(), nullptr);
    CreateDirectoryA(windows.c_str(), nullptr);
}

bool WriteText(const std::string& windows, const std::string& text) {
    auto slash = windows.find_last_of('\\');
    MakeFolders(windows.substr(0, slash));
    HANDLE h = CreateFileA(windows.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
    return ok && put == text.size();
}

bool SetString(const std::string& key, const char* name, const std::string& value) {
    HKEY k;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

bool MakeShortcut(const std::string& link, const std::string& target,
                  const std::string& arguments) {
    auto slash = link.find_last_of('\\');
    MakeFolders(link.substr(0, slash));
    IShellLinkA* shell_link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&shell_link))))
        return false;
    shell_link->SetPath(target.c_str());
    shell_link->SetArguments(arguments.c_str());
    shell_link->SetWorkingDirectory(target.substr(0, target.find_last_of('\\')).c_str());
    IPersistFile* file = nullptr;
    HRESULT hr = shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
        int n = MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, nullptr, 0);
        std::u16string wide(static_cast<size_t>(n), u'\0');
        MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide.data(), n);
        hr = file->Save(wide.c_str(), TRUE);
        file->Release();
    }
    shell_link->Release();
    return SUCCEEDED(hr);
}

std::string Folder(int csidl) {
    char path[MAX_PATH] = {};
    return SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE) ? path : "";
}

// All users' Startup folder as the machine's shell folders name it (98 has one too), else the
// user's.
std::string CommonStartupFolder() {
    HKEY key;
    char path[MAX_PATH] = {};
    DWORD size = sizeof path - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                      0, KEY_READ, &key) == ERROR_SUCCESS) {
        LONG r = RegQueryValueExA(key, "Common Startup", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
        RegCloseKey(key);
        if (r == ERROR_SUCCESS && path[0]) return path;
    }
    return Folder(CSIDL_STARTUP);
}

struct Renamed {
    const char* built;              // the deliverable built
    const char *ninex, *nt4, *nt5;  // its name on 9x, NT 4.0, 2000 and later (nullptr: none)
};

// The family files that carry the edition in their names.
const Renamed kEditionFiles[] = {
    {"ZQR4WSMA.DLL", "ZQR4WSTA.DLL", "ZQR4WSTU.DLL", "ZQR4WSTU.DLL"},  // the status library
    {"ZQR4WPMA.DLL", "ZQR4WMU.DLL", "ZQR4WMU.DLL", "ZQR4WMUI.DLL"},    // the message library
    {"ZQR4WSWA.EXE", "ZQR4WSWA.BIN", "ZQR4WSWN.EXE", "ZQR4WSWK.EXE"},  // the status window
    {"ZQR4WLMA.DLL", "ZQR4WLMA.DLL", "ZQR4WLMN.DLL", "ZQR4WLMK.DLL"},  // the language monitor
    {"ZQR4WLAA.EXE", "ZQR4WLAA.EXE", "ZQR4WLAK.EXE", "ZQR4WLAK.EXE"},  // the launcher
};

}  // namespace

void Manifest::Add(const std::string& kind, const std::string& what) {
    lines_.push_back(kind + "\t" + what);
}

bool Manifest::Write(const fs::path& file) const {
    std::ofstream out(file, std::ios::binary);
    for (const auto& l : lines_) out << l << "\n";
    return static_cast<bool>(out);
}

namespace {

// An INI line for an optional name ("" when there is none), with ",model key" when given.
std::string Line(const std::string& name, const char* model = nullptr) {
    if (name.empty()) return {};
    return name + (model ? std::string(",") + model : std::string()) + "\r\n";
}

// The uninstaller's own folder, named after the family driver.
std::string UninstallerFolder(const KitOptions& o) {
    return "C:\\Program Files\\Kavro\\PrnUninst\\" + o.driver;
}

}  // namespace

// The uninstaller's INI: the drivers it removes, their version borders, the key templates, the
// companion lists and the switches of its run.
std::string UninstallerIniText(const KitOptions& o) {
    return
        "[Uninstall Drivers]\r\n" + o.driver + "\r\n" + Line(o.fax_driver) +
        "\r\n[Uninstall Old Drivers]\r\n" + Line(o.old_driver) + "\r\n"
        "[Borderline Driver Versions]\r\nPRT_2KXP=" +
        o.borderline + "\r\nFAX_2KXP=" + o.borderline + "\r\nOLD_VER=" + o.old_version +
        "\r\n\r\n[PDL]\r\nPDL=ZQR4W\r\n\r\n"
        "[Profiles]\r\nPDL_NAME=" +
        o.driver + "\r\nUninstallLevel=" + o.uninstall_level +
        "\r\nTRV_DEL=ON\r\nQBXService=DEFAULT_STOP\r\nCheckJobMonitor=OFF\r\nDelRestoreFile=OFF\r\n"
        "NetWorkPrinter=ON\r\nAUTHORITYCHECK=ON\r\n\r\n"
        // The model's key right under the maker's, each printer's key inside it, the other keys
        // beside it and the printer-number keys inside KEY_PDRVCAP2: the uninstaller drops
        // every one of them and then the maker's key.
        "[Registrys]\r\nKEY_PRINTER=SOFTWARE\\Kavro\\%s\\\r\nKEY_PRINTER2=SOFTWARE\\Kavro\\%s\r\n"
        "KEY_BEFORE=SOFTWARE\\Kavro\\%s Before\r\nKEY_BEFORE2=SOFTWARE\\Kavro\\%s Before2\r\n"
        "KEY_BEFORE3=SOFTWARE\\Kavro\\%s Before3\r\nKEY_PDRVCAP=SOFTWARE\\Kavro\\%s DrvCap\\\r\n"
        "KEY_PDRVCAP2=SOFTWARE\\Kavro\\%s DrvCap\r\n\r\n"
        "[Registrys Key]\r\n" +
        o.driver + "," + kCurrentModelKey + "\r\n" + Line(o.fax_driver, kCurrentModelKey) +
        Line(o.old_driver, kOldModelKey) + "\r\n[QBX Modules]\r\n" +
        (o.companions ? o.driver + "\r\n" : std::string()) + "\r\n[MERV Modules]\r\n" +
        (o.companions ? o.driver + "\r\n" : std::string()) + "\r\n[DeviceDesc]\r\n" +
        o.driver + "\r\n\r\n[DriverDesc]\r\n" + o.driver +
        "\r\n\r\n"
        "[MasterInstManualPath]\r\nModelDir=QLM4820\r\nInstallDir=Manual\r\nIndexFile=index."
        "htm\r\n";
}

std::string UninstallerIniPath(const KitOptions& o) {
    return UninstallerFolder(o) + "\\ZQR4WUN.INI";
}

int LayUninstallKit(const winsim::MachineConfig& m, const fs::path& bin, const KitOptions& o,
                    Manifest& manifest) {
    const bool nt = winsim::IsNT(m.edition);
    const std::string system = SystemDir(m), driver_dir = DriverDir(m);
    const std::string windows = winsim::WindowsDirectory(m.edition);
    MakeFolders(driver_dir);

    // The family files under the edition's names.
    std::string file_config;
    const char* code = !nt ? "SYS" : m.edition == winsim::Edition::NT4 ? "W32_2" : "W32_3";
    for (const auto& f : kEditionFiles) {
        const char* name = !nt ? f.ninex : m.edition == winsim::Edition::NT4 ? f.nt4 : f.nt5;
        std::error_code ec;
        if (!fs::exists(bin / f.built, ec)) continue;
        std::string target = driver_dir + "\\" + name;
        auto host = winsim::ToHostPath(target);
        if (!host || !fs::copy_file(bin / f.built, *host, fs::copy_options::overwrite_existing, ec))
            return 1;
        manifest.Add("file", target);
        file_config += std::string(name) + " = 1, 1, 1, " + code + "\r\n";
    }

    for (const auto& name : o.system_files)
        if (file_config.find(name + " = ") == std::string::npos) file_config += name + " = 1, 1, 1, SYS\r\n";

    // The family configuration file: INA on 9x in the system folder, INN and INK in the
    // driver version folders. It lists itself too, being a file of the installation.
    const char* suffix = !nt ? "INA" : m.edition == winsim::Edition::NT4 ? "INN" : "INK";
    std::string config_path = driver_dir + "\\" + kPrefix + suffix + ".DAT";
    file_config += std::string(kPrefix) + suffix + ".DAT = 1, 1, 1, " + code + "\r\n";
    std::string config = "[ZOLTFileConfig]\r\n" + file_config +
                         "\r\n[VersionInfo]\r\nAboutDLGVersion=" + o.version +
                         "\r\n\r\n[ZOLT Groups]\r\nZOLTItem1=" + o.driver +
                         " Uninstaller\r\n\r\n[ZOLT Startup]\r\n"
                         "ZOLTItem1=" +
                         kPrefix + (nt ? "LAK.EXE" : "LAA.EXE") + "\r\n";
    if (!WriteText(config_path, config)) return 1;
    manifest.Add("file", config_path);

    // The uninstaller and its INI in its own folder, registered under PrnUninst.
    std::string exe_path = UninstallerFolder(o);
    MakeFolders(exe_path);
    std::error_code ec;
    if (fs::exists(bin / "ZQR4WUN.EXE", ec)) {
        auto host = winsim::ToHostPath(exe_path + "\\ZQR4WUN.EXE");
        if (host &&
            fs::copy_file(bin / "ZQR4WUN.EXE", *host, fs::copy_options::overwrite_existing, ec))
            manifest.Add("file", exe_path + "\\ZQR4WUN.EXE");
    }
    if (o.ini) {
        if (!WriteText(UninstallerIniPath(o), UninstallerIniText(o))) return 1;
        manifest.Add("file", UninstallerIniPath(o));
    }
    std::string icon = exe_path + "\\ZQR4WUN.ICO";
    WriteText(icon, std::string("\0\0\1\0", 4));
    manifest.Add("file", icon);

    std::string prn_uninst = std::string(kKavroKey) + "\\PrnUninst";
    SetString(prn_uninst, o.driver.c_str(), exe_path);
    SetString(prn_uninst + "\\" + o.driver, "exePath", exe_path);
    SetString(prn_uninst + "\\" + o.driver, "IcnPath", icon);
    manifest.Add("value", "HKLM\\" + prn_uninst + "\\" + o.driver);
    manifest.Add("key", "HKLM\\" + prn_uninst + "\\" + o.driver);

    std::string entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + o.driver;
    SetString(entry, "DisplayName", o.driver);
    SetString(entry, "UninstallString", exe_path + "\\ZQR4WUN.EXE");
    manifest.Add("key", "HKLM\\" + entry);

    // What starts the uninstaller again after a restart that the installation asked for.
    SetString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", o.driver.c_str(),
              exe_path + "\\ZQR4WUN.EXE /S /C");
    manifest.Add("value",
                 "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\" + o.driver);

    CoInitialize(nullptr);
    // The Start-menu shortcut: all users' programs on NT, the user's on 9x.
    std::string programs = Folder(nt ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
    std::string link = programs + "\\Kavro Printer Uninstaller\\" + o.driver + " Uninstaller.LNK";
    if (!programs.empty() && MakeShortcut(link, exe_path + "\\ZQR4WUN.EXE", ""))
        manifest.Add("shortcut", link);
    // The launcher starts with Windows: its Startup shortcut and its key.
    std::string launcher = driver_dir + "\\" + kPrefix + (nt ? "LAK.EXE" : "LAA.EXE");
    std::string startup = CommonStartupFolder();
    std::string startup_link = startup + "\\" + o.driver + " Launcher.LNK";
    if (!startup.empty() && MakeShortcut(startup_link, launcher, ""))
        manifest.Add("shortcut", startup_link);
    CoUninitialize();
    SetString(std::string(kKavroKey) + "\\" + kPrefix + "\\Launcher", "Path", launcher);
    manifest.Add("key", "HKLM\\" + std::string(kKavroKey) + "\\" + kPrefix + "\\Launcher");

    // The remote status server's firewall exception, where the edition has the firewall.
    if (winsim::IsXpSp2OrLater(m)) {
        std::string server = system + "\\" + kPrefix + "RPK.exe";
        std::string list =
            "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\Standar"
            "dProfile\\"
            "AuthorizedApplications\\List";
        SetString(list, server.c_str(), server + ":*:Enabled:" + kPrefix);
        manifest.Add("firewall", server);
    }
    if (nt) manifest.Add("service", "Spooler");
    return LayFamilyRemovalItems(m, o.driver, manifest);
}

namespace {

bool CopyBuilt(const fs::path& bin, const char* name, const std::string& folder,
               Manifest& manifest) {
    MakeFolders(folder);
    auto host = winsim::ToHostPath(folder + "\\" + name);
    std::error_code ec;
    if (!host || !fs::exists(bin / name, ec) ||
        !fs::copy_file(bin / name, *host, fs::copy_options::overwrite_existing, ec))
        return false;
    manifest.Add("file", folder + "\\" + name);
    return true;
}

bool SetDword(const std::string& key, const char* name, DWORD value) {
    HKEY k;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG r =
        RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

}  // namespace

int LayCompanions(const winsim::MachineConfig& m, const fs::path& bin, const std::string& driver,
                  Manifest& manifest) {
    const bool nt = winsim::IsNT(m.edition);
    const std::string kavro = "C:\\Program Files\\Kavro";
    const std::string system = SystemDir(m);

    // The driver service (QBX): its programs, version below 2.30 (so the uninstaller stops it),
    // its user list, and its uninstaller run with " -f".
    std::string qbx = kavro + "\\QBX";
    for (const char* p : {"AuQBX.EXE", "QBXUNINST.EXE", "KBSSVC.EXE"})
        if (!CopyBuilt(bin, p, qbx, manifest)) return 1;
    SetString("SOFTWARE\\Kavro\\QBX\\SETUP", "Path", qbx);
    SetString("SOFTWARE\\Kavro\\QBX\\SETUP", "Version", "2.20");
    SetString("SOFTWARE\\Kavro\\QBX\\SETUP", "BuildNumber", "2200");
    SetString("SOFTWARE\\Kavro\\QBX\\SETUP\\QBXUser", driver.c_str(), "1");
    SetString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QBX", "UninstallString",
              qbx + "\\QBXUNINST.EXE -f -s");
    manifest.Add("value", "HKLM\\SOFTWARE\\Kavro\\QBX\\SETUP\\QBXUser\\" + driver);
    manifest.Add("key", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QBX");
    if (nt) {
        // Its Windows service, started with the machine.
        std::string service = "SYSTEM\\CurrentControlSet\\Services\\Kavro Brimlo Suite Service";
        SetDword(service, "Type", SERVICE_WIN32_OWN_PROCESS);
        SetDword(service, "Start", SERVICE_AUTO_START);
        SetDword(service, "ErrorControl", SERVICE_ERROR_NORMAL);
        SetString(service, "ImagePath", qbx + "\\KBSSVC.EXE");
        SetString(service, "DisplayName", "Kavro Brimlo Suite Service");
        manifest.Add("service", "Kavro Brimlo Suite Service");
    }

    // The driver-information service (MERV) and its uninstaller in the system folder.
    std::string merv = kavro + "\\MERV";
    if (!CopyBuilt(bin, "ZvqMERV.EXE", merv, manifest) ||
        !CopyBuilt(bin, "MervUninst.EXE", system, manifest))
        return 1;
    WriteText(system + "\\MervUninst.INI", "[MERV]\r\nProduct=MERV\r\n");
    manifest.Add("file", system + "\\MervUninst.INI");
    SetString("SOFTWARE\\Kavro\\MERV\\SETUP", "Path", merv);
    SetString("SOFTWARE\\Kavro\\MERV\\SETUP\\MERVUser", driver.c_str(), "1");
    manifest.Add("value", "HKLM\\SOFTWARE\\Kavro\\MERV\\SETUP\\MERVUser\\" + driver);

    // The port-setting (Trevok) and device-detection (Fyndle) utilities.
    for (const char* product : {"Trevok", "Fyndle"}) {
        std::string folder = kavro + "\\" + product;
        std::string file = folder + "\\" + product + ".EXE";
        if (!WriteText(file, "utility")) return 1;
        manifest.Add("file", file);
        SetString(std::string("SOFTWARE\\Kavro\\") + product, "Path", folder);
        manifest.Add("key", std::string("HKLM\\SOFTWARE\\Kavro\\") + product);
    }
    SetString("SOFTWARE\\Kavro\\Trevok\\TrevokUser", driver.c_str(), "1");

    // The printer utility's manager and the job monitor (started by a test when it needs them).
    if (!CopyBuilt(bin, "WEXMGR.EXE", kavro + "\\Wexmoor", manifest) ||
        !CopyBuilt(bin, "JOBMON.EXE", kavro + "\\JobMonitor", manifest))
        return 1;

    // The installer's restore folder: a file and a sub-folder with a file.
    std::string restore = kavro + "\\InstRestore\\" + driver;
    if (!WriteText(restore + "\\restore.dat", "restore") ||
        !WriteText(restore + "\\OLD\\old.dat", "old"))
        return 1;
    manifest.Add("file", restore + "\\restore.dat");
    manifest.Add("file", restore + "\\OLD\\old.dat");

    // The earlier family's shared port monitor library and its key.
    if (!CopyBuilt(bin, "VELK2MPA.DLL", system, manifest)) return 1;
    SetString("SOFTWARE\\Kavro\\ZOLT Print Monitor", "Driver", "VELK2MPA.DLL");
    manifest.Add("key", "HKLM\\SOFTWARE\\Kavro\\ZOLT Print Monitor");
    return 0;
}

// What the family-wide removal takes away besides the kit: the setup information files (the
// family's own and a maker's file that also serves another model), the driver's program
// group, the manual with its desktop shortcut, and on 9x the driver database and the pending
// ".NEW" copies of the family programs.
int LayFamilyRemovalItems(const winsim::MachineConfig& m, const std::string& driver, Manifest& manifest) {
    const bool nt = winsim::IsNT(m.edition);
    const std::string windows = winsim::WindowsDirectory(m.edition);
    const std::string system = SystemDir(m);
    const std::string inf = windows + (nt ? "\\inf\\" : "\\INF\\OTHER\\");
    const std::string family_inf = nt ? "oem7.inf" : std::string("Kavro") + kPrefix + "us9.inf";
    const std::string models = "\"" + driver + "\" = INSTALL, KAVRO_" + kPrefix + "\r\n";
    if (!WriteText(inf + family_inf,
                   "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\nProvider=%Mfg%\r\n"
                   "[Manufacturer]\r\n%Mfg%=Kavro,NTx86\r\n[Kavro]\r\n" +
                       models + "[Kavro.NTx86]\r\n" + models + "[Strings]\r\nMfg=\"Kavro\"\r\n") ||
        !WriteText(inf + family_inf.substr(0, family_inf.size() - 3) + "PNF", "compiled " + family_inf))
        return 1;
    manifest.Add("file", inf + family_inf);
    manifest.Add("file", inf + family_inf.substr(0, family_inf.size() - 3) + "PNF");
    const std::string maker_inf = nt ? "oem8.inf" : "KavroOther.inf";
    if (!WriteText(inf + maker_inf, "[Version]\r\nClass=Printer\r\nProvider=Kavro\r\n[Manufacturer]\r\n"
                                    "Kavro=Models\r\n[Models]\r\n" +
                                        models + "\"Kavro QLM9000\" = INSTALL9000\r\n"))
        return 1;

    CoInitialize(nullptr);
    std::string programs = Folder(nt ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
    std::string group_link = programs + "\\" + driver + "\\" + driver + " Status.LNK";
    bool linked = !programs.empty() && MakeShortcut(group_link, DriverDir(m) + "\\" + kPrefix + (nt ? "LAK.EXE" : "LAA.EXE"), "");
    // Shells before 5.0 know no Program Files folder: the installer takes the registry's.
    std::string files = Folder(CSIDL_PROGRAM_FILES);
    if (files.empty()) files = "C:\\Program Files";
    std::string manual = files + "\\Kavro\\QLM4820\\Manual";
    bool manual_ok = WriteText(manual + "\\index.htm", "<html>manual</html>") &&
                     WriteText(manual + "\\page2.htm", "<html>page</html>");
    // The all-users desktop, where the edition has one (NT).
    std::string desktop = Folder(CSIDL_COMMON_DESKTOPDIRECTORY);
    std::string manual_link = desktop + "\\" + driver + " Manual.lnk";
    bool manual_linked = desktop.empty() || MakeShortcut(manual_link, manual + "\\index.htm", "");
    CoUninitialize();
    if (!linked || !manual_ok || !manual_linked) return 1;
    manifest.Add("shortcut", group_link);
    manifest.Add("file", manual + "\\index.htm");
    manifest.Add("file", manual + "\\page2.htm");
    if (!desktop.empty()) manifest.Add("shortcut", manual_link);

    if (!nt) {
        for (const char* db : {"\\INF\\DrvData.BIN", "\\INF\\DrvIDX.BIN"}) {
            if (!WriteText(windows + db, "driver database")) return 1;
            manifest.Add("file", windows + db);
        }
        std::string wininit = windows + "\\WININIT.INI";
        for (const char* suffix : {"SWA", "SMA"}) {
            std::string fresh = system + "\\" + kPrefix + suffix + ".NEW";
            if (!WriteText(fresh, "replacement")) return 1;
            manifest.Add("file", fresh);
            std::string target = system + "\\" + kPrefix + suffix + (std::string(suffix) == "SWA" ? ".EXE" : ".DLL");
            WritePrivateProfileStringA("RENAME", target.c_str(), fresh.c_str(), wininit.c_str());
        }
    }
    return 0;
}

}  // namespace installer
