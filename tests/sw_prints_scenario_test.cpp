// The status window's prints and maintenance operations as a person uses them, on a Windows 98
// computer with the family installed, the real spooler and status manager and the simulated
// printer on LPT1 keeping its pages: the status print, the network status print, the
// position-adjustment print, the test charts, calibration, the progress popup and the failures.
// Only the menu, clicks, answers and descriptions drive the window; the printed pages are read
// back from the printer (DecodePage) and each is saved as a PNG beside the build's programs.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "page_check.h"
#include "page_decode.h"
#include "sw_scenario_fixture.h"
#include "winsim/internal/text.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace spool = winsim::testing::spool;
using winsim::testing::WaitFor;
using winsim::testing::Windows;
using zqr4w::printer::DecodedPage;

const char kGothic[] = "ＭＳ ゴシック";
const char kNoInfo[] =
    "印刷情報を取得できませんでした。印刷可能な状態であることを確認してから実行しなおしてください。";
constexpr int kLine = 317;  // the status page's line pitch, 9 pt

// A text of the pages in "ＭＳ ゴシック" of a size in tenths of a point, its height in whole dots
// of 600 dpi as the page's fonts are made.
// A page's document name (the page start's text) in UTF-8.
std::string DocumentOf(const DecodedPage& page) {
    return winsim::Utf16ToUtf8(winsim::ToUtf16(page.text, 932));
}

::testing::AssertionResult Text(const DecodedPage& page, const std::string& text, int size, int x, int y,
                                pagecheck::Ink ink = pagecheck::Ink::Black) {
    const int height = size * 600 / 720 * 2540 / 600;
    return pagecheck::ExpectTextOfHeight(page, text, kGothic, height, 0, x, y, ink);
}

// A 1-bit picture of the build (the status window's bitmaps), rows top-down; ink where the
// colour is black.
struct Picture {
    int width = 0, height = 0;
    std::vector<bool> ink;
    bool At(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
};
Picture ReadPicture(const fs::path& file) {
    Picture p;
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24; };
    if (b.size() < 62) return p;
    const uint32_t offset = u32(10);
    p.width = static_cast<int>(u32(18));
    p.height = static_cast<int>(u32(22));
    const size_t stride = (static_cast<size_t>(p.width) + 31) / 32 * 4;
    if (b.size() < offset + stride * p.height) return Picture{};
    const bool zeroIsBlack = b[54] == 0 && b[55] == 0 && b[56] == 0;
    p.ink.resize(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            bool one = b[offset + stride * (p.height - 1 - y) + x / 8] >> (7 - x % 8) & 1;
            p.ink[static_cast<size_t>(y) * p.width + x] = one != zeroIsBlack;
        }
    return p;
}
// The share of the picture's dots that the page shows the same with its top-left at (x, y) dots.
double PictureMatch(const DecodedPage& page, const Picture& picture, int x, int y) {
    if (!picture.width) return 0;
    size_t same = 0;
    for (int yy = 0; yy < picture.height; ++yy)
        for (int xx = 0; xx < picture.width; ++xx) same += page.Ink(3, x + xx, y + yy) == picture.At(xx, yy);
    return static_cast<double>(same) / (static_cast<size_t>(picture.width) * picture.height);
}

