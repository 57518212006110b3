// How a group box paints: its frame and label, never its inside, so the controls it surrounds
// (made after it, so below it in the order of siblings) are seen through it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "window_fixture.h"
#include "winsim/internal/gdi.h"

namespace {

class GroupBoxLook : public winsim::testing::WindowFixture {};

TEST_F(GroupBoxLook, TheControlsInsideAGroupBoxAreSeen) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    HWND top = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 220, 120, nullptr,
                               nullptr, module, nullptr);
    ASSERT_NE(top, nullptr);
    HWND group = CreateWindowExA(0, "BUTTON", "Group", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10,
                                 200, 100, top, nullptr, module, nullptr);
    HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 30,
                                40, 120, 30, top, nullptr, module, nullptr);
    ASSERT_TRUE(group && edit);
    Pump();

    std::filesystem::path file = machine_.Dir() / "groupbox.png";
    winsim::testing::Ui ui(machine_);
    WhilePumping([&] { return ui.Shot(Handle(top), file); });
    auto surface = winsim::gdi::ReadPng(file);
    ASSERT_TRUE(surface);
    COLORREF white = GetSysColor(COLOR_WINDOW);
    uint32_t whiteRgb = (GetRValue(white) << 16) | (GetGValue(white) << 8) | GetBValue(white);
    // The middle of the edit field is its window colour, not the group box's face.
    int field = 0;
    for (int y = 48; y < 62; ++y)
        for (int x = 40; x < 140; ++x) field += (surface->At(x, y) & 0xFFFFFF) == whiteRgb;
    EXPECT_EQ(field, 14 * 100);
    DestroyWindow(top);
}

}  // namespace
