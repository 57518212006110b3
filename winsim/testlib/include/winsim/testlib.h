// The test library: simulated machines for tests, made in a temporary folder, started,
// driven and observed the way a person drives them through the `winsim` command, and
// stopped and removed when the test ends, whatever happened. Failures throw
// std::runtime_error with a one-line reason (GoogleTest reports it as the test's failure).
//
//     winsim::testing::Machine m({.edition = "XP", .time_scale = 20});
//     m.InstallProgram("KPROBE.EXE");
//     auto pid = m.Run("KPROBE.EXE exit 7");
//     EXPECT_EQ(m.WaitExit(pid), 7u);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/common/machine_config.h"
#include "winsim/proto/host_protocol.h"

namespace winsim::testing {

using namespace std::chrono_literals;

struct MachineOptions {
    std::string name = "TESTPC";
    std::string edition = "98";
    unsigned codepage = 932;
    bool admin = true;
    double time_scale = 1;
    std::vector<std::string> addresses;
    std::string user = "USER";
    bool taskbar = true;
    bool start = true;  // start the host at once
    int service_pack = -1;  // -1: the edition's last
    bool x64 = false;       // a 64-bit release (XP, 2003, Vista)
    bool elevated = true;   // Vista: false runs an administrator's programs with the filtered token
};

class Network;

class Machine {
public:
    // A new machine in a fresh temporary folder (started unless options.start is false).
    explicit Machine(MachineOptions options = {});
    ~Machine();  // stops the host (killing what still runs) and removes the folder
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    const MachineConfig& Config() const { return config_; }
    std::string SystemDirectory() const;   // "C:\WINDOWS\SYSTEM" or "C:\WINDOWS\system32"
    std::string WindowsDirectory() const;
    // The Linux path of a Windows path of the machine's drive (folders made as needed).
    std::filesystem::path HostPath(std::string_view windows_path) const;

    void Start();
    // Ends the processes in order (killing those still there after grace_ms) and stops the
    // host; returns how many had to be killed.
    uint32_t Stop(uint32_t grace_ms = 2000);
    // The machine's registry and drive as sorted text lines (winsim snapshot).
    std::string Snapshot() const;
    // Down, the moves and deletes put off until the restart, up again (winsim reboot).
    void Reboot();
    bool Running() const;
    // Kills the host with SIGKILL, as a crash of the computer: its processes die with it.
    // Returns once it is gone; Start() brings the machine back.
    void KillHost();

    // Copies a file into a folder of the machine (the system folder by default).
    void Install(const std::filesystem::path& file, std::string_view windows_folder = {});
    // Copies a program or library of the build (ZQR4W_BIN_DIR) into the system folder.
    void InstallProgram(std::string_view windows_name);

    // Starts a Windows command line (the host finds the program as CreateProcessA would).
    uint32_t Run(std::string_view command_line, uint32_t show = 10);
    // The exit code once the process has ended; nothing when it still runs after timeout.
    std::optional<uint32_t> WaitExit(uint32_t pid, std::chrono::milliseconds timeout = 20s);
    uint32_t RunAndWait(std::string_view command_line, std::chrono::milliseconds timeout = 20s, uint32_t show = 10);
    std::vector<proto::ProcessEntry> Processes() const;
    bool IsRunning(uint32_t pid) const;
    // Waits (WaitFor..., Sleep) the machine's threads are blocked in right now.
    uint32_t PendingWaits() const;
    void Kill(uint32_t pid);

    // The clock (shared by the machines of a network).
    void StopClock();
    void StartClock();
    void AdvanceClock(std::chrono::milliseconds by);
    void SetTimeScale(double scale);
    int64_t MachineTimeMs() const;

    // Makes this test process a process of the machine: from now on its Windows calls
    // (CreateEventA, CreateProcessA, ...) are served by this machine. Undone when the
    // machine goes, or by Detach.
    void Attach();
    void Detach();

private:
    friend class Network;
    Machine(std::filesystem::path dir, bool owns_folder, MachineOptions options, std::string network);

    std::filesystem::path dir_;
    bool owns_folder_;
    MachineConfig config_;
    bool attached_ = false;
};

// Several machines sharing a network folder (and one clock).
class Network {
public:
    Network();
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    Machine& Add(MachineOptions options);
    Machine& operator[](std::size_t i) { return *machines_.at(i); }

private:
    std::filesystem::path root_;
    std::filesystem::path dir_;
    std::vector<std::unique_ptr<Machine>> machines_;
};

// The lines that differ between two snapshots: "- " + a line only the first has, then
// "+ " + a line only the second has.
std::vector<std::string> SnapshotDiff(const std::string& before, const std::string& after);

// Waits until condition() holds, checking often; false when timeout passes first.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

}  // namespace winsim::testing
