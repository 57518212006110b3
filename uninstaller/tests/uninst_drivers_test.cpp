// The uninstaller's driver removal in this process on simulated machines whose spooler runs:
// drivers in several environments and versions, their files and hardware-ID folders, the
// language monitor, and the colour profiles of the printers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <icm.h>
#include <winsvc.h>

#include "resource.h"
#include "uninst.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;

constexpr const char* kFamilyDriver = "Kavro QLM4820";
constexpr const char* kMonitor = "ZQR4W Monitor";

// ----------------------------------------------------------------------- pure rules

TEST(UninstallerDriverRules, TheLastEnvironmentFollowsTheEditionAndTheDriverFolders) {
    struct Case {
        int kind, directoryKinds;
        DWORD recordVersion;
        int allVersions, family;
    } cases[] = {
        {2, 0, 1024, 0, 0}, {3, 2, 1024, 0, 0},  // Windows 9x: "Windows 4.0" alone
        {5, 0, 2, 2, 2},    {5, 1, 2, 4, 2},    {5, 2, 2, 5, 2},
        {6, 0, 3, 3, 3},    {6, 0, 2, 2, 3},    {6, 1, 3, 4, 4}, {6, 2, 3, 5, 5},
        {10, 2, 3, 5, 5},   {6, 0, 0, 0, 3},    {6, 0, 77, 0, 3},  // an odd version stays in range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " kinds " << c.directoryKinds << " version "
                                        << c.recordVersion);
        EXPECT_EQ(LastDriverIndex(c.kind, c.directoryKinds, c.recordVersion), c.allVersions);
        EXPECT_EQ(LastFamilyDriverIndex(c.kind, c.directoryKinds), c.family);
    }
    struct MonitorCase {
        int kind;
        const char* indexes;  // the monitor indexes among 0 to 5
    } monitors[] = {{2, "0"}, {3, "0"}, {5, "2"}, {6, "35"}, {10, "35"}};
    for (const MonitorCase& c : monitors) {
        std::string got;
        for (int i = 0; i <= 5; ++i)
            if (IsMonitorIndex(c.kind, i)) got += static_cast<char>('0' + i);
        EXPECT_EQ(got, c.indexes) << "kind " << c.kind;
    }
}

TEST(UninstallerDriverRules, HardwareIdsAndProfileNamesBecomePlainFileNames) {
    struct Case {
        const char* id;
        const char* folder;
    } cases[] = {
        {"USBPRINT\\KavroQLM4820-A(1)", "KavroQLM4820_A_1_"},
        {"LPTENUM\\Kavro QLM/4820", "Kavro_QLM_4820"},
        {"NoBackslash", "NoBackslash"},
        {"ends\\", ""},
    };
    for (const Case& c : cases) {
        CString text = c.id;
        NormalizeHardwareId(text);
        EXPECT_STREQ(text, c.folder) << c.id;
    }
    for (const char* bad : {"", ".", "..", "..\\x.icm", "C:x.icm", "a/b.icm", "\\x.icm"})
        EXPECT_EQ(IsPlainProfileName(bad), 0) << bad;
    for (const char* good : {"KVQLM.ICM", "x..icm", "kavro 4820.icc"}) EXPECT_EQ(IsPlainProfileName(good), 1) << good;
}

// ------------------------------------------------------------------- machine fixture

// A machine with the family installed (driver "Kavro QLM4820", monitor "ZQR4W Monitor") and
// its spooler running; this process is the uninstaller on it.
class DriverMachine {
  public:
    // With kit options, install-family lays down the driver's files and profiles too.
    explicit DriverMachine(const char* edition, const std::vector<winsim::testing::spool::FamilyPrinter>& printers = {},
                           const std::string& kit = {})
        : m_(MachineOptions{.edition = edition, .time_scale = 20, .start = false}) {
        if (kit.empty()) {
            winsim::testing::spool::InstallFamily(m_, printers);
        } else {
            std::string command = (std::filesystem::path(std::getenv("ZQR4W_BIN_DIR")) / "install-family").string() +
                                  " '" + m_.Dir().string() + "' --kit 0 " + kit;
            for (auto& p : printers) command += " --printer '" + p.name + "' --port " + p.port;
            command += " >/dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
        m_.InstallProgram("VERONE.DLL");
        m_.Start();
        winsim::testing::spool::WaitForSpooler(m_, std::chrono::seconds(30));
        m_.Attach();
        app_.m_settings.driverList = CString(kFamilyDriver) + "\t";
        app_.m_settings.oldDriverList = "Kavro QLM4000\t";
        app_.m_settings.printerBorderline = "1.00";
        g_progressDialogShown = FALSE;
    }
    ~DriverMachine() { m_.Detach(); }

    std::string DriverDir(const char* environment) {
        char directory[MAX_PATH] = {};
        GetDriverDirectory(environment, directory);
        return directory;
    }
    void Write(const std::string& path, const std::string& bytes = "x") {
        auto file = m_.HostPath(path);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    bool Exists(const std::string& path) { return std::filesystem::exists(m_.HostPath(path)); }
    std::set<std::string> Listing(const std::string& folder) {
        std::set<std::string> names;
        std::error_code ec;
        for (auto& entry : std::filesystem::directory_iterator(m_.HostPath(folder), ec))
            names.insert(entry.path().filename().string());
        return names;
    }

    struct DriverSpec {
        std::string name, environment;
        DWORD version = 0;
        std::string driverFile = "DRV.DLL", dataFile = "DATA.DAT", configFile = "UI.DLL";
        std::vector<std::string> dependents;
        std::string monitor;
        std::string hardwareId;
        std::string copyDriverFileFrom;  // a file whose bytes the driver file gets
    };
    // Puts the driver's files into its environment's folder and adds it at level 6.
    void AddDriver(const DriverSpec& s) {
        std::string dir = DriverDir(s.environment.c_str());
        ASSERT_FALSE(dir.empty()) << s.environment;
        std::vector<std::string> files = s.dependents;
        files.insert(files.end(), {s.dataFile, s.configFile});
        // Files that are there already stay as they are: the spooler runs some of them.
        for (auto& f : files)
            if (!Exists(dir + "\\" + f)) Write(dir + "\\" + f);
        if (s.copyDriverFileFrom.empty()) {
            Write(dir + "\\" + s.driverFile);
        } else {
            auto to = m_.HostPath(dir + "\\" + s.driverFile);
            std::filesystem::create_directories(to.parent_path());
            std::filesystem::copy_file(m_.HostPath(s.copyDriverFileFrom), to,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::string dependents;
        for (auto& f : s.dependents) dependents += f + '\0';
        dependents += '\0';
        DRIVER_INFO_6A info{};
        info.cVersion = s.version;
        info.pName = const_cast<LPSTR>(s.name.c_str());
        info.pEnvironment = const_cast<LPSTR>(s.environment.c_str());
        info.pDriverPath = const_cast<LPSTR>(s.driverFile.c_str());
        info.pDataFile = const_cast<LPSTR>(s.dataFile.c_str());
        info.pConfigFile = const_cast<LPSTR>(s.configFile.c_str());
        info.pDependentFiles = dependents.data();
        info.pMonitorName = s.monitor.empty() ? nullptr : const_cast<LPSTR>(s.monitor.c_str());
        info.pDefaultDataType = const_cast<LPSTR>("RAW");
        info.pszHardwareID = s.hardwareId.empty() ? nullptr : const_cast<LPSTR>(s.hardwareId.c_str());
        // Windows 9x knows no level 6.
        ASSERT_TRUE(AddPrinterDriverA(nullptr, s.hardwareId.empty() ? 3 : 6, reinterpret_cast<LPBYTE>(&info)))
            << s.name << " in " << s.environment << ": " << GetLastError();
    }
    // "name/version" of every driver of an environment.
    std::set<std::string> Drivers(const char* environment) {
        std::set<std::string> out;
        DWORD needed = 0, count = 0;
        EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), 3, nullptr, 0, &needed, &count);
        std::vector<BYTE> block(needed + 1);
        if (!EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), 3, block.data(), needed, &needed, &count))
            return out;
        auto* d = reinterpret_cast<DRIVER_INFO_3A*>(block.data());
        for (DWORD i = 0; i < count; ++i) out.insert(std::string(d[i].pName) + "/" + std::to_string(d[i].cVersion));
        return out;
    }
    uint32_t SpoolerPid() {
        for (auto& p : m_.Processes())
            if (p.program.find("spoolsv.exe") != std::string::npos) return p.pid;
        return 0;
    }
    bool MonitorInstalled(const char* name) {
        HKEY key = nullptr;
        bool open = RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                  (std::string("System\\CurrentControlSet\\Control\\Print\\Monitors\\") + name).c_str(),
                                  0, KEY_READ, &key) == ERROR_SUCCESS;
        if (open) RegCloseKey(key);
        return open;
    }

    Machine m_;
    CUninstallerApp app_;
};

