// The driver stream through LmWritePort: the first-write test, the framing whatever the write
// boundaries, the direct page blocks and their memory, and malformed packets.
#include <gtest/gtest.h>

#include <random>

#include "lm_fakes.h"

using namespace lmtest;

namespace {

class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetSystem(); }
    void TearDown() override { EXPECT_EQ(System().liveAllocations, 0); }
};

struct RunResult {
    std::vector<std::string> log;
    std::vector<std::vector<BYTE>> pages;
    std::vector<std::string> errors;
};

// The results are copied out because the harness and its extension monitor are gone at the end of
// the inner block. An empty list of pieces stands for one whole write. Errors are handed back
// unchecked, for the caller to judge.
RunResult RunJob(const std::vector<BYTE>& stream, const std::vector<size_t>& pieces) {
    RunResult r;
    {
        PortHarness h;
        EXPECT_TRUE(h.Write(stream, pieces));
        EXPECT_TRUE(h.EndDoc());
        r.log = h.Emon().log;
        r.pages = h.Emon().pages;
        r.errors = h.Emon().errors;
    }
    return r;
}

// The document's first write has to hold the job header test (8 bytes); after it, any split.
std::vector<size_t> OneByteEach(size_t n) {
    std::vector<size_t> pieces(n - 7, 1);
    pieces[0] = 8;
    return pieces;
}

// The last piece may reach past the end, so the pieces add up to n or more. A seed gives the same
// splits on each run with the same standard library; another library's distribution may draw other
// sizes.
std::vector<size_t> RandomSplits(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<size_t> pieces;
    for (size_t at = 0; at < n;) {
        size_t k = std::uniform_int_distribution<size_t>(1, 700)(rng);
        if (at == 0 && k < 8) k = 8;
        pieces.push_back(k);
        at += k;
    }
    return pieces;
}

DWORD U32At(const std::vector<BYTE>& v, size_t at) {
    // The bytes are widened before the shift, since a byte of 0x80 or more shifted left by 24
    // would not fit a signed int. Reading byte by byte also needs no alignment.
    return DWORD(v[at]) | DWORD(v[at + 1]) << 8 | DWORD(v[at + 2]) << 16 | DWORD(v[at + 3]) << 24;
}

}  // namespace

// The spooler reports 3 pages in total, so the first job is announced as 3 and the second, with 2
// printer copies, as 6. The unsplit run is checked against known lines first and then serves as
// the model for the split runs.
TEST_F(StreamTest, FramingIsTheSameWhateverTheWriteBoundaries) {
    System().totalPages = 3;
    std::vector<BYTE> stream = Concat({Job(3, 1, 0, 0), Job(2, 2, 0, 0)});
    RunResult whole = RunJob(stream, {});
    ASSERT_TRUE(whole.errors.empty());
    EXPECT_EQ(whole.pages.size(), 5u);
    std::vector<std::string> expected = {"start-doc Kavro QLM4820 7", "announce 3 info header"};
    for (int page = 0; page < 3; ++page) {
        // Write lines sit at 2, 4 and 6, each followed by an announcement. Their own text is taken
        // over from the run, so here just their places are checked.
        expected.push_back(whole.log[2 + 2 * page]);
        expected.push_back("announce 3 info -");
    }
    expected.push_back("announce 6 info header");
    EXPECT_EQ(std::vector<std::string>(whole.log.begin(), whole.log.begin() + 9), expected);
    EXPECT_EQ(whole.log.back(), "end-doc");

    EXPECT_EQ(RunJob(stream, OneByteEach(stream.size())).log, whole.log);
    for (unsigned seed : {1u, 2u, 3u, 42u}) {
        RunResult split = RunJob(stream, RandomSplits(stream.size(), seed));
        EXPECT_EQ(split.log, whole.log) << "seed " << seed;
        EXPECT_EQ(split.pages, whole.pages) << "seed " << seed;
    }
}

TEST_F(StreamTest, PageBlockHoldsThePagePacketsInStreamOrder) {
    // The text is ANSI already, so no conversion changes the page start and the block can be
    // compared byte for byte.
    std::vector<BYTE> start = PageStart(u"A", false), header = PageHeader(100, 100),
                      data = Data(0x0010, 50, 0xAA), end = Packet(LM_OP_PAGE_END);
    RunResult r =
        RunJob(Concat({JobHeader(1, 0, 0), start, header, data, end, Packet(LM_OP_JOB_END)}), {});
    ASSERT_EQ(r.pages.size(), 1u);
    std::vector<BYTE> expected = Concat({start, header, data, end});
    WORD copiesAt84 = 1;
    // The copy count at offset 84 is the one field the monitor fills in.
    expected[84] = BYTE(copiesAt84);
    EXPECT_EQ(r.pages[0], expected);
    EXPECT_TRUE(r.errors.empty());
}

