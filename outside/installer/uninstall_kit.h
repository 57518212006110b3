// The part of the family's installation that the uninstaller removes beside the printers and
// drivers (see uninstall_kit.cpp), with the manifest of what was laid down.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "winsim/common/machine_config.h"

namespace installer {

struct KitOptions {
    std::string driver = "Kavro QLM4820";  // PDL_NAME and the driver's own name
    std::string version = "1.00";          // [VersionInfo] AboutDLGVersion
    std::string borderline = "1.00";       // PRT_2KXP and FAX_2KXP
    std::string old_version = "0.50";      // OLD_VER
    std::string uninstall_level = "2";
    bool ini = true;          // --no-ini: the uninstaller's folder holds no INI
    bool companions = false;  // the companion products' model lists name the driver
    std::string old_driver, fax_driver;  // --old-driver, --fax-driver (family_drivers.h)
    // The family files the installer copied into the system folder; the configuration file
    // lists them (code SYS) beside the edition's own files, so the family-wide removal finds
    // every file the installation put.
    std::vector<std::string> system_files;
};

// The uninstaller's INI as the installer writes it, and where the kit puts it.
std::string UninstallerIniText(const KitOptions& options);
std::string UninstallerIniPath(const KitOptions& options);

// One line per item: kind (file, key, value, shortcut, firewall, service), a TAB, the item.
class Manifest {
  public:
    void Add(const std::string& kind, const std::string& what);
    bool Write(const std::filesystem::path& file) const;

  private:
    std::vector<std::string> lines_;
};

// Lays the kit down on the machine the process is on (0, or 1 when a file cannot be made).
int LayUninstallKit(const winsim::MachineConfig& machine, const std::filesystem::path& bin,
                    const KitOptions& options, Manifest& manifest);

// What the family-wide removal takes away beside the kit: INF files, the program group, the
// manual and its shortcut, and on 9x the driver database and pending ".NEW" files (0, or 1
// when one cannot be made). Part of LayUninstallKit.
int LayFamilyRemovalItems(const winsim::MachineConfig& machine, const std::string& driver, Manifest& manifest);

// The maker's companion products and the earlier family's port monitor library, with their
// keys and user lists naming `driver` (0, or 1 when a file cannot be made).
int LayCompanions(const winsim::MachineConfig& machine, const std::filesystem::path& bin, const std::string& driver,
                  Manifest& manifest);

}  // namespace installer
