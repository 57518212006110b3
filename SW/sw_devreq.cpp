// Device requests of the status window through SmPsw_DeviceRequest2: one thin function per code,
// each checking that the printer context is open, the entry bound and its pointers given before
// it sends anything; the lock sequence around the user-mode word; the reply readers that copy a
// printer's variable-length records only as far as the reply really reaches.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "sw.h"

// ---- the one call ---------------------------------------------------------------------------

static BOOL Bound() {
    // Both halves matter: the context is the handle passed with the call, and DeviceRequest2 is an
    // entry pointer that can be null, so calling through it unchecked would crash.
    return g_sw.context && g_sw.psm.DeviceRequest2;
}

// Output and outputSize go to the monitor as given. Wrappers that hand over the caller's own size
// pointer therefore let the monitor's value reach the caller, while those with a local size drop
// it or limit it first.
static BOOL Send(DWORD code, const void* input, DWORD inputSize, void* output, DWORD* outputSize) {
    if (!Bound()) return FALSE;
    return g_sw.psm.DeviceRequest2(g_sw.context, code, const_cast<void*>(input), inputSize, output,
                                   outputSize);
}

// A request without a reply gives the monitor a size of 0 to fill.
static BOOL SendNoReply(DWORD code, const void* input, DWORD inputSize) {
    DWORD none = 0;
    return Send(code, input, inputSize, NULL, &none);
}

// The volatile pointer makes every store count as visible, so the compiler can't drop the loop as
// dead writes when the buffer goes out of scope right afterwards, as in WriteNetworkSettings.
void WipeBytes(void* buffer, size_t size) {
    volatile BYTE* p = static_cast<volatile BYTE*>(buffer);
    while (size--) *p++ = 0;
}

// ---- configuration --------------------------------------------------------------------------

DWORD PaperMaskOf(DWORD cassettes) {
    // A count of 0 gets the same mask as two cassettes: 0 gives 6, 1 gives 2, 2 gives 6, and 3 or
    // more gives 0xE.
    if (cassettes == 0) return 6;
    DWORD mask = 0x2;
    if (cassettes >= 2) mask |= 0x4;
    if (cassettes >= 3) mask |= 0x8;
    return mask;
}

// Besides filling the record, a successful read refreshes networkStatus, networkDevice and
// paperMask in g_sw. A failed request leaves those three at their earlier values, although the
// caller's record has already been cleared.
BOOL ReadDeviceConfig(DeviceConfigRecord* record) {
    if (!record) return FALSE;
    // Cleared first so that fields a short reply doesn't reach read as 0; the returned size is not
    // passed on to the caller.
    std::memset(record, 0, sizeof *record);
    DWORD size = sizeof *record;
    if (!Send(DEVREQ_READ_DEVICE_CONFIG, NULL, 0, record, &size)) return FALSE;
    g_sw.networkStatus = record->dwNetworkStatus != 0;
    g_sw.networkDevice = record->dwConnectionKind == CONNECTION_KIND_NETWORK;
    g_sw.paperMask = PaperMaskOf(record->dwNumCassette);
    return TRUE;
}

// Size works both ways: it goes in as the capacity of bins, must not be 0, and is the variable the
// monitor gets for the returned size.
BOOL ReadPaperBins(PaperBinRecord* bins, DWORD* size) {
    if (!bins || !size || !*size) return FALSE;
    return Send(DEVREQ_READ_PAPER_BINS, NULL, 0, bins, size);
}

BOOL ReadConsumablesStatus(ConsumablesStatusRecord* record) {
    if (!record) return FALSE;
    DWORD size = sizeof *record;
    return Send(DEVREQ_READ_CONSUMABLES_STATUS, NULL, 0, record, &size);
}

BOOL ReadDeviceClock(DeviceClockRecord* record) {
    if (!record) return FALSE;
    DWORD size = sizeof *record;
    return Send(DEVREQ_READ_DEVICE_CLOCK, NULL, 0, record, &size);
}

BOOL ReadImageDensity(ImageDensityRecord* record) {
    if (!record) return FALSE;
    DWORD size = sizeof *record;
    return Send(DEVREQ_READ_IMAGE_DENSITY, NULL, 0, record, &size);
}

