// Fonts through FreeType (the IPA Gothic fonts stand in for the Windows faces), metrics,
// text output and DrawText.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <unordered_map>

#include "core.h"
#include "winsim/internal/text.h"

namespace winsim::gdi {
namespace {

// ---- Faces --------------------------------------------------------------------------------
constexpr const char* kFixedFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr const char* kProportionalFile = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";

// The `fixed` flag is all that a known name decides: it picks one of the two font files, so names
// with the same flag are drawn with the same outlines.
struct FaceAlias {
    const char* name;  // UTF-8
    bool fixed;
};

// The faces Windows programs ask for, each drawn with the proportional or the fixed-pitch
// Gothic; the name is reported back as asked.
constexpr FaceAlias kFaces[] = {
    {"ＭＳ Ｐゴシック", false},
    {"MS PGothic", false},
    {"MS UI Gothic", false},
    {"MS Sans Serif", false},
    {"Microsoft Sans Serif", false},
    {"MS Shell Dlg", false},
    {"MS Shell Dlg 2", false},
    {"Arial", false},
    {"Tahoma", false},
    {"Helvetica", false},
    {"Times New Roman", false},
    {"ＭＳ Ｐ明朝", false},
    {"MS PMincho", false},
    {"ＭＳ ゴシック", true},
    {"MS Gothic", true},
    {"ＭＳ 明朝", true},
    {"MS Mincho", true},
    {"System", true},
    {"Courier", true},
    {"Courier New", true},
    {"Terminal", true},
    {"FixedSys", true},
    {"Lucida Console", true},
};

// Owns the FreeType handle and the font file bytes. FT_New_Memory_Face does not copy its input, so
// the bytes held here must stay in place, unchanged, as long as a face made from them is in use.
struct Library {
    FT_Library ft = nullptr;
    std::map<std::string, std::vector<uint8_t>> files;
    Library() { FT_Init_FreeType(&ft); }
    // Reads a font file on first request and answers later requests from memory. A failed read is
    // stored as an empty vector, so the disk is tried once per path and the result stays null from
    // then on. Returned pointers remain valid as the map grows, because std::map does not move its
    // elements.
    const std::vector<uint8_t>* File(const std::string& path) {
        auto it = files.find(path);
        if (it != files.end()) return it->second.empty() ? nullptr : &it->second;
        // Opening at the end lets tellg give the file size before the seek back to the start.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        std::vector<uint8_t> bytes;
        if (in) {
            bytes.resize(static_cast<size_t>(in.tellg()));
            in.seekg(0);
            in.read(reinterpret_cast<char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
            // A short read counts as a failure, so half a font never reaches FreeType.
            if (!in) bytes.clear();
        }
        auto& slot = files[path] = std::move(bytes);
        return slot.empty() ? nullptr : &slot;
    }
};

Library& Lib() {
    static Library* lib = new Library;  // FreeType stays up until the process ends
    return *lib;
}

// Counted in FontInstance::Get and read by GlyphCacheCounts, which takes no lock; hence the
// atomics. Relaxed order is enough because no other data is published through them.
std::atomic<uint64_t> g_glyph_hits{0}, g_glyph_misses{0};

// One rasterised character in device pixels. `left` runs from the pen to the first bitmap column,
// `top` runs upward from the baseline to the first row, and `alpha` holds width * rows coverage
// bytes with no padding between rows. A character without ink keeps its advance and has an empty
// bitmap.
struct Glyph {
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> alpha;
};

}  // namespace

// One font file at one pixel size, weight and slant, with the glyphs drawn from it so far. Realize
// creates it and shares it between all fonts that resolve to the same four values, so nothing
// specific to one LOGFONTA, such as underline or the requested name, may be stored here.
struct FontInstance {
    FT_Face face = nullptr;
    int ppem = 0;
    // Pixels added to the stroke weight and to each advance for a bold font; 0 otherwise.
    int bold_extra = 0;
    bool italic = false;
    bool fixed = false;
    // Font design units per em, the divisor for scaling metrics to pixels. Realize replaces the
    // default with the face's own value.
    int units = 2048;
    // Device pixels, with descent stored as a positive distance below the baseline.
    int ascent = 0, descent = 0, max_width = 0, ave_width = 0;
    // Distance in pixels downward from the baseline, so it is added to the baseline's y.
    int underline_pos = 0, underline_thickness = 1;
    // Elements of an unordered_map keep their address through a rehash, so a reference returned by
    // Get survives later insertions.
    std::unordered_map<char32_t, Glyph> glyphs;

    // Returns the cached glyph or rasterises it on the first request. A glyph that fails to load
    // or render is cached too, with no bitmap, so it is not tried again. Realize must have set the
    // size, `units` and `bold_extra` first, since the cached result depends on them.
    const Glyph& Get(char32_t cp) {
        auto it = glyphs.find(cp);
        if (it != glyphs.end()) {
            g_glyph_hits.fetch_add(1, std::memory_order_relaxed);
            return it->second;
        }
        g_glyph_misses.fetch_add(1, std::memory_order_relaxed);
        Glyph g;
        // Index 0 means the face lacks the character; the code carries on and takes the face's
        // missing-glyph shape and advance.
        FT_UInt index = FT_Get_Char_Index(face, cp);
        FT_Fixed adv = 0;
        // FT_LOAD_NO_SCALE gives the advance in design units, which is then rounded to pixels:
        // 1200 units of 2048 at 16 pixels give (19200 + 1024) / 2048 = 9, and a bold font adds its
        // extra. The italic shear has no effect on this value.
        if (FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &adv) == 0)
            g.advance = static_cast<int>((adv * ppem + units / 2) / units) + bold_extra;
        // Control characters take no room here, not even the bold extra. Tab widths depend on the
        // position in the line and come from Layout::Advance.
        if (cp == U'\t' || cp == U'\r' || cp == U'\n') g.advance = 0;
        // Embedded bitmaps are refused because the bold and italic effects work on outlines. The
        // shear set by Realize is applied during this load.
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            // The strength is in 1/64 pixel, hence the factor 64. It has to come before rendering,
            // which replaces the outline with a bitmap.
            if (bold_extra) FT_Outline_Embolden(&face->glyph->outline, bold_extra * 64);
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bm = face->glyph->bitmap;
                g.left = face->glyph->bitmap_left;
                g.top = face->glyph->bitmap_top;
                g.width = static_cast<int>(bm.width);
                g.rows = static_cast<int>(bm.rows);
                // FreeType's rows may be padded to `pitch` bytes, so they are copied one at a time
                // into a packed buffer that DrawChars can index with the width alone.
                g.alpha.resize(static_cast<size_t>(g.width) * g.rows);
                for (int y = 0; y < g.rows; ++y)
                    std::memcpy(g.alpha.data() + y * g.width, bm.buffer + y * bm.pitch, g.width);
            }
        }
        return glyphs.emplace(cp, std::move(g)).first->second;
    }
};

