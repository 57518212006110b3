// What the settings and service dialogs of a program rely on, driven as a person drives them
// (the automation's describe, type, click, key and answer from another thread while this
// process pumps or runs a modal loop): password fields, address fields, up-down arrows,
// edits subclassed for their keys, Yes/No boxes with No as the default, and the save dialog.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "winsim/internal/gdi.h"
#include "winsim/internal/paint.h"
#include "winsim/internal/text.h"
#include "winsim/internal/window_control.h"

namespace {

using winsim::testing::Ui;
using winsim::ui::UiNode;

// Where pictures are kept for a person to look at (paint/ under the build folder).
std::filesystem::path PictureFolder() {
    // The folder sits beside the binary folder: with the variable set to /b/bin the result is
    // /b/paint. A trailing separator would make it /b/bin/paint, since parent_path() then strips
    // only the separator.
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    auto dir = (bin ? std::filesystem::path(bin).parent_path() : std::filesystem::temp_directory_path()) / "paint";
    // An existing folder is no error here, so every picture can call this without a check; a
    // folder that cannot be made throws and fails the test.
    std::filesystem::create_directories(dir);
    return dir;
}

// A text of the machine's code page (932) from UTF-8.
std::string Ansi(const char* utf8) { return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932); }

// The automation finds a control by these ids, so they must differ within one window. They also
// appear as plain numbers in g_seen, as in "EN_SETFOCUS 101".
constexpr int kFirst = 101, kSecond = 102, kSpin = 103, kAddress = 104, kPassword = 105;

// What the window's procedure and the edits' subclass saw, as lines.
std::vector<std::string> g_seen;
// The edit class's own procedure, to which DigitsOnly passes what it does not keep. One variable
// serves both subclassed edits because they are of one class and hand back the same procedure;
// subclassing a control of another class would overwrite it.
WNDPROC g_edit_proc = nullptr;
// What ParentProc returns for UDN_DELTAPOS: zero lets the step happen, any other value refuses it.
LRESULT g_deltapos_answer = 0;

// Runs on the thread that created the window, which is also the thread that reads and clears
// g_seen between actions, so the list needs no lock.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_COMMAND:
            // For a control's notification the high word of wParam is the code and the low word
            // the control's id.
            if (HIWORD(wparam) == EN_SETFOCUS) g_seen.push_back("EN_SETFOCUS " + std::to_string(LOWORD(wparam)));
            if (HIWORD(wparam) == EN_KILLFOCUS) g_seen.push_back("EN_KILLFOCUS " + std::to_string(LOWORD(wparam)));
            return 0;
        case WM_NOTIFY: {
            // Every notification structure starts with an NMHDR, so the code is read first and the
            // pointer is taken as NMUPDOWN only once the code says it is one.
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            if (header->code == UDN_DELTAPOS) {
                const auto* nm = reinterpret_cast<const NMUPDOWN*>(lparam);
                g_seen.push_back("UDN_DELTAPOS " + std::to_string(nm->iPos) + " " + std::to_string(nm->iDelta));
                return g_deltapos_answer;
            }
            return 0;
        }
        case WM_VSCROLL:
            // The low word is the scroll code, the high word a 16-bit position. The cast to short
            // keeps a negative position: 0xFFFB is logged as -5, not 65531.
            g_seen.push_back("WM_VSCROLL " + std::to_string(LOWORD(wparam)) + " " +
                             std::to_string(static_cast<short>(HIWORD(wparam))));
            return 0;
        default: return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
}

// The subclass of a numeric field: keys other than digits and backspace never reach the edit;
// a right click gives the field the focus with its text selected.
LRESULT CALLBACK DigitsOnly(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Code 8 is backspace. Only WM_CHAR is filtered, so text set with WM_SETTEXT would not be held
    // to digits.
    if (msg == WM_CHAR && !(wparam >= '0' && wparam <= '9') && wparam != 8) return 0;
    if (msg == WM_RBUTTONDOWN) {
        // Logged before SetFocus, which sends EN_KILLFOCUS and EN_SETFOCUS before it returns; the
        // test compares the lines in exactly this order.
        g_seen.push_back("WM_RBUTTONDOWN " + std::to_string(GetDlgCtrlID(hwnd)));
        SetFocus(hwnd);
        // From 0 to -1 selects the whole text, so a field holding "125" then reports the selection
        // 0,3.
        SendMessageA(hwnd, EM_SETSEL, 0, -1);
        return 0;
    }
    // The old procedure goes through CallWindowProcA because SetWindowLongPtrA may return a handle
    // that stands for a procedure and cannot be called directly.
    return CallWindowProcA(g_edit_proc, hwnd, msg, wparam, lparam);
}