BOOL ReadNetworkStatusText(DWORD variantCode, LPSTR text, DWORD* size) {
    if (!text || !size || !*size) return FALSE;
    return Send(DEVREQ_READ_NETWORK_STATUS, &variantCode, sizeof variantCode, text, size);
}

// The plain reads of a caller's buffer: codes 25, 8, 4 and 40.
static BOOL ReadInto(DWORD code, void* out, DWORD* size) {
    if (!out || !size || !*size) return FALSE;
    return Send(code, NULL, 0, out, size);
}

BOOL ReadUsbDescriptor(void* out, DWORD* size) {
    return ReadInto(DEVREQ_READ_USB_DESCRIPTOR, out, size);
}
BOOL ReadVersionText(void* out, DWORD* size) {
    return ReadInto(DEVREQ_READ_VERSION, out, size);
}
BOOL ReadCalibrationData(void* out, DWORD* size) {
    return ReadInto(DEVREQ_READ_CALIBRATION, out, size);
}
BOOL ReadResettableParts(void* out, DWORD* size) {
    return ReadInto(DEVREQ_READ_RESETTABLE_PARTS, out, size);
}

// Capacity is taken by value, so the size the monitor returns stays in this function and the
// caller learns only success or failure.
BOOL ReadErrorSummary(void* out, DWORD capacity) {
    if (!out || !capacity) return FALSE;
    return Send(DEVREQ_READ_ERROR_SUMMARY, NULL, 0, out, &capacity);
}

// Gives the raw reply, head and entries together; ReadErrorHistoryEntries calls this and splits
// the reply into entries.
BOOL ReadErrorHistory(void* out, DWORD* size) {
    return ReadInto(DEVREQ_READ_ERROR_HISTORY, out, size);
}

BOOL StartEngineOperation(WORD operation) {
    return SendNoReply(DEVREQ_START_ENGINE_OPERATION, &operation, sizeof operation);
}

// ---- engine parameters ----------------------------------------------------------------------

BOOL ReadEngineParameter(EngineParameterHeader* header, void* out, DWORD* size) {
    if (!header || !out || !size || !*size) return FALSE;
    if (!Bound()) return FALSE;
    // The two fixed header fields are set in the caller's own header, so its contents change. This
    // happens after the checks, so a refused call leaves the header as it was.
    header->wZero = 0;
    header->wOne = 1;
    return Send(DEVREQ_READ_ENGINE_PARAMETER, header, sizeof *header, out, size);
}

// The block is a header followed directly by the value, and must hold *size value bytes after the
// header. Size may be null only when the header's wValueLength is 0.
BOOL WriteEngineParameter(const BYTE* block, const DWORD* size) {
    if (!block) return FALSE;
    EngineParameterHeader header;
    std::memcpy(&header, block, sizeof header);
    if (header.wValueLength && (!size || !*size)) return FALSE;
    DWORD length = size ? *size : 0;
    // This limit protects the fixed input array below, which has room for the header and
    // kEngineValueMaxLength bytes of value.
    if (length > kEngineValueMaxLength) return FALSE;
    if (!Bound()) return FALSE;
    BYTE input[sizeof(EngineParameterHeader) + kEngineValueMaxLength];
    // The fixed fields are set in the local copy, which is why the caller's block can be const,
    // unlike the header given to ReadEngineParameter.
    header.wZero = 0;
    header.wOne = 1;
    std::memcpy(input, &header, sizeof header);
    if (length) std::memcpy(input + sizeof header, block + sizeof header, length);
    // The number of value bytes sent comes from *size, not from the header's wValueLength.
    return SendNoReply(DEVREQ_WRITE_ENGINE_PARAMETER, input, sizeof header + length);
}

BOOL ClearServiceError() {
    // This header is sent directly rather than through WriteEngineParameter, so its constant
    // fields have to be complete here.
    EngineParameterHeader header = {0, 10, 0, 1, kClearServiceErrorClass, kClearServiceErrorGroup,
                                    kClearServiceErrorItem, 0};
    return SendNoReply(DEVREQ_CLEAR_SERVICE_ERROR, &header, sizeof header);
}

static EngineParameterHeader EngineHeader(WORD valueLength, WORD cls, WORD group, WORD item) {
    EngineParameterHeader header = {valueLength, 10, 0, 1, cls, group, item, 0};
    return header;
}