bool HasFamilyDriver(const std::set<std::string>& drivers) {
    for (auto& d : drivers)
        if (d.rfind(std::string(kFamilyDriver) + "/", 0) == 0) return true;
    return false;
}

// --------------------------------------------------------------- every environment

TEST(UninstallerFamilyDrivers, OnXpEveryEnvironmentLosesTheFamilyDriverAndTheSharedFolderKeepsTheOthers) {
    DriverMachine x("XP");
    ASSERT_EQ(GetDriverDirectoryKinds(), 2);
    const std::string nt = x.DriverDir("Windows NT x86");
    const std::string verone = x.m_.SystemDirectory() + "\\VERONE.DLL";  // product version 2.10
    // The family driver again, now with a hardware ID, and in three more places.
    x.AddDriver({.name = kFamilyDriver, .environment = "Windows NT x86", .version = 3, .driverFile = "ZQR4WDRV.DRV",
                 .dependents = {"ZQR4WSHR.DLL", "ZQR4WOWN.DLL"}, .monitor = kMonitor,
                 .hardwareId = "USBPRINT\\KavroQLM4820-A"});
    x.AddDriver({.name = kFamilyDriver, .environment = "Windows NT x86", .version = 2, .driverFile = "ZQR4WDV2.DLL",
                 .monitor = kMonitor, .copyDriverFileFrom = verone});
    x.AddDriver({.name = kFamilyDriver, .environment = "Windows 4.0", .version = 0, .driverFile = "ZQR4WDRV.DRV",
                 .monitor = kMonitor});
    x.AddDriver({.name = kFamilyDriver, .environment = "Windows x64", .version = 3, .driverFile = "ZQR4WD64.DLL",
                 .monitor = kMonitor});
    // Another maker's driver of the same hardware ID shares the folder and one file.
    x.AddDriver({.name = "Other Printer", .environment = "Windows NT x86", .version = 3, .driverFile = "OTHER.DLL",
                 .dataFile = "OTHER.DAT", .configFile = "OTHERUI.DLL", .dependents = {"ZQR4WSHR.DLL"},
                 .hardwareId = "USBPRINT\\KavroQLM4820-A"});
    const std::string folder = nt + "\\KavroQLM4820_A";
    for (const char* f : {"ZQR4WDRV.DRV", "ZQR4WOWN.DLL", "ZQR4WSHR.DLL", "OTHER.DLL", "STRAY.TXT"})
        x.Write(folder + "\\" + f);
    ASSERT_EQ(x.Drivers("Windows NT x86").count(std::string(kFamilyDriver) + "/2"), 1u);
    // The run asks for a fresh spooler before its first driver delete.
    x.app_.m_restartSpoolerFirst = TRUE;
    const uint32_t spooler = x.SpoolerPid();

    EXPECT_EQ(DeleteFamilyDrivers(nullptr), 1);
    EXPECT_FALSE(x.app_.m_restartSpoolerFirst);
    EXPECT_NE(x.SpoolerPid(), spooler);
    EXPECT_NE(x.SpoolerPid(), 0u);

    for (const char* env : {"Windows 4.0", "Windows NT x86", "Windows IA64", "Windows x64"})
        EXPECT_FALSE(HasFamilyDriver(x.Drivers(env))) << env;
    EXPECT_EQ(x.Drivers("Windows NT x86").count("Other Printer/3"), 1u);
    // The folder keeps what the other driver lists; the family's own files and the stray go.
    EXPECT_EQ(x.Listing(folder), (std::set<std::string>{"OTHER.DLL", "ZQR4WSHR.DLL"}));
    EXPECT_FALSE(x.Exists(nt + "\\3\\ZQR4WOWN.DLL"));
    EXPECT_TRUE(x.Exists(nt + "\\3\\ZQR4WSHR.DLL"));
    EXPECT_TRUE(x.Exists(nt + "\\3\\OTHER.DLL"));
    // No driver names the monitor any more: it went at the x64 index, its library with it.
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
}

TEST(UninstallerFamilyDrivers, AnOlderVersionTwoDriverAndTheDriversListedAfterItStay) {
    DriverMachine x("XP");
    x.app_.m_settings.printerBorderline = "3.00";  // above the driver file's 2.10
    x.app_.m_settings.driverList = CString(kFamilyDriver) + "\tKavro QLM5000\t";
    const std::string verone = x.m_.SystemDirectory() + "\\VERONE.DLL";
    x.AddDriver({.name = kFamilyDriver, .environment = "Windows NT x86", .version = 2, .driverFile = "ZQR4WDV2.DLL",
                 .copyDriverFileFrom = verone});
    x.AddDriver({.name = "Kavro QLM5000", .environment = "Windows NT x86", .version = 2, .driverFile = "Q5V2.DLL",
                 .copyDriverFileFrom = verone});

    EXPECT_EQ(DeleteFamilyDrivers(nullptr), 1);

    auto left = x.Drivers("Windows NT x86");
    EXPECT_EQ(left, (std::set<std::string>{std::string(kFamilyDriver) + "/2", "Kavro QLM5000/2"}));
}

