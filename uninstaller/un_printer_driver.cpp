// The printer-and-driver removal of UninstallLevel "1": the printer or connection, its keys and
// profiles and, with the driver's last printer, everything that came with the driver; and the
// flush of queued input that it and the Delete button use while they work.
#include <vector>

#include "uninst.h"
#include "un_drivers.h"

namespace {

constexpr UINT kTextDeletingKeys = 64, kTextDeletingDriver = 65;
constexpr UINT kMsgDriverLoaded = 2;

// The driver list of this computer at level 3, zero-filled; FALSE when the spooler cannot be
// asked or the block cannot be had.
BOOL ListInstalledDrivers(std::vector<BYTE>& block, DWORD& count) {
    DWORD need = 0;
    count = 0;
    if (!EnumPrinterDriversA(nullptr, nullptr, 3, nullptr, 0, &need, &count) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return FALSE;
    block.clear();
    if (need == 0) return TRUE;
    try {
        block.assign(need, 0);
    } catch (...) {
        return FALSE;
    }
    if (!EnumPrinterDriversA(nullptr, nullptr, 3, block.data(), need, &need, &count)) count = 0;
    return TRUE;
}

bool IsFaxDriverName(const CString& driver) {
    return driver.GetLength() >= 5 && driver.Right(5).CompareNoCase("(FAX)") == 0;
}

void Step(CCleanupProgressDlg* progress) {
    if (progress) progress->StepIt();
}

void Status(CCleanupProgressDlg* progress, const CString& text) {
    if (progress) progress->SetStatusText(text);
}

}  // namespace

int Tool_DeletePrinterAndDriver(CCleanupProgressDlg* dialog, LPCSTR printer, int force) {
    CUninstallerApp* app = UninstApp();
    // Interactive runs move the bar and its text; silent ones have no dialog shown.
    CCleanupProgressDlg* progress = g_progressDialogShown ? dialog : nullptr;
    CString deletingKeys, deletingDriver;
    deletingKeys.LoadString(kTextDeletingKeys);
    deletingDriver.LoadString(kTextDeletingDriver);
    if (!force && GetPrinterFact(printer, 1, nullptr)) return kJobsPending;
    Step(progress);
    BOOL wasDefault = IsDefaultPrinter(printer);

    BOOL connection = FALSE;
    CString driver;
    {
        std::vector<BYTE> block;
        DWORD count = 0;
        if (!ListPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, block, count)) return kRemoveFailed;
        const auto* list = reinterpret_cast<const PRINTER_INFO_2A*>(block.data());
        for (DWORD i = 0; i < count; ++i) {
            if (!list[i].pPrinterName || lstrcmpiA(list[i].pPrinterName, printer) != 0) continue;
            if (list[i].pPrinterName[0] == '\\' && list[i].pServerName && *list[i].pServerName) {
                connection = TRUE;
                driver = list[i].pDriverName ? list[i].pDriverName : "";
            }
            break;
        }
    }
    const int kind = GetOsKind();

