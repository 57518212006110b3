/*
 * Keeps INI text as sections of key and value pairs, and moves it between files, strings and
 * callers. Read loads a file and passes it to Parse; Write puts the result of Format into a
 * temporary file and renames that over the target. Parse, Get and Set all put names through Lower,
 * so lookups ignore case, while values keep theirs.
 */
#include "winsim/common/ini_text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace winsim {
namespace {

std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

IniText IniText::Parse(const std::string& text) {
    IniText ini;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // A lone "[" fails the second test, so the line has at least two characters and size() - 2
        // cannot wrap.
        if (line.front() == '[' && line.back() == ']') {
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            // Creates the section even when no key follows, so Format still writes its header.
            ini.sections_[section];
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=': "a=b=c" gives key "a" and value "b=c". A repeated key keeps its
        // last value.
        ini.sections_[section][Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
    }
    return ini;
}

std::optional<IniText> IniText::Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str());
}

std::string IniText::Format() const {
    std::ostringstream out;
    for (const auto& [name, keys] : sections_) {
        out << '[' << name << "]\n";
        for (const auto& [k, v] : keys) out << k << '=' << v << '\n';
        out << '\n';
    }
    return out.str();
}

bool IniText::Write(const std::filesystem::path& file) const {
    auto tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << Format();
        // Flushing here reports a failed write while the old file is still in place.
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    return !ec;
}

std::optional<std::string> IniText::Get(const std::string& section, const std::string& key) const {
    auto s = sections_.find(Lower(section));
    if (s == sections_.end()) return std::nullopt;
    auto k = s->second.find(Lower(key));
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

void IniText::Set(const std::string& section, const std::string& key, const std::string& value) {
    sections_[Lower(section)][Lower(key)] = value;
}

}  // namespace winsim
