// A machine folder in the temporary folder for in-process tests that need no host service:
// machine.ini of the configuration given, and the test process pointed at it (unless told
// otherwise) while the object lives; the folder goes with the object.
#pragma once

#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"

namespace winsim::testing {

class ScratchMachine {
  public:
    explicit ScratchMachine(const MachineConfig& config, bool make_current = true) : current_(make_current) {
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("winsim-scratch-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::create_directories(dir_);
        std::string error;
        EXPECT_TRUE(config.Save(dir_, &error)) << error;
        if (current_) SetCurrentMachineDirForTesting(dir_);
    }
    ~ScratchMachine() {
        if (current_) SetCurrentMachineDirForTesting({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchMachine(const ScratchMachine&) = delete;
    ScratchMachine& operator=(const ScratchMachine&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    // The Linux path of a Windows path "C:\A\B" of the machine's drive, in the case given.
    std::filesystem::path Host(const std::string& windows) const {
        std::filesystem::path p = dir_ / "c";
        std::stringstream parts(windows.substr(2));
        std::string part;
        while (std::getline(parts, part, '\\'))
            if (!part.empty()) p /= part;
        return p;
    }
    void Write(const std::string& windows, const std::string& content) const {
        auto p = Host(windows);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    std::string Read(const std::string& windows) const {
        std::ifstream in(Host(windows), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::filesystem::path dir_;
    bool current_;
};

inline MachineConfig MachineOf(const char* name, Edition edition, bool admin = true) {
    MachineConfig c;
    c.name = name;
    c.edition = edition;
    c.admin = admin;
    return c;
}

// The file, module and profile tests' machine "TESTPC": an edition and code page, its system
// folder made, and C:\WINDOWS the current directory.
class TempMachine : public ScratchMachine {
  public:
    explicit TempMachine(Edition edition = Edition::Win98, unsigned codepage = 932)
        : ScratchMachine(Config(edition, codepage)) {
        std::filesystem::create_directories(Host(SystemDirectory(edition)));
        SetCurrentDirectoryA("C:\\WINDOWS");
    }

  private:
    static MachineConfig Config(Edition edition, unsigned codepage) {
        MachineConfig c = MachineOf("TESTPC", edition);
        c.codepage = codepage;
        return c;
    }
};

}  // namespace winsim::testing
