// The device settings, cassette and reset dialogs as a person uses them, on a Windows 98 computer
// with the family installed, the real spooler and status manager and the simulated printer on
// LPT1: the printer's shell sets what the dialogs read, the Options menu opens them, clicks,
// selections and typing change them, and the printer's settings, counters and request list show
// what OK wrote; Cancel writes nothing and a failed read shows its warning with OK turned off.
// One machine and one status window serve every test of the file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sw_scenario_fixture.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using winsim::testing::Machine;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

// The machine key both registry uses in the file share: the suite's start writes a value here
// before the window exists, and the cassette test reads back what the dialog mirrored.
const char kPswKey[] = "Software\\Kavro\\ZQR4W\\Kavro QLM4820\\PSW";
const char kReadFailed[] = "プリンタの情報を取得できませんでした。";

// Each dialog: the menu command that opens it and its title.
struct DialogOf {
    // Held as text because it goes to the menu call as it is.
    const char* command;
    // Also the caption of the confirmation box in the two reset dialogs, so there the title alone
    // does not tell the box from the dialog.
    const char* title;
};
const DialogOf kSleep = {"141", "スリープ設定"};
const DialogOf kCalibration = {"142", "キャリブレーションタイマー設定"};
const DialogOf kWarning = {"147", "警告表示設定"};
const DialogOf kCancelKey = {"152", "ジョブキャンセルキー設定"};
const DialogOf kPosition = {"140", "印刷位置調整"};
const DialogOf kCassettes = {"143", "カセット設定"};
const DialogOf kSpecialCassette = {"144", "特殊カセット設定"};
const DialogOf kPartsReset = {"146", "部品カウンタリセット"};
const DialogOf kConsumablesReset = {"145", "消耗品情報リセット"};
const DialogOf kSmallPaper = {"148", "小サイズ紙特殊処理"};

// The folder sits beside the programs' folder, not in it. It is made on first use, and a later
// call finds it there and changes nothing.
fs::path ShotFolder() {
    fs::path folder = BinDir().parent_path() / "sw-device-settings-shots";
    fs::create_directories(folder);
    return folder;
}

// The cast to unsigned char in the lambda matters: tolower is undefined for negative values, which
// a plain char gives for bytes above 127.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

