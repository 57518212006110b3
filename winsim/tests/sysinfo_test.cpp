// Versions, folders, names, the Windows environment and time, by the machine's settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "winsim/common/machine_config.h"
#include "winsim/internal/environment.h"
#include "scratch_machine.h"

namespace {

// Each test builds its own TestMachine before making Win32 calls, and those calls then answer by
// its settings. Config is static because it runs while the base is still being built, before any
// member could be used.
class TestMachine : public winsim::testing::ScratchMachine {
  public:
    explicit TestMachine(winsim::Edition edition, unsigned locale = 0x0411)
        : winsim::testing::ScratchMachine(Config(edition, locale)) {}

  private:
    static winsim::MachineConfig Config(winsim::Edition edition, unsigned locale) {
        // The codepage follows the locale: 0x0411 gives 932 and any other value, such as 0x0409,
        // gives 1252. The name is in lower case on purpose, as the tests expect it back as
        // PRINTSRV.
        winsim::MachineConfig c;
        c.name = "printsrv";
        c.edition = edition;
        c.locale = locale;
        c.codepage = locale == 0x0411 ? 932 : 1252;
        c.user = "Taro";
        return c;
    }
};

// One row for each edition. product is compared only on the NT platform, so the 0 in the Windows
// 9x rows is never checked. csd is compared exactly: a single space is not the same as an empty
// string.
struct VersionCase {
    winsim::Edition edition;
    DWORD major, minor, build, platform;
    const char* csd;
    BYTE product;
    const char* system;
};

TEST(Versions, EachEditionReportsItsRelease) {
    using winsim::Edition;
    const VersionCase cases[] = {
        {Edition::Win95, 4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, "", 0, "C:\\WINDOWS\\SYSTEM"},
        {Edition::Win98, 4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS, " ", 0, "C:\\WINDOWS\\SYSTEM"},
        {Edition::WinMe, 4, 90, 3000, VER_PLATFORM_WIN32_WINDOWS, " ", 0, "C:\\WINDOWS\\SYSTEM"},
        {Edition::NT4, 4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6", VER_NT_WORKSTATION,
         "C:\\WINDOWS\\system32"},
        {Edition::Win2000, 5, 0, 2195, VER_PLATFORM_WIN32_NT, "Service Pack 4", VER_NT_WORKSTATION,
         "C:\\WINDOWS\\system32"},
        {Edition::XP, 5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 3", VER_NT_WORKSTATION,
         "C:\\WINDOWS\\system32"},
        {Edition::Win2003, 5, 2, 3790, VER_PLATFORM_WIN32_NT, "Service Pack 2", VER_NT_SERVER,
         "C:\\WINDOWS\\system32"},
        {Edition::Vista, 6, 0, 6000, VER_PLATFORM_WIN32_NT, "", VER_NT_WORKSTATION,
         "C:\\WINDOWS\\system32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(winsim::EditionName(c.edition)));
        // Built inside the loop, so one edition's machine is gone before the next row starts.
        TestMachine m(c.edition);
        OSVERSIONINFOA v{};
        v.dwOSVersionInfoSize = sizeof v;
        ASSERT_TRUE(GetVersionExA(&v));
        EXPECT_EQ(v.dwMajorVersion, c.major);
        EXPECT_EQ(v.dwMinorVersion, c.minor);
        // Windows 9x keeps the major and minor version in the high word of dwBuildNumber, so only
        // the low word is compared here. The NT check further down compares the whole number.
        EXPECT_EQ(v.dwBuildNumber & 0xFFFF, c.build);
        EXPECT_EQ(v.dwPlatformId, c.platform);
        EXPECT_STREQ(v.szCSDVersion, c.csd);
        const bool nt = c.platform == VER_PLATFORM_WIN32_NT;
        // GetVersion packs its answer: the top bit is clear on NT, the lowest byte is the major
        // version and the next byte the minor. XP's low word is therefore 0x0105.
        EXPECT_EQ((GetVersion() & 0x80000000u) == 0, nt);
        EXPECT_EQ(GetVersion() & 0xFF, c.major);
        EXPECT_EQ((GetVersion() >> 8) & 0xFF, c.minor);

        OSVERSIONINFOEXA ex{};
        ex.dwOSVersionInfoSize = sizeof ex;
        SetLastError(0);
        // The larger structure begins with the same fields, which allows the cast. Only the NT
        // rows accept its size; the 9x rows must refuse it with ERROR_INVALID_PARAMETER.
        EXPECT_EQ(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)) != FALSE, nt);
        if (nt) {
            EXPECT_EQ(ex.wProductType, c.product);
            EXPECT_EQ(ex.dwBuildNumber, c.build);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }

        char dir[MAX_PATH];
        // On success the length leaves out the terminator: 17 for the SYSTEM path, 19 for
        // system32.
        EXPECT_EQ(GetSystemDirectoryA(dir, sizeof dir), std::strlen(c.system));
        EXPECT_STREQ(dir, c.system);
        EXPECT_EQ(GetWindowsDirectoryA(dir, sizeof dir), 10u);
        EXPECT_STREQ(dir, "C:\\WINDOWS");
        EXPECT_EQ(GetSystemWindowsDirectoryA(dir, sizeof dir) != 0, nt);
    }
}

