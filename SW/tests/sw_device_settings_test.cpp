// The device settings dialogs 141, 142, 143, 148 and 149 over a printer that decodes the
// requests' bytes: the printer's values on the controls and back, only the dialog's own bits
// changed, the settings lock with a failure at each step, the warnings of failed reads and
// writes, and the tenths fields of the position adjustment.
#include "sw_dialog_harness.h"

namespace {

using namespace swtest;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DialogEnvironment);

const std::string kReadFailed = Ansi932("プリンタの情報を取得できませんでした。");
const std::string kWriteFailed = Ansi932("プリンタに情報を設定できませんでした。");

// ---- tenths text ------------------------------------------------------------------------------

TEST(TenthsText, ValueOfTypedText) {
    // Digits after the first decimal are dropped towards zero: 10.05 gives 100, 0.29 gives 2 and
    // -0.09 gives 0. Spaces are skipped even inside the number. -10.1 is valid here, since the
    // range of the dialog is checked elsewhere, and a number too large stops at the limit instead
    // of overflowing.
    struct Case {
        const char* text;
        bool valid;
        LONG tenths;
    } cases[] = {
        {"10.05", true, 100},
        {"-10.1", true, -101},
        {"abc", false, 0},
        {"+.5", true, 5},
        {"4.1", true, 41},
        {"-0.7", true, -7},
        {"0.29", true, 2},
        {"-0.09", true, 0},
        {" 2 .5", true, 25},
        {"7", true, 70},
        {"1.", true, 10},
        {".", false, 0},
        {"1-", false, 0},
        {"1.2.3", false, 0},
        {"--1", false, 0},
        {"", false, 0},
        {"99999999999", true, kTenthsTextLimit},
        {"-99999999999.9", true, -kTenthsTextLimit},
    };
    for (const auto& c : cases) {
        // A value no case expects: a text that is refused must leave the caller's number as it
        // was.
        LONG tenths = 12345;
        EXPECT_EQ(TenthsFromText(c.text, static_cast<DWORD>(std::strlen(c.text)), &tenths) != FALSE,
                  c.valid)
            << c.text;
        EXPECT_EQ(tenths, c.valid ? c.tenths : 12345) << c.text;
    }
    LONG tenths = 0;
    EXPECT_TRUE(TenthsFromText("2.5xyz", 3, &tenths));  // only the length counts
    EXPECT_EQ(tenths, 25);
    EXPECT_FALSE(TenthsFromText(NULL, 3, &tenths));
}

// The sign has to be written apart from the digits: -5 divided by 10 is 0, which has no sign of
// its own, yet the text must be -0.5.
TEST(TenthsText, TextOfValue) {
    struct Case {
        LONG tenths;
        const char* text;
    } cases[] = {{-5, "-0.5"},    {25, "2.5"},   {0, "0.0"},
                 {-100, "-10.0"}, {100, "10.0"}, {-101, "-10.1"}};
    for (const auto& c : cases) {
        char text[16];
        ASSERT_TRUE(TenthsText(c.tenths, text, sizeof text));
        EXPECT_STREQ(text, c.text);
    }
    // -10.0 needs six bytes with its terminator, so three must give FALSE rather than a cut
    // number.
    char tiny[3];
    EXPECT_FALSE(TenthsText(-100, tiny, sizeof tiny));
}

// ---- sleep (141) ------------------------------------------------------------------------------

using SleepTest = SettingsDialogTest;

std::string ComboSelection(HWND d, int id) {
    HWND combo = GetDlgItem(d, id);
    LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    // Stays empty when nothing is selected, as CB_GETCURSEL then returns -1. CB_GETLBTEXT takes no
    // buffer size, so the array must be longer than any entry of the list.
    char text[32] = "";
    if (index >= 0)
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(text));
    return text;
}

