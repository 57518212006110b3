// Printer DCs (display lists in MM_HIMETRIC, rendered pages, the provider and sink hooks),
// surface DCs for window painting, and PNG pictures read back through libpng.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <unistd.h>

#include "winsim/internal/gdi.h"
#include "winsim/internal/text.h"

namespace {

namespace gdi = winsim::gdi;

// The ANSI calls below take code page 932 bytes, while the source literals are UTF-8, so the text
// goes through UTF-16 on the way. Recorded display items are compared with the UTF-8 form, not
// with this result.
std::string Sjis(const char* utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

// The process id keeps runs in parallel apart. Whatever an earlier run left under the same name is
// deleted first, so a second call with the same name in one process empties the first one's
// directory. The caller removes the directory when done.
std::filesystem::path TempDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("winsim-gdi-" + std::string(name) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Counts the pixels that are not pure white, with right and bottom exclusive. The rectangle is cut
// to the surface first, so one that is empty or lies outside counts 0. Adding 0L gives both
// arguments of std::max the type long, whatever the width of LONG.
int Ink(const gdi::Surface& s, RECT r) {
    int n = 0;
    for (int y = std::max(0L + r.top, 0L); y < std::min<long>(r.bottom, s.Height()); ++y)
        for (int x = std::max(0L + r.left, 0L); x < std::min<long>(r.right, s.Width()); ++x)
            n += s.At(x, y) != 0xFFFFFF;
    return n;
}

// Matches the whole UTF-8 string of a text item and returns the first hit, or nullptr. The pointer
// leads into page.items, so it holds as long as the page lives unchanged.
const gdi::DisplayItem* FindText(const gdi::PrintedPage& page, const std::string& utf8) {
    for (const auto& item : page.items)
        if (item.kind == gdi::DisplayItem::Kind::Text && item.text == utf8) return &item;
    return nullptr;
}

TEST(Printer, TwoPageDocumentInHimetricIsRecordedAndRendered) {
    auto dir = TempDir("print");
    // The variable is process-wide, so it is unset after the job; otherwise later tests would
    // print into this directory too.
    setenv("WINSIM_PRINT_DIR", dir.c_str(), 1);
    // Drops what earlier tests printed, so that the count of one document below means this one.
    gdi::TakePrintedDocuments();
    HDC dc = CreateDCA(nullptr, "ZQR4W Colour Laser", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    // The default printer: 600 dpi A4 with 4 mm margins.
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    // A4 is 210 x 297 mm: 210 * 600 / 25.4 = 4960.6 and 297 * 600 / 25.4 = 7015.7, both rounded to
    // nearest. The 4 mm margin is 94.5 dots, taken as 94.
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 4961);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 7016);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 94);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4961 - 2 * 94);
    // The printable width in whole millimetres: 4773 dots * 25.4 / 600 = 202.06.
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 202);
    DOCINFOA di{sizeof di, "Status page", nullptr, nullptr, 0};
    int job = StartDocA(dc, &di);
    ASSERT_GT(job, 0);

    ASSERT_GT(StartPage(dc), 0);
    SetMapMode(dc, MM_HIMETRIC);
    std::string face = Sjis("ＭＳ ゴシック");
    // A negative height is the character height without internal leading: 423 hundredths of a
    // millimetre is 12 points, and 423 * 600 / 2540 = 99.9 gives the 100 font pixels expected
    // below.
    HFONT font = CreateFontA(-423, 0, 0, 0, FW_BOLD, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0,
                             FIXED_PITCH, face.c_str());
    HGDIOBJ old_font = SelectObject(dc, font);
    // The origin is the top left of the printable area and y grows upwards, so places down the
    // page have negative y.
    TextOutA(dc, 2000, -1500, "Printer status", 14);
    std::string jp = Sjis("印刷中です");
    TextOutA(dc, 2000, -2500, jp.c_str(), static_cast<int>(jp.size()));
    MoveToEx(dc, 1000, -3000, nullptr);
    LineTo(dc, 19000, -3000);
    Rectangle(dc, 1000, -4000, 5000, -6000);
    SIZE extent;
    GetTextExtentPoint32A(dc, "Printer status", 14, &extent);
    // The accepted range is about 381 to 634. A cell height given in dots, near 120, would fall
    // outside it.
    EXPECT_NEAR(extent.cy, 423 * 1.2, 423 * 0.3);  // logical units, hundredths of a millimetre
    ASSERT_GT(EndPage(dc), 0);

    ASSERT_GT(StartPage(dc), 0);
    // The map mode is set again for this page, but the font is not selected again. The table below
    // expects the same face, height and weight for "Page 2", so the selection has to outlast
    // EndPage and StartPage.
    SetMapMode(dc, MM_HIMETRIC);
    // The point given to TextOutA is now the right end of the baseline. The display item records
    // that reference point, not the place where the first glyph starts.
    SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
    TextOutA(dc, 19000, -27000, "Page 2", 6);
    ASSERT_GT(EndPage(dc), 0);
    // The font must leave the DC before it is deleted, since GDI does not delete an object that is
    // still selected.
    SelectObject(dc, old_font);
    DeleteObject(font);
    EXPECT_EQ(EndDoc(dc), job);
    DeleteDC(dc);
    unsetenv("WINSIM_PRINT_DIR");

    auto docs = gdi::TakePrintedDocuments();
    ASSERT_EQ(docs.size(), 1u);
    const gdi::PrintedDocument& doc = docs[0];
    EXPECT_EQ(doc.doc_name, "Status page");
    ASSERT_EQ(doc.pages.size(), 2u);
    // Each text at its place in hundredths of a millimetre and in dots (x 600 / 2540, y down).
    struct Expect {
        // Dots are rounded to nearest: 2000 gives 472.4, so 472; 2500 gives 590.6, so 591; 27000
        // gives 6377.95, so 6378.
        int page;
        std::string text;
        POINT logical;
        POINT device;
    } expected[] = {{0, "Printer status", {2000, -1500}, {472, 354}},
                    {0, "印刷中です", {2000, -2500}, {472, 591}},
                    {1, "Page 2", {19000, -27000}, {4488, 6378}}};
    for (const Expect& e : expected) {
        const gdi::DisplayItem* item = FindText(doc.pages[e.page], e.text);
        ASSERT_NE(item, nullptr) << e.text;
        EXPECT_EQ(item->logical_pos.x, e.logical.x) << e.text;
        EXPECT_EQ(item->logical_pos.y, e.logical.y) << e.text;
        EXPECT_EQ(item->device_pos.x, e.device.x) << e.text;
        EXPECT_EQ(item->device_pos.y, e.device.y) << e.text;
        EXPECT_EQ(item->face, "ＭＳ ゴシック");
        EXPECT_EQ(item->font_height, -423);
        EXPECT_EQ(item->font_pixels, 100);
        EXPECT_EQ(item->weight, FW_BOLD);
    }
    const auto& items = doc.pages[0].items;
    auto line = std::find_if(items.begin(), items.end(),
                             [](auto& i) { return i.kind == gdi::DisplayItem::Kind::Line; });
    ASSERT_NE(line, items.end());
    // MoveToEx and LineTo together make one item holding both ends. The size is asserted because
    // the points are indexed next: 1000 gives 236.2 and 3000 gives 708.7 dots.
    ASSERT_EQ(line->device_points.size(), 2u);
    EXPECT_EQ(line->device_points[0].x, 236);
    EXPECT_EQ(line->device_points[0].y, 709);
    EXPECT_EQ(line->device_points[1].x, 4488);
    auto rect = std::find_if(items.begin(), items.end(),
                             [](auto& i) { return i.kind == gdi::DisplayItem::Kind::Rectangle; });
    ASSERT_NE(rect, items.end());
    // The logical rectangle keeps the coordinates as passed, with top above bottom in a y that
    // grows upwards. In dots y is turned over: 4000 gives 944.9 and 6000 gives 1417.3.
    EXPECT_EQ(rect->logical.left, 1000);
    EXPECT_EQ(rect->logical.top, -4000);
    EXPECT_EQ(rect->device.top, 945);
    EXPECT_EQ(rect->device.bottom, 1417);

    // The rendered pages: ink where the texts and the line are, white elsewhere.
    auto page1 = gdi::DecodePng(doc.pages[0].png);
    ASSERT_TRUE(page1);
    // The picture covers the printable area, not the sheet, so device coordinates index it
    // directly without adding the margin.
    EXPECT_EQ(page1->Width(), 4773);
    EXPECT_EQ(page1->Height(), 7016 - 2 * 94);
    EXPECT_GT(Ink(*page1, {472, 354, 1400, 480}), 1000);
    EXPECT_GT(Ink(*page1, {472, 591, 1000, 720}), 1000);
    // The first text hangs from y 354 by its top edge, so a strip that ends at 340 has to stay
    // blank.
    EXPECT_EQ(Ink(*page1, {300, 0, 4000, 340}), 0);
    // A point on the ruled line between its ends at x 236 and 4488, in the row computed above.
    EXPECT_EQ(page1->At(2000, 709), 0u);
    auto page2 = gdi::DecodePng(doc.pages[1].png);
    ASSERT_TRUE(page2);
    EXPECT_GT(Ink(*page2, {4000, 6290, 4488, 6378}), 200);  // right-aligned on the baseline
    EXPECT_EQ(Ink(*page2, {4489, 6200, 4773, 6500}), 0);

    // WINSIM_PRINT_DIR got the pages and the display list.
    std::string base = "Status_page-" + std::to_string(job);
    EXPECT_TRUE(std::filesystem::exists(dir / (base + "-p1.png")));
    EXPECT_TRUE(std::filesystem::exists(dir / (base + "-p2.png")));
    std::ifstream json(dir / (base + ".json"));
    std::stringstream text;
    text << json.rdbuf();
    // The Japanese text stands in the JSON as plain UTF-8, not as escapes.
    EXPECT_NE(text.str().find("\"text\": \"印刷中です\""), std::string::npos);
    EXPECT_NE(text.str().find("\"logical_pos\": [2000,-1500]"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// A 600 dpi logo placed in hundredths of a millimetre, then a magenta-keyed picture drawn
// through a memory DC that copies the page area back and forth, as a printed page does.
TEST(Printer, BitmapsPlacedInHimetricLandUprightAndKeyed) {
    gdi::TakePrintedDocuments();
    HDC dc = CreateDCA(nullptr, "Logo", nullptr, nullptr);
    DOCINFOA di{sizeof di, "logo", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc, &di), 0);
    StartPage(dc);
    SetMapMode(dc, MM_HIMETRIC);
    // 30 x 30 pixels, bottom-up 24 bpp: the top half red with a magenta middle, the bottom half
    // blue; at 600 dpi that is 127 x 127 hundredths of a millimetre, so every edge is exact.
    const int n = 30, units = 127;
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), n, n, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // DIB scan lines are padded to a multiple of four bytes: 30 * 3 = 90 becomes 92. Indexing by
    // 90 would shear the picture.
    const int stride = (n * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * n, 0);
    for (int scan = 0; scan < n; ++scan)
        for (int x = 0; x < n; ++x) {
            // A positive height in the header means bottom-up, so scan 0 is the lowest row and
            // scans 15 to 29 are the top half. The key takes columns 10 to 19 of that half.
            bool top = scan >= n / 2, key = top && x >= 10 && x < 20;
            uint8_t* p = &bits[static_cast<size_t>(scan) * stride + 3 * x];
            // The bytes run blue, green, red, and green stays 0 from the vector's fill. Blue and
            // red both at 255 make the magenta key.
            p[0] = top ? (key ? 255 : 0) : 255;
            p[2] = top ? 255 : 0;
        }
    const auto* info = reinterpret_cast<const BITMAPINFO*>(&header);
    // The destination height is negative because the picture runs down from y -635 while y grows
    // upwards. 1270 and 635 map to exactly 300 and 150 dots. The return value is the number of
    // scan lines, hence n.
    ASSERT_EQ(StretchDIBits(dc, 1270, -635, units, -units, 0, 0, n, n, bits.data(), info,
                            DIB_RGB_COLORS, SRCCOPY),
              n);
    auto items = gdi::CurrentPageItems(dc);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, gdi::DisplayItem::Kind::Bitmap);
    EXPECT_EQ(items[0].source_width, n);
    EXPECT_EQ(items[0].device.left, 300);
    EXPECT_EQ(items[0].device.top, 150);
    EXPECT_EQ(items[0].device.right, 330);
    EXPECT_EQ(items[0].logical.left, 1270);
    EXPECT_EQ(items[0].logical.top, -635);
    // The keyed copy at (3048, -635): page area into a memory DC, AND mask, OR image, back.
    HDC mem = CreateCompatibleDC(dc);
    // A new memory DC starts in MM_TEXT, so it needs the page's mode before the same 127 units can
    // mean 30 dots on both sides of the copy.
    SetMapMode(mem, MM_HIMETRIC);
    // Made compatible with the printer DC, not with mem, whose initial bitmap is monochrome and
    // would give a monochrome copy of the page.
    HBITMAP area = CreateCompatibleBitmap(dc, n, n);
    HGDIOBJ old = SelectObject(mem, area);
    EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSX), 600);
    // Saves the page under the target, x 3048 being 720 dots, so that the key can let it show
    // through.
    ASSERT_TRUE(BitBlt(mem, 0, 0, units, -units, dc, 3048, -635, SRCCOPY));
    HBITMAP image = CreateDIBitmap(dc, &header, CBM_INIT, bits.data(), info, DIB_RGB_COLORS);
    HDC idc = CreateCompatibleDC(dc);
    SelectObject(idc, image);
    HDC mdc = CreateCompatibleDC(dc);
    HBITMAP mask = CreateBitmap(n, n, 1, 1, nullptr);
    SelectObject(mdc, mask);
    // In a blit from colour to monochrome, pixels equal to the source's background colour become 1
    // and all others 0. This colour therefore picks the key.
    SetBkColor(idc, RGB(255, 0, 255));
    BitBlt(mdc, 0, 0, n, n, idc, 0, 0, SRCCOPY);  // white where magenta
    // From monochrome to colour, 1 bits take the destination's background colour and 0 bits its
    // text colour. Here the key is ANDed with black and the rest with white, which leaves the rest
    // unchanged.
    SetBkColor(idc, RGB(0, 0, 0));
    SetTextColor(idc, RGB(255, 255, 255));
    BitBlt(idc, 0, 0, n, n, mdc, 0, 0, SRCAND);  // the image's key becomes black
    // The masks are combined pixel for pixel, so n counts dots here, not hundredths of a
    // millimetre.
    SetMapMode(mem, MM_TEXT);
    // The opposite colours to those of idc: the AND keeps the page under the key and blackens it
    // elsewhere. The OR then fills in the image: white page OR black key stays white, and black OR
    // red gives red.
    SetBkColor(mem, RGB(255, 255, 255));
    SetTextColor(mem, RGB(0, 0, 0));
    BitBlt(mem, 0, 0, n, n, mdc, 0, 0, SRCAND);
    BitBlt(mem, 0, 0, n, n, idc, 0, 0, SRCPAINT);
    SetMapMode(mem, MM_HIMETRIC);
    ASSERT_TRUE(BitBlt(dc, 3048, -635, units, -units, mem, 0, 0, SRCCOPY));
    auto page = gdi::SurfaceOfDC(dc);
    ASSERT_TRUE(page);
    // Points just inside and just outside the edges of both copies. Column 15 of the top half is
    // magenta at x 315 in the plain copy and page white at x 735 in the keyed one.
    struct Probe {
        int x, y;
        uint32_t pixel;
    } probes[] = {
        {300, 150, 0xFF0000}, {315, 150, 0xFF00FF}, {329, 164, 0xFF0000},
        {300, 165, 0x0000FF},  // the logo upright
        {329, 179, 0x0000FF}, {330, 150, 0xFFFFFF}, {300, 180, 0xFFFFFF},
        {720, 150, 0xFF0000}, {735, 150, 0xFFFFFF}, {745, 160, 0xFF0000},
        {735, 170, 0x0000FF},  // keyed
        {749, 179, 0x0000FF}, {750, 150, 0xFFFFFF},
    };
    for (const Probe& p : probes) EXPECT_EQ(page->At(p.x, p.y), p.pixel) << p.x << "," << p.y;
    SelectObject(mem, old);
    // The DCs go before the bitmaps, because image and mask are still selected in two of them.
    for (HDC d : {mem, idc, mdc}) DeleteDC(d);
    for (HBITMAP b : {area, image, mask}) DeleteObject(b);
    EndPage(dc);
    EndDoc(dc);
    DeleteDC(dc);
    gdi::TakePrintedDocuments();
}

