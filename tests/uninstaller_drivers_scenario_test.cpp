// The uninstaller's Delete of the family's two printers, one after the other, on machines with the
// driver's whole kit installed (its colour profile, and a second driver sharing one of its files):
// the first printer takes only its own keys; the last takes the driver, its language monitor and
// library, its files that no other driver lists and, as each edition does it, its colour profile.
#include <gtest/gtest.h>

#include <windows.h>
#include <icm.h>
#include <winsvc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "scenario_support.h"
#include "service_support.h"
#include "uninstaller_delete_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::WaitFor;
using namespace uninst;

constexpr const char* kA = "QLM4820 A";
constexpr const char* kB = "QLM4820 B";
constexpr const char* kProfile = "ZQR4W.ICM";
constexpr const char* kShared = "ZQR4WRES.DLL";  // listed by the second driver too
constexpr const char* kLibrary = "ZQR4WLMA.DLL";
constexpr const char* kMonitorKey = "System\\CurrentControlSet\\Control\\Print\\Monitors\\ZQR4W Monitor";
const std::string kModel = "SOFTWARE\\Kavro\\QLM4820\\Printer\\";

std::unique_ptr<Machine> KitMachine(const char* edition) {
    return DeleteMachine(edition, {"--about-version", "2.10", "--printer", kA, "--printer", kB, "--profiles", "yes",
                                   "--second-driver", "file", "--kit", "0"});
}

// The family driver's record: its dependent files and its version.
struct DriverRecord {
    std::vector<std::string> dependents;
    DWORD version = 0;
    bool found = false;
};
DriverRecord FamilyDriver() {
    DriverRecord r;
    DWORD need = 0, count = 0;
    EnumPrinterDriversA(nullptr, nullptr, 3, nullptr, 0, &need, &count);
    std::vector<BYTE> buffer(need ? need : 1);
    if (!need || !EnumPrinterDriversA(nullptr, nullptr, 3, buffer.data(), need, &need, &count)) return r;
    auto* drivers = reinterpret_cast<DRIVER_INFO_3A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        if (lstrcmpiA(drivers[i].pName, kDriver) != 0) continue;
        r.found = true;
        r.version = drivers[i].cVersion;
        for (LPCSTR f = drivers[i].pDependentFiles; f && *f; f += std::strlen(f) + 1) {
            std::string name = f;
            r.dependents.push_back(name.substr(name.find_last_of('\\') + 1));
        }
    }
    return r;
}

std::string DriverDirectory() {
    char folder[MAX_PATH] = {};
    DWORD needed = 0;
    GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed);
    return folder;
}

std::string ColourDirectory() {
    char folder[MAX_PATH] = {};
    DWORD size = sizeof folder;
    GetColorDirectoryA(nullptr, folder, &size);
    return folder;
}

