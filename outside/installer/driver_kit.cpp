// The driver's part of the family's installation (see driver_kit.h). It runs after the family
// driver and the printers are registered and registers the driver again with its files laid
// where the edition's spooler keeps them.
#include "driver_kit.h"

#include <windows.h>
#include <icm.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devmode.h"
#include "winsim/internal/paths.h"

namespace fs = std::filesystem;

namespace installer {
namespace {

// Besides being laid in driver folders, this name is the registry value written for each printer
// on editions without the colour calls. AddDriver also compares against it to choose profile bytes
// over placeholder text.
constexpr const char* kProfile = "ZQR4W.ICM";
constexpr const char* kResource = "ZQR4WRES.DLL";  // a dependent file of the driver alone
constexpr const char* kHardwareId = "USBPRINT\\KavroQLM4820-USB";
constexpr const char* kHardwareFolder = "KavroQLM4820_USB";
constexpr const char* kOtherDriver = "Other Printer";

// Decides whether the family driver gets a hardware ID, which in turn selects the level 6
// registration and the copies in the hardware ID's folder.
bool IsWin2000Kind(winsim::Edition e) {
    return e == winsim::Edition::Win2000 || e == winsim::Edition::XP || e == winsim::Edition::Win2003;
}

bool HasColourCalls(winsim::Edition e) {
    return e != winsim::Edition::Win95 && e != winsim::Edition::NT4;
}

// An empty result means the spooler gave no folder, and AddDriver takes that as failure. An empty
// environment stands for the local one. Level 1 returns the path as plain text, so a character
// buffer is enough.
std::string DriverFolder(const std::string& environment) {
    char folder[MAX_PATH] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, const_cast<LPSTR>(environment.c_str()), 1,
                                    reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
        return {};
    return folder;
}

void MakeFolders(const std::string& windows) {
    // CreateDirectoryA makes one level at a time, so each parent is made in turn. The search
    // starts at 3 to step over the root: "C:\WINDOWS\COLOR" makes "C:\WINDOWS" here and the full
    // path after the loop. Results are ignored because a folder that already exists also reports
    // failure.
    for (size_t at = windows.find('\\', 3); at != std::string::npos; at = windows.find('\\', at + 1))
        CreateDirectoryA(windows.substr(0, at).c_str(), nullptr);
    CreateDirectoryA(windows.c_str(), nullptr);
}

// Takes a Windows path but writes through the host path it maps to, replacing any earlier content.
// A path with no host mapping gives false.
bool WriteBytes(const std::string& windows, const std::string& bytes) {
    MakeFolders(windows.substr(0, windows.find_last_of('\\')));
    auto host = winsim::ToHostPath(windows);
    if (!host) return false;
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

bool CopyBuilt(const fs::path& bin, const char* name, const std::string& windows) {
    MakeFolders(windows.substr(0, windows.find_last_of('\\')));
    auto host = winsim::ToHostPath(windows);
    std::error_code ec;
    // The host test must come first, since *host is read only when a mapping exists. With the
    // error code passed in, a failed copy comes back as false instead of an exception.
    return host && fs::copy_file(bin / name, *host, fs::copy_options::overwrite_existing, ec);
}

// An ICC profile header of the printer class.
std::string ProfileBytes() {
    // Each replacement swaps four bytes for four, so the header keeps its 128 bytes and the rest
    // stays zero.
    std::string header(128, '\0');
    header.replace(12, 4, "prtr");
    header.replace(36, 4, "acsp");
    return header;
}

// Everything AddDriver needs for one registration. The version is both the number given to the
// spooler and the name of the subfolder searched for files already there. An empty hardwareId
// selects level 3, and an empty monitor registers none.
struct DriverFiles {
    std::string name, environment;
    DWORD version = 0;
    std::string driver = "ZQR4WDRV.DRV", data = "ZQR4WDTJ.DAT";
    std::vector<std::string> dependents;
    std::string monitor = zqr4w::driver::kMonitorName;
    std::string hardwareId;
};

// Lays the driver's files that are not there yet into its environment's folder (the spooler
// moves them into the version folder on NT) and registers it. A file that is there already,
// in the folder or its version folder, is left as it is: the spooler may run it.
bool AddDriver(const fs::path& bin, const DriverFiles& d, Manifest& manifest) {
    std::string folder = DriverFolder(d.environment);
    if (folder.empty()) return false;
    // The folder name is the decimal version: 3 gives "\3", while 0x400 gives "\1024".
    const std::string version = folder + "\\" + std::to_string(d.version);
    auto there = [&](const std::string& f) {
        return GetFileAttributesA((folder + "\\" + f).c_str()) != INVALID_FILE_ATTRIBUTES ||
               GetFileAttributesA((version + "\\" + f).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    for (const std::string* built : {&d.driver, &d.data}) {
        if (there(*built)) continue;
        // A real build in bin is preferred; without one, a short text stands in so that the
        // registration has a file to name.
        bool laid = fs::exists(bin / *built) ? CopyBuilt(bin, built->c_str(), folder + "\\" + *built)
                                             : WriteBytes(folder + "\\" + *built, "driver file");
        if (!laid) return false;
    }
    // Of the dependent files only the kit's own are made; the family's are the installer's.
    for (const std::string f : {kResource, kProfile})
        if (std::find(d.dependents.begin(), d.dependents.end(), f) != d.dependents.end() && !there(f) &&
            !WriteBytes(folder + "\\" + f, f == kProfile ? ProfileBytes() : "dependent file"))
            return false;
    // Builds the double-null list the spooler reads. "ZQR4WRES.DLL" and "ZQR4W.ICM" give 12 + 1 +
    // 9 + 1 bytes, and the closing null makes 24. The nulls must be added as characters, because
    // appending the literal "\0" would add nothing.
    std::string dependents;
    for (const auto& f : d.dependents) dependents += f + '\0';
    dependents += '\0';
    // The level 6 structure begins with the level 3 members, so one variable serves both calls.
    // Its pointers borrow from d and from the local dependents string, which must stay unchanged
    // until the call returns.
    DRIVER_INFO_6A info{};
    info.cVersion = d.version;
    info.pName = const_cast<LPSTR>(d.name.c_str());
    info.pEnvironment = const_cast<LPSTR>(d.environment.c_str());
    info.pDriverPath = const_cast<LPSTR>(d.driver.c_str());
    info.pDataFile = const_cast<LPSTR>(d.data.c_str());
    info.pConfigFile = const_cast<LPSTR>(d.driver.c_str());
    info.pHelpFile = const_cast<LPSTR>("ZQR4W.HLP");
    info.pDependentFiles = dependents.data();
    info.pMonitorName = d.monitor.empty() ? nullptr : const_cast<LPSTR>(d.monitor.c_str());
    info.pDefaultDataType = const_cast<LPSTR>("RAW");
    info.pszHardwareID = d.hardwareId.empty() ? nullptr : const_cast<LPSTR>(d.hardwareId.c_str());
    if (!AddPrinterDriverA(nullptr, d.hardwareId.empty() ? 3 : 6, reinterpret_cast<LPBYTE>(&info))) {
        std::fprintf(stderr, "install-family: AddPrinterDriver %s in %s: error %lu\n", d.name.c_str(),
                     d.environment.c_str(), static_cast<unsigned long>(GetLastError()));
        return false;
    }
    // Recorded only once the spooler has accepted the driver, as name, environment and version
    // separated by tabs.
    manifest.Add("driver", d.name + "\t" + (d.environment.empty() ? "local" : d.environment) + "\t" +
                               std::to_string(d.version));
    std::printf("driver %s in %s\n", d.name.c_str(), d.environment.empty() ? "its environment" : d.environment.c_str());
    return true;
}

bool SetText(const std::string& path, const char* name, const std::string& value, DWORD type) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // Text of type REG_SZ counts its terminator, so "Kavro Inc." is stored as 11 bytes. For other
    // types the caller's string must already hold its closing nulls.
    DWORD size = static_cast<DWORD>(value.size() + (type == REG_SZ ? 1 : 0));
    bool ok = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(value.data()), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The profile in the colour folder, associated with every printer: through the colour calls
// where the edition has them, else in the tagged layout of the colour registry under the
// maker's key and in each printer's "CopyFiles\ICM" "Files" value.
bool LayProfiles(const winsim::MachineConfig& machine, const std::vector<std::string>& printers, Manifest& manifest) {
    const std::string system = winsim::SystemDirectory(machine.edition);
    if (HasColourCalls(machine.edition)) {
        // The Windows directory is only a staging place: InstallColorProfileA copies the file into
        // the colour folder, so the source is deleted afterwards and the manifest names the
        // installed copy.
        std::string source = winsim::WindowsDirectory(machine.edition) + "\\" + kProfile;
        if (!WriteBytes(source, ProfileBytes()) || !InstallColorProfileA(nullptr, source.c_str())) return false;
        DeleteFileA(source.c_str());
        char folder[MAX_PATH] = {};
        DWORD size = sizeof folder;
        GetColorDirectoryA(nullptr, folder, &size);
        manifest.Add("file", std::string(folder) + "\\" + kProfile);
        for (const auto& p : printers)
            if (!AssociateColorProfileWithDeviceA(nullptr, kProfile, p.c_str())) return false;
    } else {
        std::string folder = system + (winsim::IsNT(machine.edition) ? "\\spool\\drivers\\color" : "\\COLOR");
        if (!WriteBytes(folder + "\\" + kProfile, ProfileBytes())) return false;
        manifest.Add("file", folder + "\\" + kProfile);
        const std::string maker = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\prtr\\Kavro";
        if (!SetText(maker, "ManufacturerTag", "Kavro Inc.", REG_SZ) ||
            !SetText(maker + "\\QLM4820", "profile00", kProfile, REG_SZ))
            return false;
        manifest.Add("key", "HKLM\\" + maker);
        for (const auto& p : printers) {
            // A registry key name cannot hold a backslash, so "\\server\laser" becomes
            // ",,server,laser".
            std::string key = p;
            for (char& c : key)
                if (c == '\\') c = ',';
            if (!SetText("System\\CurrentControlSet\\Control\\Print\\Printers\\" + key + "\\CopyFiles\\ICM", "Files",
                         std::string(kProfile) + '\0' + '\0', REG_MULTI_SZ))
                return false;
        }
    }
    // Both branches reach this only after every printer was handled, so a failure partway leaves
    // no profile entries.
    for (const auto& p : printers) manifest.Add("profile", p + "\t" + kProfile);
    std::printf("profile %s\n", kProfile);
    return true;
}

}  // namespace

// Returns false for an option that is not the kit's, leaving options untouched. A repeated
// --environment adds to the list, while the other two keep the last value given. Any value but
// "yes" turns profiles off.
bool TakeDriverKitOption(const std::string& option, const std::string& value, DriverKitOptions& options) {
    if (option == "--profiles") {
        options.profiles = value == "yes";
    } else if (option == "--second-driver") {
        options.second = value;
    } else if (option == "--environment") {
        options.environments.push_back(value);
    } else {
        return false;
    }
    return true;
}

bool WantsDriverKit(const DriverKitOptions& options) {
    return options.profiles || !options.second.empty() || !options.environments.empty();
}

// Returns 0 on success and 1 at the first step that fails; earlier steps are not undone. The name,
// driver and data pointers in registered must not be null, and the file names must be bare, since
// AddDriver joins them to a folder.
int LayDriverKit(const winsim::MachineConfig& machine, const fs::path& bin, const DriverKitOptions& options,
                 const DRIVER_INFO_3A& registered, const std::vector<std::string>& printers, Manifest& manifest) {
    const bool nt = winsim::IsNT(machine.edition);
    // The family driver as the installer registered it, with the kit's files added.
    DriverFiles family;
    family.name = registered.pName;
    // The three cases are 0x400 off NT, 2 on NT4 and 3 on later NT editions.
    family.version = !nt ? 0x400 : machine.edition == winsim::Edition::NT4 ? 2 : 3;
    family.driver = registered.pDriverPath;
    family.data = registered.pDataFile;
    // Steps over each name and its null until an empty name ends the list; a null list adds
    // nothing.
    for (LPCSTR f = registered.pDependentFiles; f && *f; f += std::strlen(f) + 1) family.dependents.emplace_back(f);
    for (const char* f : {kResource, kProfile}) family.dependents.emplace_back(f);
    if (IsWin2000Kind(machine.edition)) family.hardwareId = kHardwareId;
    if (!AddDriver(bin, family, manifest)) return 1;
    if (!family.hardwareId.empty()) {
        // The driver's copies in the folder named after its hardware ID.
        std::string folder = DriverFolder("") + "\\" + kHardwareFolder;
        // These copies come from the version folder, so the family driver must be registered
        // first: that is when the spooler moves the files there. The fixed 3 matches the version
        // chosen above for these editions.
        std::string version = DriverFolder("") + "\\3";
        for (const auto& f : {family.driver, family.data, std::string(kResource)}) {
            auto from = winsim::ToHostPath(version + "\\" + f), to = winsim::ToHostPath(folder + "\\" + f);
            std::error_code ec;
            if (!from || !to) return 1;
            fs::create_directories(to->parent_path(), ec);
            if (!fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, ec)) return 1;
            manifest.Add("file", folder + "\\" + f);
        }
    }
    if (options.profiles && !LayProfiles(machine, printers, manifest)) return 1;
    if (!options.second.empty()) {
        // Another maker's driver that shares the family driver's resource file, a family library,
        // or its monitor.
        DriverFiles other;
        other.name = kOtherDriver;
        other.version = family.version;
        other.driver = "OTHERDRV.DLL";
        other.data = "OTHERDRV.DAT";
        // "library": it lists a library of the family itself (the status library) instead.
        other.dependents = {options.second == "library" ? std::string("ZQR4WSMA.DLL") : std::string(kResource)};
        other.monitor = options.second == "monitor" ? zqr4w::driver::kMonitorName : "";
        other.hardwareId = family.hardwareId;
        if (!AddDriver(bin, other, manifest)) return 1;
    }
    for (const auto& spec : options.environments) {
        DriverFiles more = family;
        auto colon = spec.find(':');
        more.environment = spec.substr(0, colon);
        // "Windows NT x86:2" gives version 2, plain "Windows NT x86" gives 3 and plain "Windows
        // 4.0" gives 0. The text after a colon must be a decimal number, as std::stoul throws
        // otherwise.
        more.version = colon == std::string::npos ? (more.environment == "Windows 4.0" ? 0 : 3)
                                                  : static_cast<DWORD>(std::stoul(spec.substr(colon + 1)));
        // Replaces the family's whole list, so in these environments neither the profile nor the
        // family's own dependents are named or laid.
        more.dependents = {kResource};
        // Without a hardware ID the extra environments are registered at level 3, even where the
        // local driver used level 6.
        more.hardwareId.clear();
        if (!AddDriver(bin, more, manifest)) return 1;
    }
    return 0;
}

}  // namespace installer
