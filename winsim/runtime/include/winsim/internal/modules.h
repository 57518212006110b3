// Modules of the process. An HMODULE is the handle dlopen gave for the module's file (for the
// main program, dlopen(NULL)), so every area can find a module's file from its handle.
#pragma once

#include <filesystem>
#include <optional>

#include "winsim/api/base.h"

namespace winsim {

// The Linux path of a module's file; NULL names the main program.
std::optional<std::filesystem::path> ModuleHostPath(HMODULE module);

// Calls every loaded module's DllMain with DLL_PROCESS_DETACH, newest first (process end).
void DetachAllModules();

}  // namespace winsim