// Gives a test one parent window whose procedure logs notifications, a way to add controls to it,
// and two outside views of them: the automation's and the window manager's.
class DialogInput : public winsim::testing::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        InitCommonControls();
        // The globals outlive a test, so they are reset before the window exists and can log
        // anything.
        g_seen.clear();
        g_deltapos_answer = 0;
        // A class background may be a system colour index plus one in place of a brush; the one is
        // added so that index 0 is not taken for no brush.
        window_ = MakeWindow("DialogInputClass", "Input", {0, 0, 360, 200}, ParentProc,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    }
    // The rectangle holds edges in the parent's client area, not a size: {10, 40, 120, 60} makes a
    // control 110 wide and 20 high. A child window's id travels in the menu parameter. A failed
    // creation is recorded, yet null is still returned.
    HWND Child(const char* cls, int id, DWORD style, RECT at, const char* text = "") {
        HWND h = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, at.left, at.top, at.right - at.left,
                                 at.bottom - at.top, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                                 nullptr);
        EXPECT_NE(h, nullptr) << cls;
        return h;
    }
    // An automation action on the window while this thread pumps.
    void Act(const std::function<void(Ui&, uint32_t)>& action) {
        // The action runs on another thread, and what it sends to the window is handled only while
        // this thread pumps. Calling the action directly from here would leave nobody to answer
        // it.
        Ui ui(machine_);
        uint32_t w = Handle(window_);
        WhilePumping([&] { action(ui, w); });
    }
    // The window's text as other processes read it (the window manager's copy).
    std::string ManagerText(HWND hwnd) {
        // GetWindowTextA would not do here: for a window of the calling process it sends
        // WM_GETTEXT and so gets the owner's text, while this list holds what others see.
        std::string error;
        auto list = winsim::control::ListAllWindows(machine_.Dir(), &error);
        EXPECT_TRUE(list) << error;
        if (list)
            for (const auto& w : list->windows)
                if (w.hwnd == Handle(hwnd)) return w.title;
        // A window missing from the list gives "?", which no test expects, so it cannot pass for
        // an empty title.
        return "?";
    }
    HWND window_ = nullptr;
};

// Compares three readings of one field: WM_GETTEXT gives the owner the real text, while the
// description and the window manager's copy give the mask. The test then takes the mask away and
// expects all three to agree on the text.
TEST_F(DialogInput, APasswordFieldDescribesItsMaskAndItsOwnerReadsTheText) {
    HWND edit = Child("Edit", kPassword, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, {10, 10, 200, 30});
    // Four characters but five bytes in code page 932, where 表 takes two. A mask counted in bytes
    // would have five stars instead of the four expected below.
    Act([](Ui& ui, uint32_t w) { ui.Type(w, kPassword, "ab表9"); });
    char text[64] = {};
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_EQ(std::string(text), "ab" + Ansi("表") + "9") << "the owner's WM_GETTEXT";
    auto described = Describe(window_);
    const UiNode* node = described.FindId(kPassword);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text, "****") << "one mask character per character";
    EXPECT_EQ(node->Prop("password"), "*");
    // The caret stands after the fourth character; like the mask, the selection is counted in
    // characters, not bytes.
    EXPECT_EQ(node->Prop("selection"), "4,4");
    EXPECT_EQ(ManagerText(edit), "****") << "other processes read the mask";
    Ui ui(machine_);
    WhilePumping([&] { return ui.Shot(Handle(window_), PictureFolder() / "password-field.png"); });
    // Text set by the program takes another path than typed text, and the manager's copy has to be
    // masked on this path too.
    SetWindowTextA(edit, "set");
    EXPECT_EQ(Describe(window_).FindId(kPassword)->text, "***");
    EXPECT_EQ(ManagerText(edit), "***");
    // Without a password character the field shows its text again and is no password field.
    SendMessageA(edit, EM_SETPASSWORDCHAR, 0, 0);
    EXPECT_EQ(Describe(window_).FindId(kPassword)->text, "set");
    EXPECT_EQ(ManagerText(edit), "set");
    // Taking the character away must also clear the style bit, since a program may ask for either
    // one.
    EXPECT_EQ(GetWindowLongA(edit, GWL_STYLE) & ES_PASSWORD, 0);
    EXPECT_EQ(SendMessageA(edit, EM_GETPASSWORDCHAR, 0, 0), 0);
    // Typing adds to the text already there: "set" becomes "setx", neither "x" nor "xset".
    Act([](Ui& ui, uint32_t w) { ui.Type(w, kPassword, "x"); });
    EXPECT_EQ(Describe(window_).FindId(kPassword)->text, "setx");
}

