// The page machinery of the printed pages: the progress popup, the device mode of a page, the
// layout strings, fonts and text, the title band, the pictures and the document's life.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sw.h"

// ---- print kinds and the progress popup -------------------------------------------------------

namespace {

struct PrintKindName {
    int kind;
    UINT nameString;
};
// Kind 15 has no row: it, and every other kind without one, names the status print.
const PrintKindName kPrintKindNames[] = {
    {0, 6400},  {1, 6401},  {2, 6402},  {3, 6415},  {4, 6416},  {5, 6417},
    {6, 6418},  {7, 6405},  {8, 6403},  {9, 6409},  {10, 6410}, {11, 6411},
    {12, 6412}, {13, 6413}, {14, 6414}, {16, 6421},
};

}  // namespace

// The fallback is the first row, so the row of kind 0 must stay first. Kind 15 gives 6400, as does
// an unlisted number such as 99.
UINT PrintKindNameString(int kind) {
    for (const PrintKindName& row : kPrintKindNames)
        if (row.kind == kind) return row.nameString;
    return kPrintKindNames[0].nameString;
}

// The output is emptied before anything is loaded, so a missing string leaves an empty text with
// FALSE.
BOOL PrintProgressText(int kind, LPSTR out, size_t size) {
    if (!out || size == 0) return FALSE;
    out[0] = 0;
    char name[128] = "", format[128] = "";
    if (LoadStringA(g_sw.hInstance, PrintKindNameString(kind), name, sizeof name) <= 0 ||
        LoadStringA(g_sw.hInstance, IDS_SW_PRINT_PROGRESS, format, sizeof format) <= 0)
        return FALSE;
    char text[320];
    // The format comes from the string table and must take exactly one string argument, the name.
    std::snprintf(text, sizeof text, format, name);
    CopyTextCut(out, size, text, size - 1);
    return TRUE;
}

