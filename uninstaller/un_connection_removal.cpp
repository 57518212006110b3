// Removal of a printer connection ("\\SERVER\PRINTER"): the connection, the colour profiles
// only it used, its per-user keys and, on the NT kinds that delete it, its driver with the
// driver's language monitor; then the companion, registration and default-printer steps of
// every printer removal.
#include "uninst.h"
#include "un_drivers.h"
#include "un_remove.h"

#include <vector>

#include <winspool.h>

// One zero-filled listing of level 2 or 3 records; FALSE when the size query fails for
// another reason than the buffer or the block cannot be had.
static BOOL ListRecords(BOOL drivers, std::vector<BYTE>& block, DWORD& count) {
    DWORD need = 0;
    count = 0;
    BOOL sized = drivers ? EnumPrinterDriversA(nullptr, nullptr, 3, nullptr, 0, &need, &count)
                         : EnumPrintersA(PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &need, &count);
    if (!sized && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
    if (need == 0) return TRUE;
    try {
        block.assign(need, 0);
    } catch (...) {
        return FALSE;
    }
    BOOL listed = drivers ? EnumPrinterDriversA(nullptr, nullptr, 3, block.data(), need, &need, &count)
                          : EnumPrintersA(PRINTER_ENUM_CONNECTIONS, nullptr, 2, block.data(), need, &need, &count);
    if (!listed) count = 0;
    return TRUE;
}

BOOL DeleteDriverVersion3(LPCSTR driver) {
    CUninstallerApp* app = UninstApp();
    HMODULE spool = LoadLibraryA("WINSPOOL.DRV");
    if (!spool) return FALSE;
    // The first driver deletion of a run follows a fresh start of the spooler, which lets go
    // of the driver files it holds.
    if (app->m_restartSpoolerFirst) {
        NetStopService("SPOOLER");
        NetStartService("SPOOLER");
        app->m_restartSpoolerFirst = FALSE;
    }
    typedef BOOL(WINAPI * DeleteDriverExFn)(LPSTR, LPSTR, LPSTR, DWORD, DWORD);
    auto remove = reinterpret_cast<DeleteDriverExFn>(GetProcAddress(spool, "DeletePrinterDriverExA"));
    CString name = driver;
    BOOL removed = remove && remove(nullptr, nullptr, name.GetBuffer(name.GetLength()), 3, 3);
    name.ReleaseBuffer();
    FreeLibrary(spool);
    return removed;
}

// Deletes the connection's unshared driver on kinds 6 and 10; TRUE when its monitor went too.
static BOOL DeleteConnectionDriver(const DRIVER_INFO_3A* record, const CString& driver) {
    CString library;
    int monitorShared = GetUnsharedMonitorDll(record, library);
    if (!DeleteDriverVersion3(driver) || monitorShared) return FALSE;
    DeleteLanguageMonitor(library, record->pMonitorName, 0);
    return TRUE;
}

int Tool_DeleteNetworkPrinter(LPCSTR printer, LPCSTR, int force) {
    if (!force && GetPrinterFact(printer, 1, nullptr)) return kJobsPending;
    BOOL wasDefault = IsDefaultPrinter(printer);
    CString driver;
    {
        CWaitCursor wait;
        std::vector<BYTE> block;
        DWORD count = 0;
        if (!ListRecords(FALSE, block, count)) return kRemoveFailed;
        const auto* connections = reinterpret_cast<const PRINTER_INFO_2A*>(block.data());
        for (DWORD i = 0; i < count; ++i)
            if (connections[i].pPrinterName && lstrcmpiA(connections[i].pPrinterName, printer) == 0) {
                driver = connections[i].pDriverName ? connections[i].pDriverName : "";
                break;
            }
        CStringArray profiles;
        BOOL profilesRead = GetPrinterColorProfiles(printer, profiles);
        if (!DeletePrinterConnectionA(const_cast<LPSTR>(printer)))
            return GetLastError() == ERROR_ACCESS_DENIED ? kAccessDenied : kRemoveFailed;
        if (profilesRead) UninstallPrinterProfiles(printer, profiles);
    }

    // The connection is gone: whatever follows, the removal has succeeded.
    CString modelKey;
    ApplyModelKey(driver, modelKey);
    DeletePrinterKeysNT(printer);

    const int kind = GetOsKind();
    BOOL monitorRemoved = FALSE;
    std::vector<BYTE> drivers;
    DWORD driverCount = 0;
    const DRIVER_INFO_3A* record = nullptr;
    if (ListRecords(TRUE, drivers, driverCount) && !driver.IsEmpty()) {
        const auto* records = reinterpret_cast<const DRIVER_INFO_3A*>(drivers.data());
        for (DWORD i = 0; i < driverCount && !record; ++i)
            if (records[i].pName && lstrcmpiA(records[i].pName, driver) == 0) record = &records[i];
    }
    // A connection whose driver is not installed here has no driver or monitor to remove.
    if (record && (kind == 5 || kind == 6 || kind == 10) && !IsDriverUsedByOtherPrinter(driver, printer)) {
        if (kind != 5) monitorRemoved = DeleteConnectionDriver(record, driver);
        if (Tool_QBXModuleUninstallCheck(driver, 0) == 1) RunQbxUninstaller();
        if (MervModuleUninstallCheck() == 1) RunMervUninstaller();
    }
    if (monitorRemoved) {
        NetStopService("SPOOLER");
        NetStartService("SPOOLER");
    }
    if (!IsFamilyDriverInUse()) RemoveUninstallerRegistration();
    ResetRegistryKeyTemplates(modelKey);
    CString device;
    if (wasDefault && GetNextDefaultDevice(device)) SetDefaultPrinterState(device);
    return kRemoved;
}
