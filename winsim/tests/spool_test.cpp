// The spooler as separate processes: SPOOL32.EXE on a machine, jobs printed by `winsim print`
// in other processes, a language monitor of the tests in the chain, a device endpoint at the
// end of the port.
#include "spool_fixture.h"

using namespace spooltest;

namespace {

// Holds one machine and makes it current for the client calls. The spooler is not started here:
// each test starts its own, because one of them needs two in turn.
class SpoolTest : public ::testing::Test {
  protected:
    void SetUp() override { winsim::SetCurrentMachineDirForTesting(machine.dir); }

    // Prints data as the document `doc` on "Test Printer" from another process; its job id,
    // 0 when the print failed.
    int PrintData(const std::string& data, const std::string& doc) {
        auto file = machine.dir / "job.bin";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool opens it.
        std::ofstream(file, std::ios::binary) << data;
        std::string out;
        int rc = RunTool({"winsim", "print", machine.dir.string(), "Test Printer", file.string(),
                          "--doc", doc},
                         machine.dir, &out);
        EXPECT_EQ(rc, 0) << out;
        // The tool's output starts with the job id, and atoi reads those leading digits.
        return rc == 0 ? std::atoi(out.c_str()) : 0;
    }

    // Whether "Test Printer" comes to have no jobs.
    bool QueueEmpties() {
        HANDLE h;
        if (!OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, nullptr)) return false;
        bool empty = WaitFor([&] {
            DWORD needed = 0, count = 0;
            // A size query: with no buffer no entries are returned, so count says nothing. The
            // bytes needed are 0 just when the queue holds no job.
            EnumJobsA(h, 0, 100, 1, nullptr, 0, &needed, &count);
            return needed == 0;
        });
        ClosePrinter(h);
        return empty;
    }

    // A member of the fixture, so it outlives the SpoolerProcess and Device that a test makes as
    // locals.
    Machine machine{"ALPHA"};
};

TEST_F(SpoolTest, JobGoesThroughTheLanguageMonitorToThePort) {
    SpoolerProcess spooler(machine);
    Device device(machine, "LPT1");
    InstallTestPrinter("Test Printer", "LPT1:");

    std::string data;
    // i * 7 alone repeats after 256 bytes; adding i >> 8 shifts each following block by one. Byte
    // 0 is 0 and byte 256 is 1792 + 1, which is 1 modulo 256, so a lost or swapped block shows in
    // the comparison.
    for (int i = 0; i < 300000; ++i) data.push_back(static_cast<char>(i * 7 + (i >> 8)));
    int job = PrintData(data, "report");
    ASSERT_GT(job, 0);

    // Waits for the end line as well as the bytes, because the log is copied once below and the
    // order checks need that line in it.
    ASSERT_TRUE(WaitFor([&] {
        return device.Size() >= data.size() && machine.Log().find("end ") != std::string::npos;
    }));
    EXPECT_EQ(device.Bytes(), data);
    // The same bytes in the monitor's own file show that the data went through the monitor and did
    // not pass it by.
    EXPECT_EQ(ReadFile(machine.Run() / "testlm.data"), data);
    auto log = machine.Log();
    // Gives the first position of s. A missing string gives npos, the largest size_t, which would
    // pass as the later side of EXPECT_LT, so the lines are asserted to be present before their
    // order is compared.
    auto at = [&](const std::string& s) { return log.find(s); };
    ASSERT_NE(at("init System\\CurrentControlSet\\control\\Print\\Monitors\\SPLTEST Monitor"),
              std::string::npos)
        << log;
    ASSERT_NE(at("open LPT1: Test Printer pm_openport=1"), std::string::npos) << log;
    ASSERT_NE(at("start Test Printer " + std::to_string(job) + " report"), std::string::npos)
        << log;
    ASSERT_NE(at("write "), std::string::npos) << log;
    EXPECT_LT(at("init"), at("open"));
    EXPECT_LT(at("open"), at("start"));
    EXPECT_LT(at("start"), at("write "));
    EXPECT_LT(at("write "), at("end "));

    // A third process reads printer data that the language monitor answers.
    std::string out;
    ASSERT_EQ(RunTool({"winsim", "printer-data", machine.dir.string(), "Test Printer", "TestValue"},
                      machine.dir, &out),
              0);
    // Compares the first five characters, so whatever the tool prints after the value, such as a
    // line end, does not matter.
    EXPECT_EQ(out.substr(0, 5), "hello");
    EXPECT_NE(machine.Log().find("getdata TestValue"), std::string::npos);

    EXPECT_TRUE(QueueEmpties()) << "the job has gone once printed";

    // At stop the spooler closes the port and unloads the monitors.
    EXPECT_EQ(spooler.Stop(), 0);
    EXPECT_NE(machine.Log().find("close"), std::string::npos);
}

