// Printer DCs of the machine's spooler, as on Windows: GDI asks the printer's driver for the
// device (its device mode through DocumentPropertiesA, its resolution, sheet and printable area
// through DrvGetDeviceCaps), and a finished document goes as one spooler job whose bytes the
// driver makes from the rendered pages (DrvStartDoc, DrvSendPage per page, DrvEndDoc). A device
// that no spooler serves (no machine, no spooler running) keeps GDI's own defaults: a 600 dpi
// page, and documents kept in the process.
#include <map>
#include <memory>
#include <mutex>

#include "winsim/api/kernel.h"
#include "winsim/api/module.h"
#include "winsim/api/spool.h"
#include "winsim/internal/gdi.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/spool_query.h"

namespace winsim::spool {
namespace {

using gdi::PrinterCaps;

struct PrinterCloser {
    void operator()(HANDLE h) const { ClosePrinter(h); }
};
using PrinterRef = std::unique_ptr<void, PrinterCloser>;

enum class Opened { Yes, NoSpooler, NoPrinter };

// Opens `device` on the machine's spooler; NoSpooler when none serves (the last error is
// left as it was), NoPrinter when it does not know the name.
Opened OpenDevice(std::string_view device, PrinterRef* out) {
    if (!CurrentMachine()) return Opened::NoSpooler;
    DWORD saved = GetLastError();
    std::string name(device);
    HANDLE h = nullptr;
    if (!OpenPrinterA(name.data(), &h, nullptr)) {
        if (GetLastError() != RPC_S_SERVER_UNAVAILABLE) return Opened::NoPrinter;
        SetLastError(saved);
        return Opened::NoSpooler;
    }
    out->reset(h);
    return Opened::Yes;
}

// The printer's driver file, loaded while the object lives.
class DriverModule {
  public:
    explicit DriverModule(HANDLE printer) {
        auto info = QuerySpooler([&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) {
            return GetPrinterDriverA(printer, nullptr, 2, b, n, need);
        });
        if (info.empty()) return;
        auto* driver = reinterpret_cast<DRIVER_INFO_2A*>(info.data());
        if (driver->pDriverPath && *driver->pDriverPath)
            module_ = LoadLibraryA(driver->pDriverPath);
    }
    ~DriverModule() {
        if (module_) FreeLibrary(module_);
    }
    DriverModule(const DriverModule&) = delete;
    DriverModule& operator=(const DriverModule&) = delete;

    template <class Fn>
    Fn Get(const char* name) const {
        return module_ ? reinterpret_cast<Fn>(GetProcAddress(module_, name)) : nullptr;
    }

  private:
    HMODULE module_ = nullptr;
};

using DeviceCapsFn = int(WINAPI*)(HANDLE, const DEVMODEA*, int);
using StartDocFn = BOOL(WINAPI*)(HANDLE, const DEVMODEA*, LPCSTR);
using SendPageFn = BOOL(WINAPI*)(HANDLE, const DEVMODEA*, LPCSTR, DWORD, const BITMAPINFO*,
                                 const VOID*);
using EndDocFn = BOOL(WINAPI*)(HANDLE, const DEVMODEA*);

// The printer's device mode completed by its driver: the caller's fields over the printer's
// defaults. Empty when the driver gives none.
std::vector<uint8_t> CompletedDevMode(HANDLE printer, std::string_view device,
                                      const DEVMODEA* dm) {
    std::string name(device);
    LONG size = DocumentPropertiesA(nullptr, printer, name.data(), nullptr, nullptr, 0);
    if (size < static_cast<LONG>(sizeof(DEVMODEA))) return {};
    std::vector<uint8_t> mode(static_cast<size_t>(size));
    DWORD how = DM_OUT_BUFFER | (dm ? DM_IN_BUFFER : 0);
    if (DocumentPropertiesA(nullptr, printer, name.data(), reinterpret_cast<DEVMODEA*>(mode.data()),
                            const_cast<DEVMODEA*>(dm), how) != 1)  // IDOK
        return {};
    return mode;
}

std::optional<PrinterCaps> SpoolerPrinterCaps(std::string_view device, const DEVMODEA* dm) {
    PrinterRef printer;
    switch (OpenDevice(device, &printer)) {
        case Opened::NoSpooler:
            return gdi::DefaultPrinterCaps(dm);
        case Opened::NoPrinter:
            return std::nullopt;
        case Opened::Yes:
            break;
    }
    HANDLE h = printer.get();
    auto mode = CompletedDevMode(h, device, dm);
    const DEVMODEA* effective = mode.empty() ? dm : reinterpret_cast<const DEVMODEA*>(mode.data());
    PrinterCaps caps = gdi::DefaultPrinterCaps(effective);
    caps.devmode = mode;
    DriverModule driver(h);
    if (auto ask = driver.Get<DeviceCapsFn>("DrvGetDeviceCaps")) {
        PrinterCaps d = caps;
        d.dpi_x = ask(h, effective, LOGPIXELSX);
        d.dpi_y = ask(h, effective, LOGPIXELSY);
        d.physical_width = ask(h, effective, PHYSICALWIDTH);
        d.physical_height = ask(h, effective, PHYSICALHEIGHT);
        d.offset_x = ask(h, effective, PHYSICALOFFSETX);
        d.offset_y = ask(h, effective, PHYSICALOFFSETY);
        d.printable_width = ask(h, effective, HORZRES);
        d.printable_height = ask(h, effective, VERTRES);
        d.color = ask(h, effective, BITSPIXEL) != 1;
        // A driver's answer that does not make a page leaves GDI's defaults.
        if (d.dpi_x > 0 && d.dpi_y > 0 && d.printable_width > 0 && d.printable_height > 0 &&
            d.offset_x >= 0 && d.offset_y >= 0 &&
            d.offset_x + d.printable_width <= d.physical_width &&
            d.offset_y + d.printable_height <= d.physical_height)
            caps = d;
    }
    if (effective && (effective->dmFields & DM_PAPERSIZE)) caps.paper_size = effective->dmPaperSize;
    if (effective && (effective->dmFields & DM_ORIENTATION))
        caps.orientation = effective->dmOrientation;
    return caps;
}

// The spooler job of a document between StartDocA and EndDoc or AbortDoc.
struct SpoolJob {
    PrinterRef printer;
    std::unique_ptr<DriverModule> driver;
};

struct Jobs {
    std::mutex mu;
    std::map<int, std::unique_ptr<SpoolJob>> open;

