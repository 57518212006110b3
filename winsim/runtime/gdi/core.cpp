// Objects, device contexts, mapping modes, clipping, regions, palettes and system colours.
#include "core.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace winsim::gdi {

// One process-wide lock covers the handle table and the objects reached through it. It must be
// recursive because locked functions call each other: SelectObject still holds it when it calls
// SelectClipRgn, and CreateCompatibleDC when it calls NewDc, which calls InsertObject. With a
// plain mutex those nested calls would deadlock. Being a function-local static, it is constructed
// on first use, whatever the initialisation order of other modules.
std::recursive_mutex& EngineLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Negative sizes are clamped to 0 and give an empty pixel buffer. The buffer is sized from the
// already clamped members, so width_ and height_ must stay declared before pixels_ in the class.
// The cast to size_t comes before the multiplication so that a large width times height isn't
// computed in int.
Surface::Surface(int width, int height, uint32_t fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * height_, fill) {}

void Surface::Fill(uint32_t pixel) {
    std::fill(pixels_.begin(), pixels_.end(), pixel);
}

// ---- Handle table -------------------------------------------------------------------------
namespace {

// GDI handles sit far above the kernel's table and the COLOR_xxx + 1 brush values.
constexpr uintptr_t kFirstHandle = 0x40000000;

struct Table {
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = kFirstHandle;
};

Table& TheTable() {
    static Table* table = new Table;  // outlives static destructors of other modules
    return *table;
}

}  // namespace

// Registers an object and stores the new handle in the object itself, which is how SelectObject
// and GetCurrentObject can later return a handle from a mere object pointer. The object must not
// be null. The table takes a shared reference, so an object stays alive while it is either in the
// table or selected somewhere.
HGDIOBJ InsertObject(std::shared_ptr<Object> object) {
    Guard g(EngineLock());
    Table& t = TheTable();
    // Values go up in steps of 4 and aren't taken from removed entries, so the first handle is
    // 0x40000004 and a handle to a deleted object finds nothing instead of finding a newer object.
    t.next += 4;
    auto h = reinterpret_cast<HGDIOBJ>(t.next);
    object->handle = h;
    t.objects[t.next] = std::move(object);
    return h;
}

// Returns a shared reference, so the object outlives a removal of its handle for as long as the
// caller holds the result. An unknown handle gives null and leaves the last error alone; callers
// that report to the program set it themselves.
std::shared_ptr<Object> LookupObject(HGDIOBJ handle) {
    Guard g(EngineLock());
    auto& objects = TheTable().objects;
    auto it = objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == objects.end() ? nullptr : it->second;
}

// Drops just the table's reference and returns false if the handle wasn't there. The object is
// destroyed here only if nothing else, such as a DC's state, still holds it.
bool RemoveObject(HGDIOBJ handle) {
    Guard g(EngineLock());
    return TheTable().objects.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
}

// The lookup used by the exported DC functions: a failure sets ERROR_INVALID_HANDLE here, so they
// can simply return their own failure value.
std::shared_ptr<Dc> LookupDc(HDC hdc) {
    auto dc = Lookup<Dc>(hdc);
    if (!dc) SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

// ---- System colours -----------------------------------------------------------------------
namespace {

// The "Windows Standard" scheme of Windows 98.
constexpr COLORREF kSysColors[] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(0, 128, 128),    // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(192, 192, 192),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(192, 192, 192),  // 25, unused
    RGB(0, 0, 255),      // COLOR_HOTLIGHT
    RGB(16, 132, 208),   // COLOR_GRADIENTACTIVECAPTION
    RGB(181, 181, 181),  // COLOR_GRADIENTINACTIVECAPTION
};
// The table is indexed by position, so an entry can't be dropped or moved; even the unused slot 25
// has to stay. The count is also the upper limit for colour indexes and for the small brush values
// that BrushFromHandle accepts.
constexpr int kSysColorCount = static_cast<int>(std::size(kSysColors));

}  // namespace

// An index outside the table yields the pixel for colour 0, black, because GetSysColor answers 0
// for it.
uint32_t SysPixel(int index) {
    return PixelFromColor(GetSysColor(index));
}

// Makes each system brush on first request and then hands out the same object, so its handle stays
// the same between calls. The range check has to come before the map access, since operator[]
// would otherwise leave a null entry for a bad index. The stock flag makes DeleteObject leave
// these shared brushes in place.
std::shared_ptr<Brush> SysColorBrushObject(int index) {
    Guard g(EngineLock());
    static std::map<int, std::shared_ptr<Brush>> brushes;
    if (index < 0 || index >= kSysColorCount) return nullptr;
    auto& b = brushes[index];
    if (!b) {
        b = std::make_shared<Brush>();
        b->color = kSysColors[index];
        b->stock = true;
        InsertObject(b);
    }
    return b;
}

// Accepts either a real handle or a system colour number plus one, as window classes pass it.
// COLOR_WINDOW + 1 is 6, which becomes index 5 and so the white brush. The two can't collide
// because table handles start above 0x40000000. Zero falls through to the table lookup, where
// InsertObject never puts an entry.
std::shared_ptr<Brush> BrushFromHandle(HBRUSH hbr) {
    auto v = reinterpret_cast<uintptr_t>(hbr);
    if (v > 0 && v <= static_cast<uintptr_t>(kSysColorCount))
        return SysColorBrushObject(static_cast<int>(v) - 1);
    return Lookup<Brush>(hbr);
}

