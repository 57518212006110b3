// The status lines of STATUSWATCH.EXE: records, short statuses and the other deliveries turned
// into text, and records from outside that do not hold together.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display_code.h"
#include "short_status.h"
#include "status_manager_names.h"
#include "status_record_builder.h"
#include "status_text.h"

namespace {

using statuswatch::DescribeCopyData;
using statuswatch::DescribeShortStatus;
using statuswatch::DescribeStatusRecord;

// Builds the job most rows share: number 7, 4 pages in all, with the sent flag. The computer is
// given as "\\CLIENT" but the expected lines say "from CLIENT", so the leading backslashes must be
// dropped from the text.
JobValues ReportJob(DWORD status, DWORD printed) {
    return {status, 7, JOB_ITEM_FLAG_SENT, 4, printed, "\\\\CLIENT", "alice", "Monthly report"};
}

// One row of the table: set changes just the fields the row is about in a fresh StatusValues, and
// text is the whole line expected, so a phrase too many fails the row as surely as a missing one.
struct RecordCase {
    const char* name;
    std::function<void(StatusValues&)> set;
    const char* text;
};

// The rows fix wording, separators and the order of phrases together. The display code's text
// opens the line, and a field left at its default adds nothing, which is why "Ready" stands alone
// in the first row.
const RecordCase kRecords[] = {
    {"Ready", [](StatusValues& v) { v.printerStatus = DISPLAY_READY; }, "Ready"},
    {"PrintingAJob",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_PRINTING;
         v.currentJob = ReportJob(JOB_ITEM_PRINTING, 2);
         // A job list holding just the current job adds no count; the phrase "3 jobs at the
         // printer" is expected further down, where the list has three entries.
         v.jobs = {v.currentJob};
     },
     "Printing, job 7 'Monthly report' of alice from CLIENT printing, 2 of 4 pages printed, "
     "sent"},
    {"JamWithTheJobHalfWay",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_PAPER_JAM;
         // The duplex unit has a name of its own, while the further place is reported with its bit
         // value, 0x80, so that nothing in the mask is lost.
         v.jam = JAM_FURTHER1 | JAM_DUPLEX;
         v.currentJob = ReportJob(JOB_ITEM_PRINTING, 1);
         v.currentJob.flags = JOB_ITEM_FLAG_SENDING;
     },
     "Paper jam, jam at duplex unit, a further place (0x80), job 7 'Monthly report' of alice "
     "from CLIENT printing, 1 of 4 pages printed, being sent"},
    {"EndedJobWithoutNames",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_READY;
         // With a page total of 0 the line reads "5 pages printed", not "5 of 0", and each empty
         // name leaves out its phrase together with the word that would introduce it.
         v.currentJob = {JOB_ITEM_ENDED, 3, 0, 0, 5, "", "", ""};
     },
     "Ready, job 3 ended, 5 pages printed"},
    {"OnePageWithoutATotal",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_PRINTING;
         // A count of 1 takes the singular "page". The computer name has no backslashes here and
         // reads the same as the "\\CLIENT" of ReportJob.
         v.currentJob = {JOB_ITEM_PRINTING, 2, 0, 0, 1, "CLIENT", "", ""};
     },
     "Printing, job 2 from CLIENT printing, 1 page printed"},
    {"PausedJobBeingCancelledAmongOthers",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_CANCELLING;
         v.currentJob = ReportJob(JOB_ITEM_QUEUED, 0);
         v.currentJob.flags = JOB_ITEM_FLAG_PAUSED | JOB_ITEM_FLAG_CANCELLING;
         // The current job is counted as one of the list's entries: three entries give 3 jobs, not
         // 4.
         v.jobs = {v.currentJob, ReportJob(JOB_ITEM_QUEUED, 0), ReportJob(JOB_ITEM_QUEUED, 0)};
     },
     "Cancelling, job 7 'Monthly report' of alice from CLIENT queued at the printer, 0 of 4 "
     "pages printed, paused, being cancelled, 3 jobs at the printer"},
    {"CoversByTheirBits",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_COVER_OPEN;
         // Bit 0x2 has no cover name, so it must come out as "bit 0x2" after the named covers
         // instead of vanishing.
         v.cover = COVER_FRONT | COVER_TOP | 0x2;
     },
     "Cover open, open front cover, top cover, bit 0x2"},
    {"PaperOutNamesWhatThePrinterWants",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_PAPER_OUT;
         v.operationFlags = OPERATION_RESUMABLE_ERROR;
         // Two cassette bits in one mask are gathered into one phrase, "no paper in cassette 2,
         // 3".
         v.paperWarning = PaperWarningCassetteEmpty(2) | PaperWarningCassetteEmpty(3);
         // The second value picks the source: 2 gives cassette 2 here, and the rows below expect
         // the manual tray for 0 and cassette 1 for 1. The first value, 1, adds "horizontal feed";
         // with 0 there the phrase is absent.
         v.currentPaper = {1, 2, 13, ""};
     },
     "Out of paper, wants letter in cassette 2, horizontal feed, can resume after the error, no "
     "paper in cassette 2, 3"},
    {"PaperMismatchByNameAndUnknownSize",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_PAPER_SOURCE_MISMATCH;
         // A paper name wins over the size: 999 is not mentioned because "Glossy" is there to
         // show.
         v.currentPaper = {0, 0, 999, "Glossy"};
     },
     "Paper in the source other than the job asks for, wants 'Glossy' in the manual tray"},
    {"IdlePaperOutWithAnUnknownSize",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_PAPER_OUT_IDLE;
         // With neither a name nor a known size the number itself is printed, so the reader still
         // learns what was asked for.
         v.currentPaper = {0, 1, 999, ""};
     },
     "Out of paper (idle), wants paper size 999 in cassette 1"},
    {"SuppliesByColour",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_TONER_REPLACE;
         // The four supply masks are described separately, from the error down to warning 1. A
         // colour set in two of them is named in both: cyan appears under "toner warning C" and
         // again under "toner low C Y".
         v.supplyError = SUPPLY_TONER_BLACK | SUPPLY_DRUM_YELLOW;
         v.supplyWarning3 = SUPPLY_TONER_BLACK;
         v.supplyWarning2 = SUPPLY_TONER_CYAN | SUPPLY_DRUM_MAGENTA;
         v.supplyWarning1 = SUPPLY_TONER_CYAN | SUPPLY_TONER_YELLOW | SUPPLY_DRUM_BLACK |
                            SUPPLY_WASTE_TONER | SUPPLY_FUSER;
     },
     "Toner cartridge must be replaced, toner out K, drum at the end of its life Y, replace toner "
     "K, toner warning C, replace drum soon M, toner low C Y, drum near its end K, waste toner "
     "container nearly full, fuser near its end"},
    {"ServiceCodesBusyAndTheRest",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_SERVICE_ERROR;
         // Each value is split into its high and low halves, four hex digits apiece: 0x00120034
         // becomes "0012 0034", with the leading zeros kept.
         v.errorCodes = {0x00120034, 0xABCD0001};
         v.busy = BUSY_CALIBRATING | 0x40;
         v.cassetteOpen = CASSETTE_OPEN_1 | CASSETTE_OPEN_3;
         v.paperWarning = PAPER_WARNING_FURTHER;
         // Just the second of the two words is set, yet both are printed, "0x0 0x5", so the reader
         // can tell which of them carries the bits.
         v.otherWarning2 = 0x5;
         v.deviceState = DEVICE_STATE_RECONFIGURE;
     },
     "Service error, open cassette 1, 3, busy calibrating, bit 0x40, service codes 0012 0034 "
     "ABCD 0001, a further paper warning, other warnings 0x0 0x5, configuration to be read "
     "again"},
    {"ACodeWithoutAText", [](StatusValues& v) { v.printerStatus = 305; }, "status 305"},
    {"AnUnknownJobState",
     [](StatusValues& v) {
         v.printerStatus = DISPLAY_PREPARING;
         // Job number 0 is left out, giving "job in job state 9" for a state without a text. The
         // page count stays even at 0.
         v.currentJob = {9, 0, 0, 0, 0, "", "", ""};
     },
     "Preparing, job in job state 9, 0 pages printed"},
};

