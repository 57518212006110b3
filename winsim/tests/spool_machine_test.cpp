// The spooler on a running machine: installed by install-family, started from the machine's
// boot list by the host, printing through a language monitor, and stopped in order when the
// machine stops (its ports closed, its monitors unloaded).
#include "spool_fixture.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

using namespace spooltest;

namespace {

TEST(SpoolMachineTest, BootListStartsTheSpoolerAndTheMachineStopsItInOrder) {
    winsim::testing::Machine m({.name = "ALPHA", .start = false});
    m.InstallProgram("SPLTESTLM.DLL");
    std::string out;
    ASSERT_EQ(RunTool({"install-family", m.Dir().string()}, m.Dir(), &out), 0) << out;
    m.Start();
    auto run = winsim::MachinePaths{m.Dir()}.Run();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(run / "spooler.ready"); }))
        << "the boot list did not start the spooler";
    bool listed = false;
    for (auto& p : m.Processes())
        if (p.program.find("SPOOL32.EXE") != std::string::npos) listed = true;
    EXPECT_TRUE(listed);

    m.Attach();
    Device device(run, "LPT1");
    InstallTestPrinter("Test Printer", "LPT1:");
    auto file = m.Dir() / "job.bin";
    std::ofstream(file, std::ios::binary) << "on a running machine";
    ASSERT_EQ(RunTool({"winsim", "print", m.Dir().string(), "Test Printer", file.string()}, m.Dir(),
                      &out),
              0)
        << out;
    EXPECT_TRUE(WaitFor([&] { return device.Bytes() == "on a running machine"; }));

    m.Stop();
    auto log = ReadFile(run / "testlm.log");
    EXPECT_NE(log.find("close"), std::string::npos) << log;
}

// Two machines of a network, driven through the test library's spooler operations.
TEST(SpoolMachineTest, SharedPrinterServesAnotherMachine) {
    namespace sp = winsim::testing::spool;
    winsim::testing::Network net;
    auto& alpha = net.Add({.name = "ALPHA", .start = false});
    auto& bravo = net.Add({.name = "BRAVO", .start = false});
    // The spooler side of the build only, so the jobs go to the port unchanged.
    auto bin = alpha.Dir().parent_path() / "spooler-bin";
    fs::create_directories(bin);
    for (auto* f : {"SPOOL32.EXE", "LOCALMON.DLL", "ZQR4WDRV.DRV", "ZQR4WDTJ.DAT"})
        fs::copy_file(BinDir() / f, bin / f);
    std::string out;
    ASSERT_EQ(RunTool({"install-family", alpha.Dir().string(), "--bin", bin.string(), "--printer",
                       "Kavro QLM4820", "--port", "LPT1:"},
                      alpha.Dir(), &out),
              0)
        << out;
    ASSERT_EQ(
        RunTool({"install-family", bravo.Dir().string(), "--bin", bin.string()}, bravo.Dir(), &out),
        0)
        << out;
    alpha.Start();
    bravo.Start();
    auto run = winsim::MachinePaths{alpha.Dir()}.Run();
    ASSERT_TRUE(sp::WaitForSpooler(alpha));
    ASSERT_TRUE(sp::WaitForSpooler(bravo));

    sp::Share(alpha, "Kavro QLM4820", "KAVRO");
    auto printers = sp::Printers(alpha);
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].share, "KAVRO");
    EXPECT_TRUE(printers[0].attributes & PRINTER_ATTRIBUTE_SHARED);

    Device device(run, "LPT1");
    sp::SetPort(alpha, "LPT1:", sp::PortMode::FailWrite);
    std::vector<uint8_t> data{'s', 'h', 'a', 'r', 'e', 'd'};
    uint32_t job = sp::Print(bravo, "\\\\ALPHA\\KAVRO", data, "from bravo");
    auto jobs = sp::Jobs(alpha, "Kavro QLM4820");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, job);
    EXPECT_EQ(jobs[0].machine, "BRAVO");
    EXPECT_EQ(jobs[0].document, "from bravo");
    sp::SetPort(alpha, "LPT1:", sp::PortMode::Ok);
    EXPECT_TRUE(WaitFor([&] { return device.Bytes() == "shared"; }));
    EXPECT_TRUE(sp::WaitForNoJobs(alpha, "Kavro QLM4820"));

    // A job held by a failing port is cancelled from the command.
    sp::SetPort(alpha, "LPT1:", sp::PortMode::FailWrite);
    uint32_t held = sp::Print(alpha, "Kavro QLM4820", data, "held");
    ASSERT_EQ(sp::Jobs(alpha, "Kavro QLM4820").size(), 1u);
    sp::ControlJob(alpha, "Kavro QLM4820", held, sp::JobCommand::Pause);
    EXPECT_TRUE(sp::Jobs(alpha, "Kavro QLM4820")[0].status & JOB_STATUS_PAUSED);
    sp::ControlJob(alpha, "Kavro QLM4820", held, sp::JobCommand::Cancel);
    EXPECT_TRUE(sp::WaitForNoJobs(alpha, "Kavro QLM4820"));
    sp::SetPort(alpha, "LPT1:", sp::PortMode::Ok);

    sp::Share(alpha, "Kavro QLM4820", "");
    EXPECT_THROW(sp::Print(bravo, "\\\\ALPHA\\KAVRO", data), std::runtime_error);
}

