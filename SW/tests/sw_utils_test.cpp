// The status window's small routines: tenths, the template cut, help and its data, the date and
// time texts, the version text and the time separator.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sw_panel_machine.h"
#include "winsim/internal/ui.h"

namespace {

using swtest::Ansi;

// Calls the status window's small routines directly and compares their text with fixed results. A
// recurring rule is that a short buffer gets a cut, terminated text and still counts as success,
// while a null buffer fails. The help test works through the global g_sw.psm.GetFileName and reads
// back the calls recorded in the automation folder; the version test writes and deletes its own
// profile file.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new swtest::PanelEnvironment);

TEST(SwUtils, Tenths) {
    struct Case {
        double value;
        const char* expected;
    };
    // Halves round away from zero: 1.25 is 12.5 tenths and becomes 13, and -1.25 becomes -13. The
    // limit for huge values, 920000000000000000.0, is 9.2e18 tenths, just below the signed 64-bit
    // maximum of about 9.22e18.
    const Case cases[] = {
        {1.25, "1.3"},
        {-0.04, "0.0"},  // rounds to zero: no sign
        {-0.05, "-0.1"},
        {0.0, "0.0"},
        {-1.25, "-1.3"},
        {12.34, "12.3"},
        {429496729.6, "429496729.6"},      // beyond 32 bits in tenths
        {1e12, "1000000000000.0"},
        {-1e12, "-1000000000000.0"},
        {1e300, "920000000000000000.0"},   // beyond 64 bits: the largest kept
        {-1e300, "-920000000000000000.0"},
    };
    for (const Case& c : cases) {
        char text[64];
        EXPECT_TRUE(FormatTenths(text, sizeof text, c.value));
        EXPECT_STREQ(text, c.expected) << c.value;
    }
    // Room for three characters and the null, so "123.4" loses its point and its tenth and the
    // call still succeeds.
    char small[4];
    EXPECT_TRUE(FormatTenths(small, sizeof small, 123.4));
    EXPECT_STREQ(small, "123");
    EXPECT_FALSE(FormatTenths(NULL, 8, 1.0));
    EXPECT_EQ(LocaleDecimalPoint(), '.');
}

TEST(SwUtils, TemplateCut) {
    const char* arguments[] = {"hello", "world"};
    char text[64];
    EXPECT_TRUE(FormatTemplate("%1!s!, %2!s!", text, sizeof text, arguments));
    EXPECT_STREQ(text, "hello, world");
    // Five characters and the null: "hello, world" is cut after "hello".
    char cut[6];
    EXPECT_TRUE(FormatTemplate("%1!s!, %2!s!", cut, sizeof cut, arguments));
    EXPECT_STREQ(cut, "hello");
    EXPECT_FALSE(FormatTemplate(NULL, text, sizeof text, arguments));
    EXPECT_FALSE(FormatTemplate("x", NULL, sizeof text, arguments));
    EXPECT_FALSE(FormatTemplate("x", text, 0, arguments));
}

// Returns all help calls recorded so far, not those since the last look, so the count of seven
// below needs a recording without earlier help calls.
std::vector<std::string> HelpCalls() {
    std::vector<std::string> out;
    for (const auto& call : winsim::ui::ReadRecorded(winsim::ui::AutomationFolder()))
        if (call.kind == "help") out.push_back(call.details);
    return out;
}

TEST(SwUtils, HelpData) {
    HMODULE library = GetModuleHandleA("ZQR4WPMA.DLL");
    ASSERT_NE(library, nullptr);
    // Without the presentation library's file names there is no help file.
    g_sw.psm.GetFileName = NULL;
    EXPECT_FALSE(ShowHelp(NULL, HELP_FINDER, 0));
    EXPECT_TRUE(HelpCalls().empty());

    g_sw.psm.GetFileName = reinterpret_cast<PFN_PSM_GetFileName>(GetProcAddress(library, "PSM_GetFileName"));
    ASSERT_NE(g_sw.psm.GetFileName, nullptr);
    // For a popup the second number of the pair is passed on: 3085 is 0xC0D in the record. A null
    // pair, tried last, gives data 0.
    DWORD pair[2] = {501, 3085};
    EXPECT_TRUE(ShowHelp(NULL, HELP_CONTEXTPOPUP, reinterpret_cast<ULONG_PTR>(pair)));
    // Finder, contents and quit take no data, so the 77 must show up as 0x0.
    EXPECT_TRUE(ShowHelp(NULL, HELP_FINDER, 77));
    EXPECT_TRUE(ShowHelp(NULL, HELP_CONTENTS, 77));
    EXPECT_TRUE(ShowHelp(NULL, HELP_QUIT, 77));
    EXPECT_TRUE(ShowHelp(NULL, HELP_PARTIALKEY, reinterpret_cast<ULONG_PTR>("ignored")));
    EXPECT_TRUE(ShowHelp(NULL, HELP_CONTEXT, 3040));
    EXPECT_TRUE(ShowHelp(NULL, HELP_CONTEXTPOPUP, 0));
    std::vector<std::string> calls = HelpCalls();
    ASSERT_EQ(calls.size(), 7u);
    const std::string file = "file=C:\\WINDOWS\\SYSTEM\\ZQR4W.HLP";
    const char* expected[] = {"command=0x8 data=0xC0D", "command=0xB data=0x0", "command=0x3 data=0x0",
                              "command=0x2 data=0x0",   "command=0x105 key=",   "command=0x1 data=0xBE0",
                              "command=0x8 data=0x0"};
    // expected follows the order of the ShowHelp calls above; a call added there needs its entry
    // at the same place.
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_NE(calls[i].find(file), std::string::npos) << calls[i];
        EXPECT_NE(calls[i].find(expected[i]), std::string::npos) << calls[i];
    }
    // The pointer is global, so it is set back to NULL for the tests that follow.
    g_sw.psm.GetFileName = NULL;
}

