// A machine's registry store: keys and values in SQLite (WAL), shared by every process of the
// machine, each with its own connection and a cache of what it read.
//
// Keys and values are addressed by key id; names are bytes of the machine's ANSI code page,
// compared through their upper-cased form (`fold`). Every call is one SQLite transaction at
// most, so a write is durable and visible to other processes when it returns.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "winsim/common/machine_config.h"
#include "winsim/internal/registry.h"

namespace winsim::registry {

using KeyId = int64_t;

enum class Root { LocalMachine, CurrentUser, Users, ClassesRoot, CurrentConfig };
inline constexpr int kRootCount = 5;

struct RootName {
    Root root;
    const char* long_name;
    const char* short_name;
};
// The root names of full key paths ("HKEY_LOCAL_MACHINE" or "HKLM"), compared without case.
std::optional<Root> ParseRootName(std::string_view name);
const char* RootLongName(Root root);
// Keys under HKEY_LOCAL_MACHINE (HKCR and HKCC are parts of it).
bool RootInMachineTree(Root root);

struct KeyInfo {
    std::string cls;
    DWORD subkeys = 0, max_subkey_len = 0, max_class_len = 0;
    DWORD values = 0, max_value_name_len = 0, max_value_len = 0;
    int64_t written = 0;  // FILETIME as a 64-bit count
};

// Splits a relative key path into its components ("\" separates; a "\" that is the trail byte
// of a double-byte character does not). A single trailing "\" is accepted; a leading one, an
// empty component or a lead byte without its trail byte at the end is not (false).
bool SplitKeyPath(std::string_view path, unsigned codepage, std::vector<std::string_view>* parts);

class Hive {
public:
    static std::shared_ptr<Hive> Open(const std::filesystem::path& machine_dir, const MachineConfig& machine,
                                      std::string* error);
    // A store of its own in memory: seen by this connection only, gone when it closes.
    static std::shared_ptr<Hive> OpenInMemory(const MachineConfig& machine, std::string* error);
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    const MachineConfig& Machine() const { return machine_; }
    const std::filesystem::path& Dir() const { return dir_; }
    unsigned Codepage() const { return machine_.codepage; }
    KeyId RootKey(Root root) const { return roots_[static_cast<int>(root)]; }
    // False in a child process that inherited this connection through fork().
    bool UsableHere() const;

    LONG OpenKey(KeyId base, std::string_view path, KeyId* out);
    LONG CreateKey(KeyId base, std::string_view path, std::string_view cls, KeyId* out, bool* created);
    LONG QueryValue(KeyId key, std::string_view name, Value* out, bool use_cache = true);
    LONG SetValue(KeyId key, std::string_view name, DWORD type, std::span<const uint8_t> data);
    LONG DeleteValue(KeyId key, std::string_view name);
    // tree=false refuses a key with subkeys (ERROR_ACCESS_DENIED), as NT's RegDeleteKey.
    LONG DeleteKey(KeyId base, std::string_view path, bool tree);
    LONG EnumKey(KeyId key, DWORD index, std::string* name, std::string* cls, int64_t* written);
    LONG EnumValue(KeyId key, DWORD index, NamedValue* out);
    LONG QueryInfo(KeyId key, KeyInfo* out);
    LONG KeyExists(KeyId key);
    LONG Flush();
    // One outer transaction around what follows; DiscardChanges rolls all of it back.
    LONG HoldChanges();
    void DiscardChanges();
    bool CheckIntegrity(std::string* detail);

    // A full path "HKLM\SOFTWARE\X" as its root's key and the relative rest.
    LONG ResolveFullPath(std::string_view full, Root* root, std::string_view* rest);

    // Several writes as one transaction; nested batches and single calls inside join it.
    class Batch {
    public:
        explicit Batch(Hive& hive);
        ~Batch();  // rolls back unless committed
        LONG status() const { return status_; }
        LONG Commit();

    private:
        Hive& hive_;
        std::unique_lock<std::recursive_mutex> lock_;
        LONG status_;
        bool done_ = false;
    };

private:
    struct CacheEntry {
        KeyId id = 0;  // child lookups: the child (0 = missing)
        bool present = false;
        Value value;
    };

    Hive(std::filesystem::path dir, MachineConfig machine);
    LONG Initialise(std::string* error);
    LONG OpenStore(std::string* error);
    LONG SetUpRoots(bool create);
    void SeedNewMachine();  // the values a fresh installation of the edition holds
    bool fresh_ = false;    // this process made the store
    sqlite3_stmt* Prepare(const char* sql);
    LONG Exec(const char* sql);
    LONG BeginWrite();
    LONG EndWrite(bool commit);
    std::optional<uint64_t> StableVersion() const;
    void Revalidate();
    void Remember(std::string key, CacheEntry entry);
    std::string Fold(std::string_view name) const;
    LONG LookupChild(KeyId parent, std::string_view name, KeyId* child);
    LONG Resolve(KeyId base, std::string_view path, KeyId* out);
    LONG KeyRowExists(KeyId key, bool* exists);
    LONG Touch(KeyId key);
    LONG CreateLocked(KeyId base, std::string_view path, std::string_view cls, KeyId* out, bool* created);

    std::filesystem::path dir_;  // empty for a store in memory
    MachineConfig machine_;
    sqlite3* db_ = nullptr;
    unsigned fork_generation_ = 0;
    std::recursive_mutex mutex_;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
    KeyId roots_[kRootCount] = {};
    std::vector<KeyId> protected_keys_;

    int write_depth_ = 0;
    uint64_t write_seq_ = 0;

    // Change counters shared by every process of the machine (see hive.cpp).
    uint64_t* counters_ = nullptr;
    std::unordered_map<std::string, CacheEntry> cache_;
    bool cache_valid_ = false;
    uint64_t cache_version_ = 0;
};

}  // namespace winsim::registry
