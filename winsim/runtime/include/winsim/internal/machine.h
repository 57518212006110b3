// The simulated machine this process runs on.
#pragma once

#include <filesystem>

#include "winsim/common/machine_config.h"

namespace winsim {

// The machine named by WINSIM_MACHINE, read once; nullptr when the process is not on a machine.
const MachineConfig* CurrentMachine();
std::filesystem::path CurrentMachineDir();

// For in-process tests: point this process at a machine folder before the first call that
// needs it (or again, to start over with another machine).
void SetCurrentMachineDirForTesting(const std::filesystem::path& dir);

}  // namespace winsim
