// The uninstaller's logic in this process on a simulated machine: the command line and its
// rules, the selection file, the program INI and the family names, the message catalogue and
// its pump, and the system helpers that need no other program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <objbase.h>
#include <shlobj.h>
#include <winsvc.h>

#include "uninst.h"
#include "uninst_test_machine.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;

using untest::Ansi;
using untest::U8;

// The base class takes the edition and the command line, so each test here starts as a silent run
// on Windows 98 unless a subclass names another edition. The tests rely on the silence: messages
// go to the log, where LogTexts() reads them back, instead of opening a box.
class UninstallerLogic : public untest::UninstallerProcess {
  protected:
    explicit UninstallerLogic(const char* edition = "98") : UninstallerProcess(edition, "/S") {}
};

// ------------------------------------------------------------------------- command line

struct CommandCase {
    const char* args;            // UTF-8
    const char* flags;           // S A C P D L E, "-" for a clear flag
    const char* logPath;         // UTF-8
    const char* printers;        // the printer names, each ended by a TAB
    int broken;                  // ValidateUninstallOptions
    const char* error;           // UTF-8, the rule's message
};

// The result has seven characters, one fixed place per flag in the order S A C P D L E, so "/S /A
// /C" gives "SAC----" and a failed comparison shows at once which flag is wrong.
std::string Flags(const CUninstallOptions& o) {
    std::string f;
    // Only the first element spells out std::pair. A nested brace list gives the compiler nothing
    // to deduce from, so the other elements take their type from that one.
    for (auto [on, c] : {std::pair{o.m_silent, 'S'}, {o.m_allPrinters, 'A'}, {o.m_cleanup, 'C'}, {o.m_printerList, 'P'},
                         {o.m_driverList, 'D'}, {o.m_log, 'L'}, {o.m_skipCompanionChecks, 'E'}})
        f += on ? c : '-';
    return f;
}

// The expected texts are UTF-8 while the program works in the ANSI code page. The tests therefore
// pass arguments through Ansi() and compare results after U8().
const char* kRule47 = "パラメータ [/A]、[/P]、[/D]および[/C]は同時に指定できません。";
const char* kRule30 = "INIファイルが見つかりません。INIファイルを確認してからアンインストールを実行してください。";
const char* kRule48 = "パラメータ [/P]が指定されましたが、プリンタ名が入力されていません。";
const char* kRule51 = "[/A]、[/P]、[/D]、[/C]いずれかのパラメータを指定してください。";

TEST_F(UninstallerLogic, TheCommandLineGivesItsFlagsPathsNamesAndTheRuleItBreaks) {
    // Of the four entries just two give a name. B has an empty value and is dropped, C starts with
    // a semicolon and is taken as commented out, and the lower-case key zz counts like the others.
    // The result is "P1\tP3\t".
    Write("C:\\SEL.INI", "[Delete Printer Name]\r\nA=P1\r\nB=\r\nC=;P2\r\nzz=P3\r\n");
    // The section exists but its one entry is commented out, so the run breaks the rule about
    // missing printer names (kRule48) and not the one about a missing file (kRule30).
    Write("C:\\EMPTY.INI", "[Delete Printer Name]\r\nA=;none\r\n");
    // Options do not run together: "/SA" sets S alone and then breaks kRule51, while "/SILENT"
    // still counts as /S. In the row with the quote further on, the path runs from the first quote
    // to the last, giving C:\SEL.INI" /A /L "x, which names no file. /A and /L therefore stay
    // clear and kRule30 is reported. An empty command line breaks no rule.
    const CommandCase cases[] = {
        {"", "-------", "", "", 0, ""},
        {"no options here", "-------", "", "", 0, ""},
        {"/s /a", "SA-----", "", "", 0, ""},
        {"/SA", "S------", "", "", 1, kRule51},
        {"/SILENT /A", "SA-----", "", "", 0, ""},
        {"/S /A /C", "SAC----", "", "", 1, kRule47},
        {"/S /P", "S--P---", "", "", 1, kRule30},
        {"/S /P \"C:\\NONE.INI\"", "S--P---", "", "", 1, kRule30},
        {"/S /P \"  C:\\SEL.INI \" /L  C:\\UN.LOG  ", "S--P-L-", "C:\\UN.LOG", "P1\tP3\t", 0, ""},
        {"/S /P \"C:\\EMPTY.INI\"", "S--P---", "", "", 1, kRule48},
        // A quote further on widens the path to it; the options between are not seen.
        {"/S /P \"C:\\SEL.INI\" /A /L \"x\"", "S--P---", "", "", 1, kRule30},
        {"/a", "-A-----", "", "", 1, "このパラメータ [/A] を有効にするには、パラメータ[/S]の指定が必要です。"},
        {"/A /L C:\\X", "-A---L-", "C:\\X", "", 1,
         "このパラメータ [/A] を有効にするには、パラメータ[/S]の指定が必要です。"},
        {"/P /E", "---P--E", "", "", 1, "このパラメータ [/E] を有効にするには、パラメータ[/S]の指定が必要です。"},
        {"/S /C /E", "S-C---E", "", "", 0, ""},
        // Upper-casing keeps double-byte characters whose trail bytes look like letters.
        {"/s /a /l c:\\ＢＣｂ\\un.log", "SA---L-", "C:\\ＢＣｂ\\UN.LOG", "", 0, ""},
    };
    for (const CommandCase& c : cases) {
        // Each row gets a fresh object, so no flag or path carries over from the row before.
        // Parsing comes first because the getters and the validation work on what it found, and
        // the error text is read after the validation that chooses it.
        CUninstallOptions o(Ansi(c.args).c_str());
        o.ParseUninstallOptions();
        EXPECT_EQ(Flags(o), c.flags) << c.args;
        EXPECT_EQ(U8(o.GetLogPath()), c.logPath) << c.args;
        EXPECT_EQ(U8(o.GetPrinterNames()), c.printers) << c.args;
        EXPECT_EQ(o.ValidateUninstallOptions(), c.broken) << c.args;
        EXPECT_EQ(U8(o.GetErrorText()), c.error) << c.args;
    }
}