// A chain whose end of document reports the printer not ready (it lost the last pages after
// the writes had returned) gets the whole document again, and the job goes once it ends well.
TEST_F(SpoolTest, AnEndThatFindsThePrinterNotReadySendsTheDocumentAgain) {
    SpoolerProcess spooler(machine);
    Device device(machine, "LPT1");
    InstallTestPrinter("Test Printer", "LPT1:");
    std::string data(70000, 'q');
    int id = PrintData(data, "lost end");
    ASSERT_GT(id, 0);
    std::string job = std::to_string(id);
    // Counts how often the log shows the end of this job. Each search starts one past the last
    // match. The text is matched as a prefix, so "end 1" would also count "end 10"; the test
    // prints a single job, which keeps the count exact.
    auto ends = [&] {
        auto log = machine.Log();
        size_t n = 0;
        for (size_t at = log.find("end " + job); at != std::string::npos;
             at = log.find("end " + job, at + 1))
            ++n;
        return n;
    };
    // Two ends and twice 70000 bytes, 140000 in all, mean that the second sending has finished
    // too.
    ASSERT_TRUE(WaitFor([&] { return ends() == 2 && device.Size() >= 2 * data.size(); }))
        << machine.Log();
    // The repeat has to start from the first byte; a resume from the middle would give fewer bytes
    // than two full copies.
    EXPECT_EQ(device.Bytes(), data + data);
    auto log = machine.Log();
    // find gives the first loss and rfind the last start, so this holds just when the job was
    // started again after the loss.
    EXPECT_LT(log.find("lost " + job), log.rfind("start Test Printer " + job)) << log;
    EXPECT_TRUE(QueueEmpties());
    // Counted again once the queue is empty, to show that no third sending followed the good end.
    EXPECT_EQ(ends(), 2u) << machine.Log();
}

TEST_F(SpoolTest, CancelWhilePrintingMakesTheJobDeleting) {
    SpoolerProcess spooler(machine);
    Device device(machine, "LPT1");
    InstallTestPrinter("Test Printer", "LPT1:");
    auto file = machine.dir / "job.bin";
    std::ofstream(file, std::ios::binary) << std::string(5000, 'x');
    std::string out;
    ASSERT_EQ(RunTool({"winsim", "print", machine.dir.string(), "Test Printer", file.string(),
                       "--doc", "hold"},
                      machine.dir, &out),
              0);
    DWORD job = static_cast<DWORD>(std::atoi(out.c_str()));
    // Once a write is logged the job is in the monitor, which keeps it there until the release
    // file appears. The cancel below therefore meets a job in the middle of printing.
    ASSERT_TRUE(WaitFor([&] { return machine.Log().find("write ") != std::string::npos; }));

    HANDLE h;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, nullptr));
    // Reads the job's status afresh at each call. 0xFFFFFFFF stands for no answer from GetJobA,
    // which the last wait takes as the sign that the job has gone.
    auto status = [&]() -> DWORD {
        auto b = Query([&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) {
            return GetJobA(h, job, 1, p, n, need);
        });
        return b.empty() ? 0xFFFFFFFF : reinterpret_cast<JOB_INFO_1A*>(b.data())->Status;
    };
    EXPECT_TRUE(status() & JOB_STATUS_PRINTING);
    // Level 0 with a null buffer changes no job fields and carries just the command.
    ASSERT_TRUE(SetJobA(h, job, 0, nullptr, JOB_CONTROL_CANCEL));
    // The monitor still holds the job, so the cancel cannot remove it yet; it stays in the queue
    // marked as deleting until its document ends.
    EXPECT_TRUE(status() & JOB_STATUS_DELETING);
    std::ofstream(machine.Run() / "testlm.release") << "go";
    // The language monitor reads the job while its document ends and sees it deleting.
    ASSERT_TRUE(WaitFor([&] {
        return machine.Log().find("deleting " + std::to_string(job)) != std::string::npos;
    })) << machine.Log();
    // The job leaves the queue after the release lets the chain finish.
    EXPECT_TRUE(WaitFor([&] { return status() == 0xFFFFFFFF; }));
    ClosePrinter(h);
}

