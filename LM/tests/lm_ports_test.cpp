// Ports of the language monitor: which go straight to their own monitor, open and close,
// documents, printer data queries, and the status manager's job and printer callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lm_fakes.h"

using namespace lmtest;

namespace {

// Harnesses local to a test body are destroyed before TearDown runs, so a record still in
// g_Lm.pPorts or an allocation still alive at that point was left behind by the monitor.
class PortTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetSystem(); }
    void TearDown() override {
        EXPECT_EQ(g_Lm.pPorts, nullptr);
        EXPECT_EQ(System().liveAllocations, 0);
    }
};

}  // namespace

// Three shapes pass: two leading backslashes with a non-empty server and share and no further
// part, names starting with capital TS as in TS001, and names starting with CLIENT in any case.
// The scan has to step over double-byte characters. In bytes, 5C 5C 95 5C followed by SHARE has no
// separator, since 95 5C is one character. With one more 5C the server is that character and SHARE
// is the share.
TEST(PortNames, PassThroughTable) {
    struct Case {
        const char* name;
        bool passThrough;
    } cases[] = {
        {"\\\\SERVER\\SHARE", true},
        {"\\\\S\\P", true},
        {"\\\\SERVER\\SHARE\\MORE", false},
        {"\\\\\\SHARE", false},   // empty server
        {"\\\\SERVER\\", false},  // empty share
        {"\\\\SERVER", false},
        {"\\SERVER\\SHARE", false},
        {"TS001", true},
        {"ts001", false},  // capital letters only
        {"Ts001", false},
        {"CLIENT", true},
        {"client:", true},
        {"ClIeNt_1", true},
        {"CLIEN", false},
        {"LPT1:", false},
        {"USB001", false},
        {"\\\\\x95\\SHARE", false},   // that backslash is the trail byte of a double-byte character
        {"\\\\\x95\\\\SHARE", true},  // server: one double-byte character
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LmIsPassThroughPortName(c.name) != 0, c.passThrough) << c.name;
}

// The byte after the lead byte 0x81 is skipped whatever it is, so in the last case the first comma
// counts as half of a character and the cut falls on the second. A name that starts with a comma
// gives an empty string, not null.
TEST(PortNames, CutAtTheFirstCommaOutsideDoubleByteCharacters) {
    struct Case {
        const char* given;
        const char* cut;
    } cases[] = {{"LPT1:,extra", "LPT1:"}, {"LPT1:", "LPT1:"}, {",x", ""}, {"\x81,A,B", "\x81,A"}};
    for (const Case& c : cases) {
        LPSTR cut = LmCopyPortName(c.given);
        EXPECT_STREQ(cut, c.cut) << c.given;
        // The cut name is an allocation of its own that the caller has to give back with LmFree.
        LmFree(cut);
    }
}

// The prefix matches in any case and must be followed directly by a colon. Everything after that
// first colon is the printer name, so a name may hold colons itself: "getstatus:P:Q" gives "P:Q".
// Other input, null included, gives null.
TEST(PortNames, GetStatusQuery) {
    EXPECT_STREQ(LmGetStatusPrinterName("GetStatus:Printer A"), "Printer A");
    EXPECT_STREQ(LmGetStatusPrinterName("getstatus:P:Q"), "P:Q");
    EXPECT_EQ(LmGetStatusPrinterName("GetStatus"), nullptr);
    EXPECT_EQ(LmGetStatusPrinterName("GetStatusX:P"), nullptr);
    EXPECT_EQ(LmGetStatusPrinterName(nullptr), nullptr);
}

