// A small reader and writer for the simple INI files winsim keeps for itself (machine.ini,
// network lists). The INI file calls of the Windows interface are in the runtime.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace winsim {

class IniText {
public:
    static std::optional<IniText> Read(const std::filesystem::path& file);
    static IniText Parse(const std::string& text);
    bool Write(const std::filesystem::path& file) const;  // atomically, through a rename
    std::string Format() const;

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);

private:
    // section -> key -> value; names kept in lower case, as written by winsim itself.
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace winsim
