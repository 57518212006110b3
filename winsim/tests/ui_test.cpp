// The user interface of a real program on a machine, driven only through the automation (as
// `winsim describe`, `click`, `type`, `select`, `menu`, `key`, `answer` and `tray` do): after
// each action every control's state is what Windows shows.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <commdlg.h>

#include "uiprobe_ids.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using winsim::ui::UiNode;

// Throws rather than returning null, so a missing control fails the test with its id in the
// message. The reference points into root: the tree has to outlive it.
const UiNode& Find(const UiNode& root, int id) {
    const UiNode* n = root.FindId(id);
    if (!n) throw std::runtime_error("no control " + std::to_string(id));
    return *n;
}

// Copies the texts out, so the result stays valid when root was a temporary, as in
// Last(ui_->Describe(main_), 1).
std::vector<std::string> Events(const UiNode& root) {
    std::vector<std::string> out;
    for (const auto& i : Find(root, IDC_EVENTS).items) out.push_back(i.text);
    return out;
}

// The last `n` events, oldest first.
std::vector<std::string> Last(const UiNode& root, size_t n) {
    auto all = Events(root);
    // Ten events with n = 3 lose the first seven; with n or fewer there is nothing to cut. The
    // cast keeps the iterator arithmetic signed.
    if (all.size() > n) all.erase(all.begin(), all.end() - static_cast<long>(n));
    return all;
}

// One machine and one running probe serve the tests of a process, since both are made once for the
// suite. Whatever a test leaves behind, such as check marks, the focus and the lines in the events
// list, is the starting point of the next, so checks mostly look at the newest events instead of
// counting from the start.
class UiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        machine_ = std::make_unique<Machine>(MachineOptions{.edition = "98", .codepage = 932});
        machine_->InstallProgram("UIPROBE.EXE");
        pid_ = machine_->Run("UIPROBE.EXE");
        ui_ = std::make_unique<Ui>(*machine_);
        // Waits, as the program needs time to create its dialog after it was started. #32770 is
        // the class Windows gives its dialogs, so the title has to tell them apart.
        main_ = ui_->WaitWindow("#32770", "テスト設定");
    }
    static void TearDownTestSuite() {
        // The Ui was built on *machine_, so it goes first.
        ui_.reset();
        machine_.reset();
    }
    static std::unique_ptr<Machine> machine_;
    static std::unique_ptr<Ui> ui_;
    static uint32_t main_;
    static uint32_t pid_;
};

std::unique_ptr<Machine> UiTest::machine_;
std::unique_ptr<Ui> UiTest::ui_;
uint32_t UiTest::main_ = 0;
uint32_t UiTest::pid_ = 0;

// One action and what the dialog must look like after it. act may be null, for a check of the
// state as it stands.
struct Step {
    const char* what;
    std::function<void(Ui&, uint32_t)> act;
    std::function<void(const UiNode&)> check;
};

