// A dialog program on the class library, on a simulated machine: the application object's
// start and exit code, a modal dialog with a bound list control driven as a person would, the
// same dialog created hidden and driven by SendMessageA, and a modeless dialog whose message
// filter swallows Enter, Escape and Alt+F4. The program writes what it saw to a text log.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "afxprobe_ids.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::WaitFor;

constexpr int kIdCancel = 2;

std::string Bytes(const Machine& m, const std::string& path) {
    std::ifstream in(m.HostPath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The log's lines (CR LF ends each), as UTF-8.
std::vector<std::string> Lines(const Machine& m, const std::string& path) {
    std::string all = winsim::Utf16ToUtf8(winsim::ToUtf16(Bytes(m, path), 932));
    std::vector<std::string> out;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(all.substr(at));
            break;
        }
        out.push_back(all.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class AfxProgram : public ::testing::Test {
  protected:
    AfxProgram() : m_(MachineOptions{.edition = "XP", .codepage = 932}) {
        m_.InstallProgram("AFXPROBE.EXE");
    }
    Machine m_;
};

TEST_F(AfxProgram, AFailedInitInstanceEndsWithExitInstancesCodeAfterTheDestructorRan) {
    EXPECT_EQ(m_.RunAndWait("AFXPROBE.EXE exit 7 C:\\exit.log"), 7u);
    // The argument text comes without the program name; every line ends in CR LF.
    EXPECT_EQ(Bytes(m_, "C:\\exit.log"), "ARGS exit 7 C:\\exit.log\r\nDONE\r\n");
    // The log cannot be made: the file exception's cause (bad path) becomes the exit code.
    EXPECT_EQ(m_.RunAndWait("AFXPROBE.EXE exit 7 C:\\NOFOLDER\\exit.log"), 103u);
}

TEST_F(AfxProgram, AModalDialogWithABoundListFollowsItsMessageMap) {
    uint32_t pid = m_.Run("AFXPROBE.EXE modal C:\\modal.log");
    Ui ui(m_);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return Has(Lines(m_, "C:\\modal.log"), "INITDONE"); }));
    auto lines = Lines(m_, "C:\\modal.log");
    // The rows are kept sorted by the list; the columns take 12 and 8 twentieths of its width.
    EXPECT_EQ(lines.at(1), "INIT rows=3 first=プリンタA width0=12");

    auto tree = ui.Describe(dlg);
    const auto* list = tree.FindId(IDC_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_EQ(list->items[1].text, "プリンタB");
    EXPECT_EQ(list->items[2].cells.at(0), "Other");
    EXPECT_EQ(list->columns, (std::vector<std::string>{"プリンタ名", "ドライバ名"}));
    EXPECT_TRUE(tree.FindId(IDC_SELECT_ALL)->enabled);
    EXPECT_FALSE(tree.FindId(IDC_DELETE)->enabled);

    // BN_CLICKED entries; LVN_ITEMCHANGED enables Delete once rows are selected.
    ui.Click(dlg, IDC_SELECT_ALL);
    EXPECT_TRUE(Has(Lines(m_, "C:\\modal.log"), "SELECTALL 3"));
    EXPECT_TRUE(ui.Control(dlg, IDC_DELETE).enabled);
    ui.Click(dlg, IDC_DELETE);
    EXPECT_TRUE(Has(Lines(m_, "C:\\modal.log"), "DELETE プリンタA プリンタB 表示\\共有 left=0"));

    // Alt+F4: WM_SYSCOMMAND reaches the map, its default closes the dialog as cancelled.
    ui.Key(dlg, "Alt+F4");
    ASSERT_EQ(m_.WaitExit(pid), static_cast<uint32_t>(kIdCancel));
    lines = Lines(m_, "C:\\modal.log");
    EXPECT_TRUE(Has(lines, "SYSCOMMAND F060"));
    EXPECT_TRUE(Has(lines, "DESTROY rows=0"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "MODAL 2");
    EXPECT_EQ(lines.back(), "DONE");
}

TEST_F(AfxProgram, AHiddenModelessDialogIsDrivenBySentCommands) {
    EXPECT_EQ(m_.RunAndWait("AFXPROBE.EXE silent C:\\silent.log"), 0u);
    auto lines = Lines(m_, "C:\\silent.log");
    std::vector<std::string> want = {"ARGS silent C:\\silent.log",
                                     "INIT rows=3 first=プリンタA width0=12", "CREATED visible=0",
                                     "SELECTALL 3", "DELETE プリンタA プリンタB 表示\\共有 left=0",
                                     // WM_DESTROY sent by the program reaches its handler; the
                                     // window's real end, from the object's destructor, only
                                     // the base class's
                                     "DESTROY rows=0", "DONE"};
    EXPECT_EQ(lines, want);
}

struct FilterCase {
    const char* mode;
    std::vector<std::string> seen;  // what Enter, Escape and Alt+F4 reached
};

class AfxFilter : public AfxProgram, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(AfxFilter, PreTranslateMessageDecidesWhatTheDialogSees) {
    const FilterCase& c = GetParam();
    std::string log = std::string("C:\\") + c.mode + ".log";
    uint32_t pid = m_.Run(std::string("AFXPROBE.EXE ") + c.mode + " " + log);
    Ui ui(m_);
    uint32_t dlg = ui.WaitWindow("#32770", "クリーンアップ");
    ASSERT_TRUE(WaitFor([&] { return Has(Lines(m_, log), "SHOWN"); }));
    ui.Key(dlg, "Enter");
    ui.Key(dlg, "Escape");
    ui.Key(dlg, "Alt+F4");
    EXPECT_TRUE(ui.Describe(dlg).visible);
    ui.Click(dlg, IDC_DONE);
    ASSERT_EQ(m_.WaitExit(pid), 0u);
    auto lines = Lines(m_, log);
    std::vector<std::string> seen;
    for (const auto& l : lines)
        if (l == "OK" || l == "CANCEL" || l == "CLOSE") seen.push_back(l);
    EXPECT_EQ(seen, c.seen);
    // The progress bar the dialog made itself over the template's.
    EXPECT_TRUE(Has(lines, "DONE-BUTTON pos=30"));
}

INSTANTIATE_TEST_SUITE_P(Modes, AfxFilter,
                         ::testing::Values(FilterCase{"filter", {}},
                                           FilterCase{"nofilter", {"OK", "CANCEL", "CLOSE"}}),
                         [](const auto& info) { return std::string(info.param.mode); });

// A window destroyed through a temporary object frees its handle; the window that later has
// the same handle value (here the first window of the next machine) is answered for by a
// temporary object of its own handle, so it too can be destroyed through it.
TEST(AfxWindowMap, ATemporaryObjectAnswersForTheWindowThatNowHasItsHandle) {
    HWND first = nullptr;
    {
        Machine a(MachineOptions{.edition = "XP"});
        a.Attach();
        first = CreateWindowExA(0, "STATIC", "one", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(first);
        EXPECT_TRUE(CWnd::FromHandle(first)->DestroyWindow());
        EXPECT_FALSE(IsWindow(first));
        a.Detach();
    }
    Machine b(MachineOptions{.edition = "XP"});
    b.Attach();
    HWND again = CreateWindowExA(0, "STATIC", "two", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(again, first);
    CWnd* w = CWnd::FromHandle(again);
    EXPECT_EQ(w->m_hWnd, again);
    EXPECT_TRUE(w->DestroyWindow());
    EXPECT_FALSE(IsWindow(again));
    b.Detach();
}

}  // namespace
