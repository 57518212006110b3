/*
 * Turns a resource script and everything it includes into one flat list of tokens with macros
 * already replaced. Run seeds the macro table, then ProcessFile takes each file through comment
 * stripping and line joining, and sends a line either to Directive or through Tokenize and Expand
 * into out_. Directive calls ProcessFile again for an include, so nested files share the macro
 * table, the stack of open conditionals, the once list and the output. Order matters throughout: a
 * macro affects just the lines read after its definition. Errors leave as RcError exceptions
 * carrying the place in the source.
 */
#include "lexer.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "expr.h"

namespace winsim::rc {
namespace {

// The cast to unsigned char is needed because the ctype functions are undefined for negative
// values, which bytes of UTF-8 text have where char is signed.
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Writes one code point as one, two or three bytes. The callers pass at most four hexadecimal
// digits, so 0xFFFF is the largest value and three bytes are enough. For example 0xE9 gives C3 A9,
// and 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Replaces comments by spaces, keeping line breaks so that lines keep their numbers.
std::string StripComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out += c;
            // Copies a backslash together with the character after it, so \" does not end the
            // string. A line break is left for the next round, where it ends the string.
            if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
                out += text[++i];
            } else if (c == '"' || c == '\n') {
                // A line break also ends a string, so a missing quote affects one line here and is
                // then reported by Tokenize.
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            out += c;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            // The loop above stops on the line break, which is written here because the for loop
            // then steps past it.
            if (i < text.size()) out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i += 2;
            while (i < text.size() &&
                   !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
                if (text[i] == '\n') out += '\n';
                ++i;
            }
            // i stands on the '*' of the closing pair; this step and the one of the for loop move
            // past both characters. If the comment never closes, i is already at the end and the
            // outer loop stops.
            ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Decides by extension, ignoring case, whether ProcessFile drops the ordinary lines of a file and
// obeys just its directives. RESOURCE.H counts as a header, a .rc or .rc2 file does not.
bool IsHeaderFile(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (const char* h : {".h", ".hh", ".hpp", ".hxx", ".c", ".cpp"})
        if (strcasecmp(ext.c_str(), h) == 0) return true;
    return false;
}

// Headers of the Windows SDK that scripts include for the constants; winsim-rc has read
// winsim's own headers before the script, so these are skipped when the include path has no
// such file.
bool IsSystemHeader(const std::string& name) {
    // Directive asks this after the search has failed, so a file of the same name on the include
    // path takes precedence. Just the last path component is compared, ignoring case.
    static const char* const kNames[] = {"windows.h", "winres.h",   "afxres.h", "winresrc.h",
                                         "winuser.h", "commctrl.h", "winver.h", "dlgs.h",
                                         "winnt.h",   "richedit.h", "prsht.h",  "winbase.h",
                                         "wingdi.h",  "winnls.h",   "afxres.rc"};
    std::string base = std::filesystem::path(name).filename().string();
    for (const char* n : kNames)
        if (strcasecmp(base.c_str(), n) == 0) return true;
    return false;
}

// What a resource compiler for Win32 defines before it reads anything.
const std::pair<const char*, const char*> kCompilerDefines[] = {
    {"RC_INVOKED", "1"}, {"WINSIM_RC", "1"}, {"_WIN32", "1"}, {"WIN32", "1"}};

// The operators an rc expression may hold, as the body of a constant.
bool IsOperator(const std::string& p) {
    // Braces, commas, a single '=' and '#' are absent, so IsConstant rejects a macro whose body
    // holds one of them, such as an initializer list or an assignment.
    static const char* const kOperators[] = {"|",  "&",  "^",  "+",  "-",  "*", "/", "%",
                                             "<<", ">>", "~",  "!",  "(",  ")", "<", ">",
                                             "<=", ">=", "==", "!=", "&&", "||"};
    for (const char* o : kOperators)
        if (p == o) return true;
    return false;
}

// Returns the first match, so the order of dirs is the order of precedence, and an empty path when
// no folder has the file.
std::filesystem::path FindIn(const std::string& name,
                             const std::vector<std::filesystem::path>& dirs) {
    // Scripts written on Windows separate folders with backslashes.
    std::string fixed = name;
    std::replace(fixed.begin(), fixed.end(), '\\', '/');
    for (const auto& d : dirs) {
        std::filesystem::path candidate = d / fixed;
        // With an error_code the test does not throw; a candidate that cannot be examined counts
        // as not found and the search goes on.
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal();
    }
    return {};
}

std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    // A blank string has no first character to keep; without this return, substr would be called
    // with npos and throw.
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

}  // namespace

// Works on one logical line and appends no End token; Run and EvalCondition add their own. Each
// token gets the same location, that of the line. A character that fits no token raises RcError,
// which Define relies on to recognise header macros it cannot use.
std::vector<Token> Tokenize(const std::string& line, const Location& where) {
    std::vector<Token> toks;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        Token t;
        t.where = where;
        // Must be tested before identifiers, or the L of L"text" would become a name of its own
        // followed by a narrow string.
        bool wide_string = (c == 'L' || c == 'l') && i + 1 < line.size() && line[i + 1] == '"';
        if (c == '"' || wide_string) {
            t.kind = TokKind::String;
            t.wide = wide_string;
            i += wide_string ? 2 : 1;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i];
                if (d == '"') {
                    // A doubled quote stands for one quote inside the string: "a""b" gives a"b.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        t.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (d == '\\' && i + 1 < line.size()) {
                    char e = line[i + 1];
                    i += 2;
                    switch (e) {
                        case 'n':
                            t.text += '\n';
                            break;
                        case 't':
                            t.text += '\t';
                            break;
                        case 'r':
                            t.text += '\r';
                            break;
                        case 'a':
                            t.text += '\a';
                            break;
                        case 'b':
                            t.text += '\b';
                            break;
                        case 'f':
                            t.text += '\f';
                            break;
                        case 'v':
                            t.text += '\v';
                            break;
                        case '\\':
                            t.text += '\\';
                            break;
                        case '"':
                            t.text += '"';
                            break;
                        case '\'':
                            t.text += '\'';
                            break;
                        case '?':
                            t.text += '?';
                            break;
                        case 'x':
                        case 'X': {
                            // Takes at most four digits, so \x41 gives A, while a fifth
                            // hexadecimal digit is ordinary text. The number is a code point, not
                            // a byte: \xE9 adds the two bytes C3 A9.
                            std::uint32_t v = 0;
                            int n = 0;
                            while (n < 4 && i < line.size() &&
                                   std::isxdigit(static_cast<unsigned char>(line[i]))) {
                                v = v * 16 + static_cast<std::uint32_t>(
                                                 std::isdigit(static_cast<unsigned char>(line[i]))
                                                     ? line[i] - '0'
                                                     : (std::tolower(line[i]) - 'a' + 10));
                                ++i;
                                ++n;
                            }
                            if (n == 0)
                                throw RcError(where, "\\x without hexadecimal digits in a string");
                            AppendUtf8(t.text, v);
                            break;
                        }
                        default:
                            // Octal escapes take up to three digits, counting the one already
                            // read: \101 is 1*64 + 0*8 + 1 = 65, the letter A.
                            if (e >= '0' && e <= '7') {
                                std::uint32_t v = static_cast<std::uint32_t>(e - '0');
                                int n = 1;
                                while (n < 3 && i < line.size() && line[i] >= '0' &&
                                       line[i] <= '7') {
                                    v = v * 8 + static_cast<std::uint32_t>(line[i] - '0');
                                    ++i;
                                    ++n;
                                }
                                AppendUtf8(t.text, v);
                            } else {
                                // An unknown escape keeps its backslash, so "\d" stays two
                                // characters.
                                t.text += '\\';
                                t.text += e;
                            }
                    }
                    continue;
                }
                t.text += d;
                ++i;
            }
            // A string has to end on its own logical line, since the tokenizer never sees the next
            // one.
            if (!closed) throw RcError(where, "unterminated string");
        } else if (IsIdentStart(c)) {
            t.kind = TokKind::Ident;
            while (i < line.size() && IsIdentChar(line[i])) t.text += line[i++];
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            t.kind = TokKind::Number;
            std::uint64_t v = 0;
            // Only 0x or 0X changes the base. Other digits are read as decimal, so 010 gives 10.
            bool hex =
                c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X');
            if (hex) {
                i += 2;
                if (i >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i])))
                    throw RcError(where, "bad hexadecimal number");
                while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
                    char d = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i++])));
                    v = v * 16 +
                        static_cast<std::uint64_t>(
                            std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : d - 'a' + 10);
                    // Checked after each digit, so v is at most 0xFFFFFFFF before the next step
                    // and the 64-bit arithmetic cannot wrap, however long the number is.
                    // 0xFFFFFFFF itself is accepted.
                    if (v > 0xFFFFFFFFull) throw RcError(where, "number too large");
                }
            } else {
                while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
                    v = v * 10 + static_cast<std::uint64_t>(line[i++] - '0');
                    if (v > 0xFFFFFFFFull) throw RcError(where, "number too large");
                }
            }
            // Suffixes may come in any order and number, as in 10UL. An L is remembered in
            // is_long; a U has no effect on the token.
            while (i < line.size() &&
                   (line[i] == 'L' || line[i] == 'l' || line[i] == 'U' || line[i] == 'u')) {
                if (line[i] == 'L' || line[i] == 'l') t.is_long = true;
                ++i;
            }
            // Rejects a number that runs into a name, such as 12ab, which would otherwise split
            // silently into two tokens.
            if (i < line.size() && IsIdentChar(line[i]))
                throw RcError(where, "bad number '" + line.substr(0, i + 1) + "'");
            t.value = static_cast<std::uint32_t>(v);
        } else {
            t.kind = TokKind::Punct;
            // Pairs are tried before single characters, so << is one token and not two. At the
            // last character of the line compare sees just one character and no pair matches.
            static const char* const kTwo[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
            for (const char* two : kTwo) {
                if (line.compare(i, 2, two) == 0) {
                    t.text = two;
                    break;
                }
            }
            if (t.text.empty()) {
                // A dot and a single quote are not in this list, so a float such as 1.5 or a
                // character constant in code ends in this error.
                if (std::string_view(",|+-*/()~!&^{}<>=%#").find(c) == std::string_view::npos)
                    throw RcError(where, std::string("unexpected character '") + c + "'");
                t.text = std::string(1, c);
            }
            i += t.text.size();
        }
        toks.push_back(std::move(t));
    }
    return toks;
}

