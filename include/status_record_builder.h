// Builds a valid PrinterStatusRecord from plain values: the fixed part, then the error codes,
// the jobs and the paper slots, then the strings. Each string gets room for its UTF-16 form
// (twice its length plus two bytes), so the record can be rewritten in place for another
// computer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "printer_status_record.h"

// Plain values become one flat byte buffer in two passes. The first adds up the room for all
// strings, so the buffer is allocated once at its final size; the second writes the fixed part,
// the items and the lists, while a shared cursor hands out string space behind them. Both passes
// must cover the same strings, or the cursor would run past the buffer.
struct JobValues {
    DWORD status = JOB_ITEM_NONE;
    DWORD id = 0;
    DWORD flags = 0;
    DWORD totalPages = 0;
    DWORD printedPages = 0;
    std::string computer, user, document;  // empty: no string (offset 0)
};

struct PaperValues {
    DWORD feedDirection = 0;
    DWORD source = PAPER_SOURCE_MANUAL;
    DWORD size = 0;
    std::string name;
};

struct StatusValues {
    DWORD deviceState = 0;
    DWORD printerStatus = 0;
    DWORD operationFlags = 0;
    DWORD paperWarning = 0;
    DWORD supplyWarning1 = 0, supplyWarning2 = 0, supplyWarning3 = 0;
    DWORD supplyError = 0;
    DWORD jam = 0;
    DWORD cover = 0;
    DWORD busy = 0;
    DWORD cassetteOpen = 0;
    DWORD otherWarning1 = 0, otherWarning2 = 0;
    PaperValues currentPaper;
    JobValues currentJob;
    std::vector<DWORD> errorCodes;
    std::vector<JobValues> jobs;
    std::vector<PaperValues> paperSlots;
};

// The record's dwSize equals the returned vector's size, string padding included. A text with a
// zero byte inside is copied whole but reads back only up to that zero.
inline std::vector<BYTE> BuildPrinterStatusRecord(const StatusValues& v) {
    size_t strings = 0;
    // Rounds up to a multiple of 4: "abc" needs 8 bytes and gets 8, "abcd" needs 10 and gets 12.
    // An empty string takes no room, just as putString leaves the cursor alone for it.
    auto room = [](const std::string& s) {
        return s.empty() ? size_t{0} : (2 * s.size() + 2 + 3) & ~size_t{3};
    };
    auto jobRoom = [&](const JobValues& j) {
        return room(j.computer) + room(j.user) + room(j.document);
    };
    strings += jobRoom(v.currentJob) + room(v.currentPaper.name);
    for (const auto& j : v.jobs) strings += jobRoom(j);
    for (const auto& p : v.paperSlots) strings += room(p.name);

    const size_t errorsAt = sizeof(PrinterStatusRecord);
    const size_t jobsAt = errorsAt + v.errorCodes.size() * kStatusErrorCodeEntrySize;
    const size_t slotsAt = jobsAt + v.jobs.size() * sizeof(JobItem);
    size_t stringAt = slotsAt + v.paperSlots.size() * sizeof(PaperItem);
    // The zero fill supplies each string's terminator, since putString copies only the characters.
    std::vector<BYTE> out(stringAt + strings, 0);

    // The offset counts from the item that owns the string, not from the record: an item at 200
    // whose string lands at 260 stores 60.
    auto putString = [&](size_t itemAt, const std::string& s) -> DWORD {
        if (s.empty()) return 0;
        std::memcpy(out.data() + stringAt, s.data(), s.size());
        DWORD offset = static_cast<DWORD>(stringAt - itemAt);
        stringAt += room(s);
        return offset;
    };
    // The item is copied last because its offsets are known only once its strings are placed.
    auto putJob = [&](size_t at, const JobValues& j) {
        JobItem item{};
        item.dwJobStatus = j.status;
        item.dwJobId = j.id;
        item.dwJobFlags = j.flags;
        item.dwTotalPages = j.totalPages;
        item.dwPrintedPages = j.printedPages;
        item.offComputerName = putString(at, j.computer);
        item.offUserName = putString(at, j.user);
        item.offDocumentName = putString(at, j.document);
        std::memcpy(out.data() + at, &item, sizeof item);
    };
    auto putPaper = [&](size_t at, const PaperValues& p) {
        PaperItem item{};
        item.dwFeedDirection = p.feedDirection;
        item.dwPaperSource = p.source;
        item.dwPaperSize = p.size;
        item.offPaperName = putString(at, p.name);
        std::memcpy(out.data() + at, &item, sizeof item);
    };

    PrinterStatusRecord r{};
    r.dwSize = static_cast<DWORD>(out.size());
    r.dwDeviceState = v.deviceState;
    r.dwPrinterStatus = v.printerStatus;
    r.dwOperationFlags = v.operationFlags;
    r.dwPaperWarningStatus = v.paperWarning;
    r.dwSupplyWarningStatus1 = v.supplyWarning1;
    r.dwSupplyWarningStatus2 = v.supplyWarning2;
    r.dwSupplyWarningStatus3 = v.supplyWarning3;
    r.dwSupplyErrorStatus = v.supplyError;
    r.dwJamStatus = v.jam;
    r.dwCoverStatus = v.cover;
    r.dwBusyStatus = v.busy;
    r.dwCassetteOpenStatus = v.cassetteOpen;
    r.dwOtherWarningStatus1 = v.otherWarning1;
    r.dwOtherWarningStatus2 = v.otherWarning2;
    // List offsets count from kStatusListBase, unlike string offsets. An empty list stores 0, not
    // the place where its entries would have begun.
    auto list = [](size_t count, size_t at) {
        return StatusList{static_cast<DWORD>(count),
                          count ? static_cast<DWORD>(at - kStatusListBase) : 0u};
    };
    r.ErrorCodes = list(v.errorCodes.size(), errorsAt);
    r.Jobs = list(v.jobs.size(), jobsAt);
    r.PaperSlots = list(v.paperSlots.size(), slotsAt);
    // Must precede the putJob and putPaper calls: CurrentJob and CurrentPaper are still zero in r,
    // so a later copy would wipe them.
    std::memcpy(out.data(), &r, sizeof r);

    putJob(offsetof(PrinterStatusRecord, CurrentJob), v.currentJob);
    putPaper(offsetof(PrinterStatusRecord, CurrentPaper), v.currentPaper);
    // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
    if (!v.errorCodes.empty())
        std::memcpy(out.data() + errorsAt, v.errorCodes.data(),
                    v.errorCodes.size() * kStatusErrorCodeEntrySize);
    for (size_t i = 0; i < v.jobs.size(); ++i) putJob(jobsAt + i * sizeof(JobItem), v.jobs[i]);
    for (size_t i = 0; i < v.paperSlots.size(); ++i)
        putPaper(slotsAt + i * sizeof(PaperItem), v.paperSlots[i]);
    return out;
}
