// Window icons: WM_SETICON and WM_GETICON as DefWindowProcA keeps them, the caption showing
// the small icon, and the automation naming the module and resource an icon came from.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "window_fixture.h"
#include "winsim/internal/paint.h"

namespace {

// Gives a window icons by message and by class, then checks them three ways: by asking the window
// back, by the automation's description, and by the pixels of the rendered caption. A last test
// draws the system's message box icons straight into a bitmap and needs none of the window's
// state. The fixture supplies an untitled window and two icons loaded from one resource, so both
// must be described by the same module and number. Descriptions go through Describe, which pumps
// this thread's queue while another thread asks.
constexpr int kIconId = 301;  // window_data/window_look.rc

std::string ModuleName(HMODULE module) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, sizeof path);
    std::string full = path;
    // With no separator, find_last_of gives npos and adding 1 wraps to 0, so the whole string is
    // kept. For "C:\a\b.exe" the last separator is at 4 and substr(5) gives "b.exe".
    return full.substr(full.find_last_of("\\/") + 1);
}

class WindowIcon : public winsim::testing::WindowFixture {
  protected:
    // The base SetUp attaches the machine, so it runs before a window or icon is made. A failed
    // ASSERT here keeps the test body from running with null icons.
    void SetUp() override {
        WindowFixture::SetUp();
        // No title: the caption's left end shows only the icon.
        window_ = MakeWindow("IconTestClass", "", {10, 10, 250, 130});
        icon_ = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kIconId));
        ASSERT_NE(icon_, nullptr);
        // Asked for at 16 by 16, the size the caption test compares pixel by pixel; LoadIconA
        // above takes the system's default icon size instead.
        small_ = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kIconId), IMAGE_ICON, 16, 16, 0));
        ASSERT_NE(small_, nullptr);
    }
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    HICON small_ = nullptr;
};

TEST_F(WindowIcon, SetIconKeepsEachKindAndReturnsThePreviousOne) {
    auto set = [&](WPARAM which, HICON icon) {
        return reinterpret_cast<HICON>(SendMessageA(window_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon)));
    };
    auto get = [&](WPARAM which) { return reinterpret_cast<HICON>(SendMessageA(window_, WM_GETICON, which, 0)); };
    EXPECT_EQ(get(ICON_BIG), nullptr);
    EXPECT_EQ(get(ICON_SMALL2), nullptr);
    EXPECT_EQ(set(ICON_BIG, icon_), nullptr);
    EXPECT_EQ(get(ICON_BIG), icon_);
    EXPECT_EQ(get(ICON_SMALL), nullptr);
    EXPECT_EQ(get(ICON_SMALL2), icon_) << "without a small icon the big one stands in";
    EXPECT_EQ(set(ICON_SMALL, small_), nullptr);
    EXPECT_EQ(get(ICON_SMALL2), small_);
    // Puts the same handle in both slots, so clearing the big one next must leave the small one in
    // place.
    EXPECT_EQ(set(ICON_BIG, small_), icon_);
    EXPECT_EQ(set(ICON_BIG, nullptr), small_);
    EXPECT_EQ(get(ICON_BIG), nullptr);
    EXPECT_EQ(get(ICON_SMALL), small_);
}

TEST_F(WindowIcon, TheAutomationNamesTheModuleAndResourceOfEachIcon) {
    SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    auto node = Describe(window_);
    std::string want = ModuleName(GetModuleHandleA(nullptr)) + " " + std::to_string(kIconId);
    EXPECT_EQ(node.Prop("icon"), want);
    // The big icon does not stand in here as it does for ICON_SMALL2: the property tells of the
    // small slot alone.
    EXPECT_EQ(node.Prop("smallicon"), "");
    SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_));
    EXPECT_EQ(Describe(window_).Prop("smallicon"), want);
    // An icon made from bitmaps has no resource to name.
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = CreateBitmap(16, 16, 1, 1, nullptr);
    info.hbmColor = CreateBitmap(16, 16, 1, 32, nullptr);
    HICON made = CreateIconIndirect(&info);
    SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made));
    EXPECT_EQ(Describe(window_).Prop("icon"), "made");
    EXPECT_EQ(Describe(window_).Prop("classicon"), "");
    // Changes the class, not the window. MakeWindow registers the class with a null icon, which is
    // why "classicon" was empty just before.
    SetClassLongPtrA(window_, GCL_HICON, reinterpret_cast<LONG_PTR>(icon_));
    EXPECT_EQ(Describe(window_).Prop("classicon"), want) << "the class's icon, which WM_GETICON does not give";
}

