// The hidden key sequences, the hidden items of the Options menu, the Tools sub-menu built from
// the family's TOOL key and the start of a tool plug-in, in the test process: the menu is the
// presentation library's menu 50, the tool the plug-in stand-in copied into the machine's
// system folder, which logs its calls under the machine's devices folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sw_panel_machine.h"
#include "sw_test_registry.h"

namespace {

namespace fs = std::filesystem;
using swtest::Ansi;

// Feeds keys, commands and registry sub-keys to the hidden-menu routines and checks the resulting
// menu. HiddenMenus clears the TOOL key and loads a fresh menu into g_sw.hMenu before each test;
// the tests add sub-keys, insert rows and compare positions, ids and texts. ToolLaunch adds the
// plug-in files, a log and a non-null context, so that a launch can be followed through the calls
// it logged. Menu, context and tool entries are process-wide, so tools are released before the
// menu is destroyed or replaced.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new swtest::PanelEnvironment);
const char kTools[] = "Software\\Kavro\\ZQR4W\\TOOL";
// Its address serves as a non-null g_sw.context for the launch tests; the bytes are all zero and
// hold no real context.
BYTE g_fakeContext[64];

class HiddenMenus : public ::testing::Test {
  protected:
    // Starts from no TOOL key and an unchanged menu. baseCount_ is taken before anything is
    // inserted, so tests can express the expected count as baseCount_ plus what they added.
    void SetUp() override {
        swtest::DeleteKey(kTools);
        g_sw.hMenu = LoadMenuA(GetModuleHandleA(kPresentationLibrary), MAKEINTRESOURCEA(50));
        ASSERT_NE(g_sw.hMenu, nullptr);
        options_ = GetSubMenu(g_sw.hMenu, 1);
        baseCount_ = GetMenuItemCount(options_);
    }
    void TearDown() override {
        // Goes before DestroyMenu, which also destroys attached sub-menus and would leave the tool
        // state with a dead handle.
        ReleaseTools();
        DestroyMenu(g_sw.hMenu);
        g_sw.hMenu = NULL;
        g_sw.context = NULL;
        RemoveTools();
    }
    // Deletes the sub-keys one by one and then the TOOL key itself. A missing TOOL key ends it at
    // once, so tests that add no tool can share this clean-up.
    static void RemoveTools() {
        HKEY h = NULL;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTools, 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
        // Must hold the longest sub-key name with its null: the tests go up to 65 characters.
        char name[80];
        DWORD n = sizeof name;
        std::vector<std::string> names;
        // Names are gathered first because deleting during the enumeration would shift the indexes
        // and skip keys. n is reset on each round, since the call replaces the buffer size with
        // the length of the name.
        for (DWORD i = 0; RegEnumKeyExA(h, i, name, &n, NULL, NULL, NULL, NULL) == ERROR_SUCCESS; ++i, n = sizeof name)
            names.push_back(name);
        for (auto& sub : names) RegDeleteKeyA(h, sub.c_str());
        RegCloseKey(h);
        swtest::DeleteKey(kTools);
    }
    // A null menuName or path leaves that value out, which is how the tests make incomplete tools.
    // The menu name is converted with Ansi; the path is written as given.
    static void AddTool(const std::string& key, const char* menuName, const char* path = "ZQR4WTOL.DLL") {
        std::string sub = std::string(kTools) + "\\" + key;
        if (menuName) swtest::SetText(sub.c_str(), "MenuName", Ansi(menuName));
        if (path) swtest::SetText(sub.c_str(), "Path", path);
    }
    static void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) OnHiddenKey(NULL, static_cast<unsigned char>(*c));
    }
    // The position is zero-based within the Options menu. The buffer starts empty, so a position
    // without text gives an empty string.
    std::string ItemText(UINT position) const {
        char text[128] = "";
        GetMenuStringA(options_, position, text, sizeof text, MF_BYPOSITION);
        return text;
    }
    // Lists the texts in menu order, or nothing when there is no Tools menu.
    std::vector<std::string> ToolTexts() const {
        std::vector<std::string> out;
        HMENU tools = ToolsMenu();
        for (int i = 0; tools && i < GetMenuItemCount(tools); ++i) {
            char text[128] = "";
            GetMenuStringA(tools, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            out.push_back(text);
        }
        return out;
    }
    HMENU options_ = NULL;
    int baseCount_ = 0;
};

