// The status print (command 122) and the network status print (command 123): a page about the
// printer drawn with GDI through the printer's own driver, behind the progress popup.
#include <cstdio>
#include <cstring>

#include "sw.h"

namespace {

constexpr UINT IDS_STATUS_PRINT_TITLE = 2117, IDS_STATUS_PRINT_TEXT = 2118;
constexpr UINT IDS_NETWORK_PRINT_TITLE = 2119, IDS_NETWORK_PRINT_TEXT = 2120;
constexpr UINT IDS_NETWORK_BAND = 2124, IDS_NO_MONITOR_VERSION = 2132;
constexpr UINT IDS_STATUS_BAND = 6000, IDS_STATUS_DOCUMENT = 6400, IDS_NETWORK_DOCUMENT = 6401;
constexpr UINT IDS_MONITOR_NAME = 6101, IDS_MONITOR_VERSION_LINE = 6102, IDS_PORT_LINE = 6103;
constexpr UINT IDS_STATUS_FOOTER = 6901, IDS_NETWORK_FOOTER = 6902;
constexpr int kStatusFirstLine = 7;
constexpr int kStatusLogoX = 1300, kStatusLogoY = 700, kNetworkLogoX = 1300, kNetworkLogoY = 1000;
constexpr int kNetworkTextX = 1278, kNetworkTextY = 2802, kNetworkBandExtra = 100;
constexpr size_t kPortShownAt = 46, kPortKept = 41;

// Returns TRUE for OK alone, so cancelling or closing the box ends the caller before it has opened
// anything. The buffers start empty so that a string that cannot be loaded shows as blank.
BOOL Ask(HWND owner, UINT titleId, UINT textId) {
    char title[128] = "", text[256] = "";
    LoadStringA(g_sw.hInstance, titleId, title, sizeof title);
    LoadStringA(g_sw.hInstance, textId, text, sizeof text);
    return MessageBoxA(owner, text, title, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND) == IDOK;
}

// The network status text of the last read in this process: a printer that does not deliver
// network status prints what an earlier read left.
char g_networkText[kNetworkStatusCapacity + 1];

}  // namespace

// ---- status print -------------------------------------------------------------------------------

BOOL PrintStatusPage(HWND owner, LPCSTR printerName) {
    // Declining returns FALSE like a failure does, but without the error box.
    if (!Ask(owner, IDS_STATUS_PRINT_TITLE, IDS_STATUS_PRINT_TEXT)) return FALSE;
    PageJob job;
    PageLayout layout;
    BOOL begun = BeginPageJob(&job, printerName);
    job.popup = OpenPrintProgress(owner, PRINT_KIND_STATUS);
    // Each step needs the one before it: the device mode is set up before the DC is created, and
    // the document starts before its page. The first failure skips the rest and leaves the cleanup
    // to the common end below.
    BOOL ok = begun && PrintPageSetup(job.devMode, PAGE_KIND_STATUS) && CreatePageDC(&job, printerName) &&
              LoadPageLayout(PAGE_LAYOUT_STATUS, &layout) && StartPageDocument(&job, IDS_STATUS_DOCUMENT) &&
              StartPrintedPage(&job);
    // Kept apart from ok: a page whose rows could not all be built is still printed, and the
    // function still returns TRUE.
    BOOL complete = TRUE;
    if (ok) {
        SetMapMode(job.dc, MM_HIMETRIC);
        DrawPageLogo(job.dc, kStatusLogoX, kStatusLogoY, job.dpi);
        char text[256] = "";
        LoadStringA(g_sw.hInstance, IDS_STATUS_BAND, text, sizeof text);
        DrawTitleBand(job.dc, static_cast<int>(LayoutNumber(IDS_LAYOUT_STATUS_TITLE_X)),
                      static_cast<int>(LayoutNumber(IDS_LAYOUT_STATUS_TITLE_Y)), &layout, text, 0);
        int line = kStatusFirstLine;
        complete = BuildStatusPageRows(job.dc, &layout, 0, static_cast<int>(LayoutNumber(IDS_LAYOUT_VALUE_COLUMN)),
                                       &line, StatusPageRows);
        // Cleared so that a failed load prints an empty footer instead of the band's title again.
        text[0] = '\0';
        LoadStringA(g_sw.hInstance, IDS_STATUS_FOOTER, text, sizeof text);
        DrawPageText(job.dc, static_cast<int>(LayoutNumber(IDS_LAYOUT_STATUS_FOOTER_X)),
                     static_cast<int>(LayoutNumber(IDS_LAYOUT_STATUS_FOOTER_Y)), &layout, text);
        // The popup goes before the page is ended. Setting the field to NULL keeps the common
        // close below from getting the same window twice.
        ClosePrintProgress(job.popup);
        job.popup = NULL;
        ok = EndPrintedPage(&job) && EndPageDocument(&job);
    }
    ClosePrintProgress(job.popup);
    job.popup = NULL;
    if (!ok) ShowPrintInfoError(owner);
    // A document that did not end is aborted here, so nothing half made reaches the printer.
    ReleasePageJob(&job);
    // Excludes the earlier box, so the user sees at most one error per print.
    if (ok && !complete) ShowPrintInfoError(owner);
    return ok;
}

