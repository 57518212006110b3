// How a toolbar paints its buttons' images: an enabled button shows its image as it is, a
// disabled one the image's shape embossed in the shadow and highlight colours, none of its own
// colours left.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "window_fixture.h"
#include "winsim/internal/gdi.h"

namespace {

class ToolbarLook : public winsim::testing::WindowFixture {};

// Gives an enabled and a disabled button the same picture, takes a screenshot of the window and
// counts pixels of given colours inside each button's rectangle.
TEST_F(ToolbarLook, ADisabledButtonsImageIsEmbossed) {
    HWND top = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 60, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(top, nullptr);
    HWND bar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | CCS_NORESIZE, 0, 0, 200, 40, top,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(bar, nullptr);
    // Must come before any bitmap or button is added, as the toolbar learns the caller's TBBUTTON
    // layout from this size.
    SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Two 16 x 15 images: a red square on the button face.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // Made from the screen DC: a new memory DC holds a monochrome bitmap, and a strip made to
    // match it would lose the red.
    HBITMAP strip = CreateCompatibleBitmap(screen, 32, 15);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, strip);
    RECT all{0, 0, 32, 15};
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(mem, &all, face);
    DeleteObject(face);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    for (int k = 0; k < 2; ++k) {
        // FillRect leaves out the right and bottom edges, so each square is 8 x 8 = 64 pixels; the
        // second covers x from 20 to 27.
        RECT square{k * 16 + 4, 3, k * 16 + 12, 11};
        FillRect(mem, &square, red);
    }
    DeleteObject(red);
    // A bitmap can be selected into only one DC at a time, so it is released before the toolbar
    // gets it.
    SelectObject(mem, old);
    DeleteDC(mem);
    // With a null instance, the second field is a bitmap handle and not a resource id.
    TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(strip)};
    SendMessageA(bar, TB_ADDBITMAP, 2, reinterpret_cast<LPARAM>(&add));
    TBBUTTON buttons[2] = {};
    buttons[0].iBitmap = 0;
    buttons[0].idCommand = 100;
    buttons[0].fsState = TBSTATE_ENABLED;
    buttons[1].iBitmap = 1;
    buttons[1].idCommand = 101;
    buttons[1].fsState = 0;
    SendMessageA(bar, TB_ADDBUTTONS, 2, reinterpret_cast<LPARAM>(buttons));
    Pump();

    std::filesystem::path file = machine_.Dir() / "toolbar.png";
    winsim::testing::Ui ui(machine_);
    WhilePumping([&] { return ui.Shot(Handle(top), file); });
    auto surface = winsim::gdi::ReadPng(file);
    ASSERT_TRUE(surface);
    auto count = [&](int index, uint32_t colour) {
        RECT r{};
        // The rectangle is in the bar's client coordinates. They serve as picture coordinates
        // because the bar sits at 0, 0 of a borderless window.
        SendMessageA(bar, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += (surface->At(x, y) & 0xFFFFFF) == colour;
        return n;
    };
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // COLORREF keeps red in the lowest byte, while the picture's pixels have it in the highest of
    // three, so the channels are reordered.
    uint32_t shadowRgb = (GetRValue(shadow) << 16) | (GetGValue(shadow) << 8) | GetBValue(shadow);
    EXPECT_EQ(count(0, 0xFF0000), 64);
    EXPECT_EQ(count(1, 0xFF0000), 0);
    EXPECT_GE(count(1, shadowRgb), 64);
    DestroyWindow(top);
    // Deleted only after the window, and the toolbar with it, is destroyed, since the toolbar was
    // given the handle itself.
    DeleteObject(strip);
}

}  // namespace