// Counts pixels of the wanted colour in a rendered picture, before and after the field is
// disabled.
TEST_F(DialogInput, ADisabledAddressFieldPaintsItsNumbersGrey) {
    HWND address = Child(WC_IPADDRESSA, kAddress, WS_TABSTOP, {10, 10, 170, 32});
    SendMessageA(address, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 10, 200));
    // The pixels of the field near a colour: the text's smoothed edges blend it into the
    // field, its strokes' cores are close to it.
    auto count = [&](COLORREF wanted) {
        std::string error;
        // The picture covers the whole parent window and starts at its top left corner. The
        // field's screen rectangle is therefore shifted by the parent's own before a pixel is
        // read.
        auto picture = winsim::paint::Render(window_, &error);
        EXPECT_TRUE(picture) << error;
        // Zero would satisfy the "no number" check below, but the failed expectation above has
        // already failed the test.
        if (!picture) return 0;
        RECT wr{}, fr{};
        GetWindowRect(window_, &wr);
        GetWindowRect(address, &fr);
        // A channel may be off by up to 24, so for a wanted 0 a value of 24 still counts and 25
        // does not.
        auto close_to = [](int a, int b) { return std::abs(a - b) <= 0x18; };
        int n = 0;
        // Two pixels are left out on each side so that the border's colours are not counted as
        // text. The field is 160 by 22, which leaves 156 by 18 pixels.
        for (int y = fr.top + 2; y < fr.bottom - 2; ++y)
            for (int x = fr.left + 2; x < fr.right - 2; ++x) {
                COLORREF c = winsim::gdi::ColorFromPixel(picture->At(x - wr.left, y - wr.top));
                // The comparison adds 1 only when red, green and blue are all close, so a pixel
                // that shares a single channel is not counted.
                n += close_to(GetRValue(c), GetRValue(wanted)) && close_to(GetGValue(c), GetGValue(wanted)) &&
                     close_to(GetBValue(c), GetBValue(wanted));
            }
        return n;
    };
    COLORREF text = GetSysColor(COLOR_WINDOWTEXT), grey = GetSysColor(COLOR_GRAYTEXT);
    // This check also proves that the count finds text at all; without it the zero expected after
    // disabling would mean nothing.
    EXPECT_GT(count(text), 20) << "enabled: the numbers in the window text colour";
    EnableWindow(address, FALSE);
    EXPECT_EQ(count(text), 0) << "disabled: no number in the window text colour";
    EXPECT_GT(count(grey), 20) << "disabled: the numbers in the grey text colour";
}

// Each click is checked in two ways: the notifications the parent received, in order, and the
// position the control ended on.
TEST_F(DialogInput, TheUpDownArrowsNotifyTheStepThenTheEndOfTheScroll) {
    HWND spin = Child(UPDOWN_CLASSA, kSpin, 0, {10, 10, 26, 40});
    // The low limit travels in wParam and the high one in lParam. Zero, where the control starts,
    // lies inside the range.
    SendMessageA(spin, UDM_SETRANGE32, static_cast<WPARAM>(-10), 10);
    // From second 0 of a press on, each step is 5, which is why the cases below move in fives.
    UDACCEL accel{0, 5};
    EXPECT_TRUE(SendMessageA(spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel)));
    UDACCEL back[3] = {};
    // The array has room for three entries, but the answer is the number the control holds, which
    // is one.
    EXPECT_EQ(SendMessageA(spin, UDM_GETACCEL, 3, reinterpret_cast<LPARAM>(back)), 1);
    EXPECT_EQ(back[0].nInc, 5u);
    const struct {
        const char* arrow;
        LRESULT refuse;  // the parent's answer to UDN_DELTAPOS
        std::vector<std::string> seen;
        int pos;
    } cases[] = {
        {"up", 0, {"UDN_DELTAPOS 0 5", "WM_VSCROLL 4 5", "WM_VSCROLL 8 5"}, 5},
        {"up", 0, {"UDN_DELTAPOS 5 5", "WM_VSCROLL 4 10", "WM_VSCROLL 8 10"}, 10},
        // At the end of the range the step is still proposed; only the end of the scroll follows.
        {"up", 0, {"UDN_DELTAPOS 10 5", "WM_VSCROLL 8 10"}, 10},
        {"down", 1, {"UDN_DELTAPOS 10 -5", "WM_VSCROLL 8 10"}, 10},
        {"down", 0, {"UDN_DELTAPOS 10 -5", "WM_VSCROLL 4 5", "WM_VSCROLL 8 5"}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arrow) + (c.refuse ? " refused" : ""));
        g_seen.clear();
        // Set before the click, because the parent is asked while the click is being handled.
        g_deltapos_answer = c.refuse;
        Act([&](Ui& ui, uint32_t w) { ui.Click(w, kSpin, c.arrow); });
        EXPECT_EQ(g_seen, c.seen);
        EXPECT_EQ(SendMessageA(spin, UDM_GETPOS32, 0, 0), c.pos);
    }
    // Only an up-down control has arrows.
    Child("Edit", kFirst, WS_BORDER, {40, 10, 100, 30});
    Ui ui(machine_);
    // The automation's error is thrown on the driving thread and comes out of WhilePumping here,
    // where the test can catch it.
    EXPECT_THROW(WhilePumping([&] { ui.Click(Handle(window_), kFirst, "up"); }), std::runtime_error);
}