// ---- Stock objects ------------------------------------------------------------------------
namespace {

// Builds a font for the current ANSI code page: the character set follows it, and the UTF-8 face
// name is converted to it because LOGFONTA holds ANSI bytes. In LOGFONT a positive height is the
// cell height and a negative one the character height, hence the different signs among the
// callers.
std::shared_ptr<Object> MakeFont(LONG height, LONG weight, BYTE pitch, const char* utf8_face) {
    auto f = std::make_shared<Font>();
    f->lf.lfHeight = height;
    f->lf.lfWeight = weight;
    f->lf.lfCharSet = AnsiCodePage() == 932 ? SHIFTJIS_CHARSET : ANSI_CHARSET;
    f->lf.lfPitchAndFamily = pitch;
    std::string face = Utf16ToAnsi(Utf8ToUtf16(utf8_face));
    // At most LF_FACESIZE - 1 bytes are copied, so the last byte of the array keeps the value the
    // Font object was created with.
    std::strncpy(f->lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return f;
}

// Builds a fresh, unregistered object for a stock index; StockObject adds the handle, the stock
// flag and the caching. An index without a case gives null.
std::shared_ptr<Object> MakeStock(int index) {
    const bool japanese = AnsiCodePage() == 932;
    auto solid = [](COLORREF c, UINT style = BS_SOLID) {
        auto b = std::make_shared<Brush>();
        b->color = c;
        b->style = style;
        return b;
    };
    auto pen = [](COLORREF c, UINT style = PS_SOLID) {
        auto p = std::make_shared<Pen>();
        p->color = c;
        p->style = style;
        return p;
    };
    switch (index) {
        case WHITE_BRUSH:
            return solid(RGB(255, 255, 255));
        case LTGRAY_BRUSH:
            return solid(RGB(192, 192, 192));
        case GRAY_BRUSH:
            return solid(RGB(128, 128, 128));
        case DKGRAY_BRUSH:
            return solid(RGB(64, 64, 64));
        case BLACK_BRUSH:
            return solid(RGB(0, 0, 0));
        case NULL_BRUSH:
            return solid(0, BS_NULL);
        case DC_BRUSH:
            return solid(RGB(255, 255, 255));
        case WHITE_PEN:
            return pen(RGB(255, 255, 255));
        case BLACK_PEN:
            return pen(RGB(0, 0, 0));
        case NULL_PEN:
            return pen(0, PS_NULL);
        case DC_PEN:
            return pen(RGB(0, 0, 0));
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT:
            return MakeFont(japanese ? 18 : 16, japanese ? FW_NORMAL : FW_BOLD,
                            VARIABLE_PITCH | FF_SWISS, "System");
        case DEFAULT_GUI_FONT:
            return japanese ? MakeFont(-12, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "ＭＳ Ｐゴシック")
                            : MakeFont(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
        case ANSI_VAR_FONT:
            return MakeFont(12, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
        case ANSI_FIXED_FONT:
        case OEM_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            return MakeFont(japanese ? 18 : 16, FW_NORMAL, FIXED_PITCH | FF_MODERN,
                            japanese ? "ＭＳ ゴシック" : "Courier");
        case DEFAULT_PALETTE: {
            auto p = std::make_shared<Palette>();
            // The twenty static colours of a palette device.
            static const BYTE rgb[20][3] = {
                {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
            for (auto& c : rgb) p->entries.push_back({c[0], c[1], c[2], 0});
            return p;
        }
        default:
            return nullptr;
    }
}

}  // namespace

// Each stock object is created once and kept for good, so repeated requests return the same
// handle. The fonts therefore keep the code page that was current at their first request. A failed
// index isn't cached, and the object is marked stock before it gets its handle.
std::shared_ptr<Object> StockObject(int index) {
    Guard g(EngineLock());
    static std::map<int, std::shared_ptr<Object>> stock;
    auto it = stock.find(index);
    if (it != stock.end()) return it->second;
    auto object = MakeStock(index);
    if (!object) return nullptr;
    object->stock = true;
    InsertObject(object);
    stock[index] = object;
    return object;
}

// The result has no handle yet; callers that expose it must pass it to InsertObject, as
// DefaultBitmap does. A monochrome bitmap still has a Surface with 32-bit pixels: mono and the
// reported depth of 1 are what set it apart.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, bool mono) {
    auto b = std::make_shared<Bitmap>();
    b->surface = std::make_shared<Surface>(width, height, 0);  // new bitmaps start black, as on Windows
    b->mono = mono;
    b->bits_pixel = mono ? 1 : 32;
    return b;
}

// The 1 by 1 monochrome bitmap that every new memory DC starts with. All those DCs share this one
// object, which is why it is marked stock: SelectObject doesn't apply its one-DC-at-a-time rule to
// stock bitmaps.
std::shared_ptr<Bitmap> DefaultBitmap() {
    Guard g(EngineLock());
    static std::shared_ptr<Bitmap> bitmap;
    if (!bitmap) {
        bitmap = NewBitmap(1, 1, true);
        bitmap->stock = true;
        InsertObject(bitmap);
    }
    return bitmap;
}

// ---- Device contexts ----------------------------------------------------------------------
Dc::~Dc() {
    // selected_in is a raw back pointer, so it would dangle if a bitmap outlived the DC. It is
    // cleared only when it names this DC, since another one may have selected the bitmap since.
    if (st.bitmap && st.bitmap->selected_in == this) st.bitmap->selected_in = nullptr;
}

// The pixels that drawing goes to, as a pointer the DC or its bitmap owns; it is valid only while
// that surface is kept alive. An information DC has none, so callers must be ready for null.
Surface* Dc::Target() {
    switch (kind) {
        case DcKind::Memory:
            return st.bitmap ? st.bitmap->surface.get() : nullptr;
        case DcKind::Surface:
        case DcKind::Screen:
        case DcKind::Printer:
            return target.get();
        case DcKind::Info:
            return nullptr;
    }
    return nullptr;
}

// The drawable area in device coordinates, which count from the DC's origin and not from the
// surface's corner. With origin (10, 20) and bounds {10, 20, 110, 70} the result is {0, 0, 100,
// 50}. Printer and information DCs answer with the printable area from their caps, so clip queries
// work on an information DC that has no surface at all.
RECT Dc::DeviceRect() {
    switch (kind) {
        case DcKind::Memory:
            return st.bitmap ? RECT{0, 0, st.bitmap->Width(), st.bitmap->Height()} : RECT{};
        case DcKind::Surface:
        case DcKind::Screen:
            return target ? RECT{bounds.left - origin.x, bounds.top - origin.y,
                                 bounds.right - origin.x, bounds.bottom - origin.y}
                          : RECT{};
        case DcKind::Printer:
        case DcKind::Info:
            return RECT{0, 0, caps.printable_width, caps.printable_height};
    }
    return {};
}

// Replaces the whole state with defaults plus the stock pen, brush, font and palette, so functions
// such as SelectObject can read the handle of the old one without a null check. The DC's kind must
// be set beforehand, because it decides whether there is a bitmap. Levels stored by SaveDC aren't
// touched.
void ResetDcState(Dc& dc) {
    DcState st;
    st.pen = std::static_pointer_cast<Pen>(StockObject(BLACK_PEN));
    st.brush = std::static_pointer_cast<Brush>(StockObject(WHITE_BRUSH));
    st.font = std::static_pointer_cast<Font>(StockObject(SYSTEM_FONT));
    st.palette = std::static_pointer_cast<Palette>(StockObject(DEFAULT_PALETTE));
    if (dc.kind == DcKind::Memory) {
        st.bitmap = DefaultBitmap();
    }
    dc.st = std::move(st);
}

// The last step for every kind of DC made here: the caller fills in kind, target and bounds, then
// this gives it a default state and a handle. Anything the caller had put into st would be
// overwritten.
HDC NewDc(std::shared_ptr<Dc> dc) {
    Guard g(EngineLock());
    ResetDcState(*dc);
    return static_cast<HDC>(InsertObject(std::move(dc)));
}

// Makes a DC that draws on part of an existing surface, whose ownership it shares. The bounds are
// in surface coordinates and may be reversed or stick out; they are normalised and cut to the
// surface. Bounds that miss the surface entirely become an empty rectangle, which gives a valid DC
// with nothing visible.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, RECT bounds, uint32_t tag) {
    Guard g(EngineLock());
    if (!surface) return nullptr;
    auto dc = std::make_shared<Dc>();
    dc->kind = DcKind::Surface;
    dc->recording = CurrentSurfaceRecording();
    dc->tag = tag;
    dc->target = std::move(surface);
    dc->origin = origin;
    dc->bounds =
        Intersect(Normalized(bounds), RECT{0, 0, dc->target->Width(), dc->target->Height()});
    return NewDc(std::move(dc));
}

// Returns the live surface, not a copy, so later drawing shows through it. An unknown DC gives
// null without setting the last error.
std::shared_ptr<Surface> SurfaceOfDC(HDC hdc) {
    Guard g(EngineLock());
    auto dc = Lookup<Dc>(hdc);
    if (!dc) return nullptr;
    if (dc->kind == DcKind::Memory) {
        if (!dc->st.bitmap) return nullptr;
        // GetObjectA gives programs a pointer straight into a DIB's bits, so they can change them
        // without any call here. PullFromDib has to run before the surface is handed out.
        if (dc->st.bitmap->dib) dc->st.bitmap->PullFromDib();
        return dc->st.bitmap->surface;
    }
    return dc->target;
}

// Returns a copy of the pixels, unlike SurfaceOfDC, so the result is a snapshot that later drawing
// doesn't change. A DIB is pulled first for the same reason as there.
std::optional<Surface> BitmapPixels(HBITMAP bitmap) {
    Guard g(EngineLock());
    auto b = Lookup<Bitmap>(bitmap);
    if (!b) return std::nullopt;
    if (b->dib) b->PullFromDib();
    return *b->surface;
}

namespace {

// The one surface shared by all screen DCs. Its size is settled at the first call, from the
// current machine or 1024 by 768 without one, and its fill matches the COLOR_BACKGROUND entry. The
// caller must hold the engine lock, since the lazy creation takes none itself.
std::shared_ptr<Surface> ScreenSurface() {
    static std::shared_ptr<Surface> screen;
    if (!screen) {
        const MachineConfig* m = CurrentMachine();
        screen = std::make_shared<Surface>(m ? m->screen_width : 1024, m ? m->screen_height : 768,
                                           PixelFromColor(RGB(0, 128, 128)));
    }
    return screen;
}

}  // namespace

}  // namespace winsim::gdi

using namespace winsim::gdi;
using winsim::gdi::Guard;

// Makes a DC for the screen (CreateDCA("DISPLAY")) or for a printer: printing lives in print.cpp.
HDC winsim::gdi::CreateScreenDc() {
    Guard g(EngineLock());
    auto dc = std::make_shared<Dc>();
    dc->kind = DcKind::Screen;
    dc->target = ScreenSurface();
    dc->bounds = {0, 0, dc->target->Width(), dc->target->Height()};
    return NewDc(std::move(dc));
}

// A null hdc gives a memory DC with default resolution. Otherwise resolution and caps are copied
// from the reference DC. For a printer this matters later: GetDeviceCaps and DeviceDpi treat a
// memory DC with a printable width above 0 as belonging to that printer. The new DC starts with
// the shared 1 by 1 bitmap, not with one of the reference's size.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
    Guard g(EngineLock());
    auto dc = std::make_shared<Dc>();
    dc->kind = DcKind::Memory;
    if (hdc) {
        auto ref = LookupDc(hdc);
        if (!ref) return nullptr;
        dc->dpi_x = ref->dpi_x;
        dc->dpi_y = ref->dpi_y;
        dc->caps = ref->caps;
    }
    return NewDc(std::move(dc));
}

// Releases everything the DC holds at once and doesn't wait for its destructor, since another
// holder of the shared pointer may keep the object alive for a while. Bitmaps in the current state
// and in saved levels lose their mark, so they can be deleted or selected elsewhere afterwards.
BOOL WINAPI DeleteDC(HDC hdc) {
    int aborted_job = 0;
    {
        Guard g(EngineLock());
        auto dc = LookupDc(hdc);
        if (!dc) return FALSE;
        aborted_job = DeletePrintJob(*dc);
        if (dc->st.bitmap && dc->st.bitmap->selected_in == dc.get())
            dc->st.bitmap->selected_in = nullptr;
        for (auto& s : dc->saved)
            if (s.bitmap && s.bitmap->selected_in == dc.get()) s.bitmap->selected_in = nullptr;
        dc->st = DcState{};
        dc->saved.clear();
        RemoveObject(hdc);
    }
    // Called after the inner scope has released this function's hold on the lock, with the job
    // number saved from inside it, because the DC's handle is gone by now.
    NotifyAborted(aborted_job);
    return TRUE;
}

// Pushes a copy of the state, which shares the selected objects and so keeps them alive even if
// their handles are deleted. The result is the new depth, counted from 1, which leaves 0 free to
// mean failure.
int WINAPI SaveDC(HDC hdc) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    return static_cast<int>(dc->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int n) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return FALSE;
    int count = static_cast<int>(dc->saved.size());
    // With three saved levels, -1 gives index 2, the newest, and 1 gives index 0, the oldest. A
    // value of 0 gives -1 and is refused below.
    int index = n < 0 ? count + n : n - 1;  // negative: relative to the newest
    if (index < 0 || index >= count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Keeps the bitmap alive over the assignment that follows, which may drop the DC's reference
    // to it, so that its mark can still be cleared.
    auto old_bitmap = dc->st.bitmap;
    dc->st = dc->saved[index];
    // The restored level and all newer ones are discarded. Restoring level 2 of three leaves one
    // saved level. The state must be copied out before this, since the resize destroys it.
    dc->saved.resize(index);
    if (old_bitmap && old_bitmap != dc->st.bitmap && old_bitmap->selected_in == dc.get())
        old_bitmap->selected_in = nullptr;
    if (dc->st.bitmap) dc->st.bitmap->selected_in = dc.get();
    return TRUE;
}

// Puts an object into the DC slot for its type and returns the handle of the one it replaces. That
// handle may already have been deleted while the object was still selected, in which case it no
// longer resolves. Palettes aren't handled here and end in the default case; they go through
// SelectPalette.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    auto object = LookupObject(h);
    if (!dc || !object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DcState& st = dc->st;
    switch (object->Type()) {
        case OBJ_PEN: {
            HGDIOBJ old = st.pen->handle;
            st.pen = std::static_pointer_cast<Pen>(object);
            return old;
        }
        case OBJ_BRUSH: {
            HGDIOBJ old = st.brush->handle;
            st.brush = std::static_pointer_cast<Brush>(object);
            return old;
        }
        case OBJ_FONT: {
            HGDIOBJ old = st.font->handle;
            st.font = std::static_pointer_cast<Font>(object);
            return old;
        }
        case OBJ_BITMAP: {
            auto bitmap = std::static_pointer_cast<Bitmap>(object);
            // Bitmaps go into memory DCs only, and into one at a time: a bitmap that another DC
            // has selected is refused. Stock bitmaps are exempt, as the default one is shared by
            // many DCs.
            if (dc->kind != DcKind::Memory) return nullptr;
            if (bitmap->selected_in && bitmap->selected_in != dc.get() && !bitmap->stock)
                return nullptr;
            HGDIOBJ old = st.bitmap->handle;
            // The old mark is cleared before the new one is set. In the opposite order, selecting
            // the bitmap that is already selected would leave it unmarked, and DeleteObject would
            // then accept it.
            if (st.bitmap->selected_in == dc.get()) st.bitmap->selected_in = nullptr;
            st.bitmap = bitmap;
            if (!bitmap->stock) bitmap->selected_in = dc.get();
            // Clips are kept in device coordinates of the bitmap that was selected, so a new
            // bitmap starts unclipped.
            st.clip.reset();
            return old;
        }
        case OBJ_REGION: {
            // A region is copied into the clip, not held, so the program may delete it right away.
            // What comes back is the kind of the resulting visible area cast to a handle, not a
            // previous object; it must not be selected again.
            int kind = SelectClipRgn(hdc, static_cast<HRGN>(h));
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(kind));
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

// DCs and icons are refused, as they have their own delete functions. Deleting a stock object
// reports success but does nothing. A bitmap that is still marked as selected in a DC is refused
// and keeps its handle.
BOOL WINAPI DeleteObject(HGDIOBJ h) {
    Guard g(EngineLock());
    auto object = LookupObject(h);
    if (!object || dynamic_cast<Dc*>(object.get()) || dynamic_cast<Icon*>(object.get())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (object->stock) return TRUE;
    if (auto b = std::dynamic_pointer_cast<Bitmap>(object); b && b->selected_in) return FALSE;
    RemoveObject(h);  // a pen, brush or font still selected lives on until the DC drops it
    return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int i) {
    auto object = StockObject(i);
    return object ? object->handle : nullptr;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
    auto object = LookupObject(h);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return object->Type();
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN:
            return dc->st.pen->handle;
        case OBJ_BRUSH:
            return dc->st.brush->handle;
        case OBJ_FONT:
            return dc->st.font->handle;
        case OBJ_PAL:
            return dc->st.palette->handle;
        case OBJ_BITMAP:
            return dc->st.bitmap ? dc->st.bitmap->handle : nullptr;
        default:
            return nullptr;
    }
}

int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
    Guard g(EngineLock());
    auto object = LookupObject(h);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Common output rule for all types: without a buffer it returns the size needed, and with one
    // it copies as much as fits and returns that count. A buffer size of 0 or less copies nothing
    // and returns 0.
    auto out = [&](const void* data, int size) {
        if (!pv) return size;
        int n = std::min(c, size);
        if (n <= 0) return 0;
        std::memcpy(pv, data, n);
        return n;
    };
    switch (object->Type()) {
        case OBJ_PEN: {
            auto& p = static_cast<Pen&>(*object);
            LOGPEN lp{p.style, {p.width, 0}, p.color};
            return out(&lp, sizeof lp);
        }
        case OBJ_BRUSH: {
            auto& b = static_cast<Brush&>(*object);
            // lbHatch carries the bitmap handle for a pattern brush and the hatch style otherwise.
            // The handle is the one given at creation and may have been deleted since;
            // CreateBrushIndirect reads the same field back.
            LOGBRUSH lb{b.style, b.color,
                        b.style == BS_PATTERN ? reinterpret_cast<ULONG_PTR>(b.pattern_bitmap)
                                              : static_cast<ULONG_PTR>(b.hatch)};
            return out(&lb, sizeof lb);
        }
        case OBJ_FONT:
            return out(&static_cast<Font&>(*object).lf, sizeof(LOGFONTA));
        case OBJ_PAL: {
            WORD count = static_cast<WORD>(static_cast<Palette&>(*object).entries.size());
            return out(&count, sizeof count);
        }
        case OBJ_BITMAP: {
            auto& b = static_cast<Bitmap&>(*object);
            BITMAP bm{};
            bm.bmWidth = b.Width();
            bm.bmHeight = b.Height();
            bm.bmPlanes = 1;
            if (b.dib) {
                bm.bmBitsPixel = b.dib_header.biBitCount;
                // DIB rows are padded to 4 bytes. A row of 5 pixels at 24 bits is 120 bits: (120 +
                // 31) / 32 is 4, times 4 makes 16 bytes.
                bm.bmWidthBytes = ((b.Width() * bm.bmBitsPixel + 31) / 32) * 4;
                // This points into the bitmap's own storage, so it is valid only while the bitmap
                // exists, and what a program writes there reaches the surface through PullFromDib.
                bm.bmBits = b.dib_bits.data();
                // The longer structure is chosen by the size passed in, even when there is no
                // buffer. A size query with c of 0 therefore gets the size of BITMAP.
                if (c >= static_cast<int>(sizeof(DIBSECTION))) {
                    DIBSECTION ds{};
                    ds.dsBm = bm;
                    ds.dsBmih = b.dib_header;
                    return out(&ds, sizeof ds);
                }
            } else {
                bm.bmBitsPixel = static_cast<WORD>(b.bits_pixel);
                // Rows of other bitmaps are padded to 2 bytes: 17 monochrome pixels give (17 + 15)
                // / 16 = 2, times 2 makes 4 bytes.
                bm.bmWidthBytes = ((b.Width() * b.bits_pixel + 15) / 16) * 2;
            }
            return out(&bm, sizeof bm);
        }
        default:
            return 0;
    }
}

BOOL WINAPI GdiFlush(void) {
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return 0;
    // A memory DC counts as a printer when CreateCompatibleDC copied printer caps into it, so
    // programs that measure on such a DC get the printer's size and resolution.
    const bool printer = dc->kind == DcKind::Printer || dc->kind == DcKind::Info ||
                         (dc->kind == DcKind::Memory && dc->caps.printable_width > 0);
    int width = 0, height = 0;
    if (printer) {
        width = dc->caps.printable_width;
        height = dc->caps.printable_height;
    } else {
        const winsim::MachineConfig* m = winsim::CurrentMachine();
        width = m ? m->screen_width : 1024;
        height = m ? m->screen_height : 768;
    }
    const int dpi_x = printer ? dc->caps.dpi_x : 96;
    const int dpi_y = printer ? dc->caps.dpi_y : 96;
    switch (index) {
        case DRIVERVERSION:
            return 0x400;
        case TECHNOLOGY:
            return printer ? DT_RASPRINTER : DT_RASDISPLAY;
        case HORZSIZE:
            // Millimetres are pixels * 25.4 / dpi, kept in integers by scaling with 10 and rounded
            // by adding half the divisor. For 1024 pixels at 96 dpi that is (260096 + 480) / 960 =
            // 271. The LL constant makes the product 64 bits wide.
            return static_cast<int>((width * 254LL + dpi_x * 5) / (dpi_x * 10));
        case VERTSIZE:
            return static_cast<int>((height * 254LL + dpi_y * 5) / (dpi_y * 10));
        case HORZRES:
            return width;
        case VERTRES:
            return height;
        case DESKTOPHORZRES:
            return width;
        case DESKTOPVERTRES:
            return height;
        case LOGPIXELSX:
            return dpi_x;
        case LOGPIXELSY:
            return dpi_y;
        case BITSPIXEL:
            // With a monochrome bitmap selected a screen-type memory DC reports depth 1, so the
            // answer changes with SelectObject. On a printer the depth follows the colour flag in
            // the caps instead.
            if (dc->kind == DcKind::Memory && dc->st.bitmap && dc->st.bitmap->mono && !printer)
                return 1;
            return printer ? (dc->caps.color ? 24 : 1) : 32;
        case PLANES:
            return 1;
        case NUMCOLORS:
            return -1;
        case NUMBRUSHES:
        case NUMPENS:
            return -1;
        case NUMFONTS:
            return 0;
        case SIZEPALETTE:
        case NUMRESERVED:
            return 0;
        case COLORRES:
            return 24;
        case ASPECTX:
        case ASPECTY:
            return 36;
        case ASPECTXY:
            // The diagonal of the 36 by 36 aspect above: 36 times the square root of 2 is 50.9,
            // rounded to 51.
            return 51;
        case RASTERCAPS:
            return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV |
                   RC_BIGFONT | RC_STRETCHBLT | RC_STRETCHDIB |
                   (printer ? RC_BANDING : RC_FLOODFILL);
        case CURVECAPS:
        case LINECAPS:
        case POLYGONALCAPS:
            return 0xFF;
        case TEXTCAPS:
            return 0x7807;
        case CLIPCAPS:
            return 1;
        case PHYSICALWIDTH:
            return printer ? dc->caps.physical_width : 0;
        case PHYSICALHEIGHT:
            return printer ? dc->caps.physical_height : 0;
        case PHYSICALOFFSETX:
            return printer ? dc->caps.offset_x : 0;
        case PHYSICALOFFSETY:
            return printer ? dc->caps.offset_y : 0;
        case SCALINGFACTORX:
        case SCALINGFACTORY:
            return 0;
        case VREFRESH:
            return printer ? 0 : 60;
        default:
            return 0;
    }
}

// ---- Mapping ------------------------------------------------------------------------------
namespace winsim::gdi {
namespace {

// a * b / c, rounded half away from zero.
LONG MulDivRound(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return 0;
    int64_t n = a * b;
    bool neg = (n < 0) != (c < 0);
    int64_t q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
    return static_cast<LONG>(neg ? -q : q);
}

// Units per inch of the metric and English mapping modes.
int UnitsPerInch(int mode) {
    switch (mode) {
        case MM_LOMETRIC:
            return 254;
        case MM_HIMETRIC:
            return 2540;
        case MM_LOENGLISH:
            return 100;
        case MM_HIENGLISH:
            return 1000;
        case MM_TWIPS:
            return 1440;
        default:
            return 0;
    }
}

}  // namespace

// Moves the point relative to the window origin, scales it by viewport over window extent and adds
// the viewport origin. In MM_LOMETRIC at 96 dpi with both origins at 0, the point (100, 100)
// becomes (38, -38), as 100 * 96 / 254 is 37.8 and the y extent is negative. Rounding means that
// ToLogical needn't return the exact starting point.
POINT ToDevice(const DcState& st, POINT p) {
    return {MulDivRound(p.x - st.win_org.x, st.vp_ext.cx, st.win_ext.cx) + st.vp_org.x,
            MulDivRound(p.y - st.win_org.y, st.vp_ext.cy, st.win_ext.cy) + st.vp_org.y};
}

POINT ToLogical(const DcState& st, POINT p) {
    // A zero viewport extent on either axis can't be inverted, so the point is returned as it
    // came.
    if (st.vp_ext.cx == 0 || st.vp_ext.cy == 0) return p;
    return {MulDivRound(p.x - st.vp_org.x, st.win_ext.cx, st.vp_ext.cx) + st.win_org.x,
            MulDivRound(p.y - st.vp_org.y, st.win_ext.cy, st.vp_ext.cy) + st.win_org.y};
}

// The corners are sorted after the conversion, because a negative extent swaps them: in the metric
// and English modes the logical top would otherwise land below the bottom, and the clip functions
// would take the rectangle for empty.
RECT RectToDevice(const DcState& st, const RECT& r) {
    POINT a = ToDevice(st, {r.left, r.top});
    POINT b = ToDevice(st, {r.right, r.bottom});
    return Normalized({a.x, a.y, b.x, b.y});
}

// Unlike RectToDevice this keeps the corners in device order. In a mode where y points up, the
// result has a top greater than its bottom, and GetClipBox passes that on to the program.
RECT RectToLogical(const DcState& st, const RECT& r) {
    POINT a = ToLogical(st, {r.left, r.top});
    POINT b = ToLogical(st, {r.right, r.bottom});
    return {a.x, a.y, b.x, b.y};
}

// Lengths ignore the origins and lose their sign, so a flipped axis still gives a positive size. A
// caller that needs a direction must add it again, as OffsetClipRgn does.
int LengthToDeviceX(const DcState& st, int length) {
    return std::abs(MulDivRound(length, st.vp_ext.cx, st.win_ext.cx));
}
int LengthToDeviceY(const DcState& st, int length) {
    return std::abs(MulDivRound(length, st.vp_ext.cy, st.win_ext.cy));
}
// With a zero viewport extent the length is returned unchanged, sign included, in line with
// ToLogical.
int LengthToLogicalX(const DcState& st, int length) {
    return st.vp_ext.cx ? std::abs(MulDivRound(length, st.win_ext.cx, st.vp_ext.cx)) : length;
}
int LengthToLogicalY(const DcState& st, int length) {
    return st.vp_ext.cy ? std::abs(MulDivRound(length, st.win_ext.cy, st.vp_ext.cy)) : length;
}

// The device's resolution, which the fixed mapping modes and MM_ISOTROPIC are measured in.
SIZE DeviceDpi(const Dc& dc) {
    if (dc.kind == DcKind::Printer || dc.kind == DcKind::Info || dc.caps.printable_width > 0)
        return {dc.caps.dpi_x, dc.caps.dpi_y};
    return {96, 96};
}

// For the fixed modes one inch of logical units maps to one inch of device pixels, and the
// negative y extent makes y grow upwards. MM_ISOTROPIC and MM_ANISOTROPIC match neither branch, so
// they start from the extents of the mode before. The origins aren't changed by any mode.
void SetModeExtents(Dc& dc, int mode) {
    const SIZE dpi = DeviceDpi(dc);
    const int dpi_x = dpi.cx, dpi_y = dpi.cy;
    int upi = UnitsPerInch(mode);
    if (upi) {
        dc.st.win_ext = {upi, upi};
        dc.st.vp_ext = {dpi_x, -dpi_y};
    } else if (mode == MM_TEXT) {
        dc.st.win_ext = {1, 1};
        dc.st.vp_ext = {1, 1};
    }
    dc.st.map_mode = mode;
}

// MM_ISOTROPIC: a logical unit is as long on the device across as it is down. The viewport
// axis whose unit comes out longer is shrunk to the other's, its sign kept.
void MakeIsotropic(Dc& dc) {
    const SIZE dpi = DeviceDpi(dc);
    SIZE& vp = dc.st.vp_ext;
    const SIZE& win = dc.st.win_ext;
    // In wide arithmetic: extents are any 32-bit values.
    using Wide = __int128;
    // Only magnitudes are compared, since a negative extent flips an axis without altering its
    // scale.
    const Wide vx = std::llabs(vp.cx), vy = std::llabs(vp.cy);
    const Wide wx = std::llabs(win.cx), wy = std::llabs(win.cy);
    // The unit's length across is vx / (wx * dpi_x), down vy / (wy * dpi_y): compared crosswise.
    const Wide across = vx * wy * dpi.cy, down = vy * wx * dpi.cx;
    // n / d rounded half away from zero, at least 1, with the sign of `like`.
    auto extent = [](Wide n, Wide d, LONG like) {
        Wide q = (2 * n + d) / (2 * d);
        LONG m = static_cast<LONG>(std::clamp<Wide>(q, 1, 0x7FFFFFFF));
        return like < 0 ? -m : m;
    };
    // Example with a window of 100 by 100, a viewport of 200 by 100 and 96 dpi both ways: across
    // is 1920000 and down 960000, so vp.cx becomes 960000 / 9600 = 100. Had it been -200 it would
    // become -100. Neither axis is enlarged, so the picture stays inside the viewport that was
    // asked for, and equal scales change nothing.
    if (across > down) vp.cx = extent(vy * wx * dpi.cx, wy * dpi.cy, vp.cx);
    else if (down > across) vp.cy = extent(vx * wy * dpi.cy, wx * dpi.cx, vp.cy);
}

}  // namespace winsim::gdi

int WINAPI SetMapMode(HDC hdc, int mode) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    int old = dc->st.map_mode;
    // Setting the current mode again leaves the extents alone, so a program's own scaling in
    // MM_ANISOTROPIC survives a repeated call.
    if (mode != old) winsim::gdi::SetModeExtents(*dc, mode);
    return old;
}

int WINAPI GetMapMode(HDC hdc) {
    auto dc = LookupDc(hdc);
    return dc ? dc->st.map_mode : 0;
}

// Converts the points in place. A count of 0 or less succeeds without touching the array, and a
// null array is accepted only then.
BOOL WINAPI DPtoLP(HDC hdc, LPPOINT pts, int c) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || (!pts && c > 0)) return FALSE;
    for (int i = 0; i < c; ++i) pts[i] = ToLogical(dc->st, pts[i]);
    return TRUE;
}

