// The status window's message text and job panel with a shared printer: PRINTSRV shares
// "Kavro" as KAVRO; on CLIENTPC the status manager starts the real status window of
// "\\PRINTSRV\KAVRO" at the jam of the client's long job; then the printer calls for service and
// runs out of paper, the print server opens its own window, and a job of the print server itself
// prints.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "shared_printer_scenario.h"
#include "status_manager_names.h"
#include "winsim/internal/gdi.h"
#include "winsim/testlib/ui.h"

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace scenario;
using namespace std::chrono_literals;

namespace {

const char kServerUser[] = "Hanako";
const char kClientUser[] = "Taro";
const int kTab = 501, kMessage = 502, kMyJobList = 507, kJobList = 508, kProgress = 515,
          kJobText = 516;
const uint32_t kBlue = 0x0000FF, kGrey = 0x808080;

class JobPanelScenario : public SharedPrinterComputers {
  protected:
    void SetUp() override {
        if (!Built({"ZQR4WSWA.EXE", "ZQR4WPMA.DLL"}))
            GTEST_SKIP() << "the status window is not built";
        StartComputers(false, kServerUser, kClientUser);
    }

    // Starts a status window on a machine and waits for it.
    uint32_t OpenWindow(Machine& m, const std::string& printer, const std::string& port) {
        m.Run("ZQR4WSWA.EXE =D" + printer + " =P" + port + " =L1");
        return Ui(m).WaitWindow(kPswWindowClass, printer, 60s);
    }

    uint32_t PrintJob(Machine& m, const std::string& printer, const std::string& document,
                      int pages) {
        fs::path out = m.Dir() / (document + ".prn");
        std::string command = Quote((BinDir() / "zqr4w-job").string()) + " " + Quote(out.string()) +
                              " --pages " + std::to_string(pages);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return spool::PrintFile(m, printer, out, document, static_cast<uint32_t>(pages));
    }

    // Waits until the control's node satisfies the condition (the window paints, and so fills
    // its lists, after each status).
    bool WaitControl(Machine& m, uint32_t window, int id,
                     const std::function<bool(const winsim::ui::UiNode&)>& condition,
                     std::string* last = nullptr) {
        Ui ui(m);
        return WaitFor(
            [&] {
                winsim::ui::UiNode node = ui.Control(window, id);
                if (last) *last = winsim::ui::NodeToText(node);
                return condition(node);
            },
            60s);
    }
    static std::string Value(const winsim::ui::UiNode& list, size_t row) {
        if (row >= list.items.size() || list.items[row].cells.empty()) return "<none>";
        return list.items[row].cells.back();
    }

    // Takes the window's picture and tells whether a text matching the pattern was drawn.
    bool Drawn(Machine& m, uint32_t window, const std::string& picture,
               const std::string& pattern) {
        std::vector<winsim::ui::ShotItem> items;
        Ui(m).Shot(window, fs::path(::testing::TempDir()) / picture, &items);
        std::regex re(pattern);
        for (const auto& item : items)
            if (item.kind == "text" && std::regex_match(item.text, re)) return true;
        return false;
    }

    // The colour at the left end of the pages bar, where no text is drawn.
    uint32_t BarColour(Machine& m, uint32_t window, const std::string& picture) {
        Ui ui(m);
        uint32_t bar = ui.Control(window, kProgress).hwnd;
        fs::path file = fs::path(::testing::TempDir()) / picture;
        SIZE size = ui.Shot(bar, file);
        auto surface = winsim::gdi::ReadPng(file);
        if (!surface || size.cx < 8 || size.cy < 8) return 0xFFFFFFFF;
        return surface->At(3, size.cy / 2) & 0xFFFFFF;
    }

    // Waits until the printer has printed a page of its current job.
    void WaitFirstPagePrinted() {
        ASSERT_TRUE(WaitFor(
            [&] {
                return std::regex_search(printer_->Jobs(),
                                         std::regex("printed [1-9][0-9]* received"));
            },
            60s))
            << printer_->Jobs();
    }