TEST_F(SleepTest, TheWordOnTheControlsAndBack) {
    // Bit 15 means sleep is off, and the rest is the time. A time missing from the list is shown
    // as the next longer entry, 45 as 60 and 0 as 5; above 180 it becomes 30. OK writes the entry
    // shown, so 0x8000 + 45 comes back as 0x8000 + 60 though nothing was touched.
    struct Case {
        DWORD word;
        bool use;
        const char* shown;
        bool clickUse;
        const char* pick;  // a time chosen before OK, or NULL
        DWORD written;
    } cases[] = {
        {0x8000 + 45, false, "60", false, NULL, 0x8000 + 60},
        {30, true, "30", false, NULL, 30},
        {5, true, "5", false, "180", 180},
        {0, true, "5", false, NULL, 5},
        {181, true, "30", false, NULL, 30},
        {0x8000 + 200, false, "30", true, NULL, 30},
        {90, true, "90", true, NULL, 0x8000 + 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // A new printer for every row: the log starts empty and no setting or failure of the row
        // before remains.
        printer() = FakePrinter{};
        printer().sleep = c.word;
        RunDialogWith(IDD_SW_SLEEP,
                      {OnDialog([&](HWND d) {
                           EXPECT_EQ(Checked(d, IDC_SW_SLEEP_USE), c.use);
                           EXPECT_EQ(Enabled(d, IDC_SW_SLEEP_TIME), c.use);
                           EXPECT_EQ(ComboSelection(d, IDC_SW_SLEEP_TIME), c.shown);
                           if (c.clickUse) Click(d, IDC_SW_SLEEP_USE);
                           EXPECT_EQ(Enabled(d, IDC_SW_SLEEP_TIME), c.use != c.clickUse);
                           if (c.pick) {
                               HWND combo = GetDlgItem(d, IDC_SW_SLEEP_TIME);
                               // -1 searches from the top of the list. The message matches by
                               // prefix, so a pick must not be the beginning of an earlier entry.
                               SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(c.pick));
                           }
                       }),
                       Press(IDOK)});
        // One read and one write; the sleep time needs no lock, unlike the user mode word below.
        EXPECT_EQ(printer().Codes(), (std::vector<DWORD>{13, 14}));
        EXPECT_EQ(printer().sleep, c.written);
    }
}

// ---- calibration timer (142) ------------------------------------------------------------------

using CalibrationTimerTest = SettingsDialogTest;

SYSTEMTIME PickerTime(HWND d) {
    SYSTEMTIME t = {};
    SendDlgItemMessageA(d, IDC_SW_CALIBRATION_TIME, DTM_GETSYSTEMTIME, 0,
                        reinterpret_cast<LPARAM>(&t));
    return t;
}

TEST_F(CalibrationTimerTest, OnAtTenThirtyTurnedOffUnderTheLock) {
    // Bit 15 is on, the high byte without it is the hour and the low byte the minute: 0x0A is 10
    // and 0x1E is 30. Turning the timer off clears bit 15 alone and keeps the time, giving 0x0A1E.
    printer().settings[SETTING_CALIBRATION_TIMER] = 0x8A1E;
    printer().userMode = 0x12345;
    RunDialogWith(IDD_SW_CALIBRATION_TIMER, {OnDialog([&](HWND d) {
                                                 EXPECT_TRUE(Checked(d, IDC_SW_CALIBRATION_USE));
                                                 EXPECT_TRUE(Enabled(d, IDC_SW_CALIBRATION_TIME));
                                                 SYSTEMTIME t = PickerTime(d);
                                                 EXPECT_EQ(t.wHour, 10);
                                                 EXPECT_EQ(t.wMinute, 30);
                                                 Click(d, IDC_SW_CALIBRATION_USE);
                                                 EXPECT_FALSE(Enabled(d, IDC_SW_CALIBRATION_TIME));
                                             }),
                                             Press(IDOK)});
    // 11 and 17 read the timer and the user mode as the dialog opens. OK takes the lock with 45,
    // reads the user mode again, writes both with 12 and 18, and releases with 46. Both writes
    // must lie between 45 and 46.
    EXPECT_EQ(printer().Codes(), (std::vector<DWORD>{11, 17, 45, 17, 12, 18, 46}));
    EXPECT_EQ(printer().settings[SETTING_CALIBRATION_TIMER], 0x0A1E);
    EXPECT_EQ(printer().userMode, 0x12345u);  // written back as read
    // The last request is 46, whose input starts with the token of the lock.
    EXPECT_EQ(WordAt(printer().log.back().input, 0), 0x5A5Au);
}