TEST_F(UiTest, EveryControlFollowsThePersonsInputAsOnWindows) {
    // The steps form one session and depend on their order: the up-down counts from the 1 it
    // started with, and the list's second selection has to take away the first. A step put in
    // between must leave focus and selection as the next one expects them.
    const Step steps[] = {
        {"the dialog as it starts", nullptr,
         [](const UiNode& d) {
             EXPECT_EQ(d.text, "テスト設定");
             EXPECT_EQ(Events(d).at(0), "INSERT 0 0 1");  // sorted insertion gives the sorted index
             EXPECT_EQ(Events(d).at(1), "IMAGES 1 1 2x2 1 1 1");
             const auto& list = Find(d, IDC_LIST);
             ASSERT_EQ(list.items.size(), 3u);
             EXPECT_EQ(list.items[0].text, "プリンタA");
             EXPECT_EQ(list.items[0].cells.at(0), "待機中");
             EXPECT_EQ(list.items[2].text, "プリンタC");
             EXPECT_EQ(list.columns, (std::vector<std::string>{"名前", "状態"}));
             EXPECT_EQ(Find(d, IDC_NORMAL).checked, BST_CHECKED);
             EXPECT_EQ(Find(d, IDC_AUTO).checked, BST_UNCHECKED);
             EXPECT_EQ(Find(d, IDC_MODE).text, "カラー");
             EXPECT_EQ(Find(d, IDC_COPIES).text, "1");
             EXPECT_EQ(Find(d, IDC_LEVEL).Prop("range"), "-5..5");
             EXPECT_EQ(Find(d, IDC_DATE).text, "2024/01/15");
             EXPECT_EQ(Find(d, IDC_NAME).Prop("limit"), "8");
             EXPECT_EQ(Find(d, IDC_PROGRESS).Prop("pos"), "40");
             const auto& status = Find(d, IDC_STATUS);
             ASSERT_EQ(status.items.size(), 2u);
             EXPECT_EQ(status.items[0].text, "準備完了");
             EXPECT_EQ(status.items[1].text, "3 台");
             EXPECT_EQ(Find(d, IDC_TABS).items.at(0).text, "全般");
             ASSERT_FALSE(d.menu.empty());
             EXPECT_EQ(d.menu[0].text, "ファイル(&F)");
             EXPECT_TRUE(d.menu[1].children[0].checked);
             EXPECT_FALSE(d.menu[1].children[1].enabled);
         }},
        {"a click checks the check box", [](Ui& ui, uint32_t w) { ui.Click(w, IDC_AUTO); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_AUTO).checked, BST_CHECKED);
             EXPECT_TRUE(Find(d, IDC_AUTO).focus);
             EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"CMD 1001 0"}));
         }},
        {"a second click clears it", [](Ui& ui, uint32_t w) { ui.Click(w, IDC_AUTO); },
         [](const UiNode& d) { EXPECT_EQ(Find(d, IDC_AUTO).checked, BST_UNCHECKED); }},
        {"a radio button clears the others of its group", [](Ui& ui, uint32_t w) { ui.Click(w, IDC_FAST); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_FAST).checked, BST_CHECKED);
             EXPECT_EQ(Find(d, IDC_NORMAL).checked, BST_UNCHECKED);
         }},
        {"an arrow key moves through the group and checks", [](Ui& ui, uint32_t w) { ui.Key(w, "Right"); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_FAST).checked, BST_UNCHECKED);
             EXPECT_EQ(Find(d, IDC_NORMAL).checked, BST_CHECKED);
             EXPECT_TRUE(Find(d, IDC_NORMAL).focus);
         }},
        {"Tab into the radio group lands on its checked button", [](Ui& ui, uint32_t w) {
             // Two clicks leave the check mark as it was but put the focus on the box in front of
             // the group, where Tab has to start from.
             ui.Click(w, IDC_AUTO);
             ui.Click(w, IDC_AUTO);
             ui.Key(w, "Tab");
         },
         [](const UiNode& d) { EXPECT_TRUE(Find(d, IDC_NORMAL).focus); }},
        {"typing stops at the field's limit", [](Ui& ui, uint32_t w) { ui.Type(w, IDC_NAME, "abcdefghij"); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_NAME).text, "abcdefgh");
             EXPECT_TRUE(Find(d, IDC_NAME).focus);
         }},
        {"a selection typed over counts as freed", [](Ui& ui, uint32_t w) { ui.Key(w, "Home Shift+Right Shift+Right x y z"); },
         [](const UiNode& d) { EXPECT_EQ(Find(d, IDC_NAME).text, "xycdefgh"); }},
        {"Tab moves to the next control of the tab order", [](Ui& ui, uint32_t w) { ui.Key(w, "Tab"); },
         [](const UiNode& d) { EXPECT_TRUE(Find(d, IDC_LIST).focus); }},
        {"Shift+Tab comes back and selects the field's text", [](Ui& ui, uint32_t w) { ui.Key(w, "Shift+Tab"); },
         [](const UiNode& d) {
             EXPECT_TRUE(Find(d, IDC_NAME).focus);
             EXPECT_EQ(Find(d, IDC_NAME).Prop("selection"), "0,8");
         }},
        {"Enter in a field presses the default button", [](Ui& ui, uint32_t w) { ui.Key(w, "Enter"); },
         [](const UiNode& d) {
             EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"CMD 1 0"}));
             EXPECT_EQ(Find(d, IDOK).Prop("default"), "1");
         }},
        {"a list view row is selected by a click", [](Ui& ui, uint32_t w) { ui.Select(w, IDC_LIST, "プリンタB"); },
         [](const UiNode& d) {
             const auto& list = Find(d, IDC_LIST);
             EXPECT_TRUE(list.items[1].selected);
             EXPECT_TRUE(list.items[1].focused);
             // The row changes first and the click is reported after it. Index 1 is プリンタB because
             // the list sorts its rows A, B, C.
             EXPECT_EQ(Last(d, 2), (std::vector<std::string>{"LVN_ITEMCHANGED 1 selected", "NM_CLICK 1"}));
         }},
        {"another row takes the single selection", [](Ui& ui, uint32_t w) { ui.Select(w, IDC_LIST, "プリンタC"); },
         [](const UiNode& d) {
             const auto& list = Find(d, IDC_LIST);
             EXPECT_FALSE(list.items[1].selected);
             EXPECT_TRUE(list.items[2].selected);
             EXPECT_EQ(Last(d, 3), (std::vector<std::string>{"LVN_ITEMCHANGED 1 unselected", "LVN_ITEMCHANGED 2 selected",
                                                             "NM_CLICK 2"}));
         }},
        {"the drop-down list picks an item", [](Ui& ui, uint32_t w) { ui.Select(w, IDC_MODE, "自動"); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_MODE).text, "自動");
             EXPECT_EQ(Find(d, IDC_MODE).Prop("selected"), "2");
             EXPECT_EQ(Find(d, IDC_MODE).Prop("dropped"), "");
             auto events = Events(d);
             EXPECT_NE(std::find(events.begin(), events.end(), "CMD 1007 1"), events.end());  // CBN_SELCHANGE
         }},
        {"the up-down's arrows step its buddy", [](Ui& ui, uint32_t w) { ui.Select(w, IDC_SPIN, "3"); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_SPIN).Prop("pos"), "3");
             EXPECT_EQ(Find(d, IDC_COPIES).text, "3");
             // From 1 to 3 takes two arrow clicks, each with three messages: UDN_DELTAPOS with the
             // old position and the step, WM_VSCROLL 4 (SB_THUMBPOSITION) with the new position,
             // and WM_VSCROLL 8 (SB_ENDSCROLL).
             EXPECT_EQ(Last(d, 6), (std::vector<std::string>{"UDN_DELTAPOS 1 1", "WM_VSCROLL 4 2", "WM_VSCROLL 8 2",
                                                             "UDN_DELTAPOS 2 1", "WM_VSCROLL 4 3", "WM_VSCROLL 8 3"}));
         }},
        {"the trackbar goes below zero", [](Ui& ui, uint32_t w) { ui.Select(w, IDC_LEVEL, "-2"); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_LEVEL).Prop("pos"), "-2");
             // Each step gives one TB_LINEUP (0) and one TB_ENDTRACK (8); the position behind them
             // is what the probe reads with TBM_GETPOS, which keeps its sign.
             EXPECT_EQ(Last(d, 4), (std::vector<std::string>{"WM_HSCROLL 0 -1", "WM_HSCROLL 8 -1", "WM_HSCROLL 0 -2",
                                                             "WM_HSCROLL 8 -2"}));
         }},
        {"the date is typed field by field", [](Ui& ui, uint32_t w) { ui.Select(w, IDC_DATE, "2025/03/31"); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_DATE).text, "2025/03/31");
             // Typing field by field can pass through dates in between, so just the last change is
             // compared.
             EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"DTN_DATETIMECHANGE 2025/3/31"}));
         }},
        {"an address field past 255 is brought into range", [](Ui& ui, uint32_t w) { ui.Type(w, IDC_ADDR, "192.168.1.300"); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_ADDR).text, "192.168.1.255");
             // Fields count from 0, so 3 is the fourth, and the value reported is the corrected
             // 255, not the typed 300.
             EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"IPN_FIELDCHANGED 3 255"}));
         }},
        {"pointing at a toolbar button shows the tip its owner gives",
         [](Ui& ui, uint32_t w) { ui.Select(w, IDC_TOOLBAR, std::to_string(IDM_REFRESH)); },
         [](const UiNode& d) { EXPECT_EQ(Find(d, IDC_TOOLBAR).Prop("tip"), "最新の情報に更新"); }},
        {"a toolbar check button", [](Ui& ui, uint32_t w) { ui.Click(w, IDM_OPTIONS); },
         [](const UiNode& d) {
             const auto& tb = Find(d, IDC_TOOLBAR);
             // The separator is an item too, which puts the options button at index 2. Its click
             // comes with code 0 like a menu's; the same command by Ctrl+O comes with 1.
             ASSERT_EQ(tb.items.size(), 3u);
             EXPECT_TRUE(tb.items[2].checked);
             EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"WM_COMMAND 40002 0"}));
         }},
        {"a menu command by its path", [](Ui& ui, uint32_t w) { ui.Menu(w, "ファイル/更新"); },
         [](const UiNode& d) { EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"WM_COMMAND 40001 0"})); }},
        {"a menu command the program updates", [](Ui& ui, uint32_t w) { ui.Menu(w, std::to_string(IDM_TOOLBAR)); },
         [](const UiNode& d) { EXPECT_FALSE(d.menu[1].children[0].checked); }},
        {"an accelerator key", [](Ui& ui, uint32_t w) { ui.Key(w, "F5"); },
         [](const UiNode& d) { EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"WM_COMMAND 40001 1"})); }},
        {"an accelerator with Ctrl", [](Ui& ui, uint32_t w) { ui.Key(w, "Ctrl+O"); },
         [](const UiNode& d) { EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"WM_COMMAND 40002 1"})); }},
        {"an accelerator of a disabled item sends nothing", [](Ui& ui, uint32_t w) { ui.Key(w, "F6"); },
         [](const UiNode& d) { EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"WM_COMMAND 40002 1"})); }},
        {"a tab is chosen by a click", [](Ui& ui, uint32_t w) { ui.Select(w, IDC_TABS, "詳細"); },
         [](const UiNode& d) {
             EXPECT_EQ(Find(d, IDC_TABS).Prop("selected"), "1");
             EXPECT_EQ(Last(d, 2), (std::vector<std::string>{"TCN_SELCHANGING", "TCN_SELCHANGE 1"}));
         }},
        {"F1 asks the dialog for help on the focused control", [](Ui& ui, uint32_t w) {
             // The click gives the field the focus; F1 takes the control to ask about from there.
             ui.Click(w, IDC_NAME);
             ui.Key(w, "F1");
         },
         [](const UiNode& d) { EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"WM_HELP 1005"})); }},
        {"a right click asks for the context menu", [](Ui& ui, uint32_t w) { ui.Click(w, IDC_AUTO, "right"); },
         [](const UiNode& d) { EXPECT_EQ(Last(d, 1), (std::vector<std::string>{"WM_CONTEXTMENU 1001"})); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.act) step.act(*ui_, main_);
        step.check(ui_->Describe(main_));
    }
}

