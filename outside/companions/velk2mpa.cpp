// VELK2MPA.DLL: the earlier family's shared port monitor library, as far as the uninstaller
// meets it: its export PMUninstall, whose calls are logged in C:\COMPANIONS.LOG.
#include <windows.h>

#include <string>

extern "C" __attribute__((visibility("default"))) BOOL WINAPI PMUninstall(void) {
    HANDLE h =
        CreateFileA("C:\\COMPANIONS.LOG", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    SetFilePointer(h, 0, nullptr, FILE_END);
    const std::string line = "VELK2MPA.DLL PMUninstall\r\n";
    DWORD put = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    CloseHandle(h);
    return TRUE;
}
