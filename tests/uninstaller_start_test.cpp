// The uninstaller's start on machines with the family installed, driven as a person or a
// setup script would: the printer list and its buttons, MSG_DEBUG, a second copy, 64-bit
// Windows, users without rights, option errors, a missing or incomplete INI file, silent runs
// and their logs, the working copy of the INI and the console input method.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>

#include "scenario_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using namespace uninst;

// Control ids on the uninstaller's dialogs. kExit has the value of IDCANCEL, and the printer list
// and the MSG_DEBUG dialog both use it for the button that closes them.
constexpr int kList = 1000, kSelectAll = 1002, kDelete = 1003, kCleanup = 1005, kExit = 2;
// kMessageDebug and kProgressDebug are looked up on the printer list's dialog, while kShow and
// kMessageList belong to the MSG_DEBUG dialog that kMessageDebug opens.
constexpr int kMessageDebug = 1101, kProgressDebug = 1103, kShow = 1100, kMessageList = 1102;

bool Ready() {
    return scenario::Built({"ZQR4WUN.EXE", "install-family"});
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave the helper and let the test go on. It has to come before FamilyMachine,
// which runs the installer.
#define REQUIRE_BUILT() \
    if (!Ready()) GTEST_SKIP() << "ZQR4WUN.EXE or the installer is not built"

// Holds no state; it carries the edition, so that these scenarios run on both the 9x and the NT
// line of Windows.
class UninstallerStart : public ::testing::TestWithParam<Edition> {};

TEST_P(UninstallerStart, ShowsThePrinterListAndExitsCleanly) {
    REQUIRE_BUILT();
    auto m_machine = FamilyMachine(MachineOptions{.edition = GetParam().edition, .time_scale = 10});
    Machine& m = *m_machine;
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    // The title can be found before the dialog has settled, so the focus on the exit button is
    // taken as the sign that it is ready. The checks below then read one snapshot of the dialog,
    // which does not follow later changes.
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->focus; }));
    auto tree = ui.Describe(dlg);
    ASSERT_NE(tree.FindId(kList), nullptr);
    EXPECT_EQ(tree.FindId(kList)->columns, (std::vector<std::string>{"プリンタ名", "ドライバ名", "バージョン"}));
    EXPECT_TRUE(tree.FindId(kList)->items.empty());
    // FamilyMachine was given no printers, so the list is empty and there is nothing to select.
    EXPECT_FALSE(tree.FindId(kSelectAll)->enabled);
    EXPECT_TRUE(tree.FindId(kCleanup)->visible);  // UninstallLevel "2"
    EXPECT_FALSE(tree.FindId(kMessageDebug)->visible);
    EXPECT_FALSE(tree.FindId(kProgressDebug)->visible);
    EXPECT_EQ(tree.FindId(kExit)->text, "終了(&X)");
    EXPECT_TRUE(tree.FindId(kExit)->style & 0x1);  // BS_DEFPUSHBUTTON
    // The working copy of the INI lives in the run's folder while the dialog is open.
    EXPECT_TRUE(Exists(m, "C:\\QMTemp\\ZQR4WUN.INI"));
    // The edition is part of the file name, giving uninst_list_98.png and uninst_list_XP.png, so
    // one parameter's picture does not overwrite the other's. ZQR4W_BIN_DIR must be set for the
    // pictures, which go to its parent folder.
    ui.Shot(dlg, std::filesystem::path(std::getenv("ZQR4W_BIN_DIR")).parent_path() /
                     (std::string("uninst_list_") + GetParam().edition + ".png"));

    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
    // Looked at after WaitExit, since the folder is still in use while the dialog is open.
    EXPECT_FALSE(Exists(m, "C:\\QMTemp"));
}

TEST_P(UninstallerStart, ASecondCopyEndsWithoutAWindow) {
    REQUIRE_BUILT();
    auto m_machine = FamilyMachine(MachineOptions{.edition = GetParam().edition, .time_scale = 10});
    Machine& m = *m_machine;
    uint32_t first = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    // The second copy is started after the first one's dialog is up, so it is certain which of the
    // two has to give way. The next test covers the case where that order is open.
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    EXPECT_EQ(m.RunAndWait("ZQR4WUN.EXE"), 1u);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(first), 0u);
}

