// The status window's commands and their enabling, in the test process against a fake status
// manager that records each job request and status query: button states, menu states, the job
// requests of the commands and the toolbars' tooltips.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sw_panel_machine.h"

namespace {

using swtest::KeptRecordScope;

// Registered while statics are initialised, before the tests run, and owned by GoogleTest from
// then on.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new swtest::PanelEnvironment);

// ---- the fake status manager ------------------------------------------------------------------

std::vector<std::string> g_calls;
// The content does not matter, since the fakes ignore their context; it gives g_sw a context
// pointer that is not null.
BYTE g_fakeContext[64];

// Logs the code in upper-case hex and the parameter in decimal, so code 0x801 for job 22 reads
// "job 0x801 22". The tests compare these strings, so the format is part of them. The longest line
// possible has 25 characters and fits the buffer.
BOOL WINAPI FakeJobRequest(PswPrinterContext*, DWORD code, DWORD parameter) {
    char line[48];
    std::snprintf(line, sizeof line, "job 0x%X %u", static_cast<unsigned>(code),
                  static_cast<unsigned>(parameter));
    g_calls.push_back(line);
    return TRUE;
}

BOOL WINAPI FakeGetPrinterStatus(PswPrinterContext*, BOOL mode) {
    g_calls.push_back(std::string("status ") + (mode ? "1" : "0"));
    return TRUE;
}

class FakeStatusManager : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_sw.context = reinterpret_cast<PswPrinterContext*>(g_fakeContext);
        g_sw.psm.JobRequest = FakeJobRequest;
        g_sw.psm.GetPrinterStatus = FakeGetPrinterStatus;
        g_sw.hStatusManager = NULL;
    }
    // g_sw outlives the test, so the fakes are taken out again; a later test would otherwise still
    // call into them.
    void TearDown() override {
        g_sw.context = NULL;
        g_sw.psm.JobRequest = NULL;
        g_sw.psm.GetPrinterStatus = NULL;
        g_calls.clear();
    }
    // Swaps the log out, so a call returns just what was recorded since the one before, and the
    // checks need no clearing between them.
    static std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        calls.swap(g_calls);
        return calls;
    }
};

// A record whose current job is job 22 of "Alice" (this user) on CLIENTPC, printing, with the
// job list: job 21 of Bob from another computer, then job 22.
StatusValues OwnJobPrinting(DWORD flags = 0, DWORD code = 802) {
    StatusValues v;
    v.printerStatus = code;
    v.operationFlags = 0x3F;
    v.currentJob = JobValues{3, 22, flags, 5, 1, "CLIENTPC", "Alice", "report"};
    // Bob's job must stay first: JobRequests expects a cancel on the sharing computer to name job
    // 21.
    v.jobs = {
        JobValues{2, 21, 0, 0, 0, "PRINTSRV", "Bob", "theirs"},
        JobValues{3, 22, flags, 5, 1, "CLIENTPC", "Alice", "report"},
    };
    return v;
}

// ---- button states ----------------------------------------------------------------------------

