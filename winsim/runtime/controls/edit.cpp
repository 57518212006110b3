// EDIT: single and multi-line text fields over EditModel.
#include <cstring>

#include "winsim/internal/text.h"
#include "winsim/internal/ui_controls.h"

namespace winsim::ui {
namespace {

constexpr int kCharWidth = 6;  // the width of a single-byte character, for mouse positions

class Edit : public Control {
  public:
    using Control::Control;

    LRESULT Proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_NCCREATE: {
                auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
                model_.multiline = (cs->style & ES_MULTILINE) != 0;
                model_.SetLimit(32767);
                if (cs->lpszName && reinterpret_cast<ULONG_PTR>(cs->lpszName) > 0xFFFF)
                    model_.SetText(cs->lpszName);
                if (cs->style & ES_PASSWORD) password_ = '*';
                return Control::Proc(msg, wparam, lparam);
            }
            case WM_GETDLGCODE: {
                LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
                if ((Style() & ES_MULTILINE) && (Style() & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
                return code;
            }
            case WM_GETTEXTLENGTH: return static_cast<LRESULT>(model_.Text().size());
            case WM_GETTEXT: {
                if (wparam == 0 || !lparam) return 0;
                size_t n = std::min<size_t>(model_.Text().size(), wparam - 1);
                std::memcpy(reinterpret_cast<char*>(lparam), model_.Text().data(), n);
                reinterpret_cast<char*>(lparam)[n] = '\0';
                return static_cast<LRESULT>(n);
            }
            case WM_SETTEXT:
                model_.SetText(lparam ? reinterpret_cast<const char*>(lparam) : "");
                modified_ = false;
                Control::Proc(WM_SETTEXT, 0, lparam);
                if (!(Style() & ES_MULTILINE)) Changed(false);
                return TRUE;
            case EM_GETSEL: {
                DWORD s = static_cast<DWORD>(model_.SelStart()), e = static_cast<DWORD>(model_.SelEnd());
                if (wparam) *reinterpret_cast<DWORD*>(wparam) = s;
                if (lparam) *reinterpret_cast<DWORD*>(lparam) = e;
                return MAKELRESULT(s, e);
            }
            case EM_SETSEL:
                model_.SetSel(static_cast<long>(static_cast<int>(wparam)), static_cast<long>(static_cast<int>(lparam)));
                return 0;
            case EM_REPLACESEL:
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
                SetWindowLongA(Hwnd(), GWL_STYLE, static_cast<LONG>(style));
                return TRUE;
            }
            case EM_SETPASSWORDCHAR: password_ = static_cast<char>(wparam); return 0;
            case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(password_);
            case EM_GETLINECOUNT: return static_cast<LRESULT>(Lines().size());
            case EM_LINEINDEX: {
                auto lines = Lines();
                int line = static_cast<int>(wparam);
                if (line == -1) line = LineOf(model_.Caret());
                return line >= 0 && line < static_cast<int>(lines.size()) ? static_cast<LRESULT>(lines[line].first) : -1;
            }
            case EM_LINEFROMCHAR:
                return LineOf(static_cast<int>(wparam) == -1 ? model_.Caret() : static_cast<size_t>(wparam));
            case EM_LINELENGTH: {
                auto lines = Lines();
                int line = LineOf(static_cast<int>(wparam) == -1 ? model_.Caret() : static_cast<size_t>(wparam));
                return static_cast<LRESULT>(lines[static_cast<size_t>(line)].second);
            }
            case EM_GETLINE: {
                auto lines = Lines();
                if (wparam >= lines.size() || !lparam) return 0;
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
                if (ReadOnly() || model_.SelStart() == model_.SelEnd()) return 0;
                model_.ReplaceSel({});
                modified_ = true;
                Changed(true);
                return 0;
            case WM_CHAR: return OnChar(static_cast<unsigned char>(wparam));
            case WM_KEYDOWN: return OnKey(static_cast<UINT>(wparam));
            case WM_LBUTTONDOWN: {
                if (GetFocus() != Hwnd()) SetFocus(Hwnd());
                size_t byte = static_cast<size_t>(std::max(0, GET_X_LPARAM(lparam)) / kCharWidth);
                size_t pos = 0;
                while (pos < model_.Text().size() && pos + CharLength(model_.Text(), pos) <= byte)
                    pos += CharLength(model_.Text(), pos);
                model_.MoveCaret(static_cast<long>(pos), KeyDown(VK_SHIFT));
                return 0;
            }
            case WM_LBUTTONDBLCLK: model_.SetSel(0, -1); return 0;
            case WM_SETFOCUS: focused_ = true; Command(EN_SETFOCUS); return 0;
            case WM_KILLFOCUS: focused_ = false; lead_ = 0; Command(EN_KILLFOCUS); return 0;
            default: return Control::Proc(msg, wparam, lparam);
        }
    }

