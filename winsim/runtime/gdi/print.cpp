// Printer device contexts: the printer's characteristics from the installed provider, each
// page recorded as a display list and rendered at the printer's resolution, and finished
// documents handed to the installed job sink.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace winsim::gdi {

namespace {

// Process-wide state, touched only under the engine lock. `kept` holds finished documents until
// TakePrintedDocuments collects them, and `next_job` numbers the jobs that get no number from a
// sink.
struct Hooks {
    PrinterProvider provider;
    JobSink sink;
    std::vector<PrintedDocument> kept;
    int next_job = 1;
};

// Allocated once and never deleted, so code that runs during process exit can still use it.
Hooks& TheHooks() {
    static Hooks* hooks = new Hooks;
    return *hooks;
}

struct PaperSize {
    short code;
    int width_mm10;  // tenths of a millimetre
    int height_mm10;
};

// Sizes are portrait; DefaultPrinterCaps swaps them for landscape. The first entry is its
// fallback, so A4 has to stay first.
constexpr PaperSize kPapers[] = {
    {DMPAPER_A4, 2100, 2970},    {DMPAPER_A3, 2970, 4200}, {DMPAPER_A5, 1480, 2100},
    {DMPAPER_B4, 2570, 3640},    {DMPAPER_B5, 1820, 2570}, {DMPAPER_LETTER, 2159, 2794},
    {DMPAPER_LEGAL, 2159, 3556},
};

// An inch is 254 tenths of a millimetre, and adding 127 rounds to the nearest dot. A4's width of
// 2100 at 600 dpi is 1,260,127 / 254 = 4961. The product is taken in 64 bits so that it cannot
// overflow an int.
int Dots(int mm10, int dpi) {
    return static_cast<int>((static_cast<int64_t>(mm10) * dpi + 127) / 254);
}

// Bytes from 0x80 up pass through unchanged, so UTF-8 input stays UTF-8.
std::string JsonEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else
                    out += c;
        }
    }
    return out;
}

// Makes one file name component: separators, dots and spaces become underscores, so "Invoice 7/A"
// gives "Invoice_7_A". Names are cut to 64 bytes; KeepDocument appends the job number, which tells
// documents with equal names apart.
std::string SafeName(std::string_view s) {
    std::string out;
    for (char c : s)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (out.empty()) out = "document";
    return out.substr(0, 64);
}

// Without a sink installed: documents stay in the process and, when asked, go to a folder.
bool KeepDocument(PrintedDocument&& doc) {
    if (const char* dir = std::getenv("WINSIM_PRINT_DIR"); dir && *dir) {
        std::filesystem::path folder(dir);
        // The error_code form does not throw, so a folder that cannot be made does not stop the
        // document from being kept in memory.
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::string base =
            SafeName(Utf16ToUtf8(AnsiToUtf16(doc.doc_name))) + "-" + std::to_string(doc.job_id);
        // Pages are numbered from 1: job 3 called "Invoice" gives Invoice-3-p1.png,
        // Invoice-3-p2.png and Invoice-3.json.
        for (size_t i = 0; i < doc.pages.size(); ++i) {
            std::ofstream out(folder / (base + "-p" + std::to_string(i + 1) + ".png"),
                              std::ios::binary);
            out.write(reinterpret_cast<const char*>(doc.pages[i].png.data()),
                      static_cast<std::streamsize>(doc.pages[i].png.size()));
        }
        std::ofstream json(folder / (base + ".json"));
        json << DocumentJson(doc);
    }
    // The lock is taken only now, so writing the files holds up no drawing. The document is moved
    // away here, so everything that reads it has to come before.
    Guard g(EngineLock());
    TheHooks().kept.push_back(std::move(doc));
    return true;
}

// The provider runs without the engine lock: it may ask the spooler and load the driver.
std::optional<PrinterCaps> ProvideCaps(std::string_view device, const DEVMODEA* dm) {
    PrinterProvider provider;
    {
        // Works on a copy, so another thread may replace the provider while this call is still
        // running.
        Guard g(EngineLock());
        provider = TheHooks().provider;
    }
    if (provider) return provider(device, dm);
    return DefaultPrinterCaps(dm);
}