class DeviceSettingsScenario : public ::testing::Test {
  protected:
    // Starts everything once for the suite. An early return leaves window_ at 0, which SetUp turns
    // into a skip, and after a failed boot computer_ stays set so that the teardown still shuts it
    // down.
    static void SetUpTestSuite() {
        if (!StatusWindowProgramsBuilt({"ZQR4WSWA.EXE"})) return;
        computer_ = new StatusWindowComputer;
        if (std::string error = computer_->Boot(); !error.empty()) {
            ADD_FAILURE() << error;
            return;
        }
        m_ = computer_->m_.get();
        printer_ = computer_->printer_.get();
        ui_ = computer_->ui_.get();
        // The special cassette item is in the menu only with this value set when the window
        // is created.
        m_->Attach();
        // Written between Attach and Detach and before StartWindow; a value set after the window
        // is created would come too late for the menu, and the special cassette tests could not
        // open their dialog.
        HKEY key = NULL;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPswKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
        DWORD one = 1;
        RegSetValueExA(key, "dwUseC1PaperFeedSetting", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&one), 4);
        RegCloseKey(key);
        m_->Detach();
        window_ = computer_->StartWindow();
    }
    // Only computer_ is deleted, after its shutdown, because the other pointers are borrowed from
    // it. It is null when the programs were not built, hence the check.
    static void TearDownTestSuite() {
        if (computer_) computer_->Shutdown();
        delete computer_;
        computer_ = nullptr;
        printer_ = nullptr;
        ui_ = nullptr;
        m_ = nullptr;
        window_ = 0;
    }
    void SetUp() override {
        if (!m_ || !window_)
            GTEST_SKIP() << "the family's programs are not all built or did not start";
        // A test that stops at an ASSERT can leave a failure switched on, so it is turned off
        // here. Printer settings are not put back: a test that depends on one sets it first.
        Shell("fail off");
        Shell("requests clear");
    }

    std::string Shell(const std::string& command) { return computer_->Shell(command); }
    // A line of the printer's settings that begins with the name, without it.
    std::string Setting(const std::string& name) {
        // The name is matched with a space after it, so "cassette" does not pick up a longer name
        // that starts the same. The line "sleep 0x803c" gives "0x803c"; a name that is not listed
        // gives an empty string.
        std::istringstream lines(printer_->Settings());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
        return "";
    }
    // The requests answered since the last clear: "CODE SIZE INPUT ok" lines.
    std::vector<std::string> Requests() {
        // Lowercased so that the tests can compare hex input bytes without regard to how the
        // printer prints them.
        std::vector<std::string> out;
        std::istringstream lines(Shell("requests"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) out.push_back(Lower(line));
        return out;
    }
    // The lines of one code (the window sends requests of its own meanwhile).
    std::vector<std::string> RequestsOf(int code) {
        // stoi stops at the first space, so "20 4 15e70a00 ok" counts as code 20. A line that does
        // not start with a number would throw.
        std::vector<std::string> out;
        for (const auto& line : Requests())
            if (std::stoi(line) == code) out.push_back(line);
        return out;
    }
    std::vector<int> RequestCodes() {
        std::vector<int> codes;
        for (const auto& line : Requests()) codes.push_back(std::stoi(line));
        return codes;
    }
    // Looks for the request codes that count as changing the printer. A code missing from this
    // list passes as a read, so a dialog that writes through another one needs it added here, or
    // the tests for no writes would miss it.
    bool AnyWrite() {
        for (int code : RequestCodes())
            if (code == 12 || code == 14 || code == 18 || code == 20 || code == 27 || code == 34)
                return true;
        return false;
    }

    // Picks the dialog's menu command once the window's first status has enabled it.
    void PickCommand(const DialogOf& dialog) {
        // Menu throws a runtime_error while the command cannot be picked; that counts as not yet,
        // and the pick is tried again for up to 30 seconds. Other exceptions end the test.
        EXPECT_TRUE(WaitFor(
            [&] {
                try {
                    ui_->Menu(window_, dialog.command);
                    return true;
                } catch (const std::runtime_error&) {
                    return false;
                }
            },
            30s))
            << dialog.command;
    }
    // #32770 is the Windows class of dialogs and message boxes alike, so the title has to tell
    // them apart.
    uint32_t Open(const DialogOf& dialog) {
        PickCommand(dialog);
        return ui_->WaitWindow("#32770", dialog.title);
    }
    void Shot(uint32_t dialog, const std::string& name) {
        ui_->Shot(dialog, ShotFolder() / (name + ".png"));
    }
    // Tests wait for this before they look at the printer, since OK has done its writing once the
    // dialog is gone.
    bool Closed(uint32_t dialog) {
        return WaitFor([&] { return !Windows(*m_).Info(dialog); }, 30s);
    }
    winsim::ui::UiNode Control(uint32_t dialog, int id) { return ui_->Control(dialog, id); }
    int CheckedOf(uint32_t dialog, int id) { return Control(dialog, id).checked; }
    bool EnabledOf(uint32_t dialog, int id) { return Control(dialog, id).enabled; }
    // Empties an edit and types text into it.
    void Retype(uint32_t dialog, int id, const std::string& text) {
        ui_->Type(dialog, id, "");
        ui_->Key(dialog, "End Backspace Backspace Backspace Backspace Backspace Backspace");
        ui_->Type(dialog, id, text);
    }

    // One computer for the file's tests; the pointers are its pieces.
    static inline StatusWindowComputer* computer_ = nullptr;
    static inline Machine* m_ = nullptr;
    static inline zqr4w::printer::SimulatedPrinter* printer_ = nullptr;
    static inline Ui* ui_ = nullptr;
    // 0 means no window was started.
    static inline uint32_t window_ = 0;
};

TEST_F(DeviceSettingsScenario, SleepOffWithFortyFiveMinutesShowsSixty) {
    // 0x802D is 45 (0x2D) with the top bit set, and the set bit goes with an unticked box. The
    // dialog shows 60 instead of 45, and OK writes what it shows: 0x803C, where 0x3C is 60.
    Shell("set sleep 0x802D");
    uint32_t d = Open(kSleep);
    EXPECT_EQ(CheckedOf(d, 1127), BST_UNCHECKED);
    EXPECT_FALSE(EnabledOf(d, 1129));
    EXPECT_EQ(Control(d, 1129).text, "60");
    Shot(d, "sleep");
    ui_->Click(d, IDOK);
    ASSERT_TRUE(Closed(d));
    EXPECT_EQ(Setting("sleep"), "0x803c");
}

