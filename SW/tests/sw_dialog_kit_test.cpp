// The dialog kit in the test process: numeric text, help ids, centring inside the work area, the
// runner with the version dialog and its help, and the warnings of failed operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sw_thread_dialogs.h"
#include "sw_panel_machine.h"
#include "sw_test_registry.h"
#include "winsim/internal/ui.h"
#include "winsim/testlib.h"

namespace {

using swtest::Ansi;

// A started Japanese machine (its work area 1024 x 740) with the presentation library, whose
// file names give the help file.
std::unique_ptr<winsim::testing::Machine> g_machine;

// One machine serves all the tests of this program, so a test that changes g_sw, the registry or
// the windows has to put them back before it ends.
class KitEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        winsim::testing::MachineOptions options;
        options.name = "CLIENTPC";
        options.user = "Alice";
        g_machine = std::make_unique<winsim::testing::Machine>(options);
        g_machine->Attach();
        // ZQR4W_BIN_DIR must name the folder that holds ZQR4WPMA.DLL. The copy comes after Attach
        // and goes into the machine's own system directory, from which the library is then loaded
        // by its bare name.
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        std::filesystem::copy_file(std::filesystem::path(bin) / "ZQR4WPMA.DLL",
                                   g_machine->HostPath(g_machine->SystemDirectory() + "\\ZQR4WPMA.DLL"),
                                   std::filesystem::copy_options::overwrite_existing);
        // The library stays loaded for the whole run. Later tests fetch it with GetModuleHandleA,
        // which finds a module only while it is loaded.
        ASSERT_NE(LoadLibraryA("ZQR4WPMA.DLL"), nullptr);
        g_sw.hInstance = GetModuleHandleA(NULL);
    }
    void TearDown() override { g_machine.reset(); }
};
// Google Test takes ownership of the environment, so nothing here deletes it. The constant exists
// to make the registration run during static initialisation, before the tests start.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KitEnvironment);

// The length decides how much is judged: "12a" passes with length 2 and fails with 3, and "5" with
// length 0 fails because no digit is left. Blanks are accepted even between digits, while a lone
// sign or point is refused.
TEST(DialogKit, SignedDecimalText) {
    struct Case {
        const char* text;
        DWORD length;
        BOOL valid;
    } cases[] = {
        {" -1.5", 5, TRUE}, {"+.5", 3, TRUE}, {"1-", 2, FALSE},  {"1.2.3", 5, FALSE},
        {"--1", 3, FALSE},  {".", 1, FALSE},  {"", 0, FALSE},    {"12a", 3, FALSE},
        {"1 2", 3, TRUE},   {"12a", 2, TRUE}, {"-", 1, FALSE},   {"5", 0, FALSE},
        {"7\0x", 3, TRUE},  // the zero ends the text before the length
    };
    for (const auto& c : cases) EXPECT_EQ(IsSignedDecimalText(c.text, c.length), c.valid) << c.text;
    EXPECT_FALSE(IsSignedDecimalText(NULL, 3));
}

