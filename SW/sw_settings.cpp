// The status window's per-printer settings: DWORD values under the printer's "\PSW" key (on
// Windows 6 and later "StatusSense" and "TimeNotify" are read from "\EMON"), and the saved
// visibility and state of the window.
#include <cstdio>
#include <cstring>

#include "job_request_codes.h"
#include "status_manager_names.h"
#include "sw.h"

void PswKeyName(LPCSTR printerName, LPCSTR subKey, LPSTR out, size_t size) {
    if (!out || size == 0) return;
    CopyText(out, size, "Software\\Kavro\\ZQR4W\\");
    // The printer's name as a key name: every "\" becomes ",".
    size_t at = AppendWithBackslashAs(out, size, std::strlen(out), printerName, ',');
    size_t rest = std::strlen(subKey ? subKey : "");
    if (at + rest < size) std::memcpy(out + at, subKey, rest + 1);
}

// Values that newer Windows keeps beside the extension monitor's.
static BOOL ReadsFromEmon(LPCSTR valueName) {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version) || version.dwMajorVersion < 6) return FALSE;
    return lstrcmpiA(valueName, kPswStatusSense) == 0 || lstrcmpiA(valueName, kPswTimeNotify) == 0;
}

BOOL ReadPswDword(HKEY root, LPCSTR printerName, LPCSTR valueName, DWORD* value, DWORD fallback) {
    if (!printerName || !printerName[0] || !valueName || !value) return FALSE;
    char key[kPrinterNameMax + 64];
    PswKeyName(printerName, ReadsFromEmon(valueName) ? kEmonSubKey : kPswSubKey, key, sizeof key);
    HKEY h = NULL;
    DWORD data = 0, type = 0, size = sizeof data;
    BOOL ok = RegOpenKeyExA(root, key, 0, KEY_READ, &h) == ERROR_SUCCESS &&
              RegQueryValueExA(h, valueName, NULL, &type, reinterpret_cast<BYTE*>(&data), &size) ==
                  ERROR_SUCCESS &&
              type == REG_DWORD && size == sizeof data;
    if (h) RegCloseKey(h);
    // A value of another type or size counts as missing.
    *value = ok ? data : fallback;
    return ok;
}

BOOL WritePswDword(HKEY root, LPCSTR printerName, LPCSTR valueName, DWORD value) {
    if (!printerName || !printerName[0] || !valueName) return FALSE;
    char key[kPrinterNameMax + 64];
    PswKeyName(printerName, kPswSubKey, key, sizeof key);
    HKEY h = NULL;
    if (RegCreateKeyExA(root, key, 0, NULL, 0, KEY_WRITE, NULL, &h, NULL) != ERROR_SUCCESS)
        return FALSE;
    BOOL ok = RegSetValueExA(h, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

void SaveWindowVisibility(HWND window) {
    DWORD visible = window && IsWindowVisible(window) ? 1 : 0;
    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "LastWindowVisiblity", visible);
    if (g_sw.hStatusManager && g_sw.psm.JobRequest && g_sw.context)
        g_sw.psm.JobRequest(g_sw.context, JOB_REQUEST_VISIBILITY, visible);
}

void SaveWindowState(HWND window) {
    WritePswDword(HKEY_LOCAL_MACHINE, g_sw.printerName, "LastWindowState",
                  window && IsIconic(window) ? 1 : 0);
}
