// DeviceRequestCodes: the numbered device requests that the status window and tool plug-ins
// send with SmPsw_DeviceRequest2 and that reach the extension monitor's device request slot
// unchanged, with the layouts of their input and output blocks. The blocks travel between
// processes, computers and the printer, so every offset and width here is binding.
#pragma once

#include <windows.h>

#include <cstddef>

enum DeviceRequestCodes : DWORD {
    DEVREQ_READ_DEVICE_CONFIG = 2,          // out DeviceConfigRecord, 32
    DEVREQ_READ_PAPER_BINS = 3,             // out PaperBinRecord[5], 160
    DEVREQ_READ_CALIBRATION = 4,            // out caller's buffer (60)
    DEVREQ_WRITE_PAPER_BINS = 5,            // in PaperBinRecord[5], 160
    DEVREQ_READ_NETWORK_STATUS = 6,         // in u32 driver variant code; out text, 4160
    DEVREQ_READ_VERSION = 8,                // out text, 260
    DEVREQ_READ_COUNTER = 9,                // in u32 counter key; out u32
    DEVREQ_READ_SETTING = 11,               // in PrinterSettingHeader (12); out value, 128
    DEVREQ_WRITE_SETTING = 12,              // in PrinterSettingHeader + value bytes
    DEVREQ_READ_SLEEP = 13,                 // out SleepWord, 4
    DEVREQ_WRITE_SLEEP = 14,                // in SleepWord, 4
    DEVREQ_READ_USER_MODE = 17,             // out UserModeWord, 4
    DEVREQ_WRITE_USER_MODE = 18,            // in UserModeWord, 4
    DEVREQ_READ_PART = 19,                  // in u32 part key; out PartRecord, 4096 (260 for -255)
    DEVREQ_RESET_COUNTER = 20,              // in u32 part id or SupplyId
    DEVREQ_READ_USB_DESCRIPTOR = 25,        // out UsbDescriptorRecord, 260
    DEVREQ_READ_POSITION_ADJUSTMENT = 26,   // out PositionAdjustmentRecord (capacity 32)
    DEVREQ_WRITE_POSITION_ADJUSTMENT = 27,  // in PositionAdjustmentRecord, 20
    DEVREQ_READ_NETWORK_SETTINGS = 31,      // out NetworkSettingsText, 1024
    DEVREQ_WRITE_NETWORK_SETTINGS = 32,     // in NetworkSettingsText with its zero
    DEVREQ_READ_ENGINE_PARAMETER = 33,      // in EngineParameterHeader; out value
    DEVREQ_WRITE_ENGINE_PARAMETER = 34,     // in EngineParameterHeader + value bytes
    DEVREQ_CLEAR_SERVICE_ERROR = 35,        // in EngineParameterHeader (4/12/1, length 0)
    DEVREQ_READ_IMAGE_DENSITY = 38,         // out ImageDensityRecord, 32
    DEVREQ_READ_RESETTABLE_PARTS = 40,      // out u32 part ids, 80
    DEVREQ_READ_DEVICE_CLOCK = 41,          // out DeviceClockRecord, 8
    DEVREQ_BEGIN_SETTINGS_LOCK = 45,        // in u32 mode (1); out u32 token
    DEVREQ_END_SETTINGS_LOCK = 46,          // in u32 token; no output
    DEVREQ_READ_MESSAGE_LOG_STATE = 50,     // out LogSaveState, 524
    DEVREQ_WRITE_MESSAGE_LOG_STATE = 51,    // in LogSaveState: 524 when recording, else 4
    DEVREQ_READ_INTERNAL_LOG_STATE = 52,
    DEVREQ_WRITE_INTERNAL_LOG_STATE = 53,
    DEVREQ_START_ENGINE_OPERATION = 54,     // in u16 operation
    DEVREQ_READ_ERROR_SUMMARY = 61,         // out ErrorSummaryRecord, 12
    DEVREQ_READ_ERROR_HISTORY = 62,         // out ErrorHistoryHead + ErrorHistoryEntry[]
    DEVREQ_READ_CONSUMABLES_STATUS = 1004,  // out ConsumablesStatusRecord, 64
};

