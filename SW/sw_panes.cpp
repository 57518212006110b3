// The status panes: the printer picture on its gradient with the animation frames on top, the
// headline, the status icon and the pages-printed bar. The gradient and the picture are drawn
// once per picture and kind into a back buffer; repaints and frames copy it and draw only the
// small frame bitmap.
#include <cstdio>
#include <cstring>

#include "sw.h"

// ---- gradient ---------------------------------------------------------------------------------

struct GradientRow {
    // Compared with the picture kind by GradientOf; a kind that matches no row takes the last row
    // of the table.
    DWORD kind;
    // The step is the change over the whole gradient, not per band: red 187 with step -59 reaches
    // 128 at band 40.
    int start[3], step[3];  // red, green, blue
    // TRUE runs the colours from both the top and the bottom edge towards the middle; FALSE runs
    // them once from top to bottom.
    BOOL mirrored;
};

// GradientOf falls back to index 2, so the row for other kinds has to stay third, and a new row
// means changing that index too.
static const GradientRow kGradients[] = {
    {PICTURE_KIND_INFORMATION, {0, 128, 128}, {192, 64, 64}, FALSE},
    {PICTURE_KIND_ERROR, {255, 128, 0}, {0, 127, 0}, FALSE},
    {0, {187, 0, 0}, {-59, 128, 128}, TRUE},  // any other kind
};
static const int kGradientBands = 40;

static const GradientRow& GradientOf(DWORD kind) {
    for (const GradientRow& row : kGradients)
        if (row.kind == kind) return row;
    return kGradients[2];
}

// One colour channel of a band. The product is formed before the division so that small steps keep
// their precision: step 64 at band 10 gives 640 / 40 = 16, while 64 / 40 first would give 1 x 10 =
// 10. The remainder and the correction for negatives keep the result in 0 to 255, as RGB needs.
static int Channel(int start, int step, int band) {
    int v = (start + band * step / kGradientBands) % 256;
    return v < 0 ? v + 256 : v;
}

// Bands count from 1 in FillPictureGradient, so the pure start colour is never painted there, and
// band 40 is exactly start + step. For the error kind, band 20 gives green 128 + 20 x 127 / 40 =
// 191.
COLORREF GradientBandColour(DWORD kind, int band) {
    const GradientRow& g = GradientOf(kind);
    return RGB(Channel(g.start[0], g.step[0], band), Channel(g.start[1], g.step[1], band),
               Channel(g.start[2], g.step[2], band));
}

