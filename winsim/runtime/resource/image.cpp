// Reading a module file's "winsim_rsrc" section and the resource containers in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "image_internal.h"
#include "reader.h"
#include "winsim/api/error.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/modules.h"
#include "winsim/internal/resource_format.h"
#include "winsim/internal/text.h"

namespace winsim::resources {
namespace {

namespace fmt = winsim::rsrc;

// A section larger than this is not a resource section of ours.
constexpr std::uint64_t kMaxSection = 256u << 20;

using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, void* out)>;

// Reads `bytes` bytes (at most 8) from the highest down, so 34 12 gives 0x1234 on any host and at
// any alignment.
std::uint64_t Le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Finds and reads the section through `read` (a file of `file_size` bytes).
std::optional<std::vector<std::uint8_t>> ReadSection(const ReadAt& read, std::uint64_t file_size,
                                                     std::string* error) {
    auto fail = [&](const char* why) -> std::optional<std::vector<std::uint8_t>> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::uint8_t ident[64] = {};
    // 52 bytes is a full 32-bit ELF header and 64 a 64-bit one. A file between the two sizes is
    // read as far as the shorter header, and the 64-bit case is refused below once the class is
    // known.
    if (file_size < 52 || !read(0, file_size < 64 ? 52 : 64, ident))
        return fail("not an ELF file (too short)");
    if (std::memcmp(ident,
                    "\x7F"
                    "ELF",
                    4) != 0)
        return fail("not an ELF file");
    const bool is64 = ident[4] == 2;
    // Byte 4 is the ELF class, 1 for 32-bit and 2 for 64-bit; byte 5 is 1 for little-endian, the
    // only order that Le can read.
    if ((ident[4] != 1 && ident[4] != 2) || ident[5] != 1)
        return fail("not a little-endian ELF file");
    if (is64 && file_size < 64) return fail("truncated ELF header");
    const std::uint64_t shoff = is64 ? Le(ident + 0x28, 8) : Le(ident + 0x20, 4);
    const std::uint64_t shentsize = is64 ? Le(ident + 0x3A, 2) : Le(ident + 0x2E, 2);
    // These two are not const because section 0 may have to supply the real numbers.
    std::uint64_t shnum = is64 ? Le(ident + 0x3C, 2) : Le(ident + 0x30, 2);
    std::uint64_t shstrndx = is64 ? Le(ident + 0x3E, 2) : Le(ident + 0x32, 2);
    const std::uint64_t min_entsize = is64 ? 64 : 40;
    if (shoff == 0) return std::vector<std::uint8_t>{};  // no section headers: no resources
    // Entries may be longer than the known fields: the table is walked in steps of `shentsize`,
    // but only `min_entsize` bytes of each are read.
    if (shentsize < min_entsize) return fail("bad ELF section header size");
    auto header = [&](std::uint64_t index, std::uint8_t* out) {
        // While the count is still 0, index 0 is let through, since that is the entry that holds
        // the real count.
        if (index >= (shnum ? shnum : 1)) return false;
        std::uint64_t at = shoff + index * shentsize;
        // The first test catches a sum that wrapped around; the others compare by subtraction, so
        // they cannot overflow either.
        if (at < shoff || at > file_size || file_size - at < min_entsize) return false;
        return read(at, static_cast<std::size_t>(min_entsize), out);
    };
    std::uint8_t sh[64];
    if (shnum == 0 || shstrndx == 0xFFFF) {  // counts too large for the ELF header sit in section 0
        if (!header(0, sh)) return fail("bad ELF section table");
        // By the ELF rules the real count is then in the size field of section 0, and the real
        // name table index in its link field.
        if (shnum == 0) shnum = is64 ? Le(sh + 32, 8) : Le(sh + 20, 4);
        if (shstrndx == 0xFFFF) shstrndx = is64 ? Le(sh + 40, 4) : Le(sh + 24, 4);
    }
    // Bounds the loop below by the file's size, so a huge count from section 0 is refused at once.
    // It also keeps index * shentsize from overflowing.
    if (shnum > (file_size / shentsize) + 1) return fail("bad ELF section count");
    struct Section {
        std::uint32_t name, type;
        std::uint64_t offset, size;
    };
    auto section = [&](std::uint64_t index) -> std::optional<Section> {
        std::uint8_t b[64];
        if (!header(index, b)) return std::nullopt;
        Section s;
        s.name = static_cast<std::uint32_t>(Le(b, 4));
        s.type = static_cast<std::uint32_t>(Le(b + 4, 4));
        s.offset = is64 ? Le(b + 24, 8) : Le(b + 16, 4);
        s.size = is64 ? Le(b + 32, 8) : Le(b + 20, 4);
        return s;
    };
    auto strtab = section(shstrndx);
    if (!strtab) return fail("bad ELF section name table");
    // The offset is tested first so that the subtraction cannot wrap. The cap on the size applies
    // before any memory is reserved for it.
    if (strtab->offset > file_size || strtab->size > file_size - strtab->offset ||
        strtab->size > kMaxSection)
        return fail("ELF section name table outside the file");
    std::vector<std::uint8_t> names(static_cast<std::size_t>(strtab->size));
    if (!names.empty() && !read(strtab->offset, names.size(), names.data()))
        return fail("cannot read ELF section names");
    // Comparing the terminator as well makes this an exact match; a longer name that merely starts
    // the same way is passed over.
    const std::size_t want = sizeof fmt::kSectionName;  // with its terminator
    // Section 0 is the reserved null entry, so the search starts at 1. The first section with the
    // right name ends it.
    for (std::uint64_t i = 1; i < shnum; ++i) {
        auto s = section(i);
        if (!s) return fail("bad ELF section header");
        if (s->name >= names.size() || names.size() - s->name < want ||
            std::memcmp(names.data() + s->name, fmt::kSectionName, want) != 0)
            continue;
        // A section of this type takes up no bytes in the file, so its offset and size must not be
        // used for reading.
        if (s->type == 8 /* SHT_NOBITS */) return std::vector<std::uint8_t>{};
        if (s->offset > file_size || s->size > file_size - s->offset || s->size > kMaxSection)
            return fail("resource section outside the file");
        std::vector<std::uint8_t> data(static_cast<std::size_t>(s->size));
        if (!data.empty() && !read(s->offset, data.size(), data.data()))
            return fail("cannot read the resource section");
        return data;
    }
    // An empty vector means a valid file without resources; nullopt is kept for files that cannot
    // be read or are malformed.
    return std::vector<std::uint8_t>{};
}

// The process-wide cache behind ImageOfFile.
struct Registry {
    // Guards both maps and `images`. It is not held while a file is read and parsed.
    std::mutex mutex;
    // An entry counts as current only if both the modification time and the size still match the
    // file.
    struct Cached {
        std::int64_t mtime_ns = 0;
        std::uint64_t size = 0;
        const ResourceImage* image = nullptr;
    };
    // Keyed by the canonical path, so different spellings of one file share an image.
    std::map<std::string, Cached> by_path;
    // The same by the path as the caller gave it: a module's resources are looked up again and
    // again, and one stat of that path tells that the file is still the one read.
    std::map<std::string, Cached> by_given_path;
    // Every image ever read stays alive, so the pointers handed out (HRSRC, LockResource) never
    // dangle, even when the file changes and is read again.
    std::vector<std::unique_ptr<ResourceImage>> images;
};

Registry& TheRegistry() {
    // Never deleted, so resource pointers stay usable even in code that runs during process exit.
    static Registry* r = new Registry;
    return *r;
}

bool SameName(const ResName& a, const ResName& b) {
    return a == b;
}

}  // namespace

