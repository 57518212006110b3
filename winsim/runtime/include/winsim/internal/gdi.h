// The drawing engine's interface for the other areas of the run-time: pixel surfaces and DCs
// over them (window painting), pictures as PNG, icons and bitmaps built from resource data,
// and the hooks of printing (the printer's characteristics, the finished documents).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/api/base.h"
#include "winsim/api/gdi.h"

namespace winsim::gdi {

// A true-colour picture: width x height pixels, rows top-down, each pixel 0x00RRGGBB (so
// B, G, R, 0 in memory, the order of a 32 bpp DIB).
class Surface {
  public:
    Surface(int width, int height, uint32_t fill = 0x00FFFFFF);
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const uint32_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
    uint32_t At(int x, int y) const { return Row(y)[x]; }
    std::vector<uint32_t>& Pixels() { return pixels_; }
    const std::vector<uint32_t>& Pixels() const { return pixels_; }
    void Fill(uint32_t pixel);

  private:
    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
};

inline uint32_t PixelFromColor(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ColorFromPixel(uint32_t p) {
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

// A DC that draws on `surface`, for window painting: device (0,0) is `origin` on the surface
// (a window's client area inside the window's picture) and nothing is drawn outside `bounds`
// (surface coordinates; the visible part of the window). DeleteDC ends it; the surface stays
// with its owner. Reports whether the DC is a screen DC (96 dpi) through GetDeviceCaps.
// `tag` names the DC's drawing in a recording (the window it paints).
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, RECT bounds, uint32_t tag = 0);

// The surface a DC draws on (a memory DC's selected bitmap, a window DC's surface, a printer
// DC's current page); nullptr for a bad handle. For a DIB section the pixels are current.
std::shared_ptr<Surface> SurfaceOfDC(HDC hdc);
// The pixels of a bitmap as a surface copy (a monochrome bitmap as black and white).
std::optional<Surface> BitmapPixels(HBITMAP bitmap);

// PNG pictures (8-bit RGB). Encoding fails only on a write error or an empty surface.
std::vector<uint8_t> EncodePng(const Surface& surface);
bool WritePng(const Surface& surface, const std::filesystem::path& file,
              std::string* error = nullptr);
bool WriteBitmapPng(HBITMAP bitmap, const std::filesystem::path& file,
                    std::string* error = nullptr);
std::optional<Surface> DecodePng(std::span<const uint8_t> png, std::string* error = nullptr);
std::optional<Surface> ReadPng(const std::filesystem::path& file, std::string* error = nullptr);

// Resources. A packed DIB is a BITMAPINFOHEADER, its colour table and the bits (RT_BITMAP
// data without the file header); sizes are checked before anything is read.
HBITMAP CreateBitmapFromPackedDib(std::span<const uint8_t> packed);
// An icon image (RT_ICON data): a BITMAPINFOHEADER whose height counts the colour (XOR)
// rows and then the 1 bpp AND mask rows. Null on bad data.
HICON CreateIconFromResourceBits(std::span<const uint8_t> bits, bool is_icon = true,
                                 POINT hotspot = {0, 0});
// An icon of size x size pixels drawn by winsim itself: 32-bit pixels (blue, green, red, unused)
// row by row, and an AND mask of one bit a pixel (set: transparent) whose rows are padded to
// 16 bits.
HICON IconFromPixels(int size, std::span<const uint8_t> bgra, std::span<const uint8_t> mask, bool is_icon = true);
// The module file name and resource ("402" or a name) an icon was loaded from, kept with it
// for pictures' item lists and the automation; nothing for an icon made from bitmaps.
struct IconOrigin {
    std::string module;
    std::string resource;
    SIZE size{};
};
void SetIconOrigin(HICON icon, std::string module, std::string resource);
std::optional<IconOrigin> IconOriginOf(HICON icon);

// ---- Printing ----------------------------------------------------------------------------
// What a printer offers; lengths in device units (dots) at dpi_x/dpi_y.
struct PrinterCaps {
    int dpi_x = 600;
    int dpi_y = 600;
    int physical_width = 0;  // the whole sheet
    int physical_height = 0;
    int offset_x = 0;  // the printable area's place on the sheet
    int offset_y = 0;
    int printable_width = 0;  // HORZRES / VERTRES
    int printable_height = 0;
    short orientation = DMORIENT_PORTRAIT;
    short paper_size = DMPAPER_A4;
    bool color = true;
    // The device mode the DC was made with as the printer's driver completed it (empty when
    // the provider has none); a job sink hands it back to the driver.
    std::vector<uint8_t> devmode;
};

// The printer characteristics for CreateDCA/CreateICA of `device` (with the caller's DEVMODE,
// or null). Nothing returned: no such printer, the DC is not created.
using PrinterProvider =
    std::function<std::optional<PrinterCaps>(std::string_view device, const DEVMODEA* devmode)>;
// Installs the provider (an empty function puts the default back: every device name is a
// 600 dpi A4 page with 4 mm margins, landscape and the DEVMODE's paper size honoured).
void SetPrinterProvider(PrinterProvider provider);
// The default's answer, for providers that only change a few values.
PrinterCaps DefaultPrinterCaps(const DEVMODEA* devmode);

// One drawing call recorded on a printed page. Device coordinates are dots on the printable
// area (the DC's device space); logical ones are what the caller passed.
struct DisplayItem {
    enum class Kind { Text, Line, Rectangle, RoundRect, Ellipse, Polygon, Fill, Bitmap, Pixel };
    Kind kind = Kind::Text;
    RECT device{};  // bounds of what was drawn
    RECT logical{};
    POINT device_pos{};  // text: the reference point; others: the first point
    POINT logical_pos{};
    std::vector<POINT> device_points;  // lines and polygons
    std::vector<POINT> logical_points;
    COLORREF color = 0;           // text colour, pen colour or fill colour
    COLORREF fill = CLR_INVALID;  // shapes: the brush colour when solid
    // Text.
    std::string text;      // UTF-8
    std::string face;      // the face name asked for
    LONG font_height = 0;  // lfHeight as created (logical units)
    int font_pixels = 0;   // the character height in dots
    LONG weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    UINT align = 0;
    SIZE device_extent{};
    // Bitmaps.
    int source_width = 0;
    int source_height = 0;
    DWORD rop = 0;
    // Icons (DrawIconEx): where the icon came from, when it was loaded from a module.
    bool icon = false;
    std::string icon_module;
    std::string icon_resource;
};
const char* DisplayItemKindName(DisplayItem::Kind kind);

// What is drawn on surface DCs, as printer DCs record their pages: while a recording lives,
// every surface DC made on its thread records its items, each with the DC's tag and its
// device rectangles moved onto the surface (the window's picture). A bitmap keeps the texts and
// icons memory DCs draw on it at any time, and one copied onto a recording DC brings those in
// the source rectangle along. An item wholly under a later opaque fill or copy is dropped.
struct SurfaceItem {
    uint32_t tag = 0;
    DisplayItem item;
};
class SurfaceRecording {
  public:
    SurfaceRecording();
    ~SurfaceRecording();
    SurfaceRecording(const SurfaceRecording&) = delete;
    SurfaceRecording& operator=(const SurfaceRecording&) = delete;
    std::vector<SurfaceItem> Take();

  private:
    std::shared_ptr<std::vector<SurfaceItem>> items_;
    std::shared_ptr<std::vector<SurfaceItem>> outer_;
};

struct PrintedPage {
    std::vector<DisplayItem> items;
    int width = 0;  // the rendered page in dots (the printable area)
    int height = 0;
    std::vector<uint8_t> png;  // the rendered page (PNG, to keep memory small)
};

struct PrintedDocument {
    std::string device;
    std::string doc_name;
    std::string output;  // DOCINFO's lpszOutput, if any
    PrinterCaps caps;
    int job_id = 0;
    std::vector<PrintedPage> pages;
};
// The display list of a document as JSON (UTF-8).
std::string DocumentJson(const PrintedDocument& document);

// Where finished documents go. start returns the job id for StartDocA (> 0; 0 fails it), or
// kJobDeclined when the document is not the sink's (a DC that is no printer of the sink's):
// that document is then kept as without a sink, and finish and abort are not called for it.
// finish gets the whole document at EndDoc (false fails EndDoc); abort tells AbortDoc.
inline constexpr int kJobDeclined = -1;
struct JobSink {
    std::function<int(std::string_view device, const DOCINFOA& info)> start;
    std::function<bool(PrintedDocument&& document)> finish;
    std::function<void(int job_id)> abort;
};
// Installs the sink; an empty sink puts the default back: documents are kept in the process
// (TakePrintedDocuments) and, when WINSIM_PRINT_DIR names a folder, each page is written there
// as <doc>-<job>-p<n>.png with <doc>-<job>.json beside it.
void SetJobSink(JobSink sink);
std::vector<PrintedDocument> TakePrintedDocuments();

// The pages of a printer DC so far (the current page included), for tests.
std::vector<DisplayItem> CurrentPageItems(HDC printer_dc);

// How often text drawing and measuring found a character's glyph already rendered in its font's
// cache (hits), and how often FreeType had to render it (misses), in this process so far.
struct GlyphCacheStats {
    uint64_t hits = 0;
    uint64_t misses = 0;
};
GlyphCacheStats GlyphCacheCounts();

}  // namespace winsim::gdi
