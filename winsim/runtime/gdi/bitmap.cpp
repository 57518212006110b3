// Bitmaps, DIBs and DIB sections, bit block transfers with ternary raster operations, icons.
#include <algorithm>
#include <cstring>
#include <map>

#include "core.h"

namespace winsim::gdi {
namespace {

// 2^28 pixels, which is 1 GiB at four bytes a pixel. The size checks multiply as size_t, since
// width times height could overflow an int.
constexpr size_t kMaxPixels = size_t{1} << 28;

// The sixteen colours of a 4 bpp device.
const uint32_t kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The colour table GetDIBits hands out for a depth (pixels 0x00RRGGBB).
std::vector<uint32_t> StandardTable(int bpp) {
    std::vector<uint32_t> t;
    if (bpp == 1) return {0x000000, 0xFFFFFF};
    if (bpp == 4) return {std::begin(kVga), std::end(kVga)};
    // The sixteen fixed colours come first, then a 6x6x6 cube in steps of 51, where r, g, b sits
    // at 16 + 36r + 6g + b. That makes 232 entries, and the loop after it fills the last 24 with
    // greys from 0 to 230 in steps of 10.
    if (bpp == 8) {
        for (uint32_t v : kVga) t.push_back(v);
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) t.push_back((r * 51u) << 16 | (g * 51u) << 8 | b * 51u);
        while (t.size() < 256)
            t.push_back(static_cast<uint32_t>((t.size() - 232) * 10) * 0x010101u);
    }
    return t;
}

// Finds the table entry with the smallest squared distance over red, green and blue; on a tie the
// lower index wins. The cache is keyed by the pixel alone, so one cache must never be used with
// two different tables.
int Nearest(const std::vector<uint32_t>& table, uint32_t p, std::map<uint32_t, int>& cache) {
    auto it = cache.find(p);
    if (it != cache.end()) return it->second;
    int best = 0;
    long best_d = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        long dr = static_cast<long>((p >> 16) & 0xFF) - ((table[i] >> 16) & 0xFF);
        long dg = static_cast<long>((p >> 8) & 0xFF) - ((table[i] >> 8) & 0xFF);
        long db = static_cast<long>(p & 0xFF) - (table[i] & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = static_cast<int>(i);
        }
    }
    cache[p] = best;
    return best;
}

// Counts the zero bits below the mask's lowest set bit. A zero mask gives 0 instead of looping for
// ever.
int MaskShift(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales one masked channel to 0..255, rounding to the nearest. With mask 0x7C00 and v 0x4000 the
// field is 16 of 31, and (16 * 255 + 15) / 31 gives 132. A channel with no mask reads as 0.
uint32_t FromMask(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    uint32_t m = mask >> MaskShift(mask);
    v = (v & mask) >> MaskShift(mask);
    return m ? (v * 255 + m / 2) / m : 0;
}

}  // namespace

// Checks a DIB header and turns it into the layout the row coders work from. room is the number of
// bytes that may be read from info; a caller that passes SIZE_MAX switches those bounds checks off
// and answers for the header and colour table being there in full.
std::optional<DibLayout> ParseDibHeader(const BITMAPINFO* info, UINT usage, size_t room) {
    if (!info || room < sizeof(BITMAPINFOHEADER)) return std::nullopt;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A negative height means top-down rows and is negated below. INT32_MIN has no positive
    // counterpart, so it has to be refused before that.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > room || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biHeight == INT32_MIN)
        return std::nullopt;
    DibLayout l;
    l.width = h.biWidth;
    l.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    l.top_down = h.biHeight < 0;
    l.bpp = h.biBitCount;
    l.compression = h.biCompression;
    if (static_cast<size_t>(l.width) * l.height > kMaxPixels) return std::nullopt;
    switch (l.bpp) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return std::nullopt;
    }
    // Run-length and other compressed formats are refused here, so the code after this point can
    // rely on rows of a fixed stride.
    if (l.compression != BI_RGB && !(l.compression == BI_BITFIELDS && (l.bpp == 16 || l.bpp == 32)))
        return std::nullopt;
    // Rows are padded to 32 bits: 5 pixels at 24 bpp are 120 bits, which round up to 4 words, or
    // 16 bytes.
    l.stride = ((static_cast<size_t>(l.width) * l.bpp + 31) / 32) * 4;
    size_t at = h.biSize;
    const auto* base = reinterpret_cast<const uint8_t*>(info);
    if (l.compression == BI_BITFIELDS) {
        if (at + 12 > room) return std::nullopt;
        std::memcpy(l.masks, base + at, 12);
        if (h.biSize == sizeof(BITMAPINFOHEADER)) at += 12;
    } else if (l.bpp == 16) {
        // Uncompressed 16 bpp means 5-5-5. DecodeRow reads 16 bpp pixels through the masks in
        // either compression, so they must be filled in here.
        l.masks[0] = 0x7C00;
        l.masks[1] = 0x03E0;
        l.masks[2] = 0x001F;
    } else if (l.bpp == 32) {
        l.masks[0] = 0xFF0000;
        l.masks[1] = 0xFF00;
        l.masks[2] = 0xFF;
    }
    if (l.bpp <= 8) {
        // Zero colours used stands for the full table, so 4 bpp then reads 16 entries.
        // DIB_PAL_COLORS tables hold 2-byte palette indices in place of 4-byte colours.
        size_t count = h.biClrUsed ? h.biClrUsed : size_t{1} << l.bpp;
        if (count > (size_t{1} << l.bpp)) count = size_t{1} << l.bpp;
        size_t entry = usage == DIB_PAL_COLORS ? 2 : 4;
        if (at + count * entry > room) return std::nullopt;
        // Palette indices name the colours of the default palette.
        static const uint32_t pal20[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                           0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
                                           0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                           0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        for (size_t i = 0; i < count; ++i) {
            if (usage == DIB_PAL_COLORS) {
                WORD idx;
                std::memcpy(&idx, base + at + i * 2, 2);
                // An index beyond the twenty default entries becomes black.
                l.colors.push_back(idx < 20 ? pal20[idx] : 0);
            } else {
                RGBQUAD q;
                std::memcpy(&q, base + at + i * 4, 4);
                l.colors.push_back(static_cast<uint32_t>(q.rgbRed) << 16 | q.rgbGreen << 8 |
                                   q.rgbBlue);
            }
        }
        at += count * entry;
        // Pads a short table with black up to 2^bpp entries. DecodeRow indexes the table with raw
        // pixel values and does no check of its own, so this is what keeps its lookups in range.
        l.colors.resize(size_t{1} << l.bpp, 0);
    }
    // In a packed DIB the pixels start at this offset, right after the header and colour table;
    // the resource loaders below find them by it.
    l.header_bytes = at;
    return l;
}