// A list view with several selectable rows (LVS_SHOWSELALWAYS, no LVS_SINGLESEL): a click
// selects one row, a click with Ctrl held adds a row or takes it away, one with Shift held
// selects the rows from the selection mark; each change comes as LVN_ITEMCHANGED of its row
// while the program sees the key down.
TEST_F(UiTest, CtrlClicksAddAndTakeAwayRowsOfAMultipleSelectionList) {
    auto selected = [](const UiNode& d) {
        std::vector<int> rows;
        const auto& list = Find(d, IDC_MULTI);
        for (size_t i = 0; i < list.items.size(); ++i)
            if (list.items[i].selected) rows.push_back(static_cast<int>(i));
        return rows;
    };
    auto focused = [](const UiNode& d) {
        const auto& list = Find(d, IDC_MULTI);
        for (size_t i = 0; i < list.items.size(); ++i)
            if (list.items[i].focused) return static_cast<int>(i);
        return -1;
    };
    // The command line's form of a Ctrl+click, as a person's script writes it.
    auto command_line = [&](const std::string& item, const std::string& keys) {
        // Needs ZQR4W_BIN_DIR in the environment, naming the folder of the winsim program.
        std::string command = std::string(std::getenv("ZQR4W_BIN_DIR")) + "/winsim select " + machine_->Dir().string() +
                              " " + std::to_string(main_) + " " + std::to_string(IDC_MULTI) + " " + item + " " + keys;
        // The assertion leaves just this lambda, so after a failed command the checks of the rows
        // still run and show what state it left.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    // Each entry goes on from the selection the one before left. events holds just the newest
    // lines of the log, those this click adds.
    struct Click {
        const char* what;
        std::function<void()> act;
        std::vector<int> selected;
        int focused;
        std::vector<std::string> events;  // the newest, oldest first
    };
    // With Ctrl held the selection changes first, then the old row loses the focus, then the new
    // one gets it. On a plain click the new row gets both in one change, hence one line with
    // "selected focused". A Ctrl+click moves the focus even when it takes the row away: 二 is
    // unselected and still focused.
    const Click clicks[] = {
        {"a plain click selects one row", [&] { ui_->Select(main_, IDC_MULTI, "二"); }, {1}, 1,
         {"MULTI 1 selected focused"}},
        {"Ctrl+click adds a row and moves the focus to it", [&] { ui_->Select(main_, IDC_MULTI, "四", "ctrl"); },
         {1, 3}, 3, {"MULTI 3 selected ctrl", "MULTI 1 unfocused ctrl", "MULTI 3 focused ctrl"}},
        {"Ctrl+click from the command line adds a third", [&] { command_line("三", "ctrl"); }, {1, 2, 3}, 2,
         {"MULTI 2 selected ctrl", "MULTI 3 unfocused ctrl", "MULTI 2 focused ctrl"}},
        {"Ctrl+click on a selected row takes it away", [&] { ui_->Select(main_, IDC_MULTI, "二", "ctrl"); }, {2, 3},
         1, {"MULTI 1 unselected ctrl", "MULTI 2 unfocused ctrl", "MULTI 1 focused ctrl"}},
        {"a plain click again leaves only its row", [&] { ui_->Select(main_, IDC_MULTI, "一"); }, {0}, 0,
         {"MULTI 2 unselected", "MULTI 3 unselected", "MULTI 1 unfocused", "MULTI 0 selected focused"}},
        {"Shift+click selects the rows from the last clicked one", [&] { ui_->Select(main_, IDC_MULTI, "三", "shift"); },
         {0, 1, 2}, 2, {"MULTI 1 selected", "MULTI 2 selected", "MULTI 0 unfocused", "MULTI 2 focused"}},
        {"Shift+click again counts from the same mark", [&] { ui_->Select(main_, IDC_MULTI, "二", "shift"); },
         {0, 1}, 1, {"MULTI 2 unselected", "MULTI 2 unfocused", "MULTI 1 focused"}},
    };
    // Rows count from 0. The plain click on 一 sets the mark at 0; Shift+click on 三 selects 0 to 2,
    // and the next one on 二 cuts that back to 0 to 1, as the mark has not moved. The probe writes
    // no word for Shift, so those lines end after the state.
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        c.act();
        auto d = ui_->Describe(main_);
        EXPECT_EQ(selected(d), c.selected);
        EXPECT_EQ(focused(d), c.focused);
        EXPECT_EQ(Last(d, c.events.size()), c.events);
    }
    // Alt is no modifier this click takes; it has to be refused, not ignored, or a mistake in a
    // script would pass as a plain click.
    EXPECT_THROW(ui_->Select(main_, IDC_MULTI, "一", "alt"), std::runtime_error);
}

