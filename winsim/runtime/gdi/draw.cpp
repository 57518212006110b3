// Pixels, raster operations, pens, brushes, lines, shapes and the user32 rectangle calls.
#include <algorithm>
#include <cmath>

#include "core.h"

namespace winsim::gdi {

// The weights add up to 100, so the sum is held against 128 * 100. Grey 128 gives 12800 and turns
// white, grey 127 gives 12700 and turns black; pure green (15045) is white, pure red (7650) black.
uint32_t MonoOf(uint32_t p) {
    int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return (r * 30 + g * 59 + b * 11) >= 128 * 100 ? kWhitePixel : 0;
}

// The named cases are shortcuts for the truth table below. Inverting and xoring can set the unused
// top byte, hence the masks with kWhitePixel.
uint32_t Rop2Apply(int rop2, uint32_t pen, uint32_t dst) {
    switch (rop2) {
        case R2_COPYPEN:
            return pen;
        case R2_XORPEN:
            return (pen ^ dst) & kWhitePixel;
        case R2_NOT:
            return ~dst & kWhitePixel;
        case R2_NOP:
            return dst;
        default:
            break;
    }
    // The code less one is the truth table over (pen, destination) bit pairs.
    unsigned table = static_cast<unsigned>(rop2 - 1) & 0xF;
    // Row i of the table has the pen bit in bit 1 and the destination bit in bit 0, and the loop
    // ORs together the rows whose table bit is set. R2_MASKPEN is 9, so its table is 8, binary
    // 1000: row 3 alone counts, which gives pen & dst.
    uint32_t r = 0;
    for (unsigned i = 0; i < 4; ++i)
        if (table >> i & 1) r |= ((i & 2) ? pen : ~pen) & ((i & 1) ? dst : ~dst);
    return r & kWhitePixel;
}

// The cases listed are the common codes and give the same 24-bit result as the table loop; they
// just spare the eight rounds per pixel.
uint32_t Rop3Apply(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
    switch (rop) {
        case 0xCC:
            return s;
        case 0x88:
            return s & d;
        case 0xEE:
            return s | d;
        case 0x66:
            return (s ^ d) & kWhitePixel;
        case 0xF0:
            return p;
        case 0x00:
            return 0;
        case 0xFF:
            return kWhitePixel;
        case 0x55:
            return ~d & kWhitePixel;
        case 0x5A:
            return (p ^ d) & kWhitePixel;
        case 0xAA:
            return d;
        default:
            break;
    }
    // The general ternary operation: the code's byte is the truth table over (P, S, D).
    uint32_t r = 0;
    // Row i holds P in bit 2, S in bit 1 and D in bit 0. Code 0xB8 has rows 3, 4, 5 and 7 set:
    // where the source bit is 0 the result is the pattern, where it is 1 the destination stays.
    for (unsigned i = 0; i < 8; ++i)
        if (rop >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r & kWhitePixel;
}

// ---- Canvas -------------------------------------------------------------------------------
Canvas::Canvas(Dc& dc) : dc_(dc), surface_(dc.Target()), off_{}, mono_(dc.IsMonoTarget()) {
    // With no surface the rectangle list stays empty, so Ok() is false and the drawing methods
    // that test it or the surface do nothing.
    if (!surface_) return;
    // Surface and screen DCs may start somewhere inside a larger picture; for other kinds device
    // (0,0) is the surface's own corner and the offset stays zero.
    if (dc.kind == DcKind::Surface || dc.kind == DcKind::Screen) off_ = dc.origin;
    // The DIB's own bits are the master copy, so the surface is refreshed from them before
    // anything is read or drawn in this pass.
    if (dc.kind == DcKind::Memory && dc.st.bitmap && dc.st.bitmap->dib) dc.st.bitmap->PullFromDib();
    rects_ = VisibleRects(dc);
}

// Put and DeviceRow set touched_, so a pass that merely reads pixels does not rewrite the DIB's
// bits. The write-back happens when the canvas goes out of scope, so a canvas has to end while the
// engine lock is still held and the same bitmap is selected.
Canvas::~Canvas() {
    if (touched_ && dc_.kind == DcKind::Memory && dc_.st.bitmap && dc_.st.bitmap->dib)
        dc_.st.bitmap->PushToDib();
}

// Right and bottom edges are outside, as in the rest of the rectangle code. An empty clip list
// makes every point invisible.
bool Canvas::Visible(int x, int y) const {
    for (const RECT& r : rects_)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// This tests the surface's limits and not the clip, so a point can be in the target and still not
// be Visible.
bool Canvas::InTarget(int x, int y) const {
    x += off_.x;
    y += off_.y;
    return surface_ && x >= 0 && y >= 0 && x < surface_->Width() && y < surface_->Height();
}

// There is no range check: the caller must know that the point lies on the surface, from Visible
// or InTarget. The mask drops the top byte so that pixels can be compared and combined as plain
// 24-bit values.
uint32_t Canvas::Get(int x, int y) const {
    return surface_->Row(y + off_.y)[x + off_.x] & kWhitePixel;
}

// Writes made through here get the reduction to black or white on a mono bitmap; code that goes
// through DeviceRow has to do that itself.
void Canvas::Put(int x, int y, uint32_t pixel) {
    touched_ = true;
    surface_->Row(y + off_.y)[x + off_.x] = (mono_ ? MonoOf(pixel) : pixel) & kWhitePixel;
}

// The pen pixel is reduced to black or white before the raster operation, so that on a mono target
// both operands are already in the two values the bitmap can hold.
void Canvas::Plot(int x, int y, uint32_t pixel, int rop2) {
    if (!surface_ || !Visible(x, y)) return;
    if (mono_) pixel = MonoOf(pixel);
    Put(x, y, Rop2Apply(rop2, pixel, Get(x, y)));
}

// Coverage a runs from 0 (nothing) to 255 (the full pixel). A mono target has no shades in
// between, so there half coverage or more sets the pixel and less leaves it.
void Canvas::Blend(int x, int y, uint32_t pixel, int a) {
    if (!surface_ || a <= 0 || !Visible(x, y)) return;
    if (mono_) {
        if (a >= 128) Put(x, y, pixel);
        return;
    }
    if (a >= 255) {
        Put(x, y, pixel);
        return;
    }
    // Each channel is mixed separately, and the 127 rounds the division to the nearest value.
    // Destination 200, source 100 and a = 64 give (200 * 191 + 100 * 64 + 127) / 255 = 175.
    uint32_t d = Get(x, y), out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int dc = (d >> shift) & 0xFF, sc = (pixel >> shift) & 0xFF;
        out |= static_cast<uint32_t>((dc * (255 - a) + sc * a + 127) / 255) << shift;
    }
    Put(x, y, out);
}

void Canvas::FillRect(const RECT& r, const Brush* brush, uint8_t rop3) {
    if (!Ok()) return;
    // The high nibble of the code is its table for pattern bit 1, the low nibble for pattern bit
    // 0. If they are equal the pattern has no influence: 0x55 gives 5 ^ 5 = 0, so the brush is not
    // consulted and may be null; 0xF0 gives 15.
    const bool uses_pattern = ((rop3 >> 4) ^ rop3) & 0x0F;
    // Whole row spans are written directly with no test per pixel. That relies on i being cut to a
    // visible rectangle first, and on p being reduced for mono here because Put is bypassed.
    if (rop3 == 0xF0 && brush && brush->style == BS_SOLID) {  // the common solid fill
        uint32_t p = PixelFromColor(brush->color);
        if (mono_) p = MonoOf(p);
        for (const RECT& c : rects_) {
            RECT i = Intersect(r, c);
            for (int y = i.top; y < i.bottom; ++y)
                std::fill(DeviceRow(y) + i.left, DeviceRow(y) + i.right, p);
        }
        return;
    }
    // A pixel for which the brush gives nothing, such as a hatch gap in transparent mode, is
    // skipped before the raster operation. No source picture exists here, so the source operand is
    // 0.
    ForEach(r, [&](int x, int y) {
        uint32_t p = 0;
        if (uses_pattern) {
            auto bp = BrushPixel(brush, dc_, x, y);
            if (!bp) return;
            p = *bp;
        }
        Put(x, y, Rop3Apply(rop3, p, 0, Get(x, y)));
    });
}

// The result is already reduced for a mono DC. No value means that the caller must leave the pixel
// untouched, which is different from painting it black.
std::optional<uint32_t> BrushPixel(const Brush* brush, const Dc& dc, int x, int y) {
    if (!brush || brush->style == BS_NULL) return std::nullopt;
    const bool mono = dc.IsMonoTarget();
    auto out = [&](uint32_t p) { return mono ? MonoOf(p) : p; };
    // Hatches repeat every 8 pixels counted from the brush origin, so adjacent fills join up
    // without a seam. The & 7 also wraps points left of or above the origin: an offset of -1
    // becomes 7.
    int px = (x - dc.st.brush_org.x) & 7, py = (y - dc.st.brush_org.y) & 7;
    switch (brush->style) {
        case BS_HATCHED: {
            bool on = false;
            switch (brush->hatch) {
                case HS_HORIZONTAL:
                    on = py == 7;
                    break;
                case HS_VERTICAL:
                    on = px == 0;
                    break;
                case HS_FDIAGONAL:
                    on = px == py;
                    break;
                case HS_BDIAGONAL:
                    on = px == 7 - py;
                    break;
                case HS_CROSS:
                    on = px == 0 || py == 7;
                    break;
                case HS_DIAGCROSS:
                    on = px == py || px == 7 - py;
                    break;
            }
            if (on) return out(PixelFromColor(brush->color));
            // Gaps between hatch lines take the background colour in opaque mode and show the old
            // picture otherwise.
            if (dc.st.bk_mode == OPAQUE) return out(PixelFromColor(dc.st.bk_color));
            return std::nullopt;
        }
        case BS_PATTERN: {
            const Surface& s = *brush->pattern;
            // The remainder of a negative number is negative in C++, so the width is added and the
            // remainder taken again: offset -1 in a pattern 8 wide gives -1 + 8 = 7.
            int sx = ((x - dc.st.brush_org.x) % s.Width() + s.Width()) % s.Width();
            int sy = ((y - dc.st.brush_org.y) % s.Height() + s.Height()) % s.Height();
            uint32_t p = s.At(sx, sy) & kWhitePixel;
            // A mono pattern carries no colours of its own. On a colour target its white pixels
            // take the DC's background colour and its black ones the text colour, as they are at
            // the time of drawing.
            if (brush->pattern_mono && !mono)
                return PixelFromColor(p == kWhitePixel ? dc.st.bk_color : dc.st.text_color);
            return out(p);
        }
        default:
            return out(PixelFromColor(brush->color));
    }
}

}  // namespace winsim::gdi

using namespace winsim::gdi;

namespace {

// ---- Lines --------------------------------------------------------------------------------
// On/off run lengths of the styled cosmetic pens.
std::vector<int> DashPattern(UINT style) {
    // Entries alternate between drawn and gap, starting with drawn, so an even index means ink. An
    // empty list stands for an unbroken line.
    switch (style) {
        case PS_DASH:
            return {18, 6};
        case PS_DOT:
            return {3, 3};
        case PS_DASHDOT:
            return {9, 6, 3, 6};
        case PS_DASHDOTDOT:
            return {9, 3, 3, 3, 3, 3};
        default:
            return {};
    }
}

// Draws with one pen over one or more lines. dash_pos lives on between Line calls, so a dash
// pattern runs on round the corners of a figure instead of starting afresh at each one. The canvas
// and pen are held by reference and must outlive the run.
struct PenRun {
    Canvas& canvas;
    const Pen& pen;
    int width;
    std::vector<int> dashes;
    int dash_pos = 0;

