// The shell's special folders of a machine (SHGetSpecialFolderLocation's paths), for the
// registry's "Shell Folders" of a new machine.
#pragma once

#include <string>

#include "winsim/common/machine_config.h"

namespace winsim::shell {

// The folder's Windows path for that CSIDL, or "" where the edition has none.
std::string SpecialFolderPath(const MachineConfig& machine, int csidl);

}  // namespace winsim::shell
