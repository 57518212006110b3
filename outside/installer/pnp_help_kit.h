// What Windows itself keeps of the family's installation beside the files the installer
// copies: the plug-and-play device keys of Windows 9x and the help viewer's index files of the
// driver's help file. Part of install-family --kit.
#pragma once

#include <string>
#include <vector>

#include "uninstall_kit.h"
#include "winsim/common/machine_config.h"

namespace installer {

// Windows 9x: each printer's "PrinterID" with its root and parallel-port enumerator keys, its
// USB printing enumerator key ("Enum\USBPRINT", the printer once plugged in by USB) and the
// printer class key ("System\CurrentControlSet\Services\Class\Printer\NNNN", DriverDesc the
// driver); beside them another maker's printer under LPTENUM and Class\Printer, which stays.
// Nothing on NT (0, or 1 on a failure).
int LayPnpKeys9x(const winsim::MachineConfig& machine, const std::string& driver,
                 const std::vector<std::string>& printers, Manifest& manifest);

// The driver's help file `help` (a bare name) in the driver folder, with the help viewer's
// index (.GID) beside it and its full-text index (.FTS) in the system folder on 9x and in
// "<windows>\HELP" on NT (0, or 1 on a failure).
int LayHelpFiles(const winsim::MachineConfig& machine, const std::string& help, Manifest& manifest);

}  // namespace installer
