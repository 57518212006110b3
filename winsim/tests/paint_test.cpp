// Window painting in one process: which paint messages a window gets for invalidation,
// validation, UpdateWindow, showing, and where WM_PAINT comes among posted messages and
// timers; and a picture of a test window checked where it is deterministic.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "winsim/internal/paint.h"
#include "winsim/testlib.h"

namespace {

using namespace std::chrono_literals;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::WaitFor;

// Drives one real window through invalidation, validation and drawing, and checks which messages
// its procedure receives and in what order. Proc appends a word to g_log for the messages of
// interest, and the Paint fixture creates the window, empties the queue and clears the log, so a
// test starts with nothing left to paint. Tests then act on the window, dispatch messages through
// Pump or their own loop, and compare the log. The last three tests render the window to a picture
// and look at pixels instead.
constexpr COLORREF kBackground = RGB(0x20, 0x40, 0x60);
constexpr COLORREF kMark = RGB(0xE0, 0x10, 0x30);
// In client coordinates, with right and bottom exclusive: the mark covers x from 10 to 29 and y
// from 12 to 19. The pixel checks rely on this.
constexpr RECT kMarkRect{10, 12, 30, 20};

// Global because a window procedure is a plain function with no access to the fixture. These
// values outlast a test, so SetUp clears the log.
std::vector<std::string> g_log;
BOOL g_last_erase = FALSE;
COLORREF g_row_color = CLR_INVALID;  // NM_CUSTOMDRAW: the background of row 1, when set
RECT g_last_paint{};

// Records messages and otherwise behaves like an ordinary window. Words are logged in the order
// the messages arrive, which is what the tests compare.
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_ERASEBKGND:
            g_log.push_back("erase");
            // The default procedure fills the area with the class brush and reports it as erased,
            // so fErase is FALSE once BeginPaint returns.
            return DefWindowProcA(hwnd, msg, wparam, lparam);
        case WM_PAINT: {
            // WM_ERASEBKGND is sent from BeginPaint, before the painting itself.
            PAINTSTRUCT ps;
            // BeginPaint also validates the update region. Without it the window would stay
            // invalid and WM_PAINT would keep coming back.
            HDC dc = BeginPaint(hwnd, &ps);
            // Logged after BeginPaint, so an erase sent from inside it comes first in the log.
            g_log.push_back("paint");
            g_last_erase = ps.fErase;
            g_last_paint = ps.rcPaint;
            HBRUSH mark = CreateSolidBrush(kMark);
            FillRect(dc, &kMarkRect, mark);
            DeleteObject(mark);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_NOTIFY: {
            auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lparam);
            // The code is read from the header that every notification starts with, so other
            // notifications are turned away before the custom-draw fields are touched. With no row
            // colour set, the list draws as usual.
            if (cd->nmcd.hdr.code != NM_CUSTOMDRAW || g_row_color == CLR_INVALID) return 0;
            // Custom draw asks in stages. Without this answer to the first stage, the control
            // would send no notification for the single rows.
            if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
            if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 1) cd->clrTextBk = g_row_color;
            return CDRF_DODEFAULT;
        }
        case WM_TIMER:
            g_log.push_back("timer");
            // A timer repeats until it is killed. Stopping it at the first tick keeps the log to a
            // single entry.
            KillTimer(hwnd, wparam);
            return 0;
        default:
            if (msg == WM_USER + 1) g_log.push_back("posted");
            return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
}

class Paint : public ::testing::Test {
  protected:
    void SetUp() override {
        // The machine has to be attached before the first window call, so that the class and the
        // window are created on it.
        machine_.Attach();
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "PaintTestClass";
        wc.hbrBackground = CreateSolidBrush(kBackground);
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "PaintTestClass", "Paint", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // Showing the window causes painting of its own. It is pumped away and its log entries
        // dropped, so tests see just what they cause themselves.
        ShowWindow(window_, SW_SHOW);
        Pump();
        g_log.clear();
    }
    void TearDown() override { DestroyWindow(window_); }

