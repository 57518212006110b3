/*
 * Turns a page block into bitmaps by walking its packets, and renders the result as a PNG, JSON or
 * a line of text. DecodePage takes the sheet size and plane count from ReadPageHeader, allocates
 * blank planes, then steps from packet to packet by PacketLength. A band header sets the rows and
 * compression that the plane data after it uses, so the order of packets matters. Decoding stops
 * at the first packet that does not fit and gives a reason instead of a partial page. The output
 * functions only read the finished DecodedPage.
 */
#include "page_decode.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zqr4w::printer {
namespace {

constexpr uint16_t kOpPageStart = 0x0002;
constexpr uint16_t kOpPageEnd = 0x0004;
constexpr uint16_t kOpPageHeader = 0xD0A0;
constexpr uint16_t kOpBandHeader = 0x0010;
constexpr uint16_t kOpPlaneData = 0x8200;
// The least length a page start may have; the number, text and copies that DecodePage reads all
// lie inside it.
constexpr size_t kPageStartSize = 100;
// Reaches just past the last field read, the 16-bit height at offset 32.
constexpr size_t kPageHeaderSize = 34;
constexpr uint32_t kCompressionPackBits = 1;
// No sheet the printer takes is larger than this many dots either way.
constexpr int kMaxDots = 20000;

// Little-endian: bytes 34 12 give 0x1234. There is no bounds check, so the caller must know that
// both bytes exist.
uint16_t U16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// The high half is widened before the shift, which keeps a set top bit out of a signed int.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
    return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

// The length of the packet at `at` by its operation's header form; 0 when it does not fit.
size_t PacketLength(std::span<const uint8_t> b, size_t at) {
    // Needs `at` to be no larger than the block, or the unsigned subtraction would wrap;
    // DecodePage's loop condition ensures that.
    if (b.size() - at < 2) return 0;
    uint16_t op = U16(b, at);
    // A zero word is a packet of its own with no length field, so zero padding is stepped over two
    // bytes at a time.
    if (op == 0) return 2;
    // The operation's range decides where the length sits: 32 bits at offset 2 in a 6-byte header,
    // 32 bits at offset 4 in an 8-byte one, otherwise 16 bits at offset 2. Plane data (0x8200) has
    // the 8-byte form, which leaves offset 2 for the plane number.
    size_t header = op >= 0x8000 && op <= 0x81FF ? 6 : op >= 0x8200 && op <= 0x9FFF ? 8 : 4;
    if (b.size() - at < header) return 0;
    size_t length = header == 6 ? U32(b, at + 2) : header == 8 ? U32(b, at + 4) : U16(b, at + 2);
    // The length counts the header too. Refusing anything shorter also guarantees that the packet
    // walk moves forward.
    if (length < header || length > b.size() - at) return 0;
    return length;
}

// Expands PackBits. A control byte n below 128 is followed by n + 1 literal bytes; above 128, the
// next byte is repeated 257 - n times, so FE 55 gives 55 55 55; 128 itself does nothing. Input
// that is cut off or would exceed limit fails, while output shorter than limit is accepted.
bool Unpack(std::span<const uint8_t> in, std::vector<uint8_t>* out, size_t limit) {
    size_t at = 0;
    while (at < in.size()) {
        uint8_t n = in[at++];
        if (n < 128) {
            if (in.size() - at < n + 1u || out->size() + n + 1 > limit) return false;
            out->insert(out->end(), in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n + 1));
            at += n + 1;
        } else if (n > 128) {
            if (at >= in.size() || out->size() + (257u - n) > limit) return false;
            out->insert(out->end(), 257u - n, in[at++]);
        }
    }
    return true;
}