    void Describe(UiNode& node) const override {
        node.text = model_.Text();
        node.props.emplace_back("limit", std::to_string(model_.Limit()));
        node.props.emplace_back("selection", std::to_string(model_.SelStart()) + "," + std::to_string(model_.SelEnd()));
        if (ReadOnly()) node.props.emplace_back("readonly", "1");
        if (modified_) node.props.emplace_back("modified", "1");
        if (password_) node.props.emplace_back("password", std::string(1, password_));
    }

    bool ClickPoint(int, POINT* point) const override {
        // The end of the text: a person clicks after what is there to add to it.
        point->x = static_cast<LONG>(model_.Text().size() * kCharWidth + kCharWidth);
        point->y = 4;
        return true;
    }

  private:
    bool ReadOnly() const { return (Style() & ES_READONLY) != 0; }

    void Changed(bool user) {
        Control::Proc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(model_.Text().c_str()));
        Command(EN_UPDATE);
        Command(EN_CHANGE);
        (void)user;
    }

    LRESULT OnChar(unsigned char c) {
        if (lead_) {
            char both[2] = {static_cast<char>(lead_), static_cast<char>(c)};
            lead_ = 0;
            return Insert(std::string_view(both, 2));
        }
        if (c == 8) {
            if (ReadOnly()) return MessageBeep(0), 0;
            if (model_.Backspace()) {
                modified_ = true;
                Changed(true);
            }
            return 0;
        }
        if (c == '\r') {
            if (!(Style() & ES_MULTILINE)) return 0;
            return Insert("\r\n");
        }
        if (c < 0x20 && c != '\t') return 0;
        if (c == '\t' && !(Style() & ES_MULTILINE)) return 0;
        if (IsLeadByteOf(AnsiCodePage(), c)) {
            lead_ = c;
            return 0;
        }
        if ((Style() & ES_NUMBER) && !(c >= '0' && c <= '9')) return MessageBeep(0), 0;
        char ch = static_cast<char>(c);
        if ((Style() & ES_UPPERCASE) && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if ((Style() & ES_LOWERCASE) && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return Insert(std::string_view(&ch, 1));
    }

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

    // Each line's start and length (multi-line text breaks at "\r\n").
    std::vector<std::pair<size_t, size_t>> Lines() const {
        std::vector<std::pair<size_t, size_t>> lines;
        const std::string& t = model_.Text();
        size_t start = 0;
        for (;;) {
            size_t nl = model_.multiline ? t.find("\r\n", start) : std::string::npos;
            if (nl == std::string::npos) {
                lines.emplace_back(start, t.size() - start);
                return lines;
            }
            lines.emplace_back(start, nl - start);
            start = nl + 2;
        }
    }

    int LineOf(size_t at) const {
        auto lines = Lines();
        for (size_t i = lines.size(); i-- > 0;)
            if (at >= lines[i].first) return static_cast<int>(i);
        return 0;
    }

    EditModel model_;
    bool modified_ = false;
    bool focused_ = false;
    char password_ = 0;
    unsigned char lead_ = 0;  // the lead byte of a double-byte character being typed
};

}  // namespace

void RegisterEditClass() { RegisterControlClass("Edit", Make<Edit>); }

}  // namespace winsim::ui
