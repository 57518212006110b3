// The automation's menu command on a window that got its menu bar from CreateWindowExA (not
// SetMenu): the command reaches the window as WM_COMMAND, and a greyed item is refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "window_fixture.h"

namespace {

std::vector<UINT> g_commands;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COMMAND) g_commands.push_back(LOWORD(wparam));
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class MenuAutomation : public winsim::testing::WindowFixture {};

TEST_F(MenuAutomation, AMenuGivenAtCreationTakesCommands) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "MenuAutomationWindow";
    ASSERT_TRUE(RegisterClassA(&wc));
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 100, "Pause");
    AppendMenuA(popup, MF_STRING | MF_GRAYED, 101, "Resume");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "Job");
    HWND w = CreateWindowExA(0, "MenuAutomationWindow", "menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                             nullptr, bar, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    winsim::testing::Ui ui(machine_);
    WhilePumping([&] { ui.Menu(Handle(w), "100"); });
    Pump();
    EXPECT_EQ(g_commands, std::vector<UINT>{100});
    EXPECT_THROW(WhilePumping([&] { ui.Menu(Handle(w), "101"); }), std::runtime_error);
    DestroyWindow(w);
}

}  // namespace