    void SetClientPsw(const char* value, DWORD data) {
        client_->Attach();
        HKEY key = NULL;
        std::string path = std::string(kFamilyKey) + kRemotePrinterKey + kPswSubKey;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS,
                                  NULL, &key, NULL),
                  ERROR_SUCCESS);
        RegSetValueExA(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
        RegCloseKey(key);
        client_->Detach();
    }
};

TEST_F(JobPanelScenario, TheClientsJobJamsCallsForServiceAndIsSeenOnTheServer) {
    // A status client of the shared printer without a status window; with "Showing" 2 the
    // status manager starts the real window at the first error of the client's own job.
    if (!Built({"STATUSWATCH.EXE"})) GTEST_SKIP() << "STATUSWATCH.EXE is not built";
    SetClientPsw(kPswShowing, 2);
    client_->Run(std::string("STATUSWATCH.EXE /beside /log:C:\\BESIDE.LOG ") + kRemotePrinter);
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            return fs::file_size(client_->HostPath("C:\\BESIDE.LOG"), ec) > 0 && !ec;
        },
        60s));
    uint32_t job = PrintJob(*client_, kRemotePrinter, "long", 40);
    ASSERT_GT(job, 0u);

    // 1. The jam, once the first page is out.
    ASSERT_NO_FATAL_FAILURE(WaitFirstPagePrinted());
    ASSERT_TRUE(printer_->Jam("front"));
    uint32_t window = Ui(*client_).WaitWindow(kPswWindowClass, kRemotePrinter, 60s);
    ASSERT_NE(window, 0u);
    std::string seen;
    const std::string jamText =
        "以下の箇所を確認し、つまった紙を取り除いてください。\r\n･ 前カバー\r\n"
        "詳細は取扱説明書をご覧ください。\r\n\r\n";
    EXPECT_TRUE(WaitControl(
        *client_, window, kMessage, [&](const winsim::ui::UiNode& n) { return n.text == jamText; },
        &seen))
        << seen;
    EXPECT_TRUE(WaitControl(
        *client_, window, kJobList,
        [](const winsim::ui::UiNode& n) {
            return Value(n, 0) == "long" && Value(n, 1) == kClientUser && Value(n, 2) == "CLIENTPC";
        },
        &seen))
        << seen;

    // A click on a list only cancels the window's auto-close: the list selects nothing.
    Ui ui(*client_);
    ui.Click(window, kJobList);
    for (const auto& item : ui.Control(window, kJobList).items)
        EXPECT_FALSE(item.selected || item.focused) << item.text;
    ui.Select(window, kTab, "#1");
    EXPECT_TRUE(WaitControl(
        *client_, window, kMyJobList,
        [](const winsim::ui::UiNode& n) {
            static const std::regex state("印刷中\\[送信中\\]|印刷中\\[送信済\\]|送信中|送信済");
            return Value(n, 0) == "long" && Value(n, 1) == kClientUser &&
                   Value(n, 2) == "CLIENTPC" && std::regex_match(Value(n, 3), state);
        },
        &seen))
        << seen << printer_->Jobs();
    EXPECT_TRUE(WaitControl(
        *client_, window, kJobText,
        [](const winsim::ui::UiNode& n) { return n.text == "印刷中です"; }, &seen))
        << seen;
    ui.Select(window, kTab, "#0");
    // The pages bar: the printer's printed pages of the total, filled in blue for this user's job.
    EXPECT_TRUE(Drawn(*client_, window, "sw-client-jam.png", "[1-9][0-9]* / 40 ページ印刷終了"));
    EXPECT_EQ(BarColour(*client_, window, "sw-client-jam-bar.png"), kBlue);

    // 2. A service call; with "DISPSTATUS" the diagnostic lines come first.
    ASSERT_TRUE(printer_->Clear());
    ASSERT_TRUE(printer_->Service("1234ABCD"));
    EXPECT_TRUE(WaitControl(
        *client_, window, kMessage,
        [](const winsim::ui::UiNode& n) {
            return n.text.find("エラーコード: 1234 ABCD\r\n") != std::string::npos;
        },
        &seen))
        << seen;
    EXPECT_TRUE(Drawn(*client_, window, "sw-client-service.png", "サービスエラー"));
    SetClientPsw("DISPSTATUS", 1);
    ASSERT_TRUE(printer_->Clear());
    EXPECT_TRUE(WaitControl(
        *client_, window, kMessage,
        [](const winsim::ui::UiNode& n) {
            static const std::regex diagnostics(
                "New Job Status = \\[[0-9]{8}\\]\r\n(.*\r\n){8}Local = 0, User = 0, PC = 0\r\n.*");
            return std::regex_match(n.text, diagnostics);
        },
        &seen))
        << seen;
    ui.Shot(window, fs::path(::testing::TempDir()) / "sw-client-dispstatus.png");
    SetClientPsw("DISPSTATUS", 0);

    // Paper out in the cassette the job takes its paper from: the paper texts of the record.
    ASSERT_TRUE(printer_->PaperOut("cassette1"));
    EXPECT_TRUE(WaitControl(
        *client_, window, kMessage,
        [](const winsim::ui::UiNode& n) {
            return n.text ==
                   "カセット1に、A4を縦送りにセットしてください。\r\n"
                   "セット後、[エラー復帰]ボタンをクリックしてください。\r\n\r\n";
        },
        &seen))
        << seen;
    ui.Shot(window, fs::path(::testing::TempDir()) / "sw-client-paper.png");
    ASSERT_TRUE(printer_->Paper("cassette1", "A4"));

    // 3. The print server's own window of the printer shows the client's job as its own-job
    // tab's job, with a blue bar: the computer that shares the printer acts on every job.
    uint32_t serverWindow = OpenWindow(*server_, kSharedPrinter, "LPT1:");
    ASSERT_NE(serverWindow, 0u);
    Ui serverUi(*server_);
    serverUi.Select(serverWindow, kTab, "#1");
    EXPECT_TRUE(WaitControl(
        *server_, serverWindow, kMyJobList,
        [](const winsim::ui::UiNode& n) {
            return Value(n, 0) == "long" && Value(n, 1) == kClientUser && Value(n, 2) == "CLIENTPC";
        },
        &seen))
        << seen;
    serverUi.Select(serverWindow, kTab, "#0");
    EXPECT_EQ(BarColour(*server_, serverWindow, "sw-server-bar.png"), kBlue);
    serverUi.Shot(serverWindow, fs::path(::testing::TempDir()) / "sw-server.png");

    // 4. A job of the print server itself: the client shows it as the current job, owns no job
    // and draws the bar grey.
    spool::ControlJob(*server_, kSharedPrinter, job, spool::JobCommand::Cancel);
    ASSERT_TRUE(spool::WaitForNoJobs(*server_, kSharedPrinter, 60s));
    ASSERT_GT(PrintJob(*server_, kSharedPrinter, "local", 40), 0u);
    EXPECT_TRUE(WaitControl(
        *client_, window, kJobList,
        [](const winsim::ui::UiNode& n) {
            return Value(n, 0) == "local" && Value(n, 1) == kServerUser &&
                   Value(n, 2) == "PRINTSRV";
        },
        &seen))
        << seen;
    ASSERT_NO_FATAL_FAILURE(WaitFirstPagePrinted());
    EXPECT_TRUE(WaitFor(
        [&] { return BarColour(*client_, window, "sw-client-other-bar.png") == kGrey; }, 30s));
    ui.Select(window, kTab, "#1");
    EXPECT_TRUE(WaitControl(
        *client_, window, kMyJobList,
        [](const winsim::ui::UiNode& n) {
            return Value(n, 0).empty() && Value(n, 1).empty() && Value(n, 2).empty() &&
                   Value(n, 3).empty();
        },
        &seen))
        << seen;
    EXPECT_EQ(ui.Control(window, kJobText).text, "");
    ui.Shot(window, fs::path(::testing::TempDir()) / "sw-client-other.png");
}

}  // namespace

#else

TEST(JobPanelScenario, NeedsTheSpoolerTestLibrary) {
    GTEST_SKIP() << "winsim's spooler test library is not in this build";
}

#endif
