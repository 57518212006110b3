// SPOOL32.EXE: the print spooler of a machine, started from the machine's boot list. It
// serves the spooler calls of every process on <machine>/run/spooler.sock until the machine
// stops it (SIGTERM) or a Stop request arrives; then it ends every despool, closes the open
// ports and unloads the monitors.
#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "server.h"
#include "winsim/internal/machine.h"

using namespace winsim;

namespace {

spooler::Server* g_server = nullptr;

// The machine stops its processes with SIGTERM: the spooler ends in order, so every despool
// ends, the ports close and the monitors are unloaded before the process goes.
void OnStopSignal(int) {
    if (g_server) g_server->Wake();
}

}  // namespace

int main() {
    const MachineConfig* machine = CurrentMachine();
    if (!machine) {
        std::fprintf(stderr, "SPOOL32.EXE: not started on a machine\n");
        return 1;
    }
    spooler::SpoolerConfig config;
    config.machine_dir = CurrentMachineDir();
    config.computer_name = machine->name;
    config.nt = IsNT(machine->edition);
    config.system_dir = SystemDirectory(machine->edition);
    config.codepage = machine->codepage;
    config.time_scale = machine->time_scale;
    spooler::SetEnvironmentsOf(*machine, config);
    spooler::Spooler spooler(config, spooler::MakeMachineRegistryStore(),
                             spooler::MakeProcessModuleLoader());
    spooler::Server server(spooler);
    std::string error;
    if (!server.Listen(MachinePaths{config.machine_dir}.Run() / spool::kSocketName, &error)) {
        std::fprintf(stderr, "SPOOL32.EXE: %s\n", error.c_str());
        return 1;
    }
    g_server = &server;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Requests are served while the monitors load: a monitor's initialisation may call the
    // spooler. The ready file tells the machine's other programs that the monitors are loaded.
    std::thread serving([&] { server.Run(); });
    spooler.Start();
    auto ready = MachinePaths{config.machine_dir}.Run() / spool::kReadyName;
    std::ofstream(ready) << ::getpid() << "\n";
    serving.join();
    std::error_code ec;
    std::filesystem::remove(ready, ec);
    spooler.Stop();
    server.Shutdown();
    return 0;
}