Preprocessor::Preprocessor(PreprocessorOptions options) : options_(std::move(options)) {}

// The top entry is enough, because each entry is made active only if its parent was active when it
// was pushed.
bool Preprocessor::Active() const {
    return conds_.empty() || conds_.back().active;
}

std::filesystem::path Preprocessor::Resolve(const std::string& name,
                                            const std::filesystem::path& beside) const {
    std::filesystem::path p(name);
    // An absolute name is taken as it is or not at all; the include folders are not searched for
    // it.
    if (p.is_absolute()) return std::filesystem::exists(p) ? p : std::filesystem::path{};
    std::vector<std::filesystem::path> dirs;
    // An empty `beside` means that the including file's folder is not searched; Directive passes
    // that for names in angle brackets.
    if (!beside.empty()) dirs.push_back(beside);
    dirs.insert(dirs.end(), options_.include_dirs.begin(), options_.include_dirs.end());
    return FindIn(name, dirs);
}

// The order of the steps sets which definition wins, since Define replaces an earlier one:
// compiler names, then headers, then the command line, then the script. Command-line names come
// after ReadHeaders, so KeepConstants cannot drop them, not even one with an empty value. Of the
// members, just out_ is reset here.
std::vector<Token> Preprocessor::Run(const std::filesystem::path& script) {
    out_.clear();
    auto builtin = std::make_shared<const std::string>("<built-in>");
    for (const auto& [name, value] : kCompilerDefines)
        Define(std::string(name) + " " + value, Location{builtin, 0});
    if (!options_.headers_dir.empty()) ReadHeaders(options_.headers_dir);
    auto cmdline = std::make_shared<const std::string>("<command line>");
    for (const auto& [name, value] : options_.defines)
        Define(name + " " + value, Location{cmdline, 0});
    ProcessFile(script, Location{cmdline, 0}, 0);
    Token end;
    end.kind = TokKind::End;
    end.where = Location{std::make_shared<const std::string>(script.string()), 0};
    if (!out_.empty()) end.where = out_.back().where;
    out_.push_back(end);
    return std::move(out_);
}

