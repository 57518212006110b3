// install-family's additions for the uninstaller's printer removal (see family_extras.h).
#include "family_extras.h"

#include "family_drivers.h"

#include <cstdio>
#include <cstring>

#include "windows.h"
#include "winsim/internal/paths.h"

namespace fs = std::filesystem;

namespace installer {
namespace {

// Carries out the extra options of an installation: more driver files, another maker's printers,
// settings and plug-and-play keys, a configuration file, paused jobs and the default printer.
// FamilyExtras gathers the options first. LayExtraDependents and PlaceDriverFilesNT prepare files
// and so run before the family driver is registered, while LayFamilyExtras needs the spooler
// running and the family's printers in place. The functions keep no state between them.
// LayFamilyExtras stops at its first failure, and what it laid before that stays.
constexpr const char* kOtherDriver = "Brennic Laser";
// The driver's own files: the rest of its list lives in the system folder, where the spooler
// and the programs load them.
const char* const kDriverOwnFiles[] = {"ZQR4WDRV.DRV", "ZQR4WDTJ.DAT"};

// Gives an empty string for anything missing, which the callers read as an absent template; values
// are cut at 519 characters.
std::string IniValue(const std::string& file, const char* section, const char* key) {
    char text[520] = {};
    GetPrivateProfileStringA(section, key, "", text, sizeof text, file.c_str());
    return text;
}

// Missing parent keys are created on the way, and an existing key is opened with its other values
// kept. Without a value name the key is made and nothing is written into it.
bool MakeKey(HKEY root, const std::string& path, const char* value_name = nullptr, DWORD value = 0) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    if (value_name) RegSetValueExA(key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return true;
}

// The per-printer settings keys of the family driver, named by the uninstaller's templates:
// the user's on every edition, on Windows 9x also the machine's with the model's keys.
int WritePrinterKeys(const winsim::MachineConfig& machine, const std::string& driver,
                     const std::vector<std::string>& printers) {
    // The INI has to be written before this runs, or no keys are laid and the result still counts
    // as success.
    std::string ini = winsim::SystemDirectory(machine.edition) + "\\ZQR4WUN.INI";
    std::string printer_template = IniValue(ini, "Registrys", "KEY_PRINTER");
    if (printer_template.empty()) return 0;  // no uninstaller INI: nothing names the keys
    std::string model = TemplateModelKey(ini, driver);
    bool nt = winsim::IsNT(machine.edition);
    for (const auto& p : printers) {
        // With the template "A\%s\", the model QLM4820 and the printer P1 this is "A\QLM4820\P1".
        // The name is added after formatting, so a "%s" in it stays as it is.
        std::string key = FormatKeyTemplate(printer_template, model) + p;
        if (!MakeKey(HKEY_CURRENT_USER, key + "\\Settings", "Copies", 1)) return 1;
        if (!nt && !MakeKey(HKEY_LOCAL_MACHINE, key + "\\Settings", "Copies", 1)) return 1;
    }
    if (!nt) {
        // These templates depend on the model alone, so one pass outside the printer loop is
        // enough. A template the INI leaves out is skipped.
        for (const char* name : {"KEY_PRINTER2", "KEY_BEFORE2", "KEY_BEFORE3"}) {
            std::string t = IniValue(ini, "Registrys", name);
            if (!t.empty() && !MakeKey(HKEY_LOCAL_MACHINE, FormatKeyTemplate(t, model))) return 1;
        }
    }
    return 0;
}

}  // namespace

// Windows 9x keeps each printer's plug-and-play identity: a 4-byte "PrinterID" in the printer's
// driver data, the root enumerator's key and the parallel port enumerator's device key.
int WritePnpKeys9x(const std::vector<std::string>& printers, const std::string& driver) {
    BYTE id[4] = {0x51, 0x4C, 0x00, 0x00};
    int n = 0;
    for (const auto& p : printers) {
        // The third byte tells the printers apart: 1 for the first, 2 for the second. Numbering
        // starts afresh on each call, so a second run with the same list writes the same
        // identities again.
        id[2] = static_cast<BYTE>(++n);
        HANDLE h = nullptr;
        // Changing a printer's data needs administrative access, which a plain open does not ask
        // for.
        PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterA(const_cast<LPSTR>(p.c_str()), &h, &all)) return 1;
        // The result is checked after the printer is closed, so that a failure does not leave the
        // handle open.
        DWORD set = SetPrinterDataA(h, const_cast<LPSTR>("PrinterID"), REG_BINARY, id, sizeof id);
        ClosePrinter(h);
        if (set != ERROR_SUCCESS) return 1;
        char number[16];
        // The key numbers start at zero while the identities start at one: the first printer has
        // the byte 1 and the key "0000", the second 2 and "0001".
        std::snprintf(number, sizeof number, "%04d", n - 1);
        for (const std::string& path : {std::string("Enum\\Root\\Printer\\") + number,
                                        std::string("Enum\\LPTENUM\\KAVROQLM4820\\") + number}) {
            HKEY key = nullptr;
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) != ERROR_SUCCESS)
                return 1;
            // These are the same four bytes as in the printer's driver data; this match ties the
            // device key to its printer.
            RegSetValueExA(key, "PrinterID", 0, REG_BINARY, id, sizeof id);
            // The size of a REG_SZ value counts the closing NUL, hence the one added.
            RegSetValueExA(key, "DeviceDesc", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver.c_str()),
                           static_cast<DWORD>(driver.size() + 1));
            RegCloseKey(key);
        }
    }
    return 0;
}