namespace {

// The name's bytes are read as code page 932 for a Shift-JIS font whatever the system code page
// is, which lets Japanese names match the UTF-8 table. strnlen covers a name that fills the field
// without a terminator.
std::string FaceUtf8(const LOGFONTA& lf) {
    std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    unsigned cp = lf.lfCharSet == SHIFTJIS_CHARSET ? 932 : AnsiCodePage();
    return Utf16ToUtf8(ToUtf16(face, cp));
}

// Compares without regard to case and returns null for a name the table lacks; callers then fall
// back on pitch and family.
const FaceAlias* FindFace(const std::string& utf8) {
    for (const FaceAlias& f : kFaces)
        if (EqualNoCaseAnsi(f.name, utf8, 1252)) return &f;
    return nullptr;
}

// A known name outranks the pitch and family bits: "Arial" asked for with FIXED_PITCH is still
// proportional. For unknown names the low two bits are the pitch and the high four the family.
bool WantsFixed(const LOGFONTA& lf) {
    const FaceAlias* alias = FindFace(FaceUtf8(lf));
    if (alias) return alias->fixed;
    return (lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
}

}  // namespace

// The face name GetTextFaceA reports: the name asked for when the system has it, else the
// face the font falls back to.
std::string ReportedFace(const LOGFONTA& lf);
// A known name is returned byte for byte, without conversion. For an unknown one the fallback
// follows WantsFixed and the system code page: a fixed-pitch request reports "ＭＳ ゴシック" under 932
// and "Courier New" elsewhere.
std::string ReportedFace(const LOGFONTA& lf) {
    std::string utf8 = FaceUtf8(lf);
    if (FindFace(utf8)) return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    bool japanese = AnsiCodePage() == 932;
    const char* name = WantsFixed(lf) ? (japanese ? "ＭＳ ゴシック" : "Courier New")
                                      : (japanese ? "ＭＳ Ｐゴシック" : "Arial");
    return Utf16ToAnsi(Utf8ToUtf16(name));
}

// Turns a logical font into a cached instance for the DC's mapping and resolution. The cache owns
// the result and drops nothing, so the pointer may be kept; null means that the file or face could
// not be opened. The static maps have no lock of their own, so callers hold the engine lock.
FontInstance* Realize(const LOGFONTA& lf, const DcState& st, int dpi_y);
FontInstance* Realize(const LOGFONTA& lf, const DcState& st, int dpi_y) {
    Library& lib = Lib();
    const bool fixed = WantsFixed(lf);
    const std::string path = fixed ? kFixedFile : kProportionalFile;
    const std::vector<uint8_t>* file = lib.File(path);
    if (!file || !lib.ft) return nullptr;
    // Character height in device pixels; a positive height is the cell (ascent + descent).
    static std::map<std::string, std::pair<int, int>>
        units_cache;  // path -> (units, win ascent+descent)
    // A first value of 0 marks a path not measured yet. If the probe face cannot be opened it
    // stays 0, and the next call tries again.
    auto& cached = units_cache[path];
    if (cached.first == 0) {
        FT_Face probe;
        if (FT_New_Memory_Face(lib.ft, file->data(), static_cast<FT_Long>(file->size()), 0, &probe))
            return nullptr;
        // The table belongs to the probe face and must be read before FT_Done_Face. Without it the
        // cell comes from ascender minus descender, a sum in effect, because FreeType's descender
        // is normally negative.
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(probe, FT_SFNT_OS2));
        cached = {probe->units_per_EM,
                  os2 ? os2->usWinAscent + os2->usWinDescent : probe->ascender - probe->descender};
        FT_Done_Face(probe);
    }
    // Pixels per em. A negative height gives it directly, a positive one is the whole cell and is
    // scaled down, and zero means 12 pixels at 96 dpi, which becomes (7200 + 48) / 96 = 75 at 600
    // dpi.
    int ppem;
    if (lf.lfHeight < 0)
        ppem = LengthToDeviceY(st, -lf.lfHeight);
    else if (lf.lfHeight > 0) {
        int cell = LengthToDeviceY(st, lf.lfHeight);
        // Scales by em over cell. With 1000 units per em and a cell of 1200 units, a height of 24
        // gives (24000 + 600) / 1200 = 20 pixels per em.
        ppem = (cell * cached.first + cached.second / 2) / cached.second;
    } else
        ppem = (12 * dpi_y + 48) / 96;
    // A height that maps to less than one pixel still needs a valid size, and the upper bound
    // limits how large the glyph bitmaps can get.
    ppem = std::clamp(ppem, 1, 2000);
    // There are no separate bold files, so weights from FW_SEMIBOLD up are thickened artificially
    // and anything lighter is drawn as regular.
    const bool bold = lf.lfWeight >= FW_SEMIBOLD;
    const bool italic = lf.lfItalic != 0;
    static std::map<std::tuple<std::string, int, bool, bool>, std::unique_ptr<FontInstance>>
        instances;
    // The key holds the file path rather than the face name, so "Arial" and "Tahoma" at one size
    // share an instance and its glyphs. Underline and strikeout are missing on purpose from the
    // key, as DrawChars adds them from the LOGFONTA.
    auto& slot = instances[{path, ppem, bold, italic}];
    if (slot) return slot.get();
    auto inst = std::make_unique<FontInstance>();
    // On failure the slot stays null, so a later call tries again instead of finding a half-built
    // instance.
    if (FT_New_Memory_Face(lib.ft, file->data(), static_cast<FT_Long>(file->size()), 0,
                           &inst->face))
        return nullptr;
    FT_Face face = inst->face;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    if (italic) {
        // The matrix is in 16.16 fixed point: 0x366A / 0x10000 is about 0.21, so a point 10 pixels
        // above the baseline moves about 2 pixels to the right. It stays set on the face and acts
        // on each later FT_Load_Glyph.
        FT_Matrix shear{0x10000, 0x366A, 0, 0x10000};
        FT_Set_Transform(face, &shear, nullptr);
    }
    inst->ppem = ppem;
    inst->units = face->units_per_EM;
    inst->fixed = fixed;
    inst->italic = italic;
    // Grows with the size but is at least one pixel: 12 pixels per em give 28 / 32 = 0, raised to
    // 1, and 48 give 64 / 32 = 2.
    inst->bold_extra = bold ? std::max(1, (ppem + 16) / 32) : 0;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // usWinDescent is already a positive distance, while FreeType's descender points down as a
    // negative number and has its sign turned.
    int asc = os2 ? os2->usWinAscent : face->ascender,
        desc = os2 ? os2->usWinDescent : -face->descender;
    auto scale = [&](long v) {
        return static_cast<int>((v * ppem + inst->units / 2) / inst->units);
    };
    inst->ascent = scale(asc);
    inst->descent = scale(desc);
    inst->max_width = scale(face->max_advance_width) + inst->bold_extra;
    // FreeType gives the underline position as negative below the baseline. The minimum of 1 keeps
    // the line off the baseline row, and the minimum thickness keeps it visible at small sizes.
    inst->underline_pos = std::max(1, scale(-face->underline_position));
    inst->underline_thickness = std::max(1, scale(face->underline_thickness));
    // Get uses `ppem`, `units` and `bold_extra`, so this has to follow their assignment. DrawText
    // measures tabs and margins in multiples of this width.
    inst->ave_width = inst->Get(U'x').advance;
    slot = std::move(inst);
    return slot.get();
}

