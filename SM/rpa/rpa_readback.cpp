// The outcome of a device request with its results in the registry: the spooler side leaves
// the results under the printer's "Driver" sub-keys and raises a one-byte flag; the relay
// clears the flag before it sends the request and rebuilds the output from the values after.
#include <cstdio>
#include <cstring>

#include "rpa_internal.h"
#include "sm_logic.h"

namespace {

const DWORD kCodeConfig = 2;
const DWORD kCodeBinInfo = 3;
const DWORD kCodeCalibration = 4;
const DWORD kCodeBinWrite = 5;
const DWORD kCodeCounter = 9;
const DWORD kCodeFlash = 11;
const DWORD kCodeFlashWrite = 12;
const BYTE kServiceSettingsVariant = 12;
const DWORD kPaperSources = 5;
const DWORD kRecordSize = 32;

// The results of code 11 (and the flag of code 12) live under "\Driver\Service Settings"
// for the service-settings variant, else under "\Driver\FlashData".
LPCSTR FlashVariantKey(BYTE firstInput) {
    return firstInput == kServiceSettingsVariant ? kDriverServiceSettingsKey : kDriverFlashDataKey;
}

BOOL ReadBytes(LPCSTR printer, LPCSTR subKey, LPCSTR value, BYTE* place, DWORD size) {
    return ReadDriverValue(HKEY_LOCAL_MACHINE, printer, subKey, value, REG_BINARY, place, size);
}

BOOL ReadWord(LPCSTR printer, LPCSTR subKey, LPCSTR value, DWORD* word) {
    *word = 0;
    return ReadDriverValue(HKEY_LOCAL_MACHINE, printer, subKey, value, REG_DWORD, word,
                           sizeof *word);
}

void PutWord(BYTE* area, DWORD at, DWORD word) {
    std::memcpy(area + at, &word, sizeof word);
}

// Code 2: {32, cassettes, duplex, firmware, 16 zero bytes}.
BOOL RebuildConfig(LPCSTR printer, BYTE* area, DWORD* length) {
    static const LPCSTR kValues[] = {"dwNumCassette", "dwDuplex", "dwFirmVersion"};
    PutWord(area, 0, kRecordSize);
    for (DWORD i = 0; i < 3; ++i) {
        DWORD word;
        if (!ReadWord(printer, kDriverConfigKey, kValues[i], &word)) return FALSE;
        PutWord(area, 4 + 4 * i, word);
    }
    *length = kRecordSize;
    return TRUE;
}

// Code 3: per paper source {32, source, size, 0, width, height, level, 0}.
BOOL RebuildBinInfo(LPCSTR printer, BYTE* area, DWORD* length) {
    struct Field {
        LPCSTR value;
        DWORD at;
    };
    static const Field kFields[] = {{"dwPaperSource", 4},
                                    {"dwPaperSize", 8},
                                    {"dwPaperWidth", 16},
                                    {"dwPaperHeight", 20},
                                    {"dwPaperLevel", 24}};
    for (DWORD source = 0; source < kPaperSources; ++source) {
        char subKey[32];
        std::snprintf(subKey, sizeof subKey, "%s%lu", kDriverBinInfoKey,
                      static_cast<unsigned long>(source));
        BYTE* record = area + source * kRecordSize;
        PutWord(record, 0, kRecordSize);
        for (const Field& f : kFields) {
            DWORD word;
            if (!ReadWord(printer, subKey, f.value, &word)) return FALSE;
            PutWord(record, f.at, word);
        }
    }
    *length = kPaperSources * kRecordSize;
    return TRUE;
}

// Code 11, flash variants: "dwID", then "dwSize" bytes of "ReturnValue". A size that does
// not fit behind "dwID" in the rebuild area is not followed.
BOOL RebuildFlashData(LPCSTR printer, BYTE* area, DWORD* length) {
    DWORD size = 0;
    if (!ReadBytes(printer, kDriverFlashDataKey, "dwID", area, 4) ||
        !ReadBytes(printer, kDriverFlashDataKey, "dwSize", reinterpret_cast<BYTE*>(&size),
                   sizeof size))
        return FALSE;
    if (size > kRpaRebuildSize - 4) return FALSE;
    if (size && !ReadBytes(printer, kDriverFlashDataKey, "ReturnValue", area + 4, size))
        return FALSE;
    *length = size + 4;
    return TRUE;
}

BOOL RebuildOutput(LPCSTR printer, DWORD code, BYTE firstInput, BYTE* area, DWORD* length) {
    *length = 0;
    switch (code) {
        case kCodeConfig:
            return RebuildConfig(printer, area, length);
        case kCodeBinInfo:
            return RebuildBinInfo(printer, area, length);
        case kCodeCalibration:
            *length = 60;
            return ReadBytes(printer, kDriverCalibrationKey, "CalibrationData", area, 60);
        case kCodeCounter:
            *length = 4;
            return ReadBytes(printer, kDriverCounterKey, CounterValueName(firstInput), area, 4);
        case kCodeFlash:
            if (firstInput == 0 || firstInput == 10) return RebuildFlashData(printer, area, length);
            if (firstInput == kServiceSettingsVariant) {
                *length = 18;
                return ReadBytes(printer, kDriverServiceSettingsKey, "Setting Value", area, 18);
            }
            return TRUE;  // no output for the other variants
    }
    return FALSE;
}

// Per code: the key of the one-byte flag that its outcome raises, and the flag; "Acquired"
// for the codes whose results are read back, "Written" for the codes that only write. A
// variant row takes its key from the first input byte.
struct ResultRule {
    DWORD code;
    BOOL variant;
    LPCSTR flagKey;
    LPCSTR flag;
};
const ResultRule kResultRules[] = {
    {kCodeConfig, FALSE, kDriverConfigKey, kFlagAcquired},
    {kCodeBinInfo, FALSE, kDriverBinInfoKey, kFlagAcquired},
    {kCodeCalibration, FALSE, kDriverCalibrationKey, kFlagAcquired},
    {kCodeBinWrite, FALSE, kDriverBinInfoKey, kFlagWritten},
    {kCodeCounter, FALSE, kDriverCounterKey, kFlagAcquired},
    {kCodeFlash, TRUE, NULL, kFlagAcquired},
    {kCodeFlashWrite, TRUE, NULL, kFlagWritten},
};

const ResultRule* FindResultRule(DWORD code) {
    for (const ResultRule& r : kResultRules)
        if (r.code == code) return &r;
    return NULL;
}

BOOL DeviceResultFlagFor(DWORD code, BYTE firstInput, LPCSTR* subKey, LPCSTR* flag) {
    const ResultRule* rule = FindResultRule(code);
    if (!rule) return FALSE;
    *subKey = rule->variant ? FlashVariantKey(firstInput) : rule->flagKey;
    *flag = rule->flag;
    return TRUE;
}

}  // namespace

