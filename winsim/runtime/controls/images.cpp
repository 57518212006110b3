// Icons, cursors and bitmaps from resources and files (LoadIconA, LoadCursorA, LoadBitmapA,
// LoadImageA with LR_SHARED), over the resource reader and GDI's image construction.
#include <cmath>
#include <fstream>
#include <vector>
#include <map>
#include <mutex>

#include "winsim/internal/gdi.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/resources.h"
#include "winsim/internal/ui_controls.h"

namespace winsim::ui {
namespace {

using resources::ResName;

// Finds or builds the image for a load request and returns its handle, with the last error set on
// the failures detected here. The exported load functions all go through Load, which settles the
// size and then picks a source: a file, a drawn system picture, or a module's resources. Icons and
// cursors in modules take two lookups, first the group directory and then the image nearest in
// size. Module images loaded with LR_SHARED are kept in one process-wide cache under a lock, so a
// repeated request gets the same handle; system pictures have a cache of their own.
struct SharedImages {
    std::mutex lock;
    std::map<std::tuple<uintptr_t, std::u16string, WORD, UINT, int, int>, HANDLE> cache;
};

// The object is never deleted, so it can still be used while other static objects are being
// destroyed at exit.
SharedImages& Shared() {
    static SharedImages* s = new SharedImages;
    return *s;
}

// The pictures of the four message box icons, 32 x 32: a shape filled with a colour inside a
// black or coloured border, and a sign drawn from a 5 x 9 pattern at twice its size.
struct StockPicture {
    WORD id;
    bool triangle;                  // else a circle
    COLORREF fill, border, sign;
    // Nine rows of five characters, where '#' marks a dot of the sign.
    const char* pattern[9];
};

constexpr StockPicture kStockPictures[] = {
    {32513, false, RGB(255, 0, 0), RGB(128, 0, 0), RGB(255, 255, 255),  // IDI_HAND
     {"#...#", "#...#", ".#.#.", ".#.#.", "..#..", ".#.#.", ".#.#.", "#...#", "#...#"}},
    {32514, false, RGB(255, 255, 255), RGB(0, 0, 128), RGB(0, 0, 255),  // IDI_QUESTION
     {".###.", "#...#", "....#", "...#.", "..#..", "..#..", ".....", "..#..", "..#.."}},
    {32515, true, RGB(255, 255, 0), RGB(0, 0, 0), RGB(0, 0, 0),  // IDI_EXCLAMATION
     {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#..", "..#.."}},
    {32516, false, RGB(255, 255, 255), RGB(0, 0, 128), RGB(0, 0, 255),  // IDI_ASTERISK
     {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
};

// Whether (x, y) lies in the shape, shrunk by `inset` pixels.
bool InShape(const StockPicture& p, int x, int y, double inset) {
    // Tests the centre of the pixel, which keeps the shape symmetric about x = 16.
    double cx = x + 0.5, cy = y + 0.5;
    if (!p.triangle) {
        double dx = cx - 16, dy = cy - 16, r = 15 - inset;
        return dx * dx + dy * dy <= r * r;
    }
    // Apex at (16, 1), base along y = 30 from x = 1 to 31.
    double top = 1 + inset * 2.2, bottom = 30 - inset;
    if (cy < top || cy > bottom) return false;
    // The sides slope by 15 across to 29 down. Moving them inwards by one pixel at right angles
    // shifts them about 1.1 pixels sideways and the apex about 2.2 down, hence the two factors.
    double half = (cy - 1) * 15.0 / 29.0 - inset * 1.1;
    return std::abs(cx - 16) <= half;
}

// A stand-in picture for the system's own icons and cursors (IDI_*, IDC_*): the message box
// icons are drawn, the others are a black square.
HICON SystemImage(bool icon, WORD id) {
    static std::mutex lock;
    static std::map<std::pair<bool, WORD>, HICON> made;
    // The lock is held while drawing too, so each picture is made once and later calls return the
    // same handle. The key includes the kind because an icon and a cursor may share a number.
    std::lock_guard guard(lock);
    auto it = made.find({icon, id});
    if (it != made.end()) return it->second;
    constexpr int size = 32;
    const StockPicture* picture = nullptr;
    for (const auto& p : kStockPictures)
        if (icon && p.id == id) picture = &p;
    // Four bytes per pixel for the colour and one bit per pixel for the mask, 4 bytes a row. All
    // zeros mean opaque black, which is what an id without a picture keeps.
    std::vector<uint8_t> colour(size * size * 4, 0), mask(size * size / 8, 0);
    if (picture) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                COLORREF c;
                if (!InShape(*picture, x, y, 0)) {
                    // The leftmost pixel is the highest bit: x = 10, y = 2 sets 0x20 in byte 9.
                    mask[y * 4 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));  // transparent
                    continue;
                }
                // What lies in the full shape but not in the one shrunk by 1.5 pixels forms the
                // border.
                c = InShape(*picture, x, y, 1.5) ? picture->fill : picture->border;
                int gx = (x - 11) / 2, gy = (y - (picture->triangle ? 10 : 7)) / 2;
                // The tests on x and y are needed because integer division rounds towards zero: x
                // = 10 would give column 0 and widen the sign by a pixel.
                if (x >= 11 && y >= (picture->triangle ? 10 : 7) && gx < 5 && gy < 9 &&
                    picture->pattern[gy][gx] == '#')
                    c = picture->sign;
                uint8_t* px = &colour[(y * size + x) * 4];
                // The bytes are stored in the order blue, green, red.
                px[0] = GetBValue(c);
                px[1] = GetGValue(c);
                px[2] = GetRValue(c);
            }
    }
    HICON h = gdi::IconFromPixels(size, colour, mask, icon);
    gdi::SetIconOrigin(h, "system", std::to_string(id));
    made[{icon, id}] = h;
    return h;
}

// The entry of an icon directory nearest to the wanted size (the larger one on a tie).
const resources::IconGroupEntry* Choose(const std::vector<resources::IconGroupEntry>& entries, int cx, int cy, bool icon) {
    const resources::IconGroupEntry* best = nullptr;
    int best_score = 1 << 30;
    for (const auto& e : entries) {
        // The directory stores 256 as 0. A cursor's height covers its colour and mask halves
        // together, so it is halved.
        int w = e.width == 0 ? 256 : e.width;
        int h = icon ? (e.height == 0 ? 256 : e.height) : e.height / 2;
        int score = std::abs(w - cx) + std::abs(h - cy);
        // For a wanted 32 x 32, entries of 16 x 16 and 48 x 48 both score 32. The one with more
        // bits per pixel then wins, and if those are equal the earlier one stays.
        if (score < best_score || (score == best_score && best && e.bit_count > best->bit_count)) {
            best = &e;
            best_score = score;
        }
    }
    return best;
}

HICON IconFromModule(HMODULE module, const ResName& name, bool icon, int cx, int cy) {
    DWORD error = 0;
    // Types 14 and 12 are the icon and cursor groups; 3 and 1 below are the single images they
    // refer to by id.
    const auto* group = resources::FindInModule(module, ResName::Id(icon ? 14 : 12), name, std::nullopt, &error);
    if (!group) return SetLastError(error), nullptr;
    auto entries = resources::ParseIconGroup(group->data);
    // Refusing an empty directory here ensures that Choose returns an entry.
    if (!entries || entries->empty()) return SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND), nullptr;
    const auto* entry = Choose(*entries, cx, cy, icon);
    const auto* image = resources::FindInModule(module, ResName::Id(icon ? 3 : 1), ResName::Id(entry->id), std::nullopt, &error);
    if (!image) return SetLastError(error), nullptr;
    if (icon) return gdi::CreateIconFromResourceBits(image->data, true);
    if (image->data.size() < 4) return SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND), nullptr;
    // A cursor resource starts with its hotspot, two little-endian 16-bit values, and the image
    // follows after these 4 bytes.
    POINT hotspot{image->data[0] | (image->data[1] << 8), image->data[2] | (image->data[3] << 8)};
    return gdi::CreateIconFromResourceBits(image->data.subspan(4), false, hotspot);
}

// Gives no value both for a path that cannot be mapped and for a file that cannot be opened.
std::optional<std::vector<uint8_t>> ReadWindowsFile(LPCSTR name) {
    auto host = ToHostPath(name);
    if (!host) return std::nullopt;
    std::ifstream in(*host, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The caller must make sure that four bytes are there. The top byte is widened to unsigned before
// the shift so that a value from 0x80 up does not run into the sign bit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// An image from a .bmp, .ico or .cur file; every size and offset is checked first.
HANDLE ImageFromFile(LPCSTR name, UINT type, int cx, int cy) {
    auto bytes = ReadWindowsFile(name);
    if (!bytes) return SetLastError(ERROR_FILE_NOT_FOUND), nullptr;
    const auto& b = *bytes;
    if (type == IMAGE_BITMAP) {
        // The file header takes 14 bytes and the smallest accepted info header 40. The packed
        // bitmap begins right after the first.
        if (b.size() < 14 + 40 || b[0] != 'B' || b[1] != 'M') return SetLastError(ERROR_INVALID_DATA), nullptr;
        return gdi::CreateBitmapFromPackedDib(std::span<const uint8_t>(b).subspan(14));
    }
    if (b.size() < 6) return SetLastError(ERROR_INVALID_DATA), nullptr;
    size_t count = Le16(b, 4);
    // The directory has 6 bytes and then 16 for each image, so 2 images need at least 38 bytes.
    if (b.size() < 6 + count * 16 || count == 0) return SetLastError(ERROR_INVALID_DATA), nullptr;
    size_t best = 0;
    int best_score = 1 << 30;
    for (size_t i = 0; i < count; ++i) {
        int w = b[6 + i * 16] ? b[6 + i * 16] : 256, h = b[7 + i * 16] ? b[7 + i * 16] : 256;
        int score = std::abs(w - cx) + std::abs(h - cy);
        // On a tie the earlier entry stays; colour depth plays no part here.
        if (score < best_score) best = i, best_score = score;
    }
    size_t entry = 6 + best * 16;
    uint32_t size = Le32(b, entry + 8), offset = Le32(b, entry + 12);
    // The order matters: the subtraction cannot wrap once offset is known to be within the file,
    // whereas offset + size could overflow 32 bits.
    if (offset > b.size() || size > b.size() - offset) return SetLastError(ERROR_INVALID_DATA), nullptr;
    auto bits = std::span<const uint8_t>(b).subspan(offset, size);
    if (type == IMAGE_ICON) return gdi::CreateIconFromResourceBits(bits, true);
    // In a cursor file the hotspot stands in the directory entry, so the image bits are passed on
    // whole, unlike those of a cursor resource.
    POINT hotspot{Le16(b, entry + 4), Le16(b, entry + 6)};
    return gdi::CreateIconFromResourceBits(bits, false, hotspot);
}

// The file name of a module without its folder ("ZQR4WPMA.DLL").
std::string ModuleName(HMODULE module) {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    // If the call fails, n is 0 and the name comes out empty.
    std::string full(path, n);
    size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::string ResourceText(const ResName& name) {
    if (name.IsId()) return std::to_string(name.id);
    std::string out;
    // Characters outside ASCII become '?', so the result is a label and cannot serve to look the
    // resource up again.
    for (char16_t c : name.name) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

HANDLE Load(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    bool icon_like = type == IMAGE_ICON || type == IMAGE_CURSOR;
    // Only a dimension of 0 is replaced by the system size, so a given width survives
    // LR_DEFAULTSIZE. If the metric is not positive, 32 is used.
    if (icon_like && (flags & LR_DEFAULTSIZE || (cx == 0 && cy == 0))) {
        if (cx == 0) cx = GetSystemMetrics(type == IMAGE_ICON ? SM_CXICON : SM_CXCURSOR);
        if (cy == 0) cy = GetSystemMetrics(type == IMAGE_ICON ? SM_CYICON : SM_CYCURSOR);
        if (cx <= 0) cx = 32;
        if (cy <= 0) cy = 32;
    }
    // This comes before the name is parsed as a resource name, because here it is a path. Images
    // from files do not enter the shared cache.
    if (flags & LR_LOADFROMFILE) return ImageFromFile(name, type, cx, cy);
    auto res_name = ResName::FromA(name);
    if (!res_name) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
    if (!instance && icon_like && res_name->IsId()) return SystemImage(type == IMAGE_ICON, res_name->id);
    // The key is built after the sizes are settled, so a request for the default size and one that
    // names the same size share an image.
    std::tuple<uintptr_t, std::u16string, WORD, UINT, int, int> key{reinterpret_cast<uintptr_t>(instance), res_name->name,
                                                                     res_name->id, type, cx, cy};
    if (flags & LR_SHARED) {
        std::lock_guard guard(Shared().lock);
        auto it = Shared().cache.find(key);
        if (it != Shared().cache.end()) return it->second;
    }
    HANDLE made = nullptr;
    if (type == IMAGE_BITMAP) {
        DWORD error = 0;
        const auto* r = resources::FindInModule(instance, ResName::Id(2), *res_name, std::nullopt, &error);
        if (!r) return SetLastError(error), nullptr;
        made = gdi::CreateBitmapFromPackedDib(r->data);
    } else if (icon_like) {
        made = IconFromModule(instance, *res_name, type == IMAGE_ICON, cx, cy);
        if (made) gdi::SetIconOrigin(static_cast<HICON>(made), ModuleName(instance), ResourceText(*res_name));
    } else {
        return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    }
    // Failures are not stored, so a later request tries again.
    if (made && (flags & LR_SHARED)) {
        std::lock_guard guard(Shared().lock);
        Shared().cache[key] = made;
    }
    return made;
}

}  // namespace
}  // namespace winsim::ui

using namespace winsim::ui;

extern "C" {

WINSIM_API HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    return Load(instance, name, type, cx, cy, flags);
}

// LoadIconA and LoadCursorA give shared images of the system size, as on Windows.
WINSIM_API HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
    return static_cast<HICON>(Load(instance, name, IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
}

WINSIM_API HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    return static_cast<HCURSOR>(Load(instance, name, IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
}

// The bitmap is not shared: each successful call makes a new one, which the caller has to delete.
WINSIM_API HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    return static_cast<HBITMAP>(Load(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

WINSIM_API HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    // Each thread has its own current cursor, and the first call on a thread returns null.
    static thread_local HCURSOR current = nullptr;
    HCURSOR previous = current;
    current = cursor;
    return previous;
}

// Only tells null from a handle and leaves the cursor itself alone, so cached cursors stay usable
// for their other holders.
WINSIM_API BOOL WINAPI DestroyCursor(HCURSOR cursor) { return cursor ? TRUE : FALSE; }

}  // extern "C"