void Preprocessor::ReadHeaders(const std::filesystem::path& dir) {
    Location where{std::make_shared<const std::string>(dir.string()), 0};
    std::vector<std::filesystem::path> headers;
    std::error_code ec;
    // Looks at the folder itself and not at its subfolders. A failure to open it or to step on
    // sets ec, which ends the loop and is reported below.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".h") headers.push_back(it->path());
    if (ec || headers.empty()) throw RcError(where, "cannot read the headers in this folder");
    std::sort(headers.begin(), headers.end());  // the same order on every machine
    for (const auto& h : headers) ProcessFile(h, where, 0, true);
    // Runs after all headers are read, because a macro may be built from one that a later header
    // defines.
    KeepConstants();
}

// Drops the macros that a script cannot use as a value: types, calling conventions, casts,
// function-like macros. What stays is what rc would know from windows.h.
void Preprocessor::KeepConstants() {
    // Shared by all calls, so each macro is judged once however many others use it. Erasing during
    // the walk does no harm: an erased macro was judged not constant, and a missing name gives the
    // same answer.
    std::map<std::string, bool> known;
    std::set<std::string> visiting;
    for (auto it = macros_.begin(); it != macros_.end();) {
        if (IsConstant(it->first, known, visiting))
            ++it;
        else
            it = macros_.erase(it);
    }
}

