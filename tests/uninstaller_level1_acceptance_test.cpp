// The uninstaller at UninstallLevel "1" run as a person runs it, from its Start-menu folder, on a
// machine where the installer laid the family down with the maker's companion products, the
// launcher's icon is in the notification area and two status windows are open. Both printers
// are deleted one after the other; with the last one everything that came with the driver
// goes, the companions' removers and uninstallers run in their order, and the uninstaller
// itself is left to go at the next start of Windows.
#include <gtest/gtest.h>

#if __has_include("simulated_printer.h")

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "simulated_printer.h"
#include "uninstaller_delete_support.h"

namespace {

using namespace uninst;
using winsim::testing::WaitFor;
using namespace std::chrono_literals;

constexpr const char* kStatusClass = "PSWZQR4WWindowClass";
constexpr const char* kKavro = "C:\\Program Files\\Kavro";
constexpr const char* kUninstallerFolder = "C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM4820";
const char* const kPrinters[] = {"QLM-A", "QLM-B"};
const char* const kPorts[] = {"LPT1:", "LPT2:"};

bool EndsWithNoCase(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<long>(end.size()),
                      [](char a, char b) { return std::toupper(a) == std::toupper(b); });
}

// What the installer wrote to its manifest: the items of one kind, as Windows paths.
std::vector<std::string> ManifestItems(const Machine& m, const std::string& kind) {
    std::vector<std::string> items;
    std::ifstream in(m.Dir() / "install-manifest.txt");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kind + "\t", 0) == 0) items.push_back(line.substr(kind.size() + 1));
    return items;
}

std::string ManifestShortcut(const Machine& m, const std::string& ending) {
    for (const std::string& link : ManifestItems(m, "shortcut"))
        if (EndsWithNoCase(link, ending)) return link;
    return {};
}

// The family driver in each environment the edition's spooler keeps.
bool DriverInAnyEnvironment(const Machine& m) {
    const bool nt = winsim::IsNT(m.Config().edition);
    for (const char* environment : {"Windows 4.0", "Windows NT x86"}) {
        if (!nt && std::string(environment) != "Windows 4.0") continue;
        DWORD need = 0, count = 0;
        EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), 2, nullptr, 0, &need, &count);
        if (!need) continue;
        std::vector<BYTE> block(need);
        if (!EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), 2, block.data(), need, &need, &count)) continue;
        auto* drivers = reinterpret_cast<DRIVER_INFO_2A*>(block.data());
        for (DWORD i = 0; i < count; ++i)
            if (lstrcmpiA(drivers[i].pName, kDriver) == 0) return true;
    }
    return false;
}

bool MonitorInstalled(const char* name) {
    DWORD need = 0, count = 0;
    EnumMonitorsA(nullptr, 1, nullptr, 0, &need, &count);
    if (!need) return false;
    std::vector<BYTE> block(need);
    if (!EnumMonitorsA(nullptr, 1, block.data(), need, &need, &count)) return false;
    auto* monitors = reinterpret_cast<MONITOR_INFO_1A*>(block.data());
    for (DWORD i = 0; i < count; ++i)
        if (lstrcmpiA(monitors[i].pName, name) == 0) return true;
    return false;
}

// The removers' and uninstallers' starts of companions.log, in their order.
std::vector<std::string> CompanionRuns(const Machine& m) {
    std::vector<std::string> runs;
    for (const std::string& line : Lines(Bytes(m, "C:\\COMPANIONS.LOG")))
        for (const char* program : {"AuQbx.exe ", "QBXUNINST.EXE ", "ZvqMERV.EXE ", "MervUninst.EXE "})
            if (line.size() > std::strlen(program) && line.compare(0, std::strlen(program), program) == 0 &&
                line.find(" -") != std::string::npos)
                runs.push_back(line);
    return runs;
}