TEST_F(UiTest, ADisabledMenuCommandIsRefused) {
    // The first item exists but is greyed, the second does not exist; a script gets an error for
    // both instead of a command that goes nowhere.
    EXPECT_THROW(ui_->Menu(main_, "表示/使えない項目"), std::runtime_error);
    EXPECT_THROW(ui_->Menu(main_, "ファイル/ない"), std::runtime_error);
}

// The probe is nested here: the main dialog's handler waits in DialogBoxParamA, whose dialog waits
// in MessageBoxA. The answers unwind it from the inside, so the log gets "MB 6" (IDYES) before
// "DETAILS 1" (IDOK).
TEST_F(UiTest, AMessageBoxOpenedFromAModalDialogIsAnsweredAndTheDialogGoesOn) {
    ui_->Click(main_, IDC_DETAILS);
    uint32_t details = ui_->WaitWindow("#32770", "詳細");
    EXPECT_FALSE(ui_->Describe(main_).enabled) << "the owner of a modal dialog is disabled";
    EXPECT_EQ(ui_->Describe(details).Prop("dialog"), "modal");
    ui_->Click(details, IDC_ASK);
    std::string text = ui_->Answer("はい", "確認");
    EXPECT_EQ(text, "設定を保存しますか?");
    auto d = ui_->Describe(details);
    EXPECT_EQ(Find(d, IDC_RESULT).text, "はい");
    EXPECT_TRUE(d.enabled) << "the dialog goes on once its message box is answered";
    ui_->Click(details, IDOK);
    ASSERT_TRUE(WaitFor([&] { return Last(ui_->Describe(main_), 1) == std::vector<std::string>{"DETAILS 1"}; }));
    auto m = ui_->Describe(main_);
    EXPECT_TRUE(m.enabled);
    auto events = Events(m);
    EXPECT_NE(std::find(events.begin(), events.end(), "MB 6"), events.end());
    EXPECT_TRUE(ui_->MessageBoxes().empty());
}

