// Character classes of UTF-16 units, as GetStringType reports them.
#pragma once

#include <cstdint>

namespace winsim::nls {

uint16_t CharType1(char16_t c);
uint16_t CharType3(char16_t c);

}  // namespace winsim::nls