TEST_F(UninstallerLogic, TheSelectionFileDefaultsToUninstSiIniInTheWindowsFolder) {
    CUninstallOptions o("/S /D");
    o.ParseUninstallOptions();
    // With /D and no path given, the default file is used only if it exists. At this point it does
    // not, so the path stays empty.
    EXPECT_EQ(U8(o.GetListIniPath()), "");
    Write(m_.WindowsDirectory() + "\\UninstSi.ini", "[Delete Driver Name]\r\n1=Kavro QLM4820\r\n2=\r\n");
    // The same object is parsed a second time and now finds the file, so parsing must look at the
    // disk again and not keep the earlier result.
    o.ParseUninstallOptions();
    EXPECT_EQ(U8(o.GetListIniPath()), m_.WindowsDirectory() + "\\UninstSi.ini");
    // The entry with the empty value is left out here as it is for printers, and the one name that
    // remains still ends in a TAB.
    EXPECT_EQ(U8(o.GetDriverNames()), "Kavro QLM4820\t");
    EXPECT_EQ(o.GetSelectionMode(), 2);
    EXPECT_EQ(o.ValidateUninstallOptions(), 0);
}

TEST_F(UninstallerLogic, TheLogStampsEveryLineWithTheLocalTimeAndEndsItInCrLf) {
    CUninstallLog log("C:\\L.LOG");
    ASSERT_TRUE(log.IsOpen());
    log.WriteLogLine("one");
    // A line feed inside a text becomes CR LF in the file, so a message of two lines takes two
    // lines of the log.
    log.WriteLogLine(Ansi("二\n行").c_str());
    log.CloseLog();
    std::string bytes = Read("C:\\L.LOG");
    SYSTEMTIME now;
    GetLocalTime(&now);
    char year[8];
    std::snprintf(year, sizeof year, "%04u/", now.wYear);
    // The stamp takes the first 19 characters, as in YYYY/MM/DD HH:MM:SS: ten for the date, one
    // between and eight for the time. The first five are the year and its slash, and the TAB
    // before the text stands at offset 19. Only the year is compared, since the rest changes while
    // the test runs.
    EXPECT_EQ(bytes.substr(0, 5), year);
    EXPECT_EQ(bytes.substr(19, 5), "\tone\r");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_NE(bytes.find(Ansi("二\r\n行\r\n")), std::string::npos);
    CUninstallLog none;
    // A log that was given no file must accept lines and drop them, so that callers need not ask
    // first whether logging is on.
    none.WriteLogLine("ignored");
    // Opening the log does not create a missing folder; it leaves the log closed.
    EXPECT_FALSE(CUninstallLog("C:\\NOFOLDER\\L.LOG").IsOpen());
}

// --------------------------------------------------------------------- INI and names

std::string Ini(const std::string& drivers, const std::string& old, const std::string& extra = {}) {
    // The driver sections hold bare lines, not key=value pairs, so drivers and old must bring
    // their own line ends. The rest gives the required keys a value, and a test for a missing key
    // takes one out again.
    std::string t = "[Uninstall Drivers]\r\n" + drivers + "[Uninstall Old Drivers]\r\n" + old +
                    "[Borderline Driver Versions]\r\nPRT_2KXP=2.00\r\nFAX_2KXP=3.00\r\nOLD_VER=1.00\r\n"
                    "[PDL]\r\nPDL=ZQLM\r\n[Registrys]\r\n";
    for (const char* k : {"KEY_PRINTER", "KEY_PRINTER2", "KEY_BEFORE", "KEY_BEFORE2", "KEY_BEFORE3", "KEY_PDRVCAP",
                          "KEY_PDRVCAP2"})
        t += std::string(k) + "=K\\%s\r\n";
    // The extra text lands directly behind the keys of [Profiles], so it has to begin with a
    // section header of its own if it is not meant to belong there.
    return t + "[Profiles]\r\nPDL_NAME=Kavro QLM4820\r\nUninstallLevel=1\r\n" + extra;
}

TEST_F(UninstallerLogic, ProductNamesComeFromTheProgramsFileName) {
    // The INI must be in place before the names are read: ReadProductNames returns 0 without it,
    // as the second half of this test shows.
    Write(m_.SystemDirectory() + "\\ZQR4WUN.INI", Ini("", ""));
    ASSERT_EQ(app_.ReadProductNames(), 1);
    // This is a reference into app_, so the checks after the second ReadProductNames see the new
    // names through it.
    const CProductNames& n = app_.m_names;
    EXPECT_STREQ(n.m_prefix, "ZQR4W");
    EXPECT_STREQ(n.m_iniName, "ZQR4WUN.INI");
    EXPECT_EQ(std::string(n.m_iniPath), m_.SystemDirectory() + "\\ZQR4WUN.INI");
    EXPECT_STREQ(n.m_familyKey, "SOFTWARE\\Kavro\\ZQR4W");
    EXPECT_STREQ(n.m_monitorName, "ZQR4W Monitor");
    EXPECT_STREQ(n.m_statusWindowClass, "PSWZQR4WWindowClass");
    EXPECT_STREQ(n.m_title, "Kavro QLM4820 Uninstaller");
    EXPECT_STREQ(n.m_familyLibraries[4], "ZQR4WPTA.DLL");

    // Renamed, the program looks for another family, and without its INI for none.
    std::string renamed = m_.SystemDirectory() + "\\ABCDEUN.EXE";
    Write(renamed, "");
    // The simulated program takes its own path from this variable. From ABCDEUN.EXE the name
    // without its ending UN gives the prefix ABCDE, and the INI name, the registry key and the
    // window classes are built from that prefix.
    setenv(winsim::kEnvProgram, renamed.c_str(), 1);
    EXPECT_EQ(app_.ReadProductNames(), 0);
    Write(m_.SystemDirectory() + "\\ABCDEUN.INI", Ini("", ""));
    ASSERT_EQ(app_.ReadProductNames(), 1);
    EXPECT_STREQ(n.m_familyKey, "SOFTWARE\\Kavro\\ABCDE");
    EXPECT_STREQ(n.m_launcherWindowClass, "ABCDElaunch_notifyicon");
    EXPECT_STREQ(n.m_configFile2k, "ABCDEINK.DAT");
}