// Follows focus, selection and text through two subclassed fields; the order of the logged lines
// matters as much as their content.
TEST_F(DialogInput, SubclassedEditsFilterKeysTellFocusChangesAndTakeARightClick) {
    HWND first = Child("Edit", kFirst, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, {10, 10, 120, 30});
    HWND second = Child("Edit", kSecond, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, {10, 40, 120, 60});
    // The swap returns the procedure it replaces, and DigitsOnly needs that value for nearly every
    // message. Both fields are therefore subclassed before anything acts on them.
    for (HWND h : {first, second})
        g_edit_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DigitsOnly)));
    // Six keys are typed and three get through: 1, 2 and 5. The letter, the minus and the point
    // stop in DigitsOnly.
    Act([](Ui& ui, uint32_t w) { ui.Type(w, kFirst, "1a-2.5"); });
    EXPECT_EQ(Describe(window_).FindId(kFirst)->text, "125") << "the subclass dropped the other keys";
    // One line for six keys: the field takes the focus once, not again for every character.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"EN_SETFOCUS 101"}));
    g_seen.clear();
    Act([](Ui& ui, uint32_t w) { ui.Type(w, kSecond, "7x"); });
    // The field losing the focus hears of it before the one gaining it, so a program can check the
    // old field first.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"EN_KILLFOCUS 101", "EN_SETFOCUS 102"}));
    g_seen.clear();
    Act([](Ui& ui, uint32_t w) { ui.Click(w, kFirst, "right"); });
    // The click is logged ahead of both focus changes because it is DigitsOnly that causes them by
    // calling SetFocus.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"WM_RBUTTONDOWN 101", "EN_KILLFOCUS 102", "EN_SETFOCUS 101"}));
    auto node = Describe(window_);
    EXPECT_TRUE(node.FindId(kFirst)->focus);
    EXPECT_EQ(node.FindId(kFirst)->Prop("selection"), "0,3");
    EXPECT_EQ(node.FindId(kSecond)->text, "7");
}

// Runs a modal call on this thread while `drive` acts on its windows from another; should the
// driving fail, the dialogs of this thread are cancelled so that the call returns.
template <class Call>
auto WhileDriving(const std::function<void(Ui&)>& drive, winsim::testing::Machine& machine, Call call) {
    // Taken here because the same call inside the lambda would name the driving thread, whose
    // windows are not the ones to cancel.
    DWORD thread = GetCurrentThreadId();
    // The async policy is needed: a deferred task would start only when its result is asked for,
    // and the modal call below would wait for an answer that never comes.
    auto driver = std::async(std::launch::async, [&] {
        Ui ui(machine);
        try {
            drive(ui);
        } catch (...) {
            EnumThreadWindows(
                thread,
                [](HWND h, LPARAM) -> BOOL {
                    // Posted, not sent, so the driving thread does not wait for this one. The
                    // fixture's own window gets the message too, and ParentProc ignores it.
                    PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
                    return TRUE;
                },
                0);
            // Thrown again so that the future keeps the error and get() below raises it on the
            // test's thread.
            throw;
        }
    });
    // Blocks until the dialog has closed. Its own modal loop handles what the driver sends in the
    // meantime.
    auto result = call();
    // The automation's last action is finished once this thread has handled its marker.
    while (driver.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        // Waits at most 5 milliseconds, then looks at the driver again. Simply waiting for the
        // future could hang, as the driver may itself be waiting for this thread to handle a
        // message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    // Comes before the return, so a failed drive is raised instead of handing back the result of a
    // cancelled dialog.
    driver.get();
    return result;
}

// The buttons can be named by their Japanese caption or by their English name, and Enter presses
// whichever is the default.
TEST_F(DialogInput, AYesNoBoxWithNoAsDefaultIsAnsweredByEitherLanguage) {
    const struct {
        const char* answer;  // what the automation presses: a button's text or its name
        int result;
    } cases[] = {{"いいえ", IDNO}, {"はい", IDYES}, {"No", IDNO}, {"Yes", IDYES}, {"Enter", IDNO}};
    // MessageBoxA takes text in the machine's code page, while the automation speaks UTF-8. The
    // same strings therefore appear below without conversion.
    std::string title = Ansi("確認"), text = Ansi("リセットします。よろしいですか?");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Filled by the driving thread and read only after WhileDriving has joined it, so the two
        // never touch it at once.
        UiNode box;
        int result = WhileDriving(
            [&](Ui& ui) {
                // "#32770" is the system's dialog class. The box appears at some moment after the
                // driver starts, hence a wait and not a single look.
                uint32_t h = ui.WaitWindow("#32770", "確認");
                // Described before it is answered, since the box is gone afterwards.
                box = ui.Describe(h);
                ui.Shot(h, PictureFolder() / "yes-no-box.png");
                if (std::string(c.answer) == "Enter") ui.Key(h, "Enter");
                else EXPECT_EQ(ui.Answer(c.answer, "確認"), "リセットします。よろしいですか?");
            },
            machine_, [&] { return MessageBoxA(window_, text.c_str(), title.c_str(), MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION); });
        EXPECT_EQ(result, c.result);
        const UiNode* yes = box.FindId(IDYES);
        const UiNode* no = box.FindId(IDNO);
        ASSERT_TRUE(yes && no);
        // The captions carry their access keys, but the answers above leave them out: "はい" has to
        // match "はい(&Y)".
        EXPECT_EQ(yes->text, "はい(&Y)");
        EXPECT_EQ(no->text, "いいえ(&N)");
        EXPECT_TRUE(no->focus) << "the second button is the default and has the focus";
        EXPECT_EQ(no->Prop("default"), "1");
        EXPECT_EQ(yes->Prop("default"), "");
    }
}

