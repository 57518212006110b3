// Readers of the standard resource templates: dialogs, menus, accelerator tables, icon groups
// and version information. Every reader is bounded by the resource's size.
#include "reader.h"
#include "winsim/internal/resources.h"

namespace winsim::resources {
namespace {

// Reads a field whose first word selects its form: 0 means absent, 0xFFFF means an ordinal in the
// next word, and anything else is already the first character of a string. The words FFFF 0080
// give ordinal 0x80. Failure stays in the reader, so callers must check Ok afterwards.
SzOrOrd ReadSzOrOrd(ByteReader& r) {
    SzOrOrd v;
    std::uint16_t first = r.Word();
    if (first == 0) return v;
    v.present = true;
    if (first == 0xFFFF) {
        v.is_ordinal = true;
        v.ordinal = r.Word();
        return v;
    }
    v.text += static_cast<char16_t>(first);
    v.text += r.Sz();
    return v;
}

// A menu or dialog this deep is certainly malformed; the limit keeps recursion bounded.
constexpr int kMaxMenuDepth = 32;

// Reads one level of a classic menu until an item carries the end flag 0x80. A popup's children
// follow its text directly, so they must be consumed before the next sibling is read. Each item
// takes at least 4 bytes or fails the reader, which ends the loop even when no end flag is
// present.
bool ReadMenuItems(ByteReader& r, std::vector<MenuItem>& out, int depth) {
    if (depth > kMaxMenuDepth) return false;
    for (;;) {
        MenuItem item;
        item.option = r.Word();
        item.popup = (item.option & 0x10) != 0;
        // Popups have no id word in this format; reading one would shift everything after it.
        if (!item.popup) item.id = r.Word();
        item.text = r.Sz();
        // Checked before the flags are acted on, since a failed reader returns zeros that would
        // otherwise pass for a separator.
        if (!r.Ok()) return false;
        if (!item.popup && item.option == 0 && item.id == 0 && item.text.empty())
            item.type = 0x800;  // MFT_SEPARATOR
        if (item.popup && !ReadMenuItems(r, item.children, depth + 1)) return false;
        bool last = (item.option & 0x80) != 0;
        out.push_back(std::move(item));
        if (last) return true;
    }
}

// The extended counterpart of ReadMenuItems: items start on 4-byte boundaries, popups have an id
// as well, and bit 0x01 marks a popup while 0x80 still ends the level.
bool ReadMenuExItems(ByteReader& r, std::vector<MenuItem>& out, int depth) {
    if (depth > kMaxMenuDepth) return false;
    for (;;) {
        r.Align(4);
        MenuItem item;
        item.type = r.Dword();
        item.state = r.Dword();
        item.id = r.Dword();
        std::uint16_t flags = r.Word();
        item.option = flags;
        item.popup = (flags & 0x01) != 0;
        item.text = r.Sz();
        // Only popups store a help id, aligned again because the text before it has variable
        // length.
        if (item.popup) {
            r.Align(4);
            item.help_id = r.Dword();
        }
        if (!r.Ok()) return false;
        if (item.popup && !ReadMenuExItems(r, item.children, depth + 1)) return false;
        out.push_back(std::move(item));
        if (flags & 0x80) return true;
    }
}

}  // namespace

// Reads both dialog layouts into one structure. Any truncated field rejects the whole template, so
// callers never get a partial list of items.
std::optional<DialogTemplate> ParseDialog(std::span<const std::uint8_t> data) {
    ByteReader r(data);
    DialogTemplate d;
    std::uint16_t w0 = r.Word(), w1 = r.Word();
    // The words 1 and 0xFFFF mark the extended layout. Otherwise the same two words are the style,
    // low half first: 0x0000 and 0x80C8 make 0x80C80000.
    d.extended = w0 == 1 && w1 == 0xFFFF;
    if (d.extended) {
        d.help_id = r.Dword();
        d.ex_style = r.Dword();
        d.style = r.Dword();
    } else {
        d.style = w0 | (static_cast<DWORD>(w1) << 16);
        d.ex_style = r.Dword();
    }
    std::uint16_t count = r.Word();
    // Coordinates are signed, so a stored 0xFFFF has to become -1 and not 65535.
    d.x = static_cast<short>(r.Word());
    d.y = static_cast<short>(r.Word());
    d.cx = static_cast<short>(r.Word());
    d.cy = static_cast<short>(r.Word());
    d.menu = ReadSzOrOrd(r);
    d.window_class = ReadSzOrOrd(r);
    d.title = r.Sz();
    d.has_font = (d.style & 0x40) != 0;  // DS_SETFONT (DS_SHELLFONT includes it)
    if (d.has_font) {
        d.point_size = r.Word();
        if (d.extended) {
            d.weight = r.Word();
            d.italic = r.Byte();
            d.charset = r.Byte();
        }
        d.typeface = r.Sz();
    }
    if (!r.Ok()) return std::nullopt;
    for (std::uint16_t i = 0; i < count; ++i) {
        // Items are aligned from the start of the template, not from the end of the previous item.
        r.Align(4);
        DialogItem item;
        if (d.extended) {
            item.help_id = r.Dword();
            item.ex_style = r.Dword();
            item.style = r.Dword();
        } else {
            // The classic layout puts the style before the extended style; the extended layout has
            // them the other way round.
            item.style = r.Dword();
            item.ex_style = r.Dword();
        }
        item.x = static_cast<short>(r.Word());
        item.y = static_cast<short>(r.Word());
        item.cx = static_cast<short>(r.Word());
        item.cy = static_cast<short>(r.Word());
        // The id is 32 bits wide in the extended layout and 16 bits in the classic one.
        item.id = d.extended ? r.Dword() : r.Word();
        item.window_class = ReadSzOrOrd(r);
        item.title = ReadSzOrOrd(r);
        std::uint16_t extra = r.Word();
        item.creation_data = r.Bytes(extra);
        if (!r.Ok()) return std::nullopt;
        d.items.push_back(std::move(item));
    }
    return d;
}

std::optional<MenuTemplate> ParseMenu(std::span<const std::uint8_t> data) {
    ByteReader r(data);
    MenuTemplate m;
    std::uint16_t version = r.Word(), offset = r.Word();
    if (!r.Ok()) return std::nullopt;
    if (version == 0) {
        // The offset counts from the end of the 4-byte header, so 0 means the items start at byte
        // 4.
        r.Seek(4 + std::size_t{offset});
        if (r.Left() == 0) return m;  // an empty menu
        if (!ReadMenuItems(r, m.items, 0)) return std::nullopt;
    } else if (version == 1) {
        m.extended = true;
        m.help_id = r.Dword();
        // The help id lies inside the area the offset covers: an offset of 4 puts the first item
        // at byte 8, just after it.
        r.Seek(4 + std::size_t{offset});
        if (!r.Ok()) return std::nullopt;
        if (r.Left() == 0) return m;
        if (!ReadMenuExItems(r, m.items, 0)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return m;
}

// Reads 8-byte records up to the one flagged 0x80. Without that flag, the complete records are
// kept and a shorter tail is ignored: 20 bytes give two entries. No record at all is a failure,
// not an empty table.
std::optional<std::vector<Accelerator>> ParseAccelerators(std::span<const std::uint8_t> data) {
    ByteReader r(data);
    std::vector<Accelerator> out;
    while (r.Left() >= 8) {
        std::uint16_t flags = r.Word();
        Accelerator a;
        // The end-of-table bit belongs to the storage format and is masked out of the flags
        // callers see.
        a.flags = static_cast<BYTE>(flags & 0x7F);
        a.key = r.Word();
        a.command = r.Word();
        r.Word();
        out.push_back(a);
        if (flags & 0x80) return out;
    }
    return out.empty() ? std::nullopt : std::optional(out);
}

// Type 1 is an icon group, type 2 a cursor group. Entries take 14 bytes in both; only the first
// four are divided differently. A count of zero gives an empty list, while a truncated entry
// rejects the group.
std::optional<std::vector<IconGroupEntry>> ParseIconGroup(std::span<const std::uint8_t> data) {
    ByteReader r(data);
    std::uint16_t reserved = r.Word(), type = r.Word(), count = r.Word();
    if (!r.Ok() || reserved != 0 || (type != 1 && type != 2)) return std::nullopt;
    std::vector<IconGroupEntry> out;
    for (std::uint16_t i = 0; i < count; ++i) {
        IconGroupEntry e;
        if (type == 1) {
            // A byte cannot hold 256, which the icon format writes as 0; that 0 is passed on
            // unchanged.
            e.width = r.Byte();
            e.height = r.Byte();
            e.color_count = r.Byte();
            r.Byte();
        } else {
            e.width = r.Word();
            e.height = r.Word();
        }
        e.planes = r.Word();
        e.bit_count = r.Word();
        e.bytes = r.Dword();
        e.id = r.Word();
        if (!r.Ok()) return std::nullopt;
        out.push_back(e);
    }
    return out;
}

// Gives a view into the value's own bytes, cut at the first terminator, so it lasts only as long
// as they do. Binary values, values under 2 bytes and misaligned ones give an empty view.
std::u16string_view VersionValue::Text() const {
    if (!text || value.size() < 2 ||
        reinterpret_cast<std::uintptr_t>(value.data()) % alignof(char16_t))
        return {};
    std::u16string_view s(reinterpret_cast<const char16_t*>(value.data()), value.size() / 2);
    std::size_t end = s.find(u'\0');
    return end == std::u16string_view::npos ? s : s.substr(0, end);
}

namespace {

// All offsets count from the start of the whole block, not from the parent, so alignment can be
// worked out on them directly.
struct VersionNode {
    std::size_t start = 0, end = 0;  // the node within the block
    std::u16string key;
    bool text = false;
    std::span<const std::uint8_t> value;
    std::size_t children = 0;  // where the children begin
};

// Reads one node at offset at, which may not reach beyond limit, the end of its parent. A root
// with key VS_VERSION_INFO has a 6-byte header and a 32-byte key, so its value starts at 40 after
// padding; with a 52-byte value, its children begin at 92.
std::optional<VersionNode> ReadVersionNode(std::span<const std::uint8_t> block, std::size_t at,
                                           std::size_t limit) {
    ByteReader r(block.first(limit), at);
    VersionNode n;
    n.start = at;
    std::uint16_t length = r.Word(), value_length = r.Word(), type = r.Word();
    // The minimum of 6 is the header itself; it also guarantees that a walk over siblings moves
    // forward.
    if (!r.Ok() || length < 6 || length > limit - at) return std::nullopt;
    n.end = at + length;
    // This second reader ends at the node's own length, so neither key nor value can run into a
    // sibling.
    ByteReader in(block.first(n.end), at + 6);
    n.key = in.Sz();
    in.Align(4);
    if (!in.Ok()) return std::nullopt;
    n.text = type == 1;
    // Text values count UTF-16 units; writers differ on whether the count has the terminator,
    // so the text is read up to the terminator within the node.
    std::size_t bytes = n.text ? std::size_t{value_length} * 2 : value_length;
    // An overlong text count is clipped to the whole UTF-16 units left: a count of 10 asks for 20
    // bytes, and with 13 left it gets 12. An overlong binary value is rejected on the next line
    // instead.
    if (bytes > in.Left()) bytes = n.text ? in.Left() & ~std::size_t{1} : 0;
    if (!n.text && value_length > 0 && value_length > in.Left()) return std::nullopt;
    n.value = in.Bytes(bytes);
    in.Align(4);
    n.children = in.Pos();
    return n;
}

// Compares without regard to case for ASCII letters only; other characters must match exactly.
bool KeyEquals(const std::u16string& key, std::string_view part) {
    if (key.size() != part.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char16_t a = key[i];
        // Going through unsigned char keeps bytes above 0x7F from turning negative in the
        // comparison.
        auto b = static_cast<unsigned char>(part[i]);
        if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
        if (a != b) return false;
    }
    return true;
}

}  // namespace

// Follows a backslash-separated path down from the root node, one level for each part. An empty
// path, or one of backslashes only, gives the root's value. The result refers to the bytes of
// block, which must outlive it.
std::optional<VersionValue> FindVersionValue(std::span<const std::uint8_t> block,
                                             std::string_view path) {
    if (block.size() < 6) return std::nullopt;
    auto node = ReadVersionNode(block, 0, block.size());
    if (!node) return std::nullopt;
    std::size_t pos = 0;
    while (pos < path.size()) {
        while (pos < path.size() && path[pos] == '\\') ++pos;
        if (pos >= path.size()) break;
        std::size_t end = path.find('\\', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        pos = end;
        std::optional<VersionNode> found;
        // Looks for the part among the children; the first match wins. A malformed child met
        // before the match fails the whole lookup, since the position of the next sibling cannot
        // be known.
        for (std::size_t at = node->children; at + 6 <= node->end;) {
            auto child = ReadVersionNode(block, at, node->end);
            if (!child) return std::nullopt;
            if (KeyEquals(child->key, part)) {
                found = child;
                break;
            }
            // Siblings start on 4-byte boundaries, and a node's length leaves out the padding
            // after it: an end of 61 moves on to 64.
            at = (child->end + 3) & ~std::size_t{3};
        }
        if (!found) return std::nullopt;
        node = found;
    }
    VersionValue v;
    v.text = node->text;
    v.value = node->value;
    return v;
}

}  // namespace winsim::resources
