// The two-step form of the spooler's Get and Enum calls (ask the size, then fetch), for
// winsim's own programs and tests.
#pragma once

#include <cstdint>
#include <vector>

#include "winsim/api/base.h"

namespace winsim {

// `call(buffer, size, &needed, &count)` is one Get/Enum call. Returns the filled buffer, or an
// empty one when the call fails; *count gets the number of records.
template <class Call>
std::vector<uint8_t> QuerySpooler(Call call, DWORD* count = nullptr) {
    DWORD needed = 0, n = 0;
    call(nullptr, 0, &needed, &n);
    std::vector<uint8_t> buffer(needed ? needed : 1);
    if (!call(buffer.data(), needed, &needed, &n)) return {};
    if (count) *count = n;
    return buffer;
}

}  // namespace winsim