// A machine with the spooler side of the family installed (the jobs go to the port
// unchanged) and "Kavro QLM4820" on LPT1, started.
class FamilyMachine {
  public:
    explicit FamilyMachine(winsim::testing::MachineOptions options) : m(std::move(options)) {
        bin_ = m.Dir().parent_path() / ("spooler-bin-" + m.Dir().filename().string());
        fs::create_directories(bin_);
        for (auto* f : {"SPOOL32.EXE", "LOCALMON.DLL", "ZQR4WDRV.DRV", "ZQR4WDTJ.DAT"})
            fs::copy_file(BinDir() / f, bin_ / f, fs::copy_options::overwrite_existing);
        std::string out;
        EXPECT_EQ(RunTool({"install-family", m.Dir().string(), "--bin", bin_.string(), "--printer", kPrinter, "--port",
                           "LPT1:"},
                          m.Dir(), &out),
                  0)
            << out;
        m.Start();
        EXPECT_TRUE(winsim::testing::spool::WaitForSpooler(m));
    }
    ~FamilyMachine() {
        std::error_code ec;
        fs::remove_all(bin_, ec);
    }
    static constexpr const char* kPrinter = "Kavro QLM4820";
    winsim::testing::Machine m;

  private:
    fs::path bin_;
};

// A printer moved to another port, as the Printers folder does it (level 2 with a new port
// name): listed there, and its next job goes to that port's device.
TEST(SpoolMachineTest, APrinterMovedToAnotherPortPrintsThere) {
    namespace sp = winsim::testing::spool;
    FamilyMachine family({.name = "ALPHA", .start = false});
    auto& m = family.m;
    auto run = winsim::MachinePaths{m.Dir()}.Run();
    Device lpt1(run, "LPT1"), lpt2(run, "LPT2");

    sp::MovePrinter(m, FamilyMachine::kPrinter, "LPT2:");
    auto printers = sp::Printers(m);
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].port, "LPT2:");
    std::vector<uint8_t> data{'m', 'o', 'v', 'e', 'd'};
    sp::Print(m, FamilyMachine::kPrinter, data, "after the move");
    EXPECT_TRUE(WaitFor([&] { return lpt2.Bytes() == "moved"; }));
    EXPECT_TRUE(sp::WaitForNoJobs(m, FamilyMachine::kPrinter));
    EXPECT_EQ(lpt1.Bytes(), "");
    EXPECT_THROW(sp::MovePrinter(m, "No Such Printer", "LPT1:"), std::runtime_error);
}

// The machine's user may be one of the system's own accounts: programs and jobs carry it.
TEST(SpoolMachineTest, TheSystemAndGuestAccountsAreUsersLikeAnyOther) {
    namespace sp = winsim::testing::spool;
    for (const char* user : {"SYSTEM", "Guest"}) {
        SCOPED_TRACE(user);
        FamilyMachine family({.name = "ALPHA", .user = user, .start = false});
        auto& m = family.m;
        m.Attach();
        char name[32] = {};
        DWORD size = sizeof name;
        ASSERT_TRUE(GetUserNameA(name, &size));
        EXPECT_STREQ(name, user);
        m.Detach();
        sp::SetPort(m, "LPT1:", sp::PortMode::FailWrite);  // the job stays to be read
        std::vector<uint8_t> data{'j', 'o', 'b'};
        sp::Print(m, FamilyMachine::kPrinter, data, "held");
        auto jobs = sp::Jobs(m, FamilyMachine::kPrinter);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].user, user);
        EXPECT_EQ(jobs[0].machine, "ALPHA");
        sp::SetPort(m, "LPT1:", sp::PortMode::Ok);
    }
}

// A job the spooler had not printed when its machine stopped is kept in the spool folder and
// queued again, with its id, when the machine starts; it then prints once, whole, and a new
// job gets an id after it. A job paused before the stop is still paused after it and prints
// only once resumed.
TEST(SpoolMachineTest, AnUnprintedJobIsQueuedAgainAfterARestart) {
    namespace sp = winsim::testing::spool;
    FamilyMachine family({.name = "ALPHA", .start = false});
    auto& m = family.m;
    Device device(winsim::MachinePaths{m.Dir()}.Run(), "LPT1");
    sp::SetPort(m, "LPT1:", sp::PortMode::FailOpen);
    std::vector<uint8_t> data{'k', 'e', 'p', 't'}, more{'h', 'e', 'l', 'd'};
    uint32_t job = sp::Print(m, FamilyMachine::kPrinter, data, "kept");
    uint32_t paused = sp::Print(m, FamilyMachine::kPrinter, more, "held");
    sp::ControlJob(m, FamilyMachine::kPrinter, paused, sp::JobCommand::Pause);
    ASSERT_EQ(sp::Jobs(m, FamilyMachine::kPrinter).size(), 2u);
    m.Stop();
    m.Start();
    ASSERT_TRUE(sp::WaitForSpooler(m));
    auto jobs = sp::Jobs(m, FamilyMachine::kPrinter);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].id, job);
    EXPECT_EQ(jobs[0].document, "kept");
    EXPECT_FALSE(jobs[0].status & JOB_STATUS_PAUSED);
    EXPECT_EQ(jobs[1].id, paused);
    EXPECT_TRUE(jobs[1].status & JOB_STATUS_PAUSED);
    sp::SetPort(m, "LPT1:", sp::PortMode::Ok);
    EXPECT_TRUE(WaitFor([&] { return sp::Jobs(m, FamilyMachine::kPrinter).size() == 1u; }));
    EXPECT_EQ(device.Bytes(), "kept");
    sp::ControlJob(m, FamilyMachine::kPrinter, paused, sp::JobCommand::Resume);
    EXPECT_TRUE(sp::WaitForNoJobs(m, FamilyMachine::kPrinter));
    EXPECT_EQ(device.Bytes(), "keptheld");
    EXPECT_GT(sp::Print(m, FamilyMachine::kPrinter, data, "next"), paused);
    EXPECT_TRUE(sp::WaitForNoJobs(m, FamilyMachine::kPrinter));
}

}  // namespace