// A help id of 0 means the control has no help. The pair 170/1 gives 3001, which is 0xBB9, the
// number the version dialog's F1 call is expected to carry further down.
TEST(DialogKit, HelpIds) {
    struct Case {
        DWORD dialog, control, help;
    } cases[] = {
        {141, 1129, 5021}, {141, 1200, 0}, {150, 1204, 0}, {142, 1211, 0}, {142, 1247, 5031},
        {170, 1, 3001},    {170, 2, 0},    {149, 1383, 3785}, {146, 1432, 3004}, {144, 1307, 3003},
        {121, 1289, 3635}, {147, 1409, 5042}, {141, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindHelpId(c.dialog, c.control), c.help) << c.dialog << "/" << c.control;
}

TEST(DialogKit, OperationErrorRows) {
    const DWORD keys[] = {57, 1,  10, 11, 12, 13, 22, 23, 26, 27, 4,  8,  9,  59, 60, 14,
                          15, 16, 17, 18, 19, 20, 21, 24, 25, 28, 29, 30, 31, 32, 33, 34,
                          35, 36, 37, 42, 43, 44, 45, 46, 47, 48, 66, 67, 69, 70, 63, 64};
    // A nonzero id is not enough: the string must also load from the test program's own resources,
    // so a row that points to a missing string fails here.
    for (DWORD key : keys) {
        UINT id = OperationErrorStringId(key);
        EXPECT_NE(id, 0u) << key;
        char text[256];
        EXPECT_GT(LoadStringA(g_sw.hInstance, id, text, sizeof text), 0) << key;
    }
    EXPECT_EQ(OperationErrorStringId(57), 2807u);
    EXPECT_EQ(OperationErrorStringId(1), 2801u);
    EXPECT_EQ(OperationErrorStringId(33), 2811u);
    EXPECT_EQ(OperationErrorStringId(46), 2806u);
    EXPECT_EQ(OperationErrorStringId(63), 2141u);
    // Keys 38 and 61 have no row and give 0. ShowOperationError still shows its box for them, with
    // an empty text, as a later test checks.
    EXPECT_EQ(OperationErrorStringId(38), 0u);
    EXPECT_EQ(OperationErrorStringId(61), 0u);
}

// A popup window at a rectangle.
HWND Popup(const RECT& r) {
    // Without WS_VISIBLE the window stays hidden, which is enough for measuring and moving it. The
    // caller destroys it.
    return CreateWindowExA(0, "STATIC", "", WS_POPUP, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, NULL, NULL, NULL, NULL);
}

// The dialog's centre goes onto the parent's, then the result is pushed into the work area. Parent
// 100..300 by 100..200 has its centre at (200, 150), so a 100 x 50 dialog lands at (150, 125). At
// height 1200 it would span -450..750, which is 10 too low, and its bottom is set to 740, giving
// top -460. With the parent at 500..600 it would span -50..1150; the smaller overhang is now
// above, so the top becomes 0.
TEST(DialogKit, CentringKeepsTheDialogInsideTheWorkArea) {
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    ASSERT_EQ(work.bottom, 740);  // the machine's work area: 1024 x 740
    struct Case {
        const char* what;
        RECT parent;
        LONG width, height;
        LONG left, top;
    } cases[] = {
        {"centred", {100, 100, 300, 200}, 100, 50, 150, 125},
        {"taller than the work area, sticking out less below", {100, 100, 300, 200}, 100, 1200, 150, -460},
        {"taller, sticking out more above than below", {100, 500, 300, 600}, 100, 1200, 150, 0},
        {"past the left edge", {-100, 300, 0, 400}, 100, 100, 0, 300},
        {"past the right edge", {1000, 300, 1100, 400}, 100, 100, 924, 300},
        {"past the top", {100, -200, 300, -100}, 100, 100, 150, 0},
        {"past the bottom", {100, 700, 300, 800}, 100, 100, 150, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND parent = Popup(c.parent);
        HWND dialog = Popup(RECT{0, 0, c.width, c.height});
        ASSERT_TRUE(parent && dialog);
        EXPECT_TRUE(CentreDialog(parent, dialog));
        RECT got;
        GetWindowRect(dialog, &got);
        EXPECT_EQ(got.left, c.left);
        EXPECT_EQ(got.top, c.top);
        // Centring may move the dialog but must not resize it, even when it is taller than the
        // work area.
        EXPECT_EQ(got.right - got.left, c.width);
        EXPECT_EQ(got.bottom - got.top, c.height);
        DestroyWindow(dialog);
        DestroyWindow(parent);
    }
    EXPECT_FALSE(CentreDialog(NULL, NULL));
}

// Runs a callback from a thread timer while the calling thread sits in a modal loop.
std::function<void()> g_onTimer;
void CALLBACK TimerThunk(HWND, UINT, UINT_PTR id, DWORD) {
    // Killing the timer first makes it fire once, even if the callback runs a message loop of its
    // own.
    KillTimer(NULL, id);
    // The slot is emptied before the call, so the callback itself may arm another one with Later.
    auto f = std::move(g_onTimer);
    g_onTimer = nullptr;
    if (f) f();
}
// There is one slot, so a second call before the first has fired replaces its callback. Call it on
// the thread that then enters the modal loop, because that loop dispatches the timer.
void Later(std::function<void()> f) {
    g_onTimer = std::move(f);
    SetTimer(NULL, 0, 10, TimerThunk);
}

// The message boxes of this thread now shown: their title and text.
using BoxSeen = ThreadDialog;
inline std::vector<BoxSeen> Boxes() { return ThreadDialogs(); }

TEST(DialogKit, OperationErrorShowsTheWarningOfItsKey) {
    struct Case {
        DWORD key;
        const char* text;
    } cases[] = {
        {10, "プリンタの情報を取得できませんでした。"},
        {11, "プリンタに情報を設定できませんでした。"},
        {63, "ログ保存の設定内容を取得できませんでした。"},
        {61, ""},
        {38, ""},
    };
    for (const auto& c : cases) {
        std::vector<BoxSeen> seen;
        // The call under test blocks until its box closes, so the box is read and answered from
        // inside its loop. The locals captured by reference are still alive then.
        Later([&] {
            seen = Boxes();
            for (const auto& b : seen) PostMessageA(b.hwnd, WM_COMMAND, IDOK, 0);
        });
        EXPECT_TRUE(ShowOperationError(NULL, c.key));
        ASSERT_EQ(seen.size(), 1u) << c.key;
        EXPECT_EQ(seen[0].title, Ansi("警告"));
        EXPECT_EQ(seen[0].text, Ansi(c.text));
    }
    // Without the title nothing is shown.
    HINSTANCE own = g_sw.hInstance;
    // Strings now come from the presentation library, where the title is not found. The own
    // instance is restored because later tests load their dialogs through g_sw.hInstance.
    g_sw.hInstance = GetModuleHandleA("ZQR4WPMA.DLL");
    EXPECT_FALSE(ShowOperationError(NULL, 10));
    g_sw.hInstance = own;
    EXPECT_TRUE(Boxes().empty());
}

TEST(DialogKit, TheRangeWarningIsShownOnceAtATime) {
    std::vector<BoxSeen> seen;
    BOOL inner = FALSE;
    Later([&] {
        // The nested call reports TRUE as well, so the return value does not tell whether a new
        // box appeared; the single entry in seen does.
        inner = ShowRangeError(NULL);  // returns at once: a warning is on the screen
        seen = Boxes();
        for (const auto& b : seen) PostMessageA(b.hwnd, WM_COMMAND, IDOK, 0);
    });
    EXPECT_TRUE(ShowRangeError(NULL));
    EXPECT_TRUE(inner);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, Ansi("データエラー"));
    EXPECT_EQ(seen[0].text, Ansi("範囲内の数値を入力してください。"));
}

std::vector<std::string> HelpCalls() {
    std::vector<std::string> out;
    for (const auto& call : winsim::ui::ReadRecorded(winsim::ui::AutomationFolder()))
        if (call.kind == "help") out.push_back(call.details);
    return out;
}

TEST(DialogKit, RunDialogRunsTheVersionDialogWithItsHelp) {
    // TRUE does not mean that a dialog ran: the id 999 gives TRUE, while the version dialog gives
    // FALSE after it has run and closed.
    EXPECT_TRUE(RunDialog(g_sw.hInstance, NULL, 999, 0));
    HMODULE library = GetModuleHandleA("ZQR4WPMA.DLL");
    g_sw.psm.GetFileName =
        reinterpret_cast<PFN_PSM_GetFileName>(GetProcAddress(library, "PSM_GetFileName"));
    HWND owner = Popup(RECT{100, 100, 500, 400});
    ShowWindow(owner, SW_SHOW);
    // The recorded calls pile up over the run, so the new ones are counted from this starting
    // point.
    size_t helpBefore = HelpCalls().size();
    // The three rounds close the dialog by OK, by Cancel and, for 0, by WM_CLOSE. Help is asked
    // for in the OK round alone, which is why exactly two calls are expected at the end.
    for (UINT close : {UINT(IDOK), UINT(IDCANCEL), 0u}) {
        std::string model, version;
        RECT ownerRect, dialogRect{};
        Later([&] {
            std::vector<BoxSeen> boxes = Boxes();
            ASSERT_EQ(boxes.size(), 1u);
            HWND d = boxes[0].hwnd;
            char text[128];
            GetDlgItemTextA(d, IDC_SW_VERSION_MODEL, text, sizeof text);
            model = text;
            GetDlgItemTextA(d, IDC_SW_VERSION_TEXT, text, sizeof text);
            version = text;
            GetWindowRect(d, &dialogRect);
            if (close == IDOK) {
                // F1 on OK and a right click on OK.
                HWND ok = GetDlgItem(d, IDOK);
                HELPINFO info = {sizeof info, HELPINFO_WINDOW, IDOK, ok, 0, {0, 0}};
                SendMessageA(d, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
                RECT r;
                GetWindowRect(ok, &r);
                SendMessageA(d, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ok),
                             MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
                // A right click beside every control asks nothing.
                SendMessageA(d, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(d),
                             MAKELPARAM(dialogRect.left + 2, dialogRect.bottom - 3));
            }
            if (close) PostMessageA(d, WM_COMMAND, close, 0);
            else PostMessageA(d, WM_CLOSE, 0, 0);
        });
        EXPECT_FALSE(RunDialog(g_sw.hInstance, owner, IDD_SW_VERSION, 0));
        EXPECT_EQ(model, "Kavro QLM4820");
        EXPECT_EQ(version, "0.00");
        GetWindowRect(owner, &ownerRect);
        EXPECT_EQ((dialogRect.left + dialogRect.right) / 2, (ownerRect.left + ownerRect.right) / 2);
    }
    std::vector<std::string> calls = HelpCalls();
    ASSERT_EQ(calls.size(), helpBefore + 2);
    // Command 0x8 is HELP_CONTEXTPOPUP with the help id as its data. Command 0xA below is
    // HELP_CONTEXTMENU, which passes pairs of control and help id, here 1 and 3001.
    EXPECT_NE(calls[helpBefore].find("command=0x8 data=0xBB9"), std::string::npos) << calls[helpBefore];
    EXPECT_NE(calls[helpBefore + 1].find("command=0xA"), std::string::npos) << calls[helpBefore + 1];
    EXPECT_NE(calls[helpBefore + 1].find(" ids=1:3001*"), std::string::npos) << calls[helpBefore + 1];
    DestroyWindow(owner);
    g_sw.psm.GetFileName = NULL;
}

TEST(DialogKit, AddPaperPRCIsOnlyADwordOfOne) {
    const char kKey[] = "Software\\Kavro\\ZQR4W\\LangDepend";
    swtest::DeleteKey(kKey);
    EXPECT_FALSE(ReadAddPaperPRC());
    swtest::SetDword(kKey, "AddPaperPRC", 1);
    EXPECT_TRUE(ReadAddPaperPRC());
    swtest::SetDword(kKey, "AddPaperPRC", 2);
    EXPECT_FALSE(ReadAddPaperPRC());
    // Storing the value as text checks its type: "1" reads like the accepted number but is not a
    // DWORD.
    swtest::SetText(kKey, "AddPaperPRC", "1");
    EXPECT_FALSE(ReadAddPaperPRC());
    swtest::DeleteKey(kKey);
}

}  // namespace
