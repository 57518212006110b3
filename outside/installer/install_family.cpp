// install-family: the family's installer stand-in. It puts the family onto a machine the way
// the real installer does on Windows 9x:
//   - copies the built deliverables and stand-ins into the system folder under their Windows
//     names (the remote status server as "ZQR4WRPA.BIN", as the installer ships it);
//   - adds the print spooler to the machine's boot list;
//   - registers the language monitor "ZQR4W Monitor" ("ZQR4WLMA.DLL"), the driver
//     "Kavro QLM4820" and the printers through the spooler's calls (the machine's running
//     spooler, or one run inside the installer over the machine's registry when none runs);
//   - creates the family's registry key and its monitor key;
//   - with --about-version, writes the family's "ZQR4WINA.DAT" ([VersionInfo] AboutDLGVersion)
//     into the system folder, which on Windows 9x is also the driver folder;
//   - with --variant LETTER, installs the driver with the data file "ZQR4WDT" LETTER ".DAT" (U:
//     the Letter-paper variant); with --port-monitor-version, writes the port monitor's "Version";
//   - with --tool, copies the tool plug-in stand-ins ("ZQR4WTOL.DLL" and "ZQR4WTLN.DLL", the
//     one without ToolMain) into the system folder and lists a tool under the family's "TOOL"
//     key: sub-key KEY with "MenuName" and "Path" (default: ZQR4WTOL.DLL in the system
//     folder).
//
//     install-family DIR [--bin FOLDER] [--about-version TEXT] [--variant LETTER]
//                    [--port-monitor-version TEXT]
//                    [--kit LEVEL [--version TEXT] [--companions yes]
//                     [--profiles yes] [--second-driver file|monitor|library] [--environment ENV[:VERSION]]...
//                     [--ini | --no-ini]]
//                    [--printer NAME --port PORT [--share SHARE]]...
//                    [--tool KEY MENUNAME [PATH]]...
//                    [--driver NAME] [--default PRINTER] [--other PRINTER]... [--dependent FILE]...
//                    [--held-job PRINTER]... [--old-driver NAME] [--fax-driver NAME]
//
// --driver names the family driver, --default makes a printer the default, --other adds a
// printer of another maker's driver, --dependent adds a library to the driver's files,
// --held-job gives a printer a paused job that stays queued; see family_extras.h for the keys laid down with them.
// --old-driver and --fax-driver add a family driver older than OLD_VER or a fax driver, each
// with a printer of its name; with --kit the INI lists them and every family printer gets the
// keys of the INI's templates (family_drivers.h).
//
// --kit also lays down what the uninstaller removes besides the printers and drivers (see
// uninstall_kit.cpp, and pnp_help_kit.cpp for the 9x device keys and the help files) with that
// UninstallLevel, and writes DIR/install-manifest.txt; its family configuration file takes
// --about-version (or --version) as its AboutDLGVersion. --no-ini leaves the uninstaller's
// folder without its INI; --ini also writes the INI next to the system folder's uninstaller.
//
// Names are UTF-8 on the command line; the printers get them in the machine's code page.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devmode.h"
#include "driver_kit.h"
#include "family_drivers.h"
#include "family_extras.h"
#include "pnp_help_kit.h"
#include "server.h"
#include "uninstall_kit.h"
#include "windows.h"
#include "winsim/common/ini_text.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

namespace fs = std::filesystem;

