// The Cleanup in this process on a simulated machine: the bar's pacing, and the click over
// printer checks, removals, answers and family-wide steps this test gives it, with what runs
// after each way the click stops.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "resource.h"
#include "uninst.h"
#include "uninst_test_machine.h"

namespace {

using untest::U8;

// ------------------------------------------------------------------------ bar pacing

struct PaceCase {
    int rows;
    // PaceCleanupBar gives 20 / rows here while that is at least 1, as 20 / 4 = 5, and 1 for
    // longer lists.
    int step;
    // Rows passed over between two moves: with 2 the bar moves on rows 3, 6 and 9, and with 0 on
    // each row until the limit.
    int every;
    std::vector<int> advancing;  // the rows (from 1) that move the bar, the first few
    // It can end above 20, because the limit is compared before the step is added: four rows go 1,
    // 6, 11, 16, 21.
    int last;                    // where the bar ends, starting at 1 with the limit 20
};

TEST(CleanupBar, EachRowStepsTheBarAndManyRowsStepItByOneNowAndThen) {
    const PaceCase cases[] = {
        {1, 20, 0, {1}, 21},
        {4, 5, 0, {1, 2, 3, 4}, 21},
        {20, 1, 0, {1, 2, 3, 4}, 20},  // the last row finds the bar at its limit
        {21, 1, 2, {3, 6, 9, 12}, 8},  // 21 / 20 is 1: at least two rows are skipped
        {45, 1, 2, {3, 6, 9, 12}, 16},
        {100, 1, 5, {6, 12, 18, 24}, 17},
        {500, 1, 25, {26, 52, 78, 104}, 20},  // the limit holds the bar
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(c.rows);
        // One pacer serves the whole case, since the count of skipped rows has to survive from one
        // call to the next; the position alone does not change on a skipped row.
        CleanupBarPacer pacer = PaceCleanupBar(c.rows);
        EXPECT_EQ(pacer.step, c.step);
        EXPECT_EQ(pacer.every, c.every);
        int position = 1;
        std::vector<int> advancing;
        for (int row = 1; row <= c.rows; ++row) {
            int next = AdvanceCleanupBar(pacer, position, 20);
            // Stops collecting at four rows to match the table, while the loop runs on to the last
            // row so that the end position is still checked. With 45 rows there are 45 / 3 = 15
            // moves, so 1 becomes 16.
            if (next != position && advancing.size() < 4) advancing.push_back(row);
            position = next;
        }
        EXPECT_EQ(advancing, c.advancing);
        EXPECT_EQ(position, c.last);
    }
}

// ------------------------------------------------------------------------ the click

// Checks, removals, answers and steps the test gives; every question, removal and step is
// recorded.
struct ScriptedCleanup : CRemovalSteps {
    // A printer not listed here counts as not in use, result 0.
    std::map<std::string, int> inUse;     // printer -> CheckDriverInUse result
    // A printer not listed here is removed without error, result 0.
    std::map<std::string, int> results;   // printer -> RemoveResult
    std::map<int, int> stepResults;       // step -> result, 1 when not given
    std::vector<std::string> jobs;        // printers with print jobs
    std::deque<int> answers;              // IDYES / IDNO, in order; IDYES when none are left
    std::vector<std::string> asked;       // "id:insert|insert"
    std::vector<std::string> removed;
    std::vector<int> stepsRun;
    int locked = 0;

