// The Windows environment of a process ("NAME=value" entries in the machine's code page),
// kept apart from the Linux environment the process runs in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "winsim/common/machine_config.h"

namespace winsim {

// A child started by CreateProcessA receives its environment in this Linux variable
// (EncodeEnvironment's form); without it, a process starts with DefaultEnvironment.
inline constexpr const char* kEnvEnvironment = "WINSIM_ENVIRONMENT";

// What a machine's processes start with: windir, PATH, TEMP, and on NT SystemRoot, ComSpec,
// COMPUTERNAME, USERNAME, USERPROFILE ...
std::vector<std::string> DefaultEnvironment(const MachineConfig& machine);

// This process's environment, and a replacement of it (for a child's start).
std::vector<std::string> EnvironmentEntries();
void ReplaceEnvironment(std::vector<std::string> entries);

std::string EncodeEnvironment(const std::vector<std::string>& entries);
std::vector<std::string> DecodeEnvironment(std::string_view text);

}  // namespace winsim