TEST(SwUtils, DateAndTime) {
    // All fields zero is no valid date, as months and days start at 1.
    SYSTEMTIME invalid{};
    char text[64];
    EXPECT_TRUE(FormatDateTime(&invalid, text, sizeof text));
    EXPECT_EQ(std::string(text), Ansi("日時データ無効"));
    // Four bytes and the null, which is exactly two double-byte characters.
    char cut[5];
    EXPECT_TRUE(FormatDateTime(&invalid, cut, sizeof cut));
    EXPECT_EQ(std::string(cut), Ansi("日時"));  // cut on a character, terminated

    SYSTEMTIME time{};
    time.wYear = 2026;
    time.wMonth = 12;
    time.wDay = 24;
    time.wHour = 9;
    time.wMinute = 5;
    time.wSecond = 30;
    EXPECT_TRUE(FormatDateTime(&time, text, sizeof text));
    std::string shown(text);
    EXPECT_NE(shown.find("2026"), std::string::npos) << shown;
    // The hour has no leading zero, so the last five characters include the space between date and
    // time.
    EXPECT_EQ(shown.substr(shown.size() - 5), " 9:05") << shown;  // no seconds
    char shortText[8];
    EXPECT_TRUE(FormatDateTime(&time, shortText, sizeof shortText));
    EXPECT_EQ(std::string(shortText), shown.substr(0, 7));
    EXPECT_TRUE(FormatDateTime(NULL, text, sizeof text));  // now
    // The current time varies, so the length alone is checked.
    EXPECT_GT(strlen(text), 5u);

    char picture[16];
    TimeFormatPicture(picture, sizeof picture);
    EXPECT_STREQ(picture, "H:mm");
    char clock[16];
    EXPECT_GT(FormatTime(&time, clock, sizeof clock), 0);
    EXPECT_STREQ(clock, "9:05");
}

TEST(SwUtils, TimeSeparatorFallsBackToTheProgramsString) {
    EXPECT_EQ(TimeSeparatorOf("."), '.');
    // A half-width separator is used as it is. Full-width, empty and null ones fail the half-width
    // test and give way to ':'.
    EXPECT_EQ(TimeSeparatorOf(Ansi("：").c_str()), ':');  // full-width: the program's ":"
    EXPECT_EQ(TimeSeparatorOf(""), ':');
    EXPECT_EQ(TimeSeparatorOf(NULL), ':');
    EXPECT_TRUE(IsHalfWidthText(":"));
    EXPECT_FALSE(IsHalfWidthText(Ansi("：").c_str()));
    EXPECT_FALSE(IsHalfWidthText(""));
    EXPECT_EQ(TimeSeparator(), ':');
}

TEST(SwUtils, AboutVersion) {
    char text[260];
    // This process has no spooler: the directory is not known.
    EXPECT_TRUE(GetAboutVersion(text, sizeof text));
    // An unknown directory is no failure: the call succeeds with the default "0.00", as it does
    // below for a missing file or key.
    EXPECT_STREQ(text, "0.00");

    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    EXPECT_TRUE(AboutVersionIn(system, text, sizeof text));
    EXPECT_STREQ(text, "0.00");  // no file

    std::string file = std::string(system) + "\\ZQR4WINA.DAT";
    // The right key in the wrong section must not be found.
    WritePrivateProfileStringA("Other", "AboutDLGVersion", "9.99", file.c_str());
    EXPECT_TRUE(AboutVersionIn(system, text, sizeof text));
    EXPECT_STREQ(text, "0.00");  // no key

    WritePrivateProfileStringA("VersionInfo", "AboutDLGVersion", "1.23", file.c_str());
    EXPECT_TRUE(AboutVersionIn(system, text, sizeof text));
    EXPECT_STREQ(text, "1.23");

    std::string longValue(300, '7');
    WritePrivateProfileStringA("VersionInfo", "AboutDLGVersion", longValue.c_str(), file.c_str());
    EXPECT_TRUE(AboutVersionIn(system, text, sizeof text));
    // 300 digits are cut to the buffer of 260 less the null; the 8-byte buffer below keeps 7.
    EXPECT_EQ(strlen(text), 259u);
    char small[8];
    EXPECT_TRUE(AboutVersionIn(system, small, sizeof small));
    EXPECT_STREQ(small, "7777777");
    EXPECT_FALSE(AboutVersionIn(system, NULL, 8));
    // Without this, a later run on the same system directory would find the file where "0.00" is
    // expected.
    DeleteFileA(file.c_str());
}

TEST(SwUtils, SmallHelpers) {
    NoOperation(NULL);
    EXPECT_EQ(NoParameter(), 0u);
    EXPECT_FALSE(StatusFree(NULL));
    void* block = StatusAlloc(16);
    ASSERT_NE(block, nullptr);
    // The last of the 16 bytes is checked to show that the block comes zero-filled to its end.
    EXPECT_EQ(static_cast<BYTE*>(block)[15], 0);
    EXPECT_TRUE(StatusFree(block));
}

}  // namespace
