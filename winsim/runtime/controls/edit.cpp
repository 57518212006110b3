// EDIT: single and multi-line text fields over EditModel.
#include <algorithm>
#include <cstring>

#include "winsim/internal/text.h"
#include "winsim/internal/ui_controls.h"

namespace winsim::ui {
namespace {

// Turns window messages into edits of the text in model_ and reports each change to the parent. A
// keystroke goes from Proc to OnChar or OnKey and on to model_, then Changed hands the visible
// text to the base class, scrolls and sends the notifications. model_ holds the real text
// throughout, while the base class gets the mask for a password field. Line numbers, scrolling and
// the scroll bar rest on Lines, which caches the layout by text, width and font. Because of this
// cache, code that alters the text has nothing to invalidate by hand.
constexpr int kCharWidth = 6;  // the width of a single-byte character, for mouse positions

// Offsets and lengths are in bytes of the ANSI text, so a double-byte character counts as two,
// except where Shown converts them for a mask.
class Edit : public Control {
  public:
    using Control::Control;

    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_NCCREATE: {
                auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
                model_.multiline = (cs->style & ES_MULTILINE) != 0;
                model_.SetLimit(32767);
                // A value up to 0xFFFF is an ordinal and not a pointer, so it must not be read as
                // a string.
                if (cs->lpszName && reinterpret_cast<ULONG_PTR>(cs->lpszName) > 0xFFFF)
                    model_.SetText(cs->lpszName);
                if (cs->style & ES_PASSWORD) password_ = '*';
                LRESULT created = Control::Proc(msg, wparam, lparam);
                // The mask is published after the base class has handled creation, so that it is
                // the last text the base class receives.
                if (password_) Publish();
                return created;
            }
            case WM_GETDLGCODE: {
                LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
                // With DLGC_WANTALLKEYS the dialog leaves Enter to the field instead of pressing
                // its default button.
                if ((Style() & ES_MULTILINE) && (Style() & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
                return code;
            }
            case WM_GETTEXTLENGTH: return static_cast<LRESULT>(model_.Text().size());
            case WM_GETTEXT: {
                if (wparam == 0 || !lparam) return 0;
                // wparam counts the terminator too: a buffer of 5 takes at most 4 bytes of text
                // and the null. The test for 0 above keeps the subtraction from wrapping.
                size_t n = std::min<size_t>(model_.Text().size(), wparam - 1);
                std::memcpy(reinterpret_cast<char*>(lparam), model_.Text().data(), n);
                reinterpret_cast<char*>(lparam)[n] = '\0';
                return static_cast<LRESULT>(n);
            }
            case WM_SETTEXT:
                model_.SetText(lparam ? reinterpret_cast<const char*>(lparam) : "");
                modified_ = false;
                first_ = 0;
                Publish();
                // A multi-line field sends no EN_UPDATE or EN_CHANGE when the program sets its
                // text; a single-line field does.
                if (!(Style() & ES_MULTILINE)) Changed(false);
                UpdateScrollBar();
                return TRUE;
            case WM_SIZE:
            case WM_SETFONT: {
                LRESULT r = Control::Proc(msg, wparam, lparam);
                // A new size or font changes both the wrapping and the number of lines that fit,
                // so the old first line is clamped again.
                ScrollTo(first_);
                return r;
            }
            case EM_GETFIRSTVISIBLELINE: return model_.multiline ? first_ : 0;
            case EM_LINESCROLL:
                if (!model_.multiline) return FALSE;
                ScrollTo(first_ + static_cast<int>(lparam));
                return TRUE;
            case EM_SCROLL: {
                if (!model_.multiline) return FALSE;
                int before = first_;
                if (!ScrollBy(static_cast<int>(wparam), 0)) return FALSE;
                return MAKELRESULT(static_cast<WORD>(first_ - before), TRUE);
            }
            case WM_VSCROLL:
                if (model_.multiline) ScrollBy(LOWORD(wparam), static_cast<short>(HIWORD(wparam)));
                return 0;
            case EM_GETSEL: {
                DWORD s = static_cast<DWORD>(model_.SelStart()), e = static_cast<DWORD>(model_.SelEnd());
                if (wparam) *reinterpret_cast<DWORD*>(wparam) = s;
                if (lparam) *reinterpret_cast<DWORD*>(lparam) = e;
                // The return value has room for only 16 bits of each end; the pointers receive the
                // full values.
                return MAKELRESULT(s, e);
            }
            case EM_SETSEL:
                // The casts through int keep a 32-bit -1 negative, so that it reaches SetSel as -1
                // and not as a huge offset.
                model_.SetSel(static_cast<long>(static_cast<int>(wparam)), static_cast<long>(static_cast<int>(lparam)));
                return 0;
            case EM_REPLACESEL:
                // ReadOnly is not asked here: the style holds back typing, deleting and cutting,
                // not a replacement sent by message.
                model_.ReplaceSel(lparam ? reinterpret_cast<const char*>(lparam) : "");
                modified_ = true;
                Changed(true);
                return 0;
            case EM_LIMITTEXT: model_.SetLimit(static_cast<size_t>(wparam)); return 0;
            case EM_GETLIMITTEXT: return static_cast<LRESULT>(model_.Limit());
            case EM_GETMODIFY: return modified_;
            case EM_SETMODIFY: modified_ = wparam != 0; return 0;
            case EM_SETREADONLY: {
                DWORD style = Style();
                style = wparam ? style | ES_READONLY : style & ~static_cast<DWORD>(ES_READONLY);
                // The window style is the only record of the read-only state, and ReadOnly reads
                // it anew on each use.
                SetWindowLongA(Hwnd(), GWL_STYLE, static_cast<LONG>(style));
                return TRUE;
            }
            case EM_SETPASSWORDCHAR:
                password_ = static_cast<char>(wparam);
                // No password character: the field is no password field any more.
                if (!password_)
                    SetWindowLongA(Hwnd(), GWL_STYLE, static_cast<LONG>(Style() & ~static_cast<DWORD>(ES_PASSWORD)));
                Publish();
                InvalidateRect(Hwnd(), nullptr, TRUE);
                return 0;
            case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(password_);
            case EM_GETLINECOUNT: return static_cast<LRESULT>(Lines().size());
            case EM_LINEINDEX: {
                auto lines = Lines();
                int line = static_cast<int>(wparam);
                // Line -1 stands for the line with the caret. Any other line outside the layout
                // gives -1 as the result.
                if (line == -1) line = LineOf(model_.Caret());
                return line >= 0 && line < static_cast<int>(lines.size()) ? static_cast<LRESULT>(lines[line].first) : -1;
            }
            case EM_LINEFROMCHAR:
                return LineOf(static_cast<int>(wparam) == -1 ? model_.Caret() : static_cast<size_t>(wparam));
            case EM_LINELENGTH: {
                auto lines = Lines();
                // The message passes a character offset, not a line number. LineOf gives a valid
                // index because the layout has at least one line, even for empty text.
                int line = LineOf(static_cast<int>(wparam) == -1 ? model_.Caret() : static_cast<size_t>(wparam));
                return static_cast<LRESULT>(lines[static_cast<size_t>(line)].second);
            }
            case EM_GETLINE: {
                auto lines = Lines();
                if (wparam >= lines.size() || !lparam) return 0;
                // The caller puts the buffer size in its first word, which must be read before the
                // copy overwrites it. No terminator is written; the caller relies on the returned
                // count.
                WORD size = *reinterpret_cast<WORD*>(lparam);
                size_t n = std::min<size_t>(size, lines[wparam].second);
                std::memcpy(reinterpret_cast<char*>(lparam), model_.Text().data() + lines[wparam].first, n);
                return static_cast<LRESULT>(n);
            }
            case EM_CANUNDO: return FALSE;
            case EM_UNDO:
            case EM_EMPTYUNDOBUFFER:
            case EM_SCROLLCARET:
            case EM_SETMARGINS:
            case EM_SETTABSTOPS: return msg == EM_UNDO ? FALSE : TRUE;
            case WM_CLEAR:
            case WM_CUT:
                // With nothing selected the message ends here, so the modified flag stays as it
                // was and no notification goes out.
                if (ReadOnly() || model_.SelStart() == model_.SelEnd()) return 0;
                model_.ReplaceSel({});
                modified_ = true;
                Changed(true);
                return 0;
            case WM_CHAR: return OnChar(static_cast<unsigned char>(wparam));
            case WM_KEYDOWN: return OnKey(static_cast<UINT>(wparam));
            case WM_LBUTTONDOWN: {
                if (GetFocus() != Hwnd()) SetFocus(Hwnd());
                // A click left of the client area counts as column 0.
                size_t byte = static_cast<size_t>(std::max(0, GET_X_LPARAM(lparam)) / kCharWidth);
                size_t pos = 0;
                // Whole characters are stepped over so that the caret never lands inside a
                // double-byte one. At x = 20 the byte is 3: after single-byte characters the caret
                // goes to 3, but with two double-byte characters it stops at 2.
                while (pos < model_.Text().size() && pos + CharLength(model_.Text(), pos) <= byte)
                    pos += CharLength(model_.Text(), pos);
                model_.MoveCaret(static_cast<long>(pos), KeyDown(VK_SHIFT));
                return 0;
            }
            case WM_LBUTTONDBLCLK: model_.SetSel(0, -1); return 0;
            case WM_SETFOCUS: focused_ = true; Command(EN_SETFOCUS); return 0;
            // A pending lead byte is dropped, or it would join the first byte typed after the
            // focus returns.
            case WM_KILLFOCUS: focused_ = false; lead_ = 0; Command(EN_KILLFOCUS); return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }

    // A password field shows what a person sees, its mask, never the text: only the owner's
    // own WM_GETTEXT gives that.
    void Describe(UiNode& node) const override {
        node.text = password_ ? Masked() : model_.Text();
        node.props.emplace_back("limit", std::to_string(model_.Limit()));
        // The offsets are converted so that they fit the masked text given above, not the hidden
        // bytes.
        node.props.emplace_back("selection", std::to_string(Shown(model_.SelStart())) + "," + std::to_string(Shown(model_.SelEnd())));
        if (ReadOnly()) node.props.emplace_back("readonly", "1");
        if (modified_) node.props.emplace_back("modified", "1");
        if (password_) node.props.emplace_back("password", std::string(1, password_));
        if (model_.multiline) {
            node.props.emplace_back("firstline", std::to_string(first_));
            node.props.emplace_back("lines", std::to_string(Lines().size()));
        }
    }

    // The point lies one character beyond the text, and the mouse handler stops at the end: 4
    // bytes give x = 30, which is column 5, and the caret goes to 4.
    bool ClickPoint(int, POINT* point) const override {
        // The end of the text: a person clicks after what is there to add to it.
        point->x = static_cast<LONG>(model_.Text().size() * kCharWidth + kCharWidth);
        point->y = 4;
        return true;
    }

  private:
    bool ReadOnly() const { return (Style() & ES_READONLY) != 0; }

    // One mask character per character typed, a double-byte one included.
    std::string Masked() const { return std::string(Shown(model_.Text().size()), password_); }

    // A byte offset of the text as an offset of what is shown.
    size_t Shown(size_t at) const {
        if (!password_) return at;
        size_t count = 0;
        // Counts the characters that start before the offset: for one single-byte and one
        // double-byte character, offset 3 becomes 2.
        for (size_t pos = 0; pos < at && pos < model_.Text().size(); pos += CharLength(model_.Text(), pos)) ++count;
        return count;
    }

    // The text the window manager keeps (what other processes read as the window's text): the
    // mask for a password field.
    void Publish() {
        std::string shown = password_ ? Masked() : model_.Text();
        // This must call the base class directly. Sending WM_SETTEXT through Proc would put the
        // mask into model_, clear modified_ and call Publish again without end.
        Control::Proc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }

    // Callers set modified_ first, and the text is published before the notifications, so a parent
    // that queries the field while handling EN_CHANGE sees the new state.
    void Changed(bool user) {
        Publish();
        if (model_.multiline) ScrollTo(first_);
        Command(EN_UPDATE);
        Command(EN_CHANGE);
        (void)user;
    }

    LRESULT OnChar(unsigned char c) {
        // This comes before all other tests because a trail byte can have the value of an ordinary
        // letter or sign, which the case and character filters below would change or refuse.
        if (lead_) {
            char both[2] = {static_cast<char>(lead_), static_cast<char>(c)};
            lead_ = 0;
            return Insert(std::string_view(both, 2));
        }
        if (c == 8) {
            if (ReadOnly()) return MessageBeep(0), 0;
            // The flag and the notifications follow only if the model reports a change.
            if (model_.Backspace()) {
                modified_ = true;
                Changed(true);
            }
            return 0;
        }
        if (c == '\r') {
            if (!(Style() & ES_MULTILINE)) return 0;
            // Enter is stored as the pair that Lines searches for as a line break.
            return Insert("\r\n");
        }
        // Other control codes, such as those from Ctrl with a letter, are dropped; a tab is text
        // only in a multi-line field.
        if (c < 0x20 && c != '\t') return 0;
        if (c == '\t' && !(Style() & ES_MULTILINE)) return 0;
        if (IsLeadByteOf(AnsiCodePage(), c)) {
            // Nothing is inserted yet: the byte waits for the next WM_CHAR to complete the
            // character.
            lead_ = c;
            return 0;
        }
        if ((Style() & ES_NUMBER) && !(c >= '0' && c <= '9')) return MessageBeep(0), 0;
        char ch = static_cast<char>(c);
        if ((Style() & ES_UPPERCASE) && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if ((Style() & ES_LOWERCASE) && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return Insert(std::string_view(&ch, 1));
    }

    // Typed characters all pass through here. If the model refuses them, the parent gets
    // EN_MAXTEXT and no change notification.
    LRESULT Insert(std::string_view chars) {
        if (ReadOnly()) return MessageBeep(0), 0;
        if (!model_.Type(chars)) {
            Command(EN_MAXTEXT);
            return 0;
        }
        modified_ = true;
        Changed(true);
        return 0;
    }

    // Handles only keys that produce no WM_CHAR; Backspace and Enter arrive in OnChar. With Shift
    // down, the caret moves extend the selection.
    LRESULT OnKey(UINT vk) {
        bool shift = KeyDown(VK_SHIFT);
        switch (vk) {
            case VK_LEFT: model_.Left(shift); break;
            case VK_RIGHT: model_.Right(shift); break;
            case VK_HOME: model_.MoveCaret(0, shift); break;
            case VK_END: model_.MoveCaret(static_cast<long>(model_.Text().size()), shift); break;
            case VK_DELETE:
                if (ReadOnly()) break;
                if (model_.Delete()) {
                    modified_ = true;
                    Changed(true);
                }
                break;
            default: break;
        }
        return 0;
    }

    using Lines_ = std::vector<std::pair<size_t, size_t>>;

    // Each line's start and length: multi-line text breaks at "\r\n" and, without
    // ES_AUTOHSCROLL, where the next character would pass the width (after a space, or
    // between any two double-byte characters, else inside the word).
    const Lines_& Lines() const {
        int width = WrapWidth();
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(Hwnd(), WM_GETFONT, 0, 0));
        // All inputs of the layout are compared, so an edit, resize or font change causes a
        // rebuild at the next call. The returned reference is to the cache itself, which that
        // rebuild overwrites; callers that keep the lines take a copy.
        if (layout_valid_ && layout_text_ == model_.Text() && layout_width_ == width && layout_font_ == font)
            return layout_;
        layout_.clear();
        const std::string& t = model_.Text();
        // Only wrapping needs measuring. Without a device context, Wrap adds each paragraph as one
        // line.
        HDC dc = width > 0 ? GetDC(Hwnd()) : nullptr;
        if (dc) SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
        size_t start = 0;
        for (;;) {
            size_t nl = model_.multiline ? t.find("\r\n", start) : std::string::npos;
            size_t end = nl == std::string::npos ? t.size() : nl;
            Wrap(dc, width, start, end);
            if (nl == std::string::npos) break;
            // "ab\r\ncd" gives (0, 2) and (4, 2). A break at the very end leaves an empty last
            // line: "ab\r\n" gives (0, 2) and (4, 0).
            start = nl + 2;
        }
        if (dc) ReleaseDC(Hwnd(), dc);
        layout_text_ = t;
        layout_width_ = width;
        layout_font_ = font;
        layout_valid_ = true;
        return layout_;
    }

    // The width text wraps at (0: no wrapping): the client area less the one-pixel margins.
    int WrapWidth() const {
        if (!model_.multiline || (Style() & ES_AUTOHSCROLL)) return 0;
        RECT rc{};
        GetClientRect(Hwnd(), &rc);
        // The result is at least 1 even for a tiny window, because 0 would turn wrapping off.
        return std::max<int>(1, rc.right - 2);
    }

    void Wrap(HDC dc, int width, size_t start, size_t end) const {
        const std::string& t = model_.Text();
        if (!dc) {
            layout_.emplace_back(start, end - start);
            return;
        }
        auto advance = [&](size_t at, size_t n) {
            SIZE size{};
            GetTextExtentPoint32A(dc, t.data() + at, static_cast<int>(n), &size);
            return static_cast<int>(size.cx);
        };
        size_t line = start, pos = start, brk = std::string::npos;
        int x = 0;
        while (pos < end) {
            // The length is cut at the end so that a stray lead byte there does not swallow the
            // line break.
            size_t n = std::min(CharLength(t, pos), end - pos);
            bool wide = n == 2, space = t[pos] == ' ';
            int w = advance(pos, n);
            // A space may hang over the edge and so never starts a wrapped line. Requiring pos >
            // line puts at least one character on each line; otherwise a very narrow field would
            // loop forever.
            if (!space && x + w > width && pos > line) {
                // With width 30 and 6 pixels per character, "abc defg" overflows at "e". The last
                // break is after the space, so (0, 4) is added and "d" moves down, which leaves
                // (4, 4) for the rest.
                size_t at = wide || brk == std::string::npos || brk <= line ? pos : brk;
                layout_.emplace_back(line, at - line);
                line = at;
                brk = std::string::npos;
                // The part of the word already passed is measured again for the new line, then the
                // same character is tried once more.
                x = at < pos ? advance(at, pos - at) : 0;
                continue;
            }
            x += w;
            pos += n;
            if (space || wide) brk = pos;
        }
        // This also runs for an empty paragraph, so the layout is never empty.
        layout_.emplace_back(line, end - line);
    }

    int VisibleLines() const {
        RECT rc{};
        GetClientRect(Hwnd(), &rc);
        HDC dc = GetDC(Hwnd());
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(Hwnd(), WM_GETFONT, 0, 0));
        SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        ReleaseDC(Hwnd(), dc);
        // Counts whole lines only: a client height of 50 and a text height of 13 give 3. The
        // minimum of 1 keeps paging from standing still.
        return std::max(1, static_cast<int>((rc.bottom - 1) / std::max<LONG>(1, tm.tmHeight)));
    }

    // The first visible line, kept so that the last line is no higher than the bottom.
    void ScrollTo(int line) {
        // With 10 lines of which 4 fit, the last allowed first line is 6; if everything fits, it
        // is 0.
        int last = std::max(0, static_cast<int>(Lines().size()) - VisibleLines());
        line = std::clamp(line, 0, last);
        bool moved = line != first_;
        first_ = line;
        // The bar is updated even without movement, since the number of lines may have changed.
        UpdateScrollBar();
        if (moved) InvalidateRect(Hwnd(), nullptr, TRUE);
    }

    // A scroll bar request (SB_*); false for an unknown one.
    bool ScrollBy(int code, int thumb) {
        int page = VisibleLines();
        switch (code) {
            case SB_LINEUP: ScrollTo(first_ - 1); return true;
            case SB_LINEDOWN: ScrollTo(first_ + 1); return true;
            case SB_PAGEUP: ScrollTo(first_ - page); return true;
            case SB_PAGEDOWN: ScrollTo(first_ + page); return true;
            case SB_TOP: ScrollTo(0); return true;
            // The line count lies past the end on purpose; ScrollTo clamps it to the last full
            // page.
            case SB_BOTTOM: ScrollTo(static_cast<int>(Lines().size())); return true;
            case SB_THUMBPOSITION:
            case SB_THUMBTRACK: ScrollTo(thumb); return true;
            case SB_ENDSCROLL: return true;
            default: return false;
        }
    }

    void UpdateScrollBar() {
        if (!model_.multiline || !(Style() & WS_VSCROLL)) return;
        // The range is in lines and the page is what fits, so 10 lines with a page of 4 let the
        // thumb reach 6, the same limit as in ScrollTo.
        SCROLLINFO si{sizeof si, SIF_ALL | SIF_DISABLENOSCROLL, 0, static_cast<int>(Lines().size()) - 1,
                      static_cast<UINT>(VisibleLines()), first_, 0};
        SetScrollInfo(Hwnd(), SB_VERT, &si, TRUE);
    }

    int LineOf(size_t at) const {
        auto lines = Lines();
        for (size_t i = lines.size(); i-- > 0;)
            if (at >= lines[i].first) return static_cast<int>(i);
        return 0;
    }

    EditModel model_;
    int first_ = 0;  // the first visible line of a multi-line field
    // The layout cache is mutable because const methods such as Describe and LineOf may have to
    // rebuild it.
    mutable Lines_ layout_;
    mutable std::string layout_text_;
    mutable int layout_width_ = -1;
    mutable HFONT layout_font_ = nullptr;
    mutable bool layout_valid_ = false;
    bool modified_ = false;
    bool focused_ = false;
    // Zero means no password field; any other value is the mask character.
    char password_ = 0;
    unsigned char lead_ = 0;  // the lead byte of a double-byte character being typed
};

}  // namespace

void RegisterEditClass() { RegisterControlClass("Edit", Make<Edit>); }

}  // namespace winsim::ui
