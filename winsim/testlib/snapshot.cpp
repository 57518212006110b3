// The test library's snapshots of a machine and its restart.
#include <stdexcept>

#include "winsim/internal/files.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/snapshot.h"
#include "winsim/testlib.h"

namespace winsim::testing {

std::string Machine::Snapshot() const {
    std::string text, error;
    if (!TakeSnapshot(dir_, &text, &error)) throw std::runtime_error("winsim test library: " + error);
    return text;
}

void Machine::Reboot() {
    Stop();
    // The put-off operations run as the edition runs them while it starts: with no program up.
    auto previous = CurrentMachineDir();
    SetCurrentMachineDirForTesting(dir_);
    auto failures = RunPendingFileOperations();
    SetCurrentMachineDirForTesting(previous);
    if (!failures.empty()) throw std::runtime_error("winsim test library: restart: " + failures.front());
    Start();
}

std::vector<std::string> SnapshotDiff(const std::string& before, const std::string& after) {
    return DiffSnapshots(before, after);
}

}  // namespace winsim::testing
