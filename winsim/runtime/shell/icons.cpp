// SHELL32.DLL's icons for ExtractIconExA: drawn from 16 x 16 patterns (doubled for the large
// size), each icon made once per size and kept for the process. The printer icons the system
// shows have their own pictures; every other place of the file holds a plain window picture, so
// that each index below the count the file answers gives an icon, as the shell's file does.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winsim/internal/gdi.h"

namespace {

// '.' transparent, 'k' black, 'g' grey, 'd' dark grey, 'w' white, 'b' blue, 'y' yellow,
// 'r' brown.
constexpr const char* kPrinter[16] = {
    "................", "................", "....kkkkkkkk....", "....kwwwwwwk....",
    "....kwkkkkwk....", "...kkwwwwwwkk...", "..kggggggggggk..", ".kwwwwwwwwwwggk.",
    ".kggggggggggbgk.", ".kggggggggggggk.", ".kddddddddddddk.", ".kkkkkkkkkkkkkk.",
    "...kwwwwwwwwk...", "...kkkkkkkkkk...", "................", "................"};

constexpr const char* kWindow[16] = {
    "................", ".kkkkkkkkkkkkkk.", ".kbbbbbbbbbbbbk.", ".kbbbbbbbbbbbbk.",
    ".kkkkkkkkkkkkkk.", ".kwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwk.",
    ".kwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwk.",
    ".kwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwk.", ".kkkkkkkkkkkkkk.", "................"};

struct Overlay {
    int x, y;
    const char* rows[6];
};
// A cable under the printer, a page beside it, a check mark above it, a hand under it.
constexpr Overlay kCable = {2, 13, {"bbbbbbbbbbbb", ".....bb.....", ".....bb.....", "", "", ""}};
constexpr Overlay kFile = {10, 9, {"kkkkk.", "kwwwkk", "kwkkwk", "kwwwwk", "kwkkwk", "kkkkkk"}};
constexpr Overlay kCheck = {0, 0, {".....k", "....kk", "k..kk.", "kkkk..", ".kk...", ""}};
constexpr Overlay kHand = {0, 10, {"..rr..", ".ryyrr", "ryyyyr", "ryyyyr", ".ryyr.", "..rr.."}};

struct IconDesign {
    int index;
    const char* const* base;  // 16 rows, or none for a picture of overlays only
    const Overlay* overlays[2];
};
constexpr IconDesign kDesigns[] = {
    {17, kPrinter, {nullptr, nullptr}},  {140, kPrinter, {&kCable, nullptr}},
    {141, kPrinter, {&kFile, nullptr}},  {168, kPrinter, {&kCheck, nullptr}},
    {169, kPrinter, {&kCable, &kCheck}}, {170, kPrinter, {&kFile, &kCheck}},
    {29, nullptr, {&kHand, nullptr}},
};
constexpr int kIconPlaces = 171;

COLORREF ColourOf(char c) {
    switch (c) {
        case 'k': return RGB(0, 0, 0);
        case 'g': return RGB(192, 192, 192);
        case 'd': return RGB(128, 128, 128);
        case 'w': return RGB(255, 255, 255);
        case 'b': return RGB(0, 0, 192);
        case 'y': return RGB(255, 224, 96);
        case 'r': return RGB(128, 64, 0);
        default: return RGB(0, 0, 0);
    }
}

HICON MakeIcon(const IconDesign& d, int size) {
    char grid[16][17] = {};
    for (int y = 0; y < 16; ++y)
        std::memcpy(grid[y], d.base ? d.base[y] : "................", 16);
    for (const Overlay* o : d.overlays) {
        if (!o) continue;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; o->rows[r][c]; ++c)
                if (o->rows[r][c] != '.' && o->y + r < 16 && o->x + c < 16) grid[o->y + r][o->x + c] = o->rows[r][c];
    }
    int scale = size / 16;
    std::vector<uint8_t> colour(static_cast<size_t>(size * size * 4), 0);
    std::vector<uint8_t> mask(static_cast<size_t>(size * ((size + 15) / 16 * 2)), 0);
    int stride = (size + 15) / 16 * 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            char c = grid[y / scale][x / scale];
            if (c == '.') {
                mask[static_cast<size_t>(y * stride + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
                continue;
            }
            COLORREF rgb = ColourOf(c);
            uint8_t* px = &colour[static_cast<size_t>((y * size + x) * 4)];
            px[0] = GetBValue(rgb);
            px[1] = GetGValue(rgb);
            px[2] = GetRValue(rgb);
        }
    HICON icon = winsim::gdi::IconFromPixels(size, colour, mask);
    if (icon) winsim::gdi::SetIconOrigin(icon, "SHELL32.DLL", std::to_string(d.index));
    return icon;
}

// The design of an index of the file, or none past its end.
std::optional<IconDesign> DesignOf(int index) {
    if (index < 0 || index >= kIconPlaces) return std::nullopt;
    for (const auto& d : kDesigns)
        if (d.index == index) return d;
    return IconDesign{index, kWindow, {nullptr, nullptr}};
}

bool IsShell32(LPCSTR file) {
    if (!file) return false;
    const char* name = file;
    for (const char* p = file; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return lstrcmpiA(name, "SHELL32.DLL") == 0 || lstrcmpiA(name, "SHELL32") == 0;
}

// The caller owns each icon it is given, as with the shell's: a fresh copy of the kept one.
HICON IconOf(const IconDesign& d, int size) {
    static std::mutex lock;
    static std::map<std::pair<int, int>, HICON> made;
    std::lock_guard guard(lock);
    auto& icon = made[{d.index, size}];
    if (!icon) icon = MakeIcon(d, size);
    return icon ? CopyIcon(icon) : nullptr;
}

}  // namespace

WINSIM_API UINT WINAPI ExtractIconExA(LPCSTR lpszFile, int nIconIndex, HICON* phiconLarge,
                                      HICON* phiconSmall, UINT nIcons) {
    if (!IsShell32(lpszFile)) return 0;
    if (nIconIndex == -1 && !phiconLarge && !phiconSmall) return kIconPlaces;
    UINT extracted = 0;
    for (UINT i = 0; i < nIcons; ++i) {
        // A negative index other than the count query names a resource identifier, which the
        // file's icons are not looked up by here.
        auto d = nIconIndex >= 0 ? DesignOf(nIconIndex + static_cast<int>(i)) : std::nullopt;
        if (phiconLarge) phiconLarge[i] = d ? IconOf(*d, GetSystemMetrics(SM_CXICON)) : nullptr;
        if (phiconSmall) phiconSmall[i] = d ? IconOf(*d, GetSystemMetrics(SM_CXSMICON)) : nullptr;
        if (d) ++extracted;
    }
    return extracted;
}