TEST_P(UninstallerStart, OfTwoCopiesStartedTogetherOnlyOneRuns) {
    REQUIRE_BUILT();
    auto m_machine = FamilyMachine(MachineOptions{.edition = GetParam().edition, .time_scale = 10});
    Machine& m = *m_machine;
    uint32_t a = m.Run("ZQR4WUN.EXE"), b = m.Run("ZQR4WUN.EXE");
    // Either copy may win the race, so the test waits for one of them to end and works out the
    // roles from that.
    ASSERT_TRUE(WaitFor([&] { return !m.IsRunning(a) || !m.IsRunning(b); }));
    // If a still runs, b is the one that ended. With b gone this gives ended = b and runs = a;
    // with a gone it gives ended = a and runs = b.
    uint32_t ended = m.IsRunning(a) ? b : a, runs = ended == a ? b : a;
    EXPECT_EQ(m.WaitExit(ended), 1u);
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    EXPECT_TRUE(m.IsRunning(runs));
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(runs), 0u);
}

// The generator makes the test names end in Win98 and WinXP.
INSTANTIATE_TEST_SUITE_P(Editions, UninstallerStart, ::testing::Values(Edition{"98"}, Edition{"XP"}),
                         [](const auto& info) { return std::string("Win") + info.param.edition; });

TEST(UninstallerDebug, MessageDebugListsTheMessagesAndShowsOneWithItsDebugInserts) {
    REQUIRE_BUILT();
    auto m_machine = FamilyMachine(MachineOptions{.edition = "XP", .time_scale = 10}, {{"Profiles.MessageDebugUI", "1"}});
    Machine& m = *m_machine;
    // INPUT_01 supplies what the debug display puts in place of the message's %s. The file goes
    // into the system directory, where FamilyMachine also writes the program's INI.
    WriteFile(m, m.SystemDirectory() + "\\DebugMessage_Uninst.ini", "[IDS_STRING_MSG1]\r\nINPUT_01=Test Printer\r\n");
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kMessageDebug)->visible; }));
    EXPECT_TRUE(ui.Describe(dlg).FindId(kProgressDebug)->visible);
    EXPECT_FALSE(ui.Describe(dlg).FindId(kDelete)->enabled);
    ui.Shot(dlg, std::filesystem::path(std::getenv("ZQR4W_BIN_DIR")).parent_path() / "uninst_list_debug.png");

    ui.Click(dlg, kMessageDebug);
    uint32_t debug = ui.WaitWindow("#32770", "MSG_DEBUG");
    auto tree = ui.Describe(debug);
    const auto* list = tree.FindId(kMessageList);
    ASSERT_NE(list, nullptr);
    // Compared letter for letter with what the program shows, the spelling of the first heading
    // included.
    EXPECT_EQ(list->columns, (std::vector<std::string>{"Sitring ID", "Message String"}));
    // An ASSERT, because the lines below index the items up to 15 and must not run on a shorter
    // list.
    ASSERT_EQ(list->items.size(), 17u);
    EXPECT_EQ(list->items[0].text, "IDS_STRING_MSG1");
    // An item's text is its first column and cells holds the columns after it, so cells.at(0) is
    // the message. It is still the raw template here, with %s unfilled; the insert appears once
    // the message is shown as a box.
    EXPECT_EQ(list->items[0].cells.at(0), "プリンタ '%s' を削除してもよろしいですか?");
    EXPECT_EQ(list->items[15].text, "IDS_STRING_ERRMSG_EXEC_MODULE");
    ui.Shot(debug, std::filesystem::path(std::getenv("ZQR4W_BIN_DIR")).parent_path() / "uninst_msg_debug.png");

    ui.Select(debug, kMessageList, "IDS_STRING_MSG1");
    ui.Click(debug, kShow);
    // The box comes up some time after the click, and front() on an empty list would be undefined.
    ASSERT_TRUE(WaitFor([&] { return !ui.MessageBoxes().empty(); }));
    ui.Shot(ui.MessageBoxes().front(),
            std::filesystem::path(std::getenv("ZQR4W_BIN_DIR")).parent_path() / "uninst_msg_box.png");
    // The message is a question, so the default "OK" of AnswerBox would not fit its buttons.
    Box box = AnswerBox(ui, "No");
    EXPECT_EQ(box.title, kTitleWarning);
    EXPECT_EQ(box.text, "プリンタ 'Test Printer' を削除してもよろしいですか?");
    // The MSG_DEBUG dialog is closed before the printer list that opened it.
    ui.Click(debug, kExit);
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
}

