// How a static text control paints a text with tabs (a message box's "name :\tvalue" lines):
// the text styles expand each tab to its stop and draw no glyph for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "window_fixture.h"
#include "winsim/internal/gdi.h"

namespace {

class StaticLook : public winsim::testing::WindowFixture {};

TEST_F(StaticLook, ATabOfALeftTextIsExpandedAndNotDrawn) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    HWND top = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 90, nullptr, nullptr, module,
                               nullptr);
    ASSERT_NE(top, nullptr);
    const char* texts[] = {"a\tb", "a", "b"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(CreateWindowExA(0, "STATIC", texts[i], WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 30 * i, 300, 20, top,
                                    nullptr, module, nullptr));
    Pump();

    std::filesystem::path file = machine_.Dir() / "static.png";
    winsim::testing::Ui ui(machine_);
    WhilePumping([&] { return ui.Shot(Handle(top), file); });
    auto surface = winsim::gdi::ReadPng(file);
    ASSERT_TRUE(surface);
    const uint32_t face = surface->At(299, 10) & 0xFFFFFF;
    auto inked = [&](int x, int row) {
        for (int y = 30 * row; y < 30 * row + 20; ++y)
            if ((surface->At(x, y) & 0xFFFFFF) != face) return true;
        return false;
    };
    auto ink = [&](int row) {
        int n = 0;
        for (int y = 30 * row; y < 30 * row + 20; ++y)
            for (int x = 0; x < 300; ++x) n += (surface->At(x, y) & 0xFFFFFF) != face;
        return n;
    };
    // Only the two letters are drawn, and the "b" stands well apart from the "a".
    EXPECT_EQ(ink(0), ink(1) + ink(2));
    int aEnd = 0, bStart = 0;
    for (int x = 0; x < 300; ++x)
        if (inked(x, 1)) aEnd = x;
    for (int x = aEnd + 1; x < 300 && !bStart; ++x)
        if (inked(x, 0)) bStart = x;
    EXPECT_GT(bStart - aEnd, 20);
    DestroyWindow(top);
}

}  // namespace