struct IniCase {
    const char* name;
    std::string ini;
    int result;
    const char* drivers;
    // The count is 1 even for an empty driver list, and placeholders has one A more than the
    // count: "A\tA" for 1 and "A\tA\tA" for 2.
    int count;
    // There is one version per driver, in the order of the names. The fax driver takes the 3.00 of
    // FAX_2KXP and a printer the 2.00 of PRT_2KXP. An old driver adds one more entry, also 2.00
    // and not the 1.00 of OLD_VER.
    const char* borderlines;
    const char* placeholders;
    std::vector<std::string> log;  // what was reported
};

TEST_F(UninstallerLogic, TheProgramIniIsReadFromAWorkingCopyWithItsChecks) {
    const IniCase cases[] = {
        {"empty driver section", Ini("", ""), 1, "", 1, "", "A\tA", {}},
        {"fax, printer and an old driver", Ini("Kavro QLM4820 (FAX)\r\nKavro QLM4820\r\n", "Kavro QLM4800\r\n"), 1,
         "Kavro QLM4820 (FAX)\tKavro QLM4820", 2, "3.00\t2.00\t2.00", "A\tA\tA", {}},
        {"a semicolon splits a line", Ini("Kavro A;Kavro B\r\n", ""), 1, "Kavro A\tKavro B", 2, "2.00\t2.00",
         "A\tA\tA", {}},
        {"an empty key template is missing",
         [] {
             std::string t = Ini("", "");
             // The 15 characters are the whole of KEY_BEFORE=K\%s. The search includes the equals
             // sign, so it cannot hit KEY_BEFORE2 or KEY_BEFORE3. The key stays in the file with
             // an empty value, which has to count as missing.
             t.replace(t.find("KEY_BEFORE=K\\%s"), 15, "KEY_BEFORE=");
             return t;
         }(),
         0, "", 1, "", "", {"警告", "セクション : 'Registrys'中のエントリ : 'KEY_BEFORE'が取得できません。INIファイルを確認してください。"}},
        {"the first missing key is reported",
         [] {
             std::string t = Ini("", "");
             // Two required keys are taken out, with their line ends, from two sections. Only
             // PRT_2KXP may be reported, so a user sees one warning at a time and not one for each
             // gap.
             t.replace(t.find("PRT_2KXP=2.00\r\n"), 15, "");
             t.replace(t.find("PDL=ZQLM\r\n"), 10, "");
             return t;
         }(),
         0, "", 1, "", "", {"警告", "セクション : 'Borderline Driver Versions'中のエントリ : 'PRT_2KXP'が取得できません。INIファイルを確認してください。"}},
    };
    for (const IniCase& c : cases) {
        Write(m_.SystemDirectory() + "\\ZQR4WUN.INI", c.ini);
        // Emptying the file and opening a new log on it for each case keeps the lines of one case
        // out of the next.
        Write("C:\\TEST.LOG", "");
        delete app_.m_log;
        app_.m_log = new CUninstallLog("C:\\TEST.LOG");
        // The program INI is read from a copy under C:\QMTemp. The copy of the case before has to
        // go first, so that this case's text is the one that is read.
        app_.RemoveWorkingCopy();
        ASSERT_EQ(app_.ReadProductNames(), 1) << c.name;
        EXPECT_EQ(app_.ReadProgramIni(), c.result) << c.name;
        // The copy is made before the checks, so it exists for the rows that fail as well.
        EXPECT_TRUE(std::filesystem::exists(m_.HostPath("C:\\QMTemp\\ZQR4WUN.INI"))) << c.name;
        app_.m_log->CloseLog();
        std::vector<std::string> log = LogTexts();
        // A log without any line may come back as a single empty text, which is turned into the
        // empty list that the cases expect.
        if (log.size() == 1 && log[0].empty()) log.clear();
        EXPECT_EQ(log, c.log) << c.name;
        // A failed read leaves the settings incomplete, so the remaining columns of such a row are
        // fillers and are not compared.
        if (!c.result) continue;
        EXPECT_EQ(std::string(app_.m_settings.driverList), c.drivers) << c.name;
        EXPECT_EQ(app_.m_driverCount, c.count) << c.name;
        EXPECT_EQ(std::string(app_.m_settings.borderlineList), c.borderlines) << c.name;
        EXPECT_EQ(std::string(app_.m_settings.placeholderList), c.placeholders) << c.name;
        // Optional keys take their defaults.
        EXPECT_STREQ(app_.m_settings.trvDel, "ON");
        EXPECT_STREQ(app_.m_settings.qbxService, "DEFAULT_STOP");
        EXPECT_STREQ(app_.m_settings.modelKeyList, "Non Printer");
        EXPECT_STREQ(app_.m_messageDebugUI, "item not found!!");
        EXPECT_EQ(app_.m_messageDebugInterval, 5000);
        EXPECT_FALSE(app_.m_checkJobMonitor);
    }
}

// --------------------------------------------------------------------- message catalogue

TEST(UninstallerMessages, InsertsAreRenumbered) {
    struct Case {
        const char* text;
        const char* renumbered;
        int count;
    };
    // A plain insert takes the next number whatever its letter, so %d%x%f becomes %1%2%3. An
    // insert that already has a number stays as it is but is counted. A percent sign before a
    // blank or at the end of the text is no insert, hence the count of 0 for "100% sure %".
    const Case cases[] = {{"a %s b %s", "a %1 b %2", 2},
                          {"%d%x%f", "%1%2%3", 3},
                          {"'%1' and '%2'", "'%1' and '%2'", 2},
                          {"100% sure %", "100% sure %", 0},
                          {"none", "none", 0}};
    for (const Case& c : cases) {
        // RenumberInserts changes the string in place, so it works on a copy and the failure
        // message can still show the original.
        CString text = c.text;
        EXPECT_EQ(RenumberInserts(text), c.count) << c.text;
        EXPECT_STREQ(text, c.renumbered);
    }
}