// Turns the open page into a PrintedPage with its items and its PNG. The caller holds the lock and
// has checked that there is a job. Without an open page it does nothing, so EndDoc can call it
// whether or not EndPage came first.
void EndOpenPage(Dc& dc) {
    PrintJobState& job = *dc.job;
    if (!job.page_open) return;
    PrintedPage page;
    page.items = std::move(job.items);
    page.width = dc.target ? dc.target->Width() : 0;
    page.height = dc.target ? dc.target->Height() : 0;
    if (dc.target) page.png = EncodePng(*dc.target);
    job.document.pages.push_back(std::move(page));
    // A moved-from vector has no promised content; clearing it makes sure the next page starts
    // empty.
    job.items.clear();
    job.page_open = false;
    dc.target.reset();
}

// Common to CreateDCA and CreateICA, which differ only in `kind`. The name DISPLAY in either
// argument, in any case, gives a screen DC instead.
HDC CreatePrinterDc(LPCSTR driver, LPCSTR device, const DEVMODEA* dm, DcKind kind) {
    if ((driver && EqualNoCaseAnsi(driver, "DISPLAY", 1252)) ||
        (device && EqualNoCaseAnsi(device, "DISPLAY", 1252))) {
        Guard g(EngineLock());
        return CreateScreenDc();
    }
    if (!device || !*device) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    // Asked before the lock is taken, as ProvideCaps needs. Sizes and resolutions of zero or less
    // are refused here, so StartPage can size its surface from the caps without checking again.
    auto caps = ProvideCaps(device, dm);
    if (!caps || caps->printable_width <= 0 || caps->printable_height <= 0 || caps->dpi_x <= 0 ||
        caps->dpi_y <= 0) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    Guard g(EngineLock());
    auto dc = std::make_shared<Dc>();
    dc->kind = kind;
    dc->device = device;
    dc->caps = *caps;
    dc->dpi_x = caps->dpi_x;
    dc->dpi_y = caps->dpi_y;
    return NewDc(std::move(dc));
}

}  // namespace

// A DEVMODE field counts only when its bit in dmFields is set; otherwise the value from
// PrinterCaps stands.
PrinterCaps DefaultPrinterCaps(const DEVMODEA* dm) {
    PrinterCaps c;
    // A paper code that is not in the table is ignored rather than refused.
    if (dm && (dm->dmFields & DM_PAPERSIZE))
        for (const PaperSize& p : kPapers)
            if (p.code == dm->dmPaperSize) c.paper_size = p.code;
    if (dm && (dm->dmFields & DM_ORIENTATION) && dm->dmOrientation == DMORIENT_LANDSCAPE)
        c.orientation = DMORIENT_LANDSCAPE;
    if (dm && (dm->dmFields & DM_COLOR) && dm->dmColor == DMCOLOR_MONOCHROME) c.color = false;
    const PaperSize* paper = &kPapers[0];
    for (const PaperSize& p : kPapers)
        if (p.code == c.paper_size) paper = &p;
    int w = paper->width_mm10, h = paper->height_mm10;
    // Swapped before the conversion to dots, because the horizontal and vertical resolutions may
    // differ.
    if (c.orientation == DMORIENT_LANDSCAPE) std::swap(w, h);
    c.physical_width = Dots(w, c.dpi_x);
    c.physical_height = Dots(h, c.dpi_y);
    c.offset_x = Dots(40, c.dpi_x);  // 4 mm margins all round
    c.offset_y = Dots(40, c.dpi_y);
    // The margin comes off both sides. For A4 at 600 dpi, 4 mm is 94 dots, leaving 4961 - 188 =
    // 4773 across.
    c.printable_width = c.physical_width - 2 * c.offset_x;
    c.printable_height = c.physical_height - 2 * c.offset_y;
    return c;
}

// An empty provider brings back DefaultPrinterCaps. DCs that already exist keep the caps they were
// created with.
void SetPrinterProvider(PrinterProvider provider) {
    Guard g(EngineLock());
    TheHooks().provider = std::move(provider);
}

// EndDoc and AbortDoc fetch the sink when they run, so a new sink also applies to jobs already
// started.
void SetJobSink(JobSink sink) {
    Guard g(EngineLock());
    TheHooks().sink = std::move(sink);
}

// Hands each kept document out once: the list is left empty.
std::vector<PrintedDocument> TakePrintedDocuments() {
    Guard g(EngineLock());
    return std::exchange(TheHooks().kept, {});
}