static void FillRows(HDC dc, int left, int right, int top, int bottom, COLORREF colour) {
    // A gradient lower than its number of bands yields bands without a row; they are skipped
    // before a brush is made for them.
    if (bottom <= top) return;
    RECT r = {left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Fills the rectangle with horizontal bands. Each band begins where the last one ended, so
// rounding leaves neither gaps nor overlaps between neighbours.
void FillPictureGradient(HDC dc, int left, int top, int right, int bottom, DWORD kind) {
    int height = bottom - top;
    if (height <= 0 || right <= left) return;
    const GradientRow& g = GradientOf(kind);
    int previous = 0;
    if (!g.mirrored) {
        for (int k = 1; k <= kGradientBands; ++k) {
            // The end is computed from the full height rather than by adding a fixed band height:
            // 100 rows give the ends 2, 5, 7 and so on, and band 40 ends exactly at 100.
            int end = k * height / kGradientBands;
            FillRows(dc, left, right, top + previous, top + end, GradientBandColour(kind, k));
            previous = end;
        }
        return;
    }
    // The two halves are filled in step, the upper one downwards and the lower one upwards, with
    // the same colour at the same distance from their edges.
    int half = height / 2;
    for (int k = 1; k <= kGradientBands; ++k) {
        int end = k * half / kGradientBands;
        COLORREF c = GradientBandColour(kind, k);
        FillRows(dc, left, right, top + previous, top + end, c);
        FillRows(dc, left, right, bottom - end, bottom - previous, c);
        previous = end;
    }
    // An odd height leaves one row between the halves: with 101 rows, half is 50 and row 50 is
    // still unpainted. With an even height this repaints a row that already has the last band's
    // colour, and with a height of 1 it is the only row drawn.
    FillRows(dc, left, right, top + half, top + half + 1, GradientBandColour(kind, kGradientBands));
}

// ---- keyed bitmaps ----------------------------------------------------------------------------

// A bitmap resource: its header, colour table and bits, checked against the resource's size.
struct DibView {
    // The header and the bits point into the resource itself, so they are read-only and last as
    // long as the module stays loaded; nothing here is freed.
    const BITMAPINFOHEADER* header;
    // Entries in the colour table; 0 for 24-bit bitmaps, which the drawing code takes as having no
    // transparency.
    DWORD colours;
    const BYTE* bits;
    LONG width, height;  // height positive
};

// Fills the view only after the header, the colour table and all rows have been found to fit in
// size bytes, so later code can index the table and hand over the bits without checking again. On
// FALSE the view is left untouched.
static BOOL ReadDib(const void* data, DWORD size, DibView* out) {
    if (!data || size < sizeof(BITMAPINFOHEADER)) return FALSE;
    const BITMAPINFOHEADER* h = static_cast<const BITMAPINFOHEADER*>(data);
    if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > size || h->biWidth <= 0 ||
        h->biHeight == 0)
        return FALSE;
    // A header may leave the colour count at 0, meaning the full table for its bit depth, such as
    // 2 entries for 1 bit and 256 for 8 bits.
    DWORD colours = h->biClrUsed;
    if (!colours)
        colours = h->biBitCount == 1 ? 2 : h->biBitCount == 8 ? 256 : h->biBitCount == 24 ? 0 : 16;
    // A 24-bit header can still carry a colour count, which is ignored here.
    if (h->biBitCount == 24) colours = 0;
    // A negative height marks a bitmap stored top row first; the view keeps the size alone, and
    // the header still tells GDI the direction.
    LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, which rounds up
    // to 16 bytes. The sum is done in 64 bits so that large header values cannot wrap round and
    // pass the size test.
    uint64_t stride = ((uint64_t{static_cast<DWORD>(h->biWidth)} * h->biBitCount + 31) / 32) * 4;
    uint64_t need =
        uint64_t{h->biSize} + uint64_t{colours} * 4 + stride * static_cast<uint64_t>(height);
    if (need > size) return FALSE;
    out->header = h;
    out->colours = colours;
    out->bits = static_cast<const BYTE*>(data) + h->biSize + colours * 4;
    out->width = h->biWidth;
    out->height = height;
    return TRUE;
}

// A missing module or resource, or one that cannot be loaded, ends in FALSE, so callers can pass
// on a lookup result unchecked. Resource memory needs no release.
static BOOL LoadDib(HMODULE module, HRSRC resource, DibView* out) {
    if (!module || !resource) return FALSE;
    HGLOBAL loaded = LoadResource(module, resource);
    const void* data = loaded ? LockResource(loaded) : NULL;
    return ReadDib(data, SizeofResource(module, resource), out);
}

// Copies of a bitmap's header and colour table for keyed drawing: in the mask the key entries
// are white and the others black; in the image the key entries are black. Heap blocks the
// caller frees; FALSE when either cannot be had.
static BOOL MakeKeyedCopies(const DibView& dib, BOOL (*isKey)(const RGBQUAD&, COLORREF),
                            COLORREF key, BITMAPINFO** mask, BITMAPINFO** image) {
    // Only the header and the table are copied; both copies are drawn with the bits of the
    // original resource, as the pixels are indexes into the table.
    size_t headerBytes = dib.header->biSize + dib.colours * 4;
    *mask = static_cast<BITMAPINFO*>(StatusAlloc(headerBytes));
    *image = static_cast<BITMAPINFO*>(StatusAlloc(headerBytes));
    // One block may have been allocated even when this fails, so both callers free the two
    // pointers whatever the result.
    if (!*mask || !*image) return FALSE;
    std::memcpy(*mask, dib.header, headerBytes);
    std::memcpy(*image, dib.header, headerBytes);
    RGBQUAD* m = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(*mask) + dib.header->biSize);
    RGBQUAD* i = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(*image) + dib.header->biSize);
    for (DWORD c = 0; c < dib.colours; ++c) {
        // The test reads the entry from the mask copy, so it has to come before that entry is
        // overwritten with black or white.
        BOOL keyed = isKey(m[c], key);
        BYTE v = keyed ? 255 : 0;
        m[c] = RGBQUAD{v, v, v, 0};
        if (keyed) i[c] = RGBQUAD{0, 0, 0, 0};
    }
    return TRUE;
}

