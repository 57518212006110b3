// A shared printer watched from another computer: PRINTSRV runs the spooler with the family's
// language monitor and status manager over the simulated printer, shares the printer as KAVRO
// and serves the remote status server; CLIENTPC runs SMWATCH.EXE, a stand-in status window
// that opens "\\PRINTSRV\KAVRO" through SmPsw_OpenPrinter and logs every status it receives
// and the outcome of the requests the test asks it to make. Both ways of reception: polling
// (the client asks every few seconds) and push (the server sends each new status).
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "StatusRpc.h"
#include "display_code.h"
#include "job_request_codes.h"
#include "scenario_support.h"
#include "shared_printer_scenario.h"
#include "simulated_printer.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace scenario;
using namespace std::chrono_literals;

namespace {

const UINT kMsgJob = WM_APP + 1;
const UINT kMsgDevRegistry = WM_APP + 2;
const UINT kMsgDevShared = WM_APP + 3;

enum class Mode { Polling, Push };

class RemoteReception : public SharedPrinterComputers, public ::testing::WithParamInterface<Mode> {
  protected:
    void SetUp() override {
        StartComputers(GetParam() == Mode::Push);
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_NE(RpaPid(), 0u) << "the print server's remote status server did not start";
    }

    std::string Status(DWORD display) { return "status " + std::to_string(display) + " .*"; }
    // Ready, or asleep after a while without work.
    std::string Idle() { return "status (904|901) .*"; }

    // Posts a request to the watcher's window on the client.
    void Ask(UINT message, WPARAM wParam, LPARAM lParam) {
        client_->Attach();
        HWND w = FindWindowA(kPswWindowClass, kRemotePrinter);
        EXPECT_NE(w, nullptr);
        PostMessageA(w, message, wParam, lParam);
        client_->Detach();
    }
    uint32_t PrintLongJob() {
        fs::path out = server_->Dir() / "long.prn";
        std::string command =
            Quote((BinDir() / "zqr4w-job").string()) + " " + Quote(out.string()) + " --pages 30";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return spool::PrintFile(*server_, kSharedPrinter, out, "long");
    }
    std::string ClientRegistry(const std::string& key, const std::string& value) {
        std::string command = Quote((BinDir() / "winsim").string()) + " reg " +
                              Quote(client_->Dir().string()) + " query " +
                              Quote("HKLM\\" + std::string(kFamilyKey) + kRemotePrinterKey + key) +
                              " " + value + " 2>&1";
        std::string text;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, p)) text += buffer;
            pclose(p);
        }
        return text;
    }
};

TEST_P(RemoteReception, TheClientWatchesTheSharedPrinterAndActsOnIt) {
    StartWatcher();
    // The printer's status reaches the client's window: ready at first.
    ASSERT_GE(log_->WaitForLine(Status(DISPLAY_READY)), 0) << log_->Text();

    // A job prints, the paper jams, the jam is cleared.
    uint32_t job = PrintLongJob();
    ASSERT_GT(job, 0u);
    int printing = log_->WaitForLine(Status(DISPLAY_PRINTING));
    ASSERT_GE(printing, 0) << log_->Text();
    ASSERT_TRUE(printer_->Jam("inside"));
    int jammed = log_->WaitForLine(Status(DISPLAY_PAPER_JAM), printing);
    ASSERT_GE(jammed, 0) << log_->Text();
    ASSERT_TRUE(printer_->Clear());
    ASSERT_GE(log_->WaitForLine(Status(DISPLAY_PRINTING), jammed), 0) << log_->Text();

    // The client cancels the server's job.
    size_t mark = log_->Lines().size();
    Ask(kMsgJob, JOB_REQUEST_CANCEL, job);
    ASSERT_GE(log_->WaitForLine("job 1", mark), 0) << log_->Text();
    EXPECT_TRUE(WaitFor([&] { return printer_->Jobs().find("cancel") != std::string::npos; }, 60s))
        << printer_->Jobs();
    EXPECT_TRUE(spool::WaitForNoJobs(*server_, kSharedPrinter, 60s));
    ASSERT_GE(log_->WaitForLine(Status(DISPLAY_READY), mark), 0) << log_->Text();

    // The configuration through the shared memory (request 10) and through the registry
    // (request 8): the printer has its cassettes; the registry answer is mirrored into the
    // client's own registry.
    mark = log_->Lines().size();
    Ask(kMsgDevShared, 2, 32);
    int shared = log_->WaitForLine("dev10 .*", mark);
    ASSERT_GE(shared, 0) << log_->Text();
    EXPECT_TRUE(std::regex_match(log_->Lines()[shared], std::regex("dev10 1 0 32 [1-9][0-9]*")))
        << log_->Lines()[shared];
    Ask(kMsgDevRegistry, 2, 32);
    int registry = log_->WaitForLine("dev8 .*", mark);
    ASSERT_GE(registry, 0) << log_->Text();
    EXPECT_TRUE(std::regex_match(log_->Lines()[registry], std::regex("dev8 1 32 [1-9][0-9]*")))
        << log_->Lines()[registry];
    EXPECT_NE(ClientRegistry("\\Driver\\Config", "dwNumCassette").find("REG_DWORD"),
              std::string::npos)
        << ClientRegistry("\\Driver\\Config", "dwNumCassette");
}

TEST_P(RemoteReception, ALostServerShowsAsNoConnectionUntilItIsBack) {
    StartWatcher();
    ASSERT_GE(log_->WaitForLine(Idle()), 0) << log_->Text();

    size_t mark = log_->Lines().size();
    server_->Kill(RpaPid());
    ASSERT_GE(log_->WaitForLine("short 3", mark), 0) << log_->Text();

    // The remote status server comes back as the status manager starts it: the program, then
    // its start event.
    mark = log_->Lines().size();
    server_->Run("ZQR4WRPA.EXE");
    server_->Attach();
    HANDLE start = OpenEventA(EVENT_MODIFY_STATE, FALSE, kRpcEventStart);
    ASSERT_NE(start, nullptr);
    SetEvent(start);
    CloseHandle(start);
    server_->Detach();
    if (GetParam() == Mode::Push) {
        // Pushed statuses need a change to send.
        ASSERT_TRUE(printer_->Cover("front"));
        ASSERT_GE(log_->WaitForLine(Status(DISPLAY_COVER_OPEN), mark), 0) << log_->Text();
    } else {
        ASSERT_GE(log_->WaitForLine(Idle(), mark), 0) << log_->Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RemoteReception, ::testing::Values(Mode::Polling, Mode::Push),
                         [](const auto& info) {
                             return info.param == Mode::Polling ? "Polling" : "Push";
                         });

}  // namespace

#else

TEST(RemoteReception, NeedsTheSpoolerTestLibrary) {
    GTEST_SKIP() << "winsim's spooler test library is not in this build";
}

#endif