BOOL ReadEngineValue(WORD valueLength, WORD cls, WORD group, WORD item, void* out,
                     DWORD capacity) {
    EngineParameterHeader header = EngineHeader(valueLength, cls, group, item);
    // The monitor gets a local copy of the capacity, so a reply shorter than expected can't be
    // noticed by the caller through this function.
    DWORD size = capacity;
    return ReadEngineParameter(&header, out, &size);
}

BOOL WriteEngineValue(WORD valueLength, WORD cls, WORD group, WORD item, const void* value,
                      const DWORD* size) {
    DWORD length = size ? *size : 0;
    // Checked before the block is built, because the copy into it comes ahead of
    // WriteEngineParameter's own length check. A null value is accepted when there are no bytes to
    // copy.
    if (length > kEngineValueMaxLength || (length && !value)) return FALSE;
    BYTE block[sizeof(EngineParameterHeader) + kEngineValueMaxLength];
    EngineParameterHeader header = EngineHeader(valueLength, cls, group, item);
    std::memcpy(block, &header, sizeof header);
    if (length) std::memcpy(block + sizeof header, value, length);
    // WriteEngineParameter still refuses a nonzero valueLength with a missing or zero size, so
    // that combination fails here without a request being sent.
    return WriteEngineParameter(block, size);
}

// ---- printer settings, sleep, user mode -----------------------------------------------------

BOOL ReadPrinterSetting(DWORD settingId, void* out, DWORD* size) {
    if (!out || !size || !*size) return FALSE;
    PrinterSettingHeader header = {settingId, 0, kSettingReadCapacity};
    // The reply lands in a local buffer of the full capacity named in the header, so a caller may
    // ask for fewer bytes than the printer returns.
    BYTE reply[kSettingReadCapacity] = {};
    DWORD returned = sizeof reply;
    if (!Send(DEVREQ_READ_SETTING, &header, sizeof header, reply, &returned)) return FALSE;
    // The reported size is limited to the buffer before it is used as a copy length.
    returned = std::min<DWORD>(returned, sizeof reply);
    std::memcpy(out, reply, std::min(*size, returned));
    // Size is only ever lowered. With *size 2, a 4-byte reply copies 2 bytes and leaves 2, while a
    // 1-byte reply copies 1 and sets 1; the rest of out keeps its old contents.
    if (returned < *size) *size = returned;
    return TRUE;
}

BOOL WritePrinterSetting(DWORD settingId, const void* value, DWORD length) {
    // The upper limit keeps the copy inside the input array, and a zero length is refused rather
    // than sent as a bare header.
    if (!value || length == 0 || length > kSettingMaxWriteLength) return FALSE;
    BYTE input[sizeof(PrinterSettingHeader) + kSettingMaxWriteLength];
    // The third word says 2 whatever the length: every writer writes 2 bytes.
    PrinterSettingHeader header = {settingId, 0, 2};
    std::memcpy(input, &header, sizeof header);
    std::memcpy(input + sizeof header, value, length);
    return SendNoReply(DEVREQ_WRITE_SETTING, input, sizeof header + length);
}

BOOL ReadSleepWord(DWORD* value, DWORD* size) {
    if (!value || !size || !*size) return FALSE;
    return Send(DEVREQ_READ_SLEEP, NULL, 0, value, size);
}

BOOL WriteSleepWord(const DWORD* value, DWORD* size) {
    if (!value || !size || !*size) return FALSE;
    // The whole DWORD is sent whatever *size says; *size only has to be nonzero and is then handed
    // to the monitor as the output size.
    return Send(DEVREQ_WRITE_SLEEP, value, sizeof *value, NULL, size);
}

BOOL ReadUserModeWord(DWORD* value) {
    if (!value) return FALSE;
    // Reading into a local word keeps *value unchanged when the request fails.
    DWORD word = 0, size = sizeof word;
    if (!Send(DEVREQ_READ_USER_MODE, NULL, 0, &word, &size)) return FALSE;
    *value = word;
    return TRUE;
}

BOOL WriteUserModeWord(DWORD value) {
    DWORD size = sizeof value;
    return Send(DEVREQ_WRITE_USER_MODE, &value, sizeof value, NULL, &size);
}

