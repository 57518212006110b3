// The old and the fax family drivers with their printers, and the template keys of every
// printer of the family (see family_drivers.h).
#include "family_drivers.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "windows.h"
#include "winsim/internal/paths.h"

namespace fs = std::filesystem;

namespace installer {
namespace {

// Registers the older and the fax family drivers with one printer each, then lays the registry
// keys that the uninstaller INI's templates name. LayFamilyDrivers works through the spooler and
// hands back the new printers' names; LayTemplateKeys later gets those printers with their
// drivers, so it runs after them. A template becomes a key path in two steps: TemplateModelKey
// finds the driver's model key in the INI, and FormatKeyTemplate puts it in place of "%s". Keys
// made for the templates are recorded in the manifest as they are made. A failure stops the work
// and leaves what was already laid.
constexpr const char* kOldDriverFile = "ZQR4WDRO.DRV";

// A missing file, section or key gives an empty string, which the callers take as "no such
// template". A value longer than 519 characters is cut to fit the buffer.
std::string IniValue(const std::string& file, const char* section, const char* key) {
    char text[520] = {};
    GetPrivateProfileStringA(section, key, "", text, sizeof text, file.c_str());
    return text;
}

// The folder the driver's files are copied into before the spooler takes them: the system
// folder on 9x, the spooler's driver folder on NT.
std::string DriverSourceFolder(const winsim::MachineConfig& machine) {
    if (!winsim::IsNT(machine.edition)) return winsim::SystemDirectory(machine.edition);
    char folder[MAX_PATH] = {};
    DWORD need = 0;
    // An empty result stands for failure; LayFamilyDrivers tests for it before it copies anything.
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &need))
        return {};
    return folder;
}

// The printer takes the driver's own name, so one name serves for both. The driver goes first
// because a printer can be added only for a driver the spooler knows; if the printer then fails,
// the driver stays registered.
bool AddDriverWithPrinter(const winsim::MachineConfig& machine, const std::string& name, const char* driver_file,
                          const std::string& data_file, const std::string& dependents) {
    DRIVER_INFO_3A info{};
    // The version follows the edition: 0 on Windows 9x, 2 on NT 4.0, 3 on the later NT editions.
    info.cVersion = !winsim::IsNT(machine.edition) ? 0 : machine.edition == winsim::Edition::NT4 ? 2 : 3;
    info.pName = const_cast<LPSTR>(name.c_str());
    info.pDriverPath = const_cast<LPSTR>(driver_file);
    info.pDataFile = const_cast<LPSTR>(data_file.c_str());
    info.pConfigFile = const_cast<LPSTR>(driver_file);
    info.pHelpFile = const_cast<LPSTR>("ZQR4W.HLP");
    // The list holds NULs between its names, so it has to arrive whole, with its closing second
    // NUL: "A.DLL", NUL, "B.DLL", NUL, NUL.
    info.pDependentFiles = const_cast<LPSTR>(dependents.data());
    info.pMonitorName = const_cast<LPSTR>("ZQR4W Monitor");
    info.pDefaultDataType = const_cast<LPSTR>("RAW");
    if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) return false;
    std::printf("driver %s\n", name.c_str());
    if (!AddQueuedPrinter(name, "LPT1:", name)) return false;
    std::printf("printer %s on LPT1:\n", name.c_str());
    return true;
}