namespace {

// Turns one stored row into l.width pixels of 0x00RRGGBB. It checks nothing: src must hold a whole
// row, out must have room for the width, and for 8 bpp and below l.colors must have 2^bpp entries.
void DecodeRow(const DibLayout& l, const uint8_t* src, uint32_t* out) {
    for (int x = 0; x < l.width; ++x) {
        switch (l.bpp) {
            case 1:
                // The leftmost pixel is the highest bit of its byte. Pixel 10 is in byte 1,
                // shifted down by 5.
                out[x] = l.colors[(src[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                // Two pixels share a byte, with the even one in the high half.
                out[x] = l.colors[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
                break;
            case 8:
                out[x] = l.colors[src[x]];
                break;
            case 16: {
                uint32_t v = src[2 * x] | src[2 * x + 1] << 8;
                out[x] = FromMask(v, l.masks[0]) << 16 | FromMask(v, l.masks[1]) << 8 |
                         FromMask(v, l.masks[2]);
                break;
            }
            case 24:
                out[x] =
                    static_cast<uint32_t>(src[3 * x + 2]) << 16 | src[3 * x + 1] << 8 | src[3 * x];
                break;
            case 32: {
                uint32_t v;
                // Copied bytewise because src need not be aligned for a 32-bit read.
                std::memcpy(&v, src + 4 * x, 4);
                out[x] = l.compression == BI_BITFIELDS
                             ? FromMask(v, l.masks[0]) << 16 | FromMask(v, l.masks[1]) << 8 |
                                   FromMask(v, l.masks[2])
                             : v & 0xFFFFFF;
                break;
            }
        }
    }
}

// The reverse of DecodeRow. The cache must belong to l.colors and can be carried from row to row,
// which saves searching the table again for colours already met.
void EncodeRow(const DibLayout& l, const uint32_t* in, uint8_t* dst,
               std::map<uint32_t, int>& cache) {
    // The 1 and 4 bpp cases OR their pixels into the bytes, so these must start at zero. It also
    // gives the padding at the end of the row a fixed value.
    std::memset(dst, 0, l.stride);
    for (int x = 0; x < l.width; ++x) {
        uint32_t p = in[x] & 0xFFFFFF;
        switch (l.bpp) {
            case 1:
                dst[x >> 3] |= static_cast<uint8_t>(Nearest(l.colors, p, cache) << (7 - (x & 7)));
                break;
            case 4:
                dst[x >> 1] |=
                    static_cast<uint8_t>(Nearest(l.colors, p, cache) << ((x & 1) ? 0 : 4));
                break;
            case 8:
                dst[x] = static_cast<uint8_t>(Nearest(l.colors, p, cache));
                break;
            case 16: {
                // Keeps the top five bits of each channel and always packs them as 5-5-5, without
                // looking at l.masks. Pixel 0xFF8040 becomes 31, 16 and 8, or 0x7E08.
                uint32_t v = ((p >> 19) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 | ((p >> 3) & 0x1F);
                dst[2 * x] = static_cast<uint8_t>(v);
                dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                break;
            }
            case 24:
                dst[3 * x] = static_cast<uint8_t>(p);
                dst[3 * x + 1] = static_cast<uint8_t>(p >> 8);
                dst[3 * x + 2] = static_cast<uint8_t>(p >> 16);
                break;
            case 32:
                std::memcpy(dst + 4 * x, &p, 4);
                break;
        }
    }
}

}  // namespace

// Writes scans first_scan onwards, with the first of them at the very start of bits. The surface
// must be at least l.width pixels wide, since EncodeRow reads that many from its row.
void EncodeDibRows(const Surface& s, const DibLayout& l, uint8_t* bits, int first_scan, int scans) {
    std::map<uint32_t, int> cache;
    for (int i = 0; i < scans; ++i) {
        int scan = first_scan + i;
        // Scan 0 of a bottom-up DIB is the bottom row of the picture: with a height of 10, scan 0
        // is row 9 and scan 9 is row 0.
        int row = l.top_down ? scan : l.height - 1 - scan;
        // A scan with no matching surface row leaves its part of bits as it was.
        if (row < 0 || row >= s.Height()) continue;
        EncodeRow(l, s.Row(row), bits + static_cast<size_t>(i) * l.stride, cache);
    }
}

// Decodes a band of scans into a new surface. max_bytes limits the pixel data alone; the header is
// parsed without a bound, so a caller with untested data must run ParseDibHeader on it first. A
// negative line count means the whole DIB.
std::shared_ptr<Surface> DecodeDib(const BITMAPINFO* info, const void* bits, UINT usage,
                                   size_t max_bytes, int* lines_out, int start, int lines) {
    auto l = ParseDibHeader(info, usage, SIZE_MAX);
    if (!l || !bits) return nullptr;
    if (lines < 0) lines = l->height;
    if (start < 0 || start >= l->height) return nullptr;
    // Cuts the band at the DIB's last scan, so the count handed back in lines_out can be smaller
    // than the one asked for.
    lines = std::min(lines, l->height - start);
    if (static_cast<size_t>(lines) * l->stride > max_bytes) return nullptr;
    // The surface has the full size of the DIB even for a partial band, so decoded rows land at
    // their final place and the rest keep their initial value.
    auto s = std::make_shared<Surface>(l->width, l->height, 0);
    const auto* src = static_cast<const uint8_t*>(bits);
    for (int i = 0; i < lines; ++i) {
        int scan = start + i;
        int row = l->top_down ? scan : l->height - 1 - scan;
        // bits begins at scan start, not scan 0, so the source offset counts from i while the
        // target row counts from scan.
        DecodeRow(*l, src + static_cast<size_t>(i) * l->stride, s->Row(row));
    }
    if (lines_out) *lines_out = lines;
    return s;
}

namespace {

std::vector<uint32_t> PixelsOfTable(const std::vector<RGBQUAD>& table) {
    std::vector<uint32_t> out;
    for (const RGBQUAD& q : table)
        out.push_back(static_cast<uint32_t>(q.rgbRed) << 16 | q.rgbGreen << 8 | q.rgbBlue);
    return out;
}

// A DIB section's layout with its own colour table.
std::optional<DibLayout> SectionLayout(const Bitmap& b) {
    auto l = ParseDibHeader(reinterpret_cast<const BITMAPINFO*>(&b.dib_header), DIB_RGB_COLORS,
                            SIZE_MAX);
    if (!l) return std::nullopt;
    if (l->bpp <= 8) {
        // A section's colours live in dib_colors, so whatever table the parse produced is replaced
        // here. The resize then restores the 2^bpp entries DecodeRow counts on.
        l->colors = b.dib_colors.empty() ? StandardTable(l->bpp) : PixelsOfTable(b.dib_colors);
        l->colors.resize(size_t{1} << l->bpp, 0);
    }
    return l;
}

}  // namespace

// A section's picture exists twice: in dib_bits, which the program writes through its own pointer,
// and in the surface, which the drawing code reads. This brings the surface up to date and must
// run before the surface of a section is read. It does nothing for other bitmaps.
void Bitmap::PullFromDib() {
    auto l = dib ? SectionLayout(*this) : std::nullopt;
    if (!l) return;
    for (int scan = 0; scan < l->height; ++scan) {
        int row = l->top_down ? scan : l->height - 1 - scan;
        DecodeRow(*l, dib_bits.data() + static_cast<size_t>(scan) * l->stride, surface->Row(row));
    }
}

// Writes the surface back into the bits after the surface was drawn on. Below 24 bpp this loses
// colour, because pixels go to the nearest table entry or to five bits a channel, and a later pull
// reads the reduced values.
void Bitmap::PushToDib() {
    auto l = dib ? SectionLayout(*this) : std::nullopt;
    if (l) EncodeDibRows(*surface, *l, dib_bits.data(), 0, l->height);
}

// ---- Transfers ----------------------------------------------------------------------------
void BlitDevice(Dc& dst, const RECT& d, const Surface& src, const RECT& s, bool mono_src,
                COLORREF src_bk, DWORD rop, const uint32_t* force_text, const uint32_t* force_bk) {
    Canvas canvas(dst);
    if (!canvas.Ok()) return;
    // The third byte of a raster operation is its truth table: one result bit for each combination
    // of pattern, source and destination.
    const uint8_t code = static_cast<uint8_t>(rop >> 16);
    // The high half of the table holds the results for a set pattern bit and the low half those
    // for a clear one. If the halves are equal the pattern does not matter: 0xCC (SRCCOPY) gives
    // false, 0xF0 (PATCOPY) true.
    const bool uses_pattern = ((code >> 4) ^ code) & 0x0F;
    const int dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left,
              sh = s.bottom - s.top;
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    const bool mono_dst = canvas.mono();
    // A monochrome source takes its two colours from the destination DC unless the caller forces
    // others, as DrawIconEx does.
    const uint32_t text = force_text ? *force_text : PixelFromColor(dst.st.text_color);
    const uint32_t bk = force_bk ? *force_bk : PixelFromColor(dst.st.bk_color);
    const uint32_t key = PixelFromColor(src_bk);
    const int adw = std::abs(dw), adh = std::abs(dh), asw = std::abs(sw), ash = std::abs(sh);
    // A negative extent runs from its start pixel backwards (x, x-1, ... x+w+1), as a mirror.
    RECT area{dw > 0 ? d.left : d.right + 1, dh > 0 ? d.top : d.bottom + 1,
              dw > 0 ? d.right : d.left + 1, dh > 0 ? d.bottom : d.top + 1};
    // Source columns and rows for each destination column and row, -1 outside the source.
    auto source_of = [](int i, int ad, int as, int start, int extent, int limit) {
        // Samples at the middle of the destination pixel, in 64 bits so that the product cannot
        // overflow. Stretching 2 columns to 4 picks 0, 0, 1, 1; shrinking 4 to 2 picks 1 and 3;
        // equal sizes give i itself.
        int j = static_cast<int>((static_cast<int64_t>(2 * i + 1) * as) / (2 * ad));
        int v = extent > 0 ? start + j : start - j;
        return v < 0 || v >= limit ? -1 : v;
    };
    for (const RECT& c : canvas.rects()) {
        RECT in = Intersect(area, c);
        if (Empty(in)) continue;
        // The column map is the same for all rows of a clip rectangle, so it is worked out once
        // here and not per pixel.
        std::vector<int> cols(static_cast<size_t>(in.right - in.left));
        for (int x = in.left; x < in.right; ++x)
            cols[x - in.left] =
                source_of(dw > 0 ? x - d.left : d.left - x, adw, asw, s.left, sw, src.Width());
        for (int y = in.top; y < in.bottom; ++y) {
            int sy = source_of(dh > 0 ? y - d.top : d.top - y, adh, ash, s.top, sh, src.Height());
            // Destination pixels whose source falls outside the surface are left untouched, here
            // for whole rows and below for single columns.
            if (sy < 0) continue;
            const uint32_t* srow = src.Row(sy);
            uint32_t* drow = canvas.DeviceRow(y);
            for (int x = in.left; x < in.right; ++x) {
                int sx = cols[x - in.left];
                if (sx < 0) continue;
                uint32_t sp = srow[sx] & kWhitePixel;
                // From monochrome to colour, white becomes the background colour and black the
                // text colour. The other way, pixels equal to the source DC's background become
                // white and all others black. Between two of a kind the pixel passes unchanged.
                if (mono_src && !mono_dst)
                    sp = sp == kWhitePixel ? bk : text;
                else if (!mono_src && mono_dst)
                    sp = sp == key ? kWhitePixel : 0;
                uint32_t pp = 0;
                // The brush is asked for only when the operation depends on it. Where it yields no
                // pixel, the pattern counts as 0.
                if (uses_pattern) pp = BrushPixel(dst.st.brush.get(), dst, x, y).value_or(0);
                uint32_t out = Rop3Apply(code, pp, sp, drow[x] & kWhitePixel);
                drow[x] = mono_dst ? MonoOf(out) : out;
            }
        }
    }
}

}  // namespace winsim::gdi

using namespace winsim::gdi;

namespace {

bool UsesSource(DWORD rop) {
    // The source picks between neighbouring pairs of bits in the truth table, so shifting by two
    // and comparing shows whether it matters. PATCOPY's 0xF0 gives 0; SRCCOPY's 0xCC gives 0x33.
    return (((rop >> 18) ^ (rop >> 16)) & 0x33) != 0;
}

DisplayItem BitmapItem(Dc& dc, const RECT& logical, const RECT& device, int sw, int sh, DWORD rop) {
    DisplayItem item;
    item.kind = DisplayItem::Kind::Bitmap;
    item.logical = logical;
    // The device rectangle is normalized for the record, whereas the logical one keeps the
    // caller's corners, which a mirrored transfer may have the wrong way round.
    item.device = Normalized(device);
    item.logical_pos = {logical.left, logical.top};
    item.device_pos = {item.device.left, item.device.top};
    item.source_width = sw;
    item.source_height = sh;
    item.rop = rop;
    return item;
}

// Copies the source DC's picture (its device rectangle r, device coordinates) for a transfer.
struct SourceView {
    // Borrowed from the DC, with no pixels copied, so a view must not outlive the lock and the DC
    // reference it was taken under.
    const Surface* surface = nullptr;
    RECT rect{};
    bool mono = false;
    COLORREF bk = 0;
};

std::optional<SourceView> ViewOf(Dc& src, RECT device) {
    SourceView v;
    Surface* s = src.Target();
    if (!s) return std::nullopt;
    // The program may have written to the section's bits since the last call, so the surface is
    // refreshed before it is read.
    if (src.kind == DcKind::Memory && src.st.bitmap && src.st.bitmap->dib)
        src.st.bitmap->PullFromDib();
    // Surface and screen DCs begin at an origin within their surface, so their device coordinates
    // are shifted by it. For other kinds the two systems coincide.
    POINT off =
        (src.kind == DcKind::Surface || src.kind == DcKind::Screen) ? src.origin : POINT{0, 0};
    v.surface = s;
    v.rect = {device.left + off.x, device.top + off.y, device.right + off.x, device.bottom + off.y};
    v.mono = src.IsMonoTarget();
    v.bk = src.st.bk_color;
    return v;
}

// The common path of BitBlt and StretchBlt: map both rectangles to device pixels, record the
// transfer, then move the pixels with BlitDevice.
BOOL Transfer(HDC hdc, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh,
              DWORD rop) {
    Guard g(EngineLock());
    auto dst = LookupDc(hdc);
    if (!dst) return FALSE;
    // Without a source operand hsrc is never looked up, so it may be null or stale for operations
    // such as PATCOPY.
    if (!UsesSource(rop)) return PatBlt(hdc, x, y, w, h, rop);
    auto src = LookupDc(hsrc);
    if (!src) return FALSE;
    RECT logical{x, y, x + w, y + h};
    // Both corners are mapped rather than a corner and a size, so scaling and axis flips of the DC
    // carry over. A flipped axis gives b before a, which BlitDevice draws as a mirror.
    POINT a = ToDevice(dst->st, {x, y}), b = ToDevice(dst->st, {x + w, y + h});
    RECT device{a.x, a.y, b.x, b.y};
    POINT sa = ToDevice(src->st, {sx, sy}), sb = ToDevice(src->st, {sx + sw, sy + sh});
    // Recording comes before the source surface is looked up, so a source DC without one makes the
    // call return FALSE with the records already made.
    Record(*dst,
           BitmapItem(*dst, logical, device, std::abs(sb.x - sa.x), std::abs(sb.y - sa.y), rop));
    RecordCopied(*dst, *src, {sa.x, sa.y, sb.x, sb.y}, device);
    auto view = ViewOf(*src, {sa.x, sa.y, sb.x, sb.y});
    if (!view) return FALSE;
    if (src == dst) {  // overlapping copy within one picture: read from a snapshot
        Surface copy = *view->surface;
        BlitDevice(*dst, device, copy, view->rect, view->mono, view->bk, rop);
    } else {
        BlitDevice(*dst, device, *view->surface, view->rect, view->mono, view->bk, rop);
    }
    return TRUE;
}

std::shared_ptr<Bitmap> MakeBitmapForDc(Dc* dc, int w, int h) {
    // The DC decides just between monochrome and colour; without a DC the bitmap is a colour one.
    bool mono = dc && dc->IsMonoTarget();
    return NewBitmap(w, h, mono);
}

HBITMAP Insert(std::shared_ptr<Bitmap> b) {
    return static_cast<HBITMAP>(InsertObject(std::move(b)));
}

}  // namespace

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hsrc, int x1, int y1, DWORD rop) {
    // The extents are equal in logical units, so the picture can still be stretched when the two
    // DCs map those units differently.
    return Transfer(hdc, x, y, cx, cy, hsrc, x1, y1, cx, cy, rop);
}

BOOL WINAPI StretchBlt(HDC hdc, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw,
                       int sh, DWORD rop) {
    return Transfer(hdc, x, y, w, h, hsrc, sx, sy, sw, sh, rop);
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || cx < 0 || cy < 0 || static_cast<size_t>(cx) * cy > kMaxPixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty size gives the handle of the shared default bitmap, not a new object.
    if (cx == 0 || cy == 0) return static_cast<HBITMAP>(DefaultBitmap()->handle);
    return Insert(MakeBitmapForDc(dc.get(), cx, cy));
}

HBITMAP WINAPI CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
    // SetBitmapBits takes the same lock again while it is held here, as do other calls in this
    // file that build on one another, so the engine lock has to be re-entrant.
    Guard g(EngineLock());
    if (w < 0 || h < 0 || planes != 1 || static_cast<size_t>(w) * h > kMaxPixels ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (w == 0 || h == 0) return static_cast<HBITMAP>(DefaultBitmap()->handle);
    auto b = NewBitmap(w, h, bpp == 1);
    // The requested depth is remembered because SetBitmapBits reads the caller's rows at that
    // depth; the surface itself holds 32-bit pixels at any depth.
    b->bits_pixel = static_cast<int>(bpp);
    // SetBitmapBits finds its target by handle, so the bitmap is inserted first. The byte count
    // follows from rows padded to 16 bits: a 10 pixel wide monochrome row takes 2 bytes.
    if (bits)
        SetBitmapBits(Insert(b), static_cast<DWORD>(((w * bpp + 15) / 16) * 2 * h), bits);
    else
        Insert(b);
    return static_cast<HBITMAP>(b->handle);
}

HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* bm) {
    if (!bm) return nullptr;
    // bmWidthBytes is not passed on, so the rows of bmBits must have the plain 16-bit padding that
    // CreateBitmap assumes.
    return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

// Device-dependent bits: rows top-down, each padded to 16 bits.
LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void* bits) {
    Guard g(EngineLock());
    auto b = Lookup<Bitmap>(hbm);
    if (!b || !bits || b->dib) return 0;
    // Built by hand, since these bits have no header. It carries what DecodeRow needs for one row:
    // width, depth, and a colour table or 5-5-5 masks.
    DibLayout l;
    l.width = b->Width();
    l.bpp = b->bits_pixel;
    l.stride = ((static_cast<size_t>(l.width) * l.bpp + 15) / 16) * 2;
    if (l.bpp <= 8) l.colors = winsim::gdi::StandardTable(l.bpp);
    l.masks[0] = 0x7C00;
    l.masks[1] = 0x03E0;
    l.masks[2] = 0x001F;
    // Whole rows alone are taken: with a stride of 4, a cb of 10 sets 2 rows and the call returns
    // 8.
    int rows = static_cast<int>(std::min<size_t>(b->Height(), cb / l.stride));
    const auto* src = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < rows; ++y) {
        winsim::gdi::DecodeRow(l, src + y * l.stride, b->surface->Row(y));
        if (b->mono)
            for (int x = 0; x < l.width; ++x) b->surface->Row(y)[x] = MonoOf(b->surface->Row(y)[x]);
    }
    return static_cast<LONG>(rows * l.stride);
}

LONG WINAPI GetBitmapBits(HBITMAP hbm, LONG cb, LPVOID bits) {
    Guard g(EngineLock());
    auto b = Lookup<Bitmap>(hbm);
    if (!b) return 0;
    if (b->dib) b->PullFromDib();
    // Rows come out as 1 bpp for a monochrome bitmap and 32 bpp for any other, whatever bits_pixel
    // says. Buffers should be sized by the total returned when bits is null.
    int bpp = b->mono ? 1 : 32;
    size_t stride = ((static_cast<size_t>(b->Width()) * bpp + 15) / 16) * 2;
    size_t total = stride * b->Height();
    if (!bits) return static_cast<LONG>(total);
    // A negative cb counts as zero, and a partial last row is not written. A 10x3 monochrome
    // bitmap has 2-byte rows, so a cb of 5 yields 2 rows and returns 4.
    size_t rows = std::min<size_t>(b->Height(), static_cast<size_t>(std::max(cb, 0)) / stride);
    auto* out = static_cast<uint8_t*>(bits);
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* row = out + y * stride;
        // The monochrome case ORs bits into the row, and the padding needs a fixed value too.
        std::memset(row, 0, stride);
        for (int x = 0; x < b->Width(); ++x) {
            uint32_t p = b->surface->At(x, static_cast<int>(y)) & kWhitePixel;
            if (bpp == 1)
                row[x >> 3] |= static_cast<uint8_t>((p == kWhitePixel ? 1 : 0) << (7 - (x & 7)));
            else
                std::memcpy(row + 4 * x, &p, 4);
        }
    }
    return static_cast<LONG>(rows * stride);
}

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* h, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage) {
    Guard g(EngineLock());
    if (!h || h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int w = h->biWidth, ht = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    if (static_cast<size_t>(w) * ht > kMaxPixels) return nullptr;
    auto dc = hdc ? Lookup<Dc>(hdc) : nullptr;
    // h gives no more than the size; the bitmap is an ordinary one that matches the DC, and the
    // format of bits is described by info.
    auto b = MakeBitmapForDc(dc.get(), w, ht);
    // SetDIBits works by handle, so the insert comes first. Its result is not looked at: bits that
    // cannot be decoded still leave the caller with a valid handle.
    HBITMAP handle = Insert(b);
    if ((init & CBM_INIT) && bits && info)
        SetDIBits(hdc, handle, 0, static_cast<UINT>(ht), bits, info, usage);
    return handle;
}

HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** ppv, HANDLE,
                                DWORD) {
    Guard g(EngineLock());
    auto l = ParseDibHeader(info, usage, SIZE_MAX);
    if (!l) {
        SetLastError(ERROR_INVALID_PARAMETER);
        if (ppv) *ppv = nullptr;
        return nullptr;
    }
    auto b = std::make_shared<Bitmap>();
    b->surface = std::make_shared<Surface>(l->width, l->height, 0);
    b->dib = true;
    b->dib_header = info->bmiHeader;
    // The stored header is always the plain 40-byte one, whatever longer form the caller used, and
    // the fields set below describe the copy and not the caller's header.
    b->dib_header.biSize = sizeof(BITMAPINFOHEADER);
    b->dib_header.biSizeImage = static_cast<DWORD>(l->stride * l->height);
    if (l->compression == BI_BITFIELDS && l->bpp == 32 && l->masks[0] == 0xFF0000 &&
        l->masks[1] == 0xFF00 && l->masks[2] == 0xFF)
        b->dib_header.biCompression = BI_RGB;
    else if (l->compression == BI_BITFIELDS)
        b->dib_header.biCompression = BI_RGB;  // kept as 5-5-5 / 8-8-8
    // ParseDibHeader has already resolved palette indices into colours, so a DIB_PAL_COLORS
    // section is kept as plain RGB and SectionLayout can treat both alike.
    for (uint32_t c : l->colors)
        b->dib_colors.push_back(
            {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0});
    b->dib_header.biClrUsed = static_cast<DWORD>(b->dib_colors.size());
    b->bits_pixel = l->bpp;
    b->dib_bits.assign(l->stride * l->height, 0);
    // Needs dib, the header and the colours set above. Zeroed bits mean table entry 0 in an
    // indexed section, which need not be black, so the surface has to be decoded even for an empty
    // picture.
    b->PullFromDib();
    // The program keeps this pointer as long as the bitmap lives, so dib_bits must not be resized
    // or reassigned after this.
    if (ppv) *ppv = b->dib_bits.data();
    return Insert(b);
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
                     UINT usage) {
    Guard g(EngineLock());
    auto b = Lookup<Bitmap>(hbm);
    if (!b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (b->dib) b->PullFromDib();
    BITMAPINFOHEADER& h = info->bmiHeader;
    // This query fills in the header and nothing else; neither the colour table nor bits is
    // touched.
    if (h.biBitCount == 0) {  // asked for the bitmap's own format
        h.biWidth = b->Width();
        h.biHeight = b->Height();
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->dib ? b->dib_header.biBitCount : b->mono ? 1 : 32);
        h.biCompression = BI_RGB;
        h.biSizeImage =
            static_cast<DWORD>(((b->Width() * h.biBitCount + 31) / 32) * 4 * b->Height());
        h.biClrUsed = 0;
        return 1;
    }
    if (h.biWidth <= 0) h.biWidth = b->Width();
    if (h.biHeight == 0) h.biHeight = b->Height();
    h.biPlanes = 1;
    // Output is always uncompressed, so 16 bpp rows are 5-5-5 and no masks are written for the
    // caller.
    if (h.biCompression == BI_BITFIELDS) h.biCompression = BI_RGB;
    DibLayout l;
    l.width = b->Width();
    l.height = b->Height();
    // Of the caller's height the sign alone counts. Width and height are taken from the bitmap and
    // written back to the header below, so the header always describes the rows that are returned.
    l.top_down = h.biHeight < 0;
    l.bpp = h.biBitCount;
    l.compression = BI_RGB;
    if (l.bpp != 1 && l.bpp != 4 && l.bpp != 8 && l.bpp != 16 && l.bpp != 24 && l.bpp != 32)
        return 0;
    l.stride = ((static_cast<size_t>(l.width) * l.bpp + 31) / 32) * 4;
    h.biWidth = l.width;
    h.biHeight = l.top_down ? -l.height : l.height;
    h.biSizeImage = static_cast<DWORD>(l.stride * l.height);
    if (l.bpp <= 8) {
        l.colors = StandardTable(l.bpp);
        // A section read at its own depth hands out its own colours, which lets its indices come
        // back unchanged unless the table repeats a colour. Any other bitmap is matched to the
        // standard table.
        if (b->dib && b->dib_header.biBitCount == l.bpp && !b->dib_colors.empty()) {
            l.colors = PixelsOfTable(b->dib_colors);
            l.colors.resize(size_t{1} << l.bpp, 0);
        }
        // Zero announces a full table, so for DIB_RGB_COLORS the caller's info needs room for
        // 2^bpp entries: 256 of them, or 1024 bytes, at 8 bpp.
        h.biClrUsed = 0;
        if (usage == DIB_RGB_COLORS)
            for (size_t i = 0; i < l.colors.size(); ++i)
                info->bmiColors[i] = {static_cast<BYTE>(l.colors[i]),
                                      static_cast<BYTE>(l.colors[i] >> 8),
                                      static_cast<BYTE>(l.colors[i] >> 16), 0};
    }
    if (start >= static_cast<UINT>(l.height)) return 0;
    int scans = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(l.height) - start));
    // With no buffer, the header and colour table are already filled in and the return value tells
    // how many scans would be copied.
    if (!bits) return scans;
    EncodeDibRows(*b->surface, l, static_cast<uint8_t*>(bits), static_cast<int>(start), scans);
    (void)hdc;
    return scans;
}

