// Link files as Windows' own shell writes them, byte by byte from the published shell link
// format, for tests that read links made outside winsim: the header, an item identifier list
// (My Computer, the drive, one file system item per folder and the file), a LinkInfo with the
// volume and the local base path or the network share, UTF-16 strings, and an extra data block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winsim::testing {

struct WindowsLink {
    std::string drive = "C:\\";             // for the item list; empty: no item list
    std::vector<std::string> items;          // the folders and the file below the drive (8.3 names)
    std::string local_base_path;             // LinkInfo's local path; empty: none
    std::string net_name, path_suffix;       // LinkInfo's network share and the path below it
    std::u16string description, relative_path, working_dir, arguments, icon_location;
    int32_t icon_index = 0;
    uint32_t show = 1;
    bool unicode = true;  // strings in UTF-16 (else single bytes, ASCII text only here)
};

inline std::vector<uint8_t> WindowsLinkBytes(const WindowsLink& l) {
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto at32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    auto text = [&](const std::string& s) { b.insert(b.end(), s.c_str(), s.c_str() + s.size() + 1); };

    uint32_t flags = 0;
    if (!l.drive.empty()) flags |= 0x1;
    if (!l.local_base_path.empty() || !l.net_name.empty()) flags |= 0x2;
    const std::u16string* strings[] = {&l.description, &l.relative_path, &l.working_dir, &l.arguments,
                                       &l.icon_location};
    for (int i = 0; i < 5; ++i)
        if (!strings[i]->empty()) flags |= 0x4u << i;
    if (l.unicode) flags |= 0x80;

    u32(0x4C);
    b.insert(b.end(), {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46});
    u32(flags);
    u32(0x20);  // the target's attributes: archive
    for (int i = 0; i < 6; ++i) u32(0x01C00000 + i);  // creation, access and write times
    u32(1234);                                        // the target's size
    u32(static_cast<uint32_t>(l.icon_index));
    u32(l.show);
    u16(0);
    u16(0);
    u32(0);
    u32(0);

    if (flags & 0x1) {
        const size_t list_at = b.size();
        u16(0);
        // My Computer: a root item with its class.
        u16(0x14);
        b.insert(b.end(), {0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B,
                           0x30, 0x30, 0x9D});
        // The drive: type 0x2F and its name, padded to 25 bytes.
        u16(0x19);
        b.push_back(0x2F);
        std::string drive = l.drive;
        drive.resize(22, '\0');
        b.insert(b.end(), drive.begin(), drive.end());
        for (size_t i = 0; i < l.items.size(); ++i) {
            const bool folder = i + 1 < l.items.size();
            std::string name = l.items[i] + '\0';
            if (name.size() % 2) name += '\0';
            const size_t item_at = b.size();
            u16(0);
            b.push_back(folder ? 0x31 : 0x32);
            b.push_back(0);
            u32(folder ? 0 : 1234);
            u32(0x3C2A5E21);              // a FAT date and time
            u16(folder ? 0x10 : 0x20);    // attributes
            b.insert(b.end(), name.begin(), name.end());
            // The extension block Windows adds (version 3, no long name here).
            u16(0x14);
            u16(3);
            u32(0xBEEF0004);
            u32(0x3C2A5E21);
            u32(0x3C2A5E21);
            u16(0x14);
            u16(0);
            const uint32_t size = static_cast<uint32_t>(b.size() - item_at);
            b[item_at] = uint8_t(size);
            b[item_at + 1] = uint8_t(size >> 8);
        }
        u16(0);  // the terminal item
        const uint32_t list_size = static_cast<uint32_t>(b.size() - list_at - 2);
        b[list_at] = uint8_t(list_size);
        b[list_at + 1] = uint8_t(list_size >> 8);
    }

    if (flags & 0x2) {
        const size_t info = b.size();
        const bool local = !l.local_base_path.empty(), network = !l.net_name.empty();
        u32(0);
        u32(0x1C);
        u32((local ? 0x1 : 0) | (network ? 0x2 : 0));
        const size_t offsets = b.size();
        u32(0), u32(0), u32(0), u32(0);
        if (local) {
            at32(offsets, static_cast<uint32_t>(b.size() - info));
            const std::string label = "SYSTEM";
            u32(0x10 + static_cast<uint32_t>(label.size()) + 1);
            u32(3);           // a fixed drive
            u32(0x1A2B3C4D);  // its serial number
            u32(0x10);
            text(label);
            at32(offsets + 4, static_cast<uint32_t>(b.size() - info));
            text(l.local_base_path);
        }
        if (network) {
            at32(offsets + 8, static_cast<uint32_t>(b.size() - info));
            const size_t link = b.size();
            u32(0);
            u32(0x2);  // the provider type is valid
            u32(0x14);
            u32(0);
            u32(0x00020000);
            text(l.net_name);
            at32(link, static_cast<uint32_t>(b.size() - link));
        }
        at32(offsets + 12, static_cast<uint32_t>(b.size() - info));
        text(l.path_suffix);
        at32(info, static_cast<uint32_t>(b.size() - info));
    }

    for (const std::u16string* s : strings) {
        if (s->empty()) continue;
        u16(static_cast<uint32_t>(s->size()));
        for (char16_t c : *s) {
            if (l.unicode)
                u16(c);
            else
                b.push_back(uint8_t(c));
        }
    }

    // A tracker block (machine and object identifiers), then the terminal block.
    u32(0x60);
    u32(0xA0000003);
    u32(0x58);
    u32(0);
    std::string machine = "WINBOX";
    machine.resize(16, '\0');
    b.insert(b.end(), machine.begin(), machine.end());
    for (int i = 0; i < 64; ++i) b.push_back(uint8_t(i));
    u32(0);
    return b;
}

}  // namespace winsim::testing