// A macro is constant if its body holds just numbers, strings, operators and names of other
// constant macros. With A as (B|4) and B as 2, A is constant; if B were a type name that is no
// macro, A would not be.
bool Preprocessor::IsConstant(const std::string& name, std::map<std::string, bool>& known,
                              std::set<std::string>& visiting) const {
    if (auto k = known.find(name); k != known.end()) return k->second;
    auto it = macros_.find(name);
    if (it == macros_.end()) return false;
    const Macro& m = it->second;
    // An empty body gives no value, so include guards and empty annotation macros are dropped as
    // well.
    if (m.function_like || m.opaque || m.body.empty()) return known[name] = false;
    // The name is still being judged further up the call chain. This answer is not stored here;
    // the callers store false for themselves as they return, so with A as B and B as A both end up
    // dropped.
    if (!visiting.insert(name).second) return false;  // defined in terms of itself
    bool constant = true;
    for (const Token& t : m.body) {
        if (t.kind == TokKind::Number || t.kind == TokKind::String) continue;
        if (t.kind == TokKind::Punct && IsOperator(t.text)) continue;
        if (t.kind == TokKind::Ident && IsConstant(t.text, known, visiting)) continue;
        constant = false;
        break;
    }
    visiting.erase(name);
    return known[name] = constant;
}

