// The chart pack the driver's tools write: its directory and footer, and members that are whole
// jobs of the driver's stream named after the member, each with a pattern of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "chartpack.h"
#include "jobstream.h"
#include "stream_read.h"
#include "raster.h"

using namespace zqr4w::driver;

namespace {

using streamread::U16;
using streamread::U32;

// Follows the offsets stored in the pack and compares what they lead to with the members that went
// in.
TEST(ChartPackTool, DirectoryAndFooterLocateEveryMember) {
    // The second member has no data: it must still get a full entry with its name and a size of
    // zero.
    std::vector<ChartMember> members = {{u"A.BIN", {1, 2, 3}, 9}, {u"BB.BIN", {}, 0}};
    ChartPackLayout layout;
    auto pack = BuildChartPack(members, &layout);
    // The footer is the last 12 bytes: ROOT, the offset of the first entry, the number of entries.
    // The reads below count on this place, hence an assertion that ends the test.
    ASSERT_EQ(layout.footer, pack.size() - 12);
    EXPECT_EQ(std::string(pack.begin() + static_cast<long>(layout.footer),
                          pack.begin() + static_cast<long>(layout.footer) + 4), "ROOT");
    EXPECT_EQ(U32(pack, layout.footer + 4), layout.entries[0]);
    EXPECT_EQ(U32(pack, layout.footer + 8), 2u);
    for (size_t i = 0; i < members.size(); ++i) {
        size_t e = layout.entries[i];
        EXPECT_EQ(std::string(pack.begin() + static_cast<long>(e), pack.begin() + static_cast<long>(e) + 4), "DIR ");
        // The stored length counts the closing zero, so A.BIN has 6 units. The loop below runs one
        // step past the name for the same reason and expects 0 there.
        ASSERT_EQ(U32(pack, e + 4), members[i].name.size() + 1);
        uint32_t name = U32(pack, e + 8);
        for (size_t c = 0; c <= members[i].name.size(); ++c)
            EXPECT_EQ(U16(pack, name + 2 * c), c < members[i].name.size() ? members[i].name[c] : 0);
        // The entry gives the data's offset at 12 and its size in bytes at 16.
        std::vector<uint8_t> data(pack.begin() + U32(pack, e + 12),
                                  pack.begin() + U32(pack, e + 12) + U32(pack, e + 16));
        EXPECT_EQ(data, members[i].data);
        EXPECT_EQ(U32(pack, e + 20), members[i].extra);
    }
}

TEST(ChartPackTool, TheFamilysMembersAreJobsOfTheirOwn) {
    auto members = FamilyChartMembers();
    ASSERT_EQ(members.size(), 13u);
    // The members' bytes as text: GCC 12 at -O3 warns falsely on ordering byte vectors.
    std::set<std::string> distinct;
    for (const auto& m : members) {
        SCOPED_TRACE(std::string(m.name.begin(), m.name.end()));
        distinct.insert(std::string(m.data.begin(), m.data.end()));
        // Frame the job: the header, then page start, page header, data, page end per page.
        const auto& b = m.data;
        ASSERT_GE(b.size(), kJobHeaderSize);
        EXPECT_EQ(U16(b, 0), kOpJobHeader);
        EXPECT_EQ(U32(b, 4), kJobMagic);
        int pages = 0;
        size_t at = 0;
        bool ended = false;
        while (at < b.size()) {
            uint16_t op = U16(b, at);
            // Where the length lies depends on the operation class: a u32 after the plane number,
            // a u32 right after the code, or a u16 there. It counts the header too, so adding it
            // leads to the next packet.
            size_t length = op >= 0x8200 && op <= 0x9FFF ? U32(b, at + 4)
                            : op >= 0x8000 && op <= 0x81FF ? U32(b, at + 2)
                                                           : U16(b, at + 2);
            // A length of 0 would keep the loop on the same packet for ever.
            ASSERT_GE(length, 4u);
            ASSERT_LE(at + length, b.size());
            if (op == kOpPageStart) {
                ++pages;
                std::u16string document;
                // The name begins at offset 8 and ends at a zero or after 31 units, which keeps
                // the read below offset 70.
                for (size_t c = 0; c < 31 && U16(b, at + 8 + 2 * c); ++c)
                    document.push_back(static_cast<char16_t>(U16(b, at + 8 + 2 * c)));
                EXPECT_EQ(document, m.name);
            }
            if (op == kOpPageHeader) {
                EXPECT_EQ(b[at + 21], 1);
                EXPECT_EQ(U16(b, at + 30), 4960);
                EXPECT_EQ(U16(b, at + 32), 7016);
            }
            if (op == kOpJobEnd) ended = true;
            at += length;
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(pages, ChartPages(m.name));
    }
    // The set drops duplicates, so equal sizes mean that no two members have the same bytes.
    EXPECT_EQ(distinct.size(), members.size());
    EXPECT_EQ(ChartPages(u"ZQR4WCH1.BIN"), 2);
    EXPECT_EQ(ChartPages(u"ZQR4WSC1.BIN"), 1);
    EXPECT_EQ(ChartPatternCell(u"OTHER.BIN"), 0);
}

}  // namespace
