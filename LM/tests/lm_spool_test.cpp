// Page spooling for collated copies and reverse order: which pages leave when, with which page
// flags and announcements, the spool files' life, and a full disk.
#include <gtest/gtest.h>

#include "lm_fakes.h"

using namespace lmtest;

namespace {

class SpoolTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetSystem(); }
    void TearDown() override { EXPECT_EQ(System().liveAllocations, 0); }
};

// The extension monitor's log in page terms: "pN/flags" for a page block (N from the data of
// the page), "announce X" for an announcement, "disk-full?" for the query.
std::vector<std::string> Summary(const FakeExtMonitor& e) {
    std::vector<std::string> out;
    size_t page = 0;
    for (const std::string& line : e.log) {
        if (line.rfind("write", 0) == 0) {
            const std::vector<BYTE>& block = e.pages[page++];
            char text[32];
            // The page number is the first data byte, behind a page start of 100 bytes, a page
            // header of 34 and a packet header of 4, so at offset 138. The flags are the last byte
            // of the page start.
            snprintf(text, sizeof text, "p%d/%x", block[100 + 34 + 4], block[99]);
            out.push_back(text);
        } else if (line.rfind("announce", 0) == 0) {
            // "announce " is 9 characters long, so the search for the next space starts at the
            // number: "announce 6 info header" becomes "announce 6".
            out.push_back(line.substr(0, line.find(' ', 9)));
        } else if (line == "disk-full?") {
            out.push_back(line);
        }
    }
    return out;
}

// Reads the low 16 bits of the little-endian copy count in the page start.
DWORD CopiesField(const std::vector<BYTE>& block) {
    return DWORD(block[84]) | DWORD(block[85]) << 8;
}

using Lines = std::vector<std::string>;

}  // namespace

// With collated copies in forward order, the first copy leaves as it arrives and the rest is
// replayed from the spool at the job end: 3 pages in 2 copies are announced again as 6. The copies
// field is then 1, or the printer would multiply them again. Uncollated copies stay the printer's
// work: 2 reversed pages with 2 copies are announced as 4, but 2 blocks leave with 2 in the field.
// The flag 0x20 asks for reverse order.
TEST_F(SpoolTest, PagesLeaveInTheOrderTheJobAsks) {
    struct Case {
        const char* name;
        DWORD pages, copies, collate, flags;
        DWORD copiesField;
        Lines expected;
    } cases[] = {
        {"3 pages, 2 collated copies",
         3,
         2,
         1,
         0,
         1,
         {"announce 0", "p1/80", "p2/0", "p3/40", "announce 6", "p1/80", "p2/0", "p3/40"}},
        {"1 page, 2 collated copies",
         1,
         2,
         1,
         0,
         1,
         {"announce 0", "p1/80", "announce 2", "p1/80"}},
        {"3 pages reversed",
         3,
         1,
         0,
         0x20,
         1,
         {"announce 0", "announce 3", "p3/0", "p2/0", "p1/0"}},
        {"2 pages reversed, printer copies",
         2,
         2,
         0,
         0x20,
         2,
         {"announce 0", "announce 4", "p2/0", "p1/0"}},
        {"2 pages reversed, 2 collated copies",
         2,
         2,
         1,
         0x20,
         1,
         {"announce 0", "announce 4", "p2/0", "p1/0", "p2/0", "p1/0"}},
        {"copies 0 with collate is one copy",
         3,
         0,
         1,
         0,
         1,
         {"announce 0", "p1/0", "p2/0", "p3/0"}},
    };
    for (const Case& c : cases) {
        ResetSystem();
        PortHarness h;
        ASSERT_TRUE(h.Write(Job(c.pages, c.copies, c.collate, c.flags))) << c.name;
        EXPECT_EQ(Summary(h.Emon()), c.expected) << c.name;
        for (const auto& block : h.Emon().pages)
            EXPECT_EQ(CopiesField(block), c.copiesField) << c.name;
        EXPECT_TRUE(h.Emon().errors.empty()) << c.name;
        EXPECT_TRUE(h.EndDoc());
        EXPECT_TRUE(System().files.empty()) << c.name << ": spool files left";
    }
}