TEST_F(UninstallerLogic, ASilentRunLogsTitleAndTextAndFillsInsertsInOrder) {
    CMessageCatalog& catalog = app_.m_messages;
    EXPECT_NE(catalog.ShowMessage(9, nullptr), IDNO);
    EXPECT_EQ(catalog.ShowMessage(31, nullptr, {"Registrys", "KEY_BEFORE"}), 0);
    // A number that the catalogue does not know returns 2 and logs nothing, which is why the list
    // below has no entry for it.
    EXPECT_EQ(catalog.ShowMessage(9999, nullptr), 2);
    app_.m_log->CloseLog();
    // Message 9 gives three entries, the title and its two lines; message 31 gives two, the title
    // and one line. The last two literals have no comma between them and form a single text.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"警告", "アンインストールを実行する権限がありません。",
                                                    "Administrator権限でログオンしなおしてください。", "警告",
                                                    "セクション : 'Registrys'中のエントリ : 'KEY_BEFORE'が取得できません。"
                                                    "INIファイルを確認してください。"}));
}

TEST_F(UninstallerLogic, MissingArgumentsAreEmptyAndAnUnfillableTextKeepsItsNumbers) {
    CMessageCatalog& catalog = app_.m_messages;
    // An argument that was not passed is filled in as nothing, so the quotes around it stay and
    // close up. The next check does the same with the second of two inserts.
    EXPECT_EQ(U8(catalog.FormatCatalogText(12)), "プリンタ '' を削除してもよろしいですか?");
    EXPECT_EQ(U8(catalog.FormatCatalogText(13, {"P"})),
              "プリンタ 'P' を '' として共有しています。このプリンタは使用中の可能性があります。\n"
              "プリンタを削除すると共有できなくなります。削除してもよろしいですか?");
    EXPECT_EQ(U8(catalog.FormatCatalogText(4242, {"P"})), "");
    // A name too long for the finished text's buffer: the text without its inserts.
    std::string longName(1000, 'N');
    EXPECT_EQ(U8(catalog.FormatCatalogText(12, {longName.c_str()})), "プリンタ '%1' を削除してもよろしいですか?");
}

TEST_F(UninstallerLogic, TheDumpWritesTheSilentTextsBetweenItsBanners) {
    app_.m_messages.DumpMessagesToLog();
    app_.m_log->CloseLog();
    auto texts = LogTexts();
    // The two banners are the first and the last text, which leaves twelve messages between them.
    ASSERT_EQ(texts.size(), 14u);
    EXPECT_EQ(texts[0], "==[ Message debug Start ]==============================================================");
    // The dump passes no arguments, so the inserts come out empty and two blanks meet where the
    // option would be named.
    EXPECT_EQ(texts[4], "このパラメータ  を有効にするには、パラメータ[/S]の指定が必要です。");
    EXPECT_EQ(texts[7], "プリンタ  が削除されました。");
    EXPECT_EQ(texts[12], "Running UNINSTAL.EXE - Silent Mode- with the following parameters...");
    EXPECT_EQ(texts[13], "==[  Message debug End  ]==============================================================");
}

int g_sleeps = 0;
// This takes the place of the real sleep and ignores the time asked for. The test counts the steps
// of a five-second wait without waiting for them.
void CountSleep(DWORD) {
    ++g_sleeps;
}

TEST_F(UninstallerLogic, WaitPumpingMessagesSleepsInSteppedPumpsAndDropsInput) {
    // The sleep hook is a global that other tests in this process share, so it is put back at the
    // end.
    auto saved = g_waitPumpSleep;
    g_waitPumpSleep = &CountSleep;
    // For 0 and above there is one step for each full 100 ms and one more: 5000 gives 50 + 1 = 51,
    // 99 gives 0 + 1 = 1 and 100 gives 1 + 1 = 2. A negative time does not enter the loop at all.
    for (auto [ms, sleeps] : {std::pair{5000, 51}, {0, 1}, {99, 1}, {100, 2}, {-1, 0}}) {
        g_sleeps = 0;
        WaitPumpingMessages(ms);
        EXPECT_EQ(g_sleeps, sleeps) << ms;
    }
    // The key, the mouse button and the private message all wait in this thread's queue. A single
    // wait of 0 ms must take out all three, so nothing is left for PeekMessageA below.
    PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, 'A', 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_LBUTTONDOWN, 0, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 5, 0, 0);
    WaitPumpingMessages(0);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    g_waitPumpSleep = saved;
}

// ------------------------------------------------------------------------- system helpers

TEST(UninstallerSystem, TheEditionIsClassifiedFromTheVersionRecord) {
    struct Case {
        DWORD platform, major, minor;
        int kind, sub;
    };
    // Windows 4.10 and 4.90 share kind 3. The NT versions 5.0, 5.1 and 5.2 share kind 6 and differ
    // only in sub, while the NT versions 3.51 and 6.0 get kind 10. Outside 5.x, sub is expected to
    // be 0.
    const Case cases[] = {
        {VER_PLATFORM_WIN32s, 3, 1, 1, 0},      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 2, 0},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 3, 0}, {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3, 0},
        {VER_PLATFORM_WIN32_NT, 3, 51, 10, 0},  {VER_PLATFORM_WIN32_NT, 4, 0, 5, 0},
        {VER_PLATFORM_WIN32_NT, 5, 0, 6, 7},    {VER_PLATFORM_WIN32_NT, 5, 1, 6, 8},
        {VER_PLATFORM_WIN32_NT, 5, 2, 6, 9},    {VER_PLATFORM_WIN32_NT, 6, 0, 10, 0},
    };
    for (const Case& c : cases) {
        OSVERSIONINFOA v{};
        v.dwPlatformId = c.platform;
        v.dwMajorVersion = c.major;
        v.dwMinorVersion = c.minor;
        int sub = 0;
        EXPECT_EQ(OsKindOf(v, &sub), c.kind) << c.major << "." << c.minor;
        EXPECT_EQ(sub, c.sub) << c.major << "." << c.minor;
    }
}

