// Tokens and the preprocessor of winsim-rc: #include, #define (object-like), #undef,
// #if/#ifdef/#ifndef/#elif/#else/#endif, #pragma code_page and once, #error. Header files (.h, .hpp,
// .c) contribute only their directives, as Windows' rc reads them, so a resource.h shared
// with C code can be included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace winsim::rc {

struct Location {
    std::shared_ptr<const std::string> file;
    int line = 0;
    std::string Describe() const {
        return (file ? *file : std::string("<input>")) + ":" + std::to_string(line);
    }
};

// A compile error at a place in the sources; winsim-rc prints "file:line: error: message".
struct RcError : std::runtime_error {
    RcError(const Location& where, const std::string& message)
        : std::runtime_error(where.Describe() + ": error: " + message), where(where) {}
    Location where;
};

enum class TokKind { Ident, Number, String, Punct, End };

struct Token {
    TokKind kind = TokKind::End;
    std::string text;         // identifier, punctuation, or a string's bytes (UTF-8)
    std::uint32_t value = 0;  // numbers
    bool is_long = false;     // number with an L suffix
    bool wide = false;        // L"..." string
    Location where;
};

struct PreprocessorOptions {
    std::vector<std::filesystem::path> include_dirs;
    std::vector<std::pair<std::string, std::string>> defines;  // -D name=value
    // winsim's Windows headers (windows.h, commctrl.h, ... and what they include). Every
    // header directly in this folder is read before the script, and the constants it defines
    // (macros whose value is a number, a string or an expression of such) are known to the
    // script. Empty: no header constants.
    std::filesystem::path headers_dir;
};

class Preprocessor {
  public:
    explicit Preprocessor(PreprocessorOptions options);
    // Reads the script (and what it includes) into one token stream ending in an End token.
    std::vector<Token> Run(const std::filesystem::path& script);
    // Every file that was read, for the build's dependency file.
    const std::set<std::filesystem::path>& FilesRead() const { return files_read_; }
    // The code page given by #pragma code_page (65001 when none): the narrow strings of RCDATA
    // and user-defined resources are written in it.
    unsigned CodePage() const { return code_page_; }
    // Finds a file named by the script: beside the including file, then in the include dirs.
    std::filesystem::path Resolve(const std::string& name,
                                  const std::filesystem::path& beside) const;
    void NoteFile(const std::filesystem::path& p) { files_read_.insert(p); }

  private:
    struct Macro {
        std::vector<Token> body;
        bool function_like = false;
        bool opaque = false;  // a header's macro whose body is not in rc's syntax
    };
    // `system`: one of winsim's own headers (headers_dir), which may include the C library's
    // headers (skipped) and define macros no script can use (dropped by KeepConstants).
    void ProcessFile(const std::filesystem::path& path, const Location& from, int depth,
                     bool system = false);
    void Directive(const std::string& line, const Location& where,
                   const std::filesystem::path& path, int depth, bool system);
    void ReadHeaders(const std::filesystem::path& dir);
    void KeepConstants();
    bool IsConstant(const std::string& name, std::map<std::string, bool>& known,
                    std::set<std::string>& visiting) const;
    void Expand(const std::vector<Token>& in, std::vector<Token>& out,
                std::set<std::string>& active, const Location& where);
    bool EvalCondition(const std::string& text, const Location& where);
    void Define(const std::string& rest, const Location& where, bool system = false);
    bool Active() const;

    PreprocessorOptions options_;
    std::map<std::string, Macro> macros_;
    std::set<std::filesystem::path> files_read_;
    std::set<std::filesystem::path> once_;  // files that said #pragma once
    std::vector<Token> out_;
    struct Cond {
        bool active;  // this branch is being read
        bool taken;   // some branch of this #if has been taken
        bool parent_active;
        bool seen_else;
        Location where;
    };
    std::vector<Cond> conds_;
    unsigned code_page_ = 65001;
};

// Splits one line of text into tokens (no macro expansion).
std::vector<Token> Tokenize(const std::string& line, const Location& where);

}  // namespace winsim::rc
