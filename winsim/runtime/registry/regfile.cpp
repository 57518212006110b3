// .reg files. Both formats are written as regedit writes them: a header line, then each key
// as "[HKEY_...\path]" followed by its values, keys in enumeration order, CRLF line ends.
//   - REGEDIT4: text in the machine's ANSI code page; hex(2) and hex(7) data are ANSI bytes.
//   - Version 5.00: UTF-16LE with a byte order mark; string data in hex(1), hex(2), hex(7)
//     is UTF-16LE.
// Values are kept byte for byte: a REG_SZ is written as "text" only when it is exactly one
// terminated string without line breaks; any other REG_SZ (no terminator, embedded NULs) is
// written as hex(1), and a REG_DWORD that is not 4 bytes as hex(4), so an import gives back
// the same bytes.
#include "regfile.h"

#include <cstdio>
#include <functional>

#include "winsim/api/error.h"
#include "winsim/api/registry.h"
#include "winsim/internal/text.h"

namespace winsim::registry {
namespace {

constexpr std::string_view kHeader4 = "REGEDIT4";
// ExportReg writes these headers and ImportReg compares the whole trimmed first line with them, so
// a change to either breaks the reading of existing files.
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
// Counts the characters of a hex line before its closing backslash, so a wrapped line can be 77
// characters long.
constexpr std::size_t kWrapColumn = 76;

// Makes text fit between quotes; Parser::Quoted undoes it. Both have to use the same code page, or
// they disagree on which bytes form pairs.
std::string Escape(std::string_view text, unsigned cp) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // This test comes before the one for backslashes. In code page 932 the pair 83 5C is one
        // character whose second byte equals '\', and doubling that byte would change the text.
        if (IsLeadByteOf(cp, static_cast<unsigned char>(c))) {
            if (i + 1 < text.size()) {
                out += c;
                out += text[++i];  // a trail byte 0x5C is not an escape
            } else {
                // A lead byte without its trail byte: escaped, so that a reader does not
                // take the closing quote for its trail byte.
                out += '\\';
                out += c;
            }
            continue;
        }
        // C:\a becomes C:\\a, and each quote gets a backslash in front so that it does not end the
        // string.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Writes each unit low byte first, independent of the host: "A" becomes 41 00. It serves both the
// hex data of text values and the whole Version 5.00 file.
std::string Utf16Bytes(std::string_view ansi, unsigned cp) {
    std::u16string wide = ToUtf16(ansi, cp);
    std::string out;
    for (char16_t u : wide) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// The reverse of Utf16Bytes. An odd last byte would be dropped by the division, so both callers
// refuse odd lengths first.
std::string AnsiFromUtf16Bytes(std::string_view bytes, unsigned cp) {
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return FromUtf16(wide, cp);
}

// Decides whether a REG_SZ may be written in quotes. The quoted form has no way to show a missing
// terminator, an inner NUL or a line break, since the importer adds exactly one NUL and reads line
// by line.
bool PlainString(const std::vector<uint8_t>& data, RegFormat format, unsigned cp) {
    if (data.empty() || data.back() != 0) return false;
    // Leaves out the final NUL, which the line above has proved to be there; data of just one NUL
    // gives an empty text and is written as "".
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
    for (char c : text)
        if (c == '\0' || c == '\r' || c == '\n') return false;
    // ExportReg converts a Version 5.00 file to UTF-16 as a whole, so quotes are used only for
    // text that comes back unchanged from that conversion.
    if (format == RegFormat::Version5 && FromUtf16(ToUtf16(text, cp), cp) != text) return false;
    return true;
}

// `line` comes in holding the name and the hex prefix. Full lines move to `out`; the last,
// unfinished one stays in `line` for WriteValue to end.
void AppendHex(std::string* line, std::string_view bytes, std::string* out) {
    static const char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        std::string item{kDigits[b >> 4], kDigits[b & 15]};
        if (i + 1 < bytes.size()) item += ',';
        // With the prefix "a"=hex: (8 characters) and 3 characters for each byte, 22 bytes reach
        // column 74. The 23rd would reach 77, so it starts a new line if more bytes follow. The
        // last byte never wraps, and the comma stays in front of the backslash.
        if (line->size() + item.size() > kWrapColumn && i + 1 < bytes.size()) {
            *out += *line + "\\\r\n";
            *line = "  ";
        }
        *line += item;
    }
}

void WriteValue(const NamedValue& v, RegFormat format, unsigned cp, std::string* out) {
    std::string line;
    // The value without a name is written as a bare @, which ValueLine turns back into an empty
    // name.
    if (v.name.empty()) {
        line = "@=";
    } else {
        line.append(1, '"').append(Escape(v.name, cp)).append("\"=");
    }
    std::string_view raw(reinterpret_cast<const char*>(v.data.data()), v.data.size());
    if (v.type == REG_SZ && PlainString(v.data, format, cp)) {
        line.append(1, '"').append(Escape(raw.substr(0, raw.size() - 1), cp)).append(1, '"');
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        // Large enough for both forms used here: "dword:" with 8 digits takes 14 characters plus
        // the NUL, and so does "hex(" with 8 digits and "):".
        char text[16];
        // The data is little-endian, the text is the number: 10 00 00 00 gives dword:00000010. The
        // top byte is made unsigned before the shift because 0x80 << 24 does not fit in an int.
        std::snprintf(text, sizeof text, "dword:%08x",
                      v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<unsigned>(v.data[3]) << 24));
        line += text;
    } else {
        std::string bytes(raw);
        bool text_type = v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ;
        // Only the three text types change encoding. Other types, and all data in a REGEDIT4 file,
        // go out as the stored bytes; ValueLine makes the same choice on import.
        if (format == RegFormat::Version5 && text_type) bytes = Utf16Bytes(raw, cp);
        // REG_BINARY has the short prefix "hex:". Every other type carries its number in
        // hexadecimal, so type 7 gives "hex(7):" and type 11 gives "hex(b):".
        if (v.type == REG_BINARY) {
            line += "hex:";
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(v.type));
            line += text;
        }
        AppendHex(&line, bytes, out);
    }
    *out += line + "\r\n";
}