struct EditionCase {
    const char* edition;
    std::vector<const char*> environments;  // where a family driver is looked for
};

class UninstallerFamilyDriversOlder : public ::testing::TestWithParam<EditionCase> {};

TEST_P(UninstallerFamilyDriversOlder, OnlyTheEditionsOwnEnvironmentsAreVisited) {
    DriverMachine x(GetParam().edition);
    EXPECT_EQ(DeleteFamilyDrivers(nullptr), 1);
    for (const char* env : GetParam().environments) EXPECT_FALSE(HasFamilyDriver(x.Drivers(env))) << env;
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
}

INSTANTIATE_TEST_SUITE_P(Editions, UninstallerFamilyDriversOlder,
                         ::testing::Values(EditionCase{"95", {"Windows 4.0"}},
                                           EditionCase{"NT4", {"Windows 4.0", "Windows NT x86"}}),
                         [](const auto& info) { return std::string("Win") + info.param.edition; });

// ------------------------------------------------------------------- one driver

TEST(UninstallerDriverAllVersions, OnWindows2000TheDriversOwnVersionIsTheLastAndAnIdOfDotsNamesNoFolder) {
    DriverMachine x("2000");
    ASSERT_EQ(GetDriverDirectoryKinds(), 0);
    const std::string nt = x.DriverDir("Windows NT x86");
    x.AddDriver({.name = kFamilyDriver, .environment = "Windows NT x86", .version = 3, .driverFile = "ZQR4WDRV.DRV",
                 .dependents = {"ZQR4WOWN.DLL"}, .monitor = kMonitor, .hardwareId = "USBPRINT\\.."});
    x.Write(nt + "\\KEEP.TXT");
    LPBYTE list = nullptr;
    DWORD position = 0;
    ASSERT_EQ(FindPrinterDriver(kFamilyDriver, 3, &list, &position), 1);
    DRIVER_INFO_3A record = reinterpret_cast<DRIVER_INFO_3A*>(list)[position];

    EXPECT_EQ(DeleteDriverAllVersions(nullptr, &record), 1);
    LocalFree(list);

    EXPECT_FALSE(HasFamilyDriver(x.Drivers("Windows NT x86")));
    EXPECT_FALSE(x.Exists(nt + "\\3\\ZQR4WOWN.DLL"));
    EXPECT_TRUE(x.Exists(nt + "\\KEEP.TXT"));  // the ".." folder was never walked
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
}

TEST(UninstallerDriverAllVersions, OnWindows98TheMonitorAndTheFilesOfNoOtherDriverGo) {
    DriverMachine x("98");
    const std::string system = x.m_.SystemDirectory();
    // A second driver that shares one dependent file and the monitor's library under a monitor
    // of its own.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Monitors\\Other Monitor",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>("ZQR4WLMA.DLL"), 13);
    RegCloseKey(key);
    LPBYTE list = nullptr;
    DWORD position = 0;
    ASSERT_EQ(FindPrinterDriver(kFamilyDriver, 0, &list, &position), 1);
    DRIVER_INFO_3A record = reinterpret_cast<DRIVER_INFO_3A*>(list)[position];
    CString library;
    EXPECT_EQ(GetUnsharedMonitorDll(&record, library), 0);
    EXPECT_STREQ(library, "ZQR4WLMA.DLL");
    x.AddDriver({.name = "Second Printer", .environment = "Windows 4.0", .driverFile = "SECOND.DRV",
                 .dependents = {"ZQR4WPMA.DLL", "ZQR4WLMA.DLL"}, .monitor = "Other Monitor"});
    // The other monitor uses the same library: the family's monitor may go, its library stays.
    EXPECT_EQ(GetUnsharedMonitorDll(&record, library), 0);
    EXPECT_STREQ(library, "");

    EXPECT_EQ(DeleteDriverAllVersions(nullptr, &record), 1);
    LocalFree(list);

    EXPECT_FALSE(HasFamilyDriver(x.Drivers("Windows 4.0")));
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
    EXPECT_TRUE(x.MonitorInstalled("Other Monitor"));
    EXPECT_TRUE(x.Exists(system + "\\ZQR4WLMA.DLL"));
    EXPECT_TRUE(x.Exists(system + "\\ZQR4WPMA.DLL"));  // the second driver lists it
    EXPECT_FALSE(x.Exists(system + "\\ZQR4WDTJ.DAT"));
    EXPECT_FALSE(x.Exists(system + "\\ZQR4WLAA.EXE"));
}

// --------------------------------------------------------------------- monitors

// The moves and deletes NT carries out at its next start.
std::string PendingMoves() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return {};
    char moves[4096] = {};
    DWORD size = sizeof moves;
    LONG read = RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(moves),
                                 &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? std::string(moves, size) : std::string();
}

TEST(UninstallerMonitors, WhetherAMonitorStaysFollowsTheOtherDriversAndAHeldLibraryGoesAtTheNextStart) {
    DriverMachine x("98");
    CString monitor;
    // Only the family's driver names the family's monitor.
    EXPECT_EQ(CheckMonitorW2K(kFamilyDriver, monitor, 0), 0);
    EXPECT_STREQ(monitor, kMonitor);
    EXPECT_EQ(CheckMonitorW2K("No Such Driver", monitor, 0), 1);
    x.AddDriver({.name = "No Monitor", .environment = "Windows 4.0", .driverFile = "NOMON.DRV"});
    EXPECT_EQ(CheckMonitorW2K("No Monitor", monitor, 0), 1);
    x.AddDriver({.name = "Same Monitor", .environment = "Windows 4.0", .driverFile = "SAME.DRV", .monitor = kMonitor});
    EXPECT_EQ(CheckMonitorW2K(kFamilyDriver, monitor, 0), 1);
    LPBYTE list = nullptr;
    DWORD position = 0;
    ASSERT_EQ(FindPrinterDriver(kFamilyDriver, 0, &list, &position), 1);
    CString library;
    EXPECT_EQ(GetUnsharedMonitorDll(reinterpret_cast<DRIVER_INFO_3A*>(list) + position, library), 1);
    EXPECT_STREQ(library, "");
    LocalFree(list);

    // A monitor that is not the maker's is never touched by the table's removal.
    EXPECT_EQ(DeleteMonitorW2K("Other Monitor", 0), 0);
    EXPECT_EQ(DeleteMonitorW2K(nullptr, 0), 0);

    // The spooler holds the family's library while its monitor is loaded; once the drivers
    // that name it are gone the monitor goes and the library is listed in WININIT.INI.
    for (const char* d : {"Same Monitor", kFamilyDriver, "No Monitor"})
        ASSERT_TRUE(DeletePrinterDriverA(nullptr, nullptr, const_cast<LPSTR>(d))) << d;
    const std::string path = x.m_.SystemDirectory() + "\\ZQR4WLMA.DLL";
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeleteLanguageMonitor("ZQR4WLMA.DLL", kMonitor, 0), 0);
    CloseHandle(held);
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
    char shortPath[MAX_PATH] = {};
    GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    char line[MAX_PATH] = {};
    GetPrivateProfileStringA("RENAME", "NUL", "", line, MAX_PATH,
                             (x.m_.WindowsDirectory() + "\\WININIT.INI").c_str());
    EXPECT_STREQ(line, shortPath);
}