TEST(UninstallerRefusal, SixtyFourBitWindowsIsRefusedInEveryMode) {
    REQUIRE_BUILT();
    auto m_machine = FamilyMachine(MachineOptions{.edition = "XP", .time_scale = 10, .x64 = true});
    Machine& m = *m_machine;
    // The empty string is the interactive start and the second entry a silent one. Even with /S
    // the refusal comes as a box, which has to be answered before the process can end.
    for (const char* args : {"", " /S /A /L C:\\UN.LOG"}) {
        uint32_t pid = m.Run(std::string("ZQR4WUN.EXE") + args);
        Ui ui(m);
        Box box = AnswerBox(ui);
        EXPECT_EQ(box.title, kTitleSevere) << args;
        EXPECT_EQ(box.text, "このオペレーティングシステムでは、このインストーラは正しく動作できません。\n"
                            "お使いのオペレーティングシステムに対応したインストーラをご利用ください。");
        EXPECT_EQ(m.WaitExit(pid), 1u);
    }
    // The silent run was refused without making the log that /L asked for.
    EXPECT_FALSE(Exists(m, "C:\\UN.LOG"));
}

TEST(UninstallerRefusal, AUserWithoutRightsIsToldSoOnNtAndNotOn98) {
    REQUIRE_BUILT();
    // FamilyMachine installs the family with full rights and then rewrites the machine's
    // configuration, so the missing rights affect the uninstaller and not the installation.
    auto xp_machine = FamilyMachine(MachineOptions{.edition = "XP", .admin = false, .time_scale = 10});
    Machine& xp = *xp_machine;
    uint32_t pid = xp.Run("ZQR4WUN.EXE");
    Ui ui(xp);
    Box box = AnswerBox(ui);
    EXPECT_EQ(box.title, kTitleWarning);
    EXPECT_EQ(box.text, kNotAdmin);
    EXPECT_EQ(xp.WaitExit(pid), 1u);

    EXPECT_EQ(xp.RunAndWait("ZQR4WUN.EXE /S /A /L C:\\UN.LOG"), 1u);
    // The silent run shows no box. The two lines of kNotAdmin become two log entries, and the log
    // names the program UNINSTAL.EXE although it was started as ZQR4WUN.EXE.
    EXPECT_EQ(LogTexts(xp, "C:\\UN.LOG"),
              (std::vector<std::string>{kSilentStart, "UNINSTAL.EXE /S /A /L C:\\UN.LOG", "", kTitleWarning,
                                        "アンインストールを実行する権限がありません。",
                                        "Administrator権限でログオンしなおしてください。", kDone}));

    // An administrator on Vista whose programs run with the filtered token is not one: the
    // Administrators group is there for denying only.
    auto vista_machine =
        FamilyMachine(MachineOptions{.edition = "Vista", .time_scale = 10, .elevated = false});
    Machine& vista = *vista_machine;
    // Here admin keeps its default and elevated alone is false, yet the run ends with 1 just as it
    // does for a user outside the group.
    EXPECT_EQ(vista.RunAndWait("ZQR4WUN.EXE /S /A /L C:\\UN.LOG"), 1u);
    auto vista_log = LogTexts(vista, "C:\\UN.LOG");
    EXPECT_NE(std::find(vista_log.begin(), vista_log.end(), "アンインストールを実行する権限がありません。"),
              vista_log.end());

    auto w98_machine = FamilyMachine(MachineOptions{.edition = "98", .admin = false, .time_scale = 10});
    Machine& w98 = *w98_machine;
    pid = w98.Run("ZQR4WUN.EXE");
    Ui ui98(w98);
    // On 98 the same lack of rights does not matter: the list opens and the run ends with 0.
    uint32_t dlg = ui98.WaitWindow("#32770", "プリンタの削除");
    ui98.Click(dlg, kExit);
    EXPECT_EQ(w98.WaitExit(pid), 0u);
}