BOOL WINAPI LPtoDP(HDC hdc, LPPOINT pts, int c) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || (!pts && c > 0)) return FALSE;
    for (int i = 0; i < c; ++i) pts[i] = ToDevice(dc->st, pts[i]);
    return TRUE;
}

namespace {

// Shared body of the two extent setters; member picks the window or viewport extent out of the
// state. The old value is written before any check on the mode or the new numbers, so it is filled
// in even if the call changes nothing. In a fixed mode such a call still reports success.
template <class Fn>
BOOL WithExtent(HDC hdc, LPSIZE old, int x, int y, Fn&& member) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return FALSE;
    SIZE& ext = member(dc->st);
    if (old) *old = ext;
    // Extents are fixed except in the two scalable modes.
    if (dc->st.map_mode != MM_ISOTROPIC && dc->st.map_mode != MM_ANISOTROPIC) return TRUE;
    // A zero extent would later be a divisor in ToDevice or ToLogical, so it is refused and the
    // old one kept.
    if (x == 0 || y == 0) return FALSE;
    ext = {x, y};
    // Must follow the assignment, since it fits the viewport to both extents as they now are. It
    // also runs after a change of the window extent, so in MM_ISOTROPIC setting the window can
    // shrink the viewport.
    if (dc->st.map_mode == MM_ISOTROPIC) winsim::gdi::MakeIsotropic(*dc);
    return TRUE;
}

}  // namespace

