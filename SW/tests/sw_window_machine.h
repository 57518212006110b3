// The machine that the window tests run the real status window on: the family installed with
// printer "Kavro" on LPT1, the spooler up, ZQR4WSWA.EXE and the stand-in status manager of
// programs/ in C:\SWTEST (so the window binds the stand-in first), on a machine clock ten times
// real time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"

namespace sw_test {

inline const char kPrinter[] = "Kavro";
inline const char kProgram[] = "\"C:\\SWTEST\\ZQR4WSWA.EXE\"";

inline std::filesystem::path BinDir() {
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    return bin ? std::filesystem::path(bin) : std::filesystem::path();
}

class WindowMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        winsim::testing::MachineOptions options;
        options.name = "PC";
        options.time_scale = 10;
        options.start = false;
        machine_ = std::make_unique<winsim::testing::Machine>(options);
        winsim::testing::spool::InstallFamily(*machine_, {{kPrinter, "LPT1:"}});
        machine_->Start();
        ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(*machine_, std::chrono::seconds(30)));
        machine_->Install(BinDir() / "ZQR4WSWA.EXE", "C:\\SWTEST");
        machine_->Install(BinDir().parent_path() / "sw-test-bin" / "ZQR4WSMA.DLL", "C:\\SWTEST");
        machine_->Attach();
        windows_ = std::make_unique<winsim::testing::Windows>(*machine_);
        ui_ = std::make_unique<winsim::testing::Ui>(*machine_);
    }
    void TearDown() override {
        ui_.reset();
        windows_.reset();
        machine_.reset();
    }

    std::unique_ptr<winsim::testing::Machine> machine_;
    std::unique_ptr<winsim::testing::Windows> windows_;
    std::unique_ptr<winsim::testing::Ui> ui_;
};

}  // namespace sw_test