// The comparison is exact on all three channels; the reserved byte of the entry plays no part.
static BOOL IsKeyColour(const RGBQUAD& q, COLORREF key) {
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) == key;
}

// The pictures' transparent colour, magenta (255, 0, 255).
static BOOL IsMagenta(const RGBQUAD& q, COLORREF) {
    return q.rgbRed == 255 && q.rgbGreen == 0 && q.rgbBlue == 255;
}

// Draws the view unscaled at the origin; info supplies the header and colour table, which is how
// the same bits serve as mask and as image.
static void DrawDib(HDC dc, const DibView& dib, const BITMAPINFO* info, DWORD rop) {
    StretchDIBits(dc, 0, 0, dib.width, dib.height, 0, 0, dib.width, dib.height, dib.bits, info,
                  DIB_RGB_COLORS, rop);
}

// Draws a picture of the presentation module with magenta left transparent. The size comes from
// the bitmap and not from the arguments, and the result is 0 whether or not anything was drawn.
int DrawKeyedBitmap(HDC dc, HRSRC resource, int x, int y, int width, int height) {
    (void)width;
    (void)height;
    DibView dib;
    if (!dc || !LoadDib(g_sw.hPresentation, resource, &dib)) return 0;
    BITMAPINFO *mask = NULL, *image = NULL;
    BOOL copies = MakeKeyedCopies(dib, IsMagenta, 0, &mask, &image);
    HDC memory = copies ? CreateCompatibleDC(dc) : NULL;
    // Made compatible with dc and not with memory, because a fresh memory DC holds a monochrome
    // bitmap and would give a buffer without colour.
    HBITMAP buffer = memory ? CreateCompatibleBitmap(dc, dib.width, dib.height) : NULL;
    if (buffer) {
        HGDIOBJ old = SelectObject(memory, buffer);
        HPALETTE oldPalette = g_sw.palette ? SelectPalette(memory, g_sw.palette, FALSE) : NULL;
        if (g_sw.palette) RealizePalette(memory);
        SetMapMode(memory, GetMapMode(dc));
        if (dib.colours == 0) {
            DrawDib(memory, dib, image, SRCCOPY);  // no colour table: no transparency
        } else {
            // The picture is combined over a copy of the background and goes to dc in one step, so
            // the half-finished states never show.
            BitBlt(memory, 0, 0, dib.width, dib.height, dc, x, y, SRCCOPY);
            // White mask pixels keep the background and black ones clear it to 0. The image is
            // then added with OR: a key pixel is black there and leaves the background, and any
            // other pixel puts its colour on the cleared spot. The mask therefore has to come
            // first.
            DrawDib(memory, dib, mask, SRCAND);
            DrawDib(memory, dib, image, SRCPAINT);
        }
        BitBlt(dc, x, y, dib.width, dib.height, memory, 0, 0, SRCCOPY);
        if (oldPalette) SelectPalette(memory, oldPalette, FALSE);
        // The buffer must be out of the DC before it is deleted, as GDI does not delete a selected
        // bitmap.
        SelectObject(memory, old);
        DeleteObject(buffer);
    }
    if (memory) DeleteDC(memory);
    StatusFree(mask);
    StatusFree(image);
    return 0;
}

// Draws a bitmap of the program itself with a key colour chosen by the caller, using the same mask
// and image pair as DrawKeyedBitmap but directly on dc, without a buffer in between.
BOOL DrawKeyedImage(HDC dc, WORD bitmapId, const PAINTSTRUCT* paint, COLORREF key) {
    if (!dc || !paint) return FALSE;
    HRSRC resource = FindResourceA(g_sw.hInstance, MAKEINTRESOURCEA(bitmapId), RT_BITMAP);
    DibView dib;
    if (!LoadDib(g_sw.hInstance, resource, &dib)) return FALSE;
    BITMAPINFO *mask = NULL, *image = NULL;
    BOOL ok = MakeKeyedCopies(dib, IsKeyColour, key, &mask, &image);
    if (ok) {
        COLORREF text = GetTextColor(dc), back = GetBkColor(dc);
        int x = paint->rcPaint.left, y = paint->rcPaint.top;
        StretchDIBits(dc, x, y, dib.width, dib.height, 0, 0, dib.width, dib.height, dib.bits, mask,
                      DIB_RGB_COLORS, SRCAND);
        StretchDIBits(dc, x, y, dib.width, dib.height, 0, 0, dib.width, dib.height, dib.bits, image,
                      DIB_RGB_COLORS, SRCPAINT);
        SetTextColor(dc, text);
        SetBkColor(dc, back);
    }
    StatusFree(mask);
    StatusFree(image);
    return ok;
}