void ClearDeviceResultFlag(LPCSTR printer, DWORD code, BYTE firstInput) {
    LPCSTR subKey, flag;
    if (!DeviceResultFlagFor(code, firstInput, &subKey, &flag)) return;
    BYTE cleared = 0;
    WriteDriverValue(HKEY_LOCAL_MACHINE, printer, subKey, flag, REG_BINARY, &cleared, 1);
}

RpaReadBack ReadBackDeviceResult(LPCSTR printer, DWORD code, BYTE firstInput, BYTE* area,
                                 DWORD* length) {
    *length = 0;
    LPCSTR subKey, flag;
    if (!DeviceResultFlagFor(code, firstInput, &subKey, &flag)) return RPA_READBACK_NO_RESULTS;
    if (flag == kFlagWritten) {
        BYTE written = 0;
        if (!ReadBytes(printer, subKey, flag, &written, 1) || written != kFlagDone)
            return RPA_READBACK_NOT_DONE;
        return RPA_READBACK_DONE;
    }
    // "Acquired" counts when it is not 0: 1 after success; a failure leaves the 0 written
    // before the request.
    DWORD acquired = 0;
    if (!ReadBytes(printer, subKey, flag, reinterpret_cast<BYTE*>(&acquired), sizeof acquired) ||
        acquired == 0)
        return RPA_READBACK_NOT_DONE;
    if (!RebuildOutput(printer, code, firstInput, area, length)) {
        *length = 0;
        return RPA_READBACK_INCOMPLETE;
    }
    return RPA_READBACK_DONE;
}