// ---- Text as characters -------------------------------------------------------------------
struct TextChar {
    char32_t cp;
    int bytes;
    bool wide;
};

// Finds the byte length of each character, decodes the whole string and pairs the two lists by
// index. The lengths add up to the size of the input, which callers rely on when they walk arrays
// with one entry per byte.
std::vector<TextChar> SplitAnsi(std::string_view s, unsigned cp);
std::vector<TextChar> SplitAnsi(std::string_view s, unsigned cp) {
    std::vector<TextChar> out;
    std::vector<int> lengths;
    for (size_t i = 0; i < s.size();) {
        // A lead byte at the very end has no partner and counts as a single byte, so the length
        // cannot run past the string.
        int n =
            (cp == 932 && IsLeadByteOf(cp, static_cast<unsigned char>(s[i])) && i + 1 < s.size())
                ? 2
                : 1;
        if (cp == 65001) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // A sequence cut off by the end of the string is shortened to the bytes that are left.
            n = static_cast<int>(std::min<size_t>(n, s.size() - i));
        }
        lengths.push_back(n);
        i += n;
    }
    std::u16string u = ToUtf16(s, cp);
    std::vector<char32_t> cps;
    for (size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. A high surrogate at the end is kept as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        cps.push_back(c);
    }
    // Pairing by index only works when both lists have the same length. The fallback yields
    // exactly one character per byte group, with '?' where the conversion gives nothing.
    if (cps.size() != lengths.size()) {  // convert one by one when the counts disagree
        cps.clear();
        size_t at = 0;
        for (int n : lengths) {
            std::u16string one = ToUtf16(s.substr(at, n), cp);
            cps.push_back(one.empty() ? U'?' : one[0]);
            at += n;
        }
    }
    // Half-width katakana take one byte in code page 932 but lie above U+3000, so they count as
    // wide as well.
    for (size_t i = 0; i < cps.size(); ++i)
        out.push_back({cps[i], lengths[i], lengths[i] > 1 || cps[i] >= 0x3000});
    return out;
}

// The same choice as in FaceUtf8, applied to the text instead of the face name.
unsigned FontCodePage(const LOGFONTA& lf) {
    return lf.lfCharSet == SHIFTJIS_CHARSET ? 932 : AnsiCodePage();
}

std::string Utf8Of(const std::vector<TextChar>& chars) {
    std::u16string u;
    for (const TextChar& c : chars) {
        // Reverses the joining in SplitAnsi: 0x1F600 becomes D83D DE00 again.
        if (c.cp >= 0x10000) {
            u.push_back(static_cast<char16_t>(0xD800 + ((c.cp - 0x10000) >> 10)));
            u.push_back(static_cast<char16_t>(0xDC00 + ((c.cp - 0x10000) & 0x3FF)));
        } else
            u.push_back(static_cast<char16_t>(c.cp));
    }
    return Utf16ToUtf8(u);
}