int WINAPI SetDIBits(HDC, HBITMAP hbm, UINT start, UINT lines, const void* bits,
                     const BITMAPINFO* info, UINT usage) {
    Guard g(EngineLock());
    auto b = Lookup<Bitmap>(hbm);
    if (!b || !bits || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int decoded = 0;
    auto s = DecodeDib(info, bits, usage, SIZE_MAX, &decoded, static_cast<int>(start),
                       static_cast<int>(lines));
    if (!s) return 0;
    // The surface does not say which way the scans ran, so the header is parsed again for it. This
    // cannot fail, as DecodeDib has just accepted the same input.
    auto l = ParseDibHeader(info, usage, SIZE_MAX);
    // PushToDib below rewrites all of the section's bits from the surface. Without this pull,
    // anything the program had drawn directly in scans outside the band would be lost.
    if (b->dib) b->PullFromDib();
    for (int i = 0; i < decoded; ++i) {
        int scan = static_cast<int>(start) + i;
        int row = l->top_down ? scan : l->height - 1 - scan;
        // Pictures are lined up at their top left corner. A 20 row DIB set into a 10 row bitmap
        // keeps its top 10 rows, and the skipped ones still count in the return value.
        if (row >= b->Height()) continue;
        for (int x = 0; x < std::min(b->Width(), s->Width()); ++x) {
            uint32_t p = s->At(x, row);
            b->surface->Row(row)[x] = b->mono ? MonoOf(p) : p;
        }
    }
    if (b->dib) b->PushToDib();
    return decoded;
}

namespace {

int DibToDevice(HDC hdc, const RECT& dst_logical, const RECT& device, int xs, int ys, int ws,
                int hs, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop, UINT start,
                int lines) {
    auto dc = LookupDc(hdc);
    if (!dc) return 0;
    int decoded = 0;
    auto s = DecodeDib(info, bits, usage, SIZE_MAX, &decoded, static_cast<int>(start), lines);
    if (!s) return 0;
    auto l = ParseDibHeader(info, usage, SIZE_MAX);
    // Source y counts from the bottom of a bottom-up DIB.
    int top = l->top_down ? ys : l->height - ys - hs;
    // With a bottom-up DIB 100 rows high, ys 10 and hs 20 select surface rows 70 to 89.
    RECT src{xs, top, xs + ws, top + hs};
    // Recorded after decoding, so a DIB that is refused leaves no item behind.
    Record(*dc, BitmapItem(*dc, dst_logical, device, l->width, l->height, rop));
    // The decoded pixels are already colours, even at 1 bpp, so the source is not passed as
    // monochrome and the DC's text and background colours do not replace them.
    BlitDevice(*dc, device, *s, src, false, 0, rop);
    return decoded;
}

}  // namespace

int WINAPI SetDIBitsToDevice(HDC hdc, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT start,
                             UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || !bits || !info) return 0;
    POINT p = ToDevice(dc->st, {xd, yd});
    // Only the origin goes through the DC's mapping; w and h are device pixels, so the picture is
    // not scaled. The logical rectangle for the record is worked back from the device one.
    RECT device{p.x, p.y, p.x + static_cast<LONG>(w), p.y + static_cast<LONG>(h)};
    RECT logical = RectToLogical(dc->st, device);
    return DibToDevice(hdc, logical, device, xs, ys, static_cast<int>(w), static_cast<int>(h), bits,
                       info, usage, SRCCOPY, start, static_cast<int>(lines));
}

