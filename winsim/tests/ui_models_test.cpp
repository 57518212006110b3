// The user interface area's pieces that need no window: the edit model's limit and selection,
// key names, the automation's wire format, and menus and accelerator tables in the process.
#include <windows.h>

#include <gtest/gtest.h>

#include "winsim/internal/ui.h"
#include "winsim/internal/ui_controls.h"

namespace {

using winsim::ui::EditModel;

// One row of the table: the field at the start, the keystrokes, and the text that must be left. A
// sel_end of -1 means the end of the text, as in EM_SETSEL, and a limit of 0 the default of 32767.
struct EditCase {
    const char* what;
    const char* start;
    size_t limit;
    long sel_start, sel_end;
    const char* typed;  // one character at a time
    const char* expect;
};

TEST(EditModel, TypedTextStopsAtTheLimitCountingAReplacedSelection) {
    const EditCase cases[] = {
        {"fills up to the limit", "", 3, 0, 0, "abcd", "abc"},
        {"a selection frees its characters", "abc", 3, 0, 2, "xyz", "xyc"},
        {"a replaced selection of all", "abc", 3, 0, -1, "xyzw", "xyz"},
        {"no limit set means 32767", "", 0, 0, 0, "ab", "ab"},
        {"typing in the middle", "ac", 10, 1, 1, "b", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditModel m;
        m.SetText(c.start);
        m.SetLimit(c.limit);
        // For "abc" with 0 to 2 selected and a limit of 3: x replaces "ab" and leaves "xc", y
        // makes "xyc", z finds the field full. A limit that ignored the selection would have
        // refused x already.
        m.SetSel(c.sel_start, c.sel_end);
        // Characters go in singly, as from a keyboard, so one that is refused does not take the
        // earlier ones with it: "abcd" leaves "abc".
        for (const char* p = c.typed; *p; ++p) m.Type(std::string_view(p, 1));
        EXPECT_EQ(m.Text(), c.expect);
    }
}

// The limit holds for what a person types, not for what the program sets, as with WM_SETTEXT and
// EM_REPLACESEL. The caret ends behind the inserted text: 6 + 2 = 8.
TEST(EditModel, SetTextAndReplaceSelAreNotLimited) {
    EditModel m;
    m.SetLimit(2);
    m.SetText("abcdef");
    EXPECT_EQ(m.Text(), "abcdef");
    m.SetSel(6, 6);
    m.ReplaceSel("gh");
    EXPECT_EQ(m.Text(), "abcdefgh");
    EXPECT_EQ(m.Caret(), 8u);
}

TEST(EditModel, BackspaceAndDeleteTakeWholeDoubleByteCharacters) {
    EditModel m;
    // The literal is split because a hex escape takes every hex digit that follows, so \xa0b would
    // be read as one escape. Offsets count bytes: 3 is the place between the two-byte character
    // and "b".
    m.SetText("a\x82\xa0" "b");  // "a", a code page 932 character, "b"
    m.SetSel(3, 3);
    EXPECT_TRUE(m.Backspace());
    EXPECT_EQ(m.Text(), "ab");
    m.SetText("\x82\xa0" "c");
    m.SetSel(0, 0);
    EXPECT_TRUE(m.Delete());
    EXPECT_EQ(m.Text(), "c");
    EXPECT_FALSE(m.Backspace());
    m.SetSel(0, 0);
    m.Right(true);
    EXPECT_EQ(m.SelEnd(), 1u);
}

TEST(Keys, NamesParseIntoStrokes) {
    // Only the last stroke of a sequence is compared in detail: "a b" must give 2 strokes, and vk
    // and ch describe the b.
    struct Case {
        const char* keys;
        size_t strokes;
        UINT vk;
        char ch;
        size_t modifiers;
    };
    // ch is the character that goes with the stroke: Ctrl+S gives the control code 0x13 ('S',
    // 0x53, less 0x40), Shift+x an upper-case X, Alt+F a lower-case f as no Shift is held.
    const Case cases[] = {
        {"Enter", 1, VK_RETURN, 0, 0}, {"Shift+Tab", 1, VK_TAB, 0, 1}, {"Ctrl+S", 1, 'S', 0x13, 1},
        {"Alt+F", 1, 'F', 'f', 1},     {"F5", 1, VK_F5, 0, 0},         {"a b", 2, 'B', 'b', 0},
        {"Shift+x", 1, 'X', 'X', 1},   {"Backspace", 1, VK_BACK, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        auto k = winsim::ui::ParseKeys(c.keys);
        ASSERT_TRUE(k.has_value());
        ASSERT_EQ(k->size(), c.strokes);
        EXPECT_EQ(k->back().vk, c.vk);
        EXPECT_EQ(k->back().ch, c.ch);
        EXPECT_EQ(k->back().modifiers.size(), c.modifiers);
    }
    for (const char* bad : {"", "Hyper+A", "F13", "Ctrl+", "NoSuchKey"}) EXPECT_FALSE(winsim::ui::ParseKeys(bad).has_value()) << bad;
}

TEST(AutomationFormat, ATreeSurvivesTheWire) {
    winsim::ui::UiNode root;
    root.hwnd = 0x10010;
    root.class_name = "#32770";
    // Tab and newline separate fields and lines on the wire, as the literals in BadInputIsRefused
    // show, so inside a text they need escaping to come back as they were.
    root.text = "tab\there\nnew line \\ back";
    root.visible = true;
    root.props = {{"dialog", "modal"}};
    // Filled by position, and the flags are all bool: a member put in among them would shift the
    // rest without a compile error.
    winsim::ui::UiItem popup{"&File", 0, false, false, true, false, false, true, {}, {}};
    popup.children.push_back({"&Open", 40001, false, true, false, false, false, false, {}, {}});
    popup.children.push_back({"", 0, false, false, true, false, true, false, {}, {}});
    root.menu.push_back(popup);
    winsim::ui::UiNode child;
    child.hwnd = 0x10012;
    child.class_name = "SysListView32";
    child.id = 1006;
    child.checked = -1;
    child.columns = {"a", "b"};
    child.items.push_back({"row", 7, true, false, true, true, false, false, {"cell"}, {}});
    child.items.back().image = 3;  // a row's image goes with it
    root.children.push_back(child);
    // The same child twice: siblings that compare equal must both come back.
    root.children.push_back(child);
    auto back = winsim::ui::DecodeNode(winsim::ui::EncodeNode(root));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, root);
    EXPECT_NE(winsim::ui::NodeToJson(root).find("\"class\":\"SysListView32\""), std::string::npos);
    EXPECT_NE(winsim::ui::NodeToText(root).find("menu:"), std::string::npos);
    EXPECT_NE(winsim::ui::NodeToText(root).find("\"row\" id=7 selected focused image=3 | \"cell\""), std::string::npos);
}

TEST(AutomationFormat, BadInputIsRefused) {
    EXPECT_FALSE(winsim::ui::DecodeNode("garbage").has_value());
    EXPECT_FALSE(winsim::ui::DecodeNode("node\t1\tX\t0\t\t0\t0\t110\t-1\nitem\t3\tdeep\t0\t001000\n").has_value());
    EXPECT_FALSE(winsim::ui::DecodeReply("maybe\nwait\n\n").has_value());
    // A reply or done file is a plain name in the automation folder, never a path.
    for (const char* file : {"../escape", "a/b", "..", "c:\\x"}) {
        // The bad name goes into the reply field first and then into the done field beside a good
        // reply, so that each field is checked on its own.
        winsim::ui::Request r{"describe", {}, file, ""};
        EXPECT_FALSE(winsim::ui::DecodeRequest(winsim::ui::EncodeRequest(r)).has_value()) << file;
        winsim::ui::Request d{"click", {"1"}, "ok.reply", file};
        EXPECT_FALSE(winsim::ui::DecodeRequest(winsim::ui::EncodeRequest(d)).has_value()) << file;
    }
    // The counterpart with plain names: it shows that the refusals above are about the name, and
    // that a newline inside an argument survives.
    winsim::ui::Request good{"type", {"5", "a\nb"}, "r.reply", "r.done"};
    auto back = winsim::ui::DecodeRequest(winsim::ui::EncodeRequest(good));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->args, good.args);
}

TEST(Labels, AsAPersonReadsThem) {
    // The tab and the accelerator text behind it go, and so do the dots and the mark of the
    // mnemonic. A doubled & stands for a real one, and a bracketed mnemonic, the form used in
    // Japanese menus, goes whole.
    EXPECT_EQ(winsim::ui::PlainLabel("&Open...\tCtrl+O"), "Open");
    EXPECT_EQ(winsim::ui::PlainLabel("Save &As"), "Save As");
    EXPECT_EQ(winsim::ui::PlainLabel("R&&D"), "R&D");
    EXPECT_EQ(winsim::ui::PlainLabel("X(&Y)"), "X");
}

TEST(Menus, ItemsByPositionAndByCommand) {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuA(file, MF_STRING, 10, "&Open"));
    ASSERT_TRUE(AppendMenuA(file, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuA(file, MF_STRING | MF_GRAYED, 12, "E&xit"));
    ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File"));
    // By command, through the popups: inserted before the item with that command.
    ASSERT_TRUE(InsertMenuA(bar, 12, MF_BYCOMMAND | MF_STRING, 11, "&Save"));
    // Open, separator, Save, Exit: the new item went into the popup, at position 2, though the
    // call named the bar.
    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetMenuItemID(file, 2), 11u);
    EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));  // a popup has no command
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    // For a popup the low byte holds the flags and the high byte the number of its items: 4 << 8 |
    // 0x10 is 0x410.
    EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), (4u << 8) | MF_POPUP);
    EXPECT_EQ(GetMenuState(bar, 12, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
    // EnableMenuItem and CheckMenuItem return the state before the call, or -1 when no item has
    // the command.
    EXPECT_EQ(EnableMenuItem(bar, 12, MF_BYCOMMAND | MF_ENABLED), static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(CheckMenuItem(bar, 10, MF_BYCOMMAND | MF_CHECKED), 0u);
    EXPECT_EQ(GetMenuState(file, 0, MF_BYPOSITION), static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(EnableMenuItem(bar, 99, MF_BYCOMMAND), static_cast<UINT>(-1));
    char text[16];
    EXPECT_EQ(GetMenuStringA(bar, 11, text, sizeof text, MF_BYCOMMAND), 5);
    EXPECT_STREQ(text, "&Save");
    EXPECT_EQ(GetMenuStringA(bar, 11, text, 3, MF_BYCOMMAND), 2);
    EXPECT_STREQ(text, "&S");
    EXPECT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(file)) << "RemoveMenu keeps the popup";
    EXPECT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File"));
    EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(file)) << "DeleteMenu destroys the popup";
    EXPECT_FALSE(DeleteMenu(bar, 0, MF_BYPOSITION));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MENU_ITEM_NOT_FOUND));
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(DestroyMenu(bar));
}