// Every code above, for tables and tests.
inline constexpr DWORD kDeviceRequestCodeList[] = {
    2,  3,  4,  5,  6,  8,  9,  11, 12, 13, 14, 17, 18, 19, 20, 25, 26, 27,
    31, 32, 33, 34, 35, 38, 40, 41, 45, 46, 50, 51, 52, 53, 54, 61, 62, 1004};

// Failures the printer reports in the thread's last error (besides the system's 6, 87, 122...).
inline constexpr DWORD DEVREQ_ERROR_PASSWORD_MISMATCH = 0x200000cd;  // network settings write
inline constexpr DWORD DEVREQ_ERROR_SETTINGS_LOCKED = 0x200000ce;    // 45 while a lock is held
inline constexpr DWORD DEVREQ_ERROR_BAD_LOCK_TOKEN = 0x200000cf;     // 46 with a token not held
inline constexpr DWORD DEVREQ_ERROR_NO_SUCH_ITEM =
    0x200000d0;  // unknown setting, part or engine item
inline constexpr DWORD DEVREQ_ERROR_DEVICE_BUSY = 0x200000d1;  // operation refused in this state

// The one-byte mask that scrambles the root password of NetworkSettingsText ("ROOT_PWD.").
// It turns no printable character (32 to 126) into a zero, a line feed or a carriage return.
inline constexpr BYTE kRootPasswordMask = 0x80;

// Code 2.
typedef struct DeviceConfigRecord {
    DWORD reserved0;
    DWORD dwNumCassette;    // 0 to 4
    DWORD dwDuplex;         // nonzero: duplex unit present
    DWORD dwFirmVersion;    // controller version: high word, low word
    DWORD dwNetworkStatus;  // nonzero: the printer can deliver network status
    DWORD reserved14;
    DWORD dwConnectionKind;  // CONNECTION_KIND_NETWORK = through the network
    DWORD reserved1c;
} DeviceConfigRecord;
inline constexpr DWORD CONNECTION_KIND_NETWORK = 3;

// Codes 3 and 5: one of five (manual tray, cassettes 1 to 4).
typedef struct PaperBinRecord {
    DWORD reserved0;
    DWORD dwPaperSource;
    DWORD dwPaperSize;
    DWORD reserved0c;
    DWORD dwPaperWidth;  // tenths of a millimetre
    DWORD dwPaperHeight;
    DWORD dwPaperLevel;  // 0 empty .. 100 full
    DWORD reserved1c;
} PaperBinRecord;
inline constexpr DWORD kPaperBinCount = 5;

// Codes 11 and 12: the input head; code 12's value bytes follow it.
typedef struct PrinterSettingHeader {
    DWORD dwSettingId;
    DWORD dwZero;
    DWORD dwLength;  // 128 on a read (the reply capacity), 2 on a write
} PrinterSettingHeader;
// Setting 17, CassetteByte: bits 0-3 cassette 1-4 excluded from automatic selection, bits 4-7
// user-defined paper in cassette 1-4 fed horizontally. Setting 18, CalibrationTimerSetting:
// bit 15 on, bits 8-12 hour, bits 0-5 minute. Setting 19: long sleep time in minutes.
typedef WORD CassetteByte;
typedef WORD CalibrationTimerSetting;
inline constexpr WORD CALIBRATION_TIMER_ON = 0x8000;
inline constexpr DWORD SETTING_CASSETTE_BYTE = 17;
inline constexpr DWORD SETTING_CALIBRATION_TIMER = 18;
inline constexpr DWORD SETTING_LONG_SLEEP_MINUTES = 19;
inline constexpr DWORD SETTING_SERVICE_SETTINGS = 12;
inline constexpr DWORD kSettingReadCapacity = 128;
inline constexpr DWORD kSettingMaxWriteLength = 116;

// Codes 13 and 14: SleepWord.
typedef DWORD SleepWord;
inline constexpr DWORD SLEEP_WORD_OFF = 0x8000;
inline constexpr DWORD SLEEP_WORD_MINUTES_MASK = 0x7FFF;

