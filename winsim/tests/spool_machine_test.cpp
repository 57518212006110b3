// The spooler on a running machine: installed by install-family, started from the machine's
// boot list by the host, printing through a language monitor, and stopped in order when the
// machine stops (its ports closed, its monitors unloaded).
#include "spool_fixture.h"
#include "winsim/testlib.h"

using namespace spooltest;

namespace {

TEST(SpoolMachineTest, BootListStartsTheSpoolerAndTheMachineStopsItInOrder) {
    winsim::testing::Machine m({.name = "ALPHA", .start = false});
    m.InstallProgram("SPLTESTLM.DLL");
    std::string out;
    ASSERT_EQ(RunTool({"install-family", m.Dir().string()}, m.Dir(), &out), 0) << out;
    m.Start();
    auto run = winsim::MachinePaths{m.Dir()}.Run();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(run / "spooler.sock"); })) << "the boot list did not start the spooler";
    bool listed = false;
    for (auto& p : m.Processes())
        if (p.program.find("SPOOL32.EXE") != std::string::npos) listed = true;
    EXPECT_TRUE(listed);

    m.Attach();
    Device device(run, "LPT1");
    InstallTestPrinter("Test Printer", "LPT1:");
    auto file = m.Dir() / "job.bin";
    std::ofstream(file, std::ios::binary) << "on a running machine";
    ASSERT_EQ(RunTool({"winsim", "print", m.Dir().string(), "Test Printer", file.string()}, m.Dir(), &out), 0) << out;
    EXPECT_TRUE(WaitFor([&] { return device.Bytes() == "on a running machine"; }));

    m.Stop();
    auto log = ReadFile(run / "testlm.log");
    EXPECT_NE(log.find("close"), std::string::npos) << log;
}

}  // namespace