// ---- network status print -----------------------------------------------------------------------

void PortMonitorVersion(LPSTR out, size_t size) {
    // Gives at most four bytes of the registry's version text, so "2.10.5" becomes "2.10". If the
    // key or value is missing, empty or not a string, a text from the resources takes its place,
    // and if that cannot be loaded either, out is empty.
    if (!out || size == 0) return;
    out[0] = '\0';
    HKEY key = NULL;
    char version[64] = "";
    // One byte is held back for a zero, since registry string data need not end with one.
    DWORD type = 0, length = sizeof version - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPortMonitorKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        if (RegQueryValueExA(key, "Version", NULL, &type, reinterpret_cast<BYTE*>(version), &length) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            version[0] = '\0';
        // For a value that is too long, length comes back as the size needed, say 200, hence the
        // limit to the last index, 63.
        version[length < sizeof version ? length : sizeof version - 1] = '\0';
        RegCloseKey(key);
    }
    if (version[0]) {
        CopyTextCut(out, size, version, 4);
    } else if (LoadStringA(g_sw.hInstance, IDS_NO_MONITOR_VERSION, out, static_cast<int>(size)) <= 0) {
        out[0] = '\0';
    }
}

// Ports of up to 45 bytes are shown whole. From 46 on, at most 41 bytes are kept and "..." is
// added, 44 in total, so a shortened port is shorter than the longest one shown in full.
void NetworkPagePort(LPCSTR port, LPSTR out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!port) return;
    if (std::strlen(port) < kPortShownAt) {
        CopyTextCut(out, size, port, size - 1);
        return;
    }
    CopyTextCut(out, size, port, kPortKept);
    AppendText(out, size, "...");
}

// Splits the text at newlines and returns how many row positions were used, which the caller needs
// to place what follows. Lines starting with "#" take no row, an empty line takes one without
// being drawn, and "[EOF]" ends the walk. "A\r\n#x\r\n\r\nB" draws A on row 0 and B on row 2 and
// returns 3.
int WalkNetworkText(LPCSTR text, size_t length, void (*draw)(void* context, int line, LPCSTR text),
                    void* context) {
    int line = 0;
    size_t at = 0;
    // The limit counts lines looked at, including the skipped "#" lines, not rows drawn.
    for (int considered = 0; text && at < length && considered < kNetworkLinesMax; ++considered) {
        size_t end = at;
        while (end < length && text[end] && text[end] != '\n') ++end;
        size_t n = end - at;
        // Testing n first keeps text[end - 1] from reading before the text when its first line is
        // empty.
        if (n && text[end - 1] == '\r') --n;
        // A line is kept to its buffer, cut on a character boundary.
        char buffer[kNetworkLineSize];
        char piece[kNetworkLineSize * 2];
        // CopyTextCut gets a terminated copy, as a line inside the text ends in a newline.
        // Anything beyond the copy's size is dropped.
        size_t take = n < sizeof piece - 1 ? n : sizeof piece - 1;
        std::memcpy(piece, text + at, take);
        piece[take] = '\0';
        CopyTextCut(buffer, sizeof buffer, piece, sizeof buffer - 1);
        // Must be settled before at moves on: at = end + 1 steps over a terminating zero, and at <
        // length alone would let the walk continue behind it.
        BOOL last = end >= length || !text[end];
        at = end + 1;
        if (std::strcmp(buffer, "[EOF]") == 0) break;
        if (buffer[0] == '#') {
            if (last) break;
            continue;
        }
        if (buffer[0] && draw) draw(context, line, buffer);
        ++line;
        if (last) break;
    }
    return line;
}

namespace {

// What DrawNetworkLine needs, handed through WalkNetworkText as its untyped context. It borrows
// the DC and the layout, so both must outlive the walk.
struct GridLines {
    HDC dc;
    const PageLayout* layout;
    int x, y, height;
};

void DrawNetworkLine(void* context, int line, LPCSTR text) {
    GridLines* g = static_cast<GridLines*>(context);
    DrawGridText(g->dc, g->x, g->y + line * g->height, g->layout, text);
}

// A layout size (tenths of a point) as a height in the DC's logical units.
int SizeAsHeight(HDC dc, DWORD size) {
    // A blank layout with just the body font's size set lets PageFontHeight do the conversion. The
    // result depends on the DC's mapping mode, so SetMapMode has to come first.
    PageLayout probe = {};
    probe.font[PAGE_FONT_BODY].size = size;
    return PageFontHeight(dc, &probe, PAGE_FONT_BODY);
}

}  // namespace

