// Whether a status starts a status window, the error codes that show it, the job-origin test,
// the status window's command line and the steps of SharedPrinterCount.
#include <gtest/gtest.h>

#include <cstring>

#include "sm_logic.h"
#include "status_record_builder.h"

namespace {

// Checks the launch rules as plain functions of their inputs, with no registry behind them. The
// two decision tests start from one set of facts, an error status of a job from this computer, and
// let a table row's lambda change what the row is about before the function under test runs. The
// unchanged facts give LAUNCH_START, so a refusal shows the effect of its row's change. The
// remaining tests pass codes, built records, names and flags directly.
LaunchFacts RecordFacts() {
    // Zeroing matters for the fields not set below: quit and spoolerSide stay 0 unless a row
    // raises them.
    LaunchFacts f = {};
    f.code = kPswCopyStatus;
    f.isRecord = TRUE;
    f.jobHasComputer = TRUE;
    f.jobFromHere = TRUE;
    f.jobStatus = JOB_ITEM_PRINTING;
    f.autoShow = TRUE;
    f.showing = 2;
    f.rememberedMode = LAUNCH_MODE_NONE;
    f.notify = TRUE;
    return f;
}

TEST(LaunchRules, DecisionTable) {
    struct Case {
        const char* what;
        void (*change)(LaunchFacts&);
        LaunchDecision expected;
    };
    // Some rows pair up to show which fact outranks another: Showing 0 refuses, yet with
    // rememberedMode 3 it starts; a job from elsewhere is refused, yet with rememberedMode 1 the
    // answer is LAUNCH_NO_START.
    const Case cases[] = {
        {"error status of a job from here, Showing 2", [](LaunchFacts&) {}, LAUNCH_START},
        {"Showing 0 starts nothing", [](LaunchFacts& f) { f.showing = 0; }, LAUNCH_REFUSED},
        {"Showing 0 with launch mode 3 still starts",
         [](LaunchFacts& f) { f.showing = 0, f.rememberedMode = 3; }, LAUNCH_START},
        {"Showing 2 and no error", [](LaunchFacts& f) { f.autoShow = FALSE; }, LAUNCH_REFUSED},
        {"Showing 1 and no error", [](LaunchFacts& f) { f.autoShow = FALSE, f.showing = 1; },
         LAUNCH_START},
        {"job from another computer", [](LaunchFacts& f) { f.jobFromHere = FALSE; },
         LAUNCH_REFUSED},
        {"job without computer", [](LaunchFacts& f) { f.jobHasComputer = FALSE; }, LAUNCH_REFUSED},
        {"another computer's job in launch mode 1: context only",
         [](LaunchFacts& f) { f.jobFromHere = FALSE, f.rememberedMode = 1; }, LAUNCH_NO_START},
        {"no job in progress", [](LaunchFacts& f) { f.jobStatus = JOB_ITEM_NONE; }, LAUNCH_REFUSED},
        {"not a status-path delivery", [](LaunchFacts& f) { f.notify = FALSE; }, LAUNCH_REFUSED},
        {"user quit during printing", [](LaunchFacts& f) { f.quit = 1; }, LAUNCH_NO_START},
        {"spooler side, unknown printer",
         [](LaunchFacts& f) { f.spoolerSide = TRUE, f.printerKnown = FALSE; }, LAUNCH_REFUSED},
        {"spooler side, known printer",
         [](LaunchFacts& f) { f.spoolerSide = TRUE, f.printerKnown = TRUE; }, LAUNCH_START},
        {"short status 3 with Showing 2",
         [](LaunchFacts& f) { f.code = kPswCopyShortStatus, f.isRecord = FALSE; }, LAUNCH_START},
        {"short status 1 with Showing 2",
         [](LaunchFacts& f) { f.code = 2, f.isRecord = FALSE, f.autoShow = FALSE; },
         LAUNCH_REFUSED},
        {"invoked from the launcher without data",
         [](LaunchFacts& f) {
             // These are the facts of the refused "short status 1" row with notify cleared as
             // well, so the start can come only from rememberedMode 3.
             f.code = 2, f.isRecord = FALSE, f.autoShow = FALSE, f.notify = FALSE;
             f.rememberedMode = 3;
         },
         LAUNCH_START},
        {"a code-1 delivery without a valid record", [](LaunchFacts& f) { f.isRecord = FALSE; },
         LAUNCH_REFUSED},
        {"unknown code", [](LaunchFacts& f) { f.code = 4; }, LAUNCH_REFUSED},
    };
    for (const Case& c : cases) {
        LaunchFacts f = RecordFacts();
        c.change(f);
        EXPECT_EQ(DecideStatusWindowStart(&f), c.expected) << c.what;
    }
}

TEST(LaunchRules, TheEndOfAJobClearsTheUsersQuit) {
    struct Case {
        const char* what;
        void (*change)(LaunchFacts&);
        BOOL clears;
    };
    // Showing 0 or a job of another computer refuses a start in the table above, but here the quit
    // is cleared all the same.
    const Case cases[] = {
        {"ended job, no error, Showing 2", [](LaunchFacts&) {}, TRUE},
        {"ended job, Showing 0", [](LaunchFacts& f) { f.showing = 0; }, TRUE},
        {"ended job of another computer", [](LaunchFacts& f) { f.jobFromHere = FALSE; }, TRUE},
        {"value not set", [](LaunchFacts& f) { f.quit = 0; }, FALSE},
        {"job still printing", [](LaunchFacts& f) { f.jobStatus = JOB_ITEM_PRINTING; }, FALSE},
        {"short status", [](LaunchFacts& f) { f.code = kPswCopyShortStatus, f.isRecord = FALSE; },
         FALSE},
        {"spooler side, unknown printer",
         [](LaunchFacts& f) { f.spoolerSide = TRUE, f.printerKnown = FALSE; }, FALSE},
    };
    for (const Case& c : cases) {
        LaunchFacts f = RecordFacts();
        // Set before the row's change, because rows override jobStatus and quit; set afterwards,
        // these lines would undo "job still printing" and "value not set".
        f.jobStatus = JOB_ITEM_ENDED;
        f.autoShow = FALSE;
        f.quit = 1;
        c.change(f);
        EXPECT_EQ(ClearsQuitDuringPrinting(&f), c.clears) << c.what;
    }
}

TEST(LaunchRules, AutoShowCodesAreTheErrorCodes) {
    // The two lists meet at the edges of code runs: 101 and 104 show while 100 and 105 do not, and
    // 151 shows between 150 and 152.
    const DWORD shown[] = {2,   7,   101, 104, 151, 201, 203, 301, 309, 401,
                           412, 501, 505, 551, 553, 601, 606, 902, 903};
    const DWORD notShown[] = {0,   1,   8,   100, 105, 150, 152, 204, 310, 413,
                              506, 554, 607, 701, 702, 801, 802, 901, 904};
    for (DWORD c : shown) EXPECT_TRUE(IsAutoShowStatus(c)) << c;
    for (DWORD c : notShown) EXPECT_FALSE(IsAutoShowStatus(c)) << c;
}

TEST(LaunchRules, StatusForAutoShowLooksAtPaperOfTheCurrentSource) {
    StatusValues v;
    v.printerStatus = 802;
    auto plain = BuildPrinterStatusRecord(v);
    EXPECT_FALSE(IsStatusForAutoShow(1, plain.data(), static_cast<DWORD>(plain.size())));
    // Code 802 does not show by itself, so the warning decides: cassette 2 is empty and the
    // current source is 2. With source 1 the same warning no longer counts.
    v.paperWarning = PaperWarningCassetteEmpty(2);
    v.currentPaper.source = 2;
    auto empty = BuildPrinterStatusRecord(v);
    EXPECT_TRUE(IsStatusForAutoShow(1, empty.data(), static_cast<DWORD>(empty.size())));
    v.currentPaper.source = 1;
    auto other = BuildPrinterStatusRecord(v);
    EXPECT_FALSE(IsStatusForAutoShow(1, other.data(), static_cast<DWORD>(other.size())));
    // Source 1 still does not match the warning, so this TRUE comes from the error code alone.
    v.printerStatus = 303;
    auto error = BuildPrinterStatusRecord(v);
    EXPECT_TRUE(IsStatusForAutoShow(1, error.data(), static_cast<DWORD>(error.size())));
    // With a length of 20 the same bytes do not pass as a record, and the error code in them is
    // ignored.
    EXPECT_FALSE(IsStatusForAutoShow(1, error.data(), 20));

    for (DWORD code = 0; code <= 4; ++code) {
        ShortStatus s = {8, code};
        EXPECT_EQ(IsStatusForAutoShow(2, &s, 8), code == 0 || code == 2 || code == 3) << code;
    }
}

TEST(LaunchRules, JobOriginComparesThePrefixCaseSensitively) {
    // Only the start of the job's name is compared, so "PC10" matches "PC1". Two leading
    // backslashes are skipped, a single one is not.
    const struct {
        const char* job;
        bool here;
    } cases[] = {{"PC1", true},  {"\\\\PC1", true}, {"PC10", true}, {"pc1", false},
                 {"PC2", false}, {"\\PC1", false},  {"", false}};
    for (auto c : cases) EXPECT_EQ(IsJobFromThisComputer(c.job, "PC1"), c.here) << c.job;
    // An empty name is a prefix of any string, so it needs its own refusal.
    EXPECT_FALSE(IsJobFromThisComputer("PC1", ""));
}

TEST(LaunchRules, StatusWindowCommandLine) {
    char line[300];
    ASSERT_TRUE(
        FormatStatusWindowCommand(line, sizeof line, "C:\\WINDOWS\\SYSTEM", "Color 1", "LPT1:", 2));
    EXPECT_STREQ(line, "\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\" =DColor 1 =PLPT1: =L2");
    char small[10];
    EXPECT_FALSE(FormatStatusWindowCommand(small, sizeof small, "C:\\W", "P", "L", 0));
}

TEST(ShareCount, StepsOfARecordsShare) {
    // The step is has minus had. Going through unshared, shared, shared, unshared adds 1, 0 and
    // -1, which brings a running count back to where it began.
    const struct {
        BOOL had, has;
        int step;
    } cases[] = {{FALSE, FALSE, 0}, {FALSE, TRUE, 1}, {TRUE, FALSE, -1}, {TRUE, TRUE, 0}};
    for (auto c : cases) EXPECT_EQ(ShareCountStep(c.had, c.has), c.step);
}

}  // namespace
