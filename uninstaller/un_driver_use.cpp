// Whether a driver is still used: by another printer, or by any printer of the family. A
// listing that fails answers "in use", so a spooler that cannot be asked never loses a driver
// or the family's shared components while printers remain.
#include "uninst.h"

int ListPrinters(DWORD flags, std::vector<BYTE>& buffer, DWORD& count) {
    count = 0;
    DWORD need = 0;
    if (EnumPrintersA(flags, nullptr, 2, nullptr, 0, &need, &count)) {
        buffer.clear();
        count = 0;
        return 1;  // no printer at all
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
    // The list may grow between the two calls.
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.assign(need, 0);
        if (EnumPrintersA(flags, nullptr, 2, buffer.data(), need, &need, &count)) return 1;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    }
    count = 0;
    return 0;
}

int IsDriverUsedByOtherPrinter(LPCSTR driver, LPCSTR printer) {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!ListPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, buffer, count)) return 1;
    auto* list = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        if (!list[i].pDriverName || lstrcmpiA(list[i].pDriverName, driver) != 0) continue;
        if (!printer || !list[i].pPrinterName || lstrcmpiA(list[i].pPrinterName, printer) != 0) return 1;
    }
    return 0;
}

int IsFamilyDriverInUse() {
    const UninstallSettings& s = UninstApp()->m_settings;
    CString joined = s.driverList + "\t" + s.oldDriverList;
    CStringArray names;
    for (int at = 0; at <= joined.GetLength();) {
        int tab = joined.Find('\t', at);
        CString name = tab < 0 ? joined.Mid(at) : joined.Mid(at, tab - at);
        if (!name.IsEmpty()) names.Add(name);
        if (tab < 0) break;
        at = tab + 1;
    }
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!ListPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, buffer, count)) return 1;
    auto* list = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        for (INT_PTR n = 0; n < names.GetSize(); ++n)
            if (list[i].pDriverName && names[n].CompareNoCase(list[i].pDriverName) == 0) return 1;
    return 0;
}
