// Faults a user meets and what comes back after them, through real processes on a Windows 98
// print server: the printer switched off and on, the spooler, the host or the remote status
// server killed, the computer restarted; the simulated printer on LPT1 runs on throughout as a
// real printer would.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>

// The two computers' fixtures bring the test library, the printer and the names.
#include "local_printer_scenario.h"
#include "shared_printer_scenario.h"

using namespace winsim::testing;
using namespace scenario;

namespace {

const char* const kPrinter = kLocalPrinter;

class Recovery : public LocalPrinterMachine {
  protected:
    uint32_t PrintJob(int pages, const std::string& document) {
        return LocalPrinterMachine::PrintJob({"--pages", std::to_string(pages)}, document);
    }

    std::multimap<uint32_t, std::string> JobEnds() const { return scenario::JobEnds(*printer_); }
    size_t WholeEnds(uint32_t job, int sheets) const {
        return scenario::WholeEnds(*printer_, job, sheets);
    }
    bool WaitForPrinting(uint32_t job, int sheets) {
        return scenario::WaitForPrinting(*printer_, job, sheets);
    }
    uint32_t SpoolerPid() {
        for (const auto& p : machine_->Processes())
            if (p.program.find("SPOOL32") != std::string::npos) return p.pid;
        return 0;
    }
};

}  // namespace

// `winsim down` and `winsim up`, and a host killed and started again: the printer is reached
// through the same device, from the machine and from its shell command.
TEST_F(Recovery, APrinterOutlivesItsMachinesRestart) {
    struct Restart {
        const char* name;
        void (*stop)(Machine&);
    } restarts[] = {
        {"down and up", [](Machine& m) { m.Stop(); }},
        {"host killed", [](Machine& m) { m.KillHost(); }},
    };
    size_t printed = 0;
    for (const auto& r : restarts) {
        SCOPED_TRACE(r.name);
        r.stop(*machine_);
        machine_->Start();
        ASSERT_TRUE(spool::WaitForSpooler(*machine_, 30s));
        EXPECT_TRUE(printer_->Command("status")) << "the printer cannot be reached";
        PrintJob(3, std::string("after ") + r.name);
        ASSERT_TRUE(WaitForSheets(++printed)) << printer_->Jobs();
        EXPECT_EQ(PrintedSheets().back(), 3) << printer_->Jobs();
        EXPECT_TRUE(spool::WaitForNoJobs(*machine_, kPrinter, 30s));
    }
    EXPECT_TRUE(printer_->Stop());
}

// Rounds of each fault: 1 in the suite; tests/fault-rounds runs them 5 times in a row.
int FaultRounds() {
    const char* n = std::getenv("ZQR4W_FAULT_ROUNDS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1;
}

// The spooler, or the whole machine, dies during a 20-page job and the machine is brought
// back: the job is in the queue again and prints once from its start, the printer ends the
// interrupted copy as aborted, and the next job has an id of its own.
TEST_F(Recovery, AJobInterruptedByACrashPrintsOnceAfterTheRestart) {
    struct Fault {
        const char* name;
        bool host;  // the host dies (and its spooler with it); else the spooler alone
    } faults[] = {{"spooler killed", false}, {"host killed", true}};
    std::set<uint32_t> ids;
    for (int round = 0; round < FaultRounds(); ++round) {
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(f.name) + " round " + std::to_string(round));
            ASSERT_TRUE(printer_->Speed(30));  // 20 sheets take two seconds
            uint32_t job = PrintJob(20, "long");
            ASSERT_GT(job, 0u);
            EXPECT_TRUE(ids.insert(job).second) << "job id " << job << " came again";
            ASSERT_TRUE(WaitForPrinting(job, 2)) << printer_->Jobs();
            if (f.host) {
                machine_->KillHost();
            } else {
                machine_->Kill(SpoolerPid());
                machine_->Stop();
            }
            machine_->Start();
            ASSERT_TRUE(spool::WaitForSpooler(*machine_, 30s));
            // The queue is read while the printer is still slow: at full speed the job could
            // be printed and gone before the test looks.
            auto queued = spool::Jobs(*machine_, kPrinter);
            ASSERT_EQ(queued.size(), 1u) << "the interrupted job is not in the queue again";
            EXPECT_EQ(queued[0].id, job);
            EXPECT_EQ(queued[0].document, "long");
            ASSERT_TRUE(printer_->Speed(6000));
            EXPECT_TRUE(WaitFor([&] { return WholeEnds(job, 20) == 1; }, 30s)) << printer_->Jobs();
            EXPECT_TRUE(spool::WaitForNoJobs(*machine_, kPrinter, 30s));

            uint32_t next = PrintJob(3, "short");
            EXPECT_TRUE(ids.insert(next).second) << "job id " << next << " came again";
            EXPECT_TRUE(WaitFor([&] { return WholeEnds(next, 3) == 1; }, 30s)) << printer_->Jobs();
            EXPECT_TRUE(spool::WaitForNoJobs(*machine_, kPrinter, 30s));
            EXPECT_EQ(WholeEnds(job, 20), 1u) << printer_->Jobs();
            auto ends = JobEnds();
            for (auto [id, how] : ends)
                EXPECT_TRUE(ids.count(id)) << "a job nobody printed: " << id << " " << how;
        }
    }
}