    std::unique_ptr<SpoolJob> Take(int id) {
        std::lock_guard lock(mu);
        auto it = open.find(id);
        if (it == open.end()) return nullptr;
        auto job = std::move(it->second);
        open.erase(it);
        return job;
    }
};

Jobs& TheJobs() {
    static Jobs* jobs = new Jobs;  // alive until the process ends, like the hooks
    return *jobs;
}

int StartJob(std::string_view device, const DOCINFOA& info) {
    auto job = std::make_unique<SpoolJob>();
    switch (OpenDevice(device, &job->printer)) {
        case Opened::NoSpooler:
            return gdi::kJobDeclined;
        case Opened::NoPrinter:
            return 0;
        case Opened::Yes:
            break;
    }
    HANDLE h = job->printer.get();
    job->driver = std::make_unique<DriverModule>(h);
    // A driver that cannot print GDI's pages leaves the document to GDI.
    if (!job->driver->Get<StartDocFn>("DrvStartDoc") ||
        !job->driver->Get<SendPageFn>("DrvSendPage") || !job->driver->Get<EndDocFn>("DrvEndDoc"))
        return gdi::kJobDeclined;
    DOC_INFO_1A doc{const_cast<LPSTR>(info.lpszDocName ? info.lpszDocName : ""),
                    const_cast<LPSTR>(info.lpszOutput), const_cast<LPSTR>("RAW")};
    DWORD id = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc));
    if (id == 0 || id > 0x7FFFFFFF) return 0;
    std::lock_guard lock(TheJobs().mu);
    TheJobs().open[static_cast<int>(id)] = std::move(job);
    return static_cast<int>(id);
}

// The driver's stream of the document, written to its job; the job is aborted on a failure.
bool FinishJob(gdi::PrintedDocument&& document) {
    auto job = TheJobs().Take(document.job_id);
    if (!job) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    HANDLE h = job->printer.get();
    auto start = job->driver->Get<StartDocFn>("DrvStartDoc");
    auto send = job->driver->Get<SendPageFn>("DrvSendPage");
    auto end = job->driver->Get<EndDocFn>("DrvEndDoc");
    const auto* dm = document.caps.devmode.size() >= sizeof(DEVMODEA)
                         ? reinterpret_cast<const DEVMODEA*>(document.caps.devmode.data())
                         : nullptr;
    const char* name = document.doc_name.c_str();
    bool ok = start(h, dm, name);
    for (size_t i = 0; ok && i < document.pages.size(); ++i) {
        auto page = gdi::DecodePng(document.pages[i].png);
        document.pages[i].png = {};  // one page's pixels at a time
        if (!page) {
            SetLastError(ERROR_INVALID_DATA);
            ok = false;
            break;
        }
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = page->Width();
        bmi.bmiHeader.biHeight = -page->Height();  // top-down, as GDI keeps its pages
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        ok = StartPagePrinter(h) &&
             send(h, dm, name, static_cast<DWORD>(i + 1), &bmi, page->Pixels().data()) &&
             EndPagePrinter(h);
    }
    ok = ok && end(h, dm) && EndDocPrinter(h);
    if (!ok) {
        DWORD error = GetLastError();
        AbortPrinter(h);
        SetLastError(error);
    }
    return ok;
}

void AbortJob(int id) {
    if (auto job = TheJobs().Take(id)) AbortPrinter(job->printer.get());
}

// Installed when the run-time library loads, so every process of a machine prints this way.
[[maybe_unused]] const bool installed = [] {
    gdi::SetPrinterProvider(SpoolerPrinterCaps);
    gdi::SetJobSink({StartJob, FinishJob, AbortJob});
    return true;
}();

}  // namespace
}  // namespace winsim::spool
