/*
 * Turns strings, numbers and string lists into registry bytes and back, and keeps a whole registry
 * and WIN.INI in memory. The typed helpers go through the virtual SetValue and GetValue, so they
 * give the same byte layout over whichever store is behind them. The in-memory store splits a path
 * at its backslashes and walks a tree of keys from one of two roots, comparing names in upper
 * case. Its public methods each take the one mutex for their whole length, and the private lookups
 * rely on that lock being held.
 */
#include "registry_store.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace winsim::spooler {

void RegistryStore::SetString(Hive hive, const std::string& path, const std::string& name,
                              const std::string& value) {
    RegValue v{kRegSz, {}};
    v.data.assign(value.begin(), value.end());
    // The terminator is part of the stored data, as Windows programs expect: "LPT1:" takes 6
    // bytes.
    v.data.push_back(0);
    SetValue(hive, path, name, v);
}

void RegistryStore::SetDword(Hive hive, const std::string& path, const std::string& name,
                             uint32_t value) {
    RegValue v{kRegDword, std::vector<uint8_t>(4)};
    // The bytes are copied in the order of the host; on a little-endian one 0x12345678 is stored
    // as 78 56 34 12.
    std::memcpy(v.data.data(), &value, 4);
    SetValue(hive, path, name, v);
}

void RegistryStore::SetMultiString(Hive hive, const std::string& path, const std::string& name,
                                   const std::vector<std::string>& values) {
    RegValue v{kRegMultiSz, {}};
    for (auto& s : values) {
        v.data.insert(v.data.end(), s.begin(), s.end());
        v.data.push_back(0);
    }
    // One more zero closes the list: {"A", "BC"} becomes A 0 B C 0 0. An empty list is a single
    // zero.
    v.data.push_back(0);
    SetValue(hive, path, name, v);
}

