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
#include <map>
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
    StartRemoteStatusServerByHand();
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

// Device requests and the remote status server's listening, on the print server and from
// the client; SMCLIENT.EXE makes one request per run and reports its outcome in the registry
// of the computer it runs on.
class ServerRequests : public SharedPrinterComputers {
  protected:
    bool Ready() { return !HasFatalFailure() && !IsSkipped() && Built({"SMCLIENT.EXE"}); }

    std::map<std::string, DWORD> Client(winsim::testing::Machine& m, const std::string& verb,
                                        const std::string& tag, const std::string& rest) {
        m.InstallProgram("SMCLIENT.EXE");
        uint32_t pid = m.Run("SMCLIENT.EXE " + verb + " " + tag + " " + rest);
        EXPECT_TRUE(m.WaitExit(pid, 60s).has_value()) << tag;
        std::map<std::string, DWORD> values;
        m.Attach();
        HKEY key;
        std::string path = "SOFTWARE\\ZQR4WTest\\SMCLIENT\\" + tag;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) == 0) {
            for (const char* name : {"Opened", "Result", "Error", "Length"}) {
                DWORD v = 0, cb = 4;
                if (RegQueryValueExA(key, name, NULL, NULL, reinterpret_cast<LPBYTE>(&v), &cb) == 0)
                    values[name] = v;
            }
            RegCloseKey(key);
        }
        m.Detach();
        return values;
    }
    uint32_t RpaPidNow() {
        for (const auto& p : server_->Processes())
            if (p.program.find("ZQR4WRPA") != std::string::npos) return p.pid;
        return 0;
    }
    // The remote status server ends and the hidden window starts a new one.
    void RestartRemoteStatusServer() {
        uint32_t old = RpaPid();
        ASSERT_NE(old, 0u);
        PostToHiddenWindow(kSmMsgStopRpcServer);
        ASSERT_TRUE(server_->WaitExit(old, 30s).has_value());
        PostToHiddenWindow(kSmMsgStartRpcServer);
        ASSERT_TRUE(WaitFor([&] { return RpaPidNow() != 0; }, 30s));
    }
    // Lets `ms` of the print server's time pass.
    void PassOnServer(int64_t ms) {
        int64_t start = server_->MachineTimeMs();
        WaitFor([&] { return server_->MachineTimeMs() - start >= ms; }, 60s);
    }
};

TEST_F(ServerRequests, OutputsOverTheCapacityKeepTheDevicesOutcome) {
    // Every request the printer carries out reports 16 bytes more than its capacity.
    StartComputers(false, "USER", "USER", {}, "oversize-output=16\n");
    if (!Ready()) return;
    const struct {
        const char* what;
        bool remote;
        const char* verb;  // dev: results in the registry (8, 9); dev2: in shared memory (10, 11)
        int code, capacity, input;
        DWORD result, error, length;
    } cases[] = {
        {"8: the read is stored and read back", false, "dev", 2, 32, 0, 1, 0, 32},
        {"8: the write is done", false, "dev", 5, 0, 160, 1, 0, 0},
        {"10: too small, with the length it needs", false, "dev2", 2, 32, 0, 0, 122, 48},
        {"9: the read is stored and read back", true, "dev", 2, 32, 0, 1, 0, 32},
        {"9: the write is done", true, "dev", 5, 0, 160, 1, 0, 0},
        // The print server answers with the device's success and the full length; the client
        // finds it larger than its buffer.
        {"11: done there, too small here", true, "dev2", 2, 32, 0, 0, 122, 48},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string tag = "t" + std::to_string(n++);
        std::string rest = std::string(c.remote ? kRemotePrinter : kSharedPrinter) + " " +
                           std::to_string(c.code) + " " + std::to_string(c.capacity) + " " +
                           std::to_string(c.input);
        auto r = Client(c.remote ? *client_ : *server_, c.verb, tag, rest);
        ASSERT_EQ(r["Opened"], 1u);
        EXPECT_EQ(r["Result"], c.result);
        if (std::string(c.verb) == "dev2") {
            EXPECT_EQ(r["Error"], c.error);
        }
        EXPECT_EQ(r["Length"], c.length);
    }
}

TEST_F(ServerRequests, AServerStartedByTheHiddenWindowListensOnlyForASharedPrinter) {
    StartComputers(false);
    if (!Ready()) return;
    // Without a shared printer the new server is started but told nothing: it does not listen.
    auto share = [&](const std::string& name) {
        std::string command = Quote((BinDir() / "winsim").string()) + " share " +
                              Quote(server_->Dir().string()) + " " + Quote(kSharedPrinter) + " " +
                              name + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    share("--none");
    RestartRemoteStatusServer();
    PassOnServer(5000);  // well past the listen thread's start
    EXPECT_FALSE(RemoteStatusServerListening(*client_, "PRINTSRV", 0ms));

    // With the printer shared again, the next one is told to listen.
    share(kShare);
    RestartRemoteStatusServer();
    EXPECT_TRUE(RemoteStatusServerListening(*client_, "PRINTSRV", 60s));
}

}  // namespace

#else

TEST(RemoteReception, NeedsTheSpoolerTestLibrary) {
    GTEST_SKIP() << "winsim's spooler test library is not in this build";
}

#endif