// ---- the save dialog

struct SaveRequest {
    std::string file;  // the initial lpstrFile
    // The flags a test gets unless it names its own. Naming any replaces the whole set, so a test
    // that wants one of these as well must repeat it.
    DWORD flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_LONGNAMES;
    std::string folder = "C:\\LOGS";
    LPOFNHOOKPROC hook = nullptr;
    LPARAM cust = 0;
};

// What the call left behind: its result, the extended error and the fields it wrote into
// OPENFILENAME. The offsets count bytes from the start of the path.
struct SaveAnswer {
    BOOL ok = FALSE;
    DWORD error = 0;
    std::string file;
    WORD file_offset = 0, extension_offset = 0;
    DWORD filter_index = 0, flags = 0;
};

// Adds the folders and files the save dialog is to find, and a Save that turns a request into the
// API's structure and its outcome back into a SaveAnswer.
class SaveDialog : public DialogInput {
  protected:
    void SetUp() override {
        DialogInput::SetUp();
        CreateDirectoryA("C:\\LOGS", nullptr);
        // The second byte of this folder's name is 0x5C, the code of the backslash, which makes it
        // the test for splitting a path.
        CreateDirectoryA(("C:\\" + Ansi("表")).c_str(), nullptr);
        // The files are written through their place on the host. One matches *.ENG and the other
        // does not, so a list that ignores the filter would show both.
        for (const char* name : {"C:\\LOGS\\old.ENG", "C:\\LOGS\\notes.txt"}) std::ofstream(machine_.HostPath(name)) << "x";
    }
    // Shows the save dialog and drives it once it is up (`drive`), or watches it with `watch`,
    // which is told when the call has returned.
    SaveAnswer Save(const SaveRequest& r, const std::function<void(Ui&, uint32_t)>& drive,
                    const std::function<void(Ui&, const std::atomic<bool>&)>& watch = nullptr) {
        std::string title = Ansi("保存先");
        // Pairs of name and pattern, each ended by a zero, with one more zero closing the list.
        // The zeros are added as characters because a literal with zeros inside would be cut at
        // the first one.
        std::string filter = Ansi("プリンタ内部ログ(*.ENG)") + '\0' + "*.ENG" + '\0' + Ansi("すべて") + '\0' + "*.*" + '\0' + '\0';
        char file[MAX_PATH] = {};
        // The extra byte is the closing zero. The name must be shorter than MAX_PATH, the size of
        // the buffer that also receives the result.
        std::memcpy(file, r.file.c_str(), r.file.size() + 1);
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = window_;
        ofn.lpstrFilter = filter.c_str();
        // Filters are counted from 1, so this is the *.ENG one.
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrInitialDir = r.folder.c_str();
        ofn.lpstrTitle = title.c_str();
        // Given without a point, and added when the name has no extension: "log123" comes back as
        // "log123.ENG".
        ofn.lpstrDefExt = "ENG";
        ofn.Flags = r.flags;
        ofn.lpfnHook = r.hook;
        ofn.lCustData = r.cust;
        SaveAnswer a;
        // Atomic because this thread sets it while the watching thread reads it.
        std::atomic<bool> returned = false;
        a.ok = WhileDriving(
            [&](Ui& ui) {
                // A watcher is used where the dialog may never appear; waiting for its window
                // would then wait in vain.
                if (watch) watch(ui, returned);
                else drive(ui, ui.WaitWindow("#32770", "保存先"));
            },
            machine_, [&] {
                BOOL ok = GetSaveFileNameA(&ofn);
                // Set the moment the call returns and before the driver is joined; a watcher
                // waiting for it would otherwise never finish.
                returned = true;
                return ok;
            });
        // Zero after a cancel, an error code after a failure. The API returns FALSE in both cases,
        // so this is what tells them apart.
        a.error = CommDlgExtendedError();
        a.file = file;
        a.file_offset = ofn.nFileOffset;
        a.extension_offset = ofn.nFileExtension;
        a.filter_index = ofn.nFilterIndex;
        a.flags = ofn.Flags;
        return a;
    }
};