    // Handles what the queue holds (WM_PAINT included) until nothing is left.
    static void Pump() {
        MSG m;
        // PeekMessageA returns at once on an empty queue, unlike GetMessageA. The limit of 100
        // ends the loop even if a window never validates itself and WM_PAINT is produced without
        // end.
        for (int guard = 0; guard < 100 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++guard) DispatchMessageA(&m);
    }

    Machine machine_{MachineOptions{.edition = "98"}};
    HWND window_ = nullptr;
};

// The action is a std::function because one case captures a rectangle, which a plain function
// pointer could not.
struct Case {
    const char* name;
    std::function<void(HWND)> act;  // then the queue is pumped
    std::vector<std::string> expected;
    BOOL erase_left = FALSE;  // PAINTSTRUCT.fErase of the last paint
};

// Invalidations add up in one update region, so several of them give one WM_PAINT. A request to
// erase survives a later invalidation without it, and validating the whole area takes back both
// the paint and the erase.
TEST_F(Paint, PaintMessagesFollowTheUpdateRegion) {
    RECT part{5, 5, 50, 40};
    const Case cases[] = {
        {"invalidate with erase", [](HWND h) { InvalidateRect(h, nullptr, TRUE); }, {"erase", "paint"}},
        {"invalidate without erase", [](HWND h) { InvalidateRect(h, nullptr, FALSE); }, {"paint"}},
        {"the erase flag is kept",
         [](HWND h) {
             InvalidateRect(h, nullptr, TRUE);
             InvalidateRect(h, nullptr, FALSE);
         },
         {"erase", "paint"}},
        {"two invalidations paint once",
         [&](HWND h) {
             InvalidateRect(h, &part, FALSE);
             InvalidateRect(h, nullptr, FALSE);
         },
         {"paint"}},
        {"validated before the loop",
         [](HWND h) {
             InvalidateRect(h, nullptr, TRUE);
             ValidateRect(h, nullptr);
         },
         {}},
        {"a region validated", [](HWND h) {
             // The region is larger than the client area, so it covers all of it. InvalidateRgn
             // and ValidateRgn do not take ownership, so the region is deleted here.
             HRGN r = CreateRectRgn(0, 0, 1000, 1000);
             InvalidateRgn(h, r, TRUE);
             ValidateRgn(h, r);
             DeleteObject(r);
         }, {}},
        {"hidden then shown",
         [](HWND h) {
             ShowWindow(h, SW_HIDE);
             ShowWindow(h, SW_SHOW);
         },
         {"erase", "paint"}},
        {"redraw with erase", [](HWND h) { RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE); },
         {"erase", "paint"}},
        {"resized", [](HWND h) { SetWindowPos(h, nullptr, 0, 0, 220, 160, SWP_NOMOVE | SWP_NOZORDER); },
         {"erase", "paint"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        c.act(window_);
        Pump();
        EXPECT_EQ(g_log, c.expected);
        // After the pump nothing may be left to update. This also keeps one case from leaking into
        // the next, since they share the window.
        RECT left{};
        EXPECT_FALSE(GetUpdateRect(window_, &left, FALSE));
    }
}

TEST_F(Paint, UpdateRectIsTheInvalidatedPart) {
    // The rectangle lies inside the client area, so clipping does not change it and it can be
    // compared exactly.
    RECT part{5, 6, 50, 40};
    InvalidateRect(window_, &part, FALSE);
    RECT got{};
    // The last argument is FALSE so that asking does not erase the background, and the region
    // stays for the paint that follows.
    EXPECT_TRUE(GetUpdateRect(window_, &got, FALSE));
    EXPECT_TRUE(EqualRect(&got, &part));
    Pump();
    EXPECT_TRUE(EqualRect(&g_last_paint, &part));
    EXPECT_FALSE(g_last_erase);
}

TEST_F(Paint, UpdateWindowPaintsAtOnce) {
    InvalidateRect(window_, nullptr, TRUE);
    // UpdateWindow sends WM_PAINT straight to the procedure. The log is checked without a pump to
    // show that no message loop is involved.
    UpdateWindow(window_);
    EXPECT_EQ(g_log, (std::vector<std::string>{"erase", "paint"}));
    g_log.clear();
    UpdateWindow(window_);  // nothing left to paint
    Pump();
    EXPECT_TRUE(g_log.empty());
    InvalidateRect(window_, nullptr, FALSE);
    // RDW_UPDATENOW alone adds nothing to the region. It paints what was invalidated before, and
    // since that was without erase, only the paint is logged.
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW);
    EXPECT_EQ(g_log, (std::vector<std::string>{"paint"}));
}