// A copy of what the open page has recorded so far. It is empty between pages, since EndOpenPage
// moves the items into the document.
std::vector<DisplayItem> CurrentPageItems(HDC hdc) {
    Guard g(EngineLock());
    auto dc = Lookup<Dc>(hdc);
    if (!dc || !dc->job) return {};
    return dc->job->items;
}

namespace {

// The innermost recording of this thread, or null when there is none.
thread_local std::shared_ptr<std::vector<SurfaceItem>> t_recording;
constexpr size_t kMaxDrawnPerBitmap = 1024;  // a bitmap drawn on again and again keeps its newest

RECT Moved(RECT r, POINT by) { return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y}; }

// Shifts only the device coordinates; the logical ones stay as the program gave them.
DisplayItem MovedItem(DisplayItem item, POINT by) {
    item.device = Moved(item.device, by);
    item.device_pos = {item.device_pos.x + by.x, item.device_pos.y + by.y};
    for (auto& p : item.device_points) p = {p.x + by.x, p.y + by.y};
    return item;
}

// Only an opaque fill or copy hides anything.
bool Opaque(const DisplayItem& top) {
    // CLR_INVALID means no fill. Icons and raster operations other than SRCCOPY may let what is
    // below show through, so they do not count.
    return (top.kind == DisplayItem::Kind::Fill && top.fill != CLR_INVALID) ||
           (top.kind == DisplayItem::Kind::Bitmap && !top.icon && top.rop == SRCCOPY);
}

// An opaque fill or copy hides what lies wholly under it.
bool Covers(const DisplayItem& top, const RECT& under) {
    // Partial cover is not enough: a fill of (0,0,100,20) hides a text at (10,2,60,18), but not
    // one that reaches x = 101.
    return Opaque(top) && top.device.left <= under.left && top.device.top <= under.top && top.device.right >= under.right &&
           top.device.bottom >= under.bottom;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Two texts or icons that draw the same pixels at the same place.
bool SameDrawing(const DisplayItem& a, const DisplayItem& b) {
    // Used on the texts and icons Record keeps for a bitmap, so fields that belong to shapes and
    // plain copies, such as device_points and rop, are not compared.
    return a.kind == b.kind && SameRect(a.device, b.device) && SameRect(a.logical, b.logical) &&
           a.device_pos.x == b.device_pos.x && a.device_pos.y == b.device_pos.y &&
           a.color == b.color && a.text == b.text && a.face == b.face &&
           a.font_height == b.font_height && a.font_pixels == b.font_pixels &&
           a.weight == b.weight && a.italic == b.italic && a.underline == b.underline &&
           a.align == b.align && a.icon == b.icon && a.icon_module == b.icon_module &&
           a.icon_resource == b.icon_resource;
}

// Keeps the list in drawing order, the newest last. rect_of gets the device rectangle out of an
// entry, so a list may hold items wrapped in something else.
template <class List, class RectOf>
void AddOnTop(List& list, typename List::value_type entry, const DisplayItem& item, RectOf rect_of) {
    // Most drawings (texts, lines, pixels) hide nothing: the list is not walked for them.
    if (Opaque(item)) std::erase_if(list, [&](const auto& e) { return Covers(item, rect_of(e)); });
    list.push_back(std::move(entry));
}

}  // namespace

// Makes this the thread's current recording and remembers the one it replaces, so recordings nest.
// The second initialiser reads items_, so items_ has to be declared before outer_ in the class.
SurfaceRecording::SurfaceRecording()
    : items_(std::make_shared<std::vector<SurfaceItem>>()), outer_(std::exchange(t_recording, items_)) {}

// Puts the outer recording back, which is right only if recordings end on their own thread in the
// reverse order of their start.
SurfaceRecording::~SurfaceRecording() { t_recording = outer_; }

// Empties the list in place, so the recording goes on and later drawings collect in the same list.
std::vector<SurfaceItem> SurfaceRecording::Take() {
    Guard g(EngineLock());
    return std::exchange(*items_, {});
}

// Shared ownership: a caller can hold the list after the SurfaceRecording itself is gone.
std::shared_ptr<std::vector<SurfaceItem>> CurrentSurfaceRecording() { return t_recording; }

// A memory DC records only with a bitmap other than the default one selected, a printer DC only
// between StartPage and the end of that page. Information DCs never record.
bool Dc::Recording() const {
    if (kind == DcKind::Surface) return recording != nullptr;
    if (kind == DcKind::Memory) return st.bitmap && st.bitmap != DefaultBitmap();
    return kind == DcKind::Printer && job && job->page_open;
}

