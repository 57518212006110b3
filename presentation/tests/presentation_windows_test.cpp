// The presentation library's toolbars, menu help and icons with real windows and menus, in a
// process attached to a running machine. Built against a platform without the window manager's
// toolbars and menus, the tests say so and are skipped.
#include <gtest/gtest.h>

#include <cstring>

#include "psw_display.h"

#if ZQR4W_HAVE_TOOLBARS && ZQR4W_HAVE_MENUS && ZQR4W_HAVE_LOAD_ICON

#include <commctrl.h>

#include <string>

#include "winsim/internal/text.h"
#include "winsim/testlib.h"

namespace {

// One machine for the suite: the library stays loaded for the life of the process, as in the
// status window.
class PresentationWindows : public ::testing::Test {
  protected:
    // The library is installed before Attach and loaded after it, so that LoadLibraryA runs
    // against the machine that holds the file. The result is not checked here: SetUp asserts on
    // module_, so a failed load fails each test by itself.
    static void SetUpTestSuite() {
        machine_ = new winsim::testing::Machine(winsim::testing::MachineOptions{.edition = "98"});
        machine_->InstallProgram("ZQR4WPMA.DLL");
        machine_->Attach();
        module_ = LoadLibraryA("ZQR4WPMA.DLL");
    }
    static void TearDownTestSuite() {
        delete machine_;
        machine_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(module_, nullptr);
        main_ = CreateWindowExA(0, "STATIC", "PRN", WS_OVERLAPPEDWINDOW, 100, 100, 434, 406, NULL,
                                NULL, NULL, NULL);
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, so main_ may still be NULL.
        // Destroying it also destroys its child windows, which include the hosts and their
        // toolbars, and the menu bar set on it.
        if (main_) DestroyWindow(main_);
    }
    // The cast is unchecked, so F must match the export's real signature. A name that is not
    // exported gives a null pointer.
    template <typename F>
    F Export(const char* name) {
        return (F)GetProcAddress(module_, name);
    }
    HWND Host(int x, int y, int cx, int cy) {
        return CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, x, y, cx, cy, main_, NULL,
                               NULL, NULL);
    }

    static inline winsim::testing::Machine* machine_ = nullptr;
    static inline HMODULE module_ = NULL;
    HWND main_ = NULL;
};

TEST_F(PresentationWindows, EachToolbarHasItsButtonsAndPlace) {
    struct Case {
        const char* name;
        int buttons;
        int commands[2];
        int x, y, cx, cy;  // cx 0: the size is the toolbar's own
    } cases[] = {
        {"PSM_CreateToolbar", 1, {100}, 0, -2, 0, 0},
        {"PSM_CreateToolbar2", 2, {112, 111}, 0, 0, 49, 24},
        {"PSM_CreateToolbar3", 1, {104}, 0, -2, 0, 0},
        {"PSM_CreateToolbar4", 2, {101, 103}, 0, -2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND host = Host(369, 284, 46, 22);
        auto create = Export<PFN_PSM_CreateToolbar>(c.name);
        ASSERT_NE(create, nullptr);
        HWND toolbar = create(host, 0);
        ASSERT_NE(toolbar, nullptr);
        EXPECT_EQ(GetParent(toolbar), host);
        EXPECT_EQ(GetDlgCtrlID(toolbar), 51);
        // The style bit is read because main_ is never shown: IsWindowVisible also looks at the
        // parents and would be false even for a toolbar that was shown.
        EXPECT_TRUE(GetWindowLongA(toolbar, GWL_STYLE) & WS_VISIBLE);
        ASSERT_EQ(SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0), c.buttons);
        for (int i = 0; i < c.buttons; ++i) {
            TBBUTTON b = {};
            ASSERT_TRUE(SendMessageA(toolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&b)));
            EXPECT_EQ(b.idCommand, c.commands[i]);
            // Images follow button order: for PSM_CreateToolbar2, command 112 has image 0 and
            // command 111 has image 1.
            EXPECT_EQ(b.iBitmap, i);
            EXPECT_TRUE(b.fsState & TBSTATE_ENABLED);
        }
        RECT r;
        GetWindowRect(toolbar, &r);
        // GetWindowRect answers in screen coordinates, while the expected places are relative to
        // the host. The RECT is converted as two points, which leaves its width and height
        // unchanged.
        MapWindowPoints(NULL, host, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        if (c.cx) {
            EXPECT_EQ(r.right - r.left, c.cx);
            EXPECT_EQ(r.bottom - r.top, c.cy);
        }
    }
}