TEST_F(SpoolTest, PausedJobWaitsAndResumes) {
    SpoolerProcess spooler(machine);
    Device device(machine, "LPT1");
    InstallTestPrinter("Test Printer", "LPT1:");
    HANDLE h;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, nullptr));
    // Paused before the document starts, so that nothing reaches the device before the checks on
    // the waiting job.
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    DOC_INFO_1A doc{const_cast<LPSTR>("paused"), nullptr, nullptr};
    DWORD job = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u);
    ASSERT_TRUE(StartPagePrinter(h));
    DWORD written = 0;
    // "page one" is 8 characters without its terminator, which is also the job size expected
    // below.
    ASSERT_TRUE(WritePrinter(h, const_cast<char*>("page one"), 8, &written));
    EXPECT_EQ(written, 8u);
    ASSERT_TRUE(EndPagePrinter(h));
    // An empty second page: it raises the page count to 2 and leaves the size at 8, so pages and
    // bytes are seen to be counted apart.
    ASSERT_TRUE(StartPagePrinter(h));
    ASSERT_TRUE(EndPagePrinter(h));
    ASSERT_TRUE(EndDocPrinter(h));
    auto job_info = Query(
        [&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) { return GetJobA(h, job, 2, p, n, need); });
    ASSERT_FALSE(job_info.empty());
    auto* info = reinterpret_cast<JOB_INFO_2A*>(job_info.data());
    EXPECT_EQ(info->TotalPages, 2u);
    EXPECT_EQ(info->Size, 8u);
    EXPECT_STREQ(info->pMachineName, "ALPHA");
    EXPECT_STREQ(info->pUserName, "USER");
    EXPECT_STREQ(info->pDocument, "paused");
    // With the document ended and the printer paused, the job is neither being spooled nor being
    // printed.
    EXPECT_EQ(info->Status & (JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING), 0u);
    EXPECT_EQ(device.Size(), 0u);
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_RESUME));
    EXPECT_TRUE(WaitFor([&] { return device.Bytes() == "page one"; }));
    ClosePrinter(h);
}

TEST_F(SpoolTest, FailingPortHoldsTheJobInErrorUntilItRecovers) {
    SpoolerProcess spooler(machine);
    Device device(machine, "LPT2");
    InstallTestPrinter("Test Printer", "LPT2:");
    // The port is set to fail before the job exists, so the first attempt already meets the
    // failure.
    ASSERT_EQ(RunTool({"winsim", "port", machine.dir.string(), "LPT2:", "fail-write"}, machine.dir),
              0);
    auto file = machine.dir / "job.bin";
    std::ofstream(file, std::ios::binary) << "retry me";
    std::string out;
    // The tool succeeds although the port fails: its part is done when the job is spooled, and the
    // port error shows up later in the job's status.
    ASSERT_EQ(RunTool({"winsim", "print", machine.dir.string(), "Test Printer", file.string()},
                      machine.dir, &out),
              0);
    DWORD job = static_cast<DWORD>(std::atoi(out.c_str()));
    HANDLE h;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, nullptr));
    EXPECT_TRUE(WaitFor([&] {
        auto b = Query([&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) {
            return GetJobA(h, job, 1, p, n, need);
        });
        // An empty answer counts as not yet, so the wait goes on until the job can be read and
        // carries the error flag.
        return !b.empty() && (reinterpret_cast<JOB_INFO_1A*>(b.data())->Status & JOB_STATUS_ERROR);
    }));
    // Nothing here restarts or resubmits the job. Once the port works again the spooler has to
    // retry by itself.
    ASSERT_EQ(RunTool({"winsim", "port", machine.dir.string(), "LPT2:", "ok"}, machine.dir), 0);
    // Equality, not just a size, shows that the failed attempts left no bytes of their own on the
    // device.
    EXPECT_TRUE(WaitFor([&] { return device.Bytes() == "retry me"; }));
    ClosePrinter(h);
}

