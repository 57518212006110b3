// PortKind: a port that a compliant port monitor lists is kind 3; otherwise its name decides.
#include <stdlib.h>
#include <string.h>

#include "pm_internal.h"

// Decides a port's kind in two stages. PmClassifyPort first searches the registry for a monitor
// that both lists the port and carries a compliance value; failing that, the prefix tests of
// kNameKinds run in table order and the first match wins. Nothing is cached, so each
// classification reads the registry again.
static const char kMonitorsKey[] = "System\\CurrentControlSet\\control\\Print\\Monitors";

// Only s is upper-cased, so prefix must be given in capitals. A shorter s ends the loop at its
// terminator, which differs from the prefix character.
static BOOL StartsWithNoCase(LPCSTR s, LPCSTR prefix) {
    for (; *prefix; ++s, ++prefix) {
        char a = *s, b = *prefix;
        if (a >= 'a' && a <= 'z') a = (char)(a - 'a' + 'A');
        if (a != b) return FALSE;
    }
    return TRUE;
}

static BOOL IsLptUsb(LPCSTR p) {
    return StartsWithNoCase(p, "LPT_USB") || StartsWithNoCase(p, "LPT-USB");
}

static BOOL IsUsbPrn(LPCSTR p) {
    return StartsWithNoCase(p, "USBPRN");
}

static BOOL IsTs(LPCSTR p) {
    return StartsWithNoCase(p, "TS");
}

// "USB" and exactly three characters reading as a nonzero number, in the name cut at ",".
static BOOL IsUsbNumber(LPCSTR p) {
    if (!StartsWithNoCase(p, "USB")) return FALSE;
    CHAR number[4] = {};
    DWORD n = 0;
    // All characters up to the comma are counted but three at most are stored, leaving number[3]
    // as terminator. "USB001" gives n = 3 and 1, a match; "USB0010" gives n = 4 and "USB000" gives
    // 0, both refused. "USBPRN" reads as 0 and falls through to IsUsbPrn.
    for (LPCSTR q = p + 3; *q && *q != ','; ++q)
        if (++n <= 3) number[n - 1] = *q;
    return n == 3 && atoi(number) != 0;
}

// The name tests in their order.
static const struct {
    DWORD dwKind;
    BOOL (*pfnTest)(LPCSTR);
} kNameKinds[] = {
    {PM_KIND_LPT_USB, IsLptUsb},
    {PM_KIND_USB, IsUsbNumber},
    {PM_KIND_USBPRN, IsUsbPrn},
    {PM_KIND_TS, IsTs},
};

DWORD PmPortKindOfName(LPCSTR pPortName) {
    for (const auto& row : kNameKinds)
        if (row.pfnTest(pPortName)) return row.dwKind;
    return PM_KIND_OTHER;
}

static BOOL ReadDword(HKEY hKey, LPCSTR pName, LPDWORD pValue) {
    DWORD type = 0, cb = sizeof(DWORD);
    return RegQueryValueExA(hKey, pName, NULL, &type, (LPBYTE)pValue, &cb) == ERROR_SUCCESS &&
           type == REG_DWORD && cb == sizeof(DWORD);
}

// The port must be a subkey of the monitor's key. Then bit 2 of ZOLTCompliant2 is enough (3
// passes, 1 does not), or ZOLTCompliant equal to exactly 21.
static BOOL MonitorListsPort(HKEY hMonitors, LPCSTR pMonitor, LPCSTR pPortName) {
    HKEY hMonitor;
    if (RegOpenKeyExA(hMonitors, pMonitor, 0, KEY_READ, &hMonitor) != ERROR_SUCCESS) return FALSE;
    HKEY hPort;
    BOOL listed = RegOpenKeyExA(hMonitor, pPortName, 0, KEY_READ, &hPort) == ERROR_SUCCESS;
    if (listed) RegCloseKey(hPort);
    DWORD value = 0;
    BOOL compliant = listed && ((ReadDword(hMonitor, "ZOLTCompliant2", &value) && (value & 2)) ||
                                (ReadDword(hMonitor, "ZOLTCompliant", &value) && value == 21));
    RegCloseKey(hMonitor);
    return compliant;
}

// An empty name is refused because opening an empty subkey yields the monitor's own key, which
// would make the port look listed.
BOOL PmIsCompliantPort(LPCSTR pPortName) {
    // A name with a backslash would reach below the port's own key.
    if (!*pPortName || strchr(pPortName, '\\')) return FALSE;
    HKEY hMonitors;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMonitorsKey, 0, KEY_READ, &hMonitors) != ERROR_SUCCESS)
        return FALSE;
    BOOL found = FALSE;
    CHAR name[MAX_PATH];
    for (DWORD i = 0; !found; ++i) {
        // Reset on each pass, since the call overwrites it with the length of the name it
        // returned.
        DWORD cch = sizeof(name);
        if (RegEnumKeyExA(hMonitors, i, name, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        found = MonitorListsPort(hMonitors, name, pPortName);
    }
    RegCloseKey(hMonitors);
    return found;
}

DWORD PmClassifyPort(LPCSTR pPortName) {
    if (PmIsCompliantPort(pPortName)) return PM_KIND_COMPLIANT;
    return PmPortKindOfName(pPortName);
}
