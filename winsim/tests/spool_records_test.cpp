// What the Get and Enum calls hand out: every size query fails with ERROR_INSUFFICIENT_BUFFER
// and the size needed, a buffer one byte short fails the same way, and the call with that
// size succeeds; the records match what was installed.
#include "spool_fixture.h"

using namespace spooltest;

namespace {

using SizedCall = std::function<BOOL(LPBYTE, DWORD, LPDWORD)>;

// Gives calls of different shapes one form, so a single loop can test them all. make receives the
// printer handle and returns a call that takes just a buffer, its size and the place for the size
// needed; job ids, levels and counts stay hidden inside.
struct SizeCase {
    const char* name;
    std::function<SizedCall(HANDLE printer)> make;
};

// Each test starts with a running spooler, one paused printer and one queued job without data. The
// tests rely on exactly this state when they check counts, status and job position.
class SpoolRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        winsim::SetCurrentMachineDirForTesting(machine.dir);
        // Created here and not as a plain member, so that the process starts only after the
        // current machine has been set.
        spooler = std::make_unique<SpoolerProcess>(machine);
        InstallTestPrinter("Test Printer", "LPT1:");
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &printer, nullptr));
        // A job that stays queued, so the job calls have something to give.
        ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
        DOC_INFO_1A doc{const_cast<LPSTR>("queued document"), nullptr, nullptr};
        // StartDocPrinterA returns the job's id, with 0 meaning failure. The id is kept for the
        // GetJob cases and for the comparison with the listed record.
        job = StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&doc));
        ASSERT_NE(job, 0u);
        // Ending the document leaves the job in the queue but no document open on the handle.
        // BadArgumentsFailCleanly depends on that for its WritePrinter check.
        ASSERT_TRUE(EndDocPrinter(printer));
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, so the handle may still be null.
        // It is closed here while the spooler is alive, as the members are destroyed later.
        if (printer) ClosePrinter(printer);
    }
    Machine machine{"ALPHA"};
    // Declared after machine, so it is destroyed first and the spooler goes before the machine it
    // runs on.
    std::unique_ptr<SpoolerProcess> spooler;
    HANDLE printer = nullptr;
    DWORD job = 0;
};

// Flags and level are captured by value because the returned call is used after this function has
// ended. The count is required by EnumPrintersA but dropped, since the size cases look only at
// sizes and results.
SizedCall ListPrinters(DWORD flags, DWORD level) {
    return [=](LPBYTE b, DWORD n, LPDWORD need) {
        DWORD count;
        return EnumPrintersA(flags, nullptr, level, b, n, need, &count);
    };
}