// Writes a key, then its subkeys by recursion, so a parent always comes before its children. The
// recursion goes as deep as the key tree. After an error `out` holds a partial text, which is why
// ExportReg passes a local string.
LONG WriteKey(Hive& hive, KeyId id, const std::string& path, RegFormat format, std::string* out) {
    unsigned cp = hive.Codepage();
    *out += "[" + path + "]\r\n";
    for (DWORD i = 0;; ++i) {
        NamedValue v;
        LONG e = hive.EnumValue(id, i, &v);
        if (e == ERROR_NO_MORE_ITEMS) break;
        if (e != ERROR_SUCCESS) return e;
        WriteValue(v, format, cp, out);
    }
    *out += "\r\n";
    for (DWORD i = 0;; ++i) {
        std::string name;
        LONG e = hive.EnumKey(id, i, &name, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        if (e != ERROR_SUCCESS) return e;
        KeyId child = 0;
        // The enumerated name is opened directly under its parent's id; the long path is only
        // carried along for the bracketed line.
        if ((e = hive.OpenKey(id, name, &child)) != ERROR_SUCCESS) return e;
        if ((e = WriteKey(hive, child, path + "\\" + name, format, out)) != ERROR_SUCCESS) return e;
    }
    return ERROR_SUCCESS;
}

// Import.

struct Parser {
    Hive& hive;
    unsigned cp;
    // Says how hex data of the text types is encoded. It starts out as the result of the byte
    // order mark test, but the header line decides it before any value is parsed.
    bool utf16;
    std::string* error;
    // Counts physical lines from 1, so an error in a continued hex value names the last line of
    // that value.
    int line_no = 0;
    // `key` may be used only while this is true: after a key line that created or opened a key,
    // and until a line that deletes one.
    bool have_key = false;
    KeyId key = 0;

    // Always returns ERROR_INVALID_DATA, so callers can write `return Fail(...)`. A hive error
    // code survives only in the message.
    LONG Fail(const std::string& why) {
        if (error) *error = "line " + std::to_string(line_no) + ": " + why;
        return ERROR_INVALID_DATA;
    }

    LONG ResolveRoot(std::string_view path, KeyId* base, std::string_view* rest) {
        Root root;
        if (hive.ResolveFullPath(path, &root, rest) != ERROR_SUCCESS) return Fail("unknown root key");
        *base = hive.RootKey(root);
        return ERROR_SUCCESS;
    }

    LONG KeyLine(std::string_view inner) {
        bool remove = !inner.empty() && inner[0] == '-';
        // After the '-' is gone, both kinds of key line resolve their path in the same way.
        if (remove) inner.remove_prefix(1);
        KeyId base = 0;
        std::string_view rest;
        if (LONG e = ResolveRoot(inner, &base, &rest); e != ERROR_SUCCESS) return e;
        if (remove) {
            // Without this, values after a "[-key]" line would go into the key opened before it.
            // Now they fail as values outside a key.
            have_key = false;
            LONG e = hive.DeleteKey(base, rest, true);
            // Deleting a key that is not there is no error, so a file with deletions can be
            // imported twice.
            if (e == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
            return e == ERROR_SUCCESS ? e : Fail("cannot delete the key (error " + std::to_string(e) + ")");
        }
        bool created = false;
        // `created` is not looked at afterwards: the values that follow are applied in the same
        // way to a new key and to an existing one.
        LONG e = hive.CreateKey(base, rest, "", &key, &created);
        if (e != ERROR_SUCCESS) return Fail("cannot create the key (error " + std::to_string(e) + ")");
        have_key = true;
        return ERROR_SUCCESS;
    }

    // A quoted string starting at text[*pos] == '"'; *pos ends after the closing quote.
    bool Quoted(std::string_view text, std::size_t* pos, std::string* out) {
        // `*pos` moves only on success. For "a\"b"=1 the output is a"b and `*pos` is left on the
        // '='.
        out->clear();
        for (std::size_t i = *pos + 1; i < text.size(); ++i) {
            char c = text[i];
            // Pairs are taken whole before backslashes are looked at, matching Escape: a second
            // byte of 5C must not swallow the byte after it.
            if (IsLeadByteOf(cp, static_cast<unsigned char>(c)) && i + 1 < text.size()) {
                *out += c;
                *out += text[++i];
            } else if (c == '\\' && i + 1 < text.size()) {
                *out += text[++i];
            } else if (c == '"') {
                *pos = i + 1;
                return true;
            } else {
                *out += c;
            }
        }
        return false;
    }

    // Takes one or two digits for each byte, split by commas, spaces or tabs: "4f,a" gives 4F 0A,
    // while "123" fails. Empty text succeeds with no bytes, so "hex:" stands for empty data.
    static bool HexBytes(std::string_view text, std::string* out) {
        out->clear();
        int digits = 0, byte = 0;
        for (char c : text) {
            int v;
            if (c >= '0' && c <= '9') v = c - '0';
            else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
            else if (c == ',' || c == ' ' || c == '\t') {
                // Only a group with digits yields a byte, so repeated separators, such as a comma
                // followed by a space, add nothing.
                if (digits) out->push_back(static_cast<char>(byte));
                digits = byte = 0;
                continue;
            } else return false;
            if (++digits > 2) return false;
            byte = byte * 16 + v;
        }
        // The last byte has no separator after it and has to be stored here.
        if (digits) out->push_back(static_cast<char>(byte));
        return true;
    }

    // Expects non-empty text that starts with '"' or '@', as Line makes sure. Every form ends in a
    // type and its final bytes, which one SetValue call at the end stores.
    LONG ValueLine(std::string_view text) {
        if (!have_key) return Fail("a value outside a key");
        std::string name;
        std::size_t pos = 0;
        if (text[0] == '@') {
            pos = 1;
        } else if (!Quoted(text, &pos, &name)) {
            return Fail("unterminated value name");
        }
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos >= text.size() || text[pos] != '=') return Fail("'=' expected after the value name");
        std::string_view data = text.substr(pos + 1);
        while (!data.empty() && data.front() == ' ') data.remove_prefix(1);
        DWORD type = REG_SZ;
        std::string bytes;
        // An unquoted - deletes the value, and a value already gone counts as deleted. The text
        // "-" in quotes starts with a quote and so does not match.
        if (data == "-") {
            LONG e = hive.DeleteValue(key, name);
            return e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : Fail("cannot delete the value");
        }
        if (!data.empty() && data[0] == '"') {
            std::size_t end = 0;
            if (!Quoted(data, &end, &bytes)) return Fail("unterminated string");
            if (data.substr(end).find_first_not_of(" \t") != std::string_view::npos) return Fail("text after the string");
            // Puts back the terminator that WriteValue left out.
            bytes.push_back('\0');
        } else if (data.starts_with("dword:")) {
            std::string_view digits = data.substr(6);
            // The digits and their number are checked first, so stoul below can neither throw nor
            // exceed 32 bits. Fewer than 8 digits are accepted: dword:1f is stored as 1F 00 00 00.
            if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
                return Fail("bad dword");
            auto v = static_cast<uint32_t>(std::stoul(std::string(digits), nullptr, 16));
            type = REG_DWORD;
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        } else if (data.starts_with("hex")) {
            std::size_t colon = data.find(':');
            if (colon == std::string_view::npos) return Fail("bad hex value");
            std::string_view kind = data.substr(3, colon - 3);
            if (kind.empty()) {
                type = REG_BINARY;
            } else {
                // For "hex(7):" `kind` is "(7)", so 3 characters are the shortest valid form.
                if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') return Fail("bad hex type");
                std::string t(kind.substr(1, kind.size() - 2));
                if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return Fail("bad hex type");
                type = static_cast<DWORD>(std::stoul(t, nullptr, 16));
            }
            if (!HexBytes(data.substr(colon + 1), &bytes)) return Fail("bad hex digits");
            bool text_type = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
            if (utf16 && text_type) {
                // Two bytes make one UTF-16 unit; an odd count is refused, as the conversion would
                // lose the last byte.
                if (bytes.size() % 2) return Fail("odd length of UTF-16 data");
                bytes = AnsiFromUtf16Bytes(bytes, cp);
            }
        } else {
            return Fail("unknown value form");
        }
        LONG e = hive.SetValue(key, name, type,
                               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return e == ERROR_SUCCESS ? e : Fail("cannot set the value (error " + std::to_string(e) + ")");
    }

    LONG Line(std::string_view text) {
        // Blank lines and lines starting with ';' are skipped without ending the current key.
        if (text.empty() || text[0] == ';') return ERROR_SUCCESS;
        if (text[0] == '[') {
            if (text.back() != ']') return Fail("']' expected");
            return KeyLine(text.substr(1, text.size() - 2));
        }
        if (text[0] == '"' || text[0] == '@') return ValueLine(text);
        return Fail("unexpected text");
    }
};

// Besides spaces and tabs it takes off the '\r' left from a CRLF, and the indentation of continued
// hex lines.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

}  // namespace

RegFormat DefaultRegFormat(Edition edition) {
    // NT4 shares the REGEDIT4 format with the editions that are not NT; the other NT editions get
    // Version 5.00.
    return IsNT(edition) && edition != Edition::NT4 ? RegFormat::Version5 : RegFormat::Regedit4;
}

LONG ExportReg(Hive& hive, std::string_view key, RegFormat format, std::string* out) {
    Root root;
    std::string_view rest;
    if (LONG e = hive.ResolveFullPath(key, &root, &rest); e != ERROR_SUCCESS) return e;
    KeyId id = 0;
    if (LONG e = hive.OpenKey(hive.RootKey(root), rest, &id); e != ERROR_SUCCESS) return e;
    // The written path is rebuilt from the root's long name and the parts the caller gave, so the
    // key's spelling below the root is the caller's and not looked up.
    std::vector<std::string_view> parts;
    SplitKeyPath(rest, hive.Codepage(), &parts);
    std::string path = RootLongName(root);
    for (auto p : parts) path.append(1, '\\').append(p);
    // The text is built in the machine's code page for both formats. Only the finished text is
    // converted for Version 5.00, and `*out` is not touched unless everything succeeded.
    std::string text = std::string(format == RegFormat::Regedit4 ? kHeader4 : kHeader5) + "\r\n\r\n";
    if (LONG e = WriteKey(hive, id, path, format, &text); e != ERROR_SUCCESS) return e;
    if (format == RegFormat::Regedit4) {
        *out = std::move(text);
    } else {
        *out = "\xFF\xFE" + Utf16Bytes(text, hive.Codepage());
    }
    return ERROR_SUCCESS;
}

LONG ImportReg(Hive& hive, std::string_view bytes, std::string* error) {
    unsigned cp = hive.Codepage();
    std::string text;
    // The byte order mark tells only how the file's text is stored. What its hex data means is
    // settled by the header line.
    bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                 static_cast<unsigned char>(bytes[1]) == 0xFE;
    if (utf16) {
        if (bytes.size() % 2) {
            if (error) *error = "odd length of a UTF-16 file";
            return ERROR_INVALID_DATA;
        }
        // Skips the 2 mark bytes and turns the whole file into the machine's code page, so one
        // parser handles both formats.
        text = AnsiFromUtf16Bytes(bytes.substr(2), cp);
    } else {
        text = std::string(bytes);
    }
    Parser parser{hive, cp, utf16, error};
    std::string_view rest = text;
    bool header = false;
    std::string pending;  // a hex value continued over several lines
    // Opened before the first line is applied and committed only after the last. Each return on an
    // error leaves before Commit.
    Hive::Batch batch(hive);
    if (batch.status() != ERROR_SUCCESS) {
        if (error) *error = "the registry is busy or cannot be written";
        return batch.status();
    }
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view raw = rest.substr(0, nl);
        // A last line without '\n' is still processed; `rest` then becomes empty and ends the
        // loop.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        ++parser.line_no;
        std::string_view line = Trim(raw);
        if (!header) {
            if (line.empty()) continue;
            if (line != kHeader4 && line != kHeader5) return parser.Fail("not a registry file (no REGEDIT4 header)");
            // Version 5.00 keeps string data of hex(1), hex(2), hex(7) as UTF-16LE.
            parser.utf16 = line == kHeader5;
            header = true;
            continue;
        }
        // Hex data may go on over several lines, each but the last ending with "\".
        bool continues = !line.empty() && line.back() == '\\' && (!pending.empty() || line[0] != '[');
        // `"a"=hex:01,\` followed by `  02` is joined to `"a"=hex:01,02` before parsing. If the
        // file ends on a backslash, the part gathered so far is parsed as it is.
        if (continues) {
            pending += line.substr(0, line.size() - 1);
            if (!rest.empty()) continue;
            line = {};
        }
        // Declared outside the `if` because `line` may be a view into it until the parser is done.
        std::string joined;
        if (!pending.empty()) {
            joined = std::move(pending) + std::string(line);
            pending.clear();
            line = joined;
        }
        if (LONG e = parser.Line(line); e != ERROR_SUCCESS) return e;
    }
    // Reached by a file that is empty or has only blank lines.
    if (!header) return parser.Fail("not a registry file (no REGEDIT4 header)");
    if (LONG e = batch.Commit(); e != ERROR_SUCCESS) {
        if (error) *error = "cannot write the registry (error " + std::to_string(e) + ")";
        return e;
    }
    return ERROR_SUCCESS;
}

}  // namespace winsim::registry