// Each record goes through both entry points, which pins that DescribeCopyData passes a status
// record on unchanged. The values are built anew for each row, so no field leaks into the next
// one.
TEST(StatusText, RecordsInWords) {
    for (const auto& c : kRecords) {
        StatusValues v;
        c.set(v);
        auto bytes = BuildPrinterStatusRecord(v);
        EXPECT_EQ(DescribeStatusRecord(bytes.data(), bytes.size()), c.text) << c.name;
        EXPECT_EQ(DescribeCopyData(kPswCopyStatus, bytes.data(), bytes.size()), c.text) << c.name;
    }
}

// Each row damages one thing in a record that is otherwise good, so the fault named in the answer
// can come from that damage alone.
TEST(StatusText, RecordsThatDoNotHoldTogether) {
    StatusValues v;
    v.printerStatus = DISPLAY_PRINTING;
    v.currentJob = ReportJob(JOB_ITEM_PRINTING, 1);
    const auto good = BuildPrinterStatusRecord(v);
    // The record is taken by value: each call patches its own copy and good stays intact for the
    // rows after it.
    auto put = [](std::vector<BYTE> r, size_t at, DWORD value) {
        std::memcpy(r.data() + at, &value, sizeof value);
        return r;
    };
    // Where the current job's document name offset lies, counted from the start of the record.
    // Writing 0x10000 there points the string far past the end.
    const size_t document =
        offsetof(PrinterStatusRecord, CurrentJob) + offsetof(JobItem, offDocumentName);
    // The size is kept apart from the bytes because it is what the caller claims: the "Short" row
    // hands over a full record but says 100.
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        size_t size;
        const char* fault;
    } cases[] = {
        {"Short", good, 100, "buffer shorter than the fixed part"},
        {"Missing", {}, 0, "buffer shorter than the fixed part"},
        {"SizeBeyondTheData", put(good, 0, static_cast<DWORD>(good.size() + 1)), good.size(),
         "size larger than the buffer"},
        {"StringOutside", put(good, document, 0x10000), good.size(), "string outside the record"},
        {"ErrorCodesOutside", put(good, offsetof(PrinterStatusRecord, ErrorCodes), 1000),
         good.size(), "list outside the record"},
    };
    // The empty row passes a null pointer explicitly, since data() of an empty vector need not be
    // null.
    for (const auto& c : cases)
        EXPECT_EQ(DescribeStatusRecord(c.bytes.empty() ? nullptr : c.bytes.data(), c.size),
                  "a status record that does not hold together (" + std::string(c.fault) + ", " +
                      std::to_string(c.size) + " bytes)")
            << c.name;
}