// The grid's column width: Courier New's average character width at a height (hundredths of a
// millimetre), in bold as the network page draws it.
int GridCell(int height) {
    HDC device = CreateDCA(nullptr, "Page check", nullptr, nullptr);
    if (!device) return 0;
    HDC dc = CreateCompatibleDC(device);
    SetMapMode(dc, MM_HIMETRIC);
    HFONT font = CreateFontA(-height, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, FIXED_PITCH, "Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    DeleteDC(device);
    return metrics.tmAveCharWidth;
}

fs::path PageFolder() {
    fs::path folder = BinDir().parent_path() / "sw-print-pages";
    fs::create_directories(folder);
    return folder;
}

// A control of a described dialog.
const winsim::ui::UiNode* ControlOf(const winsim::ui::UiNode& tree, int id) {
    return tree.FindId(id);
}

class PrintsScenario : public StatusWindowTest {
  protected:
    // extra: further install-family options.
    void BootFamily(const std::vector<std::string>& extra) {
        if (!StatusWindowProgramsBuilt({"ZQR4WSWA.EXE", "ZQR4WTC.BIN"}))
            GTEST_SKIP() << "the family's programs are not all built";
        ASSERT_EQ(Boot({.printer = {"--speed", "6000"}, .install = extra}), "");
    }
    void SetUp() override { BootFamily({"--port-monitor-version", "1.20"}); }
    void TearDown() override {
        if (m_) spool::ClearFaults(*m_);
        Shutdown();
    }

    // Stops the printer, sets its sleep word and position offsets in its kept state, and starts
    // it again keeping its pages.
    void RestartPrinter(const std::string& settings, const std::string& position) {
        ASSERT_TRUE(printer_->Stop());
        if (!settings.empty() || !position.empty()) {
            std::ifstream in(printer_->StateFile());
            std::stringstream out;
            for (std::string line; std::getline(in, line);) {
                if (!settings.empty() && line.rfind("settings=", 0) == 0) {
                    // userMode|sleepWord|calibrationTimer|cassetteByte|longSleep: the sleep word.
                    std::vector<std::string> f;
                    std::stringstream fields(line.substr(9));
                    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
                    if (f.size() > 1) f[1] = settings;
                    line = "settings=";
                    for (size_t i = 0; i < f.size(); ++i) line += (i ? "|" : "") + f[i];
                }
                if (!position.empty() && line.rfind("position=", 0) == 0) line = "position=" + position;
                out << line << "\n";
            }
            in.close();
            std::ofstream(printer_->StateFile()) << out.str();
        }
        std::string error;
        ASSERT_TRUE(printer_->Start(BinDir() / "zqr4w-printer", {"--speed", "6000", "--keep-pages"}, &error))
            << error;
    }
    // The menu command once the window's status allows it.
    void Command(int id) {
        ASSERT_TRUE(WaitMenuItem(id, true)) << "menu item " << id;
        ui_->Menu(window_, std::to_string(id));
    }

    fs::path PagesDir() const { return m_->Dir() / "devices" / "LPT1.pages"; }
    std::vector<fs::path> PageFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        // Only whole pages: the printer writes each as ".bin.part" and renames it when complete.
        for (const auto& e : fs::directory_iterator(PagesDir(), ec))
            if (e.path().extension() == ".bin") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    // Waits for `count` pages that were not there before; they are remembered as seen.
    std::vector<DecodedPage> NewPages(size_t count, const std::string& name) {
        std::vector<fs::path> fresh;
        WaitFor([&] {
            fresh.clear();
            for (const auto& f : PageFiles())
                if (!seen_.count(f)) fresh.push_back(f);
            return fresh.size() >= count;
        }, 60s);
        std::vector<DecodedPage> pages;
        for (const auto& f : fresh) {
            seen_.insert(f);
            std::string error;
            auto page = zqr4w::printer::DecodePageFile(f, &error);
            EXPECT_TRUE(page) << f << ": " << error;
            if (!page) continue;
            fs::path png = PageFolder() / (name + "-" + std::to_string(pages.size() + 1) + ".png");
            EXPECT_TRUE(zqr4w::printer::WritePagePng(*page, png, &error)) << error;
            pages.push_back(std::move(*page));
        }
        return pages;
    }
    void ForgetPages() {
        for (const auto& f : PageFiles()) seen_.insert(f);
    }
    // The number of jobs the printer finished.
    size_t FinishedJobs() {
        std::string jobs = printer_->Jobs();
        size_t n = 0;
        for (size_t at = jobs.find("done "); at != std::string::npos; at = jobs.find("done ", at + 1)) ++n;
        return n;
    }
    std::string Requests() {
        std::string answer;
        printer_->Command("requests", &answer);
        return answer;
    }
    // A later command shows that the window handled the ones before it.
    void Settle() { ui_->Menu(window_, "111"); }

    std::set<fs::path> seen_;
};

TEST_F(PrintsScenario, StatusPrintShowsThePrintersValuesOnTheirLines) {
    RestartPrinter("30", "-15|0|0|0|0|0");
    Shell("option cassettes 2");
    Shell("history add 0x1a2 100");
    Shell("history add 0xe001 250");
    StartWindow();

    // Cancel prints nothing.
    Command(122);
    EXPECT_EQ(ui_->Answer("Cancel", "プリンタステータスプリント"), "ステータスプリントを印刷します。");
    Settle();

    Command(122);
    EXPECT_EQ(ui_->Answer("OK", "プリンタステータスプリント"), "ステータスプリントを印刷します。");
    auto pages = NewPages(1, "status-print");
    ASSERT_EQ(pages.size(), 1u);
    const DecodedPage& p = pages[0];
    EXPECT_EQ(DocumentOf(p), "ステータスプリント");
    EXPECT_EQ(p.planes.size(), 4u);
    EXPECT_EQ(p.header.paperSize, 9);
    EXPECT_EQ(p.header.orientation, 1);
    EXPECT_EQ(p.header.width, 4960);
    EXPECT_EQ(p.header.height, 7016);
    EXPECT_EQ(p.header.defaultSource, 7);
    EXPECT_EQ(p.header.duplex, 1);
    EXPECT_TRUE(Text(p, "ステータスプリント", 240, 6550, 800, pagecheck::Ink::Holes));
    EXPECT_TRUE(pagecheck::ExpectInk(p, {6560, 610, 6650, 700})) << "the band's corner";
    EXPECT_TRUE(Text(p, "オプション機器", 80, 1500, 7 * kLine));
    EXPECT_TRUE(Text(p, "カセット2", 80, 3000, 8 * kLine));
    EXPECT_TRUE(Text(p, ":", 80, 11790, 8 * kLine));
    EXPECT_TRUE(Text(p, "あり", 80, 12190, 8 * kLine));
    EXPECT_TRUE(Text(p, "カセット3", 80, 3000, 9 * kLine));
    EXPECT_TRUE(Text(p, "なし", 80, 12190, 9 * kLine));
    // Line 15: the sleep time; line 35 the manual tray's offset (no cassette 1 feed row).
    EXPECT_TRUE(Text(p, "スリープモード移行時間", 80, 4500, 15 * kLine));
    EXPECT_TRUE(Text(p, "30 分", 80, 12190, 15 * kLine));
    EXPECT_TRUE(Text(p, "手差し(トレイ)", 80, 4500, 34 * kLine));
    EXPECT_TRUE(Text(p, "-1.5 mm", 80, 12190, 34 * kLine));
    EXPECT_TRUE(Text(p, "コントローラバージョン", 80, 1500, 49 * kLine));
    EXPECT_TRUE(Text(p, "01.02", 80, 12190, 49 * kLine));
    // The history: its heading at line 62, two entries of three rows.
    EXPECT_TRUE(Text(p, "デバイス最新履歴", 80, 1500, 62 * kLine));
    EXPECT_TRUE(Text(p, "コード", 80, 3000, 63 * kLine));
    EXPECT_TRUE(Text(p, "コード", 80, 3000, 66 * kLine));
    EXPECT_FALSE(Text(p, "コード", 80, 3000, 69 * kLine));
    EXPECT_TRUE(Text(p, "カウンタ", 80, 1500, 70 * kLine));
    EXPECT_TRUE(pagecheck::ExpectInk(p, {1300, 700, 1400, 800}, pagecheck::kBlackPlane, 0.5)) << "the logo";
    EXPECT_TRUE(ui_->MessageBoxes().empty()) << "a whole page is not reported";

    // With cassette 1's feed setting a row appears and the later rows move one line.
    std::string key = "HKLM\\Software\\Kavro\\ZQR4W\\" + std::string(kPrinter) + "\\PSW";
    std::string command = Quote((BinDir() / "winsim").string()) + " reg " + Quote(m_->Dir().string()) + " set " +
                          Quote(key) + " dwUseC1PaperFeedSetting REG_DWORD 1 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Command(122);
    ui_->Answer("OK", "プリンタステータスプリント");
    pages = NewPages(1, "status-print-c1");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(Text(pages[0], "カセット1", 80, 4500, 30 * kLine));
    EXPECT_TRUE(Text(pages[0], "縦送り", 80, 12190, 30 * kLine));
    EXPECT_TRUE(Text(pages[0], "-1.5 mm", 80, 12190, 35 * kLine));

    // A failed history read prints no history rows, and then says the page is incomplete.
    Shell("fail-request 62");
    Command(122);
    ui_->Answer("OK", "プリンタステータスプリント");
    EXPECT_EQ(ui_->Answer("OK", "警告"), kNoInfo);
    pages = NewPages(1, "status-print-no-history");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(Text(pages[0], "デバイス最新履歴", 80, 1500, 63 * kLine));
    EXPECT_TRUE(Text(pages[0], "カウンタ", 80, 1500, 65 * kLine));
}

TEST_F(PrintsScenario, NetworkStatusPrintShowsThePrintersTextThePortAndTheMonitor) {
    RestartPrinter("", "");
    Shell("option network-status on");
    StartWindow();
    Command(123);
    EXPECT_EQ(ui_->Answer("OK", "ネットワークステータスプリント"), "ネットワークステータスプリントを印刷します。");
    auto pages = NewPages(1, "network-status-print");
    ASSERT_EQ(pages.size(), 1u);
    const DecodedPage& p = pages[0];
    EXPECT_EQ(DocumentOf(p), "ネットワークステータスプリント");
    EXPECT_EQ(p.planes.size(), 4u);
    EXPECT_TRUE(Text(p, "ネットワークステータスプリント", 240, 5500, 1200, pagecheck::Ink::Holes));
    // The printer's text at x 1278 from y 2802, one 12 pt line (423 units) apart, in bold
    // Courier New on a grid of its own width; then an empty line, the port, the monitor and its
    // version.
    const int line = 120 * 600 / 720 * 2540 / 600;
    const int courier = 100 * 600 / 720 * 2540 / 600;
    const int cell = GridCell(courier);
    ASSERT_GT(cell, 0);
    // Characters at their grid columns: (text, column, line, single-byte).
    const struct {
        const char* text;
        int column, line;
        bool single;
    } grid[] = {
        {"N", 0, 0, true},   {"s", 8, 0, true},  {"1", 24, 0, true}, {"I", 0, 1, true}, {"1", 13, 1, true},
        {"ポ", 0, 10, false}, {"ト", 4, 10, false}, {":", 40, 10, true}, {"L", 41, 10, true},
        {"カ", 0, 11, false}, {"Z", 7, 11, true}, {"バ", 8, 12, false}, {":", 40, 12, true}, {"1", 41, 12, true},
        {"2", 43, 12, true},
    };
    for (const auto& g : grid) {
        const int x = 1278 + g.column * cell, y = 2802 + g.line * line;
        EXPECT_TRUE(g.single ? pagecheck::ExpectTextOfHeight(p, g.text, "Courier New", courier, 700, x, y)
                             : Text(p, g.text, 100, x, y))
            << g.text << " at column " << g.column << " of line " << g.line;
    }
    EXPECT_TRUE(pagecheck::ExpectBlank(p, {1278, 2802 + 9 * line + 20, 12000, 2802 + 10 * line - 20}))
        << "the empty line after the printer's text";
    EXPECT_TRUE(ui_->MessageBoxes().empty());

    // Failed network text: nothing printed, the warning.
    Shell("fail-request 6");
    Command(123);
    ui_->Answer("OK", "ネットワークステータスプリント");
    EXPECT_EQ(ui_->Answer("OK", "警告"), kNoInfo);
    Settle();
    EXPECT_EQ(FinishedJobs(), 1u) << printer_->Jobs();
    EXPECT_TRUE(NewPages(0, "none").empty());
}

TEST_F(PrintsScenario, PositionAdjustmentPrintsCrossesOnTheChosenSource) {
    RestartPrinter("", "");
    Shell("option cassettes 3");
    Shell("option duplex on");
    Shell("paper cassette2 A3");
    StartWindow();
    Command(124);
    uint32_t dialog = ui_->WaitWindow("#32770", "印字位置調整");
    auto tree = ui_->Describe(dialog);
    for (int id : {1186, 1187, 1188, 1196, 1156}) {
        ASSERT_NE(ControlOf(tree, id), nullptr) << id;
        EXPECT_TRUE(ControlOf(tree, id)->enabled) << id;
    }
    EXPECT_FALSE(ControlOf(tree, 1197)->enabled) << "no fourth cassette";
    EXPECT_TRUE(ControlOf(tree, 1186)->checked);
    ui_->Shot(dialog, PageFolder() / "dialog-131.png");
    ui_->Click(dialog, 1188);
    ui_->Click(dialog, 1156);
    ui_->Click(dialog, IDOK);
    auto pages = NewPages(2, "position-adjustment");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(DocumentOf(pages[0]), "印字位置調整");
    // Bitmap 604 on the first side, 603 on the second, centred, their top 15 mm (354 dots) down.
    const fs::path pictures = BinDir().parent_path() / "SW" / "bitmaps";
    const Picture front = ReadPicture(pictures / "sw604.bmp"), back = ReadPicture(pictures / "sw603.bmp");
    ASSERT_GT(front.width, 0);
    const int left = pagecheck::kMarginDots + (pages[0].header.width - 2 * pagecheck::kMarginDots - 1) / 2 - front.width / 2;
    const int top = pagecheck::kMarginDots + 354;
    EXPECT_GT(PictureMatch(pages[0], front, left, top), 0.999);
    EXPECT_LT(PictureMatch(pages[0], back, left, top), 0.99);
    EXPECT_GT(PictureMatch(pages[1], back, left, top), 0.999);
    for (const auto& p : pages) {
        EXPECT_EQ(p.planes.size(), 1u) << "monochrome";
        EXPECT_EQ(p.header.paperSize, 8);
        EXPECT_EQ(p.header.orientation, 1);
        EXPECT_EQ(p.header.defaultSource, 3);
        EXPECT_EQ(p.header.duplex, 3);
        // Cross squares of 236 dots at the corners and the middles of the edges of the printable
        // area: each with its outline and its two centre lines, and paper just outside it.
        const int s = 236, m = pagecheck::kMarginDots;
        const int W = p.header.width - 2 * m, H = p.header.height - 2 * m;
        const int right = W - 1 - s, bottom = H - 1 - s;
        const POINT places[] = {{0, 0},          {0, bottom},         {right, 0},     {right, bottom},
                                {0, bottom / 2}, {right, bottom / 2}, {right / 2, 0}, {right / 2, bottom}};
        for (const POINT& at : places) {
            const int x0 = m + at.x, y0 = m + at.y;
            int across = 0, down = 0, top = 0, side = 0;
            for (int k = 0; k <= s; ++k) {
                across += p.Ink(3, x0 + k, y0 + s / 2);
                down += p.Ink(3, x0 + s / 2, y0 + k);
                top += p.Ink(3, x0 + k, y0);
                side += p.Ink(3, x0 + s, y0 + k);
            }
            EXPECT_GT(across, s * 9 / 10) << at.x << "," << at.y;
            EXPECT_GT(down, s * 9 / 10) << at.x << "," << at.y;
            EXPECT_GT(top, s * 9 / 10) << at.x << "," << at.y;
            EXPECT_GT(side, s * 9 / 10) << at.x << "," << at.y;
            EXPECT_FALSE(p.Ink(3, x0 + s / 4, y0 + s + 12)) << "below the square at " << at.x << "," << at.y;
        }
    }
}

TEST_F(PrintsScenario, PositionAdjustmentSourcesAndSizes) {
    RestartPrinter("", "");
    Shell("option cassettes 2");
    Shell("option duplex on");
    Shell("paper cassette1 15");  // a double postcard: device-mode size 69, not used
    Shell("paper cassette2 B5");
    StartWindow();
    // (source control, duplex, paper, orientation, source, duplex mode)
    const struct {
        int control;
        bool duplex;
        int paper, orientation, source, duplexMode, pages;
    } cases[] = {
        {1186, false, 9, 2, 4, 1, 1},   // the manual tray: A4 landscape
        {1188, true, 13, 2, 3, 2, 2},   // B5 with the duplex unit: landscape, short-edge pages
        {1187, false, 9, 2, 1, 1, 1},   // a size that is not used: A4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        Command(124);
        uint32_t dialog = ui_->WaitWindow("#32770", "印字位置調整");
        ui_->Click(dialog, c.control);
        if (c.duplex) ui_->Click(dialog, 1156);
        ui_->Click(dialog, IDOK);
        auto pages = NewPages(c.pages, "position-adjustment-" + std::to_string(c.control));
        ASSERT_EQ(pages.size(), static_cast<size_t>(c.pages));
        EXPECT_EQ(pages[0].header.paperSize, c.paper);
        EXPECT_EQ(pages[0].header.orientation, c.orientation);
        EXPECT_EQ(pages[0].header.defaultSource, c.source);
        EXPECT_EQ(pages[0].header.duplex, c.duplexMode);
    }
    // One cassette and no duplex unit: the four controls stay disabled.
    Shell("option cassettes 1");
    Shell("option duplex off");
    Command(124);
    uint32_t dialog = ui_->WaitWindow("#32770", "印字位置調整");
    auto tree = ui_->Describe(dialog);
    for (int id : {1188, 1196, 1197, 1156}) EXPECT_FALSE(ControlOf(tree, id)->enabled) << id;
    EXPECT_TRUE(ControlOf(tree, 1187)->enabled);
    ui_->Click(dialog, IDCANCEL);
    Settle();
    EXPECT_TRUE(NewPages(0, "none").empty()) << "Cancel prints nothing";

    // A failed bin read on OK says so and prints nothing.
    Shell("fail-request 3");
    Command(124);
    dialog = ui_->WaitWindow("#32770", "印字位置調整");
    ui_->Click(dialog, 1187);
    ui_->Click(dialog, IDOK);
    EXPECT_EQ(ui_->Answer("OK", "警告"), "プリンタの情報を取得できませんでした。");
    Settle();
    EXPECT_TRUE(NewPages(0, "none").empty());
    // A failed configuration read when the dialog opens says so and leaves OK disabled.
    Shell("fail-request 2");
    Command(124);
    EXPECT_EQ(ui_->Answer("OK", "警告"), "プリンタの情報を取得できませんでした。");
    dialog = ui_->WaitWindow("#32770", "印字位置調整");
    tree = ui_->Describe(dialog);
    EXPECT_FALSE(ControlOf(tree, IDOK)->enabled);
    EXPECT_TRUE(ControlOf(tree, 1186)->checked);
    ui_->Click(dialog, IDCANCEL);
}

// The driver's Letter variant prints the status page on Letter.
class LetterPrintsScenario : public PrintsScenario {
  protected:
    void SetUp() override { BootFamily({"--variant", "U"}); }
};

TEST_F(LetterPrintsScenario, StatusPrintOnLetterAndAdjustmentOfAnUnusedSize) {
    RestartPrinter("", "");
    Shell("paper cassette1 15");  // a double postcard: device-mode size 69, not used
    StartWindow();
    Command(122);
    ui_->Answer("OK", "プリンタステータスプリント");
    auto pages = NewPages(1, "status-print-letter");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].header.paperSize, 1);
    EXPECT_TRUE(Text(pages[0], "オプション機器", 80, 1500, 7 * kLine));
    Command(124);
    uint32_t dialog = ui_->WaitWindow("#32770", "印字位置調整");
    ui_->Click(dialog, 1187);
    ui_->Click(dialog, IDOK);
    pages = NewPages(1, "position-adjustment-letter");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].header.paperSize, 1) << "an unused size prints on Letter";
    EXPECT_EQ(pages[0].header.orientation, 2);
}