    PenRun(Canvas& c, const Pen& p) : canvas(c), pen(p) {
        // A pen of width 0 still draws one pixel. Dashes are set up for one-pixel pens alone; a
        // wider pen with a dash style draws unbroken.
        width = std::max(1, LengthToDeviceX(c.dc().st, p.width));
        if (width == 1) dashes = DashPattern(p.style);
    }
    bool Null() const { return pen.style == PS_NULL; }

    void Dot(int x, int y) {
        const DcState& st = canvas.dc().st;
        bool on = true;
        if (!dashes.empty()) {
            int period = 0;
            for (int d : dashes) period += d;
            // The position advances for clipped pixels too, so clipping does not shift the
            // pattern. With PS_DASHDOT (9, 6, 3, 6), position 16 loses 9, then 6, and leaves 1 in
            // run 2; that index is even, so the pixel is inked.
            int at = dash_pos++ % period, i = 0;
            while (at >= dashes[i]) at -= dashes[i++];
            on = i % 2 == 0;
        }
        if (!on) {
            // In opaque mode gaps are painted in the background colour, through the same raster
            // operation as the dashes.
            if (st.bk_mode == OPAQUE) canvas.Plot(x, y, PixelFromColor(st.bk_color), st.rop2);
            return;
        }
        uint32_t pixel = PixelFromColor(pen.color);
        if (width == 1) {
            canvas.Plot(x, y, pixel, st.rop2);
            return;
        }
        // A wide pen stamps a square around the point. Width 3 covers x - 1 to x + 1; an even
        // width leans left and up, so width 4 covers x - 2 to x + 1.
        int h = width / 2;
        for (int yy = y - h; yy < y - h + width; ++yy)
            for (int xx = x - h; xx < x - h + width; ++xx) canvas.Plot(xx, yy, pixel, st.rop2);
    }

