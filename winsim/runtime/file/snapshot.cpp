// Snapshots of a machine's registry and drive, and their difference.
#include "winsim/internal/snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "file_internal.h"
#include "winsim/internal/registry.h"

namespace winsim {
namespace {

// Two lower-case digits a byte, high half first, so 0x4F gives "4f". Value data written this way
// cannot contain the tabs and newlines that separate the fields and lines of a snapshot.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// FNV-1a over the file's bytes: enough to tell a changed file from the same one.
std::string ContentHash(const std::filesystem::path& host) {
    std::ifstream in(host, std::ios::binary);
    uint64_t h = 1469598103934665603ULL;
    char buf[65536];
    // The last read of a file comes up short and fails, yet gcount still holds its bytes, so the
    // second test keeps that tail in the hash. A file that cannot be opened gives no bytes and
    // hashes like an empty one.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= static_cast<uint8_t>(buf[i]);
            h *= 1099511628211ULL;
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Takes its arguments by value because it lowers them in place. Only A to Z are folded; other
// letters must match exactly.
bool EqualNoCase(std::string a, std::string b) {
    auto lower = [](std::string& s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    };
    lower(a);
    lower(b);
    return a == b;
}

// Folders whose contents come and go on their own: TEMP folders and the spooler's queue.
bool IsLeftOut(const std::filesystem::path& folder) {
    std::string name = folder.filename().string();
    if (EqualNoCase(name, "temp")) return true;
    return EqualNoCase(name, "printers") && EqualNoCase(folder.parent_path().filename().string(), "spool");
}

// Writes the key's own line first, so a key without values still shows up, then its values, then
// goes down into the subkeys. A key whose values cannot be read keeps its key line.
void WalkKey(registry::MachineRegistry& reg, const std::string& key, std::vector<std::string>& lines) {
    lines.push_back("key\t" + key);
    std::vector<registry::NamedValue> values;
    if (reg.Values(key, &values) == 0)
        for (const auto& v : values)
            lines.push_back("value\t" + key + "\t" + v.name + "\t" + std::to_string(v.type) + "\t" + Hex(v.data));
    std::vector<std::string> subkeys;
    if (reg.SubKeys(key, &subkeys) != 0) return;
    for (const auto& s : subkeys) WalkKey(reg, key + "\\" + s, lines);
}

// With the error code given, a folder that cannot be opened adds no lines instead of throwing.
void WalkFolder(const std::filesystem::path& host, const std::string& windows, std::vector<std::string>& lines) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(host, ec)) {
        // lstat describes a symbolic link itself, so a link to a folder takes the file branch
        // below and the walk never follows it into a loop.
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        std::string path = windows + "\\" + entry.path().filename().string();
        char attributes[16];
        std::snprintf(attributes, sizeof attributes, "%lx",
                      static_cast<unsigned long>(file::ReadAttributes(entry.path(), st)));
        if (S_ISDIR(st.st_mode)) {
            // Tested before the "dir" line is written, so a left-out folder is itself absent from
            // the snapshot.
            if (IsLeftOut(entry.path())) continue;
            lines.push_back("dir\t" + path + "\t" + attributes);
            WalkFolder(entry.path(), path, lines);
        } else {
            lines.push_back("file\t" + path + "\t" + std::to_string(st.st_size) + "\t" + attributes + "\t" +
                            ContentHash(entry.path()));
        }
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

bool TakeSnapshot(const std::filesystem::path& machine_dir, std::string* text, std::string* error) {
    auto reg = registry::MachineRegistry::Open(machine_dir, error);
    if (!reg) return false;
    std::vector<std::string> lines;
    for (const char* root : {"HKLM", "HKU"}) WalkKey(*reg, root, lines);
    WalkFolder(MachinePaths{machine_dir}.Drive(), "C:", lines);
    // Sorting makes the text independent of the order in which the folder iterator and the
    // registry list their entries.
    std::sort(lines.begin(), lines.end());
    text->clear();
    for (const auto& l : lines) *text += l + "\n";
    return true;
}

std::vector<std::string> DiffSnapshots(const std::string& before, const std::string& after) {
    std::vector<std::string> a = Lines(before), b = Lines(after), out;
    // set_difference needs both inputs in the same order. A file whose contents changed has a
    // different line on either side, so it is reported twice, as "- " with the old line and "+ "
    // with the new.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> gone, added;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
    for (const auto& l : gone) out.push_back("- " + l);
    for (const auto& l : added) out.push_back("+ " + l);
    return out;
}

}  // namespace winsim
