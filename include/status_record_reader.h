// The checked reader of a PrinterStatusRecord of unknown origin. Check() validates the whole
// record once -- its size against the buffer, every list and every string inside the record --
// and only then gives a view; the view's accessors read nothing that was not validated. Items
// are returned as copies, so a record at any alignment (a mailslot reassembly buffer, a list
// placed at an odd offset) is read without misaligned access.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "printer_status_record.h"

enum class StatusRecordFault {
    None,
    BufferTooSmall,        // the buffer is shorter than the fixed part
    SizeBelowFixedPart,    // dwSize is smaller than the fixed part
    SizeLargerThanBuffer,  // dwSize claims more bytes than the buffer holds
    CountOverflow,         // count x entry size does not fit in 32 bits
    ListOutsideRecord,     // a list starts inside the fixed part or ends past dwSize
    StringOutsideRecord,   // a string offset points into the fixed part or past dwSize
    StringUnterminated,    // no terminating zero before the end of the record
};

inline const char* StatusRecordFaultText(StatusRecordFault fault) {
    switch (fault) {
        case StatusRecordFault::None:
            return "valid";
        case StatusRecordFault::BufferTooSmall:
            return "buffer shorter than the fixed part";
        case StatusRecordFault::SizeBelowFixedPart:
            return "size below the fixed part";
        case StatusRecordFault::SizeLargerThanBuffer:
            return "size larger than the buffer";
        case StatusRecordFault::CountOverflow:
            return "list count overflows";
        case StatusRecordFault::ListOutsideRecord:
            return "list outside the record";
        case StatusRecordFault::StringOutsideRecord:
            return "string outside the record";
        case StatusRecordFault::StringUnterminated:
            return "string without its terminating zero";
    }
    return "unknown";
}

// A job item with its three names (empty when the offset is 0).
struct JobEntry {
    JobItem item;
    std::string_view computer;
    std::string_view user;
    std::string_view document;
};

// A paper item with its name (empty when the offset is 0).
struct PaperEntry {
    PaperItem item;
    std::string_view name;
};

class PrinterStatusRecordView {
  public:
    // Validates bytes as a PrinterStatusRecord. The view covers the first dwSize bytes and
    // stays valid as long as the bytes do.
    static std::optional<PrinterStatusRecordView> Check(std::span<const BYTE> bytes,
                                                        StatusRecordFault* fault = nullptr) {
        PrinterStatusRecord fixed;
        StatusRecordFault f = Validate(bytes, &fixed);
        if (fault) *fault = f;
        if (f != StatusRecordFault::None) return std::nullopt;
        return PrinterStatusRecordView(bytes, fixed);
    }
    static std::optional<PrinterStatusRecordView> Check(const void* data, size_t size,
                                                        StatusRecordFault* fault = nullptr) {
        if (!data) size = 0;
        return Check(std::span<const BYTE>(static_cast<const BYTE*>(data), size), fault);
    }

    // The fixed part, copied: every word from dwSize to PaperSlots.
    const PrinterStatusRecord& Fixed() const { return fixed_; }
    DWORD Size() const { return fixed_.dwSize; }
    DWORD PrinterStatus() const { return fixed_.dwPrinterStatus; }
    std::span<const BYTE> Bytes() const { return record_; }

    JobEntry CurrentJob() const { return ReadJob(offsetof(PrinterStatusRecord, CurrentJob)); }
    PaperEntry CurrentPaper() const {
        return ReadPaper(offsetof(PrinterStatusRecord, CurrentPaper));
    }

    DWORD ErrorCodeCount() const { return ListCount(fixed_.ErrorCodes, false); }
    DWORD ErrorCode(DWORD index) const {
        if (index >= ErrorCodeCount()) return 0;
        DWORD value;
        std::memcpy(
            &value,
            record_.data() + EntryOffset(fixed_.ErrorCodes, index, kStatusErrorCodeEntrySize),
            sizeof value);
        return value;
    }