// `winsim print --pages N` tells the job's pages before its data, so the job carries its page
// total while the language monitor holds the first write.
TEST_F(SpoolTest, PrintWithPagesGivesTheJobItsPageTotalBeforeItsData) {
    SpoolerProcess spooler(machine);
    Device device(machine, "LPT1");
    InstallTestPrinter("Test Printer", "LPT1:");
    auto file = machine.dir / "job.bin";
    std::ofstream(file, std::ios::binary) << "three pages";
    std::string out;
    // The document named "hold" stays in the monitor, so the job is still in the queue when its
    // page total is read below.
    ASSERT_EQ(RunTool({"winsim", "print", machine.dir.string(), "Test Printer", file.string(),
                       "--doc", "hold", "--pages", "3"},
                      machine.dir, &out),
              0)
        << out;
    DWORD job = static_cast<DWORD>(std::atoi(out.c_str()));
    HANDLE h;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, nullptr));
    auto info = Query([&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) {
        return GetJobA(h, job, 1, p, n, need);
    });
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(reinterpret_cast<JOB_INFO_1A*>(info.data())->TotalPages, 3u);
    std::ofstream(machine.Run() / "testlm.release") << "go";
    EXPECT_TRUE(WaitFor([&] { return device.Bytes() == "three pages"; }));
    ClosePrinter(h);
    // An option without its number has to make the tool fail and not print with some default.
    EXPECT_NE(RunTool({"winsim", "print", machine.dir.string(), "Test Printer", file.string(),
                       "--pages"},
                      machine.dir, &out),
              0);
}

TEST_F(SpoolTest, NinetyEightPrinterHandlesCarryNoRights) {
    SpoolerProcess spooler(machine);
    InstallTestPrinter("Test Printer", "LPT1:");
    // Opened with the default access, the printer still takes a change, as on Windows 9x.
    HANDLE h;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, nullptr));
    auto info = Query(
        [&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(h, 2, p, n, need); });
    ASSERT_FALSE(info.empty());
    // Changes one flag in the buffer just read, so the other fields go back with their own values.
    reinterpret_cast<PRINTER_INFO_2A*>(info.data())->Attributes |= PRINTER_ATTRIBUTE_ENABLE_BIDI;
    EXPECT_TRUE(SetPrinterA(h, 2, info.data(), 0)) << GetLastError();
    // Read again from the spooler, so the check sees what the spooler kept and not the edited
    // buffer.
    info = Query(
        [&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(h, 2, p, n, need); });
    EXPECT_TRUE(reinterpret_cast<PRINTER_INFO_2A*>(info.data())->Attributes &
                PRINTER_ATTRIBUTE_ENABLE_BIDI);
    ClosePrinter(h);
}