// Needs an open context and a bound DeviceRequest2 even when the printer delivers no network
// status and the kept text is printed.
BOOL PrintNetworkStatusPage(HWND owner, LPCSTR printerName) {
    if (!Ask(owner, IDS_NETWORK_PRINT_TITLE, IDS_NETWORK_PRINT_TEXT)) return FALSE;
    PageJob job;
    // BeginPageJob may be skipped below, yet job.popup and ReleasePageJob are still used at the
    // end, so the fields must start as zero.
    std::memset(&job, 0, sizeof job);
    PageLayout layout;
    BOOL ok = g_sw.context && g_sw.psm.DeviceRequest2;
    if (ok && g_sw.networkStatus) {
        std::memset(g_networkText, 0, sizeof g_networkText);
        DWORD size = kNetworkStatusCapacity;
        ok = ReadNetworkStatusText(GetDriverVariantCode(), g_networkText, &size);
        // The text ends at the length the printer returned.
        g_networkText[ok && size < kNetworkStatusCapacity ? size : kNetworkStatusCapacity] = '\0';
    }
    char version[16] = "";
    if (ok) PortMonitorVersion(version, sizeof version);
    ok = ok && BeginPageJob(&job, printerName) && PrintPageSetup(job.devMode, PAGE_KIND_NETWORK_STATUS) &&
         CreatePageDC(&job, printerName) && StartPageDocument(&job, IDS_NETWORK_DOCUMENT);
    // Opened only once the document has started; an earlier failure shows the error box without a
    // progress popup before it.
    if (ok) job.popup = OpenPrintProgress(owner, PRINT_KIND_NETWORK_STATUS);
    ok = ok && StartPrintedPage(&job) && LoadPageLayout(PAGE_LAYOUT_NETWORK, &layout);
    if (ok) {
        SetMapMode(job.dc, MM_HIMETRIC);
        DrawPageLogo(job.dc, kNetworkLogoX, kNetworkLogoY, job.dpi);
        char text[256] = "";
        LoadStringA(g_sw.hInstance, IDS_NETWORK_BAND, text, sizeof text);
        DrawTitleBand(job.dc, static_cast<int>(LayoutNumber(IDS_LAYOUT_NETWORK_TITLE_X)),
                      static_cast<int>(LayoutNumber(IDS_LAYOUT_NETWORK_TITLE_Y)), &layout, text, kNetworkBandExtra);
        GridLines lines = {job.dc, &layout, kNetworkTextX, kNetworkTextY, SizeAsHeight(job.dc, layout.linePitch)};
        int used = WalkNetworkText(g_networkText, std::strlen(g_networkText), DrawNetworkLine, &lines);
        // The extra 1 leaves an empty row after the text: with three rows used (0 to 2), row 3
        // stays blank and the port goes on row 4.
        int y = kNetworkTextY + (used + 1) * lines.height;
        char port[kPortMax + 8], format[128] = "", line[kNetworkLineSize];
        NetworkPagePort(g_sw.port, port, sizeof port);
        LoadStringA(g_sw.hInstance, IDS_PORT_LINE, format, sizeof format);
        // The format comes from the string resources and is given one string argument, so a
        // translated text may hold no conversion other than a single %s.
        std::snprintf(line, sizeof line, format, port);
        DrawGridText(job.dc, kNetworkTextX, y, &layout, line);
        y += lines.height;
        LoadStringA(g_sw.hInstance, IDS_MONITOR_NAME, line, sizeof line);
        DrawGridText(job.dc, kNetworkTextX, y, &layout, line);
        y += lines.height;
        // Cleared so that a failed load gives an empty line, not the version set into the port's
        // format.
        format[0] = '\0';
        LoadStringA(g_sw.hInstance, IDS_MONITOR_VERSION_LINE, format, sizeof format);
        std::snprintf(line, sizeof line, format, version);
        DrawGridText(job.dc, kNetworkTextX, y, &layout, line);
        text[0] = '\0';
        LoadStringA(g_sw.hInstance, IDS_NETWORK_FOOTER, text, sizeof text);
        DrawGridText(job.dc, static_cast<int>(LayoutNumber(IDS_LAYOUT_NETWORK_FOOTER_X)),
                     static_cast<int>(LayoutNumber(IDS_LAYOUT_NETWORK_FOOTER_Y)), &layout, text);
        ClosePrintProgress(job.popup);
        job.popup = NULL;
        ok = EndPrintedPage(&job) && EndPageDocument(&job);
    }
    ClosePrintProgress(job.popup);
    job.popup = NULL;
    if (!ok) ShowPrintInfoError(owner);
    ReleasePageJob(&job);
    return ok;
}
