// The language monitor of a removed driver: it goes with the driver unless another installed
// driver still names it or uses its library. A library the spooler still holds goes at the next
// start of Windows.
#include "uninst.h"

namespace {

constexpr LPCSTR kMonitorsKey = "System\\CurrentControlSet\\Control\\Print\\Monitors\\";

// The maker's known language monitors {monitor, library on Windows 9x, library on NT}; an
// empty library: none on that platform. This family's monitor is one library everywhere.
struct LanguageMonitorRow {
    LPCSTR monitor;
    LPCSTR library9x;
    LPCSTR libraryNT;
};
const LanguageMonitorRow LanguageMonitorTable[] = {
    {"ZQR4W Monitor", "ZQR4WLMA.DLL", "ZQR4WLMA.DLL"},
    {"ZQR4V Monitor", "ZQR4VLMA.DLL", "ZQR4VLMK.DLL"},
    {"ZQR3W Monitor", "ZQR3WLMA.DLL", "ZQR3WLMK.DLL"},
    {"ZQR3C Monitor", "ZQR3CLMA.DLL", ""},
    {"ZOLT Language Monitor", "ZOLTLM9.DLL", "ZOLTLMN.DLL"},
    {"Kavro Fax Monitor", "", "KVFAXLM.DLL"},
    {"", "", ""},
};

const LanguageMonitorRow* FindMonitorRow(LPCSTR monitor) {
    for (const LanguageMonitorRow* row = LanguageMonitorTable; row->monitor[0]; ++row)
        if (lstrcmpiA(row->monitor, monitor) == 0) return row;
    return nullptr;
}

const DRIVER_INFO_3A* Drivers(const DriverListing& list) {
    return reinterpret_cast<const DRIVER_INFO_3A*>(list.block.data());
}

// A library the spooler still holds cannot be opened without sharing; it is listed for deletion
// at the next start of Windows: on Windows 9x in WININIT.INI, on NT through the pending moves
// the system reads at boot (NT never reads WININIT.INI).
void MarkLibraryInUse(LPCSTR path, bool mark) {
    HANDLE probe = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || !mark) return;
    if (IsWin9xKind(GetOsKind())) {
        char shortPath[MAX_PATH] = {};
        if (!GetShortPathNameA(path, shortPath, MAX_PATH)) lstrcpynA(shortPath, path, MAX_PATH);
        AddWininitRename("NUL", shortPath);
    } else {
        MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
}

void RestartSpoolerOnLaterNT() {
    if (GetOsKind() != 10) return;
    NetStopService("SPOOLER");
    NetStartService("SPOOLER");
}

}  // namespace

int GetMonitorDllName(CString& out, LPCSTR monitor) {
    out.Empty();
    if (!monitor || !*monitor) return 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CString(kMonitorsKey) + monitor, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    char library[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    DWORD type = 0;
    LONG read = RegQueryValueExA(key, "Driver", nullptr, &type, reinterpret_cast<BYTE*>(library), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return 0;
    out = library;
    return 1;
}

int GetUnsharedMonitorDll(const DRIVER_INFO_3A* record, CString& out) {
    LPCSTR monitor = record && record->pMonitorName ? record->pMonitorName : "";
    GetMonitorDllName(out, monitor);
    DriverListing list = ListDrivers(nullptr, 3);
    // Without a list nothing shows the monitor unused: it stays.
    if (!list.listed) {
        out.Empty();
        return 1;
    }
    for (DWORD i = 0; i < list.count; ++i) {
        const DRIVER_INFO_3A& d = Drivers(list)[i];
        if (!d.pName || (record && record->pName && lstrcmpiA(d.pName, record->pName) == 0)) continue;
        if (!d.pMonitorName || !*d.pMonitorName) continue;
        if (*monitor && lstrcmpiA(d.pMonitorName, monitor) == 0) {
            out.Empty();
            return 1;
        }
        CString library;
        if (!out.IsEmpty() && GetMonitorDllName(library, d.pMonitorName) && library.CompareNoCase(out) == 0)
            out.Empty();
    }
    return 0;
}

int CheckMonitorW2K(LPCSTR driver, CString& out, int) {
    out.Empty();
    DriverListing list = ListDrivers(nullptr, 3);
    if (!list.listed) return 1;
    for (DWORD i = 0; i < list.count && out.IsEmpty(); ++i) {
        const DRIVER_INFO_3A& d = Drivers(list)[i];
        if (d.pName && driver && lstrcmpiA(d.pName, driver) == 0) {
            out = d.pMonitorName ? d.pMonitorName : "";
            break;
        }
    }
    if (out.IsEmpty()) return 1;
    for (DWORD i = 0; i < list.count; ++i) {
        const DRIVER_INFO_3A& d = Drivers(list)[i];
        if (d.pName && lstrcmpiA(d.pName, driver) != 0 && d.pMonitorName && out.CompareNoCase(d.pMonitorName) == 0)
            return 1;
    }
    return 0;
}

int DeleteLanguageMonitor(LPCSTR library, LPCSTR monitor, int) {
    if (!monitor || !*monitor) return 0;
    RestartSpoolerOnLaterNT();
    if (!DeleteMonitorA(nullptr, nullptr, const_cast<LPSTR>(monitor))) return 0;
    if (!library || !*library) return 0;
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    CString path = JoinPath(system, library);
    MarkLibraryInUse(path, true);
    return DeleteFileA(path) ? 1 : 0;
}

int DeleteMonitorW2K(LPCSTR monitor, int) {
    if (!monitor || !*monitor) return 0;
    const LanguageMonitorRow* row = FindMonitorRow(monitor);
    if (!row) return 0;
    const int kind = GetOsKind();
    const bool win9x = IsWin9xKind(kind);
    LPCSTR library = win9x ? row->library9x : row->libraryNT;
    RestartSpoolerOnLaterNT();
    DeleteMonitorA(nullptr, nullptr, const_cast<LPSTR>(monitor));
    if (!*library) return 0;
    char driverDirectory[MAX_PATH] = {};
    GetDefaultDriverDirectory(driverDirectory);
    char directory[MAX_PATH] = {};
    if (win9x)
        lstrcpynA(directory, driverDirectory, MAX_PATH);
    else
        GetSystemDirectoryA(directory, MAX_PATH);
    CString path = JoinPath(directory, library);
    // The NT kinds mark an in-use library too: a library left in place would keep the removed
    // monitor's code on the machine for good.
    MarkLibraryInUse(path, true);
    int result = DeleteFileA(path) ? 1 : 0;
    if (!win9x) {
        CString inDriverFolder = JoinPath(driverDirectory, library);
        MarkLibraryInUse(inDriverFolder, true);
        result = DeleteFileA(inDriverFolder) ? 1 : 0;
    }
    return result;
}
