// The report view's rows and colours: a small image list taller than the text makes the rows
// that tall (painted, LVM_GETITEMRECT, hit tests), and the background, text and text
// background colours are kept, answered and painted.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "window_fixture.h"
#include "winsim/internal/paint.h"

namespace {

// A report list of three rows is checked from several sides: the rectangles and colours it answers
// to messages, its hit tests, and the pixels of a rendered picture. The row test asks for the
// rectangles first and then uses their edges as the points to hit and to look at, so all three
// must agree. The colour test sets, reads back and renders. The colours differ strongly from one
// another, so a single pixel tells which of them painted it.
constexpr COLORREF kBk = RGB(0x10, 0x80, 0x20);
constexpr COLORREF kTextBk = RGB(0xF0, 0xE0, 0x30);
constexpr COLORREF kText = RGB(0xC0, 0x00, 0xB0);

class ListViewLook : public winsim::testing::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // This registers the list view's window class and has to come before the control is
        // created, or the creation fails.
        InitCommonControls();
        window_ = MakeWindow("ListLookClass", "Lists", {0, 0, 300, 240});
        list_ = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 200, 150, window_,
                                reinterpret_cast<HMENU>(508), nullptr, nullptr);
        ASSERT_NE(list_, nullptr);
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        // The column takes 150 of the list's 200 pixels and leaves a strip without cells on the
        // right, where the colour test looks at x = 180.
        col.cx = 150;
        col.pszText = const_cast<char*>("Name");
        SendMessageA(list_, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
        for (int i = 0; i < 3; ++i) {
            LVITEMA item{};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = const_cast<char*>("WWWWWW");
            SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    RECT ItemRect(int i) {
        // LVM_GETITEMRECT reads the wanted part of the item from the left field and then
        // overwrites it with the answer, so LVIR_BOUNDS goes in first.
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        EXPECT_TRUE(SendMessageA(list_, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    int HitRow(int y) {
        LVHITTESTINFO hit{};
        // The x of 20 lies inside the column, so only y decides which row is hit.
        hit.pt = POINT{20, y};
        return static_cast<int>(SendMessageA(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    }
    // The list's pixel at a client point of it, from a picture of the window.
    COLORREF Pixel(const winsim::gdi::Surface& picture, int x, int y) {
        // The picture begins at the window's outer corner, not at the list's client area. The
        // point therefore goes to screen coordinates first, and the window's own origin is then
        // taken off.
        POINT p{x, y};
        ClientToScreen(list_, &p);
        RECT wr{};
        GetWindowRect(window_, &wr);
        return winsim::gdi::ColorFromPixel(picture.At(p.x - wr.left, p.y - wr.top));
    }
    HWND window_ = nullptr;
    HWND list_ = nullptr;
};

TEST_F(ListViewLook, RowsAreAsTallAsTheSmallImagesWhenTheyAreTaller) {
    const struct {
        // 12 is lower than the plain row of 16 and changes nothing; 17 is only one pixel higher
        // and already sets the row height.
        int image_height;  // 0: no image list
        int row_height;
    } cases[] = {{0, 16}, {12, 16}, {17, 17}, {24, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image_height);
        HIMAGELIST images = c.image_height ? ImageList_Create(16, c.image_height, ILC_COLOR24, 1, 1) : nullptr;
        SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
        RECT first = ItemRect(0), second = ItemRect(1);
        EXPECT_EQ(first.bottom - first.top, c.row_height);
        EXPECT_EQ(second.top, first.bottom);
        // The bottom of a rectangle is exclusive: with rows of 24, row 1 runs from its top to top
        // + 23, and top + 24 belongs to row 2.
        EXPECT_EQ(HitRow(second.top), 1);
        EXPECT_EQ(HitRow(second.bottom - 1), 1);
        EXPECT_EQ(HitRow(second.bottom), 2);
        // The painted rows: the selection's colour covers exactly the second row.
        LVITEMA sel{};
        // The mask names the bits to change, so the same structure with a state of 0 later clears
        // the selection again.
        sel.stateMask = LVIS_SELECTED;
        sel.state = LVIS_SELECTED;
        SendMessageA(list_, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
        std::string error;
        auto picture = winsim::paint::Render(window_, &error);
        ASSERT_TRUE(picture) << error;
        EXPECT_NE(Pixel(*picture, 2, second.top - 1), GetSysColor(COLOR_HIGHLIGHT));
        EXPECT_EQ(Pixel(*picture, 2, second.top), GetSysColor(COLOR_HIGHLIGHT));
        EXPECT_EQ(Pixel(*picture, 2, second.bottom - 1), GetSysColor(COLOR_HIGHLIGHT));
        EXPECT_NE(Pixel(*picture, 2, second.bottom), GetSysColor(COLOR_HIGHLIGHT));
        // The selection is taken back so that the next case does not start with a painted row.
        sel.state = 0;
        SendMessageA(list_, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
        // The list lets go of the images before they are destroyed, so it does not keep a handle
        // to a dead image list.
        SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
        if (images) ImageList_Destroy(images);
    }
}

TEST_F(ListViewLook, ColoursAreKeptAnsweredAndPainted) {
    // Before anything is set, the list answers with the system's window colours.
    EXPECT_EQ(static_cast<COLORREF>(SendMessageA(list_, LVM_GETBKCOLOR, 0, 0)), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(static_cast<COLORREF>(SendMessageA(list_, LVM_GETTEXTCOLOR, 0, 0)), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_TRUE(SendMessageA(list_, LVM_SETBKCOLOR, 0, kBk));
    EXPECT_TRUE(SendMessageA(list_, LVM_SETTEXTBKCOLOR, 0, kTextBk));
    EXPECT_TRUE(SendMessageA(list_, LVM_SETTEXTCOLOR, 0, kText));
    EXPECT_EQ(static_cast<COLORREF>(SendMessageA(list_, LVM_GETBKCOLOR, 0, 0)), kBk);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageA(list_, LVM_GETTEXTBKCOLOR, 0, 0)), kTextBk);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageA(list_, LVM_GETTEXTCOLOR, 0, 0)), kText);
    std::string error;
    auto picture = winsim::paint::Render(window_, &error);
    ASSERT_TRUE(picture) << error;
    RECT last = ItemRect(2);
    EXPECT_EQ(Pixel(*picture, 5, last.bottom + 5), kBk) << "below the rows";
    EXPECT_EQ(Pixel(*picture, 180, last.top + 1), kBk) << "beside the column";
    // At x = 1 the pixel is left of the letters, so it shows the cell's background and not ink.
    EXPECT_EQ(Pixel(*picture, 1, last.top + 1), kTextBk) << "the cell";
    int ink = 0;
    for (int y = last.top; y < last.bottom; ++y)
        for (int x = 0; x < 150; ++x) {
            // The text's smoothed edges mix the magenta ink into the yellow cell.
            COLORREF c = Pixel(*picture, x, y);
            // Each pixel adds 0 or 1. Pure ink (192, 0, 176) counts, as blue and red both exceed
            // green by more than 40; the yellow cell (240, 224, 48) does not. An even mix, about
            // (216, 112, 112), fails on blue, so only strong ink is counted.
            ink += GetBValue(c) > GetGValue(c) + 40 && GetRValue(c) > GetGValue(c) + 40;
        }
    EXPECT_GT(ink, 20) << "the text in its colour";
    // CLR_NONE leaves the background to what is under it.
    SendMessageA(list_, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(CLR_NONE));
    picture = winsim::paint::Render(window_, &error);
    ASSERT_TRUE(picture) << error;
    // This is the pixel that showed the text background above; now the list's own background comes
    // through.
    EXPECT_EQ(Pixel(*picture, 1, last.top + 1), kBk);
}

}  // namespace
