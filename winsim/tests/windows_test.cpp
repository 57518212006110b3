// Windows of a machine as one process sees them: classes, creation, state, z-order,
// activation, texts, longs and subclassing, finding and enumerating, the taskbar and the
// screen. The test process attaches itself to a machine and calls the Windows interface.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "winsim/internal/user.h"
#include "winsim/testlib.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;

// The tests call the Windows interface directly and compare return values, last errors and the
// messages that reached a window. The fixture attaches the process to a machine and registers a
// class whose procedure, RecordingProc, appends message numbers to g_seen. That list and
// g_previous are global because a window procedure gets no pointer to the test. Tests that look
// for messages from one action clear the list just before it, or it would still hold those from
// creation.
std::vector<UINT> g_seen;

// Answers WM_USER + 1 with the sum of its parameters, so a caller can tell that this procedure
// ran: 2 and 3 give 5. Other messages must go on to DefWindowProcA, since creation depends on its
// answer: a zero for WM_NCCREATE would make CreateWindowExA fail.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    g_seen.push_back(msg);
    if (msg == WM_USER + 1) return static_cast<LRESULT>(wparam + lparam);
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// The procedure that SubclassProc replaced. It has to be set before a message reaches
// SubclassProc, which forwards through it unconditionally.
WNDPROC g_previous = nullptr;
// Adds 1000 to the earlier procedure's answer, so one number shows that both ran: parameters 1 and
// 1 give 1000 + 2 = 1002.
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_USER + 1) return 1000 + CallWindowProcA(g_previous, hwnd, msg, wparam, lparam);
    return CallWindowProcA(g_previous, hwnd, msg, wparam, lparam);
}

// Tells presence, not order or count, so a test using it accepts further messages around the
// expected one.
bool Contains(const std::vector<UINT>& v, UINT m) {
    return std::find(v.begin(), v.end(), m) != v.end();
}

// Holds a machine of its own for each test. SetUp attaches before it registers the class, so that
// the class belongs to that machine.
class Windows : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_.Attach();
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        // Sixteen extra bytes per window give room for 4-byte longs at offsets 0 to 12.
        // TextsLongsAndSubclassing uses offset 8 and expects offset 16 to be refused.
        wc.cbWndExtra = 16;
        wc.lpszClassName = "WinTestClass";
        RegisterClassA(&wc);
        // The list outlives a test, so entries from an earlier one are dropped here.
        g_seen.clear();
    }
    void TearDown() override { UnregisterClassA("WinTestClass", nullptr); }
    // Creates at 10,20 with size 300 x 200, which RectanglesOfWindowsAndChildren relies on. The
    // default style lacks WS_VISIBLE, so a window starts hidden unless asked otherwise. A refused
    // creation comes back as null for the caller to check.
    HWND Make(const char* title, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr,
              DWORD ex = 0) {
        return CreateWindowExA(ex, "WinTestClass", title, style, 10, 20, 300, 200, parent, nullptr,
                               nullptr, nullptr);
    }
    Machine machine_{MachineOptions{.edition = "98"}};
};