TEST_F(DeviceSettingsScenario, CalibrationTimerTurnedOffUnderTheLock) {
    // The high byte without its top bit is the hour and the low byte the minute: 0x0A is 10 and
    // 0x1E is 30. Here the top bit means on, the reverse of the sleep setting.
    Shell("set calibration-timer 0x8A1E");
    uint32_t d = Open(kCalibration);
    EXPECT_EQ(CheckedOf(d, 1209), BST_CHECKED);
    EXPECT_EQ(Control(d, 1233).text, "10:30");
    Shot(d, "calibration-timer");
    ui_->Click(d, 1209);
    EXPECT_FALSE(EnabledOf(d, 1233));
    // Cleared after opening, so that the list compared below holds what OK sends and not the
    // dialog's reads.
    Shell("requests clear");
    ui_->Click(d, IDOK);
    ASSERT_TRUE(Closed(d));
    // Only the top bit is gone; the time stays stored although the timer is off.
    EXPECT_EQ(Setting("calibration-timer"), "0xa1e");
    // The window's own reads of the configuration (2) may come between.
    std::vector<int> codes = RequestCodes();
    codes.erase(std::remove(codes.begin(), codes.end(), 2), codes.end());
    // The order is part of the check: 45 comes first and 46 last, with the read 17 and the writes
    // 12 and 18 between them.
    EXPECT_EQ(codes, (std::vector<int>{45, 17, 12, 18, 46}));
}

TEST_F(DeviceSettingsScenario, WarningDisplayChangesOnlyItsBit) {
    // A set bit means the warning is off. Unticking the drum box adds 0x4000, which turns 0x53000
    // into 0x57000 and leaves the other bits as they were.
    Shell("set user-mode 0x53000");
    uint32_t d = Open(kWarning);
    EXPECT_EQ(CheckedOf(d, 1195), BST_CHECKED);    // toner
    EXPECT_EQ(CheckedOf(d, 1201), BST_CHECKED);    // drum
    EXPECT_EQ(CheckedOf(d, 1202), BST_UNCHECKED);  // waste toner
    EXPECT_EQ(CheckedOf(d, 1203), BST_UNCHECKED);  // fuser
    Shot(d, "warning-display");
    ui_->Click(d, 1201);
    ui_->Click(d, IDOK);
    ASSERT_TRUE(Closed(d));
    EXPECT_EQ(Setting("user-mode"), "0x57000");
}

TEST_F(DeviceSettingsScenario, JobCancelKey) {
    // Unticking the first box adds 0x40 and keeps 0x20, giving 0x60. The second box is then
    // disabled.
    Shell("set user-mode 0x20");
    uint32_t d = Open(kCancelKey);
    EXPECT_EQ(CheckedOf(d, 1314), BST_CHECKED);
    EXPECT_EQ(CheckedOf(d, 1315), BST_UNCHECKED);
    Shot(d, "job-cancel-key");
    ui_->Click(d, 1314);
    EXPECT_FALSE(EnabledOf(d, 1315));
    ui_->Click(d, IDOK);
    ASSERT_TRUE(Closed(d));
    EXPECT_EQ(Setting("user-mode"), "0x60");
}

TEST_F(DeviceSettingsScenario, PositionAdjustmentRefusesARowOutOfRangeAndWritesTheManualTray) {
    Shell("config cassettes 2");
    Shell("config duplex on");
    // The printer keeps tenths and the dialog shows them with one decimal: -5 appears as "-0.5"
    // and the third value, 20, as "2.0".
    Shell("set position -5 10 20 30 40 50");
    uint32_t d = Open(kPosition);
    EXPECT_EQ(Control(d, 1371).text, "-0.5");
    EXPECT_EQ(Control(d, 1377).text, "2.0");
    EXPECT_TRUE(EnabledOf(d, 1377));
    EXPECT_FALSE(EnabledOf(d, 1381));  // cassette 3 is not there
    EXPECT_TRUE(EnabledOf(d, 1388));
    // Just below the range, so OK must bring up the warning and keep the dialog open.
    Retype(d, 1371, "-10.1");
    Shot(d, "position-adjustment");
    ui_->Click(d, IDOK);
    uint32_t box = ui_->WaitWindow("#32770", "警告");
    Shot(box, "position-adjustment-range");
    EXPECT_EQ(ui_->Answer("OK", "警告"), "範囲内の数値を入力してください。");
    // Polled because the focus returns to the refused row only after the box has been answered.
    EXPECT_TRUE(WaitFor([&] { return Control(d, 1371).focus; }, 10s));
    EXPECT_TRUE(Windows(*m_).Info(d)) << "the dialog stays";
    Retype(d, 1371, "2.5");
    ui_->Click(d, IDOK);
    ASSERT_TRUE(Closed(d));
    // 2.5 is stored as 25, and the five rows that were not touched come back unchanged.
    EXPECT_EQ(Setting("position"), "25 10 20 30 40 50");
}