std::optional<ResName> ResName::FromA(LPCSTR text) {
    // This test must come first: a small integer passed as a pointer must not be dereferenced. Id
    // 0 is no valid name.
    if (IS_INTRESOURCE(text)) {
        auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(text));
        if (id == 0) return std::nullopt;
        return ResName::Id(id);
    }
    if (!*text) return std::nullopt;
    // "#300" means the same as the integer id 300. Any other character after the '#' makes the
    // whole name invalid.
    if (text[0] == '#') {
        unsigned long v = 0;
        const char* p = text + 1;
        if (!*p) return std::nullopt;
        for (; *p; ++p) {
            if (*p < '0' || *p > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned long>(*p - '0');
            // Checked after every digit, so `v` never gets past 655359 however long the text is.
            if (v > 0xFFFF) return std::nullopt;
        }
        return ResName::Id(static_cast<WORD>(v));
    }
    // The temporary string lives until the end of this statement, long enough for FromW to copy
    // from it.
    return FromW(AnsiToUtf16(text).c_str());
}

std::optional<ResName> ResName::FromW(LPCWSTR text) {
    if (IS_INTRESOURCE(text)) {
        auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(text));
        if (id == 0) return std::nullopt;
        return ResName::Id(id);
    }
    // Only a to z are raised, so "Icon1" is looked up as "ICON1" and other letters stay as given.
    // FromSection takes stored names without this step.
    std::u16string s;
    for (const WCHAR* p = text; *p; ++p)
        s += (*p >= u'a' && *p <= u'z') ? static_cast<char16_t>(*p - 32) : *p;
    if (s.empty()) return std::nullopt;
    if (s[0] == u'#') {
        unsigned long v = 0;
        if (s.size() == 1) return std::nullopt;
        for (std::size_t i = 1; i < s.size(); ++i) {
            if (s[i] < u'0' || s[i] > u'9') return std::nullopt;
            v = v * 10 + static_cast<unsigned long>(s[i] - u'0');
            if (v > 0xFFFF) return std::nullopt;
        }
        return ResName::Id(static_cast<WORD>(v));
    }
    ResName n;
    n.name = std::move(s);
    return n;
}

