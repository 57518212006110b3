// Editions with their service packs and 64-bit releases: the version a program reads, the
// WOW64 test, the native processor, the exports an edition lacks, the shell's version and the
// driver environments its spooler knows.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "scratch_machine.h"
#include "spool_fixture.h"
#include "winsim/internal/machine.h"

namespace {

using winsim::Edition;
using winsim::testing::ScratchMachine;

// Starts from what MachineOf gives and sets only the service pack and the 64-bit flag. An sp of -1
// names no service pack and is not the same as 0: the NT 4.0 row below passes -1 and still expects
// "Service Pack 6", while the 2003 gold row passes 0 and expects no text.
winsim::MachineConfig Config(Edition edition, int sp = -1, bool x64 = false) {
    winsim::MachineConfig c = winsim::testing::MachineOf("EDITION", edition);
    c.service_pack = sp;
    c.x64 = x64;
    return c;
}

struct EditionCase {
    const char* what;
    Edition edition;
    int sp;
    bool x64;
    // Compared exactly on the Windows 98 row too, where the expected text is a single space and
    // not an empty string.
    const char* csd;  // the NT service pack text
    bool has_wow64_call;
    // Looked at only when has_wow64_call holds, since without the export there is nothing to ask.
    BOOL wow64;
    WORD native;
};

TEST(Editions, ServicePacksAndSixtyFourBitReleasesAsProgramsSeeThem) {
    const EditionCase cases[] = {
        {"98", Edition::Win98, -1, false, " ", false, FALSE, PROCESSOR_ARCHITECTURE_INTEL},
        {"NT 4.0", Edition::NT4, -1, false, "Service Pack 6", false, FALSE,
         PROCESSOR_ARCHITECTURE_INTEL},
        {"2000 SP2", Edition::Win2000, 2, false, "Service Pack 2", false, FALSE,
         PROCESSOR_ARCHITECTURE_INTEL},
        {"XP SP1", Edition::XP, 1, false, "Service Pack 1", false, FALSE,
         PROCESSOR_ARCHITECTURE_INTEL},
        {"XP SP2", Edition::XP, 2, false, "Service Pack 2", true, FALSE,
         PROCESSOR_ARCHITECTURE_INTEL},
        {"XP x64", Edition::XP, 2, true, "Service Pack 2", true, TRUE,
         PROCESSOR_ARCHITECTURE_AMD64},
        {"2003 gold", Edition::Win2003, 0, false, "", false, FALSE, PROCESSOR_ARCHITECTURE_INTEL},
        {"2003 SP1 x64", Edition::Win2003, 1, true, "Service Pack 1", true, TRUE,
         PROCESSOR_ARCHITECTURE_AMD64},
        {"Vista", Edition::Vista, -1, false, "", true, FALSE, PROCESSOR_ARCHITECTURE_INTEL},
        {"Vista x64", Edition::Vista, -1, true, "", true, TRUE, PROCESSOR_ARCHITECTURE_AMD64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each row: the calls below must give a different answer per edition
        // although they all run in this one process.
        ScratchMachine m(Config(c.edition, c.sp, c.x64));
        // The setting survives machine.ini.
        std::string error;
        auto loaded = winsim::MachineConfig::Load(m.dir(), &error);
        ASSERT_TRUE(loaded) << error;
        EXPECT_EQ(loaded->x64, c.x64);
        // The number comes back as it was set, -1 included. Turning -1 into the edition's real
        // service pack is left to ServicePackOf, used further down.
        EXPECT_EQ(loaded->service_pack, c.sp);

        // The braces set the first member, the structure's size, which GetVersionExA needs to tell
        // the short form from the extended one.
        OSVERSIONINFOA v{sizeof v};
        ASSERT_TRUE(GetVersionExA(&v));
        EXPECT_STREQ(v.szCSDVersion, c.csd);
        // Only the NT editions are asked for the extended structure, which carries the service
        // pack as a number.
        if (winsim::IsNT(c.edition)) {
            OSVERSIONINFOEXA ex{};
            ex.dwOSVersionInfoSize = sizeof ex;
            ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
            EXPECT_EQ(ex.wServicePackMajor, winsim::ServicePackOf(*loaded));
        }

        HMODULE kernel = GetModuleHandleA("kernel32");
        ASSERT_NE(kernel, nullptr);
        // Looked up by name because the absence of the export is itself a result: the XP SP1 row
        // expects null, the XP SP2 row a function.
        auto is_wow64 = reinterpret_cast<BOOL(WINAPI*)(HANDLE, PBOOL)>(
            GetProcAddress(kernel, "IsWow64Process"));
        EXPECT_EQ(is_wow64 != nullptr, c.has_wow64_call);
        if (is_wow64) {
            // 2 is neither TRUE nor FALSE, so a call that reports success without storing an
            // answer fails the comparison.
            BOOL wow64 = 2;
            EXPECT_TRUE(is_wow64(GetCurrentProcess(), &wow64));
            EXPECT_EQ(wow64, c.wow64);
        }
        // A missing export is passed over without a failure, so the native column counts only on
        // editions that have this call.
        if (auto native = reinterpret_cast<void(WINAPI*)(LPSYSTEM_INFO)>(
                GetProcAddress(kernel, "GetNativeSystemInfo"))) {
            SYSTEM_INFO info{};
            native(&info);
            EXPECT_EQ(info.wProcessorArchitecture, c.native);
        }
        SYSTEM_INFO own{};
        GetSystemInfo(&own);
        // On the x64 rows this differs from the native answer above: GetNativeSystemInfo gives
        // AMD64 and GetSystemInfo still gives INTEL, as for a 32-bit program under WOW64.
        EXPECT_EQ(own.wProcessorArchitecture,
                  PROCESSOR_ARCHITECTURE_INTEL);  // the program's own view
    }
}

TEST(Editions, MachineIniRefusesA64BitReleaseOrServicePackAnEditionNeverHad) {
    for (auto [edition, sp, x64] :
         {std::tuple{Edition::Win2000, -1, true}, std::tuple{Edition::Win98, -1, true},
          std::tuple{Edition::XP, 4, false}, std::tuple{Edition::NT4, 7, false}}) {
        ScratchMachine m(Config(edition, sp, x64), false);
        std::string error;
        EXPECT_FALSE(winsim::MachineConfig::Load(m.dir(), &error)) << winsim::EditionName(edition);
        // A refusal has to come with a message, not just an empty result.
        EXPECT_FALSE(error.empty());
    }
}

struct ExportCase {
    const char* module;
    const char* function;
    unsigned present_on;  // bits of the editions that have it
};

// Gives each edition one bit at the position of its enum value, so a set of editions fits in
// ExportCase::present_on and is tested with a single AND.
constexpr unsigned Bit(Edition e) {
    return 1u << static_cast<unsigned>(e);
}
// Eight bits, for enum values 0 to 7. An edition with a higher value would fall outside this mask
// and count as lacking the export.
constexpr unsigned kAll = 0xFF;
constexpr unsigned kFrom2000 =
    Bit(Edition::Win2000) | Bit(Edition::XP) | Bit(Edition::Win2003) | Bit(Edition::Vista);

TEST(Editions, ExportsAnEditionLacksAreNotFound) {
    const ExportCase cases[] = {
        {"WINSPOOL.DRV", "DeletePrinterDriverExA", kFrom2000},
        {"WINSPOOL.DRV", "GetDefaultPrinterA", kFrom2000},
        {"WINSPOOL.DRV", "SetDefaultPrinterA", kFrom2000},
        {"WINSPOOL.DRV", "DeletePrinterDriverA", kAll},
        {"SHELL32.DLL", "DllGetVersion", kAll & ~(Bit(Edition::Win95) | Bit(Edition::NT4))},
        {"SHLWAPI.DLL", "DllGetVersion", kAll},
        {"SHLWAPI.DLL", "SHDeleteKeyA", kAll & ~(Bit(Edition::Win95) | Bit(Edition::NT4))},
    };
    // Every edition is run against every row, so a row checks both where an export is found and
    // where it is missing.
    for (Edition e : {Edition::Win95, Edition::Win98, Edition::WinMe, Edition::NT4,
                      Edition::Win2000, Edition::XP, Edition::Win2003, Edition::Vista}) {
        ScratchMachine m(Config(e));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(winsim::EditionName(e)) + " " + c.module + " " + c.function);
            HMODULE h = LoadLibraryA(c.module);
            ASSERT_NE(h, nullptr);
            // Both sides are reduced to bool before comparing. For GetDefaultPrinterA on Windows
            // 98 the edition's bit is not in kFrom2000, the AND gives 0, and the lookup must
            // return null.
            EXPECT_EQ(GetProcAddress(h, c.function) != nullptr, (c.present_on & Bit(e)) != 0);
            FreeLibrary(h);
        }
    }
}

