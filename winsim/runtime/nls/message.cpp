// FormatMessageA: message texts from a string or from the system's table, with inserts.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printf_core.h"
#include "winsim/internal/text.h"

// The memory area's LocalAlloc, when this run-time has one; see AllocateLocal.
extern "C" HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) __attribute__((weak));

namespace {

struct SystemMessage {
    DWORD id;
    const char16_t* english;
    const char16_t* japanese;
};

// The texts of the error codes programs show; each ends with a line break, as on Windows.
constexpr SystemMessage kSystemMessages[] = {
    {0, u"The operation completed successfully.", u"この操作を正しく終了しました。"},
    {1, u"Incorrect function.", u"ファンクションが間違っています。"},
    {2, u"The system cannot find the file specified.", u"指定されたファイルが見つかりません。"},
    {3, u"The system cannot find the path specified.", u"指定されたパスが見つかりません。"},
    {5, u"Access is denied.", u"アクセスが拒否されました。"},
    {6, u"The handle is invalid.", u"ハンドルが無効です。"},
    {8, u"Not enough storage is available to process this command.",
     u"このコマンドを実行するのに十分な記憶域がありません。"},
    {14, u"Not enough storage is available to complete this operation.",
     u"この操作を完了するのに十分な記憶域がありません。"},
    {18, u"There are no more files.", u"これ以上ファイルがありません。"},
    {32, u"The process cannot access the file because it is being used by another process.",
     u"プロセスはファイルにアクセスできません。別のプロセスが使用中です。"},
    {50, u"The request is not supported.", u"要求はサポートされていません。"},
    {53, u"The network path was not found.", u"ネットワーク パスが見つかりません。"},
    {80, u"The file exists.", u"ファイルがあります。"},
    {87, u"The parameter is incorrect.", u"パラメータが間違っています。"},
    {112, u"There is not enough space on the disk.", u"ディスクに十分な空き領域がありません。"},
    {120, u"This function is not supported on this system.",
     u"この関数はこのシステムではサポートされていません。"},
    {122, u"The data area passed to a system call is too small.",
     u"システム コールに渡されるデータ領域が小さすぎます。"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.",
     u"ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。"},
    {126, u"The specified module could not be found.", u"指定されたモジュールが見つかりません。"},
    {127, u"The specified procedure could not be found.",
     u"指定されたプロシージャが見つかりません。"},
    {183, u"Cannot create a file when that file already exists.",
     u"既に存在するファイルを作成することはできません。"},
    {234, u"More data is available.", u"データがさらにあります。"},
    {259, u"No more data is available.", u"データはこれ以上ありません。"},
    {1008, u"An attempt was made to reference a token that does not exist.",
     u"存在しないトークンを参照しようとしました。"},
    {1060, u"The specified service does not exist as an installed service.",
     u"指定されたサービスはインストールされたサービスとして存在しません。"},
    {1062, u"The service has not been started.", u"サービスは開始されていません。"},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page.",
     u"ターゲットのマルチバイト コード ページにユニコード文字のマッピングが存在しません。"},
    {1168, u"Element not found.", u"要素が見つかりません。"},
    {1223, u"The operation was canceled by the user.", u"操作はユーザーによって取り消されました。"},
    {1460, u"This operation returned because the timeout period expired.",
     u"タイムアウト期間が経過したため、この操作は終了しました。"},
    {1722, u"The RPC server is unavailable.", u"RPC サーバーを利用できません。"},
    {1801, u"The printer name is invalid.", u"プリンタ名が無効です。"},
};

// The system text of an id in a language (0: the user's), or false.
bool SystemText(DWORD id, DWORD language, std::string* out) {
    WORD primary = PRIMARYLANGID(language ? language : GetUserDefaultLangID());
    if (primary != LANG_ENGLISH && primary != LANG_JAPANESE && primary != LANG_NEUTRAL)
        return false;
    if (primary == LANG_NEUTRAL) primary = PRIMARYLANGID(GetUserDefaultLangID());
    for (const auto& m : kSystemMessages) {
        if (m.id != id) continue;
        *out = winsim::Utf16ToAnsi(primary == LANG_JAPANESE ? m.japanese : m.english) + "\r\n";
        return true;
    }
    return false;
}

// The inserts' arguments: an array of pointer-sized values or the caller's va_list, read as
// far as an insert needs.
class InsertArgs {
  public:
    InsertArgs(va_list* list, bool array) : list_(list), array_(array) {}
    uint64_t Slot(std::size_t index) {
        if (array_) return reinterpret_cast<const DWORD_PTR*>(list_)[index];
        while (read_.size() <= index) read_.push_back(va_arg(*list_, uint64_t));
        return read_[index];
    }

  private:
    va_list* list_;
    bool array_;
    std::vector<uint64_t> read_;
};

class InsertReader final : public winsim::nls::ArgReader {
  public:
    InsertReader(InsertArgs& args, std::size_t first) : args_(args), next_(first) {}
    uint64_t Next() override { return args_.Slot(next_++); }

  private:
    InsertArgs& args_;
    std::size_t next_;
};

