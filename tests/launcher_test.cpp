// The status window launcher ZQR4WLAA.EXE on a Windows 98 machine with the family installed,
// the real status manager in the spooler, the status window and the simulated printer, driven
// through the notification area as a person does. PSWSTAND.EXE shows a window of the status
// window's class titled with a printer, closing (GWL_USERDATA 1) when asked; in a build
// without the status window it is installed as ZQR4WSWA.EXE, so the status manager starts it
// with the status window's command line.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ext_monitor_table.h"
#include "hidden_window.h"
#include "launcher_names.h"
#include "other_printers.h"
#include "scenario_support.h"
#include "simulated_printer.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"
#include "winsim/testlib_spool.h"

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace scenario;
using namespace launcher_test;
using namespace std::chrono_literals;

namespace {

const char kTip[] = "Kavro QLM4820";

bool LauncherBuilt() {
    return Built({"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL", "ZQR4WRPA.EXE",
                  "ZQR4WLAA.EXE", "LAABARE.EXE", "PSWSTAND.EXE", "zqr4w-printer", "winsim"});
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<long>(end.size()),
                      [](char a, char b) { return std::toupper(a) == std::toupper(b); });
}

class LauncherScenario : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!LauncherBuilt()) GTEST_SKIP() << "the family's programs are not all built";
        m_ = std::make_unique<Machine>(
            MachineOptions{.edition = "98", .time_scale = 20, .start = false});
        spool::InstallFamily(*m_, {{"カラー1", "LPT1:"}, {"A&B", "LPT2:"}});
        // The status window is the real one when the build has it, else its stand-in under
        // its name; the stand-in also plays a status window that is closing.
        if (!Built({"ZQR4WSWA.EXE"}))
            fs::copy_file(BinDir() / "PSWSTAND.EXE",
                          m_->HostPath(m_->SystemDirectory() + "\\ZQR4WSWA.EXE"),
                          fs::copy_options::overwrite_existing);
        m_->InstallProgram("PSWSTAND.EXE");
        m_->InstallProgram("LAABARE.EXE");
        m_->Start();
        for (const char* port : {"LPT1:", "LPT2:"}) {
            printers_.push_back(
                std::make_unique<zqr4w::printer::SimulatedPrinter>(m_->Dir(), port));
            std::string error;
            ASSERT_TRUE(printers_.back()->Start(BinDir() / "zqr4w-printer", {}, &error)) << error;
        }
        ASSERT_TRUE(spool::WaitForSpooler(*m_, 30s));
        ui_ = std::make_unique<Ui>(*m_);
        windows_ = std::make_unique<Windows>(*m_);
        m_->Attach();
        ASSERT_TRUE(WaitFor([&] { return HiddenWindow() != 0; }, 30s))
            << "the status manager published no hidden window";
        AddOtherDriver("Other Laser", NULL);
        AddOtherDriver("Other Laser 2", "Other Monitor");
        AddOtherPrinter("他社", "Other Laser");
        AddOtherPrinter("監視違い", "Other Laser 2");
    }
    void TearDown() override {
        if (m_) m_->Detach();
        printers_.clear();
        m_.reset();
    }

    uint32_t HiddenWindow() const {
        return static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(ReadPublishedHiddenWindow()));
    }
    DWORD StartedBy(const std::string& printer) const {
        std::string path = std::string(kFamilyKey) + printer + kPswSubKey;
        DWORD value = 0, size = sizeof value;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key)) return 0;
        RegQueryValueExA(key, kPswStartedBy, NULL, NULL, reinterpret_cast<LPBYTE>(&value), &size);
        RegCloseKey(key);
        return value;
    }

    // The running processes of a program, by its file name.
    std::vector<winsim::proto::ProcessEntry> Running(const std::string& program) const {
        std::vector<winsim::proto::ProcessEntry> out;
        for (auto& p : m_->Processes())
            if (EndsWithNoCase(p.program, "\\" + program)) out.push_back(p);
        return out;
    }

    // Starts a launcher and waits for its icon.
    uint32_t StartLauncher(const std::string& program = kLauncherProgram) {
        uint32_t pid = m_->Run(program);
        EXPECT_TRUE(WaitFor([&] { return ui_->Tray().size() == 1; }, 30s)) << "no icon came";
        return pid;
    }

    // Opens the icon's menu with a click and describes it.
    winsim::ui::UiNode OpenMenu(bool right, const std::string& tip = kTip) {
        ui_->TrayClick(tip, right);
        return ui_->Describe(ui_->WaitWindow("#32768"));
    }
    static std::vector<std::string> Texts(const winsim::ui::UiNode& popup) {
        std::vector<std::string> texts;
        for (auto& i : popup.menu) texts.push_back(i.text);
        return texts;
    }

    std::unique_ptr<Machine> m_;
    std::vector<std::unique_ptr<zqr4w::printer::SimulatedPrinter>> printers_;
    std::unique_ptr<Ui> ui_;
    std::unique_ptr<Windows> windows_;
};