TEST(CommandStates, ButtonStates) {
    const DWORD U = SW_BUTTON_UNAVAILABLE, E = SW_BUTTON_ENABLED, P = SW_BUTTON_PRESSED;
    struct Case {
        const char* what;
        bool tabJob;
        DWORD jobStatus, jobFlags, code;
        DWORD pause, resume, cancel;
    };
    // Job flag 1 is paused, 2 is cancelling and 3 is both. Cancelling blocks the buttons at code
    // 802, and codes 607 and 801 lift that block: with flags 3, resume is unavailable at 802 and
    // enabled at 801. In this table cancel is enabled exactly where resume is, so a job has to be
    // paused first.
    const Case cases[] = {
        {"no tab job", false, 3, 0, 802, U, U, U},
        {"printing", true, 3, 0, 802, E, P, U},
        {"no job status", true, 0, 0, 802, U, U, U},
        {"paused", true, 3, 1, 802, P, E, E},
        {"paused with no job status", true, 0, 1, 802, P, E, E},
        {"paused and cancelling", true, 3, 3, 802, P, U, U},
        {"paused and cancelling, 801", true, 3, 3, 801, P, E, E},
        {"paused and cancelling, 607", true, 3, 3, 607, P, E, E},
        {"cancelling", true, 3, 2, 802, U, U, U},
        {"cancelling, 607", true, 3, 2, 607, E, P, U},
        {"cancelling, 801", true, 3, 2, 801, E, P, U},
        {"cancelling with no job status", true, 0, 2, 801, U, P, U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrinterStatusRecord record{};
        record.dwPrinterStatus = c.code;
        // All six operation bits are on, so the differences between the rows come from the job and
        // the printer code.
        record.dwOperationFlags = 0x3F;
        JobItem job{};
        job.dwJobStatus = c.jobStatus;
        job.dwJobId = 7;
        job.dwJobFlags = c.jobFlags;
        const JobItem* tab = c.tabJob ? &job : NULL;
        EXPECT_EQ(CommandButtonState(IDM_SW_PAUSE, tab, &record, TRUE), c.pause);
        EXPECT_EQ(CommandButtonState(IDM_SW_RESUME, tab, &record, TRUE), c.resume);
        EXPECT_EQ(CommandButtonState(IDM_SW_CANCEL, tab, &record, TRUE), c.cancel);
    }

    // Resume after error: bit 0 and the printing job mine, and a job on the tab.
    PrinterStatusRecord record{};
    JobItem job{};
    job.dwJobStatus = 3;
    // Starts with the one needed bit alone. Each check after the first then takes away one
    // condition: the job being mine, the tab's job, the record, and last the bit itself, since
    // 0x3E is 0x3F without bit 0.
    record.dwOperationFlags = SW_OPERATION_RESUMABLE;
    EXPECT_EQ(CommandButtonState(IDM_SW_RESUME_AFTER_ERROR, &job, &record, TRUE), E);
    EXPECT_EQ(CommandButtonState(IDM_SW_RESUME_AFTER_ERROR, &job, &record, FALSE), U);
    EXPECT_EQ(CommandButtonState(IDM_SW_RESUME_AFTER_ERROR, NULL, &record, TRUE), U);
    EXPECT_EQ(CommandButtonState(IDM_SW_RESUME_AFTER_ERROR, &job, NULL, TRUE), U);
    record.dwOperationFlags = 0x3E;
    EXPECT_EQ(CommandButtonState(IDM_SW_RESUME_AFTER_ERROR, &job, &record, TRUE), U);

    // Consumables: bit 1 of a kept record, with or without a job.
    EXPECT_EQ(CommandButtonState(IDM_SW_CONSUMABLES, NULL, &record, FALSE), E);
    record.dwOperationFlags = 0x3D;
    EXPECT_EQ(CommandButtonState(IDM_SW_CONSUMABLES, &job, &record, TRUE), U);
    EXPECT_EQ(CommandButtonState(IDM_SW_CONSUMABLES, NULL, NULL, FALSE), U);

    // Menu mode greys both pressed and unavailable; toolbar mode checks a pressed button.
    EXPECT_EQ(ButtonStateValue(E, TRUE), static_cast<DWORD>(MF_ENABLED));
    EXPECT_EQ(ButtonStateValue(P, TRUE), static_cast<DWORD>(MF_GRAYED));
    EXPECT_EQ(ButtonStateValue(U, TRUE), static_cast<DWORD>(MF_GRAYED));
    EXPECT_EQ(ButtonStateValue(E, FALSE), static_cast<DWORD>(TBSTATE_ENABLED));
    // Pressed keeps TBSTATE_ENABLED and adds the check, so on the toolbar it stays distinct from
    // unavailable, which it does not in the menu.
    EXPECT_EQ(ButtonStateValue(P, FALSE), static_cast<DWORD>(TBSTATE_ENABLED | TBSTATE_CHECKED));
    EXPECT_EQ(ButtonStateValue(U, FALSE), 0u);
}

// ---- menu states ------------------------------------------------------------------------------

TEST(CommandStates, MenuItems) {
    // Another's job and the own job give the same record, with job status 3; they differ only in
    // the last argument passed to MenuItemAvailable.
    enum JobCase { kNoJob, kOthersJob, kOwnJob };
    struct Case {
        const char* what;
        // Port kind 0 is a network path, 1 a local port and 2 a network device. With flag 0x4,
        // cleaning (121) is greyed at kind 0 and available at kind 1.
        DWORD flags, portKind;
        JobCase job;
        UINT item;
        bool enabled;
    };
    // The flags isolate the bit an item needs: 0x0F has the four lower bits but not 0x10, so the
    // network status print stays greyed. Ownership is a second condition for some items: with 0x2,
    // sleep is available with no job or the own one but not under another's, while consumables
    // stay available there.
    const Case cases[] = {
        {"0x4 on a network path: test chart", 0x4, 0, kNoJob, 128, false},
        {"0x4 on a network path: cleaning", 0x4, 0, kNoJob, 121, false},
        {"0x4 on a network path: status print", 0x4, 0, kNoJob, 122, true},
        {"0x4 on a network path: position print", 0x4, 0, kNoJob, 124, true},
        {"0x4 on a network path: calibration", 0x4, 0, kNoJob, 120, false},
        {"0x4 on a local port: cleaning", 0x4, 1, kNoJob, 121, true},
        {"0x4 on a network device: test chart", 0x4, 2, kNoJob, 128, true},
        {"0x20 calibration", 0x20, 1, kNoJob, 120, true},
        {"0x10 network status print", 0x10, 0, kNoJob, 123, true},
        {"0x0F network status print", 0x0F, 0, kNoJob, 123, false},
        {"0x2 consumables under another's job", 0x2, 1, kOthersJob, 112, true},
        {"0x2 sleep with no job", 0x2, 1, kNoJob, 141, true},
        {"0x2 sleep under another's job", 0x2, 1, kOthersJob, 141, false},
        {"0x2 sleep under the own job", 0x2, 1, kOwnJob, 141, true},
        {"0x2 special cassette under another's job", 0x2, 1, kOthersJob, 144, false},
        {"0x2 job cancel key under another's job", 0x2, 0, kOthersJob, 152, false},
        {"0x1 sleep", 0x1, 1, kNoJob, 141, false},
        {"0x8 network settings", 0x8, 1, kNoJob, 149, true},
        {"0x8 network settings under another's job", 0x8, 1, kOthersJob, 149, false},
        {"0x2 network settings", 0x2, 1, kNoJob, 149, false},
        {"environment settings are never greyed", 0x0, 0, kOthersJob, 110, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrinterStatusRecord record{};
        record.dwOperationFlags = c.flags;
        record.CurrentJob.dwJobStatus = c.job == kNoJob ? 0 : 3;
        EXPECT_EQ(MenuItemAvailable(c.item, &record, c.portKind, c.job == kOwnJob) != FALSE,
                  c.enabled);
    }
    // Without a record every ruled item is greyed.
    for (UINT item : {112u, 120u, 121u, 122u, 123u, 124u, 128u, 140u, 141u, 142u, 143u, 144u,
                      145u, 146u, 147u, 148u, 149u, 152u}) {
        EXPECT_TRUE(IsMenuItemRuled(item)) << item;
        // Port kind 1 rules out the network path as a cause, so it is the missing record that
        // greys these.
        EXPECT_FALSE(MenuItemAvailable(item, NULL, 1, FALSE)) << item;
    }

    // The job items: on tab 0 resume and cancel are greyed whatever their button says.
    EXPECT_EQ(JobMenuItemState(IDM_SW_PAUSE, 0, TRUE, SW_BUTTON_ENABLED), static_cast<DWORD>(MF_ENABLED));
    EXPECT_EQ(JobMenuItemState(IDM_SW_RESUME, 0, TRUE, SW_BUTTON_ENABLED), static_cast<DWORD>(MF_GRAYED));
    EXPECT_EQ(JobMenuItemState(IDM_SW_CANCEL, 0, TRUE, SW_BUTTON_ENABLED), static_cast<DWORD>(MF_GRAYED));
    EXPECT_EQ(JobMenuItemState(IDM_SW_RESUME, 1, TRUE, SW_BUTTON_ENABLED), static_cast<DWORD>(MF_ENABLED));
    EXPECT_EQ(JobMenuItemState(IDM_SW_CANCEL, 1, TRUE, SW_BUTTON_ENABLED), static_cast<DWORD>(MF_ENABLED));
    EXPECT_EQ(JobMenuItemState(IDM_SW_RESUME_AFTER_ERROR, 0, TRUE, SW_BUTTON_ENABLED),
              static_cast<DWORD>(MF_ENABLED));
    EXPECT_EQ(JobMenuItemState(IDM_SW_PAUSE, 1, FALSE, SW_BUTTON_ENABLED), static_cast<DWORD>(MF_GRAYED));
}

// The window's own menu (menu 50 of the presentation library) as UpdateCommandState leaves it.
TEST(CommandStates, TheMenuFollowsTheKeptRecord) {
    // GetModuleHandleA finds a module only if it is already loaded, so the library has to be in
    // the process before this test runs.
    HMODULE library = GetModuleHandleA("ZQR4WPMA.DLL");
    ASSERT_NE(library, nullptr);
    g_sw.hMenu = LoadMenuA(library, MAKEINTRESOURCEA(50));
    ASSERT_NE(g_sw.hMenu, nullptr);
    // For an item the menu does not have, GetMenuState returns all bits set, which reads as greyed
    // here. The checks that expect an item not to be greyed therefore also prove that it exists.
    auto greyed = [](UINT item) {
        return (GetMenuState(g_sw.hMenu, item, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    const UINT ruled[] = {100, 101, 103, 104, 112, 120, 121, 122, 123, 124, 128,
                          140, 141, 142, 143, 145, 146, 147, 148, 149, 152};
    // No record is kept at this point, which greys the ruled items; 110, 111 and 170 stay
    // available without one.
    EXPECT_EQ(UpdateCommandState(TRUE), 0);
    for (UINT item : ruled) EXPECT_TRUE(greyed(item)) << item;
    EXPECT_FALSE(greyed(110));
    EXPECT_FALSE(greyed(111));
    EXPECT_FALSE(greyed(170));
    {
        // This user's job prints: on tab 0 pause only; the device settings stay available.
        KeptRecordScope kept(OwnJobPrinting());
        UpdateCommandState(TRUE);
        EXPECT_FALSE(greyed(100));
        EXPECT_TRUE(greyed(101));
        EXPECT_TRUE(greyed(103));
        EXPECT_FALSE(greyed(141));
        EXPECT_FALSE(greyed(121));  // the stand-in port is a local one
    }
    {
        // Another user's job: no tab job, so the job items and the device settings are greyed.
        StatusValues v = OwnJobPrinting();
        // Only the current job changes hands. The list still has Alice's job 22, and the job items
        // are greyed all the same.
        v.currentJob.user = "Bob";
        v.currentJob.computer = "PRINTSRV";
        KeptRecordScope kept(v);
        UpdateCommandState(TRUE);
        for (UINT item : {100u, 101u, 103u, 104u, 140u, 141u, 149u, 152u})
            EXPECT_TRUE(greyed(item)) << item;
        EXPECT_FALSE(greyed(112));
        EXPECT_FALSE(greyed(122));
    }
    // A loaded menu that is attached to no window has to be destroyed by hand. Clearing the handle
    // keeps later updates off the dead menu.
    DestroyMenu(g_sw.hMenu);
    g_sw.hMenu = NULL;
}

// ---- job requests -----------------------------------------------------------------------------

TEST_F(FakeStatusManager, JobCommandsOfThisUser) {
    {
        KeptRecordScope kept(OwnJobPrinting());
        OnCommand(NULL, IDM_SW_PAUSE);
        OnCommand(NULL, IDM_SW_RESUME);  // not paused: nothing
        // The cancel is sent although ButtonStates has that button unavailable for a printing job,
        // so sending does not hang on the button's state.
        OnCommand(NULL, IDM_SW_CANCEL);
        OnCommand(NULL, IDM_SW_RESUME_AFTER_ERROR);
        // Four commands, three requests: 0x801 is pause, 0x800 cancel and 0x813 resume after
        // error, with the job's id as parameter. Resume, 0x802, appears in the paused block below.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"job 0x801 22", "job 0x800 22", "job 0x813 22"}));
    }
    {
        KeptRecordScope kept(OwnJobPrinting(JOB_ITEM_FLAG_PAUSED));
        OnCommand(NULL, IDM_SW_PAUSE);  // already paused: nothing
        OnCommand(NULL, IDM_SW_RESUME);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"job 0x802 22"}));
    }
}

TEST_F(FakeStatusManager, JobCommandsWithoutAnOwnJobOrARecord) {
    {
        // Paused, so that a resume would go out if the job were this user's; that none does is
        // down to the owner. Removing the last entry takes Alice's job out of the list as well.
        StatusValues v = OwnJobPrinting(JOB_ITEM_FLAG_PAUSED);
        v.currentJob.user = "Bob";
        v.jobs.pop_back();
        KeptRecordScope kept(v);
        for (UINT command : {IDM_SW_PAUSE, IDM_SW_RESUME, IDM_SW_CANCEL}) OnCommand(NULL, command);
        EXPECT_TRUE(Calls().empty());
        // Resume after error names the printer's current job, whoever owns it.
        OnCommand(NULL, IDM_SW_RESUME_AFTER_ERROR);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"job 0x813 22"}));
    }
    // No kept record: no job command sends anything, resume after error included.
    for (UINT command : {IDM_SW_PAUSE, IDM_SW_RESUME, IDM_SW_CANCEL, IDM_SW_RESUME_AFTER_ERROR}) {
        OnCommand(NULL, command);
        // The toolbar has its own handler, so it is checked beside the menu's.
        OnToolbarCommand(NULL, command);
    }
    EXPECT_TRUE(Calls().empty());
    // A record without a current job id has no job to resume.
    StatusValues v;
    KeptRecordScope kept(v);
    OnCommand(NULL, IDM_SW_RESUME_AFTER_ERROR);
    EXPECT_TRUE(Calls().empty());
}