// Turns the colour table of the palette bitmap into a logical palette, which the caller owns. NULL
// when the bitmap is missing, has no table, or has more than the 256 entries that the storage can
// take.
HPALETTE BuildPalette(HINSTANCE instance) {
    HRSRC resource = FindResourceA(instance, MAKEINTRESOURCEA(IDB_SW_PALETTE), RT_BITMAP);
    DibView dib;
    if (!LoadDib(instance, resource, &dib) || dib.colours == 0 || dib.colours > 256) return NULL;
    BYTE storage[sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY)] = {};
    LOGPALETTE* palette = reinterpret_cast<LOGPALETTE*>(storage);
    // The version number that GDI requires in a LOGPALETTE.
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(dib.colours);
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(
        reinterpret_cast<const BYTE*>(dib.header) + dib.header->biSize);
    for (DWORD c = 0; c < dib.colours; ++c)
        palette->palPalEntry[c] =
            PALETTEENTRY{table[c].rgbRed, table[c].rgbGreen, table[c].rgbBlue, 0};
    return CreatePalette(palette);
}

// ---- picture pane -----------------------------------------------------------------------------

void DiscardPictureCache() {
    // The old bitmap goes back first, then the DC is deleted, then the bitmap, which by then is
    // selected nowhere. The fields are cleared afterwards, so a second call does nothing;
    // BuildBackBuffer relies on this to clean up after a partial failure.
    if (g_sw.backDC) {
        if (g_sw.backOld) SelectObject(g_sw.backDC, g_sw.backOld);
        DeleteDC(g_sw.backDC);
    }
    if (g_sw.backBitmap) DeleteObject(g_sw.backBitmap);
    g_sw.backDC = NULL;
    g_sw.backBitmap = NULL;
    g_sw.backOld = NULL;
    g_sw.cacheValid = FALSE;
}

static WORD DisplayPictureId() {
    // 0 stands for no picture, which lets the cache test compare that state like any other id.
    return g_sw.display.picture ? g_sw.display.picture->bitmapId : 0;
}

// The frame to draw over the picture, or NULL during a gap or while stopped. frameIndex counts
// from 1, and an index past the current display's frames gives NULL instead of reading beyond the
// array.
static const AnimationFrame* ShownFrame() {
    const PSWDisplay& d = g_sw.display;
    if (!g_sw.animating || !g_sw.frameShown || !d.frames || g_sw.frameIndex == 0 ||
        g_sw.frameIndex > d.frameCount)
        return NULL;
    return &d.frames[g_sw.frameIndex - 1];
}

static void BuildBackBuffer(HDC dc, int width, int height) {
    DiscardPictureCache();
    g_sw.backDC = CreateCompatibleDC(dc);
    g_sw.backBitmap = g_sw.backDC ? CreateCompatibleBitmap(dc, width, height) : NULL;
    // The cache stays invalid here, so the next repaint tries again.
    if (!g_sw.backBitmap) {
        DiscardPictureCache();
        return;
    }
    g_sw.backOld = SelectObject(g_sw.backDC, g_sw.backBitmap);
    FillPictureGradient(g_sw.backDC, 0, 0, width, height, g_sw.display.pictureKind);
    HRSRC resource = g_sw.display.picture ? g_sw.display.picture->resource : NULL;
    DibView dib;
    // A picture that cannot be loaded leaves the gradient alone. The buffer still counts as valid
    // below, so repaints do not retry the load.
    if (LoadDib(g_sw.hPresentation, resource, &dib)) {
        g_sw.pictureWidth = dib.width;
        g_sw.pictureHeight = dib.height;
        DrawKeyedBitmap(g_sw.backDC, resource, 0, 0, dib.width, dib.height);
    }
    g_sw.cachedPicture = DisplayPictureId();
    g_sw.cachedKind = g_sw.display.pictureKind;
    g_sw.cacheValid = TRUE;
}

