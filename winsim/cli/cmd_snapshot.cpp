// `winsim snapshot`, `winsim snapshot-diff` and `winsim reboot`: what a program left on a
// machine, and the restart that carries out the deletions it put off.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "command.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/control.h"
#include "winsim/internal/files.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/snapshot.h"

namespace winsim::cli {
namespace {

// Records the state of a machine as text, compares two such records, and restarts a machine. A
// snapshot is written to a file, and the comparison works on two files alone, so it needs no
// machine. The restart stops the host, runs the pending file operations and starts the host again,
// in that order.
int RunSnapshot(const Args& args) {
    if (args.size() != 2) return Fail("usage: winsim snapshot DIR FILE");
    std::string text, error;
    if (!TakeSnapshot(args[0], &text, &error)) return Fail(error);
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    out << text;
    return out ? 0 : Fail("cannot write " + args[1]);
}

// Reads in binary mode, as RunSnapshot writes, so the text comes back byte for byte. False means
// that the file could not be opened.
bool ReadWhole(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int RunSnapshotDiff(const Args& args) {
    if (args.size() != 2) return Fail("usage: winsim snapshot-diff BEFORE AFTER");
    std::string before, after;
    if (!ReadWhole(args[0], &before)) return Fail("cannot read " + args[0]);
    if (!ReadWhole(args[1], &after)) return Fail("cannot read " + args[1]);
    auto lines = DiffSnapshots(before, after);
    for (const auto& l : lines) std::printf("%s\n", l.c_str());
    // Differences give exit code 1, so a script can test for them without reading the output.
    return lines.empty() ? 0 : 1;
}

// Down (when it runs), the moves and deletes put off until the restart, up again.
int RunReboot(const Args& args) {
    if (args.size() != 1) return Fail("usage: winsim reboot DIR");
    std::string error;
    if (!MachineConfig::Load(args[0], &error)) return Fail("not a machine: " + args[0] + ": " + error);
    // A machine that is already down skips the stop. If the stop fails, the command ends before
    // any file is moved or deleted.
    if (control::HostRunning(args[0]) && !control::StopHost(args[0], 3000, &error)) return Fail(error);
    SetCurrentMachineDirForTesting(args[0]);
    auto failures = RunPendingFileOperations();
    // Failed operations are only reported: the host is started all the same and the exit code does
    // not show them, unlike in reboot-moves.
    for (const auto& f : failures) std::fprintf(stderr, "winsim: %s\n", f.c_str());
    if (!control::StartHost(args[0], false, &error)) return Fail(error);
    return 0;
}

const RegisterCommand kSnapshot({"snapshot",
                                 "winsim snapshot DIR FILE   every registry value and drive file of the machine "
                                 "(run folder, print queue and TEMP left out)",
                                 RunSnapshot});
const RegisterCommand kSnapshotDiff(
    {"snapshot-diff", "winsim snapshot-diff BEFORE AFTER  the lines that differ (- before, + after); 1 when any",
     RunSnapshotDiff});
const RegisterCommand kReboot(
    {"reboot", "winsim reboot DIR          down, the put-off moves and deletes, up", RunReboot});

}  // namespace
}  // namespace winsim::cli
