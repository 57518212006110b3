/*
 * Drives the windows of a simulated machine from a test: it reads what they show, sends them input
 * and collects what the machine recorded. Most calls become a Request, which sends an encoded
 * message to the window and takes the answer from a file in the machine's automation folder. Input
 * verbs may then wait for a second file that marks the input as handled. Callers work in UTF-8 and
 * the machine in its own code page, so window text is converted on the way in and out. Failures
 * surface as std::runtime_error.
 */
#include <cstdio>
#include "winsim/testlib/ui.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "winsim/internal/text.h"
#include "winsim/internal/window_control.h"

namespace winsim::testing {
namespace {

[[noreturn]] void Throw(const std::string& what) { throw std::runtime_error("winsim ui: " + what); }

// A file that cannot be opened gives an empty string, not an error, so Request leaves it to
// DecodeReply to judge the text.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The process id keeps apart test processes that share a folder, and the atomic counter keeps
// apart the calls and threads of one process. In process 412 the first two tokens are req-412-1
// and req-412-2.
std::string Token() {
    static std::atomic<unsigned> counter{0};
    return "req-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void ConvertItems(std::vector<ui::UiItem>& items, const std::function<std::string(std::string_view)>& f) {
    for (auto& i : items) {
        i.text = f(i.text);
        for (auto& c : i.cells) c = f(c);
        ConvertItems(i.children, f);
    }
}

// Converts in place and walks the whole tree. Property keys stay as they are, so look-ups such as
// Prop("messagebox") do not depend on the code page.
void ConvertNode(ui::UiNode& n, const std::function<std::string(std::string_view)>& f) {
    n.text = f(n.text);
    n.class_name = f(n.class_name);
    for (auto& [k, v] : n.props) v = f(v);
    for (auto& c : n.columns) c = f(c);
    ConvertItems(n.items, f);
    ConvertItems(n.menu, f);
    for (auto& c : n.children) ConvertNode(c, f);
}

// Working byte by byte is sound on UTF-8, where '&', '(' and ')' never occur inside a longer
// character.
std::string Plain(std::string_view text) {
    // "はい(&Y)" -> "はい", "&Yes" -> "Yes"
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') continue;
        out += text[i];
    }
    // The cut is at the first parenthesis and only when the label ends with ')'. A label that
    // starts with '(' is kept whole, so "(&Y)" becomes "(Y)" and not an empty string that would
    // match other empty captions.
    size_t paren = out.find('(');
    if (paren != std::string::npos && paren > 0 && out.back() == ')') out.resize(paren);
    return out;
}

}  // namespace

Ui::Ui(const Machine& machine) : dir_(machine.Dir()), codepage_(machine.Config().codepage) {}

// For a machine known only by its folder. The code page has to come from the saved configuration,
// since no conversion is possible without it, so a configuration that does not load ends the
// construction.
Ui::Ui(std::filesystem::path machine_dir) : dir_(std::move(machine_dir)) {
    std::string error;
    auto config = MachineConfig::Load(dir_, &error);
    if (!config) Throw(error);
    codepage_ = config->codepage;
}

std::string Ui::ToMachine(std::string_view utf8) const { return FromUtf16(Utf8ToUtf16(utf8), codepage_); }
std::string Ui::FromMachine(std::string_view text) const { return Utf16ToUtf8(ToUtf16(text, codepage_)); }