namespace {

// The resolution of the device for printer and information contexts and for any DC with a
// printable width; 96 for the rest. Realize uses it only for a font height of zero.
int DcDpiY(const Dc& dc) {
    bool printer =
        dc.kind == DcKind::Printer || dc.kind == DcKind::Info || dc.caps.printable_width > 0;
    return printer ? dc.caps.dpi_y : 96;
}

// Looks the font up anew on each call because the pixel size depends on the current mapping; after
// the first time this is just a cache lookup. The DC must have a font selected.
FontInstance* FontOf(Dc& dc) {
    return Realize(dc.st.font->lf, dc.st, DcDpiY(dc));
}

// Draws characters with their device advances from (x, baseline); clip in device units.
void DrawChars(Canvas& canvas, FontInstance& font, const std::vector<TextChar>& chars,
               const std::vector<int>& adv, int x, int baseline, uint32_t color,
               const LOGFONTA& lf) {
    int start = x;
    for (size_t i = 0; i < chars.size(); ++i) {
        // `top` counts upward, so row 0 lands at baseline - top: with a baseline of 20 and a top
        // of 12 the first row is 8.
        const Glyph& g = font.Get(chars[i].cp);
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.width; ++c) {
                int a = g.alpha[static_cast<size_t>(r) * g.width + c];
                if (a) canvas.Blend(x + g.left + c, baseline - g.top + r, color, a);
            }
        // The pen moves by the caller's advance, not the glyph's own, which is how explicit
        // spacing and tabs take effect. `adv` needs an entry for each character.
        x += adv[i];
    }
    // Runs after the loop, when `x` is the end of the text, so the bar is unbroken and also covers
    // extra spacing between characters.
    auto bar = [&](int y, int thickness) {
        for (int yy = y; yy < y + thickness; ++yy)
            for (int xx = start; xx < x; ++xx) canvas.Plot(xx, yy, color, R2_COPYPEN);
    };
    if (lf.lfUnderline) bar(baseline + font.underline_pos, font.underline_thickness);
    // The line sits a third of the ascent above the baseline: 6 pixels for an ascent of 18.
    if (lf.lfStrikeOut) bar(baseline - font.ascent / 3, font.underline_thickness);
}

// Adds a display item describing the text when the DC is recording. The positions are the
// reference point before alignment, while `cell` is the aligned box the text really covers.
void RecordText(Dc& dc, const std::vector<TextChar>& chars, POINT logical_ref, POINT device_ref,
                RECT cell, FontInstance& font, int width) {
    if (!dc.Recording() || chars.empty()) return;
    DisplayItem item;
    item.kind = DisplayItem::Kind::Text;
    item.text = Utf8Of(chars);
    // ReportedFace answers in the ANSI code page, so the name is converted on to UTF-8 like the
    // text.
    item.face = Utf16ToUtf8(AnsiToUtf16(ReportedFace(dc.st.font->lf)));
    const LOGFONTA& lf = dc.st.font->lf;
    // Both sizes are kept: the height as requested in logical units, and the pixels per em it came
    // to on this device.
    item.font_height = lf.lfHeight;
    item.font_pixels = font.ppem;
    item.weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    item.italic = lf.lfItalic != 0;
    item.underline = lf.lfUnderline != 0;
    item.align = dc.st.text_align;
    item.color = dc.st.text_color;
    item.device_pos = device_ref;
    item.logical_pos = logical_ref;
    item.device = cell;
    item.logical = RectToLogical(dc.st, cell);
    item.device_extent = {width, font.ascent + font.descent};
    Record(dc, std::move(item));
}

// Natural advances in device pixels, one per character. Measuring also rasterises the glyphs, so
// drawing afterwards finds them in the cache.
std::vector<int> Advances(FontInstance& font, const std::vector<TextChar>& chars) {
    std::vector<int> adv;
    for (const TextChar& c : chars) adv.push_back(font.Get(c.cp).advance);
    return adv;
}

int Sum(const std::vector<int>& v) {
    int s = 0;
    for (int x : v) s += x;
    return s;
}

// Text output in device units: the reference point, alignment and the background.
void OutputDevice(Dc& dc, FontInstance& font, const std::vector<TextChar>& chars,
                  const std::vector<int>& adv, POINT logical_ref, POINT ref, UINT align,
                  bool opaque_cell, const RECT* clip, const RECT* opaque_rect) {
    int width = Sum(adv);
    int x = ref.x;
    // TA_CENTER contains the TA_RIGHT bit, so the whole value is compared first; otherwise centred
    // text would be taken for right-aligned. TA_BASELINE and TA_BOTTOM overlap in the same way
    // below.
    if ((align & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if (align & TA_RIGHT)
        x -= width;
    int baseline = ref.y + font.ascent;
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = ref.y;
    else if (align & TA_BOTTOM)
        baseline = ref.y - font.descent;
    RECT cell{x, baseline - font.ascent, x + width, baseline + font.descent};
    // Recording comes before the canvas check, so the text is recorded even when there is no
    // surface to draw on.
    RecordText(dc, chars, logical_ref, ref, cell, font, width);
    Canvas canvas(dc);
    if (!canvas.Ok()) return;
    Brush bk;
    bk.color = dc.st.bk_color;
    // The order matters: the rectangle is filled before clipping is set, the text cell after it so
    // that it stays inside the clip, and the glyphs last so that no background covers them.
    if (opaque_rect) canvas.FillRect(*opaque_rect, &bk);
    if (clip) canvas.Restrict(*clip);
    if (opaque_cell) canvas.FillRect(cell, &bk);
    DrawChars(canvas, font, chars, adv, x, baseline, PixelFromColor(dc.st.text_color),
              dc.st.font->lf);
}

}  // namespace

// Needs no engine lock. The two counters are loaded one after the other, so while another thread
// is drawing they may belong to slightly different moments.
GlyphCacheStats GlyphCacheCounts() {
    return {g_glyph_hits.load(std::memory_order_relaxed),
            g_glyph_misses.load(std::memory_order_relaxed)};
}

}  // namespace winsim::gdi

using namespace winsim::gdi;

// Stores a copy of the description and opens no font file. The instance is chosen when the font is
// used, because its size depends on the DC's mapping and resolution.
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto font = std::make_shared<Font>();
    font->lf = *lf;
    // Guarantees a terminator even if the caller filled the whole field.
    font->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(InsertObject(std::move(font)));
}

HFONT WINAPI CreateFontA(int h, int w, int esc, int orient, int weight, DWORD italic,
                         DWORD underline, DWORD strike, DWORD charset, DWORD out_precision,
                         DWORD clip_precision, DWORD quality, DWORD pitch, LPCSTR face) {
    // Zeroed first, so copying at most LF_FACESIZE - 1 bytes below leaves the name terminated, and
    // a null `face` leaves it empty.
    LOGFONTA lf{};
    lf.lfHeight = h;
    lf.lfWidth = w;
    lf.lfEscapement = esc;
    lf.lfOrientation = orient;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strike);
    lf.lfCharSet = static_cast<BYTE>(charset);
    lf.lfOutPrecision = static_cast<BYTE>(out_precision);
    lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitch);
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