namespace {

// The point attributes (origins, current position, brush origin): set, moved or read.
enum class PointOp { Set, Offset, Get };

// One routine for the points in DcState, chosen by a pointer to member. The old value is copied
// out before the change, and for Get that copy is the whole result. Since old may be null here,
// the reading functions check their own pointer first and fail on null.
BOOL PointAttribute(HDC hdc, POINT DcState::*field, PointOp op, int x, int y, LPPOINT old) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return FALSE;
    POINT& p = dc->st.*field;
    if (old) *old = p;
    if (op == PointOp::Set) p = {x, y};
    if (op == PointOp::Offset) p = {p.x + x, p.y + y};
    return TRUE;
}

}  // namespace

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return PointAttribute(hdc, &DcState::vp_org, PointOp::Set, x, y, old);
}
BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT p) {
    return p && PointAttribute(hdc, &DcState::vp_org, PointOp::Get, 0, 0, p);
}
BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return PointAttribute(hdc, &DcState::win_org, PointOp::Set, x, y, old);
}
BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT p) {
    return p && PointAttribute(hdc, &DcState::win_org, PointOp::Get, 0, 0, p);
}
BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return PointAttribute(hdc, &DcState::vp_org, PointOp::Offset, x, y, old);
}
BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return PointAttribute(hdc, &DcState::win_org, PointOp::Offset, x, y, old);
}
BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, LPSIZE old) {
    return WithExtent(hdc, old, x, y, [](DcState& st) -> SIZE& { return st.vp_ext; });
}
BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, LPSIZE old) {
    return WithExtent(hdc, old, x, y, [](DcState& st) -> SIZE& { return st.win_ext; });
}
BOOL WINAPI GetViewportExtEx(HDC hdc, LPSIZE s) {
    auto dc = LookupDc(hdc);
    if (!dc || !s) return FALSE;
    *s = dc->st.vp_ext;
    return TRUE;
}
BOOL WINAPI GetWindowExtEx(HDC hdc, LPSIZE s) {
    auto dc = LookupDc(hdc);
    if (!dc || !s) return FALSE;
    *s = dc->st.win_ext;
    return TRUE;
}