// On the sharing computer pause and resume carry 0 and name no job, while cancel takes the first
// job in the list, whoever owns it. Elsewhere the parameter is the id of this user's job, 22 here.
TEST(JobRequests, OnTheComputerThatSharesThePrinter) {
    auto bytes = BuildPrinterStatusRecord(OwnJobPrinting());
    auto record = PrinterStatusRecordView::Check(bytes);
    ASSERT_TRUE(record);
    // 99 is neither 0 nor a job id used here, so a parameter left unwritten would show.
    DWORD parameter = 99;
    EXPECT_TRUE(JobCommandParameter(0x801, &*record, TRUE, &parameter));
    EXPECT_EQ(parameter, 0u);
    EXPECT_TRUE(JobCommandParameter(0x802, &*record, TRUE, &parameter));
    EXPECT_EQ(parameter, 0u);
    EXPECT_TRUE(JobCommandParameter(0x800, &*record, TRUE, &parameter));
    EXPECT_EQ(parameter, 21u);  // Bob's, the first queued
    EXPECT_TRUE(JobCommandParameter(0x800, &*record, FALSE, &parameter));
    EXPECT_EQ(parameter, 22u);

    StatusValues empty = OwnJobPrinting();
    // The current job is still Alice's 22, yet with FALSE the pause below finds no job, so the
    // current job alone is not enough without the list. On the sharing computer pause needs no job
    // and works with the list empty.
    empty.jobs.clear();
    bytes = BuildPrinterStatusRecord(empty);
    // The view has to be made again, because the earlier one was made from the bytes just
    // replaced.
    record = PrinterStatusRecordView::Check(bytes);
    EXPECT_FALSE(JobCommandParameter(0x800, &*record, TRUE, &parameter));
    EXPECT_TRUE(JobCommandParameter(0x801, &*record, TRUE, &parameter));
    EXPECT_FALSE(JobCommandParameter(0x801, &*record, FALSE, &parameter));
    EXPECT_FALSE(JobCommandParameter(0x801, NULL, TRUE, &parameter));
}