TEST(Versions, WrongSizesAndSmallBuffers) {
    TestMachine m(winsim::Edition::XP);
    OSVERSIONINFOA v{};
    // One byte short of the smallest structure accepted, so the call must fail instead of filling
    // part of it.
    v.dwOSVersionInfoSize = sizeof v - 1;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&v));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char small[5];
    // Too small: the size needed, terminator included, and nothing written.
    EXPECT_EQ(GetSystemDirectoryA(small, sizeof small), 20u);
    // A null buffer of size 0 is a plain question for the size: 19 characters and the terminator
    // make 20.
    EXPECT_EQ(GetSystemDirectoryA(nullptr, 0), 20u);
}

TEST(SystemInfo, A32BitX86View) {
    TestMachine m(winsim::Edition::XP);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(info.dwPageSize, 4096u);
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
    // The top 64 KB below 2 GB are kept out of reach: 0x80000000 - 0x10000 - 1 = 0x7FFEFFFF.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress), 0x7FFEFFFFu);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    // Starts as TRUE so that a call which succeeds without writing its answer fails the test. The
    // handle -1 is the pseudo handle of the current process.
    BOOL wow = TRUE;
    ASSERT_TRUE(IsWow64Process(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)), &wow));
    EXPECT_FALSE(wow);
}

TEST(Names, ComputerAndUser) {
    TestMachine m(winsim::Edition::Win98);
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_STREQ(name, "PRINTSRV");
    EXPECT_EQ(size, 8u);
    // Room for the eight letters but not for the terminator. Success reports 8 without it, while
    // failure reports the 9 that are needed.
    size = 8;
    SetLastError(0);
    EXPECT_FALSE(GetComputerNameA(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 9u);

    char user[16];
    size = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &size));
    EXPECT_STREQ(user, "Taro");
    EXPECT_EQ(size, 5u);  // with the terminator
    // GetUserNameA counts the terminator on success as well as on failure, so both report 5. Its
    // error code also differs from GetComputerNameA's.
    size = 4;
    SetLastError(0);
    EXPECT_FALSE(GetUserNameA(user, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 5u);
}

std::string Variable(const char* name) {
    char value[512];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n ? std::string(value, n) : std::string("<none>");
}

TEST(Environment, TheMachinesNotLinuxs) {
    ::setenv("WINSIM_SYSINFO_PROBE", "linux", 1);
    {
        TestMachine m(winsim::Edition::Win98);
        EXPECT_EQ(Variable("windir"), "C:\\WINDOWS");
        EXPECT_EQ(Variable("WINDIR"), "C:\\WINDOWS");  // names compare without case
        EXPECT_EQ(Variable("SystemRoot"), "<none>");
        // Still the error of the lookup inside Variable, so no other Win32 call may come between
        // the two lines.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
        EXPECT_EQ(Variable("TEMP"), "C:\\WINDOWS\\TEMP");
        EXPECT_EQ(Variable("WINSIM_SYSINFO_PROBE"), "<none>");
    }
    // The first machine ended with its block, so this one starts with its own variables, and
    // SystemRoot now exists.
    TestMachine m(winsim::Edition::XP);
    EXPECT_EQ(Variable("SystemRoot"), "C:\\WINDOWS");
    EXPECT_EQ(Variable("ComSpec"), "C:\\WINDOWS\\system32\\cmd.exe");
    EXPECT_EQ(Variable("COMPUTERNAME"), "PRINTSRV");
    EXPECT_EQ(Variable("USERNAME"), "Taro");

    char small[4];
    EXPECT_EQ(GetEnvironmentVariableA("windir", small, sizeof small), 11u);  // size needed

    // Setting a name in another case replaces the same variable, a null value removes it, and a
    // name holding "=" is refused.
    ASSERT_TRUE(SetEnvironmentVariableA("ZQR", "one"));
    EXPECT_EQ(Variable("zqr"), "one");
    ASSERT_TRUE(SetEnvironmentVariableA("zqr", "two"));
    EXPECT_EQ(Variable("ZQR"), "two");
    ASSERT_TRUE(SetEnvironmentVariableA("ZQR", nullptr));
    EXPECT_EQ(Variable("ZQR"), "<none>");
    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));

    char out[256];
    // Only a known name between percent signs is replaced. An unknown name, a lone percent and a
    // doubled one stay as written, giving 27 characters and a count of 28 with the terminator.
    const char* src = "%windir%\\x %nope% 100% %%";
    DWORD n = ExpandEnvironmentStringsA(src, out, sizeof out);
    EXPECT_STREQ(out, "C:\\WINDOWS\\x %nope% 100% %%");
    EXPECT_EQ(n, std::strlen(out) + 1);
    EXPECT_EQ(ExpandEnvironmentStringsA(src, nullptr, 0), n);

    LPSTR block = GetEnvironmentStringsA();
    ASSERT_NE(block, nullptr);
    bool found = false;
    // The block is a run of terminated strings closed by an empty one, so each step skips a string
    // and its terminator.
    for (const char* p = block; *p; p += std::strlen(p) + 1)
        found |= std::strcmp(p, "windir=C:\\WINDOWS") == 0;
    EXPECT_TRUE(found);
    FreeEnvironmentStringsA(block);
}

