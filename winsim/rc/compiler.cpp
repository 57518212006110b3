#include "compiler.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "expr.h"
#include "winsim/internal/resource_format.h"

namespace winsim::rc {
namespace {

namespace fmt = winsim::rsrc;

class Bytes {
  public:
    void Byte(std::uint8_t v) { b_.push_back(v); }
    void Word(std::uint32_t v) {
        b_.push_back(static_cast<std::uint8_t>(v));
        b_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void Dword(std::uint32_t v) {
        Word(v & 0xFFFF);
        Word(v >> 16);
    }
    void Text(const std::u16string& s) {
        for (char16_t c : s) Word(c);
        Word(0);
    }
    void Raw(const std::vector<std::uint8_t>& v) { b_.insert(b_.end(), v.begin(), v.end()); }
    void Raw(const std::uint8_t* p, std::size_t n) { b_.insert(b_.end(), p, p + n); }
    void Align(std::size_t n) {
        while (b_.size() % n) b_.push_back(0);
    }
    void PatchWord(std::size_t at, std::uint32_t v) {
        b_[at] = static_cast<std::uint8_t>(v);
        b_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::size_t Size() const { return b_.size(); }
    std::vector<std::uint8_t>& Data() { return b_; }

  private:
    std::vector<std::uint8_t> b_;
};

std::u16string Upper(std::u16string s) {
    for (auto& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return s;
}

bool Is(const Token& t, const char* keyword) {
    return t.kind == TokKind::Ident && strcasecmp(t.text.c_str(), keyword) == 0;
}

// A dialog item's class or text, or a dialog's menu or class: absent, an ordinal or a string.
struct NameOrOrd {
    enum Kind { None, Ord, Str } kind = None;
    std::uint16_t ord = 0;
    std::u16string str;
    void Write(Bytes& out) const {
        if (kind == Ord) {
            out.Word(0xFFFF);
            out.Word(ord);
        } else if (kind == Str) {
            out.Text(str);
        } else {
            out.Word(0);
        }
    }
};

struct Control {
    std::uint32_t style = 0, exstyle = 0, help_id = 0, id = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrd cls, text;
    std::vector<std::uint8_t> data;
};

struct MenuNode {
    std::u16string text;
    std::uint32_t id = 0, type = 0, state = 0, help_id = 0;
    std::uint16_t option = 0;  // MENU: MF_ flags
    bool popup = false;
    std::vector<MenuNode> children;
};

struct VersionNode {
    std::u16string key;
    bool text = true;
    std::uint16_t value_length = 0;
    std::vector<std::uint8_t> value;
    std::vector<VersionNode> children;
};

// The predefined dialog control classes, written as ordinals.
std::optional<std::uint16_t> ClassAtom(const std::string& name) {
    static const std::pair<const char*, std::uint16_t> kAtoms[] = {
        {"Button", 0x80},  {"Edit", 0x81},      {"Static", 0x82},
        {"ListBox", 0x83}, {"ScrollBar", 0x84}, {"ComboBox", 0x85}};
    for (const auto& [n, atom] : kAtoms)
        if (strcasecmp(n, name.c_str()) == 0) return atom;
    return std::nullopt;
}

constexpr std::uint32_t kChildVisible = 0x40000000u | 0x10000000u;
constexpr std::uint32_t kTabStop = 0x00010000u, kGroup = 0x00020000u, kBorder = 0x00800000u;

struct ControlKind {
    const char* keyword;
    std::uint16_t atom;
    std::uint32_t style;  // default style, WS_CHILD | WS_VISIBLE added
    bool has_text;
};
// Default styles as Windows' rc gives them.
const ControlKind kControls[] = {
    {"LTEXT", 0x82, 0x0 | kGroup, true},
    {"RTEXT", 0x82, 0x2 | kGroup, true},
    {"CTEXT", 0x82, 0x1 | kGroup, true},
    {"PUSHBUTTON", 0x80, 0x0 | kTabStop, true},
    {"DEFPUSHBUTTON", 0x80, 0x1 | kTabStop, true},
    {"PUSHBOX", 0x80, 0xA | kTabStop, true},
    {"CHECKBOX", 0x80, 0x2 | kTabStop, true},
    {"AUTOCHECKBOX", 0x80, 0x3 | kTabStop, true},
    {"STATE3", 0x80, 0x5 | kTabStop, true},
    {"AUTO3STATE", 0x80, 0x6 | kTabStop, true},
    {"RADIOBUTTON", 0x80, 0x4 | kTabStop, true},
    {"AUTORADIOBUTTON", 0x80, 0x9 | kTabStop, true},
    {"GROUPBOX", 0x80, 0x7, true},
    {"EDITTEXT", 0x81, 0x0 | kBorder | kTabStop, false},
    {"COMBOBOX", 0x85, 0x1 | kTabStop, false},
    {"LISTBOX", 0x83, 0x1 | kBorder, false},
    {"SCROLLBAR", 0x84, 0x0, false},
};

std::string ReadFileBytes(const std::filesystem::path& p, const Location& where) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw RcError(where, "cannot open '" + p.string() + "'");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint16_t Le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                      (static_cast<std::uint8_t>(s[at + 1]) << 8));
}
std::uint32_t Le32(const std::string& s, std::size_t at) {
    return Le16(s, at) | (static_cast<std::uint32_t>(Le16(s, at + 2)) << 16);
}

class Compiler {
  public:
    Compiler(Preprocessor& pp, const std::vector<Token>& toks, const std::filesystem::path& script)
        : pp_(pp),
          t_(toks),
          script_dir_(script.parent_path().empty() ? std::filesystem::path(".")
                                                   : script.parent_path()) {}

    std::vector<Resource> Run() {
        while (Peek().kind != TokKind::End) Statement();
        EmitStringTables();
        return std::move(out_);
    }