    // From a to b, b itself left out, as Windows draws lines.
    void Line(POINT a, POINT b) {
        if (Null()) return;
        // Bresenham's integer line for any direction, with dy kept negative so that one error term
        // serves both axes. From (0,0) to (3,1) err starts at 2 and the dots fall on (0,0), (1,0)
        // and (2,1). If a equals b nothing is drawn.
        int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
        int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
        int err = dx + dy, x = a.x, y = a.y;
        while (x != b.x || y != b.y) {
            Dot(x, y);
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
};

// CLR_INVALID marks a missing outline, or a fill that no single colour can describe, such as a
// hatch or a pattern. The DC must have a pen and a brush selected, as both are dereferenced.
DisplayItem ShapeItem(Dc& dc, DisplayItem::Kind kind, const RECT& logical, const RECT& device) {
    DisplayItem item;
    item.kind = kind;
    item.logical = logical;
    item.device = device;
    item.logical_pos = {logical.left, logical.top};
    item.device_pos = {device.left, device.top};
    item.color = dc.st.pen->style == PS_NULL ? CLR_INVALID : dc.st.pen->color;
    item.fill = dc.st.brush->style == BS_SOLID ? dc.st.brush->color : CLR_INVALID;
    return item;
}

DisplayItem LineItem(Dc& dc, const POINT* pts, int n, DisplayItem::Kind kind) {
    DisplayItem item;
    item.kind = kind;
    item.color = dc.st.pen->color;
    item.fill = kind == DisplayItem::Kind::Polygon && dc.st.brush->style == BS_SOLID
                    ? dc.st.brush->color
                    : CLR_INVALID;
    RectList bounds;
    for (int i = 0; i < n; ++i) {
        item.logical_points.push_back(pts[i]);
        item.device_points.push_back(ToDevice(dc.st, pts[i]));
    }
    if (n > 0) {
        item.logical_pos = item.logical_points[0];
        item.device_pos = item.device_points[0];
        // The bounds grow from the first point and hold the extreme coordinates themselves, not
        // one past them. A line from (10,20) to (50,20) therefore gets the box {10, 20, 50, 20},
        // which has no height.
        RECT d{item.device_pos.x, item.device_pos.y, item.device_pos.x, item.device_pos.y};
        RECT l{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
        for (int i = 0; i < n; ++i) {
            const POINT& p = item.device_points[i];
            d = {std::min(d.left, p.x), std::min(d.top, p.y), std::max(d.right, p.x),
                 std::max(d.bottom, p.y)};
            l = {std::min(l.left, pts[i].x), std::min(l.top, pts[i].y), std::max(l.right, pts[i].x),
                 std::max(l.bottom, pts[i].y)};
        }
        item.device = d;
        item.logical = l;
    }
    return item;
}

// Fills and outlines a shape given by an inside test on pixel centres, the outline being the
// ring between the shape and the shape shrunk by the pen width.
template <class Inside>
void DrawShape(Canvas& canvas, const RECT& box, Inside&& inside, bool styled_outline_done = false) {
    Dc& dc = canvas.dc();
    const Pen& pen = *dc.st.pen;
    // When the caller has already drawn the outline, no pixel counts as border here and only the
    // interior is left to fill.
    const bool has_pen = pen.style != PS_NULL && !styled_outline_done;
    const int w = std::max(1, LengthToDeviceX(dc.st, pen.width));
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            // The test takes the pixel's centre and the number of pixels to shrink the shape by; 0
            // asks about the full figure.
            if (!inside(x + 0.5, y + 0.5, 0)) continue;
            // In the shape but outside its shrunken copy means on the ring. For a rectangle
            // starting at x = 10 with w = 3, centre 12.5 is still border and 13.5 is interior.
            bool border = has_pen && !inside(x + 0.5, y + 0.5, w);
            if (border) {
                canvas.Plot(x, y, PixelFromColor(pen.color), dc.st.rop2);
            } else if (!styled_outline_done || inside(x + 0.5, y + 0.5, 1)) {
                // With an outline already drawn, the fill keeps one pixel away from the edge, so
                // it does not paint over the dashes or their gaps.
                auto p = BrushPixel(dc.st.brush.get(), dc, x, y);
                if (p) canvas.Plot(x, y, *p, dc.st.rop2);
            }
        }
}

bool EllipseInside(double x, double y, const RECT& b, double shrink) {
    // A shrink as large as a radius leaves no inner ellipse. The answer is then no for every
    // point, and the caller paints the whole figure as border.
    double rx = (b.right - b.left) / 2.0 - shrink, ry = (b.bottom - b.top) / 2.0 - shrink;
    if (rx <= 0 || ry <= 0) return false;
    double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0;
    double u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v <= 1.0;
}

// The corner sizes ew and eh are full ellipse diameters, hence the halves. If shrink eats up the
// box, l passes r and the first test turns every point away.
bool RoundRectInside(double x, double y, const RECT& b, double ew, double eh, double shrink) {
    double l = b.left + shrink, t = b.top + shrink, r = b.right - shrink, bt = b.bottom - shrink;
    if (x < l || x > r || y < t || y > bt) return false;
    // Radii are capped at half the box, so oversized corners meet in the middle. A corner of zero
    // size leaves a plain rectangle.
    double rx = std::min(ew / 2.0, (r - l) / 2.0), ry = std::min(eh / 2.0, (bt - t) / 2.0);
    if (rx <= 0 || ry <= 0) return true;
    // (cx, cy) is the point nearest to (x, y) in the rectangle spanned by the corner centres.
    // Beside a straight edge one difference is zero and the point passes; in a corner the ellipse
    // equation decides.
    double cx = x < l + rx ? l + rx : x > r - rx ? r - rx : x;
    double cy = y < t + ry ? t + ry : y > bt - ry ? bt - ry : y;
    double u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v <= 1.0;
}

// Shared by the shape calls: DC lookup, canvas and printing record.
template <class Fn>
BOOL OnDc(HDC hdc, Fn&& fn) {
    // The lock covers the lookup and the whole of fn, and it is recursive, so callers that already
    // hold it may come through here. TRUE means that the DC was found, not that any pixel changed.
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return FALSE;
    fn(*dc);
    return TRUE;
}

std::vector<POINT> DevicePoints(const Dc& dc, const POINT* pts, int n) {
    std::vector<POINT> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(ToDevice(dc.st, pts[i]));
    return out;
}

void PolylineDevice(Canvas& canvas, const std::vector<POINT>& pts, bool close) {
    // One PenRun serves all segments, which keeps the dashes continuous. Since Line leaves out its
    // end point, a joint is drawn once, as the start of the next segment; that matters for
    // R2_XORPEN, where a second dot would undo the first.
    PenRun run(canvas, *canvas.dc().st.pen);
    for (size_t i = 0; i + 1 < pts.size(); ++i) run.Line(pts[i], pts[i + 1]);
    if (close && pts.size() > 2) run.Line(pts.back(), pts.front());
}

}  // namespace

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
    return OnDc(hdc, [&](Dc& dc) {
        POINT pts[2] = {dc.st.pos, {x, y}};
        // The item is handed to Record before the canvas is tested, so a DC with no picture to
        // draw on still gets its line noted.
        Record(dc, LineItem(dc, pts, 2, DisplayItem::Kind::Line));
        Canvas canvas(dc);
        if (canvas.Ok())
            PenRun(canvas, *dc.st.pen).Line(ToDevice(dc.st, pts[0]), ToDevice(dc.st, pts[1]));
        // The current position is kept in logical units and moves even when the line was clipped
        // away or there was no surface.
        dc.st.pos = {x, y};
    });
}

// Unlike LineTo, this neither starts from the current position nor moves it.
BOOL WINAPI Polyline(HDC hdc, const POINT* pts, int n) {
    if (!pts || n < 2) return FALSE;
    return OnDc(hdc, [&](Dc& dc) {
        Record(dc, LineItem(dc, pts, n, DisplayItem::Kind::Line));
        Canvas canvas(dc);
        if (!canvas.Ok()) return;
        PolylineDevice(canvas, DevicePoints(dc, pts, n), false);
    });
}

BOOL WINAPI Polygon(HDC hdc, const POINT* pts, int n) {
    if (!pts || n < 2) return FALSE;
    return OnDc(hdc, [&](Dc& dc) {
        Record(dc, LineItem(dc, pts, n, DisplayItem::Kind::Polygon));
        Canvas canvas(dc);
        if (!canvas.Ok()) return;
        std::vector<POINT> d = DevicePoints(dc, pts, n);
        RECT box = d.empty() ? RECT{} : RECT{d[0].x, d[0].y, d[0].x, d[0].y};
        for (auto& p : d)
            box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x),
                   std::max(box.bottom, p.y)};
        // Scan lines through pixel centres; crossings sorted, filled by the DC's fill mode.
        for (int y = box.top; y < box.bottom; ++y) {
            // Device points are whole numbers, so a scan line at y + 0.5 never runs through a
            // vertex, and a corner cannot be counted twice.
            double sy = y + 0.5;
            std::vector<std::pair<double, int>> xs;
            for (size_t i = 0; i < d.size(); ++i) {
                POINT a = d[i], b = d[(i + 1) % d.size()];
                // Both ends on the same side means no crossing. This also drops horizontal edges,
                // which would otherwise divide by zero below.
                if ((a.y <= sy) == (b.y <= sy)) continue;
                double x = a.x + (sy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
                // The sign is the edge's direction, 1 for downward and -1 for upward, and feeds
                // the winding count.
                xs.emplace_back(x, b.y > a.y ? 1 : -1);
            }
            std::sort(xs.begin(), xs.end());
            int winding = 0;
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                winding += xs[i].second;
                // With one square inside another, both drawn the same way round, the winding count
                // goes 1, 2, 1. WINDING fills all three spans; ALTERNATE fills spans 0 and 2 and
                // leaves the hole.
                bool in = dc.st.fill_mode == WINDING ? winding != 0 : i % 2 == 0;
                if (!in) continue;
                // Takes the pixels whose centres lie from the left crossing up to, but not on, the
                // right one. Crossings 1.25 and 4.5 give x = 1, 2 and 3, and two spans that touch
                // never share a pixel.
                for (int x = static_cast<int>(std::ceil(xs[i].first - 0.5));
                     x + 0.5 < xs[i + 1].first; ++x) {
                    auto p = BrushPixel(dc.st.brush.get(), dc, x, y);
                    if (p) canvas.Plot(x, y, *p, dc.st.rop2);
                }
            }
        }
        // The outline goes last so that it lies on top of the fill.
        PolylineDevice(canvas, d, true);
    });
}

