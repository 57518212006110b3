// The cassette and reset dialogs 147, 152, 154, 153 and 146 over a printer that decodes the
// requests' bytes: only clicked bits move on the value read again at OK, nothing is written when
// nothing changed, the PSW mirror follows only a successful write, the resets and their order,
// and the signed slots of the small paper trackbars.
#include "sw_dialog_harness.h"

namespace {

using namespace swtest;

// The initializer is what matters here: it registers the environment during static initialization,
// before the tests run. GoogleTest takes ownership of the pointer, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DialogEnvironment);

// The read text belongs to failures while a dialog opens. The write text covers everything that
// fails after OK, including the second read of the setting made there.
const std::string kReadFailed = Ansi932("プリンタの情報を取得できませんでした。");
const std::string kWriteFailed = Ansi932("プリンタに情報を設定できませんでした。");

// Returns nullopt when the mirror value is absent. 0xDEAD serves as the default that marks
// absence; it cannot be mistaken for a mirrored setting, because the tests expect only values
// masked to 0xFF.
std::optional<DWORD> MirroredCassetteByte() {
    DWORD value = 0xDEAD;
    if (!ReadPswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "dwCassetteSetting", &value, 0xDEAD) ||
        value == 0xDEAD)
        return std::nullopt;
    return value;
}

// The registry outlives a single test, so a mirror left by an earlier run would break the checks
// that none was written. The result is ignored because a key that does not exist is already the
// wanted state.
void ForgetMirror() {
    char key[512];
    PswKeyName(g_sw.printerName, "\\PSW", key, sizeof key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}

class CassetteTest : public SettingsDialogTest {
  protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        ForgetMirror();
    }
};

// The index is the bit number in the cassette byte. These bits are inverted: a clear bit shows as
// a checked box. Bits 4 to 7 hold the orientation of cassettes 1 to 4, set for horizontal.
const int kAutoBoxes[] = {IDC_SW_CASSETTE1_AUTO, IDC_SW_CASSETTE2_AUTO, IDC_SW_CASSETTE3_AUTO,
                          IDC_SW_CASSETTE4_AUTO};

TEST_F(CassetteTest, OneCassetteLeavesOnlyItsBoxAndOkWritesNothing) {
    printer().config.dwNumCassette = 1;
    // The low four bits are clear, so the automatic boxes are checked; bits 5 to 7 put cassettes 2
    // to 4 on horizontal.
    printer().settings[SETTING_CASSETTE_BYTE] = 0x00E0;
    RunDialogWith(IDD_SW_CASSETTES,
                  {OnDialog([](HWND d) {
                       EXPECT_TRUE(Enabled(d, IDC_SW_CASSETTE1_AUTO));
                       EXPECT_TRUE(Checked(d, IDC_SW_CASSETTE1_AUTO));
                       for (int id : {IDC_SW_CASSETTE2_AUTO, IDC_SW_CASSETTE3_AUTO,
                                      IDC_SW_CASSETTE4_AUTO, IDC_SW_CASSETTE2_VERTICAL,
                                      IDC_SW_CASSETTE2_HORIZONTAL, IDC_SW_CASSETTE4_HORIZONTAL})
                           EXPECT_FALSE(Enabled(d, id)) << id;
                       // The pairs show the byte even while disabled.
                       EXPECT_TRUE(Checked(d, IDC_SW_CASSETTE3_HORIZONTAL));
                   }),
                   Press(IDOK)});
    // Request 2 reads the configuration and 11 the cassette setting. With no click, OK neither
    // reads the setting again nor sends the write, request 12.
    EXPECT_EQ(printer().Codes(), (std::vector<DWORD>{2, 11}));
    EXPECT_FALSE(MirroredCassetteByte());
}