TEST_F(SpoolTest, DeletingAPrinterWithAJobWaitsForTheJob) {
    SpoolerProcess spooler(machine);
    // No Device is attached to this port: the job here is meant to wait and be cancelled, not
    // printed.
    InstallTestPrinter("Test Printer", "LPT3:");
    HANDLE h;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, &all));
    // The pause keeps the job in the queue. With no job left, the deletion would have nothing to
    // wait for.
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    DOC_INFO_1A doc{const_cast<LPSTR>("queued"), nullptr, nullptr};
    DWORD job = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u);
    ASSERT_TRUE(EndDocPrinter(h));

    // A held printer with a job cannot be deleted; holding the job instead lets it wait.
    EXPECT_FALSE(DeletePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The job is paused before the printer resumes. In the other order the spooler could begin
    // printing it in between.
    ASSERT_TRUE(SetJobA(h, job, 0, nullptr, JOB_CONTROL_PAUSE));
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_RESUME));

    // Succeeds with a job still queued: the printer is marked for deletion and stays, and the open
    // handle can still read it.
    ASSERT_TRUE(DeletePrinter(h));
    auto info = Query(
        [&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(h, 2, p, n, need); });
    ASSERT_FALSE(info.empty());
    EXPECT_TRUE(reinterpret_cast<PRINTER_INFO_2A*>(info.data())->Status &
                PRINTER_STATUS_PENDING_DELETION);
    // A printer waiting to be deleted takes no new jobs, since they would keep it from ever going.
    EXPECT_EQ(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DELETED));
    // Waiting for its job, the printer cannot be held.
    EXPECT_FALSE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DELETED));

    // The job is paused and not printing, so the cancel removes it at once and the printer goes
    // with its last job. That is why the next open is checked without a wait.
    ASSERT_TRUE(SetJobA(h, job, 0, nullptr, JOB_CONTROL_CANCEL));
    HANDLE gone;
    // The old handle h is still open at this point; what has gone is the name, so opening it anew
    // fails.
    EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &gone, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    ClosePrinter(h);
}

TEST_F(SpoolTest, StateLivesInTheMachineRegistryAcrossRestarts) {
    const std::string printer_key =
        "System\\CurrentControlSet\\control\\Print\\Printers\\Test Printer";
    {
        // This scope ends the first spooler before the second one starts on the same machine
        // directory.
        SpoolerProcess spooler(machine);
        InstallTestPrinter("Test Printer", "LPT1:");
        // Another process reads what the spooler wrote.
        EXPECT_EQ(RegString(printer_key, "Port"), "LPT1:");
        EXPECT_EQ(RegString(printer_key, "Printer Driver"), "Test Driver");
        EXPECT_EQ(RegString("System\\CurrentControlSet\\control\\Print\\Monitors\\SPLTEST Monitor",
                            "Driver"),
                  "SPLTESTLM.DLL");
        // The line under the printer's name holds the driver file without its extension, a comma
        // and the port: TESTDRV.DRV on LPT1: gives TESTDRV,LPT1:.
        EXPECT_NE(
            ReadFile(machine.dir / "c" / "WINDOWS" / "WIN.INI").find("Test Printer=TESTDRV,LPT1:"),
            std::string::npos);
        // Asserted to be 0, so that the second half tests a restart after an orderly stop.
        ASSERT_EQ(spooler.Stop(), 0);
    }
    auto before = machine.Log();
    SpoolerProcess spooler(machine);
    // Attached just now, so the bytes it gets can come from the second spooler alone.
    Device device(machine, "LPT1");
    // The monitor is loaded at start, from the Monitors key.
    EXPECT_NE(machine.Log().find("init ", before.size()), std::string::npos);
    auto file = machine.dir / "job.bin";
    std::ofstream(file, std::ios::binary) << "after restart";
    // The printer is not installed again, so the tool can find "Test Printer" only if the new
    // spooler read it back from the registry.
    ASSERT_EQ(RunTool({"winsim", "print", machine.dir.string(), "Test Printer", file.string()},
                      machine.dir),
              0);
    EXPECT_TRUE(WaitFor([&] { return device.Bytes() == "after restart"; }));
}