TEST_F(HiddenMenus, KeySequences) {
    AddTool("1", "サンプルツール");
    struct Case {
        const char* what;
        const char* keys;
        bool expireAfter;  // timer 9 fires after this many keys: the first key only
        int row;           // the row whose item appears, -1 none
    } cases[] = {
        {"service", "SRVM", false, SW_HIDDEN_SERVICE},
        {"service, either case", "srVm", false, SW_HIDDEN_SERVICE},
        {"special", "ADMN", false, SW_HIDDEN_SPECIAL},
        {"tools", "tool", false, SW_HIDDEN_TOOLS},
        {"a wrong character in the middle is ignored", "SRxVM", false, SW_HIDDEN_SERVICE},
        {"another row's first key does not switch rows", "SARVM", false, SW_HIDDEN_SERVICE},
        {"another row's keys are not taken", "SDMN", false, -1},
        {"keys out of order", "SVRM", false, -1},
        {"no first key", "RVM", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Type(c.keys);
        // Position 0 means absent. All three rows are checked, so a sequence that adds a second
        // item also fails; with row -1 none may appear.
        for (int row = 0; row < 3; ++row) EXPECT_EQ(HiddenItemPosition(row) != 0, row == c.row) << row;
        // The cases share one process: the S and R typed in "SVRM" must not help the next case,
        // "RVM", to finish. Tools and menu are renewed in between, and options_ is fetched again
        // because its old handle goes with the old menu.
        ReleaseTools();
        DestroyMenu(g_sw.hMenu);
        g_sw.hMenu = LoadMenuA(GetModuleHandleA(kPresentationLibrary), MAKEINTRESOURCEA(50));
        options_ = GetSubMenu(g_sw.hMenu, 1);
    }
    // Timer 9 (5 s after the first key) forgets the progress: the rest of the row adds nothing,
    // and a new first key starts again.
    Type("S");
    OnKeySequenceTimer(NULL);
    Type("RVM");
    EXPECT_EQ(HiddenItemPosition(SW_HIDDEN_SERVICE), 0u);
    Type("SRVM");
    EXPECT_EQ(HiddenItemPosition(SW_HIDDEN_SERVICE), 5u);
}

TEST_F(HiddenMenus, Positions) {
    AddTool("1", "サンプルツール");
    const std::string service = Ansi("サービスモード(&V)..."), special = Ansi("特殊管理モード(&A)...");
    const std::string tools = Ansi("ツール(&T)");
    struct Case {
        const char* what;
        std::vector<int> rows;
        UINT service, special, tools;  // expected positions, 0 absent
    } cases[] = {
        {"service alone", {0}, 5, 0, 0},
        {"special then service", {1, 0}, 6, 5, 0},
        {"service then special", {0, 1}, 6, 5, 0},
        {"tools alone", {2}, 0, 0, 5},
        {"tools after one", {0, 2}, 5, 0, 6},
        {"tools after two", {1, 0, 2}, 6, 5, 7},
        {"tools first, service moves it", {2, 0}, 5, 0, 6},
        {"twice is once", {0, 0, 1, 1}, 6, 5, 0},
        {"row 3 adds nothing", {3}, 0, 0, 0},
    };
    // The final order does not depend on the order of insertion: from position 5 come special,
    // service and tools, as far as present. With {0, 1}, service is first put at 5, then special
    // takes 5 and service moves to 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int added = 0;
        // Counts the calls that report an insertion. A repeated row must report FALSE, so {0, 0,
        // 1, 1} makes four calls but adds two items.
        for (int row : c.rows) added += InsertHiddenMenuItem(NULL, row) ? 1 : 0;
        EXPECT_EQ(GetMenuItemCount(options_), baseCount_ + added);
        EXPECT_EQ(HiddenItemPosition(SW_HIDDEN_SERVICE), c.service);
        EXPECT_EQ(HiddenItemPosition(SW_HIDDEN_SPECIAL), c.special);
        EXPECT_EQ(HiddenItemPosition(SW_HIDDEN_TOOLS), c.tools);
        if (c.service) {
            EXPECT_EQ(ItemText(c.service), service);
            EXPECT_EQ(GetMenuItemID(options_, static_cast<int>(c.service)), IDM_SW_SERVICE_MODE);
        }
        if (c.special) {
            EXPECT_EQ(ItemText(c.special), special);
            EXPECT_EQ(GetMenuItemID(options_, static_cast<int>(c.special)), IDM_SW_SPECIAL_MODE);
        }
        if (c.tools) {
            EXPECT_EQ(GetSubMenu(options_, static_cast<int>(c.tools)), ToolsMenu());
            EXPECT_EQ(ItemText(c.tools), tools);
        }
        // Each goes after its one use, and the others' positions follow.
        RemoveServiceModeItem(NULL);
        // Both removals run in every case, so removing an absent item must change nothing. In
        // "tools after two" the Tools item moves from 7 back to 5.
        RemoveSpecialModeItem(NULL);
        EXPECT_EQ(HiddenItemPosition(SW_HIDDEN_TOOLS), c.tools ? 5u : 0u);
        RemoveToolsMenu(NULL);
        EXPECT_EQ(GetMenuItemCount(options_), baseCount_);
        EXPECT_EQ(FindMenuItemByText(options_, tools.c_str()), -1);
        for (int row = 0; row < 3; ++row) EXPECT_EQ(HiddenItemPosition(row), 0u);
        // The entries are freed in a step of their own after the menu is removed, so the next case
        // does not meet those of this one.
        FreeToolMenuEntries();
    }
}