// Clicks on four cassettes: each clicked box or pair sets or clears its bit on the value the
// printer holds at OK; bits not clicked keep the printer's value at that moment.
TEST_F(CassetteTest, OnlyClickedBitsMoveOnTheValueReadAgain) {
    // In the second row the printer's value changes to 0x0F01 while the dialog is open; OK sets
    // bit 5 on that value, giving 0x0F21, and the high byte survives. In the third, checking
    // cassette 1's box clears bit 0 and choosing vertical for cassette 4 clears bit 7: 0xFF
    // becomes 0x7E. In the last, unchecking cassette 3's box sets bit 2: 0x10 becomes 0x14.
    struct Case {
        WORD atOpen, atOk;
        std::vector<int> clicks;
        WORD written;
    } cases[] = {
        {0x0000, 0x0000, {IDC_SW_CASSETTE2_HORIZONTAL}, 0x0020},
        {0x0000, 0x0F01, {IDC_SW_CASSETTE2_HORIZONTAL}, 0x0F21},
        {0x00FF, 0x00FF, {IDC_SW_CASSETTE1_AUTO, IDC_SW_CASSETTE4_VERTICAL}, 0x007E},
        {0x0002,
         0x0002,
         {IDC_SW_CASSETTE2_AUTO, IDC_SW_CASSETTE2_AUTO},
         0x0002},  // clicked back: still written
        {0x0010, 0x0010, {IDC_SW_CASSETTE3_AUTO}, 0x0014},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atOpen);
        printer() = FakePrinter{};
        printer().config.dwNumCassette = 4;
        printer().settings[SETTING_CASSETTE_BYTE] = c.atOpen;
        RunDialogWith(IDD_SW_CASSETTES,
                      {OnDialog([&](HWND d) {
                           for (int i = 0; i < 4; ++i)
                               EXPECT_EQ(Checked(d, kAutoBoxes[i]), !(c.atOpen & (1 << i))) << i;
                           EXPECT_EQ(Checked(d, IDC_SW_CASSETTE2_HORIZONTAL),
                                     (c.atOpen & 0x20) != 0);
                           for (int id : c.clicks) Click(d, id);
                           // Changed only after the dialog has loaded and the clicks are made, so
                           // only the read at OK can pick it up.
                           printer().settings[SETTING_CASSETTE_BYTE] = c.atOk;
                       }),
                       Press(IDOK)});
        // The second 11 is the fresh read at OK, which has to come before the write in 12.
        EXPECT_EQ(printer().Codes(), (std::vector<DWORD>{2, 11, 11, 12}));
        EXPECT_EQ(printer().settings[SETTING_CASSETTE_BYTE], c.written);
        // The mirror keeps the low byte only: a written 0x0F21 is mirrored as 0x21. Successive
        // rows expect different bytes, so a mirror left over from the row before would not pass.
        EXPECT_EQ(MirroredCassetteByte(), std::optional<DWORD>(c.written & 0xFF));
    }
}

// A reply of one byte at OK: the value written holds nothing of the earlier, longer reply.
TEST_F(CassetteTest, AShortReplyAtOkLeavesNoStaleByte) {
    printer().config.dwNumCassette = 4;
    printer().settings[SETTING_CASSETTE_BYTE] = 0xAB01;
    // These are the reply lengths of the two reads: two bytes at open, one at OK. The second
    // delivers just 0x01, and bit 5 makes it 0x0021; a buffer not cleared between the reads would
    // give 0xAB21.
    printer().settingReplies = {2, 1};
    RunDialogWith(IDD_SW_CASSETTES, {Press(IDC_SW_CASSETTE2_HORIZONTAL), Press(IDOK)});
    EXPECT_EQ(printer().settings[SETTING_CASSETTE_BYTE], 0x0021);
}

