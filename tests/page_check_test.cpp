// The page checks on a page printed with GDI through the spooler, the family's driver, language
// monitor and extension monitor to the simulated printer, which keeps its page blocks: a text
// found where it was drawn and not when shifted or different, white on black as holes, a box of
// ink and blank paper.
#include "page_check.h"

#include <filesystem>

#include "local_printer_scenario.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Prints one page through GDI and checks the decoded result, so each expectation tests the drawing
// path and the page checks together. Most passing checks are paired with a near miss that must
// fail, which shows the checks can tell the difference.
class PageCheck : public scenario::LocalPrinterMachine {
  protected:
    void SetUp() override {
        LocalPrinterMachine::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before printer_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // Again, keeping its pages.
        ASSERT_TRUE(printer_->Stop());
        std::string error;
        ASSERT_TRUE(printer_->Start(scenario::BinDir() / "zqr4w-printer", {"--speed", "6000", "--keep-pages"}, &error))
            << error;
    }
};

TEST_F(PageCheck, TextInkAndBlankAreFoundWhereThePageHasThem) {
    machine_->Attach();
    HDC dc = CreateDCA(nullptr, scenario::kLocalPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOA di{sizeof di, "checks", nullptr, nullptr, 0};
    int job = StartDocA(dc, &di);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    // Units are now 0.01 mm with y growing upwards, so places down the page are negative here,
    // while the checks below take the same distances as positive numbers.
    SetMapMode(dc, MM_HIMETRIC);
    SetBkMode(dc, TRANSPARENT);
    // The size 100 is in tenths of a point: 100 * 2540 / 720 gives 352, or 3.52 mm. The minus sign
    // asks for character height rather than cell height.
    HFONT font = CreateFontA(-(100 * 2540 / 720), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             "Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    TextOutA(dc, 1500, -2000, "Status 123", 10);
    // A black band with white text, and a box of ink.
    RECT band{6550, -600, 12000, -1200};
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    // ETO_OPAQUE fills the band with the background colour even though the background mode is
    // TRANSPARENT.
    ExtTextOutA(dc, 6600, -650, ETO_OPAQUE | ETO_CLIPPED, &band, "BAND", 4, nullptr);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT box{3000, -5000, 5000, -6000};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The font must be out of the DC before it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);

    fs::path kept = machine_->Dir() / "devices" / "LPT1.pages" / (std::to_string(job) + "-1.bin");
    // EndDoc can return before the printer has the page, so wait for the kept file.
    ASSERT_TRUE(winsim::testing::WaitFor([&] { return fs::exists(kept); }, 30s)) << kept;
    std::string error;
    auto page = zqr4w::printer::DecodePageFile(kept, &error);
    ASSERT_TRUE(page) << error;
    EXPECT_TRUE(zqr4w::printer::WritePagePng(*page, machine_->Dir() / "checks.png", &error)) << error;
    if (const char* keep = std::getenv("ZQR4W_KEEP_PAGES"))
        fs::copy_file(machine_->Dir() / "checks.png", fs::path(keep) / "page_check.png",
                      fs::copy_options::overwrite_existing);
    EXPECT_EQ(page->header.width, 4960);
    EXPECT_EQ(page->header.paperSize, 9);

    EXPECT_TRUE(pagecheck::ExpectText(*page, "Status 123", "Courier New", 100, FW_NORMAL, 1500, 2000));
    EXPECT_FALSE(pagecheck::ExpectText(*page, "Status 124", "Courier New", 100, FW_NORMAL, 1500, 2000));
    // 13 units are 0.13 mm, about three dots at 600 dpi.
    EXPECT_FALSE(pagecheck::ExpectText(*page, "Status 123", "Courier New", 100, FW_NORMAL, 1513, 2000))
        << "three dots to the right";
    EXPECT_FALSE(pagecheck::ExpectText(*page, "Status 123", "Courier New", 100, FW_NORMAL, 1500, 1987))
        << "three dots up";
    EXPECT_FALSE(pagecheck::ExpectText(*page, "Status 123", "Courier New", 120, FW_NORMAL, 1500, 2000))
        << "another size";
    EXPECT_TRUE(pagecheck::ExpectText(*page, "BAND", "Courier New", 100, FW_NORMAL, 6600, 650,
                                      pagecheck::Ink::Holes));
    EXPECT_FALSE(pagecheck::ExpectText(*page, "BAND", "Courier New", 100, FW_NORMAL, 6600, 650));
    EXPECT_TRUE(pagecheck::ExpectInk(*page, {3000, 5000, 5000, 6000}));
    // Starts 1 mm left of the box, so the area takes in a strip of bare paper.
    EXPECT_FALSE(pagecheck::ExpectInk(*page, {2900, 5000, 5000, 6000}));
    EXPECT_TRUE(pagecheck::ExpectBlank(*page, {3000, 7000, 9000, 9000}));
    // Overlaps the box's lower right corner by 1 mm each way.
    EXPECT_FALSE(pagecheck::ExpectBlank(*page, {4900, 5900, 5100, 6100}));
    machine_->Detach();
}

}  // namespace