TEST_F(PortTest, OrdinaryPortOpensThroughThePortManagerAndTheStatusManager) {
    {
        PortHarness h("LPT1:,extra", false);
        ASSERT_NE(h.port, nullptr);
        EXPECT_STREQ(h.Record()->pPortName, "LPT1:");
        // The port manager gets the name as the spooler gave it, while the record and the status
        // manager get the part before the comma.
        EXPECT_EQ(h.side.log,
                  (std::vector<std::string>{"pm-open LPT1:,extra", "sm-open Kavro QLM4820 LPT1:"}));
        EXPECT_EQ(h.Record()->pEntry, &h.side.entry);

        HANDLE second = nullptr;
        char name[] = "lpt1:";
        char printer[] = "Other";
        // The open record is found although the case differs and another printer is named, so a
        // port has one record at a time and the second open fails as busy.
        EXPECT_FALSE(LmOpenPortEx(name, printer, &second, &h.side.ownMonitor));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    }
}

// Opening goes to the port manager first and then to the status manager. If the first fails,
// nothing else is called. If the second fails, the port manager's port is already open and has to
// be closed again, hence the "pm-close" at the end of the second log.
TEST_F(PortTest, FailedOpenLeavesNoRecordAndNoPortManagerPort) {
    struct Case {
        bool failPm, failSm;
        std::vector<std::string> log;
    } cases[] = {
        {true, false, {"pm-open LPT1:"}},
        {false, true, {"pm-open LPT1:", "sm-open Kavro QLM4820 LPT1:", "pm-close"}},
    };
    for (const Case& c : cases) {
        FakeSpoolerSide side;
        side.failPmOpen = c.failPm;
        side.failSmOpen = c.failSm;
        HANDLE h = nullptr;
        char name[] = "LPT1:", printer[] = "Kavro QLM4820";
        EXPECT_FALSE(LmOpenPortEx(name, printer, &h, &side.ownMonitor));
        EXPECT_EQ(side.log, c.log);
        EXPECT_EQ(g_Lm.pPorts, nullptr);
    }
}

// The number 12 is the job id of the document the harness starts and comes back in "own-start 12".
// The three bytes are handed on unparsed.
TEST_F(PortTest, PassThroughPortGoesStraightToItsOwnMonitor) {
    PortHarness h("\\\\SERVER\\SHARE", true, 12);
    ASSERT_NE(h.port, nullptr);
    EXPECT_TRUE(h.Write({1, 2, 3}));
    EXPECT_TRUE(h.EndDoc());
    LmClosePort(h.port);
    // The handle is dead after LmClosePort, so the harness must not keep it.
    h.port = nullptr;
    EXPECT_EQ(h.side.log, (std::vector<std::string>{"own-open \\\\SERVER\\SHARE", "own-start 12",
                                                    "own-write 3", "own-end", "own-close"}));
    // The extension monitor has no part in a pass-through port, not even at the start or end of a
    // document.
    EXPECT_TRUE(h.Emon().log.empty());
}

