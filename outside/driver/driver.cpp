// ZQR4WDRV.DRV: the printer driver "Kavro QLM4820" as the spooler and the programs see it.
// DocumentPropertiesA reaches DrvDocumentProperties here: the driver's device mode with the
// printer's defaults, merged with the caller's, and written back on DM_UPDATE.
#include <cstring>
#include <vector>

#include "devmode.h"
#include "windows.h"

using namespace zqr4w::driver;

namespace {

char PrinterVariant(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverA(printer, nullptr, 2, nullptr, 0, &needed);
    if (!needed) return 0;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterDriverA(printer, nullptr, 2, buffer.data(), needed, &needed)) return 0;
    return VariantLetter(reinterpret_cast<DRIVER_INFO_2A*>(buffer.data())->pDataFile);
}

// The printer's default device mode when it holds one of ours, else the variant's defaults.
std::vector<uint8_t> PrinterDefaults(HANDLE printer, std::vector<BYTE>* info) {
    DWORD needed = 0;
    GetPrinterA(printer, 2, nullptr, 0, &needed);
    if (needed) {
        info->resize(needed);
        if (GetPrinterA(printer, 2, info->data(), needed, &needed)) {
            auto* dm = reinterpret_cast<PRINTER_INFO_2A*>(info->data())->pDevMode;
            if (IsOwnDevMode(dm)) {
                auto* p = reinterpret_cast<const uint8_t*>(dm);
                return std::vector<uint8_t>(p, p + kDevModeSize);
            }
        } else {
            info->clear();
        }
    }
    return DefaultDevMode(PrinterVariant(printer));
}

}  // namespace

WINSIM_API LONG WINAPI DrvDocumentProperties(HWND, HANDLE printer, LPSTR, PDEVMODEA out,
                                             PDEVMODEA in, DWORD mode) {
    if (mode == 0) return static_cast<LONG>(kDevModeSize);
    if (!printer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    std::vector<BYTE> info;
    auto current = PrinterDefaults(printer, &info);
    auto* dm = reinterpret_cast<DEVMODEA*>(current.data());
    if ((mode & DM_IN_BUFFER) && in) MergeDevMode(dm, in);
    if (mode & DM_OUT_BUFFER) {
        if (!out) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        std::memcpy(out, current.data(), kDevModeSize);
    }
    if ((mode & DM_UPDATE) && !info.empty()) {
        auto* p = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
        p->pDevMode = dm;
        if (!SetPrinterA(printer, 2, info.data(), 0)) return -1;
    }
    return 1;  // IDOK
}
