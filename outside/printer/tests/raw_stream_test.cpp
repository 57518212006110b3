// The printer's reader of a raw packet stream: jobs found in whatever comes, pages cut by the
// packets' lengths whatever the boundaries of the reads, a broken packet ending the job.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raw_stream.h"
#include "stream_bytes.h"

namespace {

using namespace stream_bytes;

Bytes Append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes JobHeader() {
    Bytes b;
    Put16(b, 1);
    Put16(b, 28);
    Put32(b, 0xFADEDACE);
    b.resize(28);
    return b;
}
// Page start, page header, a plane packet of `data` bytes (8-byte header), page end.
Bytes PageBlock(size_t data) {
    Bytes b = Append(Short(0x0002, 96), Short(0xD0A0, 30));
    Bytes plane;
    Put16(plane, 0x8200);
    Put16(plane, 3);
    Put32(plane, static_cast<uint32_t>(8 + data));
    plane.resize(8 + data, 0x55);
    return Append(Append(b, plane), Short(0x0004, 0));
}

struct Seen {
    int starts = 0, ends = 0;
    std::vector<size_t> pages;
};

Seen Read(const Bytes& stream, size_t chunk) {
    Seen seen;
    zqr4w::device::RawJobReader reader(
        {[&] { ++seen.starts; },
         [&](std::span<const uint8_t> block) { seen.pages.push_back(block.size()); },
         [&] { ++seen.ends; }});
    for (size_t at = 0; at < stream.size(); at += chunk)
        reader.Feed({stream.data() + at, std::min(chunk, stream.size() - at)});
    reader.End();
    return seen;
}

TEST(RawJobReader, FindsJobsAndPagesWhateverTheReads) {
    Bytes job =
        Append(Append(Append(JobHeader(), PageBlock(70000)), PageBlock(10)), Short(0x0003, 0));
    Bytes noise = {0x01, 0x00, 0x1C, 0x00, 0x12, 0x34, 'x', 'y', 'z'};  // a header without magic
    Bytes stream = Append(Append(Append(noise, job), noise), job);
    const size_t page1 = PageBlock(70000).size(), page2 = PageBlock(10).size();
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, stream.size()}) {
        SCOPED_TRACE(chunk);
        Seen seen = Read(stream, chunk);
        EXPECT_EQ(seen.starts, 2);
        EXPECT_EQ(seen.ends, 2);
        EXPECT_EQ(seen.pages, (std::vector<size_t>{page1, page2, page1, page2}));
    }
}

TEST(RawJobReader, ABrokenPacketOrAClosedStreamEndsTheJob) {
    Bytes broken = Append(Append(JobHeader(), PageBlock(5)), Short(0x0010, 0));
    broken[broken.size() - 2] = 1;                               // a length shorter than its header
    broken = Append(Append(broken, JobHeader()), PageBlock(5));  // then a job that never ends
    Seen seen = Read(broken, 3);
    EXPECT_EQ(seen.starts, 2);
    EXPECT_EQ(seen.ends, 2);
    EXPECT_EQ(seen.pages.size(), 2u);

    Seen none = Read(Bytes(5000, 0xAB), 100);  // not the family's stream
    EXPECT_EQ(none.starts, 0);
    EXPECT_TRUE(none.pages.empty());
}

}  // namespace
