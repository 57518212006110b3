// The drawing engine's objects and device contexts, shared by the files of this folder.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <utility>

#include "winsim/api/kernel.h"
#include "winsim/internal/gdi.h"

namespace winsim::gdi {

// One lock for the whole engine: every call takes it, so objects are never seen half-made.
std::recursive_mutex& EngineLock();
using Guard = std::lock_guard<std::recursive_mutex>;

class Object {
  public:
    virtual ~Object() = default;
    virtual DWORD Type() const = 0;
    HGDIOBJ handle = nullptr;
    bool stock = false;
};

struct Pen : Object {
    DWORD Type() const override { return OBJ_PEN; }
    UINT style = PS_SOLID;
    int width = 0;
    COLORREF color = 0;
};

struct Bitmap;

struct Brush : Object {
    DWORD Type() const override { return OBJ_BRUSH; }
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    std::shared_ptr<Surface> pattern;  // BS_PATTERN: a copy of the bitmap when the brush was made
    bool pattern_mono = false;
    HBITMAP pattern_bitmap = nullptr;
};

struct Font : Object {
    DWORD Type() const override { return OBJ_FONT; }
    LOGFONTA lf{};
};

struct Palette : Object {
    DWORD Type() const override { return OBJ_PAL; }
    std::vector<PALETTEENTRY> entries;
};

using RectList = std::vector<RECT>;

struct Region : Object {
    DWORD Type() const override { return OBJ_REGION; }
    RectList rects;  // disjoint, non-empty
};

class Dc;

struct Bitmap : Object {
    DWORD Type() const override { return OBJ_BITMAP; }
    std::shared_ptr<Surface> surface;
    int bits_pixel = 32;
    bool mono = false;
    Dc* selected_in = nullptr;
    // A DIB section keeps its bits in its own format; the surface follows them.
    bool dib = false;
    BITMAPINFOHEADER dib_header{};
    std::vector<RGBQUAD> dib_colors;
    std::vector<uint8_t> dib_bits;
    void PullFromDib();
    void PushToDib();
    // The texts and icons memory DCs drew on it that no later opaque drawing covers (bitmap
    // coordinates), for the item lists of pictures it is copied into.
    std::vector<DisplayItem> drawn;
    int Width() const { return surface->Width(); }
    int Height() const { return surface->Height(); }
};

// Icons and cursors are user32 objects; they live in the same table.
struct Icon : Object {
    DWORD Type() const override { return 0; }
    std::shared_ptr<Bitmap> color;  // null for a monochrome icon
    std::shared_ptr<Bitmap> mask;   // for a monochrome icon, AND rows then XOR rows
    bool is_icon = true;
    POINT hotspot{};
    int width = 0;
    int height = 0;
    // Where the icon came from (LoadIconA/LoadImageA): the module's file name and the
    // resource ("402" or a name); empty for an icon made from bitmaps.
    std::string module;
    std::string resource;
};

struct DcState {
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Font> font;
    std::shared_ptr<Bitmap> bitmap;
    std::shared_ptr<Palette> palette;
    COLORREF bk_color = 0x00FFFFFF;
    COLORREF text_color = 0;
    int bk_mode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int map_mode = MM_TEXT;
    UINT text_align = 0;
    int stretch_mode = BLACKONWHITE;
    int fill_mode = ALTERNATE;
    POINT vp_org{};
    POINT win_org{};
    SIZE vp_ext{1, 1};
    SIZE win_ext{1, 1};
    POINT pos{};
    POINT brush_org{};
    std::optional<RectList> clip;  // device coordinates; none = the whole device
};

enum class DcKind { Memory, Surface, Screen, Printer, Info };

// A document being printed on a printer DC.
struct PrintJobState {
    PrintedDocument document;
    bool sink_owned = false;  // the installed sink took the document (else it is kept here)
    bool page_open = false;
    std::vector<DisplayItem> items;
};

class Dc : public Object {
  public:
    DWORD Type() const override { return kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC; }
    ~Dc() override;
    DcKind kind = DcKind::Memory;
    DcState st;
    std::vector<DcState> saved;
    int dpi_x = 96;
    int dpi_y = 96;
    // Surface and screen DCs: the picture, where device (0,0) lies on it and what may be drawn.
    std::shared_ptr<Surface> target;
    POINT origin{};
    RECT bounds{};
    // A surface DC made during a recording: the recording and the tag of its items.
    std::shared_ptr<std::vector<SurfaceItem>> recording;
    uint32_t tag = 0;
    // Printer DCs.
    std::string device;
    PrinterCaps caps;
    std::unique_ptr<PrintJobState> job;
    ABORTPROC abort_proc = nullptr;