// One round trip to a window. The arguments are converted to the code page here, so callers pass
// UTF-8; the verb goes as it is. Set act for verbs that deliver input: the call then names a done
// file and, if the reply says so, returns only once that file exists.
ui::Reply Ui::Request(uint32_t hwnd, const std::string& verb, std::vector<std::string> args, bool act) const {
    auto folder = ui::AutomationFolderOf(dir_);
    ui::Request r;
    r.verb = verb;
    for (auto& a : args) r.args.push_back(ToMachine(a));
    std::string token = Token();
    r.reply_file = token + ".reply";
    if (act) r.done_file = token + ".done";
    std::string bytes = ui::EncodeRequest(r);
    std::string error;
    // The send result only tells whether the window took the message; the answer itself is in the
    // reply file, which is read after the send has returned. The limit is 20000 ms.
    auto sent = control::SendToWindow(
        dir_, control::CopyData(hwnd, ui::kAutomationMagic, std::vector<uint8_t>(bytes.begin(), bytes.end())), 20000, &error);
    if (!sent) Throw(error);
    if (sent->error) Throw("the window " + std::to_string(hwnd) + " did not answer (error " + std::to_string(sent->error) + ")");
    std::string text = ReadAll(folder / r.reply_file);
    // The error code overload keeps a failed removal from throwing ahead of the clearer errors
    // below.
    std::error_code ec;
    std::filesystem::remove(folder / r.reply_file, ec);
    auto reply = ui::DecodeReply(text);
    // This check comes before any use of the reply, which may be empty here. A zero result means
    // the window did not take the message as an automation request, even though the send itself
    // succeeded.
    if (!sent->result || !reply) Throw("the window " + std::to_string(hwnd) + " is not one the automation can reach");
    if (!reply->ok) Throw(verb + ": " + FromMachine(reply->message));
    if (reply->waits) {
        // The owner makes the file once it has handled the input; a window that goes away
        // with it (a dialog closed by the click) may leave that to its thread's next loop.
        // A click may start work that runs before the handler returns (a printed page on
        // a loaded, sanitised build), so the wait is long: it ends as soon as the file is there.
        auto done = folder / r.done_file;
        bool finished = WaitFor([&] { return std::filesystem::exists(done); }, std::chrono::seconds(90));
        // Removed before the timeout is reported, so a file that appeared at the last moment is
        // not left in the folder.
        std::filesystem::remove(done, ec);
        if (!finished) Throw(verb + ": the window's thread did not handle the input in time");
    }
    return *reply;
}

// The title is converted once and compared in the code page, as the window records hold it; an
// empty title matches any. Only visible windows without a parent count, and the first match in
// list order wins.
uint32_t Ui::WaitWindow(std::string_view class_name, std::string_view title, std::chrono::milliseconds timeout) const {
    uint32_t found = 0;
    std::string want_title = ToMachine(title);
    bool ok = WaitFor(
        [&] {
            std::string error;
            auto list = control::ListAllWindows(dir_, &error);
            // A failed listing counts as "not there yet" and is tried again until the timeout.
            if (!list) return false;
            for (const auto& w : list->windows)
                if (w.parent == 0 && w.visible && w.class_name == class_name && (title.empty() || w.title == want_title)) {
                    found = w.hwnd;
                    return true;
                }
            return false;
        },
        timeout);
    if (!ok) Throw("no visible window of class '" + std::string(class_name) + "'" + (title.empty() ? "" : " titled '" + std::string(title) + "'"));
    return found;
}

// The payload is decoded first and converted string by string afterwards, because the strings
// inside it are in the machine's code page. The result is a snapshot and does not follow later
// changes of the window.
ui::UiNode Ui::Describe(uint32_t hwnd) const {
    auto reply = Request(hwnd, "describe", {}, false);
    auto node = ui::DecodeNode(reply.payload);
    if (!node) Throw("describe: the answer could not be read");
    ConvertNode(*node, [&](std::string_view s) { return FromMachine(s); });
    return *node;
}