  private:
    // ---- tokens
    const Token& Peek(std::size_t ahead = 0) const {
        return t_[std::min(pos_ + ahead, t_.size() - 1)];
    }
    const Token& Next() {
        const Token& t = Peek();
        if (pos_ < t_.size() - 1) ++pos_;
        return t;
    }
    [[noreturn]] void Fail(const std::string& message) const {
        throw RcError(Peek().where, message);
    }
    std::string Describe(const Token& t) const {
        if (t.kind == TokKind::End) return "end of file";
        if (t.kind == TokKind::String) return "\"" + t.text + "\"";
        if (t.kind == TokKind::Number) return std::to_string(t.value);
        return "'" + t.text + "'";
    }
    bool IsPunct(const char* p) const { return Peek().kind == TokKind::Punct && Peek().text == p; }
    bool IsBegin() const { return Is(Peek(), "BEGIN") || IsPunct("{"); }
    bool IsEnd() const { return Is(Peek(), "END") || IsPunct("}"); }
    void ExpectBegin() {
        if (!IsBegin()) Fail("expected BEGIN or '{', found " + Describe(Peek()));
        Next();
    }
    void ExpectEnd() {
        if (!IsEnd()) Fail("expected END or '}', found " + Describe(Peek()));
        Next();
    }
    bool Comma() {
        if (!IsPunct(",")) return false;
        Next();
        return true;
    }
    void ExpectComma(const char* what) {
        if (!Comma())
            Fail(std::string("expected ',' before ") + what + ", found " + Describe(Peek()));
    }
    ExprValue Number(const char* what) {
        if (!StartsExpression(t_, pos_))
            Fail(std::string("expected ") + what + ", found " + Describe(Peek()));
        return ParseExpression(t_, pos_, UnknownIdent::Error);
    }
    std::int16_t Coord(const char* what) {
        auto v = static_cast<std::int32_t>(Number(what).value);
        if (v < -32768 || v > 32767) Fail(std::string(what) + " out of range");
        return static_cast<std::int16_t>(v);
    }
    std::uint16_t Word(const char* what) {
        ExprValue v = Number(what);
        auto s = static_cast<std::int32_t>(v.value);
        if (s < -32768 || s > 65535) Fail(std::string(what) + " does not fit in 16 bits");
        return static_cast<std::uint16_t>(v.value);
    }
    // One string, or several adjacent ones joined.
    std::u16string String(const char* what, bool* wide = nullptr) {
        if (Peek().kind != TokKind::String)
            Fail(std::string("expected ") + what + " (a string), found " + Describe(Peek()));
        std::string text;
        bool w = false;
        Location where = Peek().where;
        // Adjacent strings on one line are joined ("a" "b").
        const int line = Peek().where.line;
        const auto file = Peek().where.file;
        do {
            w = w || Peek().wide;
            text += Next().text;
        } while (Peek().kind == TokKind::String && Peek().where.line == line &&
                 Peek().where.file == file);
        if (wide) *wide = w;
        return Utf8ToUtf16Checked(text, where);
    }
    ResName Name(const char* what) {
        const Token& t = Peek();
        ResName n;
        if (t.kind == TokKind::Ident && !Is(t, "NOT")) {
            n.is_id = false;
            n.name = Upper(Utf8ToUtf16Checked(Next().text, t.where));
        } else if (t.kind == TokKind::String) {
            n.is_id = false;
            n.name = Upper(String(what));
            if (n.name.empty()) Fail(std::string("empty ") + what);
        } else {
            n.id = Word(what);
        }
        return n;
    }

    // ---- top level
    void Statement() {
        if (Is(Peek(), "LANGUAGE")) {
            Next();
            language_ = Language();
            return;
        }
        if (Is(Peek(), "STRINGTABLE")) {
            Next();
            StringTable();
            return;
        }
        if (Peek().kind == TokKind::Punct || Peek().kind == TokKind::End)
            Fail("expected a resource name or statement, found " + Describe(Peek()));
        Location where = Peek().where;
        ResName name = Name("resource name");
        const Token& type = Peek();
        if (type.kind == TokKind::End) Fail("resource without a type");
        Resource r;
        r.name = name;
        r.language = language_;
        r.where = where;
        if (Is(type, "DIALOG") || Is(type, "DIALOGEX")) {
            bool ex = Is(Next(), "DIALOGEX");
            Dialog(r, ex);
        } else if (Is(type, "MENU") || Is(type, "MENUEX")) {
            bool ex = Is(Next(), "MENUEX");
            Menu(r, ex);
        } else if (Is(type, "ACCELERATORS")) {
            Next();
            Accelerators(r);
        } else if (Is(type, "BITMAP")) {
            Next();
            Bitmap(r);
        } else if (Is(type, "ICON") || Is(type, "CURSOR")) {
            bool cursor = Is(Next(), "CURSOR");
            IconOrCursor(r, cursor);
        } else if (Is(type, "VERSIONINFO")) {
            Next();
            VersionInfo(r);
        } else if (Is(type, "RCDATA")) {
            Next();
            r.type = ResName{true, fmt::kRcData, {}};
            UserData(r);
        } else if (Is(type, "HTML")) {
            Next();
            r.type = ResName{true, 23, {}};
            UserData(r);
        } else if (Is(type, "DLGINIT")) {
            Next();  // the class library's initial combo box strings
            r.type = ResName{true, 240, {}};
            UserData(r);
        } else if (Is(type, "DLGINCLUDE")) {
            Next();  // the name of the header the dialog editor used; nothing at run time
            String("file name");
        } else if (type.kind == TokKind::String || type.kind == TokKind::Ident ||
                   type.kind == TokKind::Number || StartsExpression(t_, pos_)) {
            r.type = Name("resource type");
            if (r.type.is_id && r.type.id == 0) Fail("resource type 0 is not valid");
            UserData(r);
        } else {
            Fail("expected a resource type, found " + Describe(type));
        }
    }

