// INI files: lookups, the list forms and their truncation, writes and deletes, WIN.INI.
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scratch_machine.h"

namespace {

using winsim::testing::TempMachine;

// Each test runs the profile functions on a temporary machine of its own and compares the returned
// buffers, and after writes the exact bytes of the file. The lookup and the write test start from
// one sample text, so the file expected after the writes is that sample with the edits applied.
// Lists are compared by the returned length, since the zeros between their items would end a plain
// string comparison early. The last test moves to WIN.INI and lets a forked child write what the
// parent then reads.
std::string List(const char* buffer, DWORD length) {
    return std::string(buffer, length);
}
// A literal with zeros inside, all of it but its own terminator.
template <std::size_t N>
std::string Z(const char (&text)[N]) {
    // N counts the literal's own terminator too: for "X=1\0" it is 5, and the result has four
    // characters, the written zero among them.
    return std::string(text, N - 1);
}

// The lines are picked for their edge cases: a blank after Laser, both kinds of quotes, Port twice
// in different case, a hexadecimal and a negative number. The empty line before [Second] matters
// to the write test, where a new key of [Printer] has to land above it.
const char kIni[] =
    "; settings\r\n"
    "[Printer]\r\n"
    "Name = Colour Laser \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Port=LPT1\r\n"
    "port=LPT2\r\n"
    "Count=42\r\n"
    "Hex=0x1F\r\n"
    "Negative=-5\r\n"
    "\r\n"
    "[Second]\r\n"
    "A=1\r\n";

TEST(Ini, ReadsValuesAndLists) {
    TempMachine m;
    m.Write("C:\\WINDOWS\\TEST.INI", kIni);
    char buf[256];
    struct Case {
        const char* section;
        const char* key;
        const char* fallback;
        DWORD size;
        std::string expected;
    } cases[] = {
        {"Printer", "Name", "", sizeof buf, "Colour Laser"},
        {"PRINTER", "NAME", "", sizeof buf, "Colour Laser"},  // names without case
        {"Printer", "Quoted", "", sizeof buf, "  spaced  "},  // quotes stripped, spaces inside kept
        {"Printer", "Single", "", sizeof buf, "x"},
        {"Printer", "Port", "", sizeof buf, "LPT1"},  // the first of duplicate keys
        {"Printer", "Missing", "fallback  ", sizeof buf, "fallback"},
        {"Missing", "Name", nullptr, sizeof buf, ""},
        {"Printer", "Name", "", 7, "Colour"},  // cut to size-1
        {"Printer", "Name", "", 1, ""},
        {"Printer", nullptr, "", sizeof buf,
         Z("Name\0Quoted\0Single\0Port\0port\0Count\0Hex\0Negative\0")},
        {"Printer", nullptr, "", 12, Z("Name\0Quote")},  // cut to size-2
        {nullptr, nullptr, "", sizeof buf, Z("Printer\0Second\0")},
        {nullptr, nullptr, "", 6, std::string("Prin", 4)},
        {nullptr, nullptr, "", 9, Z("Printer")},  // the next name starts where the buffer ends
        {"Missing", nullptr, "", sizeof buf, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.section ? c.section : "(null)") << "/"
                                        << (c.key ? c.key : "(null)") << " size " << c.size);
        // The filler is not zero, so a terminator found below was written by this call and not
        // left by the case before.
        std::memset(buf, '#', sizeof buf);
        DWORD n = GetPrivateProfileStringA(c.section, c.key, c.fallback, buf, c.size, "TEST.INI");
        EXPECT_EQ(List(buf, n), c.expected);
        EXPECT_EQ(buf[n], '\0');
        // With size 12 the key list returns 10, so its two zeros are at 10 and 11. Empty lists are
        // left out, as n - 1 would wrap around.
        if (!c.key && n > 0) {
            // A list ends in two zeros: its last item's and its own, or two after a cut.
            EXPECT_TRUE(buf[n - 1] == '\0' || (n + 2 == c.size && buf[n + 1] == '\0'));
        }
    }
    EXPECT_EQ(GetPrivateProfileIntA("Printer", "Count", 7, "TEST.INI"), 42u);
    EXPECT_EQ(GetPrivateProfileIntA("Printer", "Hex", 7, "TEST.INI"), 31u);
    // A key that exists without a usable number gives 0, and so does -5; the fallback of 7 comes
    // back for the missing key below.
    EXPECT_EQ(GetPrivateProfileIntA("Printer", "Name", 7, "TEST.INI"), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("Printer", "Negative", 7, "TEST.INI"), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("Printer", "None", 7, "TEST.INI"), 7u);
    // The section form returns whole lines: quotes and the blanks around the equals sign stay, the
    // blank at the line's end goes.
    DWORD n = GetPrivateProfileSectionA("Printer", buf, sizeof buf, "C:\\WINDOWS\\TEST.INI");
    EXPECT_EQ(List(buf, n),
              Z("Name = Colour Laser\0Quoted=\"  spaced  \"\0Single='x'\0Port=LPT1\0port=LPT2\0"
                "Count=42\0Hex=0x1F\0Negative=-5\0"));
    n = GetPrivateProfileSectionNamesA(buf, sizeof buf, "TEST.INI");
    EXPECT_EQ(List(buf, n), Z("Printer\0Second\0"));
    // A missing file gives an empty list that still has both zeros; buf held the section names
    // until now, so they are newly written.
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, "NOFILE.INI");
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '\0');
}