TEST_F(SaveDialog, AnInvalidInitialNameFailsWithoutShowingAnything) {
    // A '|' that is the second byte of a double-byte character is part of a valid name.
    std::string dbcs_bar = "\x83\x7C.ENG";
    // The last case means something only if the code page treats 0x83 as a first byte; otherwise
    // its 0x7C would be a real '|'.
    ASSERT_TRUE(IsDBCSLeadByte(0x83));
    // Besides the characters Windows forbids, the rows cover a colon after the drive's own and a
    // control character: "tab\there" holds a tab.
    const struct {
        std::string file;
        bool valid;
    } cases[] = {{"a<b.ENG", false}, {"a>b", false}, {"C:\\LOGS\\a|b.ENG", false}, {"a\"b", false},
                 {"C:\\LOGS\\a:b", false}, {"tab\there", false}, {dbcs_bar, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Watches until the call returns or a dialog comes up (which is then cancelled).
        bool shown = false;
        auto a = Save({.file = c.file}, nullptr, [&](Ui& ui, const std::atomic<bool>& returned) {
            uint32_t dialog = 0;
            // Either event ends the wait, so an invalid name does not have to sit out the time
            // limit for a dialog that never comes.
            ASSERT_TRUE(winsim::testing::WaitFor([&] {
                std::string error;
                dialog = winsim::control::FindTopLevelWindow(machine_.Dir(), "#32770", Ansi("保存先"), &error).value_or(0);
                return returned || dialog;
            }));
            if (dialog) {
                shown = true;
                // Without the cancel a valid name would leave the modal call open, and the driver
                // could not be joined.
                ui.Click(dialog, IDCANCEL);
            }
        });
        // False for both kinds, as the valid name is cancelled; the error code and the flag are
        // what differ.
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(shown, c.valid);
        EXPECT_EQ(a.error, c.valid ? 0u : static_cast<DWORD>(FNERR_INVALIDFILENAME));
    }
}

TEST_F(SaveDialog, ShowsTheCallersTitleFilterAndFolderAndAddsTheDefaultExtension) {
    UiNode shown;
    auto a = Save({.file = "log1"}, [&](Ui& ui, uint32_t d) {
        shown = ui.Describe(d);
        ui.Shot(d, PictureFolder() / "save-dialog.png");
        // Typed after the initial "log1", which gives "log123"; the default extension completes
        // it.
        ui.Type(d, edt1, "23");
        ui.Click(d, IDOK);
    });
    EXPECT_EQ(shown.text, "保存先");
    EXPECT_EQ(shown.FindId(cmb1)->text, "プリンタ内部ログ(*.ENG)");
    EXPECT_EQ(shown.FindId(cmb2)->text, "C:\\LOGS");
    EXPECT_EQ(shown.FindId(edt1)->text, "log1");
    std::vector<std::string> files;
    for (const auto& i : shown.FindId(lst1)->items) files.push_back(i.text);
    EXPECT_EQ(files, (std::vector<std::string>{"old.ENG"})) << "only the files of the filter";
    EXPECT_EQ(shown.FindId(chk1), nullptr) << "no read-only box";
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.file, "C:\\LOGS\\log123.ENG");
    // "C:\LOGS\" is 8 bytes, so the name starts at 8. "log123." takes 7 more, so the extension
    // starts at 15, after the point.
    EXPECT_EQ(a.file_offset, 8);
    EXPECT_EQ(a.extension_offset, 15);
    EXPECT_EQ(a.filter_index, 1u);
    // The other filter is chosen and given back; the read-only box shows unless hidden.
    a = Save({.file = "x.txt", .flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST}, [&](Ui& ui, uint32_t d) {
        shown = ui.Describe(d);
        ui.Shot(d, PictureFolder() / "save-dialog-readonly.png");
        // "#1" counts from zero and picks the second entry, which the caller gets back as filter
        // index 2.
        ui.Select(d, cmb1, "#1");
        ui.Click(d, chk1);
        ui.Click(d, IDOK);
    });
    ASSERT_NE(shown.FindId(chk1), nullptr);
    EXPECT_EQ(shown.FindId(chk1)->checked, BST_UNCHECKED);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.file, "C:\\LOGS\\x.txt");
    EXPECT_EQ(a.filter_index, 2u);
    EXPECT_TRUE(a.flags & OFN_READONLY);
}

