// Device requests whose results travel through the registry: which output bytes go to which
// value under which of the printer's "\Driver" sub-keys, the one-byte flags the requester waits
// for, and the values every printer record starts with.
#include "sm_logic.h"

#include <cstdio>
#include <cstring>

namespace {

enum ResultSource {
    SRC_OUTPUT,         // `size` bytes of the output at `offset`
    SRC_OUTPUT_ALL,     // the whole output, output-length bytes
    SRC_OUTPUT_LENGTH,  // the output length as a 4-byte value
    SRC_INPUT_WORD,     // the input's first u32
    SRC_INPUT_ALL,      // the whole input
    SRC_ONE,            // the DWORD 1
    SRC_CODE,           // the device code
};

struct ResultValue {
    LPCSTR name;  // NULL: the counter named by the input's first u32
    DWORD type;
    ResultSource source;
    DWORD offset;
    DWORD size;
};

enum InputMatch { INPUT_ANY, INPUT_IS_12, INPUT_NOT_12 };

struct DeviceResultRule {
    DWORD code;  // 0: every code without a row of its own
    InputMatch match;
    LPCSTR subKey;  // may hold "%d" for the five paper sources
    DWORD repeat;   // 5 for the paper sources, each a 32-byte output block
    const ResultValue* values;
    DWORD valueCount;
    LPCSTR flagKey;   // sub-key of the flag
    LPCSTR flagName;  // "Acquired", "Written" or none
};

const DWORD kPaperBlockSize = 32;
const DWORD kServiceSettingsId = 12;

const ResultValue kConfigValues[] = {
    {"dwNumCassette", REG_DWORD, SRC_OUTPUT, 4, 4},
    {"dwDuplex", REG_DWORD, SRC_OUTPUT, 8, 4},
    {"dwFirmVersion", REG_DWORD, SRC_OUTPUT, 12, 4},
};
const ResultValue kBinInfoValues[] = {
    {"dwPaperSource", REG_DWORD, SRC_OUTPUT, 4, 4}, {"dwPaperSize", REG_DWORD, SRC_OUTPUT, 8, 4},
    {"dwPaperWidth", REG_DWORD, SRC_OUTPUT, 16, 4}, {"dwPaperHeight", REG_DWORD, SRC_OUTPUT, 20, 4},
    {"dwPaperLevel", REG_DWORD, SRC_OUTPUT, 24, 4},
};
const ResultValue kCalibrationValues[] = {
    {"CalibrationData", REG_BINARY, SRC_OUTPUT, 0, 60},
};
const ResultValue kCounterValues[] = {
    {NULL, REG_BINARY, SRC_OUTPUT, 0, 4},
};
const ResultValue kServiceSettingValues[] = {
    {"Setting Value", REG_BINARY, SRC_OUTPUT, 0, 18},
};
const ResultValue kFlashDataValues[] = {
    {"dwID", REG_BINARY, SRC_INPUT_WORD, 0, 4},
    {"ReturnValue", REG_BINARY, SRC_OUTPUT_ALL, 0, 0},
    {"dwSize", REG_BINARY, SRC_OUTPUT_LENGTH, 0, 4},
};
const ResultValue kDevReqValues[] = {
    {"ReturnValue", REG_DWORD, SRC_ONE, 0, 4},
    {"ControlId", REG_DWORD, SRC_CODE, 0, 4},
    {"InBuffer", REG_BINARY, SRC_INPUT_ALL, 0, 0},
    {"OutBuffer", REG_BINARY, SRC_OUTPUT_ALL, 0, 0},
    {"cbReturned", REG_DWORD, SRC_OUTPUT_LENGTH, 0, 4},
};

#define VALUES(v) v, ARRAYSIZE(v)
const DeviceResultRule kDeviceResultRules[] = {
    {2, INPUT_ANY, kDriverConfigKey, 1, VALUES(kConfigValues), kDriverConfigKey, kFlagAcquired},
    {3, INPUT_ANY, "\\Driver\\BinInfo\\%d", 5, VALUES(kBinInfoValues), kDriverBinInfoKey,
     kFlagAcquired},
    {4, INPUT_ANY, kDriverCalibrationKey, 1, VALUES(kCalibrationValues), kDriverCalibrationKey,
     kFlagAcquired},
    {5, INPUT_ANY, kDriverBinInfoKey, 1, NULL, 0, kDriverBinInfoKey, kFlagWritten},
    {9, INPUT_ANY, kDriverCounterKey, 1, VALUES(kCounterValues), kDriverCounterKey, kFlagAcquired},
    {11, INPUT_IS_12, kDriverServiceSettingsKey, 1, VALUES(kServiceSettingValues),
     kDriverServiceSettingsKey, kFlagAcquired},
    {11, INPUT_NOT_12, kDriverFlashDataKey, 1, VALUES(kFlashDataValues), kDriverFlashDataKey,
     kFlagAcquired},
    {12, INPUT_IS_12, kDriverServiceSettingsKey, 1, NULL, 0, kDriverServiceSettingsKey,
     kFlagWritten},
    {12, INPUT_NOT_12, kDriverFlashDataKey, 1, NULL, 0, kDriverFlashDataKey, kFlagWritten},
    {0, INPUT_ANY, kDriverDevReqKey, 1, VALUES(kDevReqValues), NULL, NULL},
};

// The counters of code 9, by the input's first u32; any other is the I/O counter.
struct CounterName {
    DWORD counter;
    LPCSTR name;
};
const CounterName kCounterNames[] = {
    {0, "dwMonoCounter"}, {2, "dwColorCounter"},   {5, "dwBlackCounter"},
    {6, "dwCyanCounter"}, {7, "dwMagentaCounter"}, {8, "dwYellowCounter"},
};

// Values every printer record starts with: made with `writeSize` zero bytes when they cannot
// be read into `readSize` bytes.
struct DriverDefault {
    LPCSTR subKey;
    LPCSTR name;
    DWORD type;
    DWORD readSize;
    DWORD writeSize;
    BOOL perPaperSource;  // subKey holds "%d" for the sources 0 to 4
};
const DriverDefault kDriverDefaults[] = {
    {kDriverCalibrationKey, "CalibrationData", REG_BINARY, 60, 60, FALSE},
    {kDriverCalibrationKey, kFlagAcquired, REG_BINARY, 1, 1, FALSE},
    {kDriverConfigKey, "dwDuplex", REG_DWORD, 4, 4, FALSE},
    {kDriverConfigKey, "dwNumCassette", REG_DWORD, 4, 4, FALSE},
    {kDriverConfigKey, "dwFirmVersion", REG_DWORD, 4, 4, FALSE},
    {kDriverConfigKey, kFlagAcquired, REG_BINARY, 1, 1, FALSE},
    {"\\Driver\\BinInfo\\%d", NULL, REG_DWORD, 4, 4, TRUE},  // the five values of kBinInfoValues
    {kDriverBinInfoKey, kFlagAcquired, REG_BINARY, 1, 1, FALSE},
    {kDriverServiceSettingsKey, "Setting Value", REG_BINARY, 18, 18, FALSE},
    {kDriverServiceSettingsKey, kFlagAcquired, REG_BINARY, 1, 1, FALSE},
    {kDriverServiceSettingsKey, kFlagWritten, REG_BINARY, 1, 1, FALSE},
    {kDriverFlashDataKey, "dwID", REG_BINARY, 4, 4, FALSE},
    {kDriverFlashDataKey, "ReturnValue", REG_BINARY, 128, 128, FALSE},
    {kDriverFlashDataKey, kFlagAcquired, REG_BINARY, 1, 1, FALSE},
    {kDriverFlashDataKey, kFlagWritten, REG_BINARY, 1, 1, FALSE},
    {kDriverFlashDataKey, "dwSize", REG_BINARY, 1, 1, FALSE},
    {kDriverDevReqKey, "ReturnValue", REG_DWORD, 4, 4, FALSE},
    {kDriverDevReqKey, "ControlId", REG_DWORD, 4, 4, FALSE},
    {kDriverDevReqKey, "InBuffer", REG_BINARY, 4, 128, FALSE},
    {kDriverDevReqKey, "OutBuffer", REG_BINARY, 4, 128, FALSE},
    {kDriverDevReqKey, "cbReturned", REG_DWORD, 4, 4, FALSE},
};

DWORD FirstInputWord(const BYTE* input, DWORD cbInput) {
    DWORD word = 0;
    if (input) std::memcpy(&word, input, cbInput < sizeof word ? cbInput : sizeof word);
    return word;
}

const DeviceResultRule* FindDeviceResultRule(DWORD code, DWORD inputWord) {
    for (const DeviceResultRule& rule : kDeviceResultRules) {
        if (rule.code != code && rule.code != 0) continue;
        if (rule.match == INPUT_IS_12 && inputWord != kServiceSettingsId) continue;
        if (rule.match == INPUT_NOT_12 && inputWord == kServiceSettingsId) continue;
        return &rule;
    }
    return NULL;
}

void WriteFlag(LPCSTR printer, LPCSTR subKey, LPCSTR name, BYTE value) {
    WriteDriverValue(HKEY_LOCAL_MACHINE, printer, subKey, name, REG_BINARY, &value, 1);
}

// The output as the request left it: `output` holds kDeviceRequestIoMax bytes, of which the
// first `cbOutput` (already clamped) are the device's answer.
void WriteResultValue(LPCSTR printer, LPCSTR subKey, const ResultValue& v, DWORD code,
                      DWORD inputWord, const BYTE* input, DWORD cbInput, const BYTE* output,
                      DWORD cbOutput, DWORD blockOffset) {
    static const DWORD one = 1;
    const void* data = NULL;
    DWORD size = v.size;
    switch (v.source) {
        case SRC_OUTPUT:
            data = output + blockOffset + v.offset;
            break;
        case SRC_OUTPUT_ALL:
            data = output;
            size = cbOutput;
            break;
        case SRC_OUTPUT_LENGTH:
            data = &cbOutput;
            break;
        case SRC_INPUT_WORD:
            data = &inputWord;
            break;
        case SRC_INPUT_ALL:
            data = input;
            size = input ? cbInput : 0;
            break;
        case SRC_ONE:
            data = &one;
            break;
        case SRC_CODE:
            data = &code;
            break;
    }
    LPCSTR name = v.name ? v.name : CounterValueName(inputWord);
    WriteDriverValue(HKEY_LOCAL_MACHINE, printer, subKey, name, v.type, data, size);
}

}  // namespace