// Takes the instance's metrics in device pixels and converts each to logical units for the current
// mapping. Fails when the DC is unknown, `tm` is null or the font cannot be realised.
BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA tm) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || !tm) return FALSE;
    FontInstance* f = FontOf(*dc);
    if (!f) return FALSE;
    const LOGFONTA& lf = dc->st.font->lf;
    const DcState& st = dc->st;
    *tm = {};
    tm->tmAscent = LengthToLogicalY(st, f->ascent);
    tm->tmDescent = LengthToLogicalY(st, f->descent);
    tm->tmHeight = LengthToLogicalY(st, f->ascent + f->descent);
    // The part of the cell beyond the em: a cell of 19 pixels at 16 pixels per em leaves 3. It is
    // held at 0 for faces whose cell is smaller than the em.
    tm->tmInternalLeading = LengthToLogicalY(st, std::max(0, f->ascent + f->descent - f->ppem));
    tm->tmExternalLeading = 0;
    tm->tmAveCharWidth = LengthToLogicalX(st, f->ave_width);
    tm->tmMaxCharWidth = LengthToLogicalX(st, f->max_width);
    tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm->tmOverhang = 0;
    tm->tmDigitizedAspectX = DcDpiY(*dc);
    tm->tmDigitizedAspectY = DcDpiY(*dc);
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = lf.lfItalic ? 1 : 0;
    tm->tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm->tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    // TMPF_FIXED_PITCH works against its name: when set it means variable pitch, so it is left out
    // for fixed fonts. The family asked for is reported back; without one it follows the font file
    // used.
    tm->tmPitchAndFamily =
        static_cast<BYTE>((f->fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                          ((lf.lfPitchAndFamily & 0xF0) ? (lf.lfPitchAndFamily & 0xF0)
                                                        : (f->fixed ? FF_MODERN : FF_SWISS)));
    BYTE charset = lf.lfCharSet;
    // DEFAULT_CHARSET is only a request, so the caller gets the actual set that goes with the
    // system code page.
    if (charset == DEFAULT_CHARSET)
        charset = winsim::AnsiCodePage() == 932 ? SHIFTJIS_CHARSET : ANSI_CHARSET;
    tm->tmCharSet = charset;
    return TRUE;
}

namespace {

// Shared by the text extent functions. A negative `max_extent` means no limit, and `fit` and `dx`
// may be null. `size` covers the whole string even when only part of it fits.
bool Measure(HDC hdc, LPCSTR s, int c, int max_extent, LPINT fit, LPINT dx, LPSIZE size) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || (!s && c > 0) || c < 0 || !size) return false;
    FontInstance* f = FontOf(*dc);
    if (!f) return false;
    auto chars = SplitAnsi(std::string_view(s ? s : "", static_cast<size_t>(c)),
                           FontCodePage(dc->st.font->lf));
    int x = 0, fitted = 0, byte = 0;
    bool stopped = false;
    for (const TextChar& ch : chars) {
        x += f->Get(ch.cp).advance;
        // The running total is converted rather than each advance, so rounding errors do not pile
        // up along the string.
        int logical = LengthToLogicalX(dc->st, x);
        // Counting ends for good at the first character that does not fit. With characters 8 units
        // wide and a limit of 20, the extents 8 and 16 fit and 24 does not, so two are counted.
        // Entries of `dx` beyond that point are left untouched.
        if (!stopped && (max_extent < 0 || logical <= max_extent)) {
            fitted += ch.bytes;
            // Both bytes of a double-byte character receive the extent of the whole character.
            for (int k = 0; k < ch.bytes && dx; ++k) dx[byte + k] = logical;
        } else
            stopped = true;
        byte += ch.bytes;
    }
    if (fit) *fit = fitted;
    size->cx = LengthToLogicalX(dc->st, x);
    size->cy = LengthToLogicalY(dc->st, f->ascent + f->descent);
    return true;
}

}  // namespace

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR s, int c, LPSIZE size) {
    return Measure(hdc, s, c, -1, nullptr, nullptr, size);
}
BOOL WINAPI GetTextExtentPointA(HDC hdc, LPCSTR s, int c, LPSIZE size) {
    return Measure(hdc, s, c, -1, nullptr, nullptr, size);
}
BOOL WINAPI GetTextExtentExPointA(HDC hdc, LPCSTR s, int c, int max_extent, LPINT fit, LPINT dx,
                                  LPSIZE size) {
    // Without `fit` the limit is ignored, and `dx` is filled for the whole string.
    return Measure(hdc, s, c, fit ? max_extent : -1, fit, dx, size);
}

// With a null `name` the result is the buffer size needed, terminator included. Otherwise it is
// the number of bytes copied without the terminator: a buffer of 6 takes "Couri" from "Courier
// New" and returns 5.
int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR name) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return 0;
    std::string face = ReportedFace(dc->st.font->lf);
    if (!name) return static_cast<int>(face.size() + 1);
    if (c <= 0) return 0;
    size_t n = std::min(face.size(), static_cast<size_t>(c - 1));
    std::memcpy(name, face.data(), n);
    name[n] = 0;
    return static_cast<int>(n);
}

BOOL WINAPI GetCharWidthA(HDC hdc, UINT first, UINT last, LPINT out) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    // The bound on `last` matches the two bytes a code can have, and also keeps `ch` from wrapping
    // round in the loop. `out` needs last - first + 1 entries.
    if (!dc || !out || last < first || last > 0xFFFF) return FALSE;
    FontInstance* f = FontOf(*dc);
    if (!f) return FALSE;
    unsigned cp = FontCodePage(dc->st.font->lf);
    for (UINT ch = first; ch <= last; ++ch) {
        std::string one;
        // Codes above 0xFF are a lead byte followed by a trail byte: 0x82A0 becomes 82 A0, one
        // character in code page 932.
        if (ch > 0xFF)
            one = {static_cast<char>(ch >> 8), static_cast<char>(ch & 0xFF)};
        else
            one = std::string(1, static_cast<char>(ch));
        auto chars = SplitAnsi(one, cp);
        out[ch - first] = chars.empty() ? 0 : LengthToLogicalX(dc->st, f->Get(chars[0].cp).advance);
    }
    return TRUE;
}