void DrawPicturePane(HDC dc, int width, int height) {
    // Rebuilds when the picture or its kind has changed. The pane's size is not compared, so a
    // pane of another size needs DiscardPictureCache first.
    if (!g_sw.cacheValid || g_sw.cachedPicture != DisplayPictureId() ||
        g_sw.cachedKind != g_sw.display.pictureKind)
        BuildBackBuffer(dc, width, height);
    if (g_sw.backDC) BitBlt(dc, 0, 0, width, height, g_sw.backDC, 0, 0, SRCCOPY);
    // The frame goes on dc and not into the back buffer, so the next repaint starts from the bare
    // picture and a gap needs no erasing.
    if (const AnimationFrame* frame = ShownFrame())
        if (frame->resource)
            DrawKeyedBitmap(dc, frame->resource, frame->x, frame->y, g_sw.pictureWidth,
                            g_sw.pictureHeight);
}

void PaintPrinterPicture(HWND pane) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(pane, &ps);
    RECT client;
    GetClientRect(pane, &client);
    DrawPicturePane(dc, client.right - client.left, client.bottom - client.top);
    EndPaint(pane, &ps);
}

LRESULT CALLBACK PicturePaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // The lock is held for the whole paint, which reads the display and may replace the back
        // buffer. It is entered only once pictureLockReady says it exists.
        if (g_sw.pictureLockReady) EnterCriticalSection(&g_sw.pictureLock);
        PaintPrinterPicture(hwnd);
        if (g_sw.pictureLockReady) LeaveCriticalSection(&g_sw.pictureLock);
        return 0;
    }
    // Reports the background as erased: the back buffer covers the whole pane, and an erase before
    // it would flicker.
    if (message == WM_ERASEBKGND) return 1;
    return CallWindowProcA(g_sw.pictureProc, hwnd, message, wParam, lParam);
}

// ---- headline ---------------------------------------------------------------------------------

static const DWORD kPaperPromptLines[] = {5521, 5522};

// Draws the first headline, then brings the message box and the consumables controls up to date,
// so repainting this pane also refreshes its neighbours.
void PaintHeadline(HWND pane) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(pane, &ps);
    RECT r;
    GetClientRect(pane, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    const PSWDisplay& d = g_sw.display;
    if (d.headlineCount >= 1 && d.headlines && d.headlines[0].text) {
        const DisplayLine& line = d.headlines[0];
        HFONT font =
            CreateFontA(static_cast<int>(line.height), 0, 0, 0, static_cast<int>(line.weight), 0, 0,
                        0, SHIFTJIS_CHARSET, 0, 0, 0, VARIABLE_PITCH, NULL);
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        BOOL twoLines = std::strstr(line.text, "\r\n") != NULL;
        // A line with its own offset moves the whole rectangle; one with none is centred
        // vertically below.
        if (line.x || line.y) {
            OffsetRect(&r, line.x, line.y);
        } else {
            TEXTMETRICA tm = {};
            GetTextMetricsA(dc, &tm);
            int lineHeight = tm.tmHeight;
            // DrawText centres vertically only for single lines, so the top is computed. In a pane
            // 60 high with a line height of 16, one line starts at 30 - 8 = 22 and two lines at 30
            // - 16 = 14.
            r.top = r.top + (r.bottom - r.top) / 2 - (twoLines ? lineHeight : lineHeight / 2);
        }
        BOOL prompt = FALSE;
        for (DWORD id : kPaperPromptLines) prompt = prompt || line.stringId == id;
        if (prompt) {
            char text[1040];
            // When the prompt's text cannot be made, the line's own text is shown instead.
            if (!PaperPromptText(text, sizeof text, line.text, line.stringId))
                CopyText(text, sizeof text, line.text);
            DrawTextA(dc, text, -1, &r, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        } else {
            DrawTextA(dc, line.text, -1, &r, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        SelectObject(dc, old);
        DeleteObject(font);
    }
    EndPaint(pane, &ps);
    if (g_sw.hMessage) {
        SendMessageA(g_sw.hMessage, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        // Without detail lines the box would keep the text of the previous status.
        if (d.detailCount == 0 || !d.details) SetWindowTextA(g_sw.hMessage, "");
    }
    ShowControl(g_sw.hConsumablesHost);
    ShowControl(g_sw.hConsumablesToolbar);
    if (g_sw.hConsumablesHost) InvalidateRect(g_sw.hConsumablesHost, NULL, FALSE);
}

LRESULT CALLBACK HeadlinePaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintHeadline(hwnd);
        return 0;
    }
    return CallWindowProcA(g_sw.headlineProc, hwnd, message, wParam, lParam);
}

// ---- icon pane --------------------------------------------------------------------------------

void PaintIconPane(HWND pane) {
    // Besides drawing the pane's icon at 32 x 32, each paint passes the display's window icon to
    // the main window, so invalidating this pane updates both.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(pane, &ps);
    RECT r;
    GetClientRect(pane, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (g_sw.display.paneIcon)
        DrawIconEx(dc, 0, 0, g_sw.display.paneIcon, 32, 32, 0, NULL, DI_NORMAL);
    EndPaint(pane, &ps);
    if (g_sw.hMain && g_sw.display.windowIcon)
        SendMessageA(g_sw.hMain, WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(g_sw.display.windowIcon));
}

LRESULT CALLBACK IconPaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintIconPane(hwnd);
        return 0;
    }
    return CallWindowProcA(g_sw.iconProc, hwnd, message, wParam, lParam);
}

// ---- message box ------------------------------------------------------------------------------

LRESULT CALLBACK MessageBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CHAR:
            // Typed characters go to the main window and not to the box, so they neither change
            // its text nor get lost as keyboard commands.
            if (g_sw.hMain) SendMessageA(g_sw.hMain, WM_CHAR, wParam, lParam);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // A click cancels the automatic closing and then still reaches the original procedure,
            // so selecting text keeps working.
            CancelAutoClose();
            break;
    }
    return CallWindowProcA(g_sw.messageProc, hwnd, message, wParam, lParam);
}

