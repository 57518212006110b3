// SPOOL32.EXE: the print spooler of a machine, started from the machine's boot list. It
// serves the spooler calls of every process on <machine>/run/spooler.sock until the machine
// stops it (SIGTERM) or a Stop request arrives; then it ends every despool, closes the open
// ports and unloads the monitors.
#include <signal.h>

#include <cstdio>
#include <thread>

#include "server.h"
#include "winsim/internal/machine.h"

using namespace winsim;

int main() {
    const MachineConfig* machine = CurrentMachine();
    if (!machine) {
        std::fprintf(stderr, "SPOOL32.EXE: not started on a machine\n");
        return 1;
    }
    // The stop signals are taken by one thread, so a signal never interrupts a monitor.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    spooler::SpoolerConfig config;
    config.machine_dir = CurrentMachineDir();
    config.computer_name = machine->name;
    config.nt = IsNT(machine->edition);
    config.system_dir = SystemDirectory(machine->edition);
    config.codepage = machine->codepage;
    config.time_scale = machine->time_scale;
    spooler::Spooler spooler(config, spooler::MakeMachineRegistryStore(), spooler::MakeProcessModuleLoader());
    spooler::Server server(spooler);
    std::string error;
    if (!server.Listen(MachinePaths{config.machine_dir}.Run() / spool::kSocketName, &error)) {
        std::fprintf(stderr, "SPOOL32.EXE: %s\n", error.c_str());
        return 1;
    }
    spooler.Start();
    std::thread signals([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        server.Wake();
    });
    signals.detach();
    server.Run();
    spooler.Stop();
    server.Shutdown();
    return 0;
}