TEST(Ini, WritesKeepTheRestOfTheFile) {
    TempMachine m;
    m.Write("C:\\WINDOWS\\TEST.INI", kIni);
    EXPECT_TRUE(WritePrivateProfileStringA("printer", "count", "43",
                                           "TEST.INI"));  // the key keeps its spelling
    EXPECT_TRUE(WritePrivateProfileStringA("Printer", "New", "value",
                                           "TEST.INI"));  // after the section's last line
    EXPECT_TRUE(
        WritePrivateProfileStringA("Printer", "Hex", nullptr, "TEST.INI"));  // deletes the key
    EXPECT_TRUE(
        WritePrivateProfileStringA("Second", nullptr, nullptr, "TEST.INI"));  // deletes the section
    EXPECT_TRUE(WritePrivateProfileStringA("Third", "K", "V", "TEST.INI"));
    EXPECT_TRUE(WritePrivateProfileStringA(" Printer ", " Port ", "LPT1", "TEST.INI"));  // blanks around names
    EXPECT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, "TEST.INI"));  // flush
    // All three null is a flush, but a key without a section is refused and leaves the file alone.
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "K", "V", "TEST.INI"));
    EXPECT_EQ(m.Read("C:\\WINDOWS\\TEST.INI"),
              "; settings\r\n[Printer]\r\nName = Colour Laser \r\nQuoted=\"  spaced  "
              "\"\r\nSingle='x'\r\nPort=LPT1\r\n"
              "port=LPT2\r\nCount=43\r\nNegative=-5\r\nNew=value\r\n\r\n[Third]\r\nK=V\r\n");
    // The last written zero and the array's own terminator together make the double zero that ends
    // the list. The second Y is kept, not merged with the first.
    const char section[] = "X=1\0Y=2\0Y=3\0";
    EXPECT_TRUE(WritePrivateProfileSectionA("Third", section, "TEST.INI"));
    char buf[64];
    DWORD n = GetPrivateProfileSectionA("third", buf, sizeof buf, "TEST.INI");
    EXPECT_EQ(List(buf, n), Z("X=1\0Y=2\0Y=3\0"));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", "C:\\NO\\SUCH\\FOLDER.INI"));
}

TEST(Ini, WinIniAndOtherProcessesSeeWritesAtOnce) {
    TempMachine m;
    EXPECT_TRUE(WriteProfileStringA("windows", "device", "Printer,ZQR4W,LPT1:"));
    EXPECT_EQ(m.Read("C:\\WINDOWS\\WIN.INI"), "[windows]\r\ndevice=Printer,ZQR4W,LPT1:\r\n");
    char buf[64];
    EXPECT_EQ(GetProfileStringA("Windows", "Device", "", buf, sizeof buf), 19u);
    EXPECT_EQ(GetProfileIntA("windows", "none", 3), 3u);
    // A real second process writes, so a value cached by the parent's read above would show as the
    // old text.
    pid_t child = ::fork();
    // _exit keeps the child from running the parent's exit handlers and the remaining tests; its
    // code carries the result of the write, 0 for success.
    if (child == 0) ::_exit(WriteProfileStringA("windows", "device", "Other") ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(GetProfileStringA("windows", "device", "", buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "Other");
}

}  // namespace
