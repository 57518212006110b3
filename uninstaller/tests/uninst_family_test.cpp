// The family-wide removal in this process on simulated machines: the configuration file and
// its files, the WININIT.INI renames of 9x, the family keys, the program group and the manual,
// the remote status server's firewall exception, and the INF reader with the OEM INF clean-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <objbase.h>
#include <shlobj.h>
#include <winspool.h>

#include "un_family.h"
#include "un_remove.h"
#include "uninst_test_machine.h"
#include "uninst.h"
#include "winsim/internal/named_faults.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;

// Copies the array into a vector so that one EXPECT_EQ compares the whole list, its order
// included, and prints both sides when they differ. An empty array gives an empty vector.
std::vector<std::string> Strings(const CStringArray& a) {
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < a.GetSize(); ++i) out.emplace_back(a[i]);
    return out;
}

// ------------------------------------------------------------------ pure line handling

struct ConfigCase {
    const char* what;
    std::string line;
    // Handed to ParseFamilyConfigSection as its shared flag. The two velk2mpa.dll cases carry the
    // same line and differ in this flag alone: TRUE lists nothing, FALSE lists the file in the
    // system folder.
    BOOL shared;
    // The expected paths in the order of the codes on the line, not of any table: "W32_2,SYS32"
    // gives the spool folder first and the system folder second. An empty list means the line adds
    // nothing.
    std::vector<std::string> paths;
};

TEST(FamilyConfig, EachLineNamesItsFileInTheFoldersOfItsCodes) {
    const char* s = "C:\\WINDOWS\\system32";
    const char* w = "C:\\WINDOWS";
    const ConfigCase cases[] = {
        {"two codes of the table and one outside", "ZQR4WLMA.DLL = 1, 1, 1, SYS, W32_3, XX", FALSE,
         {"C:\\WINDOWS\\system32\\ZQR4WLMA.DLL", "C:\\WINDOWS\\system32\\Spool\\Drivers\\w32x86\\3\\ZQR4WLMA.DLL"}},
        {"any run of blanks, tabs, = and ,", "A.DLL\t=\t1 1,,1 WIN DRV W32", FALSE,
         {"C:\\WINDOWS\\A.DLL", "C:\\WINDOWS\\system32\\Drivers\\A.DLL",
          "C:\\WINDOWS\\system32\\Spool\\Drivers\\w32x86\\A.DLL"}},
        {"SYS32 and W32_2", "B.DLL=1,1,1,W32_2,SYS32", FALSE,
         {"C:\\WINDOWS\\system32\\Spool\\Drivers\\w32x86\\2\\B.DLL", "C:\\WINDOWS\\system32\\B.DLL"}},
        {"codes compare with case", "C.DLL=1,1,1,sys,Win,w32", FALSE, {}},
        {"every code outside the table", "D.DLL=1,1,1,XX,YY,ZZ", FALSE, {}},
        {"a name alone", "E.DLL", FALSE, {}},
        {"a comment", ";F.DLL=1,1,1,SYS", FALSE, {}},
        {"the earlier family's monitor while shared", "velk2mpa.dll=1,1,1,SYS", TRUE, {}},
        {"the earlier family's monitor alone", "velk2mpa.dll=1,1,1,SYS", FALSE, {"C:\\WINDOWS\\system32\\velk2mpa.dll"}},
        {"a name climbing out", "..\\BOOT.INI=1,1,1,WIN", FALSE, {}},
        {"a name with a slash", "X/Y.DLL=1,1,1,WIN", FALSE, {}},
        {"a name with a drive", "C:Y.DLL=1,1,1,WIN", FALSE, {}},
        {"a line too long for the buffers", std::string(300, 'G') + ".DLL=1,1,1,SYS", FALSE, {}},
    };
    for (const ConfigCase& c : cases) {
        // Builds the text in the form of a profile section read, lines parted by NUL characters.
        // The explicit 17 counts the leading NUL, the 15 characters of the Z.DLL line and its
        // closing NUL; without it the std::string constructor would stop at the first NUL and the
        // second line would be lost.
        std::string section = c.line + std::string("\0Z.DLL=1,1,1,WIN\0", 17);
        CStringArray out;
        ParseFamilyConfigSection(section.data(), section.size(), s, w, c.shared, out);
        std::vector<std::string> want = c.paths;
        want.push_back("C:\\WINDOWS\\Z.DLL");  // the next line is read all the same
        // The Z.DLL path is expected last in each case, so a line that is refused, such as the one
        // of 300 letters, must neither end the reading nor leave a partial path in the list.
        EXPECT_EQ(Strings(out), want) << c.what;
    }
}

TEST(FamilyConfig, OnlyAFamilyNewFileAfterTheLinesFirstCharacterDropsTheLine) {
    CStringArray names;
    for (const char* n : {"ZQR4WRPA.NEW", "ZQR4WSWA.NEW", "ZQR4WSMA.NEW"}) names.Add(n);
    // The place of the name decides as well as the name. "ZQR4WRPA.NEW=C:\X" has a listed name at
    // offset 0 and stays, while the same kind of name after "NUL=" drops the line. ZQR4WLMA.NEW
    // looks like the family's but is not in the names array, so that line stays too.
    const std::pair<const char*, bool> cases[] = {
        {"NUL=C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.NEW", true},
        {"C:\\WINDOWS\\SYSTEM\\ZQR4WSMA.EXE=C:\\WINDOWS\\SYSTEM\\ZQR4WSMA.NEW", true},
        {"ZQR4WRPA.NEW=C:\\X", false},
        {"NUL=C:\\WINDOWS\\SYSTEM\\OTHER.NEW", false},
        {"NUL=C:\\WINDOWS\\SYSTEM\\ZQR4WLMA.NEW", false},
    };
    for (auto [line, dropped] : cases) EXPECT_EQ(IsFamilyNewFileLine(line, names), dropped) << line;
}

// ------------------------------------------------------------------ INF reader

struct InfCase {
    const char* what;
    // The whole INF as one text. Order inside it matters to the reader: [Strings] has to come
    // last, since a [Version] section behind it is not read and the result is then 0.
    const char* text;
    int accepted;  // for the provider "Kavro"
    // The model names expected from the section that the [Manufacturer] line points to, without
    // their quotes. They are collected whether or not the provider is accepted: the quoted
    // provider case returns 0 and still yields "A".
    std::vector<std::string> models;
};