    DWORD JobCount() const { return ListCount(fixed_.Jobs, true); }
    // Out-of-range indexes give an empty entry.
    JobEntry Job(DWORD index) const {
        if (index >= JobCount()) return {};
        return ReadJob(EntryOffset(fixed_.Jobs, index, sizeof(JobItem)));
    }

    DWORD PaperSlotCount() const { return ListCount(fixed_.PaperSlots, true); }
    PaperEntry PaperSlot(DWORD index) const {
        if (index >= PaperSlotCount()) return {};
        return ReadPaper(EntryOffset(fixed_.PaperSlots, index, sizeof(PaperItem)));
    }

    // Where each string of the record begins (from the record's first byte), in the order
    // CurrentPaper, CurrentJob's three names, each Jobs entry's three, each PaperSlots entry's
    // name; strings with offset 0 are left out. For rewriting the strings in place (UTF-16
    // between computers).
    std::vector<size_t> StringPositions() const {
        std::vector<size_t> at;
        auto add = [&](size_t item, DWORD offset) {
            if (offset) at.push_back(item + offset);
        };
        auto addJob = [&](size_t item) {
            JobItem j;
            std::memcpy(&j, record_.data() + item, sizeof j);
            add(item, j.offComputerName);
            add(item, j.offUserName);
            add(item, j.offDocumentName);
        };
        auto addPaper = [&](size_t item) {
            PaperItem p;
            std::memcpy(&p, record_.data() + item, sizeof p);
            add(item, p.offPaperName);
        };
        addPaper(offsetof(PrinterStatusRecord, CurrentPaper));
        addJob(offsetof(PrinterStatusRecord, CurrentJob));
        for (DWORD i = 0; i < JobCount(); ++i) addJob(EntryOffset(fixed_.Jobs, i, sizeof(JobItem)));
        for (DWORD i = 0; i < PaperSlotCount(); ++i)
            addPaper(EntryOffset(fixed_.PaperSlots, i, sizeof(PaperItem)));
        return at;
    }

    // `fixedOut` receives the record's fixed part, copied once for the checks and the view.
    static StatusRecordFault Validate(std::span<const BYTE> bytes, PrinterStatusRecord* fixedOut) {
        if (bytes.size() < sizeof(PrinterStatusRecord)) return StatusRecordFault::BufferTooSmall;
        PrinterStatusRecord& fixed = *fixedOut;
        std::memcpy(&fixed, bytes.data(), sizeof fixed);
        if (fixed.dwSize < sizeof(PrinterStatusRecord))
            return StatusRecordFault::SizeBelowFixedPart;
        if (fixed.dwSize > bytes.size()) return StatusRecordFault::SizeLargerThanBuffer;
        std::span<const BYTE> record = bytes.first(fixed.dwSize);

        StatusRecordFault f =
            CheckList(fixed.ErrorCodes, kStatusErrorCodeEntrySize, false, fixed.dwSize);
        if (f == StatusRecordFault::None)
            f = CheckList(fixed.Jobs, sizeof(JobItem), true, fixed.dwSize);
        if (f == StatusRecordFault::None)
            f = CheckList(fixed.PaperSlots, sizeof(PaperItem), true, fixed.dwSize);
        if (f != StatusRecordFault::None) return f;

        // A string is terminated when a zero lies anywhere from its start to the record's end,
        // that is when it starts at or before the record's last zero: one scan from the end
        // (which a well-formed record ends with) answers that for every string.
        Strings strings{record, LastZero(record)};
        f = CheckJobStrings(strings, offsetof(PrinterStatusRecord, CurrentJob));
        if (f == StatusRecordFault::None)
            f = CheckPaperString(strings, offsetof(PrinterStatusRecord, CurrentPaper));
        for (DWORD i = 0; f == StatusRecordFault::None && i < ListCount(fixed.Jobs, true); ++i)
            f = CheckJobStrings(strings, EntryOffset(fixed.Jobs, i, sizeof(JobItem)));
        for (DWORD i = 0; f == StatusRecordFault::None && i < ListCount(fixed.PaperSlots, true);
             ++i)
            f = CheckPaperString(strings, EntryOffset(fixed.PaperSlots, i, sizeof(PaperItem)));
        return f;
    }

