// The uninstaller's readers of files other programs write: any bytes as an INF file, as the
// family configuration file's "ZOLTFileConfig" section, and as WININIT.INI [RENAME] lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "un_family.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    CInfCatalog catalog;
    int accepted = catalog.ParseInfText(text, "Kavro");
    if (accepted != 0 && accepted != 1) std::abort();
    for (INT_PTR i = 0; i < catalog.m_models.GetSize(); ++i)
        if (catalog.m_models[i].GetLength() > static_cast<int>(size)) std::abort();

    // The section as the profile call hands it over: lines ended by NUL, the list by two.
    std::string section = text;
    for (char& c : section)
        if (c == '\n') c = '\0';
    section += std::string(2, '\0');
    CStringArray paths;
    ParseFamilyConfigSection(section.data(), section.size(), "C:\\WINDOWS\\system32", "C:\\WINDOWS", size % 2,
                             paths);
    for (INT_PTR i = 0; i < paths.GetSize(); ++i) {
        if (paths[i].GetLength() >= 260 || paths[i].Find("..") >= 0) std::abort();
        if (std::strncmp(paths[i], "C:\\WINDOWS", 10) != 0) std::abort();
    }

    CStringArray names;
    names.Add("ZQR4WRPA.NEW");
    names.Add("ZQR4WSWA.NEW");
    for (size_t at = 0; at < section.size() && section[at];) {
        std::string line(section.c_str() + at);
        at += line.size() + 1;
        bool dropped = IsFamilyNewFileLine(line.c_str(), names);
        // A line that names no family file at all always stays.
        if (dropped && line.find("ZQR4WRPA.NEW") == std::string::npos && line.find("ZQR4WSWA.NEW") == std::string::npos)
            std::abort();
    }
    return 0;
}