BOOL ReadCalibrationTimer(DWORD* value) {
    if (!value) return FALSE;
    // The setting is 16 bits wide and is widened into the caller's DWORD. Starting from 0 keeps
    // the result defined if the reply is shorter than 2 bytes.
    WORD setting = 0;
    DWORD size = sizeof setting;
    if (!ReadPrinterSetting(SETTING_CALIBRATION_TIMER, &setting, &size)) return FALSE;
    *value = setting;
    return TRUE;
}

BOOL WriteCalibrationTimer(const DWORD* value, DWORD* size) {
    if (!value || !size) return FALSE;
    // Only the low 16 bits are written: 65541 (0x10005) would be stored as 5. The incoming *size
    // is not looked at; it becomes 2 after a successful write.
    WORD setting = static_cast<WORD>(*value);
    if (!WritePrinterSetting(SETTING_CALIBRATION_TIMER, &setting, sizeof setting)) return FALSE;
    *size = sizeof setting;
    return TRUE;
}

// ---- the settings lock ----------------------------------------------------------------------

BOOL BeginSettingsLock(DWORD mode, DWORD* token) {
    // The token received here has to be given to EndSettingsLock, on failure paths too;
    // ChangeUserModeBits shows the full sequence.
    if (!token) return FALSE;
    DWORD size = sizeof *token;
    return Send(DEVREQ_BEGIN_SETTINGS_LOCK, &mode, sizeof mode, token, &size);
}

BOOL EndSettingsLock(DWORD token) {
    return Send(DEVREQ_END_SETTINGS_LOCK, &token, sizeof token, NULL, NULL);
}

// Changes selected bits by reading, merging and writing the word back under the settings lock.
// Bits outside mask keep the value just read, and written receives the merged word only on
// success.
BOOL ChangeUserModeBits(DWORD mask, DWORD bits, DWORD* written) {
    DWORD token = 0;
    if (!BeginSettingsLock(SETTINGS_LOCK_MODE, &token)) return FALSE;
    DWORD word = 0;
    BOOL done = ReadUserModeWord(&word);
    if (done) {
        // With word 1100, mask 0110 and bits 0010 in binary, clearing the mask leaves 1000 and
        // adding the masked bits gives 1010. Set bits outside the mask are ignored.
        word = (word & ~mask) | (bits & mask);
        done = WriteUserModeWord(word);
    }
    // The token goes back whatever happened between.
    DWORD error = GetLastError();
    EndSettingsLock(token);
    if (!done) {
        // The release is itself a device request and may change the last error, so the error of
        // the failed read or write is put back for the caller.
        SetLastError(error);
        return FALSE;
    }
    if (written) *written = word;
    return TRUE;
}

// ---- counters and parts ---------------------------------------------------------------------

BOOL ReadCounter(DWORD key, DWORD* value) {
    if (!value) return FALSE;
    *value = 0;
    DWORD size = sizeof *value;
    return Send(DEVREQ_READ_COUNTER, &key, sizeof key, value, &size);
}

// Values must have room for one DWORD per CounterKeyTable entry, in the table's order. The first
// failure ends the loop, leaving earlier counters filled and later elements untouched.
BOOL ReadCounters(DWORD values[9]) {
    if (!values) return FALSE;
    for (size_t i = 0; i < std::size(CounterKeyTable); ++i)
        if (!ReadCounter(CounterKeyTable[i], &values[i])) return FALSE;
    return TRUE;
}

// Delivers the record as the monitor returns it, without the length correction of ReadPartRecord,
// and does not report how much arrived.
BOOL QueryPartRecord(DWORD key, void* out, DWORD capacity) {
    if (!out || !capacity) return FALSE;
    return Send(DEVREQ_READ_PART, &key, sizeof key, out, &capacity);
}

BOOL ResetCounter(DWORD id) {
    return SendNoReply(DEVREQ_RESET_COUNTER, &id, sizeof id);
}

