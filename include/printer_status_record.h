// The printer's status as the extension monitor reports it: one flat, self-relative,
// little-endian record that begins with its own size. List offsets count from byte 16 of the
// record; string offsets count from the first byte of the item that holds them. The record
// crosses processes and computers, so it holds no pointers and its layout is fixed here.
#pragma once

#include <windows.h>

#include <bit>
#include <cstddef>

static_assert(std::endian::native == std::endian::little, "the status record is little-endian");

// Offsets of PrinterStatusRecord lists count from this byte of the record.
inline constexpr DWORD kStatusListBase = 16;

// A job as the printer knows it: the current job and every entry of the job list.
typedef struct JobItem {
    DWORD dwJobStatus;   // 0 none, 2 queued at the printer, 3 printing, 4 ended
    DWORD dwJobId;       // spooler job id; 0 in CurrentJob: nothing to act on
    DWORD dwJobFlags;    // JOB_ITEM_FLAG_*
    DWORD dwTotalPages;  // 0 when not known
    DWORD dwPrintedPages;
    DWORD offComputerName;  // from the item's first byte; 0 = none
    DWORD offUserName;
    DWORD offDocumentName;
    BYTE reserved[0x20];
} JobItem;

inline constexpr DWORD JOB_ITEM_NONE = 0;
inline constexpr DWORD JOB_ITEM_QUEUED = 2;
inline constexpr DWORD JOB_ITEM_PRINTING = 3;
inline constexpr DWORD JOB_ITEM_ENDED = 4;

inline constexpr DWORD JOB_ITEM_FLAG_PAUSED = 0x01;
inline constexpr DWORD JOB_ITEM_FLAG_CANCELLING = 0x02;
inline constexpr DWORD JOB_ITEM_FLAG_SENDING = 0x04;
inline constexpr DWORD JOB_ITEM_FLAG_SENT = 0x08;
inline constexpr DWORD JOB_ITEM_FLAG_LINE1 = 0x10;
inline constexpr DWORD JOB_ITEM_FLAG_LINE2 = 0x20;

// A paper slot, or the paper the printer asks for.
typedef struct PaperItem {
    BYTE reserved0[8];
    DWORD dwFeedDirection;  // 0 vertical, other values horizontal
    DWORD offPaperName;     // from the item's first byte; 0 = none
    DWORD dwPaperSource;    // 0 manual tray, 1 to 4 cassette 1 to 4
    DWORD dwPaperSize;      // paper size code (2 A4, 13 letter, 19 user-defined, ...)
    BYTE reserved1[0x28];
} PaperItem;

inline constexpr DWORD PAPER_SOURCE_MANUAL = 0;
inline constexpr DWORD PAPER_SOURCE_CASSETTE_MAX = 4;
inline constexpr DWORD PAPER_SIZE_USER_DEFINED = 19;

// A count and an offset (from kStatusListBase) of consecutive entries.
typedef struct StatusList {
    DWORD dwCount;
    DWORD dwOffset;
} StatusList;

typedef struct PrinterStatusRecord {
    DWORD dwSize;  // the whole record: header, lists and strings
    BYTE reserved04[0x0c];
    DWORD dwDeviceState;    // 11: configuration must be read again after it
    DWORD dwPrinterStatus;  // the DisplayCode of the record
    DWORD reserved18;
    DWORD dwOperationFlags;
    DWORD dwPaperWarningStatus;
    DWORD dwSupplyWarningStatus1;
    DWORD dwSupplyWarningStatus2;
    DWORD dwSupplyWarningStatus3;
    DWORD dwSupplyErrorStatus;
    DWORD dwJamStatus;
    DWORD dwCoverStatus;
    DWORD dwBusyStatus;
    DWORD dwCassetteOpenStatus;
    DWORD reserved44;
    DWORD dwOtherWarningStatus1;
    DWORD dwOtherWarningStatus2;
    PaperItem CurrentPaper;
    JobItem CurrentJob;
    StatusList ErrorCodes;  // 4-byte entries: two 16-bit codes each
    StatusList Jobs;        // JobItem entries
    StatusList PaperSlots;  // PaperItem entries, 0 manual tray, 1 to 4 cassettes
} PrinterStatusRecord;

inline constexpr DWORD kStatusErrorCodeEntrySize = 4;

// dwDeviceState value after which the device configuration is read again.
inline constexpr DWORD DEVICE_STATE_RECONFIGURE = 11;

// dwOperationFlags
inline constexpr DWORD OPERATION_RESUMABLE_ERROR = 0x01;
inline constexpr DWORD OPERATION_CONSUMABLES_AND_SETTINGS = 0x02;
inline constexpr DWORD OPERATION_PRINTS_AND_CLEANING = 0x04;
inline constexpr DWORD OPERATION_NETWORK_SETTINGS = 0x08;
inline constexpr DWORD OPERATION_NETWORK_STATUS_PRINT = 0x10;
inline constexpr DWORD OPERATION_CALIBRATION = 0x20;

// dwPaperWarningStatus: cassette n (1 to 4) has no paper.
inline constexpr DWORD PaperWarningCassetteEmpty(DWORD cassette) {
    return 1u << (cassette + 1);
}
inline constexpr DWORD PAPER_WARNING_SOURCE_MASK = 0x3F;
inline constexpr DWORD PAPER_WARNING_FURTHER = 0x1000000;