TEST(Printer, ProviderAndSinkHooksReplaceTheDefaults) {
    // Returning nullopt means that no such printer exists, which CreateDCA turns into a null
    // handle and an error code. The DEVMODE pointer is null when the caller passes none.
    gdi::SetPrinterProvider(
        [](std::string_view device, const DEVMODEA* dm) -> std::optional<gdi::PrinterCaps> {
            if (device != "Small") return std::nullopt;
            gdi::PrinterCaps c;
            // At 100 dpi the numbers are easy to follow: 850 x 1100 dots less a 25 dot margin on
            // each side leaves 800 x 1050.
            c.dpi_x = c.dpi_y = 100;
            c.physical_width = 850;
            c.physical_height = 1100;
            c.offset_x = c.offset_y = 25;
            c.printable_width = 800;
            c.printable_height = 1050;
            c.orientation = dm ? dm->dmOrientation : DMORIENT_PORTRAIT;
            return c;
        });
    int aborted = 0;
    std::vector<gdi::PrintedDocument> got;
    // The three callbacks start a job and name its number, take over the finished document, and
    // hear of an abort. The last two capture locals by reference, so the sink must be reset before
    // this test returns.
    gdi::SetJobSink({[](std::string_view, const DOCINFOA&) { return 77; },
                     [&](gdi::PrintedDocument&& d) {
                         got.push_back(std::move(d));
                         return true;
                     },
                     [&](int id) { aborted = id; }});
    // Cleared first, so that the code read below comes from the failed CreateDCA.
    SetLastError(0);
    EXPECT_EQ(CreateDCA(nullptr, "Missing", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    HDC dc = CreateDCA("WINSPOOL", "Small", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 100);
    POINT offset;
    EXPECT_EQ(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset), 1);
    EXPECT_EQ(offset.x, 25);
    int esc = GETPHYSPAGESIZE;
    // The query passes the number of the escape in question as its input data and answers through
    // the return value.
    EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, sizeof esc, reinterpret_cast<LPCSTR>(&esc), nullptr), 1);
    DOCINFOA di{sizeof di, "One", nullptr, nullptr, 0};
    EXPECT_EQ(StartDocA(dc, &di), 77);
    EXPECT_EQ(StartDocA(dc, &di), SP_ERROR);  // one document at a time
    StartPage(dc);
    // The map mode is still MM_TEXT, so these are dots.
    RECT r{10, 10, 20, 20};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(gdi::CurrentPageItems(dc).size(), 1u);
    EndPage(dc);
    EXPECT_EQ(EndDoc(dc), 77);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].pages.size(), 1u);
    EXPECT_EQ(got[0].pages[0].width, 800);
    EXPECT_EQ(got[0].pages[0].items[0].kind, gdi::DisplayItem::Kind::Fill);
    EXPECT_EQ(got[0].pages[0].items[0].fill, RGB(0, 0, 0));
    // An aborted document is not handed over.
    StartDocA(dc, &di);
    StartPage(dc);
    // The abort reaches the third callback with the sink's own job number, and nothing is added to
    // got. After it no document is open, so EndPage fails.
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_EQ(aborted, 77);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    DeleteDC(dc);
    gdi::SetJobSink({});
    gdi::SetPrinterProvider({});
    // Documents taken by the sink do not show up in the process's own list as well.
    EXPECT_TRUE(gdi::TakePrintedDocuments().empty());
}

