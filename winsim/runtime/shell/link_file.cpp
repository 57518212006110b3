// Reading and writing shell link files. Every size and offset read from a file is checked
// against the file and against the structure that holds it before it is followed.
#include "winsim/internal/link_file.h"

#include <cstring>
#include <string_view>

#include "com_internal.h"

namespace winsim::shell {
namespace {

// WriteLinkFile lays out a fixed header, an optional LinkInfo block for a local or network target,
// the optional strings and an end marker. ReadLinkFile walks the same order with a running offset,
// and also takes an item identifier list, which the writer does not produce. The header's flags
// say which parts follow, so flags and parts must agree or everything after the first mismatch is
// misread. Reading goes through View, which checks bounds, and writing through Writer, which
// appends and can patch a size afterwards.
constexpr uint32_t kHeaderSize = 0x4C;
// 00021401-0000-0000-C000-000000000046 as stored (the first three fields little-endian).
constexpr uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Each bit announces a part of the file, except kIsUnicode, which sets the width of the strings,
// and kForceNoLinkInfo, which makes the reader skip LinkInfo's contents.
enum LinkFlag : uint32_t {
    kHasLinkTargetIdList = 0x1,
    kHasLinkInfo = 0x2,
    kHasName = 0x4,
    kHasRelativePath = 0x8,
    kHasWorkingDir = 0x10,
    kHasArguments = 0x20,
    kHasIconLocation = 0x40,
    kIsUnicode = 0x80,
    kForceNoLinkInfo = 0x100,
};

enum LinkInfoFlag : uint32_t {
    kVolumeIdAndLocalBasePath = 0x1,
    kCommonNetworkRelativeLinkAndPathSuffix = 0x2,
};

constexpr uint32_t kLinkInfoHeaderSize = 0x1C;
// A LinkInfo header of at least this size has two more offsets, at 28 and 32, to Unicode forms of
// the base path and suffix.
constexpr uint32_t kLinkInfoUnicodeHeaderSize = 0x24;
constexpr uint32_t kVolumeIdHeaderSize = 0x10;
constexpr uint32_t kNetworkLinkHeaderSize = 0x14;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kValidNetType = 0x2;
constexpr uint32_t kLanmanProvider = 0x00020000;
constexpr int kShowMaximized = 3, kShowMinNoActive = 7;

// A bounded view of bytes: each read fails (and the view stays failed) past its end.
class View {
  public:
    // Holds a span, not a copy: the underlying bytes must outlive the view and those cut from it
    // by Sub.
    explicit View(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t Size() const { return bytes_.size(); }
    std::optional<uint8_t> U8(size_t at) const {
        if (!Has(at, 1)) return std::nullopt;
        return bytes_[at];
    }
    // The subtraction can't wrap, because `at` is checked first; at + n could overflow with values
    // taken from a file. With 10 bytes, at = 8 and n = 3 fails since 3 > 2.
    bool Has(size_t at, size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
    std::optional<uint16_t> U16(size_t at) const {
        if (!Has(at, 2)) return std::nullopt;
        return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::optional<uint32_t> U32(size_t at) const {
        if (!Has(at, 4)) return std::nullopt;
        return static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
               static_cast<uint32_t>(bytes_[at + 2]) << 16 | static_cast<uint32_t>(bytes_[at + 3]) << 24;
    }
    // Offsets in the new view start at 0 again, which suits structures whose offsets count from
    // their own start.
    std::optional<View> Sub(size_t at, size_t n) const {
        if (!Has(at, n)) return std::nullopt;
        return View(bytes_.subspan(at, n));
    }
    // A NUL-ended ANSI string starting at `at`; none when no NUL comes before the end.
    std::optional<std::string> Ansi(size_t at) const {
        if (at >= bytes_.size()) return std::nullopt;
        const auto* start = reinterpret_cast<const char*>(bytes_.data() + at);
        const void* nul = std::memchr(start, 0, bytes_.size() - at);
        if (!nul) return std::nullopt;
        return std::string(start, static_cast<const char*>(nul));
    }
    // A NUL-ended UTF-16 string starting at `at`, in the ANSI code page.
    std::optional<std::string> Wide(size_t at) const {
        std::u16string text;
        // Goes unit by unit through U16, so an odd starting offset is fine and a missing NUL ends
        // in failure at the edge of the view.
        for (size_t i = at;; i += 2) {
            auto unit = U16(i);
            if (!unit) return std::nullopt;
            if (*unit == 0) break;
            text.push_back(static_cast<char16_t>(*unit));
        }
        return com::ToAnsi(reinterpret_cast<const WCHAR*>(text.c_str()));
    }
    // Reads a counted string with no NUL. The caller must have checked that all its bytes are
    // present: neither branch handles a read past the end. `count` is in characters, so Unicode
    // takes twice as many bytes.
    std::string Units(size_t at, size_t count, bool unicode) const {
        if (!unicode) return std::string(reinterpret_cast<const char*>(bytes_.data() + at), count);
        std::u16string text;
        for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(*U16(at + 2 * i)));
        return com::ToAnsi(reinterpret_cast<const WCHAR*>(text.c_str()));
    }

  private:
    std::span<const uint8_t> bytes_;
};

// A share's name and the path below it, joined by one separator.
std::string JoinNetworkPath(std::string share, std::string_view suffix) {
    while (!suffix.empty() && suffix.front() == '\\') suffix.remove_prefix(1);
    // With no suffix the share is returned as it stands, without an added separator.
    if (suffix.empty()) return share;
    if (share.empty() || share.back() != '\\') share += '\\';
    share += suffix;
    return share;
}

// LinkInfo: the local base path (Unicode form preferred when given) and the network share, each
// followed by the common path suffix.
bool ReadLinkInfo(const View& info, LinkFields& out) {
    // All offsets count from the start of LinkInfo, which is where this view starts. The values
    // may be missing here; each is tested before use.
    auto header_size = info.U32(4), flags = info.U32(8), volume_offset = info.U32(12),
         local_offset = info.U32(16), network_offset = info.U32(20), suffix_offset = info.U32(24);
    if (!header_size || !flags || !suffix_offset || *header_size < kLinkInfoHeaderSize ||
        *header_size > info.Size())
        return false;
    std::string suffix;
    std::optional<uint32_t> local_unicode, suffix_unicode;
    // With the shorter header, bytes 28 and up already belong to the data, so the Unicode offsets
    // are left unset.
    if (*header_size >= kLinkInfoUnicodeHeaderSize) {
        local_unicode = info.U32(28);
        suffix_unicode = info.U32(32);
    }
    if (*flags & (kVolumeIdAndLocalBasePath | kCommonNetworkRelativeLinkAndPathSuffix)) {
        // A Unicode offset of 0 means the form is absent, and the ANSI one is used.
        auto s = suffix_unicode && *suffix_unicode ? info.Wide(*suffix_unicode) : info.Ansi(*suffix_offset);
        if (!s) return false;
        suffix = *s;
    }
    if (*flags & kVolumeIdAndLocalBasePath) {
        if (!volume_offset || !local_offset) return false;
        auto volume_size = info.U32(*volume_offset);
        // The volume's contents are not used, but a block that doesn't fit makes the whole
        // LinkInfo invalid.
        if (!volume_size || *volume_size < kVolumeIdHeaderSize || !info.Has(*volume_offset, *volume_size))
            return false;
        auto base = local_unicode && *local_unicode ? info.Wide(*local_unicode) : info.Ansi(*local_offset);
        if (!base) return false;
        // Base and suffix are joined with no separator: the base carries its own when one is
        // needed.
        out.local_path = *base + suffix;
    }
    if (*flags & kCommonNetworkRelativeLinkAndPathSuffix) {
        if (!network_offset) return false;
        auto size = info.U32(*network_offset);
        if (!size || *size < kNetworkLinkHeaderSize) return false;
        // The offsets inside the network block count from its own start, and the narrower view
        // keeps them from reaching beyond it.
        auto link = info.Sub(*network_offset, *size);
        if (!link) return false;
        auto net_name_offset = link->U32(8);
        if (!net_name_offset) return false;
        auto net_name = link->Ansi(*net_name_offset);
        if (!net_name) return false;
        // A name starting right at 0x14 leaves no room for further header fields. A larger offset
        // means that a Unicode name offset sits at 0x14, and that name is preferred when its
        // offset isn't 0.
        if (*net_name_offset > kNetworkLinkHeaderSize) {
            auto unicode_offset = link->U32(kNetworkLinkHeaderSize);
            if (unicode_offset && *unicode_offset) net_name = link->Wide(*unicode_offset);
            if (!net_name) return false;
        }
        out.network_path = JoinNetworkPath(*net_name, suffix);
    }
    return true;
}

// The path an item identifier list spells: My Computer, a drive ("C:\"), then file system
// items with their primary (8.3) names. Empty when the list holds any other item.
std::string IdListPath(const View& list) {
    std::string path;
    for (size_t at = 0;;) {
        auto size = list.U16(at);
        if (!size) return {};
        // A size of 0 ends the list. A list that runs out without one gives an empty path.
        if (*size == 0) break;
        auto item = list.Sub(at, *size);
        // An item's size includes its own two bytes, so 3 is the least that holds a type. Refusing
        // less also ensures that `at` moves forward.
        if (!item || *size < 3) return {};
        const uint8_t type = *item->U8(2);
        if (type == 0x1F) {
            // a root folder (My Computer)
        } else if ((type & 0x70) == 0x20) {
            // The drive replaces the path built so far; "C:\" followed by the item "PROGRA~1"
            // gives "C:\PROGRA~1".
            auto drive = item->Ansi(3);
            if (!drive || drive->empty()) return {};
            path = *drive;
        } else if ((type & 0x70) == 0x30) {
            constexpr size_t kNameOffset = 14;  // size, type, a byte, file size, date, attributes
            // Bit 0x04 of the type marks a UTF-16 name: 0x32 is read as ANSI, 0x36 as wide.
            auto name = (type & 0x04) ? item->Wide(kNameOffset) : item->Ansi(kNameOffset);
            // A file system item needs a drive before it; without one the path would be relative.
            if (path.empty() || !name || name->empty()) return {};
            if (path.back() != '\\') path += '\\';
            path += *name;
        } else {
            return {};
        }
        at += *size;
    }
    return path;
}

// ---- writing

class Writer {
  public:
    // Room for an ordinary link up front: the strings grow it when they need more.
    Writer() { bytes.reserve(1024); }
    // Low byte first, whatever the byte order of the machine.
    void U16(uint16_t v) { bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Time(const FILETIME& t) {
        U32(t.dwLowDateTime);
        U32(t.dwHighDateTime);
    }
    void Raw(const void* data, size_t n) {
        if (n == 0) return;
        const size_t at = bytes.size();
        bytes.resize(at + n);
        std::memcpy(bytes.data() + at, data, n);
    }
    // Writes the ending NUL too, so Ansi("") adds one byte.
    void Ansi(const std::string& text) { Raw(text.c_str(), text.size() + 1); }
    // Overwrites four bytes already written, to fill in a size known just at the end; it doesn't
    // extend the buffer.
    void PutU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
};

void WriteLocalLinkInfo(Writer& w, const std::string& path) {
    const size_t start = w.bytes.size();
    // The 16-byte header and the label's single NUL: 17 bytes.
    const uint32_t volume_size = kVolumeIdHeaderSize + 1;  // an empty label
    w.U32(0);  // LinkInfoSize, set below
    w.U32(kLinkInfoHeaderSize);
    w.U32(kVolumeIdAndLocalBasePath);
    w.U32(kLinkInfoHeaderSize);                                            // VolumeID
    w.U32(kLinkInfoHeaderSize + volume_size);                              // LocalBasePath
    w.U32(0);                                                              // no network link
    // For "C:\A.EXE" (8 characters) the volume is at 28, the path at 28 + 17 = 45 and the suffix
    // at 45 + 8 + 1 = 54, 55 bytes in all. These offsets must match the order of the writes below.
    w.U32(kLinkInfoHeaderSize + volume_size + static_cast<uint32_t>(path.size()) + 1);  // suffix
    w.U32(volume_size);
    w.U32(kDriveFixed);
    w.U32(0);  // serial number
    w.U32(kVolumeIdHeaderSize);
    w.Ansi("");
    w.Ansi(path);
    w.Ansi("");  // the common path suffix
    w.PutU32(start, w.Here() - static_cast<uint32_t>(start));
}

// "\\server\share\rest": the share is the network name, the rest the common path suffix.
void WriteNetworkLinkInfo(Writer& w, const std::string& path) {
    // The search starts after the leading "\\". In "\\srv\pub\a.txt" the separators are at 5 and
    // 9, so the share is "\\srv\pub" and the suffix "a.txt".
    size_t share_end = path.find('\\', 2);
    if (share_end != std::string::npos) share_end = path.find('\\', share_end + 1);
    // Nothing after the share's separator: the whole path is the network name.
    if (share_end != std::string::npos && share_end + 1 == path.size()) share_end = std::string::npos;
    std::string share = path.substr(0, share_end);
    std::string suffix = share_end == std::string::npos ? std::string() : path.substr(share_end + 1);
    // A path that the split would not give back (doubled separators) goes whole as the name.
    if (JoinNetworkPath(share, suffix) != path) {
        share = path;
        suffix.clear();
    }
    const size_t start = w.bytes.size();
    // For that share of 9 characters the block is 20 + 9 + 1 = 30 bytes, which puts the suffix at
    // 28 + 30 = 58.
    const uint32_t link_size = kNetworkLinkHeaderSize + static_cast<uint32_t>(share.size()) + 1;
    w.U32(0);
    w.U32(kLinkInfoHeaderSize);
    w.U32(kCommonNetworkRelativeLinkAndPathSuffix);
    // The volume and local path offsets are 0, as the flags announce a network link alone.
    w.U32(0);
    w.U32(0);
    w.U32(kLinkInfoHeaderSize);
    w.U32(kLinkInfoHeaderSize + link_size);
    w.U32(link_size);
    w.U32(kValidNetType);
    w.U32(kNetworkLinkHeaderSize);  // the network name
    w.U32(0);                       // no device name
    w.U32(kLanmanProvider);
    w.Ansi(share);
    w.Ansi(suffix);
    w.PutU32(start, w.Here() - static_cast<uint32_t>(start));
}

// Writes a 16-bit count of characters, then the characters without a NUL, the form that
// View::Units reads.
bool WriteString(Writer& w, const std::string& text, bool unicode) {
    if (!unicode) {
        // A longer text would not fit the count, so the write fails rather than cutting it.
        if (text.size() > 0xFFFF) return false;
        w.U16(static_cast<uint16_t>(text.size()));
        w.Raw(text.data(), text.size());
        return true;
    }
    std::u16string wide = com::ToWide(text.c_str());
    if (wide.size() > 0xFFFF) return false;
    w.U16(static_cast<uint16_t>(wide.size()));
    for (char16_t c : wide) w.U16(static_cast<uint16_t>(c));
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> WriteLinkFile(const std::string& target, const LinkFields& fields,
                                                  const LinkTargetData& data, bool unicode) {
    // Two leading backslashes with something after them make a network path; every other target is
    // written as local.
    const bool network = target.size() > 2 && target[0] == '\\' && target[1] == '\\';
    uint32_t flags = unicode ? uint32_t{kIsUnicode} : 0u;
    // An empty target gets no LinkInfo, and an empty string gets no flag and no bytes, so it reads
    // back as empty.
    if (!target.empty()) flags |= kHasLinkInfo;
    if (!fields.description.empty()) flags |= kHasName;
    if (!fields.relative_path.empty()) flags |= kHasRelativePath;
    if (!fields.working_dir.empty()) flags |= kHasWorkingDir;
    if (!fields.arguments.empty()) flags |= kHasArguments;
    if (!fields.icon_location.empty()) flags |= kHasIconLocation;
    // The format knows three show commands; any other is shown normally.
    int show = fields.show == kShowMaximized || fields.show == kShowMinNoActive ? fields.show : SW_SHOWNORMAL;

    Writer w;
    // From here to the three zero fields is the fixed header: 76 bytes (0x4C), with the flags at
    // 20, the icon index at 56, the show command at 60 and the hotkey at 64, where ReadLinkFile
    // looks for them.
    w.U32(kHeaderSize);
    w.Raw(kLinkClsid, sizeof kLinkClsid);
    w.U32(flags);
    w.U32(data.attributes);
    w.Time(data.created);
    w.Time(data.accessed);
    w.Time(data.written);
    w.U32(data.size);
    w.U32(static_cast<uint32_t>(fields.icon_index));
    w.U32(static_cast<uint32_t>(show));
    w.U16(fields.hotkey);
    w.U16(0);
    w.U32(0);
    w.U32(0);
    if (flags & kHasLinkInfo) (network ? WriteNetworkLinkInfo : WriteLocalLinkInfo)(w, target);
    // The order of this list is the order in the file and must match the list in ReadLinkFile,
    // since nothing but the flags identifies a string.
    for (auto [flag, text] : {std::pair{kHasName, &fields.description}, {kHasRelativePath, &fields.relative_path},
                              {kHasWorkingDir, &fields.working_dir}, {kHasArguments, &fields.arguments},
                              {kHasIconLocation, &fields.icon_location}})
        if ((flags & flag) && !WriteString(w, *text, unicode)) return std::nullopt;
    w.U32(0);  // the terminal block of the extra data
    // The bytes are a member of w, which a plain return would copy.
    return std::move(w.bytes);
}

// Gives nothing for a damaged file, with one exception: a list that IdListPath can't spell just
// leaves id_list_path empty.
std::optional<LinkFields> ReadLinkFile(std::span<const uint8_t> bytes) {
    const View file(bytes);
    auto header_size = file.U32(0);
    // The check for the full header guards the memcmp and allows the reads below to be
    // dereferenced without a test.
    if (!header_size || *header_size != kHeaderSize || !file.Has(0, kHeaderSize) ||
        std::memcmp(bytes.data() + 4, kLinkClsid, sizeof kLinkClsid) != 0)
        return std::nullopt;
    LinkFields out;
    const uint32_t flags = *file.U32(20);
    out.icon_index = static_cast<int>(*file.U32(56));
    const uint32_t show = *file.U32(60);
    out.show = show == kShowMaximized || show == kShowMinNoActive ? static_cast<int>(show) : SW_SHOWNORMAL;
    out.hotkey = *file.U16(64);
    size_t at = kHeaderSize;
    if (flags & kHasLinkTargetIdList) {
        auto size = file.U16(at);
        if (!size) return std::nullopt;
        // This size leaves out its own two bytes, hence the 2 added here and to `at`. LinkInfo's
        // size includes its own four, so there `at` moves by the size alone.
        auto list = file.Sub(at + 2, *size);
        if (!list) return std::nullopt;
        out.id_list_path = IdListPath(*list);
        at += 2 + *size;
    }
    if (flags & kHasLinkInfo) {
        auto size = file.U32(at);
        if (!size || *size < kLinkInfoHeaderSize) return std::nullopt;
        auto info = file.Sub(at, *size);
        if (!info) return std::nullopt;
        // With kForceNoLinkInfo the block is still measured and stepped over, but its paths are
        // not read.
        if (!(flags & kForceNoLinkInfo) && !ReadLinkInfo(*info, out)) return std::nullopt;
        at += *size;
    }
    const bool unicode = flags & kIsUnicode;
    for (auto [flag, text] : {std::pair{kHasName, &out.description}, {kHasRelativePath, &out.relative_path},
                              {kHasWorkingDir, &out.working_dir}, {kHasArguments, &out.arguments},
                              {kHasIconLocation, &out.icon_location}}) {
        if (!(flags & flag)) continue;
        auto count = file.U16(at);
        if (!count) return std::nullopt;
        // The count is in characters: 5 of them take 10 bytes in a Unicode file and 5 in an ANSI
        // one.
        const size_t length = static_cast<size_t>(*count) * (unicode ? 2 : 1);
        // This check is what Units relies on.
        if (!file.Has(at + 2, length)) return std::nullopt;
        *text = file.Units(at + 2, *count, unicode);
        at += 2 + length;
    }
    // Whatever follows the last string is left unread.
    return out;
}

}  // namespace winsim::shell
