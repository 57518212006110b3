// What the INI calls do with a file's text, without the file: GetPrivateProfileStringA and
// friends read the file and hand its text to these, and the writes rewrite the file with the
// text these leave (only when they changed it). Arguments and results are the calls' own.
#pragma once

#include <string>
#include <string_view>

#include "winsim/api/base.h"

namespace winsim::profile {

DWORD GetString(const std::string& text, LPCSTR section, LPCSTR key, LPCSTR default_value,
                LPSTR buffer, DWORD size);
UINT GetInt(const std::string& text, LPCSTR section, LPCSTR key, INT default_value);
DWORD GetSection(const std::string& text, LPCSTR section, LPSTR buffer, DWORD size);
DWORD GetSectionNames(const std::string& text, LPSTR buffer, DWORD size);

// Each returns whether the text changed. section is not null.
bool WriteString(std::string& text, LPCSTR section, LPCSTR key, LPCSTR value);
bool WriteSection(std::string& text, LPCSTR section, LPCSTR lines);

}  // namespace winsim::profile