// Sends a drawing to one of three lists: the surface recording, the selected bitmap's own list, or
// the open page. Recording() has made sure that the chosen list exists.
void Record(Dc& dc, DisplayItem item) {
    if (!dc.Recording()) return;
    if (dc.kind == DcKind::Surface) {
        // Shifted by the DC's origin first, because the bounds and the other entries in the list
        // are in the surface's coordinates.
        DisplayItem moved = MovedItem(std::move(item), dc.origin);
        RECT shown = Intersect(moved.device, dc.bounds);
        // An item whose own rectangle is empty, such as one of zero height, intersects nothing
        // wherever it lies, so it is kept rather than judged to be outside.
        if (Empty(shown) && !Empty(moved.device)) return;  // outside what the window shows
        // The entry gets a copy of `moved`, because AddOnTop still reads the original to find what
        // it covers.
        AddOnTop(*dc.recording, SurfaceItem{dc.tag, moved}, moved, [](const SurfaceItem& e) { return e.item.device; });
        return;
    }
    if (dc.kind == DcKind::Memory) {
        // A bitmap keeps only its texts and icons, always (it may be drawn on long before it is
        // copied into a picture); a later opaque fill or copy drops those it covers.
        auto& drawn = dc.st.bitmap->drawn;
        // Comes before the test for kind: a fill is not stored itself, but it still has to remove
        // the texts and icons it hides.
        if (Opaque(item)) std::erase_if(drawn, [&](const DisplayItem& e) { return Covers(item, e.device); });
        if (item.kind != DisplayItem::Kind::Text && !item.icon) return;
        // The same text or icon drawn again at the same place adds nothing to what the bitmap
        // shows: the earlier one comes to the top rather than a copy (a pane drawn over and over
        // would fill its list with copies, and pay for shifting the list on every drawing).
        auto same = std::find_if(drawn.begin(), drawn.end(),
                                 [&](const DisplayItem& e) { return SameDrawing(e, item); });
        if (same != drawn.end()) {
            // With A, B, C in the list, drawing A again gives B, C, A. The order matters both for
            // drawing and for which entry is dropped first.
            std::rotate(same, same + 1, drawn.end());
            return;
        }
        // The front is the oldest entry, so a full list loses that one.
        if (drawn.size() >= kMaxDrawnPerBitmap) drawn.erase(drawn.begin());
        drawn.push_back(std::move(item));
        return;
    }
    // A page keeps each item in drawing order, including those a later fill covers.
    dc.job->items.push_back(std::move(item));
}

// Carries the texts and icons of a source bitmap over to the destination of a copy, so they stay
// known as texts and not just pixels. Call it after recording the copy itself: on a surface or
// bitmap, an SRCCOPY item recorded later would drop those it covers.
void RecordCopied(Dc& dst, Dc& src, const RECT& from, const RECT& to) {
    if (!dst.Recording() || src.kind != DcKind::Memory || !src.st.bitmap) return;
    RECT f = Normalized(from);
    RECT t = Normalized(to);
    if (f.right - f.left != t.right - t.left || f.bottom - f.top != t.bottom - t.top) return;  // stretched: no texts
    // Copying (10,10,110,60) to (300,200,400,250) shifts by (290,190), so a text at (20,15) lands
    // at (310,205).
    POINT by{t.left - f.left, t.top - f.top};
    for (const DisplayItem& item : src.st.bitmap->drawn) {
        if (item.kind != DisplayItem::Kind::Text && !item.icon) continue;
        // An item that only partly overlaps the copied area is carried over whole.
        if (Empty(Intersect(item.device, f))) continue;
        Record(dst, MovedItem(item, by));
    }
}

// Throws the job away with its recorded pages. The result is meant for NotifyAborted: the job
// number if the sink owns the job, otherwise 0, which NotifyAborted ignores.
int DeletePrintJob(Dc& dc) {
    if (!dc.job) return 0;
    // Only the sink's own documents are its to abort.
    int id = dc.job->sink_owned ? dc.job->document.job_id : 0;
    dc.job.reset();
    dc.target.reset();
    return id;
}

// The hooks run without the engine lock: a sink may wait on another process, and an abort
// procedure pumps messages whose handlers paint, perhaps on other threads.
JobSink CurrentSink() {
    Guard g(EngineLock());
    return TheHooks().sink;
}