bool FileThere(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file a running program holds (its image, or a library it has loaded) cannot be opened
// without sharing; the removal leaves such a file where it is.
bool Held(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool HasValue(const std::string& key, const char* name) {
    auto names = ValueNames(HKEY_LOCAL_MACHINE, key);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The spooler's process on the NT editions (0 when none runs).
uint32_t SpoolerPid(const Machine& m) {
    for (const auto& p : m.Processes()) {
        std::string program = p.program.substr(p.program.find_last_of('\\') + 1);
        if (lstrcmpiA(program.c_str(), "SPOOLSV.EXE") == 0) return p.pid;
    }
    return 0;
}

// The printer list of a started uninstaller; its rows once they are the two printers.
struct ListWindow : PrinterList {
    using PrinterList::PrinterList;
    // Selects the printer, clicks Delete and answers the question Yes; true once its row is gone.
    bool Delete(const std::string& printer, const std::vector<std::string>& left, const char* shot = nullptr) {
        ui.Select(dlg, kList, printer);
        if (!WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; })) return false;
        if (shot) ui.Shot(dlg, scenario::BinDir().parent_path() / (std::string(shot) + "_list.png"));
        ui.Click(dlg, kDelete);
        if (!WaitFor([&] { return !ui.MessageBoxes().empty(); })) return false;
        if (shot) ui.Shot(ui.MessageBoxes().front(), scenario::BinDir().parent_path() / (std::string(shot) + "_question.png"));
        Box box = AnswerBox(ui, "Yes");
        EXPECT_EQ(box.text, "プリンタ '" + printer + "' を削除してもよろしいですか?");
        return WaitFor([&] { return RowTexts(ui, dlg) == left; }, std::chrono::seconds(40));
    }
    void Exit(Machine& m) {
        ui.Click(dlg, kExit);
        EXPECT_EQ(m.WaitExit(pid), 0u);
    }
};

// Windows 98: the driver goes with the last printer, its monitor with it, the monitor's library
// at once or at the next start of Windows.
TEST(UninstallerDriversScenario, Windows98RemovesTheDriverMonitorAndFilesWithTheLastPrinter) {
    REQUIRE_BUILT();
    auto machine = KitMachine("98");
    Machine& m = *machine;
    m.Attach();
    const std::string system = m.SystemDirectory(), colour = ColourDirectory();
    const std::string mntr = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\mntr";
    const std::string prtr = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\prtr";
    DriverRecord driver = FamilyDriver();
    ASSERT_TRUE(driver.found);
    ASSERT_NE(std::find(driver.dependents.begin(), driver.dependents.end(), kShared), driver.dependents.end());
    ASSERT_NE(std::find(driver.dependents.begin(), driver.dependents.end(), kProfile), driver.dependents.end());
    ASSERT_TRUE(FileThere(colour + "\\" + kProfile)) << colour;
    ASSERT_TRUE(HasValue(prtr, kProfile));
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (const char* p : {kA, kB}) ASSERT_TRUE(KeyExists(root, kModel + p)) << p;

    ListWindow list(m);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(list.ui, list.dlg) == std::vector<std::string>{kA, kB}; }));
    ASSERT_TRUE(list.Delete(kA, {kB}, "uninst_drivers_98"));
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        EXPECT_FALSE(KeyExists(root, kModel + kA));
        EXPECT_TRUE(KeyExists(root, kModel + kB));
    }
    EXPECT_TRUE(DriverInstalled(kDriver));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kMonitorKey));
    EXPECT_TRUE(FileThere(colour + "\\" + kProfile));
    EXPECT_TRUE(FileThere(system + "\\" + kLibrary));

    ASSERT_TRUE(list.Delete(kB, {}));
    EXPECT_FALSE(DriverInstalled(kDriver));
    EXPECT_TRUE(DriverInstalled("Other Printer"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMonitorKey));
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) EXPECT_FALSE(KeyExists(root, kModel + kB));
    // The monitor's library is gone, or listed for deletion at the next start by its short path.
    const std::string library = system + "\\" + kLibrary;
    bool held = FileThere(library);
    if (held) {
        char shortPath[MAX_PATH] = {};
        ASSERT_NE(GetShortPathNameA(library.c_str(), shortPath, MAX_PATH), 0u);
        char section[4096] = {};
        DWORD n = GetPrivateProfileSectionA("RENAME", section, sizeof section, (m.WindowsDirectory() + "\\WININIT.INI").c_str());
        std::vector<std::string> lines;
        for (const char* at = section; at < section + n && *at; at += std::strlen(at) + 1) lines.push_back(at);
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("NUL=") + shortPath), lines.end());
    }
    // The driver's dependent files go, but the one the second driver lists and those a running
    // program holds (the status manager, the port manager the spooler loaded, the uninstaller
    // itself); the library goes above. The copy of the profile among them takes its colour-registry value only when its
    // name ends as a profile's ("ICC", "PRF"): an ".ICM" file's value stays, and the profile
    // in the colour folder is not the driver's file: Delete on Windows 9x does not uninstall
    // profiles, it only takes them off the printer.
    for (const auto& f : driver.dependents) {
        if (f == kLibrary) continue;
        EXPECT_EQ(FileThere(system + "\\" + f), f == kShared || Held(system + "\\" + f)) << f;
    }
    EXPECT_TRUE(FileThere(colour + "\\" + kProfile));
    EXPECT_TRUE(HasValue(prtr, kProfile));
    EXPECT_FALSE(HasValue(mntr, kProfile));
    list.Exit(m);
    m.Detach();

    if (held) {
        m.Stop();
        std::string moves = scenario::Quote((scenario::BinDir() / "winsim").string()) + " reboot-moves " +
                            scenario::Quote(m.Dir().string()) + " > /dev/null 2>&1";
        // The removal of the family's own registration lists the library as well: the second
        // line finds it gone, which the restart reports and passes over.
        std::system(moves.c_str());
        m.Start();
        EXPECT_FALSE(std::filesystem::exists(m.HostPath(library)));
    }
}