TEST_F(UiTest, ANotificationAreaMenuItemReachesTheProgramAsWmCommand) {
    auto icons = ui_->Tray();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, "UIテスト");
    EXPECT_TRUE(icons[0].has_icon);
    ui_->TrayClick("UIテスト", true);
    // The greyed item is refused and the menu stays open, so the next Pick still finds it. "開く"
    // matches the label without its "(&O)".
    EXPECT_THROW(ui_->Pick("使えない項目"), std::runtime_error);
    ui_->Pick("開く");
    EXPECT_TRUE(WaitFor([&] {
        return Last(ui_->Describe(main_), 1) == std::vector<std::string>{"WM_COMMAND " + std::to_string(IDM_TRAY_OPEN) + " 0"};
    }));
}

TEST_F(UiTest, TheCommandDescribesAsJson) {
    // Goes through the program itself instead of the Ui class, so its arguments, output and exit
    // code are tested as a script meets them.
    std::string command = std::string(std::getenv("ZQR4W_BIN_DIR")) + "/winsim describe " + machine_->Dir().string() + " " +
                          std::to_string(main_) + " --json";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(out.find("\"class\":\"#32770\""), std::string::npos);
    EXPECT_NE(out.find("\"text\":\"テスト設定\""), std::string::npos);
}

}  // namespace