LANGID MachineUiLanguage() {
    const MachineConfig* m = CurrentMachine();
    // Takes the low 16 bits of the locale, and a fixed language when there is no current machine.
    return static_cast<LANGID>(m ? (m->locale & 0xFFFF) : 0x0411);
}

// Parses any number of containers one after the other. A single bad one fails the whole section,
// so no partly filled image is returned; an empty section gives an image without entries.
std::optional<ResourceImage> ResourceImage::FromSection(std::span<const std::uint8_t> section,
                                                        std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<ResourceImage> {
        if (error) *error = why;
        return std::nullopt;
    };
    ResourceImage image;
    std::size_t pos = 0;
    while (pos < section.size()) {
        if (section[pos] == 0) {  // padding between containers
            ++pos;
            continue;
        }
        // The remaining length is tested before the magic is compared, so a short tail is not read
        // past its end.
        if (section.size() - pos < fmt::kHeaderSize ||
            std::memcmp(section.data() + pos, fmt::kMagic, 8) != 0)
            return fail("unknown data in the resource section");
        ByteReader h(section, pos + 8);
        std::uint32_t total = h.Dword(), count = h.Dword(), entries = h.Dword(), names = h.Dword(),
                      names_size = h.Dword();
        if (total < fmt::kHeaderSize || total > section.size() - pos)
            return fail("resource container size out of range");
        // Dividing the room left, instead of multiplying `count`, avoids overflow for large
        // counts.
        if (entries > total || count > (total - entries) / fmt::kEntrySize)
            return fail("resource entries out of range");
        if (names > total || names_size > total - names) return fail("resource names out of range");
        // The container is copied into the image, and each resource's data is a span into that
        // copy. The caller's section buffer can therefore go away, but the copies must last as
        // long as the entries.
        auto& blob = image.containers_.emplace_back(
            section.begin() + static_cast<std::ptrdiff_t>(pos),
            section.begin() + static_cast<std::ptrdiff_t>(pos + total));
        std::span<const std::uint8_t> c(blob);
        std::span<const std::uint8_t> pool = c.subspan(names, names_size);
        // With the named bit clear the value is an id from 1 to 0xFFFF. With it set, the other
        // bits are an offset into the name pool, where a 16-bit length comes before that many
        // UTF-16 units.
        auto name_of = [&](std::uint32_t v, ResName& out) {
            if (!(v & fmt::kNamedBit)) {
                if (v > 0xFFFF || v == 0) return false;
                out = ResName::Id(static_cast<WORD>(v));
                return true;
            }
            ByteReader r(pool, v & ~fmt::kNamedBit);
            std::uint16_t n = r.Word();
            if (n == 0) return false;
            for (std::uint16_t i = 0; i < n; ++i) out.name += static_cast<char16_t>(r.Word());
            // Reads are not checked one by one; a name running past the pool shows up here.
            return r.Ok();
        };
        ByteReader e(c, entries);
        for (std::uint32_t i = 0; i < count; ++i) {
            Resource res;
            std::uint32_t type = e.Dword(), name = e.Dword();
            res.language = e.Word();
            res.memory_flags = e.Word();
            std::uint32_t off = e.Dword(), size = e.Dword();
            // Read and dropped, to bring the reader to the start of the next entry.
            e.Dword();
            if (!name_of(type, res.type) || !name_of(name, res.name))
                return fail("bad resource type or name");
            // Offsets count from the start of the container, not of the section or of the data
            // area.
            if (off > total || size > total - off) return fail("resource data out of range");
            res.data = c.subspan(off, size);
            image.entries_.push_back(std::move(res));
        }
        // Containers are skipped by their stated size. The check that it is at least a header long
        // also guarantees that the loop moves forward.
        pos += total;
    }
    return image;
}