// Colour bits of the toner nibble and the drum nibble of the supply words.
inline constexpr DWORD SUPPLY_TONER_BLACK = 0x1;
inline constexpr DWORD SUPPLY_TONER_CYAN = 0x2;
inline constexpr DWORD SUPPLY_TONER_MAGENTA = 0x4;
inline constexpr DWORD SUPPLY_TONER_YELLOW = 0x8;
inline constexpr DWORD SUPPLY_TONER_MASK = 0xF;
inline constexpr DWORD SUPPLY_DRUM_BLACK = 0x100;
inline constexpr DWORD SUPPLY_DRUM_CYAN = 0x200;
inline constexpr DWORD SUPPLY_DRUM_MAGENTA = 0x400;
inline constexpr DWORD SUPPLY_DRUM_YELLOW = 0x800;
inline constexpr DWORD SUPPLY_DRUM_MASK = 0xF00;
inline constexpr DWORD SUPPLY_WASTE_TONER = 0x10000;
inline constexpr DWORD SUPPLY_FUSER = 0x20000;

// dwJamStatus
inline constexpr DWORD JAM_CASSETTE1 = 0x4;
inline constexpr DWORD JAM_CASSETTE2 = 0x8;
inline constexpr DWORD JAM_CASSETTE3 = 0x10;
inline constexpr DWORD JAM_CASSETTE4 = 0x20;
inline constexpr DWORD JAM_FURTHER1 = 0x80;
inline constexpr DWORD JAM_FRONT_COVER = 0x100;
inline constexpr DWORD JAM_DUPLEX = 0x400;
inline constexpr DWORD JAM_FURTHER2 = 0x1000;

// dwCoverStatus (read with mask 5)
inline constexpr DWORD COVER_FRONT = 0x1;
inline constexpr DWORD COVER_TOP = 0x4;
inline constexpr DWORD COVER_MASK = 0x5;

// dwBusyStatus
inline constexpr DWORD BUSY_INITIALISING = 0x2;
inline constexpr DWORD BUSY_CALIBRATING = 0x4;
inline constexpr DWORD BUSY_SUPPLYING_TONER = 0x8;
inline constexpr DWORD BUSY_LIFTING_PAPER = 0x10;
inline constexpr DWORD BUSY_EJECTING_BLANK = 0x20;

// dwCassetteOpenStatus
inline constexpr DWORD CASSETTE_OPEN_1 = 0x4;
inline constexpr DWORD CASSETTE_OPEN_2 = 0x8;
inline constexpr DWORD CASSETTE_OPEN_3 = 0x10;

static_assert(sizeof(JobItem) == 64);
static_assert(offsetof(JobItem, dwJobStatus) == 0x00);
static_assert(offsetof(JobItem, dwJobId) == 0x04);
static_assert(offsetof(JobItem, dwJobFlags) == 0x08);
static_assert(offsetof(JobItem, dwTotalPages) == 0x0c);
static_assert(offsetof(JobItem, dwPrintedPages) == 0x10);
static_assert(offsetof(JobItem, offComputerName) == 0x14);
static_assert(offsetof(JobItem, offUserName) == 0x18);
static_assert(offsetof(JobItem, offDocumentName) == 0x1c);

static_assert(sizeof(PaperItem) == 64);
static_assert(offsetof(PaperItem, dwFeedDirection) == 0x08);
static_assert(offsetof(PaperItem, offPaperName) == 0x0c);
static_assert(offsetof(PaperItem, dwPaperSource) == 0x10);
static_assert(offsetof(PaperItem, dwPaperSize) == 0x14);

static_assert(offsetof(PrinterStatusRecord, dwSize) == 0x00);
static_assert(offsetof(PrinterStatusRecord, dwDeviceState) == 0x10);
static_assert(offsetof(PrinterStatusRecord, dwPrinterStatus) == 0x14);
static_assert(offsetof(PrinterStatusRecord, reserved18) == 0x18);
static_assert(offsetof(PrinterStatusRecord, dwOperationFlags) == 0x1c);
static_assert(offsetof(PrinterStatusRecord, dwPaperWarningStatus) == 0x20);
static_assert(offsetof(PrinterStatusRecord, dwSupplyWarningStatus1) == 0x24);
static_assert(offsetof(PrinterStatusRecord, dwSupplyWarningStatus2) == 0x28);
static_assert(offsetof(PrinterStatusRecord, dwSupplyWarningStatus3) == 0x2c);
static_assert(offsetof(PrinterStatusRecord, dwSupplyErrorStatus) == 0x30);
static_assert(offsetof(PrinterStatusRecord, dwJamStatus) == 0x34);
static_assert(offsetof(PrinterStatusRecord, dwCoverStatus) == 0x38);
static_assert(offsetof(PrinterStatusRecord, dwBusyStatus) == 0x3c);
static_assert(offsetof(PrinterStatusRecord, dwCassetteOpenStatus) == 0x40);
static_assert(offsetof(PrinterStatusRecord, reserved44) == 0x44);
static_assert(offsetof(PrinterStatusRecord, dwOtherWarningStatus1) == 0x48);
static_assert(offsetof(PrinterStatusRecord, dwOtherWarningStatus2) == 0x4c);
static_assert(offsetof(PrinterStatusRecord, CurrentPaper) == 0x50);
static_assert(offsetof(PrinterStatusRecord, CurrentJob) == 0x90);
static_assert(offsetof(PrinterStatusRecord, ErrorCodes) == 0xd0);
static_assert(offsetof(PrinterStatusRecord, Jobs) == 0xd8);
static_assert(offsetof(PrinterStatusRecord, PaperSlots) == 0xe0);
static_assert(sizeof(PrinterStatusRecord) == 0xe8);