// The copy keeps what the reply really holds: the smaller of the record's own length, the
// returned length and the buffer; the copy's length field is set to that, so that its readers
// never look past it.
BYTE* ReadPartRecordReply(const BYTE* reply, DWORD returned) {
    // The head must have arrived whole before its length field can be read.
    if (!reply || returned < sizeof(PartRecord)) return NULL;
    PartRecord head;
    std::memcpy(&head, reply, sizeof head);
    // A record claiming 300 bytes of which 200 were returned is kept as 200, provided the capacity
    // is at least that.
    DWORD length = std::min<DWORD>({head.wLength, returned, kPartRecordCapacity});
    // The record's own length field can be smaller than the head even when enough bytes came back,
    // so the result is checked again.
    if (length < sizeof(PartRecord)) return NULL;
    BYTE* copy = static_cast<BYTE*>(StatusAlloc(length));
    if (!copy) return NULL;
    std::memcpy(copy, reply, length);
    // The cast loses nothing, since length is at most the record's own 16-bit wLength.
    WORD kept = static_cast<WORD>(length);
    std::memcpy(copy + offsetof(PartRecord, wLength), &kept, sizeof kept);
    return copy;
}

// Returns a new block that the caller releases with FreePartRecord, or NULL when the request, an
// allocation or the length checks fail. The full-size reply buffer is temporary and is freed on
// success and failure alike.
BYTE* ReadPartRecord(DWORD key) {
    if (!Bound()) return NULL;
    BYTE* reply = static_cast<BYTE*>(StatusAlloc(kPartRecordCapacity));
    if (!reply) return NULL;
    std::memset(reply, 0, kPartRecordCapacity);
    DWORD returned = kPartRecordCapacity;
    BYTE* copy = NULL;
    if (Send(DEVREQ_READ_PART, &key, sizeof key, reply, &returned))
        copy = ReadPartRecordReply(reply, std::min(returned, kPartRecordCapacity));
    StatusFree(reply);
    return copy;
}

void FreePartRecord(BYTE* block) {
    if (block) StatusFree(block);
}

DWORD PartRecordEntryCount(const BYTE* block) {
    if (!block) return 0;
    PartRecord head;
    std::memcpy(&head, block, sizeof head);
    // Without this check the unsigned subtraction below would wrap round and yield a huge entry
    // count.
    if (head.wLength < sizeof(PartRecord)) return 0;
    // Whole entries only: a record that claims 5 entries but has room for 3 and a half counts as
    // 3.
    DWORD fit = static_cast<DWORD>((head.wLength - sizeof(PartRecord)) / sizeof(PartRecordEntry));
    return std::min<DWORD>(head.bEntryCount, fit);
}

BOOL PartRecordEntryAt(const BYTE* block, DWORD index, PartRecordEntry* entry) {
    // A null block counts as 0 entries, so this one comparison also rejects it before the copy.
    if (!entry || index >= PartRecordEntryCount(block)) return FALSE;
    // Entries are copied out rather than pointed to, so the caller's entry stays valid after the
    // block is freed.
    std::memcpy(entry, block + sizeof(PartRecord) + index * sizeof(PartRecordEntry), sizeof *entry);
    return TRUE;
}

// The first entry's current value (0x20) and reference (0x28): the record must reach 0x2C.
static const DWORD kTonerUsageEnd = 0x2C;

// The result is in hundredths of a percent, rounded down: current 1 of reference 3 gives 3333,
// meaning 33.33 %. A missing, short or empty record and a zero reference also give 0, which can't
// be told from real zero usage.
DWORD TonerUsagePercent(const BYTE* block) {
    if (!block) return 0;
    PartRecord head;
    std::memcpy(&head, block, sizeof head);
    if (head.bEntryCount == 0 || head.wLength < kTonerUsageEnd) return 0;
    DWORD current = 0, reference = 0;
    std::memcpy(&current, block + sizeof(PartRecord) + offsetof(PartRecordEntry, dwCurrent),
                sizeof current);
    std::memcpy(&reference, block + sizeof(PartRecord) + offsetof(PartRecordEntry, dwReference),
                sizeof reference);
    if (reference == 0) return 0;
    // The product needs 64 bits: any current value above 429496 times 10000 exceeds a DWORD.
    unsigned long long percent = static_cast<unsigned long long>(current) * 10000ull / reference;
    // Quotients too large for a DWORD are held at its maximum instead of wrapping to a small
    // usage.
    return percent > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(percent);
}

// ---- position adjustment --------------------------------------------------------------------