// Draws a string with optional spacing, clipping and background rectangle. Positions and the
// rectangle are converted to device units first, and OutputDevice does the rest.
BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR s, UINT c,
                        const INT* dx) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || (!s && c > 0)) return FALSE;
    FontInstance* f = FontOf(*dc);
    if (!f) return FALSE;
    const bool update_cp = dc->st.text_align & TA_UPDATECP;
    // With TA_UPDATECP the current position replaces `x` and `y`, which are then ignored.
    POINT ref_logical = update_cp ? dc->st.pos : POINT{x, y};
    POINT ref = ToDevice(dc->st, ref_logical);
    auto chars = SplitAnsi(std::string_view(s ? s : "", c), FontCodePage(dc->st.font->lf));
    std::vector<int> adv;
    if (dx) {  // one distance per byte; a double-byte character takes both of its bytes'
        size_t byte = 0;
        for (const TextChar& ch : chars) {
            int sum = 0;
            // `dx` must hold one entry for each of the `c` bytes. The sum is converted once per
            // character, so a pair such as 5 and 6 is scaled as 11.
            for (int k = 0; k < ch.bytes; ++k) sum += dx[byte + k];
            byte += ch.bytes;
            adv.push_back(LengthToDeviceX(dc->st, sum));
        }
    } else
        adv = Advances(*f, chars);
    RECT device_rect{};
    if (rect) device_rect = RectToDevice(dc->st, *rect);
    const RECT* clip = rect && (options & ETO_CLIPPED) ? &device_rect : nullptr;
    const RECT* opaque = rect && (options & ETO_OPAQUE) ? &device_rect : nullptr;
    // A filled rectangle takes the place of the cell background, so the two are not both painted.
    bool opaque_cell = dc->st.bk_mode == OPAQUE && !opaque;
    // An empty string with ETO_OPAQUE still fills the rectangle, which lets callers use this
    // function as a plain fill.
    if (!chars.empty() || opaque)
        OutputDevice(*dc, *f, chars, adv, ref_logical, ref, dc->st.text_align,
                     opaque_cell && !chars.empty(), clip, opaque);
    // Moves the current position by the drawn width so that the next call continues there: forward
    // for left-aligned text, backward for right-aligned, and not at all for centred.
    if (update_cp) {
        int width = LengthToLogicalX(dc->st, Sum(adv));
        bool right = (dc->st.text_align & TA_CENTER) == TA_RIGHT;
        if ((dc->st.text_align & TA_CENTER) != TA_CENTER) dc->st.pos.x += right ? -width : width;
    }
    return TRUE;
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR s, int c) {
    // Has to be refused before the cast, which would turn a negative count into a huge length.
    if (c < 0) return FALSE;
    return ExtTextOutA(hdc, x, y, 0, nullptr, s, static_cast<UINT>(c), nullptr);
}

// ---- DrawText -----------------------------------------------------------------------------
namespace {

// One laid-out line without its line end. `underline` is an index into `chars`, or -1 if the line
// has no marked character.
struct Line {
    std::vector<TextChar> chars;
    int underline = -1;  // the '&' prefixed character
};

// Characters a line of Japanese text does not start with, and those it does not end with.
bool NoLineStart(char32_t c) {
    static const char32_t list[] =
        U"、。，．・：；？！゛゜ヽヾゝゞ々ー）］｝」』】〕〉》’”ぁぃぅぇぉっゃゅょァィゥェォッャュ"
        U"ョ,.)]}!?:;";
    return std::char_traits<char32_t>::find(list, std::char_traits<char32_t>::length(list), c) !=
           nullptr;
}
bool NoLineEnd(char32_t c) {
    static const char32_t list[] = U"（［｛「『【〔〈《‘“([{";
    return std::char_traits<char32_t>::find(list, std::char_traits<char32_t>::length(list), c) !=
           nullptr;
}

// Says whether a line may end between t[i - 1] and t[i]. Spaces allow it on either side, two Latin
// letters do not, and next to a wide character it is allowed unless the punctuation lists forbid
// it: yes between あ and い, no before 。.
bool CanBreakBefore(const std::vector<TextChar>& t, size_t i) {
    if (i == 0 || i >= t.size()) return false;
    if (t[i - 1].cp == U' ' || t[i].cp == U' ' || t[i - 1].cp == U'\t') return true;
    if (!(t[i - 1].wide || t[i].wide)) return false;
    return !NoLineStart(t[i].cp) && !NoLineEnd(t[i - 1].cp);
}

// Measures characters for one DrawText call. `tab` is the distance between tab stops in device
// pixels, and `font` is borrowed.
struct Layout {
    FontInstance& font;
    UINT format;
    int tab;