    // The picture drawn on now (null: nothing to draw on, e.g. a printer between pages).
    Surface* Target();
    bool IsMonoTarget() const { return kind == DcKind::Memory && st.bitmap && st.bitmap->mono; }
    // The device area in device coordinates.
    RECT DeviceRect();
    bool Recording() const;
};

// ---- The handle table ---------------------------------------------------------------------
HGDIOBJ InsertObject(std::shared_ptr<Object> object);
std::shared_ptr<Object> LookupObject(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> Lookup(HGDIOBJ handle) {
    return std::dynamic_pointer_cast<T>(LookupObject(handle));
}
bool RemoveObject(HGDIOBJ handle);
std::shared_ptr<Dc> LookupDc(HDC hdc);  // sets ERROR_INVALID_HANDLE on failure

std::shared_ptr<Object> StockObject(int index);
std::shared_ptr<Bitmap> DefaultBitmap();
std::shared_ptr<Brush> SysColorBrushObject(int index);
// A brush handle as FillRect takes it: a real brush or COLOR_xxx + 1.
std::shared_ptr<Brush> BrushFromHandle(HBRUSH hbr);

void ResetDcState(Dc& dc);
HDC NewDc(std::shared_ptr<Dc> dc);

// ---- Mapping ------------------------------------------------------------------------------
POINT ToDevice(const DcState& st, POINT p);
POINT ToLogical(const DcState& st, POINT p);
RECT RectToDevice(const DcState& st, const RECT& r);  // normalized
RECT RectToLogical(const DcState& st, const RECT& r);
int LengthToDeviceX(const DcState& st, int length);
int LengthToDeviceY(const DcState& st, int length);
int LengthToLogicalX(const DcState& st, int length);
int LengthToLogicalY(const DcState& st, int length);

// ---- Rectangle sets -----------------------------------------------------------------------
RECT Normalized(RECT r);
bool Empty(const RECT& r);
RECT Intersect(const RECT& a, const RECT& b);
RectList CombineRects(const RectList& a, const RectList& b, int mode);
RECT BoundsOf(const RectList& rects);
int RegionKind(const RectList& rects);
// Where a DC may draw, in device coordinates: the device, its bounds and its clip region.
RectList VisibleRects(Dc& dc);

// ---- Pixels -------------------------------------------------------------------------------
inline constexpr uint32_t kWhitePixel = 0x00FFFFFF;
uint32_t MonoOf(uint32_t pixel);  // the nearest of black and white
uint32_t Rop2Apply(int rop2, uint32_t pen, uint32_t dst);
uint32_t Rop3Apply(uint8_t rop, uint32_t pat, uint32_t src, uint32_t dst);
uint32_t SysPixel(int index);

// A drawing pass on a DC: the visible rectangles and the target, with device coordinates.
class Canvas {
  public:
    explicit Canvas(Dc& dc);
    ~Canvas();
    bool Ok() const { return surface_ != nullptr && !rects_.empty(); }
    bool Visible(int x, int y) const;
    void Plot(int x, int y, uint32_t pixel, int rop2);
    void Blend(int x, int y, uint32_t pixel, int coverage);
    uint32_t Get(int x, int y) const;  // device coordinates; inside the target
    bool InTarget(int x, int y) const;
    void Put(int x, int y, uint32_t pixel);  // no clip test
    // The target row of device line y, indexed by device x (the caller keeps to the clip).
    uint32_t* DeviceRow(int y) {
        touched_ = true;
        return surface_->Row(y + off_.y) + off_.x;
    }
    // Fills the spans of `r` inside the clip, calling fn(x, y) -> pixel | nullopt per pixel.
    template <class Fn>
    void ForEach(const RECT& r, Fn&& fn) {
        for (const RECT& c : rects_) {
            RECT i = Intersect(r, c);
            for (int y = i.top; y < i.bottom; ++y)
                for (int x = i.left; x < i.right; ++x) fn(x, y);
        }
    }
    void FillRect(const RECT& r, const Brush* brush, uint8_t rop3 = 0xF0);
    // Narrows the drawing area to r (device coordinates) for the rest of this pass.
    void Restrict(const RECT& r) { rects_ = CombineRects(rects_, {r}, RGN_AND); }
    bool mono() const { return mono_; }
    Dc& dc() { return dc_; }
    const RectList& rects() const { return rects_; }

  private:
    Dc& dc_;
    Surface* surface_;
    POINT off_;
    RectList rects_;
    bool mono_;
    bool touched_ = false;
};

// The brush's pixel at a device point, or none where it leaves the destination alone.
std::optional<uint32_t> BrushPixel(const Brush* brush, const Dc& dc, int x, int y);

// ---- Shared by text, bitmaps and printing -------------------------------------------------
void Record(Dc& dc, DisplayItem item);
// A copy from src (its device rectangle from) to dst's device rectangle to: the items the
// source bitmap holds there come along into dst's recording.
void RecordCopied(Dc& dst, Dc& src, const RECT& from, const RECT& to);
// The calling thread's surface recording, if one is on.
std::shared_ptr<std::vector<SurfaceItem>> CurrentSurfaceRecording();
std::shared_ptr<Surface> DecodeDib(const BITMAPINFO* info, const void* bits, UINT usage,
                                   size_t max_bytes, int* lines_out, int start = 0, int lines = -1);
// Draws `src` (pixels), a rectangle of it, onto the DC with a raster operation; coordinates
// in device units. mono_src: 0 -> text colour, 1 -> background colour on a colour target.
void BlitDevice(Dc& dst, const RECT& dst_rect, const Surface& src, const RECT& src_rect,
                bool mono_src, COLORREF src_bk, DWORD rop, const uint32_t* force_text = nullptr,
                const uint32_t* force_bk = nullptr);
std::shared_ptr<Bitmap> NewBitmap(int width, int height, bool mono);
// Drops a printer DC's document; returns its job id for NotifyAborted (called unlocked).
int DeletePrintJob(Dc& dc);
void NotifyAborted(int job_id);
HDC CreateScreenDc();
void SetModeExtents(Dc& dc, int mode);
// Shrinks the viewport extent so that a logical unit is as long across as down (MM_ISOTROPIC).
void MakeIsotropic(Dc& dc);
// A DIB's layout, checked: nothing set when the header is unusable.
struct DibLayout {
    int width = 0;
    int height = 0;  // rows
    bool top_down = false;
    int bpp = 0;
    DWORD compression = BI_RGB;
    size_t stride = 0;
    size_t header_bytes = 0;       // header and colour table (and bit-field masks)
    std::vector<uint32_t> colors;  // pixels of the colour table
    uint32_t masks[3] = {0, 0, 0};
};
std::optional<DibLayout> ParseDibHeader(const BITMAPINFO* info, UINT usage, size_t header_room);
void EncodeDibRows(const Surface& s, const DibLayout& layout, uint8_t* bits, int first_scan,
                   int scans);

}  // namespace winsim::gdi
