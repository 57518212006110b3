// The family drivers an installation may keep beside the current one, and the registry keys the
// drivers keep that the uninstaller's seven key templates name:
//   --old-driver NAME  a family driver of an earlier release (its driver file ZQR4WDRO.DRV has
//                      product version 0.40, below the INI's OLD_VER) with a printer NAME;
//   --fax-driver NAME  the family's fax driver (NAME ends in "(FAX)") with a printer NAME.
// Both are listed in the uninstaller's INI ([Uninstall Old Drivers] or [Uninstall Drivers], and
// [Registrys Key]), and every printer of the family gets its template keys.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "uninstall_kit.h"
#include "winsim/common/machine_config.h"

namespace installer {

struct FamilyDriverOptions {
    std::string old_driver;  // --old-driver
    std::string fax_driver;  // --fax-driver
};

// Takes one option word with its value; false when the word is not one of these.
bool TakeFamilyDriverOption(const std::string& word, const std::string& value, FamilyDriverOptions& options);

// The model keys the INI's [Registrys Key] gives the current, the old and the fax driver.
constexpr const char* kCurrentModelKey = "QLM4820";
constexpr const char* kOldModelKey = "QLM4800";

// Registers the old and the fax driver (the family driver's files; the old one with its own
// driver file) and a printer of each, named after its driver (0, or 1 on a failure).
// `dependents` is the family driver's dependent-file list (NUL-separated, ended by a second
// NUL); `printers` gets the printers' names.
int LayFamilyDrivers(const winsim::MachineConfig& machine, const std::filesystem::path& bin,
                     const FamilyDriverOptions& options, const std::string& data_file,
                     const std::string& dependents, std::vector<std::string>& printers);

// A queued RAW printer of the driver on the port, through the spooler.
bool AddQueuedPrinter(const std::string& name, const char* port, const std::string& driver);

// One printer of a family driver.
struct FamilyPrinter {
    std::string printer, driver;
    bool old = false;  // the driver is older than OLD_VER
};

// "%s" of a key template replaced by the model key.
std::string FormatKeyTemplate(const std::string& key_template, const std::string& model);

// The driver's model key from the INI's [Registrys Key] ("driver,key" entries), else its [PDL];
// `listed` tells which.
std::string TemplateModelKey(const std::string& ini, const std::string& driver, bool* listed = nullptr);

// Lays the keys the templates of the uninstaller's INI name, as the family's drivers keep them:
//   per printer: KEY_PRINTER + printer (with a "Settings" subkey) under HKCU, on 9x also HKLM;
//   per model:   KEY_PRINTER2 under HKCU; on 9x also under HKLM, KEY_PRINTER2 + "Driver" under
//                HKCU, KEY_BEFORE2 and KEY_BEFORE3 under HKLM;
//   9x printer numbers of a driver older than OLD_VER: under HKLM a binary value named after
//                the driver in KEY_PDRVCAP2 (its first byte the number N) and the key
//                KEY_PDRVCAP + "Printer" + N.
// A fax driver listed in [Registrys Key] names all but KEY_PRINTER and KEY_PRINTER2 with its
// model key + "_FAX". Every key goes into the manifest ("HKLM\..." or "HKCU\..."). An INI
// without templates lays nothing (0, or 1 on a failure).
int LayTemplateKeys(const winsim::MachineConfig& machine, const std::string& ini,
                    const std::vector<FamilyPrinter>& printers, Manifest& manifest);

}  // namespace installer
