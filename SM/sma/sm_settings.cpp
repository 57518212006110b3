// Per-printer settings under the family key: the "\PSW" values that the status manager and
// the status window share, the "\OPTION" values of the client side, the device-result values,
// the naming of kernel objects, the Path of a share and the per-request result values.
#include "sm_logic.h"

#include "hidden_window.h"

#include <cstdio>
#include <cstring>

namespace {

// "\PSW" values the status manager creates for a new printer record, in this order.
struct PswDefault {
    LPCSTR name;
    DWORD value;
};
const PswDefault kPswDefaults[] = {
    {kPswShowing, 1},   {kPswSoundMessage, 0},         {kPswStatusSense, 2}, {kPswAlwaysOnTop, 0},
    {kPswStartedBy, 1}, {kPswIsQuitDuringPrinting, 0}, {kPswTimeNotify, 0},
};

// "\OPTION" values of a client context with their defaults.
struct OptionField {
    LPCSTR name;
    DWORD PswPrinterContext::*field;
    DWORD defaultValue;
    BOOL zeroOrOne;  // any value but 0 counts as 1
};
const OptionField kOptionFields[] = {
    {kOptPollingMode, &PswPrinterContext::dwPollingMode, 1, TRUE},
    {kOptTcpip, &PswPrinterContext::dwTcpip, 1, TRUE},
    {kOptPollingInterval1, &PswPrinterContext::dwPollingInterval1, 3000, FALSE},
    {kOptPollingInterval2, &PswPrinterContext::dwPollingInterval2, 30000, FALSE},
    {kOptMessageInterval, &PswPrinterContext::dwMessageInterval, 30000, FALSE},
    {kOptOpeningRetry, &PswPrinterContext::dwOpeningRetry, 2, FALSE},
    {kOptRunningRetry, &PswPrinterContext::dwRunningRetry, 10, FALSE},
    {kOptRetryInterval, &PswPrinterContext::dwRetryInterval, 500, FALSE},
};

const DWORD kKeyPathSize = 1024;

// Four bytes of a value, and its type when asked for.
BOOL ReadDwordValue(HKEY root, LPCSTR path, LPCSTR value, DWORD* out, DWORD* type = NULL) {
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return FALSE;
    DWORD data = 0, cb = sizeof data;
    LONG rc = RegQueryValueExA(key, value, NULL, type, reinterpret_cast<LPBYTE>(&data), &cb);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || cb != sizeof data) return FALSE;
    *out = data;
    return TRUE;
}

// Opens a key for setting values, creating it (empty class) when it cannot be opened.
BOOL OpenOrCreateForWrite(HKEY root, LPCSTR path, HKEY* key) {
    if (RegOpenKeyExA(root, path, 0, KEY_SET_VALUE, key) == ERROR_SUCCESS) return TRUE;
    char emptyClass[1] = "";
    return RegCreateKeyExA(root, path, 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL, key,
                           NULL) == ERROR_SUCCESS;
}

BOOL SetValue(HKEY root, LPCSTR path, LPCSTR value, DWORD type, const void* data, DWORD cb) {
    HKEY key;
    if (!OpenOrCreateForWrite(root, path, &key)) return FALSE;
    LONG rc = RegSetValueExA(key, value, 0, type, static_cast<const BYTE*>(data), cb);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace

BOOL PrinterKeyName(LPCSTR printer, LPSTR out, DWORD outSize) {
    if (!printer || !out || outSize == 0) return FALSE;
    DWORD n = 0;
    for (LPCSTR p = printer; *p; ++p) {
        if (n + 1 >= outSize) return FALSE;
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
            if (n + 2 >= outSize) return FALSE;
            out[n++] = *p++;
            out[n++] = *p;
            continue;
        }
        out[n++] = *p == '\\' ? ',' : *p;
    }
    out[n] = '\0';
    return TRUE;
}

BOOL PrinterSubKeyPath(LPCSTR printer, LPCSTR subKey, LPSTR out, DWORD outSize) {
    char keyName[kKeyPathSize];
    if (!PrinterKeyName(printer, keyName, sizeof keyName)) return FALSE;
    int n = std::snprintf(out, outSize, "%s%s%s", kFamilyKey, keyName, subKey ? subKey : "");
    return n > 0 && static_cast<DWORD>(n) < outSize;
}

BOOL ReadPswValue(HKEY root, LPCSTR printer, LPCSTR value, DWORD* place, DWORD defaultValue) {
    if (!printer || !*printer || !place) return FALSE;
    *place = defaultValue;
    char path[kKeyPathSize];
    if (!PrinterSubKeyPath(printer, kPswSubKey, path, sizeof path)) return FALSE;
    return ReadDwordValue(root, path, value, place);
}

BOOL WritePswValue(HKEY root, LPCSTR printer, LPCSTR value, DWORD data) {
    if (!printer || !*printer) return FALSE;
    char path[kKeyPathSize];
    if (!PrinterSubKeyPath(printer, kPswSubKey, path, sizeof path)) return FALSE;
    return SetValue(root, path, value, REG_DWORD, &data, sizeof data);
}