TEST_F(WindowIcon, TheCaptionShowsTheSmallIconAtItsLeft) {
    std::string error;
    // The plain picture has to be taken before WM_SETICON, as it is both the background for the
    // expected icon and the measure of change.
    auto plain = winsim::paint::Render(window_, &error);
    ASSERT_TRUE(plain) << error;
    SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_));
    auto with_icon = winsim::paint::Render(window_, &error);
    ASSERT_TRUE(with_icon) << error;
    // The thick frame's 4 pixels, then the caption bar of 18 rows: the icon sits 2 pixels
    // into it, centred. Drawn on the plain caption's pixels it must give the same picture.
    constexpr int kX = 6, kY = 5, kSize = 16;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kSize;
    // A negative height makes the rows run from the top down, so px[y * kSize + x] matches At(kX +
    // x, kY + y).
    bi.bmiHeader.biHeight = -kSize;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) px[y * kSize + x] = plain->At(kX + x, kY + y);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, dib);
    DrawIconEx(mem, 0, 0, small_, kSize, kSize, 0, nullptr, DI_NORMAL);
    // GDI may batch its drawing; the flush finishes it before the bits are read directly through
    // px.
    GdiFlush();
    int differ_from_plain = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // The top byte is no part of the colour in a 32-bit DIB, so it is masked off on both
            // sides.
            uint32_t want = px[y * kSize + x] & 0xFFFFFF;
            ASSERT_EQ(with_icon->At(kX + x, kY + y) & 0xFFFFFF, want);
            // Without this count the comparison would also pass if neither the caption nor
            // DrawIconEx had drawn anything.
            differ_from_plain += want != (plain->At(kX + x, kY + y) & 0xFFFFFF);
        }
    EXPECT_GT(differ_from_plain, 0) << "the icon shows";
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
}

}  // namespace

namespace {

// The message box icons of the system are pictures a person tells apart: drawn on white, each
// keeps the white around its shape and shows its colour inside.
TEST_F(WindowIcon, TheSystemsMessageBoxIconsAreDrawn) {
    struct Case {
        LPCSTR name;
        POINT inside;
        COLORREF fill;
        POINT sign;
        COLORREF signColour;
    } cases[] = {
        {IDI_HAND, {8, 16}, RGB(255, 0, 0), {16, 16}, RGB(255, 255, 255)},
        {IDI_QUESTION, {8, 16}, RGB(255, 255, 255), {13, 7}, RGB(0, 0, 255)},
        {IDI_EXCLAMATION, {10, 26}, RGB(255, 255, 0), {16, 12}, RGB(0, 0, 0)},
        {IDI_ASTERISK, {8, 16}, RGB(255, 255, 255), {13, 11}, RGB(0, 0, 255)},
    };
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and one
    // compatible with it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (const auto& c : cases) {
        RECT all = {0, 0, 32, 32};
        // White again for each case, or the previous icon would show through the transparent parts
        // of the next.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        HICON icon = LoadIconA(nullptr, c.name);
        ASSERT_NE(icon, nullptr);
        ASSERT_TRUE(DrawIcon(dc, 0, 0, icon));
        // The names are small integers in pointer form, so they are printed as numbers; streamed
        // as strings they would be read as addresses.
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255)) << reinterpret_cast<uintptr_t>(c.name);
        EXPECT_EQ(GetPixel(dc, c.inside.x, c.inside.y), c.fill) << reinterpret_cast<uintptr_t>(c.name);
        // For the question mark and the asterisk the fill is white like the background, so the
        // blue sign is what proves that something was drawn.
        EXPECT_EQ(GetPixel(dc, c.sign.x, c.sign.y), c.signColour) << reinterpret_cast<uintptr_t>(c.name);
    }
    // The bitmap must leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

}  // namespace