TEST_F(HiddenMenus, AHiddenCommandCountsOnlyWhileItsItemIsThere) {
    // Without the items nothing opens (no dialog, which would need a window here).
    EXPECT_TRUE(OnHiddenCommand(NULL, IDM_SW_SPECIAL_MODE));
    // TRUE says that the id belongs to a hidden command, not that something was opened.
    EXPECT_TRUE(OnHiddenCommand(NULL, IDM_SW_SERVICE_MODE));
    EXPECT_FALSE(OnHiddenCommand(NULL, 6)) << "no Tools entry: not a hidden command";
    EXPECT_EQ(GetMenuItemCount(options_), baseCount_);
}

TEST_F(HiddenMenus, NoToolsNoToolsItem) {
    EXPECT_FALSE(InsertHiddenMenuItem(NULL, SW_HIDDEN_TOOLS)) << "no TOOL key";
    // Unusable on two counts: the key name is not a number and there is no Path.
    AddTool("x", "名前だけ", nullptr);
    EXPECT_FALSE(InsertHiddenMenuItem(NULL, SW_HIDDEN_TOOLS)) << "no usable sub-key";
    EXPECT_EQ(ToolsMenu(), nullptr);
    EXPECT_EQ(GetMenuItemCount(options_), baseCount_);
}

TEST_F(HiddenMenus, BuildToolsMenu) {
    AddTool("1", "サンプルツール");
    AddTool("2", "Sample");
    AddTool("3", "SAMPLE");  // "Sample" in another case: the first is kept
    AddTool("1a", "Letters");
    AddTool("4", "No path", nullptr);
    AddTool("5", nullptr);
    // The two long keys bracket the limit on the key name: 64 digits are accepted, 65 are not.
    AddTool(std::string(64, '7'), "Sixty-four");
    AddTool(std::string(65, '8'), "Sixty-five");
    AddTool("9", std::string(600, 'L').c_str());  // longer than a menu name may be
    // Inserted first because the tool ids are counted from its position: at 5 it gives the first
    // tool 5 + 1 = 6, and three tools take 6, 7 and 8.
    ASSERT_TRUE(InsertHiddenMenuItem(NULL, SW_HIDDEN_SERVICE));
    ASSERT_TRUE(BuildToolsMenu());
    std::vector<std::string> texts = ToolTexts();
    std::vector<std::string> want = {Ansi("サンプルツール"), "Sample", "Sixty-four"};
    // Sorted on both sides, so the test does not depend on the order in which the registry lists
    // the sub-keys.
    std::sort(texts.begin(), texts.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(texts, want);
    // Ids from the service item's position + 1, one per added tool.
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(ToolsMenu()); ++i) ids.push_back(GetMenuItemID(ToolsMenu(), i));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<UINT>{6, 7, 8}));
}

TEST_F(HiddenMenus, ToolIdsFromOneWithoutTheServiceItem) {
    AddTool("1", "One");
    ASSERT_TRUE(BuildToolsMenu());
    // With no service item its position is 0, so the same rule gives 0 + 1 = 1.
    EXPECT_EQ(GetMenuItemID(ToolsMenu(), 0), 1u);
}

// ---- starting a tool ------------------------------------------------------------------------------