TEST_F(SpoolTest, UninstallingRemovesDriverFilesAndMonitor) {
    SpoolerProcess spooler(machine);
    InstallTestPrinter("Test Printer", "LPT1:");
    // Puts a file at each name the test expects the uninstall to remove. Without real files the
    // absence checks below would pass whatever the spooler did.
    for (auto* f : {"TESTDRV.DRV", "TESTDRVA.DAT", "TESTDRVUI.DLL", "TESTDRV.HLP", "TESTDRV.INI"})
        std::ofstream(machine.SystemDir() / f) << f;
    HANDLE h;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, &all));
    // The printer goes first, because a driver that a printer still uses cannot be deleted.
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);

    // DPD_DELETE_UNUSED_FILES asks for the driver's files to be removed along with its
    // registration. The plain DeletePrinterDriverA call further down serves to show that the
    // driver is no longer known.
    ASSERT_TRUE(DeletePrinterDriverExA(nullptr, nullptr, const_cast<LPSTR>("Test Driver"),
                                       DPD_DELETE_UNUSED_FILES, 0));
    for (auto* f : {"TESTDRV.DRV", "TESTDRVA.DAT", "TESTDRVUI.DLL", "TESTDRV.HLP", "TESTDRV.INI"})
        EXPECT_FALSE(fs::exists(machine.SystemDir() / f)) << f;
    EXPECT_FALSE(
        RegString("System\\CurrentControlSet\\control\\Print\\Environments\\Windows "
                  "4.0\\Drivers\\Test Driver",
                  "Driver"));
    EXPECT_FALSE(DeletePrinterDriverA(nullptr, nullptr, const_cast<LPSTR>("Test Driver")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));

    // The monitor is removed after the printer and driver that referred to it.
    ASSERT_TRUE(DeleteMonitorA(nullptr, nullptr, const_cast<LPSTR>("SPLTEST Monitor")));
    EXPECT_FALSE(RegString("System\\CurrentControlSet\\control\\Print\\Monitors\\SPLTEST Monitor",
                           "Driver"));
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, const_cast<LPSTR>("SPLTEST Monitor")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
}