// A wide pen is centred on the figure's edge (PS_INSIDEFRAME keeps it inside), so the
// figure grows by half the width.
static RECT FigureBox(const Dc& dc, RECT box) {
    const Pen& pen = *dc.st.pen;
    int w = LengthToDeviceX(dc.st, pen.width);
    // Width 5 grows the box by 2 on each side; the ring of 5 that is then measured inwards has 2
    // pixels outside the old edge line, one on it and 2 inside. Widths 1 and 2 leave the box as it
    // is.
    if (w > 1 && pen.style != PS_INSIDEFRAME && pen.style != PS_NULL)
        InflateRect(&box, (w - 1) / 2, (w - 1) / 2);
    return box;
}

// The figure calls: recorded as asked, drawn in the box the pen makes of it.
template <class Draw>
BOOL Figure(HDC hdc, DisplayItem::Kind kind, RECT logical, Draw&& draw) {
    return OnDc(hdc, [&](Dc& dc) {
        RECT box = RectToDevice(dc.st, logical);
        // Recorded before FigureBox, so the item holds the box that was asked for, without the
        // growth for the pen.
        Record(dc, ShapeItem(dc, kind, logical, box));
        box = FigureBox(dc, box);
        Canvas canvas(dc);
        if (canvas.Ok() && !Empty(box)) draw(dc, canvas, box);
    });
}

