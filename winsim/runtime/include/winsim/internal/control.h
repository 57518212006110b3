// Control of machines for winsim's own tools (the `winsim` command, the test library):
// making a machine folder, starting and stopping its host, running and listing programs,
// and the machine clock. Every function says what went wrong in *error and returns false
// (or nothing) on failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "winsim/common/machine_config.h"
#include "winsim/proto/host_protocol.h"
#include "winsim/internal/hostlink.h"

namespace winsim::control {

struct CreateOptions {
    std::string name;
    std::string edition = "98";
    unsigned codepage = 932;
    std::vector<std::string> addresses;  // none: a free one is chosen
    std::string user = "USER";
    bool admin = true;
    std::string network;                 // a network folder (made when missing)
    double time_scale = 1;
    bool taskbar = true;
    int service_pack = -1;  // -1: the edition's last
    bool x64 = false;       // a 64-bit release (XP, 2003, Vista)
    bool elevated = true;   // Vista: false runs an administrator's programs with the filtered token
};

// Makes the machine folder: machine.ini, c\WINDOWS, its system folder, TEMP, Program Files,
// run\. With a network, the machine is listed in <network>/machines.ini (name, addresses,
// folder) and its default address is the next free 127.0.N.1 of that network.
bool CreateMachine(const std::filesystem::path& dir, const CreateOptions& options, std::string* error);

struct NetworkMachine {
    std::string name;
    std::vector<std::string> addresses;
    std::filesystem::path folder;
};
std::vector<NetworkMachine> NetworkMachines(const std::filesystem::path& network);

// The winsimd program: $WINSIMD, else $ZQR4W_BIN_DIR/winsimd, else beside this program.
std::filesystem::path HostProgram();

// Starts the host in the background and returns once it serves. With tie_to_caller the host
// ends when the calling thread does (tests: a crashed test leaves no host behind).
bool StartHost(const std::filesystem::path& dir, bool tie_to_caller, std::string* error);
bool HostRunning(const std::filesystem::path& dir);
// Asks every process to end (grace_ms before they are killed), stops the host, and waits
// until it has left; *killed says how many processes did not end in time.
bool StopHost(const std::filesystem::path& dir, uint32_t grace_ms, std::string* error, uint32_t* killed = nullptr);

std::unique_ptr<hostlink::Connection> Connect(const std::filesystem::path& dir, std::string* error);

// Starts a Windows command line on the machine (the host finds the program); returns its pid.
std::optional<uint32_t> Run(const std::filesystem::path& dir, const std::string& command_line, uint32_t show,
                            std::string* error);
struct ExitStatus {
    bool ended = false;
    uint32_t exit_code = 0;
};
std::optional<ExitStatus> WaitProcess(const std::filesystem::path& dir, uint32_t pid, uint32_t timeout_ms, std::string* error);
std::optional<std::vector<proto::ProcessEntry>> Processes(const std::filesystem::path& dir, std::string* error);
bool Kill(const std::filesystem::path& dir, uint32_t pid, std::string* error);
std::optional<proto::Status::Reply> Status(const std::filesystem::path& dir, std::string* error);

// The clock (shared by the machines of a network): every running host of it is told.
enum class ClockAction { Scale, Stop, Start, Advance };
bool ChangeClock(const std::filesystem::path& dir, ClockAction action, double value, std::string* error);

}  // namespace winsim::control