TEST(Environment, AChildStartsWithWhatItsParentPassed) {
    // Entries chosen to strain the encoding: a line break, percent signs, and "%25", which must
    // not come back as a bare "%".
    const std::vector<std::string> entries = {"A=1", "PATH=C:\\x;%y%", "ODD=line\nbreak",
                                              "P=100%25"};
    EXPECT_EQ(winsim::DecodeEnvironment(winsim::EncodeEnvironment(entries)), entries);
    ::setenv(winsim::kEnvEnvironment, winsim::EncodeEnvironment(entries).c_str(), 1);
    // The encoded list has to be in the host environment before the machine is built. It replaces
    // the default variables instead of adding to them, which is why windir is missing below.
    TestMachine m(winsim::Edition::XP);
    EXPECT_EQ(Variable("PATH"), "C:\\x;%y%");
    EXPECT_EQ(Variable("windir"), "<none>");
    EXPECT_EQ(winsim::EnvironmentEntries(), entries);
    ::unsetenv(winsim::kEnvEnvironment);
}

// A failed conversion marks the test as failed but does not stop it; the caller then gets f.
FILETIME FromSystem(const SYSTEMTIME& t) {
    FILETIME f{};
    EXPECT_TRUE(SystemTimeToFileTime(&t, &f));
    return f;
}

// Joins the halves into one count of 100 ns units. The high half is widened first, since a 32-bit
// value cannot be shifted by 32.
int64_t Ticks(const FILETIME& f) {
    return static_cast<int64_t>(static_cast<uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime);
}

TEST(Time, FileTimesAndSystemTimes) {
    SYSTEMTIME epoch{1970, 1, 0, 1, 0, 0, 0, 0};
    // 11644473600 seconds lie between 1601 and 1970, at 10000000 units each.
    EXPECT_EQ(Ticks(FromSystem(epoch)), 116444736000000000LL);
    // The third field is the day of the week, which the conversion ignores on input and works out
    // on the way back.
    SYSTEMTIME leap{2008, 2, 0, 29, 23, 59, 58, 123};
    SYSTEMTIME back{};
    FILETIME f = FromSystem(leap);
    ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
    EXPECT_EQ(back.wYear, 2008);
    EXPECT_EQ(back.wMonth, 2);
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wDayOfWeek, 5);  // a Friday
    EXPECT_EQ(back.wHour, 23);
    EXPECT_EQ(back.wSecond, 58);
    EXPECT_EQ(back.wMilliseconds, 123);
    SYSTEMTIME bad{2007, 2, 0, 29, 0, 0, 0, 0};
    FILETIME ignored;
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ignored));
    // The low half comes first, so this sets the top bit of the 64-bit time, which is out of
    // range.
    FILETIME huge{0, 0x80000000u};
    EXPECT_FALSE(FileTimeToSystemTime(&huge, &back));
}

TEST(Time, LocalTimeFollowsTheLocalesZone) {
    {
        TestMachine m(winsim::Edition::XP, 0x0411);
        TIME_ZONE_INFORMATION z;
        EXPECT_EQ(GetTimeZoneInformation(&z), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
        // Bias is in minutes and is added to local time to get UTC, so nine hours ahead is -540.
        EXPECT_EQ(z.Bias, -540);
        SYSTEMTIME utc, local;
        GetSystemTime(&utc);
        GetLocalTime(&local);
        int64_t diff = Ticks(FromSystem(local)) - Ticks(FromSystem(utc));
        // The two clocks are read one after the other, hence the tolerance of 5 seconds. The
        // conversion below starts from one fixed time and must be exact.
        EXPECT_NEAR(static_cast<double>(diff) / 1e7, 9 * 3600.0, 5.0);
        FILETIME a = FromSystem(utc), b;
        ASSERT_TRUE(FileTimeToLocalFileTime(&a, &b));
        EXPECT_EQ(Ticks(b) - Ticks(a), 9 * 3600 * 10000000LL);
        FILETIME c;
        ASSERT_TRUE(LocalFileTimeToFileTime(&b, &c));
        EXPECT_EQ(CompareFileTime(&a, &c), 0);
    }
    TestMachine m(winsim::Edition::XP, 0x0409);
    TIME_ZONE_INFORMATION z;
    DWORD id = GetTimeZoneInformation(&z);
    EXPECT_EQ(z.Bias, 300);
    ASSERT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
    FILETIME a{}, b;
    GetSystemTimeAsFileTime(&a);
    ASSERT_TRUE(FileTimeToLocalFileTime(&a, &b));
    // Local time is behind UTC here, so the operands are swapped. Bias stays 300 all year;
    // daylight time takes 60 minutes off, leaving 240.
    EXPECT_EQ(Ticks(a) - Ticks(b), (id == TIME_ZONE_ID_DAYLIGHT ? 240 : 300) * 60 * 10000000LL);
}

}  // namespace