    std::uint16_t Language() {
        std::uint32_t primary = Number("language").value;
        if (!Comma()) return static_cast<std::uint16_t>(primary);  // LANGUAGE 0x411: a whole LANGID
        std::uint32_t sub = Number("sublanguage").value;
        if (primary > 0x3FF || sub > 0x3F) Fail("language out of range");
        return static_cast<std::uint16_t>((sub << 10) | primary);
    }

    // Memory flags and the optional statements every resource may carry before its data.
    void CommonOptions(Resource& r) {
        for (;;) {
            const Token& t = Peek();
            if (Is(t, "MOVEABLE"))
                r.memory_flags |= 0x10;
            else if (Is(t, "FIXED"))
                r.memory_flags &= static_cast<std::uint16_t>(~0x10);
            else if (Is(t, "PURE") || Is(t, "SHARED"))
                r.memory_flags |= 0x20;
            else if (Is(t, "IMPURE") || Is(t, "NONSHARED"))
                r.memory_flags &= static_cast<std::uint16_t>(~0x20);
            else if (Is(t, "PRELOAD"))
                r.memory_flags |= 0x40;
            else if (Is(t, "LOADONCALL"))
                r.memory_flags &= static_cast<std::uint16_t>(~0x40);
            else if (Is(t, "DISCARDABLE"))
                r.memory_flags |= 0x1030;
            else if (Is(t, "LANGUAGE")) {
                Next();
                r.language = Language();
                continue;
            } else if (Is(t, "VERSION") || Is(t, "CHARACTERISTICS")) {
                Next();
                Number("value");
                continue;
            } else {
                return;
            }
            Next();
        }
    }

    void Add(Resource r) {
        for (const auto& o : out_)
            if (o.type == r.type && o.name == r.name && o.language == r.language)
                throw RcError(
                    r.where, "duplicate resource (same type, name and language); the first is at " +
                                 o.where.Describe());
        out_.push_back(std::move(r));
    }

    // ---- STRINGTABLE
    void StringTable() {
        Resource opts;
        opts.language = language_;
        CommonOptions(opts);
        ExpectBegin();
        while (!IsEnd()) {
            if (Peek().kind == TokKind::End) Fail("STRINGTABLE without END");
            Location where = Peek().where;
            std::uint16_t id = Word("string id");
            Comma();
            std::u16string text = String("string");
            auto& block = strings_[{opts.language, static_cast<std::uint16_t>((id >> 4) + 1)}];
            auto& slot = block.slots[id & 15];
            if (slot) throw RcError(where, "string id " + std::to_string(id) + " is defined twice");
            slot = text;
            if (!block.where.file) block.where = where;
        }
        ExpectEnd();
    }
    void EmitStringTables() {
        for (const auto& [key, block] : strings_) {
            Resource r;
            r.type = ResName{true, fmt::kString, {}};
            r.name = ResName{true, key.second, {}};
            r.language = key.first;
            r.where = block.where;
            Bytes b;
            for (const auto& s : block.slots) {
                b.Word(s ? static_cast<std::uint32_t>(s->size()) : 0);
                if (s)
                    for (char16_t c : *s) b.Word(c);
            }
            r.data = std::move(b.Data());
            Add(std::move(r));
        }
    }

