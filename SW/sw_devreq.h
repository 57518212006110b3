// Device requests of the status window (included by sw.h). Every function returns 0 and sends
// nothing when the printer context is not open, the entry is not bound or a pointer it needs is
// missing; else the result of its one request, the reason of a failure in the last error. A
// size variable is the capacity on entry and the returned length on success.
#pragma once

BOOL ReadPaperBins(PaperBinRecord* bins, DWORD* size);
BOOL ReadConsumablesStatus(ConsumablesStatusRecord* record);
BOOL ReadDeviceClock(DeviceClockRecord* record);
BOOL ReadImageDensity(ImageDensityRecord* record);
BOOL ReadNetworkStatusText(DWORD variantCode, LPSTR text, DWORD* size);
BOOL ReadUsbDescriptor(void* out, DWORD* size);
BOOL ReadVersionText(void* out, DWORD* size);
BOOL ReadCalibrationData(void* out, DWORD* size);
BOOL ReadResettableParts(void* out, DWORD* size);
BOOL ReadErrorSummary(void* out, DWORD capacity);
BOOL ReadErrorHistory(void* out, DWORD* size);
BOOL StartEngineOperation(WORD operation);
// Sets the header's words at offsets 4 and 6 (0 and 1) itself.
BOOL ReadEngineParameter(EngineParameterHeader* header, void* out, DWORD* size);
// block: the header and *size value bytes (at most 64); sends 16 + *size.
BOOL WriteEngineParameter(const BYTE* block, const DWORD* size);
BOOL ClearServiceError();
BOOL ReadEngineValue(WORD valueLength, WORD cls, WORD group, WORD item, void* out,
                     DWORD capacity);
BOOL WriteEngineValue(WORD valueLength, WORD cls, WORD group, WORD item, const void* value,
                      const DWORD* size);
// Asks with a 128-byte reply; copies min(*size, returned) and lowers *size to a shorter reply.
BOOL ReadPrinterSetting(DWORD settingId, void* out, DWORD* size);
// length 1 to 116.
BOOL WritePrinterSetting(DWORD settingId, const void* value, DWORD length);
BOOL ReadSleepWord(DWORD* value, DWORD* size);
BOOL WriteSleepWord(const DWORD* value, DWORD* size);
// The value is stored only on success.
BOOL ReadUserModeWord(DWORD* value);
BOOL WriteUserModeWord(DWORD value);
BOOL ReadCalibrationTimer(DWORD* value);
BOOL WriteCalibrationTimer(const DWORD* value, DWORD* size);
BOOL BeginSettingsLock(DWORD mode, DWORD* token);
BOOL EndSettingsLock(DWORD token);
// The settings lock around a read-modify-write of the user-mode word: only the bits of mask
// change (to those of bits); TRUE when begin, read and write all succeeded. The token goes
// back after every successful begin.
BOOL ChangeUserModeBits(DWORD mask, DWORD bits, DWORD* written);
// Clears the value first.
BOOL ReadCounter(DWORD key, DWORD* value);
// CounterKeyTable order; stops at the first failure.
BOOL ReadCounters(DWORD values[9]);
BOOL QueryPartRecord(DWORD key, void* out, DWORD capacity);
BOOL ResetCounter(DWORD id);
// A heap copy of a part record (FreePartRecord) or NULL. The copy holds min(record length,
// returned, 4096) bytes, at least the 28-byte head, and its length field says how many.
BYTE* ReadPartRecord(DWORD key);
BYTE* ReadPartRecordReply(const BYTE* reply, DWORD returned);
void FreePartRecord(BYTE* block);
// The entries the copy really holds: min(count, (length - 28) / 24).
DWORD PartRecordEntryCount(const BYTE* block);
BOOL PartRecordEntryAt(const BYTE* block, DWORD index, PartRecordEntry* entry);
// The first entry's current x 10000 / reference (hundredths of a percent), in 64 bits; 0 when
// the record holds no entry, does not reach the reference (0x2C) or the reference is 0.
DWORD TonerUsagePercent(const BYTE* block);
BOOL ReadPositionAdjustment(void* record, DWORD* size);
BOOL WritePositionAdjustment(const PositionAdjustmentRecord* record, DWORD* size);
BOOL ReadNetworkSettings(LPSTR text, DWORD* size);
// Sends the zero-terminated text (a buffer of capacity bytes) and wipes the buffer afterwards,
// whatever the result: it carries the root password.
BOOL WriteNetworkSettings(LPSTR text, DWORD capacity);
// path: 520 characters; receives at most 519 and a zero. length: the whole reply length.
BOOL ReadLogState(DWORD code, DWORD* state, LPSTR path, DWORD* length);
// State 1 sends the path (at most 519 characters) in 524 bytes, any other state 4 bytes.
BOOL WriteLogState(DWORD code, DWORD state, LPCSTR path, DWORD pathLength);
// Reads code 62 for wanted entries: copies min(16 x wanted, returned - 8) bytes and the count
// min(head count, wanted, (returned - 8) / 16); a reply under 8 bytes fails.
BOOL ReadErrorHistoryEntries(ErrorHistoryEntry* entries, DWORD* count, DWORD wanted);
BOOL ErrorHistoryFromReply(const BYTE* reply, DWORD returned, ErrorHistoryEntry* entries,
                           DWORD* count, DWORD wanted);
// The upper-case letter before the extension of the driver's data file; 0 when unreadable.
char DriverVariantLetterOf(LPCSTR dataFile);
char GetDriverVariantLetter();
DWORD DriverVariantCodeOf(char letter);
DWORD GetDriverVariantCode();

// DeviceSettingTables: the engine setting groups A to F of the service dialogs, read into or
// written from an array of 16-bit slots (group A has two more: 23 and 24).
enum EngineSettingGroupId {
    SETTING_GROUP_A,
    SETTING_GROUP_B,
    SETTING_GROUP_C,
    SETTING_GROUP_D,
    SETTING_GROUP_E,
    SETTING_GROUP_F,
};
inline constexpr DWORD kGroupASlots = 25;
// The number of slots of a group's array (0 for an unknown group).
DWORD EngineSettingGroupSlots(DWORD group);
BOOL ReadEngineSettingGroup(DWORD group, WORD* slots);
BOOL WriteEngineSettingGroup(DWORD group, const WORD* slots);