TEST_F(SpoolTest, NothingLeavesBeforeTheJobEndInReverseOrder) {
    PortHarness h;
    std::vector<BYTE> job = Job(3, 1, 0, 0x20);
    // The last 4 bytes are the job end packet, so all three pages are complete and spooled when
    // this write returns.
    ASSERT_TRUE(h.Write(std::vector<BYTE>(job.begin(), job.end() - 4)));
    EXPECT_TRUE(h.Emon().pages.empty());
    // A job has two spool files, whatever its number of pages.
    EXPECT_EQ(System().files.size(), 2u);
    ASSERT_TRUE(h.Write(std::vector<BYTE>(job.end() - 4, job.end())));
    EXPECT_EQ(h.Emon().pages.size(), 3u);
    EXPECT_TRUE(h.EndDoc());
}

// A second job in one document gets new files; the first job's are closed and deleted.
TEST_F(SpoolTest, SecondJobInOneDocumentReplacesTheFirstJobsFiles) {
    PortHarness h;
    ASSERT_TRUE(h.Write(Job(2, 1, 0, 0x20)));
    // This is a copy, since the second job changes the file list of the fake system.
    std::map<std::string, std::vector<BYTE>> first = System().files;
    ASSERT_TRUE(h.Write(Job(1, 1, 0, 0x20)));
    EXPECT_EQ(System().files.size(), 2u);
    for (const auto& [name, bytes] : first) EXPECT_EQ(System().files.count(name), 0u) << name;
    EXPECT_EQ(Summary(h.Emon()), (Lines{"announce 0", "announce 2", "p2/0", "p1/0", "announce 0",
                                        "announce 1", "p1/0"}));
    EXPECT_TRUE(h.EndDoc());
    EXPECT_TRUE(System().files.empty());
}

// The first attempt at temporary names fails on the calling thread and the second succeeds on a
// thread of its own. The record remembers this in bSeparateThread, and the files are later deleted
// in the same way.
TEST_F(SpoolTest, FilesMadeOnASeparateThreadWhenTheTemporaryNamesFail) {
    System().tempNameFailures = 1;
    PortHarness h;
    ASSERT_TRUE(h.Write(Job(2, 1, 0, 0x20)));
    EXPECT_EQ(h.Record()->bSeparateThread, 1u);
    EXPECT_EQ(System().threadsRun, 1);
    EXPECT_EQ(Summary(h.Emon()), (Lines{"announce 0", "announce 2", "p2/0", "p1/0"}));
    EXPECT_TRUE(h.EndDoc());
    EXPECT_EQ(System().threadsRun, 2);  // deleted on a thread too
    EXPECT_TRUE(System().files.empty());
}

TEST_F(SpoolTest, FilesOfASeparateThreadAreDeletedEvenWhenNoThreadStarts) {
    System().tempNameFailures = 1;
    PortHarness h;
    ASSERT_TRUE(h.Write(Job(2, 1, 0, 0x20)));
    // Set after the files exist, so it hits the thread for the deletion. The files must then go
    // without one.
    System().threadFails = true;
    EXPECT_TRUE(h.EndDoc());
    EXPECT_TRUE(System().files.empty());
}

TEST_F(SpoolTest, NoFilesFailsTheFirstPageStart) {
    System().tempNameFailures = 2;  // on the spooler's thread and on the separate one
    PortHarness h;
    DWORD written = 0;
    std::vector<BYTE> job = Job(1, 1, 0, 0x20);
    EXPECT_FALSE(h.Write(job, {}, &written));
    // The failed packet counts as taken, and the rest of the job is not read.
    EXPECT_EQ(written, 28u + 100u);  // the job header and the page start that failed
    EXPECT_EQ(h.Record()->dwFlags & (LMP_JOB_ANNOUNCED | LMP_IN_PAGE), 0u);
    EXPECT_TRUE(h.EndDoc());
    EXPECT_TRUE(System().files.empty());
}

