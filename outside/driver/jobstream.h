// The family's job stream as the printer driver "Kavro QLM4820" produces it: little-endian
// packets, each beginning with a u16 operation code; the job header (operation 1, magic
// 0xFADEDACE), then per page a page start, a page header, the page's data packets and a page
// end, and a job end after the last page. The language monitor's tests and the driver stand-in
// both make their streams here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zqr4w::driver {

inline constexpr uint32_t kJobMagic = 0xFADEDACE;
inline constexpr uint16_t kOpJobHeader = 0x0001;
inline constexpr uint16_t kOpPageStart = 0x0002;
inline constexpr uint16_t kOpJobEnd = 0x0003;
inline constexpr uint16_t kOpPageEnd = 0x0004;
inline constexpr uint16_t kOpPageHeader = 0xD0A0;
inline constexpr uint16_t kOpBandHeader = 0x0010;  // 4-byte header: u16 op, u16 length
inline constexpr uint16_t kOpBandData = 0x8100;    // 6-byte header: u16 op, u32 length
inline constexpr uint16_t kOpPlaneData = 0x8200;   // 8-byte header: u16 op, u16 plane, u32 length
inline constexpr uint16_t kOpNop = 0x0000;         // the operation code alone

inline constexpr size_t kJobHeaderSize = 28;
inline constexpr size_t kPageStartSize = 100;
inline constexpr size_t kPageHeaderSize = 34;

struct JobOptions {
    uint32_t copies = 1;
    bool collate = false;             // the host sends the whole job once per copy
    bool reverse = false;             // pages in reverse order (job flag 0x20)
    bool announce_page_total = true;  // the page total switch
    std::u16string document = u"Document";
    bool ansi_page_text = false;  // the page start's text field in ANSI instead of UTF-16
    std::string ansi_text;
    uint16_t width = 4960;  // page dimensions in dots (A4 at 600 dpi)
    uint16_t height = 7016;
    bool four_planes = true;  // colour: four planes; else one
    // The device mode the page was rendered with, carried in the page header's bytes that the
    // language monitor does not read (it reads 21, 30 and 32 only), for the printer's records.
    uint16_t paper_size = 9;  // DMPAPER_A4
    uint16_t orientation = 1;  // portrait
    uint16_t default_source = 7;  // automatic
    uint16_t duplex = 1;  // simplex
    uint16_t media_type = 1;
    uint16_t color = 2;  // DMCOLOR_COLOR
    uint16_t quality = 600;
};

// Where PageHeader puts the device mode fields (u16 each).
inline constexpr size_t kHeaderPaperSize = 4;
inline constexpr size_t kHeaderOrientation = 6;
inline constexpr size_t kHeaderDefaultSource = 8;
inline constexpr size_t kHeaderDuplex = 10;
inline constexpr size_t kHeaderMediaType = 12;
inline constexpr size_t kHeaderColor = 14;
inline constexpr size_t kHeaderQuality = 16;
inline constexpr size_t kHeaderPlanes = 21;  // u8: 1 one plane, else four
inline constexpr size_t kHeaderWidth = 30;
inline constexpr size_t kHeaderHeight = 32;

// One page: the payloads of its data packets, in order.
struct Page {
    std::vector<std::vector<uint8_t>> bands;
};

std::vector<uint8_t> JobHeader(const JobOptions& options);
std::vector<uint8_t> PageStart(const JobOptions& options, uint32_t page_number);
std::vector<uint8_t> PageHeader(const JobOptions& options);
// A data packet; the header form follows from the operation code.
std::vector<uint8_t> DataPacket(uint16_t op, std::span<const uint8_t> payload);
std::vector<uint8_t> PageEnd();
std::vector<uint8_t> JobEnd();

// The whole job: header, pages, end.
std::vector<uint8_t> BuildJob(const JobOptions& options, const std::vector<Page>& pages);

// Pages of reproducible data for tests: `bands` band packets of `band_bytes` each per page.
std::vector<Page> SamplePages(int pages, int bands, size_t band_bytes, uint32_t seed = 1);

}  // namespace zqr4w::driver
