// winsim run | ps | kill
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "winsim/internal/control.h"

namespace winsim::cli {
namespace {

// The show commands by name, for --show (a number works too).
struct ShowName {
    const char* name;
    uint32_t value;
};
// Searched by name, so two names may share a value, as SW_SHOWNORMAL and SW_NORMAL do.
constexpr ShowName kShowNames[] = {
    {"SW_HIDE", 0},           {"SW_SHOWNORMAL", 1},      {"SW_NORMAL", 1},     {"SW_SHOWMINIMIZED", 2},
    {"SW_SHOWMAXIMIZED", 3},  {"SW_MAXIMIZE", 3},        {"SW_SHOWNOACTIVATE", 4}, {"SW_SHOW", 5},
    {"SW_MINIMIZE", 6},       {"SW_SHOWMINNOACTIVE", 7}, {"SW_SHOWNA", 8},     {"SW_RESTORE", 9},
    {"SW_SHOWDEFAULT", 10},
};

// Tries the names first, in their exact case, and then a decimal number. out is written only on
// success, so the caller's default survives a refusal.
bool ParseShow(const std::string& text, uint32_t& out) {
    for (const auto& s : kShowNames)
        if (text == s.name) {
            out = s.value;
            return true;
        }
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // "3" gives 3, while "3x" leaves a character over and is refused. "-1" wraps round to a huge
    // value and fails the upper limit. 11 is accepted although the table has no name for it.
    if (text.empty() || *end || v > 11) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Reads options up to "--" or the first word that is no option, joins the rest into the command
// line and starts it. Without --wait it prints the pid alone, which can be handed to the kill
// command.
int RunCommand(const Args& args) {
    if (args.empty()) return Fail("usage: winsim run DIR [--wait] [--show SW] -- \"COMMAND LINE\"");
    std::string dir = args[0];
    bool wait = false;
    // The value of SW_SHOWDEFAULT, used when --show is absent.
    uint32_t show = 10;
    std::string line;
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        if (args[i] == "--wait") {
            wait = true;
        } else if (args[i] == "--show") {
            // The bounds test has to stand before ++i, which steps onto the value.
            if (i + 1 >= args.size() || !ParseShow(args[++i], show)) return Fail("--show needs SW_... or 0 to 11");
        } else if (args[i] == "--") {
            ++i;
            break;
        } else {
            break;
        }
    }
    // Words are joined with one space, and quotes that the shell removed are not put back. A
    // command line that needs its quotes should come as one argument.
    for (; i < args.size(); ++i) line += (line.empty() ? "" : " ") + args[i];
    if (line.empty()) return Fail("no command line to run");
    std::string error;
    auto pid = control::Run(dir, line, show, &error);
    if (!pid) return Fail(error);
    if (!wait) {
        std::printf("%u\n", *pid);
        return 0;
    }
    auto status = control::WaitProcess(dir, *pid, proto::kInfinite, &error);
    if (!status) return Fail(error);
    // Only the low byte is passed on: a program that exits with 259 gives 3, and one with 256
    // gives 0.
    return static_cast<int>(status->exit_code & 0xff);
}

int PsCommand(const Args& args) {
    if (args.size() != 1) return Fail("usage: winsim ps DIR");
    std::string error;
    auto list = control::Processes(args[0], &error);
    if (!list) return Fail(error);
    const MachineText text(args[0]);
    std::printf("%8s %8s %7s  %s\n", "PID", "PARENT", "THREADS", "COMMAND LINE");
    for (const auto& p : *list)
        std::printf("%8u %8u %7u  %s\n", p.pid, p.parent, p.threads, text.Out(p.command_line).c_str());
    return 0;
}

int KillCommand(const Args& args) {
    if (args.size() != 2) return Fail("usage: winsim kill DIR PID");
    char* end = nullptr;
    unsigned long pid = std::strtoul(args[1].c_str(), &end, 10);
    // The number must fill the whole argument, so "12a" ends here instead of killing process 12.
    if (args[1].empty() || *end) return Fail("not a process id: '" + args[1] + "'");
    std::string error;
    if (!control::Kill(args[0], static_cast<uint32_t>(pid), &error)) return Fail(error);
    return 0;
}

RegisterCommand run_cmd({"run",
                         "  winsim run DIR [--wait] [--show SW] -- \"C:\\WINDOWS\\SYSTEM\\PROGRAM.EXE args\"\n"
                         "                             start a program (prints its pid; --wait: exits with its code)",
                         RunCommand});
RegisterCommand ps_cmd({"ps", "  winsim ps DIR              the machine's processes", PsCommand});
RegisterCommand kill_cmd({"kill", "  winsim kill DIR PID        end a process at once", KillCommand});

}  // namespace
}  // namespace winsim::cli