    int Advance(const TextChar& c, int x) const {
        // Moves on to the next stop, counted from the start of the line: with stops every 64
        // pixels and x at 70 the tab is 64 - 6 = 58 wide. Checking `tab` first avoids a division
        // by zero.
        if (c.cp == U'\t') return (format & DT_EXPANDTABS) && tab > 0 ? tab - x % tab : 0;
        return font.Get(c.cp).advance;
    }
    // Must be given a line from its beginning, since the width of a tab depends on everything
    // before it.
    std::vector<int> Advances(const std::vector<TextChar>& chars) const {
        std::vector<int> adv;
        int x = 0;
        for (const TextChar& c : chars) {
            adv.push_back(Advance(c, x));
            x += adv.back();
        }
        return adv;
    }
    int Width(const std::vector<TextChar>& chars) const { return Sum(Advances(chars)); }
};

// Splits text into paragraphs at line ends and, with DT_WORDBREAK, wraps each to `max_width`
// device pixels. Empty paragraphs yield empty lines, so "a\n" gives two. `underline` is an index
// into the whole text, or -1.
std::vector<Line> BreakLines(const Layout& layout, const std::vector<TextChar>& text, int underline,
                             int max_width) {
    std::vector<Line> lines;
    // Makes a line from the range [b, e). Trailing spaces are dropped so that they do not shift
    // centred or right-aligned text, and the marked index is made relative to the line: 7 in a
    // line starting at 5 becomes 2.
    auto take = [&](size_t b, size_t e) {
        Line line;
        line.chars.assign(text.begin() + static_cast<long>(b), text.begin() + static_cast<long>(e));
        while (!line.chars.empty() && line.chars.back().cp == U' ') line.chars.pop_back();
        if (underline >= static_cast<int>(b) && underline < static_cast<int>(e))
            line.underline = underline - static_cast<int>(b);
        lines.push_back(std::move(line));
    };
    const bool single = layout.format & DT_SINGLELINE;
    // DT_SINGLELINE wins over DT_WORDBREAK, and line ends then stay in the line as characters of
    // zero width.
    const bool wrap = (layout.format & DT_WORDBREAK) && !single;
    size_t para = 0;
    while (para <= text.size()) {
        size_t end = para;
        if (!single)
            while (end < text.size() && text[end].cp != U'\n' && text[end].cp != U'\r') ++end;
        else
            end = text.size();
        size_t pos = para;
        if (!wrap) take(pos, end);
        while (wrap) {
            int x = 0;
            size_t i = pos, last_break = pos;
            while (i < end) {
                int w = layout.Advance(text[i], x);
                // The test on `i > pos` puts at least one character on each line, so the loop
                // always advances. A space may hang over the edge because `take` trims it anyway.
                if (x + w > max_width && i > pos && text[i].cp != U' ') break;
                x += w;
                ++i;
                // Remembers the latest permitted break. For "ab cd" with 8-pixel characters and a
                // width of 30, the `c` would end at 32, so the line stops at the break after the
                // space and becomes "ab".
                if (i < end && CanBreakBefore(text, i)) last_break = i;
            }
            size_t stop = i;
            if (i < end) {
                if (last_break > pos)
                    stop = last_break;
                else  // a word wider than the line stays whole
                    while (stop < end && !CanBreakBefore(text, stop)) ++stop;
            }
            take(pos, stop);
            // Spaces at the break belong to neither line: `take` trims them from the end of this
            // one and the next starts after them.
            pos = stop;
            while (pos < end && text[pos].cp == U' ') ++pos;
            if (pos >= end) break;
        }
        if (end >= text.size()) break;
        // "\r\n" is one line end.
        para = end + 1;
        if (text[end].cp == U'\r' && para < text.size() && text[para].cp == U'\n') ++para;
    }
    return lines;
}

// Removes characters from the end until the rest and three dots fit. With 8-pixel characters,
// 4-pixel dots and a width of 60, six characters remain, as 48 + 12 = 60. If not even the dots
// fit, they are left alone on the line.
void Ellipsize(const Layout& layout, Line& line, int max_width) {
    if (layout.Width(line.chars) <= max_width) return;
    std::vector<TextChar> dots(3, TextChar{U'.', 1, false});
    int dots_width = layout.Width(dots);
    while (!line.chars.empty() && layout.Width(line.chars) + dots_width > max_width)
        line.chars.pop_back();
    // If the marked character was cut off, its underline goes too and does not end up under a dot.
    if (line.underline >= static_cast<int>(line.chars.size())) line.underline = -1;
    line.chars.insert(line.chars.end(), dots.begin(), dots.end());
}

// What DrawTextExA's parameters add: the tab length and margins in average character widths.
struct TextOptions {
    int tab_chars = 8;
    int left_margin = 0;
    int right_margin = 0;
};

// Does the work for both DrawText functions: strips prefixes, breaks lines, then either measures
// into `rc` or draws. Layout runs in device pixels, and the result is a height in logical units,
// or 0 on failure or empty text. A negative `count` means the text ends at its terminator.
int DrawTextWith(HDC hdc, LPCSTR text, int count, LPRECT rc, UINT format, const TextOptions& options,
                 UINT* processed) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || !rc || (!text && count != 0)) return 0;
    FontInstance* f = FontOf(*dc);
    if (!f) return 0;
    std::string_view raw =
        text ? (count < 0 ? std::string_view(text) : std::string_view(text, count))
             : std::string_view();
    unsigned cp = FontCodePage(dc->st.font->lf);
    // '&' marks the next character as the prefix ("&&" is one '&').
    std::string plain;
    // A byte offset into `plain`, where the markers are already gone: "&&A&B" becomes "&AB" with
    // offset 2. If there are several markers, the last one counts.
    int underline_byte = -1;
    for (size_t i = 0; i < raw.size(); ++i) {
        char ch = raw[i];
        if (!(format & DT_NOPREFIX) && ch == '&') {
            if (i + 1 < raw.size() && raw[i + 1] == '&') {
                plain += '&';
                ++i;
                continue;
            }
            // With DT_HIDEPREFIX the marker is still removed but nothing is underlined.
            if (!(format & DT_HIDEPREFIX)) underline_byte = static_cast<int>(plain.size());
            continue;
        }
        plain += ch;
        // The trail byte is copied along with its lead byte, so it is never examined as a lead
        // byte or a prefix itself.
        if (cp == 932 && winsim::IsLeadByteOf(cp, static_cast<unsigned char>(ch)) &&
            i + 1 < raw.size())
            plain += raw[++i];
    }
    // Every character is taken, those of lines below the rectangle too.
    if (processed) *processed = static_cast<UINT>(raw.size());
    auto chars = SplitAnsi(plain, cp);
    int underline = -1;
    // Converts the byte offset to a character index. A lone '&' at the end points past the last
    // character, matches nothing and leaves -1.
    for (int i = 0, byte = 0; i < static_cast<int>(chars.size()); byte += chars[i].bytes, ++i)
        if (byte == underline_byte) underline = i;

    RECT box = RectToDevice(dc->st, *rc);
    const int left_margin = options.left_margin * f->ave_width;
    const int right_margin = options.right_margin * f->ave_width;
    // From here on the box excludes the margins, so wrapping, alignment and clipping all work on
    // the narrower area.
    box.left += left_margin;
    box.right -= right_margin;
    Layout layout{*f, format, options.tab_chars * f->ave_width};
    const int max_width = box.right - box.left;
    std::vector<Line> lines =
        chars.empty() ? std::vector<Line>{} : BreakLines(layout, chars, underline, max_width);
    // Comes before the widths are taken, so `widest` already includes the dots.
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
        for (Line& l : lines) Ellipsize(layout, l, max_width);
    const int line_height = f->ascent + f->descent;
    const int total = line_height * static_cast<int>(lines.size());
    int widest = 0;
    for (const Line& l : lines) widest = std::max(widest, layout.Width(l.chars));
    int top = box.top;
    // Vertical alignment applies to single-line text only; several lines always start at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = box.top + (box.bottom - box.top - line_height) / 2;
        else if (format & DT_BOTTOM)
            top = box.bottom - line_height;
    }
    // For centred or bottom-aligned text the result runs from the top of the rectangle to the
    // bottom of the text: a 16-pixel line centred in 40 pixels starts at 12 and gives 28.
    const int result_device = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))
                                  ? top - box.top + total
                                  : total;
    const int result = LengthToLogicalY(dc->st, result_device);
    // Measures only; nothing is drawn or recorded on this path.
    if (format & DT_CALCRECT) {
        // Left and top stay; the rectangle is made to hold the text.
        // The margins are part of the rectangle.
        POINT tl = ToDevice(dc->st, {rc->left, rc->top});
        tl.x += left_margin;
        POINT br{tl.x + widest, tl.y + total};
        // Aligned text keeps its right edge or centre, so the left side moves instead: with 100
        // pixels available and a widest line of 60, centred text starts 20 pixels in.
        if (format & (DT_CENTER | DT_RIGHT)) {
            int right = ToDevice(dc->st, {rc->right, rc->bottom}).x - right_margin;
            int left = (format & DT_RIGHT) ? right - widest : tl.x + (max_width - widest) / 2;
            br.x = left + widest;
            tl.x = left;
        }
        // Puts the margins back on, so that a second call with the resulting rectangle and the
        // same margins has the full text width available.
        tl.x -= left_margin;
        br.x += right_margin;
        POINT ltl = ToLogical(dc->st, tl), lbr = ToLogical(dc->st, br);
        rc->left = ltl.x;
        rc->right = lbr.x;
        rc->bottom = lbr.y;
        return lines.empty() ? 0 : result;
    }
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : &box;
    int y = top;
    for (const Line& l : lines) {
        // Has to use the original characters: once the tabs have become spaces below, their widths
        // could no longer be worked out.
        auto adv = layout.Advances(l.chars);
        int width = Sum(adv);
        int x = (format & DT_CENTER)  ? box.left + (max_width - width) / 2
                : (format & DT_RIGHT) ? box.right - width
                                      : box.left;
        // A tab is room, never a glyph of its own.
        std::vector<TextChar> shown = l.chars;
        for (TextChar& c : shown)
            if (c.cp == U'\t') c.cp = U' ';
        // `x` and `y` are already the aligned top-left corner, so fixed flags are passed instead
        // of the DC's own text alignment, which would shift the line a second time.
        OutputDevice(*dc, *f, shown, adv, ToLogical(dc->st, {x, y}), {x, y}, TA_LEFT | TA_TOP,
                     dc->st.bk_mode == OPAQUE, clip, nullptr);
        // Drawn after the text, because an opaque background would otherwise paint over it. The
        // bar starts after the advances of the preceding characters and is as wide as the marked
        // one.
        if (l.underline >= 0) {
            Canvas canvas(*dc);
            if (clip) canvas.Restrict(*clip);
            int ux = x;
            for (int i = 0; i < l.underline; ++i) ux += adv[i];
            int uy = y + f->ascent + f->underline_pos;
            uint32_t color = PixelFromColor(dc->st.text_color);
            for (int t = 0; t < f->underline_thickness; ++t)
                for (int xx = ux; xx < ux + adv[l.underline]; ++xx)
                    canvas.Plot(xx, uy + t, color, R2_COPYPEN);
        }
        y += line_height;
    }
    return result;
}

}  // namespace