int WINAPI StretchDIBits(HDC hdc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
                         const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || !bits || !info) return 0;
    POINT a = ToDevice(dc->st, {xd, yd}), b = ToDevice(dc->st, {xd + wd, yd + hd});
    RECT logical{xd, yd, xd + wd, yd + hd};
    int lines = DibToDevice(hdc, logical, {a.x, a.y, b.x, b.y}, xs, ys, ws, hs, bits, info, usage,
                            rop, 0, -1);
    // Success is reported as the source height asked for, not the number of scans decoded.
    return lines ? hs : 0;
}

// ---- Resources ----------------------------------------------------------------------------
namespace winsim::gdi {

HBITMAP CreateBitmapFromPackedDib(std::span<const uint8_t> packed) {
    Guard g(EngineLock());
    // The header is copied out so an unaligned resource is read safely.
    if (packed.size() < sizeof(BITMAPINFOHEADER)) return nullptr;
    std::vector<uint8_t> copy(packed.begin(), packed.end());
    const auto* info = reinterpret_cast<const BITMAPINFO*>(copy.data());
    // Here the real size is passed, so a header or colour table that runs past the end of the
    // resource is refused. It also ensures header_bytes is within the size, so the subtraction
    // below cannot wrap.
    auto l = ParseDibHeader(info, DIB_RGB_COLORS, copy.size());
    if (!l) return nullptr;
    size_t need = l->stride * l->height;
    if (copy.size() - l->header_bytes < need) return nullptr;
    int decoded = 0;
    auto s = DecodeDib(info, copy.data() + l->header_bytes, DIB_RGB_COLORS,
                       copy.size() - l->header_bytes, &decoded);
    if (!s) return nullptr;
    // A 1 bpp DIB becomes a monochrome bitmap only if its table is exactly black and white. With
    // other colours it stays a colour bitmap, as a monochrome one would be drawn in the DC's
    // colours.
    bool mono = l->bpp == 1 && l->colors[0] == 0 && l->colors[1] == kWhitePixel;
    auto b = std::make_shared<Bitmap>();
    b->surface = std::move(s);
    b->mono = mono;
    b->bits_pixel = mono ? 1 : 32;
    return Insert(b);
}

HICON IconFromPixels(int size, std::span<const uint8_t> bgra, std::span<const uint8_t> mask, bool is_icon) {
    // CreateBitmap expects mask rows padded to 16 bits: a size of 20 needs 4 bytes a row.
    const size_t stride = static_cast<size_t>((size + 15) / 16 * 2);
    if (size <= 0 || bgra.size() < static_cast<size_t>(size) * size * 4 || mask.size() < stride * size)
        return nullptr;
    HBITMAP colour = CreateBitmap(size, size, 1, 32, bgra.data());
    HBITMAP and_mask = CreateBitmap(size, size, 1, 1, mask.data());
    // The hotspot stays at 0,0, which matters for cursors; for icons CreateIconIndirect uses the
    // centre.
    ICONINFO info{};
    info.fIcon = is_icon;
    info.hbmColor = colour;
    info.hbmMask = and_mask;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copied both pictures, so the temporary bitmaps are released whether or
    // not it succeeded.
    DeleteObject(colour);
    DeleteObject(and_mask);
    return icon;
}

HICON CreateIconFromResourceBits(std::span<const uint8_t> bits, bool is_icon, POINT hotspot) {
    Guard g(EngineLock());
    if (bits.size() < sizeof(BITMAPINFOHEADER)) return nullptr;
    std::vector<uint8_t> copy(bits.begin(), bits.end());
    auto* info = reinterpret_cast<BITMAPINFO*>(copy.data());
    // The stored height covers the image and the mask below it, so a 32x32 icon says 64. It is
    // halved in the copy before parsing, to make the layout describe the image alone.
    LONG full = info->bmiHeader.biHeight;
    if (full <= 0 || full % 2 != 0) return nullptr;
    info->bmiHeader.biHeight = full / 2;
    info->bmiHeader.biSizeImage = 0;
    auto l = ParseDibHeader(info, DIB_RGB_COLORS, copy.size());
    if (!l) return nullptr;
    // Mask rows in a resource are padded to 32 bits, unlike the 16 of CreateBitmap: a width of 48
    // takes 8 bytes. The mask follows straight after the image's rows.
    size_t mask_stride = ((static_cast<size_t>(l->width) + 31) / 32) * 4;
    size_t xor_bytes = l->stride * l->height, and_bytes = mask_stride * l->height;
    if (copy.size() - l->header_bytes < xor_bytes + and_bytes) return nullptr;
    auto color = DecodeDib(info, copy.data() + l->header_bytes, DIB_RGB_COLORS, xor_bytes, nullptr);
    // The mask's own header: a plain BITMAPINFOHEADER followed by its two colours, whatever
    // header size the image itself has.
    BITMAPINFOHEADER mh = info->bmiHeader;
    mh.biSize = sizeof(BITMAPINFOHEADER);
    mh.biBitCount = 1;
    mh.biClrUsed = 2;
    mh.biCompression = BI_RGB;
    // Laid out like a BITMAPINFO with two colours, since ParseDibHeader reads the table directly
    // behind the header. Bit 0 decodes to black and bit 1 to white.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } mask_info{mh, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    auto mask =
        DecodeDib(reinterpret_cast<const BITMAPINFO*>(&mask_info),
                  copy.data() + l->header_bytes + xor_bytes, DIB_RGB_COLORS, and_bytes, nullptr);
    if (!color || !mask) return nullptr;
    auto icon = std::make_shared<Icon>();
    // These two bitmaps are never inserted as objects. They have no handles of their own and live
    // as long as an icon refers to them.
    icon->color = std::make_shared<Bitmap>();
    icon->color->surface = std::move(color);
    icon->mask = std::make_shared<Bitmap>();
    icon->mask->surface = std::move(mask);
    icon->mask->mono = true;
    icon->mask->bits_pixel = 1;
    icon->is_icon = is_icon;
    icon->hotspot = is_icon ? POINT{l->width / 2, l->height / 2} : hotspot;
    icon->width = l->width;
    icon->height = l->height;
    return static_cast<HICON>(InsertObject(std::move(icon)));
}

void SetIconOrigin(HICON h, std::string module, std::string resource) {
    Guard g(EngineLock());
    if (auto icon = Lookup<Icon>(h)) {
        icon->module = std::move(module);
        icon->resource = std::move(resource);
    }
}

std::optional<IconOrigin> IconOriginOf(HICON h) {
    Guard g(EngineLock());
    auto icon = Lookup<Icon>(h);
    // An icon without a module and resource name, such as one built from bitmaps, has no origin to
    // report.
    if (!icon || (icon->module.empty() && icon->resource.empty())) return std::nullopt;
    return IconOrigin{icon->module, icon->resource, SIZE{icon->width, icon->height}};
}

}  // namespace winsim::gdi