// ---- Rectangle sets and regions -----------------------------------------------------------
namespace winsim::gdi {

RECT Normalized(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

bool Empty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// An empty result is returned as all zeros, not as the reversed rectangle that the maximum and
// minimum would give, so callers never see negative sizes. Rectangles that merely touch count as
// not overlapping.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (Empty(r)) return {};
    return r;
}

// Rectangles are half-open, so right and bottom edges lie outside. The result has no overlaps and
// is ordered from top to bottom, then left to right. An area that is a single rectangle always
// comes out as one entry, which RegionKind relies on. RGN_COPY returns a as it is. The work grows
// roughly with the cube of the number of rectangles, as each grid cell is tested against both
// lists.
RectList CombineRects(const RectList& a, const RectList& b, int mode) {
    if (mode == RGN_COPY) return a;
    // Cut the plane along every edge; each cell is wholly inside or outside each set.
    std::vector<LONG> xs, ys;
    for (const auto* list : {&a, &b})
        for (const RECT& r : *list) {
            xs.insert(xs.end(), {r.left, r.right});
            ys.insert(ys.end(), {r.top, r.bottom});
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    auto inside = [](const RectList& list, LONG x, LONG y) {
        for (const RECT& r : list)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    };
    RectList out;
    std::vector<std::pair<LONG, LONG>> previous;
    std::vector<size_t> previous_index;
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        std::vector<std::pair<LONG, LONG>> runs;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            // Testing the cell's top left corner is enough, because no edge runs through a cell.
            // For a = {0, 0, 10, 10} and b = {5, 0, 15, 10} the x cuts are 0, 5, 10 and 15:
            // RGN_AND keeps 5 to 10, RGN_XOR keeps 0 to 5 and 10 to 15. A mode that isn't tested
            // for acts as RGN_DIFF.
            bool in_a = inside(a, xs[i], ys[j]), in_b = inside(b, xs[i], ys[j]);
            bool in = mode == RGN_AND   ? in_a && in_b
                      : mode == RGN_OR  ? in_a || in_b
                      : mode == RGN_XOR ? in_a != in_b
                                        : in_a && !in_b;
            if (!in) continue;
            // Cells side by side are joined into one run, so RGN_OR on the example above gives a
            // single run from 0 to 15.
            if (!runs.empty() && runs.back().second == xs[i])
                runs.back().second = xs[i + 1];
            else
                runs.emplace_back(xs[i], xs[i + 1]);
        }
        // A band with the same runs as the band above extends it.
        if (!runs.empty() && runs == previous && !out.empty() &&
            out[previous_index[0]].bottom == ys[j]) {
            for (size_t k : previous_index) out[k].bottom = ys[j + 1];
            continue;
        }
        // Remembers this band and where its rectangles sit in out, so the next one can stretch
        // them. An empty band clears both, which keeps rectangles above and below a gap apart.
        previous = runs;
        previous_index.clear();
        for (auto& [x0, x1] : runs) {
            previous_index.push_back(out.size());
            out.push_back({x0, ys[j], x1, ys[j + 1]});
        }
    }
    return out;
}

