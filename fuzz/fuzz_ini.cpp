// INI files as other programs leave them: any bytes as a file's text, read through the list,
// section and value calls with every buffer size, then one write whose value must read back.
// The calls' work on the text is run in memory; the file around it is the file tests' part.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "winsim/internal/profile_text.h"

using namespace winsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    DWORD buffer_size = data[0] % 64;  // small sizes reach the truncation paths
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    char small[64], big[4096];
    profile::GetSectionNames(text, small, buffer_size);
    DWORD n = profile::GetSectionNames(text, big, sizeof big);
    if (n >= sizeof big) std::abort();
    std::string section = n ? std::string(big) : "S";
    profile::GetString(text, section.c_str(), nullptr, "", small, buffer_size);
    profile::GetSection(text, section.c_str(), small, buffer_size);
    n = profile::GetString(text, section.c_str(), nullptr, "", big, sizeof big);
    if (n && big[0]) {
        std::string key = big;
        profile::GetString(text, section.c_str(), key.c_str(), "", small, buffer_size);
        profile::GetInt(text, section.c_str(), key.c_str(), 0);
    }
    if (!profile::WriteString(text, section.c_str(), "FuzzKey", "value")) std::abort();
    n = profile::GetString(text, section.c_str(), "FUZZKEY", "", big, sizeof big);
    if (std::string(big, n) != "value") std::abort();
    return 0;
}