TEST(UninstallerMonitors, OnXpAHeldLibraryIsMarkedForDeletionAtRestartInsteadOfInWininit) {
    DriverMachine x("XP");
    ASSERT_TRUE(DeletePrinterDriverA(nullptr, nullptr, const_cast<LPSTR>(kFamilyDriver)));
    const std::string path = x.m_.SystemDirectory() + "\\ZQR4WLMA.DLL";
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeleteMonitorW2K(kMonitor, 0), 0);
    CloseHandle(held);
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
    EXPECT_FALSE(x.Exists(x.m_.WindowsDirectory() + "\\WININIT.INI"));
    EXPECT_NE(PendingMoves().find("ZQR4WLMA.DLL"), std::string::npos);
}

// ----------------------------------------------------------------- colour profiles

void SetText(HKEY root, const std::string& path, const char* name, const std::string& value, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (name)
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                       static_cast<DWORD>(value.size() + (type == REG_SZ ? 1 : 0)));
    RegCloseKey(key);
}

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    bool open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (open) RegCloseKey(key);
    return open;
}

bool ValueExists(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    bool found = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

std::string Text(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
    char value[300] = {};
    DWORD size = sizeof value - 1;
    LONG read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? value : "(none)";
}

std::vector<std::string> Names(const ProfileList& list) {
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) out.emplace_back(list[i]);
    return out;
}

const std::string kPrintersKey = "System\\CurrentControlSet\\Control\\Print\\Printers\\";

// A machine with two family printers; the profile file in the colour folder.
class ProfileMachine : public DriverMachine {
  public:
    explicit ProfileMachine(const char* edition) : DriverMachine(edition, {{"QLM4820 A"}, {"QLM4820 B"}}) {}
    std::string ColourFolder() {
        char folder[MAX_PATH] = {};
        DWORD size = sizeof folder;
        GetColorDirectoryA(nullptr, folder, &size);
        return folder;
    }
    void InstallProfile(const char* name) {
        // An ICC header whose device class is "prtr".
        std::string header(128, '\0');
        header.replace(12, 4, "prtr");
        std::string source = m_.WindowsDirectory() + "\\" + name;
        Write(source, header);
        ASSERT_TRUE(InstallColorProfileA(nullptr, source.c_str()));
    }
};

// A profile that two printers use goes with the last of them. Only NT editions list printers
// at level 4, which the test of other users needs; on Windows 98, where the removals never
// uninstall a profile, the failed listing counts as another user and the profile stays.
struct LastUserCase {
    const char* edition;
    const char* icm;  // the colour registry of the edition (HKEY_LOCAL_MACHINE)
    bool goes;        // the last printer takes the profile with it
};
void PrintTo(const LastUserCase& c, std::ostream* out) {
    *out << c.edition;
}
class UninstallerProfileUsers : public ::testing::TestWithParam<LastUserCase> {};

TEST_P(UninstallerProfileUsers, AProfileGoesWithTheLastPrinterThatUsesItWhereThePrintersCanBeListed) {
    const auto& c = GetParam();
    ProfileMachine x(c.edition);
    const std::string prtr = std::string(c.icm) + "\\prtr", mntr = std::string(c.icm) + "\\mntr";
    x.InstallProfile("KVQLM.ICM");
    for (const char* printer : {"QLM4820 A", "QLM4820 B"})
        ASSERT_TRUE(AssociateColorProfileWithDeviceA(nullptr, "KVQLM.ICM", printer)) << printer;
    const std::string file = x.ColourFolder() + "\\KVQLM.ICM";
    ASSERT_TRUE(x.Exists(file));
    ASSERT_TRUE(ValueExists(prtr, "KVQLM.ICM"));

    ProfileList a;
    ASSERT_EQ(GetPrinterColorProfiles("QLM4820 A", a), 1);
    EXPECT_EQ(Names(a), std::vector<std::string>{"KVQLM.ICM"});
    EXPECT_EQ(IsProfileUnusedByOthers("QLM4820 A", "kvqlm.icm"), 0);
    EXPECT_EQ(DisassociatePrinterProfiles("QLM4820 A", a), 1);
    EXPECT_EQ(UninstallPrinterProfiles("QLM4820 A", a), 1);
    EXPECT_TRUE(x.Exists(file));  // B still uses it
    EXPECT_TRUE(ValueExists(prtr, "KVQLM.ICM"));

    ProfileList b;
    ASSERT_EQ(GetPrinterColorProfiles("QLM4820 B", b), 1);
    EXPECT_EQ(DisassociatePrinterProfiles("QLM4820 B", b), 1);
    EXPECT_EQ(IsProfileUnusedByOthers("QLM4820 B", "KVQLM.ICM"), c.goes ? 1 : 0);
    EXPECT_EQ(UninstallPrinterProfiles("QLM4820 B", b), 1);
    EXPECT_EQ(x.Exists(file), !c.goes);
    EXPECT_EQ(ValueExists(prtr, "KVQLM.ICM"), !c.goes);
    EXPECT_FALSE(ValueExists(mntr, "KVQLM.ICM"));
}

