// The status record's layout, the builder -> checked reader round trip, and the malformed
// records the checked reader must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "device_request_result.h"
#include "device_requests.h"
#include "display_code.h"
#include "ext_monitor_table.h"
#include "short_status.h"
#include "status_record_builder.h"
#include "status_record_reader.h"

namespace {

// Checks the status record by building one from plain values and reading it back through
// PrinterStatusRecordView::Check. SampleValues supplies a record with strings, error codes, jobs
// and paper slots filled; the tests read it unchanged, or overwrite single fields or bytes and
// expect a particular StatusRecordFault. Those edits work on raw offsets, so they depend on the
// layout of PrinterStatusRecord and on list offsets counting from kStatusListBase. The last tests
// cover the display codes, the extension monitor table, the short status and the device request
// result.
StatusValues SampleValues() {
    StatusValues v;
    v.printerStatus = DISPLAY_PRINTING;
    v.operationFlags = 0x3F;
    v.paperWarning = PaperWarningCassetteEmpty(2);
    v.supplyWarning1 = SUPPLY_TONER_CYAN;
    v.currentPaper = {0, 1, 2, "A4 plain"};
    v.currentJob = {JOB_ITEM_PRINTING, 7, 0, 3, 1, "\\\\PC1", "alice", "report.doc"};
    v.errorCodes = {0x12345678, 0x0001000a};
    v.jobs = {v.currentJob, {JOB_ITEM_QUEUED, 8, JOB_ITEM_FLAG_PAUSED, 0, 0, "", "bob", ""}};
    for (DWORD s = 0; s <= 4; ++s)
        v.paperSlots.push_back({s % 2, s, s == 0 ? 19u : 2u, s == 0 ? "Custom" : ""});
    return v;
}

// Writes without a range check, so at + 4 must not exceed the record's size. The byte copy also
// allows offsets that are not aligned for a DWORD.
void Put32(std::vector<BYTE>& r, size_t at, DWORD value) {
    std::memcpy(r.data() + at, &value, 4);
}

TEST(StatusRecord, BuilderRoundTripsThroughTheCheckedReader) {
    auto bytes = BuildPrinterStatusRecord(SampleValues());
    StatusRecordFault fault;
    auto view = PrinterStatusRecordView::Check(bytes.data(), bytes.size(), &fault);
    ASSERT_TRUE(view) << StatusRecordFaultText(fault);
    EXPECT_EQ(view->Size(), bytes.size());
    EXPECT_EQ(view->PrinterStatus(), 802u);
    EXPECT_EQ(view->Fixed().dwPaperWarningStatus, 0x8u);
    EXPECT_EQ(view->CurrentJob().item.dwJobId, 7u);
    EXPECT_EQ(view->CurrentJob().computer, "\\\\PC1");
    EXPECT_EQ(view->CurrentJob().document, "report.doc");
    EXPECT_EQ(view->CurrentPaper().name, "A4 plain");
    ASSERT_EQ(view->ErrorCodeCount(), 2u);
    EXPECT_EQ(view->ErrorCode(0), 0x12345678u);
    ASSERT_EQ(view->JobCount(), 2u);
    EXPECT_EQ(view->Job(1).user, "bob");
    EXPECT_EQ(view->Job(1).computer, "");
    EXPECT_EQ(view->Job(1).item.dwJobFlags, JOB_ITEM_FLAG_PAUSED);
    ASSERT_EQ(view->PaperSlotCount(), 5u);
    EXPECT_EQ(view->PaperSlot(0).name, "Custom");
    EXPECT_EQ(view->PaperSlot(3).item.dwPaperSource, 3u);
    // An index past the two jobs gives an empty entry instead of reading beyond the list, so
    // callers may rely on getting zeros here.
    EXPECT_EQ(view->Job(5).item.dwJobId, 0u);  // out of range: empty

    // Every string is listed once, and each has room for its UTF-16 form before the next.
    auto at = view->StringPositions();
    // Empty strings are not listed: the second job adds only "bob", and the four paper slots
    // without a name add nothing. That gives 1 + 3 + 4 + 1 = 9 positions.
    ASSERT_EQ(at.size(),
              1u + 3u + 4u + 1u);  // paper, current job, two jobs' four names, one slot name
    // The positions are not assumed to be sorted, so the inner loop searches for the nearest
    // string that starts after this one, or takes the record's end. A string of n bytes needs 2n +
    // 2 bytes up to there: "alice" needs 12.
    for (size_t i = 0; i < at.size(); ++i) {
        size_t length = std::strlen(reinterpret_cast<const char*>(bytes.data() + at[i]));
        size_t next = bytes.size();
        for (size_t p : at)
            if (p > at[i]) next = std::min(next, p);
        EXPECT_LE(at[i] + 2 * length + 2, next) << "string " << i;
    }
    // Strings have room for their UTF-16 form, so the record can be rewritten in place.
    JobItem job;
    std::memcpy(&job, bytes.data() + offsetof(PrinterStatusRecord, CurrentJob), sizeof job);
    // The computer name is 5 characters once the escapes are resolved, so its UTF-16 form with the
    // closing zero takes 12 bytes before the user name may begin.
    EXPECT_GE(job.offUserName - job.offComputerName, 2 * 5u + 2);
}

TEST(StatusRecord, EmptyRecordIsTheFixedPart) {
    auto bytes = BuildPrinterStatusRecord({});
    EXPECT_EQ(bytes.size(), sizeof(PrinterStatusRecord));
    auto view = PrinterStatusRecordView::Check(bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->JobCount(), 0u);
    EXPECT_EQ(view->CurrentJob().computer, "");
}

TEST(StatusRecord, ListWithOffsetZeroIsEmptyWhateverItsCount) {
    auto bytes = BuildPrinterStatusRecord({});
    // A count of 1000 would be refused with a real offset, as the malformed cases below show. For
    // the job list, offset 0 means there is no list, and the count is then ignored.
    Put32(bytes, offsetof(PrinterStatusRecord, Jobs), 1000);  // count, offset stays 0
    auto view = PrinterStatusRecordView::Check(bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->JobCount(), 0u);
}

TEST(StatusRecord, ReadsListsAtOddOffsets) {
    StatusValues v;
    v.jobs = {{JOB_ITEM_QUEUED, 9, 0, 2, 0, "PC", "", ""}};
    auto bytes = BuildPrinterStatusRecord(v);
    // The extra byte lands right after the fixed part, where the only list begins, so the job
    // entry moves to an odd address. The reader must therefore not rely on entries being aligned.
    bytes.insert(bytes.begin() + sizeof(PrinterStatusRecord), 1, 0);  // shift the job by one byte
    // The size field must grow with the buffer, or the record would end one byte before its data
    // does.
    Put32(bytes, 0, static_cast<DWORD>(bytes.size()));
    // List offsets count from kStatusListBase, not from the start of the record, so the base is
    // subtracted from the new position.
    Put32(bytes, offsetof(PrinterStatusRecord, Jobs) + 4,
          sizeof(PrinterStatusRecord) + 1 - kStatusListBase);
    auto view = PrinterStatusRecordView::Check(bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Job(0).item.dwJobId, 9u);
    EXPECT_EQ(view->Job(0).computer, "PC");
}

// One way to break a good record: `spoil` edits the bytes in place, and `fault` is the exact
// reason the reader must then give.
struct MalformedCase {
    const char* name;
    std::function<void(std::vector<BYTE>&)> spoil;
    StatusRecordFault fault;
};

TEST(StatusRecord, CheckedReaderRefusesMalformedRecords) {
    // A list field holds its count first and its offset 4 bytes later, which is why the cases
    // write to the field itself or to the field + 4.
    const size_t jobsField = offsetof(PrinterStatusRecord, Jobs);
    const size_t errorsField = offsetof(PrinterStatusRecord, ErrorCodes);
    // The count 0x08000000 is 2 to the 27th, so with entries of 32 bytes or more the list's byte
    // size no longer fits in 32 bits. It must be reported as CountOverflow, before a wrapped size
    // can look small enough.
    const size_t slotsField = offsetof(PrinterStatusRecord, PaperSlots);
    const size_t currentJob = offsetof(PrinterStatusRecord, CurrentJob);
    const MalformedCase cases[] = {
        {"buffer shorter than the fixed part",
         [](auto& r) { r.resize(sizeof(PrinterStatusRecord) - 1); },
         StatusRecordFault::BufferTooSmall},
        {"size below the fixed part", [](auto& r) { Put32(r, 0, sizeof(PrinterStatusRecord) - 4); },
         StatusRecordFault::SizeBelowFixedPart},
        {"size field larger than the buffer",
         [](auto& r) { Put32(r, 0, static_cast<DWORD>(r.size() + 1)); },
         StatusRecordFault::SizeLargerThanBuffer},
        {"job list offset past the end",
         [&](auto& r) { Put32(r, jobsField + 4, static_cast<DWORD>(r.size())); },
         StatusRecordFault::ListOutsideRecord},
        {"job count x 64 past the end", [&](auto& r) { Put32(r, jobsField, 1000); },
         StatusRecordFault::ListOutsideRecord},
        {"error codes count x 4 past the end", [&](auto& r) { Put32(r, errorsField, 0x10000); },
         StatusRecordFault::ListOutsideRecord},
        {"error codes offset 0 lies in the fixed part",
         [&](auto& r) { Put32(r, errorsField + 4, 0); }, StatusRecordFault::ListOutsideRecord},
        {"paper slot count overflows 32 bits", [&](auto& r) { Put32(r, slotsField, 0x08000000); },
         StatusRecordFault::CountOverflow},
        {"paper slot offset wraps", [&](auto& r) { Put32(r, slotsField + 4, 0xFFFFFFF8); },
         StatusRecordFault::ListOutsideRecord},
        {"string offset past the end",
         [&](auto& r) {
             Put32(r, currentJob + offsetof(JobItem, offUserName), static_cast<DWORD>(r.size()));
         },
         StatusRecordFault::StringOutsideRecord},
        {"string offset into the fixed part",
         [&](auto& r) { Put32(r, currentJob + offsetof(JobItem, offUserName), 4); },
         StatusRecordFault::StringOutsideRecord},
        {"string without its terminating zero",
         [&](auto& r) {
             // The last string of the record runs to the end once its zero and padding are gone.
             size_t end = r.size();
             while (end > 0 && r[end - 1] == 0) --end;
             // `end` is now the place of the last string's zero. Filling from there to the end
             // removes the padding zeros too; a single one left over would still terminate the
             // string.
             std::memset(r.data() + end, 'x', r.size() - end);
         },
         StatusRecordFault::StringUnterminated},
        {"string offset in a list entry past the end",
         [&](auto& r) {
             // The job list's offset is read from the record itself, so this edit stays right if
             // the builder places the list elsewhere. Adding 64, the size of one entry, selects
             // the second job, which shows that entries after the first are checked as well.
             PrinterStatusRecord f;
             std::memcpy(&f, r.data(), sizeof f);
             Put32(r, kStatusListBase + f.Jobs.dwOffset + 64 + offsetof(JobItem, offDocumentName),
                   0xFFFFFFF0);
         },
         StatusRecordFault::StringOutsideRecord},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so one case's damage cannot cause the fault expected of the
        // next.
        auto bytes = BuildPrinterStatusRecord(SampleValues());
        c.spoil(bytes);
        StatusRecordFault fault = StatusRecordFault::None;
        EXPECT_FALSE(PrinterStatusRecordView::Check(bytes, &fault)) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name << ": " << StatusRecordFaultText(fault);
    }
    // A null buffer is refused even when the size given is not 0, and the fault argument may be
    // left out.
    EXPECT_FALSE(PrinterStatusRecordView::Check(nullptr, 100));
}

// A string is terminated by any zero before the record's end: bytes other than zero after the
// last string's zero leave every string readable, one without a zero before the end is not.
TEST(StatusRecord, StringsEndAtAnyZeroBeforeTheRecordsEnd) {
    auto bytes = BuildPrinterStatusRecord(SampleValues());
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0) --end;
    // Makes sure there is a closing zero to overwrite later. `end` is an index, not an iterator,
    // so it stays valid when the insert below moves the buffer.
    ASSERT_LT(end, bytes.size());
    bytes.insert(bytes.end(), {'t', 'a', 'i', 'l'});
    // Without the new size the four tail bytes would lie outside the record and the test would
    // prove nothing about them.
    Put32(bytes, 0, static_cast<DWORD>(bytes.size()));
    auto view = PrinterStatusRecordView::Check(bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->CurrentJob().document, "report.doc");