// One command line that breaks a rule and where its message is expected. The cases below fill
// either log or box and leave the other empty.
struct OptionCase {
    const char* name;
    const char* args;
    std::vector<std::string> log;  // empty: a box is shown
    std::string box;
};

// googletest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

class UninstallerOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(UninstallerOptions, ABrokenRuleEndsTheRunWithItsMessage) {
    REQUIRE_BUILT();
    const OptionCase& c = GetParam();
    auto m_machine = FamilyMachine(MachineOptions{.edition = "XP", .time_scale = 10});
    Machine& m = *m_machine;
    uint32_t pid = m.Run(std::string("ZQR4WUN.EXE ") + c.args);
    // The box is answered before WaitExit, since the process stays alive until someone closes it.
    if (!c.box.empty()) {
        Ui ui(m);
        Box box = AnswerBox(ui);
        EXPECT_EQ(box.title, kTitleWarning);
        EXPECT_EQ(box.text, c.box);
    }
    EXPECT_EQ(m.WaitExit(pid), 1u);
    // The log is read from a fixed path, so a case that expects one must pass /L C:\UN.LOG in its
    // args.
    if (!c.log.empty()) {
        EXPECT_EQ(LogTexts(m, "C:\\UN.LOG"), c.log);
    }
    EXPECT_FALSE(Exists(m, "C:\\QMTemp"));
}