INSTANTIATE_TEST_SUITE_P(Editions, UninstallerProfileUsers,
                         ::testing::Values(LastUserCase{"98", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM", false},
                                           LastUserCase{"2000", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM", true}),
                         [](const auto& info) { return std::string("Win") + info.param.edition; });

TEST(UninstallerProfiles, TheFilesValueIsReadWholeWithoutNamesThatLeaveTheColourFolder) {
    ProfileMachine x("98");
    // No "Files" value: no list.
    SetText(HKEY_LOCAL_MACHINE, kPrintersKey + "QLM4820 A\\CopyFiles\\ICM", nullptr, "");
    ProfileList list;
    EXPECT_EQ(GetPrinterColorProfiles("QLM4820 A", list), 0);
    // A list far longer than 260 bytes, with names that are not plain file names, and a last
    // name without its terminator.
    std::string files;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        std::string name = "KAVRO PROFILE NUMBER " + std::to_string(i) + ".ICM";
        files += name + '\0';
        expected.push_back(name);
    }
    for (const char* bad : {"..\\..\\SYSTEM.INI", "C:\\AUTOEXEC.BAT", "..", "a/b.icm"}) files += std::string(bad) + '\0';
    files += "LAST.ICM";
    expected.push_back("LAST.ICM");
    SetText(HKEY_LOCAL_MACHINE, kPrintersKey + "QLM4820 A\\CopyFiles\\ICM", "Files", files, REG_MULTI_SZ);
    ASSERT_EQ(GetPrinterColorProfiles("QLM4820 A", list), 1);
    EXPECT_EQ(Names(list), expected);
    // A connection whose key under Printers is missing is found under the LanMan servers key.
    SetText(HKEY_LOCAL_MACHINE,
            "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers\\LanMan Print "
            "Services\\Servers\\srv\\Printers\\Color1\\CopyFiles\\ICM",
            "Files", std::string("NET.ICM\0", 8) + '\0', REG_MULTI_SZ);
    ASSERT_EQ(GetPrinterColorProfiles("\\\\srv\\Color1", list), 1);
    EXPECT_EQ(Names(list), std::vector<std::string>{"NET.ICM"});
}

TEST(UninstallerProfiles, OnWindows95TheTaggedValuesCloseUpAndEmptiedKeysGoUpToTheMakersKey) {
    DriverMachine x("95");
    const std::string prtr = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\prtr";
    SetText(HKEY_LOCAL_MACHINE, prtr + "\\Other", "ManufacturerTag", "Other Inc.");
    SetText(HKEY_LOCAL_MACHINE, prtr + "\\Other\\Model", "profile00", "A.ICM");
    const std::string maker = prtr + "\\Kavro";
    SetText(HKEY_LOCAL_MACHINE, maker, "ManufacturerTag", "KAVRO INC.");
    for (auto [name, value] : {std::pair{"profile00", "A.ICM"}, {"profile01", "B.ICM"}, {"profile02", "C.ICC"}})
        SetText(HKEY_LOCAL_MACHINE, maker + "\\Model1", name, value);
    const std::string deep = maker + "\\Model2\\L1\\L2\\L3";
    SetText(HKEY_LOCAL_MACHINE, deep, "profile00", "D.ICM");
    SetText(HKEY_LOCAL_MACHINE, maker + "\\Model2\\L1\\Side", "other", "kept");
    // A key above that holds a profile of its own stays too.
    SetText(HKEY_LOCAL_MACHINE, maker + "\\Model3\\M1\\M2\\M3", "profile00", "F.ICM");
    SetText(HKEY_LOCAL_MACHINE, maker + "\\Model3\\M1", "profile00", "G.ICM");

    // The colour calls are missing on 95: there is nothing to uninstall, and that is success.
    ProfileList list;
    list.Add("A.ICM");
    EXPECT_EQ(UninstallPrinterProfiles("QLM4820 A", list), 1);
    EXPECT_EQ(Text(maker + "\\Model1", "profile00"), "A.ICM");

    EXPECT_EQ(DeleteIcmAssociationValues("C:\\WINDOWS\\SYSTEM\\COLOR\\a.icm"), 1);
    EXPECT_EQ(Text(maker + "\\Model1", "profile00"), "B.ICM");
    EXPECT_EQ(Text(maker + "\\Model1", "profile01"), "C.ICC");
    EXPECT_EQ(Text(maker + "\\Model1", "profile02"), "(none)");
    EXPECT_EQ(Text(prtr + "\\Other\\Model", "profile00"), "A.ICM");  // another maker's

    // Three levels down; the emptied keys go while a key above holds something else.
    EXPECT_EQ(RemoveTaggedIcmProfiles(prtr.c_str(), "D.ICM"), 1);
    EXPECT_FALSE(KeyExists(deep));
    EXPECT_FALSE(KeyExists(maker + "\\Model2\\L1\\L2"));
    EXPECT_TRUE(KeyExists(maker + "\\Model2\\L1\\Side"));
    EXPECT_EQ(RemoveTaggedIcmProfiles(prtr.c_str(), "F.ICM"), 1);
    EXPECT_FALSE(KeyExists(maker + "\\Model3\\M1\\M2"));
    EXPECT_EQ(Text(maker + "\\Model3\\M1", "profile00"), "G.ICM");

    HKEY model = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (maker + "\\Model1").c_str(), 0, KEY_ALL_ACCESS, &model),
              ERROR_SUCCESS);
    EXPECT_EQ(RemoveProfileValue(model, "X.ICM"), 0);
    EXPECT_EQ(RemoveProfileValue(model, "C.ICC"), 1);
    EXPECT_EQ(RemoveProfileValue(model, "B.ICM"), 2);
    RegCloseKey(model);
    // The last value of the maker's only other key: Model1 goes, and with Model2 still there
    // the maker's key stays.
    SetText(HKEY_LOCAL_MACHINE, maker + "\\Model1", "profile00", "E.ICM");
    EXPECT_EQ(RemoveTaggedIcmProfiles(prtr.c_str(), "E.ICM"), 1);
    EXPECT_FALSE(KeyExists(maker + "\\Model1"));
    EXPECT_TRUE(KeyExists(maker));
    EXPECT_EQ(RemoveTaggedIcmProfiles("SOFTWARE\\No\\Such\\Key", "E.ICM"), 0);
}

TEST(UninstallerProfiles, OnVistaTheDevicesProfilesAreListedAndDisassociated) {
    ProfileMachine x("Vista");
    x.InstallProfile("KVQLM.ICM");
    x.InstallProfile("KVPHOTO.ICM");
    for (const char* profile : {"KVQLM.ICM", "KVPHOTO.ICM"})
        ASSERT_TRUE(AssociateColorProfileWithDeviceA(nullptr, profile, "QLM4820 A"));
    ProfileList list;
    ASSERT_EQ(GetPrinterColorProfiles("QLM4820 A", list), 1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"KVQLM.ICM", "KVPHOTO.ICM"}));
    EXPECT_EQ(WcsDisassociatePrinterProfiles("QLM4820 A", list), 1);
    EXPECT_EQ(GetPrinterColorProfiles("QLM4820 A", list), 0);
    EXPECT_EQ(WcsDisassociatePrinterProfiles(nullptr, list), 0);
}

// ------------------------------------------------------------ printers removed in turn