// Codes 17 and 18: UserModeWord bits; every bit not named here is written back as read.
typedef DWORD UserModeWord;
inline constexpr DWORD USER_MODE_NO_CANCEL_PRINTING = 0x20;
inline constexpr DWORD USER_MODE_NO_CANCEL_ERROR = 0x40;
inline constexpr DWORD USER_MODE_DHALF_OFF = 0x100;
inline constexpr DWORD USER_MODE_CUSTOM_CASSETTE = 0x200;
inline constexpr DWORD USER_MODE_NO_PAUSE_DRUM_END = 0x400;
inline constexpr DWORD USER_MODE_FUSER_WARNING_OFF = 0x1000;
inline constexpr DWORD USER_MODE_WASTE_TONER_WARNING_OFF = 0x2000;
inline constexpr DWORD USER_MODE_DRUM_WARNING_OFF = 0x4000;
inline constexpr DWORD USER_MODE_TONER_WARNING_OFF = 0x8000;

// Code 19: a PartRecord is this head followed by bEntryCount entries of 24 bytes from offset 28.
typedef struct PartRecord {
    WORD reserved0;
    WORD wLength;  // the record's length (at most 4096)
    BYTE reserved4;
    BYTE bEntryCount;
    WORD wYear;  // time of the last replacement
    BYTE bMonth, bDay, bHour, bMinute;
    DWORD reserved0c;
    DWORD dwTotalPagesAtReplacement;
    BYTE reserved14[8];
} PartRecord;
typedef struct PartRecordEntry {
    DWORD dwType;
    DWORD dwCurrent;
    DWORD dwAtReplacement;
    DWORD dwReference;
    BYTE reserved[8];
} PartRecordEntry;
inline constexpr DWORD kPartRecordCapacity = 4096;
inline constexpr DWORD kPartRecordSummaryCapacity = 260;
inline constexpr DWORD PART_KEY_SUMMARY = 0xFFFFFF01;  // -255
// SupplyId: the toner cartridges, as part keys of codes 19 and 20.
enum SupplyId : DWORD {
    SUPPLY_ID_BLACK = 0xFFFFFF05,    // -251
    SUPPLY_ID_YELLOW = 0xFFFFFF04,   // -252
    SUPPLY_ID_MAGENTA = 0xFFFFFF03,  // -253
    SUPPLY_ID_CYAN = 0xFFFFFF02,     // -254
};
// Part ids.
inline constexpr DWORD PART_DRUM_BLACK = 714231;
inline constexpr DWORD PART_DRUM_CYAN = 714228;
inline constexpr DWORD PART_DRUM_MAGENTA = 714229;
inline constexpr DWORD PART_DRUM_YELLOW = 714230;
inline constexpr DWORD PART_FUSER = 714517;
inline constexpr DWORD PART_ITB_UNIT = 714156;
inline constexpr DWORD PART_TRANSFER_ROLLER = 714157;
inline constexpr DWORD PART_FEED_ROLLER_MANUAL = 714331;
inline constexpr DWORD PART_FEED_ROLLER_CASSETTE1 = 714300;
inline constexpr DWORD PART_FEED_ROLLER_CASSETTE2 = 714305;
inline constexpr DWORD PART_FEED_ROLLER_CASSETTE3 = 714310;
inline constexpr DWORD PART_FEED_ROLLER_CASSETTE4 = 714315;

// Code 9: CounterKeyTable, in the order ReadCounters reads them.
inline constexpr DWORD CounterKeyTable[] = {0, 1, 10, 11, 2, 3, 12, 13, 14};

// Code 25.
typedef struct UsbDescriptorRecord {
    BYTE reserved0[6];
    WORD wVendorId;
    WORD wProductId;
    BYTE reserved0a[2];
    char szText[248];
} UsbDescriptorRecord;

// Codes 26 and 27: offsets in tenths of a millimetre, -100 to 100.
typedef struct PositionAdjustmentRecord {
    DWORD dwSize;  // 20
    SHORT sManualTray, sCassette1, sCassette2, sCassette3, sCassette4, sDuplex;
    DWORD dwZero;
} PositionAdjustmentRecord;
inline constexpr DWORD kPositionAdjustmentReadCapacity = 32;