// Creating a key that exists just opens it, so a repeated call succeeds. The manifest gets its
// line after the key is there, and any root but HKCU is written as HKLM, so pass one of these two.
bool MakeKey(HKEY root, const std::string& path, Manifest& manifest) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    manifest.Add("key", std::string(root == HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\") + path);
    return true;
}

// Creates the key when it is missing but leaves the manifest alone; LayTemplateKeys follows it
// with MakeKey on the same path to have the key recorded.
bool SetValue(HKEY root, const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The result is kept until the key is closed, so a failed write does not leak the handle.
    LONG r = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

}  // namespace

bool AddQueuedPrinter(const std::string& name, const char* port, const std::string& driver) {
    // Fields not set below stay zero: no share name, no device mode, default priority.
    PRINTER_INFO_2A p{};
    p.pPrinterName = const_cast<LPSTR>(name.c_str());
    p.pPortName = const_cast<LPSTR>(port);
    p.pDriverName = const_cast<LPSTR>(driver.c_str());
    p.pPrintProcessor = const_cast<LPSTR>("WINPRINT");
    p.pDatatype = const_cast<LPSTR>("RAW");
    p.Attributes = PRINTER_ATTRIBUTE_QUEUED;
    // An existing printer of that name makes this fail; it is not updated.
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    if (!h) return false;
    ClosePrinter(h);
    return true;
}

// A repeated option replaces the earlier name, and an empty value counts as not given.
bool TakeFamilyDriverOption(const std::string& word, const std::string& value, FamilyDriverOptions& options) {
    if (word == "--old-driver") options.old_driver = value;
    else if (word == "--fax-driver") options.fax_driver = value;
    else return false;
    return true;
}

int LayFamilyDrivers(const winsim::MachineConfig& machine, const fs::path& bin, const FamilyDriverOptions& options,
                     const std::string& data_file, const std::string& dependents,
                     std::vector<std::string>& printers) {
    if (!options.old_driver.empty()) {
        std::string folder = DriverSourceFolder(machine);
        // The copy comes before the registration, since the spooler takes the driver file from
        // this folder.
        auto target = winsim::ToHostPath(folder + "\\" + kOldDriverFile);
        std::error_code ec;
        if (folder.empty() || !target) return 1;
        fs::create_directories(target->parent_path(), ec);
        // This also catches a folder that could not be created above, as the copy into it then
        // fails. Overwriting lets the installation be run again.
        if (!fs::copy_file(bin / kOldDriverFile, *target, fs::copy_options::overwrite_existing, ec)) return 1;
        if (!AddDriverWithPrinter(machine, options.old_driver, kOldDriverFile, data_file, dependents)) return 1;
        printers.push_back(options.old_driver);
    }
    if (!options.fax_driver.empty()) {
        // The fax driver uses the family driver's own file, which must already be in place, so
        // nothing is copied here.
        if (!AddDriverWithPrinter(machine, options.fax_driver, "ZQR4WDRV.DRV", data_file, dependents)) return 1;
        printers.push_back(options.fax_driver);
    }
    return 0;
}

// Each "%s" is replaced, and other percent signs are copied as they stand: "A\%s\B" with QLM4820
// gives "A\QLM4820\B". The inserted model is not scanned again.
std::string FormatKeyTemplate(const std::string& key_template, const std::string& model) {
    std::string out;
    for (size_t i = 0; i < key_template.size(); ++i) {
        if (key_template[i] == '%' && i + 1 < key_template.size() && key_template[i + 1] == 's') {
            out += model;
            ++i;
        } else {
            out += key_template[i];
        }
    }
    return out;
}

std::string TemplateModelKey(const std::string& ini, const std::string& driver, bool* listed) {
    std::vector<char> section(32767);
    // The section arrives as NUL-ended "driver,key" strings with an empty one after the last,
    // which is where the loop below stops.
    DWORD n = GetPrivateProfileSectionA("Registrys Key", section.data(), static_cast<DWORD>(section.size()), ini.c_str());
    if (listed) *listed = false;
    for (const char* at = section.data(); at < section.data() + n && *at; at += std::strlen(at) + 1) {
        std::string entry = at;
        auto comma = entry.find(',');
        // The name before the first comma must match exactly, case included, and the first match
        // wins: "X (FAX),QLM4820" gives QLM4820 for the driver "X (FAX)".
        if (comma != std::string::npos && entry.substr(0, comma) == driver) {
            if (listed) *listed = true;
            return entry.substr(comma + 1);
        }
    }
    return IniValue(ini, "PDL", "PDL");
}

int LayTemplateKeys(const winsim::MachineConfig& machine, const std::string& ini,
                    const std::vector<FamilyPrinter>& printers, Manifest& manifest) {
    auto key_template = [&](const char* name) { return IniValue(ini, "Registrys", name); };
    const std::string printer_key = key_template("KEY_PRINTER");
    if (printer_key.empty()) return 0;  // no uninstaller INI: nothing names the keys
    const std::string printer2 = key_template("KEY_PRINTER2"), before2 = key_template("KEY_BEFORE2"),
                      before3 = key_template("KEY_BEFORE3"), cap = key_template("KEY_PDRVCAP"),
                      cap2 = key_template("KEY_PDRVCAP2");
    const bool nt = winsim::IsNT(machine.edition);
    std::set<std::string> laid_models;
    int number = 0;
    for (const auto& p : printers) {
        bool listed = false;
        std::string model = TemplateModelKey(ini, p.driver, &listed);
        std::string other = model;
        // A listed fax driver with the key QLM4820 gets QLM4820_FAX; the key NONE, or one that
        // came from [PDL], stays without the suffix.
        if (listed && p.driver.find("(FAX)") != std::string::npos && model != "NONE") other += "_FAX";

        // The printer's name is added after the formatting, so a "%s" in it is left alone. The
        // template itself has to bring the separator before the name.
        std::string own = FormatKeyTemplate(printer_key, model) + p.printer + "\\Settings";
        const DWORD copies = 1;
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            if (root == HKEY_LOCAL_MACHINE && nt) continue;
            if (!SetValue(root, own, "Copies", REG_DWORD, &copies, sizeof copies) || !MakeKey(root, own, manifest))
                return 1;
        }

        // The model's keys, once per model key and its fax variant.
        if (laid_models.insert(model + "\t" + other).second) {
            // The current and the fax driver may share a model key but differ in the suffixed one.
            // Both then pass here, and the second opens the KEY_PRINTER2 keys again.
            std::string k1 = FormatKeyTemplate(printer2, model);
            if (!printer2.empty() && !MakeKey(HKEY_CURRENT_USER, k1, manifest)) return 1;
            if (!nt) {
                if (!printer2.empty() &&
                    (!MakeKey(HKEY_LOCAL_MACHINE, k1, manifest) || !MakeKey(HKEY_CURRENT_USER, k1 + "Driver", manifest)))
                    return 1;
                for (const std::string* t : {&before2, &before3})
                    if (!t->empty() && !MakeKey(HKEY_LOCAL_MACHINE, FormatKeyTemplate(*t, other), manifest)) return 1;
            }
        }

        // Windows 9x: the printer number an earlier driver keeps for itself.
        if (!nt && p.old && !cap.empty() && !cap2.empty()) {
            // The count runs over the older drivers' printers alone and starts at 1, so the first
            // entry is 01 00 00 00.
            const BYTE entry[4] = {static_cast<BYTE>(++number), 0, 0, 0};
            std::string numbers = FormatKeyTemplate(cap2, other);
            if (!SetValue(HKEY_LOCAL_MACHINE, numbers, p.driver.c_str(), REG_BINARY, entry, sizeof entry) ||
                !MakeKey(HKEY_LOCAL_MACHINE, numbers, manifest))
                return 1;
            manifest.Add("value", "HKLM\\" + numbers + "\\" + p.driver);
            // Uses the number just stored, so the first such printer gets a key ending in
            // "Printer1". The two must agree, as the number is what leads from the driver's value
            // to this key.
            std::string printer_number = FormatKeyTemplate(cap, other) + "Printer" + std::to_string(number);
            const DWORD one = 1;
            if (!SetValue(HKEY_LOCAL_MACHINE, printer_number, "Copies", REG_DWORD, &one, sizeof one) ||
                !MakeKey(HKEY_LOCAL_MACHINE, printer_number, manifest))
                return 1;
        }
    }
    return 0;
}

}  // namespace installer
