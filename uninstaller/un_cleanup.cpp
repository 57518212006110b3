// The Cleanup button. Its driver-in-use check is here; the removal itself comes later, and
// until then the click changes nothing and gives the buttons back.
#include <winspool.h>

#include <vector>

#include "un_remove.h"
#include "uninst.h"

int CheckPrinterDriverInUse(LPCSTR printer) {
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    if (!printer || !OpenPrinterA(const_cast<LPSTR>(printer), &handle, &all)) return 1;
    // The printer is closed on every path, the one that finds the files loaded too.
    std::vector<BYTE> record;
    int read = ReadPrinterDriver3(handle, record);
    ClosePrinter(handle);
    if (!read) return 1;
    const auto* driver = reinterpret_cast<const DRIVER_INFO_3A*>(record.data());
    if (Tool_CheckLoadDriver(driver->pDependentFiles, printer, driver->pName ? driver->pName : "", 0, 0) != 1)
        return 0;
    CUninstallerApp* app = UninstApp();
    app->m_messages.ShowMessage(2, app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr);
    return 2;
}

int OnCleanupPrinters(CPrinterListDlg* dialog) {
    if (dialog) dialog->SetButtonsBusy(TRUE, TRUE);
    return 1;
}