TEST_F(FakeStatusManager, ToolbarResumeAndRefresh) {
    {
        // A paused job while the printer holds it (607): resume without naming the job.
        KeptRecordScope kept(OwnJobPrinting(JOB_ITEM_FLAG_PAUSED, 607));
        OnToolbarCommand(NULL, IDM_SW_RESUME);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"job 0x802 0"}));
    }
    {
        // The same paused job under code 802 is named: the parameter is 22 where 607 gave 0.
        // Command 102 sends 0x803 with 0, although this user has a job.
        KeptRecordScope kept(OwnJobPrinting(JOB_ITEM_FLAG_PAUSED, 802));
        OnToolbarCommand(NULL, IDM_SW_RESUME);
        OnToolbarCommand(NULL, IDM_SW_TOOLBAR_102);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"job 0x802 22", "job 0x803 0"}));
    }
    OnCommand(NULL, IDM_SW_REFRESH);
    // The comparison fixes the order too: the status query with mode 0 goes first, then request
    // 0x80C. Menu and toolbar must give the same pair.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"status 0", "job 0x80C 0"}));
    OnToolbarCommand(NULL, IDM_SW_REFRESH);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"status 0", "job 0x80C 0"}));
    // Commands whose dialogs are not there yet send nothing (calibration, command 127 and the
    // prints ask first: the prints scenario runs them; the settings dialogs have their own
    // tests).
    for (UINT command : {180u, 181u}) OnCommand(NULL, command);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(CommandDialogId(112), 121u);
    EXPECT_EQ(CommandDialogId(140), 149u);
    EXPECT_EQ(CommandDialogId(173), 170u);
    // 0 is the answer for a command that has no dialog id.
    EXPECT_EQ(CommandDialogId(111), 0u);
}