// ---- pages printed ----------------------------------------------------------------------------

LONG ProgressFillWidth(DWORD printed, DWORD total, LONG width) {
    // A total of 0 means that the number of pages is not known, which gives no fill.
    if (total == 0 || width <= 0) return 0;
    if (printed >= total) return width;
    // The 64-bit product cannot overflow, and the division rounds down: 3 of 7 pages in a width of
    // 200 gives 600 / 7 = 85. The full width is reached only through the test above.
    return static_cast<LONG>(uint64_t{printed} * static_cast<uint64_t>(width) / total);
}

BOOL ProgressText(DWORD printed, DWORD total, LPSTR out, size_t size) {
    if (!out || size == 0) return FALSE;
    // Without a total, the text gives just the printed count, with the singular string for 0 and
    // 1. Only the string for a total above 1 is given two numbers, so the conversions in each
    // resource string must match the call chosen below.
    UINT id = total == 0   ? (printed > 1 ? IDS_SW_PAGES_MANY : IDS_SW_PAGES_ONE)
              : total == 1 ? IDS_SW_PAGES_OF_ONE
                           : IDS_SW_PAGES_OF_TOTAL;
    char format[128];
    if (LoadStringA(g_sw.hInstance, id, format, sizeof format) <= 0) {
        out[0] = '\0';
        return FALSE;
    }
    if (id == IDS_SW_PAGES_OF_TOTAL)
        std::snprintf(out, size, format, static_cast<int>(printed), static_cast<int>(total));
    else
        std::snprintf(out, size, format, static_cast<int>(printed));
    return TRUE;
}

