// The simulated printer as a device of a machine: it listens on the port's device socket
// <machine>/run/devices/<PORT>.sock for the port's byte stream (frames of device_protocol.h),
// on <machine>/run/devices/<PORT>.ctl.sock for shell commands, keeps its state in
// <machine>/devices/<PORT>.state and prints the pages it receives at its speed. It takes the
// pages no faster than it prints them: only as far as its page memory has room, so the host's
// writes wait while the printer is busy.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device_protocol.h"
#include "printer_state.h"

namespace winsim::clock {
class Clock;
}

namespace zqr4w::printer {

std::filesystem::path DeviceSocketPath(const std::filesystem::path& machine,
                                       const std::string& port);
std::filesystem::path ControlSocketPath(const std::filesystem::path& machine,
                                        const std::string& port);
std::filesystem::path StatePath(const std::filesystem::path& machine, const std::string& port);

struct DeviceOptions {
    std::filesystem::path machine;
    std::string port;                      // "LPT1:" or "LPT1"
    std::string model;                     // empty: keep the stored one
    std::optional<double> timeScale;       // default: machine.ini's timescale
    std::optional<double> pagesPerMinute;  // default: the stored speed
    std::optional<size_t> pageMemoryBytes;  // default: kPageMemoryBytes
    // Every page block received is kept as <machine>/devices/<PORT>.pages/<JOB>-<PAGE>.bin,
    // those of the newest kKeptJobs jobs.
    bool keepPages = false;
};

inline constexpr size_t kKeptJobs = 64;
std::filesystem::path KeptPagesDir(const std::filesystem::path& machine, const std::string& port);

class PrinterDevice {
  public:
    explicit PrinterDevice(DeviceOptions options);
    ~PrinterDevice();
    PrinterDevice(const PrinterDevice&) = delete;
    PrinterDevice& operator=(const PrinterDevice&) = delete;

    // Loads or makes the state, binds both sockets and starts the engine.
    bool Start(std::string* error);
    // Serves until a "stop" command or Stop().
    void Run();
    void Stop();
    // From a signal handler: only wakes the accept loop, which then stops the device.
    void StopFromSignal();

  private:
    struct Connection;

    void AcceptLoop();
    // Listens again on a socket whose file has gone (its machine's run folder was cleared).
    void RelistenWhereGone();
    void EngineLoop();
    void Serve(std::shared_ptr<Connection> c);
    void HandleFrame(Connection& c, device::Frame f);
    // Job frames (document start and end, announcements, pages) go through the page memory:
    // a page waits on its connection, and so do the job frames behind it, until it fits.
    bool CanTakeLocked(const device::Frame& f) const;
    void TakeJobFrameLocked(const device::Frame& f, uint32_t connection);
    void TakeWaitingFrames();
    size_t RawRoomLocked(size_t buffered) const;
    std::string HandleCommand(const std::string& line);
    void Publish(bool force);
    void Broadcast(const std::vector<uint8_t>& frame);
    void Changed();  // saves, publishes and wakes the engine; call without the lock
    // The state file is written by a thread of its own, so that a page taken or a sheet
    // printed does not wait for the disk: SaveSoon asks for the state as it is now, SavedNow
    // writes what is still waiting at once. A shell command's answer comes after SavedNow, so
    // what a caller saw through the shell survives a power cut that follows.
    void SaveSoon();
    void SavedNow();
    void WritePending();
    void SaverLoop();
    // Times are machine milliseconds: the machine's clock, or real time at the time scale.
    int64_t MachineMs() const;
    std::chrono::microseconds RealWait(int64_t dueMs) const;  // to wait for dueMs (0: nothing due)
    int64_t SheetMs() const;
    int64_t SleepAtMs() const;  // when an idle printer falls asleep, 0 never
    // With keepPages: writes the job's latest page block (call under mu_).
    void KeepPageLocked(uint32_t jobId, std::span<const uint8_t> block);

    DeviceOptions options_;
    double timeScale_ = 1;
    std::unique_ptr<winsim::clock::Clock> clock_;  // the machine's clock, when there is one
    std::string portName_;
    std::filesystem::path stateFile_;

    std::mutex mu_;
    std::condition_variable cv_;
    PrinterState state_;
    std::vector<std::string> backChannel_;  // texts to send to every connection

    std::mutex writeMu_;  // one state file writer at a time
    std::mutex saveMu_;
    std::condition_variable saveCv_;
    uint64_t changes_ = 0, saved_ = 0;  // the changes asked to be saved, and those written
    bool saverStop_ = false;
    std::thread saver_;

    std::mutex publishMu_;
    std::vector<uint8_t> lastPublished_;
    int64_t lastActivityMs_ = 0;  // the last job activity, for the sleep timer

    std::mutex connectionsMu_;
    std::list<std::shared_ptr<Connection>> connections_;
    uint32_t nextConnection_ = 0;
    uint32_t nextRawJob_ = 0x80000001;  // jobs of raw packet streams (guarded by mu_)
    std::deque<uint32_t> keptJobs_;     // the jobs whose pages are kept, oldest first (mu_)

    int deviceFd_ = -1, controlFd_ = -1, wakeFd_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread engine_;
};

}  // namespace zqr4w::printer