BOOL WINAPI Rectangle(HDC hdc, int l, int t, int r, int b) {
    return Figure(hdc, DisplayItem::Kind::Rectangle, {l, t, r, b},
                  [](Dc& dc, Canvas& canvas, RECT box) {
                      const Pen& pen = *dc.st.pen;
                      if (pen.style == PS_NULL) {  // without a pen the figure is one pixel smaller
                          box.right -= 1;
                          box.bottom -= 1;
                      }
                      int w = std::max(1, LengthToDeviceX(dc.st, pen.width));
                      // A one-pixel outline is drawn as lines, since the ring test in DrawShape
                      // knows nothing of dashes. DrawShape is then told that the outline is done.
                      bool thin = pen.style != PS_NULL && w == 1;
                      if (thin) {
                          // The box excludes its right and bottom edges, so the corners sit one
                          // pixel in: {10, 10, 20, 15} gives a ring from (10,10) to (19,14).
                          std::vector<POINT> ring{{box.left, box.top},
                                                  {box.right - 1, box.top},
                                                  {box.right - 1, box.bottom - 1},
                                                  {box.left, box.bottom - 1}};
                          PolylineDevice(canvas, ring, true);
                          // In a box of one single pixel the ring's corners coincide and Line
                          // draws nothing, so the pixel has to be plotted here.
                          if (box.right - box.left == 1 || box.bottom - box.top == 1)
                              canvas.Plot(box.right - 1, box.bottom - 1, PixelFromColor(pen.color),
                                          dc.st.rop2);
                      }
                      DrawShape(
                          canvas, box,
                          [&](double x, double y, int shrink) {
                              return x >= box.left + shrink && x < box.right - shrink &&
                                     y >= box.top + shrink && y < box.bottom - shrink;
                          },
                          thin);
                  });
}