    // ---- DIALOG / DIALOGEX
    void Dialog(Resource& r, bool ex) {
        r.type = ResName{true, fmt::kDialog, {}};
        CommonOptions(r);
        std::int16_t x = Coord("x"), y, cx, cy;
        ExpectComma("y");
        y = Coord("y");
        ExpectComma("width");
        cx = Coord("width");
        ExpectComma("height");
        cy = Coord("height");
        std::uint32_t help_id = 0;
        if (ex && Comma()) help_id = Number("help id").value;

        std::uint32_t style =
            0x80000000u | 0x00800000u | 0x00080000u;  // WS_POPUP | WS_BORDER | WS_SYSMENU
        std::uint32_t exstyle = 0;
        bool has_caption = false, has_font = false;
        std::u16string caption, face;
        std::uint16_t point = 0, weight = 0;
        std::uint8_t italic = 0, charset = 1;  // DEFAULT_CHARSET
        NameOrOrd menu, cls;
        for (;;) {
            const Token& t = Peek();
            if (Is(t, "STYLE")) {
                Next();
                style = Number("style").Over(0);
            } else if (Is(t, "EXSTYLE")) {
                Next();
                exstyle = Number("extended style").value;
            } else if (Is(t, "CAPTION")) {
                Next();
                caption = String("caption");
                has_caption = true;
            } else if (Is(t, "FONT")) {
                Next();
                point = Word("point size");
                ExpectComma("typeface");
                face = String("typeface");
                has_font = true;
                if (Comma()) {
                    if (!ex) Fail("FONT weight, italic and charset need DIALOGEX");
                    weight = Word("font weight");
                    if (Comma()) {
                        italic = static_cast<std::uint8_t>(Number("italic flag").value ? 1 : 0);
                        if (Comma())
                            charset = static_cast<std::uint8_t>(Number("character set").value);
                    }
                }
            } else if (Is(t, "CLASS")) {
                Next();
                if (Peek().kind == TokKind::String) {
                    cls.kind = NameOrOrd::Str;
                    cls.str = String("class");
                } else {
                    cls.kind = NameOrOrd::Ord;
                    cls.ord = Word("class");
                }
            } else if (Is(t, "MENU")) {
                Next();
                ResName m = Name("menu name");
                if (m.is_id) {
                    menu.kind = NameOrOrd::Ord;
                    menu.ord = m.id;
                } else {
                    menu.kind = NameOrOrd::Str;
                    menu.str = m.name;
                }
            } else if (Is(t, "LANGUAGE")) {
                Next();
                r.language = Language();
            } else if (Is(t, "VERSION") || Is(t, "CHARACTERISTICS")) {
                Next();
                Number("value");
            } else {
                break;
            }
        }
        if (has_caption) style |= 0x00C00000u;  // WS_CAPTION
        if (has_font) style |= 0x40u;           // DS_SETFONT
        ExpectBegin();
        std::vector<Control> controls;
        while (!IsEnd()) {
            if (Peek().kind == TokKind::End) Fail("dialog without END");
            controls.push_back(ControlStatement(ex));
        }
        ExpectEnd();
        if (controls.size() > 0xFFFF) Fail("too many controls");

        Bytes b;
        if (ex) {
            b.Word(1);
            b.Word(0xFFFF);
            b.Dword(help_id);
            b.Dword(exstyle);
            b.Dword(style);
        } else {
            b.Dword(style);
            b.Dword(exstyle);
        }
        b.Word(static_cast<std::uint32_t>(controls.size()));
        for (std::int16_t v : {x, y, cx, cy}) b.Word(static_cast<std::uint16_t>(v));
        menu.Write(b);
        cls.Write(b);
        b.Text(caption);
        if (style & 0x40u) {
            b.Word(point);
            if (ex) {
                b.Word(weight);
                b.Byte(italic);
                b.Byte(charset);
            }
            b.Text(face);
        }
        for (const auto& c : controls) {
            b.Align(4);
            if (ex) {
                b.Dword(c.help_id);
                b.Dword(c.exstyle);
                b.Dword(c.style);
            } else {
                b.Dword(c.style);
                b.Dword(c.exstyle);
            }
            for (std::int16_t v : {c.x, c.y, c.cx, c.cy}) b.Word(static_cast<std::uint16_t>(v));
            if (ex) {
                b.Dword(c.id);
            } else {
                b.Word(c.id & 0xFFFF);
            }
            c.cls.Write(b);
            c.text.Write(b);
            b.Word(static_cast<std::uint32_t>(c.data.size()));
            b.Raw(c.data);
        }
        r.data = std::move(b.Data());
        Add(std::move(r));
    }

    NameOrOrd ControlText() {
        NameOrOrd n;
        if (Peek().kind == TokKind::String) {
            n.kind = NameOrOrd::Str;
            n.str = String("control text");
        } else if (Peek().kind == TokKind::Ident && !Is(Peek(), "NOT")) {
            n.kind = NameOrOrd::Str;  // a resource name, e.g. an ICON control's icon
            n.str = Upper(Utf8ToUtf16Checked(Next().text, Peek().where));
        } else {
            n.kind = NameOrOrd::Ord;
            n.ord = Word("control text");
        }
        return n;
    }

    Control ControlStatement(bool ex) {
        const Token& kw = Peek();
        if (kw.kind != TokKind::Ident) Fail("expected a control statement, found " + Describe(kw));
        Control c;
        Next();
        auto finish = [&](std::uint32_t base) {
            // [, style [, extended-style [, help-id]]]
            c.style = base;
            if (Comma()) {
                c.style = Number("style").Over(base);
                if (Comma()) {
                    c.exstyle = Number("extended style").value;
                    if (Comma()) {
                        if (!ex) Fail("a control's help id needs DIALOGEX");
                        c.help_id = Number("help id").value;
                    }
                }
            }
        };
        auto rect = [&]() {
            c.x = Coord("x");
            ExpectComma("y");
            c.y = Coord("y");
            ExpectComma("width");
            c.cx = Coord("width");
            ExpectComma("height");
            c.cy = Coord("height");
        };
        if (Is(kw, "CONTROL")) {
            c.text = ControlText();
            ExpectComma("id");
            c.id = Number("control id").value;
            ExpectComma("class");
            if (Peek().kind == TokKind::String) {
                Location where = Peek().where;
                std::u16string name = String("class");
                std::string narrow(name.begin(), name.end());
                auto atom = ClassAtom(narrow);
                (void)where;
                if (atom) {
                    c.cls.kind = NameOrOrd::Ord;
                    c.cls.ord = *atom;
                } else {
                    c.cls.kind = NameOrOrd::Str;
                    c.cls.str = name;
                }
            } else if (Peek().kind == TokKind::Ident) {
                auto atom = ClassAtom(Peek().text);
                if (!atom)
                    Fail("unknown control class " + Describe(Peek()) + "; give it as a string");
                Next();
                c.cls.kind = NameOrOrd::Ord;
                c.cls.ord = *atom;
            } else {
                c.cls.kind = NameOrOrd::Ord;
                c.cls.ord = Word("class");
            }
            ExpectComma("style");
            c.style = Number("style").Over(kChildVisible);
            ExpectComma("x");
            rect();
            if (Comma()) {
                c.exstyle = Number("extended style").value;
                if (Comma()) {
                    if (!ex) Fail("a control's help id needs DIALOGEX");
                    c.help_id = Number("help id").value;
                }
            }
        } else if (Is(kw, "ICON")) {
            c.text = ControlText();
            ExpectComma("id");
            c.id = Number("control id").value;
            ExpectComma("x");
            c.x = Coord("x");
            ExpectComma("y");
            c.y = Coord("y");
            c.cls.kind = NameOrOrd::Ord;
            c.cls.ord = 0x82;
            c.style = kChildVisible | 0x3;  // SS_ICON
            if (Comma()) {
                c.cx = Coord("width");
                ExpectComma("height");
                c.cy = Coord("height");
                finish(kChildVisible | 0x3);
            }
        } else {
            const ControlKind* kind = nullptr;
            for (const auto& k : kControls)
                if (Is(kw, k.keyword)) kind = &k;
            if (!kind) throw RcError(kw.where, "unknown control statement '" + kw.text + "'");
            if (kind->has_text) {
                c.text = ControlText();
                ExpectComma("id");
            } else {
                c.text.kind = NameOrOrd::Str;  // an empty title
            }
            c.id = Number("control id").value;
            ExpectComma("x");
            rect();
            c.cls.kind = NameOrOrd::Ord;
            c.cls.ord = kind->atom;
            finish(kChildVisible | kind->style);
        }
        if (!ex && c.id > 0xFFFF && c.id != 0xFFFFFFFFu)
            Fail("control id does not fit in 16 bits (use DIALOGEX)");
        if (ex && IsBegin()) {
            Next();
            c.data = DataItems("control data");
            ExpectEnd();
        }
        return c;
    }

