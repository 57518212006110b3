// The spooler's state in the machine's registry and WIN.INI, through the process's own
// Windows calls: what the spooler writes is what every other process reads with RegQueryValueExA.
#include "registry_store.h"

#if defined(WINSIM_SPOOLER_HAVE_REGISTRY)

#include <windows.h>

namespace winsim::spooler {

namespace {

HKEY RootOf(Hive hive) { return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

class Key {
public:
    Key(Hive hive, const std::string& path, bool create, REGSAM access) {
        LONG rc = create ? RegCreateKeyExA(RootOf(hive), path.c_str(), 0, nullptr, 0, access, nullptr, &key_, nullptr)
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

void DeleteTreeOf(HKEY parent, const std::string& name) {
    HKEY key;
    if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    for (;;) {
        char child[256];
        DWORD len = sizeof child;
        if (RegEnumKeyExA(key, 0, child, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        DeleteTreeOf(key, child);
    }
    RegCloseKey(key);
    RegDeleteKeyA(parent, name.c_str());
}

class MachineStore final : public RegistryStore {
public:
    void CreateKey(Hive hive, const std::string& path) override { Key k(hive, path, true, KEY_WRITE); }
    void SetValue(Hive hive, const std::string& path, const std::string& name, const RegValue& value) override {
        Key k(hive, path, true, KEY_WRITE);
        if (k)
            RegSetValueExA(k.get(), name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
    }
    void DeleteValue(Hive hive, const std::string& path, const std::string& name) override {
        Key k(hive, path, false, KEY_WRITE);
        if (k) RegDeleteValueA(k.get(), name.c_str());
    }
    void DeleteTree(Hive hive, const std::string& path) override {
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
            DWORD len = sizeof name;
            if (RegEnumKeyExA(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            out.emplace_back(name, len);
        }
        return out;
    }
    std::optional<RegValue> GetValue(Hive hive, const std::string& path, const std::string& name) override {
        Key k(hive, path, false, KEY_READ);
        if (!k) return std::nullopt;
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        RegValue v{type, std::vector<uint8_t>(size)};
        if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, v.data.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;
        v.data.resize(size);
        return v;
    }
    std::vector<std::pair<std::string, RegValue>> Values(Hive hive, const std::string& path) override {
        std::vector<std::pair<std::string, RegValue>> out;
        Key k(hive, path, false, KEY_READ);
        if (!k) return out;
        for (DWORD i = 0;; ++i) {
            char name[16384];
            DWORD len = sizeof name, type = 0, size = 0;
            if (RegEnumValueA(k.get(), i, name, &len, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
            RegValue v{type, std::vector<uint8_t>(size)};
            len = sizeof name;
            if (RegEnumValueA(k.get(), i, name, &len, nullptr, &type, v.data.data(), &size) != ERROR_SUCCESS) break;
            v.data.resize(size);
            out.emplace_back(std::string(name, len), std::move(v));
        }
        return out;
    }
    void SetProfileString(const std::string& section, const std::string& key,
                          const std::optional<std::string>& value) override {
        WriteProfileStringA(section.c_str(), key.c_str(), value ? value->c_str() : nullptr);
    }
    std::optional<std::string> GetProfileString(const std::string& section, const std::string& key) override {
        char buffer[1100];
        DWORD n = GetProfileStringA(section.c_str(), key.c_str(), "\x01", buffer, sizeof buffer);
        if (n == 1 && buffer[0] == '\x01') return std::nullopt;
        return std::string(buffer, n);
    }
};

}  // namespace

std::unique_ptr<RegistryStore> MakeMachineRegistryStore() { return std::make_unique<MachineStore>(); }

}  // namespace winsim::spooler

#else

namespace winsim::spooler {
// Until the registry calls exist in this build the spooler keeps its state in memory.
std::unique_ptr<RegistryStore> MakeMachineRegistryStore() { return MakeMemoryRegistryStore(); }
}  // namespace winsim::spooler

#endif