TEST(StatusText, ShortStatusesAndOtherDeliveries) {
    // Eight bytes: the size the status claims for itself, then its code. Size 12 in these 8 bytes
    // must be refused even though code 3 is a known one.
    auto shortStatus = [](DWORD size, DWORD code) {
        std::vector<BYTE> b(8);
        std::memcpy(b.data(), &size, 4);
        std::memcpy(b.data() + 4, &code, 4);
        return b;
    };
    // The rows with damaged data cover a claimed size of 8 in 4 bytes and a name without its
    // terminating zero, which must not be read past its end. An unknown code is answered with that
    // code and the size.
    struct Case {
        ULONG_PTR code;
        std::vector<BYTE> data;
        const char* text;
    } cases[] = {
        {kPswCopyShortStatus, shortStatus(8, 0), "the port cannot be used for the printer"},
        {kPswCopyShortStatus, shortStatus(8, 1),
         "no status from the printer yet, the port is free"},
        {kPswCopyShortStatus, shortStatus(8, 2), "the port is busy with another printer's job"},
        {kPswCopyShortStatus, shortStatus(8, 3), "no connection with the print server"},
        {kPswCopyShortStatus, shortStatus(8, 7), "a short status of unknown code 7"},
        {kPswCopyShortStatus, shortStatus(12, 3),
         "a short status that does not hold together (8 bytes)"},
        {kPswCopyShortStatus, {8, 0, 0, 0}, "a short status that does not hold together (4 bytes)"},
        {kPswCopyNewName,
         {'K', 'a', 'v', 'r', 'o', ' ', '2', 0},
         "the printer is now called 'Kavro 2'"},
        {kPswCopyNewName, {'K', 'a', 'v'}, "a new printer name without its end"},
        {9, {1, 2, 3}, "unknown data of code 9 (3 bytes)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeCopyData(c.code, c.data.data(), c.data.size()), c.text)
            << c.code << " " << c.text;
    // A null pointer is refused even with the right size, and the size given is still the one
    // reported.
    EXPECT_EQ(DescribeShortStatus(nullptr, 8),
              "a short status that does not hold together (8 bytes)");
}

}  // namespace