TEST_F(Windows, ACreatedWindowHearsItsCreationAndSameThreadSendsCallItsProcedure) {
    HWND h = Make("First", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(h, nullptr);
    EXPECT_LE(reinterpret_cast<uintptr_t>(h), 0xffffffffu) << "window handles are 32-bit values";
    EXPECT_TRUE(Contains(g_seen, WM_NCCREATE));
    EXPECT_TRUE(Contains(g_seen, WM_CREATE));
    EXPECT_TRUE(Contains(g_seen, WM_SHOWWINDOW));
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 2, 3), 5);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(GetForegroundWindow(), h);
    char cls[64];
    // The count leaves out the terminating null: "WinTestClass" has 12 characters.
    EXPECT_EQ(GetClassNameA(h, cls, sizeof cls), 12);
    EXPECT_STREQ(cls, "WinTestClass");
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(h, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
    // Emptied so that the two destruction messages below can come only from DestroyWindow.
    g_seen.clear();
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_TRUE(Contains(g_seen, WM_DESTROY));
    EXPECT_TRUE(Contains(g_seen, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(h));
    // Zeroed so that the error read below must have been set by the second DestroyWindow.
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Windows, AnUnknownClassOrAChildWithoutParentIsRefused) {
    SetLastError(0);
    EXPECT_EQ(
        CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    SetLastError(0);
    // Make passes a null parent by default, which a WS_CHILD window may not have.
    EXPECT_EQ(Make("child", WS_CHILD), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    // Same name as the class from SetUp but for case, so registering it has to collide.
    wc.lpszClassName = "wintestclass";
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&wc), 0) << "class names compare without case";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(Windows, ShowCommandsSetVisibilityStateAndActivation) {
    // A second visible window to hold the foreground, so that a command's effect on activation can
    // be seen.
    HWND other = Make("Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND h = Make("Shown");
    // The rows share one window and run in order, each starting from the state the last one left.
    // SW_HIDE expects zoomed because the row before maximized the window and hiding keeps that
    // state. Reordering or inserting rows can change what later ones should expect.
    struct Case {
        int cmd;
        bool visible, iconic, zoomed, foreground;
    } cases[] = {
        {SW_SHOWNORMAL, true, false, false, true},
        {SW_MINIMIZE, true, true, false, false},
        {SW_RESTORE, true, false, false, true},
        {SW_SHOWMAXIMIZED, true, false, true, true},
        {SW_HIDE, false, false, true, false},
        {SW_SHOWMINNOACTIVE, true, true, false, false},
        {SW_SHOWNOACTIVATE, true, false, false, false},
        {SW_SHOW, true, false, false, true},
        {SW_SHOWMINIMIZED, true, true, false, true},
    };
    for (const auto& c : cases) {
        // Takes the foreground away from h before each command. Without it, h could still be in
        // front from an earlier row, and a command that does not activate would look as if it did.
        SetForegroundWindow(other);
        ShowWindow(h, c.cmd);
        SCOPED_TRACE("SW_ command " + std::to_string(c.cmd));
        EXPECT_EQ(IsWindowVisible(h) != FALSE, c.visible);
        EXPECT_EQ(IsIconic(h) != FALSE, c.iconic);
        EXPECT_EQ(IsZoomed(h) != FALSE, c.zoomed);
        EXPECT_EQ(GetForegroundWindow() == h, c.foreground);
        // The style bits are a second view of the same state and must agree with IsWindowVisible
        // and IsIconic.
        LONG style = GetWindowLongA(h, GWL_STYLE);
        EXPECT_EQ((style & WS_VISIBLE) != 0, c.visible);
        EXPECT_EQ((style & WS_MINIMIZE) != 0, c.iconic);
    }
    // The last row left h minimized, which still counts as visible, so the first hide answers true
    // and the second false.
    EXPECT_TRUE(ShowWindow(h, SW_HIDE)) << "ShowWindow answers whether the window was visible";
    EXPECT_FALSE(ShowWindow(h, SW_HIDE));
}

TEST_F(Windows, ZOrderFollowsSetWindowPosWithTopmostWindowsInFront) {
    HWND a = Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND b = Make("B", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND c = Make("C", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Lists the three windows from front to back: GW_HWNDFIRST finds the frontmost sibling of a
    // and GW_HWNDNEXT steps backward from it. Other top-level windows on the machine are filtered
    // out so they cannot disturb the comparison.
    auto order = [&] {
        std::vector<HWND> out;
        for (HWND w = GetWindow(a, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT))
            if (w == a || w == b || w == c) out.push_back(w);
        return out;
    };
    // Each new visible window goes in front of the earlier ones.
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
    // SWP_NOMOVE and SWP_NOSIZE make the four zeros ignored, and SWP_NOACTIVATE keeps activation
    // from altering the order on its own.
    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLongA(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // HWND_TOP raises b within the ordinary windows: c, b becomes b, c, with a still ahead of
    // both.
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{a, b, c})) << "a topmost window stays in front";
    // Losing topmost leaves a at the front of the ordinary windows, giving a, b, c. Sending b to
    // the bottom then gives a, c, b.
    SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{a, c, b}));
    // The second argument is the window that will stand in front of the moved one, so a lands
    // right behind c.
    SetWindowPos(a, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{c, a, b}));
}

TEST_F(Windows, RectanglesOfWindowsAndChildren) {
    HWND top = Make("Frame", WS_OVERLAPPEDWINDOW);
    RECT r;
    ASSERT_TRUE(GetWindowRect(top, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    // Right and bottom are exclusive edges: 10 + 300 and 20 + 200.
    EXPECT_EQ(r.right, 310);
    EXPECT_EQ(r.bottom, 220);
    RECT client;
    ASSERT_TRUE(GetClientRect(top, &client));
    // Growing the client rectangle by the frame must give back the 300 x 200 window. The style has
    // to match the one used for creation. Sizes are compared, not edges, because the client
    // rectangle starts at 0,0 and its adjusted left and top go negative.
    RECT adjusted = client;
    AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(adjusted.right - adjusted.left, 300);
    EXPECT_EQ(adjusted.bottom - adjusted.top, 200);
    // For a child window the menu argument carries its control identifier, here 77, which
    // GetDlgItem and GetDlgCtrlID use below.
    HWND child = CreateWindowExA(0, "WinTestClass", "kid", WS_CHILD | WS_VISIBLE, 5, 6, 50, 40, top,
                                 reinterpret_cast<HMENU>(77), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetDlgItem(top, 77), child);
    EXPECT_EQ(GetDlgCtrlID(child), 77);
    EXPECT_TRUE(IsChild(top, child));
    EXPECT_FALSE(IsWindowVisible(child)) << "a child of a hidden window is not visible";
    // A child's position counts from its parent's client origin. This child has no border, so its
    // own client origin lies exactly 5,6 from there.
    POINT p{0, 0};
    ClientToScreen(child, &p);
    POINT q{0, 0};
    ClientToScreen(top, &q);
    EXPECT_EQ(p.x, q.x + 5);
    EXPECT_EQ(p.y, q.y + 6);
    g_seen.clear();
    // Both position and size differ from 10,20 and 300 x 200, so a move and a size message are
    // both due.
    ASSERT_TRUE(MoveWindow(top, 100, 100, 400, 300, TRUE));
    EXPECT_TRUE(Contains(g_seen, WM_SIZE));
    EXPECT_TRUE(Contains(g_seen, WM_MOVE));
    ASSERT_TRUE(GetWindowRect(top, &r));
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(child)) << "children go with their parent";
}

TEST_F(Windows, TextsLongsAndSubclassing) {
    HWND h = Make("Before");
    char text[64];
    EXPECT_EQ(GetWindowTextA(h, text, sizeof text), 6);
    EXPECT_STREQ(text, "Before");
    EXPECT_TRUE(SetWindowTextA(h, "After"));
    EXPECT_EQ(GetWindowTextLengthA(h), 5);
    // The buffer size includes the terminating null, so 4 leaves room for "Aft".
    EXPECT_EQ(GetWindowTextA(h, text, 4), 3);
    EXPECT_STREQ(text, "Aft");
    // Needs 37 bits, so storage that kept only 32 would fail the comparison.
    SetWindowLongPtrA(h, GWLP_USERDATA, 0x1234567890);
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0x1234567890);
    // Offsets from zero up address the class's extra bytes; the negative GWL and GWLP values name
    // built-in fields.
    SetWindowLongA(h, 8, 0x55);
    EXPECT_EQ(GetWindowLongA(h, 8), 0x55);
    // Zero is also a valid stored value, so a refused read can be told apart only by the last
    // error, cleared first.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongA(h, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    // The call swaps the procedure and returns the old one, which must be kept before the next
    // message is sent to h.
    g_previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
    EXPECT_EQ(g_previous, RecordingProc);
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 1, 1), 1002);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_WNDPROC)), SubclassProc);
}

