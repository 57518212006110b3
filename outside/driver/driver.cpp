// ZQR4WDRV.DRV: the printer driver "Kavro QLM4820" as the spooler and the programs see it.
// DocumentPropertiesA reaches DrvDocumentProperties here: the driver's device mode with the
// printer's defaults, merged with the caller's, and written back on DM_UPDATE. GDI asks
// DrvGetDeviceCaps for the device of a printer DC, and prints a document's rendered pages
// through DrvStartDoc, DrvSendPage and DrvEndDoc, which write the family's job stream to the
// printer's job with WritePrinter.
#include <cstring>
#include <string>
#include <vector>

#include "devmode.h"
#include "jobstream.h"
#include "raster.h"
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

namespace {

// The device mode a call works with: the caller's merged onto the printer's defaults.
std::vector<uint8_t> EffectiveDevMode(HANDLE printer, const DEVMODEA* dm) {
    std::vector<BYTE> info;
    auto current = PrinterDefaults(printer, &info);
    if (dm) MergeDevMode(reinterpret_cast<DEVMODEA*>(current.data()), dm);
    return current;
}

JobOptions OptionsOf(HANDLE printer, const DEVMODEA* dm, LPCSTR document) {
    auto mode = EffectiveDevMode(printer, dm);
    const auto& d = *reinterpret_cast<const DEVMODEA*>(mode.data());
    DeviceGeometry g = GeometryOf(d);
    JobOptions o;
    o.copies = d.dmCopies > 0 ? static_cast<uint32_t>(d.dmCopies) : 1;
    o.collate = d.dmCollate == 1;  // DMCOLLATE_TRUE
    o.width = static_cast<uint16_t>(g.physical_width);
    o.height = static_cast<uint16_t>(g.physical_height);
    o.four_planes = g.color;
    o.paper_size = static_cast<uint16_t>(g.paper_size);
    o.orientation = static_cast<uint16_t>(g.orientation);
    o.default_source = static_cast<uint16_t>(d.dmDefaultSource);
    o.duplex = static_cast<uint16_t>(d.dmDuplex);
    o.media_type = static_cast<uint16_t>(d.dmMediaType);
    o.color = static_cast<uint16_t>(g.color ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME);
    o.quality = static_cast<uint16_t>(d.dmPrintQuality);
    o.document.clear();
    if (document && *document) {
        WCHAR text[64] = {};
        int n = MultiByteToWideChar(CP_ACP, 0, document, -1, text, 63);
        for (int i = 0; i + 1 < n; ++i) o.document.push_back(text[i]);
    }
    return o;
}

bool HasPrinter(HANDLE printer) {
    if (!printer) SetLastError(ERROR_INVALID_HANDLE);
    return printer != nullptr;
}

BOOL Write(HANDLE printer, const std::vector<uint8_t>& bytes) {
    DWORD written = 0;
    if (!WritePrinter(printer, const_cast<uint8_t*>(bytes.data()),
                      static_cast<DWORD>(bytes.size()), &written))
        return FALSE;
    return written == bytes.size();
}

}  // namespace

// What GetDeviceCaps answers for a DC of this printer with `dm` (the printer's default mode
// when null); 0 for an index the driver leaves to GDI.
WINSIM_API int WINAPI DrvGetDeviceCaps(HANDLE printer, const DEVMODEA* dm, int index) {
    if (!HasPrinter(printer)) return 0;
    auto mode = EffectiveDevMode(printer, dm);
    DeviceGeometry g = GeometryOf(*reinterpret_cast<const DEVMODEA*>(mode.data()));
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return g.dpi;
        case HORZRES:
            return g.printable_width;
        case VERTRES:
            return g.printable_height;
        case PHYSICALWIDTH:
            return g.physical_width;
        case PHYSICALHEIGHT:
            return g.physical_height;
        case PHYSICALOFFSETX:
            return g.offset_x;
        case PHYSICALOFFSETY:
            return g.offset_y;
        case BITSPIXEL:
            return g.color ? 24 : 1;
        default:
            return 0;
    }
}

// The job header; the first bytes of the job.
WINSIM_API BOOL WINAPI DrvStartDoc(HANDLE printer, const DEVMODEA* dm, LPCSTR document) {
    if (!HasPrinter(printer)) return FALSE;
    return Write(printer, JobHeader(OptionsOf(printer, dm, document)));
}

// One page (numbered from 1): its page start, page header, raster and page end. `bits` is a
// 32 bpp DIB of the printable area (as GDI rendered it), placed on the sheet at the margins.
WINSIM_API BOOL WINAPI DrvSendPage(HANDLE printer, const DEVMODEA* dm, LPCSTR document,
                                   DWORD page, const BITMAPINFO* info, const VOID* bits) {
    if (!HasPrinter(printer)) return FALSE;
    if (!info || !bits || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biWidth <= 0 ||
        info->bmiHeader.biHeight == 0 || page == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    JobOptions o = OptionsOf(printer, dm, document);
    const auto& h = info->bmiHeader;
    PagePicture picture;
    picture.width = h.biWidth;
    picture.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    picture.stride = h.biWidth;
    picture.pixels = static_cast<const uint32_t*>(bits);
    if (h.biHeight > 0) {  // bottom-up: start at the top row and walk backwards
        picture.pixels += static_cast<long>(picture.height - 1) * picture.stride;
        picture.stride = -picture.stride;
    }
    picture.left = kMarginDots;
    picture.top = kMarginDots;
    std::vector<uint8_t> out = PageStart(o, page);
    auto header = PageHeader(o);
    out.insert(out.end(), header.begin(), header.end());
    auto raster = PageRaster(picture, o.width, o.height, o.four_planes);
    out.insert(out.end(), raster.begin(), raster.end());
    auto end = PageEnd();
    out.insert(out.end(), end.begin(), end.end());
    return Write(printer, out);
}

// The job end after the last page.
WINSIM_API BOOL WINAPI DrvEndDoc(HANDLE printer, const DEVMODEA*) {
    if (!HasPrinter(printer)) return FALSE;
    return Write(printer, JobEnd());
}