// Starts from the first rectangle, not from zeros, so that a region away from the origin doesn't
// get a box reaching back to it.
RECT BoundsOf(const RectList& rects) {
    if (rects.empty()) return {};
    RECT b = rects[0];
    for (const RECT& r : rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

int RegionKind(const RectList& rects) {
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The clip and the device area are both in device coordinates and are intersected here on each
// call, so the stored clip may reach beyond the device. A clip that isn't set shows the whole
// device; a clip that is set but has no rectangles shows nothing. The two must not be confused.
RectList VisibleRects(Dc& dc) {
    RECT device = dc.DeviceRect();
    if (Empty(device)) return {};
    if (!dc.st.clip) return {device};
    return CombineRects(*dc.st.clip, {device}, RGN_AND);
}

}  // namespace winsim::gdi

namespace {

// Empty areas become an empty list, which keeps empty rectangles out of regions; otherwise
// RegionKind would call a region without area SIMPLEREGION.
RectList OneRect(RECT r) {
    r = Normalized(r);
    if (Empty(r)) return {};
    return {r};
}

HRGN NewRegion(RectList rects) {
    auto region = std::make_shared<Region>();
    region->rects = std::move(rects);
    return static_cast<HRGN>(InsertObject(std::move(region)));
}

// A clip region not yet set covers the whole plane.
RectList CurrentClip(Dc& dc) {
    if (dc.st.clip) return *dc.st.clip;
    return {RECT{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27}};
}

int ClipResult(Dc& dc) {
    return RegionKind(VisibleRects(dc));
}

}  // namespace

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
    return NewRegion(OneRect({x1, y1, x2, y2}));
}
HRGN WINAPI CreateRectRgnIndirect(const RECT* r) {
    return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

// The result is complete before it is stored, so dst may be the same region as either source.
// RGN_COPY doesn't look at src2, which may then be null. On failure dst keeps its contents.
int WINAPI CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    Guard g(EngineLock());
    auto d = Lookup<Region>(dst);
    auto a = Lookup<Region>(src1);
    auto b = mode == RGN_COPY ? a : Lookup<Region>(src2);
    if (!d || !a || !b || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    d->rects = CombineRects(a->rects, b->rects, mode);
    return RegionKind(d->rects);
}

BOOL WINAPI SetRectRgn(HRGN h, int l, int t, int r, int b) {
    Guard g(EngineLock());
    auto region = Lookup<Region>(h);
    if (!region) return FALSE;
    region->rects = OneRect({l, t, r, b});
    return TRUE;
}

int WINAPI OffsetRgn(HRGN h, int x, int y) {
    Guard g(EngineLock());
    auto region = Lookup<Region>(h);
    if (!region) return ERROR;
    for (RECT& r : region->rects) OffsetRect(&r, x, y);
    return RegionKind(region->rects);
}

int WINAPI GetRgnBox(HRGN h, LPRECT out) {
    // The box of an empty region is all zeros, returned together with NULLREGION.
    Guard g(EngineLock());
    auto region = Lookup<Region>(h);
    if (!region || !out) return ERROR;
    *out = BoundsOf(region->rects);
    return RegionKind(region->rects);
}

BOOL WINAPI PtInRegion(HRGN h, int x, int y) {
    Guard g(EngineLock());
    auto region = Lookup<Region>(h);
    if (!region) return FALSE;
    for (const RECT& r : region->rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return TRUE;
    return FALSE;
}

BOOL WINAPI RectInRegion(HRGN h, const RECT* rect) {
    Guard g(EngineLock());
    auto region = Lookup<Region>(h);
    if (!region || !rect) return FALSE;
    return !CombineRects(region->rects, OneRect(*rect), RGN_AND).empty();
}

BOOL WINAPI EqualRgn(HRGN h1, HRGN h2) {
    Guard g(EngineLock());
    auto a = Lookup<Region>(h1), b = Lookup<Region>(h2);
    if (!a || !b) return FALSE;
    // Compares areas, not lists: if no point belongs to just one of the two, they are equal, even
    // when they are cut into rectangles differently.
    return CombineRects(a->rects, b->rects, RGN_XOR).empty();
}

// Stores a copy of the region's rectangles, taken as device coordinates without any mapping. A
// null region removes the clip, while an empty region sets a clip that hides everything. An
// invalid handle leaves the clip as it was.
int WINAPI SelectClipRgn(HDC hdc, HRGN h) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return ERROR;
    if (!h) {
        dc->st.clip.reset();
        return ClipResult(*dc);
    }
    auto region = Lookup<Region>(h);
    if (!region) return ERROR;
    dc->st.clip = region->rects;
    return ClipResult(*dc);
}

// The three results are -1 for a bad handle, 0 for no clip set, in which case the region isn't
// changed, and 1 when the clip was copied into it.
int WINAPI GetClipRgn(HDC hdc, HRGN h) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    auto region = Lookup<Region>(h);
    if (!dc || !region) return -1;
    if (!dc->st.clip) return 0;
    region->rects = *dc->st.clip;
    return 1;
}

// Takes logical coordinates and converts them with the mapping in force now. The clip is kept in
// device units, so a later change of mapping mode or origin doesn't move it. Once this has run the
// DC has an explicit clip, even an empty one if the rectangles don't meet.
int WINAPI IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return ERROR;
    dc->st.clip =
        CombineRects(CurrentClip(*dc), OneRect(RectToDevice(dc->st, {l, t, r, b})), RGN_AND);
    return ClipResult(*dc);
}