// Items put into a menu bar's sub-menu by position, a string before an item and a popup after
// it, are where a description of the bar finds them; deleted by position they go again, the
// popup with them.
TEST(Menus, InsertedByPositionIntoASubMenu) {
    HMENU bar = CreateMenu();
    HMENU options = CreatePopupMenu();
    AppendMenuA(options, MF_STRING, 110, "&Settings...");
    AppendMenuA(options, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(options, MF_STRING, 111, "&Refresh");
    AppendMenuA(bar, MF_STRING, 1, "&Job");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(options), "&Options");
    HMENU sub = GetSubMenu(bar, 1);
    ASSERT_EQ(sub, options);
    // Positions shift with each insertion: Settings, separator, Refresh becomes Settings, Service,
    // separator, Refresh, and then Tools goes in at 2, before the separator. "Last" ends up at 5.
    ASSERT_TRUE(InsertMenuA(sub, 1, MF_BYPOSITION | MF_STRING, 181, "&Service..."));
    HMENU tools = CreatePopupMenu();
    AppendMenuA(tools, MF_STRING, 6, "Tool &&One");
    ASSERT_TRUE(InsertMenuA(sub, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "&Tools"));
    EXPECT_TRUE(InsertMenuA(sub, 99, MF_BYPOSITION | MF_STRING, 182, "Last")) << "past the end: appended";
    EXPECT_EQ(GetMenuItemCount(sub), 6);
    char text[32];
    EXPECT_EQ(GetMenuStringA(sub, 1, text, sizeof text, MF_BYPOSITION), 11);
    EXPECT_STREQ(text, "&Service...");
    EXPECT_EQ(GetMenuStringA(sub, 2, text, sizeof text, MF_BYPOSITION), 6);
    EXPECT_STREQ(text, "&Tools");
    EXPECT_EQ(GetMenuItemID(sub, 5), 182u);
    auto items = winsim::ui::DescribeMenu(bar);
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(items[1].children.size(), 6u);
    EXPECT_EQ(items[1].children[1].id, 181);
    EXPECT_TRUE(items[1].children[2].popup);
    ASSERT_EQ(items[1].children[2].children.size(), 1u);
    EXPECT_EQ(items[1].children[2].children[0].id, 6);
    EXPECT_TRUE(DeleteMenu(sub, 2, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(tools));
    EXPECT_TRUE(DeleteMenu(sub, 181, MF_BYCOMMAND));
    // With Tools and Service gone the rest is Settings, separator, Refresh, Last, so position 3 is
    // "Last".
    EXPECT_TRUE(DeleteMenu(sub, 3, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(sub), 3);
    EXPECT_EQ(winsim::ui::DescribeMenu(bar)[1].children.size(), 3u);
    DestroyMenu(bar);
}

TEST(Menus, DescribedWithTheirStates) {
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING | MF_CHECKED, 1, "One");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    // MF_DISABLED without MF_GRAYED: the item is not drawn grey, yet a description must still call
    // it not enabled.
    AppendMenuA(popup, MF_STRING | MF_DISABLED, 2, "Two");
    auto items = winsim::ui::DescribeMenu(popup);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].checked);
    EXPECT_TRUE(items[1].separator);
    EXPECT_FALSE(items[2].enabled);
    DestroyMenu(popup);
}

TEST(Accelerators, TablesCopyBack) {
    ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'S', 100}, {FVIRTKEY, VK_F5, 101}};
    HACCEL table = CreateAcceleratorTableA(entries, 2);
    ASSERT_NE(table, nullptr);
    // With no buffer the call gives the number of entries, which is how a caller learns the size
    // to provide.
    EXPECT_EQ(CopyAcceleratorTableA(table, nullptr, 0), 2);
    ACCEL back[2] = {};
    EXPECT_EQ(CopyAcceleratorTableA(table, back, 2), 2);
    EXPECT_EQ(back[1].cmd, 101);
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_EQ(CopyAcceleratorTableA(table, back, 2), 0);
    EXPECT_EQ(CreateAcceleratorTableA(entries, 0), nullptr);
}

}  // namespace