BOOL WINAPI Ellipse(HDC hdc, int l, int t, int r, int b) {
    return Figure(hdc, DisplayItem::Kind::Ellipse, {l, t, r, b}, [](Dc&, Canvas& canvas, RECT box) {
        DrawShape(canvas, box,
                  [&](double x, double y, int shrink) { return EllipseInside(x, y, box, shrink); });
    });
}

BOOL WINAPI RoundRect(HDC hdc, int l, int t, int r, int b, int ew, int eh) {
    return Figure(hdc, DisplayItem::Kind::RoundRect, {l, t, r, b},
                  [&](Dc& dc, Canvas& canvas, RECT box) {
                      double dw = LengthToDeviceX(dc.st, ew), dh = LengthToDeviceY(dc.st, eh);
                      DrawShape(canvas, box, [&](double x, double y, int shrink) {
                          return RoundRectInside(x, y, box, dw, dh, shrink);
                      });
                  });
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    return OnDc(hdc, [&](Dc& dc) {
        RECT logical{x, y, x + w, y + h};
        RECT box = RectToDevice(dc.st, logical);
        DisplayItem item = ShapeItem(dc, DisplayItem::Kind::Fill, logical, box);
        item.rop = rop;
        Record(dc, item);
        Canvas canvas(dc);
        // The raster code's table byte sits in bits 16 to 23: PATCOPY, 0x00F00021, gives 0xF0, and
        // DSTINVERT, 0x00550009, gives 0x55.
        canvas.FillRect(box, dc.st.brush.get(), static_cast<uint8_t>(rop >> 16));
    });
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    POINT p = ToDevice(dc->st, {x, y});
    DisplayItem item;
    item.kind = DisplayItem::Kind::Pixel;
    item.logical_pos = {x, y};
    item.device_pos = p;
    item.logical = {x, y, x + 1, y + 1};
    item.device = {p.x, p.y, p.x + 1, p.y + 1};
    item.color = color & 0xFFFFFF;
    Record(*dc, item);
    Canvas canvas(*dc);
    // A point outside the clip reports CLR_INVALID, though its item has been passed to Record by
    // then.
    if (!canvas.Ok() || !canvas.Visible(p.x, p.y)) return CLR_INVALID;
    // Put stores the colour directly, so the DC's raster operation plays no part. Reading the
    // pixel back returns what was really stored, which is black or white on a mono bitmap.
    canvas.Put(p.x, p.y, PixelFromColor(color & 0xFFFFFF));
    return ColorFromPixel(canvas.Get(p.x, p.y));
}

BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color) {
    return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    POINT p = ToDevice(dc->st, {x, y});
    Canvas canvas(*dc);
    if (!canvas.Ok() || !canvas.Visible(p.x, p.y)) return CLR_INVALID;
    return ColorFromPixel(canvas.Get(p.x, p.y));
}

BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
    // The lock is taken before the lookups, so region and brush cannot be changed by another
    // engine call between being found and being used.
    Guard g(EngineLock());
    auto region = Lookup<Region>(hrgn);
    auto brush = BrushFromHandle(hbr);
    if (!region || !brush) return FALSE;
    return OnDc(hdc, [&](Dc& dc) {
        Canvas canvas(dc);
        for (const RECT& r : region->rects) canvas.FillRect(r, brush.get());
    });
}

// ---- user32 rectangles --------------------------------------------------------------------
int WINAPI FillRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
    Guard g(EngineLock());
    auto brush = BrushFromHandle(hbr);
    if (!rc || !brush) return FALSE;
    return OnDc(hdc, [&](Dc& dc) {
        RECT box = RectToDevice(dc.st, *rc);
        DisplayItem item = ShapeItem(dc, DisplayItem::Kind::Fill, *rc, box);
        // ShapeItem filled in the DC's own pen and brush. This call draws no outline and uses the
        // brush it was given, so both colours are replaced.
        item.color = CLR_INVALID;
        item.fill = brush->style == BS_SOLID ? brush->color : CLR_INVALID;
        Record(dc, item);
        // The temporary canvas dies at the end of this statement, which is when a DIB section gets
        // its bits back.
        Canvas(dc).FillRect(box, brush.get());
    });
}

int WINAPI FrameRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
    Guard g(EngineLock());
    auto brush = BrushFromHandle(hbr);
    if (!rc || !brush) return FALSE;
    return OnDc(hdc, [&](Dc& dc) {
        RECT b = RectToDevice(dc.st, *rc);
        if (Empty(b)) return;
        // The frame is one logical unit thick, but at least one pixel when the mapping scales
        // down.
        int wx = std::max(1, LengthToDeviceX(dc.st, 1)),
            wy = std::max(1, LengthToDeviceY(dc.st, 1));
        Canvas canvas(dc);
        canvas.FillRect({b.left, b.top, b.right, b.top + wy}, brush.get());
        canvas.FillRect({b.left, b.bottom - wy, b.right, b.bottom}, brush.get());
        // The side strips leave out the rows that the top and bottom strips have covered. A 10 by
        // 6 frame one pixel thick fills two rows of 10 and two columns of 4.
        canvas.FillRect({b.left, b.top + wy, b.left + wx, b.bottom - wy}, brush.get());
        canvas.FillRect({b.right - wx, b.top + wy, b.right, b.bottom - wy}, brush.get());
    });
}

