// The INI calls' work on a file's text: lines are kept as they are (comments, spacing,
// duplicate keys); only the lines a write touches change. The file calls (profile.cpp) read
// the file, and write it back, around these.
#include "winsim/internal/profile_text.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "winsim/internal/text.h"

namespace winsim::profile {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    return EqualNoCaseAnsi(a, b, AnsiCodePage());
}

// A section header "[name]" gives its name.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line[0] != '[') return std::nullopt;
    line.remove_prefix(1);
    auto close = line.find(']');
    return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

bool IsComment(std::string_view line) {
    line = Trim(line);
    return line.empty() || line[0] == ';';
}

std::string_view KeyOf(std::string_view line) {
    auto eq = line.find('=');
    return Trim(eq == std::string_view::npos ? line : line.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view v = Trim(line.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

class IniLines {
  public:
    std::vector<std::string> lines;

    static IniLines Parse(const std::string& text) {
        IniLines ini;
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto nl = text.find('\n', pos);
            std::string line =
                text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ini.lines.push_back(std::move(line));
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        return ini;
    }
    std::string Format() const {
        std::string out;
        for (const auto& l : lines) out += l + "\r\n";
        return out;
    }

    // The first line of the section's body and the line after it (npos when missing).
    // Names are compared, and written, without the blanks around them, as the file's are read.
    std::pair<std::size_t, std::size_t> Section(std::string_view name) const {
        name = Trim(name);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto s = SectionOf(lines[i]);
            if (!s || !SameName(*s, name)) continue;
            std::size_t end = i + 1;
            while (end < lines.size() && !SectionOf(lines[end])) ++end;
            return {i + 1, end};
        }
        return {std::string::npos, std::string::npos};
    }
    std::size_t Key(std::pair<std::size_t, std::size_t> section, std::string_view key) const {
        key = Trim(key);
        if (section.first == std::string::npos) return std::string::npos;
        for (std::size_t i = section.first; i < section.second; ++i)
            if (!IsComment(lines[i]) && SameName(KeyOf(lines[i]), key)) return i;
        return std::string::npos;
    }
    std::vector<std::string> SectionNames() const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (auto s = SectionOf(l)) out.emplace_back(*s);
        return out;
    }
    std::vector<std::string> Body(std::string_view name, bool keys_only) const {
        std::vector<std::string> out;
        auto [first, end] = Section(name);
        if (first == std::string::npos) return out;
        for (std::size_t i = first; i < end; ++i)
            if (!IsComment(lines[i]))
                out.emplace_back(keys_only ? KeyOf(lines[i]) : Trim(lines[i]));
        return out;
    }
    // The place for a new line of a section: after its last line that is not blank.
    std::size_t InsertPoint(std::pair<std::size_t, std::size_t> section) const {
        std::size_t at = section.second;
        while (at > section.first && Trim(lines[at - 1]).empty()) --at;
        return at;
    }
    void AppendSection(std::string_view name) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + std::string(Trim(name)) + "]");
    }
    void EraseSection(std::string_view name) {
        auto [first, end] = Section(name);
        if (first == std::string::npos) return;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first - 1),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
};

// Copies one string, cut to size-1 characters.
DWORD CopyString(std::string_view text, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    if (n) std::memcpy(buffer, text.data(), n);  // an empty view may have no data at all
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// Copies a list of strings, each ending in a zero and the list in a second one. When it does
// not fit, the list is cut to size-2 characters and ends in two zeros, as Windows does.
DWORD CopyList(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t pos = 0;
    for (const auto& item : items) {
        if (pos + item.size() + 1 > size - 1) {
            // What still fits before the two closing zeros (nothing when the last item's own
            // zero is already the first of them).
            std::size_t room = pos < size - 2 ? size - 2 - pos : 0;
            std::memcpy(buffer + pos, item.data(), std::min(room, item.size()));
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + pos, item.data(), item.size());
        pos += item.size();
        buffer[pos++] = '\0';
    }
    buffer[pos] = '\0';
    if (pos == 0 && size > 1) buffer[1] = '\0';
    return static_cast<DWORD>(pos);
}

// Applies change to the text's lines; the text is rewritten only when change says it changed.
template <class Change>
bool Edit(std::string& text, Change change) {
    IniLines ini = IniLines::Parse(text);
    if (!change(ini)) return false;
    text = ini.Format();
    return true;
}

}  // namespace