TEST_F(PrintsScenario, ChartsAndCalibration) {
    RestartPrinter("", "");
    StartWindow();
    Command(128);
    uint32_t dialog = ui_->WaitWindow("#32770", "テストチャートプリント");
    auto tree = ui_->Describe(dialog);
    ASSERT_NE(ControlOf(tree, 1198), nullptr);
    EXPECT_TRUE(ControlOf(tree, 1198)->checked);
    ui_->Shot(dialog, PageFolder() / "dialog-132.png");
    ui_->Click(dialog, IDOK);
    ASSERT_TRUE(WaitFor([&] { return FinishedJobs() == 1; }, 60s)) << printer_->Jobs();
    EXPECT_NE(printer_->Jobs().find("printed 2 pages"), std::string::npos) << "the member's two pages";
    auto chart = NewPages(2, "test-chart-1");
    ASSERT_EQ(chart.size(), 2u);
    EXPECT_EQ(chart[0].text, "ZQR4WCH1.BIN") << "the member's own job";
    Command(128);
    dialog = ui_->WaitWindow("#32770", "テストチャートプリント");
    ui_->Click(dialog, 1199);
    ui_->Click(dialog, IDOK);
    chart = NewPages(2, "test-chart-2");
    ASSERT_EQ(chart.size(), 2u);
    EXPECT_EQ(chart[0].text, "ZQR4WCH2.BIN");

    // Without the chart pack nothing is printed and nothing is said.
    fs::remove(m_->HostPath("C:\\WINDOWS\\SYSTEM\\ZQR4WTC.BIN"));
    Command(128);
    dialog = ui_->WaitWindow("#32770", "テストチャートプリント");
    ui_->Click(dialog, IDOK);
    Settle();
    EXPECT_TRUE(ui_->MessageBoxes().empty());
    EXPECT_TRUE(NewPages(0, "none").empty());

    Command(120);
    EXPECT_EQ(ui_->Answer("OK", "キャリブレーション"), "キャリブレーションを実行します。");
    // Code 54 with the u16 operation 5.
    ASSERT_TRUE(WaitFor([&] { return ("\n" + Requests()).find("\n54 2 0500 ok\n") != std::string::npos; }, 30s))
        << Requests();
    Shell("fail-request 54");
    Command(120);
    ui_->Answer("OK", "キャリブレーション");
    EXPECT_EQ(ui_->Answer("OK"), "キャリブレーションを実行できませんでした。");
}