TEST(InfReader, ProviderClassAndModelsFollowTheSectionsAsTheyCome) {
    const InfCase cases[] = {
        {"provider through [Strings] with a quoted value",
         "[Version]\nClass=Printer\nProvider=%Mfg%\n[Manufacturer]\n%Mfg%=Kavro\n[Kavro]\n"
         "\"Kavro QLM4820\" = INSTALL, ID1\n[Strings]\nMfg=\"Kavro\"\n",
         1, {"Kavro QLM4820"}},
        {"a quoted provider in [Version] keeps its quotes",
         "[Version]\nClass=Printer\nProvider=\"Kavro\"\n[Manufacturer]\nKavro=Kavro\n[Kavro]\n\"A\"=I\n", 0, {"A"}},
        {"an unquoted provider", "[Version]\r\nClass=Printer\r\nProvider=Kavro\r\n", 1, {}},
        {"a class other than Printer", "[Version]\nClass=Image\nProvider=Kavro\n", 0, {}},
        {"the models section of a decorated manufacturer line",
         "[Version]\nProvider=Kavro\n[Manufacturer]\n%Mfg%=Kavro,NTx86\n[Other]\n\"X\"=I\n[Kavro]\n"
         "\"Kavro QLM4820\"=I\n\"Other Model\"=I ; comment\n[Install]\nA=B\n",
         1, {"Kavro QLM4820", "Other Model"}},
        {"a section after [Strings] ends the reading",
         "[Strings]\nMfg=Kavro\n[Version]\nProvider=Kavro\n", 0, {}},
        {"[OEM URLS] before [Version] hides it", "[OEM URLS]\nA=B\n[Version]\nProvider=Kavro\n", 0, {}},
        {"comments and blank lines", "; a comment\n\n  [Version]  \n\tProvider = Kavro ; the maker\n", 1, {}},
    };
    for (const InfCase& c : cases) {
        // A new catalog for each text keeps the models gathered from one case out of the
        // comparison of the next.
        CInfCatalog catalog;
        // ParseInfText fills m_models as it goes, so it has to run before the list is compared. In
        // the decorated case "%Mfg%=Kavro,NTx86" leads to [Kavro]: "X" of [Other] and A of
        // [Install] stay out. That text has no Class line and is accepted, so a missing class does
        // not refuse a file, while Class=Image does.
        EXPECT_EQ(catalog.ParseInfText(c.text, "Kavro"), c.accepted) << c.what;
        EXPECT_EQ(Strings(catalog.m_models), c.models) << c.what;
    }
}

// Takes one line apart in the order the reader needs: the key first, then one ReadValue call for
// each comma-separated value. The reader keeps its place in the line between the calls.
TEST(InfReader, KeysAndValuesKeepQuotesAndStopAtTheirSeparators) {
    CInfLineReader reader("  \"Kavro QLM4820\" = INSTALL_A , \"PNP\\ID;1\" junk, last");
    CString token;
    EXPECT_GE(reader.ReadKey(token), 0);
    EXPECT_STREQ(token, "\"Kavro QLM4820\"");
    EXPECT_EQ(reader.m_keyKind, 3);
    reader.ReadValue(token);
    EXPECT_STREQ(token, "INSTALL_A");
    // The semicolon inside the quotes belongs to the value and starts no comment. The text between
    // the closing quote and the comma, "junk", is passed over, so the next call begins at "last".
    reader.ReadValue(token);
    EXPECT_STREQ(token, "\"PNP\\ID;1\"");
    // The last value comes together with -1. A caller that looped while the result was not
    // negative and ignored the token at the end would lose "last".
    EXPECT_EQ(reader.ReadValue(token), -1);
    EXPECT_STREQ(token, "last");
    EXPECT_TRUE(reader.m_end);

    CInfLineReader comment("   ; nothing here");
    // The token still holds "last" from the reader before, so finding it empty afterwards shows
    // that ReadKey clears its output even when the line has no key.
    EXPECT_EQ(comment.ReadKey(token), -1);
    EXPECT_TRUE(token.IsEmpty());
    CInfLineReader section("[Kavro.NTx86] trailing");
    // A section line comes back through ReadKey as well, with its brackets and its ".NTx86"
    // decoration; the text behind the closing bracket is dropped. The same name is kept in
    // m_section.
    section.ReadKey(token);
    EXPECT_STREQ(token, "[Kavro.NTx86]");
    EXPECT_STREQ(section.m_section, "[Kavro.NTx86]");
}

// ------------------------------------------------------------------ on a machine

// The uninstaller in the system folder of a machine, its INI naming the family's driver and
// manual; with the spooler, the family's driver and printer "P1" installed first.
class FamilyOnMachine : public untest::UninstallerProcess {
  protected:
    // The lambda takes the spooler flag by value and leaves a machine without a spooler as it is.
    // Otherwise the family is installed with P1 on LPT1:, and VELK2MPA.DLL is added because a
    // later test expects CallPMUninstall to reach it.
    explicit FamilyOnMachine(MachineOptions options, bool spooler = false)
        : UninstallerProcess(options, "/S", [spooler](Machine& m) {
              if (!spooler) return;
              winsim::testing::spool::InstallFamily(m, {{"P1", "LPT1:"}});
              m.InstallProgram("VELK2MPA.DLL");
          }) {
        // Tests with a spooler ask for printers and drivers at once, so the fixture waits here for
        // the service, up to 30 seconds.
        if (spooler) winsim::testing::spool::WaitForSpooler(m_, std::chrono::seconds(30));
        // The INI has to lie in the system folder before ReadProductNames is called below. Its
        // ModelDir, InstallDir and IndexFile values are the ones the manual test builds its paths
        // from: Kavro\QLM4820\Manual\index.htm under the program files folder.
        Write(m_.SystemDirectory() + "\\ZQR4WUN.INI",
              "[Uninstall Drivers]\r\nKavro QLM4820\r\nKavro QLM4820 (FAX)\r\n"
              "[Profiles]\r\nPDL_NAME=Kavro QLM4820\r\nUninstallLevel=2\r\n"
              "[MasterInstManualPath]\r\nModelDir=QLM4820\r\nInstallDir=Manual\r\nIndexFile=index.htm\r\n");
        app_.ReadProductNames();
        // This fixture does not call ReadProgramIni, so the driver list is set directly, with a
        // tab between the names. They are the same two names as in [Uninstall Drivers].
        app_.m_settings.driverList = "Kavro QLM4820\tKavro QLM4820 (FAX)";
    }

    // Looks at the host file behind the Windows path, so the answer does not depend on the file
    // calls of the simulated system.
    bool Exists(const std::string& path) { return std::filesystem::exists(m_.HostPath(path)); }
    // Any failure to open the key counts as absent, not just a missing key. The handle is closed
    // before returning, so the check leaves no key open for a deletion that follows.
    static bool KeyExists(HKEY root, const char* path) {
        HKEY key;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // RegCreateKeyA makes the missing parent keys too, and opens a key that already exists. The
    // ASSERT needs a void function and ends only this helper on failure, not the test that called
    // it.
    static void MakeKey(const char* path) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key), ERROR_SUCCESS) << path;
        RegCloseKey(key);
    }
    std::string Sys() const { return m_.SystemDirectory(); }
    std::string Win() const { return m_.WindowsDirectory(); }
};

class Family98 : public FamilyOnMachine {
  protected:
    Family98() : FamilyOnMachine(MachineOptions{.edition = "98"}) {}
};
class FamilyXp : public FamilyOnMachine {
  protected:
    FamilyXp() : FamilyOnMachine(MachineOptions{.edition = "XP"}) {}
};
// An XP machine with the family's driver installed and its spooler running.
class FamilyXpSpooler : public FamilyOnMachine {
  protected:
    // The machine is not started on creation, so the driver and printer can be laid down before
    // its spooler comes up; the fixture's constructor then waits for that spooler.
    FamilyXpSpooler() : FamilyOnMachine(MachineOptions{.edition = "XP", .time_scale = 20, .start = false}, true) {}
};