BOOL ReadPositionAdjustment(void* record, DWORD* size) {
    if (!record || !size || !*size) return FALSE;
    return Send(DEVREQ_READ_POSITION_ADJUSTMENT, NULL, 0, record, size);
}

BOOL WritePositionAdjustment(const PositionAdjustmentRecord* record, DWORD* size) {
    if (!record || !size || !*size) return FALSE;
    DWORD none = 0;
    // The full record is sent whatever *size holds, and *size is not updated; the caller's value
    // is only tested for 0.
    return Send(DEVREQ_WRITE_POSITION_ADJUSTMENT, record, sizeof *record, NULL, &none);
}

// ---- network settings -----------------------------------------------------------------------

BOOL ReadNetworkSettings(LPSTR text, DWORD* size) {
    if (!text || !size || !*size) return FALSE;
    return Send(DEVREQ_READ_NETWORK_SETTINGS, NULL, 0, text, size);
}

// The text carries the scrambled root password: it is sent as it is and never written anywhere
// else; the caller's buffer and the copy sent are wiped after the call, whatever the result.
BOOL WriteNetworkSettings(LPSTR text, DWORD capacity) {
    if (!text || !capacity) return FALSE;
    size_t length = strnlen(text, capacity);
    BOOL sent = FALSE;
    // A length equal to capacity means no terminator was found, and such text is not sent. Testing
    // Bound here also avoids making a second copy of the text when no request could go out.
    if (length < capacity && length < kNetworkSettingsCapacity && Bound()) {
        char input[kNetworkSettingsCapacity];
        std::memcpy(input, text, length + 1);
        sent = SendNoReply(DEVREQ_WRITE_NETWORK_SETTINGS, input, static_cast<DWORD>(length + 1));
        // Saved across the wipe so that the caller can still read the error left by the request.
        DWORD error = GetLastError();
        WipeBytes(input, sizeof input);
        SetLastError(error);
    }
    // The whole buffer is cleared, not just the text up to its terminator, and this also runs when
    // the text was refused above.
    WipeBytes(text, capacity);
    return sent;
}

// ---- log states -----------------------------------------------------------------------------

BOOL ReadLogState(DWORD code, DWORD* state, LPSTR path, DWORD* length) {
    // Path has no capacity argument: the caller must provide as many bytes as LogSaveState's
    // szPath, terminator included.
    if ((code != DEVREQ_READ_MESSAGE_LOG_STATE && code != DEVREQ_READ_INTERNAL_LOG_STATE) ||
        !state || !path || !length)
        return FALSE;
    LogSaveState reply = {};
    DWORD returned = sizeof reply;
    if (!Send(code, NULL, 0, &reply, &returned)) return FALSE;
    returned = std::min<DWORD>(returned, sizeof reply);
    path[0] = '\0';
    // A reply below the short size still returns TRUE, with an empty path and *state untouched, so
    // the caller has to check *length before using the state.
    if (returned >= kLogStateShortSize) {
        *state = reply.dwState;
        // Only path bytes the reply reached are searched, and one byte is held back for the
        // terminator. A reply of exactly the short size gives limit 0 and an empty path.
        size_t limit = std::min<size_t>(returned - kLogStateShortSize, sizeof reply.szPath - 1);
        size_t n = strnlen(reply.szPath, limit);
        std::memcpy(path, reply.szPath, n);
        path[n] = '\0';
    }
    *length = returned;
    return TRUE;
}

BOOL WriteLogState(DWORD code, DWORD state, LPCSTR path, DWORD pathLength) {
    if (code != DEVREQ_WRITE_MESSAGE_LOG_STATE && code != DEVREQ_WRITE_INTERNAL_LOG_STATE)
        return FALSE;
    LogSaveState input = {};
    input.dwState = state;
    // In states other than recording just the short form goes out, and path and pathLength are
    // ignored.
    if (state != LOG_STATE_RECORDING) return SendNoReply(code, &input, kLogStateShortSize);
    // Leaving at least one byte of the zeroed szPath unused guarantees that the path sent is
    // terminated.
    if (!path || pathLength > sizeof input.szPath - 1) return FALSE;
    std::memcpy(input.szPath, path, strnlen(path, pathLength));
    return SendNoReply(code, &input, sizeof input);
}

