// SWASTUB.EXE: installed as "ZQR4WSWA.EXE", it stands in for the status window in the status
// manager's tests: it records its command line and show command under
// HKEY_LOCAL_MACHINE "SOFTWARE\ZQR4WTest\SWASTUB", counts its starts there, and exits.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZQR4WTest\\SWASTUB", 0, NULL, 0,
                        KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return 1;
    LPSTR line = GetCommandLineA();
    RegSetValueExA(key, "CommandLine", 0, REG_SZ, reinterpret_cast<const BYTE*>(line),
                   static_cast<DWORD>(std::strlen(line) + 1));
    DWORD value = static_cast<DWORD>(show);
    RegSetValueExA(key, "Show", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    DWORD starts = 0, cb = 4;
    RegQueryValueExA(key, "Starts", NULL, NULL, reinterpret_cast<LPBYTE>(&starts), &cb);
    ++starts;
    RegSetValueExA(key, "Starts", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&starts), 4);
    RegCloseKey(key);
    return 0;
}