class ToolLaunch : public HiddenMenus {
  protected:
    void SetUp() override {
        HiddenMenus::SetUp();
        fs::path machine = winsim::CurrentMachineDir();
        devices_ = machine / "devices";
        fs::create_directories(devices_);
        // Log() reads the whole file, so lines left by an earlier test would be taken for calls of
        // this one.
        fs::remove(devices_ / "ZQR4WTOL.log");
        fs::path bin = std::getenv("ZQR4W_BIN_DIR");
        // Copied once: an unloaded library stays mapped, so its file is not written over.
        for (const char* file : {"ZQR4WTOL.DLL", "ZQR4WTLN.DLL"})
            fs::copy_file(bin / file, machine / "c" / "WINDOWS" / "SYSTEM" / file,
                          fs::copy_options::skip_existing);
        ::setenv("WINSIM_MACHINE", machine.c_str(), 1);
        // Written before any launch and removed in TearDown, so the mode does not carry over to
        // other tests.
        std::ofstream(devices_ / "ZQR4WTOL.testctl") << "mode=null\n";
        g_sw.context = reinterpret_cast<PswPrinterContext*>(g_fakeContext);
    }
    void TearDown() override {
        fs::remove(devices_ / "ZQR4WTOL.testctl");
        HiddenMenus::TearDown();
    }
    // Keeps the first word of each line, or the whole line if it has no space. A missing log gives
    // an empty list, which stands for "nothing was loaded".
    std::vector<std::string> Log() const {
        std::ifstream in(devices_ / "ZQR4WTOL.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(' ')));
        return lines;
    }
    // Registers one tool, inserts the Tools item and returns that tool's command id. It uses
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    UINT ToolsItem(const char* path) {
        AddTool("1", "Tool", path);
        EXPECT_TRUE(InsertHiddenMenuItem(NULL, SW_HIDDEN_TOOLS));
        return GetMenuItemID(ToolsMenu(), 0);
    }
    fs::path devices_;
};

TEST_F(ToolLaunch, NoWindowUnloadsAtOnce) {
    UINT id = ToolsItem("ZQR4WTOL.DLL");
    EXPECT_TRUE(OnHiddenCommand(NULL, id));
    EXPECT_EQ(Log(), (std::vector<std::string>{"attach", "ToolMain", "detach"}));
    EXPECT_EQ(GetModuleHandleA("ZQR4WTOL.DLL"), nullptr);
    // A started tool takes the Tools item with it.
    EXPECT_EQ(ToolsMenu(), nullptr);
    EXPECT_EQ(HiddenItemPosition(SW_HIDDEN_TOOLS), 0u);
    EXPECT_FALSE(LaunchTool(NULL, id)) << "the entries are gone";
}

TEST_F(ToolLaunch, NothingStartsWithoutTheExportOrAContext) {
    UINT id = ToolsItem("ZQR4WTLN.DLL");
    EXPECT_TRUE(OnHiddenCommand(NULL, id));
    // The library is loaded and unloaded again without a ToolMain call, yet the command above
    // still counts as handled.
    EXPECT_EQ(Log(), (std::vector<std::string>{"attach", "detach"}));
    EXPECT_NE(ToolsMenu(), nullptr) << "the Tools item stays";
    EXPECT_EQ(HiddenItemPosition(SW_HIDDEN_TOOLS), 5u);
    ReleaseTools();
    DestroyMenu(g_sw.hMenu);
    g_sw.hMenu = LoadMenuA(GetModuleHandleA(kPresentationLibrary), MAKEINTRESOURCEA(50));
    RemoveTools();

    // Removes the lines of the first half, so that the empty log below shows that a missing
    // context stops the launch before the library is loaded.
    fs::remove(devices_ / "ZQR4WTOL.log");
    id = ToolsItem("ZQR4WTOL.DLL");
    g_sw.context = NULL;
    EXPECT_FALSE(LaunchTool(NULL, id));
    EXPECT_TRUE(Log().empty()) << "nothing loaded";
    EXPECT_FALSE(LaunchTool(NULL, id + 1)) << "no entry";
    // Adds an entry directly, without registry or menu. The context is set again on the next line,
    // so the missing library is what makes launch 40 fail.
    ASSERT_TRUE(AddToolMenuEntry("Missing", "NOSUCH.DLL", 40));
    g_sw.context = reinterpret_cast<PswPrinterContext*>(g_fakeContext);
    EXPECT_FALSE(LaunchTool(NULL, 40)) << "a library that is not there";
}


}  // namespace
