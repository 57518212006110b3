// The job panel's decisions: whose job it is, the job of each tab, the own job's state texts,
// the port kind and the values of the two lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sw_panel_machine.h"

namespace {

using swtest::Ansi;
using swtest::KeptRecordScope;
using swtest::PanelMachine;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new swtest::PanelEnvironment);

// CLIENTPC, addresses 127.0.9.1 and 127.0.9.2, user "Alice".
TEST(JobPanel, WhoseJobItIs) {
    struct Case {
        const char* processUser;
        const char* user;
        const char* computer;
        int expected;  // 0: this user's
    };
    const Case cases[] = {
        {"Alice", "Alice", "PRINTSRV", 0},
        {"Alice", "aLICE", "PRINTSRV", 0},  // another letter case
        {"Alice", "Bob", "CLIENTPC", 1},
        {"Alice", "Guest", "CLIENTPC", 0},
        {"Alice", "Guest", "clientpc", 0},
        {"Alice", "Guest", "\\\\CLIENTPC", 0},
        {"Alice", "Guest", "127.0.9.1", 0},
        {"Alice", "Guest", "127.0.9.2", 0},
        {"Alice", "Guest", "127.0.9.3", 1},
        {"Alice", "Guest", "PRINTSRV", 1},
        {"Alice", "Guest", "", 1},
        {"Alice", "", "CLIENTPC", 1},
        {"SYSTEM", "Bob", "CLIENTPC", 0},
        {"SYSTEM", "Bob", "\\\\127.0.9.2", 0},
        {"SYSTEM", "Bob", "PRINTSRV", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.processUser) + " / " + c.user + " @ " + c.computer);
        swtest::Panel()->SetUser(c.processUser);
        EXPECT_EQ(IsOwnJobUser(c.user, c.computer), c.expected);
    }
    swtest::Panel()->SetUser("Alice");
    EXPECT_EQ(IsOwnJobComputer("\\\\CLIENTPC"), 0);
    EXPECT_NE(IsOwnJobComputer("PRINTSRV"), 0);
    EXPECT_TRUE(IsLocalAddress("127.0.9.2"));
    EXPECT_FALSE(IsLocalAddress("127.0.9.20"));
    EXPECT_FALSE(IsLocalAddress(""));
}

TEST(JobPanel, TheCurrentJobsNamesDecideWithoutArguments) {
    StatusValues v;
    v.currentJob = JobValues{3, 5, 0, 0, 0, "\\\\CLIENTPC", "alice", "long"};
    KeptRecordScope kept(v);
    EXPECT_EQ(IsOwnJobUser(NULL, NULL), 0);
    EXPECT_EQ(IsOwnJobComputer(NULL), 0);
    EXPECT_EQ(IsPrintingJobMine(), 1u);
}