int WINAPI DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rc, UINT format) {
    TextOptions options;
    // With DT_TABSTOP the second byte of the format is the tab length, not flags.
    if (format & DT_TABSTOP) {
        // The byte must also be cleared from the format, as its bits double as flags: a tab length
        // of 4 is 0x0400, which would otherwise be read as DT_CALCRECT.
        options.tab_chars = static_cast<int>((format >> 8) & 0xFF);
        format &= ~static_cast<UINT>(0xFF00);
    }
    return DrawTextWith(hdc, text, count, rc, format, options, nullptr);
}

// The tab length comes from the parameters with DT_TABSTOP (the format's second byte stays
// flags); a length of 0 or less keeps the usual eight characters.
int WINAPI DrawTextExA(HDC hdc, LPSTR text, int count, LPRECT rc, UINT format, LPDRAWTEXTPARAMS params) {
    TextOptions options;
    if (params) {
        if ((format & DT_TABSTOP) && params->iTabLength > 0) options.tab_chars = params->iTabLength;
        // Negative margins count as none, so they cannot widen the box beyond the caller's
        // rectangle.
        options.left_margin = std::max(0, params->iLeftMargin);
        options.right_margin = std::max(0, params->iRightMargin);
        // Cleared beforehand because DrawTextWith writes it only after its checks have passed; a
        // failed call therefore reports 0 characters.
        params->uiLengthDrawn = 0;
    }
    return DrawTextWith(hdc, text, count, rc, format, options, params ? &params->uiLengthDrawn : nullptr);
}
