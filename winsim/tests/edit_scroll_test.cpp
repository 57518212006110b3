// Scroll bars of windows and the multi-line EDIT: WS_VSCROLL takes its width from the client
// area and paints its arrows and thumb; a multi-line field without ES_AUTOHSCROLL wraps at its
// width (between double-byte characters too) and scrolls by WM_VSCROLL and EM_LINESCROLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_fixture.h"
#include "winsim/internal/paint.h"

namespace {

// Checks how scroll bars take room from a window and show its position, and how list boxes and
// multi-line edits break and scroll their content. Each test adds controls to a fresh parent
// window, sends them messages on its own thread and reads the outcome back through messages,
// scroll information, a rendered picture or the described tree. Two of the edit tests first make a
// throwaway field to measure the font, then size the real one from it, so the expected lines
// follow from the font and not from fixed pixels.
class EditScroll : public winsim::testing::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The first test creates its children from this class by name, so the name here and there
        // must stay the same.
        window_ = MakeWindow("ScrollTestClass", "Scroll", {0, 0, 400, 300}, DefWindowProcA,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    }
    // The 16 added pixels make up for the scroll bar: Edit(100, 60) makes a window 116 wide. A
    // field without WS_VSCROLL has them as extra room for text.
    HWND Edit(int client_width, int height, DWORD style = ES_MULTILINE | ES_READONLY | WS_VSCROLL) {
        return CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | style, 10, 10, client_width + 16, height, window_,
                               reinterpret_cast<HMENU>(502), nullptr, nullptr);
    }
    static int Width(HWND edit, const std::string& text) {
        HDC dc = GetDC(edit);
        // A fresh device context has the system font selected, so the measure would be wrong
        // without this. It holds only for a field that lays out its text in the same stock font.
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SIZE size{};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
        ReleaseDC(edit, dc);
        return size.cx;
    }
    static std::vector<std::string> LinesOf(HWND edit) {
        std::vector<std::string> out;
        int count = static_cast<int>(SendMessageA(edit, EM_GETLINECOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // EM_GETLINE takes the room it may use from the first word of the buffer, 255 here,
            // and adds no closing zero. The returned count therefore sets the length of the line.
            char buffer[256] = {};
            *reinterpret_cast<WORD*>(buffer) = sizeof buffer - 1;
            auto n = SendMessageA(edit, EM_GETLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
            out.emplace_back(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    HWND window_ = nullptr;
};

TEST_F(EditScroll, AVerticalScrollBarTakesItsWidthAndShowsWhereThePageIs) {
    HWND plain = CreateWindowExA(0, "ScrollTestClass", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 150, window_, nullptr,
                                 nullptr, nullptr);
    // Without a border the client area equals the window, so the whole difference in width between
    // the two children is the bar.
    HWND scrolled = CreateWindowExA(0, "ScrollTestClass", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 150, 200, 100,
                                    window_, nullptr, nullptr, nullptr);
    RECT a{}, b{};
    GetClientRect(plain, &a);
    GetClientRect(scrolled, &b);
    EXPECT_EQ(a.right, 200);
    EXPECT_EQ(b.right, 200 - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(b.bottom, 100);
    // Positions 0 to 99 with 10 in view. SetScrollInfo returns the position it ended on, not a
    // success flag.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    EXPECT_EQ(SetScrollInfo(scrolled, SB_VERT, &si, TRUE), 0);
    si.nPos = 500;
    // The highest position is 99 - 10 + 1 = 90, at which the last ten are in view.
    EXPECT_EQ(SetScrollInfo(scrolled, SB_VERT, &si, TRUE), 90) << "the position stops at the range less the page";
    EXPECT_EQ(GetScrollPos(scrolled, SB_VERT), 90);
    // A window without a bar has no scroll information to give.
    EXPECT_FALSE(GetScrollInfo(plain, SB_VERT, &si));

    // The bar's column in the picture: an up arrow at its top, the thumb at the bottom
    // (position 90 of 0..99 with a page of 10), the track's colour above it.
    auto column = [&](int pos) {
        SetScrollPos(scrolled, SB_VERT, pos, TRUE);
        std::string error;
        auto picture = winsim::paint::Render(window_, &error);
        EXPECT_TRUE(picture) << error;
        // The client area ends where the bar begins, so 8 pixels further is about the middle of
        // the bar. ClientToScreen only shifts the point and does not mind that it lies outside the
        // client area.
        POINT origin{b.right + 8, 0};
        ClientToScreen(scrolled, &origin);
        RECT wr{};
        GetWindowRect(window_, &wr);
        std::vector<COLORREF> out;
        for (int y = 0; y < 100; ++y)
            out.push_back(winsim::gdi::ColorFromPixel(picture->At(origin.x - wr.left, origin.y - wr.top + y)));
        return out;
    };
    auto at_end = column(90);
    // Indexes are rows from the top of the bar, which is 100 high. The arrows take both ends and
    // the thumb moves between them: at position 90 it rests on the lower arrow, so row 80 meets it
    // and row 30 is bare track.
    EXPECT_EQ(at_end[7], GetSysColor(COLOR_BTNTEXT)) << "the up arrow's tip";
    EXPECT_EQ(at_end[30], GetSysColor(COLOR_SCROLLBAR)) << "the track above the thumb";
    EXPECT_EQ(at_end[80], GetSysColor(COLOR_BTNFACE)) << "the thumb";
    // The same picture turned over: the thumb has moved up to row 20 and row 70 is bare.
    auto at_top = column(0);
    EXPECT_EQ(at_top[20], GetSysColor(COLOR_BTNFACE)) << "the thumb under the arrow";
    EXPECT_EQ(at_top[70], GetSysColor(COLOR_SCROLLBAR));
}

TEST_F(EditScroll, AListBoxsScrollBarComesWithItemsBeyondItsHeight) {
    // The height is that of four items of 16 pixels, so a fifth item is the first not to fit.
    auto make = [&](DWORD extra) {
        return CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | extra, 0, 0, 120, 16 * 4,
                               window_, nullptr, nullptr, nullptr);
    };
    HWND list = make(0);
    auto width = [](HWND h) {
        RECT rc{};
        GetClientRect(h, &rc);
        return rc.right;
    };
    // The list sets and clears the style bit itself, so the bit tells whether the bar is there at
    // the moment.
    auto scrolls = [](HWND h) { return (GetWindowLongA(h, GWL_STYLE) & WS_VSCROLL) != 0; };
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    EXPECT_FALSE(scrolls(list)) << "everything in view: no bar";
    EXPECT_EQ(width(list), 120);
    // Two and six make eight items. The range then ends at 7, the index of the last one, with a
    // page of 4.
    for (int i = 0; i < 6; ++i) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("more"));
    EXPECT_TRUE(scrolls(list));
    EXPECT_EQ(width(list), 120 - GetSystemMetrics(SM_CXVSCROLL));
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    EXPECT_EQ(si.nMax, 7);
    EXPECT_EQ(si.nPage, 4u);
    // One line down puts item 1 at the top; the page down then stops at 4, because 8 - 4 is the
    // last top that still fills the view.
    SendMessageA(list, WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessageA(list, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 4) << "the last page";
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 4);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    EXPECT_FALSE(scrolls(list));

    HWND kept = make(LBS_DISABLENOSCROLL);
    SendMessageA(kept, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    EXPECT_TRUE(scrolls(kept)) << "LBS_DISABLENOSCROLL keeps the bar, disabled";
}

TEST_F(EditScroll, AMultiLineFieldWrapsAtItsWidthAfterSpacesAndBetweenJapaneseCharacters) {
    HWND probe = Edit(100, 60);
    // Exactly as wide as the two words without the space after them, so the space can only hang
    // over the edge.
    int width = Width(probe, "alpha beta");
    DestroyWindow(probe);
    HWND edit = Edit(width + 2, 60);  // the text wraps at the client width less its margins
    SetWindowTextA(edit, "alpha beta gamma\r\n\r\nlongerthanthewholewidthoftheeditfield");
    auto lines = LinesOf(edit);
    // Two lines from the first paragraph, the empty one, and at least two pieces of the long word.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "alpha beta ") << "the space hangs, the next word goes down";
    EXPECT_EQ(lines[1], "gamma");
    EXPECT_EQ(lines[2], "");
    // A word wider than the field breaks where it no longer fits.
    std::string rest;
    for (size_t i = 3; i < lines.size(); ++i) {
        EXPECT_LE(Width(edit, lines[i]), width);
        // Joined again, the pieces must give the word back, so a break may neither lose nor add a
        // character.
        rest += lines[i];
    }
    EXPECT_EQ(rest, "longerthanthewholewidthoftheeditfield");

    // Japanese text breaks between any two characters and never inside one.
    std::string kana;
    for (int i = 0; i < 30; ++i) kana += "\x82\xa0";  // "あ" in code page 932
    // The single-byte "x" moves every Japanese character to an odd offset, so a break at an even
    // count of bytes would split one.
    SetWindowTextA(edit, ("x" + kana).c_str());
    lines = LinesOf(edit);
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(Width(edit, lines[i]), width);
        // The last line is left out, since it holds what remains and may be short. For the others
        // one more character must be too wide, which rules out breaks that come too early.
        if (i + 1 < lines.size()) {
            EXPECT_GT(Width(edit, lines[i] + "\x82\xa0"), width) << "the line is full";
        }
        if (i > 0) {
            EXPECT_EQ(lines[i].substr(0, 2), "\x82\xa0") << "each line starts with a whole character";
        }
        joined += lines[i];
    }
    EXPECT_EQ(joined, "x" + kana);
    EXPECT_EQ(lines[0][0], 'x') << "a break before a double-byte character keeps the single-byte one";

    // With ES_AUTOHSCROLL the lines are the text's own.
    HWND wide = Edit(width + 2, 60, ES_MULTILINE | ES_AUTOHSCROLL);
    SetWindowTextA(wide, "alpha beta gamma\r\nnext");
    // The first line is wider than the field and still stays whole.
    EXPECT_EQ(LinesOf(wide), (std::vector<std::string>{"alpha beta gamma", "next"}));
}

TEST_F(EditScroll, TheFieldScrollsByLinesAndPagesAndTellsItsFirstVisibleLine) {
    HWND probe = Edit(100, 60);
    HDC dc = GetDC(probe);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    ReleaseDC(probe, dc);
    DestroyWindow(probe);
    // The one spare pixel is too little for a fifth line, so the page stays at 4.
    HWND edit = Edit(200, static_cast<int>(tm.tmHeight) * 4 + 1);  // four lines in view
    std::string text;
    // The last line gets no line break; with one, the field would count an empty eleventh line.
    for (int i = 0; i < 10; ++i) text += "line " + std::to_string(i) + (i < 9 ? "\r\n" : "");
    SetWindowTextA(edit, text.c_str());
    ASSERT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 10);
    auto first = [&] { return static_cast<int>(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0)); };
    EXPECT_EQ(first(), 0);
    // Each step starts where the one before it ended, so the order matters. Ten lines with four in
    // view make 6 the last top line: the page down from 3 would reach 7 and stops there, and -9
    // from 1 stops at 0.
    const struct {
        const char* what;
        UINT msg;
        WPARAM wparam;
        LPARAM lparam;
        int expected;
    } steps[] = {
        {"two lines down", EM_LINESCROLL, 0, 2, 2},
        {"a line down", WM_VSCROLL, SB_LINEDOWN, 0, 3},
        {"a page down stops at the last page", WM_VSCROLL, SB_PAGEDOWN, 0, 6},
        {"past the end", EM_LINESCROLL, 0, 50, 6},
        {"a line up", WM_VSCROLL, SB_LINEUP, 0, 5},
        {"the thumb", WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 1), 0, 1},
        {"before the start", EM_LINESCROLL, 0, -9, 0},
        {"the bottom", WM_VSCROLL, SB_BOTTOM, 0, 6},
        {"the top", WM_VSCROLL, SB_TOP, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        SendMessageA(edit, s.msg, s.wparam, s.lparam);
        EXPECT_EQ(first(), s.expected);
        // Read anew after every step, because the bar has to follow the text whichever message
        // moved it.
        SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &si));
        EXPECT_EQ(si.nPos, s.expected);
        EXPECT_EQ(si.nMax, 9);
        EXPECT_EQ(si.nPage, 4u);
    }
    SendMessageA(edit, EM_LINESCROLL, 0, 3);
    auto tree = Describe(window_);
    const auto* node = tree.FindId(502);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Prop("firstline"), "3");
    EXPECT_EQ(node->Prop("lines"), "10");
    SetWindowTextA(edit, "new text");
    EXPECT_EQ(first(), 0) << "new text shows from its start";
}

}  // namespace
