// The environment settings, consumables information and network settings dialogs as a person
// uses them, on a Windows 98 computer with the family installed, the real spooler and status
// manager and the simulated printer on LPT1, the status window started as the status manager
// starts it: the printer's state set through its shell, the dialogs opened from the menu, read
// with describe, changed with clicks, selections and typing, and what reached the printer read
// back from its settings and its request list.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "sw_scenario_fixture.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

class EnvNetScenario : public StatusWindowTest {
  protected:
    void SetUp() override {
        if (!StatusWindowProgramsBuilt({"ZQR4WSWA.EXE"}))
            GTEST_SKIP() << "the family's programs are not all built";
        ASSERT_EQ(Boot(), "");
    }

    // The status window, once a status has made the menu item of a dialog available.
    void StartWindow(int menuItem) {
        StatusWindowComputer::StartWindow();
        ASSERT_TRUE(WaitMenuItem(menuItem, true)) << "menu item " << menuItem;
    }
    uint32_t Open(int command, const char* caption) {
        ui_->Menu(window_, std::to_string(command));
        return ui_->WaitWindow("#32770", caption);
    }
    void Closed(uint32_t dialog) {
        EXPECT_TRUE(WaitFor([&] { return !Windows(*m_).Info(dialog).has_value(); }));
    }
    bool Shows(const std::string& line) { return ("\n" + Shell("settings")).find("\n" + line + "\n") != std::string::npos; }
    winsim::ui::UiNode Control(uint32_t dialog, int id) { return ui_->Control(dialog, id); }
};

TEST_F(EnvNetScenario, EnvironmentSettingsAreWrittenOnOkAndThePrinterIsToldTheTime) {
    StartWindow(110);
    // Cancel after changes: nothing is written.
    const DWORD statusSense = Psw("StatusSense"), timeNotify = Psw("TimeNotify");
    uint32_t dialog = Open(110, "環境設定");
    EXPECT_EQ(Control(dialog, 1002).checked, BST_CHECKED);
    EXPECT_EQ(Control(dialog, 1013).checked, BST_CHECKED);
    EXPECT_FALSE(Control(dialog, 1134).enabled);
    ui_->Click(dialog, 1011);
    ui_->Click(dialog, 1134);
    ui_->Click(dialog, IDCANCEL);
    Closed(dialog);
    EXPECT_EQ(Psw("StatusSense"), statusSense);
    EXPECT_EQ(Psw("TimeNotify"), timeNotify);

    dialog = Open(110, "環境設定");
    ui_->Click(dialog, 1001);
    ui_->Click(dialog, 1011);
    ui_->Click(dialog, 1134);
    ui_->Click(dialog, 1007);
    ui_->Click(dialog, 1009);
    EXPECT_TRUE(Control(dialog, 1134).enabled);
    ui_->Shot(dialog, WindowShotFolder() / "environment-settings.png");
    ui_->Click(dialog, IDOK);
    Closed(dialog);
    EXPECT_EQ(Psw("Showing"), 0u);
    EXPECT_EQ(Psw("SoundMessage"), 2u);
    EXPECT_EQ(Psw("StatusSense"), 1u);
    EXPECT_EQ(Psw("AlwaysOnTop"), 1u);
    EXPECT_EQ(Psw("TimeNotify"), 1u);
    EXPECT_TRUE(WaitFor([&] { return Shows("time-notification 1") && Shows("status-sensing 1"); }))
        << Shell("settings");
    auto shown = Windows(*m_).Info(window_);
    ASSERT_TRUE(shown.has_value());
    EXPECT_NE(shown->ex_style & WS_EX_TOPMOST, 0u);
}