// The payload starts with the size and, if items were asked for, continues after a newline with
// their list. For "640x480" and a newline, the size is 640 by 480 and the list begins at offset 8.
SIZE Ui::Shot(uint32_t hwnd, const std::filesystem::path& file, std::vector<ui::ShotItem>* items) const {
    // The owner writes the picture into the automation folder under the name given.
    std::string name = Token() + ".png";
    auto reply = Request(hwnd, "shot", {name, items ? "items" : ""}, false);
    auto picture = ui::AutomationFolderOf(dir_) / name;
    std::error_code ec;
    std::filesystem::copy_file(picture, file, std::filesystem::copy_options::overwrite_existing, ec);
    // A separate error code, so that the clean-up cannot overwrite the result of the copy, which
    // is checked next.
    std::error_code ignored;
    std::filesystem::remove(picture, ignored);
    if (ec) Throw("shot: cannot write " + file.string() + ": " + ec.message());
    int cx = 0, cy = 0;
    std::sscanf(reply.payload.c_str(), "%dx%d", &cx, &cy);
    if (items) {
        size_t nl = reply.payload.find('\n');
        auto decoded = ui::DecodeShotItems(nl == std::string::npos ? std::string_view() : std::string_view(reply.payload).substr(nl + 1));
        if (!decoded) Throw("shot: the list of what was drawn could not be read");
        *items = std::move(*decoded);
    }
    return SIZE{cx, cy};
}

// Describes the window afresh on each call and returns a copy, since the found node lives inside
// the local tree.
ui::UiNode Ui::Control(uint32_t hwnd, int id) const {
    auto node = Describe(hwnd);
    const ui::UiNode* found = node.FindId(id);
    if (!found) Throw("no control " + std::to_string(id) + " in window " + std::to_string(hwnd));
    return *found;
}

void Ui::Click(uint32_t hwnd, int id, std::string_view how) const {
    Request(hwnd, "click", {std::to_string(id), std::string(how)}, true);
}
void Ui::Type(uint32_t hwnd, int id, std::string_view text) const {
    Request(hwnd, "type", {std::to_string(id), std::string(text)}, true);
}
void Ui::Select(uint32_t hwnd, int id, std::string_view item, std::string_view held) const {
    Request(hwnd, "select", {std::to_string(id), std::string(item), std::string(held)}, true);
}
void Ui::Menu(uint32_t hwnd, std::string_view command) const { Request(hwnd, "menu", {std::string(command)}, true); }
void Ui::Key(uint32_t hwnd, std::string_view keys) const { Request(hwnd, "key", {std::string(keys)}, true); }

// "#32768" is the system's class for popup menus. The request goes to the popup itself, so the
// menu must be open or about to open.
void Ui::Pick(std::string_view text) const {
    uint32_t popup = WaitWindow("#32768");
    Request(popup, "pick", {std::string(text)}, true);
}

std::vector<uint32_t> Ui::MessageBoxes() const {
    std::vector<uint32_t> out;
    std::string error;
    auto list = control::ListAllWindows(dir_, &error);
    if (!list) Throw(error);
    for (const auto& w : list->windows) {
        // The class "#32770" is shared by all standard dialogs, so it only narrows the choice; the
        // property read below tells a message box from the rest.
        if (w.parent != 0 || !w.visible || w.class_name != "#32770") continue;
        // A dialog may close between the listing and the request, or not answer the automation.
        // Either way it is passed over and the others are still reported.
        try {
            auto node = Describe(w.hwnd);
            if (node.Prop("messagebox") == "1") out.push_back(w.hwnd);
        } catch (const std::runtime_error&) {
        }
    }
    return out;
}

