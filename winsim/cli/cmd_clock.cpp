// winsim clock DIR [--scale N | --stop | --start | --advance MS]
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "winsim/internal/control.h"

namespace winsim::cli {
namespace {

// With DIR alone it prints the clock's state and changes nothing. Otherwise the option is turned
// into one action and an optional value, and ChangeClock is called once, after all the parsing has
// succeeded.
int ClockCommand(const Args& args) {
    if (args.empty()) return Fail("usage: winsim clock DIR [--scale N | --stop | --start | --advance MS]");
    std::string error;
    if (args.size() == 1) {
        auto status = control::Status(args[0], &error);
        if (!status) return Fail(error);
        std::printf("%llu ms, %s x%g\n", static_cast<unsigned long long>(status->machine_ms),
                    status->stopped ? "stopped" : "running", status->scale);
        return 0;
    }
    // Has no initial value: each accepted option sets it, and everything else returns before it is
    // read.
    control::ClockAction action;
    double value = 0;
    const std::string& a = args[1];
    auto number = [&]() {
        if (args.size() != 3) return false;
        char* end = nullptr;
        value = std::strtod(args[2].c_str(), &end);
        // The whole argument must be a number: "2x" stops at the x and is refused. The test for
        // empty is needed because strtod on "" also stops at a terminator.
        return !args[2].empty() && *end == 0;
    };
    if (a == "--scale") {
        if (!number()) return Fail("--scale needs a number");
        action = control::ClockAction::Scale;
    } else if (a == "--advance") {
        if (!number()) return Fail("--advance needs milliseconds");
        action = control::ClockAction::Advance;
    } else if (a == "--stop" && args.size() == 2) {
        action = control::ClockAction::Stop;
    } else if (a == "--start" && args.size() == 2) {
        action = control::ClockAction::Start;
    } else {
        return Fail("unknown clock option '" + a + "'");
    }
    if (!control::ChangeClock(args[0], action, value, &error)) return Fail(error);
    return 0;
}

// An object at namespace scope, so its constructor runs at static initialization without a call
// from here.
RegisterCommand clock_cmd({"clock",
                           "  winsim clock DIR [--scale N | --stop | --start | --advance MS]\n"
                           "                             show or change the machine's clock (shared by its network)",
                           ClockCommand});

}  // namespace
}  // namespace winsim::cli
