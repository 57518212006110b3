// The window classes of the user interface area (controls, dialogs, menus): a C++ object per
// window holds its state, apart from any drawing, and answers its messages; the automation
// asks it for its state (Describe) and for the input a person would give to reach a value.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/internal/ui.h"

namespace winsim::ui {

class Control {
  public:
    explicit Control(HWND hwnd) : hwnd_(hwnd) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND Hwnd() const { return hwnd_; }
    virtual LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam);
    // Adds what this control shows (items, values, check state) to its node.
    virtual void Describe(UiNode& node) const { (void)node; }
    // Posts the input that selects `item` (a text, "#index" or a value); false with a reason.
    virtual bool Select(std::string_view item, std::string* error);
    // Where a person clicks to press the control (client co-ordinates); the toolbar finds a
    // button by command id.
    virtual bool ClickPoint(int command, POINT* point) const;
    // Where a person clicks on a named part ("up", "down": an up-down control's arrows);
    // false when the control has no such part.
    virtual bool PartPoint(std::string_view part, POINT* point) const {
        (void)part, (void)point;
        return false;
    }

  protected:
    DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
    int Id() const { return GetDlgCtrlID(hwnd_); }
    HWND Parent() const { return GetParent(hwnd_); }
    // WM_COMMAND to the parent with a notification code.
    void Command(int code) const;
    // WM_NOTIFY to the parent; the header's fields are filled in here.
    LRESULT Notify(NMHDR* header, UINT code) const;
    void PostMouse(UINT down, UINT up, POINT at) const;

  private:
    HWND hwnd_;
};

// Painting asks a toolbar for the bitmap holding image wparam (the HBITMAP returned, the
// image's rectangle in it written to the RECT lparam points to; 0 when it has none).
inline constexpr UINT kToolbarImageMessage = WM_USER + 0x3F0;

// The control object of a window of this process (nullptr for other windows).
Control* ControlOf(HWND hwnd);

using ControlFactory = std::unique_ptr<Control> (*)(HWND);
// Registers a class whose windows get a control object from the factory at WM_NCCREATE.
ATOM RegisterControlClass(const char* name, ControlFactory factory, UINT class_style = CS_DBLCLKS | CS_GLOBALCLASS,
                          int extra_bytes = 0);
template <class T>
std::unique_ptr<Control> Make(HWND hwnd) {
    return std::make_unique<T>(hwnd);
}

// Text of the ANSI code page: the byte length of the character at `at`.
size_t CharLength(std::string_view text, size_t at);
size_t PrevCharStart(std::string_view text, size_t at);
std::string WindowText(HWND hwnd);
// "#3" -> 3; a text -> the index of the first entry equal to it (case-insensitive); -1.
int FindEntry(const std::vector<std::string>& entries, std::string_view item);
// Removes '&' mnemonic markers ("&&" stays a single '&').
std::string StripMnemonic(std::string_view text);
// A menu item's or button's text as a person reads it: no accelerator text after a tab, no
// mnemonic, no Japanese-style "(&X)" mnemonic suffix ("更新(&R)\tF5" -> "更新").
std::string PlainLabel(std::string_view text);

// ---- the edit control's text and selection (kept apart from the window for tests)
class EditModel {
  public:
    const std::string& Text() const { return text_; }
    void SetText(std::string_view text);  // WM_SETTEXT: not limited, selection to the start
    size_t SelStart() const { return std::min(anchor_, caret_); }
    size_t SelEnd() const { return std::max(anchor_, caret_); }
    size_t Caret() const { return caret_; }
    void SetSel(long start, long end);  // EM_SETSEL: -1 start clears, -1 end means the end
    // Typed text (one character) replacing the selection; refused when the limit would be
    // passed (the replaced selection counts as freed). Returns false when refused.
    bool Type(std::string_view chars);
    // EM_REPLACESEL: the program's own replacement, which the limit does not stop.
    void ReplaceSel(std::string_view chars);
    bool Backspace();
    bool Delete();
    void MoveCaret(long to, bool extend);
    void Left(bool extend);
    void Right(bool extend);
    size_t Limit() const { return limit_; }
    void SetLimit(size_t limit) { limit_ = limit == 0 ? kMaxLimit : limit; }
    bool multiline = false;
    static constexpr size_t kMaxLimit = 0x7FFFFFFE;

  private:
    std::string text_;
    size_t anchor_ = 0, caret_ = 0;
    size_t limit_ = 30000;
};

// The dialog manager's helpers for the controls.
bool IsDialog(HWND hwnd);
void EnsureDialogClass();
// A control of a dialog took the focus (the default push button's look follows it).
void DialogFocusChanged(HWND control);
HWND DialogOf(HWND control);
// A message box's or a dialog's control by command id, searched through descendants.
HWND FindDescendant(HWND root, int id);

// Menus: describing a menu for the automation.
std::vector<UiItem> DescribeMenu(HMENU menu);
// The popup menu a "#32768" window shows (nullptr for other windows).
HMENU MenuOfPopupWindow(HWND hwnd);
// Picks a menu command as a person would: WM_INITMENU / WM_INITMENUPOPUP to the owner, then
// the command when it is enabled. `command` is an id or an item text path ("File/Open").
bool PickMenuCommand(HWND owner, std::string_view command, std::string* error);
// The input that picks an item of an open popup menu window.
bool PickPopupItem(HWND popup, std::string_view text, std::string* error);
bool IsMessageBox(HWND hwnd);

// Key state helpers for the controls.
bool KeyDown(UINT vk);
// The MK_CONTROL / MK_SHIFT flags the automation's mouse input carries while it holds those
// keys (Control::PostMouse adds them to the button messages it posts).
void SetHeldMouseKeys(WPARAM keys);

// For message loops of the area (modal dialogs, popup menus, TranslateAcceleratorA,
// IsDialogMessageA): handles the automation's done marker (a thread message) and keeps the
// key state; true when the message was consumed.
bool FilterLoopMessage(const MSG& msg);
// The message fetching of a modal loop (dialogs, popup menus): the automation's markers are
// handled on the way; WM_QUIT ends the loop and is posted again when the pump goes, so that
// the program's own loop ends too.
class ModalPump {
  public:
    ModalPump() = default;
    ~ModalPump();
    ModalPump(const ModalPump&) = delete;
    ModalPump& operator=(const ModalPump&) = delete;
    // The next message for the loop; false at WM_QUIT or when the queue failed.
    bool Next(MSG* msg);

  private:
    bool quit_ = false;
    WPARAM code_ = 0;
};

// Posts the done marker for a request's done file after the input posted so far.
void PostDone(const std::string& done_file);
// Marks every input still waiting for its done marker as handled: the process is ending, and
// a program that ends on a click (a dialog's last button) has handled it.
void FinishPendingInput();

}  // namespace winsim::ui