    int PrinterFact(LPCSTR printer, int kind, CString*) override {
        // Only kind 1, the question about print jobs, can be answered with 1; other kinds get 0
        // and the string argument is left untouched.
        return kind == 1 && std::find(jobs.begin(), jobs.end(), printer) != jobs.end();
    }
    int CheckDriverInUse(LPCSTR printer) override {
        auto p = inUse.find(printer);
        return p == inUse.end() ? 0 : p->second;
    }
    int CleanupPrinter(LPCSTR printer, DWORD) override {
        // Recorded before the result is looked up, so a printer whose removal fails is in the list
        // too. A printer held back by its print jobs never gets this far.
        removed.push_back(printer);
        auto r = results.find(printer);
        return r == results.end() ? 0 : r->second;
    }
    int DriverFilesLocked() override { return locked; }
    int CleanupStep(int step, CCleanupProgressDlg*) override {
        // Recorded whatever the result, so stepsRun shows the order of the attempts and not of the
        // successes.
        stepsRun.push_back(step);
        auto r = stepResults.find(step);
        return r == stepResults.end() ? 1 : r->second;
    }
    int Ask(UINT id, HWND, std::initializer_list<LPCSTR> args) override {
        // Takes the next scripted answer and notes the question; when the answers have run out,
        // IDYES keeps the click going.
        return untest::ScriptedAnswer(asked, answers, IDYES, id, args);
    }
};

// The list holds the rows the test gives; a refill shows what the click left.
class CleanupList : public CPrinterListDlg {
  public:
    std::vector<std::string> rows;
    int FillPrinterList() override {
        // Only the first call adds rows. Filling again would bring back the removed printers and
        // hide what the click did to the list.
        if (filled_) return 1;
        filled_ = true;
        for (const std::string& r : rows) {
            int at = m_list.InsertItem(m_list.GetItemCount(), r.c_str(), 0);
            AddRowData(r.c_str(), r.c_str(), at, kRowLocal, 0);
        }
        return 1;
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        // Gives each row as name and low 16 bits of its flags. "B:0" is an unmarked row and "B:1"
        // one the click marked; the upper bits are masked out so that the expected text stays
        // short.
        for (int i = 0; i < m_list.GetItemCount(); ++i)
            out.push_back(RowData(i)->printerName + std::string(":") + std::to_string(RowData(i)->flags & 0xFFFF));
        return out;
    }