    // ---- MENU / MENUEX
    void Menu(Resource& r, bool ex) {
        r.type = ResName{true, fmt::kMenu, {}};
        CommonOptions(r);
        ExpectBegin();
        std::vector<MenuNode> items = MenuItems(ex);
        Bytes b;
        if (ex) {
            b.Word(1);
            b.Word(4);
            b.Dword(0);
            WriteMenuEx(b, items);
        } else {
            b.Word(0);
            b.Word(0);
            WriteMenu(b, items);
        }
        r.data = std::move(b.Data());
        Add(std::move(r));
    }

    std::vector<MenuNode> MenuItems(bool ex) {
        std::vector<MenuNode> items;
        while (!IsEnd()) {
            const Token& t = Peek();
            if (t.kind == TokKind::End) Fail("menu without END");
            MenuNode n;
            if (Is(t, "MENUITEM")) {
                Next();
                if (Is(Peek(), "SEPARATOR")) {
                    Next();
                    if (ex) n.type = 0x800;  // MFT_SEPARATOR
                } else {
                    n.text = String("menu item text");
                    if (ex) {
                        MenuExParams(n, false);
                    } else {
                        ExpectComma("menu item id");
                        n.id = Word("menu item id");
                        MenuOptions(n);
                    }
                }
            } else if (Is(t, "POPUP")) {
                Next();
                n.popup = true;
                n.text = String("popup text");
                if (ex) {
                    MenuExParams(n, true);
                } else {
                    MenuOptions(n);
                }
                Location where = Peek().where;
                ExpectBegin();
                n.children = MenuItems(ex);
                // A popup's items end with the one marked last; an empty one cannot be read.
                if (n.children.empty()) throw RcError(where, "a POPUP needs at least one item");
            } else {
                Fail("expected MENUITEM or POPUP, found " + Describe(t));
            }
            items.push_back(std::move(n));
        }
        ExpectEnd();
        return items;
    }
    void MenuOptions(MenuNode& n) {
        static const std::pair<const char*, std::uint16_t> kOptions[] = {
            {"GRAYED", 0x1},     {"INACTIVE", 0x2},    {"CHECKED", 0x8}, {"MENUBARBREAK", 0x20},
            {"MENUBREAK", 0x40}, {"OWNERDRAW", 0x100}, {"HELP", 0x4000}};
        for (;;) {
            std::size_t save = pos_;
            bool comma = Comma();
            bool found = false;
            for (const auto& [name, flag] : kOptions) {
                if (Is(Peek(), name)) {
                    n.option |= flag;
                    Next();
                    found = true;
                    break;
                }
            }
            if (!found) {
                if (comma) Fail("unknown menu option " + Describe(Peek()));
                pos_ = save;
                return;
            }
        }
    }
    // MENUITEM "text" [, id [, type [, state]]];  POPUP "text" [, id [, type [, state [, help]]]]
    void MenuExParams(MenuNode& n, bool popup) {
        std::uint32_t* fields[] = {&n.id, &n.type, &n.state, &n.help_id};
        std::size_t count = popup ? 4 : 3;
        for (std::size_t i = 0; i < count && Comma(); ++i) {
            if (IsPunct(",")) continue;  // an empty parameter
            *fields[i] = Number("menu parameter").value;
        }
    }
    void WriteMenu(Bytes& b, const std::vector<MenuNode>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MenuNode& n = items[i];
            std::uint32_t option =
                n.option | (i + 1 == items.size() ? 0x80u : 0u) | (n.popup ? 0x10u : 0u);
            b.Word(option);
            if (!n.popup) b.Word(n.id);
            b.Text(n.text);
            if (n.popup) WriteMenu(b, n.children);
        }
    }
    void WriteMenuEx(Bytes& b, const std::vector<MenuNode>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MenuNode& n = items[i];
            b.Align(4);
            b.Dword(n.type);
            b.Dword(n.state);
            b.Dword(n.id);
            b.Word((n.popup ? 0x01u : 0u) | (i + 1 == items.size() ? 0x80u : 0u));
            b.Text(n.text);
            if (n.popup) {
                b.Align(4);
                b.Dword(n.help_id);
                WriteMenuEx(b, n.children);
            }
        }
    }