// Windows XP: the per-printer keys are the user's; the version-3 driver, its unused files, its
// monitor (one of the maker's) and its profile go with the last printer, and the spooler is
// started again as a new process.
TEST(UninstallerDriversScenario, WindowsXpRemovesTheDriverMonitorAndProfileWithTheLastPrinter) {
    REQUIRE_BUILT();
    auto machine = KitMachine("XP");
    Machine& m = *machine;
    m.Attach();
    const std::string version3 = DriverDirectory() + "\\3", colour = ColourDirectory();
    const std::string prtr = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\prtr";
    DriverRecord driver = FamilyDriver();
    ASSERT_TRUE(driver.found);
    EXPECT_EQ(driver.version, 3u);
    ASSERT_TRUE(FileThere(colour + "\\" + kProfile)) << colour;
    ASSERT_TRUE(HasValue(prtr, kProfile));
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kMonitorKey));
    for (const char* p : {kA, kB}) {
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kModel + p));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kModel + p));
    }
    const uint32_t spooler = SpoolerPid(m);
    ASSERT_NE(spooler, 0u);

    ListWindow list(m);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(list.ui, list.dlg) == std::vector<std::string>{kA, kB}; }));
    ASSERT_TRUE(list.Delete(kA, {kB}));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kModel + kA));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kModel + kB));
    EXPECT_TRUE(DriverInstalled(kDriver));
    EXPECT_TRUE(FileThere(colour + "\\" + kProfile));

    ASSERT_TRUE(list.Delete(kB, {}));
    EXPECT_FALSE(DriverInstalled(kDriver));
    EXPECT_TRUE(DriverInstalled("Other Printer"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kModel + kB));
    for (const auto& f : driver.dependents) {
        if (f == kLibrary) continue;
        EXPECT_EQ(FileThere(version3 + "\\" + f), f == kShared) << f;
    }
    EXPECT_FALSE(FileThere(version3 + "\\ZQR4WDRV.DRV"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMonitorKey));
    EXPECT_FALSE(FileThere(colour + "\\" + kProfile));
    EXPECT_FALSE(HasValue(prtr, kProfile));
    // The monitor's removal restarts the spooler through net stop and net start.
    ASSERT_TRUE(WaitFor([&] { return scenario::ServiceState("Spooler") == SERVICE_RUNNING; }));
    uint32_t restarted = SpoolerPid(m);
    EXPECT_NE(restarted, 0u);
    EXPECT_NE(restarted, spooler);
    list.Exit(m);
    m.Detach();
}

// Windows Vista keeps the driver; the profiles are taken off the printers, not uninstalled.
TEST(UninstallerDriversScenario, WindowsVistaKeepsTheDriverAndTheInstalledProfile) {
    REQUIRE_BUILT();
    auto machine = KitMachine("Vista");
    Machine& m = *machine;
    m.Attach();
    const std::string colour = ColourDirectory();
    const std::string prtr = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\prtr";
    ASSERT_TRUE(FileThere(colour + "\\" + kProfile)) << colour;
    ListWindow list(m);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(list.ui, list.dlg) == std::vector<std::string>{kA, kB}; }));
    ASSERT_TRUE(list.Delete(kA, {kB}));
    ASSERT_TRUE(list.Delete(kB, {}));
    EXPECT_FALSE(HasPrinter(m, kB));
    EXPECT_TRUE(DriverInstalled(kDriver));
    EXPECT_TRUE(FileThere(colour + "\\" + kProfile));
    EXPECT_TRUE(HasValue(prtr, kProfile));
    list.Exit(m);
    m.Detach();
}

}  // namespace