  private:
    bool filled_ = false;
};

// The order matters: the tests compare it element by element with the recorded steps. The program
// group comes last, and it is also the one step that runs by itself after a stop.
const std::vector<int> kAllSteps = {kCleanModelKeys,   kCleanLauncher,    kCleanDrivers,     kCleanDeviceKeys9x,
                                    kCleanRegistration, kCleanCompanions,  kCleanInfFiles,    kCleanComponents,
                                    kCleanFirewall,     kCleanFamilyFiles, kCleanRestoreFolder, kCleanProgramGroup};

class CleanupClick : public untest::UninstallerProcess {
  protected:
    explicit CleanupClick(const char* args = "") : UninstallerProcess("98", args) {
        // The INI has to be in place before the two reads below, which load the application's
        // settings for the whole test.
        Write(m_.SystemDirectory() + "\\ZQR4WUN.INI",
              "[Uninstall Drivers]\r\nKavro QLM4820\r\n[Uninstall Old Drivers]\r\nKavro QLM4800\r\n"
              "[Borderline Driver Versions]\r\nPRT_2KXP=1.00\r\nFAX_2KXP=1.00\r\nOLD_VER=0.50\r\n"
              "[PDL]\r\nPDL=ZQLM\r\n[Registrys]\r\nKEY_PRINTER=K\\%s\\P\\\r\nKEY_PRINTER2=K\\%s\\P2\r\n"
              "KEY_BEFORE=K\\%s\\B\r\nKEY_BEFORE2=K\\%s\\B2\r\nKEY_BEFORE3=K\\%s\\B3\r\n"
              "KEY_PDRVCAP=K\\%s\\Cap\\\r\nKEY_PDRVCAP2=K\\%s\\Cap2\r\n[Registrys Key]\r\nKavro QLM4820,QLM\r\n"
              "[Profiles]\r\nPDL_NAME=Kavro QLM4820\r\nUninstallLevel=2\r\nMessageDebugUI=0\r\n"
              "[DeviceDesc]\r\nKavro QLM4820\r\n");
        app_.ReadProductNames();
        app_.ReadProgramIni();
    }
    ~CleanupClick() override {
        // The list is owned here and holds a pointer to steps_, so it is destroyed in the body,
        // before the members go. The window is destroyed before its object.
        if (list_) {
            list_->DestroyWindow();
            delete list_;
        }
        // This is a global, so a test that sets it would otherwise change the next one.
        g_progressDialogShown = FALSE;
    }
    // Replaces the list of an earlier pass, which lets one test run several clicks. Set up steps_
    // either before or after this call, but before the click.
    void Make(std::vector<std::string> rows) {
        if (list_) {
            list_->DestroyWindow();
            delete list_;
        }
        list_ = new CleanupList;
        list_->rows = std::move(rows);
        // The list keeps the address of steps_. Assigning a new ScriptedCleanup to steps_ clears
        // the script and the records without breaking that pointer.
        list_->m_steps = &steps_;
        ASSERT_TRUE(list_->Create(102, nullptr));
        // Cleared for each new list, so that a failure in one pass of a loop cannot pass for a
        // result of the next.
        app_.m_exitCode = 0;
    }
    bool DeleteEnabled() { return list_->GetDlgItem(IDC_DELETE)->IsWindowEnabled(); }
    std::vector<std::string> LogTexts() {
        // The log is closed before it is read, so call this after the click.
        app_.m_log->CloseLog();
        return UninstallerProcess::LogTexts();
    }
    CleanupList* list_ = nullptr;
    ScriptedCleanup steps_;
};

const std::string kJobsB = "印刷が完了していないか、印刷ジョブが残っています。プリンタ 'B' の削除は中止します。";

TEST_F(CleanupClick, NoToTheQuestionChangesNothingAndGivesTheButtonsBack) {
    Make({"A", "B"});
    steps_.answers = {IDNO};
    OnCleanupPrinters(list_);
    EXPECT_EQ(steps_.asked, (std::vector<std::string>{"32:"}));
    EXPECT_TRUE(steps_.removed.empty());
    EXPECT_TRUE(steps_.stepsRun.empty());
    EXPECT_EQ(list_->Rows(), (std::vector<std::string>{"A:0", "B:0"}));
    EXPECT_TRUE(list_->GetDlgItem(IDCANCEL)->IsWindowEnabled());
    EXPECT_EQ(app_.m_exitCode, 0);
}

TEST_F(CleanupClick, EveryPrinterGoesThenEveryFamilyStepInOrderAndDeleteIsOff) {
    g_progressDialogShown = TRUE;
    Make({"A", "B", "C"});
    OnCleanupPrinters(list_);
    EXPECT_EQ(steps_.asked, (std::vector<std::string>{"32:"}));
    EXPECT_EQ(steps_.removed, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(steps_.stepsRun, kAllSteps);
    EXPECT_TRUE(list_->Rows().empty());
    EXPECT_FALSE(DeleteEnabled());
    EXPECT_EQ(list_->m_progress, nullptr);
    EXPECT_EQ(app_.m_exitCode, 0);
}

// One way for a click over A, B and C to fail, with the questions, removal attempts and remaining
// rows it must lead to. The exit code is 1 in all of them, even when the user chose to go on.
struct StopCase {
    const char* name;
    std::vector<std::string> jobs;
    std::map<std::string, int> results;
    std::deque<int> answers;
    std::vector<std::string> asked;
    std::vector<std::string> removed;
    std::vector<std::string> left;
    bool familyWide;  // the steps before the program group ran
};

// Print jobs keep B from being tried at all, so removed is A, C; a denied removal was tried, so
// removed is A, B, C. Answering no leaves C untouched as "C:0", while the failed row is marked 1.
TEST_F(CleanupClick, AFailedPrinterAsksToGoOnAndAStopStillTakesTheProgramGroup) {
    const std::string deniedB = "プリンタ 'B' を削除する権限がありません。プリンタ 'B' の削除は中止します。";
    const StopCase cases[] = {
        {"jobs, yes", {"B"}, {}, {IDYES, IDYES}, {"32:", "18:" + kJobsB}, {"A", "C"}, {"B:1"}, true},
        {"jobs, no", {"B"}, {}, {IDYES, IDNO}, {"32:", "18:" + kJobsB}, {"A"}, {"B:1", "C:0"}, false},
        {"denied, yes", {}, {{"B", kAccessDenied}}, {IDYES, IDYES}, {"32:", "18:" + deniedB}, {"A", "B", "C"},
         {"B:1"}, true},
        {"last row fails", {}, {{"C", kRemoveFailed}}, {}, {"32:", "4:C|C"}, {"A", "B", "C"},
         {"C:1"}, false},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Records and answers from the previous case must go before the new script is filled in.
        steps_ = ScriptedCleanup{};
        steps_.jobs = c.jobs;
        steps_.results = c.results;
        steps_.answers = c.answers;
        Make({"A", "B", "C"});
        OnCleanupPrinters(list_);
        EXPECT_EQ(steps_.asked, c.asked);
        EXPECT_EQ(steps_.removed, c.removed);
        EXPECT_EQ(list_->Rows(), c.left);
        EXPECT_EQ(steps_.stepsRun, c.familyWide ? kAllSteps : std::vector<int>{kCleanProgramGroup});
        EXPECT_EQ(app_.m_exitCode, 1);
    }
}

// Result 1 for A leaves its row unmarked, while result 2 for B marks it. The click ends before the
// first removal, so not even the program group step runs, and the progress dialog pointer must be
// null again.
TEST_F(CleanupClick, LoadedDriverFilesEndTheClickBeforeAnyPrinterGoes) {
    g_progressDialogShown = TRUE;
    steps_.inUse = {{"A", 1}, {"B", 2}};
    Make({"A", "B", "C"});
    OnCleanupPrinters(list_);
    EXPECT_TRUE(steps_.removed.empty());
    EXPECT_TRUE(steps_.stepsRun.empty());
    EXPECT_EQ(list_->Rows(), (std::vector<std::string>{"A:0", "B:1", "C:0"}));
    EXPECT_EQ(list_->m_progress, nullptr);
    EXPECT_EQ(app_.m_exitCode, 1);
}

// With no rows to check, the locked file check decides. If it finds something, message 2 follows
// the first question and no step runs; otherwise the steps run as after a full removal.
TEST_F(CleanupClick, AnEmptyListLooksForLockedFilesFirst) {
    steps_.locked = 1;
    Make({});
    OnCleanupPrinters(list_);
    EXPECT_EQ(steps_.asked, (std::vector<std::string>{"32:", "2:"}));
    EXPECT_TRUE(steps_.stepsRun.empty());
    EXPECT_EQ(app_.m_exitCode, 1);

    steps_ = ScriptedCleanup{};
    Make({});
    OnCleanupPrinters(list_);
    EXPECT_EQ(steps_.stepsRun, kAllSteps);
    EXPECT_EQ(app_.m_exitCode, 0);
}

TEST_F(CleanupClick, AFailedStepWithAResultGivesExitCodeOneAndTheOthersStillRun) {
    // For these steps a result of 0 must reach the exit code. It must not end the sequence, so the
    // full list is still expected each time.
    for (int step : {kCleanModelKeys, kCleanDrivers, kCleanRegistration, kCleanCompanions, kCleanInfFiles,
                     kCleanRestoreFolder}) {
        SCOPED_TRACE(step);
        steps_ = ScriptedCleanup{};
        steps_.stepResults[step] = 0;
        Make({"A"});
        OnCleanupPrinters(list_);
        EXPECT_EQ(steps_.stepsRun, kAllSteps);
        EXPECT_EQ(app_.m_exitCode, 1);
    }
}

class SilentCleanup : public CleanupClick {
  protected:
    // The switches go in through the constructor because the base fixture starts the process and
    // reads its settings there, before a test body runs.
    SilentCleanup() : CleanupClick("/S /C") {}
};

TEST_F(SilentCleanup, TheQuestionAndAFailedPrinterAreLoggedAndTheLogSaysNotEverythingWent) {
    steps_.jobs = {"B"};
    Make({"A", "B", "C"});
    OnCleanupPrinters(list_);
    EXPECT_EQ(steps_.removed, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(steps_.stepsRun, kAllSteps);
    std::vector<std::string> log = LogTexts();
    // An assertion that ends the test, because the index and the iterator range below need these
    // entries to exist.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[1], "プリンタに関連するすべてのファイルおよび情報を削除します。よろしいですか?");
    // The reason for keeping B and the question whether to go on share one entry, joined by a
    // space. The "Yes" after it agrees with C being removed and the family steps running, though
    // the test scripts no answer.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
              (std::vector<std::string>{"警告", kJobsB + " プリンタの削除を続けますか?", "Yes", "",
                                        "すべてのファイルおよび情報を削除できませんでした。", "Yes"}));
    EXPECT_EQ(app_.m_exitCode, 1);
}

}  // namespace