// Sizes the popup to its text, places the text at (26, 24) and centres the popup over its owner.
static void FitPrintProgress(HWND dialog, LPCSTR text) {
    HWND label = GetDlgItem(dialog, IDC_SW_PRINT_PROGRESS_TEXT);
    RECT extent;
    // If the text cannot be measured, the popup keeps the size and place of its template.
    if (!MeasureText(dialog, text, &extent)) return;
    LONG textWidth = extent.right - extent.left, textHeight = extent.bottom - extent.top;
    // The 52 is the left margin of 26 twice. Below, 62 leaves 38 under the text after the 24 above
    // it. Frame and caption are added because SetWindowPos takes the outer size.
    LONG width = textWidth + 52 + 2 * (GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXBORDER));
    LONG height = textHeight + 62 + GetSystemMetrics(SM_CYCAPTION) +
                  2 * (GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYBORDER));
    SetWindowPos(dialog, NULL, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (label) SetWindowPos(label, NULL, 26, 24, textWidth, textHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    HWND parent = GetParent(dialog);
    // Centring comes last because it depends on the final size. The owner is used when the dialog
    // has no parent.
    CentreDialog(parent ? parent : GetWindow(dialog, GW_OWNER), dialog);
}

// The kind of print arrives as the lParam of WM_INITDIALOG, handed over by OpenPrintProgress. The
// dialog is modeless, so it is closed with DestroyWindow and not EndDialog.
INT_PTR CALLBACK ShowPrintProgress(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    switch (message) {
        case WM_INITDIALOG: {
            char text[320] = "";
            PrintProgressText(static_cast<int>(lParam), text, sizeof text);
            FitPrintProgress(dialog, text);
            SetDlgItemTextA(dialog, IDC_SW_PRINT_PROGRESS_TEXT, text);
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(dialog);
            return TRUE;
    }
    return FALSE;
}

// Returns NULL when the dialog cannot be created. ClosePrintProgress accepts that, so a print can
// run without its popup.
HWND OpenPrintProgress(HWND owner, int kind) {
    HWND popup = CreateDialogParamA(g_sw.hInstance, MAKEINTRESOURCEA(IDD_SW_PRINT_PROGRESS), owner,
                                    ShowPrintProgress, static_cast<LPARAM>(kind));
    if (popup) {
        ShowWindow(popup, SW_SHOW);
        // The print runs on this thread: the popup is painted now or not until it ends.
        UpdateWindow(popup);
    }
    return popup;
}

void ClosePrintProgress(HWND popup) {
    // The popup may already be gone, since it handles WM_CLOSE itself. SendMessageA returns only
    // after the message is handled, so the window is destroyed by then.
    if (popup && IsWindow(popup)) SendMessageA(popup, WM_CLOSE, 0, 0);
}

// ---- device mode of a page ----------------------------------------------------------------------

BOOL GetPrinterDevMode(LPCSTR printerName, DEVMODEA** devMode) {
    if (!printerName || !devMode) return FALSE;
    *devMode = NULL;
    HANDLE printer = NULL;
    if (!OpenPrinterA(const_cast<LPSTR>(printerName), &printer, NULL)) return FALSE;
    // The first call only asks for the size, which covers the driver's private data behind the
    // public structure and so may exceed sizeof(DEVMODEA). An error comes back negative and fails
    // the size test below.
    LONG size = DocumentPropertiesA(NULL, printer, const_cast<LPSTR>(printerName), NULL, NULL, 0);
    DEVMODEA* block = size >= static_cast<LONG>(sizeof(DEVMODEA))
                          ? static_cast<DEVMODEA*>(StatusAlloc(static_cast<SIZE_T>(size)))
                          : NULL;
    if (block && DocumentPropertiesA(NULL, printer, const_cast<LPSTR>(printerName), block, NULL,
                                     DM_OUT_BUFFER) == IDOK) {
        *devMode = block;
    } else if (block) {
        StatusFree(block);
    }
    // Reached with or without a block, so the printer handle is closed on both paths. On TRUE the
    // caller owns the block and frees it with FreePrinterDevMode.
    ClosePrinter(printer);
    return *devMode != NULL;
}

void FreePrinterDevMode(DEVMODEA* devMode) {
    if (devMode) StatusFree(devMode);
}

// Overwrites only public fields of the driver's defaults and leaves its private data alone.
// Variant 'U' selects Letter and any other A4, but the service test is A4 in monochrome whatever
// the variant.
BOOL PrintPageSetupFor(DEVMODEA* devMode, DWORD kind, char variant) {
    if (!devMode) return FALSE;
    BOOL serviceTest = kind == PAGE_KIND_SERVICE_TEST;
    devMode->dmPaperSize = !serviceTest && variant == 'U' ? DMPAPER_LETTER : DMPAPER_A4;
    devMode->dmColor = serviceTest ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
    devMode->dmOrientation = DMORIENT_PORTRAIT;
    devMode->dmCopies = 1;
    devMode->dmDefaultSource = 7;  // automatic
    devMode->dmDuplex = 1;         // simplex
    devMode->dmMediaType = 1;
    devMode->dmPrintQuality = 600;
    // A driver heeds only the fields flagged here, so a newly set field needs its flag too. The
    // flags are added, which keeps those the driver had set.
    devMode->dmFields |= DM_PAPERSIZE | DM_COLOR | DM_ORIENTATION | DM_COPIES | DM_DEFAULTSOURCE |
                         DM_DUPLEX | DM_MEDIATYPE | DM_PRINTQUALITY;
    return TRUE;
}

BOOL PrintPageSetup(DEVMODEA* devMode, DWORD kind) {
    return PrintPageSetupFor(devMode, kind, GetDriverVariantLetter());
}

// ---- layout -------------------------------------------------------------------------------------

DWORD LayoutNumberOf(LPCSTR text) {
    DWORD value = 0;
    // Reading stops at the first character that is no digit: "120x" gives 120, while "-5", an
    // empty text and NULL give 0.
    for (; text && *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<DWORD>(*text - '0');
    return value;
}

// FALSE means the string is missing or empty. A string that does not begin with a digit still
// counts as loaded, with the value 0.
BOOL LoadLayoutNumber(UINT stringId, DWORD* value) {
    char text[32] = "";
    if (LoadStringA(g_sw.hInstance, stringId, text, sizeof text) <= 0) return FALSE;
    if (value) *value = LayoutNumberOf(text);
    return TRUE;
}

// A missing string and a stored 0 look the same here; LoadLayoutNumber tells them apart.
DWORD LayoutNumber(UINT stringId) {
    DWORD value = 0;
    return LoadLayoutNumber(stringId, &value) ? value : 0;
}

namespace {

// The strings of one font of a set: face, character set, size, weight.
struct LayoutFontStrings {
    UINT face, charSet, size, weight;
};
struct LayoutSetStrings {
    LayoutFontStrings font[kPageFontCount];  // face 0: the font is not loaded
    UINT linePitch;
};
// The set number passed to LoadPageLayout is the index into this table, so the order of the rows
// matters. Within a row the fonts stand in the order of the font indexes.
const LayoutSetStrings kLayoutSets[] = {
    {{{7100, 7000, 7300, 7400}, {7102, 7002, 7302, 7402}, {0, 0, 0, 0}}, 7200},
    {{{7101, 7001, 7301, 7401}, {7103, 7003, 7303, 7403}, {7105, 7005, 7305, 7405}}, 7201},
};

}  // namespace

BOOL LoadPageLayout(DWORD set, PageLayout* layout) {
    if (!layout || set >= sizeof kLayoutSets / sizeof kLayoutSets[0]) return FALSE;
    // Clearing first leaves a skipped font with an empty face, which CreatePageFont refuses. After
    // FALSE the layout may be partly filled and must not be used.
    std::memset(layout, 0, sizeof *layout);
    const LayoutSetStrings& strings = kLayoutSets[set];
    for (int i = 0; i < kPageFontCount; ++i) {
        const LayoutFontStrings& f = strings.font[i];
        if (!f.face) continue;
        PageFont& font = layout->font[i];
        DWORD weight = 0;
        if (LoadStringA(g_sw.hInstance, f.face, font.face, sizeof font.face) <= 0 ||
            !LoadLayoutNumber(f.charSet, &font.charSet) || !LoadLayoutNumber(f.size, &font.size) ||
            !LoadLayoutNumber(f.weight, &weight))
            return FALSE;
        // The weight string serves as a switch: any number but 0 gives bold, and 0 leaves the
        // weight to the font mapper.
        font.weight = weight ? FW_BOLD : 0;
    }
    return LoadLayoutNumber(strings.linePitch, &layout->linePitch);
}

// A pitch of 120 gives 120 * 254 / 72 = 423, the fraction being cut. A NULL layout gives 0, which
// would put all lines at the same height.
int LinePitchUnits(const PageLayout* layout) {
    return layout ? static_cast<int>(layout->linePitch * 254 / 72) : 0;
}

// ---- fonts and text -----------------------------------------------------------------------------

int PageFontHeight(HDC dc, const PageLayout* layout, int font) {
    if (!dc || !layout || font < 0 || font >= kPageFontCount) return 0;
    // Sizes are in tenths of a point, 720 to the inch: 120 at 600 dpi is 100 pixels.
    int pixels = static_cast<int>(layout->font[font].size) * GetDeviceCaps(dc, LOGPIXELSY) / 720;
    // Two points are converted and subtracted so that the origins of the mapping cancel out; the
    // sign is dropped because the logical y axis may run upwards.
    POINT p[2] = {{0, 0}, {0, pixels}};
    DPtoLP(dc, p, 2);
    int height = p[1].y - p[0].y;
    return height < 0 ? -height : height;
}

HFONT CreatePageFont(HDC dc, const PageLayout* layout, int font) {
    if (!dc || !layout || font < 0 || font >= kPageFontCount || !layout->font[font].face[0])
        return NULL;
    const PageFont& f = layout->font[font];
    // The negative height asks for the height of the characters without internal leading, not of
    // the whole cell. The caller owns the font and must delete it.
    return CreateFontA(-PageFontHeight(dc, layout, font), 0, 0, 0, static_cast<int>(f.weight), FALSE,
                       FALSE, FALSE, static_cast<BYTE>(f.charSet), OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, f.face);
}

// Text in a layout font at (x, y), black with no background; the font is deselected and deleted.
static BOOL DrawFontText(HDC dc, int x, int y, const PageLayout* layout, int font, LPCSTR text,
                         int length) {
    HFONT made = CreatePageFont(dc, layout, font);
    if (!made) return FALSE;
    HGDIOBJ old = SelectObject(dc, made);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // Callers count y down the page, while the mapping has y growing upwards, hence the minus
    // sign.
    BOOL drawn = TextOutA(dc, x, -y, text, length);
    // The font is taken out of the DC first, since GDI objects must not be deleted while selected.
    SelectObject(dc, old);
    DeleteObject(made);
    return drawn;
}

BOOL DrawPageText(HDC dc, int x, int y, const PageLayout* layout, LPCSTR text) {
    if (!text) return FALSE;
    return DrawFontText(dc, x, y, layout, PAGE_FONT_BODY, text, static_cast<int>(std::strlen(text)));
}

// The colon stands at valueX and the value 400 units to its right. An empty or NULL value prints
// only the colon and is no failure.
BOOL PrintValueLine(HDC dc, const PageLayout* layout, int valueX, int line, LPCSTR text) {
    int y = line * LinePitchUnits(layout);
    BOOL drawn = DrawPageText(dc, valueX, y, layout, ":");
    if (text && text[0]) drawn = DrawPageText(dc, valueX + 400, y, layout, text) && drawn;
    return drawn;
}

// Scales by 600 / dpi: an extent of 500 at 300 dpi becomes 1000. A resolution of 0 or less returns
// the extent unchanged.
int TitleBandWidth(int extent, int dpi) {
    return dpi > 0 ? static_cast<int>(static_cast<long long>(extent) * 600 / dpi) : extent;
}

BOOL DrawTitleBand(HDC dc, int x, int y, const PageLayout* layout, LPCSTR text, int extraWidth) {
    if (!dc || !text) return FALSE;
    HFONT made = CreatePageFont(dc, layout, PAGE_FONT_TITLE);
    if (!made) return FALSE;
    HGDIOBJ old = SelectObject(dc, made);
    int length = static_cast<int>(std::strlen(text));
    SIZE extent = {0, 0};
    GetTextExtentPoint32A(dc, text, length, &extent);
    int height = PageFontHeight(dc, layout, PAGE_FONT_TITLE);
    // The band runs from y to y + height + 400 and the text starts at y + 200, so 200 units stay
    // free above and below a line of that height.
    RECT band = {x, -y, x + TitleBandWidth(extent.cx, GetDeviceCaps(dc, LOGPIXELSX)) + extraWidth,
                 -(y + height + 400)};
    COLORREF oldText = SetTextColor(dc, RGB(255, 255, 255));
    COLORREF oldBack = SetBkColor(dc, RGB(0, 0, 0));
    // ETO_OPAQUE fills the band with the background colour in the same call that draws the text,
    // so no separate fill is needed.
    BOOL drawn = ExtTextOutA(dc, x, -(y + 200), ETO_OPAQUE | ETO_CLIPPED, &band, text,
                             static_cast<UINT>(length), NULL);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    SelectObject(dc, old);
    DeleteObject(made);
    return drawn;
}

// Gives each byte its grid column, or -1 where nothing is drawn, and returns the number of bytes
// that fit. "A", a tab and "B" give 0, -1 and 8, and the result is 3. The array needs room for
// capacity entries.
int GridColumns(LPCSTR text, int* columns, int capacity) {
    if (!text) return 0;
    int column = 0, at = 0;
    while (text[at] && at < capacity) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\t') {
            // A tab moves to the next multiple of 8: column 3 goes to 8, and column 8 goes to 16.
            int next = (column / 8 + 1) * 8;
            if (next > kGridColumns) break;
            columns[at++] = -1;
            column = next;
            continue;
        }
        // A lead byte without its second byte, at the end of the text or of the array, counts as a
        // single character.
        BOOL wide = IsDBCSLeadByte(c) && text[at + 1] && at + 1 < capacity;
        int width = wide ? 2 : 1;
        // A double-byte character that would cross the right edge ends the line whole instead of
        // being split.
        if (column + width > kGridColumns) break;
        columns[at] = column;
        if (wide) columns[at + 1] = -1;
        at += width;
        column += width;
    }
    return at;
}

BOOL DrawGridText(HDC dc, int x, int y, const PageLayout* layout, LPCSTR text) {
    if (!dc || !layout || !text) return FALSE;
    HFONT single = CreatePageFont(dc, layout, PAGE_FONT_SINGLE_BYTE);
    HFONT wide = CreatePageFont(dc, layout, PAGE_FONT_BODY);
    BOOL drawn = single && wide;
    if (drawn) {
        HGDIOBJ old = SelectObject(dc, single);
        TEXTMETRICA metrics;
        // The cell width comes from the single-byte font, which is selected first for this reason;
        // a double-byte character takes two such cells.
        int cell = GetTextMetricsA(dc, &metrics) ? metrics.tmAveCharWidth : 0;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        int length = static_cast<int>(std::strlen(text));
        int columns[1040];
        int count = GridColumns(text, columns, length < 1040 ? length : 1040);
        // Each character is placed by its own column, so differences between the widths of the two
        // fonts do not add up along the line.
        for (int at = 0; at < count; ++at) {
            if (columns[at] < 0) continue;
            BOOL lead = IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < count;
            SelectObject(dc, lead ? wide : single);
            TextOutA(dc, x + columns[at] * cell, -y, text + at, lead ? 2 : 1);
        }
        SelectObject(dc, old);
    }
    if (single) DeleteObject(single);
    if (wide) DeleteObject(wide);
    // TRUE means that both fonts could be made; the results of the single TextOutA calls are not
    // gathered.
    return drawn;
}

// ---- pictures -----------------------------------------------------------------------------------

namespace {

// A bitmap resource checked against its size: header, colour table and rows all inside it.
struct PageDib {
    // Both pointers lead into the module's resource data, so nothing is freed and they hold only
    // while the module is loaded.
    const BITMAPINFO* info;
    const BYTE* bits;
    LONG width, height;
};

BOOL LoadPageDib(WORD bitmapId, PageDib* out) {
    HRSRC resource = FindResourceA(g_sw.hInstance, MAKEINTRESOURCEA(bitmapId), RT_BITMAP);
    HGLOBAL loaded = resource ? LoadResource(g_sw.hInstance, resource) : NULL;
    const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : NULL;
    DWORD size = resource ? SizeofResource(g_sw.hInstance, resource) : 0;
    if (!data || size < sizeof(BITMAPINFOHEADER)) return FALSE;
    const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(data);
    if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > size || h->biWidth <= 0 || h->biHeight == 0 ||
        (h->biBitCount != 1 && h->biBitCount != 4 && h->biBitCount != 8 && h->biBitCount != 24))
        return FALSE;
    // A colour count of 0 in the header stands for the full table, for example 256 entries at 8
    // bits. At 24 bits no table is expected.
    uint64_t colours = h->biBitCount == 24 ? 0 : (h->biClrUsed ? h->biClrUsed : 1u << h->biBitCount);
    // A negative height marks rows stored from the top down. Only the size is made positive; the
    // header keeps its sign for the drawing call.
    LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, or 30 bytes, and take 32.
    uint64_t stride = (static_cast<uint64_t>(h->biWidth) * h->biBitCount + 31) / 32 * 4;
    uint64_t need = h->biSize + colours * 4 + stride * static_cast<uint64_t>(height);
    if (need > size) return FALSE;
    out->info = reinterpret_cast<const BITMAPINFO*>(data);
    out->bits = data + h->biSize + colours * 4;
    out->width = h->biWidth;
    out->height = height;
    return TRUE;
}

}  // namespace

