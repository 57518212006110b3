// The service mode and the special management mode as a service engineer meets them, on a
// Windows 98 computer with the family installed, the real spooler and status manager and the
// simulated printer on LPT1: the hidden keys add the items, the dialogs read and write the
// printer's engine settings, counters, user-mode word and logs, and the printer's shell shows
// what reached it. Every dialog is photographed into build/<preset>/sw-window-shots.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "page_check.h"
#include "page_decode.h"
#include "shared_printer_scenario.h"
#include "sw_scenario_fixture.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

// Splits at newlines. A trailing newline adds no empty last entry, and empty text gives an empty
// vector, so callers can loop over a shell answer without checks.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Each test gets its own freshly booted computer, so registry values, engine items and the
// printer's request log start anew and tests may run in any order. The helpers work on the window
// that SetUp stored in window_.
class ServiceScenario : public StatusWindowTest {
  protected:
    // The build check comes before Boot, which needs those programs. After a skip or a failed
    // assertion here gtest leaves out the test body but still runs TearDown; Shutdown copes with
    // that, since resetting an empty unique_ptr does nothing.
    void SetUp() override {
        if (!StatusWindowProgramsBuilt({"ZQR4WSWA.EXE"}))
            GTEST_SKIP() << "the family's programs are not all built";
        // Pages() reads the files that the printer keeps, hence the keep-pages option beside the
        // speed.
        ASSERT_EQ(Boot({.printer = {"--speed", "600", "--keep-pages"}}), "");
        StartWindow();
    }

    // The printer's engine line of an item ("" without one).
    std::string Engine(const std::string& item) {
        // The trailing space in the prefix keeps item 3/20/1 from matching a line for 3/20/10. The
        // cut skips "engine " (7 characters), the item and one space: for "engine 3/20/1 12 0"
        // that is 8 + 6 = 14, which leaves "12 0".
        for (const auto& line : Lines(Shell("settings")))
            if (line.rfind("engine " + item + " ", 0) == 0) return line.substr(8 + item.size());
        return "";
    }
    // Searches the direct children of the second top-level menu, not deeper submenus. A menu bar
    // with fewer than two entries counts as "not there", so a poll can go on while the menu is
    // still incomplete.
    bool HasItem(int command) {
        auto tree = ui_->Describe(window_);
        if (tree.menu.size() < 2) return false;
        for (const auto& item : tree.menu[1].children)
            if (item.id == command) return true;
        return false;
    }
    // Types a hidden sequence until its item is in the Options menu, then picks it.
    void PickHidden(const char* keys, int command) {
        // The item is looked for before typing because it may be there already:
        // SpecialManagementDialogs picks item 180 several times in one window. Otherwise the keys
        // are repeated until the item shows or 30 seconds pass.
        ASSERT_TRUE(WaitFor([&] {
            if (HasItem(command)) return true;
            ui_->Key(window_, keys);
            return HasItem(command);
        }, 30s));
        ui_->Menu(window_, std::to_string(command));
    }
    uint32_t OpenServiceMode() {
        PickHidden("s r v m", 181);
        return ui_->WaitWindow("#32770", "サービスモード");
    }
    // Goes through the code dialog to the dialog that the code selects. It suits codes that lead
    // straight to their dialog; where a message box comes first, as with a failed read, the test
    // must do these steps itself and answer the box before waiting for the title.
    uint32_t OpenSpecial(const char* code, const char* title) {
        PickHidden("a d m n", 180);
        uint32_t codeDialog = ui_->WaitWindow("#32770", "特殊管理モード");
        ui_->Type(codeDialog, 1204, code);
        ui_->Click(codeDialog, IDOK);
        return ui_->WaitWindow("#32770", title);
    }
    // True once the window handle no longer names a window, false after 30 seconds. Tests wait for
    // this after OK before they read what the dialog wrote, so that they don't look too early.
    bool Gone(uint32_t hwnd) {
        return WaitFor([&] { return !Windows(*m_).Info(hwnd); }, 30s);
    }
    bool Enabled(uint32_t dialog, int id) { return ui_->Control(dialog, id).enabled; }
    std::string TextOf(uint32_t dialog, int id) { return ui_->Control(dialog, id).text; }
    // Clears a field with its own keys and types a text into it.
    void Retype(uint32_t dialog, int id, const std::string& text) {
        // The keys below are sent to the dialog and not to a control id, so the field is addressed
        // first with an empty Type.
        ui_->Type(dialog, id, "");
        std::string keys = "End";
        // One Backspace for each character counted from the end: "0.0" gives "End Backspace
        // Backspace Backspace". An empty new text leaves the field empty, which the drum counter
        // test uses.
        for (size_t i = TextOf(dialog, id).size(); i > 0; --i) keys += " Backspace";
        ui_->Key(dialog, keys);
        if (!text.empty()) ui_->Type(dialog, id, text);
    }
    void Shot(uint32_t hwnd, const char* name) { ui_->Shot(hwnd, WindowShotFolder() / name); }

