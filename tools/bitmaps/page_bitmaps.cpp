// Draws the pictures of the status window's printed pages at build time, their pixels at
// 600 dpi, as 1-bit DIBs (white paper, black ink):
//
//     sw_page_bitmaps <output folder>
//
// writes sw602.bmp (the logo of the status pages: the maker's name in white on a black plate),
// sw603.bmp (the position-adjustment picture: the feed direction) and sw604.bmp (the same for
// the first side of a duplex print).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Canvas {
    int width, height;
    // One byte a pixel, rows from the top down, all starting at 0 and so white; WriteBmp packs
    // them into bits.
    std::vector<std::uint8_t> ink;  // 1 = black
    Canvas(int w, int h) : width(w), height(h), ink(static_cast<size_t>(w) * h) {}
    // Points outside the picture are dropped, so the shapes built on this may run over an edge.
    void Set(int x, int y, bool black) {
        if (x >= 0 && y >= 0 && x < width && y < height) ink[static_cast<size_t>(y) * width + x] = black;
    }
    // The right and bottom edges are excluded: x0 = 0, x1 = 8 inks columns 0 to 7, and boxes
    // sharing an edge value neither overlap nor leave a gap.
    void Box(int x0, int y0, int x1, int y1, bool black) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) Set(x, y, black);
    }
    // The thickness t grows inwards, so the frame stays within the given corners.
    void Frame(int x0, int y0, int x1, int y1, int t) {
        Box(x0, y0, x1, y0 + t, true);
        Box(x0, y1 - t, x1, y1, true);
        Box(x0, y0, x0 + t, y1, true);
        Box(x1 - t, y0, x1, y1, true);
    }
};

// 5 x 7 dot letters, one row a string, "#" ink.
struct Letter {
    char c;
    // Text reads five characters of each row without looking for the end, so every string must be
    // at least that long.
    const char* rows[7];
};
const Letter kLetters[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
};

// x and y are the top left corner and dot is the side of one letter dot in pixels.
void Text(Canvas& c, int x, int y, int dot, const std::string& text, bool black) {
    for (char ch : text) {
        for (const Letter& l : kLetters)
            if (l.c == ch)
                for (int r = 0; r < 7; ++r)
                    for (int k = 0; k < 5; ++k)
                        if (l.rows[r][k] == '#') c.Box(x + k * dot, y + r * dot, x + (k + 1) * dot, y + (r + 1) * dot, black);
        // The advance is five dots of letter and one of gap. It also happens for a character
        // without an entry in kLetters, which is how the space in "SIDE 1" comes out blank.
        x += 6 * dot;
    }
}

// The gap after the last letter is left out so that centring is exact: "FEED" at dot 16 is 4 * 96
// - 16 = 368 pixels.
int TextWidth(const std::string& text, int dot) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * 6 * dot - dot;
}

// An arrow pointing up (the direction the sheet leaves the printer), centred on cx.
void UpArrow(Canvas& c, int cx, int top, int head, int shaft, int length) {
    // Row y is 2y + 1 pixels wide, so the tip is a single pixel and a head of 140 rows ends 279
    // wide.
    for (int y = 0; y < head; ++y) c.Box(cx - y, top + y, cx + y + 1, top + y + 1, true);
    // length counts from the tip and includes the head, so it must exceed head for a shaft to
    // show.
    c.Box(cx - shaft / 2, top + head, cx + shaft / 2, top + length, true);
}

void Put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

bool WriteBmp(const std::filesystem::path& path, const Canvas& c) {
    // Rows are padded to whole 32-bit units: 600 pixels need 75 bytes and take 76.
    const std::uint32_t stride = (static_cast<std::uint32_t>(c.width) + 31) / 32 * 4;
    const std::uint32_t image = stride * static_cast<std::uint32_t>(c.height);
    // File header, info header and two colour entries, 62 bytes in all; the pixels follow
    // directly.
    const std::uint32_t offset = 14 + 40 + 2 * 4;
    std::vector<std::uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, offset + image);
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(c.width));
    Put32(b, static_cast<std::uint32_t>(c.height));
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, 0);
    Put32(b, image);
    Put32(b, 23622);  // 600 dpi in pixels per metre
    Put32(b, 23622);
    Put32(b, 2);
    Put32(b, 2);
    Put32(b, 0x00FFFFFF);  // index 0 white paper
    Put32(b, 0x00000000);  // index 1 black ink
    // A positive height in the header means the bottom row comes first.
    for (int y = c.height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(stride);
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        for (int x = 0; x < c.width; ++x)
            if (c.ink[static_cast<size_t>(y) * c.width + x]) row[x / 8] |= 0x80 >> (x % 8);
        b.insert(b.end(), row.begin(), row.end());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

Canvas Logo() {
    const int dot = 24;
    // The margins are 48 at the sides and 36 above and below, giving 792 x 240 pixels.
    Canvas c(TextWidth("KAVRO", dot) + 2 * 48, 7 * dot + 2 * 36);
    // The plate must be inked first, as the letters are then cut out of it in white.
    c.Box(0, 0, c.width, c.height, true);
    Text(c, 48, 36, dot, "KAVRO", false);
    return c;
}

Canvas Adjustment(const std::string& label) {
    Canvas c(600, 600);
    c.Frame(0, 0, c.width, c.height, 8);
    UpArrow(c, 300, 60, 140, 90, 330);
    // "SIDE 1" is 560 pixels wide and starts at x = 20, clear of the 8-pixel frame; a longer label
    // at this dot size would run into it.
    Text(c, (c.width - TextWidth(label, 16)) / 2, 430, 16, label, true);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sw_page_bitmaps <output folder>\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // The first failed write stops the chain, so the later pictures are then not written and the
    // exit code is 1.
    bool ok = WriteBmp(dir / "sw602.bmp", Logo()) && WriteBmp(dir / "sw603.bmp", Adjustment("FEED")) &&
              WriteBmp(dir / "sw604.bmp", Adjustment("SIDE 1"));
    return ok ? 0 : 1;
}