BOOL WINAPI InvertRect(HDC hdc, const RECT* rc) {
    if (!rc) return FALSE;
    // Code 0x55 inverts the destination and ignores the pattern, which is why a null brush will
    // do. A second call brings the old pixels back.
    return OnDc(hdc, [&](Dc& dc) { Canvas(dc).FillRect(RectToDevice(dc.st, *rc), nullptr, 0x55); });
}

BOOL WINAPI DrawFocusRect(HDC hdc, const RECT* rc) {
    if (!rc) return FALSE;
    return OnDc(hdc, [&](Dc& dc) {
        RECT b = RectToDevice(dc.st, *rc);
        Canvas canvas(dc);
        if (!canvas.Ok() || Empty(b)) return;
        // Every other pixel of the frame inverted, so a second call takes it away again.
        auto dot = [&](int x, int y) {
            // The parity comes from device coordinates, not from the frame's corner, so the same
            // rectangle hits the same pixels on every call.
            if (((x + y) & 1) == 0 && canvas.Visible(x, y))
                canvas.Put(x, y, ~canvas.Get(x, y) & kWhitePixel);
        };
        for (int x = b.left; x < b.right; ++x) {
            dot(x, b.top);
            // In a frame one row high, top and bottom are the same line; without this test its
            // pixels would be inverted twice and show nothing. The check for the right column
            // below does the same for a width of one.
            if (b.bottom - 1 > b.top) dot(x, b.bottom - 1);
        }
        // Starts below the top row and stops above the bottom one, because the corners were
        // handled by the loop above.
        for (int y = b.top + 1; y < b.bottom - 1; ++y) {
            dot(b.left, y);
            if (b.right - 1 > b.left) dot(b.right - 1, y);
        }
    });
}

BOOL WINAPI DrawEdge(HDC hdc, LPRECT rc, UINT edge, UINT flags) {
    if (!rc) return FALSE;
    return OnDc(hdc, [&](Dc& dc) {
        RECT b = RectToDevice(dc.st, *rc);
        Canvas canvas(dc);
        auto line = [&](RECT r, int color) {
            // A brush built on the stack is solid by default, so no handle or table entry is
            // needed for it.
            Brush brush;
            brush.color = GetSysColor(color);
            canvas.FillRect(r, &brush);
        };
        // One ring: the top-left sides first, then the bottom-right sides over the corners.
        auto ring = [&](int tl, int br) {
            if (Empty(b)) return;
            if (flags & BF_LEFT) line({b.left, b.top, b.left + 1, b.bottom - 1}, tl);
            if (flags & BF_TOP) line({b.left, b.top, b.right - 1, b.top + 1}, tl);
            if (flags & BF_RIGHT) line({b.right - 1, b.top, b.right, b.bottom}, br);
            if (flags & BF_BOTTOM) line({b.left, b.bottom - 1, b.right, b.bottom}, br);
            // Only the sides that were drawn move in, and b is shared by both rings, so the inner
            // ring lands just inside the outer one. With all four sides, {0, 0, 10, 10} becomes
            // {1, 1, 9, 9} and then {2, 2, 8, 8}.
            if (flags & BF_LEFT) b.left++;
            if (flags & BF_TOP) b.top++;
            if (flags & BF_RIGHT) b.right--;
            if (flags & BF_BOTTOM) b.bottom--;
        };
        UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
        if (flags & BF_MONO) {
            if (outer) ring(COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
            if (inner) ring(COLOR_WINDOW, COLOR_WINDOW);
        } else if (flags & BF_FLAT) {
            if (outer) ring(COLOR_3DSHADOW, COLOR_3DSHADOW);
            if (inner) ring(COLOR_3DFACE, COLOR_3DFACE);
        } else {
            // Raised and sunken swap which side is light. An edge part that is absent matches
            // neither test, draws no ring and leaves b unshrunk.
            if (outer == BDR_RAISEDOUTER)
                ring(COLOR_3DLIGHT, COLOR_3DDKSHADOW);
            else if (outer == BDR_SUNKENOUTER)
                ring(COLOR_3DSHADOW, COLOR_3DHILIGHT);
            if (inner == BDR_RAISEDINNER)
                ring(COLOR_3DHILIGHT, COLOR_3DSHADOW);
            else if (inner == BDR_SUNKENINNER)
                ring(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
        }
        // By now b is what the rings left over, so the middle does not paint over them.
        if ((flags & BF_MIDDLE) && !Empty(b))
            line(b, (flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE);
        // The caller's rectangle becomes the remaining interior, turned back into logical units,
        // ready for drawing the contents.
        if (flags & BF_ADJUST) *rc = RectToLogical(dc.st, b);
    });
}
