// Draws the presentation library's pictures at build time: the colour laser printer in each
// state the status display shows, the paper animation, the toolbar buttons and the status
// icons. Everything is an 8-bit palettised DIB; in the printer pictures and animation frames
// the palette's magenta (255, 0, 255) is the transparent key the status window masks out.
//
//     make_bitmaps <output folder>
//     make_bitmaps --palette <file.bmp>
//     make_bitmaps --consumables <output folder>
//
// writes pm<id>.bmp for every bitmap and pm<id>.ico for every icon group; with --palette it
// writes only the status window's palette bitmap: one row of every colour of the palette, whose
// colour table the window builds its logical palette from.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// The one palette of every image; index 0 is the transparent key.
enum Colour : std::uint8_t {
    Key,
    Black,
    White,
    Grey1,  // light body
    Grey2,
    Grey3,
    Grey4,  // dark outline
    Face,   // button face
    TonerC,
    TonerM,
    TonerY,
    TonerK,
    Red,
    Orange,
    Yellow,
    Green,
    DarkGreen,
    Blue,
    Navy,
    Paper,
    Lcd,
    Brown,
    DarkRed,
    kColourCount
};

constexpr std::array<Rgb, kColourCount> kPalette = {{
    {255, 0, 255},   {0, 0, 0},     {255, 255, 255}, {226, 228, 232}, {190, 193, 200},
    {140, 144, 152}, {70, 72, 80},  {192, 192, 192}, {0, 160, 224},   {214, 0, 110},
    {250, 214, 0},   {30, 30, 30},  {220, 30, 30},   {245, 140, 20},  {255, 230, 60},
    {40, 200, 60},   {20, 110, 40}, {30, 80, 220},   {20, 30, 110},   {250, 250, 244},
    {120, 190, 230}, {150, 90, 40}, {140, 20, 20},
}};

class Canvas {
  public:
    Canvas(int w, int h, Colour fill) : w_(w), h_(h), px_(static_cast<size_t>(w * h), fill) {}
    int W() const { return w_; }
    int H() const { return h_; }
    std::uint8_t At(int x, int y) const { return px_[static_cast<size_t>(y * w_ + x)]; }

    void Dot(int x, int y, Colour c) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[static_cast<size_t>(y * w_ + x)] = c;
    }
    void Fill(int x0, int y0, int x1, int y1, Colour c) {  // inclusive corners
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Dot(x, y, c);
    }
    void Frame(int x0, int y0, int x1, int y1, Colour c) {
        Line(x0, y0, x1, y0, c);
        Line(x0, y1, x1, y1, c);
        Line(x0, y0, x0, y1, c);
        Line(x1, y0, x1, y1, c);
    }
    void Box(int x0, int y0, int x1, int y1, Colour fill, Colour edge) {
        Fill(x0, y0, x1, y1, fill);
        Frame(x0, y0, x1, y1, edge);
    }
    void Line(int x0, int y0, int x1, int y1, Colour c) {
        int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            Dot(x0, y0, c);
            if (x0 == x1 && y0 == y1) return;
            int e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    }
    void Thick(int x0, int y0, int x1, int y1, Colour c) {
        for (int d = -1; d <= 1; ++d) {
            Line(x0 + d, y0, x1 + d, y1, c);
            Line(x0, y0 + d, x1, y1 + d, c);
        }
    }
    void Disc(int cx, int cy, int r, Colour c) {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r) Dot(cx + x, cy + y, c);
    }
    void Triangle(int ax, int ay, int bx, int by, int cx, int cy, Colour c) {
        int x0 = std::min({ax, bx, cx}), x1 = std::max({ax, bx, cx});
        int y0 = std::min({ay, by, cy}), y1 = std::max({ay, by, cy});
        auto side = [](int px, int py, int qx, int qy, int x, int y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                int a = side(ax, ay, bx, by, x, y), b = side(bx, by, cx, cy, x, y),
                    d = side(cx, cy, ax, ay, x, y);
                if ((a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0)) Dot(x, y, c);
            }
    }

    std::vector<std::uint8_t> Rows() const {  // bottom-up, each row padded to 4 bytes
        int stride = (w_ + 3) & ~3;
        std::vector<std::uint8_t> out(static_cast<size_t>(stride * h_), 0);
        for (int y = 0; y < h_; ++y)
            std::copy_n(px_.begin() + y * w_, w_, out.begin() + (h_ - 1 - y) * stride);
        return out;
    }

  private:
    int w_, h_;
    std::vector<std::uint8_t> px_;
};

