// A scratch machine folder for the status manager's in-process tests: the process runs on it
// (registry, code page, edition) while the object lives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"

// Construct it before code that reads the machine's settings. Keep one alive at a time, because
// the destructor clears the process's current folder whichever object set it.
class SmTestMachine {
  public:
    explicit SmTestMachine(winsim::Edition edition = winsim::Edition::Win98,
                           unsigned codepage = 932, const char* name = "PC1") {
        // The process id and serial keep folders apart: the second object in process 412 gets
        // "zqr4w-sm-test-412-2".
        static int serial = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("zqr4w-sm-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        // A reused process id could meet a folder left by an earlier run.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        winsim::MachineConfig config;
        config.name = name;
        config.edition = edition;
        config.codepage = codepage;
        std::string error;
        EXPECT_TRUE(config.Save(dir_, &error)) << error;
        winsim::SetCurrentMachineDirForTesting(dir_);
    }
    ~SmTestMachine() {
        winsim::SetCurrentMachineDirForTesting({});
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SmTestMachine(const SmTestMachine&) = delete;
    SmTestMachine& operator=(const SmTestMachine&) = delete;
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};
