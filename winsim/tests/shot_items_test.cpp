// What a picture of a window lists as drawn: the texts (UTF-8, rectangle, colour, font height
// and weight) and icons (module, resource, size) of each window in the picture's
// co-ordinates, also those drawn on a memory bitmap first and copied on; what a later opaque
// fill covers is gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

// The window procedure here draws plain text, text that is then covered, an icon and two bitmap
// copies at fixed offsets, and the first test looks them up in the item list that ui.Shot fills.
// SetUp has to load g_icon and draw g_pane before it makes the window, since painting reads both
// globals. Expected positions are the client offsets plus frame and caption, so the numbers used
// in painting and in the test must change together. The second test needs no window: it encodes,
// decodes and formats items built by hand.
constexpr int kIconId = 301;  // window_data/window_look.rc
constexpr COLORREF kRed = RGB(0xC0, 0x10, 0x20);
HICON g_icon = nullptr;
HBITMAP g_pane = nullptr;  // a pane drawn before the window paints, copied on in WM_PAINT

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // The charset makes TextOutA read its bytes as Shift-JIS. The height of -12 and the bold
    // weight are expected back unchanged in the item.
    HFONT bold = CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "MS UI Gothic");
    HGDIOBJ old = SelectObject(dc, bold);
    SetTextColor(dc, kRed);
    SetBkMode(dc, TRANSPARENT);
    const char jam[] = "\x8e\x86\x82\xaa\x82\xc2\x82\xdc\x82\xe8\x82\xdc\x82\xb5\x82\xbd";  // 紙がつまりました
    // The count is in bytes without the closing NUL: 16 for these 8 double-byte characters.
    TextOutA(dc, 10, 10, jam, static_cast<int>(sizeof jam - 1));
    TextOutA(dc, 10, 120, "covered", 7);
    // Spans y 115 to 140, so it encloses the text that starts at y 120. It must be filled after
    // that text is drawn.
    RECT cover{0, 115, 150, 140};
    FillRect(dc, &cover, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The font has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bold);
    DrawIconEx(dc, 40, 40, g_icon, 32, 32, 0, nullptr, DI_NORMAL);
    // A pane drawn off screen, then copied on.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 80, 30);
    HGDIOBJ old_bitmap = SelectObject(mem, bitmap);
    RECT all{0, 0, 80, 30};
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOutA(mem, 5, 5, "buffered", 8);
    // Text at (5,5) on the bitmap lands at (105,65) in the client area, which the test expects.
    BitBlt(dc, 100, 60, 80, 30, mem, 0, 0, SRCCOPY);
    // Selecting the pane also frees the first bitmap for deletion, while old_bitmap still holds
    // the DC's original one.
    SelectObject(mem, g_pane);
    BitBlt(dc, 10, 150, 90, 20, mem, 0, 0, SRCCOPY);
    // Releases g_pane, which can be selected into only one DC at a time, so that the next WM_PAINT
    // can use it again.
    SelectObject(mem, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(hwnd, &ps);
    return 0;
}

class ShotItems : public winsim::testing::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        g_icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kIconId));
        ASSERT_NE(g_icon, nullptr);
        // The pane is drawn on once, then drawn over with its new text, before any picture.
        HDC screen = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(screen);
        // Made from the screen DC because a new memory DC holds a monochrome bitmap and would give
        // a monochrome pane.
        g_pane = CreateCompatibleBitmap(screen, 90, 20);
        HGDIOBJ old = SelectObject(mem, g_pane);
        TextOutA(mem, 2, 2, "stale", 5);
        RECT all{0, 0, 90, 20};
        // Covers the whole 90x20 pane, so nothing of the first text is left.
        FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        // Drawn again and again, as a pane is redrawn: the same text at the same place.
        for (int i = 0; i < 3; ++i) TextOutA(mem, 2, 2, "cached pane", 11);
        // The pane must be out of this DC before Proc selects it into its own.
        SelectObject(mem, old);
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
        window_ = MakeWindow("ShotItemsClass", "Items", {30, 30, 350, 270}, Proc);
        label_ = CreateWindowExA(0, "STATIC", "label", WS_CHILD | WS_VISIBLE, 200, 150, 60, 20, window_,
                                 reinterpret_cast<HMENU>(516), nullptr, nullptr);
        ASSERT_NE(label_, nullptr);
    }
    HWND window_ = nullptr;
    HWND label_ = nullptr;
};