TEST_F(FamilyXp, TheConfigurationFileLiesWhereItsEditionKeepsIt) {
    // Pairs of the number given to GetFamilyConfigPath and the path it must return. Three file
    // names and three folders are in play: 2 and 3 share one path, 6 and 10 another, and 1 gives
    // the bare system folder without a file name.
    const std::pair<int, std::string> cases[] = {
        {2, Sys() + "\\ZQR4WINA.DAT"},
        {3, Sys() + "\\ZQR4WINA.DAT"},
        {5, Sys() + "\\Spool\\Drivers\\w32x86\\2\\ZQR4WINN.DAT"},
        {6, Sys() + "\\Spool\\Drivers\\w32x86\\3\\ZQR4WINK.DAT"},
        {10, Sys() + "\\Spool\\Drivers\\w32x86\\3\\ZQR4WINK.DAT"},
        {1, Sys()},
    };
    for (const auto& [kind, path] : cases) EXPECT_EQ(std::string(GetFamilyConfigPath(kind)), path) << kind;

    // Without the file the version reads "0.00" and nothing is listed.
    CFamilyRemover missing;
    CString version;
    missing.ReadAboutVersion(version);
    EXPECT_STREQ(version, "0.00");
    EXPECT_EQ(missing.m_configRead, 0);
    Write(Sys() + "\\Spool\\Drivers\\w32x86\\3\\ZQR4WINK.DAT",
          "[ZOLTFileConfig]\r\nZQR4WLMA.DLL = 1, 1, 1, W32_3\r\n[VersionInfo]\r\nAboutDLGVersion=2.10\r\n");
    // A new object is needed after the file is written. The constructor does the reading, as other
    // tests find m_configRead set to 1 straight after it, so the first object would go on
    // reporting no configuration.
    CFamilyRemover present;
    present.ReadAboutVersion(version);
    EXPECT_STREQ(version, "2.10");
    EXPECT_EQ(Strings(present.m_files), std::vector<std::string>{Sys() + "\\Spool\\Drivers\\w32x86\\3\\ZQR4WLMA.DLL"});
}

// Lists six files that each meet a different fate. ZQR4WLMA.DLL and the read-only ZQR4WRO.DLL are
// deleted at once, the held ZQR4WSTA.DLL and ZQR4WMU.DLL and the open ZQR4WBSY.DLL are put off to
// the restart, and ZQR4WGONE.DLL is listed but absent and must leave no rename line.
TEST_F(Family98, FilesInUseAndTheHeldLibrariesWaitForTheRestartAfterTheLinesAlreadyThere) {
    Write(Win() + "\\WININIT.INI", "[rename]\r\nNUL=C:\\OTHER.TMP\r\n");
    for (const char* f : {"ZQR4WSTA.DLL", "ZQR4WMU.DLL", "ZQR4WLMA.DLL", "ZQR4WRO.DLL", "ZQR4WBSY.DLL"})
        Write(Sys() + "\\" + f, "x");
    Write(Sys() + "\\ZQR4WINA.DAT",
          "[ZOLTFileConfig]\r\nZQR4WSTA.DLL=1,1,1,SYS\r\nZQR4WMU.DLL=1,1,1,SYS\r\nZQR4WLMA.DLL=1,1,1,SYS\r\n"
          "ZQR4WRO.DLL=1,1,1,SYS\r\nZQR4WBSY.DLL=1,1,1,SYS\r\nZQR4WGONE.DLL=1,1,1,SYS\r\n");
    SetFileAttributesA((Sys() + "\\ZQR4WRO.DLL").c_str(), FILE_ATTRIBUTE_READONLY);
    // Share mode 0 keeps others from deleting the file while this handle is open. The handle must
    // therefore stay open until DeleteFamilyFiles has run; closed earlier, the file would go at
    // once and no rename line would be written for it.
    HANDLE busy = CreateFileA((Sys() + "\\ZQR4WBSY.DLL").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);

    CFamilyRemover remover;
    // Checked first because an unread configuration would leave the file list empty, and the later
    // failures would then point at the deletion instead of the reading.
    ASSERT_EQ(remover.m_configRead, 1);
    remover.DeleteFamilyFiles();
    CloseHandle(busy);
    EXPECT_FALSE(Exists(Sys() + "\\ZQR4WLMA.DLL"));
    EXPECT_FALSE(Exists(Sys() + "\\ZQR4WRO.DLL"));
    EXPECT_TRUE(Exists(Sys() + "\\ZQR4WSTA.DLL"));
    char shortSta[MAX_PATH], shortMu[MAX_PATH], shortBusy[MAX_PATH];
    // WININIT.INI is compared with short paths. GetShortPathNameA works on files that exist, which
    // holds here since the three files are still waiting for the restart.
    GetShortPathNameA((Sys() + "\\ZQR4WSTA.DLL").c_str(), shortSta, MAX_PATH);
    GetShortPathNameA((Sys() + "\\ZQR4WMU.DLL").c_str(), shortMu, MAX_PATH);
    GetShortPathNameA((Sys() + "\\ZQR4WBSY.DLL").c_str(), shortBusy, MAX_PATH);
    // One unbroken string checks order and neighbourhood together: the foreign line stays first,
    // and the three new lines follow in the order of the configuration file with nothing between
    // them.
    std::string want = std::string("NUL=C:\\OTHER.TMP\r\nNUL=") + shortSta + "\r\nNUL=" + shortMu + "\r\nNUL=" +
                       shortBusy + "\r\n";
    std::string wininit = Read(Win() + "\\WININIT.INI");
    EXPECT_NE(wininit.find(want), std::string::npos) << wininit;

    // The list is used once: a second call finds nothing to do.
    remover.DeleteFamilyFiles();
    EXPECT_EQ(Read(Win() + "\\WININIT.INI"), wininit);
}

// Mixes lines that must go with lines that must stay around a section far longer than one read.
// The test writes no configuration file, so the programs, the help file and the .NEW files have to
// be found without its list.
TEST_F(Family98, PendingRenamesOfTheFamilysNewFilesGoAndEveryOtherLineStays) {
    std::string others;
    // More than the 32767 characters of one read: the section is still read and kept whole.
    for (int i = 0; i < 1500; ++i) others += "NUL=C:\\WINDOWS\\TEMP\\OTHER" + std::to_string(i) + ".TMP\r\n";
    // In section form the 1500 lines take 49,890 characters with their NULs: 30 fixed ones for
    // each line plus 4,890 digits. The line behind them that is indented and in lower case must be
    // dropped like the plain one, and ZQR4WRPA.NEW= stays because the name stands at its very
    // start.
    Write(Win() + "\\WININIT.INI", "[RENAME]\r\n" + others + "NUL=" + Sys() + "\\ZQR4WSWA.NEW\r\n" +
                                       "  c:\\windows\\system\\zqr4wsma.exe=c:\\windows\\system\\zqr4wsma.new\r\n" +
                                       "ZQR4WRPA.NEW=C:\\KEEP\r\n\t\r\nLAST=ONE\r\n");
    for (const char* f : {"ZQR4WRPA.NEW", "ZQR4WEMA.NEW", "ZQR4WLAA.EXE", "ZQR4WRPA.EXE", "ZQR4W.GID"})
        Write(Sys() + "\\" + f, "x");
    CFamilyRemover remover;
    remover.CleanWininitNewEntries9x();
    remover.DeleteNewFiles9x();
    remover.DeleteFamilyProgramsAndHelp();
    std::vector<char> section;
    // The length shows that the long section survived the rewriting. A version that read and wrote
    // back a single block would end up at or below 32767.
    ASSERT_GT(ReadWholeProfileSection("RENAME", (Win() + "\\WININIT.INI").c_str(), section), 32767);
    std::string text;
    // Walks strings that each end in NUL until an empty one or the end of the buffer. The "|" put
    // behind each line lets the checks below see which lines are direct neighbours.
    for (size_t at = 0; at < section.size() && section[at]; at += std::strlen(&section[at]) + 1)
        text += std::string(&section[at]) + "|";
    EXPECT_EQ(text.find("ZQR4WSWA"), std::string::npos);
    EXPECT_EQ(text.find("zqr4wsma"), std::string::npos);
    EXPECT_NE(text.find("NUL=C:\\WINDOWS\\TEMP\\OTHER0.TMP|"), std::string::npos);
    // The last of the 1500 lines is followed at once by the two kept lines, so the dropped ones
    // left no gap and the line holding just a tab does not appear.
    EXPECT_NE(text.find("OTHER1499.TMP|ZQR4WRPA.NEW=C:\\KEEP|LAST=ONE|"), std::string::npos);
    for (const char* f : {"ZQR4WRPA.NEW", "ZQR4WEMA.NEW", "ZQR4WLAA.EXE", "ZQR4WRPA.EXE", "ZQR4W.GID"})
        EXPECT_FALSE(Exists(Sys() + "\\" + f)) << f;
}

