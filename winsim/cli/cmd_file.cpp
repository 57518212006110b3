// `winsim fault`: arms and clears the file faults of a machine (disk full, failing opens) and
// its faults by name (a printer that cannot be opened, a driver that cannot be read, a kernel
// object whose open fails).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/files.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/named_faults.h"
#include "winsim/internal/text.h"

namespace winsim::cli {
namespace {

// Makes chosen operations fail on one machine, and carries out the file operations that wait for
// its restart. Both handlers load the configuration first, which shows that the directory is a
// machine, and then make it the current one, because the arming, clearing and pending-operation
// calls take no directory. RunFault sorts its request by the second argument: clear, then a fault
// by name, then open or write. The RegisterCommand objects at the end pass each handler on with
// its command name and help text.
bool ParseNumber(const std::string& text, unsigned long long* value) {
    // Digits only: strtoull alone would also take leading spaces or a sign. A number too large for
    // 64 bits comes back as the largest value, which the callers' 0xffffffff limit refuses for
    // error codes.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

int RunFault(const Args& args) {
    if (args.size() < 2)
        return Fail("usage: winsim fault DIR open|write PATTERN ERROR [BYTES] | clear");
    std::string error;
    if (!MachineConfig::Load(args[0], &error))
        return Fail("not a machine: " + args[0] + ": " + error);
    SetCurrentMachineDirForTesting(args[0]);
    if (args[1] == "clear") {
        // An extra argument is refused, so a line such as "clear PATTERN" does not wipe every
        // fault.
        if (args.size() != 2) return Fail("usage: winsim fault DIR clear");
        ClearFileFaults();
        ClearNamedFaults();
        return 0;
    }
    // kind has a meaning only when the lookup succeeds. This branch has to come before the open
    // and write test, which rejects any other word.
    if (NamedFaultKind kind; NamedFaultKindOf(args[1], &kind)) {
        unsigned long long code = 0;
        // The number is an error code, a byte count or a delay, depending on the kind, and 0 is
        // refused for all of them.
        if (args.size() != 4 || !ParseNumber(args[3], &code) || code == 0 || code > 0xffffffffULL)
            return Fail("usage: winsim fault DIR printer-open|printer-driver|object-open|printer-start-doc|"
                        "printer-start-page|printer-write|printer-end-page|printer-end-doc|printer-delete|"
                        "share-delete|firewall-remove NAME ERROR, "
                        "printer-write-short NAME BYTES, printer-start-doc-delay NAME MS");
        // The name as the machine's programs see it, in its code page.
        auto config = MachineConfig::Load(args[0], &error);
        std::string name = FromUtf16(Utf8ToUtf16(args[2]), config->codepage);
        if (!ArmNamedFault(kind, name, static_cast<DWORD>(code)))
            return Fail("cannot write the fault file");
        return 0;
    }
    if (args[1] != "open" && args[1] != "write") return Fail("unknown fault kind: " + args[1]);
    unsigned long long code = 0, bytes = 0;
    // The size tests come first so that args[3] and args[4] are read only when present. The code
    // must lie in 1 to 0xffffffff, which keeps the cast to DWORD lossless; bytes stays 0 when it
    // is not given.
    if (args.size() < 4 || args.size() > 5 || !ParseNumber(args[3], &code) || code == 0 ||
        code > 0xffffffffULL || (args.size() == 5 && !ParseNumber(args[4], &bytes)))
        return Fail("usage: winsim fault DIR open|write PATTERN ERROR [BYTES]");
    auto kind = args[1] == "open" ? FileFaultKind::Open : FileFaultKind::Write;
    // The pattern goes on as typed, without the code page conversion that names get above.
    if (!ArmFileFault(kind, args[2], static_cast<DWORD>(code), bytes))
        return Fail("cannot write the fault file");
    return 0;
}

// What the machine does with delayed moves while it starts; run it while the machine is down.
int RunRebootMoves(const Args& args) {
    if (args.size() != 1) return Fail("usage: winsim reboot-moves DIR");
    std::string error;
    if (!MachineConfig::Load(args[0], &error))
        return Fail("not a machine: " + args[0] + ": " + error);
    SetCurrentMachineDirForTesting(args[0]);
    auto failures = RunPendingFileOperations();
    for (const auto& f : failures) std::fprintf(stderr, "winsim: %s\n", f.c_str());
    // One failed operation is enough for exit code 1.
    return failures.empty() ? 0 : 1;
}

const RegisterCommand kRebootMoves(
    {"reboot-moves",
     "winsim reboot-moves DIR    carry out the moves and deletes put off "
     "until the restart",
     RunRebootMoves});

const RegisterCommand kFault(
    {"fault",
     "winsim fault DIR open PATTERN ERROR       opens of matching paths fail\n"
     "winsim fault DIR write PATTERN ERROR [BYTES]  writes fail after BYTES\n"
     "winsim fault DIR printer-open PRINTER ERROR   OpenPrinterA of the printer fails\n"
     "winsim fault DIR printer-driver PRINTER ERROR GetPrinterDriverA of the printer fails\n"
     "winsim fault DIR object-open NAME ERROR     OpenMutexA, OpenEventA... of the object fail\n"
     "winsim fault DIR printer-start-doc|printer-start-page|printer-write|printer-end-page|\n"
     "                 printer-end-doc PRINTER ERROR  that spooler call on the printer fails\n"
     "winsim fault DIR printer-write-short PRINTER BYTES  WritePrinter takes at most BYTES a call\n"
     "winsim fault DIR printer-start-doc-delay PRINTER MS StartDocPrinterA waits MS first\n"
     "winsim fault DIR printer-delete PRINTER ERROR  DeletePrinter of the printer (or the\n"
     "                 connection's DeletePrinterConnectionA) fails\n"
     "winsim fault DIR share-delete SHARE ERROR     NetShareDel of the 9x share fails\n"
     "winsim fault DIR firewall-remove PROGRAM ERROR  the firewall's removal of that authorised\n"
     "                 program fails and keeps it\n"
     "winsim fault DIR clear",
     RunFault});

}  // namespace
}  // namespace winsim::cli
