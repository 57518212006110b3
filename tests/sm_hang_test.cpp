// A status window that does not answer, or a remote status server that dies, stops only
// itself. PRINTSRV shares "Kavro" as KAVRO (and in one scenario has a second printer,
// "Kavro2"); CLIENTPC watches the share with SMWATCH.EXE, the stand-in status window, which
// on the print server also plays a window of the printer opened through its own share, and,
// with =H, a window that stops inside its window procedure at the first status it gets.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <memory>
#include <string>

#include "StatusRpc.h"
#include "display_code.h"
#include "job_request_codes.h"
#include "scenario_support.h"
#include "shared_printer_scenario.h"
#include "simulated_printer.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

using namespace winsim::testing;
using namespace scenario;
using namespace std::chrono_literals;

namespace {

const UINT kMsgJob = WM_APP + 1;
const char kSecondPrinter[] = "Kavro2";
const char kOwnShareWatch[] = "SMWATCH.EXE Kavro =P\\\\PRINTSRV\\KAVRO";

class HungPieces : public SharedPrinterComputers {
  protected:
    std::string Status(DWORD display) { return "status " + std::to_string(display) + " .*"; }
    std::string Idle() { return "status (904|901) .*"; }

    // Posts to a window of the watcher's class on a machine; false when there is none.
    bool Post(Machine& m, const char* title, UINT message, WPARAM wParam, LPARAM lParam) {
        m.Attach();
        HWND w = FindWindowA(title ? kPswWindowClass : kSmWindowClass, title);
        BOOL posted = w && PostMessageA(w, message, wParam, lParam);
        m.Detach();
        return posted != FALSE;
    }
    // Whether a window answers a message within the time (machine time).
    bool Answers(Machine& m, const char* title, UINT timeoutMs) {
        m.Attach();
        HWND w = FindWindowA(kPswWindowClass, title);
        DWORD_PTR result = 0;
        BOOL answered = w && SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result);
        m.Detach();
        return answered != FALSE;
    }
    void SetClientOption(const char* value, DWORD data) {
        SetFamilyOption(*client_, kRemotePrinterKey, value, data);
    }
};

// The print server's own window of its printer, opened through the printer's share, is a
// client of the server's own remote status server: its refresh request goes there, and the
// spooler side that serves it sends the status back to that very window while the window
// waits for the request. The request ends, the window answers, and the printer's next status
// reaches it and the other computer's window alike.
TEST_F(HungPieces, AWindowOfThePrintServerOpenedThroughItsOwnShareIsAnsweredAndAnswers) {
    StartComputers(false);
    if (HasFatalFailure() || IsSkipped()) return;
    server_->InstallProgram("SMWATCH.EXE");
    WatchLog own(*server_);
    server_->Run(kOwnShareWatch);
    ASSERT_GE(own.WaitForLine("opened 1"), 0) << own.Text();
    ASSERT_GE(own.WaitForLine(Idle()), 0) << own.Text();
    StartWatcher();
    ASSERT_GE(log_->WaitForLine(Idle()), 0) << log_->Text();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        size_t mark = own.Lines().size();
        ASSERT_TRUE(Post(*server_, kSharedPrinter, kMsgJob, JOB_REQUEST_REFRESH, 0));
        ASSERT_GE(own.WaitForLine("job 1", mark), 0) << own.Text();
        EXPECT_TRUE(Answers(*server_, kSharedPrinter, 60000));
    }
    size_t ownMark = own.Lines().size(), clientMark = log_->Lines().size();
    ASSERT_TRUE(printer_->Cover("front"));
    EXPECT_GE(own.WaitForLine(Status(DISPLAY_COVER_OPEN), ownMark), 0) << own.Text();
    EXPECT_GE(log_->WaitForLine(Status(DISPLAY_COVER_OPEN), clientMark), 0) << log_->Text();
}