TEST_F(EnvNetScenario, ConsumablesShowTheCartridgesAndAFailedReadShowsThemUnknown) {
    Shell("toner black 5");
    Shell("toner cyan 0");
    StartWindow(112);
    uint32_t dialog = Open(112, "消耗品情報");
    EXPECT_EQ(Control(dialog, 1080).text, "交換時期が近づいています");
    EXPECT_EQ(Control(dialog, 1077).text, "交換してください");
    EXPECT_EQ(Control(dialog, 1078).text, "使用できます");
    ui_->Shot(dialog, WindowShotFolder() / "consumables-information.png");
    ui_->Click(dialog, IDOK);
    Closed(dialog);

    Shell("fail 1004");
    ui_->Menu(window_, "112");
    EXPECT_EQ(ui_->Answer("OK", "警告"), "消耗品の残量情報を取得できませんでした。");
    dialog = ui_->WaitWindow("#32770", "消耗品情報");
    for (int id : {1080, 1077, 1078, 1079, 1285, 1284, 1283, 1282, 1289})
        EXPECT_EQ(Control(dialog, id).text, "不明") << id;
    EXPECT_TRUE(Control(dialog, IDOK).enabled);
    ui_->Shot(dialog, WindowShotFolder() / "consumables-unknown.png");
    ui_->Click(dialog, IDOK);
    Closed(dialog);
}

TEST_F(EnvNetScenario, NetworkSettingsNeedThePasswordAndRefuseABadAddress) {
    Shell("set network 192.168.1.20 255.255.255.0 192.168.1.1");
    Shell("password secret");
    StartWindow(149);

    // Automatic with BOOTP: a wrong password keeps the dialog open, the right one writes.
    uint32_t dialog = Open(149, "ネットワーク設定");
    EXPECT_EQ(Control(dialog, 1300).text, "手動設定");
    EXPECT_EQ(Control(dialog, 1304).text, "192.168.1.20");
    ui_->Select(dialog, 1300, "自動検出");
    ui_->Click(dialog, 1302);
    EXPECT_FALSE(Control(dialog, 1304).enabled);
    ui_->Type(dialog, 1313, "wrong");
    EXPECT_NE(Control(dialog, 1313).text, "wrong");  // a person sees no password
    ui_->Shot(dialog, WindowShotFolder() / "network-settings.png");
    Shell("requests clear");
    ui_->Click(dialog, IDOK);
    EXPECT_EQ(ui_->Answer("OK", "警告"), "パスワードが正しくありません。もう一度入力しなおしてください。");
    EXPECT_TRUE(Windows(*m_).Info(dialog).has_value());
    EXPECT_NE(Shell("requests").find("32 "), std::string::npos);
    EXPECT_EQ(Shell("requests").find("wrong"), std::string::npos);
    ui_->Type(dialog, 1313, "secret");
    ui_->Click(dialog, IDOK);
    Closed(dialog);
    EXPECT_TRUE(Shows("BOOTP : ON")) << Shell("settings");
    EXPECT_TRUE(Shows("IP Address : 192.168.1.20")) << Shell("settings");
    EXPECT_TRUE(Shows("Gateway Address : 192.168.1.1")) << Shell("settings");

    // A broadcast address is refused before anything is sent; Cancel writes nothing.
    dialog = Open(149, "ネットワーク設定");
    EXPECT_EQ(Control(dialog, 1300).text, "自動検出");
    ui_->Select(dialog, 1300, "手動設定");
    Shell("requests clear");
    m_->Attach();
    SendMessageA(GetDlgItem(reinterpret_cast<HWND>(static_cast<uintptr_t>(dialog)), 1304), IPM_CLEARADDRESS, 0, 0);
    m_->Detach();
    ui_->Type(dialog, 1304, "10.255.255.255");
    ui_->Click(dialog, IDOK);
    EXPECT_EQ(ui_->Answer("OK", "警告"), "IPアドレスが正しく入力されていません。");
    ui_->Click(dialog, IDCANCEL);
    Closed(dialog);
    EXPECT_EQ(Shell("requests").find("32 "), std::string::npos) << Shell("requests");

    // A failed read: the warning of the operation, and OK stays off.
    Shell("fail 31");
    ui_->Menu(window_, "149");
    EXPECT_EQ(ui_->Answer("OK", "警告"), "プリンタの情報を取得できませんでした。");
    dialog = ui_->WaitWindow("#32770", "ネットワーク設定");
    EXPECT_FALSE(Control(dialog, IDOK).enabled);
    ui_->Shot(dialog, WindowShotFolder() / "network-settings-unread.png");
    ui_->Click(dialog, IDCANCEL);
    Closed(dialog);
    Shell("fail off");
}

}  // namespace
}  // namespace scenario