    // The pages the printer kept, decoded and saved as PNG pictures, once `count` are there.
    std::vector<zqr4w::printer::DecodedPage> Pages(size_t count, const std::string& name) {
        fs::path dir = m_->Dir() / "devices" / "LPT1.pages";
        std::vector<fs::path> files;
        // The result of the wait is not used: after 60 seconds the pages found so far are decoded,
        // and the caller's check of the count reports the shortage.
        WaitFor([&] {
            // Each poll lists the folder from scratch; without the clear, files seen earlier would
            // be listed twice and reach the count too soon.
            files.clear();
            // With an error code the iterator doesn't throw while the folder doesn't exist yet;
            // the loop then finds nothing and the poll goes on.
            std::error_code ec;
            // Only whole pages: the printer writes each as ".bin.part" and renames it when complete.
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().extension() == ".bin") files.push_back(e.path());
            return files.size() >= count;
        }, 60s);
        // A directory is listed in no set order, but callers take pages[0] as the first page, so
        // the file names have to sort in printing order.
        std::sort(files.begin(), files.end());
        std::vector<zqr4w::printer::DecodedPage> pages;
        for (const auto& f : files) {
            std::string error;
            auto page = zqr4w::printer::DecodePageFile(f, &error);
            EXPECT_TRUE(page) << f << ": " << error;
            // A page that can't be decoded is reported and left out, so the later ones move down
            // one index and the result is shorter than the file list.
            if (!page) continue;
            // Numbered from the pages decoded so far, so the first picture ends in "-1.png". The
            // name and the picture must be made before the page is moved into the vector.
            fs::path png = WindowShotFolder() / (name + "-" + std::to_string(pages.size() + 1) + ".png");
            EXPECT_TRUE(zqr4w::printer::WritePagePng(*page, png, &error)) << error;
            pages.push_back(std::move(*page));
        }
        return pages;
    }
};