// Pictures are drawn for 600 dpi: 1200 pixels become 600 at 300 dpi. The outputs are optional and
// stay untouched on failure.
BOOL PageBitmapSize(WORD bitmapId, int dpi, int* width, int* height) {
    PageDib dib;
    if (!LoadPageDib(bitmapId, &dib) || dpi <= 0) return FALSE;
    if (width) *width = static_cast<int>(dib.width * dpi / 600);
    if (height) *height = static_cast<int>(dib.height * dpi / 600);
    return TRUE;
}

BOOL DrawPageBitmap(HDC dc, WORD bitmapId, int x, int y, int dpi, int* width, int* height) {
    PageDib dib;
    if (!dc || dpi <= 0 || !LoadPageDib(bitmapId, &dib)) return FALSE;
    int w = static_cast<int>(dib.width * dpi / 600), h = static_cast<int>(dib.height * dpi / 600);
    // Drawn in device pixels, whatever the mapping mode: the place is mapped first.
    POINT at = {x, y};
    LPtoDP(dc, &at, 1);
    int mode = SetMapMode(dc, MM_TEXT);
    int lines = StretchDIBits(dc, at.x, at.y, w, h, 0, 0, dib.width, dib.height, dib.bits, dib.info,
                              DIB_RGB_COLORS, SRCCOPY);
    if (mode) SetMapMode(dc, mode);
    // The size is given in device pixels, not in logical units, and is set even when the drawing
    // fails.
    if (width) *width = w;
    if (height) *height = h;
    return lines > 0;
}