TEST(Printer, AbortProcedureAndDeletingTheDcAbortTheJob) {
    std::vector<int> aborted;
    int finished = 0;
    // With no start callback the job number comes from the default, which is positive and grows
    // with each job. The finish callback counts its calls to show that it is not reached.
    gdi::SetJobSink({nullptr, [&](gdi::PrintedDocument&&) { return ++finished > 0; },
                     [&](int id) { aborted.push_back(id); }});
    HDC dc = CreateDCA(nullptr, "Abort", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOA di{sizeof di, "a", nullptr, nullptr, 0};
    int job = StartDocA(dc, &di);
    ASSERT_GT(job, 0);
    // Returning FALSE asks for the job to be cancelled. EndPage reports SP_APPABORT and the
    // document is already gone, so the EndDoc after it has nothing to end.
    ASSERT_EQ(SetAbortProc(dc, [](HDC, int) -> BOOL { return FALSE; }), 1);
    StartPage(dc);
    EXPECT_EQ(EndPage(dc), SP_APPABORT);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    // Removed, so that the second job can end only by the deletion of its DC.
    SetAbortProc(dc, nullptr);
    int second = StartDocA(dc, &di);
    ASSERT_GT(second, job);
    StartPage(dc);
    EXPECT_TRUE(DeleteDC(dc));
    // Each job is reported once, in the order the jobs were aborted.
    EXPECT_EQ(aborted, (std::vector<int>{job, second}));
    EXPECT_EQ(finished, 0);
    gdi::SetJobSink({});
}

// The sink decides by document, at StartDocA. A declined one gets a default job number and ends in
// the list that TakePrintedDocuments returns, past the finish and abort callbacks.
TEST(Printer, ADocumentTheSinkDeclinesIsKeptInTheProcess) {
    int finished = 0, aborted = 0;
    gdi::SetJobSink({[](std::string_view device, const DOCINFOA&) {
                         return device == "Mine" ? 5 : gdi::kJobDeclined;
                     },
                     [&](gdi::PrintedDocument&&) { return ++finished > 0; },
                     [&](int) { ++aborted; }});
    gdi::TakePrintedDocuments();
    HDC other = CreateDCA(nullptr, "Other", nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    DOCINFOA di{sizeof di, "kept", nullptr, nullptr, 0};
    int job = StartDocA(other, &di);
    ASSERT_GT(job, 0);
    StartPage(other);
    EndPage(other);
    EXPECT_EQ(EndDoc(other), job);
    auto kept = gdi::TakePrintedDocuments();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].doc_name, "kept");
    // Aborting a declined document does not reach the sink either.
    ASSERT_GT(StartDocA(other, &di), 0);
    EXPECT_GT(AbortDoc(other), 0);
    // Neither count goes negative, so a sum of 0 shows that neither callback ran for both declined
    // documents.
    EXPECT_EQ(finished + aborted, 0);
    // The sink's own documents still go to it.
    HDC mine = CreateDCA(nullptr, "Mine", nullptr, nullptr);
    EXPECT_EQ(StartDocA(mine, &di), 5);
    // A document without pages is handed over too.
    EXPECT_EQ(EndDoc(mine), 5);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(gdi::TakePrintedDocuments().empty());
    for (HDC dc : {other, mine}) DeleteDC(dc);
    gdi::SetJobSink({});
}

