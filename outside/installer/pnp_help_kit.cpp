// The plug-and-play device keys of Windows 9x and the driver's help files with the help
// viewer's index files (see pnp_help_kit.h).
#include "pnp_help_kit.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "family_extras.h"

namespace installer {
namespace {

constexpr const char* kDeviceKey = "KAVROQLM4820";            // the family's device under each enumerator
constexpr const char* kOtherDevice = "BRENNICBL2000";          // another maker's printer, which stays
constexpr const char* kOtherDescription = "Brennic BL-2000";  // its DeviceDesc and DriverDesc
constexpr const char* kClassKey = "System\\CurrentControlSet\\Services\\Class\\Printer";

bool SetValue(const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool SetText(const std::string& path, const char* name, const std::string& text) {
    return SetValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// The next free number of the printer class ("0000", "0001", ...).
std::string NextClassNumber() {
    for (int n = 0;; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", n);
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kClassKey) + "\\" + number).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return number;
        RegCloseKey(key);
    }
}

// The printer class number an instance uses already (an installation run again keeps it),
// else the next free one.
std::string ClassNumberOf(const std::string& instance) {
    HKEY key = nullptr;
    char driver[64] = {};
    DWORD size = sizeof driver - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, instance.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        LONG r = RegQueryValueExA(key, "Driver", nullptr, nullptr, reinterpret_cast<BYTE*>(driver), &size);
        RegCloseKey(key);
        std::string text = r == ERROR_SUCCESS ? driver : "";
        if (text.size() == 12 && text.starts_with("Printer\\")) return text.substr(8);
    }
    return NextClassNumber();
}

// A device instance of an enumerator: its description, class, the class key it uses and the
// printer's identifier.
bool MakeInstance(const std::string& path, const std::string& description, const std::string& class_number,
                  const BYTE (&id)[4]) {
    return SetText(path, "DeviceDesc", description) && SetText(path, "Class", "Printer") &&
           SetText(path, "Driver", "Printer\\" + class_number) &&
           SetValue(path, "PrinterID", REG_BINARY, id, sizeof id);
}

bool PrinterIdOf(const std::string& printer, BYTE (&id)[4]) {
    HANDLE h = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>(printer.c_str()), &h, nullptr)) return false;
    DWORD type = 0, needed = 0;
    DWORD got = GetPrinterDataA(h, const_cast<LPSTR>("PrinterID"), &type, id, sizeof id, &needed);
    ClosePrinter(h);
    return got == ERROR_SUCCESS && needed == sizeof id;
}

bool WriteFileText(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
    return ok && put == text.size();
}

}  // namespace

int LayPnpKeys9x(const winsim::MachineConfig& machine, const std::string& driver,
                 const std::vector<std::string>& printers, Manifest& manifest) {
    if (winsim::IsNT(machine.edition)) return 0;
    // Windows 98's identities are laid with the printers; 95 and Me get theirs here.
    if (machine.edition != winsim::Edition::Win98 && WritePnpKeys9x(printers, driver)) return 1;
    int n = 0;
    for (const auto& printer : printers) {
        BYTE id[4] = {};
        if (!PrinterIdOf(printer, id)) return 1;
        char instance[16];
        std::snprintf(instance, sizeof instance, "%04d", n++);
        std::string usb = std::string("Enum\\USBPRINT\\") + kDeviceKey + "\\" + instance;
        std::string class_number = ClassNumberOf(usb);
        std::string class_key = std::string(kClassKey) + "\\" + class_number;
        if (!SetText(class_key, "DriverDesc", driver) || !SetText(class_key, "InfSection", "KAVRO_ZQR4W")) return 1;
        if (!MakeInstance(usb, driver, class_number, id)) return 1;
        manifest.Add("key", "HKLM\\" + class_key);
        manifest.Add("key", "HKLM\\" + usb);
        manifest.Add("key", std::string("HKLM\\Enum\\LPTENUM\\") + kDeviceKey + "\\" + instance);
        manifest.Add("key", std::string("HKLM\\Enum\\Root\\Printer\\") + instance);
    }
    // Another maker's printer on the parallel port: its keys are not the family's.
    const std::string other = std::string("Enum\\LPTENUM\\") + kOtherDevice + "\\0000";
    std::string class_number = ClassNumberOf(other);
    const BYTE other_id[4] = {0x42, 0x4C, 0x20, 0x00};
    if (!SetText(std::string(kClassKey) + "\\" + class_number, "DriverDesc", kOtherDescription) ||
        !MakeInstance(other, kOtherDescription, class_number, other_id))
        return 1;
    std::printf("plug-and-play keys of %zu printers\n", printers.size());
    return 0;
}

int LayHelpFiles(const winsim::MachineConfig& machine, const std::string& help, Manifest& manifest) {
    const bool nt = winsim::IsNT(machine.edition);
    const std::string system = winsim::SystemDirectory(machine.edition);
    const std::string folder =
        !nt ? system
            : system + "\\spool\\drivers\\w32x86\\" + (machine.edition == winsim::Edition::NT4 ? "2" : "3");
    const std::string base = help.substr(0, help.find_last_of('.'));
    const std::string full_text = (nt ? winsim::WindowsDirectory(machine.edition) + "\\HELP" : system);
    CreateDirectoryA(full_text.c_str(), nullptr);
    const std::string files[][2] = {
        {folder + "\\" + help, "help file"},
        {folder + "\\" + base + ".GID", "help index"},
        {full_text + "\\" + base + ".FTS", "full-text index"},
    };
    for (const auto& [path, text] : files) {
        // A help file that is there already (the driver's own) is kept as it is.
        if (text == "help file" && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            manifest.Add("file", path);
            continue;
        }
        if (!WriteFileText(path, text)) return 1;
        manifest.Add("file", path);
    }
    std::printf("help files of %s\n", help.c_str());
    return 0;
}

}  // namespace installer
