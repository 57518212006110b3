// The presentation library loaded the way the status window loads it: on a temporary machine
// (Japanese, code page 932) whose system folder holds the built ZQR4WPMA.DLL, by LoadLibraryA
// and GetProcAddress of its nine exports.
#pragma once

#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "psw_display.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"

namespace pmtest {

struct Exports {
    HMODULE module = NULL;
    PFN_PSM_GetFileName GetFileName = NULL;
    PFN_PSM_GetPSWInfo GetPSWInfo = NULL;
    PFN_PSM_GetPSWDisplay GetPSWDisplay = NULL;
    PFN_PSM_CreateToolbar CreateToolbar[4] = {};
    PFN_PSM_GetMenuHelpText GetMenuHelpText = NULL;
    PFN_PSM_GetToolTipText GetToolTipText = NULL;
};

class PresentationMachine {
  public:
    PresentationMachine() {
        static std::atomic<int> serial{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("zqr4w-pm-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        winsim::MachineConfig config;
        config.name = "PMTEST";
        config.edition = winsim::Edition::Win98;
        config.codepage = 932;
        config.locale = 0x0411;
        std::string error;
        if (!config.Save(dir_, &error)) throw std::runtime_error("machine.ini: " + error);
        system_ = dir_ / "c" / "WINDOWS" / "SYSTEM";
        std::filesystem::create_directories(system_);
        winsim::SetCurrentMachineDirForTesting(dir_);
    }
    ~PresentationMachine() {
        winsim::SetCurrentMachineDirForTesting({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PresentationMachine(const PresentationMachine&) = delete;
    PresentationMachine& operator=(const PresentationMachine&) = delete;

    // Copies the built library into the system folder under windowsName (another name gives a
    // second, fresh instance of it) and binds its exports; module is NULL when it fails.
    Exports Load(const char* windowsName = "ZQR4WPMA.DLL") {
        std::filesystem::copy_file(BinDir() / "ZQR4WPMA.DLL", system_ / windowsName,
                                   std::filesystem::copy_options::overwrite_existing);
        Exports e;
        e.module = LoadLibraryA(windowsName);
        if (!e.module) return e;
        e.GetFileName = (PFN_PSM_GetFileName)GetProcAddress(e.module, "PSM_GetFileName");
        e.GetPSWInfo = (PFN_PSM_GetPSWInfo)GetProcAddress(e.module, "PSM_GetPSWInfo");
        e.GetPSWDisplay = (PFN_PSM_GetPSWDisplay)GetProcAddress(e.module, "PSM_GetPSWDisplay");
        e.CreateToolbar[0] = (PFN_PSM_CreateToolbar)GetProcAddress(e.module, "PSM_CreateToolbar");
        e.CreateToolbar[1] = (PFN_PSM_CreateToolbar)GetProcAddress(e.module, "PSM_CreateToolbar2");
        e.CreateToolbar[2] = (PFN_PSM_CreateToolbar)GetProcAddress(e.module, "PSM_CreateToolbar3");
        e.CreateToolbar[3] = (PFN_PSM_CreateToolbar)GetProcAddress(e.module, "PSM_CreateToolbar4");
        e.GetMenuHelpText =
            (PFN_PSM_GetMenuHelpText)GetProcAddress(e.module, "PSM_GetMenuHelpText");
        e.GetToolTipText = (PFN_PSM_GetToolTipText)GetProcAddress(e.module, "PSM_GetToolTipText");
        return e;
    }

  private:
    // The build's bin folder: ZQR4W_BIN_DIR under CTest, else beside this program's folder
    // (build/<preset>/bench-bin or fuzz-bin next to build/<preset>/bin).
    static std::filesystem::path BinDir() {
        if (const char* bin = std::getenv("ZQR4W_BIN_DIR")) return bin;
        std::error_code ec;
        auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) throw std::runtime_error("ZQR4W_BIN_DIR is not set");
        return self.parent_path().parent_path() / "bin";
    }

    std::filesystem::path dir_;
    std::filesystem::path system_;
};

}  // namespace pmtest
