// What a plain window's mouse and key input gives besides the input itself: WM_PARENTNOTIFY
// for a button pressed over a child, the context menu and help requests of DefWindowProcA
// and the way they go up to the parents.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

// Builds three nested windows that share one procedure, which writes the button, help, context
// menu and parent notices it gets to a log as text. The tests post input to a child, pump the
// queue and compare the whole log, so both the order of the messages and their coordinates are
// checked. The log, the window names and the help switch are globals because a window procedure
// has no access to the fixture; SetUp resets them. Make must come first in a test, as it creates
// the windows, names them and drops what their creation logged.
std::vector<std::string> g_log;
std::map<HWND, std::string> g_names;
bool g_handle_help = false;  // the top window answers WM_HELP and WM_CONTEXTMENU itself

std::string Name(HWND hwnd) {
    auto it = g_names.find(hwnd);
    // A handle without a name, null included, gives "?" and is not added to the map. Windows still
    // being created are in that state.
    return it == g_names.end() ? "?" : it->second;
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_PARENTNOTIFY:
            // The low word is the event; for a child's creation the high word carries its id.
            // Creation notices are dropped so that a control added in the middle of a test leaves
            // no entry.
            if (LOWORD(wparam) != WM_CREATE)
                g_log.push_back(Name(hwnd) + " parentnotify " + std::to_string(LOWORD(wparam)) + " " +
                                std::to_string(GET_X_LPARAM(lparam)) + "," + std::to_string(GET_Y_LPARAM(lparam)));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            g_log.push_back(Name(hwnd) + " button " + std::to_string(msg));
            break;
        case WM_CONTEXTMENU:
            // The macros keep the sign, so a request from the keyboard reads -1,-1 and not
            // 65535,65535.
            g_log.push_back(Name(hwnd) + " contextmenu from " + Name(reinterpret_cast<HWND>(wparam)) + " " +
                            std::to_string(GET_X_LPARAM(lparam)) + "," + std::to_string(GET_Y_LPARAM(lparam)));
            // The entry is logged before this return, so an answered request still shows in the
            // log. Other windows fall through to DefWindowProcA, which passes it to the parent.
            if (g_handle_help && Name(hwnd) == "top") return 0;
            break;
        case WM_HELP: {
            // For WM_HELP lparam points to a structure that belongs to the sender, so its fields
            // are copied into the log at once.
            auto* info = reinterpret_cast<HELPINFO*>(lparam);
            g_log.push_back(Name(hwnd) + " help " + std::to_string(info->iContextType) + " id " +
                            std::to_string(info->iCtrlId) + " from " + Name(static_cast<HWND>(info->hItemHandle)) +
                            " at " + std::to_string(info->MousePos.x) + "," + std::to_string(info->MousePos.y));
            if (g_handle_help && Name(hwnd) == "top") return TRUE;
            break;
        }
        default: break;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class WindowInput : public winsim::testing::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        g_log.clear();
        g_names.clear();
        g_handle_help = false;
    }
    // top (at 50,40) > middle (id 10 at 20,30 of top) > inner (id 11 at 5,7 of middle).
    void Make(DWORD middle_ex = 0, DWORD inner_ex = 0) {
        top_ = MakeWindow("InputTestClass", "Input", {50, 40, 350, 240}, Proc);
        // A child's place is counted from its parent's client area, and for WS_CHILD the menu
        // argument is the child's id.
        middle_ = CreateWindowExA(middle_ex, "InputTestClass", "", WS_CHILD | WS_VISIBLE, 20, 30, 200, 100, top_,
                                  reinterpret_cast<HMENU>(10), nullptr, nullptr);
        inner_ = CreateWindowExA(inner_ex, "InputTestClass", "", WS_CHILD | WS_VISIBLE, 5, 7, 50, 40, middle_,
                                 reinterpret_cast<HMENU>(11), nullptr, nullptr);
        // A child cannot be created without its parent, so this one check covers all three
        // windows. A failure here leaves Make but not the test that called it.
        ASSERT_NE(inner_, nullptr);
        g_names = {{top_, "top"}, {middle_, "middle"}, {inner_, "inner"}};
        // Handles what creation left in the queue, so that the clear below starts the test with an
        // empty log.
        Pump();
        g_log.clear();
    }
    HWND top_ = nullptr, middle_ = nullptr, inner_ = nullptr;
};