namespace {

struct FamilyFile {
    const char* built;      // the name in the build's folder
    const char* installed;  // the name in the machine's system folder
};

// Everything the family puts into the system folder, and what winsim itself needs there.
const FamilyFile kFiles[] = {
    {"ZQR4WLMA.DLL", "ZQR4WLMA.DLL"}, {"ZQR4WPTA.DLL", "ZQR4WPTA.DLL"},
    {"ZQR4WSMA.DLL", "ZQR4WSMA.DLL"}, {"ZQR4WRPA.EXE", "ZQR4WRPA.BIN"},
    {"ZQR4WPMA.DLL", "ZQR4WPMA.DLL"}, {"ZQR4WSWA.EXE", "ZQR4WSWA.EXE"},
    {"ZQR4WLAA.EXE", "ZQR4WLAA.EXE"}, {"ZQR4WUN.EXE", "ZQR4WUN.EXE"},
    {"ZQR4WTC.BIN", "ZQR4WTC.BIN"},   {"ZQR4WEMA.DLL", "ZQR4WEMA.DLL"},
    {"ZQR4WDRV.DRV", "ZQR4WDRV.DRV"}, {"ZQR4WDTJ.DAT", "ZQR4WDTJ.DAT"},
    {"SPOOL32.EXE", "SPOOL32.EXE"},   {"LOCALMON.DLL", "LOCALMON.DLL"},
};

constexpr const char* kFamilyKey = "SOFTWARE\\Kavro\\ZQR4W";
constexpr const char* kFamilyMonitorKey = "SOFTWARE\\Kavro\\ZQR4W\\Monitors\\ZQR4W Monitor";
constexpr const char* kInstallInfoFile = "ZQR4WINA.DAT";

struct PrinterArg {
    std::string name, port, share;
};

struct ToolArg {
    std::string key, menu_name, path;
};

constexpr const char* kToolsKey = "SOFTWARE\\Kavro\\ZQR4W\\TOOL";
const char* const kToolFiles[] = {"ZQR4WTOL.DLL", "ZQR4WTLN.DLL"};

int Fail(const std::string& message) {
    std::fprintf(stderr, "install-family: %s\n", message.c_str());
    return 1;
}

int Usage(FILE* to = stderr) {
    std::fprintf(to,
                 "usage: install-family DIR [--bin FOLDER] [--about-version TEXT] [--variant LETTER]\n"
                 "                      [--port-monitor-version TEXT]\n"
                 "                      [--kit LEVEL [--version TEXT] [--companions yes] [--ini | --no-ini]]\n"
                 "                      [--printer NAME --port PORT [--share SHARE]]...\n"
                 "                      [--tool KEY MENUNAME [PATH]]...\n"
                 "                      [--driver NAME] [--default PRINTER] [--other PRINTER]...\n"
                 "                      [--dependent FILE]... [--held-job PRINTER]...\n"
                 "                      [--old-driver NAME] [--fax-driver NAME]\n");
    return 2;
}

fs::path DefaultBinDir() {
    if (const char* bin = std::getenv("ZQR4W_BIN_DIR"); bin && *bin) return bin;
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

bool SpoolerAnswers(const fs::path& run) {
    auto path = run / winsim::spool::kSocketName;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// A spooler inside the installer, for a machine that is not running: it writes the same
// registry layout and loads no monitor.
class OfflineSpooler {
  public:
    OfflineSpooler(const fs::path& dir, const winsim::MachineConfig& machine) {
        winsim::spooler::SpoolerConfig config;
        config.machine_dir = dir;
        config.computer_name = machine.name;
        config.nt = winsim::IsNT(machine.edition);
        config.system_dir = winsim::SystemDirectory(machine.edition);
        config.codepage = machine.codepage;
        config.load_monitors = false;
        winsim::spooler::SetEnvironmentsOf(machine, config);
        spooler_ = std::make_unique<winsim::spooler::Spooler>(
            config, winsim::spooler::MakeMachineRegistryStore(),
            winsim::spooler::MakeProcessModuleLoader());
        server_ = std::make_unique<winsim::spooler::Server>(*spooler_);
        std::string error;
        if (!server_->Listen(winsim::MachinePaths{dir}.Run() / winsim::spool::kSocketName, &error))
            throw std::runtime_error(error);
        spooler_->Start();
        thread_ = std::thread([this] { server_->Run(); });
    }
    ~OfflineSpooler() {
        server_->Wake();
        thread_.join();
        spooler_->Stop();
        server_->Shutdown();
    }

  private:
    std::unique_ptr<winsim::spooler::Spooler> spooler_;
    std::unique_ptr<winsim::spooler::Server> server_;
    std::thread thread_;
};

// On NT the spooler is the service "Spooler" that the service manager starts at boot, its
// program named as Windows names it (spoolsv.exe from 2000 on, SPOOLSS.EXE on NT 4.0).
bool RegisterSpoolerService(const winsim::MachineConfig& machine, const std::string& system_dir,
                            const fs::path& spooler_file) {
    const bool nt4 = machine.edition == winsim::Edition::NT4;
    const std::string program = nt4 ? "SPOOLSS.EXE" : "spoolsv.exe";
    auto target = winsim::ToHostPath(system_dir + "\\" + program);
    std::error_code ec;
    if (!target || !fs::copy_file(spooler_file, *target, fs::copy_options::overwrite_existing, ec)) return false;
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Spooler", 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    auto dword = [&](const char* name, DWORD v) {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    };
    auto text = [&](const char* name, const std::string& v, DWORD type) {
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(v.c_str()), static_cast<DWORD>(v.size() + 1));
    };
    dword("Type", 0x110);  // own process, interactive
    dword("Start", 2);     // automatic
    dword("ErrorControl", 1);
    text("ImagePath", "%SystemRoot%\\system32\\" + program, REG_EXPAND_SZ);
    text("DisplayName", "Print Spooler", REG_SZ);
    text("ObjectName", "LocalSystem", REG_SZ);
    RegCloseKey(key);
    return true;
}

bool AddToBootList(const fs::path& dir, const std::string& spooler_path) {
    auto ini_path = winsim::MachinePaths{dir}.Ini();
    auto ini = winsim::IniText::Read(ini_path);
    if (!ini) return false;
    int next = 1;
    for (;; ++next) {
        auto line = ini->Get("boot", "run" + std::to_string(next));
        if (!line) break;
        if (winsim::UpperAnsi(*line, 1252).find("SPOOL32.EXE") != std::string::npos) return true;
    }
    ini->Set("boot", "run" + std::to_string(next), spooler_path);
    return ini->Write(ini_path);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            Usage(stdout);
            return 0;
        }
    // The machine's folder comes first: an option there would be taken for one.
    if (argc < 2 || argv[1][0] == '-') return Usage();
    fs::path dir = fs::absolute(argv[1]);
    fs::path bin = DefaultBinDir();
    std::vector<PrinterArg> printers;
    bool kit = false, companions = false;
    installer::KitOptions kit_options;
    installer::DriverKitOptions driver_kit;
    std::optional<std::string> about_version, port_monitor_version;
    // The driver's variant: the letter before the extension of its data file ("ZQR4WDTU.DAT"
    // is the Letter-paper variant).
    std::string variant = "J";
    std::vector<ToolArg> tools;
    installer::FamilyExtras extras;
    installer::FamilyDriverOptions family_drivers;
    bool ini_beside_system = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--ini" || a == "--no-ini") {
            // The uninstaller's INI: also next to the system folder's uninstaller, or none at all.
            ini_beside_system = a == "--ini";
            kit_options.ini = a == "--ini";
            continue;
        }
        if (a == "--tool") {
            if (i + 2 >= argc) return Usage();
            ToolArg tool{argv[i + 1], argv[i + 2], ""};
            i += 2;
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) tool.path = argv[++i];
            tools.push_back(tool);
            continue;
        }
        if (i + 1 >= argc) return Usage();
        std::string value = argv[++i];
        if (installer::TakeFamilyExtra(a, value, extras)) {
        } else if (installer::TakeFamilyDriverOption(a, value, family_drivers)) {
        } else if (a == "--bin") {
            bin = value;
        } else if (a == "--kit") {
            // What the uninstaller removes besides printers and drivers, with UninstallLevel.
            kit = true;
            kit_options.uninstall_level = value;
        } else if (a == "--companions") {
            // The maker's companion products, their users naming this driver (value: yes).
            companions = value == "yes";
            kit_options.companions = companions;
        } else if (a == "--version") {
            kit_options.version = value;
        } else if (a == "--about-version") {
            about_version = value;
        } else if (installer::TakeDriverKitOption(a, value, driver_kit)) {
        } else if (a == "--variant" && value.size() == 1 && std::isalpha(static_cast<unsigned char>(value[0]))) {
            variant = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))));
        } else if (a == "--port-monitor-version") {
            port_monitor_version = value;
        } else if (a == "--printer") {
            printers.push_back({value, "LPT1:", ""});
        } else if (a == "--port" && !printers.empty()) {
            printers.back().port = value;
        } else if (a == "--share" && !printers.empty()) {
            printers.back().share = value;
        } else {
            return Usage();
        }
    }

    kit_options.old_driver = family_drivers.old_driver;
    kit_options.fax_driver = family_drivers.fax_driver;

    std::string error;
    auto machine = winsim::MachineConfig::Load(dir, &error);
    if (!machine) return Fail("no machine at " + dir.string() + ": " + error);
    ::setenv(winsim::kEnvMachine, dir.c_str(), 1);
    // The command line is UTF-8; the machine's programs see names in its code page.
    for (auto& p : printers)
        for (std::string* text : {&p.name, &p.port, &p.share})
            *text = winsim::FromUtf16(winsim::Utf8ToUtf16(*text), machine->codepage);
    for (auto& t : tools)
        for (std::string* text : {&t.menu_name, &t.path})
            *text = winsim::FromUtf16(winsim::Utf8ToUtf16(*text), machine->codepage);
    const std::string system_dir = winsim::SystemDirectory(machine->edition);
    auto system_host = winsim::ToHostPath(system_dir);
    if (!system_host) return Fail("the machine has no system folder");
    std::error_code ec;
    fs::create_directories(*system_host, ec);

    std::vector<std::string> installed;
    for (auto& f : kFiles) {
        if (!fs::exists(bin / f.built, ec)) continue;
        auto target = winsim::ToHostPath(system_dir + "\\" + f.installed);
        if (!target ||
            !fs::copy_file(bin / f.built, *target, fs::copy_options::overwrite_existing, ec))
            return Fail(std::string("cannot copy ") + f.built + ": " + ec.message());
        installed.push_back(f.installed);
        std::printf("copied %s\n", f.installed);
    }
    auto has = [&](const char* name) {
        return std::find(installed.begin(), installed.end(), name) != installed.end();
    };
    if (!has("SPOOL32.EXE")) return Fail("SPOOL32.EXE is not in " + bin.string());
    if (winsim::IsNT(machine->edition)) {
        if (!RegisterSpoolerService(*machine, system_dir, bin / "SPOOL32.EXE"))
            return Fail("cannot install the spooler service");
    } else if (!AddToBootList(dir, system_dir + "\\SPOOL32.EXE")) {
        return Fail("cannot add the spooler to the boot list");
    }

    std::unique_ptr<OfflineSpooler> offline;
    if (!SpoolerAnswers(winsim::MachinePaths{dir}.Run())) {
        try {
            offline = std::make_unique<OfflineSpooler>(dir, *machine);
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }

    if (has("ZQR4WLMA.DLL")) {
        MONITOR_INFO_2A monitor{const_cast<LPSTR>(zqr4w::driver::kMonitorName), nullptr,
                                const_cast<LPSTR>("ZQR4WLMA.DLL")};
        if (!AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)) &&
            GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
            return Fail("AddMonitor: error " + std::to_string(GetLastError()));
        std::printf("monitor %s\n", zqr4w::driver::kMonitorName);
    }

    // The driver's files: its own, and the family's that come with it.
    const std::string data_file = "ZQR4WDT" + variant + ".DAT";
    if (variant != "J" && has("ZQR4WDTJ.DAT")) {
        auto from = winsim::ToHostPath(system_dir + "\\ZQR4WDTJ.DAT");
        auto to = winsim::ToHostPath(system_dir + "\\" + data_file);
        if (!from || !to || !fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, ec))
            return Fail("cannot lay " + data_file);
        std::printf("copied %s\n", data_file.c_str());
    }
    std::string dependent;
    for (auto& name : installed)
        if (name != "ZQR4WDRV.DRV" && name != "ZQR4WDTJ.DAT" && name != "SPOOL32.EXE" &&
            name != "LOCALMON.DLL")
            dependent += name + '\0';
    dependent += installer::LayExtraDependents(*machine, extras);
    dependent += '\0';
    DRIVER_INFO_3A driver{};
    std::string driver_name = installer::FamilyDriverName(extras, zqr4w::driver::kDriverName);
    if (installer::PlaceDriverFilesNT(*machine, bin)) return Fail("cannot place the driver's files");
    driver.cVersion = installer::DriverVersionOf(*machine);
    driver.pName = driver_name.data();
    driver.pDriverPath = const_cast<LPSTR>("ZQR4WDRV.DRV");
    driver.pDataFile = const_cast<LPSTR>(data_file.c_str());
    driver.pConfigFile = const_cast<LPSTR>("ZQR4WDRV.DRV");
    driver.pHelpFile = const_cast<LPSTR>("ZQR4W.HLP");
    driver.pDependentFiles = dependent.data();
    driver.pMonitorName = const_cast<LPSTR>(zqr4w::driver::kMonitorName);
    driver.pDefaultDataType = const_cast<LPSTR>("RAW");
    if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)))
        return Fail("AddPrinterDriver: error " + std::to_string(GetLastError()));
    std::printf("driver %s\n", driver.pName);

    auto devmode = zqr4w::driver::DefaultDevMode(zqr4w::driver::VariantLetter(data_file.c_str()));
    for (auto& p : printers) {
        PRINTER_INFO_2A info{};
        info.pPrinterName = p.name.data();
        info.pPortName = p.port.data();
        info.pDriverName = driver.pName;
        info.pShareName = p.share.data();
        info.pPrintProcessor = const_cast<LPSTR>("WINPRINT");
        info.pDatatype = const_cast<LPSTR>("RAW");
        info.pDevMode = reinterpret_cast<LPDEVMODEA>(devmode.data());
        info.Attributes =
            PRINTER_ATTRIBUTE_QUEUED | (p.share.empty() ? 0 : PRINTER_ATTRIBUTE_SHARED);
        info.Priority = info.DefaultPriority = 1;
        HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        if (!h && GetLastError() == ERROR_PRINTER_ALREADY_EXISTS) {
            // Installed before: the port and the share follow this installation.
            PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
            if (OpenPrinterA(p.name.data(), &h, &all) &&
                !SetPrinterA(h, 2, reinterpret_cast<LPBYTE>(&info), 0)) {
                ClosePrinter(h);
                h = nullptr;
            }
        }
        if (!h) return Fail("AddPrinter " + p.name + ": error " + std::to_string(GetLastError()));
        ClosePrinter(h);
        // Printed as given: the names are in the machine's code page by now.
        auto utf8 = [&](const std::string& text) { return winsim::Utf16ToUtf8(winsim::ToUtf16(text, machine->codepage)); };
        std::printf("printer %s on %s%s%s\n", utf8(p.name).c_str(), utf8(p.port).c_str(),
                    p.share.empty() ? "" : " shared as ", utf8(p.share).c_str());
    }

    // The old and the fax family drivers, each with a printer.
    std::vector<std::string> extra_printers;
    if (installer::LayFamilyDrivers(*machine, bin, family_drivers, data_file, dependent, extra_printers))
        return Fail("cannot lay down the old or the fax family driver");

    // The family's port monitor of the network ports records its version where the status
    // window's network page reads it.
    if (port_monitor_version) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Monitors\\Kavro ZOLT Port",
                            0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS ||
            RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(port_monitor_version->c_str()),
                           static_cast<DWORD>(port_monitor_version->size() + 1)) != ERROR_SUCCESS)
            return Fail("cannot write the port monitor's version");
        RegCloseKey(key);
        std::printf("port monitor version %s\n", port_monitor_version->c_str());
    }

    // The installation's information file, read by the family's about box; on Windows 9x the
    // system folder is where it goes (the NT editions keep the driver files elsewhere).
    if (about_version && !winsim::IsNT(machine->edition)) {
        std::string file = system_dir + "\\" + kInstallInfoFile;
        if (!WritePrivateProfileStringA("VersionInfo", "AboutDLGVersion", about_version->c_str(), file.c_str()))
            return Fail("cannot write " + file);
        std::printf("wrote %s\n", kInstallInfoFile);
    }

    // The uninstaller's INI next to its copy in the system folder (one there already is kept):
    // the printers' keys below are laid by its templates. Without the kit that copy is the
    // only uninstaller installed, and one without its INI refuses at once: it gets its INI
    // unless --no-ini asks for an installation whose INI is lost.
    if (ini_beside_system || (!kit && kit_options.ini && has("ZQR4WUN.EXE"))) {
        std::string ini = system_dir + "\\ZQR4WUN.INI";
        if (GetFileAttributesA(ini.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::string text = installer::UninstallerIniText(kit_options);
            HANDLE h = CreateFileA(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD put = 0;
            bool ok = h != INVALID_HANDLE_VALUE &&
                      WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size();
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            if (!ok) return Fail("cannot write " + ini);
            std::printf("wrote %s\n", ini.c_str());
        }
    }

    std::vector<std::string> printer_names;
    for (auto& p : printers) printer_names.push_back(p.name);
    if (installer::LayFamilyExtras(*machine, extras, printer_names, about_version.value_or("")))
        return Fail("cannot lay down the printers' keys, the default or the other printers");

    if (!tools.empty()) {
        for (const char* file : kToolFiles) {
            if (!fs::exists(bin / file, ec)) continue;
            auto target = winsim::ToHostPath(system_dir + "\\" + file);
            if (!target || !fs::copy_file(bin / file, *target, fs::copy_options::overwrite_existing, ec))
                return Fail(std::string("cannot copy ") + file + ": " + ec.message());
            std::printf("copied %s\n", file);
        }
    }
    for (const ToolArg& tool : tools) {
        std::string sub = std::string(kToolsKey) + "\\" + tool.key;
        const std::string& menu = tool.menu_name;
        std::string path = tool.path.empty() ? system_dir + "\\ZQR4WTOL.DLL" : tool.path;
        HKEY h;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                            nullptr) != ERROR_SUCCESS)
            return Fail("cannot create " + sub);
        bool ok = RegSetValueExA(h, "MenuName", 0, REG_SZ, reinterpret_cast<const BYTE*>(menu.c_str()),
                                 static_cast<DWORD>(menu.size() + 1)) == ERROR_SUCCESS &&
                  RegSetValueExA(h, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>(path.size() + 1)) == ERROR_SUCCESS;
        RegCloseKey(h);
        if (!ok) return Fail("cannot write " + sub);
        std::printf("tool %s\n", tool.key.c_str());
    }

    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return Fail(std::string("cannot create ") + kFamilyKey);
    RegCloseKey(key);
    if (kit) {
        if (about_version) kit_options.version = *about_version;
        // The spooler and the system's port monitor are the platform's, not the family's.
        for (auto& name : installed)
            if (name != "SPOOL32.EXE" && name != "LOCALMON.DLL") kit_options.system_files.push_back(name);
        installer::Manifest manifest;
        for (auto& name : installed) manifest.Add("file", system_dir + "\\" + name);
        for (auto& p : printers) manifest.Add("printer", p.name);
        manifest.Add("driver", zqr4w::driver::kDriverName);
        manifest.Add("monitor", zqr4w::driver::kMonitorName);
        manifest.Add("key", std::string("HKLM\\") + kFamilyMonitorKey);
        if (installer::WantsDriverKit(driver_kit) &&
            installer::LayDriverKit(*machine, bin, driver_kit, driver, printer_names, manifest) != 0)
            return Fail("cannot lay down the driver's files and profiles");
        if (installer::LayUninstallKit(*machine, bin, kit_options, manifest) != 0)
            return Fail("cannot lay down the uninstaller's kit");
        // The keys the INI's templates name, for every printer of the family.
        std::vector<installer::FamilyPrinter> family_printers;
        for (auto& name : printer_names) family_printers.push_back({name, driver_name});
        for (auto& name : extra_printers) {
            family_printers.push_back({name, name, name == family_drivers.old_driver});
            manifest.Add("printer", name);
            manifest.Add("driver", name);
        }
        // The INI the uninstaller reads: the system folder's beside its copy there, else the kit's.
        std::string template_ini = system_dir + "\\ZQR4WUN.INI";
        if (GetFileAttributesA(template_ini.c_str()) == INVALID_FILE_ATTRIBUTES)
            template_ini = installer::UninstallerIniPath(kit_options);
        if (installer::LayTemplateKeys(*machine, template_ini, family_printers, manifest) != 0)
            return Fail("cannot lay down the printers' template keys");
        if (installer::LayPnpKeys9x(*machine, driver_name, printer_names, manifest) != 0)
            return Fail("cannot lay down the plug-and-play keys");
        if (installer::LayHelpFiles(*machine, driver.pHelpFile, manifest) != 0)
            return Fail("cannot lay down the help files");
        if (companions && installer::LayCompanions(*machine, bin, kit_options.driver, manifest) != 0)
            return Fail("cannot lay down the companion products");
        if (!manifest.Write(dir / "install-manifest.txt")) return Fail("cannot write the manifest");
        std::printf("manifest %s\n", (dir / "install-manifest.txt").c_str());
    }
    if (winsim::IsNT(machine->edition))
        std::printf(
            "note: the family's printing and status monitoring are its Windows 9x edition: on this "
            "NT edition its spooler side finds no printer of the family (it reads the drivers of the "
            "\"Windows 4.0\" environment), so a job to them stays in the queue in error and a status "
            "window waits for its status; the installation here serves the uninstaller\n");
    return 0;
}
