// A machine folder in the temporary folder for the registry tests, removed at the end; the
// test process is pointed at it unless told otherwise.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"

// Saves a machine configuration into a folder of its own and, when asked, makes that folder the
// current machine of the calling process, so that registry calls in a test act on a fresh store.
// The destructor clears the current machine before it removes the folder. MachineOf builds the
// configuration to pass in.
class ScratchMachine {
public:
    explicit ScratchMachine(const winsim::MachineConfig& config, bool make_current = true) : current_(make_current) {
        static int counter = 0;
        // The process id keeps test processes running at once apart and the counter keeps machines
        // within one process apart: the first one in process 812 is winsim-reg-812-1.
        dir_ = std::filesystem::temp_directory_path() /
               ("winsim-reg-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::string error;
        EXPECT_TRUE(config.Save(dir_, &error)) << error;
        if (current_) winsim::SetCurrentMachineDirForTesting(dir_);
    }
    ~ScratchMachine() {
        if (current_) winsim::SetCurrentMachineDirForTesting({});
        std::filesystem::remove_all(dir_);
    }
    ScratchMachine(const ScratchMachine&) = delete;
    ScratchMachine& operator=(const ScratchMachine&) = delete;
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    bool current_;
};

inline winsim::MachineConfig MachineOf(const char* name, winsim::Edition edition, bool admin = true) {
    winsim::MachineConfig c;
    c.name = name;
    c.edition = edition;
    c.admin = admin;
    return c;
}
