// The spooler's state in the machine's registry and WIN.INI, through the process's own
// Windows calls: what the spooler writes is what every other process reads with RegQueryValueExA.
#include "registry_store.h"

#if defined(WINSIM_SPOOLER_HAVE_REGISTRY)

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

namespace winsim::spooler {

namespace {

#if !defined(WINSIM_SPOOLER_HAVE_PROFILE)
// WIN.INI edited in place while the profile calls are not in this build: other lines, their
// order and their case stay as they are.
struct WinIni {
    static std::optional<std::filesystem::path> File() {
        return ToHostPath("C:\\WINDOWS\\WIN.INI");
    }
    // A missing or unreadable file gives an empty list, the same as an empty file. The carriage
    // return is taken off here because Set writes the file in binary mode and puts CR LF after
    // every line; without this each rewrite would add another CR.
    static std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        if (auto f = File()) {
            std::ifstream in(*f);
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
            }
        }
        return lines;
    }
    static bool Same(std::string_view a, std::string_view b) {
        return EqualNoCaseAnsi(a, b, AnsiCodePage());
    }
    // Strips spaces and tabs at both ends only; those inside the text stay.
    static std::string Trim(std::string s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        return s.substr(i);
    }
    // Accepts a header with blanks around it, so "  [windows] " gives "windows", but not one with
    // text after the bracket. On false the name is left untouched.
    static bool IsSection(const std::string& line, std::string* name) {
        auto t = Trim(line);
        if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
        *name = t.substr(1, t.size() - 2);
        return true;
    }
    // The first matching key wins. A later section of the same name is searched too, since each
    // header sets the flag anew. The line is split at its first '=', so "a = b=c" gives key "a"
    // and value "b=c".
    static std::optional<std::string> Get(const std::string& section, const std::string& key) {
        bool in = false;
        for (auto& line : Lines()) {
            std::string name;
            if (IsSection(line, &name)) {
                in = Same(name, section);
                continue;
            }
            auto eq = line.find('=');
            if (in && eq != std::string::npos && Same(Trim(line.substr(0, eq)), key))
                return Trim(line.substr(eq + 1));
        }
        return std::nullopt;
    }
    static void Set(const std::string& section, const std::string& key,
                    const std::optional<std::string>& value) {
        auto file = File();
        if (!file) return;
        auto lines = Lines();
        bool in = false, done = false;
        // Where a new key goes when the section lacks it: the index just past the section's last
        // line. With "[windows]", "load=", "[fonts]" at 0 to 2, a new key for windows is inserted
        // at 2, before the next header.
        size_t section_end = lines.size();
        bool found_section = false;
        for (size_t i = 0; i < lines.size() && !done; ++i) {
            std::string name;
            if (IsSection(lines[i], &name)) {
                if (in) section_end = i;
                in = Same(name, section);
                if (in) found_section = true;
                continue;
            }
            auto eq = lines[i].find('=');
            if (in && eq != std::string::npos && Same(Trim(lines[i].substr(0, eq)), key)) {
                // Setting done ends the loop right after the erase, so the shifted indices are not
                // walked further. Only the first match is changed.
                if (value)
                    lines[i] = key + "=" + *value;
                else
                    lines.erase(lines.begin() + static_cast<long>(i));
                done = true;
            }
        }
        // Deleting a key that is not there adds nothing, not even a section header.
        if (!done && value) {
            if (!found_section) {
                lines.push_back("[" + section + "]");
                section_end = lines.size();
            } else if (in) {
                // No header followed the section, so it runs to the end of the file.
                section_end = lines.size();
            }
            lines.insert(lines.begin() + static_cast<long>(section_end), key + "=" + *value);
        }
        std::error_code ec;
        std::filesystem::create_directories(file->parent_path(), ec);
        auto tmp = *file;
        // The new text goes to a temporary file beside the old one and is then renamed over it, so
        // a reader does not meet a half-written WIN.INI. The inner block closes the stream, and so
        // flushes it, before the rename.
        tmp += ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary);
            for (auto& l : lines) out << l << "\r\n";
        }
        std::filesystem::rename(tmp, *file, ec);
    }
};
#endif