BOOL ReadDriverValue(HKEY root, LPCSTR printer, LPCSTR subKey, LPCSTR value, DWORD type,
                     LPVOID place, DWORD size) {
    char path[kKeyPathSize];
    if (!printer || !place || !PrinterSubKeyPath(printer, subKey, path, sizeof path)) return FALSE;
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return FALSE;
    DWORD cb = size;
    LONG rc = RegQueryValueExA(key, value, NULL, NULL, static_cast<LPBYTE>(place), &cb);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

BOOL WriteDriverValue(HKEY root, LPCSTR printer, LPCSTR subKey, LPCSTR value, DWORD type,
                      const void* data, DWORD size) {
    char path[kKeyPathSize];
    if (!printer || !PrinterSubKeyPath(printer, subKey, path, sizeof path)) return FALSE;
    HKEY key;
    char emptyClass[1] = "";
    if (RegCreateKeyExA(root, path, 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return FALSE;
    LONG rc = RegSetValueExA(key, value, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void ReadPrinterOptions(PswPrinterContext* context) {
    if (!context) return;
    char path[kKeyPathSize];
    BOOL havePath = PrinterSubKeyPath(context->pPrinterName, kOptionSubKey, path, sizeof path);
    for (const OptionField& f : kOptionFields) {
        DWORD value = f.defaultValue;
        if (havePath) ReadDwordValue(HKEY_LOCAL_MACHINE, path, f.name, &value);
        if (f.zeroOrOne) value = value != 0;
        context->*f.field = value;
    }
}

namespace {

DWORD ReadPollingModeOf(LPCSTR printer) {
    char path[kKeyPathSize];
    DWORD mode = 1;
    if (PrinterSubKeyPath(printer, kOptionSubKey, path, sizeof path))
        ReadDwordValue(HKEY_LOCAL_MACHINE, path, kOptPollingMode, &mode);
    return mode != 0;
}

}  // namespace

void ReadPushMode(SplPrinterRecord* record) {
    if (record) record->dwPushMode = ReadPollingModeOf(record->pPrinterName) == 0;
}

DWORD ReadShowingValue(LPCSTR printer) {
    DWORD showing = 1;
    ReadPswValue(HKEY_LOCAL_MACHINE, printer, kPswShowing, &showing, 1);
    return showing;
}

DWORD ReadStatusSense(PswPrinterContext* context) {
    DWORD sense = 1;
    if (context)
        ReadPswValue(HKEY_LOCAL_MACHINE, context->pPrinterName, kPswStatusSense, &sense, 1);
    return sense;
}

void CreatePrinterRegistryDefaults(SplPrinterRecord* record) {
    if (!record || !record->pPrinterName) return;
    CreateDriverResultDefaults(record->pPrinterName);
    for (const PswDefault& d : kPswDefaults) {
        DWORD current;
        if (!ReadPswValue(HKEY_LOCAL_MACHINE, record->pPrinterName, d.name, &current, d.value))
            WritePswValue(HKEY_LOCAL_MACHINE, record->pPrinterName, d.name, d.value);
    }
}

BOOL MakeGlobalObjectName(LPSTR out, LPCSTR name, DWORD outSize) {
    if (!out || !name) return FALSE;
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return FALSE;
    size_t length = std::strlen(name);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5) {
        if (length + 7 >= outSize) return FALSE;
        std::snprintf(out, outSize, "Global\\%s", name);
        return TRUE;
    }
    if (length >= outSize) return FALSE;
    std::memcpy(out, name, length + 1);
    return TRUE;
}

void MakeDeviceObjectName(LPSTR out, LPCSTR name, DWORD outSize) {
    if (!out || !outSize || MakeGlobalObjectName(out, name, outSize)) return;
    lstrcpynA(out, name ? name : "", static_cast<int>(outSize));
}

BOOL GetSharePath(LPCSTR share, LPSTR out) {
    if (!share || !out) return FALSE;
    std::memset(out, 0, kSharePathSize);
    char path[kKeyPathSize];
    int n = std::snprintf(path, sizeof path, "%s\\%s", kLanManSharesKey, share);
    if (n <= 0 || static_cast<DWORD>(n) >= sizeof path) return FALSE;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return FALSE;
    char value[kSharePathSize];
    DWORD cb = sizeof value;
    LONG rc = RegQueryValueExA(key, "Path", NULL, NULL, reinterpret_cast<LPBYTE>(value), &cb);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return FALSE;
    // A Path of the full 520 bytes without a zero keeps its last byte off, so the output
    // always ends in a zero.
    DWORD length = static_cast<DWORD>(strnlen(value, cb));
    if (length >= kSharePathSize) length = kSharePathSize - 1;
    std::memcpy(out, value, length);
    return TRUE;
}

BOOL WriteRequestResult(LPCSTR valueName, DWORD result) {
    // The published hidden window handle lives beside the result values; a share of that
    // name must not overwrite it.
    if (!valueName || lstrcmpiA(valueName, kHiddenWindowValue) == 0) return FALSE;
    // A value that holds the result already is left as it is: every status poll answers 0,
    // and a write, even of the same bytes, makes every process of the computer read the
    // registry anew instead of from what it read before.
    DWORD held = 0, type = REG_NONE;
    if (ReadDwordValue(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, valueName, &held, &type) &&
        type == REG_DWORD && held == result)
        return TRUE;
    return WriteFamilyMonitorValue(valueName, REG_DWORD, &result, sizeof result);
}

BOOL WriteFamilyMonitorValue(LPCSTR name, DWORD type, const void* data, DWORD cb) {
    return SetValue(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, name, type, data, cb);
}

BOOL WriteTcpipOption(PswPrinterContext* context) {
    if (!context || !context->hChosenBinding) return FALSE;
    DWORD tcpip;
    if (context->hChosenBinding == context->hTcpipBinding) {
        tcpip = 1;
    } else if (context->hChosenBinding == context->hNetbiosBinding) {
        tcpip = 0;
    } else {
        return FALSE;  // the named pipe is never remembered
    }
    char path[kKeyPathSize];
    if (!PrinterSubKeyPath(context->pPrinterName, kOptionSubKey, path, sizeof path)) return FALSE;
    return SetValue(HKEY_LOCAL_MACHINE, path, kOptTcpip, REG_DWORD, &tcpip, sizeof tcpip);
}

HWND ReadHiddenWindowHandle(void) {
    return ReadPublishedHiddenWindow();
}