// Expands the escapes and inserts of a message. False when an insert has no arguments.
bool Expand(std::string_view text, DWORD flags, va_list* arguments, std::string* out) {
    const bool ignore_inserts = flags & FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    InsertArgs args(arguments, flags & FORMAT_MESSAGE_ARGUMENT_ARRAY);
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c != '%') {
            // With a width, the text's own line breaks become spaces: only %n breaks a line.
            if (width && (c == '\r' || c == '\n')) {
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                out->push_back(' ');
            } else {
                out->push_back(c);
            }
            ++i;
            continue;
        }
        std::size_t start = i++;
        if (i >= text.size()) break;
        char e = text[i];
        if (e >= '1' && e <= '9') {
            std::size_t number = e - '0';
            ++i;
            if (i < text.size() && text[i] >= '0' && text[i] <= '9')
                number = number * 10 + (text[i++] - '0');
            std::string_view spec = "s";
            std::size_t end = i;
            if (i < text.size() && text[i] == '!') {
                std::size_t close = text.find('!', i + 1);
                if (close != std::string_view::npos) {
                    spec = text.substr(i + 1, close - i - 1);
                    end = close + 1;
                }
            }
            if (ignore_inserts) {
                out->append(text.substr(start, end - start));
            } else {
                if (!arguments) return false;
                InsertReader reader(args, number - 1);
                winsim::nls::FormatConversion(spec, reader, out);
            }
            i = end;
            continue;
        }
        ++i;
        switch (e) {
            case '0':
                return true;  // end of the message, without a line break
            case 'n':
                out->append("\r\n");
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'b':
                out->push_back(' ');
                break;
            default:
                out->push_back(e);
                break;  // "%%", "%.", "%!", "% " and the like
        }
    }
    return true;
}

// Breaks lines longer than `width` at their last space within it (or at the width when a
// line has none), as FormatMessage does for widths 1 to 254. Double-byte characters are kept
// whole.
std::string Wrap(const std::string& text, std::size_t width) {
    const unsigned cp = winsim::AnsiCodePage();
    std::string out;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t end = text.find("\r\n", line_start);
        std::string_view line(text.data() + line_start,
                              (end == std::string::npos ? text.size() : end) - line_start);
        while (line.size() > width) {
            std::size_t cut = 0, last_space = std::string_view::npos;
            for (std::size_t i = 0; i < line.size();) {
                std::size_t len =
                    winsim::IsLeadByteOf(cp, static_cast<unsigned char>(line[i])) ? 2 : 1;
                if (i + len > width) break;
                if (line[i] == ' ') last_space = i;
                i += len;
                cut = i;
            }
            if (last_space != std::string_view::npos && last_space > 0) {
                out.append(line.substr(0, last_space));
                line.remove_prefix(last_space + 1);
            } else {
                out.append(line.substr(0, std::max<std::size_t>(cut, 1)));
                line.remove_prefix(std::max<std::size_t>(cut, 1));
            }
            out.append("\r\n");
        }
        out.append(line);
        if (end == std::string::npos) break;
        out.append("\r\n");
        line_start = end + 2;
    }
    return out;
}

// A block LocalFree accepts: LocalAlloc when the run-time has it. Until it does, malloc's
// blocks, which the memory area's LocalFree is to take as well.
char* AllocateLocal(std::size_t bytes) {
    if (LocalAlloc) return static_cast<char*>(LocalAlloc(0x40 /* LPTR */, bytes));
    return static_cast<char*>(std::calloc(1, bytes));
}

DWORD Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

extern "C" {

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer,
                            DWORD size, va_list* arguments) {
    if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & FORMAT_MESSAGE_FROM_STRING) &&
        (flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM)))
        return Fail(ERROR_INVALID_PARAMETER);
    std::string text;
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (!source) return Fail(ERROR_INVALID_PARAMETER);
        text = static_cast<const char*>(source);
    } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        // Message tables of modules are not kept; a module's id falls back to the system's.
        if (!SystemText(id, language, &text))
            return Fail(language && PRIMARYLANGID(language) != LANG_ENGLISH &&
                                PRIMARYLANGID(language) != LANG_JAPANESE
                            ? ERROR_RESOURCE_LANG_NOT_FOUND
                            : ERROR_MR_MID_NOT_FOUND);
    } else if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    } else {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::string out;
    if (!Expand(text, flags, arguments, &out)) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    if (width && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) out = Wrap(out, width);
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // An empty text returns 0, which callers take as a failure: so nothing is allocated
        // for it, or it would never be freed.
        if (out.empty()) {
            *reinterpret_cast<LPSTR*>(buffer) = nullptr;
            SetLastError(ERROR_SUCCESS);
            return 0;
        }
        std::size_t bytes = std::max<std::size_t>(out.size() + 1, size);
        char* block = AllocateLocal(bytes);
        if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        std::memcpy(block, out.c_str(), out.size() + 1);
        *reinterpret_cast<LPSTR*>(buffer) = block;
        return static_cast<DWORD>(out.size());
    }
    if (out.size() + 1 > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return static_cast<DWORD>(out.size());
}

}  // extern "C"
