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
};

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