TEST_F(DeviceSettingsScenario, OneCassetteLeavesOnlyItsBoxAndWritesNothing) {
    Shell("config cassettes 1");
    Shell("set cassette 0");
    uint32_t d = Open(kCassettes);
    EXPECT_TRUE(EnabledOf(d, 1219));
    for (int id : {1220, 1391, 1392, 1223, 1224, 1396, 1397, 1408, 1409})
        EXPECT_FALSE(EnabledOf(d, id)) << id;
    Shot(d, "cassettes-one");
    // Opening the dialog sends requests too; after this clear only those that follow the click on
    // OK are judged.
    Shell("requests clear");
    ui_->Click(d, IDOK);
    ASSERT_TRUE(Closed(d));
    EXPECT_FALSE(AnyWrite());
}

TEST_F(DeviceSettingsScenario, CassetteTwoHorizontalIsWrittenAndMirrored) {
    Shell("config cassettes 4");
    Shell("set cassette 0");
    uint32_t d = Open(kCassettes);
    EXPECT_TRUE(EnabledOf(d, 1409));
    EXPECT_EQ(CheckedOf(d, 1223), BST_CHECKED);
    // Choosing the second button of the pair sets 0x20 in a setting that was 0.
    ui_->Click(d, 1224);
    Shot(d, "cassettes-four");
    ui_->Click(d, IDOK);
    ASSERT_TRUE(Closed(d));
    EXPECT_EQ(Setting("cassette"), "0x20");
    m_->Attach();
    HKEY key = NULL;
    // size must hold the buffer's length before the query, and value starts at 0 so that a failed
    // read cannot pass for 0x20.
    DWORD value = 0, size = sizeof value, type = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPswKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "dwCassetteSetting", NULL, &type,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    m_->Detach();
    EXPECT_EQ(value, 0x20u);
}

TEST_F(DeviceSettingsScenario, SpecialCassetteFeedsCassetteOneHorizontally) {
    // Cassette two's bit is set beforehand to show that it survives: the dialog adds 0x10 for
    // cassette one, giving 0x30.
    Shell("set cassette 0x20");
    uint32_t d = Open(kSpecialCassette);
    EXPECT_EQ(CheckedOf(d, 1264), BST_CHECKED);
    ui_->Click(d, 1265);
    Shot(d, "special-cassette");
    ui_->Click(d, IDOK);
    ASSERT_TRUE(Closed(d));
    EXPECT_EQ(Setting("cassette"), "0x30");
}

TEST_F(DeviceSettingsScenario, PartsCounterResetAsksFirst) {
    Shell("config resettable 714517,714231");
    uint32_t d = Open(kPartsReset);
    EXPECT_TRUE(EnabledOf(d, 1413));
    ui_->Click(d, 1413);
    Shot(d, "parts-counter-reset");
    ui_->Click(d, IDOK);
    // The box is awaited here because the picture needs its handle before Answer closes it.
    ASSERT_TRUE(WaitFor([&] { return !ui_->MessageBoxes().empty(); }, 20s));
    Shot(ui_->MessageBoxes().front(), "parts-counter-reset-ask");
    EXPECT_EQ(ui_->Answer("No", "部品カウンタリセット"),
              "部品カウンタをリセットします。よろしいですか?");
    EXPECT_TRUE(Windows(*m_).Info(d)) << "No keeps the dialog";
    Shell("requests clear");
    // After No the tick is still there, so a second OK asks again, and this time Yes sends the
    // reset.
    ui_->Click(d, IDOK);
    ui_->Answer("Yes", "部品カウンタリセット");
    ASSERT_TRUE(Closed(d));
    std::vector<std::string> requests = RequestsOf(20);
    ASSERT_EQ(requests.size(), 1u);
    // The input is the counter's number as four bytes, lowest first: 714517 is 0x000AE715, hence
    // 15 e7 0a 00. The other resettable counter, 714231, is not ticked and must not be sent.
    EXPECT_EQ(requests[0].rfind("20 4 15e70a00", 0), 0u) << requests[0];
}