static void PaintProgress(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (g_sw.display.progressLevel != PROGRESS_NO_BAR) {
        char text[128];
        // The result can be ignored, since a missing string leaves an empty text and the bar is
        // still drawn.
        ProgressText(g_sw.printedPages, g_sw.totalPages, text, sizeof text);
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (g_sw.totalPages != 0) {
            // Blue marks a job of this user or of a shared printer served here, grey any other. A
            // kept record with job id 0 turns it grey; having no record leaves the choice as it
            // was.
            std::optional<PrinterStatusRecordView> kept = KeptRecord();
            BOOL mine = IsPrintingJobMine() || IsServedSharedPrinter();
            if (kept && kept->Fixed().CurrentJob.dwJobId == 0) mine = FALSE;
            RECT fill = r;
            fill.right =
                r.left + ProgressFillWidth(g_sw.printedPages, g_sw.totalPages, r.right - r.left);
            HBRUSH brush = CreateSolidBrush(mine ? RGB(0, 0, 255) : RGB(128, 128, 128));
            FillRect(dc, &fill, brush);
            DeleteObject(brush);
            // The text is drawn a second time in white, clipped to the filled part, over the fill
            // that has just covered it. A letter crossing the edge is thus white on one side and
            // in the normal colour on the other. The saved state removes the clip and the white
            // again.
            SaveDC(dc);
            IntersectClipRect(dc, fill.left, fill.top, fill.right, fill.bottom);
            SetTextColor(dc, RGB(255, 255, 255));
            DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            RestoreDC(dc, -1);
        }
        SelectObject(dc, oldFont);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ProgressBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            PaintProgress(hwnd);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN:
            CancelAutoClose();
            return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// ---- animation --------------------------------------------------------------------------------

static void RepaintAnimated() {
    // Only marks the panes for repainting, without erasing; the drawing follows with their
    // WM_PAINT.
    if (g_sw.hPicture) InvalidateRect(g_sw.hPicture, NULL, FALSE);
    if (g_sw.hHeadline) InvalidateRect(g_sw.hHeadline, NULL, FALSE);
    if (g_sw.hMyJobList) InvalidateRect(g_sw.hMyJobList, NULL, FALSE);
}

// Makes a frame current, counting from 1, and sets its time. Setting the timer again under the
// same id replaces the running one, so every frame can have its own duration.
static UINT ShowFrame(HWND window, DWORD index, UINT duration) {
    g_sw.frameIndex = index;
    g_sw.frameShown = TRUE;
    SetTimer(window, SW_TIMER_ANIMATION, duration, NULL);
    return duration;
}

void StartAnimation(HWND window) {
    const PSWDisplay& d = g_sw.display;
    // A display without frames leaves the state and any running timer as they are.
    if (!d.frames || d.frameCount == 0) return;
    g_sw.animating = TRUE;
    ShowFrame(window, 1, d.frames[0].duration);
    RepaintAnimated();
}

void StopAnimation(HWND window) {
    KillTimer(window, SW_TIMER_ANIMATION);
    g_sw.animating = FALSE;
    // The index is ready for a new start, while frameShown being FALSE makes ShownFrame return
    // NULL, so the repaint shows the picture alone.
    g_sw.frameIndex = 1;
    g_sw.frameShown = FALSE;
    RepaintAnimated();
}

// Moves the animation on by one step and returns the time to the next step in milliseconds, or 0
// once it has stopped. With three frames and animate 2 the order is 1, 2, 3, 1; otherwise a gap
// follows frame 3 before frame 1 returns.
UINT OnAnimationTimer(HWND window) {
    const PSWDisplay& d = g_sw.display;
    // The display may have changed to one without frames since the timer was set.
    if (!g_sw.animating || !d.frames || d.frameCount == 0) {
        KillTimer(window, SW_TIMER_ANIMATION);
        g_sw.animating = FALSE;
        g_sw.frameIndex = 1;
        g_sw.frameShown = FALSE;
        return 0;
    }
    UINT next = kAnimationGapMs;
    // Tested first because the index still points at the last frame during a gap and would
    // otherwise be taken for the end of a round.
    if (!g_sw.frameShown) {
        next = ShowFrame(window, 1, kAnimationGapMs);  // frame 1 returns for the gap's length
    } else if (g_sw.frameIndex < d.frameCount) {
        // The index counts from 1 and the array from 0, so frames[frameIndex] is already the next
        // frame: at index 1 it holds the duration of frame 2.
        next = ShowFrame(window, g_sw.frameIndex + 1, d.frames[g_sw.frameIndex].duration);
    } else if (d.animate == 2) {
        next = ShowFrame(window, 1, d.frames[0].duration);
    } else {
        std::optional<PrinterStatusRecordView> kept = KeptRecord();
        // The job is looked at only at the end of a round, so a running sequence plays to its last
        // frame before it stops.
        if (!kept || kept->Fixed().CurrentJob.dwJobStatus == JOB_ITEM_NONE) {
            StopAnimation(window);
            return 0;
        }
        g_sw.frameShown = FALSE;  // a gap with the background picture alone
        SetTimer(window, SW_TIMER_ANIMATION, kAnimationGapMs, NULL);
    }
    RepaintAnimated();
    return next;
}