// The codes show where each failure ends the sequence: a failed configuration read at open means
// the setting is never requested, and a failed second read at OK means nothing is written. No row
// may leave a mirror, not even the one where the write itself was attempted.
TEST_F(CassetteTest, FailuresWarnAndTheMirrorFollowsOnlyAWrite) {
    struct Case {
        DWORD failing;
        bool atOpen;  // failing from the start (a read error) or only at OK
        const std::string* text;
        std::vector<DWORD> codes;
    } cases[] = {
        {2, true, &kReadFailed, {2}},
        {11, true, &kReadFailed, {2, 11}},
        {11, false, &kWriteFailed, {2, 11, 11}},
        {12, false, &kWriteFailed, {2, 11, 11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failing << (c.atOpen ? " at open" : " at OK"));
        printer() = FakePrinter{};
        // The last check of each row expects no mirror, so it has to start without one.
        ForgetMirror();
        printer().config.dwNumCassette = 2;
        if (c.atOpen) printer().failing[c.failing] = ERROR_BUSY;
        BoxSeen box;
        std::vector<Step> steps;
        if (c.atOpen) {
            // At open the warning comes up before the dialog can be used, so it is answered first.
            // OK stays off afterwards, which leaves Cancel as the way out.
            steps = {AnswerBox(&box, IDOK), OnDialog([&](HWND d) {
                         EXPECT_FALSE(Enabled(d, IDOK));
                         // Without the configuration the number of cassettes is unknown, so the
                         // box of cassette 2 stays off. When only the setting fails, the count of
                         // 2 has already arrived and that box is enabled.
                         if (c.failing == 2) {
                             EXPECT_TRUE(Checked(d, IDC_SW_CASSETTE1_AUTO));
                             EXPECT_FALSE(Enabled(d, IDC_SW_CASSETTE2_AUTO));
                         } else {
                             EXPECT_TRUE(Enabled(d, IDC_SW_CASSETTE2_AUTO));
                         }
                     }),
                     Press(IDCANCEL)};
        } else {
            steps = {OnDialog([&](HWND d) {
                         // The click gives OK something to write; without it no request would be
                         // sent and the failure would never be met. The failure is armed here,
                         // after the opening reads have succeeded.
                         Click(d, IDC_SW_CASSETTE2_AUTO);
                         printer().failing[c.failing] = ERROR_BUSY;
                     }),
                     Press(IDOK), AnswerBox(&box, IDOK)};
        }
        RunDialogWith(IDD_SW_CASSETTES, steps);
        EXPECT_EQ(box.text, *c.text);
        EXPECT_EQ(printer().Codes(), c.codes);
        EXPECT_FALSE(MirroredCassetteByte());
    }
}

// This dialog never asks for the configuration, so the codes begin with 11. Choosing vertical on
// 0x00FF clears bit 4 and gives 0x00EF. Clicking the button already shown counts as a click: the
// value is read again and written back unchanged. The row with click 0 touches nothing, so OK just
// closes after the one read.
TEST_F(CassetteTest, SpecialCassetteMovesBitFourOnlyWhenClicked) {
    struct Case {
        WORD atOpen;
        int click;
        std::vector<DWORD> codes;
        WORD written;
    } cases[] = {
        {0x0000, IDC_SW_CASSETTE1_HORIZONTAL, {11, 11, 12}, 0x0010},
        {0x00FF, IDC_SW_CASSETTE1_VERTICAL, {11, 11, 12}, 0x00EF},
        {0x0010, IDC_SW_CASSETTE1_HORIZONTAL, {11, 11, 12}, 0x0010},  // clicked on the shown one
        {0x0010, 0, {11}, 0x0010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atOpen);
        printer() = FakePrinter{};
        ForgetMirror();
        printer().settings[SETTING_CASSETTE_BYTE] = c.atOpen;
        RunDialogWith(IDD_SW_SPECIAL_CASSETTE,
                      {OnDialog([&](HWND d) {
                           EXPECT_EQ(Checked(d, IDC_SW_CASSETTE1_HORIZONTAL),
                                     (c.atOpen & 0x10) != 0);
                           EXPECT_EQ(Checked(d, IDC_SW_CASSETTE1_VERTICAL), (c.atOpen & 0x10) == 0);
                           if (c.click) Click(d, c.click);
                       }),
                       Press(IDOK)});
        EXPECT_EQ(printer().Codes(), c.codes);
        EXPECT_EQ(printer().settings[SETTING_CASSETTE_BYTE], c.written);
        // An untouched dialog must leave no mirror, even though it has read a valid value.
        EXPECT_EQ(MirroredCassetteByte(),
                  c.click ? std::optional<DWORD>(c.written & 0xFF) : std::optional<DWORD>());
    }
}

// ---- resets -----------------------------------------------------------------------------------

using ResetTest = SettingsDialogTest;

TEST_F(ResetTest, TheFuserBoxFollowsTheList) {
    struct Case {
        std::vector<DWORD> listed;
        bool enabled;
    } cases[] = {
        {{PART_DRUM_BLACK, PART_FUSER}, true},
        {{PART_DRUM_BLACK, PART_ITB_UNIT}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        printer() = FakePrinter{};
        printer().resettable = c.listed;
        RunDialogWith(
            IDD_SW_PARTS_COUNTER_RESET,
            {OnDialog([&](HWND d) { EXPECT_EQ(Enabled(d, IDC_SW_RESET_FUSER), c.enabled); }),
             Press(IDOK)});
        // Request 40 reads the list of resettable parts. OK with the box unchecked sends no reset,
        // whether or not the fuser is listed.
        EXPECT_EQ(printer().Codes(), (std::vector<DWORD>{40}));
    }
    // A list longer than the reply buffer is read only as far as it goes.
    printer() = FakePrinter{};
    // The fuser is at index 25 of 30, beyond what the reply buffer holds, so the dialog must not
    // find it. Reading on by the printer's count instead of the bytes received would run past the
    // buffer.
    printer().resettable.assign(30, PART_ITB_UNIT);
    printer().resettable[25] = PART_FUSER;
    RunDialogWith(
        IDD_SW_PARTS_COUNTER_RESET,
        {OnDialog([](HWND d) { EXPECT_FALSE(Enabled(d, IDC_SW_RESET_FUSER)); }), Press(IDCANCEL)});
}

TEST_F(ResetTest, TheFuserResetIsConfirmed) {
    printer().resettable = {PART_FUSER};
    BoxSeen asked;
    // Answering No leaves the dialog open with the box still checked: the second OK asks again
    // without another click, and only Yes sends the reset.
    RunDialogWith(IDD_SW_PARTS_COUNTER_RESET,
                  {Press(IDC_SW_RESET_FUSER), Press(IDOK), AnswerBox(&asked, IDNO),
                   OnDialog([&](HWND) { EXPECT_TRUE(printer().resets.empty()); }), Press(IDOK),
                   AnswerBox(NULL, IDYES)});
    EXPECT_EQ(asked.title, Ansi932("部品カウンタリセット"));
    EXPECT_EQ(asked.text, Ansi932("部品カウンタをリセットします。よろしいですか?"));
    EXPECT_EQ(printer().resets, (std::vector<DWORD>{PART_FUSER}));
    // A failed reset warns with the write text.
    printer() = FakePrinter{};
    printer().resettable = {PART_FUSER};
    // Request 20 is the reset itself. It fails after the user has confirmed, hence two boxes in a
    // row: the question, then the warning.
    printer().failing[20] = ERROR_BUSY;
    BoxSeen box;
    RunDialogWith(IDD_SW_PARTS_COUNTER_RESET, {Press(IDC_SW_RESET_FUSER), Press(IDOK),
                                               AnswerBox(NULL, IDYES), AnswerBox(&box, IDOK)});
    EXPECT_EQ(box.text, kWriteFailed);
    // A failed list read.
    printer() = FakePrinter{};
    printer().failing[40] = ERROR_BUSY;
    RunDialogWith(IDD_SW_PARTS_COUNTER_RESET,
                  {AnswerBox(&box, IDOK), OnDialog([](HWND d) { EXPECT_FALSE(Enabled(d, IDOK)); }),
                   Press(IDCANCEL)});
    EXPECT_EQ(box.text, kReadFailed);
}

// The order of the resets is fixed by the dialog and not by the clicks: cyan is clicked first
// here, yet black is reset first.
TEST_F(ResetTest, ConsumablesResetsInOrderAndStopsAtTheFirstFailure) {
    BoxSeen asked;
    RunDialogWith(IDD_SW_CONSUMABLES_RESET, {Press(IDC_SW_RESET_CYAN), Press(IDC_SW_RESET_BLACK),
                                             Press(IDOK), AnswerBox(&asked, IDYES)});
    EXPECT_EQ(asked.title, Ansi932("消耗品情報リセット"));
    EXPECT_EQ(asked.text, Ansi932("消耗品の残量情報をリセットします。よろしいですか?"));
    EXPECT_EQ(printer().resets, (std::vector<DWORD>{SUPPLY_ID_BLACK, SUPPLY_ID_CYAN}));

    // No keeps the dialog open; nothing checked closes without asking.
    printer() = FakePrinter{};
    // After No, the second click on yellow unchecks it again. OK then finds nothing selected and
    // closes without a question, and this dialog has read nothing at open either, so the log stays
    // empty.
    RunDialogWith(IDD_SW_CONSUMABLES_RESET,
                  {Press(IDC_SW_RESET_YELLOW), Press(IDOK), AnswerBox(NULL, IDNO),
                   Press(IDC_SW_RESET_YELLOW), Press(IDOK)});
    EXPECT_TRUE(printer().log.empty());

    // All four with the reset failing: one try, the warning, no more.
    printer() = FakePrinter{};
    printer().failing[20] = ERROR_BUSY;
    BoxSeen box;
    RunDialogWith(
        IDD_SW_CONSUMABLES_RESET,
        {Press(IDC_SW_RESET_BLACK), Press(IDC_SW_RESET_YELLOW), Press(IDC_SW_RESET_MAGENTA),
         Press(IDC_SW_RESET_CYAN), Press(IDOK), AnswerBox(NULL, IDYES), AnswerBox(&box, IDOK)});
    // Four boxes are checked but a single request goes out: the first failure ends the run. Its
    // input starts with the id of black, the first in the order.
    EXPECT_EQ(printer().Codes(), (std::vector<DWORD>{20}));
    EXPECT_EQ(WordAt(printer().log[0].input, 0), static_cast<DWORD>(SUPPLY_ID_BLACK));
    EXPECT_EQ(box.text, kWriteFailed);
}

// ---- small paper processing (146) -------------------------------------------------------------

using SmallPaperTest = SettingsDialogTest;

// The position comes back signed, so bars left of zero compare directly with negative numbers.
LRESULT BarPos(HWND d, int id) {
    return SendDlgItemMessageA(d, id, TBM_GETPOS, 0, 0);
}

TEST_F(SmallPaperTest, SignedSlotsOnTheTrackbars) {
    // Keys into the fake printer's engine values, differing only in the last number. The first
    // trackbar belongs to 401 and the second to 400, so swapping them would show in the rows with
    // unequal values.
    const auto slot0 = std::make_tuple(WORD(5), WORD(1), WORD(401));
    const auto slot1 = std::make_tuple(WORD(5), WORD(1), WORD(400));
    // Slots are 16-bit words read as two's complement: 0xFFFE shows as -2, and moving the bar to
    // -1 writes 0xFFFF. Treating the word as unsigned would ask for position 65534. The standard
    // button sets both bars to 0, so 2 and -1 are both written as 0.
    struct Case {
        WORD read0, read1;
        int shown0, shown1;
        int set0;  // moved before OK, or 99 for the standard button
        WORD written0, written1;
    } cases[] = {
        {0xFFFE, 0x0001, -2, 1, -1, 0xFFFF, 0x0001},
        {0x0002, 0xFFFF, 2, -1, 99, 0x0000, 0x0000},
        {0x0000, 0x0000, 0, 0, 2, 0x0002, 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read0);
        printer() = FakePrinter{};
        printer().engine[slot0] = c.read0;
        printer().engine[slot1] = c.read1;
        RunDialogWith(IDD_SW_SMALL_PAPER, {OnDialog([&](HWND d) {
                                               EXPECT_EQ(BarPos(d, IDC_SW_SMALL_PAPER_1), c.shown0);
                                               EXPECT_EQ(BarPos(d, IDC_SW_SMALL_PAPER_2), c.shown1);
                                               if (c.set0 == 99)
                                                   Click(d, IDC_SW_SMALL_PAPER_STANDARD);
                                               else
                                                   SendDlgItemMessageA(d, IDC_SW_SMALL_PAPER_1,
                                                                       TBM_SETPOS, TRUE, c.set0);
                                           }),
                                           Press(IDOK)});
        // Both slots are written at OK, even when only the first bar was moved: two reads with 33,
        // then two writes with 34.
        EXPECT_EQ(printer().Codes(), (std::vector<DWORD>{33, 33, 34, 34}));
        EXPECT_EQ(printer().engine[slot0], c.written0);
        EXPECT_EQ(printer().engine[slot1], c.written1);
    }
    // A failed group read: both at 0, the warning, OK off.
    printer() = FakePrinter{};
    // A stored value other than 0 makes the check meaningful: a bar at 0 then shows the fallback
    // and not the printer's value.
    printer().engine[slot0] = 2;
    printer().failing[33] = ERROR_BUSY;
    BoxSeen box;
    RunDialogWith(IDD_SW_SMALL_PAPER, {AnswerBox(&box, IDOK), OnDialog([](HWND d) {
                                           EXPECT_EQ(BarPos(d, IDC_SW_SMALL_PAPER_1), 0);
                                           EXPECT_EQ(BarPos(d, IDC_SW_SMALL_PAPER_2), 0);
                                           EXPECT_FALSE(Enabled(d, IDOK));
                                       }),
                                       Press(IDCANCEL)});
    EXPECT_EQ(box.text, kReadFailed);
    // Cancelling after the failed read must not send the zeros shown on the bars to the printer.
    for (DWORD code : printer().Codes()) EXPECT_FALSE(IsWriteCode(code));
}

// ---- help buttons -----------------------------------------------------------------------------

TEST_F(SmallPaperTest, EachHelpButtonAsksForItsTopic) {
    // Button ids differ between dialogs, so each row names its own. Topics are listed in decimal
    // but looked up in the recorded call in hexadecimal: 5020 is searched for as data=0x139C.
    struct Case {
        DWORD dialog;
        int button;
        DWORD topic;
    } cases[] = {
        {IDD_SW_SLEEP, 3, 5020},
        {IDD_SW_CALIBRATION_TIMER, 3, 5030},
        {IDD_SW_WARNING_DISPLAY, 1250, 5060},
        {IDD_SW_JOB_CANCEL_KEY, 3, 6000},
        {IDD_SW_PRINT_POSITION, 1342, 5010},
        {IDD_SW_CASSETTES, 3, 5040},
        {IDD_SW_PARTS_COUNTER_RESET, 1414, 5050},
        {IDD_SW_CONSUMABLES_RESET, 1423, 5080},
        {IDD_SW_SMALL_PAPER, 1325, 5090},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        // The recorded calls pile up over the rows, so each row checks that exactly one was added
        // and looks at the last.
        size_t before = HelpCalls().size();
        RunDialogWith(c.dialog, {Press(c.button), OnDialog([&](HWND) {}), Press(IDCANCEL)});
        std::vector<std::string> calls = HelpCalls();
        // Has to be an ASSERT: if no call was recorded the list could be empty, and back() on an
        // empty vector is undefined.
        ASSERT_EQ(calls.size(), before + 1);
        char want[64];
        std::snprintf(want, sizeof want, "command=0x1 data=0x%lX",
                      static_cast<unsigned long>(c.topic));
        EXPECT_NE(calls.back().find(want), std::string::npos) << calls.back();
    }
}

}  // namespace