    // ---- ACCELERATORS
    void Accelerators(Resource& r) {
        r.type = ResName{true, fmt::kAccelerator, {}};
        CommonOptions(r);
        ExpectBegin();
        struct Entry {
            std::uint16_t flags, key, id;
        };
        std::vector<Entry> entries;
        while (!IsEnd()) {
            if (Peek().kind == TokKind::End) Fail("ACCELERATORS without END");
            Location where = Peek().where;
            std::optional<std::u16string> text;
            std::uint16_t key = 0;
            if (Peek().kind == TokKind::String) {
                text = String("key");
            } else {
                key = Word("key");
            }
            ExpectComma("command id");
            std::uint16_t id = Word("command id");
            std::uint16_t flags = 0;
            bool ascii = false;
            while (Comma()) {
                const Token& o = Peek();
                if (Is(o, "VIRTKEY"))
                    flags |= 0x01;
                else if (Is(o, "ASCII"))
                    ascii = true;
                else if (Is(o, "NOINVERT"))
                    flags |= 0x02;
                else if (Is(o, "SHIFT"))
                    flags |= 0x04;
                else if (Is(o, "CONTROL"))
                    flags |= 0x08;
                else if (Is(o, "ALT"))
                    flags |= 0x10;
                else
                    Fail("unknown accelerator option " + Describe(o));
                Next();
            }
            if (ascii && (flags & 0x01))
                throw RcError(where, "an accelerator cannot be both ASCII and VIRTKEY");
            if (text) {
                if (text->size() == 2 && (*text)[0] == u'^') {
                    if (flags & 0x01)
                        throw RcError(where, "\"^X\" keys are ASCII keys, not VIRTKEY");
                    char16_t c = (*text)[1];
                    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
                    if (c < u'@' || c > u'_') throw RcError(where, "bad control character key");
                    key = static_cast<std::uint16_t>(c - u'@');
                } else if (text->size() == 1) {
                    key = (*text)[0];
                    if ((flags & 0x01) && key >= u'a' && key <= u'z')
                        key = static_cast<std::uint16_t>(key - u'a' + u'A');
                } else {
                    throw RcError(where, "an accelerator key is one character or \"^X\"");
                }
            }
            entries.push_back(Entry{flags, key, id});
        }
        ExpectEnd();
        Bytes b;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            b.Word(entries[i].flags | (i + 1 == entries.size() ? 0x80u : 0u));
            b.Word(entries[i].key);
            b.Word(entries[i].id);
            b.Word(0);
        }
        r.data = std::move(b.Data());
        Add(std::move(r));
    }

    // ---- files
    std::string NamedFile(std::filesystem::path* found_path = nullptr) {
        Location where = Peek().where;
        if (Peek().kind != TokKind::String)
            Fail("expected a file name (a string), found " + Describe(Peek()));
        std::string name = Next().text;
        std::filesystem::path base =
            where.file ? std::filesystem::path(*where.file).parent_path() : script_dir_;
        if (base.empty()) base = ".";
        std::filesystem::path p = pp_.Resolve(name, base);
        if (p.empty() && base != script_dir_) p = pp_.Resolve(name, script_dir_);
        if (p.empty()) throw RcError(where, "cannot find file '" + name + "'");
        pp_.NoteFile(std::filesystem::absolute(p).lexically_normal());
        if (found_path) *found_path = p;
        return ReadFileBytes(p, where);
    }

    void Bitmap(Resource& r) {
        r.type = ResName{true, fmt::kBitmap, {}};
        CommonOptions(r);
        Location where = Peek().where;
        std::string file = NamedFile();
        if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M')
            throw RcError(where, "not a .bmp file (no BM header)");
        std::uint32_t header = Le32(file, 14);
        if (header < 12 || 14 + header > file.size()) throw RcError(where, "bad bitmap header");
        r.data.assign(file.begin() + 14,
                      file.end());  // the packed DIB: the file without BITMAPFILEHEADER
        Add(std::move(r));
    }

    void IconOrCursor(Resource& r, bool cursor) {
        CommonOptions(r);
        Location where = Peek().where;
        std::string file = NamedFile();
        const char* what = cursor ? "cursor" : "icon";
        if (file.size() < 6 || Le16(file, 0) != 0 || Le16(file, 2) != (cursor ? 2 : 1))
            throw RcError(where, std::string("not a .") + (cursor ? "cur" : "ico") + " file");
        std::size_t count = Le16(file, 4);
        if (count == 0 || 6 + count * 16 > file.size())
            throw RcError(where, std::string("bad ") + what + " directory");
        Bytes group;
        group.Word(0);
        group.Word(cursor ? 2 : 1);
        group.Word(static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t e = 6 + i * 16;
            std::uint8_t w = static_cast<std::uint8_t>(file[e]),
                         h = static_cast<std::uint8_t>(file[e + 1]);
            std::uint8_t colors = static_cast<std::uint8_t>(file[e + 2]);
            std::uint16_t f1 = Le16(file, e + 4),
                          f2 = Le16(file, e + 6);  // planes/bits, or the hot spot
            std::uint32_t size = Le32(file, e + 8), offset = Le32(file, e + 12);
            if (offset > file.size() || size > file.size() - offset || size < 4)
                throw RcError(where, std::string(what) + " image " + std::to_string(i) +
                                         " lies outside the file");
            std::uint16_t planes = f1, bits = f2;
            bool png = file.compare(offset, 4, "\x89PNG") == 0;
            if (!png && size >= 16 && (cursor || planes == 0 || bits == 0)) {
                planes = Le16(file, offset + 12);
                bits = Le16(file, offset + 14);
            }
            Resource image;
            image.type = ResName{true, cursor ? fmt::kCursor : fmt::kIcon, {}};
            std::uint16_t id = cursor ? next_cursor_id_++ : next_icon_id_++;
            image.name = ResName{true, id, {}};
            image.language = r.language;
            image.memory_flags = r.memory_flags;
            image.where = where;
            Bytes data;
            if (cursor) {
                data.Word(f1);
                data.Word(f2);
            }
            data.Raw(reinterpret_cast<const std::uint8_t*>(file.data()) + offset, size);
            image.data = std::move(data.Data());
            if (cursor) {
                group.Word(w ? w : 256);
                group.Word(static_cast<std::uint32_t>(h ? h : 256) * 2);
                group.Word(planes);
                group.Word(bits);
                group.Dword(size + 4);
            } else {
                group.Byte(w);
                group.Byte(h);
                group.Byte(colors);
                group.Byte(0);
                group.Word(planes);
                group.Word(bits);
                group.Dword(size);
            }
            group.Word(id);
            Add(std::move(image));
        }
        r.type = ResName{true, cursor ? fmt::kGroupCursor : fmt::kGroupIcon, {}};
        r.data = std::move(group.Data());
        Add(std::move(r));
    }