// Follows values from the dialog's fields to the printer's engine items: a refused value, an
// accepted one, Cancel, a failed read, and then the dialogs reached from the others.
TEST_F(ServiceScenario, ServiceSettingsReadAndWriteTheEngine) {
    uint32_t mode = OpenServiceMode();
    Shot(mode, "service-mode.png");
    for (int id : {1302, 1306, 1640, 1637}) EXPECT_TRUE(Enabled(mode, id)) << id;

    // Set before the dialog opens, because it fills its fields from the printer. The 9 is not
    // shown: field 1664 is expected to read 0, and a later OK stores "0 0" over it.
    Shell("engine 3/10/34 9 0");  // slot 1 outside -5 to 5
    ui_->Click(mode, 1641);
    uint32_t settings = ui_->WaitWindow("#32770", "サービス設定1");
    EXPECT_EQ(TextOf(settings, 1661), "0.0");
    EXPECT_EQ(TextOf(settings, 1664), "0");
    Shot(settings, "service-settings-1.png");
    Retype(settings, 1661, "15.1");
    EXPECT_EQ(TextOf(settings, 1661), "15.1");
    ui_->Click(settings, IDOK);
    // The field itself accepts 15.1; the range is checked at OK. The dialog stays open after the
    // message, so the same handle is typed into again below.
    EXPECT_EQ(ui_->Answer("OK", "データエラー"), "範囲内の数値を入力してください。");
    // Also shows that "12 0" isn't there beforehand, so finding it after the next OK proves the
    // write.
    EXPECT_NE(Engine("3/20/1"), "12 0");
    // The item holds tenths: 1.25 would be 12.5 and is stored as 12, low byte first, hence "12 0".
    Retype(settings, 1661, "1.25");
    ui_->Click(settings, IDOK);
    ASSERT_TRUE(Gone(settings));
    EXPECT_EQ(Engine("3/20/1"), "12 0");
    EXPECT_EQ(Engine("3/10/34"), "0 0");
    // The user-mode bit of the DHALF setting goes under the printer's settings lock.
    std::vector<std::string> codes;
    // Keeps the first word of each logged request, its code, in the order of sending.
    for (const auto& line : Lines(Shell("requests"))) codes.push_back(line.substr(0, line.find(' ')));
    // The search runs backwards: first the last 46, then the nearest 45 before it, then an 18
    // between the two. For 45 20 18 46 it succeeds; for 18 45 46 it reaches begin and fails.
    // Starting from the end ignores earlier 45 and 46 pairs.
    auto end = std::find(codes.rbegin(), codes.rend(), "46");
    ASSERT_NE(end, codes.rend());
    auto begin = std::find(end, codes.rend(), "45");
    ASSERT_NE(begin, codes.rend());
    EXPECT_NE(std::find(end, begin, "18"), begin);

    // Cancel writes nothing.
    ui_->Click(mode, 1641);
    settings = ui_->WaitWindow("#32770", "サービス設定1");
    // Differs from the stored 1.2, so a write would be noticed: -30 tenths would read "226 255".
    Retype(settings, 1661, "-3.0");
    ui_->Click(settings, IDCANCEL);
    ASSERT_TRUE(Gone(settings));
    EXPECT_EQ(Engine("3/20/1"), "12 0");

    // Group B with one item failing: its read error and OK disabled.
    Shell("fail-item 3/6/2");
    // The warning comes up before the dialog does, so it is answered first; waiting for the dialog
    // straight away would leave the box unanswered.
    ui_->Click(mode, 1638);
    EXPECT_EQ(ui_->Answer("OK", "警告"), "プリンタの情報を取得できませんでした。");
    uint32_t second = ui_->WaitWindow("#32770", "サービス設定2");
    EXPECT_FALSE(Enabled(second, IDOK));
    Shot(second, "service-settings-2-read-error.png");
    ui_->Click(second, IDCANCEL);
    ASSERT_TRUE(Gone(second));
    Shell("fail-request clear");

    ui_->Click(mode, 1669);
    uint32_t third = ui_->WaitWindow("#32770", "サービス設定3");
    Shot(third, "service-settings-3.png");
    ui_->Click(third, IDCANCEL);
    ASSERT_TRUE(Gone(third));

    ui_->Click(mode, 1641);
    settings = ui_->WaitWindow("#32770", "サービス設定1");
    ui_->Click(settings, 1555);
    uint32_t special = ui_->WaitWindow("#32770", "特殊設定");
    Shot(special, "special-settings.png");
    ui_->Click(special, 1658);
    uint32_t special2 = ui_->WaitWindow("#32770", "特殊設定2");
    Shot(special2, "special-settings-2.png");
    // Each of these dialogs was opened from the one before, so they are closed in reverse order,
    // the innermost first.
    ui_->Click(special2, IDCANCEL);
    ui_->Click(special, IDCANCEL);
    ui_->Click(settings, IDCANCEL);
    ASSERT_TRUE(Gone(settings));
    ui_->Click(mode, IDOK);
    ASSERT_TRUE(Gone(mode));
}