TEST(Printer, DefaultProviderHonoursPaperAndOrientation) {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    // dmFields says which members count; orientation and paper size are the two set here.
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    dm.dmPaperSize = DMPAPER_LETTER;
    HDC dc = CreateICA(nullptr, "Any", nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    // Letter is 8.5 x 11 inches, 5100 x 6600 dots upright; landscape swaps the two.
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 6600);  // 11 inches at 600 dpi
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 5100);
    DOCINFOA di{sizeof di, "x", nullptr, nullptr, 0};
    EXPECT_EQ(StartDocA(dc, &di), SP_ERROR);  // an information context does not print
    DeleteDC(dc);
}

// A picture with shapes, edges and Japanese text on a window-like surface, written as PNG
// and read back; WINSIM_GDI_PICTURE=path keeps a copy to look at.
TEST(Picture, SurfaceDcDrawsAtItsOriginAndPngRoundTrips) {
    auto surface = std::make_shared<gdi::Surface>(260, 140, 0x808080);
    // Logical (0, 0) falls on surface pixel (10, 20), and the bounds are in surface coordinates. A
    // client area of 240 x 110 thus fills them exactly and leaves a grey frame around.
    HDC dc = gdi::CreateSurfaceDC(surface, {10, 20}, {10, 20, 250, 130});
    ASSERT_NE(dc, nullptr);
    RECT client{0, 0, 240, 110};
    // FillRect takes a system colour index plus one in place of a brush; the one added keeps index
    // 0 from looking like a null handle.
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    RECT button{10, 70, 90, 96};
    DrawEdge(dc, &button, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    SetBkMode(dc, TRANSPARENT);
    // The ampersand underlines the next letter instead of being drawn, and -1 means the text ends
    // at its null.
    DrawTextA(dc, "&OK", -1, &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    HGDIOBJ old = SelectObject(dc, green);
    Ellipse(dc, 150, 10, 230, 60);
    SelectObject(dc, old);
    DeleteObject(green);
    // Dotted and dashed styles of CreatePen need a width of 1 or less; a wider pen would draw
    // solid.
    HPEN red = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
    old = SelectObject(dc, red);
    POINT tri[] = {{110, 100}, {140, 70}, {170, 100}};
    Polygon(dc, tri, 3);
    SelectObject(dc, old);
    DeleteObject(red);
    std::string face = Sjis("ＭＳ Ｐゴシック");
    HFONT font =
        CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, face.c_str());
    old = SelectObject(dc, font);
    std::string jp = Sjis("用紙がありません");
    TextOutA(dc, 8, 8, jp.c_str(), static_cast<int>(jp.size()));
    RECT focus{6, 6, 140, 30};
    DrawFocusRect(dc, &focus);
    SelectObject(dc, old);
    DeleteObject(font);
    // Drawing beyond the bounds leaves the rest of the surface alone.
    MoveToEx(dc, -50, 115, nullptr);
    // Row 115 is surface row 135, below the bounds that end at 130, and the line also runs past
    // both sides. The grey probe at (255, 135) lies on its path.
    LineTo(dc, 400, 115);
    DeleteDC(dc);
    // The probes are in surface coordinates, written as origin plus logical place. Right and
    // bottom are exclusive, so the last column of the button is 89 and its last row 95.
    EXPECT_EQ(surface->At(5, 5), 0x808080u);
    EXPECT_EQ(surface->At(10, 20), 0xC0C0C0u);
    EXPECT_EQ(surface->At(20 + 40, 70 + 20 + 13), 0xC0C0C0u);  // button face
    EXPECT_EQ(surface->At(10 + 10, 20 + 70), 0xC0C0C0u);       // raised outer top-left: 3D light
    EXPECT_EQ(surface->At(10 + 89, 20 + 95), 0x000000u);       // bottom-right: dark shadow
    EXPECT_EQ(surface->At(10 + 190, 20 + 35), 0x00A000u);      // inside the ellipse
    EXPECT_EQ(surface->At(255, 20 + 115), 0x808080u);          // outside the bounds
    int ink = 0;
    // The low byte is blue: 0xC0 in the button face and near 0 in black text. The window covers
    // the text's area and stops short of the ellipse, which starts at x 160.
    for (int y = 28; y < 48; ++y)
        for (int x = 18; x < 150; ++x) ink += (surface->At(x, y) & 0xFF) < 0x60;
    EXPECT_GT(ink, 100);  // the Japanese text

    std::vector<uint8_t> png = gdi::EncodePng(*surface);
    ASSERT_FALSE(png.empty());
    auto back = gdi::DecodePng(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width(), 260);
    EXPECT_EQ(back->Pixels(), surface->Pixels());
    auto dir = TempDir("picture");
    ASSERT_TRUE(gdi::WritePng(*surface, dir / "picture.png"));
    auto read = gdi::ReadPng(dir / "picture.png");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Pixels(), surface->Pixels());
    if (const char* keep = std::getenv("WINSIM_GDI_PICTURE"))
        std::filesystem::copy_file(dir / "picture.png", keep,
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(dir);
    std::string error;
    // A valid signature and the start of an IHDR chunk, cut off before its data. The failure
    // therefore has to come from reading the header, not from the signature check.
    uint8_t junk[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                        0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    EXPECT_FALSE(gdi::DecodePng(junk, &error));
    EXPECT_FALSE(error.empty());
}

// The CRC-32 that ends each PNG chunk, computed bit by bit from the low end, with the start value
// all ones and the result inverted. No bytes give 0.
uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

TEST(Png, APictureLargerThanItsDataCouldHoldIsRefusedBeforeItsPixelsAreTaken) {
    // A 4 x 4 picture whose header then claims 16384 x 16384: its few compressed bytes cannot
    // hold that many rows, so nothing near a gigabyte is allocated for it.
    gdi::Surface small(4, 4, 0x00123456);
    std::vector<uint8_t> png = gdi::EncodePng(small);
    // 8 bytes of signature and 25 of IHDR: length 4, type 4, data 13 and CRC 4. The writes below
    // reach up to byte 32.
    ASSERT_GT(png.size(), 33u);
    for (size_t at : {16u, 20u}) {  // IHDR's width and height
        png[at] = 0;
        png[at + 1] = 0;
        // Big-endian 00 00 40 00 is 16384.
        png[at + 2] = 0x40;
        png[at + 3] = 0;
    }
    // A chunk's CRC covers type and data but not the length: 4 + 13 = 17 bytes from offset 12.
    // With a stale CRC the header itself would be rejected and the size check never tested.
    uint32_t crc = Crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    std::string error;
    EXPECT_FALSE(gdi::DecodePng(png, &error));
    // The message tells this refusal from one for another reason, such as a bad checksum.
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    // The unaltered encoding still decodes, so the refusal came from the claimed size.
    auto back = gdi::DecodePng(gdi::EncodePng(small), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->Pixels(), small.Pixels());
}

}  // namespace