TEST_F(WindowInput, AButtonPressedOverAChildTellsEachAncestorFirst) {
    // The point 3,3 of inner is 3+5, 3+7 = 8,10 in middle and 8+20, 10+30 = 28,40 in top. The
    // numbers 513, 516 and 519 are the left, right and middle button-down messages. A window's own
    // WS_EX_NOPARENTNOTIFY stops the notice from going above it: on inner nobody hears, on middle
    // it still reaches middle but not top.
    const struct {
        const char* what;
        DWORD middle_ex, inner_ex;
        UINT button;
        std::vector<std::string> expected;
    } cases[] = {
        {"left, up to the top", 0, 0, WM_LBUTTONDOWN,
         {"middle parentnotify 513 8,10", "top parentnotify 513 28,40", "inner button 513"}},
        {"right", 0, 0, WM_RBUTTONDOWN,
         {"middle parentnotify 516 8,10", "top parentnotify 516 28,40", "inner button 516"}},
        {"middle", 0, 0, WM_MBUTTONDOWN,
         {"middle parentnotify 519 8,10", "top parentnotify 519 28,40", "inner button 519"}},
        {"a child that does not notify", 0, WS_EX_NOPARENTNOTIFY, WM_LBUTTONDOWN, {"inner button 513"}},
        {"the chain stops at a parent that does not notify", WS_EX_NOPARENTNOTIFY, 0, WM_LBUTTONDOWN,
         {"middle parentnotify 513 8,10", "inner button 513"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // From the second round on the class is already registered; MakeWindow then just creates
        // another window of it.
        Make(c.middle_ex, c.inner_ex);
        PostMessageA(inner_, c.button, 0, MAKELPARAM(3, 3));
        PostMessageA(inner_, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));  // no notice for other mouse input
        Pump();
        EXPECT_EQ(g_log, c.expected);
        // Takes the children along. Anything logged on the way is cleared by the next Make.
        DestroyWindow(top_);
    }
}

TEST_F(WindowInput, TheRightButtonAndTheMenuKeyAskForAContextMenuThatGoesUpToTheParents) {
    Make();
    // inner's client origin on the screen: top at 50,40 with its 4-pixel frame and 19-pixel
    // caption, middle at 20,30 in it, inner at 5,7 in middle.
    PostMessageA(inner_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
    // The release brings the request, in screen coordinates: 50+4+20+5+3 = 82 across and
    // 40+4+19+30+7+3 = 103 down.
    PostMessageA(inner_, WM_RBUTTONUP, 0, MAKELPARAM(3, 3));
    Pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"middle parentnotify 516 8,10", "top parentnotify 516 28,40",
                                               "inner button 516", "inner contextmenu from inner 82,103",
                                               "middle contextmenu from inner 82,103",
                                               "top contextmenu from inner 82,103"}));
    g_log.clear();
    g_handle_help = true;
    SetFocus(inner_);
    PostMessageA(inner_, WM_KEYDOWN, VK_APPS, 1);
    Pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"inner contextmenu from inner -1,-1", "middle contextmenu from inner -1,-1",
                                               "top contextmenu from inner -1,-1"}));
    // A control's right click goes the same way.
    g_log.clear();
    HWND button = CreateWindowExA(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 100, 10, 40, 20, middle_,
                                  reinterpret_cast<HMENU>(12), nullptr, nullptr);
    // Named after Make filled the map, or the log would say "from ?". The button has its class's
    // own procedure, so the first entry comes from middle.
    g_names[button] = "button";
    PostMessageA(button, WM_RBUTTONUP, 0, MAKELPARAM(1, 1));
    Pump();
    // The point 1,1 of the button is 50+4+20+100+1 = 175 across and 40+4+19+30+10+1 = 104 down.
    EXPECT_EQ(g_log, (std::vector<std::string>{"middle contextmenu from button 175,104",
                                               "top contextmenu from button 175,104"}));
}

TEST_F(WindowInput, F1AsksForHelpOnTheFocusWhereTheMouseIsAndTheRequestGoesUp) {
    Make();
    // The posted move also places the cursor, which the help request later reports as its
    // position.
    PostMessageA(inner_, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    Pump();
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 82);
    EXPECT_EQ(cursor.y, 103);
    SetFocus(inner_);
    g_log.clear();
    PostMessageA(inner_, WM_KEYDOWN, VK_F1, 1);
    Pump();
    // Type 1 is HELPINFO_WINDOW. The id, the source and the position stay those of inner while the
    // request climbs.
    EXPECT_EQ(g_log, (std::vector<std::string>{"inner help 1 id 11 from inner at 82,103",
                                               "middle help 1 id 11 from inner at 82,103",
                                               "top help 1 id 11 from inner at 82,103"}));
    // A control that takes keys of its own (a tab control) leaves F1 to the default: the
    // parent hears of help on it.
    InitCommonControls();
    // InitCommonControls has to run first, as it registers this class.
    HWND tabs = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE, 0, 150, 200, 30, top_,
                                reinterpret_cast<HMENU>(501), nullptr, nullptr);
    g_names[tabs] = "tabs";
    g_handle_help = true;
    // The click moves the cursor to 10,10 of the tab control, which is 50+4+0+10 = 64 across and
    // 40+4+19+150+10 = 223 down. Its own log entries are cleared before F1 is posted.
    PostMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageA(tabs, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    Pump();
    SetFocus(tabs);
    g_log.clear();
    PostMessageA(tabs, WM_KEYDOWN, VK_F1, 1);
    Pump();
    // The tab control does not use Proc and its parent is top, so one entry is expected.
    EXPECT_EQ(g_log, (std::vector<std::string>{"top help 1 id 501 from tabs at 64,223"}));
}

}  // namespace