std::optional<DecodedPage> Failed(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

// The result points into planes, so it is valid only while that vector is unchanged. A one-plane
// page has just plane 3, and asking for another gives null.
const PlaneImage* DecodedPage::Plane(int plane) const {
    for (const auto& p : planes)
        if (p.plane == plane) return &p;
    return nullptr;
}

bool DecodedPage::Ink(int plane, int x, int y) const {
    const PlaneImage* p = Plane(plane);
    return p && y < header.height && p->Ink(x, y, header.width, rowBytes);
}

std::optional<PageHeaderFields> ReadPageHeader(std::span<const uint8_t> block) {
    if (block.size() < kPageStartSize + kPageHeaderSize || U16(block, 0) != kOpPageStart) return std::nullopt;
    // The page start's own length field says where the page header begins, so a longer page start
    // moves it along.
    size_t at = U16(block, 2);
    if (at < kPageStartSize || block.size() - at < kPageHeaderSize || U16(block, at) != kOpPageHeader ||
        U16(block, at + 2) < kPageHeaderSize)
        return std::nullopt;
    auto h = block.subspan(at);
    PageHeaderFields f;
    f.paperSize = U16(h, 4);
    f.orientation = U16(h, 6);
    f.defaultSource = U16(h, 8);
    f.duplex = U16(h, 10);
    f.mediaType = U16(h, 12);
    f.color = U16(h, 14);
    f.quality = U16(h, 16);
    // Only the value 1 means a single plane; any other value is read as four.
    f.planes = h[21] == 1 ? 1 : 4;
    f.width = U16(h, 30);
    f.height = U16(h, 32);
    return f;
}

std::optional<DecodedPage> DecodePage(std::span<const uint8_t> block, std::string* error) {
    auto header = ReadPageHeader(block);
    if (!header) return Failed(error, "no page start and page header");
    // The fields are 16 bits wide and could ask for 65535 dots, so they are bounded before memory
    // is taken. At 20000 by 20000 a plane needs 2500 * 20000 bytes, 50 MB, and four need 200 MB.
    if (header->width <= 0 || header->height <= 0 || header->width > kMaxDots || header->height > kMaxDots)
        return Failed(error, "sheet size out of range");
    DecodedPage page;
    page.header = *header;
    page.number = U32(block, 4);
    const char* text = reinterpret_cast<const char*>(block.data() + 8);
    // The text field is 64 bytes and may fill them without a terminating zero, hence strnlen.
    page.text.assign(text, strnlen(text, 64));
    page.copies = U32(block, 84);
    // Rows are padded to whole bytes: 4961 dots take 621.
    page.rowBytes = (static_cast<size_t>(header->width) + 7) / 8;
    const size_t planeBytes = page.rowBytes * static_cast<size_t>(header->height);
    // A single plane is numbered 3, black, so lookups by plane number work alike for both kinds of
    // page.
    const int first = header->planes == 4 ? 0 : 3;
    for (int p = 0; p < header->planes; ++p) page.planes.push_back({first + p, std::vector<uint8_t>(planeBytes)});

    size_t at = U16(block, 2);
    at += U16(block, at + 2);  // behind the page header
    uint32_t bandTop = 0, bandRows = 0, compression = 0;
    bool inBand = false, ended = false;
    // A block that ends without a page end packet is still accepted; packets behind a page end are
    // not looked at.
    while (at < block.size() && !ended) {
        size_t length = PacketLength(block, at);
        if (!length) return Failed(error, "a packet runs past the block at " + std::to_string(at));
        uint16_t op = U16(block, at);
        if (op == kOpBandHeader) {
            if (length < 4 + 16) return Failed(error, "short band header");
            bandTop = U32(block, at + 4);
            bandRows = U32(block, at + 8);
            uint32_t rowBytes = U32(block, at + 12);
            compression = U32(block, at + 16);
            // bandTop is checked first so that the subtraction cannot wrap. On a sheet 100 rows
            // high, a band at 90 may have 10 rows but not 11.
            if (rowBytes != page.rowBytes || bandTop > static_cast<uint32_t>(header->height) ||
                bandRows > static_cast<uint32_t>(header->height) - bandTop)
                return Failed(error, "band outside the sheet");
            inBand = true;
        } else if (op == kOpPlaneData) {
            uint16_t plane = U16(block, at + 2);
            PlaneImage* image = nullptr;
            for (auto& p : page.planes)
                if (p.plane == plane) image = &p;
            if (!inBand || !image) return Failed(error, "plane data outside a band or of no plane");
            std::vector<uint8_t> rows;
            size_t want = page.rowBytes * bandRows;
            auto payload = block.subspan(at + 8, length - 8);
            if (compression == kCompressionPackBits) {
                if (!Unpack(payload, &rows, want)) return Failed(error, "bad PackBits data");
            } else {
                // Any compression value other than PackBits is taken as raw rows, and bytes beyond
                // the band are dropped.
                rows.assign(payload.begin(), payload.begin() + static_cast<long>(std::min(want, payload.size())));
            }
            // Short data fills only the start of the band and leaves the remaining rows as they
            // were, blank unless an earlier packet wrote them.
            std::memcpy(image->bits.data() + page.rowBytes * bandTop, rows.data(), std::min(rows.size(), want));
        } else if (op == kOpPageEnd) {
            ended = true;
        }
        // Operations not handled above are skipped by their length.
        at += length;
    }
    return page;
}

std::optional<DecodedPage> DecodePageFile(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Failed(error, "cannot read " + file.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodePage(bytes, error);
}

bool WritePagePng(const DecodedPage& page, const std::filesystem::path& file, std::string* error) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no error callbacks given, libpng reports a fatal error by jumping back to this setjmp,
    // so it has to come before the first call that writes.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        if (error) *error = "cannot encode the picture";
        return false;
    }
    const int w = page.header.width, h = page.header.height;
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int r = 255, g = 255, b = 255;
            // Black ink hides the other colours. Otherwise cyan removes red, magenta green and
            // yellow blue, so cyan with yellow gives 0, 255, 0. Planes the page lacks count as no
            // ink.
            if (page.Ink(3, x, y)) r = g = b = 0;
            else {
                if (page.Ink(0, x, y)) r = 0;
                if (page.Ink(1, x, y)) g = 0;
                if (page.Ink(2, x, y)) b = 0;
            }
            row[3 * x] = static_cast<uint8_t>(r);
            row[3 * x + 1] = static_cast<uint8_t>(g);
            row[3 * x + 2] = static_cast<uint8_t>(b);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what is still buffered, so a full disk may show only here.
    return std::fclose(f) == 0;
}