class Family95 : public FamilyOnMachine {
  protected:
    Family95() : FamilyOnMachine(MachineOptions{.edition = "95"}) {}
};

TEST_F(Family95, ATreeGoesWithoutTheShellsTreeDelete) {
    // Three branches of different depth, three, one and two keys below T, so the deletion has to
    // go down as well as across before T itself can be removed.
    for (const char* k : {"SOFTWARE\\T\\A\\A1\\A2", "SOFTWARE\\T\\B", "SOFTWARE\\T\\C\\C1"}) MakeKey(k);
    EXPECT_EQ(CFamilyRemover::DeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\T"), 1);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T"));
    // The second call finds no key and answers 0, which tells an absent tree from a deleted one.
    EXPECT_EQ(CFamilyRemover::DeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\T"), 0);
}

// Removes the keys in the order of the real steps and looks at the maker's key between them, then
// repeats the monitor steps on a machine where a second driver depends on VELK2MPA.DLL.
TEST_F(FamilyXpSpooler, TheFamilyKeysGoAndTheMakersKeyOnlyWhenEmpty) {
    MakeKey("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavro QLM4820");
    MakeKey("SOFTWARE\\Kavro\\ZQR4W\\Launcher\\Deep");
    MakeKey("SOFTWARE\\Kavro\\ZOLT Print Monitor\\Ports");
    MakeKey("System\\CurrentControlSet\\Control\\Print\\Monitors\\ZQR4W Monitor\\Ports\\LPT1:");
    // A neighbour under the same Monitors key. It has to outlive DeleteFamilyMonitorKey, which may
    // take its own monitor and the ports below it but nothing beside it.
    MakeKey("System\\CurrentControlSet\\Control\\Print\\Monitors\\Other Monitor");
    CFamilyRemover remover;
    remover.DeleteUninstallEntry();
    remover.DeleteFamilyKey();
    remover.DeleteEmptyMakerKey();
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro"));  // the print monitor key is still under it
    remover.DeletePrintMonitorKey();
    // The second call is the one that succeeds. The first, before DeletePrintMonitorKey, found
    // "ZOLT Print Monitor" still under the maker's key and had to leave it.
    remover.DeleteEmptyMakerKey();
    remover.DeleteFamilyMonitorKey();
    for (const char* gone : {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavro QLM4820",
                             "SOFTWARE\\Kavro", "System\\CurrentControlSet\\Control\\Print\\Monitors\\ZQR4W Monitor"})
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, gone)) << gone;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Monitors\\Other Monitor"));
    EXPECT_EQ(Read("C:\\COMPANIONS.LOG"), "");  // not called before its step
    remover.CallPMUninstall();
    EXPECT_EQ(Read("C:\\COMPANIONS.LOG"), "VELK2MPA.DLL PMUninstall\r\n");

    // Another driver that lists the earlier family's monitor keeps it, its key and its call.
    std::string dir = Sys() + "\\Spool\\Drivers\\w32x86\\3";
    // AddPrinterDriverA expects a driver's files in the driver folder already, so they are written
    // before the call.
    for (const char* f : {"OTHER.DLL", "OTHERUI.DLL", "OTHER.PPD", "VELK2MPA.DLL"}) Write(dir + "\\" + f, "x");
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = const_cast<LPSTR>("Other Printer");
    info.pEnvironment = const_cast<LPSTR>("Windows NT x86");
    // The driver structure holds plain pointers, so these strings must live until
    // AddPrinterDriverA returns. The fields not set here stay null through the empty braces.
    std::string driver = dir + "\\OTHER.DLL", ui = dir + "\\OTHERUI.DLL", data = dir + "\\OTHER.PPD";
    info.pDriverPath = driver.data();
    info.pConfigFile = ui.data();
    info.pDataFile = data.data();
    // pDependentFiles is a list of strings closed by an empty one, hence the extra NUL characters
    // behind the single name.
    std::string dependent = dir + "\\VELK2MPA.DLL" + std::string(2, '\0');
    info.pDependentFiles = dependent.data();
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    // The first half deleted this key and filled the log. Both are reset, as otherwise the checks
    // at the end would see the results of the earlier calls.
    MakeKey("SOFTWARE\\Kavro\\ZOLT Print Monitor");
    Write("C:\\COMPANIONS.LOG", "");
    // A new object is needed because the sharing is already decided when the constructor returns;
    // the first remover was made before the other driver existed and would still treat the monitor
    // as unshared.
    CFamilyRemover sharing;
    EXPECT_EQ(sharing.m_monitorShared, 1);
    sharing.CallPMUninstall();
    sharing.DeletePrintMonitorKey();
    EXPECT_EQ(Read("C:\\COMPANIONS.LOG"), "");
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\ZOLT Print Monitor"));
}

