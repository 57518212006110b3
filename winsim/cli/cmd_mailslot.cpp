// winsim mailslot DIR read NAME [MS] | write "\\X\mailslot\NAME" FILE
// The command takes part as a process of the machine, as a program would.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "command.h"
#include "winsim/internal/control.h"
#include "winsim/internal/machine.h"

namespace winsim::cli {
namespace {

// Lets the command line be either end of a mailslot on a running machine. It checks that the host
// runs, makes the machine current, and then uses the ordinary Windows file calls. Reading creates
// the slot, waits for one message and copies it to stdout; writing opens an existing slot and
// sends a whole file as one message.
int MailslotCommand(const Args& a) {
    const char* usage =
        "usage: winsim mailslot DIR read NAME [TIMEOUT-MS] | write \"\\\\X\\mailslot\\NAME\" FILE";
    if (a.size() < 3) return Fail(usage);
    if (!control::HostRunning(a[0])) return Fail("the machine " + a[0] + " is not running");
    // An absolute path keeps its meaning whatever the working directory is later.
    SetCurrentMachineDirForTesting(std::filesystem::absolute(a[0]));
    if (a[1] == "read" && (a.size() == 3 || a.size() == 4)) {
        // Without a time the read below blocks until a message arrives.
        DWORD timeout = a.size() == 4 ? static_cast<DWORD>(std::strtoul(a[3].c_str(), nullptr, 10))
                                      : MAILSLOT_WAIT_FOREVER;
        // Reading takes the bare name and adds the local prefix, since a slot is created on the
        // machine itself; writing takes the full path. The 0 sets no limit on message size.
        HANDLE slot = CreateMailslotA(("\\\\.\\mailslot\\" + a[2]).c_str(), 0, timeout, nullptr);
        if (slot == INVALID_HANDLE_VALUE)
            return Fail("cannot make the mailslot (error " + std::to_string(GetLastError()) + ")");
        // A message longer than these 65536 bytes makes ReadFile fail instead of being cut short.
        std::vector<char> buffer(65536);
        DWORD n = 0;
        if (!ReadFile(slot, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
            return Fail("no message (error " + std::to_string(GetLastError()) + ")");
        // Written by length, because a message may contain zero bytes.
        std::fwrite(buffer.data(), 1, n, stdout);
        CloseHandle(slot);
        return 0;
    }
    if (a[1] == "write" && a.size() == 4) {
        std::ifstream in(a[3], std::ios::binary);
        if (!in) return Fail("cannot read " + a[3]);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        HANDLE h = CreateFileA(a[2].c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return Fail("cannot open " + a[2] + " (error " + std::to_string(GetLastError()) + ")");
        DWORD n = 0;
        // A single call, because each write to a mailslot is a message of its own.
        BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(h);
        if (!ok) return Fail("the write failed (error " + std::to_string(GetLastError()) + ")");
        return 0;
    }
    return Fail(usage);
}

RegisterCommand mailslot_cmd(
    {"mailslot",
     "  winsim mailslot DIR read NAME [TIMEOUT-MS]   one message of \\\\.\\mailslot\\NAME to "
     "stdout\n"
     "  winsim mailslot DIR write \"\\\\X\\mailslot\\NAME\" FILE   the file's bytes as one message",
     MailslotCommand});

}  // namespace
}  // namespace winsim::cli