void Preprocessor::ProcessFile(const std::filesystem::path& path, const Location& from, int depth,
                               bool system) {
    if (depth > 32) throw RcError(from, "#include nested too deeply");
    const std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
    if (once_.count(absolute)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RcError(from, "cannot open '" + path.string() + "'");
    files_read_.insert(absolute);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
        throw RcError(Location{std::make_shared<const std::string>(path.string()), 1},
                      "UTF-16 scripts are not supported; save the script as UTF-8");
    // Removed before lines are split, so that a backslash before a CR LF ending is still the last
    // character and continues the line.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    text = StripComments(text);

    auto file = std::make_shared<const std::string>(path.string());
    const bool header = IsHeaderFile(path);
    // Included files push onto the same stack, so the depth on entry shows which conditionals this
    // file opened. One that is still open at its end is an error here and does not leak into the
    // including file.
    const std::size_t conds_at_start = conds_.size();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        Location where{file, number};
        // A backslash at the end of a line continues it.
        while (!line.empty() && line.back() == '\\') {
            line.pop_back();
            std::string next;
            if (!std::getline(lines, next)) break;
            ++number;
            line += next;
        }
        std::string t = Trim(line);
        if (!t.empty() && t[0] == '#') {
            // Directives are passed on even in a skipped branch, since nested #if and #endif lines
            // must still be counted there.
            Directive(t.substr(1), where, path, depth, system);
            continue;
        }
        // Skipped text is dropped before Tokenize sees it, so it may hold characters that a script
        // could not.
        if (header || !Active() || t.empty()) continue;
        std::set<std::string> active;
        Expand(Tokenize(line, where), out_, active, where);
    }
    if (conds_.size() > conds_at_start) throw RcError(conds_.back().where, "#if without #endif");
}

// `rest` starts with the name. Redefining a macro replaces the earlier one without an error.
void Preprocessor::Define(const std::string& rest, const Location& where, bool system) {
    std::size_t i = 0;
    while (i < rest.size() && IsIdentChar(rest[i])) ++i;
    if (i == 0 || !IsIdentStart(rest[0])) throw RcError(where, "#define needs a name");
    std::string name = rest.substr(0, i);
    Macro m;
    // The parenthesis must touch the name: F(x) is function-like, while F (x) is a plain macro
    // with the body (x).
    if (i < rest.size() && rest[i] == '(') {
        m.function_like = true;  // accepted for headers shared with C code; using one is an error
    } else if (system) {
        // winsim's headers are C++: a body rc cannot read (a character, a float) is no
        // constant of a script, and no reason to fail.
        try {
            m.body = Tokenize(rest.substr(i), where);
        } catch (const RcError&) {
            // The body stays empty and the name stays known, so #ifdef in the headers still finds
            // it until KeepConstants drops it.
            m.opaque = true;
        }
    } else {
        m.body = Tokenize(rest.substr(i), where);
    }
    macros_[name] = std::move(m);
}