TEST(Editions, DllGetVersionGivesTheEditionsShellVersion) {
    struct Case {
        Edition edition;
        DWORD major, minor;
    } cases[] = {{Edition::Win95, 4, 0},   {Edition::Win98, 4, 72},  {Edition::WinMe, 5, 50},
                 {Edition::NT4, 4, 0},     {Edition::Win2000, 5, 0}, {Edition::XP, 6, 0},
                 {Edition::Win2003, 6, 0}, {Edition::Vista, 6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(winsim::EditionName(c.edition));
        ScratchMachine m(Config(c.edition));
        HMODULE h = LoadLibraryA("SHLWAPI.DLL");
        auto get = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(h, "DllGetVersion"));
        // Stops the test here, as the next lines call through the pointer.
        ASSERT_NE(get, nullptr);
        DLLVERSIONINFO v{};
        // The structure is zeroed, so cbSize is 0 and the call must refuse it. The same structure
        // is accepted once the size is filled in.
        EXPECT_EQ(get(&v), E_INVALIDARG);  // the size field must be set
        v.cbSize = sizeof v;
        ASSERT_EQ(get(&v), S_OK);
        EXPECT_EQ(v.dwMajorVersion, c.major);
        EXPECT_EQ(v.dwMinorVersion, c.minor);
        EXPECT_EQ(v.dwPlatformID,
                  winsim::IsNT(c.edition) ? DLLVER_PLATFORM_NT : DLLVER_PLATFORM_WINDOWS);
        FreeLibrary(h);
    }
}