// The harness starts its document as job 7. The refused start for job 8 must not touch the record:
// the job id stays 7 and the header already parsed still counts. Once the first document has
// ended, the same start succeeds.
TEST_F(PortTest, SecondStartDocFailsBusyAndLeavesTheFirstDocument) {
    PortHarness h;
    char printer[] = "Kavro QLM4820";
    ASSERT_TRUE(h.Write(JobHeader(1, 0, 0)));
    EXPECT_FALSE(LmStartDocPort(h.port, printer, 8, 1, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    EXPECT_EQ(h.Record()->JobId, 7u);
    EXPECT_TRUE(h.Record()->dwFlags & LMP_JOB_HEADER);
    EXPECT_TRUE(h.EndDoc());
    EXPECT_TRUE(LmStartDocPort(h.port, printer, 8, 1, nullptr));
    EXPECT_TRUE(h.EndDoc());
}

// The port was opened for the harness's printer name. The name given at document start wins, both
// in the record and in what the extension monitor is told.
TEST_F(PortTest, StartDocForAnotherPrinterNameReplacesIt) {
    PortHarness h("LPT1:", false);
    char other[] = "Renamed";
    ASSERT_TRUE(LmStartDocPort(h.port, other, 3, 1, nullptr));
    EXPECT_STREQ(h.Record()->pPrinterName, "Renamed");
    EXPECT_EQ(h.Emon().log.back(), "start-doc Renamed 3");
    EXPECT_TRUE(h.EndDoc());
}

// Starting a document asks the status manager, then calls the extension monitor's start-document
// slot, then allocates the packet buffer. Each case breaks one of these steps and then starts
// again on the same record, which would fail as busy if the flags had stayed set.
TEST_F(PortTest, FailedStartsClearTheOpenDocument) {
    struct Case {
        const char* name;
        bool failSm, failStartSlot, failBuffer;
    } cases[] = {{"status manager", true, false, false},
                 {"start-document slot", false, true, false},
                 {"packet buffer", false, false, true}};
    for (const Case& c : cases) {
        PortHarness h("LPT1:", false);
        // The switches are set after the harness has opened the port, so they hit the document
        // start and not the open.
        h.side.failSmOpen = c.failSm;
        h.Emon().failStartDoc = c.failStartSlot;
        // Allocations of this one size fail and others go through, which singles out the packet
        // buffer.
        if (c.failBuffer) System().failAllocOfSize = LM_PACKET_BUFFER_SIZE;
        char printer[] = "Kavro QLM4820";
        EXPECT_FALSE(LmStartDocPort(h.port, printer, 3, 1, nullptr)) << c.name;
        EXPECT_EQ(h.Record()->dwFlags & (LMP_DOC_OPEN | LMP_DOC_STARTED), 0u) << c.name;
        // By the time the buffer fails, the extension monitor has already started its document, so
        // the start must be undone with an end-document call.
        if (c.failBuffer) {
            EXPECT_EQ(h.Emon().log.back(), "end-doc") << c.name;
        }
        System().failAllocOfSize = 0;
        h.side.failSmOpen = false;
        h.Emon().failStartDoc = false;
        EXPECT_TRUE(LmStartDocPort(h.port, printer, 4, 1, nullptr)) << c.name;
        EXPECT_TRUE(h.EndDoc());
    }
}

// A failed end-document slot is reported but does not leave the port busy: a printer removal
// that waits for the document to end comes back.
TEST_F(PortTest, FailedEndDocumentSlotStillEndsTheDocument) {
    // The job counts as live although its end packet has been read: the live flag goes at the end
    // of the document, not at the end of the job.
    PortHarness h;
    ASSERT_TRUE(h.Write(Job(1, 1, 0, 0)));
    EXPECT_TRUE(h.Record()->dwFlags & LMP_JOB_LIVE);
    h.Emon().failEndDoc = true;
    EXPECT_FALSE(h.EndDoc());
    EXPECT_EQ(h.Record()->dwFlags & (LMP_DOC_OPEN | LMP_DOC_STARTED | LMP_JOB_LIVE), 0u);
    EXPECT_EQ(h.side.entry.hPrinter, nullptr);
    char printer[] = "Kavro QLM4820";
    EXPECT_TRUE(ZOLMON_DeletePrinter(printer));
    // No sleep means that the removal found no open document and did not have to wait.
    EXPECT_EQ(System().sleeps, 0);
    EXPECT_EQ(h.Record()->pEntry, nullptr);
}

TEST_F(PortTest, ReadPortNeedsAStartedDocument) {
    PortHarness h("LPT1:", false);
    BYTE buffer[8];
    // The count starts at 5 so that the 0 afterwards proves LmReadPort writes it even when it
    // refuses.
    DWORD read = 5;
    EXPECT_FALSE(LmReadPort(h.port, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u);
    char printer[] = "Kavro QLM4820";
    ASSERT_TRUE(LmStartDocPort(h.port, printer, 3, 1, nullptr));
    EXPECT_TRUE(LmReadPort(h.port, buffer, sizeof buffer, &read));
    EXPECT_EQ(h.Emon().log.back(), "read");
    EXPECT_TRUE(h.EndDoc());
}

// The returned count starts at 99, so an expected 99 means the query left it alone. The code page
// is a DWORD: 3 bytes of room fail, but the count still reports the 4 that are needed. A control
// id other than 0 goes to the extension monitor, whatever the value name. Without a port entry, a
// GetStatus query still works, even with no document, and the other queries fail.
TEST_F(PortTest, PrinterDataQueries) {
    struct Case {
        const char* name;
        bool withEntry, docStarted;
        DWORD control;
        const char* value;
        DWORD cbOut;
        bool ok;
        DWORD error;
        DWORD returned;
        const char* lastCall;
    } cases[] = {
        {"code page", true, true, 0, "AnsiCodePage", 4, true, 0, 4, nullptr},
        {"code page, any case", true, true, 0, "ansicodepage", 8, true, 0, 4, nullptr},
        {"code page, 3 bytes", true, true, 0, "AnsiCodePage", 3, false, ERROR_INVALID_PARAMETER, 4,
         nullptr},
        {"get status", true, true, 0, "GetStatus:Kavro QLM4820", 0, true, 0, 99,
         "sm-open Kavro QLM4820 LPT1:"},
        {"get status without colon", true, true, 0, "GetStatus", 0, false, ERROR_INVALID_PARAMETER,
         99, nullptr},
        {"other value", true, true, 0, "Other", 0, false, ERROR_INVALID_PARAMETER, 99, nullptr},
        {"control id", true, true, 0x40A, "x", 4, true, 0, 99, nullptr},
        {"no document", true, false, 0, "AnsiCodePage", 4, false, ERROR_INVALID_FUNCTION, 99,
         nullptr},
        {"no entry, get status", false, false, 0, "GetStatus:P2", 0, true, 0, 99,
         "sm-open P2 LPT1:"},
        {"no entry, other", false, false, 0, "AnsiCodePage", 4, false, ERROR_INVALID_PARAMETER, 99,
         nullptr},
        {"no entry, no name", false, false, 0, nullptr, 4, false, ERROR_INVALID_PARAMETER, 99,
         nullptr},
    };
    for (const Case& c : cases) {
        PortHarness h("LPT1:", c.docStarted);
        if (!c.withEntry) h.Record()->pEntry = nullptr;
        // Opening the port has already logged an "sm-open" line with the same text as one of the
        // expected calls. Unless the log has grown since this point, that old line would pass for
        // the query's own.
        size_t logBefore = h.side.log.size();
        char out[8] = {};
        DWORD returned = 99;
        // A stale error from an earlier case could otherwise pass for the expected one.
        SetLastError(0);
        BOOL ok = LmGetPrinterDataFromPort(h.port, c.control, const_cast<LPSTR>(c.value), nullptr,
                                           0, out, c.cbOut, &returned);
        EXPECT_EQ(ok != 0, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
        EXPECT_EQ(returned, c.returned) << c.name;
        // A successful query that returns 4 bytes is a code page query, and 932 is the Japanese
        // ANSI code page.
        if (c.ok && c.returned == 4) {
            EXPECT_EQ(*reinterpret_cast<DWORD*>(out), 932u) << c.name;
        }
        if (c.lastCall) {
            ASSERT_GT(h.side.log.size(), logBefore) << c.name;
            EXPECT_EQ(h.side.log.back(), c.lastCall) << c.name;
        }
        if (c.control) {
            EXPECT_EQ(h.Emon().log.back(), "get-data 0x40a") << c.name;
        }
        if (c.docStarted) h.EndDoc();
    }
}

TEST_F(PortTest, ClosePortTellsTheStatusManagerAndClosesThePortManagerPort) {
    PortHarness h;
    // A collated, reversed job is spooled to files, so closing the port has files to remove as
    // well as a document to end.
    ASSERT_TRUE(h.Write(Job(1, 2, 1, 0x20)));
    LmClosePort(h.port);  // without EndDocPort: everything of the port goes with it
    h.port = nullptr;
    // The status manager is told first and the port manager's port is closed last. Earlier log
    // lines don't matter here.
    EXPECT_EQ(std::vector<std::string>(h.side.log.end() - 2, h.side.log.end()),
              (std::vector<std::string>{"sm-close LPT1:", "pm-close"}));
    EXPECT_TRUE(System().files.empty());
}

// ---------------------------------------------------------------- the status manager's callbacks

TEST_F(PortTest, DeleteJobCancelsTheJobInTheSpooler) {
    PortHarness h;
    ASSERT_TRUE(h.Write(Job(1, 1, 0, 0)));
    EXPECT_FALSE(ZOLMON_DeleteJob(99));
    EXPECT_TRUE(ZOLMON_DeleteJob(7));
    EXPECT_EQ(h.Record()->dwFlags & LMP_JOB_LIVE, 0u);
    EXPECT_EQ(System().cancels, (std::vector<std::string>{"Kavro QLM4820 7"}));
    h.Record()->pEntry = nullptr;
    EXPECT_FALSE(ZOLMON_DeleteJob(7));  // without a port entry
    // The entry is put back so that the document ends on a complete record.
    h.Record()->pEntry = &h.side.entry;
    EXPECT_TRUE(h.EndDoc());
}

// The printer name matches in any case. The removal cancels the live job at once but must not drop
// the port entry while a document is open, so it runs on its own thread here and this thread ends
// the document.
TEST_F(PortTest, DeletePrinterCancelsLiveJobsAndWaitsForTheDocumentEnd) {
    PortHarness h;
    ASSERT_TRUE(h.Write(Concat({JobHeader(1, 0, 0), PageStart()})));
    ASSERT_TRUE(h.Record()->dwFlags & LMP_JOB_LIVE);
    // Both threads use the flag, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread remover([&] {
        char printer[] = "kavro qlm4820";
        ZOLMON_DeletePrinter(printer);
        done = true;
    });
    // The remover waits in 100 ms steps while the document is open, without the lock.
    while (System().sleeps == 0) std::this_thread::yield();
    EXPECT_FALSE(done);
    EXPECT_TRUE(h.EndDoc());
    // The record is read after the join, when the remover can no longer change it.
    remover.join();
    EXPECT_EQ(h.Record()->pEntry, nullptr);
    EXPECT_EQ(System().cancels, (std::vector<std::string>{"Kavro QLM4820 7"}));
    bool controlled = false;
    // The control call is searched for in the whole log because ending the document adds lines
    // after it.
    for (const auto& line : h.Emon().log) controlled |= line == "control 0x800 7";
    EXPECT_TRUE(controlled);
}

// Two ports share one printer, and the old name is given in capitals: the change must match in any
// case and go on past the first record it finds.
TEST_F(PortTest, PrinterNameChangeRenamesEveryRecordOfThePrinter) {
    PortHarness a("LPT1:", false), b("LPT2:", false);
    char oldName[] = "KAVRO QLM4820", newName[] = "New Name";
    EXPECT_TRUE(ZOLMON_PrinterNameChange(oldName, newName));
    EXPECT_STREQ(a.Record()->pPrinterName, "New Name");
    EXPECT_STREQ(b.Record()->pPrinterName, "New Name");
}

// The first round finds the job in order and leaves it live. Once the spooler reports it as being
// deleted, the next round sends the control call and clears the live flag, and the round after
// that passes the record over. That is why two rounds give one call.
TEST_F(PortTest, JobDeletedInTheSpoolerIsReportedOnceThenNoLongerWatched) {
    PortHarness h;
    ASSERT_TRUE(h.Write(Concat({JobHeader(1, 0, 0), PageStart()})));
    LmWatchJobsOnce();
    EXPECT_TRUE(h.Record()->dwFlags & LMP_JOB_LIVE);
    System().jobDeleting = true;
    LmWatchJobsOnce();
    LmWatchJobsOnce();
    size_t controls = 0;
    for (const auto& line : h.Emon().log) controls += line == "control 0x800 7";
    EXPECT_EQ(controls, 1u);
    EXPECT_EQ(h.Record()->dwFlags & LMP_JOB_LIVE, 0u);
    EXPECT_TRUE(h.EndDoc());
}