namespace {

// A job paused before its first byte, so it never prints: the spooler keeps it, paused,
// across restarts until someone resumes or cancels it.
int AddHeldJob(const std::string& printer) {
    HANDLE h = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>(printer.c_str()), &h, nullptr)) return 1;
    DOC_INFO_1A doc{const_cast<LPSTR>("Held job"), nullptr, const_cast<LPSTR>("RAW")};
    // The job number is zero when the document could not be started; the steps below then fall
    // away and the result is 1.
    DWORD job = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc));
    static const char kBytes[] = "held job";
    DWORD written = 0;
    // The pause must come before the write, or the spooler could start printing the bytes. Level 0
    // with no job data applies just the command. The text is written without its closing NUL, so 8
    // bytes must be reported back.
    bool ok = job && SetJobA(h, job, 0, nullptr, JOB_CONTROL_PAUSE) &&
              WritePrinter(h, const_cast<char*>(kBytes), sizeof kBytes - 1, &written) &&
              written == sizeof kBytes - 1;
    // A started document is ended even if the pause or the write failed; EndDocPrinter stands
    // first so that a false "ok" cannot skip it.
    if (job) ok = EndDocPrinter(h) && ok;
    ClosePrinter(h);
    if (ok) std::printf("held job %lu on %s\n", static_cast<unsigned long>(job), printer.c_str());
    return ok ? 0 : 1;
}

}  // namespace

// The driver and the default printer keep the last value given, while the other three options add
// up in the order of the command line.
bool TakeFamilyExtra(const std::string& word, const std::string& value, FamilyExtras& extras) {
    if (word == "--driver") extras.driver = value;
    else if (word == "--default") extras.default_printer = value;
    else if (word == "--other") extras.other_printers.push_back(value);
    else if (word == "--dependent") extras.dependents.push_back(value);
    else if (word == "--held-job") extras.held_jobs.push_back(value);
    else return false;
    return true;
}

// An empty --driver value counts as none and gives the standard name.
std::string FamilyDriverName(const FamilyExtras& extras, const char* standard) {
    return extras.driver.empty() ? standard : extras.driver;
}

// Call this before the driver is registered, as the result becomes part of its dependent files.
// The caller adds the NUL that ends the whole list.
std::string LayExtraDependents(const winsim::MachineConfig& machine, const FamilyExtras& extras) {
    std::string names;
    for (const auto& name : extras.dependents) {
        std::string path = winsim::SystemDirectory(machine.edition) + "\\" + name;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        DWORD written = 0;
        WriteFile(file, "MZ", 2, &written, nullptr);  // a library's first bytes; nothing loads it here
        CloseHandle(file);
        // For A.DLL and B.DLL the result is 12 bytes, each name followed by its NUL.
        names += name + '\0';
        std::printf("dependent %s\n", name.c_str());
    }
    return names;
}

// The numbers are also the names of the spooler's version folders: 2 on NT 4.0, 3 on the later NT
// editions.
unsigned DriverVersionOf(const winsim::MachineConfig& machine) {
    if (!winsim::IsNT(machine.edition)) return 0;
    return machine.edition == winsim::Edition::NT4 ? 2 : 3;
}