// The document's first write decides whether the stream is parsed at all.
TEST_F(StreamTest, FirstWriteTable) {
    std::vector<BYTE> valid = JobHeader(1, 0, 0);
    std::vector<BYTE> badOp = valid, badMagic = valid, shortLength = valid;
    badOp[0] = 2;
    badMagic[4] ^= 1;
    // The length starts at offset 2, low byte first, so this turns 28 into 23, one below the
    // shortest header accepted.
    shortLength[2] = 23;
    struct Case {
        const char* name;
        std::vector<BYTE> first;
        bool parsed;
    } cases[] = {
        {"valid header", valid, true},
        {"seven bytes of a valid header", std::vector<BYTE>(valid.begin(), valid.begin() + 7),
         false},
        {"operation not 1", badOp, false},
        {"wrong magic", badMagic, false},
        {"length 23", shortLength, false},
        {"length 24", JobHeader(1, 0, 0, 1, 24), true},
    };
    for (const Case& c : cases) {
        PortHarness h;
        DWORD written = 0;
        // The port is written to directly, so the bytes reach it as exactly one first write.
        ASSERT_TRUE(
            LmWritePort(h.port, const_cast<BYTE*>(c.first.data()), DWORD(c.first.size()), &written))
            << c.name;
        EXPECT_EQ(written, c.first.size()) << c.name;
        EXPECT_EQ((h.Record()->dwFlags & LMP_NOT_PARSED) == 0, c.parsed) << c.name;
        std::vector<BYTE> rest = Job(1, 1, 0, 0);
        rest.erase(rest.begin(), rest.begin() + 28);  // the pages of a job, without its header
        EXPECT_TRUE(h.Write(rest)) << c.name;
        EXPECT_EQ(h.Emon().pages.size(), c.parsed ? 1u : 0u) << c.name;
        EXPECT_TRUE(h.EndDoc());
    }
}

TEST_F(StreamTest, PacketsBetweenPagesAreFramedAndIgnored) {
    std::vector<BYTE> job = Job(2, 1, 0, 0);
    // The two pages are equally long, and 32 is the job header of 28 plus the job end of 4. The
    // extra packets go in after the first page.
    size_t pageLength = (job.size() - 32) / 2;
    std::vector<BYTE> between = Concat({Packet(0), Packet(0x0077), Data32(0x9000, 20, 3)});
    std::vector<BYTE> withBetween = job;
    withBetween.insert(withBetween.begin() + long(28 + pageLength), between.begin(), between.end());
    EXPECT_EQ(RunJob(withBetween, OneByteEach(withBetween.size())).log, RunJob(job, {}).log);
}

TEST_F(StreamTest, LongPacketGrowsTheBufferAndIsProcessedWhole) {
    // The length given to Data32 is that of the whole packet, header included, whereas Data takes
    // the payload without its 4 header bytes.
    std::vector<BYTE> big = Data32(0x8100, 100000, 0x5A);
    // A header of 400 by 400 gives a block of 400 x 400 x 3 / 2 = 240000 bytes, enough for the
    // 100138 bytes of this page.
    std::vector<BYTE> stream = Concat({JobHeader(1, 0, 0), PageStart(), PageHeader(400, 400), big,
                                       Packet(LM_OP_PAGE_END), Packet(LM_OP_JOB_END)});
    PortHarness h;
    ASSERT_TRUE(h.Write(stream, RandomSplits(stream.size(), 7)));
    // The buffer grows to exactly the length of the packet.
    EXPECT_EQ(h.Record()->cbPacketCapacity, 100000u);
    ASSERT_EQ(h.Emon().pages.size(), 1u);
    EXPECT_EQ(h.Emon().pages[0].size(), 100u + 34 + 100000 + 4);
    EXPECT_TRUE(h.Emon().errors.empty());
    EXPECT_TRUE(h.EndDoc());
}