TEST_F(CalibrationTimerTest, OffShowsMidnightAndATimeTurnedOn) {
    printer().settings[SETTING_CALIBRATION_TIMER] = 0x0000;
    RunDialogWith(IDD_SW_CALIBRATION_TIMER, {OnDialog([&](HWND d) {
                                                 EXPECT_FALSE(Checked(d, IDC_SW_CALIBRATION_USE));
                                                 EXPECT_FALSE(Enabled(d, IDC_SW_CALIBRATION_TIME));
                                                 SYSTEMTIME t = PickerTime(d);
                                                 EXPECT_EQ(t.wHour * 60 + t.wMinute, 0);
                                                 Click(d, IDC_SW_CALIBRATION_USE);
                                                 // The other fields of t keep the date read from the
                                                 // picker, because DTM_SETSYSTEMTIME wants a
                                                 // complete, valid SYSTEMTIME.
                                                 t.wHour = 23;
                                                 t.wMinute = 59;
                                                 SendDlgItemMessageA(d, IDC_SW_CALIBRATION_TIME,
                                                                     DTM_SETSYSTEMTIME, GDT_VALID,
                                                                     reinterpret_cast<LPARAM>(&t));
                                             }),
                                             Press(IDOK)});
    EXPECT_EQ(printer().settings[SETTING_CALIBRATION_TIMER], 0x8000 | (23 << 8) | 59);
}

// ---- warning display (143) and job cancel key (148) -------------------------------------------

using UserModeDialogTest = SettingsDialogTest;