TEST_F(SaveDialog, APathIsSplitAtItsLastSeparatorNeverInsideADoubleByteCharacter) {
    // "表" is 0x95 0x5C: its second byte is no separator.
    std::string folder = "C:\\" + Ansi("表");
    // Pins the two bytes the cases rest on, so a wrong code page fails here and not in a confusing
    // comparison below.
    ASSERT_EQ(Ansi("表"), "\x95\x5C");
    // Offsets count bytes: in the first row "C:\" is 3, 表 is 2 and the separator 1, so the name
    // starts at 6. A plain search for the last 0x5C would cut the second row's name in the middle
    // of 表 and leave ".ENG".
    const struct {
        std::string file;
        const char* field;   // the name shown
        const char* place;   // the folder shown
        std::string result;
        WORD offset;
    } cases[] = {
        {folder + "\\a.ENG", "a.ENG", "C:\\表", folder + "\\a.ENG", 6},
        {Ansi("表") + ".ENG", "表.ENG", "C:\\LOGS", "C:\\LOGS\\" + Ansi("表") + ".ENG", 8},
        {"C:\\LOGS\\" + Ansi("表"), "表", "C:\\LOGS", "C:\\LOGS\\" + Ansi("表") + ".ENG", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        UiNode shown;
        auto a = Save({.file = c.file}, [&](Ui& ui, uint32_t d) {
            shown = ui.Describe(d);
            ui.Click(d, IDOK);
        });
        EXPECT_EQ(shown.FindId(edt1)->text, c.field);
        EXPECT_EQ(shown.FindId(cmb2)->text, c.place);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.file, c.result);
        EXPECT_EQ(a.file_offset, c.offset);
    }
}

TEST_F(SaveDialog, AsksBeforeReplacingAndRefusesAFolderThatDoesNotExist) {
    // The extension is added before the check for an existing file: "old" leads to a question
    // about old.ENG, which SetUp made.
    auto a = Save({.file = "old"}, [](Ui& ui, uint32_t d) {
        ui.Click(d, IDOK);
        EXPECT_EQ(ui.Answer("いいえ", "保存先"), "C:\\LOGS\\old.ENG は既に存在します。\n上書きしますか?");
        EXPECT_TRUE(ui.Describe(d).visible) << "No keeps the dialog";
        // The refused dialog takes a second OK and asks again, which shows that No ended only the
        // question.
        ui.Click(d, IDOK);
        ui.Answer("はい", "保存先");
    });
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.file, "C:\\LOGS\\old.ENG");
    a = Save({.file = ""}, [](Ui& ui, uint32_t d) {
        // A relative path, looked up from the dialog's folder C:\LOGS, where there is no folder
        // "none"; OFN_PATHMUSTEXIST then refuses it.
        ui.Type(d, edt1, "none\\x");
        ui.Click(d, IDOK);
        std::string text = ui.Answer("OK", "保存先");
        EXPECT_NE(text.find("パスが存在しません。"), std::string::npos) << text;
        // Closing the message leaves the save dialog open, so it has to be cancelled for the call
        // to return.
        ui.Click(d, IDCANCEL);
    });
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, 0u) << "a cancel is no error";
}

// What the hooks below saw, and what they are to do.
struct HookLog {
    // Atomic, since the hooks write on the dialog's thread while the driver may be reading. The
    // plain string at the end is read only after Save has returned.
    std::atomic<int> inits{0}, file_oks{0}, init_dones{0};
    std::atomic<LPARAM> cust{0};
    std::atomic<bool> dialog_is_parent{false};  // Explorer style: the hook's window is a child of it
    std::atomic<bool> end_at_init{false};
    std::atomic<int> refuse_file_oks{0};  // how many names to refuse
    std::string dialog_title;
};
// The hooks reach their log through this pointer without checking it, so it must point to a living
// HookLog before a dialog with a hook is shown.
HookLog* g_hook = nullptr;

