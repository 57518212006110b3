// winsim-rc's compiler: turns the token stream of a script into resources in the standard
// Windows binary formats, and the resources into the module's container.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lexer.h"

namespace winsim::rc {

// A resource type or name: a number, or a name (kept in upper case, as Windows compares them).
struct ResName {
    bool is_id = true;
    std::uint16_t id = 0;
    std::u16string name;
    bool operator==(const ResName&) const = default;
};

struct Resource {
    ResName type;
    ResName name;
    std::uint16_t language = 0;
    std::uint16_t memory_flags = 0x1030;  // MOVEABLE | PURE | DISCARDABLE
    std::vector<std::uint8_t> data;
    Location where;
};

// Compiles the tokens of a script (Preprocessor::Run); throws RcError.
std::vector<Resource> CompileScript(Preprocessor& pp, const std::vector<Token>& tokens,
                                    const std::filesystem::path& script);

// The container of resource_format.h holding the resources.
std::vector<std::uint8_t> BuildContainer(const std::vector<Resource>& resources);

// A C++ source that places the container in the module's "winsim_rsrc" section.
std::string GenerateSource(const std::vector<std::uint8_t>& container,
                           const std::string& script_name);

// UTF-8 to UTF-16; throws RcError at `where` for malformed UTF-8.
std::u16string Utf8ToUtf16Checked(const std::string& text, const Location& where);

}  // namespace winsim::rc