// The same with the status window itself, started as a user may start it, with the share of
// its own computer's printer as its port: it answers.
TEST_F(HungPieces, TheStatusWindowStartedThroughItsOwnComputersShareAnswers) {
    StartComputers(false);
    if (HasFatalFailure() || IsSkipped()) return;
    if (!Built({"ZQR4WSWA.EXE", "ZQR4WPMA.DLL"})) GTEST_SKIP() << "the status window is not built";
    server_->Run("C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE =DKavro =P\\\\PRINTSRV\\KAVRO =L1");
    EXPECT_TRUE(WaitFor([&] { return Answers(*server_, kSharedPrinter, 2000); }, 60s))
        << "the status window does not answer";
    // Closed (also the copy it may have started with the printer's own port meanwhile).
    EXPECT_TRUE(WaitFor([&] { return !Post(*server_, kSharedPrinter, WM_CLOSE, 0, 0); }, 60s))
        << "the status window does not close";
}

// One printer's window stops inside its window procedure at the first status the spooler
// side sends it. The spooler side's sends to it give up: the other printer's window opens
// and gets its statuses, and so does the other computer's window of the stopped window's own
// printer.
TEST_F(HungPieces, AStatusWindowThatStopsAnsweringLosesOnlyItsOwnStatuses) {
    StartComputers(false, "USER", "USER", {{kSecondPrinter, "LPT2:", ""}});
    if (HasFatalFailure() || IsSkipped()) return;
    zqr4w::printer::SimulatedPrinter second(server_->Dir(), "LPT2:");
    std::string error;
    ASSERT_TRUE(second.Start(BinDir() / "zqr4w-printer", {"--speed", "4"}, &error)) << error;
    server_->InstallProgram("SMWATCH.EXE");
    StartWatcher();
    ASSERT_GE(log_->WaitForLine(Idle()), 0) << log_->Text();

    server_->Run(std::string("SMWATCH.EXE ") + kSharedPrinter + " =H");
    EXPECT_FALSE(Answers(*server_, kSharedPrinter, 10000)) << "the stopped window answered";
    WatchLog other(*server_);
    server_->Run(std::string("SMWATCH.EXE ") + kSecondPrinter);
    ASSERT_GE(other.WaitForLine("opened 1"), 0) << other.Text();
    ASSERT_GE(other.WaitForLine(Idle()), 0) << other.Text();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        size_t otherMark = other.Lines().size(), clientMark = log_->Lines().size();
        ASSERT_TRUE(second.Cover("front"));
        EXPECT_GE(other.WaitForLine(Status(DISPLAY_COVER_OPEN), otherMark), 0) << other.Text();
        ASSERT_TRUE(printer_->Cover("front"));
        EXPECT_GE(log_->WaitForLine(Status(DISPLAY_COVER_OPEN), clientMark), 0) << log_->Text();
        otherMark = other.Lines().size();
        clientMark = log_->Lines().size();
        ASSERT_TRUE(second.Clear());
        EXPECT_GE(other.WaitForLine(Idle(), otherMark), 0) << other.Text();
        ASSERT_TRUE(printer_->Clear());
        EXPECT_GE(log_->WaitForLine(Idle(), clientMark), 0) << log_->Text();
    }
}

// The remote status server killed: the client shows "no connection"; the start request alone
// (the launcher's and a local window's WM_USER+100) starts the server again, and the polling
// client shows the printer again at its next poll interval, not only after the long interval
// of a failed poll (here a whole day).
TEST_F(HungPieces, AKilledServerIsStartedAgainByTheStartRequestAndPolledAgainAtOnce) {
    StartComputers(false);
    if (HasFatalFailure() || IsSkipped()) return;
    SetClientOption(kOptPollingInterval2, 24 * 3600 * 1000);
    StartWatcher();
    ASSERT_GE(log_->WaitForLine(Idle()), 0) << log_->Text();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        uint32_t pid = RpaPid();
        ASSERT_NE(pid, 0u);
        size_t mark = log_->Lines().size();
        server_->Kill(pid);
        ASSERT_GE(log_->WaitForLine("short 3", mark), 0) << log_->Text();
        mark = log_->Lines().size();
        ASSERT_TRUE(Post(*server_, nullptr, kSmMsgStartRpcServer, 0, 0));
        ASSERT_TRUE(RemoteStatusServerListening(*client_, "PRINTSRV", 30s))
            << "the remote status server was not started again";
        EXPECT_NE(RpaPid(), pid);
        ASSERT_GE(log_->WaitForLine(Idle(), mark), 0) << log_->Text();
    }
}

}  // namespace

#else

TEST(HungPieces, NeedsTheSpoolerTestLibrary) {
    GTEST_SKIP() << "winsim's spooler test library is not in this build";
}

#endif
