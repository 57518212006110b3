// A machine folder in /tmp that the test process runs on while the object lives, for the
// text, system information and security tests.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"

namespace winsim::testing {

class TestMachine {
  public:
    explicit TestMachine(const MachineConfig& config) {
        static int serial = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("winsim-nls-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(dir_);
        std::string error;
        EXPECT_TRUE(config.Save(dir_, &error)) << error;
        SetCurrentMachineDirForTesting(dir_);
    }
    ~TestMachine() {
        SetCurrentMachineDirForTesting({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

  private:
    std::filesystem::path dir_;
};

}  // namespace winsim::testing
