// The control framework: one object per window of the area's classes, the edit model, key
// state, and the built-in classes of every process.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "winsim/internal/text.h"
#include "winsim/internal/ui_controls.h"

namespace winsim::ui {
namespace {

// Ties window handles to control objects and supplies the text, editing and keyboard helpers that
// controls share. Registering a class stores a factory under its upper-cased name; the shared
// window procedure runs that factory on WM_NCCREATE, passes later messages to the object's Proc
// and drops the object on WM_NCDESTROY. The lock covers map access only and is not held while a
// factory or a control's Proc runs. The edit model works on byte offsets but steps over whole
// characters, and the exported key functions read a per-thread key table.
struct Registry {
    std::mutex lock;
    std::unordered_map<HWND, std::unique_ptr<Control>> controls;
    std::unordered_map<std::string, ControlFactory> factories;  // upper-case class name
};

Registry& Controls() {
    static Registry* registry = new Registry;  // lives until the process ends
    return *registry;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    Registry& r = Controls();
    if (msg == WM_NCCREATE) {
        char name[64] = {};
        GetClassNameA(hwnd, name, sizeof name);
        ControlFactory factory = nullptr;
        {
            std::lock_guard guard(r.lock);
            auto it = r.factories.find(Upper(name));
            if (it != r.factories.end()) factory = it->second;
        }
        if (factory) {
            // Runs with the lock released: the mutex is not recursive, so a factory that called
            // ControlOf under it would deadlock.
            auto control = factory(hwnd);
            std::lock_guard guard(r.lock);
            r.controls[hwnd] = std::move(control);
        }
    }
    // WM_NCCREATE falls through to here, so the new object handles its own creation message.
    // Messages that arrive earlier find no object and get the default handling.
    Control* control = ControlOf(hwnd);
    if (!control) return DefWindowProcA(hwnd, msg, wparam, lparam);
    // F1 is no control's key: the default procedure turns it into help for the focus.
    if (msg == WM_KEYDOWN && wparam == VK_F1) return DefWindowProcA(hwnd, msg, wparam, lparam);
    result = control->Proc(msg, wparam, lparam);
    if (msg == WM_SETFOCUS) DialogFocusChanged(hwnd);
    if (msg == WM_NCDESTROY) {
        // Declared before the guard, so it is destroyed after the guard: the control's destructor
        // runs with the lock already released.
        std::unique_ptr<Control> gone;
        std::lock_guard guard(r.lock);
        auto it = r.controls.find(hwnd);
        if (it != r.controls.end()) {
            gone = std::move(it->second);
            r.controls.erase(it);
        }
    }
    return result;
}

// Bit 0x80 means the key is down and bit 1 is its toggle state. Each thread has its own table.
thread_local BYTE key_state[256];

}  // namespace

// The context menu (right button up, the menu key, Shift+F10) and help (F1) requests, and
// their way up to the parent, are the default procedure's, as for any window.
LRESULT Control::Proc(UINT msg, WPARAM wparam, LPARAM lparam) { return DefWindowProcA(hwnd_, msg, wparam, lparam); }

// Fallback for controls without items; error must point to a valid string.
bool Control::Select(std::string_view, std::string* error) {
    *error = "this control has no items to select";
    return false;
}

// The index is ignored and the centre of the client area is used: a 100 by 20 control gives (50,
// 10).
bool Control::ClickPoint(int, POINT* point) const {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    point->x = (rc.left + rc.right) / 2;
    point->y = (rc.top + rc.bottom) / 2;
    return true;
}

void Control::Command(int code) const {
    SendMessageA(Parent(), WM_COMMAND, MAKEWPARAM(Id(), code), reinterpret_cast<LPARAM>(hwnd_));
}

// Sent, not posted, so the header may live on the caller's stack, and the parent's answer comes
// back as the result.
LRESULT Control::Notify(NMHDR* header, UINT code) const {
    header->hwndFrom = hwnd_;
    header->idFrom = static_cast<UINT_PTR>(Id());
    header->code = code;
    return SendMessageA(Parent(), WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(header));
}

namespace {
thread_local WPARAM held_mouse_keys = 0;
}

void SetHeldMouseKeys(WPARAM keys) { held_mouse_keys = keys; }

// Posts the pair and returns before either message is handled. The button's own flag goes with the
// press only, since the button is no longer held at the release.
void Control::PostMouse(UINT down, UINT up, POINT at) const {
    LPARAM where = MAKELPARAM(at.x, at.y);
    PostMessageA(hwnd_, down, (down == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON) | held_mouse_keys, where);
    PostMessageA(hwnd_, up, held_mouse_keys, where);
}

// The pointer is borrowed: the registry keeps ownership, and the object goes away once its window
// handles WM_NCDESTROY.
Control* ControlOf(HWND hwnd) {
    Registry& r = Controls();
    std::lock_guard guard(r.lock);
    auto it = r.controls.find(hwnd);
    return it == r.controls.end() ? nullptr : it->second.get();
}

ATOM RegisterControlClass(const char* name, ControlFactory factory, UINT class_style, int extra_bytes) {
    {
        Registry& r = Controls();
        std::lock_guard guard(r.lock);
        // Stored before RegisterClassA, so that a window created as soon as the class exists finds
        // its factory. Registering a name again, in any letter case, replaces the entry.
        r.factories[Upper(name)] = factory;
    }
    WNDCLASSA wc{};
    wc.style = class_style;
    wc.lpfnWndProc = ControlWndProc;
    wc.cbWndExtra = extra_bytes;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    return RegisterClassA(&wc);
}

// Length in bytes: 0 at the end of the text, and 1 for a lead byte with nothing after it, so a
// step never passes the end.
size_t CharLength(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    if (at + 1 < text.size() && IsLeadByteOf(AnsiCodePage(), static_cast<unsigned char>(text[at]))) return 2;
    return 1;
}

// Walks from the start because a trail byte can have the same value as a lead byte or a plain
// letter, so looking backwards is ambiguous. For a two-byte character followed by "a", offset 3
// gives 2 and offset 2 gives 0.
size_t PrevCharStart(std::string_view text, size_t at) {
    size_t pos = 0, prev = 0;
    while (pos < at && pos < text.size()) {
        prev = pos;
        pos += CharLength(text, pos);
    }
    return prev;
}

std::string WindowText(HWND hwnd) {
    int length = GetWindowTextLengthA(hwnd);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int got = GetWindowTextA(hwnd, text.data(), length + 1);
    // The reported length can exceed what is copied, so the text is cut to the real count, which
    // also drops the terminator.
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// "Save && E&xit" becomes "Save & Exit": a doubled ampersand leaves one, a single one vanishes.
std::string StripMnemonic(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string PlainLabel(std::string_view text) {
    std::string t(text.substr(0, text.find('\t')));
    size_t open = t.rfind("(&");
    // Must come before StripMnemonic, which would leave "(O)" behind. "Open(&O)..." becomes
    // "Open..." here and "Open" at the end.
    if (open != std::string::npos && open + 3 < t.size() + 1 && t.size() >= open + 4 && t[open + 3] == ')')
        t.erase(open, 4);
    std::string out = StripMnemonic(t);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() >= 3 && out.compare(out.size() - 3, 3, "...") == 0) out.resize(out.size() - 3);
    return out;
}

// "#2" picks the third entry, and an index out of range gives -1. Other text is compared without
// case, with and without mnemonic marks, and the first match wins.
int FindEntry(const std::vector<std::string>& entries, std::string_view item) {
    if (!item.empty() && item[0] == '#') {
        int index = std::atoi(std::string(item.substr(1)).c_str());
        return index >= 0 && index < static_cast<int>(entries.size()) ? index : -1;
    }
    for (size_t i = 0; i < entries.size(); ++i)
        if (EqualNoCaseAnsi(entries[i], item, AnsiCodePage()) ||
            EqualNoCaseAnsi(StripMnemonic(entries[i]), item, AnsiCodePage()))
            return static_cast<int>(i);
    return -1;
}

// ---- EditModel
void EditModel::SetText(std::string_view text) {
    text_ = text;
    anchor_ = caret_ = 0;
}

void EditModel::SetSel(long start, long end) {
    if (start < 0) {  // -1: no selection, the caret stays
        anchor_ = caret_;
        return;
    }
    size_t size = text_.size();
    size_t s = std::min<size_t>(static_cast<size_t>(start), size);
    // A negative end means the end of the text, so (0, -1) selects everything.
    size_t e = end < 0 ? size : std::min<size_t>(static_cast<size_t>(end), size);
    anchor_ = s;
    caret_ = e;
}

// All or nothing: text that would pass the limit is refused whole. The selection counts as freed
// room, so with 10 bytes, a limit of 10 and 3 selected, 3 more still fit.
bool EditModel::Type(std::string_view chars) {
    size_t freed = SelEnd() - SelStart();
    if (text_.size() - freed + chars.size() > limit_) return false;
    ReplaceSel(chars);
    return true;
}

void EditModel::ReplaceSel(std::string_view chars) {
    size_t s = SelStart();
    text_.replace(s, SelEnd() - s, chars);
    anchor_ = caret_ = s + chars.size();
}

// Deletes the selection if there is one, otherwise the whole character before the caret, be it one
// or two bytes. False means nothing changed.
bool EditModel::Backspace() {
    if (SelStart() != SelEnd()) {
        ReplaceSel({});
        return true;
    }
    if (caret_ == 0) return false;
    size_t prev = PrevCharStart(text_, caret_);
    text_.erase(prev, caret_ - prev);
    anchor_ = caret_ = prev;
    return true;
}

bool EditModel::Delete() {
    if (SelStart() != SelEnd()) {
        ReplaceSel({});
        return true;
    }
    if (caret_ >= text_.size()) return false;
    text_.erase(caret_, CharLength(text_, caret_));
    return true;
}

void EditModel::MoveCaret(long to, bool extend) {
    caret_ = to < 0 ? 0 : std::min<size_t>(static_cast<size_t>(to), text_.size());
    if (!extend) anchor_ = caret_;
}

void EditModel::Left(bool extend) {
    // Without extending, a selection collapses to its start and the caret does not step any
    // further.
    if (!extend && SelStart() != SelEnd()) {
        caret_ = anchor_ = SelStart();
        return;
    }
    MoveCaret(static_cast<long>(PrevCharStart(text_, caret_)), extend);
}

void EditModel::Right(bool extend) {
    if (!extend && SelStart() != SelEnd()) {
        caret_ = anchor_ = SelEnd();
        return;
    }
    MoveCaret(static_cast<long>(caret_ + CharLength(text_, caret_)), extend);
}

// ---- key state
void SetKeyDown(UINT vk, bool down) {
    if (vk >= 256) return;
    if (down) {
        // Flips only when the key goes from up to down, so auto-repeat leaves it alone. Two full
        // presses from 0 give 0x81, 0x01, 0x80, 0x00.
        if (!(key_state[vk] & 0x80)) key_state[vk] ^= 1;  // the toggle bit
        key_state[vk] |= 0x80;
    } else {
        key_state[vk] &= static_cast<BYTE>(~0x80);
    }
    // The left and right keys stand for the generic ones.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) SetKeyDown(VK_SHIFT, down);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) SetKeyDown(VK_CONTROL, down);
    if (vk == VK_LMENU || vk == VK_RMENU) SetKeyDown(VK_MENU, down);
}

bool KeyDown(UINT vk) { return vk < 256 && (key_state[vk] & 0x80); }

}  // namespace winsim::ui

using namespace winsim::ui;

extern "C" {

WINSIM_API SHORT WINAPI GetKeyState(int vk) {
    if (vk < 0 || vk >= 256) return 0;
    BYTE s = key_state[vk];
    // The down bit moves to the sign bit, so a held key reads as negative: 0x81 becomes 0x8001.
    return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

WINSIM_API SHORT WINAPI GetAsyncKeyState(int vk) {
    return static_cast<SHORT>(GetKeyState(vk) & 0x8000);
}

// The caller's buffer must hold 256 bytes.
WINSIM_API BOOL WINAPI GetKeyboardState(PBYTE state) {
    if (!state) return FALSE;
    std::copy(std::begin(key_state), std::end(key_state), state);
    return TRUE;
}

WINSIM_API UINT WINAPI MapVirtualKeyA(UINT code, UINT map_type) {
    if (map_type == 2) {  // MAPVK_VK_TO_CHAR
        if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || code == VK_SPACE) return code;
        return 0;
    }
    return code;  // scan codes are the virtual keys themselves here
}

// The low byte is the virtual key and 0x100 means Shift is needed: "a" gives 0x41 and "A" gives
// 0x141. Characters outside letters, digits and space give -1.
WINSIM_API SHORT WINAPI VkKeyScanA(CHAR ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<SHORT>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<SHORT>(0x100 | c);
    if ((c >= '0' && c <= '9') || c == ' ') return c;
    return -1;
}

}  // extern "C"