TEST_F(Paint, PaintComesAfterPostedMessagesAndBeforeTimers) {
    ASSERT_NE(SetTimer(window_, 7, 1, nullptr), 0u);
    MSG m;
    // Waits until the timer is due but leaves its message in place. Timer and paint are then both
    // ready, and the order in the log comes from priority and not from timing.
    ASSERT_TRUE(WaitFor([&] { return PeekMessageA(&m, window_, WM_TIMER, WM_TIMER, PM_NOREMOVE) != FALSE; }, 10s));
    InvalidateRect(window_, nullptr, FALSE);
    // Posted after the invalidation, yet it must be handled first: WM_PAINT is produced when no
    // posted message is left.
    PostMessageA(window_, WM_USER + 1, 0, 0);
    EXPECT_NE(GetQueueStatus(QS_PAINT) & QS_PAINT, 0u);
    // Exactly three messages are expected. GetMessageA would block on an empty queue, so the loop
    // must not ask for a fourth.
    for (int i = 0; i < 3 && GetMessageA(&m, nullptr, 0, 0); ++i) DispatchMessageA(&m);
    EXPECT_EQ(g_log, (std::vector<std::string>{"posted", "paint", "timer"}));
    EXPECT_EQ(GetQueueStatus(QS_PAINT) & QS_PAINT, 0u);
}

// The other thread just marks the region. Erasing and painting run in the thread that owns the
// window, and the join before the loop means the log needs no lock.
TEST_F(Paint, InvalidationFromAnotherThreadWakesTheOwner) {
    std::thread other([&] { InvalidateRect(window_, nullptr, TRUE); });
    other.join();
    // The loop ends as soon as both words are logged, because a further GetMessageA could wait
    // forever. Three rounds allow for the wake-up message.
    MSG m;
    // The owner's GetMessage returns (a wake-up, then WM_PAINT) instead of waiting on.
    for (int i = 0; i < 3 && g_log.size() < 2 && GetMessageA(&m, nullptr, 0, 0); ++i) DispatchMessageA(&m);
    EXPECT_EQ(g_log, (std::vector<std::string>{"erase", "paint"}));
}

TEST_F(Paint, PictureShowsTheBackgroundAndWhatWmPaintDrew) {
    std::string error;
    auto picture = winsim::paint::Render(window_, &error);
    ASSERT_TRUE(picture) << error;
    RECT wr{};
    GetWindowRect(window_, &wr);
    // The picture covers the whole window with its frame, not just the client area.
    ASSERT_EQ(picture->Width(), wr.right - wr.left);
    ASSERT_EQ(picture->Height(), wr.bottom - wr.top);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    // The client area's offset inside the picture: its screen origin less the window's corner.
    // Client coordinates need this added before a pixel is looked up.
    int ox = origin.x - wr.left, oy = origin.y - wr.top;
    auto at = [&](int x, int y) { return winsim::gdi::ColorFromPixel(picture->At(ox + x, oy + y)); };
    RECT client{};
    GetClientRect(window_, &client);
    const struct {
        POINT p;
        COLORREF color;
    } pixels[] = {
        {{0, 0}, kBackground},
        {{client.right - 1, client.bottom - 1}, kBackground},
        {{kMarkRect.left, kMarkRect.top}, kMark},
        {{kMarkRect.right - 1, kMarkRect.bottom - 1}, kMark},
        {{kMarkRect.right, kMarkRect.top}, kBackground},
        {{kMarkRect.left - 1, kMarkRect.top}, kBackground},
    };
    for (const auto& px : pixels) {
        SCOPED_TRACE(std::to_string(px.p.x) + "," + std::to_string(px.p.y));
        EXPECT_EQ(at(px.p.x, px.p.y), px.color);
    }
    // The frame: a thick border's outer light line and the caption bar above the client area.
    EXPECT_EQ(winsim::gdi::ColorFromPixel(picture->At(0, 0)), GetSysColor(COLOR_3DLIGHT));
    // Ten pixels above the client area lies in the caption bar. Its exact colour is left open, as
    // long as it is not the client background.
    EXPECT_NE(winsim::gdi::ColorFromPixel(picture->At(ox + 20, oy - 10)), kBackground);
}