TEST_F(LauncherScenario, TheIconsMenusOpenTheFamilysStatusWindowsAndEndTheLauncher) {
    uint32_t pid = StartLauncher();
    auto icons = ui_->Tray();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, kLauncherIconId);
    EXPECT_EQ(icons[0].callback, kLauncherMsgIcon);
    EXPECT_EQ(icons[0].tip, kTip);
    EXPECT_TRUE(icons[0].has_icon);
    EXPECT_EQ(icons[0].pid, pid);
    auto launcher = windows_->Info(icons[0].hwnd);
    ASSERT_TRUE(launcher.has_value());
    EXPECT_EQ(launcher->class_name, kLauncherWindowClass);
    EXPECT_FALSE(launcher->visible) << "the launcher's window is never shown";

    // The family's printers only, "&" doubled in the item's text.
    auto popup = OpenMenu(false);
    ASSERT_EQ(popup.menu.size(), 2u) << ::testing::PrintToString(Texts(popup));
    EXPECT_EQ(popup.menu[0].text, "A&&B");
    EXPECT_EQ(popup.menu[0].id, 8000);
    EXPECT_EQ(popup.menu[1].text, "カラー1");
    EXPECT_EQ(popup.menu[1].id, 8001);
    EXPECT_TRUE(popup.menu[0].enabled && popup.menu[1].enabled);
    ui_->Pick("A&B");

    // The status manager starts the status window for the printer with launch mode 3.
    ASSERT_TRUE(WaitFor([&] { return Running("ZQR4WSWA.EXE").size() == 1; }, 30s));
    std::string line = Running("ZQR4WSWA.EXE")[0].command_line;
    EXPECT_NE(line.find("=DA&B =PLPT2: =L3"), std::string::npos) << line;
    uint32_t status = ui_->WaitWindow(kPswWindowClass, "A&B", 30s);
    EXPECT_EQ(StartedBy("A&B"), 3u);

    // Picked again, the printer's window is brought forward; no second one starts.
    OpenMenu(false);
    ui_->Pick("A&B");
    ASSERT_TRUE(WaitFor([&] { return windows_->Foreground() == status; }, 30s));
    EXPECT_EQ(Running("ZQR4WSWA.EXE").size(), 1u);

    // A status window that is closing makes its printer's item greyed; it cannot be picked.
    m_->Run("PSWSTAND.EXE /closing " + Ansi("カラー1"));
    ui_->WaitWindow(kPswWindowClass, "カラー1");
    popup = OpenMenu(false);
    ASSERT_EQ(popup.menu.size(), 2u);
    EXPECT_TRUE(popup.menu[0].enabled);
    EXPECT_FALSE(popup.menu[1].enabled);
    EXPECT_THROW(ui_->Pick("カラー1"), std::runtime_error);
    ui_->Key(ui_->WaitWindow("#32768"), "Escape");

    // A printer whose driver cannot be read ends the list: the family printer after it is
    // missing.
    AddOtherPrinter("壊れ", "Other Laser");
    AddOtherPrinter("Z", "Kavro QLM4820");
    EXPECT_EQ(Texts(OpenMenu(false)), (std::vector<std::string>{"A&&B", "カラー1", "Z"}));
    ui_->Key(ui_->WaitWindow("#32768"), "Escape");
    spool::FailPrinter(*m_, "壊れ", spool::PrinterCall::Driver, ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_EQ(Texts(OpenMenu(false)), (std::vector<std::string>{"A&&B", "カラー1"}));
    ui_->Key(ui_->WaitWindow("#32768"), "Escape");

    // The right click offers the exit alone; it ends the launcher and takes its icon away.
    popup = OpenMenu(true);
    ASSERT_EQ(popup.menu.size(), 1u);
    EXPECT_EQ(popup.menu[0].text, "アイコンを表示しない");
    EXPECT_EQ(popup.menu[0].id, 9000);
    ui_->Pick("アイコンを表示しない");
    EXPECT_EQ(m_->WaitExit(pid, 30s), std::optional<uint32_t>(0u));
    EXPECT_TRUE(ui_->Tray().empty());
}