TEST(SpoolAccessTest, NonAdministratorIsRefusedAllAccess) {
    Machine machine("ADMIN");
    winsim::SetCurrentMachineDirForTesting(machine.dir);
    SpoolerProcess spooler(machine);
    // Installed while the machine's user is still an administrator; the same calls would be
    // refused after the change below.
    InstallTestPrinter("Test Printer", "LPT1:");
    // The same machine, now with a user who is no administrator.
    machine.config.admin = false;
    std::string error;
    ASSERT_TRUE(machine.config.Save(machine.dir, &error));
    // Set again after the save, so that the client calls that follow act for the user in the saved
    // configuration.
    winsim::SetCurrentMachineDirForTesting(machine.dir);

    HANDLE h = nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, &all));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Use access is still granted, which shows that the refusal above came from the rights asked
    // for and not from the printer.
    PRINTER_DEFAULTSA use{nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, &use));
    // The handle is valid but was opened for use, so the deletion is refused by its rights.
    EXPECT_FALSE(DeletePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(h);
    // Names the DLL of the monitor already installed, so the refusal is about the user and not
    // about a DLL that cannot be found.
    MONITOR_INFO_2A monitor{const_cast<LPSTR>("Other Monitor"), nullptr,
                            const_cast<LPSTR>("SPLTESTLM.DLL")};
    EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A job spooled through a file, as a program writes one with AddJobA and ScheduleJob.
class FileJobTest : public ::testing::TestWithParam<winsim::Edition> {
  protected:
    void SetUp() override { winsim::SetCurrentMachineDirForTesting(machine.dir); }
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam works in this
    // initializer.
    Machine machine{"FILEJOB", GetParam()};
};

TEST_P(FileJobTest, AddJobGivesAFileThatScheduleJobPrints) {
    SpoolerProcess spooler(machine);
    Device device(machine, "LPT1");
    InstallTestPrinter("Test Printer", "LPT1:");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, nullptr));
    // Runs the query just for its count and drops the returned entries.
    auto job_count = [&] {
        DWORD count = 0;
        Query([&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD got) { return EnumJobsA(h, 0, 100, 1, p, n, need, got); },
                       &count);
        return count;
    };

    // The size query, and a buffer one byte short, fail with the size and add no job.
    const std::string want_path = "C:\\WINDOWS\\SPOOL\\PRINTERS\\00001.SPL";
    // The answer is the struct followed by the path and its terminator. The path has 35
    // characters, so the size is sizeof(ADDJOB_INFO_1A) + 36.
    const DWORD want_size = static_cast<DWORD>(sizeof(ADDJOB_INFO_1A) + want_path.size() + 1);
    DWORD needed = 0;
    SetLastError(0);
    EXPECT_FALSE(AddJobA(h, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, want_size);
    std::vector<BYTE> buffer(want_size - 1);
    // Reset so that the size checked below comes from this call and not from the one before.
    needed = 0;
    EXPECT_FALSE(AddJobA(h, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, want_size);
    // The buffer is still one byte short, yet the error is about the level, so the level is judged
    // before the size.
    EXPECT_FALSE(AddJobA(h, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    EXPECT_EQ(job_count(), 0u);

    // Exactly the reported size must be enough; asking for more than needed would fail here.
    buffer.resize(want_size);
    ASSERT_TRUE(AddJobA(h, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) << GetLastError();
    EXPECT_EQ(needed, want_size);
    auto* info = reinterpret_cast<ADDJOB_INFO_1A*>(buffer.data());
    // Id 1, and 00001 in the path, also show that the three failed calls used up no job id.
    ASSERT_EQ(info->JobId, 1u);
    ASSERT_EQ(std::string(info->Path), want_path);
    const DWORD job = info->JobId;
    auto status = [&]() -> DWORD {
        auto b = Query([&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) { return GetJobA(h, job, 1, p, n, need); });
        return b.empty() ? 0xFFFFFFFF : reinterpret_cast<JOB_INFO_1A*>(b.data())->Status;
    };
    EXPECT_EQ(status(), static_cast<DWORD>(JOB_STATUS_SPOOLING));

    // The program writes the job into the file itself.
    std::string data;
    // The same idea with 512-byte blocks: byte 512 is 6656 + 1, which is 1 modulo 256 where byte 0
    // is 0, so blocks out of place do not compare equal.
    for (int i = 0; i < 70000; ++i) data.push_back(static_cast<char>(i * 13 + (i >> 9)));
    // Path lies on the machine's drive C, so it is opened through CreateFileA; a std::ofstream
    // would take it for a file name of the host.
    HANDLE file = CreateFileA(info->Path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    // Opened with share mode 0, the file is closed to other openers until this handle goes, so it
    // is closed before the job is scheduled.
    CloseHandle(file);
    EXPECT_EQ(status(), static_cast<DWORD>(JOB_STATUS_SPOOLING)) << "not printed before ScheduleJob";

    // Only the handle that added the job schedules it, and only a job AddJobA made.
    HANDLE other = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &other, nullptr));
    // A refused ScheduleJob call and its error. The cases below are the right job on another
    // handle, an unknown id on the right handle, and no handle at all.
    struct Refusal {
        HANDLE handle;
        DWORD job;
        DWORD error;
    } refusals[] = {
        {other, job, ERROR_SPL_NO_ADDJOB},
        {h, 999, ERROR_INVALID_PARAMETER},
        {nullptr, job, ERROR_INVALID_HANDLE},
    };
    for (const auto& r : refusals) {
        // Cleared in each round, so that a code left by the previous case cannot pass for this
        // one.
        SetLastError(0);
        EXPECT_FALSE(ScheduleJob(r.handle, r.job));
        EXPECT_EQ(GetLastError(), r.error) << r.job;
    }
    ClosePrinter(other);

    // The refusals above must have left the job as it was, for it still has to be accepted here.
    ASSERT_TRUE(ScheduleJob(h, job)) << GetLastError();
    ASSERT_TRUE(WaitFor([&] { return device.Size() >= data.size(); }));
    EXPECT_EQ(device.Bytes(), data);
    EXPECT_TRUE(WaitFor([&] { return status() == 0xFFFFFFFF; })) << "the printed job goes";
    SetLastError(0);
    EXPECT_FALSE(ScheduleJob(h, job)) << "a job is scheduled once";

    // A job begun with StartDocPrinterA is not one to schedule.
    DOC_INFO_1A doc{const_cast<LPSTR>("direct"), nullptr, nullptr};
    DWORD direct = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_GT(direct, 0u);
    SetLastError(0);
    EXPECT_FALSE(ScheduleJob(h, direct));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_ADDJOB));
    // Ends the direct document without printing it, so it is not left open when the handle closes.
    EXPECT_TRUE(AbortPrinter(h));
    ClosePrinter(h);
}

// Runs the test on a 9x and an NT edition, which must give the same path and sizes. The lambda
// supplies the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Editions, FileJobTest, ::testing::Values(winsim::Edition::Win98, winsim::Edition::XP),
                         [](const auto& info) { return info.param == winsim::Edition::XP ? "XP" : "98"; });

}  // namespace