DWORD GetString(const std::string& text, LPCSTR section, LPCSTR key, LPCSTR default_value,
                LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    IniLines ini = IniLines::Parse(text);
    if (!section) return CopyList(ini.SectionNames(), buffer, size);
    if (!key) return CopyList(ini.Body(section, true), buffer, size);
    std::size_t line = ini.Key(ini.Section(section), key);
    if (line != std::string::npos) return CopyString(ValueOf(ini.lines[line]), buffer, size);
    std::string_view fallback = default_value ? default_value : "";
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return CopyString(fallback, buffer, size);
}

UINT GetInt(const std::string& text, LPCSTR section, LPCSTR key, INT default_value) {
    if (!section || !key) return static_cast<UINT>(default_value);
    IniLines ini = IniLines::Parse(text);
    std::size_t line = ini.Key(ini.Section(section), key);
    if (line == std::string::npos) return static_cast<UINT>(default_value);
    std::string value(ValueOf(ini.lines[line]));
    const char* p = value.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    int base = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') ? 16 : 10;
    unsigned long long v = 0;
    for (const char* q = base == 16 ? p + 2 : p; *q; ++q) {
        int digit = std::isdigit(static_cast<unsigned char>(*q)) ? *q - '0'
                    : base == 16 && std::isxdigit(static_cast<unsigned char>(*q))
                        ? std::toupper(static_cast<unsigned char>(*q)) - 'A' + 10
                        : -1;
        if (digit < 0) break;
        v = std::min<unsigned long long>(
            v * static_cast<unsigned>(base) + static_cast<unsigned>(digit), 0xffffffffULL);
    }
    // A value below zero reads as zero.
    return negative ? 0 : static_cast<UINT>(v);
}

DWORD GetSection(const std::string& text, LPCSTR section, LPSTR buffer, DWORD size) {
    return CopyList(IniLines::Parse(text).Body(section, false), buffer, size);
}

DWORD GetSectionNames(const std::string& text, LPSTR buffer, DWORD size) {
    return CopyList(IniLines::Parse(text).SectionNames(), buffer, size);
}

bool WriteString(std::string& text, LPCSTR section, LPCSTR key, LPCSTR value) {
    return Edit(text, [&](IniLines& ini) {
        if (!key) {
            ini.EraseSection(section);
            return true;
        }
        auto s = ini.Section(section);
        std::size_t line = ini.Key(s, key);
        if (!value) {
            if (line != std::string::npos)
                ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(line));
            return line != std::string::npos;
        }
        if (line != std::string::npos) {
            ini.lines[line] = std::string(KeyOf(ini.lines[line])) + "=" + value;
        } else if (s.first == std::string::npos) {
            ini.AppendSection(section);
            ini.lines.push_back(std::string(Trim(key)) + "=" + value);
        } else {
            ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(ini.InsertPoint(s)),
                             std::string(Trim(key)) + "=" + value);
        }
        return true;
    });
}

bool WriteSection(std::string& text, LPCSTR section, LPCSTR lines) {
    std::vector<std::string> body;
    for (const char* p = lines; p && *p; p += std::strlen(p) + 1) body.emplace_back(p);
    return Edit(text, [&](IniLines& ini) {
        if (!lines) {
            ini.EraseSection(section);
            return true;
        }
        auto s = ini.Section(section);
        if (s.first == std::string::npos) {
            ini.AppendSection(section);
            ini.lines.insert(ini.lines.end(), body.begin(), body.end());
            return true;
        }
        std::size_t keep = ini.InsertPoint(s);
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(s.first),
                        ini.lines.begin() + static_cast<std::ptrdiff_t>(keep));
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(s.first), body.begin(),
                         body.end());
        return true;
    });
}

}  // namespace winsim::profile