void Preprocessor::Directive(const std::string& body, const Location& where,
                             const std::filesystem::path& path, int depth, bool system) {
    std::string text = Trim(body);
    std::size_t i = 0;
    while (i < text.size() && IsIdentChar(text[i])) ++i;
    std::string name = text.substr(0, i);
    std::string rest = Trim(text.substr(i));

    if (name == "if" || name == "ifdef" || name == "ifndef") {
        // In a skipped region the condition is not evaluated, so it cannot raise an error, but an
        // entry is still pushed to pair with its #endif.
        bool parent = Active();
        bool value = false;
        if (parent) {
            if (name == "if") {
                value = EvalCondition(rest, where);
            } else {
                std::string macro = Trim(rest);
                if (macro.empty()) throw RcError(where, "#" + name + " needs a name");
                value = macros_.count(macro) != 0;
                if (name == "ifndef") value = !value;
            }
        }
        conds_.push_back(Cond{parent && value, parent && value, parent, false, where});
        return;
    }
    if (name == "elif") {
        if (conds_.empty()) throw RcError(where, "#elif without #if");
        Cond& c = conds_.back();
        if (c.seen_else) throw RcError(where, "#elif after #else");
        // The condition is evaluated only if no earlier branch was taken. For #if 0, #elif 1,
        // #else the active flag goes false, true, false, and taken goes false, true, true.
        bool value = c.parent_active && !c.taken && EvalCondition(rest, where);
        c.active = value;
        c.taken = c.taken || value;
        return;
    }
    if (name == "else") {
        if (conds_.empty()) throw RcError(where, "#else without #if");
        Cond& c = conds_.back();
        if (c.seen_else) throw RcError(where, "second #else");
        c.seen_else = true;
        // Must be worked out before taken is set on the next line, or the #else branch would never
        // be read.
        c.active = c.parent_active && !c.taken;
        c.taken = true;
        return;
    }
    if (name == "endif") {
        if (conds_.empty()) throw RcError(where, "#endif without #if");
        conds_.pop_back();
        return;
    }
    // Stands after the conditionals, which have to work in skipped text, and before the directives
    // with effects, so a skipped #include or #error does nothing.
    if (!Active()) return;
    if (name.empty()) return;  // a lone '#'
    if (name == "define") {
        Define(rest, where, system);
    } else if (name == "undef") {
        macros_.erase(Trim(rest));
    } else if (name == "include") {
        if (rest.size() < 2 || !((rest.front() == '"' && rest.find('"', 1) != std::string::npos) ||
                                 (rest.front() == '<' && rest.find('>') != std::string::npos)))
            throw RcError(where, "#include needs \"file\" or <file>");
        bool angle = rest.front() == '<';
        // The search for the closing mark starts at 1 to pass the opening one. For "a.h" the mark
        // is at 4, so 3 characters from position 1 are taken.
        std::string file = rest.substr(1, rest.find(angle ? '>' : '"', 1) - 1);
        // A script named without a folder has an empty parent path, which Resolve would read as
        // "do not look beside"; "." keeps the current folder in the search.
        std::filesystem::path beside =
            path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
        if (system) {
            // winsim's headers include one another from the headers folder, and the C and
            // C++ libraries' headers, which hold nothing for a script.
            std::vector<std::filesystem::path> dirs{options_.headers_dir};
            if (!angle) dirs.insert(dirs.begin(), beside);
            std::filesystem::path found = FindIn(file, dirs);
            // A header that is not found is passed over without an error, unlike in a script.
            if (!found.empty()) ProcessFile(found, where, depth + 1, true);
            return;
        }
        std::filesystem::path found = Resolve(file, angle ? std::filesystem::path{} : beside);
        if (found.empty()) {
            if (IsSystemHeader(file)) return;
            throw RcError(where, "cannot open include file '" + file + "'");
        }
        // `system` falls back to false, so a header included by the script must have macro bodies
        // that Tokenize can read.
        ProcessFile(found, where, depth + 1);
    } else if (name == "pragma") {
        std::vector<Token> toks;
        try {
            toks = Tokenize(rest, where);
        } catch (const RcError&) {
            if (system) return;  // a compiler's own pragma in a C++ header
            throw;
        }
        if (toks.size() == 1 && toks[0].text == "once") {
            once_.insert(std::filesystem::absolute(path).lexically_normal());
            return;
        }
        if (!toks.empty() && toks[0].text == "code_page") {
            // code_page(932) is four tokens with the number at index 2. DEFAULT in that place
            // selects 65001, and other forms are ignored.
            if (toks.size() < 4 || toks[2].kind != TokKind::Number) {
                if (toks.size() >= 3 && toks[2].kind == TokKind::Ident &&
                    strcasecmp(toks[2].text.c_str(), "DEFAULT") == 0)
                    code_page_ = 65001;
                return;
            }
            unsigned cp = toks[2].value;
            if (cp != 65001 && cp != 932 && cp != 1252)
                throw RcError(where, "unsupported code page " + std::to_string(cp));
            code_page_ = cp;
        }
    } else if (name == "error") {
        throw RcError(where, "#error " + rest);
    } else if (name == "line" || name == "warning") {
        // nothing to do
    } else {
        throw RcError(where, "unknown directive #" + name);
    }
}