TEST(Editions, DriverEnvironmentsOfOtherProcessorsArriveWithXpAndItsSecondServicePack) {
    struct Case {
        Edition edition;
        int sp;
        bool ia64, x64;
    } cases[] = {{Edition::NT4, -1, false, false},   {Edition::Win2000, -1, false, false},
                 {Edition::XP, 1, true, false},      {Edition::XP, 2, true, true},
                 {Edition::Win2003, 0, true, false}, {Edition::Win2003, 1, true, true},
                 {Edition::Vista, -1, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(winsim::EditionName(c.edition)) + " sp " + std::to_string(c.sp));
        spooltest::Machine m("ENVPC", c.edition);
        // The fixture takes only an edition, so the service pack is added afterwards and saved to
        // disk before the spooler starts.
        m.config.service_pack = c.sp;
        std::string error;
        ASSERT_TRUE(m.config.Save(m.dir, &error)) << error;
        winsim::SetCurrentMachineDirForTesting(m.dir);
        {
            // Lives in its own block so that the spooler object is destroyed before the current
            // machine is reset below.
            spooltest::SpoolerProcess spooler(m);
            // "Windows NT x86" is expected on every row. It shows that the spooler answers at all,
            // so a refusal of the other two is about the environment name.
            for (auto [env, known] :
                 {std::pair{"Windows IA64", c.ia64}, std::pair{"Windows x64", c.x64},
                  std::pair{"Windows NT x86", true}}) {
                char dir[MAX_PATH] = {};
                DWORD need = 0;
                BOOL ok =
                    GetPrinterDriverDirectoryA(nullptr, const_cast<LPSTR>(env), 1,
                                               reinterpret_cast<LPBYTE>(dir), sizeof dir, &need);
                EXPECT_EQ(ok != FALSE, known) << env;
                if (!known) {
                    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT)) << env;
                }
            }
        }
        winsim::SetCurrentMachineDirForTesting({});
    }
}

}  // namespace