TEST_F(LauncherScenario, ASecondStartOnlyPutsTheFirstLaunchersIconBackAndCloseEndsIt) {
    uint32_t first = StartLauncher();
    uint32_t icon = ui_->Tray().at(0).hwnd;
    uint32_t second = m_->Run(kLauncherProgram);
    EXPECT_EQ(m_->WaitExit(second, 30s), std::optional<uint32_t>(0u));
    auto icons = ui_->Tray();
    ASSERT_EQ(icons.size(), 1u) << "the icon was deleted and added again: still one";
    EXPECT_EQ(icons[0].hwnd, icon);
    EXPECT_EQ(icons[0].pid, first);
    EXPECT_TRUE(m_->IsRunning(first));

    // The uninstaller's message ends it, and so does the close command; other system
    // commands do not.
    windows_->Post(icon, kLauncherMsgQuit);
    EXPECT_EQ(m_->WaitExit(first, 30s), std::optional<uint32_t>(0u));
    EXPECT_TRUE(ui_->Tray().empty());
    uint32_t third = StartLauncher();
    icon = ui_->Tray().at(0).hwnd;
    windows_->Send(icon, WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_TRUE(m_->IsRunning(third));
    windows_->Post(icon, WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_EQ(m_->WaitExit(third, 30s), std::optional<uint32_t>(0u));
    EXPECT_TRUE(ui_->Tray().empty());
}

TEST_F(LauncherScenario, ALauncherThatMeetsTheMutexOnlyWhenItCreatesItEndsAsASecondStart) {
    // Two launchers starting together: the second looks for the mutex before the first has
    // made it, and finds it made when it creates its own.
    uint32_t first = StartLauncher();
    uint32_t icon = ui_->Tray().at(0).hwnd;
    std::string fault = Quote((BinDir() / "winsim").string()) + " fault " +
                        Quote(m_->Dir().string()) + " object-open " + Quote(kLauncherMutex) + " 2";
    ASSERT_EQ(std::system(fault.c_str()), 0) << fault;
    uint32_t second = m_->Run(kLauncherProgram);
    EXPECT_EQ(m_->WaitExit(second, 30s), std::optional<uint32_t>(0u));
    auto icons = ui_->Tray();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, icon);
    EXPECT_EQ(Running(kLauncherProgram).size(), 1u);
    EXPECT_TRUE(m_->IsRunning(first));
}

TEST_F(LauncherScenario, TheLauncherStartsTheRemoteStatusServerAgainAndNeedsNoHiddenWindow) {
    ASSERT_TRUE(WaitFor([&] { return Running("ZQR4WRPA.EXE").size() == 1; }, 30s));
    windows_->Post(HiddenWindow(), kSmMsgStopRpcServer);
    ASSERT_TRUE(WaitFor([&] { return Running("ZQR4WRPA.EXE").empty(); }, 30s))
        << "the remote status server did not end";
    uint32_t pid = StartLauncher();
    EXPECT_TRUE(WaitFor([&] { return Running("ZQR4WRPA.EXE").size() == 1; }, 30s))
        << "the launcher's start did not start the remote status server";
    windows_->Post(ui_->Tray().at(0).hwnd, kLauncherMsgQuit);
    ASSERT_TRUE(m_->WaitExit(pid, 30s).has_value());

    // Without the hidden window's value the launcher starts and lists the printers all the
    // same.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_SET_VALUE, &key), 0);
    ASSERT_EQ(RegDeleteValueA(key, kHiddenWindowValue), 0);
    RegCloseKey(key);
    StartLauncher();
    EXPECT_EQ(Texts(OpenMenu(false)), (std::vector<std::string>{"A&&B", "カラー1"}));
}

TEST_F(LauncherScenario, WithoutItsTextsTheLauncherUsesItsEnglishOnes) {
    StartLauncher("LAABARE.EXE");
    EXPECT_EQ(ui_->Tray().at(0).tip, "Printer Status Window");
    EXPECT_TRUE(ui_->Tray().at(0).has_icon);
    auto popup = OpenMenu(true, "Printer Status Window");
    ASSERT_EQ(popup.menu.size(), 1u);
    EXPECT_EQ(popup.menu[0].text, "Exit all Printer Status Window");
}

}  // namespace

#else

TEST(LauncherScenario, NeedsTheSpoolerTestLibrary) {
    GTEST_SKIP() << "winsim's spooler test library is not in this build";
}

#endif