int WINAPI ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return ERROR;
    dc->st.clip =
        CombineRects(CurrentClip(*dc), OneRect(RectToDevice(dc->st, {l, t, r, b})), RGN_DIFF);
    return ClipResult(*dc);
}

int WINAPI OffsetClipRgn(HDC hdc, int x, int y) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return ERROR;
    if (dc->st.clip) {
        int dx = LengthToDeviceX(dc->st, x) * (x < 0 ? -1 : 1),
            dy = LengthToDeviceY(dc->st, y) * (y < 0 ? -1 : 1);
        for (RECT& r : *dc->st.clip) OffsetRect(&r, dx, dy);
    }
    return ClipResult(*dc);
}

// The box is of the visible area, clip and device together, and is given in logical units; the
// returned kind describes the area itself, not its box.
int WINAPI GetClipBox(HDC hdc, LPRECT out) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || !out) return ERROR;
    RectList visible = VisibleRects(*dc);
    *out = RectToLogical(dc->st, BoundsOf(visible));
    return RegionKind(visible);
}

BOOL WINAPI PtVisible(HDC hdc, int x, int y) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return FALSE;
    POINT p = ToDevice(dc->st, {x, y});
    for (const RECT& r : VisibleRects(*dc))
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return TRUE;
    return FALSE;
}

// True if any part of the logical rectangle is visible. An empty rectangle is never visible.
BOOL WINAPI RectVisible(HDC hdc, const RECT* rect) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || !rect) return FALSE;
    return !CombineRects(VisibleRects(*dc), OneRect(RectToDevice(dc->st, *rect)), RGN_AND).empty();
}

// ---- Palettes: accepted; a true-colour surface shows every colour as it is. ----------------
HPALETTE WINAPI CreatePalette(const LOGPALETTE* lp) {
    if (!lp || lp->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto palette = std::make_shared<Palette>();
    palette->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return static_cast<HPALETTE>(InsertObject(std::move(palette)));
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE h, BOOL) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    auto palette = Lookup<Palette>(h);
    if (!dc || !palette) return nullptr;
    HPALETTE old = static_cast<HPALETTE>(dc->st.palette->handle);
    dc->st.palette = palette;
    return old;
}

// No colours are ever remapped, so the number of changed entries is 0 for a valid DC.
UINT WINAPI RealizePalette(HDC hdc) {
    return LookupDc(hdc) ? 0 : GDI_ERROR;
}

COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    // The top byte 1 marks a palette index in the low 16 bits: 0x01000005 picks entry 5, which is
    // (128, 0, 128) in the default palette. An index past the end gives black.
    if (color >> 24 == 1) {  // PALETTEINDEX
        auto& e = dc->st.palette->entries;
        WORD i = static_cast<WORD>(color);
        return i < e.size() ? RGB(e[i].peRed, e[i].peGreen, e[i].peBlue) : RGB(0, 0, 0);
    }
    color &= 0x00FFFFFF;
    // On a monochrome target the colour goes through the mono conversion and back, so the answer
    // is the colour such a surface would show.
    if (dc->IsMonoTarget()) return ColorFromPixel(MonoOf(PixelFromColor(color)));
    return color;
}

// Without a buffer it returns the number of entries. Otherwise it copies from start until count or
// the end of the palette is reached and returns how many were copied, which is 0 if start lies
// past the end.
UINT WINAPI GetPaletteEntries(HPALETTE h, UINT start, UINT count, LPPALETTEENTRY out) {
    Guard g(EngineLock());
    auto palette = Lookup<Palette>(h);
    if (!palette) return 0;
    UINT size = static_cast<UINT>(palette->entries.size());
    if (!out) return size;
    UINT n = 0;
    for (UINT i = start; i < size && n < count; ++i, ++n) out[n] = palette->entries[i];
    return n;
}

// ---- System colours and rectangles (user32) -----------------------------------------------
DWORD WINAPI GetSysColor(int index) {
    if (index < 0 || index >= winsim::gdi::kSysColorCount) return 0;
    return winsim::gdi::kSysColors[index];
}

