// Values of HKEY_LOCAL_MACHINE as the status window's tests set and read them.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

namespace swtest {

// Writes, reads back and deletes values under HKEY_LOCAL_MACHINE. Both typed setters pass through
// one writer, which creates a missing key. Its ASSERT checks record a failure and leave the writer
// alone, so the calling test runs on. The reader answers nullopt for a missing key, a missing
// value or a type other than REG_DWORD.
inline void SetValue(const char* key, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY h = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h, NULL),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(h);
}

inline void SetDword(const char* key, const char* name, DWORD value) {
    SetValue(key, name, REG_DWORD, &value, sizeof value);
}

inline void SetText(const char* key, const char* name, const std::string& text) {
    // The size of REG_SZ data counts the terminating null, hence the + 1.
    SetValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

inline std::optional<DWORD> StoredDword(const char* key, const char* name) {
    HKEY h = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    DWORD value = 0, type = 0, size = sizeof value;
    LONG result = RegQueryValueExA(h, name, NULL, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(h);
    if (result != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

inline void DeleteKey(const char* key) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}

}  // namespace swtest