// Appends the tokens of `in` to `out`, replacing macros recursively. `active` holds the names
// being replaced at the moment; such a name is copied as it is, so #define A A ends with a plain
// A. Replacement adds no parentheses: with N as 1+2, N*2 becomes 1 + 2 * 2.
void Preprocessor::Expand(const std::vector<Token>& in, std::vector<Token>& out,
                          std::set<std::string>& active, const Location& where) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Token& t = in[i];
        if (t.kind == TokKind::Ident) {
            auto it = macros_.find(t.text);
            if (it != macros_.end() && !active.count(t.text)) {
                if (it->second.opaque) {
                    // left as a name: a header's macro rc cannot read
                } else if (it->second.function_like) {
                    // The name of a function-like macro is an error only when a parenthesis
                    // follows; alone it passes through as an ordinary name.
                    if (i + 1 < in.size() && in[i + 1].kind == TokKind::Punct &&
                        in[i + 1].text == "(")
                        throw RcError(where, "function-like macro '" + t.text +
                                                 "' is not supported in scripts");
                } else {
                    active.insert(t.text);
                    std::vector<Token> body = it->second.body;
                    // Body tokens carry the place of the #define; they are moved to the line that
                    // uses the macro, where a script error has to be reported.
                    for (auto& b : body) b.where = where;
                    Expand(body, out, active, where);
                    // Removed again so that a second use on the same line is replaced too.
                    active.erase(t.text);
                    continue;
                }
            }
        }
        Token copy = t;
        copy.where = where;
        out.push_back(std::move(copy));
    }
}

bool Preprocessor::EvalCondition(const std::string& text, const Location& where) {
    std::vector<Token> raw = Tokenize(text, where);
    std::vector<Token> resolved;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // `defined` is settled before Expand runs. Otherwise, with A defined as 5, defined(A)
        // would turn into defined(5) and the name would be lost.
        if (raw[i].kind == TokKind::Ident && raw[i].text == "defined") {
            std::size_t j = i + 1;
            bool paren = j < raw.size() && raw[j].kind == TokKind::Punct && raw[j].text == "(";
            if (paren) ++j;
            if (j >= raw.size() || raw[j].kind != TokKind::Ident)
                throw RcError(where, "defined needs a name");
            Token n;
            n.kind = TokKind::Number;
            n.value = macros_.count(raw[j].text) ? 1 : 0;
            n.where = where;
            resolved.push_back(n);
            if (paren) {
                ++j;
                if (j >= raw.size() || raw[j].text != ")")
                    throw RcError(where, "expected ')' after defined(");
            }
            // j is on the name or on the closing parenthesis, and the step of the for loop moves
            // past it.
            i = j;
            continue;
        }
        resolved.push_back(raw[i]);
    }
    std::vector<Token> expanded;
    std::set<std::string> active;
    Expand(resolved, expanded, active, where);
    // Reached by a bare #if and also by a condition made of macros with empty bodies.
    if (expanded.empty()) throw RcError(where, "#if without a condition");
    // The End token gives the check after parsing a token to look at when the expression uses up
    // all the others.
    Token end;
    end.kind = TokKind::End;
    end.where = where;
    expanded.push_back(end);
    std::size_t pos = 0;
    ExprValue v = ParseExpression(expanded, pos, UnknownIdent::Zero);
    // The parser stops at the first token it cannot use, so anything left before End is an error
    // and not ignored.
    if (expanded[pos].kind != TokKind::End)
        throw RcError(where, "unexpected '" + expanded[pos].text + "' in #if");
    return v.value != 0;
}

}  // namespace winsim::rc
