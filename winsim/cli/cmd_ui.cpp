// The user interface commands: describe a window as a tree of controls, and act on it as a
// person does (click, type, select, menu, key, answer a message box, the notification area),
// and the calls recorded per machine.
#include <cstdio>
#include <stdexcept>

#include "command.h"
#include "winsim/testlib/ui.h"

namespace winsim::cli {
namespace {

// Base 0 lets a handle be typed as 0x1F4 or 500. used tells how many characters were read, so 12x
// is refused rather than taken as 12; text without a number makes stoul itself throw. Callers
// therefore belong inside Guard.
uint32_t ParseHwnd(const std::string& text) {
    size_t used = 0;
    unsigned long v = std::stoul(text, &used, 0);
    if (used != text.size()) throw std::runtime_error("not a window handle: " + text);
    return static_cast<uint32_t>(v);
}

// Follows the same rules as ParseHwnd, but signed, so -1 is accepted as an id.
int ParseId(const std::string& text) {
    size_t used = 0;
    long v = std::stol(text, &used, 0);
    if (used != text.size()) throw std::runtime_error("not a control id: " + text);
    return static_cast<int>(v);
}

// Turns an exception from a command's body into one line on stderr and exit code 1; without it a
// mistyped handle would end the process through an uncaught exception. A body that returns Fail
// itself passes through unchanged.
int Guard(const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

int DescribeCommand(const Args& args) {
    return Guard([&] {
        bool json = false;
        std::vector<std::string> rest;
        // Lets --json stand anywhere among the words. The comma with false only gives both
        // branches of ?: the type bool, since push_back returns nothing.
        for (const auto& a : args) (a == "--json" ? json = true : (rest.push_back(a), false));
        if (rest.size() != 2) return Fail("usage: winsim describe DIR HWND [--json]");
        testing::Ui ui{std::filesystem::path(rest[0])};
        auto node = ui.Describe(ParseHwnd(rest[1]));
        std::fputs((json ? ui::NodeToJson(node) : ui::NodeToText(node)).c_str(), stdout);
        return 0;
    });
}

int ShotCommand(const Args& args) {
    return Guard([&] {
        bool with_items = false;
        std::vector<std::string> rest;
        for (const auto& a : args) (a == "--items" ? with_items = true : (rest.push_back(a), false));
        if (rest.size() != 3) return Fail("usage: winsim shot DIR HWND FILE.png [--items]");
        testing::Ui ui{std::filesystem::path(rest[0])};
        std::vector<ui::ShotItem> items;
        // The picture's path is made absolute from this process's current directory, while the
        // line printed below shows it as typed. Without --items a null pointer is passed, items
        // stays empty and the last loop prints nothing.
        SIZE size = ui.Shot(ParseHwnd(rest[1]), std::filesystem::absolute(rest[2]), with_items ? &items : nullptr);
        std::printf("%s %ldx%ld\n", rest[2].c_str(), static_cast<long>(size.cx), static_cast<long>(size.cy));
        for (const auto& item : items) std::printf("%s\n", ui::ShotItemToText(item).c_str());
        return 0;
    });
}

int ActionCommand(const std::string& verb, const Args& args) {
    return Guard([&] {
        // Counts DIR, HWND and one more word for click, menu and key; type and select need both an
        // ID and a text. The check must come first, because args[2] and args[3] are then read as
        // required words. The optional last word of click and select is tested where it is used.
        size_t need = verb == "click" ? 3 : verb == "menu" || verb == "key" ? 3 : 4;
        if (args.size() < need) return Fail("usage: see winsim help");
        testing::Ui ui{std::filesystem::path(args[0])};
        uint32_t hwnd = ParseHwnd(args[1]);
        if (verb == "click") ui.Click(hwnd, ParseId(args[2]), args.size() > 3 ? args[3] : "");
        else if (verb == "type") ui.Type(hwnd, ParseId(args[2]), args[3]);
        else if (verb == "select") ui.Select(hwnd, ParseId(args[2]), args[3], args.size() > 4 ? args[4] : "");
        else if (verb == "menu") ui.Menu(hwnd, args[2]);
        else if (verb == "key") ui.Key(hwnd, args[2]);
        return 0;
    });
}

int AnswerCommand(const Args& args) {
    return Guard([&] {
        std::string title;
        std::vector<std::string> rest;
        for (size_t i = 0; i < args.size(); ++i) {
            // A --title with no word after it is kept as an ordinary word. Only the leftover words
            // are counted, so the title may come before, between or after DIR and BUTTON.
            if (args[i] == "--title" && i + 1 < args.size()) title = args[++i];
            else rest.push_back(args[i]);
        }
        if (rest.size() != 2) return Fail("usage: winsim answer DIR [--title T] BUTTON");
        testing::Ui ui{std::filesystem::path(rest[0])};
        std::string text = ui.Answer(rest[1], title);
        std::printf("%s\n", text.c_str());
        return 0;
    });
}

int TrayCommand(const Args& args) {
    return Guard([&] {
        if (args.empty()) return Fail("usage: winsim tray DIR [click ICON [left|right]] [pick TEXT]");
        testing::Ui ui{std::filesystem::path(args[0])};
        if (args.size() == 1) {
            for (const auto& t : ui.Tray())
                std::printf("0x%08X %u callback=0x%04X pid=%u%s \"%s\"\n", t.hwnd, t.id, t.callback, t.pid,
                            t.has_icon ? " icon" : "", t.tip.c_str());
            return 0;
        }
        // The words are steps carried out from left to right. In "tray D click Mail left pick
        // Open", i goes from click to Mail to left, and the next round takes pick with Open. Steps
        // done before a wrong word stay done, although the command then fails.
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "click" && i + 1 < args.size()) {
                std::string icon = args[++i];
                bool right = true;
                // The button word is optional and right is the default. i moves on only if the
                // next word is left or right, so a following pick is not swallowed.
                if (i + 1 < args.size() && (args[i + 1] == "left" || args[i + 1] == "right")) right = args[++i] == "right";
                ui.TrayClick(icon, right);
            } else if (args[i] == "pick" && i + 1 < args.size()) {
                ui.Pick(args[++i]);
            } else {
                return Fail("usage: winsim tray DIR [click ICON [left|right]] [pick TEXT]");
            }
        }
        return 0;
    });
}

int RecordedCommand(const Args& args) {
    return Guard([&] {
        if (args.empty() || args.size() > 2) return Fail("usage: winsim recorded DIR [sounds|help|flash|beeps]");
        testing::Ui ui{std::filesystem::path(args[0])};
        std::string kind = args.size() > 1 ? args[1] : "";
        // These two kinds are typed in the plural but asked for in the singular; another word goes
        // through as typed.
        if (kind == "sounds") kind = "sound";
        if (kind == "beeps") kind = "beep";
        for (const auto& r : ui.Recorded(kind)) std::printf("%10u %-5s %s\n", r.tick, r.kind.c_str(), r.details.c_str());
        return 0;
    });
}

RegisterCommand describe_cmd({"describe", "  winsim describe DIR HWND [--json]   a window as a tree of controls (its owner answers)",
                              DescribeCommand});
RegisterCommand shot_cmd({"shot", "  winsim shot DIR HWND FILE.png [--items]  a picture of the window as it paints itself (--items: its texts and icons)",
                          ShotCommand});
// The five action verbs share ActionCommand, and each lambda fixes its verb. A new verb needs a
// branch there too, or its command would do nothing and still return 0.
RegisterCommand click_cmd({"click", "  winsim click DIR HWND ID [right|double|up|down|ctrl|shift|ctrl+double...]  press a control (a toolbar button by command, an up-down arrow), keys held",
                           [](const Args& a) { return ActionCommand("click", a); }});
RegisterCommand type_cmd({"type", "  winsim type DIR HWND ID TEXT      type into a field",
                          [](const Args& a) { return ActionCommand("type", a); }});
RegisterCommand select_cmd({"select", "  winsim select DIR HWND ID ITEM [ctrl|shift]  choose an item (text or #index) or a value; a list view row clicked with the keys held",
                            [](const Args& a) { return ActionCommand("select", a); }});
RegisterCommand menu_cmd({"menu", "  winsim menu DIR HWND COMMAND      pick a menu command (id or \"File/Open\")",
                          [](const Args& a) { return ActionCommand("menu", a); }});
RegisterCommand key_cmd({"key", "  winsim key DIR HWND KEYS          press keys (\"Tab\", \"Ctrl+S\", \"Alt+F\")",
                         [](const Args& a) { return ActionCommand("key", a); }});
RegisterCommand answer_cmd({"answer", "  winsim answer DIR [--title T] BUTTON  press a button of the next or current message box",
                            AnswerCommand});
RegisterCommand tray_cmd({"tray", "  winsim tray DIR [click ICON [left|right]] [pick TEXT]  the notification area",
                          TrayCommand});
RegisterCommand recorded_cmd({"recorded", "  winsim recorded DIR [sounds|help|flash|beeps]  calls recorded on the machine",
                              RecordedCommand});

}  // namespace
}  // namespace winsim::cli