void NotifyAborted(int job_id) {
    if (job_id <= 0) return;
    JobSink sink = CurrentSink();
    if (sink.abort) sink.abort(job_id);
}

// These are the "kind" values in DocumentJson's output, so changing one changes that format. The
// switch has no default, which lets a compiler warn about a kind without a name.
const char* DisplayItemKindName(DisplayItem::Kind kind) {
    switch (kind) {
        case DisplayItem::Kind::Text:
            return "text";
        case DisplayItem::Kind::Line:
            return "line";
        case DisplayItem::Kind::Rectangle:
            return "rectangle";
        case DisplayItem::Kind::RoundRect:
            return "roundrect";
        case DisplayItem::Kind::Ellipse:
            return "ellipse";
        case DisplayItem::Kind::Polygon:
            return "polygon";
        case DisplayItem::Kind::Fill:
            return "fill";
        case DisplayItem::Kind::Bitmap:
            return "bitmap";
        case DisplayItem::Kind::Pixel:
            return "pixel";
    }
    return "?";
}

// Builds the text by hand, with one line for each item. Keys that do not apply to an item are left
// out rather than written as null, so a reader must expect them to be absent.
std::string DocumentJson(const PrintedDocument& doc) {
    auto rect = [](const RECT& r) {
        return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
    };
    auto point = [](const POINT& p) {
        return "[" + std::to_string(p.x) + "," + std::to_string(p.y) + "]";
    };
    auto points = [&](const std::vector<POINT>& ps) {
        std::string s = "[";
        for (size_t i = 0; i < ps.size(); ++i) s += (i ? "," : "") + point(ps[i]);
        return s + "]";
    };
    // The device and document names are ANSI and need converting to UTF-8. An item's text and face
    // are only escaped, so they have to be UTF-8 already.
    auto text = [](std::string_view ansi) { return JsonEscape(Utf16ToUtf8(AnsiToUtf16(ansi))); };
    std::string j = "{\n  \"device\": \"" + text(doc.device) + "\",\n  \"document\": \"" +
                    text(doc.doc_name) + "\",\n  \"job\": " + std::to_string(doc.job_id) +
                    ",\n  \"dpi\": [" + std::to_string(doc.caps.dpi_x) + "," +
                    std::to_string(doc.caps.dpi_y) + "],\n  \"physical\": [" +
                    std::to_string(doc.caps.physical_width) + "," +
                    std::to_string(doc.caps.physical_height) + "],\n  \"offset\": [" +
                    std::to_string(doc.caps.offset_x) + "," + std::to_string(doc.caps.offset_y) +
                    "],\n  \"pages\": [";
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        const PrintedPage& page = doc.pages[p];
        j += std::string(p ? "," : "") + "\n    {\"size\": [" + std::to_string(page.width) + "," +
             std::to_string(page.height) + "], \"items\": [";
        for (size_t i = 0; i < page.items.size(); ++i) {
            const DisplayItem& it = page.items[i];
            j += std::string(i ? "," : "") + "\n      {\"kind\": \"" +
                 DisplayItemKindName(it.kind) + "\", \"device\": " + rect(it.device) +
                 ", \"logical\": " + rect(it.logical) +
                 ", \"device_pos\": " + point(it.device_pos) +
                 ", \"logical_pos\": " + point(it.logical_pos);
            if (it.kind == DisplayItem::Kind::Text)
                j += ", \"text\": \"" + JsonEscape(it.text) + "\", \"face\": \"" +
                     JsonEscape(it.face) + "\", \"height\": " + std::to_string(it.font_height) +
                     ", \"pixels\": " + std::to_string(it.font_pixels) +
                     ", \"weight\": " + std::to_string(it.weight) +
                     ", \"italic\": " + (it.italic ? "true" : "false") +
                     ", \"align\": " + std::to_string(it.align);
            if (!it.device_points.empty())
                j += ", \"device_points\": " + points(it.device_points) +
                     ", \"logical_points\": " + points(it.logical_points);
            if (it.kind == DisplayItem::Kind::Bitmap)
                j += ", \"source\": [" + std::to_string(it.source_width) + "," +
                     std::to_string(it.source_height) + "], \"rop\": " + std::to_string(it.rop);
            char color[32];
            std::snprintf(color, sizeof color, "\"#%06x\"",
                          static_cast<unsigned>(it.color & 0xFFFFFF));
            if (it.color != CLR_INVALID) j += std::string(", \"color\": ") + color;
            // CLR_INVALID stands for no fill here as it does in Opaque.
            if (it.fill != CLR_INVALID) {
                std::snprintf(color, sizeof color, "\"#%06x\"",
                              static_cast<unsigned>(it.fill & 0xFFFFFF));
                j += std::string(", \"fill\": ") + color;
            }
            j += "}";
        }
        j += "]}";
    }
    return j + "\n  ]\n}\n";
}

}  // namespace winsim::gdi