    HANDLE handle = nullptr;
    CString share;
    DWORD attributes = 0;
    // A local printer's own record, or the installed drivers of which one is a connection's.
    std::vector<BYTE> block;
    const DRIVER_INFO_3A* record = nullptr;
    if (!connection) {
        PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterA(const_cast<LPSTR>(printer), &handle, &all))
            return GetLastError() == ERROR_ACCESS_DENIED ? kAccessDenied : kRemoveFailed;
        attributes = IsWin9xKind(kind) ? GetPrinterShareInfo9x(handle, share) : GetPrinterShareInfoNT(printer, share);
        if (attributes == static_cast<DWORD>(-1) || !ReadPrinterDriver3(handle, block)) {
            ClosePrinter(handle);
            return kRemoveFailed;
        }
        record = reinterpret_cast<const DRIVER_INFO_3A*>(block.data());
        driver = record->pName ? record->pName : "";
    } else {
        DWORD count = 0;
        if (!ListInstalledDrivers(block, count)) return kRemoveFailed;
        const auto* records = reinterpret_cast<const DRIVER_INFO_3A*>(block.data());
        for (DWORD i = 0; i < count && !record && !driver.IsEmpty(); ++i)
            if (records[i].pName && lstrcmpiA(records[i].pName, driver) == 0) record = &records[i];
    }
    Step(progress);

    // A connection whose driver is not installed here has no driver files to check or remove:
    // the connection still goes with its keys and profiles. Its keys count as those of a
    // current driver.
    CString version = app->m_settings.oldVersion;
    if (record) {
        if (Tool_CheckLoadDriver(record->pDependentFiles, printer, driver, 0, 0) == 1) {
            if (handle) ClosePrinter(handle);
            if (progress) progress->ShowWindow(SW_HIDE);
            app->m_messages.ShowMessage(kMsgDriverLoaded, nullptr);
            return kDriverInUse;
        }
        if (!record->pDriverPath || !GetProductVersion(record->pDriverPath, version)) {
            if (handle) ClosePrinter(handle);
            return kRemoveFailed;
        }
    }
    BOOL shareDeleted = FALSE;
    if (!EndPrinterShare(share, attributes, kind, &shareDeleted)) {
        ClosePrinter(handle);
        return kRemoveFailed;
    }
    BYTE identifier[5] = {};
    BOOL identified = GetPrinterId(printer, identifier);
    ProfileList profiles;
    BOOL profilesRead = GetPrinterColorProfiles(printer, profiles);

    if (connection) {
        if (!DeletePrinterConnectionA(const_cast<LPSTR>(printer)))
            return GetLastError() == ERROR_ACCESS_DENIED ? kAccessDenied : kRemoveFailed;
    } else {
        if (profilesRead) {
            if (kind == 6) DisassociatePrinterProfiles(printer, profiles);
            else if (kind == 10) WcsDisassociatePrinterProfiles(printer, profiles);
        }
        if (!DeletePrinter(handle)) {
            // The printer stays: it keeps the share it had.
            if (shareDeleted) ShareAgain(handle, share);
            ClosePrinter(handle);
            return kRemoveFailed;
        }
        ClosePrinter(handle);
        handle = nullptr;
    }

    // The printer is gone: whatever follows, the removal has succeeded.
    if ((kind == 6 || kind == 10) && profilesRead) UninstallPrinterProfiles(printer, profiles);
    if (IsWin9xKind(kind)) {
        Sleep(500);
        PumpWaitingMessages();
    }
    if (progress) {
        Status(progress, deletingKeys);
        Step(progress);
        FlushInputMessages();
    }

    CString modelKey;
    ApplyModelKey(driver, modelKey);
    if (connection) {
        // A connection's per-user keys lie under the server's name on every kind, where the
        // connection removal finds them too; the local printer keys of Windows 9x are not its.
        DeletePrinterKeysNT(printer);
        if (IsWin9xKind(kind) && !IsFaxDriverName(driver) && CompareVersions(version, app->m_settings.oldVersion) < 0)
            DeletePrinterNumberEntry(driver);
    } else if (IsWin9xKind(kind)) {
        // An old driver keeps the printers' keys; only its printer-number entry goes, even
        // while another printer still uses the driver.
        BOOL oldDriver = FALSE;
        DeletePrinterKeys9x(printer, driver, version, identified ? identifier : nullptr, oldDriver);
        if (oldDriver) DeletePrinterNumberEntry(driver);
    } else {
        DeletePrinterKeysNT(printer);
    }

    if (!driver.IsEmpty() && !IsDriverUsedByOtherPrinter(driver, printer)) {
        if (progress) {
            Status(progress, deletingDriver);
            Step(progress);
        }
        if (record) DeleteHelpIndexFiles(record);
        CleanupInfFiles();
        RemoveLauncher();
        if (kind == 3) DeletePrinterDeviceKeys9x("Enum");
        if (progress) {
            progress->SetPos(55);
            Step(progress);
        }
        if (record) DeleteDriverAllVersions(dialog, record);
        if (progress) {
            progress->SetPos(70);
            Status(progress, deletingDriver);
        }
        if (Tool_QBXModuleUninstallCheck(driver, 0) == 1) RunQbxUninstaller();
        if (MervModuleUninstallCheck() == 1) RunMervUninstaller();
    }
    record = nullptr;
    block.clear();

    if (app->m_delRestoreFile) RemoveInstRestoreFolder();
    if (!IsFamilyDriverInUse()) RemoveUninstallerRegistration();
    CString device;
    if (wasDefault && GetNextDefaultDevice(device)) SetDefaultPrinterState(device);
    ResetRegistryKeyTemplates(modelKey);
    return kRemoved;
}

LRESULT FlushInputMessages() {
    // Keys and left clicks queued while the program works would press the dialog's buttons:
    // they are dropped unhandled; then the rest of the queue is handled.
    MSG msg;
    for (int n = 0; n < 1002 && PeekMessageA(&msg, nullptr, 0x100, 0x109, PM_REMOVE); ++n) {
    }
    for (int n = 0; n < 1002 && PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, PM_REMOVE); ++n) {
    }
    LRESULT result = 0;
    for (int n = 0; n < 1002 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        TranslateMessage(&msg);
        result = DispatchMessageA(&msg);
    }
    return result;
}

void PumpWaitingMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