// Checks the reset dialogs by what the printer then holds, and the order of a reset's requests by
// its log.
TEST_F(ServiceScenario, CountersAndTheServiceError) {
    uint32_t mode = OpenServiceMode();
    ui_->Click(mode, 1635);
    uint32_t drums = ui_->WaitWindow("#32770", "ドラムカウンタリセット");
    EXPECT_FALSE(Enabled(drums, 1557));
    // The counter field can be used only once its check box is ticked, so this click must come
    // before the Retype.
    ui_->Click(drums, 1556);
    EXPECT_TRUE(Enabled(drums, 1557));
    Retype(drums, 1557, "");
    Shot(drums, "drum-counter-reset.png");
    ui_->Click(drums, IDOK);
    EXPECT_EQ(ui_->Answer("No", "ドラムカウンタリセット"), "ドラムカウンタをリセットします。よろしいですか？");
    ASSERT_TRUE(Windows(*m_).Info(drums)) << "No keeps the dialog";
    // An empty answer means that the printer has no line for the item, so answering No sent
    // nothing. The dialog is still open, and OK can be clicked again on the same handle.
    EXPECT_EQ(Engine("7/14/216"), "");
    ui_->Click(drums, IDOK);
    ui_->Answer("Yes", "ドラムカウンタリセット");
    ASSERT_TRUE(Gone(drums));
    // The field was left empty, and the reset stores sixteen zeros.
    EXPECT_EQ(Engine("7/14/216"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");

    ui_->Click(mode, 1579);
    uint32_t parts = ui_->WaitWindow("#32770", "部品カウンタリセット2");
    Shot(parts, "parts-counter-reset-2.png");
    ui_->Click(parts, 1544);
    // Cleared after the dialog has opened, so the requests made while opening it don't get into
    // the list compared below.
    Shell("requests clear");
    ui_->Click(parts, IDOK);
    EXPECT_EQ(ui_->Answer("Yes", "部品カウンタリセット2"), "部品カウンタをリセットします。よろしいですか？");
    ASSERT_TRUE(Gone(parts));
    std::vector<std::string> sent;
    // Other requests may come in between, so the list is cut down to codes 20 and 34. The
    // comparison then checks their number, their contents and that 20 goes before 34.
    for (const auto& line : Lines(Shell("requests")))
        if (line.rfind("20 ", 0) == 0 || line.rfind("34 ", 0) == 0) sent.push_back(line);
    EXPECT_EQ(sent, (std::vector<std::string>{"20 4 ade50a00 ok", "34 16 4/8/24 - ok"}));
    // A "-" is the value of an existing line, unlike the empty string that Engine gives when there
    // is no line.
    EXPECT_EQ(Engine("4/8/24"), "-");

    Shell("service 4A01");
    ui_->Click(mode, 1636);
    EXPECT_EQ(ui_->Answer("OK", "エラークリア"), "サービスエラーをクリアします。");
    // Polled, as the printer's state may change a moment after the message is answered. Either a
    // status without the word "service" or one with "service 0" counts as cleared.
    EXPECT_TRUE(WaitFor([&] { return Shell("status").find("service") == std::string::npos ||
                                     Shell("status").find("service 0") != std::string::npos; }, 10s))
        << Shell("status");

    ui_->Click(mode, 1302);
    uint32_t charts = ui_->WaitWindow("#32770", "サービスチャートプリント");
    Shot(charts, "service-chart-print.png");
    ui_->Click(charts, IDCANCEL);
    ASSERT_TRUE(Gone(charts));
    ui_->Click(mode, IDOK);
}

// Opens one dialog after another through its code in the same window and checks three places: the
// window's registry settings, the printer's shell and the fields shown.
TEST_F(ServiceScenario, SpecialManagementDialogs) {
    uint32_t cassette = OpenSpecial("6924", "特殊カセット");
    Shot(cassette, "custom-cassette.png");
    ui_->Click(cassette, 1221);
    ui_->Click(cassette, 1218);
    ui_->Click(cassette, IDOK);
    ASSERT_TRUE(Gone(cassette));
    EXPECT_EQ(Psw("dwUseC1PaperFeedSetting"), 1u);
    EXPECT_NE(Psw("dwUserModeSetting") & 0x200, 0u);
    // Matches the beginning of the hexadecimal number, so 0x200 passes and so does 0x201: the
    // lower bits may differ.
    EXPECT_NE(Shell("settings").find("user-mode 0x2"), std::string::npos) << Shell("settings");
    // The menu is read anew after the dialog has closed, because the setting adds an item. The
    // size assertions must come before the indexing, and device refers into tree, which has to
    // stay alive.
    auto tree = ui_->Describe(window_);
    ASSERT_GE(tree.menu.size(), 2u);
    ASSERT_GE(tree.menu[1].children.size(), 5u);
    const auto& device = tree.menu[1].children[4];
    ASSERT_GE(device.children.size(), 6u);
    EXPECT_EQ(device.children[5].text, "特殊カセット設定(&S)...");
    EXPECT_EQ(device.children[5].id, 144);

    uint32_t warning = OpenSpecial("8136", "警告表示2");
    Shot(warning, "warning-display-2.png");
    EXPECT_EQ(ui_->Control(warning, 1222).checked, BST_CHECKED);
    // The sense is reversed: the box starts ticked, and clearing it sets bit 0x400 in the
    // user-mode word.
    ui_->Click(warning, 1222);
    ui_->Click(warning, IDOK);
    ASSERT_TRUE(Gone(warning));
    EXPECT_NE(Psw("dwUserModeSetting") & 0x400, 0u);

    // The fields show the first number as a percentage of the second, padded to six characters:
    // 300 of 1200 is " 25.00", 1 of 3 is " 33.33", 0 of 1000 is "  0.00" and 1000 of 1000 is
    // "100.00". The amounts must be set before the dialog opens.
    Shell("supply K 300 1200");
    Shell("supply Y 1 3");
    Shell("supply M 0 1000");
    Shell("supply C 1000 1000");
    uint32_t toner = OpenSpecial("7465", "トナー消費量");
    EXPECT_EQ(TextOf(toner, 1214), " 25.00");
    EXPECT_EQ(TextOf(toner, 1215), " 33.33");
    EXPECT_EQ(TextOf(toner, 1216), "  0.00");
    EXPECT_EQ(TextOf(toner, 1217), "100.00");
    Shot(toner, "toner-consumption.png");
    ui_->Click(toner, IDOK);
    ASSERT_TRUE(Gone(toner));

    // The last four numbers are expected back halved with the remainder dropped: 50, 100, 0 and 51
    // show as 25.0, 50.0, 0.0 and 25.0. The 51 is there to tell dropping from showing 25.5.
    Shell("image-density 300 400 100 2 50 100 0 51");
    uint32_t shown = OpenSpecial("2917", "画像濃度");
    EXPECT_EQ(TextOf(shown, 1476), " 25.0");
    EXPECT_EQ(TextOf(shown, 1477), " 50.0");
    EXPECT_EQ(TextOf(shown, 1478), "  0.0");
    EXPECT_EQ(TextOf(shown, 1479), " 25.0");
    Shot(shown, "image-density.png");
    ui_->Click(shown, IDOK);
    ASSERT_TRUE(Gone(shown));
    Shell("fail-request 38");
    // Done step by step instead of through OpenSpecial, because the warning has to be answered
    // before the dialog appears.
    PickHidden("a d m n", 180);
    uint32_t codeDialog = ui_->WaitWindow("#32770", "特殊管理モード");
    ui_->Type(codeDialog, 1204, "2917");
    ui_->Click(codeDialog, IDOK);
    EXPECT_EQ(ui_->Answer("OK", "警告"), "画像濃度の情報を取得できませんでした。");
    uint32_t density = ui_->WaitWindow("#32770", "画像濃度");
    // The dialog still opens after a failed read, with dashes in place of numbers, so a failure
    // can't be taken for a density of zero.
    for (int id : {1476, 1477, 1478, 1479}) EXPECT_EQ(TextOf(density, id), "-----") << id;
    Shot(density, "image-density-failed.png");
    ui_->Click(density, IDOK);
    ASSERT_TRUE(Gone(density));
    Shell("fail-request clear");

    uint32_t logs = OpenSpecial("5382", "ログ保存設定");
    Shot(logs, "log-save.png");
    ui_->Type(logs, 1401, "C:\\LOGS\\PRN.ENG");
    ui_->Click(logs, 1346);
    // The state text follows the printer with some delay, so it is polled after both start and
    // stop.
    EXPECT_TRUE(WaitFor([&] { return TextOf(logs, 1345) == "記録中"; }, 10s));
    EXPECT_NE(Shell("settings").find("C:\\LOGS\\PRN.ENG"), std::string::npos) << Shell("settings");
    Shot(logs, "log-save-recording.png");
    ui_->Click(logs, 1347);
    EXPECT_TRUE(WaitFor([&] { return TextOf(logs, 1345) == "停止中"; }, 10s));
    ui_->Click(logs, 1403);
    uint32_t save = ui_->WaitWindow("#32770", "保存先");
    Shot(save, "log-save-browse.png");
    ui_->Click(save, IDCANCEL);
    ASSERT_TRUE(Gone(save));
    // A name chosen in the save dialog goes into the field; nothing reaches the printer.
    Retype(logs, 1401, "C:\\WINDOWS\\OLD.ENG");
    // Counts the logged requests with code 53; each comparison adds 1 or 0. The log isn't cleared
    // here, so the recording above is in the count and only the difference from writesBefore
    // matters.
    auto logWrites = [&] {
        int n = 0;
        for (const auto& line : Lines(Shell("requests"))) n += line.rfind("53 ", 0) == 0;
        return n;
    };
    int writesBefore = logWrites();
    ui_->Click(logs, 1403);
    save = ui_->WaitWindow("#32770", "保存先");
    // The save dialog starts with the file name alone, without the folder of the path in the
    // field.
    EXPECT_EQ(TextOf(save, 1152), "OLD.ENG");
    // Typed without folder or extension; the field must then hold the full path, with C:\WINDOWS
    // and .ENG added.
    Retype(save, 1152, "NEW");
    ui_->Click(save, IDOK);
    ASSERT_TRUE(Gone(save));
    EXPECT_EQ(TextOf(logs, 1401), "C:\\WINDOWS\\NEW.ENG");
    EXPECT_EQ(logWrites(), writesBefore);
    ui_->Click(logs, IDCANCEL);
    ASSERT_TRUE(Gone(logs));
}

// A text of the pages in "ＭＳ ゴシック" of a size in tenths of a point.
::testing::AssertionResult PageText(const zqr4w::printer::DecodedPage& page, const std::string& text, int size, int x,
                                    int y, pagecheck::Ink ink = pagecheck::Ink::Black) {
    return pagecheck::ExpectText(page, text, "ＭＳ ゴシック", size, 0, x, y, ink);
}

// Prepares known and missing values in the printer, prints the test pages and compares text at
// computed positions. The preparation must come before the print, since the pages show the values
// as they are then.
TEST_F(ServiceScenario, ServiceTestPrint) {
    uint32_t mode = OpenServiceMode();
    // A registration timing of -0.7 mm, set through service settings 1.
    ui_->Click(mode, 1641);
    uint32_t settings = ui_->WaitWindow("#32770", "サービス設定1");
    Retype(settings, 1661, "-0.7");
    ui_->Click(settings, IDOK);
    ASSERT_TRUE(Gone(settings));
    // Minus 7 tenths as a 16-bit number is 65536 - 7 = 65529, which is 255 * 256 + 249; with the
    // low byte first it reads "249 255".
    EXPECT_EQ(Engine("3/20/1"), "249 255");

    // Missing data: an ATVC item and the magenta drum's record.
    Shell("engine delete 1/8/31");
    Shell("part-fail 714229");
    // Appears on page 4 as two rows: 1200 pages with 5000 seconds, and 300 pages with 60 seconds.
    Shell("part 714230 1 1200 300 5000 60");
    ui_->Click(mode, 1639);
    // Cancel is tried first, so pages it printed would add to those of the real print.
    EXPECT_EQ(ui_->Answer("Cancel", "テストプリント"), "テストプリントを実行します。");
    ui_->Click(mode, 1639);
    EXPECT_EQ(ui_->Answer("OK", "テストプリント"), "テストプリントを実行します。");
    auto pages = Pages(4, "service-test-print");
    // Must stop the test on a mismatch, because the pages are indexed up to 3 below.
    ASSERT_EQ(pages.size(), 4u);
    // Positions are in hundredths of a millimetre: 100 * 2540 / 600 gives 423 in whole numbers.
    // Text placed at 2000 from the sheet's edge is therefore expected at 1577 in the printable
    // area.
    const int d = 100 * 2540 / 600;  // the printable area's left offset: 100 dots
    // The distance between rows, so row 5 lies at 1940 and row 39 at 15132.
    const int line = 388;
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& p = pages[i];
        EXPECT_EQ(p.planes.size(), 1u) << "monochrome";
        EXPECT_EQ(p.header.paperSize, 9) << "A4";
        EXPECT_TRUE(PageText(p, "テストプリント", 240, 5900, 500, pagecheck::Ink::Holes)) << i;
        EXPECT_TRUE(PageText(p, std::to_string(i + 1) + "/4", 240, 12200, 500)) << i;
    }
    const auto& p2 = pages[1];
    EXPECT_TRUE(PageText(p2, "特殊管理モード", 100, 2000 - d, 5 * line));
    EXPECT_TRUE(PageText(p2, "サービス設定", 100, 2000 - d, 34 * line));
    EXPECT_TRUE(PageText(p2, "レジタイミング", 100, 3500 - d, 39 * line));
    EXPECT_TRUE(PageText(p2, ":", 100, 13825 - d, 39 * line));
    // The value stands 400 to the right of its colon: 13825 - 423 + 400 = 13802.
    EXPECT_TRUE(PageText(p2, "-0.7 mm", 100, 13825 - d + 400, 39 * line));
    EXPECT_TRUE(PageText(pages[2], "サービス設定2", 100, 2000 - d, 5 * line));
    EXPECT_TRUE(PageText(pages[3], "ドラム(イエロー)", 100, 2000 - d, 6 * line));
    EXPECT_TRUE(PageText(pages[3], "現在のカウンタ値", 100, 3450 - d, 7 * line));
    EXPECT_TRUE(PageText(pages[3], "  1200 ページ   5000 秒", 100, 12450 - d + 400, 7 * line));
    EXPECT_TRUE(PageText(pages[3], "   300 ページ     60 秒", 100, 12450 - d + 400, 10 * line));
    // The ATVC block stays empty; the magenta drum prints its name and four ":" rows.
    EXPECT_TRUE(PageText(p2, "ATVC", 100, 2000 - d, 67 * line));
    // The box starts at the column of the item names, right of the heading at 2000 - d, so the
    // heading doesn't count as ink in it.
    EXPECT_TRUE(pagecheck::ExpectBlank(p2, {3500 - d, 67 * line, 12000, 70 * line}));
    EXPECT_TRUE(PageText(pages[3], "ドラム(マゼンタ)", 100, 2000 - d, 11 * line));
    for (int row = 12; row <= 15; ++row) {
        EXPECT_TRUE(PageText(pages[3], ":", 100, 12450 - d, row * line)) << row;
        // The box begins 400 right of the colon, which is printed, and its height of 300 stays
        // below the row distance of 388, so the next row isn't touched.
        EXPECT_TRUE(pagecheck::ExpectBlank(pages[3], {12450 - d + 400, row * line, 19000, row * line + 300})) << row;
    }
    EXPECT_NE(printer_->Jobs().find("printed 4 pages"), std::string::npos) << printer_->Jobs();

    // Service chart 3 goes to the printer as one more job.
    auto finished = [&] {
        // Counts how often "done " occurs in the job list; each search starts one character after
        // the last hit, so it moves on and ends.
        std::string jobs = printer_->Jobs();
        size_t n = 0;
        for (size_t at = jobs.find("done "); at != std::string::npos; at = jobs.find("done ", at + 1)) ++n;
        return n;
    };
    // Taken before the chart is sent, so the test print doesn't count. The wait then asks for
    // exactly one more finished job.
    size_t before = finished();
    ui_->Click(mode, 1302);
    uint32_t charts = ui_->WaitWindow("#32770", "サービスチャートプリント");
    ui_->Select(charts, 1314, "サービスチャートプリント3");
    ui_->Click(charts, IDOK);
    ASSERT_TRUE(Gone(charts));
    EXPECT_TRUE(WaitFor([&] { return finished() == before + 1; }, 60s)) << printer_->Jobs();
    ui_->Click(mode, IDOK);
}

// The printer shared from another computer: the service mode offers none of the buttons that
// need the printer's own port, and the log save code is no code there.
class SharedServiceScenario : public SharedPrinterComputers {};

// Opens the same two hidden modes on the client computer. This fixture has other base pieces than
// ServiceScenario, so the test makes its own Ui and its own versions of the menu helpers.
TEST_F(SharedServiceScenario, ServiceModeOfASharedPrinter) {
    if (!Built({"ZQR4WSWA.EXE", "ZQR4WPMA.DLL"})) GTEST_SKIP() << "the status window is not built";
    StartComputers(false);
    // The remote printer's name is given for both =D and =P, where the local command names LPT1:
    // after =P.
    client_->Run(std::string("\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\" =D") + kRemotePrinter + " =P" + kRemotePrinter +
                 " =L1");
    Ui ui(*client_);
    uint32_t window = Windows(*client_).WaitVisible(kPswWindowClass, kRemotePrinter, 60s).hwnd;
    auto hasItem = [&](int command) {
        auto tree = ui.Describe(window);
        if (tree.menu.size() < 2) return false;
        for (const auto& item : tree.menu[1].children)
            if (item.id == command) return true;
        return false;
    };
    auto pick = [&](const char* keys, int command) {
        EXPECT_TRUE(WaitFor([&] {
            if (hasItem(command)) return true;
            ui.Key(window, keys);
            return hasItem(command);
        }, 30s));
        ui.Menu(window, std::to_string(command));
    };
    pick("s r v m", 181);
    uint32_t mode = ui.WaitWindow("#32770", "サービスモード");
    // ServiceSettingsReadAndWriteTheEngine expects these same four buttons enabled for the local
    // printer. The list after it makes sure that the others are not disabled along with them.
    for (int id : {1302, 1306, 1640, 1637}) EXPECT_FALSE(ui.Control(mode, id).enabled) << id;
    for (int id : {1639, 1579, 1635, 1636, 1641, 1638, 1669}) EXPECT_TRUE(ui.Control(mode, id).enabled) << id;
    ui.Shot(mode, WindowShotFolder() / "service-mode-shared.png");
    ui.Click(mode, IDOK);
    ASSERT_TRUE(WaitFor([&] { return !Windows(*client_).Info(mode); }, 30s));

    pick("a d m n", 180);
    uint32_t code = ui.WaitWindow("#32770", "特殊管理モード");
    ui.Type(code, 1204, "5382");
    ui.Click(code, IDOK);
    // The same code opens the log save dialog for the local printer. Here the code dialog stays
    // open after the warning, so it has to be closed with Cancel.
    EXPECT_EQ(ui.Answer("OK", "警告"), "該当するモードがありません。もう一度保守コードを入力してください。");
    ui.Click(code, IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return !Windows(*client_).Info(code); }, 30s));
}

}  // namespace
}  // namespace scenario