    // ---- RCDATA and user-defined types
    void UserData(Resource& r) {
        CommonOptions(r);
        if (Peek().kind == TokKind::String) {
            std::string file = NamedFile();
            r.data.assign(file.begin(), file.end());
        } else {
            ExpectBegin();
            r.data = DataItems("data");
            ExpectEnd();
        }
        Add(std::move(r));
    }
    std::vector<std::uint8_t> DataItems(const char* what) {
        Bytes b;
        while (!IsEnd()) {
            if (Peek().kind == TokKind::End) Fail(std::string(what) + " without END");
            if (Peek().kind == TokKind::String) {
                bool wide = Peek().wide;
                Location where = Peek().where;
                std::string text = Next().text;
                if (wide) {
                    for (char16_t c : Utf8ToUtf16Checked(text, where)) b.Word(c);
                } else {
                    std::string narrow = Narrow(text, where);
                    b.Raw(reinterpret_cast<const std::uint8_t*>(narrow.data()), narrow.size());
                }
            } else {
                ExprValue v = Number("a number or string");
                if (v.is_long) {
                    b.Dword(v.value);
                } else {
                    b.Word(v.value & 0xFFFF);
                }
            }
            Comma();
        }
        return std::move(b.Data());
    }
    // A narrow string in the script's code page (#pragma code_page; UTF-8 by default).
    std::string Narrow(const std::string& utf8, const Location& where) {
        Utf8ToUtf16Checked(utf8, where);
        unsigned cp = pp_.CodePage();
        if (cp == 65001) return utf8;
        iconv_t cd = iconv_open(cp == 932 ? "CP932" : "CP1252", "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw RcError(where, "no converter for code page " + std::to_string(cp));
        std::string out(utf8.size() * 2 + 4, '\0');
        char* in = const_cast<char*>(utf8.data());
        std::size_t in_left = utf8.size(), out_left = out.size();
        char* o = out.data();
        std::size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
        iconv_close(cd);
        if (rc == static_cast<std::size_t>(-1))
            throw RcError(where, "string cannot be written in code page " + std::to_string(cp));
        out.resize(out.size() - out_left);
        return out;
    }

    // ---- VERSIONINFO
    void VersionInfo(Resource& r) {
        r.type = ResName{true, fmt::kVersion, {}};
        std::uint32_t fixed[13] = {0xFEEF04BDu, 0x00010000u};
        // 2,3 file version; 4,5 product version; 6 mask; 7 flags; 8 os; 9 type; 10 subtype; 11,12
        // date
        for (;;) {
            const Token& t = Peek();
            auto version = [&](int at) {
                Next();
                std::uint32_t parts[4] = {};
                parts[0] = Word("version number");
                for (int i = 1; i < 4 && Comma(); ++i) parts[i] = Word("version number");
                fixed[at] = (parts[0] << 16) | parts[1];
                fixed[at + 1] = (parts[2] << 16) | parts[3];
            };
            auto single = [&](int at) {
                Next();
                fixed[at] = Number("value").value;
            };
            if (Is(t, "FILEVERSION"))
                version(2);
            else if (Is(t, "PRODUCTVERSION"))
                version(4);
            else if (Is(t, "FILEFLAGSMASK"))
                single(6);
            else if (Is(t, "FILEFLAGS"))
                single(7);
            else if (Is(t, "FILEOS"))
                single(8);
            else if (Is(t, "FILETYPE"))
                single(9);
            else if (Is(t, "FILESUBTYPE"))
                single(10);
            else if (t.kind == TokKind::Ident && !IsBegin() &&
                     (Is(t, "LANGUAGE") || Is(t, "VERSION") || Is(t, "CHARACTERISTICS") ||
                      Is(t, "MOVEABLE") || Is(t, "FIXED") || Is(t, "PURE") || Is(t, "IMPURE") ||
                      Is(t, "PRELOAD") || Is(t, "LOADONCALL") || Is(t, "DISCARDABLE")))
                CommonOptions(r);
            else
                break;
        }
        VersionNode root;
        root.key = u"VS_VERSION_INFO";
        root.text = false;
        root.value_length = 52;
        Bytes fixed_bytes;
        for (std::uint32_t v : fixed) fixed_bytes.Dword(v);
        root.value = std::move(fixed_bytes.Data());
        ExpectBegin();
        root.children = VersionBlockBody();
        Bytes b;
        WriteVersionNode(b, root);
        r.data = std::move(b.Data());
        Add(std::move(r));
    }
    std::vector<VersionNode> VersionBlockBody() {
        std::vector<VersionNode> nodes;
        while (!IsEnd()) {
            const Token& t = Peek();
            if (t.kind == TokKind::End) Fail("BLOCK without END");
            VersionNode n;
            if (Is(t, "BLOCK")) {
                Next();
                n.key = String("block name");
                n.text = true;
                ExpectBegin();
                n.children = VersionBlockBody();
            } else if (Is(t, "VALUE")) {
                Next();
                n.key = String("value name");
                Comma();
                if (Peek().kind == TokKind::String) {
                    std::u16string text = String("value");
                    n.text = true;
                    Bytes v;
                    v.Text(text);
                    n.value = std::move(v.Data());
                    n.value_length = static_cast<std::uint16_t>(text.size() + 1);
                } else {
                    n.text = false;
                    Bytes v;
                    do {
                        ExprValue x = Number("value");
                        if (x.is_long) {
                            v.Dword(x.value);
                        } else {
                            v.Word(x.value & 0xFFFF);
                        }
                    } while (Comma());
                    n.value = std::move(v.Data());
                    n.value_length = static_cast<std::uint16_t>(n.value.size());
                }
            } else {
                Fail("expected BLOCK or VALUE, found " + Describe(t));
            }
            nodes.push_back(std::move(n));
        }
        ExpectEnd();
        return nodes;
    }
    void WriteVersionNode(Bytes& b, const VersionNode& n) {
        b.Align(4);
        std::size_t start = b.Size();
        b.Word(0);
        b.Word(n.value_length);
        b.Word(n.text ? 1 : 0);
        b.Text(n.key);
        b.Align(4);
        b.Raw(n.value);
        for (const auto& c : n.children) WriteVersionNode(b, c);
        std::size_t length = b.Size() - start;
        if (length > 0xFFFF) throw RcError(Peek().where, "version information too large");
        b.PatchWord(start, static_cast<std::uint32_t>(length));
    }

    Preprocessor& pp_;
    const std::vector<Token>& t_;
    std::size_t pos_ = 0;
    std::filesystem::path script_dir_;
    std::uint16_t language_ = 0;  // LANG_NEUTRAL until a LANGUAGE statement
    std::vector<Resource> out_;
    struct StringBlock {
        std::array<std::optional<std::u16string>, 16> slots;
        Location where;
    };
    std::map<std::pair<std::uint16_t, std::uint16_t>, StringBlock> strings_;
    std::uint16_t next_icon_id_ = 1, next_cursor_id_ = 1;
};

}  // namespace

