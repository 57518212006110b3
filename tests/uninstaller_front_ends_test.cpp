// The uninstaller's removal of the family's front ends on a Windows 98 machine with the family
// installed, the real status manager in the spooler, the launcher with its icon and two status
// windows: the test's process plays the uninstaller once the last driver has gone.
#include <gtest/gtest.h>

#if __has_include("simulated_printer.h")

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "simulated_printer.h"
#include "uninst.h"
#include "un_companions.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib_spool.h"

namespace {

using namespace winsim::testing;
using namespace std::chrono_literals;

constexpr const char* kStatusClass = "PSWZQR4WWindowClass";
constexpr const char* kLauncherClass = "ZQR4Wlaunch_notifyicon";

// Compares only the last end.size() characters, ignoring case. The size test comes first because a
// shorter text would put the start of the range before text.begin().
bool EndsWithNoCase(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<long>(end.size()),
                      [](char a, char b) { return std::toupper(a) == std::toupper(b); });
}

// SetUp builds the machine and its two printers; Running and StatusWindows then look at the
// machine from outside, so a test can wait for what other processes do in their own time.
class FrontEndRemoval : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!scenario::Built({"ZQR4WLAA.EXE", "ZQR4WSWA.EXE", "ZQR4WPMA.DLL", "ZQR4WSMA.DLL", "zqr4w-printer"}))
            GTEST_SKIP() << "the family's programs are not all built";
        // The machine is created stopped so that the family and its two printers are in place
        // before Windows and its spooler first start.
        m_ = std::make_unique<Machine>(MachineOptions{.edition = "98", .time_scale = 20, .start = false});
        spool::InstallFamily(*m_, {{"QLM A", "LPT1:"}, {"QLM B", "LPT2:"}});
        m_->Start();
        for (const char* port : {"LPT1:", "LPT2:"}) {
            printers_.push_back(std::make_unique<zqr4w::printer::SimulatedPrinter>(m_->Dir(), port));
            std::string error;
            ASSERT_TRUE(printers_.back()->Start(scenario::BinDir() / "zqr4w-printer", {}, &error)) << error;
        }
        // The status windows opened later belong to the spooler's printers, so nothing goes on
        // until the spooler answers.
        ASSERT_TRUE(spool::WaitForSpooler(*m_, 30s));
        ui_ = std::make_unique<Ui>(*m_);
    }
    // The Ui and the simulated printers were built on the machine, so they go before it. This also
    // runs after a skipped SetUp, where the pointers are still null and reset does nothing.
    void TearDown() override {
        ui_.reset();
        printers_.clear();
        m_.reset();
    }
    bool Running(const std::string& program) const {
        // The leading backslash makes the whole file name match: "\ZQR4WLAA.EXE" fits a path
        // ending in that name but not one ending in "XZQR4WLAA.EXE".
        for (auto& p : m_->Processes())
            if (EndsWithNoCase(p.program, "\\" + program)) return true;
        return false;
    }
    // Looks for a window of the status class titled with each printer's name, so the result is 0
    // to 2. It attaches and detaches by itself, which is why the test detaches before waiting on
    // it.
    size_t StatusWindows() const {
        m_->Attach();
        size_t n = 0;
        for (const char* printer : {"QLM A", "QLM B"})
            if (FindWindowA(kStatusClass, printer)) ++n;
        m_->Detach();
        return n;
    }

    std::unique_ptr<Machine> m_;
    std::vector<std::unique_ptr<zqr4w::printer::SimulatedPrinter>> printers_;
    std::unique_ptr<Ui> ui_;
};

TEST_F(FrontEndRemoval, TheLauncherItsKeyAndStartupShortcutGoAndOneStatusWindowCloses) {
    Machine& m = *m_;
    m.Run("ZQR4WLAA.EXE");
    // Without this wait, the empty tray checked at the end could also mean a launcher that never
    // showed its icon.
    ASSERT_TRUE(WaitFor([&] { return ui_->Tray().size() == 1; }, 30s)) << "no icon came";
    m.Run("ZQR4WSWA.EXE =DQLM A =PLPT1: =L1");
    m.Run("ZQR4WSWA.EXE =DQLM B =PLPT2: =L1");
    ASSERT_TRUE(WaitFor([&] { return StatusWindows() == 2; }, 60s));

    // What the installer leaves: the launcher's key and its shortcut in all users' Startup
    // folder, beside another program's shortcut.
    const std::string launcher = m.SystemDirectory() + "\\ZQR4WLAA.EXE";
    m.Attach();
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\ZQR4W\\Launcher", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value counts its terminating null, hence the + 1.
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(launcher.c_str()),
                   static_cast<DWORD>(launcher.size() + 1));
    RegCloseKey(key);
    const std::string startup = GetCommonStartupFolder();
    CoInitialize(nullptr);
    for (auto [link, target] : {std::pair{startup + "\\Kavro QLM4820 Launcher.LNK", launcher},
                                std::pair{startup + "\\Other.LNK", m.SystemDirectory() + "\\CALC.EXE"}}) {
        IShellLinkA* shell_link = nullptr;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                               reinterpret_cast<void**>(&shell_link))));
        shell_link->SetPath(target.c_str());
        // The link is filled in through IShellLinkA but saved through IPersistFile. Both are
        // references to one object, so each is released.
        IPersistFile* file = nullptr;
        shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        // IPersistFile takes a wide path. The length of -1 converts the terminating null too.
        WCHAR wide[MAX_PATH] = {};
        MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
        EXPECT_TRUE(SUCCEEDED(file->Save(wide, TRUE)));
        file->Release();
        shell_link->Release();
    }
    CoUninitialize();

    {
        // RemoveLauncher takes no arguments, so the names it works with are set on the application
        // object first, and that object must live until the call returns.
        CUninstallerApp app;
        app.m_names.m_prefix = "ZQR4W";
        app.m_names.m_familyKey = "SOFTWARE\\Kavro\\ZQR4W";
        app.m_names.m_statusWindowClass = kStatusClass;
        app.m_names.m_launcherWindowClass = kLauncherClass;
        EXPECT_EQ(RemoveLauncher(), 1);
    }
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\ZQR4W\\Launcher", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(GetFileAttributesA((startup + "\\Kavro QLM4820 Launcher.LNK").c_str()), INVALID_FILE_ATTRIBUTES);
    // The other program's shortcut shows that the removal picks out the launcher's link and
    // doesn't empty the Startup folder.
    EXPECT_NE(GetFileAttributesA((startup + "\\Other.LNK").c_str()), INVALID_FILE_ATTRIBUTES);
    m.Detach();

    // The icon and the process belong to the launcher, which ends in its own time, so both are
    // polled for.
    EXPECT_TRUE(WaitFor([&] { return ui_->Tray().empty() && !Running("ZQR4WLAA.EXE"); }, 30s));
    // Of the two status windows only the first found closes.
    EXPECT_TRUE(WaitFor([&] { return StatusWindows() == 1; }, 30s));
    // The wait ends the first time the count is 1; this second reading fails if the other window
    // has closed as well.
    EXPECT_EQ(StatusWindows(), 1u);
}

}  // namespace

#endif