// What the removal of one printer does with this code, in its order: the profiles are read and
// disassociated before the printer goes; the driver goes with the last printer that used it;
// on Windows 2000 and later the profiles no other printer uses are uninstalled at the end.
void RemovePrinterAndItsOwn(const char* printer) {
    ProfileList profiles;
    int listed = GetPrinterColorProfiles(printer, profiles);
    if (listed) {
        if (GetOsKind() == 10)
            WcsDisassociatePrinterProfiles(printer, profiles);
        else
            DisassociatePrinterProfiles(printer, profiles);
    }
    HANDLE h = nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>(printer), &h, &all));
    DWORD needed = 0;
    GetPrinterDriverA(h, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> driver(needed + 1);
    ASSERT_TRUE(GetPrinterDriverA(h, nullptr, 3, driver.data(), needed, &needed));
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    auto* record = reinterpret_cast<DRIVER_INFO_3A*>(driver.data());
    DWORD count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> printers(needed + 1);
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, printers.data(), needed, &needed, &count);
    bool used = false;
    for (DWORD i = 0; i < count; ++i)
        used = used || lstrcmpiA(reinterpret_cast<PRINTER_INFO_2A*>(printers.data())[i].pDriverName, record->pName) == 0;
    if (!used) {
        EXPECT_EQ(DeleteDriverAllVersions(nullptr, record), 1);
    }
    if (listed && (GetOsKind() == 6 || GetOsKind() == 10)) {
        EXPECT_EQ(UninstallPrinterProfiles(printer, profiles), 1);
    }
}

TEST(UninstallerPrinterRemoval, OnWindows98TheDriverMonitorAndFilesGoWithTheLastPrinterAndTheProfileStays) {
    DriverMachine x("98", {{"QLM4820 A"}, {"QLM4820 B"}}, "--profiles yes --second-driver file");
    const std::string system = x.m_.SystemDirectory();
    const std::string profile = system + "\\COLOR\\ZQR4W.ICM";
    const std::string prtr = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\prtr";
    ASSERT_TRUE(x.Exists(profile));
    ASSERT_TRUE(ValueExists(prtr, "ZQR4W.ICM"));

    RemovePrinterAndItsOwn("QLM4820 A");
    EXPECT_TRUE(HasFamilyDriver(x.Drivers("Windows 4.0")));
    EXPECT_TRUE(x.MonitorInstalled(kMonitor));
    EXPECT_TRUE(x.Exists(profile));  // B uses it

    RemovePrinterAndItsOwn("QLM4820 B");
    EXPECT_FALSE(HasFamilyDriver(x.Drivers("Windows 4.0")));
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
    // Windows 9x takes the printers' associations away but uninstalls no profile.
    EXPECT_TRUE(x.Exists(profile));
    EXPECT_TRUE(ValueExists(prtr, "ZQR4W.ICM"));
    EXPECT_FALSE(x.Exists(system + "\\ZQR4WDTJ.DAT"));
    EXPECT_TRUE(x.Exists(system + "\\ZQR4WRES.DLL"));  // the second driver lists it
    // The spooler still holds the monitor's library: it goes at the next start of Windows.
    const std::string library = system + "\\ZQR4WLMA.DLL";
    ASSERT_TRUE(x.Exists(library));
    {
        char shortPath[MAX_PATH] = {};
        GetShortPathNameA(library.c_str(), shortPath, MAX_PATH);
        char line[MAX_PATH] = {};
        GetPrivateProfileStringA("RENAME", "NUL", "", line, MAX_PATH, (x.m_.WindowsDirectory() + "\\WININIT.INI").c_str());
        EXPECT_STREQ(line, shortPath);
        x.m_.Detach();
        x.m_.Stop();
        std::string moves = (std::filesystem::path(std::getenv("ZQR4W_BIN_DIR")) / "winsim").string() +
                            " reboot-moves '" + x.m_.Dir().string() + "' >/dev/null";
        ASSERT_EQ(std::system(moves.c_str()), 0);
        x.m_.Start();
        x.m_.Attach();
        EXPECT_FALSE(x.Exists(library));
    }
}

// The family's colour profile in the machine's colour folder.
std::string FamilyProfilePath() {
    char colour[MAX_PATH] = {};
    DWORD size = sizeof colour;
    GetColorDirectoryA(nullptr, colour, &size);
    return std::string(colour) + "\\ZQR4W.ICM";
}

TEST(UninstallerPrinterRemoval, OnXpTheVersionThreeDriverItsFolderAndTheProfileGoWithTheLastPrinter) {
    DriverMachine x("XP", {{"QLM4820 A"}, {"QLM4820 B"}}, "--profiles yes");
    const std::string nt = x.DriverDir("Windows NT x86");
    const std::string profile = FamilyProfilePath();
    ASSERT_TRUE(x.Exists(profile));
    ASSERT_TRUE(x.Exists(nt + "\\KavroQLM4820_USB\\ZQR4WRES.DLL"));

    RemovePrinterAndItsOwn("QLM4820 A");
    EXPECT_TRUE(HasFamilyDriver(x.Drivers("Windows NT x86")));
    EXPECT_TRUE(x.Exists(profile));

    RemovePrinterAndItsOwn("QLM4820 B");
    EXPECT_FALSE(HasFamilyDriver(x.Drivers("Windows NT x86")));
    EXPECT_FALSE(x.Exists(nt + "\\3\\ZQR4WRES.DLL"));
    EXPECT_FALSE(x.Exists(nt + "\\3\\ZQR4WDRV.DRV"));
    EXPECT_FALSE(x.Exists(nt + "\\KavroQLM4820_USB"));
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
    // The spooler still holds the library: NT deletes it at its next start.
    EXPECT_NE(PendingMoves().find("ZQR4WLMA.DLL"), std::string::npos);
    EXPECT_FALSE(x.Exists(profile));
    EXPECT_FALSE(ValueExists("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\prtr", "ZQR4W.ICM"));
}

// Without a spooler to ask, every in-use question answers "in use", so that nothing goes on a
// failed listing.
TEST(UninstallerInUse, AFailedListingKeepsFilesMonitorsAndProfiles) {
    DriverMachine x("XP", {{"QLM4820 A"}});
    DRIVER_INFO_3A record{};
    record.cVersion = 3;
    record.pName = const_cast<LPSTR>(kFamilyDriver);
    record.pEnvironment = const_cast<LPSTR>("Windows NT x86");
    record.pMonitorName = const_cast<LPSTR>(kMonitor);
    ASSERT_EQ(NetStopService("Spooler"), 1);
    ASSERT_EQ(QueryServiceState("Spooler"), SERVICE_STOPPED);
    CString library;
    CString monitor;
    EXPECT_EQ(IsFileUsedByOtherDriver("ZQR4WDTJ.DAT", kFamilyDriver), 1);
    EXPECT_EQ(IsDependentFileShared("ZQR4WDTJ.DAT", &record), 1);
    EXPECT_EQ(GetUnsharedMonitorDll(&record, library), 1);
    EXPECT_STREQ(library, "");
    EXPECT_EQ(CheckMonitorW2K(kFamilyDriver, monitor, 0), 1);
    EXPECT_EQ(IsProfileUnusedByOthers("QLM4820 B", "ZQR4W.ICM"), 0);
    FileNameList ids;
    EXPECT_EQ(CollectDriverHardwareIds(ids, nullptr), 0);
    EXPECT_EQ(NetStartService("Spooler"), 1);
}

