// Registry set-up of the status manager's tests on the machine the test process is attached
// to: values, and family printers as the spooler's registry and the LanMan shares hold them.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "sm_logic.h"

namespace smtest {

inline void SetRegValue(const std::string& path, const char* name, DWORD type, const void* data,
                        DWORD cb) {
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &key, NULL),
        ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), cb);
    RegCloseKey(key);
}
inline void SetRegText(const std::string& path, const char* name, const std::string& text) {
    SetRegValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}
inline void SetRegDword(const std::string& path, const char* name, DWORD v) {
    SetRegValue(path, name, REG_DWORD, &v, 4);
}

// A printer in the spooler's registry; family printers use a driver whose monitor is the
// family's language monitor.
inline void AddSpoolerPrinter(const std::string& name, const std::string& port, bool family = true,
                              DWORD status = 0) {
    char key[300];
    PrinterKeyName(name.c_str(), key, sizeof key);
    std::string path = std::string(kSpoolerPrintersKey) + "\\" + key;
    std::string driver = family ? "Kavro QLM4820" : "Other Driver";
    SetRegText(path, "Name", name);
    SetRegText(path, "Port", port);
    SetRegText(path, "Printer Driver", driver);
    SetRegDword(path, "Status", status);
    SetRegText(std::string(kSpoolerDriversKey) + driver, "Monitor",
               family ? kFamilyMonitorName : "Other Monitor");
}

inline void AddShare(const std::string& share, const std::string& printer) {
    SetRegText(std::string(kLanManSharesKey) + "\\" + share, "Path", printer);
}

}  // namespace smtest
