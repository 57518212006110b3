// The launcher's menus, built in the test process against the real spooler of a machine: which
// printers are the family's, their menu texts, the greyed rule, a printer that cannot be
// opened and one whose driver cannot be read, and the command -> printer table.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_internal.h"
#include "other_printers.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace launcher_test;

namespace {

TEST(LauncherFamilyRule, TheDriversMonitorDecidesAndTheDriverNameOnlyWithoutOne) {
    struct Row {
        const char* monitor;
        const char* driver;
        BOOL family;
    } rows[] = {
        {"ZQR4W Monitor", "Kavro QLM4820", TRUE},
        {"ZQR4W Monitor", "Other Laser", TRUE},
        {"Other Monitor", "Kavro QLM4820", FALSE},
        {"Other Monitor", "Other Laser", FALSE},
        {NULL, "Kavro QLM4820", TRUE},
        {NULL, "Other Laser", FALSE},
        {"", "Kavro QLM4820", TRUE},
        {"", "kavro qlm4820", FALSE},
        {"zqr4w monitor", "Kavro QLM4820", FALSE},
        {NULL, NULL, FALSE},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsFamilyDriver(r.monitor, r.driver), r.family)
            << (r.monitor ? r.monitor : "(none)") << " / " << (r.driver ? r.driver : "(none)");
}

TEST(LauncherMenuText, EveryAmpersandIsDoubledAndALongNameIsCutBetweenCharacters) {
    struct Row {
        std::string name;
        int size;
        std::string text;
    } rows[] = {
        {"A&B", kMenuTextSize, "A&&B"},
        {"&", kMenuTextSize, "&&"},
        {"Plain", kMenuTextSize, "Plain"},
        // Shift-JIS "ソ" ends in the byte of "\" and "表" in that of "|": copied whole.
        {"\x83\x5C&\x95\x5C", kMenuTextSize, "\x83\x5C&&\x95\x5C"},
        {"AB&C", 4, "AB"},      // a doubled "&" is never split
        {"A\x83\x5C", 3, "A"},  // nor a double-byte character
        {std::string(300, '&'), kMenuTextSize, std::string(258, '&')},
        {std::string(300, 'x'), kMenuTextSize, std::string(259, 'x')},
    };
    for (const Row& r : rows) {
        char text[kMenuTextSize + 1];
        std::memset(text, 0x7F, sizeof text);
        MakeMenuText(r.name.c_str(), text, r.size);
        EXPECT_EQ(std::string(text), r.text) << r.name;
    }
}

struct Item {
    std::string text;
    UINT command;
    bool greyed;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& i) {
    return out << "{" << i.text << " " << i.command << (i.greyed ? " greyed" : "") << "}";
}

std::vector<Item> Items(HMENU menu) {
    std::vector<Item> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[kMenuTextSize] = "";
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        items.push_back({text, GetMenuItemID(menu, i), (state & MF_GRAYED) != 0});
    }
    return items;
}

// A machine whose spooler has the family's driver and printers but no monitors loaded, and
// printers of other drivers between them.
class LauncherMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_ = std::make_unique<Machine>(MachineOptions{.start = false});
        auto bin = m_->Dir().parent_path() / "spooler-bin";
        fs::create_directories(bin);
        fs::path built = std::getenv("ZQR4W_BIN_DIR");
        for (auto* f : {"SPOOL32.EXE", "LOCALMON.DLL", "ZQR4WDRV.DRV", "ZQR4WDTJ.DAT"})
            fs::copy_file(built / f, bin / f);
        // The spooler side of the build only: no monitor of the family is loaded.
        std::string install = "'" + (built / "install-family").string() + "' '" +
                              m_->Dir().string() + "' --bin '" + bin.string() +
                              "' --printer 'カラー1' --port LPT1: --printer 'A&B' --port LPT2:";
        ASSERT_EQ(std::system(install.c_str()), 0) << install;
        m_->Start();
        ASSERT_TRUE(spool::WaitForSpooler(*m_));
        m_->Attach();
        AddOtherDriver("Other Laser", NULL);
        AddOtherDriver("Other Laser 2", "Other Monitor");
        AddOtherDriver("Kavro Twin", kFamilyMonitor);
        AddOtherPrinter("他社", "Other Laser");
        AddOtherPrinter("監視違い", "Other Laser 2");
        AddOtherPrinter("双子", "Kavro Twin");
        AddOtherPrinter("壊れ", "Other Laser");
        AddOtherPrinter("Z", kFamilyDriverName);
    }
    void TearDown() override {
        FreeLauncherMenu(&menu_);
        for (HWND w : windows_) DestroyWindow(w);
        if (m_) m_->Detach();
        m_.reset();
    }

    // A window of the status window's class for the printer, closing (GWL_USERDATA 1) or not.
    void StatusWindow(const std::string& utf8, LONG userData) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = kPswWindowClass;
        RegisterClassA(&wc);
        HWND w = CreateWindowExA(0, kPswWindowClass, Ansi(utf8).c_str(), WS_OVERLAPPED, 0, 0, 10,
                                 10, NULL, NULL, NULL, NULL);
        ASSERT_NE(w, nullptr);
        SetWindowLongA(w, GWL_USERDATA, userData);
        windows_.push_back(w);
    }

    std::unique_ptr<Machine> m_;
    LauncherMenu menu_ = {};
    std::vector<HWND> windows_;
};

