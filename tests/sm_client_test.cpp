// The status manager's client side on a Windows 98 machine, through real processes: the
// spooler runs the family's language monitor and status manager over the simulated printer;
// SMCLIENT.EXE, a client process, opens a printer with SmPsw_OpenPrinter2 and makes one
// request (job control, status, device requests through the shared memory).
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "scenario_support.h"
#include "simulated_printer.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace scenario;
using namespace std::chrono_literals;

namespace {

const char kPrinter[] = "Color1";
const char kNeighbour[] = "Color2";  // another family printer on the same port

bool FamilyBuilt() {
    return Built({"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL", "SMCLIENT.EXE",
                  "zqr4w-job", "zqr4w-printer"});
}

class ClientScenario : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!FamilyBuilt()) GTEST_SKIP() << "the family's libraries are not all built";
        m_ = std::make_unique<Machine>(
            MachineOptions{.edition = "98", .time_scale = 20, .start = false});
        spool::InstallFamily(*m_, {{kPrinter, "LPT1:"}, {kNeighbour, "LPT1:"}});
        m_->InstallProgram("SMCLIENT.EXE");
        m_->Start();
        printer_ = std::make_unique<zqr4w::printer::SimulatedPrinter>(m_->Dir(), "LPT1:");
        std::string error;
        ASSERT_TRUE(printer_->Start(BinDir() / "zqr4w-printer", {"--speed", "2"}, &error)) << error;
        ASSERT_TRUE(spool::WaitForSpooler(*m_, 30s));
        m_->Attach();
    }
    void TearDown() override {
        if (m_) m_->Detach();
        printer_.reset();
        m_.reset();
    }

    // Runs SMCLIENT.EXE to its end; its reported values.
    std::map<std::string, DWORD> Client(const std::string& args) {
        uint32_t pid = m_->Run("SMCLIENT.EXE " + args);
        EXPECT_TRUE(m_->WaitExit(pid, 60s).has_value()) << args;
        return Reported(args.substr(args.find(' ') + 1,
                                    args.find(' ', args.find(' ') + 1) - args.find(' ') - 1));
    }
    std::map<std::string, DWORD> Reported(const std::string& tag) {
        std::map<std::string, DWORD> values;
        HKEY key;
        std::string path = "SOFTWARE\\ZQR4WTest\\SMCLIENT\\" + tag;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key))
            return values;
        for (const char* name : {"Opened", "Result", "Error", "Length", "Word0", "Holding"}) {
            DWORD v = 0, cb = 4;
            if (RegQueryValueExA(key, name, NULL, NULL, reinterpret_cast<LPBYTE>(&v), &cb) == 0)
                values[name] = v;
        }
        RegCloseKey(key);
        return values;
    }

    uint32_t PrintLongJob() {
        fs::path out = m_->Dir() / "long.prn";
        std::string command =
            (BinDir() / "zqr4w-job").string() + " '" + out.string() + "' --pages 40";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return spool::PrintFile(*m_, kPrinter, out, "long");
    }
    bool PrinterJobMatches(const std::string& pattern) {
        std::regex re(pattern);
        return WaitFor([&] { return std::regex_search(printer_->Jobs(), re); }, 60s);
    }

    std::unique_ptr<Machine> m_;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer_;
};

}  // namespace

TEST_F(ClientScenario, AClientPausesResumesAndCancelsTheJobThePrinterIsPrinting) {
    uint32_t job = PrintLongJob();
    ASSERT_GT(job, 0u);
    // The printer prints the job; it takes the pages no faster than it prints them, so the
    // job stays in the spooler, printing, meanwhile.
    ASSERT_TRUE(PrinterJobMatches("job [0-9]+ printed [1-9]")) << printer_->Jobs();

    // The live status: the printer's own port is free of other printers' jobs; its
    // neighbour on the same port is told the port is busy.
    EXPECT_EQ(Client("status s1 Color1 0")["Result"], 1u);
    EXPECT_EQ(Client("status s2 Color2 0")["Result"], 0u);
    EXPECT_EQ(Client("status s3 Color2 1")["Result"], 0u);

    EXPECT_EQ(Client("job p Color1 0x801 0")["Result"], 1u);
    EXPECT_TRUE(PrinterJobMatches(" paused ")) << printer_->Jobs();
    EXPECT_EQ(Client("job r Color1 0x802 0")["Result"], 1u);
    EXPECT_TRUE(
        WaitFor([&] { return printer_->Jobs().find(" paused ") == std::string::npos; }, 30s))
        << printer_->Jobs();
    EXPECT_EQ(Client("job c Color1 0x800 " + std::to_string(job))["Result"], 1u);
    EXPECT_TRUE(spool::WaitForNoJobs(*m_, kPrinter, 60s));
}

TEST_F(ClientScenario, SharedMemoryDeviceRequestsAreSerialisedAndSurviveADeadHolder) {
    // Two requesters at once, each with its own code: each gets its own answer.
    uint32_t a = m_->Run("SMCLIENT.EXE dev2 a Color1 2 32");
    uint32_t b = m_->Run("SMCLIENT.EXE dev2 b Color1 4 60");
    ASSERT_TRUE(m_->WaitExit(a, 60s).has_value());
    ASSERT_TRUE(m_->WaitExit(b, 60s).has_value());
    auto ra = Reported("a"), rb = Reported("b");
    EXPECT_EQ(ra["Result"], 1u) << "error " << ra["Error"];
    EXPECT_EQ(ra["Length"], 32u);
    EXPECT_EQ(rb["Result"], 1u) << "error " << rb["Error"];
    EXPECT_EQ(rb["Length"], 60u);

    // A requester killed while it holds the mutex leaves it abandoned, not locked.
    uint32_t holder = m_->Run("SMCLIENT.EXE hold h");
    ASSERT_TRUE(WaitFor([&] { return Reported("h")["Holding"] == 1; }, 30s));
    m_->Kill(holder);
    auto rc = Client("dev2 c Color1 2 32");
    EXPECT_EQ(rc["Result"], 1u) << "error " << rc["Error"];
    EXPECT_EQ(rc["Length"], 32u);
}

#else

TEST(ClientScenario, NeedsTheSpoolerTestLibrary) {
    GTEST_SKIP() << "winsim's spooler test library is not in this build";
}

#endif
