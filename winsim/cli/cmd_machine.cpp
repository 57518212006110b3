// winsim machine create | up | down | status
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "winsim/internal/control.h"

namespace winsim::cli {
namespace {

// Creates machines, starts and stops their hosts, and reports on their state. Creating gathers the
// options in one CreateOptions and hands it to control::CreateMachine in a single call, so a bad
// option ends the command before anything is made. Starting and stopping pass straight on to
// control. Status reads the saved configuration first and asks the host afterwards, so it can
// describe a machine that is down. Errors travel back in a string that goes to Fail.
bool ParseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so "2x" is refused. Empty text needs its own test, since
    // there too the end pointer stands on the terminator. out is written even when the text is
    // refused.
    return !text.empty() && end && *end == 0;
}

int MachineCommand(const Args& args) {
    if (args.size() < 2 || args[0] != "create")
        return Fail("usage: winsim machine create DIR --name NAME [options] (see 'winsim help')");
    control::CreateOptions o;
    std::string dir = args[1];
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the current option and moves the loop's own i past it, so the
        // loop does not read the value as an option. When nothing follows, it returns false and
        // leaves out unchanged. The next argument is taken whatever it looks like: "--name
        // --admin" names the machine "--admin".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--name") {
            if (!value(o.name)) return Fail("--name needs a value");
        } else if (a == "--edition") {
            if (!value(o.edition)) return Fail("--edition needs a value");
        } else if (a == "--codepage") {
            if (!value(v)) return Fail("--codepage needs a value");
            o.codepage = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--address") {
            if (!value(v)) return Fail("--address needs a value");
            // Each --address adds one more, in the order typed; for the other options that take a
            // value, the last one given wins.
            o.addresses.push_back(v);
        } else if (a == "--user") {
            if (!value(o.user)) return Fail("--user needs a value");
        } else if (a == "--admin") {
            o.admin = true;
        } else if (a == "--no-admin") {
            // Shares its field with --admin, so the later of the two decides; with neither, the
            // default in CreateOptions stands.
            o.admin = false;
        } else if (a == "--network") {
            if (!value(o.network)) return Fail("--network needs a value");
        } else if (a == "--timescale") {
            // The value is fetched before it is parsed; the order of the two tests matters because
            // v is empty until then.
            if (!value(v) || !ParseNumber(v, o.time_scale)) return Fail("--timescale needs a number");
        } else if (a == "--no-taskbar") {
            o.taskbar = false;
        } else if (a == "--sp") {
            if (!value(v)) return Fail("--sp needs a number");
            o.service_pack = std::atoi(v.c_str());
        } else if (a == "--x64") {
            o.x64 = true;
        } else if (a == "--not-elevated") {
            o.elevated = false;
        } else {
            return Fail("unknown option '" + a + "'");
        }
    }
    // Checked after the loop because options may come in any order.
    if (o.name.empty()) return Fail("a machine needs --name NAME");
    std::string error;
    if (!control::CreateMachine(dir, o, &error)) return Fail(error);
    return 0;
}

int UpCommand(const Args& args) {
    if (args.size() != 1) return Fail("usage: winsim up DIR");
    std::string error;
    if (!control::StartHost(args[0], false, &error)) return Fail(error);
    return 0;
}

int DownCommand(const Args& args) {
    if (args.size() != 1) return Fail("usage: winsim down DIR");
    std::string error;
    if (!control::StopHost(args[0], 3000, &error)) return Fail(error);
    return 0;
}

int StatusCommand(const Args& args) {
    if (args.size() != 1) return Fail("usage: winsim status DIR");
    std::string error;
    auto config = MachineConfig::Load(args[0], &error);
    if (!config) return Fail(error);
    std::string addresses;
    // The comma goes in front of each address but the first: two addresses A and B give "A,B".
    for (const auto& a : config->addresses) addresses += (addresses.empty() ? "" : ",") + a;
    // The last %s has three outcomes: nothing for a user who is no administrator, ",
    // administrator" when the rights are in force, and the "not elevated" wording when the user is
    // one without them.
    std::printf("machine   %s (Windows %s, code page %u, user %s%s)\n", config->name.c_str(),
                std::string(EditionName(config->edition)).c_str(), config->codepage, config->user.c_str(),
                !config->admin ? "" : winsim::HasAdministratorRights(*config) ? ", administrator" : ", administrator not elevated");
    std::printf("addresses %s\n", addresses.c_str());
    if (!config->network.empty()) std::printf("network   %s\n", config->network.c_str());
    // No status counts as a host that is not running. That is a normal answer, so the exit code is
    // 0 and no error text is asked for.
    auto status = control::Status(args[0], nullptr);
    if (!status) {
        std::printf("host      not running\n");
        return 0;
    }
    std::printf("host      running, pid %u, %u processes, %u connections\n", status->host_pid, status->processes,
                status->connections);
    std::printf("clock     %llu ms, %s x%g\n", static_cast<unsigned long long>(status->machine_ms),
                status->stopped ? "stopped" : "running", status->scale);
    return 0;
}

RegisterCommand machine_cmd({"machine",
                             "  winsim machine create DIR --name NAME [--edition 98] [--codepage 932] [--address A]...\n"
                             "                 [--user U] [--admin|--no-admin] [--network NET] [--timescale N] [--no-taskbar]\n"
                             "                 [--sp N] [--x64] [--not-elevated]",
                             MachineCommand});
RegisterCommand up_cmd({"up", "  winsim up DIR              start the machine's host service", UpCommand});
RegisterCommand down_cmd({"down", "  winsim down DIR            end its processes in order and stop the host", DownCommand});
RegisterCommand status_cmd({"status", "  winsim status DIR          the machine's settings and whether it runs", StatusCommand});

}  // namespace
}  // namespace winsim::cli