// Codes 31 and 32: ASCII "key : value\n" lines.
inline constexpr DWORD kNetworkSettingsCapacity = 1024;
inline constexpr DWORD kNetworkStatusCapacity = 4160;
inline constexpr const char* kNetworkKeyIpAddress = "IP Address";
inline constexpr const char* kNetworkKeySubnetMask = "Subnet mask";
inline constexpr const char* kNetworkKeyGateway = "Gateway Address";
inline constexpr const char* kNetworkKeyDhcp = "DHCP";
inline constexpr const char* kNetworkKeyRarp = "RARP";
inline constexpr const char* kNetworkKeyBootp = "BOOTP";
inline constexpr const char* kNetworkKeyRootPassword = "ROOT_PWD.";

// Codes 33, 34, 35; code 34's value bytes follow the header.
typedef struct EngineParameterHeader {
    WORD wValueLength;
    WORD wTen;   // 10
    WORD wZero;  // 0
    WORD wOne;   // 1
    WORD wClass;
    WORD wGroup;
    WORD wItem;
    WORD wZero2;
} EngineParameterHeader;
inline constexpr DWORD kEngineValueMaxLength = 64;
// ClearServiceError's fixed address.
inline constexpr WORD kClearServiceErrorClass = 4, kClearServiceErrorGroup = 12,
                      kClearServiceErrorItem = 1;

// Code 38.
typedef struct ImageDensityRecord {
    DWORD dwX, dwY, dwScale, dwDivisor;
    DWORD dwBlack, dwCyan, dwMagenta, dwYellow;
} ImageDensityRecord;

// Code 40.
inline constexpr DWORD kResettablePartsCapacity = 80;

// Code 41.
typedef struct DeviceClockRecord {
    WORD wYear;
    BYTE bMonth;  // 0: the clock is not set
    BYTE bDay;
    BYTE bHour;
    BYTE bMinute;
    BYTE reserved[2];
} DeviceClockRecord;

// SettingsLock: code 45 takes the printer's lock (mode 1) and returns a token, code 46 gives
// the token back; every read-modify-write of the UserModeWord is bracketed by the two.
enum SettingsLock : DWORD {
    SETTINGS_LOCK_BEGIN = DEVREQ_BEGIN_SETTINGS_LOCK,
    SETTINGS_LOCK_END = DEVREQ_END_SETTINGS_LOCK,
};
inline constexpr DWORD SETTINGS_LOCK_MODE = 1;

// Codes 50 to 53.
typedef struct LogSaveState {
    DWORD dwState;  // 1 recording, 0 stopped
    char szPath[520];
} LogSaveState;
inline constexpr DWORD LOG_STATE_RECORDING = 1;
inline constexpr DWORD kLogStateShortSize = 4;

// Code 54.
inline constexpr WORD ENGINE_OPERATION_CALIBRATION = 5;
inline constexpr WORD ENGINE_OPERATION_127 = 4;

// Code 61.
typedef struct ErrorSummaryRecord {
    DWORD dwValue[3];
} ErrorSummaryRecord;

// Code 62: an 8-byte head, then 16-byte entries.
typedef struct ErrorHistoryHead {
    BYTE reserved0[6];
    WORD wEntryCount;
} ErrorHistoryHead;
typedef struct ErrorHistoryEntry {
    WORD wCode;
    BYTE reserved2[2];
    DWORD dwValue;
    WORD wYear;
    BYTE bMonth, bDay, bHour, bMinute;
    BYTE reserved0e[2];
} ErrorHistoryEntry;