HKEY RootOf(Hive hive) {
    return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Owns one open registry key for the length of a scope. Opening can fail, so callers test the
// object before using get(). Copying is barred because two owners would close the same handle
// twice.
class Key {
  public:
    Key(Hive hive, const std::string& path, bool create, REGSAM access) {
        // Without create a missing key stays missing, which reads and deletions rely on.
        LONG rc = create ? RegCreateKeyExA(RootOf(hive), path.c_str(), 0, nullptr, 0, access,
                                           nullptr, &key_, nullptr)
                         : RegOpenKeyExA(RootOf(hive), path.c_str(), 0, access, &key_);
        if (rc != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// Deletes depth first, because on NT RegDeleteKeyA refuses a key that still has subkeys. A name
// that cannot be opened is skipped silently.
void DeleteTreeOf(HKEY parent, const std::string& name) {
    HKEY key;
    if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    for (;;) {
        char child[256];
        DWORD len = sizeof child;
        // The index stays 0 because deleting a child moves the next one into its place; counting
        // up would skip every second child. The length is set again each round since the call
        // overwrites it.
        if (RegEnumKeyExA(key, 0, child, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DeleteTreeOf(key, child);
    }
    RegCloseKey(key);
    RegDeleteKeyA(parent, name.c_str());
}

// Whether the key holds the value already, type and bytes alike.
bool Holds(HKEY key, const std::string& name, const RegValue& value) {
    // For a value of 4 bytes the buffer has 5. A stored value of 5 bytes is then read with size 5
    // and differs, and one of 9 bytes fails with too little room, which also counts as different.
    // The extra byte also gives an empty value a real buffer.
    std::vector<uint8_t> current(value.data.size() + 1);  // room to see a longer value
    DWORD type = 0, size = static_cast<DWORD>(current.size());
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, current.data(), &size) != ERROR_SUCCESS)
        return false;
    return type == value.type && size == value.data.size() &&
           std::equal(value.data.begin(), value.data.end(), current.begin());
}

// Every write of the registry is durable (a flush to the disk), and the spooler mirrors a whole
// printer on each change of its status: a key that exists is not created again and a value that
// holds its data already is not written again, so a mirror costs only what it changes.
class MachineStore final : public RegistryStore {
  public:
    void CreateKey(Hive hive, const std::string& path) override {
        if (Key existing(hive, path, false, KEY_READ); existing) return;
        Key k(hive, path, true, KEY_WRITE);
    }
    void SetValue(Hive hive, const std::string& path, const std::string& name,
                  const RegValue& value) override {
        // The comparison needs read access only. A missing key or a differing value falls through
        // to the create call, which opens the key if it exists.
        if (Key existing(hive, path, false, KEY_READ);
            existing && Holds(existing.get(), name, value))
            return;
        Key k(hive, path, true, KEY_WRITE);
        if (k)
            RegSetValueExA(k.get(), name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
    }
    void DeleteValue(Hive hive, const std::string& path, const std::string& name) override {
        // Opened without create, so deleting a value never brings its key into being.
        Key k(hive, path, false, KEY_WRITE);
        if (k) RegDeleteValueA(k.get(), name.c_str());
    }
    void DeleteTree(Hive hive, const std::string& path) override {
        // The last component must be deleted through its parent: "A\B\C" opens "A\B" and deletes
        // "C" below it. A path with no backslash lies directly under the root of the hive.
        auto cut = path.rfind('\\');
        if (cut == std::string::npos) return DeleteTreeOf(RootOf(hive), path);
        Key parent(hive, path.substr(0, cut), false, KEY_ALL_ACCESS);
        if (parent) DeleteTreeOf(parent.get(), path.substr(cut + 1));
    }
    std::vector<std::string> SubKeys(Hive hive, const std::string& path) override {
        std::vector<std::string> out;
        Key k(hive, path, false, KEY_READ);
        if (!k) return out;
        for (DWORD i = 0;; ++i) {
            char name[256];
            // On input the length is the size of the buffer, on return the length of the name
            // without its terminator. It must be reset for each key, or a short name would limit
            // the next one.
            DWORD len = sizeof name;
            if (RegEnumKeyExA(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            out.emplace_back(name, len);
        }
        return out;
    }
    std::optional<RegValue> GetValue(Hive hive, const std::string& path,
                                     const std::string& name) override {
        Key k(hive, path, false, KEY_READ);
        if (!k) return std::nullopt;
        DWORD type = 0, size = 0;
        // The first call, with no buffer, asks for the size alone; the second fetches the bytes. A
        // value that grew in between makes the second call fail and reads as absent.
        if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        RegValue v{type, std::vector<uint8_t>(size)};
        if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, v.data.data(), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        // The second call reports the bytes it really stored, which may be fewer if the value
        // shrank.
        v.data.resize(size);
        return v;
    }
    std::vector<std::pair<std::string, RegValue>> Values(Hive hive,
                                                         const std::string& path) override {
        std::vector<std::pair<std::string, RegValue>> out;
        Key k(hive, path, false, KEY_READ);
        if (!k) return out;
        for (DWORD i = 0;; ++i) {
            // Value names may have up to 16383 characters, so this holds the longest with its
            // terminator.
            char name[16384];
            DWORD len = sizeof name, type = 0, size = 0;
            if (RegEnumValueA(k.get(), i, name, &len, nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS)
                break;
            RegValue v{type, std::vector<uint8_t>(size)};
            // The sizing call has replaced the length with that of this name, without the
            // terminator. Reusing it would leave the second call one character short.
            len = sizeof name;
            if (RegEnumValueA(k.get(), i, name, &len, nullptr, &type, v.data.data(), &size) !=
                ERROR_SUCCESS)
                break;
            v.data.resize(size);
            out.emplace_back(std::string(name, len), std::move(v));
        }
        return out;
    }
#if defined(WINSIM_SPOOLER_HAVE_PROFILE)
    void SetWinIniString(const std::string& section, const std::string& key,
                         const std::optional<std::string>& value) override {
        // A null string makes the call delete the key, while an empty string is stored as an empty
        // value.
        WriteProfileStringA(section.c_str(), key.c_str(), value ? value->c_str() : nullptr);
    }
    std::optional<std::string> GetWinIniString(const std::string& section,
                                               const std::string& key) override {
        char buffer[1100];
        // The default is a marker that tells a missing key from one with an empty value: a missing
        // key returns the single byte 1, an empty value returns length 0. The buffer takes values
        // of up to 1099 characters.
        DWORD n = GetProfileStringA(section.c_str(), key.c_str(), "\x01", buffer, sizeof buffer);
        if (n == 1 && buffer[0] == '\x01') return std::nullopt;
        return std::string(buffer, n);
    }
#else
    void SetWinIniString(const std::string& section, const std::string& key,
                         const std::optional<std::string>& value) override {
        WinIni::Set(section, key, value);
    }
    std::optional<std::string> GetWinIniString(const std::string& section,
                                               const std::string& key) override {
        return WinIni::Get(section, key);
    }
#endif
};

}  // namespace

// The store has no fields: each call opens the keys it needs and closes them before it returns, so
// several stores would see the same state.
std::unique_ptr<RegistryStore> MakeMachineRegistryStore() {
    return std::make_unique<MachineStore>();
}

}  // namespace winsim::spooler

#else

namespace winsim::spooler {
// Until the registry calls exist in this build the spooler keeps its state in memory.
std::unique_ptr<RegistryStore> MakeMachineRegistryStore() {
    // Each call gives a new, empty store whose contents end with it.
    return MakeMemoryRegistryStore();
}
}  // namespace winsim::spooler

#endif