TEST_F(StreamTest, PageTextIsGivenInTheAnsiCodePage) {
    struct Case {
        std::u16string text;
        bool utf16;
        std::string expected;
    } cases[] = {
        {u"Page 1", true, "Page 1"},
        {u"Page 1", false, "Page 1"},  // already ANSI: unchanged
        {u"\u5370\u5237", true, "\x88\xf3\x8d\xfc"},
        // 32 double-byte characters do not fit 63 bytes: the last one is dropped.
        {std::u16string(32, u'\u5370'), true,
         [] {
             std::string s;
             for (int i = 0; i < 31; ++i) s += "\x88\xf3";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        RunResult r =
            RunJob(Concat({JobHeader(1, 0, 0), PageStart(c.text, c.utf16), PageHeader(100, 100),
                           Packet(LM_OP_PAGE_END), Packet(LM_OP_JOB_END)}),
                   {});
        ASSERT_EQ(r.pages.size(), 1u);
        // The page text is a field of 64 bytes at offset 8 of the page start, its terminating zero
        // included.
        std::string field(reinterpret_cast<const char*>(r.pages[0].data() + 8), 64);
        EXPECT_EQ(field.substr(0, field.find('\0')), c.expected);
        if (c.utf16) {
            EXPECT_EQ(field.find('\0'), c.expected.size());
        }
    }
}

// Uncollated, 3 copies of 2 pages leave as 2 blocks that ask the printer for 3. Collated, the
// monitor sends 2 x 3 = 6 blocks that ask for 1 each. A count of 0 is treated as 1.
TEST_F(StreamTest, PageStartTellsThePrinterItsCopies) {
    struct Case {
        DWORD copies, collate;
        DWORD expected;
        size_t pagesOut;
    } cases[] = {{3, 0, 3, 2}, {3, 1, 1, 6}, {1, 1, 1, 2}, {0, 1, 1, 2}};
    for (const Case& c : cases) {
        RunResult r = RunJob(Job(2, c.copies, c.collate, 0), {});
        ASSERT_EQ(r.pages.size(), c.pagesOut) << c.copies << "/" << c.collate;
        for (const auto& page : r.pages) EXPECT_EQ(U32At(page, 84), c.expected);
    }
}

TEST_F(StreamTest, SecondJobHeaderInsideAJobIsIgnored) {
    std::vector<BYTE> job = Job(2, 1, 0, 0);
    std::vector<BYTE> withSecond = job;
    // This header asks for 5 collated copies in reverse order. If it took effect, the second page
    // would leave differently and the logs would not match.
    std::vector<BYTE> other = JobHeader(5, 1, 0x20);
    size_t afterFirstPage = 28 + (job.size() - 32) / 2;
    withSecond.insert(withSecond.begin() + long(afterFirstPage), other.begin(), other.end());
    EXPECT_EQ(RunJob(withSecond, {}).log, RunJob(job, {}).log);
}

// A packet header takes 4, 6 or 8 bytes depending on the operation, and the length includes it.
// The lengths 2, 5 and 7 are therefore too short for their forms. The header alone is consumed and
// the write stops there, so the caller can go on with the bytes behind it, and the page then
// leaves whole.
TEST_F(StreamTest, LengthShorterThanItsHeaderFailsThatWriteAndFramingGoesOn) {
    std::vector<BYTE> bad16 = {0x05, 0x00, 0x02, 0x00};                        // u16 length 2
    std::vector<BYTE> bad32 = {0x00, 0x81, 0x05, 0x00, 0x00, 0x00};            // u32 length 5
    std::vector<BYTE> bad32wide = {0x00, 0x90, 0, 0, 0x07, 0x00, 0x00, 0x00};  // u32 length 7
    for (const auto& bad : {bad16, bad32, bad32wide}) {
        PortHarness h;
        std::vector<BYTE> job = Job(1, 1, 0, 0);
        ASSERT_TRUE(h.Write(std::vector<BYTE>(job.begin(), job.begin() + 28)));
        DWORD written = 99;
        std::vector<BYTE> stream = Concat({bad, std::vector<BYTE>(job.begin() + 28, job.end())});
        EXPECT_FALSE(h.Write(stream, {}, &written));
        EXPECT_EQ(written, bad.size());
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
        EXPECT_TRUE(h.Write(std::vector<BYTE>(job.begin() + 28, job.end())));
        EXPECT_EQ(h.Emon().pages.size(), 1u);
        EXPECT_TRUE(h.EndDoc());
    }
}

// The kept page start may be longer than the page header: what is committed is what is copied.
TEST_F(StreamTest, CommitsExactlyWhatIsCopied) {
    // The 400-byte page start is held back until the page header has given the block its size. It
    // must then be committed with its own 400 bytes and not with the 34 of the packet that caused
    // the copy. The data packet is 10 + 4 = 14 bytes, the page end 4.
    PortHarness h;
    h.Emon().logCommits = true;
    std::vector<BYTE> stream =
        Concat({JobHeader(1, 0, 0), PageStart(u"x", true, 400), PageHeader(100, 100),
                Data(0x10, 10, 1), Packet(LM_OP_PAGE_END), Packet(LM_OP_JOB_END)});
    ASSERT_TRUE(h.Write(stream));
    EXPECT_TRUE(h.Emon().errors.empty());
    std::vector<std::string> commits;
    for (const auto& line : h.Emon().log)
        if (line.rfind("commit", 0) == 0) commits.push_back(line);
    EXPECT_EQ(commits,
              (std::vector<std::string>{"commit 400", "commit 34", "commit 14", "commit 4"}));
    EXPECT_TRUE(h.EndDoc());
}

TEST_F(StreamTest, PageLargerThanItsBlockIsDroppedWithoutOverrun) {
    PortHarness h;
    // 10 x 10 x 1 plane x 3 / 2 = 150 bytes: the page start alone fills most of it.
    std::vector<BYTE> tooBig =
        Concat({PageStart(), PageHeader(10, 10), Data(0x10, 100, 1), Packet(LM_OP_PAGE_END)});
    std::vector<BYTE> fits =
        Concat({PageStart(), PageHeader(100, 100), Data(0x10, 100, 2), Packet(LM_OP_PAGE_END)});
    ASSERT_TRUE(h.Write(JobHeader(1, 0, 0)));
    EXPECT_FALSE(h.Write(tooBig));
    EXPECT_EQ(h.Record()->dwFlags & LMP_IN_PAGE, 0u);
    EXPECT_TRUE(h.Write(Concat({fits, Packet(LM_OP_JOB_END)})));
    ASSERT_EQ(h.Emon().pages.size(), 1u);
    // The fill byte 2 shows that the block sent is the second page.
    EXPECT_EQ(h.Emon().pages[0][100 + 34 + 4], 2);
    EXPECT_TRUE(h.Emon().errors.empty());
    EXPECT_TRUE(h.EndDoc());
}

// 65535 x 65535 x 4 x 3 / 2 is 25769017350, about six times what 32 bits can hold. The page must
// be refused before any block is reserved, as a wrapped size would give a block smaller than the
// page.
TEST_F(StreamTest, PageSizeBeyondThirtyTwoBitsIsRefusedNotWrapped) {
    PortHarness h;
    std::vector<BYTE> stream =
        Concat({JobHeader(1, 0, 0), PageStart(), PageHeader(0xFFFF, 0xFFFF, 4)});
    EXPECT_FALSE(h.Write(stream));
    EXPECT_TRUE(h.Emon().blocks.empty());
    EXPECT_EQ(h.Record()->dwFlags & LMP_IN_PAGE, 0u);
    EXPECT_TRUE(h.EndDoc());
}

TEST_F(StreamTest, FailedReserveEndsThePageAndTheNextPageGoesOut) {
    PortHarness h;
    // The first page needs 1000 x 1000 x 3 / 2 = 1500000 bytes and is refused. The second needs
    // 600 and passes.
    h.Emon().reserveLimit = 1000;
    std::vector<BYTE> big =
        Concat({PageStart(), PageHeader(1000, 1000), Data(0x10, 10, 1), Packet(LM_OP_PAGE_END)});
    ASSERT_TRUE(h.Write(JobHeader(1, 0, 0)));
    EXPECT_FALSE(h.Write(big));
    EXPECT_TRUE(h.Write(Concat({PageStart(), PageHeader(20, 20), Packet(LM_OP_PAGE_END)})));
    EXPECT_EQ(h.Emon().pages.size(), 1u);
    EXPECT_TRUE(h.EndDoc());
}

TEST_F(StreamTest, BlockStillHeldAtDocumentEndIsReleased) {
    PortHarness h;
    // With no page end in the stream, the block is reserved and partly filled but not yet sent.
    ASSERT_TRUE(h.Write(
        Concat({JobHeader(1, 0, 0), PageStart(), PageHeader(100, 100), Data(0x10, 10, 1)})));
    EXPECT_EQ(h.Emon().blocks.size(), 1u);
    EXPECT_TRUE(h.EndDoc());
    EXPECT_TRUE(h.Emon().blocks.empty());
    // The block is freed before the extension monitor is told of the document's end, which is the
    // last line.
    EXPECT_EQ(h.Emon().log[h.Emon().log.size() - 2], "free");
}

// A page start has to reach its last fixed field at offset 99, and 60 bytes do not. The packet is
// still consumed, so the written count covers the whole stream.
TEST_F(StreamTest, ShortPageStartIsRefused) {
    PortHarness h;
    DWORD written = 0;
    std::vector<BYTE> stream = Concat({JobHeader(1, 0, 0), PageStart(u"x", true, 60)});
    EXPECT_FALSE(h.Write(stream, {}, &written));
    EXPECT_EQ(written, stream.size());
    EXPECT_EQ(h.Record()->dwFlags & (LMP_IN_PAGE | LMP_JOB_ANNOUNCED), 0u);
    EXPECT_TRUE(h.EndDoc());
}

TEST_F(StreamTest, FailedAnnouncementFailsTheFirstPageStart) {
    PortHarness h;
    h.Emon().failAnnounce = true;
    EXPECT_FALSE(h.Write(Concat({JobHeader(1, 0, 0), PageStart()})));
    // Job and page state are set after the announcement has succeeded, so a failure leaves none of
    // the three flags behind.
    EXPECT_EQ(h.Record()->dwFlags & (LMP_JOB_LIVE | LMP_JOB_ANNOUNCED | LMP_IN_PAGE), 0u);
    EXPECT_TRUE(h.EndDoc());
}

TEST_F(StreamTest, JobNotReadableIsAnnouncedWithoutItsInformation) {
    System().jobReadable = false;
    RunResult r = RunJob(Job(1, 1, 0, 0), {});
    // The line after "start-doc" is the job's first announcement. The dash stands where "info"
    // would be, and the job is printed all the same.
    EXPECT_EQ(r.log[1], "announce 0 - header");
}

// The spooler's 2 pages times the header's 2 copies give 4. The stream itself has one page, which
// shows that the total is not counted from it. Without a queued printer or the switch, the total
// is announced as 0.
TEST_F(StreamTest, PageTotalNeedsAQueuedPrinterAndTheSwitch) {
    struct Case {
        bool queued;
        DWORD pageTotalSwitch;
        WORD headerLength;
        const char* announce;
    } cases[] = {{true, 1, 28, "announce 4 info header"},
                 {false, 1, 28, "announce 0 info header"},
                 {true, 0, 28, "announce 0 info header"},
                 {true, 1, 24, "announce 0 info header"}};  // ends before the switch
    for (const Case& c : cases) {
        ResetSystem();
        System().totalPages = 2;
        System().printerQueued = c.queued;
        std::vector<BYTE> job = Job(1, 2, 0, 0);
        // The header comes from here, with its own length and switch, and the job built above
        // supplies the packets behind its 28-byte header.
        std::vector<BYTE> stream = Concat({JobHeader(2, 0, 0, c.pageTotalSwitch, c.headerLength),
                                           std::vector<BYTE>(job.begin() + 28, job.end())});
        RunResult r = RunJob(stream, {});
        EXPECT_EQ(r.log[1], c.announce);
    }
}

// Page data before the page header has no block to go to: it is left out, never copied.
TEST_F(StreamTest, DataBeforeThePageHeaderIsLeftOut) {
    RunResult r =
        RunJob(Concat({JobHeader(1, 0, 0), PageStart(), Data(0x10, 50, 9), PageHeader(100, 100),
                       Data(0x10, 20, 7), Packet(LM_OP_PAGE_END), PageStart(), Data(0x10, 50, 9),
                       Packet(LM_OP_PAGE_END), Packet(LM_OP_JOB_END)}),
               {});
    ASSERT_EQ(r.pages.size(), 1u);  // the second page never had a header: nothing to send
    // The first 54 bytes of data are absent: the block holds the page start, the page header, the
    // later data packet of 20 + 4 and the page end.
    EXPECT_EQ(r.pages[0].size(), 100u + 34 + 24 + 4);
    EXPECT_TRUE(r.errors.empty());
}
