// Two computers of one network for the scenarios of a shared printer: PRINTSRV runs the family
// over the simulated printer and shares it as KAVRO; CLIENTPC has the family's libraries and
// SMWATCH.EXE, the stand-in status window that logs what it receives to C:\SMWATCH.LOG, and
// STATUSWATCH.EXE when it is built.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "simulated_printer.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace scenario {

using namespace std::chrono_literals;

inline constexpr char kSharedPrinter[] = "Kavro";
inline constexpr char kShare[] = "KAVRO";
inline constexpr char kRemotePrinter[] = "\\\\PRINTSRV\\KAVRO";
// The client's key for the printer it watches.
inline constexpr char kRemotePrinterKey[] = ",,PRINTSRV,KAVRO";

// A DWORD option of a printer's family settings, set through the winsim command.
inline void SetFamilyOption(winsim::testing::Machine& m, const std::string& printerKey,
                            const char* value, DWORD data) {
    std::string command = Quote((BinDir() / "winsim").string()) + " reg " +
                          Quote(m.Dir().string()) + " set " +
                          Quote("HKLM\\" + std::string(kFamilyKey) + printerKey + kOptionSubKey) +
                          " " + value + " REG_DWORD " + std::to_string(data) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// SMWATCH.EXE's log on a machine.
class WatchLog {
  public:
    explicit WatchLog(winsim::testing::Machine& m) : m_(m) {}
    std::vector<std::string> Lines() const {
        std::ifstream in(m_.HostPath("C:\\SMWATCH.LOG"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string Text() const {
        std::string all;
        for (auto& l : Lines()) all += l + "\n";
        return all;
    }
    // Waits for a line matching `pattern` at or after line `from`; its index, or -1.
    int WaitForLine(const std::string& pattern, size_t from = 0,
                    std::chrono::milliseconds timeout = 60s) const {
        std::regex re(pattern);
        int found = -1;
        winsim::testing::WaitFor(
            [&] {
                auto lines = Lines();
                for (size_t i = from; i < lines.size(); ++i)
                    if (std::regex_match(lines[i], re)) {
                        found = static_cast<int>(i);
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }

  private:
    winsim::testing::Machine& m_;
};

inline bool SharedPrinterFamilyBuilt() {
    return Built({"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL", "ZQR4WRPA.EXE",
                  "SMWATCH.EXE", "zqr4w-job", "zqr4w-printer", "winsim"});
}

class SharedPrinterComputers : public ::testing::Test {
  protected:
    // Makes and starts both computers, the push mode set on both sides when asked, and waits
    // until the print server's remote status server listens: a watcher's first poll (in push
    // mode its only one) then finds it. Each computer's user is named as given.
    // `more` are printers installed on the print server beside the shared one;
    // `emonControls`, when given, are the print server's extension monitor test controls
    // (outside/README.md).
    void StartComputers(bool push, const std::string& serverUser = "USER",
                        const std::string& clientUser = "USER",
                        const std::vector<winsim::testing::spool::FamilyPrinter>& more = {},
                        const std::string& emonControls = "") {
        if (!SharedPrinterFamilyBuilt()) GTEST_SKIP() << "the family's programs are not all built";
        server_ = &net_.Add(
            {.name = "PRINTSRV", .time_scale = 20, .user = serverUser, .start = false});
        client_ = &net_.Add(
            {.name = "CLIENTPC", .time_scale = 20, .user = clientUser, .start = false});
        std::vector<winsim::testing::spool::FamilyPrinter> printers = {{kSharedPrinter, "LPT1:", kShare}};
        printers.insert(printers.end(), more.begin(), more.end());
        winsim::testing::spool::InstallFamily(*server_, printers);
        winsim::testing::spool::InstallFamily(*client_, {});
        if (!emonControls.empty()) {
            std::filesystem::create_directories(server_->Dir() / "devices");
            std::ofstream(server_->Dir() / "devices" / "ZQR4WEMA.testctl") << emonControls;
        }
        client_->InstallProgram("SMWATCH.EXE");
        // The watcher that stands beside the status window, for the scenarios of the real one.
        if (Built({"STATUSWATCH.EXE"})) client_->InstallProgram("STATUSWATCH.EXE");
        if (push) {
            // The server sends each new status, and its end, to the share's mailslots.
            SetFamilyOption(*server_, kSharedPrinter, kOptPollingMode, 0);
            SetFamilyOption(*client_, kRemotePrinterKey, kOptPollingMode, 0);
        }
        server_->Start();
        client_->Start();
        printer_ = std::make_unique<zqr4w::printer::SimulatedPrinter>(server_->Dir(), "LPT1:");
        std::string error;
        ASSERT_TRUE(printer_->Start(BinDir() / "zqr4w-printer", {"--speed", "4"}, &error)) << error;
        ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(*server_, 30s));
        ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(*client_, 30s));
        ASSERT_TRUE(RemoteStatusServerListening(*client_, "PRINTSRV", 60s))
            << "the remote status server does not listen";
        log_ = std::make_unique<WatchLog>(*client_);
    }
    void TearDown() override { printer_.reset(); }

    // The print server's remote status server, once it runs; 0 when it does not within 30 s.
    uint32_t RpaPid() {
        uint32_t pid = 0;
        winsim::testing::WaitFor(
            [&] {
                for (const auto& p : server_->Processes())
                    if (p.program.find("ZQR4WRPA") != std::string::npos) pid = p.pid;
                return pid != 0;
            },
            30s);
        return pid;
    }

    // Messages to the print server's status manager, as the launcher and the client side
    // send them.
    void PostToHiddenWindow(UINT message) {
        server_->Attach();
        HWND hidden = FindWindowA(kSmWindowClass, NULL);
        EXPECT_NE(hidden, nullptr);
        PostMessageA(hidden, message, 0, 0);
        server_->Detach();
    }
    // A remote status server started by hand, told to listen as its status manager tells it.
    void StartRemoteStatusServerByHand() {
        server_->Run("ZQR4WRPA.EXE");
        server_->Attach();
        HANDLE start = OpenEventA(EVENT_MODIFY_STATE, FALSE, kRpcEventStart);
        EXPECT_NE(start, nullptr);
        if (start) {
            SetEvent(start);
            CloseHandle(start);
        }
        server_->Detach();
    }

    // Starts the watcher of the shared printer on the client and waits for its open.
    void StartWatcher() {
        client_->Run(std::string("SMWATCH.EXE ") + kRemotePrinter);
        ASSERT_GE(log_->WaitForLine("opened 1"), 0) << log_->Text();
    }

    winsim::testing::Network net_;
    winsim::testing::Machine* server_ = nullptr;
    winsim::testing::Machine* client_ = nullptr;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer_;
    std::unique_ptr<WatchLog> log_;
};

}  // namespace scenario
