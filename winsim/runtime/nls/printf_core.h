// The conversions of wsprintfA, shared with FormatMessageA's "%1!d!" inserts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace winsim::nls {

// The caller's arguments as pointer-sized slots, the way they are passed on the stack.
class ArgReader {
  public:
    virtual ~ArgReader() = default;
    virtual uint64_t Next() = 0;
};

// Formats the conversion at the start of `spec` (the text after '%': flags, width, precision,
// size and type) into *out and returns how many characters of `spec` it used. A type
// wsprintf does not know is written as it stands.
std::size_t FormatConversion(std::string_view spec, ArgReader& args, std::string* out);

}  // namespace winsim::nls