// ---- tooltips ---------------------------------------------------------------------------------

TEST(Toolbars, TooltipsComeFromThePresentationLibrary) {
    HMODULE library = GetModuleHandleA("ZQR4WPMA.DLL");
    ASSERT_NE(library, nullptr);
    auto tipText = reinterpret_cast<PFN_PSM_GetToolTipText>(GetProcAddress(library, "PSM_GetToolTipText"));
    ASSERT_NE(tipText, nullptr);
    g_sw.hPresentation = library;
    // ToolTipTextOf gets its ids through this pointer and its library from hPresentation, so both
    // must be set before the loop.
    g_sw.psm.GetToolTipText = tipText;
    for (UINT command : {100u, 101u, 103u, 104u, 111u, 112u}) {
        TOOLTIPTEXTA tip{};
        tip.hdr.code = TTN_NEEDTEXTA;
        // idFrom carries the command id of the button under the mouse.
        tip.hdr.idFrom = command;
        EXPECT_TRUE(ToolTipTextOf(&tip.hdr));
        EXPECT_EQ(tip.hinst, library);
        // With hinst set, lpszText holds a string resource id and not a pointer to text, so it is
        // turned back into a number and must not be read as a string.
        UINT id = static_cast<UINT>(reinterpret_cast<UINT_PTR>(tip.lpszText));
        EXPECT_EQ(id, tipText(command));
        char text[256];
        // A length above 0 shows that the string exists in the library, not just that both sides
        // agree on its id.
        EXPECT_GT(LoadStringA(library, id, text, sizeof text), 0) << command;
    }
    NMHDR other{};
    other.code = NM_CLICK;
    EXPECT_FALSE(ToolTipTextOf(&other));
    // g_sw is shared by the tests, so both entries are cleared for those that follow.
    g_sw.psm.GetToolTipText = NULL;
    g_sw.hPresentation = NULL;
}

}  // namespace