// ---- error history --------------------------------------------------------------------------

// Entries the wrapper asks for at most: the reply stays far below the monitor's limits.
static const DWORD kErrorHistoryMaxWanted = 4096;

// Entries must have room for wanted records. ReadErrorHistoryEntries checks the pointers and
// limits wanted to 4096, which keeps wanted * entrySize within 32 bits; another caller must do the
// same.
BOOL ErrorHistoryFromReply(const BYTE* reply, DWORD returned, ErrorHistoryEntry* entries,
                           DWORD* count, DWORD wanted) {
    if (!reply || returned < sizeof(ErrorHistoryHead)) return FALSE;
    ErrorHistoryHead head;
    std::memcpy(&head, reply, sizeof head);
    DWORD body = returned - sizeof head;
    const DWORD entrySize = sizeof(ErrorHistoryEntry);
    // The copy goes by bytes and may include a partial last entry, but the count takes whole ones
    // only: with 10 wanted, 8 announced and 5 and a half received, the count is 5.
    DWORD bytes = std::min<DWORD>(wanted * entrySize, body);
    std::memcpy(entries, reply + sizeof head, bytes);
    *count = std::min<DWORD>({head.wEntryCount, wanted, body / entrySize});
    return TRUE;
}

BOOL ReadErrorHistoryEntries(ErrorHistoryEntry* entries, DWORD* count, DWORD wanted) {
    if (!entries || !count || !wanted || wanted > kErrorHistoryMaxWanted) return FALSE;
    if (!Bound()) return FALSE;
    DWORD capacity = sizeof(ErrorHistoryHead) + wanted * sizeof(ErrorHistoryEntry);
    BYTE* reply = static_cast<BYTE*>(StatusAlloc(capacity));
    if (!reply) return FALSE;
    std::memset(reply, 0, capacity);
    DWORD returned = capacity;
    // The reply is parsed only after a successful read, and its reported size is limited to the
    // allocated capacity first.
    BOOL ok = ReadErrorHistory(reply, &returned) &&
              ErrorHistoryFromReply(reply, std::min(returned, capacity), entries, count, wanted);
    StatusFree(reply);
    return ok;
}

// ---- the driver variant ---------------------------------------------------------------------

char DriverVariantLetterOf(LPCSTR dataFile) {
    // Takes the character just before a three-letter extension, in upper case: for "ABCJ.DLL" the
    // length is 8 and index 3 gives J. Names shorter than 5 characters give 0.
    if (!dataFile) return 0;
    size_t length = std::strlen(dataFile);
    if (length < 5) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(dataFile[length - 5])));
}

char GetDriverVariantLetter() {
    if (!g_sw.hPrinter) return 0;
    DWORD needed = 0;
    // This first call has no buffer and is expected to fail; it serves to learn the size needed.
    // If that stays below the structure's size, there is nothing to fetch.
    GetPrinterDriverA(g_sw.hPrinter, NULL, 2, NULL, 0, &needed);
    if (needed < sizeof(DRIVER_INFO_2A)) return 0;
    BYTE* buffer = static_cast<BYTE*>(StatusAlloc(needed));
    if (!buffer) return 0;
    char letter = 0;
    // The pDataFile string lies in the same buffer as the structure, so the letter must be taken
    // before the buffer is freed.
    if (GetPrinterDriverA(g_sw.hPrinter, NULL, 2, buffer, needed, &needed))
        letter = DriverVariantLetterOf(reinterpret_cast<DRIVER_INFO_2A*>(buffer)->pDataFile);
    StatusFree(buffer);
    return letter;
}

// Letters are matched in upper case, as DriverVariantLetterOf delivers them. An unknown letter, or
// the 0 of a failed lookup, gives code 0, the same as K and U.
DWORD DriverVariantCodeOf(char letter) {
    static const struct {
        char letter;
        DWORD code;
    } kVariants[] = {{'J', 1}, {'K', 0}, {'U', 0}, {'F', 12}, {'I', 16}, {'G', 7}, {'S', 10}};
    for (const auto& v : kVariants)
        if (v.letter == letter) return v.code;
    return 0;
}

DWORD GetDriverVariantCode() {
    return DriverVariantCodeOf(GetDriverVariantLetter());
}