TEST_F(SpoolRecordsTest, EverySizeQueryGivesTheSizeThatWorks) {
    // A lambda cannot capture a member by name, so the id is copied into a local that the GetJob
    // cases can take by value.
    DWORD job_id = job;
    // The levels that only NT editions know (printers 4, drivers 6) are in
    // spool_editions_test.cpp; this machine is a Windows 98 one.
    const SizeCase cases[] = {
        {"EnumPrinters 1", [](HANDLE) { return ListPrinters(PRINTER_ENUM_LOCAL, 1); }},
        {"EnumPrinters 2",
         [](HANDLE) { return ListPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, 2); }},
        {"EnumPrinters 5", [](HANDLE) { return ListPrinters(PRINTER_ENUM_LOCAL, 5); }},
        {"GetPrinter 1",
         [](HANDLE h) {
             // The handle is copied into the inner lambda, because make's parameter is gone by the
             // time the loop uses the call.
             return SizedCall(
                 [h](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterA(h, 1, b, n, need); });
         }},
        {"GetPrinter 2",
         [](HANDLE h) {
             return SizedCall(
                 [h](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterA(h, 2, b, n, need); });
         }},
        {"GetPrinter 5",
         [](HANDLE h) {
             return SizedCall(
                 [h](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterA(h, 5, b, n, need); });
         }},
        {"EnumJobs 1",
         [](HANDLE h) {
             return SizedCall([h](LPBYTE b, DWORD n, LPDWORD need) {
                 DWORD c;
                 // Asks for up to 9 jobs from position 0, which covers the single job that SetUp
                 // queued.
                 return EnumJobsA(h, 0, 9, 1, b, n, need, &c);
             });
         }},
        {"EnumJobs 2",
         [](HANDLE h) {
             return SizedCall([h](LPBYTE b, DWORD n, LPDWORD need) {
                 DWORD c;
                 return EnumJobsA(h, 0, 9, 2, b, n, need, &c);
             });
         }},
        {"GetJob 1",
         [job_id](HANDLE h) {
             // The id passes by value through both lambdas. It has to name a job that is still
             // queued, which the paused printer ensures.
             return SizedCall([h, job_id](LPBYTE b, DWORD n, LPDWORD need) {
                 return GetJobA(h, job_id, 1, b, n, need);
             });
         }},
        {"GetJob 2",
         [job_id](HANDLE h) {
             return SizedCall([h, job_id](LPBYTE b, DWORD n, LPDWORD need) {
                 return GetJobA(h, job_id, 2, b, n, need);
             });
         }},
        {"EnumPorts 1",
         [](HANDLE) {
             return SizedCall([](LPBYTE b, DWORD n, LPDWORD need) {
                 DWORD c;
                 return EnumPortsA(nullptr, 1, b, n, need, &c);
             });
         }},
        {"EnumPorts 2",
         [](HANDLE) {
             return SizedCall([](LPBYTE b, DWORD n, LPDWORD need) {
                 DWORD c;
                 return EnumPortsA(nullptr, 2, b, n, need, &c);
             });
         }},
        {"EnumMonitors 2",
         [](HANDLE) {
             return SizedCall([](LPBYTE b, DWORD n, LPDWORD need) {
                 DWORD c;
                 return EnumMonitorsA(nullptr, 2, b, n, need, &c);
             });
         }},
        {"GetPrinterDriver 2",
         [](HANDLE h) {
             return SizedCall([h](LPBYTE b, DWORD n, LPDWORD need) {
                 // A null environment means the caller's own, and the printer handle decides which
                 // driver is described.
                 return GetPrinterDriverA(h, nullptr, 2, b, n, need);
             });
         }},
        {"GetPrinterDriver 3",
         [](HANDLE h) {
             return SizedCall([h](LPBYTE b, DWORD n, LPDWORD need) {
                 return GetPrinterDriverA(h, nullptr, 3, b, n, need);
             });
         }},
        {"EnumPrinterDrivers 2",
         [](HANDLE) {
             return SizedCall([](LPBYTE b, DWORD n, LPDWORD need) {
                 DWORD c;
                 return EnumPrinterDriversA(nullptr, nullptr, 2, b, n, need, &c);
             });
         }},
        {"EnumPrinterDrivers 3",
         [](HANDLE) {
             return SizedCall([](LPBYTE b, DWORD n, LPDWORD need) {
                 DWORD c;
                 return EnumPrinterDriversA(nullptr, nullptr, 3, b, n, need, &c);
             });
         }},
        {"GetPrinterDriverDirectory",
         [](HANDLE) {
             return SizedCall([](LPBYTE b, DWORD n, LPDWORD need) {
                 // This call gives one path string instead of records, yet it follows the same
                 // size convention and so fits the loop.
                 return GetPrinterDriverDirectoryA(nullptr, nullptr, 1, b, n, need);
             });
         }},
        {"GetDefaultPrinter",
         [](HANDLE) {
             // GetDefaultPrinterA has one size argument for both directions, so the buffer size is
             // put into it before the call and the size needed comes back in it. The terminator
             // counts: "Test Printer" has 12 characters and needs 13, so a size of 12 must fail
             // and report 13.
             return SizedCall([](LPBYTE b, DWORD n, LPDWORD need) {
                 *need = n;
                 return GetDefaultPrinterA(reinterpret_cast<LPSTR>(b), need);
             });
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = c.make(printer);
        DWORD needed = 0;
        // Clears the error left by the previous case, which ends on the same code that is expected
        // next from the size query.
        SetLastError(0);
        EXPECT_FALSE(call(nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // Stops the test on zero, because needed - 1 would then wrap to 0xFFFFFFFF and claim a
        // huge size for an empty buffer.
        ASSERT_GT(needed, 0u);
        std::vector<uint8_t> buffer(needed);
        DWORD short_needed = 0;
        // The buffer really holds needed bytes and only the size passed is one less, so the call
        // is judged by what it is told.
        EXPECT_FALSE(call(buffer.data(), needed - 1, &short_needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // A call that falls short has to report the whole size again, not the one byte that is
        // missing.
        EXPECT_EQ(short_needed, needed);
        DWORD again = 0;
        EXPECT_TRUE(call(buffer.data(), needed, &again)) << GetLastError();
    }
}

TEST_F(SpoolRecordsTest, RecordsMatchWhatWasInstalled) {
    DWORD count = 0;
    auto printers = Query(
        [](LPBYTE p, DWORD n, LPDWORD need, LPDWORD ret) {
            return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, p, n, need, ret);
        },
        &count);
    ASSERT_EQ(count, 1u);
    // The record sits at the start of the buffer and its strings are reached through pointers, so
    // printers must outlive every use of p.
    auto* p = reinterpret_cast<PRINTER_INFO_2A*>(printers.data());
    EXPECT_EQ(p->pServerName, nullptr);
    EXPECT_STREQ(p->pPrinterName, "Test Printer");
    EXPECT_STREQ(p->pPortName, "LPT1:");
    EXPECT_STREQ(p->pDriverName, "Test Driver");
    EXPECT_STREQ(p->pDatatype, "RAW");
    // An exact comparison, so an extra attribute such as shared would fail it too. The default
    // attribute also explains why the GetDefaultPrinter size case has a name to return.
    EXPECT_EQ(p->Attributes,
              PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DEFAULT);
    EXPECT_EQ(p->Status, static_cast<DWORD>(PRINTER_STATUS_PAUSED));
    // The empty job from SetUp counts, although nothing was written to it.
    EXPECT_EQ(p->cJobs, 1u);

    auto driver = Query([&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) {
        return GetPrinterDriverA(printer, nullptr, 3, b, n, need);
    });
    ASSERT_FALSE(driver.empty());
    auto* d = reinterpret_cast<DRIVER_INFO_3A*>(driver.data());
    // The high byte is the major version and the low byte the minor, so 0x400 is 4.0, in line with
    // the environment name checked below.
    EXPECT_EQ(d->cVersion, 0x400u);
    EXPECT_STREQ(d->pName, "Test Driver");
    EXPECT_STREQ(d->pEnvironment, "Windows 4.0");
    EXPECT_STREQ(d->pDriverPath, "C:\\WINDOWS\\SYSTEM\\TESTDRV.DRV");
    EXPECT_STREQ(d->pDataFile, "C:\\WINDOWS\\SYSTEM\\TESTDRVA.DAT");
    EXPECT_STREQ(d->pMonitorName, "SPLTEST Monitor");
    std::vector<std::string> dependent;
    // The names lie one after another, each with its own terminator, and an empty string ends the
    // list. The first path is 29 characters long, so f moves on by 30 to the second, and after
    // that one it meets the final zero byte.
    for (const char* f = d->pDependentFiles; *f; f += std::strlen(f) + 1) dependent.emplace_back(f);
    EXPECT_EQ(dependent, (std::vector<std::string>{"C:\\WINDOWS\\SYSTEM\\TESTDRV.HLP",
                                                   "C:\\WINDOWS\\SYSTEM\\TESTDRV.INI"}));

    auto drivers =
        Query([](LPBYTE b, DWORD n, LPDWORD need,
                 LPDWORD ret) { return EnumPrinterDriversA(nullptr, nullptr, 3, b, n, need, ret); },
              &count);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(reinterpret_cast<DRIVER_INFO_3A*>(drivers.data())->pName, "Test Driver");

    auto ports = Query([](LPBYTE b, DWORD n, LPDWORD need,
                          LPDWORD ret) { return EnumPortsA(nullptr, 2, b, n, need, ret); },
                       &count);
    auto* port = reinterpret_cast<PORT_INFO_2A*>(ports.data());
    bool lpt1 = false;
    // LPT1: is searched for by name, so the order of the ports does not matter. The flag stays
    // false both when the port is missing and when another monitor owns it.
    for (DWORD i = 0; i < count; ++i)
        if (std::string(port[i].pPortName) == "LPT1:")
            lpt1 = std::string(port[i].pMonitorName) == "Local Port";
    EXPECT_TRUE(lpt1);

    auto monitors = Query([](LPBYTE b, DWORD n, LPDWORD need,
                             LPDWORD ret) { return EnumMonitorsA(nullptr, 2, b, n, need, ret); },
                          &count);
    // Stops before m[1] is read if fewer than two monitors came back. The checks below also fix
    // their order, with the system's port monitor first.
    ASSERT_EQ(count, 2u);
    auto* m = reinterpret_cast<MONITOR_INFO_2A*>(monitors.data());
    EXPECT_STREQ(m[0].pName, "Local Port");
    EXPECT_STREQ(m[1].pName, "SPLTEST Monitor");
    EXPECT_STREQ(m[1].pDLLName, "SPLTESTLM.DLL");

    auto jobs = Query([&](LPBYTE b, DWORD n, LPDWORD need,
                          LPDWORD ret) { return EnumJobsA(printer, 0, 9, 1, b, n, need, ret); },
                      &count);
    ASSERT_EQ(count, 1u);
    auto* j = reinterpret_cast<JOB_INFO_1A*>(jobs.data());
    EXPECT_EQ(j->JobId, job);
    EXPECT_STREQ(j->pDocument, "queued document");
    EXPECT_STREQ(j->pMachineName, "ALPHA");
    // Positions in the queue count from 1, unlike the first-job argument of EnumJobsA, which
    // counts from 0.
    EXPECT_EQ(j->Position, 1u);

    // A driver in use stays; a monitor its driver names stays.
    EXPECT_FALSE(DeletePrinterDriverA(nullptr, nullptr, const_cast<LPSTR>("Test Driver")));
    // Test Printer still uses this driver. The deletions come last in the test because one that
    // succeeded would change the records compared above.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, const_cast<LPSTR>("SPLTEST Monitor")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));
}

TEST_F(SpoolRecordsTest, AMonitorThatCannotServeIsRefused) {
    // The two cases fail at different stages: the first library cannot be found at all, while the
    // second is there but does not offer what a monitor must.
    struct Case {
        const char* dll;
        DWORD error;
    } cases[] = {
        {"MISSING.DLL", ERROR_MOD_NOT_FOUND},
        // A library of the build that is no monitor: the driver.
        {"NOTAMON.DLL", ERROR_INVALID_PRINT_MONITOR},
    };
    // The copy gets a name of its own in the system directory, so the failure comes from what the
    // library contains and not from a missing file.
    fs::copy_file(BinDir() / "ZQR4WDRV.DRV", machine.SystemDir() / "NOTAMON.DLL");
    for (auto& c : cases) {
        SCOPED_TRACE(c.dll);
        MONITOR_INFO_2A monitor{const_cast<LPSTR>("Broken Monitor"), nullptr,
                                const_cast<LPSTR>(c.dll)};
        EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
        EXPECT_EQ(GetLastError(), c.error);
    }
    DWORD count = 0;
    Query([](LPBYTE b, DWORD n, LPDWORD need,
             LPDWORD ret) { return EnumMonitorsA(nullptr, 1, b, n, need, ret); },
          &count);
    // Still Local Port and SPLTEST Monitor: a refused monitor must not leave an entry behind.
    EXPECT_EQ(count, 2u);
}

TEST_F(SpoolRecordsTest, BadArgumentsFailCleanly) {
    DWORD needed = 0, count = 0;
    // With no buffer, a known level would give ERROR_INSUFFICIENT_BUFFER, so this result shows
    // that the level is checked before the size.
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 3, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    EXPECT_FALSE(GetJobA(printer, 9999, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The value was never handed out as a handle, so it has to be recognised as unknown and not
    // followed as a pointer.
    EXPECT_FALSE(GetPrinterA(reinterpret_cast<HANDLE>(0x1234), 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE h;
    EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>("No Such Printer"), &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    DWORD written;
    // The handle itself is valid, but SetUp has already ended its document, so there is no job to
    // take the byte.
    EXPECT_FALSE(WritePrinter(printer, const_cast<char*>("x"), 1, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
}

}  // namespace