class LevelOneAcceptance : public ::testing::TestWithParam<Edition> {
  protected:
    void SetUp() override {
        if (!scenario::Built({"ZQR4WUN.EXE", "install-family", "ZQR4WLAA.EXE", "ZQR4WSWA.EXE", "AuQBX.EXE",
                              "zqr4w-printer"}))
            GTEST_SKIP() << "the uninstaller, the family's programs or the companions are not built";
        m_ = std::make_unique<Machine>(MachineOptions{.edition = GetParam().edition, .time_scale = 20, .start = false});
        std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                              scenario::Quote(m_->Dir().string()) + " --kit 1 --companions yes";
        for (int i = 0; i < 2; ++i) command += std::string(" --printer ") + kPrinters[i] + " --port " + kPorts[i];
        command += " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The installer's INI beside the uninstaller, the restore folder's removal switched on.
        const std::string ini = std::string(kUninstallerFolder) + "\\ZQR4WUN.INI";
        std::string text = Bytes(*m_, ini);
        const auto off = text.find("DelRestoreFile=OFF");
        ASSERT_NE(off, std::string::npos) << text;
        WriteFile(*m_, ini, text.replace(off, 18, "DelRestoreFile=ON"));
        m_->Start();
        for (const char* port : kPorts) {
            printers_.push_back(std::make_unique<zqr4w::printer::SimulatedPrinter>(m_->Dir(), port));
            std::string error;
            ASSERT_TRUE(printers_.back()->Start(scenario::BinDir() / "zqr4w-printer", {}, &error)) << error;
        }
        ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(*m_, 30s));
        ui_ = std::make_unique<Ui>(*m_);
    }
    void TearDown() override {
        ui_.reset();
        printers_.clear();
        m_.reset();
    }

    bool Nt() const { return winsim::IsNT(m_->Config().edition); }
    // The printers whose status window is open.
    std::vector<std::string> StatusWindows() const {
        std::vector<std::string> open;
        m_->Attach();
        for (const char* printer : kPrinters)
            if (FindWindowA(kStatusClass, printer)) open.push_back(printer);
        m_->Detach();
        return open;
    }

    std::unique_ptr<Machine> m_;
    std::vector<std::unique_ptr<zqr4w::printer::SimulatedPrinter>> printers_;
    std::unique_ptr<Ui> ui_;
};