LPCSTR CounterValueName(DWORD counter) {
    for (const CounterName& c : kCounterNames)
        if (c.counter == counter) return c.name;
    return "dwIOCounter";
}

void StoreDeviceRequestResults(LPCSTR printer, DWORD code, BOOL remote, BOOL ok, const BYTE* input,
                               DWORD cbInput, const BYTE* output, DWORD cbOutput) {
    static const BYTE noOutput[kDeviceRequestIoMax] = {};
    if (!printer) return;
    if (!output) output = noOutput, cbOutput = 0;
    if (cbOutput > kDeviceRequestIoMax) cbOutput = kDeviceRequestIoMax;
    DWORD inputWord = FirstInputWord(input, cbInput);
    const DeviceResultRule* rule = FindDeviceResultRule(code, inputWord);
    if (!rule) return;
    BOOL writeFlag = rule->flagName && lstrcmpA(rule->flagName, kFlagWritten) == 0;
    if (!ok) {
        // Only the write requests report a failure; a failed read leaves the requester's 0.
        if (!writeFlag) return;
        WriteFlag(printer, rule->flagKey, kFlagWritten, kFlagFailed);
        if (!remote) WriteFlag(printer, rule->flagKey, kFlagAcquired, kFlagFailed);
        return;
    }
    for (DWORD block = 0; block < rule->repeat; ++block) {
        char subKey[64];
        std::snprintf(subKey, sizeof subKey, rule->subKey, static_cast<int>(block));
        for (DWORD i = 0; i < rule->valueCount; ++i)
            WriteResultValue(printer, subKey, rule->values[i], code, inputWord, input, cbInput,
                             output, cbOutput, block * kPaperBlockSize);
    }
    if (!rule->flagName) return;
    WriteFlag(printer, rule->flagKey, rule->flagName, kFlagDone);
    if (writeFlag && !remote) WriteFlag(printer, rule->flagKey, kFlagAcquired, kFlagDone);
}

void CreateDriverResultDefaults(LPCSTR printer) {
    static const BYTE zeros[128] = {};
    BYTE probe[128];
    for (const DriverDefault& d : kDriverDefaults) {
        DWORD sources = d.perPaperSource ? 5 : 1;
        for (DWORD source = 0; source < sources; ++source) {
            char subKey[64];
            std::snprintf(subKey, sizeof subKey, d.subKey, static_cast<int>(source));
            DWORD names = d.perPaperSource ? ARRAYSIZE(kBinInfoValues) : 1;
            for (DWORD i = 0; i < names; ++i) {
                LPCSTR name = d.perPaperSource ? kBinInfoValues[i].name : d.name;
                if (!ReadDriverValue(HKEY_LOCAL_MACHINE, printer, subKey, name, d.type, probe,
                                     d.readSize))
                    WriteDriverValue(HKEY_LOCAL_MACHINE, printer, subKey, name, d.type, zeros,
                                     d.writeSize);
            }
        }
    }
}