TEST_F(Paint, AGroupBoxLeavesItsInsideToWhatLiesThere) {
    // A group box around the mark: the frame is drawn, the mark the window drew stays.
    HWND group = CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 2, 2, 60, 40, window_,
                                 reinterpret_cast<HMENU>(6), nullptr, nullptr);
    ASSERT_NE(group, nullptr);
    std::string error;
    auto picture = winsim::paint::Render(window_, &error);
    ASSERT_TRUE(picture) << error;
    RECT wr{};
    GetWindowRect(window_, &wr);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    auto at = [&](int x, int y) {
        return winsim::gdi::ColorFromPixel(picture->At(origin.x - wr.left + x, origin.y - wr.top + y));
    };
    // The box covers 2 to 61 across and 2 to 41 down, so the mark lies fully inside it. If the
    // control filled its inside, these pixels would lose the mark's colour.
    EXPECT_EQ(at(kMarkRect.left, kMarkRect.top), kMark);
    EXPECT_EQ(at(kMarkRect.right - 1, kMarkRect.bottom - 1), kMark);
    EXPECT_NE(at(2, 41), kBackground);  // the frame's bottom edge
    DestroyWindow(group);
}

TEST_F(Paint, ListViewRowsTakeTheColoursOfCustomDraw) {
    constexpr COLORREF kRow = RGB(0x11, 0xEE, 0x22);
    // Registers the list view class, which has to happen before the control is created.
    InitCommonControls();
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 150, 100, window_,
                                reinterpret_cast<HMENU>(5), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    // The column is narrower than the list's 150 pixels. The pixel limits at the end use this
    // width.
    col.cx = 100;
    col.pszText = const_cast<char*>("Name");
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
    // Three rows give row 1 a neighbour on both sides, so colour spilling into other rows would
    // raise the count.
    for (int i = 0; i < 3; ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<char*>("row");
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Renders the window anew and counts the pixels of exactly the row colour. Nothing is
    // invalidated between the two counts, so the change of colour shows only because Render draws
    // again.
    auto count = [&] {
        std::string error;
        auto picture = winsim::paint::Render(window_, &error);
        EXPECT_TRUE(picture) << error;
        size_t n = 0;
        if (picture)
            for (uint32_t p : picture->Pixels()) n += p == winsim::gdi::PixelFromColor(kRow);
        return n;
    };
    EXPECT_EQ(count(), 0u);
    g_row_color = kRow;
    size_t coloured = count();
    // Reset before the checks, so the colour does not stay set for whatever runs next in this
    // process.
    g_row_color = CLR_INVALID;
    // The row height depends on the font, so the limits allow 10 to 30 pixels. A row 16 high gives
    // at most 1600 in a column 100 wide, less the text, while two such rows could give up to 3200.
    EXPECT_GT(coloured, 100u * 10u);  // the first column's cell of row 1
    EXPECT_LT(coloured, 100u * 30u);  // and only that one
}

}  // namespace
