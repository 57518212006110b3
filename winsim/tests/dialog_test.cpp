// Dialog creation as a Windows program sees it, on a 98 and an XP machine: WM_INITDIALOG's
// wParam and the focus after it, through each of the four dialog creators. The test process
// attaches itself to the machine; the template is compiled into it (dialog_test.rc).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "dialog_test_ids.h"
#include "winsim/testlib.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;

constexpr UINT kCheck = WM_APP + 1;

// What the dialog procedure saw, and what it is to do.
struct Seen {
    BOOL init_result = TRUE;  // WM_INITDIALOG's answer
    int init_wparam = 0;       // the id of the control WM_INITDIALOG named
    int focus_after_init = 0;  // the id of the focus once the dialog runs
    bool checked = false;
};
Seen g_seen;

INT_PTR CALLBACK FocusProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            g_seen.init_wparam = wparam ? GetDlgCtrlID(reinterpret_cast<HWND>(wparam)) : 0;
            // A procedure that answers FALSE has set the focus itself.
            if (!g_seen.init_result) SetFocus(GetDlgItem(dialog, IDC_APPLY));
            PostMessageA(dialog, kCheck, 0, 0);
            return g_seen.init_result;
        case kCheck:
            g_seen.focus_after_init = GetFocus() ? GetDlgCtrlID(GetFocus()) : 0;
            g_seen.checked = true;
            if (GetWindowLongPtrA(dialog, DWLP_USER)) EndDialog(dialog, IDOK);
            return TRUE;
        default:
            return FALSE;
    }
}

// The template as the indirect creators take it: the program's own resource, locked.
LPCDLGTEMPLATEA Template() {
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(IDD_FOCUS), RT_DIALOG);
    EXPECT_NE(found, nullptr);
    return static_cast<LPCDLGTEMPLATEA>(LockResource(LoadResource(self, found)));
}

enum class Creator { DialogBoxParam, DialogBoxIndirectParam, CreateDialogParam, CreateDialogIndirectParam };

const char* NameOf(Creator c) {
    switch (c) {
        case Creator::DialogBoxParam: return "DialogBoxParamA";
        case Creator::DialogBoxIndirectParam: return "DialogBoxIndirectParamA";
        case Creator::CreateDialogParam: return "CreateDialogParamA";
        case Creator::CreateDialogIndirectParam: return "CreateDialogIndirectParamA";
    }
    return "?";
}

// The modal ones end themselves once they have looked at the focus (DWLP_USER set by the
// marker procedure below); the modeless ones are pumped until they have, then destroyed.
HWND g_dialog = nullptr;
INT_PTR CALLBACK ModalProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, 1);
        g_dialog = dialog;
    }
    return FocusProc(dialog, msg, wparam, lparam);
}
INT_PTR CALLBACK ModelessProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) g_dialog = dialog;
    return FocusProc(dialog, msg, wparam, lparam);
}

// Runs the dialog through the creator; the ids of WM_INITDIALOG's wParam and of the focus.
std::pair<int, int> RunDialog(Creator creator, BOOL init_result) {
    g_seen = {};
    g_seen.init_result = init_result;
    g_dialog = nullptr;
    HINSTANCE self = GetModuleHandleA(nullptr);
    switch (creator) {
        case Creator::DialogBoxParam:
            EXPECT_EQ(DialogBoxParamA(self, MAKEINTRESOURCEA(IDD_FOCUS), nullptr, ModalProc, 0), IDOK);
            break;
        case Creator::DialogBoxIndirectParam:
            EXPECT_EQ(DialogBoxIndirectParamA(self, Template(), nullptr, ModalProc, 0), IDOK);
            break;
        case Creator::CreateDialogParam:
        case Creator::CreateDialogIndirectParam: {
            HWND dialog = creator == Creator::CreateDialogParam
                              ? CreateDialogParamA(self, MAKEINTRESOURCEA(IDD_FOCUS), nullptr, ModelessProc, 0)
                              : CreateDialogIndirectParamA(self, Template(), nullptr, ModelessProc, 0);
            EXPECT_NE(dialog, nullptr);
            if (!dialog) return {-1, -1};
            // The template has no WS_VISIBLE: the dialog is still hidden, the focus already set.
            EXPECT_FALSE(IsWindowVisible(dialog));
            MSG msg;
            while (!g_seen.checked && GetMessageA(&msg, nullptr, 0, 0) > 0) {
                if (!IsDialogMessageA(dialog, &msg)) DispatchMessageA(&msg);
            }
            DestroyWindow(dialog);
            break;
        }
    }
    EXPECT_TRUE(g_seen.checked);
    return {g_seen.init_wparam, g_seen.focus_after_init};
}

class Dialogs : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { machine_.Attach(); }
    Machine machine_{MachineOptions{.edition = GetParam()}};
};

TEST_P(Dialogs, InitDialogNamesTheFirstTabStopAndTrueFocusesIt) {
    const Creator creators[] = {Creator::DialogBoxParam, Creator::DialogBoxIndirectParam, Creator::CreateDialogParam,
                                Creator::CreateDialogIndirectParam};
    for (Creator creator : creators) {
        SCOPED_TRACE(NameOf(creator));
        // Before IDC_NAME come a label, a hidden and a disabled tab stop and an edit field that
        // is no tab stop: none of them is the first.
        auto [init, focus] = RunDialog(creator, TRUE);
        EXPECT_EQ(init, IDC_NAME);
        EXPECT_EQ(focus, IDC_NAME);
        // A procedure that sets the focus itself and answers FALSE keeps its choice.
        std::tie(init, focus) = RunDialog(creator, FALSE);
        EXPECT_EQ(init, IDC_NAME);
        EXPECT_EQ(focus, IDC_APPLY);
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, Dialogs, ::testing::Values("98", "XP"));

}  // namespace