  private:
    PrinterStatusRecordView(std::span<const BYTE> bytes, const PrinterStatusRecord& fixed)
        : fixed_(fixed), record_(bytes.first(fixed.dwSize)) {}

    // The Jobs and PaperSlots lists also count as empty when their offset is 0.
    static DWORD ListCount(const StatusList& list, bool zeroOffsetIsEmpty) {
        if (zeroOffsetIsEmpty && list.dwOffset == 0) return 0;
        return list.dwCount;
    }
    static size_t EntryOffset(const StatusList& list, DWORD index, size_t entrySize) {
        return size_t{kStatusListBase} + list.dwOffset + size_t{index} * entrySize;
    }

    static StatusRecordFault CheckList(const StatusList& list, uint64_t entrySize,
                                       bool zeroOffsetIsEmpty, DWORD recordSize) {
        uint64_t count = ListCount(list, zeroOffsetIsEmpty);
        if (count == 0) return StatusRecordFault::None;
        uint64_t bytes = count * entrySize;
        if (bytes > UINT32_MAX) return StatusRecordFault::CountOverflow;
        uint64_t start = uint64_t{kStatusListBase} + list.dwOffset;
        if (start < sizeof(PrinterStatusRecord) || start + bytes > recordSize)
            return StatusRecordFault::ListOutsideRecord;
        return StatusRecordFault::None;
    }

    // The record and the position of its last zero byte (its size when it has none).
    struct Strings {
        std::span<const BYTE> record;
        size_t lastZero;
    };
    static size_t LastZero(std::span<const BYTE> record) {
        for (size_t i = record.size(); i > 0; --i)
            if (record[i - 1] == 0) return i - 1;
        return record.size();
    }

    static StatusRecordFault CheckString(const Strings& strings, size_t itemStart, DWORD offset) {
        if (offset == 0) return StatusRecordFault::None;
        uint64_t at = uint64_t{itemStart} + offset;
        if (at < sizeof(PrinterStatusRecord) || at >= strings.record.size())
            return StatusRecordFault::StringOutsideRecord;
        if (strings.lastZero == strings.record.size() || at > strings.lastZero)
            return StatusRecordFault::StringUnterminated;
        return StatusRecordFault::None;
    }
    static StatusRecordFault CheckJobStrings(const Strings& strings, size_t itemStart) {
        JobItem item;
        std::memcpy(&item, strings.record.data() + itemStart, sizeof item);
        StatusRecordFault f = CheckString(strings, itemStart, item.offComputerName);
        if (f == StatusRecordFault::None) f = CheckString(strings, itemStart, item.offUserName);
        if (f == StatusRecordFault::None)
            f = CheckString(strings, itemStart, item.offDocumentName);
        return f;
    }
    static StatusRecordFault CheckPaperString(const Strings& strings, size_t itemStart) {
        PaperItem item;
        std::memcpy(&item, strings.record.data() + itemStart, sizeof item);
        return CheckString(strings, itemStart, item.offPaperName);
    }

    std::string_view String(size_t itemStart, DWORD offset) const {
        if (offset == 0) return {};
        return std::string_view(reinterpret_cast<const char*>(record_.data() + itemStart + offset));
    }
    JobEntry ReadJob(size_t at) const {
        JobEntry e;
        std::memcpy(&e.item, record_.data() + at, sizeof e.item);
        e.computer = String(at, e.item.offComputerName);
        e.user = String(at, e.item.offUserName);
        e.document = String(at, e.item.offDocumentName);
        return e;
    }
    PaperEntry ReadPaper(size_t at) const {
        PaperEntry e;
        std::memcpy(&e.item, record_.data() + at, sizeof e.item);
        e.name = String(at, e.item.offPaperName);
        return e;
    }

    PrinterStatusRecord fixed_{};
    std::span<const BYTE> record_;
};
