// Where the spooler keeps its state between runs and where the rest of the system reads it:
// the registry (HKEY_LOCAL_MACHINE, and HKEY_CURRENT_USER for printer connections) and
// WIN.INI. The spooler writes through this interface on every change, so the keys always
// mirror what the spooler holds; tests can give it an in-memory store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace winsim::spooler {

enum class Hive { LocalMachine, CurrentUser };

inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

struct RegValue {
    uint32_t type = kRegBinary;
    std::vector<uint8_t> data;
};

class RegistryStore {
  public:
    virtual ~RegistryStore() = default;

    virtual void CreateKey(Hive hive, const std::string& path) = 0;
    // Creates the key when it is missing.
    virtual void SetValue(Hive hive, const std::string& path, const std::string& name,
                          const RegValue& value) = 0;
    virtual void DeleteValue(Hive hive, const std::string& path, const std::string& name) = 0;
    // Deletes the key with everything below it; nothing happens when it is missing.
    virtual void DeleteTree(Hive hive, const std::string& path) = 0;
    virtual std::vector<std::string> SubKeys(Hive hive, const std::string& path) = 0;
    virtual std::optional<RegValue> GetValue(Hive hive, const std::string& path,
                                             const std::string& name) = 0;
    virtual std::vector<std::pair<std::string, RegValue>> Values(Hive hive,
                                                                 const std::string& path) = 0;

    // WIN.INI; no value deletes the key.
    virtual void SetWinIniString(const std::string& section, const std::string& key,
                                  const std::optional<std::string>& value) = 0;
    virtual std::optional<std::string> GetWinIniString(const std::string& section,
                                                        const std::string& key) = 0;

    // Conveniences over the calls above.
    void SetString(Hive hive, const std::string& path, const std::string& name,
                   const std::string& value);
    void SetDword(Hive hive, const std::string& path, const std::string& name, uint32_t value);
    void SetMultiString(Hive hive, const std::string& path, const std::string& name,
                        const std::vector<std::string>& values);
    std::optional<std::string> GetString(Hive hive, const std::string& path,
                                         const std::string& name);
    std::optional<uint32_t> GetDword(Hive hive, const std::string& path, const std::string& name);
    std::vector<std::string> GetMultiString(Hive hive, const std::string& path,
                                            const std::string& name);
};

// A registry and WIN.INI held in memory: keys and value names compare without case, keys keep
// their creation order. For tests, and for a spooler run without a host.
std::unique_ptr<RegistryStore> MakeMemoryRegistryStore();

// The machine's own registry and WIN.INI, through the Windows calls of this process.
std::unique_ptr<RegistryStore> MakeMachineRegistryStore();

}  // namespace winsim::spooler
