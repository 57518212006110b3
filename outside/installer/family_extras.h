// What install-family lays down for the uninstaller's printer removal: the family driver
// under another name, a printer of another maker's driver, the default printer, the driver's
// files in the NT spooler's driver folder, further libraries of the driver, the per-printer
// keys the uninstaller's key templates name, the plug-and-play keys of Windows 98, the
// family configuration file of the NT editions, and paused jobs that keep printers busy.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "winsim/common/machine_config.h"

namespace installer {

struct FamilyExtras {
    std::string driver;                      // --driver: the family driver's name ("" keeps it)
    std::string default_printer;             // --default
    std::vector<std::string> other_printers;  // --other: printers of "Brennic Laser"
    std::vector<std::string> dependents;      // --dependent: further libraries of the driver
    std::vector<std::string> held_jobs;       // --held-job: a printer given a paused job
};

// Takes one option word with its value; false when the word is not one of these.
bool TakeFamilyExtra(const std::string& word, const std::string& value, FamilyExtras& extras);

// The family driver's name for this installation.
std::string FamilyDriverName(const FamilyExtras& extras, const char* standard);

// NT editions: the driver's own files go into the spooler's driver folder, from which the
// spooler moves them into its version folder; the version to register (0 elsewhere).
int PlaceDriverFilesNT(const winsim::MachineConfig& machine, const std::filesystem::path& bin);
unsigned DriverVersionOf(const winsim::MachineConfig& machine);

// The further libraries of the driver, made in the system folder: their names, each ended by
// a NUL, for the driver's list of dependent files.
std::string LayExtraDependents(const winsim::MachineConfig& machine, const FamilyExtras& extras);

// Windows 9x: each printer's "PrinterID" and its root and parallel-port enumerator keys
// (install-family lays them on 98, and with --kit on 95 and Me too; 0, or 1 on a failure).
int WritePnpKeys9x(const std::vector<std::string>& printers, const std::string& driver);

// After the family's printers are there (0, or 1 on a failure).
int LayFamilyExtras(const winsim::MachineConfig& machine, const FamilyExtras& extras,
                    const std::vector<std::string>& printers, const std::string& about_version);

}  // namespace installer