const Resource* ResourceImage::Find(const ResName& type, const ResName& name,
                                    std::optional<LANGID> language) const {
    std::vector<const Resource*> found;
    for (const auto& r : entries_)
        if (SameName(r.type, type) && SameName(r.name, name)) found.push_back(&r);
    if (found.empty()) return nullptr;
    // A language asked for explicitly gets no substitute: either that exact one or null.
    if (language) {
        for (const Resource* r : found)
            if (r->language == *language) return r;
        return nullptr;
    }
    // Otherwise the order is: the machine's own language, one with the same primary language, a
    // neutral one, then the first stored. With a machine language of 0x0409, an entry in 0x0809 is
    // chosen in the second step, as both have primary language 9.
    const LANGID ui = MachineUiLanguage();
    for (const Resource* r : found)
        if (r->language == ui) return r;
    for (const Resource* r : found)
        if (PRIMARYLANGID(r->language) == PRIMARYLANGID(ui)) return r;
    for (const Resource* r : found)
        if (PRIMARYLANGID(r->language) == LANG_NEUTRAL) return r;
    return found.front();
}

bool ResourceImage::HasType(const ResName& type) const {
    for (const auto& r : entries_)
        if (SameName(r.type, type)) return true;
    return false;
}

bool ResourceImage::HasName(const ResName& type, const ResName& name) const {
    for (const auto& r : entries_)
        if (SameName(r.type, type) && SameName(r.name, name)) return true;
    return false;
}

// Runs the same section search over a file already in memory; `read` fails for a range outside it,
// as a short file would.
std::optional<std::vector<std::uint8_t>> ReadSectionFromElf(std::span<const std::uint8_t> file,
                                                            std::string* error) {
    ReadAt read = [&](std::uint64_t offset, std::size_t size, void* out) {
        if (offset > file.size() || size > file.size() - offset) return false;
        std::memcpy(out, file.data() + offset, size);
        return true;
    };
    return ReadSection(read, file.size(), error);
}

const ResourceImage* ImageOfFile(const std::filesystem::path& host_path, std::string* error) {
    Registry& reg = TheRegistry();
    auto mtime_of = [](const struct stat& st) {
        return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    };
    // The quick path: one stat and a map lookup, without opening the file. If stat fails, the code
    // goes on to open, which reports the error.
    if (struct stat given {}; ::stat(host_path.c_str(), &given) == 0 && S_ISREG(given.st_mode)) {
        std::lock_guard lock(reg.mutex);
        auto it = reg.by_given_path.find(host_path.string());
        if (it != reg.by_given_path.end() && it->second.mtime_ns == mtime_of(given) &&
            it->second.size == static_cast<std::uint64_t>(given.st_size))
            return it->second.image;
    }
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + host_path.string();
        return nullptr;
    }
    // Closes the descriptor on every return below. `read` uses it too, so it has to stay open
    // until ReadSection is done.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks the open descriptor and not the path again, so the time and size stored in the cache
    // belong to the file being read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "not a file: " + host_path.string();
        return nullptr;
    }
    const std::int64_t mtime = mtime_of(st);
    std::error_code ec;
    std::string key = std::filesystem::weakly_canonical(host_path, ec).string();
    if (ec) key = host_path.string();

    {
        std::lock_guard lock(reg.mutex);
        auto it = reg.by_path.find(key);
        if (it != reg.by_path.end() && it->second.mtime_ns == mtime &&
            it->second.size == static_cast<std::uint64_t>(st.st_size)) {
            // Remembers this spelling, so that the next call with it takes the quick path.
            reg.by_given_path[host_path.string()] = it->second;
            return it->second.image;
        }
    }
    ReadAt read = [fd](std::uint64_t offset, std::size_t size, void* out) {
        auto* p = static_cast<char*>(out);
        // pread may return less than asked for, so it is repeated until the range is full. End of
        // file or an error makes the whole read fail.
        while (size > 0) {
            ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    };
    auto section = ReadSection(read, static_cast<std::uint64_t>(st.st_size), error);
    if (!section) return nullptr;
    auto image = ResourceImage::FromSection(*section, error);
    if (!image) return nullptr;
    // Taken only now, so two threads that miss together may both read the file. Each image is
    // kept, and the maps point to the one stored last.
    std::lock_guard lock(reg.mutex);
    reg.images.push_back(std::make_unique<ResourceImage>(std::move(*image)));
    const ResourceImage* result = reg.images.back().get();
    // Replaces an outdated entry. The older image stays in `images`, so pointers into it remain
    // valid.
    reg.by_path[key] = Registry::Cached{mtime, static_cast<std::uint64_t>(st.st_size), result};
    reg.by_given_path[host_path.string()] = reg.by_path[key];
    return result;
}

