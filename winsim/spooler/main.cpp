// SPOOL32.EXE: the print spooler of a machine, started from the machine's boot list (on NT
// as the service "Spooler", installed as spoolsv.exe or, on NT 4.0, SPOOLSS.EXE). It
// serves the spooler calls of every process on <machine>/run/spooler.sock until the machine
// stops it (SIGTERM) or a Stop request arrives; then it ends every despool, closes the open
// ports and unloads the monitors.
#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include <windows.h>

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

// On NT the spooler is the service "Spooler": its stop ends the spooler as SIGTERM does, and
// the end of the process tells the service manager it has stopped.
SERVICE_STATUS_HANDLE g_service = nullptr;

void Report(DWORD state, DWORD accepted) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = accepted;
    s.dwWaitHint = 5000;
    SetServiceStatus(g_service, &s);
}

void WINAPI OnServiceControl(DWORD control) {
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) return;
    Report(SERVICE_STOP_PENDING, 0);
    if (g_server) g_server->Wake();
}

void WINAPI SpoolerServiceMain(DWORD, LPSTR* argv) {
    g_service = RegisterServiceCtrlHandlerA(argv[0], OnServiceControl);
    if (!g_service) return;
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
    // The service lives as long as the process: the process's end reports it stopped.
    HANDLE forever = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(forever, INFINITE);
}

// A spooler the service manager started serves its controls; any other start does nothing.
void ServeAsService() {
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>("Spooler"), SpoolerServiceMain}, {nullptr, nullptr}};
    StartServiceCtrlDispatcherA(table);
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
    if (IsNT(machine->edition)) std::thread(ServeAsService).detach();
    serving.join();
    std::error_code ec;
    std::filesystem::remove(ready, ec);
    spooler.Stop();
    server.Shutdown();
    return 0;
}