using namespace winsim::gdi;

// The third argument, the port, is ignored.
HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const DEVMODEA* dm) {
    return CreatePrinterDc(driver, device, dm, DcKind::Printer);
}

// The result answers queries, such as the page size escapes, but StartDocA and SetAbortProc refuse
// it.
HDC WINAPI CreateICA(LPCSTR driver, LPCSTR device, LPCSTR, const DEVMODEA* dm) {
    return CreatePrinterDc(driver, device, dm, DcKind::Info);
}

// Works in three steps: check the DC under the lock, ask the sink without it, then take the lock
// again and attach the job. The job number is returned on success.
int WINAPI StartDocA(HDC hdc, const DOCINFOA* info) {
    std::string device;
    {
        Guard g(EngineLock());
        auto dc = LookupDc(hdc);
        if (!dc) return SP_ERROR;
        if (dc->kind != DcKind::Printer || dc->job || !info) {
            SetLastError(dc->kind != DcKind::Printer ? ERROR_INVALID_HANDLE
                                                     : ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
        // Copied because the DC may be deleted by another thread while the sink runs.
        device = dc->device;
    }
    JobSink sink = CurrentSink();
    int id = sink.start ? sink.start(device, *info) : 0;
    // Decides who gets the document at the end. If start returns 17, the job is 17 and the sink's.
    // If it declines, the job takes the next local number and stays in the process. A sink without
    // start but with finish or abort owns the job under a local number.
    bool owned = sink.start ? id != kJobDeclined : sink.finish || sink.abort;
    if (!sink.start || id == kJobDeclined) {
        Guard g(EngineLock());
        id = TheHooks().next_job++;
    }
    // Tested after a declined job has got its local number, so what is left here is a sink that
    // failed to start the job.
    if (id <= 0) return SP_ERROR;
    Guard g(EngineLock());
    // Looked up afresh, since the earlier result says nothing about the DC after the lock was
    // released.
    auto dc = LookupDc(hdc);
    if (!dc || dc->job) {  // deleted or started meanwhile by another thread
        if (owned) NotifyAborted(id);
        return SP_ERROR;
    }
    dc->job = std::make_unique<PrintJobState>();
    dc->job->sink_owned = owned;
    PrintedDocument& doc = dc->job->document;
    doc.device = dc->device;
    // The strings are copied, so the caller's DOCINFOA is not needed after this call.
    doc.doc_name = info->lpszDocName ? info->lpszDocName : "";
    doc.output = info->lpszOutput ? info->lpszOutput : "";
    doc.caps = dc->caps;
    doc.job_id = id;
    return id;
}

// Gives the page a new white surface the size of the printable area, so (0,0) is the corner of
// that area and not of the paper. It needs a started document with no page open.
int WINAPI StartPage(HDC hdc) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || !dc->job || dc->job->page_open) return SP_ERROR;
    dc->target =
        std::make_shared<Surface>(dc->caps.printable_width, dc->caps.printable_height, kWhitePixel);
    dc->bounds = {0, 0, dc->caps.printable_width, dc->caps.printable_height};
    dc->job->page_open = true;
    return 1;
}

// The page is closed under the lock and the abort procedure is called after its release, with code
// 0 for no error. If the procedure returns FALSE, the whole document is dropped, including the
// page just finished.
int WINAPI EndPage(HDC hdc) {
    ABORTPROC proc;
    {
        Guard g(EngineLock());
        auto dc = LookupDc(hdc);
        if (!dc || !dc->job || !dc->job->page_open) return SP_ERROR;
        EndOpenPage(*dc);
        proc = dc->abort_proc;
    }
    if (proc && !proc(hdc, 0)) {
        AbortDoc(hdc);
        return SP_APPABORT;
    }
    return 1;
}

