// Setup, colour and 9x share calls: an OEM INF removed with its PNF, colour profiles
// installed, associated with two printers, listed per printer and uninstalled, and a printer
// share of Windows 9x ended through SVRAPI.
#include <windows.h>
#include <icm.h>
#include <setupapi.h>
#include <svrapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "scratch_machine.h"
#include "spool_fixture.h"
#include "winsim/internal/named_faults.h"

namespace {

using winsim::Edition;
using winsim::testing::TempMachine;

// Drives INF removal, colour profile and share calls on simulated machines and confirms their
// effect by a second route: the host file system, the registry, GetPrinterA or a log. The INF and
// export tests need a TempMachine alone. Tests that touch printers create a spooltest::Machine,
// make its directory current and run a SpoolerProcess in an inner block; the block ends first, so
// the spooler object is gone before the current directory is reset. Later calls in a test rely on
// what earlier ones installed, shared or removed.
void MakeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    // Binary mode keeps "\r\n" and the zero bytes of a profile header as given, and the temporary
    // stream closes at the end of the statement, so the file is complete when the next call looks
    // for it.
    std::ofstream(p, std::ios::binary) << text;
}

TEST(SetupApi, AnOemInfGoesWithItsCompiledForm) {
    TempMachine m(Edition::XP);
    MakeFile(m.Host("C:\\WINDOWS\\INF\\oem3.inf"), "[Version]\r\n");
    MakeFile(m.Host("C:\\WINDOWS\\INF\\oem3.PNF"), "compiled");
    // oem4.inf is the control: it must survive the removal of oem3.inf, and later it gives the
    // full-path call a file that really exists.
    MakeFile(m.Host("C:\\WINDOWS\\INF\\oem4.inf"), "[Version]\r\n");
    // The function is looked up at run time because the edition decides whether it is exported, as
    // the next test shows.
    HMODULE setup = LoadLibraryA("SETUPAPI.DLL");
    auto uninstall = reinterpret_cast<decltype(&SetupUninstallOEMInfA)>(
        GetProcAddress(setup, "SetupUninstallOEMInfA"));
    ASSERT_NE(uninstall, nullptr);
    EXPECT_TRUE(uninstall("oem3.inf", SUOI_FORCEDELETE, nullptr));
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\WINDOWS\\INF\\oem3.inf")));
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\WINDOWS\\INF\\oem3.PNF")));
    EXPECT_TRUE(std::filesystem::exists(m.Host("C:\\WINDOWS\\INF\\oem4.inf")));
    EXPECT_FALSE(uninstall("oem3.inf", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A full path is refused even though the file is there; the call takes a bare file name.
    EXPECT_FALSE(uninstall("C:\\WINDOWS\\INF\\oem4.inf", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    FreeLibrary(setup);
    // Every call is recorded in the machine's run folder with its flags and result.
    std::ifstream log(m.dir() / "run" / "setupapi.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // A line holds the function, the name as passed, the flags and the result. SUOI_FORCEDELETE is
    // 1, so the first call logs "1 1"; the refused calls log "0 0".
    EXPECT_EQ(lines, (std::vector<std::string>{"SetupUninstallOEMInfA oem3.inf 1 1", "SetupUninstallOEMInfA oem3.inf 0 0",
                                               "SetupUninstallOEMInfA C:\\WINDOWS\\INF\\oem4.inf 0 0"}));
}

TEST(SetupApi, ExportsOfLaterEditionsAreAbsentBefore) {
    struct Case {
        Edition edition;
        const char* module;
        const char* function;
        bool present;
    } cases[] = {
        {Edition::Win2000, "SETUPAPI.DLL", "SetupUninstallOEMInfA", false},
        {Edition::XP, "SETUPAPI.DLL", "SetupUninstallOEMInfA", true},
        {Edition::XP, "MSCMS.DLL", "WcsDisassociateColorProfileFromDevice", false},
        {Edition::Vista, "MSCMS.DLL", "WcsDisassociateColorProfileFromDevice", true},
        {Edition::Win2000, "MSCMS.DLL", "DisassociateColorProfileFromDeviceA", true},
        {Edition::Win98, "SVRAPI.DLL", "NetShareDel", true},
        {Edition::XP, "NETAPI32.DLL", "NetShareDel", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(winsim::EditionName(c.edition)) + " " + c.function);
        TempMachine m(c.edition);
        HMODULE h = LoadLibraryA(c.module);
        // The module has to load in every row, so a null from GetProcAddress means a missing
        // export and not a missing DLL.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetProcAddress(h, c.function) != nullptr, c.present);
        FreeLibrary(h);
    }
    // Declared after the loop, when the machines of the rows have been destroyed. Here the whole
    // DLL is absent, not one export.
    TempMachine nt4(Edition::NT4);
    EXPECT_EQ(LoadLibraryA("MSCMS.DLL"), nullptr);  // colour management came with 98 and 2000
}

class Colour : public ::testing::TestWithParam<Edition> {};

TEST_P(Colour, ProfilesAssociatedWithTwoPrinters) {
    spooltest::Machine m("ICMPC", GetParam());
    winsim::SetCurrentMachineDirForTesting(m.dir);
    {
        spooltest::SpoolerProcess spooler(m);
        spooltest::InstallTestPrinter("Colour One", "LPT1:");
        spooltest::InstallTestPrinter("Colour Two", "LPT2:");
        char folder[MAX_PATH] = {};
        DWORD size = sizeof folder;
        ASSERT_TRUE(GetColorDirectoryA(nullptr, folder, &size));
        std::string expected = winsim::IsNT(GetParam())
                                   ? "C:\\WINDOWS\\system32\\spool\\drivers\\color"
                                   : "C:\\WINDOWS\\SYSTEM\\COLOR";
        EXPECT_EQ(std::string(folder), expected);

        // A printer profile (its header names the class at byte 12) waiting in a folder.
        std::string header(128, '\0');
        // Four bytes replace four, so the header keeps its 128 bytes, the length of an ICC header.
        header.replace(12, 4, "prtr");
        MakeFile(m.dir / "c" / "WINDOWS" / "TEMP" / "KAVRO1.ICC", header);
        MakeFile(m.dir / "c" / "WINDOWS" / "TEMP" / "KAVRO2.ICC", header);
        ASSERT_TRUE(InstallColorProfileA(nullptr, "C:\\WINDOWS\\TEMP\\KAVRO1.ICC"));
        ASSERT_TRUE(InstallColorProfileA(nullptr, "C:\\WINDOWS\\TEMP\\KAVRO2.ICC"));
        EXPECT_TRUE(GetFileAttributesA((expected + "\\KAVRO1.ICC").c_str()) !=
                    INVALID_FILE_ATTRIBUTES);

        // KAVRO1 goes to both printers and KAVRO2 to the first alone, so the expected counts
        // differ: two for Colour One, one for Colour Two.
        EXPECT_TRUE(AssociateColorProfileWithDeviceA(nullptr, "KAVRO1.ICC", "Colour One"));
        EXPECT_TRUE(AssociateColorProfileWithDeviceA(nullptr, "KAVRO2.ICC", "Colour One"));
        EXPECT_TRUE(AssociateColorProfileWithDeviceA(nullptr, "KAVRO1.ICC", "Colour Two"));
        EXPECT_FALSE(AssociateColorProfileWithDeviceA(nullptr, "NOTHERE.ICC", "Colour Two"));
        EXPECT_FALSE(AssociateColorProfileWithDeviceA(nullptr, "KAVRO1.ICC", "No Such Printer"));

        // The association is the printer's "CopyFiles\ICM" "Files" list.
        HKEY key;
        ASSERT_EQ(
            RegOpenKeyExA(
                HKEY_LOCAL_MACHINE,
                "System\\CurrentControlSet\\Control\\Print\\Printers\\Colour One\\CopyFiles\\ICM",
                0, KEY_READ, &key),
            ERROR_SUCCESS);
        char files[256] = {};
        DWORD fsize = sizeof files, type = 0;
        ASSERT_EQ(
            RegQueryValueExA(key, "Files", nullptr, &type, reinterpret_cast<LPBYTE>(files), &fsize),
            ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
        // The length is explicit because a plain literal would stop at the first zero: 10 + 1 + 10
        // + 1 for the two names and 1 for the list's end make 23.
        EXPECT_EQ(std::string(files, fsize), std::string("KAVRO1.ICC\0KAVRO2.ICC\0\0", 23));

        ENUMTYPEA e{};
        e.dwSize = sizeof e;
        e.dwVersion = ENUM_TYPE_VERSION;
        e.dwFields = ET_DEVICENAME;
        e.pDeviceName = "Colour One";
        DWORD need = 0, count = 0;
        // Without a buffer the call fails but still reports the bytes needed and the number of
        // profiles.
        EXPECT_FALSE(EnumColorProfilesA(nullptr, &e, nullptr, &need, &count));
        EXPECT_EQ(count, 2u);
        // The extra byte keeps the vector non-empty even if need were 0; the call is still told
        // the size it asked for.
        std::vector<BYTE> list(need + 1);
        ASSERT_TRUE(EnumColorProfilesA(nullptr, &e, list.data(), &need, &count));
        // The buffer holds the names one after another, so this reads the first, in order of
        // association.
        EXPECT_STREQ(reinterpret_cast<char*>(list.data()), "KAVRO1.ICC");

        EXPECT_TRUE(DisassociateColorProfileFromDeviceA(nullptr, "KAVRO2.ICC", "Colour One"));
        EXPECT_FALSE(DisassociateColorProfileFromDeviceA(nullptr, "KAVRO2.ICC", "Colour One"));
        e.pDeviceName = "Colour Two";
        // Colour Two keeps KAVRO1: changing one printer's list leaves the other's alone.
        EXPECT_FALSE(EnumColorProfilesA(nullptr, &e, nullptr, &need, &count));
        EXPECT_EQ(count, 1u);

        // By now no printer uses KAVRO2. TRUE asks for the file to be deleted as well, which the
        // next line checks.
        ASSERT_TRUE(UninstallColorProfileA(nullptr, (expected + "\\KAVRO2.ICC").c_str(), TRUE));
        EXPECT_EQ(GetFileAttributesA((expected + "\\KAVRO2.ICC").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(UninstallColorProfileA(nullptr, "KAVRO2.ICC", TRUE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROFILE_NOT_FOUND));
    }
    winsim::SetCurrentMachineDirForTesting({});
}

// One edition from each family covers both branches of the expected folder.
INSTANTIATE_TEST_SUITE_P(Editions, Colour, ::testing::Values(Edition::Win98, Edition::XP),
                         [](const auto& info) {
                             // The text becomes part of the test's name, where gtest allows
                             // letters, digits and underscores only.
                             return std::string(winsim::EditionName(info.param));
                         });

TEST(SvrApi, NetShareDelEndsA9xPrinterShare) {
    spooltest::Machine m("SHAREPC", Edition::Win98);
    winsim::SetCurrentMachineDirForTesting(m.dir);
    {
        spooltest::SpoolerProcess spooler(m);
        spooltest::InstallTestPrinter("Office Printer", "LPT1:", "OFFICE");
        EXPECT_EQ(NetShareDel(nullptr, "NOSUCH", 0), static_cast<unsigned>(NERR_NetNameNotFound));
        // Lower case ends the share made as OFFICE: share names match without regard to case.
        EXPECT_EQ(NetShareDel(nullptr, "office", 0), static_cast<unsigned>(NERR_Success));
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office Printer"), &h, nullptr));
        DWORD need = 0;
        // Sizing call: expected to fail, it leaves the bytes needed in need for the buffer of the
        // second call.
        GetPrinterA(h, 2, nullptr, 0, &need);
        std::vector<BYTE> info(need);
        ASSERT_TRUE(GetPrinterA(h, 2, info.data(), need, &need));
        ClosePrinter(h);
        auto* p = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
        EXPECT_STREQ(p->pShareName ? p->pShareName : "", "");
        EXPECT_EQ(p->Attributes & PRINTER_ATTRIBUTE_SHARED, 0u);
        HKEY key;
        EXPECT_NE(
            RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\OFFICE",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
        EXPECT_EQ(NetShareDel(nullptr, "OFFICE", 0), static_cast<unsigned>(NERR_NetNameNotFound));
    }
    winsim::SetCurrentMachineDirForTesting({});
}

// Faults armed by name: the share that will not go stays shared, the printer that cannot be
// deleted stays; another share and printer go as before.
TEST(SvrApi, ArmedFaultsKeepTheirShareAndTheirPrinter) {
    spooltest::Machine m("SHAREPC", Edition::Win98);
    winsim::SetCurrentMachineDirForTesting(m.dir);
    {
        spooltest::SpoolerProcess spooler(m);
        spooltest::InstallTestPrinter("Office Printer", "LPT1:", "OFFICE");
        spooltest::InstallTestPrinter("Hall Printer", "LPT2:", "HALL");
        // Names are armed in another case than the share and the printer have, so matching must
        // ignore case. The last argument is the code the failing call reports: 2310 returned by
        // NetShareDel, and 5, ERROR_ACCESS_DENIED, as the last error after DeletePrinter.
        ASSERT_TRUE(winsim::ArmNamedFault(winsim::NamedFaultKind::ShareDelete, "office", 2310));
        ASSERT_TRUE(winsim::ArmNamedFault(winsim::NamedFaultKind::PrinterDelete, "OFFICE PRINTER", 5));
        EXPECT_EQ(NetShareDel(nullptr, "OFFICE", 0), 2310u);
        EXPECT_EQ(NetShareDel(nullptr, "HALL", 0), static_cast<unsigned>(NERR_Success));
        HANDLE h = nullptr;
        // Deleting needs a handle with administrative access, unlike the plain query in the
        // previous test, which passes no defaults.
        PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office Printer"), &h, &all));
        DWORD need = 0;
        GetPrinterA(h, 2, nullptr, 0, &need);
        std::vector<BYTE> info(need);
        ASSERT_TRUE(GetPrinterA(h, 2, info.data(), need, &need));
        EXPECT_STREQ(reinterpret_cast<PRINTER_INFO_2A*>(info.data())->pShareName, "OFFICE");
        EXPECT_FALSE(DeletePrinter(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        ClosePrinter(h);
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Hall Printer"), &h, &all));
        EXPECT_TRUE(DeletePrinter(h));
        ClosePrinter(h);
        // Disarming clears both faults; the same deletion then succeeds, which shows the printer
        // was left intact.
        winsim::ClearNamedFaults();
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office Printer"), &h, &all));
        EXPECT_TRUE(DeletePrinter(h));
        ClosePrinter(h);
    }
    winsim::SetCurrentMachineDirForTesting({});
}

}  // namespace