// ------------------------------------------------------------------ file sets

TEST(UninstallerFileSets, OnWindows98DependentFilesOfNoOtherDriverGoAndOnlyForeignHeldFilesCountAsLocked) {
    DriverMachine x("98");
    const std::string system = x.m_.SystemDirectory();
    x.app_.m_names.m_familyLibraries[0] = "ZQR4WLMA.DLL";
    x.Write(system + "\\A.DLL");
    x.Write(system + "\\B.DLL");
    x.Write(system + "\\COLOR\\C.ICC");
    SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\prtr", "C.ICC", "");
    x.AddDriver({.name = "Second Printer", .environment = "Windows 4.0", .driverFile = "SECOND.DRV",
                 .dependents = {"B.DLL", "ZQR4WLMA.DLL"}});

    // The spooler holds the family's library; only a file of another kind counts as locked.
    CDriverFileSet set("Second Printer", 0);
    EXPECT_EQ(set.IsDriverFileSetLocked9x(0), 0);
    HANDLE held = CreateFileA((system + "\\B.DLL").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(set.IsDriverFileSetLocked9x(0), 1);
    CloseHandle(held);

    const char list[] = "A.DLL\0B.DLL\0C:\\WINDOWS\\SYSTEM\\COLOR\\C.ICC\0MISSING.DLL\0";
    EXPECT_EQ(DeleteDependentFiles9x(list), 1);
    EXPECT_FALSE(x.Exists(system + "\\A.DLL"));
    EXPECT_TRUE(x.Exists(system + "\\B.DLL"));  // the second driver lists it
    EXPECT_FALSE(x.Exists(system + "\\COLOR\\C.ICC"));
    EXPECT_FALSE(ValueExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\prtr", "C.ICC"));
    EXPECT_EQ(DeleteDependentFiles9x(nullptr), 0);
}

TEST(UninstallerFileSets, ASnapshotOfVersionThreeCountsOnlyVersionThreeDrivers) {
    DriverMachine x("XP");
    x.AddDriver({.name = "Old Printer", .environment = "Windows NT x86", .version = 2, .driverFile = "OLDP.DLL",
                 .monitor = kMonitor});
    x.AddDriver({.name = "New Printer", .environment = "Windows NT x86", .version = 3, .driverFile = "NEWP.DLL",
                 .dependents = {"SHARED.DLL"}, .monitor = "Other Monitor"});
    x.AddDriver({.name = kFamilyDriver, .environment = "Windows NT x86", .version = 3, .driverFile = "ZQR4WDRV.DRV",
                 .dependents = {"SHARED.DLL", "OWN.DLL"}, .monitor = kMonitor});
    CDriverFileSet set(kFamilyDriver, 3);
    ASSERT_EQ(set.GetDriverCount(), 2);
    EXPECT_STREQ(set.GetDriverName(set.ownIndex), kFamilyDriver);
    EXPECT_THROW(set.GetDriverName(2), std::out_of_range);
    EXPECT_STREQ(set.GetOwnMonitorName(), kMonitor);
    EXPECT_EQ(set.IsMonitorShared(), 0);  // the version-2 driver that names it is not listed
    const std::string nt = x.DriverDir("Windows NT x86");
    EXPECT_EQ(set.IsFileUsedByOthers((nt + "\\3\\SHARED.DLL").c_str()), 1);
    EXPECT_EQ(set.IsFileUsedByOthers((nt + "\\3\\OWN.DLL").c_str()), 0);
    EXPECT_STREQ(set.driverPath, (nt + "\\3\\ZQR4WDRV.DRV").c_str());
    CDriverFileSet none("", 3);
    EXPECT_EQ(none.ownIndex, -1);
    EXPECT_THROW(none.GetOwnMonitorName(), std::out_of_range);
    CDriverFileSet any(kFamilyDriver, -1);
    EXPECT_EQ(any.IsMonitorShared(), 1);
}

}  // namespace

// ------------------------------------------------------------ printer and driver together

bool KeyThere(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}
void CreateKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(UninstallerPrinterAndDriver, OnXpTheLastPrinterTakesTheDriverItsMonitorProfileAndHelpIndexFiles) {
    DriverMachine x("XP", {{"QLM4820 A"}, {"QLM4820 B"}}, "--profiles yes");
    const std::string nt = x.DriverDir("Windows NT x86");
    const std::string profile = FamilyProfilePath();
    // The help viewer's index beside the help file and its full-text file in the help folder.
    const std::string gid = nt + "\\3\\ZQR4W.GID", fts = x.m_.WindowsDirectory() + "\\help\\ZQR4W.FTS";
    x.Write(gid);
    x.Write(fts);
    x.Write(x.m_.WindowsDirectory() + "\\help\\ZQR4W.HLP");  // a stranger's file of the help's name

    EXPECT_EQ(Tool_DeletePrinterAndDriver(nullptr, "QLM4820 A", 0), kRemoved);
    EXPECT_TRUE(HasFamilyDriver(x.Drivers("Windows NT x86")));
    EXPECT_TRUE(x.Exists(gid));
    EXPECT_TRUE(x.Exists(profile));  // B still uses it

    EXPECT_EQ(Tool_DeletePrinterAndDriver(nullptr, "QLM4820 B", 0), kRemoved);
    for (const char* environment : {"Windows NT x86", "Windows 4.0"})
        EXPECT_FALSE(HasFamilyDriver(x.Drivers(environment))) << environment;
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
    EXPECT_FALSE(x.Exists(profile));
    EXPECT_FALSE(x.Exists(gid));
    EXPECT_FALSE(x.Exists(fts));
    EXPECT_TRUE(x.Exists(x.m_.WindowsDirectory() + "\\help\\ZQR4W.HLP"));
    // A printer that is not there is not removed.
    EXPECT_EQ(Tool_DeletePrinterAndDriver(nullptr, "QLM4820 B", 0), kRemoveFailed);
}

// An old driver keeps the printers' keys on Windows 98 and loses its printer-number entry at
// once, even while another printer still uses the driver; a current one loses the keys.
TEST(UninstallerPrinterAndDriver, OnWindows98AnOldDriverLosesItsPrinterNumberEntryWhileItStillHasAPrinter) {
    DriverMachine x("98", {{"QLM4820 A"}, {"QLM4820 B"}}, "--profiles yes");
    // The spooler holds the family's libraries.
    const char* libraries[] = {"ZQR4WLMA.DLL", "ZQR4WEMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPMA.DLL", "ZQR4WPTA.DLL"};
    for (int i = 0; i < 5; ++i) x.app_.m_names.m_familyLibraries[i] = libraries[i];
    UninstallSettings& s = x.app_.m_settings;
    s.keyPrinter = "SOFTWARE\\Kavro\\KV\\Printer\\";
    s.keyPdrvCap2 = "SOFTWARE\\Kavro\\KV\\Cap2";
    s.keyPdrvCap = "SOFTWARE\\Kavro\\KV\\Cap\\";
    auto number = [&] {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, s.keyPdrvCap2, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        const BYTE three = 3;
        RegSetValueExA(key, kFamilyDriver, 0, REG_BINARY, &three, 1);
        RegCloseKey(key);
        CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\KV\\Cap\\Printer3");
    };
    number();
    CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\KV\\Printer\\QLM4820 A\\Settings");
    CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\KV\\Printer\\QLM4820 B");
    CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\KV\\Keep");

    s.oldVersion = "99.0.0.0";
    EXPECT_EQ(Tool_DeletePrinterAndDriver(nullptr, "QLM4820 A", 0), kRemoved);
    EXPECT_TRUE(HasFamilyDriver(x.Drivers("Windows 4.0")));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\KV\\Cap\\Printer3"));
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\KV\\Printer\\QLM4820 A\\Settings"));

    number();
    s.oldVersion = "0.1";
    EXPECT_EQ(Tool_DeletePrinterAndDriver(nullptr, "QLM4820 B", 0), kRemoved);
    EXPECT_FALSE(HasFamilyDriver(x.Drivers("Windows 4.0")));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\KV\\Printer\\QLM4820 B"));
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\KV\\Cap\\Printer3"));  // a current driver keeps it
    EXPECT_FALSE(x.MonitorInstalled(kMonitor));
}

// A connection whose driver is not installed here still goes, with its per-user keys; the
// driver steps have nothing to act on and the removal succeeds.
TEST(UninstallerPrinterAndDriver, AConnectionWithoutItsDriverHereGoesWithItsKeys) {
    winsim::testing::Network net;
    Machine& server = net.Add(MachineOptions{.name = "SERVER", .edition = "98", .time_scale = 20, .start = false});
    winsim::testing::spool::InstallFamily(server, {{.name = "QLM4820 A", .share = "QLMA"}});
    server.Start();
    ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(server, std::chrono::seconds(30)));

    Machine& client = net.Add(MachineOptions{.name = "CLIENT", .edition = "XP", .time_scale = 20, .start = false});
    winsim::testing::spool::InstallFamily(client, {});
    client.Start();
    ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(client, std::chrono::seconds(30)));
    client.Attach();
    DeletePrinterDriverA(nullptr, nullptr, const_cast<LPSTR>(kFamilyDriver));
    CUninstallerApp app;
    app.m_settings.driverList = CString(kFamilyDriver) + "\t";
    app.m_settings.keyPrinter2 = "SOFTWARE\\Kavro\\KV\\Printer2";
    g_progressDialogShown = FALSE;
    const char* connection = "\\\\SERVER\\QLMA";
    ASSERT_TRUE(AddPrinterConnectionA(const_cast<LPSTR>(connection))) << GetLastError();
    CreateKey(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\KV\\Printer2\\SERVER\\QLMA\\Settings");

    EXPECT_EQ(Tool_DeletePrinterAndDriver(nullptr, connection, 0), kRemoved);
    DWORD need = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &need, &count);
    EXPECT_EQ(need, 0u);
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\KV\\Printer2\\SERVER"));
    client.Detach();
}

