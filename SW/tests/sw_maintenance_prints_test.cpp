// The maintenance prints' decisions in the test process: the position-adjustment paper, its
// device mode and the controls of dialog 131, the chart member of a print kind, the port
// monitor's version of the network page, and a printed document's name and abort.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sw_panel_machine.h"
#include "sw_test_registry.h"
#include "winsim/internal/gdi.h"
#include "winsim/internal/text.h"

namespace {

// The initialiser registers the environment before main runs the tests; gtest then owns it and
// deletes it. The pointer merely gives the call a place at namespace scope.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new swtest::PanelEnvironment);

class MaintenancePrints : public ::testing::Test {
  protected:
    // GetModuleHandleA(NULL) is the test executable, so resources looked up through g_sw.hInstance
    // come from those linked into it.
    void SetUp() override { g_sw.hInstance = GetModuleHandleA(NULL); }
};

TEST_F(MaintenancePrints, KnownAndPortraitAdjustmentPapers) {
    const DWORD known[] = {1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 17, 20, 27, 28, 34, 37, 43, 71, 82, 91, 262, 4300, 4318};
    const DWORD portrait[] = {3, 4, 5, 8, 12, 17, 4318};
    // The range goes past the highest known size, 4318, and tries each number, so a size wrongly
    // accepted shows as well as one missed.
    for (DWORD size = 0; size < 5000; ++size) {
        bool isKnown = std::find(std::begin(known), std::end(known), size) != std::end(known);
        bool isPortrait = std::find(std::begin(portrait), std::end(portrait), size) != std::end(portrait);
        EXPECT_EQ(IsKnownAdjustmentPaper(size) != 0, isKnown) << size;
        EXPECT_EQ(IsPortraitAdjustmentPaper(size) != 0, isPortrait) << size;
    }
}

TEST_F(MaintenancePrints, TheBinsPaperComesFromItsRecord) {
    PaperBinRecord bins[kPaperBinCount] = {};
    // The sources are out of order, so a bin must be found by its source and not by its index:
    // source 3 is the third record and gives 8. Both arrays need at least kPaperBinCount entries.
    const DWORD sources[] = {4, 1, 3, 2, 264};
    const DWORD sizes[] = {9, 13, 8, 1, 4300};
    for (DWORD i = 0; i < kPaperBinCount; ++i) {
        bins[i].dwPaperSource = sources[i] | 0xAB0000;  // only the low word names the bin
        bins[i].dwPaperSize = sizes[i];
    }
    EXPECT_EQ(AdjustmentPaperOf(bins, sizeof bins, 3), 8u);
    EXPECT_EQ(AdjustmentPaperOf(bins, sizeof bins, 264), 4300u);
    EXPECT_EQ(AdjustmentPaperOf(bins, sizeof bins, 7), 9u) << "no record of that bin: A4";
    // The reply ends inside the third record, the one of source 3, so the answer falls back to A4.
    // Three whole records find 8.
    EXPECT_EQ(AdjustmentPaperOf(bins, 2 * sizeof(PaperBinRecord) + 31, 3), 9u)
        << "only whole records of the reply are read";
    EXPECT_EQ(AdjustmentPaperOf(bins, 3 * sizeof(PaperBinRecord), 3), 8u);
    EXPECT_EQ(AdjustmentPaperOf(nullptr, 0, 3), 9u);
}

TEST_F(MaintenancePrints, AdjustmentDeviceModes) {
    // Duplex mode is 1 when off, 3 on portrait and 2 on landscape paper. A size that is not known
    // gives way to A4 (9), or to Letter (1) with variant 'U', while a known one such as 262 stays
    // even with 'U'.
    const struct {
        DWORD size;
        char variant;
        BOOL duplex;
        short paper, orientation, duplexMode;
    } cases[] = {
        {8, 'J', TRUE, 8, 1, 3},      // A3 portrait, long-edge pages
        {8, 'J', FALSE, 8, 1, 1},
        {13, 'J', TRUE, 13, 2, 2},    // B5 landscape
        {9, 'J', FALSE, 9, 2, 1},     // A4 landscape
        {4318, 'J', TRUE, 4318, 1, 3},
        {262, 'U', FALSE, 262, 2, 1},
        {2, 'J', FALSE, 9, 2, 1},     // not used: A4
        {2, 'U', FALSE, 1, 2, 1},     // not used, Letter variant: Letter
        {9999, 'U', TRUE, 1, 2, 2},
    };
    for (const auto& c : cases) {
        DEVMODEA dm{};
        // Values the setup must replace, so that fields it forgets would show: 5 copies become 1,
        // colour becomes monochrome.
        dm.dmCopies = 5;
        dm.dmColor = DMCOLOR_COLOR;
        ASSERT_TRUE(AdjustmentPageSetup(&dm, c.size, 3, c.duplex, c.variant));
        EXPECT_EQ(dm.dmPaperSize, c.paper) << c.size << c.variant;
        EXPECT_EQ(dm.dmOrientation, c.orientation) << c.size;
        EXPECT_EQ(dm.dmDuplex, c.duplexMode) << c.size;
        EXPECT_EQ(dm.dmDefaultSource, 3);
        EXPECT_EQ(dm.dmColor, DMCOLOR_MONOCHROME);
        EXPECT_EQ(dm.dmCopies, 1);
        EXPECT_EQ(dm.dmMediaType, 1u);
        EXPECT_EQ(dm.dmPrintQuality, 600);
    }
}

TEST_F(MaintenancePrints, DialogControlsFollowTheConfiguration) {
    // The first control needs 2 cassettes, the second 3, the third 4. The fourth follows duplex
    // alone, as the row with no cassette shows.
    const struct {
        DWORD cassettes, duplex;
        BOOL enabled[4];
    } cases[] = {
        {1, 0, {FALSE, FALSE, FALSE, FALSE}}, {2, 0, {TRUE, FALSE, FALSE, FALSE}},
        {3, 1, {TRUE, TRUE, FALSE, TRUE}},    {4, 1, {TRUE, TRUE, TRUE, TRUE}},
        {0, 1, {FALSE, FALSE, FALSE, TRUE}},
    };
    for (const auto& c : cases) {
        DeviceConfigRecord config{};
        config.dwNumCassette = c.cassettes;
        config.dwDuplex = c.duplex;
        BOOL enabled[4];
        AdjustmentControlsOf(&config, enabled);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(enabled[i], c.enabled[i]) << c.cassettes << " " << i;
    }
    // Filled with TRUE beforehand, so a call that returned early on the null record without
    // writing would fail here.
    BOOL enabled[4] = {TRUE, TRUE, TRUE, TRUE};
    AdjustmentControlsOf(nullptr, enabled);
    for (BOOL e : enabled) EXPECT_FALSE(e) << "a failed read enables none";
}

TEST_F(MaintenancePrints, ChartMembersOfThePrintKinds) {
    // Kinds without a chart give a null pointer, also in the gaps between those that have one,
    // such as 5 and 15. A member must be known to ChartDocumentString too, or the print would have
    // no name string.
    const struct {
        int kind;
        const char* member;
    } cases[] = {
        {3, "\\ZQR4WCH1.BIN"}, {4, "\\ZQR4WCH2.BIN"}, {6, "\\ZQR4WEP.BIN"},  {7, "\\ZQR4WSC1.BIN"},
        {8, "\\ZQR4WSC2.BIN"}, {14, "\\ZQR4WSC8.BIN"}, {16, "\\ZQR4WSC9.BIN"}, {0, nullptr},
        {2, nullptr},          {5, nullptr},          {15, nullptr},         {17, nullptr},
    };
    for (const auto& c : cases) {
        LPCSTR member = ChartMemberOfKind(c.kind);
        if (c.member) {
            ASSERT_NE(member, nullptr) << c.kind;
            EXPECT_STREQ(member, c.member);
            EXPECT_NE(ChartDocumentString(member), 0u) << "the chart print names its job";
        } else {
            EXPECT_EQ(member, nullptr) << c.kind;
        }
    }
}

TEST_F(MaintenancePrints, PortMonitorVersionOfTheNetworkPage) {
    const char* key = kPortMonitorKey;
    char version[16];
    // Removed first, so that the "no key" check does not depend on what an earlier run stored.
    swtest::DeleteKey(key);
    PortMonitorVersion(version, sizeof version);
    EXPECT_STREQ(version, "-.--") << "no key";
    // At most four characters are shown: "12.345" becomes "12.3". An empty value gives the same
    // placeholder as a missing key, and must overwrite the "12.3" that the row before left in the
    // buffer.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"1.20", "1.20"}, {"12.345", "12.3"}, {"", "-.--"}, {"2", "2"}};
    for (const auto& c : cases) {
        swtest::SetText(key, "Version", c.stored);
        PortMonitorVersion(version, sizeof version);
        EXPECT_STREQ(version, c.shown) << c.stored;
    }
    swtest::SetDword(key, "Version", 7);
    PortMonitorVersion(version, sizeof version);
    EXPECT_STREQ(version, "-.--") << "a value that is no text";
    swtest::DeleteKey(key);
}

TEST_F(MaintenancePrints, ADocumentIsNamedByItsStringAndAnAbortLeavesNothing) {
    // Taking empties the list, so documents of earlier tests are not counted below.
    winsim::gdi::TakePrintedDocuments();
    PageJob job;
    std::memset(&job, 0, sizeof job);
    job.dc = CreateDCA(nullptr, "Pages", nullptr, nullptr);
    ASSERT_NE(job.dc, nullptr);
    // The failed start must leave docStarted false, because the same job and DC are then used for
    // the real document.
    EXPECT_FALSE(StartPageDocument(&job, 9999)) << "a missing name string fails the print";
    EXPECT_FALSE(job.docStarted);
    ASSERT_TRUE(StartPageDocument(&job, 6400));
    ASSERT_TRUE(StartPrintedPage(&job));
    ASSERT_TRUE(EndPrintedPage(&job));
    ASSERT_TRUE(EndPageDocument(&job));
    ReleasePageJob(&job);
    auto documents = winsim::gdi::TakePrintedDocuments();
    ASSERT_EQ(documents.size(), 1u);
    // The name is compared in code page 932, the form in which the document got it; the literal in
    // the source is UTF-8.
    EXPECT_EQ(documents[0].doc_name, winsim::FromUtf16(winsim::Utf8ToUtf16("ステータスプリント"), 932));
    EXPECT_EQ(documents[0].pages.size(), 1u);

    // A document released before its end is aborted: nothing is kept.
    std::memset(&job, 0, sizeof job);
    job.dc = CreateDCA(nullptr, "Pages", nullptr, nullptr);
    ASSERT_TRUE(StartPageDocument(&job, 6402));
    ASSERT_TRUE(StartPrintedPage(&job));
    // Page and document are still open here, which is what makes the release abort. The second
    // call then meets a job already released and must find nothing left to end or delete.
    ReleasePageJob(&job);
    ReleasePageJob(&job);  // safe again
    EXPECT_EQ(job.dc, nullptr);
    EXPECT_TRUE(winsim::gdi::TakePrintedDocuments().empty());
}

}  // namespace