    // The last string's zero gone: it runs into the tail and to the end.
    std::memset(bytes.data() + end, 'x', bytes.size() - 4 - end);
    StatusRecordFault fault = StatusRecordFault::None;
    EXPECT_FALSE(PrinterStatusRecordView::Check(bytes, &fault));
    EXPECT_EQ(fault, StatusRecordFault::StringUnterminated);
}

TEST(StatusRecord, SizeSmallerThanBufferLimitsTheRecord) {
    auto bytes = BuildPrinterStatusRecord(SampleValues());
    // The size field keeps its old value, so the 100 added bytes are outside the record. A buffer
    // larger than the record is accepted; only the reverse is a fault.
    bytes.resize(bytes.size() + 100, 0xEE);
    auto view = PrinterStatusRecordView::Check(bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Bytes().size(), bytes.size() - 100);
}

TEST(DisplayCodes, ErrorSetMatchesTheTable) {
    int errors = 0;
    for (DWORD code : kDisplayCodes) errors += IsErrorDisplayCode(code);
    EXPECT_EQ(errors, 49);  // of 201-203 only 201 is in the table
    // 202 counts as an error although the table does not list it, so the error test accepts more
    // than the table's own codes.
    EXPECT_TRUE(IsErrorDisplayCode(202));
    EXPECT_FALSE(IsErrorDisplayCode(DISPLAY_READY));
    EXPECT_FALSE(IsErrorDisplayCode(DISPLAY_PRINTING));
    EXPECT_FALSE(IsErrorDisplayCode(607));
    EXPECT_TRUE(IsErrorDisplayCode(DISPLAY_PAPER_OUT_IDLE));
    EXPECT_FALSE(IsDisplayCode(0));
}

