// Page spooling over the real platform calls: the two spool files in the machine's temporary
// folder, read back for the replays, and gone when the document ends.
#include <gtest/gtest.h>

#include <filesystem>

#include "lm_fakes.h"
#include "winsim/testlib.h"

using namespace lmtest;

namespace {

class SpoolFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_.Attach();
        SetEnvironmentVariableA("TMP", "C:\\WINDOWS\\TEMP");
        temp_ = machine_.HostPath("C:\\WINDOWS\\TEMP");
    }

    size_t SpoolFiles() const {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(temp_, ec)) {
            std::string name = e.path().filename().string();
            n += name.rfind("QPT", 0) == 0 || name.rfind("QPP", 0) == 0;
        }
        return n;
    }

    // Writes with a spooler handle standing in for the job's (its reads fail: the job is
    // announced without its information), taken away again before the document ends.
    static bool WriteJob(PortHarness& h, const std::vector<BYTE>& bytes) {
        h.side.entry.hPrinter = reinterpret_cast<HANDLE>(0x7777);
        bool ok = h.Write(bytes);
        h.side.entry.hPrinter = nullptr;
        return ok;
    }

    winsim::testing::Machine machine_;
    std::filesystem::path temp_;
};

std::vector<int> PageOrder(const FakeExtMonitor& e) {
    std::vector<int> order;
    for (const auto& block : e.pages) order.push_back(block[100 + 34 + 4] | (block[99] << 8));
    return order;
}

}  // namespace

TEST_F(SpoolFilesTest, CollatedCopiesAndReverseOrderThroughTheFiles) {
    struct Case {
        DWORD pages, copies, collate, flags;
        std::vector<int> order;  // page number | page flags << 8
    } cases[] = {
        {3, 2, 1, 0, {1 | 0x8000, 2, 3 | 0x4000, 1 | 0x8000, 2, 3 | 0x4000}},
        {3, 1, 0, 0x20, {3, 2, 1}},
        {2, 2, 1, 0x20, {2, 1, 2, 1}},
    };
    for (const Case& c : cases) {
        PortHarness h;
        ASSERT_TRUE(WriteJob(h, Job(c.pages, c.copies, c.collate, c.flags, 5000)));
        EXPECT_EQ(PageOrder(h.Emon()), c.order);
        EXPECT_EQ(SpoolFiles(), 2u);
        EXPECT_TRUE(h.EndDoc());
        EXPECT_EQ(SpoolFiles(), 0u);
        EXPECT_TRUE(h.Emon().errors.empty());
    }
}

TEST_F(SpoolFilesTest, SecondJobInOneDocumentDeletesTheFirstJobsFiles) {
    PortHarness h;
    ASSERT_TRUE(WriteJob(h, Concat({Job(2, 1, 0, 0x20), Job(1, 2, 1, 0)})));
    EXPECT_EQ(SpoolFiles(), 2u);
    EXPECT_EQ(PageOrder(h.Emon()), (std::vector<int>{2, 1, 1 | 0x8000, 1 | 0x8000}));
    EXPECT_TRUE(h.EndDoc());
    EXPECT_EQ(SpoolFiles(), 0u);
}

TEST_F(SpoolFilesTest, ClosedPortTakesItsFilesWithIt) {
    {
        PortHarness h;
        std::vector<BYTE> job = Job(2, 1, 0, 0x20);
        ASSERT_TRUE(WriteJob(h, std::vector<BYTE>(job.begin(), job.end() - 4)));
        EXPECT_EQ(SpoolFiles(), 2u);
    }
    EXPECT_EQ(SpoolFiles(), 0u);
}