TEST_F(Windows, FindWindowMatchesClassAndTitleWithoutCase) {
    HWND a = Make("Status Monitor");
    // The empty title separates two searches: "" must match a window without a title, while null
    // accepts any title.
    HWND b = Make("");
    // A null class or title is a wildcard. "Status" finds nothing although a's title begins with
    // it, because the whole title has to match.
    struct Case {
        const char* cls;
        const char* title;
        HWND want;
    } cases[] = {
        {"WinTestClass", "Status Monitor", a}, {"WINTESTCLASS", "status monitor", a},
        {nullptr, "Status Monitor", a},        {"WinTestClass", "", b},
        {"WinTestClass", "Status", nullptr},   {"Other", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cls ? c.cls : "(null)") + " / " +
                     (c.title ? c.title : "(null)"));
        EXPECT_EQ(FindWindowA(c.cls, c.title), c.want);
    }
    // Both windows fit this search, so the test does not depend on which one is returned.
    EXPECT_NE(FindWindowA("WinTestClass", nullptr), nullptr);
    std::vector<HWND> seen;
    // A callback cannot capture, so the vector's address travels through the LPARAM. Returning
    // TRUE keeps the enumeration going. Both windows are hidden and still have to be listed.
    EnumWindows(
        [](HWND w, LPARAM l) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_NE(std::find(seen.begin(), seen.end(), a), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), b), seen.end());
}