int PlaceDriverFilesNT(const winsim::MachineConfig& machine, const fs::path& bin) {
    // Windows 9x needs no copy, because there the system folder is the driver folder as well.
    if (!winsim::IsNT(machine.edition)) return 0;
    char folder[MAX_PATH] = {};
    DWORD need = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &need))
        return 1;
    auto host = winsim::ToHostPath(folder);
    if (!host) return 1;
    std::error_code ec;
    fs::create_directories(*host, ec);
    for (const char* name : kDriverOwnFiles) {
        // A file the build does not have is passed over, whereas one that is there but cannot be
        // copied ends in failure.
        if (!fs::exists(bin / name, ec)) continue;
        if (!fs::copy_file(bin / name, *host / name, fs::copy_options::overwrite_existing, ec)) return 1;
    }
    return 0;
}

int LayFamilyExtras(const winsim::MachineConfig& machine, const FamilyExtras& extras,
                    const std::vector<std::string>& printers, const std::string& about_version) {
    // This fallback has to equal the name the family driver was registered under, since the model
    // key is looked up by it.
    std::string driver = FamilyDriverName(extras, "Kavro QLM4820");
    if (!extras.other_printers.empty()) {
        // The other maker's driver shares the family driver's files, already in place.
        DRIVER_INFO_3A info{};
        info.cVersion = DriverVersionOf(machine);
        info.pName = const_cast<LPSTR>(kOtherDriver);
        info.pDriverPath = const_cast<LPSTR>("ZQR4WDRV.DRV");
        info.pDataFile = const_cast<LPSTR>("ZQR4WDTJ.DAT");
        info.pConfigFile = const_cast<LPSTR>("ZQR4WDRV.DRV");
        info.pDefaultDataType = const_cast<LPSTR>("RAW");
        // One registration serves all the other maker's printers and must come before them. Its
        // monitor, help file and dependent files stay null.
        if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) return 1;
        for (const auto& name : extras.other_printers) {
            if (!AddQueuedPrinter(name, "LPT2:", kOtherDriver)) return 1;
            std::printf("printer %s on LPT2: with %s\n", name.c_str(), kOtherDriver);
        }
    }
    if (WritePrinterKeys(machine, driver, printers)) return 1;
    if (machine.edition == winsim::Edition::Win98 && WritePnpKeys9x(printers, driver)) return 1;
    if (winsim::IsNT(machine.edition) && !about_version.empty()) {
        // The family configuration file of the NT editions, in the driver's version folder.
        const bool nt4 = machine.edition == winsim::Edition::NT4;
        // The folder number matches DriverVersionOf, and the file's name changes with it:
        // "2\ZQR4WINN.DAT" on NT 4.0, "3\ZQR4WINK.DAT" later.
        std::string file = winsim::SystemDirectory(machine.edition) + "\\spool\\drivers\\w32x86\\" +
                           (nt4 ? "2\\ZQR4WINN.DAT" : "3\\ZQR4WINK.DAT");
        // Writing a profile string creates a missing file but not a missing folder, so the folder
        // is made first.
        if (auto host = winsim::ToHostPath(file)) {
            std::error_code ec;
            fs::create_directories(host->parent_path(), ec);
        }
        if (!WritePrivateProfileStringA("ZOLTFileConfig", "ZQR4WDRV.DRV", nt4 ? "1, 1, 1, W32_2" : "1, 1, 1, W32_3",
                                        file.c_str()) ||
            !WritePrivateProfileStringA("VersionInfo", "AboutDLGVersion", about_version.c_str(), file.c_str()))
            return 1;
        std::printf("wrote %s\n", file.c_str());
    }
    // Jobs come after the printers, so --held-job can also name one that --other has just added.
    for (const auto& printer : extras.held_jobs)
        if (AddHeldJob(printer)) return 1;
    // The default is set last for the same reason: by now each printer this installation adds
    // exists.
    if (!extras.default_printer.empty()) {
        if (!SetDefaultPrinterA(extras.default_printer.c_str())) return 1;
        std::printf("default %s\n", extras.default_printer.c_str());
    }
    return 0;
}

}  // namespace installer