TEST_F(FamilyXpSpooler, TheHeldLibrariesMoveAsideForTheRestartAndASecondCallLeavesTheSpooler) {
    std::string dir = Sys() + "\\Spool\\Drivers\\w32x86\\3";
    // The content of each file is its own name, so the test can later tell which library ended up
    // under which temporary name.
    for (const char* f : {"ZQR4WSTU.DLL", "ZQR4WMUI.DLL", "ZQR4WSWK.EXE"}) Write(dir + "\\" + f, f);
    // Occupies the first temporary name. The move has to replace it instead of failing or going on
    // to another number.
    Write(Win() + "\\UNINSTAL.tmp1", "an older file of that name");
    Write(dir + "\\ZQR4WINK.DAT",
          "[ZOLTFileConfig]\r\nZQR4WSWK.EXE=1,1,1,W32_3\r\nZQR4WSTU.DLL=1,1,1,W32_3\r\nZQR4WMUI.DLL=1,1,1,W32_3\r\n");
    CFamilyRemover remover;
    remover.DeleteFamilyFiles();
    // Deleting these files involves stopping the spooler, which the application object remembers
    // in this flag. State 1 in the next check is SERVICE_STOPPED.
    EXPECT_TRUE(app_.m_spoolerStopped);
    EXPECT_EQ(WaitServiceState("Spooler", 1), 1);
    EXPECT_FALSE(Exists(dir + "\\ZQR4WSWK.EXE"));
    EXPECT_FALSE(Exists(dir + "\\ZQR4WSTU.DLL"));
    // The numbers count the moved libraries and not the listed files: ZQR4WSWK.EXE comes first in
    // the list but is deleted at once, so ZQR4WSTU.DLL gets tmp1 and ZQR4WMUI.DLL tmp2.
    EXPECT_EQ(Read(Win() + "\\UNINSTAL.tmp1"), "ZQR4WSTU.DLL");
    EXPECT_EQ(Read(Win() + "\\UNINSTAL.tmp2"), "ZQR4WMUI.DLL");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    char pending[2048] = {};
    DWORD size = sizeof pending - 2;
    ASSERT_EQ(RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(pending),
                               &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The value is a list of strings with NUL characters inside, so the string is built with its
    // length. Built from the pointer alone it would end at the first entry and tmp2 could not be
    // found.
    std::string operations(pending, size);
    EXPECT_NE(operations.find("UNINSTAL.tmp1"), std::string::npos);
    EXPECT_NE(operations.find("UNINSTAL.tmp2"), std::string::npos);

    // Clears the flag by hand so that a second stop would show. The list was used up by the first
    // call, and with nothing left to delete the spooler must not be touched.
    app_.m_spoolerStopped = FALSE;
    remover.DeleteFamilyFiles();
    EXPECT_FALSE(app_.m_spoolerStopped);
}

TEST_F(FamilyXp, TheProgramGroupTheManualAndItsShortcutsGoByTheirFullPaths) {
    char programs[MAX_PATH] = {}, desktop[MAX_PATH] = {}, files[MAX_PATH] = {};
    ASSERT_TRUE(GetShellFolderPath(CSIDL_COMMON_PROGRAMS, programs));
    ASSERT_TRUE(GetShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY, desktop));
    ASSERT_TRUE(GetShellFolderPath(CSIDL_PROGRAM_FILES, files));
    std::string group = std::string(programs) + "\\Kavro QLM4820";
    Write(group + "\\Readme.txt", "x");
    Write(group + "\\Sub\\Kept.txt", "x");
    std::string manual = std::string(files) + "\\Kavro\\QLM4820\\Manual";
    Write(manual + "\\index.htm", "x");
    Write(manual + "\\page2.htm", "x");
    // The shortcuts are saved into the desktop folder, which is therefore created before them.
    std::filesystem::create_directories(m_.HostPath(desktop));
    // The shell link objects need COM on this thread. It is closed again before the remover runs,
    // so the removal does not lean on the test's own initialization.
    CoInitialize(nullptr);
    // Makes a shortcut file at the first path pointing to the second. The ASSERT leaves only the
    // lambda, which is why the test checks afterwards that both files exist.
    auto link = [&](const std::string& at, const std::string& target) {
        IShellLinkA* l = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&l)),
                  S_OK);
        l->SetPath(target.c_str());
        IPersistFile* f = nullptr;
        l->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&f));
        // IPersistFile::Save takes 16-bit text. Copying character by character is enough for paths
        // of plain ASCII.
        std::u16string wide(at.begin(), at.end());
        f->Save(reinterpret_cast<LPCOLESTR>(wide.c_str()), TRUE);
        f->Release();
        l->Release();
    };
    // The target is written in capitals while the file is index.htm, so the comparison must ignore
    // case. Other.lnk points to a second page of the same manual and must stay: a target in the
    // manual's folder is not enough, it has to be the index file.
    link(std::string(desktop) + "\\Manual.lnk", manual + "\\INDEX.HTM");
    link(std::string(desktop) + "\\Other.lnk", manual + "\\page2.htm");
    CoUninitialize();
    ASSERT_TRUE(Exists(std::string(desktop) + "\\Manual.lnk"));
    ASSERT_TRUE(Exists(std::string(desktop) + "\\Other.lnk"));
    // A current folder elsewhere is not where anything is deleted.
    Write("C:\\ELSEWHERE\\keep.txt", "x");
    SetCurrentDirectoryA("C:\\ELSEWHERE");

    CFamilyRemover remover;
    remover.DeleteProgramGroup();
    remover.DeleteManualShortcuts();
    remover.DeleteManualFolder();
    EXPECT_FALSE(Exists(group + "\\Readme.txt"));
    EXPECT_TRUE(Exists(group + "\\Sub\\Kept.txt"));  // a group with a sub-folder stays
    EXPECT_FALSE(Exists(std::string(desktop) + "\\Manual.lnk"));
    EXPECT_TRUE(Exists(std::string(desktop) + "\\Other.lnk"));
    // The folder of the model goes with the manual inside it, and the maker's folder above it
    // stays even though nothing else was placed there by this test.
    EXPECT_FALSE(Exists(std::string(files) + "\\Kavro\\QLM4820"));
    EXPECT_TRUE(Exists(std::string(files) + "\\Kavro"));
    EXPECT_TRUE(Exists("C:\\ELSEWHERE\\keep.txt"));

    // A driver name that is not a plain folder name reaches no other folder.
    Write(std::string(programs) + "\\Other\\keep.txt", "x");
    app_.m_names.m_driverName = "..\\Other";
    remover.DeleteProgramGroup();
    EXPECT_TRUE(Exists(std::string(programs) + "\\Other\\keep.txt"));
}

// ------------------------------------------------------------------ Cleanup's registry keys