// The printer switched off and on during a job: the job stays in the queue until the printer
// answers again, then prints once, whole; the next job prints too. 70 pages are more than the
// spooler sends in one write.
TEST_F(Recovery, APrinterSwitchedOffAndOnPrintsTheJobOnce) {
    std::set<uint32_t> ids;
    for (int round = 0; round < 2 * FaultRounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Switched off early in the job, or late in a job of more than one write.
        const int pages = round % 2 ? 70 : 20, off_after = round % 2 ? 66 : 5;
        ASSERT_TRUE(printer_->Speed(round % 2 ? 300 : 30));
        uint32_t job = PrintJob(pages, "long");
        ASSERT_GT(job, 0u);
        EXPECT_TRUE(ids.insert(job).second);
        ASSERT_TRUE(WaitForPrinting(job, off_after)) << printer_->Jobs();
        ASSERT_TRUE(printer_->PowerOff());
        auto queued = spool::Jobs(*machine_, kPrinter);
        ASSERT_EQ(queued.size(), 1u) << "the job left the queue with the printer off";
        std::string error;
        ASSERT_TRUE(printer_->Start(BinDir() / "zqr4w-printer", {"--speed", "6000"}, &error))
            << error;
        EXPECT_TRUE(WaitFor([&] { return WholeEnds(job, pages) == 1; }, 30s)) << printer_->Jobs();
        EXPECT_TRUE(spool::WaitForNoJobs(*machine_, kPrinter, 30s));
        uint32_t next = PrintJob(3, "short");
        EXPECT_TRUE(ids.insert(next).second);
        EXPECT_TRUE(WaitFor([&] { return WholeEnds(next, 3) == 1; }, 30s)) << printer_->Jobs();
        EXPECT_TRUE(spool::WaitForNoJobs(*machine_, kPrinter, 30s));
        EXPECT_EQ(WholeEnds(job, pages), 1u) << printer_->Jobs();
    }
}

// The remote status server killed while a client watches: the client shows "no connection";
// the server started again by hand, or by the hidden window's stop and start messages, serves
// again, every time, and the client sees the printer's status at its next poll.
class RemoteServerRecovery : public SharedPrinterComputers {};

TEST_F(RemoteServerRecovery, AKilledServerServesAgainWhenStartedByHandOrByTheHiddenWindow) {
    StartComputers(false);
    if (HasFatalFailure() || IsSkipped()) return;
    StartWatcher();
    ASSERT_GE(log_->WaitForLine("status (904|901) .*"), 0) << log_->Text();
    // By hand and by the messages in turn, each at least twice.
    int rounds = 2 * std::max(2, FaultRounds());
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        uint32_t pid = RpaPid();
        ASSERT_NE(pid, 0u);
        size_t mark = log_->Lines().size();
        server_->Kill(pid);
        ASSERT_GE(log_->WaitForLine("short 3", mark), 0) << log_->Text();
        mark = log_->Lines().size();
        if (round % 2 == 0) {
            StartRemoteStatusServerByHand();
        } else {
            PostToHiddenWindow(kSmMsgStopRpcServer);
            PostToHiddenWindow(kSmMsgStartRpcServer);
        }
        ASSERT_TRUE(RemoteStatusServerListening(*client_, "PRINTSRV", 30s))
            << "the remote status server does not listen again";
        ASSERT_GE(log_->WaitForLine("status (904|901) .*", mark), 0) << log_->Text();
    }
}

// The print server's spooler, or its whole machine, dies while a client watches: the window
// shows "no connection", and the printer's state again once the server is back.
TEST_F(RemoteServerRecovery, AWatcherSeesThePrintServerComeBackAfterACrash) {
    StartComputers(false);
    if (HasFatalFailure() || IsSkipped()) return;
    StartWatcher();
    ASSERT_GE(log_->WaitForLine("status (904|901) .*"), 0) << log_->Text();
    for (int round = 0; round < 2 * FaultRounds(); ++round) {
        bool host = round % 2 == 1;
        SCOPED_TRACE(std::string(host ? "host" : "spooler") + " killed, round " +
                     std::to_string(round));
        size_t mark = log_->Lines().size();
        if (host) {
            server_->KillHost();
        } else {
            uint32_t spooler = 0;
            for (const auto& p : server_->Processes())
                if (p.program.find("SPOOL32") != std::string::npos) spooler = p.pid;
            ASSERT_NE(spooler, 0u);
            server_->Kill(spooler);
            server_->Stop();
        }
        int lost = log_->WaitForLine("short 3", mark);
        ASSERT_GE(lost, 0) << log_->Text();
        server_->Start();
        ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(*server_, 30s));
        ASSERT_GE(log_->WaitForLine("status (904|901) .*", static_cast<size_t>(lost)), 0)
            << log_->Text();
    }
}

// The printer switched off and on while a client watches it: the window shows the
// communication error, then the printer's state again once it is back.
TEST_F(RemoteServerRecovery, AWatcherSeesAPrinterSwitchedOffAndOn) {
    StartComputers(false);
    if (HasFatalFailure() || IsSkipped()) return;
    StartWatcher();
    ASSERT_GE(log_->WaitForLine("status (904|901) .*"), 0) << log_->Text();
    for (int round = 0; round < FaultRounds(); ++round) {
        SCOPED_TRACE(round);
        size_t mark = log_->Lines().size();
        ASSERT_TRUE(printer_->PowerOff());
        int off = log_->WaitForLine("status 6 .*", mark);
        ASSERT_GE(off, 0) << log_->Text();
        std::string error;
        ASSERT_TRUE(printer_->Start(BinDir() / "zqr4w-printer", {"--speed", "4"}, &error)) << error;
        ASSERT_GE(log_->WaitForLine("status (904|901) .*", static_cast<size_t>(off)), 0)
            << log_->Text();
    }
}

#endif