void Put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// BITMAPINFOHEADER and colour table of an 8-bit image (height doubled for an icon).
std::vector<std::uint8_t> DibHeader(const Canvas& c, int heightFactor, std::uint32_t imageBytes,
                                    std::span<const Rgb> palette = kPalette) {
    std::vector<std::uint8_t> b;
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(c.W()));
    Put32(b, static_cast<std::uint32_t>(c.H() * heightFactor));
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, 0);  // BI_RGB
    Put32(b, imageBytes);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, static_cast<std::uint32_t>(palette.size()));
    Put32(b, static_cast<std::uint32_t>(palette.size()));
    for (const Rgb& rgb : palette) {
        b.push_back(rgb.b);
        b.push_back(rgb.g);
        b.push_back(rgb.r);
        b.push_back(0);
    }
    return b;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_bitmaps: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void WriteBmp(const std::filesystem::path& path, const Canvas& c,
              std::span<const Rgb> palette = kPalette) {
    std::vector<std::uint8_t> rows = c.Rows();
    std::vector<std::uint8_t> dib = DibHeader(c, 1, static_cast<std::uint32_t>(rows.size()), palette);
    std::vector<std::uint8_t> file = {'B', 'M'};
    Put32(file, static_cast<std::uint32_t>(14 + dib.size() + rows.size()));
    Put32(file, 0);
    Put32(file, static_cast<std::uint32_t>(14 + dib.size()));
    file.insert(file.end(), dib.begin(), dib.end());
    file.insert(file.end(), rows.begin(), rows.end());
    WriteFile(path, file);
}