void SetTemplates(UninstallSettings& s) {
    s.keyPrinter = "SOFTWARE\\Kavro\\%s\\Printer\\";
    s.keyPrinter2 = "SOFTWARE\\Kavro\\%s\\Printer2";
    s.keyBefore = "SOFTWARE\\Kavro\\%s\\Before";
    s.keyBefore2 = "SOFTWARE\\Kavro\\%s\\Before2";
    s.keyBefore3 = "SOFTWARE\\Kavro\\%s\\Before3";
    s.keyPdrvCap = "SOFTWARE\\Kavro\\%s\\DrvCap";
    s.keyPdrvCap2 = "SOFTWARE\\Kavro\\%s\\DrvCap2";
}
// Like the fixture's MakeKey but with a free choice of root, for tests that work under
// HKEY_CURRENT_USER as well.
void MakeKeyIn(HKEY root, const char* path) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(root, path, &key), ERROR_SUCCESS) << path;
    RegCloseKey(key);
}
bool KeyIn(HKEY root, const char* path) {
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST_F(FamilyXpSpooler, ThePhaseOneCheckTellsAnUnreadablePrinterFromOneThatMayGo) {
    EXPECT_EQ(CheckPrinterDriverInUse("P1"), 0);
    EXPECT_EQ(CheckPrinterDriverInUse("No Such Printer"), 1);
    // The printer still exists but its driver can no longer be read, and the answer must be 1, the
    // same as for a printer that is not there. After the fault is cleared the answer is 0 again,
    // which shows that the fault alone made the difference.
    ASSERT_TRUE(winsim::ArmNamedFault(winsim::NamedFaultKind::PrinterDriver, "P1", ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CheckPrinterDriverInUse("P1"), 1);
    winsim::ClearNamedFaults();
    EXPECT_EQ(CheckPrinterDriverInUse("P1"), 0);
}

TEST_F(FamilyXpSpooler, SubkeysNamedAfterAnExistingPrinterStayAndTheOthersGo) {
    MakeKeyIn(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer2\\P1\\Settings");
    // OLD and OLDER both have to go. Deleting a key while counting through its neighbours shifts
    // the later ones down by one, so a loop that simply moved on to the next index could skip one
    // of them.
    MakeKeyIn(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer2\\OLD\\Settings");
    MakeKeyIn(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer2\\OLDER");
    // Printer names compare without case, so a subkey spelled differently from the printer still
    // counts as the printer's.
    EXPECT_EQ(PrinterExists("p1"), 1);
    EXPECT_EQ(DeleteSubkeysExceptPrinters(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer2"), 1);
    EXPECT_TRUE(KeyIn(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer2\\P1\\Settings"));
    EXPECT_FALSE(KeyIn(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer2\\OLD"));
    EXPECT_FALSE(KeyIn(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer2\\OLDER"));
    // A parent key that does not exist counts as success, and the call must not create it on the
    // way, as the next check shows.
    EXPECT_EQ(DeleteSubkeysExceptPrinters(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\NoSuchModel\\Printer2"), 1);
    EXPECT_FALSE(KeyIn(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\NoSuchModel"));
}

// Follows how a list entry of the form "name,key" becomes registry paths. For "Kavro QLM4820
// (FAX),PCL6" the Printer2 template takes PCL6 but Before2 takes PCL6_FAX, so PCL6\Before2 stays.
// With the key NONE no suffix is added, so NONE\Before2 goes and NONE_FAX\Before2 stays.
TEST_F(Family98, EveryModelKeyLosesItsKeysWithTheFaxKeysOnlyWhereTheKeyIsNotNone) {
    UninstallSettings& s = app_.m_settings;
    SetTemplates(s);
    struct Case {
        const char* what;
        const char* list;
        const char* pdl;
        std::vector<const char*> gone, kept;  // under HKEY_LOCAL_MACHINE
    };
    const Case cases[] = {
        {"no list: the PDL, PCL5c by a family driver's name", "Non Printer", "PCL",
         {"SOFTWARE\\Kavro\\PCL5c\\Printer2", "SOFTWARE\\Kavro\\PCL5c\\Before2"},
         {"SOFTWARE\\Kavro\\PCL5e\\Printer2\\X"}},
        {"a fax entry takes _FAX for the other templates", "Kavro QLM4820 (FAX),PCL6\tKavro Z (FAX),NONE", "PCL",
         {"SOFTWARE\\Kavro\\PCL6\\Printer2", "SOFTWARE\\Kavro\\PCL6_FAX\\Before2",
          "SOFTWARE\\Kavro\\NONE\\Before2"},
         {"SOFTWARE\\Kavro\\PCL6\\Before2\\X", "SOFTWARE\\Kavro\\NONE_FAX\\Before2\\X"}},
    };
    // Used by the first case: with "Non Printer" as the list and PCL as the PDL, the PCL5c in the
    // driver's name picks the model key, and the PCL5e keys are left alone.
    s.driverList = "Kavro QLM4820 PCL5c\tKavro QLM4820 (FAX)";
    for (const Case& c : cases) {
        s.modelKeyList = c.list;
        s.pdl = c.pdl;
        // The keys that must go get a subkey X, so a deletion that works on empty keys alone would
        // fail here.
        for (const char* k : c.gone) MakeKeyIn(HKEY_LOCAL_MACHINE, (std::string(k) + "\\X").c_str());
        for (const char* k : c.kept) MakeKeyIn(HKEY_LOCAL_MACHINE, k);
        EXPECT_EQ(DeleteAllModelKeys(), 1) << c.what;
        for (const char* k : c.gone) EXPECT_FALSE(KeyIn(HKEY_LOCAL_MACHINE, k)) << c.what << " " << k;
        for (const char* k : c.kept) EXPECT_TRUE(KeyIn(HKEY_LOCAL_MACHINE, k)) << c.what << " " << k;
        // The call may change the templates while it works but has to put them back. The next case
        // in this loop reads the same settings and would otherwise build its paths from an already
        // filled-in template.
        EXPECT_STREQ(s.keyPrinter2, "SOFTWARE\\Kavro\\%s\\Printer2") << c.what;  // templates back
    }
}

// A model's KEY_BEFORE3 goes with its printer keys when empty, whichever printer went last; one
// that still holds a key stays.
TEST_F(Family98, TheModelCleanUpDropsAnEmptyBefore3OnceThePrinterKeysAreGone) {
    UninstallSettings& s = app_.m_settings;
    SetTemplates(s);
    s.modelKeyList = "Kavro QLM4820,QLM4820\tKavro QLM4800,QLM4800";
    // Both models have a leftover printer subkey, and this fixture installs no printer to keep it.
    // They differ in Before3: QLM4820's has nothing below it and goes, QLM4800's holds X and
    // stays.
    for (const char* k : {"SOFTWARE\\Kavro\\QLM4820\\Printer2\\Gone Printer", "SOFTWARE\\Kavro\\QLM4820\\Before3",
                          "SOFTWARE\\Kavro\\QLM4800\\Printer2\\Old", "SOFTWARE\\Kavro\\QLM4800\\Before3\\X"})
        MakeKeyIn(HKEY_LOCAL_MACHINE, k);
    EXPECT_EQ(DeleteAllModelKeys(), 1);
    for (const char* k : {"SOFTWARE\\Kavro\\QLM4820\\Printer2", "SOFTWARE\\Kavro\\QLM4820\\Before3",
                          "SOFTWARE\\Kavro\\QLM4800\\Printer2"})
        EXPECT_FALSE(KeyIn(HKEY_LOCAL_MACHINE, k)) << k;
    EXPECT_TRUE(KeyIn(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\QLM4800\\Before3\\X"));
}

TEST_F(Family98, APrintersKeysGoWhenItsDriverIsNotOlderAsAVersionOrIsAFaxDriver) {
    UninstallSettings& s = app_.m_settings;
    SetTemplates(s);
    s.modelKeyList = "Kavro QLM4820,QLM4820\tKavro QLM4820 (fax),QLM4820";
    // The version that a printer's driver is measured against. 1.10 counts as 1 and 10, which is
    // above 1 and 9, so its keys go; 1.8 is older and its keys stay. The fax driver at 1.0 is
    // older still and loses its keys all the same.
    s.oldVersion = "1.9";
    struct Case {
        const char* driver;
        const char* version;
        bool gone;
    };
    const Case cases[] = {
        {"Kavro QLM4820", "1.10", true},  // as versions 1.10 is not below 1.9, though it sorts below as text
        {"Kavro QLM4820", "1.8", false},
        {"Kavro QLM4820 (fax)", "1.0", true},
    };
    for (const Case& c : cases) {
        // Created anew for each case because the case before may have deleted them. One key has a
        // subkey and the other none, and they lie under different roots, so one call has to deal
        // with both.
        MakeKeyIn(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\QLM4820\\Printer\\P1\\Settings");
        MakeKeyIn(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer\\P1");
        // The result is 1 also when the version makes it keep the keys; leaving them is not a
        // failure.
        EXPECT_EQ(DeleteLocalPrinterKeys("P1", c.driver, c.version), 1);
        EXPECT_EQ(KeyIn(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\QLM4820\\Printer\\P1"), !c.gone)
            << c.driver << " " << c.version;
        EXPECT_EQ(KeyIn(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer\\P1"), !c.gone)
            << c.driver << " " << c.version;
    }
}

// ------------------------------------------------------------------ firewall

struct FirewallCase {
    const char* edition;
    const char* entry;  // the list value's data after the path, "" for none
    int state;          // QueryRpcServerException, -1 for no firewall
    bool failRemoval;
    const char* failedName;  // for message 1108, nullptr when the removal succeeds
};

// Runs each case on a machine of its own, because the firewall list lives in that machine's
// registry. It first checks what the query reports, then removes the exception, then reads the
// list directly to see what is left.
TEST(FirewallException, TheServersExceptionGoesWhenListedAndAFailedRemovalNamesIt) {
    const FirewallCase cases[] = {
        {"XP", "", 0, false, nullptr},
        {"XP", ":*:Enabled:ZQR4W Server", 2, false, nullptr},
        {"XP", ":*:Disabled:ZQR4W Server", 1, false, nullptr},
        {"XP", ":*:Enabled:ZQR4W Server", 2, true, "ZQR4W Server"},
        {"XP", ":*:Enabled:", 2, true, "ZQR4W"},  // no name: the prefix's first five characters
        {"2000", "", -1, false, nullptr},
    };
    const char* list =
        "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile\\"
        "AuthorizedApplications\\List";
    for (const FirewallCase& c : cases) {
        SCOPED_TRACE(std::string(c.edition) + " " + c.entry + (c.failRemoval ? " failing" : ""));
        Machine m(MachineOptions{.edition = c.edition});
        std::string program = m.SystemDirectory() + "\\ZQR4WUN.EXE";
        // The path of the running program goes into the environment before Attach, and the
        // application object is made after both. The end of the loop body undoes them in the
        // opposite order, so the next machine starts clean.
        setenv(winsim::kEnvProgram, program.c_str(), 1);
        m.Attach();
        CUninstallerApp app;
        app.m_names.m_prefix = "ZQR4W";
        std::string server = m.SystemDirectory() + "\\ZQR4WRPK.exe";
        if (*c.entry) {
            // An entry's value name is the path of the server, and its data repeats the path
            // followed by scope, state and display name, such as ":*:Enabled:ZQR4W Server". The
            // display name is what a failed removal reports.
            std::string data = server + c.entry;
            HKEY key;
            ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, list, &key), ERROR_SUCCESS);
            // The size of a REG_SZ value includes the closing NUL, hence the + 1.
            RegSetValueExA(key, server.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>(data.size() + 1));
            RegCloseKey(key);
        }
        if (c.failRemoval) winsim::ArmNamedFault(winsim::NamedFaultKind::FirewallRemove, server, ERROR_ACCESS_DENIED);
        CFirewallException firewall;
        EXPECT_EQ(firewall.IsFirewallAvailable(), c.state >= 0);
        if (c.state >= 0) {
            EXPECT_EQ(firewall.QueryRpcServerException("ZQR4W"), c.state);
            if (c.state) {
                EXPECT_EQ(std::string(firewall.m_path), server);
            }
        }
        CString failedName;
        // Success also covers the cases with nothing to remove: an unlisted server, and Windows
        // 2000, which has no firewall here. Just the refused removals return 0, and failedName
        // stays empty in the other cases.
        EXPECT_EQ(RemoveRpcServerFirewallException(failedName), c.failedName ? 0 : 1);
        EXPECT_EQ(std::string(failedName), c.failedName ? c.failedName : "");
        HKEY key;
        bool listed = false;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, list, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            // No buffers are passed, since the presence of the value is all that is asked. If the
            // list key itself is missing, listed stays false.
            listed = RegQueryValueExA(key, server.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
            RegCloseKey(key);
        }
        EXPECT_EQ(listed, c.failRemoval);  // a failed removal changes nothing
        m.Detach();
        unsetenv(winsim::kEnvProgram);
    }
}

// ------------------------------------------------------------------ OEM INF files

constexpr const char* kFamilyInf =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\nProvider=%Mfg%\r\n"
    "[Manufacturer]\r\n%Mfg%=Kavro,NTx86\r\n[Kavro]\r\n\"Kavro QLM4820\"=INSTALL,ID1\r\n"
    "\"Kavro QLM4820 (FAX)\"=INSTALL,ID2\r\n[Strings]\r\nMfg=\"Kavro\"\r\n";
// Same provider and class as the family's file, but one of its two models, QLM9000, is not in the
// driver list. A single foreign model is enough for the file to be kept.
constexpr const char* kMakerInf =
    "[Version]\r\nClass=Printer\r\nProvider=Kavro\r\n[Manufacturer]\r\nKavro=Models\r\n[Models]\r\n"
    "\"Kavro QLM4820\"=INSTALL\r\n\"Kavro QLM9000\"=INSTALL\r\n";
constexpr const char* kNoModelInf = "[Version]\r\nClass=Printer\r\nProvider=Kavro\r\n";

struct InfEditionCase {
    const char* edition;
    int servicePack;
    // Has to begin and end with a backslash, because the test joins it to the Windows folder and
    // to the file names without adding one.
    const char* folder;  // under the Windows directory
    bool familyGoes;
};

// GoogleTest finds this through the namespace of its argument, so it must stay beside
// InfEditionCase. Without it a failure message would show the raw bytes of the structure instead
// of the edition.
void PrintTo(const InfEditionCase& c, std::ostream* os) {
    *os << c.edition;
}

class OemInfs : public ::testing::TestWithParam<InfEditionCase> {};

TEST_P(OemInfs, OnlyTheMakersFilesOfFamilyModelsGoAndOnlyBeforeVista) {
    const InfEditionCase& c = GetParam();
    Machine m(MachineOptions{.edition = c.edition, .service_pack = c.servicePack});
    std::string program = m.SystemDirectory() + "\\ZQR4WUN.EXE";
    setenv(winsim::kEnvProgram, program.c_str(), 1);
    m.Attach();
    CUninstallerApp app;
    app.m_settings.driverList = "Kavro QLM4820\tKavro QLM4820 (FAX)";
    std::string folder = m.WindowsDirectory() + c.folder;
    auto write = [&](const std::string& name, const char* text) {
        auto file = m.HostPath(folder + name);
        std::filesystem::create_directories(file.parent_path());
        // Binary mode keeps the line ends of the text exactly as they are written in the
        // constants.
        std::ofstream(file, std::ios::binary) << text;
    };
    write("oem3.inf", kFamilyInf);
    // The compiled PNF file has to share the fate of its INF: oem3 loses both or keeps both, and
    // oem4 keeps both.
    write("oem3.PNF", "compiled");
    write("oem4.inf", kMakerInf);
    write("oem4.PNF", "compiled");
    write("oem5.inf", kNoModelInf);
    // 98 keeps its driver database in INF itself, one level above the OTHER folder with the OEM
    // files. Windows builds it again from the INF files, so it can go after one of them is
    // removed.
    if (std::string(c.edition) == "98") {
        for (const char* db : {"\\INF\\DrvData.BIN", "\\INF\\DrvIDX.BIN"}) {
            auto file = m.HostPath(m.WindowsDirectory() + db);
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << "db";
        }
    }
    CleanupInfFiles();
    auto exists = [&](const std::string& name) { return std::filesystem::exists(m.HostPath(folder + name)); };
    EXPECT_EQ(exists("oem3.inf"), !c.familyGoes);
    EXPECT_EQ(exists("oem3.PNF"), !c.familyGoes);
    EXPECT_TRUE(exists("oem4.inf"));
    EXPECT_TRUE(exists("oem4.PNF"));
    EXPECT_TRUE(exists("oem5.inf"));  // a file without any model may serve other products
    if (std::string(c.edition) == "98") {
        EXPECT_FALSE(std::filesystem::exists(m.HostPath(m.WindowsDirectory() + "\\INF\\DrvData.BIN")));
    }
    m.Detach();
    unsetenv(winsim::kEnvProgram);
}

// Vista is the one edition where the family's own file must stay. The generated names, such as
// WindowsVista, put letters before the editions that are numbers.
INSTANTIATE_TEST_SUITE_P(Editions, OemInfs,
                         ::testing::Values(InfEditionCase{"98", -1, "\\INF\\OTHER\\", true},
                                           InfEditionCase{"2000", -1, "\\inf\\", true},
                                           InfEditionCase{"XP", -1, "\\inf\\", true},
                                           InfEditionCase{"2003", -1, "\\inf\\", true},
                                           InfEditionCase{"Vista", -1, "\\inf\\", false}),
                         [](const auto& info) { return std::string("Windows") + info.param.edition; });

}  // namespace

// ------------------------------------------------------------------ after the installer

class FamilyWideSteps : public ::testing::TestWithParam<const char*> {};

// Installs with the real installer's layout and then runs the removal steps one after another in
// this process, on 98 and on XP. The steps for both systems run on each; those ending in 9x have
// to do no harm on XP.
TEST_P(FamilyWideSteps, TakeAwayWhatTheInstallerLaidBesideThePrintersAndDrivers) {
    const std::string edition = GetParam();
    const bool nt = edition != "98";
    Machine m(MachineOptions{.edition = edition, .time_scale = 20, .start = false});
    // The installation happens before Start, so the spooler finds the driver and the printer when
    // it comes up.
    winsim::testing::spool::InstallFamily(m, {{"Kavro QLM4820", "LPT1:"}}, {}, {"--kit", "2"});
    m.Start();
    ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(m, std::chrono::seconds(30)));
    std::string program = "C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM4820\\ZQR4WUN.EXE";
    setenv(winsim::kEnvProgram, program.c_str(), 1);
    m.Attach();
    CUninstallerApp app;
    app.m_options = new CUninstallOptions("/S");
    // Setting up by hand: the options are parsed first, then the product names are read, then the
    // program's INI. The steps below depend on what these calls leave in the application object.
    app.m_options->ParseUninstallOptions();
    ASSERT_EQ(app.ReadProductNames(), 1);
    ASSERT_EQ(app.ReadProgramIni(), 1);
    auto exists = [&](const std::string& path) { return std::filesystem::exists(m.HostPath(path)); };
    auto key = [](const char* path) {
        HKEY k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    };
    const std::string windows = m.WindowsDirectory(), system = m.SystemDirectory();
    // A path without its extension, so the .inf and the .PNF can both be checked from it. The
    // other manufacturer file below is a full name, as that one is only expected to stay.
    const std::string inf = windows + (nt ? "\\inf\\oem7" : "\\INF\\OTHER\\KavroZQR4Wus9");
    const std::string makerInf = windows + (nt ? "\\inf\\oem8.inf" : "\\INF\\OTHER\\KavroOther.inf");
    char programs[MAX_PATH] = {}, files[MAX_PATH] = {}, desktop[MAX_PATH] = {};
    // 98 gets the plain programs folder, where the group lies on that system; XP has it in the
    // folder common to all users.
    GetShellFolderPath(nt ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS, programs);
    CString programFiles;
    ASSERT_TRUE(GetProgramFilesFolder(programFiles));
    // GetProgramFilesFolder returns the folder with a closing backslash. The last character is cut
    // off so that the paths below can add their own without doubling it.
    lstrcpynA(files, programFiles.Left(programFiles.GetLength() - 1), MAX_PATH);
    GetShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY, desktop);
    const std::string group = std::string(programs) + "\\Kavro QLM4820";
    const std::string manual = std::string(files) + "\\Kavro\\QLM4820";
    const std::string link = std::string(desktop) + "\\Kavro QLM4820 Manual.lnk";
    // Proves that the files are there before the removal. Without this the checks for their
    // absence would pass on an installation that had laid nothing.
    for (const std::string& laid : {inf + ".inf", inf + ".PNF", makerInf, group, manual + "\\Manual\\index.htm"})
        ASSERT_TRUE(exists(laid)) << laid;
    ASSERT_EQ(exists(link), nt);  // 9x has no all-users desktop
    CFirewallException firewall;
    if (nt) {
        ASSERT_EQ(firewall.QueryRpcServerException("ZQR4W"), 2);
    }

    CleanupInfFiles();
    CFamilyRemover remover;
    ASSERT_EQ(remover.m_configRead, 1);
    remover.DeleteUninstallEntry();
    remover.DeleteFamilyKey();
    remover.CallPMUninstall();
    remover.DeletePrintMonitorKey();
    // Stands behind the deletion of the family key and the print monitor key, since the maker's
    // key goes just when nothing is left under it. CallPMUninstall in turn comes before the print
    // monitor key is deleted.
    remover.DeleteEmptyMakerKey();
    remover.DeleteFamilyMonitorKey();
    CString failedName;
    EXPECT_EQ(RemoveRpcServerFirewallException(failedName), 1);
    remover.DeleteFamilyFiles();
    // Follows DeleteFamilyFiles, which on 98 adds lines of its own to WININIT.INI. The cleaning
    // must drop the .NEW lines and leave those new ones, and both are checked at the end.
    remover.CleanWininitNewEntries9x();
    remover.DeleteNewFiles9x();
    remover.DeleteFamilyProgramsAndHelp();
    remover.DeleteProgramGroup();
    remover.DeleteManualShortcuts();
    remover.DeleteManualFolder();

    for (const std::string& gone : {inf + ".inf", inf + ".PNF", group, manual, link}) EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_TRUE(exists(makerInf));
    // The maker's folder also holds PrnUninst with the running uninstaller, so removing the manual
    // must stop at the model's folder.
    EXPECT_TRUE(exists(std::string(files) + "\\Kavro"));
    EXPECT_FALSE(key("SOFTWARE\\Kavro\\ZQR4W"));
    EXPECT_FALSE(key("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavro QLM4820"));
    EXPECT_FALSE(key("System\\CurrentControlSet\\Control\\Print\\Monitors\\ZQR4W Monitor"));
    if (nt) {
        EXPECT_EQ(firewall.QueryRpcServerException("ZQR4W"), 0);
        // The status and message libraries wait for the restart under temporary names.
        const std::string driverDir = system + "\\spool\\drivers\\w32x86\\3";
        EXPECT_FALSE(exists(driverDir + "\\ZQR4WSWK.EXE"));
        EXPECT_FALSE(exists(driverDir + "\\ZQR4WSTU.DLL"));
        EXPECT_EQ(WaitServiceState("Spooler", 1), 1);
    } else {
        EXPECT_FALSE(exists(windows + "\\INF\\DrvData.BIN"));
        EXPECT_FALSE(exists(windows + "\\INF\\DrvIDX.BIN"));
        EXPECT_FALSE(exists(system + "\\ZQR4WSWA.NEW"));
        std::ifstream in(m.HostPath(windows + "\\WININIT.INI"), std::ios::binary);
        std::string wininit(std::istreambuf_iterator<char>(in), {});
        // Looks for the extension alone, so a leftover line for any .NEW file is caught, not just
        // one for a name the test knows.
        EXPECT_EQ(wininit.find(".NEW"), std::string::npos) << wininit;
        char shortSta[MAX_PATH] = {};
        // The status library still exists because its deletion waits for the restart, so its short
        // path can be asked for and compared with the line in WININIT.INI.
        GetShortPathNameA((system + "\\ZQR4WSTA.DLL").c_str(), shortSta, MAX_PATH);
        EXPECT_NE(wininit.find(std::string("NUL=") + shortSta), std::string::npos) << wininit;
    }
    m.Detach();
    unsetenv(winsim::kEnvProgram);
}

INSTANTIATE_TEST_SUITE_P(Editions, FamilyWideSteps, ::testing::Values("98", "XP"),
                         [](const auto& info) { return std::string("Windows") + info.param; });
