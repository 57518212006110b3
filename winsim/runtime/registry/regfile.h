// .reg text files: export of a key's tree and import, in both formats regedit writes.
#pragma once

#include <string>
#include <string_view>

#include "hive.h"

namespace winsim::registry {

// `key` is a full path ("HKEY_LOCAL_MACHINE\SOFTWARE\Kavro", "HKLM\..."); *out receives the
// file's bytes.
LONG ExportReg(Hive& hive, std::string_view key, RegFormat format, std::string* out);

// Applies a whole file in one transaction; on a bad line nothing changes, the result is
// ERROR_INVALID_DATA and *error says which line and why.
LONG ImportReg(Hive& hive, std::string_view bytes, std::string* error);

}  // namespace winsim::registry
