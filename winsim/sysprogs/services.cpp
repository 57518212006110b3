// SERVICES.EXE: the service manager's start of the machine at boot: every service whose
// Start is automatic (2) is started, the services it depends on first.
#include <windows.h>

#include <string>
#include <vector>

int main() {
    HKEY root;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, KEY_READ,
                      &root) != ERROR_SUCCESS)
        return 0;
    std::vector<std::string> automatic;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name;
        if (RegEnumKeyExA(root, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY key;
        if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        DWORD start = 0, size = sizeof start, type = 0;
        if (RegQueryValueExA(key, "Start", nullptr, &type, reinterpret_cast<LPBYTE>(&start),
                             &size) == ERROR_SUCCESS &&
            type == REG_DWORD && start == SERVICE_AUTO_START)
            automatic.push_back(name);
        RegCloseKey(key);
    }
    RegCloseKey(root);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return 1;
    for (const auto& s : automatic) {
        SC_HANDLE service = OpenServiceA(manager, s.c_str(), SERVICE_START);
        if (!service) continue;
        StartServiceA(service, 0, nullptr);  // one already running (a dependency) is fine
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return 0;
}