// Own job on tab 1 and the current job on tab 0, over served shared x mine x job id 0.
TEST(JobPanel, TheJobOfEachTab) {
    struct Case {
        const char* what;
        bool mine;
        DWORD currentId;
        bool servedShared;
        int tab;
        DWORD expectedId;  // 0: no job
    };
    const Case cases[] = {
        {"mine, tab 0", true, 7, false, 0, 7},
        {"another's, tab 0", false, 7, false, 0, 0},
        {"another's on the sharing computer, tab 0", false, 7, true, 0, 7},
        {"job id 0, tab 0", true, 0, false, 0, 0},
        {"job id 0 on the sharing computer, tab 0", false, 0, true, 0, 0},
        {"mine, tab 1: this user's first job", true, 7, false, 1, 22},
        {"another's, tab 1: this user's first job", false, 7, false, 1, 22},
        {"sharing computer, tab 1: the first job with an id", false, 7, true, 1, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusValues v;
        v.currentJob =
            JobValues{3, c.currentId, 0, 0, 0, "CLIENTPC", c.mine ? "Alice" : "Bob", "doc"};
        v.jobs = {
            JobValues{2, 0, 0, 0, 0, "CLIENTPC", "Alice", "no id"},
            JobValues{2, 21, 0, 0, 0, "PRINTSRV", "Bob", "theirs"},
            JobValues{2, 23, 0, 0, 0, "", "Alice", "no computer"},
            JobValues{2, 22, 0, 0, 0, "\\\\CLIENTPC", "alice", "mine"},
        };
        auto bytes = BuildPrinterStatusRecord(v);
        auto record = PrinterStatusRecordView::Check(bytes);
        ASSERT_TRUE(record);
        JobEntry job{};
        BOOL found = TabJobOf(&*record, c.tab, c.servedShared, &job);
        EXPECT_EQ(found != FALSE, c.expectedId != 0);
        if (found) {
            EXPECT_EQ(job.item.dwJobId, c.expectedId);
        }
    }
    // FindOwnJob skips entries without an id, a user or a computer; none gives the count.
    StatusValues v;
    v.jobs = {JobValues{2, 4, 0, 0, 0, "", "Alice", "x"}, JobValues{2, 5, 0, 0, 0, "PC", "", "y"}};
    KeptRecordScope kept(v);
    EXPECT_EQ(FindOwnJob(), 2u);
    EXPECT_EQ(IsPrintingJobMine(), 0u);  // current job id 0
    // A printer that cannot be read counts as not served and shared.
    g_sw.hPrinter = NULL;
    EXPECT_FALSE(IsServedSharedPrinter());
}

// The sound of a status for the current-job tab's job (this user's), against the previous
// job status and flags, as handed to the sound check.
TEST(JobPanel, SoundChoice) {
    struct Case {
        const char* what;
        DWORD oldStatus, oldFlags, newStatus, newFlags, printerStatus;
        BOOL displayChanged;
        const char* expected;  // NULL: no sound
    };
    const Case cases[] = {
        {"the job ended", 3, 0x8, 4, 0x8, 804, FALSE, "PrintComplete"},
        {"the job ended under 801", 3, 0x8, 4, 0x8, 801, TRUE, NULL},
        {"cancelling began", 3, 0x4, 3, 0x6, 803, TRUE, "PrintDelete"},
        {"ended while cancelling", 3, 0x4, 4, 0x2, 804, FALSE, "PrintDelete"},
        {"ended after cancelling", 3, 0x2, 4, 0x2, 804, TRUE, "PrinterError"},
        {"still printing, display changed", 3, 0x4, 3, 0x4, 803, TRUE, "PrinterError"},
        {"still printing, display the same", 3, 0x4, 3, 0x4, 803, FALSE, NULL},
    };
    g_sw.display.soundEvent = "PrinterError";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusValues v;
        v.printerStatus = c.printerStatus;
        v.currentJob = JobValues{c.newStatus, 12, c.newFlags, 3, 1, "CLIENTPC", "Alice", "doc"};
        KeptRecordScope kept(v);
        g_sw.previousJobStatus = c.oldStatus;
        g_sw.previousJobFlags = c.oldFlags;
        auto record = KeptRecord();
        ASSERT_TRUE(record);
        const char* event = ChooseSoundEvent(&record->Fixed(), c.displayChanged);
        EXPECT_STREQ(event, c.expected);
    }
    // Another user's job on the current-job tab is no job: only the display speaks.
    StatusValues v;
    v.currentJob = JobValues{4, 12, 0, 3, 3, "PRINTSRV", "Bob", "doc"};
    KeptRecordScope kept(v);
    g_sw.previousJobStatus = 3;
    g_sw.previousJobFlags = 0;
    auto record = KeptRecord();
    EXPECT_STREQ(ChooseSoundEvent(&record->Fixed(), TRUE), "PrinterError");
    EXPECT_EQ(ChooseSoundEvent(&record->Fixed(), FALSE), nullptr);
    g_sw.display.soundEvent = NULL;
    g_sw.previousJobStatus = g_sw.previousJobFlags = 0;
}

TEST(JobPanel, StateTexts) {
    struct Case {
        DWORD status, flags;
        const char* expected;
    };
    const Case cases[] = {
        {3, 0x4, "印刷中[送信中]"},
        {4, 0x4, "印刷中[送信中]"},
        {3, 0x8, "印刷中[送信済]"},
        {4, 0x8, "印刷中[送信済]"},
        {3, 0xC, "印刷中[送信中]"},
        {2, 0x4, "送信中"},
        {2, 0x8, "送信済"},
        {2, 0x0, "待機"},
        {2, 0x1, "待機"},
        {3, 0x0, ""},
        {0, 0x4, ""},
        {4, 0x1, ""},
    };
    for (const Case& c : cases) {
        char text[64];
        JobStateText(c.status, c.flags, text, sizeof text);
        EXPECT_EQ(std::string(text), Ansi(c.expected)) << c.status << " " << c.flags;
    }

    struct Activity {
        DWORD status, flags;
        UINT expected;
    };
    const Activity activities[] = {
        {0, 0, 0},
        {3, 0, IDS_SW_JOB_PRINTING},
        {2, 0x1, IDS_SW_JOB_PAUSED},
        {0, 0x1, IDS_SW_JOB_PAUSED},
        {3, 0x3, IDS_SW_JOB_CANCELLING},
        {0, 0x2, IDS_SW_JOB_CANCELLING},
    };
    for (const Activity& a : activities) {
        JobItem job{};
        job.dwJobStatus = a.status;
        job.dwJobFlags = a.flags;
        EXPECT_EQ(JobActivityStringId(&job), a.expected) << a.status << " " << a.flags;
    }
    EXPECT_EQ(JobActivityStringId(NULL), 0u);
    EXPECT_EQ(PanelMachine::WindowText(IDS_SW_JOB_PRINTING), Ansi("印刷中です"));
    EXPECT_EQ(PanelMachine::WindowText(IDS_SW_JOB_PAUSED), Ansi("一時停止中です"));
    EXPECT_EQ(PanelMachine::WindowText(IDS_SW_JOB_CANCELLING), Ansi("印刷中止中です"));
}