HBRUSH WINAPI GetSysColorBrush(int index) {
    auto b = SysColorBrushObject(index);
    return b ? static_cast<HBRUSH>(b->handle) : nullptr;
}

BOOL WINAPI SetRect(LPRECT r, int l, int t, int rt, int b) {
    if (!r) return FALSE;
    *r = {l, t, rt, b};
    return TRUE;
}
BOOL WINAPI SetRectEmpty(LPRECT r) {
    return SetRect(r, 0, 0, 0, 0);
}
BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}
// Negative amounts shrink the rectangle and can turn it inside out; that isn't corrected, and
// IsRectEmpty then reports it as empty.
BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
BOOL WINAPI IsRectEmpty(const RECT* r) {
    return !r || r->left >= r->right || r->top >= r->bottom;
}
BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // Worked out in a local copy, so dst may be one of the two sources.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *dst = {};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}
// An empty source is ignored, not included: a rectangle without area far away doesn't stretch the
// result. Two empty sources give zeros and FALSE.
BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    if (IsRectEmpty(a))
        *dst = IsRectEmpty(b) ? RECT{} : *b;
    else if (IsRectEmpty(b))
        *dst = *a;
    else
        *dst = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    return !IsRectEmpty(dst);
}
BOOL WINAPI SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // From {0, 0, 10, 10}, taking {5, 0, 15, 10} leaves the one rectangle {0, 0, 5, 10}. Taking
    // {2, 2, 4, 4} leaves four around a hole, so the first rectangle is returned whole.
    RectList left = CombineRects(OneRect(*a), OneRect(*b), RGN_DIFF);
    // Only a rectangle that stays a rectangle is cut; otherwise the first one is kept.
    *dst = left.size() == 1 ? left[0] : left.empty() ? RECT{} : *a;
    return !IsRectEmpty(dst);
}
BOOL WINAPI PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL WINAPI CopyRect(LPRECT dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}
BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}

// ---- Simple DC attributes -----------------------------------------------------------------
namespace {

// Reads a state field and, if a value is given, replaces it; the getters pass nullopt. Each caller
// picks its own failure value, since 0 can be a valid answer: it is black for colours and a usable
// text alignment, so those use CLR_INVALID and GDI_ERROR.
template <class T, class Fn>
T Swap(HDC hdc, T fail, Fn&& member, std::optional<T> value) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return fail;
    T& field = member(dc->st);
    T old = field;
    if (value) field = *value;
    return old;
}

}  // namespace

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF c) {
    // The mask drops the top byte, so a stored colour can never equal CLR_INVALID. SetTextColor
    // does the same.
    return Swap<COLORREF>(
        hdc, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.bk_color; }, c & 0x00FFFFFF);
}
COLORREF WINAPI GetBkColor(HDC hdc) {
    return Swap<COLORREF>(
        hdc, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.bk_color; }, std::nullopt);
}
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF c) {
    return Swap<COLORREF>(
        hdc, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.text_color; }, c & 0x00FFFFFF);
}
COLORREF WINAPI GetTextColor(HDC hdc) {
    return Swap<COLORREF>(
        hdc, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.text_color; }, std::nullopt);
}
int WINAPI SetBkMode(HDC hdc, int mode) {
    // The mode is checked before the DC, so a bad mode returns 0 without setting the last error.
    // Valid modes are non-zero, which keeps 0 free for failure; the other mode setters below work
    // the same way.
    if (mode != OPAQUE && mode != TRANSPARENT) return 0;
    return Swap<int>(
        hdc, 0, [](DcState& s) -> int& { return s.bk_mode; }, mode);
}
int WINAPI GetBkMode(HDC hdc) {
    return Swap<int>(
        hdc, 0, [](DcState& s) -> int& { return s.bk_mode; }, std::nullopt);
}
int WINAPI SetROP2(HDC hdc, int rop2) {
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
    return Swap<int>(
        hdc, 0, [](DcState& s) -> int& { return s.rop2; }, rop2);
}
int WINAPI GetROP2(HDC hdc) {
    return Swap<int>(
        hdc, 0, [](DcState& s) -> int& { return s.rop2; }, std::nullopt);
}
UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
    return Swap<UINT>(
        hdc, GDI_ERROR, [](DcState& s) -> UINT& { return s.text_align; }, align);
}
UINT WINAPI GetTextAlign(HDC hdc) {
    return Swap<UINT>(
        hdc, GDI_ERROR, [](DcState& s) -> UINT& { return s.text_align; }, std::nullopt);
}
int WINAPI SetPolyFillMode(HDC hdc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return Swap<int>(
        hdc, 0, [](DcState& s) -> int& { return s.fill_mode; }, mode);
}
int WINAPI GetPolyFillMode(HDC hdc) {
    return Swap<int>(
        hdc, 0, [](DcState& s) -> int& { return s.fill_mode; }, std::nullopt);
}
int WINAPI SetStretchBltMode(HDC hdc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return Swap<int>(
        hdc, 0, [](DcState& s) -> int& { return s.stretch_mode; }, mode);
}
int WINAPI GetStretchBltMode(HDC hdc) {
    return Swap<int>(
        hdc, 0, [](DcState& s) -> int& { return s.stretch_mode; }, std::nullopt);
}
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return PointAttribute(hdc, &DcState::brush_org, PointOp::Set, x, y, old);
}
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    return PointAttribute(hdc, &DcState::pos, PointOp::Set, x, y, old);
}
BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT p) {
    return p && PointAttribute(hdc, &DcState::pos, PointOp::Get, 0, 0, p);
}

// ---- Pens and brushes ---------------------------------------------------------------------
HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto pen = std::make_shared<Pen>();
    pen->style = static_cast<UINT>(style);
    // A negative width is taken as 0. The colour loses its top byte, as in the DC colour setters.
    pen->width = std::max(width, 0);
    pen->color = color & 0x00FFFFFF;
    return static_cast<HPEN>(InsertObject(std::move(pen)));
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* lp) {
    return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor)
              : nullptr;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    auto brush = std::make_shared<Brush>();
    brush->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(InsertObject(std::move(brush)));
}

HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto brush = std::make_shared<Brush>();
    brush->style = BS_HATCHED;
    brush->hatch = hatch;
    brush->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(InsertObject(std::move(brush)));
}

// The brush gets its own copy of the pixels, so drawing on the bitmap or deleting it later doesn't
// alter the pattern. The handle is kept as well, but in this code just for GetObjectA to report. A
// bitmap with no width or height is refused.
HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
    Guard g(EngineLock());
    auto bitmap = Lookup<Bitmap>(hbm);
    if (!bitmap || bitmap->Width() == 0 || bitmap->Height() == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (bitmap->dib) bitmap->PullFromDib();
    auto brush = std::make_shared<Brush>();
    brush->style = BS_PATTERN;
    brush->pattern = std::make_shared<Surface>(*bitmap->surface);
    brush->pattern_mono = bitmap->mono;
    brush->pattern_bitmap = hbm;
    return static_cast<HBRUSH>(InsertObject(std::move(brush)));
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    switch (lb->lbStyle) {
        case BS_SOLID:
            return CreateSolidBrush(lb->lbColor);
        case BS_NULL:
            // Returns the shared stock brush, not a new one. The program may still pass it to
            // DeleteObject, which leaves stock objects alone.
            return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        case BS_HATCHED:
            return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
        case BS_PATTERN:
        case BS_PATTERN8X8:
            // For pattern styles lbHatch holds a bitmap handle. Both styles yield a brush whose
            // style is BS_PATTERN, which is what GetObjectA reports afterwards.
            return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}
