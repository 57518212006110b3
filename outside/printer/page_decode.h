// A page block as the printer receives it (the page start packet as the language monitor
// edited it, the page header, the band and plane packets, the page end) turned back into what
// the page holds: its page start text and copies, the page header's fields, and each plane as a
// 1-bit image of the sheet. Tests look at printed pages through it; `zqr4w-printer decode`
// shows one on the command line and as a PNG of the sheet (CMYK ink on white).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zqr4w::printer {

// The page header's fields: the device mode the driver rendered the page with, and the sheet.
struct PageHeaderFields {
    uint16_t paperSize = 0, orientation = 0, defaultSource = 0, duplex = 0, mediaType = 0;
    uint16_t color = 0, quality = 0;
    int planes = 0;  // 1 or 4
    int width = 0, height = 0;  // dots
};

// One plane of the sheet: rows of rowBytes bytes, most significant bit first; a set bit is ink.
struct PlaneImage {
    int plane = 0;  // 0 cyan, 1 magenta, 2 yellow, 3 black
    std::vector<uint8_t> bits;
    bool Ink(int x, int y, int width, size_t rowBytes) const {
        if (x < 0 || y < 0 || x >= width) return false;
        size_t at = static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8;
        return at < bits.size() && (bits[at] >> (7 - x % 8)) & 1;
    }
};

struct DecodedPage {
    uint32_t number = 0;
    std::string text;  // the page start's text, in the machine's ANSI code page, up to its zero
    uint32_t copies = 0;
    PageHeaderFields header;
    size_t rowBytes = 0;
    std::vector<PlaneImage> planes;  // cyan, magenta, yellow, black, or black alone
    const PlaneImage* Plane(int plane) const;
    bool Ink(int plane, int x, int y) const;
};

// The header fields of a block, without its raster; nullopt when it does not begin with a page
// start and a whole page header.
std::optional<PageHeaderFields> ReadPageHeader(std::span<const uint8_t> block);

// The whole page; nullopt with the reason for a block whose packets do not fit it.
std::optional<DecodedPage> DecodePage(std::span<const uint8_t> block, std::string* error = nullptr);
std::optional<DecodedPage> DecodePageFile(const std::filesystem::path& file, std::string* error = nullptr);

// The sheet as a picture: white paper, each plane's ink subtracting its colour.
bool WritePagePng(const DecodedPage& page, const std::filesystem::path& file, std::string* error);
// The page's facts as one JSON object (planes as their ink counts).
std::string PageJson(const DecodedPage& page);
// The header fields as "paper 9 orientation 1 ...".
std::string DescribePageHeader(const PageHeaderFields& h);

}  // namespace zqr4w::printer
