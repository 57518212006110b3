// The automation model's wire format, its printed tree and its JSON.
#include <charconv>
#include <cstdio>
#include <sstream>

#include "winsim/internal/machine.h"
#include "winsim/internal/ui.h"

namespace winsim::ui {
namespace {

// Converts window trees, requests, replies and picture items to line-based text and back, and
// prints trees as indented text or JSON. Records are lines and fields are split by tabs, so Escape
// has to run on each free text before it is joined, and Unescape after the split. A tree is
// written depth first, with child nodes between "child" and "end" lines and items carrying their
// depth as a number. The encode and decode functions agree on field positions alone, so a change
// to one needs the same change in its partner.
std::string Escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// Undoes Escape. A backslash before a character without a special meaning gives that character,
// which is how a doubled backslash becomes one. A single backslash at the very end is kept as it
// is.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits at raw tabs first and unescapes each piece afterwards, so an escaped tab inside a text
// doesn't split it. The result has at least one field, even for an empty line, which lets callers
// read the first one unchecked.
std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        out.push_back(Unescape(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return out;
}

// Text that doesn't start with a number, or whose number is out of range, gives 0, because
// from_chars then leaves v alone. Digits before other characters still count: "12x" gives 12.
long long Num(const std::string& s) {
    long long v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Writes the item and then its children in the lines after it, one level deeper. Cells come last
// since their number varies; DecodeItem takes each field from the sixth index on as a cell.
void EncodeItem(std::string& out, const char* tag, const UiItem& item, int depth) {
    out += tag;
    out += '\t' + std::to_string(depth) + '\t' + Escape(item.text) + '\t' + std::to_string(item.id) + '\t';
    // Starts from a string because adding two chars would add their codes. The six flags are read
    // back by position in DecodeItem, so their order must stay: selected, checked, enabled,
    // focused, separator, popup.
    out += std::string(1, item.selected ? '1' : '0') + (item.checked ? '1' : '0') + (item.enabled ? '1' : '0') +
           (item.focused ? '1' : '0') + (item.separator ? '1' : '0') + (item.popup ? '1' : '0');
    out += '\t' + std::to_string(item.image);
    for (const auto& cell : item.cells) out += '\t' + Escape(cell);
    out += '\n';
    for (const auto& child : item.children) EncodeItem(out, tag, child, depth + 1);
}

// The node line comes first, with nine fields, and the lines for its details follow until a
// "child" line opens a nested node. The "end" line tells the reader that the lines after it belong
// to the parent again.
void EncodeNodeTo(std::string& out, const UiNode& n) {
    out += "node\t" + std::to_string(n.hwnd) + '\t' + Escape(n.class_name) + '\t' + std::to_string(n.id) + '\t' +
           Escape(n.text) + '\t' + std::to_string(n.style) + '\t' + std::to_string(n.ex_style) + '\t' +
           (n.visible ? '1' : '0') + (n.enabled ? '1' : '0') + (n.focus ? '1' : '0') + '\t' +
           std::to_string(n.checked) + '\n';
    for (const auto& [k, v] : n.props) out += "prop\t" + Escape(k) + '\t' + Escape(v) + '\n';
    for (const auto& c : n.columns) out += "col\t" + Escape(c) + '\n';
    for (const auto& i : n.items) EncodeItem(out, "item", i, 0);
    for (const auto& i : n.menu) EncodeItem(out, "menu", i, 0);
    for (const auto& c : n.children) {
        out += "child\n";
        EncodeNodeTo(out, c);
        out += "end\n";
    }
}

// Fields that are missing get defaults, an image of -1 among them, so a shorter line can still be
// read. The depth in f[1] is not used here; DecodeNodeFrom passes it to PlaceItem.
UiItem DecodeItem(const std::vector<std::string>& f) {
    UiItem item;
    item.text = f.size() > 2 ? f[2] : "";
    item.id = f.size() > 3 ? static_cast<int>(Num(f[3])) : 0;
    std::string flags = f.size() > 4 ? f[4] : "";
    // Pads a short flag field with '0', so that the six positions read below exist and absent
    // flags count as off.
    flags.resize(6, '0');
    item.selected = flags[0] == '1';
    item.checked = flags[1] == '1';
    item.enabled = flags[2] == '1';
    item.focused = flags[3] == '1';
    item.separator = flags[4] == '1';
    item.popup = flags[5] == '1';
    item.image = f.size() > 5 ? static_cast<int>(Num(f[5])) : -1;
    for (size_t i = 6; i < f.size(); ++i) item.cells.push_back(f[i]);
    return item;
}

// Places an item at its depth under the last item of the level above.
bool PlaceItem(std::vector<UiItem>& list, UiItem item, long long depth) {
    std::vector<UiItem>* level = &list;
    // Goes down one level per step through the last item added. Depths 0, 1, 1, 0 give an item
    // with two children and then a second top item. A depth that skips a level meets an empty list
    // and fails, which also keeps a huge number from looping long.
    for (long long d = 0; d < depth; ++d) {
        if (level->empty()) return false;
        level = &level->back().children;
    }
    level->push_back(std::move(item));
    return true;
}

// Reads one node starting at lines[at] and leaves at on the first line that isn't part of it.
// False means malformed text, and n may then be partly filled. The nesting limit keeps crafted or
// damaged text from exhausting the stack.
bool DecodeNodeFrom(const std::vector<std::string_view>& lines, size_t& at, UiNode& n, int nesting) {
    if (nesting > 64 || at >= lines.size()) return false;
    auto f = Fields(lines[at]);
    if (f.size() < 9 || f[0] != "node") return false;
    n.hwnd = static_cast<uint32_t>(Num(f[1]));
    n.class_name = f[2];
    n.id = static_cast<int>(Num(f[3]));
    n.text = f[4];
    n.style = static_cast<uint32_t>(Num(f[5]));
    n.ex_style = static_cast<uint32_t>(Num(f[6]));
    std::string flags = f[7];
    flags.resize(3, '0');
    n.visible = flags[0] == '1';
    n.enabled = flags[1] == '1';
    n.focus = flags[2] == '1';
    n.checked = static_cast<int>(Num(f[8]));
    ++at;
    while (at < lines.size()) {
        auto g = Fields(lines[at]);
        if (g[0] == "prop" && g.size() == 3) {
            n.props.emplace_back(g[1], g[2]);
        } else if (g[0] == "col" && g.size() == 2) {
            n.columns.push_back(g[1]);
        } else if ((g[0] == "item" || g[0] == "menu") && g.size() >= 5) {
            if (!PlaceItem(g[0] == "item" ? n.items : n.menu, DecodeItem(g), Num(g[1]))) return false;
        } else if (g[0] == "child") {
            ++at;
            UiNode child;
            if (!DecodeNodeFrom(lines, at, child, nesting + 1)) return false;
            // The child's call stops at the line it couldn't use, which has to be its "end". An
            // unknown or misshapen line inside the child therefore shows up here and fails the
            // whole decode.
            if (at >= lines.size() || lines[at] != "end") return false;
            n.children.push_back(std::move(child));
        } else {
            return true;  // "end" of this node, or the next sibling's line
        }
        // Steps over the line just used; after a child, that is its "end" line.
        ++at;
    }
    return true;
}

// Cuts the text into views, so the text must outlive the result. Empty lines in between are kept,
// which a request with an empty done_file needs, while the newline that closes the last line adds
// no extra entry.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string Quote(std::string_view s) {
    std::string out = "\"";
    // Read as unsigned: with a signed char, bytes of 0x80 and up would be negative, pass the test
    // for less than 0x20 and be escaped, breaking UTF-8 texts.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t' || c == '\n' || c == '\r') {
            out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// A separator prints as a line of dashes and nothing else. For other items the id, flags and image
// are printed when they say something out of the ordinary, so "disabled" appears but "enabled"
// doesn't.
void ItemText(std::string& out, const UiItem& item, int indent) {
    out += std::string(indent, ' ');
    if (item.separator) {
        out += "-----\n";
        return;
    }
    out += "- " + Quote(item.text);
    if (item.id) out += " id=" + std::to_string(item.id);
    if (item.selected) out += " selected";
    if (item.focused) out += " focused";
    if (item.checked) out += " checked";
    if (!item.enabled) out += " disabled";
    if (item.image >= 0) out += " image=" + std::to_string(item.image);
    for (const auto& c : item.cells) out += " | " + Quote(c);
    out += '\n';
    for (const auto& child : item.children) ItemText(out, child, indent + 2);
}

// Prints the node's own line, then its details two spaces deeper, and the child nodes last at that
// same indent. A negative checked value is left out, as it is in the JSON.
void NodeText(std::string& out, const UiNode& n, int indent) {
    std::string pad(indent, ' ');
    out += pad + Hex(n.hwnd) + ' ' + n.class_name + " id=" + std::to_string(n.id) + ' ' + Quote(n.text);
    out += n.visible ? " visible" : " hidden";
    out += n.enabled ? "" : " disabled";
    if (n.focus) out += " focus";
    if (n.checked >= 0) out += " checked=" + std::to_string(n.checked);
    out += " style=" + Hex(n.style);
    if (n.ex_style) out += " exstyle=" + Hex(n.ex_style);
    out += '\n';
    for (const auto& [k, v] : n.props) out += pad + "  " + k + ": " + v + '\n';
    if (!n.columns.empty()) {
        out += pad + "  columns:";
        for (const auto& c : n.columns) out += ' ' + Quote(c);
        out += '\n';
    }
    for (const auto& i : n.items) ItemText(out, i, indent + 2);
    if (!n.menu.empty()) {
        out += pad + "  menu:\n";
        for (const auto& i : n.menu) ItemText(out, i, indent + 4);
    }
    for (const auto& c : n.children) NodeText(out, c, indent + 2);
}

// The five flags are written for every item, but image, cells and items appear just when they hold
// something, so a reader must treat those keys as optional.
void ItemJson(std::string& out, const UiItem& item) {
    out += "{\"text\":" + Quote(item.text) + ",\"id\":" + std::to_string(item.id);
    auto flag = [&](const char* name, bool v) { out += std::string(",\"") + name + "\":" + (v ? "true" : "false"); };
    flag("selected", item.selected);
    flag("checked", item.checked);
    flag("enabled", item.enabled);
    flag("focused", item.focused);
    flag("separator", item.separator);
    if (item.image >= 0) out += ",\"image\":" + std::to_string(item.image);
    if (!item.cells.empty()) {
        out += ",\"cells\":[";
        for (size_t i = 0; i < item.cells.size(); ++i) out += (i ? "," : "") + Quote(item.cells[i]);
        out += ']';
    }
    if (!item.children.empty()) {
        out += ",\"items\":[";
        for (size_t i = 0; i < item.children.size(); ++i) {
            if (i) out += ',';
            ItemJson(out, item.children[i]);
        }
        out += ']';
    }
    out += '}';
}

void NodeJson(std::string& out, const UiNode& n) {
    // The handle and styles are plain decimal numbers here, because JSON has no hexadecimal form;
    // NodeText prints the same values in hex.
    out += "{\"hwnd\":" + std::to_string(n.hwnd) + ",\"class\":" + Quote(n.class_name) +
           ",\"id\":" + std::to_string(n.id) + ",\"text\":" + Quote(n.text) + ",\"style\":" + std::to_string(n.style) +
           ",\"exstyle\":" + std::to_string(n.ex_style) + ",\"visible\":" + (n.visible ? "true" : "false") +
           ",\"enabled\":" + (n.enabled ? "true" : "false") + ",\"focus\":" + (n.focus ? "true" : "false");
    if (n.checked >= 0) out += ",\"checked\":" + std::to_string(n.checked);
    if (!n.props.empty()) {
        out += ",\"props\":{";
        for (size_t i = 0; i < n.props.size(); ++i)
            out += (i ? "," : "") + Quote(n.props[i].first) + ":" + Quote(n.props[i].second);
        out += '}';
    }
    if (!n.columns.empty()) {
        out += ",\"columns\":[";
        for (size_t i = 0; i < n.columns.size(); ++i) out += (i ? "," : "") + Quote(n.columns[i]);
        out += ']';
    }
    // Shared by items and menu. An empty list leaves out the whole key instead of writing an empty
    // array.
    auto list = [&](const char* name, const std::vector<UiItem>& items) {
        if (items.empty()) return;
        out += std::string(",\"") + name + "\":[";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ',';
            ItemJson(out, items[i]);
        }
        out += ']';
    };
    list("items", n.items);
    list("menu", n.menu);
    if (!n.children.empty()) {
        out += ",\"children\":[";
        for (size_t i = 0; i < n.children.size(); ++i) {
            if (i) out += ',';
            NodeJson(out, n.children[i]);
        }
        out += ']';
    }
    out += '}';
}

}  // namespace

// The first property with the name wins. A missing one gives an empty string, so the caller can't
// tell it from a property whose value is empty.
std::string UiNode::Prop(std::string_view name) const {
    for (const auto& [k, v] : props)
        if (k == name) return v;
    return {};
}

// Looks at the node itself, then at each child's subtree in order, so of several nodes with the
// same id the first one in tree order is found. The pointer refers into this tree and is valid as
// long as the tree isn't changed or destroyed.
const UiNode* UiNode::FindId(int want) const {
    if (id == want) return this;
    for (const auto& c : children)
        if (const UiNode* found = c.FindId(want)) return found;
    return nullptr;
}

// Same search order as FindId; the class name has to match exactly, including case.
const UiNode* UiNode::FindClass(std::string_view want) const {
    if (class_name == want) return this;
    for (const auto& c : children)
        if (const UiNode* found = c.FindClass(want)) return found;
    return nullptr;
}

std::string EncodeNode(const UiNode& node) {
    std::string out;
    EncodeNodeTo(out, node);
    return out;
}

std::optional<UiNode> DecodeNode(std::string_view text) {
    auto lines = Lines(text);
    size_t at = 0;
    UiNode node;
    // The whole text must be used up. Lines left over after the root node, such as a stray "end",
    // make the result nullopt.
    if (!DecodeNodeFrom(lines, at, node, 0) || at != lines.size()) return std::nullopt;
    return node;
}

std::string NodeToText(const UiNode& node) {
    std::string out;
    NodeText(out, node, 0);
    return out;
}

std::string NodeToJson(const UiNode& node) {
    std::string out;
    NodeJson(out, node);
    return out + '\n';
}

// The first three lines have fixed places and are written even when empty; the arguments follow,
// one on each line. An argument with a newline in it stays on one line through Escape.
std::string EncodeRequest(const Request& r) {
    std::string out = Escape(r.verb) + '\n' + Escape(r.reply_file) + '\n' + Escape(r.done_file) + '\n';
    for (const auto& a : r.args) out += Escape(a) + '\n';
    return out;
}

// Needs the three fixed lines; arguments are optional. The name checks run on the unescaped
// values, the ones later joined to a folder. An empty done_file is allowed and means no marker,
// but verb and reply_file must have text.
std::optional<Request> DecodeRequest(std::string_view text) {
    auto lines = Lines(text);
    if (lines.size() < 3) return std::nullopt;
    Request r;
    r.verb = Unescape(lines[0]);
    r.reply_file = Unescape(lines[1]);
    r.done_file = Unescape(lines[2]);
    for (size_t i = 3; i < lines.size(); ++i) r.args.push_back(Unescape(lines[i]));
    // The reply goes into the automation folder only: a plain file name.
    if (r.verb.empty() || r.reply_file.empty() || r.reply_file.find_first_of("/\\") != std::string::npos ||
        r.reply_file == "." || r.reply_file == ".." || r.done_file.find_first_of("/\\") != std::string::npos ||
        r.done_file == "." || r.done_file == "..")
        return std::nullopt;
    return r;
}

// The payload goes last and unescaped because it is a text of many lines with its own escaping.
// The message is escaped, so it can't add a line and shift where the payload starts.
std::string EncodeReply(const Reply& r) {
    return std::string(r.ok ? "ok" : "error") + '\n' + (r.waits ? "wait" : "nowait") + '\n' + Escape(r.message) +
           '\n' + r.payload;
}

// Finds the first three newlines and takes the rest unchanged as the payload. For
// "ok\nnowait\n\n640x480\n" the message is empty and the payload is "640x480\n". A text cut off
// before the third newline is refused.
std::optional<Reply> DecodeReply(std::string_view text) {
    Reply r;
    size_t a = text.find('\n');
    if (a == std::string_view::npos) return std::nullopt;
    size_t b = text.find('\n', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    size_t c = text.find('\n', b + 1);
    if (c == std::string_view::npos) return std::nullopt;
    std::string_view status = text.substr(0, a);
    if (status != "ok" && status != "error") return std::nullopt;
    r.ok = status == "ok";
    r.waits = text.substr(a + 1, b - a - 1) == "wait";
    r.message = Unescape(text.substr(b + 1, c - b - 1));
    r.payload = std::string(text.substr(c + 1));
    return r;
}

std::filesystem::path AutomationFolder() { return AutomationFolderOf(CurrentMachineDir()); }

// Creates the folder on each call if it isn't there. A failure is not reported; the path is
// returned all the same, and it is the later opening of a file that fails.
std::filesystem::path AutomationFolderOf(const std::filesystem::path& machine_dir) {
    std::filesystem::path dir = machine_dir / "run" / "ui";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Text and icon items share one layout of 16 fields, and those that don't apply to a kind are
// written with whatever the item holds, so the positions stay fixed.
std::string EncodeShotItems(const std::vector<ShotItem>& items) {
    std::string out;
    for (const auto& i : items) {
        out += "item\t" + Escape(i.kind) + '\t' + std::to_string(i.hwnd) + '\t' + std::to_string(i.left) + '\t' +
               std::to_string(i.top) + '\t' + std::to_string(i.right) + '\t' + std::to_string(i.bottom) + '\t' +
               Escape(i.text) + '\t' + std::to_string(i.color) + '\t' + std::to_string(i.font_height) + '\t' +
               std::to_string(i.font_pixels) + '\t' + std::to_string(i.weight) + '\t' + Escape(i.module) + '\t' +
               Escape(i.resource) + '\t' + std::to_string(i.width) + '\t' + std::to_string(i.height) + '\n';
    }
    return out;
}

// Stricter than the node reader: each line that isn't empty must have exactly 16 fields and start
// with "item", or the whole result is nullopt. An empty text gives an empty list, not a failure.
std::optional<std::vector<ShotItem>> DecodeShotItems(std::string_view text) {
    std::vector<ShotItem> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        start = nl == std::string_view::npos ? text.size() : nl + 1;
        if (line.empty()) continue;
        auto f = Fields(line);
        if (f.size() != 16 || f[0] != "item") return std::nullopt;
        ShotItem i;
        i.kind = f[1];
        i.hwnd = static_cast<uint32_t>(Num(f[2]));
        i.left = static_cast<int>(Num(f[3]));
        i.top = static_cast<int>(Num(f[4]));
        i.right = static_cast<int>(Num(f[5]));
        i.bottom = static_cast<int>(Num(f[6]));
        i.text = f[7];
        i.color = static_cast<uint32_t>(Num(f[8]));
        i.font_height = static_cast<int>(Num(f[9]));
        i.font_pixels = static_cast<int>(Num(f[10]));
        i.weight = static_cast<int>(Num(f[11]));
        i.module = f[12];
        i.resource = f[13];
        i.width = static_cast<int>(Num(f[14]));
        i.height = static_cast<int>(Num(f[15]));
        out.push_back(std::move(i));
    }
    return out;
}

// The parts of bounded size go through fixed buffers, while the text, module and resource names
// are added as strings, so a long one isn't cut.
std::string ShotItemToText(const ShotItem& i) {
    char head[96];
    std::snprintf(head, sizeof head, "%s 0x%08X [%d,%d,%d,%d]", i.kind.c_str(), i.hwnd, i.left, i.top, i.right, i.bottom);
    std::string out = head;
    if (i.kind == "icon") {
        char size[32];
        std::snprintf(size, sizeof size, " %dx%d", i.width, i.height);
        // An empty module or resource prints as "-", which keeps the number of columns the same
        // for an icon without a known origin.
        return out + " " + (i.module.empty() ? std::string("-") : i.module) + " " + (i.resource.empty() ? "-" : i.resource) + size;
    }
    char font[96];
    // The color holds red in its lowest byte, as a COLORREF does, so the bytes are taken from low
    // to high to print the usual order: 0x000000FF gives #FF0000.
    std::snprintf(font, sizeof font, " color=#%02X%02X%02X height=%d pixels=%d weight=%d ", i.color & 0xFF,
                  (i.color >> 8) & 0xFF, (i.color >> 16) & 0xFF, i.font_height, i.font_pixels, i.weight);
    return out + font + "\"" + i.text + "\"";
}

}  // namespace winsim::ui