// ------------------------------------------------------------------- the progress bar

// What the progress dialog's bar and status text were told, in order: "+N" a step to N, "=N"
// the bar set to N, the status text itself when it changed.
std::vector<std::string>* g_barLog = nullptr;
WNDPROC g_barProc = nullptr, g_textProc = nullptr;

LRESULT CALLBACK RecordBar(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    LRESULT result = CallWindowProcA(g_barProc, hwnd, msg, wparam, lparam);
    if (g_barLog && msg == PBM_STEPIT)
        g_barLog->push_back("+" + std::to_string(SendMessageA(hwnd, PBM_GETPOS, 0, 0)));
    if (g_barLog && msg == PBM_SETPOS) g_barLog->push_back("=" + std::to_string(wparam));
    return result;
}

LRESULT CALLBACK RecordText(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (g_barLog && msg == WM_SETTEXT && lparam)
        g_barLog->push_back(winsim::Utf16ToUtf8(winsim::ToUtf16(reinterpret_cast<LPCSTR>(lparam), 932)));
    return CallWindowProcA(g_textProc, hwnd, msg, wparam, lparam);
}

struct BarCase {
    const char* edition;
    const char* kit;
    int environments;  // that hold the driver
};

// Each printer's removal steps the bar as the Delete left it; the last one's driver removal
// sets it to 55, then to 60 and 70 in each environment that holds the driver, and ends at 70.
TEST(UninstallerPrinterAndDriver, TheBarStepsThroughTheRemovalAndTheDriverEnvironments) {
    const BarCase cases[] = {{"98", "", 1}, {"XP", "--environment 'Windows 4.0'", 2}};
    const std::string keys = "レジストリ情報を削除しています...", driver = "プリンタドライバを削除しています...";
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.edition);
        DriverMachine x(c.edition, {{"QLM4820 A"}, {"QLM4820 B"}}, c.kit);
        // The spooler holds the family's libraries.
        const char* libraries[] = {"ZQR4WLMA.DLL", "ZQR4WEMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPMA.DLL", "ZQR4WPTA.DLL"};
        for (int i = 0; i < 5; ++i) x.app_.m_names.m_familyLibraries[i] = libraries[i];
        CCleanupProgressDlg progress;
        ASSERT_TRUE(progress.Create(static_cast<CWnd*>(nullptr)));
        HWND bar = GetDlgItem(progress.m_hWnd, IDC_PROGRESS_BAR), text = GetDlgItem(progress.m_hWnd, IDC_PROGRESS_TEXT);
        g_barProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordBar)));
        g_textProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordText)));
        std::vector<std::string> log;
        g_barLog = &log;
        g_progressDialogShown = TRUE;
        // As the Delete leaves the bar before each of two rows: a step of 1, then 25 and 50.
        progress.SetStep(1);
        progress.SetPos(25);
        log.clear();
        EXPECT_EQ(Tool_DeletePrinterAndDriver(&progress, "QLM4820 A", 0), kRemoved);
        EXPECT_EQ(log, (std::vector<std::string>{"+26", "+27", keys, "+28"}));
        progress.SetPos(50);
        log.clear();
        EXPECT_EQ(Tool_DeletePrinterAndDriver(&progress, "QLM4820 B", 0), kRemoved);
        std::vector<std::string> expected = {"+51", "+52", keys, "+53", driver, "+54", "=55", "+56"};
        for (int i = 0; i < c.environments; ++i) expected.insert(expected.end(), {"=60", "=70"});
        expected.insert(expected.end(), {"=70", driver});
        EXPECT_EQ(log, expected);
        EXPECT_EQ(progress.GetPos(), 70);
        g_barLog = nullptr;
        g_progressDialogShown = FALSE;
        progress.DestroyWindow();
    }
}
