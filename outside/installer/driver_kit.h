// What the family's driver brings besides its registration, as the uninstaller finds it on
// each edition: the driver's files in its environment's folder, its colour profile associated
// with every printer, on Windows 2000 and later its hardware ID and the folder named after it,
// and, on request, a second driver that shares a file or the monitor and the family driver in
// further environments and versions.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "uninstall_kit.h"
#include "winsim/common/machine_config.h"

namespace installer {

struct DriverKitOptions {
    bool profiles = false;                  // --profiles yes
    std::string second;                     // --second-driver file | monitor | library
    std::vector<std::string> environments;  // --environment ENV[:VERSION], repeated
};

// Takes one of the kit's options (with its value); false when the option is not the kit's.
bool TakeDriverKitOption(const std::string& option, const std::string& value, DriverKitOptions& options);
bool WantsDriverKit(const DriverKitOptions& options);

// Lays the kit down on the machine the process is on, its spooler running (0, or 1 when a file
// or a registration cannot be made).
// `registered` is the family driver as the installer registered it.
int LayDriverKit(const winsim::MachineConfig& machine, const std::filesystem::path& bin,
                 const DriverKitOptions& options, const DRIVER_INFO_3A& registered,
                 const std::vector<std::string>& printers, Manifest& manifest);

}  // namespace installer