// Sets the remembered connection of a device ("net use LPT2: \\SERVER\SHARE").
void RememberConnection(const char* device, const char* remote) {
    HKEY key = NULL;
    std::string path = std::string("Network\\Persistent\\") + device;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                              &key, NULL),
              ERROR_SUCCESS);
    RegSetValueExA(key, "RemotePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(remote),
                   static_cast<DWORD>(strlen(remote) + 1));
    RegCloseKey(key);
}

TEST(JobPanel, PortKinds) {
    for (const char* direct : {"LPT_USB1", "LPT-USB2", "USB001", "USBPRN2", "usb002"})
        EXPECT_TRUE(IsDirectPortName(direct)) << direct;
    for (const char* other : {"USB000", "USB1", "USB0001", "LPT1:", "USBX"})
        EXPECT_FALSE(IsDirectPortName(other)) << other;

    // A port that is not direct counts as a network device when the device says so.
    EXPECT_EQ(PortKindOf("USB000", "Kavro", TRUE), 2u);
    EXPECT_EQ(PortKindOf("USB001", "Kavro", TRUE), 1u);
    EXPECT_EQ(PortKindOf("\\\\s\\p", "Kavro", TRUE), 0u);
    EXPECT_EQ(PortKindOf("LPT1:", "\\\\PRINTSRV\\KAVRO", FALSE), 0u);
    EXPECT_EQ(PortKindOf("LPT1:", "Kavro", FALSE), 1u);  // not redirected

    // Redirected ports: a remembered connection to a server that is not running answers
    // "unavailable" and still names the share.
    RememberConnection("LPT2", "\\\\PRINTSRV\\KAVRO");
    EXPECT_EQ(PortKindOf("LPT2:", "Kavro", FALSE), 0u);
    RememberConnection("LPT3", "LOCALDEV");
    EXPECT_EQ(PortKindOf("LPT3:", "Kavro", FALSE), 1u);
}

TEST(JobPanel, ListValues) {
    StatusValues v;
    v.currentJob = JobValues{3, 9, 0, 0, 0, "\\\\ABCDEFGHIJKLMNOPQ", "Bob", "doc"};
    std::string longName = "\\\\" + Ansi("ABCDEFGHIJKLMNあい");  // the 15th byte is a lead byte
    v.jobs = {
        JobValues{2, 9, 0x8, 0, 0, longName, "Alice", "report"},
    };
    auto bytes = BuildPrinterStatusRecord(v);
    auto record = PrinterStatusRecordView::Check(bytes);
    ASSERT_TRUE(record);
    CopyText(g_sw.documentName, sizeof g_sw.documentName, "doc");
    std::string values[4];
    JobListValues(&*record, FALSE, FALSE, values);
    EXPECT_EQ(values[0], "doc");
    EXPECT_EQ(values[1], "Bob");
    EXPECT_EQ(values[2], "ABCDEFGHIJKLMNO");  // without backslashes, at most 15
    EXPECT_EQ(values[3], "");
    JobListValues(&*record, TRUE, FALSE, values);
    EXPECT_EQ(values[0], "report");
    EXPECT_EQ(values[1], "Alice");
    EXPECT_EQ(values[2], Ansi("ABCDEFGHIJKLMNあい"));
    EXPECT_EQ(values[3], Ansi("送信済"));

    v.currentJob.computer = longName;
    v.currentJob.status = 3;
    bytes = BuildPrinterStatusRecord(v);
    record = PrinterStatusRecordView::Check(bytes);
    JobListValues(&*record, FALSE, FALSE, values);
    EXPECT_EQ(values[2], "ABCDEFGHIJKLMN");  // the cut does not split "あ"

    // No job: empty values.
    v.currentJob = JobValues{};
    v.jobs.clear();
    bytes = BuildPrinterStatusRecord(v);
    record = PrinterStatusRecordView::Check(bytes);
    JobListValues(&*record, FALSE, FALSE, values);
    EXPECT_EQ(values[0] + values[1] + values[2], "");
    JobListValues(&*record, TRUE, FALSE, values);
    EXPECT_EQ(values[0] + values[1] + values[2] + values[3], "");
    g_sw.documentName[0] = '\0';
}

}  // namespace