TEST_F(ShotItems, APictureListsTheTextsAndIconsEachWindowDrew) {
    winsim::testing::Ui ui(machine_);
    auto file = std::filesystem::temp_directory_path() / ("shot-items-" + std::to_string(GetCurrentProcessId()) + ".png");
    std::vector<winsim::ui::ShotItem> items;
    SIZE size = WhilePumping([&] { return ui.Shot(Handle(window_), file, &items); });
    std::filesystem::remove(file);
    EXPECT_EQ(size.cx, 320);
    // Gives the first item with exactly this text, or null. The pointer stays good only while
    // items is unchanged, and duplicates need the separate count below.
    auto find = [&](const std::string& text) -> const winsim::ui::ShotItem* {
        auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.text == text; });
        return it == items.end() ? nullptr : &*it;
    };
    // The client area starts inside the 4-pixel frame and under the 19-pixel caption.
    constexpr int kLeft = 4, kTop = 23;
    const auto* jam = find("紙がつまりました");
    ASSERT_NE(jam, nullptr);
    EXPECT_EQ(jam->kind, "text");
    EXPECT_EQ(jam->hwnd, Handle(window_));
    EXPECT_EQ(jam->left, kLeft + 10);
    EXPECT_EQ(jam->top, kTop + 10);
    // Only a lower bound, as the exact width depends on the font.
    EXPECT_GT(jam->right, jam->left + 50);
    EXPECT_EQ(jam->color, kRed);
    EXPECT_EQ(jam->font_height, -12);
    EXPECT_EQ(jam->weight, FW_BOLD);

    EXPECT_EQ(find("covered"), nullptr) << "a text under a later opaque fill is not shown";

    const auto* buffered = find("buffered");
    ASSERT_NE(buffered, nullptr) << "a text drawn on a bitmap that was copied on";
    EXPECT_EQ(buffered->left, kLeft + 105);
    EXPECT_EQ(buffered->top, kTop + 65);

    const auto* pane = find("cached pane");
    ASSERT_NE(pane, nullptr) << "a pane drawn before the picture and copied on in WM_PAINT";
    EXPECT_EQ(pane->left, kLeft + 12);
    EXPECT_EQ(pane->top, kTop + 152);
    EXPECT_EQ(find("stale"), nullptr) << "drawn over on the pane before it was copied";
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const auto& i) { return i.text == "cached pane"; }), 1)
        << "the same text drawn again at the same place is listed once";

    const auto* label = find("label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->hwnd, Handle(label_));
    EXPECT_GE(label->left, kLeft + 200);

    auto icon = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.kind == "icon"; });
    ASSERT_NE(icon, items.end());
    char path[MAX_PATH] = {};
    GetModuleFileNameA(GetModuleHandleA(nullptr), path, sizeof path);
    std::string module = path;
    // Keeps the part after the last separator. With no separator, npos + 1 wraps to 0 and the
    // whole string stays.
    EXPECT_EQ(icon->module, module.substr(module.find_last_of("\\/") + 1));
    EXPECT_EQ(icon->resource, std::to_string(kIconId));
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    EXPECT_EQ(icon->left, kLeft + 40);
    EXPECT_EQ(icon->top, kTop + 40);
    EXPECT_EQ(winsim::ui::ShotItemToText(*icon).find("icon 0x"), 0u);
}

TEST(ShotItemFormat, ItemsSurviveTheWireAndBadInputIsRefused) {
    std::vector<winsim::ui::ShotItem> items(2);
    // The tab inside the text must come back as text, although tabs also separate the fields of an
    // encoded line.
    items[0] = {"text", 7, 1, 2, 3, 4, "tab\there", 0x102030, -12, 12, 700, "", "", 0, 0};
    items[1] = {"icon", 8, 5, 6, 37, 38, "", 0, 0, 0, 0, "ZQR4WPMA.DLL", "402", 32, 32};
    auto back = winsim::ui::DecodeShotItems(winsim::ui::EncodeShotItems(items));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, items);
    // A line with too few fields gives no result instead of a partly filled item.
    EXPECT_FALSE(winsim::ui::DecodeShotItems("item\ttext\t1\n"));
    EXPECT_EQ(winsim::ui::ShotItemToText(items[1]), "icon 0x00000008 [5,6,37,38] ZQR4WPMA.DLL 402 32x32");
}

}  // namespace
