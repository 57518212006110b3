// The driver's job stream: packet headers of each operation class, the job header and page
// fields at the offsets the language monitor reads, and whole jobs that frame packet by packet.
#include <gtest/gtest.h>

#include <cstring>

#include "devmode.h"
#include "jobstream.h"
#include "stream_read.h"

using namespace zqr4w::driver;

namespace {

using streamread::U16;
using streamread::U32;

// The length of the packet at `at`, read the way the language monitor frames the stream.
size_t PacketLength(const std::vector<uint8_t>& b, size_t at) {
    uint16_t op = U16(b, at);
    // This operation is its code alone; the two bytes after it already belong to the next packet
    // and must not be read as a length.
    if (op == 0) return 2;
    if (op >= 0x8000 && op <= 0x81FF) return U32(b, at + 2);
    if (op >= 0x8200 && op <= 0x9FFF) return U32(b, at + 4);
    return U16(b, at + 2);
}

// The operations sit at the edges of the classes: 0x81FF is the last code with a 6-byte header,
// 0x8200 the first and 0x9FFF the last with 8 bytes, and 0xA000 is back to 4.
TEST(JobStreamTest, DataPacketHeadersFollowTheOperationClass) {
    std::vector<uint8_t> payload(10, 0xAB);
    struct Case {
        uint16_t op;
        size_t header;
    } cases[] = {{0x0010, 4}, {0x8100, 6}, {0x81FF, 6}, {0x8200, 8}, {0x9FFF, 8}, {0xA000, 4}};
    for (auto c : cases) {
        SCOPED_TRACE(c.op);
        auto p = DataPacket(c.op, payload);
        ASSERT_EQ(p.size(), c.header + payload.size());
        EXPECT_EQ(U16(p, 0), c.op);
        EXPECT_EQ(PacketLength(p, 0), p.size());
        // The payload must start right behind the header; a header of the wrong size would put
        // another byte here.
        EXPECT_EQ(p[c.header], 0xAB);
    }
    EXPECT_EQ(DataPacket(kOpNop, {}), (std::vector<uint8_t>{0, 0}));
}

TEST(JobStreamTest, HeadersCarryTheFieldsAtTheirOffsets) {
    JobOptions o;
    o.copies = 3;
    o.collate = true;
    o.reverse = true;
    o.document = u"Report";
    auto job = JobHeader(o);
    ASSERT_EQ(job.size(), kJobHeaderSize);
    EXPECT_EQ(U16(job, 0), kOpJobHeader);
    // The packet's own length field counts the whole packet, header included.
    EXPECT_EQ(U16(job, 2), kJobHeaderSize);
    EXPECT_EQ(U32(job, 4), kJobMagic);
    EXPECT_EQ(U32(job, 8), 3u);
    EXPECT_EQ(U32(job, 12), 1u);
    EXPECT_EQ(U32(job, 20), 0x20u);
    EXPECT_EQ(U32(job, 24), 1u);

    auto start = PageStart(o, 1);
    ASSERT_EQ(start.size(), kPageStartSize);
    // The document name starts at offset 8 with two bytes a character: the sixth letter of Report
    // is at 8 + 2 * 5 = 18, and the closing zero at 20.
    EXPECT_EQ(U16(start, 8), u'R');
    EXPECT_EQ(U16(start, 18), u't');
    EXPECT_EQ(U16(start, 20), 0);
    EXPECT_EQ(U32(start, 72), 0u);
    EXPECT_EQ(U32(start, 84), 3u);

    auto header = PageHeader(o);
    ASSERT_EQ(header.size(), kPageHeaderSize);
    EXPECT_EQ(U16(header, 0), kOpPageHeader);
    EXPECT_EQ(header[21], 4);
    EXPECT_EQ(U16(header, 30), 4960);
    EXPECT_EQ(U16(header, 32), 7016);

    // The device mode rides in bytes the language monitor does not read.
    o.paper_size = 8;
    // Each value set here differs from its default in JobOptions, so a field that PageHeader left
    // at the default would show.
    o.orientation = 2;
    o.default_source = 3;
    o.duplex = 3;
    o.media_type = 5;
    o.color = 1;
    o.quality = 300;
    o.four_planes = false;
    header = PageHeader(o);
    EXPECT_EQ(U16(header, kHeaderPaperSize), 8);
    EXPECT_EQ(U16(header, kHeaderOrientation), 2);
    EXPECT_EQ(U16(header, kHeaderDefaultSource), 3);
    EXPECT_EQ(U16(header, kHeaderDuplex), 3);
    EXPECT_EQ(U16(header, kHeaderMediaType), 5);
    EXPECT_EQ(U16(header, kHeaderColor), 1);
    EXPECT_EQ(U16(header, kHeaderQuality), 300);
    EXPECT_EQ(header[21], 1);
    // A u16 at one of these offsets must end by byte 21 or lie within bytes 22 to 29, or it would
    // overwrite the plane count at 21 or the width at 30. Quality, for one, takes bytes 16 and 17.
    for (size_t at : {kHeaderPaperSize, kHeaderOrientation, kHeaderDefaultSource, kHeaderDuplex,
                      kHeaderMediaType, kHeaderColor, kHeaderQuality})
        EXPECT_TRUE(at + 2 <= 21 || (at >= 22 && at + 2 <= 30)) << at;
}

TEST(JobStreamTest, AJobFramesIntoItsPacketsInOrder) {
    JobOptions o;
    // 70000 bytes do not fit a u16 length, so this job frames correctly only if the band data
    // packets carry their u32 length.
    auto job = BuildJob(o, SamplePages(2, 3, 70000));
    std::vector<uint16_t> ops;
    size_t at = 0;
    while (at < job.size()) {
        ops.push_back(U16(job, at));
        size_t n = PacketLength(job, at);
        // Two bytes is the shortest packet; anything less would stall the walk or leave it inside
        // the operation code.
        ASSERT_GE(n, 2u);
        at += n;
    }
    EXPECT_EQ(at, job.size());
    // One page is its start, its header, a band header and band data for each of three bands, and
    // its end: 9 packets. Two pages with the job's header and end make 20.
    std::vector<uint16_t> page = {kOpPageStart, kOpPageHeader};
    for (int b = 0; b < 3; ++b) page.insert(page.end(), {kOpBandHeader, kOpBandData});
    page.push_back(kOpPageEnd);
    std::vector<uint16_t> expected = {kOpJobHeader};
    expected.insert(expected.end(), page.begin(), page.end());
    expected.insert(expected.end(), page.begin(), page.end());
    expected.push_back(kOpJobEnd);
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(BuildJob(o, SamplePages(2, 3, 70000)), job);  // reproducible
}

TEST(DevModeTest, DefaultsFollowTheVariant) {
    // The letter is taken from the end of the file's base name, whatever the path before it, and
    // comes back in upper case.
    EXPECT_EQ(VariantLetter("C:\\WINDOWS\\SYSTEM\\ZQR4WDTJ.DAT"), 'J');
    EXPECT_EQ(VariantLetter("zqr4wdtu.dat"), 'U');
    EXPECT_EQ(VariantLetter("A.B"), 0);
    auto a4 = DefaultDevMode('J');
    auto letter = DefaultDevMode('U');
    ASSERT_EQ(a4.size(), kDevModeSize);
    // This points into a4's own bytes, so the merge below changes that buffer in place, and a4
    // must outlive the pointer.
    auto* dm = reinterpret_cast<DEVMODEA*>(a4.data());
    EXPECT_TRUE(IsOwnDevMode(dm));
    EXPECT_STREQ(reinterpret_cast<const char*>(dm->dmDeviceName), kDriverName);
    EXPECT_EQ(dm->dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(reinterpret_cast<DEVMODEA*>(letter.data())->dmPaperSize, DMPAPER_LETTER);

    DEVMODEA change{};
    change.dmSize = sizeof change;
    change.dmFields = DM_ORIENTATION | DM_COPIES;
    change.dmOrientation = DMORIENT_LANDSCAPE;
    change.dmCopies = 4;
    change.dmPaperSize = DMPAPER_LETTER;  // not in dmFields: stays
    // Only the fields flagged in dmFields are taken over; the paper size set without its flag must
    // not replace A4.
    MergeDevMode(dm, &change);
    EXPECT_EQ(dm->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(dm->dmCopies, 4);
    EXPECT_EQ(dm->dmPaperSize, DMPAPER_A4);
    EXPECT_TRUE(IsOwnDevMode(dm));
    // A device mode with just the public fields filled in is not taken for the driver's own,
    // though it was fit to merge from.
    EXPECT_FALSE(IsOwnDevMode(&change));
}

}  // namespace
