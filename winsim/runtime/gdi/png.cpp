// PNG pictures of surfaces and bitmaps, through libpng.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core.h"

namespace winsim::gdi {
namespace {

// libpng calls this for each piece of output; the io pointer is the vector EncodePng gave to
// png_set_write_fn, so appending here builds the file in memory.
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Serves DecodePng as both libpng's io pointer and its error pointer, so it must outlive the png
// struct. ReadFromSpan keeps `at` no larger than the size of data.
struct Reader {
    std::span<const uint8_t> data;
    size_t at = 0;
    std::string message;  // libpng's reason for giving up
};

// libpng's complaints go to the caller's error text, not to stderr.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    // The text is copied before the jump, which lands in DecodePng's setjmp branch. An error
    // handler must not return to libpng.
    if (auto* r = static_cast<Reader*>(png_get_error_ptr(png))) r->message = message ? message : "";
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// The most bytes a zlib stream of `compressed` bytes can inflate to (deflate's best ratio is
// a little over 1000:1).
uint64_t MostInflated(uint64_t compressed) { return compressed * 1032 + 1024; }

// The bytes of the IDAT chunks; 0 when the chunk structure is broken (libpng says more).
uint64_t IdatBytes(std::span<const uint8_t> data) {
    // The walk starts after the 8-byte signature, so data must hold at least that much or the
    // unsigned subtraction wraps; DecodePng has checked this. Each chunk costs 12 bytes besides
    // its payload: length, type and CRC. An IDAT of 10 bytes adds 10 to the total and moves `at`
    // by 22.
    uint64_t total = 0;
    for (size_t at = 8; data.size() - at >= 12;) {
        // Big-endian. The top byte is widened to unsigned first, because as an int a byte of 0x80
        // or more would not fit after a shift by 24.
        uint32_t length = static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        // A chunk that claims more than is left ends the walk with the sum so far. This test also
        // keeps `at` from passing the end.
        if (length > data.size() - at - 12) return total;
        if (std::memcmp(data.data() + at + 4, "IDAT", 4) == 0) total += length;
        at += 12 + size_t{length};
    }
    return total;
}

// Gives libpng exactly the bytes it asked for or fails: png_error does not return, so the copy
// never runs short.
void ReadFromSpan(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->data.size() - r->at < length) png_error(png, "truncated PNG");
    std::memcpy(out, r->data.data() + r->at, length);
    r->at += length;
}

}  // namespace

// An empty result stands for a surface without pixels as well as for a libpng failure; WritePng
// relies on that to tell that there is no picture.
std::vector<uint8_t> EncodePng(const Surface& surface) {
    std::vector<uint8_t> out;
    if (surface.Width() == 0 || surface.Height() == 0) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    // Allocated before setjmp, so an error jump does not skip its destructor.
    std::vector<uint8_t> row(static_cast<size_t>(surface.Width()) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToVector, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.Width()),
                 static_cast<png_uint_32>(surface.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Large printed pages are mostly white: the fastest settings still compress them well.
    png_set_compression_level(png, 1);
    // One fixed filter spares libpng from trying several on each row. It stores the difference
    // from the pixel to the left, so a white row is three 255s followed by zeros.
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < surface.Height(); ++y) {
        const uint32_t* src = surface.Row(y);
        for (int x = 0; x < surface.Width(); ++x) {
            // A pixel holds red, green and blue from bit 16 down: 0x00FF8040 is written as FF, 80,
            // 40. The top byte is dropped, as the file has no alpha.
            row[3 * x] = static_cast<uint8_t>(src[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Encoding comes first, so a surface that gives no bytes neither creates nor truncates the file.
bool WritePng(const Surface& surface, const std::filesystem::path& file, std::string* error) {
    std::vector<uint8_t> bytes = EncodePng(surface);
    if (bytes.empty()) {
        if (error) *error = "nothing to write";
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream bad through the write, so this one check covers both.
    if (!out) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

bool WriteBitmapPng(HBITMAP bitmap, const std::filesystem::path& file, std::string* error) {
    auto pixels = BitmapPixels(bitmap);
    if (!pixels) {
        if (error) *error = "not a bitmap";
        return false;
    }
    return WritePng(*pixels, file, error);
}

// Every libpng failure after the setjmp below, including the png_error calls made here, comes back
// to that one branch, which frees the structs and builds the error text.
std::optional<Surface> DecodePng(std::span<const uint8_t> data, std::string* error) {
    // The length is tested first because png_sig_cmp reads 8 bytes. The reader still starts at 0,
    // since libpng reads the signature again itself.
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
        if (error) *error = "not a PNG";
        return std::nullopt;
    }
    Reader reader{data, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    std::optional<Surface> result;
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = reader.message.empty() ? "bad PNG data" : "bad PNG data: " + reader.message;
        return std::nullopt;
    }
    png_set_read_fn(png, &reader, ReadFromSpan);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // At most 2^28 pixels, which is 1 GiB at four bytes each; 16384 by 16384 just passes. The
    // bound also makes the later casts of w and h to int fit.
    if (w == 0 || h == 0 || static_cast<uint64_t>(w) * h > (uint64_t{1} << 28))
        png_error(png, "bad size");
    // A picture whose rows cannot all be in the data is refused before its pixels are
    // allocated (a few bytes must not make us take a gigabyte).
    uint64_t row_bits = uint64_t{w} * png_get_channels(png, info) * png_get_bit_depth(png, info);
    // Must use the channels and depth of the file, so it comes before the conversions below. A
    // 1000 by 1000 RGB picture needs 3,000,000 bytes; 1000 bytes of IDAT can give at most
    // 1,033,024, so it is refused.
    if (uint64_t{h} * ((row_bits + 7) / 8) > MostInflated(IdatBytes(data))) png_error(png, "truncated PNG");
    // Everything becomes 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque alpha only where the picture has none, so each pixel takes four bytes and the
    // row buffer fits every format.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    result.emplace(static_cast<int>(w), static_cast<int>(h), 0);
    row.resize(static_cast<size_t>(w) * 4);
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) {
            uint32_t* dst = result->Row(static_cast<int>(y));
            if (pass > 0)  // later passes refine the row in place
                for (png_uint_32 x = 0; x < w; ++x) {
                    row[4 * x] = static_cast<uint8_t>(dst[x] >> 16);
                    row[4 * x + 1] = static_cast<uint8_t>(dst[x] >> 8);
                    row[4 * x + 2] = static_cast<uint8_t>(dst[x]);
                    row[4 * x + 3] = 0xFF;
                }
            png_read_row(png, row.data(), nullptr);
            // Bytes 12, 34, 56, FF become 0x00123456. Alpha is discarded, not blended: a
            // transparent red pixel comes out red.
            for (png_uint_32 x = 0; x < w; ++x)
                dst[x] =
                    static_cast<uint32_t>(row[4 * x]) << 16 | row[4 * x + 1] << 8 | row[4 * x + 2];
        }
    // Reads on to the end chunk, so a file cut off after its last row is still refused.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

std::optional<Surface> ReadPng(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + file.string();
        return std::nullopt;
    }
    // The whole file is loaded because DecodePng measures the IDAT chunks before decoding. The
    // extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    return DecodePng(bytes, error);
}

}  // namespace winsim::gdi
