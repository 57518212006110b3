// Which callers the server serves. The interface carries no credentials, so the server
// decides on what it knows itself:
//   - who calls: the computer that the RPC run time names for the call's connection (never
//     the name that the caller passes); a connection from an address that belongs to no
//     machine of this computer's network has no name and is refused;
//   - what the call names: a share of this computer, in the LanMan share keys, that is a
//     printer share ("Type" 1 when present) without a password (the caller could not have
//     given it), whose "Path" names a printer of the family (its driver's monitor is the
//     family's language monitor);
//   - for a status poll: the computer to receive the status is the caller itself, so no
//     caller can have status sent to a third computer's mailslot.
#include "rpa_internal.h"
#include "sm_logic.h"

#include <cstdio>
#include <cstring>

namespace {

const DWORD kPathSize = 512;
const DWORD kPrinterShareType = 1;  // STYPE_PRINTQ

// Reads a text value into out (outSize bytes), always terminated; FALSE when it is missing,
// empty or longer than out.
BOOL ReadText(HKEY key, LPCSTR value, LPSTR out, DWORD outSize) {
    DWORD cb = outSize;
    std::memset(out, 0, outSize);
    if (RegQueryValueExA(key, value, NULL, NULL, reinterpret_cast<LPBYTE>(out), &cb) !=
        ERROR_SUCCESS)
        return FALSE;
    if (cb == outSize && out[outSize - 1] != '\0') return FALSE;
    return out[0] != '\0';
}

// TRUE when the share holds one of the share-level passwords (a value with bytes in it).
BOOL HasSharePassword(HKEY share) {
    for (LPCSTR value : {"Parm1enc", "Parm2enc"}) {
        DWORD cb = 0;
        if (RegQueryValueExA(share, value, NULL, NULL, NULL, &cb) == ERROR_SUCCESS && cb > 0)
            return TRUE;
    }
    return FALSE;
}

BOOL IsPrinterShareType(HKEY share) {
    DWORD type = 0, cb = sizeof type;
    LONG rc = RegQueryValueExA(share, "Type", NULL, NULL, reinterpret_cast<LPBYTE>(&type), &cb);
    if (rc == ERROR_FILE_NOT_FOUND) return TRUE;
    return rc == ERROR_SUCCESS && cb == sizeof type && type == kPrinterShareType;
}

BOOL IsFamilyPrinterName(LPCSTR printer) {
    char keyName[kRpaPrinterNameSize + 2];
    char path[kPathSize];
    if (!PrinterKeyName(printer, keyName, sizeof keyName)) return FALSE;
    int n = std::snprintf(path, sizeof path, "%s\\%s", kSpoolerPrintersKey, keyName);
    if (n <= 0 || static_cast<DWORD>(n) >= sizeof path) return FALSE;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    char driver[kRpaPrinterNameSize];
    BOOL read = ReadText(key, "Printer Driver", driver, sizeof driver);
    RegCloseKey(key);
    if (!read) return FALSE;
    n = std::snprintf(path, sizeof path, "%s%s", kSpoolerDriversKey, driver);
    if (n <= 0 || static_cast<DWORD>(n) >= sizeof path) return FALSE;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    char monitor[kRpaPrinterNameSize];
    read = ReadText(key, "Monitor", monitor, sizeof monitor);
    RegCloseKey(key);
    return read && std::strcmp(monitor, kFamilyMonitorName) == 0;
}

}  // namespace

const char* RpaAdmissionText(RpaAdmission admission) {
    switch (admission) {
        case RPA_ADMITTED:
            return "admitted";
        case RPA_REFUSED_CALLER:
            return "caller not a machine of this network";
        case RPA_REFUSED_NAME:
            return "not a share name";
        case RPA_REFUSED_NO_SHARE:
            return "no such share";
        case RPA_REFUSED_NOT_PRINTER:
            return "not a printer share";
        case RPA_REFUSED_NOT_FAMILY:
            return "not a family printer";
        case RPA_REFUSED_PASSWORD:
            return "share with a password";
        case RPA_REFUSED_COMPUTER:
            return "poll for another computer";
    }
    return "unknown";
}

RpaAdmission AdmitSharedPrinterCall(LPCSTR caller, LPCSTR share, LPCSTR pollComputer,
                                    LPSTR printer) {
    if (!IsAcceptableComputerName(caller)) return RPA_REFUSED_CALLER;
    if (!IsAcceptableShareName(share)) return RPA_REFUSED_NAME;
    if (pollComputer && lstrcmpiA(pollComputer, caller) != 0) return RPA_REFUSED_COMPUTER;

    char path[kPathSize];
    int n = std::snprintf(path, sizeof path, "%s\\%s", kLanManSharesKey, share);
    if (n <= 0 || static_cast<DWORD>(n) >= sizeof path) return RPA_REFUSED_NAME;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return RPA_REFUSED_NO_SHARE;
    char sharedPrinter[kRpaPrinterNameSize];
    RpaAdmission admission = RPA_ADMITTED;
    if (!IsPrinterShareType(key) || !ReadText(key, "Path", sharedPrinter, sizeof sharedPrinter))
        admission = RPA_REFUSED_NOT_PRINTER;
    else if (HasSharePassword(key))
        admission = RPA_REFUSED_PASSWORD;
    RegCloseKey(key);
    if (admission != RPA_ADMITTED) return admission;
    if (!IsFamilyPrinterName(sharedPrinter)) return RPA_REFUSED_NOT_FAMILY;
    if (printer) std::memcpy(printer, sharedPrinter, kRpaPrinterNameSize);
    return RPA_ADMITTED;
}

BOOL InquireCallerComputer(handle_t binding, LPSTR out, DWORD outSize) {
    if (!out || outSize == 0) return FALSE;
    out[0] = '\0';
    RPC_AUTHZ_HANDLE privs = NULL;
    if (RpcBindingInqAuthClientA(binding, &privs, NULL, NULL, NULL, NULL) != RPC_S_OK || !privs)
        return FALSE;
    LPCSTR name = static_cast<LPCSTR>(privs);
    size_t length = std::strlen(name);
    if (length == 0 || length >= outSize) return FALSE;
    std::memcpy(out, name, length + 1);
    return TRUE;
}