TEST_F(DeviceSettingsScenario, ConsumablesResetOfBlackAndCyan) {
    uint32_t d = Open(kConsumablesReset);
    ui_->Click(d, 1417);
    ui_->Click(d, 1420);
    Shot(d, "consumables-reset");
    ui_->Click(d, IDOK);
    EXPECT_EQ(ui_->Answer("Yes", "消耗品情報リセット"),
              "消耗品の残量情報をリセットします。よろしいですか?");
    ASSERT_TRUE(Closed(d));
    std::vector<std::string> requests = RequestsOf(20);
    // Each ticked box sends its own request, and the order is checked as well: 05 first, then 02,
    // both followed by three ff bytes.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("20 4 05ffffff", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("20 4 02ffffff", 0), 0u) << requests[1];
}

TEST_F(DeviceSettingsScenario, SmallPaperTrackbarsFromGroupE) {
    Shell("set engine 5/1/401 -2");
    Shell("set engine 5/1/400 1");
    uint32_t d = Open(kSmallPaper);
    EXPECT_EQ(Control(d, 1425).Prop("pos"), "-2");
    EXPECT_EQ(Control(d, 1429).Prop("pos"), "1");
    Shot(d, "small-paper");
    ui_->Select(d, 1425, "-1");
    ui_->Select(d, 1429, "2");
    // Waits until the trackbar reports the new position, so that OK does not read the old one.
    EXPECT_TRUE(WaitFor([&] { return Control(d, 1429).Prop("pos") == "2"; }, 10s));
    ui_->Click(d, IDOK);
    ASSERT_TRUE(Closed(d));
    // The printer lists the value as two bytes, lowest first: -1 is 0xFFFF and shows as "255 255",
    // while 2 shows as "2 0".
    EXPECT_EQ(Setting("engine 5/1/401"), "255 255");
    EXPECT_EQ(Setting("engine 5/1/400"), "2 0");
}

// Open, change, Cancel: nothing is written.
TEST_F(DeviceSettingsScenario, CancelWritesNothing) {
    struct Case {
        DialogOf dialog;
        // The control clicked before Cancel, so that the dialog holds a change it could wrongly
        // write.
        int click;
    } cases[] = {
        {kSleep, 1127},      {kCalibration, 1209},      {kWarning, 1195},
        {kCancelKey, 1314},  {kCassettes, 1219},        {kSpecialCassette, 1265},
        {kSmallPaper, 1432}, {kConsumablesReset, 1418},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog.title);
        Shell("requests clear");
        uint32_t d = Open(c.dialog);
        ui_->Click(d, c.click);
        // No box is answered here: Cancel has to close the dialog without a question, the
        // consumables reset included.
        ui_->Click(d, IDCANCEL);
        ASSERT_TRUE(Closed(d));
        EXPECT_FALSE(AnyWrite());
    }
}

// A failed read: the warning titled "警告" with the operation's text, and OK off.
TEST_F(DeviceSettingsScenario, AFailedReadWarnsAndTurnsOkOff) {
    struct Case {
        DialogOf dialog;
        // The request the printer is told to fail, one that the dialog needs while it opens.
        int code;
        // NULL takes no picture.
        const char* shot;
    } cases[] = {
        {kSleep, 13, "sleep-read-failed"},
        {kCalibration, 11, NULL},
        {kWarning, 17, NULL},
        {kCancelKey, 17, NULL},
        {kPosition, 26, "position-read-failed"},
        {kCassettes, 2, NULL},
        {kSpecialCassette, 11, NULL},
        {kPartsReset, 40, NULL},
        {kSmallPaper, 33, "small-paper-read-failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog.title);
        Shell("fail " + std::to_string(c.code));
        // Open is not used here because the warning has to be answered before the test goes on to
        // the dialog.
        PickCommand(c.dialog);
        EXPECT_EQ(ui_->Answer("OK", "警告"), kReadFailed);
        uint32_t d = ui_->WaitWindow("#32770", c.dialog.title);
        EXPECT_FALSE(EnabledOf(d, IDOK));
        if (c.shot) Shot(d, c.shot);
        // Switched off before the next round so that each case fails one code only; code 2 is also
        // read by the status window itself.
        Shell("fail off");
        ui_->Click(d, IDCANCEL);
        ASSERT_TRUE(Closed(d));
    }
}

}  // namespace
}  // namespace scenario