TEST_F(PrintsScenario, AFailedPageLeavesNoJobAndWarns) {
    RestartPrinter("", "");
    StartWindow();
    spool::FailPrinter(*m_, kPrinter, spool::PrinterCall::StartPage, 5);
    Command(122);
    ui_->Answer("OK", "プリンタステータスプリント");
    EXPECT_EQ(ui_->Answer("OK", "警告"), kNoInfo);
    Settle();
    EXPECT_TRUE(spool::WaitForNoJobs(*m_, kPrinter, 10s)) << "the spooler's job is taken back";
    // The spooler prints while it spools: the driver's job header, written before the page
    // failed, may have reached the printer, but no page and no sheet did.
    EXPECT_TRUE(NewPages(0, "none").empty());
    EXPECT_EQ(printer_->Jobs().find("printed 1"), std::string::npos) << printer_->Jobs();

    // A print held in the spooler shows the progress popup over the window meanwhile (the
    // window's thread is in the print, so the popup is only listed).
    spool::ClearFaults(*m_);
    spool::FailPrinter(*m_, kPrinter, spool::PrinterCall::StartDocDelay, 60000);
    Command(122);
    std::thread answer([&] { ui_->Answer("OK", "プリンタステータスプリント", 30s); });
    std::optional<winsim::proto::WindowRecord> popup;
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& w : Windows(*m_).List())
            if (w.class_name == "#32770" && w.visible && w.title == winsim::FromUtf16(winsim::Utf8ToUtf16("印刷中"), 932))
                popup = w;
        return popup.has_value();
    }, 30s)) << "no progress popup while the print is held";
    answer.join();
    auto main = Windows(*m_).Info(window_);
    ASSERT_TRUE(popup && main);
    EXPECT_NEAR(popup->x + popup->cx / 2, main->x + main->cx / 2, 1) << "centred over the window";
    EXPECT_EQ(NewPages(1, "held").size(), 1u);
    EXPECT_FALSE(Windows(*m_).Info(popup->hwnd)) << "the popup is gone after the print";
    spool::ClearFaults(*m_);
}

TEST_F(PrintsScenario, TheProgressPopupNamesThePrintAndFitsItsText) {
    m_->Install(BinDir() / "SWPROBE.EXE", "C:\\SWTEST");
    uint32_t pid = m_->Run(std::string("C:\\SWTEST\\SWPROBE.EXE \"") + kPrinter + "\" ShowPrintProgress 15");
    uint32_t popup = ui_->WaitWindow("#32770", "印刷中");
    auto tree = ui_->Describe(popup);
    const auto* text = tree.FindId(1152);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "現在<ステータスプリント>を印刷中です...") << "kind 15 names the status print";
    SIZE size = ui_->Shot(popup, PageFolder() / "popup-115.png");
    EXPECT_GT(size.cx, 100);
    m_->Kill(pid);
}

}  // namespace
}  // namespace scenario
