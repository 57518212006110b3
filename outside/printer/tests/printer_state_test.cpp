// The printer model without processes: what its state file keeps, which display code a state
// gives, and how the device protocol cuts a stream into frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "device_protocol.h"
#include "device_requests.h"
#include "display_code.h"
#include "printer_state.h"
#include "printer_status_record.h"
#include "status_record_reader.h"

namespace fs = std::filesystem;
using namespace zqr4w::printer;

namespace {

// Round trip through the state file: values are set across many kinds of field, saved with
// SaveState, read back with LoadState and compared with literals or with the state that was saved.
TEST(PrinterState, StateFileKeepsEverything) {
    PrinterState s;
    s.Reset();
    s.model = "QLM4820N";
    s.pagesPerMinute = 31;
    StartDocument(s, 5, "\\\\PC|1", "bob", "a|b.doc");
    // Job 5 already exists, so this must update its entry and add no second one: one job is
    // expected later, with 4 announced pages. The empty names must not wipe the computer name
    // StartDocument stored.
    AnnounceJob(s, 5, 4, "", "", "");
    std::vector<uint8_t> page(100, 0);
    ReceivePage(s, 5, page);
    s.jobs[0].printed = 1;
    s.slots[2] = {13, 1, false, "Bond"};
    s.toner = {1, 2, 3, 4};
    s.jams = JAM_DUPLEX;
    s.serviceCode = 0x1234;
    s.errorLog.push_back({301, 8, 1700000000});
    s.userMode = 0x8020;
    s.sleepWord = 0x8000 | 60;
    // Mixed signs, so a loader that dropped a minus or read the values as unsigned would be
    // noticed.
    s.positionAdjustment = {1, -2, 3, -4, 5, -6};
    // The key packs three numbers into one 64-bit value, here 0x300140001. The ull suffix is
    // needed because shifting a 32-bit 3 by 32 bits is undefined, and a file that kept only 32
    // bits of the key would lose the 3.
    s.engine[(3ull << 32) | (20 << 16) | 1] = {7, 0};
    s.network.ip = {10, 1, 2, 3};
    s.network.rootPassword = "secret";
    s.logs[1] = {1, "C:\\LOG.TXT"};
    s.counters[1] = 99;
    // The aborted flag is the last member and is left out here, so it takes its default.
    s.finished.push_back({4, 3, false, {10, 20, 30}});

    // The process id keeps parallel runs apart. The directory is not created here, so SaveState
    // has to make it.
    fs::path file =
        fs::temp_directory_path() / ("zqr4w-state-" + std::to_string(::getpid())) / "LPT1.state";
    std::string error;
    ASSERT_TRUE(SaveState(s, file, &error)) << error;
    auto loaded = LoadState(file, &error);
    // Removed before the assertion, because a failing ASSERT returns at once and would leave the
    // directory behind.
    fs::remove_all(file.parent_path());
    ASSERT_TRUE(loaded) << error;
    const PrinterState& l = *loaded;
    EXPECT_EQ(l.model, "QLM4820N");
    EXPECT_EQ(l.pagesPerMinute, 31);
    ASSERT_EQ(l.jobs.size(), 1u);
    EXPECT_EQ(l.jobs[0].id, 5u);
    EXPECT_EQ(l.jobs[0].announced, 4u);
    EXPECT_EQ(l.jobs[0].received, 1u);
    EXPECT_EQ(l.jobs[0].printed, 1u);
    EXPECT_EQ(l.jobs[0].computer, "\\\\PC_1");  // the separator cannot appear in a field
    EXPECT_EQ(l.slots[2].size, 13u);
    EXPECT_EQ(l.slots[2].feed, 1u);
    EXPECT_FALSE(l.slots[2].present);
    EXPECT_EQ(l.slots[2].name, "Bond");
    EXPECT_EQ(l.toner, s.toner);
    EXPECT_EQ(l.jams, JAM_DUPLEX);
    EXPECT_EQ(l.serviceCode, 0x1234u);
    ASSERT_EQ(l.errorLog.size(), 1u);
    EXPECT_EQ(l.errorLog[0].time, 1700000000);
    EXPECT_EQ(l.userMode, 0x8020u);
    EXPECT_EQ(l.sleepWord, 0x8000u | 60);
    EXPECT_EQ(l.positionAdjustment, s.positionAdjustment);
    EXPECT_EQ(l.engine, s.engine);
    EXPECT_EQ(l.network.ip, s.network.ip);
    EXPECT_EQ(l.network.rootPassword, "secret");
    EXPECT_EQ(l.logs[1].path, "C:\\LOG.TXT");
    EXPECT_EQ(l.counters.at(1), 99u);
    ASSERT_EQ(l.finished.size(), 1u);
    EXPECT_EQ(l.finished[0].pageSizes, (std::vector<uint32_t>{10, 20, 30}));
    // The parts come from Reset and are not changed above; only their number is compared.
    EXPECT_EQ(l.parts.size(), s.parts.size());
}

// Each row changes a freshly reset state and names the code it must give. Rows that set two
// conditions at once fix which one wins.
TEST(PrinterState, DisplayCodeFollowsTheState) {
    struct Case {
        const char* name;
        std::function<void(PrinterState&)> make;
        uint32_t code;
    } cases[] = {
        {"idle", [](PrinterState&) {}, DISPLAY_READY},
        {"printing", [](PrinterState& s) { StartDocument(s, 1, "", "", ""); }, DISPLAY_PRINTING},
        {"paused",
         [](PrinterState& s) {
             StartDocument(s, 1, "", "", "");
             // The control names job 1, so the document has to be started first.
             Control(s, 0x801, 1, 0);
         },
         DISPLAY_PAUSED},
        {"cancelling",
         [](PrinterState& s) {
             StartDocument(s, 1, "", "", "");
             // The job is not retired afterwards, so it is still listed while its cancellation is
             // shown.
             Control(s, 0x800, 1, 0);
         },
         DISPLAY_CANCELLING},
        {"paper out under a job",
         [](PrinterState& s) {
             s.slots[1].present = false;
             StartDocument(s, 1, "", "", "");
         },
         DISPLAY_PAPER_OUT},
        {"paper out, resumed from another cassette",
         [](PrinterState& s) {
             s.slots[1].present = false;
             StartDocument(s, 1, "", "", "");
             // The slot stays empty; this control alone turns the code from paper out to printing.
             Control(s, 0x813, 1, 0);
         },
         DISPLAY_PRINTING},
        {"jam over cover",
         [](PrinterState& s) {
             s.jams = JAM_CASSETTE1;
             // Jam and open cover are set together and the jam must win. With the next row the
             // order is service call, then jam, then cover.
             s.covers = COVER_TOP;
         },
         DISPLAY_PAPER_JAM},
        {"service call first",
         [](PrinterState& s) {
             s.jams = JAM_CASSETTE1;
             s.serviceCode = 5;
         },
         DISPLAY_SERVICE_ERROR},
        {"toner out idle", [](PrinterState& s) { s.toner[kYellow] = 0; },
         DISPLAY_TONER_REPLACE_IDLE},
        {"cleaning", [](PrinterState& s) { Control(s, 0x805, 22, 0); }, DISPLAY_CLEANING},
        {"sleeping", [](PrinterState& s) { s.sleeping = true; }, DISPLAY_SLEEPING},
    };
    for (const auto& c : cases) {
        PrinterState s;
        s.Reset();
        c.make(s);
        EXPECT_EQ(DisplayCodeOf(s), c.code) << c.name;
        // The same code must also arrive in the status record, read back through the view, so that
        // DisplayCodeOf and BuildStatus cannot drift apart.
        auto record = BuildStatus(s);
        auto view = PrinterStatusRecordView::Check(record);
        ASSERT_TRUE(view) << c.name;
        EXPECT_EQ(view->PrinterStatus(), c.code) << c.name;
        // Of the codes in the table exactly these four count as errors. Paused, cancelling,
        // cleaning and sleeping do not, while toner out does even without a job.
        EXPECT_EQ(IsErrorDisplayCode(c.code),
                  c.code == DISPLAY_PAPER_OUT || c.code == DISPLAY_PAPER_JAM ||
                      c.code == DISPLAY_SERVICE_ERROR || c.code == DISPLAY_TONER_REPLACE_IDLE)
            << c.name;
    }
}

// A page stays in the page memory until the last sheet of its copies is out; a page that does
// not fit beside the held ones waits, unless the memory is empty.
TEST(PrinterState, PageMemoryHoldsEachPageUntilItsLastCopyIsPrinted) {
    PrinterState s;
    s.Reset();
    std::vector<uint8_t> twoCopies(kPageMemoryBytes / 2, 0), one(kPageMemoryBytes / 4, 0);
    twoCopies[0] = 0x02;  // a page start packet asking for two copies of its page
    twoCopies[84] = 2;
    // Without this exception a page larger than the whole memory could never be taken and would
    // wait forever.
    EXPECT_TRUE(PageFits(s, kPageMemoryBytes * 3));  // an empty memory takes any page
    StartDocument(s, 1, "", "", "");
    ReceivePage(s, 1, twoCopies);
    ReceivePage(s, 1, one);
    // Half plus a quarter of the memory is now held, which leaves a quarter free. A page of
    // exactly that size still fits, and one byte more does not.
    EXPECT_EQ(HeldBytes(s), twoCopies.size() + one.size());
    EXPECT_FALSE(PageFits(s, one.size() + 1));
    EXPECT_TRUE(PageFits(s, one.size()));
    PrintSheet(s);
    EXPECT_EQ(HeldBytes(s), twoCopies.size() + one.size()) << "one copy of two is out";
    // The second copy is out, so the first page's half is freed and only the quarter of the second
    // page remains.
    PrintSheet(s);
    EXPECT_EQ(HeldBytes(s), one.size());
    PrintSheet(s);
    EXPECT_EQ(HeldBytes(s), 0u);
    // This counts sheets, not pages: two copies of the first page and one of the second make 3,
    // though two pages were received.
    EXPECT_EQ(s.jobs[0].printed, 3u);
}

// A document its host gave up ends as aborted, with the sheets it printed, when its connection
// goes, when another document starts, or when the printer is switched on again; a later job of
// the same id is a job of its own.
TEST(PrinterState, UnfinishedDocumentsEndAsAborted) {
    std::vector<uint8_t> page(200, 0);
    const struct {
        const char* why;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*end)(PrinterState&);
    } cases[] = {
        {"connection gone", [](PrinterState& s) { ReleaseConnection(s, 7); }},
        {"new document", [](PrinterState& s) { StartDocument(s, 2, "", "", "", 8); }},
        {"power on", [](PrinterState& s) { AbortEveryJob(s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PrinterState s;
        s.Reset();
        // The last argument, 7, is the connection the document belongs to; ReleaseConnection ends
        // the job only when it is given the same number.
        StartDocument(s, 1, "PC", "alice", "long", 7);
        for (int i = 0; i < 3; ++i) ReceivePage(s, 1, page);
        // One sheet of three pages is out, so the job is still unfinished when the row's ending
        // strikes.
        PrintSheet(s);
        ReleaseConnection(s, 9);  // another connection's end leaves it alone
        ASSERT_EQ(s.jobs.size(), 1u);
        c.end(s);
        // The ending comes first and RetireJobs second; the entry in the finished list is looked
        // at only after both.
        RetireJobs(s);
        ASSERT_FALSE(s.finished.empty());
        EXPECT_EQ(s.finished[0].id, 1u);
        EXPECT_EQ(s.finished[0].printed, 1u);
        EXPECT_TRUE(s.finished[0].aborted);
        EXPECT_FALSE(s.finished[0].cancelled);
        EXPECT_NE(DescribeJobs(s).find("done 1 printed 1 aborted pages"), std::string::npos)
            << DescribeJobs(s);
        StartDocument(s, 1, "PC", "alice", "long", 10);
        ReceivePage(s, 1, page);
        // The count must be 1, not 4 with the three earlier pages added. The newest job is taken
        // with back() because job 2 of the "new document" row may still stand before it.
        EXPECT_EQ(s.jobs.back().received, 1u) << "the new document counts its own pages";
    }
    // A finished document's end, and its state file, keep the three ends apart.
    PrinterState s;
    s.Reset();
    // The members run id, sheets printed, cancelled, page sizes, aborted: one plain end, one
    // cancelled, one aborted.
    s.finished = {{1, 2, false, {}}, {2, 0, true, {}}, {3, 1, false, {}, true}};
    auto dir =
        std::filesystem::temp_directory_path() / ("zqr4w-aborted-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(SaveState(s, dir / "LPT1.state", &error)) << error;
    auto loaded = LoadState(dir / "LPT1.state", &error);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(loaded) << error;
    ASSERT_EQ(loaded->finished.size(), 3u);
    EXPECT_FALSE(loaded->finished[0].cancelled || loaded->finished[0].aborted);
    EXPECT_TRUE(loaded->finished[1].cancelled && !loaded->finished[1].aborted);
    EXPECT_TRUE(loaded->finished[2].aborted && !loaded->finished[2].cancelled);
}

TEST(DeviceProtocol, FramesSurviveSplitsAndForeignBytes) {
    using namespace zqr4w::device;
    std::vector<uint8_t> stream = {'j', 'u', 'n', 'k', 0x5A};  // not a frame, and a lone magic byte
    auto a = EncodeFrame(FrameType::Control, 3, BytesOf(ControlPayload{0x801, 7}));
    auto job = EncodeJob(7, 3, "PC", "alice", "doc");
    auto b = EncodeFrame(FrameType::JobAnnounce, 0, job);
    stream.insert(stream.end(), a.begin(), a.end());
    stream.insert(stream.end(), b.begin(), b.end());
    FrameReader reader;
    std::vector<Frame> frames;
    // Feeding single bytes puts a read boundary at every position, inside headers and payloads
    // alike. Next is called until it gives nothing, so no complete frame stays behind in the
    // reader.
    for (uint8_t byte : stream) {  // one byte at a time
        reader.Feed({&byte, 1});
        while (auto f = reader.Next()) frames.push_back(std::move(*f));
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, FrameType::Control);
    EXPECT_EQ(frames[0].tag, 3u);
    auto decoded = DecodeJob(frames[1].payload);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->head.pages, 3u);
    EXPECT_EQ(decoded->user, "alice");
    EXPECT_EQ(decoded->document, "doc");
    // The four letters and the lone 0x5A make 5; no byte of the two real frames may be counted as
    // skipped.
    EXPECT_EQ(reader.SkippedBytes(), 5u);
    std::vector<uint8_t> cut(job.begin(), job.end() - 1);  // last name without its zero
    EXPECT_FALSE(DecodeJob(cut));
    // The port name loses its colon and is put in upper case.
    EXPECT_EQ(DevicePortName("lpt1:"), "LPT1");
}

TEST(DeviceProtocol, APayloadLongerThanOneFrameIsNotEncoded) {
    using namespace zqr4w::device;
    // The limit applies to both payload parts together, without the header: kMaxFrameLength - 4
    // plus 4 just fits, plus 5 is one byte too long and gives an empty result, whichever part is
    // the long one.
    std::vector<uint8_t> most(kMaxFrameLength - 4), five(5), four(4);
    EXPECT_EQ(EncodeFrame(FrameType::Page, 1, most, four).size(),
              sizeof(FrameHeader) + kMaxFrameLength);
    EXPECT_TRUE(EncodeFrame(FrameType::Page, 1, most, five).empty());
    EXPECT_TRUE(EncodeFrame(FrameType::Page, 1, five, most).empty());
}

}  // namespace

namespace {

using zqr4w::printer::DeviceRequest;

TEST(PrinterState, ConfigurationBinsAndVersionFollowTheShellsOptions) {
    PrinterState s;
    s.Reset();
    // The state is captured by reference, so each call reads the options as they stand at that
    // moment.
    auto config = [&] {
        auto a = DeviceRequest(s, 1, DEVREQ_READ_DEVICE_CONFIG, {}, 32, 0);
        DeviceConfigRecord r{};
        // EXPECT is used because ASSERT returns without a value, which a lambda returning a record
        // cannot do.
        EXPECT_TRUE(a.ok);
        // The copy is bounded by both sizes; fields a shorter answer does not reach stay zero.
        std::memcpy(&r, a.output.data(), std::min(a.output.size(), sizeof r));
        return r;
    };
    EXPECT_EQ(config().dwDuplex, 1u);
    EXPECT_EQ(config().dwNetworkStatus, 1u);
    s.duplexUnit = false;
    s.networkStatus = false;
    EXPECT_EQ(config().dwDuplex, 0u);
    EXPECT_EQ(config().dwNetworkStatus, 0u);

    // Code 3: each slot by the driver's bin number, its paper by the device-mode code; code 5
    // takes the same codes back.
    s.slots[2].size = 1;  // the printer's A3
    auto a = DeviceRequest(s, 1, DEVREQ_READ_PAPER_BINS, {}, 160, 0);
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.output.size(), 5 * sizeof(PaperBinRecord));
    PaperBinRecord bins[5];
    std::memcpy(bins, a.output.data(), sizeof bins);
    // Bin numbers do not follow the slot order: slots[2] answers as bin 3 and slots[3] as bin 2.
    const DWORD expectedBins[] = {4, 1, 3, 2, 264};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bins[i].dwPaperSource, expectedBins[i]) << i;
    EXPECT_EQ(bins[2].dwPaperSize, 8u);  // DMPAPER_A3
    // Widths are in tenths of a millimetre: A3 is 297 mm wide.
    EXPECT_EQ(bins[2].dwPaperWidth, 2970u);
    // Only this record is changed; the others go back as they were read. So slots[3] becomes 7,
    // while slots[2] goes from 1 to 8 and back to 1.
    bins[3].dwPaperSize = 13;  // DMPAPER_B5
    std::vector<uint8_t> in(a.output.size());
    std::memcpy(in.data(), bins, in.size());
    ASSERT_TRUE(DeviceRequest(s, 1, DEVREQ_WRITE_PAPER_BINS, in, 0, 0).ok);
    EXPECT_EQ(s.slots[3].size, 7u);  // the printer's B5
    EXPECT_EQ(s.slots[2].size, 1u);

    auto version = [&] {
        auto v = DeviceRequest(s, 1, DEVREQ_READ_VERSION, {}, 260, 0);
        // The string ends at the first zero byte, so the answer must contain one, and padding
        // after it does not affect the comparison.
        return std::string(reinterpret_cast<const char*>(v.output.data()));
    };
    EXPECT_EQ(version(), zqr4w::printer::kDefaultVersionText);
    EXPECT_NE(version().find("DCON:"), std::string::npos);
    EXPECT_NE(version().find("PRN:"), std::string::npos);
    EXPECT_NE(version().find("OCN"), std::string::npos);
    // A changed text must show in the next request, with nothing of the longer default left behind
    // it.
    s.versionText = "PRN:03.00";
    EXPECT_EQ(version(), "PRN:03.00");
}

}  // namespace
