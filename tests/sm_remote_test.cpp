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
#include "simulated_printer.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "scenario_support.h"
#include "winsim/testlib_spool.h"

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace scenario;
using namespace std::chrono_literals;

namespace {

const char kPrinter[] = "Kavro";
const char kShare[] = "KAVRO";
const char kRemotePrinter[] = "\\\\PRINTSRV\\KAVRO";
const UINT kMsgJob = WM_APP + 1;
const UINT kMsgDevRegistry = WM_APP + 2;
const UINT kMsgDevShared = WM_APP + 3;

bool FamilyBuilt() {
    return Built({"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL", "ZQR4WRPA.EXE",
                  "SMWATCH.EXE", "zqr4w-job", "zqr4w-printer", "winsim"});
}

void SetOption(Machine& m, const std::string& printerKey, const char* value, DWORD data) {
    std::string command = Quote((BinDir() / "winsim").string()) + " reg " +
                          Quote(m.Dir().string()) + " set " +
                          Quote("HKLM\\" + std::string(kFamilyKey) + printerKey + kOptionSubKey) +
                          " " + value + " REG_DWORD " + std::to_string(data) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

enum class Mode { Polling, Push };

class RemoteReception : public ::testing::TestWithParam<Mode> {
  protected:
    void SetUp() override {
        if (!FamilyBuilt()) GTEST_SKIP() << "the family's programs are not all built";
        server_ = &net_.Add({.name = "PRINTSRV", .time_scale = 20, .start = false});
        client_ = &net_.Add({.name = "CLIENTPC", .time_scale = 20, .start = false});
        spool::InstallFamily(*server_, {{kPrinter, "LPT1:", kShare}});
        spool::InstallFamily(*client_, {});
        client_->InstallProgram("SMWATCH.EXE");
        if (GetParam() == Mode::Push) {
            SetOption(*server_, kPrinter, kOptPollingMode, 0);
            SetOption(*client_, ",,PRINTSRV,KAVRO", kOptPollingMode, 0);
        }
        server_->Start();
        client_->Start();
        printer_ = std::make_unique<zqr4w::printer::SimulatedPrinter>(server_->Dir(), "LPT1:");
        std::string error;
        ASSERT_TRUE(printer_->Start(BinDir() / "zqr4w-printer", {"--speed", "4"}, &error)) << error;
        ASSERT_TRUE(spool::WaitForSpooler(*server_, 30s));
        ASSERT_TRUE(spool::WaitForSpooler(*client_, 30s));
        ASSERT_NE(RpaPid(), 0u) << "the print server's remote status server did not start";
        // The watcher's first poll (in push mode its only one) finds the server listening.
        ASSERT_TRUE(ServerListening()) << "the remote status server does not listen";
    }
    void TearDown() override { printer_.reset(); }

    uint32_t RpaPid() {
        uint32_t pid = 0;
        WaitFor(
            [&] {
                for (const auto& p : server_->Processes())
                    if (p.program.find("ZQR4WRPA") != std::string::npos) pid = p.pid;
                return pid != 0;
            },
            30s);
        return pid;
    }

    bool ServerListening() { return RemoteStatusServerListening(*client_, "PRINTSRV", 30s); }

    std::vector<std::string> Log() {
        std::ifstream in(client_->HostPath("C:\\SMWATCH.LOG"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits for a line matching `pattern` at or after line `from`; its index, or -1.
    int WaitForLine(const std::string& pattern, size_t from = 0,
                    std::chrono::milliseconds timeout = 60s) {
        std::regex re(pattern);
        int found = -1;
        WaitFor(
            [&] {
                auto lines = Log();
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
    std::string LogText() {
        std::string all;
        for (auto& l : Log()) all += l + "\n";
        return all;
    }
    std::string Status(DWORD display) { return "status " + std::to_string(display) + " .*"; }
    // Ready, or asleep after a while without work.
    std::string Idle() { return "status (904|901) .*"; }

    void StartWatcher() {
        client_->Run(std::string("SMWATCH.EXE ") + kRemotePrinter);
        ASSERT_GE(WaitForLine("opened 1"), 0) << LogText();
    }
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
        return spool::PrintFile(*server_, kPrinter, out, "long");
    }
    std::string ClientRegistry(const std::string& key, const std::string& value) {
        std::string command = Quote((BinDir() / "winsim").string()) + " reg " +
                              Quote(client_->Dir().string()) + " query " +
                              Quote("HKLM\\" + std::string(kFamilyKey) + ",,PRINTSRV,KAVRO" + key) +
                              " " + value + " 2>&1";
        std::string text;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, p)) text += buffer;
            pclose(p);
        }
        return text;
    }

    Network net_;
    Machine* server_ = nullptr;
    Machine* client_ = nullptr;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer_;
};

TEST_P(RemoteReception, TheClientWatchesTheSharedPrinterAndActsOnIt) {
    StartWatcher();
    // The printer's status reaches the client's window: ready at first.
    ASSERT_GE(WaitForLine(Status(DISPLAY_READY)), 0) << LogText();

    // A job prints, the paper jams, the jam is cleared.
    uint32_t job = PrintLongJob();
    ASSERT_GT(job, 0u);
    int printing = WaitForLine(Status(DISPLAY_PRINTING));
    ASSERT_GE(printing, 0) << LogText();
    ASSERT_TRUE(printer_->Jam("inside"));
    int jammed = WaitForLine(Status(DISPLAY_PAPER_JAM), printing);
    ASSERT_GE(jammed, 0) << LogText();
    ASSERT_TRUE(printer_->Clear());
    ASSERT_GE(WaitForLine(Status(DISPLAY_PRINTING), jammed), 0) << LogText();

    // The client cancels the server's job.
    size_t mark = Log().size();
    Ask(kMsgJob, JOB_REQUEST_CANCEL, job);
    ASSERT_GE(WaitForLine("job 1", mark), 0) << LogText();
    EXPECT_TRUE(WaitFor([&] { return printer_->Jobs().find("cancel") != std::string::npos; }, 60s))
        << printer_->Jobs();
    EXPECT_TRUE(spool::WaitForNoJobs(*server_, kPrinter, 60s));
    ASSERT_GE(WaitForLine(Status(DISPLAY_READY), mark), 0) << LogText();

    // The configuration through the shared memory (request 10) and through the registry
    // (request 8): the printer has its cassettes; the registry answer is mirrored into the
    // client's own registry.
    mark = Log().size();
    Ask(kMsgDevShared, 2, 32);
    int shared = WaitForLine("dev10 .*", mark);
    ASSERT_GE(shared, 0) << LogText();
    EXPECT_TRUE(std::regex_match(Log()[shared], std::regex("dev10 1 0 32 [1-9][0-9]*")))
        << Log()[shared];
    Ask(kMsgDevRegistry, 2, 32);
    int registry = WaitForLine("dev8 .*", mark);
    ASSERT_GE(registry, 0) << LogText();
    EXPECT_TRUE(std::regex_match(Log()[registry], std::regex("dev8 1 32 [1-9][0-9]*")))
        << Log()[registry];
    EXPECT_NE(ClientRegistry("\\Driver\\Config", "dwNumCassette").find("REG_DWORD"),
              std::string::npos)
        << ClientRegistry("\\Driver\\Config", "dwNumCassette");
}

TEST_P(RemoteReception, ALostServerShowsAsNoConnectionUntilItIsBack) {
    StartWatcher();
    ASSERT_GE(WaitForLine(Idle()), 0) << LogText();

    size_t mark = Log().size();
    server_->Kill(RpaPid());
    ASSERT_GE(WaitForLine("short 3", mark), 0) << LogText();

    // The remote status server comes back as the status manager starts it: the program, then
    // its start event.
    mark = Log().size();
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
        ASSERT_GE(WaitForLine(Status(DISPLAY_COVER_OPEN), mark), 0) << LogText();
    } else {
        ASSERT_GE(WaitForLine(Idle(), mark), 0) << LogText();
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