// The first number is how many writes meet a full disk, the second how often the extension monitor
// agrees to a retry. Each full write asks once. With three full writes and two agreements, the
// third query is refused and the write fails after 3 queries.
TEST_F(SpoolTest, FullDiskIsRetriedWhileTheExtensionMonitorSaysSo) {
    struct Case {
        const char* name;
        int diskFullWrites;
        int answers;
        bool ok;
        int queries;
    } cases[] = {
        {"no full disk", 0, 0, true, 0},
        {"full twice, retried twice", 2, 5, true, 2},
        {"full, the query answers 0", 1, 0, false, 1},
        {"full three times, two retries allowed", 3, 2, false, 3},
    };
    for (const Case& c : cases) {
        ResetSystem();
        PortHarness h;
        // The job header goes ahead by itself, so the disk trouble set next meets the first page
        // data.
        ASSERT_TRUE(h.Write(JobHeader(1, 0, 0x20)));
        System().diskFullWrites = c.diskFullWrites;
        h.Emon().diskFullAnswers = c.answers;
        std::vector<BYTE> rest = Job(2, 1, 0, 0x20);
        // Drops the 28 bytes of job header that were already sent.
        rest.erase(rest.begin(), rest.begin() + 28);
        EXPECT_EQ(h.Write(rest), c.ok) << c.name;
        Lines summary = Summary(h.Emon());
        EXPECT_EQ(std::count(summary.begin(), summary.end(), "disk-full?"), c.queries) << c.name;
        EXPECT_EQ(h.Emon().pages.size(), c.ok ? 2u : 0u) << c.name;
        EXPECT_TRUE(h.EndDoc());
        EXPECT_TRUE(System().files.empty());
    }
}

// The extension monitor would agree to ten retries, but it is asked about a full disk alone. An
// access error fails the write with no query in the log.
TEST_F(SpoolTest, OtherWriteErrorsAreNotRetried) {
    PortHarness h;
    ASSERT_TRUE(h.Write(JobHeader(1, 0, 0x20)));
    System().failWritesWith = ERROR_ACCESS_DENIED;
    h.Emon().diskFullAnswers = 10;
    EXPECT_FALSE(h.Write(Concat({PageStart(), PageHeader(10, 10)})));
    EXPECT_TRUE(Summary(h.Emon()) == (Lines{"announce 0"}));
    EXPECT_TRUE(h.EndDoc());
}

TEST_F(SpoolTest, FailedReplayFailsTheJobEnd) {
    PortHarness h;
    std::vector<BYTE> job = Job(2, 2, 1, 0);
    ASSERT_TRUE(h.Write(std::vector<BYTE>(job.begin(), job.end() - 4)));
    // The first copy has already been announced and sent. The failure therefore hits the second
    // announcement, the one before the replay, and comes back from the write that holds the job
    // end packet.
    h.Emon().failAnnounce = true;
    EXPECT_FALSE(h.Write(std::vector<BYTE>(job.end() - 4, job.end())));
    EXPECT_TRUE(h.EndDoc());
}

TEST_F(SpoolTest, CopiesBeyondWhatADriverCanAskAreBounded) {
    PortHarness h;
    // The pages are not kept because of their number, so the writes are counted in the log.
    h.Emon().keepPages = false;
    ASSERT_TRUE(h.Write(Job(1, 0xFFFFFFFF, 1, 0)));
    size_t writes = 0;
    for (const auto& line : h.Emon().log) writes += line.rfind("write", 0) == 0;
    // The first copy and the replays together stop at the limit, and the announced total uses the
    // same bound: 1 page times LM_MAX_COPIES.
    EXPECT_EQ(writes, size_t(LM_MAX_COPIES));
    EXPECT_EQ(std::count(h.Emon().log.begin(), h.Emon().log.end(),
                         "announce " + std::to_string(LM_MAX_COPIES) + " info -"),
              1);
    EXPECT_TRUE(h.EndDoc());
}