// An icon file with one 32 x 32 image: the colour rows, then the AND mask (set where the key
// colour is, so those pixels show what lies behind).
void WriteIco(const std::filesystem::path& path, const Canvas& c) {
    std::vector<std::uint8_t> rows = c.Rows();
    int maskStride = ((c.W() + 31) / 32) * 4;
    std::vector<std::uint8_t> mask(static_cast<size_t>(maskStride * c.H()), 0);
    for (int y = 0; y < c.H(); ++y)
        for (int x = 0; x < c.W(); ++x)
            if (c.At(x, y) == Key)
                mask[static_cast<size_t>((c.H() - 1 - y) * maskStride + x / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
    std::vector<std::uint8_t> image =
        DibHeader(c, 2, static_cast<std::uint32_t>(rows.size() + mask.size()));
    image.insert(image.end(), rows.begin(), rows.end());
    image.insert(image.end(), mask.begin(), mask.end());
    std::vector<std::uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, 1);
    file.push_back(static_cast<std::uint8_t>(c.W()));
    file.push_back(static_cast<std::uint8_t>(c.H()));
    file.push_back(0);  // 256 colours or more
    file.push_back(0);
    Put16(file, 1);
    Put16(file, 8);
    Put32(file, static_cast<std::uint32_t>(image.size()));
    Put32(file, 6 + 16);
    file.insert(file.end(), image.begin(), image.end());
    WriteFile(path, file);
}

// ---- the printer -----------------------------------------------------------------------

constexpr int kPicW = 134, kPicH = 114;

enum class Lamp { Ready, Warning, Error, Off };

struct Printer {
    bool coverOpen = false;
    bool cassetteOut = false;
    bool manualTrayOpen = false;
    bool noPaper = false;
    bool grey = false;  // switched off or not reachable
    Lamp lamp = Lamp::Ready;
};

// The printer stands on the right of the pane; its output tray opens to the left, where the
// animation's sheets leave it.
void DrawPrinter(Canvas& c, const Printer& p) {
    Colour body = p.grey ? Grey2 : Grey1;
    // shadow on the floor
    c.Fill(30, 104, 131, 106, Grey3);
    // lower body with the paper cassette
    c.Box(34, 58, 128, 102, body, Grey4);
    // upper body (the scanner-less colour laser: a tall engine with a flat top)
    c.Box(38, 26, 126, 58, body, Grey4);
    // top cover: closed flat, or lifted at the back
    if (p.coverOpen) {
        c.Triangle(38, 26, 126, 26, 126, 4, Grey2);
        c.Line(38, 26, 126, 4, Grey4);
        c.Line(126, 4, 126, 26, Grey4);
        c.Fill(44, 22, 118, 25, Grey4);  // the open engine
    } else {
        c.Box(38, 20, 126, 26, Grey2, Grey4);
    }
    // output tray, sloping to the left
    c.Triangle(8, 42, 38, 34, 38, 42, Grey3);
    c.Line(8, 42, 38, 34, Grey4);
    c.Line(8, 42, 38, 42, Grey4);
    if (!p.noPaper && !p.grey) c.Fill(14, 38, 30, 39, Paper);
    // the four toner doors, C M Y K
    const Colour toners[] = {TonerC, TonerM, TonerY, TonerK};
    for (int i = 0; i < 4; ++i) {
        int x = 44 + i * 14;
        c.Box(x, 44, x + 10, 52, p.grey ? Grey3 : toners[i], Grey4);
    }
    // operator panel: display and status lamp
    c.Box(100, 30, 122, 40, p.grey ? Grey3 : Lcd, Grey4);
    Colour lamp = p.lamp == Lamp::Ready     ? Green
                  : p.lamp == Lamp::Warning ? Orange
                  : p.lamp == Lamp::Error   ? Red
                                            : Grey4;
    c.Disc(111, 48, 3, lamp);
    // cassette with its handle, pulled out when open
    int dy = p.cassetteOut ? 8 : 0;
    c.Box(38, 72 + dy, 124, 96 + dy, p.grey ? Grey3 : Grey2, Grey4);
    c.Fill(70, 82 + dy, 92, 84 + dy, Grey4);
    if (p.cassetteOut && !p.noPaper) c.Fill(42, 73 + dy, 120, 75 + dy, Paper);
    // manual tray flap on the right side
    if (p.manualTrayOpen) {
        c.Triangle(128, 62, 133, 62, 133, 90, Grey2);
        c.Line(128, 62, 133, 90, Grey4);
        c.Fill(129, 64, 132, 70, Paper);
    }
}

// A warning sign: a yellow triangle with an exclamation mark, or a red disc with a cross.
void Warn(Canvas& c, int x, int y) {
    c.Triangle(x, y + 18, x + 10, y, x + 20, y + 18, Black);
    c.Triangle(x + 2, y + 17, x + 10, y + 3, x + 18, y + 17, Yellow);
    c.Fill(x + 9, y + 7, x + 11, y + 12, Black);
    c.Fill(x + 9, y + 14, x + 11, y + 15, Black);
}
void Cross(Canvas& c, int x, int y) {
    c.Disc(x + 9, y + 9, 9, DarkRed);
    c.Disc(x + 9, y + 9, 8, Red);
    c.Thick(x + 5, y + 5, x + 13, y + 13, White);
    c.Thick(x + 13, y + 5, x + 5, y + 13, White);
}

void Sheet(Canvas& c, int x, int y, int w, int h) {
    c.Box(x, y, x + w, y + h, Paper, Grey3);
}

using Painter = std::function<void(Canvas&)>;

struct PictureRow {
    int id;
    Painter paint;
};

Canvas Picture(const Printer& p, const Painter& extra = {}) {
    Canvas c(kPicW, kPicH, Key);
    DrawPrinter(c, p);
    if (extra) extra(c);
    return c;
}

std::vector<std::pair<int, Canvas>> Pictures() {
    std::vector<std::pair<int, Canvas>> out;
    auto add = [&](int id, Printer p, const Painter& extra = {}) {
        out.emplace_back(id, Picture(p, extra));
    };
    add(301, {});  // ready
    // 210: printing, the background of the paper animation (the sheets are the frames)
    add(210, {}, [](Canvas& c) { c.Fill(34, 36, 37, 40, Grey4); });
    // 302: paper differs from the one asked for: a sheet of another size on the cassette
    add(302, {.cassetteOut = true, .lamp = Lamp::Warning}, [](Canvas& c) {
        Sheet(c, 4, 60, 24, 32);
        c.Line(8, 68, 22, 68, Grey3);
        c.Line(8, 74, 22, 74, Grey3);
        Warn(c, 6, 92 - 18);
    });
    // 303: no paper: the empty cassette pulled out
    add(303, {.cassetteOut = true, .noPaper = true, .lamp = Lamp::Warning},
        [](Canvas& c) { Warn(c, 8, 70); });
    // 305: cover open
    add(305, {.coverOpen = true, .lamp = Lamp::Warning}, [](Canvas& c) { Warn(c, 10, 4); });
    // 308: toner cartridge out of the printer
    add(308, {.lamp = Lamp::Warning}, [](Canvas& c) {
        c.Box(6, 60, 30, 70, TonerK, Grey4);
        c.Fill(26, 62, 29, 68, Grey3);
        Warn(c, 8, 76);
    });
    // 309: communication error: a broken cable
    add(309, {.lamp = Lamp::Error}, [](Canvas& c) {
        c.Thick(34, 90, 22, 90, Grey4);
        c.Thick(22, 90, 18, 96, Grey4);
        c.Thick(12, 100, 4, 108, Grey4);
        Cross(c, 4, 64);
    });
    // 310: out of memory: a memory module
    add(310, {.lamp = Lamp::Error}, [](Canvas& c) {
        c.Box(4, 74, 30, 84, DarkGreen, Black);
        for (int x = 7; x < 30; x += 5) c.Fill(x, 76, x + 2, 80, Black);
        for (int x = 6; x < 30; x += 3) c.Dot(x, 84, Yellow);
        Cross(c, 8, 52);
    });
    // 311: disk full: a disk
    add(311, {.lamp = Lamp::Error}, [](Canvas& c) {
        c.Box(6, 70, 28, 92, Navy, Black);
        c.Fill(10, 70, 24, 78, Grey2);
        c.Fill(10, 84, 24, 92, White);
        Cross(c, 8, 48);
    });
    // 312: network board error: a network plug
    add(312, {.lamp = Lamp::Error}, [](Canvas& c) {
        c.Box(8, 82, 22, 94, Grey2, Grey4);
        c.Fill(12, 94, 18, 98, Grey4);
        c.Thick(15, 98, 15, 110, Blue);
        c.Thick(22, 88, 34, 88, Blue);
        Cross(c, 6, 58);
    });
    // 313: offline: the printer switched off
    add(313, {.grey = true, .lamp = Lamp::Off});
    // 314: paper jam: a crumpled sheet in the output slot
    add(314, {.lamp = Lamp::Warning}, [](Canvas& c) {
        int xs[] = {8, 14, 20, 26, 32, 38};
        int ys[] = {46, 38, 48, 36, 46, 40};
        for (int i = 0; i + 1 < 6; ++i) c.Thick(xs[i], ys[i], xs[i + 1], ys[i + 1], Paper);
        for (int i = 0; i + 1 < 6; ++i) c.Line(xs[i], ys[i] + 2, xs[i + 1], ys[i + 1] + 2, Grey3);
        Warn(c, 6, 56);
    });
    // 324: cassette open
    add(324, {.cassetteOut = true, .lamp = Lamp::Warning}, [](Canvas& c) { Warn(c, 8, 70); });
    // 326: fuser missing: the fuser unit beside the printer
    add(326, {.lamp = Lamp::Warning}, [](Canvas& c) {
        c.Box(4, 66, 30, 76, Orange, Brown);
        c.Disc(10, 71, 3, Brown);
        c.Disc(24, 71, 3, Brown);
        Warn(c, 8, 82);
    });
    // 328: check the paper of the manual tray
    add(328, {.manualTrayOpen = true, .lamp = Lamp::Warning}, [](Canvas& c) { Warn(c, 8, 62); });
    // 331: waste toner container
    add(331, {.lamp = Lamp::Warning}, [](Canvas& c) {
        c.Box(6, 64, 28, 80, Grey4, Black);
        c.Fill(8, 72, 26, 79, Black);
        Warn(c, 8, 84);
    });
    // 333: drum cartridge
    add(333, {.lamp = Lamp::Warning}, [](Canvas& c) {
        c.Box(4, 64, 32, 74, Grey2, Grey4);
        c.Fill(6, 66, 30, 70, DarkGreen);
        Warn(c, 8, 80);
    });
    return out;
}

// Animation frames 211-215: one sheet leaving the printer, further left in each frame.
constexpr int kFrameW = 56, kFrameH = 24;

Canvas Frame(int step) {
    Canvas c(kFrameW, kFrameH, Key);
    int slope = 2 + step;  // the sheet tilts down along the tray as it leaves
    for (int x = 0; x < 40; ++x) {
        int y = 4 + (40 - x) * slope / 40;
        c.Line(8 + x, y, 8 + x, y + 3, Paper);
        c.Dot(8 + x, y + 4, Grey3);
    }
    c.Line(8, 4 + slope, 8, 8 + slope, Grey3);
    return c;
}

// ---- toolbar buttons ---------------------------------------------------------------------

Canvas PauseButton() {  // 220: 39 x 16, pause
    Canvas c(39, 16, Face);
    c.Fill(15, 3, 17, 12, Navy);
    c.Fill(21, 3, 23, 12, Navy);
    return c;
}

Canvas RecoveryButton() {  // 219: 42 x 19, resume after error
    Canvas c(42, 19, Face);
    c.Triangle(10, 9, 20, 3, 20, 15, Orange);
    c.Line(10, 9, 20, 3, Brown);
    c.Line(10, 9, 20, 15, Brown);
    c.Triangle(24, 3, 24, 15, 34, 9, DarkGreen);
    return c;
}

Canvas ConsumablesAndRefresh() {  // 217: 2 x 16 x 16, consumables information, refresh
    Canvas c(32, 16, Face);
    const Colour toners[] = {TonerC, TonerM, TonerY, TonerK};
    for (int i = 0; i < 4; ++i) c.Box(1 + i * 3, 3 + i % 2, 3 + i * 3, 13, toners[i], Grey4);
    c.Box(13, 6, 14, 13, Grey2, Grey4);
    // refresh: a circular arrow
    for (int a = 0; a < 300; a += 6) {
        double rad = a * 3.14159265 / 180.0;
        int x = 24 + static_cast<int>(5.5 * std::cos(rad));
        int y = 8 - static_cast<int>(5.5 * std::sin(rad));
        c.Dot(x, y, DarkGreen);
        c.Dot(x, y + 1, DarkGreen);
    }
    c.Triangle(27, 1, 31, 5, 26, 6, DarkGreen);
    return c;
}

Canvas ResumeAndCancel() {  // 221: 2 x 16 x 16, resume, cancel printing
    Canvas c(32, 16, Face);
    c.Triangle(5, 3, 5, 12, 12, 8, DarkGreen);
    c.Thick(20, 4, 27, 11, Red);
    c.Thick(27, 4, 20, 11, Red);
    return c;
}

// ---- icons ---------------------------------------------------------------------------------

Canvas SmallPrinter(Colour lamp) {
    Canvas c(32, 32, Key);
    c.Box(4, 12, 27, 26, Grey1, Grey4);
    c.Box(7, 7, 24, 12, White, Grey3);  // paper in the input
    c.Box(6, 20, 25, 24, Grey2, Grey4);
    c.Fill(8, 14, 10, 16, TonerC);
    c.Fill(12, 14, 14, 16, TonerM);
    c.Fill(16, 14, 18, 16, TonerY);
    c.Fill(20, 14, 22, 16, TonerK);
    c.Disc(24, 16, 1, lamp);
    return c;
}

std::vector<std::pair<int, Canvas>> Icons() {
    std::vector<std::pair<int, Canvas>> out;
    out.emplace_back(400, SmallPrinter(Green));  // information
    Canvas paused = SmallPrinter(Orange);        // paused or done: a blue badge
    paused.Disc(24, 24, 7, Blue);
    paused.Fill(21, 20, 22, 28, White);
    paused.Fill(26, 20, 27, 28, White);
    out.emplace_back(401, paused);
    Canvas warning = SmallPrinter(Orange);  // an error the user can clear
    warning.Triangle(12, 31, 22, 13, 31, 31, Black);
    warning.Triangle(14, 30, 22, 16, 29, 30, Yellow);
    warning.Fill(21, 20, 22, 26, Black);
    warning.Fill(21, 28, 22, 29, Black);
    out.emplace_back(402, warning);
    Canvas stop = SmallPrinter(Red);  // no connection
    stop.Disc(23, 23, 8, DarkRed);
    stop.Disc(23, 23, 7, Red);
    stop.Thick(20, 20, 26, 26, White);
    stop.Thick(26, 20, 20, 26, White);
    out.emplace_back(403, stop);
    Canvas service = SmallPrinter(Red);  // service error: a spanner
    service.Disc(23, 23, 8, Navy);
    service.Thick(19, 27, 26, 20, White);
    service.Disc(26, 20, 3, White);
    service.Disc(27, 19, 1, Navy);
    out.emplace_back(404, service);
    return out;
}

// The status window's consumables pictures (--consumables).
#include "consumables_bitmaps.inc"

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: make_bitmaps <output folder> | --palette <file.bmp> | --consumables <output folder>\n";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
    if (argc == 3 && std::string(argv[1]) == "--palette") {
        Canvas palette(kColourCount, 1, Key);
        for (int i = 0; i < kColourCount; ++i) palette.Dot(i, 0, static_cast<Colour>(i));
        WriteBmp(argv[2], palette);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--consumables") return WriteConsumablesBitmaps(argv[2]);
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(usage, stderr);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    auto bmp = [&](int id, const Canvas& c) {
        WriteBmp(dir / ("pm" + std::to_string(id) + ".bmp"), c);
    };
    for (const auto& [id, c] : Pictures()) bmp(id, c);
    for (int i = 0; i < 5; ++i) bmp(211 + i, Frame(i));
    bmp(217, ConsumablesAndRefresh());
    bmp(219, RecoveryButton());
    bmp(220, PauseButton());
    bmp(221, ResumeAndCancel());
    for (const auto& [id, c] : Icons()) WriteIco(dir / ("pm" + std::to_string(id) + ".ico"), c);
    return 0;
}
