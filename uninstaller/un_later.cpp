// Steps of the printer removal that arrive with the driver, language monitor and colour
// profile removal. Until then each answers so that the removal leaves what it covers in place:
// no profile list, the monitor kept, no driver file removed.
#include "uninst.h"

// Driver file sets.
int DeleteDependentFiles9x(LPCSTR) {
    return 1;
}

// Language monitor.
int GetUnsharedMonitorDll(const DRIVER_INFO_3A*, CString& library) {
    library.Empty();
    return 1;
}
int CheckMonitorW2K(LPCSTR, CString& monitor, int) {
    monitor.Empty();
    return 1;
}
int DeleteLanguageMonitor(LPCSTR, LPCSTR, int) {
    return 0;
}
int DeleteMonitorW2K(LPCSTR, int) {
    return 0;
}

// Colour profiles.
int GetPrinterColorProfiles(LPCSTR, CStringArray& profiles) {
    profiles.RemoveAll();
    return 0;
}
int DisassociatePrinterProfiles(LPCSTR, const CStringArray&) {
    return 1;
}
int WcsDisassociatePrinterProfiles(LPCSTR, const CStringArray&) {
    return 1;
}
int UninstallPrinterProfiles(LPCSTR, const CStringArray&) {
    return 1;
}