// Closes a page that was left open, then detaches the document from the DC before handing it over,
// so the DC can take a new document whatever the receiver does.
int WINAPI EndDoc(HDC hdc) {
    PrintedDocument doc;
    bool owned;
    {
        Guard g(EngineLock());
        auto dc = LookupDc(hdc);
        if (!dc || !dc->job) return SP_ERROR;
        EndOpenPage(*dc);
        doc = std::move(dc->job->document);
        owned = dc->job->sink_owned;
        dc->job.reset();
    }
    JobSink sink = CurrentSink();
    // Read now because the document is moved away on the next line.
    int id = doc.job_id;
    // A document the sink does not own goes to KeepDocument even when there is a finish hook, and
    // so does an owned one when the sink has no finish.
    bool ok = owned && sink.finish ? sink.finish(std::move(doc)) : KeepDocument(std::move(doc));
    return ok ? id : SP_ERROR;
}

// The job is removed under the lock and the sink told after its release. Pages already recorded
// are lost.
int WINAPI AbortDoc(HDC hdc) {
    int id;
    {
        Guard g(EngineLock());
        auto dc = LookupDc(hdc);
        if (!dc || !dc->job) return SP_ERROR;
        id = DeletePrintJob(*dc);
    }
    NotifyAborted(id);
    return 1;
}

// Only stores the procedure; EndPage calls it. Null removes it.
int WINAPI SetAbortProc(HDC hdc, ABORTPROC proc) {
    Guard g(EngineLock());
    auto dc = LookupDc(hdc);
    if (!dc || dc->kind != DcKind::Printer) return SP_ERROR;
    dc->abort_proc = proc;
    return 1;
}

// The escapes that start, end or abort run the calls above, which take the lock themselves.
int WINAPI Escape(HDC hdc, int code, int in_size, LPCSTR in, LPVOID out) {
    // The caps and kind are copied out so that the lock is free by the time the switch runs.
    PrinterCaps caps;
    DcKind kind;
    {
        Guard g(EngineLock());
        auto dc = LookupDc(hdc);
        if (!dc) return 0;
        caps = dc->caps;
        kind = dc->kind;
    }
    switch (code) {
        case QUERYESCSUPPORT: {
            // The input must hold a whole int. It is copied out with memcpy because a char pointer
            // need not be aligned for one.
            if (!in || in_size < static_cast<int>(sizeof(int))) return 0;
            int asked;
            std::memcpy(&asked, in, sizeof asked);
            switch (asked) {
                case QUERYESCSUPPORT:
                case NEWFRAME:
                case ABORTDOC:
                case SETABORTPROC:
                case STARTDOC:
                case ENDDOC:
                case GETPHYSPAGESIZE:
                case GETPRINTINGOFFSET:
                    return 1;
                default:
                    return 0;
            }
        }
        // There is no escape that starts a page, so a page is opened by STARTDOC and again after
        // each NEWFRAME. A result of zero or less from EndPage, such as SP_APPABORT, is passed on
        // and no new page is opened.
        case NEWFRAME: {
            int r = EndPage(hdc);
            return r > 0 ? StartPage(hdc) : r;
        }
        case ABORTDOC:
            return AbortDoc(hdc);
        case SETABORTPROC:
            return SetAbortProc(hdc, reinterpret_cast<ABORTPROC>(const_cast<char*>(in)));
        case STARTDOC: {
            // A positive size gives the exact length of the name, which then needs no terminator;
            // otherwise the name runs to its terminating zero. Null input gives an empty name.
            std::string name =
                in ? std::string(in, in_size > 0 ? static_cast<size_t>(in_size) : std::strlen(in))
                   : "";
            DOCINFOA info{sizeof(DOCINFOA), name.c_str(), nullptr, nullptr, 0};
            int r = StartDocA(hdc, &info);
            // On success the caller gets StartPage's result, 1, and not the job number.
            return r > 0 ? StartPage(hdc) : r;
        }
        case ENDDOC:
            return EndDoc(hdc);
        case GETPHYSPAGESIZE:
        case GETPRINTINGOFFSET: {
            // Works on printer and information DCs with or without a document. A4 at 600 dpi with
            // the default margins gives (4961,7016) for the page size and (94,94) for the offset.
            if (!out || (kind != DcKind::Printer && kind != DcKind::Info)) return 0;
            POINT p = code == GETPHYSPAGESIZE ? POINT{caps.physical_width, caps.physical_height}
                                              : POINT{caps.offset_x, caps.offset_y};
            std::memcpy(out, &p, sizeof p);
            return 1;
        }
        default:
            return 0;
    }
}