TEST_F(UserModeDialogTest, WarningBoxesShowTheClearBitsAndChangeOnlyTheirOwn) {
    const int boxes[] = {IDC_SW_WARN_TONER, IDC_SW_WARN_DRUM, IDC_SW_WARN_WASTE_TONER,
                         IDC_SW_WARN_FUSER};
    // A set bit turns a warning off, so a box is checked when its bit is clear: toner is 0x8000,
    // drum 0x4000, fuser 0x1000. Clicking the drum box off in 0x53000 adds 0x4000 and gives
    // 0x57000; the bits above 0xFFFF belong to none of the four boxes and must survive.
    struct Case {
        DWORD word;
        bool shown[4];  // toner, drum, waste toner, fuser
        int click;      // a box clicked, or 0
        DWORD written;
    } cases[] = {
        {0x53000, {true, true, false, false}, 0, 0x53000},
        {0x53000, {true, true, false, false}, IDC_SW_WARN_DRUM, 0x57000},
        {0xFFFFFFFF, {false, false, false, false}, IDC_SW_WARN_TONER, 0xFFFF7FFF},
        {0x00000FFF, {true, true, true, true}, IDC_SW_WARN_FUSER, 0x00001FFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        printer() = FakePrinter{};
        printer().userMode = c.word;
        // Cleared so that the TRUE checked below has to come from this dialog's run.
        g_sw.force = FALSE;
        RunDialogWith(IDD_SW_WARNING_DISPLAY, {OnDialog([&](HWND d) {
                                                   for (int i = 0; i < 4; ++i)
                                                       EXPECT_EQ(Checked(d, boxes[i]), c.shown[i])
                                                           << i;
                                                   if (c.click) Click(d, c.click);
                                               }),
                                               Press(IDOK)});
        // OK goes through the lock and writes even when no box was clicked. The word is read again
        // inside the lock, so that a change made since the opening is not overwritten.
        EXPECT_EQ(printer().Codes(), (std::vector<DWORD>{17, 45, 17, 18, 46}));
        EXPECT_EQ(printer().userMode, c.written);
        EXPECT_TRUE(g_sw.force);
    }
}

TEST_F(UserModeDialogTest, JobCancelKeyBoxes) {
    // 0x40 turns the error box off and 0x20 the printing box. Printing depends on error: with 0x40
    // set its box is unchecked and disabled, so OK turns 0x40 into 0x60. In 0x8061 a click on
    // error clears 0x40, leaves 0x20 and does not touch 0x8001, giving 0x8021.
    struct Case {
        DWORD word;
        bool error, printing, printingEnabled;
        int click;  // 0, or 1314 / 1315 clicked once
        DWORD written;
    } cases[] = {
        {0x00, true, true, true, 0, 0x00},
        {0x20, true, false, true, 0, 0x20},
        {0x40, false, false, false, 0, 0x60},
        {0x60 | 0x8001, false, false, false, IDC_SW_CANCEL_KEY_ERROR,
         0x8021},  // 1315 left unchecked
        {0x00, true, true, true, IDC_SW_CANCEL_KEY_PRINTING, 0x20},
        {0x00, true, true, true, IDC_SW_CANCEL_KEY_ERROR, 0x60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        printer() = FakePrinter{};
        printer().userMode = c.word;
        RunDialogWith(IDD_SW_JOB_CANCEL_KEY,
                      {OnDialog([&](HWND d) {
                           EXPECT_EQ(Checked(d, IDC_SW_CANCEL_KEY_ERROR), c.error);
                           EXPECT_EQ(Checked(d, IDC_SW_CANCEL_KEY_PRINTING), c.printing);
                           EXPECT_EQ(Enabled(d, IDC_SW_CANCEL_KEY_PRINTING), c.printingEnabled);
                           if (c.click) Click(d, c.click);
                           if (c.click == IDC_SW_CANCEL_KEY_ERROR) {
                               // Clicking error unchecks printing in both directions: going off
                               // because printing depends on it, coming on because the earlier
                               // choice is not restored. The printing box is enabled when error is
                               // now on, the opposite of c.error.
                               EXPECT_FALSE(Checked(d, IDC_SW_CANCEL_KEY_PRINTING));
                               EXPECT_EQ(Enabled(d, IDC_SW_CANCEL_KEY_PRINTING), !c.error);
                           }
                       }),
                       Press(IDOK)});
        EXPECT_EQ(printer().userMode, c.written);
    }
}

// A failure at each step of the lock: nothing is read after a failed begin, the token always
// goes back after a successful one, and the write warning shows.
TEST_F(UserModeDialogTest, TheLockSequenceWithAFailureAtEachStep) {
    struct Case {
        DWORD dialog;
        DWORD failing;
        // 45 failing ends the sequence at once, as no token was given and there is nothing to
        // release. A later failure skips the remaining writes but still sends 46, so that the lock
        // is not left held.
        std::vector<DWORD> codes;  // after the opening read
    } cases[] = {
        {IDD_SW_WARNING_DISPLAY, 45, {45}},
        {IDD_SW_WARNING_DISPLAY, 18, {45, 17, 18, 46}},
        {IDD_SW_JOB_CANCEL_KEY, 45, {45}},
        {IDD_SW_JOB_CANCEL_KEY, 18, {45, 17, 18, 46}},
        {IDD_SW_CALIBRATION_TIMER, 45, {45}},
        {IDD_SW_CALIBRATION_TIMER, 12, {45, 17, 12, 46}},
        {IDD_SW_CALIBRATION_TIMER, 18, {45, 17, 12, 18, 46}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dialog << " failing " << c.failing);
        printer() = FakePrinter{};
        printer().userMode = 0x1000;
        BoxSeen box;
        RunDialogWith(c.dialog, {OnDialog([&](HWND) { printer().failing[c.failing] = ERROR_BUSY; }),
                                 Press(IDOK), AnswerBox(&box, IDOK)});
        std::vector<DWORD> codes = printer().Codes();
        size_t opening = c.dialog == IDD_SW_CALIBRATION_TIMER ? 2 : 1;
        ASSERT_GE(codes.size(), opening);
        EXPECT_EQ(std::vector<DWORD>(codes.begin() + static_cast<long>(opening), codes.end()),
                  c.codes);
        EXPECT_EQ(box.title, Ansi932("警告"));
        EXPECT_EQ(box.text, kWriteFailed);
        // Also holds for the timer with 18 failing, where 12 has already gone out: no request
        // follows to take it back, just the release.
        EXPECT_EQ(printer().userMode, 0x1000u);
    }
    // The read of the word inside the lock failing: nothing written, the token returned.
    printer() = FakePrinter{};
    BoxSeen box;
    RunDialogWith(IDD_SW_WARNING_DISPLAY, {OnDialog([&](HWND d) {
                                               // Set here and not before the dialog, since the
                                               // opening read uses 17 too and must succeed.
                                               printer().failing[17] = ERROR_BUSY;
                                               Click(d, IDC_SW_WARN_TONER);
                                           }),
                                           Press(IDOK), AnswerBox(&box, IDOK)});
    EXPECT_EQ(printer().Codes(), (std::vector<DWORD>{17, 45, 17, 46}));
    EXPECT_EQ(box.text, kWriteFailed);
}

// ---- reads that fail, and Cancel ----------------------------------------------------------------

TEST_F(UserModeDialogTest, AFailedReadWarnsAndTurnsOkOff) {
    struct Case {
        DWORD dialog;
        DWORD failing;
    } cases[] = {
        {IDD_SW_SLEEP, 13},
        {IDD_SW_CALIBRATION_TIMER, 11},
        {IDD_SW_CALIBRATION_TIMER, 17},
        {IDD_SW_WARNING_DISPLAY, 17},
        {IDD_SW_JOB_CANCEL_KEY, 17},
        {IDD_SW_PRINT_POSITION, 2},
        {IDD_SW_PRINT_POSITION, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dialog << " failing " << c.failing);
        printer() = FakePrinter{};
        printer().failing[c.failing] = ERROR_BUSY;
        BoxSeen box;
        // The warning comes up while the dialog is still being set up, so it is answered before
        // the first step that looks at the controls.
        RunDialogWith(c.dialog, {AnswerBox(&box, IDOK), OnDialog([&](HWND d) {
                                     EXPECT_FALSE(Enabled(d, IDOK));
                                     // After a failed read the boxes stand as for a word of 0:
                                     // clear bits mean checked. OK must be off, or these values,
                                     // which did not come from the printer, could be written.
                                     if (c.dialog == IDD_SW_WARNING_DISPLAY) {
                                         EXPECT_TRUE(Checked(d, IDC_SW_WARN_FUSER));
                                     }
                                     if (c.dialog == IDD_SW_JOB_CANCEL_KEY) {
                                         EXPECT_TRUE(Checked(d, IDC_SW_CANCEL_KEY_PRINTING));
                                         EXPECT_TRUE(Enabled(d, IDC_SW_CANCEL_KEY_PRINTING));
                                     }
                                 }),
                                 Press(IDCANCEL)});
        EXPECT_EQ(box.title, Ansi932("警告"));
        EXPECT_EQ(box.text, kReadFailed);
        for (DWORD code : printer().Codes()) EXPECT_FALSE(IsWriteCode(code)) << code;
    }
}

TEST_F(UserModeDialogTest, CancelWritesNothing) {
    for (DWORD dialog : {IDD_SW_SLEEP, IDD_SW_CALIBRATION_TIMER, IDD_SW_WARNING_DISPLAY,
                         IDD_SW_JOB_CANCEL_KEY, IDD_SW_PRINT_POSITION}) {
        SCOPED_TRACE(dialog);
        printer() = FakePrinter{};
        printer().config.dwNumCassette = 4;
        // GetDlgItem returns NULL for a control the dialog lacks, so one step serves all five
        // dialogs.
        RunDialogWith(dialog, {OnDialog([](HWND d) {
                                   // Change whatever the dialog shows first.
                                   for (int id : {IDC_SW_SLEEP_USE, IDC_SW_CALIBRATION_USE,
                                                  IDC_SW_WARN_TONER, IDC_SW_CANCEL_KEY_ERROR})
                                       if (GetDlgItem(d, id)) Click(d, id);
                               }),
                               Press(IDCANCEL)});
        // Without this the loop below would pass on an empty log, as when the dialog never opened.
        ASSERT_FALSE(printer().log.empty());
        for (DWORD code : printer().Codes()) EXPECT_FALSE(IsWriteCode(code)) << code;
    }
}

// ---- position adjustment (149) ------------------------------------------------------------------

using PositionTest = SettingsDialogTest;

// Row 0 is the manual tray, rows 1 to 4 are cassettes 1 to 4 and row 5 is the duplex unit.
HWND RowEdit(HWND d, DWORD row) {
    return GetDlgItem(d, kPositionRowIds[row].edit);
}

// WM_CHAR goes through the key filter, which SetWindowTextA bypasses. The cast keeps a byte above
// 0x7F from being sign-extended into a large WPARAM.
void TypeInto(HWND edit, const char* keys) {
    for (const char* k = keys; *k; ++k) SendMessageA(edit, WM_CHAR, static_cast<BYTE>(*k), 0);
}

// The upper half of the spin is the up button, so the click lands at a quarter or three quarters
// of its height. The button must be released again, as the control captures the mouse and repeats
// while it is held.
void SpinClick(HWND d, DWORD row, bool up) {
    HWND spin = GetDlgItem(d, kPositionRowIds[row].spin);
    RECT r;
    GetClientRect(spin, &r);
    LPARAM at = MAKELPARAM(r.right / 2, up ? r.bottom / 4 : r.bottom * 3 / 4);
    SendMessageA(spin, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(spin, WM_LBUTTONUP, 0, at);
}

TEST_F(PositionTest, TheRowsShowTheReadValuesAndOnlyPresentSourcesAreEnabled) {
    // A count of 9 enables no more than the four cassette rows.
    struct Case {
        DWORD cassettes, duplex;
        bool enabled[6];
    } cases[] = {
        {0, 0, {true, true, false, false, false, false}},  // cassette 1's row is never turned off
        {1, 1, {true, true, false, false, false, true}},
        {4, 0, {true, true, true, true, true, false}},
        {9, 1, {true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cassettes);
        printer() = FakePrinter{};
        printer().config.dwNumCassette = c.cassettes;
        printer().config.dwDuplex = c.duplex;
        const SHORT values[6] = {-5, 25, 100, -100, 0, 7};
        std::memcpy(printer().positions, values, sizeof values);
        RunDialogWith(IDD_SW_PRINT_POSITION,
                      {OnDialog([&](HWND d) {
                           const char* shown[6] = {"-0.5", "2.5", "10.0", "-10.0", "0.0", "0.7"};
                           for (DWORD row = 0; row < 6; ++row) {
                               EXPECT_EQ(TextOf(RowEdit(d, row)), shown[row]) << row;
                               EXPECT_EQ(IsWindowEnabled(RowEdit(d, row)) != FALSE, c.enabled[row])
                                   << row;
                           }
                       }),
                       Press(IDOK)});
        EXPECT_EQ(printer().log.back().code, 27u);
        EXPECT_EQ(printer().log.back().input.size(), 20u);
        EXPECT_EQ(WordAt(printer().log.back().input, 0), 20u);
        // OK without a change returns all six values as read, those of the disabled rows included;
        // a row left out would lose its setting.
        EXPECT_EQ(std::memcmp(printer().positions, values, sizeof values), 0);
    }
}

// Texts typed into the manual tray row and OK: accepted and written as tenths, or the range
// warning with the focus and the selection on the row.
TEST_F(PositionTest, TextsAtOk) {
    // The text is cut to tenths before the range of -10.0 to 10.0 is applied: 10.05 becomes 100
    // and passes, -10.1 becomes -101 and is refused.
    struct Case {
        const char* text;
        bool accepted;
        SHORT written;
    } cases[] = {
        {"10.05", true, 100}, {"-10.1", false, 0}, {"abc", false, 0}, {"+.5", true, 5},
        {"4.1", true, 41},    {"-0.7", true, -7},  {"", false, 0},    {"2.5", true, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        printer() = FakePrinter{};
        printer().positions[1] = 12;
        BoxSeen box;
        std::vector<Step> steps = {OnDialog([&](HWND d) { SetWindowTextA(RowEdit(d, 0), c.text); }),
                                   Press(IDOK)};
        // A refused text leaves the dialog open behind the warning, so these rows need a further
        // step to check the focus and a Cancel to end the run.
        if (!c.accepted) {
            steps.push_back(AnswerBox(&box, IDOK));
            steps.push_back(OnDialog([&](HWND d) {
                EXPECT_EQ(GetFocus(), RowEdit(d, 0));
                // start begins at 1 so that the 0 has to come from the control. A selection from 0
                // to the text's length lets the next key replace the whole entry.
                DWORD start = 1, end = 0;
                SendMessageA(RowEdit(d, 0), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                             reinterpret_cast<LPARAM>(&end));
                EXPECT_EQ(start, 0u);
                EXPECT_EQ(end, std::strlen(c.text));
            }));
            steps.push_back(Press(IDCANCEL));
        }
        RunDialogWith(IDD_SW_PRINT_POSITION, steps);
        if (c.accepted) {
            EXPECT_EQ(printer().positions[0], c.written);
            EXPECT_EQ(printer().positions[1], 12);
        } else {
            EXPECT_EQ(box.title, Ansi932("警告"));
            EXPECT_EQ(box.text, Ansi932("範囲内の数値を入力してください。"));
            EXPECT_FALSE(printer().Sent(27));
        }
    }
}

// The key filter: digits, one sign, one point and backspace; five characters at most.
TEST_F(PositionTest, TheKeyFilter) {
    // A second sign or point is swallowed while the first stays: +-3 gives +3. Backspace still
    // edits, so 1, backspace, 2 leaves 2. Five characters are just enough for -10.0.
    struct Case {
        const char* keys;
        const char* text;
    } cases[] = {
        {"-10.1", "-10.1"},  {"a1b2", "12"}, {"--1", "-1"}, {"1.2.", "1.2"},
        {"123456", "12345"}, {"1\b2", "2"},  {"+-3", "+3"}, {"9 x,", "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        printer() = FakePrinter{};
        RunDialogWith(IDD_SW_PRINT_POSITION, {OnDialog([&](HWND d) {
                                                       HWND edit = RowEdit(d, 0);
                                                       // Emptied first, as the value shown would count
                                                       // towards the five characters and already holds the
                                                       // one point allowed.
                                                       SetWindowTextA(edit, "");
                                                       TypeInto(edit, c.keys);
                                                       EXPECT_EQ(TextOf(edit), c.text);
                                                   }),
                                                   Press(IDCANCEL)});
    }
}

TEST_F(PositionTest, TheSpinStepsByATenthWithinTheRange) {
    // At the ends of the range a step changes nothing. A text that is unreadable or out of range,
    // such as abc or 12, is replaced by the value read from the printer, -0.5, without a step.
    // 2.55 is cut to 25 tenths and then stepped to 2.6.
    struct Case {
        const char* text;
        bool up;
        const char* after;
    } cases[] = {
        {"10.0", true, "10.0"}, {"-10.0", false, "-10.0"}, {"9.9", true, "10.0"},
        {"-0.1", true, "0.0"},  {"0.0", false, "-0.1"},    {"abc", true, "-0.5"},
        {"12", true, "-0.5"},   {"2.55", true, "2.6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        printer() = FakePrinter{};
        printer().positions[0] = -5;
        RunDialogWith(IDD_SW_PRINT_POSITION, {OnDialog([&](HWND d) {
                                                       SetWindowTextA(RowEdit(d, 0), c.text);
                                                       SpinClick(d, 0, c.up);
                                                       EXPECT_EQ(TextOf(RowEdit(d, 0)), c.after);
                                                   }),
                                                   Press(IDCANCEL)});
    }
}

TEST_F(PositionTest, FocusChangesRewriteTheValidRowsUpToTheFirstInvalid) {
    printer().config.dwNumCassette = 2;
    RunDialogWith(IDD_SW_PRINT_POSITION, {OnDialog([&](HWND d) {
                                                   SetWindowTextA(RowEdit(d, 0), " +2");
                                                   SetWindowTextA(RowEdit(d, 1), "x");
                                                   SetWindowTextA(RowEdit(d, 2), "3");
                                                   SetFocus(RowEdit(d, 0));
                                                   // Leaving row 0 checks the rows from the top: +2
                                                   // becomes 2.0, x stops the pass, and 3 in row 2
                                                   // keeps its form although it is valid.
                                                   SetFocus(RowEdit(d, 2));
                                                   EXPECT_EQ(TextOf(RowEdit(d, 0)), "2.0");
                                                   EXPECT_EQ(TextOf(RowEdit(d, 1)), "x");
                                                   EXPECT_EQ(TextOf(RowEdit(d, 2)), "3");
                                                   // A right click in the first invalid row.
                                                   SendMessageA(RowEdit(d, 1), WM_RBUTTONDOWN,
                                                                MK_RBUTTON, 0);
                                                   EXPECT_EQ(GetFocus(), RowEdit(d, 1));
                                               }),
                                               Press(IDCANCEL)});
}

TEST_F(PositionTest, AFailedWriteWarnsAndCloses) {
    BoxSeen box;
    // No Cancel follows the box: unlike the range warning, a failed write closes the dialog by
    // itself.
    RunDialogWith(IDD_SW_PRINT_POSITION,
                  {OnDialog([&](HWND) { printer().failing[27] = ERROR_BUSY; }), Press(IDOK),
                   AnswerBox(&box, IDOK)});
    EXPECT_EQ(box.text, kWriteFailed);
}

}  // namespace