// Code 1004: nine bit masks, item bits as CONSUMABLE_*.
typedef struct ConsumablesStatusRecord {
    DWORD dwMask[9];
    BYTE reserved[28];
} ConsumablesStatusRecord;
inline constexpr DWORD CONSUMABLE_TONER_BLACK = 0x1, CONSUMABLE_TONER_CYAN = 0x2,
                       CONSUMABLE_TONER_MAGENTA = 0x4, CONSUMABLE_TONER_YELLOW = 0x8,
                       CONSUMABLE_DRUM_BLACK = 0x100, CONSUMABLE_DRUM_CYAN = 0x200,
                       CONSUMABLE_DRUM_MAGENTA = 0x400, CONSUMABLE_DRUM_YELLOW = 0x800,
                       CONSUMABLE_WASTE_TONER = 0x10000;

// Text replies.
inline constexpr DWORD kVersionTextCapacity = 260;

static_assert(sizeof(DeviceConfigRecord) == 32);
static_assert(offsetof(DeviceConfigRecord, dwNumCassette) == 4);
static_assert(offsetof(DeviceConfigRecord, dwFirmVersion) == 0x0c);
static_assert(offsetof(DeviceConfigRecord, dwNetworkStatus) == 0x10);
static_assert(offsetof(DeviceConfigRecord, dwConnectionKind) == 0x18);
static_assert(sizeof(PaperBinRecord) == 32);
static_assert(offsetof(PaperBinRecord, dwPaperSource) == 4);
static_assert(offsetof(PaperBinRecord, dwPaperSize) == 8);
static_assert(offsetof(PaperBinRecord, dwPaperWidth) == 16);
static_assert(offsetof(PaperBinRecord, dwPaperHeight) == 20);
static_assert(offsetof(PaperBinRecord, dwPaperLevel) == 24);
static_assert(sizeof(PrinterSettingHeader) == 12);
static_assert(sizeof(PartRecord) == 28);
static_assert(offsetof(PartRecord, wLength) == 2);
static_assert(offsetof(PartRecord, bEntryCount) == 5);
static_assert(offsetof(PartRecord, wYear) == 6);
static_assert(offsetof(PartRecord, bMonth) == 8);
static_assert(offsetof(PartRecord, bMinute) == 11);
static_assert(offsetof(PartRecord, dwTotalPagesAtReplacement) == 16);
static_assert(sizeof(PartRecordEntry) == 24);
static_assert(sizeof(UsbDescriptorRecord) == 260);
static_assert(offsetof(UsbDescriptorRecord, wVendorId) == 6);
static_assert(offsetof(UsbDescriptorRecord, wProductId) == 8);
static_assert(offsetof(UsbDescriptorRecord, szText) == 12);
static_assert(sizeof(PositionAdjustmentRecord) == 20);
static_assert(offsetof(PositionAdjustmentRecord, sManualTray) == 4);
static_assert(offsetof(PositionAdjustmentRecord, sDuplex) == 14);
static_assert(offsetof(PositionAdjustmentRecord, dwZero) == 16);
static_assert(sizeof(EngineParameterHeader) == 16);
static_assert(offsetof(EngineParameterHeader, wClass) == 8);
static_assert(offsetof(EngineParameterHeader, wGroup) == 10);
static_assert(offsetof(EngineParameterHeader, wItem) == 12);
static_assert(sizeof(ImageDensityRecord) == 32);
static_assert(offsetof(ImageDensityRecord, dwBlack) == 16);
static_assert(sizeof(DeviceClockRecord) == 8);
static_assert(offsetof(DeviceClockRecord, bMonth) == 2);
static_assert(offsetof(DeviceClockRecord, bMinute) == 5);
static_assert(sizeof(LogSaveState) == 524);
static_assert(offsetof(LogSaveState, szPath) == 4);
static_assert(sizeof(ErrorSummaryRecord) == 12);
static_assert(sizeof(ErrorHistoryHead) == 8);
static_assert(offsetof(ErrorHistoryHead, wEntryCount) == 6);
static_assert(sizeof(ErrorHistoryEntry) == 16);
static_assert(offsetof(ErrorHistoryEntry, dwValue) == 4);
static_assert(offsetof(ErrorHistoryEntry, wYear) == 8);
static_assert(offsetof(ErrorHistoryEntry, bMinute) == 13);
static_assert(sizeof(ConsumablesStatusRecord) == 64);
static_assert(offsetof(ConsumablesStatusRecord, dwMask) == 0);