// Waits for a message box, presses the named button and returns the box's text. The title is
// compared in UTF-8 because Describe has already converted the caption.
std::string Ui::Answer(std::string_view button, std::string_view title, std::chrono::milliseconds timeout) const {
    uint32_t box = 0;
    ui::UiNode node;
    std::string want_title(title);
    bool found = WaitFor(
        [&] {
            for (uint32_t h : MessageBoxes()) {
                auto n = Describe(h);
                if (!want_title.empty() && n.text != want_title) continue;
                box = h;
                node = n;
                return true;
            }
            return false;
        },
        timeout);
    if (!found) Throw("no message box" + (title.empty() ? std::string() : " titled '" + want_title + "'") + " came up");
    // These names work whatever language the captions are in. Case is ignored and an "ID" prefix
    // is allowed: "yes", "YES" and "IdYes" all give IDYES.
    static const std::pair<const char*, int> kIds[] = {{"OK", IDOK},         {"CANCEL", IDCANCEL}, {"ABORT", IDABORT},
                                                       {"RETRY", IDRETRY},   {"IGNORE", IDIGNORE}, {"YES", IDYES},
                                                       {"NO", IDNO},         {"HELP", IDHELP}};
    std::string upper(button);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    int id = 0;
    for (const auto& [name, value] : kIds)
        if (upper == name || upper == std::string("ID") + name) id = value;
    std::string text;
    for (const auto& c : node.children) {
        // A caption match replaces the id found by name, so "はい" finds a button labelled "はい(&Y)".
        if (c.class_name == "Button" && (Plain(c.text) == Plain(button) || c.text == button)) id = c.id;
        if (c.id == 0xFFFF) text = c.text;
    }
    // A known name is not enough: "CANCEL" gives IDCANCEL, but a box with only an OK button has no
    // such child.
    if (!id || !node.FindId(id)) Throw("the message box has no button '" + std::string(button) + "'");
    // The text was gathered before the click, which may close the box.
    Click(box, id);
    return text;
}

std::vector<ui::TrayIcon> Ui::Tray() const {
    std::string error;
    auto list = control::ListAllWindows(dir_, &error);
    if (!list) Throw(error);
    std::vector<ui::TrayIcon> icons;
    for (auto& i : ui::ReadTrayIcons(ui::AutomationFolderOf(dir_))) {
        // An icon whose window has gone is no longer shown.
        bool alive = std::any_of(list->windows.begin(), list->windows.end(), [&](const auto& w) { return w.hwnd == i.hwnd; });
        if (!alive) continue;
        i.tip = FromMachine(i.tip);
        icons.push_back(i);
    }
    return icons;
}

// An icon is chosen by its exact tip, by "#" and its id ("#12" for id 12), or, with an empty
// string, as the first one. The request is sent with act false, so it returns on the reply without
// waiting for a done file.
void Ui::TrayClick(std::string_view icon, bool right) const {
    auto icons = Tray();
    // Points into icons, which must stay unchanged until the request has been sent.
    const ui::TrayIcon* target = nullptr;
    size_t place = 0;  // from the right end of the notification area
    for (size_t i = 0; i < icons.size(); ++i) {
        const auto& t = icons[i];
        if (target) break;
        if (t.tip == icon || (!icon.empty() && icon[0] == '#' && std::to_string(t.id) == icon.substr(1)) || icon.empty()) {
            target = &t;
            place = i;
        }
    }
    if (!target) Throw("no notification area icon '" + std::string(icon) + "'");
    if (!target->callback) Throw("the icon has no callback message");
    // The icon's program moves its cursor over the icon and takes the click from its window.
    Request(target->hwnd, "trayclick",
            {std::to_string(target->callback), std::to_string(target->id), std::to_string(place), right ? "right" : "left"},
            false);
}

// An empty kind returns every record. Kinds are compared as stored; only the details are converted
// to UTF-8.
std::vector<ui::RecordedCall> Ui::Recorded(std::string_view kind) const {
    std::vector<ui::RecordedCall> out;
    for (auto& r : ui::ReadRecorded(ui::AutomationFolderOf(dir_)))
        if (kind.empty() || r.kind == kind) {
            r.details = FromMachine(r.details);
            out.push_back(r);
        }
    return out;
}

void Ui::SetAnswer(std::string_view name, std::string_view value) const {
    // The ui:: prefix is needed: a plain SetAnswer would find this member and not the free
    // function.
    ui::SetAnswer(ui::AutomationFolderOf(dir_), name, value);
}

}  // namespace winsim::testing