std::string TitleOf(HWND hwnd) {
    char text[128] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

// The old style hook receives the dialog itself, so it can read its title and end it directly.
UINT_PTR CALLBACK OldStyleHook(HWND dialog, UINT msg, WPARAM, LPARAM lparam) {
    // The message has no fixed number; registering the same string gives the same number
    // everywhere, so asking once is enough.
    static const UINT file_ok = RegisterWindowMessageA(FILEOKSTRINGA);
    if (msg == WM_INITDIALOG) {
        ++g_hook->inits;
        g_hook->cust = reinterpret_cast<const OPENFILENAMEA*>(lparam)->lCustData;
        g_hook->dialog_title = TitleOf(dialog);
        // Ends the dialog before it has been shown, and GetSaveFileNameA then returns FALSE
        // without an error.
        if (g_hook->end_at_init) EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    if (msg == file_ok) {
        ++g_hook->file_oks;
        // Nonzero refuses the name. With a count of 1 the first call sees 1 and refuses, the
        // second sees 0 and accepts; further calls go below zero and accept as well.
        return g_hook->refuse_file_oks-- > 0 ? 1 : 0;
    }
    return 0;
}

UINT_PTR CALLBACK ExplorerHook(HWND child, UINT msg, WPARAM, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        ++g_hook->inits;
        g_hook->cust = reinterpret_cast<const OPENFILENAMEA*>(lparam)->lCustData;
        // This hook gets a child window of the dialog, so the title has to be read from its
        // parent.
        g_hook->dialog_title = TitleOf(GetParent(child));
        g_hook->dialog_is_parent = (GetWindowLongA(child, GWL_STYLE) & WS_CHILD) != 0;
        return TRUE;
    }
    if (msg == WM_NOTIFY) {
        const auto* notify = reinterpret_cast<const OFNOTIFYA*>(lparam);
        if (notify->hdr.code == CDN_INITDONE) {
            ++g_hook->init_dones;
            // Sent to the parent, since the hook's own window is not the dialog. Posting it lets
            // the initialization finish first and then takes the usual way of the Cancel button.
            if (g_hook->end_at_init) PostMessageA(GetParent(child), WM_COMMAND, IDCANCEL, 0);
        } else if (notify->hdr.code == CDN_FILEOK) {
            ++g_hook->file_oks;
            if (g_hook->refuse_file_oks-- > 0) {
                // A dialog procedure's return value only says that the message was handled; the
                // answer itself goes into DWLP_MSGRESULT. Refusing a name needs both.
                SetWindowLongPtrA(child, DWLP_MSGRESULT, 1);
                return TRUE;
            }
        }
    }
    return 0;
}

// OFN_ENABLEHOOK: the hook is called with WM_INITDIALOG and the caller's OPENFILENAME (its
// lCustData), may end the dialog from there, and is asked before a name is accepted: old style
// on the dialog itself with FILEOKSTRING's message, Explorer style as a child dialog with
// CDN_INITDONE and CDN_FILEOK.
TEST_F(SaveDialog, TheHookIsCalledAndMayEndTheDialogOrRefuseAName) {
    const DWORD base = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_LONGNAMES | OFN_ENABLEHOOK;
    const struct {
        const char* style;
        DWORD flags;
        LPOFNHOOKPROC hook;
    } styles[] = {{"old style", base, OldStyleHook}, {"Explorer style", base | OFN_EXPLORER, ExplorerHook}};
    for (const auto& style : styles) {
        SCOPED_TRACE(style.style);
        const bool explorer = (style.flags & OFN_EXPLORER) != 0;
        HookLog ended;
        ended.end_at_init = true;
        g_hook = &ended;
        auto a = Save({.file = "log1", .flags = style.flags, .hook = style.hook, .cust = 0x4242}, nullptr,
                      [](Ui&, const std::atomic<bool>& returned) {
                          // The driver only waits and presses nothing, so the return of the call
                          // proves that the hook ended the dialog.
                          EXPECT_TRUE(winsim::testing::WaitFor([&] { return returned.load(); }));
                      });
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error, 0u);
        EXPECT_EQ(ended.inits, 1);
        EXPECT_EQ(ended.cust, 0x4242);
        EXPECT_EQ(ended.dialog_title, Ansi("保存先"));
        EXPECT_EQ(ended.dialog_is_parent, explorer);
        // Only the Explorer style sends CDN_INITDONE; the old style hook never sees it.
        EXPECT_EQ(ended.init_dones, explorer ? 1 : 0);

        // A new log, so the counts of the first dialog do not add to those of the second.
        HookLog refusing;
        refusing.refuse_file_oks = 1;
        g_hook = &refusing;
        a = Save({.file = "log1", .flags = style.flags, .hook = style.hook}, [&](Ui& ui, uint32_t d) {
            ui.Click(d, IDOK);
            // Waits until the hook has refused the name; otherwise the check below might look at
            // the dialog before it was asked.
            EXPECT_TRUE(winsim::testing::WaitFor([&] { return refusing.file_oks.load() == 1; }));
            EXPECT_TRUE(ui.Describe(d).visible) << "a refused name keeps the dialog";
            ui.Click(d, IDOK);
        });
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.file, "C:\\LOGS\\log1.ENG");
        // Asked once for each OK: the first was refused, the second accepted.
        EXPECT_EQ(refusing.file_oks, 2);
    }
    // The logs are locals of the loop and gone by now, so the pointer must not keep the address of
    // the last one.
    g_hook = nullptr;
}

}  // namespace