std::optional<std::string> RegistryStore::GetString(Hive hive, const std::string& path,
                                                    const std::string& name) {
    auto v = GetValue(hive, path, name);
    if (!v || (v->type != kRegSz && v->type != 2 /* REG_EXPAND_SZ */)) return std::nullopt;
    std::string s(v->data.begin(), v->data.end());
    // Cuts at the first zero, so data stored with or without a terminator reads the same.
    if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

std::optional<uint32_t> RegistryStore::GetDword(Hive hive, const std::string& path,
                                                const std::string& name) {
    auto v = GetValue(hive, path, name);
    // Only the size is checked, not the type, so a binary value of 4 bytes is read as a number
    // too.
    if (!v || v->data.size() != 4) return std::nullopt;
    uint32_t d;
    std::memcpy(&d, v->data.data(), 4);
    return d;
}

std::vector<std::string> RegistryStore::GetMultiString(Hive hive, const std::string& path,
                                                       const std::string& name) {
    std::vector<std::string> out;
    auto v = GetValue(hive, path, name);
    if (!v) return out;
    std::string cur;
    for (uint8_t c : v->data) {
        if (c == 0) {
            // An empty string is the end mark, so strings after it are not returned.
            if (cur.empty()) break;
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(c));
        }
    }
    // Keeps a last string that has no terminator.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

namespace {

// Gives the form in which names are compared. The cast to unsigned char is needed because toupper
// is undefined for negative values, which bytes above 127 can be where char is signed.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Empty components are dropped, so "A\\B\" gives A and B. An empty path gives no components, which
// Find resolves to the root itself.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// Children are held by pointer so that a Key* stays valid when the vector grows. Destroying a key
// frees everything below it.
struct Key {
    std::string name;
    std::vector<std::unique_ptr<Key>> children;
    std::vector<std::pair<std::string, RegValue>> values;

    // A new key keeps the case it was first created with; later lookups in another case find the
    // same key. With create set the result is never null.
    Key* Child(const std::string& n, bool create) {
        for (auto& c : children)
            if (Fold(c->name) == Fold(n)) return c.get();
        if (!create) return nullptr;
        children.push_back(std::make_unique<Key>());
        children.back()->name = n;
        return children.back().get();
    }
};

class MemoryStore final : public RegistryStore {
  public:
    void CreateKey(Hive hive, const std::string& path) override {
        std::lock_guard lock(mu_);
        Find(hive, path, true);
    }
    void SetValue(Hive hive, const std::string& path, const std::string& name,
                  const RegValue& value) override {
        std::lock_guard lock(mu_);
        // Creating lookups always yield a key, so the result needs no test.
        Key* k = Find(hive, path, true);
        for (auto& [n, v] : k->values)
            if (Fold(n) == Fold(name)) {
                // Replaced in place: the value keeps its position and the case of its first name.
                v = value;
                return;
            }
        k->values.emplace_back(name, value);
    }
    void DeleteValue(Hive hive, const std::string& path, const std::string& name) override {
        std::lock_guard lock(mu_);
        if (Key* k = Find(hive, path, false))
            std::erase_if(k->values, [&](auto& nv) { return Fold(nv.first) == Fold(name); });
    }
    void DeleteTree(Hive hive, const std::string& path) override {
        std::lock_guard lock(mu_);
        auto parts = SplitPath(path);
        // A path without components names the root, which is not deleted.
        if (parts.empty()) return;
        auto last = parts.back();
        parts.pop_back();
        Key* parent = &Root(hive);
        for (auto& p : parts)
            if (!(parent = parent->Child(p, false))) return;
        // Removal is done in the parent because it owns the child.
        std::erase_if(parent->children, [&](auto& c) { return Fold(c->name) == Fold(last); });
    }
    std::vector<std::string> SubKeys(Hive hive, const std::string& path) override {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        if (Key* k = Find(hive, path, false))
            for (auto& c : k->children) out.push_back(c->name);
        return out;
    }
    std::optional<RegValue> GetValue(Hive hive, const std::string& path,
                                     const std::string& name) override {
        std::lock_guard lock(mu_);
        if (Key* k = Find(hive, path, false))
            for (auto& [n, v] : k->values)
                if (Fold(n) == Fold(name)) return v;
        return std::nullopt;
    }
    std::vector<std::pair<std::string, RegValue>> Values(Hive hive,
                                                         const std::string& path) override {
        std::lock_guard lock(mu_);
        // The values are copied while the lock is held, so the caller's list is not touched by
        // later writes.
        if (Key* k = Find(hive, path, false)) return k->values;
        return {};
    }
    void SetWinIniString(const std::string& section, const std::string& key,
                          const std::optional<std::string>& value) override {
        std::lock_guard lock(mu_);
        // Sections and keys are stored in folded form, so unlike registry names they lose their
        // case.
        auto& s = ini_[Fold(section)];
        if (value)
            s[Fold(key)] = *value;
        else
            s.erase(Fold(key));
    }
    std::optional<std::string> GetWinIniString(const std::string& section,
                                                const std::string& key) override {
        std::lock_guard lock(mu_);
        auto s = ini_.find(Fold(section));
        if (s == ini_.end()) return std::nullopt;
        auto k = s->second.find(Fold(key));
        if (k == s->second.end()) return std::nullopt;
        return k->second;
    }

  private:
    Key& Root(Hive hive) { return hive == Hive::LocalMachine ? hklm_ : hkcu_; }
    // With create set, each missing level on the way is added; otherwise the first missing one
    // ends the walk with null.
    Key* Find(Hive hive, const std::string& path, bool create) {
        Key* k = &Root(hive);
        for (auto& p : SplitPath(path))
            if (!(k = k->Child(p, create))) return nullptr;
        return k;
    }

    // Not recursive: a public method that called another one would deadlock. The typed helpers of
    // the base class make one store call each and do not hold it themselves.
    std::mutex mu_;
    Key hklm_, hkcu_;
    std::map<std::string, std::map<std::string, std::string>> ini_;
};

}  // namespace

std::unique_ptr<RegistryStore> MakeMemoryRegistryStore() {
    return std::make_unique<MemoryStore>();
}

}  // namespace winsim::spooler