const ResourceImage* ImageOfModule(HMODULE module, std::string* error) {
    auto path = ModuleHostPath(module);
    if (!path) {
        if (error) *error = "unknown module";
        return nullptr;
    }
    return ImageOfFile(*path, error);
}

// Lets a caller check a handle without dereferencing it. The address must be the exact start of an
// element in some image's entry array; one that points inside a Resource gives false.
bool IsResourceOfSomeImage(const void* p) {
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    for (const auto& image : reg.images) {
        const auto& all = image->All();
        if (all.empty()) continue;
        auto* first = reinterpret_cast<const std::uint8_t*>(all.data());
        auto* q = static_cast<const std::uint8_t*>(p);
        if (q >= first && q < first + all.size() * sizeof(Resource) &&
            (q - first) % static_cast<std::ptrdiff_t>(sizeof(Resource)) == 0)
            return true;
    }
    return false;
}

// Goes from the module to the type, the name and then the language, so the error tells the first
// level that had no match. `*error` is not written on success.
const Resource* FindInModule(HMODULE module, const ResName& type, const ResName& name,
                             std::optional<LANGID> language, DWORD* error) {
    auto set = [&](DWORD e) {
        if (error) *error = e;
        return nullptr;
    };
    const ResourceImage* image = ImageOfModule(module);
    if (!image) return set(ERROR_INVALID_HANDLE);
    if (image->All().empty()) return set(ERROR_RESOURCE_DATA_NOT_FOUND);
    if (!image->HasType(type)) return set(ERROR_RESOURCE_TYPE_NOT_FOUND);
    if (!image->HasName(type, name)) return set(ERROR_RESOURCE_NAME_NOT_FOUND);
    const Resource* r = image->Find(type, name, language);
    // Can only happen when a language was given, because without one Find falls back to the first
    // entry.
    if (!r) return set(ERROR_RESOURCE_LANG_NOT_FOUND);
    return r;
}

// A block is a run of strings, each a 16-bit length followed by that many UTF-16 units without a
// terminator. There is no index, so the earlier ones are stepped over: with lengths 0 and 3 before
// it, string 2 has its length at byte 10 and its text at 12.
std::optional<std::u16string_view> StringOfBlock(std::span<const std::uint8_t> block,
                                                 unsigned index) {
    if (index > 15) return std::nullopt;
    ByteReader r(block);
    for (unsigned i = 0;; ++i) {
        std::uint16_t n = r.Word();
        std::size_t at = r.Pos();
        r.Bytes(std::size_t{n} * 2);
        // Covers both the length and the characters, so a block that ends early gives no string.
        if (!r.Ok()) return std::nullopt;
        if (i == index) {
            // An empty slot counts as a missing string, not as an empty one.
            if (n == 0) return std::nullopt;
            // The result is a view into the block, not a copy, so the units must be aligned for
            // char16_t.
            if (reinterpret_cast<std::uintptr_t>(block.data() + at) % alignof(char16_t))
                return std::nullopt;
            // Resource data is 8-byte aligned, so the UTF-16 units are aligned too.
            return std::u16string_view(reinterpret_cast<const char16_t*>(block.data() + at), n);
        }
    }
}

// Strings are stored in blocks of 16 with block names starting at 1. Id 100 is in block 7 (100 >>
// 4 is 6, plus 1) at index 4; type 6 is RT_STRING.
std::optional<std::u16string_view> FindString(HMODULE module, UINT id) {
    // Larger ids are refused here, because the block number is cast to a WORD and could wrap to
    // another block. Id 0xFFFF gives block 4096.
    if (id > 0xFFFF) return std::nullopt;
    const Resource* r =
        FindInModule(module, ResName::Id(6), ResName::Id(static_cast<WORD>((id >> 4) + 1)));
    if (!r) return std::nullopt;
    return StringOfBlock(r->data, id & 15);
}

}  // namespace winsim::resources