TEST(Records, ExtensionMonitorTableRequiredSlots) {
    ExtMonitorTable t{};
    EXPECT_FALSE(HasRequiredExtMonitorSlots(t));
    t.pfnOpen = [](LPSTR, HANDLE, LPMONITOR, PHANDLE, LPVOID, PFN_EXTMON_STATUS, LPSTR) -> BOOL {
        return 1;
    };
    t.pfnClose = [](HANDLE) -> BOOL { return 1; };
    t.pfnControl = [](HANDLE, DWORD, DWORD) -> BOOL { return 1; };
    t.pfnRename = [](HANDLE, LPSTR) -> BOOL { return 1; };
    // Four slots are filled, but the table is still incomplete: the device request slot is
    // required too.
    EXPECT_FALSE(HasRequiredExtMonitorSlots(t));
    t.pfnDeviceRequest = [](HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) -> BOOL {
        return 1;
    };
    EXPECT_TRUE(HasRequiredExtMonitorSlots(t));
    // 3 is still a valid short status code and 4 is not, which marks the upper end of the range.
    EXPECT_TRUE(IsValidShortStatusCode(3));
    EXPECT_FALSE(IsValidShortStatusCode(4));
}

TEST(Records, ShortStatusAndDeviceRequestResultAreChecked) {
    ShortStatus s{8, 2}, out{};
    EXPECT_TRUE(ReadShortStatus(&s, 8, &out));
    EXPECT_EQ(out.dwCode, 2u);
    // One byte short of the structure is refused, and so is a size field of 16 in a buffer of 8
    // bytes: both the buffer and the stated size are checked.
    EXPECT_FALSE(ReadShortStatus(&s, 7, &out));
    ShortStatus wrong{16, 2};
    EXPECT_FALSE(ReadShortStatus(&wrong, 8, &out));

    auto result = std::make_unique<DeviceRequestResult>();
    result->dwDataLength = 48;
    // The copy length is the smallest of three values: the stated data length, the caller's
    // capacity and the data area. With 48 bytes of data, a capacity of 32 gives 32 and one of 60
    // gives 48.
    EXPECT_EQ(DeviceResultCopyLength(*result, 32), 32u) << "held to the capacity";
    EXPECT_EQ(DeviceResultCopyLength(*result, 60), 48u);
    // The stated length is one byte more than the data area holds and the capacity is the largest
    // DWORD, so only the data area's own size can limit the copy.
    result->dwDataLength = kDeviceRequestDataSize + 1;
    EXPECT_EQ(DeviceResultCopyLength(*result, 0xFFFFFFFF), kDeviceRequestDataSize)
        << "held to the data area";
}

}  // namespace