// ---- Icons --------------------------------------------------------------------------------
namespace {

// Copies the pixels, so later drawing on the original does not reach the copy. The result is never
// a DIB section, and a section must be pulled before it is copied.
std::shared_ptr<Bitmap> CopyBitmap(const Bitmap& b) {
    auto c = std::make_shared<Bitmap>();
    c->surface = std::make_shared<Surface>(*b.surface);
    c->mono = b.mono;
    c->bits_pixel = b.mono ? 1 : 32;
    return c;
}

}  // namespace

HICON WINAPI CreateIconIndirect(PICONINFO ii) {
    Guard g(EngineLock());
    if (!ii) return nullptr;
    auto mask = Lookup<Bitmap>(ii->hbmMask);
    auto color = ii->hbmColor ? Lookup<Bitmap>(ii->hbmColor) : nullptr;
    if (!mask || (ii->hbmColor && !color)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (mask->dib) mask->PullFromDib();
    if (color && color->dib) color->PullFromDib();
    auto icon = std::make_shared<Icon>();
    icon->mask = CopyBitmap(*mask);
    icon->mask->mono = true;
    // A colour bitmap may be given as the mask, so its pixels are reduced to black and white to
    // match the mono flag.
    for (auto& p : icon->mask->surface->Pixels()) p = MonoOf(p);
    if (color) icon->color = CopyBitmap(*color);
    icon->is_icon = ii->fIcon != FALSE;
    icon->width = mask->Width();
    // Without a colour bitmap the mask holds two pictures, the AND rows above the XOR rows, so a
    // 32x64 mask makes a 32x32 icon. DrawIconEx reads the lower half in that case.
    icon->height = color ? mask->Height() : mask->Height() / 2;
    icon->hotspot = ii->fIcon
                        ? POINT{icon->width / 2, icon->height / 2}
                        : POINT{static_cast<LONG>(ii->xHotspot), static_cast<LONG>(ii->yHotspot)};
    return static_cast<HICON>(InsertObject(std::move(icon)));
}

BOOL WINAPI GetIconInfo(HICON h, PICONINFO ii) {
    Guard g(EngineLock());
    auto icon = Lookup<Icon>(h);
    if (!icon || !ii) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ii->fIcon = icon->is_icon;
    ii->xHotspot = static_cast<DWORD>(icon->hotspot.x);
    ii->yHotspot = static_cast<DWORD>(icon->hotspot.y);
    // Both are new bitmaps that belong to the caller, who has to delete them; drawing on them does
    // not change the icon.
    ii->hbmMask = Insert(CopyBitmap(*icon->mask));
    ii->hbmColor = icon->color ? Insert(CopyBitmap(*icon->color)) : nullptr;
    return TRUE;
}

BOOL WINAPI DestroyIcon(HICON h) {
    Guard g(EngineLock());
    // Looked up as an icon first, so the handle of another kind of object is not removed through
    // this call.
    if (!Lookup<Icon>(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return RemoveObject(h);
}

HICON WINAPI CopyIcon(HICON h) {
    Guard g(EngineLock());
    auto icon = Lookup<Icon>(h);
    if (!icon) return nullptr;
    // The copy shares the mask and colour bitmaps with the original, which stay alive until the
    // last icon using them is gone. The handle is cleared because the copy is inserted under one
    // of its own.
    auto copy = std::make_shared<Icon>(*icon);
    copy->handle = nullptr;
    return static_cast<HICON>(InsertObject(std::move(copy)));
}

BOOL WINAPI DrawIconEx(HDC hdc, int x, int y, HICON h, int cx, int cy, UINT, HBRUSH flicker,
                       UINT flags) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    auto icon = Lookup<Icon>(h);
    if (!dc || !icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? 32 : icon->width;
    if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? 32 : icon->height;
    POINT a = ToDevice(dc->st, {x, y}), b = ToDevice(dc->st, {x + cx, y + cy});
    RECT device{a.x, a.y, b.x, b.y};
    // The icon is recorded as one item, although it may be drawn below in two passes.
    DisplayItem item = BitmapItem(*dc, {x, y, x + cx, y + cy}, device, icon->width, icon->height, SRCCOPY);
    item.icon = true;
    item.icon_module = icon->module;
    item.icon_resource = icon->resource;
    Record(*dc, std::move(item));
    // The brush is painted straight onto the DC, and has to come before the mask pass, which
    // combines with what is already there.
    if (flicker) {
        RECT r{x, y, x + cx, y + cy};
        FillRect(hdc, &r, flicker);
    }
    // The icon's own monochrome rows draw black on white whatever the DC's colours are.
    const uint32_t black = 0, white = kWhitePixel;
    RECT and_rows{0, 0, icon->width, icon->height};
    // White mask pixels keep the destination and black ones clear it to 0. The image is then XORed
    // in: over a cleared pixel it appears as it is, and where the mask was white a black image
    // pixel leaves the background showing.
    if (flags & DI_MASK)
        BlitDevice(*dc, device, *icon->mask->surface, and_rows, true, 0, SRCAND, &black, &white);
    if (flags & DI_IMAGE) {
        // Without the mask pass there is no cleared area to XOR into, so the image simply
        // overwrites the whole rectangle.
        DWORD rop = (flags & DI_MASK) ? SRCINVERT : SRCCOPY;
        if (icon->color)
            BlitDevice(*dc, device, *icon->color->surface, and_rows, false, 0, rop);
        else
            BlitDevice(*dc, device, *icon->mask->surface,
                       {0, icon->height, icon->width, 2 * icon->height}, true, 0, rop, &black,
                       &white);
    }
    return TRUE;
}

BOOL WINAPI DrawIcon(HDC hdc, int x, int y, HICON h) {
    // Zero sizes together with DI_DEFAULTSIZE make this draw at 32x32, whatever size the icon has.
    return DrawIconEx(hdc, x, y, h, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}