TEST_P(LevelOneAcceptance, BothPrintersGoAndWithTheLastTheDriverItsFrontEndsCompanionsAndTheUninstaller) {
    Machine& m = *m_;
    // The help viewer's index beside the driver's help file, and on NT its full-text file in the
    // Windows help folder, as WinHelp leaves them once the help was opened.
    m.Attach();
    std::string help = DriverHelpFile(kPrinters[0]);
    m.Detach();
    if (help.find('\\') == std::string::npos) help = m.SystemDirectory() + "\\" + help;
    ASSERT_TRUE(EndsWithNoCase(help, ".HLP")) << help;
    const std::string gid = help.substr(0, help.size() - 4) + ".GID";
    const std::string fts = m.WindowsDirectory() + "\\help\\ZQR4W.FTS";
    WriteFile(m, help, "help");
    WriteFile(m, gid, "index");
    if (Nt()) WriteFile(m, fts, "full text");

    const std::string startupLink = ManifestShortcut(m, " Launcher.LNK");
    const std::string menuLink = ManifestShortcut(m, "\\Kavro Printer Uninstaller\\Kavro QLM4820 Uninstaller.LNK");
    ASSERT_FALSE(startupLink.empty());
    ASSERT_FALSE(menuLink.empty());
    ASSERT_TRUE(Exists(m, startupLink));

    // The launcher as the Startup shortcut starts it, and a status window for each printer.
    const std::string launcher = Nt() ? m.SystemDirectory() + "\\spool\\drivers\\w32x86\\3\\ZQR4WLAK.EXE"
                                      : m.SystemDirectory() + "\\ZQR4WLAA.EXE";
    uint32_t launcherPid = m.Run("\"" + launcher + "\"");
    ASSERT_TRUE(WaitFor([&] { return ui_->Tray().size() == 1; }, 30s)) << "no icon came";
    for (int i = 0; i < 2; ++i) m.Run(std::string("ZQR4WSWA.EXE =D") + kPrinters[i] + " =P" + kPorts[i] + " =L1");
    ASSERT_TRUE(WaitFor([&] { return StatusWindows().size() == 2; }, 60s));

    uint32_t pid = m.Run(std::string("\"") + kUninstallerFolder + "\\ZQR4WUN.EXE\"");
    uint32_t dlg = ui_->WaitWindow("#32770", "プリンタの削除", 30s);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(*ui_, dlg).size() == 2; }));
    for (const char* printer : kPrinters) {
        SCOPED_TRACE(printer);
        ui_->Select(dlg, kList, printer);
        ASSERT_TRUE(WaitFor([&] { return ui_->Describe(dlg).FindId(kDelete)->enabled; }));
        ui_->Click(dlg, kDelete);
        ASSERT_TRUE(WaitFor([&] { return !ui_->MessageBoxes().empty(); }));
        if (printer == kPrinters[0])
            ui_->Shot(ui_->MessageBoxes().front(),
                      scenario::BinDir().parent_path() / (std::string("uninst_level1_ask_") + GetParam().edition + ".png"));
        EXPECT_EQ(AnswerBox(*ui_, "Yes").text, std::string("プリンタ '") + printer + "' を削除してもよろしいですか?");
        ASSERT_TRUE(WaitFor([&] { return ui_->Describe(dlg).FindId(kExit)->enabled; }, 60s));
        EXPECT_TRUE(ui_->MessageBoxes().empty());
        m.Attach();
        EXPECT_FALSE(HasPrinter(m, printer));
        m.Detach();
        if (printer == kPrinters[0]) {
            // The driver and what came with it stay while the other printer uses it.
            m.Attach();
            EXPECT_TRUE(DriverInAnyEnvironment(m));
            m.Detach();
            EXPECT_TRUE(Exists(m, gid));
            EXPECT_EQ(ui_->Tray().size(), 1u);
            // On 98 the status manager in the spooler closes the window of the printer the
            // spooler no longer has; on XP both stay open.
            if (Nt()) {
                EXPECT_EQ(StatusWindows().size(), 2u);
            } else {
                EXPECT_TRUE(WaitFor([&] { return StatusWindows() == std::vector<std::string>{kPrinters[1]}; }, 30s));
            }
            EXPECT_TRUE(CompanionRuns(m).empty());
        }
    }
    EXPECT_TRUE(RowTexts(*ui_, dlg).empty());

    // The driver, its monitor and the help index files.
    m.Attach();
    EXPECT_FALSE(DriverInAnyEnvironment(m));
    EXPECT_FALSE(MonitorInstalled("ZQR4W Monitor"));
    m.Detach();
    EXPECT_FALSE(Exists(m, gid));
    if (Nt()) {
        EXPECT_FALSE(Exists(m, fts));
    }
    // The launcher: its icon, its process, its key and its Startup shortcut.
    EXPECT_TRUE(WaitFor([&] { return ui_->Tray().empty(); }, 30s));
    EXPECT_TRUE(m.WaitExit(launcherPid, 30s).has_value());
    m.Attach();
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\ZQR4W\\Launcher"));
    m.Detach();
    EXPECT_FALSE(Exists(m, startupLink));
    // Of the two status windows only the first found closed, whichever it was (on 98 the other
    // had gone with its printer).
    const size_t left = Nt() ? 1 : 0;
    EXPECT_TRUE(WaitFor([&] { return StatusWindows().size() == left; }, 30s));
    EXPECT_EQ(StatusWindows().size(), left);
    // The uninstaller's registration, its Start-menu shortcut and its icon.
    m.Attach();
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\PrnUninst"));
    m.Detach();
    EXPECT_FALSE(Exists(m, menuLink));
    EXPECT_FALSE(Exists(m, std::string(kUninstallerFolder) + "\\ZQR4WUN.ICO"));
    // The companions' removers and uninstallers, in their order.
    EXPECT_EQ(CompanionRuns(m), (std::vector<std::string>{"AuQbx.exe -remove", "QBXUNINST.EXE -f -s",
                                                          "ZvqMERV.EXE -remove", "MervUninst.EXE -s"}));
    // The installer's restore folder goes; the maker's folder stays.
    EXPECT_FALSE(Exists(m, std::string(kKavro) + "\\InstRestore"));
    EXPECT_TRUE(Exists(m, kKavro));

    ui_->Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid, 30s), 0u);
    // The uninstaller waits for the next start of Windows.
    const std::string program = std::string(kUninstallerFolder) + "\\ZQR4WUN.EXE";
    const std::string parked = m.WindowsDirectory() + "\\UNINSTAL.tmp";
    if (Nt()) {
        EXPECT_TRUE(Exists(m, parked));
        EXPECT_FALSE(Exists(m, program));
    } else {
        EXPECT_TRUE(Exists(m, program));
        bool listed = false;
        for (const std::string& line : Lines(Bytes(m, m.WindowsDirectory() + "\\WININIT.INI")))
            if (line.rfind("NUL=", 0) == 0 && EndsWithNoCase(line, "\\ZQR4WUN.EXE")) listed = true;
        EXPECT_TRUE(listed) << Bytes(m, m.WindowsDirectory() + "\\WININIT.INI");
    }
    EXPECT_FALSE(Exists(m, std::string(kUninstallerFolder) + "\\ZQR4WUN.INI"));

    ui_.reset();
    printers_.clear();
    m.Reboot();
    EXPECT_FALSE(Exists(m, program));
    EXPECT_FALSE(Exists(m, parked));
}

INSTANTIATE_TEST_SUITE_P(Editions, LevelOneAcceptance, ::testing::Values(Edition{"98"}, Edition{"XP"}),
                         [](const auto& info) { return std::string("Win") + info.param.edition; });

}  // namespace

#endif
