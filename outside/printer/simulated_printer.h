// SimulatedPrinter: a client of a running printer device's control socket, and the starter of
// a device process ("zqr4w-printer serve DIR PORT"), for tests and the shell command.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zqr4w::printer {

class SimulatedPrinter {
  public:
    SimulatedPrinter(std::filesystem::path machine, std::string port);
    ~SimulatedPrinter();  // stops the device when this object started it
    SimulatedPrinter(const SimulatedPrinter&) = delete;
    SimulatedPrinter& operator=(const SimulatedPrinter&) = delete;

    // Starts program ("zqr4w-printer") as "serve DIR PORT extra..." and waits up to timeoutMs
    // for its control socket to answer. The device is told to stop when the calling thread
    // ends, even when this object is never destroyed.
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& extra,
               std::string* error, int timeoutMs = 10000);
    // Asks the device to stop and waits for a process this object started.
    bool Stop(int timeoutMs = 10000);
    // Switches the device off at once (SIGKILL to a process this object started), as a power
    // cut; Start brings it back with its stored state.
    bool PowerOff();

    // Sends one command line; true when the device answered "ok". *answer gets the lines after it.
    bool Command(const std::string& line, std::string* answer = nullptr) const;

    bool PaperOut(const std::string& source) const { return Command("paper-out " + source); }
    bool Paper(const std::string& source, const std::string& size) const {
        return Command("paper " + source + " " + size);
    }
    bool Jam(const std::string& place) const { return Command("jam " + place); }
    bool Cover(const std::string& place) const { return Command("cover " + place); }
    bool Toner(const std::string& colour, unsigned level) const {
        return Command("toner " + colour + " " + std::to_string(level));
    }
    bool Service(const std::string& hexCode) const { return Command("service " + hexCode); }
    bool Clear() const { return Command("clear"); }
    bool Busy() const { return Command("busy"); }
    bool Speed(double pagesPerMinute) const {
        return Command("speed " + std::to_string(pagesPerMinute));
    }
    std::string Status() const { return Text("status"); }
    std::string Settings() const { return Text("settings"); }
    std::string Counters() const { return Text("counters"); }
    std::string Jobs() const { return Text("jobs"); }
    // The job and control codes received, "0x80C 0" per line.
    std::string Controls() const { return Text("controls"); }
    bool ClearControls() const { return Command("controls clear"); }
    // Forces the reported operation flags or display code; nothing gives the printer's own back.
    bool ForceOperations(std::optional<uint32_t> mask) const {
        return Command("option operations " + (mask ? std::to_string(*mask) : std::string("auto")));
    }
    bool ForceDisplay(std::optional<uint32_t> code) const {
        return Command("option display " + (code ? std::to_string(*code) : std::string("auto")));
    }

    std::filesystem::path DeviceSocket() const;
    std::filesystem::path ControlSocket() const;
    std::filesystem::path StateFile() const;

  private:
    std::string Text(const std::string& line) const {
        std::string answer;
        Command(line, &answer);
        return answer;
    }

    std::filesystem::path machine_;
    std::string port_;
    pid_t child_ = -1;
};

}  // namespace zqr4w::printer
