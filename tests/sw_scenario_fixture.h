// The computer of the status window's scenarios: Windows 98 with the family installed, the
// real spooler and status manager, the simulated printer on LPT1 and a Ui to drive and read
// the windows, the status window started as the status manager starts it. StatusWindowComputer
// holds the pieces (a file that keeps one computer for all its tests holds one itself);
// StatusWindowTest is the fixture that boots one for each test.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "local_printer_scenario.h"
#include "menu_support.h"
#include "scenario_support.h"
#include "simulated_printer.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"
#include "winsim/testlib_spool.h"

namespace scenario {

// The status window as the status manager starts it for the local printer.
inline constexpr char kLocalWindowCommand[] =
    "\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\" =DKavro QLM4820 =PLPT1: =L1";

// How a scenario's computer is made.
struct StatusWindowBoot {
    std::vector<std::string> printer = {"--speed", "1"};  // the simulated printer's options
    std::vector<std::string> install;                    // further install-family options
    // Runs once the family is installed, before the machine starts.
    std::function<void(winsim::testing::Machine&)> before_start;
};

// True when the family's spooler-side programs, the printer, winsim and the named files are
// all built.
inline bool StatusWindowProgramsBuilt(std::initializer_list<const char*> more) {
    return Built({"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL", "ZQR4WPMA.DLL",
                  "zqr4w-printer", "winsim"}) &&
           Built(more);
}

// A DWORD of the status window's settings under a printer's "\PSW" key of the family (the
// printer's key name as the window writes it); 0xDEAD without one.
inline DWORD PswValue(winsim::testing::Machine& m, const std::string& printerKey, const char* value) {
    m.Attach();
    std::string key = std::string(kFamilyKey) + printerKey + kPswSubKey;
    HKEY h = NULL;
    DWORD data = 0xDEAD, cb = sizeof data;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
        RegQueryValueExA(h, value, NULL, NULL, reinterpret_cast<BYTE*>(&data), &cb);
        RegCloseKey(h);
    }
    m.Detach();
    return data;
}

struct StatusWindowComputer {
    static constexpr const char* kPrinter = kLocalPrinter;

    // Starts the machine, the printer and the spooler; "" once all are up, else what failed.
    std::string Boot(const StatusWindowBoot& boot = {}) {
        using namespace std::chrono_literals;
        m_ = std::make_unique<winsim::testing::Machine>(
            winsim::testing::MachineOptions{.edition = "98", .time_scale = 20, .start = false});
        winsim::testing::spool::InstallFamily(*m_, {{kPrinter, "LPT1:"}}, {}, boot.install);
        if (boot.before_start) boot.before_start(*m_);
        m_->Start();
        printer_ = std::make_unique<zqr4w::printer::SimulatedPrinter>(m_->Dir(), "LPT1:");
        std::string error;
        if (!printer_->Start(BinDir() / "zqr4w-printer", boot.printer, &error))
            return error.empty() ? "the printer did not start" : error;
        if (!winsim::testing::spool::WaitForSpooler(*m_, 30s)) return "no spooler";
        ui_ = std::make_unique<winsim::testing::Ui>(*m_);
        return "";
    }
    // Stops the printer and the machine.
    void Shutdown() {
        printer_.reset();
        ui_.reset();
        m_.reset();
        window_ = 0;
    }

    // Starts the status window; its window once visible.
    uint32_t StartWindow() {
        using namespace std::chrono_literals;
        pid_ = m_->Run(kLocalWindowCommand);
        window_ = winsim::testing::Windows(*m_).WaitVisible(kPswWindowClass, kPrinter, 60s).hwnd;
        return window_;
    }
    // Waits until the window's menu item is there, enabled or not as asked.
    bool WaitMenuItem(int id, bool enabled, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        return winsim::testing::WaitFor([&] {
            auto tree = ui_->Describe(window_);
            const auto* item = FindMenuItem(tree.menu, id);
            return item && item->enabled == enabled;
        }, timeout);
    }

    // A command of the printer's shell; its answer.
    std::string Shell(const std::string& command) {
        std::string answer;
        EXPECT_TRUE(printer_->Command(command, &answer)) << command << ": " << answer;
        return answer;
    }
    // A value of the window's settings under the printer's "\PSW" key; 0xDEAD without one.
    DWORD Psw(const char* value) { return PswValue(*m_, kPrinter, value); }

    std::unique_ptr<winsim::testing::Machine> m_;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer_;
    std::unique_ptr<winsim::testing::Ui> ui_;
    uint32_t pid_ = 0;
    uint32_t window_ = 0;
};

// A computer for each test: Boot in SetUp, shut down after the test.
class StatusWindowTest : public ::testing::Test, protected StatusWindowComputer {
  protected:
    void TearDown() override { Shutdown(); }
};

}  // namespace scenario