namespace {

TEST_F(UiTest, TheSaveDialogTakesANameAndAsksBeforeReplacingAFile) {
    {
        // An empty file made from the host side; it has to be there, and closed, before the dialog
        // checks for the name.
        std::FILE* f = std::fopen(machine_->HostPath("C:\\WINDOWS\\old.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ui_->Menu(main_, "ファイル/名前を付けて保存");
    uint32_t save = ui_->WaitWindow("#32770", "名前を付けて保存");
    auto d = ui_->Describe(save);
    EXPECT_EQ(d.Prop("kind"), "save");
    EXPECT_EQ(Find(d, cmb1).text, "テキスト (*.txt)");
    // No folder and no extension typed: the probe's initial folder and default extension make it
    // C:\WINDOWS\log.txt. edt1 and cmb1 are the ids the common dialogs use for the name field and
    // the filter.
    ui_->Type(save, edt1, "log");
    ui_->Click(save, IDOK);
    ASSERT_TRUE(WaitFor([&] { return Last(ui_->Describe(main_), 1) == std::vector<std::string>{"SAVE C:\\WINDOWS\\log.txt 11 15"}; }));

    ui_->Menu(main_, "ファイル/名前を付けて保存");
    save = ui_->WaitWindow("#32770", "名前を付けて保存");
    // "old" becomes old.txt, the file made above, so OFN_OVERWRITEPROMPT asks first. No returns to
    // the dialog, and ending it by Cancel then logs an error code of 0.
    ui_->Type(save, edt1, "old");
    ui_->Click(save, IDOK);
    EXPECT_EQ(ui_->Answer("いいえ"), "C:\\WINDOWS\\old.txt は既に存在します。\n上書きしますか?");
    EXPECT_TRUE(ui_->Describe(save).visible) << "the dialog stays after No";
    ui_->Click(save, IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return Last(ui_->Describe(main_), 1) == std::vector<std::string>{"SAVE cancel 0"}; }));
}

TEST_F(UiTest, HelpSoundsAndFlashingAreRecordedWithSettableAnswers) {
    ui_->Menu(main_, "表示/ヘルプ");
    // The SOUND line is the last thing the probe's Help does, so once it is in the log the other
    // calls have been made.
    ASSERT_TRUE(WaitFor([&] { return Last(ui_->Describe(main_), 1) == std::vector<std::string>{"SOUND 1 DEVS 1"}; }));
    auto help = ui_->Recorded("help");
    ASSERT_EQ(help.size(), 2u);
    EXPECT_NE(help[0].details.find("file=UIPROBE.HLP command=0x1 data=0x5"), std::string::npos);
    // Context menu help names its pairs and marks the one of the control it is shown for.
    EXPECT_NE(help[1].details.find("command=0xA"), std::string::npos) << help[1].details;
    // IDOK is 1 and IDCANCEL 2; the star is on 2 because the probe passed the Cancel button's
    // window.
    EXPECT_NE(help[1].details.find(" ids=1:3040,2:3050*"), std::string::npos) << help[1].details;
    ASSERT_EQ(ui_->Recorded("flash").size(), 1u);
    EXPECT_NE(ui_->Recorded("flash")[0].details.find("count=3"), std::string::npos);
    // 0x10011 is SND_ALIAS (0x10000), SND_NOSTOP (0x10) and SND_ASYNC (0x1).
    EXPECT_EQ(ui_->Recorded("sound").at(0).details, "name=SystemAsterisk flags=0x10011");
    EXPECT_FALSE(ui_->Recorded("beep").empty());

    ui_->SetAnswer("sound_devices", "0");
    ui_->Menu(main_, "表示/ヘルプ");
    ASSERT_TRUE(WaitFor([&] { return Last(ui_->Describe(main_), 1) == std::vector<std::string>{"SOUND 0 DEVS 0"}; }));
    // The device comes back first, so that the second failure is due to the playing sound, which
    // SND_NOSTOP leaves alone. Each of the three SOUND lines differs from the one before, so no
    // wait is met by an old line.
    ui_->SetAnswer("sound_devices", "1");
    ui_->SetAnswer("sound_playing", "1");
    ui_->Menu(main_, "表示/ヘルプ");
    ASSERT_TRUE(WaitFor([&] { return Last(ui_->Describe(main_), 1) == std::vector<std::string>{"SOUND 0 DEVS 1"}; }));
}

TEST_F(UiTest, ClosingTheDialogEndsTheProgram) {
    ui_->Click(main_, IDCANCEL);
    // Cancel destroys the dialog, and WM_DESTROY removes the icon and posts quit code 0. The
    // removal comes before the exit, so the tray needs no waiting.
    EXPECT_EQ(machine_->WaitExit(pid_), 0u);
    EXPECT_TRUE(ui_->Tray().empty()) << "the program took its icon away";
}

}  // namespace

namespace {

TEST_F(UiTest, TheIconOfAProgramThatDiedIsNoLongerShown) {
    ASSERT_EQ(ui_->Tray().size(), 1u);
    // Killed, the program gets no WM_DESTROY and cannot remove its icon; the entry must go because
    // its owner is gone, which may take a moment.
    machine_->Kill(pid_);
    EXPECT_TRUE(WaitFor([&] { return ui_->Tray().empty(); }));
}

}  // namespace