TEST(UninstallerSystem, OnlyAnEnabledAdministratorsGroupThatIsNotDenyOnlyCounts) {
    // The two identifiers differ in a single byte, so the users row fails if the comparison stops
    // before the last part.
    BYTE admins[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};  // S-1-5-32-544
    BYTE users[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 0x02, 0, 0};   // S-1-5-32-545
    struct Case {
        BYTE* sid;
        DWORD attributes;
        int admin;
    };
    // The group must be enabled and must not be marked for denial only. The third row has both
    // marks, and there the denial wins. A group that is present without any attribute does not
    // count either.
    const Case cases[] = {{admins, SE_GROUP_ENABLED | SE_GROUP_MANDATORY, 1},
                          {admins, SE_GROUP_USE_FOR_DENY_ONLY, 0},
                          {admins, SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY, 0},
                          {admins, 0, 0},
                          {users, SE_GROUP_ENABLED, 0}};
    for (const Case& c : cases) {
        TOKEN_GROUPS groups{};
        groups.GroupCount = 1;
        groups.Groups[0] = {c.sid, c.attributes};
        EXPECT_EQ(TokenGroupsHoldAdmin(&groups), c.admin) << c.attributes;
    }
}

TEST(UninstallerSystem, VersionsCompareFieldByField) {
    struct Case {
        const char *a, *b;
        int result;
    };
    // Commas and points both separate fields, and fields compare as numbers: 3 is less than 10 in
    // the first pair, and 30 is more than 3 in the second, where a decimal reading would call them
    // equal. The comparison ends with the shorter version, so 1.2 equals 1.2.9 and an empty
    // version equals any other.
    const Case cases[] = {{"1,2,0,3", "1.2.0.10", -1}, {"2.30", "2.3", 1}, {"1.2", "1.2.9", 0},
                          {"", "5", 0},                {"3.1", "3.1", 0},  {"10.0", "9.9", 1}};
    for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST_F(UninstallerLogic, EnvironmentNamesAndDriverVersions) {
    char name[64] = "unchanged";
    // The return value is a driver version and need not repeat the argument: 0 gives 1024
    // (hexadecimal 400) and 4 gives 3.
    EXPECT_EQ(GetEnvironmentName(0, name, sizeof name), 1024);  // Windows 98
    EXPECT_STREQ(name, "Windows 4.0");
    EXPECT_EQ(GetEnvironmentName(4, name, sizeof name), 3);
    EXPECT_STREQ(name, "Windows IA64");
    EXPECT_EQ(GetEnvironmentName(2, name, sizeof name), 2);
    EXPECT_STREQ(name, "Windows NT x86");
    // The buffer is reset to a known text because an unknown number such as 7 must come back
    // unchanged and leave the buffer alone.
    strcpy(name, "unchanged");
    EXPECT_EQ(GetEnvironmentName(7, name, sizeof name), 7);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(GetOsKind(), 3);
    EXPECT_EQ(IsUserAdmin(), 1);        // Windows 98 has no token
    EXPECT_EQ(IsProcessRunning("conime.exe"), 0);
}

TEST_F(UninstallerLogic, TheProductVersionComesFromTheOnlyTranslationOrTheUsEnglishBlock) {
    m_.InstallProgram("VERONE.DLL");
    m_.InstallProgram("VERTWO.DLL");
    CString version;
    ASSERT_EQ(GetProductVersion((m_.SystemDirectory() + "\\VERONE.DLL").c_str(), version), 1);
    EXPECT_STREQ(version, "2.10");
    // The same string is filled again. The two files carry different versions, so a value left
    // over from the first call could not pass.
    ASSERT_EQ(GetProductVersion((m_.SystemDirectory() + "\\VERTWO.DLL").c_str(), version), 1);
    EXPECT_STREQ(version, "3.20");
    EXPECT_EQ(GetProductVersion("C:\\NONE.DLL", version), 0);
}

TEST_F(UninstallerLogic, WininitRenameLinesAreAddedAfterTheWholeSection) {
    std::string wininit = m_.WindowsDirectory() + "\\WININIT.INI";
    EXPECT_EQ(AddWininitRename("NUL", "C:\\A.DLL"), 1);
    // Every line has the key NUL, so the second must be added beside the first. Writing it as an
    // ordinary INI value would replace the first line, and that file would no longer be deleted at
    // the restart.
    EXPECT_EQ(AddWininitRename("NUL", "C:\\B.DLL"), 1);
    EXPECT_NE(Read(wininit).find("NUL=C:\\A.DLL\r\nNUL=C:\\B.DLL"), std::string::npos) << Read(wininit);

    // A section larger than one read: no line is lost.
    std::string big = "[RENAME]\r\n";
    // The lines are 33 to 36 bytes long and come to about 70,900 bytes, which is more than 64 KB.
    // The checks below look for the first old line and for the last one with the new line directly
    // behind it.
    for (int i = 0; i < 2000; ++i) big += "NUL=C:\\WINDOWS\\SYSTEM\\FILE" + std::to_string(i) + ".DLL\r\n";
    Write(wininit, big);
    EXPECT_EQ(AddWininitRename("NUL", "C:\\LAST.DLL"), 1);
    std::string after = Read(wininit);
    EXPECT_NE(after.find("FILE0.DLL"), std::string::npos);
    EXPECT_NE(after.find("FILE1999.DLL\r\nNUL=C:\\LAST.DLL"), std::string::npos);
}

TEST_F(UninstallerLogic, DeleteDirectoryTreeEmptiesTheFolderAndKeepsIt) {
    Write("C:\\TREE\\a.txt", "a");
    Write("C:\\TREE\\SUB\\b.txt", "b");
    EXPECT_EQ(DeleteDirectoryTree("C:\\TREE"), 1);
    EXPECT_TRUE(std::filesystem::exists(m_.HostPath("C:\\TREE")));
    EXPECT_TRUE(std::filesystem::is_empty(m_.HostPath("C:\\TREE")));
    EXPECT_EQ(DeleteDirectoryTree("C:\\NOTHERE"), 0);
    // An empty path fails in the same way as a folder that does not exist.
    EXPECT_EQ(DeleteDirectoryTree(""), 0);
}

TEST_F(UninstallerLogic, ModelDescriptionsAreMatchedAgainstTheProgramIni) {
    Write(m_.SystemDirectory() + "\\ZQR4WUN.INI",
          Ini("", "", "[DeviceDesc]\r\n; Kavro QLM9999\r\nKavro QLM4820\r\n[DriverDesc]\r\nKavro QLM4820 Driver\r\n"));
    ASSERT_EQ(app_.ReadProductNames(), 1);
    struct Case {
        const char* description;
        int result;
    };
    // A match holds when either text contains the other: QLM4820 is part of the listed name, and
    // "Kavro QLM4820 USB" contains it. "Other QLM4820" does neither. "4820 Driver" is found
    // through [DriverDesc], so both sections are searched. A name behind a semicolon is not
    // listed, and an empty description is refused although every text contains it.
    const Case cases[] = {{"Kavro QLM4820", 1},  {"QLM4820", 1},       {"Kavro QLM4820 USB", 1},
                          {"Other QLM4820", 0},  {"Kavro QLM9999", 0}, {"4820 Driver", 1},
                          {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(IsOwnModelDescription(c.description), c.result) << c.description;
}

// Missing keys along the path are created too. For REG_SZ the size must include the closing NUL,
// so the 17 characters of "Kavro QLM4820 USB" are passed as 18.
void SetValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST_F(UninstallerLogic, TheDeviceRegistryOfWindows98LosesOnlyTheFamilysKeys) {
    Write(m_.SystemDirectory() + "\\ZQR4WUN.INI", Ini("", "", "[DeviceDesc]\r\nKavro QLM4820\r\n"));
    ASSERT_EQ(app_.ReadProductNames(), 1);
    const BYTE id[4] = {'0', '0', '0', '1'};
    // This value begins with the same four bytes but has a fifth. The key that holds it must
    // survive, so the length has to match as well as the content.
    const BYTE longer[5] = {'0', '0', '0', '1', 'X'};
    SetValue(HKEY_LOCAL_MACHINE, "Enum\\Root\\Printer\\0000", "PrinterID", REG_BINARY, longer, 5);
    SetValue(HKEY_LOCAL_MACHINE, "Enum\\Root\\Printer\\0001", "PrinterID", REG_BINARY, id, 4);
    EXPECT_EQ(DeleteRootPrinterKey9x(id), 1);
    EXPECT_TRUE(KeyExists("Enum\\Root\\Printer\\0000"));
    EXPECT_FALSE(KeyExists("Enum\\Root\\Printer\\0001"));

    const char* desc = "Kavro QLM4820 USB";
    // The description sits one level below the model's key, yet the whole model key is expected to
    // go, not just 0001.
    SetValue(HKEY_LOCAL_MACHINE, "Enum\\USBPRINT\\KAVROQLM4820\\0001", "DeviceDesc", REG_SZ, desc, 18);
    SetValue(HKEY_LOCAL_MACHINE, "Enum\\USBPRINT\\OTHERPRINTER", "Class", REG_SZ, "Printer", 8);
    SetValue(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\Printer\\0000", "DriverDesc", REG_SZ,
             "Kavro QLM4820", 14);
    SetValue(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\Printer\\0001", "DriverDesc", REG_SZ,
             "Other", 6);
    // Although the call names only Enum, the driver keys under the Printer class are cleaned as
    // well. Keys whose description is missing or belongs to another maker stay.
    DeletePrinterDeviceKeys9x("Enum");
    EXPECT_FALSE(KeyExists("Enum\\USBPRINT\\KAVROQLM4820"));
    EXPECT_TRUE(KeyExists("Enum\\USBPRINT\\OTHERPRINTER"));
    EXPECT_FALSE(KeyExists("System\\CurrentControlSet\\Services\\Class\\Printer\\0000"));
    EXPECT_TRUE(KeyExists("System\\CurrentControlSet\\Services\\Class\\Printer\\0001"));
}

TEST_F(UninstallerLogic, ALockedDriverFileCountsAsLoadedUnlessItsNameExcludesIt) {
    Write(m_.SystemDirectory() + "\\ZQR4WUN.INI", Ini("", ""));
    ASSERT_EQ(app_.ReadProductNames(), 1);
    std::string system = m_.SystemDirectory();
    for (const char* f : {"ABC95.DLL", "KAVRODRV.DRV", "ZQR4WLMA.DLL", "FREE.DLL", "A.DLL"}) Write(system + "\\" + f, "x");
    // Share mode 0 makes every later attempt to open the file fail while the handle is open, which
    // is how a driver in use looks to the check.
    auto lock = [&](const char* name) {
        return CreateFileA((system + "\\" + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    struct Case {
        std::vector<const char*> locked;
        // Such strings need an explicit length, because building one from a plain literal would
        // stop at the first NUL and lose the entries behind it.
        std::string list;  // entries ended by NUL
        int loaded;
    };
    const std::string full = system + "\\KAVRODRV.DRV";
    // In the second row the first entry is free and the search has to go on to the locked one. A
    // full path must give the same answer as the bare name, both for a file that counts and for
    // one that is excluded. In the last row the locked file is not in the list, so it does not
    // matter.
    const Case cases[] = {
        {{"ABC95.DLL"}, std::string("ABC95.DLL\0FREE.DLL\0", 20), 0},
        {{"KAVRODRV.DRV"}, std::string("FREE.DLL\0KAVRODRV.DRV\0", 23), 1},
        {{"KAVRODRV.DRV"}, full + std::string("\0", 1), 1},
        {{"ZQR4WLMA.DLL"}, std::string("ZQR4WLMA.DLL\0", 13), 0},
        {{"ZQR4WLMA.DLL"}, system + "\\ZQR4WLMA.DLL" + std::string("\0", 1), 0},  // as the spooler lists it
        {{"A.DLL"}, std::string("A.DLL\0", 6), 0},  // shorter than 10 characters
        {{"KAVRODRV.DRV"}, std::string("KAVRODRV.HLP\0", 13), 0},
    };
    for (const Case& c : cases) {
        std::vector<HANDLE> handles;
        for (const char* f : c.locked) handles.push_back(lock(f));
        // One more NUL closes the list as a whole, after the one that ends its last entry.
        std::string list = c.list + std::string(1, '\0');
        EXPECT_EQ(Tool_CheckLoadDriver(list.data(), "P", "D", 0, 0), c.loaded) << c.list.c_str();
        // The handles must be closed before the next case, which may lock the same file and could
        // not open it otherwise.
        for (HANDLE h : handles) CloseHandle(h);
    }
}

class UninstallerLogicXp : public UninstallerLogic {
  protected:
    UninstallerLogicXp() : UninstallerLogic("XP") {}
};

TEST_F(UninstallerLogicXp, ConsoleImeLoadingIsSwitchedOffOnlyWhenItWasOn) {
    DWORD one = 1;
    SetValue(HKEY_CURRENT_USER, "Console", "LoadConIme", REG_DWORD, &one, 4);
    EXPECT_EQ(SetConsoleImeLoading(1), 1);
    EXPECT_TRUE(app_.m_consoleImeChanged);
    EXPECT_EQ(SetConsoleImeLoading(1), 1);  // already 0
    EXPECT_FALSE(app_.m_consoleImeChanged);
    // The flag is false after the second call, and the value still returns to 1 below. Switching
    // back therefore does not depend on the flag.
    EXPECT_EQ(SetConsoleImeLoading(0), 1);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Console", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    RegQueryValueExA(key, "LoadConIme", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(GetOsKind(), 6);
    EXPECT_EQ(IsUserAdmin(), 1);
    EXPECT_EQ(Tool_CheckLoadDriver(std::string("KAVRODRV.DRV\0\0", 14).data(), "P", "D", 0, 0), 0);
    // 1060 is the system's error for a service that does not exist, returned in place of a state.
    EXPECT_EQ(QueryServiceState("NoSuchService"), 1060);
    EXPECT_EQ(WaitServiceState("NoSuchService", 1), 0);
    // A service that does not exist is not taken for a stopped one: the wait fails for either
    // state.
    EXPECT_EQ(WaitServiceState("NoSuchService", 0), 0);
}

TEST_F(UninstallerLogic, TheHiddenDialogOfASilentRunCleansUpOnceWhenItIsDestroyed) {
    Write(m_.SystemDirectory() + "\\ZQR4WUN.INI", Ini("", ""));
    ASSERT_EQ(app_.ReadProductNames(), 1);
    ASSERT_EQ(app_.ReadProgramIni(), 1);
    ASSERT_TRUE(std::filesystem::exists(m_.HostPath("C:\\QMTemp\\ZQR4WUN.INI")));
    // The object is still used after its window is gone and is deleted here by hand, so the class
    // must not delete itself when the window is destroyed.
    auto* dlg = new CPrinterListDlg;
    ASSERT_TRUE(dlg->Create(102, nullptr));
    EXPECT_FALSE(dlg->IsWindowVisible());
    EXPECT_TRUE(dlg->IsListEmpty());
    dlg->DestroyWindow();
    // Destroying the window is enough to run the cleanup, which sets this flag and removes the
    // working copy together with its folder.
    EXPECT_TRUE(app_.m_finalCleanupDone);
    EXPECT_FALSE(std::filesystem::exists(m_.HostPath("C:\\QMTemp")));
    // A folder of that name made afterwards by someone else is not this run's.
    Write("C:\\QMTemp\\ZQR4WUN.INI", "planted");
    // Neither this second cleanup nor RemoveWorkingCopy below may touch the folder, since the run
    // has already given up its own copy.
    dlg->FinalCleanup();
    delete dlg;
    app_.RemoveWorkingCopy();
    EXPECT_TRUE(std::filesystem::exists(m_.HostPath("C:\\QMTemp\\ZQR4WUN.INI")));
}

// An XP machine with the family installed and its spooler running as a service.
class UninstallerServices : public ::testing::Test {
  protected:
    UninstallerServices() : m_(MachineOptions{.edition = "XP", .time_scale = 20, .start = false}) {
        // The machine is created without being started, so that the family and the probe are in
        // place when it boots. The test attaches only after the spooler is up, because the
        // services are what it examines.
        winsim::testing::spool::InstallFamily(m_, {});
        m_.InstallProgram("SVCPROBE.EXE");
        m_.Start();
        winsim::testing::spool::WaitForSpooler(m_, std::chrono::seconds(30));
        m_.Attach();
    }
    ~UninstallerServices() override { m_.Detach(); }
    Machine m_;
    CUninstallerApp app_;
};

TEST_F(UninstallerServices, TheSpoolersDependentsAreRecordedStoppedAndStartedAgain) {
    if (!std::filesystem::exists(std::filesystem::path(std::getenv("ZQR4W_BIN_DIR")) / "SVCPROBE.EXE"))
        GTEST_SKIP() << "SVCPROBE.EXE is not built";
    ASSERT_EQ(WaitServiceState("Spooler", 1), 1);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // The dependency list must end in two NULs; the literal writes one and the compiler adds the
    // other. Naming the Spooler here makes SpoolWatch its dependent, so the Spooler cannot stop
    // while SpoolWatch runs.
    SC_HANDLE dependent = CreateServiceA(manager, "SpoolWatch", "Spool watch", SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                         "%SystemRoot%\\system32\\SVCPROBE.EXE", nullptr, nullptr, "Spooler\0",
                                         nullptr, nullptr);
    ASSERT_NE(dependent, nullptr);
    ASSERT_TRUE(StartServiceA(dependent, 0, nullptr));
    CloseServiceHandle(dependent);
    CloseServiceHandle(manager);
    ASSERT_EQ(WaitServiceState("SpoolWatch", 1), 1);

    // Recorded at start-up and again before a restart: the list only grows.
    SaveSpoolerDependents();
    SaveSpoolerDependents();
    // Each call adds the service again without looking for duplicates, so the restart below has to
    // cope with a service that the first entry has already started.
    ASSERT_EQ(app_.m_spoolerDependents.GetSize(), 2);
    EXPECT_STREQ(app_.m_spoolerDependents[0], "SpoolWatch");

    // A net.exe in the current folder is not the one that runs.
    m_.Install(std::filesystem::path(std::getenv("ZQR4W_BIN_DIR")) / "SVCPROBE.EXE", "C:\\");
    std::filesystem::rename(m_.HostPath("C:\\SVCPROBE.EXE"), m_.HostPath("C:\\net.exe"));
    SetCurrentDirectoryA("C:\\");
    EXPECT_EQ(NetStopService("Spooler"), 1);
    EXPECT_TRUE(app_.m_spoolerStopped);
    EXPECT_EQ(QueryServiceState("Spooler"), SERVICE_STOPPED);
    // Stopping the Spooler takes the dependent down with it, which is why the dependents have to
    // be recorded beforehand.
    EXPECT_EQ(QueryServiceState("SpoolWatch"), SERVICE_STOPPED);
    CString program;
    ASSERT_EQ(GetServiceBinaryName("Spooler", program), 1);
    EXPECT_STREQ(program, "spoolsv.exe");
    EXPECT_EQ(IsProcessRunning("spoolsv.exe"), 0);

    RestartSpoolerDependents();
    EXPECT_EQ(QueryServiceState("SpoolWatch"), SERVICE_RUNNING);
    // Nothing starts the Spooler by name. The service manager starts it first because SpoolWatch
    // depends on it.
    EXPECT_EQ(QueryServiceState("Spooler"), SERVICE_RUNNING);
    EXPECT_EQ(NetStartService("NoSuchService"), 0);
}

struct ShellCase {
    const char* edition;
    // The major version is in the high word and the minor in the low word: 0x40048 is 4 and 72, so
    // 4.72, and 0x60000 is 6.0.
    DWORD shellVersion;
    bool commonPrograms;
};

// The test library finds this function by its name and parameter type, and uses it to show a
// failing parameter by its edition instead of as raw bytes.
void PrintTo(const ShellCase& c, std::ostream* os) {
    *os << c.edition;
}

class UninstallerShell : public ::testing::TestWithParam<ShellCase> {};

TEST_P(UninstallerShell, FoldersLinksAndShellVersionsFollowTheEdition) {
    const ShellCase& c = GetParam();
    // The edition is known only from the parameter, so the machine is built in the test body and
    // not in the fixture. It is declared before the app and therefore outlives it.
    Machine m(MachineOptions{.edition = c.edition});
    m.Attach();
    CUninstallerApp app;
    EXPECT_EQ(GetDllVersion("SHELL32.DLL"), c.shellVersion);
    EXPECT_EQ(GetDllVersion("NOSUCH.DLL"), 0u);
    LPSTR programs = GetSpecialFolderPath(CSIDL_PROGRAMS);
    ASSERT_NE(programs, nullptr);
    EXPECT_NE(std::string(programs).find("\\"), std::string::npos);
    // The returned path is allocated by the callee with the COM allocator, so the caller has to
    // free it this way.
    CoTaskMemFree(programs);
    LPSTR common = GetSpecialFolderPath(CSIDL_COMMON_PROGRAMS);
    // Windows 98 is expected to give no common Programs folder, and the function then returns
    // null.
    EXPECT_EQ(common != nullptr, c.commonPrograms);
    if (common) CoTaskMemFree(common);
    char folder[MAX_PATH] = {};
    DWORD size = sizeof folder;
    EXPECT_EQ(GetProgramFilesDir(folder, &size), 1);
    EXPECT_STREQ(folder, "C:\\Program Files");

    // A shortcut made through the shell resolves to its target.
    {
        auto notepad = m.HostPath("C:\\WINDOWS\\NOTEPAD.EXE");
        std::filesystem::create_directories(notepad.parent_path());
        std::ofstream(notepad) << "x";
    }
    // COM must be running before the shell link is created, and both interfaces are released
    // before CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IShellLinkA* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                           reinterpret_cast<void**>(&link))));
    link->SetPath("C:\\WINDOWS\\NOTEPAD.EXE");
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    // The link exists only in memory until it is saved, and ResolveShortcutTarget works from a
    // path on disk.
    EXPECT_TRUE(SUCCEEDED(file->Save(u"C:\\UN.LNK", TRUE)));
    file->Release();
    link->Release();
    char target[260] = "x";
    EXPECT_TRUE(SUCCEEDED(ResolveShortcutTarget("C:\\UN.LNK", nullptr, target)));
    EXPECT_STREQ(target, "C:\\WINDOWS\\NOTEPAD.EXE");
    EXPECT_FALSE(SUCCEEDED(ResolveShortcutTarget("C:\\NONE.LNK", nullptr, target)));
    // The buffer still held the NOTEPAD path from the call before, so this shows that a failed
    // lookup empties it and a caller cannot pick up an old target.
    EXPECT_STREQ(target, "");
    CoUninitialize();
    m.Detach();
}

// The last argument names the instances Win98 and WinXP. Test names may hold only letters, digits
// and underscores, so an edition added here must keep to that.
INSTANTIATE_TEST_SUITE_P(Editions, UninstallerShell,
                         ::testing::Values(ShellCase{"98", 0x40048, false}, ShellCase{"XP", 0x60000, true}),
                         [](const auto& info) { return std::string("Win") + info.param.edition; });

}  // namespace
