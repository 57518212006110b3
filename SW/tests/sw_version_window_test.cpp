// The version dialog of the real status window: Help > Version (command 173) on a simulated
// machine with the family installed, over the stand-in status manager of programs/. The dialog
// shows the model and the version text, stands centred over the window inside the work area,
// gives its help and closes with the window going on.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "status_manager_names.h"
#include "sw.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"
#include "sw_window_machine.h"

namespace {

namespace fs = std::filesystem;
namespace spool = winsim::testing::spool;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

using sw_test::kPrinter;

class SwVersionDialogTest : public sw_test::WindowMachineTest {
  protected:

    // Starts the window at a place of the screen and waits for it.
    uint32_t StartWindow() {
        machine_->Run("\"C:\\SWTEST\\ZQR4WSWA.EXE\" =DKavro =PLPT1: =L1", SW_SHOWNORMAL);
        hwnd_ = windows_->WaitVisible(kPswWindowClass, kPrinter).hwnd;
        return hwnd_;
    }
    HWND Main() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd_)); }
    RECT RectOf(uint32_t hwnd) const {
        RECT r{};
        GetWindowRect(reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd)), &r);
        return r;
    }
    uint32_t OpenVersion() const {
        ui_->Menu(hwnd_, "173");
        return ui_->WaitWindow("#32770", "バージョン情報");
    }
    std::vector<std::string> Help() const {
        std::vector<std::string> out;
        for (const auto& r : ui_->Recorded("help")) out.push_back(r.details);
        return out;
    }

    uint32_t hwnd_ = 0;
};

TEST_F(SwVersionDialogTest, HelpVersionShowsTheModelAndTheVersionCentredOverTheWindow) {
    // The family configuration file of the driver directory gives the version text.
    char directory[MAX_PATH] = "";
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryA(NULL, NULL, 1, reinterpret_cast<LPBYTE>(directory),
                                           sizeof directory, &needed));
    {
        std::ofstream file(machine_->HostPath(std::string(directory) + "\\" + kFamilyConfigFile));
        file << "[VersionInfo]\r\nAboutDLGVersion=1.23\r\n";
    }
    char version[64] = "";
    ASSERT_TRUE(AboutVersionIn(directory, version, sizeof version));
    ASSERT_STREQ(version, "1.23");
    ASSERT_NE(StartWindow(), 0u);
    uint32_t dialog = OpenVersion();
    ASSERT_NE(dialog, 0u);
    auto node = ui_->Describe(dialog);
    ASSERT_NE(node.FindId(IDC_SW_VERSION_MODEL), nullptr);
    EXPECT_EQ(node.FindId(IDC_SW_VERSION_MODEL)->text, "Kavro QLM4820");
    EXPECT_EQ(node.FindId(IDC_SW_VERSION_TEXT)->text, version);
    RECT main = RectOf(hwnd_), d = RectOf(dialog);
    EXPECT_NEAR((d.left + d.right) / 2, (main.left + main.right) / 2, 1);
    EXPECT_NEAR((d.top + d.bottom) / 2, (main.top + main.bottom) / 2, 1);
    ui_->Shot(dialog, machine_->Dir() / "version.png");
    if (const char* keep = std::getenv("SW_SHOT_DIR"))
        fs::copy_file(machine_->Dir() / "version.png", fs::path(keep) / "version.png",
                      fs::copy_options::overwrite_existing);

    // F1 on OK: popup help 3001; a right click on OK: the dialog's list.
    size_t before = Help().size();
    ui_->Key(dialog, "F1");
    ASSERT_TRUE(WaitFor([&] { return Help().size() > before; }));
    EXPECT_NE(Help().back().find("command=0x8 data=0xBB9"), std::string::npos) << Help().back();
    ui_->Click(dialog, IDOK, "right");
    ASSERT_TRUE(WaitFor([&] { return Help().size() > before + 1; }));
    EXPECT_NE(Help().back().find("command=0xA"), std::string::npos) << Help().back();
    EXPECT_NE(Help().back().find(" ids=1:3001*"), std::string::npos) << Help().back();

    // OK closes it; the window goes on.
    ui_->Click(dialog, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !windows_->Info(dialog).has_value(); }));
    EXPECT_TRUE(windows_->Info(hwnd_).has_value());
}

TEST_F(SwVersionDialogTest, AtTheScreensEdgeTheDialogStaysInsideTheWorkArea) {
    ASSERT_NE(StartWindow(), 0u);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // Most of the window beyond the bottom right corner.
    SetWindowPos(Main(), NULL, work.right - 60, work.bottom - 40, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    uint32_t dialog = OpenVersion();
    ASSERT_NE(dialog, 0u);
    RECT d = RectOf(dialog);
    EXPECT_EQ(d.right, work.right);
    EXPECT_EQ(d.bottom, work.bottom);
    EXPECT_GE(d.left, work.left);
    EXPECT_GE(d.top, work.top);
    ui_->Key(dialog, "Enter");
    EXPECT_TRUE(WaitFor([&] { return !windows_->Info(dialog).has_value(); }));
    EXPECT_TRUE(windows_->Info(hwnd_).has_value());
}

}  // namespace