TEST_F(Windows, MessageOnlyWindowsAreNotTopLevel) {
    HWND m = CreateWindowExA(0, "WinTestClass", "hidden helper", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(FindWindowA("WinTestClass", "hidden helper"), nullptr);
    // Naming HWND_MESSAGE as the parent searches the message-only windows, which the plain
    // FindWindowA above does not reach.
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, "WinTestClass", "hidden helper"), m);
    EXPECT_EQ(SendMessageA(m, WM_USER + 1, 4, 4), 8);
}

TEST_F(Windows, OnlyTheOwningThreadDestroysAWindow) {
    HWND h = Make("Mine");
    // Starts as TRUE so that the check below passes only if the thread stored a refusal.
    BOOL destroyed = TRUE;
    DWORD error = 0;
    // The last error belongs to a thread, so it is read inside this one. Joining before the checks
    // ensures both captured variables have been written.
    std::thread([&] {
        destroyed = DestroyWindow(h);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(h));
}

TEST_F(Windows, EnabledStateAndFocus) {
    HWND h = Make("Enable", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_TRUE(IsWindowEnabled(h));
    // EnableWindow answers whether the window was disabled before the call: FALSE here, and TRUE
    // when it is enabled again below.
    EXPECT_FALSE(EnableWindow(h, FALSE));
    EXPECT_FALSE(IsWindowEnabled(h));
    EXPECT_TRUE(GetWindowLongA(h, GWL_STYLE) & WS_DISABLED);
    EXPECT_TRUE(EnableWindow(h, TRUE));
    // Focus on a top-level window also makes it the thread's active window.
    SetFocus(h);
    EXPECT_EQ(GetFocus(), h);
    EXPECT_EQ(GetActiveWindow(), h);
}

TEST_F(Windows, ChildWindowFromPointFindsTheChildUnderAPointOfTheParentClient) {
    HWND top = Make("Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Covers x 10 to 59 and y 10 to 29 in the parent's client area; 60 and 30 are already outside.
    // That is why 59,29 hits this child and 60,15 falls through to the parent.
    HWND shown = CreateWindowExA(0, "WinTestClass", "shown", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20,
                                 top, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    HWND hidden = CreateWindowExA(0, "WinTestClass", "hidden", WS_CHILD, 100, 10, 50, 20, top,
                                  reinterpret_cast<HMENU>(2), nullptr, nullptr);
    HWND disabled = CreateWindowExA(0, "WinTestClass", "disabled", WS_CHILD | WS_VISIBLE | WS_DISABLED,
                                    10, 60, 50, 20, top, reinterpret_cast<HMENU>(3), nullptr, nullptr);
    ASSERT_TRUE(shown && hidden && disabled);
    // A point inside the parent with no matching child yields the parent itself, while a point
    // outside it yields null. The skip flags make a child transparent to the search, so the parent
    // is found beneath.
    struct Case {
        POINT point;
        UINT flags;
        HWND want;
        const char* what;
    } cases[] = {
        {{15, 15}, CWP_ALL, shown, "a visible child"},
        {{59, 29}, CWP_ALL, shown, "the child's last pixel"},
        {{60, 15}, CWP_ALL, top, "just right of the child: the parent"},
        {{120, 15}, CWP_ALL, hidden, "a hidden child counts"},
        {{120, 15}, CWP_SKIPINVISIBLE, top, "unless skipped"},
        {{20, 70}, CWP_ALL, disabled, "a disabled child counts"},
        {{20, 70}, CWP_SKIPDISABLED, top, "unless skipped"},
        {{-200, 15}, CWP_ALL, nullptr, "outside the parent"},
        {{15, 5000}, CWP_ALL, nullptr, "below the parent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChildWindowFromPointEx(top, c.point, c.flags), c.want);
        // ChildWindowFromPoint takes no flags and counts hidden and disabled children, so it is
        // comparable with the CWP_ALL rows alone.
        if (c.flags == CWP_ALL) {
            EXPECT_EQ(ChildWindowFromPoint(top, c.point), c.want);
        }
    }
    EXPECT_EQ(ChildWindowFromPoint(nullptr, POINT{1, 1}), nullptr);
}

// A walk that keeps what the host said of the windows (a picture, an invalidation) still sees
// every change that this process makes meanwhile, on this thread or another.
TEST_F(Windows, KeptWindowRecordsFollowTheChangesOfThisProcess) {
    // Reads return text so that titles, rectangles, counts and numbers go through the same
    // comparison. A row's change has to alter what its read returns.
    struct Case {
        const char* name;
        std::function<std::string(HWND top, HWND child)> read;
        std::function<void(HWND top, HWND child)> change;
    };
    auto rect = [](HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
               "," + std::to_string(r.bottom);
    };
    // GW_CHILD gives the first child, or null when there is none, and GW_HWNDNEXT walks its
    // siblings. The "new child" row goes from 1 to 2.
    auto children = [](HWND top) {
        int n = 0;
        for (HWND h = GetWindow(top, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) ++n;
        return std::to_string(n);
    };
    auto user_data = [](HWND h) { return std::to_string(GetWindowLongPtrA(h, GWLP_USERDATA)); };
    // Some rows change one window and read another: moving the parent from 10,20 to 40,50 must
    // shift the child's screen rectangle by 30 both ways. The thread row joins before it returns,
    // so its change is complete when the second read starts.
    const Case cases[] = {
        {"title",
         [](HWND top, HWND) {
             char buffer[64] = "";
             GetWindowTextA(top, buffer, sizeof buffer);
             return std::string(buffer);
         },
         [](HWND top, HWND) { SetWindowTextA(top, "Renamed"); }},
        {"hidden", [](HWND, HWND child) { return std::to_string(IsWindowVisible(child)); },
         [](HWND, HWND child) { ShowWindow(child, SW_HIDE); }},
        {"moved parent", [&](HWND, HWND child) { return rect(child); },
         [](HWND top, HWND) { MoveWindow(top, 40, 50, 300, 200, FALSE); }},
        {"user data", [&](HWND, HWND child) { return user_data(child); },
         [](HWND, HWND child) { SetWindowLongPtrA(child, GWLP_USERDATA, 77); }},
        {"new child", [&](HWND top, HWND) { return children(top); },
         [&](HWND top, HWND) { Make("Second", WS_CHILD | WS_VISIBLE, top); }},
        {"destroyed", [](HWND, HWND child) { return std::to_string(IsWindow(child)); },
         [](HWND, HWND child) { DestroyWindow(child); }},
        {"another thread", [&](HWND top, HWND) { return user_data(top); },
         [](HWND top, HWND) { std::thread([top] { SetWindowLongPtrA(top, GWLP_USERDATA, 5); }).join(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND top = Make("Top", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        HWND child = Make("Child", WS_CHILD | WS_VISIBLE, top);
        ASSERT_NE(child, nullptr);
        std::string before, during;
        {
            // The first read is made while the keeper lives, so a record may already be held when
            // the change comes. The second read happens under the same keeper and must not return
            // the earlier answer.
            winsim::user::KeepWindowInfo keep;
            before = c.read(top, child);
            c.change(top, child);
            during = c.read(top, child);
        }
        EXPECT_NE(during, before);
        // The keeper has gone out of scope by now, so this read is made without it and has to
        // agree with the one made under it.
        EXPECT_EQ(during, c.read(top, child)) << "as the host has it";
        // Takes the children along, including the one added by the "new child" row, so the next
        // row starts with a fresh pair.
        DestroyWindow(top);
    }
}

// Does without the fixture because each case needs a machine built with a different taskbar
// option.
TEST(Screen, TheTaskbarAndTheWorkAreaFollowTheMachine) {
    struct Case {
        bool taskbar;
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        Machine m(MachineOptions{.taskbar = c.taskbar});
        m.Attach();
        SCOPED_TRACE(c.taskbar ? "with taskbar" : "without taskbar");
        HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
        EXPECT_EQ(tray != nullptr, c.taskbar);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
        RECT work;
        ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
        EXPECT_EQ(work.right, 1024);
        // The taskbar takes 28 pixels off the bottom: 768 - 28 = 740. The width stays whole in
        // both cases.
        EXPECT_EQ(work.bottom, c.taskbar ? 740 : 768);
        // The tray window has to accept both a sent and a posted message; without a taskbar there
        // is no window to try.
        if (tray) {
            EXPECT_EQ(SendMessageA(tray, WM_USER, 0, 0), 0);
            EXPECT_TRUE(PostMessageA(tray, WM_USER, 0, 0));
        }
    }
}

}  // namespace

namespace {

// Alt+F4 in a window or any of its children closes the top-level window: DefWindowProc turns
// WM_SYSKEYDOWN VK_F4 into WM_SYSCOMMAND SC_CLOSE to the top-level window, whose default is
// WM_CLOSE.
TEST_F(Windows, AltF4InAChildClosesItsTopLevelWindow) {
    HWND top = Make("Top");
    HWND child = Make("", WS_CHILD | WS_VISIBLE, top);
    ASSERT_NE(child, nullptr);
    g_seen.clear();
    // Bit 29 of lParam says that Alt was held. The key goes straight to DefWindowProcA, so g_seen
    // receives just the messages this call produces in turn.
    DefWindowProcA(child, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    EXPECT_TRUE(Contains(g_seen, WM_SYSCOMMAND));
    EXPECT_TRUE(Contains(g_seen, WM_CLOSE));
    // RecordingProc hands WM_CLOSE to DefWindowProcA, which destroys the window, so the handle
    // must be dead.
    EXPECT_FALSE(IsWindow(top));
    // Another system key does nothing of the kind.
    HWND other = Make("Other");
    // Drops the messages of the first half, among them a WM_SYSCOMMAND that would fail the check
    // below.
    g_seen.clear();
    DefWindowProcA(other, WM_SYSKEYDOWN, 'X', 1 << 29);
    EXPECT_FALSE(Contains(g_seen, WM_SYSCOMMAND));
    EXPECT_TRUE(IsWindow(other));
}

}  // namespace
