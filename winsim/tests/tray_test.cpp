// A notification-area program whose only window is hidden and never shown (TRAYPROBE.EXE),
// driven through the automation as `winsim tray` does: its popup menu opens on the icon's
// click, lies on the screen, describes its items as stored, refuses a greyed pick and paints
// them; the program's window longs are read from this process; an icon deleted and added
// again stays one icon, and an icon whose window is destroyed without NIM_DELETE is dropped.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

class TrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_ = std::make_unique<Machine>(MachineOptions{.edition = "98", .codepage = 932});
        m_->InstallProgram("TRAYPROBE.EXE");
        pid_ = m_->Run("TRAYPROBE.EXE");
        ui_ = std::make_unique<Ui>(*m_);
        windows_ = std::make_unique<Windows>(*m_);
        ASSERT_TRUE(WaitFor([&] { return ui_->Tray().size() == 1; }));
        hwnd_ = ui_->Tray()[0].hwnd;
    }
    void TearDown() override {
        if (m_ && pid_) m_->Kill(pid_);
    }

    std::unique_ptr<Machine> m_;
    std::unique_ptr<Ui> ui_;
    std::unique_ptr<Windows> windows_;
    uint32_t pid_ = 0;
    uint32_t hwnd_ = 0;
};

TEST_F(TrayTest, TheHiddenWindowsMenuOpensOnTheScreenAndTakesOnlyItsEnabledItems) {
    EXPECT_FALSE(windows_->Info(hwnd_)->visible);
    ui_->TrayClick("トレイ", false);
    uint32_t popup = ui_->WaitWindow("#32768");
    auto node = ui_->Describe(popup);
    ASSERT_EQ(node.menu.size(), 6u);
    EXPECT_EQ(node.menu[0].text, "A&&B") << "the text as stored";
    EXPECT_EQ(node.menu[0].id, 100);
    EXPECT_TRUE(node.menu[0].enabled);
    EXPECT_EQ(node.menu[1].id, 101);
    EXPECT_FALSE(node.menu[1].enabled);
    EXPECT_TRUE(node.menu[2].separator);
    EXPECT_TRUE(node.menu[4].checked);
    EXPECT_TRUE(node.menu[5].popup);

    // The click comes with the mouse over the icon in the taskbar: the menu's bottom-right
    // corner is there, and the menu is as wide as its longest item.
    auto info = windows_->Info(popup);
    ASSERT_TRUE(info.has_value());
    m_->Attach();
    int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    m_->Detach();
    EXPECT_GT(info->x + info->cx, screen_w - 40);
    EXPECT_LE(info->x + info->cx, screen_w);
    EXPECT_GT(info->y + info->cy, work.bottom) << "in the taskbar";
    EXPECT_LE(info->y + info->cy, screen_h);
    EXPECT_GT(info->cx, 200) << "the long item fits";

    // Its picture is the popup, painted by the menu itself.
    auto png = m_->Dir() / "popup.png";
    SIZE size = ui_->Shot(popup, png);
    EXPECT_EQ(size.cx, info->cx);
    EXPECT_EQ(size.cy, info->cy);

    EXPECT_THROW(ui_->Pick("使えない"), std::runtime_error);
    ui_->Pick("A&B");
    m_->Attach();
    EXPECT_TRUE(WaitFor([&] {
        return GetWindowLongA(reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd_)),
                              GWL_USERDATA) == 100;
    })) << "the command came as WM_COMMAND; its GWL_USERDATA is read from another process";
    m_->Detach();
    EXPECT_TRUE(WaitFor([&] { return !windows_->Find("#32768").has_value(); }));
}

TEST_F(TrayTest, AMenuThatWouldLeaveTheScreenIsKeptOnIt) {
    // The icon's message without the mouse over the icon: the program's cursor is still at the
    // screen's top-left corner, and the menu it aligns there by its bottom-right corner is
    // moved onto the screen.
    windows_->Post(hwnd_, WM_APP + 1, 7, WM_LBUTTONDOWN);
    uint32_t popup = ui_->WaitWindow("#32768");
    auto info = windows_->Info(popup);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->x, 0);
    EXPECT_EQ(info->y, 0);
}

TEST_F(TrayTest, AnIconDeletedAndAddedAgainIsOneAndOneWhoseWindowIsGoneIsDropped) {
    windows_->Post(hwnd_, WM_APP + 2);
    // The program handles posted messages in order: a second one answers after the first.
    windows_->Send(hwnd_, WM_NULL);
    auto icons = ui_->Tray();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, hwnd_);
    EXPECT_EQ(icons[0].id, 7u);

    windows_->Post(hwnd_, WM_APP + 3);
    EXPECT_TRUE(WaitFor([&] { return !windows_->Info(hwnd_).has_value(); }));
    EXPECT_TRUE(ui_->Tray().empty()) << "the taskbar drops the icon of a destroyed window";
    EXPECT_TRUE(m_->IsRunning(pid_));
}

}  // namespace