BOOL DrawPageLogo(HDC dc, int x, int y, int dpi) {
    // The logo takes y down the page like the text functions, while DrawPageBitmap takes a logical
    // coordinate, so the sign is turned here.
    return DrawPageBitmap(dc, IDB_SW_PAGE_LOGO, x, -y, dpi, NULL, NULL);
}

// ---- documents ----------------------------------------------------------------------------------

void ShowPrintInfoError(HWND owner) {
    char title[64] = "", text[256] = "";
    LoadStringA(g_sw.hInstance, IDS_SW_PRINT_INFO_TITLE, title, sizeof title);
    LoadStringA(g_sw.hInstance, IDS_SW_PRINT_INFO_TEXT, text, sizeof text);
    MessageBoxA(owner, text, title, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

// First step of a job. It clears the structure without releasing anything, so a job in use must go
// through ReleasePageJob before it is begun again.
BOOL BeginPageJob(PageJob* job, LPCSTR printerName) {
    if (!job) return FALSE;
    std::memset(job, 0, sizeof *job);
    return GetPrinterDevMode(printerName, &job->devMode);
}

// The device mode takes effect here, so changes such as those of PrintPageSetup must be made
// between BeginPageJob and this call. If FALSE comes from a bad resolution, the DC stays in the
// job for ReleasePageJob to delete.
BOOL CreatePageDC(PageJob* job, LPCSTR printerName) {
    if (!job || !job->devMode) return FALSE;
    job->dc = CreateDCA(NULL, printerName, NULL, job->devMode);
    if (!job->dc) return FALSE;
    job->dpi = GetDeviceCaps(job->dc, LOGPIXELSX);
    job->dpiY = GetDeviceCaps(job->dc, LOGPIXELSY);
    job->width = GetDeviceCaps(job->dc, HORZRES);
    job->height = GetDeviceCaps(job->dc, VERTRES);
    return job->dpi > 0 && job->dpiY > 0;
}

BOOL StartPageDocument(PageJob* job, UINT documentString) {
    if (!job || !job->dc) return FALSE;
    char name[130] = "";
    if (LoadStringA(g_sw.hInstance, documentString, name, sizeof name) <= 0) return FALSE;
    DOCINFOA info = {sizeof info, name, NULL, NULL, 0};
    // This flag lets pages start and tells ReleasePageJob whether there is a document to abort.
    job->docStarted = StartDocA(job->dc, &info) > 0;
    return job->docStarted;
}

BOOL StartPrintedPage(PageJob* job) {
    if (!job || !job->docStarted) return FALSE;
    job->pageStarted = StartPage(job->dc) > 0;
    return job->pageStarted;
}

BOOL EndPrintedPage(PageJob* job) {
    if (!job || !job->pageStarted) return FALSE;
    // Cleared before EndPage, so a page whose end fails is not ended a second time.
    job->pageStarted = FALSE;
    return EndPage(job->dc) > 0;
}

BOOL EndPageDocument(PageJob* job) {
    if (!job || !job->docStarted) return FALSE;
    if (EndDoc(job->dc) > 0) {
        job->docStarted = FALSE;
        return TRUE;
    }
    return FALSE;  // still started: ReleasePageJob aborts it
}

// Can be called after a failure at any step, since each part is tested before use. Handles and
// flags are cleared, so a second call finds nothing to release.
void ReleasePageJob(PageJob* job) {
    if (!job) return;
    ClosePrintProgress(job->popup);
    job->popup = NULL;
    // A document that did not end whole is taken back: its spooler job is deleted.
    if (job->docStarted && job->dc) AbortDoc(job->dc);
    job->docStarted = job->pageStarted = FALSE;
    // AbortDoc needs the DC, so it is deleted only after the document has been taken back.
    if (job->dc) DeleteDC(job->dc);
    job->dc = NULL;
    FreePrinterDevMode(job->devMode);
    job->devMode = NULL;
}