TEST_F(PresentationWindows, MenuHelpOfTheMainMenu) {
    auto help = Export<PFN_PSM_GetMenuHelpText>("PSM_GetMenuHelpText");
    HMENU bar = LoadMenuA(module_, MAKEINTRESOURCEA(50));
    ASSERT_NE(bar, nullptr);
    // From here the window owns the bar and destroys it with itself, so the test must not destroy
    // it.
    ASSERT_TRUE(SetMenu(main_, bar));
    HMENU options = GetSubMenu(bar, 1);
    HMENU tools = CreatePopupMenu();
    AppendMenuA(tools, MF_STRING, 300, "Tool A");
    AppendMenuA(tools, MF_STRING, 301, "Tool B");
    HMENU other = CreatePopupMenu();
    // This entry takes position 0, so the tools popup lands at position 1. Position 1 of the bar
    // gives 5020 but position 1 here gives 5026, which shows that position alone does not decide.
    AppendMenuA(other, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "first");
    // AppendMenuA takes bytes in the machine's code page, so the UTF-8 literal is converted to 932
    // first.
    std::string toolsName = winsim::FromUtf16(winsim::Utf8ToUtf16("ツール(&T)"), 932);
    AppendMenuA(other, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), toolsName.c_str());
    struct Case {
        const char* what;
        UINT item, flags;
        HMENU menu;
        UINT string;
    } cases[] = {
        {"Job popup", 0, MF_POPUP, bar, 5010},
        {"Options popup", 1, MF_POPUP, bar, 5020},
        {"Help popup", 2, MF_POPUP, bar, 5050},
        {"a fourth popup of the bar", 3, MF_POPUP, bar, 6900},
        {"Utilities by its text", 3, MF_POPUP, options, 5022},
        {"Device settings by its text", 4, MF_POPUP, options, 5023},
        {"first popup of another menu", 0, MF_POPUP, other, 5000},
        {"Tools by its text", 1, MF_POPUP, other, 5026},
        {"a command", 112, 0, options, 5024},
        {"a tool's command past the items", 300, 0, tools, 0},
        {"a tool's command at an item's position", 1, 0, tools, 6900},
    };
    // With MF_POPUP the item is a position, otherwise a command id. The last two cases pass ids to
    // a menu of two items: 300 lies past them and gives 0, while 1 is also a valid position and
    // gives 6900.
    for (const Case& c : cases) EXPECT_EQ(help(main_, c.item, c.flags, c.menu), c.string) << c.what;
}

TEST_F(PresentationWindows, EveryIconGroupLoads) {
    auto display = Export<PFN_PSM_GetPSWDisplay>("PSM_GetPSWDisplay");
    PSWDisplay d;
    // This must succeed before d is read, since d starts uninitialised.
    ASSERT_TRUE(display(module_, 0, nullptr, &d, 0, 0, "PRN", 0));
    EXPECT_NE(d.windowIcon, nullptr);
    EXPECT_EQ(d.paneIcon, d.windowIcon);
    for (WORD id = 400; id <= 404; ++id)
        EXPECT_NE(LoadIconA(module_, MAKEINTRESOURCEA(id)), nullptr) << id;
}

}  // namespace

#else

// TEST can reuse the fixture's suite name because only one branch of the #if is compiled.
TEST(PresentationWindows, NeedsTheWindowManagersToolbarsAndMenus) {
    GTEST_SKIP()
        << "the platform does not declare CreateToolbarEx, GetMenuStringA or LoadIconA yet";
}

#endif