std::string DescribePageHeader(const PageHeaderFields& h) {
    std::ostringstream o;
    o << "paper " << h.paperSize << " orientation " << h.orientation << " source " << h.defaultSource
      << " duplex " << h.duplex << " media " << h.mediaType << " color " << h.color << " quality "
      << h.quality << " planes " << h.planes << " size " << h.width << "x" << h.height;
    return o.str();
}

std::string PageJson(const DecodedPage& page) {
    std::ostringstream o;
    std::string text;
    for (unsigned char c : page.text) {
        char esc[8];
        if (c == '"' || c == '\\') text += '\\', text += static_cast<char>(c);
        else if (c < 0x20 || c >= 0x80) std::snprintf(esc, sizeof esc, "\\u%04x", c), text += esc;
        else text += static_cast<char>(c);
    }
    const auto& h = page.header;
    o << "{\"page\": " << page.number << ", \"text\": \"" << text << "\", \"copies\": " << page.copies
      << ", \"paper\": " << h.paperSize << ", \"orientation\": " << h.orientation
      << ", \"source\": " << h.defaultSource << ", \"duplex\": " << h.duplex << ", \"media\": " << h.mediaType
      << ", \"color\": " << h.color << ", \"quality\": " << h.quality << ", \"width\": " << h.width
      << ", \"height\": " << h.height << ", \"planes\": [";
    static const char* const kNames[] = {"cyan", "magenta", "yellow", "black"};
    for (size_t i = 0; i < page.planes.size(); ++i) {
        size_t ink = 0;
        for (uint8_t byte : page.planes[i].bits) ink += static_cast<size_t>(__builtin_popcount(byte));
        o << (i ? ", " : "") << "{\"plane\": \"" << kNames[page.planes[i].plane & 3] << "\", \"ink\": " << ink << "}";
    }
    o << "]}\n";
    return o.str();
}

}  // namespace zqr4w::printer
