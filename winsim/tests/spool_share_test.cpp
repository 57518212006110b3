// Shared printers between machines of one network: a job printed on BRAVO to "\\ALPHA\SHR"
// reaches ALPHA's port and names BRAVO as its machine, whether BRAVO's program opens the
// share itself or prints to a printer of BRAVO whose port is the share.
#include "spool_fixture.h"

using namespace spooltest;

namespace {

// Gives each test two machines on one network directory with a spooler process each, and a printer
// shared by ALPHA. SetUp leaves BRAVO current, so the client calls in the tests come from BRAVO
// unless a test switches.
class SpoolShareTest : public ::testing::Test {
  protected:
    SpoolShareTest() {
        // mkdtemp writes the final name over the six X characters, so it needs a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/spoolnet-XXXXXX";
        network = mkdtemp(tmpl);
    }
    ~SpoolShareTest() override {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        fs::remove_all(network, ec);
    }
    void SetUp() override {
        alpha = std::make_unique<Machine>("ALPHA", winsim::Edition::Win98, true, network);
        bravo = std::make_unique<Machine>("BRAVO", winsim::Edition::Win98, true, network);
        alpha_spooler = std::make_unique<SpoolerProcess>(*alpha);
        bravo_spooler = std::make_unique<SpoolerProcess>(*bravo);
        device = std::make_unique<Device>(*alpha, "LPT1");
        // ALPHA is current just for the installation, so the printer and its share land there.
        winsim::SetCurrentMachineDirForTesting(alpha->dir);
        InstallTestPrinter("Office Printer", "LPT1:", "SHR");
        winsim::SetCurrentMachineDirForTesting(bravo->dir);
    }

    // Waits until ALPHA's test monitor holds a job, and returns that job as BRAVO sees it.
    std::optional<std::pair<std::string, DWORD>> HeldJob() {
        // A logged write shows that the job has reached the monitor. Asking for the queue earlier
        // could find the job not yet there.
        if (!WaitFor([&] { return alpha->Log().find("write ") != std::string::npos; }))
            return std::nullopt;
        HANDLE h;
        if (!OpenPrinterA(const_cast<LPSTR>("\\\\ALPHA\\SHR"), &h, nullptr)) return std::nullopt;
        DWORD count = 0;
        auto jobs = Query([&](LPBYTE b, DWORD n, LPDWORD need,
                              LPDWORD ret) { return EnumJobsA(h, 0, 9, 2, b, n, need, ret); },
                          &count);
        ClosePrinter(h);
        if (count != 1) return std::nullopt;
        auto* j = reinterpret_cast<JOB_INFO_2A*>(jobs.data());
        // pMachineName points into the jobs buffer, which ends with this function, so the name is
        // copied into a string.
        return std::make_pair(std::string(j->pMachineName), j->Status);
    }

    fs::path network;
    // Members are destroyed from the last to the first: the device, then the spoolers, then the
    // machines they run on.
    std::unique_ptr<Machine> alpha, bravo;
    std::unique_ptr<SpoolerProcess> alpha_spooler, bravo_spooler;
    std::unique_ptr<Device> device;
};

TEST_F(SpoolShareTest, ProgramOnClientPrintsToTheShare) {
    HANDLE h;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("\\\\ALPHA\\SHR"), &h, nullptr)) << GetLastError();
    auto info = Query(
        [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(h, 2, b, n, need); });
    ASSERT_FALSE(info.empty());
    auto* p = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
    // Seen from BRAVO, the server and printer names carry the \\ALPHA prefix while the share name
    // stays bare.
    EXPECT_STREQ(p->pServerName, "\\\\ALPHA");
    EXPECT_STREQ(p->pPrinterName, "\\\\ALPHA\\Office Printer");
    EXPECT_STREQ(p->pShareName, "SHR");

    DOC_INFO_1A doc{const_cast<LPSTR>("hold"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    DWORD written;
    // "from bravo" is 10 characters; the terminator is not sent, and the device check below
    // compares exactly these bytes.
    ASSERT_TRUE(WritePrinter(h, const_cast<char*>("from bravo"), 10, &written));
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    auto held = HeldJob();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->first, "BRAVO");
    // Creating this file lets ALPHA's monitor go on. It must come after HeldJob, since a released
    // job prints and may leave the queue before it is read.
    std::ofstream(alpha->Run() / "testlm.release") << "go";
    EXPECT_TRUE(WaitFor([&] { return device->Bytes() == "from bravo"; }));
}

TEST_F(SpoolShareTest, AJobThroughAFileIsOnlyForThisComputersPrinters) {
    // The spool file would lie on the other computer, where this program cannot write it.
    HANDLE h;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("\\\\ALPHA\\SHR"), &h, nullptr)) << GetLastError();
    // A buffer with room for an answer, so that the refusal is about the remote printer and not
    // about the size.
    BYTE buffer[512];
    DWORD needed = 0;
    SetLastError(0);
    EXPECT_FALSE(AddJobA(h, 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    ClosePrinter(h);
}

TEST_F(SpoolShareTest, ClientPrinterWithTheShareAsPortSendsItsJobs) {
    // BRAVO is current here, so this is a local printer of BRAVO whose port name is ALPHA's share.
    InstallTestPrinter("Remote Office", "\\\\ALPHA\\SHR");
    DWORD count = 0;
    auto printers = Query(
        [](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
            return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, n, need, ret);
        },
        &count);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(reinterpret_cast<PRINTER_INFO_2A*>(printers.data())->Attributes &
                PRINTER_ATTRIBUTE_NETWORK);

    // BRAVO's own test monitor lets the document through; ALPHA's holds it.
    std::ofstream(bravo->Run() / "testlm.release") << "go";
    auto file = bravo->dir / "job.bin";
    std::ofstream(file, std::ios::binary) << "via the port";
    std::string out;
    ASSERT_EQ(RunTool({"winsim", "print", bravo->dir.string(), "Remote Office", file.string(),
                       "--doc", "hold"},
                      bravo->dir, &out),
              0)
        << out;
    auto held = HeldJob();
    ASSERT_TRUE(held);
    // Here BRAVO's spooler passes the job on rather than a program, and the job still has to name
    // BRAVO.
    EXPECT_EQ(held->first, "BRAVO");
    std::ofstream(alpha->Run() / "testlm.release") << "go";
    EXPECT_TRUE(WaitFor([&] { return device->Bytes() == "via the port"; }));
}

// Connections (NT clients only) are in spool_editions_test.cpp.
TEST_F(SpoolShareTest, TheServerListsItsSharedPrintersToTheNetwork) {
    DWORD count = 0;
    auto shared = Query(
        [](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
            // PRINTER_ENUM_NAME with a server's name asks for that server's printers, so BRAVO
            // gets ALPHA's list and not its own.
            return EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>("\\\\ALPHA"), 1, b, n, need,
                                 ret);
        },
        &count);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(reinterpret_cast<PRINTER_INFO_1A*>(shared.data())->pName,
                 "\\\\ALPHA\\Office Printer");
}

}  // namespace