// The names become part of the test names, so they must be made of letters and digits. Options are
// accepted in lower case and reported in upper case: "/s /a /l" comes back as "/S /A /L" in the
// last case's text.
INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallerOptions,
    ::testing::Values(
        OptionCase{"AllWithoutSilent", "/a", {}, "このパラメータ [/A] を有効にするには、パラメータ[/S]の指定が必要です。"},
        OptionCase{"TwoModes",
                   "/S /A /C /L C:\\UN.LOG",
                   {kSilentStart, "UNINSTAL.EXE /S /A /C /L C:\\UN.LOG", "", kTitleWarning, kTooManyModes, kDone},
                   ""},
        OptionCase{"NoSelectionFile",
                   "/S /P /L C:\\UN.LOG",
                   {kSilentStart, "UNINSTAL.EXE /S /P /L C:\\UN.LOG", "", kTitleWarning, kIniNotFound, kDone},
                   ""},
        OptionCase{"LogCannotBeMade", "/s /a /l C:\\NOFOLDER\\UN.LOG", {},
                   "ログファイルを作成できません。パラメータを確認してください。\n UNINSTAL.EXE /S /A /L "
                   "C:\\NOFOLDER\\UN.LOG"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UninstallerIni, AMissingFileOrKeyIsReported) {
    REQUIRE_BUILT();
    auto m_machine = FamilyMachine(MachineOptions{.edition = "XP", .time_scale = 10}, {}, false);
    Machine& m = *m_machine;
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    Box box = AnswerBox(ui);
    EXPECT_EQ(box.text, kIniNotFound);
    EXPECT_EQ(m.WaitExit(pid), 1u);

    // kEmptyValue writes the line "KEY_BEFORE=" with nothing after it, where an empty override
    // would drop the line. The program reports such a key as one it cannot obtain.
    WriteFile(m, m.SystemDirectory() + "\\ZQR4WUN.INI", ProgramIni({{"Registrys.KEY_BEFORE", kEmptyValue}}));
    pid = m.Run("ZQR4WUN.EXE");
    box = AnswerBox(ui);
    EXPECT_EQ(box.text, "セクション : 'Registrys'中のエントリ : 'KEY_BEFORE'が取得できません。INIファイルを確認してください。");
    EXPECT_EQ(m.WaitExit(pid), 1u);
    EXPECT_FALSE(Exists(m, "C:\\QMTemp"));
}

TEST(UninstallerSilent, ARunWithoutPrintersLogsItsHeaderAndEnd) {
    REQUIRE_BUILT();
    auto m_machine = FamilyMachine(MachineOptions{.edition = "98", .time_scale = 10});
    Machine& m = *m_machine;
    EXPECT_EQ(m.RunAndWait("ZQR4WUN.EXE /S /A /L C:\\UN.LOG"), 0u);
    // The raw bytes are kept because LogTexts takes off the time stamps and converts to UTF-8,
    // which would hide a wrong line format or encoding.
    std::string bytes = Bytes(m, "C:\\UN.LOG");
    EXPECT_EQ(LogTexts(m, "C:\\UN.LOG"),
              (std::vector<std::string>{kSilentStart, "UNINSTAL.EXE /S /A /L C:\\UN.LOG", "", kNoPrinter, kDone}));
    // Every line: the machine's local time, a TAB, the text, CR LF; the texts in Shift-JIS.
    std::regex line(R"(\d{4}/\d\d/\d\d:\d\d:\d\d:\d\d\t[^\r\n]*\r\n)");
    std::string rest = bytes;
    int lines = 0;
    // match_continuous ties the match to the start of rest, so the first malformed line stops the
    // loop and stays in rest. A good log gives five lines (start, parameters, an empty text, the
    // result, the end) and leaves nothing over.
    for (std::smatch match; std::regex_search(rest, match, line, std::regex_constants::match_continuous);
         rest = match.suffix())
        ++lines;
    EXPECT_EQ(lines, 5);
    EXPECT_TRUE(rest.empty());
    // Searches for the text's code page 932 bytes, which a log written in UTF-8 would not contain.
    EXPECT_NE(bytes.find(winsim::FromUtf16(winsim::Utf8ToUtf16(kNoPrinter), 932)), std::string::npos);
    EXPECT_FALSE(Exists(m, "C:\\QMTemp"));

    // With level "0" the clean-up is refused in the log, but the run still ends with 0. The second
    // log holds just its own lines, so a run replaces an existing log and does not append to it.
    WriteFile(m, m.SystemDirectory() + "\\ZQR4WUN.INI", ProgramIni({{"Profiles.UninstallLevel", "0"}}));
    EXPECT_EQ(m.RunAndWait("ZQR4WUN.EXE /S /C /L C:\\UN.LOG"), 0u);
    EXPECT_EQ(LogTexts(m, "C:\\UN.LOG"),
              (std::vector<std::string>{kSilentStart, "UNINSTAL.EXE /S /C /L C:\\UN.LOG", "", kCleanupOff, kDone}));
}

TEST(UninstallerSilent, MessageDebugTurnsASilentRunIntoTheMessageDump) {
    REQUIRE_BUILT();
    // One printer is installed, so that /A would have something to delete; the count taken before
    // and after shows that the dump took the place of the deletion.
    auto m_machine = FamilyMachine(MachineOptions{.edition = "98", .time_scale = 10}, {{"Profiles.MessageDebugUI", "1"}}, true, {{"Kavro QLM4820", "FILE:"}});
    Machine& m = *m_machine;
    auto before = winsim::testing::spool::Printers(m).size();
    EXPECT_EQ(m.RunAndWait("ZQR4WUN.EXE /S /A /L C:\\UN.LOG"), 0u);
    auto texts = LogTexts(m, "C:\\UN.LOG");
    ASSERT_GE(texts.size(), 3u + 14u);
    EXPECT_EQ(texts[3], "==[ Message debug Start ]==============================================================");
    // The insert is empty here, which leaves two blanks where the real message has "[/A]" between
    // them. This machine was given no DebugMessage_Uninst.ini.
    EXPECT_EQ(texts[7], "このパラメータ  を有効にするには、パラメータ[/S]の指定が必要です。");
    EXPECT_EQ(texts[16], "==[  Message debug End  ]==============================================================");
    EXPECT_EQ(texts[17], kDone);
    EXPECT_EQ(winsim::testing::spool::Printers(m).size(), before);
}

TEST(UninstallerWorkingCopy, AFolderSomeoneElseMadeIsLeftAloneAndNotRead) {
    REQUIRE_BUILT();
    // The program's own INI has level "0" and the planted one "2", so the result tells which of
    // them was read: kCleanupOff in the log can come from level "0" alone.
    auto m_machine = FamilyMachine(MachineOptions{.edition = "XP", .time_scale = 10}, {{"Profiles.UninstallLevel", "0"}});
    Machine& m = *m_machine;
    // A planted copy that would switch the clean-up on.
    WriteFile(m, "C:\\QMTemp\\ZQR4WUN.INI", ProgramIni({{"Profiles.UninstallLevel", "2"}}));
    ASSERT_TRUE(Exists(m, "C:\\QMTemp\\ZQR4WUN.INI"));
    EXPECT_EQ(m.RunAndWait("ZQR4WUN.EXE /S /C /L C:\\UN.LOG"), 0u);
    auto texts = LogTexts(m, "C:\\UN.LOG");
    EXPECT_NE(std::find(texts.begin(), texts.end(), kCleanupOff), texts.end());
    // The run removes its own working folder at the end, but must not take one it did not make.
    EXPECT_TRUE(Exists(m, "C:\\QMTemp\\ZQR4WUN.INI"));
    EXPECT_FALSE(Exists(m, "C:\\QMTemp1"));
}

// Reads the current user's LoadConIme from the machine's registry. The registry calls act on the
// machine between Attach and Detach, so both are kept inside and callers need not be attached.
DWORD LoadConIme(Machine& m) {
    m.Attach();
    HKEY key = nullptr;
    // 99 is neither of the values the test compares with, so a missing key or value fails the
    // check and does not pass for 0 or 1.
    DWORD value = 99, size = sizeof value;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Console", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueExA(key, "LoadConIme", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
    m.Detach();
    return value;
}

TEST(UninstallerConsoleIme, LoadingIsOffWhileTheDialogIsOpenUnlessTheImeRuns) {
    REQUIRE_BUILT();
    auto m_machine = FamilyMachine(MachineOptions{.edition = "XP", .time_scale = 10});
    Machine& m = *m_machine;
    // The starting value must be 1, or the switch to 0 and back could not be seen.
    ASSERT_EQ(LoadConIme(m), 1u);
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    EXPECT_EQ(LoadConIme(m), 0u);
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
    // Read after the process has ended, when the setting must be back at its earlier value.
    EXPECT_EQ(LoadConIme(m), 1u);

    // A program running as conime.exe: the setting is left as it is.
    if (!scenario::Built({"AFXPROBE.EXE"})) return;
    m.Install(scenario::BinDir() / "AFXPROBE.EXE");
    // The probe is renamed so that its process bears the input method's program name.
    std::filesystem::rename(m.HostPath(m.SystemDirectory() + "\\AFXPROBE.EXE"),
                            m.HostPath(m.SystemDirectory() + "\\conime.exe"));
    uint32_t ime = m.Run("conime.exe modal C:\\ime.log");
    // The probe's own window has this title too; the uninstaller is not running yet, so it is the
    // probe that is waited for.
    ui.WaitWindow("#32770", "プリンタの削除");
    pid = m.Run("ZQR4WUN.EXE");
    // With two windows of the same title, finding one would not show that the uninstaller has
    // started. Its working copy of the INI does, and the setting is read after that.
    ASSERT_TRUE(WaitFor([&] { return Exists(m, "C:\\QMTemp\\ZQR4WUN.INI"); }));
    EXPECT_EQ(LoadConIme(m), 1u);
    // Both programs are killed and not closed, so no exit code or removal of C:\QMTemp is checked
    // here.
    m.Kill(pid);
    m.Kill(ime);
}

}  // namespace