std::u16string Utf8ToUtf16Checked(const std::string& text, const Location& where) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            throw RcError(where, "text is not valid UTF-8");
        }
        if (i + n > text.size()) throw RcError(where, "text is not valid UTF-8");
        for (std::size_t k = 1; k < n; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) throw RcError(where, "text is not valid UTF-8");
            cp = (cp << 6) | (d & 0x3F);
        }
        static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw RcError(where, "text is not valid UTF-8");
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

std::vector<Resource> CompileScript(Preprocessor& pp, const std::vector<Token>& tokens,
                                    const std::filesystem::path& script) {
    return Compiler(pp, tokens, script).Run();
}

std::vector<std::uint8_t> BuildContainer(const std::vector<Resource>& resources) {
    Bytes names;
    std::map<std::u16string, std::uint32_t> name_at;
    auto ref = [&](const ResName& n) -> std::uint32_t {
        if (n.is_id) return n.id;
        auto it = name_at.find(n.name);
        if (it != name_at.end()) return fmt::kNamedBit | it->second;
        auto at = static_cast<std::uint32_t>(names.Size());
        names.Word(static_cast<std::uint32_t>(n.name.size()));
        for (char16_t c : n.name) names.Word(c);
        name_at[n.name] = at;
        return fmt::kNamedBit | at;
    };
    std::vector<std::array<std::uint32_t, 2>> refs;
    for (const auto& r : resources) refs.push_back({ref(r.type), ref(r.name)});

    const std::size_t entries_offset = fmt::kHeaderSize;
    const std::size_t names_offset = entries_offset + resources.size() * fmt::kEntrySize;
    std::size_t data_offset = names_offset + names.Size();
    Bytes out;
    out.Raw(reinterpret_cast<const std::uint8_t*>(fmt::kMagic), sizeof fmt::kMagic);
    out.Dword(0);  // total size, patched below
    out.Dword(static_cast<std::uint32_t>(resources.size()));
    out.Dword(static_cast<std::uint32_t>(entries_offset));
    out.Dword(static_cast<std::uint32_t>(names_offset));
    out.Dword(static_cast<std::uint32_t>(names.Size()));
    out.Dword(0);
    std::vector<std::size_t> offsets;
    for (const auto& r : resources) {
        data_offset = (data_offset + fmt::kDataAlign - 1) / fmt::kDataAlign * fmt::kDataAlign;
        offsets.push_back(data_offset);
        data_offset += r.data.size();
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        out.Dword(refs[i][0]);
        out.Dword(refs[i][1]);
        out.Word(resources[i].language);
        out.Word(resources[i].memory_flags);
        out.Dword(static_cast<std::uint32_t>(offsets[i]));
        out.Dword(static_cast<std::uint32_t>(resources[i].data.size()));
        out.Dword(0);
    }
    out.Raw(names.Data());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        out.Align(fmt::kDataAlign);
        out.Raw(resources[i].data);
    }
    out.Align(fmt::kContainerAlign);
    auto& bytes = out.Data();
    auto total = static_cast<std::uint32_t>(bytes.size());
    for (int k = 0; k < 4; ++k) bytes[8 + k] = static_cast<std::uint8_t>(total >> (8 * k));
    return std::move(bytes);
}

std::string GenerateSource(const std::vector<std::uint8_t>& container,
                           const std::string& script_name) {
    std::ostringstream s;
    s << "// Generated by winsim-rc from " << script_name << "; do not edit.\n"
      << "// The module's resources, read by the run-time from the \"" << fmt::kSectionName
      << "\" section of the module's file.\n"
      << "namespace {\n"
      << "alignas(" << fmt::kContainerAlign << ") __attribute__((section(\"" << fmt::kSectionName
      << "\"), used)) const unsigned char kResources[" << container.size() << "] = {";
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < container.size(); ++i) {
        if (i % 16 == 0) s << "\n   ";
        s << " 0x" << kHex[container[i] >> 4] << kHex[container[i] & 15] << ",";
    }
    s << "\n};\n}  // namespace\n";
    return s.str();
}

}  // namespace winsim::rc
