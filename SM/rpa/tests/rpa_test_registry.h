// Registry set-up for the remote status server's tests, in the machine the test process is
// attached to: values, and the spooler's and LanMan's keys of a shared printer.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "status_manager_names.h"

namespace rpa_test {

inline void SetValue(const std::string& path, const char* name, DWORD type, const void* data,
                     DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS)
        << path;
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}
inline void SetText(const std::string& path, const char* name, const std::string& text) {
    SetValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}
inline void SetDword(const std::string& path, const char* name, DWORD v) {
    SetValue(path, name, REG_DWORD, &v, sizeof v);
}

// A DWORD value, or `missing` when it cannot be read.
inline DWORD ReadDword(const char* path, const char* name, DWORD missing) {
    HKEY key;
    DWORD v = missing, cb = sizeof v;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return missing;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb) !=
        ERROR_SUCCESS)
        v = missing;
    RegCloseKey(key);
    return v;
}

// A printer in the spooler's keys; a family printer's driver names the family's monitor.
inline void AddPrinter(const std::string& printer, bool family = true) {
    std::string driver = family ? "Kavro QLM4820" : "Other Driver";
    std::string key = std::string(kSpoolerPrintersKey) + "\\" + printer;
    SetText(key, "Name", printer);
    SetText(key, "Port", "LPT1:");
    SetText(key, "Printer Driver", driver);
    SetDword(key, "Status", 0);
    SetText(std::string(kSpoolerDriversKey) + driver, "Monitor",
            family ? kFamilyMonitorName : "Other Monitor");
}
inline std::string ShareKey(const std::string& share) {
    return std::string(kLanManSharesKey) + "\\" + share;
}
// A LanMan share of a printer (type 1) or of something else.
inline void AddShare(const std::string& share, const std::string& path, DWORD type = 1) {
    SetText(ShareKey(share), "Path", path);
    SetDword(ShareKey(share), "Type", type);
}

}  // namespace rpa_test
