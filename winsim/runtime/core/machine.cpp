/*
 * Loads the machine's configuration on the first query and keeps it in one process-wide state
 * under a mutex. The directory comes from the test setter or else from the environment.
 */
#include "winsim/internal/machine.h"

#include <cstdlib>
#include <mutex>

namespace winsim {
namespace {

struct Current {
    std::mutex mutex;
    bool loaded = false;
    std::filesystem::path dir;
    std::unique_ptr<MachineConfig> config;
};

Current& State() {
    static Current* state = new Current;
    return *state;
}

void LoadLocked(Current& s) {
    if (s.loaded) return;
    // Set before the attempt, so a failed load is not tried again on later calls.
    s.loaded = true;
    if (s.dir.empty()) {
        const char* env = std::getenv(kEnvMachine);
        if (env && *env) s.dir = env;
    }
    if (s.dir.empty()) return;
    std::string error;
    if (auto config = MachineConfig::Load(s.dir, &error)) s.config = std::make_unique<MachineConfig>(*config);
}

}  // namespace

const MachineConfig* CurrentMachine() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    LoadLocked(s);
    return s.config.get();
}

std::filesystem::path CurrentMachineDir() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    LoadLocked(s);
    return s.config ? s.dir : std::filesystem::path{};
}

void SetCurrentMachineDirForTesting(const std::filesystem::path& dir) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.dir = dir;
    s.loaded = false;
    // Frees the old configuration, so pointers from earlier CurrentMachine calls dangle after
    // this.
    s.config.reset();
}

}  // namespace winsim