TEST_F(LauncherMenuTest, TheFamilysPrintersAreListedInTheSpoolersOrderWithTheirOwnNames) {
    ASSERT_TRUE(BuildPrinterMenu(&menu_));
    // The spooler lists the installed printers by name, then the ones added since.
    std::vector<Item> want = {{"A&&B", 8000, false},
                              {Ansi("カラー1"), 8001, false},
                              {Ansi("双子"), 8002, false},
                              {"Z", 8003, false}};
    EXPECT_EQ(Items(menu_.menu), want);
    EXPECT_STREQ(PrinterOfCommand(&menu_, 8000), "A&B");
    EXPECT_STREQ(PrinterOfCommand(&menu_, 8003), "Z");
    EXPECT_EQ(PrinterOfCommand(&menu_, 8004), nullptr);
    EXPECT_EQ(PrinterOfCommand(&menu_, 7999), nullptr);

    // A printer whose status window is closing is greyed; one whose window is open is not.
    StatusWindow("カラー1", 1);
    StatusWindow("A&B", 0);
    ASSERT_TRUE(BuildPrinterMenu(&menu_));
    auto items = Items(menu_.menu);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FALSE(items[0].greyed);
    EXPECT_TRUE(items[1].greyed);
    EXPECT_FALSE(items[2].greyed);

    // A name whose doubled form is too long for a menu text is cut in the menu; its command
    // still opens the printer of the whole name.
    std::string longName = "Long " + std::string(180, '&');
    AddOtherPrinter(longName, kFamilyDriverName);
    ASSERT_TRUE(BuildPrinterMenu(&menu_));
    items = Items(menu_.menu);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[4].text, "Long " + std::string(254, '&'));
    EXPECT_STREQ(PrinterOfCommand(&menu_, items[4].command), longName.c_str());

    ASSERT_TRUE(BuildExitMenu(&menu_, "Exit"));
    EXPECT_EQ(Items(menu_.menu), (std::vector<Item>{{"Exit", kExitCommand, false}}));
    EXPECT_EQ(PrinterOfCommand(&menu_, 8000), nullptr) << "the exit menu has no printers";
}

TEST_F(LauncherMenuTest, APrinterThatCannotBeOpenedIsPassedOverAndADriverThatCannotBeReadEnds) {
    spool::FailPrinter(*m_, "A&B", spool::PrinterCall::Open, ERROR_ACCESS_DENIED);
    ASSERT_TRUE(BuildPrinterMenu(&menu_));
    std::vector<Item> want = {
        {Ansi("カラー1"), 8000, false}, {Ansi("双子"), 8001, false}, {"Z", 8002, false}};
    EXPECT_EQ(Items(menu_.menu), want);
    EXPECT_STREQ(PrinterOfCommand(&menu_, 8001), Ansi("双子").c_str());

    spool::FailPrinter(*m_, "壊れ", spool::PrinterCall::Driver, ERROR_UNKNOWN_PRINTER_DRIVER);
    ASSERT_TRUE(BuildPrinterMenu(&menu_));
    want.pop_back();
    EXPECT_EQ(Items(menu_.menu), want) << "the listing ends before Z";
}

}  // namespace
