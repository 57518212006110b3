// winsim net NET: the machines of a network folder.
#include <cstdio>

#include "command.h"
#include "winsim/internal/control.h"

namespace winsim::cli {
namespace {

// Prints a table of the machines that control finds in a network folder, one row each, with the
// addresses joined by commas.
int NetCommand(const Args& a) {
    if (a.size() != 1) return Fail("usage: winsim net NET");
    auto machines = control::NetworkMachines(a[0]);
    std::printf("%-16s %-8s %-32s %s\n", "NAME", "RUNNING", "ADDRESSES", "FOLDER");
    for (const auto& m : machines) {
        std::string addresses;
        for (const auto& ad : m.addresses) addresses += (addresses.empty() ? "" : ",") + ad;
        // Whether a host runs is asked for each folder as its row is printed. The widths are
        // minimums, so a long address list pushes the folder to the right.
        std::printf("%-16s %-8s %-32s %s\n", m.name.c_str(),
                    control::HostRunning(m.folder) ? "yes" : "no", addresses.c_str(),
                    m.folder.c_str());
    }
    return 0;
}

RegisterCommand net_cmd(
    {"net", "  winsim net NET              the machines of a network, their names and addresses",
     NetCommand});

}  // namespace
}  // namespace winsim::cli
